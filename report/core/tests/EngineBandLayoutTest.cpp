// Band layout over small templates with their rows in CSV files (fixtures/band-layout/): kept blocks,
// headers reprinted on new pages and the page body, prepared with the real fonts. Each template is
// the smallest one found that broke what must hold whatever the layout.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "report/core/Bands.h"
#include "report/core/ReportPages.h"
#include "report/core/tests/support/CsvDataSets.h"
#include "report/core/tests/support/EngineTestKit.h"

using namespace support;

namespace {

// A printed band: its place and the texts of its memos, left to right as stored.
struct PrintedBand {
    QString Name;
    TClass Class = nullptr;
    Extended Top = 0, Height = 0;
    QStringList Texts;
    Extended Left = 0;
    QString Text() const { return Texts.join(u' '); }
};

struct PrintedPage {
    Extended Body = 0;  // the page body's height less the page footer
    QList<PrintedBand> Bands;
    // The memo texts of the page, top down.
    QStringList Texts() const
    {
        QStringList texts;
        for (const PrintedBand &band : Bands)
            texts << band.Texts;
        return texts;
    }
};

struct BandLayoutRun : EngineRun {
    // Prepares the template of a fixture folder over the datasets its arguments name (the loaded
    // template changed by `change` first).
    void Prepare(const QString &folder, const std::function<void(TfrxReport *)> &change = {})
    {
        ASSERT_TRUE(Data.Load(QStringLiteral(KILNAR_TEST_DIR "/fixtures/band-layout/") + folder))
            << Data.Error().toStdString();
        ASSERT_TRUE(Load(QStringLiteral("band-layout/") + folder + QStringLiteral("/t")));
        if (change)
            change(Report.get());
        ASSERT_TRUE(EngineRun::Prepare()) << Report->Errors()->Text().toStdString();
        ReadPages();
    }

    void ReadPages()
    {
        RecordingStore *store = Store();
        for (int i = 0; i < store->GetCount(); ++i) {
            const RecordingStore::Page &stored = store->PageAt(i);
            TfrxReportPage *source = stored.Source;
            PrintedPage page;
            page.Body = (source->PaperHeight() - source->TopMargin - source->BottomMargin) * fr01cm;
            if (TfrxBand *footer = source->FindBand(TfrxPageFooter::StaticClass()))
                page.Body -= footer->Height();
            for (const RecordingStore::Entry &entry : stored.Objects) {
                PrintedBand band{entry.Name, entry.Class, entry.Top, entry.Height, {}, entry.Left};
                for (const RecordingStore::Entry &child : entry.Children)
                    if (auto *memo = dynamic_cast<TfrxCustomMemoView *>(child.Copy.get())) {
                        memo->MacroTotalPages = store->GetCount();
                        memo->ExtractMacros();
                        band.Texts << memo->Text().trimmed().replace(u'\n', u' ').remove(u'\r');
                    }
                page.Bands << band;
            }
            std::stable_sort(page.Bands.begin(), page.Bands.end(),
                             [](const PrintedBand &a, const PrintedBand &b) { return a.Top < b.Top; });
            Pages << page;
        }
    }

    // Where a band other than a page footer reaches below the page body: "page N: band to Y of B".
    QStringList OutsideTheBody() const
    {
        QStringList out;
        for (int p = 0; p < Pages.size(); ++p)
            for (const PrintedBand &band : Pages[p].Bands)
                if (!band.Class->InheritsFrom(TfrxPageFooter::StaticClass()) &&
                    band.Top + band.Height > Pages[p].Body + 0.01)
                    out << QStringLiteral("page %1: %2 to %3 of %4")
                               .arg(p + 1)
                               .arg(band.Name)
                               .arg(double(band.Top + band.Height))
                               .arg(double(Pages[p].Body));
        return out;
    }

    // The 1-based page on which a text is printed (0: nowhere).
    int PageOf(const QString &text) const
    {
        for (int p = 0; p < Pages.size(); ++p)
            if (Pages[p].Texts().contains(text))
                return p + 1;
        return 0;
    }

    CsvDataSets Data;
    QList<PrintedPage> Pages;
};

}  // namespace

// A kept group moves to a new page when a tall row does not fit; that row, which does not fit
// under the moved group either, may not then run past the page footer.
TEST(EngineBandLayout, RowThatDoesNotFitUnderAMovedGroupStaysInTheBody)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("f1-kept-group-moved-row-overflows"));
    EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
}

