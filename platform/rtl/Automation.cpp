/*
 * Keeps a process-wide table of factories that make automation objects by name, and calls the
 * members of such objects by name. OleGet, OlePut and OleCall take the object out of a Variant and
 * differ only in the flags and the answer they pass to DispatchInvoke. That function looks up the
 * member's id, reorders the arguments and turns a failing result code into an exception.
 */
#include "platform/rtl/Automation.h"

#include <QHash>
#include <mutex>

namespace {

struct Registry
{
    std::mutex lock;
    QHash<QString, TAutomationFactory> factories;  // by upper-case identifier
};

Registry& TheRegistry()
{
    // Built on first use, so a factory can be registered even from another file's static
    // initialiser.
    static Registry registry;
    return registry;
}

}  // namespace

QString OleSysErrorMessage(HRESULT code)
{
    switch (code) {
    case DISP_E_MEMBERNOTFOUND: return QStringLiteral("Member not found.");
    case DISP_E_BADPARAMCOUNT: return QStringLiteral("Invalid number of parameters.");
    case DISP_E_TYPEMISMATCH: return QStringLiteral("Type mismatch.");
    case DISP_E_UNKNOWNNAME: return QStringLiteral("Unknown name.");
    case DISP_E_EXCEPTION: return QStringLiteral("Exception occurred.");
    case E_FAIL: return QStringLiteral("Unspecified error");
    default: return QStringLiteral("Unknown error");
    }
}

void RegisterAutomationObject(const QString& progId, const TAutomationFactory& factory)
{
    Registry& r = TheRegistry();
    const std::lock_guard guard(r.lock);
    // The name is put in upper case here, on removal and on lookup; a place that skipped this
    // would miss the entry.
    r.factories.insert(progId.toUpper(), factory);
}

void UnRegisterAutomationObject(const QString& progId)
{
    Registry& r = TheRegistry();
    const std::lock_guard guard(r.lock);
    r.factories.remove(progId.toUpper());
}

Variant CreateOleObject(const QString& className)
{
    // The factory is copied under the lock but run after its release. The mutex is not recursive,
    // so a factory that itself used the registry would otherwise deadlock.
    TAutomationFactory factory;
    {
        Registry& r = TheRegistry();
        const std::lock_guard guard(r.lock);
        factory = r.factories.value(className.toUpper());
    }
    if (!factory)
        throw EOleError(QStringLiteral("Invalid class string: '%1'").arg(className));
    std::shared_ptr<IDispatch> object = factory();
    if (!object)
        throw EOleError(QStringLiteral("The server of '%1' made no object").arg(className));
    return Variant::FromDispatch(std::move(object));
}

const Variant EmptyParam = Variant::FromError(DISP_E_PARAMNOTFOUND);

namespace {

QString DispatchErrorMessage(HRESULT code, const QString& member, const TExcepInfo& info)
{
    // The cast to unsigned keeps the sign out of the hex digits: DISP_E_MEMBERNOTFOUND is shown as
    // 80020003.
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

}  // namespace

void DispatchInvoke(IDispatch& object, const QString& member, const QList<Variant>& args, Variant* result,
                    quint16 flags)
{
    // OlePut appends the value before this check, so a put has room for 63 other arguments.
    if (args.size() > MaxDispatchArguments)
        throw EOleError(QStringLiteral("Too many arguments for the automation member %1: %2 (at most %3)")
                            .arg(member)
                            .arg(args.size())
                            .arg(MaxDispatchArguments));
    // DISPID_UNKNOWN is not singled out here: it goes on to Invoke, and the code that returns
    // decides.
    const DISPID id = object.GetIDsOfNames(member);

    TDispParams params;
    params.Args.reserve(args.size());
    // Arguments a, b, c are stored as c, b, a. The value of a put, last in args, thus becomes the
    // first element, the one the named id below refers to.
    for (auto arg = args.crbegin(); arg != args.crend(); ++arg)
        params.Args << *arg;
    Variant* answer = nullptr;
    // Compared for equality, so a put must come with no other flag.
    if (flags == DISPATCH_PROPERTYPUT) {
        params.NamedArgs << DISPID_PROPERTYPUT;
    } else if (result) {
        *result = Unassigned;
        // The result was cleared first, so a failed call does not leave an old value in it.
        answer = result;
        flags |= DISPATCH_PROPERTYGET;
    }
    TExcepInfo info;
    const HRESULT code = object.Invoke(id, flags, params, answer, info);
    if (code == DISP_E_EXCEPTION)
        throw EOleException(DispatchErrorMessage(code, member, info), info);
    // Success is S_OK alone; any other code raises, positive ones included.
    if (code != S_OK)
        throw EOleError(DispatchErrorMessage(code, member, info));
}

Variant OleGet(const Variant& object, const QString& member, const QList<Variant>& args)
{
    // Held for the whole call, so the object outlives it even if the call drops the last holder.
    const std::shared_ptr<IDispatch> target = object.AsDispatch();
    Variant result;
    // With a result given, the flags reach the object as 3, method or property read, so the caller
    // need not know which the member is.
    DispatchInvoke(*target, member, args, &result, DISPATCH_METHOD);
    return result;
}

void OlePut(const Variant& object, const QString& member, const Variant& value, const QList<Variant>& args)
{
    const std::shared_ptr<IDispatch> target = object.AsDispatch();
    QList<Variant> all = args;
    all << value;
    DispatchInvoke(*target, member, all, nullptr, DISPATCH_PROPERTYPUT);
}

void OleCall(const Variant& object, const QString& member, const QList<Variant>& args)
{
    const std::shared_ptr<IDispatch> target = object.AsDispatch();
    // Without a result the read flag is not added, and the object sees that no answer is wanted.
    DispatchInvoke(*target, member, args, nullptr, DISPATCH_METHOD);
}
