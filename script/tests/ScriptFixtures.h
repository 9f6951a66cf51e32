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

// For the guard's lifetime, the process-wide list holds the standard module and the given module
// classes only: the class-library modules step aside, so a test module registers its own classes.
class ModuleListGuard
{
public:
    explicit ModuleListGuard(std::initializer_list<TfsRTTIModuleClass> classes) : saved_(*fsRTTIModules())
    {
        *fsRTTIModules() = {saved_.first()};
        for (TfsRTTIModuleClass c : classes)
            fsRTTIModules()->append(c);
    }
    ~ModuleListGuard() { *fsRTTIModules() = saved_; }

private:
    QList<TfsRTTIModuleClass> saved_;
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
