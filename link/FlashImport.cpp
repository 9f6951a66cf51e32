/*
 * Turns the recorder's flash memory into process files of the archive, either by dumping it over
 * the link into Flash.bin or from an image file the user picks. Both ways end in ImportFlashImage,
 * which walks the header slots, asks about each plausible process and hands the accepted ones to
 * ImportSlot, which collects the samples with ReadRing. The sensor code must be settled before
 * that: after a dump the recorder is asked, and ImageSensorCode decides when it gives no usable
 * answer or when the image is a chosen file. The dump and its import run while the link operation
 * is held; the import from a chosen file takes no link.
 */
#include "link/FlashImport.h"

#include "archive/ArchiveFiles.h"
#include "archive/Language.h"
#include "archive/ProcessFileWriter.h"
#include "archive/ProcessHeader.h"
#include "link/LinkChecksum.h"
#include "link/LinkHost.h"
#include "link/RecorderLink.h"
#include "link/RecorderProtocol.h"
#include "link/TGetSHT.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The block size must divide the image size without rest, since DumpBlocks has no short last
// block: 131072 / 256 = 512 blocks, which is also the maximum of the progress bar.
constexpr int DumpBlockSize = 256;
constexpr int DumpBlockCount = int(FlashImageSize / DumpBlockSize); // 512
constexpr int DumpTries = 3;   // further attempts at one address after the first
constexpr int SelfTestReply = 48;
constexpr int SelfTestFlagsOffset = 32; // the header part's flags word
// The shortest self-test answer that still holds the whole flags word: bytes 32 to 35, so 36
// bytes.
constexpr int SelfTestMinimum = SelfTestFlagsOffset + 4;

void OkBox(const QString &text)
{
    CurrentUi().MessageBox(text, QString(), MsgButton::Ok, MsgIcon::None, MsgButton::Ok, false);
}

QString CannotOpenText(const QString &path)
{
    return PickText("Не могу открыть файл ", "Can't open file ", "Datei kann nicht geoffnet werden ",
                    "Impossible d'ouvrir le fichier ")
        + Quoted(path);
}

QString CannotCreateText(const QString &path, const QString &reason)
{
    return WithReason(PickText("Не удается создать файл ", "Can not create file ", "Kann keine Datei erstellen ",
                               "Impossible de cr?er le fichier ")
                          + Quoted(path),
                      reason);
}

// The dump's checks start from the seed over the covered bytes alone.
bool ChecksumMatches(const QByteArray &covered, const QByteArray &received)
{
    return received == LinkChecksumBytes(LinkChecksumOf(covered));
}

// A failed write is kept apart from a failed link because DumpAndImport then reports the file and
// its reason, not an error of the device.
enum class DumpEnd { Done, Cancelled, Failed, WriteFailed };

// 0C F3 per attempt, then address and block in turn. An attempt fails on a silent or wrong address
// answer and on a block that does not come; a block with a wrong checksum is asked again at once,
// without a new 0C F3, and costs a try all the same, so that a recorder that keeps sending bad
// blocks cannot hold the dump for ever.
DumpEnd DumpBlocks(RecorderLink &link, SafeFileWriter &file)
{
    LinkHost &host = link.Host();
    // The address outlives an attempt: after a failure the next dump command goes on at the block
    // that was missing, and the blocks already appended to the file are not read again.
    quint32 address = 0;
    // Failures are counted per address, because a good block sets the count back. With 3 here, the
    // fourth failure in a row at one address ends the dump.
    int tries = DumpTries;
    for (;;) {
        link.SendFrame(RecorderProtocol::DumpFrame());
        bool failed = false;
        while (!failed && address < quint32(FlashImageSize)) {
            const QByteArray addressFrame = RecorderProtocol::DumpAddressFrame(address);
            link.SendFrame(addressFrame);
            int wait = link.WaitForReply(RecorderProtocol::DumpAddressReply);
            if (wait == WaitCancelled)
                return DumpEnd::Cancelled;
            if (wait == WaitSilence) {
                failed = true;
                break;
            }
            // The recorder answers an address with the checksum of the frame it got, so a match
            // shows that it will send the block that was asked for. A short answer does not match
            // either and fails the attempt.
            if (!ChecksumMatches(addressFrame, link.ReadReply(RecorderProtocol::DumpAddressReply))) {
                failed = true;
                break;
            }
            // The block is sent only after this confirmation, so the address answer has to be
            // checked first.
            link.SendFrame(RecorderProtocol::Confirm(RecorderProtocol::CmdDump));
            wait = link.WaitForReply(RecorderProtocol::DumpBlockReply);
            if (wait == WaitCancelled)
                return DumpEnd::Cancelled;
            if (wait == WaitSilence) {
                failed = true;
                break;
            }
            const QByteArray block = link.ReadReply(DumpBlockSize);
            const QByteArray ck = link.ReadReply(2);
            // A block cut short is treated like one with a wrong checksum. Nothing has been
            // appended yet and the address has not moved, so the file stays in step with the
            // address.
            if (block.size() != DumpBlockSize || !ChecksumMatches(block, ck)) {
                if (tries == 0)
                    return DumpEnd::Failed;
                --tries;
                continue; // the same address again
            }
            if (!file.Append(block))
                return DumpEnd::WriteFailed;
            host.SetProgressBarPosition(host.ProgressBarPosition() + 1);
            tries = DumpTries;
            // The address moves only after the block is in the file; at 0x20000 the inner loop
            // ends with failed still false, and that is the one way to Done.
            address += DumpBlockSize;
        }
        if (!failed)
            return DumpEnd::Done;
        if (tries == 0)
            return DumpEnd::Failed;
        --tries;
    }
}

