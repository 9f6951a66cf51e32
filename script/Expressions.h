#pragma once

// Expression trees. An expression is built once, token by token in source order, into a binary
// tree whose shape follows the operators' binding strength; it is type-checked once (Finalize)
// and then evaluated on every read by asking the root for its value.
//
// Binding strength: a smaller priority binds tighter. not and unary minus bind tightest (1), then
// * / div mod and shl shr (2), then + - or xor (3), and the comparisons, in and is loosest (4), in
// every language: a < b and c is a < (b and c). Operators of equal priority group to the left.

#include "script/Interpreter.h"

class TfsDesignator;
class TfsSetExpression;

enum TfsOperatorType : quint8 {
    opNone,
    opGreat,
    opLess,
    opLessEq,
    opGreatEq,
    opNonEq,
    opEq,
    opPlus,
    opMinus,
    opOr,
    opXor,
    opMul,
    opDivFloat,
    opDivInt,
    opMod,
    opAnd,
    opShl,
    opShr,
    opLeftBracket,
    opRightBracket,
    opNot,
    opUnMinus,
    opIn,
    opIs,
};

// A node of the tree: both children are owned.
class TfsExpressionNode : public TfsCustomVariable
{
    KILNAR_CLASS(TfsExpressionNode, TfsCustomVariable)
public:
    TfsExpressionNode(TfsVarType typ, const QString& typeName) : TfsCustomVariable(QString(), typ, typeName) {}
    ~TfsExpressionNode() override;

    virtual int Priority() const = 0;
    // The node becomes the left child when there is none, else the right child.
    void AddNode(TfsExpressionNode* node);
    // Clears whichever child the node is (without freeing it).
    void RemoveNode(TfsExpressionNode* node);

    TfsExpressionNode* Left = nullptr;
    TfsExpressionNode* Right = nullptr;
    TfsExpressionNode* Parent = nullptr;
};

// A constant. Its type follows the value: Boolean, float (single, double, currency), text, and
// Integer for everything else.
class TfsOperandNode : public TfsExpressionNode
{
    KILNAR_CLASS(TfsOperandNode, TfsExpressionNode)
public:
    explicit TfsOperandNode(const Variant& value);
    // Not from a pointer (which would become a Boolean).
    explicit TfsOperandNode(const void*) = delete;
    Variant GetValue() override { return Value; }
    int Priority() const override { return 0; }
};

// An operand read through a designator (a plain variable is read directly).
class TfsDesignatorNode : public TfsOperandNode
{
    KILNAR_CLASS(TfsDesignatorNode, TfsOperandNode)
public:
    explicit TfsDesignatorNode(TfsDesignator* designator);
    ~TfsDesignatorNode() override;
    Variant GetValue() override;

    TfsDesignator* Designator;
    // The variable of a plain variable designator, else the designator.
    TfsCustomVariable* ValueSource;
};

// A set constructor as an operand: its value is an array of the entries.
class TfsSetNode : public TfsOperandNode
{
    KILNAR_CLASS(TfsSetNode, TfsOperandNode)
public:
    explicit TfsSetNode(TfsSetExpression* setExpression);
    ~TfsSetNode() override;
    Variant GetValue() override;

    TfsSetExpression* SetExpression;
};

class TfsOperatorNode : public TfsExpressionNode
{
    KILNAR_CLASS(TfsOperatorNode, TfsExpressionNode)
public:
    explicit TfsOperatorNode(TfsOperatorType op) : TfsExpressionNode(fvtVariant, QString()), Op(op) {}
    int Priority() const override;

    TfsOperatorType Op;
    // Set by the type check when both operands are Boolean: and/or skip their right side when
    // the left decides.
    bool ShortCircuit = false;
};

// Base of everything that can stand as an argument or a right side: a value with its program text.
class TfsCustomExpression : public TfsCustomVariable
{
    KILNAR_CLASS(TfsCustomExpression, TfsCustomVariable)
public:
    TfsCustomExpression() : TfsCustomVariable(QString(), fvtVariant, QString()) {}

    // The program text of the expression (what a macro function receives as its argument).
    QString Source;
};

class TfsExpression : public TfsCustomExpression
{
    KILNAR_CLASS(TfsExpression, TfsCustomExpression)
public:
    explicit TfsExpression(TfsScript* script);
    ~TfsExpression() override;

    // Operands, in source order with the operators; each new node takes the current SourcePos.
    void AddOperand(TfsExpressionNode* node);
    void AddConst(const Variant& value);
    void AddDesignator(TfsDesignator* designator);
    void AddSet(TfsSetExpression* setExpression);
    // An operator by its intermediate-form text ("+", "div", "unminus", "(" ...); letter case is
    // ignored; an unknown text adds nothing.
    void AddOperator(const QString& text);

    // Removes the sentinel root and type-checks. errorPos is empty when every operator fits its
    // operands, else the position of the first misfit (ErrorText tells what is wrong: the
    // incompatible-types message, or that the tree is too deep to evaluate safely).
    void Finalize(QString& errorPos);
    Variant GetValue() override { return FRoot->GetValue(); }
    // Writes through the root's designator; nothing when the expression is read-only.
    void SetValue(const Variant& value) override;
    // For target := target op e: reduces the tree to e and answers op ("+", "-", "*", "/") in
    // code, or " " when the assignment has no such form.
    void Optimize(TfsDesignator* target, QString& code);
    // The record a lone operand reduces to: the variable of a plain variable designator, another
    // designator, or a constant node; nullptr otherwise.
    TfsCustomVariable* SingleItem() const;

    TfsExpressionNode* Root() const { return FRoot; }
    TfsScript* Script() const { return FScript; }
    QString ErrorText;

    // Trees deeper than this are refused by Finalize: evaluation recurses once per level.
    static constexpr int MaxDepth = 256;

private:
    TfsExpressionNode* FCurNode;
    TfsExpressionNode* FRoot;
    TfsScript* FScript;
};
