// The Excel export's options dialog through the scripted Ui: every control loads from and stores
// to its option, mismatched passwords keep the dialog open, the chunk field, the quality box, the
// save dialog; a screenshot of each tab is kept as an artefact.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "platform/testmain/ScriptedUi.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/excel/XlsExport.h"
#include "report/excel/XlsExportDialog.h"
#include "report/export/ExportPageRange.h"

namespace {

// Pairs a check box with the bool it edits. Both are pointers to members, so one table serves the
// fresh dialog and filter that each pass of a test creates, and an option is read as f.*b.Option.
struct BoxOption
{
    QCheckBox *TfrxBIFFExportDialog::*Box;
    bool TfrxBIFFExport::*Option;
};
// Holds the plain one-to-one pairs. The quality box maps to a number and the sheet choice to radio
// buttons, so the test handles those by hand.
const BoxOption BoxOptions[] = {
    {&TfrxBIFFExportDialog::OpenCB, &TfrxBIFFExport::OpenAfterExport},
    {&TfrxBIFFExportDialog::cbGridLines, &TfrxBIFFExport::GridLines},
    {&TfrxBIFFExportDialog::cbFit, &TfrxBIFFExport::FitPages},
    {&TfrxBIFFExportDialog::cbPictures, &TfrxBIFFExport::Pictures},
    {&TfrxBIFFExportDialog::cbDelEmptyRows, &TfrxBIFFExport::DeleteEmptyRows},
    {&TfrxBIFFExportDialog::cbFormulas, &TfrxBIFFExport::ExportFormulas},
};

// The same pairing for text fields. An entry's index goes into its test text ("old 0", "old 1" and
// so on), so two fields wired to each other's options would show up as a mismatch.
struct EditOption
{
    QLineEdit *TfrxBIFFExportDialog::*Edit;
    QString TfrxBIFFExport::*Option;
};
const EditOption EditOptions[] = {
    {&TfrxBIFFExportDialog::edTitle, &TfrxBIFFExport::Title},
    {&TfrxBIFFExportDialog::edAuthor, &TfrxBIFFExport::Author},
    {&TfrxBIFFExportDialog::edKeywords, &TfrxBIFFExport::Keywords},
    {&TfrxBIFFExportDialog::edRevision, &TfrxBIFFExport::Revision},
    {&TfrxBIFFExportDialog::edAppName, &TfrxBIFFExport::AppName},
    {&TfrxBIFFExportDialog::edSubject, &TfrxBIFFExport::Subject},
    {&TfrxBIFFExportDialog::edCategory, &TfrxBIFFExport::Category},
    {&TfrxBIFFExportDialog::edCompany, &TfrxBIFFExport::Company},
    {&TfrxBIFFExportDialog::edManager, &TfrxBIFFExport::Manager},
};

// Casting to a reference throws std::bad_cast if some other dialog comes up, so a wrong dialog
// can't lead to a null pointer being used.
TfrxBIFFExportDialog &Dialog(QDialog &d)
{
    return dynamic_cast<TfrxBIFFExportDialog &>(d);
}

} // namespace