enum class SensorAnswer { Sht15, Sht21, Unknown, Cancelled };

// Command 11: the flags word of the header part tells the sensor fitted.
SensorAnswer AskRecorderSensor(RecorderLink &link)
{
    link.SendFrame(RecorderProtocol::SelfTestFrame());
    // Only a cancel is told apart here. After a silence the bytes that did come are still looked
    // at, since an answer of 36 to 47 bytes already holds the flags.
    if (link.WaitForBytes(SelfTestReply) == WaitCancelled)
        return SensorAnswer::Cancelled;
    SerialPort &comm = link.Comm1();
    const int queued = comm.InQueCount();
    if (queued < SelfTestMinimum) {
        // The useless remainder is dropped from the input so that it is not taken for the start of
        // a later answer.
        comm.PurgeIn();
        return SensorAnswer::Unknown;
    }
    const QByteArray answer = link.ReadReply(qMin(queued, SelfTestReply));
    if (answer.size() < SelfTestMinimum)
        return SensorAnswer::Unknown;
    // Only the first four bytes of a header are supplied, which is enough for the sensor bit; the
    // other fields of this header mean nothing.
    const ProcessHeader h = ProcessHeader::FromBytes(answer.mid(SelfTestFlagsOffset, 4));
    return h.IsSht21() ? SensorAnswer::Sht21 : SensorAnswer::Sht15;
}

// Reads count × channels × 2 sample bytes from `start` through the ring. False when the image ends
// before its full size while the samples still run.
bool ReadRing(QFile &file, const ProcessHeader &h, QByteArray &samples)
{
    // The start is an offset in the image itself, so it serves as the file position without
    // conversion.
    const qint64 start = h.FlashAddress();
    const int record = h.SampleSize();
    qint64 still = qint64(h.Count()) * record;
    // A process as large as the sample memory or larger cannot be real, and a start behind the end
    // of the file has nothing to read. Both are refused before the large read below.
    if (still >= SampleMemoryBytes || start > file.size() || !file.seek(start))
        return false;
    samples.clear();
    bool wrapped = false;
    for (;;) {
        const QByteArray got = file.read(still);
        if (got.size() == still) {
            samples += got;
            return true;
        }
        // A short read is accepted once, and only at the full image size, where the ring turns
        // over. A truncated file stops earlier, and a second short read would mean running round
        // the ring again.
        if (file.pos() < FlashImageSize || wrapped)
            return false;
        // The end of the ring: a record that did not fit there starts again at the ring's start,
        // leaving the erased tail behind. Drop that tail only; complete records stay even when
        // they read FF (a disconnected sensor, a negative thermocouple word).
        const int partial = int((samples.size() + got.size()) % record);
        // For example, with 6-byte records and a start at 131056, 16 bytes come before the end and
        // 16 % 6 = 4 are left over. If those 4 are all FF, 12 bytes are kept and the rest is read
        // from 832. If they are not, they count as the first part of a record that goes on at 832.
        qsizetype keep = got.size();
        if (partial > 0 && got.right(partial).count('\xFF') == partial)
            keep -= partial;
        samples += got.left(keep);
        // Only the bytes kept are subtracted, so a dropped tail is made up from the ring's start
        // and the total still comes to count × record.
        still -= keep;
        wrapped = true;
        if (!file.seek(FlashRingStart))
            return false;
    }
}

