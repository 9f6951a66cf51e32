#pragma once

// The ini-file module: TCustomIniFile, TMemIniFile and TIniFile, with the composite operations
// that store a string list in a section and read it back, read a section's values alone and copy
// a whole file to and from a stream. Every scope of the engine loads it, before the classes
// module, whose TStrings and TStream its declarations name.

#include "script/Interpreter.h"

class TfsMethodHelper;

namespace IniRTTI {

class TFunctions : public TfsRTTIModule
{
    KILNAR_CLASS(TFunctions, TfsRTTIModule)
public:
    explicit TFunctions(TfsScript* script);

    Variant CallMethod(TObject* instance, TClass classType, const QString& methodName, TfsMethodHelper* caller);
    Variant GetProp(TObject* instance, TClass classType, const QString& propName);
};

} // namespace IniRTTI

// Puts the ini-file module into fsRTTIModules at its rank; nothing a second time.
void fsRegisterIniModule();