TEST(BIFFExportDialog, EveryControlLoadsFromAndStoresToItsOption)
{
    TfrxReport report(nullptr);
    // Two passes with opposite starting values make the boxes go from off to on and from on to
    // off. A control that ignored its option could match in one pass but not in both.
    for (bool start : {false, true}) {
        ScriptedUi ui;
        TfrxBIFFExport f(nullptr);
        f.Report = &report;
        for (const BoxOption &b : BoxOptions)
            f.*b.Option = start;
        for (const EditOption &e : EditOptions)
            f.*e.Option = QStringLiteral("old %1").arg(int(&e - EditOptions));
        f.Comment = QStringLiteral("old\ncomment");
        // A filled range must open the group on the page numbers button, an empty one on the
        // button for all pages.
        f.PageNumbers = start ? QStringLiteral("2-3") : QString();
        // The quality box stands for two numbers: 2 shows it checked, 10 unchecked. Flipping it
        // must therefore turn 2 into 10 and 10 into 2.
        f.Inaccuracy = start ? 2 : 10;
        f.SingleSheet = start;
        // A password is already set, so the empty fields found below prove that the dialog does
        // not show a stored one.
        f.SetPassword(QStringLiteral("old"));
        // The lambda is only registered here and runs inside ShowModal below, so f must still hold
        // its starting values when the lambda compares them with the controls.
        ui.ExpectModal([&](QDialog &d) {
            TfrxBIFFExportDialog &dialog = Dialog(d);
            EXPECT_EQ(dialog.PageControl->count(), 4);
            EXPECT_EQ(dialog.windowTitle(), frxGet(9182));
            EXPECT_EQ(dialog.PageControl->tabText(1), frxGet(9153));
            EXPECT_EQ(dialog.rbChunks->text(), frxGet(9159));
            for (const BoxOption &b : BoxOptions) {
                EXPECT_EQ((dialog.*b.Box)->isChecked(), start) << (dialog.*b.Box)->objectName().toStdString();
                (dialog.*b.Box)->setChecked(!start);
            }
            for (const EditOption &e : EditOptions) {
                // The filter still has the old text while the dialog is open, so it serves as the
                // expected value. The new text is looked for after ShowModal.
                EXPECT_EQ((dialog.*e.Edit)->text(), f.*e.Option);
                (dialog.*e.Edit)->setText(QStringLiteral("new %1").arg(int(&e - EditOptions)));
            }
            EXPECT_EQ(dialog.edComment->toPlainText(), "old\ncomment");
            dialog.edComment->setPlainText(QStringLiteral("new\ncomment"));
            EXPECT_EQ(dialog.cbPreciseQuality->isChecked(), start);
            dialog.cbPreciseQuality->setChecked(!start);
            EXPECT_EQ(dialog.rbSingle->isChecked(), start);
            EXPECT_EQ(dialog.rbOriginal->isChecked(), !start);
            // The field offers 50 although no chunk size was set. As the chunks button is never
            // chosen here, this offer must not reach the filter, whose ChunkSize stays 0.
            EXPECT_EQ(dialog.edChunk->text(), "50");
            // Both password fields start empty and take at most 255 characters.
            EXPECT_TRUE(dialog.edPass1->text().isEmpty());
            EXPECT_TRUE(dialog.edPass2->text().isEmpty());
            EXPECT_EQ(dialog.edPass1->maxLength(), 255);
            EXPECT_EQ(dialog.edPass1->echoMode(), QLineEdit::Password);
            // Non-ASCII letters show that the password passes through the dialog unchanged.
            dialog.edPass1->setText(QStringLiteral("секрет"));
            dialog.edPass2->setText(QStringLiteral("секрет"));
            (start ? dialog.rbOriginal : dialog.rbSingle)->setChecked(true);
            TfrxExportPageRangeGroup *range = dialog.GroupPageRange;
            EXPECT_EQ(range->PageNumbersRB->isChecked(), start);
            // Going back to all pages first makes the next check meaningful: it is the typing that
            // has to select the page numbers button.
            range->AllRB->setChecked(true);
            // Key clicks go through the field's own key handling, which setText would bypass. The
            // letter has to be dropped on the way, leaving "1,4-5".
            QTest::keyClicks(range->PageNumbersE, QStringLiteral("1,a4-5"));
            EXPECT_TRUE(range->PageNumbersRB->isChecked());
            QTest::mouseClick(dialog.OkB, Qt::LeftButton);
            return d.result();
        });
        // The save dialog follows the accepted options dialog, so its answer is queued second.
        ui.ExpectSaveFile(QStringLiteral("/tmp/chosen.xls"));
        EXPECT_EQ(f.ShowModal(), 1);
        ui.VerifyAndClear();
        for (const BoxOption &b : BoxOptions)
            EXPECT_EQ(f.*b.Option, !start) << int(&b - BoxOptions);
        for (const EditOption &e : EditOptions)
            EXPECT_EQ(f.*e.Option, QStringLiteral("new %1").arg(int(&e - EditOptions)));
        EXPECT_EQ(f.Comment, "new\ncomment");
        EXPECT_EQ(f.Password(), QStringLiteral("секрет"));
        EXPECT_EQ(f.SingleSheet, !start);
        EXPECT_EQ(f.ChunkSize(), 0);
        EXPECT_EQ(double(f.Inaccuracy), start ? 10.0 : 2.0);
        // Typing adds to the text already loaded. With "2-3" in the field the result is
        // "2-31,4-5", and with an empty field it is "1,4-5".
        EXPECT_EQ(f.PageNumbers, start ? QStringLiteral("2-31,4-5") : QStringLiteral("1,4-5"));
        EXPECT_EQ(f.FileName, "/tmp/chosen.xls");
        // The recorded prompts can still be read after VerifyAndClear. The save dialog came last,
        // so it is the last entry.
        const auto &file = ui.Prompts().last().file;
        EXPECT_EQ(file.filter, "Microsoft Excel 97/2000/XP (*.xls)|*.xls|All files|*.*");
        EXPECT_EQ(file.defaultExt, ".xls");
    }
}

