// Expressions of a report: which source answers a bare name, Get and Set from scripts, the
// registrations of PrepareScript, and compiled expressions with their cache.

#include <gtest/gtest.h>

#include <QHash>

#include "platform/rtl/Exceptions.h"
#include "report/core/Bands.h"
#include "report/core/CoreUnit.h"
#include "report/core/DataSets.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Variables.h"
#include "report/core/tests/support/TestEngine.h"
#include "script/HostClasses.h"
#include "script/Interpreter.h"
#include "script/ObjectHandles.h"

namespace {

// Reads the text from the resources, so the expectations do not depend on its wording.
QString Res(const char *name)
{
    return frxResources()->Get(QString::fromLatin1(name));
}

// A dataset of fixed values with a field type per field.
class FixedDataSet : public TfrxUserDataSet
{
public:
    using TfrxUserDataSet::TfrxUserDataSet;
    // An unknown field gives Null, as does a field that holds Null.
    Variant GetValue(const QString &field) override { return Values.value(field, Variant::MakeNull()); }
    // Fields without an entry count as numeric; T and N rely on this.
    TfrxFieldType GetFieldType(const QString &field) override { return Types.value(field, fftNumeric); }
    QHash<QString, Variant> Values;
    QHash<QString, TfrxFieldType> Types;
};

// Gives each test a fresh report with Page1, the dataset Data1 and an application handler. Tests
// set the fields of the test engine and its store to choose what the report sees, and call
// PrepareScript themselves once their variables are in place.
class ReportExpressionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        report = support::NewSilentReport();
        page = new TfrxReportPage(report.get());
        page->SetName(QStringLiteral("Page1"));
        data = new FixedDataSet(page);
        data->SetName(QStringLiteral("Data1"));
        // T has a value; the other three are Null and differ by type: N numeric by default, S
        // string, B boolean.
        data->Values = {{"T", 7}, {"N", Variant::MakeNull()}, {"S", Variant::MakeNull()},
                        {"B", Variant::MakeNull()}};
        data->Types = {{"S", fftString}, {"B", fftBoolean}};
        report->DataSets()->Add(data);
        // Leaving value alone means the application has no answer and the search goes on.
        // Assigning Null is an answer and ends it.
        report->OnGetValue = [this](const QString &name, Variant &value) {
            if (name == u"Null")
                value = Variant::MakeNull();
            else if (AppAnswersAll)
                value = QStringLiteral("app");
        };
    }
    void TearDown() override
    {
        // The report goes first, then the global variables, which belong to no report and would
        // otherwise reach the next test.
        report.reset();
        frxGlobalVariables()->Clear();
    }
    // A name without an answer marks the test as failed but does not end it; the caller then gets
    // an empty value.
    Variant Value(const QString &name)
    {
        Variant v;
        EXPECT_TRUE(report->DoGetValue(name, v)) << name.toStdString();
        return v;
    }

    // Declared before the report, so it exists before the report is made and is destroyed after
    // it.
    support::ScopedTestEngine engine;
    std::unique_ptr<TfrxReport> report;
    // Created under the report and the page, so the tests never delete these two; they are not
    // valid after the report is reset.
    TfrxReportPage *page = nullptr;
    FixedDataSet *data = nullptr;
    // When true, every name but Null that reaches the handler gets "app", so any other result
    // shows that an earlier source answered.
    bool AppAnswersAll = false;
};

