/*
 * Drives the options dialog of the RTF export through ShowModal, with scripted answers in place of
 * a user. Answers are queued on ScriptedUi before the call: a modal callback reads and changes the
 * controls and returns the result, and a save prompt may follow. The filter's fields are then
 * compared with what was set in the dialog. In these tests ShowModal answers 1 for a run that may
 * go on and 2 for a cancelled one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "platform/rtl/Streams.h"
#include "platform/testmain/ScriptedUi.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/export/ExportPageRange.h"
#include "report/export/RtfExport.h"
#include "report/export/RtfExportDialog.h"

namespace {

struct BoxOption
{
    QCheckBox *TfrxRTFExportDialog::*Box;
    bool TfrxRTFExport::*Option;
};
// The same rows serve to set the options, to check and flip the boxes and to check the options
// again, so a new check box needs one more row here.
const BoxOption BoxOptions[] = {
    {&TfrxRTFExportDialog::PicturesCB, &TfrxRTFExport::ExportPictures},
    {&TfrxRTFExportDialog::WCB, &TfrxRTFExport::Wysiwyg},
    {&TfrxRTFExportDialog::PageBreaksCB, &TfrxRTFExport::ExportPageBreaks},
    {&TfrxRTFExportDialog::ContinuousCB, &TfrxRTFExport::SuppressPageHeadersFooters},
    {&TfrxRTFExportDialog::OpenCB, &TfrxRTFExport::OpenAfterExport},
};

// The cast to a reference throws std::bad_cast for another dialog, so a callback cannot go on with
// the wrong window.
TfrxRTFExportDialog &Dialog(QDialog &d)
{
    return dynamic_cast<TfrxRTFExportDialog &>(d);
}

} // namespace

TEST(RtfExportDialog, EveryControlLoadsAndStores)
{
    support::ScopedTestEngine engine;
    // Both starting values are run, so each box has to load and store true as well as false.
    for (bool start : {false, true}) {
        ScriptedUi ui;
        TfrxRTFExport rtf(nullptr);
        for (const BoxOption &b : BoxOptions)
            rtf.*b.Option = start;
        // The combo box index stands for the mode: 0 is hfText, 1 is hfPrint and 2 is hfNone.
        rtf.HeaderFooterMode = start ? hfNone : hfText;
        rtf.PageNumbers = start ? QStringLiteral("2-3") : QString();
        ui.ExpectModal([&](QDialog &d) {
            TfrxRTFExportDialog &dialog = Dialog(d);
            EXPECT_EQ(dialog.windowTitle(), frxGet(8500));
            for (const BoxOption &b : BoxOptions) {
                EXPECT_EQ((dialog.*b.Box)->isChecked(), start) << (dialog.*b.Box)->objectName().toStdString();
                (dialog.*b.Box)->setChecked(!start);
            }
            EXPECT_EQ(dialog.PColontitulCB->count(), 3);
            EXPECT_EQ(dialog.PColontitulCB->itemText(1), frxGet(8953));
            EXPECT_FALSE(dialog.PColontitulCB->isEditable());
            EXPECT_EQ(dialog.PColontitulCB->currentIndex(), start ? 2 : 0);
            dialog.PColontitulCB->setCurrentIndex(start ? 0 : 2);
            TfrxExportPageRangeGroup *range = dialog.GroupPageRange;
            EXPECT_EQ(range->PageNumbersRB->isChecked(), start);
            EXPECT_EQ(range->PageNumbersE->text(), rtf.PageNumbers);
            range->PageNumbersE->clear();
            // Key events are sent instead of setting the text: typing must select the page numbers
            // button, and the x must be gone from the stored "1,5-6".
            QTest::keyClicks(range->PageNumbersE, QStringLiteral("1,x5-6"));
            EXPECT_TRUE(range->PageNumbersRB->isChecked());
            QTest::mouseClick(dialog.OkB, Qt::LeftButton);
            return d.result();
        });
        ui.ExpectSaveFile(QStringLiteral("/tmp/chosen.rtf"));
        EXPECT_EQ(rtf.ShowModal(), 1);
        for (const BoxOption &b : BoxOptions)
            EXPECT_EQ(rtf.*b.Option, !start) << int(&b - BoxOptions);
        EXPECT_EQ(rtf.HeaderFooterMode, start ? hfText : hfNone);
        EXPECT_EQ(rtf.PageNumbers, QStringLiteral("1,5-6"));
        EXPECT_EQ(rtf.FileName, QStringLiteral("/tmp/chosen.rtf"));
        const auto &file = ui.Prompts().last().file;
        EXPECT_EQ(file.filter, frxGet(8504));
        EXPECT_EQ(file.defaultExt, QStringLiteral(".rtf"));
    }
}

TEST(RtfExportDialog, HeadersFootersForceContinuousAndCancelling)
{
    support::ScopedTestEngine engine;
    TfrxReport report(nullptr);
    report.TemplateFileName = QStringLiteral("/data/reports/Kiln3.fr3");
    ScriptedUi ui;
    TfrxRTFExport rtf(nullptr);
    rtf.Report = &report;
    rtf.DefaultPath = QStringLiteral("/tmp/exports");
    rtf.OverwritePrompt = true;
    ui.ExpectModal([](QDialog &d) {
        TfrxRTFExportDialog &dialog = Dialog(d);
        // Unchecked before the mode is chosen: with hfPrint, SuppressPageHeadersFooters must come
        // out true all the same.
        dialog.ContinuousCB->setChecked(false);
        dialog.PColontitulCB->setCurrentIndex(1);
        dialog.GroupPageRange->CurPageRB->setChecked(true);
        d.adjustSize();
        d.grab().save(QStringLiteral(KILNAR_ARTEFACTS_DIR "/rtf-export-dialog.png"));
        return 1;
    });
    // The save prompt is cancelled after the dialog was accepted. ShowModal answers 2, yet the
    // options chosen in the dialog stay in the filter.
    ui.ExpectSaveFile(std::nullopt);
    EXPECT_EQ(rtf.ShowModal(), 2);
    EXPECT_EQ(rtf.HeaderFooterMode, hfPrint);
    EXPECT_TRUE(rtf.SuppressPageHeadersFooters);
    EXPECT_TRUE(rtf.CurrentPageOnly);
    const auto &file = ui.Prompts().last().file;
    // The suggested name comes from the template: Kiln3.fr3 gives Kiln3.rtf, without the
    // template's folder.
    EXPECT_EQ(file.fileName, QStringLiteral("Kiln3.rtf"));
    EXPECT_EQ(file.initialDir, QStringLiteral("/tmp/exports"));
    EXPECT_TRUE(file.overwritePrompt);

    // Cancel in the dialog: no save dialog.
    ui.ExpectModal([](QDialog &d) {
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
    });
    EXPECT_EQ(rtf.ShowModal(), 2);

    // Writing to a caller's stream needs no window at all.
    TMemoryStream stream;
    rtf.Stream = &stream;
    EXPECT_EQ(rtf.ShowModal(), 1);
    ui.VerifyAndClear();
}

TEST(RtfExportDialog, RightToLeftMirrors)
{
    QApplication::setLayoutDirection(Qt::RightToLeft);
    TfrxRTFExportDialog dialog;
    // The direction is global to the process, so it is put back before the check, for the tests
    // that follow. A dialog that still answers right to left has kept the direction it was built
    // under.
    QApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(dialog.layoutDirection(), Qt::RightToLeft);
}
