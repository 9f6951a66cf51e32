/*
 * Checks how scripts reach host objects: published properties, registered methods, indexed
 * properties, constructors, casts and events. The fixture lists two modules and calls AddRTTI,
 * which gives the script its class records; Member then takes a member from a record, gives it an
 * object and a scope, and the test reads or writes its value. Registered members end in the
 * callbacks of TTestObjModule, which note what arrived in the shared calls list and in two static
 * Variants, while published properties go straight to the object's fields. The event tests add a
 * hand-built script procedure and bind it to OnPing through an adapter object that lives in the
 * scope. Member objects are shared, so the object and scope must be set before each use.
 */
#include <gtest/gtest.h>

#include "platform/rtl/StringList.h"
#include "platform/testmain/ExceptionMessage.h"
#include "platform/testmain/QtPrinters.h"
#include "script/HostClasses.h"
#include "script/Interpreter.h"
#include "script/ObjectHandles.h"
#include "script/tests/PrintingScript.h"
#include "script/tests/ScriptFixtures.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

// A set of these travels as a number with one bit per value: tsRound is 1, tsSquare 2 and tsStar
// 4, so 5 stands for tsRound with tsStar.
enum TTestShape { tsRound, tsSquare, tsStar };
using TTestShapes = TSet<TTestShape>;
using TPingEvent = std::function<void(TObject* sender, int count)>;

const TTypeInfo* ShapeType()
{
    // Static, so the property Shape and the set type Shapes refer to the same type information.
    // The names stand in the order of the enum, as their position is the value: 2 is tsStar.
    static const TTypeInfo* t = TTypeInfo::Enumeration("TTestShape", {"tsRound", "tsSquare", "tsStar"});
    return t;
}

// A host class with a published property of every kind the type information has, and an event.
class TTestObj : public TComponent
{
    KILNAR_CLASS(TTestObj, TComponent)
public:
    explicit TTestObj(TComponent* owner) : TComponent(owner) {}

    // The order here does not decide the order in the class record, where published members come
    // sorted by name.
    static void PublishProperties(TPublisher<TTestObj>& p)
    {
        p.Integer("Count", &TTestObj::count, &TTestObj::count);
        p.Char("Letter", &TTestObj::letter, &TTestObj::letter);
        p.Boolean("Active", &TTestObj::active, &TTestObj::active);
        // An enumeration named "bool" with the values false and true: the class record must
        // present it as a Boolean, not as an enum.
        p.Enum("Flag", TTypeInfo::Enumeration("bool", {"false", "true"}), &TTestObj::flag,
               &TTestObj::flag);
        p.Enum("Shape", ShapeType(), &TTestObj::shape, &TTestObj::shape);
        p.Set("Shapes", TTypeInfo::Set("TTestShapes", ShapeType()), &TTestObj::shapes, &TTestObj::shapes);
        p.Float("Ratio", &TTestObj::ratio, &TTestObj::ratio);
        p.String("Caption", &TTestObj::caption, &TTestObj::caption);
        p.Object("Buddy", &TTestObj::buddy, &TTestObj::buddy);
        p.Var("Data", &TTestObj::data, &TTestObj::data);
        p.Event("OnPing", "TPingEvent", &TTestObj::onPing, &TTestObj::onPing);
    }

    int count = 0;
    QChar letter = QLatin1Char('a');
    bool active = false;
    bool flag = false;
    TTestShape shape = tsRound;
    TTestShapes shapes;
    double ratio = 0;
    QString caption;
    TTestObj* buddy = nullptr;
    Variant data;
    TPingEvent onPing;
};

// TTestSubObj shares the fields of TTestObj, TOtherObj is the unrelated class that members must
// refuse, and TLocalObj is left out of the module because one test registers it in a script of its
// own.
KILNAR_TEST_COMPONENT(TTestSubObj, TTestObj)
KILNAR_TEST_COMPONENT(TOtherObj, TComponent)
KILNAR_TEST_COMPONENT(TLocalObj, TComponent)

// Stands in for the event adapters: hands the host's arguments to the script procedure.
class TTestPingEvent : public TfsCustomEvent
{
    KILNAR_CLASS(TTestPingEvent, TfsCustomEvent)
public:
    using TfsCustomEvent::TfsCustomEvent;
    // The std::any carries a std::function of exactly the property's event type. Setting the event
    // fails when the two types differ, which is what TWrongEvent is for.
    std::any GetMethod() override { return Method<TPingEvent>(&TTestPingEvent::DoEvent); }
    // The order of the values is the order of the script procedure's parameters: the sender as an
    // object handle, then the count.
    void DoEvent(TObject* sender, int count) { CallHandler({fsObjectToVariant(sender), Variant(count)}); }
};

