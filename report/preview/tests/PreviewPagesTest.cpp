// The prepared-page store on hand-built design pages: aliases and source objects, what a page
// element holds and how pages rebuild, the page cache, the swap file, passes, keep-together,
// editing, and the errors that reach the caller.

#include "report/preview/tests/PreviewPagesKit.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <random>

#include "platform/rtl/SysUtils.h"
#include "report/core/CheckBoxView.h"
#include "report/core/Serializer.h"
#include "report/core/tests/support/BandStates.h"
#include "report/core/tests/support/MemoStates.h"

using namespace kit;

namespace {

// Adds nothing to Store, so each of its tests builds its own design pages and decides itself when
// they are registered with the store. The Printed fixture further down starts from a page that is
// already registered and a pass that has begun.
class PreviewPages : public Store
{
};

} // namespace

// An alias is a letter for the kind of object and a number. Each letter counts for itself and goes
// on over the source pages: the memos of the first page take m1 to m3, the one on the second page
// m4, while the bands take b1 and b2 and the check box c1.
TEST_F(PreviewPages, AliasesFollowTheWalkAndTheTableStaysUnique)
{
    TfrxReportPage *page1 = DesignPage(QStringLiteral("Page1"));
    auto *band1 = Make<TfrxMasterData>(page1, QStringLiteral("MasterData1"), 0, 20, 700, 40);
    auto *memo1 = Make<TfrxMemoView>(band1, QStringLiteral("Memo1"));
    auto *memo2 = Make<TfrxMemoView>(band1, QStringLiteral("Memo2"));
    auto *band2 = Make<TfrxPageFooter>(page1, QStringLiteral("PageFooter1"), 0, 900, 700, 40);
    auto *memo3 = Make<TfrxMemoView>(band2, QStringLiteral("Memo3"));
    auto *check = Make<TfrxCheckBoxView>(band2, QStringLiteral("CheckBox1"));
    // Set before the page is registered, so that the source copy has a binding to lose and the
    // checks at the end can tell the copy from the design object.
    memo1->SetDataField(QStringLiteral("Name"));
    TfrxReportPage *page2 = DesignPage(QStringLiteral("Page2"));
    auto *memo4 = Make<TfrxMemoView>(page2, QStringLiteral("Memo4"));

    pages()->AddSourcePage(page1);
    pages()->AddSourcePage(page2);

    const QList<std::pair<TfrxComponent *, const char *>> expected = {
        {band1, "b1"}, {memo1, "m1"}, {memo2, "m2"}, {band2, "b2"}, {memo3, "m3"}, {check, "c1"}, {memo4, "m4"}};
    for (const auto &[design, alias] : expected) {
        SCOPED_TRACE(design->Name().toStdString());
        EXPECT_EQ(design->SourceAlias(), QLatin1String(alias));
        TfrxComponent *clone = design->SourceObject();
        ASSERT_NE(clone, nullptr);
        // The link goes both ways while the run lasts: the design object leads to its source copy
        // and the copy back to the design object.
        EXPECT_EQ(clone->SourceObject(), design);
        EXPECT_EQ(clone->SourceAlias(), QLatin1String(alias));
        // Looked up in capitals, although the alias was added in small letters: the dictionary
        // finds an alias in any case.
        EXPECT_EQ(pages()->Dictionary()->GetObject(QString::fromLatin1(alias).toUpper()), clone);
    }
    // The part before the dot is the index of the source page counted from 0, not the name of the
    // design page: Memo4 lies on the design page called Page2, which was registered second, and so
    // reads Page1.Memo4.
    EXPECT_EQ(pages()->Dictionary()->GetSourceName(QStringLiteral("m4")), u"Page1.Memo4");
    EXPECT_EQ(pages()->Dictionary()->GetSourceName(QStringLiteral("b2")), u"Page0.PageFooter1");
    EXPECT_EQ(pages()->Dictionary()->GetObject(QStringLiteral("m9")), nullptr);
    // The names come back sorted. They were added in the order of the walk, with m1 and m2 before
    // b2.
    EXPECT_EQ(pages()->Dictionary()->Names(),
              QStringList({QStringLiteral("b1"), QStringLiteral("b2"), QStringLiteral("c1"), QStringLiteral("m1"),
                           QStringLiteral("m2"), QStringLiteral("m3"), QStringLiteral("m4")}));

    // A source object keeps its whole text, or only its class when it is always written whole;
    // a memo source loses its data binding, the design object keeps it.
    EXPECT_TRUE(memo2->SourceObject()->NameBase().startsWith(u"TfrxMemoView "));
    EXPECT_EQ(check->SourceObject()->NameBase(), u"TfrxCheckBoxView");
    EXPECT_EQ(static_cast<TfrxView *>(memo1->SourceObject())->DataField(), u"");
    EXPECT_EQ(memo1->DataField(), u"Name");
    EXPECT_EQ(pages()->SourcePage(1)->SourceObject(), page2);
    pages()->Finish();
    // Finish cuts the source page's link to its design page, so code that needs the design page
    // has to follow the link before Finish.
    EXPECT_EQ(pages()->SourcePage(1)->SourceObject(), nullptr);
}

// Every rebuilt page holds the settings of its source page as the source page's saved element
// reads: on the first rebuild and on the later ones (which look the element's names up once),
// for two source pages of other settings, and again after a source page changed.
TEST_F(PreviewPages, RebuiltPagesHoldTheirSourcePageSettings)
{
    TfrxXMLSerializer serializer(nullptr);
    TfrxReportPage *first = DesignPage(QStringLiteral("Page1"));
    // The settings are many and mostly not the defaults, because one that the rebuild drops would
    // stay unnoticed if the page had that value anyway.
    serializer.XMLToObj(
        QStringLiteral(" Orientation=\"poLandscape\" LeftMargin=\"12.5\" RightMargin=\"7\" TopMargin=\"3.25\""
                       " BottomMargin=\"0\" Columns=\"2\" ColumnWidth=\"95\" ColumnPositions.Text=\"0&#13;&#10;95\""
                       " MirrorMargins=\"True\" Color=\"255\" Font.Name=\"Arial\" Font.Height=\"-15\" Font.Style=\"1\""
                       " Frame.Typ=\"15\" Frame.Width=\"2\" Duplex=\"dmVertical\" Bin=\"3\" BinOtherPages=\"4\""
                       " TitleBeforeHeader=\"False\" PrintOnPreviousPage=\"True\" ResetPageNumbers=\"True\""
                       " OutlineText=\"Part &#38; whole\" OnBeforePrint=\"Page1OnBeforePrint\" PrintIfEmpty=\"False\""
                       " EndlessWidth=\"True\" LargeDesignHeight=\"True\" BackPictureVisible=\"False\""),
        first);
    TfrxReportPage *second = DesignPage(QStringLiteral("Page2"));
    serializer.XMLToObj(QStringLiteral(" PaperSize=\"256\" PaperWidth=\"100.5\" PaperHeight=\"80\" Color=\"65280\""
                                       " Font.Name=\"Courier New\" Frame.Typ=\"4\" MirrorMargins=\"False\""),
                        second);
    Make<TfrxMasterData>(first, QStringLiteral("MasterData1"), 0, 20, 700, 40);
    Make<TfrxMasterData>(second, QStringLiteral("MasterData2"), 0, 20, 700, 40);
    pages()->AddSourcePage(first);
    pages()->AddSourcePage(second);
    pages()->BeginPass();
    // Pages 2 and 5 come from the second design page, pages 0, 1, 3 and 4 from the first. Each
    // source is thus rebuilt more than once, and the two alternate.
    for (int i = 0; i < 6; ++i)
        pages()->AddPage(i % 3 == 2 ? second : first);

    // The source page's element read whole, as a page of it.
    const auto expected = [this](int source) {
        // Stream and page are new at each call, so the text always comes from the source image as
        // it stands at that moment.
        TMemoryStream stream;
        stream.WriteBuffer(pages()->SourceImage(source));
        stream.SetPosition(0);
        auto read = std::make_unique<TfrxReportPage>(nullptr);
        TfrxXMLSerializer(&stream).ReadRootComponent(read.get());
        return read->AllDiff(nullptr);
    };
    const auto check = [&] {
        // Read again at each run of the check. After the dimensions change, the second run
        // therefore compares with the changed source element and not with the text of the first
        // run.
        const QString settings[2] = {expected(0), expected(1)};
        // If both sources read the same, a page rebuilt from the wrong one would pass. ASSERT
        // leaves only this lambda, not the whole test.
        ASSERT_NE(settings[0], settings[1]);
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < pages()->GetCount(); ++i) {
                SCOPED_TRACE(i);
                // Without this the second round would be answered from the cache and would compare
                // the same page objects again instead of new rebuilds.
                pages()->ClearPageCache();
                TfrxReportPage *rebuilt = pages()->GetPage(i);
                ASSERT_NE(rebuilt, nullptr);
                EXPECT_EQ(rebuilt->AllDiff(nullptr).toStdString(), settings[i % 3 == 2 ? 1 : 0].toStdString());
                EXPECT_EQ(rebuilt->Name(), i % 3 == 2 ? u"Page2" : u"Page1");
            }
    };
    check();
    EXPECT_TRUE(pages()->GetPage(0)->MirrorMargins);
    EXPECT_EQ(pages()->GetPage(0)->OutlineText, u"Part & whole");
    // Only the first source changes. Its paper size was 9 from DesignPage and is 256 afterwards,
    // and pages printed before the change follow it too, since they take their settings from the
    // source page when they are rebuilt.
    pages()->UpdatePageDimensions(first, 800, 1500.5);
    check();
    EXPECT_EQ(pages()->GetPage(0)->PaperSize(), 256);
}

