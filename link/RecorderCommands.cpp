/*
 * Carries out the operator's commands on the recorder: reading and writing the job of the next
 * registration, starting and stopping, deleting stored processes and clearing the archive. Each
 * command takes the link through a LinkOperation and gives up if another operation holds it. Most
 * frames go through Exchange, which resends until a valid reply or a cancel; start and stop are
 * tried once. Job values and the process table live in DeviceImage, and the table must stay in
 * step with the recorder because deletion takes its slot numbers from there.
 */
#include "link/RecorderLink.h"

#include "archive/Language.h"
#include "archive/ProcessHeader.h"
#include "link/DeviceImage.h"
#include "link/LinkChecksum.h"
#include "link/RecorderProtocol.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"

namespace {

QString CommandCancelledText()
{
    return PickText("Команда отменена", "The command canceled", "Der Befehl wurde abgebrochen", "La commande annulee");
}

bool AskYesNo(const QString &text)
{
    return CurrentUi().MessageBox(text, QString(), MsgButton::Yes | MsgButton::No, MsgIcon::Question, MsgButton::No,
                                  true)
           == MsgButton::Yes;
}

// The read leaves the entry after the last process zeroed (and a delete moves it down, keeping the
// position's slot byte): it ends the table. Entries past it are left from earlier reads and name
// processes the recorder no longer holds.
bool EndsTable(const ProcessHeader &entry)
{
    // Byte 3 is left out because RemoveTableEntry puts a slot number back into the zeroed entry it
    // moves down; with that byte counted, the end marker could pass for a process.
    for (int i = 0; i < ProcessHeader::Size; ++i)
        if (i != 3 && entry.bytes[i] != 0)
            return false;
    return true;
}

// Job commands do not wait their turn: with None, WaitCommandSpacing returns at once and leaves
// NextCommandTick alone.
LinkOperation::Options JobFrame()
{
    LinkOperation::Options options;
    options.Spacing = CommandSpacing::None;
    return options;
}

} // namespace

// ---- job of the next registration

bool RecorderLink::ReadJob()
{
    LinkOperation frame(*this, JobFrame());
    return frame.Held() && RunReadJob();
}

// For a caller that already holds the link; the overload without a frame would find LinkBusy set
// and return false. The test is repeated after the assert because release builds drop asserts.
bool RecorderLink::ReadJob(const LinkOperation &frame)
{
    Q_ASSERT(frame.Holds(*this));
    return frame.Holds(*this) && RunReadJob();
}

bool RecorderLink::RunReadJob()
{
    host_.SetLinkCancelVisible(true);
    host_.SetStatusBarGeneral(PickText("Чтение задания...", "Reading jobs...", "Lesen von Jobs...", "Emploi de lecture..."));
    // A cancel left from an earlier step under the same frame would make WaitForBytes give up at
    // once.
    LinkCancelled = false;
    QByteArray reply;
    const bool done = Exchange(RecorderProtocol::ReadJobFrame(), RecorderProtocol::JobReply, ChecksumReply(), &reply);
    if (done) {
        // The cast to quint8 keeps bytes above 0x7F from being sign-extended and spoiling the
        // upper half of the value.
        const auto byte = [&reply](int i) { return quint16(quint8(reply[i])); };
        // The low byte comes first. The delay is signed, so bytes FE FF join to 0xFFFE and are
        // stored as -2; the count is unsigned, so 10 27 gives 0x2710, or 10000.
        DeviceImage.JobStartDelay = qint16(byte(0) | (byte(1) << 8));
        DeviceImage.JobSampleCount = quint16(byte(2) | (byte(3) << 8));
        DeviceImage.JobPeriod = quint8(byte(4));
        host_.SetStatusPanelText(1, PickText("Задание считано", "Task read", "Aufgabe lesen", "Lecture lue"));
    } else {
        host_.SetStatusBarGeneral(PickText("Чтение отменено", "Reading canceled", "Lesen storniert", "La lecture annulee"));
    }
    LampIdle();
    host_.SetLinkCancelVisible(false);
    return done;
}

bool RecorderLink::WriteJob()
{
    LinkOperation frame(*this, JobFrame());
    return frame.Held() && RunWriteJob();
}

