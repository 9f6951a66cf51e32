#include "platform/rtl/FloatFormat.h"

#include <charconv>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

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

// |value| × 10^decimals rounded half away from zero, worked out exactly in integers, where that is
// what cutting the 17-digit rendering gives: the rendering lies within half a unit of its 17th
// digit of the value, less than |value| × 10^-16, so where the value lies farther than that from
// the halfway point between two results, the rendering rounds to the same one. False where it
// does not, for values too large or too small for the integers, and where the rounded number
// would have more than 15 digits (the rendering has but 17).
bool RoundScaled(double value, int decimals, quint64& rounded)
{
    using Wide = unsigned __int128;
    constexpr int MostDecimals = 22;  // 10^22 × a 53-bit mantissa stays within 128 bits
    if (decimals < 0 || decimals > MostDecimals)
        return false;
    // |value| = mantissa × 2^-shift
    const quint64 bits = std::bit_cast<quint64>(std::fabs(value));
    const int biased = int(bits >> 52);
    const quint64 fraction = bits & ((quint64(1) << 52) - 1);
    const quint64 mantissa = biased == 0 ? fraction : fraction | (quint64(1) << 52);
    const int shift = biased == 0 ? 1074 : 1075 - biased;
    if (shift <= 0 || shift >= 128)
        return false;
    Wide power = 1;
    for (int i = 0; i < decimals; ++i)
        power *= 10;
    const Wide scaled = Wide(mantissa) * power;  // |value| × 10^decimals × 2^shift
    const Wide whole = scaled >> shift;
    if (whole >= Wide(1000000000000000))
        return false;
    const Wide rest = scaled - (whole << shift);
    const Wide half = Wide(1) << (shift - 1);
    const Wide fromHalf = rest >= half ? rest - half : half - rest;
    // The rendering is off by less than scaled × 10^-16; a margin of two covers the rounding of
    // the comparison in doubles.
    if (double(fromHalf) * 1e16 <= 2.0 * double(scaled))
        return false;
    rounded = quint64(whole) + (rest >= half ? 1 : 0);
    return true;
}

