/*
 * Draws report objects on a canvas and writes how they differ from a template as attribute text. A
 * view's Draw calls BeginDraw first, which turns the bounds into whole pixels and keeps them with
 * the canvas in the Draw... fields; the background, frame, shape and arrow code relies on those
 * fields and must not run earlier. Around printing, BeforePrint saves the tag and URL texts,
 * GetData replaces their bracketed expressions and AfterPrint puts the saved texts back. A frame
 * holds its own colour, style and width besides those of its four lines, and setting one on the
 * frame overwrites it in the lines; the comparisons in Diff build on that.
 */
#include "report/core/Views.h"

#include <QStringBuilder>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/graphics/Canvas.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "report/core/DataSets.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/core/XMLDocument.h"

namespace {

int Rnd(Extended v)
{
    return int(Round(v));
}

// The canvas rectangle of the corners (x1, y1) and (x2, y2), right and bottom edge left out.
QRect Box(int x1, int y1, int x2, int y2)
{
    // QRect takes both corner points as inside, hence the subtraction: Box(0, 0, 10, 10) covers
    // the pixels 0 to 9 each way.
    return QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
}

QString Num(qint64 v)
{
    return QString::number(v);
}

// The canvas pen of a frame style: solid for fsDouble and fsSquare, which have no pen style.
TPenStyle PenStyleOf(TfrxFrameStyle style)
{
    switch (style) {
    case fsDash: return psDash;
    case fsDot: return psDot;
    case fsDashDot: return psDashDot;
    case fsDashDotDot: return psDashDotDot;
    // Frame sides draw fsAltDot by themselves, so this case serves shape outlines and diagonal
    // lines.
    case fsAltDot: return psInsideFrame;
    default: return psSolid;
    }
}

void SetPlainPen(TCanvas *canvas, TColor color, TPenStyle style, int width)
{
    // The canvas pen is shared, and a side drawn before may have left a geometric pen with its own
    // caps and dashes. That is cleared first, or it would carry over to this line.
    TPen *pen = canvas->Pen();
    pen->ClearGeometric();
    pen->SetColor(color);
    pen->SetStyle(style);
    pen->SetWidth(width);
}

}  // namespace

const TTypeInfo *FrameStyleType()
{
    return TTypeInfo::Enumeration("TfrxFrameStyle", {"fsSolid", "fsDash", "fsDot", "fsDashDot", "fsDashDotDot",
                                                     "fsDouble", "fsAltDot", "fsSquare"});
}

const TTypeInfo *FrameTypesType()
{
    return TTypeInfo::Set("TfrxFrameTypes",
                          TTypeInfo::Enumeration("TfrxFrameType", {"ftLeft", "ftRight", "ftTop", "ftBottom"}));
}

const TTypeInfo *ShiftModeType()
{
    return TTypeInfo::Enumeration("TfrxShiftMode", {"smDontShift", "smAlways", "smWhenOverlapped"});
}

const TTypeInfo *StretchModeType()
{
    return TTypeInfo::Enumeration("TfrxStretchMode", {"smDontStretch", "smActualHeight", "smMaxHeight"});
}

const TTypeInfo *ShapeKindType()
{
    return TTypeInfo::Enumeration("TfrxShapeKind", {"skRectangle", "skRoundRectangle", "skEllipse", "skTriangle",
                                                    "skDiamond", "skDiagonal1", "skDiagonal2"});
}

// ---- TfrxFrameLine ----

void TfrxFrameLine::PublishProperties(TPublisher<TfrxFrameLine> &p)
{
    using L = TfrxFrameLine;
    // A line's values are stored only where they depart from its frame, so a frame with four
    // matching lines stores nothing for them.
    p.Integer("Color", ColorType(), &L::Color, &L::SetColor).NoDefault().Stored(&L::IsColorStored);
    p.Enum("Style", FrameStyleType(), &L::Style, &L::SetStyle).NoDefault().Stored(&L::IsStyleStored);
    p.Float("Width", &L::Width, &L::SetWidth).Stored(&L::IsWidthStored);
}

void TfrxFrameLine::Assign(TPersistent *source)
{
    auto *line = source ? source->As<TfrxFrameLine>() : nullptr;
    if (!line) {
        TPersistent::Assign(source);
        return;
    }
    // The owning frame is not copied: the line stays tied to FFrame, against which its values are
    // compared.
    FColor = line->FColor;
    FStyle = line->FStyle;
    FWidth = line->FWidth;
}

bool TfrxFrameLine::IsColorStored() const
{
    // Without a frame there is nothing to fall back on, so the value is stored; style and width
    // follow the same rule.
    return !FFrame || FColor != FFrame->Color();
}

bool TfrxFrameLine::IsStyleStored() const
{
    return !FFrame || FStyle != FFrame->Style();
}

bool TfrxFrameLine::IsWidthStored() const
{
    return !FFrame || FWidth != FFrame->Width();
}

