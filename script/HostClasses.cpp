/*
 * Connects script names to host objects: class records hold members, and a member reads, writes or
 * calls the host through published property information or through callbacks given at
 * registration. The object a member works on arrives in its ParentValue, which must be set before
 * the member is read or written; HostObject turns it into a pointer and checks its class before
 * host code runs. Class records find inherited members by climbing to their ancestors through the
 * scope. Event members work the other way round: an adapter owned by the scope lets the host call
 * a script procedure. Components and event hosts are kept as handles, so one that no longer exists
 * shows up as nullptr.
 */
#include "script/HostClasses.h"

#include "platform/rtl/TypeInfo.h"
#include "script/ObjectHandles.h"
#include "script/VarTypes.h"

#include <algorithm>
#include <memory>
#include <vector>

// ---- the object a member is used on ------------------------------------------------------------

namespace {

// What a member accepts as its object: Member needs a real one, Constructor needs the placeholder
// of a class, and MayBeNone lets nullptr through to the caller.
enum class Use { Member, Constructor, MayBeNone };

// The host object of a member of hostClass, checked before any of the host's code sees it.
TObject* HostObject(const TfsCustomHelper* member, TClass hostClass, Use use)
{
    if (use == Use::Constructor) {
        // For a constructor the parent is the placeholder a class record gives as its value, not
        // an object. The class it stands for is the one checked, and the placeholder itself goes
        // on to the handler.
        TObject* placeholder = fsVariantToInstance(member->ParentValue);
        const TClass named = fsUnconstructedClass(placeholder);
        if (!named)
            throw EfsInvalidObject(QStringLiteral("Invalid object reference: constructor %1.%2 needs a class")
                                       .arg(hostClass->ClassName, member->Name));
        fsCheckClass(named, hostClass);
        return placeholder;
    }
    TObject* object = fsVariantToObject(member->ParentValue);
    if (object)
        fsCheckClass(object->ClassType(), hostClass);
    else if (use == Use::Member)
        throw EfsInvalidObject(QStringLiteral("Invalid object reference: %1.%2 used without an object")
                                   .arg(hostClass->ClassName, member->Name));
    return object;
}

} // namespace

// ---- properties -------------------------------------------------------------------------------

namespace {

// Ordinal kinds come back as 32-bit integers, so a published Boolean reads as 0 or 1 here and
// TfsPropertyHelper::GetValue makes it a Boolean. A char comes back as a text of one character.
Variant ReadPublished(const TObject* instance, const TPropInfo* prop)
{
    switch (prop->Kind()) {
    case tkInteger:
    case tkEnumeration:
    case tkSet: return Variant(qint32(GetOrdProp(instance, prop)));
    case tkChar: return Variant(QString(QChar(char16_t(GetOrdProp(instance, prop)))));
    case tkClass: return fsObjectToVariant(GetObjectProp(instance, prop));
    case tkFloat: return Variant(GetFloatProp(instance, prop));
    case tkString: return Variant(GetStrProp(instance, prop));
    case tkVariant: return GetVariantProp(instance, prop);
    case tkMethod:
    case tkUnknown: break;
    }
    return Null;
}

// The boolean flag comes from the member's script type, because the property itself is a plain
// enumeration. With it set, a value equal to true stores 1 and everything else stores 0.
void WritePublished(TObject* instance, const TPropInfo* prop, const Variant& value, bool boolean)
{
    switch (prop->Kind()) {
    case tkChar: {
        // An empty text has no character to take: the property keeps its value.
        const QString text = value.AsString();
        if (!text.isEmpty())
            SetOrdProp(instance, prop, text.at(0).unicode());
        break;
    }
    case tkFloat: SetFloatProp(instance, prop, value.AsDouble()); break;
    case tkString: SetStrProp(instance, prop, value.AsString()); break;
    case tkVariant: SetVariantProp(instance, prop, value); break;
    case tkClass: SetObjectProp(instance, prop, fsVariantToObject(value)); break;
    case tkInteger:
    case tkEnumeration:
        SetOrdProp(instance, prop, boolean ? (value == Variant(true) ? 1 : 0) : value.AsInteger());
        break;
    case tkSet: SetOrdProp(instance, prop, fsSetBits(value)); break;
    case tkMethod:
    case tkUnknown: break;
    }
}

} // namespace

