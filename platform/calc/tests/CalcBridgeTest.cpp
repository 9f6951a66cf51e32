// The office the bridge starts does not outlive the program, however the program ends.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/calc/CalcBridge.h"
#include "platform/rtl/AppPaths.h"

namespace {

bool GroupGone(pid_t group)
{
    return ::kill(-group, 0) != 0;
}

// A stand-in for the office: a shell script that writes its process number to
// $KILNAR_OFFICE_PID_FILE and then runs `rest`.
void WriteOffice(const QString &office, const QByteArray &rest)
{
    QFile script(office);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + rest);
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The program in a child process (this test program run for OfficeEndsWithAKilledProgram alone,
// which in a child only starts the bridge) starting that office, with its cache in `dir` and the
// temporary folder `tmp` (when given); answers once the office has written its process number.
void StartProgram(QProcess &program, const QTemporaryDir &dir, const QString &tmp = QString())
{
    const QString pidFile = dir.filePath(QStringLiteral("office.pid"));
    QFile::remove(pidFile);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KILNAR_SOFFICE"), dir.filePath(QStringLiteral("soffice")));
    env.remove(QStringLiteral("KILNAR_SOFFICE_CONNECT"));
    env.insert(QStringLiteral("KILNAR_OFFICE_PID_FILE"), pidFile);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    if (!tmp.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), tmp);
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=CalcBridge.OfficeEndsWithAKilledProgram")});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(pidFile).size() > 0; }, 30000)) << program.readAll().toStdString();
}

} // namespace

// An office whose starter ignores SIGTERM and runs the office as a child of its own, as the
// office suite's starter does: the program killed while it waits for the office leaves none of
// the office's processes running.
TEST(CalcBridge, OfficeEndsWithAKilledProgram)
{
    if (!qEnvironmentVariableIsEmpty("KILNAR_OFFICE_PID_FILE")) {
        // The program this test starts (itself, run for this test alone): it starts the bridge
        // beside the program, which waits for the office that never answers, and is killed
        // meanwhile.
        SetExecutableDirForTesting(QStringLiteral(KILNAR_BIN_DIR));
        try {
            StartCalcBridge();
        } catch (...) {
        }
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("office.pid"));
    ASSERT_NO_FATAL_FAILURE(WriteOffice(dir.filePath(QStringLiteral("soffice")), "trap '' TERM\n"
                                                                                 "sleep 300 &\n"
                                                                                 "echo $$ > \"$KILNAR_OFFICE_PID_FILE\"\n"
                                                                                 "wait\n"));
    QProcess program;
    ASSERT_NO_FATAL_FAILURE(StartProgram(program, dir));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t officePid = pid_t(file.readAll().trimmed().toLongLong());
    ASSERT_GT(officePid, 0);
    const pid_t group = ::getpgid(officePid);
    ASSERT_GT(group, 0);
    EXPECT_NE(group, ::getpgid(0));

    program.kill();
    ASSERT_TRUE(program.waitForFinished(10000));
    const bool gone = QTest::qWaitFor([&] { return GroupGone(group); }, 10000);
    EXPECT_TRUE(gone) << "the office's processes outlived the program";
    if (!gone)
        ::kill(-group, SIGKILL);
}

// A server started beside a running one (the program's profile is in use) gets a profile of its
// own in the temporary folder; a killed program leaves it, and the next such server started
// removes it.
TEST(CalcBridge, AKilledProgramsOwnProfileGoesWithTheNextServer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("cache/kilnar"))));
    ASSERT_NO_FATAL_FAILURE(WriteOffice(dir.filePath(QStringLiteral("soffice")), "echo $$ > \"$KILNAR_OFFICE_PID_FILE\"\n"
                                                                                 "exec sleep 300\n"));
    // The program's own profile, held by a running server.
    const int held = ::open(QFile::encodeName(dir.filePath(QStringLiteral("cache/kilnar/calc-profile.lock"))).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto profiles = [&] {
        return QDir(tmp).entryList({QStringLiteral("kilnar-calc*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    QStringList first;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QProcess program;
        ASSERT_NO_FATAL_FAILURE(StartProgram(program, dir, tmp));
        const QStringList now = profiles();
        ASSERT_EQ(now.size(), 1) << now.join(u' ').toStdString();
        EXPECT_FALSE(first.contains(now.front()));
        first = now;
        program.kill();
        ASSERT_TRUE(program.waitForFinished(10000));
    }
    ::close(held);
}
