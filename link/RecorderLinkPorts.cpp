// Port discovery, the COM menu, opening with the presence test, closing.

#include "link/RecorderLink.h"

#include "archive/Language.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFile.h"

namespace {

// Time the modem lines get to follow a change of RTS before they are read. RecorderPresent waits
// it up to twice, so a passed test takes at least 400 ms.
constexpr int PresenceSettleMs = 200;

QString MissingPortText(int n)
{
    return PickText("Выбранный COM-порт (COM", "The selected COM-port (COM", "Ausgewahlt COM-Port (COM",
                    "Choisi port COM (COM")
        + QString::number(n)
        + PickText(") не существует.\nСвязь с прибором невозможна.\nПродолжить выполнение?",
                   ") does not exist.\nCommunication with the device is not possible.\nContinue running?",
                   ") ist nicht vorhanden.\nKommunikation mit dem Gerat ist nicht moglich.\nWeiter laufen?",
                   ") n'existe pas.\nLa communication avec l'appareil ne est pas possible.\nContinuez votre course?");
}

QString BusyPortText(int n)
{
    return PickText("Выбранный COM-порт (COM", "The selected COM-port (COM", "Ausgewahlt COM-Port (COM",
                    "Le port COM selectionne (COM")
        + QString::number(n)
        + PickText(") открыт другой программой. \nСвязь с прибором невозможна.\nПродолжить выполнение?",
                   ") is opened by another program.\nCommunication with the device is not possible.\nContinue running?",
                   ") wird durch ein anderes Programm geoffnet.\nKommunikation mit dem Gerat ist nicht moglich.\nWeiter laufen?",
                   ") est ouvert par un autre programme.\nLa communication avec l'appareil ne est pas possible.\nContinuer a fonctionner?");
}

QString NoRecorderText(int n)
{
    return PickText("Прибор не подключен к выбранному COM-порту (COM",
                    "The device is not connected to the selected COM-port (COM",
                    "Das Gerat ist nicht verbunden mit dem ausgewahlten COM-Port (COM",
                    "Le dispositif est pas connecte au port COM selectionne (COM")
        + QString::number(n)
        + PickText(").\nСвязь с прибором невозможна.\nПродолжить выполнение?",
                   ").\nCommunication with the device is not possible.\nContinue running?",
                   ").\nKommunikation mit dem Gerat ist nicht moglich.\nWeiter laufen?",
                   ").\nLa communication avec l'appareil ne est pas possible.\nContinuer a fonctionner?");
}

// "COM1 (/dev/ttyUSB0)".
QString PortLabel(int n, const QString &device)
{
    return QStringLiteral("COM") + QString::number(n) + QStringLiteral(" (") + device + QStringLiteral(")");
}

QString NoModemLinesText(int n, const QString &device)
{
    return PortLabel(n, device)
        + PickText(": устройство не сообщает состояние линий модема, проверка наличия прибора пропущена",
                   ": the device does not report modem lines, the device presence test is skipped",
                   ": das Gerat meldet keine Modemleitungen, die Prufung auf das Gerat entfallt",
                   ": le peripherique ne signale pas les lignes modem, le test de presence de l'appareil est ignore");
}

} // namespace

QString RecorderLink::SettingsFile() const
{
    return discovery_.SettingsFile.isEmpty() ? AppDir() + QStringLiteral("/Kilnar.ini") : discovery_.SettingsFile;
}

int RecorderLink::EnumerateComPorts(int *numbers)
{
    // Discovery runs on a copy that carries the resolved path. The member keeps its SettingsFile
    // as it was, so SettingsFile() still falls back to AppDir() when that is empty.
    ComPortDiscovery discovery = discovery_;
    discovery.SettingsFile = SettingsFile();
    foundPorts_ = discovery.Discover();
    // numbers has room for ComActionCount entries, so a longer list is cut: with 23 ports found
    // the answer is 20. foundPorts_ keeps all 23 for ComPortDevice.
    const int count = int(qMin<qsizetype>(foundPorts_.size(), ComActionCount));
    for (int i = 0; i < count; ++i)
        numbers[i] = foundPorts_[i].Number;
    return count;
}

QString RecorderLink::ComPortDevice(int number) const
{
    for (const ComPortEntry &e : foundPorts_)
        if (e.Number == number)
            return e.Device;
    return QString();
}

void RecorderLink::CloseComPort()
{
    // Also a port that closed itself when its device went: the choice of a port ends its reopening.
    comm_.Close();
    reopenPort_ = false;
}

