// Expressions of a report: bare names answered directly, anything else compiled once into a
// function of the cache script and run; the report's script scope filled before each preparation.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Engine.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/core/Variables.h"
#include "script/HostClasses.h"
#include "script/Interpreter.h"
#include "script/ObjectHandles.h"

namespace {

QString Res(const char *name)
{
    return frxResources()->Get(QString::fromLatin1(name));
}

// Accepts a Boolean variant holding True and nothing else: the integer 1 or the text 'True' fails
// the type test, so no conversion is tried and a null cannot raise an error here.
bool IsExactlyTrue(const Variant &v)
{
    return v.VType() == varBoolean && v.RawBool();
}

}  // namespace

// ---- TfrxExpressionCache ----

QString frxExpressionFunctionText(const QString &language, const QString &name, const QString &expression)
{
    // Language names are compared without regard to case. With "PascalScript", the name fr3f0 and
    // the expression 1+2, the result is "function fr3f0: Variant; begin Result := 1+2 end; begin
    // end.", a whole program whose main part is empty.
    auto is = [&language](const char *l) { return language.compare(QLatin1String(l), Qt::CaseInsensitive) == 0; };
    if (is("PascalScript"))
        return QStringLiteral("function ") + name + QStringLiteral(": Variant; begin Result := ") + expression +
               QStringLiteral(" end; begin end.");
    if (is("C++Script"))
        return QStringLiteral("Variant ") + name + QStringLiteral("() { return ") + expression +
               QStringLiteral("; } {}");
    if (is("BasicScript"))
        return QStringLiteral("function ") + name + QStringLiteral("\r\nreturn ") + expression +
               QStringLiteral("\r\nend function");
    if (is("JScript"))
        return QStringLiteral("function ") + name + QStringLiteral("() { return ") + expression +
               QStringLiteral("; }");
    // An unknown language gives an empty text, which TfrxExpressionCache::Calc takes as the sign
    // to report SLangNotFound instead of compiling.
    return QString();
}

// The main script is only borrowed and must outlive the cache. Compiled expressions live in a
// separate script owned by the cache, so they do not mix with the report's own names.
TfrxExpressionCache::TfrxExpressionCache(TfsScript *mainScript)
    : FMainScript(mainScript)
    , FScript(std::make_unique<TfsScript>(nullptr))
{
    FScript->ExtendedIdentChars = true;
}

TfrxExpressionCache::~TfrxExpressionCache() = default;

// The map holds plain pointers to functions inside FScript, so the two are emptied together; a
// record left behind could lead Calc to a function that is gone. Numbering by map size also starts
// again at fr3f0.
void TfrxExpressionCache::Clear()
{
    FExpressions.clear();
    FScript->ParentScript = nullptr;
    FScript->Clear();
}

// Builds the look-up key for an expression. Without CaseSensitive, Name + 'Yes' and NAME + 'Yes'
// share the key name + 'Yes', while NAME + 'YES' gets a key of its own.
QString TfrxExpressionCache::KeyOf(const QString &expression) const
{
    if (CaseSensitive)
        return expression;
    // Letter case is folded outside quoted literals only: 'Yes' and 'YES' are different texts.
    QString key = expression;
    // A null quote means the scan is outside a literal. Only the character that opened a literal
    // closes it, so the apostrophe in "it's" changes nothing, and a doubled quote closes and
    // reopens at once.
    QChar quote;
    for (QChar &c : key) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else {
            c = c.toCaseFolded();
        }
    }
    return key;
}

