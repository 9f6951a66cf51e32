#include "report/export/PictureOutput.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/Metafile.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/TypeInfo.h"
#include "report/export/EmfWriter.h"
#include "report/export/GifWriter.h"
#include "report/export/WmfWriter.h"
#include "report/preview/PNGImage.h"

namespace {

bool ValidType(int pictureType)
{
    return pictureType >= gpPNG && pictureType <= gpGIF;
}

void CheckSize(const TGraphic* graphic)
{
    if (!graphic)
        throw EInvalidGraphic(QStringLiteral("There is no picture to write"));
    if (graphic->Width() <= 0 || graphic->Height() <= 0)
        throw EInvalidGraphic(QStringLiteral("A picture of %1 × %2 pixels cannot be written")
                                  .arg(graphic->Width())
                                  .arg(graphic->Height()));
}

// A bitmap of the graphic's size, filled with the background and the graphic drawn at (0, 0).
void RenderOn(TBitmap& bitmap, TGraphic* graphic, TColor background)
{
    bitmap.SetSize(graphic->Width(), graphic->Height());
    TCanvas* canvas = bitmap.Canvas();
    canvas->Brush()->SetColor(background);
    canvas->Brush()->SetStyle(bsSolid);
    canvas->FillRect(QRect(0, 0, bitmap.Width(), bitmap.Height()));
    canvas->Draw(0, 0, graphic);
}

// A metafile held as the bytes of a WMF or EMF file.
bool IsForeign(TGraphic* graphic, bool enhanced)
{
    auto* metafile = dynamic_cast<TMetafile*>(graphic);
    return metafile && !metafile->ForeignData().isEmpty() && metafile->Enhanced() == enhanced;
}

// The graphic recorded as a vector picture of its size, as the metafile writers take it.
QPicture Record(TGraphic* graphic, bool enhanced)
{
    TMetafile metafile;
    metafile.SetWidth(graphic->Width());
    metafile.SetHeight(graphic->Height());
    metafile.SetEnhanced(enhanced);
    {
        TMetafileCanvas canvas(&metafile, 0);
        canvas.Draw(0, 0, graphic);
    }
    return metafile.Picture();
}

// The graphic drawn on the key colour, as the PNG output takes it.
QImage RenderedForPng(TGraphic* graphic)
{
    TBitmap bitmap;
    RenderOn(bitmap, graphic, TColor(PictureKeyColor));
    return bitmap.Image();
}

// The PNG file of a drawn graphic: 24-bit, the key colour transparent. Reads the pixels alone.
QByteArray EncodePng(const QImage& image)
{
    const int width = image.width(), height = image.height();
    TPNGObject png(2, 8, width, height);
    png.SetTransparentColor(PictureKeyColor);
    // The rows are filled in place (blue, green, red a pixel, as SetPixels stores them): a call
    // a pixel looked the header up several times over.
    for (int y = 0; y < height; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        quint8* row = png.GetScanline(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = quint8(qBlue(line[x]));
            row[3 * x + 1] = quint8(qGreen(line[x]));
            row[3 * x + 2] = quint8(qRed(line[x]));
        }
    }
    TMemoryStream data;
    png.SaveToStream(&data);
    return data.Bytes();
}

}  // namespace

const TTypeInfo* PictureTypeInfo()
{
    return TTypeInfo::Enumeration(QStringLiteral("TfrxPictureType"),
                                  {QStringLiteral("gpPNG"), QStringLiteral("gpBMP"), QStringLiteral("gpEMF"),
                                   QStringLiteral("gpWMF"), QStringLiteral("gpJPG"), QStringLiteral("gpGIF")});
}

QString GetPicFileExtension(int pictureType)
{
    static const char* const names[] = {"png", "bmp", "emf", "wmf", "jpg", "gif"};
    return ValidType(pictureType) ? QString::fromLatin1(names[pictureType]) : QString();
}

void SaveGraphicAs(TGraphic* graphic, TStream* stream, int pictureType)
{
    if (!ValidType(pictureType))
        return;
    CheckSize(graphic);
    switch (pictureType) {
    case gpPNG:
        stream->WriteBuffer(EncodePng(RenderedForPng(graphic)));
        break;
    case gpBMP: {
        TBitmap bitmap;
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetTransparentColor(TColor(PictureKeyColor));
        RenderOn(bitmap, graphic, TColor(PictureKeyColor));
        bitmap.SaveToStream(stream);
        break;
    }
    case gpJPG: {
        TBitmap bitmap;
        RenderOn(bitmap, graphic, clWhite);
        TJPEGImage jpeg;
        jpeg.SetCompressionQuality(90);
        jpeg.SetGrayscale(false);
        jpeg.SetProgressiveEncoding(false);
        jpeg.Assign(&bitmap);
        jpeg.SaveToStream(stream);
        break;
    }
    case gpGIF: {
        TBitmap bitmap;
        RenderOn(bitmap, graphic, clWhite);
        GIFSaveToStream(stream, &bitmap);
        break;
    }
    case gpEMF:
    case gpWMF: {
        const bool enhanced = pictureType == gpEMF;
        if (IsForeign(graphic, enhanced)) {
            stream->WriteBuffer(static_cast<TMetafile*>(graphic)->ForeignData());
            break;
        }
        const QPicture picture = Record(graphic, enhanced);
        const QSize size(graphic->Width(), graphic->Height());
        stream->WriteBuffer(enhanced ? WriteEmf(picture, size) : WriteWmf(picture, size));
        break;
    }
    }
}

void SaveGraphicAs(TGraphic* graphic, const QString& fileName, int pictureType)
{
    if (!ValidType(pictureType))
        return;
    CheckSize(graphic);
    SaveFileSafely(fileName, [&](TStream* stream) { SaveGraphicAs(graphic, stream, pictureType); });
}

void TfrxPictureJobs::Clear()
{
    for (Job& job : FJobs)
        if (job.Running.valid())
            job.Running.wait();
    FJobs.clear();
    FWaited = 0;
}

void TfrxPictureJobs::Add(const QByteArray& key, TGraphic* graphic, int pictureType)
{
    if (!ValidType(pictureType)) {
        FJobs.push_back({key, {}, {}});
        return;
    }
    CheckSize(graphic);
    if (pictureType != gpPNG) {
        TMemoryStream data;
        SaveGraphicAs(graphic, &data, pictureType);
        FJobs.push_back({key, {}, data.Bytes()});
        return;
    }
    // A few at a time: a report of many pictures waits for the oldest before it starts another.
    if (FJobs.size() - FWaited >= MaxRunning)
        Wait(FJobs[FWaited++]);
    // The drawn pixels are the job's own: the graphic may go before it runs.
    FJobs.push_back({key, std::async(std::launch::async, [image = RenderedForPng(graphic)] { return EncodePng(image); }), {}});
}

void TfrxPictureJobs::Wait(Job& job)
{
    if (job.Running.valid())
        job.Bytes = job.Running.get();
}

std::vector<std::pair<QByteArray, QByteArray>> TfrxPictureJobs::TakeAll()
{
    std::vector<std::pair<QByteArray, QByteArray>> out;
    out.reserve(FJobs.size());
    for (Job& job : FJobs) {
        Wait(job);
        out.emplace_back(std::move(job.Key), std::move(job.Bytes));
    }
    FJobs.clear();
    FWaited = 0;
    return out;
}
