/*
 * Implements the bands of a report page: their published properties, their links to child bands
 * and datasets, and the copying of one band's state to another. Each class publishes its own
 * properties on top of those of TfrxBand, and a class with fields of its own extends MakeLike,
 * which calls its base first. Child bands and datasets are referred to, not owned: setters
 * register for free notification, Notification clears the pointer when the target goes, and
 * destructors unregister. CanBeMadeFresh tells whether a band is unused enough for MakeLike, which
 * leaves those references alone. The table in frxBands fixes the band numbers that BandNumber
 * returns.
 */
#include "report/core/Bands.h"

#include "platform/rtl/SysUtils.h"
#include "report/core/DataSets.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/XMLDocument.h"

namespace {

// Adds the named further properties of TfrxBand (those a class publishes beyond the common ones).
template <class T>
void PublishBandFlags(TPublisher<T> &p, std::initializer_list<const char *> names)
{
    // Publishes in the order of the list, so callers split their lists to place their own
    // properties in between. A name that matches none of the seven below is passed over without an
    // error, so a new flag needs a branch here as well as its name in a list.
    for (const char *n : names) {
        const QString name = QString::fromLatin1(n);
        if (name == u"AllowSplit")
            p.Boolean(name, &TfrxBand::AllowSplit, &TfrxBand::AllowSplit).Default(false);
        else if (name == u"Child")
            p.Object(name, &TfrxBand::Child, &TfrxBand::SetChild);
        else if (name == u"KeepChild")
            p.Boolean(name, &TfrxBand::KeepChild, &TfrxBand::KeepChild).Default(false);
        else if (name == u"OutlineText")
            p.String(name, &TfrxBand::OutlineText, &TfrxBand::OutlineText);
        else if (name == u"PrintChildIfInvisible")
            p.Boolean(name, &TfrxBand::PrintChildIfInvisible, &TfrxBand::PrintChildIfInvisible).Default(false);
        else if (name == u"StartNewPage")
            p.Boolean(name, &TfrxBand::StartNewPage, &TfrxBand::StartNewPage).Default(false);
        else if (name == u"Stretched")
            p.Boolean(name, &TfrxBand::Stretched, &TfrxBand::Stretched).Default(false);
    }
}

}  // namespace

// ---- TfrxBand ----

TfrxBand::TfrxBand(TComponent *owner)
    : TfrxReportComponent(owner)
{
}

// The child is only referred to and is not freed here. Unregistering keeps it from notifying a
// band that no longer exists when it is freed later.
TfrxBand::~TfrxBand()
{
    if (FChild)
        FChild->RemoveFreeNotification(this);
}

void TfrxBand::PublishProperties(TPublisher<TfrxBand> &p)
{
    using B = TfrxBand;
    p.String("Description", &B::Description, &B::SetDescription);
    p.Object("Font", &B::Font, &B::SetFont).Stored(&B::IsFontStored);
    p.Float("Height", &B::Height, &B::SetHeight);
    p.Float("Left", &B::Left, &B::SetLeft);
    p.Boolean("ParentFont", &B::ParentFont, &B::SetParentFont).Default(true);
    p.Set("Restrictions", RestrictionsType(), &B::Restrictions, &B::SetRestrictions)
        .Default(TfrxRestrictions{});
    p.Float("Top", &B::Top, &B::SetTop);
    p.Boolean("Vertical", &B::Vertical, &B::Vertical).Default(false);
    p.Boolean("Visible", &B::Visible, &B::SetVisible).Default(true);
    p.Float("Width", &B::Width, &B::SetWidth);
    p.String("OnAfterCalcHeight", &B::OnAfterCalcHeight, &B::OnAfterCalcHeight);
    p.String("OnAfterPrint", &B::OnAfterPrint, &B::OnAfterPrint);
    p.String("OnBeforePrint", &B::OnBeforePrint, &B::OnBeforePrint);
}

