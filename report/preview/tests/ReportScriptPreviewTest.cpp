// The preview's classes in report scripts: the outline and the PNG picture are found once the
// preview is installed, and outline items added from a script take the engine's position as top.

#include <gtest/gtest.h>

#include "report/core/Bands.h"
#include "report/core/CoreUnit.h"
#include "report/core/Engine.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/preview/PreviewPages.h"
#include "script/Interpreter.h"

namespace {

TEST(ReportScriptPreview, OutlineAndPngClassesAndOutlineTops)
{
    // The report below takes its engine and page store from what is installed here, so these calls
    // come before it is constructed.
    frxReportCoreStart();
    frxInstallEngine();
    frxInstallPreviewPages();
    {
        TfsScript scope(nullptr);
        scope.AddRTTI();
        ASSERT_NE(scope.FindClass(QStringLiteral("TfrxOutline")), nullptr);
        ASSERT_NE(scope.FindClass(QStringLiteral("TPNGObject")), nullptr);
    }

    TfrxReport report(nullptr);
    report.EngineOptions()->NewSilentMode = simSilent;
    report.ShowProgress = false;
    auto *page = new TfrxReportPage(&report);
    page->SetName(QStringLiteral("Page1"));
    auto *title = new TfrxReportTitle(page);
    title->SetName(QStringLiteral("ReportTitle1"));
    title->SetHeight(20);
    // Runs inside PrepareReport, when the engine exists and CurY can be set by hand. Only the
    // title adds items, which keeps the count at two.
    report.OnBeforePrint = [&](TfrxReportComponent *sender) {
        if (sender != title)
            return;
        for (double y : {10.5, 11.5}) {
            report.Engine()->CurY = y;
            TfsScript scope(nullptr);
            // The name Outline is not defined in this small script; it is resolved through the
            // report's script as parent. LevelRoot after AddItem brings the outline back to the
            // top, so the second item becomes a sibling of the first.
            scope.ParentScript = report.Script();
            scope.Lines()->SetText(QStringLiteral("begin Outline.AddItem('x'); Outline.LevelRoot; end."));
            // A failed ASSERT here leaves only the handler, not the test.
            ASSERT_TRUE(scope.Compile()) << scope.CompileErrorText.toStdString();
            scope.Execute();
        }
    };
    ASSERT_TRUE(report.PrepareReport()) << report.Errors()->Text().toStdString();
    TfrxCustomOutline *outline = report.PreviewPages()->Outline();
    outline->LevelRoot();
    ASSERT_EQ(outline->GetCount(), 2);
    QList<int> tops;
    for (int i = 0; i < 2; ++i) {
        QString text;
        int pageNo = 0, top = 0;
        outline->GetItem(i, text, pageNo, top);
        tops << top;
    }
    // Halves round to the even neighbour: 10.5 gives 10 and 11.5 gives 12. Rounding halves up
    // would give 11 and 12, cutting off 10 and 11.
    EXPECT_EQ(tops, (QList<int>{10, 12}));
    // The engine maker is global, so it is taken out again before other tests of the same program
    // run.
    frxSetEngineMaker(nullptr);
}

} // namespace