// The search tries 10000, 5000, 2500, 1250, 625, 312, 156, 78, 39, 19, 9, 4, 2 and 1 until it
// meets a taken number, then counts up from there to the first free one. It finds a free name
// quickly, but not always the lowest.
TEST(PreviewDictionary, UniqueNamesHalveFromTenThousandThenCountUp)
{
    struct Case
    {
        QList<int> taken;
        const char *next;
    };
    QList<int> first40;
    for (int i = 1; i <= 40; ++i)
        first40 << i;
    // With only x2 taken, the halving stops at 2 and answers x3, although x1 is free. With x1 to
    // x40 taken it stops at 39 and counts over 40 to 41. With 1, 2, 625 and 626 taken it stops at
    // 625 and never gets down to the small numbers.
    const QList<Case> cases = {{{}, "x1"}, {{1, 2, 3}, "x4"}, {{2}, "x3"}, {first40, "x41"}, {{10000}, "x10001"},
                               {{1, 2, 625, 626}, "x627"}};
    for (const Case &c : cases) {
        TfrxDictionary dictionary;
        for (int n : c.taken)
            dictionary.Add(QStringLiteral("x%1").arg(n), QString(), nullptr);
        EXPECT_EQ(dictionary.CreateUniqueName(QStringLiteral("x")), QLatin1String(c.next));
    }

    // An alias added again in other letters replaces the earlier one under every spelling.
    TfrxDictionary dictionary;
    // The pages serve only as two different addresses to store. The dictionary is asked which of
    // them it holds.
    TfrxReportPage first(nullptr), second(nullptr);
    dictionary.Add(QStringLiteral("m1"), QStringLiteral("Page0.Memo1"), &first);
    dictionary.Add(QStringLiteral("M1"), QStringLiteral("Page0.Memo2"), &second);
    for (const char *alias : {"m1", "M1"}) {
        EXPECT_EQ(dictionary.GetObject(QLatin1String(alias)), &second);
        EXPECT_EQ(dictionary.GetSourceName(QLatin1String(alias)), u"Page0.Memo2");
    }
    // One entry is left, under the spelling that was added last.
    EXPECT_EQ(dictionary.Names(), QStringList{QStringLiteral("M1")});
}

TEST_F(PreviewPages, SourceClonesCarryNoPictureAndSkipHiddenKinds)
{
    TfrxReportPage *page = DesignPage(QStringLiteral("Page1"));
    auto *band = Make<TfrxMasterData>(page, QStringLiteral("MasterData1"), 0, 20, 700, 40);
    auto *picture = Make<TfrxPictureView>(band, QStringLiteral("Picture1"));
    LoadPicture(picture, PngBytes(4, 3));
    auto *control = Make<TfrxMemoView>(band, QStringLiteral("Control1"));
    // Without csPreviewVisible in its style an object gets no source copy, and the walk does not
    // go down into it either, so Inner1 has none although its own style is unchanged.
    control->SetObjectStyle(control->ObjectStyle() - TfrxComponentStyle{csPreviewVisible});
    auto *inner = Make<TfrxMemoView>(control, QStringLiteral("Inner1"));

    pages()->AddSourcePage(page);

    auto *clone = static_cast<TfrxPictureView *>(picture->SourceObject());
    ASSERT_NE(clone, nullptr);
    // The copy is made without the graphic, while the design picture keeps its own and has
    // PictureStored set.
    EXPECT_EQ(clone->Picture()->Graphic(), nullptr);
    EXPECT_NE(picture->Picture()->Graphic(), nullptr);
    EXPECT_TRUE(picture->PictureStored);
    EXPECT_EQ(control->SourceObject(), nullptr);
    EXPECT_EQ(inner->SourceObject(), nullptr);
    // Of the two children of the design band only the picture was copied. Control1 is left out
    // together with its child.
    EXPECT_EQ(band->SourceObject()->ChildCount(), 1);
}

// The element of a page: differences against the source, an invisible object and an object that
// is never shown with its child absent, a run-time object whole under its class name.
TEST_F(PreviewPages, PageElementHoldsDifferencesAndRebuilds)
{
    TfrxReportPage *page = DesignPage(QStringLiteral("Page1"));
    auto *band = Make<TfrxMasterData>(page, QStringLiteral("MasterData1"), 0, 20, 700, 40);
    auto *memo = Make<TfrxMemoView>(band, QStringLiteral("Memo1"), 10, 5, 200, 20);
    memo->SetText(QStringLiteral("Template"));
    auto *hidden = Make<TfrxMemoView>(band, QStringLiteral("Hidden1"), 300, 5);
    auto *control = Make<TfrxMemoView>(band, QStringLiteral("Control1"), 400, 5);
    control->SetObjectStyle(control->ObjectStyle() - TfrxComponentStyle{csPreviewVisible});
    Make<TfrxMemoView>(control, QStringLiteral("Inner1"));
    pages()->AddSourcePage(page);
    pages()->BeginPass();

    // The changes from here on come after the page was registered. The source copies keep the
    // earlier values, and whatever differs from them is what the page element has to hold.
    hidden->SetVisible(false);
    memo->SetText(QStringLiteral("Printed"));
    band->SetTop(60);
    // Made after the registration and therefore without an alias. With no source to compare with,
    // it can only be written whole, under its class name.
    auto *runtime = Make<TfrxMemoView>(band, QStringLiteral("Runtime1"), 500, 5, 50, 20);
    runtime->SetText(QStringLiteral("Made"));
    pages()->AddPage(page);
    pages()->AddObject(band);

    // The band moved from 20 to 60 and writes only its top; the memo kept its place and writes
    // only its text. Hidden1, Control1 and Inner1 leave no trace in the element.
    EXPECT_EQ(ElementText(element(0)),
              QStringLiteral("<page0><b1 t=\"60\"><m1 u=\"Printed\"/>"
                             "<TfrxMemoView Left=\"500\" Top=\"5\" Width=\"50\" Height=\"20\" Text=\"Made\"/>"
                             "</b1></page0>"));

    TfrxReportPage *rebuilt = pages()->GetPage(0);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->Name(), u"Page1");
    ASSERT_EQ(rebuilt->ChildCount(), 1);
    TfrxComponent *rebuiltBand = rebuilt->Child(0);
    EXPECT_EQ(rebuiltBand->ClassName(), u"TfrxMasterData");
    EXPECT_EQ(rebuiltBand->Name(), u"MasterData1");
    EXPECT_EQ(rebuiltBand->Top(), 60);
    // Memo1 and the run-time memo. The two objects that were not written cannot come back in the
    // rebuild.
    ASSERT_EQ(rebuiltBand->ChildCount(), 2);
    EXPECT_EQ(rebuiltBand->Child(0)->Name(), u"Memo1");
    EXPECT_EQ(rebuiltBand->Child(0)->GetMemoText(), memo->GetMemoText());
    EXPECT_EQ(rebuiltBand->Child(0)->Left(), 10);
    EXPECT_EQ(rebuiltBand->Child(1)->ClassName(), u"TfrxMemoView");
    EXPECT_EQ(rebuiltBand->Child(1)->AllDiff(nullptr), runtime->AllDiff(nullptr));
    // Writing an object whole adds nothing to the dictionary, so its class name does not turn into
    // an alias.
    EXPECT_EQ(pages()->Dictionary()->GetObject(QStringLiteral("TfrxMemoView")), nullptr);
}