TEST(BIFFExportDialog, MismatchedPasswordsKeepTheDialogOpen)
{
    ScriptedUi ui;
    TfrxBIFFExport f(nullptr);
    f.FileName = QStringLiteral("/tmp/before.xls");
    ui.ExpectModal([&](QDialog &d) {
        TfrxBIFFExportDialog &dialog = Dialog(d);
        dialog.edPass1->setText(QStringLiteral("one"));
        dialog.edPass2->setText(QStringLiteral("two"));
        QTest::mouseClick(dialog.OkB, Qt::LeftButton);
        // Zero is the result of a dialog that has not been closed yet. The handler goes on using
        // the same dialog after the refused click.
        EXPECT_EQ(d.result(), 0);
        // The refusal also has to bring the tab with the password fields to the front.
        EXPECT_EQ(dialog.PageControl->currentWidget(), dialog.tsProt);
        // Corrected, the dialog closes and takes the password.
        dialog.edPass2->setText(QStringLiteral("one"));
        QTest::mouseClick(dialog.OkB, Qt::LeftButton);
        return d.result();
    });
    // Registered before ShowModal, because the message comes up during the first click inside the
    // handler. The queue order is dialog, message, save dialog.
    ui.ExpectMessage(frxGet(9179), MsgButton::Ok);
    ui.ExpectSaveFile(QStringLiteral("/tmp/after.xls"));
    EXPECT_EQ(f.ShowModal(), 1);
    EXPECT_EQ(f.Password(), "one");
    EXPECT_EQ(f.FileName, "/tmp/after.xls");
}

TEST(BIFFExportDialog, ChunkFieldAndCancel)
{
    // Letters and the minus never reach the box; a box left empty keeps the dialog open (the
    // message is among the number field tests).
    struct Case
    {
        // The keys typed into the chunk field. "-5" arrives as "5" and is accepted, while "abc"
        // leaves the field empty.
        const char *text;
        // The expected return of ShowModal: 1 for an accepted dialog, 2 for a cancelled one.
        int result;
        // The chunk size the filter must end up with. It stays 0 when the dialog was not accepted.
        int chunk;
    } cases[] = {{"abc", 2, 0}, {"-5", 1, 5}, {"120", 1, 120}};
    for (const Case &c : cases) {
        ScriptedUi ui;
        TfrxBIFFExport f(nullptr);
        ui.ExpectModal([&](QDialog &d) {
            TfrxBIFFExportDialog &dialog = Dialog(d);
            // Without clearing, the keys would be added to the 50 offered by default.
            dialog.edChunk->clear();
            QTest::keyClicks(dialog.edChunk, QString::fromLatin1(c.text));
            // Digits that reach the field must select the chunks button by themselves. In the
            // "abc" case nothing arrives, so the button's state is left open there.
            EXPECT_TRUE(dialog.rbChunks->isChecked() || c.result == 2);
            // Chosen explicitly so that the "abc" case also reaches the check of the empty field
            // when OK is clicked.
            dialog.rbChunks->setChecked(true);
            // With this box checked no save dialog is expected, so none is queued. The filter has
            // to supply a name itself, which the last check of the loop tests by its ending.
            dialog.cbAutoCreateFile->setChecked(true);
            if (c.result == 2)
                ui.ExpectMessage(QString(), MsgButton::Ok);
            QTest::mouseClick(dialog.OkB, Qt::LeftButton);
            // After the refused click the dialog is still open with result 0. That is turned into
            // 2, so the case ends as if the user had cancelled.
            return d.result() == QDialog::Accepted ? 1 : 2;
        });
        EXPECT_EQ(f.ShowModal(), c.result) << c.text;
        EXPECT_EQ(f.ChunkSize(), c.chunk) << c.text;
        EXPECT_EQ(f.FileName.endsWith(".xls"), c.result == 1);
    }
    // The second half accepts the options but cancels the save dialog. The whole call must then
    // count as cancelled and leave the file name as it was.
    ScriptedUi ui;
    TfrxBIFFExport f(nullptr);
    f.FileName = QStringLiteral("/tmp/kept.xls");
    ui.ExpectModal([](QDialog &) { return int(QDialog::Accepted); });
    ui.ExpectSaveFile(std::nullopt);
    EXPECT_EQ(f.ShowModal(), 2);
    EXPECT_EQ(f.FileName, "/tmp/kept.xls");
}

TEST(BIFFExportDialog, ScreenshotsOfTheTabs)
{
    // Shown directly, without a filter and without a modal loop, since just the look of the tabs
    // is wanted.
    TfrxBIFFExportDialog dialog;
    dialog.resize(480, 420);
    dialog.show();
    const QString folder = QStringLiteral(KILNAR_XLS_ARTEFACTS_DIR);
    QDir().mkpath(folder);
    for (int i = 0; i < dialog.PageControl->count(); ++i) {
        dialog.PageControl->setCurrentIndex(i);
        // Runs the event loop briefly so that the newly selected tab is laid out and painted
        // before it is grabbed.
        QTest::qWait(10);
        const QImage shot = dialog.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        shot.save(folder + QStringLiteral("/xls-dialog-tab%1.png").arg(i));
    }
}