// Rounds to the nearest whole number of steps, but only directly on a page that snaps; a band
// without a parent keeps the exact value. With fr1CharX, 25 / 9.6 = 2.6 rounds to 3 and gives
// 28.8; with fr1CharY, 40 / 17 = 2.35 rounds to 2 and gives 34. A height of 8 is less than half a
// row and becomes 0.
Extended TfrxBand::Snapped(Extended value, Extended step) const
{
    // The report page is the one class that draws on a character grid (its dot-matrix kind does).
    const TfrxComponent *parent = Parent();
    // The class test must come before the cast, since a parent may be something other than a
    // report page.
    if (!parent || !parent->Is<TfrxReportPage>() || !static_cast<const TfrxReportPage *>(parent)->SnapsToCharGrid())
        return value;
    return Extended(Round(value / step)) * step;
}

// Snapping looks at the parent at the moment of the call, so a value set before the band is put on
// a page is not snapped by this call.
void TfrxBand::SetLeft(Extended value)
{
    TfrxReportComponent::SetLeft(Snapped(value, fr1CharX));
}

void TfrxBand::SetTop(Extended value)
{
    TfrxReportComponent::SetTop(Snapped(value, fr1CharY));
}

void TfrxBand::SetHeight(Extended value)
{
    TfrxReportComponent::SetHeight(Snapped(value, fr1CharY));
}

// Keeps FChild from dangling when the child is freed. It relies on the registration made in
// SetChild.
void TfrxBand::Notification(TComponent *component, TOperation operation)
{
    TfrxReportComponent::Notification(component, operation);
    if (operation == opRemove && component == FChild)
        FChild = nullptr;
}

// Both words are removed wherever they occur, not just at the ends: TfrxMasterData gives
// "MasterData" and TfrxDataBand4 gives "Data4".
QString TfrxBand::GetBandName() const
{
    QString name = ClassName();
    name.remove(QStringLiteral("Tfrx"));
    name.remove(QStringLiteral("Band"));
    return name;
}

// The loop runs to the end without stopping at a match, so the last matching class wins.
// TfrxMasterData gives 6; TfrxNullBand is not in the table and gives 0, the same as
// TfrxReportTitle, so 0 alone does not prove a title.
int TfrxBand::BandNumber() const
{
    int result = 0;
    const QList<TClass> &bands = frxBands();
    for (int i = 0; i < bands.size(); ++i)
        if (InheritsFrom(bands[i]))
            result = i;
    return result;
}

// Null removes the child. The links are changed only here and in Notification, which keeps every
// chain free of loops, and so the walk below ends.
void TfrxBand::SetChild(TfrxChild *value)
{
    // Follows the chain from the new child before anything is changed. If A has child B, then
    // B.SetChild(A) visits A, then B, which is this band, and raises; a band given as its own
    // child is caught at the first step.
    for (TfrxBand *b = value; b; b = b->FChild)
        if (b == this)
            throw Exception(frxResources()->Get(QStringLiteral("clCirRefNotAllow")));
    // The old child is released before the new one is registered, so setting the same child again
    // still ends with a registration in place.
    if (FChild)
        FChild->RemoveFreeNotification(this);
    FChild = value;
    if (FChild)
        FChild->FreeNotification(this);
}

// FChild is tested separately because it is a reference to another band, not one of the objects
// counted by ChildCount.
bool TfrxBand::CanBeMadeFresh() const
{
    return ChildCount() == 0 && !Owner() && ComponentCount() == 0 && !HasFreeNotifications()
           && ComponentState().IsEmpty() && !FChild;
}

// Copies plain state only. FChild is not touched, so the band must have passed CanBeMadeFresh
// first; otherwise it would keep its old child next to the new values.
void TfrxBand::MakeLike(const TfrxBand &like)
{
    TfrxReportComponent::TakeStateOf(like);
    AllowSplit = like.AllowSplit;
    KeepChild = like.KeepChild;
    frxAssignString(OnAfterCalcHeight, like.OnAfterCalcHeight);
    frxAssignString(OutlineText, like.OutlineText);
    Overflow = like.Overflow;
    StartNewPage = like.StartNewPage;
    Stretched = like.Stretched;
    PrintChildIfInvisible = like.PrintChildIfInvisible;
    Vertical = like.Vertical;
    // An unused band has no sub-bands and no child.
    if (FSubBands->Count() > 0)
        FSubBands->Clear();
    // These three are copied as bare pointers: the band then points to the same bands as like
    // does, with no free notification registered here.
    HeaderBand = like.HeaderBand;
    FooterBand = like.FooterBand;
    GroupBand = like.GroupBand;
    RowNo = like.RowNo;
    RowNoThrough = like.RowNoThrough;
    TemplateObjectCount = like.TemplateObjectCount;
    HasVerticalCells = like.HasVerticalCells;
    PrintedHeight = like.PrintedHeight;
}

