#include "archive/Notes.h"

#include "archive/ArchiveFiles.h"
#include "platform/rtl/IniFile.h"

#include <QFile>

namespace {

const QString Section = QStringLiteral("Note");
// Stored values are read through a 511-character buffer.
constexpr int NoteBufferSize = 511;

IniFile NoteFile(const QString &path)
{
    IniFile file(path);
    file.SetRegularFileOnly();
    return file;
}

QString ReadNote(const QString &processFileName, const QString &key)
{
    if (processFileName.isEmpty())
        return QString();
    const QString path = NoteFilePath(processFileName);
    if (!QFile::exists(path))
        return QString();
    return NoteFile(path).ReadString(Section, key, QString(), NoteBufferSize);
}

// False when the note could not be stored.
bool WriteNote(const QString &processFileName, const QString &key, const QString &text, QString *reason)
{
    // A note is one line: a line break inside it would end the key.
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(u'\r', u' ');
    line.replace(u'\n', u' ');
    try {
        NoteFile(NoteFilePath(processFileName)).WriteString(Section, key, line);
        return true;
    } catch (const IniFileError &e) {
        if (reason)
            *reason = e.Reason();
        return false;
    }
}

} // namespace

QString NoteFilePath(const QString &processFileName)
{
    return ProcessFilePath(NoteFileName(processFileName));
}

QString ReadNote1(const QString &processFileName)
{
    return ReadNote(processFileName, QStringLiteral("Note1"));
}

QString ReadNote2(const QString &processFileName)
{
    return ReadNote(processFileName, QStringLiteral("Note2"));
}

bool WriteNote1(const QString &processFileName, const QString &text, QString *reason)
{
    // Without a process there is nothing to annotate (no stray "note" file).
    if (processFileName.isEmpty())
        return true;
    if (!WriteNote(processFileName, QStringLiteral("Note1"), text, reason))
        return false;
    if (text.isEmpty() && ReadNote2(processFileName).isEmpty())
        QFile::remove(NoteFilePath(processFileName));
    return true;
}

bool WriteNote2(const QString &processFileName, const QString &text, QString *reason)
{
    if (processFileName.isEmpty())
        return true;
    return WriteNote(processFileName, QStringLiteral("Note2"), text, reason);
}
