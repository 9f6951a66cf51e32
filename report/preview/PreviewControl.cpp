#include "report/preview/PreviewControl.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QWheelEvent>

#include <algorithm>

#include "platform/gui/Ui.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/preview/PreviewWorkspace.h"

namespace {
constexpr Extended MinZoom = 0.25;
constexpr Extended WheelMinZoom = 0.3;
constexpr Extended ThumbnailZoom = 0.1;
// Pages laid out while a run goes on; the rest follows at its end.
constexpr int LiveLayoutPages = 50;
constexpr int PageMargin = 26;
constexpr int OutlinePageRole = Qt::UserRole;
constexpr int OutlineTopRole = Qt::UserRole + 1;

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
// Runs body, then unlocks the preview, also when body raised (the exception goes on).
template <class F>
void ThenUnlock(TfrxPreview &preview, F body)
{
    try {
        body();
    } catch (...) {
        preview.Unlock();
        throw;
    }
    preview.Unlock();
}
}  // namespace

TfrxPreview::TfrxPreview(QWidget *parent) : QWidget(parent), TfrxCustomPreview(nullptr)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FOutlineTree = new QTreeWidget(this);
    FOutlineTree->setHeaderHidden(true);
    FOutlineTree->setFixedWidth(FOutlineWidth);
    FOutlineTree->hide();
    connect(FOutlineTree, &QTreeWidget::itemClicked, this, [this] { OnOutlineClick(); });

    FThumbnails = new TfrxPreviewWorkspace(this);
    FThumbnails->ThumbnailMode = true;
    FThumbnails->Zoom = ThumbnailZoom;
    FThumbnails->PreviewControl = this;
    FThumbnails->setFixedWidth(FOutlineWidth);
    FThumbnails->hide();

    FSplitter = new QWidget(this);
    FSplitter->setFixedWidth(4);
    FSplitter->setCursor(Qt::SplitHCursor);
    FSplitter->hide();

    FWorkspace = new TfrxPreviewWorkspace(this);
    FWorkspace->PreviewControl = this;
    FThumbnails->SearchSource = FWorkspace;
    FWorkspace->OnPreviewClick = [this] {
        if (OnClick)
            OnClick(this);
    };
    FWorkspace->OnPreviewDblClick = [this] {
        if (OnDblClick)
            OnDblClick(this);
    };
    FWorkspace->installEventFilter(this);
    FWorkspace->viewport()->installEventFilter(this);

    layout->addWidget(FOutlineTree);
    layout->addWidget(FThumbnails);
    layout->addWidget(FSplitter);
    layout->addWidget(FWorkspace, 1);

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
    resize(100, 100);
}

TfrxPreview::~TfrxPreview()
{
    if (Report && Report->Preview() == this)
        Report->SetPreview(nullptr);
}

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

int TfrxPreview::ScrollBarWidth() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

int TfrxPreview::PageCount() const
{
    return Pages ? Pages->GetCount() : 0;
}

// ---- binding and preparation ----

void TfrxPreview::Init()
{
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
        SetThumbnailVisible(options->ThumbnailVisible);
        FZoomMode = options->ZoomMode;
        // A zoom of 0 or below from a template would divide by zero or mirror the pages.
        FZoom = std::max(options->Zoom, MinZoom);
    }
    UpdatePages();
    UpdateOutline();
    First();
}

void TfrxPreview::Lock()
{
    FBusy = true;
    FWorkspace->Busy = true;
    FThumbnails->Busy = true;
}

void TfrxPreview::Unlock()
{
    HideMessage();
    FBusy = false;
    FWorkspace->Busy = false;
    FThumbnails->Busy = false;
    UpdatePages();
    FWorkspace->viewport()->update();
    FThumbnails->viewport()->update();
}

void TfrxPreview::RefreshReport()
{
    if (!Report)
        return;
    const QPoint offset = FWorkspace->ScrollOffset;
    const int pageNo = FPageNo;
    Lock();
    WithFlag(FRefreshing, [&] {
        Report->PrepareReport(true);
        FWorkspace->Busy = false;
        FThumbnails->Busy = false;
        FPageNo = PageCount() >= pageNo ? pageNo : 1;
        FWorkspace->PageNo = FPageNo;
        FThumbnails->PageNo = FPageNo;
        UpdatePages();
        UpdateOutline();
    });
    FWorkspace->ScrollOffset = offset;
    FWorkspace->SetVertPosition(offset.y());
    FWorkspace->SetHorzPosition(offset.x());
    FWorkspace->Busy = false;
    FBusy = false;
    FWorkspace->viewport()->update();
    FThumbnails->viewport()->update();
    if (PageCount() < pageNo)
        SetPageNo(1);
}

void TfrxPreview::InternalOnProgressStart(TfrxReport *, TfrxProgressType, int)
{
    if (FRefreshing)
        return;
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
    QPointer<TfrxPreview> alive(this);
    const bool finalPass = Report && Report->Engine() && Report->Engine()->FinalPass;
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
        RefreshInterval = t < 5 ? 50 : t < 10 ? 20 : 5;
        SetPageNo(1);
        if (finalPass)
            UpdatePages();
    } else if (RefreshInterval > 0 && quint32(progress) % RefreshInterval == 0) {
        UpdatePageNumbers();
        if (finalPass)
            FWorkspace->UpdateScrollBars();
    }
    AppClock().Pump();
    (void)alive;
}

