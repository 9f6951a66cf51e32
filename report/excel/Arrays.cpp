/*
 * Implements arrays of fixed-size items, held either in one memory buffer or in equal blocks kept
 * by a list cache. The shared operations work on raw bytes reached through virtual accessors, so a
 * storage class supplies those and inherits the rest. The integer and extended classes convert a
 * value to its stored bytes and back around these operations, and their cached forms pass storage
 * on to a TCachedArray they own. An item's address is short-lived, which is why several methods
 * copy an item to a buffer before they resize the array or reach for another item.
 */
#include "report/excel/Arrays.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "platform/rtl/Exceptions.h"
#include "report/excel/Extended80.h"

namespace {

// Exchange works on two item addresses at once, possibly in different blocks, so this must not
// fall below 2.
constexpr int kBlockQueueLength = 8;

// Both patterns repeat one byte, so a single memset serves any item size. Four 0xFF bytes read as
// -1 in an integer array.
char FillByte(bool zero)
{
    return zero ? char(0) : char(0xFF);
}

} // namespace

// ---- TDataBlock -------------------------------------------------------------------------------

void TDataBlock::DbWrite(TStream* stream, TObject* object)
{
    TDataBlock* block = static_cast<TDataBlock*>(object);
    uchar count[4];
    // The length goes first because DbRead has to size the block before it can read the bytes. A
    // block of 40 bytes is stored as 28 00 00 00 and then the bytes.
    qToLittleEndian<qint32>(block->ByteCount(), count);
    stream->WriteBuffer(count, 4);
    stream->WriteBuffer(block->Bytes);
}

TObject* TDataBlock::DbRead(TStream* stream)
{
    uchar count[4];
    stream->ReadBuffer(count, 4);
    const qint32 byteCount = qFromLittleEndian<qint32>(count);
    // A negative length cannot size a buffer, so it is refused before anything is allocated. Zero
    // is accepted and gives an empty block.
    if (byteCount < 0)
        throw EReadError(QStringLiteral("Stream read error"));
    auto* block = new TDataBlock(byteCount);
    try {
        stream->ReadBuffer(block->Data(), byteCount);
    } catch (...) {
        // Nobody else holds the block yet, so a failed read would leak it without this.
        delete block;
        throw;
    }
    return block;
}

// ---- TArray -----------------------------------------------------------------------------------

void TArray::VerifyIndex(int index)
{
    // In an empty array every index fails, 0 included.
    KILNAR_ASSERT_MSG(index >= 0 && index < GetCount(), "Index out of bounds");
}

void TArray::CopyItem(int from, int to)
{
    // Through a buffer: with cached arrays the two items may sit in different blocks.
    const int size = GetItemSize();
    QByteArray item(GetItemData(from), size);
    std::memcpy(GetItemData(to), item.constData(), size_t(size));
}

void TArray::Append(const void* item)
{
    const int size = GetItemSize();
    // Copied before SetCount, because item may point into this same array and growing can move the
    // storage under it.
    const QByteArray copy(static_cast<const char*>(item), size);
    const int index = GetCount();
    SetCount(index + 1);
    std::memcpy(GetItemData(index), copy.constData(), size_t(size));
}

void TArray::Insert(int index, const void* item)
{
    // An index equal to the count is refused here, so adding at the end is left to Append.
    VerifyIndex(index);
    const int size = GetItemSize();
    const QByteArray copy(static_cast<const char*>(item), size);
    const int count = GetCount() + 1;
    SetCount(count);
    // Runs from the top down so that each item is moved before its place is overwritten. With 3
    // items and index 1, item 2 goes to 3, then item 1 to 2, and place 1 is free.
    for (int i = count - 2; i >= index; --i)
        CopyItem(i, i + 1);
    std::memcpy(GetItemData(index), copy.constData(), size_t(size));
}

void TArray::Delete(int index)
{
    VerifyIndex(index);
    const int count = GetCount();
    // Runs upwards, the reverse of Insert, for the same reason. Deleting item 1 of 4 copies 2 to 1
    // and 3 to 2, and SetCount then cuts off the old last place.
    for (int i = index + 1; i < count; ++i)
        CopyItem(i, i - 1);
    SetCount(count - 1);
}

void TArray::GetItem(int index, void* out)
{
    VerifyIndex(index);
    std::memcpy(out, GetItemData(index), size_t(GetItemSize()));
}

