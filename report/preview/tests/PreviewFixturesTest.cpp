// The engine's fixtures prepared into this store: each trace (written by the engine tests' trace
// writer through GetPage) equals the golden trace recorded on the engine tests' recording store
// and passes check_trace.py, every rebuilt object equals what the engine handed over, and each
// prepared report reads the same after a round trip through a file.

#include "report/preview/tests/PreparedFilesKit.h"

#include "platform/testmain/TestTools.h"
#include "report/preview/tests/FixtureRunKit.h"

using namespace kit;

TEST(PreviewFixtures, TracesEqualTheGoldenOnesAndRebuildWhatWasHandedOver)
{
    const QList<AllowedDifference> allowed = {
        {QStringLiteral("DataField"), "a source memo loses its data binding; the printed text is stored"},
        {QStringLiteral("DataSet"), "the same binding, by reference"},
        {QStringLiteral("DataSetName"), "the same binding, by name"},
        {QStringLiteral("Child"), "a band's child band, by reference: on a prepared page a band of its own"},
    };
    for (const Fixture &fixture : Fixtures()) {
        SCOPED_TRACE(fixture.golden);
        if (fixture.own) {
            // This folder's golden traces are recorded on the engine tests' recording store.
            const support::GoldenResult golden =
                support::CompareGolden(QStringLiteral(KILNAR_TEST_DIR "/golden"), QString::fromLatin1(fixture.golden),
                                       support::WriteTrace(fixture.Run(true)->Report->PreviewPages()));
            EXPECT_TRUE(golden.equal) << "the recording store's trace differs from " << golden.goldenPath.toStdString()
                                      << "; actual in " << golden.actualPath.toStdString();
        }
        const std::unique_ptr<FixtureRun> run = fixture.Run(false);
        const QString trace = support::WriteTrace(run->Pages());
        QFile golden(fixture.GoldenPath("xml"));
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
        // The trace of this store beside the recording store's, for reading a difference.
        const QString actualPath =
            support::TraceOutputDir() + QStringLiteral("/store-%1.xml").arg(QLatin1String(fixture.golden));
        QFile actual(actualPath);
        ASSERT_TRUE(actual.open(QIODevice::WriteOnly));
        actual.write(trace.toUtf8());
        actual.close();
        EXPECT_TRUE(golden.readAll() == trace.toUtf8())
            << "trace differs from " << golden.fileName().toStdString() << "; actual in " << actualPath.toStdString();
        const ToolRun check = RunToolCaptured(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("%1/check_trace.py").arg(QLatin1String(CoreTests)), actualPath} +
                fixture.CheckOptions());
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
        EXPECT_EQ(StrongestCheck(run->Pages(), allowed).join(u'\n').toStdString(), "");
    }
}

TEST(PreviewFixtures, PictureChangingEveryThirdRowIsStoredOncePerChange)
{
    const std::unique_ptr<FixtureRun> run = Fixtures()[4].Run(false);
    EXPECT_EQ(run->Pages()->PictureCache()->Count(), 14);
    auto *photo = static_cast<TfrxPictureView *>(run->Pages()->GetPage(1)->FindObject(QStringLiteral("Photo")));
    ASSERT_NE(photo, nullptr);
    EXPECT_GT(photo->ImageIndex, 1);
    EXPECT_EQ(photo->Picture()->Width(), 8 + 3 * (photo->ImageIndex - 1));
}

