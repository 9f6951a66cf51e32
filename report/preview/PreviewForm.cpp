/*
 * Builds the preview window around one preview control: a toolbar, a status bar and popup menus
 * whose actions mostly hand straight on to the control. The report lives in the control, so the
 * window asks it for the report each time and copes with none. The constructor creates the
 * buttons; Init then reads the options of the bound report, so the control has to be bound before
 * it. Traffic the other way comes through the window link: zoom, page number, status texts and the
 * caption of the Close button. Closing and Escape meet in CancelBClick, which stops a running
 * preparation before it will close anything.
 */
#include "report/preview/PreviewForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "platform/gui/Application.h"
#include "platform/gui/Mnemonics.h"
#include "platform/gui/StatusBar.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Bands.h"
#include "report/core/ExportFilter.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"
#include "report/preview/ComboBoxes.h"
#include "report/preview/NumberFields.h"
#include "report/preview/PageSettingsForm.h"
#include "report/preview/PreviewToolbarPanel.h"
#include "report/preview/PreviewWorkspace.h"
#include "report/preview/SearchDialog.h"

namespace {

constexpr int ButtonHeight = 23;
// Width of the status panel with the page number; ResizePanels shares what is left between the
// other two.
constexpr int StatusPageWidth = 200;
// Positions in the zoom box's list, where the six percentages take 0 to 5. ZoomCBClick tells the
// two fitting modes apart by these numbers alone, so a percentage added to the list moves both.
constexpr int ZoomItemPageWidth = 6;
constexpr int ZoomItemWholePage = 7;

QString Res(const char *name)
{
    return frxResources()->Get(QString::fromLatin1(name));
}

// An index outside the image list gives an empty icon, so a short list costs a button its picture
// and nothing more.
QIcon ButtonImage(int index)
{
    const QList<QImage> &images = frxResources()->GetPreviewButtonImages();
    if (index < 0 || index >= images.size())
        return QIcon();
    return QIcon(QPixmap::fromImage(images[index]));
}

}  // namespace

