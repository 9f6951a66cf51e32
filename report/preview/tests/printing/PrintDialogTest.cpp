// The print dialog on the private print server's queues, offscreen, with the scripted Ui.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <gtest/gtest.h>

#include "PrintServer.h"
#include "platform/gui/Desktop.h"
#include "platform/rtl/AppPaths.h"
#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/ScriptedUi.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/preview/PreviewHooks.h"
#include "report/preview/PrintDialog.h"
#include "report/preview/Printers.h"
#include "report/preview/ProgressForm.h"

namespace {

// Both names must exist as queues on the server the tests run against; Screenshots expects the
// printer box to hold two entries.
const QString kRaw = QStringLiteral("kilnar-raw");
const QString kPs = QStringLiteral("kilnar-ps");

// setCurrentIndex() alone does not emit activated(), which Qt keeps for a choice made by the user.
// Emitting it by hand lets handlers connected to that signal run as they would after a click.
void ChooseIn(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// The name has to be in the list: findText() gives -1 for an unknown one, which would clear the
// selection and announce index -1.
void ChoosePrinter(TfrxPrintDialog &d, const QString &name)
{
    ChooseIn(d.PrintersCB, d.PrintersCB->findText(name));
}

// One row of the table in Scenarios. act runs on the shown dialog and must also queue the answers
// for prompts that OK will raise, because accept() comes right after it.
struct Scenario {
    const char *name;
    std::function<void(TfrxPrintDialog &, ScriptedUi &)> act;
    // Pressing OK does not imply Accepted. A refused OK leaves the dialog open with its result
    // still 0, which equals Rejected, so those rows pair true with Rejected.
    bool pressOk; // OK, else Cancel
    int result;   // QDialog::Accepted or Rejected
    // May be null when the common checks at the end of the loop are enough.
    std::function<void(const TfrxPrintDialog &, const TfrxPrintOptions &)> check;
};

} // namespace

TEST(PrintDialog, Scenarios)
{
    TfrxPrinters *printers = frxPrinters();
    ASSERT_TRUE(printers->HasPhysicalPrinters());
    // Declared before the table because its lambdas hold it by reference; the directory goes away
    // with the test.
    QTemporaryDir tmp;
    // A lambda rather than a string, so that the name is asked of whichever printer is current
    // when the scenario runs, not when the table is built.
    const auto a4Name = [] { return frxPrinters()->GetCurrentPrinter()->Papers().Name(frxPrinters()->GetCurrentPrinter()->PaperIndex(9)); };

    const Scenario scenarios[] = {
        {"current page stores the preview's page number",
         [](TfrxPrintDialog &d, ScriptedUi &) {
             // The preview's page number is stored as text: page 3 becomes the list "3".
             d.Report->PreviewPages()->PreviewPageNo = 3;
             d.CurPageRB->setChecked(true);
         },
         true, QDialog::Accepted,
         [](const TfrxPrintDialog &, const TfrxPrintOptions &o) { EXPECT_EQ(o.PageNumbers, QStringLiteral("3")); }},
        {"a printer lacking the chosen sheet falls back to the default sheet",
         [](TfrxPrintDialog &d, ScriptedUi &) {
             ChoosePrinter(d, kPs);
             // The sheet box is disabled until a print mode is chosen, so the mode comes before
             // the sheet.
             ChooseIn(d.PrintModeCB, 1);
             ChooseIn(d.PagPageSizeCB, d.PagPageSizeCB->findText(QStringLiteral("Letter")));
             // Rules out both -1, Letter not being listed, and 0, the default entry. A failed
             // ASSERT leaves only this lambda; the loop still goes on to press OK.
             ASSERT_GT(d.PagPageSizeCB->currentIndex(), 0);
             ChoosePrinter(d, kRaw);
             // The sheet list belongs to the printer, so the switch must drop Letter. The default
             // entry is then what OK stores, as 256.
             EXPECT_EQ(d.PagPageSizeCB->currentText(), frxResources()->Get(QStringLiteral("pgDefault")));
         },
         true, QDialog::Accepted,
         [](const TfrxPrintDialog &, const TfrxPrintOptions &o) { EXPECT_EQ(o.PrintOnSheet, 256); }},
        {"split mode proposes A4",
         [&](TfrxPrintDialog &d, ScriptedUi &) {
             EXPECT_FALSE(d.PagPageSizeCB->isEnabled());
             ChooseIn(d.PrintModeCB, 1);
             EXPECT_TRUE(d.PagPageSizeCB->isEnabled());
             // The proposal is checked by name here and by paper code 9 after OK, which covers the
             // way from the list entry back to the stored number.
             EXPECT_EQ(d.PagPageSizeCB->currentText(), a4Name());
         },
         true, QDialog::Accepted,
         [](const TfrxPrintDialog &, const TfrxPrintOptions &o) {
             EXPECT_EQ(o.PrintMode, pmSplit);
             EXPECT_EQ(o.PrintOnSheet, 9);
         }},
        {"the printer's properties with vertical duplex",
         [](TfrxPrintDialog &d, ScriptedUi &ui) {
             ChoosePrinter(d, kPs);
             // Queued before the click, since the click opens the properties dialog modally. The
             // handler plays the user, and its return value stands for the way the dialog was
             // closed.
             ui.ExpectModal([](QDialog &props) {
                 auto *duplex = props.findChild<QComboBox *>(QStringLiteral("DuplexCB"));
                 // Looked up by the entry's data, so the test depends neither on the order of the
                 // entries nor on the loaded language.
                 duplex->setCurrentIndex(duplex->findData(DMDUP_VERTICAL));
                 return int(QDialog::Accepted);
             });
             d.PropButton->click();
             // The choice made in the properties has to come back into the print dialog's own
             // duplex box; after OK it reads as Duplex 1.
             EXPECT_EQ(d.DuplexCB->currentText(), frxResources()->Get(QStringLiteral("dupVert")));
         },
         true, QDialog::Accepted,
         [](const TfrxPrintDialog &d, const TfrxPrintOptions &) {
             EXPECT_EQ(d.Duplex, 1);
             frxPrinters()->GetCurrentPrinter()->EndDoc();
         }},
        {"Cancel brings the earlier printer back",
         [](TfrxPrintDialog &d, ScriptedUi &) {
             // Picks whichever queue is not selected, so the printer really changes before Cancel.
             // The loop starts on kRaw, so this moves to kPs, and the index check after the loop's
             // reject() expects kRaw again.
             ChoosePrinter(d, d.PrintersCB->currentText() == kRaw ? kPs : kRaw);
         },
         false, QDialog::Rejected, nullptr},
        {"printing to a file takes the extension .prn",
         [&](TfrxPrintDialog &d, ScriptedUi &ui) {
             d.FileCB->setChecked(true);
             // The save dialog appears only during OK, so its answer is queued here. The .txt
             // ending is replaced, not extended: out.txt becomes out.prn.
             ui.ExpectSaveFile(tmp.filePath(QStringLiteral("out.txt")));
         },
         true, QDialog::Accepted,
         [&](const TfrxPrintDialog &, const TfrxPrintOptions &) {
             EXPECT_EQ(frxPrinters()->GetCurrentPrinter()->FileName(), tmp.filePath(QStringLiteral("out.prn")));
             // The printer object outlives this dialog, so the file name is cleared before the
             // next scenario uses the printer.
             frxPrinters()->GetCurrentPrinter()->SetFileName(QString());
         }},
        // Letters never reach the page list; a list naming no page there is, or copies the box
        // cannot take, keep the dialog open with a message naming the field.
        {"a page list of no page is refused",
         [](TfrxPrintDialog &d, ScriptedUi &ui) {
             d.PageNumbersRB->setChecked(true);
             // Key events pass through the edit's input filter, which drops the letters; the field
             // stays empty.
             QTest::keyClicks(d.PageNumbersE, QStringLiteral("abc"));
             EXPECT_EQ(d.PageNumbersE->text(), QString());
             // setText() goes past the input filter, so this list reaches the check made on OK. 0
             // lies before the first page, and 99999999999 is far beyond 2147483647, the largest
             // 32-bit int.
             d.PageNumbersE->setText(QStringLiteral("0,99999999999"));
             ui.ExpectMessage(
                 [](const ScriptedUi::Prompt &p) {
                     // The message starts with the field's caption, its colon removed and ": "
                     // added again, and ends with a sample of a valid list.
                     return p.text.startsWith(frxGet(5).remove(u':').trimmed() + QStringLiteral(": "))
                            && p.text.endsWith(QStringLiteral("1,3,5-12."));
                 },
                 MsgButton::Ok);
         },
         true, QDialog::Rejected,
         [](const TfrxPrintDialog &, const TfrxPrintOptions &o) { EXPECT_EQ(o.PageNumbers, QString()); }},
        {"no copies are refused",
         [](TfrxPrintDialog &d, ScriptedUi &ui) {
             // Written into the spin box's inner line edit, because setValue(0) would be clamped
             // to the box's range and the check would never see the 0.
             d.CopiesE->findChild<QLineEdit *>()->setText(QStringLiteral("0"));
             ui.ExpectMessage(
                 [](const ScriptedUi::Prompt &p) {
                     return p.text.startsWith(frxGet(203) + QStringLiteral(": ")) && p.text.contains(QStringLiteral("1000"));
                 },
                 MsgButton::Ok);
         },
         true, QDialog::Rejected, nullptr},
        // Typed on the keyboard and the box left with Tab, where Qt puts the last value back: the
        // refused text stays for the check, and one copy is never printed in its place.
        {"no copies typed and the box left are refused",
         [](TfrxPrintDialog &d, ScriptedUi &ui) {
             d.activateWindow();
             // Keyboard focus works only in an active window; without the wait the keys and the
             // Tab below might not reach the box.
             ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
             d.CopiesE->setFocus();
             // The box holds 2 from the report's options. Without the selection the typed 0 would
             // join it as 20 or 02, both valid counts.
             d.CopiesE->selectAll();
             QTest::keyClicks(d.CopiesE, QStringLiteral("0"));
             QTest::keyClick(d.CopiesE, Qt::Key_Tab);
             // Confirms that the Tab took the focus away; otherwise the text check below would
             // prove nothing.
             EXPECT_FALSE(d.CopiesE->hasFocus());
             EXPECT_EQ(d.CopiesE->text(), QStringLiteral("0"));
             ui.ExpectMessage(
                 [](const ScriptedUi::Prompt &p) {
                     return p.text.startsWith(frxGet(203) + QStringLiteral(": ")) && p.text.contains(QStringLiteral("1000"));
                 },
                 MsgButton::Ok);
         },
         true, QDialog::Rejected, nullptr},
        {"a cancelled file dialog cancels printing",
         [](TfrxPrintDialog &d, ScriptedUi &ui) {
             d.FileCB->setChecked(true);
             // An empty optional plays the user who cancels the save dialog.
             ui.ExpectSaveFile(std::nullopt);
         },
         true, QDialog::Rejected, nullptr},
    };

    support::ScopedTestEngine engine;
    // Report, scripted Ui and dialog are new in each round, but the printer list is shared, so the
    // current printer is set back first.
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        printers->SetPrinterIndex(printers->IndexOf(kRaw));
        const int before = printers->PrinterIndex();
        auto report = support::NewSilentReport();
        // A value the refusing scenarios never enter, so a store that should not have happened
        // shows up in the check below.
        report->PrintOptions()->Copies = 2;
        ScriptedUi ui;
        TfrxPrintDialog d;
        // The report has to be set before show(), which is when the dialog fills its controls from
        // the options.
        d.Report = report.get();
        d.show();
        s.act(d, ui);
        if (s.pressOk)
            d.accept();
        else
            d.reject();
        ui.VerifyAndClear();
        EXPECT_EQ(d.result(), s.result);
        if (s.check)
            s.check(d, *report->PrintOptions());
        // Cancel stores nothing and brings the earlier printer back.
        if (d.result() != QDialog::Accepted) {
            // Refused OKs come here too, but only the Cancel scenario has changed the printer by
            // then.
            EXPECT_EQ(printers->PrinterIndex(), before);
            EXPECT_EQ(report->PrintOptions()->Copies, 2);
        }
    }
}