// A band that may not split, taller than the body under the page header but not taller than the
// whole body, is printed in parts from page 1 on rather than left to overflow page 2.
TEST(EngineBandLayout, UnsplittableBandTallerThanTheBodyUnderTheHeaderSplits)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("f2-nosplit-band-under-page-header"));
    EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
    ASSERT_FALSE(run.Pages.isEmpty());
    EXPECT_GT(run.Pages[0].Bands.size(), 1) << "page 1 holds the page header alone";
}

// Lines of a part of a split band fit the part whole: with 13.5 px left under the title, the row's
// one-line memo (its line is taller than that) goes to the next page instead of hanging out of
// its part, below the page body.
TEST(EngineBandLayout, SplitPartTakesOnlyLinesThatFitWhole)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("f5-part-line-hangs-below"));
    EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
    for (int p = 0; p < run.Store()->GetCount(); ++p)
        for (const RecordingStore::Entry &band : run.Store()->PageAt(p).Objects)
            for (const RecordingStore::Entry &child : band.Children)
                if (auto *memo = dynamic_cast<TfrxCustomMemoView *>(child.Copy.get()); memo && !memo->Text().isEmpty())
                    EXPECT_LE(memo->CalcHeight(), memo->Height() + 0.5)
                        << memo->Name().toStdString() << " \"" << memo->Text().trimmed().toStdString() << "\" on page "
                        << p + 1;
    EXPECT_EQ(run.PageOf(QStringLiteral("R:1")), 2);
    EXPECT_EQ(run.PageOf(QStringLiteral("w1k0 w1k1")), 2);
}

// A kept group whose header is reprinted on new pages moves to page 2 because a detail's footer
// does not fit: its header moves with it and is not reprinted above it as well.
TEST(EngineBandLayout, HeaderOfAMovedGroupPrintsOnce)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("d1-reprinted-header-twice"));
    ASSERT_GE(run.Pages.size(), 2);
    for (int p = 0; p < run.Pages.size(); ++p)
        for (const QString &header : {QStringLiteral("GROUP a"), QStringLiteral("GROUP b")})
            EXPECT_LE(run.Pages[p].Texts().count(header), 1) << header.toStdString() << " on page " << p + 1;
    EXPECT_EQ(run.Pages[1].Texts().value(0).toStdString(), "GROUP b");
    EXPECT_EQ(run.PageOf(QStringLiteral("GROUP b")), 2);
}

// A kept group taller than a page breaks where it falls; its header, reprinted on new pages,
// stands at the top of every page the group continues on.
TEST(EngineBandLayout, HeaderOfAKeptGroupTallerThanAPageIsReprinted)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("r1-reprint-header-in-keep-block"));
    const int first = run.PageOf(QStringLiteral("GROUP b"));
    ASSERT_GT(first, 0);
    ASSERT_GT(run.Pages.size(), first + 1) << "group b fits one page";
    for (int p = first; p < run.Pages.size(); ++p) {
        EXPECT_EQ(run.Pages[p].Texts().value(0).toStdString(), "GROUP b") << "page " << p + 1;
        EXPECT_EQ(run.Pages[p].Texts().count(QStringLiteral("GROUP b")), 1) << "page " << p + 1;
    }
    EXPECT_EQ(run.PageOf(QStringLiteral("row 23")), run.Pages.size());
}

// A data header reprinted on new pages stands on every page: also where a kept group moved (the
// header was printed before the group's block began: it did not move with it), and on the page a
// group starts (StartNewPage) right after a row moved to a new page under the reprinted header,
// and above the last row kept with the data footer (KeepFooter) that moves again on its own after
// its kept group had moved with it (also where the dataset tells its end only when asked).
TEST(EngineBandLayout, DataHeaderIsReprintedOnEveryPage)
{
    // An end-of-data event (here one that keeps the counted end) that only the next row answers:
    // the engine cannot tell the last row while it prints it.
    auto endWhenAsked = [](TfrxReport *report) {
        TfrxDataSet *rows = static_cast<TfrxDataBand *>(report->FindObject(QStringLiteral("MasterData1")))->DataSet();
        rows->OnCheckEOF = [](TObject *, bool &) {};
    };
    const struct {
        const char *folder;
        std::function<void(TfrxReport *)> change;
    } cases[] = {
        {"r2-data-header-lost-when-block-moves", {}},
        {"startnewpage-after-moved-row", {}},
        {"keepfooter-row-left-alone-by-moved-group", {}},
        {"keepfooter-row-left-alone-by-moved-group", endWhenAsked},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.folder) + (c.change ? " (end told when asked)" : ""));
        BandLayoutRun run;
        run.Prepare(QString::fromLatin1(c.folder), c.change);
        EXPECT_GE(run.Pages.size(), 3);
        for (int p = 0; p < run.Pages.size(); ++p) {
            EXPECT_EQ(run.Pages[p].Texts().value(0).toStdString(), "DATA HEADER") << "page " << p + 1;
            EXPECT_EQ(run.Pages[p].Texts().count(QStringLiteral("DATA HEADER")), 1) << "page " << p + 1;
        }
    }
}

