/*
 * Holds the run-time side of the script engine: named records, the statement tree, script
 * procedure calls and the scopes that own them. A TfsScript keeps its records in a sorted list and
 * looks names up outward through ParentScript. AddRTTI fills a scope from the process-wide module
 * list, Compile hands its text to the installed builder, and executing the main statement runs the
 * result. Records carry the owner tag current when they were added, and the clearing methods use
 * it to choose what to free. Break, continue, exit and stop travel as flags on the scope, which
 * blocks check between statements.
 */
#include "script/Interpreter.h"

#include "platform/rtl/SysUtils.h"
#include "script/HostClasses.h"
#include "script/ILParser.h"
#include "script/ObjectHandles.h"
#include "script/ClassesModule.h"
#include "script/IniModule.h"
#include "script/SysFunctions.h"
#include "script/VarTypes.h"

#include <QHash>

#include <algorithm>
#include <climits>
#include <memory>

namespace {
// Only the address matters: it is a value no other tag can equal, whatever the variable contains.
const char moduleOwnerTag = 0;
} // namespace

const TfsOwnerTag fsModuleOwner = &moduleOwnerTag;

QString SLangNotFound = QStringLiteral("Language '%s' not found");
QString SInvalidLanguage = QStringLiteral("Invalid language definition");
QString SIdRedeclared = QStringLiteral("Identifier redeclared: ");
QString SUnknownType = QStringLiteral("Unknown type: ");
QString SIncompatibleTypes = QStringLiteral("Incompatible types");
QString SIdUndeclared = QStringLiteral("Undeclared identifier: ");
QString SClassRequired = QStringLiteral("Class type required");
QString SIndexRequired = QStringLiteral("Index required");
QString SStringError = QStringLiteral("Strings doesn't have properties or methods");
QString SClassError = QStringLiteral("Class %s does not have a default property");
QString SArrayRequired = QStringLiteral("Array type required");
QString SVarRequired = QStringLiteral("Variable required");
QString SNotEnoughParams = QStringLiteral("Not enough actual parameters");
QString STooManyParams = QStringLiteral("Too many actual parameters");
QString SLeftCantAssigned = QStringLiteral("Left side cannot be assigned to");
QString SForError = QStringLiteral("For loop variable must be numeric variable");
QString SEventError = QStringLiteral("Event handler must be a procedure");

// ---- freeing ----------------------------------------------------------------------------------

namespace {

// Beyond this many nested frees an object waits in the list instead.
constexpr int maxFreeDepth = 64;
// Number of fsFreeObject calls in progress on this thread. While it is above 0, pendingFrees
// points at the waiting list of the outermost of them.
thread_local int freeDepth = 0;
thread_local std::vector<TObject*>* pendingFrees = nullptr;

} // namespace

// Frees an object while limiting how deep destructors nest, so that a long chain of owners does
// not exhaust the stack. In a chain of 200 objects that free one another through this function,
// the first 64 go nested and the 65th is queued; the outermost call then frees from there, so the
// queue is used for objects 65, 129 and 193.
void fsFreeObject(TObject* obj)
{
    if (!obj)
        return;
    if (freeDepth >= maxFreeDepth) {
        pendingFrees->push_back(obj);
        return;
    }
    std::vector<TObject*> pending;
    const bool outermost = freeDepth == 0;
    if (outermost)
        pendingFrees = &pending;
    ++freeDepth;
    // A destructor resets the counters so that they are right however the function is left. It is
    // declared after pending and so runs before that vector is destroyed; pendingFrees never
    // points at a dead list.
    struct Leave
    {
        bool outermost;
        ~Leave()
        {
            --freeDepth;
            if (outermost)
                pendingFrees = nullptr;
        }
    } leave{outermost};
    delete obj;
    // The depth is still 1 here, so objects freed inside these deletes can nest again and queue in
    // the same vector.
    if (outermost)
        while (!pending.empty()) {
            TObject* next = pending.back();
            // Popped before the delete, because the destructor may push further objects onto the
            // vector.
            pending.pop_back();
            delete next;
        }
}

// ---- TfsItemList ------------------------------------------------------------------------------

TfsItemList::~TfsItemList()
{
    TfsItemList::Clear();
}

