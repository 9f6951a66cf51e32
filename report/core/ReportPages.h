#pragma once

// Pages of a report: the printed page with its paper and bands, the dialog page shown before a
// run, and the data page that holds datasets.

#include <QString>

#include <functional>
#include <memory>

#include "platform/rtl/StringList.h"
#include "report/core/Bands.h"
#include "report/core/PrinterDefaults.h"
#include "report/core/Views.h"

class TfrxDataSet;

class TfrxPage : public TfrxComponent
{
    KILNAR_CLASS(TfrxPage, TfrxComponent)
public:
    explicit TfrxPage(TComponent *owner);
    static void PublishProperties(TPublisher<TfrxPage> &p);
    bool IsPage() const override { return true; }
};

const TTypeInfo *PrinterOrientationType();
const TTypeInfo *DuplexModeType();

class TfrxReportPage : public TfrxPage, public TfrxCharGridPage
{
    KILNAR_CLASS(TfrxReportPage, TfrxPage)
public:
    explicit TfrxReportPage(TComponent *owner);
    ~TfrxReportPage() override;
    static void PublishProperties(TPublisher<TfrxReportPage> &p);

    // The printed page draws no character grid; the dot-matrix page does.
    bool SnapsToCharGrid() const override { return false; }
    void Notification(TComponent *component, TOperation operation) override;

    // Millimetres rounded to 8 decimals; the paper becomes custom (256).
    virtual void SetPaperHeight(Extended value);
    virtual void SetPaperWidth(Extended value);
    // A standard paper takes its size from the paper table (turned for landscape); an unknown one
    // keeps the old size.
    virtual void SetPaperSize(qint32 value);
    // Margins 10 mm; paper and orientation from the current printer's defaults.
    virtual void SetDefaults();
    void SetSizeAndDimensions(qint32 paperSize, Extended width, Extended height);
    // Width and Height from the paper, to the nearest pixel.
    void UpdateDimensions();

    TPrinterOrientation Orientation() const { return FOrientation; }
    // Turns the paper and the margins with it.
    void SetOrientation(TPrinterOrientation value);
    Extended PaperWidth() const { return FPaperWidth; }
    Extended PaperHeight() const { return FPaperHeight; }
    qint32 PaperSize() const { return FPaperSize; }
    qint32 Columns() const { return FColumns; }
    // Equal columns across the printable width, their positions as texts.
    void SetColumns(qint32 value);
    TStrings *ColumnPositions() const { return FColumnPositions.get(); }
    void SetColumnPositions(TStrings *value) { FColumnPositions->Assign(value); }
    qint32 PageCount() const { return FPageCount; }
    // Below 1 is ignored.
    void SetPageCount(qint32 value);
    TfrxDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(TfrxDataSet *value);
    QString DataSetName() const;
    void SetDataSetName(const QString &value);
    TStrings *HGuides() const { return FHGuides.get(); }
    void SetHGuides(TStrings *value) { FHGuides->Assign(value); }
    TStrings *VGuides() const { return FVGuides.get(); }
    void SetVGuides(TStrings *value) { FVGuides->Assign(value); }

    // The first child band of the class (or a subclass).
    TfrxBand *FindBand(TClass band) const;
    bool IsSubReport() const { return FSubReport != nullptr; }
    // The object that shows this page inside another (a subreport), or none.
    TfrxComponent *SubReport() const { return FSubReport; }
    // The page is told when that object goes.
    void SetSubReport(TfrxComponent *value);
    void ClearGuides();
    void AlignChildren() override;

    // The page's fill, frame and background picture live in a picture object of the page's own.
    TfrxPictureView *BackPictureView() const { return FBackPicture.get(); }
    TPicture *BackPicture() const { return FBackPicture->Picture(); }
    void SetBackPicture(TPicture *value) { FBackPicture->SetPicture(value); }
    TColor Color() const { return FBackPicture->Color(); }
    void SetColor(TColor value) { FBackPicture->SetColor(value); }
    TfrxFrame *Frame() const { return FBackPicture->Frame(); }
    void SetFrame(TfrxFrame *value) { FBackPicture->SetFrame(value); }
    // The background over the printable area, moved by the margins; not drawn when hidden, nor
    // on a printed page when it is not printable.
    void Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY);

    Extended LeftMargin = 0;
    Extended RightMargin = 0;
    Extended TopMargin = 0;
    Extended BottomMargin = 0;
    bool MirrorMargins = false;
    Extended ColumnWidth = 0;
    qint32 Bin = 7;
    qint32 BinOtherPages = 7;
    bool BackPictureVisible = true;
    bool BackPicturePrintable = true;
    TfrxDuplexMode Duplex = dmNone;
    bool EndlessHeight = false;
    bool EndlessWidth = false;
    bool LargeDesignHeight = false;
    QString OutlineText;
    bool PrintIfEmpty = true;
    bool PrintOnPreviousPage = false;
    bool ResetPageNumbers = false;
    bool TitleBeforeHeader = true;
    QString OnAfterPrint;
    QString OnBeforePrint;
    QString OnManualBuild;
    // Filled by the engine.
    TList *SubBands() const { return FSubBands.get(); }
    TList *VSubBands() const { return FVSubBands.get(); }

