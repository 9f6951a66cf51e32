/*
 * Lists the process files of the data folder in a grid and carries out the archive commands on
 * them: delete, clear, save to and open from an exchange file, and edit notes. RefreshProcessList
 * rebuilds the grid from the files on disk and stores the file name as row data; the commands get
 * their process back through ProcessFileNameOfRow. A command that changes files ends with a
 * refresh, then selects a row where needed, and sets its status text last. The window is reached
 * through optional hooks, and questions and dialogs go through CurrentUi. The note dialog collects
 * and checks texts, while NoteEdit writes them.
 */
#include "app/ProcessList.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "archive/ArchiveFiles.h"
#include "archive/ExchangeFile.h"
#include "archive/Language.h"
#include "archive/Notes.h"
#include "archive/ProcessFileWriter.h"
#include "archive/ProcessHeader.h"
#include "link/DeviceImage.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeFiles.h"


namespace {

// Kept as UTF-8 bytes, so both file dialogs convert it with fromUtf8 before use.
const char *const kFilter = "Файлы *.kln|*.kln|Все файлы (*.*)|*.*";

QString CannotWriteCaption()
{
    return PickText("Не могу записать файл", "I can not write file", "Ich kann keine Datei schreiben",
                    "Je ne peux pas ecrire le fichier");
}

QString ReadingErrorText()
{
    return PickText("Ошибка чтения файла", "Error reading file", "Fehler beim Lesen der Datei",
                    "Erreur lors de la lecture du fichier");
}

// The characters a code page cannot hold, for a message: each once, an invisible one by its code.
QString ListedCharacters(const QString &characters)
{
    QStringList listed;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        // A character beyond U+FFFF takes two QChars. Both halves are read as one code point here,
        // and the index skips the second half below, so that it is not listed as a character of
        // its own.
        const bool pair = characters[i].isHighSurrogate() && i + 1 < characters.size();
        const char32_t ch = pair ? QChar::surrogateToUcs4(characters[i], characters[i + 1]) : characters[i].unicode();
        if (QChar::isPrint(ch) && !QChar::isSpace(ch))
            listed << characters.mid(i, pair ? 2 : 1);
        else
            listed << QStringLiteral("U+") + QString::number(uint(ch), 16).toUpper().rightJustified(4, u'0');
        i += pair ? 1 : 0;
    }
    return listed.join(u' ');
}

// Byte-wise, a shorter prefix first.
int CompareAnsiKeys(const QByteArray &x, const QByteArray &y)
{
    // The bytes are compared as unsigned: with a signed char, letters from 0x80 upward would sort
    // before the ASCII ones. "ab" against "abc" has no differing byte, so the length decides and
    // gives -1.
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const auto cx = quint8(x[i]), cy = quint8(y[i]);
        if (cx != cy)
            return cx < cy ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

} // namespace

