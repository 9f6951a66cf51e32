/*
 * Builds the main window and carries it from start-up to exit. The constructor creates commands,
 * menus and widgets; FormCreate then applies the stored settings, fills the process list, displays
 * the last process and starts the timer for the first reading. Setters take fromUser: false only
 * applies a value, true also stores it and refreshes what depends on it. SelectLanguage rewrites
 * the texts and then lays the window out again, because column widths depend on the headers.
 * Closing ends in AExitExecute, which saves the settings before it stops the link and halts the
 * program.
 */
#include "app/FormMain.h"

#include "app/ColumnWidths.h"
#include "app/FormLanguage.h"
#include "app/FormStatus.h"
#include "app/ProcessList.h"
#include "app/Settings.h"
#include "archive/ArchiveFiles.h"
#include "archive/Language.h"
#include "link/FlashImport.h"
#include "platform/gui/Application.h"
#include "platform/gui/Mnemonics.h"
#include "platform/gui/ScreenFit.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/DataSets.h"
#include "report/core/ExportFilter.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Set by FormCreate, not by the constructor, so it is null until start-up runs.
TForm1 *Form1 = nullptr;

namespace {

// Date, time and five more columns, among which FormResize shares the remaining width as 1, 1, 1,
// 2, 2.
constexpr int ProcessListColumns = 7;
constexpr int ShrinkShiftPanelHeight = 45;

// The part of the screen windows may take: without the desktop's panels.
QRect AvailableArea()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen a fixed size stands in, so that the layout always has an area to work with.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QSize ScreenSize()
{
    return AvailableArea().size();
}

// The owner deletes the action. No caption is given here: MenuFill writes those that depend on the
// language, and the fixed ones are set where they are needed.
QAction *NewAction(QObject *owner, const char *name, bool checkable = false)
{
    auto *action = new QAction(owner);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(checkable);
    return action;
}

QMenu *NewMenu(QWidget *parent, const char *name)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

// A QActionGroup is exclusive by default: checking one action unchecks the others, so the setters
// need to check only the chosen one.
void Exclusive(QObject *owner, std::initializer_list<QAction *> actions)
{
    auto *group = new QActionGroup(owner);
    for (QAction *a : actions)
        group->addAction(a);
}

// The date columns are 56 pixels unless the grid's font needs more for a whole date
// ("dd.mm.yy" between the cell's text margins and its grid line).
int DateColumnWidth(const TStringGrid *grid)
{
    // Qt's common style leaves this focus margin plus one pixel on each side of an item's text.
    const int textMargin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    // Text is laid out in fractions of a pixel and elided when it exceeds its room by any of them.
    const double text = QFontMetricsF(grid->font(), grid).horizontalAdvance(QStringLiteral("00.00.00"));
    // A text of 51.2 pixels with a margin of 3 needs 52 + 6 + 2 = 60, more than 56, so the column
    // gets 60. A text of 40 pixels needs 48 and the column stays at 56.
    return qMax(56, int(std::ceil(text)) + 2 * textMargin + 2);
}

// What the columns from `first` to before `end` need to show their headers on at most two lines.
QList<int> HeaderMinimums(const TStringGrid *grid, int first, int end)
{
    // The range is cut at the grid's last column, so the list can be shorter than asked for, or
    // empty. Callers that want one width therefore use value(0), which gives 0 for an empty list.
    QList<int> widths;
    for (int c = first; c < end && c < grid->columnCount(); ++c)
        widths << grid->HeaderFitWidth(c, 2);
    return widths;
}

void ApplyColumnWidths(TStringGrid *grid, const QList<int> &widths)
{
    // Widths without a column are ignored, and a negative one hides the column instead of reaching
    // Qt.
    for (int c = 0; c < widths.size() && c < grid->columnCount(); ++c)
        grid->setColumnWidth(c, qMax(0, widths[c]));
}

} // namespace

// The order of the calls matters: menus take the actions, the client area connects to them, and
// MenuFill comes last because it writes texts into menus, chart, panels and the cancel button. The
// window is neither shown nor registered in Form1 here; FormCreate does both.
TForm1::TForm1(QWidget *parent) : QMainWindow(parent), comm1_(this), link_(*this, comm1_)
{
    setObjectName(QStringLiteral("Form1"));
    setMinimumSize(MinWidth, MinHeight);
    resize(MinWidth, MinHeight);
    // _Exit ends the process without destructors or exit handlers, so only the stdio buffers are
    // flushed. What has to be saved must be saved before Halt is called.
    halt_ = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };
    openUrl_ = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    CreateActions();
    CreateMenus();
    CreateClientArea();
    SetupProcessList();
    SetupChartInteraction();
    CreateReports();
    CreateExportFilters();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Only prepared here. FormCreate starts the timer after the window is shown.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { link_.Timer1Timer(); });
    // The texts of the starting language until FormCreate picks the stored one.
    MenuFill();
}

TForm1::~TForm1()
{
    // The global pointer is cleared only if it means this window. The handler goes with it,
    // because it captured this window and would otherwise be called on a deleted object.
    if (Form1 == this) {
        Form1 = nullptr;
        SetSettingsWriteFailedHandler(nullptr);
    }
    // The status window is deleted as a child of this one after the destructor's body, so the
    // global pointer to it must be dropped now.
    if (frmStatus && frmStatus->parent() == this)
        frmStatus = nullptr; // deleted with its owner
}

// ---- commands and menus

