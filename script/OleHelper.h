#pragma once

// A member of an automation object in a designator chain: the member is found by name on the
// object that the previous link yields (ParentValue), every time the link is used. Reading calls
// the member as a method or property read; writing puts the property. The program builder makes
// one such link per member name after a value that holds an automation object, each with one
// optional Variant parameter per argument. After each call the link lets go of the object and the
// argument values, so that an object lives exactly as long as the script holds it.

#include "platform/rtl/Automation.h"
#include "script/HostClasses.h"

class TfsDesignator;

class TfsOLEHelper : public TfsCustomHelper
{
    KILNAR_CLASS(TfsOLEHelper, TfsCustomHelper)
public:
    // The most arguments one call passes (a property put counts its value).
    static constexpr int MaxArguments = MaxDispatchArguments;

    explicit TfsOLEHelper(const QString& memberName);

    // Unassigned unless ResultWanted and the object answers something.
    Variant GetValue() override;
    void SetValue(const Variant& value) override;

    // One more argument: an optional, unnamed Variant parameter.
    void AddArgument();

    // args in call order; flags DISPATCH_METHOD or DISPATCH_PROPERTYPUT. Raises EOleError for a
    // failed call, and before calling for more than MaxArguments arguments; a ParentValue that is
    // no automation object raises the Variant's conversion error.
    void DispatchInvoke(const QList<Variant>& args, Variant& result, quint16 flags);

private:
    QList<Variant> ParamValues() const;
};

// Appends a link calling the member of an automation object to the chain, owned by the scope.
TfsOLEHelper* fsAddAutomationLink(TfsDesignator* designator, TfsScript* scope, const QString& member,
                                  const QString& sourcePos);
