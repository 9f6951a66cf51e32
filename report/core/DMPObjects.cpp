/*
 * Report objects for printers that work in character cells: a text, a line, a raw printer command
 * and the page that holds them. Their position setters round to the grid of fr1CharX by fr1CharY
 * before calling the base class, and the page rounds its paper the same way. The font style flows
 * from the page down: a new page style is passed on through SetParentFont to the objects that
 * still follow the page, while a style set on an object itself detaches it.
 */
#include "report/core/DMPObjects.h"

#include "platform/rtl/SysUtils.h"
#include "report/core/Registries.h"
#include "report/core/Resources.h"
#include "report/core/XMLDocument.h"

namespace {

// Whole cells toward zero. A quotient a rounding error short of a whole number counts as that
// number, so a value already on the grid stays where it is.
Extended TruncCells(Extended value, Extended cell)
{
    // With a cell of 8, 20 is 2.5 cells and gives 16, and -20 gives -16. A value of
    // 23.999999999999 is nudged over 3 cells and gives 24, where plain truncation would lose a
    // whole cell.
    const Extended q = value / cell;
    return Extended(Trunc(q + (q < 0 ? -1e-9 : 1e-9))) * cell;
}

Extended NearestCells(Extended value, Extended cell)
{
    // With a cell of 8, 19 gives 16 and 21 gives 24.
    return Extended(Round(value / cell)) * cell;
}

QString FontStyleDiff(TfrxDMPFontStyles style, TfrxDMPFontStyles templStyle)
{
    if (style == templStyle)
        return QString();
    // The set is written as the decimal number of its bits, and not at all when it equals the
    // template's.
    return frxDiffItem(QStringLiteral("FontStyle"), QString::number(style.Bits()));
}

// Courier New 12 with the printer style's bold, italic and underline; the other options do not
// show on screen.
void SetPrinterFont(TFont *font, TfrxDMPFontStyles style)
{
    font->SetName(QStringLiteral("Courier New"));
    font->SetSize(12);
    TFontStyles fontStyle;
    if (style.Contains(fsxBold))
        fontStyle.Include(fsBold);
    if (style.Contains(fsxItalic))
        fontStyle.Include(fsItalic);
    if (style.Contains(fsxUnderline))
        fontStyle.Include(fsUnderline);
    font->SetStyle(fontStyle);
}

int DecimalByte(const QString &text)
{
    bool digits = !text.isEmpty();
    for (QChar c : text)
        digits = digits && c >= u'0' && c <= u'9';
    // Accepts one to three digits up to 255, so "7" and "007" both give 7. Empty text, a sign,
    // "256" and "0064" raise. The length is checked before converting, so the number cannot
    // overflow.
    const int value = digits && text.size() <= 3 ? text.toInt() : -1;
    if (value < 0 || value > 255)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

int HexDigit(QChar c, const QString &pair)
{
    // Takes both letter cases; the pair is passed along just for the error text.
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    throw EConvertError(QStringLiteral("'$%1' is not a valid integer value").arg(pair));
}

}  // namespace

const TTypeInfo *DMPFontStyleType()
{
    return TTypeInfo::Enumeration(QStringLiteral("TfrxDMPFontStyle"),
                                  {"fsxBold", "fsxItalic", "fsxUnderline", "fsxSuperScript", "fsxSubScript",
                                   "fsxCondensed", "fsxWide", "fsx12cpi", "fsx15cpi"});
}

const TTypeInfo *DMPFontStylesType()
{
    return TTypeInfo::Set(QStringLiteral("TfrxDMPFontStyles"), DMPFontStyleType());
}

TfrxDMPPage *frxDMPPageOf(const TfrxComponent *object)
{
    // Null also for an object without a page or on a page of another class, so callers use the
    // result as the test for a dot-matrix page.
    return object ? dynamic_cast<TfrxDMPPage *>(object->GetPage()) : nullptr;
}

bool frxDMPBottomFramed(const TfrxComponent *object)
{
    // Asked of every stretched object of every band: the class information answers at a fraction
    // of a failing dynamic cast's cost.
    const auto *memo = object ? object->As<TfrxDMPMemoView>() : nullptr;
    return memo && memo->Frame()->Typ().Contains(ftBottom);
}

// ---- TfrxDMPMemoView -------------------------------------------------------------------------

TfrxDMPMemoView::TfrxDMPMemoView(TComponent *owner)
    : TfrxCustomMemoView(owner)
{
    Init();
}

TfrxDMPMemoView::TfrxDMPMemoView(TComponent *owner, quint16 flags)
    : TfrxCustomMemoView(owner, flags)
{
    Init();
}

void TfrxDMPMemoView::Init()
{
    // The base constructor placed the memo without reaching SetParentFont here.
    if (TfrxDMPPage *page = frxDMPPageOf(this); page && ParentFont())
        FFontStyle = page->FontStyle();
    ResetFontOptions();
}

void TfrxDMPMemoView::PublishProperties(TPublisher<TfrxDMPMemoView> &p)
{
    using M = TfrxDMPMemoView;
    PublishMemoRun(p);
    p.Set("FontStyle", DMPFontStylesType(), &M::FontStyle, &M::SetFontStyle).Stored(&M::IsFontStored);
}

QString TfrxDMPMemoView::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("obDMPText"));
}