// The shortest digits that read back as the same double lie within half a unit in the last place
// of it, and the 17-digit rendering within half a unit of its 17th digit: together less than half
// a unit of the 15th digit (for normal numbers; a subnormal one has fewer bits). So when the
// shortest digits are no more than a precision of 15 or less keeps, they are exactly what cutting
// the 17 digits to that precision gives, and the cut to `decimals` then works on the same digits.
// A number cut to a count of decimals alone (precision 17 or more) is mostly worked out exactly in
// integers, without rendering it.
namespace {

// The digits of a number rounded to `decimals` decimals, given as that many decimals' worth of an
// integer.
FloatRec FromRounded(double value, quint64 rounded, int decimals)
{
    FloatRec r;
    if (rounded == 0)
        return r;
    char digits[24];
    int count = int(std::to_chars(digits, digits + sizeof digits, rounded).ptr - digits);
    r.negative = value < 0;
    r.exponent = count - decimals;
    while (digits[count - 1] == '0')
        --count;
    r.digits.assign(digits, size_t(count));
    return r;
}

// The count of integer digits of 1 <= |value| < 10^15, compared with powers of ten that doubles
// hold exactly.
int IntegerDigits(double magnitude)
{
    static constexpr double Powers[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
    int e = 1;
    for (const double power : Powers) {
        if (magnitude < power)
            break;
        ++e;
    }
    return e;
}

} // namespace

FloatRec FloatToDecimal(double value, int precision, int decimals)
{
    quint64 rounded = 0;
    if (precision >= MaxFloatPrecision && decimals < 9999 && std::isfinite(value) && value != 0
        && RoundScaled(value, decimals, rounded))
        return FromRounded(value, rounded, decimals);
    // A cut to a precision of 15 or less alone is a cut to the decimals that leave that many
    // significant digits: for a number with integer digits it is mostly worked out in integers too.
    // (Where rounding carries into a new digit, as 999.99 to 4 digits, the digits are "1" a place
    // higher, as the cut of the rendering gives them.)
    if (precision <= 15 && decimals >= 9999) {
        const double magnitude = std::fabs(value);
        const int significant = std::max(precision, 1);
        if (magnitude >= 1 && magnitude < 1e15) {
            const int places = significant - IntegerDigits(magnitude);
            if (places >= 0 && RoundScaled(value, places, rounded))
                return FromRounded(value, rounded, places);
        }
    }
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

QString SpecialText(const FloatRec& r)
{
    switch (r.special) {
    case FloatRec::NaN:
        return QStringLiteral("NAN");
    case FloatRec::PosInf:
        return QStringLiteral("INF");
    case FloatRec::NegInf:
        return QStringLiteral("-INF");
    default:
        return {};
    }
}

QString ExponentText(int exponent, int minDigits, bool plus)
{
    QString s = QString::number(std::abs(exponent));
    if (s.size() < minDigits)
        s.prepend(QString(minDigits - s.size(), QLatin1Char('0')));
    if (exponent < 0)
        s.prepend(QLatin1Char('-'));
    else if (plus)
        s.prepend(QLatin1Char('+'));
    return s;
}

QString Scientific(const FloatRec& r, int minDigitsTotal, int expDigits, bool plus, const TFormatSettings& fs)
{
    std::string d = r.digits.empty() ? std::string("0") : r.digits;
    while (int(d.size()) < minDigitsTotal)
        d += '0';
    QString s;
    if (r.negative)
        s += QLatin1Char('-');
    s += QLatin1Char(d[0]);
    if (d.size() > 1) {
        s += fs.DecimalSeparator;
        s += QString::fromLatin1(d.data() + 1, int(d.size()) - 1);
    }
    s += QLatin1Char('E');
    s += ExponentText(r.digits.empty() ? 0 : r.exponent - 1, expDigits, plus);
    return s;
}

// A minus sign when asked, the integer part with optional grouping, then `fracDigits` decimals
// (padded with zeros), written straight into a text of its final length.
QString Fixed(const FloatRec& r, int fracDigits, bool thousands, bool minus, const TFormatSettings& fs)
{
    const std::string& d = r.digits;
    const int count = int(d.size());
    // Digit k of the number counted from the first integer digit (zeros beyond the digits).
    const int intDigits = r.exponent > 0 ? r.exponent : 1;
    const int lead = r.exponent > 0 ? 0 : 1 - r.exponent;  // zeros before the first digit
    auto digit = [&](int k) {
        const int at = k - lead;
        return at >= 0 && at < count ? QLatin1Char(d[size_t(at)]) : QLatin1Char('0');
    };
    const bool group = thousands && !fs.ThousandSeparator.isNull();
    const int separators = group ? (intDigits - 1) / 3 : 0;
    const int length = (minus ? 1 : 0) + intDigits + separators + (fracDigits > 0 ? 1 + fracDigits : 0);
    QString s(length, Qt::Uninitialized);
    QChar* out = s.data();
    if (minus)
        *out++ = QLatin1Char('-');
    for (int i = 0; i < intDigits; ++i) {
        *out++ = digit(i);
        const int left = intDigits - 1 - i;
        if (group && left > 0 && left % 3 == 0)
            *out++ = fs.ThousandSeparator;
    }
    if (fracDigits > 0) {
        *out++ = fs.DecimalSeparator;
        for (int i = 0; i < fracDigits; ++i)
            *out++ = digit(intDigits + i);
    }
    return s;
}

QString General(const FloatRec& r, int precision, int expDigits, const TFormatSettings& fs)
{
    if (r.digits.empty())
        return QStringLiteral("0");
    if (r.exponent > precision || r.exponent < -4)
        return Scientific(r, 0, expDigits, false, fs);
    const int fracDigits = std::max(0, int(r.digits.size()) - r.exponent);
    return Fixed(r, fracDigits, false, r.negative, fs);
}

QString Currency(const QString& number, bool negative, const TFormatSettings& fs)
{
    const QString& c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
        case 1: return number + c;
        case 2: return c + QLatin1Char(' ') + number;
        case 3: return number + QLatin1Char(' ') + c;
        default: return c + number;
        }
    }
    const QString n = number;
    switch (fs.NegCurrFormat) {
    case 1: return QLatin1Char('-') + c + n;
    case 2: return c + QLatin1Char('-') + n;
    case 3: return c + n + QLatin1Char('-');
    case 4: return QLatin1Char('(') + n + c + QLatin1Char(')');
    case 5: return QLatin1Char('-') + n + c;
    case 6: return n + QLatin1Char('-') + c;
    case 7: return n + c + QLatin1Char('-');
    case 8: return QLatin1Char('-') + n + QLatin1Char(' ') + c;
    case 9: return QLatin1Char('-') + c + QLatin1Char(' ') + n;
    case 10: return n + QLatin1Char(' ') + c + QLatin1Char('-');
    case 11: return c + QLatin1Char(' ') + n + QLatin1Char('-');
    case 12: return c + QLatin1Char(' ') + QLatin1Char('-') + n;
    case 13: return n + QLatin1Char('-') + QLatin1Char(' ') + c;
    case 14: return QLatin1Char('(') + c + QLatin1Char(' ') + n + QLatin1Char(')');
    case 15: return QLatin1Char('(') + n + QLatin1Char(' ') + c + QLatin1Char(')');
    default: return QLatin1Char('(') + c + n + QLatin1Char(')');
    }
}

} // namespace

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs)
{
    precision = std::clamp(precision, 2, MaxFloatPrecision);
    if (std::isnan(value) || std::isinf(value))
        return SpecialText(FloatToDecimal(value, precision, 9999));
    switch (format) {
    case ffExponent: {
        FloatRec r = FloatToDecimal(value, precision, 9999);
        r.negative = value < 0;
        return Scientific(r, precision, std::clamp(digits, 0, 4), true, fs);
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
        // All digits of the integer part are shown, however many; precision does not cut them.
        digits = std::clamp(digits, 0, 18);
        const FloatRec r = FloatToDecimal(value, MaxFloatPrecision, digits);
        if (format == ffCurrency)
            return Currency(Fixed(r, digits, true, false, fs), r.negative, fs);
        return Fixed(r, digits, format != ffFixed, r.negative, fs);
    }
    case ffGeneral:
    default:
        return General(FloatToDecimal(value, precision, 9999), precision, std::clamp(digits, 0, 4), fs);
    }
}

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits)
{
    return FloatToStrF(value, format, precision, digits, FormatSettings);
}

