#pragma once

#include "link/EscapeDialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

// The job of the next registration: sampling period, duration and start delay, with the sample
// count and the share of the recorder's memory they take. Edits DeviceImage's job fields in place
// while the user types; the caller writes the job when the dialog closes with Accepted.
class TfrmJob : public EscapeDialog {
public:
    static constexpr int MemoryBytes = 130240; // the recorder's sample memory
    static constexpr int MaxPeriod = 240;      // minutes
    static constexpr int BadCount = 100000;    // the count shown when a text is not a whole number
    static constexpr int LabelGap = 10;        // between a label's right edge and EditPointPeriod

    explicit TfrmJob(QWidget *parent = nullptr);

    QGroupBox *GroupBoxJob;
    QLabel *lblPeriod;
    QLineEdit *EditPointPeriod;
    QLabel *lblPeriodBnd;
    QLabel *lblDuration;
    QLineEdit *EditDuration;
    QLabel *LabelDuration;
    QLabel *lblCnt;
    QLineEdit *EditPoints;
    QLabel *lblMemory;
    QLineEdit *EditMemory;
    QLabel *lblDelay;
    QLabel *lblDelay2;
    QTimeEdit *DTPickerStartDelay;
    QPushButton *btnWrite;
    QPushButton *btnCancel;

    void FormCreate();
    void EditDurationChange();
    void DTPickerStartDelayChange();
    void btnWriteClick();
    // The typed text of a key in EditPointPeriod or EditDuration: true when the key is refused
    // (only digits, "." and backspace are typed; keys without a printable character pass).
    bool EditDurationKeyPress(const QString &text);

    // The sample count limit for a channel count (3, 4 or 5; others count as 3).
    static int MaxSampleCount(int channels);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Right edge of the label LabelGap pixels left of EditPointPeriod.
    void PlaceLeftOfPeriod(QLabel *label);
};