void TForm1::CreateActions()
{
    AFileOpen = NewAction(this, "AFileOpen");
    AFileSave = NewAction(this, "AFileSave");
    APrintReport = NewAction(this, "APrintReport");
    APrintGraph = NewAction(this, "APrintGraph");
    AExit = NewAction(this, "AExit");
    ADataRead = NewAction(this, "ADataRead");
    AFlash = NewAction(this, "AFlash");
    AFlashFileRd = NewAction(this, "AFlashFileRd");
    ASelfcheck = NewAction(this, "ASelfcheck");
    AJobForm = NewAction(this, "AJobForm");
    AProcStart = NewAction(this, "AProcStart");
    AProcStop = NewAction(this, "AProcStop");
    ADeleteGaugeProcess = NewAction(this, "ADeleteGaugeProcess");
    ADeleteProgProcess = NewAction(this, "ADeleteProgProcess");
    ADeleteProcessTotal = NewAction(this, "ADeleteProcessTotal");
    AClearGaugeArch = NewAction(this, "AClearGaugeArch");
    AClearProgArch = NewAction(this, "AClearProgArch");
    ACalibr = NewAction(this, "ACalibr");
    ACopyGraphic = NewAction(this, "ACopyGraphic");
    ACopyData = NewAction(this, "ACopyData");
    ACopySelected = NewAction(this, "ACopySelected");
    ANoteEdit = NewAction(this, "ANoteEdit");
    ALangRus = NewAction(this, "ALangRus", true);
    ALangEng = NewAction(this, "ALangEng", true);
    ALangDeu = NewAction(this, "ALangDeu", true);
    ALangFra = NewAction(this, "ALangFra", true);
    ASortByDateTime = NewAction(this, "ASortByDateTime", true);
    ASortByNote1 = NewAction(this, "ASortByNote1", true);
    ASortByNote2 = NewAction(this, "ASortByNote2", true);
    // Ports count from 1 and the array from 0: ACOM[0] is COM1. The entries stay hidden until
    // SetComAction makes them visible.
    for (int i = 0; i < RecorderLink::ComActionCount; ++i) {
        ACOM[i] = NewAction(this, "", true);
        ACOM[i]->setObjectName(QStringLiteral("ACOM%1").arg(i + 1));
        ACOM[i]->setText(QStringLiteral("COM%1").arg(i + 1));
        ACOM[i]->setVisible(false);
        // i is captured by value, so each entry keeps its own number; by reference they would
        // share a variable that is gone after the loop.
        connect(ACOM[i], &QAction::triggered, this, [this, i] { link_.ACOM1Execute(i + 1); });
    }
    ADataGraphic = NewAction(this, "ADataGraphic", true);
    ADataTable = NewAction(this, "ADataTable", true);
    AZoom5mm = NewAction(this, "AZoom5mm", true);
    AZoom10mm = NewAction(this, "AZoom10mm", true);
    AZoom20mm = NewAction(this, "AZoom20mm", true);
    AZoomAuto = NewAction(this, "AZoomAuto", true);
    AZoomMm = NewAction(this, "AZoomMm", true);
    AZoomProc = NewAction(this, "AZoomProc", true);
    itmShrinkBase = NewAction(this, "itmShrinkBase");
    itmShrinkBase->setText(QStringLiteral("Базовое значение длины датчика усадки"));
    ARelativeTime = NewAction(this, "ARelativeTime", true);
    AUseShrinkShift = NewAction(this, "AUseShrinkShift", true);
    APoints = NewAction(this, "APoints", true);
    ALegend = NewAction(this, "ALegend", true);
    AGraphTitle = NewAction(this, "AGraphTitle", true);
    AChmHelp = NewAction(this, "AChmHelp");
    AAbout = NewAction(this, "AAbout");

    Exclusive(this, {ALangRus, ALangEng, ALangDeu, ALangFra});
    Exclusive(this, {ASortByDateTime, ASortByNote1, ASortByNote2});
    Exclusive(this, {ADataGraphic, ADataTable});
    Exclusive(this, {AZoom5mm, AZoom10mm, AZoom20mm, AZoomAuto});
    Exclusive(this, {AZoomMm, AZoomProc});
    {
        // The ports are in an array, which the initializer list of Exclusive cannot take, so their
        // group is built by hand.
        auto *ports = new QActionGroup(this);
        for (QAction *a : ACOM)
            ports->addAction(a);
    }

    // The shrink-base entry has no command. Start and stop are enabled by the recorder's version,
    // the deletes by the first selected row.
    for (QAction *a : {AProcStart, AProcStop,
                       ADeleteGaugeProcess, ADeleteProgProcess, ADeleteProcessTotal, itmShrinkBase})
        a->setEnabled(false);

    // Goes through close(), so the menu command and the title bar's button both end in closeEvent
    // and the same saving.
    connect(AExit, &QAction::triggered, this, [this] { close(); });
    connect(APrintReport, &QAction::triggered, this, &TForm1::APrintReportExecute);
    connect(ALangRus, &QAction::triggered, this, &TForm1::ALangRusExecute);
    connect(ALangEng, &QAction::triggered, this, &TForm1::ALangEngExecute);
    connect(ALangDeu, &QAction::triggered, this, &TForm1::ALangDeuExecute);
    connect(ALangFra, &QAction::triggered, this, &TForm1::ALangFraExecute);
    // The second argument marks a choice by the user, so the order is stored and the list read
    // again.
    connect(ASortByDateTime, &QAction::triggered, this, [this] { SetSortOrder(int(Settings::SortOrder::ByDateTime), true); });
    connect(ASortByNote1, &QAction::triggered, this, [this] { SetSortOrder(int(Settings::SortOrder::ByNote1), true); });
    connect(ASortByNote2, &QAction::triggered, this, [this] { SetSortOrder(int(Settings::SortOrder::ByNote2), true); });
    connect(ADataGraphic, &QAction::triggered, this, &TForm1::ADataGraphicExecute);
    connect(ADataTable, &QAction::triggered, this, &TForm1::ADataTableExecute);
    connect(AZoom5mm, &QAction::triggered, this, &TForm1::AZoom5mmExecute);
    connect(AZoom10mm, &QAction::triggered, this, &TForm1::AZoom10mmExecute);
    connect(AZoom20mm, &QAction::triggered, this, &TForm1::AZoom20mmExecute);
    connect(AZoomAuto, &QAction::triggered, this, &TForm1::AZoomAutoExecute);
    connect(AZoomMm, &QAction::triggered, this, &TForm1::AZoomMmExecute);
    connect(AZoomProc, &QAction::triggered, this, &TForm1::AZoomProcExecute);
    connect(ARelativeTime, &QAction::triggered, this, &TForm1::ARelativeTimeExecute);
    connect(AUseShrinkShift, &QAction::triggered, this, &TForm1::AUseShrinkShiftExecute);
    connect(APoints, &QAction::triggered, this, &TForm1::APointsExecute);
    connect(ALegend, &QAction::triggered, this, &TForm1::ALegendExecute);
    connect(AGraphTitle, &QAction::triggered, this, &TForm1::AGraphTitleExecute);
    connect(AChmHelp, &QAction::triggered, this, &TForm1::AChmHelpExecute);
    connect(AAbout, &QAction::triggered, this, &TForm1::AAboutExecute);
    connect(ADataRead, &QAction::triggered, this, &TForm1::ADataReadExecute);
    connect(AFlash, &QAction::triggered, this, [this] { link_.AFlashExecute(); });
    connect(ASelfcheck, &QAction::triggered, this, [this] { link_.ASelfcheckExecute(); });
    connect(AFlashFileRd, &QAction::triggered, this, [this] { link_.AFlashFileRdExecute(); });
    connect(AProcStart, &QAction::triggered, this, [this] { link_.AProcStartExecute(); });
    connect(AProcStop, &QAction::triggered, this, [this] { link_.AProcStopExecute(); });
    connect(AClearGaugeArch, &QAction::triggered, this, [this] { link_.AClearGaugeArchExecute(); });
    connect(ADeleteGaugeProcess, &QAction::triggered, this, [this] { ADeleteGaugeProcessExecute(); });
    connect(AJobForm, &QAction::triggered, this, [this] { link_.AJobFormExecute(); });
    connect(ACalibr, &QAction::triggered, this, [this] { link_.ACalibrExecute(); });
    connect(ANoteEdit, &QAction::triggered, this, &TForm1::ANoteEditExecute);
}