// Returns bare file names, not paths, so callers add the folder with ProcessFilePath. The mask
// wants six characters, an underscore and four more. RefreshProcessList shows this list and
// ClearProgArch deletes by it, so a wider mask also widens what a clear removes.
QStringList ArchiveProcessFiles()
{
    // Regular files only (a link to one counts): a FIFO, a socket, a device or a dangling link of
    // the same name is no process and is left alone.
    QStringList names = QDir(DataFolder()).entryList({QStringLiteral("??????_????.bin")},
                                                     QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    names.removeIf([](const QString &name) { return !IsRegularFile(ProcessFilePath(name)); });
    return names;
}

void DeleteGridRow(TStringGrid &grid, int row)
{
    grid.DeleteRow(row);
}

// Converts both texts on each call and then orders them by the same byte-wise rule as
// RefreshProcessList, which converts its keys beforehand.
int CompareKeys(const QString &a, const QString &b)
{
    return CompareAnsiKeys(UnicodeToAnsi(a), UnicodeToAnsi(b));
}

// The grid is held by reference and its click handler captures this object, so the grid must
// outlive the list, and the list must stay in place as long as the grid can raise clicks. The hook
// is looked up at click time and may therefore be set after construction.
ProcessList::ProcessList(TStringGrid &grid) : grid_(grid)
{
    grid_.SetColCount(ColumnCount);
    grid_.SetFixedRows(1);
    grid_.OnClick = [this] {
        if (Hooks.RowSelected)
            Hooks.RowSelected();
    };
}

// Hooks are optional: without one the text is dropped and the command carries on.
void ProcessList::Status(const QString &text) const
{
    if (Hooks.SetStatus)
        Hooks.SetStatus(text);
}

void ProcessList::ClearStatus() const
{
    if (Hooks.ClearStatus)
        Hooks.ClearStatus();
}

// Anything but Yes counts as a refusal, so a caller that gets false must leave the data untouched.
bool ProcessList::Ask(const QString &text) const
{
    return CurrentUi().MessageBox(text, QString(), MsgButton::Yes | MsgButton::No, MsgIcon::Question,
                                  MsgButton::No, true) == MsgButton::Yes;
}

// Brings the grid to its empty form: the header and one blank row without a file name.
// ProcessListEmpty recognises this state by the blank time cell in row 1.
void ProcessList::InitProcessList()
{
    grid_.SetRowCount(2);
    for (int col = 0; col < ColumnCount; ++col) {
        grid_.SetCell(col, 1, QString());
    }
    grid_.SetRowData(1, QVariant());
    WriteHeaders();
    // Pending events run here while the list is blank, so a handler that runs now finds no process
    // in the grid. RefreshProcessList has already gathered and sorted its names by this point.
    QCoreApplication::processEvents();
}

// Column order is shared by several methods: RefreshProcessList fills the same columns, and
// RowNameFromCells reads the date from 0 and the time from 1. The last two titles are the user's
// own note names, so a renamed title appears with the next InitProcessList.
void ProcessList::WriteHeaders()
{
    grid_.SetCell(0, 0, PickText("Дата", "Date", "Datum", "La Date"));
    grid_.SetCell(1, 0, PickText("Время", "Time", "Zeit", "Temps"));
    grid_.SetCell(2, 0, PickText("Длительность, ч:м", "Duration, h:m", "Dauer, s:m", "Duree, h:m"));
    grid_.SetCell(3, 0, PickText("Период отсчетов, мин", "Sampling period, min", "Probenahmezeit, min",
                                 "Periode d'echantillonnage, min"));
    grid_.SetCell(4, 0, PickText("Всего отсчетов", "Total counts", "Gesamtanzahl", "Total des comptes"));
    grid_.SetCell(5, 0, Note1Name);
    grid_.SetCell(6, 0, Note2Name);
}

// Rebuilds the list in three steps: names and sort keys are read from disk, sorted, and then
// written row by row. The current row is remembered by number, not by name, so after a deletion,
// an import or a new sort order it can hold another process; FileOpen therefore selects by name
// afterwards.
void ProcessList::RefreshProcessList()
{
    const int remembered = grid_.Row();
    QStringList names = ArchiveProcessFiles();
    // Each key in the ANSI code page once, not at every comparison of the quadratic sort below.
    QList<QByteArray> keys;
    keys.reserve(names.size());
    for (const QString &name : names) {
        // One key is added per name in either case, which keeps keys and names the same length
        // with matching positions. The sort depends on that.
        switch (SortOrder) {
        case ProcessSortOrder::ByNote1: keys << UnicodeToAnsi(ReadNote1(name)); break;
        case ProcessSortOrder::ByNote2: keys << UnicodeToAnsi(ReadNote2(name)); break;
        default: keys << UnicodeToAnsi(name); break;
        }
    }
    // Exchange sort: equal keys may leave their enumeration order, as users know it.
    for (qsizetype p = 0; p < names.size(); ++p)
        for (qsizetype j = p; j < names.size(); ++j)
            if (CompareAnsiKeys(keys[p], keys[j]) > 0) {
                // Both lists swap together so that a key stays with its name. With keys B1, B2, A,
                // where the two B are equal, the first pass swaps B1 with A and leaves A, B2, B1:
                // the equal pair has changed order.
                keys.swapItemsAt(p, j);
                names.swapItemsAt(p, j);
            }

    InitProcessList();
    // Three files need four rows with the header. An empty archive keeps two, the second being the
    // blank row left by InitProcessList.
    grid_.SetRowCount(names.isEmpty() ? 2 : int(names.size()) + 1);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const int row = int(i) + 1;
        for (int col = 0; col < ColumnCount; ++col)
            grid_.SetCell(col, row, QString());
        grid_.SetRowData(row, QVariant());
        QFile file(ProcessFilePath(names[i]));
        // The row was blanked beforehand, so a file that cannot be opened leaves a row without
        // date or name. ProcessFileNameOfRow returns nothing for it, and the remaining files are
        // still listed.
        if (!OpenRegularFile(file))
            continue;
        const QByteArray head = file.read(ProcessHeader::Size);
        file.close();
        const ProcessHeader header = ProcessHeader::FromBytes(head);
        // The header in hand is the last listed one's until a process is shown (the job dialog
        // takes its channel count from there).
        if (head.size() == ProcessHeader::Size)
            DeviceImage.HeaderBuffer = header;
        grid_.SetCell(0, row, FormatProcessTime(0, header.StartDword(), header.StartWord()));
        grid_.SetCell(1, row, FormatProcessTime(1, header.StartDword(), header.StartWord()));
        grid_.SetCell(2, row, FormatProcessDuration(header));
        grid_.SetCell(3, row, QString::number(header.Period()));
        grid_.SetCell(4, row, QString::number(header.Count()));
        grid_.SetCell(5, row, ReadNote1(names[i]));
        grid_.SetCell(6, row, ReadNote2(names[i]));
        // The commands take the file name from here, not from the visible cells, so the format of
        // the date and time can differ from the one in the name.
        grid_.SetRowData(row, names[i]);
    }
    // The list may have become shorter, so the old row number is used again only if it still
    // exists.
    if (remembered > 1 && remembered < grid_.RowCount())
        grid_.SetRow(remembered);
    KeepCurrentRowVisible();
    if (Hooks.FormResize)
        Hooks.FormResize();
}

