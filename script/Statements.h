#pragma once

// The statements of a compiled program. Each runs on the run flags of its Scope: break, continue
// and exit travel as flags that compound statements and loops look at, and Terminate's
// StopRequested makes every statement of the scope skip its work.
//
// Statements that report their position call RunLine first and then do nothing when the scope is
// stopped.

#include "script/Designators.h"
#include "script/Expressions.h"

// target := value. WriteTo and ReadFrom are chosen by Optimize: the plain variable itself and the
// lone operand itself where there is one, else the designator and the expression.
class TfsAssignmentStmt : public TfsStatement
{
    KILNAR_CLASS(TfsAssignmentStmt, TfsStatement)
public:
    using TfsStatement::TfsStatement;
    ~TfsAssignmentStmt() override;
    void Execute() override;
    void Optimize();

    TfsDesignator* LeftSide = nullptr;
    TfsCustomExpression* RightSide = nullptr;
    TfsCustomVariable* WriteTo = nullptr;
    TfsCustomVariable* ReadFrom = nullptr;
};

// target := target op value, for +=, -=, *= and /= and for what Optimize finds in x := x op e.
class TfsAssignPlusStmt : public TfsAssignmentStmt
{
    KILNAR_CLASS(TfsAssignPlusStmt, TfsAssignmentStmt)
public:
    using TfsAssignmentStmt::TfsAssignmentStmt;
    void Execute() override;
};

class TfsAssignMinusStmt : public TfsAssignmentStmt
{
    KILNAR_CLASS(TfsAssignMinusStmt, TfsAssignmentStmt)
public:
    using TfsAssignmentStmt::TfsAssignmentStmt;
    void Execute() override;
};

class TfsAssignMulStmt : public TfsAssignmentStmt
{
    KILNAR_CLASS(TfsAssignMulStmt, TfsAssignmentStmt)
public:
    using TfsAssignmentStmt::TfsAssignmentStmt;
    void Execute() override;
};

// Real division: the result is a float.
class TfsAssignDivStmt : public TfsAssignmentStmt
{
    KILNAR_CLASS(TfsAssignDivStmt, TfsAssignmentStmt)
public:
    using TfsAssignmentStmt::TfsAssignmentStmt;
    void Execute() override;
};

// A call whose value is dropped, or (Postfix "+" / "-") x++ and x--.
class TfsCallStmt : public TfsStatement
{
    KILNAR_CLASS(TfsCallStmt, TfsStatement)
public:
    using TfsStatement::TfsStatement;
    ~TfsCallStmt() override;
    void Execute() override;

    TfsDesignator* Callee = nullptr;
    QString Postfix;
};

// The children are the then-part.
class TfsIfStmt : public TfsStatement
{
    KILNAR_CLASS(TfsIfStmt, TfsStatement)
public:
    TfsIfStmt(TfsScript* scope, const QString& unitName, const QString& sourcePos);
    ~TfsIfStmt() override;
    void Execute() override;

    TfsCustomExpression* Test = nullptr;
    TfsStatement* ElsePart;
};

// A branch of a case statement: its children run when Values holds the selector's value.
class TfsCaseSelector : public TfsStatement
{
    KILNAR_CLASS(TfsCaseSelector, TfsStatement)
public:
    using TfsStatement::TfsStatement;
    ~TfsCaseSelector() override;
    bool Check(const Variant& value) { return Values->Check(value); }

    TfsSetExpression* Values = nullptr;
};

// The children are the TfsCaseSelector branches; the first that matches runs.
class TfsCaseStmt : public TfsStatement
{
    KILNAR_CLASS(TfsCaseStmt, TfsStatement)
public:
    TfsCaseStmt(TfsScript* scope, const QString& unitName, const QString& sourcePos);
    ~TfsCaseStmt() override;
    void Execute() override;

    TfsCustomExpression* Selector = nullptr;
    TfsStatement* ElsePart;
};