// Compiles an expression on first use and runs the stored function afterwards. A failure that is
// an Exception comes back as null with errorMsg filled, so the caller must test errorMsg: null
// with an empty message is a valid result.
Variant TfrxExpressionCache::Calc(const QString &expression, QString &errorMsg, TfsScript *scope)
{
    errorMsg.clear();
    LastErrorZeroDivide = false;
    // Set on every call, for stored functions too, because the scope can differ from one call to
    // the next.
    FScript->ParentScript = scope;
    const QString key = KeyOf(expression);
    TfsProcVariable *record = FExpressions.value(key);
    if (!record) {
        // Only successful compilations enter the map, so its size is the next free number. With
        // two stored functions the next is fr3f2, and if that fails to compile, the following new
        // expression takes fr3f2 again.
        const QString name = QStringLiteral("fr3f") + QString::number(FExpressions.size());
        const QString text = frxExpressionFunctionText(CacheLanguage, name, expression);
        QString compileError;
        bool compiled = false;
        if (text.isEmpty()) {
            compileError = Format(SLangNotFound, {CacheLanguage});
        } else {
            FScript->SyntaxType = CacheLanguage;
            FScript->Lines()->SetText(text);
            compiled = FScript->Compile();
            compileError = FScript->CompileErrorText;
        }
        TfsCustomVariable *found = FScript->FindLocal(name);
        if (!compiled || !dynamic_cast<TfsProcVariable *>(found)) {
            // A failed compilation can still leave a symbol under this name. It has to go, since
            // the next new expression will use the same name.
            if (found) {
                FScript->Remove(found);
                fsFreeObject(found);
            }
            errorMsg = Res("clExprError") + QStringLiteral(" '") + expression + QStringLiteral("': ") + compileError;
            return Variant::MakeNull();
        }
        record = static_cast<TfsProcVariable *>(found);
        FExpressions.insert(key, record);
    }

    FMainScript->IsMainProgram = false;
    // Sets the flag back on both ways out, the normal return and an exception thrown by the
    // expression.
    struct Back {
        TfsScript *script;
        ~Back() { script->IsMainProgram = true; }
    } back{FMainScript};
    try {
        return record->GetValue();
    } catch (const Exception &e) {
        errorMsg = e.Message();
        // Recorded apart from the message so that TfrxReport::Calc can apply IgnoreDevByZero
        // without examining the text.
        LastErrorZeroDivide = dynamic_cast<const EZeroDivide *>(&e) != nullptr;
    }
    return Variant::MakeNull();
}

// ---- TfrxReport: values ----

Variant TfrxReport::Calc(const QString &expression, TfsScript *scope)
{
    // Tries the text as a plain name first, which avoids compiling for a field or a variable; only
    // what DoGetValue does not answer goes to the expression cache.
    Variant value;
    if (DoGetValue(expression, value))
        return value;
    // A call with the script-call scope is evaluated against FScript. Its error is thrown with the
    // clErrorInExp text in front and is not added to FErrors here.
    const bool fromScript = scope == ScriptCallScope();
    TfsScript *where = (!scope || fromScript) ? FScript.get() : scope;
    QString error;
    value = FExpressionCache->Calc(expression, error, where);
    if (error.isEmpty())
        return value;
    // A division by zero becomes null here, before anything is recorded or thrown.
    if (FExpressionCache->LastErrorZeroDivide && FEngineOptions->IgnoreDevByZero)
        return Variant::MakeNull();
    if (fromScript)
        throw Exception(Res("clErrorInExp") + error);
    // With CurrentObjectName Memo1 the message becomes "Memo1: " and the error; the same text goes
    // into the list and into the exception.
    if (!CurrentObjectName.isEmpty())
        error = CurrentObjectName + QStringLiteral(": ") + error;
    FErrors->Add(error);
    throw Exception(error);
}

