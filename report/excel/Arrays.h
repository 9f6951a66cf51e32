#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

#include "platform/rtl/Extended.h"
#include "platform/rtl/Streams.h"
#include "report/excel/ListCache.h"

// Negative when the item at a sorts before the one at b, zero when equal, positive otherwise.
using TSimpleCompareFunction = std::function<int(const void* a, const void* b)>;

// A block of bytes; serialised as its 32-bit little-endian length followed by the bytes.
class TDataBlock : public TObject
{
    KILNAR_CLASS(TDataBlock, TObject)
public:
    explicit TDataBlock(int byteCount = 0, char fill = 0) : Bytes(byteCount, fill) {}

    char* Data() { return Bytes.data(); }
    int ByteCount() const { return int(Bytes.size()); }

    static void DbWrite(TStream* stream, TObject* block);
    static TObject* DbRead(TStream* stream);

private:
    QByteArray Bytes;
};

// An array of fixed-size items. New items are filled with zero bytes when GetZero is true and with
// 0xFF bytes otherwise. Indexes outside 0 .. count - 1 are an assertion failure.
class TArray : public TObject
{
    KILNAR_CLASS(TArray, TObject)
public:
    virtual bool GetZero() = 0;
    virtual void SetZero(bool zero) = 0;
    virtual int GetItemSize() = 0;
    virtual int GetCount() = 0;
    virtual void SetCount(int count) = 0;
    // The address of the item's bytes; valid until the array is resized (cached arrays: until
    // further items are touched).
    virtual char* GetItemData(int index) = 0;
    virtual void Exchange(int index1, int index2);
    virtual void Delete(int index);
    // Quicksort of items lo .. hi.
    virtual void Sort(const TSimpleCompareFunction& compare, int lo, int hi);

    void Append(const void* item);
    void Clear() { SetCount(0); }
    // Index must name an existing item; the items from there move up by one.
    void Insert(int index, const void* item);
    void GetItem(int index, void* out);
    void SetItem(int index, const void* item);
    void VerifyIndex(int index);
    void ResetItems(int lo, int hi);

protected:
    void CopyItem(int from, int to);
};

// Items in blocks of BlockItems items, the blocks spilled to two streams through a list cache
// that keeps 8 of them loaded. ZeroFill starts on.
class TCachedArray : public TArray
{
    KILNAR_CLASS(TCachedArray, TArray)
public:
    TCachedArray(TStream* dataStream, TStream* indexStream, int blockItems, int itemBytes);
    TCachedArray(const QString& dataFileName, const QString& indexFileName, int blockItems,
                 int itemBytes);
    ~TCachedArray() override;

    bool GetZero() override { return ZeroFill; }
    void SetZero(bool zero) override { ZeroFill = zero; }
    int GetItemSize() override { return ItemBytes; }
    int GetCount() override { return ItemCount; }
    void SetCount(int count) override;
    char* GetItemData(int index) override;
    // The whole array is sorted block by block; a part of it by the quicksort.
    void Sort(const TSimpleCompareFunction& compare, int lo, int hi) override;

protected:
    TDataBlock* CreateBlock();

private:
    void Setup(int blockItems, int itemBytes);
    void SortBlock(const TSimpleCompareFunction& compare, int first, int last);
    void SortWhole(const TSimpleCompareFunction& compare);

    int ItemCount = 0;
    int BlockItems = 0;
    TListCache* BlockList = nullptr;
    int ItemBytes = 0;
    bool ZeroFill = true;
};

class TIntArrayBase : public TArray
{
    KILNAR_CLASS(TIntArrayBase, TArray)
public:
    int GetItemSize() override { return 4; }
    virtual qint32 GetItem(int index) = 0;
    virtual void SetItem(int index, qint32 value) = 0;

    using TArray::Append;
    using TArray::GetItem;
    using TArray::Insert;
    using TArray::SetItem;
    void Append(qint32 value);
    void Insert(int index, qint32 value);
};

// ZeroFill starts off: new items read -1 until SetZero(true).
class TIntArray : public TIntArrayBase
{
    KILNAR_CLASS(TIntArray, TIntArrayBase)
public:
    bool GetZero() override { return ZeroFill; }
    void SetZero(bool zero) override { ZeroFill = zero; }
    int GetCount() override { return int(Values.size()); }
    void SetCount(int count) override;
    char* GetItemData(int index) override;
    using TIntArrayBase::GetItem;
    using TIntArrayBase::SetItem;
    qint32 GetItem(int index) override;
    void SetItem(int index, qint32 value) override;

private:
    std::vector<qint32> Values;
    bool ZeroFill = false;
};

class TCachedIntArray : public TIntArrayBase
{
    KILNAR_CLASS(TCachedIntArray, TIntArrayBase)
public:
    TCachedIntArray(TStream* dataStream, TStream* indexStream, int blockItems);
    TCachedIntArray(const QString& dataFileName, const QString& indexFileName, int blockItems);
    ~TCachedIntArray() override;

    bool GetZero() override { return Store->GetZero(); }
    void SetZero(bool zero) override { Store->SetZero(zero); }
    int GetCount() override { return Store->GetCount(); }
    void SetCount(int count) override { Store->SetCount(count); }
    char* GetItemData(int index) override { return Store->GetItemData(index); }
    using TIntArrayBase::GetItem;
    using TIntArrayBase::SetItem;
    qint32 GetItem(int index) override;
    void SetItem(int index, qint32 value) override;

private:
    TCachedArray* Store;
};

// Items are 80-bit extended floats, 10 bytes each.
class TExtArrayBase : public TArray
{
    KILNAR_CLASS(TExtArrayBase, TArray)
public:
    int GetItemSize() override { return 10; }
    virtual Extended GetItem(int index) = 0;
    virtual void SetItem(int index, Extended value) = 0;

    using TArray::Append;
    using TArray::GetItem;
    using TArray::Insert;
    using TArray::SetItem;
    void Append(Extended value);
    void Insert(int index, Extended value);
};

class TExtArray : public TExtArrayBase
{
    KILNAR_CLASS(TExtArray, TExtArrayBase)
public:
    bool GetZero() override { return ZeroFill; }
    void SetZero(bool zero) override { ZeroFill = zero; }
    int GetCount() override { return int(Values.size() / 10); }
    void SetCount(int count) override;
    char* GetItemData(int index) override;
    using TExtArrayBase::GetItem;
    using TExtArrayBase::SetItem;
    Extended GetItem(int index) override;
    void SetItem(int index, Extended value) override;

private:
    QByteArray Values;  // packed 10-byte items
    bool ZeroFill = false;
};

class TCachedExtArray : public TExtArrayBase
{
    KILNAR_CLASS(TCachedExtArray, TExtArrayBase)
public:
    TCachedExtArray(TStream* dataStream, TStream* indexStream, int blockItems);
    TCachedExtArray(const QString& dataFileName, const QString& indexFileName, int blockItems);
    ~TCachedExtArray() override;

    bool GetZero() override { return Store->GetZero(); }
    void SetZero(bool zero) override { Store->SetZero(zero); }
    int GetCount() override { return Store->GetCount(); }
    void SetCount(int count) override { Store->SetCount(count); }
    char* GetItemData(int index) override { return Store->GetItemData(index); }
    using TExtArrayBase::GetItem;
    using TExtArrayBase::SetItem;
    Extended GetItem(int index) override;
    void SetItem(int index, Extended value) override;

private:
    TCachedArray* Store;
};