// Each value is compared with what the line would have once the frame's own values are applied. If
// the frame's colour changed, setting it recolours the lines, so the line is measured against its
// own frame, otherwise against the template's line. Example: the template is all black and this
// frame is red with a black left line; Frame.Color is written, the three red lines write nothing,
// and the left line writes its black.
QString TfrxFrameLine::Diff(TfrxFrameLine *templ, const QString &prefix, bool colorChanged, bool styleChanged,
                            bool widthChanged) const
{
    QString result;
    if (colorChanged ? FColor != FFrame->Color() : FColor != templ->FColor)
        result += prefix + QStringLiteral(".Color=\"") + Num(FColor) + u'"';
    if (styleChanged ? FStyle != FFrame->Style() : FStyle != templ->FStyle)
        result += prefix + QStringLiteral(".Style=\"") + Num(FStyle) + u'"';
    if (widthChanged ? FWidth != FFrame->Width() : frxDiffers(FWidth, templ->FWidth))
        result += prefix + QStringLiteral(".Width=\"") + FloatToStr(FWidth) + u'"';
    return result;
}

// ---- TfrxFrame ----

TfrxFrame::TfrxFrame() = default;

TfrxFrame::~TfrxFrame() = default;

void TfrxFrame::PublishProperties(TPublisher<TfrxFrame> &p)
{
    using F = TfrxFrame;
    // Color, Style and Width stand before the four lines because their setters overwrite the
    // lines; applied after them, they would wipe out a line's own values.
    p.Integer("Color", ColorType(), &F::Color, &F::SetColor).Default(clBlack);
    p.Boolean("DropShadow", &F::DropShadow, &F::SetDropShadow).Default(false);
    p.Integer("ShadowColor", ColorType(), &F::ShadowColor, &F::SetShadowColor).Default(clBlack);
    // The widths have no Default here; the conditions make 4 the usual shadow width and, below, 1
    // the usual frame width.
    p.Float("ShadowWidth", &F::ShadowWidth, &F::SetShadowWidth).Stored([](const F &f) {
        return f.ShadowWidth() != 4;
    });
    p.Enum("Style", FrameStyleType(), &F::Style, &F::SetStyle).Default(fsSolid);
    p.Set("Typ", FrameTypesType(), &F::Typ, &F::SetTyp).Stored([](const F &f) { return !f.Typ().IsEmpty(); });
    p.Float("Width", &F::Width, &F::SetWidth).Stored([](const F &f) { return f.Width() != 1; });
    p.Object("LeftLine", &F::LeftLine, &F::SetLeftLine);
    p.Object("TopLine", &F::TopLine, &F::SetTopLine);
    p.Object("RightLine", &F::RightLine, &F::SetRightLine);
    p.Object("BottomLine", &F::BottomLine, &F::SetBottomLine);
}

void TfrxFrame::Assign(TPersistent *source)
{
    auto *frame = source ? source->As<TfrxFrame>() : nullptr;
    if (!frame) {
        TPersistent::Assign(source);
        return;
    }
    // The fields are copied directly, not through the setters, which would spread the frame's
    // values over the lines. The lines are then copied one by one with their own values.
    FColor = frame->FColor;
    FDropShadow = frame->FDropShadow;
    FShadowWidth = frame->FShadowWidth;
    FShadowColor = frame->FShadowColor;
    FStyle = frame->FStyle;
    FTyp = frame->FTyp;
    FWidth = frame->FWidth;
    for (int i = 0; i < 4; ++i)
        FLines[i].Assign(&frame->FLines[i]);
}

// Compares widths exactly, while Diff allows for frxDiffers. As a shortcut in Diff that does no
// harm: a frame found unequal here merely goes on to the full comparison.
bool TfrxFrame::SameAs(const TfrxFrame &other) const
{
    for (int i = 0; i < 4; ++i)
        if (FLines[i].Color() != other.FLines[i].Color() || FLines[i].Style() != other.FLines[i].Style()
            || FLines[i].Width() != other.FLines[i].Width())
            return false;
    return FColor == other.FColor && FDropShadow == other.FDropShadow && FShadowWidth == other.FShadowWidth
           && FShadowColor == other.FShadowColor && FStyle == other.FStyle && FTyp == other.FTyp
           && FWidth == other.FWidth;
}

// Overwrites the colour of all four lines, so a line that is to differ must be set after the
// frame. SetStyle and SetWidth work the same way.
void TfrxFrame::SetColor(TColor value)
{
    FColor = value;
    for (auto &line : FLines)
        line.SetColor(value);
}

void TfrxFrame::SetStyle(TfrxFrameStyle value)
{
    FStyle = value;
    for (auto &line : FLines)
        line.SetStyle(value);
}

void TfrxFrame::SetWidth(Extended value)
{
    FWidth = value;
    for (auto &line : FLines)
        line.SetWidth(value);
}

