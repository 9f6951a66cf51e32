/*
 * Implements two maps from 32-bit keys to pointers, a B-tree and a height-balanced binary tree;
 * setting a key that is present replaces its value. The B-tree inserts in one downward pass,
 * splitting a full node before entering it, so the parent has room for the median that moves up.
 * The binary tree inserts recursively and rebalances on the way back, handing each node's parent
 * along because nodes hold no upward link. Both answer a request to remove a key with an
 * exception.
 */
#include "report/excel/Maps.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "report/excel/StorageErrors.h"

namespace {

void* KeyAsPointer(quint32 key)
{
    return reinterpret_cast<void*>(quintptr(key));
}

// Items already in the list count too, because the walk appends; the maximum keeps a list with
// more room from being shrunk.
void ReserveFor(TList* list, int added)
{
    if (list)
        list->SetCapacity(std::max(list->Capacity(), list->Count() + added));
}

} // namespace

// ---- TBTree -----------------------------------------------------------------------------------

TBTree::TBTree(int maxChildren) : MaxChildren(maxChildren)
{
    KILNAR_ASSERT(maxChildren >= 4);
    // An even order means an odd number of keys in a full node, so a split leaves equal halves:
    // order 4 splits 3 keys into 1, the median and 1.
    KILNAR_ASSERT(maxChildren % 2 == 0);
}

TBTree::~TBTree()
{
    FreeNode(RootNode);
}

void TBTree::FreeNode(TBTreeNode* node)
{
    if (!node)
        return;
    // A node has one more child than keys, hence the inclusive bound; in a leaf these children are
    // null and end the recursion.
    for (int i = 0; i <= node->KeyCount; ++i)
        FreeNode(node->ChildList[size_t(i)]);
    delete node;
}

TBTreeNode* TBTree::CreateNode(TBTreeNode* firstChild)
{
    auto* node = new TBTreeNode(MaxChildren);
    node->ChildList[0] = firstChild;
    return node;
}

// Searches linearly and by halving and asserts that both agree on the number of keys below key.
// Among 10, 20, 30 the key 20 gives 1 and 25 gives 2, which is also the child to descend into when
// the key is not in this node. The result can equal KeyCount, so callers check it before reading
// KeyList.
int TBTree::FindIndex(TBTreeNode* node, quint32 key)
{
    const int count = node->KeyCount;
    int linear = 0;
    while (linear < count && node->KeyList[size_t(linear)] < key)
        ++linear;
    int low = 0;
    int high = count;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (node->KeyList[size_t(middle)] < key)
            low = middle + 1;
        else
            high = middle;
    }
    KILNAR_ASSERT(linear == low);
    return count < 10 ? linear : low;
}

void TBTree::InsertKey(TBTreeNode* node, int index, quint32 key, void* value, TBTreeNode* rightChild)
{
    KILNAR_ASSERT(!IsFull(node) && index >= 0 && index <= node->KeyCount);
    // Runs from the end down so that no entry is overwritten before it has moved. The child at
    // index stays, as it holds the keys below the new one.
    for (int i = node->KeyCount; i > index; --i) {
        node->KeyList[size_t(i)] = node->KeyList[size_t(i - 1)];
        node->ValueList[size_t(i)] = node->ValueList[size_t(i - 1)];
        node->ChildList[size_t(i + 1)] = node->ChildList[size_t(i)];
    }
    node->KeyList[size_t(index)] = key;
    node->ValueList[size_t(index)] = value;
    node->ChildList[size_t(index + 1)] = rightChild;
    ++node->KeyCount;
}

