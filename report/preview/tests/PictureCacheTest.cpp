// The picture store of prepared reports: where each picture's bytes lie, segments in memory and in
// files, the hexadecimal element of a prepared-report file, and pictures read back byte for byte.

#include "report/preview/tests/PreviewPagesKit.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace kit;

namespace {

class PictureCache : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterPNGGraphic(); }

    // Stores a PNG of the size through a view and answers its bytes.
    QByteArray Store(int width, int height, int seed = 0)
    {
        TfrxPictureView view(nullptr);
        LoadPicture(&view, PngBytes(width, height, seed));
        cache.AddPicture(&view);
        EXPECT_EQ(view.ImageIndex, cache.Count());
        return GraphicBytes(view.Picture()->Graphic());
    }

    QByteArray Read(int imageIndex)
    {
        TfrxPictureView view(nullptr);
        view.ImageIndex = imageIndex;
        cache.GetPicture(&view);
        return view.Picture()->Graphic() ? GraphicBytes(view.Picture()->Graphic()) : QByteArray();
    }

    TfrxPictureCache cache;
};

} // namespace

TEST_F(PictureCache, OffsetsLengthsAndTheLastPictureOfASegment)
{
    const QByteArray a = Store(3, 2);
    const QByteArray b = Store(20, 9, 1);
    const QByteArray c = Store(5, 5, 2);
    ASSERT_EQ(cache.SegmentCount(), 1);
    EXPECT_EQ(cache.PictureOffset(0), 0);
    EXPECT_EQ(cache.PictureLength(0), a.size());
    EXPECT_EQ(cache.PictureOffset(1), a.size());
    EXPECT_EQ(cache.PictureLength(1), b.size());
    EXPECT_EQ(cache.PictureLength(2), c.size());
    EXPECT_EQ(cache.Segment(0)->Size(), a.size() + b.size() + c.size());
    // Each reads back bounded by its neighbours, in any order.
    EXPECT_EQ(Read(2), b);
    EXPECT_EQ(Read(3), c);
    EXPECT_EQ(Read(1), a);

    // No graphic stores nothing; an index outside the store clears the view's picture.
    TfrxPictureView empty(nullptr);
    empty.ImageIndex = 5;
    cache.AddPicture(&empty);
    EXPECT_EQ(empty.ImageIndex, 0);
    EXPECT_EQ(cache.Count(), 3);
    for (int index : {0, -1, 4}) {
        TfrxPictureView view(nullptr);
        LoadPicture(&view, PngBytes(2, 2));
        view.ImageIndex = index;
        cache.GetPicture(&view);
        EXPECT_EQ(view.Picture()->Graphic(), nullptr) << index;
    }
}

TEST_F(PictureCache, SegmentsRollOverPastTheLimit)
{
    cache.SegmentLimit = 100;
    const QByteArray a = Store(30, 30);
    const QByteArray b = Store(30, 30, 1); // the first segment holds more than 100 bytes now
    const QByteArray c = Store(2, 2, 2);
    ASSERT_GT(a.size(), 100);
    EXPECT_EQ(cache.SegmentCount(), 3);
    EXPECT_EQ(cache.PictureOffset(1), 0);
    EXPECT_EQ(cache.PictureLength(0), a.size());
    EXPECT_EQ(Read(1), a);
    EXPECT_EQ(Read(2), b);
    EXPECT_EQ(Read(3), c);
}

TEST_F(PictureCache, FileModeIsFixedByTheFirstPicture)
{
    QTemporaryDir folder;
    // A folder longer than 64 characters is used whole.
    const QString deep = folder.path() + QStringLiteral("/a-folder-name-long-enough-to-pass-sixty-four-characters-on-its-own");
    ASSERT_TRUE(QDir().mkpath(deep));
    cache.SetTempDir(deep);
    Store(2, 2);
    cache.SetUseFileCache(true); // ignored: a segment exists
    cache.SetTempDir(folder.path());
    Store(2, 2, 1);
    EXPECT_TRUE(cache.TempFiles().isEmpty());
    EXPECT_FALSE(cache.UseFileCache());

    cache.Clear();
    cache.SetUseFileCache(true);
    cache.SetTempDir(deep);
    cache.SegmentLimit = 10;
    const QByteArray a = Store(4, 4);
    const QByteArray b = Store(6, 3, 1);
    ASSERT_EQ(cache.TempFiles().size(), 2);
    for (const QString &file : cache.TempFiles()) {
        EXPECT_EQ(QFileInfo(file).absolutePath(), deep);
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith(u"frPic"));
        EXPECT_TRUE(QFileInfo(file).isFile());
    }
    EXPECT_EQ(QFileInfo(cache.TempFiles()[0]).size(), a.size());
    EXPECT_EQ(Read(1), a);
    EXPECT_EQ(Read(2), b);
    const QStringList files = cache.TempFiles();
    cache.Clear();
    for (const QString &file : files)
        EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(cache.UseFileCache());
}

