// The export walker against a recording filter, and the print walker against the printer double:
// the order of calls every filter and the printer layer rely on.

#include "report/preview/tests/WalkerKit.h"

#include "report/core/Resources.h"
#include "report/core/tests/support/ScriptedPrompts.h"

using namespace walk;

namespace {

class ExportWalker : public Pages
{
};

// One run of the export. Setup may be null for a filter left at its defaults; Expected leaves out
// the two print events, which the test adds around it.
struct ExportCase
{
    const char *Name;
    std::function<void(RecordingFilter &, TfrxReport *, DrawnPages *)> Setup;
    QStringList Expected;
    bool Result = true;
};

// The calls for one page built by Design(): the background first, then each band followed by the
// objects on it. The names are fixed to "Page1", so they fit only a design of that name.
QStringList PageCalls(int index, const QString &background, bool header = true, bool footer = true)
{
    QStringList calls{QStringLiteral("StartPage %1").arg(index), QStringLiteral("_pagebackground ") + background};
    if (header)
        calls << QStringLiteral("Page1Header") << QStringLiteral("Page1Title");
    calls << QStringLiteral("Page1Data") << QStringLiteral("Page1Memo");
    if (footer)
        calls << QStringLiteral("Page1Footer");
    calls << QStringLiteral("FinishPage %1").arg(index);
    return calls;
}

// The A4 page (794 x 1123 pixels) less 10 mm margins on each side, moved to the margins.
const QString Background = QStringLiteral("37.7953,37.7953 718.409x1047.41");

} // namespace

