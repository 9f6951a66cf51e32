#include "report/core/Engine.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QHash>
#include <QSet>

#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Bands.h"
#include "report/core/DMPObjects.h"
#include "report/core/DataSets.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Subreport.h"
#include "report/core/Utils.h"
#include "report/core/Views.h"

namespace {

// A cast by the class information, for the casts made on every object of every band shown.
template <class T>
T *ClassCast(TObject *object)
{
    return object ? object->As<T>() : nullptr;
}

bool IsDataBand(TfrxBand *band)
{
    return band && band->Is<TfrxDataBand>();
}

TfrxDataBand *AsDataBand(TfrxBand *band)
{
    return ClassCast<TfrxDataBand>(band);
}

TfrxDataSet *DataSetOf(TfrxBand *band)
{
    TfrxDataBand *data = AsDataBand(band);
    return data ? data->DataSet() : nullptr;
}

// An outline item's top: the position to the nearest whole pixel.
int OutlineTop(Extended y)
{
    return int(std::lround(double(y)));
}

QString LinkError(const char *name, TfrxBand *band)
{
    return frxResources()->Get(QString::fromLatin1(name)) + u' ' + band->Name();
}

// A copy made at run time stands for its design object in the prepared pages: it takes that
// object's alias and source object, and so do its children, pair by pair.
void CopySourceLinks(TfrxComponent *from, TfrxComponent *to)
{
    to->SetSourceAlias(from->SourceAlias());
    to->SetSourceObject(from->SourceObject());
    if (from->ChildCount() == to->ChildCount())
        for (int i = 0; i < from->ChildCount(); ++i)
            CopySourceLinks(from->TfrxComponent::Child(i), to->TfrxComponent::Child(i));
}

// The objects of a band, in their order: the band may hold some of them for a while and gets all
// of them back, in that order, at the end of the scope.
struct BandObjects {
    explicit BandObjects(TfrxBand *b) : band(b)
    {
        for (int i = 0; i < band->ChildCount(); ++i)
            all << band->Objects()->Item<TfrxComponent>(i);
    }
    ~BandObjects() { Keep([](int) { return true; }); }
    // The band holds those objects that keep answers true for (by index).
    void Keep(const std::function<bool(int)> &keep)
    {
        for (TfrxComponent *object : all)
            object->SetParent(nullptr);
        for (int i = 0; i < all.size(); ++i)
            if (keep(i))
                all[i]->SetParent(band);
    }
    TfrxBand *band;
    QList<TfrxComponent *> all;
};

// The objects of a band with cells that go to one of its pages side by side: those from the
// slice's break up to the next one.
std::function<bool(int)> SliceOf(const QList<int> &breaks, int slice, qsizetype count)
{
    const int from = slice < breaks.size() ? breaks[slice] : int(count);
    const int to = slice + 1 < breaks.size() ? breaks[slice + 1] : int(count);
    return [from, to](int i) { return i >= from && i < to; };
}

// Sets a value (a flag) for a scope and puts the old one back afterwards.
template <class T>
struct ValueScope {
    T &value;
    T old;
    ValueScope(T &v, T now) : value(v), old(v) { value = now; }
    ~ValueScope() { value = old; }
};
using FlagScope = ValueScope<bool>;

// How low the objects of a band reach.
Extended ObjectsBottom(TfrxBand *band)
{
    Extended bottom = 0;
    for (int i = 0; i < band->ChildCount(); ++i) {
        TfrxComponent *object = band->Objects()->Item<TfrxComponent>(i);
        bottom = std::max(bottom, object->Top() + object->Height());
    }
    return bottom;
}

// Whether a band of the header list was printed inside the keep block that moves (or a block
// within it, opened later): it goes with the block.
bool MovesWithBlock(const TfrxHeaderListItem &item, int movingBlock)
{
    return movingBlock != 0 && item.KeepBlock >= movingBlock;
}

// Whether a dataset is at its last row, where it can tell without moving or asking an event: a
// counted range whose end no OnCheckEOF decides (Eof answers true after the next Next). Where it
// cannot tell, false.
bool AtLastRow(const TfrxDataSet *ds)
{
    return ds->RangeEnd == reCount && !ds->OnCheckEOF && ds->RecNo + 1 >= ds->RangeEndCount;
}

}  // namespace

// ---- header list ----

void TfrxHeaderList::AddItem(TfrxBand *band, Extended left, int keepBlock)
{
    FItems.push_back({band, left, keepBlock});
}

void TfrxHeaderList::RemoveItem(TfrxBand *band)
{
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->ItemBand == band) {
            FItems.erase(it);
            return;
        }
}

// ---- engine ----

TfrxEngine::TfrxEngine(TfrxReport *report)
    : TfrxCustomEngine(report),
      FReportObject(report),
      FAggregates(std::make_unique<TfrxAggregateList>(report)),
      FHeaders(std::make_unique<TfrxHeaderList>()),
      VerticalHeaders(std::make_unique<TfrxHeaderList>())
{
}

TfrxEngine::~TfrxEngine() = default;

void frxInstallEngine()
{
    frxSetEngineMaker([](TfrxReport *report) { return std::make_unique<TfrxEngine>(report); });
}

void TfrxEngine::Pump()
{
    if (!FReportObject->EngineOptions()->WorkerThreadMode)
        AppClock().PumpOften();
}

Extended TfrxEngine::GetPageHeight()
{
    // An endless page grows with its content.
    if (ActivePage && ActivePage->EndlessHeight)
        return FooterHeight() + CurY;
    return TfrxCustomEngine::GetPageHeight();
}

Variant TfrxEngine::GetAggregateValue(const QString &name, const QString &expression, TfrxBand *band, int flags)
{
    return FAggregates->GetValue(CurrentBand, CurVColumn, name, expression, band, flags);
}

// ---- run ----

namespace {

QList<TfrxReportPage *> ReportPagesOf(TfrxReport *report)
{
    QList<TfrxReportPage *> pages;
    for (int i = 0; i < report->ChildCount(); ++i)
        if (auto *page = ClassCast<TfrxReportPage>(report->Child(i)))
            pages << page;
    return pages;
}

}  // namespace

bool TfrxEngine::Run()
{
    TfrxCustomPreviewPages *pages = PreviewPages();
    if (!pages) {
        FReportObject->Errors()->Add(QStringLiteral("No prepared-page store is installed"));
        return false;
    }
    struct Finish {
        TfrxEngine *engine;
        ~Finish() { engine->Finalize(); }
    } finish{this};
    if (!Initialize())
        return false;

    FReportObject->DataSets()->Initialize();
    FReportObject->DoNotifyEvent(FReportObject, FReportObject->OnStartReport);
    struct Stop {
        TfrxReport *report;
        ~Stop() { report->DoNotifyEvent(report, report->OnStopReport); }
    } stop{FReportObject};
    RunDialogs();
    for (TfrxReportPage *page : ReportPagesOf(FReportObject)) {
        pages->AddSourcePage(page);
        FAggregates->AddItems(page);
    }

    FinalPass = !DoublePass();
    TotalPages = 0;
    pages->BeginPass();
    RunReportPages();
    if (DoublePass()) {
        TotalPages = pages->GetCount();
        pages->CurrentPage = TotalPages - 1;
        pages->ClearFirstPassPages();
        FAggregates->ClearValues();
        FinalPass = true;
        RunReportPages();
    }
    return true;
}

bool TfrxEngine::Initialize()
{
    TfrxCustomPreviewPages *pages = PreviewPages();
    ReservedFooterHeight = 0;
    pages->Initialize();
    pages->AddPageAction = apAdd;
    StartDate = Date();
    StartTime = Time();
    IsRunning = true;
    KeepActive = false;
    KeepBlockBand = nullptr;
    KeepWithHeader = false;
    CurVColumn = 0;
    VerticalMaster = nullptr;
    SliceLastPage = -1;
    FAggregates->Clear();
    FAggregates->HoldCells(true);
    FHeaders->Clear();
    VerticalHeaders->Clear();
    FRowPath.clear();
    FGroupsAwaitingFooter.clear();
    RestoreVerticalBands();

    TStrings *errors = FReportObject->Errors();
    const QList<TfrxReportPage *> reportPages = ReportPagesOf(FReportObject);
    for (TfrxReportPage *page : reportPages) {
        ActivePage = page;
        PreparePage(errors, false);
        PreparePage(errors, true);
    }

    TfrxDataSet *reportDataSet = FReportObject->DataSet();
    for (TfrxReportPage *page : reportPages) {
        if (reportDataSet && reportDataSet == page->DataSet()) {
            errors->Add(QStringLiteral("Cannot use the same dataset for Report.DataSet and Page.DataSet"));
            break;
        }
        for (int i = 0; i < page->SubBands()->Count(); ++i) {
            TfrxDataSet *ds = DataSetOf(page->SubBands()->Item<TfrxBand>(i));
            if (!ds)
                continue;
            if (ds == reportDataSet) {
                errors->Add(QStringLiteral("Cannot use the same dataset for Report.DataSet and Band.DataSet"));
                break;
            }
            if (ds == page->DataSet()) {
                errors->Add(QStringLiteral("Cannot use the same dataset for Page.DataSet and Band.DataSet"));
                break;
            }
        }
    }
    return errors->Count() == 0;
}

void TfrxEngine::Finalize()
{
    RestoreVerticalBands();
    FAggregates->HoldCells(false);
    FReportObject->DataSets()->Finalize();
    if (PreviewPages())
        PreviewPages()->Finish();
    IsRunning = false;
}