// Looks at the time cell of the first data row, which InitProcessList blanks and
// RefreshProcessList fills. It tells the state of the grid, not of the folder.
bool ProcessList::ProcessListEmpty() const
{
    return grid_.Cell(1, 1).isEmpty();
}

// Scrolls so that the last row is the lowest one in view: with 30 rows and 10 visible, the top row
// becomes 20 and rows 20 to 29 show.
void ProcessList::SelectLastProcess()
{
    const int rows = grid_.RowCount();
    if (grid_.VisibleRowCount() + 1 < rows)
        grid_.SetTopRow(rows - grid_.VisibleRowCount());
    if (rows < 2)
        return;
    // When the last row is already current there is no move to make, so the click handler is
    // called directly and the RowSelected hook still runs. After a deletion this is how the window
    // hears about the process now in that row.
    if (grid_.Row() == rows - 1) {
        if (grid_.OnClick)
            grid_.OnClick();
    } else {
        grid_.SetRow(rows - 1);
    }
}

// Compares with the stored file name, exactly and with case. Without a match the selection and the
// scroll position stay as they are.
void ProcessList::SelectProcessByName(const QString &fileName)
{
    for (int row = 1; row < grid_.RowCount(); ++row) {
        if (ProcessFileNameOfRow(row) == fileName) {
            grid_.SetRow(row);
            KeepCurrentRowVisible();
            return;
        }
    }
}

// Works with a window of six rows and leaves the scroll position alone when fewer fit. With 20
// rows, row 10 sets the top to 7 and so stands fourth; from row 18 on the top is 14, which shows
// the last six, 14 to 19.
void ProcessList::KeepCurrentRowVisible()
{
    if (grid_.VisibleRowCount() < 6)
        return;
    const int current = grid_.Row(), rows = grid_.RowCount();
    int top;
    if (current <= 3)
        top = 1;
    else if (current >= rows - 2)
        top = rows - 6;
    else
        top = current - 3;
    grid_.SetTopRow(top);
}

// An empty result means "no process" and covers the header, a row out of range and a row with a
// blank date. Callers must test for it before they build a path.
QString ProcessList::ProcessFileNameOfRow(int row) const
{
    if (row < 1 || row >= grid_.RowCount() || grid_.Cell(0, row).isEmpty())
        return {};
    return grid_.RowData(row).toString();
}

