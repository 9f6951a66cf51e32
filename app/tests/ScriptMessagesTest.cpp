#include "app/ScriptMessages.h"
#include "platform/testmain/ScriptedUi.h"
#include "script/Interpreter.h"
#include "script/StdLib.h"

#include <gtest/gtest.h>

// A script's ShowMessage opens the program's message box: the text, an OK button, the
// application title (the empty caption).
TEST(ScriptMessages, ShowMessageOpensAMessageBoxWithOk)
{
    InstallScriptMessageBox();
    ScriptedUi ui;
    ui.ExpectMessage(QString::fromUtf8("Привет"), MsgButton::Ok);
    TfsScript script(nullptr);
    script.AddRTTI();
    script.Lines()->SetText("begin ShowMessage('Привет'); end.");
    ASSERT_TRUE(script.Compile()) << script.CompileErrorText.toStdString();
    script.Execute();
    fsSetShowMessageHandler(nullptr);

    ASSERT_EQ(ui.Prompts().size(), 1);
    const ScriptedUi::Prompt &box = ui.Prompts().first();
    EXPECT_EQ(box.text, QString::fromUtf8("Привет"));
    EXPECT_TRUE(box.caption.isEmpty());
    EXPECT_EQ(box.buttons, MsgButtons(MsgButton::Ok));
}
