// The draft pool: dealing, waking, the order drafts are converted in, waiting, and ending with
// threads asleep or queues full.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/TypeInfo.h"
#include "report/excel/DraftPool.h"

namespace {

class NumberedDraft : public TObject
{
public:
    explicit NumberedDraft(int n) : N(n) {}
    int N;
};

// Records the drafts the callback sees, in order; a closed gate holds every callback.
class Recorder
{
public:
    void Call(TObject *draft)
    {
        std::unique_lock<std::mutex> lock(m);
        seen.push_back(static_cast<NumberedDraft *>(draft)->N);
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        changed.notify_all();
    }
    // Until n drafts were seen (false after the time given; the default only a fault reaches).
    bool WaitSeen(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m);
        return changed.wait_for(lock, limit, [&] { return seen.size() >= n; });
    }
    std::vector<int> Seen()
    {
        std::lock_guard<std::mutex> lock(m);
        return seen;
    }

    std::mutex m;
    std::condition_variable changed;
    std::vector<int> seen;
    bool open = true;
};

} // namespace

TEST(DraftPool, DealsToTheLeastBusyThreadAndWakesAtEightQueued)
{
    Recorder rec;
    rec.open = false;
    TDpDraftPool pool(3, 100, [&](TObject *d) { rec.Call(d); });
    for (int i = 1; i <= 6; ++i)
        pool.AddDraft(new NumberedDraft(i));
    EXPECT_EQ(pool.Thread(0)->Queued(), 2);
    EXPECT_EQ(pool.Thread(1)->Queued(), 2);
    EXPECT_EQ(pool.Thread(2)->Queued(), 2);
    // Drafts 1, 4 went to the first thread, 2, 5 to the second, 3, 6 to the third: nobody woke.
    EXPECT_TRUE(rec.Seen().empty());
    for (int i = 7; i <= 21; ++i)
        pool.AddDraft(new NumberedDraft(i));
    EXPECT_FALSE(rec.WaitSeen(1, std::chrono::milliseconds(300)));
    // The first thread's queue now holds 1, 4, ..., 22: 8 drafts, so it wakes and takes 22 first.
    pool.AddDraft(new NumberedDraft(22));
    ASSERT_TRUE(rec.WaitSeen(1));
    EXPECT_EQ(rec.Seen(), std::vector<int>{22});
    for (int i = 23; i <= 24; ++i)
        pool.AddDraft(new NumberedDraft(i));
    rec.Open();
    pool.WaitForThreads();
    EXPECT_EQ(rec.Seen().size(), 24u);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(static_cast<NumberedDraft *>(pool.Draft(i))->N, i + 1);
}

TEST(DraftPool, OneThreadConvertsNewestFirstOnlyWhenWaitedFor)
{
    Recorder rec;
    TDpDraftPool pool(1, 3, [&](TObject *d) { rec.Call(d); });
    for (int i = 1; i <= 3; ++i)
        pool.AddDraft(new NumberedDraft(i));
    EXPECT_FALSE(rec.WaitSeen(1, std::chrono::milliseconds(300)));  // asleep: fewer than 8 queued
    pool.WaitForThreads();
    EXPECT_EQ(rec.Seen(), (std::vector<int>{3, 2, 1}));
}

TEST(DraftPool, EndsEveryThreadAsleepOrWithQueuedDrafts)
{
    {
        TDpDraftPool pool(4, 10, [](TObject *) {});
    }
    Recorder rec;
    rec.open = false;
    {
        TDpDraftPool pool(2, 100, [&](TObject *d) { rec.Call(d); });
        for (int i = 1; i <= 20; ++i)
            pool.AddDraft(new NumberedDraft(i));
        ASSERT_TRUE(rec.WaitSeen(2));
        rec.Open();
    }
    // Each thread finished the draft it held; the queued ones were dropped with the pool.
    EXPECT_LE(rec.Seen().size(), 20u);
}

TEST(DraftPool, FewerDraftsThanAnnouncedDoNotHangAndOneTooManyRaisesOnTheCaller)
{
    Recorder rec;
    TDpDraftPool pool(2, 3, [&](TObject *d) { rec.Call(d); });
    pool.AddDraft(new NumberedDraft(1));
    pool.WaitForThreads();
    EXPECT_EQ(rec.Seen(), std::vector<int>{1});
    pool.AddDraft(new NumberedDraft(2));
    pool.AddDraft(new NumberedDraft(3));
    EXPECT_THROW(pool.AddDraft(new NumberedDraft(4)), Exception);
    pool.WaitForThreads();
    EXPECT_EQ(rec.Seen().size(), 3u);
    EXPECT_EQ(pool.DraftsCount(), 3);

    // No draft at all, and a callback that throws.
    TDpDraftPool empty(2, 5, [](TObject *) { throw Exception(QStringLiteral("failed")); });
    empty.WaitForThreads();
    empty.AddDraft(new NumberedDraft(1));
    empty.WaitForThreads();
}
