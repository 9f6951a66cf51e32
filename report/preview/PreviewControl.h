#pragma once

// The preview control: the outline tree or the thumbnail strip, a splitter and the main page area,
// with a message panel floating above them. The report binds it and reports its preparation runs
// to it; the preview window forwards its buttons to it.

#include <QPointer>
#include <QWidget>

#include <functional>

#include "report/core/ReportOptions.h"
#include "report/core/ReportPages.h"
#include "report/core/Services.h"
#include "report/preview/PreviewLink.h"

class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class TfrxPreviewSplitter;
class TfrxPreviewWorkspace;
class TfrxReportPage;

// What the control asks of the preview window that holds it and of that window's two dialogs.
class TfrxPreviewWindowLink
{
public:
    virtual ~TfrxPreviewWindowLink() = default;
    virtual void ShowZoom(Extended zoom) = 0;
    virtual void SetOutlineButton(bool down) = 0;
    virtual void SetThumbnailButton(bool down) = 0;
    virtual void SetCloseCaption(const QString &caption) = 0;
    virtual void SetStatusText(int panel, const QString &text) = 0;
    virtual void UpdateControls() = 0;
    // The find dialog: true on OK with its text, case and from-the-top boxes.
    virtual bool RunFindDialog(QString &text, bool &caseSensitive, bool &fromTop) = 0;
    // The page-settings dialog on the page: true on OK, applyToAll from its all-pages choice.
    virtual bool RunPageSettings(TfrxReportPage *page, TfrxReport *report, bool &applyToAll) = 0;
};

// The preview window's link as the control holds it: once a window that is a QObject is gone, it
// reads as none, so the control never calls into a freed window.
class TfrxPreviewWindowGuard
{
public:
    TfrxPreviewWindowGuard &operator=(TfrxPreviewWindowLink *link)
    {
        FLink = link;
        FObject = dynamic_cast<QObject *>(link);
        FTracked = FObject != nullptr;
        return *this;
    }
    operator TfrxPreviewWindowLink *() const { return FTracked && !FObject ? nullptr : FLink; }
    TfrxPreviewWindowLink *operator->() const { return *this; }

private:
    TfrxPreviewWindowLink *FLink = nullptr;
    QPointer<QObject> FObject;
    bool FTracked = false;
};

// A flat copy of a prepared page for editing, with the given report as its parent: every object
// stands on the page at its absolute position, views lose their data binding and restrictions,
// and the bands are gone.
TfrxReportPage *frxFlatPageCopy(TfrxReportPage *page, TfrxReport *report);

class TfrxPreview : public QWidget, public TfrxCustomPreview, public TfrxPreviewLink
{
public:
    explicit TfrxPreview(QWidget *parent = nullptr);
    ~TfrxPreview() override;

    // The report's abstract preview.
    void Init() override;
    void Lock() override;
    void Unlock() override;
    void RefreshReport() override;
    void InternalOnProgressStart(TfrxReport *report, TfrxProgressType type, int progress) override;
    void InternalOnProgress(TfrxReport *report, TfrxProgressType type, int progress) override;
    void InternalOnProgressStop(TfrxReport *report, TfrxProgressType type, int progress) override;

    // What the prepared pages ask of the control.
    void SetPageNo(int pageNo) override;
    void SetPosition(int pageNo, int top) override;
    void ShowHints(bool on) override;
    void SetHint(const QString &hint) override;
    void HideMessage() override;
    void Repaint() override;

    int PageNo() const { return FPageNo; }
    int PageCount() const;
    Extended Zoom() const { return FZoom; }
    void SetZoom(Extended value);
    TfrxZoomMode ZoomMode() const { return FZoomMode; }
    void SetZoomMode(TfrxZoomMode value);
    int GetTopPosition();
    void First() { SetPageNo(1); }
    void Prior() { SetPageNo(FPageNo - 1); }
    void Next() { SetPageNo(FPageNo + 1); }
    void Last() { SetPageNo(PageCount()); }
    void MouseWheelScroll(int delta, bool horizontal, bool zoomWithWheel);
    void KeyDown(int key, Qt::KeyboardModifiers shift);

