/*
 * Draws report pages into a bitmap, or into a metafile for EMF, and saves the result in one of
 * several picture formats. The base class runs the whole course: Start resets the state, StartPage
 * makes the drawing surface, ExportObject draws the views and FinishPage or Finish crops and
 * saves. With SeparateFiles each page is a picture of its own, and the written files are held
 * until Finish puts them in place together; otherwise the pages are stacked in one picture,
 * YOffset being the top of the current page. A format mostly supplies its own Save, which passes
 * an encoder to WriteOutput.
 */
#include "report/export/ImageExport.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPicture>

#include <algorithm>
#include <cmath>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/Metafile.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypeInfo.h"
#include "report/core/ObjectTree.h"
#include "report/core/Report.h"
#include "report/core/ReportOptions.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Services.h"
#include "report/core/Views.h"
#include "report/export/EmfWriter.h"
#include "report/export/GifWriter.h"
#include "report/preview/PNGImage.h"

namespace {

// The single picture is held to this many pixels each way.
constexpr int MaxPictureSide = 30000;
// Screens count as 96 dots per inch.
constexpr int ScreenPixelsPerInch = 96;

// Turns scaled report coordinates into whole pixels. Sizes, crop bounds and page offsets all go
// through it, so the same value gives the same pixel everywhere.
int RoundInt(Extended value)
{
    return int(Round(double(value)));
}

// The filter description is handed over as a function that looks the text up by key, not as a
// finished string.
void SetupFilter(TfrxCustomExportFilter *filter, const char *filterKey, const char *ext)
{
    filter->ResourceText(filter->FilterDesc, [filterKey] { return frxResources()->Get(QString::fromLatin1(filterKey)); });
    filter->DefaultExt = QString::fromLatin1(ext);
}

// Every pixel to black or white by its brightness: no dithering, so that text stays sharp.
void ReduceToMonochrome(TBitmap *bitmap)
{
    // In Format_RGB32 a row is an array of QRgb, which the cast of scanLine below depends on.
    QImage image = bitmap->Image().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        // qGray weighs red, green and blue 11:16:5, so the threshold follows perceived brightness:
        // pure green gives 255 * 16 / 32 = 127 and turns black, yellow gives 215 and turns white.
        for (int x = 0; x < image.width(); ++x)
            row[x] = qGray(row[x]) >= 128 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    bitmap->SetImage(image);
    bitmap->SetMonochrome(true);
    bitmap->SetPalette({qRgb(0, 0, 0), qRgb(255, 255, 255)});
}

} // namespace

// ---- TfrxCustomImageExport -------------------------------------------------------------------

TfrxCustomImageExport::TfrxCustomImageExport(TComponent *owner)
    : TfrxCustomExportFilter(owner)
{
}

TfrxCustomImageExport::~TfrxCustomImageExport() = default;

void TfrxCustomImageExport::PublishProperties(TPublisher<TfrxCustomImageExport> &p)
{
    using F = TfrxCustomImageExport;
    p.Boolean("CropImages", &F::CropImages, &F::CropImages).Default(false);
    p.Boolean("Monochrome", &F::Monochrome, &F::Monochrome).Default(false);
}

// One size per prepared page, in unscaled report units. The list is empty without a report or
// preview pages; StartPage then falls back to the size of the page it was given.
std::vector<TfrxPoint> TfrxCustomImageExport::PreparedPageSizes()
{
    std::vector<TfrxPoint> sizes;
    TfrxCustomPreviewPages *pages = Report ? Report->PreviewPages() : nullptr;
    if (!pages)
        return sizes;
    const int count = pages->GetCount();
    for (int i = 0; i < count; ++i)
        sizes.push_back(pages->GetPageSize(i));
    return sizes;
}

// Replaces FBitmap only once the new bitmap is complete, so a refused size leaves the member as it
// was. The pixel count is taken in 64 bits because the product of two int sides can pass the int
// range.
void TfrxCustomImageExport::NewBitmap(int width, int height)
{
    auto bitmap = std::make_unique<TBitmap>();
    const qint64 pixels = qint64(std::max(width, 0)) * std::max(height, 0);
    if (width <= 0 || height <= 0 || pixels > MaxGraphicPixels)
        throw EInvalidGraphic(QStringLiteral("A picture of %1 x %2 pixels cannot be made").arg(width).arg(height));
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(width, height);
    bitmap->Canvas()->Brush()->SetColor(clWhite);
    FBitmap = std::move(bitmap);
}

