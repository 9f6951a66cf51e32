// The read from the recorder: firmware version, device type, clock, parameters and process table,
// then every process the archive lacks, newest first.

#include "link/RecorderLink.h"

#include "archive/ArchiveFiles.h"
#include "archive/Language.h"
#include "archive/Notes.h"
#include "archive/ProcessFileWriter.h"
#include "archive/ProcessHeader.h"
#include "link/DeviceImage.h"
#include "link/LinkChecksum.h"
#include "link/RecorderProtocol.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/Clock.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int SettleMs = 50; // after an answer before the next request

// Start, stop and the alarm need the firmware of 27.03.2012 or later. The date is "dd.mm.yyyy";
// only the last two digits of the year count. A date that is not in that form allows nothing.
bool FirmwareAllowsCommands(const QByteArray &date)
{
    // Gives the two-digit number at a position, or -1 when the text is too short or holds
    // something other than digits there. The separators are not looked at.
    auto twoDigits = [&date](int at) {
        if (date.size() < at + 2)
            return -1;
        const char a = date[at], b = date[at + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9')
            return -1;
        return (a - '0') * 10 + (b - '0');
    };
    const int day = twoDigits(0), month = twoDigits(3), year = twoDigits(8);
    if (day < 0 || month < 0 || year < 0)
        return false;
    // Year, month and day are compared in turn, and the first that differs from 12, 03 decides. So
    // 15.06.2012 is allowed by its month, 26.03.2012 fails on the day, and any date of 2013 passes
    // whatever its month.
    if (year != 12)
        return year > 12;
    if (month != 3)
        return month > 3;
    return day >= 27;
}

void SetRecorderActions(LinkHost &host, bool enabled)
{
    for (LinkAction action : {LinkAction::ProcStart, LinkAction::ProcStop, LinkAction::ProcAlarm})
        host.SetLinkActionEnabled(action, enabled);
}

} // namespace

// ---- the read

void RecorderLink::ADataReadExecute()
{
    // Waits pump events, so this action can be started again while a read is running; the second
    // call must leave without touching the first one's state.
    if (LinkBusy)
        return;
    // Taken before the first wait, so that nothing started from a pumped handler finds the link
    // free.
    LinkBusy = true;
    // An exception out of a handler that a wait pumped must not leave the link taken.
    struct Release {
        RecorderLink &link;
        bool armed = true;
        ~Release()
        {
            // Disarmed on the two ways that have already released the link. Otherwise this would
            // clear LinkBusy again, perhaps under an operation started since.
            if (!armed)
                return;
            link.host_.SetLinkCancelVisible(false);
            link.host_.SetProgressBarVisible(false);
            link.LinkBusy = false;
        }
    } release{*this};

    Clock &clock = AppClock();
    host_.SetStatusBarGeneral(PickText("Чтение данных из прибора...", "Reading Data from the Device...",
                                       "Daten vom Gerat lesen...", "Lecture de donnees depuis l'appareil..."));
    WaitCommandSpacing(CommandSpacing::Dotted);
    // Cleared after the spacing wait, so only a cancel from here on decides the closing message.
    LinkCancelled = false;
    RawThermocoupleDisplay = false;
    host_.ClearStatus();
    if (!EnsureDataFolder() || !RequirePort())
        return;
    host_.SetLinkCancelVisible(true);

    // False when the recorder holds no process (or corrupt parameters): the directory read has
    // reported and released the link then.
    const bool finish = [&] {
        // A failed step returns true as well: the common ending below then restores the window and
        // tells a cancelled read from a finished one by LinkCancelled.
        if (ReadDeviceVersion() != 0)
            return true;
        clock.Sleep(SettleMs);
        FirstContactPending = false;
        host_.SetStatusBarGeneral(QString());
        // The device type can only take the commands away, so it is asked only if the firmware
        // version has just allowed them. Its result is not used: without a type the read goes on.
        if (host_.LinkActionEnabled(LinkAction::ProcStart))
            ReadDeviceType();
        if (SetDeviceClock() != 0)
            return true;
        clock.Sleep(SettleMs);
        if (ReadDeviceDirectory() != 0)
            return true;
        // Also 0 when the table was found corrupt, because ReadDeviceDirectory resets the count in
        // that case.
        const int count = DeviceImage.ProcessCount;
        if (count == 0)
            return false;
        clock.Sleep(SettleMs);
        // The total was summed up while the table was read, so the maximum can be set only after
        // the directory.
        host_.SetProgressBarMax(TotalSampleCount);
        SetReadProgress(0);
        host_.SetProgressBarVisible(true);
        for (int i = 0; i < count; ++i) {
            // A copy: handlers run by the waits may touch the image.
            const ProcessHeader entry = DeviceImage.ProcessTable[count - 1 - i];
            if (ReadProcess(entry) == ProcessRead::Finish)
                return true;
        }
        host_.RefreshProcessList();
        host_.SelectLastProcess();
        host_.SetStatusBarGeneral(QString());
        return true;
    }();
    if (!finish) {
        // The directory read has already cleared LinkBusy and left its own message in the status
        // bar; returning here keeps that message from being replaced by the closing one.
        release.armed = false;
        return;
    }

    // The guard stays armed until the link is free, so an exception from one of these calls still
    // releases it.
    LampIdle();
    host_.SetProgressBarVisible(false);
    host_.SetLinkCancelVisible(false);
    LinkBusy = false;
    release.armed = false;
    if (LinkCancelled)
        host_.SetStatusBarGeneral(PickText("Чтение отменено", "Reading canceled", "Lesen storniert", "La lecture annulee"));
    else
        host_.SetStatusBarGeneral(
            PickText("Чтение завершено", "Reading complete", "Lesen komplett", "La lecture complete"));
    LinkCancelled = false;
}