// Follows the options through a whole round: set in the report, shown by the dialog, edited, and
// written back by OK. Further dialogs then cover an unknown sheet and the mirrored layout.
TEST(PrintDialog, LoadsAndStoresThePrintOptions)
{
    TfrxPrinters *printers = frxPrinters();
    printers->SetPrinterIndex(printers->IndexOf(kPs));
    support::ScopedTestEngine engine;
    auto report = support::NewSilentReport();
    TfrxPrintOptions *o = report->PrintOptions();
    o->Copies = 7;
    o->Collate = false;
    o->PageNumbers = QStringLiteral("2-4");
    o->PrintPages = ppEven;
    o->Reverse = true;
    o->PrintMode = pmScale;
    o->PrintOnSheet = 8;
    TfrxPrintDialog d;
    d.Report = report.get();
    // Duplex is a field of the dialog, not a print option; the caller sets it before show() and
    // reads it back after OK.
    d.Duplex = 2;
    d.show();
    EXPECT_EQ(d.CopiesE->value(), 7);
    EXPECT_EQ(d.CopiesE->maximum(), 1000);
    EXPECT_FALSE(d.CollateCB->isChecked());
    EXPECT_TRUE(d.PageNumbersRB->isChecked());
    EXPECT_EQ(d.PageNumbersE->text(), QStringLiteral("2-4"));
    // The boxes work by position: ppEven is entry 2 and ppOdd entry 1, reverse order is entry 1,
    // and pmScale is entry 3.
    EXPECT_EQ(d.PrintPagesCB->currentIndex(), 2);
    EXPECT_EQ(d.OrderCB->currentIndex(), 1);
    EXPECT_EQ(d.PrintModeCB->currentIndex(), 3);
    EXPECT_EQ(d.DuplexCB->currentIndex(), 2);
    EXPECT_EQ(d.PagPageSizeCB->currentText(), printers->GetCurrentPrinter()->Papers().Name(printers->GetCurrentPrinter()->PaperIndex(8)));

    // OK writes what the dialog shows back, changed or not.
    d.CopiesE->setValue(3);
    ChooseIn(d.PrintPagesCB, 1);
    ChooseIn(d.OrderCB, 0);
    ChooseIn(d.DuplexCB, 3);
    d.PageNumbersE->setText(QStringLiteral("1,5-"));
    o->Copies = 99; // overwritten
    d.accept();
    EXPECT_EQ(o->Copies, 3);
    EXPECT_FALSE(o->Collate);
    EXPECT_EQ(o->PageNumbers, QStringLiteral("1,5-"));
    EXPECT_EQ(o->PrintPages, ppOdd);
    EXPECT_FALSE(o->Reverse);
    EXPECT_EQ(o->PrintMode, pmScale);
    EXPECT_EQ(o->PrintOnSheet, 8);
    EXPECT_EQ(d.Duplex, 3);
    // The duplex choice is the print run's to keep; the dialog leaves the option alone.
    EXPECT_EQ(o->DuplexOverride, dmNone);

    // A sheet the printer does not list selects the default sheet.
    o->PrintMode = pmSplit;
    // The printer has no paper with this code, so the box falls back to entry 0.
    o->PrintOnSheet = 66;
    TfrxPrintDialog other;
    other.Report = report.get();
    other.show();
    EXPECT_EQ(other.PagPageSizeCB->currentIndex(), 0);
    // Right-to-left: the dialog mirrors.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    // The application is back to left-to-right before show(), so the dialog must keep the
    // direction it had when it was constructed.
    TfrxPrintDialog rtl;
    QApplication::setLayoutDirection(Qt::LeftToRight);
    rtl.show();
    EXPECT_EQ(rtl.layoutDirection(), Qt::RightToLeft);
    // The buttons stand at the right edge, mirrored at the left; the printer list right of its button.
    EXPECT_GT(d.OkB->x(), d.width() / 2);
    EXPECT_LT(rtl.OkB->x(), rtl.width() / 2);
    EXPECT_GT(rtl.PrintersCB->x(), rtl.PropButton->x());
}

