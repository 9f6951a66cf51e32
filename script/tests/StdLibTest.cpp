// The standard functions as scripts see them: their registration, their results and edge cases
// through compiled programs, and the errors they raise.

#include "platform/rtl/Automation.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/tests/ScopedEnv.h"
#include "script/HostClasses.h"
#include "script/StdLib.h"
#include "script/VarTypes.h"
#include "script/XmlModel.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "platform/testmain/QtPrinters.h"
#include "script/tests/PrintingScript.h"

namespace {

using Program = PrintingScript;

// The process-wide settings with a decimal comma, as the program sets them, for one test.
class DecimalComma : public ::testing::Test
{
protected:
    // The copy is taken when the fixture object is constructed, so it holds the settings in force
    // before SetUp changes them. GoogleTest builds a new fixture object for each test, so each
    // test saves and restores its own copy.
    TFormatSettings saved = FormatSettings;
    void SetUp() override
    {
        // Starting from the English settings gives the fields not assigned below known values, so
        // results do not depend on the machine's locale.
        FormatSettings = TFormatSettings::English();
        FormatSettings.DecimalSeparator = QLatin1Char(',');
        FormatSettings.ThousandSeparator = QLatin1Char(' ');
        FormatSettings.DateSeparator = QLatin1Char('.');
        FormatSettings.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
        FormatSettings.LongTimeFormat = QStringLiteral("hh:nn:ss");
    }
    // TearDown also runs after a failed ASSERT in the test body, so the decimal comma does not
    // leak into later tests that share these process-wide settings.
    void TearDown() override { FormatSettings = saved; }
};

// ---- registration -----------------------------------------------------------------------------

// Every function is listed under its category with its declaration exactly as written in the
// fixture (transcribed from the declaration tables), described by its own name.
TEST(StdLib, ListsEveryDeclarationUnderItsCategory)
{
    QFile file(QStringLiteral(KILNAR_TEST_DIR "/fixtures/standard_functions.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList expected;
    QString category;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        // A line such as "[Name]" opens a category, and mid(1, size - 2) drops both brackets. Each
        // other line is a declaration and becomes "Name: declaration", the same form the listed
        // entries get below.
        if (line.startsWith('['))
            category = line.mid(1, line.size() - 2);
        else
            expected << category + ": " + line;
    }

    TfsScript script(nullptr);
    // The functions must be registered before the XML tree is generated, since the tree is built
    // from what the script holds at that moment.
    script.AddRTTI();
    TfsXMLItem root;
    GenerateXMLContents(&script, &root, true);
    const TfsXMLItem* functions = root.FindItem("Functions");
    QStringList listed;
    for (int i = 0; i < functions->Count(); ++i) {
        const TfsXMLItem* group = functions->Items(i);
        EXPECT_EQ(group->Prop("text"), group->Name());
        for (int k = 0; k < group->Count(); ++k) {
            // For "function Trim(s: String): String", section(' ', 1) leaves "Trim(s: String):
            // String", and cutting at the first '(', ':' or ';' leaves "Trim". The three
            // delimiters cover declarations with parameters, without parameters but with a result,
            // and with neither.
            const QString declaration = group->Items(k)->Prop("text");
            listed << group->Name() + ": " + declaration;
            // The description is the name: the word after "function" or "procedure".
            EXPECT_EQ(group->Items(k)->Prop("description"),
                      declaration.section(' ', 1).section(QRegularExpression("[(:;]"), 0, 0));
        }
    }
    // Both lists are sorted, so registration order does not matter. Duplicates still count,
    // because these are lists and not sets: a function registered twice makes the texts differ.
    expected.sort();
    listed.sort();
    EXPECT_EQ(listed.join('\n').toStdString(), expected.join('\n').toStdString());
    // The fixed count catches a fixture that lost entries together with the registration, which
    // the comparison above would accept. It has to change whenever a function is added or removed.
    EXPECT_EQ(expected.size(), 68);
}

TEST(StdLib, VariantTypeCodesAreReadOnlyIntegers)
{
    // varArray is a flag added to an element type: an Integer array has the type 8192 + 3 = 8195,
    // as the EdgeCases test expects. varTypeMask, 4095, covers the low 12 bits and so strips that
    // flag.
    const std::pair<const char*, int> codes[] = {
        {"varEmpty", 0},     {"varNull", 1},      {"varSmallint", 2},   {"varInteger", 3},
        {"varSingle", 4},    {"varDouble", 5},    {"varCurrency", 6},   {"varDate", 7},
        {"varOleStr", 8},    {"varDispatch", 9},  {"varError", 10},     {"varBoolean", 11},
        {"varVariant", 12},  {"varUnknown", 13},  {"varShortInt", 16},  {"varByte", 17},
        {"varWord", 18},     {"varLongWord", 19}, {"varInt64", 20},     {"varStrArg", 72},
        {"varString", 256},  {"varAny", 257},     {"varTypeMask", 4095}, {"varArray", 8192},
        {"varByRef", 16384},
    };
    TfsScript script(nullptr);
    script.AddRTTI();
    for (const auto& [name, value] : codes) {
        SCOPED_TRACE(name);
        TfsCustomVariable* record = script.Find(name);
        // This has to be an ASSERT, because the record is dereferenced on the following lines.
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->ReadOnly);
        EXPECT_EQ(record->TypeName, "Integer");
        EXPECT_EQ(record->VarTyp, fvtInt);
        EXPECT_EQ(record->GetValue(), Variant(value));
    }
}

TEST(StdLib, FunctionsSurviveClearButNotClearRTTI)
{
    TfsScript script(nullptr);
    script.AddRTTI();
    // One function and one constant are checked after each call, so both kinds of registered item
    // are covered.
    script.Clear();
    EXPECT_NE(script.Find("IntToStr"), nullptr);
    EXPECT_NE(script.Find("varString"), nullptr);
    script.ClearRTTI();
    EXPECT_EQ(script.Find("IntToStr"), nullptr);
    EXPECT_EQ(script.Find("varString"), nullptr);
}

// A name the category's callback does not serve answers Null.
TEST(StdLib, UnknownNameAnswersNull)
{
    TfsScript script(nullptr);
    script.AddRTTI();
    auto* trim = dynamic_cast<TfsMethodHelper*>(script.Find("Trim"));
    ASSERT_NE(trim, nullptr);
    // The parameter has to be set first: GetValue runs the function on the values its parameters
    // hold at that time.
    trim->GetParam(0)->SetValue(" x ");
    EXPECT_EQ(trim->GetValue(), Variant("x"));
    // The callback is called directly because a script could not reach it with a name that is not
    // registered. A plain function has no instance and no class, so both are null.
    EXPECT_TRUE(VarIsNull(trim->HandlerEx(nullptr, nullptr, "NOSUCHFUNCTION", trim)));
}

// ---- results through compiled programs --------------------------------------------------------

struct Case
{
    // The declarations go before "begin" and may be empty. The statements go between "begin" and
    // "end", so the last one needs no semicolon. The expected text is the printed lines joined by
    // a line feed.
    const char* declarations;
    const char* statements;
    const char* expected;
};

class StdLibPrograms : public DecimalComma
{
};

TEST_F(StdLibPrograms, EdgeCases)
{
    // Format has to pass a long argument through whole, so the case that uses this text expects a
    // length of 300.
    const QString long300(300, QLatin1Char('x'));
    // Some results need a reason. Round takes halves to the even neighbour, so 2.5 gives 2 and 3.5
    // gives 4. Length(123) measures the number's text. SetLength pads a longer string with spaces.
    // In the mask '!99/99' the text fills from the right and '/' prints as the date separator, so
    // '123' gives ' 1.23'. The bounds [1, 2, 0, 3] describe dimensions 1..2 and 0..3, and Length
    // reports the first, 2.
    const Case cases[] = {
        {"", "Print(BoolToStr(True)); Print(BoolToStr(False))", "-1\n0"},
        {"", "Print(StrToBool('TRUE')); Print(StrToBool('0')); Print(StrToBool('false'))",
         "True\nFalse\nFalse"},
        // Int gives a float (varDouble 5), Trunc and Round Integers (varInteger 3).
        {"", "Print(Int(2.7)); Print(VarType(Int(2.7))); Print(Trunc(-2.7)); Print(VarType(Trunc(-2.7)))",
         "2\n5\n-2\n3"},
        {"", "Print(Round(2.5)); Print(Round(3.5)); Print(Round(-2.5)); Print(Round(0.5))", "2\n4\n-2\n0"},
        {"var a: array[0..4] of Integer;", "Print(Length(a)); Print(Length(123)); Print(Length('Привет'))",
         "5\n3\n6"},
        {"var s: String; v: Variant;",
         "s := 'abcdef'; SetLength(s, 3); Print(s + '|'); SetLength(s, 5); Print(s + '|');"
         "v := VarArrayCreate([0, 4], varVariant); SetLength(v, 3); Print(Length(v));"
         "Print(VarArrayHighBoundOf(v))",
         "abc|\nabc  |\n3\n2"},
        {"var i: Integer;", "i := 1; Inc(i); Print(i); Inc(i, 5); Print(i); Dec(i); Print(i); Dec(i, 4); Print(i)",
         "2\n7\n6\n2"},
        {"", "Print(DaysInMonth(2000, 2)); Print(DaysInMonth(1900, 2)); Print(DaysInMonth(2023, 12))",
         "29\n28\n31"},
        {"", "Print(NameCase('ivan petrov')); Print(NameCase('ОЛЬГА  иванова'))", "Ivan Petrov\nОльга  Иванова"},
        {"", "Print(ValidInt('12a')); Print(ValidInt(' -$1F')); Print(ValidFloat('1,5')); Print(ValidFloat('1.5'))",
         "False\nTrue\nTrue\nFalse"},
        {"var v: Variant;", "Print(ValidDate('31.12.2023')); Print(ValidDate('31.13.2023')); v := EncodeDate(2023, 1, 2); Print(ValidDate(v))",
         "True\nFalse\nTrue"},
        {"var s: String;", "s := StringOfX; Print(Length(Format('%s', [s]))); Print(Format('%d-%s-%.2f', [7, 'a', 1.5]))",
         "300\n7-a-1,50"},
        {"", "Print(Uppercase('straße ёж')); Print(Lowercase('ÀÉ ЖЁ'))", "STRASSE ЁЖ\nàé жё"},
        {"", "Print(CompareText('äbc', 'ÄBC')); Print(CompareText('a', 'B') < 0); Print(CompareText('b', 'A') > 0)",
         "0\nTrue\nTrue"},
        {"", "Print(ExtractFilePath('C:\\dir\\a.txt')); Print(ExtractFilePath('/home/u/a.txt'));"
             "Print(ExtractFilePath('C:a')); Print(ExtractFilePath('a.txt') + '|')",
         "C:\\dir\\\n/home/u/\nC:\n|"},
        // StrToInt64's result type "Int64" names no type: it goes into a Variant, not an Integer.
        {"var v: Variant;", "v := StrToInt64('9000000000'); Print(v + 1); Print(VarType(v)); Print(VarToStr(Null) + '|'); Print(Abs(-3)); Print(VarType(Abs(-3)))",
         "9000000001\n20\n|\n3\n5"},
        {"var i: Integer;", "i := StrToInt64('1')", "compile error: Incompatible types: 'Integer', 'Int64' at 3:6"},
        {"", "Print(FormatMaskText('000-000;0;_', '12345')); Print(FormatMaskText('!99/99;0;_', '123'))",
         "123-45 \n 1.23"},
        {"", "Print(VarType(VarArrayCreate([1, 2, 0, 3], varInteger))); Print(Length(VarArrayCreate([1, 2, 0, 3], varInteger)))",
         "8195\n2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        // Each case gets its own program, so variables and printed lines of one case cannot reach
        // the next.
        Program p;
        p.script.AddConst("StringOfX", "String", long300);
        p.script.AddMethod("function VarArrayHighBoundOf(v: Variant): Integer",
                           TfsCallMethodEvent([](TObject*, TClass, const QString&, Variant& params) {
                               // The arguments arrive as one variant array, with the first
                               // argument at index 0. The dimension number passed to
                               // VarArrayHighBound counts from 1.
                               return Variant(VarArrayHighBound(params.GetElement({0}), 1));
                           }));
        const QString text = QString::fromUtf8(c.declarations) + "\nbegin\n" + QString::fromUtf8(c.statements)
                             + "\nend.";
        // Run returns a compile error as text instead of throwing it, so the case with
        // incompatible types is compared like any other output.
        EXPECT_EQ(p.Run(text).toStdString(), c.expected);
    }
}

// Text positions at and beyond both ends of the text count UTF-16 units.
TEST_F(StdLibPrograms, TextPositions)
{
    // Positions count from 1. Copy from 0 behaves as from 1, and a count past the end is cut
    // short. Delete at 0 or past the end leaves the text alone, while Insert clamps: 0 puts the
    // text in front, 99 at the end. Pos finds 'гд' at 4, where counting UTF-8 bytes would give 7.
    const Case cases[] = {
        {"", "Print(Copy('абвгд', 2, 3)); Print(Copy('abc', 0, 2)); Print(Copy('abc', 3, 10)); "
             "Print(Copy('abc', 4, 1) + '|'); Print(Copy('abc', 2, -1) + '|')",
         "бвг\nab\nc\n|\n|"},
        {"", "Print(Pos('гд', 'абвгд')); Print(Pos('x', 'abc')); Print(Pos('', 'abc'))", "4\n0\n0"},
        {"var s: String;",
         "s := 'abcdef'; Delete(s, 2, 2); Print(s); Delete(s, 3, 100); Print(s); Delete(s, 0, 1); Print(s);"
         "Delete(s, 5, 1); Print(s); DeleteStr(s, 1, 1); Print(s)",
         "adef\nad\nad\nad\nd"},
        {"var s: String;",
         "s := 'ad'; Insert('bc', s, 2); Print(s); Insert('<', s, 0); Print(s); Insert('>', s, 99); Print(s)",
         "abcd\n<abcd\n<abcd>"},
        {"", "Print('[' + Trim(#9'  a b '#13#10) + ']')", "[a b]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        Program p;
        EXPECT_EQ(p.Run(QString::fromUtf8(c.declarations) + "\nbegin\n" + QString::fromUtf8(c.statements)
                        + "\nend.")
                      .toStdString(),
                  c.expected);
    }
}

// Characters are 8-bit codes of the system ANSI page: Chr takes a code's low 8 bits, Ord gives 0 to
// 255, and a character the page cannot hold has the code of '?'.
TEST_F(StdLibPrograms, ChrAndOrdThroughTheAnsiCodePage)
{
    // Examples of the low 8 bits: 256 + 65 gives 65, -56 gives 200, and 1279 gives 255, which is
    // 'я' in page 1251 and 'ÿ' in 1252. Ord looks at the first character, so 'Жук' gives 198, and
    // an empty text gives 0. '😀' takes two UTF-16 units and still gives the single code 63.
    const struct {
        const char* page;
        const char* statements;
        const char* expected;
    } cases[] = {
        {"1251",
         "Print(Chr(65) + Chr(256 + 65) + Chr(200) + Chr(-56) + Chr(128) + Chr(1279)); Print(Ord('И'));"
         "Print(Ord('Жук')); Print(Ord('€')); Print(Ord('È')); Print(Ord('😀')); Print(Ord('?')); Print(Ord(''))",
         "AAИИЂя\n200\n198\n136\n63\n63\n63\n0"},
        {"1252",
         "Print(Chr(200) + Chr(128) + Chr(256 + 233) + Chr(1279)); Print(Ord('È')); Print(Ord('€'));"
         "Print(Ord('И')); Print(Ord(Chr(255)))",
         "È€éÿ\n200\n128\n63\n255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // The page is declared before the program, so it is set before the script object exists
        // and outlives it, as locals are destroyed in reverse order.
        ScopedEnv page("KILNAR_ANSI_CODEPAGE", c.page);
        Program p;
        EXPECT_EQ(p.Run("begin\n" + QString::fromUtf8(c.statements) + "\nend.").toStdString(), c.expected);
    }
}

TEST_F(StdLibPrograms, DatesAndTimes)
{
    Program p;
    // A date parameter takes a date text as well, as a TDateTime variable would.
    p.script.AddMethod("function VarAsText(s: String): Variant",
                       TfsCallMethodEvent([](TObject*, TClass, const QString&, Variant& params) {
                           // The text is handed back unconverted in a Variant, so the date
                           // parameter of FormatDateTime receives a string at run time and has to
                           // convert it itself.
                           return params.GetElement({0});
                       }));
    // A date is whole days plus a fraction of a day, so EncodeDate and EncodeTime can be added and
    // 06:00 is 0,25. Day 0 is 30.12.1899, which makes noon on 02.01.1900 equal 3,5. DayOfWeek
    // counts from Sunday as 1, so Thursday gives 5. Time and Now read the clock separately, hence
    // the tolerance of one second, 1 / 86400.
    const QString out = p.Run(
        "var y, m, d, h, n, s, ms: Word; t: TDateTime;\n"
        "begin\n"
        "  t := EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 7, 250);\n"
        "  DecodeDate(t, y, m, d); Print(IntToStr(y) + ' ' + IntToStr(m) + ' ' + IntToStr(d));\n"
        "  DecodeTime(t, h, n, s, ms); Print(IntToStr(h) + ' ' + IntToStr(n) + ' ' + IntToStr(s) + ' ' + IntToStr(ms));\n"
        "  Print(DayOfWeek(t)); Print(IsLeapYear(2024)); Print(IsLeapYear(2100));\n"
        "  Print(DateToStr(t)); Print(TimeToStr(t)); Print(DateTimeToStr(t));\n"
        "  Print(FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', t));\n"
        "  Print(FormatDateTime('dd.mm.yyyy', StrToDate('01.03.2024')));\n"
        "  Print(FormatDateTime('yyyy-mm-dd hh:nn', VarAsText('02.03.2024 10:30:00')));\n"
        "  Print(FloatToStr(StrToTime('06:00:00'))); Print(FloatToStr(StrToDateTime('02.01.1900 12:00:00')));\n"
        "  Print((Now - Date >= 0) and (Now - Date < 1));\n"
        "  Print(Abs(Time - Frac(Now)) < 1 / 86400);\n"
        "end.");
    EXPECT_EQ(out.toStdString(),
              "2024 2 29\n13 5 7 250\n5\nTrue\nFalse\n29.02.2024\n13:05:07\n29.02.2024 13:05:07\n"
              "2024-02-29 13:05:07.250\n01.03.2024\n2024-03-02 10:30\n0,25\n3,5\nTrue\nTrue");
}

TEST_F(StdLibPrograms, ArithmeticAndConversions)
{
    Program p;
    // Worked values: the trigonometric sum is 1 + 1 + 3.1416 + 0, printed as 5,142, and the
    // StrToInt line is 31 - 16 = 15. Frac keeps the sign of its argument.
    const QString out = p.Run(
        "begin\n"
        "  Print(Frac(-2.75)); Print(Sqrt(2.25)); Print(Exp(0)); Print(Ln(1)); Print(FormatFloat('0.0000', Pi));\n"
        "  Print(FormatFloat('0.000', Sin(Pi / 2) + Cos(0) + ArcTan(1) * 4 + Tan(0)));\n"
        "  Print(StrToInt(' $1F') + StrToInt('-0x10')); Print(StrToFloat('2,5') * 2); Print(FloatToStr(0.5));\n"
        "  Print(FormatFloat('#,##0.00', 1234.5));\n"
        "end.");
    EXPECT_EQ(out.toStdString(), "-0,75\n1,5\n1\n0\n3,1416\n5,142\n15\n5\n0,5\n1 234,50");
}

TEST(StdLib, RandomStaysBelowOne)
{
    Program p;
    // The sum of 20000 uniform values has mean 10000 and a standard deviation of about 41, so
    // limits 1000 away do not fail by chance. The program prints only an Integer and a Boolean, so
    // the decimal separator plays no part and the plain TEST suffices.
    EXPECT_EQ(p.Run("var i, bad: Integer; r, sum: Extended;\n"
                    "begin\n"
                    "  Randomize; bad := 0; sum := 0;\n"
                    "  for i := 1 to 20000 do begin r := Random; sum := sum + r;\n"
                    "    if (r < 0) or (r >= 1) then bad := bad + 1; end;\n"
                    "  Print(bad); Print((sum > 9000) and (sum < 11000));\n"
                    "end.")
                  .toStdString(),
              "0\nTrue");
}

// ---- errors -----------------------------------------------------------------------------------

TEST_F(StdLibPrograms, ErrorsReachTheScriptAndTheHost)
{
    // A null message means that only a non-empty text is required inside the script. '1.5' fails
    // because the fixture's separator is a comma, 1e400 exceeds the range of a double, and
    // 3000000000 does not fit a 32-bit Integer.
    const struct
    {
        const char* call;
        const char* className;
        const char* message;
    } cases[] = {
        {"StrToInt('abc')", "EConvertError", "'abc' is not a valid integer value"},
        {"EncodeDate(2023, 2, 30)", "EConvertError", nullptr},
        {"DaysInMonth(2023, 13)", "EConvertError", "Invalid month: 13"},
        {"StrToFloat('1.5')", "EConvertError", nullptr},
        {"StrToFloat('1e400')", "EConvertError", nullptr},
        {"Sqrt(-1)", "EInvalidOp", "Invalid floating point operation"},
        {"Ln(-1)", "EInvalidOp", "Invalid floating point operation"},
        {"Ln(0)", "EZeroDivide", "Floating point division by zero"},
        {"Exp(1000)", "EOverflow", "Floating point overflow"},
        {"Round(3000000000.0)", "EInvalidOp", "Invalid floating point operation"},
        {"Trunc(-3000000000.0)", "EInvalidOp", "Invalid floating point operation"},
        {"CreateOleObject('No.Such.Server')", "EOleError", "Invalid class string: 'No.Such.Server'"},
        {"RaiseException('x')", "Exception", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const QString call = QString::fromUtf8(c.call);
        // The first run catches the error in the script's own except block, which prints the class
        // and then the message.
        Program inside;
        const QString out = inside.Run("var v: Variant;\nbegin\n  try\n    v := " + call
                                       + ";\n    Print('no error');\n  except\n"
                                         "    Print(ExceptionClassName); Print(ExceptionMessage);\n  end;\nend.");
        const QStringList lines = out.split('\n');
        // A call that raises nothing prints the single line "no error" and stops here, before
        // lines[1] is read.
        ASSERT_EQ(lines.size(), 2) << out.toStdString();
        EXPECT_EQ(lines[0].toStdString(), c.className);
        if (c.message)
            EXPECT_EQ(lines[1].toStdString(), c.message);
        else
            EXPECT_FALSE(lines[1].isEmpty());

        // The second run has no try block, so the exception leaves Execute and reaches the C++
        // caller. Its message is compared with the one the script printed, so cases with a null
        // message are also held to the same text on both paths.
        Program outside;
        outside.script.Lines()->SetText("var v: Variant;\nbegin\n  v := " + call + ";\nend.");
        ASSERT_TRUE(outside.script.Compile());
        try {
            outside.script.Execute();
            // ADD_FAILURE does not leave the function, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.ClassName().toStdString(), c.className);
            EXPECT_EQ(e.Message(), lines[1]);
        }
    }
}

// The exception a failed conversion raises is the run-time library's own, message and all.
TEST(StdLib, ConversionErrorCarriesTheLibraryMessage)
{
    QString expected;
    try {
        // This is the C++ function called directly, not through a script. Taking the expected text
        // from it keeps the test valid if the library words its message differently.
        StrToInt("abc");
    } catch (const EConvertError& e) {
        expected = e.Message();
    }
    Program p;
    EXPECT_EQ(p.Run("begin try StrToInt('abc') except Print(ExceptionMessage) end end."), expected);
}

// ---- the host's side: message boxes and automation objects ------------------------------------

TEST(StdLib, ShowMessageReachesTheHandlerOnce)
{
    QStringList shown;
    fsSetShowMessageHandler([&](const QString& text) { shown << text; });
    Program p;
    p.Run("begin ShowMessage('Привет'); end.");
    // The handler is process-wide and captures the local list by reference, so it must be removed
    // before the list goes out of scope. The second half of the test also relies on there being no
    // handler.
    fsSetShowMessageHandler(nullptr);
    // Comparing the whole list checks the text and also that the handler was called exactly once.
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("Привет")});

    // Without a handler the message cannot be lost silently.
    Program q;
    q.script.Lines()->SetText("begin ShowMessage(1); end.");
    ASSERT_TRUE(q.script.Compile());
    // Compile has already succeeded, so the exception comes from running ShowMessage and not from
    // the integer argument being rejected.
    EXPECT_THROW(q.script.Execute(), Exception);
}

TEST(StdLib, CreateOleObjectUsesTheRegisteredFactory)
{
    // The script function reaches the automation registry (identifiers without regard to case).
    RegisterAutomationObject("Kilnar.Test", [] { return std::shared_ptr<IDispatch>(); });
    Program p;
    EXPECT_EQ(p.Run("begin try CreateOleObject('kilnar.test'); except Print(ExceptionMessage); end; end."),
              "The server of 'kilnar.test' made no object");
    // The registry outlives the test, so the entry is taken out again. The direct call that
    // follows shows the name is then unknown.
    UnRegisterAutomationObject("Kilnar.Test");
    EXPECT_THROW(CreateOleObject("Kilnar.Test"), EOleError);
}

} // namespace
