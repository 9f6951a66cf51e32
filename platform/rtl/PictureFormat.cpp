#include "platform/rtl/FloatFormat.h"
#include "platform/rtl/PictureLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>


namespace {

bool IsQuote(QChar c)
{
    return c == QLatin1Char('\'') || c == QLatin1Char('"');
}

// The up to three sections of a picture, split at ";" outside quotes.
struct PictureSections
{
    QStringView part[3];
    int count = 0;
};

PictureSections Sections(QStringView format)
{
    PictureSections sections;
    qsizetype start = 0;
    QChar quote;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (IsQuote(c)) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections.part[sections.count++] = format.mid(start, i - start);
            start = i + 1;
            if (sections.count == 3)
                return sections;
        }
    }
    sections.part[sections.count++] = format.mid(start);
    return sections;
}

// Scientific marker at i: E or e, a sign, then at least one '0'. Returns the count of zeros.
int ExponentZeros(QStringView s, int i)
{
    const QChar c = s[i];
    if (c != QLatin1Char('E') && c != QLatin1Char('e'))
        return 0;
    if (i + 1 >= s.size() || (s[i + 1] != QLatin1Char('+') && s[i + 1] != QLatin1Char('-')))
        return 0;
    int n = 0;
    for (int j = i + 2; j < s.size() && s[j] == QLatin1Char('0'); ++j)
        ++n;
    return n;
}

struct SectionInfo
{
    int digitCount = 0;      // placeholders '0' and '#' of the mantissa
    int decimalIndex = -1;   // placeholders before the first '.'
    int firstZero = 32767;   // index of the first '0' placeholder
    int lastZero = 0;        // index after the last '0' placeholder
    bool thousands = false;
    bool scientific = false;
};

SectionInfo Scan(QStringView s)
{
    SectionInfo info;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (IsQuote(c)) {
            const int j = s.indexOf(c, i + 1);
            i = j < 0 ? s.size() : j;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (c == QLatin1Char('0')) {
                info.firstZero = std::min(info.firstZero, info.digitCount);
                info.lastZero = info.digitCount + 1;
            }
            ++info.digitCount;
        } else if (c == QLatin1Char('.')) {
            if (info.decimalIndex < 0)
                info.decimalIndex = info.digitCount;
        } else if (c == QLatin1Char(',')) {
            info.thousands = true;
        } else if (!info.scientific) {
            if (const int zeros = ExponentZeros(s, i)) {
                info.scientific = true;
                i += 1 + zeros;  // the exponent's zeros are no mantissa placeholders
            }
        }
    }
    if (info.decimalIndex < 0)
        info.decimalIndex = info.digitCount;
    return info;
}

// The decimal digit at `index` of the digits (zero outside them).
char DigitAt(const FloatRec& r, int index)
{
    return index >= 0 && index < int(r.digits.size()) ? r.digits[size_t(index)] : '0';
}

QString Apply(QStringView s, const SectionInfo& info, const FloatRec& r, bool minus, int exponent,
              const TFormatSettings& fs)
{
    // The integer digits are the digits before the point (zeros past the last one), widened with
    // zeros in front to the '0' places before the point; the fraction digits are those after the
    // point (zeros before the first one when the point lies in front of it).
    const int count = int(r.digits.size());
    const int pointAt = info.scientific ? info.decimalIndex : r.exponent;
    const int ownInt = count > 0 && pointAt > 0 ? pointAt : 0;
    const int fracLen = count > 0 ? std::max(0, count - pointAt) : 0;
    const int intPlaces = info.decimalIndex;
    const int forcedInt = info.firstZero < intPlaces ? intPlaces - info.firstZero : 0;
    int len = std::max(ownInt, forcedInt);
    if (info.scientific && count == 0 && len == 0)
        len = 1;  // zero shows one digit in scientific form
    const int forcedFrac = std::max(0, info.lastZero - info.decimalIndex);
    const int fracOut = std::max(fracLen, forcedFrac);

    NumberText out;
    if (minus)
        out += QLatin1Char('-');
    auto putIntDigit = [&](int j) {  // digit at position j from the right
        const int at = ownInt - 1 - j;
        out += QLatin1Char(at >= 0 ? DigitAt(r, at) : '0');
        if (info.thousands && j > 0 && j % 3 == 0 && !fs.ThousandSeparator.isNull())
            out += fs.ThousandSeparator;
    };
    int k = 0;  // placeholder index
    bool pointDone = false, exponentDone = false;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (IsQuote(c)) {
            const int j = s.indexOf(c, i + 1);
            const int end = j < 0 ? s.size() : j;
            out += s.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (k < intPlaces) {
                const int j = intPlaces - 1 - k;
                if (k == 0)
                    for (int e = len - 1; e > j; --e)
                        putIntDigit(e);
                if (j < len)
                    putIntDigit(j);
            } else {
                const int f = k - intPlaces;
                if (f < fracLen)
                    out += QLatin1Char(DigitAt(r, pointAt + f));
                else if (f < forcedFrac)
                    out += QLatin1Char('0');
            }
            ++k;
        } else if (c == QLatin1Char('.')) {
            if (!pointDone) {
                if (intPlaces == 0)  // no integer placeholder: the integer digits go before the point
                    for (int e = len - 1; e >= 0; --e)
                        putIntDigit(e);
                if (fracOut > 0)
                    out += fs.DecimalSeparator;
            }
            pointDone = true;
        } else if (c == QLatin1Char(',')) {
            // grouping flag only
        } else if (info.scientific && !exponentDone && ExponentZeros(s, i) > 0) {
            const int zeros = ExponentZeros(s, i);
            out += c;
            if (exponent < 0)
                out += QLatin1Char('-');
            else if (s[i + 1] == QLatin1Char('+'))
                out += QLatin1Char('+');
            char e[16];
            const int eLength = int(std::to_chars(e, e + sizeof e, std::abs(exponent)).ptr - e);
            for (int z = eLength; z < zeros; ++z)
                out += QLatin1Char('0');
            for (int z = 0; z < eLength; ++z)
                out += QLatin1Char(e[z]);
            i += 1 + zeros;
            exponentDone = true;
        } else {
            out += c;
        }
    }
    return out.ToString();
}

