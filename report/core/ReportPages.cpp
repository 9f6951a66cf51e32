/*
 * Implements a report's pages: the printed page with paper, margins, columns and background, the
 * dialog page that mirrors a window, and the fixed-size data page. On the printed page the paper
 * in millimetres is the source, and its public setters for paper and orientation finish in
 * UpdateDimensions, which derives the pixel size. Links to a dataset or a subreport are plain
 * pointers, kept valid by free notifications. Dialog setters push to a window made on first use,
 * while WindowBoundsChanged brings the window's own moves back without pushing again.
 */
#include "report/core/ReportPages.h"

#include <functional>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/DataSets.h"
#include "report/core/Subreport.h"

namespace {

// The function-local static is built on the first call, so a factory can be installed during
// another file's static initialisation. It starts empty, which Window() tests before calling it.
TfrxDialogWindowFactory &dialogWindowFactory()
{
    static TfrxDialogWindowFactory factory;
    return factory;
}

}  // namespace

const TTypeInfo *PrinterOrientationType()
{
    return TTypeInfo::Enumeration(QStringLiteral("TPrinterOrientation"), {"poPortrait", "poLandscape"});
}

// Scripts get the same names in the same order as TfrxDuplexMode, so a change here has to be
// repeated in that declaration.
const TTypeInfo *DuplexModeType()
{
    return TTypeInfo::Enumeration(QStringLiteral("TfrxDuplexMode"),
                                  {"dmNone", "dmVertical", "dmHorizontal", "dmSimplex"});
}

// ---- TfrxPage ----

TfrxPage::TfrxPage(TComponent *owner)
    : TfrxComponent(owner)
{
}

void TfrxPage::PublishProperties(TPublisher<TfrxPage> &p)
{
    p.Object("Font", &TfrxPage::Font, &TfrxPage::SetFont).Stored(&TfrxPage::IsFontStored);
    p.Boolean("Visible", &TfrxPage::Visible, &TfrxPage::SetVisible).Default(true);
}

// ---- TfrxReportPage ----

TfrxReportPage::TfrxReportPage(TComponent *owner)
    : TfrxPage(owner), FBackPicture(std::make_unique<TfrxPictureView>(nullptr))
{
    // The picture object already exists, built in the initialiser list without an owner, because
    // the page holds it itself. Color, Frame and BackPicture all reach through it, so it must not
    // be null while the page lives.
    FBackPicture->SetColor(clTransparent);
    FBackPicture->KeepAspectRatio = false;
    SetNameBase(QStringLiteral("Page"));
    // FOrientation is still poPortrait here, so the table size is taken unturned. A virtual call
    // from a constructor runs this class's version, even when a derived page is being built.
    SetPaperSize(9);
}

TfrxReportPage::~TfrxReportPage()
{
    // A subreport among this page's own objects that prints this very page forgets it now, while
    // the page is whole: it is freed further down with the page's objects, and would otherwise
    // reach back into a page half taken apart.
    // Walked in place: gathering the whole tree into the object list costs more than the page's
    // own freeing.
    const std::function<void(TfrxComponent *)> forget = [&](TfrxComponent *parent) {
        for (int i = 0; i < parent->ChildCount(); ++i) {
            TfrxComponent *c = parent->Child(i);
            if (c->Is<TfrxSubreport>() && static_cast<TfrxSubreport *>(c)->Page() == this)
                static_cast<TfrxSubreport *>(c)->SetPage(nullptr);
            forget(c);
        }
    };
    forget(this);
    // With a null argument this only withdraws the free notification, so the subreport does not
    // keep a freed page on its list. The dataset below needs the same.
    SetSubReport(nullptr);
    if (FDataSet)
        FDataSet->RemoveFreeNotification(this);
}

