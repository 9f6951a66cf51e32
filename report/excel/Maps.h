#pragma once

#include <QtGlobal>
#include <vector>

#include "platform/rtl/List.h"

// Maps from 32-bit keys, ordered as unsigned values, to pointers. Maps own their nodes, never keys
// or values. Keys are never removed.
class TMap : public TObject
{
    KILNAR_CLASS(TMap, TObject)
public:
    virtual void SetItemExistence(quint32 key, bool exists) = 0;
    virtual bool ItemExists(quint32 key) = 0;
    virtual void* GetItem(quint32 key) = 0;  // nullptr when absent
    virtual void SetItem(quint32 key, void* value) = 0;
};

class TOrderedMap : public TMap
{
    KILNAR_CLASS(TOrderedMap, TMap)
public:
    // Appends every key (as a pointer-sized number) and value in ascending key order; either list
    // may be nullptr.
    virtual void GetKeysAndValues(TList* keys, TList* values) = 0;
};

class TBTreeNode : public TObject
{
    KILNAR_CLASS(TBTreeNode, TObject)
public:
    explicit TBTreeNode(int maxChildren)
        : KeyList(size_t(maxChildren - 1)), ChildList(size_t(maxChildren), nullptr),
          ValueList(size_t(maxChildren - 1), nullptr) {}

    bool IsLeaf() const { return ChildList[0] == nullptr; }

    int KeyCount = 0;
    std::vector<quint32> KeyList;
    std::vector<TBTreeNode*> ChildList;
    std::vector<void*> ValueList;
};

// B-tree of order MaxChildren (even, at least 4): a node holds at most MaxChildren - 1 keys and is
// split on the way down when full.
class TBTree : public TOrderedMap
{
    KILNAR_CLASS(TBTree, TOrderedMap)
public:
    explicit TBTree(int maxChildren);
    ~TBTree() override;

    void SetItemExistence(quint32 key, bool exists) override;
    bool ItemExists(quint32 key) override;
    void* GetItem(quint32 key) override;
    void SetItem(quint32 key, void* value) override { Insert(key, value); }
    void GetKeysAndValues(TList* keys, TList* values) override;

    // True when the key was new; an existing key gets the value.
    bool Insert(quint32 key, void* value);
    // The node holding the key and its position there, or nullptr.
    TBTreeNode* FindKey(quint32 key, int& index);
    // Position of the first key of the node not below key.
    int FindIndex(TBTreeNode* node, quint32 key);
    int GetHeight();
    int GetKeysCount();

protected:
    TBTreeNode* CreateNode(TBTreeNode* firstChild);
    bool IsFull(TBTreeNode* node) const { return node->KeyCount == MaxChildren - 1; }
    // Puts key and value at index of the node, with rightChild to the right of the key.
    void InsertKey(TBTreeNode* node, int index, quint32 key, void* value, TBTreeNode* rightChild);
    // Splits the full child at index of parent; its median key moves up into parent.
    void SplitTree(TBTreeNode* parent, int index);

private:
    void FreeNode(TBTreeNode* node);
    int CountKeys(TBTreeNode* node);
    void Walk(TBTreeNode* node, TList* keys, TList* values);

    int MaxChildren;
    TBTreeNode* RootNode = nullptr;
};

class TAVLTreeNode : public TObject
{
    KILNAR_CLASS(TAVLTreeNode, TObject)
public:
    TAVLTreeNode(quint32 key, void* value) : NodeKey(key), NodeValue(value) {}

    quint32 NodeKey;
    void* NodeValue;
    quint8 SubtreeHeight = 1;
    TAVLTreeNode* Children[2] = {nullptr, nullptr};  // [1] smaller keys, [0] greater keys
};

// Height-balanced binary tree.
class TAVLTree : public TMap
{
    KILNAR_CLASS(TAVLTree, TMap)
public:
    TAVLTree() = default;
    ~TAVLTree() override;

    void SetItemExistence(quint32 key, bool exists) override;
    bool ItemExists(quint32 key) override;
    void* GetItem(quint32 key) override;
    void SetItem(quint32 key, void* value) override;

    bool FindKey(quint32 key, TAVLTreeNode*& node);
    const TAVLTreeNode* Root() const { return RootNode; }

protected:
    void Insert(TAVLTreeNode* parent, TAVLTreeNode* node, quint32 key, void* value);
    // Node's child at index takes node's place under parent (or as the root).
    void LiftChild(TAVLTreeNode* parent, TAVLTreeNode* node, int index);

private:
    static int Height(const TAVLTreeNode* node) { return node ? node->SubtreeHeight : 0; }
    static void UpdateHeight(TAVLTreeNode* node);
    static void FreeNode(TAVLTreeNode* node);

    TAVLTreeNode* RootNode = nullptr;
};
