// link_read_benchmark: reads a recorder whose memory is full (one 3-channel process of 21,706
// samples) from the emulator program answering at the pace of a 38400-baud line on a
// pseudo-terminal, through the program's own port component and read, and prints the time taken
// against the time the bytes themselves need on the wire (10 bits a byte). The read should cost
// little beyond the wire: a ratio of 1.10 or less.
//
// usage: link_read_benchmark [PATH-TO-kilnar-recorder-emulator]

#include "archive/ArchiveFiles.h"
#include "link/Comm.h"
#include "link/DeviceImage.h"
#include "link/LinkHost.h"
#include "link/RecorderComm.h"
#include "link/RecorderLink.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Samples = 21706;
constexpr double BitsPerByte = 10; // start, eight data bits, stop
// Enters only the wire time arithmetic; the rate of the port itself comes from SetUpRecorderComm.
// The report text spells out 38400 and 1.10 by hand, so a new value here or in MaxRatio needs a
// new text too.
constexpr double BitsPerSecond = 38400;
constexpr double MaxRatio = 1.10;

// The main window as the read sees it: status texts kept, everything else a no-op.
class BenchHost : public LinkHost {
public:
    // Joined into the failure message when the read goes wrong, as the only trace of what the link
    // reported on its way.
    QStringList History;

    void SetStatusBarGeneral(const QString &text) override { History.append(text); }
    void ClearStatus() override {}
    // The panel number goes unchecked into a three-element array, so it must be 0, 1 or 2.
    QString StatusPanelText(int panel) const override { return panels_[panel]; }
    void SetStatusPanelText(int panel, const QString &text) override { panels_[panel] = text; }
    void SetLinkLamp(LinkLamp) override {}
    void SetLinkCancelVisible(bool visible) override { cancel_ = visible; }
    bool LinkCancelVisible() const override { return cancel_; }
    void SetProgressBarVisible(bool) override {}
    void SetProgressBarMax(int) override {}
    int ProgressBarPosition() const override { return progress_; }
    void SetProgressBarPosition(int position) override { progress_ = position; }
    void SetComAction(int, const ComActionState &) override {}
    // The enumerator's value is the array index, so LinkAction must stay within 0 to 2. What the
    // link sets here it reads back below, and every action starts disabled.
    void SetLinkActionEnabled(LinkAction action, bool enabled) override { actions_[int(action)] = enabled; }
    bool LinkActionEnabled(LinkAction action) const override { return actions_[int(action)]; }
    void SetStartupTimerEnabled(bool) override {}
    void SetStartupTimerInterval(int) override {}
    void ReleaseStartupTimer() override {}
    void RunStartupRead() override {}
    // Ends the whole benchmark with the link's code; main does not resume, so no figures are
    // printed.
    void Halt(int exitCode) override { std::exit(exitCode); }
    // True to this run, whose program folder starts out empty: every process counts as new.
    bool IsProcessArchived(const ProcessHeader &) override { return false; }
    void RefreshProcessList() override {}
    void SelectLastProcess() override {}
    void SelectProcessByName(const QString &) override {}
    void InitDataTable() override {}
    void FormResize() override {}
    // The three list queries agree with one another: an empty list has no selection and only blank
    // cells.
    bool ProcessListEmpty() override { return true; }
    bool ProcessListSelection(int &, int &) override { return false; }
    QString ProcessListCell(int, int) override { return QString(); }

private:
    QString panels_[3];
    bool cancel_ = false;
    int progress_ = 0;
    bool actions_[3] = {};
};

// The port as the link uses it, counting every byte that crosses the line: read, written, or
// thrown away by a purge.
class CountingPort : public SerialPort {
public:
    explicit CountingPort(SerialPort &port) : port_(port) {}

    qint64 Received = 0;
    qint64 Sent = 0;

    QString DeviceName() const override { return port_.DeviceName(); }
    void SetDeviceName(const QString &value) override { port_.SetDeviceName(value); }
    TBaudRate BaudRate() const override { return port_.BaudRate(); }
    void SetBaudRate(TBaudRate value) override { port_.SetBaudRate(value); }
    void Open() override { port_.Open(); }
    void Close() override { port_.Close(); }
    bool Enabled() const override { return port_.Enabled(); }
    bool Failed() const override { return port_.Failed(); }
    int Read(void *buffer, int count) override
    {
        const int n = port_.Read(buffer, count);
        // A closed TComm answers -1. The qMax keeps that from lowering the total, while the caller
        // still gets the -1.
        Received += qMax(n, 0);
        return n;
    }
    int Write(const void *buffer, int count) override
    {
        const int n = port_.Write(buffer, count);
        // Counts what the port took, not what was asked: a write of 8 bytes that moves 3 adds 3.
        Sent += qMax(n, 0);
        return n;
    }
    int InQueCount() override { return port_.InQueCount(); }
    int OutQueCount() override { return port_.OutQueCount(); }
    void PurgeIn() override
    {
        // Asked before the purge, because the queue is empty afterwards. Bytes that were waiting
        // have already spent their time on the line and belong in the wire time.
        Received += qMax(port_.InQueCount(), 0);
        port_.PurgeIn();
    }
    void PurgeOut() override { port_.PurgeOut(); }
    bool GetModemState(int line) override { return port_.GetModemState(line); }
    bool CanReportModemLines() const override { return port_.CanReportModemLines(); }
    void SetRTSState(bool on) override { port_.SetRTSState(on); }
    void SetDTRState(bool on) override { port_.SetDTRState(on); }

private:
    // Not owned: the wrapped port must outlive this object, which main ensures by declaring comm
    // first.
    SerialPort &port_;
};

