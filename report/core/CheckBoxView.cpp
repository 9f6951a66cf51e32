/*
 * Paints a two-state mark into a report object's rectangle and settles which state it shows.
 * GetData works out Checked from a data field or an expression, and Draw later reads Checked to
 * choose between the two style properties. The private helpers paint the chosen mark from the
 * Draw... members and the canvas, so they run after BeginDraw. The start and stop functions enter
 * the class in the object list and take it out again.
 */
#include "report/core/CheckBoxView.h"

#include "platform/graphics/Canvas.h"
#include "platform/rtl/Variant.h"
#include "report/core/Bands.h"
#include "report/core/Registries.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"

namespace {
// The cross and the tick of the symbol font, as Unicode characters of a font every export has.
constexpr QChar CrossChar = QChar(0x2717);
constexpr QChar TickChar = QChar(0x2713);
}  // namespace

const TTypeInfo *CheckStyleType()
{
    // The names stand in the order of the enum's values: csLineCross has the value 2 and is the
    // third name. A new style has to be added at the same place in both.
    return TTypeInfo::Enumeration("TfrxCheckStyle", {"csCross", "csCheck", "csLineCross", "csPlus"});
}

const TTypeInfo *UncheckStyleType()
{
    return TTypeInfo::Enumeration("TfrxUncheckStyle", {"usEmpty", "usCross", "usLineCross", "usMinus"});
}

TfrxCheckBoxView::TfrxCheckBoxView(TComponent *owner)
    : TfrxView(owner)
{
    SetWidth(5 * fr01cm);
    SetHeight(5 * fr01cm);
}

void TfrxCheckBoxView::PublishProperties(TPublisher<TfrxCheckBoxView> &p)
{
    using C = TfrxCheckBoxView;
    // Inherited properties are published in runs between the class's own, which keeps the whole
    // list alphabetical. The defaults given here repeat the field initialisers of the class, and
    // the two must stay equal.
    PublishViewProperties(p, {"BrushStyle"});
    p.Integer("CheckColor", ColorType(), &C::CheckColor, &C::CheckColor).Default(clBlack);
    p.Boolean("Checked", &C::Checked, &C::Checked).Default(true);
    p.Enum("CheckStyle", CheckStyleType(), &C::CheckStyle, &C::CheckStyle).Default(csCross);
    PublishViewProperties(p, {"Color", "Cursor", "DataField", "DataSet", "DataSetName"});
    p.String("Expression", &C::Expression, &C::Expression);
    PublishViewProperties(p, {"Frame", "TagStr"});
    p.Enum("UncheckStyle", UncheckStyleType(), &C::UncheckStyle, &C::UncheckStyle).Default(usEmpty);
    PublishViewProperties(p, {"URL"});
}

QString TfrxCheckBoxView::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("obChBox"));
}

void TfrxCheckBoxView::DrawSymbol(QChar symbol)
{
    TCanvas *c = DrawCanvas;
    TFont *font = c->Font();
    font->SetName(QStringLiteral("DejaVu Sans"));
    font->SetStyle(TFontStyles{});
    // A negative font height asks for the height of the characters themselves, without the leading
    // of the line, as in GDI.
    font->SetHeight(-DrawHeight);
    font->SetColor(CheckColor);
    // Without a background of its own the character leaves the already painted background visible
    // around it.
    c->Brush()->SetStyle(bsClear);
    const QString text(symbol);
    // With DrawLeft 100, DrawWidth 20 and a character 14 wide, x is 103. A character wider than
    // the box gives a negative half and starts left of it, where the clipping cuts it.
    const int x = DrawLeft + (DrawWidth - c->TextWidth(text)) / 2;
    // QRect counts its second corner as inside, hence the - 1: edges 100 and 120 clip to the
    // columns 100 to 119.
    const QRect r(QPoint(DrawLeft, DrawTop), QPoint(DrawRight - 1, DrawBottom - 1));
    c->ExtTextOut(x, DrawTop, ETO_CLIPPED, &r, text);
}

void TfrxCheckBoxView::DrawCross()
{
    DrawLine(DrawLeft, DrawTop, DrawRight, DrawBottom, DrawFrameWidth);
    DrawLine(DrawLeft, DrawBottom, DrawRight, DrawTop, DrawFrameWidth);
}

void TfrxCheckBoxView::DrawHorizontal()
{
    // The line is inset by fixed device units whatever the scale: edges 10 and 30 give a line from
    // 13 to 28.
    const int y = DrawTop + DrawHeight / 2;
    DrawLine(DrawLeft + 3, y, DrawRight - 2, y, DrawFrameWidth);
}

void TfrxCheckBoxView::DrawVertical()
{
    const int x = DrawLeft + DrawWidth / 2;
    DrawLine(x, DrawTop + 3, x, DrawBottom - 2, DrawFrameWidth);
}

void TfrxCheckBoxView::Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY)
{
    BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
    DrawBackground();
    TPen *pen = canvas->Pen();
    pen->ClearGeometric();
    // The line marks get their colour from the pen, the character marks from the font in
    // DrawSymbol.
    pen->SetColor(CheckColor);
    pen->SetStyle(psSolid);
    pen->SetWidth(1);
    if (Checked) {
        switch (CheckStyle) {
        case csCross: DrawSymbol(CrossChar); break;
        case csCheck: DrawSymbol(TickChar); break;
        case csLineCross: DrawCross(); break;
        case csPlus:
            DrawHorizontal();
            DrawVertical();
            break;
        }
    } else {
        switch (UncheckStyle) {
        case usEmpty: break;
        case usCross: DrawSymbol(CrossChar); break;
        case usLineCross: DrawCross(); break;
        case usMinus: DrawHorizontal(); break;
        }
    }
    // The frame comes last because the line cross runs right into the corners, and the frame has
    // to lie over its ends.
    DrawFrame();
}

void TfrxCheckBoxView::GetData()
{
    // A bound field wins over Expression, which is then not evaluated at all. With neither, or
    // with an expression but no TfrxReport to calculate it, Checked keeps its present value.
    TfrxView::GetData();
    if (IsDataField()) {
        const Variant value = DataSet()->GetValue(DataField());
        // Null counts as unchecked and is tested first, so no null value is asked for a boolean.
        Checked = !VarIsNull(value) && value.AsBoolean();
    } else if (!Expression.isEmpty()) {
        if (auto *report = dynamic_cast<TfrxReport *>(GetReport())) {
            const Variant value = report->Calc(Expression);
            Checked = !VarIsNull(value) && value.AsBoolean();
        }
    }
}

void frxCheckBoxUnitStart()
{
    frxObjects()->RegisterObject1(TfrxCheckBoxView::StaticClass(), QImage(), QString(), QString(), 0, 24);
}

void frxCheckBoxUnitStop()
{
    frxObjects()->Unregister(TfrxCheckBoxView::StaticClass());
    UnRegisterClass(TfrxCheckBoxView::StaticClass());
}