// Rebuilds the file name from the shown date and time. Cells "05.03.24" and "14:30" give day 5,
// month 3, year 24, hour 14 and minute 30, from which ProcessFileName makes the name. The year
// part must begin with its two digits, since just the first two characters are read. The header
// row has no dots in its date title and so gives an empty name.
QString ProcessList::RowNameFromCells(int row) const
{
    if (row < 0 || row >= grid_.RowCount())
        return {};
    const QString date = grid_.Cell(0, row), time = grid_.Cell(1, row);
    const QStringList d = date.split(QLatin1Char('.'));
    const QStringList t = time.split(QLatin1Char(':'));
    if (date.isEmpty() || d.size() < 3 || t.size() < 2)
        return {};
    ProcessHeader header;
    header.SetDay(d[0].toInt());
    header.SetMonth(d[1].toInt());
    header.SetYear(d[2].left(2).toInt());
    header.SetHour(t[0].toInt());
    header.SetMinute(t[1].left(2).toInt());
    return ProcessFileName(header);
}

// A matching name is not enough: the file must also have the size that the header calls for, so a
// file cut short counts as not archived. The first row with the name decides.
bool ProcessList::IsProcessArchived(const ProcessHeader &header) const
{
    const QString name = ProcessFileName(header);
    for (int row = 1; row < grid_.RowCount(); ++row)
        if (RowNameFromCells(row) == name)
            return FileSizeOf(ProcessFilePath(name)) == header.ProcessFileSize();
    return false;
}

// The name is read before the row goes, because it is stored in the row. The grid row is removed
// whatever the file system answers; a process file that is still there gets its row back at the
// caller's refresh.
void ProcessList::DeleteProcessFiles(int row)
{
    const QString name = ProcessFileNameOfRow(row);
    if (!name.isEmpty()) {
        QFile::remove(ProcessFilePath(name));
        QFile::remove(ProcessFilePath(NoteFileName(name)));
    }
    DeleteGridRow(grid_, row);
}

// Without a process in the current row the dialog still opens, with the note fields disabled, so
// that the column titles can be changed.
void ProcessList::NoteEdit()
{
    const QString name = ProcessFileNameOfRow(grid_.Row());
    bool stored = true;
    QString reason;
    {
        TfrmNoteEdit dialog(Note1Name, Note2Name, name.isEmpty() ? QString() : ReadNote1(name),
                            name.isEmpty() ? QString() : ReadNote2(name), !name.isEmpty(),
                            grid_.window());
        if (CurrentUi().RunModal(dialog) == QDialog::Accepted) {
            if (!name.isEmpty() && dialog.Note1Changed())
                stored = WriteNote1(name, dialog.EditNote1->text(), &reason);
            // WriteNote2 stands before the && so that it runs even when the first note failed. It
            // gets no place for a reason in that case, which keeps the first failure's text for
            // the message.
            if (!name.isEmpty() && dialog.Note2Changed())
                stored = WriteNote2(name, dialog.EditNote2->text(), stored ? &reason : nullptr) && stored;
            const QString titles[2] = {dialog.EditTitle1->text(), dialog.EditTitle2->text()};
            QString *names[2] = {&Note1Name, &Note2Name};
            // The shared title is changed before the hook is called, so a handler that reads it
            // sees the new one. The hook counts the notes from 1.
            for (int i = 0; i < 2; ++i) {
                if (titles[i] == *names[i])
                    continue;
                *names[i] = titles[i];
                if (Hooks.NoteTitleChanged)
                    Hooks.NoteTitleChanged(i + 1, titles[i]);
            }
        }
    }
    // Runs after a cancel too. The dialog is already destroyed here, because the block above ended
    // its life before the refresh lets events run.
    RefreshProcessList();
    // After the refresh, whose row selection clears the status line.
    if (!stored)
        ReportWriteFailure(NoteFilePath(name), reason);
}

void ProcessList::ReportWriteFailure(const QString &path, const QString &reason) const
{
    // The status line gets the text before the message box waits for the user, and keeps it after
    // the box is closed.
    const QString text = WritingErrorText(path, reason);
    Status(text);
    CurrentUi().MessageBox(text, CannotWriteCaption(), MsgButton::Ok, MsgIcon::Warning);
}