void TfrxReportPage::PublishProperties(TPublisher<TfrxReportPage> &p)
{
    using P = TfrxReportPage;
    // Applied in the listed order, Orientation comes before the paper and the margins, so its
    // swapping does not disturb the values set afterwards.
    p.Enum("Orientation", PrinterOrientationType(), &P::Orientation, &P::SetOrientation).Default(poPortrait);
    p.Float("PaperWidth", &P::PaperWidth, &P::SetPaperWidth);
    p.Float("PaperHeight", &P::PaperHeight, &P::SetPaperHeight);
    // Listed after PaperWidth and PaperHeight, whose setters turn the paper number into 256;
    // coming later, this restores the real number.
    p.Integer("PaperSize", &P::PaperSize, &P::SetPaperSize);
    // The margins bind straight to the fields, so setting one recomputes neither the column width
    // nor the column positions.
    p.Float("LeftMargin", &P::LeftMargin, &P::LeftMargin);
    p.Float("RightMargin", &P::RightMargin, &P::RightMargin);
    p.Float("TopMargin", &P::TopMargin, &P::TopMargin);
    p.Float("BottomMargin", &P::BottomMargin, &P::BottomMargin);
    p.Boolean("MirrorMargins", &P::MirrorMargins, &P::MirrorMargins).Default(false);
    // SetColumns recalculates ColumnWidth and ColumnPositions, so both are listed after it, where
    // explicit values replace the calculated ones.
    p.Integer("Columns", &P::Columns, &P::SetColumns).Default(0);
    p.Float("ColumnWidth", &P::ColumnWidth, &P::ColumnWidth);
    p.Object("ColumnPositions", &P::ColumnPositions, &P::SetColumnPositions);
    p.Integer("Bin", &P::Bin, &P::Bin).Default(7);
    p.Integer("BinOtherPages", &P::BinOtherPages, &P::BinOtherPages).Default(7);
    p.Object("BackPicture", &P::BackPicture, &P::SetBackPicture);
    p.Boolean("BackPictureVisible", &P::BackPictureVisible, &P::BackPictureVisible).Default(true);
    p.Boolean("BackPicturePrintable", &P::BackPicturePrintable, &P::BackPicturePrintable).Default(true);
    p.Integer("PageCount", &P::PageCount, &P::SetPageCount).Default(1);
    p.Integer("Color", ColorType(), &P::Color, &P::SetColor).Default(clTransparent);
    p.Object("DataSet", &P::DataSet, &P::SetDataSet);
    p.String("DataSetName", &P::DataSetName, &P::SetDataSetName);
    p.Enum("Duplex", DuplexModeType(), &P::Duplex, &P::Duplex).Default(dmNone);
    p.Object("Frame", &P::Frame, &P::SetFrame);
    p.Boolean("EndlessHeight", &P::EndlessHeight, &P::EndlessHeight).Default(false);
    p.Boolean("EndlessWidth", &P::EndlessWidth, &P::EndlessWidth).Default(false);
    p.Boolean("LargeDesignHeight", &P::LargeDesignHeight, &P::LargeDesignHeight).Default(false);
    p.String("OutlineText", &P::OutlineText, &P::OutlineText);
    p.Boolean("PrintIfEmpty", &P::PrintIfEmpty, &P::PrintIfEmpty).Default(true);
    p.Boolean("PrintOnPreviousPage", &P::PrintOnPreviousPage, &P::PrintOnPreviousPage).Default(false);
    p.Boolean("ResetPageNumbers", &P::ResetPageNumbers, &P::ResetPageNumbers).Default(false);
    p.Boolean("TitleBeforeHeader", &P::TitleBeforeHeader, &P::TitleBeforeHeader).Default(true);
    p.Object("HGuides", &P::HGuides, &P::SetHGuides);
    p.Object("VGuides", &P::VGuides, &P::SetVGuides);
    p.String("OnAfterPrint", &P::OnAfterPrint, &P::OnAfterPrint);
    p.String("OnBeforePrint", &P::OnBeforePrint, &P::OnBeforePrint);
    p.String("OnManualBuild", &P::OnManualBuild, &P::OnManualBuild);
}

