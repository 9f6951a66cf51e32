// Exports and print runs whose next pages are rebuilt on worker threads, against the same runs on
// the walk's thread alone: the filter and the printer get the same pages, calls and errors. Run
// under ThreadSanitizer (a build with -DKILNAR_SANITIZE=thread), these also check the hand-over.

#include "report/preview/tests/WalkerKit.h"

#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "report/core/Serializer.h"
#include "report/core/tests/support/BandStates.h"
#include "report/core/tests/support/MemoStates.h"
#include "report/core/tests/support/ScriptedPrompts.h"
#include "report/preview/PagePrefetch.h"

using namespace walk;

namespace {

// Which threads made the probes of a run.
struct Makers
{
    int OtherThreads = 0; // threads other than the walk's
    bool WalkThread = false;
};

// A memo that notes the threads it is made on.
class TProbeMemoView : public TfrxMemoView
{
    KILNAR_CLASS(TProbeMemoView, TfrxMemoView)
public:
    explicit TProbeMemoView(TComponent *owner) : TfrxMemoView(owner)
    {
        const std::lock_guard guard(Lock);
        Threads.insert(std::this_thread::get_id());
    }
    // The threads that made a probe since the last call, this one being the walk's.
    static Makers Take()
    {
        const std::lock_guard guard(Lock);
        Makers makers;
        makers.WalkThread = Threads.count(std::this_thread::get_id()) > 0;
        makers.OtherThreads = int(Threads.size()) - int(makers.WalkThread);
        Threads.clear();
        return makers;
    }

private:
    static inline std::mutex Lock;
    static inline std::set<std::thread::id> Threads;
};

// The store, noting each page it draws whole.
class SavingPages : public DrawnPages
{
public:
    using DrawnPages::DrawnPages;
    void DrawPage(int index, TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                  Extended offsetY) override
    {
        if (TfrxReportPage *page = GetPage(index))
            Drawn << QString::number(index) + u'\n' + kit::PageText(page);
        DrawnPages::DrawPage(index, canvas, scaleX, scaleY, offsetX, offsetY);
    }
    QStringList Drawn;
};

// The walker's calls with each page as the filter gets it, whole.
class SavingFilter : public RecordingFilter
{
public:
    void StartPage(TfrxReportPage *page, int index) override
    {
        RecordingFilter::StartPage(page, index);
        Calls << kit::PageText(page);
    }
};

// Each page as the filter gets it: every object's whole state, the text objects' and the bands'
// with their fields no attribute holds.
class StateFilter : public RecordingFilter
{
public:
    void StartPage(TfrxReportPage *page, int index) override
    {
        RecordingFilter::StartPage(page, index);
        TList *all = page->GetAllObjects();
        for (int i = 0; i < all->Count(); ++i) {
            auto *object = all->Item<TfrxComponent>(i);
            // The parent is another object in each rebuild of a page.
            if (auto *memo = object->As<TfrxCustomMemoView>())
                Calls << support::MemoState(memo).replace(QString::number(quintptr(memo->Parent())), "parent");
            else if (TfrxBand *band = object->AsBand())
                Calls << support::BandState(band).replace(QString::number(quintptr(band->Parent())), "parent");
            else
                Calls << object->ClassName() + u' ' + object->AllDiff(nullptr);
        }
    }
};

struct Outcome
{
    QString Calls;
    QString Errors;
    bool Result = false;
    int Cached = 0;
    Makers Made;
};

struct Case
{
    const char *Name;
    std::function<void(SavingFilter &, TfrxReport *, SavingPages *)> Setup;
};

class Prefetch : public Pages
{
protected:
    static void SetUpTestSuite()
    {
        Pages::SetUpTestSuite();
        RegisterClass(TProbeMemoView::StaticClass());
        frxSetPreviewPagesMaker([](TfrxReport *report) { return std::make_unique<SavingPages>(report); });
    }

    void TearDown() override
    {
        frxSetPrefetchThreads(-1);
        frxSetPrefetchWalkWaits(false);
        frxSetObjectReuse(true);
        frxPrinters()->FillPrinters();
        Pages::TearDown();
    }