// Answers a bare name from the first source that knows it: the value hook, dataset fields, system
// variables, the two events, report variables, global variables, then script variables. The order
// decides which wins when a name occurs twice. False means that no source knows the name and the
// caller must go on.
bool TfrxReport::DoGetValue(const QString &name, Variant &value)
{
    value = Variant::MakeNull();
    if (frxFR2Events()->GetValueHook) {
        Variant hooked;
        frxFR2Events()->GetValueHook(name, hooked);
        if (!VarIsClear(hooked)) {
            value = hooked;
            return true;
        }
    }

    TfrxDataSet *ds = nullptr;
    QString field;
    GetDatasetAndField(name, ds, field);
    if (ds && !field.isEmpty()) {
        value = ds->GetValue(field);
        // Only a null field is replaced, by 0, an empty string or False according to its type. A
        // field of another type keeps its null.
        if (FEngineOptions->ConvertNulls && VarIsNull(value)) {
            switch (ds->GetFieldType(field)) {
            case fftNumeric: value = 0; break;
            case fftString: value = QString(); break;
            case fftBoolean: value = false; break;
            }
        }
        return true;
    }

    const int system = FSystemVariableLookup->IndexOf(name);
    // A known system name counts as answered even when the engine or the preview pages are absent;
    // value then stays the null set at the top.
    if (system >= 0) {
        const QString which = FSystemVariableNames->Strings(system);
        TfrxCustomEngine *engine = FEngine.get();
        TfrxCustomPreviewPages *pages = FPreviewPages.get();
        if (which == u"Date") {
            if (engine)
                value = Variant::FromDate(engine->StartDate);
        } else if (which == u"Time") {
            if (engine)
                value = Variant::FromDate(engine->StartTime);
        } else if (which == u"Page") {
            if (pages)
                value = pages->GetLogicalPageNo();
        } else if (which == u"Page#") {
            // CurrentPage counts from zero, so the first page, 0, is shown as 1.
            if (pages)
                value = pages->CurrentPage + 1;
        } else if (which == u"TotalPages") {
            if (pages)
                value = pages->GetLogicalTotalPages();
        } else if (which == u"TotalPages#") {
            if (engine)
                value = engine->TotalPages;
        } else if (which == u"CopyName#") {
            value = frxGlobalVariables()->GetVariable(QStringLiteral("CopyName0"));
        } else if (which == u"Line") {
            if (auto *run = dynamic_cast<TfrxEngine *>(engine))
                value = run->BandLine;
        } else if (which == u"Line#") {
            if (auto *run = dynamic_cast<TfrxEngine *>(engine))
                value = run->BandLineThrough;
        }
        return true;
    }

    // Cleared rather than null, because the test after the events takes a cleared variant as "not
    // answered". A handler may therefore answer with null.
    value = Variant();
    if (OnGetValue)
        OnGetValue(name, value);
    if (OnNewGetValue)
        OnNewGetValue(this, name, value);
    if (!VarIsClear(value))
        return true;
    value = Variant::MakeNull();

    const int index = FVariables->IndexOf(name);
    if (index >= 0) {
        const Variant stored = FVariables->Items(index)->Value;
        // Only strings are treated as expressions; a stored number, date or null is returned as it
        // is.
        if (!VarIsStr(stored)) {
            value = stored;
            return true;
        }
        const QString text = stored.AsString();
        // Text with a line break is returned literally and never compiled.
        if (text.contains(QStringLiteral("\r\n"))) {
            value = text;
            return true;
        }
        // A variable whose expression leads back to itself is an error, not endless recursion.
        if (FVariablesInEvaluation.contains(name, Qt::CaseInsensitive))
            throw Exception(Res("clExprError") + QStringLiteral(" '") + text + QStringLiteral("': ") +
                            QStringLiteral("the variable ") + name + QStringLiteral(" refers to itself"));
        // If A holds the text B and B holds the text A, reading A lists A, then reading B lists B,
        // and the second request for A finds itself in the list and throws. Pop removes the last
        // entry even when Calc throws, so the name can be read again later.
        FVariablesInEvaluation.append(name);
        struct Pop {
            QStringList &list;
            ~Pop() { list.removeLast(); }
        } pop{FVariablesInEvaluation};
        value = Calc(text, FScript.get());
        return true;
    }

    const int global = frxGlobalVariables()->IndexOf(name);
    if (global >= 0) {
        value = frxGlobalVariables()->Items(global)->Value;
        return true;
    }

    // An installed script value hook takes precedence over script variables: returning False here
    // lets GetScriptValue go on to that hook.
    if (frxFR2Events()->GetScriptValueHook)
        return false;
    TfsCustomVariable *record = FScript->FindLocal(name);
    // Procedures and method helpers are not plain values; for them False is returned, and Calc
    // compiles the name as an expression.
    if (record && !dynamic_cast<TfsProcVariable *>(record) && !dynamic_cast<TfsMethodHelper *>(record)) {
        value = record->GetValue();
        return true;
    }
    return false;
}

