// The report evaluates each expression through a one-function program compiled into a cache scope
// whose parent holds the report's names. These tests take that path with the four languages'
// wrappers.

#include <gtest/gtest.h>

#include "platform/testmain/QtPrinters.h"
#include "script/HostClasses.h"
#include "script/ObjectHandles.h"
#include "script/VarTypes.h"

#include <memory>

namespace {

class TReportThing : public TComponent
{
    KILNAR_CLASS(TReportThing, TComponent)
public:
    using TComponent::TComponent;
};

// The wrapper of one expression, as the report's cache writes it.
QString Wrapper(const QString& language, int n, const QString& expression)
{
    // Compiled functions stay in the same cache scope, so the number keeps their names apart.
    const QString name = QStringLiteral("fr3f%1").arg(n);
    // The closing "begin end." is an empty main program; the "{}" of the C++Script form below has
    // the same role. Expression 1 + 2 with number 0 gives "Variant fr3f0() { return 1 + 2; } {}"
    // there.
    if (language == "PascalScript")
        return "function " + name + ": Variant; begin Result := " + expression + " end; begin end.";
    if (language == "C++Script")
        return "Variant " + name + "() { return " + expression + "; } {}";
    if (language == "BasicScript")
        return "function " + name + "\r\nreturn " + expression + "\r\nend function";
    // Any other language name gets the JScript form, which has no main block.
    return "function " + name + "() { return " + expression + "; }";
}

// The parameter is the language name, so each test body runs once per language with a fresh
// fixture.
class ReportWrapperTest : public ::testing::TestWithParam<const char*>
{
protected:
    TfsScript report{nullptr};
    // Declared after the report scope, which it points to as its parent, and therefore destroyed
    // before it.
    TfsScript cache{nullptr};
    TReportThing thing{nullptr};
    QStringList asked;    // Get's arguments
    QStringList macro;    // IIF's arguments
    // Starts at 0 for each test, which is why the tests can name fr3f0 and fr3f1 directly.
    int next = 0;

    void SetUp() override
    {
        report.AddRTTI();
        report.AddVariable("A", "Variant", 2);
        report.AddVariable(QString::fromUtf8("Цена"), "Variant", 40);
        thing.SetName("Thing");
        report.AddClass(TReportThing::StaticClass(), "");
        report.AddObject("Thing", &thing);
        // Answers 5 whatever the name and records the name, so a test can check both the value and
        // what was asked for.
        report.AddMethod("function Get(Name: String): Variant",
                         TfsCallMethodEvent([this](TObject*, TClass, const QString&, Variant& params) {
                             asked << VarToStr(params.GetElement({0}));
                             return Variant(5);
                         }));
        // The arguments arrive as program text, not as values. The handler evaluates the condition
        // first and then just the chosen branch, all in the report's scope.
        report.AddMethod("macrofunction IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant",
                         TfsCallMethodEvent([this](TObject*, TClass, const QString&, Variant& params) {
                             for (int i = 0; i < 3; ++i)
                                 macro << VarToStr(params.GetElement({i}));
                             return report.Evaluate(VarToStr(params.GetElement({0}))).AsBoolean()
                                        ? report.Evaluate(VarToStr(params.GetElement({1})))
                                        : report.Evaluate(VarToStr(params.GetElement({2})));
                         }));
        cache.ExtendedIdentChars = true;
        cache.ParentScript = &report;
        cache.SyntaxType = GetParam();
        // The macro handler evaluates argument texts in the report scope, so that scope must read
        // the same language as the wrapper.
        report.SyntaxType = GetParam();
    }

    // Compiles the expression's wrapper; on failure the half-built function goes, as the
    // report's cache does it.
    TfsCustomVariable* Compile(const QString& expression, QString& error)
    {
        // The number advances even when compiling fails, so a later expression never reuses a
        // failed one's name.
        const int n = next++;
        cache.Lines()->SetText(Wrapper(GetParam(), n, expression));
        const bool ok = cache.Compile();
        // Looked up before the result is tested, because a failed compile may or may not have
        // declared the function; null means there is nothing to drop.
        TfsCustomVariable* function = cache.Find(QStringLiteral("fr3f%1").arg(n));
        if (!ok) {
            error = cache.CompileErrorText + " at " + cache.CompileErrorAt;
            if (function) {
                // Taken out of the scope before it is freed, so the scope keeps no pointer to a
                // deleted record.
                cache.Remove(function);
                delete function;
            }
            return nullptr;
        }
        return function;
    }

