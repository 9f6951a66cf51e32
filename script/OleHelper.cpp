#include "script/OleHelper.h"

#include "platform/rtl/Automation.h"
#include "script/Designators.h"

TfsOLEHelper::TfsOLEHelper(const QString& memberName)
    : TfsCustomHelper(memberName, fvtVariant, QStringLiteral("Variant"))
{
}

void TfsOLEHelper::AddArgument()
{
    Add(new TfsParamItem(QString(), fvtVariant, QString(), true, false));
}

QList<Variant> TfsOLEHelper::ParamValues() const
{
    QList<Variant> values;
    values.reserve(Count() + 1);
    for (int i = 0; i < Count(); ++i)
        values << GetParam(i)->GetValue();
    return values;
}

Variant TfsOLEHelper::GetValue()
{
    Variant result;
    DispatchInvoke(ParamValues(), result, DISPATCH_METHOD);
    return result;
}

void TfsOLEHelper::SetValue(const Variant& value)
{
    QList<Variant> args = ParamValues();
    args << value;
    Variant scratch;
    DispatchInvoke(args, scratch, DISPATCH_PROPERTYPUT);
}

namespace {

// The link holds the object and the arguments only for the call: the object must go when the
// script lets go of it, not when the link is used next.
class CallState
{
public:
    explicit CallState(TfsOLEHelper* link) : link_(link) {}
    ~CallState()
    {
        link_->ParentValue = Null;
        for (int i = 0; i < link_->Count(); ++i)
            link_->GetParam(i)->Value = Null;
    }

private:
    TfsOLEHelper* link_;
};

} // namespace

void TfsOLEHelper::DispatchInvoke(const QList<Variant>& args, Variant& result, quint16 flags)
{
    const CallState forget(this);
    // Held for the whole call, so the object outlives it even if the call clears its variable.
    const std::shared_ptr<IDispatch> object = ParentValue.AsDispatch();
    ::DispatchInvoke(*object, Name, args, flags == DISPATCH_PROPERTYPUT || !ResultWanted ? nullptr : &result, flags);
}

TfsOLEHelper* fsAddAutomationLink(TfsDesignator* designator, TfsScript* scope, const QString& member,
                                  const QString& sourcePos)
{
    auto* helper = new TfsOLEHelper(member);
    scope->Add(QString(), helper);
    auto* link = new TfsDesignatorItem;
    link->LinkRecord = helper;
    link->SourcePos = sourcePos;
    designator->Add(link);
    return helper;
}
