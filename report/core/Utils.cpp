/*
 * Provides the report core's independent helpers: overlap of areas, streams as hex text, number
 * texts, bracketed expressions, page lists, temporary files and paths. Number texts follow
 * FormatSettings.DecimalSeparator, and frxIsValidFloat accepts just what frxStrToFloat can
 * convert. Typed page lists pass through one reader, so the check and the expansion agree on
 * syntax, while the page bounds are handled by each caller. Positions in the bracket scanner and
 * in PosEx count from 1, with 0 as "not found" in PosEx.
 */
#include "report/core/Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>
#include <unistd.h>
#include <zlib.h>

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Areas must overlap by more than this to count, so neighbours that share an edge, or miss it by a
// rounding error, do not. With X1 = 100, another area starting at 100 fails the test 100 <
// 99.9999.
constexpr Extended InterceptTolerance = 0.0001;

QString WithSlash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

bool TfrxRectArea::InterceptsX(const TfrxRectArea &other) const
{
    return other.X < X1 - InterceptTolerance && other.X1 > X + InterceptTolerance;
}

bool TfrxRectArea::InterceptsY(const TfrxRectArea &other) const
{
    return other.Y < Y1 - InterceptTolerance && other.Y1 > Y + InterceptTolerance;
}

std::unique_ptr<TfrxRectArea> TfrxRectArea::InterceptX(const TfrxRectArea &other) const
{
    if (!InterceptsX(other))
        return nullptr;
    // Only the horizontal range carries meaning; both vertical values are 0. The ranges 0 to 100
    // and 60 to 150 give 60 to 100.
    return std::make_unique<TfrxRectArea>(Max(X, other.X), 0, Min(X1, other.X1), 0);
}

std::unique_ptr<TfrxRectArea> TfrxRectArea::InterceptY(const TfrxRectArea &other) const
{
    if (!InterceptsY(other))
        return nullptr;
    return std::make_unique<TfrxRectArea>(0, Max(Y, other.Y), 0, Min(Y1, other.Y1));
}

Extended Max(Extended a, Extended b)
{
    return a > b ? a : b;
}

Extended Min(Extended a, Extended b)
{
    return a < b ? a : b;
}

TfrxRect frxRect(Extended left, Extended top, Extended right, Extended bottom)
{
    return TfrxRect{left, top, right, bottom};
}

TfrxPoint frxPoint(Extended x, Extended y)
{
    return TfrxPoint{x, y};
}

quint32 frxStreamCRC32(TStream *stream)
{
    // The checksum covers the whole stream whatever its position, which is put back afterwards.
    const qint64 saved = stream->Position();
    stream->SetPosition(0);
    uLong crc = crc32(0, nullptr, 0);
    char buffer[65536];
    for (;;) {
        const qint64 n = stream->Read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        // Each block continues from the previous checksum, so the block size does not affect the
        // result.
        crc = crc32(crc, reinterpret_cast<const Bytef *>(buffer), uInt(n));
    }
    stream->SetPosition(saved);
    return quint32(crc);
}

QString frxStreamToString(TStream *stream)
{
    stream->SetPosition(0);
    QByteArray bytes(stream->Size(), '\0');
    // Cut to the number of bytes read, so a short read adds no zero bytes to the text.
    bytes.resize(stream->Read(bytes.data(), bytes.size()));
    return QString::fromLatin1(bytes.toHex().toUpper());
}

void frxStringToStream(const QString &text, TStream *stream)
{
    // Two digits make one byte; an odd digit at the end is ignored, so "4A4" gives the single byte
    // 4A.
    const qsizetype count = text.size() / 2;
    QByteArray bytes(count, '\0');
    for (qsizetype k = 0; k < count; ++k) {
        const int high = HexDigit(text[2 * k]);
        const int low = HexDigit(text[2 * k + 1]);
        // Everything is decoded before the stream is touched, so a bad digit leaves its content
        // and position as they were.
        if (high < 0 || low < 0)
            throw EConvertError(QStringLiteral("'$%1' is not a valid integer value").arg(text.mid(2 * k, 2)));
        bytes[k] = char(high * 16 + low);
    }
    stream->SetPosition(0);
    stream->WriteBuffer(bytes);
}

Extended frxStrToFloat(const QString &text)
{
    const QChar separator = FormatSettings.DecimalSeparator;
    // Most texts need no change.
    bool asItStands = true;
    // Only a blank, or a comma or point that is not the current separator, calls for the rewritten
    // copy below.
    for (QChar c : text)
        if (c == u' ' || ((c == u',' || c == u'.') && c != separator)) {
            asItStands = false;
            break;
        }
    if (asItStands)
        return StrToFloat(text);
    QString s;
    s.reserve(text.size());
    for (QChar c : text) {
        if (c == u' ')
            continue;
        // Comma and point both stand for the decimal separator: with a comma set, "1 234.5"
        // becomes "1234,5". Neither can group thousands, since "1,234.5" would end up with two
        // separators.
        s += (c == u',' || c == u'.') ? separator : c;
    }
    return StrToFloat(s);
}