void TArray::SetItem(int index, const void* item)
{
    VerifyIndex(index);
    std::memcpy(GetItemData(index), item, size_t(GetItemSize()));
}

void TArray::Exchange(int index1, int index2)
{
    VerifyIndex(index1);
    // Checked before the first write, so a bad second index is caught while both items are still
    // intact.
    VerifyIndex(index2);
    const int size = GetItemSize();
    QByteArray temp(GetItemData(index1), size);
    std::memcpy(GetItemData(index1), GetItemData(index2), size_t(size));
    std::memcpy(GetItemData(index2), temp.constData(), size_t(size));
}

// Both ends are inclusive, and lo above hi does nothing. Items are filled one by one because
// neighbours in a cached array may lie in different blocks.
void TArray::ResetItems(int lo, int hi)
{
    const char fill = FillByte(GetZero());
    const int size = GetItemSize();
    for (int i = lo; i <= hi; ++i)
        std::memset(GetItemData(i), fill, size_t(size));
}

// Partitions around the middle item's value and recurses into both sides; equal items may change
// their order. The recursive calls are virtual, but a part of a partial range is never the whole
// array, so for TCachedArray they come back here.
void TArray::Sort(const TSimpleCompareFunction& compare, int lo, int hi)
{
    if (lo >= hi)
        return;
    const int size = GetItemSize();
    // Held by value, since the exchanges may move the item it was taken from.
    const QByteArray pivot(GetItemData(lo + (hi - lo) / 2), size);
    int left = lo;
    int right = hi;
    while (left <= right) {
        // Both scans stop at items equal to the pivot, which keeps them inside the range as long
        // as compare is consistent. For 3 1 2 the pivot is 1: left stops at 3, right at 1, the
        // exchange gives 1 3 2, and only items 1 to 2 are left to sort.
        while (compare(GetItemData(left), pivot.constData()) < 0)
            ++left;
        while (compare(pivot.constData(), GetItemData(right)) < 0)
            --right;
        if (left <= right) {
            Exchange(left, right);
            ++left;
            --right;
        }
    }
    if (lo < right)
        Sort(compare, lo, right);
    if (left < hi)
        Sort(compare, left, hi);
}

// ---- TCachedArray -----------------------------------------------------------------------------

TCachedArray::TCachedArray(TStream* dataStream, TStream* indexStream, int blockItems, int itemBytes)
{
    TLcCreateParams params;
    params.DataStream = dataStream;
    params.IndexStream = indexStream;
    params.QueueLength = kBlockQueueLength;
    BlockList = new TListCache(params);
    Setup(blockItems, itemBytes);
}

TCachedArray::TCachedArray(const QString& dataFileName, const QString& indexFileName,
                           int blockItems, int itemBytes)
{
    BlockList = new TListCache(dataFileName, indexFileName, kBlockQueueLength);
    Setup(blockItems, itemBytes);
}

TCachedArray::~TCachedArray()
{
    delete BlockList;
}

void TCachedArray::Setup(int blockItems, int itemBytes)
{
    // Checked first because SetCount and GetItemData divide by BlockItems. The cache is freed here
    // since the destructor does not run when a constructor ends in an exception.
    if (blockItems < 1 || itemBytes < 1) {
        delete BlockList;
        BlockList = nullptr;
        KILNAR_ASSERT_MSG(false, "Invalid block layout");
    }
    BlockItems = blockItems;
    ItemBytes = itemBytes;
    BlockList->FixedSizeObjects = true;
    BlockList->Reader = &TDataBlock::DbRead;
    BlockList->Writer = &TDataBlock::DbWrite;
}

TDataBlock* TCachedArray::CreateBlock()
{
    // Full size even for a last block that is only partly used; SetCount relies on this when it
    // grows within a block.
    return new TDataBlock(BlockItems * ItemBytes, FillByte(ZeroFill));
}