void TfrxEngine::PreparePage(TStrings *errors, bool vertical)
{
    TfrxReportPage *page = ActivePage;
    page->AlignChildren();
    TList *pageSubBands = vertical ? page->VSubBands() : page->SubBands();
    pageSubBands->Clear();
    if (!vertical)
        MoveIntoVerticalBands();

    QList<TfrxBand *> bands;
    for (int i = 0; i < page->ChildCount(); ++i) {
        TfrxBand *band = page->Child(i)->AsBand();
        if (!band || band->Vertical != vertical)
            continue;
        band->SubBands()->Clear();
        band->HeaderBand = nullptr;
        band->FooterBand = nullptr;
        band->GroupBand = nullptr;
        if (vertical)
            band->HasVerticalCells = false;
        PrepareShiftTree(band);
        if (TfrxDataBand *data = AsDataBand(band))
            if (!data->DataSet() && data->RowCount() > 0) {
                data->SetDataSet(data->RowCountDataSet());
                data->RowCountDataSet()->Initialize();
            }
        const int number = band->BandNumber();
        if (number >= 4 && number <= 13)
            bands << band;
    }

    // Ordered by the position formatted as "%9.2f": numeric order, ties in child order; a band
    // whose formatted position equals an earlier one's takes no part in the linking.
    auto key = [vertical](TfrxBand *b) { return std::round((vertical ? b->Left() : b->Top()) * 100) / 100; };
    std::stable_sort(bands.begin(), bands.end(), [&](TfrxBand *a, TfrxBand *b) { return key(a) < key(b); });
    QList<TfrxBand *> list;
    for (TfrxBand *band : bands)
        if (list.isEmpty() || QString::asprintf("%9.2f", double(key(list.last()))) !=
                                  QString::asprintf("%9.2f", double(key(band))))
            list << band;

    // Groups.
    for (int i = 0; i < list.size(); ++i) {
        auto *group = ClassCast<TfrxGroupHeader>(list[i]);
        if (!group || group->SubBands()->Count() > 0)
            continue;
        int j = i;
        while (j < list.size() && list[j]->Is<TfrxGroupHeader>()) {
            group->SubBands()->Add(list[j]);
            ++j;
        }
        while (j < list.size() && !IsDataBand(list[j]))
            ++j;
        if (j < list.size())
            list[j]->GroupBand = group;
        else
            errors->Add(LinkError("enUnconnGroup", group));
        // The chain's other headers belong to it and start no chain of their own.
        i += group->SubBands()->Count() - 1;
    }
    for (int i = 0; i < list.size(); ++i) {
        if (!list[i]->Is<TfrxGroupFooter>())
            continue;
        for (int k = i - 1; k >= 0; --k)
            if (list[k]->Is<TfrxGroupHeader>() && !list[k]->FooterBand) {
                list[k]->FooterBand = list[i];
                list.removeAt(i);
                list.removeAt(k);
                i -= 2;
                break;
            }
    }
    for (int i = list.size() - 1; i >= 0; --i)
        if (list[i]->Is<TfrxGroupHeader>())
            list.removeAt(i);
    for (int i = 0; i < list.size(); ++i)
        if (list[i]->Is<TfrxGroupFooter>()) {
            errors->Add(LinkError("enUnconnGFooter", list[i]));
            list.removeAt(i--);
        }

    // Headers and footers of data bands.
    for (int i = 0; i < list.size(); ++i) {
        if (!IsDataBand(list[i]))
            continue;
        TfrxBand *data = list[i];
        if (i + 1 < list.size() && list[i + 1]->Is<TfrxFooter>()) {
            data->FooterBand = list[i + 1];
            list.removeAt(i + 1);
        }
        if (i > 0 && list[i - 1]->Is<TfrxHeader>()) {
            data->HeaderBand = list[i - 1];
            list.removeAt(i - 1);
            --i;
        }
    }
    for (int i = 0; i < list.size(); ++i)
        if (list[i]->Is<TfrxHeader>() || list[i]->Is<TfrxFooter>()) {
            errors->Add(LinkError("enUnconnHeader", list[i]));
            list.removeAt(i--);
        }

    // Master and detail levels.
    std::function<void(TfrxBand *, int)> collect = [&](TfrxBand *parent, int from) {
        const int level = parent->BandNumber();
        int i = from;
        while (i < list.size()) {
            TfrxBand *band = list[i];
            const int number = band->BandNumber();
            if (number <= level)
                break;
            if (number != level + 1) {
                ++i;
                continue;
            }
            list.removeAt(i);
            if (DataSetOf(band))
                parent->SubBands()->Add(band);
            if (!band->Is<TfrxDataBand6>())
                collect(band, i);
        }
    };
    for (int i = 0; i < list.size(); ++i) {
        if (!list[i]->Is<TfrxMasterData>())
            continue;
        TfrxBand *master = list[i];
        list.removeAt(i);
        if (DataSetOf(master))
            pageSubBands->Add(master);
        collect(master, i);
        --i;
    }
    for (TfrxBand *band : list)
        errors->Add(LinkError("enBandPos", band));
}

void TfrxEngine::RunReportPages()
{
    OnFirstReportPage = true;
    auto runAll = [this]() {
        for (TfrxReportPage *page : ReportPagesOf(FReportObject)) {
            if (page->IsSubReport() || !page->Visible())
                continue;
            ActivePage = page;
            RunPage(page);
            if (FReportObject->Terminated())
                break;
            OnFirstReportPage = false;
        }
    };
    if (TfrxDataSet *ds = FReportObject->DataSet()) {
        ds->First();
        while (!ds->Eof() && !FReportObject->Terminated()) {
            runAll();
            ds->Next();
        }
    } else {
        runAll();
    }
}

void TfrxEngine::RunPage(TfrxReportPage *page)
{
    if (page->IsSubReport()) {
        ShowDataBands(page);
        return;
    }
    AtFirstBand = true;
    if (TfrxDataSet *ds = page->DataSet()) {
        ds->First();
        while (!ds->Eof() && !FReportObject->Terminated()) {
            RunPageOnce();
            ds->Next();
        }
    } else {
        for (int i = 0; i < page->PageCount() && !FReportObject->Terminated(); ++i)
            RunPageOnce();
    }
}

void TfrxEngine::RunPageOnce()
{
    TfrxReportPage *page = ActivePage;
    if (!CanShow(page, FReportObject->EngineOptions()->PrintIfEmpty))
        return;
    InitPage();

    // The page's own objects (not bands) print once through a temporary band over the page; they
    // return to the page in their places afterwards.
    QList<TfrxComponent *> children;
    bool hasObjects = false;
    for (int i = 0; i < page->ChildCount(); ++i) {
        children << page->Child(i);
        if (!page->Child(i)->AsBand() && ClassCast<TfrxView>(page->Child(i)))
            hasObjects = true;
    }
    if (hasObjects) {
        TfrxNullBand nullBand(nullptr);
        nullBand.SetBounds(0, CurY, PageWidth, GetPageHeight());
        for (TfrxComponent *child : children)
            if (!child->AsBand() && ClassCast<TfrxView>(child))
                child->SetParent(&nullBand);
        const Extended y = CurY;
        struct Restore {
            QList<TfrxComponent *> &children;
            TfrxReportPage *page;
            ~Restore()
            {
                for (TfrxComponent *child : children) {
                    child->SetParent(nullptr);
                    child->SetParent(page);
                }
            }
        } restore{children, page};
        ShowBand(&nullBand);
        CurY = y;
    }

    if (FReportObject->OnManualBuild)
        FReportObject->OnManualBuild(page);
    else if (page->OnManualBuild.trimmed().isEmpty())
        ShowDataBands(page);

    AtLastPage = true;
    if (page->EndlessHeight || page->EndlessWidth)
        UpdateEndlessSize(FooterHeight() + CurY);
    EndPage();
    AtLastPage = false;
}

void TfrxEngine::UpdateEndlessSize(Extended bodyHeight)
{
    TfrxReportPage *page = ActivePage;
    const Extended width = page->EndlessWidth ? (page->LeftMargin + page->RightMargin) * fr01cm + PageWidth
                                              : page->PaperWidth() * fr01cm;
    const Extended height = page->EndlessHeight ? bodyHeight + (page->TopMargin + page->BottomMargin) * fr01cm
                                                : page->PaperHeight() * fr01cm;
    PreviewPages()->UpdatePageDimensions(page, width, height);
}

void TfrxEngine::InitPage()
{
    TfrxReportPage *page = ActivePage;
    TfrxCustomPreviewPages *pages = PreviewPages();
    FHeaders->Clear();
    TfrxBand *title = FindBand(TfrxReportTitle::StaticClass());
    TfrxBand *header = FindBand(TfrxPageHeader::StaticClass());
    for (TfrxBand *band : page->TitleBeforeHeader ? QList<TfrxBand *>{title, header} : QList<TfrxBand *>{header, title})
        if (band)
            FHeaders->AddItem(band, 0, 0);

    SetPageHeight((page->PaperHeight() - page->TopMargin - page->BottomMargin) * fr01cm);
    PageWidth = (page->PaperWidth() - page->LeftMargin - page->RightMargin) * fr01cm;
    CurX = 0;
    CurY = 0;
    CurColumn = 1;
    PageLeft = 0;
    AtFirstPage = true;
    AtLastPage = false;
    OutlineRoot();

    if (page->ResetPageNumbers)
        pages->ResetLogicalPageNumber();
    if (pages->GetCount() > 0 && page->PrintOnPreviousPage) {
        pages->CurrentPage = pages->GetCount() - 1;
        CurY = pages->GetLastY(0);
        FHeaders->RemoveItem(title);
        ShowBand(TfrxReportTitle::StaticClass());
    } else {
        AddPage();
    }
    if (OnFirstReportPage)
        pages->RunFirstPage = pages->CurrentPage;

    ColumnTopY = CurY;
    TfrxBand *columnHeader = FindBand(TfrxColumnHeader::StaticClass());
    ShowBand(columnHeader);
    if (columnHeader)
        FHeaders->AddItem(columnHeader, 0, 0);
    FHeaders->RemoveItem(title);
    FirstBandTop = CurY;
    AddPageOutline();
}

bool TfrxEngine::CanShow(TfrxComponent *pageOrBand, bool printIfEmpty)
{
    if (printIfEmpty)
        return true;
    TList *subBands = nullptr;
    if (auto *page = ClassCast<TfrxReportPage>(pageOrBand))
        subBands = page->SubBands();
    else if (TfrxBand *band = pageOrBand->AsBand())
        subBands = band->SubBands();
    if (!subBands || subBands->Count() == 0)
        return pageOrBand->AsBand() != nullptr;
    bool result = false;
    for (int i = 0; i < subBands->Count(); ++i) {
        auto *band = subBands->Item<TfrxDataBand>(i);
        TfrxDataSet *ds = band->DataSet();
        if (!ds)
            continue;
        ds->First();
        while (!ds->Eof()) {
            if (CanShow(band, band->PrintIfDetailEmpty)) {
                result = true;
                break;
            }
            ds->Next();
        }
    }
    return result;
}

