/*
 * Shows the pages of a prepared report in a scrolling page area, with an outline tree or a
 * thumbnail strip at its left, and turns keys, wheel, dialogs and report progress into calls on
 * the page store. Pages is that store; Attach copies the pointer to both page areas, and SyncPages
 * catches up when it was changed from outside. UpdatePages rebuilds zoom, page lists and scroll
 * ranges, but returns at once while FBusy is set, so Lock and Unlock bracket work that changes the
 * store. FPreparing marks a run, during which the page commands are refused; FRefreshing marks a
 * rerun that keeps the view.
 */
#include "report/preview/PreviewControl.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>
#include <QWheelEvent>
#include <qdrawutil.h>

#include <algorithm>

#include "platform/gui/Ui.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"
#include "platform/graphics/Colors.h"
#include "report/core/Bands.h"
#include "report/core/DMPObjects.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Views.h"
#include "report/preview/PreviewPages.h"
#include "report/preview/PreviewWorkspace.h"

namespace {
constexpr Extended MinZoom = 0.25;
// A zoom of 0 or below (a template's, or one computed for a page area too small to hold any of
// the page) would divide by zero or mirror the pages: it becomes the least one the Zoom setter
// allows. Any zoom above 0 stands.
Extended UsableZoom(Extended zoom)
{
    return zoom > 0 ? zoom : MinZoom;
}
constexpr Extended WheelMinZoom = 0.3;
constexpr Extended ThumbnailZoom = 0.1;
// Pages laid out while a run goes on; the rest follows at its end.
constexpr int LiveLayoutPages = 50;
// Pixels taken off a pane's size before the zoom is fitted or the pages are arranged. Where the
// width counts, ScrollBarWidth comes off as well.
constexpr int PageMargin = 26;
// Data of an outline node, written by UpdateOutline and read by OnOutlineClick: the 1-based page
// number and the position on that page, just as SetPosition takes them.
constexpr int OutlinePageRole = Qt::UserRole;
constexpr int OutlineTopRole = Qt::UserRole + 1;
constexpr int SplitterWidth = 4;
// Neither the left pane nor the page area gets narrower than this by dragging the splitter.
constexpr int SplitterMinSize = 30;

QString Res(const char *name)
{
    return frxResources()->Get(QString::fromLatin1(name));
}

// Runs body with the flag set, clearing it whatever happens.
template <class F>
void WithFlag(bool &flag, F body)
{
    flag = true;
    try {
        body();
    } catch (...) {
        flag = false;
        throw;
    }
    flag = false;
}
// Runs body, then unlocks the preview, also when body raised (the exception goes on). A dialog
// inside body may close the window holding the preview: a preview that is gone is left alone.
template <class F>
void ThenUnlock(TfrxPreview &preview, F body)
{
    QPointer<TfrxPreview> alive(&preview);
    try {
        body();
    } catch (...) {
        if (alive)
            preview.Unlock();
        throw;
    }
    if (alive)
        preview.Unlock();
}
}  // namespace

// The bar between the left pane and the page area. A drag follows the pointer in screen
// coordinates, since the bar itself moves with the pane it resizes.
class TfrxPreviewSplitter : public QWidget
{
public:
    explicit TfrxPreviewSplitter(TfrxPreview *preview) : QWidget(preview), FPreview(preview)
    {
        setFixedWidth(SplitterWidth);
        setCursor(Qt::SplitHCursor);
    }

protected:
    // Notes the pointer's screen position and the width of the pane now shown. Moves and the
    // release pass that first width with the whole distance since the press, so clamping in one
    // move does not add up over the drag: pressed at x 500 with a pane of 120, a pointer at 530
    // asks for 150.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        FDragging = true;
        FStartX = int(event->globalPosition().x());
        FStartWidth = FPreview->FOutlineShown ? FPreview->FOutlineTree->width() : FPreview->FThumbnails->width();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Moves with another button held also arrive here; without a drag begun by the left button
        // they are ignored.
        if (FDragging)
            FPreview->SplitterMoved(FStartWidth, int(event->globalPosition().x()) - FStartX);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!FDragging || event->button() != Qt::LeftButton)
            return;
        FDragging = false;
        FPreview->SplitterMoved(FStartWidth, int(event->globalPosition().x()) - FStartX);
    }

private:
    TfrxPreview *FPreview;
    bool FDragging = false;
    int FStartX = 0;
    int FStartWidth = 0;
};

// Copies a page into report as a flat page: objects nested in others are moved onto the page
// itself at their absolute places, views lose their data binding and restrictions, and the bands
// are deleted at the end. The copy is of the same page class as the source, TfrxDMPPage or
// TfrxReportPage. Edit hands the result to the designer.
TfrxReportPage *frxFlatPageCopy(TfrxReportPage *page, TfrxReport *report)
{
    TfrxReportPage *copy = dynamic_cast<TfrxDMPPage *>(page) ? new TfrxDMPPage(report) : new TfrxReportPage(report);
    copy->AssignAll(page);
    TList *all = copy->GetAllObjects();
    // The pointers are copied out first, so the loops below do not depend on the list from
    // GetAllObjects while they reparent and delete objects.
    QList<TfrxComponent *> objects;
    for (int i = 0; i < all->Count(); ++i)
        objects << all->Item<TfrxComponent>(i);
    // Depth first, so a parent stands at its absolute place before its children are measured.
    for (TfrxComponent *object : objects) {
        auto *view = dynamic_cast<TfrxView *>(object);
        if (view) {
            view->SetDataField(QString());
            view->SetDataSet(nullptr);
            view->SetRestrictions({});
        }
        if (object->Parent() != copy) {
            // The absolute position has to be read while the old parent still holds; after
            // SetParent it would be measured from the page. An object at top 5 in a band at top
            // 200 ends at top 205.
            object->SetLeft(object->AbsLeft());
            object->SetTop(object->AbsTop());
            object->SetParentFont(false);
            object->SetParent(copy);
            // These two alignments referred to the old parent's area. Kept on the page, they would
            // move or stretch the view to the page's bounds instead of leaving it where it was
            // printed.
            if (view && (view->Align == baBottom || view->Align == baClient))
                view->Align = baNone;
        }
    }
    // Deleting comes last, when the objects that stood in bands already have the page as parent
    // and so do not go with their band.
    for (TfrxComponent *object : objects)
        if (dynamic_cast<TfrxBand *>(object))
            delete object;
    return copy;
}

