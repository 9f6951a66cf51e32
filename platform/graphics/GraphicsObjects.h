#pragma once

// Font, pen and brush: the drawing tools of a canvas. Each tells its OnChange once per change
// (a whole Assign is one change).

#include <QList>
#include <QString>

#include "platform/graphics/Colors.h"
#include "platform/rtl/Persistent.h"

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
enum TFontPitch { fpDefault, fpVariable, fpFixed };
using TFontCharset = quint8;
constexpr TFontCharset DEFAULT_CHARSET = 1;

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode {
    pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
    pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor,
};
// End caps of a geometric pen.
enum TPenEndCap { pecRound, pecSquare, pecFlat };
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

const TTypeInfo* FontStylesType();
const TTypeInfo* FontPitchType();
const TTypeInfo* PenStyleType();
const TTypeInfo* PenModeType();
const TTypeInfo* BrushStyleType();
const TTypeInfo* ColorType();

// MulDiv of the Windows API: number × numerator / denominator rounded half away from zero;
// -1 for a zero denominator.
int MulDiv(int number, int numerator, int denominator);

// Base of font, pen and brush: the change notification, with Begin/EndChange to make several
// changes tell once.
class TGraphicsObject : public TPersistent
{
    KILNAR_CLASS(TGraphicsObject, TPersistent)
public:
    TNotifyEvent OnChange;

protected:
    void Changed();
    // Stores a new value and tells of the change; an equal value changes nothing.
    template <class T>
    void Update(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        Changed();
    }
    void BeginChange() { ++updating_; }
    void EndChange();

private:
    int updating_ = 0;
    bool pending_ = false;
};

class TFont : public TGraphicsObject
{
    KILNAR_CLASS(TFont, TGraphicsObject)
public:
    // "Tahoma" 8 pt at 96 pixels per inch, clWindowText, DEFAULT_CHARSET.
    TFont();
    static void PublishProperties(TPublisher<TFont>& p);

    void Assign(TPersistent* source) override;

    const QString& Name() const { return name_; }
    void SetName(const QString& name);
    // Points: -MulDiv(Height, 72, PixelsPerInch) (negative for a positive Height).
    int Size() const;
    void SetSize(int size);
    // Negative: the character height (em) in pixels; positive: the cell height.
    int Height() const { return height_; }
    void SetHeight(int height);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles style);
    TFontCharset Charset() const { return charset_; }
    void SetCharset(TFontCharset charset);
    TFontPitch Pitch() const { return pitch_; }
    void SetPitch(TFontPitch pitch);
    // Resolution the Height is in; changing it keeps the Height (as the library does).
    int PixelsPerInch() const { return pixelsPerInch_; }
    void SetPixelsPerInch(int ppi) { pixelsPerInch_ = ppi > 0 ? ppi : 96; }
    // Escapement of text drawn in this font, tenths of a degree counter-clockwise.
    int Orientation() const { return orientation_; }
    void SetOrientation(int tenths);

private:
    QString name_ = QStringLiteral("Tahoma");
    int height_ = -11;
    TColor color_ = clWindowText;
    TFontStyles style_;
    TFontCharset charset_ = DEFAULT_CHARSET;
    TFontPitch pitch_ = fpDefault;
    int pixelsPerInch_ = 96;
    int orientation_ = 0;
};

class TPen : public TGraphicsObject
{
    KILNAR_CLASS(TPen, TGraphicsObject)
public:
    TPen() = default;
    static void PublishProperties(TPublisher<TPen>& p);
    void Assign(TPersistent* source) override;

    TColor Color() const { return color_; }
    void SetColor(TColor color);
    TPenMode Mode() const { return mode_; }
    void SetMode(TPenMode mode);
    TPenStyle Style() const { return style_; }
    void SetStyle(TPenStyle style);
    int Width() const { return width_; }
    void SetWidth(int width);

    // A geometric pen: its width in device pixels, the given end caps and, when pattern is not
    // empty, that dash pattern (alternating dash and gap lengths in pixels).
    bool Geometric() const { return geometric_; }
    TPenEndCap EndCap() const { return endCap_; }
    const QList<int>& DashPattern() const { return pattern_; }
    void SetGeometric(int width, TPenEndCap cap, const QList<int>& pattern = {});
    // Back to a cosmetic pen of the current width.
    void ClearGeometric();

private:
    TColor color_ = clBlack;
    TPenMode mode_ = pmCopy;
    TPenStyle style_ = psSolid;
    int width_ = 1;
    bool geometric_ = false;
    TPenEndCap endCap_ = pecRound;
    QList<int> pattern_;
};

class TBrush : public TGraphicsObject
{
    KILNAR_CLASS(TBrush, TGraphicsObject)
public:
    TBrush() = default;
    static void PublishProperties(TPublisher<TBrush>& p);
    void Assign(TPersistent* source) override;

    TColor Color() const { return color_; }
    // Setting a colour while the style is bsClear makes the brush solid, as the library does.
    void SetColor(TColor color);
    TBrushStyle Style() const { return style_; }
    void SetStyle(TBrushStyle style);

private:
    TColor color_ = clWhite;
    TBrushStyle style_ = bsSolid;
};