void TfrxEngine::ShowDataBands(TfrxComponent *pageOrBand, bool vertical)
{
    Pump();
    if (FReportObject->Terminated())
        return;
    TfrxCustomPreviewPages *pages = PreviewPages();
    // The row top and the column position serve data bands of several columns.
    Extended rowTop = CurY;
    int footerPos = 0;
    int footerPage = -1;
    Extended footerY = -1;
    int columnPos = 0;
    // Closes a row of columns; a row moved to a new page is kept with the footer from its new place.
    auto closeColumnsRow = [&](TfrxDataBand *band) {
        ColumnsRowMoved = false;
        CheckBandColumns(band, columnPos, rowTop);
        if (ColumnsRowMoved && band->KeepFooter) {
            footerPos = ColumnsRowPos;
            footerY = ColumnsRowTop;
            footerPage = pages->CurrentPage;
        }
    };

    TList *subBands = nullptr;
    if (auto *page = ClassCast<TfrxReportPage>(pageOrBand))
        subBands = vertical ? page->VSubBands() : page->SubBands();
    else
        subBands = pageOrBand->AsBand()->SubBands();
    // The list may not change while it is walked; a copy keeps the walk safe anyway.
    QList<TfrxDataBand *> bands;
    for (int i = 0; i < subBands->Count(); ++i)
        bands << subBands->Item<TfrxDataBand>(i);

    for (TfrxDataBand *band : bands) {
        TfrxDataSet *ds = band->DataSet();
        if (!ds)
            continue;
        auto *group = static_cast<TfrxGroupHeader *>(band->GroupBand);
        ds->First();
        band->RowNo = 1;
        band->RowNoThrough = 1;
        if (band->Columns > 1)
            band->SetCurColumn(1);
        ResetSuppressValues(band);
        bool firstRow = true;
        bool shown = false;
        bool rowKept = false;
        // The block that keeps the last row with the data footer, begun with the row (0: none).
        int lastRowBlock = 0;

        while (!ds->Eof()) {
            if ((band->RowCount() != 0 && band->RowCount() < band->RowNo) || FReportObject->Terminated())
                break;
            if (CanShow(band, band->PrintIfDetailEmpty)) {
                shown = true;
                bool rowBlock = false;
                if (firstRow) {
                    if (band->KeepHeader && band->HeaderBand) {
                        if (AtFirstBand)
                            AtFirstBand = !TitleOnFirstBand;
                        KeepWithHeader = !AtFirstBand;
                        StartKeep(band);
                    }
                    AddToHeaderList(band->HeaderBand);
                    ShowBand(band->HeaderBand);
                    if (band->KeepTogether)
                        rowBlock = StartKeep(band);
                } else if (band->KeepTogether && !group) {
                    rowBlock = StartKeep(band);
                }
                if (group) {
                    if (firstRow)
                        InitGroups(band, group, true, 0);
                    else
                        CheckGroups(band, group, rowTop, columnPos);
                }
                // Under groups each row is kept with its details too, inside its groups' blocks.
                rowKept = band->KeepTogether && group && StartKeep(band);
                if (band->KeepFooter)
                {
                    // A later cell of columns is kept with the row of columns it ends: the footers
                    // follow below the row's tallest cell, and a block begun at the cell would, moved,
                    // take them along shifted by the cell's place in the row.
                    footerPos = band->Columns > 1 && band->CurColumn() > 1 ? columnPos : pages->GetCurPosition();
                    footerPage = pages->CurrentPage;
                    footerY = CurY;
                    // The last row's details may break the page before the footer comes: where the
                    // row is known to be the last (without moving the dataset), the block that keeps
                    // it with the footer begins here, or the row's own kept block goes on to the
                    // footer. A first row kept with the data header (whose block ends with the row)
                    // and a row of columns are kept with the footer from where they began, while
                    // that is on the footer's page.
                    const bool keepHeader = firstRow && band->KeepHeader && band->HeaderBand;
                    const bool lastRow = (band->RowCount() != 0 && band->RowCount() <= band->RowNo) || AtLastRow(ds);
                    if (band->FooterBand && !band->FooterAfterEach && band->Columns <= 1 && !keepHeader && lastRow &&
                        ((group ? rowKept : rowBlock) || StartKeep(band)))
                        lastRowBlock = KeepBlocksOpened;
                }
                if (band->Columns > 1 && band->CurColumn() == 1)
                    columnPos = pages->GetCurPosition();

                rowTop = CurY;
                BandLine = band->RowNo;
                BandLineThrough = band->RowNoThrough;
                ColumnsRowTop = rowTop;
                ColumnsRowPos = columnPos;
                ShowBand(band);
                // A cell printed in parts began a row of its own.
                if (band->Columns > 1) {
                    rowTop = ColumnsRowTop;
                    columnPos = ColumnsRowPos;
                }
                KeepWithHeader = false;
                NotifyObjects(band);
                if (firstRow && band->KeepHeader && band->HeaderBand)
                    EndKeep(band);

                firstRow = false;
                FRowPath.emplace_back(band->Name(), band->RowNoThrough);
                ++band->RowNo;
                ++band->RowNoThrough;
                closeColumnsRow(band);
                AddBandOutline(band);
                ShowDataBands(band);
                FRowPath.pop_back();
                OutlineUp(band);
                AtFirstBand = false;
                if (band->FooterAfterEach)
                    ShowBand(band->FooterBand);
            }
            if (band->KeepTogether && (!group || rowKept) && !lastRowBlock)
                EndKeep(band);
            rowKept = false;
            ds->Next();
        }

        if (shown && band->Columns > 1) {
            band->SetCurColumn(band->Columns);
            closeColumnsRow(band);
        }
        if (shown) {
            // The last row is kept with the data footer, and so with the group footers between
            // (from where the row began, while that is on this page).
            const bool keepFooter = band->KeepFooter && !band->FooterAfterEach && band->FooterBand;
            auto lastRowBlockOpen = [&]() {
                return KeepActive && lastRowBlock != 0 &&
                       (KeepBlockNumber == lastRowBlock ||
                        std::any_of(FInnerKeeps.begin(), FInnerKeeps.end(),
                                    [&](const InnerKeep &keep) { return keep.Number == lastRowBlock; }));
            };
            auto keepFromLastRow = [&]() {
                if (keepFooter && lastRowBlockOpen())
                    return true;
                const bool onPage = pages->CurrentPage == footerPage;
                return keepFooter && StartKeep(band, onPage ? footerPos : 0, onPage ? footerY : -1);
            };
            const bool otherBlock = KeepActive && KeepBlockNumber != lastRowBlock;
            // The groups the last row ends wait for the data footer kept with it: their kept blocks
            // go on, and their headers stay to be reprinted above the block should it move.
            const bool footerKept = keepFromLastRow();
            const qsizetype waiting = FGroupsAwaitingFooter.size();
            if (group)
                ShowGroupFooters(group, 0, band, footerKept);
            auto endWaitingGroups = [&]() {
                for (qsizetype i = waiting; i < FGroupsAwaitingFooter.size(); ++i) {
                    auto *header = static_cast<TfrxGroupHeader *>(FGroupsAwaitingFooter[i]);
                    RemoveFromHeaderList(header);
                    if (header->KeepTogether)
                        EndKeep(header);
                }
                FGroupsAwaitingFooter.resize(waiting);
            };
            // A break among the group footers ended the blocks: what follows holds no row of theirs.
            if (!KeepActive)
                endWaitingGroups();
            // A block still open around the data footer that holds none of the band's rows takes the
            // footer alone to a new page. The band's own block (its last row kept with the footer, open
            // alone once the block around it moved) does hold a row: the header stays to be reprinted.
            if (KeepActive && otherBlock && KeepBlockBand != band && !FGroupsAwaitingFooter.contains(KeepBlockBand))
                RemoveFromHeaderList(band->HeaderBand);
            // A group's block that ended with its footers took the footer's with it: it begins again.
            if (keepFooter && !KeepActive)
                keepFromLastRow();
            if (!band->FooterAfterEach) {
                PrintingFooter = true;
                ShowBand(band->FooterBand);
                if (band->KeepFooter)
                    EndKeep(band);
                PrintingFooter = false;
            }
            endWaitingGroups();
            RemoveFromHeaderList(band->HeaderBand);
            if (group && band->KeepTogether)
                EndKeep(band);
        }
        if (FReportObject->Terminated())
            break;
        AtFirstBand = false;
    }
}

// ---- groups ----

void TfrxEngine::InitGroups(TfrxDataBand *band, TfrxGroupHeader *group, bool reset, int from)
{
    TList *chain = group->SubBands();
    for (int i = from; i < chain->Count(); ++i) {
        auto *header = chain->Item<TfrxGroupHeader>(i);
        if (reset) {
            header->RowNo = 1;
            header->RowNoThrough = 1;
            ResetSuppressValues(header);
        } else {
            ++header->RowNo;
            if (i + 1 < chain->Count())
                chain->Item<TfrxGroupHeader>(i + 1)->RowNo = 0;
            ++header->RowNoThrough;
        }
    }
    CheckDrill(band, group);
    // An inner group that starts a new page, beginning with the outer group, is the first of that
    // group and does not break itself: the page breaks before the outer group's header, which goes
    // with it (an outer group that starts a new page breaks by itself).
    if (!reset && !InAddPage && !CaptureBand && !chain->Item<TfrxGroupHeader>(from)->StartNewPage)
        for (int i = from + 1; i < chain->Count(); ++i) {
            auto *inner = chain->Item<TfrxGroupHeader>(i);
            if (!inner->StartNewPage || !inner->Visible())
                continue;
            BreakingBand = chain->Item<TfrxGroupHeader>(from);
            if (inner->ResetPageNumbers)
                PreviewPages()->ResetLogicalPageNumber();
            BreakAllKeep();
            NewPage();
            BreakingBand = nullptr;
            break;
        }
    for (int i = from; i < chain->Count(); ++i) {
        auto *header = chain->Item<TfrxGroupHeader>(i);
        BandLine = header->RowNo;
        BandLineThrough = header->RowNoThrough;
        FReportObject->CurrentObjectName = header->Name();
        header->LastGroupValue = FReportObject->Calc(header->Condition);
        if (header->KeepTogether)
            StartKeep(header);
        ShowBand(header);
        AddBandOutline(header);
        AddToHeaderList(header);
    }
}

void TfrxEngine::CheckGroups(TfrxDataBand *band, TfrxGroupHeader *group, Extended rowTop, int columnPos)
{
    CheckDrill(band, group);
    TList *chain = group->SubBands();
    for (int i = 0; i < chain->Count(); ++i) {
        auto *header = chain->Item<TfrxGroupHeader>(i);
        FReportObject->CurrentObjectName = header->Name();
        const Variant value = FReportObject->Calc(header->Condition);
        if (VarCompareValue(value, header->LastGroupValue) == vrEqual)
            continue;
        // Footers see the last row of the group that ends, and so do the headers reprinted when
        // its last row of columns, which closes before them, moves to a new page.
        TfrxDataSet *ds = band->DataSet();
        bool steppedBack = true;
        try {
            ds->Prior();
        } catch (const Exception &) {
            steppedBack = false;
        }
        if (band->Columns > 1 && band->CurColumn() > 1) {
            band->SetCurColumn(band->Columns);
            CheckBandColumns(band, columnPos, rowTop);
        }
        ShowGroupFooters(group, i, band);
        if (steppedBack)
            ds->Next();
        InitGroups(band, group, false, i);
        band->RowNo = 1;
        ResetSuppressValues(band);
        break;
    }
}

void TfrxEngine::ShowGroupFooters(TfrxGroupHeader *group, int from, TfrxDataBand *band, bool awaitFooter)
{
    TList *chain = group->SubBands();
    auto shown = [&](int i) -> TfrxBand * {
        auto *footer = static_cast<TfrxGroupFooter *>(chain->Item<TfrxGroupHeader>(i)->FooterBand);
        return footer && !(footer->HideIfSingleDataRecord && band->RowNo < 3) ? footer : nullptr;
    };
    // Footers that wait for the data footer: a block kept with them moves to a new page only
    // where the footers still to come fit too (else it breaks above the last row).
    Extended toCome = 0;
    if (awaitFooter) {
        toCome = band->FooterBand->Visible() ? band->FooterBand->Height() : 0;
        for (int i = from; i < chain->Count(); ++i)
            if (TfrxBand *footer = shown(i); footer && footer->Visible())
                toCome += footer->Height();
    }
    for (int i = chain->Count() - 1; i >= from; --i) {
        auto *header = chain->Item<TfrxGroupHeader>(i);
        if (TfrxBand *footer = header->FooterBand) {
            if (!shown(i)) {
                FAggregates->Reset(footer);
            } else {
                if (awaitFooter && footer->Visible())
                    toCome -= footer->Height();
                ValueScope<Extended> after(FootersToCome, toCome);
                ShowBand(footer);
            }
        }
        OutlineUp(header);
        if (awaitFooter) {
            FGroupsAwaitingFooter << header;
            continue;
        }
        RemoveFromHeaderList(header);
        if (header->KeepTogether)
            EndKeep(header);
    }
}

void TfrxEngine::CheckDrill(TfrxDataBand *band, TfrxGroupHeader *group)
{
    TList *chain = group->SubBands();
    for (int i = 0; i < chain->Count(); ++i) {
        auto *header = chain->Item<TfrxGroupHeader>(i);
        if (!header->DrillDown)
            continue;
        QString name;
        for (const auto &[bandName, row] : FRowPath)
            name += bandName + u'.' + QString::number(row) + u'.';
        name += header->Name() + u'.' + QString::number(header->RowNoThrough);
        header->DrillName = name;
        bool expanded = FReportObject->DrillState()->IndexOf(name) >= 0;
        if (header->ExpandDrillDown)
            expanded = !expanded;
        if (!group->ShowChildIfDrillDown && header->Child())
            header->Child()->SetVisible(expanded);
        for (int k = i + 1; k < chain->Count(); ++k) {
            auto *deeper = chain->Item<TfrxBand>(k);
            deeper->SetVisible(expanded);
            if (deeper->FooterBand)
                deeper->FooterBand->SetVisible(expanded);
        }
        band->SetVisible(expanded);
        if (!header->ShowFooterIfDrillDown && header->FooterBand)
            header->FooterBand->SetVisible(expanded);
        if (!expanded)
            break;
    }
}

void TfrxEngine::ResetSuppressValues(TfrxBand *band)
{
    for (int i = 0; i < band->ChildCount(); ++i)
        if (auto *memo = ClassCast<TfrxCustomMemoView>(band->Objects()->Item<TfrxComponent>(i)))
            memo->ResetSuppress();
}

void TfrxEngine::NotifyObjects(TfrxBand *band)
{
    for (int i = 0; i < NotifyList()->Count(); ++i)
        NotifyList()->Item<TfrxComponent>(i)->OnNotify(band);
}

TfrxBand *TfrxEngine::FindBand(TClass bandClass)
{
    return ActivePage ? ActivePage->FindBand(bandClass) : nullptr;
}

