#pragma once

// The script scope and its records. A scope is a table of named items (variables, constants,
// types, host classes, host functions, script procedures, binding modules), sorted by name without
// regard to letter case, with an optional parent scope searched after its own items. The newest
// registration of a name hides older ones without removing them.
//
// Registrations carry an owner tag: ClearItems(owner) frees exactly one owner's items, and what
// binding modules registered (tag fsModuleOwner) survives Clear.

#include "platform/rtl/Classes.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <functional>
#include <vector>

class TfsScript;
class TStream;
class TfsParamItem;
class TfsClassVariable;
class TfsMethodHelper;

enum TfsVarType {
    fvtInt,
    fvtBool,
    fvtFloat,
    fvtChar,
    fvtString,
    fvtClass,
    fvtArray,
    fvtVariant,
    fvtEnum,
    fvtConstructor,
    fvtInt64,
};

// Who registered an item: an object of the host, fsModuleOwner for binding modules, or nullptr.
using TfsOwnerTag = const void*;
extern const TfsOwnerTag fsModuleOwner;

using TfsRunLineEvent =
    std::function<void(TfsScript* sender, const QString& unitName, const QString& sourcePos)>;
using TfsGetUnitEvent =
    std::function<void(TfsScript* sender, const QString& unitName, QString& unitText)>;
using TfsGetVariableValueEvent =
    std::function<Variant(const QString& varName, TfsVarType varTyp, const Variant& oldValue)>;

// Host callbacks of functions and methods. The instance is the host object the script named (or
// nullptr), the method name is upper case.
using TfsCallMethodEvent = std::function<Variant(TObject* instance, TClass classType,
                                                 const QString& methodName, Variant& params)>;
using TfsCallMethodNewEvent = std::function<Variant(TObject* instance, TClass classType,
                                                    const QString& methodName, TfsMethodHelper* caller)>;

// Engine messages; replaceable texts (the report library loads its own).
extern QString SLangNotFound;
extern QString SInvalidLanguage;
extern QString SIdRedeclared;
extern QString SUnknownType;
extern QString SIncompatibleTypes;
extern QString SIdUndeclared;
extern QString SClassRequired;
extern QString SIndexRequired;
extern QString SStringError;
extern QString SClassError;
extern QString SArrayRequired;
extern QString SVarRequired;
extern QString SNotEnoughParams;
extern QString STooManyParams;
extern QString SLeftCantAssigned;
extern QString SForError;
extern QString SEventError;

// Frees an object owned by an engine object. Nested owners (statements inside statements, trees
// inside trees) free their parts through it, so freeing a deep structure never recurses more than
// a fixed number of levels: deeper objects wait in a list that the outermost call works off.
void fsFreeObject(TObject* obj);

// The deepest nesting of script procedure calls; a deeper call raises EStackOverflow.
extern const int fsMaxCallDepth;

// An owned, ordered list of child objects.
class TfsItemList : public TObject
{
    KILNAR_CLASS(TfsItemList, TObject)
public:
    TfsItemList() = default;
    ~TfsItemList() override;

    // Frees every child, first to last, and empties the list.
    virtual void Clear();
    int Count() const { return int(FItems.size()); }
    void Add(TObject* obj) { FItems.push_back(obj); }
    // Takes the object out without freeing it.
    void Remove(TObject* obj);
    TObject* Items(int index) const { return FItems.at(index); }

protected:
    std::vector<TObject*> FItems;
};

// One named item of a scope; its children are its parameter records in declaration order.
class TfsCustomVariable : public TfsItemList
{
    KILNAR_CLASS(TfsCustomVariable, TfsItemList)
public:
    TfsCustomVariable(const QString& name, TfsVarType typ, const QString& typeName);

    virtual void SetValue(const Variant& value);
    virtual Variant GetValue();

    TfsParamItem* GetParam(int index) const;
    Variant* GetPValue() { return &Value; }
    QString GetFullTypeName() const;
    int GetNumberOfRequiredParams() const;

    TfsOwnerTag OwnerTag = nullptr;
    bool IsMacroFunction = false;
    bool ReadOnly = false;
    QString Name;
    bool ResultWanted = true;
    TfsCustomVariable* Target = nullptr;
    QString SourcePos;
    QString UnitName;
    TfsVarType VarTyp;
    QString TypeName;
    QString UpperName;
    Variant Value = Null;
    TfsGetVariableValueEvent ValueHook;
};

// Variables and constants: a value set is converted by the type code.
class TfsVariable : public TfsCustomVariable
{
    KILNAR_CLASS(TfsVariable, TfsCustomVariable)
public:
    using TfsCustomVariable::TfsCustomVariable;
    void SetValue(const Variant& value) override;
    Variant GetValue() override;
};