TEST_F(ReportExpressionsTest, TheEarlierSourceAnswersABareName)
{
    support::ScopedTestEngine::Of(*report)->StartDate = 46000;
    report->Variables()->SetVariable(QStringLiteral("Null"), QStringLiteral("'variable'"));
    // A text with a line break is no expression; it must come back unchanged, and before the
    // global variable of the same name.
    report->Variables()->SetVariable(QStringLiteral("Text"), QStringLiteral("line 1\r\nline 2"));
    frxGlobalVariables()->SetVariable(QStringLiteral("Text"), QStringLiteral("global"));
    // Has the name of the page, to show which of the two answers while both exist.
    frxGlobalVariables()->SetVariable(QStringLiteral("Page1"), QStringLiteral("2+3"));
    // Registers Page1, Report, Value and Self by name, so it has to run before these are looked
    // up.
    report->PrepareScript();

    AppAnswersAll = true;
    EXPECT_EQ(Value(QStringLiteral("Data1.\"T\"")).AsInteger(), 7);       // field before the application
    EXPECT_EQ(VarType(Value(QStringLiteral("DATE"))), varDate);            // system variable before it
    EXPECT_EQ(Value(QStringLiteral("DATE")).AsDate(), 46000);
    EXPECT_EQ(Value(QStringLiteral("page#")).AsInteger(), 1);
    AppAnswersAll = false;
    EXPECT_TRUE(VarIsNull(Value(QStringLiteral("Null"))));                 // the application's Null wins
    EXPECT_EQ(Value(QStringLiteral("Text")).AsString(), QStringLiteral("line 1\r\nline 2"));
    EXPECT_EQ(Value(QStringLiteral("Page1")).AsString(), QStringLiteral("2+3"));  // global, unevaluated
    frxGlobalVariables()->Clear();
    // With the global variable gone, the same name now reaches the page object.
    EXPECT_EQ(fsVariantToObject(Value(QStringLiteral("Page1"))), page);
    EXPECT_EQ(fsVariantToObject(Value(QStringLiteral("Report"))), report.get());
    // Set after PrepareScript, so Value has to be read at the time of the look-up and not when it
    // was registered. The same holds for Self below.
    report->SetLocalValue(42);
    EXPECT_EQ(Value(QStringLiteral("Value")).AsInteger(), 42);
    report->SetSelfValue(page);
    EXPECT_EQ(fsVariantToObject(Value(QStringLiteral("Self"))), page);
    EXPECT_EQ(report->GetSelfValue(), page);

    Variant v;
    // No source knows the name and the handler leaves it alone, so the result is false.
    EXPECT_FALSE(report->DoGetValue(QStringLiteral("Nobody"), v));
}

TEST_F(ReportExpressionsTest, SystemVariablesComeFromTheEngineAndThePreparedPages)
{
    support::TestEngine *e = support::ScopedTestEngine::Of(*report);
    support::TestStore *store = support::ScopedTestEngine::StoreOf(*report);
    // The numbers differ from each other, so each result shows its source: Page gives the logical
    // 2, Page# the current page 6 counted from one, so 7, TotalPages the logical 4 and TotalPages#
    // the engine's 9.
    e->StartDate = 46001;
    e->StartTime = 0.5;
    e->TotalPages = 9;
    store->LogicalPageNo = 2;
    store->LogicalTotalPages = 4;
    store->CurrentPage = 6;
    // CopyName# has no value of its own; here it is answered by the global variable CopyName0.
    frxGlobalVariables()->SetVariable(QStringLiteral("CopyName0"), QStringLiteral("Kopie"));
    struct Case {
        const char *name;
        QString value;
    };
    const Case cases[] = {{"Date", "46001"}, {"time", "0.5"}, {"PAGE", "2"}, {"Page#", "7"}, {"TotalPages", "4"},
                          {"totalpages#", "9"}, {"CopyName#", "Kopie"}};
    for (const Case &c : cases) {
        const Variant v = Value(QString::fromLatin1(c.name));
        // Dates are compared as their number, which keeps date formats out of the test.
        EXPECT_EQ(VarType(v) == varDate ? QString::number(v.AsDouble()) : VarToStr(v), c.value) << c.name;
    }
}

TEST_F(ReportExpressionsTest, NullFieldsBecomeTheirTypesEmptyValueOnlyWithConvertNulls)
{
    struct Case {
        const char *field;
        Variant converted;
    };
    const Case cases[] = {{"N", 0}, {"S", QString()}, {"B", false}};
    for (const Case &c : cases) {
        const QString name = QStringLiteral("Data1.\"%1\"").arg(QLatin1String(c.field));
        report->EngineOptions()->ConvertNulls = true;
        const Variant on = Value(name);
        // The type is compared as well as the text, so that an empty string cannot be taken for
        // Null.
        EXPECT_EQ(VarType(on), VarType(c.converted)) << c.field;
        EXPECT_EQ(VarToStr(on), VarToStr(c.converted)) << c.field;
        // Changed between two look-ups of the same name, so the option has to be read at each
        // look-up.
        report->EngineOptions()->ConvertNulls = false;
        EXPECT_TRUE(VarIsNull(Value(name))) << c.field;
    }
}