QString TfrxFrame::Diff(TfrxFrame *templ) const
{
    // A frame as the template's (the usual case) writes nothing.
    if (SameAs(*templ))
        return QString();
    QString result;
    auto add = [&](const char *name, const QString &value) {
        result += QLatin1String(" Frame.") % QLatin1String(name) % QLatin1String("=\"") % value % QLatin1Char('"');
    };
    // These flags are kept because they also decide, further down, whether the lines are compared
    // with this frame or with the template's lines.
    const bool colorChanged = FColor != templ->FColor;
    const bool styleChanged = FStyle != templ->FStyle;
    const bool widthChanged = frxDiffers(FWidth, templ->FWidth);
    if (colorChanged)
        add("Color", Num(FColor));
    if (FDropShadow != templ->FDropShadow)
        add("DropShadow", frxDiffBool(FDropShadow));
    if (FShadowColor != templ->FShadowColor)
        add("ShadowColor", Num(FShadowColor));
    if (frxDiffers(FShadowWidth, templ->FShadowWidth))
        add("ShadowWidth", FloatToStr(FShadowWidth));
    if (styleChanged)
        add("Style", Num(FStyle));
    if (FTyp != templ->FTyp)
        add("Typ", Num(FTyp.Bits()));
    if (widthChanged)
        add("Width", FloatToStr(FWidth));
    // Lines as the template's, under a frame as the template's (the usual case), write nothing.
    const auto sameLine = [](const TfrxFrameLine &a, const TfrxFrameLine &b) {
        return a.Color() == b.Color() && a.Style() == b.Style() && !frxDiffers(a.Width(), b.Width());
    };
    if (!colorChanged && !styleChanged && !widthChanged &&
        std::equal(std::begin(FLines), std::end(FLines), std::begin(templ->FLines), sameLine))
        return result;
    static const QString prefixes[4] = {QStringLiteral(" Frame.LeftLine"), QStringLiteral(" Frame.TopLine"),
                                        QStringLiteral(" Frame.RightLine"), QStringLiteral(" Frame.BottomLine")};
    // The lines come after the frame's own values, so that text applied from left to right sets
    // the frame first and then the exceptions.
    for (int i = 0; i < 4; ++i)
        result += FLines[i].Diff(&templ->FLines[i], prefixes[i], colorChanged, styleChanged, widthChanged);
    return result;
}

// ---- TfrxView ----

TfrxView::TfrxView(TComponent *owner)
    : TfrxReportComponent(owner)
{
    // Constructors of derived classes run after this one, which lets the shape and line views take
    // the flag out again.
    SetObjectStyle(ObjectStyle() + TfrxComponentStyle{csDefaultDiff});
}

TfrxView::TfrxView(TComponent *owner, quint16 flags)
    : TfrxReportComponent(owner, flags)
{
    SetObjectStyle(ObjectStyle() + TfrxComponentStyle{csDefaultDiff});
}

TfrxView::~TfrxView()
{
    // Withdraws the notification request, so that the dataset does not later call a view that no
    // longer exists.
    if (FDataSet)
        FDataSet->RemoveFreeNotification(this);
}

void TfrxView::TakeStateOf(const TfrxView &like)
{
    TfrxReportComponent::TakeStateOf(like);
    Align = like.Align;
    Cursor = like.Cursor;
    Printable = like.Printable;
    ShiftMode = like.ShiftMode;
    frxAssignString(TagStr, like.TagStr);
    frxAssignString(URL, like.URL);
    frxAssignString(Hint, like.Hint);
    ShowHint = like.ShowHint;
    PlainTextRequest = like.PlainTextRequest;
    DrawLeft = like.DrawLeft;
    DrawTop = like.DrawTop;
    DrawRight = like.DrawRight;
    DrawBottom = like.DrawBottom;
    DrawWidth = like.DrawWidth;
    DrawHeight = like.DrawHeight;
    DrawFrameWidth = like.DrawFrameWidth;
    DrawScaleX = like.DrawScaleX;
    DrawScaleY = like.DrawScaleY;
    DrawOffsetX = like.DrawOffsetX;
    DrawOffsetY = like.DrawOffsetY;
    DrawCanvas = like.DrawCanvas;
    // An equal frame is left alone, which spares copying its fields and four lines.
    if (!FFrame.SameAs(like.FFrame))
        FFrame.Assign(&like.FFrame);
    FColor = like.FColor;
    FBrushStyle = like.FBrushStyle;
    // The name is taken over here, but not the FDataSet reference itself.
    frxAssignString(FDataSetName, like.FDataSetName);
    frxAssignString(FDataField, like.FDataField);
    frxAssignString(FSavedTagStr, like.FSavedTagStr);
    frxAssignString(FSavedURL, like.FSavedURL);
}

void TfrxView::PublishProperties(TPublisher<TfrxView> &p)
{
    using V = TfrxView;
    p.String("Description", &V::Description, &V::SetDescription);
    p.Enum("Align", AlignType(), &V::Align, &V::Align).Default(baNone);
    p.Boolean("Printable", &V::Printable, &V::Printable).Default(true);
    p.Enum("ShiftMode", ShiftModeType(), &V::ShiftMode, &V::ShiftMode).Default(smAlways);
    p.Float("Left", &V::Left, &V::SetLeft);
    p.Float("Top", &V::Top, &V::SetTop);
    p.Float("Width", &V::Width, &V::SetWidth);
    p.Float("Height", &V::Height, &V::SetHeight);
    p.Integer("GroupIndex", &V::GroupIndex, &V::SetGroupIndex).Default(0);
    p.Set("Restrictions", RestrictionsType(), &V::Restrictions, &V::SetRestrictions).Default(TfrxRestrictions{});
    p.Boolean("Visible", &V::Visible, &V::SetVisible).Default(true);
    p.String("OnAfterData", &V::OnAfterData, &V::OnAfterData);
    p.String("OnAfterPrint", &V::OnAfterPrint, &V::OnAfterPrint);
    p.String("OnBeforePrint", &V::OnBeforePrint, &V::OnBeforePrint);
    p.String("OnPreviewClick", &V::OnPreviewClick, &V::OnPreviewClick);
    p.String("OnPreviewDblClick", &V::OnPreviewDblClick, &V::OnPreviewDblClick);
    p.String("Hint", &V::Hint, &V::Hint);
    p.Boolean("ShowHint", &V::ShowHint, &V::ShowHint).Default(false);
}

