// What a numeric display format tells the spreadsheet exports: the decimals and grouping of its
// numbers, the number format written from them, and the number a shown text stands for.

#include <gtest/gtest.h>

#include "platform/rtl/SysUtils.h"
#include "report/core/MemoView.h"
#include "report/export/NumberLayout.h"

namespace {

class NumberLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override { saved_ = FormatSettings; }
    void TearDown() override { FormatSettings = saved_; }

private:
    TFormatSettings saved_;
};

TEST_F(NumberLayoutTest, EveryFormFormatsTakeGivesItsDecimalsAndGrouping)
{
    FormatSettings.CurrencyDecimals = 3;
    struct Case
    {
        const char *format;
        bool known;
        int decimals, maxDecimals;
        bool grouping, currency;
        const char *written;  // with "." and ","
    } cases[] = {
        {"#,##0.00", true, 2, 2, true, false, "#,##0.00"},
        {"0.000", true, 3, 3, false, false, "0.000"},
        {"#,##0", true, 0, 0, true, false, "#,##0"},
        {"0.0#", true, 1, 2, false, false, "0.0#"},
        {"#,##0.00;(#,##0.00)", true, 2, 2, true, false, "#,##0.00"},
        {"0.0' kg'", true, 1, 1, false, false, "0.0"},
        {"'No. '0.0", false},  // no picture: the memo shows the string itself
        {"%2.2f", true, 2, 2, false, false, "0.00"},
        {"%-8.1f", true, 1, 1, false, false, "0.0"},
        {"%f", true, 2, 2, false, false, "0.00"},
        {"%.3n", true, 3, 3, true, false, "#,##0.000"},
        {"%n", true, 2, 2, true, false, "#,##0.00"},
        {"%m", true, 3, 3, true, true, "#,##0.000"},
        {"%0:.1F", true, 1, 1, false, false, "0.0"},
        {"Sum: %8.2f kg", true, 2, 2, false, false, "0.00"},
        {"100%% %.1f", true, 1, 1, false, false, "0.0"},
        {"%d", true, 0, 0, false, false, "0"},
        {"%2.3d", true, 0, 0, false, false, "0"},  // an integer's precision is its least digits
        {"%g", false},
        {"%2.2e", false},
        {"0.00E+00", false},
        {"%x", false},
        {"%*.*f", false},
        {"text", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        TfrxNumberLayout layout;
        ASSERT_EQ(frxNumberLayout(QString::fromUtf8(c.format), layout), c.known);
        if (!c.known)
            continue;
        EXPECT_EQ(layout.Decimals, c.decimals);
        EXPECT_EQ(layout.MaxDecimals, c.maxDecimals);
        EXPECT_EQ(layout.Grouping, c.grouping);
        EXPECT_EQ(layout.Currency, c.currency);
        EXPECT_EQ(frxNumberLayoutFormat(layout), QLatin1String(c.written));
    }
    TfrxNumberLayout grouped;
    grouped.Decimals = grouped.MaxDecimals = 2;
    grouped.Grouping = true;
    EXPECT_EQ(frxNumberLayoutFormat(grouped, u',', u' '), QStringLiteral("# ##0,00"));
}

// The texts are what the memos show; the process's separators are "." and "," unless a case says
// otherwise.
TEST_F(NumberLayoutTest, AShownTextGivesItsNumberOrNone)
{
    struct Case
    {
        const char *text, *format, *decimal, *thousand;
        bool ok;
        double value;
        const char *processDecimal = ".", *processThousand = ",";
    } cases[] = {
        // The decimal comma of the format, where the process groups with ",".
        {"13668,31", "%2.2f", ",", "", true, 13668.31},
        {"-7,25", "%2.2f", ",", "", true, -7.25},
        {"1,234", "%2.3f", ",", "", true, 1.234},
        {"12,345,678.90", "#,##0.00", "", "", true, 12345678.9},
        {"1 234,50", "%2.2n", ",", " ", true, 1234.5},
        {"1 234,50", "%2.2f", ",", " ", true, 1234.5},  // the separator the format names
        {"1.234,50", "%2.2n", ",", ".", true, 1234.5},
        {"12345678,900", "%2.3f", ",", "", true, 12345678.9},
        // Text around the number, a sign, a trailing point.
        {"Sum: 1,234.50", "#,##0.00", "", "", true, 1234.5},
        {"€ 5", "%d", "", "", true, 5},
        {"12.", "%2.0f", "", "", true, 12},
        {",5", "%2.1f", ",", "", true, 0.5},
        {"(1 234,50 р.)", "%m", ",", " ", true, -1234.5},
        {"1 234,50 р.-", "%m", ",", " ", true, -1234.5},
        {"Sum - total: 5", "%d", "", "", true, 5},
        // No number written in the format's way: the text stays a text.
        {"1,234", "%d", "", "", false, 0},
        {"1,2345.00", "#,##0.00", "", "", false, 0},
        {"12,34.00", "#,##0.00", "", "", false, 0},
        {"1-2", "%d", "", "", false, 0},
        {"12.5.3", "%2.1f", "", "", false, 0},
        {"3 x 5", "%d", "", "", false, 0},
        {"1.5E+003", "%e", "", "", false, 0},
        {"n/a", "%d", "", "", false, 0},
        {"", "%d", "", "", false, 0},
        // A process that writes "," for both: a grouped number cannot be read back.
        {"4,821,96", "#,##0.00", "", "", false, 0, ",", ","},
        {"13668,31", "%2.2f", "", "", true, 13668.31, ",", ","},
    };
    FormatSettings.CurrencyString = QStringLiteral("р.");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        FormatSettings.DecimalSeparator = QString::fromUtf8(c.processDecimal)[0];
        FormatSettings.ThousandSeparator = QString::fromUtf8(c.processThousand)[0];
        TfrxFormat format;
        format.Kind = fkNumeric;
        format.FormatStr = QString::fromUtf8(c.format);
        format.DecimalSeparator = QString::fromUtf8(c.decimal);
        format.ThousandSeparator = QString::fromUtf8(c.thousand);
        double value = 0;
        ASSERT_EQ(frxShownNumber(QString::fromUtf8(c.text), format, value), c.ok);
        if (c.ok)
            EXPECT_DOUBLE_EQ(value, c.value);
    }
}

} // namespace
