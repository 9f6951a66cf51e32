/*
 * Checks how a script scope stores, finds, hides and frees its items, and how host objects, host
 * methods and script procedures are reached through it. The fixture gives a scope that has loaded
 * a small module of basic types; several tests hang a second scope under it through ParentScript,
 * so that a lookup has a chain to walk. Calls follow one pattern: fill the parameters of a method
 * or procedure item, then read its value, which runs it. The compile tests put their own
 * line-based program builder in place, so that errors and results do not depend on a grammar.
 */
#include <gtest/gtest.h>

#include "platform/testmain/QtPrinters.h"
#include "script/HostClasses.h"
#include "script/Interpreter.h"
#include "script/ObjectHandles.h"
#include "script/VarTypes.h"
#include "script/tests/ScriptFixtures.h"

#include <memory>

namespace {

// Two chains that meet in TComponent: TMainForm under TForm, and TSpecialWidget under TWidget. The
// spelling matters, because the tests register and look up these classes by name.
KILNAR_TEST_COMPONENT(TForm, TComponent)
KILNAR_TEST_COMPONENT(TMainForm, TForm)
KILNAR_TEST_COMPONENT(TWidget, TComponent)
KILNAR_TEST_COMPONENT(TSpecialWidget, TWidget)

const char reportTag = 0;
// Just the addresses of the two tags count. They are stored as owner marks and told apart as
// pointers, so both may hold 0.
const char otherTag = 0;

// The inherited guard is declared before the inherited scope. The module list is therefore already
// replaced when SetUp loads the modules, and it is restored after the scope has been destroyed.
class ScopeTest : public ScriptWithTypes
{
};

TEST_F(ScopeTest, NestedScopesIgnoreCaseAndLetTheInnerNameHideTheOuter)
{
    // Declared after the fixture's scope and destroyed before it, so ParentScript stays valid for
    // the child's whole life.
    TfsScript child(nullptr);
    child.ParentScript = &script;
    script.AddVariable("Value", "Integer", 1);
    script.AddVariable("Outer", "String", "outer");
    // A local of the same name (as a compiled procedure declares it) hides the outer one.
    auto* local = new TfsVariable("value", fvtString, "String");
    local->SetValue("inner");
    child.Add("value", local);

    // "Value", "value" and "VALUE" are one name. The child's own item is met first and gives
    // "inner", while the parent still gives 1 for the same name.
    EXPECT_EQ(child.Find("VALUE")->GetValue(), Variant("inner"));
    EXPECT_EQ(script.Find("value")->GetValue(), Variant(1));
    EXPECT_EQ(child.Find("outer")->GetValue(), Variant("outer"));
    // FindLocal stops at the child's own items, so it returns nullptr for a name that Find has
    // just reached through the parent.
    EXPECT_EQ(child.FindLocal("outer"), nullptr);
    EXPECT_EQ(child.Find("nothing"), nullptr);
    // Type names registered by the module in the parent are visible in the child.
    EXPECT_EQ(child.Find("integer")->VarTyp, fvtInt);
    EXPECT_EQ(child.GetVariables("Outer"), Variant("outer"));
    // Letters beyond ASCII compare without case too.
    script.AddVariable(QString::fromUtf8("Сумма"), "Integer", 5);
    EXPECT_EQ(child.GetVariables(QString::fromUtf8("сУММА")), Variant(5));
    // An unknown name gives Null here, where Find gives nullptr.
    EXPECT_TRUE(VarIsNull(child.GetVariables("missing")));
}

TEST_F(ScopeTest, NewestMethodHidesOlderUntilItsOwnerIsCleared)
{
    // Makes a handler that ignores its arguments and returns a fixed text, so the result tells
    // which registration was reached. The pointer is captured by value, which is enough because
    // string literals live as long as the program.
    auto answer = [](const char* text) {
        return TfsCallMethodEvent(
            [text](TObject*, TClass, const QString&, Variant&) { return Variant(text); });
    };
    // RegisteredBy marks whatever is added after it is set. Changing it between the two calls
    // gives the two Get functions different owners.
    script.RegisteredBy = &otherTag;
    script.AddMethod("function Get(Name: String): Variant", answer("first"));
    script.RegisteredBy = &reportTag;
    script.AddMethod("function GET(Name: String): Variant", answer("second"));
    // The fixture's module already has an IIF answering "module IIF", so this one hides a function
    // that belongs to the module.
    script.AddMethod("macrofunction IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant",
                     answer("report IIF"));
    script.RegisteredBy = nullptr;

    EXPECT_EQ(script.Find("get")->GetValue(), Variant("second"));
    EXPECT_EQ(script.Find("IIF")->GetValue(), Variant("report IIF"));
    // One call takes out both items with this tag. The hidden ones were still in the list, so
    // "first" and "module IIF" come back without being registered again.
    script.RemoveItems(&reportTag);
    EXPECT_EQ(script.Find("get")->GetValue(), Variant("first"));
    EXPECT_EQ(script.Find("IIF")->GetValue(), Variant("module IIF"));
}

TEST_F(ScopeTest, VisibleNamesAreNotRegisteredAgain)
{
    TfsScript child(nullptr);
    child.ParentScript = &script;
    // The text is converted by the declared type when the constant is stored: "12" becomes the
    // integer 12.
    script.AddConst("N", "Integer", "12");
    TfsCustomVariable* n = script.Find("N");
    EXPECT_EQ(n->Value.VType(), varInteger);
    EXPECT_EQ(n->Value, Variant(12));
    EXPECT_TRUE(n->ReadOnly);
    // Writing to a read-only item raises nothing and changes nothing; the value stays 12.
    n->SetValue(13);
    EXPECT_EQ(n->GetValue(), Variant(12));

    const int before = child.Count();
    // These four calls first look for the name along the chain. N is found in the parent, so the
    // child gets no item of its own, whatever the kind. Add, used for the local variable in the
    // first test, makes no such check.
    child.AddConst("n", "String", "x");
    child.AddVariable("N", "String", "x");
    child.AddType("n", fvtString);
    child.AddObject("N", &script);
    EXPECT_EQ(child.Count(), before);
    EXPECT_EQ(child.Find("N"), n);

    const int parentBefore = script.Count();
    // The same holds inside the scope that owns N, even with another type and value.
    script.AddVariable("n", "Variant", 5);
    EXPECT_EQ(script.Count(), parentBefore);
}

TEST_F(ScopeTest, EnumerationsAndSets)
{
    // Blanks around the commas are dropped, otherwise " alRight" could not be found. Plain
    // enumerations count 0, 1, 2.
    script.AddEnum("TAlign", "alLeft, alRight,alCenter");
    // Set members get one bit each, so they can be added up: the third name has index 2 and the
    // value 4.
    script.AddEnumSet("TStyles", "fsBold,fsItalic, fsUnderline");
    struct Case { const char* name; int value; const char* type; };
    for (Case c : {Case{"alLeft", 0, "TAlign"}, Case{"ALRIGHT", 1, "TAlign"}, Case{"alCenter", 2, "TAlign"},
                   Case{"fsBold", 1, "TStyles"}, Case{"fsItalic", 2, "TStyles"},
                   Case{"fsUnderline", 4, "TStyles"}}) {
        SCOPED_TRACE(c.name);
        TfsCustomVariable* v = script.Find(c.name);
        // ASSERT leaves the test here, since the next lines go through the pointer.
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->Value.VType(), varInteger);
        EXPECT_EQ(v->GetValue(), Variant(c.value));
        EXPECT_EQ(v->VarTyp, fvtEnum);
        EXPECT_EQ(v->GetFullTypeName(), QString(c.type));
        EXPECT_TRUE(v->ReadOnly);
    }
    TfsCustomVariable* type = script.Find("TAlign");
    // The type's own entry is not read-only, unlike its values.
    EXPECT_FALSE(type->ReadOnly);
    EXPECT_EQ(type->VarTyp, fvtEnum);
    EXPECT_EQ(type->TypeName, QString("TAlign"));
    // Registered again, the newer values hide the older.
    script.AddEnum("TOther", "alRight");
    // alRight was 1 in TAlign and is 0 as the first name of TOther. AddEnum adds names that are
    // already visible, which AddConst does not.
    EXPECT_EQ(script.Find("alRight")->GetValue(), Variant(0));
}

