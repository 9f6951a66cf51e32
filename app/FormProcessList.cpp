// The main window's side of the process list: the list's hooks and the commands that forward to it.

#include "app/FormMain.h"

#include <QAction>
#include <QMenu>

#include "app/ProcessList.h"
#include "app/Settings.h"
#include "archive/Language.h"
#include "archive/ProcessHeader.h"

// Builds the list object and wires it up, so it has to run before the forwarding methods below,
// which dereference processList_ without a check. The grid, the actions and the submenus used here
// must already exist. The hooks and handlers capture this, so the form has to outlive their use.
void TForm1::SetupProcessList()
{
    processList_ = std::make_unique<ProcessList>(*StringGridProcessList);
    ProcessListHooks &h = processList_->Hooks;
    h.ClearStatus = [this] { ClearStatus(); };
    h.SetStatus = [this](const QString &text) { SetStatusBarGeneral(text); };
    h.RowSelected = [this] { StringGridProcessListClick(); };
    h.InitDataTable = [this] { InitDataTable(); };
    h.FormResize = [this] { FormResize(); };
    // While the link is busy the hook returns false and sends no delete request; otherwise the
    // result of ADeleteGaugeProcessExecute is passed back unchanged.
    h.DeleteGaugeProcess = [this] {
        if (link_.LinkBusy) {
            SetStatusBarGeneral(PickText("Прибор занят другой операцией, ничего не удалено",
                                         "The device is busy with another operation, nothing is deleted",
                                         "Das Gerat ist mit einem anderen Vorgang beschaftigt, nichts wird geloscht",
                                         "L'appareil est occupe par une autre operation, rien n'est supprime"));
            return false;
        }
        return link_.ADeleteGaugeProcessExecute(false);
    };
    // Only note 1 is told apart: any other number is stored as the second title. The setting is
    // written before ApplyNoteTitles runs.
    h.NoteTitleChanged = [this](int note, const QString &title) {
        if (note == 1)
            Settings::SetNote1Name(title);
        else
            Settings::SetNote2Name(title);
        ApplyNoteTitles();
    };
    PopupMenuList = new QMenu(this);
    PopupMenuList->setObjectName(QStringLiteral("PopupMenuList"));
    PopupMenuList->addAction(ANoteEdit);
    PopupMenuList->addMenu(itmSort);
    PopupMenuList->addMenu(itmProcDelete);
    PopupMenuList->addActions({AFileOpen, AFileSave});
    StringGridProcessList->OnDblClick = [this] { StringGridProcessListDblClick(); };
    StringGridProcessList->OnMouseUp = [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
        StringGridProcessListMouseUp(button, shift, x, y);
    };

    // With the form as context object, Qt drops these connections when the form is destroyed.
    connect(ADeleteProgProcess, &QAction::triggered, this, [this] { processList_->DeleteProgProcess(true); });
    connect(ADeleteProcessTotal, &QAction::triggered, this, [this] { processList_->DeleteProcessTotal(); });
    connect(AClearProgArch, &QAction::triggered, this, [this] { processList_->ClearProgArch(); });
    connect(AFileSave, &QAction::triggered, this, [this] { processList_->FileSave(); });
    connect(AFileOpen, &QAction::triggered, this, [this] { processList_->FileOpen(); });
}

// Also reached through the RowSelected hook, so a selection reported by the list takes the same
// path as a direct call.
void TForm1::StringGridProcessListClick()
{
    ClearStatus();
    ADeleteGaugeProcess->setEnabled(true);
    ADeleteProgProcess->setEnabled(true);
    ADeleteProcessTotal->setEnabled(true);
    ShowSelectedProcess();
}

void TForm1::StringGridProcessListDblClick()
{
    ANoteEditExecute();
}

// Works on release of the right button alone. The menu opens three pixels right of and below the
// pointer: a release at (10, 20) gives viewport point (13, 23), which is then mapped to the
// screen. popup returns at once, without waiting for a choice.
void TForm1::StringGridProcessListMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y)
{
    if (button == Qt::RightButton)
        PopupMenuList->popup(StringGridProcessList->viewport()->mapToGlobal(QPoint(x + 3, y + 3)));
}

void TForm1::ANoteEditExecute()
{
    SyncProcessListSettings();
    processList_->NoteEdit();
}

// Copies the stored sort order into the list; any value other than the two note orders falls back
// to date and time. Nothing here pushes a changed setting by itself, so editing, refreshing and
// initialising call this first, while the selection methods work with the order copied last.
void TForm1::SyncProcessListSettings()
{
    switch (Settings::Sort()) {
    case Settings::SortOrder::ByNote1: processList_->SortOrder = ProcessSortOrder::ByNote1; break;
    case Settings::SortOrder::ByNote2: processList_->SortOrder = ProcessSortOrder::ByNote2; break;
    default: processList_->SortOrder = ProcessSortOrder::ByDateTime; break;
    }
}

bool TForm1::IsProcessArchived(const ProcessHeader &header)
{
    return processList_->IsProcessArchived(header);
}

void TForm1::RefreshProcessList()
{
    // The order has to be copied before the refresh, or the list would be rebuilt with the
    // previous one.
    SyncProcessListSettings();
    processList_->RefreshProcessList();
}

void TForm1::SelectLastProcess()
{
    processList_->SelectLastProcess();
}

void TForm1::SelectProcessByName(const QString &fileName)
{
    processList_->SelectProcessByName(fileName);
}

QString TForm1::ProcessFileNameOfRow(int row) const
{
    return processList_->ProcessFileNameOfRow(row);
}

void TForm1::InitProcessList()
{
    SyncProcessListSettings();
    processList_->InitProcessList();
}

void TForm1::KeepCurrentRowVisible()
{
    processList_->KeepCurrentRowVisible();
}
