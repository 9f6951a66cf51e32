/*
 * Converts integers, rounds doubles and does calendar arithmetic on TDateTime values. Integer
 * texts go through one scanner, ScanInt, which the throwing and the Try forms share. Dates are
 * encoded by counting days from 0001-01-01 and subtracting DateDelta. Decoding first goes through
 * SplitDateTime, which yields a day number and the milliseconds of the day, and the date, time and
 * weekday helpers then work on those two integers. The only shared state is the global
 * FormatSettings.
 */
#include "platform/rtl/SysUtils.h"

#include "platform/rtl/Clock.h"

#include <QDateTime>
#include <cmath>
#include <limits>

TFormatSettings TFormatSettings::English()
{
    TFormatSettings fs;
    fs.CurrencyString = QStringLiteral("$");
    fs.CurrencyFormat = 0;
    fs.NegCurrFormat = 0;
    fs.ThousandSeparator = QLatin1Char(',');
    fs.DecimalSeparator = QLatin1Char('.');
    fs.CurrencyDecimals = 2;
    fs.DateSeparator = QLatin1Char('/');
    fs.TimeSeparator = QLatin1Char(':');
    fs.ShortDateFormat = QStringLiteral("M/d/yyyy");
    fs.LongDateFormat = QStringLiteral("dddd, MMMM d, yyyy");
    fs.TimeAMString = QStringLiteral("AM");
    fs.TimePMString = QStringLiteral("PM");
    fs.ShortTimeFormat = QStringLiteral("h:mm AMPM");
    fs.LongTimeFormat = QStringLiteral("h:mm:ss AMPM");
    static const char* const shortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const longMonths[12] = {"January", "February", "March",     "April",
                                               "May",     "June",     "July",      "August",
                                               "September", "October", "November", "December"};
    static const char* const shortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const longDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    for (int i = 0; i < 12; ++i) {
        fs.ShortMonthNames[i] = QString::fromLatin1(shortMonths[i]);
        fs.LongMonthNames[i] = QString::fromLatin1(longMonths[i]);
    }
    // Index 0 is Sunday, while DayOfWeek returns 1 for Sunday, so a name is found at DayOfWeek -
    // 1.
    for (int i = 0; i < 7; ++i) {
        fs.ShortDayNames[i] = QString::fromLatin1(shortDays[i]);
        fs.LongDayNames[i] = QString::fromLatin1(longDays[i]);
    }
    fs.TwoDigitYearCenturyWindow = 50;
    return fs;
}

// Filled during static initialisation, so static initialisers in other source files must not count
// on its being ready.
TFormatSettings FormatSettings = TFormatSettings::English();

// ---- integers -------------------------------------------------------------------------------

QString IntToStr(qint64 value)
{
    return QString::number(value);
}

QString IntToHex(qint64 value, int digits)
{
    // The unsigned cast makes -1 come out as sixteen F digits instead of a minus sign and a
    // magnitude.
    QString s = QString::number(quint64(value), 16).toUpper();
    // The digit count is a minimum: 255 with 4 digits gives "00FF", while a longer number is never
    // cut.
    if (s.size() < digits)
        s.prepend(QString(digits - s.size(), QLatin1Char('0')));
    return s;
}

namespace {

// Integer text: blanks, sign, then decimal digits or "$"/"x"/"X"/"0x"/"0X" and hex digits.
// Decimal values must fit the signed range; hexadecimal ones may use the full unsigned width
// (so "$FFFFFFFF" is -1 as a 32-bit integer), as the library's integer reading allows.
bool ScanInt(const QString& text, qint64& out, bool wide)
{
    int i = 0;
    const int n = text.size();
    // Only leading spaces are skipped. A trailing space reaches the digit loop and makes the whole
    // text invalid.
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0')
               && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // Rejects texts with no digits at all, such as "", "-", "$" or "0x".
    if (i >= n)
        return false;
    quint64 v = 0;
    const quint64 hexLimit = wide ? std::numeric_limits<quint64>::max() : 0xFFFFFFFFull;
    // The negative range reaches one further than the positive one, so "-2147483648" is accepted
    // for 32 bits and "2147483648" is not.
    const quint64 decLimit = wide ? quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0)
                                  : quint64(std::numeric_limits<qint32>::max()) + (negative ? 1 : 0);
    for (; i < n; ++i) {
        const ushort c = text[i].unicode();
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        const quint64 base = hex ? 16 : 10;
        const quint64 limit = hex ? hexLimit : decLimit;
        // Tests before multiplying, so v itself cannot overflow. With the limit 2147483647, v =
        // 214748364 and d = 8, the quotient is 214748363, which is smaller than v, so the text is
        // rejected.
        if (v > (limit - d) / base)
            return false;
        v = v * base + d;
    }
    // Sign-extends bit 31 before the sign is applied, so "$FFFFFFFF" becomes -1 and "-$FFFFFFFF"
    // becomes 1.
    if (hex && !wide)
        v = quint64(qint64(qint32(quint32(v))));
    // Negating as unsigned keeps the lowest 64-bit value well defined, since its magnitude does
    // not fit in qint64. The output is written only here, so a failed scan leaves it untouched.
    out = negative ? qint64(0 - v) : qint64(v);
    return true;
}

