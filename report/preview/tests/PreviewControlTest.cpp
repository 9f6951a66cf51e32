// The preview control on the real store: zoom, pages, keys, panes, outline, search, preparation
// runs in virtual time and the operations on the prepared pages.

#include "report/preview/tests/WalkerKit.h"

#include <functional>

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QHelpEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>

#include "platform/rtl/Clock.h"
#include "platform/testmain/ScriptedUi.h"
#include "report/core/Resources.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/preview/PreviewControl.h"
#include "report/preview/PreviewWorkspace.h"

using namespace walk;

namespace {

// The preview window as the control sees it, with a scripted find dialog.
class WindowDouble : public TfrxPreviewWindowLink
{
public:
    void ShowZoom(Extended zoom) override { Calls << QStringLiteral("zoom %1").arg(zoom); }
    void SetOutlineButton(bool down) override { Calls << QStringLiteral("outline button %1").arg(down); }
    void SetThumbnailButton(bool down) override { Calls << QStringLiteral("thumbnail button %1").arg(down); }
    void SetCloseCaption(const QString &caption) override { Calls << QStringLiteral("close ") + caption; }
    void SetStatusText(int panel, const QString &text) override
    {
        Calls << QStringLiteral("status %1 '%2'").arg(panel).arg(text);
    }
    void UpdateControls() override { Calls << QStringLiteral("controls"); }
    bool RunFindDialog(QString &text, bool &caseSensitive, bool &fromTop) override
    {
        Calls << QStringLiteral("find dialog");
        text = FindText;
        caseSensitive = false;
        fromTop = true;
        return FindOk;
    }
    bool RunPageSettings(TfrxReportPage *page, TfrxReport *, bool &applyToAll) override
    {
        Calls << QStringLiteral("page settings");
        applyToAll = false;
        return PageSettings ? PageSettings(page, applyToAll) : false;
    }
    QStringList Calls;
    // What the page-settings dialog does to the page; its answer is OK or Cancel.
    std::function<bool(TfrxReportPage *, bool &)> PageSettings;
    QString FindText;
    bool FindOk = true;
};

class Control : public Pages
{
protected:
    void SetUp() override
    {
        Pages::SetUp();
        frxSearchState() = TfrxSearchState();
        preview = std::make_unique<TfrxPreview>();
        preview->resize(800, 600);
        preview->Window = &window;
        preview->OnPageChanged = [this](TfrxPreview *, int page) { changes << page; };
    }
    void TearDown() override
    {
        preview.reset();
        Pages::TearDown();
    }
    void Bind()
    {
        preview->Report = report.get();
        preview->Pages = store();
        preview->show();
        preview->Init();
        changes.clear();
        window.Calls.clear();
    }

    support::TestEngine *testEngine() { return static_cast<support::TestEngine *>(engine()); }

    // The run of the engine adds count pages of the design page.
    void RunMakes(const int &count, TfrxReportPage *design)
    {
        report->EngineOptions()->DestroyForms = false;  // the design pages stay the ones held here
        testEngine()->OnRun = [this, &count, design] {
            store()->Initialize();
            store()->BeginPass();
            AddPages(count, design);
            return true;
        };
    }