// An adapter whose handler does not fit the event property.
class TWrongEvent : public TfsCustomEvent
{
    KILNAR_CLASS(TWrongEvent, TfsCustomEvent)
public:
    using TfsCustomEvent::TfsCustomEvent;
    // Gives a function without parameters, so it cannot be stored in a property of type
    // TPingEvent.
    std::any GetMethod() override { return Method<std::function<void()>>(&TWrongEvent::DoEvent); }
    void DoEvent() {}
};

// What reached the host.
struct Call
{
    TObject* instance;
    // The class whose record registered the member, which can be an ancestor of the instance's
    // class.
    TClass classType;
    QString name;
    // The helper the call came through, kept only to compare addresses; null for the callback
    // flavours that do not receive one.
    const void* caller;
};
// Shared by the callbacks and the tests. SetUp empties it, and a test clears it again before it
// checks that a later step stays away from the host.
std::vector<Call> calls;

// Registers the test classes the way binding modules do.
class TTestObjModule : public TfsRTTIModule
{
    KILNAR_CLASS(TTestObjModule, TfsRTTIModule)
public:
    explicit TTestObjModule(TfsScript* script) : TfsRTTIModule(script)
    {
        // TTestObj goes in before TTestSubObj, which names it as its ancestor and gets Create,
        // Items and the other registered members through it.
        TfsClassVariable* c = script->AddClass(TTestObj::StaticClass(), "TComponent");
        c->AddConstructor("constructor Create(AOwner: TComponent)", CallMethod());
        c->AddMethod("procedure Free", CallMethod());
        c->AddMethod("function Twice(X: Integer): Integer", CallMethod());
        c->AddProperty("Size", "Integer", GetProp(), SetProp());
        // No setter is passed, and that alone makes the property read-only.
        c->AddProperty("Fixed", "Integer", GetProp());
        c->AddPropertyEx("Shown", "Boolean", GetPropEx(), SetPropEx());
        // An indexed property is given as a list of index types, here two, so the value being
        // written arrives in the third slot, GetVParam(2).
        c->AddIndexProperty("Cells", "Integer, String", "String", CallMethod());
        c->AddDefaultProperty("Items", "Integer", "TObject", OldCallMethod());
        c->AddEvent("OnPing", &fsEventClass<TTestPingEvent>);
        script->AddClass(TTestSubObj::StaticClass(), "TTestObj");
        script->AddClass(TOtherObj::StaticClass(), "TComponent");
    }

    // Answers the member's name, so a getter that returns this result shows which name reached the
    // host: reading Size gives "SIZE".
    static Variant Log(TObject* instance, TClass c, const QString& name, const void* caller = nullptr)
    {
        calls.push_back({instance, c, name, caller});
        return Variant(name);
    }

    // One callback serves the constructor, the methods and the indexed property, told apart by
    // name. Names arrive in upper case, and an indexed property adds .GET or .SET to say which way
    // the value goes.
    static TfsCallMethodNewEvent CallMethod()
    {
        return [](TObject* instance, TClass c, const QString& name, TfsMethodHelper* caller) {
            Log(instance, c, name, caller);
            if (name == "CREATE") {
                // The instance is a placeholder here, not a real object. The class must come from
                // it and not from c: for TTestSubObj.Create, c is still TTestObj, where the
                // constructor was registered.
                TClass named = fsUnconstructedClass(instance);
                auto* owner = fsVariantToObjectAs<TComponent>(caller->GetVParam(0));
                return fsObjectToVariant(named->CreateComponent(owner));
            }
            if (name == "TWICE")
                return Variant(caller->GetVParam(0).AsInteger() * 2);
            // The indexes are joined in reverse and the third slot is appended, so a mix-up shows
            // in the text: indexes 3 and "row" give "row3|null" on a read.
            if (name == "CELLS.GET")
                return Variant(caller->GetVParam(1).AsString() + caller->GetVParam(0).AsString() + "|" +
                               VarToStrDef(caller->GetVParam(2), "null"));
            if (name == "CELLS.SET") {
                // Stored before the possible error, so the host has seen the value even when the
                // write fails.
                assigned = caller->GetVParam(2);
                if (assigned == Variant("raise"))
                    throw EListError("cells are full");
            }
            // Free ends here as well and deletes nothing, so the tests can call it on objects the
            // fixture holds by value.
            return Variant(0);
        };
    }
    // The old flavour gets its arguments as one Variant array and no helper, so its calls are
    // logged with a null caller.
    static TfsCallMethodEvent OldCallMethod()
    {
        return [](TObject* instance, TClass c, const QString& name, Variant& params) {
            Log(instance, c, name);
            oldParams = params;
            return Variant(name);
        };
    }
    static TfsGetValueEvent GetProp()
    {
        return [](TObject* instance, TClass c, const QString& name) { return Log(instance, c, name); };
    }
    static TfsSetValueEvent SetProp()
    {
        return [](TObject* instance, TClass c, const QString& name, const Variant& value) {
            Log(instance, c, name);
            assigned = value;
        };
    }
    // Answers the number 5 for a property declared Boolean, which leaves the conversion to the
    // property helper.
    static TfsGetValueNewEvent GetPropEx()
    {
        return [](TObject* instance, TClass c, const QString& name, TfsPropertyHelper* caller) {
            Log(instance, c, name, caller);
            return Variant(5);
        };
    }
    static TfsSetValueNewEvent SetPropEx()
    {
        return [](TObject* instance, TClass c, const QString& name, const Variant& value,
                  TfsPropertyHelper* caller) {
            Log(instance, c, name, caller);
            assigned = value;
        };
    }