void TfrxEngine::AddToHeaderList(TfrxBand *band)
{
    if (!band)
        return;
    auto *header = ClassCast<TfrxHeader>(band);
    auto *group = ClassCast<TfrxGroupHeader>(band);
    if ((header && header->ReprintOnNewPage) || (group && group->ReprintOnNewPage)) {
        // The innermost keep block the band is printed in.
        const int block = !KeepActive ? 0 : FInnerKeeps.empty() ? KeepBlockNumber : FInnerKeeps.back().Number;
        (band->Vertical ? VerticalHeaders : FHeaders)->AddItem(band, PageLeft, block);
    }
}

void TfrxEngine::RemoveFromHeaderList(TfrxBand *band)
{
    if (band)
        (band->Vertical ? VerticalHeaders : FHeaders)->RemoveItem(band);
}

// ---- outline ----

void TfrxEngine::AddPageOutline()
{
    TfrxCustomOutline *outline = PreviewPages()->Outline();
    if (!outline || ActivePage->OutlineText.isEmpty())
        return;
    OutlineRoot();
    FReportObject->CurrentObjectName = ActivePage->Name();
    outline->AddItem(VarToStr(FReportObject->Calc(ActivePage->OutlineText)), 0);
}

void TfrxEngine::AddBandOutline(TfrxBand *band)
{
    TfrxCustomOutline *outline = PreviewPages()->Outline();
    if (!outline || band->OutlineText.isEmpty() || !band->Visible())
        return;
    FReportObject->CurrentObjectName = band->Name();
    const QString text = VarToStr(FReportObject->Calc(band->OutlineText));
    if (band->Vertical) {
        // A cell stands in the band it was made for, which is placed later (perhaps on the next
        // page): its item waits for that.
        if (FCellOutline)
            FCellOutline->append({text, int(VerticalPageBreaks.size()) - 1});
        return;
    }
    const Extended height = band->Stretched ? band->PrintedHeight : band->Height();
    outline->AddItem(text, OutlineTop(CurY - height));
}

void TfrxEngine::AddCellOutline(const QList<CellOutlineStep> &steps, int firstPage, Extended top, bool sideBySide,
                                int slice)
{
    TfrxCustomOutline *outline = PreviewPages()->Outline();
    if (!outline || steps.isEmpty())
        return;
    TfrxCustomPreviewPages *pages = PreviewPages();
    const int current = pages->CurrentPage;
    // Whether each open item was added, so that the step up of one left out is left out too.
    QList<bool> open;
    for (const CellOutlineStep &step : steps) {
        if (step.Slice < 0) {
            if (open.isEmpty() || open.takeLast())
                outline->LevelUp();
            continue;
        }
        const bool taken = slice < 0 || step.Slice == slice;
        open << taken;
        if (!taken)
            continue;
        pages->CurrentPage = sideBySide ? std::min(firstPage + step.Slice, pages->GetCount() - 1) : firstPage;
        outline->AddItem(step.Text, OutlineTop(std::max(top, Extended(0))));
    }
    pages->CurrentPage = current;
}

void TfrxEngine::OutlineRoot()
{
    if (TfrxCustomOutline *outline = PreviewPages()->Outline())
        outline->LevelRoot();
}

void TfrxEngine::OutlineUp(TfrxBand *band)
{
    TfrxCustomOutline *outline = PreviewPages()->Outline();
    if (!outline || band->OutlineText.isEmpty())
        return;
    if (!band->Vertical)
        outline->LevelUp();
    else if (FCellOutline)
        FCellOutline->append({QString(), -1});
}

// ---- sizes ----

Extended TfrxEngine::HeaderHeight()
{
    Extended result = 0;
    for (TClass cls : {TfrxColumnHeader::StaticClass(), TfrxPageHeader::StaticClass()})
        for (TfrxBand *band = FindBand(cls); band; band = band->Child())
            result += band->Height();
    return result;
}

Extended TfrxEngine::FooterHeight()
{
    Extended result = 0;
    for (TClass cls : {TfrxColumnFooter::StaticClass(), TfrxPageFooter::StaticClass()})
        if (TfrxBand *band = FindBand(cls))
            result += band->Height();
    return result;
}

Extended TfrxEngine::FreeSpace()
{
    if (ActivePage && ActivePage->EndlessHeight)
        return 1000000;
    if (ReservedFooterHeight != 0)
        return GetPageHeight() - ReservedFooterHeight - CurY;
    return GetPageHeight() - FooterHeight() - CurY;
}

// ---- showing bands ----

void TfrxEngine::ShowBand(TClass bandClass)
{
    ShowBand(FindBand(bandClass));
}

void TfrxEngine::ShowBand(TfrxBand *band)
{
    if (!band)
        return;
    // KeepChild ends only the block it opened: a row kept together with its details goes on.
    const bool keepChild = band->KeepChild && StartKeep(band);
    DoShow(band);
    TfrxDataBand *data = AsDataBand(band);
    if (band->Child() && (band->Visible() || band->PrintChildIfInvisible) && !(data && data->CurColumn() > 1))
        ShowBand(band->Child());
    if (keepChild)
        EndKeep(band);
    if (data)
        FAggregates->AddValue(band, 0);
}

void TfrxEngine::DoShow(TfrxBand *band)
{
    if (band->Vertical) {
        ShowVCell(band);
        return;
    }
    // The cells of a band with vertical cells, and where they pass to the next page side by side.
    // A band printed while another one's cells are made (a header reprinted on a new page) keeps
    // the other's state.
    TfrxBand *const outerMaster = VerticalMaster;
    QList<int> breaks;
    const bool hasCells = band->HasVerticalCells && !band->Is<TfrxPageHeader>();
    const bool allowSplit = band->AllowSplit;
    struct Master {
        TfrxEngine *engine;
        TfrxBand *band;
        TfrxBand *outer;
        bool allowSplit;
        ~Master()
        {
            engine->VerticalMaster = outer;
            band->AllowSplit = allowSplit;
        }
    } master{this, band, outerMaster, allowSplit};
    QList<CellOutlineStep> cellOutline;
    if (hasCells) {
        band->AllowSplit = false;
        ValueScope<QList<CellOutlineStep> *> collect(FCellOutline, &cellOutline);
        ShowVBands(band);
        breaks = VerticalPageBreaks;
    } else {
        VerticalMaster = nullptr;
    }

    TfrxDataBand *data = AsDataBand(band);
    const bool isNull = band->Is<TfrxNullBand>();
    // The first row or group of a run never breaks before itself.
    const bool counted = data || band->Is<TfrxGroupHeader>();
    if (!InAddPage && band->Visible() && band->StartNewPage && !CaptureBand && (!counted || band->RowNo != 1)) {
        BreakingBand = band;
        if (auto *group = ClassCast<TfrxGroupHeader>(band); group && group->ResetPageNumbers)
            PreviewPages()->ResetLogicalPageNumber();
        // A break asked for inside a kept block wins: what is printed stays where it is.
        BreakAllKeep();
        NewPage();
        BreakingBand = nullptr;
    }

    Stretch(band);
    struct Un {
        TfrxEngine *engine;
        TfrxBand *band;
        TfrxBand *master;
        ~Un()
        {
            engine->VerticalMaster = master;
            engine->UnStretch(band);
        }
    } un{this, band, VerticalMaster};
    band->PrintedHeight = band->Height();

    bool split = false;
    // A cell of a data band's columns that no page body holds is printed in parts, as a row of its
    // own: the row before it closes, and the rows after it begin below its last part.
    bool columnCell = data && data->Columns > 1;
    const bool cellInParts = columnCell && band->Visible() && !InAddPage && !CaptureBand && !band->HasVerticalCells &&
                             FreeSpace() < band->Height() && band->Height() > NewPageBody(0, band);
    if (cellInParts) {
        if (data->CurColumn() > 1) {
            data->SetCurColumn(data->Columns);
            CheckBandColumns(data, ColumnsRowPos, ColumnsRowTop);
        }
        ColumnsRowTop = CurY;
        ColumnsRowPos = PreviewPages()->GetCurPosition();
        columnCell = false;
    }
    // A band reprinted at the top of a new page or column (page header, column header, repeated
    // headers) stays where it falls, overflowing the body: breaking again would reprint it on the
    // next page without end.
    if (band->Visible() && !columnCell && !band->Is<TfrxOverlay>() && !isNull &&
        FreeSpace() < band->Height() && !InAddPage && !CaptureBand) {
        // Again while kept blocks move before it: a band that does not fit under the block that
        // moved goes on with the block inside it that is still open, then alone.
        for (bool again = true; again;) {
            again = false;
            // Taller than the body a new page has under its headers: no break makes it fit.
            const bool tallerThanPage = band->Height() > NewPageBody(0, band) && !band->HasVerticalCells;
            if ((band->AllowSplit && !KeepActive) || tallerThanPage) {
                // Its parts reach no lower than its objects: a band whose objects all fit the body
                // a new page has is printed in one part as high as they reach, and is kept with
                // the blocks around it as a band of that height.
                const Extended reach = ObjectsBottom(band);
                const bool onePart = tallerThanPage && reach <= NewPageBody(0, band);
                // A band that may not split starts on a fresh column or page, unless it is the first
                // row (or its one part fits here).
                bool fresh = false;
                const bool fitsHere = onePart && FreeSpace() >= reach;
                if (((!band->AllowSplit && band->RowNoThrough > 1 && !band->StartNewPage) || onePart) && !fitsHere) {
                    CurrentBand = band;
                    ValueScope<Extended> pending(PendingHeight, onePart ? reach : band->Height());
                    NewColumn();
                    fresh = true;
                }
                // Printed in parts, the band spans pages: no block around it can be kept (one
                // moved while it is printed would take its first parts along).
                if (!onePart || FreeSpace() < reach)
                    BreakAllKeep();
                DrawSplit(band, fresh);
                split = true;
            } else if (!(band->Is<TfrxChild>() && InPageHeader)) {
                if (!KeepActive) {
                    CheckSuppress(band);
                    band->PrintedHeight = band->Height();
                }
                const bool blockMoves = KeepActive;
                {
                    ValueScope<Extended> pending(PendingHeight, band->Height());
                    NewColumn();
                }
                if (FreeSpace() < band->Height()) {
                    // A block that moved may leave no room; one given up leaves the new page
                    // with nothing but the headers reprinted on it, which give way to the band
                    // there rather than be reprinted alone on yet another page.
                    if (blockMoves && !OnlyReprintedHeaders()) {
                        again = true;
                    } else {
                        // Headers taller than foreseen: the band is printed in parts from here.
                        DrawSplit(band, true);
                        split = true;
                    }
                }
            }
        }
    }

    if (cellInParts) {
        data->SetCurColumn(data->Columns);
        data->ColumnsBottom = CurY;
    }
    // An invisible band takes no room (a collapsed group's details leave no gap).
    if (band->Visible() && !split) {
        if (!isNull) {
            band->SetLeft(data && data->Columns > 1 ? band->Left() + CurX : CurX);
            band->SetTop(CurY);
        }
        TfrxCustomPreviewPages *pages = PreviewPages();
        if (CaptureBand) {
            // Printed on the parent: a copy of the band with its objects is collected.
            auto *copy = static_cast<TfrxComponent *>(band->ClassType()->CreateComponent(nullptr));
            copy->AssignAll(band);
            CopySourceLinks(band, copy);
            copy->SetParent(CaptureBand);
        } else if (!InAddPage || !pages->BandExists(band)) {
            if (hasCells)
                OutputVSlices(band, breaks);
            else
                pages->AddObject(band);
        }
        // The cells' items point at the band where it stands, on the page of each cell.
        AddCellOutline(cellOutline, pages->CurrentPage, CurY, !CaptureBand);
        CurY += band->Height();
    }
    // The cells' rows count where the band was placed, after any break before it.
    FAggregates->CommitCells();
    FAggregates->Reset(band);
    if (band->Visible())
        CheckSubReports(band);
}

