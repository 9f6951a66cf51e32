// The safe writer on the file systems users carry reports away on (exFAT, FAT and NTFS as Linux
// mounts them through FUSE) and on a local disk with the same gaps made on purpose, and files put
// in place together with a failure at every step.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <map>
#include <memory>
#include <vector>

#include "platform/rtl/SafeFiles.h"
#include "platform/testmain/SmallFileSystem.h"
#include "platform/testmain/TestFiles.h"

namespace {

struct Place
{
    const char *label;
    const char *fileSystem; // nullptr: a folder of the usual temporary file system; "tmpfs": of /dev/shm
    bool noRenameFlags;
    bool noHardLinks;
};

const Place Places[] = {
    {"Local", nullptr, false, false},
    {"LocalWithoutRenameFlags", nullptr, true, false},
    {"LocalWithoutRenameFlagsOrHardLinks", nullptr, true, true},
    {"Tmpfs", "tmpfs", false, false},
    {"Ext2", "ext2", false, false}, // exchanges no names
    {"ExfatThroughFuse", "exfat", false, false},
    {"FatThroughFuse", "fusefat", false, false},
    {"NtfsThroughFuse", "ntfs", false, false},
};

void PrintTo(const Place &place, std::ostream *out)
{
    *out << place.label;
}

class SafeFilesOn : public ::testing::TestWithParam<Place>
{
protected:
    void SetUp() override
    {
        const QString type = QString::fromLatin1(GetParam().fileSystem);
        if (type == QLatin1String("tmpfs"))
            local_ = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/kilnar-XXXXXX"));
        else if (!type.isEmpty())
            disk_ = std::make_unique<SmallFileSystem>(type, 16384);
        // A folder of its own on the disk: ext2 has its "lost+found" at the top.
        if (disk_ && disk_->Ready())
            QDir(disk_->Path()).mkdir(QStringLiteral("work"));
    }
    bool Ready() const { return !disk_ || disk_->Ready(); }
    const char *SkipReason() const { return disk_ ? disk_->SkipReason() : ""; }
    QString Root() const { return disk_ ? disk_->FilePath(QStringLiteral("work")) : local_->path(); }
    QString Path(const QString &name) const { return Root() + QLatin1Char('/') + name; }
    // The place's gaps, with the test's own hooks.
    SafeFileFault Fault() const
    {
        SafeFileFault fault;
        fault.noRenameFlags = GetParam().noRenameFlags;
        fault.noHardLinks = GetParam().noHardLinks;
        fault.noUnnamedFiles = GetParam().noHardLinks;
        return fault;
    }

    std::unique_ptr<SmallFileSystem> disk_;
    std::unique_ptr<QTemporaryDir> local_ = std::make_unique<QTemporaryDir>();
};

QStringList Names(const std::map<QString, QByteArray> &entries)
{
    QStringList names;
    for (const auto &entry : entries)
        names << entry.first;
    return names;
}

// The folder's files once hidden names of just-closed files are gone: through FUSE a file removed
// right after its close keeps a ".fuse_hidden" name until the daemon learns of the close, and the
// daemon removes it then (waited for up to 3 s).
std::map<QString, QByteArray> SettledBytes(const QString &root)
{
    auto bytes = FolderBytes(root);
    for (int waitedMs = 0; waitedMs < 3000; waitedMs += 10) {
        bool hidden = false;
        for (const auto &entry : bytes)
            hidden = hidden || QFileInfo(entry.first).fileName().startsWith(QLatin1String(".fuse_hidden"));
        if (!hidden)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bytes = FolderBytes(root);
    }
    return bytes;
}

// An export's run: pictures in a ".files" folder beside the document, the first held open, the
// second released (as past the writer's open-file budget), the third synced only by the commit,
// and the document last.
struct ExportRun
{
    explicit ExportRun(const QString &root)
        : released(root + QStringLiteral("/out.html"))
    {
        for (const char *name : {"out.files/img0.png", "out.files/img1.png", "out.files/img2.png", "out.html"})
            writers.push_back(std::make_unique<SafeFileWriter>(root + QLatin1Char('/') + QLatin1String(name)));
        for (size_t i = 0; i < writers.size(); ++i) {
            SafeFileWriter &w = *writers[i];
            if (!QFileInfo(QFileInfo(w.FinalPath()).absolutePath()).isDir())
                w.SetTemporaryFolder(root);
            ok = ok && w.Open() && w.Append("new " + QFileInfo(w.FinalPath()).fileName().toLatin1());
            if (i == 0)
                ok = ok && w.Sync();
            if (i == 1)
                ok = ok && w.Release(released);
        }
    }
    // Makes the ".files" folder when it is not there, then commits.
    SafeFileWriter *Commit(const QString &root)
    {
        const QString folder = root + QStringLiteral("/out.files");
        if (!QFileInfo(folder).isDir() && !MakeFolder(folder))
            return writers.front().get();
        std::vector<SafeFileWriter *> all;
        for (const auto &w : writers)
            all.push_back(w.get());
        return CommitTogether(all);
    }
    WriterFolder released; // dropped after the writers
    std::vector<std::unique_ptr<SafeFileWriter>> writers;
    bool ok = true;
};

} // namespace

