/*
 * Checks the text, number and date routines of the run-time library against expected results, and
 * the decimal digits of a double against a second way of getting them. Formatting and parsing
 * calls that get no settings argument depend on the global FormatSettings, so the test that
 * changes it runs in a fixture that restores it, while other tests alter a copy and pass that.
 * Where cases come from a table or a generator, the loop adds the case to most failure messages.
 * The random tests start from constant seeds. Several parsers that return false are also checked
 * for leaving their output argument alone.
 */
#include "platform/rtl/FloatFormat.h"
#include "platform/rtl/SysUtils.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Sets the process-wide settings for one test and puts the English ones back afterwards.
class ProcessSettings : public ::testing::Test
{
protected:
    // Runs after the test body even when an assertion has ended it early. The whole record is
    // replaced, so a test may change further settings without adding anything here.
    void TearDown() override { FormatSettings = TFormatSettings::English(); }
    // Writes to the global record because the calls under test take no settings argument.
    static void UseDecimalComma()
    {
        FormatSettings.DecimalSeparator = QLatin1Char(',');
        FormatSettings.ThousandSeparator = QChar(0xA0);
    }
};

} // namespace

TEST_F(ProcessSettings, ProgramDisplayPatternsUseTheProcessDecimalComma)
{
    UseDecimalComma();
    // 25.25 is exact in binary and so a true half at one decimal. The result 25,3 shows that
    // FormatFloat takes halves away from zero, whereas Round takes them to the even neighbour.
    EXPECT_EQ(FormatFloat("0.0", 25.25), "25,3");
    EXPECT_EQ(FormatFloat("0.0 %", 6.638), "6,6 %");
    // The product stays in integers up to the division: 864600 / 130240.0 is about 6.6385, shown
    // as 6,6.
    EXPECT_EQ(FormatFloat("0.0 %", 1441 * 2 * 3 * 100 / 130240.0), "6,6 %");
    // The half is taken on the magnitude: 0.0125 becomes 0,013 and the minus sign is kept. Text
    // after the digits is copied as it stands.
    EXPECT_EQ(FormatFloat("0.000 мм", -0.0125), "-0,013 мм");
    EXPECT_EQ(FormatFloat("0.000", 12.0), "12,000");
    EXPECT_EQ(FormatFloat("0.0000000", 0.5), "0,5000000");
    const TDateTime t = EncodeDate(2024, 3, 9) + EncodeTime(14, 5, 7, 0);
    EXPECT_EQ(FormatDateTime("dd.mm.yy, hh:nn:ss", t), "09.03.24, 14:05:07");
    // Right after hours, mm means minutes, so this gives the same text as nn, while the mm between
    // day and year still gives the month.
    EXPECT_EQ(FormatDateTime("dd.mm.yy, hh:mm:ss", t), "09.03.24, 14:05:07");
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy\r hh:nn\r", t), "09.03.2024\r 14:05\r");
    EXPECT_EQ(FloatToStr(2.5), "2,5");
    // The width is a minimum: four characters come out although only two were asked for.
    EXPECT_EQ(Format("%2.2f", {3.14159}), "3,14");
    EXPECT_EQ(StrToFloat("12,5"), 12.5);
    // Once the comma is the decimal separator, a point is an error and not a second accepted
    // spelling.
    EXPECT_THROW(StrToFloat("12.5"), EConvertError);
    // Grouping with a character outside Latin-1 that is no digit, no sign.
    EXPECT_EQ(FormatFloat("#,##0.00", 1234567.891), QString("1\u00A0234\u00A0567,89"));
}

TEST(Format, MismatchedOrMissingArgumentRaisesAnErrorNamingTheFormat)
{
    // Arguments are not converted to suit the letter: %d refuses 1.5 and "5", and %f refuses the
    // integer 5. The later rows cover too few arguments, an explicit index 3 with a single
    // argument given, an unknown letter, and a format that ends before its letter.
    const struct {
        const char* format;
        std::vector<FormatArg> args;
    } cases[] = {
        {"Value %d", {1.5}},
        {"Value %f", {5}},
        {"Value %s", {5}},
        {"Value %d", {"5"}},
        {"Value %s", {true}},
        {"Value %p", {5}},
        {"Value %d and %d", {1}},
        {"Value %d", {}},
        {"Value %3:d", {1}},
        {"Value %q", {1}},
        {"Value %5", {1}},
    };
    for (const auto& c : cases) {
        try {
            Format(c.format, c.args);
            // Records a failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << c.format << " did not raise";
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.format))) << e.Message().toStdString();
            EXPECT_EQ(e.ClassName(), "EConvertError");
        }
    }
}

