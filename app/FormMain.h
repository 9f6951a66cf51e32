#pragma once

#include <memory>

#include "app/ChartInteraction.h"
#include "app/ProcessList.h"
#include "platform/chart/Chart.h"
#include "platform/gui/StatusBar.h"
#include "platform/gui/StringGrid.h"

#include "app/LangTable.h"
#include "link/Comm.h"
#include "link/LinkHost.h"
#include "link/RecorderLink.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QUrl;
class TClockTimer;
class TfrxCustomExportFilter;
class TfrxDataSet;
class TfrxBIFFExport;
class TfrxHTMLExport;
class TfrxODSExport;
class TfrxODTExport;
class TfrxPDFExport;
class TfrxRTFExport;
class TfrxTXTExport;
class TfrxXLSExport;
class TfrxReport;
class TfrxReportComponent;
class TfrxUserDataSet;
class TObject;
class Variant;

// The main window: menus and commands, the process list, the chart and data table, the status
// bar, the settings and the start-up and exit paths. FormCreate does the whole start-up and shows
// the window; closing the window by any means runs the exit path.
class TForm1 : public QMainWindow, public LinkHost
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    void FormCreate();
    void AExitExecute();
    void FormResize() override;
    // True when the key was one of the window's shortcuts.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void AChmHelpExecute();

    // Language.
    void ALangRusExecute();
    void ALangEngExecute();
    void ALangDeuExecute();
    void ALangFraExecute();
    void MenuFill();

    // The process display (FormDisplay.cpp). The view commands: fromUser is a menu command, which
    // writes the setting and shows its status text; start-up only applies the view.
    virtual void ShowSelectedProcess();
    void cbShrinkShiftClick();
    void MaskEditShrinkShiftChange();
    // True when the key was taken.
    bool MaskEditShrinkShiftKeyPress(int key);
    void TimerChangeShrinkShiftTimer();
    void ShowGraph(bool chart, bool fromUser);
    void SetZoom(int mm, bool fromUser); // 5, 10, 20; 0 automatic
    void SetShrinkUnitMm(bool mm, bool fromUser);
    void SetUseShrinkShift(bool on, bool fromUser);
    void SetPointsVisible(bool on, bool fromUser);
    void SetLegendVisible(bool on, bool fromUser);
    void SetRelativeTime(bool on, bool fromUser);
    void SetGraphTitleVisible(bool on, bool fromUser);
    void SetSortOrder(int order, bool fromUser); // Settings::SortOrder
    // The view commands of the menu (the toggles take the check state their action has just got).
    void AZoom5mmExecute();
    void AZoom10mmExecute();
    void AZoom20mmExecute();
    void AZoomAutoExecute();
    void AZoomMmExecute();
    void AZoomProcExecute();
    void ARelativeTimeExecute();
    void AUseShrinkShiftExecute();
    void APointsExecute();
    void ALegendExecute();
    void AGraphTitleExecute();
    void ADataGraphicExecute();
    void ADataTableExecute();

    // Chart interaction, the data table's context menu, copy and print (FormChartInteraction.cpp).
    void Chart1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void Chart1MouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void Chart1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void Chart1DblClick();
    void Chart1Scroll();
    void Chart1GetAxisLabel(TChartAxis *sender, TChartSeries *series, int valueIndex, QString &labelText);
    void StringGridDataMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void StringGridDataExit();
    void ACopyGraphicExecute();
    void ACopyDataExecute();
    void ACopySelectedExecute();
    void APrintGraphExecute();
    DragZone ChartDragZone() const { return dragZone_; }

    // The report of the selected process and what feeds it (FormReport.cpp).
    void APrintReportExecute();
    void frxReport1GetValue(const QString &varName, Variant &value);
    void frxReport1BeforePrint(TfrxReportComponent *sender);
    void frxUserDataSet1First(TObject *sender);
    void frxUserDataSet1CheckEOF(TObject *sender, bool &eof);
    // The template file a report was loaded from, or would have been; empty when it loaded.
    QString ReportTemplateFailure(const TfrxReport *report) const;

    // Recorder commands (their work lives in the link).
    virtual void ADataReadExecute();
    void btnLinkCancelClick();
    // Device, Delete: the recorder-side delete of the selected processes, with its question.
    void ADeleteGaugeProcessExecute();
    virtual void ANoteEditExecute();

    RecorderLink &Link() { return link_; }
    // What ends the process (exit, Abort in a port box). Tests replace it.
    void SetHaltHandler(std::function<void(int)> halt) { halt_ = std::move(halt); }
    // Opens the help file; the desktop's viewer unless replaced (tests).
    void SetUrlOpener(std::function<bool(const QUrl &)> open) { openUrl_ = std::move(open); }

    // The image index of the language menu's picture.
    int LangImageIndex() const { return langImageIndex_; }
    int StatusPanelWidth(int panel) const { return StatusBar1->PanelWidth(panel); }

    // Status bar and status history window (bodies in FormStatusBar.cpp).
    // Made once the start-up has run: start-up texts stay out of the history.
    void CreateStatusWindow();
    void sbStatusClick();
    void StatusBar1MouseDown(Qt::MouseButton button, const QPoint &pos);
    void StatusBar1DblClick();
    // Fills the port menu for the last press on the status bar; false when it has no entries.
    bool PopupMenuStatusBarPopup();
    void AAboutExecute();

    // LinkHost.
    void SetStatusBarGeneral(const QString &text) override;
    void ClearStatus() override;
    QString StatusPanelText(int panel) const override;
    void SetStatusPanelText(int panel, const QString &text) override;
    void SetLinkLamp(LinkLamp lamp) override;
    void SetLinkCancelVisible(bool visible) override;
    bool LinkCancelVisible() const override;
    void SetProgressBarVisible(bool visible) override;
    void SetProgressBarMax(int max) override;
    int ProgressBarPosition() const override;
    void SetProgressBarPosition(int position) override;
    void SetComAction(int index, const ComActionState &state) override;
    void SetLinkActionEnabled(LinkAction action, bool enabled) override;
    bool LinkActionEnabled(LinkAction action) const override;
    void SetStartupTimerEnabled(bool enabled) override;
    void SetStartupTimerInterval(int ms) override;
    void ReleaseStartupTimer() override;
    void RunStartupRead() override;
    void Halt(int exitCode) override;
    bool IsProcessArchived(const ProcessHeader &header) override;
    void RefreshProcessList() override;
    void SelectLastProcess() override;
    void SelectProcessByName(const QString &fileName) override;
    void InitDataTable() override;
    bool ProcessListEmpty() override;
    bool ProcessListSelection(int &top, int &bottom) override;
    QString ProcessListCell(int column, int row) override;

    // Menus and commands.
    QMenuBar *MainMenu1 = nullptr;
    QMenu *itmFile = nullptr, *itmDevice = nullptr, *itmProcDelete = nullptr, *itmEdit = nullptr,
          *itmParam = nullptr, *itmLang = nullptr, *itmSort = nullptr, *itmNumCOM = nullptr,
          *itmView = nullptr, *itmZoom = nullptr, *itmHelp = nullptr;
    QAction *AFileOpen, *AFileSave, *APrintReport, *APrintGraph, *AExit;
    QAction *ADataRead, *AFlash, *AFlashFileRd, *ASelfcheck, *AJobForm, *AProcStart, *AProcStop;
    QAction *ADeleteGaugeProcess, *ADeleteProgProcess, *ADeleteProcessTotal, *AClearGaugeArch, *AClearProgArch;
    QAction *ACalibr; // the entry itmCalibr
    QAction *ACopyGraphic, *ACopyData, *ACopySelected, *ANoteEdit;
    QAction *ALangRus, *ALangEng, *ALangDeu, *ALangFra;
    QAction *ASortByDateTime, *ASortByNote1, *ASortByNote2;
    QAction *ACOM[RecorderLink::ComActionCount];
    QAction *ADataGraphic, *ADataTable;
    QAction *AZoom5mm, *AZoom10mm, *AZoom20mm, *AZoomAuto, *AZoomMm, *AZoomProc, *itmShrinkBase;
    QAction *ARelativeTime, *AUseShrinkShift, *APoints, *ALegend, *AGraphTitle;
    QAction *AChmHelp, *AAbout;
    // Every action or menu whose caption comes from a group of the language table.
    QList<std::pair<Lt, QAction *>> CaptionedActions() const;

    // The window's parts.
    QWidget *ClientArea = nullptr;
    QGroupBox *GroupBoxShrinkShift = nullptr;
    QCheckBox *cbShrinkShift = nullptr;
    QLineEdit *MaskEditShrinkShift = nullptr;
    TClockTimer *TimerChangeShrinkShift = nullptr;
    QGroupBox *GroupBoxProcessList = nullptr;
    TStringGrid *StringGridProcessList = nullptr;
    QMenu *PopupMenuList = nullptr;
    QMenu *PopupMenuData = nullptr;
    bool PopupMenuDataTag = false; // a chart scroll keeps the next right-button release from opening it
    TChart *Chart1 = nullptr;
    // The process's curves and, as points, their read-out markers.
    TLineSeries *Series1 = nullptr, *Series2 = nullptr, *Series3 = nullptr, *Series7 = nullptr, *Series8 = nullptr;
    TPointSeries *Series4 = nullptr, *Series5 = nullptr, *Series6 = nullptr, *Series9 = nullptr, *Series10 = nullptr;
    TStringGrid *StringGridData = nullptr;
    TStatusBar *StatusBar1 = nullptr;
    QPushButton *sbStatus = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *btnLinkCancel = nullptr;
    QFrame *PanelShapeLink = nullptr;
    TShape *ShapeLink = nullptr;
    QMenu *PopupMenuStatusBar = nullptr;
    QTimer *Timer1 = nullptr;

    // The report components, the dataset over the data table and the export filters. The dataset
    // is made first: report 1's template finds it by name while it loads.
    std::unique_ptr<TfrxUserDataSet> frxUserDataSet1;
    std::unique_ptr<TfrxReport> frxReport1, frxReport2, frxReport3;
    TfrxXLSExport *frxXLSExport1 = nullptr;
    TfrxTXTExport *frxTXTExport1 = nullptr;
    TfrxODSExport *frxODSExport1 = nullptr;
    TfrxODTExport *frxODTExport1 = nullptr;
    TfrxBIFFExport *frxBIFFExport1 = nullptr;
    TfrxPDFExport *frxPDFExport1 = nullptr;
    TfrxHTMLExport *frxHTMLExport1 = nullptr;
    TfrxRTFExport *frxRTFExport1 = nullptr;

    static constexpr int MinWidth = 560, MinHeight = 440;
    static constexpr int ProcessListHeight = 161; // the process-list area above the chart
    static constexpr int StatusBarHeight = 20;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateReports();
    void CreateExportFilters();
    void CreateActions();
    void CreateMenus();
    void CreateClientArea();
    void CreateStatusBar();
    void LayoutStatusBar(int clientWidth, int clientHeight);
    // Again at the present size: panel 1 took or left its room.
    void RelayoutStatusBar();
    void PopupStatusBarMenu();
    void SelectLanguage(int index);
    // The display's widgets and their texts (FormDisplay.cpp).
    void CreateDisplay();
    void ApplyChartTexts();
    // The chart's title and time axis title of the process shown, in the language of the moment.
    void ApplyShownProcessTexts();
    void WriteDataTableHeaders();
    int ShrinkZoomMm() const;
    void ApplyGeometry();
    // Once the window manager has framed the window: the frame inside the screen's available area.
    void KeepFrameOnScreen();
    void ApplyNoteTitles();
    // The process list (bodies in FormProcessList.cpp).
    void SetupProcessList();
    void SyncProcessListSettings();
    void InitProcessList();
    void KeepCurrentRowVisible();
    void StringGridProcessListClick();
    // A double-click opens the note editor; a right-button release the list's menu 3 pixels right
    // of and below the pointer (x, y in the grid's viewport).
    void StringGridProcessListDblClick();
    void StringGridProcessListMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    QString ProcessFileNameOfRow(int row) const;
    std::unique_ptr<ProcessList> processList_;
    void LoadReportLanguage(const QString &fileName);
    void LayoutLeftPanels();
    bool InNormalState() const;
    void SetupChartInteraction();
    bool ChartHasProcess() const;
    void ClearChartMarkers();

    // The export filter components in the order of the preview's export menu.
    std::vector<std::unique_ptr<TfrxCustomExportFilter>> exportFilters_;
    // Per report, the template that could not be loaded.
    std::vector<std::pair<const TfrxReport *, QString>> templateFailures_;

    TComm comm1_;
    RecorderLink link_;
    std::function<void(int)> halt_;
    std::function<bool(const QUrl &)> openUrl_;
    QAction *popupCom_[RecorderLink::ComActionCount] = {};
    QPoint statusBarPress_;
    bool procAlarmEnabled_ = false;
    bool startupTimerReleased_ = false;
    bool exiting_ = false;
    int langImageIndex_ = -1;
    // The process the chart shows: its start and whether its time axis is labelled with dates.
    bool processShown_ = false;
    TDateTime shownStart_ = 0;
    bool shownDateLabels_ = false;
    // The bounds the window has when neither maximised nor minimised (frame position, inside size).
    QPoint normalPos_;
    QSize normalSize_;
    // The chart's mouse state.
    QPoint chartMouse_;
    DragZone dragZone_ = DragZone::None;
    bool chartDoubleClick_ = false;
};

extern TForm1 *Form1;