void TfsItemList::Clear()
{
    // Taken out first, so that a child that looks at the list while it goes sees it empty.
    std::vector<TObject*> items;
    items.swap(FItems);
    for (TObject* item : items)
        fsFreeObject(item);
}

// Takes the first occurrence out without freeing it; the object is the caller's from then on. An
// object that is not in the list is ignored.
void TfsItemList::Remove(TObject* obj)
{
    auto it = std::find(FItems.begin(), FItems.end(), obj);
    if (it != FItems.end())
        FItems.erase(it);
}

// ---- records ----------------------------------------------------------------------------------

TfsCustomVariable::TfsCustomVariable(const QString& name, TfsVarType typ, const QString& typeName)
    : Name(name), VarTyp(typ), TypeName(typeName), UpperName(name.toUpper())
{
}

// Assigning to a read-only record is silently ignored, not an error. The value is stored as it
// comes; converting it to the declared type is left to TfsVariable.
void TfsCustomVariable::SetValue(const Variant& value)
{
    if (!ReadOnly)
        Value = value;
}

Variant TfsCustomVariable::GetValue()
{
    return Value;
}

// The cast is unchecked: a record whose parameters are asked for may have only TfsParamItem
// children.
TfsParamItem* TfsCustomVariable::GetParam(int index) const
{
    return static_cast<TfsParamItem*>(Items(index));
}

// Gives the type's name as scripts write it. Classes and enumerations answer with their own type
// name, a constructor counts as Variant, and a type code not listed gives an empty text.
QString TfsCustomVariable::GetFullTypeName() const
{
    switch (VarTyp) {
    case fvtInt: return QStringLiteral("Integer");
    case fvtBool: return QStringLiteral("Boolean");
    case fvtFloat: return QStringLiteral("Extended");
    case fvtChar: return QStringLiteral("Char");
    case fvtString: return QStringLiteral("String");
    case fvtClass: return TypeName;
    case fvtArray: return QStringLiteral("Array");
    case fvtVariant: return QStringLiteral("Variant");
    case fvtEnum: return TypeName;
    case fvtConstructor: return QStringLiteral("Variant");
    case fvtInt64: return QStringLiteral("Int64");
    }
    return QString();
}

int TfsCustomVariable::GetNumberOfRequiredParams() const
{
    int result = 0;
    for (int i = 0; i < Count(); ++i)
        if (!GetParam(i)->Optional)
            ++result;
    return result;
}

namespace {

// Brings a value to the declared type on assignment, so an Extended variable given the integer 3
// holds a floating-point 3. Types not listed, such as Int64, Char, classes and Variant, keep the
// value unchanged.
Variant ConvertByType(const Variant& value, TfsVarType typ)
{
    switch (typ) {
    case fvtInt: return Variant(value.AsInteger());
    case fvtBool: return Variant(value.AsBoolean());
    case fvtFloat: return Variant(value.AsDouble());
    case fvtString: return Variant(value.AsString());
    default: return value;
    }
}

// Lets a hook supply the value at the moment of reading; the stored value stays as it is. Null
// from the hook means "no answer", so a hook cannot make a variable read as Null.
Variant Hooked(const TfsCustomVariable* record, const Variant& current)
{
    if (!record->ValueHook)
        return current;
    const Variant hooked = record->ValueHook(record->Name, record->VarTyp, current);
    return VarIsNull(hooked) ? current : hooked;
}

} // namespace

void TfsVariable::SetValue(const Variant& value)
{
    // The conversion is finished before the assignment, so one that throws leaves the old value in
    // place.
    if (!ReadOnly)
        Value = ConvertByType(value, VarTyp);
}

Variant TfsVariable::GetValue()
{
    return Hooked(this, Value);
}

void TfsStringVariable::SetValue(const Variant& value)
{
    // The text is kept in Str and not in the inherited Value, so it has to be read through
    // GetValue or Str.
    Str = value.AsString();
}

Variant TfsStringVariable::GetValue()
{
    return Hooked(this, Variant(Str));
}

TfsParamItem::TfsParamItem(const QString& name, TfsVarType typ, const QString& typeName,
                           bool optional, bool varParam)
    : TfsCustomVariable(name, typ, typeName), Optional(optional), VarParam(varParam)
{
}