TEST(Format, ArgumentsFromCxxValues)
{
    const long l = -7;
    const unsigned u = 4000000000u;
    int x = 0;
    // The values cross the 32-bit limits on purpose: 4000000000 is above the largest signed int
    // and must not turn negative, and 2 to the power 40 must not be cut. %s takes single
    // characters as well as strings.
    EXPECT_EQ(Format("%d %d %u %s %s %s", {l, qint64(1) << 40, u, QChar('q'), 'c', QString("текст")}),
              QString("-7 1099511627776 4000000000 q c текст"));
    EXPECT_EQ(Format("%m", {FormatArg::FromCurrency(-2.5)}), "($2.50)");
    // Pointers are padded with zeros to 16 digits. The address of x differs between runs, so only
    // its length is checked.
    EXPECT_EQ(Format("%p", {static_cast<const void*>(nullptr)}), "0000000000000000");
    EXPECT_EQ(Format("%p", {&x}).size(), 16);
    // A minus pads on the right, a plain width pads on the left, and a precision cuts the string.
    EXPECT_EQ(Format("%-4s|%4s|%.1s", {"ab", "ab", "ab"}), "ab  |  ab|a");
}

TEST(DateTime, EncodeDecodeAndWeekdays)
{
    // A serial counts days from 30 December 1899, which is 0, so 1 January 1900 is 2. Weekdays run
    // from 1 for Sunday to 7 for Saturday.
    struct {
        int y, m, d;
        double serial;
        int dow;
    } cases[] = {
        {1899, 12, 30, 0, 7}, {1900, 1, 1, 2, 2}, {2000, 1, 1, 36526, 7}, {2000, 2, 29, 36585, 3},
        {2024, 3, 9, 45360, 7}, {1, 1, 1, -693593, 2}, {9999, 12, 31, 2958465, 6}, {1600, 2, 29, -109512, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        // For 29 February 1600 this passes -109512.75, whose day is found by dropping the
        // fraction. Rounding down would give -109513, the day before.
        DecodeDate(c.serial >= 0 ? c.serial + 0.75 : c.serial - 0.75, y, m, d);  // the time of a negative date counts away from zero
        EXPECT_EQ(QString("%1-%2-%3").arg(y).arg(m).arg(d), QString("%1-%2-%3").arg(c.y).arg(c.m).arg(c.d));
        EXPECT_EQ(DayOfWeek(c.serial), c.dow);
    }
    TDateTime v;
    // Each part is checked against its own range: 1900 was no leap year, 9999 is the last year,
    // and 1000 milliseconds do not carry into the next second.
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
    EXPECT_FALSE(TryEncodeTime(23, 59, 59, 1000, v));
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    // The time of day rounds to the millisecond; a hair before midnight is the next day.
    int h, n, s, ms;
    // 1e-12 of a day is 0.0000864 ms, which rounds away and leaves exactly noon, 43200000 ms.
    DecodeTime(0.5 + 1e-12, h, n, s, ms);
    EXPECT_EQ(h * 3600000 + n * 60000 + s * 1000 + ms, 43200000);
    int y, m, d;
    // The value lies 1e-10 of a day, about 0.009 ms, before midnight. Day 45000 is 15 March 2023,
    // so rounding must carry into the date and give the 16th; date and time would contradict each
    // other if only the time were rounded.
    DecodeDate(45000.9999999999, y, m, d);
    EXPECT_EQ(d, 16);
    EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", 45000.9999999999), "00:00:00.000");
}

TEST(DateTime, ClockReadsAreConsistent)
{
    const TDateTime before = Now();
    const TDateTime today = Date();
    const TDateTime time = Time();
    EXPECT_EQ(Frac(today), 0.0);
    EXPECT_GE(time, 0.0);
    EXPECT_LT(time, 1.0);
    EXPECT_NEAR(before, today + time, 1.0 / 24);  // also passes across midnight within an hour
}

TEST(DateTime, ReadingDatesFollowsTheShortDateOrderAndTheCenturyWindow)
{
    TFormatSettings fs = TFormatSettings::English();
    int thisYear, m, d;
    DecodeDate(Date(), thisYear, m, d);
    // A date of two parts takes the current year, and the English order puts the month first.
    EXPECT_EQ(StrToDate("3/9", fs), EncodeDate(thisYear, 3, 9));
    // Two-digit years fall within 50 years either side of the current one.
    const int base = thisYear - 50;
    for (int yy : {0, 25, 49, 50, 75, 99}) {
        // Finds the first year from base onwards that ends in yy. If the current year is 2024,
        // base is 1974: 75 gives 1975, while 25 gives 1925, which is too early and becomes 2025.
        int expected = base / 100 * 100 + yy;
        if (expected < base)
            expected += 100;
        // The year is padded to two digits, so 0 is written as 00.
        EXPECT_EQ(StrToDate(QString("1/2/%1").arg(yy, 2, 10, QLatin1Char('0')), fs), EncodeDate(expected, 1, 2)) << yy;
    }
    // The number of digits written decides, not the value: 0024 is the year 24 and stays outside
    // the century window.
    EXPECT_EQ(StrToDate("1/2/0024", fs), EncodeDate(24, 1, 2));
    fs.ShortDateFormat = "yyyy-mm-dd";
    fs.DateSeparator = QLatin1Char('-');
    EXPECT_EQ(StrToDate("2024-03-09", fs), EncodeDate(2024, 3, 9));
    EXPECT_EQ(StrToDateTime("2024-03-09 23:59:59.999", fs),
              EncodeDate(2024, 3, 9) + EncodeTime(23, 59, 59, 999));
    // The 42 is a marker that shows whether a failed read wrote to its output.
    TDateTime v = 42;
    EXPECT_FALSE(TryStrToDate("2024-02-30", v, fs));
    EXPECT_FALSE(TryStrToDateTime("", v, fs));
    EXPECT_EQ(v, 42);
    try {
        StrToDate("31.02.2024");
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'31.02.2024' is not a valid date");
    }
}

TEST(Numbers, RoundingTruncationAndIntegerText)
{
    // Halves go to the even neighbour, so 0.5 gives 0 and -2.5 gives -2. Anything above the half,
    // such as 2.5000001, goes up.
    EXPECT_EQ(Round(0.5), 0);
    EXPECT_EQ(Round(-2.5), -2);
    EXPECT_EQ(Round(2.5000001), 3);
    // NaN and values beyond the signed 64-bit range, about 9.22e18, raise an error because no
    // integer can stand for them.
    EXPECT_THROW(Round(std::nan("")), EInvalidOp);
    EXPECT_THROW(Trunc(1e19), EInvalidOp);
    EXPECT_EQ(Trunc(-9.2e18), qint64(-9200000000000000000));
    // Int drops the fraction towards zero, and Frac keeps the sign of its argument.
    EXPECT_EQ(Int(-2.7), -2.0);
    EXPECT_DOUBLE_EQ(Frac(-2.75), -0.75);
    // The smallest 64-bit value has no positive counterpart, so its text cannot be made by
    // negating it first.
    EXPECT_EQ(IntToStr(std::numeric_limits<qint64>::min()), "-9223372036854775808");
    EXPECT_EQ(IntToHex(0xBEEF, 2), "BEEF");
    int i = 7;
    // Ten nines do not fit a 32-bit int, and a hex prefix without digits is no number. A refused
    // text leaves i at 7.
    EXPECT_FALSE(TryStrToInt("9999999999", i));
    EXPECT_FALSE(TryStrToInt("", i));
    EXPECT_FALSE(TryStrToInt("0x", i));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(StrToInt("-0x7FFFFFFF"), -2147483647);
    try {
        StrToInt("12a");
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'12a' is not a valid integer value");
    }
    double f = 3;
    // A value too large for a double is refused rather than read as infinity.
    EXPECT_FALSE(TryStrToFloat("1e999", f));
    EXPECT_FALSE(TryStrToFloat("١٢", f));  // non-ASCII digits are no number
    EXPECT_EQ(f, 3);
}

// Numbers of every length up to well past the usual ones (signs, a decimal separator, an
// exponent, blanks around) read as the same characters read whole with a point.
TEST(Numbers, FloatTextOfAnyLengthReadsWhole)
{
    std::mt19937 random(20261214);
    TFormatSettings comma = FormatSettings;
    comma.DecimalSeparator = u',';
    for (int length = 1; length <= 90; ++length) {
        // Round 0 has digits only, round 1 adds a minus, round 2 a separator, and round 3 all of
        // these with an exponent from 0 to -39.
        for (int round = 0; round < 4; ++round) {
            std::string digits;
            for (int k = 0; k < length; ++k)
                digits += char('0' + random() % 10);
            std::string c = (round % 2 ? "-" : "") + digits;
            // The position is counted from the end, so a leading minus does not shift it: -12345
            // becomes -123.45. A single digit gets no separator, which keeps a digit on both
            // sides.
            if (length > 1 && round >= 2)
                c.insert(c.size() - size_t(length / 2), ".");
            if (round == 3)
                c += "e-" + std::to_string(random() % 40);
            QString text = QString::fromLatin1(c);
            text.replace(u'.', u',');
            const QString padded = QStringLiteral("  ") + text + u' ';
            double read = -1;
            ASSERT_TRUE(TryStrToFloat(padded, read, comma)) << c;
            double expected = 0;
            // Reads the form with the point and no blanks, because from_chars knows no other
            // separator and skips no leading space. The results must be equal to the last bit.
            std::from_chars(c.data(), c.data() + c.size(), expected);
            EXPECT_EQ(read, expected) << c;
        }
    }
    double unchanged = 5;
    // A stray character after 40 good digits must still spoil the whole text.
    EXPECT_FALSE(TryStrToFloat(QString(40, u'1') + u'x', unchanged));
    EXPECT_EQ(unchanged, 5);
}

TEST(Exceptions, FamilyAndMessages)
{
    try {
        // Caught through a base class reference, the exception must still give the name of the
        // class thrown.
        throw EZeroDivide(QStringLiteral("Floating point division by zero"));
    } catch (const EMathError& e) {
        EXPECT_EQ(e.ClassName(), "EZeroDivide");
        EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
    try {
        throw EVariantTypeCastError(QStringLiteral("Невозможно"));
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Невозможно");
        EXPECT_EQ(e.ClassName(), "EVariantTypeCastError");
    }
}

// The short route of the decimal digits (shortest round-trip digits, taken when a precision of at
// most 15 keeps them all) against the general one (17 digits, then the cuts), for every precision
// and a choice of decimals: edge values, halves and their neighbours, numbers as the program shows
// them, and random bit patterns.
TEST(Numbers, ShortAndGeneralDecimalDigitsAgree)
{
    std::vector<double> values = {1.0, 0.1, 0.15, 0.25, 0.35, 2.675, 1.005, 9.5, 0.95, 99.95, 999.9995, 1e15, 1e16,
                                  123456789012345.0, 1234567890123456.0, 0.30000000000000004, 0.9999999999999999,
                                  9.999999999999999e22, 2.98023223876953125e-08, 5e-324, 4.9406564584124654e-324,
                                  2.2250738585072009e-308, 2.2250738585072014e-308, 1.7976931348623157e308,
                                  555.59091, 574.48856, 18.89765, 37.7953, 0.5, 1.5, 2.5, 1e-5, 123.456e-300};
    std::mt19937_64 rng(20261213);
    for (int i = 0; i < 1500; ++i) {
        double bits;
        const quint64 u = rng();
        // Copies the bits unchanged, so all kinds of doubles can turn up; infinities and NaNs are
        // skipped in the loop below.
        std::memcpy(&bits, &u, sizeof bits);
        values.push_back(bits);
        // The shift leaves 53 bits, which a double holds exactly, and the scale runs from 2^-110
        // to 2^29.
        values.push_back(std::ldexp(double(rng() >> 11), int(rng() % 140) - 110));
        // Steps of 0.05 between -50000 and 50000; odd numerators give the halves, as 7 / 20 =
        // 0.35.
        values.push_back(double(qint64(rng() % 2000001) - 1000000) / 20.0);  // halves at one decimal
        const double tenth = double(qint64(rng() % 200001) - 100000) / 1000.0;
        // The nearest doubles on either side of a number with three decimals, where a cut is most
        // easily decided the wrong way.
        values.push_back(std::nextafter(tenth, std::numeric_limits<double>::infinity()));
        values.push_back(std::nextafter(tenth, -std::numeric_limits<double>::infinity()));
    }
    for (const double v : values) {
        for (const double value : {v, -v}) {
            if (!std::isfinite(value))
                continue;
            for (int precision = 1; precision <= MaxFloatPrecision; ++precision) {
                // 9999 lies beyond the last decimal place of any double, so there the precision
                // alone makes the cut.
                for (const int decimals : {9999, 0, 1, 3, 6}) {
                    const FloatRec fast = FloatToDecimal(value, precision, decimals);
                    const FloatRec full = FloatToDecimalFull(value, precision, decimals);
                    // Stops at the first difference, as one fault could repeat for thousands of
                    // combinations. Seventeen digits identify the failing double exactly.
                    ASSERT_TRUE(fast.digits == full.digits && fast.exponent == full.exponent
                                && fast.negative == full.negative && fast.special == full.special)
                        << "value " << std::setprecision(17) << value << ", precision " << precision << ", decimals "
                        << decimals << ": " << fast.digits << "e" << fast.exponent << " against " << full.digits
                        << "e" << full.exponent;
                }
            }
        }
    }
}