// The surface ExportObject draws on, or null when there is none. The EMF export overrides it to
// send the same drawing into its metafile.
TCanvas *TfrxCustomImageExport::DrawCanvas()
{
    return FBitmap ? FBitmap->Canvas() : nullptr;
}

// Clears what an earlier run of the same filter object may have left, and answers whether there is
// somewhere to write: a file name or a Stream.
bool TfrxCustomImageExport::Start()
{
    // A temporary export has a single generated name, so the pages have to share one picture.
    if (ToTempFile) {
        FileName = TemporaryExportFileName(DefaultExt);
        SeparateFiles = false;
    }
    CurrentPageOnly = false;
    PageCounter = 0;
    YOffset = 0;
    FBitmap.reset();
    // Page sizes count 96 units per inch: at a Resolution of 300 the factor is 3.125, and a page
    // 800 units wide becomes 2500 pixels.
    ScaleFactor = Extended(Resolution) / ScreenPixelsPerInch;
    FirstPage = true;
    CropRight = CropBottom = 0;
    FCropUsed = false;
    FPageFiles.clear();
    FReleased.reset();
    // Only a bare name is moved into DefaultPath; a name that contains a slash keeps its own
    // folder.
    if (!FileName.isEmpty() && !FileName.contains(QLatin1Char('/')) && !DefaultPath.isEmpty())
        FileName = DefaultPath + QLatin1Char('/') + FileName;
    // What a killed run of files per page left: the folder of its released pages.
    if (SeparateFiles && !Stream && !FileName.isEmpty())
        RemoveWriterLeftovers(QFileInfo(FileName).absolutePath(), {WildcardLiteral(QFileInfo(FileName).fileName())});
    return !FileName.isEmpty() || Stream;
}

void TfrxCustomImageExport::StartPage(TfrxReportPage *page, int index)
{
    (void)index;
    ++PageCounter;
    if (SeparateFiles) {
        // A run whose page could not be saved (a full disk) ends there: the pages after it are
        // neither drawn nor saved, and no more errors are shown for them.
        if (RunFailed()) {
            // Without a bitmap DrawCanvas answers null, so ExportObject skips the page's views and
            // FinishExport returns without saving.
            FBitmap.reset();
            return;
        }
        NewBitmap(RoundInt(page->Width() * ScaleFactor), RoundInt(page->Height() * ScaleFactor));
        // The crop bounds start inside out, left and top at the far edges and right and bottom at
        // 0, so that the first view sets all four through min and max.
        CropRight = CropBottom = 0;
        CropLeft = FBitmap->Width();
        CropTop = FBitmap->Height();
        FCropUsed = false;
    } else if (FirstPage) {
        // The joint picture is made once, at the first page, as wide as the widest prepared page
        // and as high as all of them together. Two pages of 800 x 1100 and 1100 x 800 at factor 1
        // give 1100 x 1900.
        Extended width = 0, height = 0;
        const std::vector<TfrxPoint> sizes = PreparedPageSizes();
        for (const TfrxPoint &size : sizes) {
            width = std::max(width, size.X);
            height += size.Y;
        }
        if (sizes.empty()) {
            width = page->Width();
            height = page->Height();
        }
        width = std::min(width * ScaleFactor, Extended(MaxPictureSide));
        height = std::min(height * ScaleFactor, Extended(MaxPictureSide));
        FTotalWidth = RoundInt(width);
        FTotalHeight = RoundInt(height);
        NewBitmap(FTotalWidth, FTotalHeight);
        CropRight = CropBottom = 0;
        CropLeft = FTotalWidth;
        CropTop = FTotalHeight;
        FCropUsed = false;
        FirstPage = false;
    }
}

// Widens the crop bounds to take in one view. The page background is left out, since it would
// stretch them over the page and leave nothing to crop.
void TfrxCustomImageExport::GrowCrop(TfrxComponent *view, Extended scale)
{
    if (view->Name() == QLatin1String("_pagebackground"))
        return;
    const int l = RoundInt(view->AbsLeft() * scale);
    const int t = RoundInt(view->AbsTop() * scale) + YOffset;
    // Right and bottom lie one pixel past the scaled edge and are exclusive: a view at 10 with
    // width 20 at scale 1 gives 10 and 31, so pixels 10 to 30 are kept, including a frame line
    // drawn on the edge.
    const int r = RoundInt((view->AbsLeft() + view->Width()) * scale) + 1;
    const int b = RoundInt((view->AbsTop() + view->Height()) * scale) + YOffset + 1;
    CropLeft = std::min(CropLeft, l);
    CropTop = std::min(CropTop, t);
    CropRight = std::max(CropRight, r);
    CropBottom = std::max(CropBottom, b);
    FCropUsed = true;
}