// repeat ... until Test (Inverted clear) or do ... loop while Test (Inverted set); the children
// are the body, which runs at least once.
class TfsRepeatStmt : public TfsStatement
{
    KILNAR_CLASS(TfsRepeatStmt, TfsStatement)
public:
    using TfsStatement::TfsStatement;
    ~TfsRepeatStmt() override;
    void Execute() override;

    TfsCustomExpression* Test = nullptr;
    bool Inverted = false;
};

class TfsWhileStmt : public TfsStatement
{
    KILNAR_CLASS(TfsWhileStmt, TfsStatement)
public:
    using TfsStatement::TfsStatement;
    ~TfsWhileStmt() override;
    void Execute() override;

    TfsCustomExpression* Test = nullptr;
};

// The counting loop: bounds read once as Integers, the iteration count fixed before the first
// iteration (counted in 64 bits, so a limit of the largest Integer ends), the counter stored as
// an Integer straight into Counter's value.
class TfsForStmt : public TfsStatement
{
    KILNAR_CLASS(TfsForStmt, TfsStatement)
public:
    using TfsStatement::TfsStatement;
    ~TfsForStmt() override;
    void Execute() override;

    TfsCustomExpression* StartValue = nullptr;
    bool Downward = false;
    TfsCustomExpression* LimitValue = nullptr;
    TfsCustomVariable* Counter = nullptr;
};

// The stepping loop: start, limit and step (1 when there is none) read once and compared as
// variants; the step is added after each iteration.
class TfsVbForStmt : public TfsStatement
{
    KILNAR_CLASS(TfsVbForStmt, TfsStatement)
public:
    using TfsStatement::TfsStatement;
    ~TfsVbForStmt() override;
    void Execute() override;

    TfsCustomExpression* StartValue = nullptr;
    TfsCustomExpression* LimitValue = nullptr;
    TfsCustomExpression* StepValue = nullptr;
    TfsCustomVariable* Counter = nullptr;
};

// for (init; test; advance) body.
class TfsCppForStmt : public TfsStatement
{
    KILNAR_CLASS(TfsCppForStmt, TfsStatement)
public:
    TfsCppForStmt(TfsScript* scope, const QString& unitName, const QString& sourcePos);
    ~TfsCppForStmt() override;
    void Execute() override;

    TfsStatement* InitPart;
    TfsCustomExpression* Test = nullptr;
    TfsStatement* AdvancePart;
};

// try ... except (CatchesExceptions) or try ... finally; the children are the try block and
// HandlerPart the except or finally block. Only the library's exceptions are caught; the
// handler of a finally block runs with the break, continue and exit flags of the try block put
// aside, which take effect again afterwards together with any the handler sets.
class TfsTryStmt : public TfsStatement
{
    KILNAR_CLASS(TfsTryStmt, TfsStatement)
public:
    TfsTryStmt(TfsScript* scope, const QString& unitName, const QString& sourcePos);
    ~TfsTryStmt() override;
    void Execute() override;

    bool CatchesExceptions = false;
    TfsStatement* HandlerPart;

private:
    void RunFinally();
};

class TfsBreakStmt : public TfsStatement
{
    KILNAR_CLASS(TfsBreakStmt, TfsStatement)
public:
    using TfsStatement::TfsStatement;
    void Execute() override { Scope->BreakFlag = true; }
};

class TfsContinueStmt : public TfsStatement
{
    KILNAR_CLASS(TfsContinueStmt, TfsStatement)
public:
    using TfsStatement::TfsStatement;
    void Execute() override { Scope->ContinueFlag = true; }
};

class TfsExitStmt : public TfsStatement
{
    KILNAR_CLASS(TfsExitStmt, TfsStatement)
public:
    using TfsStatement::TfsStatement;
    void Execute() override;
};

// Stores the subject's value into the hidden variable Alias; the with-block's statements follow
// it in the enclosing block.
class TfsWithStmt : public TfsStatement
{
    KILNAR_CLASS(TfsWithStmt, TfsStatement)
public:
    using TfsStatement::TfsStatement;
    ~TfsWithStmt() override;
    void Execute() override;

    TfsDesignator* Subject = nullptr;
    TfsCustomVariable* Alias = nullptr;
};
