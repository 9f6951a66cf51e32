#include "platform/calc/CalcBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/rtl/AppPaths.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SafeFiles.h"

namespace {

constexpr qint64 ConnectMs = 60 * 1000;
constexpr qint64 AnswerMs = 5 * 60 * 1000;
constexpr qint64 EndMs = 10 * 1000;

std::atomic<qint64> lastGroup{0};
std::atomic<qint64> lastBridge{0};

const QString Ended = QStringLiteral("the spreadsheet server ended");

// Starts the office as the group's leader with, beside it, a watch on the program's end of the
// standard input pipe. The pipe closes when the program ends, or lets go of the finished office;
// the watch then kills what is left of the group, itself included. It outlives the SIGTERM the
// group gets when the program ends the office.
const char *const OfficeWatch = "exec 3<&0\n"
                                "(trap '' TERM; read -r line <&3; kill -9 0) </dev/null >/dev/null 2>&1 &\n"
                                "exec \"$@\" </dev/null 3<&-\n";

// Lets the program repaint while it waits, but takes no input meant for it.
void PumpPaint()
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool GroupAlive(qint64 group)
{
    return group > 0 && ::kill(pid_t(-group), 0) == 0;
}

// Waits for the whole group to go, reaping our own child on the way.
bool WaitGroup(QProcess &leader, qint64 group, qint64 ms)
{
    const qint64 until = AppClock().TickCount() + ms;
    while (true) {
        if (leader.state() != QProcess::NotRunning)
            leader.waitForFinished(50);
        if (leader.state() == QProcess::NotRunning && !GroupAlive(group))
            return true;
        if (AppClock().TickCount() >= until)
            return false;
        QThread::msleep(20);
    }
}

QString OfficeProgram(QString &missing)
{
    const QByteArray chosen = qgetenv("KILNAR_SOFFICE");
    if (!chosen.isEmpty()) {
        const QFileInfo info(QString::fromLocal8Bit(chosen));
        if (!info.isFile() || !info.isExecutable())
            missing = QStringLiteral("soffice is missing: %1 is no program").arg(info.filePath());
        return info.filePath();
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (!onPath.isEmpty())
        return onPath;
    const QString debian = QStringLiteral("/usr/lib/libreoffice/program/soffice");
    if (!QFileInfo(debian).isExecutable())
        missing = QStringLiteral("soffice is missing (install libreoffice-calc)");
    return debian;
}

QString PythonProgram()
{
    // Debian's own interpreter: the office binding is installed for it.
    if (QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

QString CacheDir()
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/kilnar");
}

class TCalcBridgeProcess : public TCalcTransport
{
public:
    ~TCalcBridgeProcess() override { Shutdown(); }

    void Start()
    {
        const QString connect = QString::fromLocal8Bit(qgetenv("KILNAR_SOFFICE_CONNECT"));
        external_ = !connect.isEmpty();
        QString where = connect;
        if (!external_)
            where = StartOffice();

        const QString script = FindDataFile(QStringLiteral("calc_bridge.py"));
        if (script.isEmpty())
            Fail(QStringLiteral("calc_bridge.py is missing beside the program"));
        const QString python = PythonProgram();
        if (python.isEmpty())
            Fail(QStringLiteral("python3 is missing (install python3-uno)"));
        bridge_.setProgram(python);
        bridge_.setArguments({script, where});
        bridge_.setProcessChannelMode(QProcess::SeparateChannels);
        bridge_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        bridge_.start();
        if (!bridge_.waitForStarted(10000))
            Fail(QStringLiteral("python3 could not be started: %1").arg(bridge_.errorString()));
        lastBridge = bridge_.processId();

        try {
            const QJsonObject ready = ReadAnswer(ConnectMs + 10000);
            if (!ready.value(QStringLiteral("ok")).toBool())
                throw ECalcError(ready.value(QStringLiteral("error")).toString());
        } catch (const Exception &) {
            QString reason;
            if (stderrText_.contains(QLatin1String("No module named 'uno'")) ||
                stderrText_.contains(QLatin1String("No module named 'com'")))
                reason = QStringLiteral("python3-uno is missing (install python3-uno)");
            else if (!external_ && office_.state() == QProcess::NotRunning)
                reason = QStringLiteral("soffice ended before it answered: %1").arg(LastErrorLine(QString::fromLocal8Bit(office_.readAllStandardError())));
            else
                reason = QStringLiteral("soffice gave no answer within 60 s");
            Fail(reason);
        }
    }

    QJsonValue Request(const QJsonObject &request) override
    {
        if (dead_)
            throw ECalcServerEnded(EndedText());
        ++count_;
        // An office that is not ours is left running.
        if (external_ && request.value(QStringLiteral("op")).toString() == QLatin1String("terminate"))
            return QJsonValue();
        const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
        if (bridge_.write(line) != line.size()) {
            dead_ = true;
            throw ECalcServerEnded(EndedText());
        }
        const QJsonObject answer = ReadAnswer(AnswerMs);
        if (!answer.value(QStringLiteral("ok")).toBool())
            throw ECalcError(answer.value(QStringLiteral("error")).toString());
        if (request.value(QStringLiteral("op")).toString() == QLatin1String("terminate"))
            terminated_ = true;
        return answer.value(QStringLiteral("result"));
    }

    int RequestCount() const override { return count_; }

    void Shutdown() override
    {
        if (shut_)
            return;
        shut_ = true;
        dead_ = true;
        if (bridge_.state() != QProcess::NotRunning) {
            bridge_.closeWriteChannel();
            if (!bridge_.waitForFinished(int(EndMs))) {
                bridge_.kill();
                bridge_.waitForFinished(5000);
            }
        }
        if (!external_ && group_ > 0) {
            // An office told to end gets time to do so; one that was not is stopped at once.
            if (!WaitGroup(office_, group_, terminated_ ? EndMs : 0)) {
                ::kill(pid_t(-group_), SIGTERM);
                if (!WaitGroup(office_, group_, 3000)) {
                    ::kill(pid_t(-group_), SIGKILL);
                    WaitGroup(office_, group_, 5000);
                }
            }
        }
        if (lockFd_ >= 0) {
            ::close(lockFd_);
            lockFd_ = -1;
        }
        temporaryProfile_.reset();
    }

private:
    [[noreturn]] void Fail(const QString &reason)
    {
        Shutdown();
        throw ECalcServerEnded(reason);
    }

    QString StartOffice()
    {
        QString missing;
        const QString program = OfficeProgram(missing);
        if (!missing.isEmpty())
            throw ECalcServerEnded(missing);

        // One profile for the program, kept between runs; a server beside it gets its own.
        QString profile = CacheDir() + QStringLiteral("/calc-profile");
        QDir().mkpath(CacheDir());
        lockFd_ = ::open(QFile::encodeName(profile + QStringLiteral(".lock")).constData(),
                         O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
            if (lockFd_ >= 0)
                ::close(lockFd_);
            lockFd_ = -1;
            // A profile of its own, which a killed program leaves: the next one made removes those
            // no running server holds.
            const QString beside = QDir::tempPath() + QStringLiteral("/kilnar-calc");
            RemoveWriterLeftovers(QDir::tempPath(), {QFileInfo(beside).fileName()});
            temporaryProfile_ = std::make_unique<WriterFolder>(beside);
            QString reason;
            profile = temporaryProfile_->Path(&reason);
            if (profile.isEmpty())
                throw ECalcServerEnded(QStringLiteral("Cannot create folder \"%1\". %2").arg(beside, reason));
        }

        static std::atomic<int> serial{0};
        const QString pipe = QStringLiteral("kilnar-calc-%1-%2-%3")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++serial)
                                 .arg(AppClock().TickCount());
        // The office runs in a process group of its own, so that ending it reaches every process
        // of it, under a watch that kills the whole group when the program goes without ending it
        // (killed, crashed): the watch reads the program's end of a pipe, which the system closes
        // however the program ends. A signal to the office alone would not do: its starter
        // ignores SIGTERM at times, and killed it leaves the office itself running.
        office_.setProgram(QStringLiteral("/bin/sh"));
        office_.setArguments({QStringLiteral("-c"), QString::fromLatin1(OfficeWatch), QStringLiteral("kilnar-office"),
                              program, QStringLiteral("--headless"), QStringLiteral("--invisible"),
                              QStringLiteral("--norestore"), QStringLiteral("--nologo"), QStringLiteral("--nodefault"),
                              QStringLiteral("--accept=pipe,name=%1;urp;").arg(pipe),
                              QStringLiteral("-env:UserInstallation=") + QUrlFromPath(profile)});
        office_.setChildProcessModifier([] { ::setsid(); });
        office_.setStandardOutputFile(QProcess::nullDevice());
        office_.setProcessChannelMode(QProcess::SeparateChannels);
        office_.start();
        if (!office_.waitForStarted(10000))
            throw ECalcServerEnded(QStringLiteral("soffice could not be started: %1").arg(office_.errorString()));
        group_ = office_.processId();
        lastGroup = group_;
        return QStringLiteral("pipe,name=") + pipe;
    }

    static QString QUrlFromPath(const QString &path) { return QUrl::fromLocalFile(path).toString(); }

    static QString LastErrorLine(const QString &text)
    {
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last().trimmed();
    }

    QString EndedText() const
    {
        const QString last = LastErrorLine(stderrText_);
        return last.isEmpty() ? Ended : Ended + QLatin1Char('\n') + last;
    }

    QJsonObject ReadAnswer(qint64 ms)
    {
        const qint64 until = AppClock().TickCount() + ms;
        while (!bridge_.canReadLine()) {
            CollectErrors();
            if (bridge_.state() == QProcess::NotRunning || AppClock().TickCount() >= until ||
                (!external_ && group_ > 0 && office_.state() == QProcess::NotRunning && !GroupAlive(group_))) {
                bridge_.waitForReadyRead(0);
                if (bridge_.canReadLine())
                    break;
                dead_ = true;
                CollectErrors();
                throw ECalcServerEnded(EndedText());
            }
            bridge_.waitForReadyRead(20);
            PumpPaint();
        }
        CollectErrors();
        const QByteArray line = bridge_.readLine();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            dead_ = true;
            throw ECalcServerEnded(EndedText());
        }
        return doc.object();
    }

    void CollectErrors()
    {
        bridge_.setReadChannel(QProcess::StandardError);
        stderrText_ += QString::fromLocal8Bit(bridge_.readAll());
        bridge_.setReadChannel(QProcess::StandardOutput);
        if (stderrText_.size() > 20000)
            stderrText_ = stderrText_.right(10000);
    }

    QProcess office_;
    QProcess bridge_;
    qint64 group_ = 0;
    bool external_ = false;
    bool dead_ = false;
    bool shut_ = false;
    bool terminated_ = false;
    int count_ = 0;
    int lockFd_ = -1;
    std::unique_ptr<WriterFolder> temporaryProfile_;
    QString stderrText_;
};

} // namespace

std::unique_ptr<TCalcTransport> StartCalcBridge()
{
    auto process = std::make_unique<TCalcBridgeProcess>();
    process->Start();
    return process;
}

qint64 LastCalcOfficeGroup()
{
    return lastGroup;
}

qint64 LastCalcBridgePid()
{
    return lastBridge;
}