// Objects that are not views and views not marked Printable are passed over before GrowCrop, so
// they do not affect the cropping either.
void TfrxCustomImageExport::ExportObject(TfrxComponent *object)
{
    auto *view = dynamic_cast<TfrxView *>(object);
    TCanvas *canvas = DrawCanvas();
    if (!view || !view->Printable || !canvas)
        return;
    GrowCrop(view, ScaleFactor);
    view->Draw(canvas, ScaleFactor, ScaleFactor, 0, YOffset);
}

// The paper size is taken before the page is saved because the TIFF export cuts its tiles by it.
// In a joint picture the size of the last page is the one in force at Finish.
void TfrxCustomImageExport::FinishPage(TfrxReportPage *page, int index)
{
    (void)index;
    PaperWidth = page->PaperWidth();
    PaperHeight = page->PaperHeight();
    if (SeparateFiles)
        FinishOrDrop();
    else
        YOffset += RoundInt(page->Height() * ScaleFactor);
}

void TfrxCustomImageExport::Finish()
{
    if (SeparateFiles)
        CommitPageFiles();
    else
        FinishOrDrop();
}

// Ends a run of separate files. On an interrupted or failed run the writers are dropped
// uncommitted; otherwise all are committed in one call, which answers the writer that failed or
// null, and that writer raises its own error.
void TfrxCustomImageExport::CommitPageFiles()
{
    // Dropped writers remove their files: every earlier file of these names stays as it was.
    std::vector<std::unique_ptr<SafeFileWriter>> files;
    // The member is emptied first, so the writers go with this call on every way out, an exception
    // included.
    files.swap(FPageFiles);
    // Dropped after the writers: the folder their released pages wait in.
    const std::unique_ptr<WriterFolder> released = std::move(FReleased);
    if (RunInterrupted() || RunFailed())
        return;
    std::vector<SafeFileWriter *> writers;
    for (const auto &file : files)
        writers.push_back(file.get());
    if (SafeFileWriter *failed = CommitTogether(writers))
        failed->RaiseCommitError();
}

// Output to a Stream is finished even after an interruption, because there is no earlier file to
// preserve.
void TfrxCustomImageExport::FinishOrDrop()
{
    // A page (or a picture of all pages) cut short is no whole picture: the old file stays.
    if (RunInterrupted() && !Stream)
        DropExport();
    else
        FinishExport();
}

void TfrxCustomImageExport::DropExport()
{
    FBitmap.reset();
}

// Crops, reduces to monochrome if asked, and calls the format's Save. A page that got no bitmap is
// passed over.
void TfrxCustomImageExport::FinishExport()
{
    if (!FBitmap)
        return;
    // Frees the bitmap on every way out, also when Save throws. It must outlive Save, whose
    // encoders read FBitmap.
    struct Free
    {
        std::unique_ptr<TBitmap> &b;
        ~Free() { b.reset(); }
    } free{FBitmap};
    QImage image = FBitmap->Image();
    // Only the pages of this run were drawn, but the picture was sized for every prepared page.
    // With 5 prepared pages of 1100 pixels and 2 exported, YOffset is 2200 and the empty 3300
    // pixels below are cut off.
    QRect keep(0, 0, image.width(), image.height());
    // A run over part of the report keeps only the height it placed.
    if (!SeparateFiles && PageCounter < int(PreparedPageSizes().size()) && YOffset > 0)
        keep.setHeight(std::min(keep.height(), YOffset));
    // QRect built from two points includes both corners, hence the -1 on the exclusive right and
    // bottom bounds.
    if (CropImages && FCropUsed)
        keep &= QRect(QPoint(CropLeft, CropTop), QPoint(CropRight - 1, CropBottom - 1));
    // An empty rectangle, where the crop bounds and the picture do not meet, leaves the picture
    // uncropped.
    if (keep != QRect(0, 0, image.width(), image.height()) && !keep.isEmpty())
        FBitmap->SetImage(image.copy(keep));
    if (Monochrome)
        ReduceToMonochrome(FBitmap.get());
    Save();
}

// Sets only the suffix of the file name. The formats call it before WriteOutput, which builds the
// name from it. The number counts the pages of this run, so exporting pages 7 and 8 gives ".1" and
// ".2".
void TfrxCustomImageExport::Save()
{
    FileSuffix = SeparateFiles ? QStringLiteral(".%1").arg(PageCounter) : QString();
}

