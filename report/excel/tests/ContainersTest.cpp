/*
 * Tests an owning object list, a hash table with 32-bit keys and a list cache that can keep most
 * of its objects in files. The cache tests fix the size of its queue, so it is known exactly which
 * store or read pushes an object out to the data file, and they check this through file sizes,
 * counted reads and the number of living Payload objects. Many steps therefore depend on the ones
 * before them: an extra read or store in the middle of a test changes what is queued afterwards.
 */
#include <QFile>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <random>

#include "platform/rtl/Exceptions.h"
#include "platform/testmain/ExceptionMessage.h"
#include "platform/testmain/TestTools.h"
#include "report/excel/Arrays.h"
#include "report/excel/ListCache.h"
#include "report/excel/ObjList.h"
#include "StorageTestKit.h"

namespace {

// ---- TObjList ---------------------------------------------------------------------------------

class Tracked : public TObject
{
    KILNAR_CLASS(Tracked, TObject)
public:
    Tracked(int id, std::vector<int>& log) : Id(id), Log(log) {}
    // Logging in the destructor records the order of freeing as well as the fact. The log is held
    // by reference and must outlive the objects, so the test declares it outside the list's scope.
    ~Tracked() override { Log.push_back(Id); }
    int Id;
    std::vector<int>& Log;
};

TEST(ObjList, ClearAndDestructorFreeEveryItemFromIndexZero)
{
    std::vector<int> freed;
    {
        TObjList list;
        for (int i = 0; i < 3; ++i)
            list.Add(new Tracked(i, freed));
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(freed, (std::vector<int>{0, 1, 2}));
        for (int i = 10; i < 13; ++i)
            list.Add(new Tracked(i, freed));
        list.Add(nullptr);
        delete static_cast<TObject*>(list.Extract(list.Get(1)));  // taken out, not freed by the list
    }
    // 11 comes first because it was deleted by hand. The list's destructor then frees 10 and 12 in
    // index order and passes over the null item.
    EXPECT_EQ(freed, (std::vector<int>{0, 1, 2, 11, 10, 12}));
}

// ---- TListHashTable ---------------------------------------------------------------------------

void* P(quintptr v)
{
    // Turns a number into a recognisable pointer value. The tests compare such pointers and never
    // dereference them.
    return reinterpret_cast<void*>(v);
}

TEST(ListHashTable, KeysOfOneBucketAreTellApartByAllTheirBits)
{
    // Same low 16 bits: one bucket, told apart only by the bits above.
    const quint32 keys[] = {0x00000001, 0x00010001, 0x80000001, 0xFFFF0001, 0x7FFF0001};
    TListHashTable table;
    for (quint32 key : keys)
        EXPECT_EQ(table.SetValue(key, P(key ^ 0x5A5A)), nullptr) << std::hex << key;
    for (quint32 key : keys)
        EXPECT_EQ(table.GetValue(key), P(key ^ 0x5A5A)) << std::hex << key;
    // Two kinds of miss: a key that shares the filled bucket without being in it, and a key of
    // another bucket.
    EXPECT_EQ(table.GetValue(0x00020001), nullptr);
    EXPECT_EQ(table.GetValue(0x00000002), nullptr);
}

TEST(ListHashTable, SetValueInsertsUnlessPresent)
{
    TListHashTable table;
    struct Case { quint32 key; void* value; void* answer; void* stored; };
    const Case cases[] = {
        {7, P(100), nullptr, P(100)},         // new: nil answer, stored
        {7, P(200), P(100), P(100)},          // present: first value answered and kept
        {0x10007, P(300), nullptr, P(300)},   // same bucket, other key
        {0x10007, P(400), P(300), P(300)},
        {7, P(500), P(100), P(100)},          // the chain's first entry still answers
    };
    // The rows run in order on one table, so each answer depends on the rows above it.
    for (const Case& c : cases) {
        EXPECT_EQ(table.SetValueInternal(c.key, c.value), c.answer) << c.key;
        EXPECT_EQ(table.GetValue(c.key), c.stored) << c.key;
    }
}

TEST(ListHashTable, SelfTestUsesItsOwnGenerator)
{
    std::srand(12345);
    // The first number after this seed. If the self-test drew from std::rand or seeded it again,
    // the call at the end would return something else.
    const int expected = std::rand();
    std::srand(12345);
    TListHashTable table;
    EXPECT_TRUE(table.SelfTest(1, 100000));
    EXPECT_TRUE(table.SelfTest(0xDEADBEEF, 1000));
    EXPECT_EQ(std::rand(), expected);
}

TEST(ListHashTable, AgreesWithAStdMapOnRandomKeys)
{
    // The fixed seed makes every run use the same keys.
    std::mt19937 random(56);
    std::map<quint32, void*> reference;
    TListHashTable table;
    for (int i = 0; i < 50000; ++i) {
        // Few distinct low halves: long chains.
        const quint32 key = (random() & 0xFFFF0000u) | (random() & 0x3F);
        // Adding 1 keeps the value from being null, which the table uses as its answer for an
        // absent key.
        void* const value = P(quintptr(i) + 1);
        const auto found = reference.find(key);
        void* const answer = table.SetValue(key, value);
        if (found == reference.end()) {
            EXPECT_EQ(answer, nullptr);
            // The reference keeps the first value of a repeated key, as the table does, so the
            // final comparison also shows that later values were not stored.
            reference.emplace(key, value);
        } else {
            EXPECT_EQ(answer, found->second);
        }
    }
    for (const auto& [key, value] : reference)
        ASSERT_EQ(table.GetValue(key), value);
}

// ---- TListCache -------------------------------------------------------------------------------

class ListCacheTest : public PrivateTmpDir
{
protected:
    // Both modes behave alike for the plain list operations.
    std::vector<std::unique_ptr<TListCache>> BothModes()
    {
        // The default-constructed cache keeps its objects in memory; the second one works on files
        // with a queue of four.
        std::vector<std::unique_ptr<TListCache>> caches;
        caches.push_back(std::make_unique<TListCache>());
        caches.push_back(PayloadCache(Temp("data"), Temp("index"), 4));
        return caches;
    }

