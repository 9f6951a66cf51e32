/*
 * Shows laid-out report pages in a scrolling view and searches their text. The scroll base class
 * keeps range, page and position in its own fields and uses the Qt bars as a mirror of them. A
 * changed position calls a hook, where the workspace copies it to ScrollOffset, shifts the pixels
 * and reports the page at the top to PreviewControl; two flags keep page changes and scrolling
 * from setting each other off. Painting and hit testing subtract ScrollOffset from layout
 * coordinates. The search state is shared by the whole process, and painting reads it to highlight
 * the match.
 */
#include "report/preview/PreviewWorkspace.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>

#include "platform/graphics/QtCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/preview/PreviewLink.h"

namespace {
// Pixels left above a page that is scrolled to, and added past the page extents in the scroll
// ranges.
constexpr int Gap = 10;
// Pages painted on either side of the first visible one.
constexpr int PaintWindow = 40;
// 96 pixels per inch divided by 25.4 mm, so a 10 mm margin is about 37.8 pixels at zoom 1.
constexpr Extended PixelsPerMm = 3.77953;

// Right and Bottom are exclusive here, while QRect takes inclusive corners: 0 to 100 becomes 0 to
// 99, which is 100 pixels wide.
QRect ToQRect(const TfrxPageRect &r)
{
    return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers)
{
    TShiftState shift;
    if (modifiers & Qt::ShiftModifier)
        shift.Include(ssShift);
    if (modifiers & Qt::AltModifier)
        shift.Include(ssAlt);
    if (modifiers & Qt::ControlModifier)
        shift.Include(ssCtrl);
    return shift;
}

// FoundRect scaled to the zoom.
TfrxPageRect Scaled(const TfrxPageRect &r, Extended zoom)
{
    return {int(Round(r.Left * zoom)), int(Round(r.Top * zoom)), int(Round(r.Right * zoom)),
            int(Round(r.Bottom * zoom))};
}
}  // namespace

// ---- TfrxScrollWin ----

TfrxScrollWin::TfrxScrollWin(QWidget *parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The page area paints every pixel itself: no erasing before painting.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    // Changes made by UpdateScrollBar itself are ignored; only a move of the bar from elsewhere
    // becomes a new position.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!FUpdatingBars)
            SetHorzPosition(v);
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!FUpdatingBars)
            SetVertPosition(v);
    });
}

// Copies the fields to the bar, never the other way. setRange may clamp the bar's old value and
// emit valueChanged before setValue has run, so the flag must cover all the calls.
void TfrxScrollWin::UpdateScrollBar(Qt::Orientation bar)
{
    QScrollBar *sb = bar == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    const int range = bar == Qt::Horizontal ? FHorzRange : FVertRange;
    const int page = bar == Qt::Horizontal ? FHorzPage : FVertPage;
    const int position = bar == Qt::Horizontal ? FHorzPosition : FVertPosition;
    FUpdatingBars = true;
    // Nothing to scroll when the visible part is larger than the range.
    sb->setRange(0, page > range ? 0 : std::max(0, range - page));
    sb->setSingleStep(LineStep);
    sb->setPageStep(PageStep);
    sb->setValue(position);
    FUpdatingBars = false;
}

void TfrxScrollWin::SetHorzRange(int value)
{
    FHorzRange = value;
    UpdateScrollBar(Qt::Horizontal);
}

void TfrxScrollWin::SetVertRange(int value)
{
    FVertRange = value;
    UpdateScrollBar(Qt::Vertical);
}

void TfrxScrollWin::SetHorzPage(int value)
{
    FHorzPage = value;
    UpdateScrollBar(Qt::Horizontal);
}

void TfrxScrollWin::SetVertPage(int value)
{
    FVertPage = value;
    UpdateScrollBar(Qt::Vertical);
}

// The lower bound is applied last, so a page larger than the range gives 0: range 500 and page 800
// allow at most -300, which becomes 0. An unchanged position returns early and calls no hook. The
// field is set before the hook, which reads it back.
void TfrxScrollWin::SetHorzPosition(int value)
{
    value = std::max(std::min(value, FHorzRange - FHorzPage), 0);
    if (value == FHorzPosition)
        return;
    FHorzPosition = value;
    UpdateScrollBar(Qt::Horizontal);
    OnHScrollChange();
}

void TfrxScrollWin::SetVertPosition(int value)
{
    value = std::max(std::min(value, FVertRange - FVertPage), 0);
    if (value == FVertPosition)
        return;
    FVertPosition = value;
    UpdateScrollBar(Qt::Vertical);
    OnVScrollChange();
}

