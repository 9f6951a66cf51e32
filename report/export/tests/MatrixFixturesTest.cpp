// The engine's fixtures prepared by the real engine into the store of prepared pages and exported
// through its walker into the matrix filter, under the HTML-, RTF- and Excel-like settings: each
// dump equals its golden and passes the independent checker; the list is also checked by hand.

#include <gtest/gtest.h>

#include <map>

#include "report/export/tests/support/MatrixGoldens.h"
#include "report/export/tests/support/MatrixTestFilter.h"
#include "report/preview/tests/FixtureRunKit.h"

using namespace kit;

namespace {

// The fixtures the matrix is shown on, by golden name.
QList<Fixture> MatrixFixtures()
{
    QList<Fixture> chosen;
    for (const char *name : {"list-100", "groups", "master-detail", "keep-together", "data-columns", "tall-memo",
                             "subreport", "vertical-band"})
        for (const Fixture &f : Fixtures())
            if (QLatin1String(f.golden) == QLatin1String(name))
                chosen << f;
    return chosen;
}

std::unique_ptr<TMatrixTestFilter> ExportInto(FixtureRun &run, TMatrixProfile profile)
{
    auto filter = std::make_unique<TMatrixTestFilter>(profile);
    filter->ShowDialog = false;
    filter->ShowProgress = false;
    EXPECT_TRUE(run.Report->PreviewPages()->Export(filter.get()));
    return filter;
}

} // namespace

TEST(MatrixFixtures, DumpsEqualTheirGoldensAndPassTheChecker)
{
    const QList<Fixture> fixtures = MatrixFixtures();
    ASSERT_EQ(fixtures.size(), 8);
    QStringList dumps;
    for (const Fixture &fixture : fixtures) {
        const std::unique_ptr<FixtureRun> run = fixture.Run(false, false);
        ASSERT_GT(run->Report->PreviewPages()->GetCount(), 0) << fixture.golden;
        for (const TMatrixProfile profile : {mpHTML, mpRTF, mpXLS}) {
            const QString name =
                QStringLiteral("store-%1-%2").arg(QLatin1String(fixture.golden), MatrixProfileName(profile));
            SCOPED_TRACE(name.toStdString());
            const auto filter = ExportInto(*run, profile);
            ASSERT_NE(filter->Matrix(), nullptr);
            const TfrxIEMatrix &m = *filter->Matrix();
            // A band of a page already freed never claims a view of the next page.
            for (int i = 0; i < m.GetObjectsCount(); ++i)
                EXPECT_FALSE(m.GetObjectById(i)->InPageHeader && m.GetObjectById(i)->InPageFooter)
                    << m.GetObjectById(i)->ObjectName.toStdString();
            const QString dump = DumpMatrix(m);
            CompareMatrixGolden(name, dump);
            dumps << dump;
        }
    }
    ExpectCheckerAccepts(dumps);
}

// The list by hand: each data row's seven cells in one grid row, in order; the second page
// column's rows beside the first's in the same grid rows; each page break at the bottom of the
// page's lowest object (placed below the page's top margin, as the walker places it) plus the
// breaks before it.
TEST(MatrixFixtures, ListRowsSideBySideAndPageBreaks)
{
    const std::unique_ptr<FixtureRun> run = MatrixFixtures()[0].Run(false, false);
    TfrxCustomPreviewPages *pages = run->Report->PreviewPages();
    const auto filter = ExportInto(*run, mpXLS);
    const TfrxIEMatrix &m = *filter->Matrix();

    // Grid row -> (first cell's column, last cell's end) of the row in each page column.
    std::map<int, std::pair<int, int>> left, right;
    int rows = 0;
    for (int i = 0; i < m.GetObjectsCount(); ++i) {
        if (m.GetObjectById(i)->ObjectName != u"Cell1")
            continue;
        ++rows;
        int x, y, dx, dy, gridRow = -1, first = -1, end = -1;
        for (int c = 0; c < 7; ++c) {
            ASSERT_LT(i + c, m.GetObjectsCount());
            const TfrxIEMObject *cell = m.GetObjectById(i + c);
            ASSERT_EQ(cell->ObjectName, QStringLiteral("Cell%1").arg(c + 1)) << i;
            ASSERT_TRUE(m.GetPlacement(i + c)->Placed);
            m.GetObjectPos(i + c, x, y, dx, dy);
            if (c == 0) {
                gridRow = y;
                first = x;
            }
            EXPECT_EQ(y, gridRow) << "object " << i + c;
            EXPECT_GE(x, end) << "object " << i + c;
            end = x + dx;
        }
        const bool secondColumn = m.GetObjectById(i)->Left >= 300;
        auto &side = secondColumn ? right : left;
        EXPECT_TRUE(side.emplace(gridRow, std::make_pair(first, end)).second) << "two rows in grid row " << gridRow;
    }
    EXPECT_EQ(rows, 100);
    ASSERT_FALSE(right.empty());
    for (const auto &[gridRow, span] : right) {
        ASSERT_EQ(left.count(gridRow), 1u) << "second-column row alone in grid row " << gridRow;
        EXPECT_GE(span.first, left[gridRow].second) << gridRow;
    }

    ASSERT_EQ(m.GetPagesCount(), pages->GetCount());
    Extended offset = 0;
    for (int p = 0; p < pages->GetCount(); ++p) {
        TfrxReportPage *page = pages->GetPage(p);
        Extended lowest = 0;
        TList *all = page->GetAllObjects();
        for (int i = 0; i < all->Count(); ++i)
            if (auto *view = dynamic_cast<TfrxView *>(all->Item<TfrxComponent>(i)))
                lowest = std::max(lowest, view->AbsTop() - page->Top() + view->Height());
        EXPECT_DOUBLE_EQ(m.GetPageBreak(p), lowest + page->TopMargin * fr01cm + offset) << "page " << p;
        offset = m.GetPageBreak(p);
    }
}