    static QList<QPair<qint64, qint64>> IndexRecordsByPython(const QString& path)
    {
        // A separate script decodes the index file, so a mistake shared by the cache's own reading
        // and writing would still show. Each record comes back as a line with offset and size;
        // other lines, such as the empty one at the end, are skipped.
        const QByteArray out = RunTool(Tool("python3"), {KILNAR_TEST_DIR "/list_cache_index.py", path});
        QList<QPair<qint64, qint64>> records;
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 2)
                records.append({fields[0].toLongLong(), fields[1].toLongLong()});
        }
        return records;
    }
};

TEST_F(ListCacheTest, OutOfRangeReadsAreNilAndNegativeStoresRaise)
{
    for (auto& cache : BothModes()) {
        SCOPED_TRACE(cache->IsCaching() ? "caching" : "memory");
        cache->Add(new Payload("a"));
        cache->Add(new Payload("b"));
        EXPECT_EQ(cache->GetObject(-1), nullptr);
        EXPECT_EQ(cache->GetObject(2), nullptr);
        EXPECT_EQ(BytesOf(cache->First()), "a");
        EXPECT_EQ(BytesOf(cache->Last()), "b");
        // This object lives on the stack, so the store must fail before the cache takes ownership
        // of it.
        Payload rejected("x");
        EXPECT_EQ(MessageOf<Exception>([&] { cache->SetObject(-1, &rejected); }),
                  "Cannot store an object an a negative index");
        EXPECT_EQ(cache->GetObjectsCount(), 2);
    }
}

TEST_F(ListCacheTest, StoringBeyondTheEndGrowsWithNils)
{
    for (auto& cache : BothModes()) {
        SCOPED_TRACE(cache->IsCaching() ? "caching" : "memory");
        cache->SetObject(5, new Payload("five"));
        EXPECT_EQ(cache->GetObjectsCount(), 6);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(cache->GetObject(i), nullptr) << i;
        EXPECT_EQ(BytesOf(cache->GetObject(5)), "five");
        cache->SetObjectsCount(8);
        EXPECT_EQ(cache->GetObjectsCount(), 8);
        EXPECT_EQ(cache->GetObject(7), nullptr);
        cache->SetObjectsCount(5);  // frees "five"
        EXPECT_EQ(cache->GetObjectsCount(), 5);
        EXPECT_EQ(Payload::Alive, 0);
    }
}