TEST_F(ScopeTest, VariablesConvertByTypeAndConsultTheHook)
{
    struct Case { const char* type; Variant in; Variant out; TVarType vtype; };
    // Input, expected value and expected type tag for each declared type. 2.5 stored as Integer
    // gives 2, an unknown type name leaves the text as it is, and Variant keeps the type of what
    // it is given.
    for (const Case& c : {Case{"Integer", "12", 12, varInteger}, Case{"Integer", 2.5, 2, varInteger},
                          Case{"Boolean", 1, true, varBoolean}, Case{"Extended", 3, 3.0, varDouble},
                          Case{"String", 5, "5", varString}, Case{"TNoSuchClass", "x", "x", varString},
                          Case{"Variant", 7, 7, varInteger}}) {
        SCOPED_TRACE(c.type);
        // The scope is passed because type names such as "Integer" are items registered in it.
        TfsVariable v("V", StrToVarType(c.type, &script), c.type);
        v.SetValue(c.in);
        EXPECT_EQ(v.Value.VType(), c.vtype);
        EXPECT_EQ(v.Value, c.out);
    }
    TfsVariable i("I", fvtInt, "Integer");
    // A text that holds no number is an error, not 0.
    EXPECT_THROW(i.SetValue("abc"), EVariantError);

    // Captured by reference below, so the test can change the hook's answer after installing it.
    Variant hookAnswer = Null;
    // The hook runs on reading. It receives the name as declared, "Hooked", although the lookup is
    // spelled "hooked", and a Null answer means that the stored value counts.
    script.OnGetVarValue = [&](const QString& name, TfsVarType typ, const Variant& old) {
        EXPECT_EQ(name, QString("Hooked"));
        EXPECT_EQ(typ, fvtInt);
        EXPECT_EQ(old, Variant(3));
        return hookAnswer;
    };
    script.AddVariable("Hooked", "Integer", 3);
    EXPECT_EQ(script.Find("hooked")->GetValue(), Variant(3));
    hookAnswer = 99;
    EXPECT_EQ(script.Find("hooked")->GetValue(), Variant(99));
    script.SetVariables("Hooked", "4");
    // Value is read directly because GetValue would ask the hook, which answers 99 and expects the
    // old value 3. The text "4" has been converted by the declared type Integer.
    EXPECT_EQ(script.Find("hooked")->Value, Variant(4));
    // Setting an unknown name creates a variable of type Variant.
    script.SetVariables("Fresh", "new");
    EXPECT_EQ(script.Find("fresh")->GetFullTypeName(), QString("Variant"));
}

