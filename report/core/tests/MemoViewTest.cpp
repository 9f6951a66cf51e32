// The text object: published properties and stored rules, filling and formatting of values,
// macros, geometry with the round-number measurer, and the attribute text of prepared memos.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <random>
#include <thread>

#include "platform/graphics/RecordingCanvas.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypeInfo.h"
#include "report/core/Bands.h"
#include "report/core/DataSets.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Styles.h"
#include "report/core/Variables.h"
#include "report/core/tests/TextLayoutFixture.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/core/tests/support/ViewTestKit.h"

namespace {

using support::PublishedNames;
using support::XmlLintAccepts;
// The names are appended to this directly, so it has to end with a blank.
const QString &Common = support::CommonViewProperties;

// Sets the process separators for a scope.
class ScopedSeparators
{
public:
    // The whole settings record is copied before the two separators change, so the destructor can
    // put it back as one piece.
    ScopedSeparators(QChar decimal, QChar thousand) : saved_(FormatSettings)
    {
        FormatSettings.DecimalSeparator = decimal;
        FormatSettings.ThousandSeparator = thousand;
    }
    // Runs on an early return from a failed ASSERT too, so later tests see the former separators.
    ~ScopedSeparators() { FormatSettings = saved_; }

private:
    TFormatSettings saved_;
};

// The memo's text without the line break its list adds after the last line.
QString Plain(TfrxCustomMemoView *memo)
{
    QString text = memo->Text();
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    return text;
}

// A memo on a band of its own, without a report.
struct LoneMemo {
    // The memo is made without an owner and then hung on the band. The struct deletes nothing
    // itself and memo is a plain pointer, so use it only while the struct lives.
    LoneMemo(Extended left, Extended top, Extended width, Extended height) : memo(new TfrxMemoView(nullptr))
    {
        memo->SetParent(&band);
        memo->SetBounds(left, top, width, height);
    }
    TfrxMasterData band{nullptr};
    TfrxMemoView *memo;
};

// Builds the smallest tree a printed memo needs: report, page, band, memo. The three plain
// pointers belong to the report's tree; the fixture frees only the report.
class MemoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        report = support::NewSilentReport();
        page = new TfrxReportPage(report.get());
        page->SetName(QStringLiteral("Page1"));
        band = new TfrxMasterData(report.get());
        band->SetParent(page);
        band->SetName(QStringLiteral("MasterData1"));
        memo = new TfrxMemoView(report.get());
        memo->SetParent(band);
        memo->SetName(QStringLiteral("Memo1"));
        memo->SetBounds(0, 0, 200, 40);
        // Comes after the objects are in place and named. A test that adds a script function
        // afterwards has to call it again.
        report->PrepareScript();
    }
    // The second argument is expression source, not a value: a string needs its own quotes, as in
    // "'Kiln'", while "3.5" is a number.
    void SetVar(const char *name, const char *expression)
    {
        report->Variables()->SetVariable(QString::fromUtf8(name), QString::fromUtf8(expression));
    }
    // The memo's text after the printing cycle's GetData.
    QString Filled(const QString &text)
    {
        // The memo keeps the filled text afterwards, so each fill has to set its template text
        // again.
        memo->SetText(text);
        memo->GetData();
        return Plain(memo);
    }

    // Declared before the report and so destroyed after it: the engine is still there while the
    // report goes.
    support::ScopedTestEngine engine;
    std::unique_ptr<TfrxReport> report;
    TfrxReportPage *page = nullptr;
    TfrxMasterData *band = nullptr;
    TfrxMemoView *memo = nullptr;
};

}  // namespace

// Names are compared as one joined string, so a property that is added, dropped or moved fails
// here. The system memo publishes a shorter list in an order of its own, with VAlign before
// WordWrap.
TEST(MemoPublished, TypeInformationOrder)
{
    const QList<std::pair<TClass, QString>> cases = {
        {TfrxMemoView::StaticClass(),
         Common + "StretchMode FirstParaBreak LastParaBreak Cursor TagStr URL AutoWidth AllowExpressions "
                  "AllowHTMLTags BrushStyle CharSpacing Clipped Color DataField DataSet DataSetName DisplayFormat "
                  "ExpressionDelimiters FlowTo Font Frame GapX GapY HAlign HideZeros Highlight LineSpacing Memo "
                  "ParagraphGap ParentFont Rotation RTLReading Style SuppressRepeated Underlines UseDefaultCharset "
                  "WordBreak WordWrap Wysiwyg VAlign"},
        {TfrxSysMemoView::StaticClass(),
         Common + "StretchMode FirstParaBreak LastParaBreak Cursor TagStr URL AutoWidth BrushStyle CharSpacing "
                  "Color DisplayFormat Font Frame GapX GapY HAlign HideZeros Highlight Memo ParentFont Rotation "
                  "RTLReading Style SuppressRepeated VAlign WordWrap"},
        {TfrxHighlight::StaticClass(), "Active Font Color Condition"},
        {TfrxFormat::StaticClass(), "DecimalSeparator ThousandSeparator FormatStr Kind"},
    };
    for (const auto &[cls, expected] : cases)
        EXPECT_EQ(PublishedNames(cls).join(u' '), expected) << cls->ClassName.toStdString();
}

// Each row changes one property and expects the stored rule to say yes. The lambda works on a new
// memo, so no row sees the change of another.
TEST(MemoPublished, StoredRules)
{
    struct Row { const char *property; std::function<void(TfrxMemoView &)> change; };
    const QList<Row> rows = {
        {"GapX", [](TfrxMemoView &m) { m.GapX = 3; }},
        {"GapY", [](TfrxMemoView &m) { m.GapY = 0; }},
        {"LineSpacing", [](TfrxMemoView &m) { m.LineSpacing = 0; }},
        {"CharSpacing", [](TfrxMemoView &m) { m.CharSpacing = 1; }},
        {"ParagraphGap", [](TfrxMemoView &m) { m.ParagraphGap = 4; }},
        {"ExpressionDelimiters", [](TfrxMemoView &m) { m.ExpressionDelimiters = QStringLiteral("<%,%>"); }},
        {"Highlight", [](TfrxMemoView &m) { m.Highlight()->Condition = QStringLiteral("A > 1"); }},
        {"WordWrap", [](TfrxMemoView &m) { m.WordWrap = false; }},
        {"Clipped", [](TfrxMemoView &m) { m.Clipped = false; }},
        {"Rotation", [](TfrxMemoView &m) { m.SetRotation(90); }},
    };
    TfrxMemoView fresh(nullptr);
    for (const Row &row : rows) {
        const TPropInfo *info = TfrxMemoView::StaticClass()->FindProperty(QString::fromLatin1(row.property));
        ASSERT_NE(info, nullptr) << row.property;
        // WordWrap, Clipped and Rotation are exempt: for them the condition is false whatever
        // IsStored says, so their answer on an unchanged memo is not pinned.
        EXPECT_FALSE(info->IsStored(&fresh) && info->Name != u"WordWrap" && info->Name != u"Clipped" &&
                     info->Name != u"Rotation") << row.property;
        TfrxMemoView changed(nullptr);
        row.change(changed);
        EXPECT_TRUE(info->IsStored(&changed)) << row.property;
    }
    // A blank condition does not store the highlight.
    fresh.Highlight()->Condition = QStringLiteral("  ");
    EXPECT_FALSE(TfrxMemoView::StaticClass()->FindProperty(QStringLiteral("Highlight"))->IsStored(&fresh));
    // Asks again after the condition of the same memo was touched: the highlight's change must not
    // make the other properties stored.
    for (const char *name : {"GapX", "GapY", "LineSpacing", "CharSpacing", "ParagraphGap", "ExpressionDelimiters"})
        EXPECT_FALSE(TfrxMemoView::StaticClass()->FindProperty(QString::fromLatin1(name))->IsStored(&fresh)) << name;
}