// Deletes the selected rows' processes from the computer. Pass false for ask when the user has
// already agreed, as DeleteProcessTotal does.
void ProcessList::DeleteProgProcess(bool ask)
{
    ClearStatus();
    if (ProcessListEmpty() || grid_.Row() < 1) {
        Status(PickText("Нет выбраных данных", "No data selected", "Keine Daten ausgewahlt",
                        "Aucune donnee selectionnee"));
        return;
    }
    // Both ends of the selection belong to it: rows 3 to 5 give a count of 3. The rectangle is
    // copied here because deleting rows changes the grid's own selection state.
    const GridRect selection = grid_.Selection();
    const int count = selection.bottom - selection.top + 1;
    if (ask) {
        const QString what = count == 1 ? PickText("выбранный процесс", "selected process",
                                                   "ausgewahlter prozess", "processus selectionne")
                                        : PickText("выбранные процессы", "selected processes",
                                                   "ausgewahlte prozesse", "processus selectionnes");
        const QString text =
            PickText("Вы действительно хотите удалить ", "Are you sure you want to delete ",
                     "Sind Sie sicher, dass Sie ", "Etes-vous sur de vouloir supprimer ") +
            QStringLiteral("\"") + what +
            PickText("\" из архива на компьютере?", "\" from the archive on computer?",
                     "\" aus dem Archiv auf dem Computer loschen mochten?", "\" de l'archive sur ordinateur?");
        if (!Ask(text))
            return;
    }
    // Deleting a row moves the next one up into its place, so the same row number is used
    // throughout: rows 3 to 5 are removed by deleting row 3 three times. Counting upward would
    // skip every second process.
    for (int i = 0; i < count; ++i)
        DeleteProcessFiles(selection.top);
    RefreshProcessList();
    SelectLastProcess();
    Status(count == 1 ? PickText("Файл удален", "File is deleted", "Datei wird geloscht", "Le fichier est supprime")
                      : PickText("Файлы удалены", "Files is deleted", "Dateien werden geloscht",
                                 "Les fichiers sont supprimes"));
}

// One question covers both the recorder and the computer, so DeleteProgProcess is called without
// its own.
void ProcessList::DeleteProcessTotal()
{
    ClearStatus();
    if (!Ask(PickText("Вы действительно хотите ПОЛНОСТЬЮ УДАЛИТЬ процесс в приборе и на компьютере?\n"
                      "Восстановление данных будет НЕВОЗМОЖНО.",
                      "Do you REALLY WANT to COMPLETELY DELETE the process in the device and on the "
                      "computer?\nData recovery will be IMPOSSIBLE.",
                      "Mochten Sie den Prozess im Gerat und auf dem Computer wirklich LOSCHEN?\n"
                      "Datenrettung ist UNMOGLICH.",
                      "Voulez-vous vraiment SUPPRIMER COMPLETEMENT le processus dans l'appareil et sur "
                      "l'ordinateur?\nLa recuperation des donnees sera IMPOSSIBLE.")))
        return;
    // Half a delete would leave the recorder and the computer disagreeing: unless the recorder's
    // part has run, nothing is deleted here, so the user can repeat the command.
    if (Hooks.DeleteGaugeProcess && !Hooks.DeleteGaugeProcess())
        return;
    DeleteProgProcess(false);
}

// Works from the folder, not from the grid, so a process that has arrived since the last refresh,
// or one that could not be opened for listing, is deleted as well. Notes are removed by way of
// their process; a note file without one stays.
void ProcessList::ClearProgArch()
{
    ClearStatus();
    if (!Ask(PickText("Вы действительно хотите УДАЛИТЬ ВСЕ процессы из архива на компьютере?",
                      "Are you sure you want to DELETE ALL the processes from the archive on computer?",
                      "Sind Sie sicher, dass Sie ALLE PROZESSE aus dem Archiv auf dem Computer LOSCHEN "
                      "mochten?",
                      "Etes-vous sur de vouloir supprimer TOUS LES PROCESSUS de l'archive sur un "
                      "ordinateur?")))
        return;
    for (const QString &name : ArchiveProcessFiles()) {
        QFile::remove(ProcessFilePath(name));
        QFile::remove(ProcessFilePath(NoteFileName(name)));
    }
    RefreshProcessList();
    SelectLastProcess();
    Status(PickText("Архив очищен", "Archive cleared", "Archiv geloscht", "Archive degage"));
}