void TfrxReportPage::Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY)
{
    // The bounds are brought up to date even when nothing is drawn, since this runs before the
    // visibility test.
    FBackPicture->SetBounds(0, 0, (FPaperWidth - LeftMargin - RightMargin) * fr01cm,
                            (FPaperHeight - TopMargin - BottomMargin) * fr01cm);
    if (!BackPictureVisible || (PrintingPage() && !BackPicturePrintable))
        return;
    FBackPicture->SetPrintingPage(PrintingPage());
    // The offsets are already in canvas units, but the margins are in millimetres and need both
    // fr01cm and the scale.
    FBackPicture->Draw(canvas, scaleX, scaleY, offsetX + LeftMargin * fr01cm * scaleX,
                       offsetY + TopMargin * fr01cm * scaleY);
}

// Shifts eight decimals up, rounds and shifts back: 209.9999999996 becomes 20999999999.96, then
// 21000000000, then 210.
Extended TfrxReportPage::Round8(Extended value)
{
    return Extended(Round(value * 1e8)) / 1e8;
}

// The pointers are cleared directly. The setters would call RemoveFreeNotification on an object
// that is already being destroyed.
void TfrxReportPage::Notification(TComponent *component, TOperation operation)
{
    TfrxPage::Notification(component, operation);
    if (operation == opRemove && component == FDataSet)
        FDataSet = nullptr;
    if (operation == opRemove && component == FSubReport)
        FSubReport = nullptr;
}

// The old object is released before the new one is registered, so passing the same object again
// leaves it registered.
void TfrxReportPage::SetSubReport(TfrxComponent *value)
{
    if (FSubReport)
        FSubReport->RemoveFreeNotification(this);
    FSubReport = value;
    if (FSubReport)
        FSubReport->FreeNotification(this);
}

void TfrxReportPage::SetPaperWidth(Extended value)
{
    FPaperWidth = Round8(value);
    // 256 lies outside the range SetPaperSize looks up, so applying this number again leaves the
    // explicit size alone.
    FPaperSize = 256;
    UpdateDimensions();
}

void TfrxReportPage::SetPaperHeight(Extended value)
{
    FPaperHeight = Round8(value);
    FPaperSize = 256;
    UpdateDimensions();
}

void TfrxReportPage::SetPaperSize(qint32 value)
{
    FPaperSize = value;
    Extended width = 0, height = 0;
    if (value < 256 && frxGetPaperDimensions(value, width, height)) {
        // The table is read as portrait: a 210 by 297 entry becomes 297 by 210 on a landscape
        // page.
        if (FOrientation == poLandscape)
            std::swap(width, height);
        FPaperWidth = width;
        FPaperHeight = height;
    }
    UpdateDimensions();
}

// Keeps the paper number that goes with the size, which SetPaperWidth and SetPaperHeight would
// turn into 256. The paper table is not consulted and the orientation stays.
void TfrxReportPage::SetSizeAndDimensions(qint32 paperSize, Extended width, Extended height)
{
    FPaperSize = paperSize;
    FPaperWidth = Round8(width);
    FPaperHeight = Round8(height);
    UpdateDimensions();
}

// Writes the fields directly: the size setters would replace the paper number, and SetOrientation
// would swap the printer's width and height, which are taken as they come.
void TfrxReportPage::SetDefaults()
{
    LeftMargin = RightMargin = TopMargin = BottomMargin = 10;
    const TfrxPrinterDefaults *printer = frxPrinterDefaults();
    FPaperSize = printer->DefPaper();
    FPaperWidth = printer->DefPaperWidth();
    FPaperHeight = printer->DefPaperHeight();
    FOrientation = printer->DefOrientation();
    UpdateDimensions();
}

// With the 3.77953 that scripts see as fr01cm, a width of 210 gives 793.7 and is stored as 794
// pixels.
void TfrxReportPage::UpdateDimensions()
{
    SetWidth(Extended(Round(FPaperWidth * fr01cm)));
    SetHeight(Extended(Round(FPaperHeight * fr01cm)));
}