TEST_F(ReportExpressionsTest, GetSetAndUserFunctionsFromScripts)
{
    report->PrepareScript();
    // The parameters as a script passes them: element 0 is the name, element 1 the value, which
    // Get does not need.
    Variant params = VarArrayCreate({0, 1}, varVariant);
    params.PutElement({0}, QStringLiteral("Nobody"));
    // An unknown name gives an empty value and one line in the error list, not an exception.
    EXPECT_TRUE(VarIsClear(report->GetScriptValue(nullptr, nullptr, QStringLiteral("GET"), params)));
    ASSERT_EQ(report->Errors()->Count(), 1);
    EXPECT_EQ(report->Errors()->Strings(0), Res("clUnknownVar") + QStringLiteral(" Nobody"));

    params.PutElement({0}, QStringLiteral("Kiln"));
    params.PutElement({1}, 3);
    // Kiln did not exist before; Set creates the report variable.
    report->SetScriptValue(nullptr, nullptr, QStringLiteral("SET"), params);
    EXPECT_EQ(report->Variables()->GetVariable(QStringLiteral("Kiln")).AsInteger(), 3);

    report->AddFunction(QStringLiteral("function Twice(X: Integer): Integer"));
    report->OnUserFunction = [](const QString &name, Variant &p) -> Variant {
        return name == u"TWICE" ? Variant(p.GetElement({0}).AsInteger() * 2) : Variant();
    };
    // Prepared a second time because the function was declared after the first; Twice is then
    // looked up in the new script.
    report->PrepareScript();
    EXPECT_NE(report->Script()->FindLocal(QStringLiteral("Twice")), nullptr);
}

TEST_F(ReportExpressionsTest, PrepareScriptRegistersTheObjectsAndTheWellKnownNames)
{
    report->PrepareScript();
    QStringList names;
    // Collects only the records tagged with this report, so what the script scope holds from
    // elsewhere does not count.
    for (int i = 0; i < report->Script()->Count(); ++i)
        if (auto *record = dynamic_cast<TfsCustomVariable *>(report->Script()->GetItem(i)))
            if (record->OwnerTag == report.get())
                names << report->Script()->GetItemName(i);
    // The scope keeps its items sorted by name.
    QStringList expected = {"Page1", "Data1", "Report", "Engine", "Outline", "Value", "Self",
                            "Get", "Set", "IIF", "SUM", "AVG", "MIN", "MAX", "COUNT"};
    // Both lists are sorted in the same way, so the order in which the expected names are written
    // does not matter.
    names.sort(Qt::CaseInsensitive);
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(report->Script()->RegisteredBy, nullptr);
    // A second preparation replaces them rather than adding more.
    const int count = report->Script()->Count();
    report->PrepareScript();
    EXPECT_EQ(report->Script()->Count(), count);
}

// ---- compiled expressions ----

TEST_F(ReportExpressionsTest, ExpressionsCompileOnceAndShareOnlyWhereCaseDoesNotMatter)
{
    report->Variables()->SetVariable(QStringLiteral("A"), 2);
    report->Variables()->SetVariable(QStringLiteral("B"), 3);
    // The inner quotes belong to the value: it is an expression that gives the string Yes.
    report->Variables()->SetVariable(QStringLiteral("S"), QStringLiteral("'Yes'"));
    report->PrepareScript();
    TfrxExpressionCache *cache = report->ExpressionCache();
    EXPECT_EQ(report->Calc(QStringLiteral("<A> + <B>")).AsInteger(), 5);
    EXPECT_EQ(report->Calc(QStringLiteral("<A> + <B>")).AsInteger(), 5);
    EXPECT_EQ(report->Calc(QStringLiteral("<a> + <b>")).AsInteger(), 5);
    // Three calculations, one entry: the repeated text is found again, and so is the one that
    // differs only in the case of its names.
    EXPECT_EQ(cache->Count(), 1);
    EXPECT_EQ(report->Calc(QStringLiteral("IIF(<S> = 'Yes', 1, 2)")).AsInteger(), 1);
    // Differs from the expression before only by the case of a string literal, and the result must
    // differ too. Sharing the compiled one would give 1 here.
    EXPECT_EQ(report->Calc(QStringLiteral("IIF(<S> = 'YES', 1, 2)")).AsInteger(), 2);
}

TEST_F(ReportExpressionsTest, VariablesHoldingExpressionsAreEvaluated)
{
    report->Variables()->SetVariable(QStringLiteral("Sum"), QStringLiteral("2+3"));
    // Loop needs Other and Other needs Loop. Evaluating them would never end, so Calc has to stop
    // with an exception.
    report->Variables()->SetVariable(QStringLiteral("Loop"), QStringLiteral("<Other> + 1"));
    report->Variables()->SetVariable(QStringLiteral("Other"), QStringLiteral("<Loop> + 1"));
    report->PrepareScript();
    // The variable's text 2+3 is evaluated to 5, although PrepareScript also registers a function
    // called SUM.
    EXPECT_EQ(report->Calc(QStringLiteral("Sum")).AsInteger(), 5);
    EXPECT_THROW(report->Calc(QStringLiteral("Loop")), Exception);
    EXPECT_GT(report->Errors()->Count(), 0);
}