namespace {

// A design page with a data band of one memo and a page footer, printed row by row.
class Printed : public Store
{
protected:
    // The order matters: the base class makes the report, Initialize prepares the store, the page
    // is registered while band, memo and footer still have their design values, and only then does
    // the pass begin.
    void SetUp() override
    {
        Store::SetUp();
        page = DesignPage(QStringLiteral("Page1"));
        band = Make<TfrxMasterData>(page, QStringLiteral("MasterData1"), 0, 20, 700, 40);
        memo = Make<TfrxMemoView>(band, QStringLiteral("Memo1"), 10, 5, 200, 20);
        footer = Make<TfrxPageFooter>(page, QStringLiteral("PageFooter1"), 0, 1000, 700, 30);
        pages()->Initialize();
        pages()->AddSourcePage(page);
        pages()->BeginPass();
    }

    // One page of rows, numbered on from first.
    void PrintPage(int first, int rows, const QString &padding = QString())
    {
        // The same band and memo are printed for each row. AddObject writes their state at the
        // moment of the call, so top and text have to be set before it. Row r lies at 20 + r * 40,
        // which puts the third row at 100. The footer goes last and so is the element at index
        // rows.
        pages()->AddPage(page);
        for (int r = 0; r < rows; ++r) {
            band->SetTop(20 + r * 40);
            memo->SetText(QStringLiteral("Row %1%2").arg(first + r).arg(padding));
            pages()->AddObject(band);
        }
        pages()->AddObject(footer);
    }

    // The objects are made under the report and are not deleted here. They are valid as long as
    // the report of the base class is.
    TfrxReportPage *page = nullptr;
    TfrxMasterData *band = nullptr;
    TfrxMemoView *memo = nullptr;
    TfrxPageFooter *footer = nullptr;
};

} // namespace

TEST_F(Printed, PageCacheSwapsHitsAndEvictsOnePagePerRebuild)
{
    // A cache smaller than the six pages printed, so that pages have to leave it.
    report->PreviewOptions()->PagesInCache = 3;
    for (int p = 0; p < 6; ++p)
        PrintPage(p * 2, 2);
    pages()->Finish();

    TfrxReportPage *first = pages()->GetPage(0);
    EXPECT_EQ(pages()->GetPage(0), first);
    pages()->GetPage(1);
    pages()->GetPage(2);
    EXPECT_EQ(pages()->GetPage(0), first); // a hit is swapped to the front...
    pages()->GetPage(3);
    pages()->GetPage(4);
    // Five different pages have been asked for by now, yet no more than PagesInCache are held.
    EXPECT_EQ(pages()->PageCacheCount(), 3);
    // ...and after PagesInCache + 1 other pages it has gone.
    pages()->GetPage(5);
    pages()->GetPage(1);
    pages()->GetPage(2);
    // Compared by its text and not with the first pointer: that page has been dropped, and a new
    // one may well be placed at the same address.
    TfrxReportPage *again = pages()->GetPage(0);
    EXPECT_EQ(PageText(again), PageText(pages()->GetPage(0)));
    EXPECT_EQ(again->Child(0)->Child(0)->GetMemoText(), QStringLiteral("Row 0\r\n"));

    // While the engine runs, every call rebuilds.
    engine()->IsRunning = true;
    // The first pointer is only compared with the second call's answer, never followed, so the
    // test does not depend on how long that page lives.
    TfrxReportPage *running = pages()->GetPage(4);
    EXPECT_NE(pages()->GetPage(4), running);
    engine()->IsRunning = false;

    // Six pages were printed, so 6 is the first index past the end. A bad index on either side
    // answers null and raises nothing.
    EXPECT_EQ(pages()->GetPage(6), nullptr);
    EXPECT_EQ(pages()->GetPage(-1), nullptr);
}

TEST_F(Printed, EditingPagesKeepsTheLastPageAndIgnoresBadIndices)
{
    PrintPage(0, 1);
    pages()->Finish();
    // The store keeps at least one page, so deleting the only one does nothing. Index 5 does
    // nothing because there is no such page.
    pages()->DeletePage(0);
    pages()->DeletePage(5);
    EXPECT_EQ(pages()->GetCount(), 1);
    // With one page, index 1 is already past the end: an empty page cannot be added behind the
    // last one this way, and ModifyPage does not create the page it is given.
    pages()->AddEmptyPage(1);
    pages()->ModifyPage(1, pages()->GetPage(0));
    EXPECT_EQ(pages()->GetCount(), 1);

    // The empty page goes in front of the printed one, which moves to index 1. It is an element of
    // source page 0 without objects.
    pages()->AddEmptyPage(0);
    ASSERT_EQ(pages()->GetCount(), 2);
    EXPECT_EQ(element(0)->Name, u"page0");
    EXPECT_EQ(element(0)->GetCount(), 0);

    // A modified page becomes a full page and rebuilds the same.
    TfrxReportPage *printed = pages()->GetPage(1);
    const QString text = PageText(printed);
    printed->Child(0)->SetTop(77);
    // Both texts are taken before the page is handed back, so the test has no need to read the old
    // page object after ModifyPage.
    const QString modified = PageText(printed);
    pages()->ModifyPage(1, printed);
    // The modified page is stored whole under its class name instead of as differences against
    // source page 0, and it is no longer one that may be moved to the swap file.
    EXPECT_EQ(element(1)->Name, u"TfrxReportPage");
    EXPECT_FALSE(element(1)->Unloadable);
    EXPECT_EQ(PageText(pages()->GetPage(1)), modified);
    EXPECT_NE(modified, text);

    pages()->DeletePage(0);
    EXPECT_EQ(pages()->GetCount(), 1);
    EXPECT_EQ(pages()->GetPageSize(0).X, Round(page->Width()));
    // An index without a page gives a size of 0.
    EXPECT_EQ(pages()->GetPageSize(3).X, 0);
}

TEST_F(Printed, FileCacheUnloadsAllButTheFirstTwoAndTheCurrentPage)
{
    QTemporaryDir folder;
    report->EngineOptions()->UseFileCache = true;
    // The limit counts in megabytes: the loop below fills the store to just over 1048576 before
    // the unloading page is added.
    report->EngineOptions()->MaxMemSize = 1;
    report->EngineOptions()->TempDir = folder.path();
    report->PreviewOptions()->PagesInCache = 5;
    report->PreviewOptions()->PictureCacheInFile = true;
    // Called a second time because the fixture's own call came before these options were set.
    pages()->Initialize();
    TfrxPictureView picture(nullptr);
    LoadPicture(&picture, PngBytes(3, 3));
    pages()->AddPicture(&picture);
    ASSERT_EQ(pages()->PictureCache()->TempFiles().size(), 1);
    EXPECT_TRUE(QFileInfo(pages()->PictureCache()->TempFiles()[0]).fileName().startsWith(u"frPic"));
    // Only the picture cache has made a file so far. The swap file of the pages comes with the
    // first unload.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
    const QString padding(600, u'x');
    // Hides the fixture's page inside this test and numbers the printed pages from 0, so that page
    // n holds the rows 3n to 3n + 2.
    int page = 0;
    // A little over one megabyte of page text, then the page that unloads the others.
    while (pages()->PendingXMLSize <= 1048576)
        PrintPage(page++ * 3, 3, padding);
    const int before = pages()->GetCount();
    // The limit is looked at when a page is added, not after each object. The loop ends with the
    // limit passed and the pages still in memory; this page then sends them out.
    PrintPage(page++ * 3, 3, padding);
    EXPECT_GT(before, 200);
    for (int i = 0; i < pages()->GetCount(); ++i) {
        SCOPED_TRACE(i);
        // The page that was current when the new one began stays, as does the new one.
        EXPECT_EQ(element(i)->Loaded, i < 2 || i >= pages()->GetCount() - 2);
        // The first two pages may not be unloaded at all. The last two may, and are merely still
        // in memory.
        EXPECT_EQ(element(i)->Unloadable, i >= 2);
    }
    // Unloading starts the count again, so it holds only what was written since and not the size
    // of the whole document.
    EXPECT_LT(pages()->PendingXMLSize, 10000);
    const QString swapFile = pages()->Document()->SwapFileName();
    EXPECT_TRUE(QFileInfo(swapFile).isFile());
    EXPECT_EQ(QFileInfo(swapFile).absolutePath(), QDir(folder.path()).absolutePath());
    pages()->Finish();

    // Every page rebuilds to its rows, also after it left the cache and was unloaded again.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < pages()->GetCount(); ++i) {
            TfrxReportPage *rebuilt = pages()->GetPage(i);
            // Three rows and the footer. The third row is child 2, so page 4, for example, has to
            // show row 4 * 3 + 2 = 14.
            ASSERT_EQ(rebuilt->ChildCount(), 4);
            EXPECT_EQ(rebuilt->Child(2)->Child(0)->GetMemoText(), QStringLiteral("Row %1%2\r\n").arg(i * 3 + 2).arg(padding));
        }
    // Reading page 2 loaded its element for the rebuild. By now it is out of memory again.
    EXPECT_FALSE(element(2)->Loaded);

    // Clear also deletes the files of the store, the swap file as well as the picture file, and
    // leaves the folder empty.
    pages()->Clear();
    EXPECT_FALSE(QFileInfo::exists(swapFile));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());
}

