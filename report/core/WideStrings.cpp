/*
 * Holds an ordered list of text lines with attached object pointers and moves it between memory,
 * streams, other lists and form records. Loading from a stream turns the bytes into one string,
 * which SetTextStr splits into lines; saving joins the lines with GetTextStr and writes UTF-16LE.
 * The later functions translate text between Unicode and 8-bit pages: a font charset is looked up
 * in one table, pseudo pages are resolved to the system's real ones, and then the bytes are
 * converted. The same table supplies locale ids.
 */
#include "report/core/WideStrings.h"

#include <algorithm>

#include "platform/rtl/Filer.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"

namespace {

const char *const OutOfBounds = "Wide String Out of Bounds";

QByteArray ToUtf16LE(const QString &text)
{
    // The low byte goes first whatever the byte order of the machine: U+2028 becomes 28 20.
    // Surrogate pairs pass as two separate units.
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
    // The cast to uchar matters where char is signed: a low byte of 0x80 or more would otherwise
    // turn negative and fill the high byte with ones. Bytes 28 20 give 0x28 | 0x2000 = 0x2028.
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
    // An appended line starts with a null object, while a replaced line keeps the object it had.
    if (index == Count())
        Add(line);
    else if (index >= 0 && index < Count())
        FList[size_t(index)].Line = line;
    else
        throw Exception(QString::fromLatin1(OutOfBounds));
}

void TWideStrings::Insert(int index, const QString &line)
{
    // Count() is allowed because the end of a vector is a valid place to insert.
    if (index < 0 || index > Count())
        throw Exception(QString::fromLatin1(OutOfBounds));
    FList.insert(FList.begin() + index, TWString{line, nullptr});
}

TObject *TWideStrings::GetObject(int index) const
{
    return index >= 0 && index < Count() ? FList[size_t(index)].Object : nullptr;
}

void TWideStrings::PutObject(int index, TObject *object)
{
    // Unlike Put, an index out of range is ignored without an exception. The object replaced is
    // not freed.
    if (index >= 0 && index < Count())
        FList[size_t(index)].Object = object;
}

int TWideStrings::Add(const QString &line)
{
    FList.push_back(TWString{line, nullptr});
    return Count() - 1;
}

int TWideStrings::AddObject(const QString &line, TObject *object)
{
    const int index = Add(line);
    PutObject(index, object);
    return index;
}

void TWideStrings::AddStrings(const TWideStrings *other)
{
    // A vector must not be given its own iterators to insert from, since growing it invalidates
    // them. With the copy, a list of two lines added to itself ends up with four.
    const std::vector<TWString> copy = other->FList; // other may be this list
    FList.insert(FList.end(), copy.begin(), copy.end());
}

void TWideStrings::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    // The lines after it move down by one index. The attached object is not freed.
    FList.erase(FList.begin() + index);
}

int TWideStrings::IndexOf(const QString &line) const
{
    // The comparison is exact, case included, and the first of several equal lines wins.
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i].Line == line)
            return int(i);
    return -1;
}

bool TWideStrings::SameLines(const TWideStrings &other) const
{
    // Given both ends of both lists, std::equal also returns false for different lengths, so
    // neither list is read past its end.
    return std::equal(FList.begin(), FList.end(), other.FList.begin(), other.FList.end(),
                      [](const TWString &a, const TWString &b) { return a.Line == b.Line; });
}

bool TWideStrings::SameAs(const TWideStrings &other) const
{
    return std::equal(FList.begin(), FList.end(), other.FList.begin(), other.FList.end(),
                      [](const TWString &a, const TWString &b) {
                          // Qt treats a null and an empty string as equal, yet assigning one over
                          // the other is a change, so nullness is compared separately.
                          return a.Object == b.Object && a.Line.isNull() == b.Line.isNull() && a.Line == b.Line;
                      });
}

QString TWideStrings::GetTextStr() const
{
    // The size must match what the second loop writes, as the text is allocated uninitialized:
    // lines "ab" and "" need 2 + 2 + 0 + 2 = 6 characters.
    qsizetype size = 0;
    for (const TWString &s : FList)
        size += s.Line.size() + 2;
    QString text(size, Qt::Uninitialized);
    QChar *out = text.data();
    for (const TWString &s : FList) {
        std::copy_n(s.Line.constData(), s.Line.size(), out);
        out += s.Line.size();
        *out++ = u'\r';
        *out++ = u'\n';
    }
    return text;
}

void TWideStrings::SetTextStr(const QString &text)
{
    // The old lines are destroyed before the text is read, so text must not be a reference to a
    // line of this list.
    Clear();
    const qsizetype n = text.size();
    // Reading past the end gives 0, so the end of the text and an embedded NUL stop the loops in
    // the same way.
    auto at = [&](qsizetype i) { return i < n ? text[i].unicode() : char16_t(0); };
    qsizetype i = 0;
    // A break at the very end adds no empty line, so the output of GetTextStr does not gain one
    // here. "a", CR LF, CR LF, "b" gives three lines: "a", "" and "b".
    while (at(i) != 0) {
        const qsizetype start = i;
        for (char16_t c = at(i); c != 0 && c != 10 && c != 13 && c != 0x2028; c = at(++i)) {
        }
        Add(text.mid(start, i - start));
        // The order of these three tests makes CR LF one break. LF followed by CR counts as two
        // and leaves an empty line between them.
        if (at(i) == 13)
            ++i;
        if (at(i) == 10)
            ++i;
        if (at(i) == 0x2028)
            ++i;
    }
}

