/*
 * Tests the report's helper functions on rectangles, streams, numbers, bracketed expressions,
 * delimited lists, page lists, temporary files and short texts. Most tests walk a table of inputs
 * with expected results and print the failing input, so a new case is usually one more row. Text
 * positions are counted from 1. The number tests depend on the process-wide FormatSettings, so a
 * guard object changes the separator and puts it back. The page list tests check the reader and
 * the validator separately and then against each other.
 */
#include <gtest/gtest.h>

#include <limits>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/QtPrinters.h"
#include "report/core/Utils.h"

namespace {

// Copies the list into a Qt list, so that a whole result can be compared, order and duplicates
// included, in one EXPECT_EQ.
QStringList Strings(TStrings &list)
{
    QStringList result;
    for (int k = 0; k < list.Count(); ++k)
        result << list.Strings(k);
    return result;
}

// Runs a test body with a given decimal separator and puts the process's settings back.
class DecimalSeparator
{
public:
    // The initializer saves the old separator before the body overwrites it; assigning saved_
    // after the change would lose it.
    explicit DecimalSeparator(QChar c) : saved_(FormatSettings.DecimalSeparator)
    {
        FormatSettings.DecimalSeparator = c;
    }
    // Runs even when a failed ASSERT or an exception leaves the test early, so later tests don't
    // inherit the separator.
    ~DecimalSeparator() { FormatSettings.DecimalSeparator = saved_; }

private:
    QChar saved_;
};

TEST(ReportUtils, OverlapNeedsMoreThanTheTolerance)
{
    struct Case { double x, x1; bool intercepts; };
    // The second rectangle's range on one axis, against 0..10. An overlap of 0.0001 still counts
    // as touching, while 0.01 counts as an overlap, so the tolerance lies between them.
    const Case cases[] = {
        {10, 20, false},      // touching
        {9.9999, 20, false},  // overlap of 1e-4
        {9.99, 20, true},
        {-5, 0.5, true},
        {-5, 0, false},
        {2, 3, true},         // inside
    };
    const TfrxRectArea a(0, 0, 10, 10);
    for (const Case &c : cases) {
        // The same range goes to both axes, so one table checks X and Y alike.
        const TfrxRectArea b(c.x, c.x, c.x1, c.x1);
        EXPECT_EQ(a.InterceptsX(b), c.intercepts) << c.x << ".." << c.x1;
        EXPECT_EQ(a.InterceptsY(b), c.intercepts) << c.x << ".." << c.x1;
        EXPECT_EQ(a.InterceptX(b) != nullptr, c.intercepts);
    }
    // The ranges 0..10 and 5..15 share 5..10. Only the X range is filled in: Y and Y1 stay 0
    // although the rectangles also overlap in Y, at 3..4.
    const auto x = a.InterceptX(TfrxRectArea(5, 3, 15, 4));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->X, 5);
    EXPECT_EQ(x->X1, 10);
    EXPECT_EQ(x->Y, 0);
    EXPECT_EQ(x->Y1, 0);
    const auto y = a.InterceptY(TfrxRectArea(3, -2, 4, 7));
    ASSERT_TRUE(y);
    EXPECT_EQ(y->Y, 0);
    EXPECT_EQ(y->Y1, 7);
    EXPECT_EQ(y->X1, 0);
}

TEST(ReportUtils, StreamCrcAndHexText)
{
    TMemoryStream stream;
    EXPECT_EQ(frxStreamCRC32(&stream), 0u);
    stream.WriteBuffer(QByteArray("abc"));
    // Starting from the middle shows two things: the checksum covers all of "abc", not just "bc",
    // and the position is back at 1 afterwards.
    stream.SetPosition(1);
    EXPECT_EQ(frxStreamCRC32(&stream), 0x352441C2u);
    EXPECT_EQ(stream.Position(), 1);
    // A large stream goes through in pieces.
    TMemoryStream big;
    big.WriteBuffer(QByteArray(200000, 'z'));
    EXPECT_EQ(frxStreamCRC32(&big), 0x83A1820Eu); // python3: zlib.crc32(b"z" * 200000)

    TMemoryStream bytes;
    // The length is given because the data begins with a zero byte, at which a length-less
    // constructor would stop.
    bytes.WriteBuffer(QByteArray("\x00\x1f\xab\xff", 4));
    EXPECT_EQ(frxStreamToString(&bytes), QStringLiteral("001FABFF"));

    // Written at the start; a longer old tail stays, an odd last digit is dropped.
    TMemoryStream target;
    target.WriteBuffer(QByteArray("123456"));
    // "41" becomes 'A' and "a2" the byte A2, overwriting "12"; the lone F is dropped and "3456"
    // remains.
    frxStringToStream(QStringLiteral("41a2F"), &target);
    // The literal is in two pieces because a hex escape takes every hex digit after it, and would
    // swallow "3456".
    EXPECT_EQ(target.Bytes(), QByteArray("A\xa2" "3456"));
    EXPECT_THROW(frxStringToStream(QStringLiteral("4G"), &target), EConvertError);
}

