#pragma once

// The report engine: links the bands of each report page into master/detail, header/footer and
// group structures, walks the datasets row by row, decides which bands print in which order,
// counts rows and groups, keeps the outline, and places every printed band into the prepared
// pages (stretching, page and column breaks, page and column headers and footers), with the cells
// of vertical bands on pages side by side when they are wider than a page.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "report/core/Aggregate.h"
#include "report/core/Services.h"

class TfrxBand;
class TfrxDataBand;
class TfrxDataSet;
class TfrxGroupHeader;
class TfrxReport;
class TfrxReportPage;
class TfrxSubreport;
class TStrings;
class TfrxXMLItem;

struct TfrxHeaderListItem {
    TfrxBand *ItemBand = nullptr;
    Extended ItemLeft = 0;
    // The keep block the band was printed in (its number), 0 for none: when that block moves to a
    // new page or column the band goes with it and is not printed there again.
    int KeepBlock = 0;
};

// The bands reprinted at the top of each new page or column, in order.
class TfrxHeaderList
{
public:
    void AddItem(TfrxBand *band, Extended left, int keepBlock);
    // Deletes the first item of that band.
    void RemoveItem(TfrxBand *band);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    TfrxHeaderListItem &Items(int index) { return FItems[size_t(index)]; }

private:
    std::vector<TfrxHeaderListItem> FItems;
};

class TfrxEngine : public TfrxCustomEngine
{
    KILNAR_CLASS(TfrxEngine, TfrxCustomEngine)
public:
    explicit TfrxEngine(TfrxReport *report);
    ~TfrxEngine() override;

    Extended GetPageHeight() override;
    void EndPage() override;
    void BreakAllKeep() override;
    void NewColumn() override;
    void NewPage() override;
    void ShowBand(TfrxBand *band) override;
    void ShowBand(TClass bandClass) override;
    Extended HeaderHeight() override;
    Extended FooterHeight() override;
    Extended FreeSpace() override;
    Variant GetAggregateValue(const QString &name, const QString &expression, TfrxBand *band, int flags) override;
    bool Run() override;

    TfrxReport *ReportObject() const { return FReportObject; }
    TfrxAggregateList *Aggregates() const { return FAggregates.get(); }
    TfrxHeaderList *Headers() const { return FHeaders.get(); }

    // ---- state read by the report's system variables and by tests ----
    int BandLine = 0;
    int BandLineThrough = 0;
    TfrxReportPage *ActivePage = nullptr;
    TfrxBand *CurrentBand = nullptr;
    // IsRunning is the base's: the prepared pages read it.

    // ---- run steps (public for the band placement's callers and for tests) ----
    bool Initialize();
    void Finalize();
    bool RunDialogs() { return true; }
    void RunReportPages();
    void RunPage(TfrxReportPage *page);
    // Links the bands of ActivePage; errors are added to the list.
    void PreparePage(TStrings *errors, bool vertical);
    bool CanShow(TfrxComponent *pageOrBand, bool printIfEmpty);

private:
    void RunPageOnce();
    void InitPage();
    // vertical: the page's vertical master bands (the cells of VerticalMaster) instead of its
    // horizontal ones.
    void ShowDataBands(TfrxComponent *pageOrBand, bool vertical = false);
    void InitGroups(TfrxDataBand *band, TfrxGroupHeader *group, bool reset, int from);
    void CheckGroups(TfrxDataBand *band, TfrxGroupHeader *group, Extended rowTop = 0, int columnPos = 0);
    // awaitFooter: the groups end after the data footer kept with their last row (their headers
    // go to FGroupsAwaitingFooter, their kept blocks stay open).
    void ShowGroupFooters(TfrxGroupHeader *group, int from, TfrxDataBand *band, bool awaitFooter = false);
    void CheckDrill(TfrxDataBand *band, TfrxGroupHeader *group);
    void ResetSuppressValues(TfrxBand *band);
    void NotifyObjects(TfrxBand *band);
    TfrxBand *FindBand(TClass bandClass);
    void AddToHeaderList(TfrxBand *band);
    void RemoveFromHeaderList(TfrxBand *band);
    void AddBandOutline(TfrxBand *band);
    void AddPageOutline();
    void OutlineRoot();
    void OutlineUp(TfrxBand *band);
    // The outline steps of a band's cells: an item (its text, and the page side by side its cell
    // went to) or a step up. They are taken when the band is placed, where its cells stand.
    struct CellOutlineStep {
        QString Text;
        int Slice = -1;  // -1: a step up
    };
    // Adds the steps' items on the page of their slice (from firstPage on, or all on firstPage
    // when the cells do not go side by side), at the band's top; only those of one slice unless
    // slice is -1.
    void AddCellOutline(const QList<CellOutlineStep> &steps, int firstPage, Extended top, bool sideBySide,
                        int slice = -1);