void TBTree::SplitTree(TBTreeNode* parent, int index)
{
    TBTreeNode* child = parent->ChildList[size_t(index)];
    KILNAR_ASSERT(child && IsFull(child) && !IsFull(parent));
    // With 3 keys the median is 1: key 2 and children 2 and 3 go to the new node, key 0 and
    // children 0 and 1 stay. Moved child slots are cleared so that each subtree hangs under one
    // node.
    const int median = child->KeyCount / 2;
    TBTreeNode* upper = CreateNode(child->ChildList[size_t(median + 1)]);
    for (int i = median + 1; i < child->KeyCount; ++i) {
        const int j = i - median - 1;
        upper->KeyList[size_t(j)] = child->KeyList[size_t(i)];
        upper->ValueList[size_t(j)] = child->ValueList[size_t(i)];
        upper->ChildList[size_t(j + 1)] = child->ChildList[size_t(i + 1)];
        child->ChildList[size_t(i + 1)] = nullptr;
    }
    child->ChildList[size_t(median + 1)] = nullptr;
    upper->KeyCount = child->KeyCount - median - 1;
    child->KeyCount = median;
    // The median lies just past the shortened count but is still in the arrays, so it can be read
    // here.
    InsertKey(parent, index, child->KeyList[size_t(median)], child->ValueList[size_t(median)], upper);
}

bool TBTree::Insert(quint32 key, void* value)
{
    if (!RootNode) {
        RootNode = CreateNode(nullptr);
        InsertKey(RootNode, 0, key, value, nullptr);
        return true;
    }
    // The tree gains height only here: the new root starts without keys, with the old root as its
    // one child, and then receives the median. This happens even if the key turns out to be
    // present.
    if (IsFull(RootNode)) {
        RootNode = CreateNode(RootNode);
        SplitTree(RootNode, 0);
    }
    TBTreeNode* node = RootNode;
    for (;;) {
        int index = FindIndex(node, key);
        if (index < node->KeyCount && node->KeyList[size_t(index)] == key) {
            node->ValueList[size_t(index)] = value;
            return false;
        }
        if (node->IsLeaf()) {
            InsertKey(node, index, key, value, nullptr);
            return true;
        }
        TBTreeNode* child = node->ChildList[size_t(index)];
        KILNAR_ASSERT(child);
        if (IsFull(child)) {
            SplitTree(node, index);
            // The split moved the median into this node, after FindIndex had looked at it. Without
            // this test an equal key would be inserted a second time further down.
            const quint32 median = node->KeyList[size_t(index)];
            if (median == key) {
                node->ValueList[size_t(index)] = value;
                return false;
            }
            if (key > median)
                ++index;
            child = node->ChildList[size_t(index)];
        }
        node = child;
    }
}

TBTreeNode* TBTree::FindKey(quint32 key, int& index)
{
    TBTreeNode* node = RootNode;
    while (node) {
        index = FindIndex(node, key);
        if (index < node->KeyCount && node->KeyList[size_t(index)] == key)
            return node;
        node = node->ChildList[size_t(index)];
    }
    // Reached when the descent leaves a leaf through a null child, or when the tree is empty.
    index = -1;
    return nullptr;
}

void TBTree::SetItemExistence(quint32 key, bool exists)
{
    if (!exists)
        throw ENotImplemented(QStringLiteral("Removing keys not implemented"));
    // The key is stored with a null value, so GetItem cannot tell it from an absent key;
    // ItemExists can.
    Insert(key, nullptr);
}

bool TBTree::ItemExists(quint32 key)
{
    int index;
    return FindKey(key, index) != nullptr;
}

void* TBTree::GetItem(quint32 key)
{
    int index;
    TBTreeNode* node = FindKey(key, index);
    return node ? node->ValueList[size_t(index)] : nullptr;
}

int TBTree::GetHeight()
{
    int height = 0;
    // Nodes split sideways and only the root adds a level, so all leaves are equally deep and the
    // leftmost path gives the height.
    for (TBTreeNode* node = RootNode; node; node = node->ChildList[0])
        ++height;
    return height;
}

int TBTree::CountKeys(TBTreeNode* node)
{
    if (!node)
        return 0;
    int count = node->KeyCount;
    for (int i = 0; i <= node->KeyCount; ++i)
        count += CountKeys(node->ChildList[size_t(i)]);
    return count;
}

int TBTree::GetKeysCount()
{
    return CountKeys(RootNode);
}

