// Generated checks: FormatFloat and FormatDateTime give the same text as the reference copy of the
// routines they replaced, for random pictures and date formats from the grammar they accept, random
// values including the edge ones, three sets of separators and the settings of every language the
// program has (with the decimal comma it sets). Deterministic per seed.

#include "platform/rtl/RegionalSettings.h"
#include "platform/rtl/tests/FormatReference.h"

#include <QLocale>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

std::vector<TFormatSettings> SettingsToTry()
{
    TFormatSettings english = TFormatSettings::English();
    TFormatSettings comma = english;
    comma.DecimalSeparator = QLatin1Char(',');
    comma.ThousandSeparator = QChar(0xA0);
    comma.DateSeparator = QLatin1Char('.');
    comma.ShortDateFormat = QStringLiteral("dd.MM.yyyy");
    comma.LongTimeFormat = QStringLiteral("HH:mm:ss");
    TFormatSettings bare = english;
    bare.ThousandSeparator = QChar();
    bare.DateSeparator = QChar();
    bare.TimeSeparator = QChar();
    std::vector<TFormatSettings> all{english, comma, bare};
    for (const char* locale : {"ru_RU", "en_US", "de_DE", "fr_FR"}) {
        TFormatSettings regional = RegionalFormatSettings(QLocale(QString::fromLatin1(locale)));
        regional.DecimalSeparator = QLatin1Char(',');
        all.push_back(regional);
    }
    return all;
}

template <size_t N>
QString Pick(std::mt19937_64& rng, const char* const (&choices)[N])
{
    return QString::fromUtf8(choices[rng() % N]);
}

// A picture of up to three sections: placeholders, points, grouping commas, exponents, quoted and
// bare literals in random order, now and then an empty section.
QString RandomPicture(std::mt19937_64& rng)
{
    static const char* const pieces[] = {"0", "0", "0", "#", "#", ".", ".", ",", "E+00", "e-0", "E+", "E",
                                         "e-000", "'lit'", "\"q;\"", "'", " ", "%", "-", "(", ")", "мм", "x",
                                         "00", "##", "0.0", "#,##0", ".000", "\"", ";"};
    QString picture;
    const int length = int(rng() % 9);
    for (int i = 0; i < length; ++i)
        picture += Pick(rng, pieces);
    if (rng() % 3 == 0)
        picture += QLatin1Char(';') + (rng() % 4 ? RandomPicture(rng) : QString());
    return picture;
}

double RandomDouble(std::mt19937_64& rng)
{
    static const double edges[] = {0.0, -0.0, 0.5, 0.05, 0.15, 0.25, 0.35, 1.5, 2.5, 9.95, 99.95, 999999.5,
                                   -0.04, -0.05, -0.0004, -0.5, 0.45, 0.95, -99.95, 1e-7, 999999999999999.5,
                                   4503599627370495.5, 9007199254740993.0, 1e16, 1e22, 1e23, 10.0, 100.0,
                                   9.9999999999999996, 99999.999999999985, 0.99999999999999994, 453.54357559,
                                   1e15, 1e17, 1e18, 9.99999999999999e17, 123456789012345678.0, 1e-5, 1e-20,
                                   1e300, -1e300, std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                                   Inf, -Inf, std::numeric_limits<double>::quiet_NaN()};
    switch (rng() % 6) {
    case 0:
        return edges[rng() % std::size(edges)];
    case 1: {  // any bit pattern
        double v;
        const quint64 u = rng();
        std::memcpy(&v, &u, sizeof v);
        return v;
    }
    case 2:  // a decimal half at one to four places, or the doubles beside it
    {
        const double scale = std::pow(10.0, double(rng() % 4 + 1));
        const double half = (double(qint64(rng() % 2000001) - 1000000) + 0.5) / scale;
        const int side = int(rng() % 3);
        return side == 0 ? half : std::nextafter(half, side == 1 ? Inf : -Inf);
    }
    case 3:  // a measurement as the recorder gives them
        return double(qint64(rng() % 200001) - 100000) * 0.0371;
    default:  // any magnitude
        return (rng() % 2 ? -1.0 : 1.0) * std::ldexp(double(rng() >> 11), int(rng() % 160) - 120);
    }
}

// A date format from the tokens FormatDateTime knows, in upper and lower case, with separators
// and literals between them.
QString RandomDateFormat(std::mt19937_64& rng)
{
    static const char* const pieces[] = {"d", "dd", "ddd", "dddd", "ddddd", "dddddd", "m", "mm", "mmm", "mmmm",
                                         "M", "MM", "yy", "yyyy", "Y", "h", "hh", "H", "n", "nn", "s", "ss",
                                         "z", "zzz", "t", "tt", "c", "am/pm", "AM/PM", "a/p", "A/P", "ampm", "a",
                                         "/", ":", ".", " ", ",", "'at'", "\"hh\"", "'", "г.", "x", "e"};
    QString format;
    const int length = int(rng() % 8);
    for (int i = 0; i < length; ++i)
        format += Pick(rng, pieces);
    return format;
}

