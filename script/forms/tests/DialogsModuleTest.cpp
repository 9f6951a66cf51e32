// The dialogs module through the scripted Ui: message boxes with their buttons, icon and caption,
// input prompts written back, the file and colour dialogs, and a call from a worker thread.

#include "platform/gui/Application.h"
#include "platform/testmain/ScriptedUi.h"
#include "script/forms/CommonDialogs.h"
#include "script/forms/DialogsModule.h"
#include "script/graphics/GraphicsModule.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <thread>

#include <gtest/gtest.h>

#include "script/tests/PrintingScript.h"

namespace {

// Each test queues the user's answers in ui, runs a short script and compares the text it printed;
// ui.Prompts() then shows what the dialog was asked to display. Run is static and uses no fixture
// member, which lets the last test call it from a worker thread.
class DialogsModuleTest : public ::testing::Test
{
protected:
    ScriptedUi ui;
    // Member initialisers run before SetUp, so this keeps the title from before the test and
    // TearDown can put it back.
    QString savedTitle = ApplicationTitle();

    // Runs once, before the first test of the suite, so both modules are registered by the time a
    // program is built.
    static void SetUpTestSuite()
    {
        fsRegisterDialogsModule();
        fsRegisterGraphicsModule();
    }
    void SetUp() override { SetApplicationTitle(QString::fromUtf8("Регистратор")); }
    void TearDown() override { SetApplicationTitle(savedTitle); }