// Rows in two columns: group a's last row of columns moves to page 2 while the group change is
// handled. The group header reprinted above it is group a's, not the next group's.
TEST(EngineBandLayout, ColumnsMovedAtAGroupChangeGetTheirOwnGroupsHeader)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("d2-columns-reprint-reads-next-group"));
    const int page = run.PageOf(QStringLiteral("row 21"));
    ASSERT_GT(page, 0);
    const QStringList texts = run.Pages[page - 1].Texts();
    EXPECT_EQ(texts.value(0).toStdString(), "GROUP a") << texts.join(u'|').toStdString();
    const qsizetype end = texts.indexOf(QStringLiteral("END a"));
    EXPECT_GT(end, texts.indexOf(QStringLiteral("row 21"))) << texts.join(u'|').toStdString();
    const qsizetype next = texts.indexOf(QStringLiteral("GROUP b"));
    EXPECT_TRUE(next < 0 || next > end) << texts.join(u'|').toStdString();
    EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
}

// A master row kept together with its child band and details moves whole: KeepChild does not end
// the row's block when the child has printed.
TEST(EngineBandLayout, KeepChildDoesNotEndTheRowsKeptBlock)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("f3-keepchild-ends-keeptogether"));
    const int page = run.PageOf(QStringLiteral("R:3"));
    ASSERT_GT(page, 0);
    for (const QString &text : {"C:3", "D:31", "D:32", "D:33", "D:34", "D:35"})
        EXPECT_EQ(run.PageOf(text), page) << text.toStdString();
    EXPECT_GT(page, 1) << "row 3 fits page 1: the fixture shows nothing";
}

// KeepFooter keeps the last row with the data footer also when a group footer lies between them.
TEST(EngineBandLayout, KeepFooterKeepsTheLastRowAcrossAGroupFooter)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("k1-keepfooter-with-group-footer"));
    const int page = run.PageOf(QStringLiteral("DATA FOOTER 10"));
    ASSERT_GT(page, 0);
    EXPECT_EQ(run.PageOf(QStringLiteral("row 10")), page);
    EXPECT_EQ(run.PageOf(QStringLiteral("END a")), page);
}

// KeepFooter keeps the last row with the data footer also when the row's details break the page
// before the footer comes: the row, its child, its details and the footers, which fit a page, move
// together (also with the row kept with its child, and inside a kept group that no page holds).
TEST(EngineBandLayout, KeepFooterMovesTheLastRowWhoseDetailsBreakThePage)
{
    const struct {
        const char *name;
        std::function<void(TfrxReport *)> change;
    } cases[] = {
        {"nothing else kept", {}},
        {"the row kept with its child", [](TfrxReport *report) {
             static_cast<TfrxBand *>(report->FindObject(QStringLiteral("MasterData1")))->KeepChild = true;
         }},
        {"the group kept together", [](TfrxReport *report) {
             static_cast<TfrxGroupHeader *>(report->FindObject(QStringLiteral("GroupHeader1")))->KeepTogether = true;
         }},
    };
    QStringList together{"R:3", "C:3"};
    for (int detail = 31; detail <= 39; ++detail)
        together << QStringLiteral("D:%1").arg(detail);
    together << QStringLiteral("END a") << QStringLiteral("DATA FOOTER 3");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BandLayoutRun run;
        run.Prepare(QStringLiteral("keepfooter-last-row-details"), c.change);
        EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
        const int page = run.PageOf(together.last());
        ASSERT_GT(page, 1) << "the data footer fits page 1: the case shows nothing";
        for (const QString &text : together)
            EXPECT_EQ(run.PageOf(text), page) << text.toStdString();
        EXPECT_EQ(run.PageOf(QStringLiteral("D:23")), page - 1);
    }
}