int Fail(const QString &message)
{
    std::fprintf(stderr, "link_read_benchmark: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// An unreadable file and an empty one look the same here. Two missing files would compare equal,
// so the caller tests for an empty result before it compares.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Exits with 0 when the ratio is within the limit, 1 when the setup or the read fails, and 3 when
// the read is correct but too slow.
int main(int argc, char *argv[])
{
    // Must come before the QApplication, which picks its platform plugin when constructed. With
    // offscreen no display is needed; a value already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the emulator process and so destroyed after it: the folder outlives the
    // program that works in it.
    QTemporaryDir dir;
    if (!dir.isValid())
        return Fail(QStringLiteral("no temporary folder"));
    // The program folder of this run: Data/ and Kilnar.ini go there.
    const QString home = dir.filePath(QStringLiteral("home"));
    // QFile creates no folders, so without this Kilnar.ini could not be written below.
    QDir().mkpath(home);
    qputenv("KILNAR_HOME", QFile::encodeName(home));
    QApplication app(argc, argv);

    const QString emulatorPath = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                          : QStringLiteral(KILNAR_BIN_DIR "/kilnar-recorder-emulator");
    const QString device = dir.filePath(QStringLiteral("recorder"));
    // The emulator's own copy of the process, the reference for the byte-for-byte comparison after
    // the read.
    const QString exported = dir.filePath(QStringLiteral("export"));
    QProcess emulator;
    emulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    emulator.start(emulatorPath, {QStringLiteral("--link"), device, QStringLiteral("--generate"), QStringLiteral("1"),
                                  QStringLiteral("--channels"), QStringLiteral("3"), QStringLiteral("--samples"),
                                  QString::number(Samples), QStringLiteral("--export-processes"), exported,
                                  QStringLiteral("--pace"), QStringLiteral("--quiet")});
    QElapsedTimer t;
    t.start();
    // A new QFileInfo each time round, since one object may go on giving a cached answer.
    while (!QFileInfo(device).isSymLink() && t.elapsed() < 10000 && emulator.state() != QProcess::NotRunning)
        QThread::msleep(5);
    // The wait can also end without the link, so its presence is tested once more.
    if (!QFileInfo(device).isSymLink())
        return Fail(QStringLiteral("the emulator did not come up: ") + emulatorPath);
    const QStringList expected = QDir(exported).entryList(QDir::Files, QDir::Name);
    if (expected.size() != 1)
        return Fail(QStringLiteral("the emulator exported %1 processes, not 1").arg(expected.size()));

    QFile ini(QDir(home).filePath(QStringLiteral("Kilnar.ini")));
    if (!ini.open(QIODevice::WriteOnly) || ini.write("[Ports]\r\nCOM1=" + QFile::encodeName(device) + "\r\n") < 0)
        return Fail(QStringLiteral("cannot write Kilnar.ini"));
    // Closing writes out the buffered text, so that the link finds the COM1 line when it looks for
    // its ports.
    ini.close();

    BenchHost host;
    TComm comm;
    SetUpRecorderComm(comm);
    CountingPort port(comm);
    RecorderLink link(host, port);
    // Opens COM1 silently, as nobody is there to answer a box; Enabled then tells whether it
    // worked.
    link.NewCOM_Port(1, true);
    if (!comm.Enabled())
        return Fail(QStringLiteral("the port did not open"));

    // Restarted here to keep the emulator's start and the opening of the port out of the read
    // time.
    t.restart();
    link.ADataReadExecute();
    const double seconds = double(t.nsecsElapsed()) / 1e9;

    // Closed before the emulator ends, so that the link does not see its line hang up.
    link.CloseComPort();
    emulator.terminate();
    emulator.waitForFinished(5000);

    const QString file = ProcessFilePath(expected[0]);
    if (DeviceImage.ProcessCount != 1 || ReadFile(file).isEmpty()
        || ReadFile(file) != ReadFile(QDir(exported).filePath(expected[0])))
        return Fail(QStringLiteral("the read did not give the emulator's process: ") + host.History.join(u'\n'));

    const qint64 bytes = port.Received + port.Sent;
    // For example, 38,400 bytes need 384,000 bits or 10 s; a read of 10.5 s then gives a ratio of
    // 1.05 and passes, one of 11.5 s gives 1.15 and fails.
    const double wire = double(bytes) * BitsPerByte / BitsPerSecond;
    const double ratio = seconds / wire;
    QTextStream out(stdout);
    out << "process          " << expected[0] << ", " << Samples << " samples of 3 channels, "
        << QFileInfo(file).size() << " bytes\n"
        << "bytes on the line " << port.Received << " received + " << port.Sent << " sent = " << bytes << "\n"
        << "wire time        " << QString::number(wire, 'f', 3) << " s (10 bits a byte at 38400 baud)\n"
        << "read time        " << QString::number(seconds, 'f', 3) << " s\n"
        << "ratio            " << QString::number(ratio, 'f', 3) << (ratio <= MaxRatio ? " (at most 1.10: good)\n"
                                                                                        : " (above 1.10)\n");
    out.flush();
    return ratio <= MaxRatio ? 0 : 3;
}
