#pragma once

#include <QString>

// The two notes of a process, kept in the INI file beside it (section "Note", keys "Note1" and
// "Note2", the system's ANSI code page). processFileName is the archive name ("170305_0905.bin"),
// without folder. A missing file or key reads as an empty text; at most 510 characters of a stored
// note are read. A note file that is not a regular file (a symbolic link included) reads as empty
// and is never replaced or written through.

QString ReadNote1(const QString &processFileName);
QString ReadNote2(const QString &processFileName);

// Emptying note 1 while note 2 is empty removes the note file; emptying note 2 never does.
// False when the note could not be stored; the note file then keeps its old contents and *reason
// (when given) holds the system's reason. The caller reports it (NoteFilePath names the file).
bool WriteNote1(const QString &processFileName, const QString &text, QString *reason = nullptr);
bool WriteNote2(const QString &processFileName, const QString &text, QString *reason = nullptr);
QString NoteFilePath(const QString &processFileName);
