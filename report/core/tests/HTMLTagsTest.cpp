/*
 * Pins what the tag expander and the Russian hyphenation routines return. Expand feeds lines to a
 * TfrxHTMLTagsList in layout order, and Describe turns each record into a short string, so a whole
 * list is compared at once. A record's position counts characters of the source with its tags,
 * starting at 1 and running on across lines. The remaining tests cover the layout lock after a
 * failed colour tag, the splitting of record lines by Wrap, and the break positions inside a word.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <future>

#include "platform/rtl/Exceptions.h"
#include "report/core/DrawText.h"
#include "report/core/HTMLTags.h"

namespace {

// One record as "position style colour size", then L (lowered), R (reduced), N (no-wrap) and U
// (unchanged) when set.
QString Describe(const TfrxHTMLTag& tag)
{
    // The letters come in the fixed order b, i, u, s, whatever order the tags were nested in; an
    // empty style becomes "-" so that a record keeps its four columns.
    QString style;
    if (tag.FontStyle.Contains(fsBold))
        style += 'b';
    if (tag.FontStyle.Contains(fsItalic))
        style += 'i';
    if (tag.FontStyle.Contains(fsUnderline))
        style += 'u';
    if (tag.FontStyle.Contains(fsStrikeOut))
        style += 's';
    QString out = QStringLiteral("%1 %2 %3 %4")
                      .arg(tag.SourcePos)
                      .arg(style.isEmpty() ? QStringLiteral("-") : style)
                      .arg(ColorToString(tag.FontColor))
                      .arg(tag.PointSize);
    if (tag.Lowered)
        out += QStringLiteral(" L");
    if (tag.Reduced)
        out += QStringLiteral(" R");
    if (tag.NoWrap)
        out += QStringLiteral(" N");
    if (tag.Unchanged)
        out += QStringLiteral(" U");
    return out;
}

// In both lists the tags are gone from the text, while the positions in the records still count
// them.
struct Expansion
{
    QStringList text;     // the lines after expansion
    QStringList records;  // every record of every line, in order
};

// Expands the lines one after the other as the layout does (a new record line each, two
// positions for the line break), defaults black, 10 pt, regular.
Expansion Expand(const QStringList& lines, bool tagsEnabled = true)
{
    TfrxHTMLTagsList list;
    list.TagsEnabled = tagsEnabled;
    list.SetDefaults(clBlack, 10, {});
    Expansion out;
    // The line is a copy because ExpandHTMLTags strips the tags from its argument in place.
    for (QString line : lines) {
        list.NewLine();
        list.ExpandHTMLTags(line);
        list.NextPos += 2;
        out.text << line;
    }
    for (int i = 0; i < list.Count(); ++i)
        for (int j = 0; j < list.GetItems(i).Count(); ++j)
            out.records << Describe(list.GetItems(i)[j]);
    return out;
}

// An empty records list asks only for one record per character of the expected text, which spares
// the cases where a long tag stays as text from listing them all.
struct ExpansionCase
{
    const char* name;
    QStringList lines;
    QStringList text;
    QStringList records;
    bool tagsEnabled = true;
};

TEST(HTMLTags, ExpansionTable)
{
    const QString red = QStringLiteral("<font color=\"#FF0000\">r</font>");
    // Positions follow from counting the source: in "a<b>b</b>c" the letters stand at 1, 5 and 10.
    // In the three-line case x is at 18, y at 18 + 1 + 2 = 21 and z at 24. U means the format
    // equals that of the character before, or the defaults at the start, so the first plain
    // character after a closing tag lacks it.
    const ExpansionCase cases[] = {
        {"bold run", {"a<b>b</b>c"}, {"abc"}, {"1 - clBlack 10 U", "5 b clBlack 10", "10 - clBlack 10"}},
        {"subscript", {"x<sub>2</sub>"}, {"x2"}, {"1 - clBlack 10 U", "7 - clBlack 7 L R"}},
        {"superscript", {"x<SUP>2</SUP>y"}, {"x2y"}, {"1 - clBlack 10 U", "7 - clBlack 7 R", "14 - clBlack 10"}},
        {"other three-letter tag is text", {"<p>q"}, {"<p>q"},
         {"1 - clBlack 10 U", "2 - clBlack 10 U", "3 - clBlack 10 U", "4 - clBlack 10 U"}},
        {"other five-letter tag is dropped", {"<abc>q"}, {"q"}, {"6 - clBlack 10 U"}},
        {"hexadecimal colour", {red}, {"r"}, {"23 - clRed 10"}},
        {"named colour lasts until closed", {"<font color=blue>x", "y", "z</font>w"}, {"x", "y", "zw"},
         {"18 - clBlue 10", "21 - clBlue 10 U", "24 - clBlue 10 U", "32 - clBlack 10"}},
        {"unknown colour name is text", {"<font color=nosuch>x"}, {"<font color=nosuch>x"}, {}},
        {"font tag without '>' is text", {"<font color=red x"}, {"<font color=red x"}, {}},
        {"tags only", {"<b></b>"}, {" "}, {"8 - clBlack 10 U"}},
        {"styles and no-wrap", {"<i><u>a</u></i><strike>b</strike><nowrap>c</nowrap>"}, {"abc"},
         {"7 iu clBlack 10", "24 s clBlack 10", "42 - clBlack 10 N"}},
        {"tags disabled", {"<b>x</b>"}, {"<b>x</b>"},
         {"1 - clBlack 10 U", "2 - clBlack 10 U", "3 - clBlack 10 U", "4 - clBlack 10 U", "5 - clBlack 10 U",
          "6 - clBlack 10 U", "7 - clBlack 10 U", "8 - clBlack 10 U"},
         false},
    };
    for (const ExpansionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Expansion e = Expand(c.lines, c.tagsEnabled);
        EXPECT_EQ(e.text, c.text);
        if (!c.records.isEmpty()) {
            EXPECT_EQ(e.records, c.records);
        } else {
            // Joined without a separator, so line breaks are not counted as characters.
            EXPECT_EQ(e.records.size(), c.text.join(QString()).size());
        }
    }
}

TEST(HTMLTags, BadHexadecimalColourRaisesAndReleasesTheLock)
{
    TfrxDrawText first;
    TfrxDrawText second;
    TFont font;
    font.SetName(QStringLiteral("Arial"));
    try {
        // The lock is declared inside the try block, so unwinding from SetText destroys it before
        // the handler runs.
        TfrxDrawTextLock lock(&first);
        first.SetFont(&font);
        TWideStrings text;
        text.Add(QStringLiteral("<font color=\"#GG0000\">x</font>"));
        first.SetText(&text);
        FAIL() << "no error";
    } catch (const EConvertError&) {
    }
    // Another instance, on another thread, takes the one lock.
    auto taken = std::async(std::launch::async, [&] {
        const bool ok = second.TryLock();
        if (ok)
            second.Unlock();
        return ok;
    });
    // get() waits for the other thread, which uses second by reference.
    EXPECT_TRUE(taken.get());
}

TEST(HTMLTags, WrapSplitsTheLastLine)
{
    TfrxHTMLTagsList list;
    list.SetDefaults(clBlack, 10, {});
    QString line = QStringLiteral("ab<b> c</b>d");
    // The records stand at 1, 2, 6, 7 and 12, the blank being 6 and the bold c 7.
    list.ExpandHTMLTags(line);  // "ab cd": the blank and c bold
    ASSERT_EQ(line, QStringLiteral("ab cd"));

    // The first line keeps two records and gains one for the hyphen, the second gets the other
    // three.
    list.Wrap(2, true);  // "ab-" and " cd"
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItems(0).Count(), 3);
    EXPECT_EQ(Describe(list.GetItems(0)[2]), Describe(list.GetItems(0)[1]));  // the hyphen's copy
    EXPECT_EQ(list.GetItems(1).Count(), 3);

    list.Wrap(1, false);  // " " and "cd": c (unchanged after the bold blank) takes the blank's format
    ASSERT_EQ(list.Count(), 3);
    // As the first of its line, c has no neighbour to be unchanged from, so its record must carry
    // the bold itself and lose the U.
    EXPECT_EQ(Describe(list.GetItems(2)[0]), QStringLiteral("7 b clBlack 10"));
    EXPECT_EQ(list.GetPrevTag(), &list.GetItems(2)[0]);
}

// A position is the number of letters before the break: 3, 4 and 7 split the first word as ПРО,
// ПРОГ and ПРОГРАМ.
struct HyphenationCase
{
    QString word;
    std::vector<int> positions;
};

TEST(Hyphenation, BreakPositions)
{
    QString longWord;
    std::vector<int> longPositions;
    for (int i = 0; i < 150; ++i)
        longWord += QStringLiteral("ПА");
    // 300 letters can break after each pair, but not after the last one, so the positions end at
    // 298.
    for (int k = 2; k <= 298; k += 2)
        longPositions.push_back(k);
    const HyphenationCase cases[] = {
        {QStringLiteral("ПРОГРАММА"), {3, 4, 7}},
        {QStringLiteral("программа"), {3, 4, 7}},
        {QStringLiteral("МАМА"), {2}},
        {QStringLiteral("СЛОН"), {}},
        {QStringLiteral("КОТ"), {}},
        {QStringLiteral("programme"), {}},
        {QStringLiteral("ёлка"), {2}},
        {QStringLiteral("берёза"), {2, 4}},
        {longWord, longPositions},
    };
    for (const HyphenationCase& c : cases)
        EXPECT_EQ(HyphenationPositions(c.word), c.positions) << c.word.left(20).toStdString();
}

TEST(Hyphenation, PartBeforeTheHyphen)
{
    const QString line = QStringLiteral("пример программы, и всё");
    // The start is counted from 0 and the width includes the hyphen: 5 characters hold "прог" and
    // its hyphen, 4 hold "про" and its hyphen, 3 hold no part at all.
    EXPECT_EQ(HyphenationPart(line, 7, 5), QStringLiteral("прог"));
    EXPECT_EQ(HyphenationPart(line, 7, 4), QStringLiteral("про"));
    EXPECT_EQ(HyphenationPart(line, 7, 3), QString());
    // The word ends at the comma: 9 fitting characters still break at 7.
    EXPECT_EQ(HyphenationPart(line, 7, 9), QStringLiteral("програм"));
    EXPECT_EQ(HyphenationPart(QStringLiteral("programme"), 0, 6), QString());
}

}  // namespace