QString SlotQuestion(const ProcessHeader &h, bool archived)
{
    QString text = PickText("Найден процесс...\n\n", "Found the process...", "Fand den Prozess...",
                            "Trouve le processus...");
    text += PickText("Дата и время старта: ", "Date and time of launch: ", "Datum und Uhrzeit des Ladens: ",
                     "Date et heure de lancement: ");
    text += FormatProcessTime(3, h.StartDword(), h.StartWord()) + u'\n';
    text += PickText("Длительность ", "Duration ", "Dauer ", "Duree ") + FormatProcessDuration(h);
    text += QStringLiteral(" (") + QString::number(h.Count());
    text += PickText(" отсчетов по ", " samples of ", " proben von ", " echantillons de ");
    text += QString::number(h.Period()) + PickText(" мин)\n\n", " min)\n\n", " min)\n\n", " min)\n\n");
    if (archived)
        text += PickText("Процесс уже был считан ранее. Считать еще раз?",
                         "The process has been previously thought. Read again?",
                         "Der Prozess wurde bisher angenommen. Lies erneut?",
                         "Le processus a dejà ete pense. Lire à nouveau?");
    else
        text += PickText("Процесс еще не считан. Считать?", "The process has not yet been read. Read?",
                         "Der Prozess wurde noch nicht gelesen. Lesen?",
                         "Le processus n'a pas encore ete lu. Lis?");
    return text;
}

// Skipped lets the import go on with the next slot; Abort ends it but keeps the files already
// written.
enum class SlotResult { Written, Skipped, Abort };

SlotResult ImportSlot(QFile &file, ProcessHeader header, int code)
{
    // The name comes from the header as the image holds it, before the sensor bit is set below.
    // The header is the function's own copy, so the caller's stays as it was.
    const QString finalPath = ProcessFilePath(ProcessFileName(header));
    if (code == SensorCodeSht21)
        header.SetSht21(true);
    QByteArray samples;
    if (!ReadRing(file, header, samples))
        return SlotResult::Skipped;
    for (;;) {
        // Each try has a writer of its own, so Retry begins the file again from the header. Commit
        // is reached only when the header and all samples were accepted.
        ProcessFileWriter writer(finalPath);
        if (writer.Open() && writer.Append(header.ToBytes()) && writer.Append(samples) && writer.Commit())
            return SlotResult::Written;
        const QString text = PickText("Не удается создать файл архива ", "Unable to create the archive file ",
                                      "Die Archivdatei konnte nicht erstellt werden ",
                                      "Impossible de creer le fichier d'archive ")
            + Quoted(finalPath);
        const MsgButton answer = CurrentUi().MessageBox(text, QString(),
                                                        MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore,
                                                        MsgIcon::Question, MsgButton::Retry, true);
        if (answer == MsgButton::Abort)
            return SlotResult::Abort;
        // Ignore, or any answer other than Abort and Retry, gives up this process alone.
        if (answer != MsgButton::Retry)
            return SlotResult::Skipped;
    }
}

// The dump into Flash.bin, the recorder's sensor, then the import of the image. The image is
// written beside the old one and put in its place only when every block has come. A cancelled dump
// keeps the blocks read so far only where no image is in place: an old image is never replaced by
// part of a new one. Flash.bin is never written through a link nor opened when it is not a
// regular file.
void DumpAndImport(RecorderLink &link, const QString &path)
{
    LinkHost &host = link.Host();
    host.SetProgressBarMax(DumpBlockCount);
    host.SetProgressBarPosition(0);
    host.SetProgressBarVisible(true);
    host.SetLinkCancelVisible(true);
    SafeFileWriter image(path);
    // This must be set before Open, which applies it.
    image.SetRegularFileOnly();
    if (!image.Open()) {
        OkBox(CannotCreateText(path, image.ErrorString()));
        return;
    }
    switch (DumpBlocks(link, image)) {
    case DumpEnd::Done:
        break;
    case DumpEnd::Cancelled:
        if (QFileInfo::exists(path))
            image.Abandon();
        else if (!image.Commit())
            OkBox(CannotCreateText(path, image.ErrorString()));
        return;
    case DumpEnd::Failed:
        image.Abandon();
        OkBox(PickText("Ошибка чтения данных из прибора", "Error reading data from the device",
                       "Fehler beim Lesen von Daten vom Gerat", "Erreur lors de la lecture des donnees de l'appareil"));
        return;
    case DumpEnd::WriteFailed:
        image.Abandon();
        OkBox(CannotCreateText(path, image.ErrorString()));
        return;
    }
    // Reached only after a complete dump, as the other outcomes have returned above. It closes the
    // dump on the recorder's side before the self-test command is sent.
    link.SendFrame(RecorderProtocol::DumpEndFrame());
    const bool written = image.Commit();
    if (written)
        host.SetStatusBarGeneral(PickText("Flash считана в файл ", "Flash read into the file ",
                                          "Flash in die Datei lesen ", "Flash lu dans le fichier ")
                                 + Quoted(path));
    // The sensor is asked even if the file could not be put in place; the message about that waits
    // until the progress bar and the cancel button are gone.
    const SensorAnswer sensor = AskRecorderSensor(link);
    host.SetProgressBarVisible(false);
    host.SetLinkCancelVisible(false);
    link.LampIdle();
    if (!written) {
        OkBox(CannotCreateText(path, image.ErrorString()));
        return;
    }
    // A cancel during the sensor question leaves the image for a later import.
    if (sensor == SensorAnswer::Cancelled)
        return;
    QFile file(path);
    if (!OpenRegularFile(file)) {
        OkBox(CannotOpenText(path));
        return;
    }
    if (!EnsureDataFolder())
        return;
    // The recorder's own answer wins. Only an unknown sensor falls back to the image's byte, the
    // archive and the user, in the order ImageSensorCode keeps.
    int code = SensorCodeSht21;
    if (sensor == SensorAnswer::Sht15)
        code = SensorCodeSht15;
    else if (sensor == SensorAnswer::Unknown)
        code = ImageSensorCode(file);
    ImportFlashImage(file, path, code, host);
}

} // namespace