    // Static, because the callbacks capture nothing and have no module object to write to. SetUp
    // resets this one but not oldParams, so oldParams means something only straight after an
    // indexed access through the old flavour.
    static inline Variant assigned;
    static inline Variant oldParams;
};

class HostClassesTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order: the host objects go first, then the script, and the
    // module list is put back last, so it stays in place for the script's whole life.
    ModuleListGuard modules{&fsModuleClass<TTestTypesModule>, &fsModuleClass<TTestObjModule>};
    TfsScript script{nullptr};
    TTestObj obj{nullptr};
    TTestSubObj sub{nullptr};
    TOtherObj other{nullptr};

    void SetUp() override
    {
        script.AddRTTI();
        calls.clear();
        TTestObjModule::assigned = Null;
    }

    TfsClassVariable* Class(const char* name) { return script.FindClass(name); }

    // The member of the class, set up as the designator sets it up for an object value.
    template <class T = TfsCustomHelper>
    T* Member(const char* name, const Variant& on, const char* className = "TTestObj")
    {
        // Find also searches the ancestors: Create is found under TTestSubObj although TTestObj
        // registered it. The helper belongs to the record and is not copied, so a second call for
        // the same member points the first pointer at the new object too.
        auto* member = dynamic_cast<T*>(Class(className)->Find(name));
        EXPECT_NE(member, nullptr) << name;
        member->ParentValue = on;
        member->Scope = &script;
        return member;
    }
    template <class T = TfsCustomHelper>
    T* Member(const char* name, TObject* on, const char* className = "TTestObj")
    {
        return Member<T>(name, fsObjectToVariant(on), className);
    }
};