protected:
    // Writes the paper size alone: no setter runs and the dimensions stay.
    void StorePaperSize(Extended width, Extended height)
    {
        FPaperWidth = width;
        FPaperHeight = height;
    }

private:
    static Extended Round8(Extended value);
    TPrinterOrientation FOrientation = poPortrait;
    Extended FPaperWidth = 0;
    Extended FPaperHeight = 0;
    qint32 FPaperSize = 0;
    qint32 FColumns = 0;
    qint32 FPageCount = 1;
    TfrxDataSet *FDataSet = nullptr;
    QString FDataSetName;
    TfrxComponent *FSubReport = nullptr;
    std::unique_ptr<TStringList> FColumnPositions = std::make_unique<TStringList>();
    std::unique_ptr<TStringList> FHGuides = std::make_unique<TStringList>();
    std::unique_ptr<TStringList> FVGuides = std::make_unique<TStringList>();
    std::unique_ptr<TList> FSubBands = std::make_unique<TList>();
    std::unique_ptr<TList> FVSubBands = std::make_unique<TList>();
    std::unique_ptr<TfrxPictureView> FBackPicture;
};

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
                 poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

// The window of a dialog page, made by the printing layer's window factory.
class TfrxDialogWindow
{
public:
    virtual ~TfrxDialogWindow() = default;
    virtual void SetBounds(int left, int top, int width, int height) = 0;
    // Sizes the client area and answers the resulting outer size.
    virtual void SetClientSize(int width, int height, int &outerWidth, int &outerHeight) = 0;
    virtual void SetCaption(const QString &caption) = 0;
    virtual void SetBorderStyle(TFormBorderStyle style) = 0;
    // Shows the window modally (with normal form style; a stay-on-top style comes back
    // afterwards) and answers its modal result. The window reports its bounds on activation and
    // after a move through the page's WindowBoundsChanged.
    virtual int ShowModal() = 0;
};

class TfrxDialogPage;
using TfrxDialogWindowFactory = std::function<std::unique_ptr<TfrxDialogWindow>(TfrxDialogPage *)>;
// The slot the printing layer fills; empty until then.
void frxSetDialogWindowFactory(TfrxDialogWindowFactory factory);

class TfrxDialogPage : public TfrxPage
{
    KILNAR_CLASS(TfrxDialogPage, TfrxPage)
public:
    explicit TfrxDialogPage(TComponent *owner);
    ~TfrxDialogPage() override;
    static void PublishProperties(TPublisher<TfrxDialogPage> &p);
    bool IsDialogPage() const override { return true; }

    void SetLeft(Extended value) override;
    void SetTop(Extended value) override;
    // While loading, these reach the window only when no client size was given.
    void SetWidth(Extended value) override;
    void SetHeight(Extended value) override;
    qint32 ClientWidth() const { return FClientWidth; }
    qint32 ClientHeight() const { return FClientHeight; }
    void SetClientWidth(qint32 value);
    void SetClientHeight(qint32 value);
    void SetCaption(const QString &value);
    const QString &Caption() const { return FCaption; }
    void Loaded() override;
    // Raises a clear error when no window factory is installed. The window's answer is kept as
    // the page's modal result.
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int value) { FModalResult = value; }
    TfrxDialogWindow *Window();
    // The window was activated or moved: the page takes its bounds.
    void WindowBoundsChanged(int left, int top, int width, int height);

    TFormBorderStyle BorderStyle = bsSizeable;
    qint32 Color = qint32(0x8000000F);
    TPosition Position = poScreenCenter;
    TWindowState WindowState = wsNormal;
    QString OnActivate, OnClick, OnCloseQuery, OnDeactivate, OnHide, OnKeyDown, OnKeyPress, OnKeyUp,
        OnShow, OnResize;

private:
    void PushBounds();
    void PushClientSize();
    std::unique_ptr<TfrxDialogWindow> FWindow;
    QString FCaption;
    qint32 FClientWidth = 0;
    qint32 FClientHeight = 0;
    int FModalResult = 0;
};

// The page of datasets and other non-visual objects: always 1000 x 1000 pixels.
class TfrxDataPage : public TfrxPage
{
    KILNAR_CLASS(TfrxDataPage, TfrxPage)
public:
    explicit TfrxDataPage(TComponent *owner);
    static void PublishProperties(TPublisher<TfrxDataPage> &p);
    void SetWidth(Extended) override;
    void SetHeight(Extended) override;
};

// Base of dialog controls; this program has no concrete control.
class TfrxDialogControl : public TfrxReportComponent
{
    KILNAR_CLASS(TfrxDialogControl, TfrxReportComponent)
public:
    explicit TfrxDialogControl(TComponent *owner);
};
