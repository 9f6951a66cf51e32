#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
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
#include "report/core/Views.h"
#include "report/export/ImageExport.h"

namespace {

// A page of the given paper size with coloured boxes (report units).
struct Box
{
    const char *Name;
    Extended L, T, W, H;
    TColor Color;
};

std::unique_ptr<TfrxReportPage> MakePage(Extended paperW, Extended paperH, std::vector<Box> boxes)
{
    auto page = std::make_unique<TfrxReportPage>(nullptr);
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
    Hosted() : F(nullptr) { this->ShowDialog = false; }
    std::vector<TfrxPoint> Sizes;
    bool UseSizes = false;
    std::vector<TfrxPoint> PreparedPageSizes() override
    {
        return UseSizes ? Sizes : F::PreparedPageSizes();
    }
};

// Feeds the pages in the walker's order; the report holds `all` (default: these pages).
template <class F>
void Drive(F &filter, const std::vector<std::unique_ptr<TfrxReportPage>> &pages, int all = -1)
{
    filter.UseSizes = true;
    filter.Sizes.clear();
    for (int i = 0; i < (all < 0 ? int(pages.size()) : all); ++i) {
        const auto &p = pages[size_t(std::min<int>(i, int(pages.size()) - 1))];
        filter.Sizes.push_back({p->Width(), p->Height()});
    }
    ASSERT_TRUE(filter.Start());
    for (size_t i = 0; i < pages.size(); ++i) {
        filter.StartPage(pages[i].get(), int(i));
        for (int c = 0; c < pages[i]->ChildCount(); ++c)
            filter.ExportObject(pages[i]->Child(c));
        filter.FinishPage(pages[i].get(), int(i));
    }
    filter.Finish();
}

QString Identify(const QString &path, const char *format = "%w %h")
{
    return QString::fromUtf8(RunTool(QStringLiteral("/usr/bin/identify"),
                                     {QStringLiteral("-format"), QString::fromLatin1(format), path}))
        .trimmed();
}

std::vector<std::unique_ptr<TfrxReportPage>> ThreePages(Extended w = 210, Extended h = 297)
{
    std::vector<std::unique_ptr<TfrxReportPage>> pages;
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
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path() + "/out/a.b");
        Hosted<TfrxPNGExport> png;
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
    auto page = MakePage(210, 297, {{"Box", 10, 10, 50, 50, clRed}});
    bmp.UseSizes = true;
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
        if tag == 279:
            assert strip + value <= len(d), 'strip'
    assert tags == sorted(tags), 'order'
    n += 1
    off = struct.unpack_from('<I', d, off + 2 + 12 * cnt)[0]
print(n)
)";

int TiffImages(const QString &path)
{
    return RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(TiffWalk), path})
        .trimmed()
        .toInt();
}

QString AE(const QString &a, const QString &b)
{
    const ToolRun run = RunToolCaptured(QStringLiteral("/usr/bin/compare"),
                                        {QStringLiteral("-metric"), QStringLiteral("AE"), a, b, QStringLiteral("null:")});
    // The metric comes first; libtiff's warning about the unterminated Software text may follow.
    const QString err = QString::fromUtf8(run.err);
    qsizetype n = 0;
    while (n < err.size() && (err[n].isDigit() || err[n] == QLatin1Char('.')))
        ++n;
    return n ? err.left(n) : err;
}

} // namespace

TEST(ImageExport, FormatsReadBackByOtherTools)
{
    QTemporaryDir dir;
    dir.setAutoRemove(qEnvironmentVariableIsEmpty("KEEP76"));
    struct Mode
    {
        const char *Label;
        bool Separate, Mono, Crop;
        Extended PaperW, PaperH;
    };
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
        Drive(png, ThreePages(m.PaperW, m.PaperH));
        Hosted<TfrxTIFFExport> tif;
        setup(tif, "tif");
        Drive(tif, ThreePages(m.PaperW, m.PaperH));
        Hosted<TfrxBMPExport> bmp;
        setup(bmp, "bmp");
        Drive(bmp, ThreePages(m.PaperW, m.PaperH));
        Hosted<TfrxJPEGExport> jpg;
        setup(jpg, "jpg");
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
            EXPECT_EQ(Identify(p + ".tif", "%w %h"), Identify(p + ".png", "%w %h"));
            EXPECT_EQ(TiffImages(p + ".tif"), 1);
            EXPECT_EQ(AE(p + ".tif", p + ".png"), "0");
            EXPECT_TRUE(BmpHeader(p + ".bmp").endsWith(m.Mono ? " 1" : " 24"));
            EXPECT_EQ(Identify(p + ".bmp", "%w %h"), Identify(p + ".png", "%w %h"));
            EXPECT_EQ(AE(p + ".bmp", p + ".png"), "0");
            EXPECT_EQ(Identify(p + ".jpg", "%Q"), "73");
            RunTool("/usr/bin/djpeg", {"-outfile", "/dev/null", p + ".jpg"});
            EXPECT_EQ(AE(p + ".gif", p + ".png"), "0");
            RunTool("/usr/bin/giftext", {p + ".gif"});
        }
    }
}
