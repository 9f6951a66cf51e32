// The program builder: programs in the four languages compile into records and statements and run,
// or fail with the builder's message at the position of the element it was reading.

#include <gtest/gtest.h>

#include "platform/rtl/Streams.h"
#include "platform/testmain/QtPrinters.h"
#include "script/Designators.h"
#include "script/Expressions.h"
#include "script/HostClasses.h"
#include "script/ObjectHandles.h"
#include "script/Statements.h"
#include "script/VarTypes.h"
#include "script/tests/ScriptFixtures.h"
#include "script/tests/ScriptPrint.h"

#include <memory>

namespace {

// Host class whose plain fields become script properties through the accessors that
// TBuilderTestModule registers. Size exists here and not on TGadget, which lets the with-block
// test tell the two objects apart.
class TWidget : public TComponent
{
    KILNAR_CLASS(TWidget, TComponent)
public:
    explicit TWidget(TComponent* owner) : TComponent(owner) {}
    QString caption;
    int size = 0;
};

// Shares the Caption property with TWidget but has no Size and no default property, so G[1] is a
// compile error while W[2] is not.
class TGadget : public TComponent
{
    KILNAR_CLASS(TGadget, TComponent)
public:
    explicit TGadget(TComponent* owner) : TComponent(owner) {}
    QString caption;
};

// Names of the objects released through the script method Free, in order. It sits at namespace
// scope because the module's callbacks capture nothing. It outlives each fixture, so SetUp has to
// empty it.
QStringList freed;

// TObject with Create and Free as the classes module registers them; TWidget with properties, an
// indexed and a default property; TGadget with a caption only.
class TBuilderTestModule : public TfsRTTIModule
{
    KILNAR_CLASS(TBuilderTestModule, TfsRTTIModule)
public:
    // Registers the classes in ancestor order: TObject comes first because the other two name it
    // as their parent. Free is registered once, on TObject, and o.Free on a TWidget variable
    // reaches it by inheritance.
    explicit TBuilderTestModule(TfsScript* script) : TfsRTTIModule(script)
    {
        TfsClassVariable* root = script->AddClass(TObject::StaticClass(), "");
        root->AddMethod("procedure Free", TfsCallMethodEvent([](TObject* instance, TClass, const QString&, Variant&) {
                            // The name has to be read before the delete below, since the instance
                            // is gone afterwards. The unchecked cast holds as long as what scripts
                            // free here is a TComponent.
                            freed << static_cast<TComponent*>(instance)->Name();
                            delete instance;
                            return Variant();
                        }));
        TfsClassVariable* widget = script->AddClass(TWidget::StaticClass(), "TObject");
        // The AOwner argument is ignored and the widget is made without an owner, so the script
        // that creates one has to release it. The name "Made" is what ends up in freed, and the
        // caption "new" tells it from the fixture's own widget.
        widget->AddConstructor("constructor Create(AOwner: TComponent)",
                               TfsCallMethodEvent([](TObject*, TClass, const QString&, Variant&) {
                                   auto* made = new TWidget(nullptr);
                                   made->SetName("Made");
                                   made->caption = "new";
                                   return fsObjectToVariant(made);
                               }));
        // The accessors cast the instance to TWidget unchecked, which relies on the property being
        // registered on the class it belongs to. The setter converts the incoming Variant to text.
        widget->AddProperty(
            "Caption", "String",
            [](TObject* o, TClass, const QString&) { return Variant(static_cast<TWidget*>(o)->caption); },
            [](TObject* o, TClass, const QString&, const Variant& v) { static_cast<TWidget*>(o)->caption = v.AsString(); });
        widget->AddProperty(
            "Size", "Integer", [](TObject* o, TClass, const QString&) { return Variant(static_cast<TWidget*>(o)->size); },
            [](TObject* o, TClass, const QString&, const Variant& v) { static_cast<TWidget*>(o)->size = v.AsInteger(); });
        // An indexed property with a getter and no setter. The indexes arrive as a Variant array,
        // so W.Cells[4] reads element 0 of it, which is 4, and gives "cell 4".
        widget->AddIndexProperty("Cells", "Integer", "String",
                                 TfsCallMethodEvent([](TObject*, TClass, const QString&, Variant& p) {
                                     return Variant("cell " + VarToStr(p.GetElement({0})));
                                 }));
        // The default property is what an index directly on the object selects: W[2] passes 2 in
        // element 0 and gives 20. The factor of ten keeps the result from being mistaken for the
        // index itself.
        widget->AddDefaultProperty("Items", "Integer", "Integer",
                                   TfsCallMethodEvent([](TObject*, TClass, const QString&, Variant& p) {
                                       return Variant(p.GetElement({0}).AsInteger() * 10);
                                   }));
        TfsClassVariable* gadget = script->AddClass(TGadget::StaticClass(), "TObject");
        gadget->AddProperty(
            "Caption", "String",
            [](TObject* o, TClass, const QString&) { return Variant(static_cast<TGadget*>(o)->caption); },
            [](TObject* o, TClass, const QString&, const Variant& v) { static_cast<TGadget*>(o)->caption = v.AsString(); });
    }
};

class BuilderTest : public ::testing::Test
{
protected:
    // Declared before script, so it is constructed first and destroyed last; every script the
    // fixture holds lives within the guard's lifetime.
    ModuleListGuard modules{&fsModuleClass<TBuilderTestModule>};
    std::unique_ptr<TfsScript> script;
    QStringList printed;
    TWidget widget{nullptr};
    TGadget gadget{nullptr};
    // Owned by widget, so the fixture keeps a bare pointer and does not delete it. It must stay
    // declared after widget, whose address it takes. It is not added to the script by name;
    // programs reach it as W.Knob.
    TGadget* knob = new TGadget(&widget);

