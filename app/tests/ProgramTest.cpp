#include <cerrno>
#include <csignal>
#include <cstring>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "platform/rtl/IniFile.h"
#include "platform/testmain/SmallFileSystem.h"
#include "platform/testmain/TestFiles.h"

namespace {

// True once the process catches the signal, i.e. the main window is up and listening.
bool Catches(qint64 pid, int signo)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signo - 1)) & 1;
    return false;
}

// Starts the program on the folder home and waits until it listens for signo.
void StartListening(QProcess &program, const QString &home, int signo)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KILNAR_HOME", home);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KILNAR_BIN_DIR "/kilnar"), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QDeadlineTimer deadline(20000);
    while (!Catches(program.processId(), signo) && !deadline.hasExpired() &&
           program.state() == QProcess::Running)
        QThread::msleep(10);
    ASSERT_TRUE(Catches(program.processId(), signo)) << program.readAllStandardError().toStdString();
}

} // namespace

// The signal may come while a start-up question is still open (the language on a first start, the
// missing port); the settings are written all the same.
TEST(Program, EndsNormallyOnTerminationSignal)
{
    for (int signo : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signo);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString iniPath = home.path() + QStringLiteral("/Kilnar.ini");
        if (signo == SIGTERM)
            IniFile(iniPath).WriteString(QStringLiteral("Config"), QStringLiteral("LangId"), QStringLiteral("Eng"));
        QProcess program;
        StartListening(program, home.path(), signo);
        if (HasFatalFailure())
            return;
        ::kill(pid_t(program.processId()), signo);
        const bool finished = program.waitForFinished(30 * 60 * 1000);
        if (!finished)
            program.kill();
        ASSERT_TRUE(finished);
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const IniFile ini(iniPath);
        for (const char *key : {"Maximized", "Left", "Top", "Width", "Height"})
            EXPECT_TRUE(ini.ValueExists(QStringLiteral("FormMain"), QLatin1String(key))) << key;
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormMain"), QStringLiteral("Width"), 0), 560);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("frmStatus"), QStringLiteral("Height"), 0), 150);
    }
}

// A termination request with a full disk: the settings cannot be written, and the program ends all
// the same (no box waits for an answer nobody gives), saying on standard error what it could not
// save. Kilnar.ini keeps every byte.
TEST(Program, TerminationWithAFullDiskEndsAndSaysWhatWasNotSaved)
{
    SmallFileSystem disk(QStringLiteral("ext2"), 2048);
    REQUIRE_SMALL_FILE_SYSTEM(disk);
    const QString iniPath = disk.FilePath(QStringLiteral("Kilnar.ini"));
    IniFile(iniPath).WriteString(QStringLiteral("Config"), QStringLiteral("LangId"), QStringLiteral("Eng"));
    ASSERT_TRUE(QDir(disk.Path()).mkdir(QStringLiteral("Data")));
    const QByteArray before = ReadFileBytes(iniPath);
    disk.Fill();
    QProcess program;
    StartListening(program, disk.Path(), SIGTERM);
    if (HasFatalFailure())
        return;
    ::kill(pid_t(program.processId()), SIGTERM);
    const bool finished = program.waitForFinished(60000);
    if (!finished)
        program.kill();
    ASSERT_TRUE(finished) << "the exit waits for an answer";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(said.contains("Error writing file \"" + iniPath + "\". " + QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << said.toStdString();
    EXPECT_EQ(ReadFileBytes(iniPath), before);
}