TEST(ReportUtils, NumbersReadWithEitherSeparator)
{
    // The outcome must not depend on the process's separator, so every text is read under both.
    for (QChar separator : {u'.', u','}) {
        DecimalSeparator use(separator);
        EXPECT_EQ(frxStrToFloat(QStringLiteral(" 12,5 ")), 12.5);
        EXPECT_EQ(frxStrToFloat(QStringLiteral("1 234,5")), 1234.5);
        EXPECT_EQ(frxStrToFloat(QStringLiteral("1234.5")), 1234.5);
        EXPECT_EQ(frxStrToFloat(QStringLiteral("-3")), -3);
        // Empty and blank texts are errors rather than zero, and a text with both a comma and a
        // point is refused, not read as having thousands groups.
        for (const char *bad : {"", "1,234.5", "12a", " "}) {
            EXPECT_THROW(frxStrToFloat(QString::fromLatin1(bad)), EConvertError) << bad;
            EXPECT_FALSE(frxIsValidFloat(QString::fromLatin1(bad))) << bad;
        }
        EXPECT_TRUE(frxIsValidFloat(QStringLiteral("0,25")));
    }
}

TEST(ReportUtils, NumberTexts)
{
    DecimalSeparator comma(u',');
    EXPECT_EQ(frxFloatToStr(2), QStringLiteral("2"));
    EXPECT_EQ(frxFloatToStr(-40), QStringLiteral("-40"));
    EXPECT_EQ(frxFloatToStr(2.5), QStringLiteral("2,50"));
    EXPECT_EQ(frxFloatToStr(3.14159), QStringLiteral("3,14"));
    // Uses a point although the process's separator is a comma here, unlike frxFloatToStr above.
    // Both leave the decimals off a whole number.
    EXPECT_EQ(frFloat2Str(2.5, 3), QStringLiteral("2.500"));
    EXPECT_EQ(frFloat2Str(2.5, 2), QStringLiteral("2.50"));
    EXPECT_EQ(frFloat2Str(-0.5, 2), QStringLiteral("-0.50"));
    EXPECT_EQ(frFloat2Str(3, 2), QStringLiteral("3"));
    EXPECT_EQ(frFloat2Str(1e10, 2), QStringLiteral("10000000000"));
    // Shadows the first guard until the end of the test. Destruction runs in reverse, so this one
    // restores the comma, then the first restores the original separator.
    DecimalSeparator point(u'.');
    EXPECT_EQ(frxFloatToStr(2.5), QStringLiteral("2.50"));
    EXPECT_EQ(frFloat2Str(0.75, 1), QStringLiteral("0.8"));
}

TEST(ReportUtils, BracketedExpressions)
{
    // i is the start position passed in, i2 its value after the call, and j the position of the
    // closing bracket's last character. In "x <%a+1%> y" the opening bracket is at 3 and "%>"
    // takes 8 and 9, so j is 9. Where no bracket opens at i, the result is empty and j equals i.
    struct Case { const char *text, *open, *close; int i; const char *result; int i2, j; };
    const Case cases[] = {
        {"a[b]c", "[", "]", 2, "b", 2, 4},
        {"a[b]c", "[", "]", 1, "", 1, 1},       // does not start with the bracket
        {"[a[b]c]", "[", "]", 1, "a[b]c", 1, 7}, // nested
        {"[x ']' y]", "[", "]", 1, "x ']' y", 1, 9},
        {"[x \"]\" y] z", "[", "]", 1, "x \"]\" y", 1, 9},
        {"[x \"'\" ] y]", "[", "]", 1, "x \"'\" ", 1, 8}, // a quote inside the other kind
        {"[abc", "[", "]", 1, "ab", 1, 4},      // unclosed: up to the next-to-last character
        {"ab[", "[", "]", 3, "", 3, 3},
        {"x <%a+1%> y", "<%", "%>", 3, "a+1", 3, 9},
        {"[]", "[", "]", 1, "", 1, 2},
        {"", "[", "]", 1, "", 1, 1},
        {"abc", "[", "]", 4, "", 4, 4},         // behind the text
        {"[a]", "[", "]", 0, "", 0, 0},         // before the text
    };
    for (const Case &c : cases) {
        int i = c.i;
        // A value no case expects, so a call that leaves j unset fails.
        int j = -1;
        const QString text = QString::fromUtf8(c.text);
        const QString result = frxGetBrackedVariableW(text, QString::fromUtf8(c.open),
                                                      QString::fromUtf8(c.close), i, j);
        EXPECT_EQ(result, QString::fromUtf8(c.result)) << c.text;
        EXPECT_EQ(i, c.i2) << c.text;
        EXPECT_EQ(j, c.j) << c.text;
        int i8 = c.i;
        int j8 = -1;
        EXPECT_EQ(frxGetBrackedVariable(text, QString::fromUtf8(c.open), QString::fromUtf8(c.close), i8, j8),
                  result);
        EXPECT_EQ(j8, j);
    }
}