void TfrxView::Notification(TComponent *component, TOperation operation)
{
    TfrxReportComponent::Notification(component, operation);
    // The dataset is being removed, so the pointer must not outlive it. FDataSetName stays, and
    // DataSetName goes on returning it.
    if (operation == opRemove && component == FDataSet)
        FDataSet = nullptr;
}

void TfrxView::SetDataSet(TfrxDataSet *value)
{
    frxReferDataSet(this, FDataSet, value);
    // The name is recorded beside the pointer so that it is still known when the dataset goes
    // away.
    FDataSetName = value ? value->UserName() : QString();
}

QString TfrxView::DataSetName() const
{
    // A linked dataset is asked for its present name, so a renamed one shows correctly; the stored
    // text serves while there is no link.
    return FDataSet ? FDataSet->UserName() : FDataSetName;
}

void TfrxView::SetDataSetName(const QString &value)
{
    // The text is kept whether or not a dataset of that name is found.
    FDataSetName = value;
    frxReferDataSet(this, FDataSet, FindDataSet(this, FDataSet, value));
}

bool TfrxView::IsDataField() const
{
    return FDataSet && !FDataField.isEmpty();
}

void TfrxView::BeforePrint()
{
    TfrxReportComponent::BeforePrint();
    // Must run before GetData, which overwrites both texts with expanded ones; AfterPrint restores
    // them from here, so that the next record starts from the expressions again.
    FSavedTagStr = TagStr;
    FSavedURL = URL;
    if (auto *report = frxReportOf(this))
        report->SetSelfValue(this);
}

void TfrxView::GetData()
{
    // Mostly both are empty: that is told without a search.
    if (!TagStr.isEmpty() && TagStr.contains(u'['))
        ExpandVariables(TagStr);
    if (!URL.isEmpty() && URL.contains(u'['))
        ExpandVariables(URL);
}

void TfrxView::AfterPrint()
{
    TfrxReportComponent::AfterPrint();
    // Relies on a BeforePrint for the same pass: without it, whatever was saved earlier would
    // replace the present texts.
    TagStr = FSavedTagStr;
    URL = FSavedURL;
}

// Replaces each bracketed expression by its calculated value, working in place from left to right.
// With "[x]!" and the value 42, i is 1 and j is 3; three characters are removed, "42" is inserted,
// and i moves to 3, the position of "!".
void TfrxView::ExpandVariables(QString &text)
{
    auto *report = frxReportOf(this);
    int i = 1;  // 1-based, as the bracket finder counts
    while (i <= text.size()) {
        if (text[i - 1] != u'[') {
            ++i;
            continue;
        }
        int j = 0;
        const QString expression = frxGetBrackedVariable(text, QStringLiteral("["), QStringLiteral("]"), i, j);
        if (i == j || text[j - 1] != u']')  // no closing bracket
            break;
        text.remove(i - 1, j - i + 1);
        // A view outside a report has nothing to calculate with, so its expressions become empty
        // text.
        const QString value = report ? VarToStr(report->Calc(expression)) : QString();
        text.insert(i - 1, value);
        // Steps over the inserted value, so brackets inside a value are not expanded in turn.
        // After an empty value i stays put, but the text has become shorter, so the loop still
        // ends.
        i += int(value.size());
    }
}

void TfrxView::Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY)
{
    BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
    DrawBackground();
    DrawFrame();
}

void TfrxView::BeginDraw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY)
{
    DrawCanvas = canvas;
    DrawScaleX = scaleX;
    DrawScaleY = scaleY;
    DrawOffsetX = offsetX;
    DrawOffsetY = offsetY;
    // Every edge is rounded from its absolute position instead of adding a rounded width, so
    // objects that share an edge meet on the same pixel. At scale 1, left 10.4 and width 10.4 give
    // the edges 10 and 21, where adding the rounded width would give 20.
    DrawLeft = Rnd(offsetX + scaleX * AbsLeft());
    DrawTop = Rnd(offsetY + scaleY * AbsTop());
    DrawRight = Rnd(offsetX + scaleX * (AbsLeft() + Width()));
    DrawBottom = Rnd(offsetY + scaleY * (AbsTop() + Height()));
    // The shadow lies within the object's bounds, so the framed box shrinks to make room. For an
    // object 100 wide at 0 with a shadow of 4 at scale 1, DrawRight becomes 96 and DrawFrame
    // paints the shadow in the rest.
    if (FFrame.DropShadow()) {
        DrawRight -= Rnd(FFrame.ShadowWidth() * scaleX);
        DrawBottom -= Rnd(FFrame.ShadowWidth() * scaleY);
    }
    DrawWidth = DrawRight - DrawLeft;
    DrawHeight = DrawBottom - DrawTop;
    DrawFrameWidth = Rnd(scaleX * FFrame.Width());
}