void TfrxEngine::Stretch(TfrxBand *band)
{
    CurrentBand = band;
    // A band's cells are evaluated already, after its own event (ShowVBands).
    const bool master = band == VerticalMaster;
    if (!master) {
        FReportObject->CurrentObjectName = band->Name();
        band->BeforePrint();
        FReportObject->DoBeforePrint(band);
    }

    const bool bandVisible = band->Visible();
    QList<TfrxSubreport *> onParent;
    const int evaluated = master ? std::min(band->TemplateObjectCount, band->ChildCount()) : band->ChildCount();
    for (int i = 0; i < evaluated; ++i) {
        auto *object = ClassCast<TfrxReportComponent>(band->Objects()->Item<TfrxComponent>(i));
        if (!object)
            continue;
        if (auto *sub = ClassCast<TfrxSubreport>(object); sub && sub->PrintOnParent)
            onParent << sub;
        FReportObject->CurrentObjectName = object->Name();
        object->BeforePrint();
        if (!bandVisible)
            continue;
        FReportObject->DoBeforePrint(object);
        if (!object->Visible())
            continue;
        object->GetData();
        if (auto *stretchable = ClassCast<TfrxStretcheable>(object);
            stretchable && stretchable->StretchMode != smDontStretch) {
            const Extended height = stretchable->CalcHeight();
            if (height > stretchable->Height()) {
                stretchable->GrowBy = height - stretchable->Height();
                stretchable->SetHeight(height);
            } else {
                stretchable->GrowBy = 0;
            }
        }
    }
    if (!bandVisible)
        return;
    ShiftObjects(band);
    if (!onParent.isEmpty())
        PrintOnParent(band, onParent);

    Extended bottom = 0;
    for (int i = 0; i < band->ChildCount(); ++i) {
        TfrxComponent *object = band->Objects()->Item<TfrxComponent>(i);
        bottom = std::max(bottom, object->Top() + object->Height());
    }
    // A dot-matrix text's bottom frame line lies half a row below it: the band keeps a row for it.
    bool framedBottom = false;
    for (int i = 0; i < band->ChildCount() && !framedBottom; ++i) {
        TfrxComponent *object = band->Objects()->Item<TfrxComponent>(i);
        framedBottom = frxDMPBottomFramed(object) && !frxDiffers(object->Top() + object->Height(), bottom);
    }
    if (framedBottom)
        bottom += fr1CharY;
    if (band->Stretched)
        band->SetHeight(bottom);
    FReportObject->CurrentObjectName = band->Name();
    for (int i = 0; i < band->ChildCount(); ++i)
        if (auto *stretchable = ClassCast<TfrxStretcheable>(band->Objects()->Item<TfrxComponent>(i));
            stretchable && stretchable->StretchMode == smMaxHeight)
            stretchable->SetHeight(bottom - stretchable->Top() - (frxDMPBottomFramed(stretchable) ? fr1CharY : 0));
}

void TfrxEngine::UnStretch(TfrxBand *band)
{
    // Of a band with cells, only its own objects were evaluated.
    const int evaluated = band == VerticalMaster && band->TemplateObjectCount >= 0
                              ? std::min(band->TemplateObjectCount, band->ChildCount())
                              : band->ChildCount();
    if (band->Visible())
        for (int i = 0; i < evaluated; ++i)
            if (auto *object = ClassCast<TfrxReportComponent>(band->Objects()->Item<TfrxComponent>(i))) {
                FReportObject->CurrentObjectName = object->Name();
                FReportObject->DoAfterPrint(object);
            }
    for (int i = 0; i < evaluated; ++i)
        if (auto *object = ClassCast<TfrxReportComponent>(band->Objects()->Item<TfrxComponent>(i)))
            object->AfterPrint();
    FReportObject->DoAfterPrint(band);
    band->AfterPrint();
    // Objects added at run time (the views of subreports printed on the band) go.
    if (band->TemplateObjectCount >= 0) {
        while (band->ChildCount() > band->TemplateObjectCount)
            delete band->Objects()->Item<TfrxComponent>(band->ChildCount() - 1);
        band->TemplateObjectCount = -1;
    }
}

// ---- pages and columns ----

void TfrxEngine::AddPage()
{
    TfrxCustomPreviewPages *pages = PreviewPages();
    ReservedFooterHeight = 0;
    pages->AddPage(ActivePage);
    CurY = 0;
    if (auto *overlay = static_cast<TfrxOverlay *>(FindBand(TfrxOverlay::StaticClass())); overlay && !overlay->PrintOnTop)
        ShowBand(overlay);
    CurY = 0;
    ColumnTopY = 0;

    const Extended savedX = CurX;
    FReprinted = {pages->CurrentPage, -1, -1, 0};
    for (int i = 0; i < FHeaders->Count(); ++i) {
        TfrxHeaderListItem &item = FHeaders->Items(i);
        TfrxBand *band = item.ItemBand;
        CurX = item.ItemLeft;
        if (!band || band == BreakingBand)
            continue;
        if (auto *pageHeader = ClassCast<TfrxPageHeader>(band); pageHeader && AtFirstPage && !pageHeader->PrintOnFirstPage) {
            if (pageHeader->PrintChildIfInvisible) {
                FlagScope inAddPage(InAddPage, true);
                FlagScope inPageHeader(InPageHeader, true);
                ShowBand(pageHeader->Child());
            }
            continue;
        }
        if (!Reprints(item, MovingKeepBlock, BandBeforeBreak))
            continue;

        const int line = BandLine;
        const int lineThrough = BandLineThrough;
        band->Overflow = true;
        BandLine = band->RowNo;
        BandLineThrough = band->RowNoThrough;
        const bool isTitle = band->Is<TfrxReportTitle>();
        if (isTitle)
            item.ItemBand = nullptr;
        if (FReprinted.From < 0 && (band->Is<TfrxHeader>() || band->Is<TfrxGroupHeader>())) {
            FReprinted.From = pages->GetCurPosition();
            FReprinted.Top = CurY;
        }
        {
            FlagScope inAddPage(InAddPage, true);
            FlagScope inPageHeader(InPageHeader, band->Is<TfrxPageHeader>());
            ShowBand(band);
        }
        if (band->Is<TfrxPageHeader>())
            ColumnTopY = band->PrintedHeight;
        if (isTitle && AtFirstBand)
            TitleOnFirstBand = true;
        band->Overflow = false;
        BandLine = line;
        BandLineThrough = lineThrough;
    }
    if (FReprinted.From >= 0)
        FReprinted.To = pages->GetCurPosition();
    CurX = savedX;
}

bool TfrxEngine::OnlyReprintedHeaders()
{
    TfrxCustomPreviewPages *pages = PreviewPages();
    return FReprinted.Page == pages->CurrentPage && FReprinted.To > FReprinted.From && FReprinted.From >= 0 &&
           pages->GetCurPosition() == FReprinted.To;
}

void TfrxEngine::ReprintedHeadersGiveWay()
{
    PreviewPages()->DeleteObjects(FReprinted.From);
    CurY = FReprinted.Top;
    FReprinted.Page = -1;
}

bool TfrxEngine::Reprints(const TfrxHeaderListItem &item, int movingBlock, TfrxBand *beforeBreak) const
{
    TfrxBand *band = item.ItemBand;
    if (!band || band == BreakingBand)
        return false;
    if (MovesWithBlock(item, movingBlock))
        return false;
    if (band->Is<TfrxHeader>() && (SuppressHeaders || band == beforeBreak))
        return false;
    // An ended group's header goes above its last row moving with the data footer, not above
    // footers alone.
    if (movingBlock == 0 && FGroupsAwaitingFooter.contains(band))
        return false;
    return !(band->Is<TfrxGroupHeader>() && SuppressHeaders);
}

Extended TfrxEngine::NewPageBody(int movingBlock, TfrxBand *beforeBreak)
{
    Extended headers = 0;
    for (int i = 0; i < FHeaders->Count(); ++i) {
        const TfrxHeaderListItem &item = FHeaders->Items(i);
        if (!Reprints(item, movingBlock, beforeBreak))
            continue;
        for (TfrxBand *band = item.ItemBand; band; band = band->Child()) {
            if (band->Visible())
                headers += band->Height();
            else if (!band->PrintChildIfInvisible)
                break;
        }
    }
    const Extended body = GetPageHeight() - FooterHeight();
    // Headers that fill a page by themselves leave nothing to measure by: they overflow it, and a
    // band is measured by the whole body.
    return headers < body ? body - headers : body;
}

void TfrxEngine::ShowFixedBand(TfrxBand *band, Extended left, Extended top, bool checkExists)
{
    Stretch(band);
    if (band->Visible()) {
        band->SetLeft(left);
        band->SetTop(top);
        if (!checkExists || !PreviewPages()->BandExists(band))
            PreviewPages()->AddObject(band);
        CurY += band->Height();
    }
    UnStretch(band);
}

void TfrxEngine::EndPage()
{
    if (!InEndPage)
        EndColumn();
    if (!AtLastPage) {
        CurX = PageLeft;
        CurColumn = 1;
    }
    if (AtLastPage && !InEndPage) {
        FlagScope inEndPage(InEndPage, true);
        ShowBand(TfrxReportSummary::StaticClass());
        // The endless page's body is its content with the summary, then the footers.
        if (ActivePage->EndlessHeight || ActivePage->EndlessWidth)
            UpdateEndlessSize(FooterHeight() + CurY);
    }

    auto *footer = static_cast<TfrxPageFooter *>(FindBand(TfrxPageFooter::StaticClass()));
    const bool skipped = footer && ((AtFirstPage && !footer->PrintOnFirstPage) ||
                                    (AtLastPage && !footer->PrintOnLastPage && !InEndPage));
    // The pages side by side that the cells of this page reached get the same footer.
    TfrxCustomPreviewPages *pages = PreviewPages();
    const int lastPage = std::max(pages->CurrentPage, SliceLastPage);
    for (int page = pages->CurrentPage, slice = 0; page <= lastPage; ++page, ++slice) {
        pages->CurrentPage = page;
        PrintPageFooter(skipped, slice);
    }
    SliceLastPage = -1;
    if (footer && !skipped)
        FAggregates->Reset(footer);
    AtFirstPage = false;
}

void TfrxEngine::PrintPageFooter(bool skipped, int slice)
{
    if (auto *footer = static_cast<TfrxPageFooter *>(FindBand(TfrxPageFooter::StaticClass()))) {
        CurY = GetPageHeight() - footer->Height();
        ReservedFooterHeight = AtLastPage && footer->PrintOnLastPage && !InEndPage ? footer->Height() : 0;
        // A footer with cells (page sums per cell column) makes them for every page side by side
        // and adds that page's slice of them, with its own objects on each page.
        TfrxBand *const outerMaster = VerticalMaster;
        QList<int> breaks;
        QList<CellOutlineStep> cellOutline;
        if (footer->HasVerticalCells) {
            ValueScope<QList<CellOutlineStep> *> collect(FCellOutline, &cellOutline);
            ShowVBands(footer);
            breaks = VerticalPageBreaks;
        } else {
            VerticalMaster = nullptr;
        }
        Stretch(footer);
        if (footer->Visible() && !skipped) {
            footer->SetLeft(0);
            footer->SetTop(CurY);
            if (!PreviewPages()->BandExists(footer)) {
                if (footer->HasVerticalCells) {
                    BandObjects objects(footer);
                    const int own = footer->TemplateObjectCount;
                    const auto cells = SliceOf(breaks, slice, objects.all.size());
                    objects.Keep([&](int i) { return i < own || cells(i); });
                    PreviewPages()->AddObject(footer);
                    // This page holds the cells of its slice, and so their items.
                    AddCellOutline(cellOutline, PreviewPages()->CurrentPage, CurY, false, slice);
                } else {
                    PreviewPages()->AddObject(footer);
                }
            }
            CurY += footer->Height();
        }
        UnStretch(footer);
        VerticalMaster = outerMaster;
    }
    if (auto *overlay = static_cast<TfrxOverlay *>(FindBand(TfrxOverlay::StaticClass())); overlay && overlay->PrintOnTop) {
        const Extended y = CurY;
        ShowFixedBand(overlay, 0, 0, false);
        CurY = y;
    }
}

