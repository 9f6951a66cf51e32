/*
 * Feeds hand-built pages straight into the picture filters and has outside programs read the
 * written files back, so that a filter's output is not judged by its own code. MakePage and
 * ThreePages build the pages, Hosted supplies the page sizes a prepared report would give, and
 * Drive makes the calls in order: Start, then StartPage, ExportObject and FinishPage for each
 * page, then Finish. Expected sizes are literals that follow from paper size and resolution. The
 * language tables and the list of export filters are shared by the process, so the test that
 * touches them restores or recounts them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/rtl/Streams.h"
#include "platform/testmain/TestTools.h"
#include "report/core/Report.h"
#include "report/core/ReportOptions.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/tests/support/LanguageTables.h"
#include "report/core/Views.h"
#include "report/core/ExportFilter.h"
#include "report/export/ImageExport.h"
#include "report/export/tests/ImageFilterSet.h"

namespace {

// A page of the given paper size with coloured boxes (report units).
struct Box
{
    // Becomes the view's name, which matters for cropping: a view called "_pagebackground" does
    // not widen the crop box.
    const char *Name;
    Extended L, T, W, H;
    TColor Color;
};

// Builds a page whose children stand in the order of the boxes; Drive exports them in that order,
// and the EMF test picks one by index. No pointer to a view is kept here, so views are reached
// through the page.
std::unique_ptr<TfrxReportPage> MakePage(Extended paperW, Extended paperH, std::vector<Box> boxes)
{
    auto page = std::make_unique<TfrxReportPage>(nullptr);
    // Paper sizes are in millimetres while boxes are in report units of 96 to the inch: 210 / 25.4
    // * 96 is 793.7, and the page comes out 794 wide.
    page->SetPaperWidth(paperW);
    page->SetPaperHeight(paperH);
    for (const Box &b : boxes) {
        auto *v = new TfrxView(nullptr);
        v->SetName(QString::fromLatin1(b.Name));
        v->SetParent(page.get());
        v->SetBounds(b.L, b.T, b.W, b.H);
        v->SetColor(b.Color);
    }
    return page;
}

// The filter with the prepared report's page sizes given by the test; the store is not needed.
template <class F>
struct Hosted : F
{
    // With the dialog off, a run needs no scripted answers.
    Hosted() : F(nullptr) { this->ShowDialog = false; }
    std::vector<TfrxPoint> Sizes;
    bool UseSizes = false;
    std::vector<TfrxPoint> PreparedPageSizes() override
    {
        // Until UseSizes is set the filter's own answer is used, so an empty Sizes list is not
        // mistaken for a report without pages.
        return UseSizes ? Sizes : F::PreparedPageSizes();
    }
};

// Feeds the pages in the walker's order; the report holds `all` (default: these pages).
template <class F>
void Drive(F &filter, const std::vector<std::unique_ptr<TfrxReportPage>> &pages, int all = -1)
{
    filter.UseSizes = true;
    filter.Sizes.clear();
    // A larger `all` makes the report look longer than the run: one page with all = 3 gives three
    // sizes but one exported page, as when a user picks a single page of three.
    for (int i = 0; i < (all < 0 ? int(pages.size()) : all); ++i) {
        // Past the last page its size is repeated, so `pages` must not be empty when `all` is
        // above zero.
        const auto &p = pages[size_t(std::min<int>(i, int(pages.size()) - 1))];
        filter.Sizes.push_back({p->Width(), p->Height()});
    }
    // The same filter may be driven again after a failed run, as gif is in the error test, so the
    // old failure mark has to go first.
    filter.ClearRunFailed();
    // A failed ASSERT returns from Drive but not from the test that called it.
    ASSERT_TRUE(filter.Start());
    for (size_t i = 0; i < pages.size(); ++i) {
        filter.StartPage(pages[i].get(), int(i));
        // Direct children are exported, the background included; leaving it out of the crop is the
        // filter's job.
        for (int c = 0; c < pages[i]->ChildCount(); ++c)
            filter.ExportObject(pages[i]->Child(c));
        filter.FinishPage(pages[i].get(), int(i));
    }
    // An exception from an earlier step skips this call, which is why tests that expect one look
    // at Bitmap() afterwards.
    filter.Finish();
}

QString Identify(const QString &path, const char *format = "%w %h")
{
    // identify applies the format once per image and adds no separator, so a caller expecting
    // several images has to put a line break into the format.
    return QString::fromUtf8(RunTool(QStringLiteral("/usr/bin/identify"),
                                     {QStringLiteral("-format"), QString::fromLatin1(format), path}))
        .trimmed();
}

std::vector<std::unique_ptr<TfrxReportPage>> ThreePages(Extended w = 210, Extended h = 297)
{
    std::vector<std::unique_ptr<TfrxReportPage>> pages;
    // Colour and left edge differ from page to page, so swapped or repeated pages show up when two
    // files are compared pixel by pixel.
    const TColor colors[] = {clRed, clBlue, clGreen};
    for (int i = 0; i < 3; ++i)
        pages.push_back(MakePage(w, h, {{"_pagebackground", 0, 0, 30, 30, clYellow},
                                        {"Box", 100.0 + i * 10, 50, 200, 100, colors[i]},
                                        {"Ink", 20, 300, 61, 33, clBlack}}));
    return pages;
}

// Width, height and bits per pixel from a BMP file's info header.
QString BmpHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Thirty bytes reach just past the last field needed: the bit count is two bytes at offset 28.
    // A shorter file, or one without the BM mark, yields an empty string that matches no
    // expectation.
    const QByteArray d = f.read(30);
    if (d.size() < 30 || !d.startsWith("BM"))
        return {};
    const auto *u = reinterpret_cast<const uchar *>(d.constData());
    return QStringLiteral("%1 %2 %3")
        .arg(qFromLittleEndian<qint32>(u + 18))
        .arg(std::abs(qFromLittleEndian<qint32>(u + 22)))
        .arg(qFromLittleEndian<quint16>(u + 28));
}

QString Temp(QTemporaryDir &dir, const char *name)
{
    return dir.filePath(QString::fromLatin1(name));
}

} // namespace

TEST(ImageExport, PageSizesNamesAndCropping)
{
    QTemporaryDir dir;
    const auto pages = ThreePages();
    const int pageW = int(pages[0]->Width()), pageH = int(pages[0]->Height());
    // These two sizes are the base of the literals in the table below; if they change, the table
    // cannot hold, so the test stops here.
    ASSERT_EQ(pageW, 794);
    ASSERT_EQ(pageH, 1123);

    struct Case
    {
        const char *Label;
        std::function<void(Hosted<TfrxPNGExport> &)> Setup;
        int Pages; // exported pages (the report holds three)
        QStringList Files;
        QString Size; // of every file
    };
    // One picture stacks the pages: 3 * 1123 = 3369. Resolution 192 is twice 96, so both sides
    // double. The crop spans Ink's left edge 20 to Box's right edge 300, and Box's top 50 to Ink's
    // bottom 333; with both edges counted that is 281 by 284. The last case shows that the height
    // follows the pages exported, not the three in the report.
    const Case cases[] = {
        {"separate", {}, 3, {"report.1.png", "report.2.png", "report.3.png"}, "794 1123"},
        {"one picture", [](auto &f) { f.SeparateFiles = false; }, 3, {"report.png"}, "794 3369"},
        {"resolution 192", [](auto &f) { f.Resolution = 192; }, 1, {"report.1.png"}, "1588 2246"},
        {"crop, background left out", [](auto &f) { f.CropImages = true; }, 1, {"report.1.png"}, "281 284"},
        {"one page of three as one picture", [](auto &f) { f.SeparateFiles = false; }, 1, {"report.png"},
         "794 1123"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Label);
        // Files of the previous case would otherwise appear in the listing, which is compared as a
        // whole to catch extra files too.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path() + "/out/a.b");
        Hosted<TfrxPNGExport> png;
        // The folder has a dot in its name and the file has no extension, so searching the full
        // path for the last dot would cut it inside "a.b".
        png.FileName = dir.path() + "/out/a.b/report";
        if (c.Setup)
            c.Setup(png);
        std::vector<std::unique_ptr<TfrxReportPage>> run;
        auto all = ThreePages();
        for (int i = 0; i < c.Pages; ++i)
            run.push_back(std::move(all[size_t(i)]));
        Drive(png, run, 3);
        const QStringList made = QDir(dir.path() + "/out/a.b").entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(made, c.Files);
        for (const QString &f : made)
            EXPECT_EQ(Identify(dir.path() + "/out/a.b/" + f), c.Size) << f.toStdString();
    }

    // The crop box of a lone object spanning 100..300 by 50..150.
    Hosted<TfrxPNGExport> crop;
    crop.CropImages = true;
    crop.FileName = Temp(dir, "crop.png");
    std::vector<std::unique_ptr<TfrxReportPage>> one;
    // The background covers the whole page here, so counting it would give the page size instead
    // of 201 by 101.
    one.push_back(MakePage(210, 297, {{"_pagebackground", 0, 0, 794, 1123, clYellow}, {"Box", 100, 50, 200, 100, clRed}}));
    Drive(crop, one);
    EXPECT_EQ(Identify(Temp(dir, "crop.1.png")), "201 101");

    // A page with no object but the background stays whole.
    Hosted<TfrxPNGExport> empty;
    empty.CropImages = true;
    empty.FileName = Temp(dir, "empty.png");
    std::vector<std::unique_ptr<TfrxReportPage>> bare;
    bare.push_back(MakePage(50, 40, {{"_pagebackground", 0, 0, 30, 30, clYellow}}));
    Drive(empty, bare);
    EXPECT_EQ(Identify(Temp(dir, "empty.1.png")), QStringLiteral("%1 %2").arg(int(bare[0]->Width())).arg(int(bare[0]->Height())));
}

TEST(ImageExport, TwoHundredPagesStopAtTheCap)
{
    QTemporaryDir dir;
    Hosted<TfrxBMPExport> bmp;
    bmp.SeparateFiles = false;
    bmp.FileName = Temp(dir, "tall.bmp");
    // One page is fed 200 times, which Drive cannot do because it takes a list of separately owned
    // pages; the calls are therefore written out below.
    auto page = MakePage(210, 297, {{"Box", 10, 10, 50, 50, clRed}});
    bmp.UseSizes = true;
    // Stacked in full, the pages would need 200 * 1123 = 224600 rows. The cap of 30000 falls
    // inside the 27th page, so the later ones lie wholly outside the picture and must still be
    // accepted.
    bmp.Sizes.assign(200, TfrxPoint{page->Width(), page->Height()});
    ASSERT_TRUE(bmp.Start());
    for (int i = 0; i < 200; ++i) {
        bmp.StartPage(page.get(), i);
        bmp.ExportObject(page->Child(0));
        bmp.FinishPage(page.get(), i);
    }
    bmp.Finish();
    // ImageMagick's policy refuses pictures this tall, so the header is read instead.
    EXPECT_EQ(BmpHeader(Temp(dir, "tall.bmp")), "794 30000 24");
}

namespace {

// Header, IFD chain, ascending tags, offsets inside the file; prints one line per image.
const char *TiffWalk = R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
assert d[:4] == b'II*\x00', 'header'
off = struct.unpack_from('<I', d, 4)[0]
sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8}
n = 0
maps = []
while off:
    assert off + 2 <= len(d), 'ifd offset'
    cnt = struct.unpack_from('<H', d, off)[0]
    tags = []
    for i in range(cnt):
        tag, typ, count, value = struct.unpack_from('<HHII', d, off + 2 + 12 * i)
        tags.append(tag)
        if sizes[typ] * count > 4:
            assert value + sizes[typ] * count <= len(d), 'tag %d outside' % tag
        if tag == 273:
            strip = value
        if tag == 320:
            maps.append(value)
        if tag == 279:
            assert strip + value <= len(d), 'strip'
    assert tags == sorted(tags), 'order'
    n += 1
    off = struct.unpack_from('<I', d, off + 2 + 12 * cnt)[0]
print(n)
print(' '.join(map(str, maps)))
)";

int TiffImages(const QString &path)
{
    // The walk prints the image count on its first line. If it stops at an assertion nothing is
    // printed, and toInt gives 0, a count no test accepts.
    return RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(TiffWalk), path})
        .split('\n')
        .first()
        .toInt();
}

// The ColorMap offsets of every image.
QStringList TiffColorMaps(const QString &path)
{
    // value(1) tolerates output without a second line, and skipping empty parts makes a file
    // without colour maps give an empty list instead of one empty string.
    return QString::fromUtf8(
               RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(TiffWalk), path})
                   .split('\n')
                   .value(1))
        .split(' ', Qt::SkipEmptyParts);
}

QString AE(const QString &a, const QString &b)
{
    // compare writes its metric to the error stream. AE counts the pixels that differ, so "0"
    // means identical pictures, and "null:" discards the difference image.
    const ToolRun run = RunToolCaptured(QStringLiteral("/usr/bin/compare"),
                                        {QStringLiteral("-metric"), QStringLiteral("AE"), a, b, QStringLiteral("null:")});
    // The metric comes first; libtiff's warning about the unterminated Software text may follow.
    const QString err = QString::fromUtf8(run.err);
    qsizetype n = 0;
    while (n < err.size() && (err[n].isDigit() || err[n] == QLatin1Char('.')))
        ++n;
    // Without a leading number the whole message is returned, so a failed comparison shows the
    // tool's own complaint.
    return n ? err.left(n) : err;
}

} // namespace

TEST(ImageExport, FormatsReadBackByOtherTools)
{
    QTemporaryDir dir;
    // Setting KEEP76 in the environment leaves the written files in place for inspection.
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("KEEP76"));
    struct Mode
    {
        const char *Label;
        bool Separate, Mono, Crop;
        Extended PaperW, PaperH;
    };
    // The odd paper is about 383 by 294 pixels: a one-bit row then ends partway through a byte,
    // which exercises row padding, and Ink at 300 starts below the page's lower edge.
    const Mode modes[] = {
        {"separate", true, false, false, 210, 297},
        {"single", false, false, false, 210, 297},
        {"mono crop", true, true, true, 210, 297},
        {"odd sizes", false, true, false, 101.3, 77.7},
    };
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.Label);
        const QString base = dir.path() + "/" + QString::fromLatin1(m.Label).replace(' ', '_');
        auto setup = [&](auto &f, const char *ext) {
            f.SeparateFiles = m.Separate;
            f.Monochrome = m.Mono;
            f.CropImages = m.Crop;
            f.FileName = base + "." + ext;
        };
        Hosted<TfrxPNGExport> png;
        setup(png, "png");
        // Pages are built anew for each filter, so nothing one run does to a page can affect the
        // next.
        Drive(png, ThreePages(m.PaperW, m.PaperH));
        Hosted<TfrxTIFFExport> tif;
        setup(tif, "tif");
        Drive(tif, ThreePages(m.PaperW, m.PaperH));
        Hosted<TfrxBMPExport> bmp;
        setup(bmp, "bmp");
        Drive(bmp, ThreePages(m.PaperW, m.PaperH));
        Hosted<TfrxJPEGExport> jpg;
        setup(jpg, "jpg");
        // 73 differs from the default of 90, so reading it back proves that the property reached
        // the encoder.
        jpg.JPEGQuality = 73;
        Drive(jpg, ThreePages(m.PaperW, m.PaperH));
        Hosted<TfrxGIFExport> gif;
        setup(gif, "gif");
        Drive(gif, ThreePages(m.PaperW, m.PaperH));

        const QStringList suffixes = m.Separate ? QStringList{".1", ".2", ".3"} : QStringList{""};
        for (const QString &s : suffixes) {
            const QString p = base + s;
            const QString pngInfo = QString::fromUtf8(RunTool("/usr/bin/pngcheck", {"-v", p + ".png"}));
            EXPECT_TRUE(pngInfo.contains(m.Mono ? "1-bit palette" : "24-bit RGB")) << pngInfo.toStdString();
            const QString tiff = QString::fromUtf8(RunTool("/usr/bin/tiffinfo", {p + ".tif"}));
            EXPECT_TRUE(tiff.contains("Software: ZovaRizoza")) << tiff.toStdString();
            EXPECT_TRUE(tiff.contains(m.Mono ? "Bits/Sample: 1" : "Bits/Sample: 8")) << tiff.toStdString();
            EXPECT_TRUE(tiff.contains(m.Mono ? "min-is-black" : "RGB color")) << tiff.toStdString();
            EXPECT_TRUE(tiff.contains("Resolution: 96, 96 pixels/inch")) << tiff.toStdString();
            // The PNG is the reference: the other lossless files must have its size and its exact
            // pixels, which also ties the formats to each other.
            EXPECT_EQ(Identify(p + ".tif", "%w %h"), Identify(p + ".png", "%w %h"));
            EXPECT_EQ(TiffImages(p + ".tif"), 1);
            EXPECT_EQ(AE(p + ".tif", p + ".png"), "0");
            EXPECT_TRUE(BmpHeader(p + ".bmp").endsWith(m.Mono ? " 1" : " 24"));
            EXPECT_EQ(Identify(p + ".bmp", "%w %h"), Identify(p + ".png", "%w %h"));
            EXPECT_EQ(AE(p + ".bmp", p + ".png"), "0");
            // JPEG is lossy, so its pixels are not compared; the quality is read back and djpeg
            // decodes the file with the picture thrown away.
            EXPECT_EQ(Identify(p + ".jpg", "%Q"), "73");
            RunTool("/usr/bin/djpeg", {"-outfile", "/dev/null", p + ".jpg"});
            // The test pages use a handful of flat colours, well under GIF's 256, so the palette
            // loses nothing and an exact match can be demanded.
            EXPECT_EQ(AE(p + ".gif", p + ".png"), "0");
            RunTool("/usr/bin/giftext", {p + ".gif"});
        }
    }
}

TEST(ImageExport, TiffImagesLinkedAndPalettesKept)
{
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("KEEP76"));
    // MultiImage cuts a two-page single picture into tiles of paper size.
    Hosted<TfrxTIFFExport> multi;
    multi.SeparateFiles = false;
    multi.MultiImage = true;
    multi.FileName = Temp(dir, "multi.tif");
    std::vector<std::unique_ptr<TfrxReportPage>> two;
    for (int i = 0; i < 2; ++i)
        two.push_back(MakePage(100, 80, {{"Box", 10, 10 + 20.0 * i, 100, 50, i ? clBlue : clRed}}));
    Drive(multi, two);
    EXPECT_GE(TiffImages(Temp(dir, "multi.tif")), 2);
    // "%n\n" prints the number of images once per image, so the first line is enough; it must
    // agree with the count from the walk.
    EXPECT_EQ(Identify(Temp(dir, "multi.tif"), "%n\n").section('\n', 0, 0).toInt(), TiffImages(Temp(dir, "multi.tif")));

    // Two palette bitmaps with different colours in one stream keep their own colour maps.
    for (TPixelFormat format : {pf8bit, pf4bit}) {
        SCOPED_TRACE(format == pf8bit ? "8 bits" : "4 bits");
        // The two palettes share no colour, so an image that used the other one's map would come
        // out visibly wrong.
        const QList<QRgb> colors[2] = {{qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)},
                                       {qRgb(0, 128, 0), qRgb(255, 255, 0), qRgb(0, 0, 0)}};
        TMemoryStream stream;
        Hosted<TfrxTIFFExport> tif;
        QStringList sources;
        for (int n = 0; n < 2; ++n) {
            TBitmap bmp;
            bmp.SetPixelFormat(format);
            bmp.SetPalette(colors[n]);
            bmp.SetSize(12, 5);
            QImage pixels(12, 5, QImage::Format_RGB32);
            // Diagonal stripes put all three colours into every row, and nothing outside the
            // palette, so turning the pixels into indices loses nothing.
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 12; ++x)
                    pixels.setPixel(x, y, colors[n][(x + y) % 3]);
            bmp.SetImage(pixels);
            // The last argument is true for the first image, which starts the file, and false for
            // the second, which is linked behind it.
            tif.SaveTiffToStream(&stream, &bmp, false, n == 0);
            sources << dir.filePath(QStringLiteral("source%1.png").arg(n));
            pixels.save(sources.last());
        }
        const QString path = Temp(dir, "palette.tif");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(stream.Bytes());
        f.close();
        EXPECT_EQ(TiffImages(path), 2);
        const QString info = QString::fromUtf8(RunTool("/usr/bin/tiffinfo", {path}));
        EXPECT_EQ(info.count("Photometric Interpretation: palette color"), 2) << info.toStdString();
        // Each image's colour map is its own block.
        const QStringList maps = TiffColorMaps(path);
        ASSERT_EQ(maps.size(), 2);
        // Different offsets show two separate blocks; the dumped entries compared below show that
        // their contents differ too.
        EXPECT_NE(maps[0], maps[1]);
        const QString dump = QString::fromUtf8(RunTool("/usr/bin/tiffdump", {path}));
        QStringList dumped;
        for (const QString &line : dump.split('\n'))
            if (line.startsWith("Colormap"))
                dumped << line;
        ASSERT_EQ(dumped.size(), 2) << dump.toStdString();
        EXPECT_NE(dumped[0], dumped[1]);
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(AE(QStringLiteral("%1[%2]").arg(path).arg(n), sources[n]).toStdString(), "0");
    }

    // A side the SHORT entries cannot hold raises before anything is written.
    TMemoryStream big;
    TBitmap wide;
    // 70000 is beyond 65535, the largest value of a 16-bit entry; one row is enough to reach the
    // limit without a large bitmap.
    wide.SetSize(70000, 1);
    Hosted<TfrxTIFFExport> tif;
    EXPECT_THROW(tif.SaveTiffToStream(&big, &wide, false, true), Exception);
    EXPECT_EQ(big.Size(), 0);
}

TEST(ImageExport, EmfPagesStayVector)
{
    QTemporaryDir dir;
    // Header bounds, record sizes against nBytes, EOF last; prints the bounds' width and height.
    const char *walk = R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
typ, size = struct.unpack_from('<II', d, 0)
assert typ == 1
l, t, r, b = struct.unpack_from('<iiii', d, 8)
assert d[40:44] == b' EMF'
nbytes, nrec = struct.unpack_from('<II', d, 48)
assert nbytes == len(d), 'nBytes'
off, n, last = 0, 0, None
while off < nbytes:
    typ, size = struct.unpack_from('<II', d, off)
    assert size >= 8 and size % 4 == 0 and off + size <= nbytes, 'record'
    off += size; n += 1; last = typ
assert off == nbytes and n == nrec and last == 14, 'end'
print(r - l + 1, b - t + 1)
)";
    struct Case
    {
        const char *Label;
        bool Separate, Crop;
        int Pages; // of three in the report
        QString Size;
    };
    // Bounds are smaller than the pixel sizes by one ratio, about 0.91: 794 becomes 723, and the
    // lone box of 201 by 101 becomes 183 by 92. Three stacked pages give 3 * 1023 = 3069, and a
    // single page of three stays at 1023.
    const Case cases[] = {
        {"separate", true, false, 3, "723 1023"},
        {"crop", true, true, 1, "183 92"},
        {"one picture", false, false, 3, "723 3069"},
        {"one page of three", false, false, 1, "723 1023"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Label);
        Hosted<TfrxEMFExport> emf;
        emf.SeparateFiles = c.Separate;
        emf.CropImages = c.Crop;
        const QString base = dir.filePath(QString::fromLatin1(c.Label).replace(' ', '_'));
        emf.FileName = base + ".emf";
        auto all = ThreePages();
        std::vector<std::unique_ptr<TfrxReportPage>> run;
        for (int i = 0; i < c.Pages; ++i)
            run.push_back(std::move(all[size_t(i)]));
        // Child(2) is Ink. Emptied and renamed to the name cropping ignores, it leaves Box alone
        // to set the bounds; otherwise the crop would reach down to 333.
        if (c.Crop)
            run[0]->Child(2)->SetBounds(0, 0, 0, 0), run[0]->Child(2)->SetName("_pagebackground");
        Drive(emf, run, 3);
        const QString file = base + (c.Separate ? ".1.emf" : ".emf");
        // A broken record chain stops the script before it prints, so the comparison with the
        // expected size fails as well.
        EXPECT_EQ(QString::fromUtf8(RunTool("/usr/bin/python3", {"-c", walk, file})).trimmed().toStdString(), c.Size.toStdString());
        // A separate converter has to get through the same records, and a non-empty SVG shows that
        // it produced output.
        RunTool("/usr/bin/emf2svg-conv", {"-i", file, "-o", base + ".svg"});
        EXPECT_TRUE(QFile(base + ".svg").size() > 0);
    }
}

TEST(ImageExport, RegistersDescribesAndReportsErrors)
{
    // Puts the built-in language tables back when the test ends, however it ends, since three
    // language files are loaded along the way.
    const support::BuiltInTablesAfter restore;
    frxResources()->LoadFromFile(QStringLiteral(KILNAR_BIN_DIR "/Language/English.frc"));
    // Other filters may already be registered, so the six new ones are looked for from this index
    // on.
    const int before = frxExportFilters()->Count();
    {
        ImageFilterSet filters;
        auto &[bmp, tif, jpg, gif, emf, png] = filters;
        // The loop below reads these six positions, so a wrong count has to stop the test first.
        ASSERT_EQ(frxExportFilters()->Count(), before + 6);
        QStringList names, exts;
        for (int i = before; i < before + 6; ++i) {
            auto *f = frxExportFilters()->GetExportFilterItem(i)->Filter;
            names << f->GetDescription();
            exts << f->DefaultExt;
        }
        EXPECT_EQ(names.join(";").toStdString(), "BMP image;TIFF image;JPEG image;GIF image;EMF metafile;PNG image");
        EXPECT_EQ(exts, QStringList({".bmp", ".tif", ".jpg", ".gif", ".emf", ".png"}));
        EXPECT_EQ(TfrxGIFExport(nullptr).FilterDesc.toStdString(), "GIF image (*.gif)|*.gif");
        frxResources()->LoadFromFile(QStringLiteral(KILNAR_BIN_DIR "/Language/Russian.frc"));
        // bmp was made while English was loaded and still answers in Russian, so the description
        // is looked up when asked for. FilterDesc is checked on a newly made filter instead.
        EXPECT_EQ(bmp.GetDescription().toStdString(), "Рисунок BMP");
        EXPECT_EQ(TfrxPNGExport(nullptr).FilterDesc.toStdString(), "Рисунок PNG (*.png)|*.png");
        frxResources()->LoadFromFile(QStringLiteral(KILNAR_BIN_DIR "/Language/German.frc"));
        EXPECT_EQ(jpg.JPEGQuality, 90);
        EXPECT_EQ(png.Resolution, 96);
        EXPECT_TRUE(png.SeparateFiles);
        EXPECT_FALSE(png.Start()) << "neither a file name nor a stream";
    }
    // Leaving the block destroyed the set, and its filters must have removed themselves from the
    // list with it.
    EXPECT_EQ(frxExportFilters()->Count(), before);

    QTemporaryDir dir;
    // The folder is not created, so opening any output file under it fails.
    const QString missing = dir.filePath("missing/out");
    auto page = [] {
        std::vector<std::unique_ptr<TfrxReportPage>> one;
        one.push_back(MakePage(50, 40, {{"Box", 1, 1, 10, 10, clRed}}));
        return one;
    };
    // BMP and PNG errors reach the walker.
    Hosted<TfrxBMPExport> bmp;
    bmp.FileName = missing + ".bmp";
    EXPECT_THROW(Drive(bmp, page()), Exception);
    // The failed run must not keep its page bitmap.
    EXPECT_EQ(bmp.Bitmap(), nullptr);
    Hosted<TfrxPNGExport> png;
    png.FileName = missing + ".png";
    EXPECT_THROW(Drive(png, page()), Exception);

    // JPEG, GIF and TIFF errors follow the report's silent mode; a run of one file a page stops at
    // its first failure, with one error however many pages follow.
    TfrxReport report(nullptr);
    Hosted<TfrxJPEGExport> jpg;
    Hosted<TfrxGIFExport> gif;
    Hosted<TfrxTIFFExport> tif;
    TfrxCustomImageExport *writers[] = {&jpg, &gif, &tif};
    for (TfrxCustomImageExport *f : writers) {
        f->Report = &report;
        f->FileName = missing + f->DefaultExt;
    }
    report.EngineOptions()->NewSilentMode = simSilent;
    Drive(jpg, ThreePages(20, 20));
    Drive(gif, ThreePages(20, 20));
    Drive(tif, ThreePages(20, 20));
    // Three filters with three pages each would give nine errors if a run went on after its first
    // failure.
    EXPECT_EQ(report.ErrorList()->Count(), 3);
    report.EngineOptions()->NewSilentMode = simReThrow;
    // The same filter and path now throw, so the mode is read at the time of the error and not
    // remembered from the silent run.
    EXPECT_THROW(Drive(gif, page()), Exception);
    EXPECT_EQ(gif.Bitmap(), nullptr);
    EXPECT_FALSE(QDir(dir.filePath("missing")).exists());
    // Failed runs must leave no partial or temporary file, and listing hidden entries covers names
    // that begin with a dot.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A page bitmap too large to make raises with its size, and leaves no bitmap behind.
    Hosted<TfrxPNGExport> huge;
    // At 9600 pixels per inch the 50 by 40 mm page needs about 18898 by 15118 pixels, which is why
    // the pattern below expects five digits for each side.
    huge.Resolution = 9600;
    huge.FileName = dir.filePath("huge.png");
    try {
        Drive(huge, page());
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(QRegularExpression("^A picture of \\d{5} x \\d{5} pixels"))) << e.Message().toStdString();
    }
    EXPECT_EQ(huge.Bitmap(), nullptr);

    // A caller's stream receives the pages one after another and stays open.
    TMemoryStream stream;
    Hosted<TfrxPNGExport> streamed;
    streamed.Stream = &stream;
    Drive(streamed, ThreePages(20, 20));
    // A PNG has exactly one IHDR chunk, so three of them mean three pictures in the stream,
    // written without any file name being set.
    EXPECT_EQ(stream.Bytes().count("IHDR"), 3);
}
