/*
 * Holds the run-time type descriptions, the class registry and the access to published properties
 * by name. Type descriptions are interned in one table and classes registered in another, each
 * keyed by upper-case name and guarded by its own mutex. Access by name looks the property up in
 * the object's class through Require, then passes it to the overload taking a TPropInfo, where
 * Getter or Setter checks that the accessor exists before it is called. A class's property list
 * must be completed by Finish before lookups can find anything in it.
 */
#include "platform/rtl/TypeInfo.h"

#include <QHash>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/rtl/Component.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Variant.h"

// The names stand in the order of TTypeKind, whose value is used directly as the index. A new kind
// needs its name at the same position, and the argument must be a declared kind.
QString TypeKindName(TTypeKind kind)
{
    static const char* const names[] = {"tkUnknown", "tkInteger", "tkChar",  "tkEnumeration",
                                        "tkFloat",   "tkString",  "tkSet",   "tkClass",
                                        "tkMethod",  "tkVariant"};
    return QString::fromLatin1(names[kind]);
}

// ---- types ------------------------------------------------------------------------------------

namespace {

// Owns every interned type. Entries are never removed, so the pointers handed out stay valid while
// the table exists and can be kept without holding the lock.
struct TypeTable
{
    std::mutex lock;
    std::map<QString, std::unique_ptr<TTypeInfo>> byName;  // key: upper-case name
};

// A local static is built on first use, so types can be declared from static initialisers in other
// source files whatever order those run in.
TypeTable& Types()
{
    static TypeTable table;
    return table;
}

// Returns the one shared description for a name, ignoring letter case. The first declaration wins:
// a later one of the same kind gets the existing entry and its own enum names, element type or
// class are dropped. The same name with another kind throws std::logic_error.
const TTypeInfo* Intern(TTypeInfo info)
{
    TypeTable& t = Types();
    // Held over both the search and the insertion, so two threads declaring the same type cannot
    // each add one.
    std::lock_guard<std::mutex> guard(t.lock);
    const QString key = info.Name.toUpper();
    auto it = t.byName.find(key);
    if (it != t.byName.end()) {
        if (it->second->Kind != info.Kind)
            throw std::logic_error(("type " + info.Name + " declared with two kinds").toStdString());
        return it->second.get();
    }
    // The key was taken beforehand because info, and its Name with it, is moved from here.
    auto owned = std::make_unique<TTypeInfo>(std::move(info));
    const TTypeInfo* result = owned.get();
    t.byName.emplace(key, std::move(owned));
    return result;
}

}  // namespace

const TTypeInfo* TTypeInfo::Named(TTypeKind kind, const QString& name)
{
    TTypeInfo t;
    t.Kind = kind;
    t.Name = name;
    return Intern(std::move(t));
}

const TTypeInfo* TTypeInfo::Integer()
{
    // The static keeps the pointer, so the lock and the table search are paid only on the first
    // call. The other built-in types below do the same.
    static const TTypeInfo* t = Named(tkInteger, QStringLiteral("Integer"));
    return t;
}

// Boolean is an enumeration with False at 0 and True at 1, so the enum functions read and write it
// by name without a special case.
const TTypeInfo* TTypeInfo::Boolean()
{
    static const TTypeInfo* t =
        Enumeration(QStringLiteral("Boolean"), {QStringLiteral("False"), QStringLiteral("True")});
    return t;
}

const TTypeInfo* TTypeInfo::Char()
{
    static const TTypeInfo* t = Named(tkChar, QStringLiteral("Char"));
    return t;
}

const TTypeInfo* TTypeInfo::Extended()
{
    static const TTypeInfo* t = Named(tkFloat, QStringLiteral("Extended"));
    return t;
}

const TTypeInfo* TTypeInfo::String()
{
    static const TTypeInfo* t = Named(tkString, QStringLiteral("String"));
    return t;
}

