// The preview's page area on the real store: its pixels, the mouse and the text search.

#include "report/preview/tests/WalkerKit.h"

#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>
#include <QScrollBar>
#include <QtTest/QTest>

#include "platform/rtl/Clock.h"
#include "platform/testmain/ScriptedUi.h"
#include "report/core/Resources.h"
#include "report/preview/PreviewWorkspace.h"

using namespace walk;

namespace {

// The store, recording each hit test with a click.
class ClickPages : public DrawnPages
{
public:
    using DrawnPages::DrawnPages;
    // Passes the call on unchanged, so the cursor and the result are those of the real store; only
    // calls with click set are logged, which keeps plain hovering out of Clicks.
    bool ObjectOver(int index, int x, int y, TMouseButton button, TShiftState shift, Extended scale, Extended offsetX,
                    Extended offsetY, bool click, TCursor &cursor) override
    {
        if (click)
            Clicks << QStringLiteral("page %1 %2").arg(index).arg(shift.Contains(ssDouble) ? "double" : "single");
        return DrawnPages::ObjectOver(index, x, y, button, shift, scale, offsetX, offsetY, click, cursor);
    }
    QStringList Clicks;
};

class Workspace : public Pages
{
protected:
    static void SetUpTestSuite()
    {
        Pages::SetUpTestSuite();
        // Installed after the base set-up so that this maker is the one in force when a test's
        // store is created. The unchecked cast in clicks() depends on it.
        frxSetPreviewPagesMaker([](TfrxReport *report) { return std::make_unique<ClickPages>(report); });
    }

    void SetUp() override
    {
        Pages::SetUp();
        // The search state is shared by the whole process, so a match left by an earlier test
        // would otherwise still be highlighted or continued from here.
        frxSearchState() = TfrxSearchState();
    }

    // Valid only while the store comes from the maker set in SetUpTestSuite, since static_cast
    // checks nothing.
    ClickPages *clicks() { return static_cast<ClickPages *>(store()); }

    // The area of the size with the store's pages laid out at the zoom, as the preview lays them out.
    void Show(TfrxPreviewWorkspace &ws, Extended zoom, int width = 500, int height = 400)
    {
        // The order matters: the widget gets its size first because the layout reads the
        // viewport's width, and the scroll ranges are computed last from the finished page bounds.
        // Pages must already be in the store and ThumbnailMode already set when this is called.
        // Pages are added in store order, so layout index i is store page i.
        ws.resize(width, height);
        ws.show();
        ws.Pages = store();
        ws.Zoom = zoom;
        ws.PreviewControl = &preview;
        ws.ClearPageList();
        for (int i = 0; i < store()->GetCount(); ++i) {
            const TfrxPoint size = store()->GetPageSize(i);
            ws.AddPage(Round(size.X), Round(size.Y));
        }
        ws.CalcPageBounds(ws.viewport()->width());
        ws.UpdateScrollBars();
    }

