/*
 * Builds the options dialog of the HTML export and runs it for the filter. ShowModal copies the
 * filter's options into the controls, runs the dialog, and after OK copies the controls back
 * before it asks for the output file. The dialog itself only holds the controls and keeps no
 * export state. A run with a Stream skips both dialogs, and a cancelled options dialog leaves the
 * options as they were.
 */
#include "report/export/HTMLExportDialog.h"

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
#include "report/export/HTMLExport.h"

// Each control is a child of the dialog or of GroupQuality, so Qt deletes them with the dialog and
// no destructor is needed.
TfrxHTMLExportDialog::TfrxHTMLExportDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrxHTMLExportDialog"));
    setWindowTitle(frxGet(8200));
    setLayoutDirection(QApplication::layoutDirection());

    GroupPageRange = new TfrxExportPageRangeGroup(this);
    GroupQuality = Named(new QGroupBox(frxGet(8), this), "GroupQuality");
    StylesCB = Named(new QCheckBox(frxGet(8202), GroupQuality), "StylesCB");
    PicsSameCB = Named(new QCheckBox(frxGet(8204), GroupQuality), "PicsSameCB");
    FixWidthCB = Named(new QCheckBox(frxGet(8205), GroupQuality), "FixWidthCB");
    NavigatorCB = Named(new QCheckBox(frxGet(8206), GroupQuality), "NavigatorCB");
    MultipageCB = Named(new QCheckBox(frxGet(8207), GroupQuality), "MultipageCB");
    BackgrCB = Named(new QCheckBox(frxGet(8209), GroupQuality), "BackgrCB");
    PicturesL = Named(new QLabel(frxGet(8203), GroupQuality), "PicturesL");
    PicturesCB = Named(new QComboBox(GroupQuality), "PicturesCB");
    // ShowModal works with the positions in this list, both to select the current format and to
    // read the choice back, so a change of order or a new entry must be matched there.
    PicturesCB->addItems({frxGet(8313), QStringLiteral("JPEG"), QStringLiteral("BMP"), QStringLiteral("GIF")});
    PicturesL->setBuddy(PicturesCB);
    OpenCB = Named(new QCheckBox(frxGet(8201), this), "OpenCB");
    {
        auto *grid = new QGridLayout(GroupQuality);
        grid->addWidget(StylesCB, 0, 0);
        grid->addWidget(PicsSameCB, 1, 0);
        grid->addWidget(FixWidthCB, 2, 0);
        grid->addWidget(NavigatorCB, 0, 1);
        grid->addWidget(MultipageCB, 1, 1);
        grid->addWidget(BackgrCB, 2, 1);
        auto *pictures = new QHBoxLayout;
        pictures->addWidget(PicturesL);
        pictures->addWidget(PicturesCB, 1);
        grid->addLayout(pictures, 3, 0, 1, 2);
    }
    QHBoxLayout *buttons = ExportDialogButtons(this, OkB, CancelB);
    auto *main = new QVBoxLayout(this);
    main->addWidget(GroupPageRange);
    main->addWidget(GroupQuality);
    main->addWidget(OpenCB);
    main->addStretch();
    main->addLayout(buttons);
    FitExportDialog(this, QSize(290, 302));
}

void TfrxHTMLExportDialog::keyPressEvent(QKeyEvent *event)
{
    // A key the shared export handler does not take goes on to QDialog, which keeps its usual
    // Enter and Escape handling.
    if (!ExportDialogKey(this, event, QStringLiteral("TfrxHTMLExportDialog")))
        QDialog::keyPressEvent(event);
}

// ---- the filter's ShowModal ------------------------------------------------------------------

int TfrxHTMLExport::ShowModal()
{
    if (Stream)
        return 1;
    TfrxHTMLExportDialog dialog;
    // A file name already set wins; otherwise the template's name is used without its folder and
    // last extension, so "sales.v2.frm" proposes "sales.v2" followed by DefaultExt.
    QString proposed = FileName;
    if (proposed.isEmpty() && Report && !Report->TemplateFileName.isEmpty())
        proposed = QFileInfo(Report->TemplateFileName).completeBaseName() + DefaultExt;

    dialog.OpenCB->setChecked(OpenAfterExport);
    dialog.StylesCB->setChecked(ExportStyles);
    dialog.PicsSameCB->setChecked(PicsInSameFolder);
    dialog.FixWidthCB->setChecked(FixedWidth);
    dialog.NavigatorCB->setChecked(Navigator);
    dialog.MultipageCB->setChecked(Multipage);
    dialog.BackgrCB->setChecked(Background);
    int entry = 1;  // "JPEG" stands for every type it does not list
    if (!ExportPictures)
        entry = 0;
    else if (PictureType == gpBMP)
        entry = 2;
    else if (PictureType == gpGIF)
        entry = 3;
    dialog.PicturesCB->setCurrentIndex(entry);
    dialog.GroupPageRange->Load(PageNumbers, ExportLastPage(Report));

    // The answer is 1 for OK and 2 for everything else; leaving here on 2 comes before the first
    // option is changed.
    int result = CurrentUi().RunModal(dialog) == 1 ? 1 : 2;
    if (result != 1)
        return result;

    dialog.GroupPageRange->Store(PageNumbers, CurrentPageOnly);
    OpenAfterExport = dialog.OpenCB->isChecked();
    ExportStyles = dialog.StylesCB->isChecked();
    PicsInSameFolder = dialog.PicsSameCB->isChecked();
    FixedWidth = dialog.FixWidthCB->isChecked();
    Navigator = dialog.NavigatorCB->isChecked();
    Multipage = dialog.MultipageCB->isChecked();
    Background = dialog.BackgrCB->isChecked();
    const int chosen = dialog.PicturesCB->currentIndex();
    ExportPictures = chosen > 0;
    // Indexed by the combo box position. Position 0 is "None", where ExportPictures is already
    // false and the type is merely a valid value; an index outside 0 to 3, such as -1 for no
    // selection, falls back to it as well.
    static const int types[] = {gpPNG, gpJPG, gpBMP, gpGIF};
    PictureType = types[chosen >= 0 && chosen < 4 ? chosen : 0];

    // Refusing the save dialog cancels the export, but the options stored above stay changed and
    // show up when the dialog is next opened.
    if (!ExportSaveDialog(*this, proposed))
        result = 2;
    return result;
}