TEST_F(Printed, TwoPassesKeepAnchorsAndLogicalNumbersOfTheFirst)
{
    report->EngineOptions()->DoublePass = true;
    // Set before the first page is printed, since the pass decides what the store writes:
    // positions only now, texts as well in the final pass.
    engine()->FinalPass = false;
    PrintPage(0, 2);
    engine()->CurY = 62.5;
    pages()->AddAnchor(QStringLiteral("Second"));
    pages()->Outline()->LevelRoot();
    pages()->Outline()->AddItem(QStringLiteral("First pass"), 10);
    PrintPage(2, 2);
    // Closes the group of the first two pages and gives both the total 2. The next page begins
    // again at 1.
    pages()->ResetLogicalPageNumber(); // a page that restarts numbering
    PrintPage(4, 2);
    // The first pass stores geometry only.
    EXPECT_EQ(ElementText(element(0)->GetItems(0)), u"<b1 t=\"20\"><m1/></b1>");
    EXPECT_EQ(ElementText(element(0)->GetItems(1)), u"<b1 t=\"60\"><m1/></b1>");

    engine()->TotalPages = pages()->GetCount();
    pages()->CurrentPage = pages()->GetCount() - 1;
    // Pages and outline entries of the first pass go, while the anchors and logical numbers stay
    // for the final pass to look up. The last group, still open after the printing, has its total
    // of 1 here.
    pages()->ClearFirstPassPages();
    EXPECT_EQ(pages()->GetCount(), 0);
    // No page came before this pass, so no current page is left.
    EXPECT_EQ(pages()->CurrentPage, -1);
    EXPECT_EQ(pages()->RootChild(QStringLiteral("outline"))->GetCount(), 0);
    EXPECT_EQ(pages()->RootChild(QStringLiteral("anchors"))->GetCount(), 1);
    TfrxXMLItem *numbers = pages()->RootChild(QStringLiteral("logicalpagenumbers"));
    EXPECT_EQ(ElementText(numbers), u"<logicalpagenumbers><page n=\"1\" t=\"2\"/><page n=\"2\" t=\"2\"/>"
                                    u"<page n=\"1\" t=\"1\"/></logicalpagenumbers>");

    engine()->FinalPass = true;
    const QList<std::pair<int, int>> expected = {{1, 2}, {2, 2}, {1, 1}};
    // Each page already knows the total of its group while it is being printed. Page 0 answers 1
    // of 2 before page 1 exists, because the numbers were worked out in the first pass.
    for (int p = 0; p < 3; ++p) {
        PrintPage(p * 2, 2);
        EXPECT_EQ(pages()->GetLogicalPageNo(), expected[p].first);
        EXPECT_EQ(pages()->GetLogicalTotalPages(), expected[p].second);
    }
    // In the final pass of a two-pass run the call adds nothing and changes no number: the three
    // entries of the first pass are still all there are.
    pages()->ResetLogicalPageNumber();
    EXPECT_EQ(numbers->GetCount(), 3);
    EXPECT_EQ(ElementText(element(0)->GetItems(0)), u"<b1 t=\"20\"><m1 u=\"Row 0\"/></b1>");
    // The anchor was set on page 0 in another spelling. Page numbers of anchors are answered
    // counted from 1.
    EXPECT_EQ(pages()->GetAnchorPage(QStringLiteral("SECOND")), 1);
}

// Outside a two-pass run: a group's total is 0 until it is closed.
TEST_F(Printed, LogicalNumbersOfOpenAndClosedGroups)
{
    for (int p = 0; p < 3; ++p)
        PrintPage(p, 1);
    EXPECT_EQ(pages()->GetLogicalTotalPages(), 0);
    // Goes back over the open group and gives each of its pages the total, here 3.
    pages()->ResetLogicalPageNumber();
    EXPECT_EQ(pages()->GetLogicalTotalPages(), 3);
    PrintPage(3, 1);
    PrintPage(4, 1);
    EXPECT_EQ(pages()->GetLogicalPageNo(), 2);
    EXPECT_EQ(pages()->GetLogicalTotalPages(), 0);
    TfrxXMLItem *numbers = pages()->RootChild(QStringLiteral("logicalpagenumbers"));
    // The two pages of the second group have no t yet. That is why their total reads 0 above.
    EXPECT_EQ(ElementText(numbers), u"<logicalpagenumbers><page n=\"1\" t=\"3\"/><page n=\"2\" t=\"3\"/>"
                                    u"<page n=\"3\" t=\"3\"/><page n=\"1\"/><page n=\"2\"/></logicalpagenumbers>");
    pages()->ResetLogicalPageNumber();
    EXPECT_EQ(pages()->GetLogicalTotalPages(), 2);
    // Both answers belong to the current page, so going back to page 0 brings back the numbers of
    // the closed first group.
    pages()->CurrentPage = 0;
    EXPECT_EQ(pages()->GetLogicalPageNo(), 1);
    EXPECT_EQ(pages()->GetLogicalTotalPages(), 3);
}

TEST_F(Printed, AddFromAppendsFullPagesAnchorsAndOutline)
{
    PrintPage(0, 2);
    pages()->Finish();

    TfrxReport other(nullptr);
    auto *otherPages = static_cast<TfrxPreviewPages *>(other.PreviewPages());
    otherPages->Initialize();
    TfrxReportPage *otherPage = Make<TfrxReportPage>(&other, QStringLiteral("Page1"));
    auto *otherBand = Make<TfrxReportTitle>(otherPage, QStringLiteral("ReportTitle1"), 0, 0, 700, 50);
    otherPages->AddSourcePage(otherPage);
    otherPages->BeginPass();
    // The title stands at 30 on the first page and at 60 on the second, 50 high. The lowest bottom
    // of the last page is thus 110, the value that is carried over below.
    for (int p = 0; p < 2; ++p) {
        otherPages->AddPage(otherPage);
        otherBand->SetTop(30 * (p + 1));
        otherPages->AddObject(otherBand);
        other.Engine()->CurY = 40;
        otherPages->AddAnchor(QStringLiteral("Other%1").arg(p));
        // AddItem makes the new entry the current one, so Section lands inside its chapter. Going
        // back to the root first keeps the next chapter from landing inside Section.
        otherPages->Outline()->LevelRoot();
        otherPages->Outline()->AddItem(QStringLiteral("Chapter %1").arg(p), 7);
        otherPages->Outline()->AddItem(QStringLiteral("Section"), 9);
    }
    otherPages->Finish();

    pages()->AddFrom(&other);
    ASSERT_EQ(pages()->GetCount(), 3);
    // Appended pages are stored whole under their class name: the aliases they were printed with
    // belong to the dictionary of the other report.
    EXPECT_EQ(element(1)->Name, u"TfrxReportPage");
    EXPECT_FALSE(element(2)->Unloadable);
    EXPECT_EQ(pages()->GetPage(2)->Child(0)->Top(), 60);
    // Page 1 of the other report becomes page 2 behind the one page already here, and the answer
    // counts from 1. The outline entries move by the same one page, from 0 and 1 to 1 and 2.
    EXPECT_EQ(pages()->GetAnchorPage(QStringLiteral("other1")), 3);
    EXPECT_EQ(ElementText(pages()->RootChild(QStringLiteral("outline"))),
              u"<outline><item text=\"Chapter 0\" page=\"1\" top=\"7\"><item text=\"Section\" page=\"1\" top=\"9\"/>"
              u"</item><item text=\"Chapter 1\" page=\"2\" top=\"7\"><item text=\"Section\" page=\"2\" top=\"9\"/>"
              u"</item></outline>");
    EXPECT_EQ(pages()->CarriedLastY, 110);
    EXPECT_EQ(otherPages->CurrentPage, -1);

    // No logical numbers for the appended pages: the run's own count answers.
    pages()->CurrentPage = 2;
    // The numbers are counted from the first page of the run: page index 2 with a run that starts
    // at 1 is its second page, and 3 pages less the 1 before the run give a total of 2.
    pages()->RunFirstPage = 1;
    engine()->TotalPages = 3;
    EXPECT_EQ(pages()->GetLogicalPageNo(), 2);
    EXPECT_EQ(pages()->GetLogicalTotalPages(), 2);
    // A page without bands falls back on the appended report's bottom.
    pages()->AddPageAction = apAdd;
    pages()->AddPage(page);
    EXPECT_EQ(pages()->GetLastY(0), 110);
}