// ---- the simple band classes ----

#define KILNAR_BAND_CTOR(Name)                                \
    Name::Name(TComponent *owner) : Name::inherited(owner) {}

// The starting values come from the member initialisers in the class declarations, so these
// constructors only pass the owner on.
KILNAR_BAND_CTOR(TfrxReportTitle)
KILNAR_BAND_CTOR(TfrxReportSummary)
KILNAR_BAND_CTOR(TfrxChild)
KILNAR_BAND_CTOR(TfrxHeader)
KILNAR_BAND_CTOR(TfrxFooter)
KILNAR_BAND_CTOR(TfrxColumnHeader)
KILNAR_BAND_CTOR(TfrxColumnFooter)
KILNAR_BAND_CTOR(TfrxGroupFooter)
KILNAR_BAND_CTOR(TfrxNullBand)
KILNAR_BAND_CTOR(TfrxPageHeader)
KILNAR_BAND_CTOR(TfrxPageFooter)
KILNAR_BAND_CTOR(TfrxOverlay)
KILNAR_BAND_CTOR(TfrxGroupHeader)
KILNAR_BAND_CTOR(TfrxMasterData)
KILNAR_BAND_CTOR(TfrxDetailData)
KILNAR_BAND_CTOR(TfrxSubdetailData)
KILNAR_BAND_CTOR(TfrxDataBand4)
KILNAR_BAND_CTOR(TfrxDataBand5)
KILNAR_BAND_CTOR(TfrxDataBand6)

#define KILNAR_TITLE_LIKE(Name)                                                                \
    void Name::PublishProperties(TPublisher<Name> &p)                                         \
    {                                                                                         \
        PublishBandFlags(p, {"AllowSplit", "Child", "KeepChild", "PrintChildIfInvisible",     \
                             "StartNewPage", "Stretched"});                                   \
    }

KILNAR_TITLE_LIKE(TfrxReportTitle)
KILNAR_TITLE_LIKE(TfrxReportSummary)
KILNAR_TITLE_LIKE(TfrxChild)

void TfrxPageHeader::PublishProperties(TPublisher<TfrxPageHeader> &p)
{
    // Split in two so that PrintOnFirstPage is published between PrintChildIfInvisible and
    // Stretched.
    PublishBandFlags(p, {"Child", "PrintChildIfInvisible"});
    p.Boolean("PrintOnFirstPage", &TfrxPageHeader::PrintOnFirstPage, &TfrxPageHeader::PrintOnFirstPage)
        .Default(true);
    PublishBandFlags(p, {"Stretched"});
}

// The cast is unchecked, here and in the other overrides: like must be of this band's own class.
void TfrxPageHeader::MakeLike(const TfrxBand &like)
{
    TfrxBand::MakeLike(like);
    PrintOnFirstPage = static_cast<const TfrxPageHeader &>(like).PrintOnFirstPage;
}

void TfrxPageFooter::PublishProperties(TPublisher<TfrxPageFooter> &p)
{
    using B = TfrxPageFooter;
    // Both defaults are true, matching the member initialisers; a change to one needs the same
    // change to the other.
    p.Boolean("PrintOnFirstPage", &B::PrintOnFirstPage, &B::PrintOnFirstPage).Default(true);
    p.Boolean("PrintOnLastPage", &B::PrintOnLastPage, &B::PrintOnLastPage).Default(true);
}

void TfrxPageFooter::MakeLike(const TfrxBand &like)
{
    TfrxBand::MakeLike(like);
    const auto &footer = static_cast<const TfrxPageFooter &>(like);
    PrintOnFirstPage = footer.PrintOnFirstPage;
    PrintOnLastPage = footer.PrintOnLastPage;
}

void TfrxHeader::PublishProperties(TPublisher<TfrxHeader> &p)
{
    PublishBandFlags(p, {"AllowSplit", "Child", "KeepChild", "PrintChildIfInvisible"});
    p.Boolean("ReprintOnNewPage", &TfrxHeader::ReprintOnNewPage, &TfrxHeader::ReprintOnNewPage).Default(false);
    PublishBandFlags(p, {"StartNewPage", "Stretched"});
}