TEST_F(ListCacheTest, TheFifthStoreOfAQueueOfFourWritesTheFirstOut)
{
    auto cache = PayloadCache(Temp("data"), Temp("index"), 4);
    int reads = 0;
    // Wraps the normal reader to count how often an object really comes from the file rather than
    // from the queue.
    cache->Reader = [&reads](TStream* s) { ++reads; return Payload::Read(s); };
    for (int i = 0; i < 4; ++i)
        cache->Add(new Payload(QByteArray(1, char('A' + i))));
    EXPECT_EQ(QFile(Temp("data")).size(), 0);  // nothing written while queued
    EXPECT_EQ(Payload::Alive, 4);
    cache->Add(new Payload("E"));
    EXPECT_EQ(Payload::Alive, 4);               // the first one written and freed
    EXPECT_EQ(QFile(Temp("data")).size(), 5);   // its 4-byte count and 1 byte
    EXPECT_EQ(BytesOf(cache->GetObject(1)), "B");  // still queued
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(BytesOf(cache->GetObject(0)), "A");  // a new copy, read back
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(BytesOf(cache->GetObject(0)), "A");  // now queued again
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(Payload::Alive, 4);  // loading "A" pushed "B" out
    // "B" had been read while queued and was still the first to go: reading an object does not
    // renew its place in the queue.
    EXPECT_EQ(BytesOf(cache->GetObject(1)), "B");
    EXPECT_EQ(reads, 2);
}

TEST_F(ListCacheTest, AnObjectStoredBackWhileQueuedIsWrittenAndFreedOnce)
{
    auto cache = PayloadCache(Temp("data"), Temp("index"), 2);
    cache->Add(new Payload("one"));
    cache->Add(new Payload("two"));
    // This is the queued object itself, not a copy, and the pointer is good until the cache pushes
    // the object out.
    auto* one = static_cast<Payload*>(cache->GetObject(0));
    one->Bytes = "ONE";
    cache->SetObject(0, one);  // stored back: stays one queued object
    EXPECT_EQ(Payload::Alive, 2);
    cache->SetObject(1, new Payload("TWO"));  // replaces "two", which is freed unwritten
    EXPECT_EQ(Payload::Alive, 2);
    cache->Add(new Payload("x"));
    cache->Add(new Payload("y"));  // both earlier objects written out once each
    EXPECT_EQ(Payload::Alive, 2);
    // Two records, each a 4-byte count and 3 bytes. A third would mean that the replaced "two" was
    // written or that "ONE" was written twice.
    EXPECT_EQ(QFile(Temp("data")).size(), 2 * (4 + 3));
    EXPECT_EQ(BytesOf(cache->GetObject(0)), "ONE");
    EXPECT_EQ(BytesOf(cache->GetObject(1)), "TWO");
}

TEST_F(ListCacheTest, MemoryModeFreesTheObjectAStoreReplaces)
{
    TListCache cache;
    auto* first = new Payload("first");
    cache.Add(first);
    cache.SetObject(0, first);  // the same object: kept
    EXPECT_EQ(BytesOf(cache.GetObject(0)), "first");
    cache.SetObject(0, new Payload("second"));
    EXPECT_EQ(Payload::Alive, 1);
    EXPECT_EQ(BytesOf(cache.GetObject(0)), "second");
    cache.Add(new Payload("third"));
    cache.Exchange(0, 1);
    EXPECT_EQ(BytesOf(cache.GetObject(0)), "third");
    cache.Clear();
    EXPECT_EQ(cache.GetObjectsCount(), 0);
    EXPECT_EQ(Payload::Alive, 0);
}

