/*
 * Builds an expression as a tree of nodes, checks its types and evaluates it by recursive GetValue
 * calls. Operands and operators are added in source order: FCurNode marks where the next one
 * attaches, and Priority decides how far a binary operator climbs before it takes over a subtree.
 * Until Finalize runs, FRoot is an opNone node that stands above the real tree. Finalize removes
 * it, limits the depth and stores result types and the ShortCircuit flags that evaluation uses.
 * Optimize and SingleItem then work on the finished root.
 */
#include "script/Expressions.h"

#include "script/Designators.h"
#include "script/VarTypes.h"

#include <typeinfo>

// ---- nodes ------------------------------------------------------------------------------------

TfsExpressionNode::~TfsExpressionNode()
{
    // A node owns its children, so code that takes a subtree out must clear the link to it before
    // freeing the old parent, or the subtree is freed as well.
    fsFreeObject(Left);
    fsFreeObject(Right);
}

// Fills Left before Right, so the order of calls fixes the sides: a binary operator is first given
// the subtree it takes over, and the operand that follows lands on its right.
void TfsExpressionNode::AddNode(TfsExpressionNode* node)
{
    if (!Left)
        Left = node;
    else if (!Right)
        Right = node;
    if (node)
        node->Parent = this;
}

// Only unlinks: the node is not freed and its Parent stays as it was, so the caller must attach it
// elsewhere or free it.
void TfsExpressionNode::RemoveNode(TfsExpressionNode* node)
{
    if (Left == node)
        Left = nullptr;
    else if (Right == node)
        Right = nullptr;
}

namespace {

// Gives a constant its static type. Kinds not listed, Null among them, count as fvtInt; the
// designator and set nodes pass Null to this constructor and then set their own VarTyp.
TfsVarType TypeOfValue(const Variant& value)
{
    switch (VarType(value)) {
    case varBoolean: return fvtBool;
    case varSingle:
    case varDouble:
    case varCurrency: return fvtFloat;
    case varOleStr:
    case varString: return fvtString;
    default: return fvtInt;
    }
}

} // namespace

TfsOperandNode::TfsOperandNode(const Variant& value) : TfsExpressionNode(TypeOfValue(value), QString())
{
    Value = value;
    ReadOnly = true;
}

TfsDesignatorNode::TfsDesignatorNode(TfsDesignator* designator)
    : TfsOperandNode(Null), Designator(designator), ValueSource(designator)
{
    // A plain variable is read straight from its record, which saves the detour through the
    // designator. Target is taken once here, so it must be set before the designator is wrapped.
    if (dynamic_cast<TfsVariableDesignator*>(designator))
        ValueSource = designator->Target;
    // These are copies, so the designator needs its final type and read-only flag by now; later
    // changes to it do not reach the node.
    VarTyp = designator->VarTyp;
    TypeName = designator->TypeName;
    ReadOnly = designator->ReadOnly;
}

TfsDesignatorNode::~TfsDesignatorNode()
{
    // The node owns the designator but not ValueSource, which may be a variable that belongs
    // elsewhere.
    fsFreeObject(Designator);
}

Variant TfsDesignatorNode::GetValue()
{
    return ValueSource->GetValue();
}

TfsSetNode::TfsSetNode(TfsSetExpression* setExpression) : TfsOperandNode(Null), SetExpression(setExpression)
{
    VarTyp = fvtVariant;
}

TfsSetNode::~TfsSetNode()
{
    fsFreeObject(SetExpression);
}

// Gives the set as an array. TInNode goes round this when the set is its right side and asks
// SetExpression directly.
Variant TfsSetNode::GetValue()
{
    return SetExpression->GetValue();
}

// A smaller number binds tighter. Binary operators lie between 2 and 4, below the open bracket's 6
// and the root's 7, so a new operator cannot climb out of an open bracket or above the root.
int TfsOperatorNode::Priority() const
{
    switch (Op) {
    case opNone: return 7;
    case opLeftBracket: return 6;
    case opRightBracket: return 5;
    case opGreat:
    case opLess:
    case opLessEq:
    case opGreatEq:
    case opNonEq:
    case opEq:
    case opIn:
    case opIs: return 4;
    case opPlus:
    case opMinus:
    case opOr:
    case opXor: return 3;
    case opMul:
    case opDivFloat:
    case opDivInt:
    case opMod:
    case opAnd:
    case opShl:
    case opShr: return 2;
    case opNot:
    case opUnMinus: return 1;
    }
    return 7;
}