bool TfrxEngine::CutKeepBlock()
{
    if (!KeepActive)
        return false;
    TfrxCustomPreviewPages *pages = PreviewPages();
    if (PrintingFooter && KeepBlockBand)
        FAggregates->DeleteValue(KeepBlockBand);
    pages->CutObjects(KeepPagePos);
    return true;
}

bool TfrxEngine::PasteKeepBlock(Extended x)
{
    TfrxCustomPreviewPages *pages = PreviewPages();
    const Extended shiftY = CurY - KeepStartY;
    const int shiftPos = pages->GetCurPosition() - KeepPagePos;
    if (FInnerKeeps.empty())
        FAggregates->EndKeep();
    pages->PasteObjects(x, CurY);
    const int top = OutlineTop(CurY);
    if (TfrxCustomOutline *outline = pages->Outline())
        outline->ShiftItems(KeepOutlinePos, top);
    pages->ShiftAnchors(KeepAnchorPos, top);
    CurY = pages->GetLastY(x);
    if (PrintingFooter && KeepBlockBand)
        FAggregates->AddValue(KeepBlockBand, 0);
    if (FInnerKeeps.empty())
        return false;
    // The moved block ends where it now stands; the blocks opened inside it, still open, are kept
    // from there on, the outermost of them as the open one.
    for (InnerKeep &keep : FInnerKeeps) {
        keep.StartY += shiftY;
        keep.PagePos += shiftPos;
    }
    KeepInner(0);
    return true;
}

void TfrxEngine::KeepInner(size_t inner)
{
    const InnerKeep keep = FInnerKeeps[inner];
    FAggregates->KeepFrom(int(inner));
    FInnerKeeps.erase(FInnerKeeps.begin(), FInnerKeeps.begin() + qsizetype(inner) + 1);
    KeepBlockBand = keep.Band;
    KeepStartY = keep.StartY;
    KeepPagePos = keep.PagePos;
    KeepOutlinePos = keep.OutlinePos;
    KeepAnchorPos = keep.AnchorPos;
    KeepBlockNumber = keep.Number;
}

void TfrxEngine::NewPage()
{
    KeepBlockThatFits();
    const bool moving = CutKeepBlock();
    // The block that moves and the band that waits under it.
    const Extended moved = moving ? CurY - KeepStartY + PendingHeight : 0;
    // The headers printed inside the block move with it instead of being reprinted above it.
    ValueScope<int> movingBlock(MovingKeepBlock, moving ? KeepBlockNumber : 0);
    // The band that waits to be placed stays the current one, though the footer and the headers
    // of the pages are stretched on the way: a later break (a group starting a new page) does not
    // take a reprinted header for the band that broke the page.
    ValueScope<TfrxBand *> current(CurrentBand, CurrentBand);

    BandBeforeBreak = CurrentBand;
    const Extended body = FooterHeight() + CurY;
    EndPage();
    // A page widened by its cells keeps its width too.
    if (ActivePage->EndlessHeight || ActivePage->EndlessWidth)
        UpdateEndlessSize(body);
    AddPage();
    BandBeforeBreak = nullptr;
    // Headers reprinted that fill the page by themselves leave no room for the block, which was
    // measured by the whole body: they give way to it on this page.
    if (moving && FreeSpace() < moved && OnlyReprintedHeaders())
        ReprintedHeadersGiveWay();

    if (!(moving && PasteKeepBlock(0))) {
        KeepActive = false;
        FInnerKeeps.clear();
        KeepBlockBand = nullptr;
        KeepStartY = 0;
    }
    KeepWithHeader = false;
    AddPageOutline();
}

void TfrxEngine::NewColumn()
{
    if (CurColumn >= ActivePage->Columns()) {
        NewPage();
        return;
    }
    const bool moving = CutKeepBlock();
    ValueScope<int> movingBlock(MovingKeepBlock, moving ? KeepBlockNumber : 0);
    ValueScope<TfrxBand *> current(CurrentBand, CurrentBand);
    // The last Y of this column (the page's other columns may reach lower).
    if (moving)
        CurY = PreviewPages()->GetLastY(CurX);
    BandBeforeBreak = CurrentBand;
    EndColumn();
    AddColumn();
    BandBeforeBreak = nullptr;
    if (!(moving && PasteKeepBlock(CurX))) {
        KeepActive = false;
        FInnerKeeps.clear();
    }
    KeepWithHeader = false;
}

void TfrxEngine::EndColumn()
{
    TfrxBand *footer = FindBand(TfrxColumnFooter::StaticClass());
    if (!footer)
        return;
    ShowFixedBand(footer, CurX - PageLeft, CurY, false);
    FAggregates->Reset(footer);
}

void TfrxEngine::AddColumn()
{
    ++CurColumn;
    TStrings *positions = ActivePage->ColumnPositions();
    const Extended x =
        CurColumn - 1 < positions->Count() ? frxStrToFloat(positions->Strings(CurColumn - 1)) * fr01cm : 0;
    CurY = ColumnTopY;
    for (int i = 0; i < FHeaders->Count(); ++i) {
        const TfrxHeaderListItem item = FHeaders->Items(i);
        TfrxBand *band = item.ItemBand;
        if (!band || band->Is<TfrxPageHeader>() || band == BandBeforeBreak || MovesWithBlock(item, MovingKeepBlock) ||
            (MovingKeepBlock == 0 && FGroupsAwaitingFooter.contains(band)))
            continue;
        CurX = item.ItemLeft + x;
        for (TfrxBand *link = band; link; link = link->Child()) {
            link->Overflow = true;
            ShowFixedBand(link, CurX, CurY, false);
            link->Overflow = false;
            if (!link->Visible() && !link->PrintChildIfInvisible)
                break;
        }
    }
    CurX = PageLeft + x;
}

// ---- keep-together ----

bool TfrxEngine::StartKeep(TfrxBand *band, int position, Extended top)
{
    // Cells are kept with their horizontal band, not among themselves. A block that begins the
    // page's data, under the bands the page begins with, would gain nothing by moving; one under
    // the data's first headers (a data header, outer groups) is kept.
    if ((AtFirstBand && CurY <= FirstBandTop + 0.0001) || band->Vertical)
        return false;
    TfrxCustomPreviewPages *pages = PreviewPages();
    const InnerKeep keep{band,
                         top >= 0 ? top : CurY,
                         position ? position : pages->GetCurPosition(),
                         pages->Outline() ? pages->Outline()->GetCurPosition() : nullptr,
                         pages->GetAnchorCurPosition(),
                         ++KeepBlocksOpened};
    if (KeepActive) {
        FInnerKeeps.push_back(keep);
        FAggregates->MarkKeep();
        return true;
    }
    KeepActive = true;
    KeepBlockBand = band;
    KeepStartY = keep.StartY;
    KeepPagePos = keep.PagePos;
    KeepOutlinePos = keep.OutlinePos;
    KeepAnchorPos = keep.AnchorPos;
    KeepBlockNumber = keep.Number;
    FAggregates->StartKeep();
    return true;
}

bool TfrxEngine::KeepBlockThatFits()
{
    // A block that would not fit even on an empty page, with the band that waits to be placed
    // under it, breaks where it falls; the outermost block inside it that fits moves instead.
    if (!KeepActive || KeptFitsNewPage(KeepStartY, KeepBlockNumber))
        return KeepActive;
    size_t inner = 0;
    while (inner < FInnerKeeps.size() && !KeptFitsNewPage(FInnerKeeps[inner].StartY, FInnerKeeps[inner].Number))
        ++inner;
    if (inner < FInnerKeeps.size()) {
        KeepInner(inner);
        return true;
    }
    // With the footers still to come no block fits, so they cannot all be kept with the last row:
    // the blocks are measured to the band that waits, as anywhere else.
    if (FootersToCome > 0) {
        ValueScope<Extended> none(FootersToCome, 0);
        return KeepBlockThatFits();
    }
    BreakAllKeep();
    return false;
}

bool TfrxEngine::KeptFitsNewPage(Extended startY, int block)
{
    return CurY - startY + PendingHeight + FootersToCome <= NewPageBody(block, CurrentBand);
}

void TfrxEngine::EndKeep(TfrxBand *band)
{
    // The band's innermost block ends, and the blocks opened inside it.
    for (size_t i = FInnerKeeps.size(); i-- > 0;)
        if (FInnerKeeps[i].Band == band) {
            while (FInnerKeeps.size() > i) {
                FInnerKeeps.pop_back();
                FAggregates->UnmarkKeep();
            }
            return;
        }
    if (!KeepActive || band != KeepBlockBand)
        return;
    BreakAllKeep();
    KeepWithHeader = false;
}

void TfrxEngine::BreakAllKeep()
{
    if (!KeepActive)
        return;
    KeepActive = false;
    FInnerKeeps.clear();
    KeepBlockBand = nullptr;
    KeepPagePos = 0;
    KeepOutlinePos = nullptr;
    KeepAnchorPos = 0;
    FAggregates->EndKeep();
}

// ---- growth ----

namespace {

struct ObjectRect {
    Extended left, top, right, bottom;
};

ObjectRect RectOf(TfrxComponent *object)
{
    return {object->Left(), object->Top(), object->Left() + object->Width(), object->Top() + object->Height()};
}

bool InterceptsX(const ObjectRect &a, const ObjectRect &b)
{
    return std::min(a.right, b.right) - std::max(a.left, b.left) > 0.0001;
}

bool InterceptsY(const ObjectRect &a, const ObjectRect &b)
{
    return std::min(a.bottom, b.bottom) - std::max(a.top, b.top) > 0.0001;
}

}  // namespace

void TfrxEngine::PrepareShiftTree(TfrxBand *band)
{
    if (band->ShiftedObjects()->Count() > 0)
        return;
    QList<TfrxReportComponent *> objects;
    for (int i = 0; i < band->ChildCount(); ++i)
        if (auto *object = ClassCast<TfrxReportComponent>(band->Objects()->Item<TfrxComponent>(i))) {
            object->ShiftedObjects()->Clear();
            objects << object;
        }
    // Numeric order of the tops (to 2 decimals), ties in child order, negative tops first.
    auto key = [](TfrxComponent *c) { return std::round(c->Top() * 100) / 100; };
    std::stable_sort(objects.begin(), objects.end(),
                     [&](TfrxComponent *a, TfrxComponent *b) { return key(a) < key(b); });

    // A probe across the band above every object leads the order; its children are the band's.
    Extended highest = 0;
    for (TfrxComponent *object : objects)
        highest = std::min(highest, object->Top());
    QList<ObjectRect> rects{{0, highest - 2, band->Width(), highest - 1}};
    QList<TList *> lists{band->ShiftedObjects()};
    for (TfrxReportComponent *object : objects) {
        rects << RectOf(object);
        lists << object->ShiftedObjects();
    }
    for (int a = 0; a < rects.size(); ++a)
        for (int b = a + 1; b < rects.size(); ++b) {
            const ObjectRect &ra = rects[a];
            const ObjectRect &rb = rects[b];
            if (!(ra.top < rb.top) || InterceptsY(ra, rb) || !InterceptsX(ra, rb))
                continue;
            const ObjectRect across{std::max(ra.left, rb.left), 0, std::min(ra.right, rb.right), 0};
            bool blocked = false;
            for (int x = a + 1; x < b && !blocked; ++x) {
                const ObjectRect &rx = rects[x];
                blocked = !InterceptsY(rx, ra) && !InterceptsY(rx, rb) && rx.top >= ra.bottom - 0.0001 &&
                          rx.bottom <= rb.top + 0.0001 && InterceptsX(rx, across);
            }
            if (!blocked)
                lists[a]->Add(objects[b - 1]);
        }
}