[[noreturn]] void ThrowInvalidInteger(const QString& text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

} // namespace

bool TryStrToInt(const QString& text, int& value)
{
    qint64 v;
    if (!ScanInt(text, v, false))
        return false;
    value = int(v);
    return true;
}

int StrToInt(const QString& text)
{
    int v;
    if (!TryStrToInt(text, v))
        ThrowInvalidInteger(text);
    return v;
}

bool TryStrToInt64(const QString& text, qint64& value)
{
    return ScanInt(text, value, true);
}

bool TryDigitsToInt64(const QString& text, qint64& value)
{
    const QString digits = text.trimmed();
    // Twelve digits always fit in 64 bits, so toLongLong below needs no overflow check.
    if (digits.isEmpty() || digits.size() > 12)
        return false;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return false;
    value = digits.toLongLong();
    return true;
}

qint64 StrToInt64(const QString& text)
{
    qint64 v;
    if (!ScanInt(text, v, true))
        ThrowInvalidInteger(text);
    return v;
}

// ---- rounding -------------------------------------------------------------------------------

namespace {
[[noreturn]] void ThrowInvalidOp()
{
    throw EInvalidOp(SInvalidOp);
}
// The upper bound is exclusive because 2^63 is itself a double but one more than the largest
// qint64. NaN fails both comparisons and so counts as not fitting.
bool FitsInt64(double v)
{
    return v >= -9223372036854775808.0 && v < 9223372036854775808.0;
}
} // namespace

qint64 Round(double value)
{
    // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The result depends on the
    // thread's floating-point rounding mode being left at its default.
    const double r = std::nearbyint(value);  // default rounding mode: half to even
    if (!FitsInt64(r))
        ThrowInvalidOp();
    return qint64(r);
}

qint64 Trunc(double value)
{
    const double t = std::trunc(value);
    if (!FitsInt64(t))
        ThrowInvalidOp();
    return qint64(t);
}

double Int(double value)
{
    return std::trunc(value);
}

// The sign follows the value: -1.25 gives -0.25. Working in doubles throughout, this has no 64-bit
// range limit, unlike Trunc.
double Frac(double value)
{
    return value - std::trunc(value);
}

// ---- dates ----------------------------------------------------------------------------------