void TfrxScrollWin::Paint(QPainter &painter, const QRect &area)
{
    painter.fillRect(area, palette().color(QPalette::Window));
}

void TfrxScrollWin::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    Paint(painter, event->rect());
}

// The visible part of each range is the viewport's size, so it has to follow each resize.
void TfrxScrollWin::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    SetHorzPage(viewport()->width());
    SetVertPage(viewport()->height());
}

void TfrxScrollWin::scrollContentsBy(int, int)
{
    // Positions move through SetHorzPosition and SetVertPosition, which scroll the content.
}

// ---- the search state ----

TfrxSearchState &frxSearchState()
{
    // Created on the first call and shared by every workspace, so a match found by one can be
    // highlighted by another.
    static TfrxSearchState state;
    return state;
}

// ---- TfrxPreviewWorkspace ----

TfrxPreviewWorkspace::TfrxPreviewWorkspace(QWidget *parent) : TfrxScrollWin(parent)
{
    ActiveFrameColor = 32 | (64 << 8) | (128 << 16);
    BackColor = clGray;
    LineStep = 8;
    PageStep = 300;
    // Without tracking, Qt sends move events only while a button is down, and the cursor would not
    // change on hovering.
    viewport()->setMouseTracking(true);
}

TfrxPreviewWorkspace::~TfrxPreviewWorkspace() = default;

void TfrxPreviewWorkspace::CalcPageBounds(int clientWidth)
{
    Layout.CalcBounds(clientWidth);
}

// Forgetting the recorded page makes FindText record again; otherwise a new page with the same
// index would be searched in the old page's texts.
void TfrxPreviewWorkspace::ClearPageList()
{
    Layout.Clear();
    FindMetafilePage = -1;
}

void TfrxPreviewWorkspace::UpdateScrollBars()
{
    int x = 0, y = 0;
    Layout.GetMaxBounds(x, y);
    SetHorzRange(x + Gap);
    SetVertRange(y + Gap);
}

// Scrolls the page, counted from 1, to Gap pixels below the top of the view. Does nothing while
// SelectPageShown is telling the control about a page the view already shows.
void TfrxPreviewWorkspace::SetToPageNo(int pageNo)
{
    if (SuppressScrollToPage)
        return;
    // The page asked for stays current, also where it shares its row with others or where the
    // range holds the view above it.
    const QScopedValueRollback<bool> keepPage(FScrollingToPage, true);
    SetVertPosition(Layout.GetPageBounds(pageNo - 1, HorzPage(), Zoom).Top - Gap);
}

// A top of 0 means the page's upper edge; other values count from below the top margin in pixels
// at zoom 1. With a 10 mm margin, top 100 and zoom 2, delta is (37.8 + 100) * 2, rounded to 276; a
// page at 500 then gives position 500 - 10 + 276 = 766. FScrollingToPage stays unset, so the
// current page follows the scroll.
void TfrxPreviewWorkspace::SetPosition(int pageNo, int top)
{
    if (!Pages)
        return;
    TfrxReportPage *page = Pages->GetPage(pageNo - 1);
    if (!page)
        return;
    const int delta = top == 0 ? 0 : int(Round((page->TopMargin * PixelsPerMm + top) * Zoom));
    SetVertPosition(Layout.GetPageBounds(pageNo - 1, HorzPage(), Zoom).Top - Gap + delta);
}

// The inverse of SetPosition for the current page: position 766 with the page at 500, zoom 2 and a
// 10 mm margin gives 276 / 2 - 37.8, rounded to 100. At the page's upper edge the result is minus
// the margin, not 0.
int TfrxPreviewWorkspace::GetTopPosition()
{
    if (!Pages)
        return 0;
    TfrxReportPage *page = Pages->GetPage(PageNo - 1);
    if (!page)
        return 0;
    const int pageTop = Layout.GetPageBounds(PageNo - 1, HorzPage(), Zoom).Top;
    return int(Round((VertPosition() - pageTop + Gap) / Zoom - page->TopMargin * PixelsPerMm));
}

TfrxPageRect TfrxPreviewWorkspace::ScreenBounds(int index) const
{
    TfrxPageRect r = Layout.GetPageBounds(index, HorzPage(), Zoom);
    r.Left -= ScrollOffset.x();
    r.Right -= ScrollOffset.x();
    r.Top -= ScrollOffset.y();
    r.Bottom -= ScrollOffset.y();
    return r;
}