// A section of zeros with a point between them ("0.0", "0.000", "00"): the number's integer digits,
// widened with zeros in front to the zeros before the point, then the point and its decimals.
struct PlainSection
{
    int intZeros = 0;
    int decimals = -1;  // -1: not such a section
};

PlainSection Plain(QStringView s)
{
    PlainSection plain;
    int zeros = 0;
    bool point = false;
    for (const QChar c : s) {
        if (c == QLatin1Char('0')) {
            ++zeros;
        } else if (c == QLatin1Char('.') && !point) {
            point = true;
            plain.intZeros = zeros;
            zeros = 0;
        } else {
            return PlainSection();
        }
    }
    if (!point)
        plain.intZeros = zeros;
    if (plain.intZeros == 0)
        return PlainSection();
    plain.decimals = point ? zeros : 0;
    return plain;
}

// The text of a number in a plain section, where its digits are rounded exactly in integers;
// false where they are not (the general route then formats it, alike).
bool ApplyPlain(const PlainSection& plain, double value, bool minus, const TFormatSettings& fs, QString& text)
{
    // Room for up to 16 digits of a rounded number, the point and the sign.
    constexpr int MostDecimals = 15, MostIntZeros = 16;
    if (plain.decimals > MostDecimals || plain.intZeros > MostIntZeros)
        return false;
    quint64 rounded = 0;
    if (value != 0 && !RoundScaled(value, plain.decimals, rounded))
        return false;
    char digits[24];
    const int count = int(std::to_chars(digits, digits + sizeof digits, rounded).ptr - digits);
    // The digits with zeros in front, as many as the decimals and the integer zeros ask for.
    const int length = std::max(count, plain.decimals + plain.intZeros);
    const int pad = length - count;
    const int intLength = length - plain.decimals;
    char16_t out[48];
    int n = 0;
    if (minus)
        out[n++] = u'-';
    for (int i = 0; i < length; ++i) {
        if (i == intLength)
            out[n++] = fs.DecimalSeparator.unicode();
        out[n++] = char16_t(i < pad ? '0' : digits[i - pad]);
    }
    text = QString(reinterpret_cast<const QChar*>(out), n);
    return true;
}

// A picture split into its sections, each scanned: what formatting a number with it needs
// besides the number.
struct ParsedPicture
{
    QString format;
    PictureSections sections;  // views into format
    SectionInfo info[3];
    PlainSection plain[3];
};

void Parse(ParsedPicture& p)
{
    p.sections = Sections(p.format);
    for (int i = 0; i < p.sections.count; ++i) {
        p.info[i] = Scan(p.sections.part[i]);
        p.plain[i] = Plain(p.sections.part[i]);
    }
}

// The pictures this thread formatted with last, parsed once each.
const ParsedPicture& Parsed(const QString& format)
{
    return RecentlyRead<ParsedPicture>(format, Parse);
}

} // namespace

QString FormatFloat(const QString& format, double value, const TFormatSettings& fs)
{
    if (std::isnan(value) || std::isinf(value))
        return SpecialFloatText(value);
    const ParsedPicture& picture = Parsed(format);
    const PictureSections& sections = picture.sections;
    int index = 0;
    if (value == 0) {
        if (sections.count >= 3 && !sections.part[2].isEmpty())
            index = 2;
    } else if (value < 0) {
        if (sections.count >= 2 && !sections.part[1].isEmpty())
            index = 1;
    }
    const QStringView section = sections.part[index];
    if (section.isEmpty())
        return FloatToStrF(value, ffGeneral, 15, 0, fs);
    const bool minus = value < 0 && index == 0;
    if (picture.plain[index].decimals >= 0) {
        QString text;
        if (ApplyPlain(picture.plain[index], value, minus, fs, text))
            return text;
    }
    const SectionInfo& info = picture.info[index];
    if (info.scientific) {
        const FloatRec r = FloatToDecimal(value, std::max(1, info.digitCount), 9999);
        const int exponent = r.digits.empty() ? 0 : r.exponent - info.decimalIndex;
        return Apply(section, info, r, minus, exponent, fs);
    }
    const FloatRec r = FloatToDecimal(value, MaxFloatPrecision, info.digitCount - info.decimalIndex);
    if (r.exponent >= 18)  // too wide for a picture
        return FloatToStrF(value, ffGeneral, 15, 0, fs);
    return Apply(section, info, r, minus, 0, fs);
}

TPictureLayout PictureLayout(const QString& format)
{
    const SectionInfo info = Scan(Sections(format).part[0]);
    TPictureLayout layout;
    layout.MaxDecimals = std::max(0, info.digitCount - info.decimalIndex);
    layout.MinDecimals = std::clamp(info.lastZero - info.decimalIndex, 0, layout.MaxDecimals);
    layout.Thousands = info.thousands;
    layout.Scientific = info.scientific;
    return layout;
}

QString FormatFloat(const QString& format, double value)
{
    return FormatFloat(format, value, FormatSettings);
}
