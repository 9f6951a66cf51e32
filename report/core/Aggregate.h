#pragma once

// Aggregate functions of report expressions (SUM, AVG, MIN, MAX, COUNT). Before a run the calls
// written in the text objects of footers and summaries are found and each gets an accumulator fed
// with the printed rows of its data band; the text object reads the accumulated value when it is
// printed, and the band that shows it resets it afterwards.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "platform/rtl/Variant.h"

class TfrxBand;
class TfrxComponent;
class TfrxCustomMemoView;
class TfrxReport;
class TfrxReportPage;

enum TfrxAggregateFunction { agSum, agAvg, agMin, agMax, agCount };

// The function a name stands for: SUM, AVG, MIN, MAX, anything else COUNT.
TfrxAggregateFunction frxAggregateFunction(const QString &name);

class TfrxAggregateItem
{
public:
    // One printed row of DataBand (CellColumn 0) or one cell of a vertical band (CellColumn 1 up).
    void Calc();
    // Whether rows of DataBand count now; the row's value (evaluated now); one value added to a
    // cell column.
    bool Counts() const;
    Variant RowValue();
    void AddCellValue(int column, const Variant &value);
    void DeleteValue();
    void Reset();
    void StartKeep();
    void EndKeep();
    // A keep block opens inside the open one: the rows kept so far are set apart, so that they
    // can stay on the page when only the inner block moves (KeepFrom), and join again when it ends.
    void MarkKeep();
    void UnmarkKeep();
    // The rows kept before the given inner block (0: the outermost) count for the page now.
    void KeepFrom(int mark);
    // The answer for the current CellColumn: AVG divides, COUNT counts, Null reads 0.
    Variant Value();

    TfrxAggregateFunction Kind = agSum;
    TfrxBand *DataBand = nullptr;
    bool CountInvisibleRows = false;
    bool RunningTotal = false;
    QString ArgumentText;
    bool InPageFooter = false;
    Variant Total = Variant::MakeNull();
    int Rows = 0;
    Variant PrevTotal = Variant::MakeNull();
    int PrevRows = 0;
    // Per-cell accumulators of vertical bands, indexed by cell column; they grow as cells come
    // (at least 0..1000 once used).
    std::vector<Variant> CellTotals;
    std::vector<int> CellRows;
    int CellColumn = 0;
    int KeptRows = 0;
    Variant KeptTotal = Variant::MakeNull();
    bool KeptOpen = false;
    // The rows kept before each inner block began, outermost first.
    struct KeptPart {
        int Rows;
        Variant Total;
    };
    std::vector<KeptPart> KeptParts;
    QString HolderName;
    QString CallText;
    TfrxBand *ShowingBand = nullptr;
    TfrxReport *Report = nullptr;

private:
    void Accumulate(Variant &total, const Variant &value) const;
    // Adds the rows and total of a part to another.
    void Merge(int &rows, Variant &total, int partRows, const Variant &partTotal) const;
};

class TfrxAggregateList
{
public:
    explicit TfrxAggregateList(TfrxReport *report) : FReport(report) {}

    // Finds the aggregate calls of the page's footers and summaries (bands linked by the engine).
    void AddItems(TfrxReportPage *page);
    void AddValue(TfrxBand *band, int column = 0);
    void DeleteValue(TfrxBand *band);
    // The value of the first matching call; Null when none matches.
    Variant GetValue(TfrxBand *parentBand, int column, const QString &name, const QString &expression,
                     TfrxBand *band, int flags);
    void Reset(TfrxBand *band);
    void StartKeep();
    void EndKeep();
    void MarkKeep();
    void UnmarkKeep();
    void KeepFrom(int mark);
    // Resets every item, running totals included.
    void ClearValues();
    void Clear()
    {
        FItems.clear();
        FHeldCells.clear();
    }
    // While held, cell rows are evaluated when they come but counted only by CommitCells: the
    // cells of a horizontal band are made before a page break may move the band to the next
    // page, whose page sums they belong to. Releasing the hold drops what was not committed.
    void HoldCells(bool hold);
    void CommitCells();
    // The item a band shows under that call text, or nullptr.
    TfrxAggregateItem *FindItem(TfrxBand *showingBand, const QString &callText);

    int Count() const { return int(FItems.size()); }
    TfrxAggregateItem *Items(int index) const { return FItems[size_t(index)].get(); }

    // Scans one text object with its default data band (exposed for the engine's vertical bands
    // and for tests).
    void ScanMemo(TfrxCustomMemoView *memo, TfrxBand *defaultBand);

private:
    void ScanBand(TfrxBand *band, TfrxBand *defaultBand);
    void ScanExpression(const QString &expression, TfrxCustomMemoView *memo, TfrxBand *defaultBand);
    void AddCall(const QString &callText, TfrxCustomMemoView *memo, TfrxBand *defaultBand);
    void AddDataBand(TfrxBand *dataBand);

    TfrxReport *FReport;
    std::vector<std::unique_ptr<TfrxAggregateItem>> FItems;
    struct HeldCell {
        TfrxAggregateItem *Item;
        int Column;
        Variant Value;
    };
    bool FHoldCells = false;
    std::vector<HeldCell> FHeldCells;
    // Report variables whose values are being scanned, outermost first.
    QStringList FScanPath;
};
