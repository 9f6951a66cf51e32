#pragma once

// Internal: the decimal form of a double shared by the float formatting routines.

#include "platform/rtl/SysUtils.h"

#include <QVarLengthArray>

#include <algorithm>
#include <string>

// Significant digits a double carries; more would only show binary noise.
constexpr int MaxFloatPrecision = 17;

struct FloatRec
{
    enum Special { None, NaN, PosInf, NegInf };
    Special special = None;
    bool negative = false;
    int exponent = 0;    // value = 0.digits * 10^exponent
    std::string digits;  // no trailing zeros; empty for zero
};

FloatRec FloatToDecimal(double value, int precision, int decimals);
// The same by the general route alone (17 digits, then the cuts), for comparing in tests.
FloatRec FloatToDecimalFull(double value, int precision, int decimals);
// |value| × 10^decimals rounded half away from zero, as cutting the 17-digit rendering to that
// many decimals rounds it, worked out in integers; false where the value is too large or too small
// for that or lies too near a halfway point to tell (the caller then takes the general route).
bool RoundScaled(double value, int decimals, quint64& rounded);
// "NAN", "INF", "-INF" for the special values, else empty.
QString SpecialFloatText(double value);

// The formats this thread used last, each read by `read` once (a report formats every cell of a
// column with the same format). Prepared has a QString `format`; `read` fills the rest from it.
template <class Prepared>
const Prepared& RecentlyRead(const QString& format, void (*read)(Prepared&))
{
    constexpr size_t Kept = 4;
    thread_local Prepared kept[Kept];
    thread_local size_t used = 0, next = 0;
    for (size_t i = 0; i < used; ++i)
        if (kept[i].format == format)
            return kept[i];
    Prepared& p = kept[next];
    next = (next + 1) % Kept;
    used = std::max(used, next == 0 ? Kept : next);
    p.format = format;
    read(p);
    return p;
}

// A number's text put together character by character on the stack, made a QString once at the end.
class NumberText
{
public:
    NumberText& operator+=(QChar c)
    {
        chars_.append(c.unicode());
        return *this;
    }
    NumberText& operator+=(QLatin1Char c) { return *this += QChar(c); }
    NumberText& operator+=(QStringView text)
    {
        chars_.append(text.utf16(), text.size());
        return *this;
    }
    QString ToString() const { return QString(reinterpret_cast<const QChar*>(chars_.constData()), chars_.size()); }

private:
    QVarLengthArray<char16_t, 64> chars_;
};