    WindowDouble window;
    std::unique_ptr<TfrxPreview> preview;
    QList<int> changes;
};

TEST_F(Control, ZoomFloorsWheelAndModes)
{
    AddPages(3);
    Bind();
    preview->SetZoom(0.1);
    EXPECT_EQ(preview->Zoom(), 0.25);
    EXPECT_EQ(preview->Workspace()->Zoom, 0.25);
    // Ctrl + wheel: 0.1 per message whatever the delta, never below 0.3.
    preview->SetZoom(0.35);
    preview->MouseWheelScroll(-360, false, true);
    EXPECT_DOUBLE_EQ(preview->Zoom(), 0.3);
    preview->MouseWheelScroll(-120, false, true);
    EXPECT_DOUBLE_EQ(preview->Zoom(), 0.3);
    preview->MouseWheelScroll(10, false, true);
    EXPECT_DOUBLE_EQ(preview->Zoom(), 0.4);
    // A zoom set in page-width mode goes back to the default mode.
    preview->SetZoomMode(zmPageWidth);
    EXPECT_EQ(preview->ZoomMode(), zmPageWidth);
    preview->SetZoom(1.5);
    EXPECT_EQ(preview->ZoomMode(), zmDefault);
    // Without Ctrl the wheel scrolls by 20.
    preview->Workspace()->SetVertPosition(100);
    preview->MouseWheelScroll(120, false, false);
    EXPECT_EQ(preview->Workspace()->VertPosition(), 80);
}

TEST_F(Control, WholePageFitsByWidthOrHeight)
{
    TfrxReportPage *landscape = Design(QStringLiteral("Land"), 9, poLandscape);
    AddPage(landscape, QStringLiteral("wide"));
    TfrxReportPage *portrait = Design(QStringLiteral("Port"));
    AddPage(portrait, QStringLiteral("tall"));
    Bind();
    const int bar = preview->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // A tall window and a landscape page: by width.
    preview->resize(500, 900);
    preview->SetZoomMode(zmWholePage);
    const TfrxPoint wide = store()->GetPageSize(0);
    EXPECT_DOUBLE_EQ(preview->Zoom(), (preview->Workspace()->width() - bar - 26) / wide.X);
    // A wide window and a portrait page: by height.
    preview->resize(1200, 500);
    preview->SetPageNo(2);
    preview->UpdatePages();
    const TfrxPoint tall = store()->GetPageSize(1);
    EXPECT_DOUBLE_EQ(preview->Zoom(), (preview->Workspace()->height() - 26) / tall.Y);
    // A window 20 pixels high: the page area keeps its least height, and the zoom that fits the
    // page into it stands, however small. The page shown, and so the one fitted, is the one at the
    // top of so low a view.
    preview->resize(1200, 20);
    preview->UpdatePages();
    const Extended low = (preview->Workspace()->height() - 26) / store()->GetPageSize(preview->PageNo() - 1).Y;
    ASSERT_GT(low, 0);
    EXPECT_DOUBLE_EQ(preview->Zoom(), low);
}

// A template's zoom stands as it is, unless it is 0 or below: then the floor. The first page is
// shown at that zoom, and the view's place on it reads back through the zoom (the top margin
// above the view's top edge).
TEST_F(Control, TemplateZoomStandsUnlessNotAboveZero)
{
    AddPages(2);
    const TfrxPoint size = store()->GetPageSize(0);
    const int aboveMargin = -int(Round(10 * 3.77953));
    for (const auto &[given, taken] : {std::pair{0.0, 0.25}, {-1.0, 0.25}, {0.1, 0.1}, {3.0, 3.0}}) {
        SCOPED_TRACE(given);
        report->PreviewOptions()->Zoom = given;
        Bind();
        EXPECT_EQ(preview->Zoom(), taken);
        EXPECT_EQ(preview->Workspace()->Zoom, taken);
        EXPECT_EQ(preview->PageNo(), 1);
        const TfrxPageRect shown = preview->Workspace()->ScreenBounds(0);
        EXPECT_EQ(shown.Right - shown.Left, int(Round(int(Round(size.X)) * taken)));
        EXPECT_EQ(shown.Bottom - shown.Top, int(Round(int(Round(size.Y)) * taken)));
        EXPECT_EQ(preview->GetTopPosition(), aboveMargin);
    }
}

// A whole page in a low window: the zoom goes below the setter's floor, so that the page lies
// whole within the main area.
TEST_F(Control, WholePageInALowWindowShowsTheWholePage)
{
    AddPages(2);
    Bind();
    preview->resize(600, 250);
    preview->SetZoomMode(zmWholePage);
    EXPECT_LT(preview->Zoom(), 0.25);
    EXPECT_GT(preview->Zoom(), 0);
    const TfrxPageRect page = preview->Workspace()->ScreenBounds(0);
    const QSize area = preview->Workspace()->viewport()->size();
    EXPECT_GE(page.Left, 0);
    EXPECT_GE(page.Top, 0);
    EXPECT_LE(page.Right, area.width());
    EXPECT_LE(page.Bottom, area.height());
}

TEST_F(Control, PageNumbersAndPageEdits)
{
    AddPages(3);
    Bind();
    preview->SetPageNo(0);
    EXPECT_EQ(preview->PageNo(), 1);
    preview->SetPageNo(3 + 5);
    EXPECT_EQ(preview->PageNo(), 3);
    // Ctrl+PgDn on the last page stays there and still reports the page.
    changes.clear();
    preview->KeyDown(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(preview->PageNo(), 3);
    EXPECT_EQ(changes, QList<int>{3});
    preview->SetPageNo(2);
    preview->DeletePage();
    EXPECT_EQ(store()->GetCount(), 2);
    EXPECT_EQ(preview->PageNo(), 1);
}

TEST_F(Control, WithoutPagesThePageNumberIsZero)
{
    Bind();
    preview->SetPageNo(4);
    EXPECT_EQ(preview->PageNo(), 0);
}

TEST_F(Control, KeysDependOnTheButtons)
{
    AddPages(3);
    Bind();
    QWidget *vp = preview->Workspace()->viewport();
    (void)vp;
    struct Case { int key; Qt::KeyboardModifiers shift; int page; int vert; };
    preview->SetPageNo(2);
    const int top = preview->Workspace()->VertPosition();
    const Case cases[] = {
        {Qt::Key_Down, {}, 2, top + 8},
        {Qt::Key_PageDown, {}, -1, top + 8 + 300},
        {Qt::Key_Home, {}, 1, -1},
        {Qt::Key_End, {}, 3, -1},
        {Qt::Key_PageUp, Qt::ControlModifier, 2, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        preview->KeyDown(c.key, c.shift);
        if (c.page > 0)
            EXPECT_EQ(preview->PageNo(), c.page);
        if (c.vert >= 0)
            EXPECT_EQ(preview->Workspace()->VertPosition(), c.vert);
    }
    // Ctrl+F and F3 only with the find button.
    window.FindText = QStringLiteral("Page 2");
    report->PreviewOptions()->Buttons = {};
    preview->KeyDown(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window.Calls.isEmpty());
    report->PreviewOptions()->Buttons = {pbFind};
    window.Calls.clear();
    preview->KeyDown(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window.Calls.contains("find dialog"));
    EXPECT_TRUE(preview->FindTextFound());
    EXPECT_EQ(preview->Workspace()->FindPageIndex, 1);
    ScriptedUi ui;
    ui.ExpectMessage(frxResources()->Get(QStringLiteral("clStrNotFound")), MsgButton::Ok);
    preview->KeyDown(Qt::Key_F3, {});
    EXPECT_FALSE(preview->FindTextFound());
    // Ctrl+S without the save button asks nothing (the scripted Ui would fail an unexpected dialog).
    preview->KeyDown(Qt::Key_S, Qt::ControlModifier);
}

TEST_F(Control, PanesAndTheSplitter)
{
    AddPages(2);
    Bind();
    // A sunken edge of 2 pixels around the control at first; the preview window takes it away.
    EXPECT_EQ(preview->BorderStyle(), bsSingle);
    EXPECT_EQ(preview->Workspace()->geometry().topLeft(), QPoint(2, 2));
    preview->SetBorderStyle(bsNone);
    EXPECT_EQ(preview->Workspace()->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(preview->Workspace()->width(), preview->width());
    EXPECT_FALSE(preview->SplitterVisible());
    preview->SetThumbnailVisible(true);
    EXPECT_TRUE(preview->SplitterVisible());
    EXPECT_FALSE(preview->OutlineVisible());
    preview->SetOutlineVisible(true);
    EXPECT_TRUE(preview->SplitterVisible());
    EXPECT_FALSE(preview->ThumbnailVisible());
    EXPECT_TRUE(preview->OutlineTree()->isVisible());
    EXPECT_FALSE(preview->Thumbnails()->isVisible());
    preview->SetOutlineVisible(false);
    EXPECT_FALSE(preview->SplitterVisible());
    EXPECT_TRUE(window.Calls.contains("thumbnail button 1"));
    EXPECT_TRUE(window.Calls.contains("outline button 0"));
}

TEST_F(Control, OutlineTreeAndItsClicks)
{
    AddPages(3);
    TfrxCustomOutline *outline = store()->Outline();
    // Chapter (page 1) > Section (page 3, top 200); Appendix (page 2).
    store()->CurrentPage = 0;
    outline->LevelRoot();
    outline->AddItem(QStringLiteral("Chapter"), 0);  // and goes into it
    store()->CurrentPage = 2;
    outline->AddItem(QStringLiteral("Section"), 200);
    outline->LevelRoot();
    store()->CurrentPage = 1;
    outline->AddItem(QStringLiteral("Appendix"), 0);
    Bind();
    QTreeWidget *tree = preview->OutlineTree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Chapter");
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    QTreeWidgetItem *section = tree->topLevelItem(0)->child(0);
    EXPECT_EQ(section->text(0), "Section");
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Appendix");
    preview->SetOutlineVisible(true);
    tree->setCurrentItem(section);
    emit tree->itemClicked(section, 0);
    TfrxPreviewWorkspace *ws = preview->Workspace();
    const int pageTop = ws->Layout.GetPageBounds(2, ws->HorzPage(), ws->Zoom).Top;
    const int delta = Round((store()->GetPage(2)->TopMargin * 3.77953 + 200) * ws->Zoom);
    EXPECT_EQ(ws->VertPosition(), std::min(pageTop - 10 + delta, ws->VertRange() - ws->VertPage()));
}

TEST_F(Control, FindTextScrollsToTheMatch)
{
    TfrxReportPage *design = Design(QStringLiteral("Page1"));
    for (const char *text : {"one", "two", "xABCy"})
        AddPage(design, QString::fromLatin1(text));
    Bind();
    EXPECT_TRUE(preview->FindText(QStringLiteral("abc"), true, false));
    TfrxPreviewWorkspace *ws = preview->Workspace();
    EXPECT_EQ(ws->FindPageIndex, 2);
    const int top = ws->Layout.GetPageBounds(2, ws->HorzPage(), ws->Zoom).Top;
    const TfrxPageRect found = frxSearchState().FoundRect;
    EXPECT_GE(top + Round(found.Top * ws->Zoom), ws->VertPosition());
    EXPECT_LE(top + Round(found.Bottom * ws->Zoom), ws->VertPosition() + ws->viewport()->height());
    preview->FindTextClear();
    EXPECT_FALSE(preview->FindTextFound());
}

// After every zoom and layout change the page number is the page the view shows: the page in view
// stays there where it can, and a search without "from the beginning" starts on it.
TEST_F(Control, ZoomAndLayoutKeepThePageNumberOnThePageShown)
{
    TfrxReportPage *design = Design(QStringLiteral("Page1"));
    const char *const texts[] = {"one", "two", "three", "four", "five", "six"};
    for (const char *text : texts)
        AddPage(design, QString::fromLatin1(text));
    Bind();
    TfrxPreviewWorkspace *ws = preview->Workspace();
    const auto shown = [ws] { return ws->Layout.FindPage(ws->VertPosition(), 0) + 1; };
    preview->SetPageNo(3);
    ASSERT_EQ(shown(), 3);
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"zoom 50 %", [&] { preview->SetZoom(0.5); }},
        {"zoom 200 %", [&] { preview->SetZoom(2.0); }},
        {"page width", [&] { preview->SetZoomMode(zmPageWidth); }},
        {"smaller window", [&] { preview->resize(600, 450); }},
        {"outline shown", [&] { preview->SetOutlineVisible(true); }},
        {"wheel zoom", [&] { preview->MouseWheelScroll(-120, false, true); }},
        {"zoom 100 %", [&] { preview->SetZoom(1.0); }},
    };
    for (const auto &[name, change] : changes) {
        change();
        EXPECT_EQ(shown(), 3) << name;
        EXPECT_EQ(preview->PageNo(), 3) << name;
    }
    // Zoomed out with the last page current: its row cannot come to the top of the view, and the
    // number follows the page the view shows there.
    preview->SetPageNo(6);
    preview->SetZoom(0.25);
    const int top = shown();
    EXPECT_LT(top, 6);
    EXPECT_EQ(preview->PageNo(), top);
    // A search from the page shown finds the text on it.
    EXPECT_TRUE(preview->FindText(QString::fromLatin1(texts[top - 1]), false, false));
    EXPECT_EQ(ws->FindPageIndex, top - 1);
}

// Several pages side by side: the current page is the one seen first, the leftmost of the row at
// the top of the view; a page asked for, and the page of a match, are current themselves.
TEST_F(Control, CurrentPageInRowsOfPages)
{
    TfrxReportPage *design = Design(QStringLiteral("Page1"));
    const char *const texts[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
    for (const char *text : texts)
        AddPage(design, QString::fromLatin1(text));
    Bind();
    preview->resize(1900, 600);
    preview->SetZoom(0.5);
    TfrxPreviewWorkspace *ws = preview->Workspace();
    ASSERT_EQ(ws->Layout.Items(3).Y, ws->Layout.Items(0).Y) << "four pages a row";
    const int row2 = ws->Layout.Items(4).Y;
    ASSERT_GT(row2, ws->Layout.Items(3).Y);
    EXPECT_EQ(preview->PageNo(), 1);
    // Scrolled by hand: the row at the top, its first page.
    ws->SetVertPosition(row2 - 10);
    EXPECT_EQ(preview->PageNo(), 5);
    ws->SetVertPosition(0);
    EXPECT_EQ(preview->PageNo(), 1);
    // A page asked for stays current where its row comes to the top.
    for (int page : {6, 2, 10, 1}) {
        preview->SetPageNo(page);
        EXPECT_EQ(preview->PageNo(), page);
    }
    // The page of a match, wherever the scroll to it left the view's top.
    EXPECT_TRUE(preview->FindText(QStringLiteral("seven"), true, false));
    EXPECT_EQ(ws->FindPageIndex, 6);
    EXPECT_EQ(preview->PageNo(), 7);
}

TEST_F(Control, LivePreparationInVirtualTime)
{
    VirtualClock clock(1000);
    SetAppClock(&clock);
    Bind();
    engine()->FinalPass = true;
    preview->InternalOnProgressStart(report.get(), ptRunning, 0);
    EXPECT_TRUE(preview->Preparing());
    TfrxReportPage *design = Design(QStringLiteral("Page1"));
    QList<int> refreshed;
    preview->OnPageChanged = [&](TfrxPreview *, int) { refreshed << store()->GetCount() - 1; };
    for (int i = 0; i < 70; ++i) {
        AddPage(design, QStringLiteral("Page %1").arg(i + 1));
        if (i == 1)
            clock.Advance(7);
        preview->InternalOnProgress(report.get(), ptRunning, i);
        if (i == 10) {
            // While the run goes on, the operations on the pages are refused.
            ScriptedUi ui;  // no dialog may open
            RecordingFilter filter;
            preview->Export(&filter);
            EXPECT_TRUE(filter.Calls.isEmpty());
            preview->SaveToFile();
            preview->LoadFromFile();
            preview->DeletePage();
            EXPECT_EQ(store()->GetCount(), 11);
        }
    }
    // Only the first 50 pages are laid out while the run goes on.
    EXPECT_EQ(preview->Workspace()->Layout.Count(), 50);
    EXPECT_EQ(preview->Thumbnails()->Layout.Count(), 0);
    EXPECT_EQ(preview->RefreshInterval, 20u);
    EXPECT_EQ(refreshed, (QList<int>{0, 1, 20, 40, 60}));
    preview->InternalOnProgressStop(report.get(), ptRunning, 0);
    SetAppClock(nullptr);
    EXPECT_FALSE(preview->Preparing());
    EXPECT_EQ(preview->Workspace()->Layout.Count(), 70);
    EXPECT_EQ(preview->Thumbnails()->Layout.Count(), 70);
    EXPECT_TRUE(window.Calls.contains(QStringLiteral("close ") + frxResources()->Get(QStringLiteral("clClose"))));
    EXPECT_TRUE(window.Calls.contains(QStringLiteral("close ") + frxResources()->Get(QStringLiteral("clCancel"))));
}

TEST_F(Control, SaveAndLoadThroughRealFiles)
{
    AddPages(3);
    store()->Finish();
    Bind();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.fp3"));
    ScriptedUi ui;
    ui.ExpectSaveFile(dir.filePath(QStringLiteral("report.txt")));
    preview->SaveToFile();
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_FALSE(preview->MessagePanel()->isVisible());
    preview->Clear();
    EXPECT_EQ(preview->PageCount(), 0);
    EXPECT_EQ(preview->Workspace()->Layout.Count(), 0);
    ui.ExpectOpenFile(path);
    preview->LoadFromFile();
    EXPECT_EQ(preview->PageCount(), 3);
    EXPECT_EQ(preview->PageNo(), 1);
    EXPECT_EQ(preview->Workspace()->Layout.Count(), 3);
    EXPECT_FALSE(preview->Busy());
}

// A chosen prepared report that is no regular file (a FIFO, a device, a folder) or is gone by the
// time it is opened gets the message of every file that cannot be opened (a FIFO must not hang
// the open), and the pages shown stay.
TEST_F(Control, LoadingWhatIsNoPreparedReportFileSaysSo)
{
    AddPages(2);
    store()->Finish();
    Bind();
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.fp3"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {fifo, QStringLiteral("/dev/zero"), dir.path(), dir.filePath(QStringLiteral("gone.fp3"))}) {
        SCOPED_TRACE(path.toStdString());
        ScriptedUi ui;
        ui.ExpectOpenFile(path);
        try {
            preview->LoadFromFile();
            ADD_FAILURE() << "loaded without a word";
        } catch (const EFOpenError &e) {
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
        }
        EXPECT_EQ(preview->PageCount(), 2);
        EXPECT_FALSE(preview->Busy());
    }
}

TEST_F(Control, ExportSetsThePageShownAndUnlocksWhenItRaises)
{
    AddPages(3);
    Bind();
    preview->SetPageNo(2);
    RecordingFilter filter;
    preview->Export(&filter);
    EXPECT_EQ(store()->PreviewPageNo, 2);
    EXPECT_EQ(filter.Calls.last(), "Finish");
    report->EngineOptions()->NewSilentMode = simReThrow;
    filter.OnObject = [](TfrxComponent *) { throw Exception(QStringLiteral("disk full")); };
    preview->Lock();  // as the walker does through the report's preview
    EXPECT_THROW(preview->Export(&filter), Exception);
    EXPECT_FALSE(preview->Busy());
    EXPECT_FALSE(preview->Workspace()->Busy);
}

TEST_F(Control, ExportShowsThePagesWhileTheFilterFinishes)
{
    AddPages(3);
    Bind();
    report->SetPreview(preview.get());
    // What the page area shows while the filter writes its file: a page, not the grey of a
    // locked control.
    struct FinishingFilter : RecordingFilter
    {
        std::function<void()> OnFinish;
        void Finish() override
        {
            RecordingFilter::Finish();
            OnFinish();
        }
    } filter;
    QColor centre;
    filter.OnFinish = [&] {
        const QImage shown = preview->Workspace()->viewport()->grab().toImage();
        centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    preview->Export(&filter);
    EXPECT_EQ(filter.Calls.last(), "Finish");
    EXPECT_EQ(centre, QColor(Qt::white));
    EXPECT_FALSE(preview->Busy());
}

TEST_F(Control, RefreshReportKeepsThePageUnlessTheReportShrinks)
{
    TfrxReportPage *design = Design(QStringLiteral("Page1"));
    AddPages(9, design);
    int count = 9;
    RunMakes(count, design);
    Bind();
    TfrxPreviewWorkspace *ws = preview->Workspace();
    // Grown or the same: the page and the scroll position stay.
    preview->SetPageNo(4);
    const int vert = ws->VertPosition();
    count = 12;
    preview->RefreshReport();
    EXPECT_EQ(preview->PageCount(), 12);
    EXPECT_EQ(preview->PageNo(), 4);
    EXPECT_EQ(ws->VertPosition(), vert);
    // Page 7 of a report that shrinks to 5 pages: page 1, reported through the page change.
    preview->SetPageNo(7);
    count = 5;
    changes.clear();
    preview->RefreshReport();
    EXPECT_EQ(preview->PageCount(), 5);
    EXPECT_EQ(preview->PageNo(), 1);
    EXPECT_EQ(changes.value(changes.size() - 1), 1);
    EXPECT_EQ(ws->Layout.Count(), 5);
    EXPECT_EQ(ws->VertPosition(), 0);
    EXPECT_FALSE(preview->Busy());
    EXPECT_FALSE(ws->Busy);
    EXPECT_FALSE(preview->Thumbnails()->Busy);
    EXPECT_FALSE(preview->Refreshing());
}

TEST_F(Control, PrintSetsThePageShownAndUnlocksWhenItRaises)
{
    AddPages(3);
    QStringList calls;
    std::vector<std::unique_ptr<TfrxCustomPrinter>> printers;
    printers.push_back(std::make_unique<FakePrinter>(&calls));
    frxPrinters()->SetPrintersForTesting(std::move(printers), true);
    frxPrinters()->GetCurrentPrinter()->Init();
    report->PrintOptions()->ShowDialog = false;
    store()->Calls = &calls;
    Bind();
    report->SetPreview(preview.get());
    bool lockedAtTheEnd = false;
    report->OnAfterPrintReport = [&](TObject *) { lockedAtTheEnd = preview->Busy() && preview->Workspace()->Busy; };
    preview->SetPageNo(2);
    preview->Print();
    EXPECT_EQ(store()->PreviewPageNo, 2);
    EXPECT_EQ(calls.filter(QStringLiteral("DrawPage")).size(), 3);
    EXPECT_EQ(calls.filter(QStringLiteral("EndDoc")).size(), 1);
    EXPECT_TRUE(lockedAtTheEnd);
    EXPECT_FALSE(preview->Busy());
    EXPECT_FALSE(preview->Workspace()->Busy);
    // A page that cannot be drawn: the exception goes on, the control is unlocked.
    preview->SetPageNo(3);
    store()->Throw = 1;
    lockedAtTheEnd = false;
    EXPECT_THROW(preview->Print(), Exception);
    EXPECT_EQ(store()->PreviewPageNo, 3);
    EXPECT_TRUE(lockedAtTheEnd);
    EXPECT_FALSE(preview->Busy());
    EXPECT_FALSE(preview->Thumbnails()->Busy);
    store()->Calls = nullptr;
    frxPrinters()->FillPrinters();
}

TEST_F(Control, PageSetupForThePageShownOrForAllPages)
{
    TfrxReportPage *design = Design(QStringLiteral("Page1"));
    AddPages(3, design);
    int count = 3;
    RunMakes(count, design);
    Bind();
    preview->SetPageNo(2);
    const TfrxPoint portrait = store()->GetPageSize(1);
    ASSERT_LT(portrait.X, portrait.Y);
    // Cancelled: nothing changes.
    window.PageSettings = [](TfrxReportPage *page, bool &) {
        page->SetOrientation(poLandscape);
        return false;
    };
    preview->PageSetupDlg();
    EXPECT_EQ(store()->GetPageSize(1).X, portrait.X);
    // The page shown only: that page is rewritten, the others and the design stay.
    window.PageSettings = [](TfrxReportPage *page, bool &all) {
        page->SetOrientation(poLandscape);
        all = false;
        return true;
    };
    preview->PageSetupDlg();
    EXPECT_GT(store()->GetPageSize(1).X, store()->GetPageSize(1).Y);
    EXPECT_LT(store()->GetPageSize(0).X, store()->GetPageSize(0).Y);
    EXPECT_EQ(design->Orientation(), poPortrait);
    EXPECT_EQ(testEngine()->Runs, 0);
    EXPECT_FALSE(preview->Busy());
    // All pages: the design pages take the paper and the margins, and the report runs again.
    preview->SetPageNo(1);
    window.PageSettings = [](TfrxReportPage *page, bool &all) {
        page->SetOrientation(poLandscape);
        page->LeftMargin = 25;
        page->BottomMargin = 15;
        all = true;
        return true;
    };
    preview->PageSetupDlg();
    EXPECT_EQ(design->Orientation(), poLandscape);
    EXPECT_EQ(design->LeftMargin, 25);
    EXPECT_EQ(design->BottomMargin, 15);
    EXPECT_EQ(design->TopMargin, 10);
    EXPECT_EQ(testEngine()->Runs, 1);
    for (int i = 0; i < store()->GetCount(); ++i)
        EXPECT_GT(store()->GetPageSize(i).X, store()->GetPageSize(i).Y) << i;
    // Refused while the report is being prepared.
    engine()->FinalPass = true;
    preview->InternalOnProgressStart(report.get(), ptRunning, 0);
    window.Calls.clear();
    preview->PageSetupDlg();
    EXPECT_FALSE(window.Calls.contains(QStringLiteral("page settings")));
}

TEST_F(Control, DraggingTheSplitterResizesThePaneShown)
{
    AddPages(6);
    Bind();
    preview->resize(800, 600);
    preview->SetOutlineWidth(120);
    preview->SetThumbnailVisible(true);
    QWidget *bar = preview->Splitter();
    TfrxPreviewWorkspace *ws = preview->Workspace();
    const int areaWidth = ws->width();
    // The bar moves with the pane: the pointer stays at the same place on it.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, 50));
    QTest::mouseMove(bar, QPoint(52, 50));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(2, 50));
    EXPECT_EQ(preview->Thumbnails()->width(), 170);
    EXPECT_EQ(ws->width(), areaWidth - 50);
    // The pages are laid out for the new widths.
    const int bar_ = preview->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    TfrxPageList expected;
    for (int i = 0; i < 6; ++i) {
        const TfrxPoint size = store()->GetPageSize(i);
        expected.AddPage(int(Round(size.X)), int(Round(size.Y)), ws->Zoom);
    }
    expected.CalcBounds(ws->width() - bar_ - 26);
    EXPECT_EQ(ws->Layout.Items(0).X, expected.Items(0).X);
    EXPECT_EQ(preview->Thumbnails()->Layout.MaxRowWidth, [&] {
        TfrxPageList strip;
        for (int i = 0; i < 6; ++i) {
            const TfrxPoint size = store()->GetPageSize(i);
            strip.AddPage(int(Round(size.X)), int(Round(size.Y)), 0.1);
        }
        strip.CalcBounds(170 - bar_ - 26);
        return strip.MaxRowWidth;
    }());
    // Never narrower than 30, nor so wide that the page area gets narrower than 30.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, 50));
    QTest::mouseMove(bar, QPoint(-500, 50));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(-360, 50));
    EXPECT_EQ(preview->Thumbnails()->width(), 30);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, 50));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(2000, 50));
    EXPECT_EQ(preview->Thumbnails()->width(), 800 - 2 * 2 - 4 - 30);
    // The outline pane keeps its own width, which OutlineWidth reads.
    preview->SetOutlineVisible(true);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, 50));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(-18, 50));
    EXPECT_EQ(preview->OutlineWidth(), 100);
    EXPECT_EQ(preview->OutlineTree()->width(), 100);
}