// Builds the child widgets and wires them together; it binds no report or pages, which Init and
// Attach do later. The panes at the left start hidden and have a fixed width, so the page area
// gets the remaining space.
TfrxPreview::TfrxPreview(QWidget *parent) : QWidget(parent), TfrxCustomPreview(nullptr)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FOutlineTree = new QTreeWidget(this);
    FOutlineTree->setHeaderHidden(true);
    FOutlineTree->setFixedWidth(FOutlineWidth);
    FOutlineTree->setFrameShape(QFrame::StyledPanel);
    FOutlineTree->hide();
    connect(FOutlineTree, &QTreeWidget::itemClicked, this, [this] { OnOutlineClick(); });

    FOutlineMenu = new QMenu(this);
    const QList<QImage> &images = frxResources()->GetPreviewButtonImages();
    QAction *collapse = FOutlineMenu->addAction(QIcon(QPixmap::fromImage(images.value(13))), frxGet(601));
    connect(collapse, &QAction::triggered, this, [this] {
        FOutlineTree->collapseAll();
        FWorkspace->setFocus();
    });
    QAction *expand = FOutlineMenu->addAction(QIcon(QPixmap::fromImage(images.value(14))), frxGet(600));
    connect(expand, &QAction::triggered, this, [this] {
        FOutlineTree->expandAll();
        if (FOutlineTree->topLevelItemCount() > 0)
            FOutlineTree->scrollToItem(FOutlineTree->topLevelItem(0));
        FWorkspace->setFocus();
    });
    FOutlineTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FOutlineTree, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        FOutlineMenu->popup(FOutlineTree->viewport()->mapToGlobal(pos));
    });
    SetOutlineColor(FOutlineColor);

    FThumbnails = new TfrxPreviewWorkspace(this);
    FThumbnails->ThumbnailMode = true;
    FThumbnails->Zoom = ThumbnailZoom;
    FThumbnails->PreviewControl = this;
    FThumbnails->setFixedWidth(FOutlineWidth);
    FThumbnails->hide();

    FSplitter = new TfrxPreviewSplitter(this);
    FSplitter->hide();

    FWorkspace = new TfrxPreviewWorkspace(this);
    FWorkspace->PreviewControl = this;
    // The strip takes its search data from the page area, so it can be linked only once that area
    // exists.
    FThumbnails->SearchSource = FWorkspace;
    // The handler is looked up at the moment of the click, so OnClick may be assigned, replaced or
    // cleared at any time after construction. The double click works the same way.
    FWorkspace->OnPreviewClick = [this] {
        if (OnClick)
            OnClick(this);
    };
    FWorkspace->OnPreviewDblClick = [this] {
        if (OnDblClick)
            OnDblClick(this);
    };
    // Keys arrive at the scrolling widget itself, while wheel, tool tip and paint events arrive at
    // its viewport, so both need the filter. The strip's viewport is watched only to bring its
    // page store up to date.
    FWorkspace->installEventFilter(this);
    FWorkspace->viewport()->installEventFilter(this);
    FThumbnails->viewport()->installEventFilter(this);

    layout->addWidget(FOutlineTree);
    layout->addWidget(FThumbnails);
    layout->addWidget(FSplitter);
    layout->addWidget(FWorkspace, 1);

    // The panel is left out of the layout: it floats above the panes, and ShowMessage places it
    // each time from the control's current size.
    FMessagePanel = new QFrame(this);
    FMessagePanel->setFrameShape(QFrame::Panel);
    FMessagePanel->setFrameShadow(QFrame::Raised);
    FMessagePanel->setAutoFillBackground(true);
    FMessagePanel->hide();
    FMessageLabel = new QLabel(FMessagePanel);
    FMessageLabel->setAlignment(Qt::AlignCenter);
    FMessageLabel->setGeometry(4, 20, 255, 20);
    FCancelButton = new QPushButton(Res("clCancel"), FMessagePanel);
    FCancelButton->setGeometry(92, 44, 75, 25);
    FCancelButton->hide();
    connect(FCancelButton, &QPushButton::clicked, this, [this] {
        if (Report)
            Report->SetTerminated(true);
    });
    SetBorderStyle(bsSingle);
    resize(100, 100);
}

TfrxPreview::~TfrxPreview()
{
    // The report is unbound only if it still points to this control; when another preview has
    // taken over, its binding stays.
    if (Report && Report->Preview() == this)
        Report->SetPreview(nullptr);
}

// When the report goes away, Clear comes first because it still works through Pages.
// Attach(nullptr) then takes the store from the control and from both page areas, also when Clear
// returned early during a run, so no pointer to it remains in them.
void TfrxPreview::Notification(TComponent *component, TOperation operation)
{
    TfrxCustomPreview::Notification(component, operation);
    if (operation == opRemove && component == Report) {
        Clear();
        Report = nullptr;
        Attach(nullptr);
    }
}

void TfrxPreview::Attach(TfrxCustomPreviewPages *pages)
{
    Pages = pages;
    FWorkspace->Pages = pages;
    FThumbnails->Pages = pages;
}

