#pragma once

#include <QByteArray>
#include <QString>

#include "platform/rtl/SafeFiles.h"

// Produces a process file under its temporary name (TemporaryProcessPath) and puts it in place only
// when it is complete: Commit renames the finished file over the final name in one step, so a
// reader sees either the old file or the new one, and any failure leaves the old file as it was.
// A writer that is dropped without Commit removes its temporary file, and Open removes the
// temporary files of process files that killed writers left in the folder (none that a running
// writer holds).
class ProcessFileWriter : public SafeFileWriter
{
public:
    explicit ProcessFileWriter(const QString &finalPath);
};

// Writes a whole process file (header and samples) through a ProcessFileWriter.
bool WriteProcessFile(const QString &finalPath, const QByteArray &bytes, QString *error = nullptr);