// Full turns are dropped by a remainder that keeps the sign: 450 becomes 90 and -450 becomes -90.
// Bringing angles into 0 to 359 would turn -90 into 270 and fail here.
TEST(MemoProperties, RotationKeepsItsSign)
{
    TfrxMemoView memo(nullptr);
    memo.SetRotation(450);
    EXPECT_EQ(memo.Rotation(), 90);
    memo.SetRotation(-90);
    EXPECT_EQ(memo.Rotation(), -90);
    memo.SetRotation(-450);
    EXPECT_EQ(memo.Rotation(), -90);
}

// Active is the result of evaluating the condition for one row, so copying the settings must not
// copy it. The defaults checked first, Arial 10 in red, are also what the drawing test below looks
// for.
TEST(MemoProperties, HighlightAssignLeavesActive)
{
    TfrxHighlight source, target;
    EXPECT_EQ(source.Font()->Name(), QStringLiteral("Arial"));
    EXPECT_EQ(source.Font()->Size(), 10);
    EXPECT_EQ(source.Font()->Color(), clRed);
    source.Active = true;
    source.Color = clYellow;
    source.Condition = QStringLiteral("Value > 0");
    source.Font()->SetSize(14);
    target.Assign(&source);
    EXPECT_FALSE(target.Active);
    EXPECT_EQ(target.Color, clYellow);
    EXPECT_EQ(target.Condition, source.Condition);
    EXPECT_EQ(target.Font()->Size(), 14);
}