QString FloatToStr(double value, const TFormatSettings& fs)
{
    return FloatToStrF(value, ffGeneral, 15, 0, fs);
}

QString FloatToStr(double value)
{
    return FloatToStr(value, FormatSettings);
}

// ---- reading ----------------------------------------------------------------------------------

bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& fs)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    int end = n;
    while (end > i && text[end - 1] == QLatin1Char(' '))
        --end;
    // The characters for from_chars, at most one for each of the text's: a number of the usual
    // length stays on the stack.
    char small[32];
    std::string large;
    char* const begin = end - i <= int(sizeof small) ? small : (large.resize(size_t(end - i)), large.data());
    char* out = begin;
    bool digits = false, point = false;
    if (i < end && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        if (text[i] == QLatin1Char('-'))
            *out++ = '-';
        ++i;
    }
    for (; i < end; ++i) {
        const QChar c = text[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            *out++ = char(c.unicode());
            digits = true;
        } else if (c == fs.DecimalSeparator && !point) {
            *out++ = '.';
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return false;
    if (i < end && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        *out++ = 'e';
        ++i;
        if (i < end && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
            *out++ = char(text[i].unicode());
            ++i;
        }
        bool expDigits = false;
        for (; i < end && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
            *out++ = char(text[i].unicode());
            expDigits = true;
        }
        if (!expDigits)
            return false;
    }
    if (i != end)
        return false;
    double v = 0;
    const char* b = begin;
    const char* e = out;
    auto res = std::from_chars(b, e, v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != e)
        return false;
    value = v;
    return true;
}

bool TryStrToFloat(const QString& text, double& value)
{
    return TryStrToFloat(text, value, FormatSettings);
}

double StrToFloat(const QString& text, const TFormatSettings& fs)
{
    double v;
    if (!TryStrToFloat(text, v, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

double StrToFloat(const QString& text)
{
    return StrToFloat(text, FormatSettings);
}

QString SpecialFloatText(double value)
{
    return SpecialText(FloatToDecimal(value, 15, 9999));
}
