/*
 * Checks how script text in Pascal, C++, JScript and Basic syntax turns into a tree of XML
 * elements, and which message and position a failed parse leaves. Most tests go through Parse,
 * which runs a TfsILParser on a TfsScript and returns the tree as canonical text; expected trees
 * are written as XML and brought to the same text by a second reader, so the two compare as
 * strings. Further tests cover units pulled into a program and the grammars themselves. Registered
 * grammars are shared by the whole process, so a test that changes a built-in one has to put it
 * back.
 */
#include <gtest/gtest.h>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "platform/testmain/ExceptionMessage.h"
#include "platform/testmain/TestFiles.h"
#include "script/Grammar.h"
#include "script/ILParser.h"
#include "script/Interpreter.h"
#include "script/VarTypes.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

// Readable failure messages.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// ---- element trees as text ---------------------------------------------------------------------
// One element a line: two blanks of indent per level, the name, then name="value" for each
// attribute in document order with the value decoded. The grammar check script prints the same.

void Canonical(const TfsXMLItem* item, int depth, QString& out)
{
    // The pattern works on the element's raw attribute text and takes a value to end at the next
    // double quote. That holds as long as a quote inside a value is stored encoded, which is why
    // decoding has to wait until after the match.
    static const QRegularExpression attr(QStringLiteral("([A-Za-z0-9_]+)=\"([^\"]*)\""));
    out += QString(depth * 2, u' ') + item->Name();
    // globalMatch goes from left to right, so attributes keep their document order. Two trees that
    // differ just in attribute order therefore count as different.
    for (auto m = attr.globalMatch(item->Text()); m.hasNext();) {
        const auto match = m.next();
        // Only the captured value is decoded. A stored &lt;&gt; comes out as <>, the form in which
        // Qt's reader delivers the same value in the overload below.
        out += u' ' + match.captured(1) + QStringLiteral("=\"") + XMLToStr(match.captured(2)) + u'"';
    }
    out += u'\n';
    // Children follow their parent directly, one level deeper, so the output is a preorder walk
    // and the indent alone tells which element holds which.
    for (int i = 0; i < item->Count(); ++i)
        Canonical(item->Items(i), depth + 1, out);
}

// Starts at level 0, so the element passed in has no indent. For a parsed script this gives
// "program" as the first line and two blanks before each of its direct children.
QString Canonical(const TfsXMLItem* item)
{
    QString out;
    Canonical(item, 0, out);
    return out;
}

// The same from an XML text read by Qt's own reader.
QString Canonical(const QString& xml)
{
    // Qt reports an element closed in its own tag as a start and an end, so <a/> and <a></a> give
    // the same line. Declarations, comments and character data add nothing to the result and need
    // their own check where they matter.
    QXmlStreamReader reader(xml);
    QString out;
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            out += QString(depth * 2, u' ') + reader.name().toString();
            for (const QXmlStreamAttribute& a : reader.attributes())
                out += u' ' + a.name().toString() + QStringLiteral("=\"") + a.value().toString() + u'"';
            out += u'\n';
            // The level rises after the element's line is written and falls at its end tag, so
            // siblings get the same indent.
            ++depth;
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // atEnd() also becomes true when the reader meets an error, so malformed XML leaves the loop
    // quietly with a shortened tree. This check turns that into a failure. It has to be an EXPECT,
    // because gtest's ASSERT macros return without a value and cannot stand in a function that
    // returns a QString.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << " in " << xml.toStdString();
    return out;
}

// Outcome of one parse, copied out so that it can be examined after the parser and a temporary
// script are gone.
struct Parsed
{
    // What MakeILScript returned. When it is false the tree below stays empty, so tests look at
    // this first.
    bool ok = false;
    QString tree;          // canonical IL when ok
    QString error;         // CompileErrorText
    QString at;            // CompileErrorAt
};

// Each call builds a new parser, so whatever carries over between two calls lives in the script or
// in the registered grammars. Pass a script when the test needs a unit handler, a search path or a
// look at the script's state afterwards; without one a script local to the call is used.
Parsed Parse(const QString& language, const QString& text, TfsScript* into = nullptr)
{
    TfsScript own(nullptr);
    TfsScript* script = into ? into : &own;
    TfsILParser parser(script);
    // The language is chosen before the text is read. A first line such as "#language BasicScript"
    // in the text still overrides it, as the LanguageLine case shows.
    parser.SelectLanguage(language);
    Parsed p;
    p.ok = parser.MakeILScript(text);
    // The tree is turned into text here, while the parser that hands it out still exists.
    if (p.ok)
        p.tree = Canonical(parser.ILScript()->Root());
    // Both error fields are copied on success as well, so that tests can require them to be empty
    // after a good parse.
    p.error = script->CompileErrorText;
    p.at = script->CompileErrorAt;
    return p;
}

// Puts CR LF after every line, the last one included. BasicScript ends a statement at the line end
// and reports "End of line expected" when the last one is missing, so Basic samples are best built
// with this.
QString Lines(std::initializer_list<const char*> lines)
{
    QString text;
    for (const char* l : lines)
        text += QString::fromUtf8(l) + QStringLiteral("\r\n");
    return text;
}

// The root element around an expected tree. Cases give just what stands inside it, and %1 takes
// that part.
const QString Program = QStringLiteral("<program>%1</program>");
// The types element closes each expected program, even when it is empty as here. JScript cases use
// this constant too, since their grammar gives no type aliases either.
const QString PascalTypes = QStringLiteral("<types/>");
// C++Script maps its own type names to the engine's, for example long to integer and float to
// extended. A change to that list in the grammar has to be repeated here, or each C++ tree stops
// matching.
const QString CppTypes = QStringLiteral(
    "<types><int type=\"integer\"/><long type=\"integer\"/><void type=\"integer\"/>"
    "<bool type=\"boolean\"/><float type=\"extended\"/></types>");
const QString BasicTypes = QStringLiteral("<types><decimal type=\"extended\"/></types>");

// ---- IL of the constructs the report and the scope rely on --------------------------------------

struct TreeCase
{
    // Becomes the last part of the gtest name, so it has to be unique within the suite and made of
    // letters and digits.
    const char* name;
    const char* language;
    QString text;
    // Inner XML of the expected program element. Values are written encoded, so the operator <>
    // appears as &lt;&gt;.
    QString il;
};

// Carries no state of its own; gtest needs the class to tie the parameter type to the suite.
class ILTrees : public ::testing::TestWithParam<TreeCase>
{
};

// Compares the engine's own tree with the expected XML as read by Qt. The layout of the expected
// text does not matter, but names, nesting, attribute order, values and positions do.
TEST_P(ILTrees, ParseIntoTheExpectedElementTree)
{
    const TreeCase& c = GetParam();
    const Parsed p = Parse(QString::fromLatin1(c.language), c.text);
    // A failed parse stops the test here with the parser's message and position, which says more
    // than a comparison with an empty tree would.
    ASSERT_TRUE(p.ok) << p.error.toStdString() << " at " << p.at.toStdString();
    EXPECT_TRUE(p.error.isEmpty());
    EXPECT_TRUE(p.at.isEmpty());
    EXPECT_EQ(p.tree, Canonical(Program.arg(c.il)));
}

// Shared by the two cases whose main block is empty. It is built from PascalTypes and has to stay
// below it, because namespace-scope objects of one source file are initialized from top to bottom.
const QString EmptyMain = QStringLiteral("<compoundstmt pos=\"1:1\"/>") + PascalTypes;