// KeepFooter on a data band in columns whose last row of columns, closing, moved to a new page with
// its kept group: the row is kept with the footers from where it now stands. Row and footers do not
// fit a page together, so the data footer breaks alone and the group's footer stays with the group
// (it had gone with the data footer, kept from below the row).
TEST(EngineBandLayout, KeepFooterKeepsAMovedRowOfColumnsFromItsNewPlace)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("keepfooter-columns-row-moved"));
    for (const char *text : {"GROUP b2", "R27", "R28", "END b2"})
        EXPECT_EQ(run.PageOf(QString::fromLatin1(text)), 2) << text;
    EXPECT_EQ(run.PageOf(QStringLiteral("DATA FOOTER")), 3);
}

// KeepFooter on a data band in columns whose last row of columns ends in a later cell: the whole row
// moves with the footers where they break the page, each cell in its column and the group's footer
// at the page's left (the last cell had moved alone into the first column, taking the group's
// footer left of the page).
TEST(EngineBandLayout, KeepFooterMovesTheWholeLastRowOfColumns)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("keepfooter-last-cell-of-columns"));
    EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
    ASSERT_EQ(run.Pages.size(), 2);
    QStringList placed;
    for (const PrintedBand &band : run.Pages[1].Bands)
        placed << QStringLiteral("%1 at %2,%3").arg(band.Text()).arg(double(band.Left)).arg(double(band.Top));
    EXPECT_EQ(placed.join(u'|').toStdString(), "R5 at 0,0|R6 at 200,0|END b1 at 0,20|DATA FOOTER at 0,40");
    EXPECT_EQ(run.PageOf(QStringLiteral("R4")), 1);
}

// Without a data footer KeepFooter keeps nothing: the last row does not move with the outer group's
// footer, which does not fit under it, and the kept group it ends stays whole on its page.
TEST(EngineBandLayout, KeepFooterWithoutADataFooterLeavesTheKeptGroupWhole)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("keepfooter-without-data-footer"));
    EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
    for (const char *text : {"GROUP b2", "R4", "R8", "END b2"})
        EXPECT_EQ(run.PageOf(QString::fromLatin1(text)), 1) << text;
    EXPECT_EQ(run.PageOf(QStringLiteral("END OUTER a1")), 2);
}

// KeepFooter keeps the last row with the data footer, and so with the groups the row ends: a kept
// group moves whole with them when it fits a page (also when its outer group, kept too, does not,
// and when that group's footer breaks the page), and a group header reprinted on new pages stands
// above the row, once, where only the row and the footers move.
TEST(EngineBandLayout, KeepFooterMovesTheLastRowWithItsGroups)
{
    // The outer group's footer as high as given, the groups kept together or not.
    auto groups = [](Extended footerHeight, bool keep) {
        return [footerHeight, keep](TfrxReport *report) {
            static_cast<TfrxBand *>(report->FindObject(QStringLiteral("GroupFooter1")))->SetHeight(footerHeight);
            for (const QString &name : {QStringLiteral("GroupHeader1"), QStringLiteral("GroupHeader2")})
                static_cast<TfrxGroupHeader *>(report->FindObject(name))->KeepTogether = keep;
        };
    };
    const struct {
        const char *name;
        std::function<void(TfrxReport *)> change;
    } cases[] = {
        {"kept groups, the outer footer fits", groups(60, true)},
        {"kept groups, the outer footer breaks the page", groups(80, true)},
        {"groups not kept, the data footer breaks the page", groups(60, false)},
    };
    const QStringList together{"row 3", "END b2", "END a", "DATA FOOTER 3"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BandLayoutRun run;
        run.Prepare(QStringLiteral("k3-keepfooter-in-kept-groups"), c.change);
        EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
        const int page = run.PageOf(together.last());
        ASSERT_GT(page, 1) << "the data footer fits page 1: the case shows nothing";
        for (const QString &text : together)
            EXPECT_EQ(run.PageOf(text), page) << text.toStdString();
        const QStringList texts = run.Pages[page - 1].Texts();
        EXPECT_EQ(texts.value(0).toStdString(), "GROUP b2") << texts.join(u'|').toStdString();
        EXPECT_EQ(texts.count(QStringLiteral("GROUP b2")), 1) << texts.join(u'|').toStdString();
    }
}

