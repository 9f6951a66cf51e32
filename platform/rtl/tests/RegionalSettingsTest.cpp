// The process-wide date and time forms taken from a desktop locale: Qt's forms of the locale in
// the run-time library's letters, the texts they give and read back, and where the locale is
// looked up.

#include "platform/rtl/RegionalSettings.h"
#include "platform/rtl/tests/ScopedEnv.h"

#include <QLocale>

#include <gtest/gtest.h>

TEST(RegionalSettings, DatesAndTimesInTheFormsOfTheLocale)
{
    // Saturday, 14 March 2026, 21:05:07.
    const TDateTime date = EncodeDate(2026, 3, 14);
    const TDateTime when = date + EncodeTime(21, 5, 7, 0);
    const struct {
        const char *locale;
        const char *shortDate;   // as DateToStr writes it
        const char *longTime;    // TimeToStr
        const char *shortTime;   // the "t" form
        const char *longDate;    // the "dddddd" form
    } cases[] = {
        {"ru_RU", "14.03.2026", "21:05:07", "21:05", "суббота, 14 марта 2026 г."},
        {"de_DE", "14.03.26", "21:05:07", "21:05", "Samstag, 14. März 2026"},
        {"en_US", "3/14/26", "9:05:07 PM", "9:05 PM", "Saturday, March 14, 2026"},
        {"fr_FR", "14/03/2026", "21:05:07", "21:05", "samedi 14 mars 2026"},
        // The C and POSIX locales: the day first, "." and a 24-hour clock.
        {"C", "14.03.26", "21:05:07", "21:05", "14.03.2026"},
        {"POSIX", "14.03.26", "21:05:07", "21:05", "14.03.2026"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        const TFormatSettings fs = RegionalFormatSettings(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(DateToStr(when, fs), QString::fromUtf8(c.shortDate)) << fs.ShortDateFormat.toStdString();
        EXPECT_EQ(TimeToStr(when, fs), QString::fromUtf8(c.longTime)) << fs.LongTimeFormat.toStdString();
        EXPECT_EQ(FormatDateTime(QStringLiteral("t"), when, fs), QString::fromUtf8(c.shortTime))
            << fs.ShortTimeFormat.toStdString();
        EXPECT_EQ(FormatDateTime(QStringLiteral("dddddd"), when, fs), QString::fromUtf8(c.longDate))
            << fs.LongDateFormat.toStdString();
        // What the forms write, they read back.
        EXPECT_EQ(StrToDate(DateToStr(when, fs), fs), date);
        EXPECT_EQ(StrToDateTime(DateTimeToStr(when, fs), fs), when);
        // Numbers keep the settings they had.
        EXPECT_EQ(fs.DecimalSeparator, u'.');
    }
}

TEST(RegionalSettings, QtFormsInTheLibrarysLetters)
{
    const struct {
        const char *qt;
        QChar date, time;
        const char *rtl;
    } cases[] = {
        // Separators become the library's marks; months, minutes, hours by their letters.
        {"dd.MM.yyyy", u'.', QChar(), "dd/mm/yyyy"},
        {"M/d/yy", u'/', QChar(), "m/d/yy"},
        {"HH:mm:ss", QChar(), u':', "hh:nn:ss"},
        // Twelve-hour clock; the time zone and the blank before it go.
        {"h:mm:ss AP t", QChar(), u':', "h:nn:ss ampm"},
        {"HH:mm:ss t", QChar(), u':', "hh:nn:ss"},
        // Literal text is quoted so no letter of it is read as a field; a doubled quote is a quote.
        {"dddd, d MMMM yyyy 'г'.", QChar(), QChar(), "dddd, d mmmm yyyy \"г\"."},
        {"d 'de' MMMM 'de' yyyy", QChar(), QChar(), "d \"de\" mmmm \"de\" yyyy"},
        {"H 'h' mm", QChar(), QChar(), "h \"h\" nn"},
        {"HH''mm", QChar(), QChar(), "hh\"'\"nn"},
        // A mark that is not the separator stays a literal, never the library's separator.
        {"yyyy/MM/dd", u'-', QChar(), "yyyy\"/\"mm\"/\"dd"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.qt);
        EXPECT_EQ(RtlDateTimeForm(QString::fromUtf8(c.qt), c.date, c.time), QString::fromUtf8(c.rtl));
    }
    // The literals come out as they stand.
    TFormatSettings fs = TFormatSettings::English();
    const TDateTime when = EncodeDate(2026, 3, 14) + EncodeTime(9, 5, 0, 0);
    EXPECT_EQ(FormatDateTime(RtlDateTimeForm(QStringLiteral("H 'h' mm"), QChar(), QChar()), when, fs),
              QStringLiteral("9 h 05"));
    EXPECT_EQ(FormatDateTime(RtlDateTimeForm(QStringLiteral("HH''mm"), QChar(), QChar()), when, fs),
              QStringLiteral("09'05"));
}

// As the C library chooses the category: LC_ALL over LC_TIME over LANG, C without any.
TEST(RegionalSettings, TheDesktopLocaleOfDatesAndTimes)
{
    const struct {
        const char *all, *time, *lang;
        QLocale::Language language;
    } cases[] = {
        {"de_DE.UTF-8", "ru_RU.UTF-8", "en_US.UTF-8", QLocale::German},
        {nullptr, "ru_RU.UTF-8", "en_US.UTF-8", QLocale::Russian},
        {"", "", "fr_FR.UTF-8", QLocale::French},
        {nullptr, nullptr, nullptr, QLocale::C},
        {nullptr, nullptr, "C.UTF-8", QLocale::C},
    };
    for (const auto &c : cases) {
        ScopedEnv all("LC_ALL", c.all), time("LC_TIME", c.time), lang("LANG", c.lang);
        EXPECT_EQ(DesktopTimeLocale().language(), c.language) << QLocale::languageToString(c.language).toStdString();
    }
}
