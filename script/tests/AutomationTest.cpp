// Automation objects in compiled scripts: what each kind of use hands to the object, how failures
// read in the script, the ways a chain comes to call an object, and when the object goes.

#include <gtest/gtest.h>

#include "platform/rtl/Automation.h"
#include "platform/testmain/QtPrinters.h"
#include "script/Interpreter.h"
#include "script/tests/ScriptPrint.h"

#include <memory>
#include <vector>

namespace {

// An automation object that writes down every call it receives and answers from a table; the
// members it knows get ids from 1 in the table's order. "Fail" fails as a server does, with a
// source and a description.
class TRecorder : public IDispatch
{
public:
    using Answers = std::vector<std::pair<QString, Variant>>;

    // The log is shared with the fixture, so its entries can still be read after the recorder is
    // gone.
    TRecorder(std::shared_ptr<QStringList> log, Answers answers)
        : log_(std::move(log)), answers_(std::move(answers))
    {
        // Counts living recorders across all tests; the destructor takes one off, which lets the
        // fixture notice an object that was never released.
        ++alive;
    }
    ~TRecorder() override { --alive; }

    DISPID GetIDsOfNames(const QString& name) override
    {
        // The id is the position plus one, so "Visible", first in its table, gets 1. Case is
        // ignored, as Automation names require.
        for (size_t i = 0; i < answers_.size(); ++i)
            if (answers_[i].first.compare(name, Qt::CaseInsensitive) == 0)
                return DISPID(i + 1);
        return DISPID_UNKNOWN;
    }

    HRESULT Invoke(DISPID id, quint16 flags, TDispParams& params, Variant* result,
                   TExcepInfo& info) override
    {
        // An id outside the table, such as -1 for an unknown name, is logged as "?". The lower
        // bound is tested first, so the conversion to size_t never sees a negative id.
        const QString member = id >= 1 && size_t(id) <= answers_.size() ? answers_[id - 1].first : "?";
        QStringList args;
        // Text is put in quotes, so the log tells 'two' from a number or a Boolean. The arguments
        // are written in the order received, which is last first.
        for (const Variant& a : params.Args)
            args << (VarIsStr(a) ? "'" + a.AsString() + "'" : VarToStr(a));
        QStringList named;
        // A property write names its value with the id -3, the standard DISPID_PROPERTYPUT.
        for (DISPID n : params.NamedArgs)
            named << QString::number(n);
        *log_ << QStringLiteral("%1 id %2 flags %3 [%4] named [%5]%6")
                     .arg(member)
                     .arg(id)
                     .arg(flags)
                     .arg(args.join(", "), named.join(", "), result ? " answer" : "");
        // Failures are returned after the entry is written, so a failed call still appears in the
        // log, while one refused earlier leaves no trace.
        if (member == "?")
            return DISP_E_MEMBERNOTFOUND;
        if (member == "Fail") {
            info.Source = "Test";
            info.Description = "Broken";
            return DISP_E_EXCEPTION;
        }
        // The caller passes no result when it does not want one, which the log shows by the
        // missing "answer".
        if (result)
            *result = answers_[id - 1].second;
        return S_OK;
    }

    static inline int alive = 0;

private:
    std::shared_ptr<QStringList> log_;
    Answers answers_;
};

// Every recorder writes into this fixture's log; "Test.Recorder" is registered for the test only.
class AutomationTest : public ::testing::Test
{
protected:
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    std::unique_ptr<TfsScript> script;
    QStringList printed;

    // Builds a chain of three objects, the innermost first: a book inside a collection inside the
    // application. One call therefore raises the count by 3. The table order fixes the ids the
    // tests expect, from Visible = 1 to Fail = 6.
    std::shared_ptr<IDispatch> NewRecorder()
    {
        auto book = std::make_shared<TRecorder>(log, TRecorder::Answers{{"Name", "Book1"}});
        auto books = std::make_shared<TRecorder>(log, TRecorder::Answers{{"Add", Variant::FromDispatch(book)}});
        return std::make_shared<TRecorder>(log, TRecorder::Answers{{"Visible", true},
                                                                   {"Quit", Unassigned},
                                                                   {"Cells", "cell"},
                                                                   {"Workbooks", Variant::FromDispatch(books)},
                                                                   {"Many", 0},
                                                                   {"Fail", 0}});
    }

    void SetUp() override
    {
        // The factory captures the fixture, so it must be unregistered before the fixture goes.
        // Each CreateOleObject call gets a new chain.
        RegisterAutomationObject("Test.Recorder", [this] { return NewRecorder(); });
        NewScope();
    }

