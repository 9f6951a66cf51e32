// Showing a report in virtual time: when the preview opens and when preparation starts, the modal
// loop, progress reaching the preview and the progress window's Cancel.

#include <gtest/gtest.h>

#include "platform/rtl/Clock.h"
#include "platform/rtl/ClockTimer.h"
#include "report/core/CoreUnit.h"
#include "report/core/ProgressHook.h"
#include "report/core/Report.h"
#include "report/core/tests/support/CancelledProgress.h"
#include "report/core/tests/support/TestEngine.h"

namespace {

// Forms come and go while a test runs, so they write into this log, which belongs to the fixture
// and can still be read once a form is gone.
struct FormLog {
    QStringList events;
    // Set by Show and cleared by Close, so TearDown can tell that a form is still open.
    class RecordingForm *modeless = nullptr;
};

class RecordingForm : public TfrxPreviewFormBase
{
public:
    RecordingForm(TfrxReport *report, FormLog &log) : Report(report), Log(log) {}
    TfrxCustomPreview *PreviewControl() override { return &Preview; }
    void Init() override { Log.events << QStringLiteral("form init"); }
    void ShowModal() override
    {
        Log.events << QStringLiteral("modal");
        // The modal loop: time passes, and the preparation timer fires inside it.
        Report->PrepareTimer()->RunFor(100);
        // The count is read before ShowModal returns. The 100 ms above exceed the 50 ms start
        // delay, so a count of 1 here shows that preparation ran inside the loop and not after it.
        Log.events << QStringLiteral("runs in loop %1").arg(support::ScopedTestEngine::Of(*Report)->Runs);
    }
    void Show(bool, bool) override
    {
        Log.events << QStringLiteral("shown");
        Log.modeless = this;
    }
    void Close() override
    {
        Log.events << QStringLiteral("closed");
        // ShowModal does not set modeless, so closing a modal form just logs. A form opened by
        // Show tells the report that it is going while its pointer is still valid, then deletes
        // itself; no member may be touched after that.
        if (Log.modeless == this) {
            Log.modeless = nullptr;
            Report->PreviewFormGone(this);
            delete this;
        }
    }
    void SetMessageText(const QString &text, bool) override { Log.events << text; }

    TfrxReport *Report;
    FormLog &Log;
    support::RecordingPreview Preview;
};

using support::CancelledProgress;

// A progress window that logs the messages it shows.
class RecordingProgress : public TfrxProgressWindow
{
public:
    explicit RecordingProgress(QStringList &log) : Log(log) {}
    void Execute(int, const QString &, bool, bool) override {}
    void Tick() override {}
    void SetPosition(int) override {}
    void SetMessage(const QString &value) override { Log << QStringLiteral("progress: ") + value; }
    bool Terminated() const override { return false; }
    void Hide() override {}
    QStringList &Log;
};

class ReportShowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frxReportCoreStart();
        frxSetPreviewFormMaker([this](TfrxReport *r) { return std::make_unique<RecordingForm>(r, log); });
        report = std::make_unique<TfrxReport>(nullptr);
        report->EngineOptions()->NewSilentMode = simSilent;
        report->EngineOptions()->DestroyForms = false;
    }
    void TearDown() override
    {
        // Close calls back into the report, so an open form has to go before the report does. The
        // makers are cleared afterwards because their lambdas can hold a pointer to this fixture.
        if (log.modeless)
            log.modeless->Close();
        report.reset();
        frxSetPreviewFormMaker(nullptr);
        frxSetProgressWindowMaker(nullptr);
    }
    int Runs() { return support::ScopedTestEngine::Of(*report)->Runs; }

    VirtualClock clock;
    // The clock is declared first because useClock refers to it, and reverse destruction takes
    // useClock away before the clock.
    ScopedAppClock useClock{clock};
    support::ScopedTestEngine engine;
    FormLog log;
    std::unique_ptr<TfrxReport> report;
};

TEST_F(ReportShowTest, ThePreviewOpensFirstAndPreparationStartsFiftyMillisecondsLater)
{
    report->PreviewOptions()->Modal = false;
    EXPECT_TRUE(report->ShowReport());
    EXPECT_EQ(log.events, QStringList({"form init", "shown"}));
    EXPECT_EQ(Runs(), 0);
    // 49 ms and then 1 ms pin the delay to exactly 50: no run at 49, one run at 50. The timer is
    // inactive afterwards, so it fires once per showing.
    report->PrepareTimer()->RunFor(49);
    EXPECT_EQ(Runs(), 0);
    report->PrepareTimer()->RunFor(1);
    EXPECT_EQ(Runs(), 1);
    EXPECT_FALSE(report->PrepareTimer()->IsActive());
}

TEST_F(ReportShowTest, AModalPreviewPreparesInsideItsLoop)
{
    EXPECT_TRUE(report->ShowReport());
    EXPECT_EQ(log.events, QStringList({"form init", "modal", "runs in loop 1"}));
    // By the time ShowReport returns from a modal showing, the report has let go of both the form
    // and its preview control.
    EXPECT_EQ(report->PreviewForm(), nullptr);
    EXPECT_EQ(report->Preview(), nullptr);
}