TEST_F(HostClassesTest, PublishedPropertiesAreTypedSortedAndEventsAreNoMembers)
{
    struct Row
    {
        const char* name;
        TfsVarType typ;
        const char* typeName;
    };
    // Name and Tag are not published by TTestObj itself but come from TComponent, and are sorted
    // in with the rest. OnPing is published yet has no row. Shapes is a set but carries fvtEnum,
    // told from Shape by its type name.
    const std::vector<Row> expected = {
        {"Active", fvtBool, "Boolean"}, {"Buddy", fvtClass, "TTestObj"},
        {"Caption", fvtString, ""},     {"Count", fvtInt, ""},
        {"Data", fvtVariant, ""},       {"Flag", fvtBool, "bool"},
        {"Letter", fvtChar, ""},        {"Name", fvtString, ""},
        {"Ratio", fvtFloat, ""},        {"Shape", fvtEnum, "TTestShape"},
        {"Shapes", fvtEnum, "TTestShapes"}, {"Tag", fvtInt, ""},
    };
    TfsClassVariable* c = Class("TTestObj");
    // At least, not exactly: the registered members follow the published ones, so index 12 holds
    // Create, the first one registered.
    ASSERT_GE(c->GetMembersCount(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        auto* member = dynamic_cast<TfsPropertyHelper*>(c->GetMembers(int(i)));
        ASSERT_NE(member, nullptr) << i;
        EXPECT_EQ(member->Name, QString(expected[i].name));
        EXPECT_EQ(member->VarTyp, expected[i].typ) << expected[i].name;
        EXPECT_EQ(member->TypeName, QString(expected[i].typeName)) << expected[i].name;
        EXPECT_TRUE(member->Published);
        EXPECT_EQ(member->HostClass, TTestObj::StaticClass());
    }
    // The event property is a member only as the event registered for it.
    EXPECT_EQ(c->GetMembers(int(expected.size()))->Name, QString("Create"));
    EXPECT_NE(dynamic_cast<TfsEventHelper*>(c->Find("OnPing")), nullptr);
    // The subclass publishes the same properties again under its own class.
    TfsClassVariable* s = Class("TTestSubObj");
    // Exactly the twelve published ones: registered members stay in the ancestor's record and are
    // not copied down.
    EXPECT_EQ(s->GetMembersCount(), int(expected.size()));
    EXPECT_EQ(static_cast<TfsPropertyHelper*>(s->GetMembers(0))->HostClass, TTestSubObj::StaticClass());
}

TEST_F(HostClassesTest, PublishedPropertiesReadAndWriteEveryKind)
{
    TTestObj buddy(nullptr);
    struct Case
    {
        const char* name;
        Variant written;
        Variant read;
        std::function<bool()> hostHas;
    };
    // The rows run in order on one object and build on each other: the second Letter row expects
    // the "x" the first one left. What is written and what is read back can differ, as the text
    // "42" comes back as the number 42 and the number 12 as the text "12".
    const std::vector<Case> cases = {
        {"Count", "42", 42, [&] { return obj.count == 42; }},
        {"Letter", "xyz", "x", [&] { return obj.letter == QLatin1Char('x'); }},
        // An empty text has no character: the letter stays.
        {"Letter", "", "x", [&] { return obj.letter == QLatin1Char('x'); }},
        {"Active", true, true, [&] { return obj.active; }},
        {"Active", false, false, [&] { return !obj.active; }},
        {"Flag", true, true, [&] { return obj.flag; }},
        {"Shape", 2, 2, [&] { return obj.shape == tsStar; }},
        {"Shapes", 5, 5, [&] { return obj.shapes == TTestShapes{tsRound, tsStar}; }},
        // A set literal: the array of its elements' bits.
        {"Shapes", VarArrayOf({Variant(1), Variant(4)}), 5, [&] { return obj.shapes == TTestShapes{tsRound, tsStar}; }},
        {"Shapes", VarArrayOf({}), 0, [&] { return obj.shapes == TTestShapes{}; }},
        {"Ratio", 2.5, 2.5, [&] { return obj.ratio == 2.5; }},
        {"Caption", 12, "12", [&] { return obj.caption == "12"; }},
        {"Data", Variant(qint64(1) << 40), Variant(qint64(1) << 40),
         [&] { return obj.data == Variant(qint64(1) << 40); }},
        {"Buddy", fsObjectToVariant(&buddy), fsObjectToVariant(&buddy), [&] { return obj.buddy == &buddy; }},
        {"Buddy", 0, fsObjectToVariant(nullptr), [&] { return obj.buddy == nullptr; }},
        {"Name", "Obj1", "Obj1", [&] { return obj.Name() == "Obj1"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* member = Member<TfsPropertyHelper>(c.name, &obj);
        member->SetValue(c.written);
        // Looks at the C++ field directly, so a getter and a setter that are wrong in the same way
        // cannot hide each other.
        EXPECT_TRUE(c.hostHas());
        const Variant read = member->GetValue();
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(read.VType(), c.read.VType());
    }
    // The table left buddy null, so it is set again here, this time from the host side, to check
    // that the script sees a change it did not make.
    obj.buddy = &buddy;
    EXPECT_EQ(fsVariantToObject(Member("Buddy", &obj)->GetValue()), &buddy);

    // The member of the ancestor's record works on an object of the subclass.
    Member("Count", &sub)->SetValue(3);
    EXPECT_EQ(sub.count, 3);

    // No object: reads Null, writes nothing.
    for (const char* name : {"Count", "Active", "Buddy"}) {
        auto* member = Member(name, Null);
        EXPECT_TRUE(VarIsNull(member->GetValue())) << name;
        member->SetValue(1);
    }
    // Published properties never pass through the registered callbacks.
    EXPECT_TRUE(calls.empty());
}

TEST_F(HostClassesTest, CallbacksReceiveUpperCaseNamesTheObjectAndTheClass)
{
    // Looked up in lower case though registered as "Size": lookup ignores case, and the callback
    // gets the name in upper case whatever the script wrote.
    auto* size = Member<TfsPropertyHelper>("size", &sub);
    EXPECT_FALSE(size->ReadOnly);
    EXPECT_EQ(size->VarTyp, fvtInt);
    EXPECT_EQ(size->GetValue(), Variant("SIZE"));
    size->SetValue(9);
    EXPECT_EQ(TTestObjModule::assigned, Variant(9));
    // One call for the read and one for the write. Both carry the sub object, though the class is
    // that of the record.
    ASSERT_EQ(calls.size(), 2u);
    for (const Call& call : calls) {
        EXPECT_EQ(call.instance, &sub);
        EXPECT_EQ(call.classType, TTestObj::StaticClass());  // the class that registered it
        EXPECT_EQ(call.name, QString("SIZE"));
    }

    // Without a setter the property is read-only and writes never reach the host.
    calls.clear();
    auto* fixed = Member<TfsPropertyHelper>("Fixed", &obj);
    EXPECT_TRUE(fixed->ReadOnly);
    fixed->SetValue(1);
    EXPECT_TRUE(calls.empty());

    // The new flavour gets its record; a Boolean property answers true for the host's 5.
    auto* shown = Member<TfsPropertyHelper>("Shown", &obj);
    EXPECT_EQ(shown->GetValue(), Variant(true));
    shown->SetValue(false);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, QString("SHOWN"));
    EXPECT_EQ(calls[0].caller, shown);
    EXPECT_EQ(calls[1].caller, shown);
    EXPECT_EQ(TTestObjModule::assigned, Variant(false));

    auto* twice = Member<TfsMethodHelper>("TWICE", &obj);
    // Arguments go into the parameters first; reading the value is what makes the call, here 21 *
    // 2.
    twice->GetParam(0)->SetValue(21);
    EXPECT_EQ(twice->GetValue(), Variant(42));
    EXPECT_EQ(calls.back().name, QString("TWICE"));
}

TEST_F(HostClassesTest, MembersMadeFromTheirDescriptions)
{
    struct Case
    {
        const char* name;
        const char* declaration;
        TfsVarType typ;
        QStringList params;
        bool indexed;
        bool readOnly;
    };
    // Index parameters get the made-up names p0 and p1, because a property is registered with
    // types alone. The constructor keeps the name from its own declaration and shows "Constructor"
    // where a function has its result type.
    const std::vector<Case> cases = {
        {"Items", "function Items(p0: Integer): TObject", fvtClass, {"p0"}, true, false},
        {"Cells", "function Cells(p0: Integer; p1: String): String", fvtString, {"p0", "p1"}, true, false},
        {"Create", "function Create(AOwner: TComponent): Constructor", fvtConstructor, {"AOwner"}, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* member = dynamic_cast<TfsMethodHelper*>(Class("TTestObj")->Find(c.name));
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->Name, QString(c.name));
        EXPECT_EQ(member->Declaration, QString(c.declaration));
        EXPECT_EQ(member->VarTyp, c.typ);
        QStringList params;
        for (int i = 0; i < member->Count(); ++i)
            params << member->GetParam(i)->Name;
        EXPECT_EQ(params, c.params);
        EXPECT_EQ(member->IndexedProperty, c.indexed);
        EXPECT_EQ(member->ReadOnly, c.readOnly);
        EXPECT_EQ(member->HostClass, TTestObj::StaticClass());
    }
    EXPECT_EQ(Class("TTestObj")->DefaultProperty.get(), Class("TTestObj")->Find("Items"));
    // The subclass has no default property of its own and shares the very same helper object.
    EXPECT_EQ(Class("TTestSubObj")->DefaultProperty.get(), Class("TTestObj")->Find("Items"));
    auto* event = dynamic_cast<TfsEventHelper*>(Class("TTestObj")->Find("OnPing"));
    EXPECT_EQ(event->VarTyp, fvtString);
    EXPECT_EQ(event->GetValue(), Variant(""));
}

TEST_F(HostClassesTest, IndexedPropertiesHandTheAssignedValueToTheHost)
{
    auto* cells = Member<TfsMethodHelper>("Cells", &obj);
    cells->GetParam(0)->SetValue(3);
    cells->GetParam(1)->SetValue("row");
    // Outside a write the value after the indexes is Null.
    EXPECT_EQ(cells->GetValue(), Variant("row3|null"));
    EXPECT_EQ(calls.back().name, QString("CELLS.GET"));
    // The value sits in AssignedValue and in the slot after the indexes only during the write.
    // Both are Null again afterwards, so a later read cannot see an old value.
    cells->SetValue("v");
    EXPECT_EQ(calls.back().name, QString("CELLS.SET"));
    EXPECT_EQ(TTestObjModule::assigned, Variant("v"));
    EXPECT_TRUE(VarIsNull(cells->AssignedValue));
    EXPECT_TRUE(VarIsNull(cells->GetVParam(2)));

    // A host error passes unchanged; the value being assigned stays.
    EXPECT_EQ(MessageOf<EListError>([&] { cells->SetValue("raise"); }), QString("cells are full"));
    EXPECT_EQ(cells->AssignedValue, Variant("raise"));

    // The old flavour's write gets the indexes, then the value.
    auto* items = Member<TfsMethodHelper>("Items", &obj);
    items->GetParam(0)->SetValue(4);
    EXPECT_EQ(items->GetValue(), Variant("ITEMS.GET"));
    items->SetValue("x");
    EXPECT_EQ(calls.back().name, QString("ITEMS.SET"));
    const Variant& args = TTestObjModule::oldParams;
    // Two entries, the index 4 and then the value, so the high bound is 1.
    ASSERT_EQ(VarArrayHighBound(args, 1), 1);
    EXPECT_EQ(args.GetElement({0}), Variant(4));
    EXPECT_EQ(args.GetElement({1}), Variant("x"));
}

TEST_F(HostClassesTest, CastsAnswerTheArgumentAndAClassNameAloneItsPlaceholder)
{
    TfsClassVariable* c = Class("TTestSubObj");
    // A cast answers its argument unchanged, with no class check: obj is a plain TTestObj and
    // still passes through the cast to TTestSubObj. The read also clears the parameter, which is
    // why the next read counts as the class name alone.
    c->GetParam(0)->SetValue(fsObjectToVariant(&obj));
    EXPECT_EQ(c->GetValue(), fsObjectToVariant(&obj));
    EXPECT_TRUE(VarIsNull(c->GetParam(0)->Value));

    const Variant placeholder = c->GetValue();
    EXPECT_EQ(c->GetValue(), placeholder);  // always the same one
    EXPECT_NE(Class("TTestObj")->GetValue(), placeholder);
    // fsVariantToInstance hands out the placeholder, whereas fsVariantToObject refuses it, as
    // checked further down. For a real object fsUnconstructedClass answers null.
    EXPECT_EQ(fsUnconstructedClass(fsVariantToInstance(placeholder)), TTestSubObj::StaticClass());
    EXPECT_EQ(fsUnconstructedClass(&obj), nullptr);

    // The constructor registered on TTestObj builds the class the script named.
    TComponent owner(nullptr);
    auto* create = Member<TfsMethodHelper>("Create", placeholder, "TTestSubObj");
    create->GetParam(0)->SetValue(fsObjectToVariant(&owner));
    TObject* made = fsVariantToObject(create->GetValue());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassType(), TTestSubObj::StaticClass());
    // The new component belongs to owner, which frees it at the end of the test.
    EXPECT_EQ(static_cast<TComponent*>(made)->Owner(), &owner);
    EXPECT_EQ(calls.back().instance, fsVariantToInstance(placeholder));

    // Anything else refuses the placeholder, host code included.
    calls.clear();
    const QString notConstructed("Object not constructed");
    EXPECT_EQ(MessageOf<EfsInvalidObject>([&] { Member("Count", placeholder)->GetValue(); }), notConstructed);
    EXPECT_EQ(MessageOf<EfsInvalidObject>([&] { Member("Size", placeholder)->GetValue(); }), notConstructed);
    EXPECT_EQ(MessageOf<EfsInvalidObject>([&] { Member("Free", placeholder)->GetValue(); }), notConstructed);
    EXPECT_EQ(MessageOf<EfsInvalidObject>([&] { fsVariantToObject(placeholder); }), notConstructed);
    EXPECT_TRUE(calls.empty());

    // A constructor needs a placeholder of its class or a descendant.
    for (const Variant& notAClass : {fsObjectToVariant(&obj), Null}) {
        // A finished object is no better than Null here: the constructor accepts nothing but a
        // class placeholder.
        create = Member<TfsMethodHelper>("Create", notAClass);
        EXPECT_EQ(MessageOf<EfsInvalidObject>([&] { create->GetValue(); }),
                  QString("Invalid object reference: constructor TTestObj.Create needs a class"));
    }
    // A placeholder, but of an unrelated class, so the message names the two classes instead of
    // asking for a class.
    create->ParentValue = Class("TOtherObj")->GetValue();
    EXPECT_EQ(MessageOf<EfsInvalidObject>([&] { create->GetValue(); }),
              QString("Invalid object reference: TOtherObj is not a TTestObj"));
    EXPECT_TRUE(calls.empty());

    // The placeholder goes with its record.
    script.ClearRTTI();
    EXPECT_THROW(fsVariantToInstance(placeholder), EfsInvalidObject);
}

TEST_F(HostClassesTest, MembersRefuseWrongObjectsBeforeTheHostSeesThem)
{
    auto* gone = new TTestObj(nullptr);
    // The handle is taken while the object lives. After the delete the Variant still holds the
    // number, which no longer leads to an object.
    const Variant released = fsObjectToVariant(gone);
    delete gone;
    struct Target
    {
        const char* what;
        Variant value;
        QString message;
    };
    const std::vector<Target> targets = {
        {"unrelated class", fsObjectToVariant(&other),
         "Invalid object reference: TOtherObj is not a TTestObj"},
        {"released handle", released, "Invalid object reference: " + QString::number(released.AsObject())},
        {"no object", Null, "used without an object"},
    };
    // Each entry fetches its member anew, so the object under test is set right before the use.
    // The six ways in are run against three bad targets, and all eighteen pairs must fail before a
    // callback runs.
    const std::vector<std::pair<const char*, std::function<void(const Variant&)>>> uses = {
        {"method", [&](const Variant& v) { Member("Twice", v)->GetValue(); }},
        {"property read", [&](const Variant& v) { Member("Size", v)->GetValue(); }},
        {"property write", [&](const Variant& v) { Member("Size", v)->SetValue(1); }},
        {"indexed read", [&](const Variant& v) { Member("Items", v)->GetValue(); }},
        {"indexed write", [&](const Variant& v) { Member("Cells", v)->SetValue(1); }},
        {"event", [&](const Variant& v) { Member("OnPing", v)->SetValue("0"); }},
    };
    for (const Target& target : targets)
        for (const auto& use : uses) {
            SCOPED_TRACE(std::string(target.what) + ", " + use.first);
            // Tested with contains, since the message for a missing object has more text around
            // the part listed above.
            const QString message = MessageOf<EfsInvalidObject>([&] { use.second(target.value); });
            EXPECT_TRUE(message.contains(target.message)) << message.toStdString();
        }
    EXPECT_TRUE(calls.empty());

    // Free on no object does nothing, as the class library's Free.
    EXPECT_EQ(Member("Free", Null)->GetValue(), Variant(0));
    EXPECT_TRUE(calls.empty());
    // On a real object the call does reach the host, so the silence above is due to Null alone.
    Member("Free", &sub)->GetValue();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].instance, &sub);
    // Published properties on another class's object are refused as well.
    EXPECT_THROW(Member("Count", &other)->GetValue(), EfsInvalidObject);
}

