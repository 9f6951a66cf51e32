// Drawing prepared pages on the recording canvas, and the preview's mouse over them against a
// recording preview double.

#include "report/preview/tests/WalkerKit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/gui/Desktop.h"
#include "platform/graphics/QtCanvas.h"

using namespace walk;

namespace {

// The drawing tests add pages to the report's store, call DrawPage with a scale, and search the
// canvas records for the memo's text; one test paints real images and looks for ink. The mouse
// tests call the store's ObjectOver at a point inside the memo and read the outcome from the
// cursor, the form's Messages, the preview's Calls and the targets passed to the desktop opener.
// Their fixture shows the report in a form double before any page is added, so that these effects
// have somewhere to arrive. Pages drawn or hit stay reachable through GetPage, which several tests
// use to see what was left on them.
class DrawPage : public Pages
{
protected:
    // The first text record's left edge showing the text, or -1.
    static int TextLeft(const RecordingCanvas &canvas, const QString &text)
    {
        // A part of the text is enough for a match, so with ten or more pages "Page 1" would also
        // find "Page 10".
        for (const TCanvasRecord &r : canvas.Records())
            if (r.Text.contains(text))
                return r.Bounds.left();
        return -1;
    }
    // Rests on TextLeft's -1, so a text that starts left of the canvas's zero counts as not drawn.
    static bool Drawn(const RecordingCanvas &canvas, const QString &text) { return TextLeft(canvas, text) >= 0; }
};

// Raises on the first text it is to draw.
class FailingCanvas : public RecordingCanvas
{
public:
    using RecordingCanvas::RecordingCanvas;

protected:
    // Throws from inside the drawing of an object, so DrawPage is left halfway, after it has begun
    // to change the page and the canvas.
    void DoText(int, int, int, const QRect *, const QString &, const QList<int> &) override
    {
        throw Exception(QStringLiteral("device lost"));
    }
};

} // namespace

TEST_F(DrawPage, MirroredMarginsOnTheSecondPage)
{
    AddPages(2, MirroredDesign());
    RecordingCanvas first(ckRecording, 96, QSize(1000, 1200));
    RecordingCanvas second(ckRecording, 96, QSize(1000, 1200));
    store()->DrawPage(0, &first, 1, 1, 0, 0);
    store()->DrawPage(1, &second, 1, 1, 0, 0);
    // The design has margins of 20 mm left and 5 mm right. The second page is drawn with the two
    // swapped, so its text lies 20 - 5 = 15 mm further left.
    EXPECT_EQ(TextLeft(first, "Page 1") - TextLeft(second, "Page 2"), Round(15 * fr01cm));
    // The swap lasts for the drawing alone; afterwards the page has its own margin again.
    EXPECT_EQ(store()->GetPage(1)->LeftMargin, 20);
}

TEST_F(DrawPage, ClipDecidesWhatIsDrawnExceptOnMetafiles)
{
    // The memo's left edge on the canvas: 10 mm margin + 10 px.
    AddPages(1);
    const int memoLeft = Round(10 * fr01cm + 10);
    struct Case
    {
        TCanvasKind Kind;
        int Gap; // pixels between the clip's right edge and the memo
        bool Drawn;
    };
    // The memo lies right of the clip in all three cases. At a gap of 21 pixels it is skipped and
    // at 19 it is still drawn, so objects just outside the clip are kept. A metafile canvas gets
    // the memo even at 200.
    for (const Case &c : {Case{ckRecording, 21, false}, Case{ckRecording, 19, true}, Case{ckMetafile, 200, true}}) {
        SCOPED_TRACE(c.Gap);
        RecordingCanvas canvas(c.Kind, 96, QSize(1000, 1200));
        canvas.SaveClip();
        canvas.IntersectClip(QRect(0, 0, memoLeft - c.Gap, 1200));
        // Taken after the test's own clipping, to check that DrawPage puts back whatever clip it
        // found.
        const QRect before = canvas.ClipRect();
        store()->DrawPage(0, &canvas, 1, 1, 0, 0);
        EXPECT_EQ(Drawn(canvas, "Page 1"), c.Drawn);
        EXPECT_EQ(canvas.ClipRect(), before);
    }
}