    bool OutlineVisible() const;
    void SetOutlineVisible(bool value);
    bool ThumbnailVisible() const;
    void SetThumbnailVisible(bool value);
    int OutlineWidth() const;
    void SetOutlineWidth(int value);
    bool SplitterVisible() const;
    void UpdateOutline();
    TColor OutlineColor() const { return FOutlineColor; }
    void SetOutlineColor(TColor value);
    // The outline tree's context menu: collapse all, expand all.
    QMenu *OutlineMenu() const { return FOutlineMenu; }
    // The bar between the left pane and the page area; dragging it resizes the pane shown.
    QWidget *Splitter() const;

    void Print();
    void Export(TfrxCustomExportFilter *filter);
    void SaveToFile();
    void SaveToFile(const QString &fileName);
    void LoadFromFile();
    void LoadFromFile(const QString &fileName);
    void PageSetupDlg();
    void Clear();
    void AddPage();
    void DeletePage();
    void Edit();
    void EditTemplate();

    void Find();
    void FindNext();
    bool FindText(const QString &text, bool fromTop, bool caseSensitive);
    bool FindTextFound() const;
    void FindTextClear();

    void ShowMessage(const QString &text);
    void Cancel();
    void UpdatePages();
    void UpdatePageNumbers();

    TColor ActiveFrameColor() const;
    void SetActiveFrameColor(TColor value);
    TColor BackColor() const;
    void SetBackColor(TColor value);
    TColor FrameColor() const;
    void SetFrameColor(TColor value);

    // Single: a sunken edge around the whole control; none: the panes reach its edges.
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle value);

    // The hint over the page area, and whether it shows (switched by the hit test).
    bool ShowHint() const { return FShowHint; }
    QString Hint() const { return FHint; }

    bool Busy() const { return FBusy; }
    bool Preparing() const { return FPreparing; }
    bool Refreshing() const { return FRefreshing; }
    bool FindIssued() const { return FFindIssued; }

    TfrxPreviewWorkspace *Workspace() const { return FWorkspace; }
    TfrxPreviewWorkspace *Thumbnails() const { return FThumbnails; }
    QTreeWidget *OutlineTree() const { return FOutlineTree; }
    QFrame *MessagePanel() const { return FMessagePanel; }
    QLabel *MessageLabel() const { return FMessageLabel; }
    QPushButton *CancelButton() const { return FCancelButton; }

    // The preview window holding the control, when there is one.
    TfrxPreviewWindowGuard Window;
    std::function<void(TfrxPreview *, int)> OnPageChanged;
    std::function<void(TfrxPreview *)> OnClick;
    std::function<void(TfrxPreview *)> OnDblClick;
    // The mouse-down event lives in the main page area, which raises it with itself as sender.
    using TMouseDownEvent = std::function<void(TfrxPreviewWorkspace *, Qt::MouseButton, Qt::KeyboardModifiers, int, int)>;
    void SetOnMouseDown(TMouseDownEvent handler);
    quint32 RefreshInterval = 0;

    // Removing the report unbinds the control.
    void Notification(TComponent *component, TOperation operation) override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TfrxPreviewSplitter;
    void OnOutlineClick();
    // The page areas follow the control's Pages: unbinding by the report empties them.
    void SyncPages();
    // The splitter moved by dx pixels from where the drag began at a pane width of startWidth.
    void SplitterMoved(int startWidth, int dx);
    void ShowHintText();
    int ScrollBarWidth() const;
    void LayoutPanes();
    void Attach(TfrxCustomPreviewPages *pages);

    TfrxPreviewWorkspace *FWorkspace;
    TfrxPreviewWorkspace *FThumbnails;
    QTreeWidget *FOutlineTree;
    QMenu *FOutlineMenu;
    TfrxPreviewSplitter *FSplitter;
    QFrame *FMessagePanel;
    QLabel *FMessageLabel;
    QPushButton *FCancelButton;
    bool FOutlineShown = false;
    bool FThumbnailShown = false;
    bool FSplitterShown = false;
    int FOutlineWidth = 120;
    TColor FOutlineColor = clWindow;
    TFormBorderStyle FBorderStyle = bsNone;
    bool FShowHint = false;
    QString FHint;
    bool FFindIssued = false;
    bool FBusy = false;
    bool FRefreshing = false;
    bool FPreparing = false;
    int FPageNo = 1;
    Extended FZoom = 1.0;
    TfrxZoomMode FZoomMode = zmDefault;
    qint64 FProgressStart = 0;
};
