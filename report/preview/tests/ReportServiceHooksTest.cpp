// What this layer installs for reports at start: the question about inherited names asked through
// its form, the preview window the report opens, and a clear failure when no window is installed.

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTemporaryDir>

#include "platform/rtl/ClockTimer.h"
#include "platform/testmain/ScriptedUi.h"
#include "report/core/Bands.h"
#include "report/core/CoreUnit.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/preview/DialogForm.h"
#include "report/preview/PreviewForm.h"
#include "report/preview/PreviewHooks.h"

namespace {

std::unique_ptr<TfrxReport> NewReport()
{
    frxReportCoreStart();
    frxInstallPreviewHooks();
    auto report = std::make_unique<TfrxReport>(nullptr);
    report->EngineOptions()->NewSilentMode = simSilent;
    return report;
}

// A report whose page holds MasterData1, as its parent template does, and MasterData2.
void MakeChild(TfrxReport &child, const QString &fileName)
{
    auto *page = new TfrxReportPage(&child);
    page->SetName(QStringLiteral("Page1"));
    (new TfrxMasterData(page))->SetName(QStringLiteral("MasterData1"));
    (new TfrxMasterData(page))->SetName(QStringLiteral("MasterData2"));
    child.CheckDataPage();
    child.TemplateFileName = fileName;
}

QStringList ChildNames(TfrxReport &report)
{
    // Keeps the order of the children, which shows where an inherited band was placed. A report
    // without Page1 gives an empty list.
    QStringList names;
    TfrxComponent *page = report.FindObject(QStringLiteral("Page1"));
    for (int i = 0; page && i < page->ChildCount(); ++i)
        names << page->Child(i)->Name();
    return names;
}

}  // namespace

TEST(ReportServiceHooks, ClashingInheritedNamesAreResolvedAsTheFormAnswers)
{
    QTemporaryDir dir;
    const QString parentPath = dir.filePath(QStringLiteral("parent.fr3"));
    {
        auto parent = NewReport();
        auto *page = new TfrxReportPage(parent.get());
        page->SetName(QStringLiteral("Page1"));
        (new TfrxMasterData(page))->SetName(QStringLiteral("MasterData1"));
        parent->SaveToFile(parentPath);
    }

    struct Case {
        const char *choice;  // the radio button checked, or nullptr for Cancel
        bool inherited;
        QStringList names;
    };
    // Parent and child both hold MasterData1. Deleting drops the child's own copy. Renaming keeps
    // it under the first free number: MasterData2 is taken, so it becomes MasterData3. Cancel
    // leaves the child as it was, with the same names as after deleting, so only the result and
    // ParentReport tell those two apart.
    const Case cases[] = {
        {"DeleteRB", true, {"MasterData1", "MasterData2"}},
        {"RenameRB", true, {"MasterData1", "MasterData3", "MasterData2"}},
        {nullptr, false, {"MasterData1", "MasterData2"}},
    };
    for (const Case &c : cases) {
        ScriptedUi ui;
        // The answer must be registered before InheritFromTemplate opens the form, since that call
        // does not return until the dialog is answered.
        ui.ExpectModal([&c](QDialog &dialog) {
            auto *form = dynamic_cast<TfrxInheritErrorForm *>(&dialog);
            EXPECT_NE(form, nullptr);
            if (!form || !c.choice)
                return int(QDialog::Rejected);
            EXPECT_TRUE(form->DeleteRB->isChecked());  // the form proposes deleting
            // The buttons are found by object name, so the names in the table must match those the
            // form gives them.
            dialog.findChild<QRadioButton *>(QString::fromLatin1(c.choice))->setChecked(true);
            return int(QDialog::Accepted);
        });
        auto child = NewReport();
        MakeChild(*child, dir.filePath(QStringLiteral("child.fr3")));
        EXPECT_EQ(child->InheritFromTemplate(parentPath), c.inherited) << (c.choice ? c.choice : "Cancel");
        EXPECT_EQ(ChildNames(*child), c.names) << (c.choice ? c.choice : "Cancel");
        EXPECT_EQ(child->ParentReport().isEmpty(), !c.inherited);
    }
}

TEST(ReportServiceHooks, TheReportOpensThePreviewWindowAndFailsClearlyWithout)
{
    auto report = NewReport();
    ScriptedUi ui;
    // The report points to the window and its preview only while the window is open, so both are
    // checked from within the modal call and expected to be null again after it.
    ui.ExpectModal([&report](QDialog &dialog) {
        auto *form = dynamic_cast<TfrxPreviewForm *>(&dialog);
        EXPECT_NE(form, nullptr);
        EXPECT_EQ(report->PreviewForm(), form);
        EXPECT_EQ(report->Preview(), form ? form->Preview : nullptr);
        EXPECT_EQ(form ? form->Preview->Report : nullptr, report.get());
        return int(QDialog::Rejected);
    });
    // ShowReport answers true although the dialog was rejected: closing the preview is not a
    // failure.
    EXPECT_TRUE(report->ShowReport());
    // Checks here that the window really was opened, before the part in which none may appear.
    ui.VerifyAndClear();
    EXPECT_EQ(report->PreviewForm(), nullptr);
    EXPECT_EQ(report->Preview(), nullptr);

    // NewReport installs the hooks again, and that must not bring the window maker back, or the
    // failure below could not be seen.
    frxSetPreviewFormMaker(nullptr);
    auto other = NewReport();
    EXPECT_FALSE(other->ShowReport());
    EXPECT_EQ(other->Errors()->Text(), QStringLiteral("No preview window is installed\r\n"));
    EXPECT_FALSE(other->PrepareTimer()->IsActive());
    // The maker is shared by the whole program, so it is restored for tests that run later.
    frxInstallPreviewForm();
}
