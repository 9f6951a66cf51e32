/*
 * Builds small prepared report pages in memory and plays them either into an export filter or onto
 * an image. The two builders hang bands on a page and views on a band, then move each finished
 * page into the scene, which owns the whole tree. Export and Paint both walk that tree exactly two
 * levels deep, so a view nested in another view would not be reached on its own. Child order is
 * export order and paint order, so the sequence of creation in the builders matters.
 */
#include "report/export/tests/support/MatrixScenes.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/QtCanvas.h"
#include "report/core/Bands.h"
#include "report/core/ExportFilter.h"
#include "report/core/MemoView.h"
#include "report/core/ReportPages.h"
#include "report/core/Views.h"

// Defined here, where TfrxReportPage is a complete type; the header only declares it, and
// destroying the unique_ptrs in Pages needs the full class.
MatrixScene::MatrixScene() = default;
MatrixScene::~MatrixScene() = default;

// Each band is passed before its views, so a filter learns of a page header or footer before it
// gets what lies in it. When Start returns false, no page is sent and Finish is not called.
void MatrixScene::Export(TfrxCustomExportFilter &filter)
{
    if (!filter.Start())
        return;
    for (size_t i = 0; i < Pages.size(); ++i) {
        TfrxReportPage *page = Pages[i].get();
        filter.StartPage(page, int(i));
        for (int b = 0; b < page->ChildCount(); ++b) {
            TfrxComponent *band = page->Child(b);
            filter.ExportObject(band);
            for (int v = 0; v < band->ChildCount(); ++v)
                filter.ExportObject(band->Child(v));
        }
        filter.FinishPage(page, int(i));
    }
    filter.Finish();
}

// Draws the views only, not the bands themselves. pageIndex is not checked and must lie within
// Pages; fractions of the page size are cut off to whole pixels.
QImage MatrixScene::Paint(int pageIndex) const
{
    TfrxReportPage *page = Pages[size_t(pageIndex)].get();
    QImage image(int(page->Width()), int(page->Height()), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block destroys the canvas before the image it points to is returned.
        QtCanvas canvas(&image, ckImage, 96);
        for (int b = 0; b < page->ChildCount(); ++b) {
            TfrxComponent *band = page->Child(b);
            for (int v = 0; v < band->ChildCount(); ++v)
                if (auto *view = dynamic_cast<TfrxView *>(band->Child(v)))
                    view->Draw(&canvas, 1, 1, 0, 0);
        }
    }
    return image;
}

namespace {

// The four margins all differ, so two of them swapped on the way to a filter would show in a dump.
std::unique_ptr<TfrxReportPage> NewPage(bool mirror)
{
    auto page = std::make_unique<TfrxReportPage>(nullptr);
    page->SetPaperWidth(210);
    page->SetPaperHeight(297);
    page->LeftMargin = 10;
    page->TopMargin = 5;
    page->RightMargin = 20;
    page->BottomMargin = 6;
    page->MirrorMargins = mirror;
    return page;
}

// The band takes its width from the page, so the paper size has to be set first, as NewPage does.
// After SetParent the page owns the band; the returned pointer is only for further setup.
template <class B>
B *NewBand(TfrxReportPage *page, const QString &name, Extended top, Extended height)
{
    auto *band = new B(nullptr);
    band->SetName(name);
    band->SetParent(page);
    band->SetBounds(0, top, page->Width(), height);
    return band;
}

// Coordinates are relative to the band: a view at t = 90 in a band at 40 lies at 130 on the page.
template <class V>
V *NewView(TfrxComponent *band, const QString &name, Extended l, Extended t, Extended w, Extended h)
{
    auto *v = new V(nullptr);
    v->SetName(name);
    v->SetParent(band);
    v->SetBounds(l, t, w, h);
    return v;
}

TfrxMemoView *NewMemo(TfrxComponent *band, const QString &name, Extended l, Extended t, Extended w, Extended h,
                      const QString &text)
{
    auto *m = NewView<TfrxMemoView>(band, name, l, t, w, h);
    m->SetText(text);
    return m;
}

const TfrxFrameTypes AllSides{ftLeft, ftRight, ftTop, ftBottom};

// A binary fraction, so that each row's top equals the row above's bottom exactly.
constexpr Extended RowHeight = 18.75;

} // namespace