// Published information is tried first, then Getter, then GetterEx. A published member accepts a
// missing object and answers Null for it when it has no callbacks; other members raise. For a
// Boolean member any value other than 0 becomes true, so 1 and 5 both read as true.
Variant TfsPropertyHelper::GetValue()
{
    TObject* instance = HostObject(this, HostClass, Published ? Use::MayBeNone : Use::Member);
    Variant result = Null;
    const TPropInfo* prop = Published && instance ? GetPropInfo(instance, Name) : nullptr;
    if (prop)
        result = ReadPublished(instance, prop);
    else if (Getter)
        result = Getter(instance, HostClass, UpperName);
    else if (GetterEx)
        result = GetterEx(instance, HostClass, UpperName, this);
    // Null (a published property of no object) stays Null rather than becoming true.
    if (VarTyp == fvtBool && !VarIsNull(result))
        result = Variant(!(result == Variant(0)));
    return result;
}

void TfsPropertyHelper::SetValue(const Variant& value)
{
    // Tested before the object is resolved, so writing a read-only property does nothing, even
    // when there is no object.
    if (ReadOnly)
        return;
    TObject* instance = HostObject(this, HostClass, Published ? Use::MayBeNone : Use::Member);
    const TPropInfo* prop = Published && instance ? GetPropInfo(instance, Name) : nullptr;
    if (prop)
        WritePublished(instance, prop, value, VarTyp == fvtBool);
    else if (Setter)
        Setter(instance, HostClass, UpperName, value);
    else if (SetterEx)
        SetterEx(instance, HostClass, UpperName, value, this);
}

// ---- host functions and methods ---------------------------------------------------------------

TfsMethodHelper::TfsMethodHelper(const QString& declaration, TfsScript* script)
    : TfsCustomHelper(QString(), fvtVariant, QString()), Declaration(declaration)
{
    // The parser returns a temporary record; its name, type and parameters move into this helper
    // and the rest goes away with it.
    std::unique_ptr<TfsCustomVariable> parsed(ParseMethodSyntax(declaration, script));
    Name = parsed->Name;
    UpperName = parsed->UpperName;
    VarTyp = parsed->VarTyp;
    TypeName = parsed->TypeName;
    IsMacroFunction = parsed->IsMacroFunction;
    // Each parameter leaves the temporary record before it is added here, so it has a single
    // holder when that record is destroyed. Removing shrinks the list, which is why index 0 is
    // taken every time.
    while (parsed->Count() > 0) {
        TObject* param = parsed->Items(0);
        parsed->Remove(param);
        Add(param);
    }
    ReadOnly = true;
    Scope = script;
    // One array, indexed 0 to Count() - 1, serves the GetValue calls that go to Handler. A method
    // without parameters passes ArgArray as it was initialised.
    if (Count() > 0)
        ArgArray = VarArrayCreate({0, Count() - 1}, varVariant);
}

// Lets one handler tell reading from writing: an indexed property Items arrives as "ITEMS.GET" or
// "ITEMS.SET", while an ordinary method arrives under its bare upper-case name.
QString TfsMethodHelper::CallName(const char* suffix) const
{
    return IndexedProperty ? UpperName + QLatin1String(suffix) : UpperName;
}