bool RecorderLink::WriteJob(const LinkOperation &frame)
{
    Q_ASSERT(frame.Holds(*this));
    return frame.Holds(*this) && RunWriteJob();
}

bool RecorderLink::RunWriteJob()
{
    host_.SetLinkCancelVisible(true);
    host_.SetStatusBarGeneral(
        PickText("Запись задания...", "Task writing...", "Aufgabenstellung...", "Ecriture de taches..."));
    LinkCancelled = false;
    const bool done = Exchange(RecorderProtocol::WriteJobFrame(DeviceImage.JobStartDelay, DeviceImage.JobSampleCount,
                                                               DeviceImage.JobPeriod),
                               RecorderProtocol::EchoReply, EchoReply(RecorderProtocol::CmdWriteJob));
    if (done)
        host_.SetStatusBarGeneral(PickText("Задание на процесс регистрации изменено",
                                           "The task for the registration process changed",
                                           "Die Aufgabe fur den Registrierungsprozess wurde geandert",
                                           "La tache pour le processus d'inscription a change"));
    else
        host_.SetStatusBarGeneral(
            PickText("Запись отменена", "Writing canceled", "Schreiben abgebrochen", "Redaction annulee"));
    LampIdle();
    host_.SetLinkCancelVisible(false);
    return done;
}

// ---- start and stop

void RecorderLink::AProcStartExecute()
{
    StartStop(true);
}

void RecorderLink::AProcStopExecute()
{
    StartStop(false);
}

void RecorderLink::LinkErrorBox()
{
    CurrentUi().MessageBox(PickText("Ошибка связи с прибором", "Communication error with the device",
                                    "Kommunikationsfehler mit dem Gerat", "Erreur de communication avec l'appareil"),
                           QString(), MsgButton::Ok, MsgIcon::None, MsgButton::Ok, true);
}

// Sends the frame once and judges the answer itself, since ExchangeOnce checks neither length nor
// content. The cancel button stays hidden, but EndForExit can still set LinkCancelled, so a
// cancelled result has to be handled.
void RecorderLink::StartStop(bool start)
{
    LinkOperation::Options options;
    options.Spacing = CommandSpacing::WaitText;
    options.ShowCancel = false;
    // After a silence the red lamp tells the same as the box.
    options.IdleLampOnExit = false;
    LinkOperation frame(*this, options);
    if (!frame.Held() || !RequirePort())
        return;
    QByteArray reply;
    switch (ExchangeOnce(start ? RecorderProtocol::StartFrame() : RecorderProtocol::StopFrame(),
                         RecorderProtocol::StartStopReply, &reply)) {
    case SingleResult::Cancelled:
        // With IdleLampOnExit off, the frame leaves a red lamp red, so a cancel has to reset it
        // here.
        LampIdle();
        return;
    case SingleResult::Silence:
        LinkErrorBox();
        return;
    case SingleResult::Reply:
        break;
    }
    const quint8 cmd = start ? RecorderProtocol::CmdStart : RecorderProtocol::CmdStop;
    // The first byte repeats the command and the second gives the outcome: 0x0D or 0x01 after a
    // start, 0x0E or 0x00 after a stop. A mixed pair, such as the start command with 0x0E, falls
    // through to the error box.
    if (reply.size() == 2 && quint8(reply[0]) == cmd) {
        const quint8 second = quint8(reply[1]);
        if (start && second == 0x0D)
            return host_.SetStatusBarGeneral(
                PickText("Процесс запущен", "Process is running", "Der Prozess lauft", "Le processus se deroule"));
        if (start && second == 0x01)
            return host_.SetStatusBarGeneral(PickText(
                "Процесс уже был запущен ранее", "The process has already been started earlier",
                "Der Prozess wurde bereits fruher gestartet", "Le processus a deja ete commence plus tot"));
        if (!start && second == 0x0E)
            return host_.SetStatusBarGeneral(PickText("Процесс остановлен", "The process is stopped",
                                                      "Der Prozess wird gestoppt", "Le processus est arrete"));
        if (!start && second == 0x00)
            return host_.SetStatusBarGeneral(PickText(
                "Процесс уже был остановлен ранее", "Process has already been stopped earlier",
                "Der Prozess wurde bereits früher gestoppt", "Le processus a deja ete arrete plus tot"));
    }
    LinkErrorBox();
}