TEST_F(MemoTest, FillingAndFormattingTable)
{
    SetVar("A", "1");
    SetVar("B", "2");
    SetVar("Price", "3.5");
    SetVar("Total", "1234.5");
    SetVar("Zero", "0");
    // The text '0' stands beside the number 0 because HideZeros blanks the number and leaves the
    // text: "[Zero]|[ZeroText]" gives "|0".
    SetVar("ZeroText", "'0'");
    SetVar("Yes", "True");
    SetVar("No", "False");
    // The value looks like the start of a format suffix. In the IIF case the same two characters
    // stand inside quotes and must not cut the expression there.
    SetVar("S", "' #'");
    SetVar("Day", "EncodeDate(2024, 3, 9)");
    SetVar("Name", "'Kiln'");
    // The defaults are a decimal point, a thousands comma, square brackets and shown zeros; a row
    // names only what differs, up to the last field it needs.
    struct Case
    {
        const char *text;
        const char *expected;
        QChar decimal = u'.';
        QChar thousand = u',';
        const char *delimiters = "[,]";
        bool hideZeros = false;
    };
    // The letter after # is the kind and the rest is the picture: "#dd mmm yy" is a date with
    // picture "d mmm yy", hence "9 Mar 24" with a one-digit day. A boolean picture lists the false
    // text, then the true one; with a single entry that entry is the true text and false prints
    // nothing. "#n%2.2f" gives "3.50" even under a decimal comma, since the picture brings its own
    // separator.
    const QList<Case> cases = {
        {"Sum: [A] of [B]", "Sum: 1 of 2"},
        {"x <%A%> [A]", "x 1 [A]", u'.', u',', "<%,%>"},
        {"[Price #n%2.2f]", "3.50", u',', u'.'},
        {"[IIF(<S> = ' #', 1, 2)]", "1"},
        {"[Yes #bNo,Yes]/[No #bNo,Yes]", "Yes/No"},
        {"[Yes #bYes]/[No #bYes]", "Yes/"},
        {"[Day #dyyyy-mm-dd]", "2024-03-09"},
        {"[Day #dd mmm yy]", "9 Mar 24"},
        {"[Day #Thh:nn]", "00:00"},
        // A "d" or "u" format takes the value as an integer.
        {"[B #n%3d]|[B #n%u]", "  2|2"},
        {"[Zero]|[ZeroText]", "|0", u'.', u',', "[,]", true},
        {"[Zero]", "0"},
        // A text does not fit a numeric picture: its plain text.
        {"[Name #n%2.2f]", "Kiln"},
        // Grouping and decimal separators of the picture, under both process conventions.
        {"[Total #n#,##0.00]", "1,234.50", u'.', u','},
        {"[Total #n#,##0.00]", "1,234.50", u',', u'.'},
        {"[Total #n#.##0,00]", "1.234,50", u'.', u','},
        {"[Total #n#.##0,00]", "1.234,50", u',', u'.'},
        {"[Total #n%-8.1f]|", "1234.5  |"},
        // An empty delimiter means no expressions.
        {"[A] x", "[A] x", u'.', u',', "[,"},
        {"[A] x", "[A] x", u'.', u',', "[]"},
    };
    for (const Case &c : cases) {
        // Made anew in each pass, so the process separators are back before the next case sets its
        // own.
        ScopedSeparators separators(c.decimal, c.thousand);
        // Set for every case, defaults included, because the memo is shared by the whole table.
        memo->ExpressionDelimiters = QString::fromUtf8(c.delimiters);
        memo->HideZeros = c.hideZeros;
        EXPECT_EQ(Filled(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
    }
}

// The text with its expressions replaced in one pass over the whole text, each value skipped once
// it is in: what a memo's printing must give for any text, whatever it printed before.
QString ExpandedInOnePass(TfrxCustomMemoView *memo, QString s, QStringView open, QStringView close)
{
    if (!s.contains(open))
        return s;
    // Positions i and j count from 1, as frxGetBrackedVariableW expects, so the QString calls use
    // i - 1.
    int i = 1;
    while (i <= s.size()) {
        if (!QStringView(s).mid(i - 1).startsWith(open)) {
            ++i;
            continue;
        }
        int j = 0;
        const QString expression = frxGetBrackedVariableW(s, open, close, i, j);
        // No complete expression starts here: the closing delimiter is missing. The rest of the
        // text, later openings included, then stays as it is.
        if (i == j || !QStringView(s).left(j).endsWith(close))
            break;
        // j is the last character of the closing delimiter. In "x [A]" i is 3 and j is 5, so three
        // characters go.
        s.remove(i - 1, j - i + 1);
        const QString value = memo->CalcAndFormat(expression);
        s.insert(i - 1, value);
        // Stepping over the value keeps brackets inside it from being evaluated. With a variable B
        // whose value is "[B]", the loop would otherwise not end.
        i += int(value.size());
    }
    return s;
}

// Compares the memo's own fill with the plain one-pass reference on random texts, malformed ones
// included. Both must give the same text, or both must fail.
TEST_F(MemoTest, GeneratedTextsFillAsInOnePass)
{
    SetVar("A", "1");
    SetVar("B", "'[B]'");
    // A value ending in #13 can meet a "\n" piece and form a single line break with it. That shows
    // only when the text is split into lines after all values are in.
    SetVar("CR", "'x' + #13");
    SetVar("LF", "'y' + #10");
    SetVar("Sep", "#$2028");
    SetVar("Empty", "''");
    // Pieces that make expressions, brackets left open or closed twice, quotes around brackets,
    // line breaks of each kind, and values that end with one.
    const QStringList pieces = {
        "[A]", "[B]", "[CR]", "[LF]", "[Sep]", "[Empty]", "[A #n%2.2f]", "<%A%>", "<%LF%>", "[", "]", "<%", "%>",
        "'", "\"", "x", " ", "\r\n", "\n", "\r", "[IIF(A = 1, ']', '[')]", "['[' + B]", "[[A]]"};
    const QStringList delimiters = {"[,]", "<%,%>"};
    const uint seeds = 400;
    for (uint seed = 1; seed <= seeds; ++seed) {
        // The standard fixes the sequence of mt19937, and the plain remainders below add nothing
        // that depends on the library, so a reported seed gives the same text everywhere.
        std::mt19937 random(seed);
        QString text;
        const int count = int(random() % 8);
        for (int k = 0; k < count; ++k)
            text += pieces[int(random() % pieces.size())];
        memo->ExpressionDelimiters = delimiters[int(random() % delimiters.size())];
        // Both delimiter pairs hold exactly one comma, so the position is valid for the two cuts
        // that follow.
        const qsizetype comma = memo->ExpressionDelimiters.indexOf(u',');
        const QString open = memo->ExpressionDelimiters.left(comma), close = memo->ExpressionDelimiters.mid(comma + 1);
        // Printed twice, as rows print one text, then the next text.
        for (int row = 0; row < 2; ++row) {
            // The reference reads the text back from the memo, so it starts from the same line
            // form, final break included, as GetData does.
            memo->SetText(text);
            QString expected, actual;
            bool expectedFails = false, actualFails = false;
            try {
                // Passing the result through a string list gives its line breaks the form the
                // memo's own list would give them.
                TWideStrings lines;
                lines.SetTextStr(ExpandedInOnePass(memo, memo->Text(), open, close));
                expected = lines.GetTextStr();
            } catch (const Exception &) {
                expectedFails = true;
            }
            // Set again so that the fill starts from the template whatever the evaluation of the
            // reference did to the memo.
            memo->SetText(text);
            try {
                memo->GetData();
                actual = memo->Text();
            } catch (const Exception &) {
                actualFails = true;
            }
            // Only the fact of failing is compared, not the message. After a failure there is no
            // text to compare.
            ASSERT_EQ(actualFails, expectedFails) << "seed " << seed << ": " << text.toStdString();
            if (!expectedFails)
                ASSERT_EQ(actual, expected) << "seed " << seed << ": " << text.toStdString();
        }
    }
}

// An expression that changes the memo's text while it is printed changes neither this row's text
// nor the cut the next row is printed from.
TEST_F(MemoTest, ExpressionThatChangesItsMemo)
{
    SetVar("A", "1");
    report->AddFunction(QStringLiteral("function Change: String"));
    // The handler gets the name in capitals although the function is declared as Change.
    report->OnUserFunction = [this](const QString &name, Variant &) -> Variant {
        if (name != u"CHANGE")
            return Variant();
        // Both changes happen in the middle of the fill: [A] is still to come and must be found
        // with the old text and the old brackets.
        memo->SetText(QStringLiteral("[A]!"));
        memo->ExpressionDelimiters = QStringLiteral("<,>");
        return QStringLiteral("c");
    };
    // The function was added after the fixture had prepared the script.
    report->PrepareScript();
    EXPECT_EQ(Filled(QStringLiteral("[Change] [A]")), QStringLiteral("c 1"));
    // The handler left its own delimiters behind; the next rows need the brackets again.
    memo->ExpressionDelimiters = QStringLiteral("[,]");
    // This is the very text the handler had set while "<,>" was in force. Taking it as already
    // analysed would print "[A]!" unexpanded.
    EXPECT_EQ(Filled(QStringLiteral("[A]!")), QStringLiteral("1!"));
    EXPECT_EQ(Filled(QStringLiteral("[A]?")), QStringLiteral("1?"));
}

// Code page 1252 has no Cyrillic letters, so a name that went through it on the way to the
// variable lookup would no longer be found.
TEST_F(MemoTest, CyrillicNameSurvivesANarrowCodePage)
{
    qputenv("KILNAR_ANSI_CODEPAGE", "1252");
    SetVar("Дата", "'ok'");
    memo->Font()->SetCharset(0);
    const QString text = Filled(QStringLiteral("[Дата]"));
    // The environment belongs to the whole process, so the variable is removed as soon as the fill
    // is done.
    qunsetenv("KILNAR_ANSI_CODEPAGE");
    EXPECT_EQ(text, QStringLiteral("ok"));
}

// An expression without a # suffix takes the memo's DisplayFormat. In the numeric picture the
// comma and the point only mark where separators go; the characters come from the format's two
// separator properties, so 1234.5 prints as "1 234,50" under opposite process settings.
TEST_F(MemoTest, DisplayFormatAppliesWithoutSuffix)
{
    SetVar("Total", "1234.5");
    memo->DisplayFormat()->Kind = fkNumeric;
    memo->DisplayFormat()->FormatStr = QStringLiteral("#,##0.00");
    memo->DisplayFormat()->DecimalSeparator = QStringLiteral(",");
    memo->DisplayFormat()->ThousandSeparator = QStringLiteral(" ");
    ScopedSeparators separators(u'.', u',');
    EXPECT_EQ(Filled(QStringLiteral("[Total]")), QStringLiteral("1 234,50"));
    memo->DisplayFormat()->Kind = fkBoolean;
    // The false text comes first, as in a # suffix.
    memo->DisplayFormat()->FormatStr = QStringLiteral("off,on");
    SetVar("Flag", "True");
    EXPECT_EQ(Filled(QStringLiteral("[Flag]")), QStringLiteral("on"));
}

TEST_F(MemoTest, HighlightSuppressAndValue)
{
    SetVar("A", "5");
    // Value is the result of the expression just filled in. 5 turns the highlight on and 2 turns
    // it off, so Active is set anew by each fill and does not stick.
    memo->Highlight()->Condition = QStringLiteral("Value > 3");
    EXPECT_EQ(Filled(QStringLiteral("[A]")), QStringLiteral("5"));
    EXPECT_TRUE(memo->Highlight()->Active);
    EXPECT_EQ(report->GetLocalValue().AsInteger(), 5);
    SetVar("A", "2");
    Filled(QStringLiteral("[A]"));
    EXPECT_FALSE(memo->Highlight()->Active);

    memo->Highlight()->Condition.clear();
    memo->SuppressRepeated = true;
    // The fill before this one gave 2 as well, but without suppression, so this one still prints.
    // The repeat is blank, and ResetSuppress makes the same value print once more.
    EXPECT_EQ(Filled(QStringLiteral("[A]")), QStringLiteral("2"));
    EXPECT_EQ(Filled(QStringLiteral("[A]")), QString());
    memo->ResetSuppress();
    EXPECT_EQ(Filled(QStringLiteral("[A]")), QStringLiteral("2"));
}

// Macros outlast the data pass: GetData leaves them in the text, and ExtractMacros replaces them
// later, when the page total and the copy number are known.
TEST_F(MemoTest, Macros)
{
    memo->SetText(QStringLiteral("Page of [TotalPages#], [CopyName#]"));
    memo->GetData();
    EXPECT_EQ(Plain(memo), QStringLiteral("Page of [TotalPages#], [CopyName#]"));
    // The copy number is appended to the name, so copy 1 looks up CopyName1. The global variables
    // are shared by the process, hence the removal below.
    frxGlobalVariables()->SetVariable(QStringLiteral("CopyName1"), QStringLiteral("Original"));
    memo->MacroTotalPages = 7;
    memo->MacroCopyNo = 1;
    memo->ExtractMacros();
    EXPECT_EQ(Plain(memo), QStringLiteral("Page of 7, Original"));
    frxGlobalVariables()->DeleteVariable(QStringLiteral("CopyName1"));

    // With the variable gone the macro becomes empty text instead of staying visible, and its name
    // is found in lower case too.
    memo->SetText(QStringLiteral("[copyname#]|"));
    memo->ExtractMacros();
    EXPECT_EQ(Plain(memo), QStringLiteral("|"));
}

// Diff writes the properties that differ from the template as XML attributes, the text as u. The
// call also moves the paragraph flags on, so two calls in a row can give different strings.
TEST_F(MemoTest, DiffItemsAndText)
{
    TfrxMemoView templ(nullptr);
    templ.SetBounds(0, 0, 200, 40);
    struct Case { QStringList lines; const char *u; };
    // The empty memo equals its template and still gets u="": the text is written whether or not
    // it differs.
    const QList<Case> cases = {
        {{}, ""},
        {{QStringLiteral("one & <two>")}, "one &#38; &#60;two&#62;"},
        {{QStringLiteral("one"), QStringLiteral("two")}, "one&#13;&#10;two"},
    };
    for (const Case &c : cases) {
        memo->Memo()->Clear();
        for (const QString &l : c.lines)
            memo->Memo()->Add(l);
        const QString diff = memo->Diff(&templ);
        const qsizetype at = diff.indexOf(QStringLiteral(" u=\""));
        // The search string is four characters long, so the value starts at at + 4 and runs to the
        // next quote.
        ASSERT_GE(at, 0) << diff.toStdString();
        const qsizetype end = diff.indexOf(u'"', at + 4);
        EXPECT_EQ(diff.mid(at + 4, end - at - 4), QString::fromUtf8(c.u)) << diff.toStdString();
        EXPECT_TRUE(XmlLintAccepts(("<m" + diff + "/>").toUtf8()));
    }

    memo->SetText(QStringLiteral("x"));
    memo->GapX = 4;
    memo->HAlign = haRight;
    memo->SetRotation(90);
    memo->DisplayFormat()->Kind = fkNumeric;
    memo->LastParaBreak = true;
    QString diff = memo->Diff(&templ);
    // Enumerations are written as their ordinals, so haRight and fkNumeric both appear as 1.
    const QStringList order = {" GapX=\"4\"", " HAlign=\"1\"", " u=\"x\"", " Rotation=\"90\"",
                               " DisplayFormat.Kind=\"1\"", " LastParaBreak=\"1\""};
    // Starting at -1 makes a missing item fail too, since indexOf then returns -1, which is not
    // greater.
    qsizetype last = -1;
    for (const QString &item : order) {
        const qsizetype at = diff.indexOf(item);
        EXPECT_GT(at, last) << item.toStdString() << " in " << diff.toStdString();
        last = at;
    }
    EXPECT_FALSE(diff.contains(QStringLiteral("FirstParaBreak")));
    // The flags move on: the next part starts inside the paragraph.
    EXPECT_TRUE(memo->FirstParaBreak);
    EXPECT_FALSE(memo->LastParaBreak);
    // The second call writes FirstParaBreak, which the first one had set, and then clears it: the
    // flag lasts for one written part.
    diff = memo->Diff(&templ);
    EXPECT_TRUE(diff.contains(QStringLiteral(" FirstParaBreak=\"1\"")));
    EXPECT_FALSE(diff.contains(QStringLiteral("LastParaBreak")));
    EXPECT_FALSE(memo->FirstParaBreak);

    // A memo sizing its own width writes no width.
    memo->SetWidth(120);
    EXPECT_TRUE(memo->Diff(&templ).contains(QStringLiteral(" w=\"120\"")));
    // Nothing but AutoWidth changes here, and the width still differs from the template's 200.
    memo->AutoWidth = true;
    EXPECT_FALSE(memo->Diff(&templ).contains(QStringLiteral(" w=")));
}

// Saves a report whose memo has many properties away from their defaults, loads it into a second
// report and saves that one. Spot checks cover values and links; the comparison of the two saved
// memo elements covers the rest.
TEST_F(MemoTest, RoundTripThroughTheSerializer)
{
    memo->SetText(QStringLiteral("line [A]\r\nsecond"));
    memo->AutoWidth = true;
    memo->AllowHTMLTags = true;
    memo->CharSpacing = 1.5;
    memo->ExpressionDelimiters = QStringLiteral("<%,%>");
    memo->GapX = 3;
    memo->GapY = 2;
    memo->HAlign = haCenter;
    memo->VAlign = vaBottom;
    memo->HideZeros = true;
    memo->Highlight()->Condition = QStringLiteral("Value > 1");
    memo->Highlight()->Color = clRed;
    memo->LineSpacing = 4;
    memo->ParagraphGap = 5;
    memo->SetRotation(270);
    memo->SuppressRepeated = true;
    memo->Underlines = true;
    memo->UseDefaultCharset = true;
    memo->WordBreak = true;
    memo->WordWrap = false;
    memo->Wysiwyg = false;
    memo->Clipped = false;
    memo->DisplayFormat()->Kind = fkNumeric;
    memo->DisplayFormat()->FormatStr = QStringLiteral("#,##0.00");
    memo->DisplayFormat()->DecimalSeparator = QStringLiteral(",");
    memo->DisplayFormat()->ThousandSeparator = QStringLiteral(" ");
    memo->Highlight()->Font()->SetSize(12);
    memo->FirstParaBreak = true;
    memo->LastParaBreak = true;
    memo->StretchMode = smMaxHeight;
    memo->Cursor = crHand;
    memo->TagStr = QStringLiteral("[A]");
    // The ampersand and the angle brackets have to be escaped for the file to stay well-formed.
    memo->URL = QStringLiteral("https://example.org/?a=1&b=<2>");
    memo->SetBrushStyle(bsClear);
    memo->SetColor(clYellow);
    memo->SetParentFont(false);
    memo->Font()->SetName(QStringLiteral("Courier New"));
    memo->Font()->SetSize(14);
    memo->Frame()->SetTyp({ftLeft, ftTop});
    memo->Frame()->SetWidth(2);
    memo->RTLReading = true;
    auto *data = new TfrxUserDataSet(page);
    data->SetName(QStringLiteral("Kilns"));
    // The data set has to be in the report's list as well as on the page for the memo's link to be
    // tested as part of the report.
    report->DataSets()->Add(data);
    memo->SetDataSet(data);
    memo->SetDataField(QStringLiteral("Temp"));
    // The style agrees with the memo, which takes the style's colour, font and frame on loading.
    TfrxStyleItem *body = report->Styles()->Add();
    body->SetName(QStringLiteral("Body"));
    body->SetColor(memo->Color());
    body->SetFont(memo->Font());
    body->SetFrame(memo->Frame());
    memo->SetStyle(QStringLiteral("Body"));
    // Gives FlowTo a named target, so the load has to turn the name back into an object.
    auto *second = new TfrxMemoView(report.get());
    second->SetParent(band);
    second->SetName(QStringLiteral("Memo2"));
    memo->SetFlowTo(second);

    TMemoryStream stream;
    report->SaveToStream(&stream);
    // The bytes are copied, so they stay available for the last comparison whatever happens to the
    // stream.
    const QByteArray saved(static_cast<const char *>(stream.Memory()), int(stream.Size()));
    EXPECT_TRUE(XmlLintAccepts(saved));

    auto loaded = support::NewSilentReport();
    // Saving left the position at the end of the stream.
    stream.SetPosition(0);
    loaded->LoadFromStream(&stream);
    auto *m = dynamic_cast<TfrxMemoView *>(loaded->FindObject(QStringLiteral("Memo1")));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Text(), memo->Text());
    EXPECT_EQ(m->ExpressionDelimiters, QStringLiteral("<%,%>"));
    EXPECT_EQ(m->Highlight()->Condition, QStringLiteral("Value > 1"));
    EXPECT_EQ(m->Rotation(), 270);
    EXPECT_EQ(m->DisplayFormat()->FormatStr, QStringLiteral("#,##0.00"));
    // Compares addresses: the links must lead to objects of the loaded report, not to those of the
    // first one.
    EXPECT_EQ(m->FlowTo(), loaded->FindObject(QStringLiteral("Memo2")));
    EXPECT_EQ(m->DataSet(), loaded->FindObject(QStringLiteral("Kilns")));
    EXPECT_EQ(m->Style(), QStringLiteral("Body"));
    EXPECT_EQ(m->URL, memo->URL);
    EXPECT_EQ(m->Frame()->Width(), 2);
    TMemoryStream again;
    loaded->SaveToStream(&again);
    // The memo elements come back unchanged (the report's own dates move on).
    auto memoElements = [](const QByteArray &xml) {
        QStringList lines;
        for (const QString &line : QString::fromUtf8(xml).split(QStringLiteral("\r\n")))
            if (line.contains(QStringLiteral("<TfrxMemoView")))
                lines << line;
        return lines;
    };
    const QStringList before = memoElements(saved);
    // Without this count, two empty lists would compare equal.
    EXPECT_EQ(before.size(), 2);
    EXPECT_EQ(memoElements(QByteArray(static_cast<const char *>(again.Memory()), int(again.Size()))), before);
}

TEST(MemoGeometry, TextAreaAndAllowances)
{
    LoneMemo lone(10, 20, 100, 50);
    lone.band.SetTop(100);
    TfrxMemoView *memo = lone.memo;
    struct Case { TfrxFrameTypes typ; Extended width; bool shadow; TfrxIntRect area; Extended v, h; };
    // The memo starts at 10, 20 on a band at 100, so at 10, 120 on the page. The default gaps of 2
    // and 1 give the left and top edges 12 and 121. A frame of width 3 adds (3 - 1) / 2 = 1 on the
    // left or top and 3 / 2 = 1.5 on the right or bottom. A shadow takes 4 from the right and the
    // bottom only.
    const QList<Case> cases = {
        {{}, 1, false, {12, 121, 109, 170}, 2, 4},
        {TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom}, 3, false, {13, 122, 107, 168}, 2 + 1 + 1.5, 4 + 1 + 1.5},
        {{}, 1, true, {12, 121, 105, 166}, 6, 8},
    };
    for (const Case &c : cases) {
        memo->Frame()->SetTyp(c.typ);
        memo->Frame()->SetWidth(c.width);
        memo->Frame()->SetDropShadow(c.shadow);
        RecordingCanvas canvas;
        // BeginDraw computes TextArea from the scales and offsets, so it has to run after each
        // change of the frame.
        memo->BeginDraw(&canvas, 1, 1, 0, 0);
        EXPECT_EQ(memo->TextArea, c.area);
        EXPECT_DOUBLE_EQ(memo->VerticalAllowance(), c.v);
        EXPECT_DOUBLE_EQ(memo->HorizontalAllowance(), c.h);
    }
}