void TfrxPreview::InternalOnProgressStop(TfrxReport *, TfrxProgressType, int)
{
    if (FRefreshing)
        return;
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
    if (FPreparing && Report)
        Report->SetTerminated(true);
}

// ---- layout and pages ----

void TfrxPreview::UpdatePages()
{
    if (FBusy || !Pages || PageCount() == 0)
        return;
    FFindIssued = false;
    FWorkspace->FindMetafilePage = -1;
    const TfrxPoint size = Pages->GetPageSize(FPageNo - 1);
    const Extended w = size.X, h = size.Y;
    if (h == 0 || w == 0)
        return;
    const int bar = ScrollBarWidth();
    switch (FZoomMode) {
    case zmWholePage:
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
    // A page area too small for the page would give no zoom or a mirrored one.
    FZoom = std::max(FZoom, MinZoom);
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
    FWorkspace->SetHorzPosition(FWorkspace->HorzPosition());
    FWorkspace->SetVertPosition(FWorkspace->VertPosition());
    if (FZoomMode == zmWholePage)
        SetPosition(FPageNo, 0);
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
    pageNo = std::min(pageNo, PageCount());
    pageNo = std::max(pageNo, 1);
    FWorkspace->SetPosition(pageNo, top);
}

int TfrxPreview::GetTopPosition()
{
    return FWorkspace->GetTopPosition();
}

void TfrxPreview::ShowHints(bool on)
{
    setToolTipDuration(on ? -1 : 0);
}

void TfrxPreview::SetHint(const QString &hint)
{
    FWorkspace->viewport()->setToolTip(hint);
}

void TfrxPreview::Repaint()
{
    FWorkspace->viewport()->update();
    FThumbnails->viewport()->update();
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
    if (watched == FWorkspace && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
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
        std::function<void(QTreeWidgetItem *)> addLevel = [&](QTreeWidgetItem *parent) {
            const int count = outline->GetCount();
            for (int i = 0; i < count; ++i) {
                QString text;
                int page = 0, top = 0;
                outline->GetItem(i, text, page, top);
                auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FOutlineTree);
                node->setText(0, text);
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
    FWorkspace->setFocus();
}

// ---- search ----

void TfrxPreview::Find()
{
    QString text;
    bool caseSensitive = false, fromTop = false;
    if (Window && Window->RunFindDialog(text, caseSensitive, fromTop)) {
        TfrxSearchState &search = frxSearchState();
        search.SearchText = text;
        search.SearchCaseSensitive = caseSensitive;
        FWorkspace->FindPageIndex = fromTop ? 0 : FPageNo - 1;
        search.LastFoundRecord = -1;
        FWorkspace->FindText();
    }
    FFindIssued = true;
}

void TfrxPreview::FindNext()
{
    if (FFindIssued)
        FWorkspace->FindText();
}

bool TfrxPreview::FindText(const QString &text, bool fromTop, bool caseSensitive)
{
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
    if (!CurrentUi().SaveFileDialog(options, chosen))
        return;
    FWorkspace->viewport()->update();
    const QFileInfo info(chosen);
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
    if (!CurrentUi().OpenFileDialog(options, chosen))
        return;
    FWorkspace->viewport()->update();
    LoadFromFile(chosen);
}

void TfrxPreview::LoadFromFile(const QString &fileName)
{
    if (FPreparing || !Pages)
        return;
    Lock();
    auto finish = [this] {
        FBusy = false;  // the page number and the outline follow the loaded pages
        SetPageNo(1);
        UpdateOutline();
        Unlock();
    };
    try {
        ShowMessage(Res("clLoading"));
        Pages->LoadFromFile(fileName, false);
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
    if (!Window->RunPageSettings(page, Report, applyToAll))
        return;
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
    // The report has no designer here: nothing can be changed, so the page stays as it is.
}

void TfrxPreview::EditTemplate()
{
    // The report has no designer here.
}

// ---- messages ----

void TfrxPreview::ShowMessage(const QString &text)
{
    FMessagePanel->setGeometry((width() - 260) / 2, (height() - 75) / 3, 260, 75);
    FMessageLabel->setText(text);
    FMessagePanel->show();
    FMessagePanel->raise();
    FMessagePanel->repaint();
}

void TfrxPreview::HideMessage()
{
    FMessagePanel->hide();
    FCancelButton->hide();
}

// ---- colours ----

TColor TfrxPreview::ActiveFrameColor() const { return FWorkspace->ActiveFrameColor; }
void TfrxPreview::SetActiveFrameColor(TColor value) { FWorkspace->ActiveFrameColor = value; FWorkspace->viewport()->update(); }
TColor TfrxPreview::BackColor() const { return FWorkspace->BackColor; }
void TfrxPreview::SetBackColor(TColor value) { FWorkspace->BackColor = value; FWorkspace->viewport()->update(); }
TColor TfrxPreview::FrameColor() const { return FWorkspace->FrameColor; }
void TfrxPreview::SetFrameColor(TColor value) { FWorkspace->FrameColor = value; FWorkspace->viewport()->update(); }
