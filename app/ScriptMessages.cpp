#include "app/ScriptMessages.h"

#include "platform/gui/Ui.h"
#include "script/StdLib.h"

void InstallScriptMessageBox()
{
    // An empty caption is the application title.
    fsSetShowMessageHandler([](const QString &text) {
        CurrentUi().MessageBox(text, QString(), MsgButton::Ok, MsgIcon::None, MsgButton::Ok);
    });
}