void TWideStrings::Assign(TPersistent *source)
{
    if (source == this)
        return;
    if (!source) {
        inherited::Assign(source);
    } else if (auto *wide = source->As<TWideStrings>()) {
        FList = wide->FList; // keeps this list's room: no allocation when the lines fit
    } else if (auto *strings = source->As<TStrings>()) {
        // Both hold Unicode text: the lines pass unchanged.
        Clear();
        for (int i = 0; i < strings->Count(); ++i)
            AddObject(strings->Get(i), strings->GetObject(i));
    } else {
        inherited::Assign(source);
    }
}

void TWideStrings::AssignTo(TPersistent *dest)
{
    if (auto *wide = dynamic_cast<TWideStrings *>(dest)) {
        wide->Assign(this);
    } else if (auto *strings = dynamic_cast<TStrings *>(dest)) {
        // Both ways out call EndUpdate, so BeginUpdate stays matched even when adding a line
        // throws.
        strings->BeginUpdate();
        try {
            strings->Clear();
            for (const TWString &s : FList)
                strings->AddObject(s.Line, s.Object);
        } catch (...) {
            strings->EndUpdate();
            throw;
        }
        strings->EndUpdate();
    } else {
        inherited::AssignTo(dest);
    }
}

void TWideStrings::LoadFromFile(const QString &path)
{
    TFileStream stream(path, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

void TWideStrings::SaveToFile(const QString &path) const
{
    // Written beside the old file and put in place only when complete.
    SaveFileSafely(path, [this](TStream *stream) { SaveToStream(stream); });
}

namespace {

QByteArray ReadRest(TStream *stream)
{
    // Reading starts at the current position, not at the start of the stream. A position past the
    // end counts as nothing left.
    const qint64 n = stream->Size() - stream->Position();
    QByteArray bytes(n > 0 ? n : 0, Qt::Uninitialized);
    stream->ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}

} // namespace

void TWideStrings::LoadFromStream(TStream *stream)
{
    const qint64 start = stream->Position();
    // With two bytes or fewer left, no signature is looked for and the rest is taken as 8-bit
    // text.
    if (stream->Size() - start > 2) {
        char signature[2];
        stream->ReadBuffer(signature, 2);
        if (uchar(signature[0]) == 0xFF && uchar(signature[1]) == 0xFE) {
            // An odd last byte is not a character: it is dropped.
            SetTextStr(FromUtf16LE(ReadRest(stream)));
            return;
        }
        // The two bytes were text, so they are read again. Going back to start rather than 0 keeps
        // this right for text that begins in the middle of a stream.
        stream->SetPosition(start);
    }
    SetTextStr(AnsiToUnicode(ReadRest(stream)));
}

void TWideStrings::LoadFromWStream(TStream *stream)
{
    SetTextStr(FromUtf16LE(ReadRest(stream)));
}

void TWideStrings::SaveToStream(TStream *stream) const
{
    stream->WriteBuffer(ToUtf16LE(GetTextStr()));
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
    // An explicit page wins, so an unknown charset raises only when codePage is 0. OEM_CHARSET
    // passes through two steps: the lookup gives CP_OEMCP, which the next test turns into the
    // system's page.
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
    // These three have no row in the table. The last two return pseudo pages, which
    // ResolveCodePage has to see before OEM text can be converted.
    switch (charset) {
    case DEFAULT_CHARSET: return SystemAnsiCodePage();
    case MAC_CHARSET: return CP_MACCP;
    case OEM_CHARSET: return CP_OEMCP;
    }
    for (const CharsetInfo &info : Charsets)
        if (info.charset == charset)
            return info.codePage;
    throw Exception(QStringLiteral("Character set %1 has no code page").arg(charset));
}

QString AnsiToUnicode(const QByteArray &text, int charset, int codePage)
{
    const int cp = ResolveCodePage(charset, codePage);
    // UTF-8 is handled by Qt itself, ahead of the check for supported pages.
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
    // A charset whose row has locale 0 goes on to the second search, just like an unknown one.
    // With a system page of 1251, ANSI_CHARSET gives 1049; with 1252, whose row has no locale, it
    // gives 1033.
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

void TWideStrings::DefineProperties(TFiler *filer)
{
    // One reader serves both property names. Reading replaces the current lines, and since a
    // record holds text alone, their objects start as null.
    auto readLines = [this](TReader *reader) {
        Clear();
        reader->ReadListBegin();
        while (!reader->EndOfList())
            Add(reader->ReadString());
        reader->ReadListEnd();
    };
    filer->DefineProperty(
        QStringLiteral("UTF8"), readLines,
        [this](TWriter *writer) {
            writer->WriteListBegin();
            for (const TWString &s : FList)
                writer->WriteString(s.Line);
            writer->WriteListEnd();
        },
        Count() > 0);
    // With no writer and a false condition this name is accepted on reading but not written.
    filer->DefineProperty(QStringLiteral("Strings"), readLines, nullptr, false);
}