    // Names the components before any script is built. Knob's name matters beyond the printout,
    // because W.Knob is looked up among the widget's owned components by that name.
    void SetUp() override
    {
        freed.clear();
        widget.SetName("W");
        widget.caption = "widget";
        widget.size = 3;
        gadget.SetName("G");
        gadget.caption = "gadget";
        knob->SetName("Knob");
        knob->caption = "knob";
        NewScript();
    }

    // Gives the test an empty script with the host objects added again. Variables, methods,
    // handlers and flags set on the previous script are lost and must be set after this call. The
    // widget and the gadget are not reset, so a caption changed by one program is still changed
    // for the next.
    void NewScript()
    {
        printed.clear();
        script = std::make_unique<TfsScript>(nullptr);
        script->AddRTTI();
        AddPrint(*script, printed);
        script->AddObject("W", &widget);
        script->AddObject("G", &gadget);
    }

    // Compiles on the current script without replacing it, so variables added beforehand are
    // visible to the program, and one script can compile several programs in turn.
    bool Compile(const QString& language, const QString& text)
    {
        script->SyntaxType = language;
        script->Lines()->SetText(text);
        return script->Compile();
    }

    // What the program printed, joined by "|", or its compile error with the position (and the
    // unit); an exception while running is appended as "raised: message".
    QString Outcome(const QString& language, const QString& text)
    {
        // A program that does not compile is never run, and the result is then the error alone,
        // without anything printed earlier on the same script. An empty position still leaves its
        // separators, which gives "at  in hello.pas" with two spaces.
        if (!Compile(language, text)) {
            QString error = "error: " + script->CompileErrorText + " at " + script->CompileErrorAt;
            if (!script->CompileErrorUnit.isEmpty())
                error += " in " + script->CompileErrorUnit;
            return error;
        }
        try {
            script->Execute();
        } catch (const Exception& e) {
            // The message joins the printed list instead of replacing it, so output made before
            // the exception stays in the result.
            printed << "raised: " + e.Message();
        }
        return printed.join('|');
    }