void TfrxHeader::MakeLike(const TfrxBand &like)
{
    TfrxBand::MakeLike(like);
    ReprintOnNewPage = static_cast<const TfrxHeader &>(like).ReprintOnNewPage;
}

void TfrxFooter::PublishProperties(TPublisher<TfrxFooter> &p)
{
    // StartNewPage is left out: the field is there through TfrxBand, but it is not a published
    // property of this class.
    PublishBandFlags(p, {"AllowSplit", "Child", "KeepChild", "PrintChildIfInvisible", "Stretched"});
}

void TfrxColumnHeader::PublishProperties(TPublisher<TfrxColumnHeader> &p)
{
    PublishBandFlags(p, {"Child", "Stretched"});
}

void TfrxColumnFooter::PublishProperties(TPublisher<TfrxColumnFooter> &) {}

void TfrxNullBand::PublishProperties(TPublisher<TfrxNullBand> &) {}

void TfrxOverlay::PublishProperties(TPublisher<TfrxOverlay> &p)
{
    p.Boolean("PrintOnTop", &TfrxOverlay::PrintOnTop, &TfrxOverlay::PrintOnTop).Default(false);
}

void TfrxOverlay::MakeLike(const TfrxBand &like)
{
    TfrxBand::MakeLike(like);
    PrintOnTop = static_cast<const TfrxOverlay &>(like).PrintOnTop;
}

void TfrxGroupFooter::PublishProperties(TPublisher<TfrxGroupFooter> &p)
{
    PublishBandFlags(p, {"AllowSplit", "Child"});
    p.Boolean("HideIfSingleDataRecord", &TfrxGroupFooter::HideIfSingleDataRecord,
              &TfrxGroupFooter::HideIfSingleDataRecord)
        .Default(false);
    PublishBandFlags(p, {"KeepChild", "PrintChildIfInvisible", "Stretched"});
}

void TfrxGroupFooter::MakeLike(const TfrxBand &like)
{
    TfrxBand::MakeLike(like);
    HideIfSingleDataRecord = static_cast<const TfrxGroupFooter &>(like).HideIfSingleDataRecord;
}

// ---- TfrxGroupHeader ----

void TfrxGroupHeader::PublishProperties(TPublisher<TfrxGroupHeader> &p)
{
    using G = TfrxGroupHeader;
    PublishBandFlags(p, {"AllowSplit", "Child"});
    p.String("Condition", &G::Condition, &G::Condition);
    p.Boolean("DrillDown", &G::DrillDown, &G::DrillDown).Default(false);
    p.Boolean("ExpandDrillDown", &G::ExpandDrillDown, &G::ExpandDrillDown).Default(false);
    PublishBandFlags(p, {"KeepChild"});
    p.Boolean("KeepTogether", &G::KeepTogether, &G::KeepTogether).Default(false);
    p.Boolean("ReprintOnNewPage", &G::ReprintOnNewPage, &G::ReprintOnNewPage).Default(false);
    PublishBandFlags(p, {"OutlineText", "PrintChildIfInvisible"});
    p.Boolean("ResetPageNumbers", &G::ResetPageNumbers, &G::ResetPageNumbers).Default(false);
    p.Boolean("ShowFooterIfDrillDown", &G::ShowFooterIfDrillDown, &G::ShowFooterIfDrillDown).Default(false);
    p.Boolean("ShowChildIfDrillDown", &G::ShowChildIfDrillDown, &G::ShowChildIfDrillDown).Default(false);
    PublishBandFlags(p, {"StartNewPage", "Stretched"});
    p.String("DrillName", &G::DrillName, &G::DrillName);
}

// DrillName is added whenever DrillDown is on, without being compared with templ. The leading
// space separates it from the attributes of the base text.
QString TfrxGroupHeader::Diff(TfrxComponent *templ)
{
    QString result = TfrxBand::Diff(templ);
    // Escaped: the names the engine makes have nothing to escape, and any other stays well-formed.
    if (DrillDown)
        result += QStringLiteral(" DrillName=\"") + frxStrToXML(DrillName) + u'"';
    return result;
}

