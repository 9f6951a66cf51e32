#pragma once

// The classes module: the base classes of the class library and of the engine's XML tree, with
// the file-mode and seek-origin constants and the TDuplicates and TPrinterOrientation
// enumerations. Every scope of the engine loads it, after the ini-file module.

#include "script/Interpreter.h"

class TfsMethodHelper;

namespace ClassesRTTI {

class TFunctions : public TfsRTTIModule
{
    KILNAR_CLASS(TFunctions, TfsRTTIModule)
public:
    explicit TFunctions(TfsScript* script);

    Variant CallMethod(TObject* instance, TClass classType, const QString& methodName, TfsMethodHelper* caller);
    Variant GetProp(TObject* instance, TClass classType, const QString& propName);
    void SetProp(TObject* instance, TClass classType, const QString& propName, const Variant& value);
};

} // namespace ClassesRTTI

// Puts the classes module into fsRTTIModules at its rank; nothing a second time.
void fsRegisterClassesModule();
