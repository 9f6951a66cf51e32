// The number and date formatting as it was before it was made faster, kept unchanged as the
// reference the generated checks compare the library's routines with.

#include "platform/rtl/tests/FormatReference.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace formatref {

namespace {

// The digits and the exponent of to_chars' scientific form "d.ddde+XX" (value = 0.digits * 10^exponent).
int ReadScientific(const char* p, const char* end, char* digits, int& exponent)
{
    int count = 0;
    digits[count++] = *p++;
    if (p < end && *p == '.')
        for (++p; p < end && *p != 'e'; ++p)
            digits[count++] = *p;
    int e = 0;
    bool minus = false;
    if (p < end) {
        ++p;
        minus = *p == '-';
        for (++p; p < end; ++p)
            e = e * 10 + (*p - '0');
    }
    exponent = (minus ? -e : e) + 1;
    return count;
}

// Cuts the digits to `keep`, rounding half away from zero on the decimal digits; a carry out of
// the first digit makes the number one digit longer.
void Cut(char* digits, int& count, int& exponent, int keep)
{
    if (keep < 0) {
        count = 0;
        return;
    }
    if (keep >= count)
        return;
    const bool up = digits[keep] >= '5';
    count = keep;
    if (!up)
        return;
    int i = keep - 1;
    while (i >= 0 && digits[i] == '9') {
        digits[i] = '0';
        --i;
    }
    if (i >= 0) {
        ++digits[i];
    } else {
        // All nines: the digits are now zeros after a new leading one.
        digits[0] = '1';
        count = 1;
        ++exponent;
    }
}

// The cut to `decimals` (none for 9999), then the digits without trailing zeros into r; zero has
// neither sign nor exponent.
void TakeDigits(FloatRec& r, char* digits, int count, int decimals)
{
    if (decimals < 9999)
        Cut(digits, count, r.exponent, r.exponent + decimals);
    while (count > 0 && digits[count - 1] == '0')
        --count;
    if (count == 0) {
        r.exponent = 0;
        r.negative = false;
    }
    r.digits.assign(digits, size_t(count));
}

} // namespace

// Decimal digits of |value|: the binary value rendered to 17 significant digits (enough to tell
// every double apart), then cut to `precision` significant digits and to `decimals` digits after
// the point, each cut rounding half away from zero on the decimal digits, as the library does.
FloatRec FloatToDecimalFull(double value, int precision, int decimals)
{
    FloatRec r;
    if (std::isnan(value)) {
        r.special = FloatRec::NaN;
        return r;
    }
    if (std::isinf(value)) {
        r.special = value < 0 ? FloatRec::NegInf : FloatRec::PosInf;
        r.negative = value < 0;
        return r;
    }
    r.negative = value < 0;
    if (value == 0) {
        r.negative = false;
        return r;
    }
    precision = std::clamp(precision, 1, MaxFloatPrecision);
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                                   MaxFloatPrecision - 1);
    char digits[MaxFloatPrecision + 1];
    int count = ReadScientific(buf, res.ptr, digits, r.exponent);
    Cut(digits, count, r.exponent, precision);
    TakeDigits(r, digits, count, decimals);
    return r;
}

// The shortest digits that read back as the same double lie within half a unit in the last place
// of it, and the 17-digit rendering within half a unit of its 17th digit: together less than half
// a unit of the 15th digit (for normal numbers; a subnormal one has fewer bits). So when the
// shortest digits are no more than a precision of 15 or less keeps, they are exactly what cutting
// the 17 digits to that precision gives, and the cut to `decimals` then works on the same digits.
FloatRec FloatToDecimal(double value, int precision, int decimals)
{
    if (precision > 15 || !std::isfinite(value) || std::fabs(value) < std::numeric_limits<double>::min())
        return FloatToDecimalFull(value, precision, decimals);
    precision = std::max(precision, 1);
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    char digits[MaxFloatPrecision + 2];
    int exponent = 0;
    int count = ReadScientific(buf, res.ptr, digits, exponent);
    if (count > precision)
        return FloatToDecimalFull(value, precision, decimals);
    FloatRec r;
    r.negative = value < 0;
    r.exponent = exponent;
    TakeDigits(r, digits, count, decimals);
    return r;
}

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

