// Running a compiled program: the main program, procedures called by the host, expressions
// evaluated from text, termination and line reports.

#include "script/Interpreter.h"

#include <memory>

void TfsScript::Execute()
{
    // The destructor runs on a normal return and on an exception alike, so a script that throws
    // leaves neither Running nor a pending break, continue or exit behind.
    struct Leave
    {
        TfsScript* scope;
        ~Leave()
        {
            scope->ExitFlag = false;
            scope->StopRequested = false;
            scope->BreakFlag = false;
            scope->ContinueFlag = false;
            scope->Running = false;
        }
    } leave{this};
    ExitFlag = false;
    StopRequested = false;
    Running = true;
    IsMainProgram = true;
    FMainStatement->Execute();
}

bool TfsScript::Run()
{
    const bool compiled = Compile();
    if (compiled)
        Execute();
    return compiled;
}

// Only raises flags, recursing through the local scope of each procedure among this scope's items.
// Execute clears both flags of its own scope when it starts, so a call made before that does not
// cancel the run.
void TfsScript::Terminate()
{
    ExitFlag = true;
    StopRequested = true;
    for (int i = 0; i < Count(); ++i)
        if (auto* proc = dynamic_cast<TfsProcVariable*>(GetItem(i)))
            proc->LocalScope->Terminate();
}

// The nearest scope with a handler takes the report and the climb stops there. The handler
// receives the scope where the line ran, not the one that owns the handler.
void TfsScript::RunLine(const QString& unitName, const QString& sourcePos)
{
    for (TfsScript* scope = this; scope; scope = scope->ParentScript)
        if (scope->OnRunLine) {
            scope->OnRunLine(this, unitName, sourcePos);
            return;
        }
}

namespace {

QString LineOf(const QString& sourcePos)
{
    const int colon = sourcePos.indexOf(QLatin1Char(':'));
    return colon < 0 ? sourcePos : sourcePos.left(colon);
}

} // namespace

// Each unit name owns a list of line numbers kept as text. Positions "12:5" and "12:9" both reduce
// to "12", which is stored once.
void TfsScript::AddCodeLine(const QString& unitName, const QString& sourcePos)
{
    int i = FExecutableLines->IndexOf(unitName);
    if (i < 0) {
        auto* lines = new TStringList;
        lines->SetSorted(true);
        i = FExecutableLines->AddObject(unitName, lines);
    }
    auto* lines = static_cast<TStringList*>(FExecutableLines->Objects(i));
    const QString line = LineOf(sourcePos);
    if (lines->IndexOf(line) < 0)
        lines->Add(line);
}

bool TfsScript::IsExecutableLine(int line, const QString& unitName) const
{
    const int i = FExecutableLines->IndexOf(unitName);
    if (i < 0)
        return false;
    return static_cast<TStringList*>(FExecutableLines->Objects(i))->IndexOf(QString::number(line)) >= 0;
}

// ---- calling from the host --------------------------------------------------------------------

namespace {

// A value that is not an array passes no arguments, and a short array leaves the remaining
// parameters as they were. The count is checked before the first assignment, so too many arguments
// change nothing. With bounds 1 to 3, element 1 goes to parameter 0.
void AssignArguments(TfsProcVariable* proc, const Variant& params)
{
    if (!VarIsArray(params))
        return;
    const int low = VarArrayLowBound(params, 1);
    const int high = VarArrayHighBound(params, 1);
    if (high - low + 1 > proc->Count())
        throw Exception(STooManyParams);
    for (int i = low; i <= high; ++i)
        proc->GetParam(i - low)->SetValue(params.GetElement({i}));
}

} // namespace

Variant TfsScript::CallFunction(const QString& name, const Variant& params)
{
    // An unknown name, or one that is not a procedure, becomes a null pointer here, which
    // CallFunction2 answers with Null.
    return CallFunction2(dynamic_cast<TfsProcVariable*>(FindLocal(name)), params);
}

Variant TfsScript::CallFunction1(const QString& name, Variant& params)
{
    auto* proc = dynamic_cast<TfsProcVariable*>(FindLocal(name));
    if (!proc)
        return Null;
    const Variant result = CallFunction2(proc, params);
    // Copies the parameters' values after the call back over the caller's array, so the host sees
    // what the procedure assigned to them.
    if (VarIsArray(params)) {
        const int low = VarArrayLowBound(params, 1);
        const int high = VarArrayHighBound(params, 1);
        for (int i = low; i <= high && i - low < proc->Count(); ++i)
            params.PutElement({i}, proc->GetParam(i - low)->Value);
    }
    return result;
}

Variant TfsScript::CallFunction2(TfsProcVariable* proc, const Variant& params)
{
    if (!proc)
        return Null;
    AssignArguments(proc, params);
    return proc->GetValue();
}

// ---- evaluating text --------------------------------------------------------------------------

Variant TfsScript::Evaluate(const QString& expression)
{
    EvaluateFailed = false;
    TfsScript* context = RunningProgram ? RunningProgram : this;

    QString program;
    auto is = [this](const char* language) {
        return SyntaxType.compare(QLatin1String(language), Qt::CaseInsensitive) == 0;
    };
    // The expression becomes the result of a function in the script's own language: in
    // PascalScript, "a + 1" gives "begin Result := a + 1 end;".
    if (is("PascalScript"))
        program = QStringLiteral("function fsEvaluateFUNC: Variant; begin Result := ") + expression
                  + QStringLiteral(" end; begin end.");
    else if (is("C++Script"))
        program = QStringLiteral("Variant fsEvaluateFUNC() { return ") + expression
                  + QStringLiteral("; } {}");
    else if (is("BasicScript"))
        program = QStringLiteral("function fsEvaluateFUNC\r\nreturn ") + expression
                  + QStringLiteral("\r\nend function");
    else if (is("JScript"))
        program = QStringLiteral("function fsEvaluateFUNC() { return (") + expression
                  + QStringLiteral("); }");
    else {
        EvaluateFailed = true;
        return Null;
    }

    auto temporary = std::make_unique<TfsScript>(nullptr);
    if (!context->RTTILoaded)
        temporary->AddRTTI();
    temporary->ParentScript = context;
    temporary->OnGetVarValue = context->OnGetVarValue;
    temporary->SyntaxType = SyntaxType;
    temporary->Lines()->SetText(program);

    // RunLine climbs through ParentScript, so lines of the temporary program could otherwise reach
    // this script's handler. The destructor puts the handler back on every way out, exceptions
    // included.
    struct Silence
    {
        TfsScript* scope;
        TfsRunLineEvent saved;
        ~Silence() { scope->OnRunLine = std::move(saved); }
    } silence{this, std::move(OnRunLine)};
    // A moved-from handler is not guaranteed to be empty, and RunLine tests it.
    OnRunLine = nullptr;

    if (!temporary->Compile()) {
        EvaluateFailed = true;
        // The error text comes back as an ordinary value; only EvaluateFailed tells it from a
        // string result.
        return Variant(temporary->CompileErrorText);
    }
    TfsCustomVariable* function = temporary->FindLocal(QStringLiteral("fsEvaluateFUNC"));
    return function ? function->GetValue() : Null;
}