// Stands behind the script function Get. It tries the name, then an aggregate call, then the hook;
// an unknown name is added to the error list and gives an empty variant without throwing.
Variant TfrxReport::GetScriptValue(TObject *, TClass, const QString &, Variant &params)
{
    const QString name = VarToStr(params.GetElement({0}));
    Variant value;
    if (DoGetValue(name, value))
        return value;
    const qsizetype paren = name.indexOf(u'(');
    if (paren >= 0) {
        // For "Sum (x)" the text before the bracket is "Sum ", which becomes SUM after trimming
        // and upper-casing, so the whole text goes to Calc.
        const QString head = name.left(paren).trimmed().toUpper();
        if (head == u"SUM" || head == u"MIN" || head == u"MAX" || head == u"AVG" || head == u"COUNT")
            return Calc(name);
    }
    if (frxFR2Events()->GetScriptValueHook) {
        Variant result;
        frxFR2Events()->GetScriptValueHook(params, result);
        return result;
    }
    FErrors->Add(Res("clUnknownVar") + u' ' + name);
    return Variant();
}

Variant TfrxReport::SetScriptValue(TObject *, TClass, const QString &, Variant &params)
{
    FVariables->SetVariable(VarToStr(params.GetElement({0})), params.GetElement({1}));
    return Variant();
}

// Serves IIF and the five aggregates. Their arguments arrive as expression text and are evaluated
// here, which lets IIF run just the branch it chose. A division in the other branch is never
// executed.
Variant TfrxReport::CallMethod(TObject *, TClass, const QString &methodName, Variant &params)
{
    TfsScript *running = FScript->RunningProgram ? FScript->RunningProgram : FScript.get();
    auto arg = [&params](int i) { return VarToStr(params.GetElement({i})); };
    // A blank argument counts as 0, that is, no band or no flags, and does not reach the compiler.
    auto number = [&](const QString &text) -> Variant {
        if (text.trimmed().isEmpty())
            return 0;
        return Calc(text, running);
    };
    Variant result;
    if (methodName == u"IIF") {
        try {
            result = IsExactlyTrue(Calc(arg(0), running)) ? Calc(arg(1), running) : Calc(arg(2), running);
        } catch (const Exception &) {
            // Calc has already put the error into ErrorList.
        }
        return result;
    }
    const bool count = methodName == u"COUNT";
    if (!count && methodName != u"SUM" && methodName != u"AVG" && methodName != u"MIN" && methodName != u"MAX")
        return result;
    // COUNT has no expression argument, so its band and flags sit at positions 0 and 1 instead of
    // 1 and 2.
    const Variant bandValue = number(arg(count ? 0 : 1));
    const Variant flags = number(arg(count ? 1 : 2));
    TfrxBand *band = nullptr;
    if (!VarIsNull(bandValue) && bandValue.AsInt64() != 0)
        if (auto *component = dynamic_cast<TfrxComponent *>(fsVariantToObject(bandValue)))
            band = component->AsBand();
    if (!FEngine) {
        FErrors->Add(QStringLiteral("No report engine is installed"));
        return result;
    }
    // The expression goes to the engine as text, not as a value computed here.
    return FEngine->GetAggregateValue(methodName, count ? QString() : arg(0), band, flags.AsInteger());
}

Variant TfrxReport::DoUserFunction(TObject *, TClass, const QString &methodName, Variant &params)
{
    if (OnUserFunction)
        return OnUserFunction(methodName, params);
    return Variant();
}

// Registers without an owner, whereas PrepareScript registers its names under this report and
// clears by that same key. The callback captures this, so the report must outlive the method's use
// in FScript.
void TfrxReport::AddFunction(const QString &declaration, const QString &category, const QString &description)
{
    FScript->RegisteredBy = nullptr;
    FScript->AddMethod(
        declaration,
        TfsCallMethodEvent([this](TObject *i, TClass c, const QString &m, Variant &p) {
            return DoUserFunction(i, c, m, p);
        }),
        category, description);
}