TEST_F(ListCacheTest, ExchangeSwapsRecordsAndRenumbersQueuedObjects)
{
    auto cache = PayloadCache(Temp("data"), Temp("index"), 2);
    for (const char* text : {"p", "q", "r", "s"})
        cache->Add(new Payload(text));
    // "p" and "q" are on disk, "r" and "s" queued.
    cache->Exchange(0, 3);  // one written, one queued
    cache->Exchange(1, 2);
    const char* expected[] = {"s", "r", "q", "p"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(BytesOf(cache->GetObject(i)), expected[i]) << i;
    // Going upwards, loading "q" and "p" pushed "r" and "s" out. Going back down reads those two
    // from disk, which proves they were written under their new indexes.
    for (int i = 3; i >= 0; --i)
        EXPECT_EQ(BytesOf(cache->GetObject(i)), expected[i]) << i;
}

TEST_F(ListCacheTest, VariableSizeObjectsAreAppendedAndTheIndexFileHoldsTheirPlaces)
{
    auto cache = PayloadCache(Temp("data"), Temp("index"), 1);
    cache->Add(new Payload("abc"));
    cache->Add(new Payload("defgh"));  // "abc" written at 0, 7 bytes
    auto* changed = static_cast<Payload*>(cache->GetObject(0));  // "defgh" written at 7, 9 bytes
    // With its count the object now needs 15 bytes and no longer fits the 7 at offset 0, so it is
    // appended and the index points to the new place.
    changed->Bytes = "longer text";
    cache->SetObject(2, nullptr);  // an empty record
    cache->Add(new Payload("z"));  // the changed "abc" appended at 16, 15 bytes
    cache->ClearQueue();           // "z" dropped unwritten
    const QList<QPair<qint64, qint64>> expected = {{16, 15}, {7, 9}, {0, 0}, {0, 0}};
    EXPECT_EQ(IndexRecordsByPython(Temp("index")), expected);
    EXPECT_EQ(BytesOf(cache->GetObject(0)), "longer text");
    // "z" never reached the file, so its record still has size 0 and reads as null.
    EXPECT_EQ(cache->GetObject(3), nullptr);
}

TEST_F(ListCacheTest, MisbehavingWritersAndReadersAreCaught)
{
    struct Case {
        const char* name;
        std::function<void(TListCache&)> provoke;
        QString message;
    };
    const Case cases[] = {
        {"store over a written object with WriteOnce",
         [](TListCache& c) {
             c.WriteOnce = true;
             c.Add(new Payload("kept"));
             c.Add(new Payload("pushes it out"));
             // On the stack, so the cache must refuse it before taking ownership. The queue of one
             // has already forced "kept" into the file.
             Payload again("again");
             c.SetObject(0, &again);
         },
         "Attempt to overwrite an existing object"},
        {"fixed-size object that grew",
         [](TListCache& c) {
             c.FixedSizeObjects = true;
             c.Add(new Payload("1234"));
             c.Add(new Payload("5678"));
             // The count and text grow from 8 to 9 bytes, and the ninth falls on the object stored
             // right behind.
             static_cast<Payload*>(c.GetObject(0))->Bytes = "12345";
             c.GetObject(1);  // writes the grown object over its old place
         },
         "The written object corrupted the consequent object"},
        {"reader that stops short",
         [](TListCache& c) {
             c.Reader = [](TStream* s) {
                 TObject* o = Payload::Read(s);
                 // The object takes 7 bytes in the file and this leaves the stream after 6. The
                 // cache must notice from the position, since the object itself was read
                 // correctly.
                 s->Seek(-1, soCurrent);
                 return o;
             };
             c.Add(new Payload("abc"));
             c.Add(new Payload("def"));
             c.GetObject(0);
         },
         "The read object does not match the written object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same two file names serve every case, because the previous cache is destroyed, and
        // its files with it, before the next round.
        auto cache = PayloadCache(Temp("data"), Temp("index"), 1);
        EXPECT_EQ(MessageOf<Exception>([&] { c.provoke(*cache); }), c.message);
    }
}

TEST_F(ListCacheTest, AFixedSizeObjectIsRewrittenInPlaceOnlyWithWriteBack)
{
    auto cache = PayloadCache(Temp("data"), Temp("index"), 1);
    cache->FixedSizeObjects = true;
    cache->Add(new Payload("aaaa"));
    cache->Add(new Payload("bbbb"));
    static_cast<Payload*>(cache->GetObject(0))->Bytes = "AAAA";
    // Reading the other object pushes the changed one out. It is written back although SetObject
    // was never called for it.
    cache->GetObject(1);
    EXPECT_EQ(QFile(Temp("data")).size(), 16);  // in place
    EXPECT_EQ(BytesOf(cache->GetObject(0)), "AAAA");
    // From here on an object that already has its place in the file is dropped when pushed out, so
    // the change to "ZZZZ" is lost.
    cache->WriteBack = false;
    static_cast<Payload*>(cache->GetObject(0))->Bytes = "ZZZZ";
    cache->GetObject(1);
    EXPECT_EQ(BytesOf(cache->GetObject(0)), "AAAA");
}

TEST_F(ListCacheTest, ShrinkingFreesQueuedObjectsAndCutsTheIndex)
{
    auto cache = PayloadCache(Temp("data"), Temp("index"), 4);
    for (int i = 0; i < 4; ++i)
        cache->Add(new Payload(QByteArray::number(i)));
    cache->SetObjectsCount(2);
    EXPECT_EQ(Payload::Alive, 2);
    // An index record takes 16 bytes, and two remain.
    EXPECT_EQ(QFile(Temp("index")).size(), 32);
    EXPECT_EQ(cache->GetObject(2), nullptr);
    cache->Clear();
    EXPECT_EQ(cache->GetObjectsCount(), 0);
    EXPECT_EQ(QFile(Temp("data")).size(), 0);
    EXPECT_EQ(Payload::Alive, 0);
}

TEST_F(ListCacheTest, StreamsOfTheCallerStayTheCallers)
{
    TMemoryStream data;
    TMemoryStream index;
    {
        TListCache cache(TLcCreateParams{&data, &index, 1});
        // This cache is built directly on the caller's streams, so its reader and writer are set
        // by hand, before the second Add needs the writer.
        cache.Reader = &Payload::Read;
        cache.Writer = &Payload::Write;
        cache.Add(new Payload("kept"));
        cache.Add(new Payload("queued"));
    }
    // Just "kept" was written, 4 + 4 bytes. The destructor drops what is still queued, yet the
    // index has records for both objects.
    EXPECT_EQ(data.Size(), 8);
    EXPECT_EQ(index.Size(), 32);
    EXPECT_EQ(MessageOf<Exception>([&] { TListCache cache(TLcCreateParams{&data, &data, 1}); }),
              "Caching stream and objects stream must be different streams");
}

TEST_F(ListCacheTest, NoFileOutlivesTheCacheEvenWhenATestThrowsOutOfIt)
{
    try {
        auto cache = PayloadCache(Temp("data"), Temp("index"), 2);
        for (int i = 0; i < 5; ++i)
            cache->Add(new Payload("half-filled"));
        ASSERT_TRUE(QFile::exists(Temp("data")));
        // Unwinding destroys the cache, and its destructor has to remove both files.
        throw std::runtime_error("leaving");
    } catch (const std::runtime_error&) {
    }
    try {
        TCachedIntArray array(Temp("array.dat"), Temp("array.idx"), 16);
        for (int i = 0; i < 1000; ++i)
            array.Append(i);
        throw std::runtime_error("leaving");
    } catch (const std::runtime_error&) {
    }
    // An object whose constructor throws gets no destructor call of its own, so files already made
    // must be removed by its members or by the constructor.
    EXPECT_THROW({ TCachedArray array(Temp("bad.dat"), Temp("bad.idx"), 0, 4); }, EAssertionFailed);
    // The index file cannot be created: the data file made a moment before goes again.
    EXPECT_THROW({ TListCache c(Temp("data"), Temp("missing/index"), 2); }, EFCreateError);
    // The fixture checks that the folder is empty.
}

} // namespace
