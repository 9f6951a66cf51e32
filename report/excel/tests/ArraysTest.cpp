/*
 * Checks the byte form of 80-bit extended numbers and the integer and extended item arrays, both
 * in memory and in file-backed blocks. The number tests compare conversions with known bytes, with
 * the processor's long double and with a round trip. The array tests run the same edits or sorts
 * on an array and on a plain std::vector, then compare the two. Random input comes from generators
 * with fixed seeds, so a failure repeats on the next run. AllArrays feeds the tests that cover all
 * four array types, while FillPairs, ReadPairs and ExpectSorted serve the sorting of cached
 * arrays.
 */
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>

#include "platform/testmain/ExceptionMessage.h"
#include "report/excel/Arrays.h"
#include "report/excel/Extended80.h"
#include "StorageTestKit.h"

namespace {

using ::testing::HasSubstr;

// ---- the 80-bit layout ------------------------------------------------------------------------

QByteArray Bytes80(Extended value)
{
    QByteArray bytes(kExtended80Size, '\0');
    ExtendedToBytes80(value, reinterpret_cast<uchar*>(bytes.data()));
    return bytes;
}

// The bytes run from low to high: eight of mantissa, whose top bit is the explicit leading 1, then
// two of exponent with the sign on top. For -2.0 the exponent is 16383 + 1 = 0x4000, the sign
// makes it 0xC000, and it is stored as 00 c0. The smallest subnormal, 2^-1074, becomes a normal
// number here: 16383 - 1074 = 0x3BCD, stored as cd 3b.
TEST(Extended80, KnownLayouts)
{
    struct Case { Extended value; const char* hex; };
    const Case cases[] = {
        {1.0, "0000000000000080ff3f"},
        {-2.0, "000000000000008000c0"},
        {0.0, "00000000000000000000"},
        {-0.0, "00000000000000000080"},
        {0.1, "00d0ccccccccccccfb3f"},
        {INFINITY, "0000000000000080ff7f"},
        {4.9406564584124654e-324, "0000000000000080cd3b"},  // the smallest subnormal double
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bytes80(c.value).toHex(), QByteArray(c.hex)) << c.value;
}

#if defined(__x86_64__) || defined(__i386__)
// The x87 long double has this very layout, and the processor converts both ways exactly as the
// format demands: it serves as the oracle.
TEST(Extended80, AgreesWithTheProcessorsOwnConversions)
{
    std::mt19937_64 random(80);
    for (int i = 0; i < 200000; ++i) {
        // Doubles of every kind one way.
        const double d = std::bit_cast<double>(random());
        // NaNs are left out because the comparison is bit for bit, and the processor changes a
        // signalling NaN into a quiet one as it converts.
        if (!std::isnan(d)) {
            const long double wide = d;
            // Only the ten value bytes are compared; the rest of a long double is padding with no
            // defined content.
            ASSERT_EQ(std::memcmp(Bytes80(d).constData(), &wide, kExtended80Size), 0) << d;
        }
        // Extended values of every exponent the other way, rounded as the processor rounds.
        uchar bytes[16] = {};
        // Bit 63 is the explicit leading 1. Without it a pattern with a non-zero exponent is one
        // the processor rejects as invalid, and it could not serve as the oracle.
        qToLittleEndian<quint64>(random() | (quint64(1) << 63), bytes);
        // Gives 0 to 0x7FFE. Only about one exponent in sixteen falls in the range of normal
        // doubles, so most rounds test narrowing to infinity or zero, and some thousands test
        // ordinary rounding.
        const quint16 exponent = quint16(random() % 0x7FFF);  // below the NaN exponent
        qToLittleEndian<quint16>(quint16(exponent | (i & 1 ? 0x8000 : 0)), bytes + 8);
        long double wide;
        std::memcpy(&wide, bytes, kExtended80Size);
        const double narrowed = double(wide);
        // Comparing bits instead of values keeps 0.0 and -0.0 apart, so a lost sign on underflow
        // is noticed.
        ASSERT_EQ(std::bit_cast<quint64>(Bytes80ToExtended(bytes)), std::bit_cast<quint64>(narrowed))
            << QByteArray(reinterpret_cast<char*>(bytes), 10).toHex().constData();
    }
}
#endif

TEST(Extended80, EveryDoubleComesBackUnchanged)
{
    std::mt19937_64 random(81);
    // The list holds both sides of the subnormal border: 2.2250738585072009e-308 is the largest
    // subnormal, the value after it the smallest normal double. The last one is the largest finite
    // double.
    const double special[] = {0.0, -0.0, 1.0, -1.5, INFINITY, -INFINITY, 5e-324, 2.2250738585072009e-308,
                              2.2250738585072014e-308, 1.7976931348623157e308};
    for (double d : special) {
        const QByteArray bytes = Bytes80(d);
        EXPECT_EQ(std::bit_cast<quint64>(Bytes80ToExtended(reinterpret_cast<const uchar*>(bytes.constData()))),
                  std::bit_cast<quint64>(d)) << d;
    }
    for (int i = 0; i < 100000; ++i) {
        const double d = std::bit_cast<double>(random());
        const QByteArray bytes = Bytes80(d);
        const double back = Bytes80ToExtended(reinterpret_cast<const uchar*>(bytes.constData()));
        // A NaN compares unequal to itself and its payload is not required to survive, so only its
        // being a NaN is checked.
        if (std::isnan(d))
            ASSERT_TRUE(std::isnan(back));
        else
            ASSERT_EQ(std::bit_cast<quint64>(back), std::bit_cast<quint64>(d)) << d;
    }
}

// ---- arrays -----------------------------------------------------------------------------------

// The four item arrays behind one face, so that one table of cases covers them all.
struct AnyArray
{
    const char* name;
    // Owns the array. The two functions below hold a plain pointer to the same object, so they may
    // be called only while this member still owns it.
    std::unique_ptr<TArray> array;
    std::function<void(int, double)> set;
    std::function<double(int)> get;
};

// Each plain pointer is taken before the unique_ptr is moved; the move leaves the object where it
// is, so the lambdas stay valid. The integer arrays cut values to qint32, so a test over all four
// must use whole numbers. The cached arrays have fixed file names in the folder, so two sets alive
// at once need different folders.
std::vector<AnyArray> AllArrays(const QString& folder, int blockItems)
{
    std::vector<AnyArray> all;
    auto ints = std::make_unique<TIntArray>();
    TIntArray* i = ints.get();
    all.push_back({"TIntArray", std::move(ints), [i](int n, double v) { i->SetItem(n, qint32(v)); },
                   [i](int n) { return double(i->GetItem(n)); }});
    auto cachedInts = std::make_unique<TCachedIntArray>(folder + "/ci.dat", folder + "/ci.idx", blockItems);
    TCachedIntArray* ci = cachedInts.get();
    all.push_back({"TCachedIntArray", std::move(cachedInts), [ci](int n, double v) { ci->SetItem(n, qint32(v)); },
                   [ci](int n) { return double(ci->GetItem(n)); }});
    auto exts = std::make_unique<TExtArray>();
    TExtArray* e = exts.get();
    all.push_back({"TExtArray", std::move(exts), [e](int n, double v) { e->SetItem(n, v); },
                   [e](int n) { return e->GetItem(n); }});
    auto cachedExts = std::make_unique<TCachedExtArray>(folder + "/ce.dat", folder + "/ce.idx", blockItems);
    TCachedExtArray* ce = cachedExts.get();
    all.push_back({"TCachedExtArray", std::move(cachedExts), [ce](int n, double v) { ce->SetItem(n, v); },
                   [ce](int n) { return ce->GetItem(n); }});
    return all;
}

class ArraysTest : public PrivateTmpDir
{
};

TEST_F(ArraysTest, NewItemsAreAllOnesUntilZeroFillIsOn)
{
    TIntArray ints;
    ints.SetCount(3);
    EXPECT_EQ(ints.GetItem(2), -1);
    ints.SetZero(true);
    // Zero fill applies only to the items added from now on: 0 to 2 keep their all-ones value, 3
    // and 4 start as 0.
    ints.SetCount(5);
    EXPECT_EQ(ints.GetItem(2), -1);
    EXPECT_EQ(ints.GetItem(3), 0);
    EXPECT_EQ(ints.GetItem(4), 0);

    TExtArray exts;
    EXPECT_EQ(exts.GetItemSize(), 10);
    exts.Append(1.0);
    exts.SetCount(2);
    EXPECT_EQ(QByteArray(exts.GetItemData(0), 10).toHex(), "0000000000000080ff3f");
    // Compared as bytes because ten 0xFF bytes read as a number are a NaN, which equals nothing.
    EXPECT_EQ(QByteArray(exts.GetItemData(1), 10), QByteArray(10, char(0xFF)));

    // The cached arrays start with ZeroFill on, also where a shrunk block is grown again.
    TCachedIntArray cached(Temp("c.dat"), Temp("c.idx"), 4);
    // With 4 items a block, items 4 and 5 share the second block. Shrinking to 5 drops the 55 but
    // keeps that block, so growing again must refill item 5 with all ones and not show the old 55.
    // Item 9 covers a block that is new.
    cached.SetCount(6);
    cached.SetItem(5, 55);
    EXPECT_EQ(cached.GetItem(0), 0);
    cached.SetCount(5);
    cached.SetZero(false);
    cached.SetCount(10);
    EXPECT_EQ(cached.GetItem(5), -1);
    EXPECT_EQ(cached.GetItem(9), -1);
}

TEST_F(ArraysTest, IndexesOutsideTheItemsFailTheCheck)
{
    for (AnyArray& a : AllArrays(QDir::tempPath(), 3)) {
        SCOPED_TRACE(a.name);
        a.array->SetCount(4);
        QByteArray item(a.array->GetItemSize(), '\0');
        // With 4 items the valid places are 0 to 3. Insert refuses the place just past the end as
        // well, which is why Append is needed there.
        EXPECT_THAT(MessageOf<EAssertionFailed>([&] { a.array->Insert(4, item.constData()); }).toStdString(),
                    HasSubstr("Index out of bounds"));
        for (int bad : {-1, 4}) {
            EXPECT_THROW(a.array->GetItem(bad, item.data()), EAssertionFailed);
            EXPECT_THROW(a.array->SetItem(bad, item.constData()), EAssertionFailed);
            EXPECT_THROW(a.array->Delete(bad), EAssertionFailed);
            EXPECT_THROW(a.array->Exchange(0, bad), EAssertionFailed);
        }
        a.array->Append(item.constData());  // the way to add at the end
        EXPECT_EQ(a.array->GetCount(), 5);
    }
}

TEST_F(ArraysTest, RandomEditsAgreeWithAVector)
{
    // Block of 3 items: every array operation crosses blocks, and far more than 8 blocks exist.
    std::mt19937 random(111);
    for (AnyArray& a : AllArrays(QDir::tempPath(), 3)) {
        SCOPED_TRACE(a.name);
        // Needed for the resizing step below: the model grows with 0.0, so the array must fill new
        // items with zeros too.
        a.array->SetZero(true);
        std::vector<double> model;
        for (int step = 0; step < 3000; ++step) {
            // Whole numbers from -1000 to 1000 are held exactly by all four array types, so the
            // final comparison can be exact.
            const int count = int(model.size());
            const int op = int(random() % 6);
            const double value = double(int(random() % 2001) - 1000);
            // An empty array can only grow: the other branches take a remainder by count, which
            // must not be zero.
            if (op == 0 || count == 0) {
                a.array->SetCount(count + 1);
                a.set(count, value);
                model.push_back(value);
            } else if (op == 1) {
                const int at = int(random() % count);
                // Insert wants the item's raw bytes, whose layout differs by array type. The value
                // is therefore set in a temporary item at the end, read back as bytes, and the
                // item is dropped before the real insertion. With 5 items it lives briefly at
                // index 5, then goes to one of 0 to 4.
                QByteArray item(a.array->GetItemSize(), '\0');
                a.array->Append(item.constData());
                a.set(count, value);
                a.array->GetItem(count, item.data());
                a.array->SetCount(count);
                a.array->Insert(at, item.constData());
                model.insert(model.begin() + at, value);
            } else if (op == 2) {
                const int at = int(random() % count);
                a.array->Delete(at);
                model.erase(model.begin() + at);
            } else if (op == 3) {
                // Both indexes may be the same, so exchanging an item with itself is covered as
                // well.
                const int i = int(random() % count);
                const int j = int(random() % count);
                a.array->Exchange(i, j);
                std::swap(model[size_t(i)], model[size_t(j)]);
            } else if (op == 4) {
                const int at = int(random() % count);
                a.set(at, value);
                model[size_t(at)] = value;
            } else {
                // From 0 to count + 19, so this step may empty the array, shrink it, leave it
                // alone or add several blocks at once.
                const int newCount = int(random() % (count + 20));
                a.array->SetCount(newCount);
                model.resize(size_t(newCount), 0.0);
            }
        }
        // Contents are compared once, after all 3000 steps, so a mismatch does not tell which step
        // caused it.
        ASSERT_EQ(a.array->GetCount(), int(model.size()));
        for (int i = 0; i < int(model.size()); ++i)
            ASSERT_EQ(a.get(i), model[size_t(i)]) << i;
    }
}

// Orders by the first four bytes only, which fits both the plain integers and the 8-byte pairs. It
// compares instead of subtracting, since a difference of two qint32 values can overflow.
int CompareKeys(const void* a, const void* b)
{
    const qint32 x = qFromLittleEndian<qint32>(a);
    const qint32 y = qFromLittleEndian<qint32>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Items of 8 bytes: a key with many duplicates, then the item's original place.
std::vector<std::pair<qint32, qint32>> FillPairs(TArray& array, int count, std::mt19937& random)
{
    std::vector<std::pair<qint32, qint32>> pairs;
    array.SetCount(0);
    for (int i = 0; i < count; ++i) {
        // Just 37 different keys, -18 to 18, so 1000 items hold about 27 of each and the sorts
        // meet long runs of equal keys.
        const qint32 key = qint32(random() % 37) - 18;
        uchar item[8];
        qToLittleEndian<qint32>(key, item);
        qToLittleEndian<qint32>(i, item + 4);
        array.Append(item);
        pairs.push_back({key, i});
    }
    return pairs;
}

std::vector<std::pair<qint32, qint32>> ReadPairs(TArray& array, int lo, int hi)
{
    std::vector<std::pair<qint32, qint32>> pairs;
    // Both bounds are included, and lo above hi gives an empty result, as happens for an empty
    // array.
    for (int i = lo; i <= hi; ++i) {
        const char* item = array.GetItemData(i);
        pairs.push_back({qFromLittleEndian<qint32>(item), qFromLittleEndian<qint32>(item + 4)});
    }
    return pairs;
}

// The range is ordered by key and holds the same items as before; outside it nothing moved.
void ExpectSorted(TArray& array, std::vector<std::pair<qint32, qint32>> before, int lo, int hi)
{
    // A failed ASSERT here leaves only this helper; the calling test carries on with its next
    // case.
    const auto after = ReadPairs(array, 0, array.GetCount() - 1);
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < int(before.size()); ++i) {
        if (i < lo || i > hi) {
            ASSERT_EQ(after[size_t(i)], before[size_t(i)]) << i;
        }
    }
    std::vector<qint32> keys;
    for (int i = lo; i <= hi; ++i)
        keys.push_back(before[size_t(i)].first);
    std::sort(keys.begin(), keys.end());
    for (int i = lo; i <= hi; ++i)
        ASSERT_EQ(after[size_t(i)].first, keys[size_t(i - lo)]) << i;
    // The original places make every pair unique, so comparing the sorted pairs shows an item lost
    // or doubled even among equal keys. The order within equal keys is not checked: the sort need
    // not be stable.
    auto items = std::vector(after.begin() + lo, after.begin() + hi + 1);
    auto expected = std::vector(before.begin() + lo, before.begin() + hi + 1);
    std::sort(items.begin(), items.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(items, expected);
}

TEST_F(ArraysTest, SortsAgreeWithStdSort)
{
    std::mt19937 random(2024);
    const auto compare = &CompareKeys;
    // The quicksort of the in-memory arrays.
    TIntArray ints;
    std::vector<qint32> model;
    for (int i = 0; i < 5000; ++i) {
        model.push_back(qint32(random() % 50) - 25);
        ints.Append(model.back());
    }
    ints.Sort(compare, 0, ints.GetCount() - 1);
    std::sort(model.begin(), model.end());
    for (int i = 0; i < int(model.size()); ++i)
        ASSERT_EQ(ints.GetItem(i), model[size_t(i)]);

    // Cached arrays in blocks: whole-array sorts block by block, parts by the quicksort.
    struct Case { int blockItems; int count; int lo; int hi; };
    // The bounds are inclusive. A count of 1003 in blocks of 10 leaves 3 items in the last block,
    // and the range 17 to 650 starts and ends inside blocks, so items that must not move share
    // blocks with items that do.
    const Case cases[] = {
        {16, 1000, 0, 999},   // 62.5 blocks, far more than stay loaded
        {7, 300, 0, 299},
        {64, 64, 0, 63},      // a single block
        {5, 2, 0, 1},
        {10, 1003, 17, 650},  // a part
        {10, 1003, 0, 1001},  // all but the last item is a part too
        {10, 1003, 5, 1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blockItems << " per block, " << c.count << " items, "
                                        << c.lo << ".." << c.hi);
        TCachedArray cached(Temp("s.dat"), Temp("s.idx"), c.blockItems, 8);
        const auto before = FillPairs(cached, c.count, random);
        cached.Sort(compare, c.lo, c.hi);
        ExpectSorted(cached, before, c.lo, c.hi);
    }
}

TEST_F(ArraysTest, CachedArraysOverCallerStreamsKeepTheirBlocksThere)
{
    // The streams are declared outside the inner scope because they must outlive the array, and
    // their sizes are read after its destructor has run.
    TMemoryStream data;
    TMemoryStream index;
    {
        TCachedExtArray exts(&data, &index, 4);
        for (int i = 0; i < 40; ++i)
            exts.Append(i * 0.5);
        // The insertion at the front shifts all 40 items across the block borders and makes an
        // eleventh block for the last one. The old item 39, 39 * 0.5 = 19.5, is now item 40.
        exts.Insert(0, -1.0);
        EXPECT_EQ(exts.GetItem(0), -1.0);
        EXPECT_EQ(exts.GetItem(40), 19.5);
    }
    // 11 blocks of 4 items of 10 bytes, each with its 4-byte count; 3 of them only were written.
    EXPECT_EQ(index.Size(), 11 * 16);
    // One stored block takes 4 + 4 * 10 = 44 bytes, so the data must be a whole number of such
    // blocks, the last one included though it holds a single item.
    EXPECT_EQ(data.Size() % 44, 0);
    EXPECT_GE(data.Size(), 44);
}

} // namespace