// A type name bound to a type code.
class TfsTypeVariable : public TfsCustomVariable
{
    KILNAR_CLASS(TfsTypeVariable, TfsCustomVariable)
public:
    using TfsCustomVariable::TfsCustomVariable;
};

// A string variable keeps its own text so that single characters can be changed in place.
class TfsStringVariable : public TfsVariable
{
    KILNAR_CLASS(TfsStringVariable, TfsVariable)
public:
    using TfsVariable::TfsVariable;
    void SetValue(const Variant& value) override;
    Variant GetValue() override;

    QString Str;
};

class TfsParamItem : public TfsCustomVariable
{
    KILNAR_CLASS(TfsParamItem, TfsCustomVariable)
public:
    TfsParamItem(const QString& name, TfsVarType typ, const QString& typeName, bool optional,
                 bool varParam);

    Variant DefaultValue = Null;
    bool Optional;
    bool VarParam;
};

// A statement of a compiled program. This base is the compound statement: its children (all
// statements) run in order while the scope is not stopped, and it stops after a child that set the
// scope's break, continue or exit flag.
class TfsStatement : public TfsItemList
{
    KILNAR_CLASS(TfsStatement, TfsItemList)
public:
    TfsStatement() = default;
    TfsStatement(TfsScript* scope, const QString& unitName, const QString& sourcePos)
        : Scope(scope), SourcePos(sourcePos), UnitName(unitName) {}
    virtual void Execute();
    // Reports the statement's position to the scope chain's OnRunLine.
    void RunLine();
    TfsStatement* GetItem(int index) const { return static_cast<TfsStatement*>(Items(index)); }

    // The scope whose run flags the statement reads and writes.
    TfsScript* Scope = nullptr;
    QString SourcePos;
    QString UnitName;
};

// A script procedure or function with its local scope.
class TfsProcVariable : public TfsCustomVariable
{
    KILNAR_CLASS(TfsProcVariable, TfsCustomVariable)
public:
    TfsProcVariable(const QString& name, TfsVarType typ, const QString& typeName,
                    TfsScript* parentScript, bool isFunction = true);
    ~TfsProcVariable() override;

    // Runs the body; a function's result, Null for a procedure.
    Variant GetValue() override;

    bool InCall = false;
    bool IsFunction;
    TfsScript* LocalScope;
};

// A binding module: its constructor registers types, classes, members, functions and constants
// into the scope.
class TfsRTTIModule : public TObject
{
    KILNAR_CLASS(TfsRTTIModule, TObject)
public:
    explicit TfsRTTIModule(TfsScript* script) : Script(script) {}

    TfsScript* Script;
};

// A binding-module class: constructs the module for a scope.
using TfsRTTIModuleClass = TfsRTTIModule* (*)(TfsScript* script);
template <class M>
TfsRTTIModule* fsModuleClass(TfsScript* script)
{
    return new M(script);
}

// The binding-module classes in load order; nullptr once the engine has shut down.
QList<TfsRTTIModuleClass>* fsRTTIModules();

// Ranks of the binding modules: a scope loads them in this order, since later modules name
// classes of earlier ones as ancestors and member types.
enum TfsModuleRank {
    fsRankSys,
    fsRankIni,
    fsRankClasses,
    fsRankDialogs,
    fsRankGraphics,
    fsRankForms,
    fsRankReport,
    fsRankReportExtra,
};
// Puts a module class into fsRTTIModules at its rank, after the modules of the same or a lower
// rank already there, whatever the order of the calls; nothing when it is there already. Classes
// put into the list without a rank count as coming after every rank.
void fsRegisterRTTIModule(TfsRTTIModuleClass moduleClass, TfsModuleRank rank);
// A shared scope with every module loaded; nullptr once the engine has shut down.
TfsScript* fsGlobalUnit();

// Parses a program text into records and statements of the scope, recording errors in the text
// with TfsScript::SetCompileError. Installed by the parser.
using TfsProgramBuilder =
    std::function<void(TfsScript* script, const QString& grammar, const QString& programText)>;
// An empty builder puts the engine's own back.
void fsSetProgramBuilder(TfsProgramBuilder builder);

class TfsScript : public TComponent
{
    KILNAR_CLASS(TfsScript, TComponent)
public:
    explicit TfsScript(TComponent* owner);
    ~TfsScript() override;

    // Items
    void Add(const QString& name, TObject* obj);
    int Count() const { return FItems->Count(); }
    TObject* GetItem(int index) const { return FItems->Objects(index); }
    QString GetItemName(int index) const { return FItems->Strings(index); }
    void Remove(TObject* obj);
    TfsCustomVariable* FindLocal(const QString& name) const;
    TfsCustomVariable* Find(const QString& name) const;
    TfsClassVariable* FindClass(const QString& name) const;
    void Clear();
    void ClearItems(TfsOwnerTag owner);
    void RemoveItems(TfsOwnerTag owner);
    Variant GetVariables(const QString& name) const;
    void SetVariables(const QString& name, const Variant& value);

