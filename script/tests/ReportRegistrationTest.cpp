#include <gtest/gtest.h>

#include "platform/testmain/QtPrinters.h"
#include "script/HostClasses.h"
#include "script/ObjectHandles.h"
#include "script/tests/ScriptFixtures.h"

// What a report does with its scope before each preparation: drop what it registered last time,
// register its objects, a few named objects and variables and its functions under its own tag,
// then look the names up, also from the expression scope whose parent is the report's.

namespace {

KILNAR_TEST_COMPONENT(TTestReport, TComponent)
KILNAR_TEST_COMPONENT(TTestView, TComponent)

class ReportRegistration : public ::testing::Test
{
protected:
    ModuleListGuard modules{&fsModuleClass<TTestTypesModule>};
    TTestReport report{nullptr};
    TTestView* page = new TTestView(&report);
    TTestView* memo = new TTestView(&report);
    TTestView engine{nullptr};
    TTestView outline{nullptr};
    TfsScript script{nullptr};
    QStringList calls;

    void SetUp() override
    {
        page->SetName("Page1");
        memo->SetName("Memo1");
        script.ExtendedIdentChars = true;
        script.AddRTTI();
    }

    void PrepareScript()
    {
        script.ClearItems(&report);
        script.RegisteredBy = &report;
        script.IsMainProgram = true;
        for (int i = 0; i < report.ComponentCount(); ++i)
            script.AddObject(report.Components(i)->Name(), report.Components(i));
        script.AddObject("Report", &report);
        script.AddObject("Engine", &engine);
        script.AddObject("Outline", &outline);
        script.AddVariable("Value", "Variant", Null);
        script.AddVariable("Self", "TfrxView", Null);
        auto handler = TfsCallMethodEvent([this](TObject*, TClass, const QString& name, Variant& params) {
            calls << name;
            if (name == "GET")
                return Variant("got " + params.GetElement({0}).AsString());
            return Variant();
        });
        for (const char* decl :
             {"function Get(Name: String): Variant", "procedure Set(Name: String; Value: Variant)",
              "macrofunction IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant",
              "macrofunction SUM(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
              "macrofunction AVG(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
              "macrofunction MIN(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
              "macrofunction MAX(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
              "macrofunction COUNT(Band: Variant = 0; Flags: Integer = 0): Variant"})
            script.AddMethod(decl, handler);
        script.RegisteredBy = nullptr;
        TStringList text;
        text.SetText("begin\r\n\r\nend.");
        script.SetLines(&text);
        script.SyntaxType = "PascalScript";
    }
};

TEST_F(ReportRegistration, NamesResolveToTheReportsObjectsAndFunctions)
{
    PrepareScript();
    EXPECT_EQ(fsVariantToObject(script.FindLocal("memo1")->GetValue()), memo);
    EXPECT_EQ(fsVariantToObject(script.FindLocal("PAGE1")->GetValue()), page);
    EXPECT_EQ(fsVariantToObject(script.FindLocal("report")->GetValue()), &report);
    EXPECT_EQ(fsVariantToObject(script.FindLocal("Engine")->GetValue()), &engine);
    EXPECT_EQ(fsVariantToObject(script.FindLocal("Outline")->GetValue()), &outline);
    EXPECT_EQ(script.FindLocal("Memo1")->TypeName, QString("TTestView"));
    EXPECT_EQ(script.FindLocal("Memo1")->VarTyp, fvtClass);

    // "Value" and "Self" are writable; Self holds a view as its handle.
    TfsCustomVariable* value = script.FindLocal("Value");
    TfsCustomVariable* self = script.FindLocal("Self");
    EXPECT_TRUE(VarIsNull(value->GetValue()));
    value->SetValue(12.5);
    EXPECT_EQ(value->GetValue(), Variant(12.5));
    EXPECT_EQ(self->GetFullTypeName(), QString("TfrxView"));
    self->SetValue(fsObjectToVariant(memo));
    EXPECT_EQ(fsVariantToObject(self->GetValue()), memo);

    auto* get = static_cast<TfsMethodHelper*>(script.FindLocal("get"));
    get->GetParam(0)->SetValue("Temp");
    EXPECT_EQ(get->GetValue(), Variant("got Temp"));
    EXPECT_EQ(calls, QStringList{"GET"});

    // The report's IIF hides the module's; the macro functions take their text arguments.
    TfsCustomVariable* iif = script.FindLocal("IIF");
    EXPECT_TRUE(iif->IsMacroFunction);
    EXPECT_EQ(iif->OwnerTag, &report);
    EXPECT_EQ(iif->Count(), 3);
    TfsCustomVariable* sum = script.FindLocal("sum");
    EXPECT_EQ(sum->GetNumberOfRequiredParams(), 1);
    EXPECT_EQ(sum->GetParam(2)->DefaultValue, Variant(0));
    EXPECT_EQ(script.FindLocal("COUNT")->GetNumberOfRequiredParams(), 0);
    EXPECT_EQ(script.Lines()->Text(), QString("begin\r\n\r\nend.\r\n"));

    // The expression scope sees everything through its parent, and nothing as its own.
    TfsScript cache(nullptr);
    cache.ExtendedIdentChars = true;
    cache.ParentScript = &script;
    EXPECT_EQ(cache.FindLocal("Report"), nullptr);
    EXPECT_EQ(fsVariantToObject(cache.Find("Report")->GetValue()), &report);
    EXPECT_EQ(cache.Find("Integer")->VarTyp, fvtInt);
}

TEST_F(ReportRegistration, EachPreparationReplacesTheLastOnesNames)
{
    // An application function registered with no tag lives as long as the report.
    script.AddMethod("function Scale(X: Extended): Extended",
                     TfsCallMethodEvent([](TObject*, TClass, const QString&, Variant& p) {
                         return p.GetElement({0}) * Variant(2);
                     }));
    PrepareScript();
    const int registered = script.Count();
    PrepareScript();
    EXPECT_EQ(script.Count(), registered);

    // An object gone from the report is gone from the scope after the next preparation.
    delete memo;
    memo = nullptr;
    PrepareScript();
    EXPECT_EQ(script.FindLocal("Memo1"), nullptr);
    EXPECT_EQ(script.Count(), registered - 1);
    EXPECT_NE(script.FindLocal("Scale"), nullptr);
    EXPECT_EQ(script.FindLocal("IIF")->OwnerTag, &report);

    // Dropping the report's names brings the module's IIF back.
    script.ClearItems(&report);
    EXPECT_EQ(script.FindLocal("IIF")->OwnerTag, fsModuleOwner);
    EXPECT_EQ(script.FindLocal("Report"), nullptr);
}

} // namespace