TEST_F(ReportShowTest, OldStyleProgressShowsNothingWhenPreparationFails)
{
    report->OldStyleProgress = true;
    // With OldStyleProgress the run comes before the form is made. A failing run therefore ends
    // the showing with an empty log, although the engine was called once.
    support::ScopedTestEngine::Of(*report)->OnRun = [] { return false; };
    EXPECT_FALSE(report->ShowReport());
    EXPECT_TRUE(log.events.isEmpty());
    EXPECT_EQ(Runs(), 1);
}

TEST_F(ReportShowTest, ShowingFromInsideAPreparationIsRefused)
{
    // Starts as true so that the final check can pass only if the inner call really ran and
    // answered false.
    bool inner = true;
    support::ScopedTestEngine::Of(*report)->OnRun = [this, &inner] {
        inner = report->ShowReport();
        return true;
    };
    report->OldStyleProgress = true;
    EXPECT_TRUE(report->ShowReport());
    EXPECT_FALSE(inner);
    EXPECT_EQ(Runs(), 1);
}

TEST_F(ReportShowTest, TheAttachedPreviewHearsProgressWithThePageIndex)
{
    support::RecordingPreview preview;
    report->SetPreview(&preview);
    report->InternalOnProgressStart(ptRunning);
    // Page numbers count from 1 here and reach the preview as an index from 0, so 3 is logged as
    // "page 2".
    report->InternalOnProgress(ptRunning, 3);
    report->InternalOnProgress(ptPrinting, 1);  // printing is not the preview's
    report->InternalOnProgressStop(ptRunning);
    EXPECT_EQ(preview.Log, QStringList({"init", "start", "page 2", "stop"}));
    EXPECT_EQ(preview.Report, report.get());
    EXPECT_EQ(preview.Pages, report->PreviewPages());
    report->SetPreview(nullptr);
    EXPECT_EQ(preview.Report, nullptr);
    EXPECT_EQ(preview.Pages, nullptr);
}

TEST_F(ReportShowTest, TheProgressWindowsCancelTerminatesTheRun)
{
    frxSetProgressWindowMaker([] { return std::make_unique<CancelledProgress>(); });
    report->OldStyleProgress = true;
    report->InternalOnProgressStart(ptRunning);
    EXPECT_NE(report->ProgressWindow(), nullptr);
    // Cancellation is picked up at a progress step: the window exists after the start, this call
    // turns its cancelled state into Terminated, and the stop removes the window.
    report->InternalOnProgress(ptRunning, 1);
    EXPECT_TRUE(report->Terminated());
    report->InternalOnProgressStop(ptRunning);
    EXPECT_EQ(report->ProgressWindow(), nullptr);

    // Under WorkerThreadMode nothing is shown.
    TfrxReport worker(nullptr);
    worker.OldStyleProgress = true;
    worker.EngineOptions()->WorkerThreadMode = true;
    worker.InternalOnProgressStart(ptRunning);
    EXPECT_EQ(worker.ProgressWindow(), nullptr);
}

TEST_F(ReportShowTest, ProgressMessagesReachTheWindowWhilePreparingAndTheStatusLine)
{
    frxSetProgressWindowMaker([this] { return std::make_unique<RecordingProgress>(log.events); });
    int pumps = 0;
    clock.SetPumpHook([&pumps] { ++pumps; });
    report->OldStyleProgress = true;
    report->PreviewOptions()->Modal = false;
    report->SetProgressMessage(QStringLiteral("idle"));  // no window, no preparation: shown nowhere
    support::ScopedTestEngine::Of(*report)->OnRun = [this] {
        report->InternalOnProgressStart(ptRunning);
        report->SetProgressMessage(QStringLiteral("running"));
        report->InternalOnProgressStop(ptRunning);
        return true;
    };
    // OldStyleProgress prepares first, so "progress: running" is logged ahead of "form init".
    // After the run the window is gone, and "hint" goes to the form's message text instead.
    EXPECT_TRUE(report->ShowReport());
    report->SetProgressMessage(QStringLiteral("hint"), true);
    EXPECT_EQ(log.events, QStringList({"progress: running", "form init", "shown", "hint"}));
    EXPECT_GE(pumps, 4);

    // Under WorkerThreadMode nothing is shown and nothing pumped.
    report->EngineOptions()->WorkerThreadMode = true;
    pumps = 0;
    report->SetProgressMessage(QStringLiteral("worker"));
    EXPECT_EQ(log.events.last(), QStringLiteral("hint"));
    EXPECT_EQ(pumps, 0);
    // The hook refers to the local counter, while the clock belongs to the fixture and outlives
    // this function, so the hook must be removed here.
    clock.SetPumpHook(nullptr);
}

}  // namespace