// Answers false in one case only: Free on no object, which callers treat as a call with nothing to
// do. Other misuse raises in HostObject.
bool TfsMethodHelper::Instance(TObject*& instance) const
{
    // A function outside any class has no class to check against, so its instance may be nullptr.
    if (!HostClass) {
        instance = fsVariantToObject(ParentValue);
        return true;
    }
    if (VarTyp == fvtConstructor) {
        instance = HostObject(this, HostClass, Use::Constructor);
        return true;
    }
    const bool free = UpperName == QLatin1String("FREE");
    instance = HostObject(this, HostClass, free ? Use::MayBeNone : Use::Member);
    return instance || !free;
}

// The object is resolved before any argument is read, so a bad reference raises without evaluating
// the arguments. Handler gets the arguments as an array; HandlerEx gets this helper and reads them
// through GetVParam. With neither, the result is 0.
Variant TfsMethodHelper::GetValue()
{
    TObject* instance = nullptr;
    if (!Instance(instance))
        return Variant(0);
    if (Handler) {
        for (int i = 0; i < Count(); ++i)
            ArgArray.PutElement({i}, GetParam(i)->GetValue());
        Variant result = Handler(instance, HostClass, CallName(".GET"), ArgArray);
        // Values the handler left in the array go back into var parameters only; changes to the
        // others are dropped.
        for (int i = 0; i < Count(); ++i)
            if (GetParam(i)->VarParam)
                GetParam(i)->SetValue(ArgArray.GetElement({i}));
        return result;
    }
    if (HandlerEx)
        return HandlerEx(instance, HostClass, CallName(".GET"), this);
    return Variant(0);
}

// Only indexed properties can be assigned; for a plain method this does nothing.
void TfsMethodHelper::SetValue(const Variant& value)
{
    if (!IndexedProperty)
        return;
    TObject* instance = nullptr;
    if (!Instance(instance))
        return;
    const QString name = UpperName + QLatin1String(".SET");
    if (Handler) {
        // One element longer than the index list, with the assigned value last: Items[2] := 'x'
        // passes the array 2, 'x' under the name "ITEMS.SET".
        Variant args = VarArrayCreate({0, Count()}, varVariant);
        for (int i = 0; i < Count(); ++i)
            args.PutElement({i}, GetParam(i)->GetValue());
        args.PutElement({Count()}, value);
        Handler(instance, HostClass, name, args);
    } else if (HandlerEx) {
        // Left as it is when the handler raises.
        AssignedValue = value;
        HandlerEx(instance, HostClass, name, this);
        AssignedValue = Null;
    }
}

// The index just past the parameters is the value being assigned, matching the array layout
// Handler sees. With one index parameter, 0 is the index and 1 the new value.
Variant TfsMethodHelper::GetVParam(int index) const
{
    if (index == Count())
        return AssignedValue;
    return GetParam(index)->GetValue();
}

void TfsMethodHelper::SetVParam(int index, const Variant& value)
{
    GetParam(index)->SetValue(value);
}

// Holds a plain pointer plus a weak watch on the method's life, so the reference does not keep the
// method alive. A null method gives a watch that has already expired.
TfsMethodRef::TfsMethodRef(TfsMethodHelper* method)
    : FMethod(method), FAlive(method ? method->FLife.Watch() : std::weak_ptr<void>())
{
}

// ---- owned components -------------------------------------------------------------------------

TfsComponentHelper::TfsComponentHelper(TComponent* component, TfsScript* scope)
    : TfsCustomHelper(component->Name(), fvtClass, component->ClassName()),
      FHandle(fsObjectHandle(component))
{
    Scope = scope;
}

Variant TfsComponentHelper::GetValue()
{
    return Variant::FromObject(FHandle);
}

// Turns the error for a component that no longer exists into nullptr. The cast holds because the
// constructor makes the handle from a TComponent.
TComponent* TfsComponentHelper::Component() const
{
    try {
        return static_cast<TComponent*>(fsHandleToObject(FHandle));
    } catch (const EfsInvalidObject&) {
        return nullptr;
    }
}

// ---- events -----------------------------------------------------------------------------------

