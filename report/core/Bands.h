#pragma once

// Bands: the horizontal strips of a report page that the engine prints once, per data row, per
// group or per page, with the class table the engine and the designer number them by.

#include <QString>

#include <memory>

#include "platform/rtl/List.h"
#include "platform/rtl/Variant.h"
#include "report/core/ObjectTree.h"

class TfrxChild;
class TfrxDataSet;
class TfrxUserDataSet;

// The character grid of dot-matrix pages, in pixels; below it, millimetres to pixels.
// Pixels per millimetre at 96 dots per inch.
constexpr Extended fr01cm = 3.77953;
constexpr Extended fr1CharX = 9.6;
constexpr Extended fr1CharY = 17;

class TfrxBand : public TfrxReportComponent
{
    KILNAR_CLASS(TfrxBand, TfrxReportComponent)
public:
    explicit TfrxBand(TComponent *owner);
    ~TfrxBand() override;
    static void PublishProperties(TPublisher<TfrxBand> &p);

    void Draw(TCanvas *, Extended, Extended, Extended, Extended) override {}
    // On a page with a character grid, Left snaps to fr1CharX and Top and Height to fr1CharY.
    void SetLeft(Extended value) override;
    void SetTop(Extended value) override;
    void SetHeight(Extended value) override;
    void Notification(TComponent *component, TOperation operation) override;

    // The class name without "Tfrx" and "Band".
    QString GetBandName() const;
    // Position (from 0) in frxBands of the last table class the band is an instance of; 0 for
    // none, as for a report title.
    int BandNumber() const;

    TfrxChild *Child() const { return FChild; }
    // A child chain that leads back to this band raises "clCirRefNotAllow"; the old child stays.
    void SetChild(TfrxChild *value);

    bool DiffAlwaysWritesTop() const override { return true; }
    TfrxBand *AsBand() override { return this; }

    // ---- reuse ----
    // Whether MakeLike may take the band once out of its parent: without children, owning and
    // referring to nothing, and referred to by nothing.
    virtual bool CanBeMadeFresh() const;
    // Every field as like holds it: an unused band of the same class read without owner (from a
    // source's text). Such a band read into a parent then is the band read into a new one there.
    // Each class with fields of its own makes them like too.
    virtual void MakeLike(const TfrxBand &like);

    bool AllowSplit = false;
    bool KeepChild = false;
    QString OnAfterCalcHeight;
    QString OutlineText;
    bool Overflow = false;
    bool StartNewPage = false;
    bool Stretched = false;
    bool PrintChildIfInvisible = false;
    bool Vertical = false;
    // Engine working members.
    TList *SubBands() const { return FSubBands.get(); }
    TfrxBand *HeaderBand = nullptr;
    TfrxBand *FooterBand = nullptr;
    TfrxBand *GroupBand = nullptr;
    qint32 RowNo = 0;
    qint32 RowNoThrough = 0;
    qint32 TemplateObjectCount = -1;
    bool HasVerticalCells = false;
    Extended PrintedHeight = 0;

private:
    Extended Snapped(Extended value, Extended step) const;
    TfrxChild *FChild = nullptr;
    std::unique_ptr<TList> FSubBands = std::make_unique<TList>();
};

#define KILNAR_BAND_CLASS(Name, Base)                                   \
    class Name : public Base                                           \
    {                                                                  \
        KILNAR_CLASS(Name, Base)                                       \
    public:                                                            \
        explicit Name(TComponent *owner);                              \
        static void PublishProperties(TPublisher<Name> &p);            \
    };

KILNAR_BAND_CLASS(TfrxReportTitle, TfrxBand)
KILNAR_BAND_CLASS(TfrxReportSummary, TfrxBand)
KILNAR_BAND_CLASS(TfrxChild, TfrxBand)
KILNAR_BAND_CLASS(TfrxFooter, TfrxBand)
KILNAR_BAND_CLASS(TfrxColumnHeader, TfrxBand)
KILNAR_BAND_CLASS(TfrxColumnFooter, TfrxBand)
KILNAR_BAND_CLASS(TfrxNullBand, TfrxBand)

class TfrxPageHeader : public TfrxBand
{
    KILNAR_CLASS(TfrxPageHeader, TfrxBand)
public:
    explicit TfrxPageHeader(TComponent *owner);
    static void PublishProperties(TPublisher<TfrxPageHeader> &p);
    void MakeLike(const TfrxBand &like) override;
    bool PrintOnFirstPage = true;
};

class TfrxPageFooter : public TfrxBand
{
    KILNAR_CLASS(TfrxPageFooter, TfrxBand)
public:
    explicit TfrxPageFooter(TComponent *owner);
    static void PublishProperties(TPublisher<TfrxPageFooter> &p);
    void MakeLike(const TfrxBand &like) override;
    bool PrintOnFirstPage = true;
    bool PrintOnLastPage = true;
};

