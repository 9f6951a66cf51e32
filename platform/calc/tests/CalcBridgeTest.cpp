// The office the bridge starts does not outlive the program, however the program ends.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

#include "platform/calc/CalcBridge.h"
#include "platform/rtl/AppPaths.h"

namespace {

bool GroupGone(pid_t group)
{
    return ::kill(-group, 0) != 0;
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
    const QString office = dir.filePath(QStringLiteral("soffice"));
    const QString pidFile = dir.filePath(QStringLiteral("office.pid"));
    {
        QFile script(office);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "trap '' TERM\n"
                     "sleep 300 &\n"
                     "echo $$ > \"$KILNAR_OFFICE_PID_FILE\"\n"
                     "wait\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KILNAR_SOFFICE"), office);
    env.remove(QStringLiteral("KILNAR_SOFFICE_CONNECT"));
    env.insert(QStringLiteral("KILNAR_OFFICE_PID_FILE"), pidFile);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=CalcBridge.OfficeEndsWithAKilledProgram")});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(pidFile).size() > 0; }, 30000)) << program.readAll().toStdString();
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