void TfrxView::DrawBackground()
{
    TBrush *brush = DrawCanvas->Brush();
    if (FColor != clTransparent) {
        brush->SetStyle(bsSolid);
        brush->SetColor(FColor);
        DrawCanvas->FillRect(Box(DrawLeft, DrawTop, DrawRight, DrawBottom));
    }
    // Brush styles from bsHorizontal on are hatch patterns. They are painted over the plain fill
    // in the frame's colour, and over what lies beneath when the view is transparent.
    if (FBrushStyle >= bsHorizontal) {
        brush->SetColor(FFrame.Color());
        brush->SetStyle(FBrushStyle);
        // Box leaves out the right and bottom edge; the added pixel brings the pattern up to and
        // including DrawRight and DrawBottom.
        DrawCanvas->FillRect(Box(DrawLeft, DrawTop, DrawRight + 1, DrawBottom + 1));
    }
}

// Builds a thick line from parallel strokes, so the caller must have set a pen one pixel wide.
// Width 3 gives the offsets -1, 0 and 1; width 4 gives -2 to 1, the extra stroke going to the
// negative side; width 0 still draws one stroke.
void TfrxView::DrawLine(int x, int y, int x1, int y1, int width)
{
    if (width == 0)
        width = 1;
    const int half = width / 2;
    const int last = width % 2 == 0 ? half - 1 : half;
    // Strokes are shifted across the line's main direction. A line at exactly 45 degrees counts as
    // vertical and is shifted sideways.
    const bool horizontal = std::abs(y1 - y) < std::abs(x1 - x);
    for (int i = -half; i <= last; ++i) {
        if (horizontal) {
            DrawCanvas->MoveTo(x, y + i);
            DrawCanvas->LineTo(x1, y1 + i);
        } else {
            DrawCanvas->MoveTo(x + i, y);
            DrawCanvas->LineTo(x1 + i, y1);
        }
    }
}

void TfrxView::DrawFrame()
{
    TCanvas *c = DrawCanvas;
    if (FFrame.DropShadow()) {
        const int sx = Rnd(FFrame.ShadowWidth() * DrawScaleX);
        const int sy = Rnd(FFrame.ShadowWidth() * DrawScaleY);
        SetPlainPen(c, FFrame.ShadowColor(), psSolid, sx);
        // A pen paints to both sides of its path, so the path lies half a shadow width outside the
        // box. Starting lower on the right and further in at the bottom makes the shadow look
        // offset.
        c->MoveTo(DrawRight + sx / 2, DrawTop + sx);
        c->LineTo(DrawRight + sx / 2, DrawBottom);
        c->Pen()->SetWidth(sy);
        c->MoveTo(DrawLeft + sy, DrawBottom + sy / 2);
        c->LineTo(DrawRight + sy, DrawBottom + sy / 2);
    }
    const TfrxFrameTypes typ = FFrame.Typ();
    // Tested after the shadow, which is therefore drawn even for a view without frame sides.
    if (typ.IsEmpty() || FFrame.Color() == clTransparent || FFrame.Width() == 0)
        return;
    if (FFrame.Style() != fsSolid) {
        if (FColor == clTransparent) {
            c->Brush()->SetStyle(bsClear);
        } else {
            c->Brush()->SetStyle(bsSolid);
            c->Brush()->SetColor(FColor);
        }
    }
    const bool broken = FFrame.Style() != fsSolid;
    if (typ.Contains(ftLeft)) {
        const int w = Rnd(FFrame.LeftLine()->Width() * DrawScaleX);
        // For a width of 2 DrawLine strokes at the offsets -1 and 0, so a top line of that width
        // begins one row above DrawTop; starting the left side a pixel higher fills the corner.
        DrawFrameSide(ftLeft, DrawLeft, DrawTop - (w == 2 && broken ? 1 : 0), DrawLeft, DrawBottom);
    }
    if (typ.Contains(ftRight))
        DrawFrameSide(ftRight, DrawRight, DrawTop, DrawRight, DrawBottom);
    if (typ.Contains(ftTop))
        DrawFrameSide(ftTop, DrawLeft, DrawTop, DrawRight, DrawTop);
    if (typ.Contains(ftBottom)) {
        const int w = Rnd(FFrame.BottomLine()->Width() * DrawScaleX);
        DrawFrameSide(ftBottom, DrawLeft, DrawBottom, DrawRight + (w == 1 && broken ? 1 : 0), DrawBottom);
    }
}