bool frxIsValidFloat(const QString &text)
{
    try {
        frxStrToFloat(text);
        return true;
    } catch (const EConvertError &) {
        return false;
    }
}

QString frxFloatToStr(Extended value)
{
    // Whole values are written without decimals and others with two: 3 gives "3", 2.5 gives
    // "2.50".
    if (value == Int(value))
        return FloatToStr(value);
    return Format(QStringLiteral("%2.2f"), {value});
}

QString frFloat2Str(Extended value, int digits)
{
    QString result;
    // The digits count only for values with a fraction: with two digits, 2.5 gives "2.50" but 5
    // gives "5".
    if (value != Int(value))
        result = Format(QStringLiteral("%.") + IntToStr(digits) + u'f', {value});
    else
        result = IntToStr(Trunc(value));
    const QChar separator = FormatSettings.DecimalSeparator;
    // The result has a point whatever the current separator is, so "2,50" is turned into "2.50".
    if (separator != u'.') {
        const qsizetype at = result.indexOf(separator);
        if (at >= 0)
            result[at] = u'.';
    }
    return result;
}

QString frxGetBrackedVariableW(const QString &text, QStringView openBracket, QStringView closeBracket, int &i,
                               int &j)
{
    // On entry i is the position, from 1, where the opening bracket is expected. On return i and j
    // mark the first and last character of the bracketed part, brackets included, and the result
    // is the text between them. For "[a[b]]" and i = 1 this gives "a[b]" with j = 6. An empty text
    // or an i outside it gives an empty result with j equal to i.
    j = i;
    const int length = int(text.size());
    if (length == 0 || i < 1 || length < i)
        return QString();
    int count = 0;
    bool outsideDouble = true;
    bool outsideSingle = true;
    // A bracket is compared in full only where its first character stands (an empty one matches
    // everywhere): this runs over every character of every expression a memo prints.
    const QStringView view(text);
    const auto bracketAt = [&view](qsizetype at, QChar c, QStringView bracket) {
        return bracket.isEmpty() ||
               (c == bracket.front() && (bracket.size() == 1 || view.mid(at).startsWith(bracket)));
    };
    // Offsets the increment at the loop's head, so the first character examined is the one at i.
    --j;
    do {
        ++j;
        const qsizetype at = j - 1;
        const QChar c = view[at];
        // Brackets inside quotes are not counted, so "[a = ']']" ends at its last bracket, not at
        // the quoted one.
        if (outsideDouble && outsideSingle) {
            if (bracketAt(at, c, openBracket)) {
                if (count == 0)
                    i = j;
                ++count;
            } else if (bracketAt(at, c, closeBracket)) {
                --count;
            }
        }
        // Each kind of quote is switched only outside the other, so an apostrophe within double
        // quotes opens no string.
        if (outsideSingle && c == u'"')
            outsideDouble = !outsideDouble;
        if (outsideDouble && c == u'\'')
            outsideSingle = !outsideSingle;
    } while (count != 0 && j < length);
    const int start = i + int(openBracket.size());
    // At this point j stands on the first character of the closing bracket. For "<%x%>" with
    // brackets "<%" and "%>", i = 1 and j = 4 leave a length of 1, the "x".
    const int resultLength = j - i - int(openBracket.size());
    QString result = resultLength > 0 ? text.mid(start - 1, resultLength) : QString();
    // Moves j to the closing bracket's last character, from 4 to 5 in that example. With i equal
    // to j nothing was bracketed and j stays.
    if (i != j)
        j += int(closeBracket.size()) - 1;
    return result;
}

QString frxGetBrackedVariable(const QString &text, const QString &openBracket,
                              const QString &closeBracket, int &i, int &j)
{
    return frxGetBrackedVariableW(text, openBracket, closeBracket, i, j);
}

void frxSetCommaText(const QString &text, TStrings *list, QChar delimiter)
{
    list->Clear();
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(delimiter, from);
        if (at < 0)
            break;
        list->Add(text.mid(from, at - from));
        from = at + 1;
    }
    // A delimiter at the very end adds no empty entry, while two in a row do: "a;;b;" split at
    // semicolons gives "a", "" and "b". Quotes have no special meaning here.
    if (from < text.size())
        list->Add(text.mid(from));
}

