#include "platform/rtl/FloatFormat.h"
#include "platform/rtl/PictureLayout.h"

#include <algorithm>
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