TEST_F(ScopeTest, ClearItemsFreesOneOwnerAndClearKeepsModules)
{
    script.RegisteredBy = &reportTag;
    script.AddVariable("ReportVar", "Integer", 1);
    auto* proc = new TfsProcVariable("fr3f0", fvtVariant, "Variant", &script);
    script.Add("fr3f0", proc);
    script.RegisteredBy = &otherTag;
    script.AddVariable("OtherVar", "Integer", 2);
    script.RegisteredBy = nullptr;
    script.AddVariable("Untagged", "Integer", 3);
    // A statement, a line list and an error text play the remains of an earlier compilation.
    // ClearItems drops the first two and keeps the error text.
    script.MainStatement()->Add(new TfsStatement);
    script.ExecutableLines()->AddObject("", new TStringList);
    script.CompileErrorText = "old error";

    // Takes out the items of one owner, the procedure record included. Items of another owner or
    // of none stay.
    script.ClearItems(&reportTag);
    EXPECT_EQ(script.Find("ReportVar"), nullptr);
    EXPECT_EQ(script.Find("fr3f0"), nullptr);
    EXPECT_NE(script.Find("OtherVar"), nullptr);
    EXPECT_NE(script.Find("Untagged"), nullptr);
    EXPECT_EQ(script.MainStatement()->Count(), 0);
    EXPECT_EQ(script.ExecutableLines()->Count(), 0);
    EXPECT_EQ(script.CompileErrorText, QString("old error"));

    // Clear removes tagged and untagged items alike but spares what carries fsModuleOwner, so the
    // basic types need no second loading. It also empties the error text.
    script.Clear();
    EXPECT_EQ(script.Find("OtherVar"), nullptr);
    EXPECT_EQ(script.Find("Untagged"), nullptr);
    EXPECT_TRUE(script.CompileErrorText.isEmpty());
    EXPECT_TRUE(script.RTTILoaded);
    EXPECT_EQ(script.Find("Integer")->VarTyp, fvtInt);
    EXPECT_EQ(script.Find("IIF")->OwnerTag, fsModuleOwner);

    const int loaded = script.Count();
    script.AddRTTI();  // already loaded: nothing more
    EXPECT_EQ(script.Count(), loaded);

    // Now the modules' items go too. Clear has already removed the rest, so the count reaches 0.
    script.ClearRTTI();
    EXPECT_FALSE(script.RTTILoaded);
    EXPECT_EQ(script.Count(), 0);
    EXPECT_EQ(script.Find("Integer"), nullptr);
}