// Replaces the extension of FileName by the suffix and DefaultExt: "/out/report.bmp" on page 3
// becomes "/out/report.3.bmp". A dot before the last slash belongs to a folder, so "/out.d/report"
// keeps its whole name as the base.
QString TfrxCustomImageExport::OutputFileName() const
{
    const int slash = int(FileName.lastIndexOf(QLatin1Char('/')));
    const int dot = int(FileName.lastIndexOf(QLatin1Char('.')));
    const QString base = dot > slash ? FileName.left(dot) : FileName;
    return base + FileSuffix + DefaultExt;
}

// Sends the encoder's output to one of three places: the caller's Stream, a single file saved at
// once, or a page file kept in FPageFiles until CommitPageFiles.
void TfrxCustomImageExport::WriteOutput(const std::function<void(TStream *)> &write)
{
    if (Stream) {
        write(Stream);
        return;
    }
    if (!SeparateFiles) {
        SaveFileSafely(OutputFileName(), write);
        return;
    }
    // The pages of one run are put in place together (CommitPageFiles): a run stopped at page 3
    // must not leave pages 1 and 2 new beside an old page 3.
    auto file = std::make_unique<SafeFileWriter>(OutputFileName());
    if (!file->Open())
        file->RaiseOpenError();
    try {
        SafeFileStream stream(*file);
        write(&stream);
    } catch (...) {
        file->Abandon();
        throw;
    }
    // A full disk shows at this page, and the commit has only to put the file in place.
    if (!file->Sync())
        file->RaiseCommitError();
    // Up to SafeFilesHeldOpen writers stay open; each later one is released into the run's folder,
    // which is made when first needed. This bounds the open files of a run with many pages.
    if (FPageFiles.size() >= SafeFilesHeldOpen) {
        if (!FReleased)
            FReleased = std::make_unique<WriterFolder>(FileName);
        if (!file->Release(*FReleased))
            file->RaiseCommitError();
    }
    FPageFiles.push_back(std::move(file));
}

// ---- the formats -------------------------------------------------------------------------------

TfrxBMPExport::TfrxBMPExport(TComponent *owner)
    : TfrxCustomImageExport(owner)
{
    SetupFilter(this, "BMPexportFilter", ".bmp");
}

QString TfrxBMPExport::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("BMPexport"));
}

void TfrxBMPExport::Save()
{
    TfrxCustomImageExport::Save();
    WriteOutput([this](TStream *stream) { FBitmap->SaveToStream(stream); });
}

TfrxJPEGExport::TfrxJPEGExport(TComponent *owner)
    : TfrxCustomImageExport(owner)
{
    SetupFilter(this, "JPEGexportFilter", ".jpg");
}

void TfrxJPEGExport::PublishProperties(TPublisher<TfrxJPEGExport> &p)
{
    using F = TfrxJPEGExport;
    p.Integer("JPEGQuality", &F::JPEGQuality, &F::JPEGQuality).Default(90);
}

QString TfrxJPEGExport::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("JPEGexport"));
}

// The quality is clamped to 1 to 100, so a stored 0 counts as 1. Compression is done before
// WriteOutput, so a failure in it comes before any output file is opened.
void TfrxJPEGExport::Save()
{
    TfrxCustomImageExport::Save();
    try {
        TJPEGImage jpeg;
        jpeg.SetCompressionQuality(std::clamp(JPEGQuality, 1, 100));
        jpeg.Assign(FBitmap.get());
        jpeg.Compress();
        WriteOutput([&jpeg](TStream *stream) { jpeg.SaveToStream(stream); });
    } catch (const Exception &e) {
        HandleExportError(e.Message());
    }
}

TfrxGIFExport::TfrxGIFExport(TComponent *owner)
    : TfrxCustomImageExport(owner)
{
    SetupFilter(this, "GifexportFilter", ".gif");
}

QString TfrxGIFExport::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("GIFexport"));
}

void TfrxGIFExport::Save()
{
    TfrxCustomImageExport::Save();
    try {
        WriteOutput([this](TStream *stream) { GIFSaveToStream(stream, FBitmap.get()); });
    } catch (const Exception &e) {
        HandleExportError(e.Message());
    }
}

TfrxPNGExport::TfrxPNGExport(TComponent *owner)
    : TfrxCustomImageExport(owner)
{
    SetupFilter(this, "PNGexportFilter", ".png");
}

QString TfrxPNGExport::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("PNGexport"));
}

void TfrxPNGExport::Save()
{
    TfrxCustomImageExport::Save();
    TPNGObject png;
    png.Assign(FBitmap.get());
    WriteOutput([&png](TStream *stream) { png.SaveToStream(stream); });
}

