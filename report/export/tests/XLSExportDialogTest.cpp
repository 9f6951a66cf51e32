// The options dialog of the spreadsheet export by automation: every box loads from the filter and
// stores back, Continuous stands for two options, a temporary-file export hides "Open Excel after
// export", and the save dialog decides the result.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "platform/testmain/ScriptedUi.h"
#include "report/core/Resources.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/export/ExportPageRange.h"
#include "report/export/XLSExport.h"
#include "report/export/XLSExportDialog.h"

namespace {

// Pairs a check box with the export option it edits, both as member pointers, so one table drives
// three loops: setting the options, checking and flipping the boxes, and checking what was stored.
// A row added to the table is covered in all of them.
struct BoxOption
{
    QCheckBox *TfrxXLSExportDialog::*Box;
    bool TfrxXLSExport::*Option;
};
const BoxOption BoxOptions[] = {
    {&TfrxXLSExportDialog::MergeCB, &TfrxXLSExport::MergeCells},
    {&TfrxXLSExportDialog::WCB, &TfrxXLSExport::Wysiwyg},
    {&TfrxXLSExportDialog::PicturesCB, &TfrxXLSExport::ExportPictures},
    {&TfrxXLSExportDialog::AsTextCB, &TfrxXLSExport::AsText},
    {&TfrxXLSExportDialog::BackgrCB, &TfrxXLSExport::Background},
    {&TfrxXLSExportDialog::FastExpCB, &TfrxXLSExport::FastExport},
    {&TfrxXLSExportDialog::PageBreaksCB, &TfrxXLSExport::PageBreaks},
    {&TfrxXLSExportDialog::GridCB, &TfrxXLSExport::GridLines},
    {&TfrxXLSExportDialog::OpenExcelCB, &TfrxXLSExport::OpenExcelAfterExport},
};

// A cast to a reference throws std::bad_cast when another dialog comes up, so callers need no null
// check.
TfrxXLSExportDialog &Dialog(QDialog &d)
{
    return dynamic_cast<TfrxXLSExportDialog &>(d);
}

} // namespace

TEST(XLSExportDialog, EveryControlLoadsAndStores)
{
    support::ScopedTestEngine engine;
    // Each pass starts from one state and ends in the opposite one, so a box or option stuck at
    // either value fails in one of the two.
    for (bool start : {false, true}) {
        ScriptedUi ui;
        TfrxXLSExport xls(nullptr);
        for (const BoxOption &b : BoxOptions)
            xls.*b.Option = start;
        // Continuous is checked when empty lines are off or page headers and footers suppressed.
        xls.EmptyLines = !start;
        // Kept false in both passes, so EmptyLines alone decides how Continuous loads: with start
        // true, EmptyLines is false and the box must come up checked.
        xls.SuppressPageHeadersFooters = false;
        xls.PageNumbers = start ? QStringLiteral("2-3") : QString();
        // Scripted before ShowModal, because the handler has to act while that call is still
        // running.
        ui.ExpectModal([&](QDialog &d) {
            TfrxXLSExportDialog &dialog = Dialog(d);
            EXPECT_EQ(dialog.windowTitle(), frxGet(8000));
            EXPECT_EQ(d.size(), QSize(277, 320));
            for (const BoxOption &b : BoxOptions) {
                EXPECT_EQ((dialog.*b.Box)->isChecked(), start) << (dialog.*b.Box)->objectName().toStdString();
                (dialog.*b.Box)->setChecked(!start);
            }
            EXPECT_EQ(dialog.ContinuousCB->isChecked(), start);
            dialog.ContinuousCB->setChecked(!start);
            TfrxExportPageRangeGroup *range = dialog.GroupPageRange;
            EXPECT_EQ(range->PageNumbersRB->isChecked(), start);
            range->PageNumbersE->clear();
            // Typed key by key so that the edit's own input handling sees each character: the x is
            // dropped, and "1,5-6" is what gets stored.
            QTest::keyClicks(range->PageNumbersE, QStringLiteral("1,x5-6"));
            EXPECT_TRUE(range->PageNumbersRB->isChecked());
            if (!start)
                d.grab().save(QStringLiteral(KILNAR_ARTEFACTS_DIR "/xls-export-dialog.png"));
            QTest::mouseClick(dialog.OkB, Qt::LeftButton);
            return d.result();
        });
        ui.ExpectSaveFile(QStringLiteral("/tmp/chosen.xls"));
        EXPECT_EQ(xls.ShowModal(), 1);
        for (const BoxOption &b : BoxOptions)
            EXPECT_EQ(xls.*b.Option, !start) << int(&b - BoxOptions);
        // Continuous was left at !start and drives the two options in opposite directions: when
        // checked, EmptyLines becomes false and SuppressPageHeadersFooters true.
        EXPECT_EQ(xls.EmptyLines, start);
        EXPECT_EQ(xls.SuppressPageHeadersFooters, !start);
        EXPECT_EQ(xls.PageNumbers, QStringLiteral("1,5-6"));
        EXPECT_EQ(xls.FileName, QStringLiteral("/tmp/chosen.xls"));
        const auto &file = ui.Prompts().last().file;
        EXPECT_EQ(file.filter, frxGet(8009));
        EXPECT_EQ(file.defaultExt, QStringLiteral(".xls"));
        ui.VerifyAndClear();
    }
}

TEST(XLSExportDialog, TempFileAndCancel)
{
    support::ScopedTestEngine engine;
    ScriptedUi ui;
    TfrxXLSExport xls(nullptr);
    xls.ToTempFile = true;
    xls.OpenExcelAfterExport = true;
    ui.ExpectModal([](QDialog &d) {
        // isHidden reports an explicit hide of the box itself, while isVisible would also be false
        // merely because a parent is not shown.
        EXPECT_TRUE(Dialog(d).OpenExcelCB->isHidden());
        return 1;
    });
    // No save prompt is scripted here: a temporary-file export is accepted without asking for a
    // name.
    EXPECT_EQ(xls.ShowModal(), 1);
    EXPECT_FALSE(xls.OpenExcelAfterExport);

    xls.ToTempFile = false;
    ui.ExpectModal([](QDialog &) { return 1; });
    // No file name stands for a cancelled save dialog, which turns the accepted options dialog
    // into result 2.
    ui.ExpectSaveFile(std::nullopt);
    EXPECT_EQ(xls.ShowModal(), 2);

    ui.ExpectModal([](QDialog &d) {
        // Escape cancels the options dialog itself, so no save prompt is scripted, and the result
        // is again 2.
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
    });
    EXPECT_EQ(xls.ShowModal(), 2);
    ui.VerifyAndClear();
}