    static QImage Pixels(TfrxPreviewWorkspace &ws)
    {
        // The fixed format gives opaque pixels, so they compare equal to qRgb values whatever
        // format the grab returns.
        return ws.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    RecordingPreview preview;
};

TEST_F(Workspace, BackgroundSheetsAndTheCurrentPageFrame)
{
    AddPages(3);
    TfrxPreviewWorkspace ws;
    Show(ws, 0.25, 700, 400);
    // PageNo counts from 1 while ScreenBounds counts from 0, so the framed sheet below is i == 1.
    ws.PageNo = 2;
    const QImage image = Pixels(ws);
    EXPECT_EQ(image.pixel(2, 2), qRgb(128, 128, 128));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TfrxPageRect r = ws.ScreenBounds(i);
        // White sheet with a thin black frame.
        EXPECT_EQ(image.pixel(r.Right - 4, r.Bottom - 4), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(r.Left, (r.Top + r.Bottom) / 2), qRgb(0, 0, 0));
        // Right is exclusive: the last column of the sheet, which holds its frame, is Right - 1.
        EXPECT_EQ(image.pixel(r.Right - 1, (r.Top + r.Bottom) / 2), qRgb(0, 0, 0));
        // Just outside the sheet: the current page's frame, else background.
        const QRgb outside = image.pixel(r.Left - 2, (r.Top + r.Bottom) / 2);
        EXPECT_EQ(outside, i == 1 ? qRgb(32, 64, 128) : qRgb(128, 128, 128));
    }
}

TEST_F(Workspace, BusyOrEmptyPaintsOnlyTheBackground)
{
    AddPages(1);
    TfrxPreviewWorkspace ws;
    Show(ws, 0.25);
    ws.Busy = true;
    QImage image = Pixels(ws);
    const TfrxPageRect r = ws.ScreenBounds(0);
    // This spot is white when the sheet is painted, as the previous test checks, so grey here
    // means the sheet was skipped.
    EXPECT_EQ(image.pixel(r.Right - 4, r.Bottom - 4), qRgb(128, 128, 128));
    ws.Busy = false;
    ws.ClearPageList();
    ws.UpdateScrollBars();
    // With no pages the scroll ranges do not drop to zero but come out as 10 in both directions.
    EXPECT_EQ(ws.HorzRange(), 10);
    EXPECT_EQ(ws.VertRange(), 10);
    // r still holds the bounds from before the list was cleared, so the same spot is probed where
    // the sheet used to be.
    image = Pixels(ws);
    EXPECT_EQ(image.pixel(r.Right - 4, r.Bottom - 4), qRgb(128, 128, 128));
}

TEST_F(Workspace, ThumbnailsCarryTheirPageNumbers)
{
    AddPages(4);
    TfrxPreviewWorkspace ws;
    ws.ThumbnailMode = true;
    Show(ws, 0.1, 200, 400);
    const QImage image = Pixels(ws);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TfrxPageRect r = ws.ScreenBounds(i);
        int white = 0, grey = 0;
        // Starts one pixel in to miss the black frame and covers 11 rows of 13 pixels, 143 in all.
        // The thresholds are low because the exact shape of the digits depends on the font.
        for (int y = r.Top + 1; y < r.Top + 12; ++y)
            for (int x = r.Left + 1; x < r.Left + 14; ++x) {
                white += image.pixel(x, y) == qRgb(255, 255, 255);
                grey += image.pixel(x, y) == qRgb(128, 128, 128);
            }
        // White digits on a grey label in the sheet's corner.
        EXPECT_GT(grey, 20);
        EXPECT_GT(white, 3);
    }
}

TEST_F(Workspace, DraggingScrollsTheMainAreaButNotTheStrip)
{
    AddPages(5);
    TfrxPreviewWorkspace ws;
    Show(ws, 1.0);
    QWidget *vp = ws.viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(200, 200));
    // The content follows the pointer: moving 20 left and 100 up from (200, 200) scrolls 20 right
    // and 100 down from the origin.
    QTest::mouseMove(vp, QPoint(180, 100));
    EXPECT_EQ(ws.VertPosition(), 100);
    EXPECT_EQ(ws.HorzPosition(), 20);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(180, 100));
    EXPECT_FALSE(ws.Dragging);

    TfrxPreviewWorkspace strip;
    strip.ThumbnailMode = true;
    Show(strip, 0.1, 200, 100);
    // The recording preview and the store serve both areas, so whatever the first drag left there
    // must go before the strip is checked.
    preview.Calls.clear();
    clicks()->Clicks.clear();
    const TfrxPageRect third = strip.ScreenBounds(2);
    QWidget *svp = strip.viewport();
    QTest::mousePress(svp, Qt::LeftButton, {}, QPoint(third.Left + 5, third.Top + 5));
    // A drag of 65 pixels upwards, which the strip must not turn into scrolling.
    QTest::mouseMove(svp, QPoint(third.Left + 5, third.Top - 60));
    EXPECT_EQ(strip.VertPosition(), 0);
    QTest::mouseRelease(svp, Qt::LeftButton, {}, QPoint(third.Left + 5, third.Top + 5));
    // Index 2 is reported as page 3, and exactly once although press, move and release all took
    // place.
    EXPECT_EQ(preview.Calls, QStringList{"SetPageNo 3"}) << preview.Calls.join(u',').toStdString();
    EXPECT_TRUE(clicks()->Clicks.isEmpty());  // no hit test in the strip
}

TEST_F(Workspace, ClicksInVirtualTime)
{
    AddPages(2);
    VirtualClock clock(100000);
    // Installed before the first click so that the gaps between clicks are set by Advance and not
    // by how fast the test runs.
    SetAppClock(&clock);
    TfrxPreviewWorkspace ws;
    Show(ws, 1.0);
    const TfrxPageRect r = ws.ScreenBounds(0);
    const QPoint at(r.Left + 50, r.Top + 50);
    // Taken from the platform, so the boundary checks hold for whatever interval is configured.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QWidget *vp = ws.viewport();
    auto click = [&] {
        QTest::mousePress(vp, Qt::LeftButton, {}, at);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    };
    // With interval i the clicks fall at 0, i, i + 10 and 2i + 11. The second is exactly on the
    // limit and still counts as double. The third is close behind but single, because a double
    // click uses up its pair. The fourth comes i + 1 after the third, one too late.
    click();
    clock.Advance(interval);
    click();
    clock.Advance(10);
    click();
    clock.Advance(interval + 1);
    click();
    // The clock is a local object, so it has to be unhooked before it goes out of scope.
    SetAppClock(nullptr);
    EXPECT_EQ(clicks()->Clicks, (QStringList{"page 0 single", "page 0 double", "page 0 single", "page 0 single"}));
}