TEST_F(ReportExpressionsTest, AFailingExpressionGivesItsMessageWithTheObjectName)
{
    report->PrepareScript();
    // Becomes the prefix of the message, so a user can see which object holds the expression.
    report->CurrentObjectName = QStringLiteral("Memo1");
    try {
        report->Calc(QStringLiteral("x +"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        // Object name and expression come first, then the reason. The length check below makes
        // sure that a reason does follow.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Memo1: Fehler im Ausdruck 'x +': ")))
            << e.Message().toStdString();
        EXPECT_GT(e.Message().size(), QStringLiteral("Memo1: Fehler im Ausdruck 'x +': ").size());
    }
    ASSERT_EQ(report->Errors()->Count(), 1);
    // An expression that does not compile leaves no entry in the cache.
    EXPECT_EQ(report->ExpressionCache()->Count(), 0);

    // From a script: the "clErrorInExp" text, nothing in the list.
    report->Errors()->Clear();
    try {
        // The scope argument marks a call made from a script. The message then starts with the
        // resource text, without the object name, although CurrentObjectName is still set.
        report->Calc(QStringLiteral("x +"), TfrxReport::ScriptCallScope());
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(Res("clErrorInExp"))) << e.Message().toStdString();
    }
    EXPECT_EQ(report->Errors()->Count(), 0);
}

TEST_F(ReportExpressionsTest, IifTakesTheThirdArgumentUnlessTheConditionIsTrue)
{
    report->PrepareScript();
    // Null is not true, so the condition counts as not met and no error is raised.
    EXPECT_EQ(report->Calc(QStringLiteral("IIF(Null, 1, 2)")).AsInteger(), 2);
    EXPECT_EQ(report->Calc(QStringLiteral("IIF(1 = 1, 1, 2)")).AsInteger(), 1);
}

TEST_F(ReportExpressionsTest, DivisionByZeroIsIgnoredOnlyWhenAsked)
{
    report->PrepareScript();
    report->EngineOptions()->IgnoreDevByZero = true;
    EXPECT_TRUE(VarIsNull(report->Calc(QStringLiteral("1 / 0"))));
    EXPECT_EQ(report->Errors()->Count(), 0);
    report->EngineOptions()->IgnoreDevByZero = false;
    // The same text as above, now with the option off: an expression that was already calculated
    // must follow the option too. It throws and adds one line to the error list.
    EXPECT_THROW(report->Calc(QStringLiteral("1 / 0")), Exception);
    EXPECT_EQ(report->Errors()->Count(), 1);
}

TEST_F(ReportExpressionsTest, EveryLanguageCompilesItsWrapper)
{
    for (const char *language : {"PascalScript", "C++Script", "BasicScript", "JScript"}) {
        report->ScriptLanguage = QString::fromLatin1(language);
        report->PrepareScript();
        EXPECT_EQ(report->Calc(QStringLiteral("2 * 3")).AsInteger(), 6) << language;
    }
    report->ScriptLanguage = QStringLiteral("Cobol");
    // An unknown language gets through the preparation; the exception comes from Calc. The same
    // text was calculated just before, so nothing compiled for an earlier language may answer for
    // it.
    report->PrepareScript();
    try {
        report->Calc(QStringLiteral("2 * 3"));
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Cobol"))) << e.Message().toStdString();
    }
}

TEST_F(ReportExpressionsTest, AggregatesGoToTheEngine)
{
    // Needs its name before PrepareScript, which makes MasterData1 known to the expressions.
    auto *band = new TfrxMasterData(page);
    band->SetName(QStringLiteral("MasterData1"));
    report->PrepareScript();
    // The test engine answers with this fixed number, so a 12 shows that the call reached it; the
    // recorded calls show with which arguments.
    support::ScopedTestEngine::Of(*report)->AggregateResult = 12;
    EXPECT_EQ(report->Calc(QStringLiteral("SUM(<Data1.\"T\">, MasterData1, 1)")).AsInteger(), 12);
    EXPECT_EQ(report->Calc(QStringLiteral("COUNT(MasterData1)")).AsInteger(), 12);
    // The first argument of SUM arrives as text, not as the value 7. COUNT with a band alone
    // passes an empty expression, and its missing third argument becomes 0.
    EXPECT_EQ(support::ScopedTestEngine::Of(*report)->Aggregates,
              QStringList({"SUM(<Data1.\"T\">,band,1)", "COUNT(,band,0)"}));
}

}  // namespace
