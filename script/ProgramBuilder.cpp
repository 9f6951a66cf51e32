// The program builder: the back half of TfsILParser. It walks the IL script and builds records,
// statements, expressions and designator chains into a scope. Every semantic error is an
// Exception raised with FPosition naming the element being read; ParseILScript turns the first one
// into the script's compile error.

#include "script/ILParser.h"

#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "script/Designators.h"
#include "script/Expressions.h"
#include "script/ObjectHandles.h"
#include "script/OleHelper.h"
#include "script/Statements.h"
#include "script/VarTypes.h"

#include <memory>

namespace {

// Deleter for things under construction. When an Exception interrupts the build, the half-built
// statement, expression or chain is freed; release() hands it over once its new owner takes it.
struct FreeObject
{
    void operator()(TObject* obj) const { fsFreeObject(obj); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeObject>;

bool Is(const TfsXMLItem* item, QLatin1StringView name)
{
    return item->Name().compare(name, Qt::CaseInsensitive) == 0;
}

QString Quoted(const QString& name)
{
    return u'\'' + name + u'\'';
}

[[noreturn]] void Undeclared(const QString& name)
{
    throw Exception(SIdUndeclared + Quoted(name));
}

// The first child of that name, or nullptr.
TfsXMLItem* Child(const TfsXMLItem* item, QLatin1StringView name)
{
    for (int i = 0; i < item->Count(); ++i)
        if (Is(item->Items(i), name))
            return item->Items(i);
    return nullptr;
}

// The records whose value may be read while the program is being built: reading them has no
// effect. Functions, host methods and properties would run with arguments that are not theirs.
bool ReadableAtCompileTime(const TfsCustomVariable* record)
{
    return dynamic_cast<const TfsVariable*>(record) || dynamic_cast<const TfsParamItem*>(record);
}

// An automation object held in a Variant: the rest of the chain becomes automation calls.
bool IsAutomationObject(const Variant& value)
{
    return VarType(value) == varDispatch;
}

// Puts one link at the end of the chain. The chain gets the link, while the record stays with the
// scope or class it came from.
TfsDesignatorItem* AddLink(TfsDesignator* designator, TfsCustomVariable* record, const QString& pos)
{
    auto* link = new TfsDesignatorItem;
    link->LinkRecord = record;
    link->SourcePos = pos;
    designator->Add(link);
    return link;
}

// Gives nullptr for a chain without links; DoDesignator relies on this to pass over an expr that
// comes before the first node.
TfsDesignatorItem* LastLink(const TfsDesignator* designator)
{
    return designator->Count() ? designator->GetItem(designator->Count() - 1) : nullptr;
}

// The shortcut class for the chain's kind, holding its links; the chain itself when none fits.
TfsDesignator* Shortcut(Owned<TfsDesignator> designator)
{
    TfsDesignator* shortcut = nullptr;
    switch (designator->Kind) {
    case dkVariable: shortcut = new TfsVariableDesignator(designator->Scope); break;
    case dkStringArray: shortcut = new TfsStringDesignator(designator->Scope); break;
    case dkArray: shortcut = new TfsArrayDesignator(designator->Scope); break;
    case dkOther: return designator.release();
    }
    // The original chain is still owned by the parameter and is freed on return, so the shortcut
    // has to take the links before that.
    shortcut->Borrow(designator.get());
    return shortcut;
}

// The value a variable has before any initial value is applied: False, an empty string, 0, or Null
// for the remaining types, Variant among them. A class variable starts at 0, which is the handle
// of no object.
Variant StartValue(TfsVarType typ)
{
    switch (typ) {
    case fvtBool: return Variant(false);
    case fvtChar:
    case fvtString: return Variant(QString());
    case fvtInt:
    case fvtFloat:
    case fvtClass:
    case fvtInt64: return Variant(0);
    default: return Null;
    }
}

// Reads an IL document; a damaged one, one cut short inside an open element and one that is no
// program raise the reader's error.
void ReadILDocument(TStream* stream, TfsXMLDocument* document)
{
    document->Clear();
    TfsXMLReader reader(stream);
    reader.ReadHeader();
    if (!reader.ReadRootItem(document->Root()) || reader.Truncated()
        || !Is(document->Root(), QLatin1StringView("program")))
        throw Exception(QStringLiteral("Invalid file format"));
}

} // namespace

// ---- the whole program ------------------------------------------------------------------------

void TfsILParser::ParseILScript()
{
    // Entries and a unit name left from an earlier build would make names resolve against the
    // wrong with-block and errors name the wrong unit.
    FWithList.clear();
    FScript->CompileErrorUnit.clear();
    FBuildUnit.clear();
    FPosition.clear();
    try {
        DoProgram(FILScript->Root(), FScript);
        FScript->CompileErrorAt.clear();
    } catch (const Exception& e) {
        // An error without a message must not pass for success.
        FScript->CompileErrorText = e.Message().isEmpty() ? e.ClassName() : e.Message();
        FScript->CompileErrorAt = FPosition;
        // DoUses puts the unit name back only on its normal way out, so after an exception
        // FBuildUnit still names the unit in which the error was raised.
        FScript->CompileErrorUnit = FBuildUnit;
    }
    FWithList.clear();
}

bool TfsILParser::LoadILScript(TStream* stream)
{
    try {
        ReadILDocument(stream, FILScript.get());
        return true;
    } catch (const Exception& e) {
        // A document that was read halfway is emptied, and the error is recorded without a
        // position, since no element has been built yet.
        FILScript->Clear();
        FScript->SetCompileError(e.Message(), QString());
        return false;
    }
}

// Builds one block into a scope: the whole program, a unit or the body of a routine. The first
// pass declares the routines, the second builds the statements and, through DoStmt, the routine
// bodies. FProgRoot names the block meanwhile, because FindType looks there first for type
// aliases; a nested call puts the outer block back when it is done.
void TfsILParser::DoProgram(TfsXMLItem* element, TfsScript* scope)
{
    TfsXMLItem* const savedRoot = FProgRoot;
    FProgRoot = element;
    DeclareProcedures(element, scope);
    DoCompoundStmt(element, scope, scope->MainStatement());
    FProgRoot = savedRoot;
}

// Procedures and functions are declared before any body is built, so that calls may precede
// declarations; languages whose functions are statements declare them inside the main block.
void TfsILParser::DeclareProcedures(TfsXMLItem* element, TfsScript* scope)
{
    for (int i = 0; i < element->Count(); ++i) {
        TfsXMLItem* child = element->Items(i);
        if (Is(child, QLatin1StringView("procedure")))
            DoProc1(child, scope);
        else if (Is(child, QLatin1StringView("function")))
            DoFunc1(child, scope);
        else if (Is(child, QLatin1StringView("compoundstmt")))
            DeclareProcedures(child, scope);
    }
}

// Adds the children to the block it is given, without opening a new block or scope. A compoundstmt
// inside another therefore adds its statements to the same list, and a variable declared in it
// belongs to the surrounding scope.
void TfsILParser::DoCompoundStmt(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    for (int i = 0; i < element->Count(); ++i)
        DoStmt(element->Items(i), scope, statement);
}

// Chooses the builder by element name. The table holds those that may add to the statement block;
// uses, const and routines work on the scope alone and are compared by name after it. An element
// found in neither place, such as the name or parameters of a routine, is passed over without an
// error, which lets DoProgram be given a whole routine element.
void TfsILParser::DoStmt(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    using Handler = void (TfsILParser::*)(TfsXMLItem*, TfsScript*, TfsStatement*);
    static const QHash<QString, Handler> handlers = {
        {QStringLiteral("assignstmt"), &TfsILParser::DoAssign},
        {QStringLiteral("callstmt"), &TfsILParser::DoCall},
        {QStringLiteral("ifstmt"), &TfsILParser::DoIf},
        {QStringLiteral("casestmt"), &TfsILParser::DoCase},
        {QStringLiteral("forstmt"), &TfsILParser::DoFor},
        {QStringLiteral("vbforstmt"), &TfsILParser::DoVbFor},
        {QStringLiteral("cppforstmt"), &TfsILParser::DoCppFor},
        {QStringLiteral("whilestmt"), &TfsILParser::DoWhile},
        {QStringLiteral("repeatstmt"), &TfsILParser::DoRepeat},
        {QStringLiteral("trystmt"), &TfsILParser::DoTry},
        {QStringLiteral("break"), &TfsILParser::DoBreak},
        {QStringLiteral("continue"), &TfsILParser::DoContinue},
        {QStringLiteral("exit"), &TfsILParser::DoExit},
        {QStringLiteral("return"), &TfsILParser::DoReturn},
        {QStringLiteral("with"), &TfsILParser::DoWith},
        {QStringLiteral("delete"), &TfsILParser::DoDelete},
        {QStringLiteral("compoundstmt"), &TfsILParser::DoCompoundStmt},
        {QStringLiteral("var"), &TfsILParser::DoVar},
    };
    // The keys of the table are in lower case, so the name has to be as well.
    const QString name = element->Name().toLower();
    if (Handler handler = handlers.value(name)) {
        (this->*handler)(element, scope, statement);
    } else if (name == u"uses") {
        DoUses(element, scope);
    } else if (name == u"const") {
        DoConst(element, scope);
    } else if (name == u"procedure" || name == u"function") {
        DoProc2(element, scope);
    }
}

template <class T>
T* TfsILParser::NewStatement(TfsXMLItem* element, TfsScript* scope)
{
    // Until a part of the statement sets its own position, an error points at the statement as a
    // whole.
    ErrorPos(element);
    return new T(scope, FBuildUnit, element->Prop(QStringLiteral("pos")));
}

// Callers release their pointer into this call, so from here on the block holds the statement. The
// script is told the unit and position of the statement at the same time. A case selector does not
// come this way: DoCase adds it to its case statement directly.
void TfsILParser::Append(TfsStatement* block, TfsStatement* statement)
{
    block->Add(statement);
    FScript->AddCodeLine(FBuildUnit, statement->SourcePos);
}

// ---- declarations -----------------------------------------------------------------------------

void TfsILParser::DoVar(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    for (int i = 0; i < element->Count(); ++i) {
        TfsXMLItem* child = element->Items(i);
        if (!Is(child, QLatin1StringView("ident")))
            continue;
        ErrorPos(child);
        const QString name = child->Prop(QStringLiteral("text"));
        CheckIdent(scope, name);
        // The name enters the scope after CreateVar has read the type, bounds and initial value,
        // so those expressions are resolved without the variable being declared.
        scope->Add(name, CreateVar(element, scope, false, false, statement, i));
    }
}

// Makes the record for one name of a var element; the caller adds it to a scope. nameIndex tells
// which child holds the name, since several names can share one element. Given a statement block,
// the initial value becomes an assignment in that block. Without one, as for a parameter, it is
// calculated now and stored in the record.
TfsCustomVariable* TfsILParser::CreateVar(TfsXMLItem* element, TfsScript* scope, bool varParam,
                                          bool isParam, TfsStatement* statement, int nameIndex)
{
    // Saved first, because reading the type, bounds and initial value moves FPosition, while the
    // record and its assignment should point at the name.
    const QString sourcePos = FPosition;
    const TfsXMLItem* nameItem = element->Items(nameIndex);
    const QString name = nameItem->Prop(QStringLiteral("text"));

    // The type used when the element has no type child.
    QString typeName = QStringLiteral("Variant");
    int typeIndex = -1;
    for (int i = 0; i < element->Count() && typeIndex < 0; ++i)
        if (Is(element->Items(i), QLatin1StringView("type")))
            typeIndex = i;
    if (typeIndex >= 0) {
        ErrorPos(element->Items(typeIndex));
        typeName = element->Items(typeIndex)->Prop(QStringLiteral("text"));
    }
    // A type written before the names (int a[3], b = 1) leaves each name its own array and
    // initial value; one written after them (a, b: Integer = 0) applies them to every name.
    TfsXMLItem* arrayItem = nullptr;
    TfsXMLItem* initItem = nullptr;
    // Take the children type, a, array, b, init. For a, at index 1, the scan finds the array and
    // stops at b, so a gets no initial value. For b, at index 3, it finds only the init. With the
    // children a, b, type, init the type is not at index 0, so the scan for a goes past b and both
    // names find the init.
    for (int i = nameIndex + 1; i < element->Count(); ++i) {
        TfsXMLItem* child = element->Items(i);
        if (typeIndex == 0 && Is(child, QLatin1StringView("ident")))
            break;
        if (!arrayItem && Is(child, QLatin1StringView("array")))
            arrayItem = child;
        else if (!initItem && Is(child, QLatin1StringView("init")))
            initItem = child;
    }

    // FindType may replace typeName by the type that an alias stands for, so the records below
    // carry the resolved name.
    TfsVarType typ = FindType(typeName);
    Variant value = StartValue(typ);
    Owned<TfsArrayHelper> accessor;
    if (arrayItem) {
        ErrorPos(arrayItem);
        QList<int> bounds;
        for (int i = 0; i < arrayItem->Count(); ++i) {
            TfsXMLItem* dim = arrayItem->Items(i);
            if (!Is(dim, QLatin1StringView("dim")))
                continue;
            QList<int> pair;
            for (int k = 0; k < dim->Count(); ++k)
                if (Is(dim->Items(k), QLatin1StringView("expr"))) {
                    // The bound is calculated while the program is being built, so it uses the
                    // values that names have now, such as those of constants declared earlier.
                    Owned<TfsExpression> bound(DoExpression(dim->Items(k), scope));
                    pair.append(bound->GetValue().AsInteger());
                }
            // VarArrayCreate takes a low and a high bound per dimension. A single expression is a
            // size, so 3 gives 0 and 2; two expressions are the limits themselves, so 1 and 10
            // stay 1 and 10.
            if (pair.size() == 1)
                bounds << 0 << pair[0] - 1;
            else if (pair.size() == 2)
                bounds << pair[0] << pair[1];
        }
        // Without a usable dimension the array gets the single element 0.
        if (bounds.isEmpty())
            bounds << 0 << 0;
        // Reading the bounds left FPosition inside their expressions; an error from creating the
        // array belongs to the array element.
        ErrorPos(arrayItem);
        value = VarArrayCreate(bounds, varVariant);
        // The accessor takes the element type, so it has to be made before typ becomes fvtArray,
        // the type of the record itself. Two bounds make one dimension: a list of four numbers
        // gives 2.
        accessor.reset(new TfsArrayHelper(QString(), int(bounds.size() / 2), typ, typeName));
        typ = fvtArray;
    }

    Owned<TfsExpression> init;
    if (initItem) {
        ErrorPos(initItem);
        TfsXMLItem* expression = Child(initItem, QLatin1StringView("expr"));
        init.reset(DoExpression(expression ? expression : initItem, scope));
        if (!statement) {
            // The real record does not exist yet, so a temporary one of the declared type serves
            // as the target of the check. Emptying init afterwards keeps the assignment at the end
            // of the method from being built.
            TfsVariable declared(QString(), typ, typeName);
            CheckTypeCompatibility(&declared, init.get());
            value = init->GetValue();
            init.reset();
        }
    }

    Owned<TfsCustomVariable> record;
    if (isParam)
        record.reset(new TfsParamItem(name, typ, typeName, initItem != nullptr, varParam));
    else if (typ == fvtChar || typ == fvtString)
        record.reset(new TfsStringVariable(name, typ, typeName));
    else
        record.reset(new TfsVariable(name, typ, typeName));
    if (typ == fvtArray || isParam)
        record->Value = value;
    else
        record->SetValue(value);
    // The scope holds the accessor under an empty name and the record merely points to it.
    // DoLaterNode follows Target when brackets come after the array.
    if (accessor) {
        record->Target = accessor.get();
        scope->Add(QString(), accessor.release());
    }
    record->SourcePos = sourcePos;
    record->UnitName = FBuildUnit;
    record->ValueHook = FScript->OnGetVarValue;

    // An initial value of a variable is assigned where the declaration stands.
    if (init) {
        Owned<TfsAssignmentStmt> assign(new TfsAssignmentStmt(scope, FBuildUnit, element->Prop(QStringLiteral("pos"))));
        Owned<TfsDesignator> target(new TfsVariableDesignator(scope));
        // The record is not in the scope yet, so the target chain is put together by hand;
        // DoDesignator would look the name up and miss it.
        AddLink(target.get(), record.get(), sourcePos);
        target->Finalize();
        CheckTypeCompatibility(record.get(), init.get());
        assign->LeftSide = target.release();
        assign->RightSide = init.release();
        assign->Optimize();
        Append(statement, assign.release());
    }
    return record.release();
}

void TfsILParser::DoConst(TfsXMLItem* element, TfsScript* scope)
{
    if (element->Count() < 2)
        return;
    TfsXMLItem* ident = element->Items(0);
    ErrorPos(ident);
    const QString name = ident->Prop(QStringLiteral("text"));
    CheckIdent(scope, name);
    // The constant is calculated once, during the build, and takes its type from the expression.
    // Its name is added last, so the expression is resolved without it.
    Owned<TfsExpression> expression(DoExpression(element->Items(1), scope));
    const Variant value = expression->GetValue();
    auto* record = new TfsVariable(name, expression->VarTyp, expression->TypeName);
    record->SetValue(value);
    // Set after the value has been stored. CounterOf tests this flag and refuses a constant as a
    // loop counter.
    record->ReadOnly = true;
    record->SourcePos = element->Prop(QStringLiteral("pos"));
    record->UnitName = FBuildUnit;
    scope->Add(name, record);
}

// DeclareProc calls this for each child of a routine, and a child that is not a parameters element
// is left alone. A varparams mark makes the whole next group by reference, a varparam mark just
// the next name: the children varparam, a, b give a by reference and b by value.
void TfsILParser::DoParameters(TfsXMLItem* element, TfsProcVariable* proc)
{
    if (!Is(element, QLatin1StringView("parameters")))
        return;
    TfsScript* local = proc->LocalScope;
    bool groupByRef = false;
    for (int i = 0; i < element->Count(); ++i) {
        TfsXMLItem* group = element->Items(i);
        if (Is(group, QLatin1StringView("varparams"))) {
            groupByRef = true;
            continue;
        }
        if (!Is(group, QLatin1StringView("var")))
            continue;
        bool nameByRef = false;
        for (int k = 0; k < group->Count(); ++k) {
            TfsXMLItem* child = group->Items(k);
            if (Is(child, QLatin1StringView("varparam"))) {
                nameByRef = true;
                continue;
            }
            if (!Is(child, QLatin1StringView("ident")))
                continue;
            ErrorPos(child);
            const QString name = child->Prop(QStringLiteral("text"));
            CheckIdent(local, name);
            // The cast holds because isParam is true, and for that CreateVar makes a TfsParamItem.
            // No statement block is passed, so an initial value is calculated now and ends up in
            // Value.
            auto* param = static_cast<TfsParamItem*>(
                CreateVar(group, local, groupByRef || nameByRef, true, nullptr, k));
            // CheckArguments passes this value when a call leaves the argument out.
            param->DefaultValue = param->Value;
            // The same record goes into two lists: the routine's parameters, found by position,
            // and its local scope, found by name from the body.
            proc->Add(param);
            local->Add(name, param);
            nameByRef = false;
        }
        groupByRef = false;
    }
}

void TfsILParser::DoProc1(TfsXMLItem* element, TfsScript* scope)
{
    // A procedure gets a nominal integer type; the last argument is what marks it as having no
    // result.
    DeclareProc(element, scope, fvtInt, QString(), false);
}

void TfsILParser::DoFunc1(TfsXMLItem* element, TfsScript* scope)
{
    // A function written without a type answers a Variant.
    TfsVarType typ = fvtVariant;
    QString typeName;
    bool isFunction = true;
    if (TfsXMLItem* typeItem = Child(element, QLatin1StringView("type"))) {
        ErrorPos(typeItem);
        typeName = typeItem->Prop(QStringLiteral("text"));
        // Compared before the alias turns "void" into "integer".
        isFunction = typeName.compare(u"void", Qt::CaseInsensitive) != 0;
        typ = FindType(typeName);
    }
    DeclareProc(element, scope, typ, typeName, isFunction);
}

// Makes the record of a routine with its parameters but without its body, which DoProc2 builds in
// the second pass. The parameters go into the routine's own local scope, so they may repeat names
// of the scope around it.
void TfsILParser::DeclareProc(TfsXMLItem* element, TfsScript* scope, TfsVarType typ, const QString& typeName,
                              bool isFunction)
{
    TfsXMLItem* nameItem = Child(element, QLatin1StringView("name"));
    if (!nameItem)
        return;
    ErrorPos(nameItem);
    const QString name = nameItem->Prop(QStringLiteral("text"));
    CheckIdent(scope, name);
    auto* proc = new TfsProcVariable(name, typ, typeName, scope, isFunction);
    proc->SourcePos = element->Prop(QStringLiteral("pos"));
    proc->UnitName = FBuildUnit;
    scope->Add(name, proc);
    for (int i = 0; i < element->Count(); ++i)
        DoParameters(element->Items(i), proc);
}

// Builds the body of a routine into the local scope that DeclareProc made for it. The current
// scope is searched before FindVar looks further, so a nested routine wins over an outer one of
// the same name. A name that belongs to something other than a routine is reported as undeclared.
void TfsILParser::DoProc2(TfsXMLItem* element, TfsScript* scope)
{
    TfsXMLItem* nameItem = Child(element, QLatin1StringView("name"));
    if (!nameItem)
        return;
    ErrorPos(nameItem);
    const QString name = nameItem->Prop(QStringLiteral("text"));
    TfsCustomVariable* record = scope->FindLocal(name);
    auto* proc = dynamic_cast<TfsProcVariable*>(record ? record : FindVar(scope, name));
    if (!proc)
        Undeclared(name);
    DoProgram(element, proc->LocalScope);
}

// Builds a unit straight into the scope that uses it, so the unit's names become names of that
// scope. IL text supplied by OnGetILUnit takes the place of the element's own children; without
// such text the children are built.
void TfsILParser::DoUses(TfsXMLItem* element, TfsScript* scope)
{
    const QString savedUnit = FBuildUnit;
    // Records, statements and code lines made from here on carry this unit's name.
    FBuildUnit = element->Prop(QStringLiteral("unit"));
    QString ilText;
    if (FScript->OnGetILUnit)
        FScript->OnGetILUnit(FScript, FBuildUnit, ilText);
    if (!ilText.isEmpty()) {
        // The tree of the unit ends with this block. That is enough, because a chain to be bound
        // later keeps its own copy of its element.
        TfsXMLDocument unit;
        TStringStream stream(ilText.toUtf8());
        ReadILDocument(&stream, &unit);
        DoProgram(unit.Root(), scope);
    } else {
        for (int i = 0; i < element->Count(); ++i)
            DoProgram(element->Items(i), scope);
    }
    FBuildUnit = savedUnit;
}

// ---- statements -------------------------------------------------------------------------------

void TfsILParser::DoAssign(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    ErrorPos(element);
    if (element->Count() < 2)
        return;
    const QString pos = element->Prop(QStringLiteral("pos"));
    Owned<TfsDesignator> target(DoDesignator(element->Items(0), scope));
    if (target->ReadOnly) {
        ErrorPos(element->Items(0));
        throw Exception(SLeftCantAssigned);
    }
    // The children are target and value, or target, modificator and value. With a modificator the
    // value is child 2, otherwise child 1, and a single blank stands for a plain assignment.
    int expressionIndex = 1;
    QString code = QStringLiteral(" ");
    if (element->Count() > 2 && Is(element->Items(1), QLatin1StringView("modificator"))) {
        code = element->Items(1)->Prop(QStringLiteral("text"));
        expressionIndex = 2;
    }
    TfsXMLItem* source = element->Items(expressionIndex);
    Owned<TfsExpression> value(DoExpression(source, scope));
    // Reading the value moved the position to its last part; a type error should point at its
    // beginning.
    ErrorPos(source);
    CheckTypeCompatibility(target.get(), value.get());
    // Just the plain assignment is offered to Optimize, and code goes with it: the statement class
    // is chosen below by what code holds afterwards. An assignment that came with + skips this
    // step and becomes a TfsAssignPlusStmt.
    if (code == u" ")
        value->Optimize(target.get(), code);

    Owned<TfsAssignmentStmt> assign;
    if (code == u"+")
        assign.reset(new TfsAssignPlusStmt(scope, FBuildUnit, pos));
    else if (code == u"-")
        assign.reset(new TfsAssignMinusStmt(scope, FBuildUnit, pos));
    else if (code == u"*")
        assign.reset(new TfsAssignMulStmt(scope, FBuildUnit, pos));
    else if (code == u"/")
        assign.reset(new TfsAssignDivStmt(scope, FBuildUnit, pos));
    else
        assign.reset(new TfsAssignmentStmt(scope, FBuildUnit, pos));
    assign->LeftSide = target.release();
    assign->RightSide = value.release();
    assign->Optimize();
    Append(statement, assign.release());
}

void TfsILParser::DoCall(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    if (element->Count() < 1)
        return;
    Owned<TfsCallStmt> call(NewStatement<TfsCallStmt>(element, scope));
    call->Callee = DoDesignator(element->Items(0), scope);
    // A second child is a postfix operator. It changes what it stands on, so a read-only callee is
    // refused as the target of an assignment would be.
    if (element->Count() > 1) {
        call->Postfix = element->Items(1)->Prop(QStringLiteral("text"));
        if (call->Callee->ReadOnly) {
            ErrorPos(element->Items(0));
            throw Exception(SLeftCantAssigned);
        }
    }
    Append(statement, call.release());
}

void TfsILParser::DoIf(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    if (element->Count() < 1)
        return;
    // The if statement is itself the block of its then branch; the else branch has a block of its
    // own in ElsePart.
    Owned<TfsIfStmt> ifStmt(NewStatement<TfsIfStmt>(element, scope));
    ifStmt->Test = DoExpression(element->Items(0), scope);
    for (int i = 1; i < element->Count(); ++i) {
        TfsXMLItem* part = element->Items(i);
        if (Is(part, QLatin1StringView("thenstmt")))
            DoCompoundStmt(part, scope, ifStmt.get());
        else if (Is(part, QLatin1StringView("elsestmt")))
            DoCompoundStmt(part, scope, ifStmt->ElsePart);
    }
    Append(statement, ifStmt.release());
}

void TfsILParser::DoCase(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    if (element->Count() < 1)
        return;
    Owned<TfsCaseStmt> caseStmt(NewStatement<TfsCaseStmt>(element, scope));
    caseStmt->Selector = DoExpression(element->Items(0), scope);
    const int n = element->Count();
    for (int i = 1; i < n; ++i) {
        TfsXMLItem* branch = element->Items(i);
        // An element that is no caseselector counts as the else branch, and just in last place. A
        // branch needs exactly two children, the set of values and one statement.
        if (!Is(branch, QLatin1StringView("caseselector"))) {
            if (i == n - 1)
                DoStmt(branch, scope, caseStmt->ElsePart);
            continue;
        }
        if (branch->Count() != 2)
            continue;
        // The selector is a block as well: the statement of the branch is built into it before it
        // joins the case statement.
        Owned<TfsCaseSelector> selector(NewStatement<TfsCaseSelector>(branch, scope));
        selector->Values = DoSet(branch->Items(0), scope);
        DoStmt(branch->Items(1), scope, selector.get());
        caseStmt->Add(selector.release());
    }
    Append(statement, caseStmt.release());
}

// Resolves a loop counter and answers the record without handing over ownership. It must be a
// variable of a numeric type or a Variant. In a language without declarations FindVar creates an
// unknown counter as a Variant, which passes the test.
TfsCustomVariable* TfsILParser::CounterOf(TfsXMLItem* ident, TfsScript* scope)
{
    ErrorPos(ident);
    TfsCustomVariable* counter = FindVar(scope, ident->Prop(QStringLiteral("text")));
    const TfsVarType typ = counter->VarTyp;
    if (!dynamic_cast<TfsVariable*>(counter)
        || (typ != fvtInt && typ != fvtFloat && typ != fvtVariant && typ != fvtInt64))
        throw Exception(SForError);
    // The loop stores its counter straight into the record: a constant would change.
    if (counter->ReadOnly)
        throw Exception(SLeftCantAssigned);
    return counter;
}

// Reads the start, limit or step of a loop. Its type has to be one that could be assigned to the
// counter, which is checked before the loop takes the expression.
TfsCustomExpression* TfsILParser::LoopBound(TfsXMLItem* element, TfsScript* scope, TfsCustomVariable* counter)
{
    Owned<TfsExpression> bound(DoExpression(element, scope));
    CheckTypeCompatibility(counter, bound.get());
    return bound.release();
}

void TfsILParser::DoFor(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    if (element->Count() < 3)
        return;
    Owned<TfsForStmt> loop(NewStatement<TfsForStmt>(element, scope));
    loop->Counter = CounterOf(element->Items(0), scope);
    loop->StartValue = LoopBound(element->Items(1), scope, loop->Counter);
    // Without downto the limit is child 2 and the body child 3; with it they are children 3 and 4.
    int next = 2;
    if (Is(element->Items(next), QLatin1StringView("downto"))) {
        loop->Downward = true;
        ++next;
    }
    // Nothing follows downto: the unfinished loop is freed on return and the block stays as it
    // was.
    if (next >= element->Count())
        return;
    loop->LimitValue = LoopBound(element->Items(next), scope, loop->Counter);
    if (++next < element->Count())
        DoStmt(element->Items(next), scope, loop.get());
    Append(statement, loop.release());
}

void TfsILParser::DoVbFor(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    if (element->Count() < 3)
        return;
    Owned<TfsVbForStmt> loop(NewStatement<TfsVbForStmt>(element, scope));
    loop->Counter = CounterOf(element->Items(0), scope);
    loop->StartValue = LoopBound(element->Items(1), scope, loop->Counter);
    loop->LimitValue = LoopBound(element->Items(2), scope, loop->Counter);
    // Child 3 is the step if it is an expr; otherwise it is already the body and StepValue is left
    // untouched. Children counter, start, limit, expr, body therefore put the body at index 4.
    int next = 3;
    if (next < element->Count() && Is(element->Items(next), QLatin1StringView("expr"))) {
        loop->StepValue = LoopBound(element->Items(next), scope, loop->Counter);
        ++next;
    }
    if (next < element->Count())
        DoStmt(element->Items(next), scope, loop.get());
    Append(statement, loop.release());
}

void TfsILParser::DoCppFor(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    if (element->Count() < 3)
        return;
    Owned<TfsCppForStmt> loop(NewStatement<TfsCppForStmt>(element, scope));
    // The first and third parts are ordinary statements in blocks of their own, while the loop
    // itself is the block of the body.
    DoStmt(element->Items(0), scope, loop->InitPart);
    loop->Test = DoExpression(element->Items(1), scope);
    DoStmt(element->Items(2), scope, loop->AdvancePart);
    if (element->Count() > 3)
        DoStmt(element->Items(3), scope, loop.get());
    Append(statement, loop.release());
}

void TfsILParser::DoWhile(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    if (element->Count() < 1)
        return;
    Owned<TfsWhileStmt> loop(NewStatement<TfsWhileStmt>(element, scope));
    loop->Test = DoExpression(element->Items(0), scope);
    if (element->Count() > 1)
        DoStmt(element->Items(1), scope, loop.get());
    Append(statement, loop.release());
}

void TfsILParser::DoRepeat(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    // The test follows the body, and an inverse mark may follow the test. With the children stmt,
    // stmt, expr, inverse the index starts at 3, moves to 2 for the test, and children 0 and 1 are
    // the body.
    int test = element->Count() - 1;
    if (test < 0)
        return;
    Owned<TfsRepeatStmt> loop(NewStatement<TfsRepeatStmt>(element, scope));
    if (Is(element->Items(test), QLatin1StringView("inverse"))) {
        loop->Inverted = true;
        --test;
    }
    if (test < 0)
        return;
    for (int i = 0; i < test; ++i)
        DoStmt(element->Items(i), scope, loop.get());
    // Read after the body, so a variable declared inside the body is already known to the test.
    loop->Test = DoExpression(element->Items(test), scope);
    Append(statement, loop.release());
}

void TfsILParser::DoTry(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    Owned<TfsTryStmt> tryStmt(NewStatement<TfsTryStmt>(element, scope));
    for (int i = 0; i < element->Count(); ++i) {
        TfsXMLItem* child = element->Items(i);
        if (Is(child, QLatin1StringView("exceptstmt"))) {
            // Both kinds of handler are built into HandlerPart; this flag alone tells an except
            // part from a finally part. Other children are the protected statements and go into
            // the try statement itself.
            tryStmt->CatchesExceptions = true;
            DoCompoundStmt(child, scope, tryStmt->HandlerPart);
        } else if (Is(child, QLatin1StringView("finallystmt"))) {
            DoCompoundStmt(child, scope, tryStmt->HandlerPart);
        } else {
            DoStmt(child, scope, tryStmt.get());
        }
    }
    Append(statement, tryStmt.release());
}

void TfsILParser::DoBreak(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    Append(statement, NewStatement<TfsBreakStmt>(element, scope));
}

void TfsILParser::DoContinue(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    Append(statement, NewStatement<TfsContinueStmt>(element, scope));
}

void TfsILParser::DoExit(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    Append(statement, NewStatement<TfsExitStmt>(element, scope));
}

// return e is Result := e followed by an exit.
void TfsILParser::DoReturn(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    // A target naming Result is put before the value, which gives the element the two children
    // DoAssign expects. The tree itself is changed, so an element handled again already has two
    // children and gets no second target. A return without a value has none and becomes a plain
    // exit.
    if (element->Count() == 1) {
        const QString pos = element->Items(0)->Prop(QStringLiteral("pos"));
        auto* target = new TfsXMLItem;
        target->SetName(QStringLiteral("dsgn"));
        target->SetProp(QStringLiteral("pos"), pos);
        TfsXMLItem* node = target->Add();
        node->SetName(QStringLiteral("node"));
        node->SetProp(QStringLiteral("text"), QStringLiteral("Result"));
        node->SetProp(QStringLiteral("pos"), pos);
        element->InsertItem(0, target);
    }
    if (element->Count() == 2)
        DoAssign(element, scope, statement);
    DoExit(element, scope, statement);
}

void TfsILParser::DoWith(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    ErrorPos(element);
    const int n = element->Count();
    if (n < 1)
        return;
    const size_t outer = FWithList.size();
    // Cuts the list back to its outer length however the method is left, so names after the block
    // no longer resolve to its aliases. Taking the smaller size keeps resize from growing the
    // list.
    struct Unwind
    {
        std::vector<WithEntry>& list;
        size_t size;
        ~Unwind() { list.resize(std::min(list.size(), size)); }
    } unwind{FWithList, outer};

    // The last child is the body, those before it are subjects. With the children a, b, s two with
    // statements are added before s, and b is resolved while the entry of a is already open, so b
    // may be a member of a.
    for (int i = 0; i < n - 1; ++i) {
        TfsXMLItem* subject = element->Items(i);
        Owned<TfsDesignator> designator(DoDesignator(subject, scope));
        if (designator->VarTyp != fvtClass && designator->VarTyp != fvtVariant) {
            ErrorPos(subject);
            throw Exception(SClassRequired);
        }
        QString name;
        // The hidden variable needs a name that is free in this scope and among the open
        // with-blocks: _WithList_0 for the first and _WithList_1 for the next. Aliases stay in the
        // scope after their block, so a later block in the same scope goes on counting.
        // DoDesignator finds aliases by name, and a shared name would mix two blocks up.
        for (int k = 0;; ++k) {
            name = QStringLiteral("_WithList_%1").arg(k);
            bool used = scope->FindLocal(name) != nullptr;
            for (const WithEntry& entry : FWithList)
                used = used || entry.name.compare(name, Qt::CaseInsensitive) == 0;
            if (!used)
                break;
        }
        auto* alias = new TfsVariable(name, designator->VarTyp, designator->TypeName);
        scope->Add(name, alias);
        Owned<TfsWithStmt> with(NewStatement<TfsWithStmt>(element, scope));
        with->Subject = designator.release();
        with->Alias = alias;
        // The list needs the pointer after the block has taken the statement, so it is saved
        // before the release.
        TfsWithStmt* added = with.get();
        Append(statement, with.release());
        FWithList.push_back({name, added});
    }
    // The body goes into the surrounding block, behind the with statements, which have no body of
    // their own.
    DoStmt(element->Items(n - 1), scope, statement);
}

void TfsILParser::DoDelete(TfsXMLItem* element, TfsScript* scope, TfsStatement* statement)
{
    if (element->Count() < 1)
        return;
    Owned<TfsCallStmt> call(NewStatement<TfsCallStmt>(element, scope));
    // Built as a call: with emFree, DoDesignator ends a chain it can resolve now with the Free
    // method of TObject.
    call->Callee = DoDesignator(element->Items(0), scope, emFree);
    Append(statement, call.release());
}

// ---- expressions, sets, designators -----------------------------------------------------------

TfsExpression* TfsILParser::DoExpression(TfsXMLItem* element, TfsScript* scope)
{
    Owned<TfsExpression> expression(new TfsExpression(FScript));
    ReadExpression(element, scope, expression.get());
    expression->Source = SourceText(element);
    QString errorPos;
    expression->Finalize(errorPos);
    // Finalize reports an error through the position it fills in instead of raising. That position
    // is more exact than the last element read, so it replaces FPosition.
    if (!errorPos.isEmpty()) {
        FPosition = errorPos;
        throw Exception(expression->ErrorText);
    }
    // From here on the expression's position is where it starts: arguments are checked there.
    expression->SourcePos = element->Prop(QStringLiteral("pos"));
    return expression.release();
}

// Feeds operators and operands into one expression in reading order. A nested expr is read into
// the same expression and does not become one of its own; arguments and set elements do, through
// DoExpression.
void TfsILParser::ReadExpression(TfsXMLItem* element, TfsScript* scope, TfsExpression* expression)
{
    const int n = element->Count();
    for (int i = 0; i < n; ++i) {
        TfsXMLItem* child = element->Items(i);
        ErrorPos(child);
        expression->SourcePos = FPosition;
        if (Is(child, QLatin1StringView("op"))) {
            const QString op = child->Prop(QStringLiteral("text")).toLower();
            // An operator in last place has no operand after it and is left out, except a closing
            // bracket: a trailing + is dropped, the ) of ( a ) is kept.
            if (i < n - 1 || op == u")")
                expression->AddOperator(op);
        } else if (Is(child, QLatin1StringView("number")) || Is(child, QLatin1StringView("string"))) {
            expression->AddConst(ParserStringToVariant(child->Prop(QStringLiteral("text"))));
        } else if (Is(child, QLatin1StringView("dsgn"))) {
            expression->AddDesignator(DoDesignator(child, scope));
        } else if (Is(child, QLatin1StringView("set"))) {
            expression->AddSet(DoSet(child, scope));
        } else if (Is(child, QLatin1StringView("new"))) {
            if (child->Count() > 0)
                expression->AddDesignator(DoDesignator(child->Items(0), scope, emCreate));
        } else if (Is(child, QLatin1StringView("expr"))) {
            ReadExpression(child, scope, expression);
        }
    }
}

// Cuts the text of an expression out of the source, from its pos up to but not including its pos1.
// The parser's plain positions count from 1, so a start of 5 and an end of 8 take three characters
// from index 4. A range that does not fit the text gives an empty string instead of an error.
QString TfsILParser::SourceText(TfsXMLItem* element)
{
    const QPoint from = fsPosToPoint(element->Prop(QStringLiteral("pos")));
    const QPoint to = fsPosToPoint(element->Prop(QStringLiteral("pos1")));
    const TfsParser* text = &FTokenizer;
    if (!FBuildUnit.isEmpty()) {
        // A unit's expressions carry the unit's own text.
        const QString key = FBuildUnit.toUpper();
        // The tokenizer of the last unit is kept, so the unit's text is set again only when the
        // build has moved to another unit. The key is in upper case, which makes the comparison
        // ignore the case of the name.
        if (FUnitTokenizerName != key || !FUnitTokenizer) {
            FUnitTokenizer = std::make_unique<TfsParser>();
            FUnitTokenizer->SetText(FUnitTexts.value(key));
            FUnitTokenizerName = key;
        }
        text = FUnitTokenizer.get();
    }
    const qsizetype start = text->GetPlainPosition(from);
    const qsizetype end = text->GetPlainPosition(to);
    if (start < 1 || end < start || end > text->Length() + 1)
        return QString();
    return text->Text().mid(start - 1, end - start);
}

// Keeps the elements in script order and marks a range by a nullptr between its limits: 1, 3..5 is
// stored as 1, 3, nullptr, 5. Code that walks the set has to expect the null entries.
TfsSetExpression* TfsILParser::DoSet(TfsXMLItem* element, TfsScript* scope)
{
    Owned<TfsSetExpression> set(new TfsSetExpression);
    for (int i = 0; i < element->Count(); ++i) {
        TfsXMLItem* child = element->Items(i);
        ErrorPos(child);
        if (Is(child, QLatin1StringView("expr")))
            set->Add(DoExpression(child, scope));
        else if (Is(child, QLatin1StringView("range")))
            set->Add(nullptr);
    }
    return set.release();
}

// Turns a dsgn element into a chain of links. The first node is looked up in the open with-blocks,
// then in the scope; later nodes go through DoLaterNode, and an expr becomes an argument of the
// link before it. If a node cannot be resolved yet, the loop stops and MakeLate keeps the element
// for binding at run time. Otherwise Free is added if asked for, and the chain is finalized and
// exchanged for a shortcut class where one fits.
TfsDesignator* TfsILParser::DoDesignator(TfsXMLItem* element, TfsScript* scope, TfsEmitOp emitOp)
{
    ErrorPos(element);
    Owned<TfsDesignator> designator(new TfsDesignator(scope));
    TfsDesignator* d = designator.get();
    const int n = element->Count();
    bool late = false;
    for (int i = 0; i < n && !late; ++i) {
        TfsXMLItem* child = element->Items(i);
        ErrorPos(child);

        if (Is(child, QLatin1StringView("addr"))) {
            // @Proc: the procedure's name, for assigning it to an event.
            if (n != 2)
                throw Exception(SVarRequired);
            // The name is held by an unnamed string variable of the scope, so the result is an
            // ordinary chain with a single link.
            auto* name = new TfsStringVariable(QString(), fvtString, QStringLiteral("String"));
            name->SetValue(Variant(element->Items(1)->Prop(QStringLiteral("text"))));
            scope->Add(QString(), name);
            AddLink(d, name, FPosition);
            break;
        }
        if (Is(child, QLatin1StringView("expr"))) {
            if (TfsDesignatorItem* link = LastLink(d)) {
                link->Add(DoExpression(child, scope));
                // An automation link starts without parameters and gets one per argument, so
                // CheckArguments later finds as many parameters as arguments.
                if (auto* member = dynamic_cast<TfsOLEHelper*>(link->LinkRecord))
                    member->AddArgument();
            }
            continue;
        }
        if (!Is(child, QLatin1StringView("node")))
            continue;

        if (d->Count() > 0) {
            // On failure the whole element is kept for later, not just the nodes from here on,
            // since the chain is then built again from its start.
            late = !DoLaterNode(d, child, scope);
            if (late)
                MakeLate(d, element);
            continue;
        }

        // The identifier: with-blocks first, innermost outward.
        const QString name = child->Prop(QStringLiteral("text"));
        bool resolved = false;
        for (auto entry = FWithList.rbegin(); entry != FWithList.rend() && !resolved && !late; ++entry) {
            // An alias that was made in another scope is not found locally, and its with-block is
            // passed over.
            TfsCustomVariable* alias = scope->FindLocal(entry->name);
            if (!alias)
                continue;
            if (alias->VarTyp == fvtVariant) {
                // Whether a Variant subject has such a member is unknown during the build. A name
                // that the scope knows therefore wins and ends the search through the with-blocks;
                // any other name is taken as a member of the subject and bound when the chain
                // runs.
                if (scope->Find(name))
                    break;
                AddLink(d, alias, FPosition);
                MakeLate(d, element, entry->name);
                late = true;
            } else if (alias->VarTyp == fvtClass) {
                TfsClassVariable* cls = FScript->FindClass(alias->TypeName);
                // With a class subject the class decides. If it has the member, the alias becomes
                // the first link and the name is handled like a node that follows it; if not, the
                // next outer with-block is tried.
                if (cls && cls->Find(name)) {
                    AddLink(d, alias, FPosition);
                    late = !DoLaterNode(d, child, scope);
                    if (late)
                        MakeLate(d, element, entry->name);
                    resolved = true;
                }
            }
        }
        if (resolved || late)
            continue;

        TfsCustomVariable* record = FindVar(scope, name);
        AddLink(d, record, FPosition);
        if (emitOp == emCreate) {
            auto* cls = dynamic_cast<TfsClassVariable*>(record);
            if (!cls)
                throw Exception(SClassRequired);
            TfsCustomVariable* constructor = cls->Find(QStringLiteral("Create"));
            if (!constructor)
                Undeclared(QStringLiteral("Create"));
            // Added while the class is still the last link, so the expr children that follow
            // become arguments of the constructor.
            AddLink(d, constructor, FPosition);
        }
    }
    if (d->Count() == 0)
        throw Exception(SSyntaxError);

    if (!late) {
        if (emitOp == emFree) {
            // The type of the last link decides whether there can be an object to free: a class or
            // a Variant passes, a number or string does not.
            const TfsCustomVariable* last = LastLink(d)->LinkRecord;
            if (!last || (last->VarTyp != fvtClass && last->VarTyp != fvtVariant))
                throw Exception(SClassRequired);
            // Free is taken from TObject rather than from the class of the subject, so a Variant
            // whose class is unknown gets it too.
            TfsClassVariable* root = FScript->FindClass(QStringLiteral("TObject"));
            if (!root)
                Undeclared(QStringLiteral("TObject"));
            TfsCustomVariable* destructor = root->Find(QStringLiteral("Free"));
            if (!destructor)
                Undeclared(QStringLiteral("Free"));
            AddLink(d, destructor, FPosition);
        }
        d->Finalize();
    }
    // Done for late chains as well, whose links so far may lack optional arguments; MakeLate has
    // finalized those already.
    CheckArguments(d);
    if (late)
        return designator.release();
    return Shortcut(std::move(designator));
}

// Handles one more node of a chain: a member name, or [ for brackets. True means the node is dealt
// with, even if no link was needed; false means its meaning is not known yet, and the caller makes
// the chain late. The record of the last link decides: an indexed property first, then an
// automation member, then the type, where a Variant is replaced by the type of the value it holds.
bool TfsILParser::DoLaterNode(TfsDesignator* designator, TfsXMLItem* node, TfsScript* scope)
{
    const QString text = node->Prop(QStringLiteral("text"));
    const bool index = text == u"[";
    TfsDesignatorItem* previous = LastLink(designator);
    TfsCustomVariable* record = previous->LinkRecord;

    // The brackets of an indexed property belong to its own link.
    if (auto* method = dynamic_cast<TfsMethodHelper*>(record); method && method->IndexedProperty && !previous->Indexed) {
        // The bracket adds no link; it marks the property, and the expr children that follow
        // become its arguments. In P[1][2] the second bracket finds the mark set and is applied to
        // what the property yields.
        previous->Indexed = true;
        if (!index)
            throw Exception(SIndexRequired);
        return true;
    }

    if (dynamic_cast<TfsOLEHelper*>(record))  // brackets add arguments to the member before them
        return index || fsAddAutomationLink(designator, scope, text, FPosition);

    TfsVarType typ = record->VarTyp;
    QString typeName = record->TypeName;
    Variant value;
    if (typ == fvtVariant) {
        // What the Variant holds now decides how the chain goes on; unknown, it is bound later.
        // A call is made only while the program runs, with its own arguments: the chain so far.
        if (ReadableAtCompileTime(record)) {
            value = record->GetValue();
        } else if (FBindingLate) {
            // While binding at run time the value of a call is needed to see how the chain goes
            // on. The links so far have to be finalized and their missing arguments filled in
            // before the chain can be calculated.
            designator->Finalize();
            CheckArguments(designator);
            value = designator->DoCalc(Null, false);
        } else {
            return false;
        }
        // An empty Variant tells nothing about its later content, so the decision waits until the
        // chain runs.
        if (VarIsNull(value) || VarIsEmpty(value))
            return false;
        if (VarIsStr(value)) {
            typ = fvtString;
        } else if (IsAutomationObject(value)) {
            return index || fsAddAutomationLink(designator, scope, text, FPosition);
        } else if (VarIsArray(value)) {
            if (!index)
                throw Exception(SIndexRequired);
            AddLink(designator, FindVar(scope, QStringLiteral("__ArrayHelper")), FPosition);
            return true;
        } else {
            // What is left must be an object. A 0 gives nullptr and leads to late binding, while
            // an unknown handle or a value of another kind, such as a float, raises
            // EfsInvalidObject.
            TObject* object = fsVariantToObject(value);
            TfsClassVariable* cls = object ? fsClassRecordOf(FScript, object->ClassType()) : nullptr;
            if (!cls)
                return false;
            // Records that the class came from the value held at this moment and not from a
            // declaration; another value could lead to another class.
            designator->BoundByValue = true;
            typ = fvtClass;
            typeName = cls->Name;
        }
    }

    switch (typ) {
    case fvtString:
        // A string has elements but no members, so a name after it is an error.
        if (!index)
            throw Exception(SStringError);
        AddLink(designator, FindVar(scope, QStringLiteral("__StringHelper")), FPosition);
        return true;
    case fvtClass: {
        TfsClassVariable* cls = FScript->FindClass(typeName);
        if (!cls)
            throw Exception(SUnknownType + Quoted(typeName));
        if (index) {
            // Brackets on an object mean the default property of its class. Its link is marked as
            // indexed at once, because this bracket is already the one it needs.
            TfsMethodHelper* property = cls->DefaultProperty;
            if (!property)
                throw Exception(QString(SClassError).replace(QLatin1String("%s"), cls->Name));
            AddLink(designator, property, FPosition)->Indexed = true;
            return true;
        }
        if (TfsCustomVariable* member = cls->Find(text)) {
            AddLink(designator, member, FPosition);
            return true;
        }
        // No such member: an owned component of the object, or, with no object yet, a chain
        // bound when it runs.
        TObject* object = nullptr;
        // Only a record that can be read without effect is asked for its object; for other records
        // the object stays nullptr.
        if (ReadableAtCompileTime(record)) {
            const Variant v = record->GetValue();
            if (VarIsObject(v) || VarIsOrdinal(v))
                object = fsVariantToObject(v);
        }
        if (!object && !scope->Running && scope->LateClassBinding) {
            // The links after the first are dropped, since the chain is rebuilt from its element
            // when it runs. The first one stays because DoDesignator refuses a chain without
            // links.
            while (designator->Count() > 1) {
                TObject* link = designator->Items(designator->Count() - 1);
                designator->Remove(link);
                fsFreeObject(link);
            }
            return false;
        }
        if (auto* owner = dynamic_cast<TComponent*>(object))
            if (TComponent* owned = owner->FindComponent(text)) {
                // The owned component is reached through a helper that the scope holds without a
                // name, so it serves this chain and does not declare the component's name in the
                // scope.
                auto* helper = new TfsComponentHelper(owned, scope);
                helper->Name.clear();
                scope->Add(QString(), helper);
                AddLink(designator, helper, FPosition);
                return true;
            }
        Undeclared(text);
    }
    case fvtArray:
        // A declared array has its own accessor, which knows its dimensions and element type; an
        // array without one uses the general helper.
        AddLink(designator, record->Target ? record->Target : FindVar(scope, QStringLiteral("__ArrayHelper")),
                FPosition);
        return true;
    default:
        throw Exception(SArrayRequired);
    }
}

// The chain is bound when it is first used: it keeps a copy of its element, with the hidden
// with-variable named first when it came from a with-block.
void TfsILParser::MakeLate(TfsDesignator* designator, TfsXMLItem* element, const QString& withVariable)
{
    designator->Finalize();
    // Set after Finalize, so they stand whatever it worked out from the links. As a Variant the
    // chain passes checks such as the one in DoWith, although its real type is still open.
    designator->Kind = dkOther;
    designator->VarTyp = fvtVariant;
    auto* source = new TfsXMLItem;
    // A copy is needed because the tree can be gone before the chain is used, as a unit's tree is
    // when DoUses returns.
    source->Assign(element);
    // The with-list of this build no longer exists at run time, so the alias is written into the
    // copy as its first node. A member Name of the first with-block becomes _WithList_0 followed
    // by Name, which resolves without the list.
    if (!withVariable.isEmpty()) {
        auto* node = new TfsXMLItem;
        node->SetName(QStringLiteral("node"));
        node->SetProp(QStringLiteral("text"), withVariable);
        node->SetProp(QStringLiteral("pos"), element->Prop(QStringLiteral("pos")));
        source->InsertItem(0, node);
    }
    fsFreeObject(designator->LateSource);
    designator->LateSource = source;
}

// Compares the arguments of each link with the parameters of its record. It also changes the
// chain: optional arguments that were left out are added from the defaults. Afterwards a link has
// one argument per parameter, so a second call adds nothing more.
void TfsILParser::CheckArguments(TfsDesignator* designator)
{
    for (int i = 0; i < designator->Count(); ++i) {
        TfsDesignatorItem* link = designator->GetItem(i);
        TfsCustomVariable* record = link->LinkRecord;
        if (!record || dynamic_cast<TfsDesignator*>(record))
            continue;
        FPosition = link->SourcePos;
        const int given = link->Count();
        if (given < record->GetNumberOfRequiredParams())
            throw Exception(SNotEnoughParams);
        if (given > record->Count())
            throw Exception(STooManyParams);
        // With three parameters, of which one is required, and one argument given, k runs over 1
        // and 2 and two constant expressions are added.
        for (int k = given; k < record->Count(); ++k) {
            Owned<TfsExpression> fill(new TfsExpression(FScript));
            fill->SourcePos = link->SourcePos;
            fill->AddConst(record->GetParam(k)->DefaultValue);
            QString errorPos;
            fill->Finalize(errorPos);
            link->Add(fill.release());
        }
        // Just the arguments written in the script are checked, each at its own position; the
        // added ones come from the parameters themselves.
        for (int k = 0; k < given; ++k) {
            TfsCustomExpression* argument = link->GetItem(k);
            FPosition = argument->SourcePos;
            CheckTypeCompatibility(record->GetParam(k), argument);
        }
    }
}

// ---- names and types --------------------------------------------------------------------------

void TfsILParser::CheckIdent(TfsScript* scope, const QString& name)
{
    // Looks in this scope alone: a local name may hide an outer one but not occur twice in its own
    // scope.
    if (scope->FindLocal(name))
        throw Exception(SIdRedeclared + Quoted(name));
}

// Gives a record or raises, so callers need not test for nullptr.
TfsCustomVariable* TfsILParser::FindVar(TfsScript* scope, const QString& name)
{
    if (TfsCustomVariable* record = scope->Find(name))
        return record;
    if (NeedDeclareVars)
        Undeclared(name);
    // Languages without declarations: an unknown name is a Variant of the outermost scope.
    auto* record = new TfsVariable(name, fvtVariant, QStringLiteral("Variant"));
    record->ValueHook = FScript->OnGetVarValue;
    // Added to the script itself and not to the current scope, so the variable outlives the
    // routine that first mentions it, and a later use finds the same record.
    FScript->Add(name, record);
    return record;
}

// Resolves an alias and writes the real type name back into typeName. The block being built is
// asked before the grammar, and the first of them that knows the name decides. The result is not
// looked up again, so an alias leads one step on; a name found in neither place goes to
// StrToVarType unchanged.
TfsVarType TfsILParser::FindType(QString& typeName)
{
    auto resolve = [&typeName](const TfsXMLItem* types) {
        if (!types)
            return false;
        for (int i = 0; i < types->Count(); ++i)
            if (types->Items(i)->Name().compare(typeName, Qt::CaseInsensitive) == 0) {
                typeName = types->Items(i)->Prop(QStringLiteral("type"));
                return true;
            }
        return false;
    };
    if (!(FProgRoot && resolve(Child(FProgRoot, QLatin1StringView("types")))))
        if (TfsXMLItem* grammar = GrammarRoot())
            resolve(Child(grammar, QLatin1StringView("types")));
    const TfsVarType typ = StrToVarType(typeName, FScript);
    // The type fvtClass alone does not show that the class is known to the script, so its name is
    // looked up before a record is made with it.
    if (typ == fvtClass && !FScript->FindClass(typeName))
        throw Exception(SUnknownType + Quoted(typeName));
    return typ;
}

// Raises with the full names of both types, the target first. FPosition is left alone, so the
// caller has to point it at the offending element beforehand.
void TfsILParser::CheckTypeCompatibility(TfsCustomVariable* target, TfsCustomVariable* source)
{
    if (!AssignCompatible(target, source, FScript))
        throw Exception(SIncompatibleTypes + QStringLiteral(": '") + target->GetFullTypeName()
                        + QStringLiteral("', '") + source->GetFullTypeName() + u'\'');
}

// Nested elements overwrite this position, so a caller that checks something after reading one
// sets it again.
void TfsILParser::ErrorPos(const TfsXMLItem* element)
{
    FPosition = element->Prop(QStringLiteral("pos"));
}

// ---- the engine's builders --------------------------------------------------------------------

void fsBuildProgram(TfsScript* script, const QString&, const QString& programText)
{
    TfsILParser parser(script);
    parser.SelectLanguage(script->SyntaxType);
    if (parser.MakeILScript(programText))
        parser.ParseILScript();
}

TfsDesignator* fsBuildLateDesignator(TfsScript* scope, TfsXMLItem* source)
{
    TfsILParser parser(scope);
    // Allows DoLaterNode to run the calls in the chain to learn what they yield, which it refuses
    // to do while a program is being built.
    parser.FBindingLate = true;
    Owned<TfsDesignator> designator(parser.DoDesignator(source, scope));
    // Still unknown while running: a member of something that is no object.
    if (designator->LateSource)
        throw Exception(SClassRequired);
    return designator.release();
}

bool TfsScript::SetILCode(TStream* stream)
{
    // Loading and building both report failure through the script's error fields and do not raise
    // it to the caller, so the text is emptied first and tested at the end.
    CompileErrorText.clear();
    TfsILParser parser(this);
    parser.SelectLanguage(SyntaxType);
    if (parser.LoadILScript(stream))
        parser.ParseILScript();
    if (!CompileErrorText.isEmpty())
        return false;
    CompileErrorAt.clear();
    return true;
}