TEST_F(Printed, KeepTogetherMovesTheBlockToTheNextPage)
{
    PrintPage(0, 3);
    const int position = 1;
    // Position is the number of elements that stay. The first row remains, and the two other rows
    // and the footer wait in the cutted element until they are pasted.
    pages()->CutObjects(position);
    EXPECT_EQ(pages()->GetCurPosition(), 1);
    EXPECT_EQ(pages()->RootChild(QStringLiteral("cutted"))->GetCount(), 3);
    pages()->AddPage(page);
    // The first held element lands on the given point and the others keep their distance to it. It
    // moves from 60 to 30.25, which is 29.75 up, so the second row goes from 100 to 70.25 and the
    // footer from 1000 to 970.25.
    pages()->PasteObjects(0, 30.25);
    // The holding element leaves the document with the paste. Only its children live on, in the
    // new page.
    EXPECT_EQ(pages()->Document()->RootItem()->Find(QStringLiteral("cutted")), -1);
    TfrxXMLItem *moved = element(1);
    ASSERT_EQ(moved->GetCount(), 3);
    EXPECT_EQ(moved->GetItems(0)->GetProp(QStringLiteral("t")), u"30.25");
    EXPECT_EQ(moved->GetItems(1)->GetProp(QStringLiteral("t")), u"70.25");
    EXPECT_EQ(moved->GetItems(2)->GetProp(QStringLiteral("t")), u"970.25");
    EXPECT_EQ(moved->GetItems(0)->GetProp(QStringLiteral("l")), u"0");

    // A first element without l and t moves everything by (X, Y), in any locale.
    TfrxXMLItem *current = element(1);
    // The attribute texts are set by hand: the first has no position to measure from, the second
    // has a comma as its decimal sign. With the base taken as 0, the move is 0.1 and 0.2, which
    // makes 2.6 and 10.2 of the second.
    current->GetItems(0)->Text = QStringLiteral("u=\"x\"");
    current->GetItems(1)->Text = QStringLiteral("l=\"2,5\" t=\"10\"");
    pages()->CutObjects(0);
    pages()->PasteObjects(0.1, 0.2);
    EXPECT_EQ(element(1)->GetItems(0)->Text, u"u=\"x\" l=\"0.1\" t=\"0.2\"");
    EXPECT_EQ(element(1)->GetItems(1)->Text, u"l=\"2.6\" t=\"10.2\"");
    pages()->PasteObjects(5, 5); // nothing held: nothing happens
    EXPECT_EQ(element(1)->GetCount(), 3);
}

TEST_F(Printed, BandExistsAndLastY)
{
    auto *columnFooter = Make<TfrxColumnFooter>(page, QStringLiteral("ColumnFooter1"), 0, 900, 700, 20);
    auto *otherFooter = Make<TfrxPageFooter>(page, QStringLiteral("PageFooter2"), 0, 950, 700, 20);
    auto *otherColumnFooter = Make<TfrxColumnFooter>(page, QStringLiteral("ColumnFooter2"), 0, 960, 700, 20);
    auto *title = Make<TfrxReportTitle>(page, QStringLiteral("ReportTitle1"), 300, 0, 700, 15);
    auto *overlay = Make<TfrxOverlay>(page, QStringLiteral("Overlay1"), 0, 2000, 700, 20);
    // The fixture registered the page before these bands were made. The source pages and the old
    // aliases have to go together before the page is registered again, or the new bands would have
    // no alias.
    pages()->ClearSourcePages();
    pages()->Dictionary()->Clear();
    pages()->AddSourcePage(page);

    pages()->AddPage(page);
    EXPECT_FALSE(pages()->BandExists(footer));
    EXPECT_EQ(pages()->GetLastY(0), 0);
    band->SetTop(100);
    // A little off 250 on purpose: positions in a column need not match to the last digit.
    band->SetLeft(250.0005);
    pages()->AddObject(band); // 100..140 in a column at 250
    pages()->AddObject(title); // always counts: 0..15
    pages()->AddObject(overlay);
    pages()->AddObject(footer);
    EXPECT_TRUE(pages()->BandExists(band));
    EXPECT_TRUE(pages()->BandExists(footer));
    EXPECT_TRUE(pages()->BandExists(otherFooter)); // any page footer
    EXPECT_FALSE(pages()->BandExists(columnFooter));
    pages()->AddObject(columnFooter);
    EXPECT_TRUE(pages()->BandExists(otherColumnFooter));

    // Column 0 gets the bottom of the column footer, 900 + 20. Columns 250 and 250.001 both find
    // the data band, 100 + 40. At 251 only the report title is left with its bottom at 15, and it
    // counts there although its own left is 300.
    struct Case
    {
        Extended column;
        Extended lastY;
    };
    // Page footer and overlay never count; a column footer only in its own column.
    const QList<Case> cases = {{0, 920}, {250, 140}, {250.001, 140}, {251, 15}, {300, 15}};
    for (const Case &c : cases)
        EXPECT_EQ(pages()->GetLastY(c.column), c.lastY) << c.column;
    // The carried value is no minimum: it is used only where no band of the page counts. The first
    // page keeps its 920, while the second holds just a page footer and answers 77.
    pages()->CarriedLastY = 77;
    EXPECT_EQ(pages()->GetLastY(0), 920);
    pages()->AddPage(page);
    pages()->AddObject(footer);
    EXPECT_EQ(pages()->GetLastY(0), 77);
}