// Sorts the existing actions into menus; CreateActions must have run. Most captions are still
// empty here and come with MenuFill, while the language names are written here once.
void TForm1::CreateMenus()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    itmFile = NewMenu(this, "itmFile");
    itmDevice = NewMenu(this, "itmDevice");
    itmProcDelete = NewMenu(this, "itmProcDelete");
    itmEdit = NewMenu(this, "itmEdit");
    itmParam = NewMenu(this, "itmParam");
    itmLang = NewMenu(this, "itmLang");
    itmSort = NewMenu(this, "itmSort");
    itmNumCOM = NewMenu(this, "itmNumCOM");
    itmView = NewMenu(this, "itmView");
    itmZoom = NewMenu(this, "itmZoom");
    itmHelp = NewMenu(this, "itmHelp");

    itmFile->addActions({AFileOpen, AFileSave});
    itmFile->addSeparator();
    itmFile->addActions({APrintReport, APrintGraph});
    itmFile->addSeparator();
    itmFile->addAction(AExit);

    itmDevice->addActions({ADataRead, AFlash, AFlashFileRd, ASelfcheck});
    itmDevice->addSeparator();
    itmDevice->addAction(AJobForm);
    itmDevice->addSeparator();
    itmDevice->addActions({AProcStart, AProcStop});
    itmDevice->addSeparator();
    itmProcDelete->addActions({ADeleteGaugeProcess, ADeleteProgProcess, ADeleteProcessTotal});
    itmProcDelete->addSeparator();
    itmProcDelete->addActions({AClearGaugeArch, AClearProgArch});
    // Submenus hang on their parent menu, so only the five top menus are added to the menu bar
    // below.
    itmDevice->addMenu(itmProcDelete);
    itmDevice->addSeparator();
    itmDevice->addAction(ACalibr);

    itmEdit->addActions({ACopyGraphic, ACopyData, ACopySelected});
    itmEdit->addSeparator();
    itmEdit->addAction(ANoteEdit);

    // Each language keeps its own name in every language.
    ALangRus->setText(QStringLiteral("Русский"));
    ALangEng->setText(QStringLiteral("English"));
    ALangDeu->setText(QStringLiteral("Deutsch"));
    ALangFra->setText(QStringLiteral("Francais"));
    itmLang->addActions({ALangRus, ALangEng, ALangDeu, ALangFra});
    itmSort->addActions({ASortByDateTime, ASortByNote1, ASortByNote2});
    for (QAction *a : ACOM)
        itmNumCOM->addAction(a);
    itmView->addActions({ADataGraphic, ADataTable});
    itmZoom->addActions({AZoom5mm, AZoom10mm, AZoom20mm, AZoomAuto});
    itmZoom->addSeparator();
    itmZoom->addActions({AZoomMm, AZoomProc});
    itmZoom->addSeparator();
    itmZoom->addAction(itmShrinkBase);
    itmParam->addMenu(itmLang);
    itmParam->addMenu(itmSort);
    itmParam->addSeparator();
    itmParam->addMenu(itmNumCOM);
    itmParam->addMenu(itmView);
    itmParam->addSeparator();
    itmParam->addMenu(itmZoom);
    itmParam->addActions({ARelativeTime, AUseShrinkShift});
    itmParam->addSeparator();
    itmParam->addActions({ALegend, AGraphTitle});

    itmHelp->addAction(AChmHelp);
    itmHelp->addSeparator();
    itmHelp->addAction(AAbout);

    for (QMenu *menu : {itmFile, itmDevice, itmEdit, itmParam, itmHelp})
        MainMenu1->addMenu(menu);
    // Includes the submenus, which the menu bar's own loop leaves out.
    for (QMenu *menu : {itmFile, itmDevice, itmProcDelete, itmEdit, itmParam, itmLang, itmSort, itmNumCOM, itmView,
                        itmZoom, itmHelp})
        KeepMnemonics(menu);
    // F10 opens the menu bar's first menu, as on other desktops.
    auto *menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    // Making the menu's action the active one opens the menu.
    connect(menuKey, &QShortcut::activated, this, [this] { MainMenu1->setActiveAction(itmFile->menuAction()); });
}