// Draws one side with the colour, style and width of its own line, which may differ from the
// frame's. The frame's Typ is consulted only to see which neighbouring sides meet this one.
void TfrxView::DrawFrameSide(int side, int x, int y, int x1, int y1)
{
    TCanvas *c = DrawCanvas;
    const TfrxFrameTypes typ = FFrame.Typ();
    TfrxFrameLine *line = side == ftLeft    ? FFrame.LeftLine()
                          : side == ftRight ? FFrame.RightLine()
                          : side == ftTop   ? FFrame.TopLine()
                                            : FFrame.BottomLine();
    const int w = Rnd(line->Width() * DrawScaleX);
    const bool vertical = side == ftLeft || side == ftRight;
    const TfrxFrameStyle style = line->Style();
    switch (style) {
    case fsSolid:
    case fsDouble: {
        // Without a neighbour at an end, the side ends half a pen short there.
        const bool startNeighbour = typ.Contains(vertical ? ftTop : ftLeft);
        const bool endNeighbour = typ.Contains(vertical ? ftBottom : ftRight);
        int sx = x, sy = y, ex = x1, ey = y1;
        // The references let the same shortening serve both directions: they name the y
        // coordinates for a vertical side and the x coordinates for a horizontal one.
        int &start = vertical ? sy : sx;
        int &end = vertical ? ey : ex;
        if (!startNeighbour)
            start += w / 2;
        if (!endNeighbour)
            end -= w / 2;
        if (style == fsSolid) {
            c->Pen()->SetColor(line->Color());
            c->Pen()->SetStyle(psSolid);
            // A square cap reaches half a pen beyond each end. With w = 4 and no neighbour, the
            // end was pulled in by 2 and the cap brings it back to the corner; with a neighbour,
            // the cap runs 2 past the corner and fills it.
            c->Pen()->SetGeometric(w, pecSquare);
            c->MoveTo(sx, sy);
            c->LineTo(ex, ey);
            break;
        }
        SetPlainPen(c, line->Color(), psSolid, w);
        const bool outerIsNegative = side == ftLeft || side == ftTop;
        // A double side is two lines, each w away from the edge. Where a neighbour meets it, the
        // outer one grows by w and the inner one shrinks by w, so the corners close. For a left
        // side with w = 2 and a top neighbour, the outer line starts at y - 2 and the inner one at
        // y + 2.
        for (int sign : {-1, 1}) {
            const bool outer = (sign < 0) == outerIsNegative;
            const int grow = outer ? w : -w;
            const int ds = startNeighbour ? grow : 0;
            const int de = endNeighbour ? grow : 0;
            if (vertical) {
                c->MoveTo(sx + sign * w, sy - ds);
                c->LineTo(ex + sign * w, ey + de);
            } else {
                c->MoveTo(sx - ds, sy + sign * w);
                c->LineTo(ex + de, ey + sign * w);
            }
        }
        // Fills the strip between the two lines with the view's colour; a transparent view leaves
        // visible what is underneath.
        if (FColor != clTransparent) {
            c->Pen()->SetColor(FColor);
            c->MoveTo(sx, sy);
            c->LineTo(ex, ey);
        }
        break;
    }
    case fsDash:
    case fsDot:
    case fsDashDot:
    case fsDashDotDot:
        // The dash pen stays one pixel wide and DrawLine lays w such strokes side by side to reach
        // the full width.
        SetPlainPen(c, line->Color(), PenStyleOf(style), 1);
        DrawLine(x, y, x1, y1, w);
        break;
    case fsAltDot:
    case fsSquare: {
        // A solid line in the view's colour goes first, so that it shows in the gaps between the
        // dots drawn over it.
        if (FColor != clTransparent) {
            SetPlainPen(c, FColor, psSolid, 1);
            DrawLine(x, y, x1, y1, w);
        }
        SetPlainPen(c, line->Color(), psSolid, w);
        // At one pixel both styles become alternating pixels. Wider, fsSquare uses dashes as long
        // as the pen is wide with equal gaps, while fsAltDot uses dashes of no length, whose round
        // caps alone form dots 2 * w apart from centre to centre.
        if (w <= 1)
            c->Pen()->SetGeometric(w, pecFlat, {1, 1});
        else if (style == fsSquare)
            c->Pen()->SetGeometric(w, pecFlat, {w, w});
        else
            c->Pen()->SetGeometric(w, pecRound, {0, 2 * w});
        c->MoveTo(x, y);
        c->LineTo(x1, y1);
        break;
    }
    }
}

QString TfrxView::Diff(TfrxComponent *templ)
{
    // The cast is unchecked: the template must be a view too, and in the overrides below it must
    // be of the overriding class.
    auto *t = static_cast<TfrxView *>(templ);
    QString result = InternalDiff(templ);
    if (FBrushStyle != t->FBrushStyle)
        frxAppendDiffItem(result, QLatin1String("BrushStyle"), Num(FBrushStyle));
    if (Align != t->Align)
        frxAppendDiffItem(result, QLatin1String("Align"), Num(Align));
    if (FColor != t->FColor)
        frxAppendDiffItem(result, QLatin1String("Color"), Num(FColor));
    result += FFrame.Diff(&t->FFrame);
    if (Cursor != t->Cursor)
        frxAppendDiffItem(result, QLatin1String("Cursor"), Num(Cursor));
    if (Printable != t->Printable)
        frxAppendDiffItem(result, QLatin1String("Printable"), frxDiffBool(Printable));
    if (TagStr != t->TagStr)
        frxAppendDiffItem(result, QLatin1String("TagStr"), frxStrToXML(TagStr));
    if (URL != t->URL)
        frxAppendDiffItem(result, QLatin1String("URL"), frxStrToXML(URL));
    return result;
}

// ---- TfrxShapeView ----

TfrxShapeView::TfrxShapeView(TComponent *owner)
    : TfrxView(owner)
{
    SetObjectStyle(ObjectStyle() - TfrxComponentStyle{csDefaultDiff});
}

