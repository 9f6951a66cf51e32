#include "report/preview/PagePrefetch.h"

#include <algorithm>
#include <atomic>

#include "platform/rtl/Streams.h"
#include "report/core/ReportPages.h"
#include "report/core/Serializer.h"
#include "report/core/XMLDocument.h"

namespace {

std::atomic<int> gThreads{-1};
std::atomic<bool> gWalkWaits{false};
std::atomic<bool> gObjectReuse{true};

} // namespace

void frxSetObjectReuse(bool reuse)
{
    gObjectReuse = reuse;
}

bool frxObjectReuse()
{
    return gObjectReuse;
}

void frxSetPrefetchThreads(int threads)
{
    gThreads = threads;
}

void frxSetPrefetchWalkWaits(bool waits)
{
    gWalkWaits = waits;
}

int TfrxPagePrefetch::DefaultThreads()
{
    return std::max(0, gThreads.load());
}

TfrxPagePrefetch::TfrxPagePrefetch(TfrxPreviewPages *store, std::vector<int> plan, int threads) : store_(store)
{
    TfrxXMLItem *pages = store->PagesElement();
    slots_.resize(plan.size());
    for (size_t i = 0; i < plan.size(); ++i) {
        slots_[i].Index = plan[i];
        slots_[i].Element = pages->GetItems(plan[i]);
    }
    // Saving marks the page as being written: the shared pages are saved on the walk's thread.
    for (int i = 0; i < store->SourcePageCount(); ++i)
        sourceImages_.push_back(store->SourceImage(i));
    trash_.resize(size_t(threads));
    {
        std::lock_guard lock(mutex_);
        Offer();
    }
    threads_.reserve(size_t(threads));
    try {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this, i] { Run(i); });
    } catch (...) {
        // No thread to be had: the started ones end, the walk rebuilds its pages itself.
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        for (std::thread &thread : threads_)
            thread.join();
        threads_.clear();
        throw;
    }
}

TfrxPagePrefetch::~TfrxPagePrefetch()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
}

void TfrxPagePrefetch::Offer()
{
    const size_t end = std::min(slots_.size(), next_ + Ahead);
    for (; offered_ < end; ++offered_)
        store_->FDocument.LoadItem(slots_[offered_].Element);
    work_.notify_all();
}

void TfrxPagePrefetch::DropBefore(size_t to)
{
    for (size_t position = next_; position < to; ++position) {
        Slot &slot = slots_[position];
        if (slot.Page)
            trash_[size_t(slot.Worker)].push_back(std::move(slot.Page));
        slot.Error = nullptr;
    }
    next_ = to;
    claimed_ = std::max(claimed_, to);
    offered_ = std::max(offered_, to);
}

std::unique_ptr<TfrxReportPage> TfrxPagePrefetch::Take(int index, QString &error)
{
    std::unique_lock lock(mutex_);
    const size_t end = std::min(slots_.size(), next_ + Ahead);
    size_t position = next_;
    while (position < end && slots_[position].Index != index)
        ++position;
    if (position == end)
        return nullptr;
    DropBefore(position);
    Slot &slot = slots_[position];
    if (slot.Status == Slot::Waiting && !gWalkWaits) {
        // No worker has begun it: the walk's own thread is the quickest.
        next_ = claimed_ = position + 1;
        Offer();
        return nullptr;
    }
    work_.notify_all();
    done_.wait(lock, [&slot] { return slot.Status == Slot::Done; });
    next_ = position + 1;
    Offer();
    std::unique_ptr<TfrxReportPage> page = std::move(slot.Page);
    const std::exception_ptr raised = std::exchange(slot.Error, nullptr);
    error = slot.Message;
    if (page)
        builtBy_[page.get()] = slot.Worker;
    lock.unlock();
    if (raised)
        std::rethrow_exception(raised);
    return page;
}

void TfrxPagePrefetch::Dispose(std::vector<std::unique_ptr<TfrxReportPage>> pages)
{
    // A page goes back to the worker whose allocations it holds, which keeps its objects for its
    // next pages. The walk's thread keeps those of the pages it made itself (out of the lock: the
    // workers go on meanwhile) and leaves the rest to a worker to free.
    std::vector<int> builders(pages.size(), -1);
    {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < pages.size(); ++i)
            if (const auto it = builtBy_.find(pages[i].get()); it != builtBy_.end()) {
                builders[i] = it->second;
                builtBy_.erase(it);
            }
    }
    for (size_t i = 0; i < pages.size(); ++i)
        if (builders[i] < 0 && store_->Walking())
            store_->FRebuildCache.KeepObjects(pages[i].get());
    {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < pages.size(); ++i) {
            const size_t worker = builders[i] >= 0 ? size_t(builders[i]) : nextTrash_++ % trash_.size();
            trash_[worker].push_back(std::move(pages[i]));
        }
    }
    work_.notify_all();
}

void TfrxPagePrefetch::Run(int worker)
{
    TfrxRebuildCache cache;
    cache.SourceImages = &sourceImages_;
    cache.SourcesFixed = true;
    std::vector<std::unique_ptr<TfrxReportPage>> &trash = trash_[size_t(worker)];
    std::unique_lock lock(mutex_);
    for (;;) {
        // Freeing first: the next rebuild then takes memory this thread has just given back, and
        // pages never pile up behind rebuilds that cannot keep up.
        if (!trash.empty()) {
            std::vector<std::unique_ptr<TfrxReportPage>> freed;
            freed.swap(trash);
            lock.unlock();
            if (store_->Walking())
                for (const std::unique_ptr<TfrxReportPage> &page : freed)
                    cache.KeepObjects(page.get());
            freed.clear();
            lock.lock();
            continue;
        }
        if (!stop_ && claimed_ < offered_) {
            const size_t position = claimed_++;
            Slot &slot = slots_[position];
            slot.Status = Slot::Building;
            slot.Worker = worker;
            TfrxXMLItem *element = slot.Element;
            const int index = slot.Index;
            lock.unlock();
            std::unique_ptr<TfrxReportPage> page;
            std::exception_ptr raised;
            QString message;
            try {
                page = store_->Rebuild(element, index, cache, message);
            } catch (...) {
                raised = std::current_exception();
            }
            lock.lock();
            if (position < next_) {
                // The walk has passed it by.
                if (page)
                    trash.push_back(std::move(page));
            } else {
                slot.Page = std::move(page);
                slot.Error = raised;
                slot.Message = message;
            }
            slot.Status = Slot::Done;
            done_.notify_all();
            continue;
        }
        if (stop_)
            return;
        work_.wait(lock);
    }
}
