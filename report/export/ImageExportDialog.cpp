/*
 * Builds the options dialog shared by the picture export filters and runs it from their ShowModal.
 * The filter's format first decides which boxes are enabled, then its settings fill them; only an
 * accepted dialog writes them back, after which the target file is asked for.
 */
#include "report/export/ImageExportDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gui/Ui.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/export/ExportPageRange.h"
#include "report/preview/NumberFields.h"
#include "report/export/ImageExport.h"

TfrxIMGExportDialog::TfrxIMGExportDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrxIMGExportDialog"));
    setWindowTitle(frxGet(8600));
    setLayoutDirection(QApplication::layoutDirection());

    GroupPageRange = new TfrxExportPageRangeGroup(this);
    SeparateCB = Named(new QCheckBox(frxGet(8604), GroupPageRange), "SeparateCB");
    // The box joins the range group's own grid on a new last row; the column span of -1 stretches
    // it to the right edge.
    if (auto *grid = qobject_cast<QGridLayout *>(GroupPageRange->layout()))
        grid->addWidget(SeparateCB, grid->rowCount(), 0, 1, -1);

    GroupBox1 = Named(new QGroupBox(frxGet(8601), this), "GroupBox1");
    Label2 = Named(new QLabel(frxGet(8602), GroupBox1), "Label2");
    Label1 = Named(new QLabel(frxGet(8603), GroupBox1), "Label1");
    Quality = Named(new QLineEdit(GroupBox1), "Quality");
    Resolution = Named(new QLineEdit(GroupBox1), "Resolution");
    frxNumbersOnly(Quality, false);
    frxNumbersOnly(Resolution, false);
    Label2->setBuddy(Quality);
    Label1->setBuddy(Resolution);
    CropPage = Named(new QCheckBox(frxGet(8605), GroupBox1), "CropPage");
    Mono = Named(new QCheckBox(frxGet(8606), GroupBox1), "Mono");
    {
        auto *grid = new QGridLayout(GroupBox1);
        grid->addWidget(Label2, 0, 0);
        grid->addWidget(Quality, 0, 1);
        grid->addWidget(Label1, 1, 0);
        grid->addWidget(Resolution, 1, 1);
        grid->addWidget(CropPage, 2, 0, 1, 2);
        grid->addWidget(Mono, 3, 0, 1, 2);
    }
    // A JPEG's quality as the codec takes it; more dots per inch make pictures of gigabytes.
    QHBoxLayout *buttons = ExportDialogButtons(this, OK, Cancel, [this] {
        // Quality counts only while its box is enabled, so a filter of another format is not held
        // up by a number it has no use for. The value read here is thrown away; ShowModal reads
        // the boxes again.
        int value = 0;
        return (!Quality->isEnabled() || frxReadInteger(Quality, frxFieldName(Quality), 1, 100, value))
               && frxReadInteger(Resolution, frxFieldName(Resolution), 1, 1200, value);
    });
    auto *main = new QVBoxLayout(this);
    main->addWidget(GroupPageRange);
    main->addWidget(GroupBox1);
    main->addLayout(buttons);
}

void TfrxIMGExportDialog::SetFilter(TfrxCustomImageExport *filter)
{
    // The casts also match classes derived from these filters. Disabling Mono leaves its tick as
    // it was, and ShowModal still reads it back.
    const bool jpeg = dynamic_cast<TfrxJPEGExport *>(filter) != nullptr;
    Quality->setEnabled(jpeg);
    Label2->setEnabled(jpeg);
    Mono->setEnabled(dynamic_cast<TfrxGIFExport *>(filter) == nullptr);
}

void TfrxIMGExportDialog::keyPressEvent(QKeyEvent *event)
{
    if (!ExportDialogKey(this, event, QStringLiteral("TfrxIMGExportDialog")))
        QDialog::keyPressEvent(event);
}

// ---- the filters' ShowModal --------------------------------------------------------------------

namespace {

// The box's number; an empty box keeps the old value.
int NumberOf(const QLineEdit *edit, int old)
{
    // Blanks count as empty: " 150 " gives 150, while "  " gives the old value.
    const QString text = edit->text().trimmed();
    return text.isEmpty() ? old : StrToInt(text);
}

} // namespace

int TfrxCustomImageExport::ShowModal()
{
    // With a Stream set by the caller there is nothing to ask, so the run goes on as if OK had
    // been pressed.
    if (Stream)
        return 1;
    TfrxIMGExportDialog dialog;
    dialog.SetFilter(this);
    dialog.Quality->setText(QString::number(JPEGQuality));
    dialog.Resolution->setText(QString::number(Resolution));
    dialog.CropPage->setChecked(CropImages);
    dialog.Mono->setChecked(Monochrome);
    // A temporary file means one output, so the box is cleared as well as hidden: SeparateFiles is
    // read from it below and becomes false.
    if (ToTempFile) {
        dialog.SeparateCB->setChecked(false);
        dialog.SeparateCB->setVisible(false);
    } else {
        dialog.SeparateCB->setChecked(SeparateFiles);
    }
    QString proposed = FileName;
    // Only the last extension is dropped: a template "a.b.fr3" proposes "a.b" plus DefaultExt.
    if (proposed.isEmpty() && Report && !Report->TemplateFileName.isEmpty())
        proposed = QFileInfo(Report->TemplateFileName).completeBaseName() + DefaultExt;
    dialog.GroupPageRange->Load(PageNumbers, ExportLastPage(Report));

    // Whatever else the dialog returns becomes 2, so callers see just 1 or 2. Leaving here keeps
    // the filter's picture settings untouched.
    const int result = CurrentUi().RunModal(dialog) == 1 ? 1 : 2;
    if (result != 1)
        return result;

    JPEGQuality = NumberOf(dialog.Quality, JPEGQuality);
    const int resolution = NumberOf(dialog.Resolution, Resolution);
    // A resolution below 1 could not size a picture, so the filter keeps its former one.
    if (resolution >= 1)
        Resolution = resolution;
    CropImages = dialog.CropPage->isChecked();
    Monochrome = dialog.Mono->isChecked();
    SeparateFiles = dialog.SeparateCB->isChecked();
    dialog.GroupPageRange->Store(PageNumbers, CurrentPageOnly);
    if (ToTempFile)
        return result;
    // Cancelling the save dialog cancels the export, but the options stored above stay in the
    // filter.
    return ExportSaveDialog(*this, proposed) ? result : 2;
}