TDateTime RandomDateTime(std::mt19937_64& rng)
{
    static const double edges[] = {0.0, -0.0, 0.5, -0.5, 1.0 - 1e-9, -1.0 + 1e-9, -693593.0, -693594.0, 2958465.99999,
                                   3e6, 3.1e6, -3.1e6, Inf, -Inf, std::numeric_limits<double>::quiet_NaN()};
    switch (rng() % 5) {
    case 0:
        return edges[rng() % std::size(edges)];
    case 4: {  // around the midnight that starts a leap day, a month or a year, by up to a second
        static const TDateTime days[] = {EncodeDate(2024, 2, 29), EncodeDate(2024, 3, 1), EncodeDate(2000, 2, 29),
                                         EncodeDate(2100, 3, 1), EncodeDate(1900, 3, 1), EncodeDate(2026, 1, 1),
                                         EncodeDate(1899, 12, 30), EncodeDate(1600, 2, 29)};
        const TDateTime day = days[rng() % std::size(days)];
        if (rng() % 3 == 0)  // the midnight itself or the doubles beside it
            return rng() % 3 == 0 ? day : std::nextafter(day, rng() % 2 ? Inf : -Inf);
        return day + (double(rng() % 2001) - 1000.0) / 86400000.0;
    }
    case 1:  // a whole number of milliseconds
        return double(qint64(rng() % 200000) - 20000) + double(rng() % 86400000) / 86400000.0;
    case 2:  // samples of a process, a few minutes apart
        return 45000.0 + double(rng() % 21706) * (5.0 / 1440.0);
    default:
        return (double(rng() % 2000000001) - 1000000000.0) / 997.0;
    }
}

} // namespace

TEST(FormatAgainstReference, RandomPicturesAndValuesFormatAsBefore)
{
    const std::vector<TFormatSettings> settings = SettingsToTry();
    std::mt19937_64 rng(104);
    for (int p = 0; p < 6000; ++p) {
        const QString picture = RandomPicture(rng);
        for (int v = 0; v < 40; ++v) {
            const double value = RandomDouble(rng);
            const TFormatSettings& fs = settings[rng() % settings.size()];
            const QString expected = formatref::FormatFloat(picture, value, fs);
            ASSERT_EQ(FormatFloat(picture, value, fs), expected)
                << "picture \"" << picture.toStdString() << "\", value " << std::setprecision(17) << value;
        }
    }
}

TEST(FormatAgainstReference, TablePicturesFormatAsBeforeForEveryKindOfValue)
{
    const std::vector<TFormatSettings> settings = SettingsToTry();
    std::mt19937_64 rng(21706);
    for (const char* picture : {"0.0", "0.000", "0.000 мм", "0.0 °C", "0", "#,##0.00", "0.00E+00"}) {
        for (int v = 0; v < 20000; ++v) {
            const double value = RandomDouble(rng);
            const TFormatSettings& fs = settings[size_t(v) % settings.size()];
            ASSERT_EQ(FormatFloat(QString::fromUtf8(picture), value, fs),
                      formatref::FormatFloat(QString::fromUtf8(picture), value, fs))
                << "picture \"" << picture << "\", value " << std::setprecision(17) << value;
        }
    }
}

TEST(FormatAgainstReference, RandomDateFormatsAndTimesFormatAsBefore)
{
    const std::vector<TFormatSettings> settings = SettingsToTry();
    std::mt19937_64 rng(1440);
    for (int f = 0; f < 5000; ++f) {
        const QString format = RandomDateFormat(rng);
        for (int v = 0; v < 30; ++v) {
            const TDateTime value = RandomDateTime(rng);
            const TFormatSettings& fs = settings[rng() % settings.size()];
            ASSERT_EQ(FormatDateTime(format, value, fs), formatref::FormatDateTime(format, value, fs))
                << "format \"" << format.toStdString() << "\", value " << std::setprecision(17) << value;
        }
    }
}

TEST(FormatAgainstReference, DecimalDigitsAsBefore)
{
    std::mt19937_64 rng(17);
    for (int i = 0; i < 100000; ++i) {
        const double value = RandomDouble(rng);
        const int precision = int(rng() % 19);
        const int decimals = rng() % 5 == 0 ? 9999 : int(rng() % 20);
        const FloatRec now = FloatToDecimal(value, precision, decimals);
        const FloatRec before = formatref::FloatToDecimal(value, precision, decimals);
        ASSERT_TRUE(now.digits == before.digits && now.exponent == before.exponent && now.negative == before.negative
                    && now.special == before.special)
            << "value " << std::setprecision(17) << value << ", precision " << precision << ", decimals " << decimals;
    }
}
