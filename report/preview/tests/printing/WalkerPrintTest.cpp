// The print walker end to end: prepared pages printed on the private print server's raw queue,
// whose file receives the job as a PDF, read back by pdfinfo, pdftotext and qpdf.

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "PrintServer.h"
#include "platform/testmain/ScriptedUi.h"
#include "platform/testmain/TestTools.h"
#include "report/preview/PrintDialog.h"
#include "report/preview/tests/WalkerKit.h"

using namespace walk;

namespace {

const QString kRaw = QStringLiteral("kilnar-raw");

QString PdfPageText(const QString &file, int page)
{
    const QString p = QString::number(page);
    return QString::fromUtf8(
        RunTool(Tool("pdftotext"), {QStringLiteral("-f"), p, QStringLiteral("-l"), p, file, QStringLiteral("-")}));
}

// The range gives a size line for each page up to the given one. The "Pages:" line counts the
// whole file whatever the range, so 1 is enough when only the total matters.
QString PdfInfo(const QString &file, int pages)
{
    return QString::fromUtf8(RunTool(Tool("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                       QString::number(pages), file}));
}

// Gives each test the same three prepared pages, two A4 portrait and one A3 landscape, with the
// raw queue selected both in the shared printer list and in the report's options.
class WalkerPrint : public Pages
{
protected:
    void SetUp() override
    {
        Pages::SetUp();
        // The list is filled before the queue is looked up in it.
        frxPrinters()->FillPrinters();
        frxPrinters()->SetPrinterIndex(frxPrinters()->IndexOf(kRaw));
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the
        // current printer without checking it.
        ASSERT_TRUE(frxPrinters()->GetCurrentPrinter() && frxPrinters()->GetCurrentPrinter()->Initialized());
        report->PrintOptions()->Printer = kRaw;
        // The first two sheets share one design page, so its name alone does not tell them apart;
        // their text does.
        TfrxReportPage *a4 = Design(QStringLiteral("Page1"));
        AddPage(a4, QStringLiteral("first sheet"));
        AddPage(a4, QStringLiteral("second sheet"));
        AddPage(Design(QStringLiteral("Wide"), 8, poLandscape), QStringLiteral("wide sheet"));
    }
    // The printer object is reached through frxPrinters() and outlives the test. A file name left
    // in it would send the next test's pages to that file instead of the queue.
    void TearDown() override { frxPrinters()->GetCurrentPrinter()->SetFileName(QString()); }
};

} // namespace

TEST_F(WalkerPrint, ThreePagesReachTheQueueAsOnePdf)
{
    report->PrintOptions()->ShowDialog = false;
    const QString out = PrintServer::Output(kRaw);
    // Removed first, so that the checks cannot pass on an earlier job's file.
    QFile::remove(out);
    ASSERT_TRUE(store()->Print());
    PrintServer::WaitIdle(kRaw);
    const QString info = PdfInfo(out, 3);
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages: +3\\n")))) << info.toStdString();
    for (int page : {1, 2})
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page +%1 size: +595(\\.\\d+)? x 842(\\.\\d+)? pts").arg(page))))
            << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page +3 size: +1191(\\.\\d+)? x 842(\\.\\d+)? pts"))))
        << info.toStdString();
    const QStringList texts = {"first sheet", "second sheet", "wide sheet"};
    for (int page = 1; page <= 3; ++page) {
        const QString text = PdfPageText(out, page);
        // Each text must be on its own page and on no other: for page 2 the three results are
        // false, true, false.
        for (int i = 0; i < texts.size(); ++i)
            EXPECT_EQ(text.contains(texts[i]), i + 1 == page) << page << " " << text.toStdString();
    }
    EXPECT_EQ(RunToolCaptured(Tool("qpdf"), {QStringLiteral("--check"), out}).exitCode, 0);
}

// OnPrintPage names each page before it is printed, with the copy it is: collated, every copy of
// the run is a pass over the pages; not collated, each page is printed once and the printer makes
// the copies (copy 1).
TEST_F(WalkerPrint, OnPrintPageNamesEachPageAndCopyInOrder)
{
    // One way to print two copies: the two options, the page and copy names expected from
    // OnPrintPage in order, and the number of pages in the PDF.
    struct Case
    {
        bool Collate;
        bool Reverse;
        QStringList Expected;
        int PdfPages;
    };
    // Reverse turns round the pages within a copy while the copies still count upwards. Collated,
    // the PDF holds 3 * 2 = 6 pages; otherwise it holds 3.
    const std::vector<Case> cases = {
        {false, false, {"first sheet 1", "second sheet 1", "wide sheet 1"}, 3},
        {false, true, {"wide sheet 1", "second sheet 1", "first sheet 1"}, 3},
        {true, false,
         {"first sheet 1", "second sheet 1", "wide sheet 1", "first sheet 2", "second sheet 2", "wide sheet 2"}, 6},
        {true, true,
         {"wide sheet 1", "second sheet 1", "first sheet 1", "wide sheet 2", "second sheet 2", "first sheet 2"}, 6},
    };
    QStringList printed;
    // A page carries the memo of its own design, so one of the two names is found and the other is
    // skipped by the null test.
    report->OnPrintPage = [&printed](TfrxReportPage *page, int copyNo) {
        for (const QString &memo : {QStringLiteral("Page1Memo"), QStringLiteral("WideMemo")})
            if (auto *view = dynamic_cast<TfrxMemoView *>(page->FindObject(memo)))
                printed << view->Text().trimmed() + ' ' + QString::number(copyNo);
    };
    const QString out = PrintServer::Output(kRaw);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "collate " << c.Collate << " reverse " << c.Reverse);
        // The list is shared by all cases through the handler, so it starts empty for each.
        printed.clear();
        QFile::remove(out);
        TfrxPrintOptions *options = report->PrintOptions();
        options->ShowDialog = false;
        options->Copies = 2;
        options->Collate = c.Collate;
        options->Reverse = c.Reverse;
        ASSERT_TRUE(store()->Print());
        PrintServer::WaitIdle(kRaw);
        EXPECT_EQ(printed, c.Expected);
        const QString info = PdfInfo(out, 1);
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages: +%1\\n").arg(c.PdfPages))))
            << info.toStdString();
    }
    // The handler refers to the local list above and must not stay in the report after that list
    // is gone.
    report->OnPrintPage = nullptr;
}

TEST_F(WalkerPrint, DialogChoosesPagesAndAFile)
{
    QTemporaryDir tmp;
    report->PrintOptions()->ShowDialog = true;
    ScriptedUi ui;
    // Runs when Print opens the dialog, so it only prepares the answers here.
    ui.ExpectModal([&](QDialog &dialog) {
        auto &d = static_cast<TfrxPrintDialog &>(dialog);
        d.show();
        d.PageNumbersRB->setChecked(true);
        d.PageNumbersE->setText(QStringLiteral("2-3"));
        d.FileCB->setChecked(true);
        // Registered before accept, because accepting with the file box checked asks for the file
        // name.
        ui.ExpectSaveFile(tmp.filePath(QStringLiteral("out.txt")));
        d.accept();
        return d.result();
    });
    // Taken before printing, to show that a print to a file leaves the queue's count alone.
    const int before = PrintServer::CompletedJobs(kRaw);
    ASSERT_TRUE(store()->Print());
    ui.VerifyAndClear();
    PrintServer::WaitIdle(kRaw);
    EXPECT_EQ(PrintServer::CompletedJobs(kRaw), before);
    // out.txt was chosen, but the file is written with the extension prn.
    const QString file = tmp.filePath(QStringLiteral("out.prn"));
    const QString info = PdfInfo(file, 2);
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages: +2\\n")))) << info.toStdString();
    // Pages 2 and 3 of the report are pages 1 and 2 of the file.
    EXPECT_TRUE(PdfPageText(file, 1).contains(QStringLiteral("second sheet")));
    EXPECT_TRUE(PdfPageText(file, 2).contains(QStringLiteral("wide sheet")));
    EXPECT_EQ(RunToolCaptured(Tool("qpdf"), {QStringLiteral("--check"), file}).exitCode, 0);
    // The page list and the file were the dialog's for this run only.
    EXPECT_EQ(report->PrintOptions()->PageNumbers, QString());
    EXPECT_EQ(frxPrinters()->GetCurrentPrinter()->FileName(), QString());
}