// The last row kept with the data footer ends a kept group that fits a page, but not with the
// footers after it (its header is not reprinted): the group breaks above the row, which moves with
// the footers alone, in one column as in a row of columns. The group is not first moved to a new
// page with the row, to break above it there and leave its header alone on that page. Where the
// row and the footers fit no page, the group is kept up to its own footer as any other.
TEST(EngineBandLayout, KeepFooterMovesTheLastRowAloneFromAGroupTooTallWithTheFooters)
{
    const struct {
        const char *name;
        int columns;
        Extended groupFooter, outerFooter;
        bool footersKept;  // else the group moves whole, and the footers after it break alone
    } cases[] = {
        {"one column", 1, 20, 160, true},
        {"a row of columns", 2, 20, 160, true},
        {"the row and the footers fit no page", 1, 100, 200, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BandLayoutRun run;
        run.Prepare(QStringLiteral("k3-keepfooter-in-kept-groups"), [&c](TfrxReport *report) {
            static_cast<TfrxGroupHeader *>(report->FindObject(QStringLiteral("GroupHeader2")))->ReprintOnNewPage = false;
            static_cast<TfrxBand *>(report->FindObject(QStringLiteral("GroupFooter2")))->SetHeight(c.groupFooter);
            static_cast<TfrxBand *>(report->FindObject(QStringLiteral("GroupFooter1")))->SetHeight(c.outerFooter);
            auto *band = static_cast<TfrxDataBand *>(report->FindObject(QStringLiteral("MasterData1")));
            band->Columns = c.columns;
            band->ColumnWidth = 150;
        });
        EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
        EXPECT_EQ(run.PageOf(QStringLiteral("GROUP b2")), c.footersKept ? 1 : 2);
        for (const char *text : {"row 3", "END b2"})
            EXPECT_EQ(run.PageOf(QString::fromLatin1(text)), 2) << text;
        for (const char *text : {"END a", "DATA FOOTER 3"})
            EXPECT_EQ(run.PageOf(QString::fromLatin1(text)), c.footersKept ? 2 : 3) << text;
    }
}

// A memo's lines break alike wherever it stands: measured in its band at x 0, and drawn or
// exported where its page puts it (a margin of 5 mm is x 18.9), a memo 449.5 px wide has one box.
TEST(EngineBandLayout, MemoLinesBreakAlikeWhereverTheMemoStands)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("f4-pdf-wraps-one-line-more"));
    const RecordingStore::Entry &band = run.Store()->PageAt(0).Objects.at(0);
    ASSERT_EQ(band.Name, "MasterData1");
    auto *memo = dynamic_cast<TfrxCustomMemoView *>(band.Children.at(0).Copy.get());
    ASSERT_NE(memo, nullptr);
    const Extended measured = memo->Height();
    const qsizetype lines = memo->WrapText(true).split(u'\n', Qt::SkipEmptyParts).size();
    ASSERT_GT(lines, 1);
    for (const Extended x : {0.0, 18.8976, 0.5, 38.0453, 100.4999, 257.5}) {
        memo->SetLeft(x);
        EXPECT_EQ(memo->CalcHeight(), measured) << "at x " << x;
        EXPECT_EQ(memo->WrapText(true).split(u'\n', Qt::SkipEmptyParts).size(), lines) << "at x " << x;
    }
}

// A row kept with its child band inside a group kept together that no page can hold: the group
// breaks where it falls, the row and its child stay together, and each page's count holds the rows
// printed on it (those of a kept row that moved count on the page it moved to).
TEST(EngineBandLayout, InnerKeptBlockIsKeptWhenTheOuterOneIsTallerThanAPage)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("nested-keep"));
    ASSERT_GE(run.Pages.size(), 3);
    EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
    for (int row = 1; row <= 9; ++row)
        EXPECT_EQ(run.PageOf(QStringLiteral("C:%1").arg(row)), run.PageOf(QStringLiteral("R:%1").arg(row))) << row;
    for (int p = 0; p < run.Pages.size(); ++p) {
        const QStringList texts = run.Pages[p].Texts();
        const qsizetype rows = std::count_if(texts.begin(), texts.end(), [](const QString &t) { return t.startsWith(u"R:"); });
        EXPECT_TRUE(texts.contains(QStringLiteral("ROWS %1").arg(rows))) << "page " << p + 1 << ": " << texts.join(u'|').toStdString();
    }
}