// Pairs each text that follows the language with the action it belongs to; a menu is represented
// by its menuAction. Language names, ports and the shrink-base entry are left out because their
// texts are fixed. A new translated command has to be added here, or MenuFill will not caption it.
QList<std::pair<Lt, QAction *>> TForm1::CaptionedActions() const
{
    return {
        {Lt::itmFile, itmFile->menuAction()},
        {Lt::AFileOpen, AFileOpen},
        {Lt::AFileSave, AFileSave},
        {Lt::APrintReport, APrintReport},
        {Lt::APrintGraph, APrintGraph},
        {Lt::AExit, AExit},
        {Lt::itmDevice, itmDevice->menuAction()},
        {Lt::ADataRead, ADataRead},
        {Lt::AFlash, AFlash},
        {Lt::AFlashFileRd, AFlashFileRd},
        {Lt::ASelfcheck, ASelfcheck},
        {Lt::AJobForm, AJobForm},
        {Lt::AProcStart, AProcStart},
        {Lt::AProcStop, AProcStop},
        {Lt::itmProcDelete, itmProcDelete->menuAction()},
        {Lt::ADeleteGaugeProcess, ADeleteGaugeProcess},
        {Lt::ADeleteProgProcess, ADeleteProgProcess},
        {Lt::ADeleteProcessTotal, ADeleteProcessTotal},
        {Lt::AClearGaugeArch, AClearGaugeArch},
        {Lt::AClearProgArch, AClearProgArch},
        {Lt::itmCalibr, ACalibr},
        {Lt::itmEdit, itmEdit->menuAction()},
        {Lt::ACopyGraphic, ACopyGraphic},
        {Lt::ACopyData, ACopyData},
        {Lt::ACopySelected, ACopySelected},
        {Lt::ANoteEdit, ANoteEdit},
        {Lt::itmParam, itmParam->menuAction()},
        {Lt::itmLang, itmLang->menuAction()},
        {Lt::itmSort, itmSort->menuAction()},
        {Lt::ASortByDateTime, ASortByDateTime},
        {Lt::ASortByNote1, ASortByNote1},
        {Lt::ASortByNote2, ASortByNote2},
        {Lt::itmNumCOM, itmNumCOM->menuAction()},
        {Lt::itmView, itmView->menuAction()},
        {Lt::ADataGraphic, ADataGraphic},
        {Lt::ADataTable, ADataTable},
        {Lt::itmZoom, itmZoom->menuAction()},
        {Lt::AZoom5mm, AZoom5mm},
        {Lt::AZoom10mm, AZoom10mm},
        {Lt::AZoom20mm, AZoom20mm},
        {Lt::AZoomAuto, AZoomAuto},
        {Lt::AZoomMm, AZoomMm},
        {Lt::AZoomProc, AZoomProc},
        {Lt::ARelativeTime, ARelativeTime},
        {Lt::AUseShrinkShift, AUseShrinkShift},
        {Lt::APoints, APoints},
        {Lt::ALegend, ALegend},
        {Lt::AGraphTitle, AGraphTitle},
        {Lt::itmHelp, itmHelp->menuAction()},
        {Lt::AChmHelp, AChmHelp},
        {Lt::AAbout, AAbout},
    };
}

// ---- the client area

void TForm1::CreateClientArea()
{
    // The panels, chart and table are children of this widget and are placed by hand, without a Qt
    // layout. LayoutLeftPanels and FormResize therefore have to run after changes of size or
    // visibility.
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(ClientArea);

    GroupBoxShrinkShift = new QGroupBox(ClientArea);
    GroupBoxShrinkShift->setObjectName(QStringLiteral("GroupBoxShrinkShift"));
    cbShrinkShift = new QCheckBox(GroupBoxShrinkShift);
    cbShrinkShift->setObjectName(QStringLiteral("cbShrinkShift"));
    cbShrinkShift->setGeometry(8, 18, 180, 20);
    // Hidden until SetUseShrinkShift shows it, so the first layout gives the full height to the
    // process list.
    GroupBoxShrinkShift->hide();

    GroupBoxProcessList = new QGroupBox(ClientArea);
    GroupBoxProcessList->setObjectName(QStringLiteral("GroupBoxProcessList"));
    StringGridProcessList = new TStringGrid(GroupBoxProcessList);
    StringGridProcessList->SetColCount(ProcessListColumns);
    StringGridProcessList->setObjectName(QStringLiteral("StringGridProcessList"));

    // Needs the offset panel and its check box from above, and creates StringGridData, which the
    // loop below uses.
    CreateDisplay();
    for (TStringGrid *grid : {StringGridProcessList, StringGridData}) {
        grid->verticalHeader()->hide();
        // A grid can use up keys such as Return itself. The filter lets eventFilter offer them to
        // FormKeyDown first.
        grid->installEventFilter(this);
        // The grids select whole rows: Tab goes on to the window's next control, not the next cell.
        grid->setTabKeyNavigation(false);
    }

    CreateStatusBar();
    LayoutLeftPanels();
}

// The two panels share a fixed height. When the offset panel is shown it takes the top 45 pixels
// and the process list shrinks by as much, so the chart below does not move.
void TForm1::LayoutLeftPanels()
{
    const int width = ClientArea->width();
    int top = 0;
    // isHidden and not isVisible: before the main window is shown its children count as invisible,
    // even those meant to be seen.
    if (!GroupBoxShrinkShift->isHidden()) {
        GroupBoxShrinkShift->setGeometry(0, 0, width, ShrinkShiftPanelHeight);
        top = ShrinkShiftPanelHeight;
    }
    GroupBoxProcessList->setGeometry(0, top, width, ProcessListHeight - top);
    // Two pixels are left at the sides and below, 16 above for the box's title, hence 18 in the
    // height. The lower bound of 0 keeps a tiny window from giving negative sizes.
    StringGridProcessList->setGeometry(2, 16, qMax(0, width - 4), qMax(0, ProcessListHeight - top - 18));
}

