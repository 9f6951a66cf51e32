#pragma once

// The archive's process list: the grid of the main window filled from the Data folder, and the
// commands that work on it (notes, sorting, deleting, exchange files). Each row keeps the real name
// of its file as hidden row data, so a file whose name does not match its header is shown, noted,
// exported and deleted as itself.

#include <functional>

#include <QDialog>
#include <QString>
#include <QStringList>

#include "platform/gui/StringGrid.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
struct ProcessHeader;

enum class ProcessSortOrder { ByDateTime, ByNote1, ByNote2 };

// What the list needs of the main window.
struct ProcessListHooks {
    std::function<void()> ClearStatus;
    std::function<void(const QString &)> SetStatus;
    // The grid's click: the window enables its delete commands and shows the process.
    std::function<void()> RowSelected;
    std::function<void()> InitDataTable;
    std::function<void()> FormResize;
    // The recorder-side delete of the selected process, without its own question. False when it
    // could not run or was cancelled (it has said why): the computer's files then stay.
    std::function<bool()> DeleteGaugeProcess;
    // A note title was changed in the note editor (1 or 2; empty: back to the default title).
    std::function<void(int note, const QString &title)> NoteTitleChanged;
};

// Archive files of the Data folder ("??????_????.bin"), by name.
QStringList ArchiveProcessFiles();

// Removes a row of the grid: the rows below move up one; an index outside the grid does nothing.
void DeleteGridRow(TStringGrid &grid, int row);

// Byte-wise comparison of texts in the ANSI code page (a shorter prefix first, case-sensitive).
int CompareKeys(const QString &a, const QString &b);

class ProcessList
{
public:
    static constexpr int ColumnCount = 7;

    explicit ProcessList(TStringGrid &grid);

    ProcessListHooks Hooks;
    ProcessSortOrder SortOrder = ProcessSortOrder::ByDateTime;
    QString Note1Name;
    QString Note2Name;

    void InitProcessList();
    // The header row in the program's language of the moment, the note titles in use.
    void WriteHeaders();
    void RefreshProcessList();
    bool ProcessListEmpty() const;
    void SelectLastProcess();
    void SelectProcessByName(const QString &fileName);
    void KeepCurrentRowVisible();
    // The real file name of a row ("170305_0905.bin"); empty for no row or an empty row.
    QString ProcessFileNameOfRow(int row) const;
    // The name rebuilt from the row's date and time cells.
    QString RowNameFromCells(int row) const;
    bool IsProcessArchived(const ProcessHeader &header) const;
    void DeleteProcessFiles(int row);

    // Commands.
    void NoteEdit();
    void DeleteProgProcess(bool ask);
    void DeleteProcessTotal();
    void ClearProgArch();
    void FileSave();
    void FileOpen();

private:
    void Status(const QString &text) const;
    void ClearStatus() const;
    bool Ask(const QString &text) const;
    // A file the disk refused: status text and a warning box.
    void ReportWriteFailure(const QString &path, const QString &reason) const;

    TStringGrid &grid_;
};

// The note editor of the current process.
class TfrmNoteEdit : public QDialog
{
    Q_OBJECT
public:
    // A note is read back through a 510-character window: longer texts could not be seen again.
    static constexpr int MaxNoteLength = 510;

    // hasProcess false: no process is selected, only the titles can be edited.
    TfrmNoteEdit(const QString &title1, const QString &title2, const QString &note1, const QString &note2,
                 bool hasProcess, QWidget *parent = nullptr);

    bool Note1Changed() const { return note1Changed_; }
    bool Note2Changed() const { return note2Changed_; }
    // Closes the dialog only when the system's ANSI code page holds every character of the texts
    // to be written; otherwise says which characters it cannot hold and leaves the texts to change.
    void accept() override;

    QCheckBox *CheckBoxTitle;
    QLineEdit *EditTitle1, *EditTitle2, *EditNote1, *EditNote2;
    QPushButton *btnSave, *btnCancel;

private:
    QString title1_, title2_;
    bool note1Changed_ = false;
    bool note2Changed_ = false;
};
