/*
 * Settings stored as text under section and key names, with typed values converted on the way in
 * and out. The typed readers and writers sit in the base class and go through the virtual
 * ReadString and WriteString, so both storage classes share one conversion. One class forwards
 * these calls to an IniFile, while the other loads the sections once and then searches and edits
 * its own vector. That memory copy is not written back here: a caller takes its lines with
 * GetStrings. List results are gathered first and then handed over by Fill.
 */
#include "platform/rtl/IniFiles.h"

#include "platform/rtl/AppPaths.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"

#include <QDir>
#include <QHash>

namespace {

// An empty name stays empty, because joining it to the program folder would yield the folder
// itself; TMemIniFile relies on this to start without a file.
QString ResolvedName(const QString& fileName)
{
    if (fileName.isEmpty() || QDir::isAbsolutePath(fileName))
        return fileName;
    return QDir(AppDir()).absoluteFilePath(fileName);
}

// Ignores case but not blanks, so callers trim the names they are given before comparing.
bool SameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// Replaces the whole content, so an empty result also clears what the caller's list held before.
void Fill(TStrings* strings, const QStringList& lines)
{
    strings->BeginUpdate();
    try {
        strings->Clear();
        for (const QString& line : lines)
            strings->Add(line);
    } catch (...) {
        // BeginUpdate must be matched on the error path too, or the list would stay in its
        // updating state.
        strings->EndUpdate();
        throw;
    }
    strings->EndUpdate();
}

// Accepts ASCII digits only; QChar's own digit test would also let through digits of other
// scripts, which Latin-1 cannot hold.
bool IsHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

// A text value read by the given reader, or the default when it does not read.
template <class Reader>
TDateTime ReadWith(const QString& text, TDateTime def, Reader read)
{
    // Also serves ReadFloat, whose reader takes a double&: this works because TDateTime is the
    // same type as double.
    TDateTime value = 0;
    return !text.isEmpty() && read(text, value, FormatSettings) ? value : def;
}

} // namespace

// ---- TCustomIniFile ---------------------------------------------------------------------------

TCustomIniFile::TCustomIniFile(const QString& fileName) : fileName_(ResolvedName(fileName)) {}

bool TCustomIniFile::SectionExists(const QString& section)
{
    TStringList keys;
    ReadSection(section, &keys);
    return keys.Count() > 0;
}

bool TCustomIniFile::ValueExists(const QString& section, const QString& ident)
{
    TStringList keys;
    ReadSection(section, &keys);
    return keys.IndexOf(ident) >= 0;
}

int TCustomIniFile::ReadInteger(const QString& section, const QString& ident, int def)
{
    int value = 0;
    // A missing key is read as empty text, which ParseInteger refuses, so missing, empty and
    // malformed values all end in def. "$1F" gives 31, "12abc" gives def.
    return IniFile::ParseInteger(ReadString(section, ident, QString()), value) ? value : def;
}