// A statement that runs a piece of the test.
class TStep : public TfsStatement
{
public:
    explicit TStep(std::function<void()> step) : step_(std::move(step)) {}
    void Execute() override { step_(); }

private:
    std::function<void()> step_;
};

class EventsTest : public HostClassesTest
{
protected:
    // One entry per run of the handler, holding the sender and the count it received.
    std::vector<std::vector<Variant>> runs;
    // Runs within the handler when set, which lets a test raise the event again while it is still
    // being handled.
    std::function<void()> inside;

    // A script procedure "OnPingHandler(Sender, Count)" that records its arguments.
    void AddHandler(TfsScript& scope)
    {
        // Built by hand instead of from source: two Variant parameters and a main statement that
        // reads them when it runs. Once added, the procedure belongs to the scope, so the scope
        // must outlive its use.
        auto* proc = new TfsProcVariable("OnPingHandler", fvtVariant, "", &scope, false);
        for (const char* name : {"Sender", "Count"})
            proc->Add(new TfsParamItem(name, fvtVariant, "", false, false));
        proc->LocalScope->MainStatement()->Add(new TStep([this, proc] {
            runs.push_back({proc->GetParam(0)->Value, proc->GetParam(1)->Value});
            if (inside)
                inside();
        }));
        scope.Add(proc->Name, proc);
    }

