/*
 * Builds the options dialog of the OpenDocument exports and runs it for the filter. ShowModal
 * loads the filter's options into the controls, runs the dialog and stores them back only after it
 * was accepted, then asks for the file name. It returns 1 to go on and 2 to give up. ShowModal
 * reaches into the dialog's controls directly, so a new option needs a control, a load before
 * RunModal and a store after it.
 */
#include "report/export/ODFExportDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gui/Ui.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/export/ExportPageRange.h"
#include "report/export/ODFExport.h"

TfrxODFExportDialog::TfrxODFExportDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrxODFExportDialog"));
    setLayoutDirection(QApplication::layoutDirection());

    GroupPageRange = new TfrxExportPageRangeGroup(this);
    if (QLayout *rangeLayout = GroupPageRange->layout()) {
        rangeLayout->setSpacing(0);
        rangeLayout->setContentsMargins(6, 2, 6, 2);
    }
    GroupQuality = Named(new QGroupBox(frxGet(8), this), "GroupQuality");
    WCB = Named(new QCheckBox(frxGet(8102), GroupQuality), "WCB");
    ContinuousCB = Named(new QCheckBox(frxGet(8950), GroupQuality), "ContinuousCB");
    PageBreaksCB = Named(new QCheckBox(frxGet(6), GroupQuality), "PageBreaksCB");
    BackgrCB = Named(new QCheckBox(frxGet(8103), GroupQuality), "BackgrCB");
    {
        auto *grid = new QGridLayout(GroupQuality);
        grid->addWidget(WCB, 0, 0);
        grid->addWidget(ContinuousCB, 1, 0);
        grid->addWidget(PageBreaksCB, 0, 1);
        grid->addWidget(BackgrCB, 1, 1);
    }
    OpenCB = Named(new QCheckBox(frxGet(8706), this), "OpenCB");
    QHBoxLayout *buttons = ExportDialogButtons(this, OkB, CancelB);
    auto *main = new QVBoxLayout(this);
    // Tight margins keep the dialog near its designed size.
    main->setContentsMargins(6, 4, 6, 6);
    main->setSpacing(2);
    main->addWidget(GroupPageRange);
    main->addWidget(GroupQuality);
    main->addWidget(OpenCB);
    main->addLayout(buttons);
    FitExportDialog(this, QSize(277, 263));
}

void TfrxODFExportDialog::keyPressEvent(QKeyEvent *event)
{
    if (!ExportDialogKey(this, event, QStringLiteral("TfrxODFExportDialog")))
        QDialog::keyPressEvent(event);
}

// ---- the filter's ShowModal ------------------------------------------------------------------

int TfrxODFExport::ShowModal()
{
    // With a Stream set there is no file to name, so the export goes on at once with the options
    // as they stand.
    if (Stream)
        return 1;
    ReadResourceTexts();
    TfrxODFExportDialog dialog;
    dialog.setWindowTitle(DialogCaption);
    QString proposed = FileName;
    // A template "sales.2.fr3" proposes "sales.2" plus DefaultExt: only the part after the last
    // dot is dropped.
    if (proposed.isEmpty() && Report && !Report->TemplateFileName.isEmpty())
        proposed = QFileInfo(Report->TemplateFileName).completeBaseName() + DefaultExt;

    // OpenAfterExport is cleared before the check boxes are loaded, so the hidden box starts
    // unchecked as well.
    if (ToTempFile) {
        dialog.OpenCB->setVisible(false);
        OpenAfterExport = false;
    }
    dialog.GroupPageRange->Load(PageNumbers, ExportLastPage(Report));
    dialog.ContinuousCB->setChecked(SingleSheet);
    dialog.PageBreaksCB->setChecked(ExportPageBreaks);
    dialog.WCB->setChecked(Wysiwyg);
    dialog.OpenCB->setChecked(OpenAfterExport);
    dialog.BackgrCB->setChecked(Background);

    // Every result other than 1 becomes 2, so closing the window counts as cancelling.
    const int result = CurrentUi().RunModal(dialog) == 1 ? 1 : 2;
    if (result != 1)
        return result;

    dialog.GroupPageRange->Store(PageNumbers, CurrentPageOnly);
    SingleSheet = dialog.ContinuousCB->isChecked();
    ExportPageBreaks = dialog.PageBreaksCB->isChecked();
    Wysiwyg = dialog.WCB->isChecked();
    OpenAfterExport = !ToTempFile && dialog.OpenCB->isChecked();
    Background = dialog.BackgrCB->isChecked();
    CreationTime = Now();

    if (ToTempFile)
        return result;
    // The options are already stored here: giving up in the save dialog returns 2 but keeps what
    // was chosen in this one.
    return ExportSaveDialog(*this, proposed) ? result : 2;
}
