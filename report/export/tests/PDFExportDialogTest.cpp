/*
 * Drives the PDF export's option dialog through a script of user answers and compares what its
 * controls show and store with the filter's fields. A handler is queued on the scripted UI first,
 * ShowModal then opens the dialog and runs it, and the fields are read once ShowModal has
 * returned. The save dialog, where one is expected, is queued after the option dialog because it
 * comes up second. The later tests leave the dialog: they watch the desktop hooks after an export
 * run and the filter's entry in the global list of export filters.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>

#include "platform/gui/Desktop.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/ScriptedUi.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/core/tests/support/ViewTestKit.h"
#include "report/export/ExportPageRange.h"
#include "report/export/PDFExportDialog.h"
#include "report/export/tests/PDFTestTools.h"

using namespace pdftest;

namespace {

// The check boxes of the dialog with the option each one stands for.
struct BoxOption
{
    // Pointers to members rather than to objects: the table is built once, and each pass of a test
    // applies it to the dialog and filter alive at that moment.
    QCheckBox *TfrxPDFExportDialog::*Box;
    bool TfrxPDFExport::*Option;
};
const BoxOption BoxOptions[] = {
    {&TfrxPDFExportDialog::OpenCB, &TfrxPDFExport::OpenAfterExport},
    {&TfrxPDFExportDialog::CompressedCB, &TfrxPDFExport::Compressed},
    {&TfrxPDFExportDialog::EmbeddedCB, &TfrxPDFExport::EmbeddedFonts},
    {&TfrxPDFExportDialog::PrintOptCB, &TfrxPDFExport::PrintOptimized},
    {&TfrxPDFExportDialog::OutlineCB, &TfrxPDFExport::Outline},
    {&TfrxPDFExportDialog::BackgrCB, &TfrxPDFExport::Background},
    {&TfrxPDFExportDialog::HideToolbarCB, &TfrxPDFExport::HideToolbar},
    {&TfrxPDFExportDialog::HideMenubarCB, &TfrxPDFExport::HideMenubar},
    {&TfrxPDFExportDialog::HideWindowUICB, &TfrxPDFExport::HideWindowUI},
    {&TfrxPDFExportDialog::FitWindowCB, &TfrxPDFExport::FitWindow},
    {&TfrxPDFExportDialog::CenterWindowCB, &TfrxPDFExport::CenterWindow},
    {&TfrxPDFExportDialog::PrintScalingCB, &TfrxPDFExport::PrintScaling},
};

struct EditOption
{
    QLineEdit *TfrxPDFExportDialog::*Edit;
    QString TfrxPDFExport::*Option;
};
// A row's position serves as its test value, for example "old 2" and "new 2" for the subject, so
// two edits wired to each other's option would show the wrong number instead of passing.
const EditOption EditOptions[] = {
    {&TfrxPDFExportDialog::TitleE, &TfrxPDFExport::Title},
    {&TfrxPDFExportDialog::AuthorE, &TfrxPDFExport::Author},
    {&TfrxPDFExportDialog::SubjectE, &TfrxPDFExport::Subject},
    {&TfrxPDFExportDialog::KeywordsE, &TfrxPDFExport::Keywords},
    {&TfrxPDFExportDialog::CreatorE, &TfrxPDFExport::Creator},
    {&TfrxPDFExportDialog::ProducerE, &TfrxPDFExport::Producer},
    {&TfrxPDFExportDialog::OwnPassE, &TfrxPDFExport::OwnerPassword},
    {&TfrxPDFExportDialog::UserPassE, &TfrxPDFExport::UserPassword},
};

TfrxPDFExportDialog &Dialog(QDialog &d)
{
    return dynamic_cast<TfrxPDFExportDialog &>(d);
}

} // namespace

TEST(PDFExportDialog, EveryControlLoadsFromAndStoresToItsOption)
{
    support::ScopedTestEngine engine;
    TfrxReport report(nullptr);
    // Set for both passes, so the outline box must come up ticked even when the Outline option
    // starts as false.
    report.PreviewOptions()->OutlineVisible = true;
    // Two passes with opposite start values: a box that ignored its option would agree with one
    // pass and fail the other.
    for (bool start : {false, true}) {
        ScriptedUi ui;
        TfrxPDFExport pdf(nullptr);
        pdf.Report = &report;
        for (const BoxOption &b : BoxOptions)
            pdf.*b.Option = start;
        for (const EditOption &e : EditOptions)
            pdf.*e.Option = QStringLiteral("old %1").arg(int(&e - EditOptions));
        pdf.Quality = 70;
        pdf.PageNumbers = start ? QStringLiteral("2-3") : QString();
        pdf.SetProtectionFlags(start ? TfrxPDFEncBits{ePrint, eModify, eCopy, eAnnot} : TfrxPDFEncBits{});
        ui.ExpectModal([&](QDialog &d) {
            TfrxPDFExportDialog &dialog = Dialog(d);
            EXPECT_EQ(dialog.PageControl1->count(), 4);
            for (const BoxOption &b : BoxOptions) {
                // The outline box shows the report's choice, the others the options.
                const bool expected = b.Option == &TfrxPDFExport::Outline ? true : start;
                EXPECT_EQ((dialog.*b.Box)->isChecked(), expected) << (dialog.*b.Box)->objectName().toStdString();
                (dialog.*b.Box)->setChecked(!expected);
            }
            for (const EditOption &e : EditOptions) {
                EXPECT_EQ((dialog.*e.Edit)->text(), pdf.*e.Option);
                (dialog.*e.Edit)->setText(QStringLiteral("new %1").arg(int(&e - EditOptions)));
            }
            EXPECT_EQ(dialog.OwnPassE->echoMode(), QLineEdit::Password);
            EXPECT_EQ(dialog.QualityE->text(), QStringLiteral("70"));
            dialog.QualityE->clear();
            // Typed key by key because setText would bypass any filter on the keyboard input; the
            // x is refused and 8 and 5 remain.
            QTest::keyClicks(dialog.QualityE, QStringLiteral("8x5"));
            EXPECT_EQ(dialog.QualityE->text(), QStringLiteral("85"));
            for (QCheckBox *box : {dialog.PrintCB, dialog.ModCB, dialog.CopyCB, dialog.AnnotCB}) {
                EXPECT_EQ(box->isChecked(), start);
                box->setChecked(!start);
            }
            TfrxExportPageRangeGroup *range = dialog.GroupPageRange;
            EXPECT_EQ(range->PageNumbersRB->isChecked(), start);
            EXPECT_EQ(range->PageNumbersE->text(), pdf.PageNumbers);
            // Picks the other button first, so that finding "Pages:" checked after the typing
            // proves the typing switched it.
            range->AllRB->setChecked(true);
            // Typing picks "Pages:"; letters do not get in.
            QTest::keyClicks(range->PageNumbersE, QStringLiteral("1,a4-5"));
            EXPECT_TRUE(range->PageNumbersRB->isChecked());
            QTest::mouseClick(dialog.OkB, Qt::LeftButton);
            return d.result();
        });
        ui.ExpectSaveFile(QStringLiteral("/tmp/chosen.pdf"));
        EXPECT_EQ(pdf.ShowModal(), 1);
        for (const BoxOption &b : BoxOptions)
            EXPECT_EQ(pdf.*b.Option, b.Option == &TfrxPDFExport::Outline ? false : !start)
                << int(&b - BoxOptions);
        for (const EditOption &e : EditOptions)
            EXPECT_EQ(pdf.*e.Option, QStringLiteral("new %1").arg(int(&e - EditOptions)));
        EXPECT_EQ(pdf.Quality, 85);
        // The boxes were flipped, so the pass that began with all four rights ends with none. None
        // is -64; the four rights add 4, 8, 16 and 32, together 60, which gives -4.
        EXPECT_EQ(pdf.PermissionValue(), start ? -64 : -4);
        // The typed "1,4-5" is appended to the text already there: after "2-3" that makes
        // "2-31,4-5", and in the empty box it stands alone.
        EXPECT_EQ(pdf.PageNumbers, start ? QStringLiteral("2-31,4-5") : QStringLiteral("1,4-5"));
        EXPECT_FALSE(pdf.CurrentPageOnly);
        EXPECT_EQ(pdf.FileName, QStringLiteral("/tmp/chosen.pdf"));
        const auto &file = ui.Prompts().last().file;
        EXPECT_EQ(file.filter, pdf.FilterDesc);
        EXPECT_EQ(file.defaultExt, QStringLiteral(".pdf"));
    }
}

TEST(PDFExportDialog, TitlePageChoiceQualityAndCancelling)
{
    support::ScopedTestEngine engine;
    TfrxReport report(nullptr);
    report.ReportOptions()->Name = QStringLiteral("Drying run");
    report.TemplateFileName = QStringLiteral("/data/reports/Kiln3.fr3");
    ScriptedUi ui;
    TfrxPDFExport pdf(nullptr);
    pdf.Report = &report;
    pdf.DefaultPath = QStringLiteral("/tmp/exports");
    pdf.OverwritePrompt = true;
    // The current page; an emptied quality box keeps the value; the save dialog is cancelled.
    ui.ExpectModal([](QDialog &d) {
        TfrxPDFExportDialog &dialog = Dialog(d);
        EXPECT_EQ(dialog.TitleE->text(), QStringLiteral("Drying run"));
        EXPECT_FALSE(dialog.OutlineCB->isEnabled());
        dialog.GroupPageRange->CurPageRB->setChecked(true);
        dialog.QualityE->clear();
        return 1;
    });
    ui.ExpectSaveFile(std::nullopt);
    // Cancelling the save dialog makes the whole call return 2, yet the choices made in the option
    // dialog have already been stored, as the next checks show.
    EXPECT_EQ(pdf.ShowModal(), 2);
    EXPECT_EQ(pdf.Title, QStringLiteral("Drying run"));
    EXPECT_TRUE(pdf.CurrentPageOnly);
    EXPECT_TRUE(pdf.PageNumbers.isEmpty());
    EXPECT_EQ(pdf.Quality, 95);
    const auto &file = ui.Prompts().last().file;
    // Derived from the template's name: "/data/reports/Kiln3.fr3" loses its folder and extension
    // and gains ".pdf".
    EXPECT_EQ(file.fileName, QStringLiteral("Kiln3.pdf"));
    EXPECT_EQ(file.initialDir, QStringLiteral("/tmp/exports"));
    EXPECT_TRUE(file.overwritePrompt);

    // Cancel in the dialog: no save dialog.
    ui.ExpectModal([](QDialog &d) {
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
    });
    EXPECT_EQ(pdf.ShowModal(), 2);

    // Writing to a caller's stream needs no dialog.
    TMemoryStream stream;
    pdf.Stream = &stream;
    EXPECT_EQ(pdf.ShowModal(), 1);
    ui.VerifyAndClear();
}

// The embedded-fonts box says what the export does: text in a face without a file of its own
// (Arial, stood in for by a metric-compatible face) is embedded in any case, so the box is ticked
// and cannot be cleared; with faces that have their own files the box follows the option.
TEST(PDFExportDialog, EmbeddedFontsBoxSaysWhatIsDone)
{
    support::ScopedTestEngine engine;
    const struct {
        const char *font;
        bool always;
    } cases[] = {{"Arial", true}, {"DejaVu Sans", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.font);
        TfrxReport report(nullptr);
        auto *page = new TfrxReportPage(&report);
        auto *memo = new TfrxMemoView(page);
        memo->Font()->SetName(QString::fromLatin1(c.font));
        TfrxPDFExport pdf(nullptr);
        pdf.Report = &report;
        // Switched off, so that a ticked box can only be the font's doing: Arial gives ticked and
        // disabled, DejaVu Sans unticked and enabled.
        pdf.EmbeddedFonts = false;
        ScriptedUi ui;
        ui.ExpectModal([&](QDialog &d) {
            TfrxPDFExportDialog &dialog = Dialog(d);
            EXPECT_EQ(dialog.EmbeddedCB->isChecked(), c.always);
            EXPECT_EQ(dialog.EmbeddedCB->isEnabled(), !c.always);
            return 2;
        });
        EXPECT_EQ(pdf.ShowModal(), 2);
        ui.VerifyAndClear();
    }
}

TEST(PDFExportDialog, OpenAfterExportOpensTheFileWrittenOnly)
{
    QStringList opened;
    // The hook collects the paths over both runs; it refers to the local list and is taken out
    // again once they are done.
    SetDesktopOpenerForTesting([&](const QString &path) { opened << path; });
    QTemporaryDir dir;
    auto pdf = FixedExport();
    pdf->OpenAfterExport = true;
    pdf->FileName = dir.filePath("open.pdf");
    ASSERT_TRUE(Walk(*pdf, 1, nullptr));
    TMemoryStream stream;
    pdf->Stream = &stream;
    // Without a name the second run has only the stream to write to, and there is no file to open;
    // the list must still hold just the first path.
    pdf->FileName.clear();
    ASSERT_TRUE(Walk(*pdf, 1, nullptr));
    SetDesktopOpenerForTesting(nullptr);
    EXPECT_EQ(opened, QStringList{dir.filePath("open.pdf")});
}

// With no viewer on the desktop the file stays written and the user is told so, and where it is.
TEST(PDFExportDialog, OpenAfterExportWithoutAViewerSaysWhereTheFileIs)
{
    SetDesktopViewerForTesting([](const QString &) { return false; });
    QTemporaryDir dir;
    auto pdf = FixedExport();
    pdf->OpenAfterExport = true;
    pdf->FileName = dir.filePath("shown.pdf");
    ScriptedUi ui;
    // The message is matched by its full text, built from the same resource with the path filled
    // in, so a message without the path would not be accepted.
    ui.ExpectMessage(
        [&](const ScriptedUi::Prompt &p) {
            return p.text == Format(frxResources()->Get(QStringLiteral("clNoViewer")), {dir.filePath("shown.pdf")});
        },
        MsgButton::Ok);
    // The run still counts as a success: a missing viewer is reported but does not turn a written
    // document into a failed export.
    EXPECT_TRUE(Walk(*pdf, 1, nullptr));
    ui.VerifyAndClear();
    SetDesktopViewerForTesting(nullptr);
    EXPECT_TRUE(QFileInfo(dir.filePath("shown.pdf")).size() > 0);
}

TEST(PDFExportDialog, TheFilterRegistersWithItsTexts)
{
    // The list is global and may already hold other filters, so the test compares with the count
    // before; the new filter then sits at that index, being the last.
    const int before = frxExportFilters()->Count();
    {
        TfrxPDFExport pdf(nullptr);
        ASSERT_EQ(frxExportFilters()->Count(), before + 1);
        EXPECT_EQ(frxExportFilters()->GetExportFilterItem(before)->Filter, &pdf);
        EXPECT_EQ(pdf.GetDescription(), frxResources()->Get(QStringLiteral("PDFexport")));
        EXPECT_EQ(pdf.FilterDesc, frxGet(8707));
        EXPECT_TRUE(pdf.FilterDesc.endsWith(QStringLiteral("|*.pdf")));
        EXPECT_EQ(pdf.DefaultExt, QStringLiteral(".pdf"));
        EXPECT_EQ(pdf.PermissionValue(), -4);
        EXPECT_EQ(pdf.Author, QStringLiteral("ZovaRizoza"));
        EXPECT_EQ(pdf.Quality, 95);

        // The published options, as a stored form sets them.
        const QStringList names = support::PublishedNames(TfrxPDFExport::StaticClass());
        // Stored forms find these options by name, so renaming one would leave such forms unable
        // to set it.
        for (const char *name : {"Compressed", "EmbeddedFonts", "EmbedFontsIfProtected", "OpenAfterExport", "PrintOptimized",
                                 "Outline", "Background", "HTMLTags", "Quality", "Title", "Author", "Subject", "Keywords",
                                 "Creator", "Producer", "UserPassword", "OwnerPassword", "ProtectionFlags", "HideToolbar",
                                 "HideMenubar", "HideWindowUI", "FitWindow", "CenterWindow", "PrintScaling", "FileName"})
            EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
        // Brackets are accepted on the way in and left off on the way out. Print and copy add 4
        // and 16 to the base of -64, giving -44.
        SetSetProp(&pdf, QStringLiteral("ProtectionFlags"), QStringLiteral("[ePrint,eCopy]"));
        EXPECT_EQ(pdf.PermissionValue(), -44);
        EXPECT_EQ(GetSetProp(&pdf, QStringLiteral("ProtectionFlags")), QStringLiteral("ePrint,eCopy"));
    }
    // The inner block has destroyed the filter, and its destruction must take the entry out of the
    // list, or the list would keep a pointer to a dead object.
    EXPECT_EQ(frxExportFilters()->Count(), before);
}