    // A fresh scope with Print and CreateOleObject.
    void NewScope()
    {
        // Assigning the new scope frees the old one together with the objects its variables held.
        // The log and the printed lines are kept, so a test that needs them empty clears them
        // itself.
        script = std::make_unique<TfsScript>(nullptr);
        script->AddRTTI();
        AddPrint(*script, printed);
        script->AddMethod("function CreateOleObject(ClassName: String): Variant",
                          TfsCallMethodEvent([](TObject*, TClass, const QString&, Variant& params) {
                              return CreateOleObject(VarToStr(params.GetElement({0})));
                          }));
    }

    void TearDown() override
    {
        // The scope goes first because its variables may still hold recorders; after that the
        // count must be 0.
        script.reset();
        UnRegisterAutomationObject("Test.Recorder");
        EXPECT_EQ(TRecorder::alive, 0) << "an automation object outlived its scope";
    }

    // Compiles and runs; the compile error, or empty.
    QString Run(const QString& text, const char* language = "PascalScript")
    {
        script->SyntaxType = QLatin1String(language);
        script->Lines()->SetText(text);
        // A program that does not compile is not executed, and its error text makes the caller's
        // comparison with "" fail with a readable message.
        if (!script->Compile())
            return script->CompileErrorText + " at " + script->CompileErrorAt;
        script->Execute();
        return QString();
    }
};

// A host variable that holds the object when the program is compiled: every use is an automation
// call, with the arguments last first and the flags by what the script does with the member.
TEST_F(AutomationTest, EachUseOfAMemberIsOneCallWithItsArgumentsAndFlags)
{
    struct Case
    {
        const char* statement;
        QStringList calls;
        QStringList printed = {};
    };
    // The flags are those of Automation: 1 calls a method, 2 reads a property, 4 writes one.
    // Reading gives 3, since R.Visible could be either of the first two. A plain statement such as
    // R.Quit gives 1 and asks for no answer, and in R.Workbooks.Add just the last step does so.
    // For R.Cells[1, 2] := 'x' the value comes first and the indices follow in reverse.
    const std::vector<Case> cases = {
        {"x := R.Visible; Print(x);", {"Visible id 1 flags 3 [] named [] answer"}, {"True"}},
        {"R.Quit;", {"Quit id 2 flags 1 [] named []"}},
        {"R.Visible := True;", {"Visible id 1 flags 4 [True] named [-3]"}},
        {"R.Cells[1, 2] := 'x';", {"Cells id 3 flags 4 ['x', 2, 1] named [-3]"}},
        {"Print(R.Cells[1, 2]);", {"Cells id 3 flags 3 [2, 1] named [] answer"}, {"cell"}},
        {"R.Many(1, 'two', True);", {"Many id 5 flags 1 [True, 'two', 1] named []"}},
        {"Print(R.Workbooks.Add.Name);",
         {"Workbooks id 4 flags 3 [] named [] answer", "Add id 1 flags 3 [] named [] answer",
          "Name id 1 flags 3 [] named [] answer"},
         {"Book1"}},
        {"R.Workbooks.Add;", {"Workbooks id 4 flags 3 [] named [] answer", "Add id 1 flags 1 [] named []"}},
        {"x := R.workbooks; x.ADD.name := 'Mine';",
         {"Workbooks id 4 flags 3 [] named [] answer", "Add id 1 flags 3 [] named [] answer",
          "Name id 1 flags 4 ['Mine'] named [-3]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        NewScope();
        // The object is in the variable before compilation, unlike in the test further down where
        // R is filled at run time.
        script->AddVariable("R", "Variant", CreateOleObject("Test.Recorder"));
        ASSERT_EQ(Run(QStringLiteral("var x: Variant; begin %1 end.").arg(c.statement)), "");
        EXPECT_EQ(*log, c.calls);
        EXPECT_EQ(printed, c.printed);
        // Frees the scope inside the loop, so that an object left over is reported for the
        // statement that caused it.
        script.reset();
        EXPECT_EQ(TRecorder::alive, 0);
        log->clear();
        printed.clear();
    }
}

TEST_F(AutomationTest, FailuresReachTheScriptAsExceptions)
{
    script->AddVariable("R", "Variant", CreateOleObject("Test.Recorder"));
    script->AddVariable("V", "Variant", CreateOleObject("Test.Recorder"));
    QString args64, args65;
    // Collects the numbers 1 to 64, each followed by a comma and a blank. The longer list is made
    // from it while the last separator is still there; then chop removes that separator from the
    // shorter one.
    for (int i = 1; i <= 65; ++i)
        (i < 65 ? args64 : args65) += QString::number(i) + ", ";
    args65 = args64 + "65";
    args64.chop(2);
    // %1 is the list of 65 and %2 the list of 64. Many accepts 64 arguments, but Cells with 64
    // indices is refused, because the assigned value makes 65. V holds an object at compile time
    // and a number when it is used, which gives the cast error.
    ASSERT_EQ(Run(QStringLiteral(R"(
procedure Report;
begin
  Print(ExceptionClassName);
  Print(ExceptionMessage);
end;
begin
  try R.Fail; except Report; end;
  try R.Nope := 1; except Report; end;
  try R.Many(%1); except Report; end;
  try R.Many(%2); except Report; end;
  try R.Cells[%2] := 0; except Report; end;
  V := 5;
  try V.Visible := True; except Report; end;
  try R := CreateOleObject('No.Such.Server'); except Report; end;
end.
)")
                      .arg(args65, args64)),
              "");
    // Two lines for each exception, its class and its message. R.Many with 64 arguments prints
    // nothing, so seven failures remain of the eight attempts.
    EXPECT_EQ(printed, (QStringList{
                           "EOleError",
                           "OLE error 80020009: Fail: Exception occurred.\r\n"
                           "Source        ::  Test\r\n"
                           "Description ::  Broken",
                           "EOleError",
                           "OLE error 80020003: Nope: Member not found.",
                           "EOleError",
                           "Too many arguments for the automation member Many: 65 (at most 64)",
                           "EOleError",
                           "Too many arguments for the automation member Cells: 65 (at most 64)",
                           "EVariantTypeCastError",
                           "Could not convert variant of type (Integer) into type (Dispatch)",
                           "EOleError",
                           "Invalid class string: 'No.Such.Server'",
                       }));
    // Only the calls that were made: the refused ones never reached the object.
    ASSERT_EQ(log->size(), 3);
    EXPECT_TRUE(log->at(0).startsWith("Fail id 6 flags 1 [] named []"));
    // The unknown name was still sent on with the id -1, and the object itself answered that it
    // has no such member.
    EXPECT_EQ(log->at(1), "? id -1 flags 4 [1] named [-3]");
    EXPECT_TRUE(log->at(2).startsWith("Many id 5 flags 1 [64, 63, "));
}

// A Variant that is Null when the program is compiled binds its chain when it is first used, and
// takes the automation calls then, also inside a with-block.
TEST_F(AutomationTest, AVariantEmptyAtCompileTimeBindsWhenUsed)
{
    // R is empty while the program compiles, so the calls cannot be bound to an object yet. The
    // lower-case class name also shows that registered names are found whatever their case.
    ASSERT_EQ(Run("var R, x: Variant;\n"
                  "begin\n"
                  "  R := CreateOleObject('test.recorder');\n"
                  "  R.Visible := False;\n"
                  "  x := R.Visible;\n"
                  "  R.Quit;\n"
                  "  with R do begin Visible := True; Quit; end;\n"
                  "end."),
              "");
    // 9 is varDispatch, the Variant type of an automation object.
    EXPECT_EQ(VarType(script->GetVariables("R")), 9);
    EXPECT_EQ(*log, (QStringList{"Visible id 1 flags 4 [False] named [-3]",
                                 "Visible id 1 flags 3 [] named [] answer", "Quit id 2 flags 1 [] named []",
                                 "Visible id 1 flags 4 [True] named [-3]", "Quit id 2 flags 1 [] named []"}));

    log->clear();
    NewScope();
    // In Basic the indices stand in parentheses like call arguments, yet the assignment must still
    // arrive as a property write with flag 4, and the value ahead of the indices 4 and 3.
    ASSERT_EQ(Run("dim R\n"
                  "R = CreateOleObject(\"Test.Recorder\")\n"
                  "R.Cells(3, 4) = \"y\"\n"
                  "Print(R.Workbooks.Add.Name)\n",
                  "BasicScript"),
              "");
    EXPECT_EQ(*log, (QStringList{"Cells id 3 flags 4 ['y', 4, 3] named [-3]",
                                 "Workbooks id 4 flags 3 [] named [] answer",
                                 "Add id 1 flags 3 [] named [] answer", "Name id 1 flags 3 [] named [] answer"}));
    EXPECT_EQ(printed, QStringList{"Book1"});
}

TEST_F(AutomationTest, TheObjectGoesWhenTheScriptLetsGoOrTheScopeIsFreed)
{
    // R := Null drops the last reference to the first chain while the script is still running.
    // Kept is never cleared, so its chain has to survive the end of the program.
    ASSERT_EQ(Run("var R, Kept: Variant;\n"
                  "begin\n"
                  "  R := CreateOleObject('Test.Recorder');\n"
                  "  R.Visible := True;\n"
                  "  Print(R.Visible);\n"
                  "  R := Null;\n"
                  "  Kept := CreateOleObject('Test.Recorder');\n"
                  "  Print(Kept = Kept);\n"
                  "  Kept.Quit;\n"
                  "end."),
              "");
    EXPECT_EQ(printed, (QStringList{"True", "True"}));
    // R's object with its sub-objects is gone, Kept's lives while the scope does.
    EXPECT_EQ(TRecorder::alive, 3);
    // Freeing the scope releases Kept, and with it the collection and the book it holds.
    script.reset();
    EXPECT_EQ(TRecorder::alive, 0);
}

} // namespace
