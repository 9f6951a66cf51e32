#pragma once

#include <QString>

struct ProcessHeader;

// The link lamp on the status bar: button face at rest, lime while bytes move, red after a
// silent second.
enum class LinkLamp { Idle, Active, Error };

// The recorder commands whose offer depends on the recorder's firmware (the actions AProcStart,
// AProcStop and AProcAlarm); all disabled when the window opens.
enum class LinkAction { ProcStart, ProcStop, ProcAlarm };

// One entry of the COM menu (actions ACOM1 ... ACOM20).
struct ComActionState {
    bool Visible = false;
    int Tag = 0; // the COM number the entry selects
    QString Caption;
    bool Checked = false;
};

// What the recorder link needs of the main window. The window implements it; the link never sees
// the window's own classes.
class LinkHost {
public:
    virtual ~LinkHost() = default;

    // Status bar. SetStatusBarGeneral shows a text in panel 0 and keeps it in the status history;
    // SetStatusPanelText writes a panel (0 status, 1 second status, 2 port name) without history.
    virtual void SetStatusBarGeneral(const QString &text) = 0;
    virtual void ClearStatus() = 0;
    virtual QString StatusPanelText(int panel) const = 0;
    virtual void SetStatusPanelText(int panel, const QString &text) = 0;

    virtual void SetLinkLamp(LinkLamp lamp) = 0;
    virtual void SetLinkCancelVisible(bool visible) = 0;
    virtual bool LinkCancelVisible() const = 0;

    // The progress bar runs from 0 to its maximum.
    virtual void SetProgressBarVisible(bool visible) = 0;
    virtual void SetProgressBarMax(int max) = 0;
    virtual int ProgressBarPosition() const = 0;
    virtual void SetProgressBarPosition(int position) = 0;

    // COM menu entry 1 ... 20.
    virtual void SetComAction(int index, const ComActionState &state) = 0;

    virtual void SetLinkActionEnabled(LinkAction action, bool enabled) = 0;
    virtual bool LinkActionEnabled(LinkAction action) const = 0;

    // The start-up timer. Release is called once, after it has been disabled for good; the
    // window frees it when the running handler has returned and never fires it again.
    virtual void SetStartupTimerEnabled(bool enabled) = 0;
    virtual void SetStartupTimerInterval(int ms) = 0;
    virtual void ReleaseStartupTimer() = 0;
    // The read from the recorder, as the start-up timer runs it (the window as Sender).
    virtual void RunStartupRead() = 0;

    // Ends the program at once with the exit code, without the window's close steps. Does not
    // return in the program.
    virtual void Halt(int exitCode) = 0;

    // The process archive's list and views.
    virtual bool IsProcessArchived(const ProcessHeader &header) = 0;
    virtual void RefreshProcessList() = 0;
    virtual void SelectLastProcess() = 0;
    // fileName without folder.
    virtual void SelectProcessByName(const QString &fileName) = 0;
    virtual void InitDataTable() = 0;
    virtual void FormResize() = 0;

    // The process list grid: rows from 1, columns 0 to 4 the start date, start time, duration,
    // period and sample count as the list shows them.
    virtual bool ProcessListEmpty() = 0;
    // The first and last selected rows (top <= bottom); false when nothing is selected.
    virtual bool ProcessListSelection(int &top, int &bottom) = 0;
    virtual QString ProcessListCell(int column, int row) = 0;
};