// Packs the current process and its notes into one exchange file. The target is chosen once,
// before the loop; a retry reads the source again and writes to the same place.
void ProcessList::FileSave()
{
    ClearStatus();
    if (ProcessListEmpty())
        return;
    const QString name = ProcessFileNameOfRow(grid_.Row());
    if (name.isEmpty()) {
        Status(PickText("Процесс для записи в файл не выбран", "The process for writing to a file is not selected",
                        "Der Vorgang zum Schreiben in eine Datei ist nicht ausgewahlt",
                        "Le processus d'ecriture dans un fichier n'est pas selectionne"));
        return;
    }
    FileDialogOptions options;
    options.filter = QString::fromUtf8(kFilter);
    options.defaultExt = QStringLiteral("*.kln");
    options.overwritePrompt = true;
    options.initialDir = AppDir();
    options.fileName = QFileInfo(name).completeBaseName();
    QString chosen;
    if (!CurrentUi().SaveFileDialog(options, chosen))
        return;

    for (;;) {
        bool ok = false;
        QString reason;
        const QString sourcePath = ProcessFilePath(name);
        QFile source(sourcePath);
        if (QString why; OpenRegularFile(source, &why)) {
            const QByteArray process = source.readAll();
            // readAll returns what it has got even when it fails midway, so the error state
            // decides whether the data is whole. It is taken before close(), which can reset it. A
            // failed read then stops the && below before the chosen file is touched.
            const bool read = source.error() == QFileDevice::NoError;
            if (!read)
                reason = Quoted(sourcePath) + QStringLiteral(": ") + source.errorString();
            source.close();
            // Without a note file both notes go out as empty texts.
            const bool hasNotes = QFile::exists(NoteFilePath(name));
            const QByteArray bytes = ExchangeFileBytes(process, hasNotes ? ReadNote1(name) : QString(),
                                                       hasNotes ? ReadNote2(name) : QString());
            // Whole or not at all: a file the user chose to overwrite stays as it was on failure.
            ok = read && SaveFileSafely(chosen, bytes, &reason);
        } else {
            reason = Quoted(sourcePath) + QStringLiteral(": ") + why;
        }
        if (ok)
            break;
        // A failed read of the source and a failed write of the target both end here; the reason
        // tells them apart.
        Status(PickText("Ошибка открытия файла ", "Error opening file ", "Fehler beim Offnen der Datei ",
                        "Erreur d'ouverture du fichier ") +
               Quoted(chosen));
        const MsgButton answer = CurrentUi().MessageBox(
            WithReason(PickText("Не могу сохранить файл ", "I can not save file ", "Ich kann keine Datei speichern ",
                                "Je ne peux pas enregistrer le fichier ") +
                           Quoted(chosen),
                       reason),
            PickText("Ошибка записи файла", "Error writing file", "Fehler beim Schreiben der Datei",
                     "Erreur d'ecriture du fichier"),
            MsgButton::Retry | MsgButton::Cancel, MsgIcon::Warning);
        if (answer != MsgButton::Retry)
            return;
    }
    Status(PickText("Файл ", "The file ", "Die Datei ", "Le fichier ") + Quoted(QFileInfo(chosen).fileName()) +
           PickText(" сохранен", " is saved", " wird gespeichert", " est enregistre"));
}