void RecorderLink::SetReadProgress(qint64 samples)
{
    // The unclamped count is kept, since ReadProcess takes samples off again when it repeats an
    // attempt. Only the bar's position is limited, and a negative total is raised to 0 because
    // std::clamp needs its lower bound not above the upper.
    readProgress_ = samples;
    host_.SetProgressBarPosition(int(std::clamp<qint64>(samples, 0, std::max(TotalSampleCount, 0))));
}

// ---- one process

RecorderLink::ProcessRead RecorderLink::ReadProcess(const ProcessHeader &entry)
{
    Clock &clock = AppClock();
    // The slot comes from the table entry, and the same request is used for every attempt. Its
    // bytes also enter the check of the reply.
    const int slot = entry.Slot();
    const QByteArray request = RecorderProtocol::HeaderFrame(quint8(slot));
    // Its temporary file goes with it unless committed, on every way out.
    std::unique_ptr<ProcessFileWriter> &writer = processWriter_;
    struct Drop {
        std::unique_ptr<ProcessFileWriter> &writer;
        ~Drop() { writer.reset(); }
    } drop{writer};
    qint64 added = 0; // samples this attempt has put on the progress bar

    // Tells the recorder to pass over the process and counts its samples as done, so that the bar
    // still reaches its maximum when processes are left out.
    auto skip = [&](qint64 samples) {
        SendFrame(RecorderProtocol::SkipFrame());
        SetReadProgress(readProgress_ + samples);
        clock.Sleep(SettleMs);
        return ProcessRead::Next;
    };
    // The system's reason follows, as in every other message about a file.
    auto cannotWrite = [&](const QString &path, const QString &reason) {
        const QString text = WithReason(PickText("Не удается создать файл архива прибора", "Can not create a file archive device",
                                                 "Kann keine Gerätearchivdatei erstellen",
                                                 "Impossible de creer un fichier d'archive de peripherique")
                                            + u' ' + Quoted(path),
                                        reason);
        return CurrentUi().MessageBox(text, QString(), MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore,
                                      MsgIcon::Question, MsgButton::Retry, true);
    };

    for (;;) {
        // A repeated attempt reads the process from its first sample, so what the last one added
        // is taken back. If it stalled at the 41st record, 41 is subtracted, as the bar moves
        // before each wait.
        SetReadProgress(readProgress_ - added);
        added = 0;

        SendFrame(request);
        const int wait = WaitForBytes(RecorderProtocol::HeaderReply);
        if (wait == WaitCancelled)
            return ProcessRead::Finish;
        if (wait == WaitSilence) {
            // The recorder declines a process with one FF byte and nothing after it. Any other
            // beginning of a reply that then stopped (a byte lost, noise ahead of it) is a broken
            // reply and is asked for again.
            if (comm_.InQueCount() == 1 && ReadReply(1) == QByteArray(1, char(0xFF))) {
                host_.SetStatusBarGeneral(
                    PickText("Прибор не выдал процесс ", "The device declined the process ",
                             "Das Gerat gab den Prozess ", "L'appareil a refuse le processus ")
                    + ProcessFileName(entry)
                    + PickText(" (ячейка ", " (slot ", " (Platz ", " (emplacement ") + QString::number(slot)
                    + PickText("), процесс не считан", "), the process is not read",
                               ") nicht heraus, der Prozess wird nicht gelesen", "), le processus n'est pas lu"));
                // The progress takes the count from the table entry, because no header came. No
                // skip frame is sent here: the recorder has already declined.
                SetReadProgress(readProgress_ + entry.Count());
                clock.Sleep(SettleMs);
                return ProcessRead::Next;
            }
            LampError();
            clock.Sleep(SettleMs);
            // There is no limit on these attempts; a valid reply, the FF answer or a cancel ends
            // them.
            continue;
        }
        LampIdle();
        const QByteArray reply = ReadReply(RecorderProtocol::HeaderReply);
        // The check covers the request as well as the reply, so a header sent in answer to some
        // other request does not pass.
        if (reply.size() != RecorderProtocol::HeaderReply || !RecorderProtocol::ReplyChecksumValid(request, reply)) {
            clock.Sleep(SettleMs);
            continue;
        }

        ProcessHeader header = ProcessHeader::FromBytes(reply);
        // Any other channel number is read as 3. This must come before SampleSize is used, as the
        // record length depends on the channels.
        if (header.Channels() != 4 && header.Channels() != 5)
            header.SetChannels(3);
        DeviceImage.HeaderBuffer = header;
        const int count = header.Count();
        // An empty process has nothing to store and adds nothing to the bar.
        if (count == 0)
            return skip(0);
        // A header with a valid check but impossible contents would have the read wait for samples
        // that never come.
        if (CheckProcessHeader(header) != 0) {
            host_.SetStatusBarGeneral(PickText("Заголовок процесса в ячейке ", "The header of the process in slot ",
                                               "Der Kopf des Prozesses im Platz ",
                                               "L'en-tete du processus de l'emplacement ")
                                      + QString::number(slot)
                                      + PickText(" испорчен, процесс пропущен", " is corrupted, the process is skipped",
                                                 " ist beschadigt, der Prozess wird ubersprungen",
                                                 " est endommage, le processus est ignore"));
            // The corrupt header's own count cannot be used, so the bar moves by the count in the
            // table entry.
            return skip(entry.Count());
        }
        if (host_.IsProcessArchived(header))
            return skip(count);

        // Sent only once the process is known to be wanted, as the samples follow this
        // confirmation. The cases above answer with the skip frame instead.
        SendFrame(RecorderProtocol::Confirm(RecorderProtocol::CmdHeader));
        const QString fileName = ProcessFileName(header);
        const QString finalPath = ProcessFilePath(fileName);
        // After a stall the writer of the last attempt is opened again. A new one is made only on
        // the first attempt or when the header now gives another file name.
        if (!writer || writer->FinalPath() != finalPath)
            writer = std::make_unique<ProcessFileWriter>(finalPath);
        bool ignore = false;
        while (!writer->Open()) {
            const MsgButton answer = cannotWrite(finalPath, writer->ErrorString());
            if (answer == MsgButton::Abort) {
                // The user ended the read: it did not complete.
                LinkCancelled = true;
                return ProcessRead::Finish;
            }
            // Ignore leaves this process out and goes on with the next. Retry tries the same file
            // again without asking the recorder anew.
            if (answer != MsgButton::Retry) {
                ignore = true;
                break;
            }
        }
        if (ignore)
            return skip(count);
        // A failed write is only remembered. The samples are still taken off the line to the last
        // one, so the recorder can finish and the next request does not meet leftover data.
        bool written = writer->Append(header.ToBytes());

        const int recordBytes = header.SampleSize();
        bool stalled = false;
        for (int r = 0; r < count; ++r) {
            // The bar and the attempt's own count move together, before the wait, so the amount
            // taken back on a repeat is exact even for the record that did not come.
            SetReadProgress(readProgress_ + 1);
            ++added;
            const int got = WaitForBytes(recordBytes);
            if (got == WaitSilence) {
                // The file stays and the next attempt writes it anew.
                LampError();
                clock.Sleep(SettleMs);
                stalled = true;
                break;
            }
            // The writer is abandoned at once, so a cancelled process leaves no partial file in
            // the archive.
            if (got == WaitCancelled) {
                writer->Abandon();
                return ProcessRead::Finish;
            }
            const QByteArray record = ReadReply(recordBytes);
            // Words are stored low byte first, and channels the record lacks become 0. A 6-byte
            // record fills words 0 to 2; for word 3 the index 7 lies beyond the record, so words 3
            // and 4 are cleared.
            for (int w = 0; w < 5; ++w)
                DeviceImage.SampleBuffer[w] =
                    2 * w + 1 < record.size() ? quint16(quint8(record[2 * w]) | (quint8(record[2 * w + 1]) << 8)) : 0;
            // Append stands first so that it is called for every record; the other order would
            // stop calling it after the first failure.
            written = writer->Append(record) && written;
        }
        // The whole exchange starts again from the header request, as there is no way here to ask
        // for the missing records alone.
        if (stalled)
            continue;

        // The samples are all here; a file that did not reach the disk is not reported as read.
        if (!written || !writer->Commit()) {
            // The reason is fetched before Abandon, so that the message gives the cause of the
            // failed write.
            const QString reason = writer->ErrorString();
            writer->Abandon();
            if (LinkCancelled) // the program is closing
                return ProcessRead::Finish;
            const MsgButton answer = cannotWrite(finalPath, reason);
            if (answer == MsgButton::Abort) {
                LinkCancelled = true;
                return ProcessRead::Finish;
            }
            // The samples are not kept in memory, so Retry has the recorder send the whole process
            // again. Otherwise the next process follows without a skip frame, as this one has been
            // sent in full.
            if (answer == MsgButton::Retry)
                continue;
            return ProcessRead::Next;
        }
        // The file is committed, so the writer is let go before the list and the note are dealt
        // with.
        writer.reset();

        QString noteReason;
        const bool noted = WriteNote1(fileName, PickText("Считан ", "Was readed ", "Wurde gelesen ", "A ete lu ")
                                                    + FormatDateTime(QStringLiteral("dd.mm.yy, hh:mm:ss"), CurrentTime()),
                                      &noteReason);
        host_.SetStatusBarGeneral(PickText("Считан процесс: ", "The process is read: ", "Der Prozess wird gelesen: ",
                                           "Le processus est lu: ")
                                  + fileName);
        // The process itself is whole; only its note could not be stored.
        if (!noted)
            host_.SetStatusBarGeneral(WritingErrorText(NoteFilePath(fileName), noteReason));
        // The window is brought up to date after each process, so those read so far are shown even
        // if the rest is cancelled. The new process is selected after the refresh, when the list
        // contains it.
        host_.InitDataTable();
        host_.RefreshProcessList();
        host_.FormResize();
        host_.SelectProcessByName(fileName);
        clock.Sleep(SettleMs);
        return ProcessRead::Next;
    }
}