TEST_F(Printed, OutlineNestsAndShiftsOneSibling)
{
    PrintPage(0, 1);
    TfrxCustomOutline *outline = pages()->Outline();
    EXPECT_EQ(outline->GetCount(), 0);
    // An added entry becomes the current one, so A.1 goes inside A. One step up returns to A, and
    // A.2 becomes the sibling of A.1.
    outline->LevelRoot();
    outline->AddItem(QStringLiteral("A"), 10);
    outline->AddItem(QStringLiteral("A.1"), 20);
    outline->LevelUp();
    outline->AddItem(QStringLiteral("A.2 <&>"), 30);
    outline->LevelUp();
    outline->LevelUp();
    outline->LevelUp(); // at the root it stays
    // At the root the current position is the last entry there, which is A at this point.
    // ShiftItems moves what follows the given entry, so this mark has to be taken before B is
    // added.
    TfrxXMLItem *from = outline->GetCurPosition();
    outline->AddItem(QStringLiteral("B"), 40);
    outline->AddItem(QStringLiteral("B.1"), 55);
    outline->LevelRoot();
    outline->AddItem(QStringLiteral("C"), 60);

    outline->LevelRoot();
    ASSERT_EQ(outline->GetCount(), 3);
    QString text;
    // Values that no entry holds, so that the checks show whether GetItem wrote them.
    int pageNo = -5, top = -5;
    outline->LevelDown(0);
    ASSERT_EQ(outline->GetCount(), 2);
    outline->GetItem(1, text, pageNo, top);
    EXPECT_EQ(text, u"A.2 <&>");
    EXPECT_EQ(pageNo, 0);
    EXPECT_EQ(top, 30);

    // B moves to the next page and its top from 40 to 0. The entry inside it moves by the same 40,
    // from 55 to 15. C also comes after A but stays, since only the one following sibling moves.
    outline->ShiftItems(from, 0); // moves B and B.1 only
    outline->ShiftItems(nullptr, 0);
    outline->LevelRoot();
    outline->ShiftItems(outline->GetCurPosition(), 0); // C is last: nothing
    EXPECT_EQ(ElementText(pages()->RootChild(QStringLiteral("outline"))),
              u"<outline><item text=\"A\" page=\"0\" top=\"10\"><item text=\"A.1\" page=\"0\" top=\"20\"/>"
              u"<item text=\"A.2 &#60;&#38;&#62;\" page=\"0\" top=\"30\"/></item>"
              u"<item text=\"B\" page=\"1\" top=\"0\"><item text=\"B.1\" page=\"1\" top=\"15\"/></item>"
              u"<item text=\"C\" page=\"0\" top=\"60\"/></outline>");

    // An empty top leaves the caller's value.
    pages()->RootChild(QStringLiteral("outline"))->GetItems(2)->Text = QStringLiteral("text=\"C\" page=\"0\" top=\"\"");
    top = -5;
    outline->GetItem(2, text, pageNo, top);
    EXPECT_EQ(top, -5);
}

TEST_F(Printed, AnchorsFindTheLatestAndShiftTogether)
{
    const QList<std::pair<int, Extended>> placed = {{0, 10}, {1, 20.5}, {2, 30}, {3, 41.5}, {3, 52}};
    for (int i = 0; i < placed.size(); ++i) {
        pages()->CurrentPage = placed[i].first;
        engine()->CurY = placed[i].second;
        pages()->AddAnchor(QStringLiteral("a%1").arg(i));
    }
    // The position is the index of the last anchor, here 4 of five, and not their number.
    EXPECT_EQ(pages()->GetAnchorCurPosition(), 4);
    // The anchors after index 2 go to the next page. The first of them sets the distance: a3 goes
    // from 42 to 100, so a4 goes from 52 to 110.
    pages()->ShiftAnchors(2, 100);
    TfrxXMLItem *anchors = pages()->RootChild(QStringLiteral("anchors"));
    // CurY rounds half to even: 20.5 gives 20, 41.5 gives 42.
    EXPECT_EQ(ElementText(anchors),
              u"<anchors><item text=\"a0\" page=\"0\" top=\"10\"/><item text=\"a1\" page=\"1\" top=\"20\"/>"
              u"<item text=\"a2\" page=\"2\" top=\"30\"/><item text=\"a3\" page=\"4\" top=\"100\"/>"
              u"<item text=\"a4\" page=\"4\" top=\"110\"/></anchors>");
    // Nothing follows the last anchor, and an index below -1 is ignored. An index of -1, in
    // contrast, starts with the first anchor.
    pages()->ShiftAnchors(4, 0);
    pages()->ShiftAnchors(-2, 0);
    EXPECT_EQ(anchors->GetItems(4)->GetProp(QStringLiteral("top")), u"110");

    pages()->CurrentPage = 2;
    pages()->AddAnchor(QStringLiteral("Chapter"));
    pages()->CurrentPage = 7;
    pages()->AddAnchor(QStringLiteral("CHAPTER"));
    // Spelling does not count, and of two anchors with the same name the later one wins: index 7,
    // counted from 1.
    EXPECT_EQ(pages()->GetAnchorPage(QStringLiteral("cHaPtEr")), 8);
    // An unknown name leads to the first page through GetAnchorPage. Whoever needs to know whether
    // the anchor exists has to ask FindAnchor, which answers null.
    EXPECT_EQ(pages()->GetAnchorPage(QStringLiteral("nowhere")), 1);
    EXPECT_EQ(pages()->FindAnchor(QStringLiteral("nowhere")), nullptr);
}

TEST_F(Printed, HandEditedNumbersRaiseTheConversionError)
{
    PrintPage(0, 1);
    pages()->AddAnchor(QStringLiteral("x"));
    pages()->Outline()->LevelRoot();
    pages()->Outline()->AddItem(QStringLiteral("y"), 1);
    // A number with anything behind it is refused and not read as 2, so a damaged document shows
    // itself instead of leading to another page.
    pages()->RootChild(QStringLiteral("anchors"))->GetItems(0)->SetProp(QStringLiteral("page"), QStringLiteral("2a"));
    EXPECT_THROW(pages()->GetAnchorPage(QStringLiteral("x")), EConvertError);
    pages()->RootChild(QStringLiteral("anchors"))->GetItems(0)->SetProp(QStringLiteral("top"), QStringLiteral("t"));
    // Position -1 makes the shift begin with the first anchor, the one whose top was just spoilt.
    EXPECT_THROW(pages()->ShiftAnchors(-1, 5), EConvertError);
    TfrxXMLItem *item = pages()->RootChild(QStringLiteral("outline"))->GetItems(0);
    // Tops of outline entries are whole numbers, so a fraction is an error here and is not
    // rounded.
    item->SetProp(QStringLiteral("top"), QStringLiteral("1.5"));
    QString text;
    int pageNo = 0, top = 0;
    pages()->Outline()->LevelRoot();
    EXPECT_THROW(pages()->Outline()->GetItem(0, text, pageNo, top), EConvertError);
    TfrxXMLItem *number = pages()->RootChild(QStringLiteral("logicalpagenumbers"))->GetItems(0);
    number->SetProp(QStringLiteral("t"), QStringLiteral("x"));
    EXPECT_THROW(pages()->GetLogicalTotalPages(), EConvertError);
    number->SetProp(QStringLiteral("n"), QString());
    EXPECT_THROW(pages()->GetLogicalPageNo(), EConvertError);
}

TEST_F(Printed, RebuildErrorsPropagateAndLeaveTheCache)
{
    PrintPage(0, 1);
    PrintPage(1, 1);
    pages()->Finish();
    TfrxReportPage *first = pages()->GetPage(0);
    // The element now names a class that is not registered, so the rebuild of page 1 breaks off in
    // the middle.
    element(1)->Add(QStringLiteral("TfrxNoSuchView"));
    EXPECT_THROW(pages()->GetPage(1), EClassNotFound);
    // Only page 0 is held. The page that failed is not kept half built, and the failure did not
    // push out the page that was there.
    EXPECT_EQ(pages()->PageCacheCount(), 1);
    EXPECT_EQ(pages()->GetPage(0), first);
}

// A page element whose design page was never registered: an empty default page with the complete
// objects it holds, and one line in the error list.
TEST_F(Printed, PageOfAnUnknownSourceRebuildsEmpty)
{
    PrintPage(0, 1);
    // Never given to AddSourcePage, so it has no source index and its element is written as
    // page-1.
    TfrxReportPage unregistered(nullptr);
    pages()->AddPage(&unregistered);
    EXPECT_EQ(element(1)->Name, u"page-1");
    pages()->AddObject(band); // an alias of another source page: not read
    auto runtime = std::make_unique<TfrxMemoView>(nullptr);
    runtime->SetText(QStringLiteral("Loose"));
    pages()->AddObject(runtime.get());
    // On a page with a known source such an element raises EClassNotFound. Here it is passed over,
    // and it adds no second line to the error list.
    element(1)->Add(QStringLiteral("TfrxNoSuchView"));
    // The other way to an unknown source: an index beyond the registered pages. The band and
    // footer stored under this element are known only by alias, so none of them comes back.
    element(0)->Name = QStringLiteral("page99999");
    pages()->Finish();

    for (int i = 0; i < 2; ++i) {
        // Emptied before each page, so that the count of 1 holds for a single rebuild.
        report->ErrorList()->Clear();
        TfrxReportPage *rebuilt = pages()->GetPage(i);
        ASSERT_NE(rebuilt, nullptr);
        EXPECT_EQ(rebuilt->PaperSize(), 9);
        // Page 0 has nothing left to show, and page 1 only the memo that was written whole, so the
        // number of children happens to equal the index.
        EXPECT_EQ(rebuilt->ChildCount(), i);
        EXPECT_EQ(report->ErrorList()->Count(), 1);
    }
    EXPECT_EQ(pages()->GetPage(1)->Child(0)->GetMemoText(), u"Loose\r\n");
}