class TfrxOverlay : public TfrxBand
{
    KILNAR_CLASS(TfrxOverlay, TfrxBand)
public:
    explicit TfrxOverlay(TComponent *owner);
    static void PublishProperties(TPublisher<TfrxOverlay> &p);
    void MakeLike(const TfrxBand &like) override;
    bool PrintOnTop = false;
};

class TfrxHeader : public TfrxBand
{
    KILNAR_CLASS(TfrxHeader, TfrxBand)
public:
    explicit TfrxHeader(TComponent *owner);
    static void PublishProperties(TPublisher<TfrxHeader> &p);
    void MakeLike(const TfrxBand &like) override;
    bool ReprintOnNewPage = false;
};

class TfrxGroupFooter : public TfrxBand
{
    KILNAR_CLASS(TfrxGroupFooter, TfrxBand)
public:
    explicit TfrxGroupFooter(TComponent *owner);
    static void PublishProperties(TPublisher<TfrxGroupFooter> &p);
    void MakeLike(const TfrxBand &like) override;
    bool HideIfSingleDataRecord = false;
};

class TfrxDataBand : public TfrxBand
{
    KILNAR_CLASS(TfrxDataBand, TfrxBand)
public:
    explicit TfrxDataBand(TComponent *owner);
    ~TfrxDataBand() override;
    static void PublishProperties(TPublisher<TfrxDataBand> &p);
    void Notification(TComponent *component, TOperation operation) override;
    bool CanBeMadeFresh() const override;
    void MakeLike(const TfrxBand &like) override;

    TfrxDataSet *DataSet() const { return FDataSet; }
    // Also takes the dataset's user name as DataSetName.
    void SetDataSet(TfrxDataSet *value);
    // The dataset's user name while one is set, else the stored name.
    QString DataSetName() const;
    // Stores the name and resolves it through FindDataSet.
    void SetDataSetName(const QString &value);
    qint32 RowCount() const { return FRowCount; }
    void SetRowCount(qint32 value);
    qint32 CurColumn() const { return FCurColumn; }
    // Past Columns wraps to 1; column 1 restarts ColumnsBottom; Left moves to the column.
    void SetCurColumn(qint32 value);
    // Made when first asked for (the engine asks for it of a band that prints a row count): a
    // band is made for every band of every prepared page, and a dataset registers itself.
    TfrxUserDataSet *RowCountDataSet() const;

    Extended ColumnGap = 0;
    Extended ColumnWidth = 0;
    qint32 Columns = 0;
    bool FooterAfterEach = false;
    bool KeepFooter = false;
    bool KeepHeader = false;
    bool KeepTogether = false;
    bool PrintIfDetailEmpty = false;
    QString OnMasterDetail;
    Extended ColumnsBottom = 0;

private:
    qint32 FCurColumn = 1;
    TfrxDataSet *FDataSet = nullptr;
    QString FDataSetName;
    qint32 FRowCount = 0;
    mutable std::unique_ptr<TfrxUserDataSet> FRowCountDataSet;
};

KILNAR_BAND_CLASS(TfrxMasterData, TfrxDataBand)
KILNAR_BAND_CLASS(TfrxDetailData, TfrxDataBand)
KILNAR_BAND_CLASS(TfrxSubdetailData, TfrxDataBand)
KILNAR_BAND_CLASS(TfrxDataBand4, TfrxDataBand)
KILNAR_BAND_CLASS(TfrxDataBand5, TfrxDataBand)
KILNAR_BAND_CLASS(TfrxDataBand6, TfrxDataBand)

class TfrxGroupHeader : public TfrxBand
{
    KILNAR_CLASS(TfrxGroupHeader, TfrxBand)
public:
    explicit TfrxGroupHeader(TComponent *owner);
    static void PublishProperties(TPublisher<TfrxGroupHeader> &p);
    // With DrillDown, the base text and " DrillName=" with the name escaped for XML.
    QString Diff(TfrxComponent *templ) override;
    void MakeLike(const TfrxBand &like) override;

    QString Condition;
    bool DrillDown = false;
    bool ExpandDrillDown = false;
    bool KeepTogether = false;
    bool ReprintOnNewPage = false;
    bool ResetPageNumbers = false;
    bool ShowFooterIfDrillDown = false;
    bool ShowChildIfDrillDown = false;
    QString DrillName;
    Variant LastGroupValue;
};

// The 18 band classes in the engine's numbering.
const QList<TClass> &frxBands();

// Who draws bands on a character grid: a page that answers true (the dot-matrix page).
class TfrxCharGridPage
{
public:
    virtual ~TfrxCharGridPage() = default;
    virtual bool SnapsToCharGrid() const = 0;
};