TfrxShapeView::TfrxShapeView(TComponent *owner, quint16 flags)
    : TfrxView(owner, flags)
{
    SetObjectStyle(ObjectStyle() - TfrxComponentStyle{csDefaultDiff});
    // The number in flags is the shape kind, so the figure is chosen on creation.
    Shape = TfrxShapeKind(flags);
}

void TfrxShapeView::PublishProperties(TPublisher<TfrxShapeView> &p)
{
    // The inherited properties are published in pieces so that Curve and Shape fall into their
    // alphabetical places among them.
    PublishViewProperties(p, {"BrushStyle", "Color", "Cursor"});
    p.Integer("Curve", &TfrxShapeView::Curve, &TfrxShapeView::Curve).Default(0);
    PublishViewProperties(p, {"Frame"});
    p.Enum("Shape", ShapeKindType(), &TfrxShapeView::Shape, &TfrxShapeView::Shape).Default(skRectangle);
    PublishViewProperties(p, {"TagStr", "URL"});
}

QString TfrxShapeView::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("obShape"));
}

// Draws the bare figure with the pen and brush that Draw has set up, and may run twice per pass.
// Rectangle, RoundRect and Ellipse are passed one pixel beyond the right and bottom edge; the
// polygons take the corner points as they are.
void TfrxShapeView::DrawShape()
{
    TCanvas *c = DrawCanvas;
    const int l = DrawLeft, t = DrawTop, r = DrawRight, b = DrawBottom;
    switch (Shape) {
    case skRectangle:
        c->Rectangle(l, t, r + 1, b + 1);
        break;
    case skRoundRectangle: {
        // Without a Curve the corner size is a quarter of the shorter side, already in pixels: a
        // box of 200 by 80 gets 20. A Curve of 2 at scale 1 also gives 20.
        const int d = Curve == 0 ? std::min(DrawWidth, DrawHeight) / 4 : Rnd(Curve * DrawScaleX * 10);
        c->RoundRect(l, t, r + 1, b + 1, d, d);
        break;
    }
    case skEllipse:
        c->Ellipse(l, t, r + 1, b + 1);
        break;
    case skTriangle:
        c->Polygon({QPoint(r, b), QPoint(l, b), QPoint(l + DrawWidth / 2, t)});
        break;
    case skDiamond:
        c->Polygon({QPoint(l + DrawWidth / 2, t), QPoint(r, t + DrawHeight / 2), QPoint(l + DrawWidth / 2, b),
                    QPoint(l, t + DrawHeight / 2)});
        break;
    case skDiagonal1:
    case skDiagonal2: {
        // The outline is one-pixel lines side by side.
        const int width = c->Pen()->Width();
        c->Pen()->SetWidth(1);
        if (Shape == skDiagonal1)
            DrawLine(l, b, r, t, DrawFrameWidth);
        else
            DrawLine(l, t, r, b, DrawFrameWidth);
        // Draw may call this again with the same pen for the hatch pattern, so the width is put
        // back.
        c->Pen()->SetWidth(width);
        break;
    }
    }
}

void TfrxShapeView::Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY)
{
    // One complete pass over the figure. It starts with BeginDraw because the double outline
    // changes the bounds between its two passes.
    auto drawOnce = [&]() {
        BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
        const TfrxFrameStyle style = Frame()->Style();
        if (Frame()->Color() == clTransparent)
            SetPlainPen(canvas, clBlack, psClear, DrawFrameWidth);
        else
            SetPlainPen(canvas, Frame()->Color(), PenStyleOf(style), DrawFrameWidth);
        TBrush *brush = canvas->Brush();
        // A hatched figure is drawn twice, first filled with its own colour and then with the
        // pattern in the frame's colour, so that the colour shows between the hatch lines.
        if (BrushStyle() >= bsHorizontal) {
            if (Color() != clTransparent) {
                brush->SetStyle(bsSolid);
                brush->SetColor(Color());
                DrawShape();
            }
            brush->SetColor(Frame()->Color());
            brush->SetStyle(BrushStyle());
            DrawShape();
        } else {
            if (Color() == clTransparent) {
                brush->SetStyle(bsClear);
            } else {
                brush->SetStyle(bsSolid);
                brush->SetColor(Color());
            }
            DrawShape();
        }
    };
    if (Frame()->Style() != fsDouble) {
        drawOnce();
        return;
    }
    // A double outline: the figure, then the figure again inside it.
    const Extended left = Left(), top = Top(), width = Width(), height = Height();
    const Extended w = Frame()->Width();
    // The style must not be fsDouble during the passes; it is set back after the second one.
    Frame()->SetStyle(fsSolid);
    drawOnce();
    switch (Shape) {
    case skTriangle:
        // Slanted sides need a larger inset than straight ones. With w = 1 the inner triangle
        // moves in by 4 at the left, right and top, but by 2 at the base, as 4 + (height - 6) ends
        // 2 above it.
        SetBounds(left + 4 * w, top + 4 * w, width - 8 * w, height - 6 * w);
        break;
    case skDiamond:
        SetBounds(left + 3 * w, top + 3 * w, width - 6 * w, height - 6 * w);
        break;
    case skDiagonal1:
    case skDiagonal2:
        // A diagonal has no inside, so the second line is the same one moved to the right by twice
        // the frame width.
        SetLeft(left + 2 * w);
        break;
    default:
        // With w = 1, a box of 100 by 50 at 0, 0 gets an inner one of 96 by 46 at 2, 2.
        SetBounds(left + 2 * w, top + 2 * w, width - 4 * w, height - 4 * w);
        break;
    }
    drawOnce();
    Frame()->SetStyle(fsDouble);
    SetBounds(left, top, width, height);
}