// Actions stand on the toolbar in the order they are added here, and MirrorToolbar counts
// separators in that same order. Moving a button across Sep2 therefore also changes the context
// menu.
TfrxPreviewForm::TfrxPreviewForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frxPreviewForm"));
    setWindowTitle(frxGet(100));
    setWindowFlag(Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(false);
    resize(803, 584);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);

    // The numbers are the image index, the caption text and the hint text; 0 stands for no text.
    // PdfB has caption 0, so AddButton uses its hint, text 151, as the caption too.
    PrintB = AddButton(QStringLiteral("PrintB"), 2, 101, 102);
    OpenB = AddButton(QStringLiteral("OpenB"), 0, 103, 104);
    SaveB = AddButton(QStringLiteral("SaveB"), 1, 105, 106);
    ExportB = AddButton(QStringLiteral("ExportB"), 3, 107, 108);
    PdfB = AddButton(QStringLiteral("PdfB"), 24, 0, 151);
    // Stays hidden until BuildExportMenu finds a matching filter and the options ask for the quick
    // buttons.
    PdfB->setVisible(false);
    EmailB = AddButton(QStringLiteral("EmailB"), 23, 0, 152);
    EmailB->setVisible(false);
    FindB = AddButton(QStringLiteral("FindB"), 4, 109, 110);
    Sep1 = ToolBar->addSeparator();
    Sep1->setObjectName(QStringLiteral("Sep1"));
    ZoomPlusB = AddButton(QStringLiteral("ZoomPlusB"), 15, 124, 125);

    ZoomCB = new TfrxComboBox;
    ZoomCB->setObjectName(QStringLiteral("ZoomCB"));
    ZoomCB->setToolTip(frxGet(119));
    ZoomCB->SetListWidth(100);
    ZoomCB->SetItems({QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("75%"), QStringLiteral("100%"),
                      QStringLiteral("150%"), QStringLiteral("200%"), Res("zmPageWidth"), Res("zmWholePage")});
    ZoomCB->SetText(QStringLiteral("100%"));
    // 49 wide fits "200%" in the small font the toolbar was laid out for; wider with a larger one.
    const int zoomWidth = std::max(49, ZoomCB->fontMetrics().horizontalAdvance(QStringLiteral("200%")) +
                                           ZoomCB->ButtonWidth() + 16);
    // The panel is 7 wider than the box, which leaves a gap before the next button.
    Sep3 = AddPanel(QStringLiteral("Sep3"), zoomWidth + 7, ZoomCB, QRect(0, 1, zoomWidth, 21));

    ZoomMinusB = AddButton(QStringLiteral("ZoomMinusB"), 16, 126, 127);
    FullScreenBtn = AddButton(QStringLiteral("FullScreenBtn"), 22, 0, 150);
    Sep2 = ToolBar->addSeparator();
    Sep2->setObjectName(QStringLiteral("Sep2"));
    OutlineB = AddButton(QStringLiteral("OutlineB"), 12, 128, 129);
    ThumbB = AddButton(QStringLiteral("ThumbB"), 5, 130, 131);
    for (QAction *check : {OutlineB, ThumbB})
        check->setCheckable(true);
    auto *panes = new QActionGroup(this);
    // At most one of the two is down, and clicking the one that is down raises it, so both panes
    // can be closed. A plainly exclusive group would keep one of them open.
    panes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    panes->addAction(OutlineB);
    panes->addAction(ThumbB);
    PageSettingsB = AddButton(QStringLiteral("PageSettingsB"), 7, 120, 121);
    DesignerB = AddButton(QStringLiteral("DesignerB"), 21, 132, 133);
    Sep5 = ToolBar->addSeparator();
    Sep5->setObjectName(QStringLiteral("Sep5"));
    FirstB = AddButton(QStringLiteral("FirstB"), 8, 134, 135);
    PriorB = AddButton(QStringLiteral("PriorB"), 9, 136, 137);

    PageE = new QLineEdit;
    PageE->setObjectName(QStringLiteral("PageE"));
    PageE->setFrame(false);
    PageE->setText(QStringLiteral("1"));
    PageE->setToolTip(frxGet(142));
    frxNumbersOnly(PageE, false);
    Sep4 = AddPanel(QStringLiteral("Sep4"), 47, PageE, QRect(5, 2, 37, 19));

    NextB = AddButton(QStringLiteral("NextB"), 10, 138, 139);
    LastB = AddButton(QStringLiteral("LastB"), 11, 140, 141);
    frTBPanel1 = AddPanel(QStringLiteral("frTBPanel1"), 35);

    CancelB = new QToolButton;
    CancelB->setObjectName(QStringLiteral("CancelB"));
    CancelB->setToolButtonStyle(Qt::ToolButtonTextOnly);
    CancelB->setAutoRaise(true);
    CancelB->setText(Res("clClose"));
    CancelB->setMinimumSize(68, ButtonHeight);
    // The toolbar's action for the button is kept because a widget placed in a QToolBar is shown
    // and hidden through its action, not through the widget itself; Init does this for pbNoClose.
    CancelBAction = ToolBar->addWidget(CancelB);
    CancelBAction->setObjectName(QStringLiteral("CancelBAction"));

    StatusBar = new TStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    // Panel 0 holds the page number, panel 1 messages and panel 2 hints. The widths of 50 last
    // only until ResizePanels runs at the end of the constructor.
    StatusBar->AddPanel(StatusPageWidth);
    StatusBar->AddPanel(50);
    StatusBar->AddPanel(50);
    // A line of text; 24 on a screen of more than 96 dots per inch.
    int statusHeight = std::max(StatusBar->fontMetrics().height() + 4, 19);
    if (const QScreen *screen = QGuiApplication::primaryScreen(); screen && screen->logicalDotsPerInch() > 96)
        statusHeight = std::max(statusHeight, 24);
    StatusBar->setFixedHeight(statusHeight);

    ExportPopup = new QMenu(this);
    ExportPopup->setObjectName(QStringLiteral("ExportPopup"));
    // With InstantPopup a press opens the menu at once, so ExportB has no click handler below; the
    // menu items do the work.
    ExportB->setMenu(ExportPopup);
    if (auto *button = qobject_cast<QToolButton *>(ToolBar->widgetForAction(ExportB)))
        button->setPopupMode(QToolButton::InstantPopup);
    HiddenMenu = new QMenu(this);
    Showtemplate1 = HiddenMenu->addAction(QStringLiteral("Show template"));
    Showtemplate1->setObjectName(QStringLiteral("Showtemplate1"));
    RightMenu = new QMenu(this);
    RightMenu->setObjectName(QStringLiteral("RightMenu"));
    CollapseMI = RightMenu->addAction(ButtonImage(13), frxGet(601));
    CollapseMI->setObjectName(QStringLiteral("CollapseMI"));
    ExpandMI = RightMenu->addAction(ButtonImage(14), frxGet(600));
    ExpandMI->setObjectName(QStringLiteral("ExpandMI"));
    N1 = RightMenu->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    KeepMnemonics(RightMenu);
    KeepMnemonics(ExportPopup);

    Preview = new TfrxPreview(this);
    Preview->setObjectName(QStringLiteral("PreviewControl"));
    Preview->Window = this;
    Preview->OnPageChanged = [this](TfrxPreview *sender, int pageNo) { OnPageChanged(sender, pageNo); };
    Preview->OnDblClick = [this](TfrxPreview *) { OnPreviewDblClick(); };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    // The stretch of 1 gives the control all the height the bars leave, including their own while
    // full screen hides them.
    layout->addWidget(Preview, 1);
    layout->addWidget(StatusBar);

    // The buttons are wired to triggered, which comes from a user's click and not from setChecked.
    // The control can thus set OutlineB and ThumbB without starting their handlers again.
    connect(PrintB, &QAction::triggered, this, [this] { PrintBClick(); });
    connect(OpenB, &QAction::triggered, this, [this] { OpenBClick(); });
    connect(SaveB, &QAction::triggered, this, [this] { SaveBClick(); });
    connect(PdfB, &QAction::triggered, this, [this] { PdfBClick(); });
    connect(EmailB, &QAction::triggered, this, [this] { EmailBClick(); });
    connect(FindB, &QAction::triggered, this, [this] { FindBClick(); });
    connect(ZoomPlusB, &QAction::triggered, this, [this] { ZoomPlusBClick(); });
    connect(ZoomMinusB, &QAction::triggered, this, [this] { ZoomMinusBClick(); });
    connect(FullScreenBtn, &QAction::triggered, this, [this] { SwitchToFullScreen(); });
    connect(OutlineB, &QAction::triggered, this, [this] { OutlineBClick(); });
    connect(ThumbB, &QAction::triggered, this, [this] { ThumbBClick(); });
    connect(PageSettingsB, &QAction::triggered, this, [this] { PageSettingsBClick(); });
    connect(DesignerB, &QAction::triggered, this, [this] { DesignerBClick(); });
    connect(Showtemplate1, &QAction::triggered, this, [this] { Showtemplate1Click(); });
    connect(FirstB, &QAction::triggered, this, [this] { Preview->First(); });
    connect(PriorB, &QAction::triggered, this, [this] { Preview->Prior(); });
    connect(NextB, &QAction::triggered, this, [this] { Preview->Next(); });
    connect(LastB, &QAction::triggered, this, [this] { Preview->Last(); });
    connect(CancelB, &QToolButton::clicked, this, [this] { CancelBClick(); });
    connect(CollapseMI, &QAction::triggered, this, [this] { CollapseAllClick(); });
    connect(ExpandMI, &QAction::triggered, this, [this] { ExpandAllClick(); });
    ZoomCB->OnClick = [this](TfrxCustomComboBox *) { ZoomCBClick(ZoomCB->ItemIndex()); };
    // Return, keypad Enter, and Tab after typing confirm the zoom box; taken here, once, before the
    // box itself sees the key. Tab on a zoom left as shown moves on as usual.
    ZoomCB->OnKeyDown = [this](TfrxCustomComboBox *, int &key, Qt::KeyboardModifiers) {
        const bool confirm = key == Qt::Key_Return || key == Qt::Key_Enter;
        const bool leave = key == Qt::Key_Tab || key == Qt::Key_Backtab;
        // ZoomText is what the box shows for the zoom in use, so a differing text means something
        // was typed or picked and not yet applied.
        if (!confirm && !(leave && ZoomCB->currentText() != ZoomText()))
            return;
        // The key is passed by reference; zeroing it keeps the box from acting on it as well.
        key = 0;
        // A typed text equal to a list entry counts as choosing it, so the words for page width
        // give 6. A text such as "130" is not in the list, gives -1 and is read as a number.
        ZoomCBClick(ZoomCB->findText(ZoomCB->currentText(), Qt::MatchExactly));
    };
    connect(PageE, &QLineEdit::returnPressed, this, [this] { PageEClick(); });
    if (QWidget *designer = ToolBar->widgetForAction(DesignerB))
        designer->installEventFilter(this);

    // The window's own keys come before those of its controls.
    auto addKey = [this](QKeySequence key, std::function<void()> handler) {
        auto *shortcut = new QShortcut(key, this);
        // Works from whichever child has the focus, as long as this window is the active one.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(handler));
    };
    addKey(QKeySequence(Qt::Key_Escape), [this] { CancelBClick(); });
    addKey(QKeySequence(Qt::Key_F11), [this] { SwitchToFullScreen(); });
    addKey(QKeySequence(Qt::Key_F1), [this] { frxResources()->Help(ClassName()); });

    Preview->Workspace()->setFocus();
    ResizePanels();
}