// ---- delete processes in the recorder

int RecorderLink::StringGridProcessListRowToNumProcess(int row)
{
    // Finds the table position for a grid row by formatting each entry and comparing all five
    // cells, so row and position may differ. The formats must match those that filled the grid, or
    // nothing is found. The first of several equal entries wins; 255 means no match.
    QString cells[5];
    for (int column = 0; column < 5; ++column)
        cells[column] = host_.ProcessListCell(column, row);
    for (int i = 0; i < TDeviceImage::TableSize; ++i) {
        const ProcessHeader &entry = DeviceImage.ProcessTable[i];
        if (EndsTable(entry))
            break;
        if (FormatProcessTime(1, entry.StartDword(), entry.StartWord()) == cells[1]
            && FormatProcessTime(0, entry.StartDword(), entry.StartWord()) == cells[0]
            && FormatProcessDuration(entry) == cells[2] && IntToStr(entry.Period()) == cells[3]
            && IntToStr(entry.Count()) == cells[4])
            return i;
    }
    return 255;
}

// Repeats a delete in the local table without a new read. Removing index 0 from A, B, C in slots
// 0, 1, 2 leaves B in slot 0 and C in slot 1; the last position is cleared because nothing moves
// into it.
void RecorderLink::RemoveTableEntry(int index)
{
    ProcessHeader *table = DeviceImage.ProcessTable;
    const int last = TDeviceImage::TableSize - 1;
    // The recorder moves its later processes down; each position keeps its own slot number.
    for (int i = index; i < last; ++i) {
        const int slot = table[i].Slot();
        table[i] = table[i + 1];
        table[i].SetSlot(slot);
    }
    table[last] = ProcessHeader{};
}

// Deletes one grid row in two steps: the delete command with a checksummed reply, then a
// confirmation that the recorder echoes. The local table changes only after the second step, so a
// cancel leaves it untouched. The caller must hold the link.
RecorderLink::DeleteEnd RecorderLink::DeleteRow(int row)
{
    Clock &clock = AppClock();
    const auto confirmWaited = [&]() -> bool {
        // Bytes other than the echo are passed over; silence counts as the confirmation.
        for (;;) {
            // Reading one byte at a time takes stray bytes out of the queue singly, so an echo
            // behind them is still found.
            const int wait = WaitForReply(1);
            if (wait == WaitCancelled)
                return false;
            if (wait == WaitSilence)
                return true;
            if (ReadReply(1) == QByteArray(1, char(RecorderProtocol::CmdDelete)))
                return true;
        }
    };
    clock.Pump();
    const int index = StringGridProcessListRowToNumProcess(row);
    // A row the recorder does not hold needs no command, and Done lets the caller continue with
    // the next one.
    if (index == 255)
        return DeleteEnd::Done;
    // The recorder is addressed by the entry's slot number, not by its table index or grid row.
    const quint8 slot = quint8(DeviceImage.ProcessTable[index].Slot());
    if (!Exchange(RecorderProtocol::DeleteFrame(slot), RecorderProtocol::DeleteReply, ChecksumReply()))
        return DeleteEnd::Cancelled;
    // Not sent through Exchange, which would answer silence by resending instead of accepting it.
    SendFrame(RecorderProtocol::Confirm(RecorderProtocol::CmdDelete));
    if (!confirmWaited())
        return DeleteEnd::Cancelled;
    RemoveTableEntry(index);
    return DeleteEnd::Done;
}