void RecorderLink::CloseFailedPort()
{
    // Only a failure leads to reopening. A port closed through CloseComPort leaves reopenPort_
    // false and stays closed.
    if (!comm_.Failed())
        return;
    // Closed at once: a device that comes back finds its name free.
    comm_.Close();
    // Set after a direct comm_.Close(), because CloseComPort would clear the flag again. The
    // device name stays as it is, and RecoverPort opens that same name.
    reopenPort_ = true;
    host_.SetStatusBarGeneral(PortLabel(portNumber_, comm_.DeviceName())
                              + PickText(": связь с портом потеряна, порт закрыт", ": the port failed and was closed",
                                         ": der Port ist ausgefallen und wurde geschlossen",
                                         ": le port a echoue et a ete ferme"));
}

bool RecorderLink::RecoverPort()
{
    CloseFailedPort();
    // Three cases meet here: an open port answers true, a port closed on purpose answers false
    // without being touched, and only one that failed earlier goes on to be opened.
    if (!reopenPort_ || comm_.Enabled())
        return comm_.Enabled();
    try {
        comm_.Open();
        // The device now under that name must answer as the recorder, as when the port was chosen;
        // another one is not written to.
        if (comm_.Enabled() && !RecorderPresent(portNumber_))
            comm_.Close();
    } catch (const Exception &) {
        comm_.Close(); // a setting that failed: tried again at the next command
    }
    // reopenPort_ is still true on this way out, which is what makes the next call try again,
    // whether the device was absent, did not open or did not answer as the recorder.
    if (!comm_.Enabled())
        return false;
    reopenPort_ = false;
    // For a port without modem lines this replaces the text RecorderPresent has just shown.
    host_.SetStatusBarGeneral(PortLabel(portNumber_, comm_.DeviceName())
                              + PickText(" открыт снова", " is open again", " ist wieder geoffnet",
                                         " est de nouveau ouvert"));
    return true;
}

bool RecorderLink::AwaitLostDevice()
{
    // Without an operation holding the link (the diagnostics poll) nobody waits: the next command
    // tries again.
    if (!LinkBusy)
        return false;
    const QString text =
        PickText("Связь с прибором потеряна: ", "The connection to the device is lost: ",
                 "Die Verbindung zum Gerat ist unterbrochen: ", "La connexion avec l'appareil est perdue: ")
        + PortLabel(portNumber_, comm_.DeviceName())
        + PickText(".\nПодключите прибор и повторите.", ".\nConnect the device and try again.",
                   ".\nSchliessen Sie das Gerat an und versuchen Sie es erneut.",
                   ".\nConnectez l'appareil et reessayez.");
    // A cancel that is already pending ends the wait before a box is shown.
    while (!LinkCancelled) {
        if (CurrentUi().MessageBox(text, QString(), MsgButton::Retry | MsgButton::Cancel, MsgIcon::Warning,
                                   MsgButton::Retry, true)
            != MsgButton::Retry) {
            // Giving up on the device is handed on as the stop request of the running operation,
            // so its caller ends as it would after a cancel.
            LinkCancelled = true;
            break;
        }
        // A cancel that came while the box was up (the start-up timer) ends the operation all the same.
        if (RecoverPort())
            return !LinkCancelled;
    }
    // LinkCancelled is set whenever this line is reached. False from this method therefore does
    // not prove that the port is closed: a cancel during a successful reopening also gives false,
    // with the port open.
    return false;
}

// Abort quits the program; answers whether to go on trying (Retry) or give up (Ignore).
bool RecorderLink::AskAbortRetryIgnore(const QString &text, bool &retry)
{
    // The answer comes in two parts: the return value is false only after Abort, while retry tells
    // Retry from Ignore. A caller that wants to loop on Retry alone has to test both.
    const MsgButton answer = CurrentUi().MessageBox(text, QString(),
                                                    MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore,
                                                    MsgIcon::Question, MsgButton::Retry, true);
    if (answer == MsgButton::Abort) {
        host_.Halt(1);
        retry = false;
        return false; // Halt returns only in tests
    }
    retry = answer == MsgButton::Retry;
    return true;
}