TEST(ReportUtils, DelimitedPiecesAndQuotes)
{
    struct Case { const char *text; QStringList pieces; };
    // A separator ends a piece: "a;" gives one piece, and "a;;" gives "a" and an empty one.
    const Case cases[] = {
        {"a;b", {"a", "b"}},
        {"a;", {"a"}},
        {";a", {"", "a"}},
        {"a;;b", {"a", "", "b"}},
        {"a;;", {"a", ""}},
        {"", {}},
        {"one", {"one"}},
    };
    TStringList list;
    // Must vanish on the first call; in later rounds the previous case's pieces play the same
    // part.
    list.Add(QStringLiteral("old"));
    for (const Case &c : cases) {
        frxSetCommaText(QString::fromUtf8(c.text), &list, u';');
        EXPECT_EQ(Strings(list), c.pieces) << c.text;
    }

    struct Quote { const char *text, *result; };
    // One pair of quotes is removed, and only when something stands between them: two quotes alone
    // stay, three leave the middle one.
    const Quote quotes[] = {
        {"\"abc\"", "abc"}, {"\"\"", "\"\""}, {"\"a\"", "a"}, {"\"a", "\"a"}, {"a\"", "a\""}, {"", ""},
        {"\"\"\"", "\""},
    };
    for (const Quote &q : quotes)
        EXPECT_EQ(frxRemoveQuotes(QString::fromUtf8(q.text)), QString::fromUtf8(q.result)) << q.text;
}

TEST(ReportUtils, PageNumbers)
{
    struct Case { const char *text; int lastPage; QStringList pages; };
    const Case cases[] = {
        {"1,3,5-8", 10, {"1", "3", "5", "6", "7", "8"}},
        {"7-", 9, {"7", "8", "9"}},
        {" 2 , 4 ", 9, {"2", "4"}},
        {"", 9, {}},
        {"   ", 9, {}},
        {"4,2,4", 9, {"4", "2", "4"}},      // order and duplicates stay
        {"8-10,1-2", 9, {"8", "9", "1", "2"}},
        {"12", 9, {"12"}},                  // a single page is not checked
        // A range stops at the last page, but still names its first page.
        {"1-2000000000", 3, {"1", "2", "3"}},
        {"20-30", 10, {"20"}},
        {"5-", 0, {}},
        {"1-3", 0, {"1"}},
        {"2-2147483647", 4, {"2", "3", "4"}},
        {"007", 9, {"7"}},
    };
    TStringList list;
    for (const Case &c : cases) {
        // Added before every call, so that even a text naming no pages has to empty the list.
        list.Add(QStringLiteral("old"));
        frxParsePageNumbers(QString::fromUtf8(c.text), &list, c.lastPage);
        EXPECT_EQ(Strings(list), c.pages) << c.text;
    }
    // Besides malformed ranges, this covers an open range that is not last, a descending range,
    // signs, hex and a number too large for an int.
    for (const char *bad : {"1,,2", "-3", "a", "1-b", "1;2", "3,", "99999999999", "1-2-3", "1-3-5", "2-,3", "+1", "0x2", "3-1"})
        EXPECT_THROW(frxParsePageNumbers(QString::fromUtf8(bad), &list, 9), EConvertError) << bad;
}

// The dialogs' check and the runs' reading are one: a list is read exactly when its form passes
// the check (for a document long enough), and a list the check passes names only pages there are.
TEST(ReportUtils, PageListCheckAndReadingAgree)
{
    const char *texts[] = {"", "1", "1,3", "1-3", "3-", "1-3-5", "1-2-3", "1--3", "3-1", "2-,3", "1,,2", ",1",
                           "1,", "-", "-2", "4", "2-4", "007", " 1 - 3 ", "1 2", "2147483648", "1-99999999999"};
    for (const char *text : texts) {
        const QString t = QString::fromUtf8(text);
        TStringList list;
        bool read = true;
        try {
            frxParsePageNumbers(t, &list, 3);
        } catch (const EConvertError &) {
            read = false;
        }
        // With the largest int as last page the validator judges form alone. "4" is therefore
        // valid here and is also read, though the document has three pages.
        EXPECT_EQ(read, frxValidPageNumbers(t, std::numeric_limits<int>::max())) << text;
        // Now the limit is the one the list was read with, so each page read must be 1 to 3.
        if (frxValidPageNumbers(t, 3))
            for (int i = 0; i < list.Count(); ++i)
                EXPECT_TRUE(StrToInt(list[i]) >= 1 && StrToInt(list[i]) <= 3) << text;
    }
}