// ---- version, type, clock

int RecorderLink::ReadDeviceVersion()
{
    host_.SetStatusBarGeneral(
        PickText("Чтение версии...", "Reading version...", "Leseversion...", "Version de lecture..."));
    QByteArray reply;
    if (!Exchange(RecorderProtocol::VersionFrame(), RecorderProtocol::VersionReply, ChecksumReply(), &reply))
        return 1;
    // The reply begins with the firmware date as ten characters, "dd.mm.yyyy", which are shown as
    // they came and decide which commands are offered.
    const QByteArray date = reply.left(10);
    host_.SetStatusBarGeneral(PickText("Версия программы прибора ", "Version of the device ", "Version des Gerates ",
                                       "Version de l'appareil ")
                              + QString::fromLatin1(date));
    // ADataReadExecute looks at the result through LinkActionEnabled, so this has to be done
    // before it decides on reading the device type.
    SetRecorderActions(host_, FirmwareAllowsCommands(date));
    return 0;
}

int RecorderLink::ReadDeviceType()
{
    host_.SetStatusBarGeneral(PickText("Чтение типа прибора...", "Device type reading...", "Geratetyp lesen...",
                                       "Lecture de type de peripherique..."));
    QByteArray reply;
    if (!Exchange(RecorderProtocol::DeviceTypeFrame(), RecorderProtocol::DeviceTypeReply, ChecksumReply(), &reply))
        return 1;
    // Only the first and third characters count. A match withdraws the three commands; any other
    // type leaves them as the version set them.
    if (reply[0] == '2' && reply[2] == '1')
        SetRecorderActions(host_, false);
    return 0;
}