// Runs the children in order. A stop is checked before a statement, the other flags after it, and
// a set flag ends this block. The flags are not reset here, so enclosing blocks of the same scope
// end too until a loop or call clears them. The loop walks the vector itself, so a running
// statement must not add or remove children of its own block.
void TfsStatement::Execute()
{
    TfsScript* scope = Scope;
    for (TObject* item : FItems) {
        if (scope && scope->StopRequested)
            break;
        static_cast<TfsStatement*>(item)->Execute();
        if (scope && (scope->BreakFlag || scope->ContinueFlag || scope->ExitFlag))
            break;
    }
}

void TfsStatement::RunLine()
{
    if (Scope)
        Scope->RunLine(UnitName, SourcePos);
}

// ---- procedures -------------------------------------------------------------------------------

TfsProcVariable::TfsProcVariable(const QString& name, TfsVarType typ, const QString& typeName,
                                 TfsScript* parentScript, bool isFunction)
    : TfsCustomVariable(name, typ, typeName), IsFunction(isFunction)
{
    // Makes the inherited SetValue ignore an assignment to the procedure's name.
    ReadOnly = true;
    // The local scope has no component owner and is freed by the destructor. ParentScript lets
    // names that are not local be found in the surrounding scopes.
    LocalScope = new TfsScript(nullptr);
    LocalScope->ParentScript = parentScript;
    if (parentScript)
        LocalScope->LateClassBinding = parentScript->LateClassBinding;
    if (isFunction) {
        // A function's return value is an ordinary variable of the local scope, which owns it;
        // Target is only a shortcut to it.
        auto* result = new TfsVariable(QStringLiteral("Result"), typ, typeName);
        LocalScope->Add(QStringLiteral("Result"), result);
        Target = result;
    }
}

TfsProcVariable::~TfsProcVariable()
{
    // The parameter records are this record's children, also listed in the local scope.
    for (int i = 0; i < Count(); ++i)
        LocalScope->Remove(Items(i));
    // Frees what is still listed there, Result among it. Had the parameters stayed in that list,
    // they would be freed here and once more as children of this record.
    delete LocalScope;
}

namespace {

thread_local int callDepth = 0;

} // namespace

// Measured by script_benchmark: one level of script call takes 1.1 KB of stack in an optimised
// build (1.5 KB when the call sits in a loop, a try block and an expression) and 2.8 KB (4.4 KB)
// in a debug build with the address sanitizer. 500 levels stay within about 2 MB even then, a
// quarter of the 8 MB stack of the main thread and of threads started with the default settings,
// which leaves room for deeper statement nesting and for the host's frames between the calls.
const int fsMaxCallDepth = 500;

// Reading the record's value is what runs the procedure. Nothing here assigns the parameters, so
// they must hold their arguments beforehand. There is one LocalScope per procedure, and a
// recursive call works on the same one, with the same Result record.
Variant TfsProcVariable::GetValue()
{
    // The depth counts nested calls of this thread across procedures and scripts. With 500 in
    // progress the next one throws, before CallState exists, so there is nothing to undo.
    if (callDepth >= fsMaxCallDepth)
        throw EStackOverflow(QStringLiteral("Stack overflow"));

    // Finds the enclosing main program, which records the scope now running. It may be null when
    // no scope on the way out is marked as one; the tracking is then skipped.
    TfsScript* mainProgram = LocalScope;
    while (mainProgram && !mainProgram->IsMainProgram)
        mainProgram = mainProgram->ParentScript;

    // Whatever way the body is left, the call leaves nothing set behind it.
    struct CallState
    {
        TfsProcVariable* proc;
        TfsScript* mainProgram;
        TfsScript* savedRunning;
        bool savedInCall;

        ~CallState()
        {
            TfsScript* local = proc->LocalScope;
            local->ExitFlag = false;
            local->StopRequested = false;
            local->BreakFlag = false;
            local->ContinueFlag = false;
            local->Running = false;
            if (mainProgram)
                mainProgram->RunningProgram = savedRunning;
            // Restored and not simply cleared: when a recursive call returns, the outer one is
            // still in progress and InCall must stay true.
            proc->InCall = savedInCall;
            --callDepth;
        }
    } state{this, mainProgram, mainProgram ? mainProgram->RunningProgram : nullptr, InCall};
    ++callDepth;

    InCall = true;
    // Written to the field directly, past the conversion to the result type. A function that never
    // sets Result therefore returns Unassigned, and not what an earlier call left there.
    if (IsFunction && Target)
        Target->Value = Unassigned;
    if (mainProgram)
        mainProgram->RunningProgram = LocalScope;
    LocalScope->ExitFlag = false;
    LocalScope->StopRequested = false;
    LocalScope->BreakFlag = false;
    LocalScope->ContinueFlag = false;
    LocalScope->Running = true;
    LocalScope->MainStatement()->Execute();
    // The result is copied out before CallState's destructor runs. It is taken from the field, so
    // no value hook is asked.
    if (IsFunction && Target)
        return Target->Value;
    return Null;
}