TfsEventHelper::TfsEventHelper(const QString& name, TfsEventClass adapterClass)
    : TfsCustomHelper(name, fvtString, QString()), AdapterClass(adapterClass)
{
}

// Reading an event gives an empty text; the name of the assigned procedure cannot be read back.
Variant TfsEventHelper::GetValue()
{
    return Variant(QString());
}

// The value is the name of a script procedure, looked up in Scope, or "0" to clear the event. A
// name that is not found, or that is not a procedure, raises SEventError and leaves the host's
// property as it was.
void TfsEventHelper::SetValue(const Variant& value)
{
    TObject* instance = HostObject(this, HostClass, Use::Member);
    const QString text = VarToStr(value);
    if (text == QLatin1String("0")) {
        SetMethodProp(instance, Name, std::any());
        return;
    }
    auto* handler = dynamic_cast<TfsProcVariable*>(Scope ? Scope->Find(text) : nullptr);
    if (!handler)
        throw Exception(SEventError);
    // The scope takes the adapter only once the host has taken its handler.
    std::unique_ptr<TfsCustomEvent> adapter(AdapterClass(instance, handler));
    SetMethodProp(instance, Name, adapter->GetMethod());
    // Set only after the host has accepted the handler. If SetMethodProp raises, the adapter is
    // freed with this still empty, and its destructor leaves the host's property alone.
    adapter->FBoundProperty = Name;
    Scope->Add(QString(), adapter.release());
}

TfsCustomEvent::TfsCustomEvent(TObject* instance, TfsProcVariable* handlerProc)
    : HandlerProc(handlerProc), FInstance(fsObjectHandle(instance))
{
}

// Unhooks the adapter from its host, so the host does not go on calling a freed object. Nothing is
// done for an adapter that was never bound or has no FHolds test.
TfsCustomEvent::~TfsCustomEvent()
{
    if (FBoundProperty.isEmpty() || !FHolds)
        return;
    try {
        TObject* host = Instance();
        const TPropInfo* prop = host ? GetPropInfo(host, FBoundProperty) : nullptr;
        // The property may have been given another handler since; it is cleared only if it still
        // holds this adapter's.
        if (prop && FHolds(GetMethodProp(host, prop)))
            SetMethodProp(host, prop, std::any());
    } catch (...) {
        // A host that cannot be reached any more holds a handler that does nothing now.
    }
}

TObject* TfsCustomEvent::Instance() const
{
    try {
        return fsHandleToObject(FInstance);
    } catch (const EfsInvalidObject&) {
        return nullptr;
    }
}

void TfsCustomEvent::CallHandler(const std::vector<Variant>& args)
{
    // An event raised while its handler is already running is dropped, so a handler that triggers
    // its own event does not recurse.
    if (!HandlerProc || HandlerProc->InCall)
        return;
    // Surplus arguments are ignored and surplus parameters keep their earlier values: three
    // arguments for a procedure with one parameter set only that one.
    const int count = std::min(HandlerProc->Count(), int(args.size()));
    for (int i = 0; i < count; ++i)
        HandlerProc->GetParam(i)->SetValue(args[size_t(i)]);
    // Reading the procedure's value runs it; the result is not used.
    HandlerProc->GetValue();
}

// ---- host classes -----------------------------------------------------------------------------

TfsClassVariable::TfsClassVariable(TClass hostClass, const QString& ancestorName)
    : TfsCustomVariable(hostClass->ClassName, fvtClass, hostClass->ClassName),
      AncestorName(ancestorName),
      HostClass(hostClass),
      Members(new TfsItemList),
      FPlaceholder(std::make_unique<TfsUnconstructed>(hostClass))
{
    AddPublishedProperties(hostClass);
    // The argument of a type cast.
    Add(new TfsParamItem(QString(), fvtVariant, QString(), true, false));
}

TfsClassVariable::~TfsClassVariable()
{
    delete Members;
    // The placeholder is released from the handles while it still exists; the unique_ptr frees it
    // only after this body ends.
    fsReleaseObject(FPlaceholder.get());
}

