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