    SavingPages *saving() { return static_cast<SavingPages *>(store()); }

    // Pages of one design page whose data band holds a probe and a picture of its own each page.
    void AddProbedPages(int count)
    {
        TfrxReportPage *design = Design(QStringLiteral("Page1"));
        auto *band = static_cast<TfrxComponent *>(design->FindObject(QStringLiteral("Page1Data")));
        auto *probe = kit::Make<TProbeMemoView>(band, QStringLiteral("Probe1"), 350, 5, 100, 20);
        auto *picture = kit::Make<TfrxPictureView>(band, QStringLiteral("Picture1"), 500, 5, 40, 30);
        store()->AddSourcePage(design);
        sources << design;
        for (int i = 1; i <= count; ++i) {
            probe->SetText(QStringLiteral("probe %1").arg(i));
            kit::LoadPicture(picture, kit::PngBytes(4, 3, i));
            store()->AddPicture(picture);
            AddPage(design, QStringLiteral("Page %1").arg(i));
        }
    }

    // An export with the given workers; walkWaits leaves every page of the plan to them.
    Outcome Export(int threads, const Case &c, bool walkWaits = false)
    {
        frxSetPrefetchThreads(threads);
        frxSetPrefetchWalkWaits(walkWaits);
        SavingFilter filter;
        report->SetTerminated(false);
        report->SetPreview(nullptr);
        report->Errors()->Clear();
        report->EngineOptions()->NewSilentMode = simSilent;
        if (c.Setup)
            c.Setup(filter, report.get(), saving());
        report->OnPrintReport = [&filter](TObject *) { filter.Calls << QStringLiteral("OnPrintReport"); };
        report->OnAfterPrintReport = [&filter](TObject *) { filter.Calls << QStringLiteral("OnAfterPrintReport"); };
        TProbeMemoView::Take();
        support::RecordingPrompts prompts;
        Outcome outcome;
        outcome.Result = store()->Export(&filter);
        outcome.Made = TProbeMemoView::Take();
        outcome.Calls = filter.Calls.join(u'\n');
        outcome.Errors = report->Errors()->Text();
        outcome.Cached = store()->PageCacheCount();
        report->OnPrintReport = nullptr;
        report->OnAfterPrintReport = nullptr;
        report->SetPreview(nullptr);
        store()->ClearPageCache();
        return outcome;
    }

    // Each case on the walk's thread alone, then with three workers racing the walk for the pages,
    // then with three workers the walk leaves every page of its plan to: the same outcome each
    // time, and in the last the workers made the pages. Answers the outcomes on one thread.
    std::vector<Outcome> Compare(const std::vector<Case> &cases)
    {
        std::vector<Outcome> outcomes;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Name);
            const Outcome alone = Export(0, c);
            EXPECT_EQ(alone.Made.OtherThreads, 0);
            for (const bool walkWaits : {false, true}) {
                SCOPED_TRACE(walkWaits ? "the walk waits for the workers" : "workers race the walk");
                const Outcome workers = Export(3, c, walkWaits);
                if (walkWaits) {
                    EXPECT_GT(workers.Made.OtherThreads, 0);
                    EXPECT_FALSE(workers.Made.WalkThread);
                }
                EXPECT_EQ(workers.Calls.toStdString(), alone.Calls.toStdString());
                EXPECT_EQ(workers.Errors, alone.Errors);
                EXPECT_EQ(workers.Result, alone.Result);
                EXPECT_EQ(workers.Cached, alone.Cached);
            }
            outcomes.push_back(alone);
        }
        return outcomes;
    }
};

} // namespace