TEST(MemoGeometry, CalcHeightAndAutoWidth)
{
    TfrxDrawText *dt = frxDrawText();
    // The layout object is shared by the process, so the measurer is taken out again at the end.
    dt->SetMeasurer(std::make_shared<FakeMeasurer>());
    LoneMemo lone(100, 0, 200, 40);
    TfrxMemoView *memo = lone.memo;
    memo->SetText(QStringLiteral("abc\r\ndef"));
    // Two lines of 16 pixels and line spacing 2, plus twice GapY.
    EXPECT_DOUBLE_EQ(memo->CalcHeight(), 2 * (16 + 2) + 2);

    memo->AutoWidth = true;
    memo->HAlign = haRight;
    RecordingCanvas canvas;
    // The first draw shrinks the memo to its text, and only then is the right edge worth
    // remembering.
    memo->Draw(&canvas, 1, 1, 0, 0);
    const Extended right = memo->Left() + memo->Width();
    memo->SetText(QStringLiteral("abcdefghij"));
    memo->Draw(&canvas, 1, 1, 0, 0);
    // Ten letters need 100 pixels, more than "abc" did, so Left has to move by the difference.
    EXPECT_DOUBLE_EQ(memo->Left() + memo->Width(), right);
    EXPECT_DOUBLE_EQ(memo->Width(), 10 * 9.6 + 4);

    memo->HAlign = haCenter;
    // Taken with the wide text still in place: the short one must shrink evenly on both sides.
    const Extended centre = memo->Left() + memo->Width() / 2;
    memo->SetText(QStringLiteral("ab"));
    memo->Draw(&canvas, 1, 1, 0, 0);
    EXPECT_DOUBLE_EQ(memo->Left() + memo->Width() / 2, centre);
    dt->SetMeasurer(nullptr);
}