TEST(PrintDialog, F1OpensTheHelpFileWhenThereIsOne)
{
    frxInstallPreviewHooks();
    QStringList opened;
    // Collects the paths instead of starting a real viewer. The lambda refers to a local list, so
    // it has to be removed before the test ends.
    SetDesktopOpenerForTesting([&](const QString &path) { opened << path; });
    QTemporaryDir dir;
    // Points the help lookup at an empty directory, so the first F1 finds no file and opens
    // nothing.
    SetExecutableDirForTesting(dir.path());
    {
        TfrxPrintDialog d;
        d.show();
        QTest::keyClick(&d, Qt::Key_F1);
        EXPECT_TRUE(opened.isEmpty());
        QFile help(dir.filePath(QStringLiteral("DEVozu.rid")));
        // An empty file will do, because only its presence decides whether F1 opens it.
        ASSERT_TRUE(help.open(QIODevice::WriteOnly));
        help.close();
        QTest::keyClick(&d, Qt::Key_F1);
        EXPECT_EQ(opened, QStringList{dir.filePath(QStringLiteral("DEVozu.rid"))});
    }
    // A class with a topic: the viewer still gets the file itself.
    frxResources()->Help(QStringLiteral("TfrxDialogPage"));
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.value(1), dir.filePath(QStringLiteral("DEVozu.rid")));
    SetExecutableDirForTesting(QString());
    SetDesktopOpenerForTesting(nullptr);
}

