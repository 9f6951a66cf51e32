/*
 * Maps upper-cased identifiers to factories under a mutex and makes objects by calling the factory
 * found.
 */
#include "platform/rtl/ComObj.h"

#include <QHash>
#include <mutex>

namespace {

struct Registry
{
    std::mutex lock;
    QHash<QString, TOleObjectFactory> factories;  // by upper-case identifier
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

void RegisterOleObjectFactory(const QString& classId, TOleObjectFactory factory)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (factory)
        r.factories.insert(classId.toUpper(), std::move(factory));
    else
        r.factories.remove(classId.toUpper());
}

Variant CreateOleObject(const QString& classId)
{
    TOleObjectFactory factory;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> guard(r.lock);
        // Copied out, so that the factory runs without the lock and may itself create objects or
        // register factories. An unknown identifier yields an empty function.
        factory = r.factories.value(classId.toUpper());
    }
    if (!factory)
        throw EOleError(QStringLiteral("Invalid class string: \"%1\"").arg(classId));
    return factory();
}
