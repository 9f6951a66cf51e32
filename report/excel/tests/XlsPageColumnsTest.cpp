// Reports printed in two page columns, prepared from CSV datasets and exported to Excel 97 page by
// page, on worker threads and on one sheet: python3-xlrd must read every text of the prepared pages
// once, on its page's sheet. The two columns' rows fall on nearly the same heights, which the
// sheet's grid merges.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <map>

#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/TestTools.h"
#include "report/core/CoreUnit.h"
#include "report/core/Engine.h"
#include "report/core/Report.h"
#include "report/core/tests/support/CsvDataSets.h"
#include "report/excel/XlsExport.h"
#include "report/export/tests/support/PageTexts.h"
#include "report/preview/PreviewPages.h"

namespace {

using TextCounts = std::map<QString, int>;

void Count(TextCounts &counts, const QString &text)
{
    ++counts[text.simplified()];
}

// What one side has more than the other, each text with the difference.
QString Surplus(const TextCounts &a, const TextCounts &b)
{
    QStringList out;
    for (const auto &[text, n] : a) {
        const auto it = b.find(text);
        const int extra = n - (it == b.end() ? 0 : it->second);
        if (extra > 0)
            out << QStringLiteral("%1 x%2").arg(text.left(60)).arg(extra);
    }
    return out.join(QStringLiteral("; "));
}

// Every non-empty cell of every sheet, as xlrd reads it.
std::vector<TextCounts> SheetTexts(const QString &file)
{
    const ToolRun run = RunToolCaptured(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import json, sys, xlrd\n"
                        "book = xlrd.open_workbook(sys.argv[1])\n"
                        "print(json.dumps([[str(s.cell_value(r, c)) for r in range(s.nrows) for c in range(s.ncols)\n"
                        "                   if str(s.cell_value(r, c)).strip()] for s in book.sheets()]))\n"),
         file});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    std::vector<TextCounts> sheets;
    for (const QJsonValue &sheet : QJsonDocument::fromJson(run.out).array()) {
        sheets.emplace_back();
        for (const QJsonValue &cell : sheet.toArray())
            Count(sheets.back(), cell.toString());
    }
    return sheets;
}

struct Mode
{
    const char *name;
    bool singleSheet;
    int threads;
};

} // namespace

TEST(BIFFExportPageColumns, EveryTextOfThePreparedPagesOnceOnItsSheet)
{
    frxReportCoreStart();
    frxInstallEngine();
    frxInstallPreviewPages();
    QTemporaryDir dir;
    for (const char *fixture : {"page-columns", "page-columns-groups"}) {
        SCOPED_TRACE(fixture);
        const QString folder = QStringLiteral(KILNAR_TEST_DIR "/fixtures/") + QLatin1String(fixture);
        const auto dataSets = support::LoadCsvDataSets(folder);
        TfrxReport report(nullptr);
        ASSERT_TRUE(report.LoadFromFile(folder + QStringLiteral("/t.xml")));
        report.EngineOptions()->NewSilentMode = simSilent;
        report.ShowProgress = false;
        ASSERT_TRUE(report.PrepareReport()) << report.Errors()->Text().toStdString();

        for (const Mode &mode : {Mode{"pages", false, 0}, Mode{"threads", false, 4}, Mode{"single", true, 0}}) {
            SCOPED_TRACE(mode.name);
            // A single sheet leaves out the page headers and footers but the first and last.
            TPageTextsFilter texts(mode.singleSheet);
            ASSERT_TRUE(report.Export(&texts));
            std::vector<TextCounts> want;
            for (const auto &page : texts.Pages) {
                if (want.empty() || !mode.singleSheet)
                    want.emplace_back();
                for (const PageText &t : page)
                    Count(want.back(), t.Text);
            }

            TfrxBIFFExport f(nullptr);
            f.ShowProgress = false;
            f.ShowDialog = false;
            f.SingleSheet = mode.singleSheet;
            if (mode.threads)
                f.SetParallelPages(mode.threads);
            f.FileName = dir.filePath(QStringLiteral("%1-%2.xls").arg(fixture, mode.name));
            ASSERT_TRUE(report.Export(&f)) << report.Errors()->Text().toStdString();

            const std::vector<TextCounts> got = SheetTexts(f.FileName);
            ASSERT_EQ(got.size(), want.size());
            for (size_t s = 0; s < got.size(); ++s) {
                EXPECT_EQ(Surplus(want[s], got[s]).toStdString(), "") << "lost on sheet " << s;
                EXPECT_EQ(Surplus(got[s], want[s]).toStdString(), "") << "more on sheet " << s;
            }
        }
    }
}
