/*
 * Fires a callback when AppClock() reaches a due tick. The QTimer only wakes the object; FireIfDue
 * then decides by AppClock(), so a wake that comes too early just arms the next one.
 */
#include "platform/rtl/ClockTimer.h"

#include "platform/rtl/Clock.h"

#include <QTimer>

#include <climits>

TClockTimer::TClockTimer(QObject *parent) : QObject(parent), wake_(new QTimer(this))
{
    wake_->setSingleShot(true);
    connect(wake_, &QTimer::timeout, this, [this] { FireIfDue(); });
}

void TClockTimer::SetInterval(int ms)
{
    interval_ = qMax(0, ms);
    if (active_)
        Start();
}

void TClockTimer::Start()
{
    active_ = true;
    due_ = AppClock().TickCount() + interval_;
    ArmWake();
}

void TClockTimer::Stop()
{
    active_ = false;
    wake_->stop();
}

void TClockTimer::ArmWake()
{
    if (!active_) {
        wake_->stop();
        return;
    }
    const qint64 left = due_ - AppClock().TickCount();
    // A wait beyond INT_MAX milliseconds is cut short, and the early wake arms the rest.
    wake_->start(int(qBound<qint64>(0, left, qint64(INT_MAX))));
}

void TClockTimer::FireIfDue()
{
    if (!active_)
        return;
    const qint64 now = AppClock().TickCount();
    if (now < due_) {
        ArmWake();
        return;
    }
    if (singleShot_) {
        // The state is settled before OnTimer runs, so the handler may call Start or Stop and have
        // the last word.
        Stop();
    } else {
        due_ = now + qMax(1, interval_); // a zero interval still lets time move on
        ArmWake();
    }
    if (OnTimer)
        OnTimer();
}

void TClockTimer::RunFor(qint64 ms)
{
    Clock &clock = AppClock();
    const qint64 end = clock.TickCount() + ms;
    for (;;) {
        const qint64 now = clock.TickCount();
        // With an interval of 1000, RunFor(2500) fires at 1000 and 2000, then sleeps the last 500.
        if (active_ && due_ <= end) {
            clock.Sleep(int(qMax<qint64>(0, due_ - now)));
            clock.Pump();
            FireIfDue();
            continue;
        }
        if (now < end) {
            clock.Sleep(int(end - now));
            clock.Pump();
        }
        return;
    }
}