// A stretched cell of a data band in two columns, taller than any page body, is printed in parts
// within the body (no words past it, none lost), as a row of its own between the rows around it;
// the band both may and may not split.
TEST(EngineBandLayout, ColumnCellTallerThanAPageIsPrintedInParts)
{
    QStringList row2;
    for (int i = 0; i < 160; ++i)
        row2 << QStringLiteral("w2k%1").arg(i);
    const QString expected = QStringLiteral("w1k0 w1k1 ") + row2.join(u' ') + QStringLiteral(" w3k0 w3k1 w4k0");
    for (const bool allowSplit : {true, false}) {
        SCOPED_TRACE(allowSplit ? "AllowSplit" : "no AllowSplit");
        BandLayoutRun run;
        run.Prepare(QStringLiteral("c1-column-cell-taller-than-page"), [allowSplit](TfrxReport *report) {
            static_cast<TfrxBand *>(report->FindObject(QStringLiteral("MasterData1")))->AllowSplit = allowSplit;
        });
        EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
        QStringList words;
        for (const PrintedPage &page : run.Pages)
            for (const QString &text : page.Texts())
                if (text != QStringLiteral("PAGE HEADER"))
                    words << text.split(u' ', Qt::SkipEmptyParts);
        EXPECT_EQ(words.join(u' ').toStdString(), expected.toStdString());
        EXPECT_GE(run.Pages.size(), 3);
    }
}

// Rows kept together in two columns: a row of columns that does not fit moves whole to the next
// page, also when only its last cell is in a kept block.
TEST(EngineBandLayout, RowOfColumnsMovesWholeWithAKeptCell)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("c2-kept-cell-moves-with-its-row"));
    EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
    EXPECT_EQ(run.PageOf(QStringLiteral("row 4")), 1);
    EXPECT_EQ(run.PageOf(QStringLiteral("row 5")), 2);
    EXPECT_EQ(run.PageOf(QStringLiteral("row 6")), 2);
}

// A row of columns that does not fit, at the end of a kept group that no page holds with it: the
// group's block is given up, and the row moves whole to the next page.
TEST(EngineBandLayout, RowOfColumnsMovesWhereItsKeptGroupDoesNot)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("c3-row-of-columns-in-group-no-page-holds"));
    EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
    EXPECT_EQ(run.PageOf(QStringLiteral("GH:b")), 1);
    ASSERT_GE(run.Pages.size(), 2);
    EXPECT_TRUE(run.Pages[1].Texts().value(0).startsWith(QStringLiteral("w2k0 w2k1 "))) << run.Pages[1].Texts().join(u'|').toStdString();
}

// An inner group that starts a new page does so also where the outer group changes with it: the
// page breaks before the outer group's header, which stands above it on the new page.
TEST(EngineBandLayout, InnerGroupStartsANewPageWithItsOuterGroup)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("n1-inner-group-starts-new-page"));
    ASSERT_EQ(run.Pages.size(), 3);
    const QStringList pages[] = {{"GH:a", "GI:x", "row 1", "END x"},
                                 {"GI:y", "row 2", "END y", "END a"},
                                 {"GH:b", "GI:z", "row 3", "END z", "END b"}};
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(run.Pages[p].Texts().join(u'|').toStdString(), pages[p].join(u'|').toStdString()) << "page " << p + 1;
}

// A master row kept together under a group is kept with its details: it moves whole to the next
// page rather than staying at the page's foot without them.
TEST(EngineBandLayout, KeptRowUnderAGroupMovesWithItsDetails)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("k2-kept-row-under-group"));
    EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
    for (const auto &[row, details] : {std::pair{1, 11}, {2, 21}, {3, 31}})
        for (int detail = details; run.PageOf(QStringLiteral("D:%1").arg(detail)) > 0; ++detail)
            EXPECT_EQ(run.PageOf(QStringLiteral("D:%1").arg(detail)), run.PageOf(QStringLiteral("R:%1").arg(row)))
                << "D:" << detail;
    EXPECT_GT(run.PageOf(QStringLiteral("R:3")), 1) << "row 3 fits page 1: the fixture shows nothing";
}