TEST(ReportUtils, ValidPageNumbersNamePagesThereAre)
{
    // Stricter than the reader: "2-4" of 3 pages is refused here, where reading would stop the
    // range at page 3. An empty list is valid.
    const struct {
        const char *text;
        int lastPage;
        bool valid;
    } cases[] = {
        {"", 3, true},          {" ", 3, true},        {"1,3", 3, true},        {" 1 - 3 ", 3, true},
        {"2-", 3, true},        {"3-3", 3, true},      {"007", 9, true},        {"1,2-3,2", 3, true},
        {"0", 3, false},        {"4", 3, false},       {"2-4", 3, false},       {"3-1", 3, false},
        {"1,,2", 3, false},     {"3,", 3, false},      {"-2", 3, false},        {"2-,3", 3, false},
        {"1-2-3", 3, false},    {"1-3-5", 9, false},   {"a", 3, false},       {"1;2", 3, false},       {"99999999999", 2147483647, false},
        {"1", 0, false},        {"2147483647", 2147483647, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frxValidPageNumbers(QString::fromUtf8(c.text), c.lastPage), c.valid) << c.text << " of " << c.lastPage;
}

TEST(ReportUtils, TemporaryFiles)
{
    EXPECT_TRUE(GetTemporaryFolder().endsWith(u'/'));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = frxCreateTempFile(dir.path());
    // The folder is accepted with or without its final slash.
    const QString second = frxCreateTempFile(dir.path() + u'/');
    EXPECT_NE(first, second);
    for (const QString &path : {first, second}) {
        const QFileInfo info(path);
        EXPECT_TRUE(info.exists()) << path.toStdString();
        EXPECT_EQ(info.size(), 0);
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("fr")));
        EXPECT_EQ(info.absolutePath(), QDir(dir.path()).absolutePath());
    }
    const QString inTemp = GetTempFile();
    EXPECT_TRUE(inTemp.startsWith(GetTemporaryFolder()));
    // This file lies outside the QTemporaryDir, which would not delete it. Successful removal also
    // proves that GetTempFile created it.
    EXPECT_TRUE(QFile::remove(inTemp));
    // A missing folder is an error; it is not created.
    EXPECT_THROW(frxCreateTempFile(dir.path() + QStringLiteral("/missing")), EFCreateError);

    EXPECT_TRUE(QFileInfo(GetAppFileName()).isFile());
    EXPECT_EQ(GetAppPath(), QFileInfo(GetAppFileName()).absolutePath() + u'/');
}

TEST(ReportUtils, SmallTextHelpers)
{
    EXPECT_EQ(frxReverseString(QStringLiteral("abc")), QStringLiteral("cba"));
    EXPECT_EQ(frxReverseString(QString()), QString());
    // The emoji is two UTF-16 units, which must keep their order; reversing unit by unit would
    // break the pair.
    EXPECT_EQ(frxReverseString(QStringLiteral("a\U0001F525b")), QStringLiteral("b\U0001F525a"));
    EXPECT_EQ(frxUnixPath2WinPath(QStringLiteral("/a/b.fr3")), QStringLiteral("\\a\\b.fr3"));

    struct Case { const char *sub, *text; int start, pos; };
    // The search begins at start, and pos counts from the beginning of the text: from 3, the "b"
    // at 2 is passed over and 4 returned. An empty sub, a start of 0 or one past the end gives 0.
    const Case cases[] = {
        {"b", "abcb", 1, 2}, {"b", "abcb", 3, 4}, {"b", "abcb", 5, 0}, {"x", "abcb", 1, 0},
        {"", "abc", 1, 0},   {"a", "abc", 0, 0},  {"bc", "abc", 2, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PosEx(QString::fromUtf8(c.sub), QString::fromUtf8(c.text), c.start), c.pos)
            << c.sub << " in " << c.text << " from " << c.start;

    EXPECT_EQ(Max(1.5, -2), 1.5);
    EXPECT_EQ(Min(1.5, -2), -2);
    const TfrxRect r = frxRect(1, 2, 3, 4);
    EXPECT_EQ(r.Bottom, 4);
    EXPECT_EQ(frxPoint(5, 6).Y, 6);
}

} // namespace