TEST_F(DrawPage, PrinterCanvasSkipsNonPrintableAndSetsNoClip)
{
    TfrxReportPage *design = Design(QStringLiteral("Page1"));
    static_cast<TfrxView *>(design->FindObject(QStringLiteral("Page1Title")))->Printable = false;
    // The title gets a text so that its absence on the printer can be told from an empty object.
    static_cast<TfrxMemoView *>(design->FindObject(QStringLiteral("Page1Title")))->SetText(QStringLiteral("Title"));
    AddPages(1, design);
    RecordingCanvas printer(ckPrinter, 96, QSize(1000, 1200));
    store()->DrawPage(0, &printer, 1, 1, 0, 0);
    EXPECT_TRUE(Drawn(printer, "Page 1"));
    EXPECT_FALSE(Drawn(printer, "Title"));
    // The record of a printer canvas must hold no clip operation at all.
    EXPECT_FALSE(printer.Text().contains(QStringLiteral("Clip")));
    RecordingCanvas screen(ckRecording, 96, QSize(1000, 1200));
    // The same page on a screen canvas shows the title, so Printable matters for printing and not
    // for viewing.
    store()->DrawPage(0, &screen, 1, 1, 0, 0);
    EXPECT_TRUE(Drawn(screen, "Title"));
}

TEST_F(DrawPage, MemoGetsPageCountCopyAndPrintScale)
{
    TfrxReportPage *design = Design(QStringLiteral("Page1"));
    // The macro is resolved while drawing: three pages are added in all, so the first prints "of
    // 3", although it was added before the other two.
    AddPage(design, QStringLiteral("of [TOTALPAGES#]"));
    AddPage(design, QStringLiteral("x"));
    AddPage(design, QStringLiteral("y"));
    store()->PrintScale = 0.5;
    RecordingCanvas printer(ckPrinter, 96, QSize(1000, 1200));
    store()->DrawPage(0, &printer, 1, 1, 0, 0);
    EXPECT_TRUE(Drawn(printer, "of 3")) << printer.Text().toStdString();
    // The page fetched here is the one that was drawn, so the values handed to its memo can still
    // be read.
    auto *memo = static_cast<TfrxMemoView *>(store()->GetPage(0)->FindObject(QStringLiteral("Page1Memo")));
    EXPECT_EQ(memo->PrintZoom, 0.5);
    EXPECT_EQ(memo->MacroTotalPages, 3);
    // The printing mark is set back once the page is done.
    EXPECT_FALSE(memo->PrintingPage());
}

TEST_F(DrawPage, FailingDrawLeavesMarginsAndClip)
{
    AddPages(2, MirroredDesign());
    FailingCanvas canvas(ckRecording, 96, QSize(1000, 1200));
    canvas.SaveClip();
    canvas.IntersectClip(QRect(0, 0, 900, 1100));
    // The second page is chosen because its margins are swapped during drawing, so the exception
    // leaves something to undo. Both the margins and the clip must be back when it reaches the
    // caller.
    EXPECT_THROW(store()->DrawPage(1, &canvas, 1, 1, 0, 0), Exception);
    EXPECT_EQ(canvas.ClipRect(), QRect(0, 0, 900, 1100));
    EXPECT_EQ(store()->GetPage(1)->LeftMargin, 20);
    EXPECT_EQ(store()->GetPage(1)->RightMargin, 5);
}

