/*
 * Executes the statement tree of a script. A compound statement runs its children through
 * TfsStatement::Execute and adds its own test, branch or loop around that call. Data moves as
 * Variants from expressions to designators, while control moves through the scope's flags: a jump
 * only sets a flag, and the enclosing blocks and loops react to it. Loops share Iterate for one
 * pass and LoopEnd for clearing the flags they consume; ExitFlag is left standing so that outer
 * loops end as well. Expressions and blocks held by a statement are freed in its destructor.
 */
#include "script/Statements.h"

namespace {

// Reports the statement's position; false when the scope has been stopped.
bool Started(TfsStatement* statement)
{
    // RunLine comes before the flag is read, so a stop requested while the position is being
    // reported already holds back this statement.
    statement->RunLine();
    return !statement->Scope->StopRequested;
}

// Runs the loop's body once; false when break or exit leaves the loop.
bool Iterate(TfsStatement* loop)
{
    // The qualified call runs the children only. A plain Execute() would dispatch to the loop's
    // own override and recurse without end.
    loop->TfsStatement::Execute();
    TfsScript* scope = loop->Scope;
    // Neither flag is cleared here: LoopEnd clears BreakFlag when the loop ends, and ExitFlag has
    // to reach the loops outside.
    if (scope->BreakFlag || scope->ExitFlag)
        return false;
    // A continue is used up once the body has returned. Left set, it would also cut short the next
    // pass or the advance part of a for loop.
    scope->ContinueFlag = false;
    return true;
}

// A compound statement that the statement owns beside its children (else part, handler).
TfsStatement* Block(const TfsStatement* owner)
{
    // The caller owns the result. Constructors may pass this from their initializer lists because
    // only base class members are read, and the base is built first.
    return new TfsStatement(owner->Scope, owner->UnitName, owner->SourcePos);
}

// Ends a loop: BreakFlag belongs to the loop that ends, also when an exception leaves it.
struct LoopEnd
{
    TfsScript* scope;
    ~LoopEnd()
    {
        // ExitFlag is not touched. The loops create this object after their Started check, so a
        // loop that was skipped leaves the flags as they are.
        scope->BreakFlag = false;
        scope->ContinueFlag = false;
    }
};

bool IsTrue(TfsCustomExpression* test)
{
    // A missing test counts as true, as in for (;;), so such a loop ends by break, exit or an
    // exception.
    return !test || test->GetValue().AsBoolean();
}

} // namespace

// ---- assignments ------------------------------------------------------------------------------

TfsAssignmentStmt::~TfsAssignmentStmt()
{
    // WriteTo and ReadFrom are not freed: they point to these two objects or to variables reached
    // through them.
    fsFreeObject(LeftSide);
    fsFreeObject(RightSide);
}

void TfsAssignmentStmt::Optimize()
{
    // The designator and the whole expression are the fallbacks. For x := y both are bypassed and
    // the value goes directly from one variable to the other.
    WriteTo = LeftSide;
    if (auto* variable = dynamic_cast<TfsVariableDesignator*>(LeftSide))
        WriteTo = variable->Target;
    ReadFrom = RightSide;
    if (auto* expression = dynamic_cast<TfsExpression*>(RightSide))
        if (TfsCustomVariable* single = expression->SingleItem())
            ReadFrom = single;
}

void TfsAssignmentStmt::Execute()
{
    // Binding happens once, at the first run at the latest. If LeftSide or RightSide is replaced
    // afterwards, Optimize has to be called again.
    if (!WriteTo)
        Optimize();
    if (Started(this))
        WriteTo->SetValue(ReadFrom->GetValue());
}

namespace {

template <Variant (*Combine)(const Variant&, const Variant&)>
void RunCompound(TfsAssignmentStmt* statement)
{
    if (!statement->WriteTo)
        statement->Optimize();
    if (!Started(statement))
        return;
    // The target is read before the right side. With x = 5 and a function that sets x to 100 and
    // returns 1, x += F() stores 6.
    const Variant current = statement->WriteTo->GetValue();
    statement->WriteTo->SetValue(Combine(current, statement->ReadFrom->GetValue()));
}

// These functions give RunCompound one signature to take as template argument; result types and
// failures are those of the Variant operators.
Variant Sum(const Variant& a, const Variant& b) { return a + b; }
Variant Difference(const Variant& a, const Variant& b) { return a - b; }
Variant Product(const Variant& a, const Variant& b) { return a * b; }
Variant Quotient(const Variant& a, const Variant& b) { return a / b; }

} // namespace