void TfrxGroupHeader::MakeLike(const TfrxBand &like)
{
    TfrxBand::MakeLike(like);
    const auto &header = static_cast<const TfrxGroupHeader &>(like);
    frxAssignString(Condition, header.Condition);
    DrillDown = header.DrillDown;
    ExpandDrillDown = header.ExpandDrillDown;
    KeepTogether = header.KeepTogether;
    ReprintOnNewPage = header.ReprintOnNewPage;
    ResetPageNumbers = header.ResetPageNumbers;
    ShowFooterIfDrillDown = header.ShowFooterIfDrillDown;
    ShowChildIfDrillDown = header.ShowChildIfDrillDown;
    frxAssignString(DrillName, header.DrillName);
    // This is a working value and not a published property, but a band made like another has to
    // take it too.
    LastGroupValue = header.LastGroupValue;
}

// ---- TfrxDataBand ----

TfrxDataBand::TfrxDataBand(TComponent *owner)
    : TfrxBand(owner)
{
}

// Only the reference to the dataset is given up here; the row count dataset belongs to the band
// and is freed with it.
TfrxDataBand::~TfrxDataBand()
{
    if (FDataSet)
        FDataSet->RemoveFreeNotification(this);
}

void TfrxDataBand::PublishProperties(TPublisher<TfrxDataBand> &p)
{
    using D = TfrxDataBand;
    PublishBandFlags(p, {"AllowSplit", "Child"});
    p.Integer("Columns", &D::Columns, &D::Columns).Default(0);
    p.Float("ColumnWidth", &D::ColumnWidth, &D::ColumnWidth);
    p.Float("ColumnGap", &D::ColumnGap, &D::ColumnGap);
    // DataSet and DataSetName set the same link, once by object and once by name, so the setter
    // called last decides. Setting DataSet to null also empties the name.
    p.Object("DataSet", &D::DataSet, &D::SetDataSet);
    p.String("DataSetName", &D::DataSetName, &D::SetDataSetName);
    p.Boolean("FooterAfterEach", &D::FooterAfterEach, &D::FooterAfterEach).Default(false);
    PublishBandFlags(p, {"KeepChild"});
    p.Boolean("KeepFooter", &D::KeepFooter, &D::KeepFooter).Default(false);
    p.Boolean("KeepHeader", &D::KeepHeader, &D::KeepHeader).Default(false);
    p.Boolean("KeepTogether", &D::KeepTogether, &D::KeepTogether).Default(false);
    PublishBandFlags(p, {"OutlineText", "PrintChildIfInvisible"});
    p.Boolean("PrintIfDetailEmpty", &D::PrintIfDetailEmpty, &D::PrintIfDetailEmpty).Default(false);
    p.Integer("RowCount", &D::RowCount, &D::SetRowCount).Default(0);
    PublishBandFlags(p, {"StartNewPage", "Stretched"});
    p.String("OnMasterDetail", &D::OnMasterDetail, &D::OnMasterDetail);
}

// These six add neither properties nor fields to TfrxDataBand. They differ by class, which gives
// them their own numbers, 6 to 11, in frxBands.
#define KILNAR_DATA_BAND(Name) \
    void Name::PublishProperties(TPublisher<Name> &) {}

KILNAR_DATA_BAND(TfrxMasterData)
KILNAR_DATA_BAND(TfrxDetailData)
KILNAR_DATA_BAND(TfrxSubdetailData)
KILNAR_DATA_BAND(TfrxDataBand4)
KILNAR_DATA_BAND(TfrxDataBand5)
KILNAR_DATA_BAND(TfrxDataBand6)

void TfrxDataBand::Notification(TComponent *component, TOperation operation)
{
    // Only the pointer is cleared. FDataSetName stays, so DataSetName still answers with the
    // stored name after the dataset is gone.
    TfrxBand::Notification(component, operation);
    if (operation == opRemove && component == FDataSet)
        FDataSet = nullptr;
}

bool TfrxDataBand::CanBeMadeFresh() const
{
    return TfrxBand::CanBeMadeFresh() && !FDataSet;
}