    void Bind(TfsScript& scope, const Variant& value)
    {
        auto* member = Member("OnPing", &obj);
        // Member has set the fixture's script as scope; this replaces it, because the handler's
        // name is looked up in the scope and the adapter is stored there.
        member->Scope = &scope;
        member->SetValue(value);
    }
};

TEST_F(EventsTest, BindingRunsTheProcedureWithTheHostsArguments)
{
    AddHandler(script);
    Bind(script, "OnPingHandler");
    ASSERT_TRUE(obj.onPing);
    obj.onPing(&sub, 7);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<Variant>{fsObjectToVariant(&sub), Variant(7)}));

    // Raised again by its own handler: dropped.
    inside = [&] { obj.onPing(&obj, 8); };
    obj.onPing(&obj, 9);
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs.back()[1], Variant(9));

    // "0" empties the event.
    Bind(script, 0);
    EXPECT_FALSE(obj.onPing);
}

TEST_F(EventsTest, OnlyProceduresBindAndAMisfitHandlerIsThePropertysError)
{
    AddHandler(script);
    script.AddVariable("NotAProc", "Integer", 1);
    // Counted after the handler and the variable are in, so any later growth can only come from a
    // leftover adapter.
    const int items = script.Count();
    for (const char* name : {"NotAProc", "Nowhere"})
        EXPECT_EQ(MessageOf<Exception>([&] { Bind(script, name); }), SEventError) << name;
    // Made outside any class record, so the host class, object and scope that registration and
    // Member would supply have to be set here.
    TfsEventHelper wrong("OnPing", &fsEventClass<TWrongEvent>);
    wrong.HostClass = TTestObj::StaticClass();
    wrong.ParentValue = fsObjectToVariant(&obj);
    wrong.Scope = &script;
    // The procedure exists and is found; the refusal comes from assigning a function of the wrong
    // type to the property.
    EXPECT_THROW(wrong.SetValue("OnPingHandler"), EPropertyConvertError);
    EXPECT_FALSE(obj.onPing);
    EXPECT_EQ(script.Count(), items);  // no adapter left behind
}

