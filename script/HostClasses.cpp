#include "script/HostClasses.h"

#include "script/ObjectHandles.h"
#include "script/VarTypes.h"

#include <algorithm>
#include <memory>
#include <vector>

// ---- host functions and methods ---------------------------------------------------------------

TfsMethodHelper::TfsMethodHelper(const QString& declaration, TfsScript* script)
    : TfsCustomHelper(QString(), fvtVariant, QString()), Declaration(declaration)
{
    std::unique_ptr<TfsCustomVariable> parsed(ParseMethodSyntax(declaration, script));
    Name = parsed->Name;
    UpperName = parsed->UpperName;
    VarTyp = parsed->VarTyp;
    TypeName = parsed->TypeName;
    IsMacroFunction = parsed->IsMacroFunction;
    while (parsed->Count() > 0) {
        TObject* param = parsed->Items(0);
        parsed->Remove(param);
        Add(param);
    }
    ReadOnly = true;
    Scope = script;
    if (Count() > 0)
        ArgArray = VarArrayCreate({0, Count() - 1}, varVariant);
}

QString TfsMethodHelper::CallName(const char* suffix) const
{
    return IndexedProperty ? UpperName + QLatin1String(suffix) : UpperName;
}

Variant TfsMethodHelper::GetValue()
{
    TObject* instance = fsVariantToObject(ParentValue);
    if (Handler) {
        for (int i = 0; i < Count(); ++i)
            ArgArray.PutElement({i}, GetParam(i)->GetValue());
        Variant result = Handler(instance, HostClass, CallName(".GET"), ArgArray);
        for (int i = 0; i < Count(); ++i)
            if (GetParam(i)->VarParam)
                GetParam(i)->SetValue(ArgArray.GetElement({i}));
        return result;
    }
    if (HandlerEx)
        return HandlerEx(instance, HostClass, CallName(".GET"), this);
    return Variant(0);
}

void TfsMethodHelper::SetValue(const Variant& value)
{
    if (!IndexedProperty)
        return;
    TObject* instance = fsVariantToObject(ParentValue);
    const QString name = UpperName + QLatin1String(".SET");
    if (Handler) {
        Variant args = VarArrayCreate({0, Count()}, varVariant);
        for (int i = 0; i < Count(); ++i)
            args.PutElement({i}, GetParam(i)->GetValue());
        args.PutElement({Count()}, value);
        Handler(instance, HostClass, name, args);
    } else if (HandlerEx) {
        AssignedValue = value;
        HandlerEx(instance, HostClass, name, this);
        AssignedValue = Null;
    }
}

Variant TfsMethodHelper::GetVParam(int index) const
{
    if (index == Count())
        return AssignedValue;
    return GetParam(index)->GetValue();
}

void TfsMethodHelper::SetVParam(int index, const Variant& value)
{
    GetParam(index)->SetValue(value);
}

// ---- owned components -------------------------------------------------------------------------

TfsComponentHelper::TfsComponentHelper(TComponent* component, TfsScript* scope)
    : TfsCustomHelper(component->Name(), fvtClass, component->ClassName()),
      FHandle(fsObjectHandle(component))
{
    Scope = scope;
}

Variant TfsComponentHelper::GetValue()
{
    return Variant::FromObject(FHandle);
}

TComponent* TfsComponentHelper::Component() const
{
    try {
        return static_cast<TComponent*>(fsHandleToObject(FHandle));
    } catch (const EfsInvalidObject&) {
        return nullptr;
    }
}

// ---- host classes -----------------------------------------------------------------------------

TfsClassVariable::TfsClassVariable(TClass hostClass, const QString& ancestorName)
    : TfsCustomVariable(hostClass->ClassName, fvtClass, hostClass->ClassName),
      AncestorName(ancestorName),
      HostClass(hostClass),
      Members(new TfsItemList)
{
    // The argument of a type cast.
    Add(new TfsParamItem(QString(), fvtVariant, QString(), true, false));
}

TfsClassVariable::~TfsClassVariable()
{
    delete Members;
}

void TfsClassVariable::AddMember(TfsCustomVariable* member)
{
    Members->Add(member);
}

void TfsClassVariable::AddMethod(const QString& declaration, const TfsCallMethodNewEvent& handler)
{
    auto* member = new TfsMethodHelper(declaration, Scope);
    member->HandlerEx = handler;
    member->HostClass = HostClass;
    AddMember(member);
}

void TfsClassVariable::AddMethod(const QString& declaration, const TfsCallMethodEvent& handler)
{
    auto* member = new TfsMethodHelper(declaration, Scope);
    member->Handler = handler;
    member->HostClass = HostClass;
    AddMember(member);
}

void TfsClassVariable::AddComponent(TComponent* component)
{
    AddMember(new TfsComponentHelper(component, Scope));
}

TfsCustomVariable* TfsClassVariable::GetMembers(int index) const
{
    return static_cast<TfsCustomVariable*>(Members->Items(index));
}

TfsCustomVariable* TfsClassVariable::Find(const QString& name) const
{
    // An ancestor chain that loops back (a class named as its own ancestor) ends the search.
    std::vector<const TfsClassVariable*> seen;
    for (const TfsClassVariable* c = this; c && std::find(seen.begin(), seen.end(), c) == seen.end();) {
        seen.push_back(c);
        for (int i = 0; i < c->GetMembersCount(); ++i)
            if (c->GetMembers(i)->Name.compare(name, Qt::CaseInsensitive) == 0)
                return c->GetMembers(i);
        c = c->Scope ? c->Scope->FindClass(c->AncestorName) : nullptr;
    }
    return nullptr;
}