// A row printed in parts inside a kept group that begins under its outer group's header at the top
// of a page: the block, which no page holds with the row, breaks where it falls rather than moving
// with the row's first part to the same place on the next page, where no room is left for the
// rest; every word of the row is printed once within the body, in order.
TEST(EngineBandLayout, RowInPartsInsideAKeptGroupKeepsEveryWordInTheBody)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("s1-split-row-in-kept-group"));
    EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
    QStringList row2;
    for (int i = 0; i < 60; ++i)
        row2 << QStringLiteral("w2k%1").arg(i);
    QStringList words;
    for (const PrintedPage &page : run.Pages)
        for (const QString &text : page.Texts())
            if (text.startsWith(u'w'))
                words << text.split(u' ', Qt::SkipEmptyParts);
    EXPECT_EQ(words.join(u' ').toStdString(), (QStringLiteral("w1k0 ") + row2.join(u' ') + QStringLiteral(" w3k0")).toStdString());
    EXPECT_EQ(run.PageOf(QStringLiteral("GI:y")), 2);
    EXPECT_GE(run.Pages.size(), 3);
}

// Kept rows that fit a page are printed on one: a row kept with its details under the first
// group's header (the first band of the report) moves whole to page 2, and so does a kept row
// inside a kept group that moved to a new page before the row's last details came.
TEST(EngineBandLayout, KeptRowsThatFitAPageStayOnOne)
{
    struct Case {
        const char *folder;
        const char *row;
        int firstDetail, lastDetail;
    };
    for (const Case &c : {Case{"kept-row-under-first-group-header", "R:1", 101, 114},
                          Case{"kept-row-in-moved-group", "R:3", 301, 311}}) {
        SCOPED_TRACE(c.folder);
        BandLayoutRun run;
        run.Prepare(QString::fromLatin1(c.folder));
        EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
        const int page = run.PageOf(QString::fromLatin1(c.row));
        EXPECT_GT(page, 1) << "the row fits the page it begins on: the fixture shows nothing";
        for (int detail = c.firstDetail; detail <= c.lastDetail; ++detail)
            EXPECT_EQ(run.PageOf(QStringLiteral("D:%1").arg(detail)), page) << "D:" << detail;
    }
}

// A row taller than a page, printed in parts inside a kept group: the group cannot be kept, and
// does not move to the next page once the row's first part has filled this one (taking that part
// along and leaving the next parts to run past the page body).
TEST(EngineBandLayout, RowInPartsEndsTheKeptGroupAroundIt)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("split-row-in-kept-group"));
    EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
    QStringList expected{QStringLiteral("w1k0")};
    for (int i = 0; i < 200; ++i)
        expected << QStringLiteral("w2k%1").arg(i);
    QStringList words;
    for (const PrintedPage &page : run.Pages)
        for (const QString &text : page.Texts())
            if (!text.startsWith(u"GROUP") && text != u"DATA HEADER")
                words << text.split(u' ', Qt::SkipEmptyParts);
    EXPECT_EQ(words.join(u' ').toStdString(), expected.join(u' ').toStdString());
    EXPECT_GE(run.Pages.size(), 2);
}

// A row of columns that does not fit the page moves whole to the next and stays within its body:
// also when it ends a kept group that, with the row, does not fit a page either (the row moves
// alone and is not taken along with the group to overflow the next page), and when its last cell
// is a row kept together (the block that cell begins cannot take the cells before it along).
TEST(EngineBandLayout, RowOfColumnsThatDoesNotFitMovesWithinTheBody)
{
    struct Case {
        const char *folder;
        QStringList page1, page2;
    };
    for (const Case &c : {Case{"kept-group-columns-row-overflows", {"w3k0"}, {"w5k0"}},
                          Case{"kept-rows-in-columns-last-row", {"row 32"}, {"row 33", "row 34"}}}) {
        SCOPED_TRACE(c.folder);
        BandLayoutRun run;
        run.Prepare(QString::fromLatin1(c.folder));
        EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
        for (const QString &text : c.page1)
            EXPECT_EQ(run.PageOf(text), 1) << text.toStdString();
        for (const QString &text : c.page2)
            EXPECT_EQ(run.PageOf(text), 2) << text.toStdString();
    }
}

