#pragma once

#include <QWidget>

#include "platform/rtl/SysUtils.h"

struct DockRect;

class QPlainTextEdit;
class QTimer;

// The status history window: every status text with its time, and its docking state in Tag.
class TfrmStatus : public QWidget
{
    Q_OBJECT
public:
    // Lines kept in the memo; older ones are dropped so a long diagnostics session cannot grow it
    // without limit.
    static constexpr int MaxLines = 10000;

    // A window of its own that stays with the main window (owned by it when given).
    // storedHeight: frmStatus/Height from Kilnar.ini; limited to the screen height.
    explicit TfrmStatus(QWidget *mainWindow = nullptr, int storedHeight = 150);

    QPlainTextEdit *Memo1 = nullptr;
    QTimer *TimerSaveFormParam = nullptr;
    int Tag = 0; // StatusDocking.h

    // Appends "hh:mm:ss,z: text" for the given time.
    void AddLine(TDateTime when, const QString &text);
    // The window's texts in the program's language of the moment.
    void ApplyTexts();
    QStringList Lines() const;

    // Docking to the main window (rules in StatusDocking.h).
    void Snap();          // the timer's action, also called directly
    void Toggle();        // the status panel button: show docked, or hide and free
    void MainWindowMoved(const QPoint &oldPos, const QPoint &newPos);
    void MainWindowResized();

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormCreate(int storedHeight);
    void DockingTest();
    void Place(const QRect &frame);
    QWidget *main_ = nullptr;
    bool placing_ = false;
};

// "hh:mm:ss,z: text": the time to tenths of a second.
QString StatusHistoryLine(TDateTime when, const QString &text);

// The history window; null until the main window creates it after start-up.
extern TfrmStatus *frmStatus;

// Status panel 0 and 1 of the main window; the main window implements it.
class StatusPanels
{
public:
    virtual ~StatusPanels() = default;
    virtual void SetPanelText(int index, const QString &text) = 0;
};

// Shows the text in panel 0 and, once the history window exists, adds it there with the time.
void SetStatusBarGeneral(StatusPanels *panels, const QString &text);
// Empties panels 0 and 1.
void ClearStatus(StatusPanels *panels);
