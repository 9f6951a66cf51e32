/*
 * Holds untyped pointers in items_ and keeps its own figure, capacity_, which decides when Grow
 * runs. Adding, replacing or removing a non-null item calls Notify after the array has changed, so
 * an override sees the new state. Reordering through Exchange, Move or Sort sends no notification.
 * A bad index raises EListError before anything in the list is touched.
 */
#include "platform/rtl/List.h"

TList::~TList()
{
    // During destruction virtual calls stop at this class, so an override of Clear or Notify in a
    // subclass is not reached from here. A subclass that must see lnDeleted for its last items has
    // to clear itself in its own destructor.
    Clear();
}

void TList::Error(const QString& format, qint64 data)
{
    // Throws on each call, which is why the callers go on without a return after their range
    // checks.
    throw EListError(QString(format).replace(QLatin1String("%d"), QString::number(data)));
}

static const QString kIndexError = QStringLiteral("List index out of bounds (%d)");

void TList::Grow()
{
    // The step depends on the current capacity: 0 grows to 4, 8 to 12, 12 to 28, and 76 to 95 (a
    // quarter more).
    int delta;
    if (capacity_ > 64)
        delta = capacity_ / 4;
    else if (capacity_ > 8)
        delta = 16;
    else
        delta = 4;
    SetCapacity(capacity_ + delta);
}

int TList::Add(void* item)
{
    const int result = Count();
    if (result == capacity_)
        Grow();
    items_.push_back(item);
    if (item)
        Notify(item, lnAdded);
    return result;
}

void TList::Insert(int index, void* item)
{
    if (index < 0 || index > Count())
        Error(kIndexError, index);
    if (Count() == capacity_)
        Grow();
    items_.insert(items_.begin() + index, item);
    if (item)
        Notify(item, lnAdded);
}

void TList::Delete(int index)
{
    if (index < 0 || index >= Count())
        Error(kIndexError, index);
    void* item = items_[index];
    items_.erase(items_.begin() + index);
    if (item)
        Notify(item, lnDeleted);
}

int TList::Remove(void* item)
{
    const int index = IndexOf(item);
    if (index >= 0)
        Delete(index);
    return index;
}

void* TList::Extract(void* item)
{
    const int index = IndexOf(item);
    if (index < 0)
        return nullptr;
    // Taken out without Delete, so that a subclass gets lnExtracted instead of lnDeleted and can
    // tell handing an item over from dropping it.
    void* result = items_[index];
    items_.erase(items_.begin() + index);
    Notify(result, lnExtracted);
    return result;
}

int TList::IndexOf(void* item) const
{
    for (int i = 0; i < Count(); ++i)
        if (items_[i] == item)
            return i;
    return -1;
}

void TList::Exchange(int index1, int index2)
{
    if (index1 < 0 || index1 >= Count())
        Error(kIndexError, index1);
    if (index2 < 0 || index2 >= Count())
        Error(kIndexError, index2);
    std::swap(items_[index1], items_[index2]);
}

void TList::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    if (newIndex < 0 || newIndex >= Count())
        Error(kIndexError, newIndex);
    // Get also checks curIndex before the erase. newIndex is the place in the finished list:
    // moving 0 to 2 in A B C gives B C A.
    void* item = Get(curIndex);
    items_.erase(items_.begin() + curIndex);
    items_.insert(items_.begin() + newIndex, item);
}

void TList::Pack()
{
    // Runs from the end, because Delete shifts the later entries down and those have been checked
    // by then.
    for (int i = Count() - 1; i >= 0; --i)
        if (!items_[i])
            Delete(i);
}

void TList::Sort(const TListSortCompare& compare)
{
    // The library's quicksort, so that lists sort the same way (equal items included).
    std::function<void(int, int)> quickSort = [&](int l, int r) {
        int i, j;
        do {
            i = l;
            j = r;
            // The pivot is kept as a pointer, not an index, since the swaps may move it. With 3 1
            // 2 the pivot is 1: the first pass swaps 3 and 1, then the loop goes on with the right
            // part 3 2.
            void* p = items_[(l + r) >> 1];
            do {
                while (compare(items_[i], p) < 0)
                    ++i;
                while (compare(items_[j], p) > 0)
                    --j;
                if (i <= j) {
                    std::swap(items_[i], items_[j]);
                    ++i;
                    --j;
                }
            } while (i <= j);
            // Recurses into the left part; the right part is handled by the outer loop with l
            // moved up to i.
            if (l < j)
                quickSort(l, j);
            l = i;
        } while (i < r);
    };
    if (Count() > 1)
        quickSort(0, Count() - 1);
}

void TList::Clear()
{
    // The count must drop first, since SetCapacity raises an error for a capacity below the count.
    SetCount(0);
    SetCapacity(0);
}

void* TList::Get(int index) const
{
    if (index < 0 || index >= Count())
        Error(kIndexError, index);
    return items_[index];
}

void TList::Put(int index, void* item)
{
    if (index < 0 || index >= Count())
        Error(kIndexError, index);
    void* old = items_[index];
    if (old == item)
        return;
    // The slot is changed before either call, so Notify for the old item already finds the new one
    // in its place.
    items_[index] = item;
    if (old)
        Notify(old, lnDeleted);
    if (item)
        Notify(item, lnAdded);
}

void TList::SetCount(int count)
{
    if (count < 0)
        Error(QStringLiteral("List count out of bounds (%d)"), count);
    if (count > capacity_)
        SetCapacity(count);
    // New entries are null and send no notification; shrinking goes through Delete from the end,
    // so each non-null item is reported.
    if (count > Count())
        items_.resize(count, nullptr);
    else
        for (int i = Count() - 1; i >= count; --i)
            Delete(i);
}

void TList::SetCapacity(int capacity)
{
    if (capacity < Count())
        Error(QStringLiteral("List capacity out of bounds (%d)"), capacity);
    capacity_ = capacity;
    // A vector's reserve does not shrink it, so a lower capacity changes the figure that Add and
    // Insert compare with, not the memory held.
    items_.reserve(size_t(capacity));
}

TList* TList::Expand()
{
    if (Count() == capacity_)
        Grow();
    return this;
}

void TList::Notify(void*, TListNotification)
{
}
