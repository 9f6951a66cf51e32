/*
 * Two hash tables map each registered object to a number and that number back to the object, so a
 * script value carries a number and a stale one is refused rather than followed. Turning an object
 * into a value takes or creates its handle. Turning a value back looks the handle up and then
 * refuses placeholders, a second step that fsVariantToInstance leaves out. A watcher component
 * hears when registered components are freed and drops their entries, while other objects leave
 * through fsReleaseObject. The one registry instance reports itself absent once it has been
 * destroyed.
 */
#include "script/ObjectHandles.h"

#include <QHash>

namespace {

class HandleRegistry;

// Hears of the end of every registered component.
class Watcher : public TComponent
{
public:
    explicit Watcher(HandleRegistry* registry) : TComponent(nullptr), registry_(registry) {}
    void Notification(TComponent* component, TOperation operation) override;

private:
    HandleRegistry* registry_;
};

class HandleRegistry
{
public:
    HandleRegistry() : watcher_(this) {}
    // Objects may still be freed after this during program exit; the flag makes Instance answer
    // nullptr, so they do not touch destroyed tables.
    ~HandleRegistry() { alive_ = false; }

    qint64 HandleOf(TObject* object)
    {
        if (!object)
            return 0;
        auto it = handles_.constFind(object);
        if (it != handles_.constEnd())
            return it.value();
        // Starts at 1, which keeps 0 for no object, and only counts up: after handles 1 and 2,
        // releasing 1 still makes the next object 3.
        const qint64 handle = next_++;
        handles_.insert(object, handle);
        objects_.insert(handle, object);
        if (auto* component = dynamic_cast<TComponent*>(object))
            watcher_.FreeNotification(component);
        return handle;
    }

    TObject* ObjectOf(qint64 handle) const
    {
        if (handle == 0)
            return nullptr;
        TObject* object = objects_.value(handle, nullptr);
        if (!object)
            throw EfsInvalidObject(QStringLiteral("Invalid object reference: %1").arg(handle));
        return object;
    }

    void Release(TObject* object, bool fromWatcher)
    {
        auto it = handles_.find(object);
        if (it == handles_.end())
            return;
        objects_.remove(it.value());
        handles_.erase(it);
        // A component that reports its own removal is already on its way out, so only an explicit
        // release cancels the notification.
        if (!fromWatcher)
            if (auto* component = dynamic_cast<TComponent*>(object))
                watcher_.RemoveFreeNotification(component);
    }

    static HandleRegistry* Instance()
    {
        static HandleRegistry registry;
        return alive_ ? &registry : nullptr;
    }

private:
    // Static, so it can still be read after the registry object itself is gone.
    static inline bool alive_ = true;
    QHash<TObject*, qint64> handles_;
    QHash<qint64, TObject*> objects_;
    qint64 next_ = 1;
    // Declared last and therefore destroyed first, while the tables its notifications reach still
    // exist.
    Watcher watcher_;
};

void Watcher::Notification(TComponent* component, TOperation operation)
{
    if (operation == opRemove)
        registry_->Release(component, true);
    TComponent::Notification(component, operation);
}

} // namespace

qint64 fsObjectHandle(TObject* object)
{
    HandleRegistry* registry = HandleRegistry::Instance();
    return registry ? registry->HandleOf(object) : 0;
}

Variant fsObjectToVariant(TObject* object)
{
    return Variant::FromObject(fsObjectHandle(object));
}

namespace {

TObject* LookUp(qint64 handle)
{
    HandleRegistry* registry = HandleRegistry::Instance();
    if (!registry)
        return nullptr;
    return registry->ObjectOf(handle);
}

TObject* Constructed(TObject* object)
{
    if (fsUnconstructedClass(object))
        throw EfsInvalidObject(QStringLiteral("Object not constructed"));
    return object;
}

} // namespace

TClass fsUnconstructedClass(const TObject* instance)
{
    auto* placeholder = dynamic_cast<const TfsUnconstructed*>(instance);
    return placeholder ? placeholder->HostClass : nullptr;
}

TObject* fsHandleToObject(qint64 handle)
{
    return Constructed(LookUp(handle));
}

TObject* fsVariantToObject(const Variant& value)
{
    return Constructed(fsVariantToInstance(value));
}

void fsCheckClass(TClass actual, TClass expected)
{
    if (!actual->InheritsFrom(expected))
        throw EfsInvalidObject(QStringLiteral("Invalid object reference: %1 is not a %2")
                                   .arg(actual->ClassName, expected->ClassName));
}

TObject* fsVariantToInstance(const Variant& value)
{
    switch (value.VType()) {
    case varEmpty:
    case varNull:
        return nullptr;
    case varObject:
    case varShortInt:
    case varSmallint:
    case varInteger:
    case varInt64:
    case varByte:
    case varWord:
    case varLongWord:
        return LookUp(value.AsInt64());
    default:
        throw EfsInvalidObject(QStringLiteral("Invalid object reference: a value of type %1")
                                   .arg(VarTypeName(value.VType())));
    }
}

void fsReleaseObject(TObject* object)
{
    if (HandleRegistry* registry = HandleRegistry::Instance())
        registry->Release(object, false);
}