    struct Row
    {
        const char* language;
        const char* text;
        const char* outcome;
    };
    // Each row gets its own script, so anything a test added to the current one beforehand is not
    // seen by the rows. The checks are EXPECT, so one failing row does not stop the others, and
    // the language and program text are shown with the failure.
    void RunTable(const std::vector<Row>& rows)
    {
        for (const Row& row : rows) {
            NewScript();
            EXPECT_EQ(Outcome(row.language, row.text).toStdString(), row.outcome)
                << row.language << ":\n" << row.text;
        }
    }
};

TEST_F(BuilderTest, DeclarationsAndTheirValues)
{
    // The expected columns follow the element. In "begin zz := 1" the name zz fills columns 7 and
    // 8 and its error is at 9, just after it. An assignment's left side and a value of the wrong
    // type are reported at their start: the 'a' in "i := 'a'" begins at column 28, and so does the
    // error. A refused array range points at the word array, column 8.
    RunTable({
        // An initialised local is assigned where it stands, on every call.
        {"PascalScript", "procedure P; var i: Integer = 5; begin Print(i); i := 6 end; begin P; P end.", "5|5"},
        {"C++Script", "void P() { int i = 5; Print(i); i = 6; } { P(); P(); }", "5|5"},
        // a, b: Integer = 1 initialises both names; int a = 1, b initialises only a.
        {"PascalScript", "var a, b: Integer = 1; begin Print(a + b) end.", "2"},
        {"C++Script", "int a = 1, b; { Print(a + b); }", "1"},
        // A parameter default is known at compile time and makes the argument optional.
        {"PascalScript", "procedure P(b: Integer = 5); begin Print(b) end; begin P; P(2) end.", "5|2"},
        {"PascalScript", "const c = 2 * 3; begin Print(c) end.", "6"},
        {"PascalScript", "const c = 2 * 3; begin c := 1 end.", "error: Left side cannot be assigned to at 1:24"},
        {"C++Script", "#define c 2 * 3\n{ Print(c); c = 1; }", "error: Left side cannot be assigned to at 2:13"},
        // Errors point at the element being read: a name's position is just after it.
        {"PascalScript", "var i: Integer; i: String; begin end.", "error: Identifier redeclared: 'i' at 1:18"},
        {"PascalScript", "var i: TNope; begin end.", "error: Unknown type: 'TNope' at 1:13"},
        {"PascalScript", "var i: Integer; begin i := 'a' end.", "error: Incompatible types: 'Integer', 'String' at 1:28"},
        {"PascalScript", "var i: Integer = 'a'; begin end.", "error: Incompatible types: 'Integer', 'String' at 1:21"},
        {"PascalScript", "begin zz := 1 end.", "error: Undeclared identifier: 'zz' at 1:9"},
        {"C++Script", "{ zz = 1; }", "error: Undeclared identifier: 'zz' at 1:5"},
        // Values computed while compiling report their errors the same way.
        {"PascalScript", "const c = 1 div 0; begin end.", "error: Division by zero at 1:18"},
        {"PascalScript", "var a: array[1..'x'] of Integer; begin end.",
         "error: Could not convert variant of type (String) into type (Integer) at 1:20"},
        {"PascalScript", "var a: array[3..1] of Integer; begin end.", "error: Variant array cannot be created at 1:8"},
        {"PascalScript", "var a: array[1..2000000000] of Integer; begin end.",
         "error: Variant array cannot be created at 1:8"},
        {"PascalScript", "procedure P(b: Integer = 1 div 0); begin end; begin end.", "error: Division by zero at 1:33"},
        // A function named void is a procedure: calling it gives nothing.
        {"C++Script", "void P() { Print(1); } { P(); }", "1"},
        {"PascalScript", "function F: Integer; begin Result := 4 end; begin Print(F * 2) end.", "8"},
    });
}

// PascalScript states both bounds, while the other languages state a size and count from 0: int
// a[3] runs from 0 to 2 and dim a[4] from 0 to 3. An open Pascal array starts with the single
// index 0. The programs are compiled and not run, so the array must already exist in the
// variable's Value after Compile.
TEST_F(BuilderTest, ArrayBounds)
{
    const struct
    {
        const char* language;
        const char* text;
        int low, high;
    } cases[] = {
        {"PascalScript", "var a: array[1..3] of Integer; begin end.", 1, 3},
        {"C++Script", "int a[3]; {}", 0, 2},
        {"PascalScript", "var a: array of Integer; begin end.", 0, 0},
        {"BasicScript", "dim a[4]", 0, 3},
        {"JScript", "var a[4];", 0, 3},
    };
    for (const auto& c : cases) {
        NewScript();
        // ASSERT rather than EXPECT here and on the lookup below: after a failure there would be
        // no variable to read the bounds from.
        ASSERT_TRUE(Compile(c.language, c.text)) << c.text << ": " << script->CompileErrorText.toStdString();
        TfsCustomVariable* a = script->Find("a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->VarTyp, fvtArray) << c.text;
        EXPECT_EQ(VarArrayLowBound(a->Value, 1), c.low) << c.text;
        EXPECT_EQ(VarArrayHighBound(a->Value, 1), c.high) << c.text;
    }
    RunTable({
        {"PascalScript", "var a: array[1..3, 0..1] of Integer; begin a[3, 1] := 7; Print(a[3, 1]) end.", "7"},
        {"C++Script", "int m[2][2]; { m[1][1] = 4; Print(m[1][1]); }", "4"},
    });
}

TEST_F(BuilderTest, ParameterDefaultsAndArgumentCounts)
{
    // A wrong number of arguments is reported just after the called name: f stands at column 67
    // and the error is at 68, for too few and too many alike. A wrong type is reported at the
    // argument itself, so 'x' in P('x') gives column 45. JScript parameters without a default are
    // required as well.
    RunTable({
        {"PascalScript",
         "function f(a: Integer; b: Integer = 7): Integer; begin Result := a + b end; begin Print(f(1)) end.", "8"},
        {"PascalScript", "function f(a: Integer; b: Integer = 7): Integer; begin end; begin f() end.",
         "error: Not enough actual parameters at 1:68"},
        {"PascalScript", "function f(a: Integer; b: Integer = 7): Integer; begin end; begin f(1, 2, 3) end.",
         "error: Too many actual parameters at 1:68"},
        {"PascalScript", "procedure P(a: Integer); begin end; begin P('x') end.",
         "error: Incompatible types: 'Integer', 'String' at 1:45"},
        {"C++Script", "int f(int a, int b = 7) { return a + b; } { Print(f(1)); }", "8"},
        {"JScript", "function f(a, b) { return a + b; } Print(f(1));", "error: Not enough actual parameters at 1:43"},
        {"BasicScript", "function f(a, b = 7)\nreturn a + b\nend function\nPrint(f(1))", "8"},
        // A var parameter writes back.
        {"PascalScript", "procedure Inc2(var x: Integer); begin x := x + 2 end; var i: Integer; begin i := 1; Inc2(i); Print(i) end.", "3"},
    });
    // The default is the parameter's DefaultValue, filled in as a constant.
    ASSERT_TRUE(Compile("PascalScript", "procedure P(b: Integer = 5); begin end; begin end."));
    // The cast is unchecked and relies on P having been compiled as a procedure. The program is
    // not executed, so the default of 5 checked below was computed by the compiler.
    auto* p = static_cast<TfsProcVariable*>(script->Find("P"));
    ASSERT_EQ(p->Count(), 1);
    EXPECT_TRUE(p->GetParam(0)->Optional);
    EXPECT_EQ(p->GetParam(0)->DefaultValue, Variant(5));
}

// Addition can be turned round, so x + 1 and 1 + x both become the plus statement. Subtraction
// cannot: with x = 5, x - 2 is 3 but 2 - x is -3, so the last line must stay a plain assignment.
TEST_F(BuilderTest, AssignmentsOfTheFormXOpE)
{
    ASSERT_TRUE(Compile("PascalScript", "var x: Integer; begin x := x + 1; x := 1 + x; x := x - 2; x := 2 - x end."));
    TfsStatement* main = script->MainStatement();
    ASSERT_EQ(main->Count(), 4);
    auto* plus = dynamic_cast<TfsAssignPlusStmt*>(main->GetItem(0));
    ASSERT_NE(plus, nullptr);
    auto* right = static_cast<TfsExpression*>(plus->RightSide);
    // The right side must have shrunk to the single operand 1. If the whole of x + 1 were kept,
    // the plus statement would add x a second time.
    EXPECT_EQ(typeid(*right->Root()), typeid(TfsOperandNode));
    EXPECT_EQ(right->GetValue(), Variant(1));
    EXPECT_NE(dynamic_cast<TfsAssignPlusStmt*>(main->GetItem(1)), nullptr);
    EXPECT_NE(dynamic_cast<TfsAssignMinusStmt*>(main->GetItem(2)), nullptr);
    // typeid asks for the exact class. A dynamic_cast would also accept a class derived from the
    // plain assignment and so could not rule out a shortened form.
    EXPECT_EQ(typeid(*main->GetItem(3)), typeid(TfsAssignmentStmt));

    // The first row goes 5, 7, 6, 18. Dividing by 4 would give 4.5, but the int variable holds 4,
    // and x++ then makes it 5.
    RunTable({
        {"C++Script", "int x = 5; { x += 2; x -= 1; x *= 3; Print(x); x /= 4; Print(x); x++; Print(x); }", "18|4|5"},
        {"JScript", "var x = 5; x += 2; Print(x);", "7"},
    });
}

TEST_F(BuilderTest, LoopVariables)
{
    // The loop variable is checked while compiling, and the error stands just after its name: s at
    // column 26 gives 27. A parameter is refused even when it is an Integer, as the row with n
    // shows, whereas a Double variable is accepted and counts in whole steps.
    RunTable({
        {"PascalScript", "var s: String; begin for s := 1 to 3 do ; end.",
         "error: For loop variable must be numeric variable at 1:27"},
        {"BasicScript", "dim s as String\nfor s = 1 to 3\nnext", "error: For loop variable must be numeric variable at 2:6"},
        // A constant would be rewritten by the loop.
        {"PascalScript", "const c = 1; begin for c := 1 to 3 do ; Print(c) end.",
         "error: Left side cannot be assigned to at 1:25"},
        // nil is a constant of type Variant.
        {"BasicScript", "for nil = 1 to 3\nnext", "error: Left side cannot be assigned to at 1:8"},
        {"PascalScript", "procedure P(n: Integer); begin for n := 1 to 2 do ; end; begin end.",
         "error: For loop variable must be numeric variable at 1:37"},
        {"PascalScript", "var f: Double; begin for f := 1 to 2 do Print(f) end.", "1|2"},
    });
}

TEST_F(BuilderTest, JScriptDeclaresUnknownNamesInTheOutermostScope)
{
    EXPECT_EQ(Outcome("JScript", "function f() { x = 1; } f(); Print(x);"), "1");
    // FindLocal asks the script's own scope, so this proves where x was declared. The check on f's
    // LocalScope below proves that the assignment inside the function did not make a local as
    // well.
    TfsCustomVariable* x = script->FindLocal("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->VarTyp, fvtVariant);
    EXPECT_EQ(static_cast<TfsProcVariable*>(script->Find("f"))->LocalScope->FindLocal("x"), nullptr);
    NewScript();
    EXPECT_EQ(Outcome("BasicScript", "y = 2\nPrint(y * 3)"), "6");
}

TEST_F(BuilderTest, StatementsOfEveryLanguage)
{
    // Some results worked out: 4 falls in the label 3..5, so the case prints a. Stepping from 10
    // by -4 gives 10, 6 and 2, and the next value, -2, is below the limit 1. Strings are indexed
    // from 1, so 'abc' with s[2] replaced is 'aXc', and adding s[3] gives 'aXcc'. PascalScript
    // treats raise as an ordinary name, hence the undeclared identifier.
    RunTable({
        // An empty then-block with an else-block.
        {"BasicScript", "if 1 > 2 then\nelse\n  Print(\"else\")\nend if", "else"},
        {"PascalScript", "begin if 1 > 2 then else Print('else') end.", "else"},
        {"PascalScript", "var i: Integer; begin i := 4; case i of 1, 3..5: Print('a'); else Print('b') end end.", "a"},
        {"C++Script", "int i = 9; { switch (i) { case 1: Print(1); default: Print(0); } }", "0"},
        {"PascalScript", "var i: Integer; begin i := 0; repeat i := i + 1 until i > 2; Print(i) end.", "3"},
        {"C++Script", "int i = 0; { do i++; while (i < 3); Print(i); }", "3"},
        {"JScript", "var i = 0; while (i < 3) { i++; if (i == 2) break; } Print(i);", "2"},
        {"BasicScript", "dim i\nfor i = 10 to 1 step -4\nPrint(i)\nnext", "10|6|2"},
        {"PascalScript", "begin try raise(1) except Print(ExceptionMessage) end end.", "error: Undeclared identifier: 'raise' at 1:16"},
        {"PascalScript", "var i: Integer; begin try i := 1 div 0 except Print(ExceptionClassName) end end.", "EDivByZero"},
        {"JScript", "function f(n) { if (n < 2) return 1; return n * f(n - 1); } Print(f(5));", "120"},
        {"BasicScript", "function f(n)\nif n < 2 then return 1\nreturn n * f(n - 1)\nend function\nPrint(f(5))", "120"},
        {"PascalScript", "var s: String; begin s := 'abc'; s[2] := 'X'; Print(s + s[3]) end.", "aXcc"},
    });
}

// Set constructors, the empty one included, in every language; a case branch still needs at least
// one label.
TEST_F(BuilderTest, SetConstructors)
{
    // The set [1, 3..5] holds 1, 3, 4 and 5, so 4 is found and 2 is not. Each language tests a set
    // kept in a variable as well as one written in place. For the case branch without a label, the
    // error points at the colon, column 33, where an expression should begin.
    RunTable({
        {"PascalScript", "var s: Variant; begin s := []; Print(2 in []); Print(2 in s) end.", "False|False"},
        {"PascalScript", "var s: Variant; begin s := [1, 3..5]; Print(4 in s); Print(2 in [1, 3..5]) end.", "True|False"},
        {"PascalScript", "var i: Integer; begin i := 1; if not (i in [ ]) then Print('none') end.", "none"},
        {"PascalScript", "var i: Integer; begin case i of : Print('a') end end.", "error: Expression expected at 1:33"},
        {"JScript", "var s = []; Print(1 in s); Print(2 in [1, 2]);", "False|True"},
        {"C++Script", "variant s = []; { Print(1 in s); Print(2 in [1, 2]); }", "False|True"},
        {"BasicScript", "dim s\ns = []\nPrint(1 in s)\nPrint(2 in [1, 2])", "False|True"},
    });
}

TEST_F(BuilderTest, ExecutableLinesAreTheStatementsLines)
{
    ASSERT_TRUE(Compile("PascalScript", "var i: Integer;\nbegin\n  i := 1;\n\n  Print(i)\nend."));
    EXPECT_FALSE(script->IsExecutableLine(1));
    EXPECT_TRUE(script->IsExecutableLine(3));
    EXPECT_FALSE(script->IsExecutableLine(4));
    EXPECT_TRUE(script->IsExecutableLine(5));
}

TEST_F(BuilderTest, MembersOfHostObjects)
{
    // The first row leaves the widget's caption as "xwidget" for the rows after it, so a later row
    // that prints W.Caption would not see "widget". The three rows that create a TWidget also
    // release it, each by a different way of writing it: delete in JScript, delete in C++Script
    // and o.Free in PascalScript.
    RunTable({
        {"PascalScript", "begin W.Caption := 'x' + W.Caption; Print(W.Caption); Print(W.Size) end.", "xwidget|3"},
        {"PascalScript", "begin Print(W.Cells[4]); Print(W[2]) end.", "cell 4|20"},
        // An owned component is found through its owner at compile time.
        {"PascalScript", "begin Print(W.Knob.Caption) end.", "knob"},
        {"JScript", "var o = new TWidget(nil); Print(o.Caption); delete o;", "new"},
        {"C++Script", "{ TWidget o = new TWidget(nil); Print(o.Caption); delete o; }", "new"},
        {"PascalScript", "var o: TWidget; begin o := TWidget.Create(nil); Print(o.Caption); o.Free end.", "new"},
        {"PascalScript", "begin W.Cells.X := 1 end.", "error: Index required at 1:16"},
        {"PascalScript", "var s: String; begin s.Length := 1 end.", "error: Strings doesn't have properties or methods at 1:30"},
        {"PascalScript", "begin G[1] := 1 end.", "error: Class TGadget does not have a default property at 1:9"},
        {"PascalScript", "var i: Integer; begin i.x := 1 end.", "error: Array type required at 1:26"},
        {"PascalScript", "var e: String; begin e := @W.Caption end.", "error: Variable required at 1:28"},
        {"PascalScript", "var i: Integer; begin with i do Print(1) end.", "error: Class type required at 1:28"},
        {"JScript", "var i = new Print(1);", "error: Class type required at 1:18"},
        {"C++Script", "int i; { delete i; }", "error: Class type required at 1:18"},
        {"PascalScript", "begin W.Nothing := 1 end.", "error: Undeclared identifier: 'Nothing' at 1:16"},
    });
    // NewScript does not clear freed, so the names gather over the whole table. One entry for each
    // of the three created widgets shows that delete goes through the registered Free method, just
    // as the explicit call does.
    EXPECT_EQ(freed.join(','), "Made,Made,Made");
}

TEST_F(BuilderTest, WithBlocksResolveInnermostFirst)
{
    // Caption is a member of both: G's wins; Size only W has.
    EXPECT_EQ(Outcome("PascalScript", "begin with W do with G do begin Caption := 'c'; Size := 9 end end."), "");
    // An empty outcome above says just that the program compiled and ran without printing. The
    // objects' own fields show which one each name was bound to.
    EXPECT_EQ(gadget.caption, "c");
    EXPECT_EQ(widget.caption, "widget");
    EXPECT_EQ(widget.size, 9);
    // Each with object is kept in a hidden, numbered variable of the script. Two nested blocks
    // need numbers 0 and 1, and the absence of 2 shows that no more were made.
    EXPECT_NE(script->FindLocal("_WithList_0"), nullptr);
    EXPECT_NE(script->FindLocal("_WithList_1"), nullptr);
    EXPECT_EQ(script->FindLocal("_WithList_2"), nullptr);

    NewScript();
    // "with W, G do" nests like two separate blocks and uses numbers 0 and 1, so Caption again
    // goes to G. The later block on W alone prints "widget", the caption that neither program has
    // changed.
    EXPECT_EQ(Outcome("PascalScript", "begin with W, G do Caption := 'd'; with W do Print(Caption) end."), "widget");
    EXPECT_EQ(gadget.caption, "d");
    // The second block's hidden variable takes the first free number.
    EXPECT_NE(script->FindLocal("_WithList_2"), nullptr);

    // A with-variable of type Variant binds its members when the statement runs.
    NewScript();
    // The variable has to exist before Compile so that its name is known, but it holds Null then,
    // which leaves no class to look Caption up in. The object is supplied between Compile and
    // Execute.
    script->AddVariable("v", "Variant", Null);
    ASSERT_TRUE(Compile("PascalScript", "begin with v do Print(Caption) end."));
    script->SetVariables("v", fsObjectToVariant(&widget));
    script->Execute();
    EXPECT_EQ(printed.join('|'), "widget");
}

TEST_F(BuilderTest, VariantsBindToTheClassOfWhatTheyHold)
{
    // Holding an object while compiling: bound to its class now.
    script->AddVariable("v", "Variant", fsObjectToVariant(&widget));
    ASSERT_TRUE(Compile("PascalScript", "begin Print(v.Caption) end."));
    // This walk down to the argument of Print depends on the shape of exactly this program: first
    // statement, first parameter, its expression, the root node. The casts are unchecked, so a
    // change to the program text needs a matching change here.
    auto* call = static_cast<TfsCallStmt*>(script->MainStatement()->GetItem(0));
    auto* argument = static_cast<TfsExpression*>(call->Callee->GetItem(0)->GetItem(0));
    auto* node = static_cast<TfsDesignatorNode*>(argument->Root());
    // No LateSource means that nothing was left to bind at run time; the object in v settled the
    // class during compilation.
    EXPECT_EQ(node->Designator->LateSource, nullptr);
    script->Execute();
    EXPECT_EQ(printed.join('|'), "widget");

    // Holding Null: bound on the first run, once.
    NewScript();
    script->AddVariable("v", "Variant", Null);
    // The loop runs the same v.Caption node twice, so the second pass goes through a node that the
    // first has already bound, and it must still give the caption.
    ASSERT_TRUE(Compile("PascalScript", "var i: Integer; begin for i := 1 to 2 do Print(v.Caption) end."));
    script->SetVariables("v", fsObjectToVariant(&gadget));
    script->Execute();
    EXPECT_EQ(printed.join('|'), "gadget|gadget");

    // A text and an array.
    NewScript();
    // The two indexes count differently: characters of a text from 1, so t[2] is "b", and the
    // elements made by VarArrayOf from 0, so a[1] is 2.
    script->AddVariable("t", "Variant", "abc");
    script->AddVariable("a", "Variant", VarArrayOf({1, 2, 3}));
    EXPECT_EQ(Outcome("PascalScript", "begin Print(t[2]); Print(a[1]) end."), "b|2");
    EXPECT_EQ(Outcome("PascalScript", "begin Print(a.x) end."), "error: Index required at 1:16");
}

TEST_F(BuilderTest, CallsAreNotMadeWhileCompiling)
{
    // A function of type Variant followed by a member is bound when it runs, not called now with
    // arguments that are not its own. Binding calls it once with its arguments.
    int calls = 0;
    script->AddMethod("function Current: Variant", TfsCallMethodEvent([&calls, this](TObject*, TClass, const QString&, Variant&) {
                          ++calls;
                          return fsObjectToVariant(&widget);
                      }));
    ASSERT_TRUE(Compile("PascalScript", "begin Print(Current.Caption) end."));
    // Guards against the compiler calling host functions to learn the class of their result, which
    // would run their side effects before the program starts.
    EXPECT_EQ(calls, 0);
    script->Execute();
    // The first run calls the function twice, once to learn the class of its result and once for
    // the value itself. The second run finds the node bound and calls it once more, which makes
    // three.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(printed.join('|'), "widget");
    script->Execute();
    EXPECT_EQ(calls, 3);

    // Still no object when it runs: an error, not a shortened chain.
    NewScript();
    script->AddVariable("v", "Variant", Null);
    EXPECT_EQ(Outcome("PascalScript", "begin Print(v.Caption) end."), "raised: Class type required");
}

TEST_F(BuilderTest, LateClassBindingCutsTheChainBack)
{
    // X is declared as a TWidget but holds no object, so the compiler can look members up in the
    // registered class alone. Without late binding, a name missing there is an error at once.
    script->AddVariable("X", "TWidget", 0);
    EXPECT_EQ(Outcome("PascalScript", "begin Print(X.Unknown) end."), "error: Undeclared identifier: 'Unknown' at 1:22");
    NewScript();
    script->AddVariable("X", "TWidget", 0);
    // Must be set before Compile. Knob is not a registered property but a component owned by the
    // live widget, so it cannot be found while X is empty. The flag lets the program compile, and
    // the name is resolved when it runs with X filled in.
    script->LateClassBinding = true;
    ASSERT_TRUE(Compile("PascalScript", "begin Print(X.Knob.Caption) end."));
    script->SetVariables("X", fsObjectToVariant(&widget));
    script->Execute();
    EXPECT_EQ(printed.join('|'), "knob");
}

TEST_F(BuilderTest, AnErrorInAUnitNamesTheUnit)
{
    // The handler receives the unit's name without the quotes of the uses clause and fills in its
    // text. It belongs to this one script, so it has to be set again after each NewScript.
    script->OnGetUnit = [](TfsScript*, const QString& name, QString& text) {
        text = name == "good.pas" ? "procedure Hello; begin Print('hello') end; begin end."
                                  : "procedure Bad; begin zz := 1 end; begin end.";
    };
    EXPECT_EQ(Outcome("PascalScript", "uses 'good.pas'; begin Hello end."), "hello");
    NewScript();
    script->OnGetUnit = [](TfsScript*, const QString&, QString& text) {
        text = "procedure Bad; begin zz := 1 end; begin end.";
    };
    // The position counts within the unit's own text, where zz ends at column 23. In the main
    // program, column 24 would be the word end, so the unit's name is needed to read the position
    // correctly.
    EXPECT_EQ(Outcome("PascalScript", "uses 'bad.pas'; begin end."),
              "error: Undeclared identifier: 'zz' at 1:24 in bad.pas");
    NewScript();
    EXPECT_EQ(Outcome("PascalScript", "begin end."), "");
    EXPECT_TRUE(script->CompileErrorUnit.isEmpty());
}

TEST_F(BuilderTest, AUnitMayComeAsIntermediateForm)
{
    ASSERT_TRUE(Compile("PascalScript", "procedure Hello; begin Print('from il') end; begin end."));
    TMemoryStream il;
    ASSERT_TRUE(script->GetILCode(&il));
    // The text is copied out here because NewScript replaces the script it came from. Hello was
    // compiled but not run, so nothing has been printed yet.
    const QString ilText = QString::fromUtf8(il.Bytes());

    NewScript();
    // The text still has to parse; what is built comes from the unit's intermediate form.
    script->OnGetUnit = [](TfsScript*, const QString&, QString& text) { text = "begin end."; };
    // The unit's source text has no Hello in it, so the call can compile and print "from il" only
    // if the procedure came from the intermediate form.
    script->OnGetILUnit = [&ilText](TfsScript*, const QString&, QString& text) { text = ilText; };
    EXPECT_EQ(Outcome("PascalScript", "uses 'hello.pas'; begin Hello end."), "from il");

    NewScript();
    script->OnGetUnit = [](TfsScript*, const QString&, QString& text) { text = "begin end."; };
    // Half a document fails before any element with a position is built, so the error names the
    // unit but its position is empty.
    script->OnGetILUnit = [&ilText](TfsScript*, const QString&, QString& text) { text = ilText.left(ilText.size() / 2); };
    EXPECT_EQ(Outcome("PascalScript", "uses 'hello.pas'; begin end."), "error: Invalid file format at  in hello.pas");
}

TEST_F(BuilderTest, MacroFunctionsReceiveTheirArgumentsText)
{
    QStringList received;
    // The callback records its parameters instead of choosing between them. A macro function gets
    // each argument as source text, so a > 1 arrives as written and not as False, and 'x' keeps
    // its quotes.
    script->AddMethod("macrofunction IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant",
                      TfsCallMethodEvent([&received](TObject*, TClass, const QString&, Variant& params) {
                          for (int i = 0; i < 3; ++i)
                              received << VarToStr(params.GetElement({i}));
                          return Variant();
                      }));
    script->OnGetUnit = [](TfsScript*, const QString&, QString& text) {
        text = "procedure U;\nbegin\n  IIF(2 > 1,   'unit',  3)\nend;\nbegin end.";
    };
    ASSERT_TRUE(Compile("PascalScript", "uses 'u.pas';\nvar a: Integer;\nbegin IIF(a > 1, 'x', 'y'); U end."));
    script->Execute();
    // A unit's expressions carry the unit's own text.
    EXPECT_EQ(received.join('|'), "a > 1|'x'|'y'|2 > 1|'unit'|3");
}

TEST_F(BuilderTest, DeleteNeedsTheRootClassFree)
{
    // Without TObject.Free delete is a clear error, not a call into nothing.
    TfsScript bare(nullptr);
    bare.AddRTTI();
    bare.AddVariable("o", "Variant", Null);
    ASSERT_NE(bare.FindClass("TObject"), nullptr);  // the test module registered it
    TfsScript* parent = &bare;
    TfsScript child(nullptr);
    // The child has neither o nor TObject of its own; both are found through the parent, which is
    // declared earlier and so outlives it. The program is compiled and not run, since o holds
    // Null.
    child.ParentScript = parent;
    child.SyntaxType = "C++Script";
    child.Lines()->SetText("{ delete o; }");
    EXPECT_TRUE(child.Compile());

    // AddRTTI is left out, so no classes are registered. The variable o is still added; without it
    // the error could be about o instead of TObject.
    TfsScript noRoot(nullptr);
    noRoot.AddVariable("o", "Variant", Null);
    noRoot.SyntaxType = "C++Script";
    noRoot.Lines()->SetText("{ delete o; }");
    EXPECT_FALSE(noRoot.Compile());
    EXPECT_EQ(noRoot.CompileErrorText, "Undeclared identifier: 'TObject'");
}

TEST_F(BuilderTest, ILCodeReadBackRunsTheSameProgram)
{
    const QString text = "var i: Integer;\nbegin\n  for i := 1 to 3 do Print(i * W.Size)\nend.";
    ASSERT_TRUE(Compile("PascalScript", text));
    TMemoryStream il;
    ASSERT_TRUE(script->GetILCode(&il));
    // Taken before NewScript replaces the script. The intermediate form refers to W by name, so
    // the script that reads it back needs the host object added again, which NewScript does. With
    // W.Size at 3, the loop prints 3, 6 and 9.
    const QByteArray bytes = il.Bytes();

    NewScript();
    TStringStream whole(bytes);
    ASSERT_TRUE(script->SetILCode(&whole)) << script->CompileErrorText.toStdString();
    script->Execute();
    EXPECT_EQ(printed.join('|'), "3|6|9");

    // Cut short or damaged: nothing is built and the reader says why.
    for (const QByteArray& broken : {bytes.left(bytes.size() / 2), bytes.left(bytes.indexOf("</compoundstmt>")),
                                     QByteArray("<?xml version=\"1.0\"?><program><var></expr></program>"),
                                     QByteArray("<?xml version=\"1.0\"?><other/>"), QByteArray()}) {
        NewScript();
        // Counted after NewScript has added its own items, so the comparison below shows whether a
        // failed read left anything behind. The inputs are a document cut in half, one cut before
        // a closing tag, mismatched tags, a wrong root element and no data at all.
        const int before = script->Count();
        TStringStream in(broken);
        EXPECT_FALSE(script->SetILCode(&in)) << broken.constData();
        EXPECT_EQ(script->CompileErrorText, "Invalid file format");
        EXPECT_EQ(script->Count(), before);
        EXPECT_EQ(script->MainStatement()->Count(), 0);
    }

    // A semantic error in a sound document is reported like a compile error.
    NewScript();
    // Well-formed, but it assigns to a name that nobody declared. The node carries its own
    // position, 2:5, and the enclosing designator 2:3, so the expected 2:5 shows that the error is
    // placed at the name and not at the start of the left side.
    TStringStream undeclared(QByteArray("<?xml version=\"1.0\"?><program><assignstmt pos=\"2:3\"><dsgn pos=\"2:3\">"
                                       "<node text=\"zz\" pos=\"2:5\"/></dsgn><expr pos=\"2:9\" pos1=\"2:10\">"
                                       "<number text=\"1\" pos=\"2:10\"/></expr></assignstmt></program>"));
    EXPECT_FALSE(script->SetILCode(&undeclared));
    EXPECT_EQ(script->CompileErrorText, "Undeclared identifier: 'zz'");
    EXPECT_EQ(script->CompileErrorAt, "2:5");
}

} // namespace