void TfrxDMPMemoView::SetLeft(Extended value)
{
    // A right-aligned memo rounds toward zero, so that snapping does not push it farther right:
    // with a cell of 8, a left of 22 becomes 16 instead of the nearest 24.
    TfrxCustomMemoView::SetLeft(Align == baRight ? TruncCells(value, fr1CharX) : NearestCells(value, fr1CharX));
}

void TfrxDMPMemoView::SetTop(Extended value)
{
    TfrxCustomMemoView::SetTop(NearestCells(value, fr1CharY));
}

void TfrxDMPMemoView::SetWidth(Extended value)
{
    TfrxCustomMemoView::SetWidth(NearestCells(value, fr1CharX));
}

void TfrxDMPMemoView::SetHeight(Extended value)
{
    TfrxCustomMemoView::SetHeight(NearestCells(value, fr1CharY));
}

void TfrxDMPMemoView::SetBoundsDirect(Extended left, Extended top, Extended width, Extended height)
{
    // Calls the base setters by name to pass by this class's rounding, so the bounds are handed on
    // exactly as given.
    TfrxCustomMemoView::SetLeft(left);
    TfrxCustomMemoView::SetTop(top);
    TfrxCustomMemoView::SetWidth(width);
    TfrxCustomMemoView::SetHeight(height);
}

void TfrxDMPMemoView::SetParentFont(bool value)
{
    // The base class goes first, and the page's style then has the last word on the font. Away
    // from a dot-matrix page nothing beyond the base call happens.
    TfrxCustomMemoView::SetParentFont(value);
    if (!value)
        return;
    if (TfrxDMPPage *page = frxDMPPageOf(this)) {
        // The field itself: SetFontStyle would turn ParentFont off again.
        FFontStyle = page->FontStyle();
        ResetFontOptions();
    }
}

void TfrxDMPMemoView::SetFontStyle(TfrxDMPFontStyles value)
{
    FFontStyle = value;
    // A style of its own detaches the memo from the page, so later changes of the page's style
    // pass it by.
    TfrxCustomMemoView::SetParentFont(false);
    ResetFontOptions();
}

void TfrxDMPMemoView::ResetFontOptions()
{
    // The handler is removed before the font is touched, so the changes made by SetPrinterFont
    // notify nobody.
    Font()->OnChange = nullptr;
    SetPrinterFont(Font(), FFontStyle);
    // No extra spacing or gaps, so that the text area matches the cells the memo covers.
    CharSpacing = 0;
    LineSpacing = 1;
    GapX = 0;
    GapY = 0;
}

