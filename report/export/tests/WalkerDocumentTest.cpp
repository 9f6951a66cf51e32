// Whole documents through the real store of prepared pages and its export walker: a PDF read back
// by qpdf and pdfinfo, and an export matrix whose dump the matrix checker accepts.

#include "report/preview/tests/WalkerKit.h"

#include <QFile>
#include <QTemporaryDir>

#include "report/export/tests/PDFTestTools.h"
#include "report/export/tests/support/MatrixTestFilter.h"

using namespace walk;

namespace {

// Fills a store with prepared pages built from small designs, then hands that store to an export
// filter through Export and judges what comes out. The fixture's helper supplies the mixed-size
// document for the first two tests, while the anchor test builds three equal pages of its own.
// Pages, and the anchor where there is one, have to be in the store before Export is called, since
// the filter is fed from there. The anchor test sends one store through both filters in turn, so a
// link must resolve in each.
class WalkerDocument : public Pages
{
protected:
    // Two A4 pages and an A3 landscape page.
    void ThreePages()
    {
        TfrxReportPage *a4 = Design(QStringLiteral("Page1"));
        AddPage(a4, QStringLiteral("First page"));
        AddPage(a4, QStringLiteral("Second page"));
        AddPage(Design(QStringLiteral("Wide"), 8, poLandscape), QStringLiteral("Wide page"));
    }
};

} // namespace

TEST_F(WalkerDocument, PdfOfThreePagesPassesTheReaders)
{
    ThreePages();
    QTemporaryDir dir;
    auto pdf = pdftest::FixedExport();
    pdf->FileName = dir.filePath(QStringLiteral("walker.pdf"));
    pdf->ShowProgress = false;
    ASSERT_TRUE(store()->Export(pdf.get()));
    EXPECT_EQ(pdftest::QpdfCheck(pdf->FileName), "");
    // With a page range given, pdfinfo prints a numbered size line for each page instead of one
    // for the document, which the patterns below rely on.
    const QString info = QString::fromUtf8(
        RunTool(Tool("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("3"),
                                  pdf->FileName}));
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages: +3\n")))) << info.toStdString();
    // Sizes are whole pixels at 0.75 pt each: 794 × 0.75 = 595.5 and 1123 × 0.75 = 842.25, so they
    // differ slightly from the nominal A4 595.28 x 841.89.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page +1 size: +595\\.5 x 842\\.25 pts")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page +2 size: +595\\.5 x 842\\.25 pts")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page +3 size: +1190\\.25 x 842\\.25 pts")))) << info.toStdString();
}

TEST_F(WalkerDocument, MatrixOfThreePagesPassesTheChecker)
{
    ThreePages();
    TMatrixTestFilter filter(mpXLS);
    filter.ShowDialog = false;
    filter.ShowProgress = false;
    ASSERT_TRUE(store()->Export(&filter));
    const QString dump = DumpMatrix(*filter.Matrix());
    for (const char *text : {"First page", "Second page", "Wide page"})
        EXPECT_TRUE(dump.contains(QString::fromLatin1(text))) << text;
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("walker.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(dump.toUtf8());
    // Closing flushes the dump to disk before the checker, a separate process, reads the folder.
    file.close();
    const ToolRun run =
        RunToolCaptured(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KILNAR_CHECK_MATRIX), dir.path()});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString() << dump.toStdString();
    QFile kept(QStringLiteral(KILNAR_MATRIX_ARTEFACTS_DIR "/walker-three-pages.txt"));
    // Keeping a copy is optional: if the file can't be opened, the test still passes.
    if (kept.open(QIODevice::WriteOnly))
        kept.write(dump.toUtf8());
}

TEST_F(WalkerDocument, AnchorLinksFindTheStoresAnchor)
{
    TfrxReportPage *design = Design(QStringLiteral("Page1"));
    // The link is set on the design before the pages are made from it, so all three carry it.
    static_cast<TfrxView *>(design->FindObject(QStringLiteral("Page1Memo")))->URL = QStringLiteral("#Totals");
    AddPages(3, design);
    // The index counts from 0, so 2 is the third page, which the dump below shows as "@3".
    store()->CurrentPage = 2;
    engine()->CurY = 200;
    store()->AddAnchor(QStringLiteral("Totals"));

    TMatrixTestFilter matrix(mpHTML);
    matrix.ShowDialog = matrix.ShowProgress = false;
    ASSERT_TRUE(store()->Export(&matrix));
    const QString dump = DumpMatrix(*matrix.Matrix());
    EXPECT_TRUE(dump.contains(QStringLiteral("link=\"@3\""))) << dump.toStdString();

    QTemporaryDir dir;
    auto pdf = pdftest::FixedExport();
    pdf->FileName = dir.filePath(QStringLiteral("links.pdf"));
    pdf->ShowProgress = false;
    pdf->Compressed = false;
    ASSERT_TRUE(store()->Export(pdf.get()));
    EXPECT_EQ(pdftest::QpdfCheck(pdf->FileName), "");
    // Each page's memo links to the third page.
    const QString json = QString::fromUtf8(RunTool(Tool("qpdf"), {QStringLiteral("--json"), pdf->FileName}));
    EXPECT_EQ(json.count(QStringLiteral("/Link")), 3) << json.toStdString();
}
