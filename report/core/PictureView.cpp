// The picture object: a graphic from the template, a file or a blob field, drawn stretched,
// clipped or kept in proportion.

#include <QFileInfo>
#include <QtEndian>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/QtCanvas.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/DataSets.h"
#include "report/core/Report.h"
#include "report/core/Resources.h"
#include "report/core/Services.h"
#include "report/core/Views.h"

namespace {

// The image with the pixels of the colour made fully transparent.
QImage WithoutColour(QImage image, TColor color)
{
    // Alpha is masked off on both sides of the comparison, so a pixel matches by red, green and
    // blue alone, whatever its opacity.
    const QRgb key = ColorToQColor(color).rgb() & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        // Reading a row as QRgb needs 32-bit pixels, so callers convert to ARGB32 first. The image
        // came in by value and scanLine detaches it, which leaves the caller's pixels unchanged.
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & 0xFFFFFF) == key)
                row[x] = 0;
    }
    return image;
}

}  // namespace

// Draws the graphic straight into r, or, when a colour must be left out, through an ARGB copy at
// the graphic's own pixel size. The colour is removed before scaling because smoothing blends
// neighbouring pixels, and the blended ones would no longer match it exactly.
void frxDrawGraphic(TCanvas *canvas, const QRect &r, TGraphic *graphic, bool isPrinting, bool quality,
                    bool transparent, TColor transparentColor)
{
    const bool smooth = quality || isPrinting;
    // A vector picture has no pixels to leave out.
    if (!transparent || dynamic_cast<TMetafile *>(graphic) || graphic->Width() <= 0 || graphic->Height() <= 0) {
        graphic->Draw(canvas, r, smooth);
        return;
    }
    // The graphic's own pixels, then those of the transparent colour left out.
    QImage image;
    if (auto *bitmap = dynamic_cast<TBitmap *>(graphic)) {
        image = bitmap->Image().convertToFormat(QImage::Format_ARGB32);
    } else {
        // Graphics other than bitmaps are painted one to one onto an image of their own size. A
        // new QImage has undefined contents, so it is cleared first; otherwise areas the graphic
        // leaves unpainted would show garbage.
        image = QImage(graphic->Width(), graphic->Height(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QtCanvas pixels(&image, ckImage);
        graphic->Draw(&pixels, image.rect(), false);
    }
    canvas->DrawImage(r, WithoutColour(image, transparentColor), smooth);
}

// Draws the bitmap unscaled with its top left corner at x, y, leaving out the bitmap's own
// transparent colour. A null or empty bitmap draws nothing.
void frxDrawTransparent(TCanvas *canvas, int x, int y, TBitmap *bitmap)
{
    if (!bitmap || bitmap->Empty())
        return;
    const QImage image = bitmap->Image().convertToFormat(QImage::Format_ARGB32);
    canvas->DrawImage(QRect(x, y, image.width(), image.height()),
                      WithoutColour(image, bitmap->TransparentColor()), false);
}

TfrxPictureView::TfrxPictureView(TComponent *owner)
    : TfrxView(owner)
{
    Init();
}

TfrxPictureView::TfrxPictureView(TComponent *owner, quint16 flags)
    : TfrxView(owner, flags)
{
    Init();
}

void TfrxPictureView::Init()
{
    SetObjectStyle(ObjectStyle() - TfrxComponentStyle{csDefaultDiff});
    SetColor(clWhite);
    FPicture = std::make_unique<TPicture>();
    // The callback captures this, so the destructor has to unhook it.
    FPicture->OnChange = [this](TObject *) { PictureChanged(); };
}

TfrxPictureView::~TfrxPictureView()
{
    // Unhooked before the members go, so that a change reported while the picture is torn down
    // cannot call into a half-destroyed view.
    FPicture->OnChange = nullptr;
}

// AutoSize, Picture and Transparent are written through setters with side effects on size or
// colour; the class's other properties listed here are written directly to their fields.
void TfrxPictureView::PublishProperties(TPublisher<TfrxPictureView> &p)
{
    using P = TfrxPictureView;
    PublishViewProperties(p, {"Cursor"});
    p.Boolean("AutoSize", &P::AutoSize, &P::SetAutoSize).Default(false);
    p.Boolean("Center", &P::Center, &P::Center).Default(false);
    PublishViewProperties(p, {"DataField", "DataSet", "DataSetName", "Frame"});
    p.String("FileLink", &P::FileLink, &P::FileLink);
    p.Integer("ImageIndex", &P::ImageIndex, &P::ImageIndex).Stored([](const P &v) { return v.ImageIndexStored; });
    p.Boolean("KeepAspectRatio", &P::KeepAspectRatio, &P::KeepAspectRatio).Default(true);
    p.Object("Picture", &P::Picture, &P::SetPicture).Stored([](const P &v) { return v.PictureStored; });
    p.Boolean("Stretched", &P::Stretched, &P::Stretched).Default(true);
    PublishViewProperties(p, {"TagStr", "URL"});
    p.Boolean("HightQuality", &P::HightQuality, &P::HightQuality).Default(false);
    p.Boolean("Transparent", &P::Transparent, &P::SetTransparent).Default(false);
    p.Integer("TransparentColor", ColorType(), &P::TransparentColor, &P::TransparentColor).Default(clWhite);
}

QString TfrxPictureView::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("obPicture"));
}