// Pages "Page 1", "abc and abc", "Page 3", "xABCy", "слово": one memo each.
class Search : public Workspace
{
protected:
    void SetUp() override
    {
        // The base must run first, as it provides the store and clears the search state. Show
        // comes last because it lays out the pages the store holds at that moment.
        Workspace::SetUp();
        TfrxReportPage *design = Design(QStringLiteral("Page1"));
        for (const char *text : {"Page 1", "abc and abc", "Page 3", "xABCy", "Слово"})
            AddPage(design, QString::fromUtf8(text));
        Show(ws, 1.0);
    }

    // One search step from the page (0-based) after the record.
    bool Step()
    {
        // The outcome is read from the shared state, which also carries the position for the next
        // step, so repeated calls continue the same search.
        ws.FindText();
        return frxSearchState().SearchFound;
    }
    void Start(const QString &text, int page = 0, bool caseSensitive = false)
    {
        TfrxSearchState &s = frxSearchState();
        s.SearchText = text;
        s.SearchCaseSensitive = caseSensitive;
        // -1 lies before the first record, so record 0 of the starting page is searched too.
        // SearchFound is not reset here: a failing step has to clear it itself.
        s.LastFoundRecord = -1;
        ws.FindPageIndex = page;
    }

    TfrxPreviewWorkspace ws;
};

TEST_F(Search, OneMatchPerRecordThenOnNoWrapAround)
{
    ScriptedUi ui;
    Start(QStringLiteral("abc"));
    // Pages 0 and 2 hold no "abc", so the hits are page 1 and then page 3, whose "xABCy" matches
    // because case is ignored.
    ASSERT_TRUE(Step());
    EXPECT_EQ(ws.FindPageIndex, 1);
    // The second abc of the same record is not a match of its own.
    ASSERT_TRUE(Step());
    EXPECT_EQ(ws.FindPageIndex, 3);
    // The match is in view.
    const TfrxPageRect page = ws.Layout.GetPageBounds(3, ws.HorzPage(), 1.0);
    const TfrxPageRect found = frxSearchState().FoundRect;
    EXPECT_GE(page.Top + found.Top, ws.VertPosition());
    EXPECT_LE(page.Top + found.Bottom, ws.VertPosition() + ws.viewport()->height());
    const QString notFound = frxResources()->Get(QStringLiteral("clStrNotFound"));
    ui.ExpectMessage(notFound, MsgButton::Ok);
    EXPECT_FALSE(Step());
    // 5 is the page count, one past the last index. The search stays there, so the next step fails
    // again instead of starting over at page 0.
    EXPECT_EQ(ws.FindPageIndex, 5);
    ui.ExpectMessage(notFound, MsgButton::Ok);
    EXPECT_FALSE(Step());
}

