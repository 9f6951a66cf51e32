// A band split across pages, prepared by the real engine with the real fonts, exported to PDF and
// read back by poppler's word boxes: the line under a memo that splits follows the memo's last
// text on its page and overlaps no line of it; a memo's lines stay in the height measured for it.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/testmain/TestTools.h"
#include "report/core/tests/support/CsvDataSets.h"
#include "report/export/tests/PDFTestTools.h"
#include "report/preview/tests/FixtureRunKit.h"


// A heading, a memo of 30 lines (two parts) and the line under it; then a heading, a memo of 50
// lines, taller than a whole page, and its line.
TEST(PDFSplitBand, LineUnderASplitMemoFollowsItsLastText)
{
    kit::FixtureRun run(false, false);
    const std::unique_ptr<support::PlacementFeed> feed = support::PlacementFeed::SplitBelow();
    run.Answer(feed->Answer());
    ASSERT_TRUE(run.Load(QStringLiteral(KILNAR_SOURCE_DIR "/report/core/tests/fixtures/split-below.xml")));
    ASSERT_TRUE(run.Report->PrepareReport()) << run.Report->Errors()->Text().toStdString();

    QTemporaryDir dir;
    const std::unique_ptr<TfrxPDFExport> pdf = pdftest::FixedExport();
    pdf->ShowProgress = false;
    pdf->FileName = dir.filePath(QStringLiteral("split-below.pdf"));
    ASSERT_TRUE(run.Report->PreviewPages()->Export(pdf.get()));
    EXPECT_EQ(pdftest::QpdfCheck(pdf->FileName), "");

    const QList<QList<pdftest::TextLine>> pages = pdftest::PageLines(pdf->FileName);
    ASSERT_EQ(pages.size(), run.Report->PreviewPages()->GetCount());
    QStringList expected{QStringLiteral("Part 1")};
    expected << feed->Lines.mid(0, 30) << QStringLiteral("after 1") << QStringLiteral("Part 2") << feed->Lines
             << QStringLiteral("after 2");
    QStringList read;
    for (int p = 0; p < pages.size(); ++p) {
        const pdftest::TextLine *previous = nullptr;
        for (const pdftest::TextLine &line : pages[p]) {
            // The page header and footer.
            if (line.text.startsWith(QStringLiteral("Page ")) || line.text.startsWith(QStringLiteral("- ")))
                continue;
            read << line.text;
            // The line under the memo starts below the memo's last line on its page.
            if (line.text.startsWith(QStringLiteral("after"))) {
                ASSERT_NE(previous, nullptr) << line.text.toStdString() << " starts page " << p + 1;
                EXPECT_TRUE(previous->text.startsWith(QStringLiteral("line"))) << previous->text.toStdString();
                EXPECT_GE(line.top, previous->bottom - 1) << line.text.toStdString() << " on page " << p + 1;
            }
            previous = &line;
        }
    }
    EXPECT_EQ(read.join(u'|').toStdString(), expected.join(u'|').toStdString());
}

// A stretched memo 449.5 px wide on a page with a 5 mm margin, and the band "BELOW" under it: the
// PDF lays the memo's lines out in the box the engine measured, so its last line stays above
// "BELOW" and every word is there once, in order.
TEST(PDFSplitBand, MemoLinesStayInTheHeightTheEngineMeasured)
{
    kit::FixtureRun run(false, false);
    const QString folder = QStringLiteral(KILNAR_SOURCE_DIR "/report/core/tests/fixtures/band-layout/f4-pdf-wraps-one-line-more");
    support::CsvDataSets data;
    ASSERT_TRUE(data.Load(folder)) << data.Error().toStdString();
    ASSERT_TRUE(run.Load(folder + QStringLiteral("/t.xml")));
    ASSERT_TRUE(run.Report->PrepareReport()) << run.Report->Errors()->Text().toStdString();

    QTemporaryDir dir;
    const std::unique_ptr<TfrxPDFExport> pdf = pdftest::FixedExport();
    pdf->ShowProgress = false;
    pdf->FileName = dir.filePath(QStringLiteral("memo.pdf"));
    ASSERT_TRUE(run.Report->PreviewPages()->Export(pdf.get()));
    const QList<QList<pdftest::TextLine>> pages = pdftest::PageLines(pdf->FileName);
    ASSERT_EQ(pages.size(), 1);
    QStringList words;
    const pdftest::TextLine *last = nullptr;
    for (const pdftest::TextLine &line : pages[0]) {
        if (line.text == u"BELOW") {
            ASSERT_NE(last, nullptr);
            EXPECT_GE(line.top, last->bottom) << "the memo's last line \"" << last->text.toStdString()
                                              << "\" reaches over BELOW";
            continue;
        }
        words << line.text.split(u' ');
        last = &line;
    }
    QStringList expected;
    for (int k = 0; k < 149; ++k)
        expected << QStringLiteral("w2k%1").arg(k);
    EXPECT_EQ(words, expected);
}
