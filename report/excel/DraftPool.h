#pragma once

// Worker threads that convert report pages to sheets while the export goes on. The pool knows
// nothing of sheets: it hands each draft to a callback on one of its threads. A thread sleeps until
// 8 drafts have gathered in its queue, or until WaitForThreads or the end of the pool wakes it,
// and takes its drafts newest first. No exception leaves a thread: the callback's own are caught
// and dropped (the filter's callback catches and records its errors itself).

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TObject;
class TDpDraftPool;

// A manual-reset event.
class TDpEvent
{
public:
    void Set();
    void Reset();
    // Until the event is set or stop answers true (stop is read under the event's lock, so a
    // flag set before Set is never missed).
    void Wait(const std::function<bool()> &stop = nullptr);
    bool IsSet();

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FSet = false;
};

class TDpThread
{
public:
    explicit TDpThread(TDpDraftPool *pool);
    // Stops the thread after the draft it converts, and joins it.
    ~TDpThread();
    TDpThread(const TDpThread &) = delete;
    TDpThread &operator=(const TDpThread &) = delete;

    void PushDraft(TObject *draft);
    // The newest queued draft, or nullptr.
    TObject *PopDraft();
    void ForceStart();
    void Stop();
    void Join();
    int Unfinished() const { return FUnfinished.load(); }
    int Queued();

private:
    // Sets started once it has found its queue empty for the first time.
    void Execute(TDpEvent *started);

    TDpDraftPool *FPool;
    std::vector<TObject *> FQueue;
    TDpEvent FWake;
    std::mutex FLock;
    std::atomic<int> FUnfinished{0};
    std::atomic<bool> FStopping{false};
    std::thread FThread;
};

class TDpDraftPool
{
public:
    using TCallback = std::function<void(TObject *draft)>;

    // Starts threadCount threads. At most maxDrafts drafts may be added.
    TDpDraftPool(int threadCount, int maxDrafts, TCallback callback);
    // Wakes and joins every thread (each finishes the draft in hand; queued drafts are not
    // converted), then frees the drafts.
    ~TDpDraftPool();
    TDpDraftPool(const TDpDraftPool &) = delete;
    TDpDraftPool &operator=(const TDpDraftPool &) = delete;

    // Takes the draft and deals it to the thread with the fewest unfinished drafts (the first
    // of equals). One draft more than announced raises here, on the caller's thread.
    void AddDraft(TObject *draft);
    // Wakes every thread and returns once every draft added has been processed.
    void WaitForThreads();
    int DraftsCount();
    // The drafts in the order they were added.
    TObject *Draft(int index);
    int ThreadsCount() const { return int(FThreads.size()); }
    TDpThread *Thread(int index) const { return FThreads[size_t(index)].get(); }

private:
    friend class TDpThread;
    void DraftProcessed();
    void Run(TObject *draft);

    std::vector<std::unique_ptr<TObject>> FDrafts;
    int FMaxDrafts;
    int FAdded = 0;
    int FProcessed = 0;
    TDpEvent FDone;
    TCallback FCallback;
    std::vector<std::unique_ptr<TDpThread>> FThreads;
    std::mutex FLockSheets;
    std::mutex FLockDraftSheets;
};