// ---- operator classes -------------------------------------------------------------------------

namespace {

// A binary operator applying f to both sides' values, left first.
template <TfsOperatorType O, Variant (*F)(const Variant&, const Variant&)>
class TBinaryNode : public TfsOperatorNode
{
public:
    TBinaryNode() : TfsOperatorNode(O) {}
    Variant GetValue() override
    {
        // The left value is fetched in a statement of its own because C++ does not fix the order
        // in which arguments are evaluated, and an operand can be a call with side effects.
        const Variant left = Left->GetValue();
        return F(left, Right->GetValue());
    }
};

Variant Great(const Variant& a, const Variant& b) { return Variant(a > b); }
Variant Less(const Variant& a, const Variant& b) { return Variant(a < b); }
Variant LessEq(const Variant& a, const Variant& b) { return Variant(a <= b); }
Variant GreatEq(const Variant& a, const Variant& b) { return Variant(a >= b); }
Variant NonEq(const Variant& a, const Variant& b) { return Variant(a != b); }
Variant Eq(const Variant& a, const Variant& b) { return Variant(a == b); }
Variant Plus(const Variant& a, const Variant& b) { return a + b; }
Variant Minus(const Variant& a, const Variant& b) { return a - b; }
Variant Mul(const Variant& a, const Variant& b) { return a * b; }
Variant DivFloat(const Variant& a, const Variant& b) { return a / b; }
// A left "ab" and a right 5 give "ab5", as VarToStr turns the right side into text. The test is
// for varString alone, so a left varOleStr takes the sum.
Variant StrCat(const Variant& a, const Variant& b)
{
    // Joins texts only when the left side is one; otherwise the ordinary sum.
    if (VarType(a) == varString)
        return Variant(a.RawString() + VarToStr(b));
    return a + b;
}

using TGreatNode = TBinaryNode<opGreat, Great>;
using TLessNode = TBinaryNode<opLess, Less>;
using TLessEqNode = TBinaryNode<opLessEq, LessEq>;
using TGreatEqNode = TBinaryNode<opGreatEq, GreatEq>;
using TNonEqNode = TBinaryNode<opNonEq, NonEq>;
using TEqNode = TBinaryNode<opEq, Eq>;
using TPlusNode = TBinaryNode<opPlus, Plus>;
using TStrCatNode = TBinaryNode<opPlus, StrCat>;
using TMinusNode = TBinaryNode<opMinus, Minus>;
using TXorNode = TBinaryNode<opXor, VarXor>;
using TMulNode = TBinaryNode<opMul, Mul>;
using TDivFloatNode = TBinaryNode<opDivFloat, DivFloat>;
using TDivIntNode = TBinaryNode<opDivInt, VarIntDiv>;
using TModNode = TBinaryNode<opMod, VarMod>;
using TShlNode = TBinaryNode<opShl, VarShl>;
using TShrNode = TBinaryNode<opShr, VarShr>;

// and / or: with two Boolean operands the left side decides when it can.
template <TfsOperatorType O, Variant (*F)(const Variant&, const Variant&), bool DecidingValue>
class TLogicalNode : public TfsOperatorNode
{
public:
    TLogicalNode() : TfsOperatorNode(O) {}
    Variant GetValue() override
    {
        const Variant left = Left->GetValue();
        // With two Booleans one operand already is the result: True or X returns the left side
        // without evaluating X, while False or X has the value of X. Without the flag both sides
        // are evaluated and F combines them.
        if (ShortCircuit)
            return left.AsBoolean() == DecidingValue ? left : Right->GetValue();
        return F(left, Right->GetValue());
    }
};

using TOrNode = TLogicalNode<opOr, VarOr, true>;
using TAndNode = TLogicalNode<opAnd, VarAnd, false>;

class TNoneNode : public TfsOperatorNode
{
public:
    TNoneNode() : TfsOperatorNode(opNone) {}
    // An expression to which nothing was added keeps this node as its root and evaluates to Null.
    Variant GetValue() override { return Left ? Left->GetValue() : Null; }
};

// Brackets are taken out of the tree while it is built and never evaluated.
class TBracketNode : public TfsOperatorNode
{
public:
    using TfsOperatorNode::TfsOperatorNode;
    Variant GetValue() override { return Null; }
};

class TNotNode : public TfsOperatorNode
{
public:
    TNotNode() : TfsOperatorNode(opNot) {}
    Variant GetValue() override { return VarNot(Left->GetValue()); }
};

class TUnMinusNode : public TfsOperatorNode
{
public:
    TUnMinusNode() : TfsOperatorNode(opUnMinus) {}
    Variant GetValue() override { return -Left->GetValue(); }
};

class TInNode : public TfsOperatorNode
{
public:
    TInNode() : TfsOperatorNode(opIn) {}
    Variant GetValue() override
    {
        const Variant left = Left->GetValue();
        // A set written in place is tested by its own Check, without building an array first.
        if (auto* set = dynamic_cast<TfsSetNode*>(Right))
            return Variant(set->SetExpression->Check(left));
        // An array: elements, or first, Null, last for a range.
        const Variant right = Right->GetValue();
        const int low = VarArrayLowBound(right, 1);
        const int high = VarArrayHighBound(right, 1);
        for (int i = low; i <= high; ++i) {
            const Variant element = right.GetElement({i});
            // For 1, 3, Null, 5 the pass at i = 1 finds the Null at 2, tests 3..5 and moves i to
            // 3, so the loop goes on at 4. The bound i + 2 <= high keeps both look-ahead reads
            // inside the array.
            if (i + 2 <= high && VarIsNull(right.GetElement({i + 1}))) {
                if (left >= element && left <= right.GetElement({i + 2}))
                    return Variant(true);
                i += 2;
            } else if (left == element) {
                return Variant(true);
            }
        }
        return Variant(false);
    }
};

// The right side is not evaluated: the first link of its designator has to carry a class record. A
// null object, another kind of right side or an empty chain gives False.
class TIsNode : public TfsOperatorNode
{
public:
    TIsNode() : TfsOperatorNode(opIs) {}
    Variant GetValue() override
    {
        TObject* object = fsVariantToObject(Left->GetValue());
        auto* named = dynamic_cast<TfsDesignatorNode*>(Right);
        if (!object || !named || named->Designator->Count() == 0)
            return Variant(false);
        auto* classRecord = dynamic_cast<TfsClassVariable*>(named->Designator->GetItem(0)->LinkRecord);
        return Variant(classRecord && object->InheritsFrom(classRecord->HostClass));
    }
};

// Letter case does not matter. "-" gives the binary minus, so the caller must pass UNMINUS for a
// sign, and STRCAT where texts are to be joined. Unknown text gives nullptr, which AddOperator
// ignores.
TfsOperatorNode* CreateOperator(const QString& text)
{
    const QString t = text.toUpper();
    if (t == QLatin1String(" "))
        return new TNoneNode;
    if (t == QLatin1String(">"))
        return new TGreatNode;
    if (t == QLatin1String("<"))
        return new TLessNode;
    if (t == QLatin1String("<="))
        return new TLessEqNode;
    if (t == QLatin1String(">="))
        return new TGreatEqNode;
    if (t == QLatin1String("<>"))
        return new TNonEqNode;
    if (t == QLatin1String("="))
        return new TEqNode;
    if (t == QLatin1String("+"))
        return new TPlusNode;
    if (t == QLatin1String("STRCAT"))
        return new TStrCatNode;
    if (t == QLatin1String("-"))
        return new TMinusNode;
    if (t == QLatin1String("OR"))
        return new TOrNode;
    if (t == QLatin1String("XOR"))
        return new TXorNode;
    if (t == QLatin1String("*"))
        return new TMulNode;
    if (t == QLatin1String("/"))
        return new TDivFloatNode;
    if (t == QLatin1String("DIV"))
        return new TDivIntNode;
    if (t == QLatin1String("MOD"))
        return new TModNode;
    if (t == QLatin1String("AND"))
        return new TAndNode;
    if (t == QLatin1String("SHL"))
        return new TShlNode;
    if (t == QLatin1String("SHR"))
        return new TShrNode;
    if (t == QLatin1String("("))
        return new TBracketNode(opLeftBracket);
    if (t == QLatin1String(")"))
        return new TBracketNode(opRightBracket);
    if (t == QLatin1String("NOT"))
        return new TNotNode;
    if (t == QLatin1String("UNMINUS"))
        return new TUnMinusNode;
    if (t == QLatin1String("IN"))
        return new TInNode;
    if (t == QLatin1String("IS"))
        return new TIsNode;
    return nullptr;
}

// A null node gives false, since dynamic_cast passes null through.
bool IsOperator(const TfsExpressionNode* node, TfsOperatorType op)
{
    auto* o = dynamic_cast<const TfsOperatorNode*>(node);
    return o && o->Op == op;
}

// The variable a plain variable designator node names, else nullptr.
TfsCustomVariable* PlainVariable(const TfsExpressionNode* node)
{
    auto* named = dynamic_cast<const TfsDesignatorNode*>(node);
    if (!named || !dynamic_cast<TfsVariableDesignator*>(named->Designator))
        return nullptr;
    return named->Designator->Target;
}

// opIn and opIs give a Boolean too but are not counted here; callers that want them name them
// separately.
bool IsComparison(TfsOperatorType op)
{
    return op == opGreat || op == opLess || op == opLessEq || op == opGreatEq || op == opNonEq
           || op == opEq;
}

// Whether the operator may be applied to a left operand of the type.
bool SuitsType(TfsOperatorType op, TfsVarType typ)
{
    // The lists are what each type allows: True + 1 is refused because opPlus is missing under
    // fvtBool. Classes list just = and <>, as Check lets "is" between two classes through without
    // asking here. Types not listed accept any operator.
    switch (typ) {
    case fvtBool:
        return op == opNonEq || op == opEq || op == opOr || op == opXor || op == opAnd || op == opNot;
    case fvtChar:
    case fvtString: return IsComparison(op) || op == opPlus || op == opIn;
    case fvtClass:
    case fvtArray: return op == opNonEq || op == opEq;
    default: return true;
    }
}

// Works out types from the leaves up and stores them in the operator nodes. Children are checked
// before their parent and only the first mismatch is kept, so errorPos points at the faulty part
// itself, not at an operator above it.
struct TypeCheck
{
    const TfsScript* script;
    QString errorPos;