// Brings an exchange file into the archive. Each restart of the loop begins with the file dialog,
// so after a wrong format or a failure the user can pick another file; a cancel in that dialog
// ends the command.
void ProcessList::FileOpen()
{
    ClearStatus();
    FileDialogOptions options;
    options.filter = QString::fromUtf8(kFilter);
    options.initialDir = AppDir();
    for (;;) {
        QString chosen;
        if (!CurrentUi().OpenFileDialog(options, chosen))
            return;
        const StatusCallback status = [this](const QString &text) { Status(text); };
        const QString name = ProcessNameOfFile(chosen, status);
        QFile source(chosen);
        ExchangeContents contents;
        // Without a process name the file is not opened at all. The flag is narrowed in two steps,
        // since a file can open and still fail while it is being read.
        bool readable = !name.isEmpty() && OpenRegularFile(source);
        const QByteArray bytes = readable ? source.readAll() : QByteArray();
        readable = readable && source.error() == QFileDevice::NoError;
        source.close();
        // Separates a wrong format from a failed read. A file without a usable name, or one that
        // was read but does not parse, is the wrong format; one that has a name but could not be
        // opened or fully read falls through to the question below.
        if (name.isEmpty() || (readable && !ParseExchangeFile(bytes, contents))) {
            CurrentUi().MessageBox(
                PickText("Информация в выбранном файле не соответствует формату .kln-файла",
                         "The information in the selected file does not correspond to the kln-file format",
                         "Die Informationen in der ausgewahlten Datei entsprechen nicht dem kln-Dateiformat",
                         "Les informations contenues dans le fichier selectionne ne correspondent pas au "
                         "format de kln-fichier"),
                PickText("Неверный формат файла", "Invalid file format", "Ungultiges Dateiformat",
                         "Format de fichier invalide"),
                MsgButton::Ok, MsgIcon::Warning);
            Status(ReadingErrorText() + QStringLiteral(" ") + Quoted(chosen));
            continue;
        }
        if (!readable) {
            Status(ReadingErrorText() + Quoted(chosen));
            if (CurrentUi().MessageBox(PickText("Не могу прочитать файл ", "I can't read the file ",
                                                "Ich kann die Akte nicht lesen ", "Je ne peux pas lire le fichier ") +
                                           Quoted(chosen),
                                       ReadingErrorText(), MsgButton::Retry | MsgButton::Cancel,
                                       MsgIcon::Warning) == MsgButton::Retry)
                continue;
            return;
        }
        // The archived process of the same start minute is replaced only once the new one is safely
        // in place; until then a Cancel leaves the archive as it was.
        const QString path = ProcessFilePath(name);
        QString reason;
        // The folder must exist before the file is written, and the || skips the write when it
        // cannot be made.
        if (!EnsureDataFolder() || !WriteProcessFile(path, contents.process, &reason)) {
            const QString text = WritingErrorText(path, reason);
            Status(text);
            if (CurrentUi().MessageBox(text, CannotWriteCaption(),
                                       MsgButton::Retry | MsgButton::Cancel, MsgIcon::Warning) == MsgButton::Retry)
                continue;
            return;
        }
        // An old note goes with the process it belonged to; anything else of its name stays.
        if (const QString oldNote = NoteFilePath(name); IsRegularFileItself(oldNote))
            QFile::remove(oldNote);
        // The new notes come after the old note file has gone; the other way round they would be
        // deleted with it. A failure here does not undo the import: the process stays in the
        // archive and the message follows at the end.
        bool notesStored = true;
        if (contents.hasNote1)
            notesStored = WriteNote1(name, contents.note1, &reason);
        if (contents.hasNote2)
            notesStored = WriteNote2(name, contents.note2, notesStored ? &reason : nullptr) && notesStored;
        if (Hooks.InitDataTable)
            Hooks.InitDataTable();
        RefreshProcessList();
        // The refresh restores the old row number, which need not be the new process, so the row
        // is looked up by name.
        SelectProcessByName(name);
        Status(PickText("Файл ", "The file ", "File ", "Le fichier ") + Quoted(name) +
               PickText(" добавлен в список процессов регистрации", " is added to the list of registration processes",
                        " wird in die Liste des Registrierungsprozesses hinzugefugt",
                        " est ajoute a la liste du processus d'inscription"));
        if (!notesStored)
            ReportWriteFailure(NoteFilePath(name), reason);
        return;
    }
}

