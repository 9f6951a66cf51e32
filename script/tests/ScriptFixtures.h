#pragma once

// Shared pieces of the scope tests: a binding module that registers the basic types as the
// standard module does, a guard that puts it into the module list for one test, a fixture with a
// scope that has loaded it, and component classes that add nothing but their name and ancestry.

#include "script/Interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>

class TTestTypesModule : public TfsRTTIModule
{
    KILNAR_CLASS(TTestTypesModule, TfsRTTIModule)
public:
    explicit TTestTypesModule(TfsScript* script) : TfsRTTIModule(script)
    {
        script->AddType("Integer", fvtInt);
        script->AddType("Boolean", fvtBool);
        script->AddType("Extended", fvtFloat);
        script->AddType("Double", fvtFloat);
        script->AddType("Char", fvtChar);
        script->AddType("String", fvtString);
        script->AddType("Variant", fvtVariant);
        script->AddType("Array", fvtArray);
        script->AddType("Int64", fvtInt64);
        script->AddConst("True", "Boolean", true);
        script->AddConst("MaxLen", "Integer", 40);
        script->AddMethod("function IIF(Cond: Boolean; A, B: Variant): Variant",
                          TfsCallMethodEvent([](TObject*, TClass, const QString&, Variant&) {
                              return Variant("module IIF");
                          }));
    }
};

// Puts the module classes into the process-wide list for the guard's lifetime.
class ModuleListGuard
{
public:
    explicit ModuleListGuard(std::initializer_list<TfsRTTIModuleClass> classes) : classes_(classes)
    {
        for (TfsRTTIModuleClass c : classes_)
            fsRTTIModules()->append(c);
    }
    ~ModuleListGuard()
    {
        for (TfsRTTIModuleClass c : classes_)
            fsRTTIModules()->removeOne(c);
    }

private:
    QList<TfsRTTIModuleClass> classes_;
};

// A scope with the test module's types, constants and function loaded.
class ScriptWithTypes : public ::testing::Test
{
protected:
    ModuleListGuard modules{&fsModuleClass<TTestTypesModule>};
    TfsScript script{nullptr};

    void SetUp() override { script.AddRTTI(); }
};

// A component class of its own name and ancestor, for registering and finding classes by name.
#define KILNAR_TEST_COMPONENT(Class, Parent)                   \
    class Class : public Parent                                \
    {                                                          \
        KILNAR_CLASS(Class, Parent)                            \
    public:                                                    \
        explicit Class(TComponent* owner) : Parent(owner) {}   \
    };
