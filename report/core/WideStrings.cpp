#include "report/core/WideStrings.h"

#include <QFile>

#include "platform/rtl/CodePages.h"
#include "report/core/CoreErrors.h"

namespace {

const char *const OutOfBounds = "Wide String Out of Bounds";

QByteArray ToUtf16LE(const QString &text)
{
    QByteArray bytes;
    bytes.resize(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        bytes[2 * i] = char(c & 0xFF);
        bytes[2 * i + 1] = char(c >> 8);
    }
    return bytes;
}

QString FromUtf16LE(const QByteArray &bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(uchar(bytes[2 * i]) | (uchar(bytes[2 * i + 1]) << 8)));
    return text;
}

} // namespace

QString TWideStrings::Get(int index) const
{
    return index >= 0 && index < Count() ? FList[size_t(index)].Line : QString();
}

void TWideStrings::Put(int index, const QString &line)
{
    if (index == Count())
        Add(line);
    else if (index >= 0 && index < Count())
        FList[size_t(index)].Line = line;
    else
        RaiseGeneralError(QString::fromLatin1(OutOfBounds));
}

void TWideStrings::Insert(int index, const QString &line)
{
    if (index < 0 || index > Count())
        RaiseGeneralError(QString::fromLatin1(OutOfBounds));
    FList.insert(FList.begin() + index, TWString{line, nullptr});
}

void *TWideStrings::GetObject(int index) const
{
    return index >= 0 && index < Count() ? FList[size_t(index)].Object : nullptr;
}

void TWideStrings::PutObject(int index, void *object)
{
    if (index >= 0 && index < Count())
        FList[size_t(index)].Object = object;
}

int TWideStrings::Add(const QString &line)
{
    FList.push_back(TWString{line, nullptr});
    return Count() - 1;
}

int TWideStrings::AddObject(const QString &line, void *object)
{
    const int index = Add(line);
    PutObject(index, object);
    return index;
}

void TWideStrings::AddStrings(const TWideStrings &other)
{
    if (&other == this) {
        const std::vector<TWString> copy = FList;
        FList.insert(FList.end(), copy.begin(), copy.end());
        return;
    }
    FList.insert(FList.end(), other.FList.begin(), other.FList.end());
}

void TWideStrings::Delete(int index)
{
    if (index < 0 || index >= Count())
        RaiseListIndexError(index);
    FList.erase(FList.begin() + index);
}

int TWideStrings::IndexOf(const QString &line) const
{
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i].Line == line)
            return int(i);
    return -1;
}

QString TWideStrings::GetTextStr() const
{
    qsizetype size = 0;
    for (const TWString &s : FList)
        size += s.Line.size() + 2;
    QString text;
    text.reserve(size);
    for (const TWString &s : FList) {
        text += s.Line;
        text += QLatin1String("\r\n");
    }
    return text;
}

void TWideStrings::SetTextStr(const QString &text)
{
    Clear();
    const qsizetype n = text.size();
    auto at = [&](qsizetype i) { return i < n ? text[i].unicode() : char16_t(0); };
    qsizetype i = 0;
    while (at(i) != 0) {
        const qsizetype start = i;
        for (char16_t c = at(i); c != 0 && c != 10 && c != 13 && c != 0x2028; c = at(++i)) {
        }
        Add(text.mid(start, i - start));
        if (at(i) == 13)
            ++i;
        if (at(i) == 10)
            ++i;
        if (at(i) == 0x2028)
            ++i;
    }
}

void TWideStrings::Assign(const TWideStrings &source)
{
    if (&source == this)
        return;
    Clear();
    AddStrings(source);
}

void TWideStrings::LoadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        RaiseStreamError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    LoadFromStream(file);
}

void TWideStrings::SaveToFile(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseStreamError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()));
    SaveToStream(file);
    if (!file.flush())
        RaiseStreamError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()));
}

void TWideStrings::LoadFromStream(QIODevice &stream)
{
    const qint64 start = stream.pos();
    const qint64 n = stream.size() - start;
    if (n > 2 && stream.peek(2) == QByteArray("\xFF\xFE", 2)) {
        stream.read(2);
        // An odd last byte is not a character: it is dropped.
        SetTextStr(FromUtf16LE(stream.read(n - 2)));
        return;
    }
    SetTextStr(AnsiToUnicode(stream.read(n > 0 ? n : 0)));
}

void TWideStrings::LoadFromWStream(QIODevice &stream)
{
    SetTextStr(FromUtf16LE(stream.readAll()));
}

void TWideStrings::SaveToStream(QIODevice &stream) const
{
    const QByteArray bytes = ToUtf16LE(GetTextStr());
    if (stream.write(bytes) != bytes.size())
        RaiseStreamError(QStringLiteral("Stream write error: %1").arg(stream.errorString()));
}

// ---------------------------------------------------------------------------------------------
// Character sets and code pages

namespace {

struct CharsetInfo {
    int charset;
    int codePage;
    int locale;
};

// Charset, its ANSI code page, and the locale id that goes with it (0: none of its own).
const CharsetInfo Charsets[] = {
    {ANSI_CHARSET, 1252, 0},  {SYMBOL_CHARSET, 42, 0}, {128, 932, 1041},  {129, 949, 1042},
    {130, 1361, 2066},        {134, 936, 2052},        {136, 950, 3076},  {161, 1253, 1032},
    {162, 1254, 1055},        {163, 1258, 1066},       {177, 1255, 1037}, {178, 1256, 13313},
    {186, 1257, 1061},        {204, 1251, 1049},       {222, 874, 1054},  {238, 1250, 1029},
};

int ResolveCodePage(int charset, int codePage)
{
    int cp = codePage != 0 ? codePage : CharSetToCodePage(charset);
    if (cp == CP_OEMCP)
        return SystemOemCodePage();
    if (cp == 3) // the thread's ANSI page
        return SystemAnsiCodePage();
    return cp;
}

} // namespace

int CharSetToCodePage(int charset)
{
    switch (charset) {
    case DEFAULT_CHARSET: return SystemAnsiCodePage();
    case MAC_CHARSET: return CP_MACCP;
    case OEM_CHARSET: return CP_OEMCP;
    }
    for (const CharsetInfo &info : Charsets)
        if (info.charset == charset)
            return info.codePage;
    RaiseGeneralError(QStringLiteral("Character set %1 has no code page").arg(charset));
}

QString AnsiToUnicode(const QByteArray &text, int charset, int codePage)
{
    const int cp = ResolveCodePage(charset, codePage);
    if (cp == 65001)
        return QString::fromUtf8(text);
    return IsSupportedCodePage(cp) ? CodePageToUnicode(text, cp) : QString();
}

QByteArray _UnicodeToAnsi(const QString &text, int charset, int codePage)
{
    const int cp = ResolveCodePage(charset, codePage);
    if (cp == 65001)
        return text.toUtf8();
    return IsSupportedCodePage(cp) ? UnicodeToCodePage(text, cp) : QByteArray();
}

QByteArray OemToStr(const QByteArray &text)
{
    return UnicodeToAnsi(OemToUnicode(text));
}

int GetLocalByCharSet(int charset)
{
    for (const CharsetInfo &info : Charsets)
        if (info.charset == charset && info.locale != 0)
            return info.locale;
    // The locale that goes with the system ANSI page stands for the thread's locale.
    const int ansi = SystemAnsiCodePage();
    for (const CharsetInfo &info : Charsets)
        if (info.codePage == ansi && info.locale != 0)
            return info.locale;
    return 1033;
}