const TTypeInfo* TTypeInfo::VariantType()
{
    static const TTypeInfo* t = Named(tkVariant, QStringLiteral("Variant"));
    return t;
}

// An identifier's position in the list is its ordinal value, so an enumeration with gaps in its
// values cannot be described directly.
const TTypeInfo* TTypeInfo::Enumeration(const QString& name, const QStringList& identifiers)
{
    TTypeInfo t;
    t.Kind = tkEnumeration;
    t.Name = name;
    t.EnumNames = identifiers;
    return Intern(std::move(t));
}

// With a null element type, SetToString writes bit numbers instead of names, and StringToSet
// rejects every word.
const TTypeInfo* TTypeInfo::Set(const QString& name, const TTypeInfo* elementType)
{
    TTypeInfo t;
    t.Kind = tkSet;
    t.Name = name;
    t.CompType = elementType;
    return Intern(std::move(t));
}

// Takes the name from the class, which must not be null. Class names therefore share one name
// space with all other types.
const TTypeInfo* TTypeInfo::Class(TClass classType)
{
    TTypeInfo t;
    t.Kind = tkClass;
    t.Name = classType->ClassName;
    t.ClassType = classType;
    return Intern(std::move(t));
}

const TTypeInfo* TTypeInfo::Method(const QString& name)
{
    return Named(tkMethod, name);
}

// Returns null for a name not interned so far. A class appears here only once Class() has been
// called for it, not by being registered with RegisterClass.
const TTypeInfo* TTypeInfo::Find(const QString& name)
{
    TypeTable& t = Types();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byName.find(name.toUpper());
    return it == t.byName.end() ? nullptr : it->second.get();
}

// A null type or an ordinal outside the list gives an empty string instead of an exception.
QString GetEnumName(const TTypeInfo* enumType, int value)
{
    if (!enumType || value < 0 || value >= enumType->EnumNames.size())
        return QString();
    return enumType->EnumNames.at(value);
}