// A class name has two meanings in a script. With an argument it is a cast and gives the argument
// back unchanged; without one it gives the placeholder a constructor call needs. The argument is
// cleared on reading, so a cast does not leak into the next plain use of the name. A Null argument
// counts as none.
Variant TfsClassVariable::GetValue()
{
    TfsParamItem* cast = GetParam(0);
    const Variant argument = cast->Value;
    cast->Value = Null;
    if (!VarIsNull(argument))
        return argument;
    return fsObjectToVariant(FPlaceholder.get());
}

void TfsClassVariable::AddMember(TfsCustomVariable* member)
{
    Members->Add(member);
}

// Builds a method record for either callback style and adds it to the members. The handler's type
// decides at compile time which field is filled, so the other stays empty and GetValue takes the
// right branch.
template <class Handler>
TfsMethodHelper* TfsClassVariable::AddMethodMember(const QString& declaration, const Handler& handler)
{
    auto* member = new TfsMethodHelper(declaration, Scope);
    if constexpr (std::is_same_v<Handler, TfsCallMethodEvent>)
        member->Handler = handler;
    else
        member->HandlerEx = handler;
    // Without the class, Instance would skip the object check and treat the member as a free
    // function.
    member->HostClass = HostClass;
    AddMember(member);
    return member;
}

namespace {

// "constructor Create(AOwner: TComponent)" as "function Create(AOwner: TComponent): Constructor".
QString ConstructorDeclaration(const QString& declaration)
{
    // Everything before the first blank is replaced, whatever the word is; a declaration without a
    // blank becomes "function: Constructor".
    const qsizetype blank = declaration.indexOf(QLatin1Char(' '));
    return QStringLiteral("function") + (blank < 0 ? QString() : declaration.mid(blank)) +
           QStringLiteral(": Constructor");
}

// "function Items(p0: Integer; p1: String): TObject" for the name "Items", the index types
// "Integer, String" and the type "TObject".
QString IndexDeclaration(const QString& name, const QString& indexTypes, const QString& typeName)
{
    QStringList params;
    // Empty parts are dropped before numbering, so "Integer,,String" still gives p0 and p1.
    const QStringList types = indexTypes.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < types.size(); ++i)
        params << QStringLiteral("p%1: %2").arg(i).arg(types.at(i).trimmed());
    return QStringLiteral("function ") + name + QLatin1Char('(') + params.join(QStringLiteral("; ")) +
           QStringLiteral("): ") + typeName;
}

} // namespace

void TfsClassVariable::AddConstructor(const QString& declaration, const TfsCallMethodNewEvent& handler)
{
    // The type code is set here, so that it does not depend on the scope knowing "Constructor".
    AddMethodMember(ConstructorDeclaration(declaration), handler)->VarTyp = fvtConstructor;
}

void TfsClassVariable::AddConstructor(const QString& declaration, const TfsCallMethodEvent& handler)
{
    AddMethodMember(ConstructorDeclaration(declaration), handler)->VarTyp = fvtConstructor;
}

void TfsClassVariable::AddMethod(const QString& declaration, const TfsCallMethodNewEvent& handler)
{
    AddMethodMember(declaration, handler);
}

void TfsClassVariable::AddMethod(const QString& declaration, const TfsCallMethodEvent& handler)
{
    AddMethodMember(declaration, handler);
}

// The type name is resolved in the current Scope when the member is added. A member without a
// setter becomes read-only, so script assignments to it are ignored rather than raised.
TfsPropertyHelper* TfsClassVariable::AddPropertyMember(const QString& name, const QString& typeName,
                                                      bool hasSetter)
{
    auto* member = new TfsPropertyHelper(name, StrToVarType(typeName, Scope), typeName);
    member->HostClass = HostClass;
    member->ReadOnly = !hasSetter;
    AddMember(member);
    return member;
}