QString FlashImagePath()
{
    return AppDir() + QStringLiteral("/Flash.bin");
}

int ImportFlashImage(QFile &file, const QString &path, int code, LinkHost &host)
{
    // Only a file that is too large is refused. A smaller one is accepted, so a dump cut short by
    // a cancel can still yield the processes whose samples lie in it.
    if (file.size() > FlashImageSize) {
        const QString text = PickText("Файл ", "File ", "Datei ", "Le fichier ") + Quoted(path)
            + PickText(" не является копией архива прибора!", " is not a copy of the device archive!",
                       " ist keine Kopie des Geratearchivs!", " n'est pas une copie de l'archive du peripherique!");
        CurrentUi().MessageBox(text, QString(), MsgButton::Ok, MsgIcon::Question, MsgButton::Ok, true);
        return 0;
    }
    int imported = 0;
    for (int k = 0; k < FlashSlotCount; ++k) {
        // Slot 0 lies at 16, behind the device block, and slot 49 at 800. The seek is needed in
        // every round because ImportSlot leaves the file position somewhere in the ring.
        const qint64 at = qint64(ProcessHeader::Size) * (k + 1);
        if (!file.seek(at))
            break;
        const QByteArray slot = file.read(ProcessHeader::Size);
        if (slot.size() < ProcessHeader::Size)
            break;
        const ProcessHeader header = ProcessHeader::FromBytes(slot);
        // An implausible header is passed over and the search goes on, since a valid one may
        // follow in a later slot.
        if (CheckProcessHeader(header) != 0)
            continue;
        const MsgButton answer = CurrentUi().MessageBox(SlotQuestion(header, host.IsProcessArchived(header)),
                                                        QString(), MsgButton::Yes | MsgButton::No,
                                                        MsgIcon::Question, MsgButton::Yes, true);
        if (answer != MsgButton::Yes)
            continue;
        const SlotResult result = ImportSlot(file, header, code);
        // The count so far is returned, because files written before the abort stay in the
        // archive.
        if (result == SlotResult::Abort)
            return imported;
        if (result == SlotResult::Written)
            ++imported;
    }
    return imported;
}

int SensorTypeCensus()
{
    const QDir folder(DataFolder());
    int sht15 = 0, sht21 = 0;
    // The pattern takes names of six characters, an underscore and four characters, so other .bin
    // files in the folder are not counted.
    const QStringList names = folder.entryList({QStringLiteral("??????_????.bin")}, QDir::Files);
    for (const QString &name : names) {
        QFile f(folder.filePath(name));
        if (!OpenRegularFile(f))
            continue;
        const QByteArray head = f.read(3);
        if (head.size() < 3)
            continue;
        // The sensor bit is 0x20 in the third byte of the header, with which a process file
        // begins; three bytes are therefore enough.
        if (quint8(head[2]) & 0x20)
            ++sht21;
        else
            ++sht15;
    }
    if (sht15 == 0 && sht21 == 0)
        return 0;
    if (sht21 == 0)
        return SensorCodeSht15;
    if (sht15 == 0)
        return SensorCodeSht21;
    // Mixed archives answer 1 or 2, which cannot be confused with the codes 21 and 33. Equal
    // numbers, such as 3 and 3, give 2.
    return sht15 > sht21 ? 1 : 2;
}