// Headers reprinted on new pages that leave less room under them than a line: the rows and the
// group footer are printed under the page header, within the body, every word once and in order,
// whether the row may split or not (nothing was placed past the paper's edge under the headers).
TEST(EngineBandLayout, HeadersThatLeaveNoRoomGiveWayToTheRows)
{
    QStringList expected;
    for (int i = 0; i < 12; ++i)
        expected << QStringLiteral("w1k%1").arg(i);
    expected << QStringLiteral("w2k0") << QStringLiteral("w2k1") << QStringLiteral("w2k2") << QStringLiteral("END g1");
    for (const bool allowSplit : {true, false}) {
        SCOPED_TRACE(allowSplit ? "AllowSplit" : "no AllowSplit");
        BandLayoutRun run;
        run.Prepare(QStringLiteral("reprints-leave-no-room"), [allowSplit](TfrxReport *report) {
            static_cast<TfrxBand *>(report->FindObject(QStringLiteral("MasterData1")))->AllowSplit = allowSplit;
        });
        EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
        QStringList words;
        for (const PrintedPage &page : run.Pages)
            for (const QString &text : page.Texts())
                if (text != u"DATA HEADER" && text != u"GROUP g1")
                    words << text.split(u' ', Qt::SkipEmptyParts);
        EXPECT_EQ(words.join(u' ').toStdString(), expected.join(u' ').toStdString());
    }
}

// A row taller than the page body whose objects are not: printed in parts, it makes one part as
// high as its objects reach, so the kept group around it, which fits a page so, moves whole to the
// next page where the row does not fit; whether the row may split or not.
TEST(EngineBandLayout, KeptGroupOfRowsTallerThanTheirObjectsMovesWhole)
{
    for (const bool allowSplit : {true, false}) {
        SCOPED_TRACE(allowSplit ? "AllowSplit" : "no AllowSplit");
        BandLayoutRun run;
        run.Prepare(QStringLiteral("kept-group-with-tall-empty-rows"), [allowSplit](TfrxReport *report) {
            static_cast<TfrxBand *>(report->FindObject(QStringLiteral("MasterData1")))->AllowSplit = allowSplit;
        });
        EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
        EXPECT_EQ(run.PageOf(QStringLiteral("R5")), 1);
        for (const QString &text : {"GROUP g2", "R6", "R7", "R8"})
            EXPECT_EQ(run.PageOf(text), 2) << text.toStdString();
    }
}

// Headers reprinted on new pages that fill the page: a kept group that no page holds breaks where
// it falls, and the band that broke the page is printed on the next one under the page header, the
// headers giving way, not on a page after one that holds nothing but them, over the page footer.
TEST(EngineBandLayout, KeptGroupGivenUpUnderReprintsThatFillThePage)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("kept-group-under-reprints-that-fill-the-page"));
    EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
    // The first page begins with the headers themselves.
    for (int p = 1; p < run.Pages.size(); ++p) {
        const QList<PrintedBand> &bands = run.Pages[p].Bands;
        EXPECT_TRUE(std::any_of(bands.begin(), bands.end(), [](const PrintedBand &band) {
            return !band.Class->InheritsFrom(TfrxPageHeader::StaticClass()) &&
                   !band.Class->InheritsFrom(TfrxPageFooter::StaticClass()) &&
                   !band.Class->InheritsFrom(TfrxHeader::StaticClass()) &&
                   !band.Class->InheritsFrom(TfrxGroupHeader::StaticClass());
        })) << "page " << p + 1 << " holds nothing but page bands and reprinted headers";
    }
    EXPECT_EQ(run.PageOf(QStringLiteral("C14")), run.PageOf(QStringLiteral("R14")) + 1);
}

// Headers reprinted on new pages that fill the page by themselves: a kept row that moves there,
// with the child that did not fit under it, is printed under the page header, the headers giving
// way, not under them past the page footer.
TEST(EngineBandLayout, KeptRowMovedUnderReprintsThatFillThePage)
{
    BandLayoutRun run;
    run.Prepare(QStringLiteral("kept-row-under-reprints-that-fill-the-page"));
    EXPECT_EQ(run.OutsideTheBody().join(u'\n').toStdString(), "");
    const int page = run.PageOf(QStringLiteral("R20"));
    EXPECT_GT(page, 1) << "the row fits the page it begins on: the fixture shows nothing";
    EXPECT_EQ(run.PageOf(QStringLiteral("C20")), page);
}