QString Apply(QStringView s, const SectionInfo& info, const FloatRec& r, bool minus, int exponent,
              const TFormatSettings& fs)
{
    // Integer and fraction digits of the mantissa.
    std::string intDigits, fracDigits;
    const int pointAt = info.scientific ? info.decimalIndex : r.exponent;
    if (!r.digits.empty()) {
        if (pointAt > 0) {
            intDigits = r.digits.substr(0, std::min<size_t>(pointAt, r.digits.size()));
            while (int(intDigits.size()) < pointAt)
                intDigits += '0';
            if (int(r.digits.size()) > pointAt)
                fracDigits = r.digits.substr(pointAt);
        } else {
            fracDigits = std::string(-pointAt, '0') + r.digits;
        }
    }
    const int intPlaces = info.decimalIndex;
    const int forcedInt = info.firstZero < intPlaces ? intPlaces - info.firstZero : 0;
    if (int(intDigits.size()) < forcedInt)
        intDigits = std::string(forcedInt - intDigits.size(), '0') + intDigits;
    if (info.scientific && r.digits.empty() && intDigits.empty())
        intDigits.push_back('0');  // zero shows one digit in scientific form
    const int forcedFrac = std::max(0, info.lastZero - info.decimalIndex);
    const int fracOut = std::max<int>(int(fracDigits.size()), forcedFrac);
    const int len = int(intDigits.size());

    NumberText out;
    if (minus)
        out += QLatin1Char('-');
    auto putIntDigit = [&](int j) {  // digit at position j from the right
        out += QLatin1Char(intDigits[len - 1 - j]);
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
                if (f < int(fracDigits.size()))
                    out += QLatin1Char(fracDigits[f]);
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
            const QString e = QString::number(std::abs(exponent));
            for (qsizetype z = e.size(); z < zeros; ++z)
                out += QLatin1Char('0');
            out += e;
            i += 1 + zeros;
            exponentDone = true;
        } else {
            out += c;
        }
    }
    return out.ToString();
}

} // namespace