// Lays out the whole client area from its current size: status bar, panels, chart or table, then
// the columns. Besides resizing, it must run after changes to headers or the number of columns,
// since both enter into the widths.
void TForm1::FormResize()
{
    const QSize screen = ScreenSize();
    // Done before the client area is measured, because the rest is derived from its size. The
    // resize can bring a resizeEvent, which runs this method once more from inside.
    if (width() > screen.width() || height() > screen.height())
        resize(qMin(width(), screen.width()), qMin(height(), screen.height()));

    const int clientWidth = ClientArea->width();
    const int clientHeight = ClientArea->height();

    LayoutStatusBar(clientWidth, clientHeight);

    // Process list above, chart or data table below it.
    LayoutLeftPanels();
    const int chartLeft = 0;
    const int chartTop = ProcessListHeight;
    // What the list and the status bar leave over. In a very low window the height becomes 0 and
    // not negative.
    const QRect chart(chartLeft, chartTop, qMax(0, clientWidth - chartLeft),
                      qMax(0, clientHeight - chartTop - StatusBarHeight));
    // Both get the same place, whichever is visible, so ShowGraph only has to switch between them.
    Chart1->setGeometry(chart);
    StringGridData->setGeometry(chart);

    // Columns: date and time fixed, the rest of what each grid shows in shares; the notes of the
    // list get two shares each. No column is narrower than its header needs on two lines: the
    // others share what is left.
    const int dateWidth = std::max({DateColumnWidth(StringGridProcessList), DateColumnWidth(StringGridData),
                                HeaderMinimums(StringGridProcessList, 0, 1).value(0),
                                HeaderMinimums(StringGridData, 0, 1).value(0)});
    // At least 48 pixels, or more if either grid's header asks for it. Date and time have the same
    // width in both grids, so these columns line up.
    const int timeWidth = std::max({48, HeaderMinimums(StringGridProcessList, 1, 2).value(0),
                                HeaderMinimums(StringGridData, 1, 2).value(0)});
    QList<int> list{dateWidth, timeWidth};
    // With 700 pixels left the five columns get 100, 100, 100, 200 and 200, as long as no header
    // needs more.
    list += SpreadColumnWidths(StringGridProcessList->ColumnRoom() - dateWidth - timeWidth, {1, 1, 1, 2, 2},
                               ProcessListColumns, HeaderMinimums(StringGridProcessList, 2, 7));
    ApplyColumnWidths(StringGridProcessList, list);
    // The table's width changes with the process: 7 columns leave 5 equal shares, 5 columns leave
    // 3.
    const int dataColumns = StringGridData->columnCount() - 2;
    QList<int> data{dateWidth, timeWidth};
    data += SpreadColumnWidths(StringGridData->ColumnRoom() - dateWidth - timeWidth, QList<int>(dataColumns, 1),
                               dataColumns,
                               HeaderMinimums(StringGridData, 2, StringGridData->columnCount()));
    ApplyColumnWidths(StringGridData, data);
    // The status window exists only at times, and its pointer is null otherwise.
    if (frmStatus)
        frmStatus->MainWindowResized();
}

// ---- start-up

void TForm1::FormCreate()
{
    // Done first, so that code called during the start-up can already reach the window through the
    // global pointer.
    Form1 = this;
    // 1. Numbers with a decimal comma.
    FormatSettings.DecimalSeparator = QLatin1Char(',');
    // 2. The chart's time axis is set up by the chart itself (hh:mm, exact date-time labels).
    // 3. Help needs no library here: the desktop's viewer opens the file.
    // 4. Paths and the settings file. A setting the disk refuses is reported on the status line.
    OpenSettings();
    // What a killed copy of the program left half-written beside its files; a copy still running
    // holds its own.
    RemoveWriterLeftovers(AppDir(), {QFileInfo(IniFilePath).fileName(), QFileInfo(FlashImagePath()).fileName()});
    // The pattern covers the note files of processes in the data folder, whatever their names.
    RemoveWriterLeftovers(DataFolder(), {NoteFileName(QStringLiteral("*.bin"))});
    SetSettingsWriteFailedHandler(
        [this](const QString &path, const QString &reason) { SetStatusBarGeneral(WritingErrorText(path, reason)); });

    // 5. Language.
    const QString langId = Settings::LangId();
    // A stored language is applied at once. An unknown id falls to English, and only an empty one
    // brings up the question.
    if (!langId.isEmpty()) {
        if (langId == QLatin1String("Rus"))
            ALangRusExecute();
        else if (langId == QLatin1String("Deu"))
            ALangDeuExecute();
        else if (langId == QLatin1String("Fra"))
            ALangFraExecute();
        else
            ALangEngExecute();
    } else {
        // The start must not fail on the dialog: an exception, or an end without a choice, selects
        // Russian. In each case SelectLanguage runs and stores an id, so the next start need not
        // ask.
        try {
            TfrmLanguage dialog(this);
            CurrentUi().RunModal(dialog);
            if (!dialog.Chosen())
                ALangRusExecute();
        } catch (...) {
            ALangRusExecute();
        }
    }
    SetStatusPanelText(0, QString());

    // 6. Geometry and the view.
    ApplyGeometry();
    // The setters from here to the sort order get false: the values come from the settings, so
    // they are not written back, and the process is displayed only once, at the end.
    ShowGraph(Settings::GraphVisible(), false);

    // 7. View options.
    SetRelativeTime(Settings::RelativeTime(), false);
    SetGraphTitleVisible(Settings::GraphTitle(), false);
    SetZoom(Settings::ShrinkZoom(), false);
    // After SetZoom, which checks one of the scales; this call then enables or disables them
    // according to the unit.
    SetShrinkUnitMm(Settings::ShrinkUnitMm(), false);
    SetUseShrinkShift(Settings::UseShrinkShift(), false);
    {
        // The stored offset is no edit: nothing to write back or redraw.
        const QSignalBlocker quiet(MaskEditShrinkShift);
        MaskEditShrinkShift->setText(Settings::ShrinkShift());
    }
    SetPointsVisible(Settings::Points(), false);
    SetLegendVisible(Settings::Legend(), false);

    // 8. Service commands.
    ACalibr->setVisible(Settings::Calibr());
    const bool flash = Settings::Flash();
    // Both commands depend on one setting and appear or vanish together.
    AFlash->setVisible(flash);
    AFlashFileRd->setVisible(flash);

    // 9. Sort order.
    SetSortOrder(int(Settings::Sort()), false);

    // 10. Note titles.
    processList_->Note1Name = Settings::Note1Name();
    processList_->Note2Name = Settings::Note2Name();
    // The titles must be in processList_ before the sort commands can quote them.
    ApplyNoteTitles();

    // 11. The recorder's port.
    const int port = Settings::ComPortNumber();
    link_.NewCOM_Port(port, false);
    AppClock().Sleep(100);

    // 12. Nothing to delete until a process is selected.
    ADeleteGaugeProcess->setEnabled(false);
    ADeleteProgProcess->setEnabled(false);
    ADeleteProcessTotal->setEnabled(false);

    // 13. The archive.
    RefreshProcessList();
    // Needs the rows that RefreshProcessList has just written.
    SelectLastProcess();
    FormResize();

    // 14. Up, and read the recorder a second later.
    show();
    Timer1->setInterval(1000);
    // Started after show(), so the timer cannot fire before the window is up. Timer1Timer in the
    // link takes over from there.
    Timer1->start();
}

