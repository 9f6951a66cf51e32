/*
 * Builds the RTF export's options dialog and runs it from the filter's ShowModal. ShowModal copies
 * the filter's options into the widgets, shows the dialog and copies the choices back once it is
 * accepted, then hands a proposed file name to the save dialog. The dialog does not touch the
 * filter itself, so a new option needs a widget, a line that loads it and a line that stores it.
 */
#include "report/export/RtfExportDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gui/Ui.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/export/ExportPageRange.h"
#include "report/export/RtfExport.h"

TfrxRTFExportDialog::TfrxRTFExportDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrxRTFExportDialog"));
    setWindowTitle(frxGet(8500));
    setLayoutDirection(QApplication::layoutDirection());

    GroupPageRange = new TfrxExportPageRangeGroup(this);
    GroupQuality = Named(new QGroupBox(frxGet(8), this), "GroupQuality");
    PicturesCB = Named(new QCheckBox(frxGet(8501), GroupQuality), "PicturesCB");
    WCB = Named(new QCheckBox(frxGet(8502), GroupQuality), "WCB");
    PageBreaksCB = Named(new QCheckBox(frxGet(6), GroupQuality), "PageBreaksCB");
    ContinuousCB = Named(new QCheckBox(frxGet(8950), GroupQuality), "ContinuousCB");
    HeadFootL = Named(new QLabel(frxGet(8951), GroupQuality), "HeadFootL");
    PColontitulCB = Named(new QComboBox(GroupQuality), "PColontitulCB");
    PColontitulCB->setEditable(false);
    // The order of the entries must follow TfrxHeaderFooterMode, because ShowModal converts
    // between index and enumeration by a plain cast.
    PColontitulCB->addItems({frxGet(8952), frxGet(8953), frxGet(8954)});
    HeadFootL->setBuddy(PColontitulCB);
    {
        auto *grid = new QGridLayout(GroupQuality);
        grid->addWidget(PicturesCB, 0, 0);
        grid->addWidget(WCB, 1, 0);
        grid->addWidget(PageBreaksCB, 0, 1);
        grid->addWidget(ContinuousCB, 1, 1);
        grid->addWidget(HeadFootL, 2, 0);
        grid->addWidget(PColontitulCB, 2, 1);
    }
    OpenCB = Named(new QCheckBox(frxGet(8503), this), "OpenCB");
    QHBoxLayout *buttons = ExportDialogButtons(this, OkB, CancelB);
    auto *main = new QVBoxLayout(this);
    main->addWidget(GroupPageRange);
    main->addWidget(GroupQuality);
    main->addWidget(OpenCB);
    main->addLayout(buttons);
}

void TfrxRTFExportDialog::keyPressEvent(QKeyEvent *event)
{
    // Keys that ExportDialogKey does not take go on to QDialog, which handles Enter and Escape.
    if (!ExportDialogKey(this, event, QStringLiteral("TfrxRTFExportDialog")))
        QDialog::keyPressEvent(event);
}

// ---- the filter's ShowModal ------------------------------------------------------------------

int TfrxRTFExport::ShowModal()
{
    // With a stream set there is no file to ask for, so the export goes ahead with the options as
    // they stand.
    if (Stream)
        return 1;
    TfrxRTFExportDialog dialog;
    QString proposed = FileName;
    // completeBaseName cuts the last suffix only: a template "Sales.May.fr3" proposes "Sales.May"
    // plus DefaultExt.
    if (proposed.isEmpty() && Report && !Report->TemplateFileName.isEmpty())
        proposed = QFileInfo(Report->TemplateFileName).completeBaseName() + DefaultExt;

    dialog.GroupPageRange->Load(PageNumbers, ExportLastPage(Report));
    dialog.PicturesCB->setChecked(ExportPictures);
    dialog.WCB->setChecked(Wysiwyg);
    dialog.PageBreaksCB->setChecked(ExportPageBreaks);
    dialog.ContinuousCB->setChecked(SuppressPageHeadersFooters);
    dialog.PColontitulCB->setCurrentIndex(int(HeaderFooterMode));
    dialog.OpenCB->setChecked(OpenAfterExport);

    int result = CurrentUi().RunModal(dialog) == 1 ? 1 : 2;
    // Cancelling returns here, before any option of the filter is changed.
    if (result != 1)
        return result;

    // A combo box without a selection has index -1, which becomes 0, that is hfText.
    HeaderFooterMode = TfrxHeaderFooterMode(std::max(0, dialog.PColontitulCB->currentIndex()));
    dialog.GroupPageRange->Store(PageNumbers, CurrentPageOnly);
    // Headers and footers of the document stand for the report's: the pages run on without them.
    SuppressPageHeadersFooters = dialog.ContinuousCB->isChecked() || HeaderFooterMode == hfPrint;
    ExportPictures = dialog.PicturesCB->isChecked();
    Wysiwyg = dialog.WCB->isChecked();
    ExportPageBreaks = dialog.PageBreaksCB->isChecked();
    OpenAfterExport = dialog.OpenCB->isChecked();

    // The options are already stored at this point, so they stay changed even when the save dialog
    // is declined and the result becomes 2.
    return ExportSaveDialog(*this, proposed) ? result : 2;
}
