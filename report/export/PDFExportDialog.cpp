/*
 * Builds the options dialog of the PDF export and moves the settings between it and the export
 * filter. The dialog class only creates and arranges widgets; it keeps no copy of the options and
 * applies nothing itself. ShowModal of the filter drives it: it settles a few defaults, copies the
 * filter's fields into the widgets, runs the dialog, and on OK copies the widgets back into the
 * fields before asking for a file name. An option added to the dialog therefore needs a widget in
 * the constructor, a line before RunModal and a line after it.
 */
#include "report/export/PDFExportDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/graphics/FontEngine.h"
#include "platform/gui/Ui.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportOptions.h"
#include "report/core/Resources.h"
#include "report/export/ExportPageRange.h"
#include "report/preview/NumberFields.h"
#include "report/export/PDFExport.h"

// Creates the four tabs and then the button row. A group box is created before the controls that
// name it as parent, and its layout is filled once those controls exist. Apart from the quality
// field's starting text no values are set here, so the caller has to load the widgets before
// running the dialog.
TfrxPDFExportDialog::TfrxPDFExportDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrxPDFExportDialog"));
    setWindowTitle(frxGet(8700));
    setLayoutDirection(QApplication::layoutDirection());

    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    // The dialog is as wide as its tabs need: none hides behind scroll arrows or is shortened.
    PageControl1->setUsesScrollButtons(false);
    PageControl1->setElideMode(Qt::ElideNone);

    // Export
    ExportPage = Named(new QWidget, "ExportPage");
    GroupPageRange = new TfrxExportPageRangeGroup(ExportPage);
    GroupQuality = Named(new QGroupBox(frxGet(8), ExportPage), "GroupQuality");
    CompressedCB = Named(new QCheckBox(frxGet(8701), GroupQuality), "CompressedCB");
    EmbeddedCB = Named(new QCheckBox(frxGet(8702), GroupQuality), "EmbeddedCB");
    PrintOptCB = Named(new QCheckBox(frxGet(8703), GroupQuality), "PrintOptCB");
    OutlineCB = Named(new QCheckBox(frxGet(8704), GroupQuality), "OutlineCB");
    BackgrCB = Named(new QCheckBox(frxGet(8705), GroupQuality), "BackgrCB");
    OpenCB = Named(new QCheckBox(frxGet(8706), GroupQuality), "OpenCB");
    Label2 = Named(new QLabel(frxGet(8602), GroupQuality), "Label2");
    // The starting 100 is a placeholder for a dialog run on its own: ShowModal overwrites it with
    // the filter's Quality, 95 unless changed.
    QualityE = Named(new QLineEdit(QStringLiteral("100"), GroupQuality), "QualityE");
    frxNumbersOnly(QualityE, false);
    Label2->setBuddy(QualityE);
    {
        // Two columns: compression, font embedding and print optimisation on the left; outline,
        // background and the quality field on the right. The nested row keeps the label and its
        // edit together in one grid cell.
        auto *grid = new QGridLayout(GroupQuality);
        grid->addWidget(CompressedCB, 0, 0);
        grid->addWidget(EmbeddedCB, 1, 0);
        grid->addWidget(PrintOptCB, 2, 0);
        grid->addWidget(OutlineCB, 0, 1);
        grid->addWidget(BackgrCB, 1, 1);
        auto *quality = new QHBoxLayout;
        quality->addWidget(Label2);
        quality->addWidget(QualityE);
        grid->addLayout(quality, 2, 1);
        auto *column = new QVBoxLayout(ExportPage);
        column->addWidget(GroupPageRange);
        column->addWidget(GroupQuality);
        // OpenCB was created inside GroupQuality, but adding it to this layout makes ExportPage
        // its parent, so it stands below the group and not in it.
        column->addWidget(OpenCB);
        column->addStretch();
    }
    // The page was created without a parent; addTab hands it to the tab widget, which destroys it
    // along with the dialog. The other three tabs work the same way.
    PageControl1->addTab(ExportPage, frxGet(107));

    // Information
    InfoPage = Named(new QWidget, "InfoPage");
    DocInfoGB = Named(new QGroupBox(frxGet(8971), InfoPage), "DocInfoGB");
    {
        auto *form = new QFormLayout(DocInfoGB);
        // Makes one label and edit pair and adds it as a form row. The pointers are taken by
        // reference because the new widgets have to land in the dialog's members, where ShowModal
        // finds them.
        const auto row = [&](QLabel *&label, QLineEdit *&edit, int id, const char *labelName, const char *editName) {
            label = Named(new QLabel(frxGet(id), DocInfoGB), labelName);
            edit = Named(new QLineEdit(DocInfoGB), editName);
            label->setBuddy(edit);
            form->addRow(label, edit);
        };
        row(TitleL, TitleE, 8973, "TitleL", "TitleE");
        row(AuthorL, AuthorE, 8974, "AuthorL", "AuthorE");
        row(SubjectL, SubjectE, 8975, "SubjectL", "SubjectE");
        row(KeywordsL, KeywordsE, 8976, "KeywordsL", "KeywordsE");
        row(CreatorL, CreatorE, 8977, "CreatorL", "CreatorE");
        row(ProducerL, ProducerE, 8978, "ProducerL", "ProducerE");
        auto *column = new QVBoxLayout(InfoPage);
        column->addWidget(DocInfoGB);
        column->addStretch();
    }
    PageControl1->addTab(InfoPage, frxGet(8972));

    // Security
    SecurityPage = Named(new QWidget, "SecurityPage");
    SecGB = Named(new QGroupBox(frxGet(8979), SecurityPage), "SecGB");
    {
        auto *form = new QFormLayout(SecGB);
        OwnPassL = Named(new QLabel(frxGet(8964), SecGB), "OwnPassL");
        OwnPassE = Named(new QLineEdit(SecGB), "OwnPassE");
        UserPassL = Named(new QLabel(frxGet(8965), SecGB), "UserPassL");
        UserPassE = Named(new QLineEdit(SecGB), "UserPassE");
        // Both edits mask what they show, including the current passwords that ShowModal loads
        // into them; text() still gives the real characters.
        for (QLineEdit *e : {OwnPassE, UserPassE})
            e->setEchoMode(QLineEdit::Password);
        OwnPassL->setBuddy(OwnPassE);
        UserPassL->setBuddy(UserPassE);
        form->addRow(OwnPassL, OwnPassE);
        form->addRow(UserPassL, UserPassE);
    }
    PermGB = Named(new QGroupBox(frxGet(8980), SecurityPage), "PermGB");
    PrintCB = Named(new QCheckBox(frxGet(8966), PermGB), "PrintCB");
    ModCB = Named(new QCheckBox(frxGet(8967), PermGB), "ModCB");
    CopyCB = Named(new QCheckBox(frxGet(8968), PermGB), "CopyCB");
    AnnotCB = Named(new QCheckBox(frxGet(8969), PermGB), "AnnotCB");
    {
        auto *column = new QVBoxLayout(PermGB);
        for (QCheckBox *box : {PrintCB, ModCB, CopyCB, AnnotCB})
            column->addWidget(box);
        auto *page = new QVBoxLayout(SecurityPage);
        page->addWidget(SecGB);
        page->addWidget(PermGB);
        page->addStretch();
    }
    PageControl1->addTab(SecurityPage, frxGet(8962));

    // Viewer
    ViewerPage = Named(new QWidget, "ViewerPage");
    ViewerGB = Named(new QGroupBox(frxGet(8982), ViewerPage), "ViewerGB");
    HideToolbarCB = Named(new QCheckBox(frxGet(8983), ViewerGB), "HideToolbarCB");
    HideMenubarCB = Named(new QCheckBox(frxGet(8984), ViewerGB), "HideMenubarCB");
    HideWindowUICB = Named(new QCheckBox(frxGet(8985), ViewerGB), "HideWindowUICB");
    FitWindowCB = Named(new QCheckBox(frxGet(8986), ViewerGB), "FitWindowCB");
    CenterWindowCB = Named(new QCheckBox(frxGet(8987), ViewerGB), "CenterWindowCB");
    PrintScalingCB = Named(new QCheckBox(frxGet(8988), ViewerGB), "PrintScalingCB");
    {
        auto *column = new QVBoxLayout(ViewerGB);
        for (QCheckBox *box :
             {HideToolbarCB, HideMenubarCB, HideWindowUICB, FitWindowCB, CenterWindowCB, PrintScalingCB})
            column->addWidget(box);
        auto *page = new QVBoxLayout(ViewerPage);
        page->addWidget(ViewerGB);
        page->addStretch();
    }
    PageControl1->addTab(ViewerPage, frxGet(8981));

    // The lambda answers whether the quality text reads as a whole number from 1 to 100: 95 is
    // accepted, 0 and 101 are not. The number it reads is dropped, and ShowModal converts the text
    // again after OK.
    QHBoxLayout *buttons = ExportDialogButtons(this, OkB, CancelB, [this] {
        int quality = 0;
        return frxReadInteger(QualityE, frxFieldName(QualityE), 1, 100, quality);
    });
    auto *main = new QVBoxLayout(this);
    main->addWidget(PageControl1);
    main->addLayout(buttons);
}

