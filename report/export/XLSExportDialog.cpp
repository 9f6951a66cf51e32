/*
 * Builds the options window of the spreadsheet export and runs it for the filter. The constructor
 * lays out a page range group, a two-column group of check boxes and the buttons; it reads no
 * filter settings. ShowModal copies the filter's fields into the boxes, runs the window and, only
 * when it is accepted, copies them back. It then asks for the target file, unless the export goes
 * to a temporary one.
 */
#include "report/export/XLSExportDialog.h"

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
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/export/ExportPageRange.h"
#include "report/export/XLSExport.h"

TfrxXLSExportDialog::TfrxXLSExportDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrxXLSExportDialog"));
    setWindowTitle(frxGet(8000));
    setLayoutDirection(QApplication::layoutDirection());

    GroupPageRange = new TfrxExportPageRangeGroup(this);
    // The spacing is tightened only if the group already has a layout, since layout() returns null
    // otherwise.
    if (QLayout *rangeLayout = GroupPageRange->layout()) {
        rangeLayout->setSpacing(0);
        rangeLayout->setContentsMargins(6, 2, 6, 2);
    }
    GroupQuality = Named(new QGroupBox(frxGet(8), this), "GroupQuality");
    MergeCB = Named(new QCheckBox(frxGet(8003), GroupQuality), "MergeCB");
    WCB = Named(new QCheckBox(frxGet(8005), GroupQuality), "WCB");
    ContinuousCB = Named(new QCheckBox(frxGet(8950), GroupQuality), "ContinuousCB");
    PicturesCB = Named(new QCheckBox(frxGet(8002), GroupQuality), "PicturesCB");
    AsTextCB = Named(new QCheckBox(frxGet(8006), GroupQuality), "AsTextCB");
    BackgrCB = Named(new QCheckBox(frxGet(8007), GroupQuality), "BackgrCB");
    FastExpCB = Named(new QCheckBox(frxGet(8004), GroupQuality), "FastExpCB");
    PageBreaksCB = Named(new QCheckBox(frxGet(6), GroupQuality), "PageBreaksCB");
    GridCB = Named(new QCheckBox(frxGet(9155), GroupQuality), "GridCB");
    {
        // Constructed on the group, the grid becomes its layout and is owned by it.
        auto *grid = new QGridLayout(GroupQuality);
        grid->setVerticalSpacing(0);
        grid->addWidget(MergeCB, 0, 0);
        grid->addWidget(WCB, 1, 0);
        grid->addWidget(ContinuousCB, 2, 0);
        grid->addWidget(PicturesCB, 3, 0);
        grid->addWidget(AsTextCB, 4, 0);
        grid->addWidget(BackgrCB, 0, 1);
        grid->addWidget(FastExpCB, 1, 1);
        grid->addWidget(PageBreaksCB, 2, 1);
        grid->addWidget(GridCB, 3, 1);
    }
    OpenExcelCB = Named(new QCheckBox(frxGet(8008), this), "OpenExcelCB");
    QHBoxLayout *buttons = ExportDialogButtons(this, OkB, CancelB);
    auto *main = new QVBoxLayout(this);
    // Tight margins keep the designed size wherever the texts allow it.
    main->setContentsMargins(6, 4, 6, 6);
    main->setSpacing(2);
    main->addWidget(GroupPageRange);
    main->addWidget(GroupQuality);
    main->addWidget(OpenExcelCB);
    main->addLayout(buttons);
    // Comes last, once every widget is in the layout, so that the fitting sees the complete
    // contents.
    FitExportDialog(this, QSize(277, 320));
}

void TfrxXLSExportDialog::keyPressEvent(QKeyEvent *event)
{
    // The shared export key handling goes first; QDialog gets only the keys it did not take.
    if (!ExportDialogKey(this, event, QStringLiteral("TfrxXLSExportDialog")))
        QDialog::keyPressEvent(event);
}

// ---- the filter's ShowModal ------------------------------------------------------------------

int TfrxXLSExport::ShowModal()
{
    TfrxXLSExportDialog dialog;
    QString proposed = FileName;
    // A FileName already set wins. Otherwise the template's name loses its folder and last suffix:
    // "sales.q1.abc" gives "sales.q1" plus DefaultExt.
    if (proposed.isEmpty() && Report && !Report->TemplateFileName.isEmpty())
        proposed = QFileInfo(Report->TemplateFileName).completeBaseName() + DefaultExt;

    if (ToTempFile) {
        // This clears the filter's own field before the window runs, so it stays false even after
        // a cancel.
        dialog.OpenExcelCB->setVisible(false);
        OpenExcelAfterExport = false;
    }
    dialog.GroupPageRange->Load(PageNumbers, ExportLastPage(Report));
    dialog.MergeCB->setChecked(MergeCells);
    dialog.WCB->setChecked(Wysiwyg);
    // One box stands for two settings, so either one ticks it. With EmptyLines and
    // SuppressPageHeadersFooters both true it shows ticked, and accepting then stores EmptyLines
    // as false.
    dialog.ContinuousCB->setChecked(!EmptyLines || SuppressPageHeadersFooters);
    dialog.PicturesCB->setChecked(ExportPictures);
    dialog.AsTextCB->setChecked(AsText);
    dialog.BackgrCB->setChecked(Background);
    dialog.FastExpCB->setChecked(FastExport);
    dialog.PageBreaksCB->setChecked(PageBreaks);
    dialog.GridCB->setChecked(GridLines);
    dialog.OpenExcelCB->setChecked(OpenExcelAfterExport);

    // Every result other than 1 becomes 2, and the return below then skips the copying back.
    const int result = CurrentUi().RunModal(dialog) == 1 ? 1 : 2;
    if (result != 1)
        return result;

    dialog.GroupPageRange->Store(PageNumbers, CurrentPageOnly);
    MergeCells = dialog.MergeCB->isChecked();
    PageBreaks = dialog.PageBreaksCB->isChecked();
    ExportPictures = dialog.PicturesCB->isChecked();
    EmptyLines = !dialog.ContinuousCB->isChecked();
    SuppressPageHeadersFooters = dialog.ContinuousCB->isChecked();
    Wysiwyg = dialog.WCB->isChecked();
    OpenExcelAfterExport = !ToTempFile && dialog.OpenExcelCB->isChecked();
    AsText = dialog.AsTextCB->isChecked();
    Background = dialog.BackgrCB->isChecked();
    FastExport = dialog.FastExpCB->isChecked();
    GridLines = dialog.GridCB->isChecked();

    if (ToTempFile)
        return result;
    // The options are already stored here, so declining the file dialog returns 2 but keeps the
    // new choices.
    return ExportSaveDialog(*this, proposed) ? result : 2;
}
