/*
 * Builds formulas.xls, a workbook with one formula per row, and formulas.json, which describes it.
 * The first sheet holds a small block of inputs and, to its right, each sample compiled to formula
 * code, or its text if compiling fails. A second sheet gives the cross-sheet references something
 * to read. The workbook is flushed to memory, wrapped in a compound document and saved; the
 * manifest follows, with the outcome of each formula and the compiler's function table. Many
 * functions are sampled with short and long argument lists, as COUNT is with 1 and 30 arguments.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/rtl/Exceptions.h"
#include "report/excel/BiffFormula.h"
#include "report/excel/BiffWorkbook.h"
#include "report/excel/CompoundDocument.h"
#include "tools/excel-samples/Samples.h"

namespace {

// The formulas of tests/formula_samples.py, in its order (the check compares the two lists).
const char* const FormulaSamples[] = {
    "COUNT(A1:A3)",
    "COUNT(A1,B1,C2,D2,F1,A1,B1,C2,D2,F1,A1,B1,C2,D2,F1,A1,B1,C2,D2,F1,A1,B1,C2,D2,F1,A1,B1,C2,D2,F1)",
    "IF(A1>5,\"big\")",
    "IF(A1<5,\"small\",\"big\")",
    "ISNA(NA())",
    "ISERROR(1/B3)",
    "SUM(A1:A3)",
    "SUM(A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1)",
    "AVERAGE(A1:A3)",
    "AVERAGE(A1,A2,A3,A1,A2,A3,A1,A2,A3,A1,A2,A3,A1,A2,A3,A1,A2,A3,A1,A2,A3,A1,A2,A3,A1,A2,A3,A1,A2,A3)",
    "MIN(B1:B3)",
    "MIN(A1,B2,F3,A1,B2,F3,A1,B2,F3,A1,B2,F3,A1,B2,F3,A1,B2,F3,A1,B2,F3,A1,B2,F3,A1,B2,F3,A1,B2,F3)",
    "MAX(A1:A3)",
    "MAX(A1,B2,F3,A1,B2,F3,A1,B2,F3,A1,B2,F3,A1,B2,F3,A1,B2,F3,A1,B2,F3,A1,B2,F3,A1,B2,F3,A1,B2,F3)",
    "ROW()",
    "ROW(A3)",
    "COLUMN()",
    "COLUMN(C1)",
    "NA()",
    "DOLLAR(A1)",
    "DOLLAR(A2,1)",
    "FIXED(B1)",
    "FIXED(A3*1000,1,FALSE)",
    "SQRT(A3)",
    "EXP(B3)",
    "LN(A1)",
    "LOG10(A1*25)",
    "ABS(B2)",
    "INT(B2)",
    "SIGN(B2)",
    "ROUND(B1,0)",
    "LOOKUP(9,A1:A3)",
    "LOOKUP(10,A1:A3,B1:B3)",
    "INDEX(A1:A3,2)",
    "INDEX(A1:B3,3,2,1)",
    "REPT(C2,2)",
    "MID(C2,2,1)",
    "LEN(C2)",
    "VALUE(E1)",
    "TRUE()",
    "FALSE()",
    "AND(A1>1)",
    "AND(A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1,A1,B1)",
    "OR(B3)",
    "OR(B3,A1,B3,A1,B3,A1,B3,A1,B3,A1,B3,A1,B3,A1,B3,A1,B3,A1,B3,A1,B3,A1,B3,A1,B3,A1,B3,A1,B3,A1)",
    "NOT(B3)",
    "MOD(A3,5)",
    "TEXT(B1,\"0.00\")",
    "RAND()",
    "MATCH(9,A1:A3)",
    "MATCH(16,A1:A3,0)",
    "DATE(2023,7,16)",
    "TIME(18,0,0)",
    "DAY(D1)",
    "MONTH(D1)",
    "YEAR(D1)",
    "WEEKDAY(D1)",
    "WEEKDAY(D1,2)",
    "HOUR(D2)",
    "MINUTE(E3)",
    "SECOND(D2)",
    "NOW()",
    "AREAS(A1:B2)",
    "ROWS(A1:B3)",
    "COLUMNS(A1:B3)",
    "OFFSET(A1,1,1)",
    "OFFSET(A1,2,1,1,1)",
    "ABSREF(\"R[1]C[1]\",A1)",
    "RELREF(A2,A1)",
    "SEARCH(\"b\",C2)",
    "SEARCH(\"B\",C2,2)",
    "TRANSPOSE(A1:A3)",
    "ERROR()",
    "ERROR(FALSE,A1)",
    "TYPE(A1)",
    "DEREF(A1)",
    "CHOOSE(1,A2)",
    "CHOOSE(3,A1,A2,A3,A1,A2,A3,A1,A2,A3,A1,A2,A3,A1,A2,A3,A1,A2,A3,A1,A2,A3,A1,A2,A3,A1,A2,A3,A1,A2)",
    "HLOOKUP(A1,A1:A3,2)",
    "HLOOKUP(A1,A1:A3,3,FALSE)",
    "VLOOKUP(9,A1:B3,2)",
    "VLOOKUP(16,A1:B3,2,FALSE)",
    "ISREF(A1)",
    "LOG(A3)",
    "LOG(A3,2)",
    "CHAR(65)",
    "LOWER(C3)",
    "UPPER(C2)",
    "LEFT(C2)",
    "LEFT(C2,2)",
    "RIGHT(C2)",
    "RIGHT(C3,2)",
    "EXACT(C2,\"abc\")",
    "TRIM(C1)",
    "REPLACE(C2,2,1,\"X\")",
    "SUBSTITUTE(C2,\"b\",\"-\")",
    "SUBSTITUTE(C2&C2,\"a\",\"z\",2)",
    "CODE(C2)",
    "FIND(\"c\",C2)",
    "FIND(\"a\",C2&C2,2)",
    "CELL(\"row\")",
    "CELL(\"row\",A3)",
    "ISERR(NA())",
    "ISTEXT(C2)",
    "ISNUMBER(A1)",
    "ISBLANK(F1)",
    "T(C2)",
    "N(A1)",
    "DATEVALUE(E2)",
    "TIMEVALUE(E3)",
    "TEXTREF(\"A1\")",
    "TEXTREF(\"R1C1\",FALSE)",
    "INDIRECT(\"A2\")",
    "INDIRECT(\"R1C1\",FALSE)",
    "CLEAN(C2)",
    "COUNTA()",
    "COUNTA(A1,C2,F1,A1,C2,F1,A1,C2,F1,A1,C2,F1,A1,C2,F1,A1,C2,F1,A1,C2,F1,A1,C2,F1,A1,C2,F1,A1,C2,F1)",
    "ISNONTEXT(A1)",
    "TRUNC(B2)",
    "TRUNC(A3/3,2)",
    "ISLOGICAL(A1>1)",
    "FINDB(\"c\",C2)",
    "FINDB(\"a\",C2&C2,2)",
    "SEARCHB(\"B\",C2)",
    "SEARCHB(\"C\",C2,2)",
    "REPLACEB(C2,2,1,\"X\")",
    "LEFTB(C2)",
    "LEFTB(C2,2)",
    "RIGHTB(C2)",
    "RIGHTB(C2,2)",
    "MIDB(C2,2,2)",
    "LENB(C2)",
    "ROUNDUP(B1,0)",
    "ROUNDDOWN(B2,0)",
    "ADDRESS(2,3)",
    "ADDRESS(2,3,4,TRUE,\"Second\")",
    "TODAY()",
    "EVALUATE(\"1+1\")",
    "CONFIDENCE(0.05,A1,A3*A3)",
    "EVEN(B1)",
    "FLOOR(B1,1)",
    "CEILING(B1,1)",
    "ODD(B1)",
    "CONCATENATE()",
    "CONCATENATE(C2,A1,C2,A1,C2,A1,C2,A1,C2,A1,C2,A1,C2,A1,C2,A1,C2,A1,C2,A1,C2,A1,C2,A1,C2,A1,C2,A1,C2,A1)",
    "POWER(A1,0.5)",
    "SUBTOTAL(9,A1:A3)",
    "SUBTOTAL(9,A1,A2,A1,A2,A1,A2,A1,A2,A1,A2,A1,A2,A1,A2,A1,A2,A1,A2,A1,A2,A1,A2,A1,A2,A1,A2,A1,A2,A1)",
    "SUMIF(A1:A3,\">5\")",
    "SUMIF(A1:A3,\">5\",B1:B3)",
    "COUNTIF(A1:A3,\">5\")",
    "COUNTBLANK(F1:F3)",
    "ISPMT(0.1,1,A1,1000)",
    "DATEDIF(D3,D1,\"d\")",
    "DATEIF(D3,D1,\"m\")",
    "DATESTRING(D1)",
    "NUMBERSTRING(A1,1)",
    "HYPERLINK(\"http://example.org/\")",
    "HYPERLINK(\"http://example.org/\",\"site\")",
    "MAXA(A1:A3)",
    "MAXA(A1,C2,B2,A1,C2,B2,A1,C2,B2,A1,C2,B2,A1,C2,B2,A1,C2,B2,A1,C2,B2,A1,C2,B2,A1,C2,B2,A1,C2,B2)",
    "MINA(B1:B3)",
    "MINA(A1,C2,B2,A1,C2,B2,A1,C2,B2,A1,C2,B2,A1,C2,B2,A1,C2,B2,A1,C2,B2,A1,C2,B2,A1,C2,B2,A1,C2,B2)",
    "A1+B1",
    "A1-B1",
    "A1*B1",
    "A1/B1",
    "A1^0.5",
    "C2&C3",
    "A1<B1",
    "A1<=4",
    "A1=4",
    "A1>=5",
    "A1>B1",
    "A1<>4",
    "-A1",
    "A1%",
    "SUM(A1:B2 B1:B3)",
    "SUM(A1:A2:A3)",
    "(A1+A2)*A3",
    "-2^2",
    "2^3^2",
    "A1&A2=A3",
    "\"Дом \"&C2",
    "SUM((A1:A3))",
    "1.5+0.05",
    "70000+1",
    "Second!A1",
    "SUM(Second!A1:B2)",
    "SUM('Second'!$A$1,A1)",
    "Missing!A1",
    "SQRT(B2)",
    "A1/B3",
    "VALUE(C2)",
    "VLOOKUP(5,A1:B3,2,FALSE)",
    "ERROR.TYPE(NA())",
};

// The inputs fill columns 0 to 5 from row 0 and the formulas start in row 0 too, so this column
// must stay to the right of them.
constexpr int FormulaColumn = 7;  // H

void Number(TBiffSheet* sheet, int row, int col, double value)
{
    sheet->AddCell(new TBiffNumberCell(row, col, value));
}

void Text(TBiffWorkbook& workbook, TBiffSheet* sheet, int row, int col, const QString& text)
{
    // The cell gets what AddString returns, not the text itself, so the string has to be added to
    // the same workbook that will hold the sheet.
    sheet->AddCell(new TBiffTextCell(row, col, workbook.AddString(text)));
}

void FillInputs(TBiffWorkbook& workbook, TBiffSheet* sheet)
{
    // Column A rises because approximate lookups such as MATCH(9,A1:A3) need sorted data. B2 is
    // negative for ABS, SIGN and the failing SQRT(B2), and B3 is zero for the division errors in
    // 1/B3 and A1/B3. Changing a value changes the results of many samples.
    const double numbers[3][2] = {{4, 2.5}, {9, -3.7}, {16, 0}};
    // C1 has outer and doubled spaces for TRIM, C2 is plain letters for the search and cutting
    // functions, and C3 has accented letters for LOWER.
    const char* texts[3] = {"  Kiln   report  ", "abc", "Déjà vu"};
    // Serial dates and a time: 45123 is 16 July 2023, the same day as the text in E2, 0.75 is
    // 18:00, and 45000 is 123 days before D1, which DATEDIF(D3,D1,"d") counts.
    const double days[3] = {45123, 0.75, 45000};
    const char* textNumbers[3] = {"3", "2023-07-16", "18:30"};
    for (int row = 0; row < 3; ++row) {
        Number(sheet, row, 0, numbers[row][0]);
        Number(sheet, row, 1, numbers[row][1]);
        Text(workbook, sheet, row, 2, QString::fromUtf8(texts[row]));
        Number(sheet, row, 3, days[row]);
        Text(workbook, sheet, row, 4, QString::fromUtf8(textNumbers[row]));
    }
    // F1 gets a cell but no value, F2 a text and F3 a number, so ISBLANK(F1) and COUNTBLANK(F1:F3)
    // meet a blank cell beside filled ones.
    sheet->AddCell(new TBiffCell(0, 5));
    Text(workbook, sheet, 1, 5, QStringLiteral("x"));
    Number(sheet, 2, 5, 7);
}

} // namespace

void WriteFormulaSamples(const QString& folder)
{
    TBiffWorkbook workbook;
    auto* sheet = new TBiffSheet(&workbook);
    sheet->Name = QStringLiteral("Formulas");
    FillInputs(workbook, sheet);
    QJsonArray cells;
    // Advances once per sample whether or not it compiles, so a sample's row is its index in
    // FormulaSamples: the first lands in H1, row 0 and column 7.
    int row = 0;
    for (const char* sample : FormulaSamples) {
        const QString text = QString::fromUtf8(sample);
        // As the report converter does: a formula that does not compile is written as its text.
        bool compiled = true;
        try {
            // A new compiler for each formula, so nothing left from one sample, or from a failed
            // compile, reaches the next.
            TBiffFormulaCompiler compiler;
            // References to other sheets go through the workbook's own link table, shared by all
            // the samples. Neither sheet has been added to the workbook yet, so Second!A1 is
            // compiled before the sheet it names exists.
            compiler.LinkTable = workbook.GetLinkTable();
            compiler.Compile(text);
            auto* code = new TMemoryStream;
            compiler.SaveToStream(code);
            // The last step of the try block: if compiling or saving throws, no formula cell has
            // been added here and the text cell below takes the position alone.
            sheet->AddCell(new TBiffFormulaCell(row, FormulaColumn, 15, code));
        } catch (const Exception&) {
            compiled = false;
            // The samples carry no equals sign, so it is put back here: SUM(A1:A3) would be stored
            // as =SUM(A1:A3).
            Text(workbook, sheet, row, FormulaColumn, QStringLiteral("=") + text);
        }
        cells.append(QJsonObject{{"row", row}, {"col", FormulaColumn}, {"formula", text}, {"compiled", compiled}});
        ++row;
    }
    // Added before Second, which makes Formulas the first sheet of the workbook.
    workbook.AddSheet(sheet);

    auto* second = new TBiffSheet(&workbook);
    second->Name = QStringLiteral("Second");
    Number(second, 0, 0, 10);
    Number(second, 0, 1, 30);
    Number(second, 1, 0, 20);
    Number(second, 1, 1, 40);
    workbook.AddSheet(second);

    TBiffStream stream;
    workbook.Flush(&stream);
    TCbffDocument document;
    // Excel 97 readers look for the sheet data in a stream of this name directly under the root.
    document.Root->Add("Workbook")->Content->WriteBuffer(stream.Bytes());
    {
        // The inner block ends the file's lifetime, so the workbook is closed before the manifest
        // is written.
        TFileStream file(folder + "/formulas.xls", fmCreate);
        document.Flush(&file);
    }

    QJsonArray functions;
    // The table has to be set up before GetCount and GetFunc read it.
    TBiffFormulaFuncList::Init();
    for (int i = 0; i < TBiffFormulaFuncList::GetCount(); ++i) {
        TBiffFormulaFunc func;
        TBiffFormulaFuncList::GetFunc(i, func);
        // Lists the whole table, not just the functions sampled above, with the argument limits
        // the compiler's table gives for each.
        functions.append(QJsonObject{{"name", func.FuncName}, {"id", func.FuncId}, {"min", func.MinArgs},
                                     {"max", func.MaxArgs}});
    }
    const QJsonObject manifest{{"file", "formulas.xls"}, {"cells", cells}, {"functions", functions}};
    QFile file(folder + "/formulas.json");
    // The conditions run in order and stop at the first failure; whether opening, writing or
    // flushing fails, the caller gets an exception naming the file.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(manifest).toJson()) < 0 || !file.flush())
        throw Exception("cannot write " + file.fileName());
}