// The three prepared pages and the report are shared by all cases, while each case gets a new
// filter. Whatever a case changes on the report must therefore be undone by the loop.
TEST_F(ExportWalker, CallOrderScenarios)
{
    const QStringList all = QStringList{"Start"} + PageCalls(0, Background) + PageCalls(1, Background)
                            + PageCalls(2, Background) + QStringList{"Finish"};
    const std::vector<ExportCase> cases = {
        {"all pages", nullptr, all},
        {"Start answers false", [](RecordingFilter &f, TfrxReport *, DrawnPages *) { f.StartAnswer = false; },
         {"Start"}},
        {"page list 3,1: index order",
         [](RecordingFilter &f, TfrxReport *, DrawnPages *) { f.PageNumbers = QStringLiteral("3,1"); },
         QStringList{"Start"} + PageCalls(0, Background) + PageCalls(2, Background) + QStringList{"Finish"}},
        {"suppressed headers and footers",
         [](RecordingFilter &f, TfrxReport *, DrawnPages *) { f.SuppressPageHeadersFooters = true; },
         QStringList{"Start"} + PageCalls(0, Background, true, false) + PageCalls(1, Background, false, false)
             + PageCalls(2, Background, false, true) + QStringList{"Finish"}},
        {"suppressed, list without first and last page",
         [](RecordingFilter &f, TfrxReport *, DrawnPages *) {
             // Suppression keeps the header of the report's first page and the footer of its last.
             // Both are judged by the whole report and not by the exported list, so page 2 alone
             // comes out with neither.
             f.SuppressPageHeadersFooters = true;
             f.PageNumbers = QStringLiteral("2");
         },
         QStringList{"Start"} + PageCalls(1, Background, false, false) + QStringList{"Finish"}},
        {"data only",
         [](RecordingFilter &f, TfrxReport *, DrawnPages *) {
             // Only Page1Memo is left: the background and the bands are skipped, and so is
             // Page1Title, a memo too, because it lies on the page header.
             f.DataOnly = true;
             f.PageNumbers = QStringLiteral("1");
         },
         {"Start", "StartPage 0", "Page1Memo", "FinishPage 0", "Finish"}},
        {"terminated during page 2",
         [](RecordingFilter &f, TfrxReport *r, DrawnPages *) {
             // The handler runs after the object is recorded, and waits until "StartPage 1" is in
             // the list, so that Page1Data of the first page does not trigger it. The walker then
             // stops between objects: the memo and the footer no longer come, but the page and the
             // file are still finished, and the result is false.
             f.OnObject = [&f, r](TfrxComponent *o) {
                 if (o->Name() == u"Page1Data" && f.Calls.contains(QStringLiteral("StartPage 1")))
                     r->SetTerminated(true);
             };
         },
         QStringList{"Start"} + PageCalls(0, Background)
             + QStringList{"StartPage 1", "_pagebackground " + Background, "Page1Header", "Page1Title", "Page1Data",
                           "FinishPage 1", "Finish"},
         false}, // stopped: not done
        {"current page only",
         [](RecordingFilter &f, TfrxReport *r, DrawnPages *p) {
             f.CurrentPageOnly = true;
             // PreviewPageNo counts from 1, so 2 selects the page with index 1.
             p->PreviewPageNo = 2;
             // Static because the report keeps the pointer after Setup has returned; the loop
             // detaches it when the case is over.
             static RecordingPreview preview;
             r->SetPreview(&preview);
         },
         QStringList{"Start"} + PageCalls(1, Background) + QStringList{"Finish"}},
    };
    AddPages(3);
    for (const ExportCase &c : cases) {
        SCOPED_TRACE(c.Name);
        RecordingFilter filter;
        // Clears the stop left by the termination case, which would otherwise end the next run
        // too.
        report->SetTerminated(false);
        report->SetPreview(nullptr);
        if (c.Setup)
            c.Setup(filter, report.get(), store());
        // The report's print events frame every run, also one whose Start declined.
        report->OnPrintReport = [&filter](TObject *) { filter.Calls << QStringLiteral("OnPrintReport"); };
        report->OnAfterPrintReport = [&filter](TObject *) { filter.Calls << QStringLiteral("OnAfterPrintReport"); };
        support::RecordingPrompts prompts;
        // The handlers set above refer to this round's filter, so they are removed right after the
        // export.
        EXPECT_EQ(store()->Export(&filter), c.Result);
        report->OnPrintReport = nullptr;
        report->OnAfterPrintReport = nullptr;
        const QStringList expected = QStringList{"OnPrintReport"} + c.Expected + QStringList{"OnAfterPrintReport"};
        EXPECT_EQ(filter.Calls.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
        EXPECT_EQ(filter.Report, report.get());
        EXPECT_TRUE(prompts.Boxes.isEmpty()) << prompts.Boxes.join(u'\n').toStdString();
        report->SetPreview(nullptr);
    }
}

TEST_F(ExportWalker, MirroredOddPageStartsAtTheRightMargin)
{
    // The page is first rounded to 794 pixels, so the width is 794 - 75.5906 - 18.8976 = 699.512
    // and not the 699.213 of an exact 185 mm. Mirroring swaps the left and right margins on index
    // 1 and leaves the width alone.
    AddPages(2, MirroredDesign());
    RecordingFilter filter;
    ASSERT_TRUE(store()->Export(&filter));
    // 210 - 25 mm wide; page 1 at 20 mm, page 2 (index 1) at 5 mm.
    EXPECT_TRUE(filter.Calls.contains("_pagebackground 75.5906,37.7953 699.512x1047.41")) << filter.Calls.join(u'\n').toStdString();
    EXPECT_TRUE(filter.Calls.contains("_pagebackground 18.8976,37.7953 699.512x1047.41")) << filter.Calls.join(u'\n').toStdString();
}

TEST_F(ExportWalker, ErrorInExportObjectFinishesAndIsReported)
{
    AddPages(2);
    // Each mode delivers the same error differently: silently only in the error list, rethrown to
    // the caller, or in one message box. In all three the text must be in the list.
    for (TfrxSilentMode mode : {simSilent, simReThrow, simMessageBoxes}) {
        SCOPED_TRACE(int(mode));
        report->Errors()->Clear();
        report->EngineOptions()->NewSilentMode = mode;
        RecordingFilter filter;
        filter.OnObject = [](TfrxComponent *o) {
            if (o->Name() == u"Page1Memo")
                throw Exception(QStringLiteral("disk full"));
        };
        // The closing print event comes before the error is shown.
        int boxesBeforeAfterEvent = -1;
        support::RecordingPrompts prompts;
        // The count starts at -1, so the final 0 proves both that the event came and that no box
        // had been shown by then.
        report->OnAfterPrintReport = [&](TObject *) { boxesBeforeAfterEvent = int(prompts.Boxes.size()); };
        const QString expected = frxResources()->Get(QStringLiteral("clErrors")) + QStringLiteral("\ndisk full");
        if (mode == simReThrow) {
            try {
                // The exception that arrives carries the heading from the resources before the
                // text, while the error list holds the bare text.
                store()->Export(&filter);
                ADD_FAILURE() << "no exception";
            } catch (const Exception &e) {
                EXPECT_EQ(e.Message().trimmed(), expected);
            }
        } else {
            EXPECT_FALSE(store()->Export(&filter));
        }
        report->OnAfterPrintReport = nullptr;
        // The page and the file are closed even after the exception, and the second page is not
        // begun.
        EXPECT_EQ(filter.Calls.mid(filter.Calls.size() - 2), (QStringList{"FinishPage 0", "Finish"}));
        EXPECT_EQ(report->Errors()->Text().trimmed(), QStringLiteral("disk full"));
        EXPECT_EQ(prompts.Boxes.size(), mode == simMessageBoxes ? 1 : 0);
        EXPECT_EQ(boxesBeforeAfterEvent, 0);
    }
}

// A filter that reports its own failure (a box or the error list, as the silent mode says) did
// not complete its file: the export answers false, whether the failure came at Start or at Finish.
// A Start that merely declines still answers true.
TEST_F(ExportWalker, FailureTheFilterReportedItselfAnswersFalse)
{
    AddPages(1);
    report->EngineOptions()->NewSilentMode = simSilent;
    struct Failing : RecordingFilter
    {
        bool Start() override
        {
            RecordingFilter::Start();
            // In silent mode HandleExportError returns, so Start goes on and still gives
            // StartAnswer. Export therefore cannot judge by that answer alone.
            if (FailAtStart)
                HandleExportError(QStringLiteral("Cannot create file"));
            return StartAnswer;
        }
        void Finish() override
        {
            RecordingFilter::Finish();
            if (FailAtFinish)
                HandleExportError(QStringLiteral("Cannot write file"));
        }
        bool FailAtStart = false;
        bool FailAtFinish = false;
    };
    // The first and last cases both answer false at Start; only the failure reported in the first
    // makes the export fail.
    const struct {
        bool failAtStart, startAnswer, failAtFinish, result;
    } cases[] = {{true, false, false, false}, {false, true, false, true}, {false, true, true, false},
                 {false, false, false, true}}; // each run starts afresh
    // One filter serves all runs on purpose: the last case follows a failed one and still has to
    // answer true, so the mark of a failure must not survive into the next run.
    Failing filter;
    for (const auto &c : cases) {
        filter.FailAtStart = c.failAtStart;
        filter.StartAnswer = c.startAnswer;
        filter.FailAtFinish = c.failAtFinish;
        EXPECT_EQ(store()->Export(&filter), c.result) << c.failAtStart << c.startAnswer << c.failAtFinish;
    }
}

TEST_F(ExportWalker, NoFilterOrCancelledDialog)
{
    AddPages(1);
    EXPECT_FALSE(store()->Export(nullptr));
    struct Cancelled : RecordingFilter
    {
        // With the answer 2 Export has to leave before Start, so nothing at all is recorded.
        int ShowModal() override { return 2; }
    } filter;
    // The constructor of RecordingFilter switches the dialog off; without this line ShowModal
    // would not be asked.
    filter.ShowDialog = true;
    // A cancelled dialog starts no run: no print event either.
    report->OnPrintReport = [&filter](TObject *) { filter.Calls << QStringLiteral("OnPrintReport"); };
    EXPECT_FALSE(store()->Export(&filter));
    report->OnPrintReport = nullptr;
    EXPECT_TRUE(filter.Calls.isEmpty());
}

TEST_F(ExportWalker, MemosGetTheMacrosAndAutoWidth)
{
    TfrxReportPage *design = Design(QStringLiteral("Page1"));
    auto *memo = static_cast<TfrxMemoView *>(design->FindObject(QStringLiteral("Page1Memo")));
    // Set before the first AddPage, which registers the design as a source page.
    memo->AutoWidth = true;
    memo->WordWrap = false;
    // The total is known only once the second page has been added, so the first page must keep the
    // macro until the export replaces it with 2.
    AddPage(design, QStringLiteral("[TOTALPAGES#] pages"));
    AddPage(design, QStringLiteral("x"));
    RecordingFilter filter;
    QString text;
    Extended width = 0;
    filter.OnObject = [&](TfrxComponent *o) {
        // The empty text serves as the guard that only the memo of the first page is taken; the
        // second page's "x" must not overwrite it.
        if (auto *m = dynamic_cast<TfrxMemoView *>(o); m && o->Name() == u"Page1Memo" && text.isEmpty()) {
            text = m->Text();
            width = m->Width();
        }
    };
    ASSERT_TRUE(store()->Export(&filter));
    EXPECT_EQ(text.trimmed(), QStringLiteral("2 pages"));
    // The memo was designed 300 wide and has to shrink to its text. The limits are loose because
    // the exact width depends on the font.
    EXPECT_GT(width, 20);
    EXPECT_LT(width, 300);
}

// ---------------------------------------------------------------- print

namespace {

class PrintWalker : public Pages
{
protected:
    void SetUp() override
    {
        Pages::SetUp();
        report->PrintOptions()->ShowDialog = false;
        // The store writes to the same list as the printer double, so page drawings and printer
        // calls appear in the order in which they happened.
        store()->Calls = &calls;
    }
    // Replaces the printer double, which holds a pointer to the fixture's list of calls and must
    // not be used once the fixture is gone.
    void TearDown() override { frxPrinters()->FillPrinters(); }

    // An unusable printer returns from Init early and stays uninitialised. With physical false the
    // list reports no physical printer, although the double is in it.
    void UsePrinter(bool usable = true, bool physical = true)
    {
        std::vector<std::unique_ptr<TfrxCustomPrinter>> list;
        list.push_back(std::make_unique<FakePrinter>(&calls, usable));
        frxPrinters()->SetPrintersForTesting(std::move(list), physical);
        frxPrinters()->GetCurrentPrinter()->Init();
    }

    // The calls without the page drawing details, one word per call.
    QString Outline() const
    {
        // "DrawPage 2 ... copy=1" becomes D2/1 and "SetPrintParams ... bin=7 ..." becomes P(7).
        // Scales, offsets, duplex and the number of copies are lost, so tests that need them look
        // at the full list. Calls without a short form, such as Abort, stay as they are.
        QStringList words;
        for (const QString &c : calls) {
            if (c.startsWith(u"DrawPage"))
                words << "D" + c.section(u' ', 1, 1) + "/" + c.section(QStringLiteral("copy="), 1, 1).section(u' ', 0, 0);
            else if (c.startsWith(u"SetPrintParams"))
                words << "P(" + c.section(QStringLiteral("bin="), 1, 1).section(u' ', 0, 0) + ")";
            else
                words << (c == u"BeginDoc" ? "Doc" : c == u"BeginPage" ? "B" : c == u"EndPage" ? "E" : c == u"EndDoc" ? "End" : c);
        }
        return words.join(u' ');
    }

    QStringList calls;
};

struct PrintCase
{
    const char *Name;
    // Applied after the options have been cleared; null leaves the defaults.
    std::function<void(TfrxPrintOptions *)> Options;
    const char *Expected;
};

} // namespace

// Page numbers count from 1 and D counts from 0. A list prints in the order given, so "3,1" draws
// index 2 and then 0, unlike the export, which goes by index. Even and odd go by the page number
// and not by the place in the list: of "2,3" the odd choice takes page 3.
TEST_F(PrintWalker, ModesOrderCopiesAndDuplex)
{
    // D<index>/<copy>; B/E begin and end a page; P(bin) sets the print parameters.
    const std::vector<PrintCase> cases = {
        {"all pages", nullptr, "P(7) Doc B D0/1 E B D1/1 E B D2/1 E End"},
        {"list 3,1", [](TfrxPrintOptions *o) { o->PageNumbers = "3,1"; }, "P(7) Doc B D2/1 E B D0/1 E End"},
        {"reverse", [](TfrxPrintOptions *o) { o->Reverse = true; o->PageNumbers = "1-3"; },
         "P(7) Doc B D2/1 E B D1/1 E B D0/1 E End"},
        {"even", [](TfrxPrintOptions *o) { o->PrintPages = ppEven; }, "P(7) Doc B D1/1 E End"},
        {"odd of a list", [](TfrxPrintOptions *o) { o->PrintPages = ppOdd; o->PageNumbers = "2,3"; },
         "P(7) Doc B D2/1 E End"},
        {"two collated copies, vertical duplex",
         [](TfrxPrintOptions *o) { o->Copies = 2; o->DuplexOverride = dmVertical; },
         "P(7) Doc B D0/1 E B D1/1 E B D2/1 E B E B D0/2 E B D1/2 E B D2/2 E B E End"},
        {"two copies not collated", [](TfrxPrintOptions *o) { o->Copies = 2; o->Collate = false; },
         "P(7) Doc B D0/1 E B D1/1 E B D2/1 E End"},
        {"join, two copies", [](TfrxPrintOptions *o) { o->PrintMode = pmJoin; o->Copies = 2; o->PrintOnSheet = 8; },
         "P(7) Doc B D0/1 D0/2 E B D1/1 D1/2 E B D2/1 D2/2 E End"},
    };
    // Three pages are an odd number, so with duplex each copy ends with an empty page, B E without
    // a D, and the next copy starts on a new sheet. Copies that are not collated draw each page
    // once. In join mode the copies of one page share the sheet: D0/1 D0/2.
    AddPages(3);
    for (const PrintCase &c : cases) {
        SCOPED_TRACE(c.Name);
        UsePrinter();
        calls.clear();
        report->PrintOptions()->Clear();
        // Clear resets the dialog and duplex settings along with the rest, so both are set again
        // before each case; otherwise the run could stop at a dialog.
        report->PrintOptions()->ShowDialog = false;
        report->PrintOptions()->DuplexOverride = dmNone;
        if (c.Options)
            c.Options(report->PrintOptions());
        EXPECT_TRUE(store()->Print());
        EXPECT_EQ(Outline().toStdString(), c.Expected);
        // Copies are numbered from 1 during the run, and 0 means that none is being printed.
        EXPECT_EQ(store()->CurrentCopyNo, 0);
    }
}

TEST_F(PrintWalker, FourPagesWithDuplexNeedNoBlankPage)
{
    // Four pages fill both sides of two sheets, so the second copy follows at once, without the
    // empty page that three pages need.
    AddPages(4);
    UsePrinter();
    report->PrintOptions()->Copies = 2;
    report->PrintOptions()->DuplexOverride = dmVertical;
    ASSERT_TRUE(store()->Print());
    EXPECT_EQ(Outline().toStdString(), "P(7) Doc B D0/1 E B D1/1 E B D2/1 E B D3/1 E B D0/2 E B D1/2 E B D2/2 E B D3/2 E End");
    // The dialog's duplex outlives the run.
    EXPECT_EQ(report->PrintOptions()->DuplexOverride, dmVertical);
}

TEST_F(PrintWalker, FirstPageBinThenOtherPagesBin)
{
    TfrxReportPage *design = Design(QStringLiteral("Page1"));
    // The first page takes its paper from Bin and the later ones from BinOtherPages. The change is
    // sent between two pages, after E and before the next B, and only once: the third page finds
    // the parameters already right.
    design->Bin = 1;
    design->BinOtherPages = 2;
    AddPages(3, design);
    UsePrinter();
    ASSERT_TRUE(store()->Print());
    EXPECT_EQ(Outline().toStdString(), "P(1) Doc B D0/1 E P(2) B D1/1 E B D2/1 E End");
}

TEST_F(PrintWalker, ScaleStretchesEachDirection)
{
    AddPages(1);
    UsePrinter();
    report->PrintOptions()->PrintMode = pmScale;
    report->PrintOptions()->PrintOnSheet = 8; // A3
    Extended printScale = 0;
    // Read in the closing event, so the value is the one this run used.
    report->OnAfterPrintReport = [&](TObject *) { printScale = store()->PrintScale; };
    ASSERT_TRUE(store()->Print());
    ASSERT_EQ(calls.filter("DrawPage").size(), 1);
    EXPECT_EQ(calls.filter("SetPrintParams").value(0), "SetPrintParams paper=8 297x420 portrait bin=7 duplex=0 copies=1");
    // A4 on A3 gives 297 / 210 = 1.41429 across and 420 / 297 = 1.41414 down, so one common factor
    // would not do. The offset takes off the printer's 5 mm margin: -5 * 96 / 25.4 = -18.8976. The
    // comparison stops there and leaves the vertical offset unchecked.
    EXPECT_TRUE(calls.filter("DrawPage")[0].startsWith(
        "DrawPage 0 scale=" + Num(297 / 210.0) + "," + Num(420 / 297.0) + " offset=" + Num(-5 * 96 / 25.4)))
        << calls.join(u'\n').toStdString();
    // Of the two factors, PrintScale holds the vertical one.
    EXPECT_DOUBLE_EQ(printScale, 420 / 297.0);
}

TEST_F(PrintWalker, SplitPutsA3OnLandscapeA4Tiles)
{
    // Rotated A4 sheets hold the A3 page in two rows; with 5 mm printer margins and 3 mm overlap
    // each row holds 420 - 2 * 5 - 3 mm less, so a third row is needed.
    AddPages(1, Design(QStringLiteral("Page1"), 8));
    UsePrinter();
    report->PrintOptions()->PrintMode = pmSplit;
    report->PrintOptions()->PrintOnSheet = 9;
    ASSERT_TRUE(store()->Print());
    // A row advances by 210 - 2 * 5 - 3 = 197 mm. That is 744.567 pixels for the second row and
    // twice as much, 1489.13, for the third. The A3 page is 297 mm wide, as is the rotated A4
    // sheet, so there is one column and the horizontal offset stays the same.
    const QStringList expected = {
        "SetPrintParams paper=9 210x297 landscape bin=7 duplex=0 copies=1",
        "BeginDoc",
        "BeginPage",
        "DrawPage 0 scale=1,1 offset=-18.8976,-18.8976 copy=1 clip=19,19,1103,1568",
        "EndPage",
        "BeginPage",
        "DrawPage 0 scale=1,1 offset=-18.8976,-744.567 copy=1 clip=19,30,1103,1568",
        "EndPage",
        "BeginPage",
        "DrawPage 0 scale=1,1 offset=-18.8976,-1489.13 copy=1 clip=19,30,1103,1568",
        "EndPage",
        "EndDoc",
    };
    EXPECT_EQ(calls.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

TEST_F(PrintWalker, FailuresAndTheirResults)
{
    AddPages(2);
    {
        SCOPED_TRACE("no physical printer");
        // The printer itself would work; printing is refused only because the list has no physical
        // one.
        UsePrinter(true, false);
        support::RecordingPrompts prompts;
        EXPECT_FALSE(store()->Print());
        EXPECT_EQ(prompts.Boxes.size(), 1);
        // Only the end of the box is compared, since it carries more than the message.
        EXPECT_TRUE(prompts.Boxes.value(0).endsWith(frxResources()->Get("clNoPrinters")));
        EXPECT_TRUE(calls.isEmpty());
    }
    {
        SCOPED_TRACE("printer not usable");
        UsePrinter(false);
        calls.clear();
        support::RecordingPrompts prompts;
        EXPECT_FALSE(store()->Print());
        // The heading is taken from the box itself, up to the first ": ", so that only the message
        // after it is really checked.
        EXPECT_EQ(prompts.Boxes, QStringList{prompts.Boxes.value(0).section(QStringLiteral(": "), 0, 0) + ": Printer selected is not valid"});
        EXPECT_TRUE(calls.isEmpty());
    }
    {
        SCOPED_TRACE("exception after BeginDoc");
        UsePrinter();
        calls.clear();
        // The first page prints and the second throws while its page is open. Print has to abort
        // the job, still fire the closing event, put the copies and the copy number back, and let
        // the exception through.
        store()->Throw = 1;
        report->PrintOptions()->Copies = 3;
        bool after = false;
        report->OnAfterPrintReport = [&](TObject *) { after = true; };
        EXPECT_THROW(store()->Print(), Exception);
        // Reset at once, since the next block prints the same pages.
        store()->Throw.reset();
        EXPECT_TRUE(after);
        EXPECT_EQ(calls.last(), "Abort");
        EXPECT_FALSE(calls.contains("EndDoc"));
        EXPECT_EQ(report->PrintOptions()->Copies, 3);
        EXPECT_EQ(store()->CurrentCopyNo, 0);
    }
    {
        SCOPED_TRACE("terminated");
        UsePrinter();
        calls.clear();
        // The handler from the block above refers to a variable that no longer exists, so it must
        // go before the next run.
        report->OnAfterPrintReport = nullptr;
        // Stops at the first progress call. The page already begun is completed, then the job is
        // aborted without EndDoc. Print still answers true, whereas a stopped export answers
        // false.
        report->OnProgress = [&](TfrxReport *r, TfrxProgressType, int) { r->SetTerminated(true); };
        EXPECT_TRUE(store()->Print());
        report->OnProgress = nullptr;
        EXPECT_EQ(Outline().toStdString(), "P(7) Doc B D0/1 E Abort");
    }
}

TEST_F(PrintWalker, ProgramFileNameOnlyWhenGiven)
{
    AddPages(1);
    UsePrinter();
    TfrxCustomPrinter *printer = frxPrinters()->GetCurrentPrinter();
    printer->SetFileName(QStringLiteral("/tmp/chosen.prn"));
    // With no PrintFileName in the options, the name set on the printer is left alone.
    ASSERT_TRUE(store()->Print());
    EXPECT_EQ(printer->FileName(), QStringLiteral("/tmp/chosen.prn"));
    // Stays empty if the event never fires, so the comparison below would fail in that case too.
    std::optional<QString> during;
    // The name from the options must already be in force when the opening event comes, and the
    // printer's own name must be back once Print has returned.
    report->OnPrintReport = [&](TObject *) { during = printer->FileName(); };
    report->PrintOptions()->PrintFileName = QStringLiteral("/tmp/program.prn");
    ASSERT_TRUE(store()->Print());
    EXPECT_EQ(during, QStringLiteral("/tmp/program.prn"));
    EXPECT_EQ(printer->FileName(), QStringLiteral("/tmp/chosen.prn"));
}