// ---- process-wide objects ---------------------------------------------------------------------

namespace {

// Kept outside EngineUnit so that it can still be read after that object has been destroyed at
// program end.
bool engineEnded = false;

// Process-wide state: the modules in loading order, their ranks, the shared global scope and the
// builder that Compile calls.
struct EngineUnit
{
    // The standard module comes first: every other module builds on its types.
    // The class-library modules that every scope of the engine has come next.
    QList<TfsRTTIModuleClass> modules{&fsModuleClass<TfsSysFunctions>, &fsModuleClass<IniRTTI::TFunctions>,
                                      &fsModuleClass<ClassesRTTI::TFunctions>};
    QHash<TfsRTTIModuleClass, int> ranks{{&fsModuleClass<TfsSysFunctions>, fsRankSys},
                                         {&fsModuleClass<IniRTTI::TFunctions>, fsRankIni},
                                         {&fsModuleClass<ClassesRTTI::TFunctions>, fsRankClasses}};
    std::unique_ptr<TfsScript> globalUnit;
    TfsProgramBuilder builder = fsBuildProgram;

    ~EngineUnit()
    {
        // The global scope goes while the engine still counts as alive, so code run by its
        // destruction can reach the module list. Only afterwards does Unit start to answer null.
        globalUnit.reset();
        engineEnded = true;
    }
};

// Created on first use. Callers must expect null, which they get once static destruction has ended
// the engine.
EngineUnit* Unit()
{
    static EngineUnit unit;
    return engineEnded ? nullptr : &unit;
}

} // namespace

// Inserts a module behind those of the same or a lower rank: with ranks 1, 2, 3 in the list, a new
// module of rank 2 goes to index 2. A scope that has already run AddRTTI does not receive it.
void fsRegisterRTTIModule(TfsRTTIModuleClass moduleClass, TfsModuleRank rank)
{
    QList<TfsRTTIModuleClass>* modules = fsRTTIModules();
    if (!modules || modules->contains(moduleClass))
        return;
    EngineUnit* unit = Unit();
    qsizetype at = 0;
    // A module put into the list without a rank counts as INT_MAX, so ranked ones are placed
    // before it.
    while (at < modules->size() && unit->ranks.value(modules->at(at), INT_MAX) <= rank)
        ++at;
    modules->insert(at, moduleClass);
    unit->ranks.insert(moduleClass, rank);
}

QList<TfsRTTIModuleClass>* fsRTTIModules()
{
    EngineUnit* unit = Unit();
    return unit ? &unit->modules : nullptr;
}

TfsScript* fsGlobalUnit()
{
    EngineUnit* unit = Unit();
    if (!unit)
        return nullptr;
    if (!unit->globalUnit) {
        // The scope is stored before its modules load, so a module constructor that asks for the
        // global unit gets this one and does not start a second. EngineUnit keeps the ownership.
        unit->globalUnit = std::make_unique<TfsScript>(nullptr);
        unit->globalUnit->AddRTTI();
    }
    return unit->globalUnit.get();
}

void fsSetProgramBuilder(TfsProgramBuilder builder)
{
    // An empty builder brings back the engine's own.
    if (EngineUnit* unit = Unit())
        unit->builder = builder ? std::move(builder) : TfsProgramBuilder(fsBuildProgram);
}

// ---- the scope --------------------------------------------------------------------------------