// Fits the stored bounds into the available area, frame included, before they are used. A position
// from a screen that has since changed thus does not leave the window out of reach.
void TForm1::ApplyGeometry()
{
    const Settings::WindowBounds b = Settings::MainWindowBounds();
    const QRect placed = PlacedInArea(QRect(b.Left, b.Top, b.Width, b.Height), WindowFrame(this), AvailableArea(),
                                      QSize(MinWidth, MinHeight));
    resize(placed.size());
    move(placed.topLeft());
    // Stored by hand, because the move and resize handlers take over values only in the normal
    // state and a maximised start would give them none.
    normalPos_ = placed.topLeft();
    normalSize_ = placed.size();
    // Maximised last, so that the normal bounds are already set when the user restores the window.
    if (b.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

// Repeats the fitting of ApplyGeometry with the real frame. It does nothing while the window is
// hidden or maximised, or while frame and inside are equal, which means that no frame has been
// added yet.
void TForm1::KeepFrameOnScreen()
{
    if (!isVisible() || !InNormalState() || frameGeometry() == geometry())
        return;
    const QRect placed = PlacedInArea(QRect(pos(), size()), WindowFrame(this), AvailableArea(), QSize(MinWidth, MinHeight));
    // Size and position are set only if they differ, so the repeated calls do not send needless
    // events.
    if (placed.size() != size())
        resize(placed.size());
    if (placed.topLeft() != pos())
        move(placed.topLeft());
}

void TForm1::showEvent(QShowEvent *event)
{
    // The delayed calls below have this window as their context, so Qt drops them if it is deleted
    // first.
    QMainWindow::showEvent(event);
    // The window manager frames the window after it is shown: once the frame is known, the frame
    // goes inside the screen too.
    for (int delay : {0, 200, 1000})
        QTimer::singleShot(delay, this, [this] { KeepFrameOnScreen(); });
}

void TForm1::ApplyNoteTitles()
{
    const QString prefix = PickText("По столбцу ", "By the column ", "Durch die Spalte ", "Par la colonne ");
    // The titles in use: an emptied title stays empty here and in the list's header until the next
    // start brings the default back.
    ASortByNote1->setText(prefix + Quoted(processList_->Note1Name));
    ASortByNote2->setText(prefix + Quoted(processList_->Note2Name));
}

// ---- view settings (the display's commands are in FormDisplay.cpp)

void TForm1::SetSortOrder(int order, bool fromUser)
{
    // A number that is no known order falls to the default, where order is corrected as well, so
    // only a valid value can be stored.
    switch (Settings::SortOrder(order)) {
    case Settings::SortOrder::ByNote1: ASortByNote1->setChecked(true); break;
    case Settings::SortOrder::ByNote2: ASortByNote2->setChecked(true); break;
    default: ASortByDateTime->setChecked(true); order = int(Settings::SortOrder::ByDateTime); break;
    }
    // At start-up FormCreate fills the list itself after the order is set.
    if (fromUser) {
        Settings::SetSort(Settings::SortOrder(order));
        RefreshProcessList();
    }
}

// ---- language

void TForm1::ALangRusExecute() { SelectLanguage(0); }
void TForm1::ALangEngExecute() { SelectLanguage(1); }
void TForm1::ALangDeuExecute() { SelectLanguage(2); }
void TForm1::ALangFraExecute() { SelectLanguage(3); }

// The index, 0 to 3, selects the row of the table below and becomes LanguageIndex, so the rows
// must keep the order Russian, English, German, French used by PickText. It is not checked; the
// four commands above pass constants. Start-up and menu both come through here.
void TForm1::SelectLanguage(int index)
{
    struct Language {
        QAction *action;
        const char *status;
        const char *id;
        int image;
        const char *file;
        QLocale::Language qtLanguage;
    };
    const Language languages[] = {
        {ALangRus, "Выбран русский язык. Перезапустите программу", "Rus", 13, "Language/Russian.frc", QLocale::Russian},
        {ALangEng, "English is selected. Restart the program", "Eng", 14, "Language/English.frc", QLocale::English},
        {ALangDeu, "Deutsch ausgewahlt ist. Starten Sie das Programm neu", "Deu", 23, "Language/German.frc",
         QLocale::German},
        {ALangFra, "Choisi le francais. redemarrez le programme", "Fra", 15, "Language/French.frc", QLocale::French},
    };
    const Language &l = languages[index];
    // Must precede the rewriting below, since the text lookups go by the current language.
    LanguageIndex = index;
    l.action->setChecked(true);
    // Each message is already in its own language, so PickText is not needed.
    SetStatusBarGeneral(QString::fromUtf8(l.status));
    Settings::SetLangId(QLatin1String(l.id));
    langImageIndex_ = l.image;
    // Qt's own windows (file and print dialogs, message box buttons, edit menus) follow too, and
    // the names of keys shown in the menus.
    UseQtTranslations(QLocale(l.qtLanguage));
    // MenuFill also puts the general title on the time axis. ApplyShownProcessTexts has to follow
    // it, or a displayed process would lose its own axis title.
    MenuFill();
    // What was written once in the language of the start follows too.
    processList_->WriteHeaders();
    WriteDataTableHeaders();
    ApplyShownProcessTexts();
    // The columns are fitted to the headers just written.
    FormResize();
    if (frmStatus)
        frmStatus->ApplyTexts();
    LoadReportLanguage(QLatin1String(l.file));
}

// A missing or unreadable file leaves the report texts as they are and reports nothing.
void TForm1::LoadReportLanguage(const QString &fileName)
{
    try {
        // Exceptions end here, so a report file that cannot be loaded does not break the change of
        // language.
        frxResources()->LoadFromFile(FindDataFile(fileName));
    } catch (...) {
    }
}

// Writes the texts that depend on the language into the window title, commands, panels, chart and
// cancel button. It can run repeatedly: each caption is set whole, so the key name added to
// ADataRead does not pile up.
void TForm1::MenuFill()
{
    const QString title = LangText(Lt::AppTitle);
    SetApplicationTitle(title);
    setWindowTitle(title);
    for (const auto &[group, action] : CaptionedActions())
        action->setText(LangText(group));
    // Ctrl+R is handled by the window itself (it does nothing while the recorder is busy); the
    // menu only shows it. Alt+R reads too, so no menu takes R for its letter.
    ADataRead->setText(ADataRead->text() + u'\t' + QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText));
    // After the captions are complete, because the letters are picked from them.
    SetMnemonics(MainMenu1->actions(), QStringLiteral("R"));
    GroupBoxShrinkShift->setTitle(LangText(Lt::GroupBoxShrinkShift));
    cbShrinkShift->setText(LangText(Lt::cbShrinkShift));
    GroupBoxProcessList->setTitle(LangText(Lt::GroupBoxProcessList));
    ApplyChartTexts();
    btnLinkCancel->setText(LangText(Lt::btnLinkCancel));
}

// ---- help and keys

void TForm1::AChmHelpExecute()
{
    // Without a help file the command does nothing and gives no message.
    if (!HelpFilePath.isEmpty() && QFileInfo(HelpFilePath).isFile())
        openUrl_(QUrl::fromLocalFile(HelpFilePath));
}

// Handles the window's own keys and tells whether the key was used. It is reached two ways: from
// eventFilter for keys typed in a grid, and from keyPressEvent for keys no child widget took.
bool TForm1::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_R && (modifiers & (Qt::AltModifier | Qt::ControlModifier))) {
        // The visible cancel button serves as the sign that the link is busy. The key counts as
        // used even then, so it does not go on to another widget.
        if (!LinkCancelVisible())
            ADataReadExecute();
        return true;
    }
    // Outside a transfer Escape is not taken and goes its usual way.
    if (key == Qt::Key_Escape && LinkCancelVisible()) {
        btnLinkCancelClick();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        ANoteEditExecute();
        return true;
    }
    return false;
}