// Rebuilds the script scope before a run. The expression cache goes first, since its functions
// were compiled against the old scope. This step hands over the script text and language but does
// not compile them.
bool TfrxReport::PrepareScript()
{
    FExpressionCache->Clear();
    FExpressionCache->CacheLanguage = ScriptLanguage;
    if (FEngine)
        FEngine->NotifyList()->Clear();

    FScript->ClearItems(this);
    FScript->RegisteredBy = this;
    FScript->IsMainProgram = true;
    // Ends the ownership mark on every way out, so that names registered later are not taken for
    // names of this preparation.
    struct Unregister {
        TfsScript *script;
        ~Unregister() { script->RegisteredBy = nullptr; }
    } unregister{FScript.get()};

    TList *all = GetAllObjects();
    for (int i = 0; i < all->Count(); ++i) {
        auto *object = all->Item<TfrxComponent>(i);
        object->SetInDesigner(false);
        object->BeforeStartReport();
        FScript->AddObject(object->Name(), object);
    }
    FScript->AddObject(QStringLiteral("Report"), this);
    FScript->AddObject(QStringLiteral("Engine"), FEngine.get());
    FScript->AddObject(QStringLiteral("Outline"), FPreviewPages ? FPreviewPages->Outline() : nullptr);
    FScript->AddVariable(QStringLiteral("Value"), QStringLiteral("Variant"), Variant::MakeNull());
    FScript->AddVariable(QStringLiteral("Self"), QStringLiteral("TfrxView"), Variant::MakeNull());

    auto bind = [this](Variant (TfrxReport::*method)(TObject *, TClass, const QString &, Variant &)) {
        return TfsCallMethodEvent([this, method](TObject *i, TClass c, const QString &m, Variant &p) {
            return (this->*method)(i, c, m, p);
        });
    };
    FScript->AddMethod(QStringLiteral("function Get(Name: String): Variant"), bind(&TfrxReport::GetScriptValue));
    FScript->AddMethod(QStringLiteral("procedure Set(Name: String; Value: Variant)"),
                       bind(&TfrxReport::SetScriptValue));
    FScript->AddMethod(QStringLiteral("macrofunction IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant"),
                       bind(&TfrxReport::CallMethod));
    for (const char *aggregate : {"SUM", "AVG", "MIN", "MAX"})
        FScript->AddMethod(QStringLiteral("macrofunction ") + QLatin1String(aggregate) +
                               QStringLiteral("(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant"),
                           bind(&TfrxReport::CallMethod));
    FScript->AddMethod(QStringLiteral("macrofunction COUNT(Band: Variant = 0; Flags: Integer = 0): Variant"),
                       bind(&TfrxReport::CallMethod));

    // Runs when the standard names are already registered and before Value and Self are looked up.
    if (frxFR2Events()->PrepareScriptHook)
        frxFR2Events()->PrepareScriptHook(this);

    // Looked up again on each preparation, because the variables have just been recreated and the
    // earlier pointers must not be used.
    FValueVariable = FScript->FindLocal(QStringLiteral("Value"));
    FSelfVariable = FScript->FindLocal(QStringLiteral("Self"));
    FScript->SetLines(FScriptText.get());
    FScript->SyntaxType = ScriptLanguage;
    return true;
}

// Does nothing until PrepareScript has found the Value variable; GetLocalValue gives null in that
// state.
void TfrxReport::SetLocalValue(const Variant &value)
{
    if (FValueVariable)
        FValueVariable->SetValue(value);
}

Variant TfrxReport::GetLocalValue() const
{
    return FValueVariable ? FValueVariable->GetValue() : Variant::MakeNull();
}

void TfrxReport::SetSelfValue(TfrxComponent *view)
{
    if (FSelfVariable)
        FSelfVariable->SetValue(fsObjectToVariant(view));
}

// Gives null when there is no Self variable yet or when the object it holds is not a
// TfrxComponent.
TfrxComponent *TfrxReport::GetSelfValue() const
{
    if (!FSelfVariable)
        return nullptr;
    return dynamic_cast<TfrxComponent *>(fsVariantToObject(FSelfVariable->GetValue()));
}