TfsScript::TfsScript(TComponent* owner)
    : TComponent(owner),
      FItems(new TStringList),
      FLines(new TStringList),
      FExecutableLines(new TStringList),
      FUnitSearchPath(new TStringList),
      FMainStatement(new TfsStatement(this, QString(), QString()))
{
    // FindLocal relies on the list's sorted lookup. Duplicates have to be accepted because AddRTTI
    // enters the modules under one and the same empty name.
    FItems->SetSorted(true);
    FItems->SetDuplicates(dupAccept);
    FUnitSearchPath->Add(QString());
}

TfsScript::~TfsScript()
{
    // Owned components go while the item list still exists; left to the base destructor, they
    // would be destroyed after it has been deleted.
    DestroyComponents();
    Clear();
    ClearRTTI();
    // Whatever is left (items registered under no rule of the two above cannot exist, but an
    // entry that is not a record is freed too).
    for (int i = FItems->Count() - 1; i >= 0; --i) {
        TObject* obj = FItems->Objects(i);
        FItems->Delete(i);
        delete obj;
    }
    delete FItems;
    delete FLines;
    delete FExecutableLines;
    delete FUnitSearchPath;
    delete FMainStatement;
}

// The scope takes ownership of the object. A record is stamped with the tag now in RegisteredBy,
// which later decides whether Clear keeps it. The name is not checked here; callers that want it
// unique call Find first.
void TfsScript::Add(const QString& name, TObject* obj)
{
    FItems->AddObject(name, obj);
    if (auto* record = dynamic_cast<TfsCustomVariable*>(obj))
        record->OwnerTag = RegisteredBy;
}

// Only takes the entry out; the object is not freed and must have another owner.
void TfsScript::Remove(TObject* obj)
{
    const int i = FItems->IndexOfObject(obj);
    if (i >= 0)
        FItems->Delete(i);
}

TfsCustomVariable* TfsScript::FindLocal(const QString& name) const
{
    int i;
    if (!FItems->Find(name, i))
        return nullptr;
    return dynamic_cast<TfsCustomVariable*>(FItems->Objects(i));
}

// The innermost scope wins, so a local name hides the same name further out.
TfsCustomVariable* TfsScript::Find(const QString& name) const
{
    for (const TfsScript* scope = this; scope; scope = scope->ParentScript)
        if (TfsCustomVariable* record = scope->FindLocal(name))
            return record;
    return nullptr;
}

TfsClassVariable* TfsScript::FindClass(const QString& name) const
{
    // The nearest record of that name decides: if it is not a class, the answer is null even when
    // an outer scope has a class of that name.
    return dynamic_cast<TfsClassVariable*>(Find(name));
}

namespace {

// Covers both what modules leave in a scope: the module objects themselves and the records that
// were stamped while AddRTTI ran.
bool IsModuleItem(TObject* obj)
{
    if (dynamic_cast<TfsRTTIModule*>(obj))
        return true;
    auto* record = dynamic_cast<TfsCustomVariable*>(obj);
    return record && record->OwnerTag == fsModuleOwner;
}

// Takes the items the rule chooses out of the list and frees them, last first. Freeing one may
// take others out of the list too, so the index is checked against the count each time.
template <class Rule>
void DeleteItems(TStringList* items, Rule chosen)
{
    for (int i = items->Count() - 1; i >= 0; --i) {
        // When a destructor has removed several entries, the index steps down until it is inside
        // the shortened list again.
        if (i >= items->Count())
            continue;
        TObject* obj = items->Objects(i);
        if (!chosen(obj))
            continue;
        // Taken out before the delete, so the list never holds a pointer to an object that is
        // being destroyed.
        items->Delete(i);
        delete obj;
    }
}

} // namespace

// Empties the main statement but keeps the object, which lives as long as the scope. The objects
// attached to the executable lines belong to the scope and are freed by hand.
void TfsScript::ClearCode()
{
    FMainStatement->Clear();
    for (int i = 0; i < FExecutableLines->Count(); ++i)
        delete FExecutableLines->Objects(i);
    FExecutableLines->Clear();
}

// Drops the script's own records, its code and the last error. Module items stay, so the scope can
// be compiled again without another AddRTTI.
void TfsScript::Clear()
{
    DeleteItems(FItems, [](TObject* obj) { return !IsModuleItem(obj); });
    ClearCode();
    CompileErrorAt.clear();
    CompileErrorText.clear();
    CompileErrorUnit.clear();
}