// True when another thread can take the layout lock.
bool LockIsFree()
{
    bool free = false;
    // Asking from another thread shows whether the calling one still holds the lock. The lock is
    // given back by the thread that took it, and join() comes before the result is read.
    std::thread([&] {
        free = frxDrawText()->TryLock();
        if (free)
            frxDrawText()->Unlock();
    }).join();
    return free;
}

TEST(MemoGeometry, BadColourTagRaisesAndFreesTheLock)
{
    TfrxMemoView memo(nullptr);
    memo.SetBounds(0, 0, 100, 40);
    // Without this the tag would be plain text and nothing would be parsed.
    memo.AllowHTMLTags = true;
    memo.SetText(QStringLiteral("<font color=\"#zz0000\">x</font>"));
    EXPECT_THROW(memo.CalcHeight(), EConvertError);
    EXPECT_TRUE(LockIsFree());
}

namespace {

class FieldData : public TfrxUserDataSet
{
public:
    using TfrxUserDataSet::TfrxUserDataSet;
    // A field that was not inserted gives a null value.
    Variant GetValue(const QString &field) override { return Values.value(field, Variant::MakeNull()); }
    // The star tells the two ways apart: text that shows it came from GetDisplayText, text without
    // it from GetValue.
    QString GetDisplayText(const QString &field) override { return VarToStr(GetValue(field)) + u'*'; }
    QHash<QString, Variant> Values;
};

// Draws on a recording canvas with the round-number measurer; the lines of the given calls.
QStringList DrawnCalls(TfrxView *view, const QString &call)
{
    // Each call draws the view again on a new canvas, so whatever drawing changes in the view
    // happens once per call.
    RecordingCanvas canvas;
    view->Draw(&canvas, 1, 1, 0, 0);
    QStringList out;
    for (const QString &line : canvas.Text().split(u'\n'))
        if (line.startsWith(call))
            out << line;
    return out;
}

// Undoes the setting on an early return as well, which the tests that set the measurer by hand do
// at their end.
class ScopedFakeMeasurer
{
public:
    ScopedFakeMeasurer() { frxDrawText()->SetMeasurer(std::make_shared<FakeMeasurer>()); }
    ~ScopedFakeMeasurer() { frxDrawText()->SetMeasurer(nullptr); }
};

}  // namespace