TEST_F(ScopeTest, ModulesSitUnderTheEmptyNameAndAreNeverFound)
{
    // Modules are kept as items with an empty name. A lookup of "" must not hand one out as if it
    // were a variable.
    EXPECT_EQ(script.FindLocal(""), nullptr);
    int modules = 0;
    // No lookup by name reaches a module, so the items are walked by index. The guard's list also
    // holds the standard module, hence the cast to count just the test's own.
    for (int i = 0; i < script.Count(); ++i)
        if (dynamic_cast<TTestTypesModule*>(script.GetItem(i))) {
            ++modules;
            EXPECT_TRUE(script.GetItemName(i).isEmpty());
            EXPECT_EQ(static_cast<TfsRTTIModule*>(script.GetItem(i))->Script, &script);
        }
    EXPECT_EQ(modules, 1);
}

TEST_F(ScopeTest, ClassesRegisterOnceAlongTheChainAndInheritTheDefaultProperty)
{
    TfsClassVariable* widget = script.AddClass(TWidget::StaticClass(), "TComponent");
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->Scope, &script);
    EXPECT_EQ(widget->VarTyp, fvtClass);
    EXPECT_EQ(widget->GetFullTypeName(), QString("TWidget"));
    EXPECT_EQ(widget->Count(), 1);  // the cast argument
    EXPECT_TRUE(widget->GetParam(0)->Optional);
    // The handler returns the name it is called with, which lets the test see below what a read of
    // the property passes on.
    widget->AddMethod("function Items(p0: Integer): TObject",
                      TfsCallMethodEvent([](TObject*, TClass, const QString& name, Variant&) {
                          return Variant(name);
                      }));
    // After the published properties Name and Tag.
    widget->DefaultProperty = static_cast<TfsMethodHelper*>(widget->GetMembers(2));
    widget->DefaultProperty->IndexedProperty = true;

    TfsScript child(nullptr);
    child.ParentScript = &script;
    // nullptr means the class is already visible through the parent and nothing was added. A
    // caller must check the result before using it.
    EXPECT_EQ(child.AddClass(TWidget::StaticClass(), "TComponent"), nullptr);
    EXPECT_EQ(child.Count(), 0);

    // The ancestor is registered in the parent scope, so it has to be looked up through the chain
    // before its default property can be taken over. Both classes then point to the same helper.
    TfsClassVariable* special = child.AddClass(TSpecialWidget::StaticClass(), "TWidget");
    ASSERT_NE(special, nullptr);
    EXPECT_EQ(special->DefaultProperty, widget->DefaultProperty);
    // Members of ancestors are found through the scope chain.
    TfsCustomVariable* items = special->Find("ITEMS");
    ASSERT_EQ(items, widget->GetMembers(2));
    TSpecialWidget object(nullptr);
    // ParentValue carries the host object the member is called on, as a handle instead of a raw
    // pointer.
    static_cast<TfsMethodHelper*>(items)->ParentValue = fsObjectToVariant(&object);
    // Reading an indexed property passes its upper-case name with ".GET" added.
    EXPECT_EQ(items->GetValue(), Variant("ITEMS.GET"));
    EXPECT_EQ(child.FindClass("tspecialwidget"), special);
    // "Integer" is found by Find but is a plain type, so FindClass passes over it.
    EXPECT_EQ(child.FindClass("Integer"), nullptr);
}

