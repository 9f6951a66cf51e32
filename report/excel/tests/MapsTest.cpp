/*
 * Checks two maps from unsigned 32-bit keys to pointers, a B-tree and an AVL tree, and an array of
 * bits. The random tests apply each change both to the tested object and to a std::map or
 * vector<bool> and then compare the two, so the model defines the right answer. Fixed seeds make a
 * failure repeatable. The values stored in the maps are plain numbers cast to pointers, which are
 * compared and not followed. Small tests with hand-worked numbers cover refusals, heights and byte
 * layout.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>

#include "platform/testmain/ExceptionMessage.h"
#include "report/excel/BitArray.h"
#include "report/excel/Maps.h"
#include "report/excel/StorageErrors.h"

namespace {

void* P(quintptr v)
{
    return reinterpret_cast<void*>(v);
}

// Random keys from a small range (repeats) around 0x80000000, so that signed order would differ.
quint32 RandomKey(std::mt19937& random)
{
    // About half of the keys lie from 2500 below 0x80000000 to 2499 above it, a third from 0 to
    // 4999 and a sixth at the top of the range. At most 15000 different keys exist, so 20000 draws
    // have to repeat some, which exercises overwriting.
    const quint32 spread = random() % 5000;
    return random() % 2 ? 0x80000000u - 2500 + spread : (random() % 3 ? spread : 0xFFFFFFFFu - spread);
}

// Every node's height is right and its two sides differ by at most one.
int CheckAvl(const TAVLTreeNode* node, quint32 low, quint32 high, int& nodes)
{
    if (!node)
        return 0;
    ++nodes;
    EXPECT_GE(node->NodeKey, low);
    EXPECT_LE(node->NodeKey, high);
    // Children[1] holds the smaller keys and Children[0] the greater ones. The bounds narrow on
    // the way down, so a key is checked against all its ancestors and not just its parent. A
    // missing child counts as height 0, a leaf as 1.
    const int smaller = node->Children[1] ? CheckAvl(node->Children[1], low, node->NodeKey - 1, nodes) : 0;
    const int greater = node->Children[0] ? CheckAvl(node->Children[0], node->NodeKey + 1, high, nodes) : 0;
    EXPECT_LE(std::abs(smaller - greater), 1) << "at key " << node->NodeKey;
    EXPECT_EQ(node->SubtreeHeight, 1 + std::max(smaller, greater));
    return node->SubtreeHeight;
}

TEST(BTree, OrderMustBeEvenAndAtLeastFour)
{
    for (int order : {-2, 0, 2, 3, 5, 7})
        EXPECT_THROW(TBTree tree(order), EAssertionFailed) << order;
    TBTree tree(4);
    for (quint32 key : {10u, 20u, 30u})
        EXPECT_TRUE(tree.Insert(key, P(key)));
    EXPECT_EQ(tree.GetHeight(), 1);  // three keys fill the root
    EXPECT_TRUE(tree.Insert(40, P(40)));
    EXPECT_EQ(tree.GetHeight(), 2);  // the fourth splits it
    EXPECT_EQ(tree.GetKeysCount(), 4);
    // Insert returns false for a key that is there already but still replaces its value, so the
    // number of keys stays 4.
    EXPECT_FALSE(tree.Insert(20, P(99)));
    EXPECT_EQ(tree.GetItem(20), P(99));
    EXPECT_EQ(tree.GetKeysCount(), 4);
}

TEST(Maps, RemovingKeysIsRefused)
{
    TBTree btree(4);
    TAVLTree avl;
    EXPECT_EQ(MessageOf<ENotImplemented>([&] { btree.SetItemExistence(1, false); }),
              "Removing keys not implemented");
    EXPECT_EQ(MessageOf<ENotImplemented>([&] { avl.SetItemExistence(1, false); }), "Item cannot be removed");
    for (TMap* map : std::initializer_list<TMap*>{&btree, &avl}) {
        map->SetItem(5, P(55));
        map->SetItemExistence(5, true);  // an existing key's value becomes nil
        map->SetItemExistence(6, true);
        EXPECT_TRUE(map->ItemExists(5));
        EXPECT_TRUE(map->ItemExists(6));
        EXPECT_FALSE(map->ItemExists(7));
        // Null comes back both for a key stored with nil and for an absent one; only ItemExists
        // tells 5 from 7.
        EXPECT_EQ(map->GetItem(5), nullptr);
        EXPECT_EQ(map->GetItem(7), nullptr);
    }
}

TEST(BTree, RandomInsertsAgreeWithAStdMapForEveryOrder)
{
    for (int order = 4; order <= 16; order += 2) {
        SCOPED_TRACE(order);
        std::mt19937 random(order);
        TBTree tree(order);
        std::map<quint32, void*> model;
        for (int i = 0; i < 20000; ++i) {
            const quint32 key = RandomKey(random);
            // Counting from 1 keeps the stored values distinct and never null, so a stale value
            // shows and null can only mean a missing key.
            void* const value = P(quintptr(i) + 1);
            ASSERT_EQ(tree.Insert(key, value), model.count(key) == 0) << key;
            model[key] = value;
        }
        EXPECT_EQ(tree.GetKeysCount(), int(model.size()));
        TList keys;
        TList values;
        keys.Add(P(0xABC));  // appended after what the list holds
        tree.GetKeysAndValues(&keys, &values);
        ASSERT_EQ(keys.Count(), int(model.size()) + 1);
        int i = 1;
        // std::map walks its unsigned keys upwards, so the lists must be in that order too. The
        // keys sit one place further on because of the entry added first.
        for (const auto& [key, value] : model) {
            ASSERT_EQ(keys[i], P(key)) << i;
            ASSERT_EQ(values[i - 1], value) << i;
            ++i;
        }
        tree.GetKeysAndValues(nullptr, &values);
        EXPECT_EQ(values.Count(), 2 * int(model.size()));
        // Covers the middle band of RandomKey, 0x7FFFF63C to 0x800009C3, with absent keys on both
        // sides of it.
        for (quint32 probe = 0x7FFFF000u; probe < 0x80001000u; ++probe) {
            const auto found = model.find(probe);
            ASSERT_EQ(tree.GetItem(probe), found == model.end() ? nullptr : found->second) << probe;
        }
    }
}

TEST(AVLTree, RandomInsertsAgreeWithAStdMapAndStayBalanced)
{
    std::mt19937 random(9);
    TAVLTree tree;
    std::map<quint32, void*> model;
    for (int i = 0; i < 20000; ++i) {
        const quint32 key = RandomKey(random);
        tree.SetItem(key, P(quintptr(i) + 1));
        model[key] = P(quintptr(i) + 1);
        if (i % 1000 == 0 || i < 64) {
            int nodes = 0;
            CheckAvl(tree.Root(), 0, 0xFFFFFFFFu, nodes);
            ASSERT_EQ(nodes, int(model.size()));
        }
    }
    for (quint32 probe = 0x7FFFF000u; probe < 0x80001000u; ++probe) {
        const auto found = model.find(probe);
        ASSERT_EQ(tree.GetItem(probe), found == model.end() ? nullptr : found->second) << probe;
    }
    // Ascending keys: the worst order for an unbalanced tree.
    TAVLTree ascending;
    for (quint32 key = 0; key < 4096; ++key)
        ascending.SetItem(key, P(key + 1));
    int nodes = 0;
    // Twelve levels hold at most 2^12 - 1 = 4095 keys, so 4096 keys need at least 13, and the tree
    // has no level to spare.
    EXPECT_EQ(CheckAvl(ascending.Root(), 0, 0xFFFFFFFFu, nodes), 13);
}

// ---- TBitArray --------------------------------------------------------------------------------

TEST(BitArray, TenBitsSet)
{
    TBitArray bits(10);
    bits.SetBits();
    // Bits 0 to 7 fill the first byte, and bits 8 and 9 are the two lowest of the second, which
    // gives 0x03.
    EXPECT_EQ(bits.Bytes(), (std::vector<quint8>{0xFF, 0x03}));
    EXPECT_EQ(bits.GetRightmostBitIndex(), 9);
    EXPECT_EQ(bits.GetNumOfSetBits(), 10);
    TMemoryStream stream;
    bits.SaveToStream(&stream);
    EXPECT_EQ(stream.Bytes(), QByteArray("\xFF\x03", 2));
    bits.ResetBits();
    EXPECT_EQ(bits.GetRightmostBitIndex(), -1);
    EXPECT_THROW(bits.SetBit(10, true), EAssertionFailed);
    EXPECT_THROW(bits.GetBit(-1), EAssertionFailed);
    TBitArray shorter(9);
    EXPECT_THROW(bits.BitOr(shorter), EAssertionFailed);
}

TEST(BitArray, RandomOperationsAgreeWithVectorBool)
{
    std::mt19937 random(77);
    auto randomBits = [&](int count, TBitArray& bits, std::vector<bool>& model) {
        bits.SetBitsLength(count);
        model.assign(size_t(count), false);
        for (int i = 0; i < count; ++i) {
            const bool on = random() % 3 == 0;
            bits.SetBit(i, on);
            model[size_t(i)] = on;
        }
    };
    for (int round = 0; round < 300; ++round) {
        const int count = int(random() % 70);
        TBitArray bits;
        std::vector<bool> model;
        randomBits(count, bits, model);
        TBitArray other;
        std::vector<bool> otherModel;
        // The other array is never shorter, because BitOr asserts on an operand with fewer bits;
        // extra bits in it have no effect.
        randomBits(count + int(random() % 20), other, otherModel);
        switch (random() % 7) {
        case 0: bits.BitAnd(other); for (int i = 0; i < count; ++i) model[size_t(i)] = model[size_t(i)] && otherModel[size_t(i)]; break;
        case 1: bits.BitOr(other); for (int i = 0; i < count; ++i) model[size_t(i)] = model[size_t(i)] || otherModel[size_t(i)]; break;
        case 2: bits.BitXor(other); for (int i = 0; i < count; ++i) model[size_t(i)] = model[size_t(i)] != otherModel[size_t(i)]; break;
        case 3: bits.SetBits(); model.assign(size_t(count), true); break;
        case 4: {
            const int length = int(random() % 70);
            bits.SetBitsLength(length);  // new bits read clear
            model.resize(size_t(length), false);
            break;
        }
        // The array is emptied and grown again, so its bits read clear, and OR with the clone
        // brings them back. That works only if the clone has storage of its own, and the model
        // stays as it is.
        case 5: {
            std::unique_ptr<TBitArray> copy(bits.Clone());
            bits.SetBitsLength(0);
            bits.SetBitsLength(copy->GetBitsLength());
            bits.BitOr(*copy);
            break;
        }
        default: bits.ResetBits(); model.assign(size_t(count), false); break;
        }
        const int length = int(model.size());
        ASSERT_EQ(bits.GetBitsLength(), length);
        ASSERT_EQ(bits.Bytes().size(), size_t((length + 7) / 8));
        int set = 0;
        int rightmost = -1;
        for (int i = 0; i < length; ++i) {
            ASSERT_EQ(bits.GetBit(i), model[size_t(i)]) << i;
            if (model[size_t(i)]) {
                ++set;
                rightmost = i;
            }
        }
        ASSERT_EQ(bits.GetNumOfSetBits(), set);  // the spare high bits stay clear
        ASSERT_EQ(bits.GetRightmostBitIndex(), rightmost);
    }
}

} // namespace