TEST_F(Search, CaseRulesAndOtherScripts)
{
    struct Case { const char *text; bool caseSensitive; int page; };
    // Page is the expected 0-based hit, -1 for none. "ABC" with case skips "abc and abc" and lands
    // on page 3; "СЛОВО" finds "Слово" only when case is ignored; an empty text matches nothing.
    const Case cases[] = {
        {"СЛОВО", false, 4},
        {"Слово", true, 4},
        {"ABC", true, 3},
        {"abc", true, 1},
        {"", false, -1},
        {"СЛОВО", true, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ScriptedUi ui;
        // The message has to be expected before the step that shows it.
        if (c.page < 0)
            ui.ExpectMessage(QString(), MsgButton::Ok);
        Start(QString::fromUtf8(c.text), 0, c.caseSensitive);
        EXPECT_EQ(Step(), c.page >= 0);
        if (c.page >= 0)
            EXPECT_EQ(ws.FindPageIndex, c.page);
    }
}

TEST_F(Search, TheFoundTextIsInvertedOnThePageAndItsThumbnail)
{
    ScriptedUi ui;
    // Starting at page 2 passes over the matches on page 1, so the first hit is page 3.
    Start(QStringLiteral("abc"), 2);
    ASSERT_TRUE(Step());
    ASSERT_EQ(ws.FindPageIndex, 3);
    const QImage found = Pixels(ws);
    // Both images are taken at the same scroll position and differ only in this flag, so any
    // changed pixel belongs to the highlight.
    frxSearchState().SearchFound = false;
    const QImage plain = Pixels(ws);
    frxSearchState().SearchFound = true;
    const TfrxPageRect r = ws.ScreenBounds(3);
    const TfrxPageRect h = frxSearchState().FoundRect;
    // The highlight reaches one pixel past the found text on the left and right and one row below.
    // A FoundRect of 10 to 40 across and 5 to 20 down gives x from 9, width 32 and height 16.
    const QRect box(r.Left + h.Left - 1, r.Top + h.Top, h.Right - h.Left + 2, h.Bottom - h.Top + 1);
    // A box cut off by the viewport would have fewer pixels to count than its area, and the exact
    // comparison below would fail for the wrong reason.
    ASSERT_TRUE(QRect(0, 0, found.width(), found.height()).contains(box));
    int inverted = 0, other = 0;
    for (int y = 0; y < found.height(); ++y)
        for (int x = 0; x < found.width(); ++x) {
            // The mask drops alpha, so that XOR with 0xFFFFFF is the pure colour inverse: white
            // becomes black.
            const QRgb a = found.pixel(x, y) & 0xFFFFFF, b = plain.pixel(x, y) & 0xFFFFFF;
            if (box.contains(x, y))
                inverted += a == (b ^ 0xFFFFFF);
            else
                other += a != b;
        }
    EXPECT_EQ(inverted, box.width() * box.height());
    EXPECT_EQ(other, 0);

    // The strip highlights on the thumbnail of the match page.
    TfrxPreviewWorkspace strip;
    strip.ThumbnailMode = true;
    // The search ran in ws, so the page of the match, index 3, is known there and not in the
    // strip.
    strip.SearchSource = &ws;
    Show(strip, 0.1, 200, 400);
    const QImage thumbs = Pixels(strip);
    frxSearchState().SearchFound = false;
    const QImage thumbsPlain = Pixels(strip);
    const TfrxPageRect t3 = strip.ScreenBounds(3);
    const TfrxPageRect t0 = strip.ScreenBounds(0);
    // One differing pixel is enough: at this zoom the highlight is too small for an exact box.
    auto differs = [&](const TfrxPageRect &t) {
        for (int y = t.Top; y < t.Bottom; ++y)
            for (int x = t.Left; x < t.Right; ++x)
                if (thumbs.pixel(x, y) != thumbsPlain.pixel(x, y))
                    return true;
        return false;
    };
    EXPECT_TRUE(differs(t3));
    EXPECT_FALSE(differs(t0));
}

}  // namespace

namespace {

TEST_F(Workspace, HoveringOverALinkGivesThePointingHand)
{
    TfrxReportPage *design = Design(QStringLiteral("Page1"));
    auto *memo = static_cast<TfrxMemoView *>(design->FindObject(QStringLiteral("Page1Memo")));
    // Set on the design before AddPages, so that the pages built from it carry the link.
    memo->URL = QStringLiteral("@2");
    AddPages(2, design);
    TfrxPreviewWorkspace ws;
    Show(ws, 1.0);
    const TfrxPageRect r = ws.ScreenBounds(0);
    // Inside the memo: 10 mm margin + 10 + 5 px across, 10 mm + 30 + 5 + 5 px down.
    const QPoint overMemo(r.Left + Round(10 * fr01cm) + 15, r.Top + Round(10 * fr01cm) + 40);
    // Three pixels in from the corner is still page margin, so the plain dragging hand shows first
    // and the later change must come from the memo.
    QTest::mouseMove(ws.viewport(), QPoint(r.Left + 3, r.Top + 3));
    EXPECT_EQ(ws.viewport()->cursor().shape(), Qt::OpenHandCursor);
    QTest::mouseMove(ws.viewport(), overMemo);
    EXPECT_EQ(ws.viewport()->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(Workspace, MovingOverAViewRaisesOnMouseOverObjectOnceWithIt)
{
    AddPages(2);
    TfrxPreviewWorkspace ws;
    Show(ws, 1.0);
    QStringList over;
    report->OnMouseOverObject = [&over](TfrxView *view) { over << view->Name(); };
    const TfrxPageRect r = ws.ScreenBounds(0);
    // The page's margin, outside every object; then inside the memo (as above).
    QTest::mouseMove(ws.viewport(), QPoint(r.Left + 3, r.Top + 3));
    EXPECT_TRUE(over.isEmpty());
    QTest::mouseMove(ws.viewport(), QPoint(r.Left + Round(10 * fr01cm) + 15, r.Top + Round(10 * fr01cm) + 40));
    // Compares the whole list, so a second call for the same move would fail as well as a wrong
    // name.
    EXPECT_EQ(over, QStringList{"Page1Memo"});
    // The handler refers to the local list, while the report belongs to the fixture and outlives
    // it.
    report->OnMouseOverObject = nullptr;
}

}  // namespace