TEST_F(Control, OutlineMenuCollapsesAndExpands)
{
    AddPages(2);
    TfrxCustomOutline *outline = store()->Outline();
    store()->CurrentPage = 0;
    outline->LevelRoot();
    outline->AddItem(QStringLiteral("Chapter"), 0);
    store()->CurrentPage = 1;
    outline->AddItem(QStringLiteral("Section"), 0);
    Bind();
    QTreeWidget *tree = preview->OutlineTree();
    const QList<QAction *> items = preview->OutlineMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), frxGet(601));
    EXPECT_EQ(items[1]->text(), frxGet(600));
    items[1]->trigger();
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    items[0]->trigger();
    EXPECT_FALSE(tree->topLevelItem(0)->isExpanded());
}

TEST_F(Control, HintsFollowTheObjectUnderThePointer)
{
    TfrxReportPage *design = Design(QStringLiteral("Page1"));
    auto *memo = static_cast<TfrxMemoView *>(design->FindObject(QStringLiteral("Page1Memo")));
    memo->Hint = QStringLiteral("Short|Long");
    memo->ShowHint = true;
    AddPages(2, design);
    Bind();
    report->SetPreview(preview.get());
    TfrxPreviewWorkspace *ws = preview->Workspace();
    QWidget *vp = ws->viewport();
    const TfrxPageRect page = ws->ScreenBounds(0);
    // Inside the memo: 10 mm margin + 10 + 5 px across, 10 mm + 30 + 5 + 5 px down, at the zoom.
    const QPoint overMemo(page.Left + Round((10 * fr01cm + 15) * ws->Zoom), page.Top + Round((10 * fr01cm + 40) * ws->Zoom));
    auto move = [vp](QPoint at) {
        QMouseEvent event(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(vp, &event);
    };
    EXPECT_FALSE(preview->ShowHint());
    move(overMemo);
    EXPECT_TRUE(preview->ShowHint());
    EXPECT_EQ(preview->Hint(), "Short");
    QHelpEvent ask(QEvent::ToolTip, overMemo, vp->mapToGlobal(overMemo));
    QCoreApplication::sendEvent(vp, &ask);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Short");
    // Off the memo, on the sheet: the memo's hint display goes off and the hint with it.
    move(QPoint(page.Left + 5, page.Top + Round(600 * ws->Zoom)));
    EXPECT_FALSE(preview->ShowHint());
    // A tip fades out after a short while.
    auto hidden = [] {
        QElapsedTimer waited;
        waited.start();
        while (QToolTip::isVisible() && waited.elapsed() < 3000)
            QTest::qWait(20);
        return !QToolTip::isVisible();
    };
    EXPECT_TRUE(hidden());
    QCoreApplication::sendEvent(vp, &ask);
    EXPECT_FALSE(QToolTip::isVisible());
    // A control that does not use the report's hints never switches them on.
    preview->UseReportHints = false;
    move(overMemo);
    EXPECT_FALSE(preview->ShowHint());
}

TEST_F(Control, GuardsWhenTheReportOrTheWindowGoes)
{
    AddPages(3);
    Bind();
    report->SetPreview(preview.get());
    preview->SetThumbnailVisible(true);
    // The report goes: the page areas let go of its pages and show the background only.
    report.reset();
    EXPECT_EQ(preview->Pages, nullptr);
    const QImage shown = preview->Workspace()->viewport()->grab().toImage();
    EXPECT_EQ(preview->Workspace()->Pages, nullptr);
    EXPECT_EQ(preview->Thumbnails()->Pages, nullptr);
    EXPECT_EQ(preview->Workspace()->Layout.Count(), 0);
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(128, 128, 128));
    preview->Edit();
    preview->EditTemplate();
    // A window that is a QObject: once it is gone the control no longer calls it.
    struct QtWindow : QObject, WindowDouble {};
    auto *qtWindow = new QtWindow;
    preview->Window = qtWindow;
    preview->SetOutlineVisible(true);
    EXPECT_TRUE(qtWindow->Calls.contains("outline button 1"));
    delete qtWindow;
    EXPECT_EQ(static_cast<TfrxPreviewWindowLink *>(preview->Window), nullptr);
    preview->SetOutlineVisible(false);
    preview->Find();
}