// Compares the pointers held by the two page areas with Pages. It costs next to nothing when they
// agree, so operations call it at their start and the event filter calls it for events of both
// viewports.
void TfrxPreview::SyncPages()
{
    if (FWorkspace->Pages == Pages && FThumbnails->Pages == Pages)
        return;
    // The report unbinds the control by clearing its Pages (also when the report goes away): the
    // page areas must not go on drawing from the old store.
    Attach(Pages);
    // For a new store only the pointers change here, and the page lists wait for the next
    // UpdatePages. Without a store UpdatePages returns early, so lists, outline and scroll ranges
    // are emptied below.
    if (Pages)
        return;
    FWorkspace->ClearPageList();
    FThumbnails->ClearPageList();
    FOutlineTree->clear();
    for (TfrxPreviewWorkspace *area : {FWorkspace, FThumbnails}) {
        area->SetHorzRange(0);
        area->SetVertRange(0);
        area->viewport()->update();
    }
}

int TfrxPreview::ScrollBarWidth() const
{
    // The width is taken off the pane whether or not a scroll bar is showing, so pages do not
    // change size or place when the bar appears.
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

int TfrxPreview::PageCount() const
{
    return Pages ? Pages->GetCount() : 0;
}

// ---- binding and preparation ----

void TfrxPreview::Init()
{
    // Starts a fresh view of the bound pages. The search state comes from frxSearchState, outside
    // this control, so it is reset here too. The options are applied before UpdatePages, because
    // pane widths and zoom mode decide the layout.
    Attach(Pages);
    TfrxSearchState &search = frxSearchState();
    search.SearchFound = false;
    search.LastFoundRecord = -1;
    FWorkspace->FindPageIndex = 0;
    FFindIssued = false;
    if (Report) {
        TfrxPreviewOptions *options = Report->PreviewOptions();
        SetOutlineWidth(options->OutlineWidth);
        SetOutlineVisible(options->OutlineVisible);
        // When both panes are switched on in the options the strip wins: this call comes second
        // and turns the outline off.
        SetThumbnailVisible(options->ThumbnailVisible);
        // Zoom and mode are assigned directly, since SetZoom would replace the mode with
        // zmDefault.
        FZoomMode = options->ZoomMode;
        FZoom = UsableZoom(options->Zoom);
    }
    UpdatePages();
    UpdateOutline();
    First();
}

void TfrxPreview::Lock()
{
    // The flags do not nest: one Unlock ends the locked state however often Lock was called.
    FBusy = true;
    FWorkspace->Busy = true;
    FThumbnails->Busy = true;
}

void TfrxPreview::Unlock()
{
    // The flags must be cleared before UpdatePages, which would otherwise return at once. Print
    // and Export reach this without a Lock, just to have the layout rebuilt and repainted
    // afterwards.
    HideMessage();
    FBusy = false;
    FWorkspace->Busy = false;
    FThumbnails->Busy = false;
    UpdatePages();
    FWorkspace->viewport()->update();
    FThumbnails->viewport()->update();
}

// Runs the report again and returns the view to the same scroll offset. FRefreshing makes the
// progress handlers leave the page list, the drill state and the window's buttons alone, so this
// method does the layout itself once the run is over.
void TfrxPreview::RefreshReport()
{
    if (!Report)
        return;
    const QPoint offset = FWorkspace->ScrollOffset;
    const int pageNo = FPageNo;
    QPointer<TfrxPreview> alive(this);
    Lock();
    try {
        WithFlag(FRefreshing, [&] {
            Report->PrepareReport(true);
            if (!alive)
                return;
            // The control and the strip take the new pages now; the main area after the scroll
            // position is back.
            FBusy = false;
            FThumbnails->Busy = false;
            // With 8 pages before, page 8 shown and 5 pages now, the number falls back to 1; page
            // 3 would stay. The numbers are assigned directly because SetPageNo would also scroll.
            FPageNo = PageCount() >= pageNo ? pageNo : 1;
            FWorkspace->PageNo = FPageNo;
            FThumbnails->PageNo = FPageNo;
            UpdatePages();
            UpdateOutline();
        });
    } catch (...) {
        // A failed run must not leave the control locked for good.
        if (alive) {
            FBusy = false;
            FWorkspace->Busy = false;
            FThumbnails->Busy = false;
        }
        throw;
    }
    // The window holding the control may have closed while the report was prepared.
    if (!alive)
        return;
    SyncPages();
    // The saved offset can go back only now, after UpdatePages has set the scroll ranges for the
    // new pages.
    FWorkspace->ScrollOffset = offset;
    FWorkspace->SetVertPosition(offset.y());
    FWorkspace->SetHorzPosition(offset.x());
    FWorkspace->Busy = false;
    FWorkspace->viewport()->update();
    FThumbnails->viewport()->update();
    if (PageCount() < pageNo)
        SetPageNo(1);
}

void TfrxPreview::InternalOnProgressStart(TfrxReport *, TfrxProgressType, int)
{
    if (FRefreshing)
        return;
    // Clear has to come before FPreparing is set, because it does nothing during a run. A rerun by
    // RefreshReport has returned above and so keeps the drill state.
    Clear();
    if (Report)
        Report->DrillState()->Clear();
    FPreparing = true;
    if (Window)
        Window->UpdateControls();
}

void TfrxPreview::InternalOnProgress(TfrxReport *, TfrxProgressType, int progress)
{
    if (FRefreshing) {
        UpdatePageNumbers();
        return;
    }
    const bool finalPass = Report && Report->Engine() && Report->Engine()->FinalPass;
    // Pages 0 to 49 of the final pass join the layout one by one as they are finished, so they can
    // be read during the run. Earlier passes add nothing.
    if (finalPass && progress < LiveLayoutPages && Pages) {
        const TfrxPoint size = Pages->GetPageSize(progress);
        FWorkspace->AddPage(int(Round(size.X)), int(Round(size.Y)));
        FWorkspace->CalcPageBounds(FWorkspace->width() - ScrollBarWidth() - PageMargin);
    }
    if (progress == 0) {
        SetPageNo(1);
        if (finalPass)
            UpdatePages();
        if (Window)
            Window->SetCloseCaption(Res("clCancel"));
        FProgressStart = AppClock().TickCount();
    } else if (progress == 1) {
        const qint64 t = AppClock().TickCount() - FProgressStart;
        // The time between the first and second progress call decides how often the display is
        // refreshed, so a fast report is not slowed by it. With 7 ticks the interval is 20, which
        // updates at 20, 40 and 60; with 12 ticks it is 5.
        RefreshInterval = t < 5 ? 50 : t < 10 ? 20 : 5;
        SetPageNo(1);
        if (finalPass)
            UpdatePages();
    } else if (RefreshInterval > 0 && quint32(progress) % RefreshInterval == 0) {
        UpdatePageNumbers();
        if (finalPass)
            FWorkspace->UpdateScrollBars();
    }
    // Last: the window holding the control may close while events are handled.
    AppClock().Pump();
}

void TfrxPreview::InternalOnProgressStop(TfrxReport *, TfrxProgressType, int)
{
    if (FRefreshing)
        return;
    // This must precede UpdatePages, which fills the thumbnail strip only outside a run. That call
    // also brings in the pages beyond those laid out live.
    FPreparing = false;
    UpdatePageNumbers();
    FWorkspace->UpdateScrollBars();
    FThumbnails->UpdateScrollBars();
    UpdatePages();
    UpdateOutline();
    if (Window) {
        Window->SetCloseCaption(Res("clClose"));
        Window->SetStatusText(1, QString());
        Window->UpdateControls();
    }
}

void TfrxPreview::Cancel()
{
    // Only asks the report to stop. FPreparing stays set until InternalOnProgressStop arrives, so
    // the page commands remain refused until then.
    if (FPreparing && Report)
        Report->SetTerminated(true);
}

// ---- layout and pages ----

void TfrxPreview::UpdatePages()
{
    SyncPages();
    if (FBusy || !Pages || PageCount() == 0)
        return;
    // A new layout ends the running search: F3 does nothing until Find or FindText sets the flag
    // again.
    FFindIssued = false;
    FWorkspace->FindMetafilePage = -1;
    const TfrxPoint size = Pages->GetPageSize(FPageNo - 1);
    const Extended w = size.X, h = size.Y;
    if (h == 0 || w == 0)
        return;
    const int bar = ScrollBarWidth();
    // Where the view stands in the current page, in page pixels, so that the page stays in view
    // at the same spot under the new zoom and layout.
    const bool anchored = FPageNo >= 1 && FPageNo <= FWorkspace->Layout.Count() && FWorkspace->Zoom > 0;
    Extended offsetInPage = 0;
    // With the page's top at 1000, the view at 1200 and a zoom of 0.5, this gives 400. If the new
    // zoom is 1 and the page's top moves to 1990, the view goes to 2390, the same spot in the
    // page.
    if (anchored)
        offsetInPage = (FWorkspace->VertPosition() - FWorkspace->Layout.GetPageBounds(FPageNo - 1, 0, 0).Top)
                       / FWorkspace->Zoom;
    switch (FZoomMode) {
    case zmWholePage:
        // The side that is tighter decides. A page of 794 by 1123 in a control of 1000 by 800
        // compares 1.40 with 0.79, so the height counts; with a page area 800 high the zoom is 774
        // / 1123, about 0.69. The lower limit of 1 avoids dividing by zero in a control without
        // size.
        if (h / std::max(height(), 1) >= w / std::max(width(), 1))
            FZoom = (FWorkspace->height() - PageMargin) / h;
        else
            FZoom = (FWorkspace->width() - bar - PageMargin) / w;
        break;
    case zmPageWidth:
        FZoom = (FWorkspace->width() - bar - PageMargin) / w;
        break;
    default:
        break;
    }
    FZoom = UsableZoom(FZoom);
    FWorkspace->Zoom = FZoom;
    FThumbnails->Zoom = ThumbnailZoom;
    FWorkspace->ClearPageList();
    FThumbnails->ClearPageList();
    for (int i = 0; i < PageCount(); ++i) {
        const TfrxPoint s = Pages->GetPageSize(i);
        FWorkspace->AddPage(int(Round(s.X)), int(Round(s.Y)));
        if (!FPreparing)
            FThumbnails->AddPage(int(Round(s.X)), int(Round(s.Y)));
    }
    FWorkspace->CalcPageBounds(FWorkspace->width() - bar - PageMargin);
    if (!FPreparing)
        FThumbnails->CalcPageBounds(FThumbnails->width() - bar - PageMargin);
    FWorkspace->UpdateScrollBars();
    FThumbnails->UpdateScrollBars();
    // Assigning the position it already has brings it under the new scroll range.
    FWorkspace->SetHorzPosition(FWorkspace->HorzPosition());
    if (FZoomMode == zmWholePage)
        SetPosition(FPageNo, 0);
    else if (anchored && FPageNo <= FWorkspace->Layout.Count())
        FWorkspace->SetVertPosition(FWorkspace->Layout.GetPageBounds(FPageNo - 1, 0, 0).Top
                                    + int(Round(offsetInPage * FZoom)));
    else
        FWorkspace->SetVertPosition(FWorkspace->VertPosition());
    // The page number is the page shown, also where the new range held the view back (the last
    // pages zoomed out): a search without "from the beginning" starts there.
    FWorkspace->FollowPageAtTop();
    // During a rerun RefreshReport repaints by itself, after the scroll position is back.
    if (!FRefreshing) {
        FWorkspace->viewport()->update();
        FThumbnails->viewport()->update();
    }
    if (Window)
        Window->ShowZoom(FZoom);
}

void TfrxPreview::UpdatePageNumbers()
{
    if (OnPageChanged)
        OnPageChanged(this, FPageNo);
}

void TfrxPreview::SetZoom(Extended value)
{
    FZoom = std::max(value, MinZoom);
    // A zoom given as a number ends the fitted modes; otherwise UpdatePages would overwrite it
    // with the fitted value.
    FZoomMode = zmDefault;
    UpdatePages();
}

void TfrxPreview::SetZoomMode(TfrxZoomMode value)
{
    FZoomMode = value;
    UpdatePages();
}

void TfrxPreview::MouseWheelScroll(int delta, bool horizontal, bool zoomWithWheel)
{
    if (delta == 0)
        return;
    // Only the direction counts, not the size of delta: each event moves 20 pixels or changes the
    // zoom by 0.1. A positive delta moves towards the top or left, or enlarges.
    const int sign = delta > 0 ? 1 : -1;
    if (zoomWithWheel) {
        SetZoom(std::max(FZoom + sign / 10.0, WheelMinZoom));
        return;
    }
    if (horizontal)
        FWorkspace->SetHorzPosition(FWorkspace->HorzPosition() - sign * 20);
    else
        FWorkspace->SetVertPosition(FWorkspace->VertPosition() - sign * 20);
}

void TfrxPreview::SetPageNo(int pageNo)
{
    // The upper limit is applied last, so an empty store gives page number 0, not 1. SetPosition
    // limits in the opposite order and keeps at least 1.
    pageNo = std::max(pageNo, 1);
    pageNo = std::min(pageNo, PageCount());
    const bool changed = pageNo != FPageNo;
    FPageNo = pageNo;
    FWorkspace->PageNo = pageNo;
    FThumbnails->PageNo = pageNo;
    if (changed) {
        FWorkspace->DrawPages(true);
        FThumbnails->DrawPages(true);
    }
    FWorkspace->SetToPageNo(pageNo);
    FThumbnails->SetToPageNo(pageNo);
    UpdatePageNumbers();
}

void TfrxPreview::SetPosition(int pageNo, int top)
{
    SyncPages();
    pageNo = std::min(pageNo, PageCount());
    pageNo = std::max(pageNo, 1);
    FWorkspace->SetPosition(pageNo, top);
}

int TfrxPreview::GetTopPosition()
{
    SyncPages();
    return FWorkspace->GetTopPosition();
}

void TfrxPreview::ShowHints(bool on)
{
    FShowHint = on;
    // A tool tip with another text belongs to some other widget and is left showing.
    if (!on && QToolTip::isVisible() && QToolTip::text() == FHint)
        QToolTip::hideText();
}

void TfrxPreview::SetHint(const QString &hint)
{
    // Has to be found out before FHint changes, because the visible tool tip is recognised by the
    // old text.
    const bool shown = QToolTip::isVisible() && QToolTip::text() == FHint;
    FHint = hint;
    // The hint already showing follows the object under the pointer.
    if (shown)
        ShowHintText();
}

void TfrxPreview::ShowHintText()
{
    if (FShowHint && !FHint.isEmpty())
        QToolTip::showText(QCursor::pos(), FHint, FWorkspace->viewport());
    else
        QToolTip::hideText();
}

void TfrxPreview::SetOnMouseDown(TMouseDownEvent handler)
{
    FWorkspace->OnMouseDown = std::move(handler);
}

void TfrxPreview::Repaint()
{
    FWorkspace->viewport()->update();
    FThumbnails->viewport()->update();
}

void TfrxPreview::SetBorderStyle(TFormBorderStyle value)
{
    FBorderStyle = value;
    // The margin of 2 pixels leaves room for the sunken edge that paintEvent draws; without a
    // border the panes reach the control's sides.
    const int edge = value == bsNone ? 0 : 2;
    layout()->setContentsMargins(edge, edge, edge, edge);
    layout()->activate();
    update();
}

void TfrxPreview::paintEvent(QPaintEvent *)
{
    // The panes cover everything inside the edge.
    if (FBorderStyle == bsNone)
        return;
    QPainter painter(this);
    qDrawWinPanel(&painter, rect(), palette(), true);
}

void TfrxPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (Pages)
        UpdatePages();
}

