#pragma once

// Test stand-ins for the recorder link: the main window as the link sees it, with a start-up timer
// on the virtual clock; a fixture with the emulated recorder behind the fake port; the emulator
// program on a pseudo-terminal and the real port component over it, for the real-time tests.

#include "archive/Language.h"
#include "link/Comm.h"
#include "link/DeviceImage.h"
#include "link/FakeSerialPort.h"
#include "link/LinkHost.h"
#include "link/RecorderComm.h"
#include "link/RecorderLink.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/IniFile.h"
#include "platform/testmain/QtPrinters.h"
#include "tools/recorder-emulator/RecorderEmulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>

inline QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(text);
}

class FakeLinkHost : public LinkHost {
public:
    explicit FakeLinkHost(VirtualClock &clock) : clock_(clock) {}

    // Status texts given to SetStatusBarGeneral, in order (the status history).
    QStringList History;
    QString Panels[3];
    LinkLamp Lamp = LinkLamp::Idle;
    QList<std::pair<qint64, LinkLamp>> LampChanges; // only changes of colour, with their tick
    bool CancelVisible = false;
    bool ProgressVisible = false;
    int ProgressMax = 0;
    int ProgressPosition = 0;
    ComActionState ComActions[20];
    int HaltCode = -1;
    bool ActionsEnabled[3] = {}; // by LinkAction
    QStringList Calls; // list hooks called, by name

    // Start-up timer.
    bool TimerEnabled = false;
    int TimerInterval = 1000;
    bool TimerReleased = false;
    std::function<void()> OnTimer;
    std::function<void()> StartupRead;

    void SetStatusBarGeneral(const QString &text) override
    {
        History.append(text);
        Panels[0] = text;
    }
    void ClearStatus() override { Panels[0].clear(); }
    QString StatusPanelText(int panel) const override { return Panels[panel]; }
    void SetStatusPanelText(int panel, const QString &text) override { Panels[panel] = text; }
    void SetLinkLamp(LinkLamp lamp) override
    {
        if (lamp != Lamp)
            LampChanges.append({clock_.TickCount(), lamp});
        Lamp = lamp;
    }
    void SetLinkCancelVisible(bool visible) override { CancelVisible = visible; }
    bool LinkCancelVisible() const override { return CancelVisible; }
    void SetProgressBarVisible(bool visible) override { ProgressVisible = visible; }
    void SetProgressBarMax(int max) override { ProgressMax = max; }
    int ProgressBarPosition() const override { return ProgressPosition; }
    void SetProgressBarPosition(int position) override { ProgressPosition = position; }
    void SetComAction(int index, const ComActionState &state) override { ComActions[index - 1] = state; }
    void SetLinkActionEnabled(LinkAction action, bool enabled) override { ActionsEnabled[int(action)] = enabled; }
    bool LinkActionEnabled(LinkAction action) const override { return ActionsEnabled[int(action)]; }

    void SetStartupTimerEnabled(bool enabled) override
    {
        if (TimerReleased)
            throw std::logic_error("released timer touched");
        ++generation_;
        TimerEnabled = enabled;
        if (enabled)
            Schedule();
    }
    void SetStartupTimerInterval(int ms) override
    {
        if (TimerReleased)
            throw std::logic_error("released timer touched");
        TimerInterval = ms;
        if (TimerEnabled) {
            ++generation_;
            Schedule();
        }
    }
    void ReleaseStartupTimer() override { TimerReleased = true; }
    void RunStartupRead() override
    {
        if (StartupRead)
            StartupRead();
    }
    void Halt(int exitCode) override { HaltCode = exitCode; }

    bool IsProcessArchived(const ProcessHeader &) override
    {
        Calls.append(QStringLiteral("IsProcessArchived"));
        return false;
    }
    void RefreshProcessList() override { Calls.append(QStringLiteral("RefreshProcessList")); }
    void SelectLastProcess() override { Calls.append(QStringLiteral("SelectLastProcess")); }
    void SelectProcessByName(const QString &name) override { Calls.append(QStringLiteral("SelectProcessByName ") + name); }
    void InitDataTable() override { Calls.append(QStringLiteral("InitDataTable")); }
    void FormResize() override { Calls.append(QStringLiteral("FormResize")); }