    TfsTypeRec Check(TfsExpressionNode* node)
    {
        // A missing child, such as the right side of a "not", yields this default record.
        TfsTypeRec result;
        if (!node)
            return result;
        auto* op = dynamic_cast<TfsOperatorNode*>(node);
        if (!op) {
            result.Typ = node->VarTyp;
            // The cut to 32 characters applies to the copy passed upwards; the operand keeps its
            // full name.
            result.TypeName = node->TypeName.left(32);
            return result;
        }
        const TfsTypeRec l = Check(node->Left);
        const TfsTypeRec r = Check(node->Right);
        // Goes by static types: a Variant operand does not set the flag, even if it holds a
        // Boolean at run time.
        if (l.Typ == fvtBool && r.Typ == fvtBool)
            op->ShortCircuit = true;
        bool fits;
        if (op->Op == opIs && l.Typ == fvtClass && r.Typ == fvtClass)
            fits = true;
        else
            fits = TypesCompatible(l, r, script) && SuitsType(op->Op, l.Typ);
        // The left type is the starting point and also stands after a mismatch, so the check can
        // go on. Integer with Float becomes Float, and so does 7 / 2, while 7 div 2 stays Integer.
        result = l;
        if (fits) {
            if ((l.Typ == fvtInt && r.Typ == fvtFloat) || (l.Typ == fvtFloat && r.Typ == fvtInt))
                result.Typ = fvtFloat;
            else if (l.Typ == fvtInt && r.Typ == fvtInt && op->Op == opDivFloat)
                result.Typ = fvtFloat;
            // Has to come after the numeric rules: 1 < 2.5 is first widened to Float and only then
            // becomes Boolean.
            if (IsComparison(op->Op) || op->Op == opIn || op->Op == opIs)
                result.Typ = fvtBool;
        } else if (errorPos.isEmpty()) {
            errorPos = node->SourcePos;
        }
        node->VarTyp = result.Typ;
        node->TypeName = result.TypeName;
        return result;
    }
};

} // namespace