TEST_F(ScopeTest, ComponentsOfFormsBecomeMembersAndObjects)
{
    TMainForm form(nullptr);
    form.SetName("MainForm");
    // The owner makes the button part of the form, and its name becomes the name of the member in
    // the form's class.
    auto* button = new TWidget(&form);
    button->SetName("Button1");
    // One call registers the form's class, a member for the owned button, and the form itself as
    // an object under its own name.
    script.AddComponent(&form);

    TfsClassVariable* cls = script.FindClass("TMainForm");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->AncestorName, QString("TForm"));
    TfsCustomVariable* member = cls->Find("button1");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->TypeName, QString("TWidget"));
    EXPECT_EQ(fsVariantToObject(member->GetValue()), button);
    EXPECT_EQ(fsVariantToObject(script.Find("MainForm")->GetValue()), &form);

    // A component that is no form, data module or frame registers nothing.
    TWidget loose(nullptr);
    loose.SetName("Loose");
    const int before = script.Count();
    script.AddComponent(&loose);
    EXPECT_EQ(script.Count(), before);

    delete button;
    // The member outlives its component. Using it ends in an exception instead of a pointer to
    // freed memory.
    EXPECT_THROW(fsVariantToObject(member->GetValue()), EfsInvalidObject);
    EXPECT_EQ(static_cast<TfsComponentHelper*>(member)->Component(), nullptr);
}

TEST(ObjectHandles, HandlesMapBackAndRefuseWhatIsUnknownOrGone)
{
    auto* component = new TWidget(nullptr);
    const Variant value = fsObjectToVariant(component);
    EXPECT_EQ(value.VType(), varObject);
    // 0 stands for "no object", so a real object must not get it.
    EXPECT_NE(value.AsObject(), 0);
    EXPECT_EQ(fsObjectToVariant(component).AsObject(), value.AsObject());  // one handle per object
    EXPECT_EQ(fsVariantToObject(value), component);
    EXPECT_EQ(fsVariantToObjectAs<TWidget>(value), component);
    // The typed form also checks the class: a TWidget is not a TSpecialWidget.
    EXPECT_THROW(fsVariantToObjectAs<TSpecialWidget>(value), EfsInvalidObject);

    // No object: 0, Null, Unassigned.
    EXPECT_EQ(fsObjectToVariant(nullptr).AsObject(), 0);
    EXPECT_EQ(fsVariantToObject(Variant(0)), nullptr);
    EXPECT_EQ(fsVariantToObject(Null), nullptr);
    EXPECT_EQ(fsVariantToObject(Unassigned), nullptr);

    // An integer that was never handed out, a pointer's worth of digits, a text: refused.
    EXPECT_THROW(fsVariantToObject(Variant(qint64(reinterpret_cast<quintptr>(component)))),
                 EfsInvalidObject);
    // The type tag is right here but the number was not handed out, so the tag alone is not
    // enough.
    EXPECT_THROW(fsVariantToObject(Variant::FromObject(987654321)), EfsInvalidObject);
    EXPECT_THROW(fsVariantToObject(Variant("1")), EfsInvalidObject);

    // A freed component's handle stays refused, also after another object takes its place.
    delete component;
    EXPECT_THROW(fsVariantToObject(value), EfsInvalidObject);
    auto* next = new TWidget(nullptr);
    // The allocator may place the new widget at the old address. The handle must differ all the
    // same, or the old value would lead to the wrong object.
    EXPECT_NE(fsObjectHandle(next), value.AsObject());
    EXPECT_THROW(fsVariantToObject(value), EfsInvalidObject);
    delete next;

    // Other objects are released by whoever frees them.
    auto* list = new TStringList;
    const Variant listValue = fsObjectToVariant(list);
    EXPECT_EQ(fsVariantToObject(listValue), list);
    // Released while the object still exists, so that at no time does a handle lead to freed
    // memory.
    fsReleaseObject(list);
    delete list;
    EXPECT_THROW(fsVariantToObject(listValue), EfsInvalidObject);
}

