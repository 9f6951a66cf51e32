#pragma once

// The forms module: controls, forms, the application object, their events and the constants that
// go with them. It loads after the graphics module.

#include "platform/rtl/Component.h"
#include "script/Interpreter.h"

class TfsMethodHelper;

namespace FormsRTTI {

// The running application as a component, so that scripts reach it as "Application". One per
// process; scripts cannot free it.
class TApplication : public TComponent
{
    KILNAR_CLASS(TApplication, TComponent)
public:
    explicit TApplication(TComponent* owner) : TComponent(owner) {}
    static TApplication* Instance();

    QString ExeName() const;
    // Minimises or restores every window of the program.
    void Minimize();
    void Restore();
    // The clock seam's Pump.
    void ProcessMessages();
};

class TFunctions : public TfsRTTIModule
{
    KILNAR_CLASS(TFunctions, TfsRTTIModule)
public:
    explicit TFunctions(TfsScript* script);

    Variant CallMethod(TObject* instance, TClass classType, const QString& methodName, TfsMethodHelper* caller);
    Variant GetProp(TObject* instance, TClass classType, const QString& propName);
    void SetProp(TObject* instance, TClass classType, const QString& propName, const Variant& value);
};

} // namespace FormsRTTI

// Puts the forms module into fsRTTIModules at its rank; nothing a second time.
void fsRegisterFormsModule();
// The dialogs, graphics and forms modules, as the program registers them at start.
void fsRegisterWindowModules();