TEST_F(Printed, EndlessPageDimensionsChangeTheSourcePage)
{
    PrintPage(0, 1);
    pages()->UpdatePageDimensions(page, 800, 1500.5);
    TfrxReportPage *source = pages()->SourcePage(0);
    EXPECT_EQ(source->PaperSize(), 256);
    EXPECT_NEAR(source->PaperWidth(), 800 / fr01cm, 1e-6);
    EXPECT_NEAR(source->PaperHeight(), 1500.5 / fr01cm, 1e-6);
    // An element of its own, used to read single attributes out of the stored text of the source
    // page.
    TfrxXMLItem attributes;
    attributes.Text = source->NameBase();
    EXPECT_EQ(attributes.GetProp(QStringLiteral("PaperSize")), u"256");
    EXPECT_EQ(attributes.GetProp(QStringLiteral("PaperWidth")), frxFloatToStr(800 / fr01cm));
    pages()->UpdatePageDimensions(page, 900, 1000);
    attributes.Text = source->NameBase();
    EXPECT_EQ(attributes.GetProp(QStringLiteral("PaperWidth")), frxFloatToStr(900 / fr01cm));
    // The second change replaces the width in the stored text. Were it added behind the old one,
    // the text would hold the attribute twice and grow with each change.
    EXPECT_EQ(source->NameBase().count(u"PaperWidth="), 1);
    EXPECT_EQ(pages()->GetPageSize(0).X, Round(source->Width()));
    // The page was printed before either change and still takes the new paper size, because its
    // element holds no settings of its own.
    EXPECT_EQ(pages()->GetPage(0)->PaperSize(), 256);
}

// A source object's stored text is taken apart once for all its copies; a text changed between
// two rebuilds is taken apart again.
TEST_F(Printed, RebuildsFollowAChangedSourceText)
{
    PrintPage(0, 2);
    pages()->Finish();
    TfrxComponent *clone = pages()->GetObject(QStringLiteral("m1"));
    ASSERT_NE(clone, nullptr);
    // The replacement below would silently do nothing if the text did not hold this attribute, and
    // the test would then check the old text.
    ASSERT_TRUE(clone->NameBase().contains(u" Left=\"10\""));
    EXPECT_EQ(pages()->GetPage(0)->Child(1)->Child(0)->Left(), 10);
    clone->SetNameBase(clone->NameBase().replace(QStringLiteral(" Left=\"10\""), QStringLiteral(" Left=\"33\" HAlign=\"haRight\"")));
    pages()->ClearPageCache();
    auto *memo = static_cast<TfrxMemoView *>(pages()->GetPage(0)->Child(1)->Child(0));
    // The printed row stored only its text as a difference. Position and alignment come from the
    // source at the time of the rebuild, while Row 1 still comes from the page element.
    EXPECT_EQ(memo->Left(), 33);
    EXPECT_EQ(memo->HAlign, haRight);
    EXPECT_EQ(memo->GetMemoText(), u"Row 1\r\n");
}

// The names of stored objects lead to the source object the dictionary holds at the time of the
// rebuild: an alias added in another case takes the old one's place for later rebuilds.
TEST_F(Printed, RebuildsFollowAnAliasGivenToAnotherObject)
{
    PrintPage(0, 2);
    pages()->Finish();
    EXPECT_EQ(pages()->GetPage(0)->Child(0)->ClassName(), u"TfrxMasterData");
    TfrxChild other(nullptr);
    other.SetName(QStringLiteral("Child1"));
    // The stored text begins with the class name, and that is what decides the class of the
    // rebuilt object, followed by its attributes.
    other.SetNameBase(QStringLiteral("TfrxChild Height=\"12\""));
    pages()->Dictionary()->Add(QStringLiteral("B1"), QStringLiteral("Page0.Child1"), &other);
    pages()->ClearPageCache();
    TfrxComponent *band = pages()->GetPage(0)->Child(0);
    EXPECT_EQ(band->ClassName(), u"TfrxChild");
    EXPECT_EQ(band->Name(), u"Child1");
    // Drops the rebuilt page while the local object it was made from still exists.
    pages()->ClearPageCache();
}

TEST_F(Printed, ASwapFolderThatCannotBeWrittenFailsTheFirstUnload)
{
    report->EngineOptions()->UseFileCache = true;
    // No file can be created in this folder on Linux. Setting it raises nothing; the error comes
    // when the swap file is first needed.
    report->EngineOptions()->TempDir = QStringLiteral("/proc");
    pages()->Initialize();
    for (int p = 0; p < 4; ++p)
        PrintPage(p, 1);
    pages()->PendingXMLSize = 11 * 1048576; // past MaxMemSize: the next page unloads page 2
    // Caught by hand instead of with EXPECT_THROW, because the message has to be looked at as
    // well: it must name the folder, so that the user can see which setting to change.
    try {
        PrintPage(4, 1);
        ADD_FAILURE() << "unloaded";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(u"/proc/")) << e.Message().toStdString();
    }
}

// A second run appended to a store that has pages: the first pass's objects on the last old page,
// its pages and its top-level outline entries go; the old ones stay.
TEST_F(Printed, ClearingTheFirstPassKeepsWhatCameBefore)
{
    PrintPage(0, 2);
    pages()->Outline()->LevelRoot();
    pages()->Outline()->AddItem(QStringLiteral("Before"), 0);
    report->EngineOptions()->DoublePass = true;
    engine()->FinalPass = false;
    pages()->BeginPass();
    // BeginPass notes where the new run starts: the current page, 0, and the number of objects on
    // it, two rows and a footer. ClearFirstPassPages cuts back to exactly this point.
    EXPECT_EQ(pages()->PassFirstPage, 0);
    EXPECT_EQ(pages()->PassFirstObject, 3);
    // Goes on the old page as its fourth object and has to be gone after the clearing, although
    // the page itself stays.
    pages()->AddObject(band);
    pages()->AddPageAction = apAdd;
    PrintPage(2, 2);
    PrintPage(4, 2);
    pages()->Outline()->LevelRoot();
    pages()->Outline()->AddItem(QStringLiteral("First pass"), 0);
    pages()->ClearFirstPassPages();
    EXPECT_EQ(pages()->GetCount(), 1);
    EXPECT_EQ(element(0)->GetCount(), 3);
    EXPECT_EQ(pages()->CurrentPage, 0);
    EXPECT_EQ(pages()->RootChild(QStringLiteral("outline"))->GetCount(), 1);
    // The number of the old page and those of the two cleared pages. The latter are kept for the
    // final pass, as in any two-pass run.
    EXPECT_EQ(pages()->RootChild(QStringLiteral("logicalpagenumbers"))->GetCount(), 3);
}

TEST_F(Printed, AnObjectMadeDuringTheRunJoinsTheLastSourcePage)
{
    PrintPage(0, 1);
    auto made = std::make_unique<TfrxMemoView>(nullptr);
    made->SetText(QStringLiteral("Made"));
    made->SetBounds(5, 6, 70, 20);
    // Registers a single object without a design page. It takes the next free alias, m2 after the
    // fixture's m1, and its copy gets a name of its own and lies directly on the source page, not
    // in a band.
    pages()->AddToSourcePage(made.get());
    EXPECT_EQ(made->SourceAlias(), u"m2");
    TfrxComponent *clone = made->SourceObject();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Parent(), pages()->SourcePage(0));
    EXPECT_EQ(clone->Name(), u"Memo2");
    EXPECT_EQ(pages()->Dictionary()->GetSourceName(QStringLiteral("m2")), u"Page0.Memo2");
    made->SetText(QStringLiteral("Changed"));
    pages()->AddObject(made.get());
    // Index 2, behind the row and the footer. The bounds were the same when the object was
    // registered, so only the changed text is stored.
    EXPECT_EQ(ElementText(element(0)->GetItems(2)), u"<m2 u=\"Changed\"/>");
    EXPECT_EQ(pages()->GetPage(0)->Child(2)->GetMemoText(), u"Changed\r\n");
}