TEST_F(ScopeTest, MethodsReceiveTheHostObjectAndUpperCaseNames)
{
    TWidget widget(nullptr);
    TfsClassVariable* cls = script.AddClass(TWidget::StaticClass(), "TComponent");
    TObject* seen = nullptr;
    QString seenName;
    // This handler flavour gets the calling helper and works on its parameters by index. Its
    // return value is passed on even though the text declares a procedure.
    cls->AddMethod("procedure SetCaption(var Text: String; Count: Integer = 2)",
                   TfsCallMethodNewEvent([&](TObject* instance, TClass c, const QString& name,
                                             TfsMethodHelper* caller) {
                       seen = instance;
                       seenName = name;
                       EXPECT_EQ(c, TWidget::StaticClass());
                       caller->SetVParam(0, caller->GetVParam(0).AsString() + "!");
                       return Variant(caller->GetVParam(1));
                   }));
    auto* method = static_cast<TfsMethodHelper*>(cls->Find("setcaption"));
    // Arguments are stored in the method's own parameter items before GetValue makes the call.
    method->GetParam(0)->SetValue("hi");
    method->GetParam(1)->SetValue(3);
    method->ParentValue = fsObjectToVariant(&widget);
    EXPECT_EQ(method->GetValue(), Variant(3));
    EXPECT_EQ(seen, &widget);
    EXPECT_EQ(seenName, QString("SETCAPTION"));
    EXPECT_EQ(method->GetParam(0)->GetValue(), Variant("hi!"));

    // Neither no object nor a forged reference reaches the handler.
    seen = nullptr;
    for (const Variant& parent : {Null, Variant(424242)}) {
        method->ParentValue = parent;
        EXPECT_THROW(method->GetValue(), EfsInvalidObject);
    }
    // It was reset before the loop, so nullptr shows that neither round entered the handler.
    EXPECT_EQ(seen, nullptr);
}

TEST_F(ScopeTest, OldFlavourHandlersWriteVarParametersBack)
{
    // The older flavour gets its arguments as one variant array. What it leaves in the element of
    // a var parameter is copied back to the parameter item: 5 + 2 gives 7.
    script.AddMethod("procedure Inc(var i: Integer; incr: Integer = 1)",
                     TfsCallMethodEvent([](TObject*, TClass, const QString& name, Variant& params) {
                         EXPECT_EQ(name, QString("INC"));
                         params.PutElement({0}, params.GetElement({0}) + params.GetElement({1}));
                         return Variant();
                     }));
    TfsCustomVariable* inc = script.Find("inc");
    // incr has a default value, so only i is required.
    EXPECT_EQ(inc->GetNumberOfRequiredParams(), 1);
    inc->GetParam(0)->SetValue(5);
    inc->GetParam(1)->SetValue(2);
    inc->GetValue();
    EXPECT_EQ(inc->GetParam(0)->GetValue(), Variant(7));
    EXPECT_EQ(static_cast<TfsMethodHelper*>(inc)->Description, QString("Inc"));
}