// Removes the records with exactly this tag; a null owner selects those added while no tag was
// set.
void TfsScript::RemoveItems(TfsOwnerTag owner)
{
    DeleteItems(FItems, [owner](TObject* obj) {
        auto* record = dynamic_cast<TfsCustomVariable*>(obj);
        return record && record->OwnerTag == owner;
    });
}

// Drops the code as well, because compiled statements may refer to the records just freed.
void TfsScript::ClearItems(TfsOwnerTag owner)
{
    RemoveItems(owner);
    ClearCode();
}

Variant TfsScript::GetVariables(const QString& name) const
{
    // An unknown name gives Null, which cannot be told apart from a variable that holds Null.
    TfsCustomVariable* record = Find(name);
    return record ? record->GetValue() : Null;
}

// Assigns to the nearest record of that name, which may be in an outer scope. An unknown name is
// declared as a Variant in this scope.
void TfsScript::SetVariables(const QString& name, const Variant& value)
{
    if (TfsCustomVariable* record = Find(name))
        record->SetValue(value);
    else
        AddVariable(name, QStringLiteral("Variant"), value);
}

void TfsScript::SetLines(const TStrings* lines)
{
    FLines->Clear();
    if (lines)
        for (int i = 0; i < lines->Count(); ++i)
            FLines->Add(lines->Strings(i));
}

// ---- registration -----------------------------------------------------------------------------

TfsClassVariable* TfsScript::AddClass(TClass hostClass, const QString& ancestorName)
{
    // Null means that nothing was registered, either for want of a class or because the name is
    // known here or further out. Callers test the result before adding members.
    if (!hostClass || Find(hostClass->ClassName))
        return nullptr;
    auto* record = new TfsClassVariable(hostClass, ancestorName);
    record->Scope = this;
    Add(record->Name, record);
    // The default property is copied once, so the ancestor must be registered with it beforehand.
    // This record is already in the list, and the last test covers a class that names itself as
    // its ancestor.
    if (TfsClassVariable* ancestor = FindClass(ancestorName); ancestor && ancestor != record)
        record->DefaultProperty = ancestor->DefaultProperty;
    return record;
}

void TfsScript::AddConst(const QString& name, const QString& typeName, const Variant& value)
{
    if (Find(name))
        return;
    // Held by a unique_ptr until Add takes it over, since converting the value may throw.
    auto record = std::make_unique<TfsVariable>(name, StrToVarType(typeName, this), typeName);
    record->SetValue(value);
    // Set only after SetValue, which ignores read-only records.
    record->ReadOnly = true;
    Add(name, record.release());
}

void TfsScript::AddVariable(const QString& name, const QString& typeName, const Variant& value)
{
    if (Find(name))
        return;
    auto record = std::make_unique<TfsVariable>(name, StrToVarType(typeName, this), typeName);
    record->SetValue(value);
    // The hook is taken over at registration, so changing OnGetVarValue later does not affect
    // variables already added.
    record->ValueHook = OnGetVarValue;
    Add(name, record.release());
}

void TfsScript::AddObject(const QString& name, TObject* obj)
{
    // The type is the object's actual class; a null object is declared as TObject.
    AddVariable(name, obj ? obj->ClassName() : QStringLiteral("TObject"), fsObjectToVariant(obj));
}

void TfsScript::AddType(const QString& typeName, TfsVarType typ)
{
    if (Find(typeName))
        return;
    Add(typeName, new TfsTypeVariable(typeName, typ, QString()));
}

// Registers the type name and then a read-only constant for each listed name. For "a,b,c" an
// enumeration gives 0, 1, 2 and a set gives 1, 2, 4, so that set members can be combined as bits.
void TfsScript::AddEnumValues(const QString& typeName, const QString& names, bool asSet)
{
    Add(typeName, new TfsVariable(typeName, fvtEnum, typeName));
    TStringList list;
    list.SetCommaText(names);
    qint64 value = asSet ? 1 : 0;
    for (int i = 0; i < list.Count(); ++i) {
        const QString name = list.Strings(i).trimmed();
        auto* record = new TfsVariable(name, fvtEnum, typeName);
        record->Value = Variant(qint32(value));
        record->ReadOnly = true;
        Add(name, record);
        value = asSet ? value * 2 : value + 1;
    }
}