TEST_F(MemoTest, DataFieldsWithAndWithoutDisplayFormat)
{
    auto *data = new FieldData(page);
    data->SetName(QStringLiteral("Data1"));
    report->DataSets()->Add(data);
    data->Values.insert(QStringLiteral("Amount"), 1234.5);
    data->Values.insert(QStringLiteral("Zero"), 0);
    memo->SetDataSet(data);
    memo->SetDataField(QStringLiteral("Amount"));
    ScopedSeparators separators(u'.', u',');
    memo->GetData();
    // Without a format the field's display text is used as it stands, while CurrentValue and the
    // report's value keep the number.
    EXPECT_EQ(Plain(memo), QStringLiteral("1234.5*"));
    EXPECT_DOUBLE_EQ(memo->CurrentValue.AsDouble(), 1234.5);
    EXPECT_DOUBLE_EQ(report->GetLocalValue().AsDouble(), 1234.5);

    memo->DisplayFormat()->Kind = fkNumeric;
    memo->DisplayFormat()->FormatStr = QStringLiteral("#,##0.00");
    memo->GetData();
    // No star: with a format the memo takes the raw value and formats it itself.
    EXPECT_EQ(Plain(memo), QStringLiteral("1,234.50"));

    memo->SetDataField(QStringLiteral("Zero"));
    memo->HideZeros = true;
    memo->GetData();
    // A zero is hidden for a field as it is for an expression, before the picture could make
    // "0.00" of it.
    EXPECT_EQ(Plain(memo), QString());
}

TEST(MemoDraw, UnderlinesAndHighlight)
{
    ScopedFakeMeasurer fake;
    LoneMemo lone(0, 0, 100, 60);
    TfrxMemoView *memo = lone.memo;
    memo->SetText(QStringLiteral("a"));
    memo->Underlines = true;
    // Line height 16 + 2; the first line at 18 + (1 - 2 + 1), then every 18 while above the bottom.
    EXPECT_EQ(DrawnCalls(memo, QStringLiteral("Line")).size(), 3) << DrawnCalls(memo, QStringLiteral("Line")).join(u'\n').toStdString();
    const QStringList lines = DrawnCalls(memo, QStringLiteral("Line"));
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral("Line 0 %1 100 %1").arg(18 * (i + 1)))) << lines[i].toStdString();
    memo->SetRotation(90);
    // Rotated text gets no underlines, although the property is still set.
    EXPECT_TRUE(DrawnCalls(memo, QStringLiteral("Line")).isEmpty());

    memo->SetRotation(0);
    memo->Underlines = false;
    // Set directly, since no data pass runs here to evaluate a condition. The red and the font
    // name are the highlight's own defaults.
    memo->Highlight()->Active = true;
    memo->Highlight()->Color = clYellow;
    const QString drawn = DrawnCalls(memo, QString()).join(u'\n');
    EXPECT_TRUE(drawn.contains(QStringLiteral("Arial"))) << drawn.toStdString();
    EXPECT_TRUE(drawn.contains(ColorToString(clRed))) << drawn.toStdString();
    EXPECT_TRUE(drawn.contains(ColorToString(clYellow))) << drawn.toStdString();
    // The template colour is back after the draw.
    EXPECT_EQ(memo->Color(), clTransparent);
}

TEST(MemoSplit, PartsJoinToTheTextAndCarryParagraphFlags)
{
    ScopedFakeMeasurer fake;
    LoneMemo lone(0, 0, 100, 40);
    TfrxMemoView *memo = lone.memo;
    TfrxMemoView templ(nullptr);
    const QString original = QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg\r\nsecond paragraph here\r\nend");
    memo->SetText(original);
    // Puts the whole text into PartText. Each DrawPart then moves what fits from there into the
    // memo's lines, until nothing is left.
    memo->InitPart();
    QStringList parts;
    QList<bool> lastBreaks;
    QStringList diffs;
    // The guard ends the loop if a part takes no text, which would otherwise repeat for ever.
    for (int guard = 0; guard < 20 && !memo->PartText.isEmpty(); ++guard) {
        memo->DrawPart();
        parts << Plain(memo);
        // Read before Diff, which clears the flag and hands it to the next part as FirstParaBreak.
        lastBreaks << memo->LastParaBreak;
        diffs << memo->Diff(&templ);
    }
    ASSERT_GT(parts.size(), 2);
    EXPECT_TRUE(memo->PartText.isEmpty());
    QString joined = parts[0];
    for (int i = 1; i < parts.size(); ++i)
        joined += (lastBreaks[i - 1] ? QStringLiteral(" ") : QStringLiteral("\r\n")) + parts[i];
    EXPECT_EQ(joined, original) << parts.join(u'|').toStdString();
    // Ten letters of 9.6 fit the width of 96 and two lines of 18 the height, so the first part is
    // "aaaa bbbb cccc dddd" and ends inside its paragraph.
    ASSERT_TRUE(lastBreaks[0]);
    EXPECT_TRUE(diffs[0].contains(QStringLiteral(" LastParaBreak=\"1\"")));
    EXPECT_TRUE(diffs[1].contains(QStringLiteral(" FirstParaBreak=\"1\"")));
}

TEST_F(MemoTest, FlowToHandsTheRestOver)
{
    // These memos belong to a report, so its own layout object gets the measurer.
    report->DrawText()->SetMeasurer(std::make_shared<FakeMeasurer>());
    auto *second = new TfrxMemoView(report.get());
    second->SetParent(band);
    second->SetName(QStringLiteral("Memo2"));
    memo->SetBounds(0, 0, 100, 40);
    memo->SetFlowTo(second);
    // The value looks like an expression. It lands in the second memo, which must print it as it
    // is.
    SetVar("A", "'[B]'");
    EXPECT_EQ(Filled(QStringLiteral("aaaa bbbb cccc dddd [A]")), QStringLiteral("aaaa bbbb cccc dddd"));
    EXPECT_EQ(Plain(second), QStringLiteral("[B]"));
    // The rest arrives already filled, so evaluation is turned off in the receiving memo.
    EXPECT_FALSE(second->AllowExpressions);
    // Deleting the target has to clear the link in the memo that points to it.
    delete second;
    EXPECT_EQ(memo->FlowTo(), nullptr);
    report->DrawText()->SetMeasurer(nullptr);
}

TEST_F(MemoTest, TextInterfacesStylesAndPrintCycle)
{
    // The 8-bit interface goes through the font charset's code page.
    memo->Font()->SetCharset(RUSSIAN_CHARSET);
    memo->SetAnsiText(QByteArray("\xc4\xe0\xf2\xe0"));
    EXPECT_EQ(Plain(memo), QStringLiteral("Дата"));
    // Reading adds the list's final line break, as Text() does.
    EXPECT_EQ(memo->AnsiText(), QByteArray("\xc4\xe0\xf2\xe0\r\n"));

    memo->SetText(QStringLiteral("of [totalpages] and [TotalPages]"));
    memo->MacroTotalPages = 4;
    // The lower-case spelling is replaced here and the other one left in place, unlike the macros
    // with #, which take either.
    EXPECT_EQ(memo->GetComponentText(), QStringLiteral("of 4 and [TotalPages]\r\n"));

    memo->AllowHTMLTags = true;
    memo->SetText(QStringLiteral("<b>bold</b> text"));
    EXPECT_EQ(memo->WrapText(false), QStringLiteral("bold text\r\n"));

    TfrxStyleItem *style = report->Styles()->Add();
    style->SetName(QStringLiteral("Title"));
    style->SetColor(clYellow);
    style->Font()->SetSize(20);
    style->Frame()->SetTyp({ftTop, ftBottom});
    style->Frame()->SetWidth(3);
    // The style is found although the case of its name differs.
    memo->SetStyle(QStringLiteral("title"));
    EXPECT_EQ(memo->Color(), clYellow);
    EXPECT_EQ(memo->Font()->Size(), 20);
    EXPECT_EQ(memo->Frame()->Typ(), (TfrxFrameTypes{ftTop, ftBottom}));
    EXPECT_EQ(memo->Frame()->Width(), 3);
    style->SetColor(clRed);
    // Carries a later change of the style to the memos that name it.
    report->Styles()->Apply();
    EXPECT_EQ(memo->Color(), clRed);
    report->Styles()->Clear();
    report->Styles()->Apply();
    // A memo whose style no longer exists drops the name when styles are applied.
    EXPECT_EQ(memo->Style(), QString());

    // The printing cycle restores the template text.
    SetVar("A", "7");
    memo->SetText(QStringLiteral("[A]"));
    // Keeps the template text that AfterPrint puts back, so it has to come before GetData replaces
    // it.
    memo->BeforePrint();
    memo->GetData();
    EXPECT_EQ(Plain(memo), QStringLiteral("7"));
    memo->AfterPrint();
    EXPECT_EQ(Plain(memo), QStringLiteral("[A]"));
}