void TCachedArray::SetCount(int count)
{
    KILNAR_ASSERT_MSG(count >= 0, "Invalid count");
    const int oldCount = ItemCount;
    const int oldBlocks = BlockList->GetObjectsCount();
    // Rounds up, in 64 bits so that the addition cannot overflow. With 4 items to a block, 8 items
    // need 2 blocks and 9 need 3.
    const int blocks = int((qint64(count) + BlockItems - 1) / BlockItems);
    if (blocks > oldBlocks) {
        for (int b = oldBlocks; b < blocks; ++b)
            BlockList->SetObject(b, CreateBlock());
    } else if (blocks < oldBlocks) {
        BlockList->SetObjectsCount(blocks);
    }
    // Set before ResetItems, whose index checks go by the new count.
    ItemCount = count;
    // Items that come back inside a block kept from before must not show their old values.
    const int reused = std::min(count, oldBlocks * BlockItems);
    // New blocks were filled by CreateBlock, so only the tail of the old ones is reset. With 4
    // items to a block, growing from 5 to 10 resets items 5 to 7, while 8 and 9 lie in the new
    // block. Shrinking resets nothing.
    if (reused > oldCount)
        ResetItems(oldCount, reused - 1);
}

char* TCachedArray::GetItemData(int index)
{
    VerifyIndex(index);
    auto* block = static_cast<TDataBlock*>(BlockList->GetObject(index / BlockItems));
    KILNAR_ASSERT_MSG(block, "Missing block");
    // With 4 items of 10 bytes to a block, index 6 is found in block 1 at byte 20.
    return block->Data() + (index % BlockItems) * ItemBytes;
}

void TCachedArray::Sort(const TSimpleCompareFunction& compare, int lo, int hi)
{
    // An empty array sorted as 0 .. -1 counts as whole and is left alone.
    if (lo != 0 || hi != ItemCount - 1)
        TArray::Sort(compare, lo, hi);
    else if (ItemCount > 1)
        SortWhole(compare);
}

void TCachedArray::SortBlock(const TSimpleCompareFunction& compare, int first, int last)
{
    // Callers pass a range inside one block, so only that block is touched. Equal items are
    // exchanged too, so their order is not kept.
    for (int i = first; i < last; ++i)
        for (int j = i + 1; j <= last; ++j)
            if (compare(GetItemData(i), GetItemData(j)) >= 0)
                Exchange(i, j);
}

// Before each pass the items ahead of block b are sorted. The block is sorted by itself, and each
// larger prefix item is then traded for the block's smallest. With 2 items to a block, 3 5 | 1 4
// becomes 1 5 | 3 4 and then 1 3 | 4 5.
void TCachedArray::SortWhole(const TSimpleCompareFunction& compare)
{
    const int blocks = int((qint64(ItemCount) + BlockItems - 1) / BlockItems);
    SortBlock(compare, 0, std::min(BlockItems, ItemCount) - 1);
    QByteArray smallest(ItemBytes, '\0');
    QByteArray moved(ItemBytes, '\0');
    for (int b = 1; b < blocks; ++b) {
        const int start = b * BlockItems;
        const int last = std::min(start + BlockItems, ItemCount) - 1;
        SortBlock(compare, start, last);
        // Prefix items up to the first one above the block's smallest item stay where they are.
        std::memcpy(smallest.data(), GetItemData(start), size_t(ItemBytes));
        int low = 0;
        int high = start;
        // When no prefix item is larger, low ends at start and the loop below does nothing.
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (compare(GetItemData(middle), smallest.constData()) > 0)
                high = middle;
            else
                low = middle + 1;
        }
        for (int k = low; k < start; ++k) {
            // The smallest value grows with each trade, so a later prefix item can be below it and
            // is then already in place.
            if (compare(GetItemData(k), smallest.constData()) < 0)
                continue;
            // The prefix item takes the block's smallest place and goes into the block in order.
            std::memcpy(moved.data(), GetItemData(k), size_t(ItemBytes));
            std::memcpy(GetItemData(k), smallest.constData(), size_t(ItemBytes));
            // Fetched anew for each k, because reaching the prefix item may have ended the life of
            // an earlier address.
            char* const base = GetItemData(start);
            int place = start;
            while (place < last && compare(base + (place + 1 - start) * ItemBytes, moved.constData()) < 0)
                ++place;
            // Closes the gap left by the smallest item, which has already gone to the prefix.
            std::memmove(base, base + ItemBytes, size_t((place - start) * ItemBytes));
            std::memcpy(base + (place - start) * ItemBytes, moved.constData(), size_t(ItemBytes));
            std::memcpy(smallest.data(), base, size_t(ItemBytes));
        }
    }
}

// ---- integer arrays ---------------------------------------------------------------------------