// What a person sees, kept beside the server's log.
TEST(PrintDialog, Screenshots)
{
    // One set per platform: offscreen in every run, xcb under Xvfb.
    const QString dir = PrintServer::Dir() + QStringLiteral("/../screenshots/") + QGuiApplication::platformName();
    QDir().mkpath(dir);
    // In every language each text has its room: the hint below the page list wraps and shows
    // whole, no label is cut short. German, the built-in table, comes last and stays loaded.
    for (const char *language : {"Russian", "English", "French", "German"}) {
        SCOPED_TRACE(language);
        // Loaded before the dialog is constructed, so that its captions come from this language.
        frxResources()->LoadFromFile(QStringLiteral(KILNAR_BIN_DIR "/Language/%1.frc").arg(QLatin1String(language)));
        TfrxPrintDialog d;
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        EXPECT_EQ(d.PrintersCB->count(), 2);
        EXPECT_EQ(d.DescrL->text(), frxGet(9));
        // heightForWidth() gives the height the wrapped hint needs at its present width; a smaller
        // label would cut off the last line.
        EXPECT_GE(d.DescrL->height(), d.DescrL->heightForWidth(d.DescrL->width()));
        for (QLabel *label : {d.NameL, d.WhereL, d.CopiesL, d.PagSizeL, d.PrintL, d.OrderL, d.DuplexL})
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        // The element type is spelled out because push buttons, radio buttons and check boxes have
        // no common type the compiler could deduce from the list.
        for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
                 d.PropButton, d.FileCB, d.AllRB, d.CurPageRB, d.PageNumbersRB, d.CollateCB, d.OkB, d.CancelB})
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
        // The device address fits, shortened when it is long, and shows whole as the tooltip.
        EXPECT_EQ(d.WhereL1->toolTip(), frxPrinters()->GetCurrentPrinter()->Port());
        EXPECT_LE(d.WhereL1->fontMetrics().horizontalAdvance(d.WhereL1->text()), d.WhereL1->width());
        EXPECT_TRUE(d.grab().save(dir + QStringLiteral("/print-dialog-%1.png").arg(QLatin1String(language))));
    }
    TfrxPrintDialog d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.PrintersCB->showPopup();
    QTest::qWait(50);
    // No active popup means no picture, not a failure.
    if (QWidget *popup = QApplication::activePopupWidget()) {
        EXPECT_TRUE(popup->grab().save(dir + QStringLiteral("/print-dialog-printers.png")));
    }
    d.PrintersCB->hidePopup();

    TfrxProgress progress;
    progress.Execute(10, QStringLiteral("Printing page 4 of 10"), true, true);
    // Four ticks, to go with the text's page 4 of 10.
    for (int i = 0; i < 4; ++i)
        progress.Tick();
    EXPECT_TRUE(progress.grab().save(dir + QStringLiteral("/progress.png")));
}