TfrxPreviewForm::~TfrxPreviewForm()
{
    // The control goes with the window: it must not tell a report that has let it go.
    if (FReport) {
        TfrxReport *report = FReport;
        // Cleared before the call, so the report is told once. After a close through closeEvent it
        // is already null and nothing is said here.
        FReport = nullptr;
        report->PreviewFormGone(this);
    }
}

QAction *TfrxPreviewForm::AddButton(const QString &name, int image, int caption, int hint)
{
    // The menu shows the hint, the toolbar its caption when captions are on.
    QAction *action = ToolBar->addAction(ButtonImage(image), hint ? frxGet(hint) : QString());
    action->setObjectName(name);
    action->setIconText(caption ? frxGet(caption) : action->text());
    action->setToolTip(hint ? frxGet(hint) : QString());
    if (QWidget *button = ToolBar->widgetForAction(action)) {
        button->setObjectName(name + QStringLiteral("Button"));
        // A minimum and not a fixed height, so a larger font can still make the button grow.
        button->setMinimumHeight(ButtonHeight);
    }
    return action;
}

// Wraps a widget in a panel of fixed place on the toolbar and returns its action, through which
// Init shows or hides box and panel together.
QAction *TfrxPreviewForm::AddPanel(const QString &name, int width, QWidget *content, QRect place)
{
    QWidget *panel = frxNewPreviewToolbarPanel(width, ButtonHeight, content, place.x(), place.y(), place.width(),
                                               place.height());
    panel->setObjectName(name + QStringLiteral("Panel"));
    QAction *action = ToolBar->addWidget(panel);
    action->setObjectName(name);
    return action;
}