TEST_F(Prefetch, ExportsGetTheSamePagesAsOnOneThread)
{
    AddProbedPages(30);
    static RecordingPreview preview;
    Compare({
        {"all pages", nullptr},
        {"a page list", [](SavingFilter &f, TfrxReport *, SavingPages *) { f.PageNumbers = QStringLiteral("2,5-9,30"); }},
        {"terminated on page 12",
         [](SavingFilter &f, TfrxReport *r, SavingPages *) {
             f.OnObject = [&f, r](TfrxComponent *o) {
                 if (o->Name() == u"Page1Memo" && f.Calls.contains(QStringLiteral("StartPage 11")))
                     r->SetTerminated(true);
             };
         }},
        {"the filter fails on page 20",
         [](SavingFilter &f, TfrxReport *, SavingPages *) {
             f.OnObject = [&f](TfrxComponent *o) {
                 if (o->Name() == u"Probe1" && f.Calls.contains(QStringLiteral("StartPage 19")))
                     throw Exception(QStringLiteral("disk full"));
             };
         }},
        {"a preview keeps the pages cached", [](SavingFilter &, TfrxReport *r, SavingPages *p) {
             r->SetPreview(&preview);
             // Pages the preview has cached already are the ones exported.
             p->GetPage(3);
             p->GetPage(4)->SetLeft(5);
         }},
    });
}

// Pages of random bands and text objects that change from page to page, the data band printed
// a few times a page, walked as exports walk them: the pages rebuilt into the bands and text
// objects of pages walked before (on the walk's thread, by workers) are, object for object, the
// pages rebuilt into new ones.
TEST_F(Prefetch, PagesRebuiltIntoUsedObjectsAreThePagesRebuiltIntoNewOnes)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        TfrxReportPage *design = Design(QStringLiteral("S%1").arg(seed));
        auto *band = static_cast<TfrxComponent *>(design->FindObject(design->Name() + QStringLiteral("Data")));
        auto *group = kit::Make<TfrxGroupHeader>(design, design->Name() + QStringLiteral("Group"), 0, 80, 700, 20);
        kit::Make<TfrxShapeView>(group, design->Name() + QStringLiteral("Shape"), 5, 2, 50, 10);
        kit::Make<TfrxChild>(design, design->Name() + QStringLiteral("Child"), 0, 110, 700, 20);
        TfrxXMLSerializer serializer(nullptr);
        for (int i = 0; i < design->ChildCount(); ++i)
            serializer.XMLToObj(support::RandomBandAttributes(rng, int(rng() % 8)), design->Child(i));
        std::vector<TfrxMemoView *> memos;
        for (int i = 0; i < 12; ++i) {
            auto *memo = kit::Make<TfrxMemoView>(band, design->Name() + QStringLiteral("M%1").arg(i), 10, 5, 60, 20);
            serializer.XMLToObj(support::RandomMemoAttributes(rng, 4 + int(rng() % 12)), memo);
            memos.push_back(memo);
        }
        for (int page = 1; page <= 8; ++page) {
            // The band's font changes now and then; half the memos follow it.
            if (rng() % 2 == 0)
                band->Font()->SetHeight(-9 - int(rng() % 3));
            if (rng() % 2 == 0)
                band->Font()->SetColor(TColor(rng() % 3 * 0x80));
            for (TfrxMemoView *memo : memos) {
                serializer.XMLToObj(support::RandomMemoAttributes(rng, int(rng() % 4)), memo);
                if (rng() % 2 == 0)
                    memo->SetParentFont(true);
            }
            for (int i = 0; i < design->ChildCount(); ++i)
                serializer.XMLToObj(support::RandomBandAttributes(rng, int(rng() % 3)), design->Child(i));
            AddPage(design, QStringLiteral("Page %1").arg(page));
            for (int copies = int(rng() % 4); copies > 0; --copies) {
                band->SetTop(band->Top() + 45);
                store()->AddObject(band);
            }
        }
    }
    const auto walk = [this](int threads, bool reuse, bool walkWaits) {
        frxSetPrefetchThreads(threads);
        frxSetPrefetchWalkWaits(walkWaits);
        frxSetObjectReuse(reuse);
        StateFilter filter;
        report->SetTerminated(false);
        EXPECT_TRUE(store()->Export(&filter));
        store()->ClearPageCache();
        return filter.Calls;
    };
    const QStringList fresh = walk(0, false, false);
    ASSERT_GT(fresh.size(), 32 * 12);
    for (const auto &[threads, walkWaits] : {std::pair{0, false}, {3, false}, {3, true}}) {
        SCOPED_TRACE(threads);
        SCOPED_TRACE(walkWaits);
        const QStringList reused = walk(threads, true, walkWaits);
        ASSERT_EQ(reused.size(), fresh.size());
        for (qsizetype i = 0; i < fresh.size(); ++i)
            ASSERT_EQ(reused[i].toStdString(), fresh[i].toStdString()) << "line " << i;
    }
}

