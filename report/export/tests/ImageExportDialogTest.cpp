/*
 * Runs the image export dialog through ShowModal with scripted answers in place of a person,
 * checking both directions: filter properties into controls, and edited controls back into
 * properties. Expectations are registered on ScriptedUi before ShowModal is called; the lambda
 * then works on the open dialog and returns its result, and an expected save prompt supplies the
 * file name. Afterwards Prompts() shows what the save dialog was asked for. ShowModal gives 1 for
 * an accepted export and 2 for a cancelled one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "platform/testmain/ScriptedUi.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/export/ExportPageRange.h"
#include "report/export/ImageExport.h"
#include "report/export/ImageExportDialog.h"

namespace {

// Casting to a reference throws std::bad_cast if the filter opened some other dialog, so a lambda
// cannot go on with the wrong one.
TfrxIMGExportDialog &Dialog(QDialog &d)
{
    return dynamic_cast<TfrxIMGExportDialog &>(d);
}

} // namespace

TEST(ImageExportDialog, EveryControlLoadsAndStores)
{
    support::ScopedTestEngine engine;
    // Two passes with opposite settings: a check box stuck at one value, or not copied back, fails
    // in at least one of them.
    for (bool start : {false, true}) {
        SCOPED_TRACE(start);
        ScriptedUi ui;
        TfrxJPEGExport jpg(nullptr);
        jpg.CropImages = start;
        jpg.Monochrome = start;
        jpg.SeparateFiles = start;
        jpg.JPEGQuality = start ? 40 : 90;
        jpg.Resolution = start ? 300 : 96;
        jpg.PageNumbers = start ? QStringLiteral("2-3") : QString();
        ui.ExpectModal([&](QDialog &d) {
            TfrxIMGExportDialog &dialog = Dialog(d);
            EXPECT_EQ(dialog.windowTitle(), frxGet(8600));
            EXPECT_EQ(dialog.CropPage->isChecked(), start);
            EXPECT_EQ(dialog.Mono->isChecked(), start);
            EXPECT_EQ(dialog.SeparateCB->isChecked(), start);
            EXPECT_EQ(dialog.Quality->text(), start ? "40" : "90");
            EXPECT_EQ(dialog.Resolution->text(), start ? "300" : "96");
            EXPECT_TRUE(dialog.Quality->isEnabled());
            dialog.CropPage->setChecked(!start);
            dialog.Mono->setChecked(!start);
            dialog.SeparateCB->setChecked(!start);
            dialog.Quality->clear();
            // Key events go through the box's input filtering, which setText would bypass: "7x5"
            // must leave 75.
            QTest::keyClicks(dialog.Quality, start ? QStringLiteral("7x5") : QStringLiteral("9o0"));
            dialog.Resolution->clear();
            QTest::keyClicks(dialog.Resolution, start ? QStringLiteral("3oo0") : QStringLiteral("1a50"));
            TfrxExportPageRangeGroup *range = dialog.GroupPageRange;
            EXPECT_EQ(range->PageNumbersRB->isChecked(), start);
            // With AllRB chosen first, the check below passes only if typing a range moves the
            // radio button by itself.
            range->AllRB->setChecked(true);
            range->PageNumbersE->clear();
            QTest::keyClicks(range->PageNumbersE, QStringLiteral("1,x5-6"));
            EXPECT_TRUE(range->PageNumbersRB->isChecked());
            if (start) {
                d.adjustSize();
                QDir().mkpath(QStringLiteral(KILNAR_ARTEFACTS_DIR "/../image-export"));
                d.grab().save(QStringLiteral(KILNAR_ARTEFACTS_DIR "/../image-export/jpeg-dialog.png"));
            }
            QTest::mouseClick(dialog.OK, Qt::LeftButton);
            return d.result();
        });
        ui.ExpectSaveFile(QStringLiteral("/tmp/chosen.jpg"));
        EXPECT_EQ(jpg.ShowModal(), 1);
        EXPECT_EQ(jpg.CropImages, !start);
        EXPECT_EQ(jpg.Monochrome, !start);
        EXPECT_EQ(jpg.SeparateFiles, !start);
        // Letters never reach the boxes.
        EXPECT_EQ(jpg.JPEGQuality, start ? 75 : 90);
        // "3oo0" loses its two letters and gives 30; "1a50" gives 150.
        EXPECT_EQ(jpg.Resolution, start ? 30 : 150);
        EXPECT_EQ(jpg.PageNumbers, QStringLiteral("1,5-6"));
        EXPECT_EQ(jpg.FileName, QStringLiteral("/tmp/chosen.jpg"));
        const auto &file = ui.Prompts().last().file;
        EXPECT_EQ(file.filter, jpg.FilterDesc);
        EXPECT_EQ(file.defaultExt, QStringLiteral(".jpg"));
    }
}

TEST(ImageExportDialog, FormatsTempFilesAndCancelling)
{
    support::ScopedTestEngine engine;
    TfrxReport report(nullptr);
    report.TemplateFileName = QStringLiteral("/data/reports/Kiln3.fr3");
    ScriptedUi ui;
    TfrxGIFExport gif(nullptr);
    gif.Report = &report;
    gif.DefaultPath = QStringLiteral("/tmp/exports");
    gif.OverwritePrompt = true;
    ui.ExpectModal([](QDialog &d) {
        TfrxIMGExportDialog &dialog = Dialog(d);
        EXPECT_FALSE(dialog.Quality->isEnabled());
        EXPECT_FALSE(dialog.Mono->isEnabled());
        EXPECT_FALSE(dialog.SeparateCB->isHidden());
        dialog.GroupPageRange->CurPageRB->setChecked(true);
        d.adjustSize();
        QDir().mkpath(QStringLiteral(KILNAR_ARTEFACTS_DIR "/../image-export"));
        d.grab().save(QStringLiteral(KILNAR_ARTEFACTS_DIR "/../image-export/gif-dialog.png"));
        return 1;
    });
    // An empty answer cancels the save dialog, so ShowModal returns 2 although the options were
    // accepted; CurrentPageOnly is stored all the same.
    ui.ExpectSaveFile(std::nullopt);
    EXPECT_EQ(gif.ShowModal(), 2);
    EXPECT_TRUE(gif.CurrentPageOnly);
    const auto &file = ui.Prompts().last().file;
    // The proposed name is the template's base name with the filter's extension, while the folder
    // comes from DefaultPath and not from /data/reports.
    EXPECT_EQ(file.fileName, QStringLiteral("Kiln3.gif"));
    EXPECT_EQ(file.initialDir, QStringLiteral("/tmp/exports"));
    EXPECT_TRUE(file.overwritePrompt);

    // A temporary-file export hides Separate files and asks for no file name.
    TfrxPNGExport png(nullptr);
    png.ToTempFile = true;
    ui.ExpectModal([](QDialog &d) {
        TfrxIMGExportDialog &dialog = Dialog(d);
        EXPECT_TRUE(dialog.SeparateCB->isHidden());
        EXPECT_FALSE(dialog.SeparateCB->isChecked());
        EXPECT_TRUE(dialog.Mono->isEnabled());
        return 1;
    });
    EXPECT_EQ(png.ShowModal(), 1);
    EXPECT_FALSE(png.SeparateFiles);

    // Escape cancels without a save dialog.
    ui.ExpectModal([](QDialog &d) {
        QTest::keyClick(&d, Qt::Key_Escape);
        // Escape rejects the dialog, so the result here is 0, which ShowModal turns into 2.
        return d.result();
    });
    EXPECT_EQ(gif.ShowModal(), 2);
    ui.VerifyAndClear();
}

TEST(ImageExportDialog, RightToLeftMirrors)
{
    QApplication::setLayoutDirection(Qt::RightToLeft);
    TfrxIMGExportDialog dialog;
    // The direction belongs to the whole application, so it is put back at once for later tests.
    // The dialog must keep the direction it took while being built, even after this change.
    QApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(dialog.layoutDirection(), Qt::RightToLeft);
}
