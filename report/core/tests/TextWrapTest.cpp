#include <gtest/gtest.h>

#include "platform/graphics/RecordingCanvas.h"
#include "report/core/tests/TextLayoutFixture.h"

namespace {

struct WrapCase
{
    const char* name;
    QStringList lines;
    QStringList wrapped;
    int width = 96;  // screen pixels: 600 units, ten characters
    int height = 100;
    bool wordBreak = false;
    int rotation = 0;
    Extended paragraphGap = 0;
    QList<int> flags = {};
};

TEST(TextWrap, WrapTable)
{
    const WrapCase cases[] = {
        {"exactly the first-line width", {"abcdefghij"}, {"abcdefghij"}},
        {"one unit wider than the first-line width", {"abcdefghij"}, {"abcdefghi", "j"}, 96, 100, false, 0, 0.16},
        {"one unit narrower than the width", {"abcdefghij"}, {"abcdefghij"}, 96, 100, false, 0, -0.16},
        {"long word cut without WordBreak", {"abcdefghijklmno"}, {"abcdefghij", "klmno"}},
        {"character wider than the width", {"abc"}, {"a", "b", "c"}, 5},
        {"five fitting characters: hyphen", {"пример программы"}, {"пример прог-", "раммы"}, 112, 100, true},
        {"three fitting characters: no break below", {"пример программы"}, {"пример", "программы"}, 96, 100, true},
        {"Latin word moved whole", {"hello world"}, {"hello", "world"}, 96, 100, true},
        {"Latin word cut at the line start", {"abcdefghijklmno"}, {"abcdefghij", "klmno"}, 96, 100, true},
        {"blank breaks", {"aaa bb cc"}, {"aaa bb", "cc"}, 68},
        {"blank inside nowrap does not break", {"aaa <nowrap>bb cc</nowrap>"}, {"aaa", "bb cc"}, 68},
        {"paragraph gap on first lines", {"abcdefghijklmnopqrst", "abcdefghijk"},
         {"abcdefghi", "jklmnopqrs", "t", "abcdefghi", "jk"}, 96, 100, false, 0, 9.6, {1, 0, 2, 1, 2}},
        {"paragraph flags", {"abcdefghijklmnopqrstuvwxy", "ab", ""}, {"abcdefghij", "klmnopqrst", "uvwxy", "ab", " "},
         96, 100, false, 0, 0, {1, 0, 2, 3, 3}},
        {"rotation 90 wraps to the height", {"abcdefghijklmno"}, {"abcdefghij", "klmno"}, 200, 96, false, 90},
        {"rotation -90 wraps as 270", {"abcdefghijklmno"}, {"abcdefghij", "klmno"}, 200, 96, false, -90},
        {"rotation 0 wraps to the width", {"abcdefghijklmno"}, {"abcdefghijklmno"}, 200, 96, false, 0},
        {"tags kept out of the width", {"<b>abcde</b><i>fghij</i>"}, {"abcdefghij"}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLayout layout(c.width, c.height);
        layout.Options(c.wordBreak, true, c.rotation);
        layout.dt.SetGaps(c.paragraphGap, 0, 0);
        SetLines(layout.dt, c.lines);
        EXPECT_EQ(WrappedLines(layout.dt), c.wrapped);
        if (!c.flags.isEmpty()) {
            EXPECT_EQ(ParagraphFlags(layout.dt), c.flags);
        }
        ExpectRecordsMatchCharacters(layout.dt);
    }
}

// Lines longer than any fixed work array: 40,000 characters wrapped, and drawn unwrapped.
TEST(TextWrap, VeryLongLines)
{
    const QString line(40000, u'a');
    FakeLayout layout(96, 100);
    SetLines(layout.dt, {line});
    ASSERT_EQ(layout.dt.WrappedLines.Count(), 4000);
    EXPECT_EQ(layout.dt.WrappedLines.Get(3999), QString(10, u'a'));
    ExpectRecordsMatchCharacters(layout.dt);

    layout.dt.SetOptions(false, true, false, false, false, true, 0);
    SetLines(layout.dt, {line + QStringLiteral(" <b>b</b>")});
    RecordingCanvas canvas;
    layout.dt.DrawText(&canvas, haRight, vaTop);
    ASSERT_EQ(canvas.Records().size(), 2);
    EXPECT_EQ(canvas.Records()[0].Advances.size(), 40001);
    int width = 0;
    for (const TCanvasRecord& r : canvas.Records())
        for (int a : r.Advances)
            width += a;
    EXPECT_EQ(width, int(Round((40000 * 60 + 30 + 60) / 6.25)));
}

TEST(TextWrap, RotationIsKeptAsZeroTo359)
{
    FakeLayout layout;
    for (auto [given, kept] : {std::pair{-90, 270}, {450, 90}, {-450, 270}, {0, 0}, {359, 359}}) {
        layout.Options(false, true, given);
        EXPECT_EQ(layout.dt.Rotation, kept) << given;
    }
}

TEST(TextWrap, SourceTextAndParagraphBreakFlags)
{
    FakeLayout layout;
    SetLines(layout.dt, {"<b>x</b>", "", "abcdefghijklmnopqrstuvwxy"});
    EXPECT_EQ(layout.dt.SourceText, QStringLiteral("<b>x</b>\r\n \r\nabcdefghijklmnopqrstuvwxy\r\n"));
    EXPECT_EQ(layout.dt.GetWrappedText(), QStringLiteral("x\r\n \r\nabcdefghij\r\nklmnopqrst\r\nuvwxy\r\n"));
    layout.dt.SetParaBreaks(true, true);
    EXPECT_EQ(ParagraphFlags(layout.dt), (QList<int>{2, 3, 1, 0, 0}));
    EXPECT_EQ(layout.dt.DeleteTags(QStringLiteral("a<i>b</i>")), QStringLiteral("ab"));
}

TEST(TextMeasure, HeightsAndUnusedSpace)
{
    FakeLayout layout(96, 47);  // 48 pixels high: three lines of 16
    SetLines(layout.dt, {"a", "b", "c"});
    EXPECT_DOUBLE_EQ(layout.dt.TextHeight(), 16);
    EXPECT_DOUBLE_EQ(layout.dt.CalcHeight(), 48);
    EXPECT_DOUBLE_EQ(layout.dt.UnusedSpace(), 0.0001);

    layout.dt.SetGaps(0, 0, -2);  // 14 a line; the last line does not lose its spacing
    EXPECT_DOUBLE_EQ(layout.dt.LineHeight(), 14);
    EXPECT_DOUBLE_EQ(layout.dt.CalcHeight(), 44);
    EXPECT_DOUBLE_EQ(layout.dt.UnusedSpace(), 48 - 3 * 14);

    layout.Size(96, 9);  // less than a line
    layout.dt.SetGaps(0, 0, 0);
    EXPECT_DOUBLE_EQ(layout.dt.UnusedSpace(), 0);

    // A line height of zero or less: every line fits and nothing is left over.
    for (Extended spacing : {-16.0, -40.0}) {
        layout.dt.SetGaps(0, 0, spacing);
        EXPECT_DOUBLE_EQ(layout.dt.UnusedSpace(), 0);
        bool paraBreak = true;
        EXPECT_EQ(layout.dt.GetOutBoundsText(paraBreak), QString());
        EXPECT_FALSE(paraBreak);
        EXPECT_EQ(layout.dt.WrappedLines.Count(), 3);
    }
}

TEST(TextMeasure, CalcWidthTakesTheWidestLine)
{
    FakeLayout layout(96);
    layout.dt.SetGaps(3.2, 1.6, 0);  // 20 and 10 units
    SetLines(layout.dt, {"abcdefghijklmno", "<b>ab</b>"});
    // Wrapped to "abcdefgh" (first line: 480 + 8 x 10 spacing + 20 gap), "ijklmno", "ab".
    ASSERT_EQ(WrappedLines(layout.dt), (QStringList{"abcdefgh", "ijklmno", "ab"}));
    EXPECT_DOUBLE_EQ(layout.dt.CalcWidth(), (480 + 80 + 20) / 6.25);
    // The runs measured are marked as applied.
    EXPECT_TRUE(layout.dt.TagLines.GetItems(2)[0].Unchanged);
}

struct SplitCase
{
    const char* name;
    QStringList lines;
    int width;
    bool wordBreak;
    bool tags;
    QString rest;
    QString kept;
    bool paraBreak;
};

TEST(TextSplit, OutOfBoundsText)
{
    const SplitCase cases[] = {
        {"cut inside a paragraph", {"aaaa bbbb cccc dddd"}, 96, false, false, "cccc dddd\r\n", "aaaa bbbb", true},
        {"cut between paragraphs", {"aaaa", "bbbb"}, 96, false, false, "bbbb\r\n", "aaaa\r\n", false},
        {"hyphen carried", {"пример программы"}, 112, true, false, "раммы\r\n", "пример прог-", true},
        {"cut after a hyphen of the text", {"aaaaaaaaa-bbbb"}, 96, true, false, "bbbb\r\n", "aaaaaaaaa-", true},
        {"word cut without a blank", {"abcdefghijklmno"}, 96, false, false, "klmno\r\n", "abcdefghij", true},
        {"bold red continuation", {"<font color=\"#FF0000\"><b>aaaa bbbb cccc</b></font>"}, 96, false, true,
         "<font color=\"#FF0000\"><b>cccc</b></font>\r\n", "<font color=\"#FF0000\"><b>aaaa bbbb", true},
        {"default colour, underlined italic", {"<u><i>aaaa bbbb cccc"}, 96, false, true,
         "<font color=\"#000000\"><u><i>cccc\r\n", "<u><i>aaaa bbbb", true},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLayout layout(c.width, 15);  // 16 pixels: one line fits
        layout.Options(c.wordBreak, c.tags);
        SetLines(layout.dt, c.lines);
        ExpectRecordsMatchCharacters(layout.dt);
        bool paraBreak = !c.paraBreak;
        EXPECT_EQ(layout.dt.GetOutBoundsText(paraBreak), c.rest);
        EXPECT_EQ(layout.dt.GetInBoundsText(), c.kept);
        EXPECT_EQ(paraBreak, c.paraBreak);
        EXPECT_EQ(layout.dt.WrappedLines.Count(), 1);
    }
}

// A text ending in one or more blanks, at every width from a character to well past the text: at
// the widths where the text fits and only its last blank does not, the blank goes with no line.
// The lines and their records stay in step in the whole text alone, after another line of its
// paragraph and after another paragraph, and in the layout of a part of one line and of what that
// part leaves over.
TEST(TextWrap, TextsEndingInBlanksAtEveryWidth)
{
    const QStringList texts = {"Temperatur ", "value ", "value   ", "Kiln 12 ", "рование ", "Humidity 45 % ",
                               "value </b>", "<b>value </b> ", "value <nowrap> </nowrap>", " ", "a  "};
    const QList<QStringList> shapes = {{"%1"}, {"aaaa %1"}, {"abc", "%1"}};
    for (const QString &text : texts)
        for (const QStringList &shape : shapes)
            for (int width = 4; width <= 150; ++width) {
                SCOPED_TRACE(testing::Message() << '"' << text.toStdString() << "\" in " << shape.join(u'|').toStdString()
                                                << ", width " << width);
                QStringList lines;
                for (const QString &line : shape)
                    lines << (line.contains(QStringLiteral("%1")) ? line.arg(text) : line);
                FakeLayout layout(width, 1000);
                SetLines(layout.dt, lines);
                ExpectRecordsMatchCharacters(layout.dt);
                const QStringList whole = WrappedLines(layout.dt);
                // A part one line high, laid out only as far as it needs, and the rest after it.
                layout.Size(width, 15);
                TWideStrings source;
                for (const QString &line : lines)
                    source.Add(line);
                layout.dt.SetText(&source, 1);
                ExpectRecordsMatchCharacters(layout.dt);
                SetLines(layout.dt, lines);
                bool paraBreak = false;
                const QString rest = layout.dt.GetOutBoundsText(paraBreak);
                ASSERT_EQ(WrappedLines(layout.dt), whole.mid(0, 1));
                layout.Size(width, 1000);
                TWideStrings restLines;
                restLines.SetTextStr(rest);
                layout.dt.SetText(&restLines);
                ExpectRecordsMatchCharacters(layout.dt);
                if (!rest.isEmpty())
                    EXPECT_EQ(WrappedLines(layout.dt).join(u'|').toStdString(), whole.mid(1).join(u'|').toStdString());
            }
}

// Liberation Sans 10 pt, at the widths around 72 pixels where "Temperatur" fits and its blank
// does not.
TEST(TextWrap, ARealFontTextEndingInABlank)
{
    auto font = MakeFont(QStringLiteral("Liberation Sans"));
    for (int width = 60; width <= 80; ++width) {
        SCOPED_TRACE(width);
        TfrxDrawText dt;
        dt.SetFont(font.get());
        dt.SetOptions(true, false, false, false, false, true, 0);
        const TfrxIntRect area{0, 0, width, 100};
        dt.SetDimensions(1, 1, 1, area, area);
        SetLines(dt, {"Temperatur "});
        ExpectRecordsMatchCharacters(dt);
        EXPECT_EQ(WrappedLines(dt).join(QString()).trimmed(), QStringLiteral("Temperatur"));
    }
}

// The text split into parts of two lines, each laid out from what the part before left over: the
// parts hold the lines of the whole text, each character in its format there.
void ExpectPartsAsInTheWholeText(const QString &text, bool wordBreak, TFontStyles style = {})
{
    auto font = MakeFont(QStringLiteral("Arial"), 10, style);
    FakeLayout whole(150, 100000);
    whole.dt.SetFont(font.get());
    whole.Options(wordBreak);
    SetLines(whole.dt, {text});
    const QStringList lines = WrappedLines(whole.dt);
    ASSERT_GT(lines.size(), 10);
    FakeLayout part(150, 32);  // two lines of 16 pixels
    part.dt.SetFont(font.get());
    part.Options(wordBreak);
    QString rest = text;
    int done = 0;
    for (int guard = 0; guard < 100 && !rest.isEmpty(); ++guard) {
        TWideStrings restLines;
        restLines.SetTextStr(rest);
        part.dt.SetText(&restLines);
        for (int k = 0; k < part.dt.WrappedLines.Count() && done + k < lines.size(); ++k) {
            ASSERT_EQ(part.dt.WrappedLines.Get(k).toStdString(), lines[done + k].toStdString()) << "line " << done + k;
            const TfrxHTMLTags &got = part.dt.TagLines.GetItems(k);
            const TfrxHTMLTags &want = whole.dt.TagLines.GetItems(done + k);
            for (int j = 0; j < want.Count(); ++j)
                ASSERT_TRUE(got[j].SameFormat(want[j])) << "line " << done + k << ", character " << j;
        }
        bool paraBreak = false;
        rest = part.dt.GetOutBoundsText(paraBreak);
        done += part.dt.WrappedLines.Count();
    }
    EXPECT_EQ(done, lines.size());
}

// Whatever format runs over the cuts (a run of some twenty lines over many cuts), the parts are
// laid out, measured and drawn as that stretch of the whole text.
TEST(TextSplit, PartsHaveTheLinesAndFormatsOfTheWholeText)
{
    QString prose;
    for (int w = 0; w < 80; ++w)
        prose += QStringLiteral("w%1 ").arg(w * 7 % 13, w % 3 + 1, 10, QLatin1Char('o'));
    const QStringList tags = {"sub", "sup", "strike", "nowrap", "b", "i", "u", "font color=\"#FF0000\""};
    for (const QString &tag : tags)
        for (bool wordBreak : {false, true}) {
            SCOPED_TRACE(testing::Message() << tag.toStdString() << ", word break " << wordBreak);
            const QString close = tag.section(u' ', 0, 0);
            ExpectPartsAsInTheWholeText(
                QStringLiteral("Lead <%1>%2</%3> and the tail <b>in bold</b> end").arg(tag, prose.trimmed(), close),
                wordBreak);
        }
    // A style of the font that a tag ends stays ended in the later parts.
    for (const auto &[style, tag] : {std::pair{fsBold, "b"}, {fsItalic, "i"}, {fsUnderline, "u"}, {fsStrikeOut, "strike"}}) {
        SCOPED_TRACE(tag);
        ExpectPartsAsInTheWholeText(QStringLiteral("Lead </%1>%2 <%1>tail</%1> end").arg(QLatin1String(tag), prose.trimmed()),
                                    false, TFontStyles{style});
    }
}

// A line measured a window at a time whose last blank stands before tags alone: the window that
// ends inside those tags leaves no line for the next window to begin, as the whole line has none.
TEST(TextMeasure, ALineEndingInABlankAndTagsIsCountedAsWhole)
{
    FakeLayout layout(2, 1000);  // narrower than a blank: a line a character
    for (const QString &text : {QStringLiteral("ab cd value </b>"), QStringLiteral("<b>x</b> y <i>z </i></b>")}) {
        TWideStrings lines;
        lines.Add(text);
        layout.dt.SetText(&lines);
        const int whole = layout.dt.WrappedLines.Count();
        for (int window = 2; window < text.size(); ++window) {
            layout.dt.HeightWindow = window;
            layout.dt.SetTextForHeight(&lines);
            EXPECT_EQ(layout.dt.WrappedLines.Count(), whole) << text.toStdString() << ", window " << window;
        }
    }
}

// A system colour is carried over as the colour it stands for.
TEST(TextSplit, ContinuationColourOfASystemColour)
{
    FakeLayout layout(96, 15);
    auto font = MakeFont();
    font->SetColor(clWindowText);
    layout.dt.SetFont(font.get());
    SetLines(layout.dt, {"aaaa", "bbbb"});
    bool paraBreak = false;
    EXPECT_EQ(layout.dt.GetOutBoundsText(paraBreak), QStringLiteral("<font color=\"#000000\">bbbb\r\n"));
}

// One paragraph of words, tags, Russian words to hyphenate (one whose break positions hang on a
// vowel after a long run of consonants) and surrogate pairs.
QString MixedParagraph()
{
    return QStringLiteral(
        "Glaze <b>kiln программирование</b> illicit WWWWW <nowrap>held as one</nowrap> H<sub>2</sub>O "
        "<font color=\"#FF0000\">red программирование</font> \U0001F600\U0001F600\U0001F600 "
        "переключательпереключатель обвгджзклмнпрстфхцчшщбвгджзклмнпрстфхцчшща cone <u>six</u> "
        "<font color=\"#00FF00\">green <i>soak</i></font> "
        "a-b-c-d-e-f <strike>struck</strike> <sup>up</sup> and the kiln cools slowly through the night");
}

// A line cut anywhere wraps, as far as the layout calls its lines final, as the whole line does:
// the final lines, and where the line after them begins and in what format, are the whole line's.
// The cuts fall inside tags, words, hyphenated words and surrogate pairs.
TEST(TextSplit, ACutLineBreaksWhereTheWholeLineDoes)
{
    const QString text = MixedParagraph();
    auto font = MakeFont(QStringLiteral("Liberation Sans"));
    const TfrxIntRect area{0, 0, 110, 1000};
    for (bool wordBreak : {false, true})
        for (bool tags : {false, true}) {
            SCOPED_TRACE(testing::Message() << "word break " << wordBreak << ", tags " << tags);
            TfrxDrawText dt;
            dt.SetFont(font.get());
            dt.SetOptions(true, tags, false, wordBreak, false, true, 0);
            dt.SetDimensions(1, 1, 1, area, area);
            TWideStrings whole;
            whole.Add(text);
            dt.SetText(&whole);
            const QStringList lines = WrappedLines(dt);
            ASSERT_GT(lines.size(), 10);
            std::vector<TfrxHTMLTag> starts;
            for (int k = 0; k < lines.size(); ++k)
                starts.push_back(dt.TagLines.GetItems(k)[0]);
            int mostCertain = 0;
            for (int cut = 1; cut < text.size(); ++cut) {
                TWideStrings cutText;
                cutText.Add(text.left(cut));
                dt.SetText(&cutText, INT_MAX, true);
                const int certain = dt.CertainLines;
                ASSERT_LT(certain, dt.WrappedLines.Count()) << cut;
                ASSERT_LT(certain, lines.size()) << cut;
                for (int k = 0; k < certain; ++k)
                    ASSERT_EQ(dt.WrappedLines.Get(k), lines[k]) << "cut " << cut << ", line " << k;
                const TfrxHTMLTag &next = dt.TagLines.GetItems(certain)[0];
                EXPECT_EQ(next.SourcePos, starts[size_t(certain)].SourcePos) << cut;
                EXPECT_EQ(next.FontStyle, starts[size_t(certain)].FontStyle) << cut;
                EXPECT_EQ(next.FontColor, starts[size_t(certain)].FontColor) << cut;
                mostCertain = std::max(mostCertain, certain);
            }
            // Short of its last characters, the line gives all but its last lines.
            EXPECT_GE(mostCertain, lines.size() - 2);
        }
}

// A paragraph longer than the height window is counted a window at a time, in as many lines as
// whole, the format of the lines before it carried into it.
TEST(TextMeasure, ALongParagraphIsCountedAWindowAtATime)
{
    auto font = MakeFont(QStringLiteral("Liberation Sans"));
    const TfrxIntRect area{0, 0, 110, 1000};
    TWideStrings text;
    for (const QString &line :
         {QStringLiteral("<b>bold <sub>low <nowrap>kept"), MixedParagraph(), QStringLiteral("end")})
        text.Add(line);
    for (bool wordBreak : {false, true})
        for (bool tags : {false, true}) {
            SCOPED_TRACE(testing::Message() << "word break " << wordBreak << ", tags " << tags);
            TfrxDrawText dt;
            dt.SetFont(font.get());
            dt.SetOptions(true, tags, false, wordBreak, false, true, 0);
            dt.SetDimensions(1, 1, 1, area, area);
            dt.SetGaps(12, 0, 0);  // first lines narrower than the others
            dt.SetText(&text);
            const int lines = dt.WrappedLines.Count();
            const Extended height = dt.CalcHeight();
            for (int window : {12, 37, 64, 150, 400}) {
                dt.HeightWindow = window;
                dt.SetTextForHeight(&text);
                EXPECT_EQ(dt.WrappedLines.Count(), lines) << window;
                EXPECT_EQ(dt.CalcHeight(), height) << window;
            }
        }
}

TEST(TextSplit, EverythingFitsOrNothingDoes)
{
    FakeLayout layout(96, 100);
    SetLines(layout.dt, {"aaaa", "bbbb"});
    bool paraBreak = true;
    EXPECT_EQ(layout.dt.GetOutBoundsText(paraBreak), QString());
    EXPECT_FALSE(paraBreak);

    layout.Size(96, 5);
    SetLines(layout.dt, {"aaaa", "bbbb"});
    EXPECT_EQ(layout.dt.GetOutBoundsText(paraBreak), QStringLiteral("<font color=\"#000000\">aaaa\r\nbbbb\r\n"));
    EXPECT_FALSE(paraBreak);
    EXPECT_EQ(layout.dt.GetInBoundsText(), QString());
}

}  // namespace