// A statement that sets the function's result and notes the main program's running scope.
class TRecordingStatement : public TfsStatement
{
public:
    TRecordingStatement(TfsProcVariable* proc, TfsScript* main, bool fail)
        : proc_(proc), main_(main), fail_(fail) {}
    // The state is noted before the possible throw, so a failing body records it as well.
    void Execute() override
    {
        runningDuring = main_->RunningProgram;
        inCallDuring = proc_->InCall;
        runningFlag = proc_->LocalScope->Running;
        if (fail_)
            throw Exception("host failure");
        // Target is the variable behind Result, so this is what a read of the function returns.
        proc_->Target->SetValue(42);
    }
    TfsScript* runningDuring = nullptr;
    bool inCallDuring = false;
    bool runningFlag = false;

private:
    TfsProcVariable* proc_;
    TfsScript* main_;
    bool fail_;
};

TEST_F(ScopeTest, ReadingAFunctionRunsItsBodyAndRestoresTheRunState)
{
    auto* f = new TfsProcVariable("F", fvtInt, "Integer", &script);
    script.Add("F", f);
    EXPECT_TRUE(f->ReadOnly);
    EXPECT_EQ(f->LocalScope->ParentScript, &script);
    // Result is an ordinary local name for the same item that Target points to.
    EXPECT_EQ(f->LocalScope->FindLocal("result"), f->Target);
    auto* statement = new TRecordingStatement(f, &script, false);
    f->LocalScope->MainStatement()->Add(statement);

    // The scope marked as main program is the one whose RunningProgram follows the calls.
    script.IsMainProgram = true;
    EXPECT_EQ(f->GetValue(), Variant(42));
    EXPECT_EQ(statement->runningDuring, f->LocalScope);
    EXPECT_TRUE(statement->inCallDuring);
    EXPECT_TRUE(statement->runningFlag);
    EXPECT_EQ(script.RunningProgram, nullptr);
    EXPECT_FALSE(f->InCall);
    EXPECT_FALSE(f->LocalScope->Running);

    // No main program in the chain: nothing is recorded anywhere.
    script.IsMainProgram = false;
    EXPECT_EQ(f->GetValue(), Variant(42));
    // The first run left the local scope in this field, so nullptr proves that the body ran again.
    EXPECT_EQ(statement->runningDuring, nullptr);

    // A failing body passes its exception on after the clean-up.
    script.IsMainProgram = true;
    auto* g = new TfsProcVariable("G", fvtInt, "Integer", &script);
    script.Add("G", g);
    g->LocalScope->MainStatement()->Add(new TRecordingStatement(g, &script, true));
    EXPECT_THROW(g->GetValue(), Exception);
    EXPECT_EQ(script.RunningProgram, nullptr);
    EXPECT_FALSE(g->InCall);
    EXPECT_FALSE(g->LocalScope->Running);

    // A procedure gives Null.
    auto* p = new TfsProcVariable("P", fvtVariant, "", &script, false);
    script.Add("P", p);
    EXPECT_EQ(p->Target, nullptr);
    EXPECT_TRUE(VarIsNull(p->GetValue()));
}

TEST_F(ScopeTest, ProcedureParametersBelongToTheRecord)
{
    auto* f = new TfsProcVariable("F", fvtInt, "Integer", &script);
    auto* param = new TfsParamItem("X", fvtInt, "Integer", false, false);
    // One item sits in two lists: the record's parameters, for the caller, and the local scope,
    // where the body finds it by name.
    f->Add(param);
    f->LocalScope->Add("X", param);
    script.Add("F", f);
    EXPECT_EQ(f->LocalScope->Find("x"), param);
    script.Clear();  // frees the record, its local scope and its parameter once each
    EXPECT_EQ(script.Find("F"), nullptr);
}

// ---- compilation ---------------------------------------------------------------------------