TEST_F(EventsTest, NothingRunsOnceTheScopeIsClearedOrFreed)
{
    AddHandler(script);
    Bind(script, "OnPingHandler");
    const TPingEvent kept = obj.onPing;  // a copy the host might hold elsewhere
    script.Clear();
    EXPECT_FALSE(obj.onPing);
    // The copy still leads to the adapter's handler even though the property is empty, so calling
    // it must do nothing rather than reach a freed object.
    kept(&obj, 1);
    EXPECT_TRUE(runs.empty());

    auto scope = std::make_unique<TfsScript>(nullptr);
    AddHandler(*scope);
    Bind(*scope, "OnPingHandler");
    const TPingEvent second = obj.onPing;
    scope.reset();
    EXPECT_FALSE(obj.onPing);
    second(&obj, 2);
    EXPECT_TRUE(runs.empty());

    // An adapter leaves alone a handler that is no longer its own.
    scope = std::make_unique<TfsScript>(nullptr);
    AddHandler(*scope);
    Bind(*scope, "OnPingHandler");
    bool hostsOwn = false;
    // The host puts its own function in place of the adapter's. Freeing the scope must empty the
    // event only while it still holds the adapter's handler.
    obj.onPing = [&](TObject*, int) { hostsOwn = true; };
    scope.reset();
    ASSERT_TRUE(obj.onPing);
    obj.onPing(&obj, 3);
    EXPECT_TRUE(hostsOwn);
}