    // The process list: ListRows[0] is grid row 1; SelectionTop 0 means nothing is selected.
    QList<QStringList> ListRows;
    int SelectionTop = 0;
    int SelectionBottom = 0;
    bool ProcessListEmpty() override { return ListRows.isEmpty() || ListRows[0].value(1).isEmpty(); }
    bool ProcessListSelection(int &top, int &bottom) override
    {
        if (SelectionTop < 1)
            return false;
        top = SelectionTop;
        bottom = SelectionBottom;
        return true;
    }
    QString ProcessListCell(int column, int row) override { return ListRows.value(row - 1).value(column); }

private:
    // A periodic timer: each firing plans the next one while the timer stays as it is.
    void Schedule()
    {
        const int generation = generation_;
        clock_.CallAfter(TimerInterval, [this, generation] {
            if (generation != generation_ || !TimerEnabled || TimerReleased)
                return;
            Schedule();
            if (OnTimer)
                OnTimer();
        });
    }

    VirtualClock &clock_;
    int generation_ = 0;
};

// The recorder emulator behind the fake port, the port open, and the link over it, all on a
// virtual clock that starts at startTick and is the application's clock for the test.
template <class Host = FakeLinkHost>
class EmulatedLinkTest : public ::testing::Test {
protected:
    explicit EmulatedLinkTest(qint64 startTick = 0) : clock(startTick) { port.Open(); }

    // How often the host sent these bytes in one go (a frame, or the start of one).
    int FramesSent(const QByteArray &bytes) const { return int(port.HostBytes().count(bytes)); }

    VirtualClock clock;
    ScopedAppClock inForce{clock};
    RecorderEmulator recorder{RecorderEmulator::DefaultClock(), 0};
    FakeSerialPort port{&recorder};
    Host host{clock};
    RecorderLink link{host, port};
};

// The program-wide state a real-time test changes: the language is set and the recorder image
// cleared for it, the program folder too when one is given; all is put back when the test ends,
// an assertion that ends it early included.
class ScopedLinkState {
public:
    explicit ScopedLinkState(int language, const QString &appDir = QString())
        : savedLanguage_(LanguageIndex), setsAppDir_(!appDir.isEmpty())
    {
        LanguageIndex = language;
        DeviceImage = TDeviceImage();
        if (setsAppDir_)
            SetAppDirForTesting(appDir);
    }
    ~ScopedLinkState()
    {
        if (setsAppDir_)
            SetAppDirForTesting(QString());
        LanguageIndex = savedLanguage_;
        DeviceImage = TDeviceImage();
    }
    ScopedLinkState(const ScopedLinkState &) = delete;
    ScopedLinkState &operator=(const ScopedLinkState &) = delete;

private:
    int savedLanguage_;
    bool setsAppDir_;
};

// Starts the emulator program serving a pseudo-terminal linked as `device`, with these further
// arguments, and waits up to five seconds for the link to appear.
inline ::testing::AssertionResult StartEmulatorProgram(QProcess &emulator, const QString &device,
                                                       const QStringList &arguments)
{
    emulator.start(QStringLiteral(KILNAR_BIN_DIR "/kilnar-recorder-emulator"),
                   QStringList{QStringLiteral("--link"), device} + arguments);
    QElapsedTimer t;
    t.start();
    while (!QFileInfo(device).isSymLink() && t.elapsed() < 5000)
        QThread::msleep(5);
    if (QFileInfo(device).isSymLink())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no link at " << device.toStdString() << ": "
                                         << emulator.readAllStandardError().toStdString();
}

// The real port component set up for the recorder and the link over it, with COM<number> mapped
// to the device in a settings file in `dir`; no device of the machine is looked at. The host's
// start-up timer is not used.
class PtyLink {
public:
    PtyLink(const QString &dir, int number, const QString &device)
        : Settings(QDir(dir).filePath(QStringLiteral("Kilnar.ini"))), number_(number)
    {
        IniFile(Settings).WriteString(QStringLiteral("Ports"), QStringLiteral("COM") + QString::number(number),
                                      device);
        SetUpRecorderComm(comm);
        link.Discovery().SettingsFile = Settings;
        link.Discovery().DeviceDir = QDir(dir).filePath(QStringLiteral("no-dev"));
    }

    // Opens COM<number> as the COM menu does; true when the port is open.
    bool Open()
    {
        link.NewCOM_Port(number_, false);
        return comm.Enabled();
    }

    const QString Settings;
    VirtualClock unused;
    FakeLinkHost host{unused};
    TComm comm;
    RecorderLink link{host, comm};

private:
    int number_;
};