QString FormatFloat(const QString& format, double value, const TFormatSettings& fs)
{
    if (std::isnan(value) || std::isinf(value))
        return SpecialFloatText(value);
    const PictureSections sections = Sections(format);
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
    const SectionInfo info = Scan(section);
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

namespace {

struct DateParts
{
    int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0, dow = 1;
};

// The number's decimal text, zeros put in front until it has minDigits characters.
void AppendNumber(QString& out, int value, int minDigits)
{
    char buf[16];
    const int length = int(std::to_chars(buf, buf + sizeof buf, value).ptr - buf);
    for (int k = length; k < minDigits; ++k)
        out += QLatin1Char('0');
    out += QLatin1String(buf, length);
}

bool StartsWithNoCase(const QString& s, int pos, const char* what)
{
    const QLatin1String w(what);
    return QStringView(s).mid(pos, w.size()).compare(w, Qt::CaseInsensitive) == 0;
}

void AppendFormat(QString& out, const QString& format, const DateParts& dt, const TFormatSettings& fs,
                  int depth)
{
    if (depth >= 3)
        return;
    const int n = format.size();
    int i = 0;
    QChar lastToken;
    bool use12 = false;
    while (i < n) {
        const QChar starter = format[i];
        // Only letters below 128 are tokens.
        QChar token = starter;
        if (starter >= QLatin1Char('a') && starter <= QLatin1Char('z'))
            token = QChar(starter.unicode() - 'a' + 'A');
        auto count = [&]() {
            int j = i + 1;
            while (j < n && format[j] == starter)
                ++j;
            const int c = j - i;
            i = j;
            return c;
        };
        if (token >= QLatin1Char('A') && token <= QLatin1Char('Z') && starter.unicode() < 128) {
            if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                token = QLatin1Char('N');
            lastToken = token;
        }
        switch (starter.unicode() < 128 ? token.unicode() : 0) {
        case 'Y': {
            const int c = count();
            if (c <= 2)
                AppendNumber(out, dt.year % 100, 2);
            else
                AppendNumber(out, dt.year, 4);
            break;
        }
        case 'M': {
            const int c = count();
            if (c <= 2)
                AppendNumber(out, dt.month, c);
            else if (c == 3)
                out += fs.ShortMonthNames[dt.month - 1];
            else
                out += fs.LongMonthNames[dt.month - 1];
            break;
        }
        case 'D': {
            const int c = count();
            switch (c) {
            case 1:
            case 2: AppendNumber(out, dt.day, c); break;
            case 3: out += fs.ShortDayNames[dt.dow - 1]; break;
            case 4: out += fs.LongDayNames[dt.dow - 1]; break;
            case 5: AppendFormat(out, fs.ShortDateFormat, dt, fs, depth + 1); break;
            default: AppendFormat(out, fs.LongDateFormat, dt, fs, depth + 1); break;
            }
            break;
        }
        case 'H': {
            const int c = count();
            // 12-hour clock when an am/pm marker follows before the next hour.
            bool quoted = false;
            QChar quote;
            for (int p = i; p < n; ++p) {
                const QChar ch = format[p];
                if (quoted) {
                    if (ch == quote)
                        quoted = false;
                    continue;
                }
                if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
                    quoted = true;
                    quote = ch;
                } else if (ch == QLatin1Char('a') || ch == QLatin1Char('A')) {
                    if (StartsWithNoCase(format, p, "am/pm") || StartsWithNoCase(format, p, "a/p")
                        || StartsWithNoCase(format, p, "ampm"))
                        use12 = true;
                    break;
                } else if (ch == QLatin1Char('h') || ch == QLatin1Char('H')) {
                    break;
                }
            }
            int h = dt.hour;
            if (use12) {
                if (h == 0)
                    h = 12;
                else if (h > 12)
                    h -= 12;
            }
            AppendNumber(out, h, std::min(c, 2));
            break;
        }
        case 'N': {
            const int c = count();
            AppendNumber(out, dt.min, std::min(c, 2));
            break;
        }
        case 'S': {
            const int c = count();
            AppendNumber(out, dt.sec, std::min(c, 2));
            break;
        }
        case 'Z': {
            const int c = count();
            AppendNumber(out, dt.msec, c >= 2 ? 3 : 1);
            break;
        }
        case 'T': {
            const int c = count();
            AppendFormat(out, c == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, fs, depth + 1);
            break;
        }
        case 'C': {
            count();
            AppendFormat(out, fs.ShortDateFormat, dt, fs, depth + 1);
            if (dt.hour != 0 || dt.min != 0 || dt.sec != 0 || dt.msec != 0) {
                out += QLatin1Char(' ');
                AppendFormat(out, fs.LongTimeFormat, dt, fs, depth + 1);
            }
            break;
        }
        case 'A': {
            const bool pm = dt.hour >= 12;
            if (StartsWithNoCase(format, i, "am/pm")) {
                out += QStringView(format).mid(i + (pm ? 3 : 0), 2);
                i += 5;
            } else if (StartsWithNoCase(format, i, "a/p")) {
                out += QStringView(format).mid(i + (pm ? 2 : 0), 1);
                i += 3;
            } else if (StartsWithNoCase(format, i, "ampm")) {
                out += pm ? fs.TimePMString : fs.TimeAMString;
                i += 4;
            } else {
                out += starter;
                ++i;
            }
            break;
        }
        case '/':
            if (!fs.DateSeparator.isNull())
                out += fs.DateSeparator;
            ++i;
            break;
        case ':':
            if (!fs.TimeSeparator.isNull())
                out += fs.TimeSeparator;
            ++i;
            break;
        case '\'':
        case '"': {
            int j = i + 1;
            while (j < n && format[j] != starter)
                ++j;
            out += QStringView(format).mid(i + 1, j - i - 1);
            i = j < n ? j + 1 : j;
            break;
        }
        default:
            out += starter;
            ++i;
            break;
        }
    }
}

DateParts Decode(TDateTime value)
{
    DateParts p;
    DecodeDate(value, p.year, p.month, p.day);
    DecodeTime(value, p.hour, p.min, p.sec, p.msec);
    p.dow = DayOfWeek(value);
    if (p.month < 1) {  // before year 1: nothing sensible to show
        p.year = 0;
        p.month = 1;
        p.day = 0;
    }
    return p;
}

} // namespace

QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& fs)
{
    QString out;
    out.reserve(format.size() + 8);
    const DateParts dt = Decode(value);
    AppendFormat(out, format.isEmpty() ? QStringLiteral("c") : format, dt, fs, 0);
    return out;
}

} // namespace formatref