TEST_F(MemoTest, DesignerPlaceholderLeavesTheLines)
{
    auto *data = new FieldData(page);
    data->SetName(QStringLiteral("Data1"));
    data->SetUserName(QStringLiteral("Kilns"));
    memo->SetDataSet(data);
    memo->SetDataField(QStringLiteral("Name"));
    memo->SetText(QStringLiteral("kept"));
    memo->SetInDesigner(true);
    RecordingCanvas canvas;
    memo->Draw(&canvas, 1, 1, 0, 0);
    // The placeholder is built from the data set's user name, not from Data1. The canvas writes a
    // backslash before each quote, hence the escapes.
    EXPECT_TRUE(canvas.Text().contains(QStringLiteral("[Kilns.\\\"Name\\\"]"))) << canvas.Text().toStdString();
    // Drawing must not write the placeholder into the lines, or the designer would save it over
    // the text.
    EXPECT_EQ(Plain(memo), QStringLiteral("kept"));
}

TEST(MemoSplit, RealFontPartsFitTheirHeight)
{
    LoneMemo lone(0, 0, 150, 60);
    TfrxMemoView *memo = lone.memo;
    memo->Font()->SetName(QStringLiteral("Liberation Sans"));
    memo->Font()->SetSize(10);
    QString original;
    for (int p = 0; p < 4; ++p) {
        if (p)
            original += QStringLiteral("\r\n");
        original += QStringLiteral("Paragraph %1 fires the kiln to cone six and holds the glaze soak").arg(p);
    }
    memo->SetText(original);
    memo->InitPart();
    QStringList parts;
    QList<bool> breaks;
    for (int guard = 0; guard < 40 && !memo->PartText.isEmpty(); ++guard) {
        memo->DrawPart();
        parts << Plain(memo);
        breaks << memo->LastParaBreak;
        // The 2 is twice the default GapY: the lines alone must fit the height. Measuring in the
        // middle of the loop must leave the remaining text alone, which the joined text below
        // confirms.
        EXPECT_LE(memo->CalcHeight() - 2, memo->Height()) << parts.last().toStdString();
    }
    ASSERT_GT(parts.size(), 2);
    QString joined = parts[0];
    for (int i = 1; i < parts.size(); ++i)
        joined += (breaks[i - 1] ? QStringLiteral(" ") : QStringLiteral("\r\n")) + parts[i];
    EXPECT_EQ(joined, original) << parts.join(u'|').toStdString();
}

// A part lays out only the lines it needs: the parts, their paragraph breaks and unused heights
// are those of laying out all the remaining text for every part, with and without tags (a bold
// run crossing paragraphs), with Russian word breaks, empty lines and a paragraph longer than a
// part; and so within one long paragraph, whose parts begin anywhere in words, tags and runs of
// narrow and wide letters (a part needing more text than the one before).
TEST(MemoSplit, PartsEqualThoseOfTheWholeRemainingText)
{
    QString paragraphs;
    for (int p = 0; p < 40; ++p) {
        if (p)
            paragraphs += QStringLiteral("\r\n");
        // Paragraphs 4, 13, 22 and 31 stay empty and give only their line break.
        if (p % 9 == 4)
            continue;
        // Paragraph 20 runs over many parts; the others have 3 to 25 words.
        const int words = p == 20 ? 300 : 3 + (p * 7) % 23;
        for (int w = 0; w < words; ++w)
            paragraphs += (w ? QStringLiteral(" ") : QString()) +
                          (w % 5 == 1 ? QStringLiteral("программирование") : QStringLiteral("glaze%1").arg(w));
        // Paragraphs 4 and 22 are empty and so close nothing: the bold opened in paragraph 2 lasts
        // until 10, the one from 20 until 28, and the last, from 38, to the end.
        if (p % 6 == 2)
            paragraphs += QStringLiteral(" <b>bold from here");
        if (p % 6 == 4)
            paragraphs += QStringLiteral(" to here</b> <font color=\"#FF0000\">red</font>");
    }
    const QStringList words = {
        QStringLiteral("glaze"), QStringLiteral("программирование"), QStringLiteral("iiii ill lit"),
        QStringLiteral("WWWWW MMM"), QStringLiteral("<b>bold"), QStringLiteral("runs</b>"),
        QStringLiteral("<nowrap>held as one</nowrap>"), QStringLiteral("H<sub>2</sub>O"),
        QStringLiteral("<font color=\"#FF0000\">red</font>"), QStringLiteral("\U0001F600\U0001F600"),
        QStringLiteral("переключательпереключательпереключатель"), QStringLiteral("<u>cone</u>"),
    };
    QString paragraph;
    for (quint32 seed = 7; paragraph.size() < 6000;) {
        // The unsigned product wraps at 32 bits by definition, so the text is the same on each
        // run. The index comes from the upper half because the low bits of such a generator repeat
        // quickly.
        seed = seed * 1103515245u + 12345u;
        paragraph += words[int((seed >> 16) % quint32(words.size()))] + u' ';
    }
    for (const QString &original : {paragraphs, paragraph}) {
        for (bool tags : {false, true}) {
            SCOPED_TRACE(original.count(u'\n') ? "paragraphs" : "one paragraph");
            // Memo a is cut by DrawPart, memo b by laying out all the rest each time; both have
            // the same size and font.
            LoneMemo a(0, 0, 150, 75), b(0, 0, 150, 75);
            TfrxMemoView templ(nullptr);
            for (TfrxMemoView *memo : {a.memo, b.memo}) {
                memo->Font()->SetName(QStringLiteral("Liberation Sans"));
                memo->Font()->SetSize(10);
                memo->AllowHTMLTags = tags;
                memo->WordBreak = true;
                memo->SetText(original);
            }
            a.memo->InitPart();
            // Carries the final line break that Text() gives, so that it can be compared with
            // PartText as it is.
            QString rest = original + QStringLiteral("\r\n");
            int parts = 0;
            for (; parts < 300 && !rest.isEmpty(); ++parts) {
                const Extended unusedA = a.memo->DrawPart();
                // The same part from all of the rest: the layout a part drew on, cut where it ends.
                TfrxDrawText *dt = b.memo->LayoutEngine();
                // The results of WrapText stay in the layout object and are read until the end of
                // the pass, so the lock is held across all these calls.
                TfrxDrawTextLock lock(dt);
                b.memo->SetText(rest);
                // Called for the layout it leaves behind; the returned text is not needed.
                b.memo->WrapText(true);
                bool paraBreak = false;
                rest = dt->GetOutBoundsText(paraBreak);
                // DrawPart sets this flag for memo a; here it is set by hand so that the two Diff
                // calls agree.
                b.memo->LastParaBreak = paraBreak;
                b.memo->SetText(dt->GetInBoundsText());
                // The memo's height less the lines it holds (all of it when none fits).
                Extended unusedB = b.memo->Height();
                if (dt->UnusedSpace() != 0)
                    unusedB -= dt->FittingLines() * dt->LineHeight();
                ASSERT_EQ(Plain(a.memo), Plain(b.memo)) << tags << " part " << parts;
                EXPECT_EQ(a.memo->PartText.Text().toStdString(), rest.toStdString()) << tags << " part " << parts;
                EXPECT_EQ(a.memo->LastParaBreak, b.memo->LastParaBreak) << tags << " part " << parts;
                EXPECT_EQ(unusedA, unusedB) << tags << " part " << parts;
                // Also moves the paragraph flags of both memos on together, so it has to run once
                // for each in every pass.
                EXPECT_EQ(a.memo->Diff(&templ), b.memo->Diff(&templ));
            }
            EXPECT_TRUE(a.memo->PartText.isEmpty());
            // Makes sure the text was cut often enough for the comparison to mean something.
            EXPECT_GT(parts, 10) << tags;
        }
    }
}