void TfrxReportPage::SetOrientation(TPrinterOrientation value)
{
    // Without this test, setting the same orientation twice would turn the paper back.
    if (FOrientation == value)
        return;
    FOrientation = value;
    std::swap(FPaperWidth, FPaperHeight);
    // Copies are needed because each assignment below overwrites a margin that a later one reads.
    const Extended l = LeftMargin, r = RightMargin, t = TopMargin, b = BottomMargin;
    // The two branches undo each other. Left 1, right 2, top 3, bottom 4 become 3, 4, 2, 1 in
    // landscape, and turning back gives 1, 2, 3, 4 again.
    if (value == poLandscape) {
        LeftMargin = t;
        RightMargin = b;
        TopMargin = r;
        BottomMargin = l;
    } else {
        LeftMargin = b;
        RightMargin = t;
        TopMargin = l;
        BottomMargin = r;
    }
    UpdateDimensions();
}

// Zero or less only empties the positions and leaves ColumnWidth as it was. Otherwise the paper
// and margins must be set first: width 210 with side margins of 10 and two columns gives a width
// of 95 and the positions 0 and 95, in millimetres.
void TfrxReportPage::SetColumns(qint32 value)
{
    FColumns = value;
    FColumnPositions->Clear();
    if (value <= 0)
        return;
    ColumnWidth = (FPaperWidth - LeftMargin - RightMargin) / value;
    for (int i = 0; i < value; ++i)
        FColumnPositions->Add(FloatToStr(i * ColumnWidth));
}

void TfrxReportPage::SetPageCount(qint32 value)
{
    if (value > 0)
        FPageCount = value;
}

void TfrxReportPage::SetDataSet(TfrxDataSet *value)
{
    frxReferDataSet(this, FDataSet, value);
    // The name is kept beside the pointer, because Notification clears only the pointer;
    // DataSetName can then still answer with it.
    FDataSetName = value ? value->UserName() : QString();
}

QString TfrxReportPage::DataSetName() const
{
    // A linked dataset answers with its current name, so a later rename shows here.
    return FDataSet ? FDataSet->UserName() : FDataSetName;
}

void TfrxReportPage::SetDataSetName(const QString &value)
{
    // Stored before the lookup, so a name that finds no dataset is still kept and returned.
    FDataSetName = value;
    frxReferDataSet(this, FDataSet, FindDataSet(this, FDataSet, value));
}

// Looks at direct children only; the first match in child order wins, and null means there is
// none.
TfrxBand *TfrxReportPage::FindBand(TClass band) const
{
    for (int i = 0; i < ChildCount(); ++i) {
        TfrxComponent *c = Child(i);
        if (c->InheritsFrom(band))
            return c->AsBand();
    }
    return nullptr;
}

void TfrxReportPage::ClearGuides()
{
    FHGuides->Clear();
    FVGuides->Clear();
}

void TfrxReportPage::AlignChildren()
{
    // For the time of the alignment the page is as large as its printable area, because the base
    // class and the bands below measure against Width and Height. UpdateDimensions at the end
    // restores the paper size.
    SetWidth((FPaperWidth - LeftMargin - RightMargin) * fr01cm);
    SetHeight((FPaperHeight - TopMargin - BottomMargin) * fr01cm);
    TfrxPage::AlignChildren();
    for (int i = 0; i < ChildCount(); ++i) {
        TfrxBand *band = Child(i)->AsBand();
        if (!band)
            continue;
        // A vertical band reaches from its own top to the bottom of the printable area.
        if (band->Vertical) {
            // With two or more columns a band gets the width of one column, except the kinds
            // listed here, which span the page from their left edge.
            band->SetHeight((FPaperHeight - TopMargin - BottomMargin) * fr01cm - band->Top());
        } else if (FColumns > 1 && !band->Is<TfrxNullBand>() && !band->Is<TfrxReportSummary>()
                   && !band->Is<TfrxPageHeader>() && !band->Is<TfrxPageFooter>()
                   && !band->Is<TfrxReportTitle>() && !band->Is<TfrxOverlay>()) {
            band->SetWidth(ColumnWidth * fr01cm);
        } else {
            band->SetWidth(Width() - band->Left());
        }
        // Comes after the band has its final size, since its objects align within it.
        band->AlignChildren();
    }
    UpdateDimensions();
}