void TfrxEngine::ShiftObjects(TfrxBand *band)
{
    bool grew = false;
    for (int i = 0; i < band->ChildCount() && !grew; ++i)
        if (auto *object = ClassCast<TfrxReportComponent>(band->Objects()->Item<TfrxComponent>(i)))
            grew = object->GrowBy > 0;
    if (!grew)
        return;

    // An object under several parents moves once, by the largest offset any of them asks.
    struct Moved {
        Extended oldTop, move, pass;
    };
    QHash<TfrxReportComponent *, Moved> moved;
    std::function<void(TList *, TfrxReportComponent *, Extended)> walk = [&](TList *list, TfrxReportComponent *parent,
                                                                            Extended offset) {
        for (int i = 0; i < list->Count(); ++i) {
            auto *object = list->Item<TfrxReportComponent>(i);
            auto *view = ClassCast<TfrxView>(object);
            const TfrxShiftMode mode = view ? view->ShiftMode : smAlways;
            const Extended oldTop = moved.contains(object) ? moved[object].oldTop : object->Top();
            Extended move = 0;
            Extended pass = offset + object->GrowBy;
            if (mode == smAlways) {
                move = offset;
            } else if (mode == smWhenOverlapped) {
                pass = object->GrowBy;
                const Extended parentBottom = parent ? parent->Top() + parent->Height() : 0;
                if (parent && oldTop < parentBottom) {
                    move = parentBottom - oldTop;
                    pass = move + object->GrowBy;
                }
            }
            if (auto it = moved.find(object); it != moved.end()) {
                if (move <= it->move && pass <= it->pass)
                    continue;
                move = std::max(move, it->move);
                pass = std::max(pass, it->pass);
            }
            moved[object] = {oldTop, move, pass};
            object->SetTop(oldTop + move);
            walk(object->ShiftedObjects(), object, pass);
        }
    };
    walk(band->ShiftedObjects(), nullptr, 0);
    for (int i = 0; i < band->ChildCount(); ++i)
        if (auto *object = ClassCast<TfrxReportComponent>(band->Objects()->Item<TfrxComponent>(i)))
            object->GrowBy = 0;
}

void TfrxEngine::CheckSuppress(TfrxBand *band)
{
    bool hadValue = false;
    for (int i = 0; i < band->ChildCount(); ++i)
        if (auto *memo = ClassCast<TfrxCustomMemoView>(band->Objects()->Item<TfrxComponent>(i));
            memo && memo->SuppressRepeated) {
            if (!VarIsClear(memo->PreviousText) && !VarIsNull(memo->PreviousText) &&
                !VarToStr(memo->PreviousText).isEmpty())
                hadValue = true;
            memo->ResetSuppress();
        }
    if (!hadValue || band->HasVerticalCells)
        return;
    UnStretch(band);
    BandLine = band->RowNo;
    BandLineThrough = band->RowNoThrough;
    FlagScope second(SecondScriptCall, true);
    Stretch(band);
}

// ---- splitting ----

void TfrxEngine::DrawSplit(TfrxBand *band, bool fresh)
{
    BandObjects giveBack(band);
    const QList<TfrxComponent *> &all = giveBack.all;
    QList<TfrxComponent *> pending;
    for (TfrxComponent *object : all) {
        if (object->Is<TfrxSubreport>())
            continue;
        pending << object;
        if (auto *stretchable = ClassCast<TfrxStretcheable>(object)) {
            stretchable->InitPart();
            stretchable->FullHeight = stretchable->Height();
        }
    }
    for (TfrxComponent *object : all)
        object->SetParent(nullptr);

    const Extended pageBody = GetPageHeight() - FooterHeight();
    Extended free = FreeSpace();
    while (!pending.isEmpty()) {
        Pump();
        if (FReportObject->Terminated())
            break;
        QList<TfrxComponent *> placed;
        QSet<TfrxComponent *> shifted;
        bool partPrinted = false;
        bool objectLeft = false;
        // Below an object that does not fit, the objects under it move down with it. A move by
        // nothing leaves them free for a real move under another object of the part.
        auto shiftBelow = [&](TfrxComponent *above, Extended by) {
            if (std::abs(double(by)) < 0.0001)
                return;
            const ObjectRect r = RectOf(above);
            for (TfrxComponent *other : pending)
                if (other != above && !shifted.contains(other) && other->Top() >= r.top + 0.0001 &&
                    InterceptsX(RectOf(other), r)) {
                    other->SetTop(other->Top() + by);
                    shifted.insert(other);
                }
        };
        auto printWhole = [&](TfrxComponent *object, int &index) {
            placed << object;
            pending.removeAt(index--);
            objectLeft = true;
        };
        // A page that holds nothing but the headers reprinted on it may have less room under them
        // than the part's first line needs: nothing is then printed past the body, the headers
        // give way and the part is tried again under the page header.
        const bool underReprints = OnlyReprintedHeaders();
        QList<std::pair<Extended, Extended>> places;
        if (underReprints)
            for (TfrxComponent *object : pending)
                places.append({object->Top(), object->Height()});
        // On a fresh column or page that has no room at all, everything left prints where it is.
        const bool noRoom = fresh && free <= 0 && !underReprints;
        const bool partFresh = fresh;
        for (int i = 0; i < pending.size(); ++i) {
            TfrxComponent *object = pending[i];
            auto *stretchable = ClassCast<TfrxStretcheable>(object);
            if (noRoom) {
                if (stretchable)
                    stretchable->SetHeight(stretchable->FullHeight);
                printWhole(object, i);
                continue;
            }
            Extended remaining = object->Height();
            bool moreData = false;
            Extended unused = 0;
            Extended partHeight = 0;
            if (stretchable) {
                stretchable->PartTop = stretchable->Top();
                partHeight = free - stretchable->Top();
                if (stretchable->Top() < free) {
                    stretchable->SetHeight(partHeight);
                    unused = stretchable->DrawPart();
                }
                remaining = stretchable->FullHeight;
                moreData = stretchable->HasNextDataPart();
            }
            // A memo whose last text went into this part is done, whatever its allowances left: it
            // keeps what is left of its height as far as the part reaches, which holds its lines.
            auto *memo = ClassCast<TfrxCustomMemoView>(stretchable);
            if (memo && memo->Top() < free && memo->PartText.isEmpty() && !moreData) {
                const Extended used = std::max(Extended(0), std::min(remaining, partHeight));
                // The objects under it follow its true end.
                shiftBelow(memo, used - remaining);
                remaining = used;
            }
            // A memo with text left over for the next part never ends here, however high it is.
            const bool textLeft = memo && !memo->PartText.isEmpty();
            if (free >= object->Top() + remaining && !moreData && !textLeft) {
                object->SetHeight(remaining);
                printWhole(object, i);
                continue;
            }
            if (stretchable && stretchable->Top() < free) {
                shiftBelow(stretchable, unused);
                if (std::abs(double(unused - partHeight)) < 0.0001) {
                    // Nothing fitted. At the top of a fresh column or page nothing ever will (a
                    // line taller than the body): the object prints whole at its place.
                    if (fresh && !underReprints && stretchable->Top() <= 0.0001) {
                        if (memo)
                            memo->SetText(memo->PartText);
                        stretchable->SetHeight(stretchable->FullHeight);
                        printWhole(object, i);
                    } else {
                        stretchable->SetTop(free);
                        stretchable->SetHeight(stretchable->FullHeight);
                    }
                } else {
                    placed << object;
                    partPrinted = true;
                    stretchable->FullHeight = stretchable->FullHeight - partHeight + unused;
                }
                continue;
            }
            if (object->Top() < free) {
                // Taller than a page body, or already at the top of a fresh column or page: no
                // later part holds it better.
                if (object->Height() > pageBody || (fresh && !underReprints && object->Top() <= 0.0001)) {
                    printWhole(object, i);
                } else {
                    shiftBelow(object, free - object->Top());
                    object->SetTop(free);
                }
            }
        }

        if (underReprints && placed.isEmpty()) {
            ReprintedHeadersGiveWay();
            for (int i = 0; i < pending.size(); ++i) {
                pending[i]->SetTop(places[i].first);
                pending[i]->SetHeight(places[i].second);
            }
            free = FreeSpace();
            continue;
        }

        // The part.
        Extended bottom = 0;
        for (TfrxComponent *object : placed)
            bottom = std::max(bottom, object->Top() + object->Height());
        band->SetHeight(bottom);
        if (pending.isEmpty())
            for (TfrxComponent *object : placed) {
                if (auto *view = ClassCast<TfrxView>(object); view && view->Align == baBottom)
                    object->SetTop(bottom - object->Height());
                if (auto *stretchable = ClassCast<TfrxStretcheable>(object);
                    stretchable && stretchable->StretchMode == smMaxHeight)
                    stretchable->SetHeight(bottom - stretchable->Top());
            }
        for (TfrxComponent *object : placed)
            object->SetParent(band);
        band->SetLeft(CurX);
        band->SetTop(CurY);
        PreviewPages()->AddObject(band);
        CurY += band->Height();
        CurrentBand = band;
        for (TfrxComponent *object : placed)
            object->SetParent(nullptr);
        if (pending.isEmpty())
            break;
        NewColumn();
        fresh = true;
        for (TfrxComponent *object : pending) {
            auto *stretchable = ClassCast<TfrxStretcheable>(object);
            Extended top = object->Top() - free;
            // After an empty part at the foot of a page the object keeps its place; on a fresh
            // page it goes on moving up, so that it reaches the top.
            if (stretchable && !partPrinted && !objectLeft && !partFresh)
                top = stretchable->PartTop;
            if (stretchable) {
                top = std::max(top, Extended(0));
                stretchable->SetHeight(stretchable->FullHeight);
            }
            object->SetTop(top);
        }
        free = FreeSpace();
    }
}

// ---- columns of a data band ----

void TfrxEngine::CheckBandColumns(TfrxDataBand *band, int columnPos, Extended rowTop)
{
    if (band->Columns <= 1 || !band->Visible())
        return;
    if (CurY > band->ColumnsBottom)
        band->ColumnsBottom = CurY;
    if (band->CurColumn() < band->Columns) {
        CurY = rowTop;
    } else if (GetPageHeight() - FooterHeight() - band->ColumnsBottom > -0.0001 || ActivePage->EndlessHeight) {
        CurY = band->ColumnsBottom;
    } else {
        // The row of columns does not fit: it moves whole, with the kept block it ends when one
        // fits a new page (measured to the row's foot), else alone.
        const Extended y = CurY;
        CurY = band->ColumnsBottom;
        // A block begun by a later cell of the row cannot take the row along.
        while (!FInnerKeeps.empty() && FInnerKeeps.back().PagePos > columnPos) {
            FInnerKeeps.pop_back();
            FAggregates->UnmarkKeep();
        }
        if (KeepActive && KeepPagePos > columnPos)
            BreakAllKeep();
        TfrxCustomPreviewPages *pages = PreviewPages();
        const Extended rowHeight = band->ColumnsBottom - rowTop;
        const int rowObjects = pages->GetCurPosition() - columnPos;
        if (KeepBlockThatFits()) {
            NewColumn();
        } else {
            CurY = y;
            pages->CutObjects(columnPos);
            NewColumn();
            pages->PasteObjects(CurX, CurY);
            CurY += rowHeight;
        }
        // Where the row now begins, the last objects of the column.
        ColumnsRowTop = CurY - rowHeight;
        ColumnsRowPos = pages->GetCurPosition() - rowObjects;
        ColumnsRowMoved = true;
    }
    band->SetCurColumn(band->CurColumn() + 1);
}

// ---- subreports ----