    // Reading the function's value runs it. If compiling failed, the failure is reported with its
    // error text and Null is returned, so the test goes on without touching a null pointer.
    Variant Calc(const QString& expression)
    {
        QString error;
        TfsCustomVariable* function = Compile(expression, error);
        EXPECT_NE(function, nullptr) << expression.toStdString() << ": " << error.toStdString();
        return function ? function->GetValue() : Variant(Null);
    }
};

TEST_P(ReportWrapperTest, ExpressionsGiveTheirValues)
{
    EXPECT_EQ(Calc("1 + 2"), Variant(3));
    QString error;
    TfsCustomVariable* f = Compile("A * 2 + 1", error);
    ASSERT_NE(f, nullptr) << error.toStdString();
    EXPECT_EQ(f->GetValue(), Variant(5));
    // The function is not compiled again: the same record gives 2 * 2 + 1 = 5 before the change
    // and 10 * 2 + 1 = 21 after it, so A is read at each run.
    report.SetVariables("A", 10);
    EXPECT_EQ(f->GetValue(), Variant(21));

    // A name in angle brackets becomes a call of Get with the text between them.
    EXPECT_EQ(Calc("<Table.Field>"), Variant(5));
    EXPECT_EQ(asked.join('|'), "Table.Field");
    // The arguments' own program text, quotes and all.
    const QString q = QString(GetParam()) == "PascalScript" ? "'" : "\"";
    // PascalScript quotes texts with single quotes, the other three with double ones. A is 10 by
    // now, so the condition holds and the result is x.
    EXPECT_EQ(Calc("IIF(A > 1, " + q + "x" + q + ", " + q + "y" + q + ")").AsString(), "x");
    EXPECT_EQ(macro.join('|'), "A > 1|" + q + "x" + q + "|" + q + "y" + q);
    EXPECT_EQ(Calc(QString::fromUtf8("Цена + 2")), Variant(42));
    // An object's value is its handle, so the two are compared as the handle's text.
    EXPECT_EQ(VarToStr(Calc("Thing")), VarToStr(fsObjectToVariant(&thing)));
}

TEST_P(ReportWrapperTest, AFailedCompileLeavesNothingBehind)
{
    QString error;
    // A semantic error: the function was declared before its body failed.
    EXPECT_EQ(Compile("A + Thing.Nowhere", error), nullptr);
    EXPECT_TRUE(error.startsWith("Undeclared identifier: 'Nowhere' at ")) << error.toStdString();
    EXPECT_EQ(cache.Find("fr3f0"), nullptr);
    // A syntax error builds nothing.
    EXPECT_EQ(Compile("A +", error), nullptr);
    EXPECT_EQ(cache.Find("fr3f1"), nullptr);
    // The cache scope still works after both failures: this is fr3f2, and A is 2, so the value is
    // 1.
    EXPECT_EQ(Calc("A - 1"), Variant(1));
}

TEST_P(ReportWrapperTest, EvaluateAndRun)
{
    EXPECT_EQ(report.Evaluate("2*3"), Variant(6));
    EXPECT_FALSE(report.EvaluateFailed);
    // A failed evaluation raises the flag and returns a non-empty text in place of a value.
    const Variant failed = report.Evaluate("2 *");
    EXPECT_TRUE(report.EvaluateFailed);
    EXPECT_FALSE(failed.AsString().isEmpty());

    cache.Lines()->SetText(Wrapper(GetParam(), 0, "A") + "\r\n");
    EXPECT_TRUE(cache.Run());
}

INSTANTIATE_TEST_SUITE_P(Script, ReportWrapperTest,
                         ::testing::Values("PascalScript", "C++Script", "BasicScript", "JScript"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "C++Script" becomes "CScript".
                             QString name = info.param;
                             return name.remove('+').toStdString();
                         });

} // namespace