void TfrxDMPMemoView::DrawFrame()
{
    // The frame runs through the middle of the cells around the text, so the drawing rectangle is
    // widened by half a cell on each side for the base call. With a cell of 8, scale 1 and no
    // offset, a memo at 16 with width 40 is framed from 12 to 60. The real rectangle is saved here
    // and put back afterwards, since other drawing code uses the same members.
    const int left = DrawLeft, top = DrawTop, right = DrawRight, bottom = DrawBottom;
    const int width = DrawWidth, height = DrawHeight;
    DrawLeft = int(Round((AbsLeft() - fr1CharX / 2) * DrawScaleX + DrawOffsetX));
    DrawTop = int(Round((AbsTop() - fr1CharY / 2) * DrawScaleY + DrawOffsetY));
    DrawRight = int(Round((AbsLeft() + Width() + fr1CharX / 2) * DrawScaleX + DrawOffsetX));
    DrawBottom = int(Round((AbsTop() + Height() + fr1CharY / 2) * DrawScaleY + DrawOffsetY));
    // Taken from the rounded edges and not from Width, so that edges and size agree to the unit.
    DrawWidth = DrawRight - DrawLeft;
    DrawHeight = DrawBottom - DrawTop;
    TfrxCustomMemoView::DrawFrame();
    DrawLeft = left;
    DrawTop = top;
    DrawRight = right;
    DrawBottom = bottom;
    DrawWidth = width;
    DrawHeight = height;
}

Extended TfrxDMPMemoView::CalcHeight()
{
    // The measured height is put on the grid as SetHeight would do it, so assigning it does not
    // change it again.
    return NearestCells(TfrxCustomMemoView::CalcHeight(), fr1CharY);
}

Extended TfrxDMPMemoView::CalcWidth()
{
    return NearestCells(TfrxCustomMemoView::CalcWidth(), fr1CharX);
}

QString TfrxDMPMemoView::GetoutBoundText() const
{
    // Takes as many lines as the memo has rows, but no more than exist: 3 rows and 5 lines give
    // the first 3 lines. Each is cut to the memo's columns and ends in CR LF, the last one too.
    const qint64 lines = std::min<qint64>(Round(Height() / fr1CharY), Memo()->Count());
    // The floor of 0 matters because QString::left returns the whole string for a negative count.
    const qint64 chars = std::max<qint64>(Round(Width() / fr1CharX), 0);
    QString result;
    for (int i = 0; i < lines; ++i)
        result += Memo()->Get(i).left(int(chars)) + QStringLiteral("\r\n");
    return result;
}

QString TfrxDMPMemoView::Diff(TfrxComponent *templ)
{
    auto *t = dynamic_cast<TfrxDMPMemoView *>(templ);
    // With no template, or one of another class, the style is compared with the empty set, so an
    // empty style is left out.
    return TfrxCustomMemoView::Diff(templ) + FontStyleDiff(FFontStyle, t ? t->FFontStyle : TfrxDMPFontStyles{});
}

// ---- TfrxDMPLineView -------------------------------------------------------------------------

TfrxDMPLineView::TfrxDMPLineView(TComponent *owner)
    : TfrxCustomLineView(owner)
{
    Init();
}

TfrxDMPLineView::TfrxDMPLineView(TComponent *owner, quint16 flags)
    : TfrxCustomLineView(owner, flags)
{
    Init();
}

void TfrxDMPLineView::Init()
{
    // Only the style is taken over here; unlike the memo, the line does not set up a font.
    if (TfrxDMPPage *page = frxDMPPageOf(this); page && ParentFont())
        FFontStyle = page->FontStyle();
}

void TfrxDMPLineView::PublishProperties(TPublisher<TfrxDMPLineView> &p)
{
    using L = TfrxDMPLineView;
    PublishLineRun(p);
    p.Set("FontStyle", DMPFontStylesType(), &L::FontStyle, &L::SetFontStyle).Stored(&L::IsFontStored);
}

QString TfrxDMPLineView::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("obDMPLine"));
}

void TfrxDMPLineView::SetLeft(Extended value)
{
    // A line lies in the middle of a cell. With a cell of 8, 26 becomes 24 + 4 = 28, while a
    // right-aligned line goes to the middle of the cell before the nearest boundary, 24 - 4 = 20.
    // Negative values are handled first, whatever the alignment: -26 becomes -24 - 4 = -28.
    const Extended half = fr1CharX / 2;
    Extended left;
    if (value < 0)
        left = TruncCells(value, fr1CharX) - half;
    else if (Align == baRight)
        left = NearestCells(value, fr1CharX) - half;
    else
        left = TruncCells(value, fr1CharX) + half;
    TfrxCustomLineView::SetLeft(left);
}

