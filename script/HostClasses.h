#pragma once

// Records through which scripts reach the host: host functions and methods, owned components and
// host classes with their members. None touches the host directly; each calls a callback of the
// host with the host object, the host class and the member's upper-case name.

#include "script/Interpreter.h"

// An accessor working on the value of the previous link of a designator chain.
class TfsCustomHelper : public TfsCustomVariable
{
    KILNAR_CLASS(TfsCustomHelper, TfsCustomVariable)
public:
    using TfsCustomVariable::TfsCustomVariable;

    TfsCustomVariable* ParentRecord = nullptr;
    // The value of the previous link; for a member of a host object, the object's handle.
    Variant ParentValue = Null;
    TfsScript* Scope = nullptr;
};

// A host function, or a method of a host class, made from its declaration text.
class TfsMethodHelper : public TfsCustomHelper
{
    KILNAR_CLASS(TfsMethodHelper, TfsCustomHelper)
public:
    TfsMethodHelper(const QString& declaration, TfsScript* script);

    // Calls the handler with the parameter records' values.
    Variant GetValue() override;
    // Writes an indexed property.
    void SetValue(const Variant& value) override;

    // For handlers of the new flavour: parameter values (index = parameter count gives the value
    // being assigned to an indexed property) and var parameters written back.
    Variant GetVParam(int index) const;
    void SetVParam(int index, const Variant& value);

    QString Category;
    TClass HostClass = nullptr;
    QString Description;
    bool IndexedProperty = false;
    TfsCallMethodEvent Handler;
    TfsCallMethodNewEvent HandlerEx;
    Variant AssignedValue = Null;
    QString Declaration;
    Variant ArgArray;

private:
    QString CallName(const char* suffix) const;
};

// A component owned by a registered component, as a member of its owner's class.
class TfsComponentHelper : public TfsCustomHelper
{
    KILNAR_CLASS(TfsComponentHelper, TfsCustomHelper)
public:
    TfsComponentHelper(TComponent* component, TfsScript* scope);
    // The component's handle: a component freed since gives an error, not a dangling object.
    Variant GetValue() override;
    // nullptr once the component is gone.
    TComponent* Component() const;

private:
    qint64 FHandle;
};

// A host class with its members.
class TfsClassVariable : public TfsCustomVariable
{
    KILNAR_CLASS(TfsClassVariable, TfsCustomVariable)
public:
    TfsClassVariable(TClass hostClass, const QString& ancestorName);
    ~TfsClassVariable() override;

    void AddMethod(const QString& declaration, const TfsCallMethodNewEvent& handler);
    void AddMethod(const QString& declaration, const TfsCallMethodEvent& handler);
    void AddComponent(TComponent* component);
    // Members of the class, then of its ancestors registered in Scope or its parents.
    TfsCustomVariable* Find(const QString& name) const;
    int GetMembersCount() const { return Members->Count(); }
    TfsCustomVariable* GetMembers(int index) const;

    QString AncestorName;
    TClass HostClass;
    TfsMethodHelper* DefaultProperty = nullptr;
    TfsItemList* Members;
    TfsScript* Scope = nullptr;

private:
    void AddMember(TfsCustomVariable* member);
};
