#pragma once

#include <vector>

#include "platform/rtl/Persistent.h"

class TCollection;

// An item of a collection; it belongs to (and is freed by) its collection, which it leaves when
// freed. ID is unique within the collection and never reused; Index is its place.
class TCollectionItem : public TPersistent
{
    KILNAR_CLASS(TCollectionItem, TPersistent)
public:
    explicit TCollectionItem(TCollection* collection);
    ~TCollectionItem() override;

    TCollection* Collection() const { return collection_; }
    void SetCollection(TCollection* collection);
    int ID() const { return id_; }
    int Index() const;
    virtual void SetIndex(int index);
    virtual QString DisplayName() const { return ClassName(); }

protected:
    void Changed(bool allItems);

private:
    friend class TCollection;
    TCollection* collection_ = nullptr;
    int id_ = 0;
};

// Owned items of one item class, created through that class's constructor.
class TCollection : public TPersistent
{
    KILNAR_CLASS(TCollection, TPersistent)
public:
    explicit TCollection(TClass itemClass);
    ~TCollection() override;

    TCollectionItem* Add();
    template <class T>
    T* Add() { return static_cast<T*>(Add()); }
    TCollectionItem* Insert(int index);
    void Delete(int index);
    void Clear();
    int Count() const { return int(items_.size()); }
    // An index outside the collection raises EListError.
    TCollectionItem* Items(int index) const;
    template <class T>
    T* Items(int index) const { return static_cast<T*>(Items(index)); }
    TCollectionItem* operator[](int index) const { return Items(index); }
    TCollectionItem* FindItemID(int id) const;
    TClass ItemClass() const { return itemClass_; }

    // From another collection: clear, then one new item assigned from each of the source's.
    void Assign(TPersistent* source) override;
    virtual void BeginUpdate() { ++updateCount_; }
    virtual void EndUpdate();

protected:
    // Called after a change when no update is open: the changed item, or nullptr for all.
    virtual void Update(TCollectionItem* item);
    void Changed();
    int UpdateCount() const { return updateCount_; }

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* item);
    void RemoveItem(TCollectionItem* item);

    TClass itemClass_;
    std::vector<TCollectionItem*> items_;
    int nextId_ = 0;
    int updateCount_ = 0;
};