// The titles are also kept as members so that accept() can tell whether they were changed. The
// widgets are children of the dialog and are deleted with it.
TfrmNoteEdit::TfrmNoteEdit(const QString &title1, const QString &title2, const QString &note1,
                           const QString &note2, bool hasProcess, QWidget *parent)
    : QDialog(parent), title1_(title1), title2_(title2)
{
    setObjectName(QStringLiteral("frmNoteEdit"));
    setWindowTitle(PickText("Примечания к текущему процессу", "Notes to the current process",
                            "Hinweise zum aktuellen Prozess", "Notes sur le processus actuel"));
    CheckBoxTitle = new QCheckBox(PickText("Редактировать названия примечаний", "Edit Notes Names",
                                           "Bearbeiten Notizen Namen", "Modifier les noms des notes"),
                                  this);
    auto makeEdit = [this](const QString &text, int maxLength) {
        auto *edit = new QLineEdit(this);
        // The titles pass 0 and keep the limit of QLineEdit itself.
        if (maxLength > 0)
            edit->setMaxLength(maxLength);
        edit->setText(text);
        return edit;
    };
    EditTitle1 = makeEdit(title1, 0);
    EditTitle2 = makeEdit(title2, 0);
    EditNote1 = makeEdit(note1, MaxNoteLength);
    EditNote2 = makeEdit(note2, MaxNoteLength);
    // Wide enough to show a note of some fifty characters whole.
    for (QLineEdit *edit : {EditNote1, EditNote2})
        edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 50);
    // Titles name the columns for the whole list, so they stay locked until the check box is
    // ticked, while the notes can be edited at once.
    EditTitle1->setEnabled(false);
    EditTitle2->setEnabled(false);
    // Without a process there is no note file to write.
    EditNote1->setEnabled(hasProcess);
    EditNote2->setEnabled(hasProcess);
    btnSave = new QPushButton(PickText("Записать", "Write", "Schreiben", "Ecrire"), this);
    btnCancel = new QPushButton(PickText("Отменить", "Cancel", "Stornieren", "Annuler"), this);
    btnSave->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(CheckBoxTitle);
    for (auto [title, note] : {std::pair{EditTitle1, EditNote1}, std::pair{EditTitle2, EditNote2}}) {
        auto *group = new QGroupBox(this);
        auto *box = new QVBoxLayout(group);
        box->addWidget(title);
        box->addWidget(note);
        layout->addWidget(group);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(CheckBoxTitle, &QCheckBox::toggled, this, [this](bool on) {
        EditTitle1->setEnabled(on);
        EditTitle2->setEnabled(on);
    });
    // Connected after the fields were filled, so the initial text does not count as a change. The
    // flag stays set even if the user types the old text back, and the note is then written again.
    connect(EditNote1, &QLineEdit::textChanged, this, [this] { note1Changed_ = true; });
    connect(EditNote2, &QLineEdit::textChanged, this, [this] { note2Changed_ = true; });
    // Return in a field reaches the default button (Write): a second path to accept() would refuse
    // a text twice.
    connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    if (parent) {
        adjustSize();
        // Both centres are subtracted to get the top left corner, so adjustSize() has to come
        // first: until then the dialog does not have its final size.
        move(parent->geometry().center() - rect().center());
    }
}

void TfrmNoteEdit::accept()
{
    // Notes and titles are kept in the ANSI code page: a character it cannot hold would come back
    // as "?", so nothing is written until the user has changed it.
    const int page = SystemAnsiCodePage();
    // Listed in the order of the fields on screen, so that the focus goes to the topmost one at
    // fault. Unchanged or disabled fields are left out, and a text the user did not touch cannot
    // block the dialog.
    const std::pair<QLineEdit *, bool> written[] = {{EditTitle1, EditTitle1->text() != title1_},
                                                    {EditNote1, note1Changed_ && EditNote1->isEnabled()},
                                                    {EditTitle2, EditTitle2->text() != title2_},
                                                    {EditNote2, note2Changed_ && EditNote2->isEnabled()}};
    QString outside;
    QLineEdit *first = nullptr;
    for (const auto &[edit, changed] : written) {
        if (!changed)
            continue;
        const QString lost = CharactersOutsideCodePage(edit->text(), page);
        if (lost.isEmpty())
            continue;
        if (!first)
            first = edit;
        outside += lost;
    }
    // No field has lost characters, so the base class closes the dialog with Accepted. On the
    // other path it is not called and the dialog stays open with the texts as typed.
    if (!first) {
        QDialog::accept();
        return;
    }
    // The form of arg() with two texts fills both places in one pass, so a "%" among the listed
    // characters is not taken for a place marker.
    const QString text =
        PickText("Эти символы не могут быть сохранены (кодовая страница %1): %2\n\nИзмените текст и запишите снова.",
                 "These characters cannot be stored (code page %1): %2\n\nChange the text and write it again.",
                 "Diese Zeichen können nicht gespeichert werden (Codepage %1): %2\n\n"
                 "Ändern Sie den Text und schreiben Sie ihn erneut.",
                 "Ces caractères ne peuvent pas être enregistrés (page de code %1) : %2\n\n"
                 "Modifiez le texte et écrivez-le à nouveau.")
            .arg(QString::number(page), ListedCharacters(CharactersOutsideCodePage(outside, page)));
    CurrentUi().MessageBox(text, windowTitle(), MsgButton::Ok, MsgIcon::Warning);
    first->setFocus();
}