// The shared export dialog handling sees each key first; QDialog's own treatment of Enter and
// Escape applies only to keys it leaves unhandled.
void TfrxPDFExportDialog::keyPressEvent(QKeyEvent *event)
{
    if (!ExportDialogKey(this, event, QStringLiteral("TfrxPDFExportDialog")))
        QDialog::keyPressEvent(event);
}

// ---- the filter's ShowModal ------------------------------------------------------------------

namespace {

// A text font the report names that has no file of its own goes in under a metric-compatible
// stand-in, and a stand-in is embedded whatever the option says (its glyph codes are its file's).
bool EmbedsFontsAnyway(TfrxReport *report)
{
    // Without a report there are no fonts to look at, and the embedding option alone decides.
    if (!report)
        return false;
    TList *objects = report->GetAllObjects();
    for (int i = 0; i < objects->Count(); ++i) {
        const auto *memo = dynamic_cast<TfrxCustomMemoView *>(objects->Item<TfrxComponent>(i));
        if (!memo)
            continue;
        const QString name = memo->Font()->Name();
        if (QString::compare(FontResolver::Resolve(name, {}).Family, name, Qt::CaseInsensitive) != 0)
            return true;
    }
    return false;
}

} // namespace

// Answers 1 to go ahead with the export and 2 when the dialog or the file prompt was cancelled.
// Title, Outline and, for a temporary file, OpenAfterExport are set before the dialog runs, so
// these keep their new values even after a cancel.
int TfrxPDFExport::ShowModal()
{
    if (Title.isEmpty() && Report)
        Title = Report->ReportOptions()->Name;
    // An export into a caller's stream asks nothing: the options stay as the caller set them,
    // except that an empty title has just been filled from the report.
    if (Stream)
        return 1;
    // Whatever Outline held before is replaced by the preview's setting, or by true without a
    // report. Stream exports have already returned and keep their own value.
    Outline = Report ? Report->PreviewOptions()->OutlineVisible : true;

    TfrxPDFExportDialog dialog;
    dialog.OpenCB->setVisible(!ToTempFile);
    // Has to come before the checkbox is loaded from this field further down, so that the hidden
    // box starts unchecked.
    if (ToTempFile)
        OpenAfterExport = false;
    // A file name already set wins. Otherwise the template's name is used up to its last dot, so
    // "sales.2.abc" proposes "sales.2" plus the default extension.
    QString proposed = FileName;
    if (proposed.isEmpty() && !ToTempFile && Report && !Report->TemplateFileName.isEmpty())
        proposed = QFileInfo(Report->TemplateFileName).completeBaseName() + DefaultExt;

    dialog.OpenCB->setChecked(OpenAfterExport);
    dialog.CompressedCB->setChecked(Compressed);
    // The box says what the export does: with a stand-in font the fonts are embedded in any case.
    const bool embedded = EmbedsFontsAnyway(Report);
    dialog.EmbeddedCB->setChecked(EmbeddedFonts || embedded);
    dialog.EmbeddedCB->setEnabled(!embedded);
    dialog.PrintOptCB->setChecked(PrintOptimized);
    dialog.OutlineCB->setChecked(Outline);
    // When the preview's outline is off, the box is unchecked and greyed, so the user can drop the
    // outline here but not turn it on.
    dialog.OutlineCB->setEnabled(Outline);
    dialog.BackgrCB->setChecked(Background);
    dialog.QualityE->setText(QString::number(Quality));
    dialog.GroupPageRange->Load(PageNumbers, ExportLastPage(Report));
    dialog.OwnPassE->setText(OwnerPassword);
    dialog.UserPassE->setText(UserPassword);
    const TfrxPDFEncBits flags = ProtectionFlags();
    dialog.PrintCB->setChecked(flags.Contains(ePrint));
    dialog.ModCB->setChecked(flags.Contains(eModify));
    dialog.CopyCB->setChecked(flags.Contains(eCopy));
    dialog.AnnotCB->setChecked(flags.Contains(eAnnot));
    dialog.TitleE->setText(Title);
    dialog.AuthorE->setText(Author);
    dialog.SubjectE->setText(Subject);
    dialog.KeywordsE->setText(Keywords);
    dialog.CreatorE->setText(Creator);
    dialog.ProducerE->setText(Producer);
    dialog.HideToolbarCB->setChecked(HideToolbar);
    dialog.HideMenubarCB->setChecked(HideMenubar);
    dialog.HideWindowUICB->setChecked(HideWindowUI);
    dialog.FitWindowCB->setChecked(FitWindow);
    dialog.CenterWindowCB->setChecked(CenterWindow);
    dialog.PrintScalingCB->setChecked(PrintScaling);

    // Any modal result other than 1 becomes 2, and the return below leaves before the widgets are
    // copied back.
    int result = CurrentUi().RunModal(dialog) == 1 ? 1 : 2;
    if (result != 1)
        return result;

    OwnerPassword = dialog.OwnPassE->text();
    UserPassword = dialog.UserPassE->text();
    // The set is put together anew from the four boxes instead of changing the old flags, so
    // clearing a box withdraws that permission.
    TfrxPDFEncBits chosen;
    if (dialog.PrintCB->isChecked())
        chosen = chosen + TfrxPDFEncBits{ePrint};
    if (dialog.ModCB->isChecked())
        chosen = chosen + TfrxPDFEncBits{eModify};
    if (dialog.CopyCB->isChecked())
        chosen = chosen + TfrxPDFEncBits{eCopy};
    if (dialog.AnnotCB->isChecked())
        chosen = chosen + TfrxPDFEncBits{eAnnot};
    SetProtectionFlags(chosen);
    dialog.GroupPageRange->Store(PageNumbers, CurrentPageOnly);
    OpenAfterExport = dialog.OpenCB->isChecked() && !ToTempFile;
    Compressed = dialog.CompressedCB->isChecked();
    EmbeddedFonts = dialog.EmbeddedCB->isChecked();
    PrintOptimized = dialog.PrintOptCB->isChecked();
    Outline = dialog.OutlineCB->isChecked();
    Background = dialog.BackgrCB->isChecked();
    // Checked when OK was pressed.
    bool ok = false;
    const int quality = dialog.QualityE->text().toInt(&ok);
    // Text that does not convert leaves the previous Quality in place instead of storing the 0
    // that toInt returns on failure.
    if (ok)
        Quality = quality;
    Title = dialog.TitleE->text();
    Author = dialog.AuthorE->text();
    Subject = dialog.SubjectE->text();
    Keywords = dialog.KeywordsE->text();
    Creator = dialog.CreatorE->text();
    Producer = dialog.ProducerE->text();
    HideToolbar = dialog.HideToolbarCB->isChecked();
    HideMenubar = dialog.HideMenubarCB->isChecked();
    HideWindowUI = dialog.HideWindowUICB->isChecked();
    FitWindow = dialog.FitWindowCB->isChecked();
    CenterWindow = dialog.CenterWindowCB->isChecked();
    PrintScaling = dialog.PrintScalingCB->isChecked();

    // The file prompt comes last, after the options are stored: cancelling it stops the export
    // with 2, but the choices made in the dialog remain in the filter. A temporary file needs no
    // prompt.
    if (!ToTempFile) {
        if (!ExportSaveDialog(*this, proposed))
            result = 2;
    }
    return result;
}
