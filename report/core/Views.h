#pragma once

// The printable objects a band holds: the view base with its frame, fill, data binding and
// drawing of background and frame, the stretchable base, and the shape, line and picture objects.
// Drawing happens in device pixels on any canvas at any scale and offset.

#include <QRect>

#include <memory>

#include "platform/graphics/Colors.h"
#include "platform/graphics/GraphicsObjects.h"
#include "report/core/DataSets.h"
#include "report/core/ObjectTree.h"

class TfrxDataSet;
class TfrxFrame;
class TGraphic;
class TPicture;

enum TfrxFrameStyle { fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble, fsAltDot, fsSquare };
enum TfrxFrameType { ftLeft, ftRight, ftTop, ftBottom };
using TfrxFrameTypes = TSet<TfrxFrameType>;
enum TfrxShiftMode { smDontShift, smAlways, smWhenOverlapped };
enum TfrxStretchMode { smDontStretch, smActualHeight, smMaxHeight };
enum TfrxShapeKind { skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1, skDiagonal2 };

const TTypeInfo *FrameStyleType();
const TTypeInfo *FrameTypesType();
const TTypeInfo *ShiftModeType();
const TTypeInfo *StretchModeType();
const TTypeInfo *ShapeKindType();

// Picture streams of no known format.
constexpr qint32 E_INVALIDARG = qint32(0x80070057u);

// One side of a frame. Each value is stored only where it differs from the frame's own.
class TfrxFrameLine : public TPersistent
{
    KILNAR_CLASS(TfrxFrameLine, TPersistent)
public:
    explicit TfrxFrameLine(TfrxFrame *frame = nullptr) : FFrame(frame) {}
    static void PublishProperties(TPublisher<TfrxFrameLine> &p);
    void Assign(TPersistent *source) override;

    TColor Color() const { return FColor; }
    void SetColor(TColor value) { FColor = value; }
    TfrxFrameStyle Style() const { return FStyle; }
    void SetStyle(TfrxFrameStyle value) { FStyle = value; }
    Extended Width() const { return FWidth; }
    void SetWidth(Extended value) { FWidth = value; }
    TfrxFrame *Frame() const { return FFrame; }

    bool IsColorStored() const;
    bool IsStyleStored() const;
    bool IsWidthStored() const;
    // The side's items after the prefix (" Frame.LeftLine"): colour, style, width by the frame-line
    // rule (against the frame's value when the frame's own item was written, else the template's).
    QString Diff(TfrxFrameLine *templ, const QString &prefix, bool colorChanged, bool styleChanged,
                 bool widthChanged) const;

private:
    TfrxFrame *FFrame;
    TColor FColor = clBlack;
    TfrxFrameStyle FStyle = fsSolid;
    Extended FWidth = 1;
};

class TfrxFrame : public TPersistent
{
    KILNAR_CLASS(TfrxFrame, TPersistent)
public:
    TfrxFrame();
    ~TfrxFrame() override;
    static void PublishProperties(TPublisher<TfrxFrame> &p);
    void Assign(TPersistent *source) override;

    TfrxFrameLine *LeftLine() const { return &FLines[0]; }
    TfrxFrameLine *TopLine() const { return &FLines[1]; }
    TfrxFrameLine *RightLine() const { return &FLines[2]; }
    TfrxFrameLine *BottomLine() const { return &FLines[3]; }
    void SetLeftLine(TfrxFrameLine *v) { LeftLine()->Assign(v); }
    void SetTopLine(TfrxFrameLine *v) { TopLine()->Assign(v); }
    void SetRightLine(TfrxFrameLine *v) { RightLine()->Assign(v); }
    void SetBottomLine(TfrxFrameLine *v) { BottomLine()->Assign(v); }

    TColor Color() const { return FColor; }
    // Colour, style and width also go to all four lines.
    void SetColor(TColor value);
    TfrxFrameStyle Style() const { return FStyle; }
    void SetStyle(TfrxFrameStyle value);
    Extended Width() const { return FWidth; }
    void SetWidth(Extended value);
    bool DropShadow() const { return FDropShadow; }
    void SetDropShadow(bool value) { FDropShadow = value; }
    Extended ShadowWidth() const { return FShadowWidth; }
    void SetShadowWidth(Extended value) { FShadowWidth = value; }
    TColor ShadowColor() const { return FShadowColor; }
    void SetShadowColor(TColor value) { FShadowColor = value; }
    TfrxFrameTypes Typ() const { return FTyp; }
    void SetTyp(TfrxFrameTypes value) { FTyp = value; }

    // " Frame.Color=" ... then the four sides.
    QString Diff(TfrxFrame *templ) const;
    // Whether Assign(&other) would change nothing.
    bool SameAs(const TfrxFrame &other) const;

private:
    // Parts of the frame, not of its identity: reached for change through a const frame too.
    // Held in place, as every view has them: a view is made for every object of every page.
    mutable TfrxFrameLine FLines[4]{TfrxFrameLine(this), TfrxFrameLine(this), TfrxFrameLine(this),
                                    TfrxFrameLine(this)};
    TColor FColor = clBlack;
    bool FDropShadow = false;
    Extended FShadowWidth = 4;
    TColor FShadowColor = clBlack;
    TfrxFrameStyle FStyle = fsSolid;
    TfrxFrameTypes FTyp;
    Extended FWidth = 1;
};

