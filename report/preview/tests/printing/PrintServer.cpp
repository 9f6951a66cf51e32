/*
 * Gives the printing tests a CUPS server and the means to watch its queues. If CUPS_SERVER is not
 * set, a global test environment starts a server by script and stops it at the end; otherwise it
 * leaves the given one alone. Dir() follows that choice, and the output and log paths build on it.
 */
#include "PrintServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include "platform/testmain/TestTools.h"

namespace {

QString Script()
{
    return QStringLiteral(KILNAR_TEST_DIR "/printing/print_server.sh");
}

// Empty as long as the fixture's server is used; Dir() decides by that.
QString gOwnDir;

// Run by hand, the program starts (and stops) a server of its own, beside the fixture's.
class OwnServer : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsEmpty("CUPS_SERVER"))
            return;
        started_ = true;
        // Has to come before the Dir() calls below, which would otherwise name the fixture's
        // directory.
        gOwnDir = QStringLiteral(KILNAR_PRINT_SERVER_DIR "-own");
        const ToolRun run = RunToolCaptured(QStringLiteral("sh"), {Script(), QStringLiteral("start"), PrintServer::Dir()});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        qputenv("CUPS_SERVER", (PrintServer::Dir() + QStringLiteral("/cupsd.sock")).toUtf8());
    }
    void TearDown() override
    {
        if (started_)
            RunToolCaptured(QStringLiteral("sh"), {Script(), QStringLiteral("stop"), PrintServer::Dir()});
    }

private:
    bool started_ = false;
};

// Registered during static initialization, ahead of the test run; gtest takes ownership of the
// object.
const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new OwnServer);

int CountJobs(const QString &queue, int which)
{
    cups_job_t *jobs = nullptr;
    // The 0 asks for the jobs of all users, not just the caller's.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, which);
    cupsFreeJobs(n, jobs);
    return n;
}

} // namespace

namespace PrintServer {

QString Dir()
{
    return gOwnDir.isEmpty() ? QStringLiteral(KILNAR_PRINT_SERVER_DIR) : gOwnDir;
}

QString Output(const QString &queue)
{
    return Dir() + QStringLiteral("/out/") + queue;
}

void WaitIdle(const QString &queue)
{
    QElapsedTimer timer;
    timer.start();
    while (CountJobs(queue, CUPS_WHICHJOBS_ACTIVE) > 0) {
        if (timer.elapsed() > 60000) {
            ADD_FAILURE() << "jobs on " << queue.toStdString() << " did not finish; the print server's log: "
                          << Dir().toStdString() << "/log/error_log";
            return;
        }
        QThread::msleep(50);
    }
}

int CompletedJobs(const QString &queue)
{
    return CountJobs(queue, CUPS_WHICHJOBS_COMPLETED);
}

QByteArray Admin(const QString &tool, const QStringList &args)
{
    // Falls back to /usr/sbin when the lookup finds nothing.
    return RunTool(Tool(tool.toLatin1().constData()).isEmpty() ? QStringLiteral("/usr/sbin/") + tool : Tool(tool.toLatin1().constData()), args);
}

} // namespace PrintServer