void TfsAssignPlusStmt::Execute() { RunCompound<Sum>(this); }
void TfsAssignMinusStmt::Execute() { RunCompound<Difference>(this); }
void TfsAssignMulStmt::Execute() { RunCompound<Product>(this); }
void TfsAssignDivStmt::Execute() { RunCompound<Quotient>(this); }

// ---- calls ------------------------------------------------------------------------------------

TfsCallStmt::~TfsCallStmt()
{
    fsFreeObject(Callee);
}

void TfsCallStmt::Execute()
{
    if (!Started(this))
        return;
    if (Postfix.isEmpty()) {
        // Set before the call, so that the callee knows its value is dropped. The postfix branch
        // needs the value and leaves the flag alone.
        Callee->ResultWanted = false;
        Callee->GetValue();
    } else {
        const Variant current = Callee->GetValue();
        Callee->SetValue(Postfix == QLatin1String("+") ? current + Variant(1) : current - Variant(1));
    }
}

// ---- if and case ------------------------------------------------------------------------------

TfsIfStmt::TfsIfStmt(TfsScript* scope, const QString& unitName, const QString& sourcePos)
    : TfsStatement(scope, unitName, sourcePos), ElsePart(Block(this))
{
}

TfsIfStmt::~TfsIfStmt()
{
    fsFreeObject(Test);
    fsFreeObject(ElsePart);
}

void TfsIfStmt::Execute()
{
    if (!Started(this))
        return;
    // Test must be set, unlike a loop's test. Without an else, ElsePart is an empty block, so no
    // null check is needed.
    if (Test->GetValue().AsBoolean())
        TfsStatement::Execute();
    else
        ElsePart->Execute();
}

TfsCaseSelector::~TfsCaseSelector()
{
    fsFreeObject(Values);
}

TfsCaseStmt::TfsCaseStmt(TfsScript* scope, const QString& unitName, const QString& sourcePos)
    : TfsStatement(scope, unitName, sourcePos), ElsePart(Block(this))
{
}

TfsCaseStmt::~TfsCaseStmt()
{
    fsFreeObject(Selector);
    fsFreeObject(ElsePart);
}

void TfsCaseStmt::Execute()
{
    // The selector is evaluated once, before the position is reported, and the branches are
    // compared with that one value.
    const Variant value = Selector->GetValue();
    if (!Started(this))
        return;
    for (int i = 0; i < Count(); ++i) {
        // The cast is unchecked: children of a case statement must be TfsCaseSelector objects.
        auto* branch = static_cast<TfsCaseSelector*>(GetItem(i));
        if (branch->Check(value)) {
            branch->TfsStatement::Execute();
            return;
        }
    }
    ElsePart->Execute();
}

// ---- loops ------------------------------------------------------------------------------------

TfsRepeatStmt::~TfsRepeatStmt()
{
    fsFreeObject(Test);
}

void TfsRepeatStmt::Execute()
{
    if (!Started(this))
        return;
    LoopEnd end{Scope};
    for (;;) {
        // A break leaves without evaluating Test; a continue still reaches it.
        if (!Iterate(this))
            break;
        // With Inverted clear the loop ends when the test is true (true == !false); with Inverted
        // set it ends when the test is false.
        if (IsTrue(Test) == !Inverted)
            break;
    }
}

TfsWhileStmt::~TfsWhileStmt()
{
    fsFreeObject(Test);
}

void TfsWhileStmt::Execute()
{
    if (!Started(this))
        return;
    LoopEnd end{Scope};
    while (IsTrue(Test)) {
        if (!Iterate(this))
            break;
    }
}

TfsForStmt::~TfsForStmt()
{
    fsFreeObject(StartValue);
    fsFreeObject(LimitValue);
}

void TfsForStmt::Execute()
{
    const qint32 start = StartValue->GetValue().AsInteger();
    const qint32 limit = LimitValue->GetValue().AsInteger();
    if (!Started(this))
        return;
    // 1 to 3 gives 3 - 1 + 1 = 3 passes, while 5 to 1 gives -3, so the body is skipped and Counter
    // keeps its old value.
    const qint64 count = Downward ? qint64(start) - limit + 1 : qint64(limit) - start + 1;
    LoopEnd end{Scope};
    for (qint64 i = 0; i < count; ++i) {
        // The counter is computed from i on each pass, so a body that assigns to it changes
        // neither the next value nor the number of passes.
        Counter->Value = Variant(qint32(Downward ? start - i : start + i));
        if (!Iterate(this))
            break;
    }
}