// FDataSet is not copied, and the name is stored without being looked up. That is why
// CanBeMadeFresh refuses a band that still has a dataset: the old one would stay linked under the
// new name.
void TfrxDataBand::MakeLike(const TfrxBand &like)
{
    TfrxBand::MakeLike(like);
    const auto &data = static_cast<const TfrxDataBand &>(like);
    ColumnGap = data.ColumnGap;
    ColumnWidth = data.ColumnWidth;
    Columns = data.Columns;
    FooterAfterEach = data.FooterAfterEach;
    KeepFooter = data.KeepFooter;
    KeepHeader = data.KeepHeader;
    KeepTogether = data.KeepTogether;
    PrintIfDetailEmpty = data.PrintIfDetailEmpty;
    frxAssignString(OnMasterDetail, data.OnMasterDetail);
    ColumnsBottom = data.ColumnsBottom;
    // Assigned directly, because SetCurColumn would recompute Left and could clear the
    // ColumnsBottom just copied.
    FCurColumn = data.FCurColumn;
    frxAssignString(FDataSetName, data.FDataSetName);
    FRowCount = data.FRowCount;
    // Made again when first asked for, as for a new band.
    FRowCountDataSet.reset();
}

void TfrxDataBand::SetDataSet(TfrxDataSet *value)
{
    frxReferDataSet(this, FDataSet, value);
    FDataSetName = value ? value->UserName() : QString();
}

// The name is read from the dataset at each call, so a dataset renamed after it was set is
// reported under its new name.
QString TfrxDataBand::DataSetName() const
{
    return FDataSet ? FDataSet->UserName() : FDataSetName;
}

// The name is stored first and kept whatever the lookup gives, so a name that leads to no dataset
// is still returned by DataSetName.
void TfrxDataBand::SetDataSetName(const QString &value)
{
    FDataSetName = value;
    frxReferDataSet(this, FDataSet, FindDataSet(this, FDataSet, value));
}

// A row count dataset that already exists must be told of the new count; one not yet made takes
// FRowCount when it is created.
void TfrxDataBand::SetRowCount(qint32 value)
{
    FRowCount = value;
    if (FRowCountDataSet)
        FRowCountDataSet->RangeEndCount = value;
}

// Creates the dataset on the first call, even on a const band, which is why the member is mutable.
// The band keeps ownership, and the pointer is good only until MakeLike or the destructor drops
// the dataset.
TfrxUserDataSet *TfrxDataBand::RowCountDataSet() const
{
    if (!FRowCountDataSet) {
        FRowCountDataSet = std::make_unique<TfrxUserDataSet>(nullptr);
        FRowCountDataSet->RangeEnd = reCount;
        FRowCountDataSet->RangeEndCount = FRowCount;
    }
    return FRowCountDataSet.get();
}

// Columns count from 1. With Columns 3, ColumnWidth 200 and ColumnGap 10, column 3 puts Left at 2
// * 210 = 420, and 4 wraps to column 1 with Left 0. With Columns 0, any positive value ends as
// column 1. On a character grid SetLeft still snaps the result, so 420 becomes 422.4.
void TfrxDataBand::SetCurColumn(qint32 value)
{
    if (value > Columns)
        value = 1;
    FCurColumn = value;
    // Must follow the wrap, so that a value past the last column also starts ColumnsBottom again.
    if (FCurColumn == 1)
        ColumnsBottom = 0;
    SetLeft((FCurColumn - 1) * (ColumnWidth + ColumnGap));
}

// The position in this list is the band's number, so inserting or moving an entry renumbers those
// after it. The list is built once, on the first call. TfrxBand, TfrxDataBand and TfrxNullBand are
// not in it.
const QList<TClass> &frxBands()
{
    static const QList<TClass> bands = {
        TfrxReportTitle::StaticClass(),  TfrxReportSummary::StaticClass(), TfrxPageHeader::StaticClass(),
        TfrxPageFooter::StaticClass(),   TfrxHeader::StaticClass(),        TfrxFooter::StaticClass(),
        TfrxMasterData::StaticClass(),   TfrxDetailData::StaticClass(),    TfrxSubdetailData::StaticClass(),
        TfrxDataBand4::StaticClass(),    TfrxDataBand5::StaticClass(),     TfrxDataBand6::StaticClass(),
        TfrxGroupHeader::StaticClass(),  TfrxGroupFooter::StaticClass(),   TfrxChild::StaticClass(),
        TfrxColumnHeader::StaticClass(), TfrxColumnFooter::StaticClass(),  TfrxOverlay::StaticClass()};
    return bands;
}