// ---- the expression ---------------------------------------------------------------------------

TfsExpression::TfsExpression(TfsScript* script) : FScript(script)
{
    // The root's priority of 7 is above that of any binary operator, so the climb in AddOperator
    // stops here and does not run on to a null Parent.
    FRoot = new TNoneNode;
    FCurNode = FRoot;
}

TfsExpression::~TfsExpression()
{
    fsFreeObject(FRoot);
}

// The operand becomes a child of the current node and then the current node itself, so the next
// operator starts its climb from it.
void TfsExpression::AddOperand(TfsExpressionNode* node)
{
    FCurNode->AddNode(node);
    FCurNode = node;
}

void TfsExpression::AddConst(const Variant& value)
{
    auto* node = new TfsOperandNode(value);
    // The node keeps the SourcePos in force at this moment, and Finalize reports it for an error.
    // The caller must therefore set SourcePos before adding.
    node->SourcePos = SourcePos;
    AddOperand(node);
}

// The new node takes ownership of the designator and frees it with the tree.
void TfsExpression::AddDesignator(TfsDesignator* designator)
{
    auto* node = new TfsDesignatorNode(designator);
    node->SourcePos = SourcePos;
    AddOperand(node);
}

void TfsExpression::AddSet(TfsSetExpression* setExpression)
{
    auto* node = new TfsSetNode(setExpression);
    node->SourcePos = SourcePos;
    AddOperand(node);
}