bool TfrxEngine::RunSubPage(TfrxReportPage *page, const QString &name)
{
    // A page already running (directly or through other subreports) would run without end.
    if (page == ActivePage || FSubPageChain.contains(page)) {
        if (FReportObject->Errors()->IndexOf(name) < 0)
            FReportObject->Errors()->Add(name);
        return false;
    }
    FSubPageChain << page;
    struct Pop {
        QList<TfrxReportPage *> &chain;
        ~Pop() { chain.removeLast(); }
    } pop{FSubPageChain};
    RunPage(page);
    return true;
}

void TfrxEngine::CheckSubReports(TfrxBand *band)
{
    QList<TfrxSubreport *> subreports;
    for (int i = 0; i < band->ChildCount(); ++i)
        if (auto *sub = ClassCast<TfrxSubreport>(band->Objects()->Item<TfrxComponent>(i));
            sub && sub->Visible() && !sub->PrintOnParent && sub->Page())
            subreports << sub;
    if (subreports.isEmpty())
        return;
    TfrxCustomPreviewPages *pages = PreviewPages();
    const Extended savedLeft = PageLeft;
    const Extended savedX = CurX;
    const Extended savedY = CurY;
    const int startPage = pages->CurrentPage;
    const int startColumn = CurColumn;
    int bestPage = startPage;
    int bestColumn = startColumn;
    Extended bestY = savedY;
    for (TfrxSubreport *sub : subreports) {
        pages->CurrentPage = startPage;
        CurColumn = startColumn;
        PageLeft = savedLeft + sub->Left();
        CurX = savedX + sub->Left();
        CurY = savedY - band->PrintedHeight + sub->Top();
        RunSubPage(sub->Page(), sub->Name());
        const int page = pages->CurrentPage;
        if (page > bestPage || (page == bestPage && CurColumn > bestColumn) ||
            (page == bestPage && CurColumn == bestColumn && CurY > bestY)) {
            bestPage = page;
            bestColumn = CurColumn;
            bestY = CurY;
        }
    }
    pages->CurrentPage = bestPage;
    CurColumn = bestColumn;
    CurY = bestY;
    PageLeft = savedLeft;
    TStrings *positions = ActivePage->ColumnPositions();
    CurX = savedLeft + (bestColumn > 1 && bestColumn - 1 < positions->Count()
                            ? frxStrToFloat(positions->Strings(bestColumn - 1)) * fr01cm
                            : 0);
}

void TfrxEngine::PrintOnParent(TfrxBand *band, const QList<TfrxSubreport *> &subreports)
{
    std::unique_ptr<TfrxNullBand> capture;
    if (!CaptureBand) {
        capture = std::make_unique<TfrxNullBand>(nullptr);
        CaptureBand = capture.get();
        // The cells of a band are added at run time already.
        if (band->TemplateObjectCount < 0)
            band->TemplateObjectCount = band->ChildCount();
    }
    for (TfrxSubreport *sub : subreports) {
        if (!sub->Visible() || !sub->Page())
            continue;
        const Extended x = CurX;
        const Extended y = CurY;
        const Extended left = PageLeft;
        CurX = sub->Left();
        CurY = sub->Top();
        PageLeft = left + sub->Left();
        RunSubPage(sub->Page(), sub->Name());
        CurX = x;
        CurY = y;
        PageLeft = left;
    }
    if (!capture)
        return;
    CaptureBand = nullptr;
    // The captured views move into the band at their places, as they are (no more stretching).
    QList<TfrxComponent *> views;
    for (int i = 0; i < capture->ChildCount(); ++i) {
        TfrxComponent *copy = capture->Objects()->Item<TfrxComponent>(i);
        for (int k = 0; k < copy->ChildCount(); ++k) {
            TfrxComponent *view = copy->Objects()->Item<TfrxComponent>(k);
            if (!ClassCast<TfrxView>(view) || view->Is<TfrxSubreport>())
                continue;
            view->SetLeft(copy->Left() + view->Left());
            view->SetTop(copy->Top() + view->Top());
            views << view;
        }
    }
    for (TfrxComponent *view : views) {
        view->SetParent(band);
        view->SetParentFont(false);
        if (auto *stretchable = ClassCast<TfrxStretcheable>(view))
            stretchable->StretchMode = smDontStretch;
    }
}

// ---- vertical bands ----

void TfrxEngine::MoveIntoVerticalBands()
{
    TfrxReportPage *page = ActivePage;
    QList<TfrxBand *> verticals;
    QList<TfrxBand *> horizontals;
    for (int i = 0; i < page->ChildCount(); ++i)
        if (TfrxBand *band = page->Child(i)->AsBand())
            (band->Vertical ? verticals : horizontals) << band;
    for (TfrxBand *band : horizontals) {
        band->HasVerticalCells = false;
        // Page headers and column footers print no cells: their objects stay where they are.
        if (verticals.isEmpty() || band->Is<TfrxOverlay>() || band->Is<TfrxPageHeader>() ||
            band->Is<TfrxColumnFooter>())
            continue;
        QList<TfrxComponent *> objects;
        for (int i = 0; i < band->ChildCount(); ++i)
            objects << band->Objects()->Item<TfrxComponent>(i);
        for (int i = 0; i < objects.size(); ++i) {
            TfrxComponent *object = objects[i];
            for (TfrxBand *vertical : verticals) {
                if (object->Left() < vertical->Left() - 0.0001 ||
                    vertical->Left() + vertical->Width() + 0.0001 < object->Left() + object->Width())
                    continue;
                FMovedObjects << MovedObject{object, band, i, object->Left(), object->ParentFont()};
                object->SetParent(vertical);
                object->SetHomeBand(band);
                object->SetLeft(object->Left() - vertical->Left());
                band->HasVerticalCells = true;
                break;
            }
        }
        // The band's shift tree is made without the objects that left it.
        if (band->HasVerticalCells)
            band->ShiftedObjects()->Clear();
    }
}

void TfrxEngine::RestoreVerticalBands()
{
    // In their order within each band, so that every object finds its old index free.
    std::stable_sort(FMovedObjects.begin(), FMovedObjects.end(),
                     [](const MovedObject &a, const MovedObject &b) { return a.Index < b.Index; });
    for (const MovedObject &moved : FMovedObjects) {
        moved.Object->SetParent(moved.Home);
        TList *objects = moved.Home->Objects();
        objects->Move(objects->IndexOf(moved.Object), std::min(moved.Index, objects->Count() - 1));
        moved.Object->SetLeft(moved.Left);
        moved.Object->SetHomeBand(nullptr);
        moved.Object->SetParentFont(moved.ParentFont);
        // The next run builds the band's shift tree again, after the objects have moved.
        moved.Home->ShiftedObjects()->Clear();
        moved.Home->HasVerticalCells = false;
    }
    FMovedObjects.clear();
}

void TfrxEngine::ShowVBands(TfrxBand *band)
{
    VerticalMaster = band;
    if (band->TemplateObjectCount < 0)
        band->TemplateObjectCount = band->ChildCount();
    VerticalPageBreaks = {0};
    VerticalHeaders->Clear();
    CurVColumn = 0;
    // The master band's own event comes before its cells are evaluated.
    FReportObject->CurrentObjectName = band->Name();
    band->BeforePrint();
    FReportObject->DoBeforePrint(band);

    // The loop over the vertical bands leaves the horizontal one's state as it was.
    const Extended x = CurX;
    const bool atFirstBand = AtFirstBand;
    const int line = BandLine;
    const int lineThrough = BandLineThrough;
    const bool keepWithHeader = KeepWithHeader;
    const bool printingFooter = PrintingFooter;
    CurX = 0;
    ShowDataBands(ActivePage, true);
    CurX = x;
    PrintingFooter = printingFooter;
    AtFirstBand = atFirstBand;
    BandLine = line;
    BandLineThrough = lineThrough;
    KeepWithHeader = keepWithHeader;
    // The band's own objects read whole totals, not those of a cell column.
    CurVColumn = 0;
    CurrentBand = band;
}

void TfrxEngine::ShowVCell(TfrxBand *band)
{
    TfrxBand *master = VerticalMaster;
    if (!master || !band->Visible())
        return;
    const bool dataCell = IsDataBand(band);
    if (!InVHeaders && CurX > 0.0001 && CurX + band->Width() > PageWidth + 0.0001) {
        if (ActivePage->EndlessWidth) {
            PageWidth = CurX + band->Width();
        } else {
            // The cell starts the next page side by side, after the vertical headers again.
            VerticalPageBreaks << master->ChildCount();
            CurX = 0;
            FlagScope inHeaders(InVHeaders, true);
            for (int i = 0; i < VerticalHeaders->Count(); ++i) {
                TfrxBand *header = VerticalHeaders->Items(i).ItemBand;
                header->Overflow = true;
                ShowBand(header);
                header->Overflow = false;
            }
        }
    }
    // Data cells count the cell columns; the other cells read whole totals.
    if (dataCell)
        ++CurVColumn;
    const int column = CurVColumn;
    if (!dataCell)
        CurVColumn = 0;

    // The band that shows a cell's aggregates: a footer or summary it came from, else the
    // vertical band (as the aggregates found them).
    TfrxBand *showing = master->Is<TfrxReportSummary>() || master->Is<TfrxPageFooter>() ||
                                master->Is<TfrxFooter>() || master->Is<TfrxGroupFooter>()
                            ? master
                            : band;
    QList<TfrxComponent *> objects;
    for (int i = 0; i < band->ChildCount(); ++i)
        if (band->Objects()->Item<TfrxComponent>(i)->HomeBand() == master)
            objects << band->Objects()->Item<TfrxComponent>(i);
    for (TfrxComponent *object : objects) {
        auto *view = ClassCast<TfrxReportComponent>(object);
        CurrentBand = showing;
        FReportObject->CurrentObjectName = object->Name();
        if (view) {
            view->BeforePrint();
            FReportObject->DoBeforePrint(view);
            if (view->Visible()) {
                view->GetData();
                FReportObject->DoNotifyEvent(view, view->OnAfterData);
            }
        }
        auto *copy = static_cast<TfrxComponent *>(object->ClassType()->CreateComponent(nullptr));
        copy->Assign(object);
        CopySourceLinks(object, copy);
        copy->SetParent(master);
        copy->SetLeft(object->Left() + CurX);
        // The template object gets its expressions back for the next cell.
        if (view)
            view->AfterPrint();
    }
    CurX += band->Width();
    CurVColumn = column;
    CurrentBand = master;
    if (dataCell)
        FAggregates->AddValue(master, CurVColumn);
    FAggregates->Reset(band);
}

void TfrxEngine::OutputVSlices(TfrxBand *band, const QList<int> &breaks)
{
    TfrxCustomPreviewPages *pages = PreviewPages();
    const int firstPage = pages->CurrentPage;
    const Extended x = CurX;
    const Extended y = CurY;
    const Extended columnTopY = ColumnTopY;
    const Extended reserved = ReservedFooterHeight;
    band->SetLeft(0);

    BandObjects objects(band);

    // A keep block could move only the part on this page to the next one: a band whose cells
    // span pages side by side ends the block, which then breaks where it falls.
    if (breaks.size() > 1)
        BreakAllKeep();
    pages->AddPageAction = apWriteOver;
    for (int slice = 0; slice < breaks.size(); ++slice) {
        if (slice > 0) {
            if (firstPage + slice < pages->GetCount()) {
                pages->CurrentPage = firstPage + slice;
            } else {
                // A new page to the right: its page header, no data or group headers.
                pages->CurrentPage = pages->GetCount() - 1;
                FlagScope suppress(SuppressHeaders, true);
                AddPage();
            }
        }
        objects.Keep(SliceOf(breaks, slice, objects.all.size()));
        band->SetTop(y);
        pages->AddObject(band);
    }
    SliceLastPage = std::max(SliceLastPage, pages->CurrentPage);
    pages->CurrentPage = firstPage;
    pages->AddPageAction = apAdd;
    CurX = x;
    CurY = y;
    ColumnTopY = columnTopY;
    ReservedFooterHeight = reserved;
}