void TForm1::keyPressEvent(QKeyEvent *event)
{
    if (!FormKeyDown(event->key(), event->modifiers()))
        QMainWindow::keyPressEvent(event);
}

// Watches the two grids and, where the filter is installed on it, sbStatus. Returning true keeps
// the key from the widget.
bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // On the status line Return presses that line. It is handled before FormKeyDown, which
        // would run the note command for the same key.
        if (watched == sbStatus) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                sbStatus->click();
                return true;
            }
            return QMainWindow::eventFilter(watched, event);
        }
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Menu, Ctrl+R and the start-up read meet here, so they begin a reading in the same way.
void TForm1::ADataReadExecute()
{
    link_.ADataReadExecute();
}

void TForm1::btnLinkCancelClick()
{
    link_.btnLinkCancelClick();
}

void TForm1::ADeleteGaugeProcessExecute()
{
    link_.ADeleteGaugeProcessExecute(true);
}


// ---- exit

void TForm1::closeEvent(QCloseEvent *event)
{
    // With the halt_ set in the constructor this call does not return. The accept below counts
    // only if halt_ is a function that does.
    AExitExecute();
    event->accept();
}

// Only in this state do size and position describe the bounds to be kept for the next start.
bool TForm1::InNormalState() const
{
    return !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Taken before FormResize, which may itself change the window's size and so bring another
    // event with the new value.
    if (InNormalState())
        normalSize_ = size();
    FormResize();
}

void TForm1::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // Kept for AExitExecute, which stores this position if the window is maximised when it closes.
    if (InNormalState())
        normalPos_ = pos();
    // Gets the old and the new position, so the status window can work out how far the main window
    // moved.
    if (frmStatus)
        frmStatus->MainWindowMoved(event->oldPos(), event->pos());
}

