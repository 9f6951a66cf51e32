/*
 * Exercises the report core's small services: the global list of export filters, the compressor
 * class slot and gzip work stream, the engine and prepared-page base classes, a colour helper, and
 * the start and stop of the core. Small subclasses override what they must, so that the behaviour
 * of their base classes shows through. Much of the state is process-wide (frxExportFilters(),
 * frxCompressorClass, frxOutlineClass, SEventError), so the tests compare with what they found on
 * entry, demand an empty slot first, or put things back before they end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

#include "platform/graphics/Colors.h"
#include "platform/rtl/Streams.h"
#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/TestTools.h"
#include "report/core/Compressor.h"
#include "report/core/CoreUnit.h"
#include "report/core/ExportFilter.h"
#include "report/core/GZip.h"
#include "report/core/GZipCompressor.h"
#include "report/core/Resources.h"
#include "report/core/Services.h"
#include "report/core/Utils.h"
#include "report/core/tests/TreeFixtures.h"
#include "report/core/tests/support/TestEngine.h"
#include "script/Interpreter.h"

using namespace fixture;

namespace {

// ---- export filters ---------------------------------------------------------------------------

// A filter that overrides only what every filter must.
class PlainFilter : public TfrxCustomExportFilter
{
    KILNAR_CLASS(PlainFilter, TfrxCustomExportFilter)
public:
    using TfrxCustomExportFilter::TfrxCustomExportFilter;
    void ExportObject(TfrxComponent *) override { ++exported; }
    int exported = 0;
};

// Copies the filters out of the items of the global list, in list order, so a snapshot taken
// earlier does not change when the list does.
QList<TfrxCustomExportFilter *> Registered()
{
    QList<TfrxCustomExportFilter *> list;
    for (int i = 0; i < frxExportFilters()->Count(); ++i)
        list << frxExportFilters()->GetExportFilterItem(i)->Filter;
    return list;
}

TEST(ExportFilters, LiveFiltersInCreationOrder)
{
    // The list may already hold filters when the test starts, so every expectation is this
    // snapshot plus the test's own filters.
    const auto before = Registered();
    // A null owner passed explicitly still gets the filter listed; the constructor without
    // arguments, used for inner below, does not. Nothing owns first, so the test deletes it
    // itself.
    auto *first = new PlainFilter(nullptr);
    TComponent owner(nullptr);
    auto *second = new PlainFilter(&owner);
    PlainFilter inner;  // made without owner: never listed
    EXPECT_TRUE(inner.Unregistered());
    EXPECT_EQ(Registered(), before + QList<TfrxCustomExportFilter *>({first, second}));

    // Registering a filter that is already listed, or null, leaves the list as it was: no
    // duplicate and no empty item.
    frxExportFilters()->Register(second);
    frxExportFilters()->Register(nullptr);
    EXPECT_EQ(Registered(), before + QList<TfrxCustomExportFilter *>({first, second}));

    delete first;
    EXPECT_EQ(Registered(), before + QList<TfrxCustomExportFilter *>({second}));

    // Unregister removes every item of the filter, however it got there.
    frxExportFilters()->Add<TfrxExportFilterItem>()->Filter = &inner;
    frxExportFilters()->Add<TfrxExportFilterItem>()->Filter = &inner;
    // The two items were added directly, past Register, which would not list a filter twice. One
    // call has to remove both.
    frxExportFilters()->Unregister(&inner);
    EXPECT_EQ(Registered(), before + QList<TfrxCustomExportFilter *>({second}));

    // A filter goes with its owner, and leaves the list.
    second->SetFiles(std::make_unique<TStringList>());
    second->Files()->Add("page1.png");
    // This frees second through its owner, so the pointer must not be used after this line.
    owner.DestroyComponents();
    EXPECT_EQ(Registered(), before);
}

TEST(ExportFilters, BaseDefaultsAndPublishedTable)
{
    // Made with an explicit null owner, hence Unregistered() is false below, whereas the ownerless
    // inner of the test above gives true.
    PlainFilter filter(nullptr);
    EXPECT_EQ(filter.ShowModal(), 1);
    EXPECT_TRUE(filter.Start());
    EXPECT_EQ(filter.GetDescription(), "");
    EXPECT_FALSE(filter.Unregistered());
    EXPECT_EQ(filter.Files(), nullptr);

    struct Published
    {
        const char *name;
        qint64 value;  // booleans; -1 for the others
    };
    // The rows stand in the order in which GetPropList returns the properties, because the loop
    // compares them by index. A newly published property needs its row at the same place.
    const Published table[] = {
        {"Name", -1},          {"Tag", -1},           {"ExportNotPrintable", 0}, {"FileName", -1},
        {"ShowDialog", 1},     {"UseFileCache", 1},   {"DefaultPath", -1},       {"ShowProgress", 1},
        {"OverwritePrompt", 0}, {"OnBeginExport", -1}, {"CreationTime", -1},     {"DataOnly", 0},
    };
    const auto &props = GetPropList(&filter);
    // Has to stop the test on a mismatch, since the loop indexes table by the position in props
    // and could run past its end.
    ASSERT_EQ(props.size(), int(std::size(table)));
    for (int i = 0; i < props.size(); ++i) {
        SCOPED_TRACE(table[i].name);
        EXPECT_EQ(props[i]->Name, table[i].name);
        // A row with -1 is checked by name alone. For a boolean, the value after construction must
        // equal the row and also count as the property's declared default, so constructor and
        // property table cannot drift apart.
        if (table[i].value >= 0) {
            EXPECT_EQ(GetOrdProp(&filter, props[i]), table[i].value);
            EXPECT_TRUE(props[i]->IsDefaultValue(&filter));
        }
    }
    // These members are not in the published table, so they are read directly.
    for (bool flag : {filter.CurrentPageOnly, filter.ToTempFile, filter.SuppressPageHeadersFooters})
        EXPECT_FALSE(flag);
    EXPECT_EQ(filter.Stream, nullptr);
    EXPECT_EQ(filter.Report, nullptr);
}

// ---- compressors ------------------------------------------------------------------------------

class OtherCompressor : public TfrxCustomCompressor
{
    KILNAR_CLASS(OtherCompressor, TfrxCustomCompressor)
public:
    // Passes its own class on, so that the base constructor can put this class into
    // frxCompressorClass.
    explicit OtherCompressor(TComponent *owner) : TfrxCustomCompressor(owner, StaticClass()) {}
    bool Decompress(TStream *) override { return false; }
    void Compress(TStream *) override {}
};

// Constructing a compressor puts its class into the slot, and destroying it brings back the class
// that was there before. This holds when compressors go in reverse order of creation: the slot
// reads null, gzip, other, gzip, null.
TEST(Compressors, ClassSlotUnwindsInReverseOrder)
{
    ASSERT_EQ(frxCompressorClass, nullptr);
    auto a = std::make_unique<TfrxGZipCompressor>(nullptr);
    EXPECT_EQ(frxCompressorClass, TfrxGZipCompressor::StaticClass());
    auto b = std::make_unique<OtherCompressor>(nullptr);
    EXPECT_EQ(frxCompressorClass, OtherCompressor::StaticClass());
    b.reset();
    EXPECT_EQ(frxCompressorClass, TfrxGZipCompressor::StaticClass());
    a.reset();
    EXPECT_EQ(frxCompressorClass, nullptr);
    // The slot makes compressors by class, as the report does when it reads a file.
    std::unique_ptr<TComponent> made(TfrxGZipCompressor::StaticClass()->CreateComponent(nullptr));
    // Creation through the class reference fills the slot just as a direct construction does, and
    // destroying the object empties it again.
    EXPECT_EQ(frxCompressorClass, TfrxGZipCompressor::StaticClass());
    made.reset();
    EXPECT_EQ(frxCompressorClass, nullptr);
}

// The first argument of CreateStream asks for a temporary file in the given folder, but
// ReportFileMode overrides it and yields a memory stream. The compressor looks after its file:
// another CreateStream or the destructor deletes it.
TEST(Compressors, WorkStreamInMemoryOrInATemporaryFile)
{
    QTemporaryDir dir;
    QString tempFile;
    {
        TfrxGZipCompressor c(nullptr);
        c.CreateStream(true, dir.path());
        tempFile = c.TempFile();
        EXPECT_TRUE(QFileInfo(tempFile).fileName().startsWith("fr"));
        EXPECT_EQ(QFileInfo(tempFile).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        ASSERT_NE(dynamic_cast<TFileStream *>(c.Stream()), nullptr);
        c.Stream()->WriteBuffer(QByteArray("cached"));
        // The stream is still open, yet the file already has the 6 bytes of "cached", so the write
        // is not held back in a buffer.
        EXPECT_EQ(QFileInfo(tempFile).size(), 6);
        c.CreateStream(true, dir.path());  // a new work stream replaces the old file
        EXPECT_FALSE(QFile::exists(tempFile));
        tempFile = c.TempFile();
        EXPECT_TRUE(QFile::exists(tempFile));
    }
    EXPECT_FALSE(QFile::exists(tempFile));

    TfrxGZipCompressor c(nullptr);
    c.ReportFileMode = true;
    c.CreateStream(true, dir.path());
    EXPECT_NE(dynamic_cast<TMemoryStream *>(c.Stream()), nullptr);
    EXPECT_TRUE(c.TempFile().isEmpty());
    c.ReportFileMode = false;
    c.CreateStream(false, dir.path());
    EXPECT_NE(dynamic_cast<TMemoryStream *>(c.Stream()), nullptr);
    // Neither memory stream left a file behind, and both files of the block above are gone.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    TfrxGZipCompressor missing(nullptr);
    // A folder that does not exist is not created on the way; the failure reaches the caller as an
    // exception.
    EXPECT_THROW(missing.CreateStream(true, dir.path() + "/no/such/folder"), EFCreateError);
}

// Packs content by way of the work stream, as a report would be saved. The stream stands at its
// end after the write and is not rewound here, so Compress has to start from its beginning by
// itself.
QByteArray CompressWork(bool templateMode, const QByteArray &content)
{
    TfrxGZipCompressor c(nullptr);
    c.ReportFileMode = templateMode;
    c.CreateStream();
    c.Stream()->WriteBuffer(content);
    TMemoryStream dest;
    c.Compress(&dest);
    return dest.Bytes();
}

TEST(Compressors, GZipOutputIsReadByGzip)
{
    QByteArray content = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport>";
    for (int i = 0; i < 200; ++i)
        content += "<TfrxMemoView Name=\"Memo" + QByteArray::number(i) + "\" Text=\"line\"/>";
    content += "</TfrxReport>";
    struct Mode
    {
        bool templateMode;
        const char *storedName;
        TfrxCompressionLevel level;
    };
    // Template mode stores the name 1.fr3 and packs at gzMax; the other mode stores 1.fp3 and
    // packs at gzDefault.
    for (const Mode &m : {Mode{true, "1.fr3", gzMax}, Mode{false, "1.fp3", gzDefault}}) {
        SCOPED_TRACE(m.storedName);
        const QByteArray packed = CompressWork(m.templateMode, content);
        // An independent gzip has to accept the bytes and give back the content, which a round
        // trip through our own code alone would not prove.
        RunTool(Tool("gzip"), {"-t"}, packed);
        EXPECT_EQ(RunTool(Tool("gzip"), {"-dc"}, packed), content);
        // The fixed gzip header takes 10 bytes, and without an extra field the stored name follows
        // at once. The 6 bytes are the 5 characters of the name and its closing zero, which the
        // literal supplies as well.
        EXPECT_EQ(packed.mid(10, 6), QByteArray(m.storedName, 6));
        TMemoryStream source, expected;
        source.WriteBuffer(content);
        // The source is at its end here, so equal bytes also show that frxCompressStream reads
        // from the start of the stream.
        frxCompressStream(&source, &expected, m.level, QString::fromLatin1(m.storedName));
        EXPECT_EQ(packed, expected.Bytes());
    }
}

// Decompress tells gzip data from anything else at the current position. For other data it returns
// false and puts the source back, so the caller can still read it as it is; gzip data is unpacked
// into the work stream, which is then at 0.
TEST(Compressors, GZipDecompressPeeksAndRewinds)
{
    const QByteArray xml = "<?xml version=\"1.0\"?><TfrxReport/>";
    struct Case
    {
        const char *name;
        QByteArray source;
        bool gzip;
        QByteArray work;
    };
    // The single byte is the first half of the gzip signature 1F 8B. It is too short to decide, so
    // it counts as not gzip, like the empty source.
    const Case cases[] = {
        {"plain XML", xml, false, ""},
        {"our own gzip", CompressWork(true, xml), true, xml},
        {"a single byte", QByteArray("\x1F", 1), false, ""},
        {"empty", QByteArray(), false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfrxGZipCompressor compressor(nullptr);
        compressor.CreateStream();
        TMemoryStream source;
        // Puts the data at offset 6, so that going back to 0 instead of to the starting position
        // would be noticed.
        source.WriteBuffer(QByteArray("prefix"));
        source.WriteBuffer(c.source);
        source.SetPosition(6);
        EXPECT_EQ(compressor.Decompress(&source), c.gzip);
        EXPECT_EQ(compressor.Stream()->Position(), 0);
        // The unchecked cast relies on CreateStream() without arguments giving a memory stream.
        EXPECT_EQ(static_cast<TMemoryStream *>(compressor.Stream())->Bytes(), c.work);
        // After a successful unpacking nothing is promised here about the position of the source.
        if (!c.gzip) {
            EXPECT_EQ(source.Position(), 6);
        }
    }
}

// A damaged stream, and one from another writer (its time field is no checksum), raise the
// decompressor's error; the work stream is rewound all the same.
TEST(Compressors, GZipDecompressOfAForeignOrDamagedStreamRaisesAndRewinds)
{
    QByteArray damaged = CompressWork(false, QByteArray(4000, 'x'));
    // Byte 20 lies past the 10 bytes of fixed header and the 6 of the stored name, so the stream
    // is still taken for gzip and the damage shows only while unpacking.
    damaged[20] = char(damaged[20] ^ 0x55);
    const QByteArray foreign = RunTool(Tool("gzip"), {"-c"}, QByteArray(4000, 'x'));
    for (const QByteArray &bytes : {damaged, foreign}) {
        TfrxGZipCompressor compressor(nullptr);
        compressor.CreateStream();
        // Leaves the work stream at position 3, so the 0 found after the exception can only come
        // from a rewind.
        compressor.Stream()->WriteBuffer(QByteArray("old"));
        TMemoryStream source;
        source.WriteBuffer(bytes);
        source.SetPosition(0);
        EXPECT_THROW(compressor.Decompress(&source), EZDecompressionError);
        EXPECT_EQ(compressor.Stream()->Position(), 0);
    }
}

// ---- engine, prepared pages, outline ------------------------------------------------------------

class TestEngine : public TfrxCustomEngine
{
    KILNAR_CLASS(TestEngine, TfrxCustomEngine)
public:
    using TfrxCustomEngine::TfrxCustomEngine;
    // The added 1000 tells a call of this override from a direct read of the stored height: a
    // height of 50 reads as 1050.
    Extended GetPageHeight() override { return 1000 + TfrxCustomEngine::GetPageHeight(); }
    void EndPage() override {}
    void NewColumn() override {}
    void NewPage() override {}
    void ShowBand(TfrxBand *band) override
    {
        ++shown;
        lastBand = band;
    }
    void ShowBand(TClass) override {}
    Extended HeaderHeight() override { return 0; }
    Extended FooterHeight() override { return 0; }
    Extended FreeSpace() override { return 0; }
    Variant GetAggregateValue(const QString &, const QString &, TfrxBand *, int) override { return {}; }
    bool Run() override { return true; }
    int shown = 0;
    // An address that no real band has, so a null passed to ShowBand can be told from no call at
    // all. It is only compared, never dereferenced.
    TfrxBand *lastBand = reinterpret_cast<TfrxBand *>(1);
};

TEST(Engine, ShowBandByNamePassesNoBandForAnUnknownName)
{
    TestReport report(nullptr);
    auto *memo = new TfrxMemoView(new TestPage(&report));
    memo->SetName("Memo1");
    TestEngine engine(&report);
    // The first name matches nothing, the second belongs to a memo, which is a component but no
    // band. In both cases ShowBand is still called, with null, which the count of 2 confirms.
    for (const char *name : {"NoSuchBand", "Memo1"}) {
        SCOPED_TRACE(name);
        engine.lastBand = reinterpret_cast<TfrxBand *>(1);
        engine.ShowBandByName(name);
        EXPECT_EQ(engine.lastBand, nullptr);
    }
    EXPECT_EQ(engine.shown, 2);
}

TEST(Engine, PublishedTableReadsThePageHeightThroughItsOperation)
{
    TestEngine engine(nullptr);
    engine.SetPageHeight(50);
    SetFloatProp(&engine, "CurY", 12.5);
    EXPECT_EQ(engine.CurY, 12.5);
    EXPECT_EQ(GetFloatProp(&engine, "PageHeight"), 1050);
    EXPECT_EQ(engine.NotifyList()->Count(), 0);
    QStringList names;
    for (const TPropInfo *p : GetPropList(&engine))
        names << p->Name;
    EXPECT_EQ(names, QStringList({"CurColumn", "CurVColumn", "CurX", "CurY", "DoublePass", "FinalPass", "PageHeight",
                                  "PageWidth", "StartDate", "StartTime", "TotalPages", "SecondScriptCall"}));
}

class TestOutline : public TfrxCustomOutline
{
    KILNAR_CLASS(TestOutline, TfrxCustomOutline)
public:
    explicit TestOutline(TfrxCustomPreviewPages *pages) : TfrxCustomOutline(pages) { ++live; }
    ~TestOutline() override { --live; }
    int GetCount() override { return 0; }
    void AddItem(const QString &, int) override {}
    void LevelDown(int) override {}
    void LevelRoot() override {}
    void LevelUp() override {}
    void GetItem(int, QString &, int &, int &) override {}
    void ShiftItems(TfrxXMLItem *, int) override {}
    TfrxXMLItem *GetCurPosition() override { return nullptr; }
    // Counts the outlines in existence, which shows whether the pages destroy theirs.
    static int live;
};
int TestOutline::live = 0;

// The report tests' store of prepared pages, which holds no pages.
using TestPreviewPages = support::TestStore;

TEST(PreviewPages, OutlineComesFromTheInstalledClassAndGoesWithThePages)
{
    ASSERT_EQ(frxOutlineClass, nullptr);
    {
        TestPreviewPages pages(nullptr);
        EXPECT_EQ(pages.Outline(), nullptr);
        EXPECT_EQ(pages.AddPageAction, apAdd);
    }
    frxOutlineClass = [](TfrxCustomPreviewPages *pages) -> TfrxCustomOutline * { return new TestOutline(pages); };
    {
        TestPreviewPages pages(nullptr);
        TestEngine engine(nullptr);
        pages.SetEngine(&engine);
        ASSERT_NE(pages.Outline(), nullptr);
        EXPECT_EQ(pages.Outline()->PreviewPages(), &pages);
        EXPECT_EQ(pages.Outline()->Engine(), &engine);
        // After three calls of Outline() there is still one object, so the outline is kept and not
        // made anew for each call.
        EXPECT_EQ(TestOutline::live, 1);
    }
    EXPECT_EQ(TestOutline::live, 0);
    // Cleared again, because this test and any store made later without an outline depend on an
    // empty slot.
    frxOutlineClass = nullptr;
}

// ---- utilities and the core's start -------------------------------------------------------------

TEST(ReportUtilities, HTMLRGBColor)
{
    // TColor has red in its lowest byte while HTML writes red first, so 0xFF0201 is red 01, green
    // 02, blue FF and becomes #0102FF. clBtnFace is a system colour and has to be resolved to its
    // components first.
    const struct
    {
        TColor color;
        const char *html;
    } cases[] = {
        {0xFF0201, "#0102FF"}, {clRed, "#FF0000"}, {clBlack, "#000000"}, {clBtnFace, "#F0F0F0"}, {clWhite, "#FFFFFF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HTMLRGBColor(c.color), c.html) << c.html;
}

TEST(CoreUnit, StartTwiceEqualsOnceAndStopUndoesIt)
{
    // The core may already be running, so its state is noted here and restored at the end.
    const bool wasStarted = frxReportCoreStarted();
    frxReportCoreStop();
    EXPECT_FALSE(frxReportCoreStarted());
    const QString text = frxResources()->Get(QStringLiteral("SEventError"));

    // A marker that only a real start overwrites: the first start replaces it with the resource
    // text, the second leaves it alone.
    SEventError = QStringLiteral("stale");
    frxReportCoreStart();
    EXPECT_TRUE(frxReportCoreStarted());
    EXPECT_EQ(SEventError, text);
    SEventError = QStringLiteral("stale");
    frxReportCoreStart();  // already started: nothing is made or done again
    EXPECT_EQ(SEventError, u"stale");

    frxReportCoreStop();
    // A stop of a stopped core does nothing, and a single start afterwards takes effect, so stops
    // are not counted against starts.
    frxReportCoreStop();
    EXPECT_FALSE(frxReportCoreStarted());
    frxReportCoreStart();  // a start after a stop makes everything anew
    EXPECT_EQ(SEventError, text);
    // The core is running at this point, so it is stopped only if it was not running on entry.
    if (!wasStarted)
        frxReportCoreStop();
}

}  // namespace
