/*
 * Keeps a list of owned items in which the items do the joining and leaving themselves.
 * Constructing an item calls SetCollection, which goes through InsertItem; destroying it goes
 * through RemoveItem, so adding and deleting need no list handling of their own. Each change ends
 * in a call of Update unless an update is open, and nested updates are counted in updateCount_.
 */
#include "platform/rtl/Collection.h"

#include <algorithm>

#include "platform/rtl/List.h"

namespace {
const QString kIndexError = QStringLiteral("List index out of bounds (%d)");
}

// ---- TCollectionItem --------------------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* collection)
{
    SetCollection(collection);
}

TCollectionItem::~TCollectionItem()
{
    SetCollection(nullptr);
}

void TCollectionItem::SetCollection(TCollection* collection)
{
    if (collection_ == collection)
        return;
    if (collection_)
        collection_->RemoveItem(this);
    // InsertItem sets collection_ and gives a new ID, so an item that moves between collections
    // does not keep its old one.
    if (collection)
        collection->InsertItem(this);
}

int TCollectionItem::Index() const
{
    if (!collection_)
        return -1;
    auto& items = collection_->items_;
    auto it = std::find(items.begin(), items.end(), this);
    return it == items.end() ? -1 : int(it - items.begin());
}

void TCollectionItem::SetIndex(int index)
{
    const int cur = Index();
    if (cur < 0 || cur == index)
        return;
    auto& items = collection_->items_;
    // Checked before the list is touched, so a bad index leaves the order as it was.
    if (index < 0 || index >= int(items.size()))
        TList::Error(kIndexError, index);
    items.erase(items.begin() + cur);
    // The index is the final place, counted after the removal: moving A to 2 in A B C D gives B C
    // A D.
    items.insert(items.begin() + index, this);
    Changed(true);
}

void TCollectionItem::Changed(bool allItems)
{
    if (collection_ && collection_->updateCount_ == 0)
        collection_->Update(allItems ? nullptr : this);
}

// ---- TCollection ------------------------------------------------------------------------------

TCollection::TCollection(TClass itemClass) : itemClass_(itemClass)
{
}

TCollection::~TCollection()
{
    // Holds the count above zero for good, so that Clear does not call Update on a collection
    // being destroyed.
    updateCount_ = 1;
    Clear();
}

TCollectionItem* TCollection::Add()
{
    TCollectionItem* item = itemClass_->CreateItem(this);
    return item;
}

TCollectionItem* TCollection::Insert(int index)
{
    TCollectionItem* item = Add();
    item->SetIndex(index);
    return item;
}

void TCollection::Delete(int index)
{
    delete Items(index);
}

void TCollection::Clear()
{
    if (items_.empty())
        return;
    BeginUpdate();
    // The item's destructor takes it off the list, which is what ends this loop.
    while (!items_.empty())
        delete items_.back();
    EndUpdate();
}

TCollectionItem* TCollection::Items(int index) const
{
    if (index < 0 || index >= Count())
        TList::Error(kIndexError, index);
    return items_[index];
}

TCollectionItem* TCollection::FindItemID(int id) const
{
    for (TCollectionItem* item : items_)
        if (item->id_ == id)
            return item;
    return nullptr;
}

void TCollection::Assign(TPersistent* source)
{
    if (auto* other = dynamic_cast<TCollection*>(source)) {
        // Clearing would destroy the very items to be copied.
        if (other == this)
            return;
        BeginUpdate();
        try {
            Clear();
            for (TCollectionItem* item : other->items_)
                Add()->Assign(item);
        } catch (...) {
            // Without this the count would stay raised and later changes would go unreported.
            // Items copied before the failure stay.
            EndUpdate();
            throw;
        }
        EndUpdate();
        return;
    }
    TPersistent::Assign(source);
}

void TCollection::EndUpdate()
{
    --updateCount_;
    Changed();
}

void TCollection::Update(TCollectionItem*)
{
}

void TCollection::Changed()
{
    if (updateCount_ == 0)
        Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item)
{
    items_.push_back(item);
    item->collection_ = this;
    // nextId_ only grows, and Clear does not reset it, so an ID is not given twice.
    item->id_ = nextId_++;
    Changed();
}

void TCollection::RemoveItem(TCollectionItem* item)
{
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it != items_.end())
        items_.erase(it);
    item->collection_ = nullptr;
    Changed();
}
