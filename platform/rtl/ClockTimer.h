#pragma once

#include <QObject>
#include <QtGlobal>

#include <functional>

class QTimer;

// A timer counting in AppClock() ticks, so that tests run it on virtual time. In the program a
// QTimer wakes it when the interval has passed; tests let time pass with RunFor.
class TClockTimer : public QObject
{
    Q_OBJECT
public:
    explicit TClockTimer(QObject *parent = nullptr);

    int Interval() const { return interval_; }
    void SetInterval(int ms);
    bool SingleShot() const { return singleShot_; }
    void SetSingleShot(bool on) { singleShot_ = on; }
    // Starting a running timer starts its count anew.
    void Start();
    void Stop();
    bool IsActive() const { return active_; }
    qint64 Due() const { return due_; }

    std::function<void()> OnTimer;

    // Lets ms of AppClock() time pass, firing the timer at each due tick on the way.
    void RunFor(qint64 ms);

private:
    void FireIfDue();
    void ArmWake();

    int interval_ = 1000;
    bool singleShot_ = false;
    bool active_ = false;
    qint64 due_ = 0;
    QTimer *wake_;
};
