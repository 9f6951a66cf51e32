#pragma once

// The dialogs module: the common dialog classes and their option types, and MessageDlg, InputBox
// and InputQuery, all through the Ui seam. It loads after the classes module (TComponent).

#include "script/Interpreter.h"

class TfsMethodHelper;

namespace DialogsRTTI {

class TFunctions : public TfsRTTIModule
{
    KILNAR_CLASS(TFunctions, TfsRTTIModule)
public:
    explicit TFunctions(TfsScript* script);

    Variant CallMethod(TObject* instance, TClass classType, const QString& methodName, TfsMethodHelper* caller);
};

} // namespace DialogsRTTI

// The answer of MessageDlg: the modal result of the button (mbYes, mbNo ... as the set's bits).
int fsMessageDlg(const QString& text, int dlgType, qint32 buttons);

// Puts the dialogs module into fsRTTIModules at its rank; nothing a second time.
void fsRegisterDialogsModule();
