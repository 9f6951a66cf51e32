#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"

// A failed write to an INI file, or a name or value that cannot be stored in one (a line break,
// a key with "=" or starting with ";" or "[", an empty section or key name). One of the library's
// exceptions, so scripts and the application's error box treat it as any other.
class IniFileError : public Exception {
public:
    explicit IniFileError(const QString &message) : Exception(message) {}
    explicit IniFileError(const std::string &message) : Exception(QString::fromStdString(message)) {}
    // A failed write: the message names the file and the reason.
    IniFileError(const QString &message, const QString &reason, bool inUse = false)
        : Exception(message), reason_(reason), inUse_(inUse) {}
    QString ClassName() const override { return QStringLiteral("EIniFileException"); }
    // The system's reason for a failed write; empty for a refused name or value.
    QString Reason() const { return reason_; }
    // The write was not made because another writer held the file all the while: the file is as
    // it was, and the same write may succeed later.
    bool InUse() const { return inUse_; }

private:
    QString reason_;
    bool inUse_ = false;
};

struct IniFileCache;

// An INI file on disk, read and written the way the Windows private-profile functions do:
// - sections and keys match case-insensitively; the first section of a name is the one read and
//   written, and the first key of a name in it;
// - a key line is "name=value": the name is what precedes the first "=", the value what follows it,
//   both with surrounding blanks trimmed; one pair of matching surrounding quotes (' or ") is removed
//   from a value on reading; lines starting with ";" are comments; lines without "=" are no keys;
// - section names are trimmed too; keys before the first section belong to no section;
// - every read sees the file as it is on disk (another program may change it under us): the parsed
//   file is kept and used again while the file's identity, size and times stay the same (and, for
//   a file changed in the last moments, or on a file system whose times do not show every change,
//   such as FAT, exFAT or a network folder, its bytes); a missing or unreadable file, or one that is
//   not a regular file, reads as empty;
// - every write goes to disk at once through SaveFileSafely (a temporary file renamed over the old
//   one; a write the disk refuses leaves the old file as it was). Only the lines the write concerns
//   change: other lines keep their bytes, including their own line ends. The read, the change and
//   the rename are one step for every program that writes the file through this class: a write
//   holds a lock (flock) on the folder the file is replaced in, so a write of another copy of the
//   program at the same moment is never undone; a write that cannot have the lock within a short
//   wait is not made (see IniFileError::InUse). Lines we write end in
//   CRLF. A write that changes nothing leaves the file untouched. A new key goes after the last key
//   of its section; a new section goes at the end of the file, after a blank line. A failed write
//   throws IniFileError ("Unable to write to <file>: <reason>"), and so does a write to a read-only file: one
//   with no write permission at all, which is never replaced, even for a user (root) whom the system
//   would let write it;
// - text is stored in the given single-byte code page; characters it cannot hold become "?".
class IniFile {
public:
    explicit IniFile(const QString &path, int codePage = SystemAnsiCodePage());

    QString FileName() const { return path_; }
    int CodePage() const { return codePage_; }

    // For files in folders the user fills (Data): a name that is not itself a regular file (a
    // symbolic link included) reads as empty and every write to it fails, leaving it as it is.
    // Off by default: a settings file may be a link to the file it keeps.
    void SetRegularFileOnly(bool on = true) { regularOnly_ = on; }

    // The value, or def (with its trailing spaces removed, as Windows does) when the key is missing.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // The same through a fixed buffer of bufferSize characters: at most bufferSize - 1 of them.
    QString ReadString(const QString &section, const QString &key, const QString &def, int bufferSize) const;
    // The class library's integer rule: the whole value must be a 32-bit integer with an optional
    // sign, decimal or hexadecimal after "$", "x" or "0x"; anything else (empty, "12abc", out of
    // range) gives def.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    // ReadInteger(..., def ? 1 : 0) != 0.
    bool ReadBool(const QString &section, const QString &key, bool def) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    // "1" or "0".
    void WriteBool(const QString &section, const QString &key, bool value);

    // Remove every line of the key in the section that reads see; nothing when it is not there.
    void DeleteKey(const QString &section, const QString &key);
    // Remove every section of that name with all its lines (up to the next section).
    void EraseSection(const QString &section);

    // Key names of a section, in file order.
    QStringList ReadSection(const QString &section) const;
    // Section names, in file order.
    QStringList ReadSections() const;
    // "name=value" for each key of the section (the value as ReadString gives it), from one read:
    // a caller that wants many keys of a section reads them here rather than key by key.
    QStringList ReadSectionValues(const QString &section) const;
    // True when the section has at least one key, as the class library defines it.
    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;

    // The section and key names a write would store (trimmed); raises IniFileError as a write does
    // for a name or value that a file cannot hold.
    static std::pair<QString, QString> CheckEntry(const QString &section, const QString &key, const QString &value);

    // Replaces the whole file with the lines, each ended by CRLF, with the rules of every write.
    void ReplaceLines(const QStringList &lines);

    // One section of a whole-file read: its name and every key line in file order, repeated
    // names included, values as reads give them (one pair of quotes removed).
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> keys;
    };
    // The whole file in one read, sections in file order (a repeated section appears again).
    // Keys before the first section are left out.
    std::vector<Section> ReadAll() const;
    // The same from lines of text, with the file's line rules.
    static std::vector<Section> ParseSections(const QStringList &lines);

    // The integer rule of ReadInteger, for callers that parse values themselves.
    static bool ParseInteger(const QString &text, int &value);

private:
    template <typename Change>
    void Modify(Change change);

    QString path_;
    int codePage_;
    bool regularOnly_ = false;
    // The file as last parsed, shared by every IniFile of the same file that lives meanwhile.
    std::shared_ptr<IniFileCache> cache_;
};