// Positions are line:column, both counted from 1. In "begin x := a <> b end." the name a stands in
// column 12: its dsgn says 1:12, where it begins, while its node says 1:13, the column after it.
// The expr runs from pos 1:12 to pos1 1:18, just behind b, and the op has 1:16, just behind <>.
// When a case is added, work its columns out the same way.
INSTANTIATE_TEST_SUITE_P(
    Script, ILTrees,
    ::testing::Values(
        TreeCase{"EmptyMainBlock", "PascalScript", "begin end.", EmptyMain},
        // After the final "end." the rest of the text is not looked at.
        TreeCase{"TrailingGarbageAfterEnd", "PascalScript", "begin end. garbage ) (", EmptyMain},
        TreeCase{"VarList", "PascalScript", "var a, b: Integer; begin end.",
                 R"(<var pos="1:5"><ident text="a" pos="1:6"/><ident text="b" pos="1:9"/>)"
                 R"(<type text="Integer" pos="1:18"/></var><compoundstmt pos="1:20"/>)" + PascalTypes},
        // The failing name after the comma may be discarded by the loop: only a is declared.
        TreeCase{"VarListWithMissingName", "PascalScript", "var a, : Integer; begin end.",
                 R"(<var pos="1:5"><ident text="a" pos="1:6"/><type text="Integer" pos="1:17"/></var>)"
                 R"(<compoundstmt pos="1:19"/>)" + PascalTypes},
        TreeCase{"ConstSectionEndsAtBegin", "PascalScript", "const x = 1; begin end.",
                 R"(<const pos="1:7"><ident text="x" pos="1:8"/><expr pos="1:11" pos1="1:12">)"
                 R"(<number text="1" pos="1:12"/></expr></const><compoundstmt pos="1:14"/>)" + PascalTypes},
        TreeCase{"NotEqualOperator", "PascalScript", "begin x := a <> b end.",
                 R"(<compoundstmt pos="1:1"><assignstmt pos="1:7"><dsgn pos="1:7"><node text="x" pos="1:8"/></dsgn>)"
                 R"(<expr pos="1:12" pos1="1:18"><dsgn pos="1:12"><node text="a" pos="1:13"/></dsgn>)"
                 R"(<op text="&lt;&gt;" pos="1:16"/><dsgn pos="1:17"><node text="b" pos="1:18"/></dsgn></expr>)"
                 R"(</assignstmt></compoundstmt>)" + PascalTypes},
        TreeCase{"BracketedReportExpressionIsAGetCall", "PascalScript", "begin x := <Table.Field> end.",
                 R"(<compoundstmt pos="1:1"><assignstmt pos="1:7"><dsgn pos="1:7"><node text="x" pos="1:8"/></dsgn>)"
                 R"(<expr pos="1:12" pos1="1:25"><dsgn pos="1:24"><node text="Get" pos="1:24"/>)"
                 R"(<expr pos="1:24"><string text="'Table.Field'" pos="1:24"/></expr></dsgn></expr>)"
                 R"(</assignstmt></compoundstmt>)" + PascalTypes},
        TreeCase{"StringConcatenation", "BasicScript", Lines({"a = b & c"}),
                 R"(<compoundstmt pos="1:1"><assignstmt pos="1:1"><dsgn pos="1:1"><node text="a" pos="1:2"/></dsgn>)"
                 R"(<expr pos="1:5" pos1="1:10"><dsgn pos="1:5"><node text="b" pos="1:6"/></dsgn>)"
                 R"(<op text="strcat" pos="1:8"/><dsgn pos="1:9"><node text="c" pos="1:10"/></dsgn></expr>)"
                 R"(</assignstmt></compoundstmt>)" + BasicTypes},
        // The first line selects the language of the rest, whatever the parser was given.
        TreeCase{"LanguageLine", "PascalScript", "#language BasicScript\r\na = b & c\r\n",
                 R"(<compoundstmt pos="2:1"><assignstmt pos="2:1"><dsgn pos="2:1"><node text="a" pos="2:2"/></dsgn>)"
                 R"(<expr pos="2:5" pos1="2:10"><dsgn pos="2:5"><node text="b" pos="2:6"/></dsgn>)"
                 R"(<op text="strcat" pos="2:8"/><dsgn pos="2:9"><node text="c" pos="2:10"/></dsgn></expr>)"
                 R"(</assignstmt></compoundstmt>)" + BasicTypes},
        TreeCase{"CppDoWhileIsAnInvertedRepeat", "C++Script", "{ do x++; while (x < 3); }",
                 R"(<compoundstmt pos="1:1"><repeatstmt pos="1:3"><callstmt pos="1:6"><dsgn pos="1:6">)"
                 R"(<node text="x" pos="1:7"/></dsgn><modificator text="+" pos="1:9"/></callstmt>)"
                 R"(<expr pos="1:18" pos1="1:23"><dsgn pos="1:18"><node text="x" pos="1:19"/></dsgn>)"
                 R"(<op text="&lt;" pos="1:21"/><number text="3" pos="1:23"/></expr>)"
                 R"(<inverse text="" pos="1:23"/></repeatstmt></compoundstmt>)" + CppTypes},
        TreeCase{"BasicSubEndsWithExit", "BasicScript", Lines({"sub p(byref a as integer)", "end sub"}),
                 R"(<compoundstmt pos="1:1"><procedure pos="1:1"><name text="p" pos="1:6"/>)"
                 R"(<parameters pos="1:6"><varparams pos="1:7"/><var pos="1:13"><ident text="a" pos="1:14"/>)"
                 R"(<type text="integer" pos="1:25"/></var></parameters><exit pos="2:5"/></procedure>)"
                 R"(</compoundstmt>)" + BasicTypes}),
    [](const ::testing::TestParamInfo<TreeCase>& info) { return std::string(info.param.name); });

// ---- the report's expression wrappers ------------------------------------------------------------
// A compile joins the script's lines, each followed by CR LF; GetILCode goes the same way.

struct WrapperCase
{
    const char* language;
    // Two names of different length are used, fr3f1 with 5 characters and fsEvaluateFUNC with 14,
    // so the same wrapper is checked with two sets of columns.
    const char* function;
    QString text;   // as the wrapper builds it
    // The name is put in before the tree goes into Program, because both texts use %1 as their
    // placeholder.
    QString il;     // with %1 for the function's name
};

// Parameter holder for the tests that compile through TfsScript rather than through a parser of
// their own.
class Wrappers : public ::testing::TestWithParam<WrapperCase>
{
};

// Covers the longer way: the text is split into the script's lines, joined again, parsed and
// written to a stream as XML. Both sides are then read by Qt, so the comparison also covers the
// writing and its encoding.
TEST_P(Wrappers, CompileToOneFunctionReturningTheExpression)
{
    const WrapperCase& c = GetParam();
    TfsScript script(nullptr);
    script.SyntaxType = QString::fromLatin1(c.language);
    // Setting the text through the lines is what supplies the last line end. The Basic wrapper has
    // none after "end function", compiles here, and fails with "End of line expected" when it is
    // handed to the parser directly.
    script.Lines()->SetText(c.text.arg(QString::fromLatin1(c.function)));
    TMemoryStream out;
    ASSERT_TRUE(script.GetILCode(&out)) << script.CompileErrorText.toStdString() << " at "
                                        << script.CompileErrorAt.toStdString();
    const QString xml = QString::fromUtf8(out.Bytes());
    // Canonical skips the XML declaration, so the exact beginning of the output has to be checked
    // on the raw text.
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<?xml version=\"1.0\"?><program>")));
    EXPECT_EQ(Canonical(xml), Canonical(Program.arg(c.il.arg(QString::fromLatin1(c.function)))));
}

// A * 2 + 1 as the expression; the name's length moves the positions after it.
const QString PascalWrapper = QStringLiteral("function %1: Variant; begin Result := A * 2 + 1 end; begin end.");
// The closing {} is the program's main block, as "begin end." is in the Pascal wrapper. Both show
// up as the empty compoundstmt after the function. JScript and Basic have no such block; there the
// function itself sits inside the main compoundstmt.
const QString CppWrapper = QStringLiteral("Variant %1() { return A * 2 + 1; } {}");
const QString BasicWrapper = QStringLiteral("function %1\r\nreturn A * 2 + 1\r\nend function");

