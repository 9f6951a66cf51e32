#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/testmain/ExceptionMessage.h"

namespace {

class SafeSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        target_ = dir_.filePath(QStringLiteral("report.ods"));
        QFile f(target_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old content");
    }

    QByteArray Target() const
    {
        QFile f(target_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    QStringList Listing() const
    {
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
    QString target_;
};

TEST_F(SafeSave, ReplacesTheFileWhenTheWriteIsComplete)
{
    SaveFileSafely(target_, [](TStream *s) { s->WriteBuffer(QByteArray("new")); });
    EXPECT_EQ(Target(), QByteArray("new"));
    EXPECT_EQ(Listing(), QStringList{"report.ods"});

    const QString fresh = dir_.filePath(QStringLiteral("fresh.bin"));
    const mode_t mask = ::umask(022);
    SaveFileSafely(fresh, [](TStream *s) { s->WriteBuffer(QByteArray("x")); });
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u); // like any new file, not the 0600 of a private temporary
}

TEST_F(SafeSave, AFailureKeepsTheOldFileAndLeavesNoTemporary)
{
    // The writer raises half-way.
    EXPECT_EQ(MessageOf<EWriteError>([&] {
                  SaveFileSafely(target_, [](TStream *s) {
                      s->WriteBuffer(QByteArray("partial"));
                      throw EWriteError(QStringLiteral("writer failed"));
                  });
              }),
              QStringLiteral("writer failed"));
    EXPECT_EQ(Target(), QByteArray("old content"));
    EXPECT_EQ(Listing(), QStringList{"report.ods"});

    // The disk takes no more: a file size limit makes write() fail as a full disk does.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString message = MessageOf<EWriteError>(
        [&] { SaveFileSafely(target_, [](TStream *s) { s->WriteBuffer(QByteArray(10000, 'x')); }); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
    // The file and the system's reason, not the stream's bare complaint.
    EXPECT_EQ(message, QStringLiteral("Cannot write file \"%1\". %2").arg(target_, QString::fromLocal8Bit(std::strerror(EFBIG))));
    EXPECT_EQ(Target(), QByteArray("old content"));
    EXPECT_EQ(Listing(), QStringList{"report.ods"});
}

TEST_F(SafeSave, ATargetThatCannotBeMadeRaisesNamingIt)
{
    const QString inMissing = dir_.filePath(QStringLiteral("missing/report.ods"));
    EXPECT_TRUE(MessageOf<EFCreateError>([&] { SaveFileSafely(inMissing, [](TStream *) {}); })
                    .startsWith(QStringLiteral("Cannot create file \"%1\".").arg(inMissing)));

    // A folder of that name: the rename fails, the temporary goes.
    const QString folder = dir_.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    EXPECT_TRUE(MessageOf<EFCreateError>([&] { SaveFileSafely(folder, [](TStream *s) { s->WriteBuffer(QByteArray("x")); }); })
                    .startsWith(QStringLiteral("Cannot create file \"%1\".").arg(folder)));
    EXPECT_EQ(Listing(), QStringList({"folder", "report.ods"}));
}

} // namespace

// A full disk at each stage of a save (the first write, a write half-way, the final sync): the
// error names the file and the system's reason, the old file keeps every byte and the temporary
// file is gone as soon as the call returns.
TEST_F(SafeSave, AFullDiskAtEveryStageLeavesOnlyTheOldFile)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    struct Case {
        const char *stage;
        SafeFileFault fault;
        bool create;
    };
    for (const Case &c : {Case{"open", {-1, false, true}, true}, Case{"first write", {0}, false},
                          Case{"half-way", {5000}, false}, Case{"commit", {-1, true}, false}}) {
        SCOPED_TRACE(c.stage);
        ScopedSafeFileFault fault(c.fault);
        const QString message = c.create ? MessageOf<EFCreateError>([&] {
            SaveFileSafely(target_, [](TStream *s) { s->WriteBuffer(QByteArray(10000, 'x')); });
        })
                                         : MessageOf<EWriteError>([&] {
                                               SaveFileSafely(target_, [](TStream *s) {
                                                   for (int i = 0; i < 10; ++i)
                                                       s->WriteBuffer(QByteArray(1000, 'x'));
                                               });
                                           });
        EXPECT_EQ(message, QStringLiteral("Cannot %1 file \"%2\". %3")
                               .arg(QLatin1String(c.create ? "create" : "write"), target_, reason));
        EXPECT_EQ(Target(), QByteArray("old content"));
        EXPECT_EQ(Listing(), QStringList{"report.ods"});
    }
}