    // ---- band placement ----
    void DoShow(TfrxBand *band);
    void Stretch(TfrxBand *band);
    void UnStretch(TfrxBand *band);
    void AddPage();
    // Whether a band of the header list prints again at the top of a new page or column (a page
    // header on the first page aside); movingBlock: the keep block that goes there with it.
    bool Reprints(const TfrxHeaderListItem &item, int movingBlock, TfrxBand *beforeBreak) const;
    // The height a new page offers under the bands it begins with, the moving keep block's aside.
    Extended NewPageBody(int movingBlock, TfrxBand *beforeBreak);
    void EndColumn();
    void AddColumn();
    // Prints a footer-like band (column footer, page footer, overlay) at the given position.
    void ShowFixedBand(TfrxBand *band, Extended left, Extended top, bool checkExists);
    // Opens a keep block (inside the open one, if any) at the position and the Y where it begins
    // (none: here); answers whether it did.
    bool StartKeep(TfrxBand *band, int position = 0, Extended top = -1);
    void EndKeep(TfrxBand *band);
    void Pump();
    void PrepareShiftTree(TfrxBand *band);
    void ShiftObjects(TfrxBand *band);
    void CheckSuppress(TfrxBand *band);
    // fresh: the band starts at the top of a fresh column or page.
    void DrawSplit(TfrxBand *band, bool fresh);
    void CheckBandColumns(TfrxDataBand *band, int columnPos, Extended rowTop);
    void CheckSubReports(TfrxBand *band);
    // Runs a subreport's page unless it is already running (a cycle), which is reported.
    bool RunSubPage(TfrxReportPage *page, const QString &name);
    // Cut the open keep block before a break; paste it after. Answers whether a block moves;
    // pasting, whether the blocks opened inside it go on (the outermost of them now the open one).
    bool CutKeepBlock();
    bool PasteKeepBlock(Extended x);
    // The size of the current prepared page of an endless page, its body being the given height.
    void UpdateEndlessSize(Extended bodyHeight);

    // ---- vertical bands ----
    // Objects of horizontal bands that lie within a vertical band move into it for the run; they
    // return to their bands, at their places, when the run ends.
    void MoveIntoVerticalBands();
    void RestoreVerticalBands();
    // Runs the page's vertical master bands for a horizontal band: its cells are added to it.
    void ShowVBands(TfrxBand *band);
    // Prints one vertical band as a cell of VerticalMaster.
    void ShowVCell(TfrxBand *band);
    // Adds a band with vertical cells in slices over the pages side by side.
    void OutputVSlices(TfrxBand *band, const QList<int> &breaks);
    // The page footer and the overlay on top of the current prepared page, the slice-th of the
    // pages side by side.
    void PrintPageFooter(bool skipped, int slice);