    // Registration
    virtual TfsClassVariable* AddClass(TClass hostClass, const QString& ancestorName);
    virtual void AddConst(const QString& name, const QString& typeName, const Variant& value);
    virtual void AddEnum(const QString& typeName, const QString& names);
    virtual void AddEnumSet(const QString& typeName, const QString& names);
    virtual void AddComponent(TComponent* component);
    virtual void AddForm(TComponent* form);
    virtual void AddMethod(const QString& declaration, const TfsCallMethodNewEvent& handler,
                           const QString& category = QString(), const QString& description = QString());
    virtual void AddMethod(const QString& declaration, const TfsCallMethodEvent& handler,
                           const QString& category = QString(), const QString& description = QString());
    virtual void AddObject(const QString& name, TObject* obj);
    virtual void AddVariable(const QString& name, const QString& typeName, const Variant& value);
    virtual void AddType(const QString& typeName, TfsVarType typ);

    // Binding modules
    void AddRTTI();
    void ClearRTTI();

    // Running. Execute runs the main program; Run compiles and, when that succeeds, executes
    // (the result is the compilation's). Terminate stops this scope and every procedure's local
    // scope below it at their next statement or loop test.
    void Execute();
    bool Run();
    void Terminate();
    void RunLine(const QString& unitName, const QString& sourcePos);
    // The line numbers that hold statements, per unit (empty for the main text).
    void AddCodeLine(const QString& unitName, const QString& sourcePos);
    bool IsExecutableLine(int line, const QString& unitName = QString()) const;
    // Calls a procedure of this scope (not of its parents) by name; params: a variant array of
    // the arguments from index 0, or any other value for none. Null when there is no such
    // procedure; more arguments than parameters raise STooManyParams.
    Variant CallFunction(const QString& name, const Variant& params);
    // The same, and writes the parameters' values back into params afterwards.
    Variant CallFunction1(const QString& name, Variant& params);
    Variant CallFunction2(TfsProcVariable* proc, const Variant& params);
    // The value of an expression text in this scope's language, compiled in a temporary scope
    // below the running procedure (or this scope). A compile error gives its text and sets
    // EvaluateFailed; so does a language that is none of the four (then the value is Null).
    Variant Evaluate(const QString& expression);

    // Compilation: false when the program text has an error (CompileErrorText, CompileErrorAt,
    // CompileErrorUnit tell which). Raises only for an unregistered language.
    bool Compile();
    // Parses the program text and writes its intermediate form (an XML document) to the stream;
    // false, with nothing written, when the text has an error. Raises as Compile does.
    bool GetILCode(TStream* stream);
    // Builds records and statements from an intermediate form written by GetILCode; false when
    // the document is damaged or cut short (nothing is built then) or the program has an error.
    bool SetILCode(TStream* stream);
    // For the parser: the first error in the program text.
    void SetCompileError(const QString& text, const QString& at, const QString& unitName = QString());

    TStringList* Lines() const { return FLines; }
    void SetLines(const TStrings* lines);
    TStringList* UnitSearchPath() const { return FUnitSearchPath; }
    TStringList* ExecutableLines() const { return FExecutableLines; }
    TfsStatement* MainStatement() const { return FMainStatement; }

    TfsOwnerTag RegisteredBy = nullptr;
    bool BreakFlag = false;
    bool ContinueFlag = false;
    bool ExitFlag = false;
    QString CompileErrorText;
    QString CompileErrorAt;
    QString CompileErrorUnit;
    bool ExtendedIdentChars = false;
    bool Running = false;
    bool IsMainProgram = false;
    TfsGetUnitEvent OnGetILUnit;
    TfsGetUnitEvent OnGetUnit;
    TfsRunLineEvent OnRunLine;
    TfsGetVariableValueEvent OnGetVarValue;
    TfsScript* ParentScript = nullptr;
    TfsScript* RunningProgram = nullptr;
    bool RTTILoaded = false;
    QString SyntaxType = QStringLiteral("PascalScript");
    bool StopRequested = false;
    bool LateClassBinding = false;
    bool EvaluateFailed = false;

private:
    void ClearCode();
    void AddEnumValues(const QString& typeName, const QString& names, bool asSet);

    TStringList* FItems;
    TStringList* FLines;
    TStringList* FExecutableLines;
    TStringList* FUnitSearchPath;
    TfsStatement* FMainStatement;
};
