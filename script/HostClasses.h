#pragma once

// Records through which scripts reach the host: host functions and methods, properties, events,
// owned components and host classes with their members. None touches the host directly; each
// calls a callback of the host with the host object, the host class and the member's upper-case
// name, or goes through the host class's published type information.
//
// Every member of a class checks the object it is used on before anything reaches the host: it
// must be an object of the member's class or a descendant. No object raises (Free does nothing,
// a published property reads Null and ignores writes); a placeholder (what a class name alone
// gives, see ObjectHandles.h) is taken only by constructors and raises "Object not constructed"
// anywhere else.

#include "script/Interpreter.h"
#include "script/ObjectHandles.h"

#include <any>
#include <memory>
#include <utility>
#include <vector>

class TfsPropertyHelper;
class TfsCustomEvent;

// Host callbacks of properties, in the argument order of the method callbacks.
using TfsGetValueEvent =
    std::function<Variant(TObject* instance, TClass classType, const QString& propName)>;
using TfsSetValueEvent = std::function<void(TObject* instance, TClass classType,
                                            const QString& propName, const Variant& value)>;
using TfsGetValueNewEvent = std::function<Variant(TObject* instance, TClass classType,
                                                  const QString& propName, TfsPropertyHelper* caller)>;
using TfsSetValueNewEvent =
    std::function<void(TObject* instance, TClass classType, const QString& propName,
                       const Variant& value, TfsPropertyHelper* caller)>;

// The class record of a host class in a scope: its own, else the nearest registered ancestor's.
TfsClassVariable* fsClassRecordOf(const TfsScript* scope, TClass hostClass);

// The class a member of a host class belongs to; nullptr for any other record.
TClass fsMemberHostClass(const TfsCustomVariable* record);

// The bits of a set value: a set literal arrives as the array of its elements' bits (an empty
// entry counts nothing), an ordinal value as the bits themselves.
qint64 fsSetBits(const Variant& value);

// An event adapter class: makes the adapter that lets a script procedure handle an event of the
// host object.
using TfsEventClass = TfsCustomEvent* (*)(TObject* instance, TfsProcVariable* handler);
template <class E>
TfsCustomEvent* fsEventClass(TObject* instance, TfsProcVariable* handler)
{
    return new E(instance, handler);
}

// Lets others hold a weak reference to the object that owns it: the reference expires when the
// owner (and with it the token) is freed.
class TfsLifeToken
{
public:
    std::weak_ptr<void> Watch()
    {
        if (!FToken)
            FToken = std::make_shared<char>();
        return FToken;
    }

private:
    std::shared_ptr<char> FToken;
};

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

// A property of a host class: read and written through the host's callbacks, or, for a published
// property, through the object's type information.
class TfsPropertyHelper : public TfsCustomHelper
{
    KILNAR_CLASS(TfsPropertyHelper, TfsCustomHelper)
public:
    using TfsCustomHelper::TfsCustomHelper;

    // A Boolean property answers true or false, whatever the host gave.
    Variant GetValue() override;
    // Nothing when ReadOnly.
    void SetValue(const Variant& value) override;

    TClass HostClass = nullptr;
    bool Published = false;
    TfsGetValueEvent Getter;
    TfsSetValueEvent Setter;
    TfsGetValueNewEvent GetterEx;
    TfsSetValueNewEvent SetterEx;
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
    friend class TfsMethodRef;
    // The host object of a call; false for Free without an object, which does nothing.
    bool Instance(TObject*& instance) const;
    QString CallName(const char* suffix) const;

    TfsLifeToken FLife;
};

// A method record held without owning it: reads as nullptr once the record is freed.
class TfsMethodRef
{
public:
    TfsMethodRef() = default;
    TfsMethodRef(TfsMethodHelper* method);

    TfsMethodHelper* get() const { return FAlive.expired() ? nullptr : FMethod; }
    operator TfsMethodHelper*() const { return get(); }
    TfsMethodHelper* operator->() const { return get(); }

private:
    TfsMethodHelper* FMethod = nullptr;
    std::weak_ptr<void> FAlive;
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

// An event property of a host class. Assigning the name of a script procedure binds the procedure
// to the host object's event through a new adapter, which the scope owns; assigning "0" empties
// the event.
class TfsEventHelper : public TfsCustomHelper
{
    KILNAR_CLASS(TfsEventHelper, TfsCustomHelper)
public:
    TfsEventHelper(const QString& name, TfsEventClass adapterClass);

    Variant GetValue() override;
    void SetValue(const Variant& value) override;

    TClass HostClass = nullptr;
    TfsEventClass AdapterClass;
};

// Base of the event adapters: a script procedure standing as the handler of a host event.
//
// A subclass has a DoEvent with the host event's signature that hands the event's arguments to
// CallHandler, and answers GetMethod with Method<handler type>(&Subclass::DoEvent). The handler
// installed on the host holds the adapter only weakly and does nothing once the adapter is freed;
// an adapter being freed also empties the host's event when the host object still exists and
// still holds this adapter's handler.
class TfsCustomEvent : public TObject
{
    KILNAR_CLASS(TfsCustomEvent, TObject)
public:
    TfsCustomEvent(TObject* instance, TfsProcVariable* handlerProc);
    ~TfsCustomEvent() override;

