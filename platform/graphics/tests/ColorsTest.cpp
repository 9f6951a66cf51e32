/*
 * Checks the conversions between colour numbers, their names and texts, and Qt colours, then the
 * similar ones for cursors. The table from ColorNames is the yardstick for the enumeration and for
 * the lookups in both directions, while the other colour tests use fixed numbers. A plain colour
 * is an integer laid out as 0x00BBGGRR; the system colours have the top bit set and get their
 * actual value only on conversion.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Colors.h"
#include "platform/rtl/Exceptions.h"

TEST(Colors, TheFiftyTwoNamesRoundTripInTableOrder)
{
    const auto& names = ColorNames();
    // A wrong table size ends the test here, because the loop below indexes 52 entries.
    ASSERT_EQ(names.size(), 52u);
    EXPECT_STREQ(names.front().Name, "clBlack");
    EXPECT_STREQ(names[20].Name, "clActiveBorder");
    EXPECT_STREQ(names.back().Name, "clNone");
    QStringList enumerated;
    GetColorValues([&](const QString& name) { enumerated.append(name); });
    ASSERT_EQ(enumerated.size(), 52);
    for (int i = 0; i < 52; ++i) {
        const QString name = QString::fromLatin1(names[i].Name);
        EXPECT_EQ(enumerated[i], name);
        TColor value = 0;
        // The lookup is tried in capitals, so case must not matter, while ColorToIdent must return
        // the table's own spelling.
        ASSERT_TRUE(IdentToColor(name.toUpper(), value)) << name.toStdString();
        EXPECT_EQ(value, names[i].Value);
        QString back;
        ASSERT_TRUE(ColorToIdent(value, back));
        EXPECT_EQ(back, name);
        EXPECT_EQ(StringToColor(ColorToString(value)), value);
    }
}

TEST(Colors, ValuesAndTexts)
{
    EXPECT_EQ(clRed, 255);
    EXPECT_EQ(clBlue, 16711680);
    EXPECT_EQ(clBtnFace, qint32(0x8000000F));
    // With the top bit set the signed 32-bit value is negative: 0x8000000F less 2^32 is
    // -2147483633.
    EXPECT_EQ(clBtnFace, -2147483633);
    EXPECT_EQ(clNone, clTransparent);
    EXPECT_EQ(StringToColor("$00FF0000"), clBlue);
    EXPECT_EQ(StringToColor("$80000005"), clWindow);
    EXPECT_EQ(StringToColor("255"), clRed);
    EXPECT_EQ(ColorToString(0x123456), "$00123456");
    EXPECT_EQ(ColorToString(clBlue), "clBlue");
    EXPECT_THROW(StringToColor("clNoSuchColour"), EConvertError);
    EXPECT_THROW(StringToColor(""), EConvertError);
}

TEST(Colors, SystemColoursResolveThroughTheDefaultScheme)
{
    struct Case
    {
        TColor color;
        QRgb rgb;
    } cases[] = {
        {clBtnFace, 0xF0F0F0}, {clWindow, 0xFFFFFF}, {clWindowText, 0x000000},
        {clHighlight, 0x0078D7}, {clInfoBk, 0xFFFFE1}, {clRed, 0xFF0000}, {clBlue, 0x0000FF},
    };
    for (const Case& c : cases) {
        const QColor q = ColorToQColor(c.color);
        ASSERT_TRUE(q.isValid());
        // rgb() carries alpha in its top byte, so the mask leaves just 0xRRGGBB to compare.
        EXPECT_EQ(q.rgb() & 0xFFFFFF, c.rgb) << ColorToString(c.color).toStdString();
    }
    EXPECT_EQ(ColorToRGB(clBtnFace), 0xF0F0F0);
    EXPECT_EQ(ColorToRGB(clHighlight), 0xD77800);  // 0x00BBGGRR
}

TEST(Colors, NoneAndDefaultAreNoColourNeverBlack)
{
    EXPECT_FALSE(ColorToQColor(clNone).isValid());
    EXPECT_FALSE(ColorToQColor(clDefault).isValid());
    EXPECT_EQ(ColorToRGB(clNone), clNone);
    // An invalid QColor maps back to clNone, so "no colour" survives in both directions.
    EXPECT_EQ(QColorToColor(QColor()), clNone);
    EXPECT_EQ(QColorToColor(QColor(255, 0, 0)), clRed);
}

TEST(Cursors, NumbersIdentifiersAndShapes)
{
    int cursor = 1;
    ASSERT_TRUE(IdentToCursor("crHandPoint", cursor));
    EXPECT_EQ(cursor, -21);
    QString ident;
    ASSERT_TRUE(CursorToIdent(0, ident));
    EXPECT_EQ(ident, "crDefault");
    EXPECT_FALSE(CursorToIdent(5, ident));
    EXPECT_EQ(CursorToShape(crHandPoint), Qt::PointingHandCursor);
    EXPECT_EQ(CursorToShape(crIBeam), Qt::IBeamCursor);
    EXPECT_EQ(CursorToShape(12345), Qt::ArrowCursor);
}
