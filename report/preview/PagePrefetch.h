#pragma once

// Rebuilding the next pages of a walk over the store (an export, a print run) on worker threads
// while the walk's own thread works on the current one, and freeing finished pages there.
//
// The walk declares the page indices it will ask for, in order. GetPage then takes a page from
// here when it is one of the next few of that plan; anything else (a page out of plan, a page the
// workers have not begun) GetPage rebuilds itself, as without workers. A worker rebuilds from
// what the store does not change during a walk (the page elements, the source pages as saved
// once when the walk begins, the dictionary, the pictures under the store's lock) and keeps its
// own reading cache, so that the pages are the very ones the walk's thread would have made. A
// rebuild's exception is raised by the GetPage that asks for the page.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "report/preview/PreviewPages.h"

class TfrxXMLItem;

class TfrxPagePrefetch
{
public:
    // Workers a walk gets: none unless frxSetPrefetchThreads set a number (tests, benchmarks). The
    // walk's thread rebuilding each page into the objects of the pages it has finished with is
    // faster than any number of workers, whose pages reach it from another processor's cache: on
    // the largest report, 8 processors, HTML took 85 ms alone and 200 ms with three workers, PDF 105
    // and 130, ODS 150 and 160; on 2 processors with one worker every export was slower still.
    static int DefaultThreads();
    // Pages rebuilt ahead of the one being walked.
    static constexpr int Ahead = 6;

    // Starts the workers; the store's elements of the first pages are loaded here, the others as
    // the walk goes on.
    TfrxPagePrefetch(TfrxPreviewPages *store, std::vector<int> plan, int threads);
    // Stops the workers (each ends the page it is on) and frees every page not taken.
    ~TfrxPagePrefetch();
    TfrxPagePrefetch(const TfrxPagePrefetch &) = delete;
    TfrxPagePrefetch &operator=(const TfrxPagePrefetch &) = delete;

    // The page of index when it is among the plan's next ones and a worker has it or is on it
    // (waits for it; the pages planned before it are dropped). nullptr when the caller is to
    // rebuild it. Raises what its rebuild raised; error is the rebuild's line for the error list.
    std::unique_ptr<TfrxReportPage> Take(int index, QString &error);
    // Frees the pages on a worker; their text objects are kept for the next pages (those the
    // walk's thread made by it, the others by the worker that made them).
    void Dispose(std::vector<std::unique_ptr<TfrxReportPage>> pages);

private:
    struct Slot
    {
        int Index = 0;
        TfrxXMLItem *Element = nullptr;
        enum State { Waiting, Building, Done } Status = Waiting;
        std::unique_ptr<TfrxReportPage> Page;
        std::exception_ptr Error;
        QString Message;
        int Worker = 0;
    };

    void Run(int worker);
    // Loads the elements of the plan's next Ahead pages and offers them to the workers (mutex_
    // held).
    void Offer();
    // Drops the slots before position to (mutex_ held).
    void DropBefore(size_t to);

    TfrxPreviewPages *store_;
    std::vector<Slot> slots_;
    // The store's source pages as saved for their copies: workers load these instead of saving
    // the shared pages themselves.
    std::vector<QByteArray> sourceImages_;
    size_t next_ = 0;    // the walk's next plan position
    size_t claimed_ = 0; // the next position for a worker
    size_t offered_ = 0; // positions below are loaded and may be built
    bool stop_ = false;
    // Pages to free, a list a worker; a worker frees those it built.
    std::vector<std::vector<std::unique_ptr<TfrxReportPage>>> trash_;
    std::unordered_map<const TfrxReportPage *, int> builtBy_;
    size_t nextTrash_ = 0;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
};

// Tests: the number of workers every walk gets from now on; -1 goes back to DefaultThreads.
void frxSetPrefetchThreads(int threads);
// Tests: whether walks rebuild pages into the text objects of the pages they have finished with
// (on by default); off, every page is rebuilt into new objects.
void frxSetObjectReuse(bool reuse);
bool frxObjectReuse();
// Tests: when on, a walk that reaches a planned page no worker has begun waits for a worker to
// make it instead of rebuilding it itself, so that workers make the walk's pages however the
// threads are scheduled.
void frxSetPrefetchWalkWaits(bool waits);