// ScrollOffset is updated before the pixels move, because the uncovered strip is painted with it.
// Going from 100 to 130 shifts the content by -30, to the left.
void TfrxPreviewWorkspace::OnHScrollChange()
{
    const int old = ScrollOffset.x();
    ScrollOffset.setX(HorzPosition());
    viewport()->scroll(old - ScrollOffset.x(), 0);
}

// Besides shifting the pixels, makes the page at the top current, except in the thumbnail strip
// and while SetToPageNo scrolls to a page that must stay current.
void TfrxPreviewWorkspace::OnVScrollChange()
{
    const int old = ScrollOffset.y();
    ScrollOffset.setY(VertPosition());
    viewport()->scroll(0, old - ScrollOffset.y());
    if (ThumbnailMode || !PreviewControl || FScrollingToPage)
        return;
    SelectPageShown(Layout.FindPage(ScrollOffset.y(), 0));
}

// Takes an index from 0 and passes a number from 1. The flag is cleared on an exception too, or
// SetToPageNo would ignore later calls.
void TfrxPreviewWorkspace::SelectPageShown(int index)
{
    // A page change the view itself caused must not scroll the view again.
    SuppressScrollToPage = true;
    try {
        PreviewControl->SetPageNo(index + 1);
    } catch (...) {
        SuppressScrollToPage = false;
        throw;
    }
    SuppressScrollToPage = false;
}

void TfrxPreviewWorkspace::FollowPageAtTop()
{
    if (ThumbnailMode || !PreviewControl || Layout.Count() == 0)
        return;
    const int index = Layout.FindPage(VertPosition(), 0);
    if (index + 1 != PageNo)
        SelectPageShown(index);
}

// repaint runs the paint event before it returns, while the flag is still set; a deferred update
// would find it cleared and paint everything.
void TfrxPreviewWorkspace::DrawPages(bool frameOnly)
{
    FFrameOnly = frameOnly;
    viewport()->repaint();
    FFrameOnly = false;
}

bool TfrxPreviewWorkspace::Visible(const TfrxPageRect &r, const QRegion &clip) const
{
    return r.Top <= viewport()->height() && r.Bottom >= 0 && clip.intersects(ToQRect(r));
}

// Paints the background, then the current page's frame, then the pages. Only pages up to
// PaintWindow away from the first visible one are considered: with first at 100 of 500 pages,
// indexes 60 to 140.
void TfrxPreviewWorkspace::Paint(QPainter &painter, const QRect &area)
{
    const QRect client = viewport()->rect();
    if (Busy || Layout.Count() == 0) {
        painter.fillRect(client, ColorToQColor(BackColor));
        return;
    }
    if (!Pages)
        return;
    const bool frameOnly = FFrameOnly;
    QRegion clip(area);
    const int first = Layout.FindPage(ScrollOffset.y(), 0);
    const int last = std::min(first + PaintWindow, Layout.Count() - 1);
    // Each visible page is cut out of the clip, so the background fill leaves its pixels alone.
    for (int i = std::max(first - PaintWindow, 0); i <= last; ++i) {
        const TfrxPageRect r = ScreenBounds(i);
        if (Visible(r, clip))
            clip -= ToQRect(r);
    }
    // The background around the pages only, so that it never flickers over them.
    painter.setClipRegion(clip);
    painter.fillRect(client, ColorToQColor(BackColor));
    painter.setClipping(false);

    const TfrxPageRect c = ScreenBounds(PageNo - 1);
    QPen framePen(ColorToQColor(ActiveFrameColor), 2);
    framePen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(framePen);
    painter.setBrush(Qt::NoBrush);
    // The outline runs one pixel outside the page; its last point goes one pixel further up to
    // close the top left corner.
    painter.drawPolyline(QList<QPoint>{{c.Left - 1, c.Top - 1}, {c.Right + 1, c.Top - 1}, {c.Right + 1, c.Bottom + 1},
                                       {c.Left - 1, c.Bottom + 1}, {c.Left - 1, c.Top - 2}});
    // The pages can be skipped because the background fill left their old pixels in place.
    if (frameOnly)
        return;
    const QRegion area2(area);
    for (int i = std::max(first - PaintWindow, 0); i <= last; ++i) {
        TfrxPageRect r = ScreenBounds(i);
        r.Bottom += 1;
        if (Visible(r, area2))
            DrawOnePage(painter, i, r);
    }
}