// The outline class is installed for every store; another store's outline keeps its own entries.
TEST(PreviewOutline, OnAnotherStoreKeepsItsOwnEntries)
{
    // This test has no fixture, so it installs the class itself.
    frxInstallPreviewPages();
    support::TestStore other(nullptr);
    TfrxCustomOutline *outline = other.Outline();
    ASSERT_NE(outline, nullptr);
    outline->LevelRoot();
    outline->AddItem(QStringLiteral("A"), 3);
    outline->LevelRoot();
    EXPECT_EQ(outline->GetCount(), 1);
}

// A walking thread's text objects taken from its pool for bands whose font changes from page to
// page (their source's prototype then read again in the new font), given the stored difference:
// each is the memo read new into a band of that font, whatever the source leaves to the band's
// font and whatever it sets itself. Cases are generated from a seed.
TEST(RebuildCache, UsedMemosInBandsOfChangingFontsAreTheMemosReadNew)
{
    // No fixture starts the core here, and the serializer needs the registered classes to make
    // objects by name.
    frxReportCoreStart();
    int reused = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        // One generator feeds the whole case, so the order of the draws belongs to it. A draw
        // added or moved changes all the cases after it; the traced seed and page repeat a failing
        // one.
        std::mt19937 rng(seed);
        TfrxRebuildCache cache;
        TfrxMemoView design(nullptr);
        // The cache finds a source by the address of its object. The text is set here, so the
        // design memo itself stays empty.
        TfrxRebuildCache::Source &source = cache.Texts[&design];
        source.Text = std::make_unique<TfrxAttributeText>(QStringLiteral("TfrxMemoView")
                                                          + support::RandomMemoAttributes(rng, 3 + int(rng() % 12)));
        source.Name = QStringLiteral("Memo1");
        TfrxXMLSerializer serializer(nullptr);
        for (int page = 0; page < 8; ++page) {
            SCOPED_TRACE(page);
            // The font is drawn anew for each page, so a pooled memo often goes into a band with
            // another font than the one it was last used in.
            const int font = int(rng() % 3);
            const QString diff = support::RandomMemoAttributes(rng, int(rng() % 6));
            // Two bands with the same font, so that the reused memo and the one read new do not
            // share a parent.
            support::Band band(font), expectedBand(font);
            TfrxComponent *memo = nullptr;
            // The pool may have nothing to give, as on the first page of each seed, and then the
            // memo is read whole. A used one gets its band before the difference is read, and is
            // released because the band owns it from then on.
            if (std::unique_ptr<TfrxMemoView> used = cache.TakeMemo(source, &band.band, serializer)) {
                ++reused;
                used->SetParent(&band.band);
                memo = used.release();
                serializer.ReadDifference(&band.band, memo, *source.Text, diff);
            } else {
                memo = serializer.ReadComponentStr(&band.band, *source.Text, diff);
            }
            memo->TakeName(source.Name);
            auto *expected = static_cast<TfrxMemoView *>(serializer.ReadComponentStr(&expectedBand.band, *source.Text, diff));
            expected->TakeName(source.Name);
            ASSERT_EQ(memo->ClassType(), TfrxMemoView::StaticClass());
            auto *actual = static_cast<TfrxMemoView *>(memo);
            // The state text holds the address of the parent, which differs between the two bands.
            // Both are replaced by the same word before comparing.
            EXPECT_EQ(support::MemoState(actual).replace(QString::number(quintptr(&band.band)), "parent").toStdString(),
                      support::MemoState(expected)
                          .replace(QString::number(quintptr(&expectedBand.band)), "parent")
                          .toStdString());
            // The page is walked, then its memo goes back to the pool.
            support::UseAsAWalkWould(actual, rng);
            // Not every used memo can go back. One that can is taken out of its band before the
            // pool owns it, or the band would delete it at the end of this round. MemosHeld has to
            // rise with each memo put in.
            if (actual->CanBeMadeFresh()) {
                actual->SetParent(nullptr);
                source.Used.emplace_back(actual);
                ++cache.MemosHeld;
            }
        }
    }
    // At most 300 * 7 = 2100 reuses are possible, since the first page of a seed finds the pool
    // empty. The bound keeps the test from passing with nearly all memos read whole.
    EXPECT_GT(reused, 1000);
}

// A walking thread's bands taken from its pool for pages whose font changes from page to page,
// given the stored difference: each is the band read new into a page of that font. Some sources
// refer to another band by name, which reading finds among the page's bands read before it when
// the page holds one: such a source's copies are read whole. Cases are generated from a seed.
TEST(RebuildCache, UsedBandsInPagesOfChangingFontsAreTheBandsReadNew)
{
    frxReportCoreStart();
    int reused = 0, referred = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        TfrxRebuildCache cache;
        // Only its address is used, as the key. The class of the copies is drawn below and need
        // not be a data band.
        TfrxMasterData design(nullptr);
        TfrxRebuildCache::Source &source = cache.Texts[&design];
        const QString className = support::BandClasses()[rng() % support::BandClasses().size()]->ClassName;
        // About one source in four names Band0 as its child band.
        const bool refers = rng() % 4 == 0;
        source.Text = std::make_unique<TfrxAttributeText>(className
                                                          + support::RandomBandAttributes(rng, 3 + int(rng() % 12))
                                                          + (refers ? QStringLiteral(" Child=\"Band0\"") : QString()));
        source.Name = QStringLiteral("Band1");
        const int kind = int(rng() % 2);
        TfrxXMLSerializer serializer(nullptr);
        for (int page = 0; page < 8; ++page) {
            SCOPED_TRACE(page);
            const int font = int(rng() % 3);
            const QString diff = support::RandomBandAttributes(rng, int(rng() % 5));
            const std::unique_ptr<TfrxReportPage> actualPage = support::Page(kind, font);
            const std::unique_ptr<TfrxReportPage> expectedPage = support::Page(kind, font);
            // The band a reference finds, on some pages.
            TfrxComponent *actualChild = nullptr, *expectedChild = nullptr;
            // Made before the band under test is read, because a reference finds only bands that
            // are already on the page. On the other pages the name leads nowhere, on both sides
            // alike.
            if (rng() % 2) {
                actualChild = kit::Make<TfrxChild>(actualPage.get(), QStringLiteral("Band0"));
                expectedChild = kit::Make<TfrxChild>(expectedPage.get(), QStringLiteral("Band0"));
            }
            TfrxComponent *band = nullptr;
            // Noted before TakeBand, which may take the last band out of the pool.
            const bool pooled = !source.Used.empty();
            if (std::unique_ptr<TfrxBand> used = cache.TakeBand(source, actualPage.get(), serializer)) {
                ++reused;
                used->SetParent(actualPage.get());
                band = used.release();
                serializer.ReadDifference(actualPage.get(), band, *source.Text, diff);
            } else {
                // Counts only the refusals that matter: a source with a reference whose pool did
                // hold a band. An empty pool proves nothing about references.
                referred += refers && pooled;
                band = serializer.ReadComponentStr(actualPage.get(), *source.Text, diff);
            }
            band->TakeName(source.Name);
            auto *expected = static_cast<TfrxBand *>(serializer.ReadComponentStr(expectedPage.get(), *source.Text, diff));
            expected->TakeName(source.Name);
            ASSERT_TRUE(band->AsBand());
            auto *actual = band->AsBand();
            // Replaces the addresses of page and child, which differ between the two sides. The
            // child is replaced only when there is one: a null pointer would read as 0, and each 0
            // in the text would be replaced.
            const auto state = [](TfrxBand *b, TfrxComponent *page, TfrxComponent *child) {
                QString text = support::BandState(b).replace(QString::number(quintptr(page)), "page");
                return (child ? text.replace(QString::number(quintptr(child)), "child") : text).toStdString();
            };
            EXPECT_EQ(state(actual, actualPage.get(), actualChild), state(expected, expectedPage.get(), expectedChild));
            // The page is walked, then its band goes back to the pool.
            support::UseBandAsARunWould(actual, rng);
            // Taken off the page before the pool owns it, since the page is deleted at the end of
            // this round.
            if (actual->CanBeMadeFresh()) {
                actual->SetParent(nullptr);
                source.Used.emplace_back(actual);
                ++cache.BandsHeld;
            }
        }
    }
    EXPECT_GT(reused, 1000);
    // Without this bound the test could pass although no source with a reference had ever met a
    // filled pool.
    EXPECT_GT(referred, 20);
}
