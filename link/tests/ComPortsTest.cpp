/*
 * Checks how serial devices get their COM numbers, how the link opens one and tests for a
 * recorder, and what the menu, the boxes and the settings show afterwards. The discovery tests run
 * ComPortDiscovery alone over plain files in a temporary folder that stand in for devices. The
 * fixture gives such a folder to a RecorderLink together with a fake port, a fake host, scripted
 * answers and a virtual clock. A test prepares files, settings and line states, queues the box it
 * expects, and only then opens the port, because the box is answered during that call. The results
 * are read from the fakes and from the settings file.
 */
#include "archive/Language.h"
#include "link/ComPortDiscovery.h"
#include "link/FakeSerialPort.h"
#include "link/RecorderLink.h"
#include "link/tests/LinkTestKit.h"
#include "platform/rtl/IniFile.h"
#include "platform/testmain/ScriptedUi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The ASSERT leaves only this helper, so after a failure the calling test runs on, already marked
// as failed.
void Touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Gives number=device pairs with the folder cut off, such as "1=ttyUSB0", in the order of the
// list, so a comparison checks the order as well.
QString Listing(const QList<ComPortEntry> &ports, const QString &root)
{
    QStringList parts;
    for (const ComPortEntry &p : ports)
        parts.append(QString::number(p.Number) + QLatin1Char('=') + QString(p.Device).remove(root + QLatin1Char('/')));
    return parts.join(QLatin1Char(' '));
}

TEST(ComPortDiscovery, SettingsFirstThenUartsThenUsbAndAcm)
{
    QTemporaryDir tmp;
    const QString dev = tmp.path() + QStringLiteral("/dev");
    QDir().mkpath(dev);
    // ttyS12x has no clean number and ttyAMA0 is of another family; neither may appear in the
    // result. ttyUSB1 is created before ttyUSB0 to show that the order of creation does not count.
    for (const char *name : {"ttyS0", "ttyS1", "ttyS3", "ttyS12x", "ttyUSB1", "ttyUSB0", "ttyACM0", "ttyAMA0", "custom"})
        Touch(dev + QLatin1Char('/') + QLatin1String(name));
    IniFile ini(tmp.path() + QStringLiteral("/Kilnar.ini"));
    ini.WriteString("Ports", "COM12", dev + QStringLiteral("/custom"));
    ini.WriteString("Ports", "com4", dev + QStringLiteral("/ttyS3")); // named here: not named again
    // The device does not exist, so the line is passed over and number 2 stays free for ttyS1.
    ini.WriteString("Ports", "COM2", dev + QStringLiteral("/missing"));
    ini.WriteString("Ports", "COMx", dev + QStringLiteral("/ttyS0"));
    ini.WriteString("Ports", "LPT1", dev + QStringLiteral("/ttyS0"));

    ComPortDiscovery discovery;
    discovery.SettingsFile = ini.FileName();
    discovery.DeviceDir = dev;
    // ttyS0 is a placeholder without a UART.
    discovery.IsRealUart = [](const QString &device) { return !device.endsWith(QLatin1String("ttyS0")); };
    // The settings give 12 and 4. A UART gets its own number plus one, so ttyS1 becomes 2. The USB
    // and ACM devices then fill the lowest gaps in turn: ttyUSB0 takes 1, ttyUSB1 takes 3 and, as
    // 4 is taken, ttyACM0 takes 5.
    EXPECT_EQ(Listing(discovery.Discover(), dev),
              QStringLiteral("1=ttyUSB0 2=ttyS1 3=ttyUSB1 4=ttyS3 5=ttyACM0 12=custom"));

    // A file that is no port has no UART.
    EXPECT_FALSE(ComPortDiscovery::DeviceIsRealUart(dev + QStringLiteral("/custom")));

    // No settings file, no devices: nothing.
    ComPortDiscovery none;
    none.DeviceDir = tmp.path() + QStringLiteral("/nothing");
    EXPECT_TRUE(none.Discover().isEmpty());
}

