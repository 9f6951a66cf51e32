#include <gtest/gtest.h>

#include <QTimer>

#include <string>

#include "platform/rtl/Clock.h"

TEST(VirtualClock, SleepRunsDueCallbacksInTimeOrderAtTheirTick)
{
    VirtualClock clock(1000);
    std::string log;
    auto note = [&](const char *what) {
        return [&, what] { log += what + std::to_string(clock.TickCount()) + " "; };
    };
    clock.CallAt(1300, note("c"));
    clock.CallAfter(100, note("a"));
    clock.CallAt(1100, note("b")); // same tick as "a": scheduling order
    clock.CallAt(1250, [&] {
        log += "d ";
        clock.CallAfter(0, note("e"));   // due at once, still inside this sleep
        clock.CallAfter(500, note("f")); // beyond this sleep
    });
    clock.Sleep(300);
    EXPECT_EQ(log, "a1100 b1100 d e1250 c1300 ");
    EXPECT_EQ(clock.TickCount(), 1300);
    EXPECT_EQ(clock.PendingCount(), 1);

    clock.Sleep(-5); // a negative wait is no wait
    EXPECT_EQ(clock.TickCount(), 1300);
    clock.Advance(449);
    EXPECT_EQ(clock.PendingCount(), 1);
    clock.Advance(1);
    EXPECT_EQ(log, "a1100 b1100 d e1250 c1300 f1750 ");
    EXPECT_EQ(clock.TickCount(), 1750);
}

TEST(VirtualClock, PumpRunsOnlyWhatIsDueThenTheHook)
{
    VirtualClock clock;
    std::string log;
    clock.CallAt(-10, [&] { log += "late "; }); // in the past: runs at the next chance, time stays
    clock.CallAt(5, [&] { log += "future "; });
    clock.SetPumpHook([&] { log += "hook "; });
    clock.Pump();
    EXPECT_EQ(log, "late hook ");
    EXPECT_EQ(clock.TickCount(), 0);

    // A callback that sleeps moves time on for everyone, and a wait loop on the clock terminates.
    clock.CallAt(5, [&] { clock.Sleep(95); }); // first 10 ms step ends at 100
    const qint64 start = clock.TickCount();
    int turns = 0;
    while (clock.TickCount() - start < 2000) {
        clock.Pump();
        clock.Sleep(10);
        ++turns;
    }
    EXPECT_EQ(clock.TickCount(), 2000);
    EXPECT_EQ(turns, 191);
    EXPECT_EQ(clock.PendingCount(), 0);
}

TEST(AppClock, ScopedReplacementAndRestore)
{
    Clock *real = &AppClock();
    EXPECT_NE(dynamic_cast<RealClock *>(real), nullptr);
    {
        VirtualClock outer(10), inner(20);
        ScopedAppClock a(outer);
        EXPECT_EQ(AppClock().TickCount(), 10);
        {
            ScopedAppClock b(inner);
            EXPECT_EQ(AppClock().TickCount(), 20);
        }
        EXPECT_EQ(&AppClock(), &outer);
        SetAppClock(nullptr);
        EXPECT_EQ(&AppClock(), real);
        SetAppClock(&inner);
    }
    EXPECT_EQ(&AppClock(), real);
}

TEST(RealClock, IsMonotonicSleepsAndPumpsEvents)
{
    RealClock clock;
    const qint64 t0 = clock.TickCount();
    EXPECT_GT(t0, 0);
    clock.Sleep(20);
    EXPECT_GE(clock.TickCount() - t0, 20);
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    clock.Pump();
    EXPECT_TRUE(fired);
}

// A loop that pumps once per item gets an event pass on its first ask, none on an ask right
// after it, and one again once the interval has passed.
TEST(RealClock, PumpOftenSkipsAsksSoonAfterAPump)
{
    RealClock clock;
    int fired = 0;
    QTimer::singleShot(0, [&] { ++fired; });
    const qint64 t0 = clock.TickCount();
    clock.PumpOften();
    EXPECT_EQ(fired, 1);
    QTimer::singleShot(0, [&] { ++fired; });
    clock.PumpOften();
    // A machine too busy to ask again within the interval has nothing to skip.
    if (clock.TickCount() - t0 < RealClock::PumpInterval)
        EXPECT_EQ(fired, 1);
    clock.Sleep(int(RealClock::PumpInterval) + 2);
    clock.PumpOften();
    EXPECT_EQ(fired, 2);
}