void TfrxDMPLineView::SetTop(Extended value)
{
    // With a cell 16 high, 40 is cut to 32 and moved to the middle of that row, 40 again, so a
    // line already in place stays there.
    TfrxCustomLineView::SetTop(TruncCells(value, fr1CharY) + fr1CharY / 2);
}

void TfrxDMPLineView::SetWidth(Extended value)
{
    // A line aligned to the full width is cut to whole cells so that it does not outgrow its
    // space: with a cell of 8, 22 gives 16 and not 24.
    TfrxCustomLineView::SetWidth(Align == baWidth ? TruncCells(value, fr1CharX) : NearestCells(value, fr1CharX));
}

void TfrxDMPLineView::SetParentFont(bool value)
{
    TfrxCustomLineView::SetParentFont(value);
    if (!value)
        return;
    if (TfrxDMPPage *page = frxDMPPageOf(this))
        FFontStyle = page->FontStyle();
}

void TfrxDMPLineView::SetFontStyle(TfrxDMPFontStyles value)
{
    // The field is set before the base drops ParentFont, and from then on the page's style no
    // longer reaches the line.
    FFontStyle = value;
    TfrxCustomLineView::SetParentFont(false);
}

QString TfrxDMPLineView::Diff(TfrxComponent *templ)
{
    auto *t = dynamic_cast<TfrxDMPLineView *>(templ);
    return TfrxCustomLineView::Diff(templ) + FontStyleDiff(FFontStyle, t ? t->FFontStyle : TfrxDMPFontStyles{});
}

// ---- TfrxDMPCommand --------------------------------------------------------------------------

void TfrxDMPCommand::PublishProperties(TPublisher<TfrxDMPCommand> &p)
{
    p.String("Command", &TfrxDMPCommand::Command, &TfrxDMPCommand::Command);
}

QString TfrxDMPCommand::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("obDMPCmd"));
}

void TfrxDMPCommand::SetLeft(Extended value)
{
    TfrxView::SetLeft(NearestCells(value, fr1CharX));
}

void TfrxDMPCommand::SetTop(Extended value)
{
    TfrxView::SetTop(NearestCells(value, fr1CharY));
}

QByteArray TfrxDMPCommand::ToChr() const
{
    QByteArray bytes;
    // A command has two spellings: decimal values each led by '#', or plain pairs of hex digits.
    // "#27#64" and "1B40" give the same two bytes.
    if (Command.startsWith(u'#')) {
        // Each value follows its own '#': "#27#64" splits into "", "27", "64".
        const QStringList values = Command.split(u'#');
        // Starts at 1 to skip the empty piece before the first '#'. An empty value later on, as in
        // "#27##64", raises in DecimalByte.
        for (int i = 1; i < values.size(); ++i)
            bytes.append(char(DecimalByte(values[i])));
        return bytes;
    }
    // Reads whole pairs, so a single character left at the end adds no byte; an empty command
    // gives no bytes.
    for (int i = 0; i + 1 < Command.size(); i += 2) {
        const QString pair = Command.mid(i, 2);
        bytes.append(char(HexDigit(pair[0], pair) * 16 + HexDigit(pair[1], pair)));
    }
    return bytes;
}

QString TfrxDMPCommand::Diff(TfrxComponent *templ)
{
    QString result = TfrxView::Diff(templ);
    auto *t = dynamic_cast<TfrxDMPCommand *>(templ);
    // Without a command as template the text is written even when it is empty.
    if (!t || Command != t->Command)
        result += frxDiffItem(QStringLiteral("Command"), frxStrToXML(Command));
    return result;
}

// ---- TfrxDMPPage -----------------------------------------------------------------------------

TfrxDMPPage::TfrxDMPPage(TComponent *owner)
    : TfrxReportPage(owner)
{
    // What the base constructor did through its own setters, now through this page's.
    SetPaperSize(PaperSize());
    ResetFontOptions();
}