// Draws the white sheet first, then the page's content at the zoom, then the page number in the
// thumbnail strip. The inner block ends the canvas before the painter's state is restored.
void TfrxPreviewWorkspace::DrawOnePage(QPainter &painter, int index, const TfrxPageRect &r)
{
    painter.save();
    {
        QtCanvas canvas(&painter, ckScreen, 96);
        canvas.Pen()->SetColor(FrameColor);
        canvas.Pen()->SetWidth(1);
        canvas.Pen()->SetStyle(psSolid);
        canvas.Brush()->SetColor(clWhite);
        canvas.Brush()->SetStyle(bsSolid);
        canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
        Pages->DrawPage(index, &canvas, Zoom, Zoom, r.Left, r.Top);
        if (ThumbnailMode) {
            canvas.Font()->SetName(QStringLiteral("Arial"));
            canvas.Font()->SetSize(8);
            canvas.Font()->SetStyle({});
            canvas.Font()->SetColor(clWhite);
            canvas.Brush()->SetColor(BackColor);
            canvas.Brush()->SetStyle(bsSolid);
            canvas.TextOut(r.Left + 1, r.Top + 1, QStringLiteral(" %1 ").arg(index + 1));
        }
    }
    painter.restore();
    const TfrxSearchState &search = frxSearchState();
    // The thumbnail strip runs no search of its own, so it takes the page index from its
    // SearchSource.
    const int foundPage = SearchSource ? SearchSource->FindPageIndex : FindPageIndex;
    if (search.SearchFound && foundPage == index)
        Highlight(painter, r);
}

void TfrxPreviewWorkspace::Highlight(QPainter &painter, const TfrxPageRect &r)
{
    const TfrxPageRect h = Scaled(frxSearchState().FoundRect, Zoom);
    // Equal top and bottom still give one row, as the height below adds 1.
    if (h.Bottom < h.Top)
        return;
    // One white XOR line per row, from one pixel left of the text to one past its right edge (the
    // end point of a line is not drawn): drawing it again restores the pixels.
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(QRect(r.Left + h.Left - 1, r.Top + h.Top, h.Right - h.Left + 2, h.Bottom - h.Top + 1), Qt::white);
    painter.restore();
}

// ---- mouse ----

void TfrxPreviewWorkspace::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    // The handler runs before the checks, so it also hears presses while the view is busy or
    // empty.
    if (OnMouseDown)
        OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
    if (HasPages() && !Busy && event->button() == Qt::LeftButton) {
        Dragging = true;
        DragOrigin = p;
    }
}

void TfrxPreviewWorkspace::mouseMoveEvent(QMouseEvent *event)
{
    if (!HasPages() || Busy || ThumbnailMode)
        return;
    const QPoint p = event->position().toPoint();
    if (Dragging) {
        // The position moves against the mouse, so the sheet follows it: 5 pixels to the right
        // lower the position by 5. DragOrigin then moves along, as each step is measured from the
        // last event.
        SetHorzPosition(HorzPosition() - (p.x() - DragOrigin.x()));
        SetVertPosition(VertPosition() - (p.y() - DragOrigin.y()));
        DragOrigin = p;
        return;
    }
    // Adding ScrollOffset turns viewport coordinates into the layout coordinates that FindPage
    // works in.
    const int page = Layout.FindPage(p.y() + ScrollOffset.y(), p.x() + ScrollOffset.x());
    const TfrxPageRect r = Layout.GetPageBounds(page, HorzPage(), Zoom);
    // Starting from IdleCursor on each move drops the cursor set for an object the mouse has left.
    TCursor cursor = IdleCursor;
    Pages->ObjectOver(page, p.x(), p.y(), mbLeft, {}, Zoom, r.Left - ScrollOffset.x(), r.Top - ScrollOffset.y(),
                      false, cursor);
    viewport()->setCursor(CursorShape(cursor));
}

Qt::CursorShape TfrxPreviewWorkspace::CursorShape(TCursor cursor)
{
    // The report library's hand: an open hand over the sheet.
    return cursor == crHand ? Qt::OpenHandCursor : CursorToShape(cursor);
}

// Reports the click, makes the page under the mouse current without scrolling, and passes the
// click to that page's hit test. Thumbnails and the right button stop before the hit test.
void TfrxPreviewWorkspace::mouseReleaseEvent(QMouseEvent *event)
{
    if (!ThumbnailMode && OnPreviewClick)
        OnPreviewClick();
    if (!HasPages() || Busy)
        return;
    Dragging = false;
    const QPoint p = event->position().toPoint();
    const int page = Layout.FindPage(p.y() + ScrollOffset.y(), p.x() + ScrollOffset.x());
    if (PreviewControl)
        SelectPageShown(page);
    if (ThumbnailMode || event->button() == Qt::RightButton)
        return;
    const TfrxPageRect r = Layout.GetPageBounds(page, HorzPage(), Zoom);
    const qint64 now = AppClock().TickCount();
    TShiftState shift = ShiftStateOf(event->modifiers());
    const TMouseButton button = event->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
    // A double click reaches the hit test as the double flag among the shift keys.
    if (LastClickTick != 0 && now - LastClickTick <= QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
        LastClickTick = 0;
        shift.Include(ssDouble);
    } else {
        LastClickTick = now;
    }
    TCursor cursor = IdleCursor;
    Pages->ObjectOver(page, p.x(), p.y(), button, shift, Zoom, r.Left - ScrollOffset.x(), r.Top - ScrollOffset.y(),
                      true, cursor);
}