class TfrxView : public TfrxReportComponent
{
    KILNAR_CLASS(TfrxView, TfrxReportComponent)
public:
    explicit TfrxView(TComponent *owner);
    TfrxView(TComponent *owner, quint16 flags);
    ~TfrxView() override;
    // The run every view publishes; the further properties come from PublishViewProperties.
    static void PublishProperties(TPublisher<TfrxView> &p);
    void Notification(TComponent *component, TOperation operation) override;

    bool IsView() const override { return true; }
    TfrxAlign GetAlign() const override { return Align; }

    TfrxDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(TfrxDataSet *value);
    QString DataSetName() const;
    void SetDataSetName(const QString &value);
    const QString &DataField() const { return FDataField; }
    void SetDataField(const QString &value) { FDataField = value; }
    bool IsDataField() const;

    TfrxFrame *Frame() const { return &FFrame; }
    void SetFrame(TfrxFrame *value) { FFrame.Assign(value); }
    TColor Color() const { return FColor; }
    virtual void SetColor(TColor value) { FColor = value; }
    TBrushStyle BrushStyle() const { return FBrushStyle; }
    void SetBrushStyle(TBrushStyle value) { FBrushStyle = value; }

    TfrxAlign Align = baNone;
    qint32 Cursor = 0;
    bool Printable = true;
    TfrxShiftMode ShiftMode = smAlways;
    QString TagStr;
    QString URL;
    QString Hint;
    bool ShowHint = false;
    bool PlainTextRequest = false;

    // ---- printing cycle ----
    void BeforePrint() override;
    void GetData() override;
    void AfterPrint() override;
    // Replaces each bracketed expression by the report's value of it.
    void ExpandVariables(QString &text);

    // ---- drawing ----
    void Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
    virtual void BeginDraw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY);
    virtual void DrawBackground();
    virtual void DrawFrame();
    // width one-pixel lines side by side (0 counts as 1), across the line's main direction.
    void DrawLine(int x, int y, int x1, int y1, int width);

    int DrawLeft = 0, DrawTop = 0, DrawRight = 0, DrawBottom = 0;
    int DrawWidth = 0, DrawHeight = 0, DrawFrameWidth = 0;
    Extended DrawScaleX = 1, DrawScaleY = 1, DrawOffsetX = 0, DrawOffsetY = 0;
    TCanvas *DrawCanvas = nullptr;

    // ---- attribute text ----
    QString Diff(TfrxComponent *templ) override;

protected:
    // Publishes the named further properties in the given order.
    template <class T>
    static void PublishViewProperties(TPublisher<T> &p, std::initializer_list<const char *> names);
    // TfrxComponent::TakeStateOf for a view without data set.
    void TakeStateOf(const TfrxView &like);

private:
    void DrawFrameSide(int side, int x, int y, int x1, int y1);

    // Held in place (a view is made for every object of every page); changed through const
    // views too, as a part of the view's state.
    mutable TfrxFrame FFrame;
    TColor FColor = clTransparent;
    TBrushStyle FBrushStyle = bsSolid;
    TfrxDataSet *FDataSet = nullptr;
    QString FDataSetName;
    QString FDataField;
    QString FSavedTagStr;
    QString FSavedURL;
};

class TfrxStretcheable : public TfrxView
{
    KILNAR_CLASS(TfrxStretcheable, TfrxView)
public:
    using TfrxView::TfrxView;
    static void PublishProperties(TPublisher<TfrxStretcheable> &) {}
    TfrxStretchMode StretchMode = smDontStretch;
    virtual Extended CalcHeight() { return Height(); }
    virtual Extended DrawPart() { return 0; }
    virtual void InitPart() {}
    virtual bool HasNextDataPart() { return false; }
    // While the engine splits a band: the height still to print, and the top before the part.
    Extended FullHeight = 0;
    Extended PartTop = 0;

protected:
    void TakeStateOf(const TfrxStretcheable &like)
    {
        TfrxView::TakeStateOf(like);
        StretchMode = like.StretchMode;
        FullHeight = like.FullHeight;
        PartTop = like.PartTop;
    }
};

class TfrxShapeView : public TfrxView
{
    KILNAR_CLASS(TfrxShapeView, TfrxView)
public:
    explicit TfrxShapeView(TComponent *owner);
    // The flags are the shape kind.
    TfrxShapeView(TComponent *owner, quint16 flags);
    static void PublishProperties(TPublisher<TfrxShapeView> &p);
    QString GetDescription() const override;
    void Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
    QString Diff(TfrxComponent *templ) override;

    qint32 Curve = 0;
    TfrxShapeKind Shape = skRectangle;

private:
    void DrawShape();
};