TEST_F(Control, EditWorksOnAFlatCopyAndChangesNothingWithoutADesigner)
{
    TfrxReportPage *design = Design(QStringLiteral("Page1"));
    auto *memo = static_cast<TfrxMemoView *>(design->FindObject(QStringLiteral("Page1Memo")));
    memo->SetDataField(QStringLiteral("Name"));
    memo->Align = baBottom;
    memo->SetRestrictions({rfDontMove});
    AddPages(2, design);
    Bind();
    TfrxReport edited(nullptr);
    TfrxReportPage *copy = frxFlatPageCopy(store()->GetPage(1), &edited);
    ASSERT_NE(copy, nullptr);
    QStringList names;
    for (int i = 0; i < copy->ChildCount(); ++i) {
        EXPECT_EQ(dynamic_cast<TfrxBand *>(copy->Child(i)), nullptr) << copy->Child(i)->Name().toStdString();
        names << copy->Child(i)->Name();
    }
    EXPECT_TRUE(names.contains("Page1Title"));
    auto *flat = dynamic_cast<TfrxMemoView *>(copy->FindObject(QStringLiteral("Page1Memo")));
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->Parent(), copy);
    // The data band stands at 30 (each prepared band is placed as it was shown), the memo at 10, 5 in it.
    auto *band = dynamic_cast<TfrxBand *>(store()->GetPage(1)->FindObject(QStringLiteral("Page1Data")));
    ASSERT_NE(band, nullptr);
    EXPECT_DOUBLE_EQ(flat->Left(), band->Left() + 10);
    EXPECT_DOUBLE_EQ(flat->Top(), band->Top() + 5);
    EXPECT_TRUE(flat->DataField().isEmpty());
    EXPECT_TRUE(flat->Restrictions().IsEmpty());
    EXPECT_EQ(flat->Align, baNone);
    EXPECT_FALSE(flat->ParentFont());
    // Without a designer neither edit changes the prepared pages or their source pages.
    const QString before = store()->GetPage(1)->AllDiff(nullptr);
    preview->SetPageNo(2);
    preview->Edit();
    EXPECT_EQ(store()->GetPage(1)->AllDiff(nullptr), before);
    const int sources = store()->SourcePageCount();
    TfrxComponent *sourceParent = store()->SourcePage(0)->Parent();
    preview->EditTemplate();
    EXPECT_EQ(store()->SourcePageCount(), sources);
    EXPECT_EQ(store()->SourcePage(0)->Parent(), sourceParent);
    EXPECT_FALSE(preview->Busy());
}

}  // namespace