// TotalPages across a page-number reset: known on every page of the final pass; in a single pass
// 0 while the page's group is open, which it still is when its footer prints. ([TotalPages#] is a
// macro the memo keeps until it is drawn.)
TEST(PreviewFixtures, TotalPagesAcrossAPageNumberReset)
{
    const std::unique_ptr<FixtureRun> twoPass = Fixtures()[5].Run(false);
    EXPECT_EQ(twoPass->Texts(QStringLiteral("Numbers1")),
              QStringList({QStringLiteral("Page 1 of 2, sheet 1 of [TotalPages#]"), QStringLiteral("Page 2 of 2, sheet 2 of [TotalPages#]")}));
    EXPECT_EQ(twoPass->Texts(QStringLiteral("Numbers2")),
              QStringList({QStringLiteral("Appendix page 1 of 2, sheet 3 of [TotalPages#]"),
                           QStringLiteral("Appendix page 2 of 2, sheet 4 of [TotalPages#]")}));
    EXPECT_EQ(twoPass->Pages()->RootChild(QStringLiteral("logicalpagenumbers"))->GetCount(), 4);

    const std::unique_ptr<FixtureRun> single = Fixtures()[6].Run(false);
    EXPECT_EQ(single->Texts(QStringLiteral("Numbers1")),
              QStringList({QStringLiteral("Page 1 of 0, sheet 1 of [TotalPages#]"), QStringLiteral("Page 2 of 0, sheet 2 of [TotalPages#]")}));
    EXPECT_EQ(single->Texts(QStringLiteral("Numbers2")),
              QStringList({QStringLiteral("Appendix page 1 of 0, sheet 3 of [TotalPages#]"),
                           QStringLiteral("Appendix page 2 of 0, sheet 4 of [TotalPages#]")}));
}

// Each fixture saved as a prepared-report file with an edited (full) page, anchors and pages in
// the swap file, and loaded into a new report: every page rebuilds and draws the same, the
// outline, anchors and logical page numbers are equal, and saving again gives the same file.
TEST(PreviewFixtures, SavedAndLoadedIntoANewReportTheyReadTheSame)
{
    int unloadedPages = 0;
    int pictures = 0;
    bool nestedOutline = false;
    bool numberingGroups = false;
    for (const Fixture &fixture : Fixtures()) {
        SCOPED_TRACE(fixture.golden);
        const std::unique_ptr<FixtureRun> run = fixture.Run(false);
        TfrxPreviewPages *pages = run->Pages();
        ASSERT_GT(pages->GetCount(), 0);
        if (pages->GetCount() > 1) {
            TfrxReportPage *edited = pages->GetPage(1);
            TList *all = edited->GetAllObjects();
            for (int i = 0; i < all->Count(); ++i)
                if (auto *text = dynamic_cast<TfrxMemoView *>(all->Item<TfrxComponent>(i)))
                    text->SetText(text->Text() + QStringLiteral("(edited)"));
            pages->ModifyPage(1, edited);
        }
        run->Report->Engine()->CurY = 40.5;
        pages->AddAnchor(QStringLiteral("End & \"more\""));
        const QStringList before = Snapshot(pages);

        for (int p = 2; p < pages->GetCount() - 1; ++p) {
            pages->Document()->UnloadItem(pages->PagesElement()->GetItems(p));
            unloadedPages += pages->PagesElement()->GetItems(p)->Loaded ? 0 : 1;
        }
        pictures += pages->PictureCache()->Count();
        const TfrxXMLItem *outline = pages->RootChild(QStringLiteral("outline"));
        nestedOutline = nestedOutline || (outline->GetCount() > 0 && outline->GetItems(0)->GetCount() > 0);
        numberingGroups = numberingGroups || ElementText(pages->RootChild(QStringLiteral("logicalpagenumbers")))
                                                     .count(QStringLiteral("n=\"1\"")) > 1;
        const QByteArray bytes = SaveBytes(pages);
        // Kept for reading, and as the fuzz target's seeds.
        WriteFile(support::TraceOutputDir() + QStringLiteral("/prepared-%1.fp3").arg(QLatin1String(fixture.golden)),
                  bytes);

        TfrxReport loaded(nullptr);
        auto *again = static_cast<TfrxPreviewPages *>(loaded.PreviewPages());
        LoadBytes(again, bytes);
        EXPECT_EQ(loaded.Errors()->Text(), u"");
        const QStringList after = Snapshot(again);
        ASSERT_EQ(after.size(), before.size());
        for (qsizetype i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i], before[i]) << i;
        EXPECT_EQ(SaveBytes(again), AsWrittenAgain(bytes));
    }
    // What the fixtures brought along.
    EXPECT_GT(unloadedPages, 0);
    EXPECT_GT(pictures, 1);
    EXPECT_TRUE(nestedOutline);
    EXPECT_TRUE(numberingGroups);
}