int RecorderLink::SetDeviceClock()
{
    host_.SetStatusBarGeneral(PickText("Установка часов прибора...", "Setting the device clock...",
                                       "Einstellen der Gerateuhr...", "Reglage de l'horloge de l'appareil..."));
    // Every attempt carries the time at which it is sent.
    auto frame = [this] {
        // Date and time are taken from one reading of the clock, so a midnight between the two
        // cannot combine the old day with the new time.
        const TDateTime now = CurrentTime();
        int year, month, day, hour, minute, second, ms;
        DecodeDate(now, year, month, day);
        DecodeTime(now, hour, minute, second, ms);
        return RecorderProtocol::ClockFrame(second, minute, hour, day, month, year);
    };
    return Exchange(frame, RecorderProtocol::EchoReply, EchoReply(RecorderProtocol::CmdSetClock)) ? 0 : 1;
}

// ---- parameters and process table

int RecorderLink::ReadDeviceDirectory()
{
    // Repeats the whole exchange until the parameters and the table both pass their checks.
    // Returns 1 when cancelled, and 0 with the image filled, or with a process count of 0 when
    // there is nothing to read.
    Clock &clock = AppClock();
    host_.SetStatusBarGeneral(
        PickText("Чтение параметров...", "Reading parameters...", "Parameter lesen...", "Parametres de lecture..."));
    const QByteArray request = RecorderProtocol::DirectoryFrame();
    // Used on the two ways out with no process to read, where the caller ends at once and does no
    // releasing of its own.
    auto release = [this] {
        host_.SetProgressBarVisible(false);
        host_.SetLinkCancelVisible(false);
        LinkBusy = false;
    };

    for (;;) {
        clock.Pump();
        SendFrame(request);
        int wait = WaitForBytes(RecorderProtocol::DirectoryReply);
        // One silent wait is forgiven: the recorder gets a second period for its answer before the
        // request is sent again.
        if (wait == WaitSilence)
            wait = WaitForBytes(RecorderProtocol::DirectoryReply);
        if (wait == WaitCancelled)
            return 1;
        if (wait == WaitSilence) {
            LampError();
            clock.Sleep(SettleMs);
            continue;
        }
        LampIdle();
        const QByteArray answer = ReadReply(RecorderProtocol::DirectoryReply);
        if (answer.size() != RecorderProtocol::DirectoryReply || !RecorderProtocol::ReplyChecksumValid(request, answer))
            continue;
        // The table's check goes on from this answer's.
        quint16 check = LinkChecksumOf(request + answer.left(10));

        // Words come low byte first: the bytes 2C 01 give 300.
        auto word = [&answer](int at) { return quint16(quint8(answer[at]) | (quint8(answer[at + 1]) << 8)); };
        DeviceImage.BatteryMinVoltage = word(0);
        DeviceImage.BatteryAvgVoltage = word(2);
        DeviceImage.DrawdownMax = word(4);
        DeviceImage.DrawdownAvg = word(6);
        const int count = quint8(answer[8]);
        DeviceImage.ProcessCount = count;
        DeviceImage.DirectorySpare = quint8(answer[9]);

        if (count == 0) {
            host_.SetStatusBarGeneral(PickText("Процессов нет", "Processes absent", "Prozesse fehlen", "Processus absents"));
            release();
            return 0;
        }
        // The count is one byte and could be as high as 255, so it is checked before it is used as
        // an index into the table. Setting it to 0 makes the caller treat the recorder as empty.
        if (count > TDeviceImage::MaxProcesses) {
            DeviceImage.ProcessCount = 0;
            host_.SetStatusBarGeneral(PickText("Испорчены параметры прибора. Очистите архив.",
                                               "Device parameters is corrupted. Clean the archive.",
                                               "Gerateparameter sind beschadigt. Reinigen Sie das Archiv.",
                                               "Les parametres de l'appareil sont endommages. Nettoyez l'archive."));
            release();
            return 0;
        }

        // The sum starts anew with each attempt, or the entries of a failed table would be counted
        // twice and the progress bar would get too high a maximum.
        TotalSampleCount = 0;
        SendFrame(RecorderProtocol::Confirm(RecorderProtocol::CmdDirectory));
        bool complete = true;
        for (int i = 0; i < count; ++i) {
            clock.Pump();
            const int got = WaitForBytes(RecorderProtocol::TableEntry);
            if (got == WaitCancelled)
                return 1;
            if (got == WaitSilence) {
                complete = false;
                break;
            }
            const QByteArray entry = ReadReply(RecorderProtocol::TableEntry);
            DeviceImage.ProcessTable[i] = ProcessHeader::FromBytes(entry);
            // The running check takes the entries in the order they arrive, so it can be compared
            // only after the last one.
            check = LinkChecksumOf(entry, check);
            TotalSampleCount += DeviceImage.ProcessTable[i].Count();
        }
        if (complete) {
            // An empty header closes the list. With the highest allowed count it goes to index
            // MaxProcesses, so the table needs one place more than that.
            DeviceImage.ProcessTable[count] = ProcessHeader();
            if (WaitForBytes(RecorderProtocol::TableChecksum) == WaitReady) {
                const QByteArray received = ReadReply(RecorderProtocol::TableChecksum);
                LampIdle();
                // Only here is a table with entries accepted. A wrong check falls through to the
                // repeat below, which overwrites the entries stored by this attempt.
                if (received == LinkChecksumBytes(check))
                    return 0;
            }
        }
        // The table failed: let the recorder finish and fall silent, then ask again.
        LampError();
        WaitForBytes(800);
    }
}