// Places a binary operator by climbing from the current node. In 1 + 2 * 3 the * stops below the
// +, takes the 2 from it as its left child and becomes the right child of the +. Prefix operators
// and open brackets are hung in like operands, and a closing bracket removes its partner.
void TfsExpression::AddOperator(const QString& text)
{
    TfsOperatorNode* node = CreateOperator(text);
    if (!node)
        return;
    node->SourcePos = SourcePos;

    switch (node->Op) {
    case opLeftBracket:
    case opNot:
    case opUnMinus:
        // Waits for its operand as its left child.
        AddOperand(node);
        return;
    case opRightBracket: {
        // The closing bracket is just a signal and never enters the tree.
        fsFreeObject(node);
        TfsExpressionNode* open = FCurNode;
        // Closed brackets are already gone from the tree, so the first node above 5 is the
        // innermost open bracket or, when there is none, the root.
        while (open->Priority() <= 5)
            open = open->Parent;
        if (!IsOperator(open, opLeftBracket))
            return;  // no matching "(": the builder never produces this
        TfsExpressionNode* inner = open->Left;
        TfsExpressionNode* parent = open->Parent;
        // Unlinked first, because freeing the bracket would otherwise free its content too.
        open->Left = nullptr;
        if (parent->Left == open)
            parent->Left = inner;
        else
            parent->Right = inner;
        if (inner)
            inner->Parent = parent;
        fsFreeObject(open);
        // The content now counts as one operand. In (1 + 2) * 3 the climb for * starts at the
        // parent of the +, so the + is taken over whole although it binds less tightly.
        FCurNode = inner ? inner : parent;
        return;
    }
    default: break;
    }

    if (FCurNode == FRoot) {
        FRoot->AddNode(node);
    } else {
        TfsExpressionNode* child = FCurNode;
        TfsExpressionNode* parent = FCurNode->Parent;
        // Directly after an open bracket there is no operand to take over, so the operator goes
        // inside the bracket without a left child.
        if (IsOperator(FCurNode, opLeftBracket)) {
            parent = FCurNode;
            child = nullptr;
        }
        // The <= makes equal priorities group to the left: in 1 - 2 - 3 the second minus climbs
        // past the first and takes it as its left child, giving (1 - 2) - 3.
        while (parent->Priority() <= node->Priority()) {
            child = parent;
            parent = parent->Parent;
        }
        // The slot must be emptied first: with both sides of the parent taken, AddNode would find
        // no place for the operator.
        parent->RemoveNode(child);
        parent->AddNode(node);
        if (child)
            node->AddNode(child);
    }
    FCurNode = node;
}

