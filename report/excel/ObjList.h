#pragma once

#include <QtGlobal>
#include <memory>
#include <memory_resource>

#include "platform/rtl/List.h"

// A list that owns its items: every item is a TObject, freed by Clear (from index 0 on) and by the
// destructor. Delete, Remove and Extract take an item out without freeing it.
class TObjList : public TList
{
    KILNAR_CLASS(TObjList, TList)
public:
    TObjList() = default;
    ~TObjList() override;

    void Clear() override;
    template <class T>
    T* Object(int index) const { return static_cast<T*>(static_cast<TObject*>(Get(index))); }
};

// A map from 32-bit hash codes to pointers that it never owns.
class THashTable : public TObject
{
    KILNAR_CLASS(THashTable, TObject)
public:
    virtual void* GetValue(quint32 key) = 0;
    virtual void* SetValue(quint32 key, void* value) = 0;
};

// Hash table of 65,536 buckets chosen by the low 16 bits of the key; chains compare the whole key.
// SetValue inserts unless the key is present: it answers the value already stored (changing
// nothing), or nullptr when it inserted. Entries are never removed; they come from an arena that
// goes with the table. Not thread-safe.
class TListHashTable : public THashTable
{
    KILNAR_CLASS(TListHashTable, THashTable)
public:
    struct TLhtEntry
    {
        TLhtEntry* Next;
        quint32 Key;
        void* Value;
    };
    static constexpr int BucketCount = 65536;

    TListHashTable();
    ~TListHashTable() override;

    void* GetValue(quint32 key) override;
    void* SetValue(quint32 key, void* value) override;
    void* SetValueInternal(quint32 key, void* value) { return SetValue(key, value); }
    // Stores count pseudo-random keys drawn from a generator of its own seeded with seed, each as
    // its own value, and reads each back; false at the first mismatch.
    bool SelfTest(quint32 seed, int count);

protected:
    TLhtEntry* CreateEntry(quint32 key);
    static TLhtEntry* LhtGetEntry(TLhtEntry** buckets, int index) { return buckets[index]; }
    static void LhtSetEntry(TLhtEntry** buckets, int index, TLhtEntry* entry) { buckets[index] = entry; }
    static TLhtEntry* LhtFindEntry(TLhtEntry* entry, quint32 key);

private:
    TLhtEntry** Buckets = nullptr;
    std::pmr::monotonic_buffer_resource EntryHeap;
};