// ---- TfrxDialogPage ----

void frxSetDialogWindowFactory(TfrxDialogWindowFactory factory)
{
    // A page that already has its window keeps it; the new factory serves only windows made later.
    dialogWindowFactory() = std::move(factory);
}

TfrxDialogPage::TfrxDialogPage(TComponent *owner)
    : TfrxPage(owner)
{
    Font()->SetName(QStringLiteral("Tahoma"));
    Font()->SetSize(8);
}

TfrxDialogPage::~TfrxDialogPage() = default;

void TfrxDialogPage::PublishProperties(TPublisher<TfrxDialogPage> &p)
{
    using P = TfrxDialogPage;
    // The names follow the order of the enum declarations, so bsSizeable, value 2, is the third
    // name.
    static const TTypeInfo *border = TTypeInfo::Enumeration(
        QStringLiteral("TFormBorderStyle"),
        {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"});
    static const TTypeInfo *position = TTypeInfo::Enumeration(
        QStringLiteral("TPosition"), {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                                      "poScreenCenter", "poDesktopCenter", "poMainFormCenter",
                                      "poOwnerFormCenter"});
    static const TTypeInfo *state =
        TTypeInfo::Enumeration(QStringLiteral("TWindowState"), {"wsNormal", "wsMinimized", "wsMaximized"});
    p.Enum("BorderStyle", border, &P::BorderStyle, &P::BorderStyle).Default(bsSizeable);
    p.String("Caption", &P::Caption, &P::SetCaption);
    // The literal does not fit a signed 32-bit integer; the cast gives the same negative value the
    // Color field starts with.
    p.Integer("Color", TTypeInfo::Named(tkInteger, QStringLiteral("TColor")), &P::Color, &P::Color)
        .Default(qint32(0x8000000F));
    p.Float("Height", &P::Height, &P::SetHeight);
    p.Integer("ClientHeight", &P::ClientHeight, &P::SetClientHeight).Default(0);
    p.Float("Left", &P::Left, &P::SetLeft);
    p.Enum("Position", position, &P::Position, &P::Position).Default(poScreenCenter);
    p.Float("Top", &P::Top, &P::SetTop);
    p.Float("Width", &P::Width, &P::SetWidth);
    p.Integer("ClientWidth", &P::ClientWidth, &P::SetClientWidth).Default(0);
    p.Enum("WindowState", state, &P::WindowState, &P::WindowState).Default(wsNormal);
    p.String("OnActivate", &P::OnActivate, &P::OnActivate);
    p.String("OnClick", &P::OnClick, &P::OnClick);
    p.String("OnCloseQuery", &P::OnCloseQuery, &P::OnCloseQuery);
    p.String("OnDeactivate", &P::OnDeactivate, &P::OnDeactivate);
    p.String("OnHide", &P::OnHide, &P::OnHide);
    p.String("OnKeyDown", &P::OnKeyDown, &P::OnKeyDown);
    p.String("OnKeyPress", &P::OnKeyPress, &P::OnKeyPress);
    p.String("OnKeyUp", &P::OnKeyUp, &P::OnKeyUp);
    p.String("OnShow", &P::OnShow, &P::OnShow);
    p.String("OnResize", &P::OnResize, &P::OnResize);
}

// Returns null while no factory is installed and tries again on the next call, so one installed
// later is still used.
TfrxDialogWindow *TfrxDialogPage::Window()
{
    if (!FWindow && dialogWindowFactory())
        FWindow = dialogWindowFactory()(this);
    return FWindow.get();
}

void TfrxDialogPage::PushBounds()
{
    if (TfrxDialogWindow *w = Window())
        w->SetBounds(int(Round(Left())), int(Round(Top())), int(Round(Width())), int(Round(Height())));
}

void TfrxDialogPage::PushClientSize()
{
    TfrxDialogWindow *w = Window();
    // Both sizes are needed. While loading, the first of the two to arrive does nothing and the
    // second applies the pair.
    if (!w || FClientWidth <= 0 || FClientHeight <= 0)
        return;
    int outerWidth = 0, outerHeight = 0;
    w->SetClientSize(FClientWidth, FClientHeight, outerWidth, outerHeight);
    // Goes past this class's own setters, which could push the outer size back to the window.
    TfrxPage::SetWidth(outerWidth);
    TfrxPage::SetHeight(outerHeight);
}

void TfrxDialogPage::SetLeft(Extended value)
{
    TfrxPage::SetLeft(value);
    PushBounds();
}

void TfrxDialogPage::SetTop(Extended value)
{
    TfrxPage::SetTop(value);
    PushBounds();
}

void TfrxDialogPage::SetWidth(Extended value)
{
    TfrxPage::SetWidth(value);
    // The value is stored in either case. During loading, a known client width decides the
    // window's size, so the outer width is not pushed over it.
    if (!IsLoading() || FClientWidth == 0)
        PushBounds();
}

void TfrxDialogPage::SetHeight(Extended value)
{
    TfrxPage::SetHeight(value);
    if (!IsLoading() || FClientHeight == 0)
        PushBounds();
}

void TfrxDialogPage::SetClientWidth(qint32 value)
{
    FClientWidth = value;
    PushClientSize();
}

void TfrxDialogPage::SetClientHeight(qint32 value)
{
    FClientHeight = value;
    PushClientSize();
}

void TfrxDialogPage::SetCaption(const QString &value)
{
    FCaption = value;
    if (TfrxDialogWindow *w = Window())
        w->SetCaption(value);
}

void TfrxDialogPage::Loaded()
{
    TfrxPage::Loaded();
    PushClientSize();
}

int TfrxDialogPage::ShowModal()
{
    TfrxDialogWindow *w = Window();
    if (!w)
        throw Exception(QStringLiteral("No window is available for the dialog page \"%1\"").arg(Name()));
    // The client size is pushed second so that it wins over the outer size. BorderStyle has no
    // setter that reaches the window, so it is handed over here.
    PushBounds();
    PushClientSize();
    w->SetCaption(FCaption);
    w->SetBorderStyle(BorderStyle);
    FModalResult = 0;
    FModalResult = w->ShowModal();
    return FModalResult;
}

void TfrxDialogPage::WindowBoundsChanged(int left, int top, int width, int height)
{
    // The base setters are named because this class's own would push the bounds back to the window
    // that has just reported them.
    TfrxPage::SetLeft(left);
    TfrxPage::SetTop(top);
    TfrxPage::SetWidth(width);
    TfrxPage::SetHeight(height);
}

// ---- TfrxDataPage ----

TfrxDataPage::TfrxDataPage(TComponent *owner)
    : TfrxPage(owner)
{
    // The base setters are needed, since this class's own ignore the value.
    TfrxPage::SetWidth(1000);
    TfrxPage::SetHeight(1000);
}

void TfrxDataPage::PublishProperties(TPublisher<TfrxDataPage> &p)
{
    using P = TfrxDataPage;
    p.Float("Height", &P::Height, &P::SetHeight);
    p.Float("Left", &P::Left, &P::SetLeft);
    p.Float("Top", &P::Top, &P::SetTop);
    p.Float("Width", &P::Width, &P::SetWidth);
}

// Accepts and drops the value, so a Width read through the published property cannot change the
// fixed size.
void TfrxDataPage::SetWidth(Extended)
{
}

void TfrxDataPage::SetHeight(Extended)
{
}

// ---- TfrxDialogControl ----

TfrxDialogControl::TfrxDialogControl(TComponent *owner)
    : TfrxReportComponent(owner)
{
}
