#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

// The time seam: every wait, timeout and tick count in the program goes through AppClock(), so tests
// can run on virtual time.
class Clock {
public:
    virtual ~Clock();
    // Monotonic milliseconds; never wraps.
    virtual qint64 TickCount() = 0;
    virtual void Sleep(int ms) = 0;
    // Lets the UI breathe inside a wait.
    virtual void Pump() = 0;
    // Pump for a loop that asks very often (once per row of a report): a clock may skip the asks
    // that come too soon after the last pump. This one pumps every time.
    virtual void PumpOften() { Pump(); }
};

// The clock in force (a RealClock unless replaced).
Clock &AppClock();
// Replaces the clock in force; nullptr restores the real one. The caller keeps ownership.
void SetAppClock(Clock *clock);

// QElapsedTimer's monotonic clock, QThread::msleep, QCoreApplication::processEvents.
class RealClock : public Clock {
public:
    qint64 TickCount() override;
    void Sleep(int ms) override;
    void Pump() override;
    // Pumps when PumpInterval has passed since the last PumpOften that pumped: an event pass per
    // row would cost more than the row, and the UI stays as lively at this rate.
    void PumpOften() override;
    static constexpr qint64 PumpInterval = 10;

private:
    std::atomic<qint64> lastOftenPump_{-PumpInterval};
};

// Virtual time for tests. Time moves only through Sleep and Advance; scheduled callbacks run when
// time reaches them, in time order (scheduling order among equal ticks), with TickCount() reading
// their tick while they run. Callbacks may schedule further callbacks or sleep themselves.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(qint64 start = 0);

    qint64 TickCount() override;
    // Advance(ms); a negative wait counts as zero.
    void Sleep(int ms) override;
    // Runs what is due now, then the pump hook if one is set.
    void Pump() override;

    void Advance(qint64 ms);
    void CallAt(qint64 tick, std::function<void()> fn);
    void CallAfter(qint64 ms, std::function<void()> fn);
    void SetPumpHook(std::function<void()> hook);
    // Callbacks not run yet.
    int PendingCount() const;

private:
    void RunDue(qint64 until);

    mutable std::mutex mutex_;
    qint64 now_;
    quint64 sequence_ = 0;
    std::map<std::pair<qint64, quint64>, std::function<void()>> due_;
    std::function<void()> pumpHook_;
};

// The wall-clock date and time (Now, Date and Time read it): the real local time unless a source
// is set. Tests set a fixed time so that printed dates can be pinned; an empty source restores the
// real time.
QDateTime WallClockNow();
void SetWallClockSource(std::function<QDateTime()> source);

// Puts a clock in force for a scope and restores the previous one after it.
class ScopedAppClock {
public:
    explicit ScopedAppClock(Clock &clock);
    ~ScopedAppClock();
    ScopedAppClock(const ScopedAppClock &) = delete;
    ScopedAppClock &operator=(const ScopedAppClock &) = delete;

private:
    Clock *previous_;
};