    // A std::any holding exactly the handler type of the event property, bound to this adapter.
    virtual std::any GetMethod() = 0;
    // Runs the handler with the host's arguments, one per parameter in order (parameters beyond
    // the arguments keep their values); nothing while the handler is running already, so an event
    // raised by its own handler is dropped. The handler's result is dropped.
    void CallHandler(const std::vector<Variant>& args);
    // The host object; nullptr once it is gone.
    TObject* Instance() const;

    TfsProcVariable* HandlerProc;

protected:
    template <class A, class R, class... Args>
    struct Thunk
    {
        std::weak_ptr<void> Alive;
        A* Adapter;
        R (A::*DoEvent)(Args...);

        R operator()(Args... args) const
        {
            if (Alive.expired())
                return R();
            return (Adapter->*DoEvent)(std::forward<Args>(args)...);
        }
    };

    // The handler of type F (a std::function) that calls doEvent on this adapter while it lives.
    template <class F, class A, class R, class... Args>
    std::any Method(R (A::*doEvent)(Args...))
    {
        using T = Thunk<A, R, Args...>;
        F handler = T{FLife.Watch(), static_cast<A*>(this), doEvent};
        FHolds = [this](const std::any& current) {
            const F* f = std::any_cast<F>(&current);
            const T* thunk = f ? f->template target<T>() : nullptr;
            return thunk && thunk->Adapter == this;
        };
        return std::any(handler);
    }

private:
    friend class TfsEventHelper;

    qint64 FInstance;
    // The event property the adapter was installed in, and whether a handler value is its own.
    QString FBoundProperty;
    std::function<bool(const std::any&)> FHolds;
    TfsLifeToken FLife;
};

// A host class with its members.
class TfsClassVariable : public TfsCustomVariable
{
    KILNAR_CLASS(TfsClassVariable, TfsCustomVariable)
public:
    // Adds the class's published properties as members.
    TfsClassVariable(TClass hostClass, const QString& ancestorName);
    ~TfsClassVariable() override;

    // The cast argument when one is given (and the argument is cleared), else the class's
    // placeholder: always the same one, owned by this record.
    Variant GetValue() override;

    // "constructor Create(AOwner: TComponent)" becomes a method of type fvtConstructor.
    void AddConstructor(const QString& declaration, const TfsCallMethodNewEvent& handler);
    void AddConstructor(const QString& declaration, const TfsCallMethodEvent& handler);
    void AddMethod(const QString& declaration, const TfsCallMethodNewEvent& handler);
    void AddMethod(const QString& declaration, const TfsCallMethodEvent& handler);
    // Read-only exactly when no setter is given.
    void AddProperty(const QString& name, const QString& typeName, const TfsGetValueEvent& getter,
                     const TfsSetValueEvent& setter = nullptr);
    void AddPropertyEx(const QString& name, const QString& typeName, const TfsGetValueNewEvent& getter,
                       const TfsSetValueNewEvent& setter = nullptr);
    // indexTypes: comma-separated type names of the indexes, which become parameters p0, p1 ...
    void AddIndexProperty(const QString& name, const QString& indexTypes, const QString& typeName,
                          const TfsCallMethodNewEvent& handler, bool readOnly = false);
    void AddIndexProperty(const QString& name, const QString& indexTypes, const QString& typeName,
                          const TfsCallMethodEvent& handler, bool readOnly = false);
    // An indexed property that also becomes the class's DefaultProperty.
    void AddDefaultProperty(const QString& name, const QString& indexTypes, const QString& typeName,
                            const TfsCallMethodNewEvent& handler, bool readOnly = false);
    void AddDefaultProperty(const QString& name, const QString& indexTypes, const QString& typeName,
                            const TfsCallMethodEvent& handler, bool readOnly = false);
    void AddEvent(const QString& name, TfsEventClass adapterClass);
    void AddComponent(TComponent* component);
    // Every published property but events, sorted by name without regard to case.
    void AddPublishedProperties(TClass hostClass);
    // Members of the class, then of its ancestors registered in Scope or its parents.
    TfsCustomVariable* Find(const QString& name) const;
    int GetMembersCount() const { return Members->Count(); }
    TfsCustomVariable* GetMembers(int index) const;

    QString AncestorName;
    TClass HostClass;
    // May be an ancestor's record, which can be freed first: then it reads as nullptr.
    TfsMethodRef DefaultProperty;
    TfsItemList* Members;
    TfsScript* Scope = nullptr;

private:
    void AddMember(TfsCustomVariable* member);
    TfsPropertyHelper* AddPropertyMember(const QString& name, const QString& typeName, bool hasSetter);
    template <class Handler>
    TfsMethodHelper* AddMethodMember(const QString& declaration, const Handler& handler);
    template <class Handler>
    TfsMethodHelper* AddIndexMember(const QString& name, const QString& indexTypes,
                                    const QString& typeName, const Handler& handler, bool readOnly);

    std::unique_ptr<TfsUnconstructed> FPlaceholder;
};