// ---- TIFF ----------------------------------------------------------------------------------------

TfrxTIFFExport::TfrxTIFFExport(TComponent *owner)
    : TfrxCustomImageExport(owner)
{
    SetupFilter(this, "TIFFexportFilter", ".tif");
}

void TfrxTIFFExport::PublishProperties(TPublisher<TfrxTIFFExport> &p)
{
    using F = TfrxTIFFExport;
    p.Boolean("MultiImage", &F::MultiImage, &F::MultiImage).Default(false);
}

QString TfrxTIFFExport::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("TIFFexport"));
}

void TfrxTIFFExport::Save()
{
    TfrxCustomImageExport::Save();
    try {
        // The last argument makes each output start with a TIFF header of its own; further images
        // within it are chained by SaveTiffToStream itself.
        WriteOutput([this](TStream *stream) { SaveTiffToStream(stream, FBitmap.get(), MultiImage, true); });
    } catch (const Exception &e) {
        HandleExportError(e.Message());
    }
}

namespace {

// Formats not listed count as 24 bits and are written as RGB.
int TiffBitsPerPixel(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf32bit: return 32;
    default: return 24;
    }
}

// Collects integers low byte first, whatever the byte order of the machine: U32 of 0x00012345
// appends 45 23 01 00.
struct LE
{
    QByteArray bytes;
    void U16(quint32 v)
    {
        bytes += char(v & 0xFF);
        bytes += char((v >> 8) & 0xFF);
    }
    void U32(quint32 v)
    {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
};

// The palette index of every pixel: its exact colour, else the nearest.
QList<QRgb> PaletteOf(TBitmap *bitmap, const QImage &image, int colors)
{
    QList<QRgb> palette = bitmap->Palette();
    if (palette.isEmpty()) {
        const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
        palette = indexed.colorTable();
    }
    // The colour map written from this palette must have exactly as many entries as the bit depth
    // allows, so a short palette is filled up with black and a long one is cut.
    palette.resize(colors, qRgb(0, 0, 0));
    return palette;
}

// Searches by squared RGB distance and remembers the answer per colour, so a repeated colour costs
// one lookup. Of equally near entries the first wins; -1 marks that none has been measured yet.
int NearestIndex(const QList<QRgb> &palette, QRgb c, QHash<QRgb, int> &cache)
{
    auto it = cache.constFind(c);
    if (it != cache.constEnd())
        return *it;
    int best = 0;
    qint64 bestDist = -1;
    for (int i = 0; i < palette.size(); ++i) {
        const qint64 dr = qRed(c) - qRed(palette[i]), dg = qGreen(c) - qGreen(palette[i]),
                     db = qBlue(c) - qBlue(palette[i]);
        const qint64 d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    cache.insert(c, best);
    return best;
}

} // namespace

// Appends one image to the stream: the pixel data and tables first, then the directory that points
// to them, and last the link to that directory. With split, the bitmap is cut into paper-sized
// tiles and each becomes an image of the same file through a call of its own.
void TfrxTIFFExport::SaveTiffToStream(TStream *stream, TBitmap *bitmap, bool split, bool first)
{
    if (!bitmap || bitmap->Empty())
        return;
    if (split) {
        // The paper size is in millimetres: 210 x 297 gives trunc(793.7) + 1 = 794 by
        // trunc(1122.5) + 1 = 1123 pixels. A paper size of 0 gives 1, and the bitmap is then
        // written whole.
        const int tileW = int(std::trunc(PaperWidth / 25.4 * 96)) + 1;
        const int tileH = int(std::trunc(PaperHeight / 25.4 * 96)) + 1;
        if (tileW <= 1 || tileH <= 1) {
            SaveTiffToStream(stream, bitmap, false, first);
            return;
        }
        const QImage &image = bitmap->Image();
        bool isFirst = first;
        for (int top = 0; top < image.height(); top += tileH)
            for (int left = 0; left < image.width(); left += tileW) {
                // At the right and bottom edges less than a tile is left: of 1000 pixels the
                // second tile of 794 takes 206. The tile itself keeps its full size.
                const int w = std::min(tileW, image.width() - left);
                const int h = std::min(tileH, image.height() - top);
                TBitmap tile;
                tile.SetPixelFormat(pf24bit);
                tile.SetSize(tileW, tileH);
                QImage pixels = tile.Image();
                {
                    // The inner block ends the painter before the pixels are handed to the tile.
                    QPainter painter(&pixels);
                    painter.drawImage(0, 0, image, left, top, w, h);
                }
                tile.SetImage(pixels);
                SaveTiffToStream(stream, &tile, false, isFirst);
                // Only the first tile writes the file header; the others link themselves to the
                // directory before them.
                isFirst = false;
            }
        return;
    }

    // One 32-bit layout lets every branch below read rows as QRgb. The depth to write therefore
    // comes from the bitmap's own pixel format, not from this copy.
    const QImage image = bitmap->Image().convertToFormat(QImage::Format_RGB32);
    const int b = TiffBitsPerPixel(bitmap->PixelFormat());
    int W = image.width();
    const int H = image.height();
    if (b == 16)
        return;  // no 16-bit bitmaps here
    // Rounds the width down to a multiple of 4, so that two pixels per byte fill whole bytes. A
    // bitmap under 4 pixels wide ends at 0 and is not written.
    if (b == 4)
        W -= W % 4;
    // Width and height go into the directory as 16-bit values, so 65535 is the largest side that
    // fits.
    if (W > 65535 || H > 65535)
        throw EInvalidGraphic(QStringLiteral("A TIFF image of %1 x %2 pixels is too large").arg(W).arg(H));
    if (W <= 0)
        return;

    // The place that will receive this directory's offset: the last four bytes of the header for
    // the first image, or the closing next-directory field of the previous image. For the latter
    // the stream must end with a directory.
    qint64 linkPos;
    if (first) {
        stream->SetPosition(stream->Size());
        LE header;
        // "II" announces little-endian values, 42 marks a TIFF file, and the offset 8 is
        // overwritten once the directory's real position is known.
        header.bytes += "II";
        header.U16(42);
        header.U32(8);
        linkPos = stream->Position() + 4;
        stream->WriteBuffer(header.bytes);
    } else {
        linkPos = stream->Size() - 4;
        stream->SetPosition(stream->Size());
    }
    const auto here = [stream] { return quint32(stream->Position()); };

    LE resolution;
    // A TIFF resolution is a fraction of two 32-bit numbers: 300 is written as 3000 / 10.
    resolution.U32(quint32(Resolution) * 10);
    resolution.U32(10);
    const QByteArray software("ZovaRizoza");

    quint32 xRes = 0, yRes = 0, softwarePos = 0, stripPos = 0, colorMapPos = 0, bitsPos = 0;
    quint32 stripBytes = 0;
    if (b == 1) {
        xRes = here();
        stream->WriteBuffer(resolution.bytes);
        yRes = here();
        stream->WriteBuffer(resolution.bytes);
        softwarePos = here();
        stream->WriteBuffer(software);
        stripPos = here();
        // Rows are padded to whole bytes and the leftmost pixel is the highest bit. With a width
        // of 10 a row takes 2 bytes, and pixel 9 is bit 0x40 of the second. A set bit is white.
        const int rowBytes = (W + 7) / 8;
        QByteArray strip(qsizetype(rowBytes) * H, '\0');
        for (int y = 0; y < H; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            char *out = strip.data() + qsizetype(y) * rowBytes;
            for (int x = 0; x < W; ++x)
                if (qGray(row[x]) >= 128)
                    out[x / 8] = char(quint8(out[x / 8]) | (0x80 >> (x % 8)));
        }
        stream->WriteBuffer(strip);
        stripBytes = quint32(strip.size());
        stream->WriteBuffer(QByteArray(4, '\0'));
    } else if (b == 4 || b == 8) {
        const int colors = 1 << b;
        const QList<QRgb> palette = PaletteOf(bitmap, image, colors);
        colorMapPos = here();
        // The colour map holds all reds, then all greens, then all blues, as 16-bit values. The
        // factor 257 spreads a byte over the full range: 255 becomes 65535.
        LE map;
        for (QRgb c : palette)
            map.U16(quint32(qRed(c)) * 257);
        for (QRgb c : palette)
            map.U16(quint32(qGreen(c)) * 257);
        for (QRgb c : palette)
            map.U16(quint32(qBlue(c)) * 257);
        stream->WriteBuffer(map.bytes);
        xRes = here();
        stream->WriteBuffer(resolution.bytes);
        yRes = here();
        stream->WriteBuffer(resolution.bytes);
        softwarePos = here();
        stream->WriteBuffer(software);
        stripPos = here();
        const int rowBytes = b == 4 ? W / 2 : W;
        QByteArray strip(qsizetype(rowBytes) * H, '\0');
        QHash<QRgb, int> cache;
        for (int y = 0; y < H; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            auto *out = reinterpret_cast<quint8 *>(strip.data() + qsizetype(y) * rowBytes);
            for (int x = 0; x < W; ++x) {
                // The alpha byte is forced to opaque so that equal colours share one cache key.
                const int index = NearestIndex(palette, row[x] | 0xFF000000u, cache);
                if (b == 8)
                    out[x] = quint8(index);
                else
                    out[x / 2] |= quint8(x % 2 ? index : index << 4);
            }
        }
        stream->WriteBuffer(strip);
        stripBytes = quint32(strip.size());
    } else {
        xRes = here();
        stream->WriteBuffer(resolution.bytes);
        yRes = here();
        stream->WriteBuffer(resolution.bytes);
        // Three 16-bit sample sizes do not fit the four value bytes of a directory entry, so they
        // are stored here and the entry holds their position.
        bitsPos = here();
        LE bits;
        bits.U16(8);
        bits.U16(8);
        bits.U16(8);
        stream->WriteBuffer(bits.bytes);
        softwarePos = here();
        stream->WriteBuffer(software);
        stripPos = here();
        // The size is computed as qsizetype because width times height times 3 can pass the int
        // range.
        QByteArray strip(qsizetype(W) * H * 3, '\0');
        for (int y = 0; y < H; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            char *out = strip.data() + qsizetype(y) * W * 3;
            for (int x = 0; x < W; ++x) {
                out[3 * x] = char(qRed(row[x]));
                out[3 * x + 1] = char(qGreen(row[x]));
                out[3 * x + 2] = char(qBlue(row[x]));
            }
        }
        stream->WriteBuffer(strip);
        stripBytes = quint32(strip.size());
    }

    // One directory entry: tag, value type (2 text, 3 16-bit, 4 32-bit, 5 fraction), number of
    // values, and either the value itself or its position in the stream when it needs more than
    // four bytes.
    struct Entry
    {
        quint16 tag, type;
        quint32 count, value;
    };
    std::vector<Entry> entries;
    const bool rgb = b >= 16;
    // TIFF wants the entries in ascending order of their tags, so a new one must be added at its
    // place, not at the end.
    entries.push_back({254, 4, 1, 0});
    entries.push_back({256, 3, 1, quint32(W)});
    entries.push_back({257, 3, 1, quint32(H)});
    if (rgb)
        entries.push_back({258, 3, 3, bitsPos});
    else
        entries.push_back({258, 3, 1, quint32(b)});
    entries.push_back({259, 3, 1, 1});
    // Tells how samples become colours: 1 for black at zero, 2 for RGB, 3 for indexes into the
    // colour map.
    entries.push_back({262, 3, 1, quint32(b == 1 ? 1 : rgb ? 2 : 3)});
    entries.push_back({273, 4, 1, stripPos});
    entries.push_back({277, 3, 1, quint32(rgb ? 3 : 1)});
    // The strip holds all H rows, so one offset and one byte count describe the whole image.
    entries.push_back({278, 4, 1, quint32(H)});
    entries.push_back({279, 4, 1, stripBytes});
    entries.push_back({282, 5, 1, xRes});
    entries.push_back({283, 5, 1, yRes});
    if (rgb)
        entries.push_back({284, 3, 1, 1});
    entries.push_back({296, 3, 1, 2});
    entries.push_back({305, 2, quint32(software.size()), softwarePos});
    if (b == 4 || b == 8)
        entries.push_back({320, 3, quint32(3 * (1 << b)), colorMapPos});

    const quint32 ifdPos = here();
    LE ifd;
    ifd.U16(quint32(entries.size()));
    for (const Entry &e : entries) {
        ifd.U16(e.tag);
        ifd.U16(e.type);
        ifd.U32(e.count);
        ifd.U32(e.value);
    }
    // No further directory follows for now; the next image in the stream puts its own offset over
    // these four bytes.
    ifd.U32(0);
    stream->WriteBuffer(ifd.bytes);
    const qint64 end = stream->Position();
    LE link;
    link.U32(ifdPos);
    // The directory's position is known only now, so the link is filled in afterwards and the
    // stream goes back to its end.
    stream->SetPosition(linkPos);
    stream->WriteBuffer(link.bytes);
    stream->SetPosition(end);
}

// ---- EMF -----------------------------------------------------------------------------------------

TfrxEMFExport::TfrxEMFExport(TComponent *owner)
    : TfrxCustomImageExport(owner)
{
    SetupFilter(this, "EMFexportFilter", ".emf");
}

TfrxEMFExport::~TfrxEMFExport()
{
    FreeMetafile();
}

QString TfrxEMFExport::GetDescription() const
{
    return frxResources()->Get(QStringLiteral("EMFexport"));
}

// Starts an empty recording of the given size. Unlike NewBitmap it drops the previous one first,
// so a refused size leaves no metafile at all.
void TfrxEMFExport::NewMetafile(int width, int height)
{
    FreeMetafile();
    if (width <= 0 || height <= 0)
        throw EInvalidGraphic(QStringLiteral("A picture of %1 x %2 pixels cannot be made").arg(width).arg(height));
    FMetafile = std::make_unique<TMetafile>();
    FMetafile->SetWidth(width);
    FMetafile->SetHeight(height);
    FMetaWidth = width;
    FMetaHeight = height;
    FMetaCanvas = std::make_unique<TMetafileCanvas>(FMetafile.get(), 0);
    FMetaCanvas->Brush()->SetColor(clWhite);
}

void TfrxEMFExport::FreeMetafile()
{
    // The canvas records into the metafile, so it has to go first.
    FMetaCanvas.reset();
    FMetafile.reset();
}

TCanvas *TfrxEMFExport::DrawCanvas()
{
    return FMetaCanvas.get();
}

bool TfrxEMFExport::Start()
{
    FreeMetafile();
    const bool go = TfrxCustomImageExport::Start();
    // The base class has just set the factor from Resolution; a metafile uses its own fixed one,
    // so this must come after the base call.
    ScaleFactor = EmfScaleFactor;
    return go;
}

void TfrxEMFExport::StartPage(TfrxReportPage *page, int index)
{
    (void)index;
    ++PageCounter;
    if (SeparateFiles) {
        NewMetafile(RoundInt(page->Width() * ScaleFactor), RoundInt(page->Height() * ScaleFactor));
    } else if (FirstPage) {
        // The joint metafile is as wide as the first page and as high as that page times the
        // number of prepared pages, at least one.
        const std::vector<TfrxPoint> sizes = PreparedPageSizes();
        const int count = std::max<int>(1, int(sizes.size()));
        const int width = RoundInt(page->Width() * ScaleFactor);
        const Extended height = std::min(count * page->Height() * ScaleFactor, Extended(MaxPictureSide));
        FTotalWidth = width;
        FTotalHeight = RoundInt(height);
        NewMetafile(FTotalWidth, FTotalHeight);
        FirstPage = false;
    } else {
        // Later pages of a joint picture keep the crop bounds gathered so far.
        return;
    }
    CropRight = CropBottom = 0;
    CropLeft = FMetaWidth;
    CropTop = FMetaHeight;
    FCropUsed = false;
}

void TfrxEMFExport::ExportObject(TfrxComponent *object)
{
    TfrxCustomImageExport::ExportObject(object);
}

void TfrxEMFExport::DropExport()
{
    FreeMetafile();
    TfrxCustomImageExport::DropExport();
}

// Does for the metafile what the base class does for the bitmap, but applies the crop by moving
// the recorded drawing and giving the EMF a smaller size, since there are no pixels to copy.
void TfrxEMFExport::FinishExport()
{
    if (!FMetafile)
        return;
    struct Free
    {
        TfrxEMFExport *f;
        ~Free() { f->FreeMetafile(); }
    } free{this};
    QRect keep(0, 0, FMetaWidth, FMetaHeight);
    if (!SeparateFiles && PageCounter < int(PreparedPageSizes().size()) && YOffset > 0)
        keep.setHeight(std::min(keep.height(), YOffset));
    if (CropImages && FCropUsed)
        keep &= QRect(QPoint(CropLeft, CropTop), QPoint(CropRight - 1, CropBottom - 1));
    FileSuffix = SeparateFiles ? QStringLiteral(".%1").arg(PageCounter) : QString();
    // The recording has to be closed before Picture is read below.
    FMetaCanvas.reset();  // ends the recording
    QPicture picture = FMetafile->Picture();
    // Shifts the drawing so that the corner of the kept part lands at the origin: with a crop from
    // (40, 25), a view at (50, 60) is drawn at (10, 35).
    if (keep.topLeft() != QPoint(0, 0)) {
        QPicture moved;
        QPainter painter(&moved);
        painter.translate(-keep.left(), -keep.top());
        painter.drawPicture(0, 0, picture);
        painter.end();
        picture = moved;
    }
    const QByteArray emf = WriteEmf(picture, keep.isEmpty() ? QSize(FMetaWidth, FMetaHeight) : keep.size());
    WriteOutput([&emf](TStream *stream) { stream->WriteBuffer(emf); });
}