void TfrxPreviewWorkspace::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends press, release, double-click, release: the second release is the click above.
    if (!ThumbnailMode && OnPreviewDblClick)
        OnPreviewDblClick();
    (void)event;
}

// ---- text search ----

void TfrxPreviewWorkspace::FindText()
{
    TfrxSearchState &search = frxSearchState();
    search.SearchFound = false;
    while (Pages && FindPageIndex < Layout.Count()) {
        // A page is recorded once and reused for further matches on it. Recording at zoom 1 from
        // the origin keeps the rectangles valid when the zoom changes.
        if (FindMetafilePage != FindPageIndex) {
            // Every view draws into the recording, as onto a metafile.
            RecordingCanvas recording(ckMetafile, 96);
            FFindRecords.clear();
            // Marked as unrecorded until drawing has finished, so an exception in DrawPage leaves
            // no partial records passing for the page's.
            FindMetafilePage = -1;
            Pages->DrawPage(FindPageIndex, &recording, 1, 1, 0, 0);
            for (const TCanvasRecord &record : recording.Records()) {
                const bool text = record.Call == u"Text" || record.Call == u"TextRect";
                // Other records stay as blank entries, so indexes match the recording's.
                FFindRecords.append({text ? record.Text : QString(), text ? record.Bounds : QRect(), text});
            }
            FindMetafilePage = FindPageIndex;
        }
        if (MatchRecords()) {
            const TfrxPageRect r = Layout.GetPageBounds(FindPageIndex, HorzPage(), Zoom);
            const TfrxPageRect h = Scaled(search.FoundRect, Zoom);
            const int height = viewport()->height();
            const int width = viewport()->width();
            // A match not fully in view is scrolled until its bottom is 20 pixels above the lower
            // edge: bottom at 1500 in a view 600 high gives position 920.
            if (r.Top + h.Top < ScrollOffset.y() || r.Top + h.Bottom > ScrollOffset.y() + height)
                SetVertPosition(r.Top + h.Bottom - height + 20);
            if (r.Left + h.Left < ScrollOffset.x() || r.Left + h.Right > ScrollOffset.x() + width)
                SetHorzPosition(r.Left + h.Right - width + 20);
            // The page of the match is the current one, wherever the scroll left the view's top.
            if (PreviewControl && !ThumbnailMode && PageNo != FindPageIndex + 1)
                SelectPageShown(FindPageIndex);
            // A match already in view causes no scrolling, so the highlight needs its own repaint.
            viewport()->update();
            return;
        }
        // Record 0 of the next page can match only when the last found index is below it.
        search.LastFoundRecord = -1;
        ++FindPageIndex;
    }
    CurrentUi().MessageBox(frxResources()->Get(QStringLiteral("clStrNotFound")), QString(), MsgButton::Ok,
                           MsgIcon::Information);
}

// Finds the first text record after LastFoundRecord that contains the search text. The match is
// the whole record: its full bounds are highlighted, and it counts once however often the text
// occurs in it.
bool TfrxPreviewWorkspace::MatchRecords()
{
    TfrxSearchState &search = frxSearchState();
    // An empty string is contained in every text and would match each record in turn.
    if (search.SearchText.isEmpty())
        return false;
    // Unicode comparison with case folding, so that any script is found.
    const Qt::CaseSensitivity cs = search.SearchCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (search.RecordCounter = 0; search.RecordCounter < FFindRecords.size(); ++search.RecordCounter) {
        const TextRecord &record = FFindRecords[search.RecordCounter];
        if (record.IsText && record.Text.contains(search.SearchText, cs)
            && search.RecordCounter > search.LastFoundRecord) {
            search.SearchFound = true;
            const QRect b = record.Bounds;
            // QRect's right and bottom are inclusive, FoundRect's exclusive: a text at 10 with
            // width 50 has right 59, stored as 60.
            search.FoundRect = {b.left(), b.top(), b.right() + 1, b.bottom() + 1};
            search.LastFoundRecord = search.RecordCounter;
            return true;
        }
    }
    return false;
}