TEST_F(MemoTest, BlobFieldUnderACharsetReadsItsCodePage)
{
    class BlobData : public TfrxUserDataSet
    {
    public:
        using TfrxUserDataSet::TfrxUserDataSet;
        bool IsBlobField(const QString &) override { return true; }
        void AssignBlobTo(const QString &, TObject *target) override
        {
            // The length is given, so the literal's closing zero is not written. The cast holds
            // because the memo passes a stream as the target here.
            static_cast<TStream *>(target)->WriteBuffer("\xc4\xe0\xf2\xe0", 4);
        }
    };
    auto *data = new BlobData(page);
    data->SetName(QStringLiteral("Blobs"));
    memo->SetDataSet(data);
    memo->SetDataField(QStringLiteral("Notes"));
    // The charset decides how the field's bytes become letters, so it is set before the data pass.
    memo->Font()->SetCharset(RUSSIAN_CHARSET);
    memo->GetData();
    EXPECT_EQ(Plain(memo), QStringLiteral("Дата"));
}

TEST(MemoGeometry, CalcWidthAloneRoundsHalvesToEven)
{
    ScopedFakeMeasurer fake;
    LoneMemo lone(0, 0, 30, 20);
    TfrxMemoView *memo = lone.memo;
    memo->SetText(QStringLiteral("abc\r\ndefgh"));
    // The widest line, measured without wrapping whatever the memo's own width, plus twice GapX.
    EXPECT_DOUBLE_EQ(memo->CalcWidth(), 5 * 9.6 + 4);
    // CalcWidth only measures; the memo keeps its 30 pixels although the text needs more.
    EXPECT_EQ(memo->Width(), 30);
    // 48 + 4 + (3 - 1) / 2 + 3 / 2 = 54.5, a tie, goes to the even 54; 55.5 goes to 56.
    memo->Frame()->SetTyp({ftLeft, ftRight});
    memo->Frame()->SetWidth(3);
    // Rounding halves upwards would give 55 here, which is what tells the two rules apart; the
    // second case ends in 56 under both.
    EXPECT_DOUBLE_EQ(memo->CalcWidth(), 54);
    memo->GapX = 2.5;
    EXPECT_DOUBLE_EQ(memo->CalcWidth(), 56);
}

TEST(MemoGeometry, PrintZoomReachesTheLayoutOnlyOnAPrintedPage)
{
    ScopedFakeMeasurer fake;
    LoneMemo lone(0, 0, 100, 40);
    TfrxMemoView *memo = lone.memo;
    memo->SetText(QStringLiteral("a"));
    RecordingCanvas canvas;
    memo->PrintZoom = 2;
    memo->Draw(&canvas, 1, 1, 0, 0);
    // Off a printed page the draw resets the zoom itself, which is why it is set again for the
    // second half.
    EXPECT_EQ(memo->PrintZoom, 1);
    EXPECT_EQ(frxDrawText()->PrinterScale, 1);
    memo->PrintZoom = 2;
    memo->SetPrintingPage(true);
    memo->Draw(&canvas, 1, 1, 0, 0);
    EXPECT_EQ(memo->PrintZoom, 2);
    EXPECT_EQ(frxDrawText()->PrinterScale, 2);
}

TEST(MemoGeometry, WrapTextGivesTheLinesOfItsWidth)
{
    ScopedFakeMeasurer fake;
    LoneMemo lone(0, 0, 60, 100);
    TfrxMemoView *memo = lone.memo;
    memo->AllowHTMLTags = true;
    memo->SetText(QStringLiteral("<b>aaaa</b> bbbb\r\ncc"));
    const QString colour = ColorToString(memo->Color());
    // Of the 60 pixels 56 are left between the gaps, room for five letters of 9.6, so the nine
    // characters of the first line break at the blank.
    EXPECT_EQ(memo->WrapText(true), QStringLiteral("aaaa\r\nbbbb\r\ncc\r\n"));
    EXPECT_EQ(memo->WrapText(false), QStringLiteral("aaaa bbbb\r\ncc\r\n"));
    // The memo itself is left as it was.
    EXPECT_EQ(memo->Width(), 60);
    EXPECT_EQ(ColorToString(memo->Color()), colour);
}

TEST(MemoGeometry, AutoWidthLeavesADesignersMemoAlone)
{
    ScopedFakeMeasurer fake;
    LoneMemo lone(10, 0, 200, 40);
    TfrxMemoView *memo = lone.memo;
    memo->SetText(QStringLiteral("ab"));
    memo->AutoWidth = true;
    memo->SetInDesigner(true);
    RecordingCanvas canvas;
    memo->Draw(&canvas, 1, 1, 0, 0);
    // In the designer the size belongs to the user; the same draw outside it shrinks the memo to
    // 23.2.
    EXPECT_EQ(memo->Left(), 10);
    EXPECT_EQ(memo->Width(), 200);
    memo->SetInDesigner(false);
    memo->Draw(&canvas, 1, 1, 0, 0);
    EXPECT_DOUBLE_EQ(memo->Width(), 2 * 9.6 + 4);
}

TEST_F(MemoTest, AFailingExpressionReachesTheErrorListAndEndsTheFill)
{
    // Set by hand because no print cycle runs here; the error entry begins with this name.
    report->CurrentObjectName = QStringLiteral("Memo1");
    memo->SetText(QStringLiteral("before [x +] after"));
    EXPECT_THROW(memo->GetData(), Exception);
    // Has to hold before the first entry is read. Only its start is compared, since the parser's
    // own message follows.
    ASSERT_EQ(report->Errors()->Count(), 1);
    EXPECT_TRUE(report->Errors()->Strings(0).startsWith(QStringLiteral("Memo1: Fehler im Ausdruck 'x +': ")))
        << report->Errors()->Strings(0).toStdString();
    // The text stays as it was; the layout lock is free.
    EXPECT_EQ(Plain(memo), QStringLiteral("before [x +] after"));
    EXPECT_TRUE(LockIsFree());
}
