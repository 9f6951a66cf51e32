#pragma once

#include <functional>
#include <vector>

#include "platform/rtl/TypeInfo.h"

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

// The growable list of untyped pointers. Indexes outside the list raise EListError
// "List index out of bounds (%d)". The list owns nothing it points to.
class TList : public TObject
{
    KILNAR_CLASS(TList, TObject)
public:
    using TListSortCompare = std::function<int(void* item1, void* item2)>;

    TList() = default;
    ~TList() override;

    int Add(void* item);
    void Insert(int index, void* item);
    void Delete(int index);
    int Remove(void* item);        // index it had, -1 when absent
    void* Extract(void* item);     // the item, or nullptr when absent
    int IndexOf(void* item) const;
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    void Pack();                   // drops the nullptr entries
    void Sort(const TListSortCompare& compare);
    virtual void Clear();

    void* Get(int index) const;
    void Put(int index, void* item);
    void* operator[](int index) const { return Get(index); }
    template <class T>
    T* Item(int index) const { return static_cast<T*>(Get(index)); }
    void* First() const { return Get(0); }
    void* Last() const { return Get(Count() - 1); }

    int Count() const { return int(items_.size()); }
    void SetCount(int count);      // grows with nullptr entries
    int Capacity() const { return capacity_; }
    void SetCapacity(int capacity);
    TList* Expand();

    static void Error(const QString& format, qint64 data);

protected:
    virtual void Notify(void* item, TListNotification action);

private:
    void Grow();
    std::vector<void*> items_;
    int capacity_ = 0;
};
