#pragma once

// Bands for the checks of rebuilt pages: random attribute texts of the kind band sources and
// stored differences hold, the engine's working fields a band may carry, and a band's whole state
// as text.

#include <QStringList>

#include <memory>
#include <random>
#include <vector>

#include "platform/rtl/Variant.h"
#include "report/core/Bands.h"
#include "report/core/DMPObjects.h"
#include "report/core/DataSets.h"
#include "report/core/ReportPages.h"
#include "report/core/tests/support/MemoStates.h"

namespace support {

// The band classes, each of the classes with fields of its own among them.
inline const std::vector<TClass> &BandClasses()
{
    static const std::vector<TClass> classes = [] {
        std::vector<TClass> list(frxBands().begin(), frxBands().end());
        list.push_back(TfrxNullBand::StaticClass());
        return list;
    }();
    return classes;
}

// Published attributes of the band classes (each class takes those it publishes) and the items
// of a stored difference, with values they may take.
inline const std::vector<MemoAttribute> &BandAttributes()
{
    static const std::vector<MemoAttribute> table = {
        {"l", {"0", "12.5", "300"}},
        {"t", {"0", "17", "402.75"}},
        {"w", {"718.1", "400"}},
        {"h", {"18.9", "34", "0"}},
        {"Left", {"0", "37.8"}},
        {"Top", {"0", "120.44"}},
        {"Width", {"718.1", "200"}},
        {"Height", {"22.68", "51"}},
        {"Visible", {"False", "True"}},
        {"Tag", {"7", "0"}},
        {"Description", {"a band"}},
        {"Restrictions", {"3"}},
        {"Font.Name", {"Courier New", "Tahoma"}},
        {"Font.Height", {"-13", "-16"}},
        {"Font.Color", {"255", "0"}},
        {"Font.Style", {"1", "0"}},
        {"Font.Charset", {"204", "0"}},
        {"ParentFont", {"False", "True"}},
        {"Vertical", {"True", "False"}},
        {"OnAfterCalcHeight", {"BandOnAfterCalcHeight"}},
        {"OnAfterPrint", {"BandOnAfterPrint"}},
        {"OnBeforePrint", {"BandOnBeforePrint"}},
        {"AllowSplit", {"True", "False"}},
        {"KeepChild", {"True"}},
        {"OutlineText", {"&#60;Rows.&#34;Name&#34;&#62;"}},
        {"PrintChildIfInvisible", {"True"}},
        {"StartNewPage", {"True", "False"}},
        {"Stretched", {"True"}},
        {"PrintOnFirstPage", {"False", "True"}},
        {"PrintOnLastPage", {"False"}},
        {"ReprintOnNewPage", {"True"}},
        {"PrintOnTop", {"True"}},
        {"HideIfSingleDataRecord", {"True"}},
        {"Condition", {"Rows.&#34;Group&#34;", ""}},
        {"DrillDown", {"True", "False"}},
        {"ExpandDrillDown", {"True"}},
        {"KeepTogether", {"True"}},
        {"ResetPageNumbers", {"True"}},
        {"ShowFooterIfDrillDown", {"True"}},
        {"ShowChildIfDrillDown", {"True"}},
        {"DrillName", {"dd1", "dd7_3"}},
        {"Columns", {"3", "0"}},
        {"ColumnWidth", {"120.5"}},
        {"ColumnGap", {"7.5"}},
        {"DataSetName", {"Rows", ""}},
        {"FooterAfterEach", {"True"}},
        {"KeepFooter", {"True"}},
        {"KeepHeader", {"True"}},
        {"PrintIfDetailEmpty", {"True"}},
        {"RowCount", {"12", "0"}},
        {"OnMasterDetail", {"BandOnMasterDetail"}},
    };
    return table;
}

inline QString RandomBandAttributes(std::mt19937 &rng, int count)
{
    return RandomAttributes(BandAttributes(), rng, count);
}

// A page of one of two kinds (the dot-matrix page snaps its bands to the character grid) and of
// one of three fonts.
inline std::unique_ptr<TfrxReportPage> Page(int kind, int font)
{
    std::unique_ptr<TfrxReportPage> page =
        kind == 0 ? std::make_unique<TfrxReportPage>(nullptr) : std::make_unique<TfrxDMPPage>(nullptr);
    static const int heights[] = {-13, -16, -9};
    page->Font()->SetHeight(heights[font]);
    page->Font()->SetColor(TColor(font * 0x80));
    return page;
}

// The engine's working fields and those a walk may touch, as a band that went through a run
// holds them.
inline void UseBandAsARunWould(TfrxBand *band, std::mt19937 &rng)
{
    if (rng() % 4 == 0)
        return;
    band->Overflow = rng() % 2;
    band->HeaderBand = band;
    band->FooterBand = band;
    band->GroupBand = band;
    band->RowNo = int(rng() % 50);
    band->RowNoThrough = int(rng() % 500);
    band->TemplateObjectCount = int(rng() % 9);
    band->HasVerticalCells = true;
    band->PrintedHeight = 12.5;
    band->SubBands()->Add(band);
    band->GrowBy = 5;
    band->SetSavedBounds({1, 2, 3, 4});
    band->SetSourceAlias(QStringLiteral("alias"));
    band->SetNameBase(QStringLiteral("Base"));
    band->SetPrintingPage(true);
    band->SetWriting(true);
    band->SetHomeBand(band);
    band->ShiftedObjects()->Add(band);
    band->OnAfterData = QStringLiteral("BandOnAfterData");
    band->OnPreviewClick = QStringLiteral("BandOnPreviewClick");
    band->OnPreviewDblClick = QStringLiteral("BandOnPreviewDblClick");
    band->SetGroupIndex(3);
    band->SetFromAncestor(rng() % 2);
    band->Font()->SetOrientation(900);
    if (auto *data = band->As<TfrxDataBand>()) {
        data->Columns = 1 + int(rng() % 3);
        data->ColumnWidth = 50;
        data->SetCurColumn(int(rng() % 4));
        data->ColumnsBottom = 77;
        data->RowCountDataSet()->RangeEndCount = 99;
    }
    if (auto *group = band->As<TfrxGroupHeader>())
        group->LastGroupValue = Variant(QStringLiteral("last"));
}

// Every published attribute written whole, then the fields no attribute holds.
inline QString BandState(TfrxBand *band)
{
    TfrxXMLSerializer serializer(nullptr);
    serializer.WriteDefaultValues = true;
    QString text = serializer.ObjToXML(band);
    QStringList fields = ReportComponentFields(band);
    fields << QString::number(band->Overflow) << QString::number(band->SubBands()->Count())
           << QString::number(quintptr(band->HeaderBand)) << QString::number(quintptr(band->FooterBand))
           << QString::number(quintptr(band->GroupBand)) << QString::number(band->RowNo)
           << QString::number(band->RowNoThrough) << QString::number(band->TemplateObjectCount)
           << QString::number(band->HasVerticalCells) << QString::number(band->PrintedHeight)
           << QString::number(quintptr(band->Child())) << band->OnAfterData << band->OnPreviewClick
           << band->OnPreviewDblClick;
    if (auto *data = band->As<TfrxDataBand>())
        fields << QString::number(data->CurColumn()) << QString::number(data->ColumnsBottom)
               << QString::number(data->RowCount()) << QString::number(quintptr(data->DataSet()))
               << QString::number(data->RowCountDataSet()->RangeEndCount);
    if (auto *group = band->As<TfrxGroupHeader>())
        fields << QString::number(VarIsClear(group->LastGroupValue)) << VarToStr(group->LastGroupValue);
    return text + u'\n' + fields.join(u'|');
}

} // namespace support