// The settings line takes one of the 20 places, so of the 24 other devices only 19 get in, as COM1
// to COM19. COM40 comes last because the list is sorted by number, yet it is not the one cut off.
TEST(ComPortDiscovery, AtMostTwentyPortsWithSettingsFirst)
{
    QTemporaryDir tmp;
    for (int k = 0; k < 25; ++k)
        Touch(tmp.path() + QStringLiteral("/ttyUSB") + QString::number(k));
    IniFile ini(tmp.path() + QStringLiteral("/Kilnar.ini"));
    ini.WriteString("Ports", "COM40", tmp.path() + QStringLiteral("/ttyUSB24"));
    ComPortDiscovery discovery;
    discovery.SettingsFile = ini.FileName();
    discovery.DeviceDir = tmp.path();
    const QList<ComPortEntry> ports = discovery.Discover();
    // An ASSERT, because the checks below index into the list.
    ASSERT_EQ(ports.size(), 20);
    EXPECT_EQ(ports.first().Number, 1);
    EXPECT_EQ(ports[18].Number, 19);
    EXPECT_EQ(ports.last().Number, 40);
    EXPECT_TRUE(ports.last().Device.endsWith(QLatin1String("ttyUSB24")));
}

class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dev = tmp.path() + QStringLiteral("/dev");
        QDir().mkpath(dev);
        link.Discovery().SettingsFile = tmp.path() + QStringLiteral("/Kilnar.ini");
        link.Discovery().DeviceDir = dev;
        // The real check finds no UART behind a plain file and would drop every ttyS name.
        link.Discovery().IsRealUart = [](const QString &) { return true; };
        port.SetCtsFollowsRts(true); // a recorder on the line
    }
    void AddDevice(const QString &name) { Touch(dev + QLatin1Char('/') + name); }
    // Needs at least one recorded prompt, so a test checks the count first.
    const ScriptedUi::Prompt &LastPrompt() const { return ui.Prompts().last(); }

    QTemporaryDir tmp;
    QString dev;
    VirtualClock clock{0};
    ScopedAppClock inForce{clock};
    ScriptedUi ui;
    FakeSerialPort port;
    FakeLinkHost host{clock};
    // Stands last because members are built in the order of declaration, and the link needs the
    // host and the port to exist.
    RecorderLink link{host, port};
};

TEST_F(ComPortTest, MenuListsPortsAscendingAndOpensTheChosenOne)
{
    IniFile ini(link.Discovery().SettingsFile);
    AddDevice("ttyS1");
    AddDevice("pty5");
    ini.WriteString("Ports", "COM12", dev + QStringLiteral("/pty5"));
    AddDevice("ttyUSB0");
    link.OpenComPort(12, false);
    EXPECT_TRUE(ui.Prompts().isEmpty());
    EXPECT_EQ(link.FoundComPortCount, 3);
    const int expected[] = {1, 2, 12}; // ttyUSB0 takes the lowest free number
    for (int k = 0; k < 3; ++k) {
        // The index is the place in the menu, the Tag the COM number: the third entry carries 12.
        EXPECT_TRUE(host.ComActions[k].Visible);
        EXPECT_EQ(host.ComActions[k].Tag, expected[k]);
        EXPECT_EQ(host.ComActions[k].Caption, QStringLiteral("COM") + QString::number(expected[k]));
        EXPECT_EQ(host.ComActions[k].Checked, expected[k] == 12);
    }
    for (int k = 3; k < 20; ++k)
        EXPECT_FALSE(host.ComActions[k].Visible) << k;
    EXPECT_TRUE(port.Enabled());
    EXPECT_EQ(port.DeviceName(), dev + QStringLiteral("/pty5"));
    EXPECT_EQ(port.BaudRate(), br38400);
    // The presence test leaves RTS off and DTR on.
    EXPECT_FALSE(port.Rts());
    EXPECT_TRUE(port.Dtr());
    // The clock starts at 0 and is virtual, so the waits of the opening add up to an exact figure.
    EXPECT_EQ(clock.TickCount(), 400);

    // The second menu entry (COM2) switches to its port and stores the number.
    link.ACOM1Execute(2);
    EXPECT_EQ(port.DeviceName(), dev + QStringLiteral("/ttyS1"));
    EXPECT_EQ(host.Panels[2], QStringLiteral("COM2"));
    // A new IniFile reads what was stored; the default 0 makes a missing entry fail.
    EXPECT_EQ(IniFile(link.SettingsFile()).ReadInteger("Config", "COMPortNumber", 0), 2);
    EXPECT_TRUE(host.ComActions[1].Checked);
    EXPECT_FALSE(host.ComActions[2].Checked);
}

