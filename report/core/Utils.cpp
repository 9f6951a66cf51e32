#include "report/core/Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

namespace {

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
    const qint64 saved = stream->Position();
    stream->SetPosition(0);
    uLong crc = crc32(0, nullptr, 0);
    char buffer[65536];
    for (;;) {
        const qint64 n = stream->Read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef *>(buffer), uInt(n));
    }
    stream->SetPosition(saved);
    return quint32(crc);
}

QString frxStreamToString(TStream *stream)
{
    stream->SetPosition(0);
    QByteArray bytes(stream->Size(), '\0');
    bytes.resize(stream->Read(bytes.data(), bytes.size()));
    return QString::fromLatin1(bytes.toHex().toUpper());
}

void frxStringToStream(const QString &text, TStream *stream)
{
    const qsizetype count = text.size() / 2;
    QByteArray bytes(count, '\0');
    for (qsizetype k = 0; k < count; ++k) {
        const int high = HexDigit(text[2 * k]);
        const int low = HexDigit(text[2 * k + 1]);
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
    if (value == Int(value))
        return FloatToStr(value);
    return Format(QStringLiteral("%2.2f"), {value});
}

QString frFloat2Str(Extended value, int digits)
{
    QString result;
    if (value != Int(value))
        result = Format(QStringLiteral("%.") + IntToStr(digits) + u'f', {value});
    else
        result = IntToStr(Trunc(value));
    const QChar separator = FormatSettings.DecimalSeparator;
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
        return bracket.isEmpty() || (c == bracket.front() && view.mid(at).startsWith(bracket));
    };
    --j;
    do {
        ++j;
        const qsizetype at = j - 1;
        const QChar c = view[at];
        if (outsideDouble && outsideSingle) {
            if (bracketAt(at, c, openBracket)) {
                if (count == 0)
                    i = j;
                ++count;
            } else if (bracketAt(at, c, closeBracket)) {
                --count;
            }
        }
        if (outsideSingle && c == u'"')
            outsideDouble = !outsideDouble;
        if (outsideDouble && c == u'\'')
            outsideSingle = !outsideSingle;
    } while (count != 0 && j < length);
    const int start = i + int(openBracket.size());
    const int resultLength = j - i - int(openBracket.size());
    QString result = resultLength > 0 ? text.mid(start - 1, resultLength) : QString();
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
    if (from < text.size())
        list->Add(text.mid(from));
}

QString frxRemoveQuotes(const QString &text)
{
    if (text.size() > 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

void frxParsePageNumbers(const QString &text, TStrings *list, int lastPage)
{
    list->Clear();
    QString s = text;
    s.remove(u' ');
    if (s.isEmpty())
        return;
    if (s.endsWith(u'-'))
        s += IntToStr(lastPage);
    s += u',';

    bool rangeOpen = false;
    int rangeStart = 0;
    qsizetype pieceStart = 0;
    for (qsizetype k = 0; k < s.size(); ++k) {
        const QChar c = s[k];
        if (c != u'-' && c != u',')
            continue;
        const int number = StrToInt(s.mid(pieceStart, k - pieceStart));
        pieceStart = k + 1;
        if (c == u'-') {
            rangeStart = number;
            rangeOpen = true;
        } else if (!rangeOpen) {
            list->Add(IntToStr(number));
        } else {
            rangeOpen = false;
            // Pages past the last one do not exist: listing them all could mean thousands of
            // millions of entries for one typed range.
            const qint64 end = std::min<qint64>(number, std::max(rangeStart, lastPage));
            for (qint64 page = rangeStart; page <= end; ++page)
                list->Add(IntToStr(page));
        }
    }
}

bool frxValidPageNumbers(const QString &text, int lastPage)
{
    QString s = text;
    s.remove(u' ');
    if (s.isEmpty())
        return true;
    const QStringList pieces = s.split(u',');
    // A page number, or 0 for anything else (no digits, too many, past the last page).
    const auto page = [lastPage](const QString &digits) {
        if (digits.isEmpty() || digits.size() > 10)
            return qint64(0);
        for (QChar c : digits)
            if (c < u'0' || c > u'9')
                return qint64(0);
        const qint64 n = digits.toLongLong();
        return n <= lastPage ? n : 0;
    };
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QStringList ends = pieces[i].split(u'-');
        if (ends.size() > 2)
            return false;
        const qint64 first = page(ends[0]);
        if (first < 1)
            return false;
        if (ends.size() == 2) {
            // "7-" runs to the last page; only the list's last piece may leave its end open.
            const bool open = ends[1].isEmpty() && i == pieces.size() - 1;
            const qint64 last = open ? lastPage : page(ends[1]);
            if (last < first)
                return false;
        }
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
    QByteArray path = QFile::encodeName(folder + QStringLiteral("frXXXXXX"));
    const int handle = ::mkstemp(path.data());
    if (handle < 0)
        throw EFCreateError(QStringLiteral("Cannot create a temporary file in \"%1\": %2")
                                .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(handle);
    return QFile::decodeName(path);
}

QString GetAppFileName()
{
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
    if (sub.isEmpty() || start < 1 || start > text.size())
        return 0;
    return int(text.indexOf(sub, start - 1)) + 1;
}