// Null while the control has no report, which can happen during the window's life, so callers test
// the result before using it.
TfrxReport *TfrxPreviewForm::GetReport() const
{
    return Preview->Report;
}

// ---- binding ----

void TfrxPreviewForm::Init()
{
    // The control sets itself up first; without a report the window then keeps the state the
    // constructor gave it.
    Preview->Init();
    TfrxReport *report = GetReport();
    if (!report)
        return;
    TfrxPreviewOptions *options = report->PreviewOptions();
    if (options->Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    // MDIChild does not apply: the program has no frame for child windows.
    Preview->SetZoom(options->Zoom);
    Preview->SetZoomMode(options->ZoomMode);
    DesignerB->setEnabled(options->AllowEdit);

    const TfrxPreviewButtons buttons = options->Buttons;
    PrintB->setVisible(buttons.Contains(pbPrint));
    OpenB->setVisible(buttons.Contains(pbLoad));
    SaveB->setVisible(buttons.Contains(pbSave));
    ExportB->setVisible(buttons.Contains(pbExport));
    FindB->setVisible(buttons.Contains(pbFind));
    // Both start hidden, and BuildExportMenu below shows them again when their filters are
    // registered.
    PdfB->setVisible(false);
    EmailB->setVisible(false);
    const bool zoom = buttons.Contains(pbZoom);
    ZoomPlusB->setVisible(zoom);
    ZoomMinusB->setVisible(zoom);
    Sep3->setVisible(zoom);
    FullScreenBtn->setVisible(zoom && !buttons.Contains(pbNoFullScreen));
    Sep1->setVisible(zoom);
    OutlineB->setVisible(buttons.Contains(pbOutline));
    ThumbB->setVisible(buttons.Contains(pbOutline));
    PageSettingsB->setVisible(buttons.Contains(pbPageSetup));
    DesignerB->setVisible(buttons.Contains(pbEdit));
    // An action's isVisible reads its own flag, so this holds before the window is on screen, when
    // a widget's isVisible would still be false.
    Sep2->setVisible(PageSettingsB->isVisible() || DesignerB->isVisible());
    const bool navigator = buttons.Contains(pbNavigator);
    for (QAction *action : {FirstB, PriorB, NextB, LastB, Sep4})
        action->setVisible(navigator);
    Sep5->setVisible(navigator);
    CancelBAction->setVisible(!buttons.Contains(pbNoClose));
    ToolBar->setToolButtonStyle(options->ShowCaptions ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);

    // Has to come before MirrorToolbar, which skips hidden buttons: this call settles whether the
    // export, PDF and mail buttons show.
    BuildExportMenu(buttons);
    if (!report->ReportOptions()->Name.isEmpty())
        setWindowTitle(report->ReportOptions()->Name);
    MirrorToolbar();
    // Comes last because it decides from the page count and the running state which of the shown
    // buttons are enabled.
    UpdateControls();
}

void TfrxPreviewForm::BuildExportMenu(TfrxPreviewButtons buttons)
{
    ExportPopup->clear();
    // Forgotten first, so that a filter no longer registered is not kept for the quick buttons.
    PdfFilter = nullptr;
    EmailFilter = nullptr;
    TfrxExportFilterCollection *filters = frxExportFilters();
    if (filters->Count() == 0)
        ExportB->setVisible(false);
    for (int i = 0; i < filters->Count(); ++i) {
        TfrxCustomExportFilter *filter = filters->GetExportFilterItem(i)->Filter;
        if (!filter)
            continue;
        QAction *item = ExportPopup->addAction(filter->GetDescription() + QStringLiteral("..."));
        item->setData(i);
        // The item carries the index, not the filter; ExportMIClick looks the filter up again when
        // clicked and ignores an index past the end.
        connect(item, &QAction::triggered, this, [this, i] { ExportMIClick(i); });
        const QString className = filter->ClassName();
        // Compared by class name, so the window needs no header of the export itself. With several
        // filters of that class the last one is used.
        if (className == u"TfrxPDFExport") {
            PdfFilter = filter;
            PdfB->setVisible(buttons.Contains(pbExportQuick));
        }
        // With pbNoEmail the mail filter is never remembered, so EmailBClick has nothing to start.
        if (buttons.Contains(pbNoEmail)) {
            EmailB->setVisible(false);
        } else if (className == u"TfrxMailExport") {
            EmailFilter = filter;
            EmailB->setVisible(buttons.Contains(pbExportQuick));
        }
    }
}

void TfrxPreviewForm::MirrorToolbar()
{
    // The plain buttons up to the second separator, the first separator as a line. The menu holds
    // the toolbar's own actions: a hidden or disabled button is hidden or disabled there too.
    int separators = 0;
    for (QAction *action : ToolBar->actions()) {
        if (action->isSeparator()) {
            // Hidden separators count as well. Sep1 makes 1 and becomes a line, Sep3 is a panel
            // and not counted in spite of its name, and Sep2 makes 2 and ends the walk.
            if (++separators == 2)
                break;
            RightMenu->addSeparator();
            continue;
        }
        // The tool button test drops the panels with the zoom and page boxes. The Close button is
        // a tool button too, so it has to be excluded by name.
        if (ToolBar->widgetForAction(action) && qobject_cast<QToolButton *>(ToolBar->widgetForAction(action)) &&
            action != CancelBAction && !action->isCheckable() && !action->toolTip().isEmpty() && action->isVisible())
            RightMenu->addAction(action);
    }
}

void TfrxPreviewForm::UpdateControls()
{
    const bool idle = !Preview->Preparing();
    // Printing, saving, searching and the rest work on finished pages, so they stay grey during a
    // run and while there are none.
    const bool pages = idle && Preview->PageCount() > 0;
    for (QAction *action : {PrintB, OpenB, SaveB, ExportB, PdfB, EmailB, FindB, PageSettingsB})
        action->setEnabled(pages);
    TfrxReport *report = GetReport();
    DesignerB->setEnabled(idle && report && report->PreviewOptions()->AllowEdit);
    // The test for idle comes first, so the walk over the report's objects is not made while the
    // report is being prepared.
    const bool drill = idle && HasDrillDownGroup();
    for (QAction *action : {ExpandMI, CollapseMI, N1})
        action->setVisible(drill);
}

// True at the first group header with DrillDown set; the collapse and expand items are shown only
// then.
bool TfrxPreviewForm::HasDrillDownGroup() const
{
    TfrxReport *report = GetReport();
    if (!report)
        return false;
    TList *all = report->GetAllObjects();
    for (int i = 0; i < all->Count(); ++i)
        if (auto *group = dynamic_cast<TfrxGroupHeader *>(all->Item<TfrxComponent>(i)); group && group->DrillDown)
            return true;
    return false;
}

// ---- showing and closing ----

void TfrxPreviewForm::ShowModal()
{
    // Unlike Show, this neither sets delete-on-close nor remembers the report in FReport, so a
    // window shown this way outlives its closing.
    CurrentUi().RunModal(*this);
}

// Shows the window without waiting for it. From here on it deletes itself when closed, and tells
// the report so through PreviewFormGone.
void TfrxPreviewForm::Show(bool centred, bool ownTaskbarButton)
{
    (void)ownTaskbarButton;  // every top-level window has its own
    FreeOnClose = true;
    // Remembered separately because the control may have lost its report by the time the window
    // goes.
    FReport = GetReport();
    setAttribute(Qt::WA_DeleteOnClose);
    if (centred) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    show();
}

void TfrxPreviewForm::Close()
{
    // Lets closeEvent through even during a preparation run, where a close by the user is refused.
    FForceClose = true;
    close();
}

// closeEvent must not call this in turn, or the two would go round in a circle: this leads to
// close(), and close() to closeEvent.
void TfrxPreviewForm::reject()
{
    // Escape and the window's close go the way of the Close button.
    CancelBClick();
}

void TfrxPreviewForm::closeEvent(QCloseEvent *event)
{
    // Not QDialog's own: it would close through reject(), which is the Close button here.
    if (Preview->Preparing() && !FForceClose) {
        // The run is still reporting to the control inside this window, so the window has to stay
        // until the run has ended or been cancelled.
        event->ignore();
        return;
    }
    event->accept();
    // Set by hand because the base class's closeEvent is not called; a modal caller reads this
    // result.
    setResult(QDialog::Rejected);
    TfrxReport *report = GetReport();
    // Raised before PreviewFormGone below, so the handler still finds the report bound to the
    // window.
    if (report && report->OnClosePreview)
        report->OnClosePreview(this);
    if (FreeOnClose && FReport) {
        TfrxReport *owner = FReport;
        // Cleared first: the window is deleted after this close, and its destructor would
        // otherwise tell the report a second time.
        FReport = nullptr;
        owner->PreviewFormGone(this);
    }
}

// One button with two jobs: during a run it cancels and leaves the window open, otherwise it
// closes. The control changes the caption to match through SetCloseCaption.
void TfrxPreviewForm::CancelBClick()
{
    if (Preview->Preparing())
        Preview->Cancel();
    else
        close();
}

void TfrxPreviewForm::SwitchToFullScreen()
{
    if (!FullScreen) {
        StatusBar->hide();
        ToolBar->hide();
        // Kept so that a maximised window comes back maximised and not at its normal size.
        FSavedState = windowState();
        showFullScreen();
        FullScreen = true;
    } else {
        setWindowState(FSavedState);
        FullScreen = false;
        StatusBar->show();
        ToolBar->show();
    }
}

// A double click only leaves full screen, where the toolbar is hidden; it never enters it.
void TfrxPreviewForm::OnPreviewDblClick()
{
    if (FullScreen)
        SwitchToFullScreen();
}

void TfrxPreviewForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    QWidget *mainWindow = TApplication::Instance() ? TApplication::Instance()->MainWindow() : nullptr;
    if (!mainWindow || mainWindow == this)
        return;
    if (event->type() == QEvent::WindowStateChange && isModal() && (windowState() & Qt::WindowMinimized)) {
        // A modal window cannot be minimised on its own: the program goes down with it.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        mainWindow->showMinimized();
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow() && mainWindow->isMinimized()) {
        // The way back from the minimising above: activating the preview restores the main window.
        // That can take the activation away, so the preview asks for it again.
        mainWindow->showNormal();
        activateWindow();
    }
}

void TfrxPreviewForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    ResizePanels();
}

void TfrxPreviewForm::ResizePanels()
{
    // Example: 803 wide with a first panel of 200 leaves 603, half of which is 301.5, so both
    // other panels get 302.
    const int rest = int(Round((width() - StatusBar->PanelWidth(0)) / 2.0));
    StatusBar->SetPanelWidth(1, rest);
    StatusBar->SetPanelWidth(2, rest);
}

bool TfrxPreviewForm::eventFilter(QObject *watched, QEvent *event)
{
    // Opens HiddenMenu at the button's top left corner and swallows the release. Other events, the
    // left click included, go on as usual.
    if (watched == ToolBar->widgetForAction(DesignerB) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        HiddenMenu->popup(static_cast<QWidget *>(watched)->mapToGlobal(QPoint(0, 0)));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- what the control and the report tell the window ----

void TfrxPreviewForm::ShowZoom(Extended)
{
    // The value passed in is not used; ZoomText reads the zoom from the control, so the box shows
    // what is really in effect.
    UpdateZoom();
}

// Rounded to whole percents: a fitted zoom of 0.873 reads "87%". The Tab check in the constructor
// compares against this text, so tabbing past the box does not turn 0.873 into 0.87.
QString TfrxPreviewForm::ZoomText() const
{
    return QString::number(Round(Preview->Zoom() * 100)) + u'%';
}

void TfrxPreviewForm::UpdateZoom()
{
    ZoomCB->SetText(ZoomText());
}

void TfrxPreviewForm::SetOutlineButton(bool down)
{
    // In the shared action group, pressing one button down also raises the other.
    OutlineB->setChecked(down);
}

void TfrxPreviewForm::SetThumbnailButton(bool down)
{
    ThumbB->setChecked(down);
}

void TfrxPreviewForm::SetCloseCaption(const QString &caption)
{
    CancelB->setText(caption);
}

void TfrxPreviewForm::SetStatusText(int panel, const QString &text)
{
    StatusBar->SetPanelText(panel, text);
}

// Messages go to panel 1, hints to panel 2. An empty hint over an already empty panel is not
// written again.
void TfrxPreviewForm::SetMessageText(const QString &text, bool hint)
{
    if (!hint)
        StatusBar->SetPanelText(1, text);
    else if (!(text.isEmpty() && StatusBar->PanelText(2).isEmpty()))
        StatusBar->SetPanelText(2, text);
    AppClock().Pump();
}

void TfrxPreviewForm::OnPageChanged(TfrxPreview *sender, int pageNo)
{
    TfrxReport *report = GetReport();
    // Before the engine's final pass the total is still growing, so the panel shows the pages made
    // so far instead of "page of total".
    const bool firstPass = sender->Preparing() && report && report->Engine() && !report->Engine()->FinalPass;
    if (firstPass)
        StatusBar->SetPanelText(0, Res("clFirstPass") + u' ' + QString::number(sender->PageCount()));
    else
        StatusBar->SetPanelText(0, Format(Res("clPageOf"), {pageNo, sender->PageCount()}));
    // Setting the text does not raise returnPressed, so this does not come back as a page change.
    PageE->setText(QString::number(pageNo));
}

bool TfrxPreviewForm::RunFindDialog(QString &text, bool &caseSensitive, bool &fromTop)
{
    TfrxSearchDialog dialog;
    // On cancel the three output values are left as the caller passed them.
    if (CurrentUi().RunModal(dialog) != QDialog::Accepted)
        return false;
    text = dialog.TextE->text();
    caseSensitive = dialog.CaseCB->isChecked();
    fromTop = dialog.TopCB->isChecked();
    return true;
}

bool TfrxPreviewForm::RunPageSettings(TfrxReportPage *page, TfrxReport *report, bool &applyToAll)
{
    TfrxPageSettingsForm dialog;
    dialog.Page = page;
    dialog.Report = report;
    if (CurrentUi().RunModal(dialog) != QDialog::Accepted)
        return false;
    applyToAll = dialog.NeedRebuild();
    return true;
}

// ---- buttons ----

void TfrxPreviewForm::PrintBClick()
{
    Preview->Print();
    // The window takes input again whatever state printing left it in; ExportMIClick does the same
    // after an export.
    setEnabled(true);
}

void TfrxPreviewForm::OpenBClick()
{
    Preview->LoadFromFile();
    TfrxReport *report = GetReport();
    const QString name = report ? report->ReportOptions()->Name : QString();
    // The file just loaded may carry another report name or none. The standard title has to be set
    // explicitly, since the name of the previous report may still stand there.
    setWindowTitle(name.isEmpty() ? frxGet(100) : name);
}

void TfrxPreviewForm::SaveBClick()
{
    Preview->SaveToFile();
}

void TfrxPreviewForm::ExportMIClick(int index)
{
    TfrxExportFilterCollection *filters = frxExportFilters();
    if (index < 0 || index >= filters->Count())
        return;
    Preview->Export(filters->GetExportFilterItem(index)->Filter);
    setEnabled(true);
}

// Exports directly with the filter BuildExportMenu remembered; without one it does nothing.
void TfrxPreviewForm::PdfBClick()
{
    if (PdfFilter)
        Preview->Export(PdfFilter);
}

void TfrxPreviewForm::EmailBClick()
{
    if (EmailFilter)
        Preview->Export(EmailFilter);
}

void TfrxPreviewForm::FindBClick()
{
    Preview->Find();
}

void TfrxPreviewForm::ZoomPlusBClick()
{
    // A step adds to the zoom in use and does not jump to the next list entry: from 87% it goes to
    // 112%.
    Preview->SetZoom(Preview->Zoom() + 0.25);
}

void TfrxPreviewForm::ZoomMinusBClick()
{
    Preview->SetZoom(Preview->Zoom() - 0.25);
}

// Takes list clicks and confirmed typing alike. Only positions 6 and 7 are handled by index; for
// the percentages and for -1 the text of the box decides.
void TfrxPreviewForm::ZoomCBClick(int itemIndex)
{
    Preview->Workspace()->setFocus();
    if (itemIndex == ZoomItemPageWidth) {
        Preview->SetZoomMode(zmPageWidth);
    } else if (itemIndex == ZoomItemWholePage) {
        Preview->SetZoomMode(zmWholePage);
    } else {
        QString text = ZoomCB->currentText();
        const int percent = text.indexOf(u'%');
        // The first percent sign becomes a space and then all spaces go: "150 %" turns into "150",
        // and the control gets 1.5. A second percent sign stays in the text that is checked.
        if (percent >= 0)
            text[percent] = u' ';
        text.remove(u' ');
        // From the smallest zoom the preview draws to ten times the page, past which a page's
        // picture would take gigabytes.
        Extended zoom = 0;
        // The limits are in percent, so the control receives 0.25 to 10 from here.
        if (!frxReadFloat(ZoomCB, text, frxFieldName(ZoomCB, ZoomCB->toolTip()), 25, 1000, zoom)) {
            // The box shows the zoom still in use, selected for the next try.
            ZoomCB->SetText(ZoomText());
            if (QLineEdit *edit = ZoomCB->lineEdit())
                edit->selectAll();
            return;
        }
        Preview->SetZoom(zoom / 100);
    }
    // Queued so that it runs after the box has finished with the click or key; the box then ends
    // on the percentage in use and not on the words of a fitting mode. The call is dropped if the
    // window is destroyed first.
    QMetaObject::invokeMethod(this, [this] { UpdateZoom(); }, Qt::QueuedConnection);
}

void TfrxPreviewForm::OutlineBClick()
{
    // The button has already changed state when triggered arrives, so isChecked is the state
    // wanted.
    Preview->SetOutlineVisible(OutlineB->isChecked());
}

void TfrxPreviewForm::ThumbBClick()
{
    // When this click raises OutlineB through the action group, OutlineBClick does not run;
    // closing the other pane is up to the control.
    Preview->SetThumbnailVisible(ThumbB->isChecked());
}

void TfrxPreviewForm::PageSettingsBClick()
{
    Preview->PageSetupDlg();
}

void TfrxPreviewForm::DesignerBClick()
{
    Preview->Edit();
}

void TfrxPreviewForm::Showtemplate1Click()
{
    Preview->EditTemplate();
}

void TfrxPreviewForm::PageEClick()
{
    // An emptied box goes back to the page shown; a number past the last page shows the last one.
    if (PageE->text().isEmpty())
        PageE->setText(QString::number(Preview->PageNo()));
    else
        Preview->SetPageNo(StrToInt(PageE->text()));
    // Takes the focus out of the number box, so the next keys go to the pages.
    Preview->Workspace()->setFocus();
}

// Sets the starting state on each drill-down group and builds the report again, since the flag has
// no effect on pages already prepared.
void TfrxPreviewForm::SetDrillDown(bool expand)
{
    TfrxReport *report = GetReport();
    if (!report)
        return;
    Preview->Lock();
    TList *all = report->GetAllObjects();
    for (int i = 0; i < all->Count(); ++i)
        if (auto *group = dynamic_cast<TfrxGroupHeader *>(all->Item<TfrxComponent>(i)); group && group->DrillDown)
            group->ExpandDrillDown = expand;
    // Emptied before the refresh, so the state recorded so far does not override the new setting.
    report->DrillState()->Clear();
    Preview->RefreshReport();
}

void TfrxPreviewForm::CollapseAllClick()
{
    SetDrillDown(false);
    // Collapsing can leave fewer pages than the old position assumed, so the view goes back to the
    // start. Expanding has no such step.
    Preview->SetPosition(0, 0);
}

void TfrxPreviewForm::ExpandAllClick()
{
    SetDrillDown(true);
}

void TfrxPreviewForm::NewPageBClick()
{
    Preview->AddPage();
}

void TfrxPreviewForm::DelPageBClick()
{
    Preview->DeletePage();
}

void TfrxPreviewForm::wheelEvent(QWheelEvent *event)
{
    // Gets the wheel turns the child widgets leave unhandled; with Ctrl held the control is told
    // to zoom instead of scroll.
    Preview->MouseWheelScroll(event->angleDelta().y(), false, event->modifiers() & Qt::ControlModifier);
    event->accept();
}

void TfrxPreviewForm::contextMenuEvent(QContextMenuEvent *event)
{
    // Opens at the pointer, with the drill-down items first and the mirrored toolbar buttons below
    // them.
    RightMenu->popup(event->globalPos());
    event->accept();
}

// Registers how a preview window is made, so it has to run before the first preview is asked for.
// The maker ignores the report it is given: the new window starts unbound and reads its options in
// Init. The caller owns the window at first; once Show has been used it deletes itself on closing,
// and PreviewFormGone is the signal for that.
void frxInstallPreviewForm()
{
    frxSetPreviewFormMaker([](TfrxReport *) { return std::make_unique<TfrxPreviewForm>(); });
}