int ImageSensorCode(QFile &file)
{
    // Zero stands for no code: a file too short to have byte 4 goes on to the census just like one
    // with an unknown value there, for example 255.
    int code = 0;
    if (file.seek(FlashSensorCodeOffset)) {
        const QByteArray b = file.read(1);
        if (b.size() == 1)
            code = quint8(b[0]);
    }
    if (code == SensorCodeSht15 || code == SensorCodeSht21)
        return code;
    const int census = SensorTypeCensus();
    if (census == SensorCodeSht15 || census == SensorCodeSht21)
        return census;
    TGetSHT dialog;
    // The dialog's results are returned as sensor codes, so they must stay equal to
    // SensorCodeSht15 and SensorCodeSht21.
    const int answer = CurrentUi().RunModal(dialog);
    if (answer == TGetSHT::ResultSht15 || answer == TGetSHT::ResultSht21)
        return answer;
    // The dialog was left without a choice: the more frequent sensor of a mixed archive is taken,
    // and SHT21 for a tie or an empty archive.
    return census == 1 ? SensorCodeSht15 : SensorCodeSht21;
}

QString ImportedCountText(int n)
{
    if (LanguageIndex == 1)
        return QStringLiteral("Read ") + QString::number(n) + QStringLiteral(" processes");
    if (LanguageIndex == 2)
        return QStringLiteral("Lesen Sie ") + QString::number(n) + QStringLiteral(" Prozesse");
    if (LanguageIndex == 3)
        return QStringLiteral("Lire ") + QString::number(n) + QStringLiteral(" processus");
    // The Russian endings follow the last digit, except for 11 to 19. So 21 gives "Считан 21
    // процесс", 3 gives "Считано 3 процесса", and 11 or 112 keep "процессов".
    const int tens = n % 100;
    const int last = n % 10;
    QString prefix = QStringLiteral("Считано "), suffix = QStringLiteral(" процессов");
    if (tens < 11 || tens > 19) {
        if (last == 1) {
            prefix = QStringLiteral("Считан ");
            suffix = QStringLiteral(" процесс");
        } else if (last >= 2 && last <= 4) {
            suffix = QStringLiteral(" процесса");
        }
    }
    return prefix + QString::number(n) + suffix;
}

void RecorderLink::AFlashFileRdExecute()
{
    LinkHost &host = host_;
    host.ClearStatus();
    if (!EnsureDataFolder())
        return;
    FileDialogOptions options;
    options.fileName = QStringLiteral("Flash.bin");
    options.initialDir = AppDir();
    options.filter = QStringLiteral("Файлы *.bin|*.bin|Все файлы (*.*)|*.*");
    options.fileMustExist = true;
    QString chosen;
    if (!CurrentUi().OpenFileDialog(options, chosen))
        return;
    QFile file(chosen);
    if (!OpenRegularFile(file)) {
        OkBox(CannotOpenText(chosen));
        return;
    }
    // The code is settled once for the whole file, before the first process is offered. The read
    // moves the file position, which does no harm as the import seeks to each slot itself.
    const int code = ImageSensorCode(file);
    const int n = ImportFlashImage(file, chosen, code, host);
    file.close();
    host.InitDataTable();
    host.RefreshProcessList();
    host.FormResize();
    // After the refresh, whose row selection clears the status line.
    if (n == 0)
        host.SetStatusBarGeneral(PickText("Процессов регистрации в файле не найдено",
                                          "The registration process in the file is not found",
                                          "Der Registrierungsprozess in der Datei wird nicht gefunden",
                                          "Le processus d'inscription dans le fichier n'est pas trouve"));
    else
        host.SetStatusBarGeneral(ImportedCountText(n)
                                 + PickText(" из файла - копии Flash прибора ", " from the file read from the Flash device ",
                                            " aus der Datei aus dem Flash-Gerat gelesen ",
                                            " à partir du fichier lu à partir du peripherique Flash ")
                                 + Quoted(QFileInfo(chosen).fileName()));
}

void RecorderLink::AFlashExecute()
{
    {
        // The inner block ends the operation before the status text is set below, so the text is
        // written after the link has been given back.
        LinkOperation op(*this, {CommandSpacing::WaitText, QString()});
        if (!op.Held())
            return;
        if (RequirePort())
            DumpAndImport(*this, FlashImagePath());
        LampIdle();
    }
    // The flag is read after the operation has ended and then cleared, so that this cancel does
    // not carry over to the next command.
    if (LinkCancelled)
        host_.SetStatusBarGeneral(PickText("Чтение прервано", "Reading aborted", "Lesen abgebrochen", "Lecture annulee"));
    LinkCancelled = false;
}
