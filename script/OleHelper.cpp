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

QString ErrorMessage(HRESULT code, const QString& member, const TExcepInfo& info)
{
    QString text = QStringLiteral("OLE error %1: %2: %3")
                       .arg(QString::number(quint32(code), 16).toUpper().rightJustified(8, u'0'), member,
                            OleSysErrorMessage(code));
    if (!info.Source.isEmpty())
        text += QStringLiteral("\r\nSource        ::  ") + info.Source;
    if (!info.Description.isEmpty())
        text += QStringLiteral("\r\nDescription ::  ") + info.Description;
    if (!info.HelpFile.isEmpty())
        text += QStringLiteral("\r\nHelp File     ::  ") + info.HelpFile;
    return text;
}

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
    if (args.size() > MaxArguments)
        throw EOleError(QStringLiteral("Too many arguments for the automation member %1: %2 (at most %3)")
                            .arg(Name)
                            .arg(args.size())
                            .arg(MaxArguments));
    // Held for the whole call, so the object outlives it even if the call clears its variable.
    const std::shared_ptr<IDispatch> object = ParentValue.AsDispatch();
    const DISPID id = object->GetIDsOfNames(Name);

    TDispParams params;
    params.Args.reserve(args.size());
    for (auto arg = args.crbegin(); arg != args.crend(); ++arg)
        params.Args << *arg;
    Variant* answer = nullptr;
    if (flags == DISPATCH_PROPERTYPUT) {
        params.NamedArgs << DISPID_PROPERTYPUT;
    } else if (ResultWanted) {
        result = Unassigned;
        answer = &result;
        flags |= DISPATCH_PROPERTYGET;
    }
    TExcepInfo info;
    const HRESULT code = object->Invoke(id, flags, params, answer, info);
    if (code != S_OK)
        throw EOleError(ErrorMessage(code, Name, info));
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