TEST_F(EventsTest, FreeingTheHostFirstAndThenTheScopeIsClean)
{
    auto* host = new TTestObj(nullptr);
    auto scope = std::make_unique<TfsScript>(nullptr);
    AddHandler(*scope);
    auto* member = Member("OnPing", host);
    member->Scope = scope.get();
    member->SetValue("OnPingHandler");
    TfsCustomEvent* adapter = nullptr;
    // The adapter has no name the test knows, so it is found by its type among the items of the
    // scope.
    for (int i = 0; i < scope->Count() && !adapter; ++i)
        adapter = dynamic_cast<TfsCustomEvent*>(scope->GetItem(i));
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->Instance(), host);
    delete host;
    // The adapter must forget the host when the host dies, or freeing the scope would try to empty
    // an event of a deleted object.
    EXPECT_EQ(adapter->Instance(), nullptr);
    scope.reset();
    EXPECT_TRUE(runs.empty());
}

TEST_F(HostClassesTest, AnInheritedDefaultPropertyGoesWithItsRecord)
{
    TfsScript local(nullptr);
    auto* ancestor = local.AddClass(TComponent::StaticClass(), "");
    ancestor->AddDefaultProperty("Lines", "Integer", "String", TfsCallMethodEvent());
    TfsClassVariable* heir = local.AddClass(TLocalObj::StaticClass(), "TComponent");
    EXPECT_EQ(heir->DefaultProperty.get(), ancestor->Find("Lines"));
    // Remove only takes the record out of the script, so the test deletes it. The heir's link must
    // then read null instead of pointing at freed memory.
    local.Remove(ancestor);
    delete ancestor;
    EXPECT_EQ(heir->DefaultProperty.get(), nullptr);
}

// A Variant parameter or result holds an object of one class and then of another: each use takes
// the member of the object's own class, and one that class lacks is refused as before.
TEST_F(HostClassesTest, AVariantTakesTheMembersOfTheClassItHoldsNow)
{
    PrintingScript program;
    obj.SetName("Obj");
    other.SetName("Other");
    sub.SetName("Sub");
    // The names must be set before this loop, since each object enters the script under its own
    // name.
    for (TComponent* c : std::initializer_list<TComponent*>{&obj, &other, &sub})
        program.script.AddObject(c->Name(), c);
    // The calls switch classes on purpose: a member remembered from the first object would be
    // wrong for the next. Sub is renamed twice and ends as Sub11. Pick sets Tag to I + 10, giving
    // 12, 11 and 10, and Counted copies Tag to Count for Sub and Obj, while Other has no Count and
    // prints the error.
    EXPECT_EQ(program.Run(R"(
procedure Rename(X: Variant); begin X.Name := X.Name + '1'; Print(X.Name); end;
function Pick(I: Integer): Variant;
begin
  if I = 0 then Result := Obj else if I = 1 then Result := Other else Result := Sub;
  Result.Tag := I + 10;
end;
procedure Counted(X: Variant);
begin
  try X.Count := X.Tag; Print(X.Count); except Print(ExceptionMessage); end;
end;
begin
  Rename(Sub); Rename(Other); Rename(Obj); Rename(Sub);
  Print(Pick(2).Tag); Print(Pick(1).Tag); Print(Pick(0).Tag);
  Counted(Sub); Counted(Obj); Counted(Other);
end.)")
                  .toStdString(),
              "Sub1\nOther1\nObj1\nSub11\n12\n11\n10\n12\n10\n"
              "Invalid object reference: TOtherObj is not a TTestObj");
    // The host fields are checked too, so the printed numbers are known to have reached the right
    // objects.
    EXPECT_EQ(sub.count, 12);
    EXPECT_EQ(obj.count, 10);
}

} // namespace
