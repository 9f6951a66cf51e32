#pragma once

#include "link/LinkHost.h"
#include "platform/rtl/ClockTimer.h"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class RecorderLink;

// A small round lamp: button face at rest, lime while the recorder is polled, red on error.
class LampShape : public QWidget {
    Q_OBJECT

public:
    explicit LampShape(QWidget *parent = nullptr);
    void SetLamp(LinkLamp lamp);
    LinkLamp Lamp() const { return lamp_; }
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LinkLamp lamp_ = LinkLamp::Idle;
};

// The diagnostics dialog: polls the recorder with 0B F4 and shows its clock, the battery figures of
// the last registration, the humidity sensor's readings and the shrinkage against a zero the user
// sets. The answer (6 + 4 + 16 + 22 bytes, no checksum) is taken part by part, so a cut answer still
// shows its early parts. With auto-repeat on, polls keep a fixed rhythm of the chosen period.
//
// Timer1 counts in AppClock() ticks. In the program a QTimer wakes it while the dialog's modal loop
// runs; tests drive it with RunFor, so every wait happens in virtual time.
class TfrmTest : public QDialog {
    Q_OBJECT

public:
    static constexpr int FirstPollDelayMs = 100;
    static constexpr int PeriodCount = 10;              // 1 ... 10 seconds
    static constexpr qint64 ClockToleranceSeconds = 30; // a recorder clock further off shows red

    explicit TfrmTest(RecorderLink &link, QWidget *parent = nullptr);
    ~TfrmTest() override;

    // Titles.
    QLabel *lblTitle;
    QLabel *lblDateTimeTitle;
    QLabel *lblTitle2;
    QLabel *lblTTitle;
    QLabel *lblRhTitle;
    QLabel *lblLTitle;
    // Values.
    QLabel *LabelDateTime;
    QLabel *LabelU;
    QLabel *LabelDU;
    QLabel *LabelT;
    QLabel *LabelRh;
    QLabel *LabelL;
    // Service values, hidden until the A key.
    QLabel *LabelAlarm;
    QLabel *LableSHTType;
    LampShape *ShapeLink;
    QPushButton *btnMeas;
    QPushButton *btnSet0;
    QPushButton *ButtonExit;
    QCheckBox *CheckBoxAutoRetry;
    QComboBox *ComboBoxPeriod;
    QLabel *Label1; // hidden; carries the check box caption

    // The last shrinkage word read and the word taken as zero.
    quint16 ShrinkRaw = 0;
    quint16 ShrinkZero = 0;

    // The poll.
    void Timer1Timer();
    void btnMeasClick();
    void CheckBoxAutoRetryClick();
    void ComboBoxPeriodChange();
    void btnSet0Click();
    void ButtonExitClick();
    void FormKeyUp(int key);

    // Timer1: a periodic timer on AppClock() ticks. Enabling it, or changing its interval while it
    // runs, starts its count anew.
    void SetTimer1Enabled(bool enabled);
    void SetTimer1Interval(int ms);
    bool Timer1Enabled() const { return Timer1->IsActive(); }
    int Timer1Interval() const { return Timer1->Interval(); }
    qint64 Timer1Due() const { return Timer1->Due(); }
    // Lets `ms` of AppClock() time pass as the dialog's modal loop would: sleeps up to each due
    // tick of Timer1 and fires it.
    void RunFor(qint64 ms);

protected:
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void ReadSettings(int &period, bool &autoRetry) const;
    void WriteSetting(const QString &key, const QString &value);
    void FitToContents();
    // The parts of one poll, each read once the parts before it arrived; each answers whether its
    // part arrived and shows its "not read" texts when it did not.
    bool ReadClockPart();
    bool ReadAlarmPart();
    bool ReadSparePart(bool earlierArrived);
    bool ReadSensorPart(bool earlierArrived);
    bool WaitPart(int length);

    RecorderLink &link_;
    TClockTimer *Timer1;
};
