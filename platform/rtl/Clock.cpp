/*
 * Answers questions about elapsed time through one replaceable clock pointer, and questions about
 * the wall-clock date through a separate replaceable function. The real clock asks Qt, while the
 * virtual one keeps a tick count and a map of callbacks ordered by due tick. Sleep, Pump and
 * Advance on virtual time all go through RunDue, which moves the count to a callback's tick and
 * runs it with the mutex released.
 */
#include "platform/rtl/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace {

RealClock &TheRealClock()
{
    static RealClock clock;
    return clock;
}

std::atomic<Clock *> current{nullptr};

} // namespace

Clock::~Clock() = default;

Clock &AppClock()
{
    Clock *c = current.load();
    return c ? *c : TheRealClock();
}

void SetAppClock(Clock *clock)
{
    current.store(clock);
}

qint64 RealClock::TickCount()
{
    // The monotonic clock's reading (milliseconds since boot on Linux).
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference();
}

void RealClock::Sleep(int ms)
{
    if (ms > 0)
        QThread::msleep(ulong(ms));
}

void RealClock::Pump()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void RealClock::PumpOften()
{
    const qint64 now = TickCount();
    qint64 last = lastOftenPump_.load(std::memory_order_relaxed);
    // Of two threads that read the same last tick, only one wins the exchange and pumps. After a
    // pump at 100, an ask at 105 returns and one at 110 pumps.
    if (now - last < PumpInterval || !lastOftenPump_.compare_exchange_strong(last, now, std::memory_order_relaxed))
        return;
    Pump();
}

VirtualClock::VirtualClock(qint64 start) : now_(start) {}

qint64 VirtualClock::TickCount()
{
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::Sleep(int ms)
{
    Advance(ms);
}

void VirtualClock::Pump()
{
    RunDue(TickCount());
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the hook runs unlocked and may itself use the clock.
        hook = pumpHook_;
    }
    if (hook)
        hook();
}

void VirtualClock::Advance(qint64 ms)
{
    const qint64 target = TickCount() + std::max<qint64>(ms, 0);
    RunDue(target);
    std::lock_guard lock(mutex_);
    // A callback that slept may have taken time past the target: from 100, Advance(50) with a
    // callback at 120 that sleeps 100 ends at 220, not 150.
    now_ = std::max(now_, target);
}

void VirtualClock::CallAt(qint64 tick, std::function<void()> fn)
{
    std::lock_guard lock(mutex_);
    // The sequence number keeps the keys distinct, so callbacks for one tick all stay, in
    // scheduling order.
    due_.emplace(std::make_pair(tick, sequence_++), std::move(fn));
}

void VirtualClock::CallAfter(qint64 ms, std::function<void()> fn)
{
    std::lock_guard lock(mutex_);
    due_.emplace(std::make_pair(now_ + std::max<qint64>(ms, 0), sequence_++), std::move(fn));
}

void VirtualClock::SetPumpHook(std::function<void()> hook)
{
    std::lock_guard lock(mutex_);
    pumpHook_ = std::move(hook);
}

int VirtualClock::PendingCount() const
{
    std::lock_guard lock(mutex_);
    return int(due_.size());
}

// Runs the callbacks due up to `until`, earliest first. The lock is not held while one runs, so a
// callback may use the clock.
void VirtualClock::RunDue(qint64 until)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        auto it = due_.begin();
        if (it == due_.end() || it->first.first > until)
            return;
        std::function<void()> fn = std::move(it->second);
        // A callback scheduled for a tick already past must not turn time back.
        now_ = std::max(now_, it->first.first);
        // Erased before it runs, so that a callback that sleeps does not meet itself in the nested
        // RunDue.
        due_.erase(it);
        lock.unlock();
        fn();
        lock.lock();
    }
}

ScopedAppClock::ScopedAppClock(Clock &clock) : previous_(current.exchange(&clock)) {}

ScopedAppClock::~ScopedAppClock()
{
    current.store(previous_);
}

namespace {
std::function<QDateTime()> &WallClockSource()
{
    static std::function<QDateTime()> source;
    return source;
}
}  // namespace

QDateTime WallClockNow()
{
    const auto &source = WallClockSource();
    return source ? source() : QDateTime::currentDateTime();
}

void SetWallClockSource(std::function<QDateTime()> source)
{
    WallClockSource() = std::move(source);
}
