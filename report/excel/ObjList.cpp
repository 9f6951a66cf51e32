/*
 * Provides a list that frees its objects and a chained hash table that leaves its values alone.
 * The table picks a chain by the low key bits, and its lookup and insertion both walk that chain
 * comparing whole keys.
 */
#include "report/excel/ObjList.h"

#include <cstdlib>
#include <new>

// ---- TObjList ---------------------------------------------------------------------------------

TObjList::~TObjList()
{
    // The list's own destructor cannot reach this override.
    Clear();
}

void TObjList::Clear()
{
    for (int i = 0; i < Count(); ++i)
        delete static_cast<TObject*>(Get(i));
    TList::Clear();
}

// ---- TListHashTable ---------------------------------------------------------------------------

TListHashTable::TListHashTable()
    : EntryHeap(std::pmr::new_delete_resource())
{
    // The zeroed memory makes every chain start out empty.
    Buckets = static_cast<TLhtEntry**>(std::calloc(BucketCount, sizeof(TLhtEntry*)));
    if (!Buckets)
        throw Exception(QStringLiteral("Failed to allocate memory"));
}

TListHashTable::~TListHashTable()
{
    // Entries need no freeing here: they have no destructors, and their memory goes when EntryHeap
    // is destroyed after this body.
    std::free(Buckets);
}

TListHashTable::TLhtEntry* TListHashTable::CreateEntry(quint32 key)
{
    void* memory = EntryHeap.allocate(sizeof(TLhtEntry), alignof(TLhtEntry));
    return new (memory) TLhtEntry{nullptr, key, nullptr};
}

TListHashTable::TLhtEntry* TListHashTable::LhtFindEntry(TLhtEntry* entry, quint32 key)
{
    while (entry && entry->Key != key)
        entry = entry->Next;
    return entry;
}

void* TListHashTable::GetValue(quint32 key)
{
    TLhtEntry* entry = LhtFindEntry(LhtGetEntry(Buckets, int(key & 0xFFFF)), key);
    return entry ? entry->Value : nullptr;
}

void* TListHashTable::SetValue(quint32 key, void* value)
{
    // Keys 0x00010005 and 0x00020005 both land in bucket 5 and are told apart by the full
    // comparison below.
    const int bucket = int(key & 0xFFFF);
    TLhtEntry* entry = LhtGetEntry(Buckets, bucket);
    if (!entry) {
        entry = CreateEntry(key);
        entry->Value = value;
        LhtSetEntry(Buckets, bucket, entry);
        return nullptr;
    }
    for (;;) {
        // A key stored with a null value also answers nullptr here, just like an insertion.
        if (entry->Key == key)
            return entry->Value;
        if (!entry->Next)
            break;
        entry = entry->Next;
    }
    TLhtEntry* added = CreateEntry(key);
    added->Value = value;
    entry->Next = added;
    return nullptr;
}

bool TListHashTable::SelfTest(quint32 seed, int count)
{
    // The run-time library's linear congruential generator, private to this call.
    quint32 state = seed;
    auto random = [&state](quint32 range) {
        state = state * 0x08088405u + 1;
        // The high half of the product scales the state to 0 up to range - 1: state 0x80000000
        // with range 10 gives 5.
        return quint32((quint64(state) * range) >> 32);
    };
    for (int i = 0; i < count; ++i) {
        const quint32 key = random(0x7FFFFFFF);
        void* const value = reinterpret_cast<void*>(quintptr(key));
        // A key drawn twice does no harm, since it carries the same value. The keys stay in the
        // table afterwards.
        SetValue(key, value);
        if (GetValue(key) != value)
            return false;
    }
    return true;
}
