#pragma once

#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

#include <functional>

// Receives the status-line texts of archive operations (the main window's status strip in the
// program). An empty callback drops them.
using StatusCallback = std::function<void(const QString &)>;

// The archive folder, AppDir() + "/Data/" (with the trailing slash).
QString DataFolder();
// DataFolder() + fileName.
QString ProcessFilePath(const QString &fileName);
// The note file beside a process file: "170305_0905.bin" -> "170305_0905.note" (folder kept).
QString NoteFileName(const QString &processFileName);
// The name a process file is written under until it is complete: the final path less its last two
// characters ("170305_0905.b").
QString TemporaryProcessPath(const QString &finalPath);
// The names of process files' temporary files ("??????_????.b"), which a writer killed before it
// was done leaves in the archive folder.
QRegularExpression TemporaryProcessNames();

// True when the archive folder exists or has been created. When it cannot be created the user is
// asked to retry; false when they cancel.
bool EnsureDataFolder();

// The archive name of the process whose header starts the file at path; empty when the file is
// shorter than a header, its header is rejected, or the user gives up opening it (asked Retry or
// Cancel, with a status text).
QString ProcessNameOfFile(const QString &path, const StatusCallback &status = {});

// The size of the file in bytes, or -1 when it cannot be opened (no size rule accepts that).
qint64 FileSizeOf(const QString &path);