void TCustomIniFile::WriteInteger(const QString& section, const QString& ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

// Any non-zero integer counts as true. A word such as "true" is no integer and gives def.
bool TCustomIniFile::ReadBool(const QString& section, const QString& ident, bool def)
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const QString& section, const QString& ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TCustomIniFile::ReadFloat(const QString& section, const QString& name, double def)
{
    return ReadWith(ReadString(section, name, QString()), def,
                    [](const QString& t, double& v, const TFormatSettings& fs) { return TryStrToFloat(t, v, fs); });
}

// The text follows the current FormatSettings, so a value written under one decimal separator may
// not read under another and then gives the default.
void TCustomIniFile::WriteFloat(const QString& section, const QString& name, double value)
{
    WriteString(section, name, FloatToStr(value));
}

TDateTime TCustomIniFile::ReadDate(const QString& section, const QString& name, TDateTime def)
{
    return ReadWith(ReadString(section, name, QString()), def,
                    [](const QString& t, TDateTime& v, const TFormatSettings& fs) { return TryStrToDate(t, v, fs); });
}

// Only the date part is stored; the time of day is lost. WriteDateTime keeps both.
void TCustomIniFile::WriteDate(const QString& section, const QString& name, TDateTime value)
{
    WriteString(section, name, DateToStr(value));
}

TDateTime TCustomIniFile::ReadDateTime(const QString& section, const QString& name, TDateTime def)
{
    return ReadWith(ReadString(section, name, QString()), def,
                    [](const QString& t, TDateTime& v, const TFormatSettings& fs) {
                        return TryStrToDateTime(t, v, fs);
                    });
}

void TCustomIniFile::WriteDateTime(const QString& section, const QString& name, TDateTime value)
{
    WriteString(section, name, DateTimeToStr(value));
}

TDateTime TCustomIniFile::ReadTime(const QString& section, const QString& name, TDateTime def)
{
    return ReadWith(ReadString(section, name, QString()), def,
                    [](const QString& t, TDateTime& v, const TFormatSettings& fs) { return TryStrToTime(t, v, fs); });
}

void TCustomIniFile::WriteTime(const QString& section, const QString& name, TDateTime value)
{
    WriteString(section, name, TimeToStr(value));
}

int TCustomIniFile::ReadBinaryStream(const QString& section, const QString& name, TStream* value)
{
    const QString text = ReadString(section, name, QString());
    qsizetype digits = 0;
    // The scan is needed because fromHex skips characters that are not hex instead of stopping.
    // "4A6Fz1" stops at 4 digits and gives 2 bytes; "4A6" gives 1, the odd digit being dropped.
    while (digits + 1 < text.size() && IsHexDigit(text[digits]) && IsHexDigit(text[digits + 1]))
        digits += 2;
    const QByteArray bytes = QByteArray::fromHex(text.left(digits).toLatin1());
    // With a null stream nothing is written, but the byte count is still returned.
    if (value && !bytes.isEmpty()) {
        const qint64 start = value->Position();
        value->WriteBuffer(bytes);
        value->SetPosition(start);
    }
    return int(bytes.size());
}

void TCustomIniFile::WriteBinaryStream(const QString& section, const QString& name, TStream* value)
{
    QByteArray bytes;
    if (value) {
        const qint64 left = value->Size() - value->Position();
        if (left > 0) {
            bytes.resize(left);
            value->ReadBuffer(bytes.data(), left);
        }
    }
    // A null stream, or one already at its end, still writes the key, with an empty value that
    // reads back as 0 bytes.
    WriteString(section, name, QString::fromLatin1(bytes.toHex().toUpper()));
}

// ---- TIniFile ---------------------------------------------------------------------------------

TIniFile::TIniFile(const QString& fileName) : TCustomIniFile(fileName), file_(FileName()) {}

// IniFile removes trailing spaces from def when the key is missing; TMemIniFile returns def
// unchanged.
QString TIniFile::ReadString(const QString& section, const QString& ident, const QString& def)
{
    return file_.ReadString(section, ident, def);
}

// A refused name or value, or a failed write, reaches the caller as IniFileError.
void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    file_.WriteString(section, ident, value);
}

void TIniFile::ReadSection(const QString& section, TStrings* strings)
{
    Fill(strings, file_.ReadSection(section));
}

void TIniFile::ReadSections(TStrings* strings)
{
    Fill(strings, file_.ReadSections());
}

void TIniFile::ReadSectionValues(const QString& section, TStrings* strings)
{
    Fill(strings, file_.ReadSectionValues(section));
}

void TIniFile::EraseSection(const QString& section)
{
    file_.EraseSection(section);
}

void TIniFile::DeleteKey(const QString& section, const QString& ident)
{
    file_.DeleteKey(section, ident);
}

// Asks the file directly rather than filling a temporary key list as the base version does.
bool TIniFile::SectionExists(const QString& section)
{
    return file_.SectionExists(section);
}

bool TIniFile::ValueExists(const QString& section, const QString& ident)
{
    return file_.ValueExists(section, ident);
}

// ---- TMemIniFile ------------------------------------------------------------------------------

TMemIniFile::TMemIniFile(const QString& fileName) : TCustomIniFile(fileName)
{
    if (!FileName().isEmpty())
        Take(IniFile(FileName()).ReadAll());
}