TEST_F(Prefetch, RebuildErrorsReachTheWalkAsOnOneThread)
{
    AddProbedPages(12);
    TfrxXMLItem *page6 = store()->PagesElement()->GetItems(5);
    TfrxXMLItem *page9 = store()->PagesElement()->GetItems(8);
    const std::vector<Outcome> outcomes = Compare({
        {"an object of no registered class on page 6",
         [page6](SavingFilter &, TfrxReport *, SavingPages *) {
             if (page6->Find(QStringLiteral("TNoSuchView")) < 0)
                 page6->Add(QStringLiteral("TNoSuchView"));
         }},
        {"page 9 of a design page the report does not hold",
         [page6, page9](SavingFilter &, TfrxReport *, SavingPages *) {
             if (const int at = page6->Find(QStringLiteral("TNoSuchView")); at >= 0)
                 delete page6->GetItems(at);
             page9->Name = QStringLiteral("page7");
         }},
    });
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_FALSE(outcomes[0].Result);
    EXPECT_TRUE(outcomes[0].Errors.contains(QStringLiteral("TNoSuchView"))) << outcomes[0].Errors.toStdString();
    EXPECT_FALSE(outcomes[0].Calls.contains(QStringLiteral("StartPage 5")));
    EXPECT_TRUE(outcomes[1].Result);
    EXPECT_TRUE(outcomes[1].Errors.contains(QStringLiteral("page7"))) << outcomes[1].Errors.toStdString();
    EXPECT_TRUE(outcomes[1].Calls.contains(QStringLiteral("StartPage 11")));
}

TEST_F(Prefetch, PrintRunsDrawTheSamePagesAsOnOneThread)
{
    AddProbedPages(10);
    report->PrintOptions()->ShowDialog = false;
    const std::vector<std::pair<const char *, std::function<void(TfrxPrintOptions *)>>> cases = {
        {"reverse, two collated copies", [](TfrxPrintOptions *o) { o->Reverse = true; o->Copies = 2; }},
        {"list 3,1,7-9, odd pages", [](TfrxPrintOptions *o) { o->PageNumbers = "3,1,7-9"; o->PrintPages = ppOdd; }},
        {"join, two copies", [](TfrxPrintOptions *o) { o->PrintMode = pmJoin; o->Copies = 2; o->PrintOnSheet = 8; }},
    };
    for (const auto &[name, options] : cases) {
        SCOPED_TRACE(name);
        // On the walk's thread alone, with workers racing the walk, with workers the walk waits for.
        QStringList drawn[3];
        for (int run : {0, 1, 2}) {
            frxSetPrefetchThreads(run == 0 ? 0 : 3);
            frxSetPrefetchWalkWaits(run == 2);
            QStringList calls;
            std::vector<std::unique_ptr<TfrxCustomPrinter>> list;
            list.push_back(std::make_unique<FakePrinter>(&calls));
            frxPrinters()->SetPrintersForTesting(std::move(list), true);
            frxPrinters()->GetCurrentPrinter()->Init();
            TfrxPrintOptions saved;
            saved.Assign(report->PrintOptions());
            options(report->PrintOptions());
            saving()->Drawn.clear();
            TProbeMemoView::Take();
            EXPECT_TRUE(store()->Print());
            const Makers made = TProbeMemoView::Take();
            if (run == 0) {
                EXPECT_EQ(made.OtherThreads, 0);
            }
            if (run == 2) {
                EXPECT_GT(made.OtherThreads, 0);
                EXPECT_FALSE(made.WalkThread);
            }
            drawn[run] = saving()->Drawn;
            report->PrintOptions()->Assign(&saved);
        }
        EXPECT_FALSE(drawn[0].isEmpty());
        EXPECT_EQ(drawn[1].join(u'\n').toStdString(), drawn[0].join(u'\n').toStdString());
        EXPECT_EQ(drawn[2].join(u'\n').toStdString(), drawn[0].join(u'\n').toStdString());
    }
}
