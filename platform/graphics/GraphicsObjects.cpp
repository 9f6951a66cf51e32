/*
 * Implements the font, pen and brush as value holders that report changes. A setter stores a
 * differing value and calls Changed, which either fires OnChange or, between BeginChange and
 * EndChange, only notes that something happened. Operations touching several fields use that
 * bracket so that listeners hear once. The type descriptions feed the property publishing, and
 * MulDiv converts between points and pixels.
 */
#include "platform/graphics/GraphicsObjects.h"

#include <cstdlib>

const TTypeInfo* FontStylesType()
{
    // The names follow the order of the enum in the header; a value added or moved there must be
    // changed here too.
    return TTypeInfo::Set("TFontStyles",
                          TTypeInfo::Enumeration("TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}));
}

const TTypeInfo* FontPitchType()
{
    return TTypeInfo::Enumeration("TFontPitch", {"fpDefault", "fpVariable", "fpFixed"});
}

const TTypeInfo* PenStyleType()
{
    return TTypeInfo::Enumeration(
        "TPenStyle", {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame"});
}

const TTypeInfo* PenModeType()
{
    // Sixteen names in the order of TPenMode; pmCopy, for instance, is fifth in both lists.
    return TTypeInfo::Enumeration(
        "TPenMode", {"pmBlack", "pmWhite", "pmNop", "pmNot", "pmCopy", "pmNotCopy", "pmMergePenNot",
                     "pmMaskPenNot", "pmMergeNotPen", "pmMaskNotPen", "pmMerge", "pmNotMerge", "pmMask",
                     "pmNotMask", "pmXor", "pmNotXor"});
}

const TTypeInfo* BrushStyleType()
{
    return TTypeInfo::Enumeration("TBrushStyle", {"bsSolid", "bsClear", "bsHorizontal", "bsVertical",
                                                  "bsFDiagonal", "bsBDiagonal", "bsCross", "bsDiagCross"});
}

const TTypeInfo* ColorType()
{
    return TTypeInfo::Named(tkInteger, "TColor");
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // Widened first, as the product of two ints can exceed 32 bits.
    const qint64 product = qint64(number) * numerator;
    const qint64 absDen = std::llabs(denominator);
    const qint64 absProd = std::llabs(product);
    // Works on absolute values because integer division cuts toward zero; the sign is put back
    // afterwards. 5 × 1 / 2 gives (5 + 1) / 2 = 3, and -5 gives -3.
    qint64 q = (absProd + absDen / 2) / absDen;  // half away from zero
    const bool negative = (product < 0) != (denominator < 0);
    return int(negative ? -q : q);
}

// ---- TGraphicsObject ----------------------------------------------------------------------

void TGraphicsObject::Changed()
{
    // Inside a bracket any number of changes collapse into this one flag.
    if (updating_ > 0) {
        pending_ = true;
        return;
    }
    if (OnChange)
        OnChange(this);
}

void TGraphicsObject::EndChange()
{
    // Brackets nest, and only the outermost end notifies. The flag is cleared before the call, so
    // a handler that opens a bracket of its own starts with nothing pending.
    if (--updating_ == 0 && pending_) {
        pending_ = false;
        Changed();
    }
}

// ---- TFont ----------------------------------------------------------------------------------

TFont::TFont()
{
    // 8 × 96 / 72 is 10.67, rounded to 11, so the height starts at -11.
    height_ = -MulDiv(8, pixelsPerInch_, 72);
}

void TFont::PublishProperties(TPublisher<TFont>& p)
{
    p.Integer("Charset", TTypeInfo::Named(tkInteger, "TFontCharset"), &TFont::Charset, &TFont::SetCharset);
    p.Integer("Color", ColorType(), &TFont::Color, &TFont::SetColor);
    p.Integer("Height", &TFont::Height, &TFont::SetHeight);
    p.String("Name", &TFont::Name, &TFont::SetName);
    p.Enum("Pitch", FontPitchType(), &TFont::Pitch, &TFont::SetPitch).Default(fpDefault);
    // Not stored because it is derived: Height carries the same information without the rounding.
    p.Integer("Size", &TFont::Size, &TFont::SetSize).Stored(false);
    p.Set("Style", FontStylesType(), &TFont::Style, &TFont::SetStyle);
}

void TFont::Assign(TPersistent* source)
{
    auto* f = dynamic_cast<TFont*>(source);
    if (!f) {
        TGraphicsObject::Assign(source);
        return;
    }
    BeginChange();
    SetName(f->name_);
    SetStyle(f->style_);
    SetCharset(f->charset_);
    SetPitch(f->pitch_);
    SetColor(f->color_);
    // Pixel heights compare only at equal resolution; otherwise the point size is carried over. A
    // height of -20 at 120 pixels per inch is 12 points, which becomes -16 at 96. The target keeps
    // its own PixelsPerInch.
    if (f->pixelsPerInch_ == pixelsPerInch_)
        SetHeight(f->height_);
    else
        SetSize(f->Size());
    SetOrientation(f->orientation_);
    EndChange();
}

void TFont::SetName(const QString& name)
{
    Update(name_, name);
}

int TFont::Size() const
{
    // Rounding makes this lossy: at 96 pixels per inch both -10 and -11 read as 8 points, and
    // setting 8 again gives -11.
    return -MulDiv(height_, 72, pixelsPerInch_);
}

void TFont::SetSize(int size)
{
    SetHeight(-MulDiv(size, pixelsPerInch_, 72));
}

void TFont::SetHeight(int height)
{
    Update(height_, height);
}

void TFont::SetColor(TColor color)
{
    Update(color_, color);
}

void TFont::SetStyle(TFontStyles style)
{
    Update(style_, style);
}

void TFont::SetCharset(TFontCharset charset)
{
    Update(charset_, charset);
}

void TFont::SetPitch(TFontPitch pitch)
{
    Update(pitch_, pitch);
}

void TFont::SetOrientation(int tenths)
{
    Update(orientation_, tenths);
}

// ---- TPen -----------------------------------------------------------------------------------

void TPen::PublishProperties(TPublisher<TPen>& p)
{
    p.Integer("Color", ColorType(), &TPen::Color, &TPen::SetColor).Default(clBlack);
    p.Enum("Mode", PenModeType(), &TPen::Mode, &TPen::SetMode).Default(pmCopy);
    p.Enum("Style", PenStyleType(), &TPen::Style, &TPen::SetStyle).Default(psSolid);
    p.Integer("Width", &TPen::Width, &TPen::SetWidth).Default(1);
}

void TPen::Assign(TPersistent* source)
{
    auto* pen = dynamic_cast<TPen*>(source);
    if (!pen) {
        TGraphicsObject::Assign(source);
        return;
    }
    BeginChange();
    SetColor(pen->color_);
    SetMode(pen->mode_);
    SetStyle(pen->style_);
    SetWidth(pen->width_);
    // Copied directly, since SetGeometric would turn a cosmetic source into a geometric pen. The
    // three fields count as one change.
    if (pen->geometric_ != geometric_ || pen->endCap_ != endCap_ || pen->pattern_ != pattern_) {
        geometric_ = pen->geometric_;
        endCap_ = pen->endCap_;
        pattern_ = pen->pattern_;
        Changed();
    }
    EndChange();
}

void TPen::SetColor(TColor color)
{
    Update(color_, color);
}

void TPen::SetMode(TPenMode mode)
{
    Update(mode_, mode);
}

void TPen::SetStyle(TPenStyle style)
{
    Update(style_, style);
}

void TPen::SetWidth(int width)
{
    // A negative width is ignored without an error; zero is accepted.
    if (width < 0 || width == width_)
        return;
    width_ = width;
    Changed();
}

void TPen::SetGeometric(int width, TPenEndCap cap, const QList<int>& pattern)
{
    // The width and the geometric fields may both change, yet OnChange is told once. A negative
    // width leaves the old one but the pen still becomes geometric.
    BeginChange();
    SetWidth(width);
    if (!geometric_ || endCap_ != cap || pattern_ != pattern) {
        geometric_ = true;
        endCap_ = cap;
        pattern_ = pattern;
        Changed();
    }
    EndChange();
}

void TPen::ClearGeometric()
{
    if (!geometric_)
        return;
    // The width and end cap stay as they are; the cap is overwritten by the next SetGeometric.
    geometric_ = false;
    pattern_.clear();
    Changed();
}

// ---- TBrush ---------------------------------------------------------------------------------

void TBrush::PublishProperties(TPublisher<TBrush>& p)
{
    p.Integer("Color", ColorType(), &TBrush::Color, &TBrush::SetColor).Default(clWhite);
    p.Enum("Style", BrushStyleType(), &TBrush::Style, &TBrush::SetStyle).Default(bsSolid);
}

void TBrush::Assign(TPersistent* source)
{
    auto* brush = dynamic_cast<TBrush*>(source);
    if (!brush) {
        TGraphicsObject::Assign(source);
        return;
    }
    BeginChange();
    if (brush->color_ != color_) {
        color_ = brush->color_;  // without the bsClear rule of SetColor: the style is copied next
        Changed();
    }
    SetStyle(brush->style_);
    EndChange();
}

void TBrush::SetColor(TColor color)
{
    if (color == color_)
        return;
    BeginChange();
    // Both fields are set before the notification, so a handler never sees the new colour with the
    // old clear style.
    color_ = color;
    if (style_ == bsClear)
        style_ = bsSolid;
    Changed();
    EndChange();
}

void TBrush::SetStyle(TBrushStyle style)
{
    Update(style_, style);
}