void TfsClassVariable::AddProperty(const QString& name, const QString& typeName,
                                   const TfsGetValueEvent& getter, const TfsSetValueEvent& setter)
{
    TfsPropertyHelper* member = AddPropertyMember(name, typeName, bool(setter));
    member->Getter = getter;
    member->Setter = setter;
}

void TfsClassVariable::AddPropertyEx(const QString& name, const QString& typeName,
                                     const TfsGetValueNewEvent& getter, const TfsSetValueNewEvent& setter)
{
    TfsPropertyHelper* member = AddPropertyMember(name, typeName, bool(setter));
    member->GetterEx = getter;
    member->SetterEx = setter;
}

template <class Handler>
TfsMethodHelper* TfsClassVariable::AddIndexMember(const QString& name, const QString& indexTypes,
                                                  const QString& typeName, const Handler& handler,
                                                  bool readOnly)
{
    TfsMethodHelper* member = AddMethodMember(IndexDeclaration(name, indexTypes, typeName), handler);
    // The method constructor marks every method read-only; an indexed property replaces that with
    // the caller's choice. IndexedProperty is what turns on SetValue and the ".GET" and ".SET"
    // names.
    member->ReadOnly = readOnly;
    member->IndexedProperty = true;
    return member;
}

void TfsClassVariable::AddIndexProperty(const QString& name, const QString& indexTypes,
                                        const QString& typeName, const TfsCallMethodNewEvent& handler,
                                        bool readOnly)
{
    AddIndexMember(name, indexTypes, typeName, handler, readOnly);
}

void TfsClassVariable::AddIndexProperty(const QString& name, const QString& indexTypes,
                                        const QString& typeName, const TfsCallMethodEvent& handler,
                                        bool readOnly)
{
    AddIndexMember(name, indexTypes, typeName, handler, readOnly);
}

void TfsClassVariable::AddDefaultProperty(const QString& name, const QString& indexTypes,
                                          const QString& typeName, const TfsCallMethodNewEvent& handler,
                                          bool readOnly)
{
    // The default property is also an ordinary member, reachable by its name. Adding a second one
    // moves the default and leaves the first as a plain indexed property.
    DefaultProperty = AddIndexMember(name, indexTypes, typeName, handler, readOnly);
}

void TfsClassVariable::AddDefaultProperty(const QString& name, const QString& indexTypes,
                                          const QString& typeName, const TfsCallMethodEvent& handler,
                                          bool readOnly)
{
    DefaultProperty = AddIndexMember(name, indexTypes, typeName, handler, readOnly);
}

void TfsClassVariable::AddEvent(const QString& name, TfsEventClass adapterClass)
{
    auto* member = new TfsEventHelper(name, adapterClass);
    member->HostClass = HostClass;
    AddMember(member);
}

void TfsClassVariable::AddComponent(TComponent* component)
{
    AddMember(new TfsComponentHelper(component, Scope));
}

namespace {

bool IsBooleanType(const QString& typeName)
{
    return typeName.compare(QLatin1String("Boolean"), Qt::CaseInsensitive) == 0 ||
           typeName.compare(QLatin1String("bool"), Qt::CaseInsensitive) == 0;
}

// The type code and type name a published property has in scripts.
std::pair<TfsVarType, QString> ScriptType(const TPropInfo* prop)
{
    switch (prop->Kind()) {
    case tkInteger: return {fvtInt, QString()};
    case tkChar: return {fvtChar, QString()};
    case tkEnumeration:
        // Booleans are published as enumerations and are recognised by type name alone. The choice
        // matters later: fvtBool is what makes the property helper convert between 0 or 1 and a
        // Boolean.
        return {IsBooleanType(prop->TypeName()) ? fvtBool : fvtEnum, prop->TypeName()};
    case tkFloat: return {fvtFloat, QString()};
    case tkString: return {fvtString, QString()};
    case tkSet: return {fvtEnum, prop->TypeName()};
    case tkClass: return {fvtClass, prop->Type()->ClassType->ClassName};
    case tkVariant: return {fvtVariant, QString()};
    case tkMethod:
    case tkUnknown: break;
    }
    return {fvtInt, QString()};
}

} // namespace