    TfrxReport *FReportObject;
    std::unique_ptr<TfrxAggregateList> FAggregates;
    std::unique_ptr<TfrxHeaderList> FHeaders;
    // (band name, row number) pairs of the data bands being printed, outermost first.
    QStringList FRowPath;
    // Headers of groups whose footers printed, waiting for the data footer kept with their last row.
    QList<TfrxBand *> FGroupsAwaitingFooter;
    bool OnFirstReportPage = false;
    TfrxBand *BandBeforeBreak = nullptr;
    TfrxBand *BreakingBand = nullptr;
    bool AtFirstBand = false;
    // Where the report page's data begins on its first page (under its title and page and column
    // headers).
    Extended FirstBandTop = 0;
    bool AtFirstPage = false;
    bool AtLastPage = false;
    bool TitleOnFirstBand = false;
    Extended ColumnTopY = 0;
    bool InAddPage = false;
    bool InEndPage = false;
    bool InPageHeader = false;
    bool SuppressHeaders = false;
    // The data and group headers reprinted at the top of a page: its index, their first and end
    // positions in the store and their top.
    struct ReprintedHeaders {
        int Page = -1;
        int From = -1, To = -1;
        Extended Top = 0;
    } FReprinted;
    // Whether the current page holds nothing but its page bands and the headers reprinted on it.
    bool OnlyReprintedHeaders();
    // The headers reprinted on the current page are taken off it, making room under its page header.
    void ReprintedHeadersGiveWay();
    bool PrintingFooter = false;
    Extended PageLeft = 0;
    Extended ReservedFooterHeight = 0;
    // Keep-together state.
    bool KeepActive = false;
    // The open block's number (blocks are numbered as they open, inner ones too), and that of the
    // block being moved to a new page or column (0: none).
    int KeepBlockNumber = 0;
    int KeepBlocksOpened = 0;
    int MovingKeepBlock = 0;
    // Blocks opened inside the open one, outermost first: when the open one does not fit a page,
    // the outermost of them that does is kept instead.
    struct InnerKeep {
        TfrxBand *Band;
        Extended StartY;
        int PagePos;
        TfrxXMLItem *OutlinePos;
        int AnchorPos;
        int Number;
    };
    std::vector<InnerKeep> FInnerKeeps;
    // The inner block becomes the open one; the blocks around it end.
    void KeepInner(size_t inner);
    // Chooses the block a break moves (see NewPage); answers whether one moves.
    bool KeepBlockThatFits();
    // Whether the content kept from startY, with the band waiting to be placed, fits a new page.
    bool KeptFitsNewPage(Extended startY, int block);
    // The height of the band that waits to be placed while a page or column breaks before it.
    Extended PendingHeight = 0;
    // Where the row of columns being filled began (its top and its first object on the page).
    Extended ColumnsRowTop = 0;
    int ColumnsRowPos = 0;
    bool ColumnsRowMoved = false;  // the row of columns just closed moved to a new column or page
    TfrxBand *KeepBlockBand = nullptr;
    Extended KeepStartY = 0;
    int KeepPagePos = 0;
    TfrxXMLItem *KeepOutlinePos = nullptr;
    int KeepAnchorPos = 0;
    bool KeepWithHeader = false;
    // While subreports print on their parent band: the band that collects their bands' copies.
    TfrxBand *CaptureBand = nullptr;
    // Prints the subreports marked PrintOnParent into the band (Stretch's last step).
    void PrintOnParent(TfrxBand *band, const QList<TfrxSubreport *> &subreports);
    // The subreport pages being run, outermost first.
    QList<TfrxReportPage *> FSubPageChain;

    // The horizontal band whose vertical cells are being made.
    TfrxBand *VerticalMaster = nullptr;
    // Vertical header bands reprinted at the left of each page of cells.
    std::unique_ptr<TfrxHeaderList> VerticalHeaders;
    // The master band's object counts at which its cells pass to the next page side by side,
    // starting with 0.
    QList<int> VerticalPageBreaks;
    bool InVHeaders = false;
    // Where the outline steps of the cells being made go (none: they are dropped).
    QList<CellOutlineStep> *FCellOutline = nullptr;
    // The last prepared page that slices of the current page reached (-1: none).
    int SliceLastPage = -1;
    struct MovedObject {
        TfrxComponent *Object;
        TfrxBand *Home;
        int Index;
        Extended Left;
        bool ParentFont;
    };
    QList<MovedObject> FMovedObjects;
};

// Installs the engine maker, so that every report made afterwards prepares with TfrxEngine.
void frxInstallEngine();