QString TfrxShapeView::Diff(TfrxComponent *templ)
{
    QString result = TfrxView::Diff(templ);
    auto *t = static_cast<TfrxShapeView *>(templ);
    if (Shape != t->Shape)
        frxAppendDiffItem(result, QLatin1String("Shape"), Num(Shape));
    return result;
}

// ---- TfrxCustomLineView ----

TfrxCustomLineView::TfrxCustomLineView(TComponent *owner)
    : TfrxStretcheable(owner)
{
    SetObjectStyle(ObjectStyle() - TfrxComponentStyle{csDefaultDiff});
}

TfrxCustomLineView::TfrxCustomLineView(TComponent *owner, quint16 flags)
    : TfrxStretcheable(owner, flags)
{
    SetObjectStyle(ObjectStyle() - TfrxComponentStyle{csDefaultDiff});
    // The flags choose the kind of line: 0 is straight, 1 a plain diagonal, 2 a diagonal with an
    // arrow at its end, 3 with one at its start, and 4 with both.
    Diagonal = flags != 0;
    ArrowEnd = flags == 2 || flags == 4;
    ArrowStart = flags == 3 || flags == 4;
}

QString TfrxCustomLineView::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("obLine"));
}

void TfrxCustomLineView::Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                              Extended offsetY)
{
    if (!Diagonal) {
        // A straight line runs along the longer side of its bounds, and the object itself is
        // changed to suit: 3 wide and 100 high becomes 0 wide with a left side only. Equal sides
        // count as vertical. This has to precede BeginDraw, which reads the size.
        if (Width() <= Height()) {
            SetWidth(0);
            Frame()->SetTyp(TfrxFrameTypes{ftLeft});
        } else {
            SetHeight(0);
            Frame()->SetTyp(TfrxFrameTypes{ftTop});
        }
        BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
        DrawFrame();
    } else {
        BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
        if (Frame()->Color() != clTransparent && Frame()->Width() != 0) {
            // A diagonal is no side of a box, so DrawFrame cannot serve; the frame's own colour,
            // style and width are used here, not those of its lines.
            SetPlainPen(canvas, Frame()->Color(), PenStyleOf(Frame()->Style()), 1);
            DrawLine(DrawLeft, DrawTop, DrawRight, DrawBottom, DrawFrameWidth);
        }
    }
    if (ArrowStart)
        DrawArrow(DrawLeft, DrawTop, DrawRight, DrawBottom);
    if (ArrowEnd)
        DrawArrow(DrawRight, DrawBottom, DrawLeft, DrawTop);
}

// Works in canvas pixels and on the canvas stored by BeginDraw. The first point is the tip; the
// second only gives the direction in which the head lies.
void TfrxCustomLineView::DrawArrow(int tipX, int tipY, int otherX, int otherY)
{
    TCanvas *c = DrawCanvas;
    const Extended len = ArrowLength * DrawScaleX;
    const Extended wid = ArrowWidth * DrawScaleX;
    Extended bx, by, px, py;  // base centre, and the half-base vector
    if (std::abs(otherX - tipX) > 8) {
        // The point at distance len from the tip towards the other end.
        const Extended dx = otherX - tipX, dy = otherY - tipY;
        const Extended d = std::sqrt(dx * dx + dy * dy);
        // The base centre lies len along the line, and the half-base vector is the direction
        // turned by 90 degrees. With the tip at 0, 0, the other end at 30, 40, len 10 and wid 5, d
        // is 50, the base centre 6, 8 and the vector -4, 3, so the base corners are 2, 11 and 10,
        // 5.
        bx = tipX + dx / d * len;
        by = tipY + dy / d * len;
        px = -dy / d * wid;
        py = dx / d * wid;
    } else {
        // Ends at most 8 pixels apart sideways are treated as a vertical line, which also avoids
        // dividing by zero when both ends coincide. The base is tried above the tip and moved
        // below if it leaves the line: tip 20, other end 100 and len 10 give 10, which is outside,
        // so 30 is used.
        bx = tipX;
        by = tipY - len;
        if (by < std::min(tipY, otherY) || by > std::max(tipY, otherY))
            by = tipY + len;
        px = wid;
        py = 0;
    }
    const QPoint tip(tipX, tipY);
    const QPoint c1(Rnd(bx + px), Rnd(by + py));
    const QPoint c2(Rnd(bx - px), Rnd(by - py));
    if (ArrowSolid) {
        SetPlainPen(c, Frame()->Color(), psSolid, 1);
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(Frame()->Color());
        c->Polygon({tip, c1, c2});
    } else {
        SetPlainPen(c, Frame()->Color(), psSolid, Rnd(Frame()->Width() * DrawScaleX));
        // The open head is two strokes meeting at the tip, with no base line.
        c->MoveTo(c1.x(), c1.y());
        c->LineTo(tip.x(), tip.y());
        c->LineTo(c2.x(), c2.y());
    }
}