void TfrxDMPPage::PublishProperties(TPublisher<TfrxDMPPage> &p)
{
    using P = TfrxDMPPage;
    p.Set("FontStyle", DMPFontStylesType(), &P::FontStyle, &P::SetFontStyle).Stored([](const P &page) {
        return !page.FontStyle().IsEmpty();
    });
}

void TfrxDMPPage::SnapPaper(qint64 (*round)(double))
{
    // Paper is kept in millimetres, so each side goes to drawing units, to whole cells and back.
    // Were a millimetre 4 units and a cell 10, 211 mm would be 84.4 cells, rounded to 84 and
    // stored as 210 mm. The caller passes Trunc or Round. StorePaperSize is used because
    // SetPaperWidth and SetPaperHeight call this method and would recurse.
    StorePaperSize(Extended(round(PaperWidth() * fr01cm / fr1CharX)) * fr1CharX / fr01cm,
                   Extended(round(PaperHeight() * fr01cm / fr1CharY)) * fr1CharY / fr01cm);
    UpdateDimensions();
}

void TfrxDMPPage::SetDefaults()
{
    TfrxReportPage::SetDefaults();
    // Each margin is one cell, turned into millimetres.
    LeftMargin = RightMargin = fr1CharX / fr01cm;
    TopMargin = BottomMargin = fr1CharY / fr01cm;
    // Cut rather than rounded, so the default page does not become larger than its paper.
    SnapPaper(&Trunc);
}

void TfrxDMPPage::SetPaperWidth(Extended value)
{
    TfrxReportPage::SetPaperWidth(value);
    // Snaps both sides; the height, already on whole cells, stays as it was.
    SnapPaper(&Round);
}

void TfrxDMPPage::SetPaperHeight(Extended value)
{
    TfrxReportPage::SetPaperHeight(value);
    SnapPaper(&Round);
}

void TfrxDMPPage::SetPaperSize(qint32 value)
{
    // A template gives the size after the paper's width and height. Those stand: whole cells
    // toward zero (SetDefaults) differ from the nearest cells of the table's size, and the table
    // would widen the page by a cell at every load.
    if (IsLoading())
        SetSizeAndDimensions(value, PaperWidth(), PaperHeight());
    else
        TfrxReportPage::SetPaperSize(value);
    SnapPaper(&Round);
}

void TfrxDMPPage::SetFontStyle(TfrxDMPFontStyles value)
{
    // The field changes before the loop, because the objects' SetParentFont reads the style back
    // from the page.
    FFontStyle = value;
    ResetFontOptions();
    TList *all = GetAllObjects();
    for (int i = 0; i < all->Count(); ++i) {
        auto *object = all->Item<TfrxComponent>(i);
        // Setting ParentFont to true again makes the object fetch the new style. Objects with a
        // style of their own have it off and are left alone.
        if (object->ParentFont())
            object->SetParentFont(true);
    }
}

void TfrxDMPPage::ResetFontOptions()
{
    SetPrinterFont(Font(), FFontStyle);
}

// ---- unit ------------------------------------------------------------------------------------

void frxDMPUnitStart()
{
    // The page goes into the class registry alone; the three objects are entered in the object
    // list under the ctDMP category.
    RegisterClass(TfrxDMPPage::StaticClass());
    frxObjects()->RegisterObject1(TfrxDMPMemoView::StaticClass(), QImage(), QString(), QString(), 0, 2, {ctDMP});
    frxObjects()->RegisterObject1(TfrxDMPLineView::StaticClass(), QImage(), QString(), QString(), 0, 5, {ctDMP});
    frxObjects()->RegisterObject1(TfrxDMPCommand::StaticClass(), QImage(), QString(), QString(), 0, 21, {ctDMP});
}

void frxDMPUnitStop()
{
    for (TClass cls :
         {TfrxDMPMemoView::StaticClass(), TfrxDMPLineView::StaticClass(), TfrxDMPCommand::StaticClass()}) {
        // Each object leaves both the object list and the class registry, whereas the page has
        // just the registry entry to remove.
        frxObjects()->Unregister(cls);
        UnRegisterClass(cls);
    }
    UnRegisterClass(TfrxDMPPage::StaticClass());
}