class TfrxCustomLineView : public TfrxStretcheable
{
    KILNAR_CLASS(TfrxCustomLineView, TfrxStretcheable)
public:
    explicit TfrxCustomLineView(TComponent *owner);
    // Flags 0: a plain line; any other: diagonal, with an end arrow for 2 and 4, a start arrow for 3 and 4.
    TfrxCustomLineView(TComponent *owner, quint16 flags);
    static void PublishProperties(TPublisher<TfrxCustomLineView> &) {}
    QString GetDescription() const override;
    void Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;

    bool ArrowEnd = false;
    qint32 ArrowLength = 20;
    bool ArrowSolid = false;
    bool ArrowStart = false;
    qint32 ArrowWidth = 5;
    bool Diagonal = false;

protected:
    // The line object's published run in its order, for each class that publishes it whole.
    template <class T>
    static void PublishLineRun(TPublisher<T> &p)
    {
        using L = TfrxCustomLineView;
        p.Enum("StretchMode", StretchModeType(), &L::StretchMode, &L::StretchMode).Default(smDontStretch);
        PublishViewProperties(p, {"TagStr"});
        p.Boolean("ArrowEnd", &L::ArrowEnd, &L::ArrowEnd).Default(false);
        p.Integer("ArrowLength", &L::ArrowLength, &L::ArrowLength).Default(20);
        p.Boolean("ArrowSolid", &L::ArrowSolid, &L::ArrowSolid).Default(false);
        p.Boolean("ArrowStart", &L::ArrowStart, &L::ArrowStart).Default(false);
        p.Integer("ArrowWidth", &L::ArrowWidth, &L::ArrowWidth).Default(5);
        PublishViewProperties(p, {"Frame"});
        p.Boolean("Diagonal", &L::Diagonal, &L::Diagonal).Default(false);
    }

private:
    void DrawArrow(int tipX, int tipY, int otherX, int otherY);
};

class TfrxLineView : public TfrxCustomLineView
{
    KILNAR_CLASS(TfrxLineView, TfrxCustomLineView)
public:
    using TfrxCustomLineView::TfrxCustomLineView;
    static void PublishProperties(TPublisher<TfrxLineView> &p) { PublishLineRun(p); }
};

class TfrxPictureView : public TfrxView
{
    KILNAR_CLASS(TfrxPictureView, TfrxView)
public:
    explicit TfrxPictureView(TComponent *owner);
    TfrxPictureView(TComponent *owner, quint16 flags);
    ~TfrxPictureView() override;
    static void PublishProperties(TPublisher<TfrxPictureView> &p);
    QString GetDescription() const override;
    void Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
    void GetData() override;
    QString Diff(TfrxComponent *templ) override;

    TPicture *Picture() const { return FPicture.get(); }
    void SetPicture(TPicture *value);
    // 0 when loaded, E_INVALIDARG (picture cleared) for a stream of no known format. A damaged
    // stream of a known format raises the graphic class's error.
    qint32 LoadPictureFromStream(TStream *stream, bool resetStreamPos = true);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);

    bool Center = false;
    QString FileLink;
    qint32 ImageIndex = 0;
    bool KeepAspectRatio = true;
    bool Stretched = true;
    bool HightQuality = false;
    TColor TransparentColor = clWhite;
    bool PictureDirty = false;
    bool PictureStored = true;
    bool ImageIndexStored = false;

private:
    void Init();
    void PictureChanged();

    std::unique_ptr<TPicture> FPicture;
    bool FAutoSize = false;
    bool FTransparent = false;
};

template <class T>
inline void TfrxView::PublishViewProperties(TPublisher<T> &p, std::initializer_list<const char *> names)
{
    using V = TfrxView;
    for (const char *n : names) {
        const QString name = QString::fromLatin1(n);
        if (name == u"BrushStyle")
            p.Enum(name, BrushStyleType(), &V::BrushStyle, &V::SetBrushStyle).Default(bsSolid);
        else if (name == u"Color")
            p.Integer(name, ColorType(), &V::Color, [](V &v, TColor c) { v.SetColor(c); }).Default(clTransparent);
        else if (name == u"Cursor")
            p.Integer(name, TTypeInfo::Named(tkInteger, "TCursor"), &V::Cursor, &V::Cursor).Default(0);
        else if (name == u"DataField")
            p.String(name, &V::DataField, &V::SetDataField);
        else if (name == u"DataSet")
            p.Object(name, &V::DataSet, &V::SetDataSet);
        else if (name == u"DataSetName")
            p.String(name, &V::DataSetName, &V::SetDataSetName);
        else if (name == u"Frame")
            p.Object(name, &V::Frame, &V::SetFrame);
        else if (name == u"TagStr")
            p.String(name, &V::TagStr, &V::TagStr);
        else if (name == u"URL")
            p.String(name, &V::URL, &V::URL);
    }
}

// Draws a graphic into the rectangle: smooth scaling when asked or when printing; with
// transparency, the pixels of the transparent colour are left out.
void frxDrawGraphic(TCanvas *canvas, const QRect &r, TGraphic *graphic, bool isPrinting, bool quality,
                    bool transparent, TColor transparentColor);
// The bitmap at (x, y) in its own size, the pixels of its transparent colour left out; nothing
// for no bitmap.
void frxDrawTransparent(TCanvas *canvas, int x, int y, class TBitmap *bitmap);