// ---- keys and wheel ----

bool TfrxPreview::eventFilter(QObject *watched, QEvent *event)
{
    // The stores are compared before the viewport handles the event, so that a paint event does
    // not draw from a store the report has already taken away.
    if (watched == FWorkspace->viewport() || watched == FThumbnails->viewport())
        SyncPages();
    if (watched == FWorkspace->viewport() && event->type() == QEvent::ToolTip) {
        ShowHintText();
        return true;
    }
    if (watched == FWorkspace && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Tab leaves the page for the window's other controls.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        // Keys that KeyDown has no use for are swallowed too, Ctrl+Tab among them; just the plain
        // or shifted Tab goes on to the widget.
        KeyDown(key->key(), key->modifiers());
        return true;
    }
    if (watched == FWorkspace->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        MouseWheelScroll(wheel->angleDelta().y(), false, wheel->modifiers() & Qt::ControlModifier);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrxPreview::KeyDown(int key, Qt::KeyboardModifiers shift)
{
    const bool ctrl = shift & Qt::ControlModifier;
    // The shortcuts for find, print, save and load obey the report's choice of preview buttons: a
    // key whose button is not in the set does nothing. Moving through the pages needs no button.
    const TfrxPreviewButtons buttons = Report ? Report->PreviewOptions()->Buttons : TfrxPreviewButtons();
    switch (key) {
    case Qt::Key_Up: FWorkspace->SetVertPosition(FWorkspace->VertPosition() - 8); break;
    case Qt::Key_Down: FWorkspace->SetVertPosition(FWorkspace->VertPosition() + 8); break;
    case Qt::Key_Left: FWorkspace->SetHorzPosition(FWorkspace->HorzPosition() - 8); break;
    case Qt::Key_Right: FWorkspace->SetHorzPosition(FWorkspace->HorzPosition() + 8); break;
    case Qt::Key_PageUp:
        if (ctrl)
            SetPageNo(FPageNo - 1);
        else
            FWorkspace->SetVertPosition(FWorkspace->VertPosition() - 300);
        break;
    case Qt::Key_PageDown:
        if (ctrl)
            SetPageNo(FPageNo + 1);
        else
            FWorkspace->SetVertPosition(FWorkspace->VertPosition() + 300);
        break;
    case Qt::Key_Home: SetPageNo(1); break;
    case Qt::Key_End: SetPageNo(PageCount()); break;
    case Qt::Key_F3:
        if (buttons.Contains(pbFind))
            FindNext();
        break;
    case Qt::Key_P:
        if (ctrl && buttons.Contains(pbPrint))
            Print();
        break;
    case Qt::Key_S:
        if (ctrl && buttons.Contains(pbSave))
            SaveToFile();
        break;
    case Qt::Key_F:
        if (ctrl && buttons.Contains(pbFind))
            Find();
        break;
    case Qt::Key_O:
        if (ctrl && buttons.Contains(pbLoad))
            LoadFromFile();
        break;
    default:
        break;
    }
}

// ---- panes and outline ----

bool TfrxPreview::OutlineVisible() const
{
    return FOutlineShown;
}

bool TfrxPreview::ThumbnailVisible() const
{
    return FThumbnailShown;
}

bool TfrxPreview::SplitterVisible() const
{
    return FSplitterShown;
}

// Outline and thumbnails exclude each other, so showing one hides the other, and the splitter is
// visible while either is. The panes are arranged before UpdatePages because a fitted zoom depends
// on the width left for the page area.
void TfrxPreview::SetOutlineVisible(bool value)
{
    const bool changed = value != FOutlineShown;
    FSplitterShown = value || FThumbnailShown;
    FOutlineShown = value;
    if (value)
        FThumbnailShown = false;
    LayoutPanes();
    if (Window)
        Window->SetOutlineButton(value);
    if (changed)
        UpdatePages();
}

void TfrxPreview::SetThumbnailVisible(bool value)
{
    const bool changed = value != FThumbnailShown;
    FSplitterShown = value || FOutlineShown;
    FThumbnailShown = value;
    if (value)
        FOutlineShown = false;
    LayoutPanes();
    if (value) {
        FThumbnails->SetHorzPosition(FThumbnails->HorzPosition());
        FThumbnails->SetVertPosition(FThumbnails->VertPosition());
    }
    if (Window)
        Window->SetThumbnailButton(value);
    if (changed)
        UpdatePages();
}

void TfrxPreview::LayoutPanes()
{
    FOutlineTree->setVisible(FOutlineShown);
    FThumbnails->setVisible(FThumbnailShown);
    FSplitter->setVisible(FSplitterShown);
    // The page area's size follows at once, so that the layout uses it.
    if (layout())
        layout()->activate();
}

QWidget *TfrxPreview::Splitter() const
{
    return FSplitter;
}

void TfrxPreview::SplitterMoved(int startWidth, int dx)
{
    if (!FOutlineShown && !FThumbnailShown)
        return;
    // In a control 600 wide inside its edge the pane may be 30 to 566 wide: a start of 120 moved
    // by 500 gives 566, moved by -200 gives 30. The outer maximum keeps the upper bound from
    // falling below the lower one, which std::clamp requires.
    const int most = std::max(SplitterMinSize, layout()->contentsRect().width() - SplitterWidth - SplitterMinSize);
    const int value = std::clamp(startWidth + dx, SplitterMinSize, most);
    QWidget *pane = FOutlineShown ? static_cast<QWidget *>(FOutlineTree) : FThumbnails;
    // Dragging on beyond a limit gives the same width again and skips the costly new layout.
    if (pane->width() == value)
        return;
    // A drag of the strip changes the strip alone; the width reported by OutlineWidth remains the
    // outline's.
    if (FOutlineShown)
        FOutlineWidth = value;
    pane->setFixedWidth(value);
    if (layout())
        layout()->activate();
    UpdatePages();
}

void TfrxPreview::SetOutlineColor(TColor value)
{
    FOutlineColor = value;
    QPalette palette = FOutlineTree->palette();
    palette.setColor(QPalette::Base, ColorToQColor(value));
    FOutlineTree->setPalette(palette);
}

int TfrxPreview::OutlineWidth() const
{
    return FOutlineWidth;
}

void TfrxPreview::SetOutlineWidth(int value)
{
    FOutlineWidth = value;
    FOutlineTree->setFixedWidth(value);
    FThumbnails->setFixedWidth(value);
}

void TfrxPreview::UpdateOutline()
{
    FOutlineTree->setUpdatesEnabled(false);
    FOutlineTree->clear();
    TfrxCustomOutline *outline = Pages ? Pages->Outline() : nullptr;
    if (outline) {
        // The outline works as a cursor: GetCount and GetItem speak of its current level. Each
        // LevelDown is therefore paired with a LevelUp after the children are added, so that the
        // loop goes on at its own level.
        std::function<void(QTreeWidgetItem *)> addLevel = [&](QTreeWidgetItem *parent) {
            const int count = outline->GetCount();
            for (int i = 0; i < count; ++i) {
                QString text;
                int page = 0, top = 0;
                outline->GetItem(i, text, page, top);
                auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FOutlineTree);
                node->setText(0, text);
                // The outline counts pages from 0 and the preview from 1, so an entry for page
                // index 2 is stored as 3.
                node->setData(0, OutlinePageRole, page + 1);
                node->setData(0, OutlineTopRole, top);
                outline->LevelDown(i);
                addLevel(node);
                outline->LevelUp();
            }
        };
        outline->LevelRoot();
        addLevel(nullptr);
    }
    if (Report && Report->PreviewOptions()->OutlineExpand)
        FOutlineTree->expandAll();
    if (FOutlineTree->topLevelItemCount() > 0)
        FOutlineTree->scrollToItem(FOutlineTree->topLevelItem(0));
    FOutlineTree->setUpdatesEnabled(true);
}

void TfrxPreview::OnOutlineClick()
{
    QTreeWidgetItem *node = FOutlineTree->currentItem();
    if (!node)
        return;
    SetPosition(node->data(0, OutlinePageRole).toInt(), node->data(0, OutlineTopRole).toInt());
    // The focus goes back to the page area so that the arrow and page keys scroll the pages, not
    // the tree.
    FWorkspace->setFocus();
}

// ---- search ----

void TfrxPreview::Find()
{
    QString text;
    bool caseSensitive = false, fromTop = false;
    QPointer<TfrxPreview> alive(this);
    const bool ok = Window && Window->RunFindDialog(text, caseSensitive, fromTop);
    if (!alive)
        return;
    SyncPages();
    if (ok) {
        TfrxSearchState &search = frxSearchState();
        search.SearchText = text;
        search.SearchCaseSensitive = caseSensitive;
        // Search pages count from 0: with page 4 shown the search begins at index 3. Setting
        // LastFoundRecord to -1 makes it a new search, while FindNext leaves both values alone and
        // so continues.
        FWorkspace->FindPageIndex = fromTop ? 0 : FPageNo - 1;
        search.LastFoundRecord = -1;
        FWorkspace->FindText();
    }
    FFindIssued = true;
}

void TfrxPreview::FindNext()
{
    SyncPages();
    if (FFindIssued)
        FWorkspace->FindText();
}

// The same search as Find without the dialog; the result tells whether the text was found. The
// strip is repainted because it draws from the page area's search data.
bool TfrxPreview::FindText(const QString &text, bool fromTop, bool caseSensitive)
{
    SyncPages();
    TfrxSearchState &search = frxSearchState();
    search.SearchText = text;
    search.SearchCaseSensitive = caseSensitive;
    FWorkspace->FindPageIndex = fromTop ? 0 : FPageNo - 1;
    search.LastFoundRecord = -1;
    FWorkspace->FindText();
    FFindIssued = true;
    FThumbnails->viewport()->update();
    return search.SearchFound;
}

bool TfrxPreview::FindTextFound() const
{
    return frxSearchState().SearchFound;
}

void TfrxPreview::FindTextClear()
{
    TfrxSearchState &search = frxSearchState();
    search.LastFoundRecord = -1;
    FWorkspace->FindPageIndex = 0;
    search.SearchFound = false;
    Repaint();
}

// ---- operations on the prepared pages ----

void TfrxPreview::Print()
{
    if (FPreparing || !Pages)
        return;
    // The store gets the 1-based number of the page now shown before its own print code runs,
    // since it does not otherwise learn the preview's position.
    Pages->PreviewPageNo = FPageNo;
    ThenUnlock(*this, [&] {
        Pages->Print();
    });
}

void TfrxPreview::Export(TfrxCustomExportFilter *filter)
{
    if (FPreparing || !Pages)
        return;
    Pages->PreviewPageNo = FPageNo;
    ThenUnlock(*this, [&] {
        Pages->Export(filter);
    });
}

namespace {
FileDialogOptions PreparedFileOptions()
{
    FileDialogOptions options;
    options.filter = Res("clFP3files") + QStringLiteral(" (*.fp3)|*.fp3");
    return options;
}
}  // namespace

void TfrxPreview::SaveToFile()
{
    if (FPreparing || !Pages)
        return;
    FileDialogOptions options = PreparedFileOptions();
    QString chosen;
    QPointer<TfrxPreview> alive(this);
    // Three ways to stop: the dialog was cancelled, the control was destroyed while it was open,
    // or the report took the store away meanwhile.
    if (!CurrentUi().SaveFileDialog(options, chosen) || !alive || !Pages)
        return;
    FWorkspace->viewport()->update();
    const QFileInfo info(chosen);
    // Whatever follows the last dot of the chosen name is replaced: report.v2.txt becomes
    // report.v2.fp3, and a name without a dot just gains the extension.
    SaveToFile(info.path() + u'/' + info.completeBaseName() + QStringLiteral(".fp3"));
}

void TfrxPreview::SaveToFile(const QString &fileName)
{
    if (FPreparing || !Pages)
        return;
    Lock();
    ThenUnlock(*this, [&] {
        ShowMessage(Res("clSaving"));
        Pages->SaveToFile(fileName);
    });
}

void TfrxPreview::LoadFromFile()
{
    if (FPreparing || !Pages)
        return;
    FileDialogOptions options = PreparedFileOptions();
    options.fileMustExist = true;
    QString chosen;
    QPointer<TfrxPreview> alive(this);
    if (!CurrentUi().OpenFileDialog(options, chosen) || !alive || !Pages)
        return;
    FWorkspace->viewport()->update();
    LoadFromFile(chosen);
}

void TfrxPreview::LoadFromFile(const QString &fileName)
{
    if (FPreparing || !Pages)
        return;
    Lock();
    QPointer<TfrxPreview> alive(this);
    // Used after success and after failure alike, so the page number, outline and layout match
    // whatever the store holds after the attempt, and the message goes away before the error
    // travels on.
    auto finish = [this, &alive] {
        if (!alive)
            return;
        FBusy = false;  // the page number and the outline follow the loaded pages
        SetPageNo(1);
        UpdateOutline();
        Unlock();
    };
    try {
        ShowMessage(Res("clLoading"));
        Pages->LoadFromFile(fileName, true);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TfrxPreview::Clear()
{
    if (FPreparing || !Pages)
        return;
    Lock();
    ThenUnlock(*this, [&] {
        Pages->Clear();
    });
    // Unlock's UpdatePages returns early when no pages are left, so the old page lists and scroll
    // ranges have to be emptied by hand here.
    FWorkspace->ClearPageList();
    FThumbnails->ClearPageList();
    UpdateOutline();
    SetPageNo(1);
    FWorkspace->SetHorzRange(0);
    FWorkspace->SetVertRange(0);
    if (FThumbnailShown) {
        FThumbnails->SetHorzRange(0);
        FThumbnails->SetVertRange(0);
    }
}

void TfrxPreview::AddPage()
{
    if (FPreparing || !Pages)
        return;
    Pages->AddEmptyPage(FPageNo - 1);
    UpdatePages();
    SetPageNo(FPageNo);
}

void TfrxPreview::DeletePage()
{
    if (FPreparing || !Pages)
        return;
    Pages->DeletePage(FPageNo - 1);
    if (FPageNo >= PageCount())
        SetPageNo(FPageNo - 1);
    UpdatePages();
    UpdatePageNumbers();
}

void TfrxPreview::PageSetupDlg()
{
    if (FPreparing || !Pages || !Window)
        return;
    TfrxReportPage *page = Pages->GetPage(FPageNo - 1);
    if (!page)
        return;
    bool applyToAll = false;
    QPointer<TfrxPreview> alive(this);
    const bool ok = Window->RunPageSettings(page, Report, applyToAll);
    // The window may have gone with its dialog, or the report unbound the control meanwhile.
    if (!ok || !alive || !Pages)
        return;
    // Two routes: for all pages the settings go into the report's design pages and the report is
    // run again, which builds the prepared pages anew; otherwise only the current prepared page is
    // changed, further down.
    if (applyToAll && Report) {
        for (int i = 0; i < Report->ChildCount(); ++i) {
            auto *design = dynamic_cast<TfrxReportPage *>(Report->Child(i));
            if (!design)
                continue;
            design->SetOrientation(page->Orientation());
            design->SetPaperWidth(page->PaperWidth());
            design->SetPaperHeight(page->PaperHeight());
            design->SetPaperSize(page->PaperSize());
            design->LeftMargin = page->LeftMargin;
            design->RightMargin = page->RightMargin;
            design->TopMargin = page->TopMargin;
            design->BottomMargin = page->BottomMargin;
        }
        Report->PrepareReport(true);
        return;
    }
    Lock();
    ThenUnlock(*this, [&] {
        Pages->ModifyPage(FPageNo - 1, page);
    });
}

void TfrxPreview::Edit()
{
    SyncPages();
    if (!Pages)
        return;
    TfrxReportPage *page = Pages->GetPage(FPageNo - 1);
    if (!page)
        return;
    QPointer<TfrxPreview> alive(this);
    // Whatever goes wrong while the page is edited leaves the prepared page as it was.
    try {
        // The page is edited in a report of its own that lives only within this block, so
        // ModifyPage has to take the copy before the block ends. A false result from the designer
        // changes nothing.
        TfrxReport edited(nullptr);
        TfrxReportPage *copy = frxFlatPageCopy(page, &edited);
        if (edited.DesignPreviewPage() && alive && Pages) {
            Lock();
            ThenUnlock(*this, [&] {
                Pages->ModifyPage(FPageNo - 1, copy);
            });
        }
    } catch (...) {
    }
}

void TfrxPreview::EditTemplate()
{
    SyncPages();
    // Only this kind of store has source pages to edit; with another kind, or with none bound, the
    // call does nothing.
    auto *store = dynamic_cast<TfrxPreviewPages *>(Pages);
    if (!store)
        return;
    // The source pages are lent to the report handed to the designer, never given to it.
    TfrxReport lent(nullptr);
    TList *objects = lent.Objects();
    const int own = objects->Count();
    // Takes the lent pages out again from the end, down to the number of objects the report had at
    // first. It has to run on both paths before the report is destroyed, because the pages still
    // belong to the store.
    auto giveBack = [&] {
        while (objects->Count() > own)
            objects->Delete(objects->Count() - 1);
    };
    try {
        for (int i = 0; i < store->SourcePageCount(); ++i)
            objects->Add(store->SourcePage(i));
        lent.DesignReport(true, false);
    } catch (...) {
        giveBack();
        // Needed after an error as well, since the designer may already have changed some of the
        // source pages.
        store->ForgetSourceImages();
        throw;
    }
    giveBack();
    store->ForgetSourceImages();
}

// ---- messages ----

void TfrxPreview::ShowMessage(const QString &text)
{
    // Centred across and a third of the way down: a control of 800 by 600 puts the panel at 270,
    // 175.
    FMessagePanel->setGeometry((width() - 260) / 2, (height() - 75) / 3, 260, 75);
    FMessageLabel->setText(text);
    FMessagePanel->show();
    FMessagePanel->raise();
    // Painted at once rather than by update(), because the caller goes straight on to saving or
    // loading and events may not be handled until that is done.
    FMessagePanel->repaint();
}

void TfrxPreview::HideMessage()
{
    FMessagePanel->hide();
    FCancelButton->hide();
}

// ---- colours ----

TColor TfrxPreview::ActiveFrameColor() const { return FWorkspace->ActiveFrameColor; }
// The page area holds the colours and is the one repainted; the thumbnail strip keeps its own
// values.
void TfrxPreview::SetActiveFrameColor(TColor value) { FWorkspace->ActiveFrameColor = value; FWorkspace->viewport()->update(); }
TColor TfrxPreview::BackColor() const { return FWorkspace->BackColor; }
void TfrxPreview::SetBackColor(TColor value) { FWorkspace->BackColor = value; FWorkspace->viewport()->update(); }
TColor TfrxPreview::FrameColor() const { return FWorkspace->FrameColor; }
void TfrxPreview::SetFrameColor(TColor value) { FWorkspace->FrameColor = value; FWorkspace->viewport()->update(); }
