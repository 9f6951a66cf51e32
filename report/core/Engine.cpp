#include "report/core/Engine.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Bands.h"
#include "report/core/DMPObjects.h"
#include "report/core/DataSets.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"
#include "report/core/Views.h"

namespace {

bool IsDataBand(TfrxBand *band)
{
    return band && band->Is<TfrxDataBand>();
}

TfrxDataBand *AsDataBand(TfrxBand *band)
{
    return band && band->Is<TfrxDataBand>() ? static_cast<TfrxDataBand *>(band) : nullptr;
}

TfrxDataSet *DataSetOf(TfrxBand *band)
{
    TfrxDataBand *data = AsDataBand(band);
    return data ? data->DataSet() : nullptr;
}

QString LinkError(const char *name, TfrxBand *band)
{
    return frxResources()->Get(QString::fromLatin1(name)) + u' ' + band->Name();
}

// Sets a flag for a scope and puts the old value back afterwards.
struct FlagScope {
    bool &flag;
    bool old;
    FlagScope(bool &f, bool value) : flag(f), old(f) { flag = value; }
    ~FlagScope() { flag = old; }
};

}  // namespace

// ---- header list ----

void TfrxHeaderList::AddItem(TfrxBand *band, Extended left, bool inKeepBlock)
{
    FItems.push_back({band, left, inKeepBlock});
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
      FHeaders(std::make_unique<TfrxHeaderList>())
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
        AppClock().Pump();
}