// Page one collects the awkward shapes, page two only two stacked memos. Bands leave empty strips
// between them on purpose of layout: the header ends at 30 and data starts at 40, data ends at 260
// and the footer starts at 280.
std::unique_ptr<MatrixScene> MakeMatrixCasesScene()
{
    auto scene = std::make_unique<MatrixScene>();
    for (int p = 0; p < 2; ++p) {
        auto page = NewPage(true);
        TfrxReportPage *pg = page.get();
        auto *header = NewBand<TfrxPageHeader>(pg, QStringLiteral("PageHeader%1").arg(p + 1), 0, 30);
        auto *title = NewMemo(header, QStringLiteral("Title%1").arg(p + 1), 0, 0, 300, 20, QStringLiteral("Matrix cases"));
        title->URL = QStringLiteral("#A");
        auto *data = NewBand<TfrxMasterData>(pg, QStringLiteral("Data%1").arg(p + 1), 40, 220);
        // Appends the page number, so "First" becomes "First1" and names stay distinct across the
        // pages.
        auto name = [p](const char *n) { return QString::fromLatin1(n) + QString::number(p + 1); };
        if (p == 0) {
            auto *m1 = NewMemo(data, name("First"), 10, 0, 100, 20, QStringLiteral("First"));
            m1->Frame()->SetTyp(AllSides);
            // Covers x 60 to 160 and y 10 to 30, so it shares the area 60 to 110 by 10 to 20 with
            // the memo before it.
            auto *m2 = NewMemo(data, name("Overlap"), 60, 10, 100, 20, QStringLiteral("Overlap"));
            m2->SetColor(clYellow);
            auto *sh = NewMemo(data, name("Shadowed"), 200, 0, 80, 30, QStringLiteral("Shadow"));
            sh->Frame()->SetDropShadow(true);
            sh->Frame()->SetShadowColor(clGray);
            auto *tr = NewView<TfrxShapeView>(data, name("OpenRect"), 10, 40, 100, 40);
            tr->Frame()->SetWidth(2);
            // Must come before the memo on top of it: views are painted in the order they are
            // added, and the fill would otherwise cover the text.
            auto *fr = NewView<TfrxShapeView>(data, name("FilledRect"), 150, 40, 100, 40);
            fr->SetColor(clSilver);
            NewMemo(data, name("OnRect"), 160, 50, 60, 15, QStringLiteral("On the rectangle"));
            auto *diag = NewView<TfrxLineView>(data, name("Diagonal"), 10, 90, 80, 40);
            diag->Diagonal = true;
            auto *rot = NewMemo(data, name("Rotated"), 200, 90, 60, 30, QStringLiteral("Turned"));
            rot->SetRotation(90);
            auto *hatch = NewMemo(data, name("Hatched"), 280, 90, 60, 30, QStringLiteral("Hatched"));
            hatch->SetBrushStyle(bsCross);
            hatch->SetColor(clAqua);
            auto *pic = NewView<TfrxPictureView>(data, name("Picture"), 10, 140, 60, 40);
            auto bmp = std::make_unique<TBitmap>();
            bmp->SetSize(30, 20);
            // A checkerboard of 5-pixel squares: (0,0) gives 0 and lime, (5,0) gives 1 and navy,
            // (5,5) gives 2 and lime again. The view is twice the bitmap's size in each direction.
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 30; ++x)
                    bmp->Canvas()->SetPixels(x, y, (x / 5 + y / 5) % 2 ? clNavy : clLime);
            pic->Picture()->SetGraphic(bmp.get());
            pic->Frame()->SetTyp(AllSides);
        } else {
            // Ends at 20, just where the next memo begins, so two framed cells meet along one
            // edge.
            NewMemo(data, name("Second"), 10, 0, 200, 20, QStringLiteral("Second page"))->Frame()->SetTyp(AllSides);
            NewMemo(data, name("Below"), 10, 20, 200, 20, QStringLiteral("Below"))->Frame()->SetTyp(AllSides);
        }
        auto *footer = NewBand<TfrxPageFooter>(pg, QStringLiteral("PageFooter%1").arg(p + 1), 280, 20);
        NewMemo(footer, QStringLiteral("Footer%1").arg(p + 1), 0, 0, 300, 20, QStringLiteral("Page %1").arg(p + 1));
        scene->Pages.push_back(std::move(page));
    }
    return scene;
}

// Makes as many pages as the rows need: 100 rows at 40 a page give 40, 40 and 20. No rows give no
// pages. rowsPerPage must be positive, since only placed rows move the loop towards its end.
std::unique_ptr<MatrixScene> MakeListScene(int rows, int rowsPerPage)
{
    auto scene = std::make_unique<MatrixScene>();
    // The widths add up to 680, the width of the title and footer memos; the columns start at 0,
    // 60, 170, 280, 390, 480 and 570.
    static const Extended widths[7] = {60, 110, 110, 110, 90, 90, 110};
    // Runs on across pages, while r below restarts on each page.
    int row = 0;
    for (int p = 0; row < rows; ++p) {
        auto page = NewPage(false);
        TfrxReportPage *pg = page.get();
        auto *header = NewBand<TfrxPageHeader>(pg, QStringLiteral("PH%1").arg(p), 0, 40);
        NewMemo(header, QStringLiteral("T%1").arg(p), 0, 0, 680, 20, QStringLiteral("Samples"));
        Extended x = 0;
        for (int c = 0; c < 7; ++c) {
            auto *h = NewMemo(header, QStringLiteral("H%1_%2").arg(p).arg(c), x, 20, widths[c], 20,
                              QStringLiteral("Column %1").arg(c + 1));
            h->Frame()->SetTyp(AllSides);
            x += widths[c];
        }
        const int n = std::min(rowsPerPage, rows - row);
        // Starts at 40, where the column headers end. The footer stays at 1000 however few rows
        // there are, so up to 51 rows fit above it (40 + 51 * 18.75 = 996.25).
        auto *data = NewBand<TfrxMasterData>(pg, QStringLiteral("D%1").arg(p), 40, RowHeight * n);
        for (int r = 0; r < n; ++r, ++row) {
            x = 0;
            for (int c = 0; c < 7; ++c) {
                // Name and text use the running row, the top uses the row within the page. Row 41,
                // column 2 reads 289 and, at 40 rows a page, sits at 18.75 in the second page's
                // band.
                auto *m = NewMemo(data, QStringLiteral("M%1_%2").arg(row).arg(c), x, RowHeight * r, widths[c], RowHeight,
                                  QString::number(row * 7 + c));
                m->Frame()->SetTyp(AllSides);
                x += widths[c];
            }
        }
        auto *footer = NewBand<TfrxPageFooter>(pg, QStringLiteral("PF%1").arg(p), 1000, 20);
        NewMemo(footer, QStringLiteral("F%1").arg(p), 0, 0, 680, 20, QStringLiteral("Page %1").arg(p + 1));
        scene->Pages.push_back(std::move(page));
    }
    return scene;
}