TfsVbForStmt::~TfsVbForStmt()
{
    fsFreeObject(StartValue);
    fsFreeObject(LimitValue);
    fsFreeObject(StepValue);
}

void TfsVbForStmt::Execute()
{
    Variant current = StartValue->GetValue();
    const Variant limit = LimitValue->GetValue();
    const Variant step = StepValue ? StepValue->GetValue() : Variant(1);
    // The sign of the step picks the comparison once: 10 to 1 step -4 runs with 10, 6 and 2. A
    // step of 0 counts as upward and never advances.
    const bool downward = step < Variant(0);
    if (!Started(this))
        return;
    LoopEnd end{Scope};
    while (downward ? current >= limit : current <= limit) {
        Counter->Value = current;
        if (!Iterate(this))
            break;
        // Advances the private copy, so assignments to Counter in the body do not affect the
        // stepping.
        current = current + step;
    }
}

TfsCppForStmt::TfsCppForStmt(TfsScript* scope, const QString& unitName, const QString& sourcePos)
    : TfsStatement(scope, unitName, sourcePos),
      InitPart(Block(this)),
      AdvancePart(Block(this))
{
}

TfsCppForStmt::~TfsCppForStmt()
{
    fsFreeObject(InitPart);
    fsFreeObject(Test);
    fsFreeObject(AdvancePart);
}

void TfsCppForStmt::Execute()
{
    if (!Started(this))
        return;
    InitPart->Execute();
    // The init part may itself have stopped the scope; the test is then not evaluated.
    if (Scope->StopRequested)
        return;
    LoopEnd end{Scope};
    while (IsTrue(Test)) {
        if (!Iterate(this))
            break;
        // Reached after a continue, but not after a break or exit.
        AdvancePart->Execute();
    }
}

// ---- try --------------------------------------------------------------------------------------

TfsTryStmt::TfsTryStmt(TfsScript* scope, const QString& unitName, const QString& sourcePos)
    : TfsStatement(scope, unitName, sourcePos), HandlerPart(Block(this))
{
}

TfsTryStmt::~TfsTryStmt()
{
    fsFreeObject(HandlerPart);
}

// If the handler raises, the restoring lines are skipped and the flags put aside are lost to the
// new exception. StopRequested is not put aside.
void TfsTryStmt::RunFinally()
{
    // The try block's break, continue or exit waits until the finally block is done: left set,
    // it would stop the block after its first statement, and a loop inside the block would
    // clear an outer break.
    const bool breakFlag = Scope->BreakFlag;
    const bool continueFlag = Scope->ContinueFlag;
    const bool exitFlag = Scope->ExitFlag;
    Scope->BreakFlag = false;
    Scope->ContinueFlag = false;
    Scope->ExitFlag = false;
    HandlerPart->Execute();
    Scope->BreakFlag = Scope->BreakFlag || breakFlag;
    Scope->ContinueFlag = Scope->ContinueFlag || continueFlag;
    Scope->ExitFlag = Scope->ExitFlag || exitFlag;
}

void TfsTryStmt::Execute()
{
    if (!Started(this))
        return;
    if (CatchesExceptions) {
        try {
            TfsStatement::Execute();
        } catch (const Exception& e) {
            // Flags the try block set before it raised belong to statements that did not end.
            Scope->BreakFlag = false;
            Scope->ContinueFlag = false;
            Scope->ExitFlag = false;
            // Both variables are filled before the handler starts, so its statements can read
            // them. An exception raised in the handler leaves this statement.
            Scope->SetVariables(QStringLiteral("ExceptionClassName"), Variant(e.ClassName()));
            Scope->SetVariables(QStringLiteral("ExceptionMessage"), Variant(e.Message()));
            HandlerPart->Execute();
        }
        return;
    }
    try {
        // Whatever is thrown runs the handler and travels on. The normal path calls RunFinally
        // outside the try, so a handler that raises is not run twice.
        TfsStatement::Execute();
    } catch (...) {
        RunFinally();
        throw;
    }
    RunFinally();
}

// ---- jumps and with ---------------------------------------------------------------------------

void TfsExitStmt::Execute()
{
    RunLine();
    // Set without looking at StopRequested; the loops around this statement see the flag in
    // Iterate and end one after another.
    Scope->ExitFlag = true;
}

TfsWithStmt::~TfsWithStmt()
{
    fsFreeObject(Subject);
}

void TfsWithStmt::Execute()
{
    // Children run before the subject is read, so what they change is visible in the value stored
    // in Alias.
    TfsStatement::Execute();
    Alias->SetValue(Subject->GetValue());
}
