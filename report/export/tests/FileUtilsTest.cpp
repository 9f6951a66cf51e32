/*
 * Checks the export's file helpers against real files in temporary directories, an in-memory
 * stream and a scripted folder dialog. Fixtures are local to the test that uses them, so the tests
 * can run in any order. The MIME type and stream search tests push a table of cases through one
 * loop and name the failing case in the message. Empty and missing inputs are checked beside
 * ordinary ones.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Streams.h"
#include "platform/testmain/ScriptedUi.h"
#include "report/export/FileUtils.h"
#include "report/export/tests/ZipTestTools.h"

namespace {

TEST(FileUtils, DeleteFolderRemovesTheTreeButNoLinkTarget)
{
    QTemporaryDir tmp;
    // An invalid QTemporaryDir has an empty path, which would turn the folder to delete into
    // "/tree" at the root, so the test stops here.
    ASSERT_TRUE(tmp.isValid());
    const QString tree = tmp.path() + QStringLiteral("/tree");
    const QString outside = MakeFile(tmp.path(), QStringLiteral("outside/keep.txt"), "keep");
    MakeFile(tree, QStringLiteral(".hidden"), "dot");
    MakeFile(tree, QStringLiteral(".dotdir/inside"), "dot");
    const QString readOnly = MakeFile(tree, QStringLiteral("sub/deeper/read-only.txt"), "ro");
    // On POSIX, removing a file takes write permission on its folder, not on the file, so mode
    // 0444 must not stop the deletion.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    const QByteArray encodedTree = QFile::encodeName(tree);
    // A recursive delete that followed this link would empty "outside"; only the link itself may
    // go.
    ASSERT_EQ(::symlink(QFile::encodeName(tmp.path() + QStringLiteral("/outside")).constData(),
                        encodedTree + "/sub/to-outside"),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), encodedTree + "/file-link"), 0);

    DeleteFolder(tree);
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(ReadFileBytes(outside), QByteArray("keep"));

    DeleteFolder(tree); // gone already: nothing happens
    DeleteFolder(QString());
    EXPECT_EQ(FolderListing(tmp.path()), QStringList{"outside"});
}

TEST(FileUtils, MimeTypeByExtension)
{
    const struct {
        const char *extension;
        const char *type;
    } cases[] = {
        {".png", "image/png"},   {".PNG", "image/png"},   {".Jpeg", "image/jpeg"}, {".jpg", "image/jpeg"},
        {".gif", "image/gif"},   {".bmp", "image/bmp"},   {".EMF", "image/emf"},   {".wmf", "image/wmf"},
        {".tif", "image/tiff"},  {".tiff", "image/tiff"}, {".txt", "text/plain"},  {".XML", "application/xml"},
        {".zzqx", ""},           {"", ""},                {"png", ""},
    };
    // Case is ignored but the leading dot counts: ".PNG" gives image/png, while "png" gives an
    // empty string, as an unknown extension does.
    for (const auto &c : cases)
        EXPECT_EQ(GetFileMIMEType(QString::fromLatin1(c.extension)), QString::fromLatin1(c.type)) << c.extension;
}

TEST(FileUtils, FileSizeIs64BitsAndMinusOneForNoFile)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString sparse = MakeFile(tmp.path(), QStringLiteral("sparse"));
    // The cast comes before the shift because 5 << 30 overflows a 32-bit int. The size is
    // 5368709120; cut to 32 bits it would read 1073741824.
    const qint64 fiveGiB = qint64(5) << 30;
    // Growing a file with truncate writes no data, so file systems with sparse files store almost
    // nothing for it.
    ASSERT_EQ(::truncate(QFile::encodeName(sparse).constData(), off_t(fiveGiB)), 0);
    EXPECT_EQ(GetFileSize(sparse), fiveGiB);
    EXPECT_EQ(GetFileSize(MakeFile(tmp.path(), QStringLiteral("three"), "abc")), 3);
    EXPECT_EQ(GetFileSize(tmp.path() + QStringLiteral("/missing")), -1);
    EXPECT_EQ(GetFileSize(QString()), -1);
}

TEST(FileUtils, StreamSearchFindsTheFirstMatchFromTheOffset)
{
    const struct {
        const char *data;
        qint64 offset;
        const char *text;
        qint64 found;
    } cases[] = {
        {"xab", 0, "ab", 1},
        {"aab", 0, "ab", 1},    // a partial match must not hide the one that overlaps it
        {"aaab", 0, "aab", 1},
        {"abab", 1, "ab", 2},
        {"ab", 1, "ab", -1},    // the only match lies before the offset
        {"xxab", 0, "ab", 2},   // a match that ends the stream
        {"xab", 0, "", -1},
        {"xab", 0, "abc", -1},
        {"xab", 3, "b", -1},
        {"xab", -1, "x", -1},
        {"", 0, "a", -1},
    };
    for (const auto &c : cases) {
        TMemoryStream stream;
        stream.WriteBuffer(QByteArray(c.data));
        // Parks the stream mid-way, at 1 of 3 bytes for "xab", so a search that leaves it at the
        // start or the end is noticed below.
        stream.SetPosition(stream.Size() / 2);
        const qint64 position = stream.Position();
        EXPECT_EQ(StreamSearch(&stream, c.offset, QByteArray(c.text)), c.found)
            << c.data << " from " << c.offset << " for " << c.text;
        EXPECT_EQ(stream.Position(), position) << c.data;
    }
}

TEST(FileUtils, BrowseDialogAnswersTheChosenFolderOrThePathOnCancel)
{
    ScriptedUi ui;
    // Answers are used up in call order: one chosen folder, then two cancels (nullopt). The first
    // lacks a trailing slash, which the result must gain.
    ui.ExpectFolder(QStringLiteral("/home/user/exports"));
    ui.ExpectFolder(std::nullopt);
    ui.ExpectFolder(std::nullopt);
    EXPECT_EQ(BrowseDialog(QStringLiteral("/tmp"), QStringLiteral("Export folder")),
              QStringLiteral("/home/user/exports/"));
    EXPECT_EQ(BrowseDialog(QStringLiteral("/tmp/start/"), QStringLiteral("Export folder")),
              QStringLiteral("/tmp/start/"));
    // Cancelled with no starting folder: no "/" that would mean the file system's root.
    EXPECT_EQ(BrowseDialog(QString(), QString()), QString());
    // Stops on a wrong count, since the lines below index the first prompt.
    ASSERT_EQ(ui.Prompts().size(), 3);
    EXPECT_EQ(ui.Prompts()[0].kind, ScriptedUi::PromptKind::Folder);
    EXPECT_EQ(ui.Prompts()[0].caption, QStringLiteral("Export folder"));
    EXPECT_EQ(ui.Prompts()[0].file.initialDir, QStringLiteral("/tmp"));
}

} // namespace