Extended TfrxEngine::GetPageHeight()
{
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
        if (auto *page = dynamic_cast<TfrxReportPage *>(report->Child(i)))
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
    FAggregates->Clear();
    FHeaders->Clear();
    FRowPath.clear();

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

    QList<TfrxBand *> bands;
    for (int i = 0; i < page->ChildCount(); ++i) {
        TfrxBand *band = page->Child(i)->AsBand();
        if (!band || band->Vertical != vertical)
            continue;
        band->SubBands()->Clear();
        band->HeaderBand = nullptr;
        band->FooterBand = nullptr;
        band->GroupBand = nullptr;
        band->HasVerticalCells = false;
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
        auto *group = dynamic_cast<TfrxGroupHeader *>(list[i]);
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
        if (!page->Child(i)->AsBand() && dynamic_cast<TfrxView *>(page->Child(i)))
            hasObjects = true;
    }
    if (hasObjects) {
        TfrxNullBand nullBand(nullptr);
        nullBand.SetBounds(0, CurY, PageWidth, GetPageHeight());
        for (TfrxComponent *child : children)
            if (!child->AsBand() && dynamic_cast<TfrxView *>(child))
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
    EndPage();
    AtLastPage = false;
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
            FHeaders->AddItem(band, 0, false);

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
        FHeaders->AddItem(columnHeader, 0, false);
    FHeaders->RemoveItem(title);
    AddPageOutline();
}

bool TfrxEngine::CanShow(TfrxComponent *pageOrBand, bool printIfEmpty)
{
    if (printIfEmpty)
        return true;
    TList *subBands = nullptr;
    if (auto *page = dynamic_cast<TfrxReportPage *>(pageOrBand))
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

void TfrxEngine::ShowDataBands(TfrxComponent *pageOrBand)
{
    Pump();
    if (FReportObject->Terminated())
        return;
    TfrxCustomPreviewPages *pages = PreviewPages();
    // The row top and the column position serve data bands of several columns.
    Extended rowTop = CurY;
    int footerPos = 0;
    int columnPos = 0;
    (void)rowTop;
    (void)columnPos;

    TList *subBands = nullptr;
    if (auto *page = dynamic_cast<TfrxReportPage *>(pageOrBand))
        subBands = page->SubBands();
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

        while (!ds->Eof()) {
            if ((band->RowCount() != 0 && band->RowCount() < band->RowNo) || FReportObject->Terminated())
                break;
            if (CanShow(band, band->PrintIfDetailEmpty)) {
                shown = true;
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
                        StartKeep(band);
                } else if (band->KeepTogether && !group) {
                    StartKeep(band);
                }
                if (group) {
                    if (firstRow)
                        InitGroups(band, group, true, 0);
                    else
                        CheckGroups(band, group);
                }
                if (band->KeepFooter)
                    footerPos = pages->GetCurPosition();
                if (band->Columns > 1 && band->CurColumn() == 1)
                    columnPos = pages->GetCurPosition();

                rowTop = CurY;
                BandLine = band->RowNo;
                BandLineThrough = band->RowNoThrough;
                ShowBand(band);
                KeepWithHeader = false;
                NotifyObjects(band);
                if (firstRow && band->KeepHeader && band->HeaderBand)
                    EndKeep(band);

                firstRow = false;
                FRowPath << band->Name() << QString::number(band->RowNoThrough);
                ++band->RowNo;
                ++band->RowNoThrough;
                AddBandOutline(band);
                ShowDataBands(band);
                FRowPath.removeLast();
                FRowPath.removeLast();
                OutlineUp(band);
                AtFirstBand = false;
                if (band->FooterAfterEach)
                    ShowBand(band->FooterBand);
            }
            if (band->KeepTogether && !group)
                EndKeep(band);
            ds->Next();
        }

        if (shown) {
            if (group)
                ShowGroupFooters(group, 0, band);
            if (KeepActive)
                RemoveFromHeaderList(band->HeaderBand);
            if (!band->FooterAfterEach) {
                if (band->KeepFooter)
                    StartKeep(band, footerPos);
                PrintingFooter = true;
                ShowBand(band->FooterBand);
                if (band->KeepFooter)
                    EndKeep(band);
                PrintingFooter = false;
            }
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

void TfrxEngine::CheckGroups(TfrxDataBand *band, TfrxGroupHeader *group)
{
    CheckDrill(band, group);
    TList *chain = group->SubBands();
    for (int i = 0; i < chain->Count(); ++i) {
        auto *header = chain->Item<TfrxGroupHeader>(i);
        FReportObject->CurrentObjectName = header->Name();
        const Variant value = FReportObject->Calc(header->Condition);
        if (VarCompareValue(value, header->LastGroupValue) == vrEqual)
            continue;
        // Footers see the last row of the group that ends.
        TfrxDataSet *ds = band->DataSet();
        bool steppedBack = true;
        try {
            ds->Prior();
        } catch (const Exception &) {
            steppedBack = false;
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

void TfrxEngine::ShowGroupFooters(TfrxGroupHeader *group, int from, TfrxDataBand *band)
{
    TList *chain = group->SubBands();
    for (int i = chain->Count() - 1; i >= from; --i) {
        auto *header = chain->Item<TfrxGroupHeader>(i);
        if (TfrxBand *footer = header->FooterBand) {
            auto *groupFooter = static_cast<TfrxGroupFooter *>(footer);
            if (groupFooter->HideIfSingleDataRecord && band->RowNo < 3)
                FAggregates->Reset(footer);
            else
                ShowBand(footer);
        }
        OutlineUp(header);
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
        for (int k = 0; k + 1 < FRowPath.size(); k += 2)
            name += FRowPath[k] + u'.' + FRowPath[k + 1] + u'.';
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
        if (auto *memo = dynamic_cast<TfrxCustomMemoView *>(band->Objects()->Item<TfrxComponent>(i)))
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
    auto *header = dynamic_cast<TfrxHeader *>(band);
    auto *group = dynamic_cast<TfrxGroupHeader *>(band);
    if ((header && header->ReprintOnNewPage) || (group && group->ReprintOnNewPage))
        FHeaders->AddItem(band, PageLeft, KeepActive && !header);
}

void TfrxEngine::RemoveFromHeaderList(TfrxBand *band)
{
    if (band)
        FHeaders->RemoveItem(band);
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
    const Extended height = band->Stretched ? band->PrintedHeight : band->Height();
    outline->AddItem(text, int(std::lround(double(CurY - height))));
}

void TfrxEngine::OutlineRoot()
{
    if (TfrxCustomOutline *outline = PreviewPages()->Outline())
        outline->LevelRoot();
}

void TfrxEngine::OutlineUp(TfrxBand *band)
{
    if (TfrxCustomOutline *outline = PreviewPages()->Outline())
        if (!band->OutlineText.isEmpty())
            outline->LevelUp();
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
    if (band->KeepChild)
        StartKeep(band);
    DoShow(band);
    TfrxDataBand *data = AsDataBand(band);
    if (band->Child() && (band->Visible() || band->PrintChildIfInvisible) && !(data && data->CurColumn() > 1))
        ShowBand(band->Child());
    if (band->KeepChild)
        EndKeep(band);
    if (data)
        FAggregates->AddValue(band, 0);
}

void TfrxEngine::DoShow(TfrxBand *band)
{
    TfrxDataBand *data = AsDataBand(band);
    const bool isNull = band->Is<TfrxNullBand>();
    // The first row or group of a run never breaks before itself.
    const bool counted = data || band->Is<TfrxGroupHeader>();
    if (!InAddPage && band->Visible() && band->StartNewPage && (!counted || band->RowNo != 1)) {
        BreakingBand = band;
        if (auto *group = dynamic_cast<TfrxGroupHeader *>(band); group && group->ResetPageNumbers)
            PreviewPages()->ResetLogicalPageNumber();
        NewPage();
        BreakingBand = nullptr;
    }

    Stretch(band);
    struct Un {
        TfrxEngine *engine;
        TfrxBand *band;
        ~Un() { engine->UnStretch(band); }
    } un{this, band};
    band->PrintedHeight = band->Height();

    if (band->Visible() && !(data && data->Columns > 1) && !band->Is<TfrxOverlay>() && !isNull &&
        FreeSpace() < band->Height()) {
        // A band reprinted at the top of a new page or column (page header, column header, repeated
        // headers) stays where it falls, overflowing the body: breaking again would reprint it on
        // the next page without end.
        if (!InAddPage && !(band->Is<TfrxChild>() && InPageHeader))
            NewColumn();
    }

    // An invisible band takes no room (a collapsed group's details leave no gap).
    if (band->Visible()) {
        if (!isNull) {
            band->SetLeft(data && data->Columns > 1 ? band->Left() + CurX : CurX);
            band->SetTop(CurY);
        }
        TfrxCustomPreviewPages *pages = PreviewPages();
        if (!InAddPage || !pages->BandExists(band))
            pages->AddObject(band);
        CurY += band->Height();
    }
    FAggregates->Reset(band);
}

void TfrxEngine::Stretch(TfrxBand *band)
{
    CurrentBand = band;
    FReportObject->CurrentObjectName = band->Name();
    band->BeforePrint();
    FReportObject->DoBeforePrint(band);

    const bool bandVisible = band->Visible();
    for (int i = 0; i < band->ChildCount(); ++i) {
        auto *object = dynamic_cast<TfrxReportComponent *>(band->Objects()->Item<TfrxComponent>(i));
        if (!object)
            continue;
        FReportObject->CurrentObjectName = object->Name();
        object->BeforePrint();
        if (!bandVisible)
            continue;
        FReportObject->DoBeforePrint(object);
        if (!object->Visible())
            continue;
        object->GetData();
        if (auto *stretchable = dynamic_cast<TfrxStretcheable *>(object);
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
        if (auto *stretchable = dynamic_cast<TfrxStretcheable *>(band->Objects()->Item<TfrxComponent>(i));
            stretchable && stretchable->StretchMode == smMaxHeight)
            stretchable->SetHeight(bottom - stretchable->Top() - (frxDMPBottomFramed(stretchable) ? fr1CharY : 0));
}

void TfrxEngine::UnStretch(TfrxBand *band)
{
    if (band->Visible())
        for (int i = 0; i < band->ChildCount(); ++i)
            if (auto *object = dynamic_cast<TfrxReportComponent *>(band->Objects()->Item<TfrxComponent>(i))) {
                FReportObject->CurrentObjectName = object->Name();
                FReportObject->DoAfterPrint(object);
            }
    for (int i = 0; i < band->ChildCount(); ++i)
        if (auto *object = dynamic_cast<TfrxReportComponent *>(band->Objects()->Item<TfrxComponent>(i)))
            object->AfterPrint();
    FReportObject->DoAfterPrint(band);
    band->AfterPrint();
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
    for (int i = 0; i < FHeaders->Count(); ++i) {
        TfrxHeaderListItem &item = FHeaders->Items(i);
        TfrxBand *band = item.ItemBand;
        CurX = item.ItemLeft;
        if (!band || band == BreakingBand)
            continue;
        const bool isHeader = band->Is<TfrxHeader>();
        if (auto *pageHeader = dynamic_cast<TfrxPageHeader *>(band); pageHeader && AtFirstPage && !pageHeader->PrintOnFirstPage) {
            if (pageHeader->PrintChildIfInvisible) {
                FlagScope inAddPage(InAddPage, true);
                FlagScope inPageHeader(InPageHeader, true);
                ShowBand(pageHeader->Child());
            }
            continue;
        }
        if (((KeepWithHeader && isHeader) || item.InKeepBlock) && !PrintingFooter)
            continue;
        if (isHeader && (SuppressHeaders || band == BandBeforeBreak))
            continue;
        if (band->Is<TfrxGroupHeader>() && SuppressHeaders)
            continue;

        const int line = BandLine;
        const int lineThrough = BandLineThrough;
        band->Overflow = true;
        BandLine = band->RowNo;
        BandLineThrough = band->RowNoThrough;
        const bool isTitle = band->Is<TfrxReportTitle>();
        if (isTitle)
            item.ItemBand = nullptr;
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
    CurX = savedX;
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
    }

    if (auto *footer = static_cast<TfrxPageFooter *>(FindBand(TfrxPageFooter::StaticClass()))) {
        CurY = GetPageHeight() - footer->Height();
        ReservedFooterHeight = AtLastPage && footer->PrintOnLastPage && !InEndPage ? footer->Height() : 0;
        const bool skipped = (AtFirstPage && !footer->PrintOnFirstPage) ||
                             (AtLastPage && !footer->PrintOnLastPage && !InEndPage);
        Stretch(footer);
        if (footer->Visible() && !skipped) {
            footer->SetLeft(0);
            footer->SetTop(CurY);
            if (!PreviewPages()->BandExists(footer))
                PreviewPages()->AddObject(footer);
            CurY += footer->Height();
        }
        UnStretch(footer);
        if (!skipped)
            FAggregates->Reset(footer);
    }
    if (auto *overlay = static_cast<TfrxOverlay *>(FindBand(TfrxOverlay::StaticClass())); overlay && overlay->PrintOnTop) {
        const Extended y = CurY;
        ShowFixedBand(overlay, 0, 0, false);
        CurY = y;
    }
    AtFirstPage = false;
}

void TfrxEngine::NewPage()
{
    // Moving an open keep-together block to the new page is the next step of the placement; until
    // then an open block is closed where it stands, its rows counting on the old page.
    if (KeepActive)
        BreakAllKeep();
    BandBeforeBreak = CurrentBand;
    EndPage();
    AddPage();
    BandBeforeBreak = nullptr;
    KeepWithHeader = false;
    KeepStartY = 0;
    AddPageOutline();
}

void TfrxEngine::NewColumn()
{
    if (CurColumn >= ActivePage->Columns()) {
        NewPage();
        return;
    }
    if (KeepActive)
        BreakAllKeep();
    BandBeforeBreak = CurrentBand;
    EndColumn();
    AddColumn();
    BandBeforeBreak = nullptr;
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
    if (!KeepWithHeader)
        for (int i = 0; i < FHeaders->Count(); ++i) {
            const TfrxHeaderListItem item = FHeaders->Items(i);
            TfrxBand *band = item.ItemBand;
            if (!band || band->Is<TfrxPageHeader>() || band == BandBeforeBreak || item.InKeepBlock)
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

void TfrxEngine::StartKeep(TfrxBand *band, int position)
{
    if (KeepActive || AtFirstBand)
        return;
    TfrxCustomPreviewPages *pages = PreviewPages();
    KeepStartY = CurY;
    KeepActive = true;
    KeepBlockBand = band;
    KeepPagePos = position ? position : pages->GetCurPosition();
    KeepOutlinePos = pages->Outline() ? pages->Outline()->GetCurPosition() : nullptr;
    KeepAnchorPos = pages->GetAnchorCurPosition();
    FAggregates->StartKeep();
}

void TfrxEngine::EndKeep(TfrxBand *band)
{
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
    KeepBlockBand = nullptr;
    KeepPagePos = 0;
    KeepOutlinePos = nullptr;
    KeepAnchorPos = 0;
    FAggregates->EndKeep();
}
