#pragma once

// The class library's settings-file classes. TCustomIniFile holds the typed readers and writers,
// built on a few virtual text operations; TIniFile goes to the disk file through IniFile on every
// call; TMemIniFile reads the file once and afterwards works in memory only.
//
// A relative file name is taken from the program folder (AppDir). Floats, dates and times are
// written and read with the process-wide FormatSettings; a value that does not read as one gives
// the default.

#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypeInfo.h"

#include <QStringList>

#include <vector>

class TStream;
class TStrings;


class TCustomIniFile : public TObject
{
    KILNAR_CLASS(TCustomIniFile, TObject)
public:
    explicit TCustomIniFile(const QString& fileName);

    const QString& FileName() const { return fileName_; }

    virtual QString ReadString(const QString& section, const QString& ident, const QString& def) = 0;
    virtual void WriteString(const QString& section, const QString& ident, const QString& value) = 0;
    virtual void ReadSection(const QString& section, TStrings* strings) = 0;
    virtual void ReadSections(TStrings* strings) = 0;
    // "name=value" per key line.
    virtual void ReadSectionValues(const QString& section, TStrings* strings) = 0;
    virtual void EraseSection(const QString& section) = 0;
    virtual void DeleteKey(const QString& section, const QString& ident) = 0;

    virtual bool SectionExists(const QString& section);
    virtual bool ValueExists(const QString& section, const QString& ident);

    // IniFile's integer rule.
    int ReadInteger(const QString& section, const QString& ident, int def);
    void WriteInteger(const QString& section, const QString& ident, int value);
    bool ReadBool(const QString& section, const QString& ident, bool def);
    // "1" or "0".
    void WriteBool(const QString& section, const QString& ident, bool value);
    double ReadFloat(const QString& section, const QString& name, double def);
    void WriteFloat(const QString& section, const QString& name, double value);
    TDateTime ReadDate(const QString& section, const QString& name, TDateTime def);
    void WriteDate(const QString& section, const QString& name, TDateTime value);
    TDateTime ReadDateTime(const QString& section, const QString& name, TDateTime def);
    void WriteDateTime(const QString& section, const QString& name, TDateTime value);
    TDateTime ReadTime(const QString& section, const QString& name, TDateTime def);
    void WriteTime(const QString& section, const QString& name, TDateTime value);
    // Two upper-case hex digits per byte. A write takes the bytes from the stream's position to
    // its end. A read decodes pairs up to the first that is not hex, writes them at the stream's
    // position, leaves the position at their start and answers their count.
    int ReadBinaryStream(const QString& section, const QString& name, TStream* value);
    void WriteBinaryStream(const QString& section, const QString& name, TStream* value);

private:
    QString fileName_;
};

class TIniFile : public TCustomIniFile
{
    KILNAR_CLASS(TIniFile, TCustomIniFile)
public:
    explicit TIniFile(const QString& fileName);

    QString ReadString(const QString& section, const QString& ident, const QString& def) override;
    void WriteString(const QString& section, const QString& ident, const QString& value) override;
    void ReadSection(const QString& section, TStrings* strings) override;
    void ReadSections(TStrings* strings) override;
    // A repeated name lists its first value on each of its lines, as reads see it.
    void ReadSectionValues(const QString& section, TStrings* strings) override;
    void EraseSection(const QString& section) override;
    void DeleteKey(const QString& section, const QString& ident) override;
    bool SectionExists(const QString& section) override;
    bool ValueExists(const QString& section, const QString& ident) override;

private:
    IniFile file_;
};

class TMemIniFile : public TCustomIniFile
{
    KILNAR_CLASS(TMemIniFile, TCustomIniFile)
public:
    explicit TMemIniFile(const QString& fileName);

    QString ReadString(const QString& section, const QString& ident, const QString& def) override;
    void WriteString(const QString& section, const QString& ident, const QString& value) override;
    void ReadSection(const QString& section, TStrings* strings) override;
    void ReadSections(TStrings* strings) override;
    // Every key line with its own value, repeated names included.
    void ReadSectionValues(const QString& section, TStrings* strings) override;
    void EraseSection(const QString& section) override;
    void DeleteKey(const QString& section, const QString& ident) override;

    void Clear() { sections_.clear(); }
    // "[section]", its "name=value" lines and a blank line, per section.
    void GetStrings(TStrings* list) const;
    // Replaces the content with the lines, read by the file's line rules.
    void SetStrings(const TStrings* list);

private:
    IniFile::Section* Find(const QString& section);
    void Take(std::vector<IniFile::Section> sections);

    std::vector<IniFile::Section> sections_;
};