QString frxRemoveQuotes(const QString &text)
{
    // A bare pair of quotes, being just two characters long, is returned unchanged.
    if (text.size() > 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

namespace {

// One piece of a typed page list: a page (first == last) or a range; last -1 for a range left
// open at the list's end ("7-").
struct PageSpan
{
    qint64 first;
    qint64 last;
};

// The one reading of a typed page list for the dialogs' check and for the print and export runs:
// pieces separated by commas, each a page number or a range "a-b" of two, only the list's last
// piece may leave its end open, and no range runs backwards; blanks are ignored. False for
// anything else ("1-3-5", "3-1", "1,,2", "-2", a number past the largest int).
bool ReadPageList(const QString &text, std::vector<PageSpan> &spans)
{
    spans.clear();
    QString s = text;
    s.remove(u' ');
    // An empty list is valid and yields no spans, so the expansion lists nothing and the check
    // succeeds.
    if (s.isEmpty())
        return true;
    const QStringList pieces = s.split(u',');
    const auto number = [](const QString &digits, qint64 &n) {
        // The limit keeps each page number within int, although the spans are held in 64 bits.
        return TryDigitsToInt64(digits, n) && n <= std::numeric_limits<int>::max();
    };
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QStringList ends = pieces[i].split(u'-');
        PageSpan span{0, 0};
        // A leading minus leaves the first part empty, which is how "-2" is refused.
        if (ends.size() > 2 || !number(ends[0], span.first))
            return false;
        span.last = span.first;
        if (ends.size() == 2) {
            if (ends[1].isEmpty() && i == pieces.size() - 1)
                span.last = -1;
            else if (!number(ends[1], span.last) || span.last < span.first)
                return false;
        }
        spans.push_back(span);
    }
    return true;
}

} // namespace

void frxParsePageNumbers(const QString &text, TStrings *list, int lastPage)
{
    list->Clear();
    std::vector<PageSpan> spans;
    if (!ReadPageList(text, spans))
        throw EConvertError(QStringLiteral("'%1' is not a valid page list").arg(text));
    for (const PageSpan &span : spans) {
        // Pages past the last one do not exist: listing them all could mean thousands of
        // millions of entries for one typed range. A range still lists its first page.
        const qint64 last = span.last < 0 ? lastPage : span.last;
        // With lastPage 10, "8-20" ends at 10 and "7-" lists 7 to 10. "15-20" lists just 15, while
        // "15-" ends at 10 and lists nothing. Spans keep their typed order and repeats, so "2,1-3"
        // lists 2, 1, 2, 3.
        const qint64 end = std::min<qint64>(last, std::max<qint64>(span.first, lastPage));
        for (qint64 page = span.first; page <= end; ++page)
            list->Add(IntToStr(page));
    }
}

bool frxValidPageNumbers(const QString &text, int lastPage)
{
    std::vector<PageSpan> spans;
    if (!ReadPageList(text, spans))
        return false;
    for (const PageSpan &span : spans) {
        const qint64 last = span.last < 0 ? lastPage : span.last;
        // The reader lets page 0 and pages past the last one through; they are refused here. An
        // open range takes lastPage as its end, so it is valid as long as its first page exists.
        if (span.first < 1 || span.first > lastPage || last < span.first || last > lastPage)
            return false;
    }
    return true;
}

QString GetTemporaryFolder()
{
    return WithSlash(QDir::tempPath());
}

QString GetTempFile()
{
    return frxCreateTempFile(QString());
}

QString frxCreateTempFile(const QString &tempDir)
{
    const QString folder = tempDir.isEmpty() ? GetTemporaryFolder() : WithSlash(tempDir);
    // Has to be a writable buffer: mkstemp replaces the six X characters in place with the name it
    // chose.
    QByteArray path = QFile::encodeName(folder + QStringLiteral("frXXXXXX"));
    // This creates the file as well as the name, so no other process can claim it in between. Only
    // the name is returned; the empty file stays on disk until the caller removes it.
    const int handle = ::mkstemp(path.data());
    if (handle < 0)
        throw EFCreateError(QStringLiteral("Cannot create a temporary file in \"%1\": %2")
                                .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(handle);
    return QFile::decodeName(path);
}

QString GetAppFileName()
{
    // Qt knows the path only once the application object exists; before that the Linux link to the
    // running executable is read.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString GetAppPath()
{
    return WithSlash(QFileInfo(GetAppFileName()).absolutePath());
}

QString frxReverseString(const QString &text)
{
    QString result = text;
    std::reverse(result.begin(), result.end());
    // A character outside the basic plane stays one character: its two halves go back in order.
    for (qsizetype k = 0; k + 1 < result.size(); ++k) {
        if (result[k].isLowSurrogate() && result[k + 1].isHighSurrogate()) {
            std::swap(result[k], result[k + 1]);
            // Steps past the restored pair, so its second half is not compared with the character
            // after it.
            ++k;
        }
    }
    return result;
}

QString frxUnixPath2WinPath(const QString &path)
{
    QString result = path;
    result.replace(u'/', u'\\');
    return result;
}

int PosEx(const QString &sub, const QString &text, int start)
{
    // An empty search text gives 0 here, whereas indexOf would report a match at the start
    // position.
    if (sub.isEmpty() || start < 1 || start > text.size())
        return 0;
    // Converts between counting from 1 and from 0: "b" in "abcb" from 3 is found at index 3 and
    // returned as 4. A miss, -1, becomes 0.
    return int(text.indexOf(sub, start - 1)) + 1;
}
