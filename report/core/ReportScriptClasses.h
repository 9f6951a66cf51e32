#pragma once

// The report library's vocabulary in scripts: two binding modules. The report classes module
// registers the report constants, enumerations and sets, every report object class with its
// extra members, the process-wide variable list and the date and aggregate functions; the
// check-box module registers the check-box object and its two style enumerations. Both load after
// the forms module; the report library's start puts them into the scopes' module list.

#include "script/Interpreter.h"

class TfsMethodHelper;

namespace frxClassRTTI {

class TFunctions : public TfsRTTIModule
{
    KILNAR_CLASS(TFunctions, TfsRTTIModule)
public:
    explicit TFunctions(TfsScript* script);

    Variant CallMethod(TObject* instance, TClass classType, const QString& methodName, TfsMethodHelper* caller);
    Variant GetProp(TObject* instance, TClass classType, const QString& propName);
    void SetProp(TObject* instance, TClass classType, const QString& propName, const Variant& value);
};

} // namespace frxClassRTTI

namespace frxChBoxRTTI {

class TFunctions : public TfsRTTIModule
{
    KILNAR_CLASS(TFunctions, TfsRTTIModule)
public:
    explicit TFunctions(TfsScript* script);
};

} // namespace frxChBoxRTTI

// Put both modules into fsRTTIModules at their ranks (nothing a second time), together with the
// classes and graphics modules their classes descend from; the removal takes out the two.
void frxRegisterReportScriptModules();
void frxUnregisterReportScriptModules();