TEST_F(ComPortTest, PresenceTestTruthTable)
{
    AddDevice("ttyS0");
    struct Case {
        const char *cable;
        bool ctsFollowsRts;
        bool cts; // when it does not follow
        bool dsr;
        bool linesReported;
        bool present;
    };
    // Where the lines are reported, a recorder counts as present only if CTS follows RTS and DSR
    // is off. CTS stuck at either level fails, and so does a DSR that is on. A port that cannot
    // report its lines passes, since the test could tell nothing there.
    const Case cases[] = {
        {"loop-back RTS to CTS, DSR off", true, false, false, true, true},
        {"loop-back RTS to CTS, DSR on", true, false, true, true, false},
        {"CTS always on", false, true, false, true, false},
        {"CTS always off", false, false, false, true, false},
        {"nothing but DSR", false, false, true, true, false},
        {"no modem lines (pseudo-terminal)", false, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cable);
        // Each row leaves the port open, so it is closed first to make the next opening run the
        // presence test again.
        link.CloseComPort();
        host.History.clear();
        port.SetCtsFollowsRts(c.ctsFollowsRts);
        port.SetModemLine(mlCts, c.cts);
        port.SetModemLine(mlDsr, c.dsr);
        port.SetModemLinesReported(c.linesReported);
        if (!c.present)
            ui.ExpectMessage(QStringLiteral("Прибор не подключен к выбранному COM-порту (COM1)"), MsgButton::Ignore);
        link.OpenComPort(1, false);
        ui.VerifyAndClear();
        // Ignore on the no-recorder box leaves the port open.
        EXPECT_TRUE(port.Enabled());
        EXPECT_EQ(host.HaltCode, -1);
        // The status text naming the device and its number must appear just where the lines are
        // not reported, so that the user learns which port was taken without a test.
        const bool noted = !host.History.isEmpty() && host.History.last().contains(dev + QStringLiteral("/ttyS0"))
            && host.History.last().contains(QStringLiteral("COM1"));
        EXPECT_EQ(noted, !c.linesReported);
    }
}

TEST_F(ComPortTest, ThreeBoxesWithAbortRetryIgnore)
{
    enum Box { Missing, Busy, NoRecorder };
    struct Case {
        Box box;
        MsgButton answer;
        bool halted;
        bool open; // afterwards
    };
    // Only NoRecorder leaves the port open after every answer, since there the opening itself had
    // succeeded. Abort halts, Retry tries again, and Ignore goes on with things as they are.
    const Case cases[] = {
        {Missing, MsgButton::Abort, true, false},
        {Missing, MsgButton::Retry, false, true},
        {Missing, MsgButton::Ignore, false, false},
        {Busy, MsgButton::Abort, true, false},
        {Busy, MsgButton::Retry, false, true},
        {Busy, MsgButton::Ignore, false, false},
        {NoRecorder, MsgButton::Abort, true, true},
        {NoRecorder, MsgButton::Retry, false, true},
        {NoRecorder, MsgButton::Ignore, false, true},
    };
    // Indexed by Box, so the order must match the enumerators.
    const QString texts[] = {
        QStringLiteral("Выбранный COM-порт (COM1) не существует.\nСвязь с прибором невозможна.\nПродолжить выполнение?"),
        QStringLiteral("Выбранный COM-порт (COM1) открыт другой программой. \nСвязь с прибором невозможна.\nПродолжить выполнение?"),
        QStringLiteral("Прибор не подключен к выбранному COM-порту (COM1).\nСвязь с прибором невозможна.\nПродолжить выполнение?"),
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.box) << " " << MsgButtonName(c.answer).toStdString());
        // Back to a closed port, no device and a recorder that answers; the lines after that bring
        // in just the one trouble of the row.
        link.CloseComPort();
        QFile::remove(dev + QStringLiteral("/ttyUSB0"));
        host.HaltCode = -1;
        port.SetOpenable(true);
        port.SetCtsFollowsRts(true);
        if (c.box != Missing)
            AddDevice("ttyUSB0");
        if (c.box == Busy)
            port.SetOpenable(false);
        if (c.box == NoRecorder) {
            port.SetCtsFollowsRts(false);
            port.SetModemLine(mlCts, false);
        }
        // Retry finds the trouble gone.
        ui.ExpectMessage(
            [&](const ScriptedUi::Prompt &p) {
                if (c.answer == MsgButton::Retry) {
                    AddDevice("ttyUSB0");
                    port.SetOpenable(true);
                    port.SetCtsFollowsRts(true);
                }
                return p.text == texts[c.box];
            },
            c.answer);
        ui.ClearPrompts();
        link.OpenComPort(1, false);
        ui.VerifyAndClear();
        // Exactly one box also proves that the attempt after Retry met no further trouble.
        ASSERT_EQ(ui.Prompts().size(), 1);
        const ScriptedUi::Prompt &box = LastPrompt();
        EXPECT_TRUE(box.caption.isEmpty()); // the application title
        EXPECT_EQ(box.buttons, MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore);
        EXPECT_EQ(box.icon, MsgIcon::Question);
        EXPECT_EQ(box.defaultButton, MsgButton::Retry);
        EXPECT_TRUE(box.taskModal);
        EXPECT_EQ(host.HaltCode, c.halted ? 1 : -1);
        EXPECT_EQ(port.Enabled(), c.open);
    }
}

