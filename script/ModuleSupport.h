#pragma once

// What the class-library binding modules share: arguments of a call by position, constructors
// run on the class a script named, and freeing an object a script asks to free.
//
// Objects a script constructor made are remembered (by handle, never reused), so Free knows what
// the script owns. Free refuses objects of the program: one registered in a scope by name, or a
// sub-object that its holder frees (a list of a memo, a font, a document's root); freeing such an
// object would leave its holder with a dangling pointer.

#include "script/HostClasses.h"
#include "script/ObjectHandles.h"

// Argument i of a call, as the class-library types.
QString fsArgString(TfsMethodHelper* caller, int index);
qint32 fsArgInteger(TfsMethodHelper* caller, int index);
qint64 fsArgInt64(TfsMethodHelper* caller, int index);
bool fsArgBoolean(TfsMethodHelper* caller, int index);
double fsArgDouble(TfsMethodHelper* caller, int index);
template <class T>
T* fsArgObject(TfsMethodHelper* caller, int index)
{
    return fsVariantToObjectAs<T>(caller->GetVParam(index));
}

// The class a constructor was called for: the class the placeholder names.
TClass fsConstructedClass(TObject* instance);
// Raises "Cannot create <class>: ..." for a class that a constructor cannot build.
[[noreturn]] void fsCannotCreate(TClass classType);
// Remembers that a script constructor made the object; answers it as a script value.
Variant fsScriptMade(TObject* object);
// The class's plain constructor, for the class the placeholder names.
Variant fsConstructPlain(TObject* instance);

// Forgets the handles of an object and of everything it owns that scripts may hold (the items of
// an XML tree or a collection), before it or its parts are freed.
void fsReleaseTree(TObject* object);
// Free called by a script on the object; scope: where to look for objects registered by name.
void fsScriptFree(TObject* object, TfsScript* scope);

// The callbacks a module registers: its CallMethod, GetProp and SetProp, with the module as data.
template <class M>
struct fsModuleCallbacks
{
    M* module;

    TfsCallMethodNewEvent Call() const
    {
        M* m = module;
        return [m](TObject* instance, TClass classType, const QString& name, TfsMethodHelper* caller) {
            return m->CallMethod(instance, classType, name, caller);
        };
    }
    TfsGetValueEvent Get() const
    {
        M* m = module;
        return [m](TObject* instance, TClass classType, const QString& name) {
            return m->GetProp(instance, classType, name);
        };
    }
    TfsSetValueEvent Set() const
    {
        M* m = module;
        return [m](TObject* instance, TClass classType, const QString& name, const Variant& value) {
            m->SetProp(instance, classType, name, value);
        };
    }
};

// Whether a callback's class argument is exactly T (the class the member was registered on).
template <class T>
bool fsIsClass(TClass classType)
{
    return classType == T::StaticClass();
}
