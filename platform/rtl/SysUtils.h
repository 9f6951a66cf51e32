#pragma once

// Number and date texts, conversions and the date arithmetic of the run-time library.
// Every routine has an overload with explicit settings; the short form uses the process-wide
// FormatSettings.

#include "platform/rtl/Exceptions.h"

#include <QChar>
#include <QString>
#include <cstddef>
#include <vector>

// Days since 1899-12-30; the fraction is the time of day (for negative values its absolute value).
using TDateTime = double;

struct TFormatSettings
{
    QString CurrencyString;
    int CurrencyFormat = 0;   // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int NegCurrFormat = 0;    // 0 "($1)" ... 15 "(1 $)"
    QChar ThousandSeparator;  // QChar() means none
    QChar DecimalSeparator;
    int CurrencyDecimals = 2;
    QChar DateSeparator;
    QChar TimeSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QString TimeAMString;
    QString TimePMString;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString ShortMonthNames[12];
    QString LongMonthNames[12];
    QString ShortDayNames[7];  // [0] is Sunday
    QString LongDayNames[7];
    int TwoDigitYearCenturyWindow = 50;

    // The English (United States) settings every process starts with: "$", CurrencyFormat 0,
    // NegCurrFormat 0, ',' thousands, '.' decimals, 2 currency decimals, '/' and ':' separators,
    // "M/d/yyyy", "dddd, MMMM d, yyyy", "AM"/"PM", "h:mm AMPM", "h:mm:ss AMPM", English month and
    // day names, century window 50.
    static TFormatSettings English();
};

// Process-wide settings; the program changes them at start (the decimal comma). Not locked:
// changed only from the GUI thread before other threads format.
extern TFormatSettings FormatSettings;

// ---- integers -------------------------------------------------------------------------------
QString IntToStr(qint64 value);
QString IntToHex(qint64 value, int digits);  // negative values show all 64 bits
// Optional blanks and sign, decimal digits, or hexadecimal after "$", "x", "X", "0x", "0X".
int StrToInt(const QString& text);
bool TryStrToInt(const QString& text, int& value);
qint64 StrToInt64(const QString& text);
bool TryStrToInt64(const QString& text, qint64& value);
// A whole number as a user types it into a box: decimal digits only, blanks around them allowed,
// at most 12 digits (so that a product with a small factor stays within 64 bits). False for no
// digits, a sign, a blank inside or a hexadecimal prefix.
bool TryDigitsToInt64(const QString& text, qint64& value);

// ---- floats ---------------------------------------------------------------------------------
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

QString FloatToStr(double value);  // 15 significant digits, general form
QString FloatToStr(double value, const TFormatSettings& fs);
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits);
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                    const TFormatSettings& fs);
// Picture format: sections "pos;neg;zero", 0 # . , E+ E- e+ e-, quoted literals.
QString FormatFloat(const QString& format, double value);
QString FormatFloat(const QString& format, double value, const TFormatSettings& fs);
// Reads a number written with the settings' decimal separator (no thousands separators).
double StrToFloat(const QString& text);
double StrToFloat(const QString& text, const TFormatSettings& fs);
bool TryStrToFloat(const QString& text, double& value);
bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& fs);

// ---- Format ---------------------------------------------------------------------------------
// One argument of Format: the tagged open-array element of the run-time library.
struct FormatArg
{
    enum Kind { Integer, Int64, Extended, Currency, String, Pointer, Boolean };

    FormatArg(int v) : kind(Integer), i(v) {}
    FormatArg(unsigned v) : kind(Int64), i(v) {}
    FormatArg(long v) : kind(Int64), i(v) {}
    FormatArg(unsigned long v) : kind(Int64), i(qint64(v)) {}
    FormatArg(long long v) : kind(Int64), i(v) {}
    FormatArg(unsigned long long v) : kind(Int64), i(qint64(v)) {}
    FormatArg(double v) : kind(Extended), d(v) {}
    FormatArg(float v) : kind(Extended), d(v) {}
    FormatArg(bool v) : kind(Boolean), i(v ? 1 : 0) {}
    FormatArg(const QString& v) : kind(String), s(v) {}
    FormatArg(const char* v) : kind(String), s(QString::fromUtf8(v)) {}
    FormatArg(QChar v) : kind(String), s(v) {}
    FormatArg(char v) : kind(String), s(QChar::fromLatin1(v)) {}
    FormatArg(const void* v) : kind(Pointer), p(v) {}
    FormatArg(std::nullptr_t) : kind(Pointer), p(nullptr) {}
    static FormatArg FromCurrency(double v)
    {
        FormatArg a(v);
        a.kind = Currency;
        return a;
    }

    Kind kind;
    qint64 i = 0;
    double d = 0;
    QString s;
    const void* p = nullptr;
};

// printf-like: "%" [index ":"] ["-"] [width] ["." precision] type, width and precision may be "*";
// types d u e f g n m p s x. A missing or mismatched argument raises EConvertError naming the format.
QString Format(const QString& format, const std::vector<FormatArg>& args = {});
QString Format(const QString& format, const std::vector<FormatArg>& args, const TFormatSettings& fs);

// ---- dates and times ------------------------------------------------------------------------
TDateTime EncodeDate(int year, int month, int day);  // EConvertError for an impossible date
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
TDateTime EncodeTime(int hour, int min, int sec, int msec);  // EConvertError when impossible
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
int DayOfWeek(TDateTime value);  // 1 = Sunday ... 7 = Saturday
// The three above at once.
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec,
                    int& dayOfWeek);
bool IsLeapYear(int year);
TDateTime Now();
TDateTime Date();
TDateTime Time();

// c d dd ddd dddd ddddd dddddd m mm mmm mmmm (minutes right after h/hh) yy yyyy h hh n nn s ss
// z zzz t tt am/pm a/p ampm / : and quoted literals.
QString FormatDateTime(const QString& format, TDateTime value);
QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& fs);
QString DateToStr(TDateTime value);
QString DateToStr(TDateTime value, const TFormatSettings& fs);
QString TimeToStr(TDateTime value);
QString TimeToStr(TDateTime value, const TFormatSettings& fs);
QString DateTimeToStr(TDateTime value);
QString DateTimeToStr(TDateTime value, const TFormatSettings& fs);
TDateTime StrToDate(const QString& text);
TDateTime StrToDate(const QString& text, const TFormatSettings& fs);
bool TryStrToDate(const QString& text, TDateTime& value);
bool TryStrToDate(const QString& text, TDateTime& value, const TFormatSettings& fs);
TDateTime StrToTime(const QString& text);
TDateTime StrToTime(const QString& text, const TFormatSettings& fs);
bool TryStrToTime(const QString& text, TDateTime& value);
bool TryStrToTime(const QString& text, TDateTime& value, const TFormatSettings& fs);
TDateTime StrToDateTime(const QString& text);
TDateTime StrToDateTime(const QString& text, const TFormatSettings& fs);
bool TryStrToDateTime(const QString& text, TDateTime& value);
bool TryStrToDateTime(const QString& text, TDateTime& value, const TFormatSettings& fs);

// ---- rounding -------------------------------------------------------------------------------
qint64 Round(double value);  // half to even; EInvalidOp outside the 64-bit range or for NaN
qint64 Trunc(double value);  // toward zero; EInvalidOp outside the 64-bit range or for NaN
double Frac(double value);   // value - Int(value), sign kept
double Int(double value);    // integral part, toward zero