// Completes the tree once everything has been added. An empty errorPos on return means success;
// otherwise ErrorText holds the message that goes with the position.
void TfsExpression::Finalize(QString& errorPos)
{
    errorPos.clear();
    ErrorText = SIncompatibleTypes;
    // An empty expression has no child to move up and keeps the opNone root.
    if (FRoot->Left && IsOperator(FRoot, opNone)) {
        TfsExpressionNode* sentinel = FRoot;
        FRoot = sentinel->Left;
        FRoot->Parent = nullptr;
        sentinel->Left = nullptr;
        fsFreeObject(sentinel);
        FCurNode = FRoot;
    }

    // Depth first, without recursion: the type check and evaluation recurse once per level.
    std::vector<std::pair<TfsExpressionNode*, int>> stack{{FRoot, 1}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        // The root is level 1, so 1 + 2 + 3 has three levels. A tree that is too deep leaves
        // before the recursive type check, without a result type and marked read-only.
        if (depth > MaxDepth) {
            errorPos = node->SourcePos;
            ErrorText = QStringLiteral("Expression too complex");
            ReadOnly = true;
            return;
        }
        if (node->Left)
            stack.emplace_back(node->Left, depth + 1);
        if (node->Right)
            stack.emplace_back(node->Right, depth + 1);
    }

    TypeCheck check{FScript, QString()};
    const TfsTypeRec result = check.Check(FRoot);
    VarTyp = result.Typ;
    TypeName = result.TypeName;
    auto* named = dynamic_cast<TfsDesignatorNode*>(FRoot);
    // An expression can be written only if it consists of a single designator that is itself
    // writable; x + 1 or a constant cannot.
    ReadOnly = !named || named->Designator->ReadOnly;
    errorPos = check.errorPos;
}

void TfsExpression::SetValue(const Variant& value)
{
    // A write to a read-only expression is dropped without an error.
    if (ReadOnly)
        return;
    if (auto* named = dynamic_cast<TfsDesignatorNode*>(FRoot))
        named->Designator->SetValue(value);
}

// Shortens an assignment to target: for x := x - 5 the tree shrinks to 5 and code becomes "-",
// leaving the caller to combine x with the rest. A code of " " means the tree is unchanged. VarTyp
// and TypeName still describe the full expression. Before Finalize the root is opNone, so nothing
// is shortened.
void TfsExpression::Optimize(TfsDesignator* target, QString& code)
{
    code = QStringLiteral(" ");
    auto* op = dynamic_cast<TfsOperatorNode*>(FRoot);
    if (!dynamic_cast<TfsVariableDesignator*>(target) || !op)
        return;
    // "&" of BasicScript is an opPlus too, but joining texts is not the sum an add-assignment
    // makes, so it keeps its tree.
    if (typeid(*op) == typeid(TStrCatNode))
        return;
    QString opCode;
    switch (op->Op) {
    case opPlus: opCode = QStringLiteral("+"); break;
    case opMinus: opCode = QStringLiteral("-"); break;
    case opMul: opCode = QStringLiteral("*"); break;
    case opDivFloat: opCode = QStringLiteral("/"); break;
    default: return;
    }

    TfsExpressionNode* keep = nullptr;
    TfsCustomVariable* variable = target->Target;
    // Just the root's own children are compared, so x + 1 + 2, which is (x + 1) + 2, stays whole.
    // The variable may stand on the right for + and * alone, as 5 - x is not x - 5. Strings are
    // left out there because "a" + s differs from s + "a", and Variants because they may hold
    // text.
    if (variable && PlainVariable(op->Left) == variable)
        keep = op->Right;
    else if ((op->Op == opPlus || op->Op == opMul) && variable && PlainVariable(op->Right) == variable
             && variable->VarTyp != fvtString && variable->VarTyp != fvtVariant)
        keep = op->Left;
    if (!keep)
        return;
    // With keep detached, freeing the operator disposes of just the operator and the node that
    // named the variable.
    op->RemoveNode(keep);
    keep->Parent = nullptr;
    fsFreeObject(op);
    FRoot = keep;
    FCurNode = keep;
    code = opCode;
}

// Returns the one thing the expression consists of: the variable itself, another designator or a
// constant's node, and nullptr for the rest. Designators and constant nodes still belong to the
// tree, so the caller must not free them or use them after it is gone.
TfsCustomVariable* TfsExpression::SingleItem() const
{
    if (auto* named = dynamic_cast<TfsDesignatorNode*>(FRoot)) {
        if (dynamic_cast<TfsVariableDesignator*>(named->Designator))
            return named->Designator->Target;
        return named->Designator;
    }
    // The exact type is compared because a set node is also a TfsOperandNode, and dynamic_cast
    // would let it pass as a constant.
    if (typeid(*FRoot) == typeid(TfsOperandNode))
        return FRoot;
    return nullptr;
}