void TfrxPictureView::SetPicture(TPicture *value)
{
    // The contents are assigned into the existing TPicture instead of swapping the object, which
    // keeps the OnChange hook set up in Init.
    FPicture->Assign(value);
}

// Replaces the background colour in both directions, so a colour set earlier is lost and one meant
// to last has to be set afterwards.
void TfrxPictureView::SetTransparent(bool value)
{
    FTransparent = value;
    SetColor(value ? clTransparent : clWhite);
}

// Turning it on takes the graphic's pixel size at once: a 320 x 200 graphic makes the view 320
// wide and 200 high. Turning it off, or having no graphic, leaves the size as it is.
void TfrxPictureView::SetAutoSize(bool value)
{
    FAutoSize = value;
    TGraphic *graphic = FPicture->Graphic();
    if (FAutoSize && graphic && !graphic->Empty()) {
        SetWidth(graphic->Width());
        SetHeight(graphic->Height());
    }
}

// Reapplies the automatic size to the new graphic and marks the picture so that the next Diff
// hands it to the preview pages.
void TfrxPictureView::PictureChanged()
{
    SetAutoSize(FAutoSize);
    PictureDirty = true;
}

void TfrxPictureView::Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY)
{
    BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
    DrawBackground();
    TGraphic *graphic = FPicture->Graphic();
    // A graphic of no pixel width or height (a metafile for a tiny object) is drawn as no graphic:
    // the proportions below would divide by its zero size.
    if (graphic && !graphic->Empty() && graphic->Width() > 0 && graphic->Height() > 0) {
        const int pw = graphic->Width(), ph = graphic->Height();
        int l = DrawLeft, t = DrawTop, r = DrawRight, b = DrawBottom;
        if (Stretched) {
            if (KeepAspectRatio) {
                // The smaller factor wins, so the whole picture fits. A 200 x 100 graphic in a 100
                // x 100 area gives kx 0.5 and ky 1, so the bottom moves to t + 50 and the full
                // width stays; centring then shifts it down by 25.
                const Extended kx = Extended(DrawWidth) / pw;
                const Extended ky = Extended(DrawHeight) / ph;
                if (ky > kx)
                    b = t + int(Round(ph * kx));
                else
                    r = l + int(Round(pw * ky));
                if (Center) {
                    const int dx = (DrawWidth - (r - l)) / 2;
                    const int dy = (DrawHeight - (b - t)) / 2;
                    l += dx, r += dx, t += dy, b += dy;
                }
            }
            // r and b lie one past the last pixel, while a QRect built from two points includes
            // both corners, hence the - 1: l = 10 and r = 110 cover 100 pixels.
            frxDrawGraphic(canvas, QRect(QPoint(l, t), QPoint(r - 1, b - 1)), graphic, PrintingPage(),
                           HightQuality, FTransparent, TransparentColor);
        } else {
            canvas->SaveClip();
            // The clip is set before centring moves l and t, so it stays on the view's own area.
            canvas->IntersectClip(QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
            const int w = int(Round(pw * scaleX)), h = int(Round(ph * scaleY));
            if (Center) {
                // For a graphic larger than the view the offset is negative: it sticks out on both
                // sides and the clip cuts it evenly.
                l += (DrawWidth - w) / 2;
                t += (DrawHeight - h) / 2;
            }
            frxDrawGraphic(canvas, QRect(l, t, w, h), graphic, PrintingPage(), HightQuality, FTransparent,
                           TransparentColor);
            canvas->RestoreClip();
        }
    }
    // Drawn last and after the clip is restored, so the frame lies over the picture and is not cut
    // by its clip.
    DrawFrame();
}

// Returns 0 once a graphic is loaded, or E_INVALIDARG with the picture emptied when the data
// matches no known graphic class.
qint32 TfrxPictureView::LoadPictureFromStream(TStream *stream, bool resetStreamPos)
{
    if (resetStreamPos)
        stream->SetPosition(0);
    const qint64 start = stream->Position();
    const qint64 size = stream->Size();
    if (size - start >= 8) {
        // A blob may carry a header: 16-bit 1, 16-bit 256, the 32-bit length of what follows.
        uchar header[8];
        stream->ReadBuffer(header, 8);
        // All three fields must agree before the header is skipped. A 108-byte stream has to state
        // a length of 100; reading then goes on at byte 8. Otherwise the position returns to
        // start, and the eight bytes count as picture data.
        const bool blobHeader = qFromLittleEndian<quint16>(header) == 1 &&
                                qFromLittleEndian<quint16>(header + 2) == 256 &&
                                qint64(qFromLittleEndian<quint32>(header + 4)) + 8 == size;
        if (!blobHeader)
            stream->SetPosition(start);
    }
    if (!GraphicClassForStream(stream)) {
        FPicture->SetGraphic(nullptr);
        return E_INVALIDARG;
    }
    FPicture->LoadFromStreamBySignature(stream);
    return 0;
}

// A file link takes precedence over the data field, which is read only when the link is empty.
void TfrxPictureView::GetData()
{
    TfrxView::GetData();
    if (!FileLink.isEmpty()) {
        // Variables are expanded in a copy, so FileLink keeps its bracketed expressions for the
        // next record.
        QString fileName = FileLink;
        if (fileName.contains(u'['))
            ExpandVariables(fileName);
        // A missing file empties the picture, so the one from an earlier record does not stay on
        // show.
        if (QFileInfo(fileName).isFile())
            FPicture->LoadFromFile(fileName);
        else
            FPicture->SetGraphic(nullptr);
    } else if (IsDataField() && DataSet()->IsBlobField(DataField())) {
        TMemoryStream stream;
        DataSet()->AssignBlobTo(DataField(), &stream);
        LoadPictureFromStream(&stream);
    }
}

QString TfrxPictureView::Diff(TfrxComponent *templ)
{
    // A changed picture goes to the preview pages once, before ImageIndex is written below, so an
    // index assigned on the way ends up in the result. The template's report serves when this view
    // has none of its own.
    if (PictureDirty) {
        auto *report = dynamic_cast<TfrxReport *>(GetReport());
        if (!report)
            report = dynamic_cast<TfrxReport *>(templ->GetReport());
        if (report && report->PreviewPages())
            report->PreviewPages()->AddPicture(this);
        // Cleared even when no preview pages took the picture; only another change sets it again.
        PictureDirty = false;
    }
    QString result = u' ' + TfrxView::Diff(templ);
    // The index is written without comparing it with the template. The two transparency items are
    // compared with fixed defaults, again not with the template's values.
    result += frxDiffItem(QStringLiteral("ImageIndex"), QString::number(ImageIndex));
    if (FTransparent)
        result += frxDiffItem(QStringLiteral("Transparent"), frxDiffBool(true));
    if (TransparentColor != clWhite)
        result += frxDiffItem(QStringLiteral("TransparentColor"), QString::number(TransparentColor));
    return result;
}