TEST_F(ComPortTest, SilentOpeningShowsNoBox)
{
    // COM4 is ttyS3, which does not exist until the next line. The three calls meet the three
    // troubles in turn, and only the last one gets the port open.
    link.OpenComPort(4, true); // missing
    AddDevice("ttyS3");
    port.SetOpenable(false);
    link.OpenComPort(4, true); // busy
    EXPECT_FALSE(port.Enabled());
    port.SetOpenable(true);
    port.SetCtsFollowsRts(false);
    link.OpenComPort(4, true); // no recorder
    EXPECT_TRUE(port.Enabled());
    EXPECT_TRUE(ui.Prompts().isEmpty());
}

TEST_F(ComPortTest, NoPortsHidesEveryActionAndTheBoxNamesTheStoredPort)
{
    // Made visible first, so that the check below proves the link hides them.
    for (int k = 0; k < 20; ++k)
        host.ComActions[k].Visible = true;
    ui.ExpectMessage(QStringLiteral("(COM7) не существует"), MsgButton::Ignore);
    link.NewCOM_Port(7, false);
    for (int k = 0; k < 20; ++k)
        EXPECT_FALSE(host.ComActions[k].Visible) << k;
    EXPECT_EQ(link.FoundComPortCount, 0);
    EXPECT_EQ(host.Panels[2], QStringLiteral("COM7"));
    EXPECT_EQ(host.History.first(), QStringLiteral("Выбран порт COM7"));
    EXPECT_FALSE(port.Enabled());
    // Written whatever the outcome.
    EXPECT_EQ(IniFile(link.SettingsFile()).ReadInteger("Config", "COMPortNumber", 0), 7);

    struct Lang {
        int index;
        const char *status;
        const char *box;
    };
    const Lang langs[] = {
        {1, "COM7 is selected", "The selected COM-port (COM7) does not exist."},
        {2, "COM7 ist ausgewahlt", "Ausgewahlt COM-Port (COM7) ist nicht vorhanden."},
        {3, "COM7 est selectionne", "Choisi port COM (COM7) n'existe pas."},
    };
    for (const Lang &l : langs) {
        // A global of the whole test program, so it is put back to 0 after the loop for the tests
        // that follow.
        LanguageIndex = l.index;
        ui.ExpectMessage(QString::fromUtf8(l.box), MsgButton::Ignore);
        link.NewCOM_Port(7, false);
        ui.VerifyAndClear();
        // Looks through the whole history, which keeps growing from one language to the next.
        EXPECT_TRUE(host.History.contains(QString::fromUtf8(l.status)));
    }
    LanguageIndex = 0;
}

} // namespace