// With fr3f1 the name fills columns 10 to 14 of "function %1" and its element gets 1:15.
// fsEvaluateFUNC is nine characters longer, which gives 1:24, and later positions on that line
// move by nine as well. The Pascal main block, for one, goes from 1:57 to 1:66.
INSTANTIATE_TEST_SUITE_P(
    Script, Wrappers,
    ::testing::Values(
        WrapperCase{"PascalScript", "fr3f1", PascalWrapper,
                    R"(<function pos="1:1"><name text="%1" pos="1:15"/><type text="Variant" pos="1:24"/>)"
                    R"(<compoundstmt pos="1:26"><assignstmt pos="1:32"><dsgn pos="1:32"><node text="Result" pos="1:38"/></dsgn>)"
                    R"(<expr pos="1:42" pos1="1:51"><dsgn pos="1:42"><node text="A" pos="1:43"/></dsgn>)"
                    R"(<op text="*" pos="1:45"/><number text="2" pos="1:47"/><op text="+" pos="1:49"/>)"
                    R"(<number text="1" pos="1:51"/></expr></assignstmt></compoundstmt></function>)"
                    R"(<compoundstmt pos="1:57"/>)" + PascalTypes},
        WrapperCase{"C++Script", "fr3f1", CppWrapper,
                    R"(<function pos="1:1"><type text="Variant" pos="1:8"/><name text="%1" pos="1:14"/>)"
                    R"(<parameters pos="1:14"/><compoundstmt pos="1:17"><return pos="1:19">)"
                    R"(<expr pos="1:26" pos1="1:35"><dsgn pos="1:26"><node text="A" pos="1:27"/></dsgn>)"
                    R"(<op text="*" pos="1:29"/><number text="2" pos="1:31"/><op text="+" pos="1:33"/>)"
                    R"(<number text="1" pos="1:35"/></expr></return></compoundstmt></function>)"
                    R"(<compoundstmt pos="1:39"/>)" + CppTypes},
        WrapperCase{"JScript", "fr3f1", QStringLiteral("function %1() { return A * 2 + 1; }"),
                    R"(<compoundstmt pos="1:1"><function pos="1:1"><name text="%1" pos="1:15"/>)"
                    R"(<parameters pos="1:15"/><compoundstmt pos="1:20"><return pos="1:20">)"
                    R"(<expr pos="1:27" pos1="1:36"><dsgn pos="1:27"><node text="A" pos="1:28"/></dsgn>)"
                    R"(<op text="*" pos="1:30"/><number text="2" pos="1:32"/><op text="+" pos="1:34"/>)"
                    R"(<number text="1" pos="1:36"/></expr></return></compoundstmt></function></compoundstmt>)"
                    + PascalTypes},
        WrapperCase{"BasicScript", "fr3f1", BasicWrapper,
                    R"(<compoundstmt pos="1:1"><function pos="1:1"><name text="%1" pos="1:15"/>)"
                    R"(<compoundstmt pos="2:1"><return pos="2:1"><expr pos="2:8" pos1="2:17">)"
                    R"(<dsgn pos="2:8"><node text="A" pos="2:9"/></dsgn><op text="*" pos="2:11"/>)"
                    R"(<number text="2" pos="2:13"/><op text="+" pos="2:15"/><number text="1" pos="2:17"/>)"
                    R"(</expr></return></compoundstmt><exit pos="3:5"/></function></compoundstmt>)" + BasicTypes},
        WrapperCase{"PascalScript", "fsEvaluateFUNC", PascalWrapper,
                    R"(<function pos="1:1"><name text="%1" pos="1:24"/><type text="Variant" pos="1:33"/>)"
                    R"(<compoundstmt pos="1:35"><assignstmt pos="1:41"><dsgn pos="1:41"><node text="Result" pos="1:47"/></dsgn>)"
                    R"(<expr pos="1:51" pos1="1:60"><dsgn pos="1:51"><node text="A" pos="1:52"/></dsgn>)"
                    R"(<op text="*" pos="1:54"/><number text="2" pos="1:56"/><op text="+" pos="1:58"/>)"
                    R"(<number text="1" pos="1:60"/></expr></assignstmt></compoundstmt></function>)"
                    R"(<compoundstmt pos="1:66"/>)" + PascalTypes},
        WrapperCase{"C++Script", "fsEvaluateFUNC", CppWrapper,
                    R"(<function pos="1:1"><type text="Variant" pos="1:8"/><name text="%1" pos="1:23"/>)"
                    R"(<parameters pos="1:23"/><compoundstmt pos="1:26"><return pos="1:28">)"
                    R"(<expr pos="1:35" pos1="1:44"><dsgn pos="1:35"><node text="A" pos="1:36"/></dsgn>)"
                    R"(<op text="*" pos="1:38"/><number text="2" pos="1:40"/><op text="+" pos="1:42"/>)"
                    R"(<number text="1" pos="1:44"/></expr></return></compoundstmt></function>)"
                    R"(<compoundstmt pos="1:48"/>)" + CppTypes},
        // This wrapper puts the expression in brackets.
        WrapperCase{"JScript", "fsEvaluateFUNC", QStringLiteral("function %1() { return (A * 2 + 1); }"),
                    R"(<compoundstmt pos="1:1"><function pos="1:1"><name text="%1" pos="1:24"/>)"
                    R"(<parameters pos="1:24"/><compoundstmt pos="1:29"><return pos="1:29">)"
                    R"(<expr pos="1:36" pos1="1:47"><op text="(" pos="1:37"/><expr pos="1:37" pos1="1:46">)"
                    R"(<dsgn pos="1:37"><node text="A" pos="1:38"/></dsgn><op text="*" pos="1:40"/>)"
                    R"(<number text="2" pos="1:42"/><op text="+" pos="1:44"/><number text="1" pos="1:46"/>)"
                    R"x(</expr><op text=")" pos="1:47"/></expr></return></compoundstmt></function></compoundstmt>)x"
                    + PascalTypes},
        WrapperCase{"BasicScript", "fsEvaluateFUNC", BasicWrapper,
                    R"(<compoundstmt pos="1:1"><function pos="1:1"><name text="%1" pos="1:24"/>)"
                    R"(<compoundstmt pos="2:1"><return pos="2:1"><expr pos="2:8" pos1="2:17">)"
                    R"(<dsgn pos="2:8"><node text="A" pos="2:9"/></dsgn><op text="*" pos="2:11"/>)"
                    R"(<number text="2" pos="2:13"/><op text="+" pos="2:15"/><number text="1" pos="2:17"/>)"
                    R"(</expr></return></compoundstmt><exit pos="3:5"/></function></compoundstmt>)" + BasicTypes}),
    [](const ::testing::TestParamInfo<WrapperCase>& info) {
        // Each language occurs twice, so the function's name is needed to keep the test names
        // unique. gtest accepts only letters, digits and underscores in them, hence
        // "C++Script_fr3f1" becomes "CppScript_fr3f1".
        std::string name = std::string(info.param.language) + "_" + info.param.function;
        std::replace(name.begin(), name.end(), '+', 'p');
        return name;
    });

// ---- syntax errors -------------------------------------------------------------------------------

struct ErrorCase
{
    const char* name;
    const char* language;
    QString text;
    // Compared as a whole, so the quotes and capitals of the grammar's message count.
    const char* error;
    // Position as line:column, in the form CompileErrorAt gives it.
    const char* at;
};

// Parameter holder for texts that have to be refused with one exact message.
class SyntaxErrors : public ::testing::TestWithParam<ErrorCase>
{
};

// Refusing the text is not enough: message and position must both match, since together they tell
// a script's author where to look.
TEST_P(SyntaxErrors, FailWithTheFirstRecordedMessageAndItsPosition)
{
    const ErrorCase& c = GetParam();
    const Parsed p = Parse(QString::fromLatin1(c.language), c.text);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, QString::fromUtf8(c.error));
    EXPECT_EQ(p.at, QString::fromLatin1(c.at));
}

