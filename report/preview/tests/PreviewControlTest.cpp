// The preview control on the real store: zoom, pages, keys, panes, outline, search, preparation
// runs in virtual time and the operations on the prepared pages.

#include "report/preview/tests/WalkerKit.h"

#include <QTemporaryDir>
#include <QTreeWidget>

#include "platform/rtl/Clock.h"
#include "platform/testmain/ScriptedUi.h"
#include "report/core/Resources.h"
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
    bool RunPageSettings(TfrxReportPage *, TfrxReport *, bool &applyToAll) override
    {
        Calls << QStringLiteral("page settings");
        applyToAll = false;
        return false;
    }
    QStringList Calls;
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
    // A page area 20 pixels high would give a zoom below 0: the floor holds.
    preview->resize(1200, 20);
    preview->UpdatePages();
    EXPECT_EQ(preview->Zoom(), 0.25);
}

TEST_F(Control, TemplateZoomOfZeroGivesTheFloor)
{
    AddPages(2);
    report->PreviewOptions()->Zoom = 0;
    Bind();
    EXPECT_EQ(preview->Zoom(), 0.25);
    EXPECT_EQ(preview->GetTopPosition(), preview->GetTopPosition());  // no division by zero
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

}  // namespace