// Returns true when the rows were deleted or there was nothing to delete, and false when the link
// was busy, the user refused or a cancel came; rows deleted before the cancel stay deleted.
// Without hasSender there is no question and no closing message.
bool RecorderLink::ADeleteGaugeProcessExecute(bool hasSender)
{
    LinkOperation::Options options;
    options.Spacing = CommandSpacing::WaitText;
    options.ShowCancel = false; // not during the question
    LinkOperation frame(*this, options);
    if (!frame.Held())
        return false;
    host_.SetStatusBarGeneral(PickText("Удаление процесса в приборе", "Removal of the process in the device",
                                       "Entfernung des Prozesses im Gerat", "Suppression du processus dans l'appareil"));
    int top = 0;
    int bottom = 0;
    if (host_.ProcessListEmpty() || !host_.ProcessListSelection(top, bottom)) {
        host_.SetStatusBarGeneral(
            PickText("Нет выбраных данных", "No data selected", "Keine Daten ausgewahlt", "Aucune donnee selectionnee"));
        return true;
    }
    const QString object = top == bottom ? PickText("выбранный процесс", "selected process", "ausgewahlter prozess",
                                                    "processus selectionne")
                                         : PickText("выбранные процессы", "selected processes",
                                                    "ausgewahlte prozesse", "processus selectionnes");
    bool inRecorder = false;
    for (int row = top; row <= bottom && !inRecorder; ++row)
        inRecorder = StringGridProcessListRowToNumProcess(row) != 255;
    if (!inRecorder) {
        host_.SetStatusBarGeneral(PickText("Этих данных в приборе нет", "These data in the device absent",
                                           "Diese Daten im Gerat fehlen", "Ces donnees dans l'appareil sont absentes"));
        return true;
    }
    if (hasSender
        && !AskYesNo(PickText("Вы действительно хотите удалить ", "Are you sure you want to delete ",
                              "Sind Sie sicher, dass Sie ", "Etes-vous sur de vouloir supprimer ")
                     + QLatin1Char('"') + object + QLatin1Char('"')
                     + PickText(" из архива прибора?\nВосстановление данных будет невозможно.",
                                " from a device?\nData recovery will be impossible.",
                                " von einem Gerat loschen mochten?\nDatenrettung ist unmoglich.",
                                " d'un peripherique? La recuperation des donnees sera impossible.")))
        return false;
    host_.SetLinkCancelVisible(true);
    host_.SetStatusBarGeneral(PickText("Команда удаления процесса", "The delete process command",
                                       "Der Befehl Befehl loschen", "La commande de processus de suppression"));
    LinkCancelled = false;
    // Entries move down as processes go, so each later row still maps to its own process.
    for (int row = top; row <= bottom; ++row)
        if (DeleteRow(row) == DeleteEnd::Cancelled) {
            host_.SetStatusBarGeneral(CommandCancelledText());
            return false;
        }
    if (hasSender)
        host_.SetStatusBarGeneral(
            PickText("Процесс удален", "The process deleted", "Der Prozess wurde geloscht", "Le processus a ete supprime"));
    return true;
}

// ---- clear the recorder's archive

bool RecorderLink::AClearGaugeArchExecute()
{
    // The link is taken before the question opens, so no other operation can start on it while the
    // user decides.
    LinkOperation::Options options;
    options.Spacing = CommandSpacing::None;
    options.ShowCancel = false; // not during the question
    LinkOperation frame(*this, options);
    if (!frame.Held())
        return false;
    if (!AskYesNo(PickText(
            "Вы действительно хотите ПОЛНОСТЬЮ ОЧИСТИТЬ архив прибора?\nВосстановление данных будет НЕВОЗМОЖНО.",
            "Do you really want to COMPLETELY CLEAR the device archive?\nData recovery will be IMPOSSIBLE.",
            "Mochten Sie das Geratearchiv komplett LOSCHEN?\nDatenrettung ist UNMOGLICH.",
            "Voulez-vous vraiment EFFACER COMPLETEMENT l'archive du peripherique?\nLa recuperation des donnees sera "
            "IMPOSSIBLE.")))
        return false;
    host_.SetLinkCancelVisible(true);
    host_.SetStatusBarGeneral(PickText("Команда очистки архива...", "Archive cleaning command...",
                                       "Archiv-Reinigungsbefehl...", "Commande de nettoyage d'archives..."));
    LinkCancelled = false;
    // False here means a cancel: silence or a wrong echo only makes Exchange send the command
    // again.
    if (!Exchange(RecorderProtocol::ClearFrame(), RecorderProtocol::EchoReply,
                  EchoReply(RecorderProtocol::CmdClear))) {
        host_.SetStatusBarGeneral(CommandCancelledText());
        return false;
    }
    // DeviceImage stays as the last read left it.
    host_.SetStatusBarGeneral(PickText("Архив очищен", "Archive cleared", "Archiv geloscht", "Archive efface"));
    return true;
}
