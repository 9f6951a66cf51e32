#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/ScriptedUi.h"

TEST(ScriptedUi, UnexpectedMessageBoxFailsTheTestInsteadOfWaiting)
{
    // No ScriptedUi of its own: the one every test program installs answers.
    MsgButton answer = MsgButton::None;
    // The assignment runs inside the macro, so the answer can be checked afterwards. It is Cancel
    // although the box offers just Yes and No.
    EXPECT_NONFATAL_FAILURE(answer = CurrentUi().MessageBox("Удалить процесс?", "", MsgButton::Yes | MsgButton::No,
                                                            MsgIcon::Question, MsgButton::No),
                            "Unexpected message box");
    EXPECT_EQ(answer, MsgButton::Cancel);

    // The same from a handler inside a running event loop: the loop goes on and ends.
    QEventLoop loop;
    // Both timers are due at once, the one showing the box first. If the box blocked or its
    // failure broke the loop, quit would not be reached and the test would hang.
    EXPECT_NONFATAL_FAILURE(
        {
            QTimer::singleShot(0, &loop, [] {
                CurrentUi().MessageBox("Не могу создать папку", "", MsgButton::Retry | MsgButton::Cancel,
                                       MsgIcon::Question);
            });
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
            loop.exec();
        },
        "Не могу создать папку");
}

TEST(ScriptedUi, UnexpectedFileAndModalDialogsFailAndAnswerCancel)
{
    ScriptedUi ui;
    FileDialogOptions options;
    QString chosen;
    // The macro accepts exactly one failure. If the dialog answered true, the inner EXPECT_FALSE
    // would add a second one, so this checks the message and the answer together.
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(ui.OpenFileDialog(options, chosen)), "Unexpected open dialog");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(ui.SaveFileDialog(options, chosen)), "Unexpected save dialog");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(ui.FolderDialog("Export to", "/tmp", chosen)),
                            "Unexpected folder dialog");
    QDialog dialog;
    dialog.setObjectName("FormSetup");
    // The failure message names the dialog by its object name, which is why one is set above.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(ui.RunModal(dialog), int(QDialog::Rejected)), "FormSetup");
    // Unexpected prompts are recorded too: open, save, folder and modal.
    EXPECT_EQ(ui.Prompts().size(), 4);
}

TEST(ScriptedUi, AnswersInOrderAndRecordsEveryPrompt)
{
    ScriptedUi ui;
    // One expectation for each prompt below, in the same order. A text matches when it is part of
    // the message.
    ui.ExpectMessage("удалить", MsgButton::Yes);
    ui.ExpectSaveFile("/data/240101_1200");
    ui.ExpectOpenFile(std::nullopt);
    // The function gets the dialog in place of a user, may fill it in, and its return value
    // becomes the dialog's result.
    ui.ExpectModal([](QDialog &d) {
        d.setWindowTitle("filled");
        return 5;
    });
    // A predicate can test any recorded property, here the icon instead of the text.
    ui.ExpectMessage([](const ScriptedUi::Prompt &p) { return p.icon == MsgIcon::Error; }, MsgButton::Ok);

    EXPECT_EQ(ui.MessageBox("Вы действительно хотите удалить?", "Caption", MsgButton::Yes | MsgButton::No,
                            MsgIcon::Question, MsgButton::No, true),
              MsgButton::Yes);
    FileDialogOptions save;
    save.defaultExt = "*.kln";
    save.fileName = "240101_1200";
    QString chosen;
    EXPECT_TRUE(ui.SaveFileDialog(save, chosen));
    // The scripted path has no extension, so "*.kln" from the options is reduced to "kln" and
    // appended, as a real save dialog would do.
    EXPECT_EQ(chosen, "/data/240101_1200.kln");
    FileDialogOptions open;
    chosen.clear();
    // The std::nullopt queued above stands for a cancelled dialog, so chosen stays empty.
    EXPECT_FALSE(ui.OpenFileDialog(open, chosen));
    EXPECT_TRUE(chosen.isEmpty());
    QDialog dialog;
    EXPECT_EQ(ui.RunModal(dialog), 5);
    EXPECT_EQ(dialog.result(), 5);
    EXPECT_EQ(dialog.windowTitle(), "filled");
    EXPECT_EQ(ui.MessageBox("boom", "", MsgButton::Ok, MsgIcon::Error), MsgButton::Ok);

    // ASSERT, because the lines below index into the list.
    ASSERT_EQ(ui.Prompts().size(), 5);
    const ScriptedUi::Prompt &first = ui.Prompts()[0];
    EXPECT_EQ(first.kind, ScriptedUi::PromptKind::Message);
    EXPECT_EQ(first.caption, "Caption");
    EXPECT_EQ(first.buttons, MsgButton::Yes | MsgButton::No);
    EXPECT_EQ(first.icon, MsgIcon::Question);
    EXPECT_EQ(first.defaultButton, MsgButton::No);
    EXPECT_TRUE(first.taskModal);
    EXPECT_EQ(ui.Prompts()[1].kind, ScriptedUi::PromptKind::SaveFile);
    EXPECT_EQ(ui.Prompts()[1].file.fileName, "240101_1200");
    EXPECT_EQ(ui.Prompts()[3].kind, ScriptedUi::PromptKind::Modal);
    for (const ScriptedUi::Prompt &p : ui.Prompts())
        EXPECT_TRUE(p.expected);
}

TEST(ScriptedUi, PromptOutOfOrderOrNotMatchingFails)
{
    ScriptedUi ui;
    ui.ExpectSaveFile("/tmp/a.kln");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(ui.MessageBox("Retry?", "", MsgButton::Retry | MsgButton::Cancel,
                                                    MsgIcon::Question),
                                      MsgButton::Cancel),
                            "the next expected is a save dialog");
    // The message box did not use up the save expectation, so it is still reported as never shown.
    // Clearing lets the second half start with an empty queue.
    EXPECT_NONFATAL_FAILURE(ui.VerifyAndClear(), "save dialog answered \"/tmp/a.kln\" was never shown");

    ui.ExpectMessage("Удалить", MsgButton::Yes);
    EXPECT_NONFATAL_FAILURE(ui.MessageBox("Сохранить?", "", MsgButton::Yes | MsgButton::No, MsgIcon::Question),
                            "text containing \"Удалить\"");
    // Also empties the queue before ui is destroyed, since its destructor would report the
    // leftover outside the macro.
    EXPECT_NONFATAL_FAILURE(ui.VerifyAndClear(), "was never shown");
}

TEST(ScriptedUi, ExpectationsLeftOverFailTheTest)
{
    // The inner block destroys ui while the macro is still collecting, so the destructor's failure
    // is caught.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedUi ui;
            ui.ExpectOpenFile("/tmp/Flash.bin");
        },
        "open dialog answered \"/tmp/Flash.bin\" was never shown");
    // Destroyed, it gives the Ui back.
    EXPECT_NONFATAL_FAILURE(CurrentUi().MessageBox("x", "", MsgButton::Ok, MsgIcon::None), "Unexpected");
}

// The script itself is at fault here: Cancel is not among the box's Yes and No, so a user could
// not have pressed it.
TEST(ScriptedUi, AnswerTheBoxDoesNotOfferFails)
{
    ScriptedUi ui;
    ui.ExpectMessage("", MsgButton::Cancel);
    EXPECT_NONFATAL_FAILURE(ui.MessageBox("?", "", MsgButton::Yes | MsgButton::No, MsgIcon::Question),
                            "is not a button of");
}