// A first export of a document with pictures to a stick (its ".files" folder new) and a second one
// over it go in whole, and leave nothing else; a file written alone too, over an earlier one, and
// a killed writer's file beside it goes.
TEST_P(SafeFilesOn, FilesGoInWholeAndLeaveNothingElse)
{
    REQUIRE_SMALL_FILE_SYSTEM(*this);
    const ScopedSafeFileFault gaps(Fault());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ExportRun run(Root());
        ASSERT_TRUE(run.ok) << run.writers.back()->ErrorString().toStdString();
        SafeFileWriter *failed = run.Commit(Root());
        ASSERT_EQ(failed, nullptr) << failed->CreateErrorText().toStdString();
    }
    WriteFileBytes(Path("Kilnar.ini"), "old");
    WriteFileBytes(Path("Kilnar.ini.~kln0a9z3k0a9z"), "a killed writer's");
    QString error;
    EXPECT_TRUE(SaveFileSafely(Path("Kilnar.ini"), "new", &error)) << error.toStdString();
    const std::map<QString, QByteArray> expected = {
        {"Kilnar.ini", "new"}, {"out.files/", ""}, {"out.files/img0.png", "new img0.png"},
        {"out.files/img1.png", "new img1.png"}, {"out.files/img2.png", "new img2.png"}, {"out.html", "new out.html"}};
    const auto after = SettledBytes(Root());
    EXPECT_TRUE(after == expected) << Names(after).join(u' ').toStdString();
}

// A commit that fails at any one of its steps (a sync of a file or a folder, a name given, an
// exchange, a rename: an I/O error there) leaves every earlier file byte for byte and nothing of
// the run; so does a folder in the way of one of the names, found before anything is replaced.
// With no failure, the run is there whole.
TEST_P(SafeFilesOn, ACommitFailedAtAnyStepLeavesEveryEarlierFile)
{
    REQUIRE_SMALL_FILE_SYSTEM(*this);
    const auto earlier = [&] {
        QDir(Path("out.files")).removeRecursively();
        EXPECT_TRUE(QDir(Root()).mkdir("out.files"));
        WriteFileBytes(Path("out.html"), "old out.html");
        WriteFileBytes(Path("out.files/img0.png"), "old img0.png");
        WriteFileBytes(Path("out.files/img1.png"), "old img1.png");
        return FolderBytes(Root());
    };
    int steps = 0;
    {
        earlier();
        SafeFileFault counting = Fault();
        counting.failStep = [&] {
            ++steps;
            return 0;
        };
        const ScopedSafeFileFault installed(counting);
        ExportRun run(Root());
        ASSERT_TRUE(run.ok);
        steps = 0;
        ASSERT_EQ(run.Commit(Root()), nullptr);
    }
    const std::map<QString, QByteArray> whole = {{"out.files/", ""},
                                                 {"out.files/img0.png", "new img0.png"},
                                                 {"out.files/img1.png", "new img1.png"},
                                                 {"out.files/img2.png", "new img2.png"},
                                                 {"out.html", "new out.html"}};
    EXPECT_TRUE(FolderBytes(Root()) == whole) << Names(FolderBytes(Root())).join(u' ').toStdString();
    // Syncs of two files, names beside their final files, one added, three replaced and two folders
    // synced: more where the earlier files are given names aside.
    ASSERT_GE(steps, 8);
    RecordProperty("steps", steps);

    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(step);
        const auto before = earlier();
        {
            const ScopedSafeFileFault gaps(Fault());
            ExportRun run(Root());
            ASSERT_TRUE(run.ok);
            SafeFileWriter *failed = nullptr;
            {
                int at = 0;
                SafeFileFault failing = Fault();
                failing.failStep = [&] { return at++ == step ? EIO : 0; };
                const ScopedSafeFileFault installed(failing);
                failed = run.Commit(Root());
            }
            EXPECT_NE(failed, nullptr);
            if (failed) {
                EXPECT_TRUE(failed->ErrorString().contains(QString::fromLocal8Bit(std::strerror(EIO))))
                    << failed->ErrorString().toStdString();
            }
        }
        const auto after = SettledBytes(Root());
        EXPECT_TRUE(after == before) << Names(after).join(u' ').toStdString();
    }

    const ScopedSafeFileFault gaps(Fault());
    earlier();
    ASSERT_TRUE(QDir(Root()).mkdir("out.files/img2.png"));
    const auto before = FolderBytes(Root());
    {
        ExportRun run(Root());
        ASSERT_TRUE(run.ok);
        SafeFileWriter *failed = run.Commit(Root());
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->FinalPath(), Path("out.files/img2.png"));
        EXPECT_EQ(failed->ErrorString(), NotRegularFileReason());
    }
    EXPECT_TRUE(FolderBytes(Root()) == before) << Names(FolderBytes(Root())).join(u' ').toStdString();
}