// Method properties are left out here because events need an adapter class, which AddEvent
// supplies. The constructor calls this in its body, when HostClass and Members are already set.
void TfsClassVariable::AddPublishedProperties(TClass hostClass)
{
    QList<const TPropInfo*> props;
    for (const TPropInfo* prop : hostClass->Properties())
        if (prop->Kind() != tkMethod)
            props << prop;
    // Ordered by name without regard to letter case; names that compare equal keep the order in
    // which the class lists them.
    std::stable_sort(props.begin(), props.end(), [](const TPropInfo* a, const TPropInfo* b) {
        return a->Name.compare(b->Name, Qt::CaseInsensitive) < 0;
    });
    for (const TPropInfo* prop : props) {
        const auto [typ, typeName] = ScriptType(prop);
        auto* member = new TfsPropertyHelper(prop->Name, typ, typeName);
        // Makes the helper look the property up on the actual object at each use, and lets it
        // accept a missing object.
        member->Published = true;
        member->HostClass = HostClass;
        AddMember(member);
    }
}

TfsCustomVariable* TfsClassVariable::GetMembers(int index) const
{
    return static_cast<TfsCustomVariable*>(Members->Items(index));
}

// Searches this class first and then its ancestors, so a member hides an inherited one of the same
// name. The ancestor is looked up by name on every search, so it may be registered after its
// descendant.
TfsCustomVariable* TfsClassVariable::Find(const QString& name) const
{
    // An ancestor chain that loops back (a class named as its own ancestor) ends the search.
    std::vector<const TfsClassVariable*> seen;
    for (const TfsClassVariable* c = this; c && std::find(seen.begin(), seen.end(), c) == seen.end();) {
        seen.push_back(c);
        for (int i = 0; i < c->GetMembersCount(); ++i)
            if (c->GetMembers(i)->Name.compare(name, Qt::CaseInsensitive) == 0)
                return c->GetMembers(i);
        c = c->Scope ? c->Scope->FindClass(c->AncestorName) : nullptr;
    }
    return nullptr;
}

// Gives the record of the nearest registered class: for an object whose own class is unknown to
// the scope, the first known parent stands in. The answer is nullptr when no class up to the root
// is registered.
TfsClassVariable* fsClassRecordOf(const TfsScript* scope, TClass hostClass)
{
    for (; hostClass; hostClass = hostClass->Parent)
        if (TfsClassVariable* record = scope->FindClass(hostClass->ClassName))
            return record;
    return nullptr;
}

// Covers property, method and event members; any other record, such as a component or a plain
// variable, gives nullptr.
TClass fsMemberHostClass(const TfsCustomVariable* record)
{
    if (auto* property = dynamic_cast<const TfsPropertyHelper*>(record))
        return property->HostClass;
    if (auto* method = dynamic_cast<const TfsMethodHelper*>(record))
        return method->HostClass;
    if (auto* event = dynamic_cast<const TfsEventHelper*>(record))
        return event->HostClass;
    return nullptr;
}

// Elements are bit masks, not bit positions, and are joined with or: the array 1, 4, 4 gives 5, so
// duplicates do no harm. Null elements are skipped and an empty array gives 0. A value that is not
// an array is taken as the finished mask.
qint64 fsSetBits(const Variant& value)
{
    if (!VarIsArray(value))
        return value.AsInteger();
    qint64 bits = 0;
    for (int i = VarArrayLowBound(value, 1); i <= VarArrayHighBound(value, 1); ++i) {
        const Variant element = value.GetElement({i});
        if (!VarIsNull(element))
            bits |= element.AsInteger();
    }
    return bits;
}
