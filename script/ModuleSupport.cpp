/*
 * Gives binding modules their shared helpers: reading call arguments as typed values, constructing
 * objects for scripts and freeing them again. Constructors pass their new object through
 * fsScriptMade, which records its handle in a process-wide set. fsScriptFree later consults that
 * set to decide whether a script may free an object, then releases the object's whole tree before
 * deleting it. Modules can add listers that name further owned parts for that walk.
 */
#include "script/ModuleSupport.h"

#include "platform/rtl/Collection.h"
#include "script/XmlModel.h"

#include <QSet>

namespace {

// Handles of the objects script constructors made and no one has freed yet.
QSet<qint64>& ScriptMade()
{
    static QSet<qint64> made;
    return made;
}

bool RegisteredByName(TfsScript* scope, qint64 handle)
{
    // Walks by index rather than by name, so a record hidden by a newer one of the same name still
    // counts.
    for (TfsScript* s = scope; s; s = s->ParentScript)
        for (int i = 0; i < s->Count(); ++i) {
            auto* record = dynamic_cast<TfsVariable*>(s->GetItem(i));
            if (record && record->Value.VType() == varObject && record->Value.AsObject() == handle)
                return true;
        }
    return false;
}

QList<TfsOwnedParts>& OwnedPartsListers()
{
    // Built on first use, so a lister can be registered during static initialisation of another
    // source.
    static QList<TfsOwnedParts> listers;
    return listers;
}

} // namespace

void fsRegisterOwnedParts(TfsOwnedParts lister)
{
    // A lister registered twice is kept once; otherwise its parts would be walked twice.
    if (!OwnedPartsListers().contains(lister))
        OwnedPartsListers().append(lister);
}

QString fsArgString(TfsMethodHelper* caller, int index)
{
    return caller->GetVParam(index).AsString();
}

qint32 fsArgInteger(TfsMethodHelper* caller, int index)
{
    return caller->GetVParam(index).AsInteger();
}

qint64 fsArgInt64(TfsMethodHelper* caller, int index)
{
    return caller->GetVParam(index).AsInt64();
}

bool fsArgBoolean(TfsMethodHelper* caller, int index)
{
    return caller->GetVParam(index).AsBoolean();
}

double fsArgDouble(TfsMethodHelper* caller, int index)
{
    return caller->GetVParam(index).AsDouble();
}

qint32 fsArgSet(TfsMethodHelper* caller, int index)
{
    return qint32(fsSetBits(caller->GetVParam(index)));
}

TClass fsConstructedClass(TObject* instance)
{
    const TClass named = fsUnconstructedClass(instance);
    if (!named)
        throw EfsInvalidObject(QStringLiteral("Invalid object reference: a constructor needs a class"));
    return named;
}

void fsCannotCreate(TClass classType)
{
    throw Exception(QStringLiteral("Cannot create %1: the class is abstract or has no such constructor")
                        .arg(classType->ClassName));
}

Variant fsScriptMade(TObject* object)
{
    const Variant value = fsObjectToVariant(object);
    ScriptMade().insert(value.AsObject());
    return value;
}

Variant fsConstructPlain(TObject* instance)
{
    const TClass named = fsConstructedClass(instance);
    if (!named->CanCreate())
        fsCannotCreate(named);
    return fsScriptMade(named->Create());
}

void fsReleaseTree(TObject* object)
{
    // Lets callers pass a missing root or part without a check of their own.
    if (!object)
        return;
    fsReleaseObject(object);
    if (auto* item = dynamic_cast<TfsXMLItem*>(object)) {
        for (int i = 0; i < item->Count(); ++i)
            fsReleaseTree(item->Items(i));
    } else if (auto* document = dynamic_cast<TfsXMLDocument*>(object)) {
        fsReleaseTree(document->Root());
    } else if (auto* collection = dynamic_cast<TCollection*>(object)) {
        for (int i = 0; i < collection->Count(); ++i)
            fsReleaseObject(collection->Items(i));
    }
    for (TfsOwnedParts lister : OwnedPartsListers())
        for (TObject* part : lister(object))
            fsReleaseTree(part);
}

void fsScriptFree(TObject* object, TfsScript* scope)
{
    const qint64 handle = fsObjectHandle(object);
    // An object a script made passes at once. Otherwise a component passes only if no variable in
    // the scope chain holds it, a collection item passes, and an XML item needs a parent, so a
    // root item raises.
    if (!ScriptMade().contains(handle)) {
        bool free = false;
        if (dynamic_cast<TComponent*>(object))
            free = !RegisteredByName(scope, handle);
        else if (dynamic_cast<TCollectionItem*>(object))
            free = true;
        else if (auto* item = dynamic_cast<TfsXMLItem*>(object))
            free = item->Parent() != nullptr;
        if (!free)
            throw Exception(QStringLiteral("Cannot free %1: it belongs to the program").arg(object->ClassName()));
    }
    // A handle left behind would let a later object with the same handle pass as script-made.
    ScriptMade().remove(handle);
    // Must precede the delete, because the walk reads the children through the live object.
    fsReleaseTree(object);
    delete object;
}