// A folder of released files goes with the object even where the file system still counts one of
// its files open for a moment after its close (through FUSE the daemon learns of a close later:
// here another descriptor of the file closes a little after the folder is dropped).
TEST_P(SafeFilesOn, AFolderOfReleasedFilesGoesOnceItsFilesAreClosed)
{
    REQUIRE_SMALL_FILE_SYSTEM(*this);
    const ScopedSafeFileFault gaps(Fault());
    const auto before = FolderBytes(Root());
    int late = -1;
    std::thread closing;
    {
        WriterFolder folder(Path("out.html"));
        const QString path = folder.Path();
        ASSERT_FALSE(path.isEmpty());
        SafeFileWriter writer(Path("out.files.png"));
        writer.SetTemporaryFolder(Root());
        ASSERT_TRUE(writer.Open() && writer.Append("picture") && writer.Release(folder)) << writer.ErrorString().toStdString();
        const QStringList names = QDir(path).entryList(QDir::Files | QDir::Hidden);
        ASSERT_EQ(names.size(), 2) << names.join(u' ').toStdString();
        for (const QString &name : names) {
            if (name != QLatin1String("lock"))
                late = ::open(QFile::encodeName(path + QLatin1Char('/') + name).constData(), O_RDONLY | O_CLOEXEC);
        }
        ASSERT_GE(late, 0);
        closing = std::thread([late] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::close(late);
        });
        writer.Abandon();
    }
    closing.join();
    const auto after = SettledBytes(Root());
    EXPECT_TRUE(after == before) << Names(after).join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(, SafeFilesOn, ::testing::ValuesIn(Places),
                         [](const ::testing::TestParamInfo<Place> &info) { return std::string(info.param.label); });

// A file written alone syncs once, however often it was synced before, and fails at every step:
// before the rename the earlier file stays; a folder that cannot be synced after the rename is no
// success either.
TEST(SafeFilesCommit, EachStepSyncedOnceAndEveryFailureTold)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("report.pdf"));
    const auto stepsOf = [&](bool syncedBefore) {
        int steps = 0;
        SafeFileFault counting;
        counting.failStep = [&] {
            ++steps;
            return 0;
        };
        const ScopedSafeFileFault installed(counting);
        SafeFileWriter writer(target);
        EXPECT_TRUE(writer.Open() && writer.Append("first"));
        EXPECT_TRUE(!syncedBefore || (writer.Sync() && writer.Sync()));
        EXPECT_TRUE(writer.Commit());
        return steps;
    };
    // The file's sync (once), its name where it had none, the rename, the folder's sync.
    const int steps = stepsOf(false);
    EXPECT_EQ(stepsOf(true), steps);
    ASSERT_GE(steps, 3);
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(step);
        WriteFileBytes(target, "old");
        int at = 0;
        SafeFileFault failing;
        failing.failStep = [&] { return at++ == step ? EIO : 0; };
        const ScopedSafeFileFault installed(failing);
        QString error;
        EXPECT_FALSE(SaveFileSafely(target, "new", &error));
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EIO)));
        EXPECT_EQ(ReadFileBytes(target), step < steps - 1 ? "old" : "new");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
    }
}