// The position is that of the text that did not fit: in "begin a := ; end." the semicolon stands
// in column 12. At the end of the text it is one past the last character, so the nine characters
// of "begin end" give 1:10. In the nesting cases 100000 brackets must end in an ordinary error.
// Pascal's first bracket is in column 12, so 1:410 is the 399th; in C++Script the first is in
// column 7 and 1:405 is again the 399th. A change to the grammars' rules or to the depth limit
// moves these columns.
INSTANTIATE_TEST_SUITE_P(
    Script, SyntaxErrors,
    ::testing::Values(
        ErrorCase{"MissingExpression", "PascalScript", "begin a := ; end.", "Expression expected", "1:12"},
        ErrorCase{"MissingFinalDot", "PascalScript", "begin end", "'.' expected", "1:10"},
        ErrorCase{"MissingEndReportsTheSeparator", "PascalScript", "begin a := 1\r\nb := 2 end.", "';' expected", "2:1"},
        ErrorCase{"GreaterThanInMessage", "PascalScript", "begin a := <x end.", "'>' expected", "1:19"},
        // Keywords match exactly in C++Script: "Return" is a name, and a call statement needs ";".
        ErrorCase{"CppKeywordsAreCaseSensitive", "C++Script", "Variant fr3f1() { Return 1; } {}", "';' expected", "1:26"},
        ErrorCase{"BasicWrapperWithoutItsLastLineEnd", "BasicScript",
                  "function fr3f1\r\nreturn 1 + 2\r\nend function", "End of line expected", "3:13"},
        // No rule matches and none records an error: the error stands where the parse got furthest.
        ErrorCase{"BasicHeadingWithoutLineEnd", "BasicScript",
                  "function fr3f1 return 1 + 2\r\nend function\r\n", "End of line expected", "1:16"},
        ErrorCase{"BasicGarbageOnly", "BasicScript", "@@@\r\n", "End of line expected", "1:1"},
        // JScript and BasicScript have no end marker: what the program leaves is an error.
        ErrorCase{"JScriptTrailingText", "JScript", "x = 1; @@ y = 2;", "Statement expected", "1:8"},
        ErrorCase{"JScriptGarbageOnly", "JScript", "  )", "Statement expected", "1:3"},
        ErrorCase{"JScriptTextAfterTheWrapper", "JScript", "function f() { return 1; }\r\n}", "Statement expected", "2:1"},
        ErrorCase{"BasicTrailingText", "BasicScript", "a = 1\r\n)\r\n", "End of line expected", "2:1"},
        ErrorCase{"PascalNestedTooDeeply", "PascalScript", "begin a := " + QString(100000, u'(') + " end.",
                  "Program nested too deeply", "1:410"},
        ErrorCase{"CppNestedTooDeeply", "C++Script", "{ a = " + QString(100000, u'(') + "; }",
                  "Program nested too deeply", "1:405"},
        ErrorCase{"JScriptNestedTooDeeply", "JScript", QString(100000, u'{'), "Program nested too deeply", "1:500"},
        ErrorCase{"BasicNestedTooDeeply", "BasicScript", "a = " + QString(100000, u'[') + "\r\n",
                  "Program nested too deeply", "1:270"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// JScript and Basic have the wholetext setting on, so text left over after the program is an
// error. Blanks, comments and empty lines have to be passed over before that is decided, or a
// closing remark would break a script.
TEST(ILParser, WhatTheBlanksCommentsAndLineEndsAfterAProgramLeaveIsNoError)
{
    EXPECT_TRUE(Parse("JScript", "x = 1; // done\r\n/* and */\r\n\r\n").ok);
    EXPECT_TRUE(Parse("BasicScript", "x = 1\r\n' done\r\n\r\n/\\ block /\\\r\n").ok);
}

// Both parses share one script, and the script is where the message and position are stored. The
// second parse succeeds only with both cleared, otherwise a corrected script would still show its
// old error.
TEST(ILParser, ErrorsOfAFormerParseAreNotKept)
{
    TfsScript script(nullptr);
    EXPECT_FALSE(Parse("PascalScript", "begin a := ; end.", &script).ok);
    EXPECT_TRUE(Parse("PascalScript", "begin a := 1; end.", &script).ok);
    EXPECT_TRUE(script.CompileErrorText.isEmpty());
    EXPECT_TRUE(script.CompileErrorAt.isEmpty());
}

// The sample holds the characters XML cares about, a quote, angle brackets and an ampersand,
// inside a string literal, and letters outside ASCII in another. The output is judged by xmllint,
// which shares no code with the engine.
TEST(ILParser, GetILCodeWritesWellFormedXmlAndNothingOnError)
{
    TfsScript script(nullptr);
    // No SyntaxType is set, so the test relies on a new script reading Pascal. The part <T."F"> is
    // a report expression, whose inner quotes also end up in an attribute.
    script.Lines()->SetText(QString::fromUtf8(
        "begin s := 'a\"b<c>&d' + <T.\"F\">; if x <> y then z := 'ünï' end."));
    QTemporaryDir dir;
    const QString path = dir.filePath("il.xml");
    {
        TMemoryStream out;
        ASSERT_TRUE(script.GetILCode(&out)) << script.CompileErrorText.toStdString();
        WriteFileBytes(path, out.Bytes());
    }
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    // waitForFinished returns false when the program could not be started, so a machine without
    // xmllint fails here. The limit is in milliseconds: 30 * 60 * 1000 is half an hour.
    ASSERT_TRUE(lint.waitForFinished(30 * 60 * 1000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    QProcess xpath;
    // The path takes a string that is a direct child of the assignment's expr. The one made from
    // <T."F"> lies deeper, inside a dsgn, and does not match. z's string matches as well, but
    // string() uses the first node in document order, which is the one assigned to s.
    xpath.start(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), QStringLiteral("string(//assignstmt[1]/expr/string/@text)"), path});
    ASSERT_TRUE(xpath.waitForFinished(30 * 60 * 1000));
    // xmllint returns the decoded value followed by a line end, which trimmed() removes. What
    // remains must be the Pascal literal exactly as typed, its single quotes included.
    EXPECT_EQ(QString::fromUtf8(xpath.readAllStandardOutput()).trimmed(), QString::fromUtf8("'a\"b<c>&d'"));

    // The same script is compiled again with a faulty text. A new stream shows that a failed
    // compile writes nothing at all, not even the XML declaration.
    script.Lines()->SetText(QStringLiteral("begin a := ; end."));
    TMemoryStream out;
    EXPECT_FALSE(script.GetILCode(&out));
    EXPECT_EQ(out.Size(), 0);
    EXPECT_EQ(script.CompileErrorText, QStringLiteral("Expression expected"));
}

// ---- used units ----------------------------------------------------------------------------------

QString UnitsOf(const QString& tree)
{
    // Works on the canonical text, so the names come in document order and a nested unit follows
    // the one that uses it.
    QStringList units;
    // MultilineOption lets ^ match at the start of each line. Together with the leading blanks
    // this finds uses elements at any depth but not the same words inside an attribute value.
    static const QRegularExpression unit(QStringLiteral("^ *uses unit=\"([^\"]*)\""),
                                         QRegularExpression::MultilineOption);
    for (auto m = unit.globalMatch(tree); m.hasNext();)
        units << m.next().captured(1);
    return units.join(u',');
}

// Three units, two of which use the third, show the order and the single inlining. asked records
// what the parser requested and the tree shows what it put in; the two have to agree.
TEST(ILParser, UnitsAreInlinedOnceInReverseOrderFromTheEvent)
{
    TfsScript script(nullptr);
    QStringList asked;
    // The handler supplies a unit's text through its last parameter, so no files are needed. The
    // name arrives as the script spells it.
    script.OnGetUnit = [&](TfsScript*, const QString& name, QString& text) {
        asked << name;
        // Compared in lower case because the second part of the test asks for the same unit as
        // A.PAS.
        if (name.toLower() == u"a.pas")
            text = QStringLiteral("uses 'c.pas'; var A1: Integer; begin end.");
        else if (name == u"b.pas")
            text = QStringLiteral("uses 'c.pas'; var B1: Integer; begin end.");
        else
            text = QStringLiteral("begin end.");  // c.pas
    };
    // The clause is worked from its end: b.pas comes first and brings c.pas with it, then a.pas
    // follows, whose own use of c.pas is skipped. Hence b, c, a.
    Parsed p = Parse("PascalScript", "uses 'a.pas', 'b.pas'; begin end.", &script);
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    // The clause's units stand in reverse order; a unit's own units inside it, and a unit already
    // inlined is not inlined again.
    EXPECT_EQ(asked, QStringList({"b.pas", "c.pas", "a.pas"}));
    EXPECT_EQ(UnitsOf(p.tree), QStringLiteral("b.pas,c.pas,a.pas"));
    // The unit's program element sits inside its uses element, and c.pas inside that one. The
    // indent in this text proves the nesting, which the plain list of names cannot.
    EXPECT_TRUE(p.tree.startsWith(QStringLiteral("program\n  uses unit=\"b.pas\"\n    program\n      uses unit=\"c.pas\"")));
    // Skipping c.pas must not cost a.pas its own declarations.
    EXPECT_TRUE(p.tree.contains(QStringLiteral("ident text=\"A1\"")));

    // The list of inlined units starts afresh with each parse: c.pas is requested again although
    // the same script had it before. Names that differ only in case are one unit, and the spelling
    // that survives is the clause's last, since that one is handled first.
    asked.clear();
    p = Parse("PascalScript", "uses 'a.pas', 'A.PAS'; begin end.", &script);
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(UnitsOf(p.tree), QStringLiteral("A.PAS,c.pas"));
    EXPECT_EQ(asked, QStringList({"A.PAS", "c.pas"}));
}

// No OnGetUnit handler is set here, so units are looked up as files.
TEST(ILParser, UnitsComeFromTheSearchPathFoldersInUtf8OrTheAnsiPage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("lib"));
    // Written as plain UTF-8 without a byte order mark, so the reader has to recognize the
    // encoding from the bytes themselves.
    WriteFileBytes(dir.filePath("lib/u1.pas"), QString::fromUtf8("const Ü1 = 'ä';\r\nbegin end.").toUtf8());
    // Not UTF-8: read in the system ANSI page.
    WriteFileBytes(dir.filePath("u2.pas"), UnicodeToAnsi(QString::fromUtf8("const C2 = 'Ж';\r\nbegin end.")));

    TfsScript script(nullptr);
    // The constant's name Ü1 holds a letter outside ASCII, so extended identifier characters are
    // switched on before the parse.
    script.ExtendedIdentChars = true;
    // A new script already has one empty entry in its search path, standing for the current
    // folder. It is removed so that only the two folders below can supply the units.
    script.UnitSearchPath()->Clear();
    script.UnitSearchPath()->Add(dir.filePath("lib"));
    // One folder is given without a closing slash and the other with one; both spellings must lead
    // to the file. Each unit exists in just one of the two, so the search also has to go through
    // both.
    script.UnitSearchPath()->Add(dir.path() + u'/');
    const Parsed p = Parse("PascalScript", "uses 'u2.pas', 'u1.pas'; begin end.", &script);
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(UnitsOf(p.tree), QStringLiteral("u1.pas,u2.pas"));
    EXPECT_TRUE(p.tree.contains(QString::fromUtf8("ident text=\"Ü1\"")));
    EXPECT_TRUE(p.tree.contains(QString::fromUtf8("string text=\"'ä'\"")));
    EXPECT_TRUE(p.tree.contains(QString::fromUtf8("string text=\"'Ж'\"")));
}

// The current folder belongs to the whole process, so it is saved first and set back afterwards.
TEST(ILParser, TheEmptySearchFolderIsTheCurrentOne)
{
    QTemporaryDir dir;
    WriteFileBytes(dir.filePath("here.pas"), "begin end.");
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    TfsScript script(nullptr);  // one empty folder
    const Parsed p = Parse("PascalScript", "uses 'here.pas'; begin end.", &script);
    // Restored before the first check on the parse, because a failing ASSERT leaves the function
    // at once and later tests would start in the temporary folder.
    QDir::setCurrent(saved);
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(UnitsOf(p.tree), QStringLiteral("here.pas"));
}

// A unit file that cannot be found is raised as an exception rather than stored as a compile
// error. The message has to hold the path that was tried, not just the unit's name.
TEST(ILParser, AMissingUnitFileRaisesNamingIt)
{
    QTemporaryDir dir;
    TfsScript script(nullptr);
    script.UnitSearchPath()->Clear();
    script.UnitSearchPath()->Add(dir.path());
    const QString message = MessageOf<Exception>([&] { Parse("PascalScript", "uses 'nothere.pas'; begin end.", &script); });
    EXPECT_TRUE(message.contains(dir.filePath("nothere.pas"))) << message.toStdString();
}

// The fault lies two levels down: the main text uses outer.pas, which uses inner.pas. The name
// reported must be the innermost unit, and the position must count from the start of that unit's
// text, where the semicolon of "  a := ;" is at 2:8.
TEST(ILParser, AnErrorInsideAUnitNamesTheUnit)
{
    TfsScript script(nullptr);
    script.OnGetUnit = [](TfsScript*, const QString& name, QString& text) {
        text = name == u"outer.pas" ? QStringLiteral("uses 'inner.pas';\r\nbegin end.")
                                    : QStringLiteral("begin\r\n  a := ;\r\nend.");
    };
    // A value left by an earlier compile is imitated here, so the check below proves that the
    // parse replaces it.
    script.CompileErrorUnit = QStringLiteral("stale.pas");
    const Parsed p = Parse("PascalScript", "uses 'outer.pas'; begin end.", &script);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, QStringLiteral("Expression expected"));
    EXPECT_EQ(p.at, QStringLiteral("2:8"));
    EXPECT_EQ(script.CompileErrorUnit, QStringLiteral("inner.pas"));

    // The main text's own error leaves the unit name empty.
    EXPECT_FALSE(Parse("PascalScript", "begin a := ; end.", &script).ok);
    // Without this reset the error would be looked for at 1:12 of inner.pas instead of the main
    // text.
    EXPECT_TRUE(script.CompileErrorUnit.isEmpty());
}

// The unit is read in the language of the script that imports it, so the handler is exchanged
// between the two parses. The Basic unit "u = 1" has no line end and must still parse, although a
// main Basic text needs one.
TEST(ILParser, BasicAndJScriptImportUnitsToo)
{
    TfsScript script(nullptr);
    script.OnGetUnit = [](TfsScript*, const QString&, QString& text) { text = QStringLiteral("u = 1"); };
    Parsed p = Parse("BasicScript", Lines({"imports \"x.vb\"", "a = 1"}), &script);
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(UnitsOf(p.tree), QStringLiteral("x.vb"));
    script.OnGetUnit = [](TfsScript*, const QString&, QString& text) { text = QStringLiteral("u = 1;"); };
    p = Parse("JScript", "import \"x.js\"; a = 1;", &script);
    ASSERT_TRUE(p.ok) << p.error.toStdString();
    EXPECT_EQ(UnitsOf(p.tree), QStringLiteral("x.js"));
}

// ---- grammars ----------------------------------------------------------------------------------

const QString GrammarFixtures = QStringLiteral(KILNAR_TEST_DIR "/fixtures/grammars/");

// Registering a language does not judge its grammar: both faulty ones are accepted, and the
// exception comes with a parse that needs them. The names begin with @ to keep them apart from the
// built-in languages, as registrations outlast the test.
TEST(Grammars, DefectiveGrammarsRaise)
{
    fsRegisterLanguageFile("@NoSuchRule", GrammarFixtures + "undefined-rule.xml");
    fsRegisterLanguageFile("@Malformed", GrammarFixtures + "malformed.xml");
    // The missing rule is called only once the parse reaches it.
    EXPECT_TRUE(Parse("@NoSuchRule", "a").ok);
    // The same grammar parsed "a" without complaint just before, so it loads well; only the text
    // "b" leads to the rule that is not there.
    EXPECT_EQ(MessageOf<Exception>([] { Parse("@NoSuchRule", "b"); }), QStringLiteral("Invalid language definition"));
    EXPECT_EQ(MessageOf<Exception>([] { Parse("@Malformed", "a"); }), QStringLiteral("Invalid file format"));
    EXPECT_EQ(MessageOf<Exception>([] { Parse("Klingon", "a"); }), QStringLiteral("Language 'Klingon' not found"));
}

// The parse between the two registrations matters: by then the first grammar has been loaded and
// used. The second registration has to displace that loaded grammar, not only its stored text.
TEST(Grammars, ARegisteredGrammarReplacesTheOneInUse)
{
    fsRegisterLanguage("@Swap", R"(<?xml version="1.0"?><language><program><keyword text="one" add="x"/></program></language>)");
    EXPECT_TRUE(Parse("@Swap", "one").ok);
    fsRegisterLanguage("@Swap", R"(<?xml version="1.0"?><language><program><keyword text="two" add="x"/></program></language>)");
    EXPECT_FALSE(Parse("@Swap", "one").ok);
    EXPECT_TRUE(Parse("@Swap", "two").ok);
}

// Fixes the order as well as the names. The count is a lower bound because other tests in the same
// process add languages of their own to the list.
TEST(Grammars, TheBuiltInLanguagesAreRegisteredFirst)
{
    TStringList names;
    fsGetLanguageList(&names);
    ASSERT_GE(names.Count(), 4);
    EXPECT_EQ(names.Strings(0), QStringLiteral("PascalScript"));
    EXPECT_EQ(names.Strings(1), QStringLiteral("C++Script"));
    EXPECT_EQ(names.Strings(2), QStringLiteral("JScript"));
    EXPECT_EQ(names.Strings(3), QStringLiteral("BasicScript"));
}

// The modification changes the registered Pascal grammar for everyone, so the test does its
// parsing between saving and restoring the text and examines the results afterwards.
TEST(Grammars, ModifiedPascalReadsBracketedNamesAsGetCallsAndSetsInBackquotes)
{
    const QString original = fsGetLanguage("PascalScript");
    fsModifyPascalForFR2();
    const Parsed p = Parse("PascalScript", "begin x := [Table.Field]; if y in `1, 3..4` then z := 1 end.");
    const Parsed undeclared = Parse("PascalScript", "begin x := [1, 2] end.");
    // Restored before any check, since a failing ASSERT would return early and leave the modified
    // grammar to the tests that follow.
    fsRegisterLanguage("PascalScript", original);

    ASSERT_TRUE(p.ok) << p.error.toStdString() << " at " << p.at.toStdString();
    EXPECT_TRUE(p.tree.contains(QStringLiteral("node text=\"Get\"")));
    EXPECT_TRUE(p.tree.contains(QStringLiteral("string text=\"'Table.Field'\"")));
    // The opening backquote is in column 35 and the set begins at 1:36, right behind it. Eight
    // blanks are level 4: program, compoundstmt, ifstmt, expr, set.
    EXPECT_TRUE(p.tree.contains(QStringLiteral("        set pos=\"1:36\"\n")));
    EXPECT_TRUE(p.tree.contains(QStringLiteral("range text=\".\"")));
    // [1, 2] is now a report expression too.
    EXPECT_TRUE(undeclared.ok);
    EXPECT_TRUE(undeclared.tree.contains(QStringLiteral("string text=\"'1, 2'\"")));
    // The restored grammar reads sets in square brackets again.
    const Parsed restored = Parse("PascalScript", "begin x := [1, 2] end.");
    ASSERT_TRUE(restored.ok);
    EXPECT_TRUE(restored.tree.contains(QStringLiteral("set pos=")));
    // Pascal asks for declared variables because its grammar has no declarevars setting. The
    // restored text must give that again.
    EXPECT_TRUE(fsgrammar::GrammarOf("PascalScript")->NeedDeclareVars());
}

// The settings, keywords and errors each grammar holds.
struct LanguageTable
{
    const char* language;
    // Only settings that stand in the grammar are listed. A missing one means the default, which
    // the test below works out for each.
    std::map<QString, QString> settings;  // as the grammar writes them
    int keywordCount;
    // Names in grammar order with one blank between them, as the test joins what it reads in that
    // way.
    const char* keywords;
    // Keyed by the number in the element's name, so err17 is stored under 17.
    std::map<int, QString> errors;
};

std::map<int, QString> CommonErrors(std::map<int, QString> own)
{
    // Numbers 10 to 16 are left out here because each grammar uses them for other texts: 10 is
    // 'BEGIN' in Pascal, '{' in C++Script and 'TO' in Basic.
    std::map<int, QString> errors{
        {1, "Identifier expected"}, {2, "Expression expected"}, {3, "Statement expected"},
        {4, "':' expected"}, {5, "';' expected"}, {6, "'.' expected"}, {7, "')' expected"},
        {8, "']' expected"}, {9, "'=' expected"}, {17, "'FINALLY' or 'EXCEPT' expected"},
        {18, "'[' expected"}, {19, "'..' expected"}, {20, "'>' expected"}};
    // A language's own text wins over the common one. Basic replaces 3, "Statement expected", with
    // "End of line expected", and 17 with a text that says CATCH instead of EXCEPT.
    for (auto& [n, text] : own)
        errors[n] = text;
    // erase already returns the following element, so the iterator moves on exactly once in either
    // branch; calling next on an erased element would be undefined. An empty text in own therefore
    // takes a common error out.
    for (auto it = errors.begin(); it != errors.end();)
        it = it->second.isEmpty() ? errors.erase(it) : std::next(it);
    return errors;
}

// A second record of what the grammars hold, kept by hand. Adding a keyword, setting or error to a
// grammar means changing it here too, keyword count included. Block comments are given as opening
// and closing mark with a comma between them.
const LanguageTable Tables[] = {
    {"PascalScript",
     {{"commentline1", "//"}, {"commentblock1", "{,}"}, {"commentblock2", "(*,*)"}, {"stringquotes", "'"},
      {"hexsequence", "$"}},
     40,
     "and array begin break case const continue div do downto else end except exit finally for function "
     "goto if in is label mod not of or procedure program repeat shl shr then to try until uses var while "
     "with xor",
     CommonErrors({{10, "'BEGIN' expected"}, {11, "'END' expected"}, {12, "'OF' expected"},
                   {13, "'THEN' expected"}, {14, "'UNTIL' expected"}, {15, "'TO' or 'DOWNTO' expected"},
                   {16, "'DO' expected"}})},
    {"C++Script",
     {{"commentline1", "//"}, {"commentblock1", "/*,*/"}, {"commentblock2", "/*,*/"}, {"stringquotes", "\""},
      {"hexsequence", "0x"}, {"specstrchar", "1"}, {"casesensitive", "1"}},
     19,
     "break case continue define default delete do else except finally for in is if new return switch "
     "try while",
     CommonErrors({{10, "'{' expected"}, {11, "'}' expected"}, {12, "'(' expected"},
                   {13, "'DEFINE' expected"}, {14, "'WHILE' expected"}})},
    {"JScript",
     {{"commentline1", "//"}, {"commentblock1", "/*,*/"}, {"commentblock2", "/*,*/"}, {"stringquotes", "\""},
      {"hexsequence", "0x"}, {"specstrchar", "1"}, {"declarevars", "0"}, {"wholetext", "1"}},
     22,
     "break case continue default delete do else except finally for function import in is if new return "
     "switch try var while with",
     CommonErrors({{10, "'{' expected"}, {11, "'}' expected"}, {12, "'(' expected"},
                   {14, "'WHILE' expected"}})},
    {"BasicScript",
     {{"commentline1", "'"}, {"commentline2", "rem"}, {"commentblock1", "/\\,/\\"},
      {"commentblock2", "/\\,/\\"}, {"stringquotes", "\""}, {"hexsequence", "0x"}, {"declarevars", "0"},
      {"skipeol", "0"}, {"skipchar", "_"}, {"wholetext", "1"}},
     40,
     "addressof and as byref byval case catch delete dim do else elseif end endif exit finally for "
     "function if imports is loop mod new next not or rem return select set step sub then to try wend "
     "while with xor",
     CommonErrors({{3, "End of line expected"}, {10, "'TO' expected"}, {11, "'END' expected"},
                   {12, "'(' expected"}, {13, "'THEN' expected"}, {14, "'WHILE' expected"},
                   {15, "'CASE' expected"}, {16, "'SELECT' expected"},
                   {17, "'FINALLY' or 'CATCH' expected"}, {21, "'WEND' expected"},
                   {22, "'NEXT' expected"}, {23, "'WITH' expected"}, {24, "'TRY' expected"},
                   {25, "'SUB' expected"}, {26, "'FUNCTION' expected"}, {27, "'ELSE' expected"},
                   {28, "'IF' expected"}})},
};

// Two steps for each language: the grammar's own elements must equal the table, then the tokenizer
// must have taken the same values over. An error in the second part alone points to the loading of
// the grammar.
TEST(Grammars, SettingsKeywordsAndErrorsAreTheLanguagesOwn)
{
    for (const LanguageTable& t : Tables) {
        SCOPED_TRACE(t.language);
        const auto grammar = fsgrammar::GrammarOf(QString::fromLatin1(t.language));
        // The parser section has to be the first element under the root; the check on its name
        // stops the test before other elements are taken for settings.
        TfsXMLItem* parser = grammar->Document()->Root()->Items(0);
        ASSERT_EQ(parser->Name(), QStringLiteral("parser"));

        std::map<QString, QString> settings;
        std::map<int, QString> errors;
        QStringList keywords;
        for (int i = 0; i < parser->Count(); ++i) {
            TfsXMLItem* item = parser->Items(i);
            if (item->Name() == u"keywords") {
                // A keyword is stored as the name of an empty element, not as an attribute, so the
                // name is what gets collected.
                for (int k = 0; k < item->Count(); ++k)
                    keywords << item->Items(k)->Name();
            } else if (item->Name() == u"errors") {
                // mid(3) drops the "err" in front: "err17" gives 17. toInt() returns 0 for a name
                // without a number, which the comparison with the table would reveal.
                for (int k = 0; k < item->Count(); ++k)
                    errors[item->Items(k)->Name().mid(3).toInt()] = item->Items(k)->GetProp("text");
            } else {
                // Whatever is neither keywords nor errors counts as a setting, so a new one in a
                // grammar fails the test until the table lists it.
                settings[item->Name()] = item->GetProp("text");
            }
        }
        EXPECT_EQ(settings, t.settings);
        EXPECT_EQ(errors, t.errors);
        EXPECT_EQ(keywords.size(), t.keywordCount);
        EXPECT_EQ(keywords.join(u' '), QString::fromLatin1(t.keywords));

        // And what the tokenizer was given from them.
        const TfsParser& tok = grammar->Tokenizer();
        // Returns an empty string for a setting the grammar leaves out, which is also what the
        // tokenizer's text properties are expected to hold then.
        auto setting = [&](const char* name) {
            auto it = t.settings.find(QString::fromLatin1(name));
            return it == t.settings.end() ? QString() : it->second;
        };
        EXPECT_EQ(tok.Keywords().size(), t.keywordCount);
        EXPECT_EQ(tok.CommentLine1(), setting("commentline1"));
        EXPECT_EQ(tok.CommentLine2(), setting("commentline2"));
        EXPECT_EQ(tok.CommentBlock1(), setting("commentblock1"));
        EXPECT_EQ(tok.CommentBlock2(), setting("commentblock2"));
        EXPECT_EQ(QString(tok.StringQuotes()), setting("stringquotes"));
        EXPECT_EQ(tok.HexSequence(), setting("hexsequence"));
        // The comparisons encode the defaults. A flag tested against "1" is off when the setting
        // is missing, one tested against "0" is on: without declarevars variables must be
        // declared, and without skipeol line ends are skipped.
        EXPECT_EQ(tok.SpecStrChar(), setting("specstrchar") == u"1");
        EXPECT_EQ(tok.CaseSensitive(), setting("casesensitive") == u"1");
        EXPECT_EQ(grammar->NeedDeclareVars(), setting("declarevars") != u"0");
        EXPECT_EQ(tok.SkipEOL(), setting("skipeol") != u"0");
        // A null character put into a QString gives a string of length one, not an empty one, so
        // "no skip character" has to be translated by hand before the comparison.
        EXPECT_EQ(tok.SkipChar().isNull() ? QString() : QString(tok.SkipChar()), setting("skipchar"));
        EXPECT_EQ(grammar->WholeText(), setting("wholetext") == u"1");
    }
}

// Each grammar file is well-formed for xmllint, and Python's standard XML parser reads the same
// element tree and attribute values as the engine's reader (which decodes only numeric references
// and "&quot;"); the script also checks that every rule call and every err names something.
TEST(Grammars, FilesReadTheSameByAnIndependentParser)
{
    const QString folder = QStringLiteral(KILNAR_SOURCE_DIR "/script/grammars/");
    const std::pair<const char*, const char*> files[] = {
        {"PascalScript", "pascalscript.xml"}, {"C++Script", "cppscript.xml"},
        {"JScript", "jscript.xml"}, {"BasicScript", "basicscript.xml"}};
    // The built-in grammars must be in their registered state at this point. One left modified by
    // another test would differ from its file below.
    for (const auto& [language, file] : files) {
        SCOPED_TRACE(file);
        const QString path = folder + QLatin1String(file);
        QProcess lint;
        lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
        ASSERT_TRUE(lint.waitForFinished(30 * 60 * 1000));
        EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

        QProcess check;
        // The script is passed only the path and has to print the tree in Canonical's format. Its
        // output is compared whole, so an extra line printed there, for debugging for example,
        // fails the test.
        check.start(QStringLiteral("python3"), {QStringLiteral(KILNAR_TEST_DIR "/grammar_check.py"), path});
        ASSERT_TRUE(check.waitForFinished(30 * 60 * 1000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
        // The built-in grammar is the file.
        EXPECT_EQ(fsGetLanguage(QString::fromLatin1(language)), QString::fromUtf8(ReadFileBytes(path)));
        EXPECT_EQ(QString::fromUtf8(check.readAllStandardOutput()),
                  Canonical(fsgrammar::GrammarOf(QString::fromLatin1(language))->Document()->Root()));
    }
}

} // namespace

namespace {

// Programs that use most of each grammar: they parse, and each construct leaves its element.
struct ProgramCase
{
    const char* language;
    QString text;
    // Element names expected somewhere in the tree. Neither their order nor their number is
    // checked, so these cases stay valid when positions shift.
    QStringList elements;
};

// Parameter holder for one long program per language.
class Programs : public ::testing::TestWithParam<ProgramCase>
{
};

TEST_P(Programs, UseEveryConstructOfTheirLanguage)
{
    const ProgramCase& c = GetParam();
    TfsScript script(nullptr);
    // The unit's name is handed back as its text, so each sample carries its unit inside the
    // clause: uses 'begin end.' pulls in an empty Pascal program without any file.
    script.OnGetUnit = [](TfsScript*, const QString& name, QString& text) { text = name; };
    const Parsed p = Parse(QString::fromLatin1(c.language), c.text, &script);
    ASSERT_TRUE(p.ok) << p.error.toStdString() << " at " << p.at.toStdString();
    // The two blanks in front and the blank or line end behind make the name match as a whole:
    // "var" is not satisfied by "varparams". The root has no indent and could not be found this
    // way.
    for (const QString& element : c.elements)
        EXPECT_TRUE(p.tree.contains(QStringLiteral("  ") + element + u' ')
                    || p.tree.contains(QStringLiteral("  ") + element + u'\n'))
            << element.toStdString() << " missing in\n" << p.tree.toStdString();
}

// Each program packs many constructs together and the list beside it names the elements they
// should leave. When a rule is added to a grammar, extend the program and the list together, since
// a construct without an entry is only shown to parse.
INSTANTIATE_TEST_SUITE_P(
    Script, Programs,
    ::testing::Values(
        ProgramCase{"PascalScript",
                    "program x; uses 'begin end.'; var a, b: array[1..2, 3] of Integer = 0; const c = 2;\r\n"
                    "procedure p(var x: Integer; const y: String); begin case x of 1..2: x := <T.F>; 3, 4: ; "
                    "else exit end; for x := 1 downto -3 do try x := x shl 1 div 2 except end end;\r\n"
                    "function f: Integer; begin try Result := @p finally break end end;\r\n"
                    "begin with a, b do repeat a := [1, 2] until not (a <> b) and (a >= $1F); "
                    "while a in b do begin a.b[1](2).c := 'it''s' end; if a then continue else p(1, 2) end.",
                    {"uses", "var", "array", "dim", "init", "const", "procedure", "parameters", "varparams",
                     "casestmt", "caseselector", "set", "range", "forstmt", "downto", "trystmt",
                     "exceptstmt", "finallystmt", "function", "addr", "with", "repeatstmt", "whilestmt",
                     "ifstmt", "thenstmt", "elsestmt", "callstmt", "break", "continue", "exit"}},
        ProgramCase{"C++Script",
                    "#include \"{}\" #define N 3 int b[2][3], c = 1; int f(int &a, int b = 2) { switch (a) { "
                    "case 1: a += 2; default: a--; } return a; }\r\n"
                    "{ for (int i = 0; i < N; i++) { if (i == 1) break; else delete x; } do f(1); while (!a); "
                    "try { x = new T(1); } finally { y = 0x1F % 2 << 1; } try { ; } except { exit; } "
                    "while (a != b && c || d) continue; }",
                    {"uses", "const", "var", "array", "function", "parameters", "varparam", "casestmt",
                     "return", "cppforstmt", "ifstmt", "delete", "repeatstmt", "inverse", "new",
                     "trystmt", "finallystmt", "exceptstmt", "empty", "whilestmt", "modificator"}},
        ProgramCase{"JScript",
                    "import \"x = 1;\"; function f(&a, b) { var i = 0, j[3]; while (i < 3) { i += 1; continue; } "
                    "with (a) b = \"s\\n\"; switch (b) { case 1: return; default: break; } do i--; while (i > 0); }\r\n"
                    "for (i = 0; i < 2; i++) f(i); try { delete a } except { } if (a) b(); else c();",
                    {"uses", "function", "parameters", "var", "varparam", "array", "init", "whilestmt",
                     "with", "casestmt", "return", "repeatstmt", "inverse", "cppforstmt", "trystmt",
                     "exceptstmt", "delete", "ifstmt", "elsestmt", "break", "continue"}},
        ProgramCase{"BasicScript",
                    Lines({"imports \"a = 1\"", "sub p(byref a as integer, byval b)",
                           "  dim x as decimal = 1, y[2]", "  if a > 1 then", "    x = 1 : y = 2",
                           "  elseif a = 0 then", "    x = 3", "  else", "    x = 4", "  end if",
                           "  if a then b = 1 : c = 2", "  select case a", "  case 1: x = 1",
                           "  case else: x = 2", "  end select", "  for i = 1 to 10 step 2", "  next",
                           "  do", "  loop while x < 3", "  do", "  loop until x", "  while x", "  wend",
                           "  try", "    set a = new T", "  catch", "  end try", "  with a", "    b = 1",
                           "  end with", "end sub", "function f(a) as integer",
                           "  return a \\ 2 & \"s\" _", "    + 1 ' note", "  exit", "end function"}),
                    {"uses", "procedure", "parameters", "varparams", "var", "array", "init", "ifstmt",
                     "thenstmt", "elsestmt", "casestmt", "caseselector", "vbforstmt", "repeatstmt",
                     "inverse", "whilestmt", "trystmt", "exceptstmt", "assignstmt", "new", "with", "function",
                     "return", "exit"}}),
    [](const ::testing::TestParamInfo<ProgramCase>& info) {
        // One program per language, so the language alone is a unique test name once the plus
        // signs are replaced.
        std::string name = info.param.language;
        std::replace(name.begin(), name.end(), '+', 'p');
        return name;
    });

} // namespace

namespace {

// The rules of loops and errors on a grammar of their own.
const char* const LoopGrammar = R"(<?xml version="1.0"?>
<language text="Loops">
  <parser>
    <keywords>
      <end/>
    </keywords>
    <errors>
      <err1 text="E1"/>
      <err2 text="E2"/>
    </errors>
  </parser>
  <program>
    <loop text=",">
      <ident add="id" err="err1" term="1"/>
    </loop>
    <optionalloop>
      <optional>
        <char text="!" add="bang"/>
      </optional>
    </optionalloop>
    <keyword text="END" err="err2"/>
  </program>
</language>
)";

// The grammar reads names separated by commas, then any number of "!", then the keyword END. An
// optional part also succeeds when it reads nothing, so the second loop would never finish unless
// a pass without progress ended it. The first loop shows what term="1" does: a failing name is
// forgiven once a pass has succeeded, so "a, end" yields one id and goes on to END.
TEST(ILParser, LoopsDiscardTermErrorsAfterACompletePassAndStopWithoutProgress)
{
    fsRegisterLanguage("@Loops", QString::fromLatin1(LoopGrammar));
    struct Case
    {
        const char* text;
        // One field serves both outcomes: element names joined by blanks on success, otherwise
        // message and position. In "a ! ? end" the question mark is in column 5 where END is due,
        // hence "E2 1:5".
        const char* result;  // the IL's elements, or the error and its position
    } cases[] = {
        {"a, b end", "id id"},
        // The failing name after the separator is discarded; the separator stays read.
        {"a, end", "id"},
        // A first pass that fails: the loop fails, and the error stays.
        {", end", "E1 1:1"},
        // Passes that read nothing end the loop.
        {"a !! ! end", "id bang bang bang"},
        {"a ! ? end", "E2 1:5"},
        // The first error recorded wins.
        {"a b", "E2 1:3"},
    };
    for (const Case& c : cases) {
        // Adds the sample text to failure messages, as the six cases share the same check.
        SCOPED_TRACE(c.text);
        TfsScript script(nullptr);
        TfsILParser parser(&script);
        parser.SelectLanguage("@Loops");
        QString result;
        if (parser.MakeILScript(QString::fromLatin1(c.text))) {
            QStringList names;
            // The last child of the root is the types element, not something the sample produced,
            // so the loop stops one short of it.
            for (int i = 0; i < parser.ILScript()->Root()->Count() - 1; ++i)
                names << parser.ILScript()->Root()->Items(i)->Name();
            result = names.join(u' ');
        } else {
            // Built in the same form as the table's entries, so a text that fails where success
            // was expected shows its error in the comparison.
            result = script.CompileErrorText + u' ' + script.CompileErrorAt;
        }
        EXPECT_EQ(result, QString::fromLatin1(c.result));
    }
}

} // namespace