TEST_F(PictureCache, AFolderThatCannotBeWrittenFailsNamingIt)
{
    cache.SetUseFileCache(true);
    cache.SetTempDir(QStringLiteral("/proc"));
    TfrxPictureView view(nullptr);
    LoadPicture(&view, PngBytes(2, 2));
    try {
        cache.AddPicture(&view);
        ADD_FAILURE() << "stored";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(u"/proc")) << e.Message().toStdString();
    }
}

// Three PNG pictures through the element of a prepared-report file: the same bytes under the same
// numbers, whatever mode the reading store is in.
TEST_F(PictureCache, PicturesSurviveTheFileElementByteForByte)
{
    const QList<QByteArray> stored = {Store(3, 2), Store(17, 11, 1), Store(1, 1, 2)};
    TfrxXMLItem element(QStringLiteral("picturecache"));
    element.Add(QStringLiteral("stale"));
    cache.SaveToXML(&element);
    ASSERT_EQ(element.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(element.GetItems(i)->Name, u"item");
        const QString hex = element.GetItems(i)->GetProp(QStringLiteral("stream"));
        EXPECT_EQ(hex, QString::fromLatin1(stored[i].toHex().toUpper()));
    }

    for (bool inFiles : {false, true}) {
        QTemporaryDir folder;
        TfrxPictureCache loaded;
        loaded.SetUseFileCache(inFiles);
        loaded.SetTempDir(folder.path());
        loaded.LoadFromXML(&element);
        ASSERT_EQ(loaded.Count(), 3);
        for (int i = 0; i < 3; ++i) {
            TfrxPictureView view(nullptr);
            view.ImageIndex = i + 1;
            loaded.GetPicture(&view);
            ASSERT_NE(view.Picture()->Graphic(), nullptr);
            EXPECT_EQ(view.Picture()->Graphic()->ClassName(), u"TPNGObject");
            EXPECT_EQ(GraphicBytes(view.Picture()->Graphic()), stored[i]);
        }
    }
}

TEST_F(PictureCache, EmptyAndDamagedElements)
{
    TfrxXMLItem element(QStringLiteral("picturecache"));
    cache.LoadFromXML(&element);
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_EQ(cache.SegmentCount(), 0);

    // Decoding stops at the first pair that is not hexadecimal and keeps only what it decoded;
    // the entry keeps its place, so later pictures keep their numbers.
    const QByteArray png = PngBytes(2, 2);
    const QString hex = QString::fromLatin1(png.toHex().toUpper());
    element.Add(QStringLiteral("item"))->SetProp(QStringLiteral("stream"), hex.left(20) + QStringLiteral("zz") + hex.mid(22));
    element.Add(QStringLiteral("item"))->SetProp(QStringLiteral("stream"), QString());
    element.Add(QStringLiteral("item"))->SetProp(QStringLiteral("stream"), hex);
    cache.LoadFromXML(&element);
    ASSERT_EQ(cache.Count(), 3);
    EXPECT_EQ(cache.PictureLength(0), 10);
    EXPECT_EQ(cache.PictureLength(1), 0);
    EXPECT_EQ(cache.PictureLength(2), png.size());
    TfrxPictureView view(nullptr);
    LoadPicture(&view, png);
    EXPECT_EQ(Read(3), GraphicBytes(view.Picture()->Graphic()));
    // The damaged picture fails in its graphic class like any bad picture.
    view.ImageIndex = 1;
    EXPECT_ANY_THROW(cache.GetPicture(&view));
}
