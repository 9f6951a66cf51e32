/*
 * Builds expression trees from token strings and checks their shape, static type, value and the
 * position reported when operand types do not fit. A test first puts its variables into the
 * fixture's script, then parses tokens through E or Misfit and compares the tree as Shape prints
 * it, or the result of GetValue. Where tokens are not enough, as for sets and very deep trees, the
 * test feeds a TfsExpression piece by piece and calls Finalize before it reads the root, type or
 * value. A tree reads its variables when it is evaluated, so one tree can be evaluated again after
 * a variable changes.
 */
#include "script/tests/ProgramKit.h"

#include "platform/rtl/Component.h"
#include "script/HostClasses.h"
#include "script/ObjectHandles.h"

#include <memory>

namespace {

QString OpName(TfsOperatorType op)
{
    // Indexed by the enum value, so the order must be that of TfsOperatorType. A new operator
    // needs its name at the same position, or the names after it shift.
    static const char* names[] = {"none", "gt", "lt", "le", "ge", "ne", "eq", "plus", "minus",
                                  "or", "xor", "mul", "fdiv", "div", "mod", "and", "shl", "shr",
                                  "lb", "rb", "not", "neg", "in", "is"};
    return names[op];
}

// The tree as text: plus(2,mul(3,4)); variables by name.
QString Shape(const TfsExpressionNode* node)
{
    if (!node)
        return "_";
    // Operators and designators are recognised first; what remains is printed as its stored value.
    // A null right operand marks a unary operator, so neg(a) has no second part, while a missing
    // left operand shows as "_".
    if (auto* op = dynamic_cast<const TfsOperatorNode*>(node)) {
        QString s = OpName(op->Op) + "(" + Shape(node->Left);
        if (node->Right)
            s += "," + Shape(node->Right);
        return s + ")";
    }
    if (auto* named = dynamic_cast<const TfsDesignatorNode*>(node))
        return named->Designator->Target ? named->Designator->Target->Name : "?";
    return VarToStr(node->Value);
}

class ExpressionTest : public ProgramKit
{
protected:
    // Expr hands over a bare pointer that the caller must free; the unique_ptr takes that on, also
    // for the temporaries many checks use.
    std::unique_ptr<TfsExpression> E(const QString& tokens, std::vector<TfsDesignator*> d = {})
    {
        return std::unique_ptr<TfsExpression>(Expr(tokens, std::move(d)));
    }
    // The misfit position Finalize reports, empty when the types fit.
    QString Misfit(const QString& tokens)
    {
        QString pos;
        // The tree is freed at once, since only the position written to pos matters here.
        delete Expr(tokens, {}, &pos);
        return pos;
    }
};

// Operators of equal rank group from the left: 7 mod 4 * 2 is (7 mod 4) * 2 = 6, not 7 mod 8 = 7,
// and 1 shl 4 shr 2 is 16 shr 2 = 4. The sign binds tighter than *, so unminus a * b is (-1) * 2.
// Brackets leave no node of their own: ( ( a ) ) prints as a.
TEST_F(ExpressionTest, PrecedenceShapesValuesAndTypes)
{
    Var("a", "Integer", 1);
    Var("b", "Integer", 2);
    Var("c", "Integer", 3);
    Var("p", "Boolean", true);
    Var("q", "Boolean", false);
    struct Case
    {
        const char* tokens;
        const char* shape;
        Variant value;
        TfsVarType type;
    } cases[] = {
        {"2 + 3 * 4", "plus(2,mul(3,4))", 14, fvtInt},
        {"( 2 + 3 ) * 4", "mul(plus(2,3),4)", 20, fvtInt},
        {"10 - 4 - 3", "minus(minus(10,4),3)", 3, fvtInt},
        {"7 div 2", "div(7,2)", 3, fvtInt},
        {"7 / 2", "fdiv(7,2)", 3.5, fvtFloat},
        {"7 mod 4 * 2", "mul(mod(7,4),2)", 6, fvtInt},
        {"not True and False", "and(not(True),False)", false, fvtBool},
        {"unminus a * b", "mul(neg(a),b)", -2, fvtInt},
        {"a * unminus b", "mul(a,neg(b))", -2, fvtInt},
        {"a + b * c", "plus(a,mul(b,c))", 7, fvtInt},
        // The comparisons bind loosest: a < b and c is a < (b and c).
        {"a < b and c", "lt(a,and(b,c))", true, fvtBool},  // 1 < (2 and 3)
        {"p = q or p", "eq(p,or(q,p))", true, fvtBool},
        {"( ( a ) )", "a", 1, fvtInt},
        {"a - ( b - c ) - 1", "minus(minus(a,minus(b,c)),1)", 1, fvtInt},
        {"1 shl 4 shr 2", "shr(shl(1,4),2)", 4, fvtInt},
        {"2 * 1.5", "mul(2,1.5)", 3.0, fvtFloat},
        {"5 xor 3", "xor(5,3)", 6, fvtInt},
        {"'ab' + 'cd'", "plus(ab,cd)", "abcd", fvtString},
        {"'ab' < 'b'", "lt(ab,b)", true, fvtBool},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens);
        auto e = E(c.tokens);
        EXPECT_EQ(Shape(e->Root()), c.shape);
        const Variant v = e->GetValue();
        // The Variant type is checked apart from the value: 2 * 1.5 must give a float, not just
        // something equal to 3.
        EXPECT_EQ(VarType(v), VarType(c.value));
        EXPECT_TRUE(v == c.value) << VarToStr(v).toStdString();
        EXPECT_EQ(e->VarTyp, c.type);
    }
}

