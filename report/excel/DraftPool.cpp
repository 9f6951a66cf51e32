/*
 * Spreads drafts over worker threads and tells the caller when all are done. AddDraft counts a
 * draft, stores it in the pool, which owns it, and queues a bare pointer with the least loaded
 * thread. That thread pops it, runs the callback and reports back; when the processed count
 * reaches the added count, the done event is set and WaitForThreads returns. With no threads the
 * callback runs inside AddDraft.
 */
#include "report/excel/DraftPool.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/TypeInfo.h"

// ---- event -----------------------------------------------------------------------------------

void TDpEvent::Set()
{
    std::lock_guard<std::mutex> lock(FLock);
    FSet = true;
    // Notifying under the lock keeps a waiter from returning, and from destroying an event on its
    // own stack, before the notification is finished.
    FChanged.notify_all();
}

void TDpEvent::Reset()
{
    std::lock_guard<std::mutex> lock(FLock);
    FSet = false;
}

bool TDpEvent::IsSet()
{
    std::lock_guard<std::mutex> lock(FLock);
    return FSet;
}

void TDpEvent::Wait(const std::function<bool()> &stop)
{
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [&] { return FSet || (stop && stop()); });
}

// ---- thread ----------------------------------------------------------------------------------

TDpThread::TDpThread(TDpDraftPool *pool) : FPool(pool)
{
    // The thread is running and asleep when the constructor returns, so that drafts are dealt
    // to sleeping threads from the first one on.
    TDpEvent asleep;
    FThread = std::thread([this, &asleep] { Execute(&asleep); });
    asleep.Wait();
}

TDpThread::~TDpThread()
{
    Stop();
    Join();
}

void TDpThread::Stop()
{
    // The flag is set before the wake, so a thread that wakes finds it.
    FStopping = true;
    FWake.Set();
}

void TDpThread::Join()
{
    if (FThread.joinable())
        FThread.join();
}

void TDpThread::PushDraft(TObject *draft)
{
    // Counted before the draft can be popped, so the count cannot fall below zero. It includes the
    // draft being converted, unlike Queued.
    ++FUnfinished;
    std::lock_guard<std::mutex> lock(FLock);
    FQueue.push_back(draft);
    if (FQueue.size() == 8)
        FWake.Set();
}

TObject *TDpThread::PopDraft()
{
    std::lock_guard<std::mutex> lock(FLock);
    // The queue is checked and the event reset under the lock that PushDraft and ForceStart hold
    // while setting it, so a wake for a newer draft is not wiped out.
    if (FQueue.empty()) {
        // Nothing to do: sleep until the next wake.
        FWake.Reset();
        return nullptr;
    }
    TObject *draft = FQueue.back();
    FQueue.pop_back();
    if (FQueue.empty())
        FWake.Reset();
    return draft;
}

int TDpThread::Queued()
{
    std::lock_guard<std::mutex> lock(FLock);
    return int(FQueue.size());
}

void TDpThread::ForceStart()
{
    std::lock_guard<std::mutex> lock(FLock);
    FWake.Set();
}

void TDpThread::Execute(TDpEvent *started)
{
    for (;;) {
        TObject *draft = FStopping ? nullptr : PopDraft();
        if (!draft) {
            if (started) {
                started->Set();
                // The event lives on the constructor's stack and is gone once the constructor
                // returns, so it is used only once.
                started = nullptr;
            }
            if (FStopping)
                return;
            // PopDraft may have reset a wake sent by Stop, so the stop flag is tested as well.
            FWake.Wait([this] { return FStopping.load(); });
            continue;
        }
        FPool->Run(draft);
        // Lowered before the pool is told, so the counts are already down when WaitForThreads
        // returns.
        --FUnfinished;
        FPool->DraftProcessed();
    }
}

// ---- pool ------------------------------------------------------------------------------------

TDpDraftPool::TDpDraftPool(int threadCount, int maxDrafts, TCallback callback)
    : FMaxDrafts(maxDrafts), FCallback(std::move(callback))
{
    // Set from the start, so that waiting on a pool without drafts returns at once.
    FDone.Set();
    for (int i = 0; i < threadCount; ++i)
        FThreads.push_back(std::make_unique<TDpThread>(this));
}

TDpDraftPool::~TDpDraftPool()
{
    // All threads are told first, so they finish their drafts side by side. They are joined here
    // because the pool's mutexes, declared after FThreads, would otherwise be destroyed while
    // threads still use them.
    for (auto &thread : FThreads)
        thread->Stop();
    FThreads.clear();
}

void TDpDraftPool::Run(TObject *draft)
{
    try {
        if (FCallback)
            FCallback(draft);
    } catch (...) {
        // The callback reports its own failures; nothing may leave the thread.
    }
}

void TDpDraftPool::AddDraft(TObject *draft)
{
    // Owned from the first line, so a draft refused by the limit is freed.
    std::unique_ptr<TObject> owned(draft);
    {
        std::lock_guard<std::mutex> lock(FLockDraftSheets);
        if (FAdded >= FMaxDrafts)
            throw Exception(QStringLiteral("Draft pool is performed to process more sheets that specified at its creation"));
        ++FAdded;
        FDone.Reset();
    }
    {
        std::lock_guard<std::mutex> lock(FLockSheets);
        FDrafts.push_back(std::move(owned));
    }
    if (FThreads.empty()) {
        Run(draft);
        DraftProcessed();
        return;
    }
    TDpThread *target = FThreads.front().get();
    for (auto &thread : FThreads)
        if (thread->Unfinished() < target->Unfinished())
            target = thread.get();
    target->PushDraft(draft);
}

void TDpDraftPool::DraftProcessed()
{
    std::lock_guard<std::mutex> lock(FLockDraftSheets);
    ++FProcessed;
    if (FProcessed >= FAdded)
        FDone.Set();
}

void TDpDraftPool::WaitForThreads()
{
    // A queue with fewer than 8 drafts has not woken its thread, so without this the wait might
    // not end.
    for (auto &thread : FThreads)
        thread->ForceStart();
    FDone.Wait();
}

int TDpDraftPool::DraftsCount()
{
    std::lock_guard<std::mutex> lock(FLockSheets);
    return int(FDrafts.size());
}

TObject *TDpDraftPool::Draft(int index)
{
    std::lock_guard<std::mutex> lock(FLockSheets);
    return FDrafts[size_t(index)].get();
}
