// The formula compiler and its function table: the token bytes of each formula or the exception
// it raises, the FORMULA record, and compiling on several threads against one workbook.

#include <QStringList>
#include <gtest/gtest.h>
#include <thread>

#include "platform/rtl/Streams.h"
#include "report/excel/BiffFormula.h"
#include "report/excel/BiffWorkbook.h"
#include "BiffTestKit.h"

namespace {

// The token bytes as spaced hexadecimal, or the exception as "Class: message".
QString CompileText(const QString& text, TBiffLinkTable* links)
{
    try {
        TBiffFormulaCompiler compiler;
        // Set before Compile, because sheet names turn into references of this table; with null,
        // Sheet1!A1 ends in the exception "Link table is not assigned".
        compiler.LinkTable = links;
        compiler.Compile(text);
        TMemoryStream code;
        compiler.SaveToStream(&code);
        return QByteArray(static_cast<const char*>(code.Memory()), int(code.Size())).toHex(' ').toUpper();
    } catch (const Exception& e) {
        // The class name goes first, so that errors of the parser, the compiler and the emitter
        // stay apart. The colon marks a failure: spaced hexadecimal never holds one, which
        // ExpectCase relies on.
        return e.ClassName() + QStringLiteral(": ") + e.Message();
    }
}

QString Repeat(const QString& piece, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

// count functions nested, each holding 29 values besides the next one: 29 values per level wait
// for the innermost call.
QString NestedSums(int count, const QString& value = QStringLiteral("1"))
{
    // Starts from the innermost value and wraps outwards: each pass makes the text so far the
    // thirtieth argument, the most SUM takes. When the innermost call closes, its own 30 values
    // and 29 for each outer call are pending: 7 * 29 + 30 = 233 for eight levels, which compile,
    // and 8 * 29 + 30 = 262 for nine, which fail.
    QString text = value;
    for (int i = 0; i < count; ++i)
        text = QStringLiteral("SUM(") + Repeat(value + u',', 29) + text + u')';
    return text;
}

const QString Invalid = QStringLiteral("EBiffFormulaParserError: Invalid formula");
const QString RpnFailed = QStringLiteral("EBiffFormulaRPNStackError: RPN stack failed");

struct FormulaCase
{
    QString Text;
    QString Expected;
};

// Each formula against a workbook of its own, so that the first sheet name is reference 0.
std::vector<FormulaCase> Cases()
{
    const QString x255 = Repeat(QStringLiteral("78 "), 255).trimmed();
    // Tokens stand in postfix order, operands before their operator: (1+2)*3 is 1, 2, plus, the
    // parenthesis token 15, 3, times. Words are low byte first. A cell is its row word and a
    // column word whose top two bits mark the relative parts, so $A$1 ends in 00, A$1 in 40, $A1
    // in 80 and A1 in C0. Whole numbers up to 65535 fit the two bytes after 1E, and 65536 is the
    // first to need the eight-byte double after 1F.
    return {
        {"A1+1", "44 00 00 00 C0 1E 01 00 03"},
        {"SUM(A1:B2)", "25 00 00 01 00 00 C0 01 C0 42 01 04 00"},
        {"(1+2)*3", "1E 01 00 1E 02 00 03 15 1E 03 00 05"},
        {"-2^2", "1E 02 00 13 1E 02 00 07"},
        // 2^(3^2) and A1&(B1=C1), with the parentheses a reader's syntax needs to show them.
        {"2^3^2", "1E 02 00 1E 03 00 1E 02 00 07 15 07"},
        {"(2^3)^2", "1E 02 00 1E 03 00 07 15 1E 02 00 07"},
        {"2^-3", "1E 02 00 1E 03 00 13 07"},
        {"1+2*3-4", "1E 01 00 1E 02 00 1E 03 00 05 03 1E 04 00 04"},
        {"A1&B1=C1", "44 00 00 00 C0 44 00 00 01 C0 44 00 00 02 C0 0B 15 08"},
        {"2*A1 B1", "1E 02 00 44 00 00 00 C0 05 15 24 00 00 01 C0 0F"},
        {"1-2-3", "1E 01 00 1E 02 00 04 1E 03 00 04"},
        {"1-(2-3)", "1E 01 00 1E 02 00 1E 03 00 04 15 04"},
        {"5%", "1E 05 00 14"},
        {"-5%", "1E 05 00 13 14"},
        {"5%%", "EBiffFormulaParserError: Operator \"%\" is unknown"},
        {"$A$1", "44 00 00 00 00"},
        {"A$1", "44 00 00 00 40"},
        {"$A1", "44 00 00 00 80"},
        {"a1", "44 00 00 00 C0"},
        {"1.5", "1F 00 00 00 00 00 00 F8 3F"},
        {"7", "1E 07 00"},
        {"65535", "1E FF FF"},
        {"65536", "1F 00 00 00 00 00 00 F0 40"},
        {"70000", "1F 00 00 00 00 00 17 F1 40"},
        {"0.05", "1F 9A 99 99 99 99 99 A9 3F"},
        {"3.", "1E 03 00"},
        {"2.50", "1F 00 00 00 00 00 00 04 40"},
        {"99999999999", "EConvertError: '99999999999' is not a valid integer value"},
        {"TRUE", "1D 01"},
        {"true", "1D 01"},
        {"False", "1D 00"},
        {"TRUE()", "41 22 00"},
        {"IF(A1,,2)", "44 00 00 00 C0 16 1E 02 00 42 03 01 00"},
        {"IF(A1,)", Invalid},
        {"IF(,1)", Invalid},
        {"IF(A1;1;2)", "44 00 00 00 C0 1E 01 00 1E 02 00 42 03 01 00"},
        {"SUM(A1", Invalid},
        {"Sheet1!A1", "5A 00 00 00 00 00 C0"},
        {"'My Sheet'!A1:B2", "5B 00 00 00 00 01 00 00 C0 01 C0"},
        {"SUM(Sheet1!$A$1:B2)", "3B 00 00 00 00 01 00 00 00 01 C0 42 01 04 00"},
        {"\"x\"!A1", "5A 00 00 00 00 00 C0"},
        {"1!A1", "EBiffFormulaCompilerError: Cannot compile formula"},
        // A space between operands intersects; next to operators, parentheses and separators it goes.
        {"A1:B2 B1:C3", "25 00 00 01 00 00 C0 01 C0 25 00 00 02 00 01 C0 02 C0 0F"},
        {" ( 1 + 2 ) ", "1E 01 00 1E 02 00 03 15"},
        {"SUM( A1 , B1 )", "24 00 00 00 C0 24 00 00 01 C0 42 02 04 00"},
        {"A1:B2:C3", "25 00 00 01 00 00 C0 01 C0 24 02 00 02 C0 11"},
        {"(A1,B1)", "EBiffFormulaCompilerError: Not all tokens produced by parser are supported by compiler"},
        {"()", RpnFailed},
        {"ERROR.TYPE(A1)", Invalid},
        {"LOG10(100)", "1E 64 00 41 17 00"},
        {"NA()", "41 0A 00"},
        {"COUNTA()", "42 00 A9 00"},
        {"FOO(1)", "EBiffFormulaCompilerError: Function FOO is not supported"},
        {"ROUND(1)", "EBiffFormulaCompilerError: Function ROUND cannot be called with 1 arguments"},
        {"NA(1)", "EBiffFormulaCompilerError: Function NA cannot be called with 1 arguments"},
        {"IV1", "44 00 00 FF C0"},
        {"IW1", "EBiffFormulaCodeEmitterError: Column index is out of bounds"},
        {"A0", "EBiffFormulaCodeEmitterError: Row index is out of bounds"},
        {"A65536", "44 FF FF 00 C0"},
        {"A65537", "EBiffFormulaCodeEmitterError: Row index is out of bounds"},
        {"ZZZZZZZZZZZZZZ1", "EBiffFormulaCodeEmitterError: Column index is out of bounds"},
        {"\"a\"\"b\"", "17 03 00 61 22 62"},
        {"'it''s'", "17 04 00 69 74 27 73"},
        {"\"abc", Invalid},
        {"\"café\"", "17 04 00 63 61 66 E9"},
        {"\"" + Repeat("x", 255) + "\"", "17 FF 00 " + x255},
        {"\"" + Repeat("x", 256) + "\"", "EBiffFormulaCodeEmitterError: String is too long"},
        {"", Invalid},
        {"+", Invalid},
        // Text after a complete formula is an error, not dropped.
        {"1+2)", Invalid},
        {"1,5", Invalid},
        {"2.5.1", Invalid},
        {"A1B2", Invalid},
        // Texts with characters beyond Latin-1 are written as UTF-16.
        {"\"Дом\"", "17 03 01 14 04 3E 04 3C 04"},
        {"\"" + Repeat("Ж", 255) + "\"", "17 FF 01 " + Repeat("16 04 ", 255).trimmed()},
        // Pending values and nesting stay within what the frame record can hold.
        {NestedSums(8), ""},
        {NestedSums(9), RpnFailed},
        {NestedSums(8, "NA()"), ""},
        {NestedSums(9, "NA()"), RpnFailed},
        {Repeat("(", 255) + "1" + Repeat(")", 255), ""},
        {Repeat("(", 256) + "1" + Repeat(")", 256), RpnFailed},
        {Repeat("(", 10000), RpnFailed},
        {Repeat("SUM(", 10000), RpnFailed},
        {"1" + Repeat("+1", 2100), "EBiffFormulaCompilerError: Formula is too long"},
        // Parentheses keep the class a range needs.
        {"SUM((A1:A3))", "25 00 00 02 00 00 C0 00 C0 15 42 01 04 00"},
        {"(A1:A3)", "45 00 00 02 00 00 C0 00 C0 15"},
        // Argument counts of the format's functions.
        {"FIXED(A1,2)", "44 00 00 00 C0 1E 02 00 42 02 0E 00"},
        {"FIXED(A1)", "44 00 00 00 C0 42 01 0E 00"},
        {"TRIM(A1)", "44 00 00 00 C0 41 76 00"},
        {"TRIM(A1,1)", "EBiffFormulaCompilerError: Function TRIM cannot be called with 2 arguments"},
        {"DATEDIF(A1,B1,\"d\")", "44 00 00 00 C0 44 00 00 01 C0 17 01 00 64 41 5F 01"},
        {"dateif(A1,B1,\"d\")", "44 00 00 00 C0 44 00 00 01 C0 17 01 00 64 41 5F 01"},
        // Argument classes from the table: VLOOKUP takes V, R, R, V.
        {"VLOOKUP(A1,B1:C3,2,FALSE)",
         "44 00 00 00 C0 25 00 00 02 00 01 C0 02 C0 1E 02 00 1D 00 42 04 66 00"},
        {"TRANSPOSE(A1:B2)", "65 00 00 01 00 00 C0 01 C0 41 53 00"},
        {"ROWS(A1)", "24 00 00 00 C0 41 4C 00"},
    };
}

// Blank expectations only ask for success (the bytes are long and follow from the rules above).
void ExpectCase(const FormulaCase& c, const QString& got)
{
    const QString shown = c.Text.size() > 60 ? c.Text.left(60) + QStringLiteral("…") : c.Text;
    if (c.Expected.isEmpty())
        EXPECT_FALSE(got.contains(u':')) << shown.toStdString() << " → " << got.toStdString();
    else
        EXPECT_EQ(got.toStdString(), c.Expected.toStdString()) << shown.toStdString();
}

TEST(BiffFormula, TokensOrExceptionOfEachFormula)
{
    for (const FormulaCase& c : Cases()) {
        TBiffWorkbook workbook;
        ExpectCase(c, CompileText(c.Text, workbook.GetLinkTable()));
    }
}

TEST(BiffFormula, SheetReferencesComeFromTheLinkTable)
{
    // One table serves all the calls here, so references follow the order of first use: Sheet1
    // gets 0 and My Sheet 1. SHEET1 finds 0 again, as the look-up ignores case, which leaves two
    // references.
    TBiffWorkbook workbook;
    TBiffLinkTable* links = workbook.GetLinkTable();
    EXPECT_EQ(CompileText("Sheet1!A1", links), "5A 00 00 00 00 00 C0");
    EXPECT_EQ(CompileText("'My Sheet'!A1:B2", links), "5B 01 00 00 00 01 00 00 C0 01 C0");
    EXPECT_EQ(CompileText("SHEET1!B1", links), "5A 00 00 00 00 01 C0");
    EXPECT_EQ(links->GetRefsCount(), 2);
    EXPECT_EQ(CompileText("Sheet1!A1", nullptr), "EBiffFormulaCompilerError: Link table is not assigned");
}

TEST(BiffFormula, LexemesAndCleanedTokens)
{
    TBiffFormulaLexer lexer;
    // Digits end a word, so LOG10 and x1 come out as two lexemes each, and the parts of LOG10 have
    // to be joined again for LOG10(100) to compile. Blanks are kept as lexemes, because a space
    // between operands can be an operator. Quoted texts lose their quotes and a doubled quote
    // becomes one. Outside quotes é is a single character of kind 6, like a parenthesis, not a
    // letter.
    lexer.Analyse(QStringLiteral("LOG10(x1) <>\t'a''b'\"c\"$é"));
    QStringList seen;
    for (int i = 0; i < lexer.GetLexemsCount(); ++i) {
        TBiffFormulaLexem l;
        lexer.GetLexem(i, l);
        seen << QStringLiteral("%1:%2").arg(int(l.Kind)).arg(l.Text);
    }
    EXPECT_EQ(seen.join(u'|'), QStringLiteral("2:LOG|3:10|6:(|2:x|3:1|6:)|1: |5:<>|1:\t|4:a'b|4:c|6:$|6:é"));

    // A1 B1 intersect; the operator token says how many operands it takes.
    TBiffFormulaParser parser;
    // The space between A1 and B1 becomes an operator with two operands, while the comma and the
    // space after it leave no token of their own. SUM comes last and carries 2, its arguments
    // being the intersection and the number.
    parser.Parse(QStringLiteral("SUM(A1 B1, 2)"));
    QStringList tokens;
    for (int i = 0; i < parser.GetTokensCount(); ++i) {
        TBiffFormulaToken t;
        parser.GetToken(i, t);
        tokens << QStringLiteral("%1/%2/%3/%4").arg(int(t.Kind)).arg(int(t.Op)).arg(t.Text).arg(t.Value);
    }
    EXPECT_EQ(tokens.join(u' '), QStringLiteral("1/24/A1/0 2/1//1 1/24/B1/0 2/1//1 2/11//2 1/21/2/0 2/1//1 2/25/SUM/2"));
}

TEST(BiffFormula, FormulaRecordInItsRowBlock)
{
    TBiffWorkbook workbook;
    auto* sheet = new TBiffSheet(&workbook);
    workbook.AddSheet(sheet);
    TBiffFormulaCompiler compiler;
    compiler.LinkTable = workbook.GetLinkTable();
    compiler.Compile(QStringLiteral("A1+1"));
    auto* code = new TMemoryStream;
    compiler.SaveToStream(code);
    sheet->AddCell(new TBiffNumberCell(2, 0, 5));
    // Row 2, column 3 and 21 come back below as the first three words of the record. The number
    // cell is in the same row, so the order of the two records can be checked.
    sheet->AddCell(new TBiffFormulaCell(2, 3, 21, code));
    TBiffStream stream;
    workbook.Flush(&stream);
    const auto records = WalkRecords(stream);
    const WalkedRecord* formula = FindId(records, 0x0006);
    // The asserts stop the test before a missing record is dereferenced or a short one is read
    // past its end.
    ASSERT_NE(formula, nullptr);
    ASSERT_EQ(formula->Data.size(), 22 + 9);
    EXPECT_EQ(formula->U16(0), 2u);
    EXPECT_EQ(formula->U16(2), 3u);
    EXPECT_EQ(formula->U16(4), 21u);
    EXPECT_EQ(formula->Data.mid(6, 8), QByteArray(8, '\0'));
    EXPECT_EQ(formula->U16(14), 0x0001u);
    EXPECT_EQ(formula->U32(16), 0u);
    EXPECT_EQ(formula->U16(20), 9u);
    EXPECT_EQ(formula->Data.mid(22).toHex(' ').toUpper(), "44 00 00 00 C0 1E 01 00 03");
    // Between its row's ROW record and the block's DBCELL, after the number cell of the same row.
    const std::vector<quint16> ids = Ids(records);
    const auto at = [&](quint16 id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    EXPECT_LT(at(0x0208), at(0x0203));
    EXPECT_LT(at(0x0203), at(0x0006));
    EXPECT_LT(at(0x0006), at(0x00D7));
}

// ---- function table ---------------------------------------------------------------------------

TEST(BiffFunctionTable, LookUpAndArgumentClasses)
{
    // Exists takes the name exactly as stored, in upper case, while Find below also accepts "sum".
    EXPECT_TRUE(TBiffFormulaFuncList::Exists("SUM"));
    EXPECT_FALSE(TBiffFormulaFuncList::Exists("Sum"));
    EXPECT_FALSE(TBiffFormulaFuncList::Exists("SUMX"));
    TBiffFormulaFunc func;
    TBiffFormulaFuncList::GetFunc(TBiffFormulaFuncList::Find("sum"), func);
    EXPECT_EQ(func.FuncName, "SUM");
    EXPECT_EQ(func.FuncId, 4);
    // For an unknown name Find returns the count, one past the last entry. Callers have to test
    // for that first, as GetFunc asserts on that index.
    EXPECT_EQ(TBiffFormulaFuncList::Find("ZZZ"), TBiffFormulaFuncList::GetCount());

    // One letter per argument, counted from 0. The class decides the token written for a
    // reference: in the VLOOKUP case the V argument A1 starts with 44 and the R argument B1:C3
    // with 25, while the A of TRANSPOSE makes its range start with 65.
    QString vlookup;
    for (int i = 0; i < 4; ++i)
        vlookup += TBiffFormulaFuncList::GetArgType("VLOOKUP", i);
    EXPECT_EQ(vlookup, "VRRV");
    // SUM takes up to 30 arguments, so 29 is the last valid index and 30 asserts, as does index 0
    // for NA, which takes none.
    EXPECT_EQ(TBiffFormulaFuncList::GetArgType("SUM", 29), u'R');
    EXPECT_EQ(TBiffFormulaFuncList::GetArgType("IF", 2), u'R');
    EXPECT_EQ(TBiffFormulaFuncList::GetArgType("TRANSPOSE", 0), u'A');
    EXPECT_THROW(TBiffFormulaFuncList::GetArgType("SUM", 30), EAssertionFailed);
    EXPECT_THROW(TBiffFormulaFuncList::GetArgType("SUM", -1), EAssertionFailed);
    EXPECT_THROW(TBiffFormulaFuncList::GetArgType("NA", 0), EAssertionFailed);

    for (const char* name : {"COUNTA", "CONCATENATE", "ERROR"}) {
        TBiffFormulaFuncList::Get(name, func);
        EXPECT_EQ(func.MinArgs, 0) << name;
        EXPECT_GT(func.MaxArgs, 0) << name;
    }
    for (const char* name : {"NA", "TRUE", "FALSE", "RAND", "NOW", "TODAY"}) {
        TBiffFormulaFuncList::Get(name, func);
        EXPECT_EQ(func.MaxArgs, 0) << name;
        EXPECT_TRUE(func.ArgClasses.isEmpty()) << name;
    }
    // Counts that agree with the format's functions of those numbers.
    TBiffFormulaFuncList::Get("FIXED", func);
    // With equal limits the count is not written: TRIM compiles to 41 and its number, while FIXED,
    // with 1 to 3 arguments, gets 42, the actual count and then its number.
    EXPECT_EQ(std::make_pair(func.MinArgs, func.MaxArgs), std::make_pair(1, 3));
    TBiffFormulaFuncList::Get("TRIM", func);
    EXPECT_EQ(std::make_pair(func.MinArgs, func.MaxArgs), std::make_pair(1, 1));
    TBiffFormulaFuncList::Get("DATEDIF", func);
    EXPECT_EQ(func.FuncId, 351);
    // A second name for the same function: both compile to number 351, which is 0x015F and is
    // written as 5F 01.
    TBiffFormulaFuncList::Get("DATEIF", func);
    EXPECT_EQ(func.FuncId, 351);
}

TEST(BiffFunctionTable, SortedInOrdinalOrder)
{
    TBiffFormulaFuncList::Init();
    ASSERT_EQ(TBiffFormulaFuncList::GetCount(), 121);
    TBiffFormulaFunc previous, func;
    TBiffFormulaFuncList::GetFunc(0, previous);
    // Each name is compared with the one before it and must be strictly greater, so a name entered
    // twice fails here as well.
    for (int i = 1; i < TBiffFormulaFuncList::GetCount(); ++i) {
        TBiffFormulaFuncList::GetFunc(i, func);
        EXPECT_LT(QString::compare(previous.FuncName, func.FuncName, Qt::CaseSensitive), 0) << i;
        EXPECT_EQ(func.FuncName, func.FuncName.toUpper());
        previous = func;
    }
    // "ERROR" < "ERROR.TYPE" < "EVALUATE" by code units.
    const int error = TBiffFormulaFuncList::Find("ERROR");
    TBiffFormulaFuncList::GetFunc(error + 1, func);
    EXPECT_EQ(func.FuncName, "ERROR.TYPE");
    TBiffFormulaFuncList::GetFunc(error + 2, func);
    EXPECT_EQ(func.FuncName, "EVALUATE");
    // Raw access writes back.
    TBiffFormulaFuncList::GetFunc(error, func);
    TBiffFormulaFuncList::SetFunc(error, func);
    EXPECT_THROW(TBiffFormulaFuncList::GetFunc(TBiffFormulaFuncList::GetCount(), func), EAssertionFailed);
}

TEST(BiffFunctionTable, AddChecksItsEntry)
{
    TBiffFormulaFuncList::Init();
    const int count = TBiffFormulaFuncList::GetCount();
    try {
        // Passed in lower case but reported as SUM: the name is matched without regard to case, so
        // a different spelling cannot hide a duplicate.
        TBiffFormulaFuncList::Add(4, "sum", 1, 30, "r");
        ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_TRUE(e.Message().startsWith("SUM already added")) << e.Message().toStdString();
    }
    // Each call breaks one rule: an empty name, a negative minimum, a minimum above the maximum, a
    // letter that is no class, a class in upper case, and an argument without a class. Classes are
    // passed in lower case although GetArgType gives them back in upper case.
    EXPECT_THROW(TBiffFormulaFuncList::Add(500, "", 0, 0, ""), EAssertionFailed);
    EXPECT_THROW(TBiffFormulaFuncList::Add(500, "X1", -1, 0, ""), EAssertionFailed);
    EXPECT_THROW(TBiffFormulaFuncList::Add(500, "X1", 2, 1, "v"), EAssertionFailed);
    EXPECT_THROW(TBiffFormulaFuncList::Add(500, "X1", 1, 1, "x"), EAssertionFailed);
    EXPECT_THROW(TBiffFormulaFuncList::Add(500, "X1", 1, 1, "V"), EAssertionFailed);
    EXPECT_THROW(TBiffFormulaFuncList::Add(500, "X1", 0, 1, ""), EAssertionFailed);
    EXPECT_EQ(TBiffFormulaFuncList::GetCount(), count);
}

// ---- threads ----------------------------------------------------------------------------------

// Four threads compile every formula at once, the function table's first use included (each test
// runs in a process of its own), and give what one thread gives. Sheet names of their own land in
// the shared link table once each.
TEST(BiffFormula, FourThreadsCompileAgainstOneWorkbook)
{
    const std::vector<FormulaCase> cases = Cases();
    TBiffWorkbook workbook;
    TBiffLinkTable* links = workbook.GetLinkTable();
    // The shared sheet names get their references first, so that every thread sees the same ones.
    links->GetInternalSheetRef("Sheet1");
    links->GetInternalSheetRef("My Sheet");
    links->GetInternalSheetRef("x");
    constexpr int kThreads = 4;
    // Sized before the threads start, and each thread appends only to its own element, so the
    // vectors need no lock.
    std::vector<std::vector<QString>> results(kThreads);
    std::vector<std::vector<std::pair<QString, int>>> own(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < cases.size(); ++i) {
                // CompileText turns the expected exceptions into text, which matters here: one
                // that left the thread function would end the process.
                results[size_t(t)].push_back(CompileText(cases[i].Text, links));
                // Twenty names per thread, each asked for again every 20 cases, so later requests
                // have to find the reference the first one made.
                const QString sheet = QStringLiteral("T%1 sheet %2").arg(t).arg(i % 20);
                const QString code = CompileText("'" + sheet + "'!B2", links);
                // The second token byte is the low byte of the reference. The highest reference is
                // 3 + 4 * 20 - 1 = 82, which fits one byte and stays positive as a char; fromHex
                // skips the spaces.
                own[size_t(t)].push_back({sheet, int(QByteArray::fromHex(code.toLatin1()).at(1))});
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The single-threaded run is the yardstick instead of Expected, because here My Sheet is
    // reference 1 and not 0 as in a workbook of its own. It uses the same table, where each name
    // already has its reference.
    std::vector<QString> single;
    for (const FormulaCase& c : cases)
        single.push_back(CompileText(c.Text, links));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[size_t(t)], single) << "thread " << t;
        for (const auto& [sheet, ref] : own[size_t(t)])
            EXPECT_EQ(links->FindSheet(sheet), ref) << sheet.toStdString();
    }
    // The 3 shared names and 4 * 20 own ones give 83; a name entered twice would raise the count.
    EXPECT_EQ(links->GetRefsCount(), 3 + kThreads * 20);
}

} // namespace