TEST_F(DrawPage, PageOnImagesForALook)
{
    AddPages(1);
    const QString dir = QStringLiteral(KILNAR_BIN_DIR "/../artefacts/report-preview");
    QDir().mkpath(dir);
    for (int zoom : {1, 2}) {
        // An A4 page of 210 by 297 mm in pixels, with fr01cm pixels to the millimetre, doubled at
        // zoom 2.
        QImage image(Round(210 * fr01cm * zoom), Round(297 * fr01cm * zoom), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The canvas has its own scope so that painting on the image has ended before its
            // pixels are read and saved.
            QtCanvas canvas(&image, ckImage, 96);
            store()->DrawPage(0, &canvas, zoom, zoom, 0, 0);
        }
        // Something was painted where the memo stands.
        const QRect memo(Round((10 * fr01cm + 10) * zoom), Round((10 * fr01cm + 35) * zoom), 40 * zoom, 10 * zoom);
        // One pixel that is not white ends the search, so the check does not depend on how a font
        // renders the text.
        bool ink = false;
        for (int y = memo.top(); y <= memo.bottom() && !ink; ++y)
            for (int x = memo.left(); x <= memo.right() && !ink; ++x)
                ink = image.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_TRUE(ink) << zoom;
        EXPECT_TRUE(image.save(dir + QStringLiteral("/drawpage-zoom%1.png").arg(zoom)));
    }
}

// ---------------------------------------------------------------- mouse over pages

namespace {

// A preview window double: its control is the recording preview; status texts are recorded.
class RecordingForm : public TfrxPreviewFormBase
{
public:
    explicit RecordingForm(RecordingPreview *preview) : preview_(preview) {}
    TfrxCustomPreview *PreviewControl() override { return preview_; }
    void Init() override {}
    void ShowModal() override {}
    void Show(bool, bool) override {}
    void Close() override {}
    // Empty texts are dropped, and the prefix keeps hints apart from status texts in the one list.
    void SetMessageText(const QString &text, bool hint) override
    {
        if (!text.isEmpty())
            Messages << QStringLiteral("%1 %2").arg(hint ? "hint" : "status", text);
    }
    QStringList Messages;

private:
    // Not owned; the preview belongs to the fixture and outlives the form.
    RecordingPreview *preview_;
};

class ObjectOver : public Pages
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the report shown below must exist by then.
        Pages::SetUp();
        // Link targets are recorded here instead of being opened on the machine that runs the
        // tests.
        SetDesktopOpenerForTesting([this](const QString &target) { opened << target; });
        ShowIn(report.get());
    }
    void TearDown() override
    {
        // Both hooks are process-wide and capture the fixture, so they must be gone before it is
        // destroyed.
        SetDesktopOpenerForTesting(nullptr);
        frxSetPreviewFormMaker(nullptr);
        Hide();
    }
    // The report shown in a modeless preview window double.
    void ShowIn(TfrxReport *r)
    {
        frxSetPreviewFormMaker([this](TfrxReport *) {
            auto made = std::make_unique<RecordingForm>(&preview);
            // A bare pointer is kept because the unique_ptr goes to the caller; Hide needs it to
            // delete the form later.
            form = made.get();
            return made;
        });
        // A modeless form stays after ShowPreparedReport returns, so the tests can act while the
        // report is shown.
        r->PreviewOptions()->Modal = false;
        ASSERT_TRUE(r->ShowPreparedReport());
        ASSERT_EQ(r->Preview(), &preview);
    }
    void Hide()
    {
        if (form) {
            // The report hears of the form's end before the form is deleted, so it is not left
            // with a dangling pointer.
            report->PreviewFormGone(form);
            delete form;
            form = nullptr;
        }
    }

    RecordingForm *form = nullptr;

    // A page whose memo has the URL (and cursor); the mouse position over the memo.
    void PageWithLink(const QString &url, int cursor = 0, const QString &hint = QString())
    {
        TfrxReportPage *design = Design(QStringLiteral("Page1"));
        auto *memo = static_cast<TfrxMemoView *>(design->FindObject(QStringLiteral("Page1Memo")));
        memo->URL = url;
        memo->Cursor = cursor;
        memo->Hint = hint;
        memo->ShowHint = !hint.isEmpty();
        // Three pages, so that a link such as @3 has a page to go to.
        AddPages(3, design);
    }
    bool Over(bool click, TMouseButton button = mbLeft)
    {
        // ObjectOver changes the cursor through a reference; the reset keeps an earlier call's
        // value from passing as this one's.
        cursor = crDefault;
        return store()->ObjectOver(0, memoX, memoY, button, {}, 1, 0, 0, click, cursor);
    }

    RecordingPreview preview;
    QStringList opened;
    QStringList over;  // what OnMouseOverObject and OnClickObject saw
    TCursor cursor = crDefault;
    // Inside the memo: 10 mm margin + 10 + 5 px across, 10 mm + 30 + 5 + 5 px down.
    const int memoX = Round(10 * fr01cm) + 15;
    const int memoY = Round(10 * fr01cm) + 40;
};

} // namespace