// CTS has to follow RTS in both directions, on when RTS is on and off when it is off. Each way out
// leaves RTS off and DTR on, so the port is in the same line state whatever the result.
bool RecorderLink::RecorderPresent(int n)
{
    Clock &clock = AppClock();
    if (!comm_.CanReportModemLines()) {
        // A pseudo-terminal, for one: nothing to test, so the port is taken as it is.
        comm_.SetRTSState(false);
        comm_.SetDTRState(true);
        host_.SetStatusBarGeneral(NoModemLinesText(n, comm_.DeviceName()));
        return true;
    }
    // The recorder loops RTS back to CTS and keeps DSR off.
    comm_.SetRTSState(true);
    comm_.SetDTRState(false);
    // This wait goes through AppClock(), which pumps, so window events can be handled in the
    // middle of the test.
    clock.Sleep(PresenceSettleMs);
    // Both lines are read before RTS and DTR are switched back, since the result belongs to the
    // state set above.
    const bool answered = comm_.GetModemState(mlCts) && !comm_.GetModemState(mlDsr);
    comm_.SetRTSState(false);
    comm_.SetDTRState(true);
    if (!answered)
        return false;
    clock.Sleep(PresenceSettleMs);
    // The second reading rules out a CTS line that is simply held on: it passes the first half but
    // is still on here, so the test answers false.
    return !comm_.GetModemState(mlCts);
}

// Runs three stages, each with its own question: the number must be in the list, the port must
// open, and the recorder must answer. Retry repeats only the stage that failed; silent gives up at
// the first failure. If the last stage fails, the port stays open.
void RecorderLink::OpenComPort(int n, bool silent)
{
    bool retry = true;
    bool present = false;
    while (retry) {
        // Enumerated anew on every Retry, so an adapter plugged in while the box was up is found.
        FoundComPortCount = EnumerateComPorts(FoundComPorts);
        present = false;
        // Goes through all 20 slots, not just the ports found, so entries left from a longer list
        // get hidden. With two ports, slots 1 and 2 are shown and 3 to 20 hidden.
        for (int k = 0; k < ComActionCount; ++k) {
            ComActionState &action = ComActions[k];
            action.Visible = k < FoundComPortCount;
            if (action.Visible) {
                action.Tag = FoundComPorts[k];
                action.Caption = QStringLiteral("COM") + QString::number(FoundComPorts[k]);
                action.Checked = FoundComPorts[k] == n;
                present = present || action.Checked;
            }
            host_.SetComAction(k + 1, action);
        }
        if (present)
            break;
        // Abort leaves the method here. Ignore clears retry, which ends the loop and lets the
        // check of present below return.
        if (silent || !AskAbortRetryIgnore(MissingPortText(n), retry))
            return;
    }
    if (!present)
        return;

    for (;;) {
        // Repeated for each attempt. It also clears reopenPort_, so a device that failed earlier
        // is not reopened in place of the newly chosen one.
        CloseComPort();
        portNumber_ = n;
        // The name comes from the list stored by the enumeration above, which therefore has to run
        // first. A Retry in this loop tries the same device without searching again.
        comm_.SetDeviceName(ComPortDevice(n));
        comm_.SetBaudRate(br38400);
        comm_.Open();
        if (comm_.Enabled())
            break;
        if (silent || !AskAbortRetryIgnore(BusyPortText(n), retry) || !retry)
            return;
    }

    // The port is open from here on, and none of the ways out closes it: Ignore, Abort and a
    // silent failure keep it as a successful test does.
    for (;;) {
        if (RecorderPresent(n))
            return;
        if (silent || !AskAbortRetryIgnore(NoRecorderText(n), retry) || !retry)
            return;
    }
}

void RecorderLink::NewCOM_Port(int n, bool silent)
{
    const QString number = QString::number(n);
    host_.SetStatusPanelText(2, QStringLiteral("COM") + number);
    // Russian puts the number at the end of the sentence and the other languages start with it, so
    // the first PickText entry below is empty.
    if (LanguageIndex == 0)
        host_.SetStatusBarGeneral(QStringLiteral("Выбран порт COM") + number);
    else
        host_.SetStatusBarGeneral(QStringLiteral("COM") + number
                                  + PickText("", " is selected", " ist ausgewahlt", " est selectionne"));
    // Needed although OpenComPort closes too: that method returns before its own close when the
    // number is not in the list, and the previous port would stay open.
    CloseComPort();
    OpenComPort(n, silent);
    // Stored whether or not the port opened, so the setting holds the user's choice and not the
    // last port that worked.
    IniFile(SettingsFile()).WriteInteger(QStringLiteral("Config"), QStringLiteral("COMPortNumber"), n);
    for (int k = 0; k < ComActionCount; ++k) {
        ComActions[k].Checked = ComActions[k].Tag == n;
        host_.SetComAction(k + 1, ComActions[k]);
    }
}

void RecorderLink::ACOM1Execute(int index)
{
    // The index counts from 1 and is not the COM number, which comes from Tag: entry 3 may well be
    // COM7. An index such as 0 or 21 is ignored.
    if (index >= 1 && index <= ComActionCount)
        NewCOM_Port(ComActions[index - 1].Tag, false);
}