    // Wraps the body in try/except, so an exception the body raises comes back as "class: message"
    // in the printed text and shows up in the failed comparison. Every call has a program of its
    // own; no script variable survives into the next run.
    static std::string Run(const QString& declarations, const QString& body)
    {
        PrintingScript program;
        return program
            .Run(declarations + "\nbegin\n  try\n" + body +
                 "\n  except\n    Print(ExceptionClassName + ': ' + ExceptionMessage);\n  end;\nend.")
            .toStdString();
    }
};

// Every row is one call and one answer. The printed number is the modal result of the button
// pressed: All in the third row gives 8, Ignore in the last gives 5.
TEST_F(DialogsModuleTest, MessageDlgShowsTheButtonsAndAnswersTheModalResult)
{
    // The buttons column holds what the box must offer, which is not always what the call passes:
    // the empty set in the fourth row must still give an Ok button.
    const struct {
        const char* call;
        MsgButton answer;
        MsgButtons buttons;
        MsgIcon icon;
        const char* result;
    } cases[] = {
        {"MessageDlg('Удалить?', mtConfirmation, [mbYes, mbNo], 0)", MsgButton::Yes,
         MsgButton::Yes | MsgButton::No, MsgIcon::Question, "6"},
        // Escape answers No in a Yes/No box.
        {"MessageDlg('Удалить?', mtConfirmation, [mbYes, mbNo], 0)", MsgEscapeButton(MsgButton::Yes | MsgButton::No),
         MsgButton::Yes | MsgButton::No, MsgIcon::Question, "7"},
        {"MessageDlg('Все?', mtWarning, [mbYesToAll, mbNoToAll, mbAll], 0)", MsgButton::All,
         MsgButton::YesToAll | MsgButton::NoToAll | MsgButton::All, MsgIcon::Warning, "8"},
        {"MessageDlg('Нет кнопок', mtError, [], 0)", MsgButton::Ok, MsgButton::Ok, MsgIcon::Error, "1"},
        // The help button and context are left out.
        {"MessageDlg('Справка', mtInformation, [mbOK, mbCancel, mbHelp], 17)", MsgButton::Cancel,
         MsgButton::Ok | MsgButton::Cancel, MsgIcon::Information, "2"},
        {"MessageDlg('Своё', mtCustom, [mbAbort, mbRetry, mbIgnore], 0)", MsgButton::Ignore,
         MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore, MsgIcon::None, "5"},
    };
    for (const auto& c : cases) {
        // Queued before the script runs, because the call is answered while Run is still under
        // way.
        ui.ExpectMessage("", c.answer);
        EXPECT_EQ(Run("", QStringLiteral("    Print(%1);").arg(QString::fromUtf8(c.call))), c.result) << c.call;
        // An assertion, since last() needs a list that is not empty; without a prompt the test has
        // to stop here.
        ASSERT_FALSE(ui.Prompts().isEmpty());
        const ScriptedUi::Prompt& p = ui.Prompts().last();
        EXPECT_EQ(MsgButtonsText(p.buttons), MsgButtonsText(c.buttons)) << c.call;
        EXPECT_EQ(p.icon, c.icon) << c.call;
        EXPECT_EQ(p.caption, QString::fromUtf8("Регистратор"));
        // The text shown is looked up inside the source of the call, which saves the table a
        // column for it.
        EXPECT_TRUE(QString::fromUtf8(c.call).contains(p.text)) << c.call;
    }
}

// nullopt plays a cancelled prompt. InputQuery then returns False and leaves S alone, while an
// answer gives True and the new S. InputBox has no such flag: a cancel can be seen only by the
// default coming back.
TEST_F(DialogsModuleTest, InputPromptsWriteTheValueBack)
{
    ui.ExpectInput(std::nullopt);
    EXPECT_EQ(Run("var S: String;", "    S := 'старое'; Print(InputQuery('Заголовок', 'Имя:', S)); Print(S);"),
              "False\nстарое");
    const ScriptedUi::Prompt& p = ui.Prompts().last();
    EXPECT_EQ(p.kind, ScriptedUi::PromptKind::Input);
    EXPECT_EQ(p.caption.toStdString(), "Заголовок");
    EXPECT_EQ(p.text.toStdString(), "Имя:");
    // The prompt must open with the variable's current value, not with an empty field.
    EXPECT_EQ(p.value.toStdString(), "старое");

    ui.ExpectInput(QString::fromUtf8("новое"));
    EXPECT_EQ(Run("var S: String;", "    S := 'старое'; Print(InputQuery('Заголовок', 'Имя:', S)); Print(S);"),
              "True\nновое");
    ui.ExpectInput(std::nullopt);
    EXPECT_EQ(Run("", "    Print(InputBox('Заголовок', 'Имя:', 'по умолчанию'));"), "по умолчанию");
    ui.ExpectInput(QString::fromUtf8("введено"));
    EXPECT_EQ(Run("", "    Print(InputBox('Заголовок', 'Имя:', 'по умолчанию'));"), "введено");
}

TEST_F(DialogsModuleTest, FileDialogsTakeTheAnswerOnlyWhenConfirmed)
{
    // The common start of two runs. D is created without an owner, so each run ends with its own
    // D.Free.
    const QString setup = "    D := TOpenDialog.Create(nil); D.FileName := 'old.kln'; D.Filter := 'Процессы|*.kln|Все|*.*';"
                          " D.FilterIndex := 2; D.InitialDir := '/tmp'; D.DefaultExt := 'kln'; D.Title := 'Открыть';"
                          " D.Options := ofFileMustExist;\n";
    ui.ExpectOpenFile(QStringLiteral("/data/new.kln"));
    EXPECT_EQ(Run("var D: Variant;", setup + "    Print(D.Execute); Print(D.FileName); D.Free;"),
              "True\n/data/new.kln");
    const ScriptedUi::Prompt& p = ui.Prompts().last();
    EXPECT_EQ(p.caption.toStdString(), "Открыть");
    EXPECT_EQ(p.file.filter.toStdString(), "Процессы|*.kln|Все|*.*");
    EXPECT_EQ(p.file.filterIndex, 2);
    EXPECT_EQ(p.file.initialDir, "/tmp");
    EXPECT_EQ(p.file.fileName, "old.kln");
    EXPECT_EQ(p.file.defaultExt, "kln");
    EXPECT_TRUE(p.file.fileMustExist);
    // Options held ofFileMustExist alone, so the other flag must have stayed off.
    EXPECT_FALSE(p.file.overwritePrompt);

    // The same dialog cancelled: FileName keeps the old.kln it was given.
    ui.ExpectOpenFile(std::nullopt);
    EXPECT_EQ(Run("var D: Variant;", setup + "    Print(D.Execute); Print(D.FileName); D.Free;"), "False\nold.kln");

    // The answer has no extension, so DefaultExt completes it: /data/saved becomes
    // /data/saved.kln.
    ui.ExpectSaveFile(QStringLiteral("/data/saved"));
    EXPECT_EQ(Run("var D: Variant;", "    D := TSaveDialog.Create(nil); D.DefaultExt := 'kln';"
                                     " D.Options := ofOverwritePrompt; Print(D.Execute); Print(D.FileName); D.Free;"),
              "True\n/data/saved.kln");
    EXPECT_TRUE(ui.Prompts().last().file.overwritePrompt);
}

TEST_F(DialogsModuleTest, ColourDialogGivesTheColourChosen)
{
    // The callback plays the user: it works on the real dialog, and what it returns decides
    // whether Execute gives True.
    ui.ExpectModal([](QDialog& d) {
        auto* dialog = qobject_cast<QColorDialog*>(&d);
        EXPECT_NE(dialog, nullptr);
        // EXPECT_NE does not leave the callback, and ASSERT cannot be used in a lambda that
        // returns a value, hence the test of the pointer before its use.
        if (dialog) {
            EXPECT_EQ(dialog->currentColor(), QColor(0, 0, 128)); // clNavy offered
            dialog->setCurrentColor(QColor(255, 0, 0));
        }
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(Run("var D: Variant;", "    D := TColorDialog.Create(nil); D.Color := clNavy; Print(D.Execute);"
                                     " Print(D.Color = clRed); D.Free;"),
              "True\nTrue");
    // Red is picked before the dialog is rejected, so the run shows that a choice made and then
    // cancelled is dropped.
    ui.ExpectModal([](QDialog& d) {
        qobject_cast<QColorDialog*>(&d)->setCurrentColor(QColor(255, 0, 0));
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(Run("var D: Variant;", "    D := TColorDialog.Create(nil); D.Color := clNavy; Print(D.Execute);"
                                     " Print(D.Color = clNavy); D.Free;"),
              "False\nTrue");
}

TEST_F(DialogsModuleTest, FontAndPrintDialogsTakeTheirValuesWhenConfirmed)
{
    ui.ExpectModal([](QDialog& d) {
        auto* dialog = qobject_cast<QFontDialog*>(&d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return int(QDialog::Rejected);
        EXPECT_EQ(dialog->currentFont().pointSize(), 11);
        QFont chosen("DejaVu Serif");
        chosen.setPointSize(16);
        chosen.setItalic(true);
        dialog->setCurrentFont(chosen);
        return int(QDialog::Accepted);
    });
    // Font.Style prints as bits; italic alone is 2.
    EXPECT_EQ(Run("var D: Variant;", "    D := TFontDialog.Create(nil); D.Font.Size := 11; Print(D.Execute);"
                                     " Print(D.Font.Size); Print(D.Font.Style); D.Free;"),
              "True\n16\n2");

    // Copies travels through the dialog's QPrinter: the script's 2 arrives as copyCount, and the 3
    // set there comes back as D.Copies.
    ui.ExpectModal([](QDialog& d) {
        auto* dialog = qobject_cast<QPrintDialog*>(&d);
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_EQ(dialog->printer()->copyCount(), 2);
            dialog->printer()->setCopyCount(3);
        }
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(Run("var D: Variant;", "    D := TPrintDialog.Create(nil); D.Copies := 2; Print(D.Execute);"
                                     " Print(D.Copies); D.Free;"),
              "True\n3");
    ui.ExpectModal([](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_EQ(Run("var D: Variant;", "    D := TPrintDialog.Create(nil); D.Copies := 2; Print(D.Execute);"
                                     " Print(D.Copies); D.Free;"),
              "False\n2");
}

TEST_F(DialogsModuleTest, PrinterSetupRunsThePageSetupDialog)
{
    // Confirmed in the first round, cancelled in the second; the script reads no property back, so
    // Execute's result is what tells them apart.
    for (const int answer : {int(QDialog::Accepted), int(QDialog::Rejected)}) {
        ui.ExpectModal([answer](QDialog& d) {
            EXPECT_NE(qobject_cast<QPageSetupDialog*>(&d), nullptr);
            return answer;
        });
        EXPECT_EQ(Run("var D: Variant;", "    D := TPrinterSetupDialog.Create(nil); Print(D.Execute); D.Free;"),
                  answer == QDialog::Accepted ? "True" : "False");
        ui.VerifyAndClear();
    }
}

TEST_F(DialogsModuleTest, CallsFromAnotherThreadRaise)
{
    std::string printed;
    // The except block inside Run turns the exception into text on the worker itself. One that
    // left the thread function would end the whole process.
    std::thread worker([&printed] { printed = Run("", "    Print(MessageDlg('Нельзя', mtError, [mbOK], 0));"); });
    worker.join();
    // "EInvalidOperation:" is 18 characters long; the message after it is left open.
    EXPECT_EQ(printed.substr(0, 18), "EInvalidOperation:");
    // No prompt was recorded, so the call was refused before it reached the Ui.
    EXPECT_TRUE(ui.Prompts().isEmpty());
}

} // namespace