// The number after the colon counts tokens from 1 and points at the operator. In the long case the
// bracketed minus is token 7 and the misfitting True * 1 comes later, so 1:7 is reported. An
// operand of type Variant fits here, because what it holds is known only at run time.
TEST_F(ExpressionTest, MisfitsAreReportedAtTheFirstMisfittingOperator)
{
    Var("v", "Variant", 1);
    Var("o", "TComponent", Null);
    struct Case
    {
        const char* tokens;
        const char* pos;  // "" when the types fit
    } cases[] = {
        {"'a' - 'b'", "1:2"},
        {"True + True", "1:2"},
        {"'1' strcat 2", "1:2"},
        {"'1' strcat '2'", ""},
        {"1 strcat 2", ""},
        {"1 + 2 * ( 'x' - 'y' ) + ( True * 1 )", "1:7"},
        {"True and 1 = 1", "1:2"},  // True and 1 binds first: Boolean with Integer
        {"v - 'a'", ""},
        {"not 1", ""},
        {"unminus True", "1:1"},
        {"'a' in v", ""},
        {"1.5 + 2", ""},
        {"1 + 1.5", ""},
        {"MaxLen div 2.5", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Misfit(c.tokens), c.pos) << c.tokens;
}

// The choice is made by the value, not the declared type: t and v are both Variants, yet t strcat
// v joins "x" and 1 to "x1", while v strcat v adds 1 and 1 to 2.
TEST_F(ExpressionTest, StrCatJoinsOnlyWhenTheLeftValueIsAText)
{
    Var("v", "Variant", 1);
    EXPECT_TRUE(E("1 strcat 2")->GetValue() == Variant(3));
    EXPECT_EQ(E("'1' strcat '2'")->GetValue().AsString(), "12");
    Var("t", "Variant", "x");
    EXPECT_EQ(E("t strcat v")->GetValue().AsString(), "x1");
    EXPECT_TRUE(E("v strcat v")->GetValue() == Variant(2));
}

// F counts its calls, so the test can tell a skipped right side from one that was evaluated
// without changing the result. Both b and v hold False, but b is declared Boolean and skips F,
// while v and F calls it once.
TEST_F(ExpressionTest, BooleanAndOrSkipTheRightSideVariantsDoNot)
{
    int calls = 0;
    script.AddMethod("function F: Boolean",
                     TfsCallMethodEvent([&calls](TObject*, TClass, const QString&, Variant&) {
                         ++calls;
                         return Variant(true);
                     }));
    Var("b", "Boolean", false);
    Var("v", "Variant", false);
    Var("t", "Variant", true);
    struct Case
    {
        const char* tokens;
        int calls;
        bool value;
    } cases[] = {
        {"False and F", 0, false},
        {"b and F", 0, false},
        {"True or F", 0, true},
        {"True and F", 1, true},
        {"False or F", 1, true},
        {"v and F", 1, false},  // a Variant holding False still evaluates the right side
        {"t or F", 1, true},
    };
    for (const Case& c : cases) {
        // The counter is shared by the cases, so it starts again from zero before each evaluation.
        calls = 0;
        auto e = E(c.tokens);
        EXPECT_EQ(e->GetValue().AsBoolean(), c.value) << c.tokens;
        EXPECT_EQ(calls, c.calls) << c.tokens;
    }
}

TEST_F(ExpressionTest, InChecksSetsAndArrayRanges)
{
    auto* x = Var("x", "Integer", 0);
    // x in [1, 3..5]
    auto makeSet = [this] {
        auto* set = new TfsSetExpression;
        set->Add(Expr("1"));
        set->Add(Expr("3"));
        // The null entry is the range mark: it turns its neighbours 3 and 5 into 3..5.
        set->Add(nullptr);
        set->Add(Expr("5"));
        return set;
    };
    auto e = std::make_unique<TfsExpression>(&script);
    e->AddDesignator(Ref(x));
    e->AddOperator("in");
    e->AddSet(makeSet());
    QString pos;
    e->Finalize(pos);
    EXPECT_EQ(pos, "");
    EXPECT_EQ(e->VarTyp, fvtBool);

    // The same list as an array value: first, Null, last stands for the range.
    Var("arr", "Variant", VarArrayOf({1, 3, Null, 5}));
    auto a = E("x in arr");
    // Both trees are built once and evaluated for seven values of x, so they must read the
    // variable anew each time. The value 2 matters most: it lies between the entries 1 and 3 but
    // belongs to neither.
    for (int value : {0, 1, 2, 3, 4, 5, 6}) {
        x->Value = value;
        const bool expected = value == 1 || (value >= 3 && value <= 5);
        EXPECT_EQ(e->GetValue().AsBoolean(), expected) << value;
        EXPECT_EQ(a->GetValue().AsBoolean(), expected) << value;
    }
    // A set node's value is the array of its entries, Null for the range mark.
    TfsSetNode node(makeSet());
    const Variant value = node.GetValue();
    // Four entries, 1, 3, Null and 5, so the high bound is 3 and the mark sits at index 2.
    ASSERT_EQ(VarArrayHighBound(value, 1), 3);
    EXPECT_TRUE(VarIsNull(value.GetElement({2})));
    EXPECT_TRUE(value.GetElement({3}) == Variant(5));
}

// TExprDerived descends from TExprBase and TExprOther does not, which gives the "is" test one
// object that matches through its ancestor and one that fails.
KILNAR_TEST_COMPONENT(TExprBase, TComponent)
KILNAR_TEST_COMPONENT(TExprDerived, TExprBase)
KILNAR_TEST_COMPONENT(TExprOther, TComponent)

TEST_F(ExpressionTest, IsTestsTheHostClassOfTheNamedClassRecord)
{
    script.AddClass(TComponent::StaticClass(), "TObject");
    script.AddClass(TExprBase::StaticClass(), "TComponent");
    script.AddClass(TExprDerived::StaticClass(), "TExprBase");
    script.AddClass(TExprOther::StaticClass(), "TComponent");
    TExprDerived derived(nullptr);
    TExprOther other(nullptr);
    auto* o = Var("o", "TComponent", Null);
    auto e = E("o is TExprBase");
    EXPECT_EQ(e->VarTyp, fvtBool);
    o->Value = fsObjectToVariant(&derived);
    EXPECT_TRUE(e->GetValue().AsBoolean());
    o->Value = fsObjectToVariant(&other);
    EXPECT_FALSE(e->GetValue().AsBoolean());
    // A null object answers False instead of raising an error.
    o->Value = fsObjectToVariant(nullptr);
    EXPECT_FALSE(e->GetValue().AsBoolean());
    fsReleaseObject(&derived);
    fsReleaseObject(&other);
}

// Optimize looks for an assignment that can be done in place: for x := x - 1 it answers "-" and
// leaves 1 as the tree. A blank means no such form, with the tree unchanged. The target may stand
// on the right only where order does not matter: 2 * x qualifies, 1 - x does not. With s = "b",
// 'a' + s is "ab" but appending would give "ba"; the Variant v may hold a text too, so 1 + v stays
// as it is.
TEST_F(ExpressionTest, OptimizeFindsTargetOpValue)
{
    auto* x = Var("x", "Integer", 5);
    Var("y", "Integer", 1);
    auto* s = Var("s", "String", "b");
    auto* v = Var("v", "Variant", 1);
    struct Case
    {
        TfsVariable* target;
        const char* tokens;
        const char* code;
        const char* shape;  // what is left
    } cases[] = {
        {x, "x - 1", "-", "1"},
        {x, "2 * x", "*", "2"},
        {x, "x / ( y + 1 )", "/", "plus(y,1)"},
        {x, "y + x", "+", "y"},
        {x, "1 - x", " ", "minus(1,x)"},
        {x, "y - 1", " ", "minus(y,1)"},
        {x, "x div 2", " ", "div(x,2)"},
        {s, "'a' + s", " ", "plus(a,s)"},
        {s, "s + 'a'", "+", "a"},
        {v, "1 + v", " ", "plus(1,v)"},
        {s, "s strcat 'a'", " ", "plus(s,a)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens);
        auto e = E(c.tokens);
        std::unique_ptr<TfsDesignator> target(Ref(c.target));
        QString code;
        // Optimize rewrites the tree itself, so every case needs a freshly built expression.
        e->Optimize(target.get(), code);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(Shape(e->Root()), c.shape);
    }
    // A target that is not a plain variable is never optimised.
    auto e = E("x - 1");
    auto* arr = ArrayVar(&script, "arr", {0, 2});
    std::unique_ptr<TfsDesignator> element(Ref(arr->Target));
    QString code;
    e->Optimize(element.get(), code);
    EXPECT_EQ(code, " ");
}

TEST_F(ExpressionTest, SingleItemAndWhatCanBeAssigned)
{
    auto* x = Var("x", "Integer", 5);
    // MaxLen is not declared in this test: the fixture's script must already have it, with the
    // value 40 checked below.
    auto* k = static_cast<TfsCustomVariable*>(script.Find("MaxLen"));

    auto variable = E("x");
    // For a lone variable the single item is the variable itself, not its node, so SetValue
    // reaches x. For a literal it is the root node, and writing to it is ignored without an error.
    EXPECT_EQ(variable->SingleItem(), x);
    EXPECT_FALSE(variable->ReadOnly);
    variable->SetValue(9);
    EXPECT_TRUE(x->Value == Variant(9));

    auto constant = E("42");
    ASSERT_NE(constant->SingleItem(), nullptr);
    EXPECT_EQ(constant->SingleItem(), constant->Root());
    EXPECT_TRUE(constant->ReadOnly);
    constant->SetValue(7);
    EXPECT_TRUE(constant->GetValue() == Variant(42));
    EXPECT_TRUE(constant->SingleItem()->GetValue() == Variant(42));

    auto readOnlyConst = E("MaxLen");
    EXPECT_EQ(readOnlyConst->SingleItem(), k);
    EXPECT_TRUE(readOnlyConst->ReadOnly);
    readOnlyConst->SetValue(1);
    EXPECT_TRUE(k->Value == Variant(40));

    EXPECT_EQ(E("x + 1")->SingleItem(), nullptr);
    EXPECT_TRUE(E("x + 1")->ReadOnly);
    auto set = std::make_unique<TfsExpression>(&script);
    set->AddSet(new TfsSetExpression);
    QString pos;
    set->Finalize(pos);
    EXPECT_EQ(set->SingleItem(), nullptr);
}

TEST_F(ExpressionTest, ValueErrorsPassOutOfGetValue)
{
    // Built outside the throw check: the division by zero must come from GetValue, not from
    // building the tree.
    auto zero = E("1 div 0");
    EXPECT_THROW(zero->GetValue(), EDivByZero);
    Var("v", "Variant", "abc");
    EXPECT_THROW(E("v * 2")->GetValue(), EVariantError);
}

TEST_F(ExpressionTest, DeepTreesAreRefusedAndFreedWithoutDeepRecursion)
{
    // 1 + (1 + (1 + ... )): every bracket level adds a tree level.
    const int levels = 200000;
    auto e = std::make_unique<TfsExpression>(&script);
    for (int i = 0; i < levels; ++i) {
        // The position moves with each level, so Finalize has a place to report when it refuses
        // the tree.
        e->SourcePos = QStringLiteral("1:%1").arg(i + 1);
        e->AddConst(1);
        e->AddOperator("+");
        e->AddOperator("(");
    }
    e->AddConst(1);
    for (int i = 0; i < levels; ++i)
        e->AddOperator(")");
    QString pos;
    e->Finalize(pos);
    EXPECT_FALSE(pos.isEmpty());
    EXPECT_EQ(e->ErrorText, "Expression too complex");
    e.reset();  // would overflow the stack if freeing recursed per level

    // Just inside the bound is fine.
    auto ok = std::make_unique<TfsExpression>(&script);
    // MaxDepth - 1 signs plus the constant make MaxDepth levels. The sign of the result follows
    // from that: a depth of 3 has two negations and gives 1, a depth of 4 has three and gives -1.
    for (int i = 0; i < TfsExpression::MaxDepth - 1; ++i)
        ok->AddOperator("unminus");
    ok->AddConst(1);
    ok->Finalize(pos);
    EXPECT_EQ(pos, "");
    EXPECT_TRUE(ok->GetValue() == Variant(TfsExpression::MaxDepth % 2 ? 1 : -1));
}

TEST_F(ExpressionTest, UnknownOperatorTextsAddNothing)
{
    auto e = std::make_unique<TfsExpression>(&script);
    e->AddConst(2);
    // The unknown text is dropped between two valid parts, so the tree must come out as if it had
    // not been there.
    e->AddOperator("**");
    e->AddOperator("+");
    e->AddConst(3);
    QString pos;
    e->Finalize(pos);
    EXPECT_EQ(Shape(e->Root()), "plus(2,3)");
    EXPECT_TRUE(e->GetValue() == Variant(5));
}

} // namespace