void TIntArrayBase::Append(qint32 value)
{
    uchar bytes[4];
    // The stored form is little-endian on any platform, and GetItem converts it back.
    qToLittleEndian<qint32>(value, bytes);
    TArray::Append(bytes);
}

void TIntArrayBase::Insert(int index, qint32 value)
{
    uchar bytes[4];
    qToLittleEndian<qint32>(value, bytes);
    TArray::Insert(index, bytes);
}

void TIntArray::SetCount(int count)
{
    KILNAR_ASSERT_MSG(count >= 0, "Invalid count");
    const int old = GetCount();
    // The vector fills new elements with 0; ResetItems then puts in the pattern chosen by
    // ZeroFill.
    Values.resize(size_t(count));
    if (count > old)
        ResetItems(old, count - 1);
}

char* TIntArray::GetItemData(int index)
{
    VerifyIndex(index);
    // The elements hold little-endian bytes rather than native numbers, so values have to be read
    // through GetItem.
    return reinterpret_cast<char*>(Values.data() + index);
}

qint32 TIntArray::GetItem(int index)
{
    return qFromLittleEndian<qint32>(GetItemData(index));
}

void TIntArray::SetItem(int index, qint32 value)
{
    qToLittleEndian<qint32>(value, GetItemData(index));
}

TCachedIntArray::TCachedIntArray(TStream* dataStream, TStream* indexStream, int blockItems)
    : Store(new TCachedArray(dataStream, indexStream, blockItems, 4))
{
}

TCachedIntArray::TCachedIntArray(const QString& dataFileName, const QString& indexFileName,
                                 int blockItems)
    : Store(new TCachedArray(dataFileName, indexFileName, blockItems, 4))
{
}

TCachedIntArray::~TCachedIntArray()
{
    delete Store;
}

qint32 TCachedIntArray::GetItem(int index)
{
    return qFromLittleEndian<qint32>(Store->GetItemData(index));
}

void TCachedIntArray::SetItem(int index, qint32 value)
{
    qToLittleEndian<qint32>(value, Store->GetItemData(index));
}

// ---- extended arrays --------------------------------------------------------------------------

void TExtArrayBase::Append(Extended value)
{
    uchar bytes[kExtended80Size];
    ExtendedToBytes80(value, bytes);
    TArray::Append(bytes);
}

void TExtArrayBase::Insert(int index, Extended value)
{
    uchar bytes[kExtended80Size];
    ExtendedToBytes80(value, bytes);
    TArray::Insert(index, bytes);
}

void TExtArray::SetCount(int count)
{
    KILNAR_ASSERT_MSG(count >= 0, "Invalid count");
    const int old = GetCount();
    // QByteArray leaves added bytes uninitialised, so the reset below is what gives new items a
    // defined value. Ten 0xFF bytes form a NaN.
    Values.resize(qsizetype(count) * kExtended80Size);
    if (count > old)
        ResetItems(old, count - 1);
}

char* TExtArray::GetItemData(int index)
{
    VerifyIndex(index);
    return Values.data() + qsizetype(index) * kExtended80Size;
}

Extended TExtArray::GetItem(int index)
{
    return Bytes80ToExtended(reinterpret_cast<const uchar*>(GetItemData(index)));
}

void TExtArray::SetItem(int index, Extended value)
{
    ExtendedToBytes80(value, reinterpret_cast<uchar*>(GetItemData(index)));
}

TCachedExtArray::TCachedExtArray(TStream* dataStream, TStream* indexStream, int blockItems)
    : Store(new TCachedArray(dataStream, indexStream, blockItems, kExtended80Size))
{
}

TCachedExtArray::TCachedExtArray(const QString& dataFileName, const QString& indexFileName,
                                 int blockItems)
    : Store(new TCachedArray(dataFileName, indexFileName, blockItems, kExtended80Size))
{
}

TCachedExtArray::~TCachedExtArray()
{
    delete Store;
}

Extended TCachedExtArray::GetItem(int index)
{
    // The store knows only bytes, so the conversion happens here, while the address is still
    // fresh.
    return Bytes80ToExtended(reinterpret_cast<const uchar*>(Store->GetItemData(index)));
}

void TCachedExtArray::SetItem(int index, Extended value)
{
    ExtendedToBytes80(value, reinterpret_cast<uchar*>(Store->GetItemData(index)));
}
