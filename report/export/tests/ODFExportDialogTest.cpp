/*
 * Drives the settings dialog of the ODS and ODT exports through ShowModal, with scripted answers
 * in place of a user. The answers are given before ShowModal is called: first a handler that
 * inspects and works the open dialog, then the outcome of the save prompt. After the call the
 * tests compare the filter's fields and the result, 1 to go on and 2 for cancelled. Temporary
 * files, streams and a right-to-left layout have their own cases.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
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
#include "report/export/ODFExport.h"
#include "report/export/ODFExportDialog.h"

namespace {

// Pairs a check box with the filter option it shows, as member pointers, so that one loop can set,
// check and flip them on any dialog and filter.
struct BoxOption
{
    QCheckBox *TfrxODFExportDialog::*Box;
    bool TfrxODFExport::*Option;
};
const BoxOption BoxOptions[] = {
    {&TfrxODFExportDialog::WCB, &TfrxODFExport::Wysiwyg},
    {&TfrxODFExportDialog::ContinuousCB, &TfrxODFExport::SingleSheet},
    {&TfrxODFExportDialog::PageBreaksCB, &TfrxODFExport::ExportPageBreaks},
    {&TfrxODFExportDialog::BackgrCB, &TfrxODFExport::Background},
    {&TfrxODFExportDialog::OpenCB, &TfrxODFExport::OpenAfterExport},
};

// The reference cast throws std::bad_cast if another dialog than the expected one comes up.
TfrxODFExportDialog &Dialog(QDialog &d)
{
    return dynamic_cast<TfrxODFExportDialog &>(d);
}

} // namespace

TEST(ODFExportDialog, EveryControlLoadsAndStores)
{
    support::ScopedTestEngine engine;
    // Both start values are needed: with one alone, a box that ignores its option but happens to
    // start in that state would pass the loading check.
    for (bool text : {false, true})
        for (bool start : {false, true}) {
            ScriptedUi ui;
            std::unique_ptr<TfrxODFExport> odf;
            if (text)
                odf = std::make_unique<TfrxODTExport>(nullptr);
            else
                odf = std::make_unique<TfrxODSExport>(nullptr);
            // The raw pointer is taken because std::unique_ptr has no ->* operator.
            for (const BoxOption &b : BoxOptions)
                odf.get()->*b.Option = start;
            // A given range must preselect the page numbers button, an empty one must leave it
            // off.
            odf->PageNumbers = start ? QStringLiteral("2-3") : QString();
            ui.ExpectModal([&](QDialog &d) {
                TfrxODFExportDialog &dialog = Dialog(d);
                EXPECT_EQ(dialog.windowTitle(), frxResources()->Get(text ? QStringLiteral("ODTExport") : QStringLiteral("ODSExport")));
                // At least the designed size; larger where the language's texts need it.
                EXPECT_GE(d.width(), 277);
                EXPECT_GE(d.height(), 263);
                for (const BoxOption &b : BoxOptions) {
                    EXPECT_EQ((dialog.*b.Box)->isChecked(), start) << (dialog.*b.Box)->objectName().toStdString();
                    (dialog.*b.Box)->setChecked(!start);
                }
                TfrxExportPageRangeGroup *range = dialog.GroupPageRange;
                EXPECT_EQ(range->PageNumbersRB->isChecked(), start);
                range->PageNumbersE->clear();
                // Typed as single keys, so the field's own key handling runs: the x is lost and
                // "1,5-6" is stored. Typing must also select the button when it was off.
                QTest::keyClicks(range->PageNumbersE, QStringLiteral("1,x5-6"));
                EXPECT_TRUE(range->PageNumbersRB->isChecked());
                if (!text && !start)
                    d.grab().save(QStringLiteral(KILNAR_ARTEFACTS_DIR "/odf-export-dialog.png"));
                QTest::mouseClick(dialog.OkB, Qt::LeftButton);
                return d.result();
            });
            const QString chosen = text ? QStringLiteral("/tmp/chosen.odt") : QStringLiteral("/tmp/chosen.ods");
            ui.ExpectSaveFile(chosen);
            EXPECT_EQ(odf->ShowModal(), 1);
            for (const BoxOption &b : BoxOptions)
                EXPECT_EQ(odf.get()->*b.Option, !start) << int(&b - BoxOptions);
            EXPECT_EQ(odf->PageNumbers, QStringLiteral("1,5-6"));
            EXPECT_EQ(odf->FileName, chosen);
            EXPECT_GT(double(odf->CreationTime), 40000.0);
            // The save prompt comes after the dialog, so it is the last one recorded.
            const auto &file = ui.Prompts().last().file;
            EXPECT_EQ(file.filter, odf->FilterDesc);
            EXPECT_EQ(file.defaultExt, text ? QStringLiteral(".odt") : QStringLiteral(".ods"));
        }
}

TEST(ODFExportDialog, TempFileCancelAndStream)
{
    support::ScopedTestEngine engine;
    ScriptedUi ui;
    TfrxODSExport ods(nullptr);
    // Into a temporary file: no "Open after export", no save dialog.
    ods.ToTempFile = true;
    // Set to true beforehand, so that the false expected below shows that ShowModal cleared it.
    ods.OpenAfterExport = true;
    ui.ExpectModal([](QDialog &d) {
        TfrxODFExportDialog &dialog = Dialog(d);
        EXPECT_TRUE(dialog.OpenCB->isHidden());
        return 1;
    });
    EXPECT_EQ(ods.ShowModal(), 1);
    EXPECT_FALSE(ods.OpenAfterExport);

    // A cancelled save dialog cancels.
    ods.ToTempFile = false;
    ui.ExpectModal([](QDialog &) { return 1; });
    ui.ExpectSaveFile(std::nullopt);
    EXPECT_EQ(ods.ShowModal(), 2);

    // Escape in the dialog: no save dialog.
    ui.ExpectModal([](QDialog &d) {
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
    });
    EXPECT_EQ(ods.ShowModal(), 2);

    // With a stream as the target ShowModal succeeds with no answer scripted, neither for the
    // dialog nor for a file name.
    TMemoryStream stream;
    ods.Stream = &stream;
    EXPECT_EQ(ods.ShowModal(), 1);
    ui.VerifyAndClear();
}

TEST(ODFExportDialog, RightToLeftMirrors)
{
    QApplication::setLayoutDirection(Qt::RightToLeft);
    TfrxODFExportDialog dialog;
    // Restored before the check, for the direction is shared by the whole process. Qt passes the
    // change on to open windows that follow the application, so the dialog stays mirrored only if
    // it set its own direction when constructed.
    QApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(dialog.layoutDirection(), Qt::RightToLeft);
}