// Saves bounds and settings, reports a refusal, ends the link and halts, in that order. The
// settings come first, so they are on disk before the link is stopped.
void TForm1::AExitExecute()
{
    // The message box below runs an event loop in which the window can be closed again; the second
    // call then ends here.
    if (exiting_)
        return;
    exiting_ = true;
    // Keeps the start-up timer from beginning a reading while the exit is under way.
    Timer1->stop();
    // The status line goes with the window: a setting refused now is told in a box, once. A change
    // kept for later is not lost yet: CloseSettings tells what it could not save in the end.
    QString refused;
    // Replaces the handler that writes to the status line. It refers to a local variable, so it
    // must be removed before this method ends, which happens right after CloseSettings. Only the
    // first refusal is kept.
    SetSettingsWriteFailedHandler([&refused](const QString &path, const QString &reason) {
        if (refused.isEmpty() && reason != SettingsNotSavedYetReason())
            refused = WritingErrorText(path, reason);
    });
    Settings::WindowBounds b;
    b.Maximized = isMaximized();
    // A maximised window keeps its normal bounds for the next start.
    // Left and Top place the frame, Width and Height the window's inside, as move and resize do.
    const QPoint position = b.Maximized ? normalPos_ : pos();
    // normalSize_ holds the last size in the normal state; the present one would be that of the
    // whole screen.
    const QSize size = b.Maximized ? normalSize_ : this->size();
    b.Left = position.x();
    b.Top = position.y();
    b.Width = size.width();
    b.Height = size.height();
    Settings::SetMainWindowBounds(b);
    // Without a status window the stored height is used again. Either value is limited to the
    // height of the available area.
    Settings::SetStatusWindowHeight(qMin(frmStatus ? frmStatus->height() : Settings::StatusWindowHeight(),
                                         ScreenSize().height()));
    // Called while the handler is still in place, so that failures of this last write are reported
    // as well.
    CloseSettings();
    SetSettingsWriteFailedHandler(nullptr);
    // Asked to end by a signal, the program ends: nobody may be there to answer a box.
    const TApplication *app = TApplication::Instance();
    // Without an application object the message goes to the box, as in an ordinary exit.
    if (!refused.isEmpty() && app && app->TerminationRequested())
        std::fprintf(stderr, "%s\n", refused.toLocal8Bit().constData());
    else if (!refused.isEmpty())
        CurrentUi().MessageBox(refused, QString(), MsgButton::Ok, MsgIcon::Warning);
    // A read under way ends as a cancel ends it: no temporary process file stays in Data.
    link_.EndForExit();
    // After EndForExit, which still has a reading to wind up; only then is the port closed.
    link_.CloseComPort();
    if (frmStatus) {
        frmStatus->Tag = 0;
        // Cleared so that a later move or resize of this window no longer calls the status window.
        frmStatus = nullptr;
    }
    Halt(0);
}

// ---- the link's view of the window

void TForm1::SetLinkCancelVisible(bool visible)
{
    // Visibility is changed before the status bar is laid out again, since the room for its parts
    // depends on it.
    btnLinkCancel->setVisible(visible);
    RelayoutStatusBar();
}
// Asks for the button's own state. isVisible would also be false whenever the main window is
// hidden.
bool TForm1::LinkCancelVisible() const { return !btnLinkCancel->isHidden(); }
void TForm1::SetProgressBarVisible(bool visible)
{
    ProgressBar1->setVisible(visible);
    RelayoutStatusBar();
}
// Qt shows a bar whose range is 0 to 0 as a moving busy sign without a position.
void TForm1::SetProgressBarMax(int max) { ProgressBar1->setRange(0, max); }
int TForm1::ProgressBarPosition() const { return ProgressBar1->value(); }
void TForm1::SetProgressBarPosition(int position) { ProgressBar1->setValue(position); }

// index counts from 1, like the port names; numbers outside the array are ignored. An empty
// caption keeps the present text, for example COM3.
void TForm1::SetComAction(int index, const ComActionState &state)
{
    if (index < 1 || index > RecorderLink::ComActionCount)
        return;
    QAction *a = ACOM[index - 1];
    a->setVisible(state.Visible);
    a->setData(state.Tag);
    if (!state.Caption.isEmpty())
        a->setText(state.Caption);
    a->setChecked(state.Checked);
}

void TForm1::SetLinkActionEnabled(LinkAction action, bool enabled)
{
    switch (action) {
    case LinkAction::ProcStart: AProcStart->setEnabled(enabled); break;
    case LinkAction::ProcStop: AProcStop->setEnabled(enabled); break;
    // No menu entry belongs to this command, so its state is kept in a flag that LinkActionEnabled
    // reads back.
    case LinkAction::ProcAlarm: procAlarmEnabled_ = enabled; break;
    }
}

bool TForm1::LinkActionEnabled(LinkAction action) const
{
    switch (action) {
    case LinkAction::ProcStart: return AProcStart->isEnabled();
    case LinkAction::ProcStop: return AProcStop->isEnabled();
    case LinkAction::ProcAlarm: return procAlarmEnabled_;
    }
    // Reached only with a value outside the enumeration.
    return false;
}

void TForm1::SetStartupTimerEnabled(bool enabled)
{
    // Once the timer has been released, requests to start or stop it have no effect.
    if (startupTimerReleased_)
        return;
    if (enabled)
        Timer1->start();
    else
        Timer1->stop();
}

void TForm1::SetStartupTimerInterval(int ms)
{
    // On a running QTimer a new interval begins the wait again from now.
    Timer1->setInterval(ms);
}

// There is no way back from this: the flag is set and not cleared again, so SetStartupTimerEnabled
// cannot restart the timer.
void TForm1::ReleaseStartupTimer()
{
    startupTimerReleased_ = true;
    Timer1->stop();
}

void TForm1::RunStartupRead()
{
    ADataReadExecute();
}

void TForm1::Halt(int exitCode)
{
    // With the function set in the constructor, code after a call to Halt does not run.
    halt_(exitCode);
}

// Row 1 is the list's first process (row 0 is the header).
bool TForm1::ProcessListEmpty()
{
    // An empty list can still have a blank first row, so the row count alone does not decide. The
    // date cell of row 1 tells whether a process is there.
    return StringGridProcessList->rowCount() == 0 || StringGridProcessList->Cell(0, 1).isEmpty();
}

// Gives the first and last selected row in the numbering of the list, where the header is row 0.
// It returns false and leaves both arguments alone if nothing is selected.
bool TForm1::ProcessListSelection(int &top, int &bottom)
{
    const QList<QTableWidgetSelectionRange> ranges = StringGridProcessList->selectedRanges();
    if (ranges.isEmpty())
        return false;
    top = ranges.first().topRow();
    bottom = ranges.first().bottomRow();
    // Several ranges are joined into one span: widget rows 0 to 1 and 4 to 5 give 1 to 6,
    // including the unselected rows between them.
    for (const QTableWidgetSelectionRange &r : ranges) {
        top = qMin(top, r.topRow());
        bottom = qMax(bottom, r.bottomRow());
    }
    // The widget does not count the header row, so its row 0 is the list's row 1.
    ++top;
    ++bottom;
    return true;
}

QString TForm1::ProcessListCell(int column, int row)
{
    // The header and negative rows give an empty text, so the link cannot take a heading for a
    // process.
    return row >= 1 ? StringGridProcessList->Cell(column, row) : QString();
}