TEST_F(ObjectOver, HoverGivesHandAndClickFollowsInternalLinks)
{
    PageWithLink(QStringLiteral("@3"), 0, QStringLiteral("Short|Long"));
    report->OnMouseOverObject = [this](TfrxView *view) { over << view->Name(); };
    EXPECT_TRUE(Over(false));
    EXPECT_EQ(cursor, crHandPoint);
    // The hint splits at the bar: the part after it goes to the form's message line, and the part
    // before it to the preview's own hint below.
    EXPECT_EQ(form->Messages, (QStringList{"status @3", "hint Long"}));
    EXPECT_EQ(preview.Calls, (QStringList{"ShowHints 1", "SetHint Short"}));
    EXPECT_EQ(over, QStringList{"Page1Memo"});
    preview.Calls.clear();
    // A click follows the link instead.
    EXPECT_TRUE(Over(true));
    EXPECT_EQ(preview.Calls, (QStringList{"ShowHints 1", "SetHint Short", "SetPageNo 3"}));
    // Still the single entry from the hover, so a click does not raise the mouse-over event.
    EXPECT_EQ(over, QStringList{"Page1Memo"});
    // Outside every object: nothing hit.
    EXPECT_FALSE(store()->ObjectOver(0, 5, 5, mbLeft, {}, 1, 0, 0, true, cursor));
}

TEST_F(ObjectOver, OwnCursorWinsAndAnchorLinksMoveToTheLatestAnchor)
{
    PageWithLink(QStringLiteral("#A"), crCross);
    store()->CurrentPage = 0;
    store()->AddAnchor(QStringLiteral("A"));
    store()->CurrentPage = 2;
    engine()->CurY = 120;
    store()->AddAnchor(QStringLiteral("a"));
    EXPECT_TRUE(Over(true));
    EXPECT_EQ(cursor, crCross);
    // Anchor names match without regard to case and the later one wins. It was added at page index
    // 2 and height 120, and the preview counts pages from 1, hence 3 and 120.
    EXPECT_EQ(preview.Calls, QStringList{"SetPosition 3 120"});
}

TEST_F(ObjectOver, OnlySafeLinksReachTheDesktop)
{
    QTemporaryDir dir;
    const auto makeFile = [&](const QString &name, bool executable) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    };
    const QString document = makeFile("notes.txt", false);
    const QString program = makeFile("run.sh", true);
    // Refused below although it is not executable, so the permission alone does not decide.
    const QString launcher = makeFile("start.desktop", false);
    struct Case
    {
        QString Url;
        bool Opens;
    };
    // The document and the program each appear as a bare path and as a file URL, since both
    // spellings must get the same answer.
    const std::vector<Case> cases = {
        {"https://example.org/a", true},
        {"mailto:someone@example.org", true},
        {document, true},
        {QUrl::fromLocalFile(document).toString(), true},
        {QUrl::fromLocalFile(program).toString(), false},
        {program, false},
        {launcher, false},
        {dir.filePath("missing.txt"), false},
        {dir.path(), false},
        {"ftp://example.org/x", false},
        {"javascript:alert(1)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Url.toStdString());
        // Hide works on the current report, so it has to run before that report is replaced.
        Hide();
        report = std::make_unique<TfrxReport>(nullptr);
        ShowIn(report.get());
        store()->Initialize();
        store()->BeginPass();
        sources.clear();
        PageWithLink(c.Url);
        opened.clear();
        // The click counts as a hit even when the link is refused; the refusal shows in the
        // opener's list and the status text.
        EXPECT_TRUE(Over(true));
        EXPECT_EQ(opened.size(), c.Opens ? 1 : 0);
        EXPECT_EQ(form->Messages.contains("status Link not opened: " + c.Url), !c.Opens);
    }
}