void TfsScript::AddEnum(const QString& typeName, const QString& names)
{
    AddEnumValues(typeName, names, false);
}

void TfsScript::AddEnumSet(const QString& typeName, const QString& names)
{
    AddEnumValues(typeName, names, true);
}

void TfsScript::AddMethod(const QString& declaration, const TfsCallMethodNewEvent& handler,
                          const QString& category, const QString& description)
{
    // The helper takes the method's name from the declaration text, and the record is entered
    // under it. The two overloads differ only in which handler field they fill.
    auto* record = new TfsMethodHelper(declaration, this);
    record->HandlerEx = handler;
    record->Description = description.isEmpty() ? record->Name : description;
    record->Category = category;
    Add(record->Name, record);
}

void TfsScript::AddMethod(const QString& declaration, const TfsCallMethodEvent& handler,
                          const QString& category, const QString& description)
{
    auto* record = new TfsMethodHelper(declaration, this);
    record->Handler = handler;
    record->Description = description.isEmpty() ? record->Name : description;
    record->Category = category;
    Add(record->Name, record);
}

void TfsScript::AddComponent(TComponent* component)
{
    if (!component)
        return;
    TfsClassVariable* record = FindClass(component->ClassName());
    if (!record) {
        QString ancestor;
        // Finds the nearest known base for an unregistered class. The names are tried in this
        // order against the whole parent chain; with no match the component is not added at all.
        for (const char* name : {"TForm", "TDataModule", "TFrame"}) {
            for (TClass c = component->ClassType(); c && ancestor.isEmpty(); c = c->Parent)
                if (c->ClassName == QLatin1String(name))
                    ancestor = c->ClassName;
            if (!ancestor.isEmpty())
                break;
        }
        if (ancestor.isEmpty())
            return;
        record = AddClass(component->ClassType(), ancestor);
    }
    // Can still be null here: AddClass refuses a name already used by a record that is not a
    // class. The child components are skipped then, but the variable is added.
    if (record)
        for (int i = 0; i < component->ComponentCount(); ++i)
            record->AddComponent(component->Components(i));
    AddObject(component->Name(), component);
}

void TfsScript::AddForm(TComponent* form)
{
    AddComponent(form);
}

// ---- binding modules --------------------------------------------------------------------------

void TfsScript::AddRTTI()
{
    if (RTTILoaded)
        return;
    QList<TfsRTTIModuleClass>* modules = fsRTTIModules();
    // Whatever the module constructors add from here on is stamped as theirs, so that Clear keeps
    // it and ClearRTTI can find it.
    RegisteredBy = fsModuleOwner;
    try {
        // Constructing a module registers its types, so the list's order is the order in which
        // names become known. A constructor must not change the list while this loop walks it.
        if (modules)
            for (TfsRTTIModuleClass moduleClass : *modules)
                Add(QString(), moduleClass(this));
    } catch (...) {
        // With the tag left set, records added later would pass for module items and Clear would
        // keep them.
        RegisteredBy = nullptr;
        throw;
    }
    RegisteredBy = nullptr;
    RTTILoaded = true;
}

void TfsScript::ClearRTTI()
{
    if (!RTTILoaded)
        return;
    DeleteItems(FItems, IsModuleItem);
    // Allows AddRTTI to load the modules again.
    RTTILoaded = false;
}

// ---- compilation ------------------------------------------------------------------------------

void TfsScript::SetCompileError(const QString& text, const QString& at, const QString& unitName)
{
    CompileErrorText = text;
    CompileErrorAt = at;
    CompileErrorUnit = unitName;
}

// The builder reports compile errors through CompileErrorText, so that text is cleared first and
// its being empty afterwards means success. Exceptions the builder lets out pass through to the
// caller.
bool TfsScript::Compile()
{
    CompileErrorText.clear();
    const QString grammar = fsGetLanguage(SyntaxType);
    EngineUnit* unit = Unit();
    // Also the case once the engine has ended, when Unit answers null.
    if (!unit || !unit->builder)
        throw Exception(QStringLiteral("No script parser is installed"));
    unit->builder(this, grammar, FLines->Text());
    if (!CompileErrorText.isEmpty())
        return false;
    // Drops a position left by an earlier failed compile; after a failure it is kept for the
    // caller.
    CompileErrorAt.clear();
    return true;
}