// Ignores letter case and surrounding blanks. Returns -1 for an unknown name or a null type, so
// callers must test for a negative result.
int GetEnumValue(const TTypeInfo* enumType, const QString& name)
{
    if (!enumType)
        return -1;
    const QString trimmed = name.trimmed();
    for (int i = 0; i < enumType->EnumNames.size(); ++i)
        if (enumType->EnumNames.at(i).compare(trimmed, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Bit i stands for the element with ordinal i, and elements come out in ascending order. Without
// an element type, 5 becomes "0,2", or "[0,2]" with brackets. An empty set gives "" or "[]".
QString SetToString(const TTypeInfo* setType, quint32 value, bool brackets)
{
    QString result;
    const TTypeInfo* element = setType ? setType->CompType : nullptr;
    for (int i = 0; i < 32; ++i)
        if (value & (quint32(1) << i)) {
            if (!result.isEmpty())
                result += QLatin1Char(',');
            result += element ? GetEnumName(element, i) : QString::number(i);
        }
    if (brackets)
        result = QLatin1Char('[') + result + QLatin1Char(']');
    return result;
}

// Reads the form SetToString writes. For elements A, B and C, "[A, C]" sets bits 0 and 2 and
// returns 5. The brackets are optional, and blanks separate words just as commas do.
quint32 StringToSet(const TTypeInfo* setType, const QString& text)
{
    const TTypeInfo* element = setType ? setType->CompType : nullptr;
    quint32 result = 0;
    int i = 0;
    const int n = text.size();
    while (i < n && (text[i] == QLatin1Char('[') || text[i] == QLatin1Char(' ')))
        ++i;
    while (i < n) {
        int start = i;
        while (i < n && text[i] != QLatin1Char(',') && text[i] != QLatin1Char(' ') &&
               text[i] != QLatin1Char(']'))
            ++i;
        const QString word = text.mid(start, i - start);
        while (i < n && (text[i] == QLatin1Char(',') || text[i] == QLatin1Char(' ') ||
                         text[i] == QLatin1Char(']')))
            ++i;
        // Reached for "[]": the opening bracket is skipped above, the word before the closing one
        // is empty, and the result stays 0.
        if (word.isEmpty())
            break;
        const int v = GetEnumValue(element, word);
        // Catches unknown names and also ordinals above 31, which have no bit in the 32-bit mask
        // and would make the shift undefined.
        if (v < 0 || v > 31)
            throw EPropertyConvertError(QStringLiteral("Invalid property element: %1").arg(word));
        result |= quint32(1) << v;
    }
    return result;
}

// ---- properties -------------------------------------------------------------------------------

bool TPropInfo::IsReadable() const
{
    // A getter of any kind counts. Whether it suits a particular call is checked later by Getter.
    return GetOrd || GetFloat || GetStr || GetObject || GetMethod || GetVariant;
}

bool TPropInfo::IsWritable() const
{
    return SetOrd || SetFloat || SetStr || SetObject || SetMethod || SetVariant;
}

bool TPropInfo::IsStored(const TObject* instance) const
{
    // A stored function, when there is one, overrides the constant flag.
    if (StoredProc)
        return StoredProc(instance);
    return StoredConst;
}

// A class-typed property gets its type on first use, by asking classOf_ and interning the result.
// If two threads arrive together, both receive the same interned pointer, so the second store
// changes nothing.
const TTypeInfo* TPropInfo::Type() const
{
    const TTypeInfo* t = type_.type.load();
    if (!t) {
        t = TTypeInfo::Class(classOf_());
        type_.type.store(t);
    }
    return t;
}

bool TPropInfo::IsComponentReference() const
{
    // The kind must be tested first, because ClassType is set only on types made by
    // TTypeInfo::Class.
    return Kind() == tkClass && Type()->ClassType->InheritsFrom(TComponent::StaticClass());
}

bool TPropInfo::IsDefaultValue(const TObject* instance) const
{
    // Only properties with an ordinal getter and a declared default can match; for all others the
    // answer is false.
    return HasDefault && GetOrd && GetOrd(instance) == Default;
}

// ---- classes ----------------------------------------------------------------------------------

const TPropInfo* TClassInfo::FindProperty(const QString& name) const
{
    // Names of different lengths never match (letter case folds one UTF-16 unit to one), so the
    // length is checked first: most of the list is passed over without a case-folding compare.
    const qsizetype length = name.size();
    for (const TPropInfo* p : propList_)
        if (p->Name.size() == length && p->Name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return nullptr;
}

// Throws when the class has no factory for creation without arguments. For TObject the factory is
// a plain new, so the caller owns the object.
TObject* TClassInfo::Create() const
{
    if (!newObject_)
        throw Exception(QStringLiteral("Class %1 cannot be created without an owner").arg(ClassName));
    return newObject_();
}

TComponent* TClassInfo::CreateComponent(TComponent* owner) const
{
    if (!newComponent_)
        throw Exception(QStringLiteral("Class %1 is not a component class").arg(ClassName));
    return newComponent_(owner);
}

TCollectionItem* TClassInfo::CreateItem(TCollection* collection) const
{
    if (!newItem_)
        throw Exception(QStringLiteral("Class %1 is not a collection item class").arg(ClassName));
    return newItem_(collection);
}

// Completes the property list. A non-empty order must name each property of props_ exactly once:
// an unknown or repeated name throws, and so does a property left out. An empty order keeps the
// existing sequence.
void TClassInfo::Finish(QStringList order)
{
    if (!order.isEmpty()) {
        std::vector<TPropInfo> ordered;
        for (const QString& name : order) {
            auto it = std::find_if(props_.begin(), props_.end(), [&](const TPropInfo& p) {
                return p.Name.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (it == props_.end())
                throw std::logic_error(
                    (ClassName + ": ordered property " + name + " is not published").toStdString());
            // The moved-from entry is erased at once, so a name repeated in the order is no longer
            // found and what remains at the end is exactly what the order missed. Each pass
            // searches afresh because erasing invalidates iterators.
            ordered.push_back(std::move(*it));
            props_.erase(it);
        }
        if (!props_.empty())
            throw std::logic_error(
                (ClassName + ": property " + props_.front().Name + " is missing from the order")
                    .toStdString());
        props_ = std::move(ordered);
    }
    // The list points into props_, so it is built only after the final reordering. Adding to or
    // moving entries of props_ afterwards would leave these pointers dangling.
    propList_.clear();
    for (const TPropInfo& p : props_)
        propList_ << &p;
}

TClassInfo TClassInfo::MakeRoot()
{
    TClassInfo info;
    info.ClassName = QStringLiteral("TObject");
    info.newObject_ = []() { return new TObject(); };
    return info;
}

// The address of this single object is the identity of the root class; RegisterClass compares
// against it to end its walk.
TClass TObject::StaticClass()
{
    static const TClassInfo info = TClassInfo::MakeRoot();
    return &info;
}

QString TObject::ClassName() const
{
    return ClassType()->ClassName;
}

// ---- registry ---------------------------------------------------------------------------------

namespace {

struct ClassTable
{
    std::mutex lock;
    QHash<QString, TClass> byName;  // key: upper-case name
};

ClassTable& Classes()
{
    static ClassTable table;
    return table;
}

}  // namespace

// Registers the class and its ancestors up to and including TPersistent, so that each can be found
// by name. TObject itself is never entered. Registering the same class twice is harmless, while a
// different class under the same name throws EFilerError.
void RegisterClass(TClass classType)
{
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> guard(t.lock);
    for (TClass c = classType; c && c != TObject::StaticClass(); c = c->Parent) {
        const QString key = c->ClassName.toUpper();
        auto it = t.byName.constFind(key);
        if (it != t.byName.constEnd()) {
            if (it.value() != c)
                throw EFilerError(QStringLiteral("A class named %1 already exists").arg(c->ClassName));
            // A class already present ends the walk, since registering it went through its
            // ancestors too.
            break;
        }
        t.byName.insert(key, c);
        if (c == TPersistent::StaticClass())
            break;
    }
}

// The lock is taken anew for each class, so if one throws, those before it stay registered.
void RegisterClasses(std::initializer_list<TClass> classes)
{
    for (TClass c : classes)
        RegisterClass(c);
}

// Removes only this class, not the ancestors registered along with it. Does nothing when the name
// is absent or belongs to a different class.
void UnRegisterClass(TClass classType)
{
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> guard(t.lock);
    const QString key = classType->ClassName.toUpper();
    if (t.byName.value(key) == classType)
        t.byName.remove(key);
}

// Letter case is ignored, and null means the class is not registered. FindClass is the variant
// that throws instead.
TClass GetClass(const QString& name)
{
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.byName.value(name.toUpper(), nullptr);
}

TClass FindClass(const QString& name)
{
    TClass c = GetClass(name);
    if (!c)
        throw EClassNotFound(QStringLiteral("Class %1 not found").arg(name));
    return c;
}

// ---- access by name ---------------------------------------------------------------------------

namespace {

// Turns a missing property into EPropertyError, so the functions by name can use the result
// without a null test. GetPropInfo is the way to ask without an exception.
const TPropInfo* Require(const TObject* instance, const QString& name)
{
    const TPropInfo* p = instance->ClassType()->FindProperty(name);
    if (!p)
        throw EPropertyError(QStringLiteral("Property %1 does not exist").arg(name));
    return p;
}

[[noreturn]] void WrongKind(const TPropInfo* prop)
{
    throw EPropertyConvertError(QStringLiteral("Invalid property type: %1").arg(prop->TypeName()));
}

[[noreturn]] void ReadOnly(const TPropInfo* prop)
{
    throw EPropertyError(QStringLiteral("Property %1 is read-only").arg(prop->Name));
}

// A missing getter is reported as a wrong property type. The returned reference is to the accessor
// inside the property description and is called straight away by the users below.
template <class F>
const F& Getter(const TPropInfo* prop, const F& f)
{
    if (!f)
        WrongKind(prop);
    return f;
}

// The kind is checked before the setter, so a property of the right kind without a setter is
// reported as read-only, and one of another kind as a type mismatch.
template <class F>
const F& Setter(const TPropInfo* prop, const F& f, bool kindFits)
{
    if (!kindFits)
        WrongKind(prop);
    if (!f)
        ReadOnly(prop);
    return f;
}

// The kinds whose values travel as a qint64 through GetOrd and SetOrd: for enumerations the
// ordinal, for sets the bit mask.
bool IsOrdinal(TTypeKind k)
{
    return k == tkInteger || k == tkChar || k == tkEnumeration || k == tkSet;
}

}  // namespace

const TPropInfo* GetPropInfo(const TObject* instance, const QString& name)
{
    return instance->ClassType()->FindProperty(name);
}

const TPropInfo* GetPropInfo(TClass classType, const QString& name)
{
    return classType->FindProperty(name);
}

const QList<const TPropInfo*>& GetPropList(const TObject* instance)
{
    return instance->ClassType()->Properties();
}

bool IsPublishedProp(const TObject* instance, const QString& name)
{
    return GetPropInfo(instance, name) != nullptr;
}

TTypeKind PropType(const TObject* instance, const QString& name)
{
    return Require(instance, name)->Kind();
}

bool IsStoredProp(const TObject* instance, const QString& name)
{
    return Require(instance, name)->IsStored(instance);
}

qint64 GetOrdProp(const TObject* instance, const TPropInfo* prop)
{
    return Getter(prop, prop->GetOrd)(instance);
}

// Only the kind is checked here. The number is passed on as it is, without comparing it to the
// range of the enumeration or set.
void SetOrdProp(TObject* instance, const TPropInfo* prop, qint64 value)
{
    Setter(prop, prop->SetOrd, IsOrdinal(prop->Kind()))(instance, value);
}

double GetFloatProp(const TObject* instance, const TPropInfo* prop)
{
    return Getter(prop, prop->GetFloat)(instance);
}

void SetFloatProp(TObject* instance, const TPropInfo* prop, double value)
{
    Setter(prop, prop->SetFloat, prop->Kind() == tkFloat)(instance, value);
}

QString GetStrProp(const TObject* instance, const TPropInfo* prop)
{
    return Getter(prop, prop->GetStr)(instance);
}

void SetStrProp(TObject* instance, const TPropInfo* prop, const QString& value)
{
    Setter(prop, prop->SetStr, prop->Kind() == tkString)(instance, value);
}

TObject* GetObjectProp(const TObject* instance, const TPropInfo* prop)
{
    return Getter(prop, prop->GetObject)(instance);
}

void SetObjectProp(TObject* instance, const TPropInfo* prop, TObject* value)
{
    const auto& set = Setter(prop, prop->SetObject, prop->Kind() == tkClass);
    // An object of an unsuitable class is ignored without an exception and the property keeps its
    // value. Null is passed on to the setter. Wrong-kind and read-only errors come first, from the
    // Setter call above.
    if (value && !value->InheritsFrom(prop->Type()->ClassType))
        return;
    set(instance, value);
}

std::any GetMethodProp(const TObject* instance, const TPropInfo* prop)
{
    return Getter(prop, prop->GetMethod)(instance);
}

void SetMethodProp(TObject* instance, const TPropInfo* prop, const std::any& handler)
{
    Setter(prop, prop->SetMethod, prop->Kind() == tkMethod)(instance, handler);
}

// The overloads by name from here on add only the lookup, so their errors are those of Require
// plus those of the overload they call.
qint64 GetOrdProp(const TObject* instance, const QString& name)
{
    return GetOrdProp(instance, Require(instance, name));
}

void SetOrdProp(TObject* instance, const QString& name, qint64 value)
{
    SetOrdProp(instance, Require(instance, name), value);
}

QString GetEnumProp(const TObject* instance, const QString& name)
{
    const TPropInfo* p = Require(instance, name);
    // GetOrdProp would accept any property with an ordinal getter, so the kind is checked here
    // before the value is used as an index into the names.
    if (p->Kind() != tkEnumeration)
        WrongKind(p);
    return GetEnumName(p->Type(), int(GetOrdProp(instance, p)));
}

void SetEnumProp(TObject* instance, const QString& name, const QString& identifier)
{
    const TPropInfo* p = Require(instance, name);
    if (p->Kind() != tkEnumeration)
        WrongKind(p);
    // The identifier is resolved before anything is written, so an unknown one throws and leaves
    // the property unchanged. For a Boolean property, "true" writes 1.
    const int v = GetEnumValue(p->Type(), identifier);
    if (v < 0)
        throw EPropertyConvertError(QStringLiteral("Invalid property element: %1").arg(identifier));
    SetOrdProp(instance, p, v);
}

QString GetSetProp(const TObject* instance, const QString& name, bool brackets)
{
    const TPropInfo* p = Require(instance, name);
    if (p->Kind() != tkSet)
        WrongKind(p);
    // A set is held in the low 32 bits of the ordinal value, which the cast picks out.
    return SetToString(p->Type(), quint32(GetOrdProp(instance, p)), brackets);
}

void SetSetProp(TObject* instance, const QString& name, const QString& text)
{
    const TPropInfo* p = Require(instance, name);
    if (p->Kind() != tkSet)
        WrongKind(p);
    // The text replaces the whole set instead of adding to it, so an empty text clears it. An
    // unknown element throws in StringToSet before the setter runs.
    SetOrdProp(instance, p, StringToSet(p->Type(), text));
}

double GetFloatProp(const TObject* instance, const QString& name)
{
    return GetFloatProp(instance, Require(instance, name));
}

void SetFloatProp(TObject* instance, const QString& name, double value)
{
    SetFloatProp(instance, Require(instance, name), value);
}

QString GetStrProp(const TObject* instance, const QString& name)
{
    return GetStrProp(instance, Require(instance, name));
}

void SetStrProp(TObject* instance, const QString& name, const QString& value)
{
    SetStrProp(instance, Require(instance, name), value);
}

TObject* GetObjectProp(const TObject* instance, const QString& name)
{
    return GetObjectProp(instance, Require(instance, name));
}

void SetObjectProp(TObject* instance, const QString& name, TObject* value)
{
    SetObjectProp(instance, Require(instance, name), value);
}

std::any GetMethodProp(const TObject* instance, const QString& name)
{
    return GetMethodProp(instance, Require(instance, name));
}

void SetMethodProp(TObject* instance, const QString& name, const std::any& handler)
{
    SetMethodProp(instance, Require(instance, name), handler);
}

Variant GetVariantProp(const TObject* instance, const TPropInfo* prop)
{
    Variant result;
    // Unlike the other getters, this one fills a Variant passed to it instead of returning the
    // value.
    Getter(prop, prop->GetVariant)(instance, result);
    return result;
}

void SetVariantProp(TObject* instance, const TPropInfo* prop, const Variant& value)
{
    Setter(prop, prop->SetVariant, prop->Kind() == tkVariant)(instance, value);
}

Variant GetVariantProp(const TObject* instance, const QString& name)
{
    return GetVariantProp(instance, Require(instance, name));
}

void SetVariantProp(TObject* instance, const QString& name, const Variant& value)
{
    SetVariantProp(instance, Require(instance, name), value);
}