TEST_F(ObjectOver, DrillDownHeaderTogglesOnLeftClickOnly)
{
    auto *design = kit::Make<TfrxReportPage>(report.get(), QStringLiteral("Page1"));
    design->SetPaperSize(9);
    design->LeftMargin = design->TopMargin = 10;
    auto *header = kit::Make<TfrxGroupHeader>(design, QStringLiteral("GroupHeader1"), 0, 0, 700, 30);
    header->DrillDown = true;
    header->DrillName = QStringLiteral("G1");
    // The caption spans 5 to 25 pixels below the top margin, so the clicks at 10 pixels land on it
    // and not on the bare band.
    kit::Make<TfrxMemoView>(header, QStringLiteral("Caption"), 10, 5, 300, 20);
    AddPage(design, QString());
    // A click on an object of a drill-down band is no click on the object: the object is only moved over.
    report->OnMouseOverObject = [this](TfrxView *view) { over << view->Name(); };
    report->OnClickObject = [this](TfrxComponent *, TMouseButton, TShiftState, bool &) { over << "click"; };
    // The right click changes nothing, the first left click records the group and the second
    // removes it. That makes two refreshes and an empty drill state.
    for (TMouseButton button : {mbRight, mbLeft, mbLeft}) {
        cursor = crDefault;
        store()->ObjectOver(0, memoX, Round(10 * fr01cm) + 10, button, {}, 1, 0, 0, true, cursor);
        EXPECT_EQ(cursor, crHandPoint);
    }
    EXPECT_EQ(over, (QStringList{"Caption", "Caption", "Caption"}));
    EXPECT_EQ(preview.Calls, (QStringList{"RefreshReport", "RefreshReport"}));
    EXPECT_EQ(report->DrillState()->Count(), 0);
    // A further left click records the group again, now under its DrillName.
    store()->ObjectOver(0, memoX, Round(10 * fr01cm) + 10, mbLeft, {}, 1, 0, 0, true, cursor);
    EXPECT_EQ(report->DrillState()->Text().trimmed(), QStringLiteral("G1"));
}

TEST_F(ObjectOver, ModifiedClickRewritesThePageAndRepaints)
{
    // Without a URL there is no link to follow, so the repaint is the one call expected.
    PageWithLink(QString());
    report->OnClickObject = [](TfrxComponent *view, TMouseButton, TShiftState, bool &modified) {
        static_cast<TfrxMemoView *>(view)->SetText(QStringLiteral("Clicked"));
        modified = true;
    };
    EXPECT_TRUE(Over(true));
    EXPECT_EQ(preview.Calls, QStringList{"Repaint"});
    // Dropping the cached pages forces the page to be read again from the store, so the new text
    // must have been written back and not just changed on the object in memory.
    store()->ClearPageCache();
    auto *memo = static_cast<TfrxMemoView *>(store()->GetPage(0)->FindObject(QStringLiteral("Page1Memo")));
    EXPECT_EQ(memo->Text().trimmed(), QStringLiteral("Clicked"));
}

TEST_F(ObjectOver, NothingWhileTheEngineRuns)
{
    PageWithLink(QStringLiteral("@2"));
    engine()->IsRunning = true;
    // The point lies on the memo, yet nothing is reported as hit while the engine runs: the cursor
    // stays as it was and the link is not followed.
    EXPECT_FALSE(Over(true));
    engine()->IsRunning = false;
    EXPECT_EQ(cursor, crDefault);
    EXPECT_TRUE(preview.Calls.isEmpty());
}
