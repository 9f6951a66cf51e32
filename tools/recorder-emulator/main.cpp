// kilnar-recorder-emulator: plays a recorder on a pseudo-terminal (or a tty) for trying the program
// without hardware and for end-to-end tests.

#include "archive/ProcessHeader.h"
#include "platform/rtl/SysUtils.h"
#include "tools/recorder-emulator/RecorderEmulator.h"
#include "tools/recorder-emulator/RecorderFaults.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTime>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Carries a signal into the poll loop in main: OnSignal writes to end 1, and poll watches end 0.
int signalPipe[2] = {-1, -1};

// Does nothing but write one byte, because a handler may interrupt any code and write is among the
// few calls allowed there. The saving and clean-up happen in main once the loop sees the byte.
void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

FILE *logFile = stderr;
bool quietLog = false;

// Flushes after each line, so the log can be followed while the emulator runs and is complete up
// to the last line if it is killed.
void Say(const QString &line)
{
    if (quietLog)
        return;
    const QByteArray text = (QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz ")) + line + QLatin1Char('\n')).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), logFile);
    std::fflush(logFile);
}

// Writes to standard error even under --quiet or --log. It exits with status 2 from wherever it is
// called, so main's closing steps, the saving of the image among them, do not run.
[[noreturn]] void Fail(const QString &message)
{
    const QByteArray text = (QStringLiteral("kilnar-recorder-emulator: ") + message + QLatin1Char('\n')).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::exit(2);
}

// Sets 38400 baud, 8 data bits, no parity, one stop bit and no hardware flow control. Reading the
// settings first doubles as the check that fd is a terminal at all.
void MakeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        Fail(QStringLiteral("not a terminal"));
    cfmakeraw(&t);
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    // With both at 0 a read returns at once with whatever is there, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kilnar-recorder-emulator"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Plays the recorder's side of the serial link."));
    p.addHelpOption();
    const QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Serve a pseudo-terminal whose slave is linked at PATH."), QStringLiteral("PATH"));
    const QCommandLineOption device(QStringLiteral("device"), QStringLiteral("Serve an existing tty."), QStringLiteral("PATH"));
    const QCommandLineOption image(QStringLiteral("image"), QStringLiteral("Load the recorder from FILE (flash) and FILE.ini when they exist; save it there on exit."), QStringLiteral("FILE"));
    const QCommandLineOption generate(QStringLiteral("generate"), QStringLiteral("Add COUNT finished processes."), QStringLiteral("COUNT"));
    const QCommandLineOption channels(QStringLiteral("channels"), QStringLiteral("Words per sample of generated processes and new registrations (3-5)."), QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption samples(QStringLiteral("samples"), QStringLiteral("Samples of each generated process."), QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption period(QStringLiteral("period"), QStringLiteral("Period of generated processes in minutes."), QStringLiteral("MIN"), QStringLiteral("10"));
    const QCommandLineOption sensor(QStringLiteral("sensor"), QStringLiteral("Humidity sensor: sht15 or sht21."), QStringLiteral("TYPE"));
    const QCommandLineOption exportDir(QStringLiteral("export-processes"), QStringLiteral("Write each process as an archive file into DIR."), QStringLiteral("DIR"));
    const QCommandLineOption dumpImage(QStringLiteral("dump-image"), QStringLiteral("Write the 128 KB flash image to FILE."), QStringLiteral("FILE"));
    const QCommandLineOption pace(QStringLiteral("pace"), QStringLiteral("Pace answers at 38400 baud."));
    const QCommandLineOption timeScale(QStringLiteral("time-scale"), QStringLiteral("Run registrations this many times faster."), QStringLiteral("X"), QStringLiteral("1"));
    const QCommandLineOption scenario(QStringLiteral("scenario"), QStringLiteral("Apply the fault lines of FILE."), QStringLiteral("FILE"));
    const QCommandLineOption fault(QStringLiteral("fault"), QStringLiteral("Apply one fault line (repeatable)."), QStringLiteral("LINE"));
    const QCommandLineOption logPath(QStringLiteral("log"), QStringLiteral("Log frames to FILE instead of standard error."), QStringLiteral("FILE"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Log nothing."));
    p.addOptions({link, device, image, generate, channels, samples, period, sensor, exportDir, dumpImage, pace,
                  timeScale, scenario, fault, logPath, quiet});
    // Handles --help and unknown options itself by ending the process, so the code below sees only
    // options that parsed.
    p.process(app);

    if (p.isSet(logPath)) {
        logFile = std::fopen(QFile::encodeName(p.value(logPath)).constData(), "a");
        if (!logFile)
            Fail(QStringLiteral("cannot open ") + p.value(logPath));
    }

    QElapsedTimer timer;
    timer.start();
    // Milliseconds since the start, from a timer that wall clock changes do not move. Every tick
    // handed to the emulator comes from here, which makes NextDueTick comparable with it in the
    // loop.
    auto tick = [&] { return timer.elapsed(); };

    RecorderEmulator rec(Now(), tick());
    quietLog = p.isSet(quiet);
    // The tick passed by the emulator is dropped, since Say stamps each line with the time of day.
    rec.SetLog([](qint64, const QString &line) { Say(line); });
    const QString imagePath = p.value(image);
    const QString statePath = imagePath + QStringLiteral(".ini");
    // An image that does not exist yet is no error: the emulator starts fresh and the file is
    // created on exit. Loading comes before the options below so that they apply on top of the
    // loaded state.
    if (!imagePath.isEmpty() && QFile::exists(imagePath) && !rec.LoadState(imagePath, statePath, tick()))
        Fail(QStringLiteral("cannot read ") + imagePath);

    bool ok = false;
    const int nChannels = p.value(channels).toInt(&ok);
    if (!ok || nChannels < 3 || nChannels > 5)
        Fail(QStringLiteral("--channels takes 3, 4 or 5"));
    rec.State().Channels = nChannels;
    // Set only when the option is given; otherwise the emulator keeps the sensor it already has.
    if (p.isSet(sensor)) {
        const QString s = p.value(sensor).toLower();
        if (s != QLatin1String("sht15") && s != QLatin1String("sht21"))
            Fail(QStringLiteral("--sensor takes sht15 or sht21"));
        rec.SetSensorSht21(s == QLatin1String("sht21"));
    }
    const double scale = p.value(timeScale).toDouble(&ok);
    if (!ok || scale <= 0)
        Fail(QStringLiteral("--time-scale takes a positive number"));
    rec.SetTimeScale(scale);
    rec.SetPacing(p.isSet(pace));
    if (p.isSet(scenario)) {
        QFile f(p.value(scenario));
        if (!f.open(QIODevice::ReadOnly))
            Fail(QStringLiteral("cannot read ") + p.value(scenario));
        const QStringList errors = ApplyScenario(rec, QString::fromUtf8(f.readAll()));
        if (!errors.isEmpty())
            Fail(p.value(scenario) + QStringLiteral(":") + errors.join(QStringLiteral("; ")));
    }
    // Runs after the scenario and in command line order, so a --fault line can change what the
    // scenario file set up.
    for (const QString &line : p.values(fault)) {
        const QString error = ApplyFaultLine(rec, line);
        if (!error.isEmpty())
            Fail(error);
    }
    // Comes after the image is loaded and the sensor chosen, so new processes are added to the
    // loaded ones and use that sensor. A samples or period text that is no number converts to 0
    // and is refused by the tests against 1.
    if (p.isSet(generate)) {
        const int count = p.value(generate).toInt(&ok);
        const int nSamples = p.value(samples).toInt(&ok) ;
        const int nPeriod = p.value(period).toInt();
        if (count < 0 || nSamples < 1 || nPeriod < 1)
            Fail(QStringLiteral("--generate, --samples and --period take positive numbers"));
        rec.GenerateProcesses(count, nChannels, nSamples, nPeriod);
    }
    if (p.isSet(exportDir)) {
        const QDir dir(p.value(exportDir));
        if (!QDir().mkpath(dir.path()))
            Fail(QStringLiteral("cannot create ") + dir.path());
        // Covers loaded and generated processes alike. Each file is the header followed directly
        // by the samples, and an existing file of the same name is overwritten.
        for (int k = 0; k < rec.ProcessCount(); ++k) {
            const ProcessHeader h = rec.Process(k);
            const QString path = dir.filePath(ProcessFileName(h));
            if (!WriteFile(path, h.ToBytes() + rec.ProcessSamples(k)))
                Fail(QStringLiteral("cannot write ") + path);
        }
    }
    if (p.isSet(dumpImage) && !WriteFile(p.value(dumpImage), rec.Flash().Bytes()))
        Fail(QStringLiteral("cannot write ") + p.value(dumpImage));

    auto save = [&] {
        if (!imagePath.isEmpty())
            rec.SaveState(imagePath, statePath);
    };
    // Without a line to serve the program is a one-shot tool: it generates, exports or dumps,
    // saves the image and ends.
    if (!p.isSet(link) && !p.isSet(device)) {
        save();
        return 0;
    }

    // The line.
    int fd = -1, slaveFd = -1;
    QByteArray linkPath, slaveName;
    // When both --link and --device are given, --link wins.
    if (p.isSet(link)) {
        fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0)
            Fail(QStringLiteral("cannot make a pseudo-terminal"));
        char name[128];
        if (ptsname_r(fd, name, sizeof name) != 0)
            Fail(QStringLiteral("cannot name the pseudo-terminal"));
        slaveName = name;
        // Holding the slave open keeps the line up between the program's opens; raw from the start so
        // that nothing echoes before the program sets the line.
        slaveFd = ::open(name, O_RDWR | O_NOCTTY);
        if (slaveFd < 0)
            Fail(QStringLiteral("cannot open ") + QString::fromLocal8Bit(name));
        MakeRaw(slaveFd);
        linkPath = QFile::encodeName(p.value(link));
        struct stat st;
        // lstat looks at the link itself, so a dangling one left by an earlier run is found and
        // replaced; symlink would fail on an existing path. Anything other than a link is refused
        // rather than deleted.
        if (lstat(linkPath.constData(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                Fail(p.value(link) + QStringLiteral(" exists and is not a link"));
            ::unlink(linkPath.constData());
        }
        // The link appears only once the slave is open and raw, so a program that waits for it, as
        // ProgramLineTest.cpp does, can open it right away.
        if (symlink(name, linkPath.constData()) != 0)
            Fail(QStringLiteral("cannot link ") + p.value(link));
        Say(QStringLiteral("serving ") + QString::fromLocal8Bit(name) + QStringLiteral(" at ") + p.value(link));
    } else {
        fd = ::open(QFile::encodeName(p.value(device)).constData(), O_RDWR | O_NOCTTY);
        if (fd < 0)
            Fail(QStringLiteral("cannot open ") + p.value(device));
        MakeRaw(fd);
        Say(QStringLiteral("serving ") + p.value(device));
    }
    // A write to a full line must return instead of blocking, or timed answers and stop signals
    // would wait behind it.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    // Made before the handlers are installed, so OnSignal has a valid descriptor from the first
    // signal on.
    if (pipe(signalPipe) != 0)
        Fail(QStringLiteral("cannot make a pipe"));
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    QByteArray toWrite;
    for (;;) {
        // Sleeps until the next answer is due, at most 200 ms: due at 130 with the tick at 100
        // waits 30 ms, an overdue one 0, and a negative due the full 200. Unsent bytes shorten the
        // wait to 5 ms, because poll is not asked to report when the line can take more.
        const qint64 due = rec.NextDueTick();
        int timeout = 200;
        if (!toWrite.isEmpty())
            timeout = 5;
        else if (due >= 0)
            timeout = int(std::clamp<qint64>(due - tick(), 0, 200));
        pollfd fds[2] = {{fd, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
        // A signal can interrupt poll itself. The revents then stay 0 as initialised, the round
        // passes without input, and the next poll finds the byte in the pipe.
        if (poll(fds, 2, timeout) < 0 && errno != EINTR)
            Fail(QStringLiteral("poll failed"));
        // Looked at before the line, so a stop request wins over waiting input; bytes still in
        // toWrite are not sent.
        if (fds[1].revents & POLLIN)
            break;
        if (fds[0].revents & POLLIN) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                rec.Receive(QByteArray(buf, int(n)), tick());
        }
        // Asked on every round, not just after input, since answers can fall due by time alone.
        // Appending keeps them behind bytes left from an earlier round.
        toWrite += rec.Transmit(tick());
        while (!toWrite.isEmpty()) {
            const ssize_t n = ::write(fd, toWrite.constData(), size_t(toWrite.size()));
            // A full line ends up here too; the rest stays in toWrite for the next round.
            if (n <= 0)
                break;
            toWrite.remove(0, n);
        }
    }

    Say(QStringLiteral("stopping"));
    if (!linkPath.isEmpty()) {
        char target[128] = {};
        // Removes the link only if it still points at this run's slave, as another emulator may
        // have taken over the path meanwhile. readlink adds no terminator, hence the zeroed buffer
        // and the spare byte.
        if (readlink(linkPath.constData(), target, sizeof target - 1) > 0 && slaveName == target)
            ::unlink(linkPath.constData());
    }
    if (slaveFd >= 0)
        ::close(slaveFd);
    ::close(fd);
    // Saved last, so the image includes whatever the exchanges on the line changed.
    save();
    return 0;
}
