#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

TEST(SysUtils, DateRoundTrip)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    int y, m, d;
    DecodeDate(36526.75, y, m, d);
    EXPECT_EQ(y, 2000);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(d, 1);
    int h, n, s, ms;
    DecodeTime(EncodeTime(13, 45, 7, 250), h, n, s, ms);
    EXPECT_EQ(h, 13);
    EXPECT_EQ(n, 45);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(ms, 250);
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 5, 5)), 1);
}

TEST(SysUtils, BasicConversions)
{
    const TFormatSettings fs = TFormatSettings::English();
    EXPECT_EQ(FloatToStr(0.1, fs), "0.1");
    EXPECT_EQ(StrToFloat(" 12.5 ", fs), 12.5);
    EXPECT_EQ(StrToInt("$1F"), 31);
    EXPECT_EQ(Round(2.5), 2);
    EXPECT_EQ(Round(3.5), 4);
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 9) + EncodeTime(14, 5, 0, 0), fs), "3/9/2024 2:05:00 PM");
    EXPECT_EQ(StrToDateTime("3/9/2024 2:05:00 PM", fs), EncodeDate(2024, 3, 9) + EncodeTime(14, 5, 0, 0));
}