namespace {
constexpr int DateDelta = 693594;  // days from 0001-01-01 to 1899-12-30
constexpr double MSecsPerDay = 86400000.0;
const int DaysInMonthTable[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                     {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
} // namespace

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Leaves the output value untouched when it returns false. Years run from 1 to 9999, and the day
// is checked against the real length of the month, so February 29 passes only in leap years.
bool TryEncodeDate(int year, int month, int day, TDateTime& value)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    const int* days = DaysInMonthTable[IsLeapYear(year) ? 1 : 0];
    if (day > days[month - 1])
        return false;
    // Turns day into the day of the year: March 1 of a leap year becomes 31 + 29 + 1 = 61.
    for (int m = 1; m < month; ++m)
        day += days[m - 1];
    const int y = year - 1;
    // Counts the days of all earlier years, with one extra per leap year. For 1899-12-30, y is
    // 1898 and day is 364, so 692770 + 474 - 18 + 4 + 364 = 693594, and subtracting DateDelta
    // gives 0.
    value = double(y * 365 + y / 4 - y / 100 + y / 400 + day - DateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime v;
    if (!TryEncodeDate(year, month, day, v))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return v;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value)
{
    if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
        return false;
    // The result is at least 0 and below 1: 06:00 is 21600000 ms, which gives 0.25.
    value = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime v;
    if (!TryEncodeTime(hour, min, sec, msec, v))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return v;
}

namespace {
// Day number (days since 0001-01-01, day 1 being that date) and milliseconds of the day.
// The time is rounded to the millisecond; a value a hair before midnight becomes the next day.
void SplitDateTime(TDateTime value, qint64& dayNumber, int& msec)
{
    // NaN, infinities and values far outside the calendar become day number 0 and midnight.
    // DateOfDayNumber turns that into year, month and day 0, so decoding never throws.
    if (!std::isfinite(value) || std::fabs(value) > 3e6) {
        dayNumber = 0;
        msec = 0;
        return;
    }
    double days = std::trunc(value);
    // The fraction counts forward in time even for negative values, so -1.25 is day -1 at 06:00.
    double ms = std::round(std::fabs(value - days) * MSecsPerDay);
    if (ms >= MSecsPerDay) {
        ms -= MSecsPerDay;
        days += value < 0 ? -1 : 1;
    }
    dayNumber = qint64(days) + DateDelta;
    msec = int(ms);
}
} // namespace

namespace {

// Peels off whole 400-, 100-, 4- and 1-year cycles, then walks the months. Day numbers below 1 lie
// before year 1 and give 0 for all three parts.
void DateOfDayNumber(qint64 t, int& year, int& month, int& day)
{
    if (t <= 0) {
        year = month = day = 0;
        return;
    }
    constexpr int D1 = 365, D4 = D1 * 4 + 1, D100 = D4 * 25 - 1, D400 = D100 * 4 + 1;
    --t;
    int y = 1;
    while (t >= D400) {
        t -= D400;
        y += 400;
    }
    int i = int(t / D100), d = int(t % D100);
    // The last day of a 400-year cycle would otherwise start a fifth century. For 0400-12-31, t is
    // 146096, so i is 4 and d is 0, which is corrected to i = 3 and d = 36524.
    if (i == 4) {
        --i;
        d += D100;
    }
    y += i * 100;
    i = d / D4;
    d %= D4;
    y += i * 4;
    i = d / D1;
    d %= D1;
    // The same correction for December 31 of a leap year, the 366th day, which would otherwise
    // count as a fifth year.
    if (i == 4) {
        --i;
        d += D1;
    }
    y += i;
    const int* days = DaysInMonthTable[IsLeapYear(y) ? 1 : 0];
    int m = 1;
    while (d >= days[m - 1]) {
        d -= days[m - 1];
        ++m;
    }
    year = y;
    month = m;
    day = d + 1;
}

void TimeOfMsec(int ms, int& hour, int& min, int& sec, int& msec)
{
    hour = ms / 3600000;
    ms %= 3600000;
    min = ms / 60000;
    ms %= 60000;
    sec = ms / 1000;
    msec = ms % 1000;
}

// Adding 7 before the second remainder keeps the result within 1 to 7 for negative day numbers,
// where the C++ remainder is negative.
int WeekdayOfDayNumber(qint64 t)
{
    // Day number 1 (0001-01-01) was a Monday.
    return int(((t % 7) + 7) % 7) + 1;
}

} // namespace

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    qint64 t;
    int ms;
    SplitDateTime(value, t, ms);
    DateOfDayNumber(t, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec)
{
    qint64 t;
    int ms;
    SplitDateTime(value, t, ms);
    TimeOfMsec(ms, hour, min, sec, msec);
}

int DayOfWeek(TDateTime value)
{
    qint64 t;
    int ms;
    SplitDateTime(value, t, ms);
    return WeekdayOfDayNumber(t);
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec,
                    int& dayOfWeek)
{
    qint64 t;
    int ms;
    SplitDateTime(value, t, ms);
    DateOfDayNumber(t, year, month, day);
    TimeOfMsec(ms, hour, min, sec, msec);
    dayOfWeek = WeekdayOfDayNumber(t);
}

TDateTime Now()
{
    // The clock is read once, so the date and the time belong to the same moment. Adding Date()
    // and Time() could straddle midnight and be a day off.
    const QDateTime now = WallClockNow();
    const QDate d = now.date();
    const QTime t = now.time();
    return EncodeDate(d.year(), d.month(), d.day()) + EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
}

TDateTime Date()
{
    const QDate d = WallClockNow().date();
    return EncodeDate(d.year(), d.month(), d.day());
}

TDateTime Time()
{
    const QTime t = WallClockNow().time();
    return EncodeTime(t.hour(), t.minute(), t.second(), t.msec());
}