// Stands in for the parser: "function NAME" declares a function, "error" fails at line 2, column 5.
class CompileTest : public ScopeTest
{
protected:
    QString seenText, seenGrammar;

    void SetUp() override
    {
        // The base fixture loads the modules first; the language and the builder come on top.
        ScopeTest::SetUp();
        fsRegisterLanguage("TestScript", "<grammar/>");
        fsSetProgramBuilder([this](TfsScript* s, const QString& grammar, const QString& text) {
            seenText = text;
            seenGrammar = grammar;
            // The text ends with a line break, so the last piece is empty and matches neither
            // word.
            const QStringList lines = text.split("\r\n");
            for (int i = 0; i < lines.size(); ++i) {
                const QString line = lines[i];
                if (line == "error") {
                    // i counts from 0 and positions from 1: "error" in the second line gives
                    // "2:5". The return keeps what earlier lines added.
                    s->SetCompileError("Boom", QString("%1:5").arg(i + 1));
                    return;
                }
                // "function " has nine characters, so mid(9) leaves the name.
                if (line.startsWith("function "))
                    s->Add(line.mid(9), new TfsProcVariable(line.mid(9), fvtVariant, "Variant", s));
            }
        });
        // Spelled unlike the registration on purpose: languages are found without regard to case.
        script.SyntaxType = "testscript";
    }
    // The builder is shared by the whole process and holds this fixture's address, so it must go
    // before the fixture does.
    void TearDown() override { fsSetProgramBuilder(nullptr); }

    void SetText(std::initializer_list<const char*> lines)
    {
        // The list dies with this method. Tests compile afterwards, so the scope must hold the
        // lines itself by then.
        TStringList list;
        for (const char* l : lines)
            list.Add(l);
        script.SetLines(&list);
    }
};

TEST_F(CompileTest, ErrorsStayInTheScopeAndASuccessClearsThem)
{
    SetText({"function A", "error"});
    EXPECT_FALSE(script.Compile());
    EXPECT_EQ(seenText, QString("function A\r\nerror\r\n"));
    EXPECT_EQ(seenGrammar, QString("<grammar/>"));
    EXPECT_EQ(script.CompileErrorText, QString("Boom"));
    EXPECT_EQ(script.CompileErrorAt, QString("2:5"));
    EXPECT_NE(script.Find("A"), nullptr);  // what was built before the error stays

    SetText({"function B"});
    // A successful compilation empties both error fields left by the failed one.
    EXPECT_TRUE(script.Compile());
    EXPECT_TRUE(script.CompileErrorText.isEmpty());
    EXPECT_TRUE(script.CompileErrorAt.isEmpty());
    // Compile does not clear: both functions stay findable.
    EXPECT_NE(script.Find("A"), nullptr);
    EXPECT_NE(script.Find("B"), nullptr);
}

TEST_F(CompileTest, AnUnregisteredLanguageRaises)
{
    script.SyntaxType = "NoSuchLanguage";
    try {
        script.Compile();
        // FAIL ends the test, so a Compile that returns normally cannot pass.
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QString("Language 'NoSuchLanguage' not found"));
    }
}

TEST(ScopeDefaults, ANewScope)
{
    TfsScript s(nullptr);
    EXPECT_EQ(s.SyntaxType, QString("PascalScript"));
    EXPECT_EQ(s.Count(), 0);
    // The search path starts with one entry, and that entry is empty.
    EXPECT_EQ(s.UnitSearchPath()->Count(), 1);
    EXPECT_TRUE(s.UnitSearchPath()->Strings(0).isEmpty());
    EXPECT_FALSE(s.RTTILoaded);
    EXPECT_FALSE(s.IsMainProgram);
    EXPECT_EQ(s.MainStatement()->Count(), 0);
}

TEST(GlobalUnit, IsSharedAndHasTheModulesLoaded)
{
    TfsScript* unit = fsGlobalUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(fsGlobalUnit(), unit);
    EXPECT_TRUE(unit->RTTILoaded);
}

} // namespace
