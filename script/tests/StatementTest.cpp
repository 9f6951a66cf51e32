/*
 * Builds small script programs directly from statement and expression objects, runs them and
 * compares what they printed, so the statement classes are tested without a parser. A test
 * declares variables, appends statements to the main block or to a procedure's body in the order
 * they should run, and calls Run. Loops, try blocks and calls pass break, continue, exit and stop
 * requests through flags on the scope, so many tests also check that no flag is left set. Other
 * tests enter through CallFunction, Evaluate or the scope's own Run, some with a replaced builder.
 */
#include "script/tests/ProgramKit.h"

#include "script/XmlModel.h"

#include <QRegularExpression>
#include <memory>
#include <new>

namespace {

// Each helper appends its statement to the given block and resolves expressions in that block's
// scope, so it serves the main program and procedure bodies alike. The statement is returned for
// the caller to fill in.
class StatementTest : public ProgramKit
{
protected:
    // Forgets earlier output and executes what has been built. Variables keep their values between
    // runs, so a test that runs several times sets them again itself.
    QString Run()
    {
        printed.clear();
        script.Execute();
        return printed.join(' ');
    }

    // for <counter> := <start> to|downto <limit> do <body>
    TfsForStmt* For(TfsStatement* block, TfsCustomVariable* counter, const QString& start,
                    const QString& limit, bool downward = false)
    {
        auto* s = Stmt<TfsForStmt>(block);
        s->Counter = counter;
        s->StartValue = Expr(block->Scope, start);
        s->LimitValue = Expr(block->Scope, limit);
        s->Downward = downward;
        return s;
    }
    // The returned statement is itself the block for the true case; the other case goes into its
    // ElsePart.
    TfsIfStmt* If(TfsStatement* block, const QString& test)
    {
        auto* s = Stmt<TfsIfStmt>(block);
        s->Test = Expr(block->Scope, test);
        return s;
    }
    TfsCallStmt* Call(TfsStatement* block, TfsCustomVariable* proc, std::vector<TfsCustomExpression*> args)
    {
        // The callee may also be a plain variable, which the postfix test uses to step it.
        auto* s = Stmt<TfsCallStmt>(block);
        s->Callee = Ref(block->Scope, proc, std::move(args));
        return s;
    }
};

TEST_F(StatementTest, CountingLoops)
{
    auto* i = Var("i", "Integer", 7);
    auto* n = Var("n", "Integer", 3);
    // `after` is the counter once the loop is done. It rests on the last value used, not one
    // beyond: 1 to 3 leaves 3. The cases at both ends of the 32-bit range need this, since one
    // more step would overflow.
    struct Case
    {
        const char* start;
        const char* limit;
        bool downward;
        const char* printed;
        int after;
    } cases[] = {
        {"1", "3", false, "1 2 3", 3},
        {"3", "1", false, "", 7},  // no iteration leaves the counter alone
        {"3", "1", true, "3 2 1", 1},
        {"2", "2", false, "2", 2},
        {"2147483646", "2147483647", false, "2147483646 2147483647", 2147483647},
        {"unminus 2147483647", "unminus 2147483647 - 1", true, "-2147483647 -2147483648", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Main()->Clear();
        // Set to 7 for each case, so that the loop without iterations can show it did not touch
        // the counter.
        i->Value = 7;
        Print(For(Main(), i, c.start, c.limit, c.downward), "i");
        EXPECT_EQ(Run(), c.printed);
        EXPECT_TRUE(i->Value == Variant(c.after));
        EXPECT_EQ(VarType(i->Value), varInteger);
    }

    // The limit is read once: changing it inside the loop does not change the count.
    Main()->Clear();
    auto* loop = For(Main(), i, "1", "n");
    // n is 3 when the loop starts and 10 after the first round, yet the output stops at 3.
    Assign(loop, n, "10");
    Print(loop, "i");
    EXPECT_EQ(Run(), "1 2 3");
}

TEST_F(StatementTest, SteppingLoops)
{
    // A Variant counter can hold the fractions that a step of 0.25 produces. That step is exact in
    // binary, so the last value is exactly 1.
    auto* i = Var("i", "Variant", 0);
    auto* limit = Var("limit", "Integer", 3);
    struct Case
    {
        const char* start;
        const char* limit;
        const char* step;  // nullptr: none
        const char* printed;
    } cases[] = {
        {"1", "3", nullptr, "1 2 3"},
        {"3", "1", "unminus 1", "3 2 1"},
        {"0", "1", "0.25", "0 0.25 0.5 0.75 1"},
        {"1", "limit", "1", "1 2 3"},  // limit read once although the body raises it
        {"5", "1", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Main()->Clear();
        // The body raises the limit in each round, so the next case would otherwise start with a
        // changed value.
        limit->Value = 3;
        auto* s = Stmt<TfsVbForStmt>(Main());
        s->Counter = i;
        s->StartValue = Expr(c.start);
        s->LimitValue = Expr(c.limit);
        // Without a step the loop counts up by 1. It does not turn round by itself, so 5 to 1
        // prints nothing.
        s->StepValue = c.step ? Expr(c.step) : nullptr;
        Print(s, "i");
        Assign(s, limit, "limit + 1");
        EXPECT_EQ(Run(), c.printed);
    }

    // Step 0 runs until break.
    Main()->Clear();
    auto* count = Var("count", "Integer", 0);
    auto* s = Stmt<TfsVbForStmt>(Main());
    s->Counter = i;
    s->StartValue = Expr("1");
    s->LimitValue = Expr("1");
    s->StepValue = Expr("0");
    Assign(s, count, "count + 1");
    // count is raised before the test, so it goes 1, 2, 3, 4 and the fourth round breaks. The
    // counter stays at 1 and would not end the loop.
    Stmt<TfsBreakStmt>(If(s, "count = 4"));
    Run();
    EXPECT_TRUE(count->Value == Variant(4));
    EXPECT_FALSE(script.BreakFlag);
}

TEST_F(StatementTest, WhileRepeatAndThreePartLoops)
{
    auto* i = Var("i", "Integer", 0);
    struct Case
    {
        const char* name;
        // Cases hold a function instead of finished statements because the main block is emptied
        // before each one is built.
        std::function<void(TfsStatement*)> build;
        const char* printed;
    } cases[] = {
        {"while",
         [&](TfsStatement* m) {
             // Part of the program itself, since i still holds the value the previous case left.
             Assign(m, i, "0");
             auto* w = Stmt<TfsWhileStmt>(m);
             w->Test = Expr("i < 3");
             Assign(w, i, "i + 1");
             Print(w, "i");
         },
         "1 2 3"},
        {"repeat until a true test runs once",
         [&](TfsStatement* m) {
             Assign(m, i, "0");
             auto* r = Stmt<TfsRepeatStmt>(m);
             // The test comes after the body and a true result ends the loop, so the body runs
             // exactly once.
             r->Test = Expr("True");
             Print(r, "i");
         },
         "0"},
        {"do loop while (inverted)",
         [&](TfsStatement* m) {
             Assign(m, i, "0");
             auto* r = Stmt<TfsRepeatStmt>(m);
             r->Test = Expr("i < 3");
             // Inverted makes a true test mean "go on". With i raised first, 1 and 2 pass the test
             // and 3 ends the loop after being printed.
             r->Inverted = true;
             Assign(r, i, "i + 1");
             Print(r, "i");
         },
         "1 2 3"},
        {"three-part with continue",
         [&](TfsStatement* m) {
             auto* f = Stmt<TfsCppForStmt>(m);
             Assign(f->InitPart, i, "0");
             f->Test = Expr("i < 5");
             Assign(f->AdvancePart, i, "i + 1");
             // Continue must still run the advance part. If it skipped that, i would stay at 1 and
             // the loop would not end.
             Stmt<TfsContinueStmt>(If(f, "i mod 2 = 1"));
             Print(f, "i");
         },
         "0 2 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Main()->Clear();
        c.build(Main());
        EXPECT_EQ(Run(), c.printed);
    }
}

TEST_F(StatementTest, NestedBreakAndContinue)
{
    auto* i = Var("i", "Integer", 0);
    auto* j = Var("j", "Integer", 0);
    // for i := 1 to 3 do begin for j := 1 to 3 do begin if j = 2 then continue;
    //   if j = 3 then break; Print(i * 10 + j) end; if i = 2 then break end
    auto* outer = For(Main(), i, "1", "3");
    auto* inner = For(outer, j, "1", "3");
    Stmt<TfsContinueStmt>(If(inner, "j = 2"));
    Stmt<TfsBreakStmt>(If(inner, "j = 3"));
    Print(inner, "i * 10 + j");
    Stmt<TfsBreakStmt>(If(outer, "i = 2"));
    Print(outer, "100 + i");
    // Round 1 prints 11, skips j = 2, leaves the inner loop at j = 3 and prints 101. Round 2
    // prints 21 and then breaks before 102. The inner break must therefore be used up by the inner
    // loop, or 101 would be lost.
    EXPECT_EQ(Run(), "11 101 21");
    EXPECT_FALSE(script.BreakFlag);
    EXPECT_FALSE(script.ContinueFlag);
}

TEST_F(StatementTest, CaseBranchesWithRangesAndElse)
{
    auto* x = Var("x", "Integer", 0);
    // case x of 1, 3..4: Print('a'); 5..7: Print('b') else Print('c') end
    auto* s = Stmt<TfsCaseStmt>(Main());
    s->Selector = Expr("x");
    // A null entry stands for the two dots between its neighbours: "1", "3", null, "4" means 1 or
    // 3..4.
    auto branch = [&](std::vector<const char*> entries, const char* text) {
        auto* b = Stmt<TfsCaseSelector>(s);
        b->Values = new TfsSetExpression;
        for (const char* e : entries)
            b->Values->Add(e ? Expr(e) : nullptr);
        Print(b, text);
    };
    branch({"1", "3", nullptr, "4"}, "'a'");
    branch({"5", nullptr, "7"}, "'b'");
    Print(s->ElsePart, "'c'");
    QStringList results;
    for (int value = 0; value <= 8; ++value) {
        x->Value = value;
        results << Run();
    }
    // One letter for each value from 0 to 8. 2 falls between the entries of the first branch and 0
    // and 8 lie outside both, so these three reach the else part.
    EXPECT_EQ(results.join(""), "cacaabbbc");
}

TEST_F(StatementTest, TryExceptCatchesLibraryExceptionsOnly)
{
    // The argument picks the failure: 1 raises a library exception, 2 a C++ exception from outside
    // the library, and anything else returns normally.
    script.AddMethod("procedure Fail(Kind: Integer)",
                     TfsCallMethodEvent([](TObject*, TClass, const QString&, Variant& params) -> Variant {
                         switch (params.GetElement({0}).AsInteger()) {
                         case 1: throw EConvertError("not a number");
                         case 2: throw std::bad_alloc();
                         default: return Variant();
                         }
                     }));
    // Declared beforehand so that expressions in the handler can refer to them. The try statement
    // fills them when it catches something.
    script.AddVariable("ExceptionClassName", "String", "");
    script.AddVariable("ExceptionMessage", "String", "");
    auto* kind = Var("kind", "Integer", 1);
    auto* t = Stmt<TfsTryStmt>(Main());
    // This flag makes HandlerPart an except block. Left unset, the same part works as a finally
    // block.
    t->CatchesExceptions = true;
    Call(t, script.Find("Fail"), {Expr("kind")});
    Print(t, "'unreached'");
    Print(t->HandlerPart, "ExceptionClassName");
    Print(t->HandlerPart, "ExceptionMessage");
    Print(Main(), "'after'");

    EXPECT_EQ(Run(), "EConvertError not a number after");
    kind->Value = 0;
    EXPECT_EQ(Run(), "unreached after");
    kind->Value = 2;
    // std::bad_alloc is not a library exception, so it passes the except block and reaches the
    // host. The scope must still stop being marked as running.
    EXPECT_THROW(Run(), std::bad_alloc);
    EXPECT_FALSE(script.Running);
}

TEST_F(StatementTest, TryExceptAddsTheVariablesWhenNoneIsVisible)
{
    script.AddMethod("procedure Fail",
                     TfsCallMethodEvent([](TObject*, TClass, const QString&, Variant&) -> Variant {
                         throw ERangeError("too far");
                     }));
    auto* t = Stmt<TfsTryStmt>(Main());
    t->CatchesExceptions = true;
    Call(t, script.Find("Fail"), {});
    Run();
    // Nobody declared these two names; the try statement created them when it caught the
    // exception.
    EXPECT_EQ(script.GetVariables("ExceptionClassName").AsString(), "ERangeError");
    EXPECT_EQ(script.GetVariables("ExceptionMessage").AsString(), "too far");
}

TEST_F(StatementTest, FinallyBlocksRunWholeAndKeepTheTryBlocksJump)
{
    auto* i = Var("i", "Integer", 0);
    auto* k = Var("k", "Integer", 0);
    struct Case
    {
        const char* name;
        std::function<void(TfsStatement*)> build;
        const char* printed;
    } cases[] = {
        {"break in the try block runs the whole finally block, then leaves the loop",
         [&](TfsStatement* m) {
             // The break is pending while the finally block runs. It has to be put aside for that
             // time, or 'f2' would be skipped, and put back afterwards, or the loop would go on.
             // The final 1 is the counter of the interrupted round.
             auto* loop = For(m, i, "1", "3");
             auto* t = Stmt<TfsTryStmt>(loop);
             Stmt<TfsBreakStmt>(t);
             Print(t->HandlerPart, "'f1'");
             Print(t->HandlerPart, "'f2'");
             Print(loop, "'unreached'");
             Print(m, "i");
         },
         "f1 f2 1"},
        {"continue in the try block",
         [&](TfsStatement* m) {
             // Both lines of the finally block run in each round: 1 and 10, then 2 and 20.
             auto* loop = For(m, i, "1", "2");
             auto* t = Stmt<TfsTryStmt>(loop);
             Stmt<TfsContinueStmt>(t);
             Print(t->HandlerPart, "i");
             Print(t->HandlerPart, "i * 10");
             Print(loop, "'unreached'");
         },
         "1 10 2 20"},
        {"a loop inside the finally block does not lose the outer break",
         [&](TfsStatement* m) {
             auto* loop = For(m, i, "1", "3");
             auto* t = Stmt<TfsTryStmt>(loop);
             Stmt<TfsBreakStmt>(t);
             // This loop handles break flags of its own while the outer break waits. The 10 at the
             // end shows that the outer loop still stopped in its first round.
             auto* inner = For(t->HandlerPart, k, "1", "2");
             Print(inner, "k");
             Print(m, "i * 10");
         },
         "1 2 10"},
        {"exit in the try block runs the finally block and still exits",
         [&](TfsStatement* m) {
             auto* t = Stmt<TfsTryStmt>(m);
             Stmt<TfsExitStmt>(t);
             Print(t->HandlerPart, "'f1'");
             Print(t->HandlerPart, "'f2'");
             Print(m, "'unreached'");
         },
         "f1 f2"},
        {"exit inside the finally block takes effect",
         [&](TfsStatement* m) {
             auto* t = Stmt<TfsTryStmt>(m);
             Print(t, "'t'");
             // An exit raised here skips the rest of the finally block and of the main program, so
             // the statement's own restoring of flags must not wipe it out.
             Stmt<TfsExitStmt>(t->HandlerPart);
             Print(t->HandlerPart, "'unreached'");
             Print(m, "'unreached'");
         },
         "t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Main()->Clear();
        c.build(Main());
        EXPECT_EQ(Run(), c.printed);
        // Holds after each case, also after an exit from the main program. A flag left set would
        // disturb the next case, which uses the same scope.
        EXPECT_FALSE(script.BreakFlag || script.ContinueFlag || script.ExitFlag);
    }
}

TEST_F(StatementTest, FinallyRunsWhenAnExceptionPassesAndTheExceptionGoesOn)
{
    script.AddMethod("procedure Fail",
                     TfsCallMethodEvent([](TObject*, TClass, const QString&, Variant&) -> Variant {
                         throw Exception("boom");
                     }));
    script.AddVariable("ExceptionMessage", "String", "");
    auto* outer = Stmt<TfsTryStmt>(Main());
    outer->CatchesExceptions = true;
    // CatchesExceptions stays unset on the inner statement, so its handler runs as a finally block
    // and the exception travels on to the outer one.
    auto* t = Stmt<TfsTryStmt>(outer);
    Call(t, script.Find("Fail"), {});
    Print(t->HandlerPart, "'finally'");
    Print(outer, "'unreached'");
    Print(outer->HandlerPart, "'caught:' + ExceptionMessage");
    EXPECT_EQ(Run(), "finally caught:boom");
}

TEST_F(StatementTest, RecursiveFunctionsKeepEachLevelsValues)
{
    // function Fact(n: Integer): Integer; begin if n <= 1 then Result := 1
    //   else Result := n * Fact(n - 1) end
    TfsProcVariable* fact = Proc("Fact", "Integer", {"n:Integer"});
    // There is one local scope per procedure, not one per call. Recursion works because a nested
    // call saves the current values and puts them back when it returns.
    TfsScript* local = fact->LocalScope;
    auto* n = local->FindLocal("n");
    auto* result = local->FindLocal("Result");
    auto* test = If(Body(fact), "n <= 1");
    Assign(test, result, "1");
    {
        auto* s = Stmt<TfsAssignmentStmt>(test->ElsePart);
        s->LeftSide = Ref(local, result);
        // $0 stands for the designator in the list, here the recursive call. Each level multiplies
        // by its own n, so Fact(5) gives 5 * 4 * 3 * 2 * 1 = 120.
        s->RightSide = Expr(local, "n * $0", {Ref(local, fact, {Expr(local, "n - 1")})});
        s->Optimize();
    }
    // procedure FactVar(n: Integer; var r: Integer); var t: Integer; begin
    //   if n <= 1 then r := 1 else begin FactVar(n - 1, t); r := n * t end end
    TfsProcVariable* factVar = Proc("FactVar", "", {"n:Integer", "var r:Integer"});
    TfsScript* vlocal = factVar->LocalScope;
    auto* t = Var(vlocal, "t", "Integer", 0);
    auto* vtest = If(Body(factVar), "n <= 1");
    Assign(vtest, vlocal->FindLocal("r"), "1");
    // t belongs to the same scope that is restored after the nested call. The value for the var
    // parameter has to be written back after that restore, or the next line would use the old t.
    Call(vtest->ElsePart, factVar, {Expr(vlocal, "n - 1"), Expr(vlocal, "t")});
    Assign(vtest->ElsePart, vlocal->FindLocal("r"), "n * t");

    auto* r = Var("r", "Integer", 0);
    Print(Main(), "$0", {Ref(&script, fact, {Expr("5")})});
    Call(Main(), factVar, {Expr("6"), Expr("r")});
    Print(Main(), "r");
    EXPECT_EQ(Run(), "120 720");
    EXPECT_FALSE(fact->InCall);
    (void)n;
    (void)t;
    (void)r;
}

TEST_F(StatementTest, RecursiveCallsRestoreRawValuesWithoutTheHostHook)
{
    int hookCalls = 0;
    TfsProcVariable* p = Proc("P", "", {"n:Variant"});
    TfsScript* local = p->LocalScope;
    auto* s = StrVar(local, "s", "");
    auto* hooked = Var(local, "h", "Integer", 0);
    // Counts each consultation and would answer with an empty value. Saving and restoring locals
    // must go past it, because the hook belongs to reads made by the program.
    hooked->ValueHook = [&hookCalls](const QString&, TfsVarType, const Variant&) {
        ++hookCalls;
        return Variant();
    };
    // procedure P(n); begin s := 'x' & n; if n > 0 then P(n - 1); Print(s & n) end
    Assign(Body(p), s, "'x' strcat n");
    Call(If(Body(p), "n > 0"), p, {Expr(local, "n - 1")});
    Print(Body(p), "s strcat n");
    Call(Main(), p, {Expr("2")});
    // Each level sets s to 'x' and its n, then calls the next one. The deepest prints first: "x0"
    // and 0 give x00. After that s is back to "x1" and then "x2", so x11 and x22 follow.
    EXPECT_EQ(Run(), "x00 x11 x22");
    EXPECT_EQ(hookCalls, 0);
}

TEST_F(StatementTest, CallStatementsDropResultsAndPostfixStepsAVariable)
{
    int calls = 0;
    script.AddMethod("function Count: Integer",
                     TfsCallMethodEvent([&calls](TObject*, TClass, const QString&, Variant&) {
                         return Variant(++calls);
                     }));
    auto* x = Var("x", "Integer", 5);
    // The function runs and its 1 is dropped, which is why the Print after it shows 2.
    Call(Main(), script.Find("Count"), {});
    Print(Main(), "Count");
    // A postfix turns the call of a variable into a step by one: 5 goes to 6, 7 and back to 6.
    Call(Main(), x, {})->Postfix = "+";
    Call(Main(), x, {})->Postfix = "+";
    Call(Main(), x, {})->Postfix = "-";
    Print(Main(), "x");
    EXPECT_EQ(Run(), "2 6");
}

TEST_F(StatementTest, CompoundAssignments)
{
    auto* x = Var("x", "Variant", 6);
    // Takes any of the four statement types. Optimize comes after both sides are set, and the
    // Print makes each intermediate value visible.
    auto add = [&](auto* s, const char* value) {
        s->LeftSide = Ref(x);
        s->RightSide = Expr(value);
        s->Optimize();
        Print(Main(), "x");
    };
    add(Stmt<TfsAssignPlusStmt>(Main()), "2");
    add(Stmt<TfsAssignMinusStmt>(Main()), "3");
    add(Stmt<TfsAssignMulStmt>(Main()), "4");
    add(Stmt<TfsAssignDivStmt>(Main()), "8");
    // Starting at 6: plus 2 is 8, minus 3 is 5, times 4 is 20, divided by 8 is 2.5. The last step
    // needs a Variant variable, whose type changes to double.
    EXPECT_EQ(Run(), "8 5 20 2.5");
    EXPECT_EQ(VarType(x->Value), varDouble);
}

TEST_F(StatementTest, StringCharacters)
{
    auto* s = StrVar(&script, "s", "abc");
    auto* i = Var("i", "Integer", 2);
    std::unique_ptr<TfsDesignator> ch(Chain(&script, {{s}, {script.Find("MaxLen"), {Expr("i")}}}));
    // A string variable with one index is a character designator.
    ASSERT_NE(dynamic_cast<TfsStringDesignator*>(ch.get()), nullptr);
    // Characters count from 1, so index 2 of "abc" is "b".
    EXPECT_EQ(ch->GetValue().AsString(), "b");
    // Just the first character of the new text is used, so the length of the string does not
    // change.
    ch->SetValue("XY");
    EXPECT_EQ(s->Str, "aXc");
    // One below the first index, one beyond the length of 3, and a negative one. The message must
    // name both the index and the length.
    for (int bad : {0, 4, -1}) {
        i->Value = bad;
        try {
            ch->GetValue();
            ADD_FAILURE() << bad;
        } catch (const ERangeError& e) {
            EXPECT_TRUE(e.Message().contains(QString::number(bad)));
            EXPECT_TRUE(e.Message().contains("3"));
        }
        EXPECT_THROW(ch->SetValue("z"), ERangeError);
    }
    EXPECT_EQ(s->Str, "aXc");

    // The general character accessor on a text value, written back through the record.
    TfsStringHelper helper;
    auto* v = Var("v", "Variant", "hello");
    // This chain points to the local helper. It is declared after the helper and therefore
    // destroyed before it.
    std::unique_ptr<TfsDesignator> general(Chain(&script, {{v}, {&helper, {Expr("1")}}}));
    // The text sits in a Variant, so the chain gets the general kind instead of the string
    // designator used above.
    EXPECT_EQ(general->Kind, dkOther);
    EXPECT_EQ(general->GetValue().AsString(), "h");
    general->SetValue("j");
    EXPECT_EQ(v->Value.AsString(), "jello");
}

TEST_F(StatementTest, ArraysOfOneToThreeDimensions)
{
    // Bounds come in pairs of lowest and highest index, one pair per dimension: {1, 2, 1, 3} is
    // 1..2 by 1..3.
    auto* a1 = ArrayVar(&script, "a1", {0, 4});
    auto* a2 = ArrayVar(&script, "a2", {1, 2, 1, 3});
    auto* a3 = ArrayVar(&script, "a3", {0, 1, 0, 1, 0, 1});
    auto* i = Var("i", "Integer", 0);
    auto* j = Var("j", "Integer", 0);
    // for i := 0 to 4 do a1[i] := i * i; a2[2, 3] := 'x'; a3[1, 0, 1] := a1[3] + 1
    auto* loop = For(Main(), i, "0", "4");
    {
        auto* s = Stmt<TfsAssignmentStmt>(loop);
        // The first link names the array; the second is its element accessor, which takes the
        // index expressions. i is evaluated anew in each round.
        s->LeftSide = Chain(&script, {{a1}, {a1->Target, {Expr("i")}}});
        s->RightSide = Expr("i * i");
        s->Optimize();
    }
    {
        auto* s = Stmt<TfsAssignmentStmt>(Main());
        s->LeftSide = Chain(&script, {{a2}, {a2->Target, {Expr("2"), Expr("3")}}});
        s->RightSide = Expr("'x'");
        s->Optimize();
    }
    {
        auto* s = Stmt<TfsAssignmentStmt>(Main());
        s->LeftSide = Chain(&script, {{a3}, {a3->Target, {Expr("1"), Expr("0"), Expr("1")}}});
        // a1[3] holds 9 after the loop, so the element becomes 10.
        s->RightSide = Expr("$0 + 1", {Chain(&script, {{a1}, {a1->Target, {Expr("3")}}})});
        s->Optimize();
    }
    auto* printRows = For(Main(), i, "0", "4");
    Print(printRows, "$0", {Chain(&script, {{a1}, {a1->Target, {Expr("i")}}})});
    Print(Main(), "$0", {Chain(&script, {{a2}, {a2->Target, {Expr("2"), Expr("3")}}})});
    Print(Main(), "$0", {Chain(&script, {{a3}, {a3->Target, {Expr("1"), Expr("0"), Expr("1")}}})});
    EXPECT_EQ(Run(), "0 1 4 9 16 x 10");
    EXPECT_TRUE(a3->Value.GetElement({1, 0, 1}) == Variant(10));
    (void)j;

    // The general accessor takes as many indexes as the array has dimensions.
    TfsArrayHelper general("__ArrayHelper", -1, fvtVariant, "Variant");
    // Built with -1 instead of a fixed number of dimensions, so just the first index is required.
    EXPECT_EQ(general.GetNumberOfRequiredParams(), 1);
    auto* v = Var("v", "Variant", a2->Value);
    // The array has two dimensions, so 2 and 3 select the element and the surplus 0 has no effect.
    std::unique_ptr<TfsDesignator> d(Chain(&script, {{v}, {&general, {Expr("2"), Expr("3"), Expr("0")}}}));
    EXPECT_EQ(d->GetValue().AsString(), "x");
    d->SetValue("y");
    EXPECT_EQ(v->Value.GetElement({2, 3}).AsString(), "y");
    EXPECT_EQ(a2->Value.GetElement({2, 3}).AsString(), "x");  // the copy only
}

TEST_F(StatementTest, TerminateEndsTheRunningLoopAndTheNextCallRunsNormally)
{
    int ticks = 0;
    TfsScript* scope = &script;
    script.AddMethod("procedure Tick",
                     TfsCallMethodEvent([&](TObject*, TClass, const QString&, Variant&) {
                         // Terminate is called on the outer scope, but the loop runs in the
                         // procedure's local scope. The request has to reach that scope for the
                         // endless loop to stop.
                         if (++ticks == 3)
                             scope->Terminate();
                         return Variant();
                     }));
    // procedure Loop; begin while True do Tick; Print('after') end
    TfsProcVariable* loop = Proc("Loop", "", {});
    auto* w = Stmt<TfsWhileStmt>(Body(loop));
    w->Test = Expr(loop->LocalScope, "True");
    Call(w, script.Find("Tick"), {});
    Print(Body(loop), "'after'");
    // Null as the parameter list means a call without arguments.
    EXPECT_TRUE(VarIsNull(script.CallFunction("Loop", Null)));
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(printed.isEmpty());
    // If these stayed set, the next call would end before its first statement.
    EXPECT_FALSE(loop->LocalScope->StopRequested || loop->LocalScope->ExitFlag);

    // Next call: Tick terminates again at 3, so make the loop end itself first.
    ticks = 10;
    Body(loop)->Clear();
    Print(Body(loop), "'normal'");
    script.CallFunction("Loop", Null);
    EXPECT_EQ(printed.join(' '), "normal");
}

TEST_F(StatementTest, RunLineReportsPositionsToTheNearestHandler)
{
    QStringList lines;
    // The local scope has no handler of its own, so its lines come to this one with the local
    // scope as sender. The main program's unit name is empty, which is why the entries start with
    // "@".
    script.OnRunLine = [&lines](TfsScript* sender, const QString& unit, const QString& pos) {
        lines << unit + "@" + pos + (sender->IsMainProgram ? "" : "(local)");
    };
    auto* i = Var("i", "Integer", 0);
    TfsProcVariable* p = Proc("P", "", {});
    Assign(Body(p), i, "i + 1", "2:3");
    auto* loop = For(Main(), i, "1", "2");
    loop->SourcePos = "5:1";
    Call(loop, p, {})->SourcePos = "6:3";
    Stmt<TfsExitStmt>(Main(), "8:1");
    Run();
    // The for statement reports once, its body in each round. P changes i, the loop's own counter,
    // and still there are two rounds: the number of rounds does not depend on what the body does
    // to the counter.
    EXPECT_EQ(lines.join(' '), "@5:1 @6:3 @2:3(local) @6:3 @2:3(local) @8:1");

    script.AddCodeLine("", "6:3");
    script.AddCodeLine("", "12:1");
    // Same line as 6:3 with another column. Lines are kept without columns and once each, which
    // leaves the two entries 6 and 12 checked below.
    script.AddCodeLine("", "6:9");
    script.AddCodeLine("Unit1", "3:2");
    EXPECT_TRUE(script.IsExecutableLine(6));
    EXPECT_TRUE(script.IsExecutableLine(12));
    EXPECT_FALSE(script.IsExecutableLine(3));
    EXPECT_TRUE(script.IsExecutableLine(3, "Unit1"));
    EXPECT_FALSE(script.IsExecutableLine(6, "Unit2"));
    auto* mainLines = static_cast<TStringList*>(script.ExecutableLines()->Objects(0));
    EXPECT_EQ(mainLines->Count(), 2);
}

TEST_F(StatementTest, CallFunctionFromTheHost)
{
    // function AddTo(var acc: Integer; n: Integer): Integer; begin acc := acc + n; Result := acc * 2 end
    TfsProcVariable* f = Proc("AddTo", "Integer", {"var acc:Integer", "n:Integer"});
    TfsScript* local = f->LocalScope;
    Assign(Body(f), local->FindLocal("acc"), "acc + n");
    Assign(Body(f), local->FindLocal("Result"), "acc * 2");

    Variant params = VarArrayOf({10, 5});
    // acc becomes 15 and the result 30. CallFunction leaves the host's array as it was, so its
    // first element is still 10.
    EXPECT_TRUE(script.CallFunction("AddTo", params) == Variant(30));
    EXPECT_TRUE(params.GetElement({0}) == Variant(10));
    // The same call, but the var parameter is written back into the array: 10 becomes 15.
    EXPECT_TRUE(script.CallFunction1("AddTo", params) == Variant(30));
    EXPECT_TRUE(params.GetElement({0}) == Variant(15));
    // Takes the procedure record instead of a name: 1 + 1 is 2, doubled is 4.
    EXPECT_TRUE(script.CallFunction2(f, VarArrayOf({1, 1})) == Variant(4));
    // An unknown name or a null record gives Null, not an exception. Too many arguments, below, do
    // raise one.
    EXPECT_TRUE(VarIsNull(script.CallFunction("Nothing", params)));
    EXPECT_TRUE(VarIsNull(script.CallFunction2(nullptr, params)));
    try {
        script.CallFunction("AddTo", VarArrayOf({1, 2, 3}));
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), STooManyParams);
    }
    // Only this scope's own procedures are found.
    TfsScript child(nullptr);
    child.ParentScript = &script;
    EXPECT_TRUE(VarIsNull(child.CallFunction("AddTo", params)));
}

TEST_F(StatementTest, RunawayRecursionEndsInACatchableStackOverflow)
{
    script.AddVariable("ExceptionMessage", "String", "");
    // procedure Down(n: Integer); begin Down(n + 1) end
    TfsProcVariable* down = Proc("Down", "", {"n:Integer"});
    // Nothing ends this recursion except the engine's own depth limit. That limit raises an
    // exception a script can catch, before the real stack runs out.
    Call(Body(down), down, {Expr(down->LocalScope, "n + 1")});
    auto* t = Stmt<TfsTryStmt>(Main());
    t->CatchesExceptions = true;
    Call(t, down, {Expr("0")});
    Print(t->HandlerPart, "ExceptionMessage");
    Print(Main(), "'goes-on'");
    EXPECT_EQ(Run(), "Stack overflow goes-on");
    // Every level left by the exception has to undo its own marks, including the outermost.
    EXPECT_FALSE(down->InCall);
    EXPECT_EQ(script.RunningProgram, nullptr);
    // The depth is counted back down: a second run overflows at the same depth.
    EXPECT_EQ(Run(), "Stack overflow goes-on");
}

TEST_F(StatementTest, ARaisingCallbackAtDepthLeavesNothingSet)
{
    int depth = 0;
    script.AddMethod("procedure Deep",
                     TfsCallMethodEvent([&depth](TObject*, TClass, const QString&, Variant&) -> Variant {
                         // Each level of R calls Deep once before it calls itself, so the
                         // exception starts in the fifth level and passes through five finally
                         // blocks.
                         if (++depth == 5)
                             throw Exception("deep");
                         return Variant();
                     }));
    // procedure R; begin for i := 1 to 2 do begin try Deep; R finally end; break end end
    TfsProcVariable* r = Proc("R", "", {});
    TfsScript* local = r->LocalScope;
    auto* i = Var(local, "i", "Integer", 0);
    auto* loop = For(Body(r), i, "1", "2");
    auto* t = Stmt<TfsTryStmt>(loop);
    Call(t, script.Find("Deep"), {});
    Call(t, r, {});
    Stmt<TfsBreakStmt>(loop);
    // Set by hand because CallFunction is used without executing the main program. RunningProgram
    // is recorded for a main program, so without this the check for nullptr would show nothing.
    script.IsMainProgram = true;
    EXPECT_THROW(script.CallFunction("R", Null), Exception);
    EXPECT_FALSE(r->InCall);
    EXPECT_EQ(script.RunningProgram, nullptr);
    EXPECT_FALSE(local->Running || local->BreakFlag || local->ContinueFlag || local->ExitFlag
                 || local->StopRequested);
}

// Compiles "function fsEvaluateFUNC ... <a> * <b> ..." by hand: enough to run Evaluate without
// the grammar-driven parser.
void ProductBuilder(TfsScript* script, const QString&, const QString& text)
{
    // Finds the product anywhere in the text, so the wrapping that each language puts around it
    // does not matter.
    const QRegularExpression product(R"((\d+) \* (\d+))");
    const auto match = product.match(text);
    if (!match.hasMatch()) {
        // Reports the failure and adds nothing, so no half-built function stays behind.
        script->SetCompileError("Expression expected", "1:1");
        return;
    }
    auto* f = new TfsProcVariable("fsEvaluateFUNC", fvtVariant, "Variant", script);
    auto* e = new TfsExpression(f->LocalScope);
    // Operands and operator are added in reading order, and Finalize has to follow before the
    // expression is used.
    e->AddConst(match.captured(1).toInt());
    e->AddOperator("*");
    e->AddConst(match.captured(2).toInt());
    QString pos;
    e->Finalize(pos);
    auto* s = new TfsAssignmentStmt(f->LocalScope, "", "1:1");
    auto* target = new TfsVariableDesignator(f->LocalScope);
    // Assigning to the function's result variable is how the body returns its value.
    target->Target = f->Target;
    s->LeftSide = target;
    s->RightSide = e;
    s->Optimize();
    f->LocalScope->MainStatement()->Add(s);
    // Added last, when the function is complete, under the name that the wrapped text declares.
    script->Add(f->Name, f);
}

TEST_F(StatementTest, EvaluateWrapsTheTextByLanguage)
{
    QStringList texts;
    fsSetProgramBuilder([&texts](TfsScript* s, const QString& g, const QString& text) {
        texts << text;
        ProductBuilder(s, g, text);
    });

    bool lineReported = false;
    // Evaluate must not report lines to the host's handler, and the handler must be in place again
    // afterwards.
    script.OnRunLine = [&](TfsScript*, const QString&, const QString&) { lineReported = true; };
    // "pascalscript" in lower case shows that the wrapping is chosen without regard to case.
    for (const char* language : {"pascalscript", "C++Script", "BasicScript", "JScript"}) {
        script.SyntaxType = language;
        EXPECT_TRUE(script.Evaluate("6 * 7") == Variant(42)) << language;
        EXPECT_FALSE(script.EvaluateFailed);
    }
    EXPECT_FALSE(lineReported);
    EXPECT_TRUE(bool(script.OnRunLine));
    // value() gives an empty string when an entry is absent, so a lost call shows up as a failed
    // comparison instead of an index error.
    EXPECT_EQ(texts.value(0), "function fsEvaluateFUNC: Variant; begin Result := 6 * 7 end; begin end.\r\n");
    EXPECT_EQ(texts.value(1), "Variant fsEvaluateFUNC() { return 6 * 7; } {}\r\n");
    EXPECT_EQ(texts.value(2), "function fsEvaluateFUNC\r\nreturn 6 * 7\r\nend function\r\n");
    EXPECT_EQ(texts.value(3), "function fsEvaluateFUNC() { return (6 * 7); }\r\n");

    script.SyntaxType = "PascalScript";
    // On a compile error the message itself comes back as the value. EvaluateFailed is what tells
    // it from a result that happens to be text.
    EXPECT_EQ(script.Evaluate("6 *").AsString(), "Expression expected");
    EXPECT_TRUE(script.EvaluateFailed);
    script.SyntaxType = "Klingon";
    // An unknown language gives Null and sets the flag, where Compile raises an exception.
    EXPECT_TRUE(VarIsNull(script.Evaluate("6 * 7")));
    EXPECT_TRUE(script.EvaluateFailed);
}

} // namespace

namespace {

TEST_F(StatementTest, MacroFunctionsGetTheArgumentsSourceText)
{
    QStringList received;
    script.AddMethod("function IIF(Cond: Boolean; A, B: Variant): Variant",
                     TfsCallMethodEvent([&received](TObject*, TClass, const QString&, Variant& params) {
                         for (int i = 0; i < 3; ++i)
                             received << VarToStr(params.GetElement({i}));
                         return Variant("macro");
                     }));
    auto* iif = script.Find("IIF");
    // The declaration says "function", so the flag is set by hand. It makes the call pass the
    // source text of each argument instead of its value.
    iif->IsMacroFunction = true;
    auto* a = Var("a", "Integer", 5);
    std::unique_ptr<TfsDesignator> call(Ref(iif, {Expr("a > 1"), Expr("'x'"), Expr("a div 0")}));
    EXPECT_EQ(call->GetValue().AsString(), "macro");  // a div 0 is never evaluated
    // The quotes around 'x' are still there, since the text arrives as written in the program.
    EXPECT_EQ(received.join('|'), "a > 1|'x'|a div 0");
    (void)a;
}

TEST_F(StatementTest, LateBindingBuildsTheChainOnFirstUse)
{
    auto* v = Var("v", "Variant", 7);
    int builds = 0;
    // Called when the designator is first used. It returns a finished chain for the stored source,
    // which the late designator then takes over.
    fsSetDesignatorBuilder([&](TfsScript* scope, TfsXMLItem* source) -> TfsDesignator* {
        ++builds;
        EXPECT_EQ(source->Prop("name"), "v");
        return Ref(scope, scope->Find(source->Prop("name")));
    });
    auto* late = new TfsDesignator(&script);
    late->LateSource = new TfsXMLItem;
    late->LateSource->SetProp("name", "v");
    std::unique_ptr<TfsDesignator> owner(late);
    EXPECT_TRUE(late->GetValue() == Variant(7));
    // The first read has already built the chain, so writing goes straight to v and the builder is
    // not asked again.
    late->SetValue(8);
    EXPECT_TRUE(v->Value == Variant(8));
    EXPECT_EQ(late->LateSource, nullptr);
    EXPECT_EQ(late->Kind, dkVariable);
    EXPECT_EQ(builds, 1);

    // The engine's own builder back: a source naming nothing is an error, not a chain that reads
    // nothing.
    fsSetDesignatorBuilder(nullptr);
    // Its source has no name, so there is nothing to bind to when the value is read.
    TfsDesignator orphan(&script);
    orphan.LateSource = new TfsXMLItem;
    EXPECT_THROW(orphan.GetValue(), Exception);
}

TEST_F(StatementTest, WithStoresTheSubjectAndRunningProgramFollowsCalls)
{
    auto* subject = Var("subject", "Variant", "host");
    auto* alias = Var("_WithList_0", "Variant");
    // The statement evaluates the subject and stores it in the alias variable. The Print after it
    // shows that the value stays there.
    auto* with = Stmt<TfsWithStmt>(Main());
    with->Subject = Ref(subject);
    with->Alias = alias;
    Print(Main(), "_WithList_0");

    TfsScript* seen = nullptr;
    script.AddMethod("procedure Look", TfsCallMethodEvent([&](TObject*, TClass, const QString&, Variant&) {
                         // Read while P is running, when the main program's field points to P's
                         // local scope. After the run it is back to nullptr.
                         seen = script.RunningProgram;
                         return Variant();
                     }));
    TfsProcVariable* p = Proc("P", "", {});
    Call(Body(p), script.Find("Look"), {});
    Call(Main(), p, {});
    EXPECT_EQ(Run(), "host");
    EXPECT_EQ(seen, p->LocalScope);
    EXPECT_EQ(script.RunningProgram, nullptr);
    EXPECT_TRUE(script.IsMainProgram);
    EXPECT_FALSE(script.Running);
}

TEST_F(StatementTest, DeeplyNestedStatementsAreFreedWithoutDeepRecursion)
{
    TfsStatement* block = Main();
    // Each statement is put inside the one before, 100000 levels deep. Destructors that call each
    // other would need a stack frame per level, so Clear has to take the tree apart in a loop.
    for (int i = 0; i < 100000; ++i) {
        auto* test = Stmt<TfsIfStmt>(block);
        test->Test = Expr("True");
        block = test;
    }
    Main()->Clear();
    EXPECT_EQ(Main()->Count(), 0);
}

} // namespace

namespace {

TEST_F(StatementTest, ArgumentsAreAllComputedBeforeAnyIsAssigned)
{
    // procedure Q(a, b, depth: Integer); begin Print(a * 10 + b); if depth > 0 then Q(b, a, depth - 1) end
    TfsProcVariable* q = Proc("Q", "", {"a:Integer", "b:Integer", "depth:Integer"});
    TfsScript* local = q->LocalScope;
    Print(Body(q), "a * 10 + b");
    // The swapped arguments show the order of work. If a were assigned before b was computed, a =
    // 1 and b = 2 would turn into 2 and 2 and print 22 instead of 21.
    Call(If(Body(q), "depth > 0"), q, {Expr(local, "b"), Expr(local, "a"), Expr(local, "depth - 1")});
    Call(Main(), q, {Expr("1"), Expr("2"), Expr("2")});
    EXPECT_EQ(Run(), "12 21 12");
}

} // namespace

namespace {

TEST_F(StatementTest, RunExecutesOnlyWhatCompiled)
{
    // Depending on the first word, the builder either reports an error or adds a statement that
    // prints.
    fsSetProgramBuilder([this](TfsScript* s, const QString&, const QString& text) {
        if (text.startsWith("bad"))
            s->SetCompileError("Statement expected", "1:1");
        else
            Print(s->MainStatement(), "'ran'");
    });
    script.SyntaxType = "PascalScript";
    script.Lines()->SetText("bad");
    // Run compiles first and stops at a failure, so nothing is executed. The stored error does not
    // block the next attempt with other text.
    EXPECT_FALSE(script.Run());
    EXPECT_TRUE(printed.isEmpty());
    script.Lines()->SetText("good");
    EXPECT_TRUE(script.Run());
    EXPECT_EQ(printed.join(' '), "ran");
}

} // namespace