// Afterwards each section name occurs once, which Find and EraseSection rely on. Repeated keys are
// kept: "[A] x=1", "[B]", "[A] x=2" becomes A with x=1 and x=2, then B, and reading x gives 1.
void TMemIniFile::Take(std::vector<IniFile::Section> sections)
{
    // A repeated section continues the first of its name.
    sections_.clear();
    for (IniFile::Section& section : sections) {
        if (IniFile::Section* first = Find(section.name))
            first->keys.insert(first->keys.end(), section.keys.begin(), section.keys.end());
        else
            sections_.push_back(std::move(section));
    }
}

// The pointer leads into sections_ and holds only until a section is added or removed. Null means
// there is no such section.
IniFile::Section* TMemIniFile::Find(const QString& section)
{
    const QString name = section.trimmed();
    for (IniFile::Section& s : sections_)
        if (SameName(s.name, name))
            return &s;
    return nullptr;
}

QString TMemIniFile::ReadString(const QString& section, const QString& ident, const QString& def)
{
    if (const IniFile::Section* s = Find(section))
        for (const auto& [key, value] : s->keys)
            if (SameName(key, ident.trimmed()))
                return value;
    return def;
}

void TMemIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    // Only what the file could hold, so that the content saves and reads back as it is.
    const auto [sectionName, keyName] = IniFile::CheckEntry(section, ident, value);
    // CheckEntry has already thrown for a bad entry, so a refused write leaves no empty section
    // behind.
    IniFile::Section* s = Find(sectionName);
    if (!s) {
        sections_.push_back({sectionName, {}});
        s = &sections_.back();
    }
    for (auto& [key, old] : s->keys)
        if (SameName(key, keyName)) {
            // The first key of the name is the one reads return, so it takes the value, keeping
            // its place and its original spelling.
            old = value;
            return;
        }
    s->keys.emplace_back(keyName, value);
}

void TMemIniFile::ReadSection(const QString& section, TStrings* strings)
{
    QStringList names;
    if (const IniFile::Section* s = Find(section))
        for (const auto& entry : s->keys)
            names.append(entry.first);
    Fill(strings, names);
}

void TMemIniFile::ReadSections(TStrings* strings)
{
    QStringList names;
    for (const IniFile::Section& s : sections_)
        names.append(s.name);
    Fill(strings, names);
}

void TMemIniFile::ReadSectionValues(const QString& section, TStrings* strings)
{
    QStringList lines;
    if (const IniFile::Section* s = Find(section))
        for (const auto& [key, value] : s->keys)
            lines.append(key + QLatin1Char('=') + value);
    Fill(strings, lines);
}

void TMemIniFile::EraseSection(const QString& section)
{
    // The distance from the start of the vector turns the pointer into an iterator: the third
    // section gives 2.
    if (IniFile::Section* s = Find(section))
        sections_.erase(sections_.begin() + (s - sections_.data()));
}

void TMemIniFile::DeleteKey(const QString& section, const QString& ident)
{
    IniFile::Section* s = Find(section);
    if (!s)
        return;
    for (auto it = s->keys.begin(); it != s->keys.end(); ++it)
        if (SameName(it->first, ident.trimmed())) {
            // Erasing invalidates the iterator, so the loop must end here. Only the first key of
            // the name goes; a repeated one further down stays and is what the next read finds.
            s->keys.erase(it);
            return;
        }
}

// Section A with x=1 gives "[A]", "x=1" and an empty line, which has no "=" and so adds no key
// when SetStrings parses it.
void TMemIniFile::GetStrings(TStrings* list) const
{
    QStringList lines;
    for (const IniFile::Section& s : sections_) {
        lines.append(QLatin1Char('[') + s.name + QLatin1Char(']'));
        for (const auto& [key, value] : s.keys)
            lines.append(key + QLatin1Char('=') + value);
        lines.append(QString());
    }
    Fill(list, lines);
}

void TMemIniFile::SetStrings(const TStrings* list)
{
    QStringList lines;
    for (int i = 0; i < list->Count(); ++i)
        lines.append(list->Strings(i));
    // Earlier content is dropped, not merged; repeated sections in the lines are joined as when
    // loading a file.
    Take(IniFile::ParseSections(lines));
}