void TBTree::Walk(TBTreeNode* node, TList* keys, TList* values)
{
    if (!node)
        return;
    for (int i = 0; i < node->KeyCount; ++i) {
        Walk(node->ChildList[size_t(i)], keys, values);
        if (keys)
            keys->Add(KeyAsPointer(node->KeyList[size_t(i)]));
        if (values)
            values->Add(node->ValueList[size_t(i)]);
    }
    Walk(node->ChildList[size_t(node->KeyCount)], keys, values);
}

void TBTree::GetKeysAndValues(TList* keys, TList* values)
{
    const int count = GetKeysCount();
    ReserveFor(keys, count);
    ReserveFor(values, count);
    Walk(RootNode, keys, values);
}

// ---- TAVLTree ---------------------------------------------------------------------------------

TAVLTree::~TAVLTree()
{
    FreeNode(RootNode);
}

void TAVLTree::FreeNode(TAVLTreeNode* node)
{
    if (!node)
        return;
    FreeNode(node->Children[0]);
    FreeNode(node->Children[1]);
    delete node;
}

void TAVLTree::UpdateHeight(TAVLTreeNode* node)
{
    // A quint8 suffices: a balanced tree of all 2^32 possible keys has fewer than 50 levels.
    node->SubtreeHeight = quint8(1 + std::max(Height(node->Children[0]), Height(node->Children[1])));
}

bool TAVLTree::FindKey(quint32 key, TAVLTreeNode*& node)
{
    node = RootNode;
    while (node && node->NodeKey != key)
        node = node->Children[key < node->NodeKey ? 1 : 0];
    return node != nullptr;
}

void TAVLTree::LiftChild(TAVLTreeNode* parent, TAVLTreeNode* node, int index)
{
    TAVLTreeNode* child = node->Children[index];
    KILNAR_ASSERT(child);
    if (!parent)
        RootNode = child;
    else
        parent->Children[parent->Children[0] == node ? 0 : 1] = child;
    // The child's subtree facing node holds the keys between the two, so it fits the slot the
    // child leaves.
    node->Children[index] = child->Children[1 - index];
    child->Children[1 - index] = node;
    // Node now lies below child, so its height must be updated first.
    UpdateHeight(node);
    UpdateHeight(child);
}

void TAVLTree::Insert(TAVLTreeNode* parent, TAVLTreeNode* node, quint32 key, void* value)
{
    if (key == node->NodeKey) {
        node->NodeValue = value;
        return;
    }
    const int side = key < node->NodeKey ? 1 : 0;
    if (TAVLTreeNode* child = node->Children[side])
        Insert(node, child, key, value);
    else
        node->Children[side] = new TAVLTreeNode(key, value);
    UpdateHeight(node);
    // Read again, because the recursive call may have lifted another node into this slot.
    TAVLTreeNode* child = node->Children[side];
    if (Height(child) < Height(node->Children[1 - side]) + 2)
        return;
    // If the child's inner side is the higher one, a single lift would leave the tree unbalanced,
    // so the grandchild is lifted first. Inserting 30, 10, 20 lifts 20 over 10 and then over 30,
    // which makes 20 the root.
    if (Height(child->Children[1 - side]) > Height(child->Children[side]))
        LiftChild(node, child, 1 - side);
    LiftChild(parent, node, side);
}

void TAVLTree::SetItem(quint32 key, void* value)
{
    if (!RootNode)
        RootNode = new TAVLTreeNode(key, value);
    else
        Insert(nullptr, RootNode, key, value);
}

void TAVLTree::SetItemExistence(quint32 key, bool exists)
{
    if (!exists)
        throw ENotImplemented(QStringLiteral("Item cannot be removed"));
    SetItem(key, nullptr);
}

bool TAVLTree::ItemExists(quint32 key)
{
    TAVLTreeNode* node;
    return FindKey(key, node);
}

void* TAVLTree::GetItem(quint32 key)
{
    TAVLTreeNode* node;
    return FindKey(key, node) ? node->NodeValue : nullptr;
}
