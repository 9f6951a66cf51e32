#pragma once

// The preview's page area: a scrolling area with 32-bit ranges (TfrxScrollWin) and the workspace
// that paints the laid-out pages with their frames, follows the mouse, hands hovering and clicks
// to the prepared pages' hit test and runs the text search. The preview control owns two: the
// main page area and the thumbnail strip.

#include <QAbstractScrollArea>
#include <QPoint>

#include <functional>

#include "platform/graphics/Colors.h"
#include "report/core/Services.h"
#include "report/preview/PreviewLayout.h"

class QPainter;
class TfrxPreviewLink;

class TfrxScrollWin : public QAbstractScrollArea
{
public:
    explicit TfrxScrollWin(QWidget *parent = nullptr);

    int HorzPage() const { return FHorzPage; }
    int HorzPosition() const { return FHorzPosition; }
    int HorzRange() const { return FHorzRange; }
    int VertPage() const { return FVertPage; }
    int VertPosition() const { return FVertPosition; }
    int VertRange() const { return FVertRange; }
    void SetHorzPage(int value);
    void SetHorzPosition(int value);
    void SetHorzRange(int value);
    void SetVertPage(int value);
    void SetVertPosition(int value);
    void SetVertRange(int value);

    int PageStep = 10;
    int LineStep = 1;

protected:
    // Called after a position changed.
    virtual void OnHScrollChange() {}
    virtual void OnVScrollChange() {}
    virtual void Paint(QPainter &painter, const QRect &area);

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBar(Qt::Orientation bar);

    int FHorzPage = 0;
    int FHorzPosition = 0;
    int FHorzRange = 0;
    int FVertPage = 0;
    int FVertPosition = 0;
    int FVertRange = 0;
    bool FUpdatingBars = false;
};

// The text search, one per process: one search is active at a time.
struct TfrxSearchState
{
    QString SearchText;
    bool SearchCaseSensitive = false;
    bool SearchFound = false;
    TfrxPageRect FoundRect;  // page pixels at zoom 1
    int RecordCounter = 0;
    int LastFoundRecord = -1;
};
TfrxSearchState &frxSearchState();

class TfrxPreviewWorkspace : public TfrxScrollWin
{
public:
    explicit TfrxPreviewWorkspace(QWidget *parent = nullptr);
    ~TfrxPreviewWorkspace() override;

    void AddPage(int width, int height) { Layout.AddPage(width, height, Zoom); }
    void CalcPageBounds(int clientWidth);
    void ClearPageList();
    void UpdateScrollBars();
    void SetToPageNo(int pageNo);
    void SetPosition(int pageNo, int top);
    int GetTopPosition();
    // Makes the page at the top of the view the control's current page when it is not already;
    // the view stays where it is.
    void FollowPageAtTop();
    // Repaints the frame of the current page (the page content stays) or everything.
    void DrawPages(bool frameOnly);
    // One search step from FindPageIndex after LastFoundRecord.
    void FindText();
    // The screen rectangle of a page index.
    TfrxPageRect ScreenBounds(int index) const;

    TColor ActiveFrameColor;
    TColor BackColor;
    TCursor IdleCursor = crHand;
    bool SuppressScrollToPage = false;
    bool Dragging = false;
    int FindMetafilePage = -1;
    TColor FrameColor = 0;
    bool ThumbnailMode = false;
    int FindPageIndex = 0;
    QPoint DragOrigin;
    bool Busy = false;
    QPoint ScrollOffset;
    qint64 LastClickTick = 0;
    TfrxPageList Layout;
    int PageNo = 1;
    TfrxPreviewLink *PreviewControl = nullptr;
    TfrxCustomPreviewPages *Pages = nullptr;
    Extended Zoom = 1.0;

    // The workspace's own mouse-down event and the preview control's click events.
    std::function<void(TfrxPreviewWorkspace *, Qt::MouseButton, Qt::KeyboardModifiers, int, int)> OnMouseDown;
    std::function<void()> OnPreviewClick;
    std::function<void()> OnPreviewDblClick;
    // The workspace whose search this one highlights (the thumbnail strip follows the main area).
    const TfrxPreviewWorkspace *SearchSource = nullptr;

    // The hand of the report library shows as an open hand.
    static Qt::CursorShape CursorShape(TCursor cursor);

protected:
    void OnHScrollChange() override;
    void OnVScrollChange() override;
    void Paint(QPainter &painter, const QRect &area) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void DrawOnePage(QPainter &painter, int index, const TfrxPageRect &r);
    void Highlight(QPainter &painter, const TfrxPageRect &r);
    bool Visible(const TfrxPageRect &r, const QRegion &clip) const;
    bool MatchRecords();
    // The control's current page becomes the page of this index, without scrolling the view.
    void SelectPageShown(int index);
    bool HasPages() const { return Pages && Layout.Count() > 0; }

    // The records of the page last drawn for the search, in drawing order; only texts take part.
    struct TextRecord { QString Text; QRect Bounds; bool IsText = false; };
    QList<TextRecord> FFindRecords;
    bool FFrameOnly = false;
    // Set while the view scrolls to a page asked for: that page stays the current one.
    bool FScrollingToPage = false;
};
