/*
 * Checks TPNGObject against programs that know nothing of it: ImageMagick's readings, pngcheck and
 * a Python script serve as the reference for what it reads and writes. Tests of given files take
 * them from PngFiles, which makes them on first use and lists the good ones in its manifest; the
 * others build small pictures in memory. A picture usually goes through Load or a constructor,
 * then Save into a temporary folder, then Decode, whose JSON is compared with RgbaHex of the same
 * object. Colours are compared as numbers with red in the lowest byte, so values from QImage have
 * red and blue swapped first.
 */
#include "report/preview/PNGImage.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/QtCanvas.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>

namespace {

// The script has three uses here: "fixtures" and "bad" each fill the folder named after them, and
// "decode" prints what it reads from the files it is given.
const QString ToolScript = QStringLiteral(KILNAR_TEST_DIR "/png_tool.py");

// One line of the manifest. PngFiles fills it by position and five of the fields are plain ints,
// so a changed order here would still compile and mix up the values.
struct Fixture {
    QString name;
    int width, height, depth, colorType, interlace;
};

// Fixtures and damaged files, made by ImageMagick and the tool script once for the build: each test
// runs in a process of its own, and making them takes a few hundred tool runs. They are kept beside the
// test program in a folder named after the script's hash (a changed script makes them anew), made
// under a lock in a folder of its own and renamed into place, so that no test sees a half-made set.
class PngFiles
{
public:
    static PngFiles& Get()
    {
        // Built on the first call rather than at program start, because the constructor asks
        // QCoreApplication for the program's folder and that needs a running application object.
        static PngFiles files;
        return files;
    }
    QString Fixtures() const { return dir + QStringLiteral("/fixtures"); }
    QString Bad() const { return dir + QStringLiteral("/bad"); }
    QList<Fixture> manifest;

private:
    PngFiles()
    {
        // Twelve hex digits of the hash are enough to tell one state of the script from another in
        // the folder's name.
        const QByteArray hash = QCryptographicHash::hash(ReadFileBytes(ToolScript), QCryptographicHash::Sha1).toHex().left(12);
        const QString base = QCoreApplication::applicationDirPath();
        dir = base + QStringLiteral("/png-fixtures-") + QString::fromLatin1(hash);
        // Tests started together wait for the one that makes the set rather than make it again.
        QLockFile lock(base + QStringLiteral("/png-fixtures.lock"));
        // 600000 ms is ten minutes. With QLockFile's default of 30 seconds, a waiting test could
        // take the lock of a maker that is still at work for a stale one.
        lock.setStaleLockTime(600000);  // a holder that died frees it at once
        lock.lock();
        // Asked only once the lock is held: a test that waited finds the folder its predecessor
        // made and goes straight to the manifest.
        if (!QFileInfo::exists(dir)) {
            // Made in the same parent folder as the final one, so that the rename below stays on
            // one file system, where it happens in a single step.
            QTemporaryDir made(base + QStringLiteral("/png-fixtures-XXXXXX"));
            for (const char* kind : {"fixtures", "bad"}) {
                const ToolRun run = RunToolCaptured(QStringLiteral("python3"),
                                                    {ToolScript, QLatin1String(kind), made.path() + QLatin1Char('/') + QLatin1String(kind)});
                // After a failed tool run the destructors drop the half-made folder and free the
                // lock. The manifest stays empty for the rest of this process, and the next
                // process tries again.
                if (run.exitCode != 0) {
                    ADD_FAILURE() << "png_tool.py " << kind << ": " << run.err.toStdString();
                    return;
                }
            }
            // When the rename fails, auto-removal stays on and the temporary set is deleted; after
            // a successful one the folder belongs to every later run.
            if (::rename(QFile::encodeName(made.path()).constData(), QFile::encodeName(dir).constData()) == 0)
                made.setAutoRemove(false);
        }
        // Read from the final folder by every process, whether it made the set or found it.
        for (const QByteArray& line : ReadFileBytes(Fixtures() + QStringLiteral("/manifest.txt")).split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            // A fixture line has six fields separated by spaces: name, width, height, depth,
            // colour type and interlace. The empty piece after the last line break has one field
            // and is passed over.
            if (f.size() == 6)
                manifest.append({QString::fromLatin1(f[0]), f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt()});
        }
    }
    QString dir;
};

// The reference decoder's view of files we wrote, by file name.
std::map<QString, QJsonObject> Decode(const QStringList& files)
{
    // The script prints one JSON object a line. They are keyed by the bare file name, not the
    // path, so the files of one call need different names or a later one replaces an earlier one.
    std::map<QString, QJsonObject> out;
    const QByteArray json = RunTool(QStringLiteral("python3"), QStringList{ToolScript, QStringLiteral("decode")} + files);
    for (const QByteArray& line : json.split('\n'))
        if (!line.isEmpty()) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            out[o.value(QStringLiteral("file")).toString()] = o;
        }
    return out;
}

// Lets the exceptions of LoadFromStream through; the test of damaged files depends on that.
void Load(TPNGObject& png, const QString& path)
{
    TMemoryStream s;
    s.LoadFromFile(path);
    // Decoding starts at the stream's current position, so it is put back to the signature first.
    s.SetPosition(0);
    png.LoadFromStream(&s);
}

QByteArray Save(TPNGObject& png)
{
    TMemoryStream s;
    png.SaveToStream(&s);
    return s.Bytes();
}

// Our pixels as the reference decoder prints them: 8-bit RGBA, alpha from the alpha plane.
QString RgbaHex(TPNGObject& png)
{
    QString out;
    for (int y = 0; y < png.Height(); ++y)
        for (int x = 0; x < png.Width(); ++x) {
            // Red is the lowest byte, so a pixel 0x00332211 without an alpha plane comes out as
            // "112233ff".
            const quint32 c = png.GetPixels(x, y);
            // Null for a picture without an alpha plane; its pixels are then printed as opaque,
            // 255.
            const quint8* alpha = png.GetAlphaScanline(y);
            out += QStringLiteral("%1%2%3%4")
                       .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
                       .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                       .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                       .arg(alpha ? alpha[x] : 255, 2, 16, QLatin1Char('0'));
        }
    return out;
}

// The table a gAMA value should give, worked out apart from the decoder. The value counts in
// 1/100000, so 100000 means 1.0 and the exponent is 1/2.2: sample 128 becomes 186, while 0 and 255
// stay as they are. A value of 45455 leaves the samples practically unchanged.
std::array<quint8, 256> GammaFromFormula(quint32 gamma)
{
    std::array<quint8, 256> map{};
    const double exponent = 1.0 / (gamma / 100000.0 * 2.2);
    for (int i = 0; i < 256; ++i)
        map[size_t(i)] = quint8(Round(std::pow(i / 255.0, exponent) * 255));
    return map;
}

}  // namespace

// ---- decoding ----------------------------------------------------------------------------------

TEST(PNGImageTest, EveryKindDecodesAsImageMagickReadsIt)
{
    PngFiles& files = PngFiles::Get();
    // Stops here when the fixtures could not be made; with an empty manifest the loop below would
    // check nothing.
    ASSERT_GE(files.manifest.size(), 90);
    std::map<QString, std::vector<quint8>> stores;
    for (const Fixture& f : files.manifest) {
        SCOPED_TRACE(f.name.toStdString());
        TPNGObject png;
        ASSERT_NO_THROW(Load(png, files.Fixtures() + QLatin1Char('/') + f.name));
        ASSERT_EQ(png.Width(), f.width);
        ASSERT_EQ(png.Height(), f.height);
        EXPECT_EQ(png.InterlaceMethod, f.interlace ? imAdam7 : imNone);
        const QByteArray rgba = ReadFileBytes(files.Fixtures() + QLatin1Char('/') + QString(f.name).replace(QStringLiteral(".png"), QStringLiteral(".rgba")));
        // Four samples of 16 bits are 8 bytes a pixel, so a 7 by 5 picture needs 280 bytes. The
        // pointer arithmetic below relies on this size.
        ASSERT_EQ(rgba.size(), qsizetype(f.width) * f.height * 8);
        // Starts as the identity, which is what a file without a gAMA chunk keeps.
        std::array<quint8, 256> gamma{};
        for (int i = 0; i < 256; ++i)
            gamma[size_t(i)] = quint8(i);
        // Loading applies the file's gamma to the stored pixels, while the reference samples are
        // without it, so the expected values have to go through the same curve.
        if (const TChunkgAMA* g = png.ChunkList().ItemFromClass<TChunkgAMA>())
            gamma = GammaFromFormula(const_cast<TChunkgAMA*>(g)->Gamma());
        // Grey pictures are expected with their samples untouched even when a gAMA chunk is there.
        const bool grey = f.colorType == COLOR_GRAYSCALE || f.colorType == COLOR_GRAYSCALEALPHA;
        int bad = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                // High bytes of ImageMagick's 16-bit samples.
                const auto* p = reinterpret_cast<const quint8*>(rgba.constData()) + (qsizetype(y) * f.width + x) * 8;
                // The samples begin at bytes 0, 2, 4 and 6 of a pixel. The gamma table is for the
                // three colours; the alpha at 6 is compared as it is.
                const int r = grey ? p[0] : gamma[p[0]], g = grey ? p[2] : gamma[p[2]], b = grey ? p[4] : gamma[p[4]];
                const quint32 want = quint32(r) | quint32(g) << 8 | quint32(b) << 16;
                // Differences are counted and checked once a file, so a broken decoder gives one
                // failure for each picture instead of one for each pixel.
                bad += png.GetPixels(x, y) != want;
                if (const quint8* alpha = png.GetAlphaScanline(y))
                    bad += alpha[x] != p[6];
            }
        EXPECT_EQ(bad, 0);
        stores[f.name] = png.GetHeader()->ImageData;
    }
    // Interlaced and plain files of one picture give the same store.
    int pairs = 0;
    for (const auto& [name, store] : stores)
        if (name.endsWith(QStringLiteral("-i.png"))) {
            // The plain twin has the same name without "-i"; at() throws if there is none, which
            // fails the test too.
            EXPECT_EQ(store, stores.at(QString(name).replace(QStringLiteral("-i.png"), QStringLiteral(".png")))) << name.toStdString();
            ++pairs;
        }
    // Pins the number of pairs, since a change in the naming could otherwise leave the loop above
    // with nothing to compare. 45 pairs are 90 files, the least the manifest may hold.
    EXPECT_EQ(pairs, 45);
}

// ---- writing -----------------------------------------------------------------------------------

TEST(PNGImageTest, EveryKindWrittenBackReadsBackAndMatchesTheSource)
{
    PngFiles& files = PngFiles::Get();
    QTemporaryDir out;
    QStringList written;
    std::map<QString, QString> ours;
    for (const Fixture& f : files.manifest) {
        TPNGObject png;
        Load(png, files.Fixtures() + QLatin1Char('/') + f.name);
        const QString path = out.path() + QLatin1Char('/') + f.name;
        WriteFileBytes(path, Save(png));
        written << path;
        ours[f.name] = RgbaHex(png);
    }
    // Both tools get the whole list in one run, which saves starting a process for each fixture.
    RunTool(QStringLiteral("pngcheck"), QStringList{QStringLiteral("-v")} + written);
    const auto decoded = Decode(written);
    for (const Fixture& f : files.manifest) {
        SCOPED_TRACE(f.name.toStdString());
        // The written files keep their fixtures' names, so the manifest's name finds the result; a
        // file missing from the decoder's output makes at() throw.
        const QJsonObject& o = decoded.at(f.name);
        // Palette alphas are not in the decoder's pixels; gamma is applied to ours and undone in the file.
        if (!f.name.contains(QStringLiteral("trns")) && !f.name.contains(QStringLiteral("gama")))
            EXPECT_EQ(o.value(QStringLiteral("pixels")).toString(), ours[f.name]);
        // 2-bit pictures are written at 4 bits; 16-bit ones with low bytes 0; Sub on every row.
        EXPECT_EQ(o.value(QStringLiteral("depth")).toInt(), f.depth == 2 ? 4 : f.depth);
        EXPECT_TRUE(o.value(QStringLiteral("lowzero")).toBool());
        for (const QJsonValue& t : o.value(QStringLiteral("filters")).toArray())
            EXPECT_EQ(t.toInt(), 1);
        EXPECT_EQ(o.value(QStringLiteral("interlace")).toInt(), f.interlace);
    }
    // ImageMagick sees the same picture in the source and in ours (gamma aside, and 16-bit samples,
    // which are written with their low bytes 0).
    for (const Fixture& f : files.manifest) {
        // Each comparison starts a process of its own, so it is held to the fixtures 33 pixels
        // wide.
        if (f.width != 33 || f.depth == 16 || f.name.contains(QStringLiteral("gama")))
            continue;
        QProcess compare;
        // The AE metric is the number of differing pixels, and compare prints it on standard
        // error; "null:" discards the difference picture it would otherwise write.
        compare.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("AE"),
                                                  files.Fixtures() + QLatin1Char('/') + f.name,
                                                  out.path() + QLatin1Char('/') + f.name, QStringLiteral("null:")});
        // Half an hour in place of QProcess's default 30 seconds, for a heavily loaded machine. If
        // compare cannot be started, its error output is empty, which is not "0", and the check
        // below fails.
        compare.waitForFinished(30 * 60 * 1000);
        EXPECT_EQ(compare.readAllStandardError().trimmed(), "0") << f.name.toStdString();
    }
}

TEST(PNGImageTest, LargePicturesAreWrittenInIdatChunksOfMaxIdatSize)
{
    // 400 by 300 pixels of 3 bytes are 360000 bytes, and noise hardly compresses, so even chunks
    // of 100000 bytes cannot hold the picture in one. The fixed seed gives the same noise on every
    // run.
    TPNGObject png(COLOR_RGB, 8, 400, 300);
    std::mt19937 random(7);
    for (quint8& b : png.GetHeader()->ImageData)
        b = quint8(random());
    // 65535 is the lowest limit the setter accepts, as ChunkRulesSizesAndPixelAccess shows; 100000
    // proves that a higher one is used in full.
    for (int maxSize : {65535, 100000}) {
        png.SetMaxIdatSize(maxSize);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/noise.png");
        WriteFileBytes(path, Save(png));
        RunTool(QStringLiteral("pngcheck"), {QStringLiteral("-v"), path});
        const QJsonArray idat = Decode({path}).begin()->second.value(QStringLiteral("idat")).toArray();
        ASSERT_GE(idat.size(), 2);
        // Every chunk but the last has to be filled to the limit; the last takes what is left
        // over.
        for (int i = 0; i + 1 < idat.size(); ++i)
            EXPECT_EQ(idat[i].toInt(), maxSize);
        EXPECT_LE(idat.last().toInt(), maxSize);
    }
}

TEST(PNGImageTest, FilterChoice)
{
    struct Case {
        const char* what;
        int width;
        TFilters filters;
        int filter;  // of every row
    };
    // The pictures are written just as the constructor leaves them, with nothing drawn, so the
    // outcome depends on the row length and the permitted filters alone.
    const Case cases[] = {
        {"Sub and Up tie: Sub", 8, TFilters(FilterBit(pfSub) | FilterBit(pfUp)), pfSub},
        {"Up alone", 8, FilterBit(pfUp), pfUp},
        {"a 2-byte row has no repeats: none", 2, TFilters(FilterBit(pfSub) | FilterBit(pfPaeth)), pfNone},
        {"no filters", 8, 0, pfNone},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        TPNGObject png(COLOR_GRAYSCALE, 8, c.width, 3);
        png.Filters = c.filters;
        const QString path = dir.path() + QStringLiteral("/f.png");
        WriteFileBytes(path, Save(png));
        // The pf constants are compared directly with the filter bytes in the file, so they must
        // keep the numbers of the PNG standard: None 0, Sub 1, Up 2.
        for (const QJsonValue& t : Decode({path}).begin()->second.value(QStringLiteral("filters")).toArray())
            EXPECT_EQ(t.toInt(), c.filter) << c.what;
    }
}

// Whatever filters a picture is written with, the reference decoder reads its pixels back: every
// set of filters, colour and grey rows, interlaced or not, on seeded noise with flat stretches.
TEST(PNGImageTest, EveryFilterSetWritesThePixels)
{
    // 0x1F has the five lowest bits set, one for each filter from None to Paeth. Eight sets, two
    // colour types and two interlace methods make 32 files.
    const TFilters sets[] = {0, FilterBit(pfNone), FilterBit(pfSub), FilterBit(pfUp), FilterBit(pfAverage),
                             FilterBit(pfPaeth), TFilters(0x1F), TFilters(FilterBit(pfUp) | FilterBit(pfPaeth))};
    std::mt19937 random(11);
    QTemporaryDir dir;
    std::map<QString, QString> ours;
    for (int colorType : {COLOR_RGB, COLOR_GRAYSCALE})
        for (TInterlaceMethod interlace : {imNone, imAdam7})
            for (TFilters filters : sets) {
                // 13 by 7 is not a multiple of Adam7's 8 by 8 block, so the interlaced files have
                // passes cut short in both directions.
                TPNGObject png(colorType, 8, 13, 7);
                png.Filters = filters;
                png.InterlaceMethod = interlace;
                // About every third byte is 200, so that rows hold repeated values among the noise
                // and the filters have different results to choose between.
                for (quint8& b : png.GetHeader()->ImageData)
                    b = random() % 3 == 0 ? 200 : quint8(random());
                // The name carries colour type, interlace and filter set, because Decode tells its
                // results apart by file name alone.
                const QString path = dir.path() + QStringLiteral("/c%1-i%2-f%3.png").arg(colorType).arg(int(interlace)).arg(filters);
                WriteFileBytes(path, Save(png));
                ours[path] = RgbaHex(png);
            }
    QStringList files;
    for (const auto& [path, pixels] : ours)
        files << path;
    const auto decoded = Decode(files);
    for (const auto& [path, pixels] : ours)
        EXPECT_EQ(decoded.at(QFileInfo(path).fileName()).value(QStringLiteral("pixels")).toString(), pixels)
            << path.toStdString();
}

// ---- damaged files -------------------------------------------------------------------------------

TEST(PNGImageTest, DamagedFilesRaiseTheirOwnErrors)
{
    struct Case {
        const char* file;
        const char* exception;  // empty: loads
        const char* message;
    };
    const Case cases[] = {
        {"not-ihdr-first", "EPNGIHDRNotFirst", PngText::IHDRNotFirst},
        {"signature-only", "EPngUnexpectedEnd", PngText::UnexpectedEnd},
        {"no-idat", "EPNGNoImageData", PngText::NoImageData},
        {"unknown-critical", "EPNGUnknownCriticalChunk", PngText::UnknownCriticalChunk},
        {"crc-error", "EPngInvalidCRC", PngText::InvalidCRC},
        {"crc-second-idat", "EPngInvalidCRC", PngText::InvalidCRC},
        {"short-ihdr", "EPngInvalidIHDR", PngText::InvalidIHDR},
        {"width-70000", "EPNGSizeExceeds", PngText::SizeExceeds},
        {"compression-1", "EPNGUnknownCompression", PngText::UnknownCompression},
        {"interlace-2", "EPNGUnknownInterlace", PngText::UnknownInterlace},
        {"plte-7", "EPNGInvalidPalette", PngText::InvalidPalette},
        {"trns-257", "EPNGInvalidPalette", PngText::InvalidPalette},
        {"palette-no-plte", "EPNGInvalidPalette", PngText::InvalidPalette},
        {"width-0", "EPngInvalidIHDR", PngText::InvalidIHDR},
        {"gray-alpha-2bit", "EPngInvalidIHDR", PngText::InvalidIHDR},
        {"length-beyond-end", "EPngUnexpectedEnd", PngText::UnexpectedEnd},
        {"data-ends-early", "EPNGMissingMultipleIDAT", PngText::MissingMultipleIDAT},
        {"ztxt-bomb", "", ""},
        {"filter-7", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TPNGObject png;
        // Both stay empty when the file loads, which is what the last two cases expect.
        QString raised, message;
        try {
            Load(png, PngFiles::Get().Bad() + QLatin1Char('/') + QLatin1String(c.file) + QStringLiteral(".png"));
        } catch (const Exception& e) {
            // The name of the class actually thrown is compared, so an error of a related class
            // with the same base does not pass for the expected one.
            raised = e.ClassName();
            message = e.Message();
        }
        EXPECT_EQ(raised.toStdString(), c.exception);
        EXPECT_EQ(message, QString::fromUtf8(c.message));
    }
    // The bomb's text stays empty; a row of filter type 7 reads as unfiltered.
    TPNGObject bomb;
    Load(bomb, PngFiles::Get().Bad() + QStringLiteral("/ztxt-bomb.png"));
    // The chunk itself is still in the list after loading; it is its text that was given up.
    EXPECT_TRUE(bomb.ChunkList().ItemFromClass<TChunkzTXt>()->Text.isEmpty());
    TPNGObject seven;
    Load(seven, PngFiles::Get().Bad() + QStringLiteral("/filter-7.png"));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // The fixture's byte i of row y is i * 7 + y, cut to 8 bits. Pixel (1, 2) has bytes 3,
            // 4 and 5 of row 2, so it reads 23, 30 and 37.
            const int r = (3 * x * 7 + y) & 0xFF, g = ((3 * x + 1) * 7 + y) & 0xFF, b = ((3 * x + 2) * 7 + y) & 0xFF;
            EXPECT_EQ(seven.GetPixels(x, y), quint32(r | g << 8 | b << 16)) << x << "," << y;
        }
}

// ---- container and store -----------------------------------------------------------------------

TEST(PNGImageTest, AncillaryChunksAndTextsSurviveASave)
{
    TPNGObject png;
    Load(png, PngFiles::Get().Fixtures() + QStringLiteral("/g8-phys-text.png"));
    // A cHRM put in by hand is dropped on loading; the unknown sBIT is kept as it was.
    QByteArray bytes = ReadFileBytes(PngFiles::Get().Fixtures() + QStringLiteral("/g8-phys-text.png"));
    // The chunk's length, 0x20 or 32, and its type. The literal is in two pieces because the c of
    // cHRM is a hex digit and would be read as part of the \x20 escape; the length 8 is given
    // because of the zero bytes.
    QByteArray chrm("\0\0\0\x20" "cHRM", 8);
    chrm += QByteArray(32, '\x11') + QByteArray(4, '\0');
    // 33 is the first byte after IHDR: 8 for the signature, then 4 for the length, 4 for the type,
    // 13 of data and 4 for the CRC.
    bytes.insert(33, chrm);
    TMemoryStream withChrm;
    withChrm.WriteBuffer(bytes);
    withChrm.SetPosition(0);
    // Loads into an object that already holds the picture; the chunk list checked below shows that
    // nothing of the first load is left twice.
    png.LoadFromStream(&withChrm);
    EXPECT_EQ(png.ChunkList().ItemFromClass<TChunkpHYs>()->UnitsPerX, 3780u);
    png.AddtEXt("Dryer", "abc");
    png.AddzTXt("Process", "21706 samples");
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/texts.png");
    WriteFileBytes(path, Save(png));
    const QJsonObject o = Decode({path}).begin()->second;
    QStringList names;
    for (const QJsonValue& n : o.value(QStringLiteral("chunks")).toArray())
        names << n.toString();
    // The chunks from the file keep their order and their place before IDAT, while the two texts
    // added by hand go between IDAT and IEND. No cHRM is among them.
    EXPECT_EQ(names, QStringList({"IHDR", "pHYs", "tEXt", "zTXt", "sBIT", "IDAT", "tEXt", "zTXt", "IEND"}));
    const QJsonObject texts = o.value(QStringLiteral("texts")).toObject();
    EXPECT_EQ(texts.value(QStringLiteral("Comment")).toString(), "dried at 60 C");
    EXPECT_EQ(texts.value(QStringLiteral("Process")).toString(), "21706 samples");
    EXPECT_EQ(texts.value(QStringLiteral("Dryer")).toString(), "abc");
    // "Dryer", a zero byte and "abc": 9 bytes; sBIT byte for byte.
    const QByteArray saved = ReadFileBytes(path);
    // The 17 bytes are 4 of length, 4 of type and 9 of data. The size is passed explicitly, since
    // the literal would otherwise end at its first zero byte.
    EXPECT_TRUE(saved.contains(QByteArray("\0\0\0\x09tEXtDryer\0abc", 17)));
    EXPECT_TRUE(saved.contains(QByteArray("\0\0\0\x01sBIT\x05", 9)));

    TPNGObject again;
    Load(again, path);
    // The file now has two zTXt chunks, and ItemFromClass gives the first, the one from the
    // fixture, rather than the "Process" text added later.
    EXPECT_EQ(again.ChunkList().ItemFromClass<TChunkzTXt>()->Text, "dried at 60 C");
}

TEST(PNGImageTest, ChunkRulesSizesAndPixelAccess)
{
    TPNGObject png(COLOR_RGB, 8, 4, 4);
    png.ChunkList().Add<TChunkgAMA>();
    // Gives "class:message" of what f throws, or an empty string when it throws nothing, so that a
    // missing exception fails the comparison as well.
    const auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.ClassName() + QLatin1Char(':') + e.Message();
        }
        return QString();
    };
    EXPECT_EQ(message([&] { png.ChunkList().Add<TChunkgAMA>(); }), "EPngError:" + QString(PngText::CannotAddChunk));
    EXPECT_EQ(message([&] { png.ChunkList().Add<TChunkIHDR>(); }), "EPngError:" + QString(PngText::CannotAddChunk));
    // A picture made without arguments has no header yet: it takes no chunks, and asking for its
    // header raises an error instead of giving null.
    TPNGObject empty;
    EXPECT_EQ(message([&] { empty.ChunkList().Add<TChunktEXt>(); }), "EPngError:" + QString(PngText::CannotAddInvalidImage));
    EXPECT_EQ(message([&] { empty.GetHeader(); }), "EPNGHeaderNotPresent:" + QString(PngText::HeaderNotPresent));

    // A limit below 65535 is raised to 65535 without an error.
    png.SetMaxIdatSize(1000);
    EXPECT_EQ(png.MaxIdatSize(), 65535);
    png.SetMaxIdatSize(100000);
    EXPECT_EQ(png.MaxIdatSize(), 100000);
    EXPECT_EQ(TPNGObject::GetLibraryVersion(), "1.564");

    // Each row is colour type, depth, width and height. Type 1 does not exist; the next five pair
    // a type with a depth it does not allow, such as a palette with 16 bits; the last two have an
    // empty side.
    for (auto [type, depth, w, h] : std::vector<std::array<int, 4>>{
             {1, 8, 2, 2}, {3, 16, 2, 2}, {2, 4, 2, 2}, {4, 2, 2, 2}, {6, 4, 2, 2}, {0, 3, 2, 2}, {0, 8, 0, 2}, {2, 8, 2, 0}})
        EXPECT_EQ(message([&] { TPNGObject(type, depth, w, h); }), "EPNGInvalidSpec:" + QString(PngText::InvalidSpec))
            << type << " " << depth << " " << w << "x" << h;

    EXPECT_EQ(png.GetPixels(-1, 0), 0u);
    png.SetPixels(1, 2, 0x00332211);
    EXPECT_EQ(png.GetPixels(1, 2), 0x00332211u);
    // x = 4 is one past the last column of this 4 pixel wide picture; the next check sees that its
    // neighbour at x = 3 was not written either.
    png.SetPixels(4, 0, 0xFFFFFF);  // outside: nothing
    EXPECT_EQ(png.GetPixels(3, 0), 0u);

    // A grey image's alpha exists only at 8 and 16 bits.
    TPNGObject grey4(COLOR_GRAYSCALE, 4, 2, 2);
    EXPECT_EQ(message([&] { grey4.CreateAlpha(); }), "EPNGInvalidSpec:" + QString(PngText::InvalidSpec));
    // The refused call must leave the picture as it was, with its colour type not yet switched to
    // the one with alpha.
    EXPECT_EQ(grey4.GetHeader()->HeaderData.ColorType, COLOR_GRAYSCALE);

    // Resizing keeps the top-left area; the new part is black and opaque.
    TPNGObject big(COLOR_RGBALPHA, 8, 100, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            // Red holds x and green holds y, so a pixel that ends up in the wrong place shows
            // where it came from. The alpha x + y is at most 198 and fits its byte.
            big.SetPixels(x, y, quint32(x | y << 8 | 0x40 << 16));
            big.GetAlphaScanline(y)[x] = quint8(x + y);
        }
    // Narrower and taller in one call, so rows are cut and added together. The kept corner (49,
    // 99) has alpha 49 + 99 = 148.
    big.Resize(50, 200);
    EXPECT_EQ(big.Width(), 50);
    EXPECT_EQ(big.Height(), 200);
    EXPECT_EQ(big.GetPixels(49, 99), quint32(49 | 99 << 8 | 0x40 << 16));
    EXPECT_EQ(big.GetAlphaScanline(99)[49], 148);
    EXPECT_EQ(big.GetPixels(10, 150), 0u);
    EXPECT_EQ(big.GetAlphaScanline(150)[10], 255);
    EXPECT_EQ(message([&] { big.Resize(0, 5); }), "EPNGInvalidNewSize:" + QString(PngText::InvalidNewSize));
}

// ---- transparency and drawing ------------------------------------------------------------------

TEST(PNGImageTest, KeyColourAndAlphaDrawOverTheBackground)
{
    const QRgb background = qRgb(200, 100, 50);
    // An RGB image whose key colour is the background: the background shows through.
    TPNGObject rgb(COLOR_RGB, 8, 2, 1);
    rgb.SetPixels(0, 0, 0x000000FF);  // red
    rgb.SetPixels(1, 0, 0x00326496);  // 150, 100, 50
    rgb.SetTransparentColor(0x00326496);
    EXPECT_EQ(rgb.TransparencyMode(), ptmBit);
    QImage target(2, 1, QImage::Format_RGB32);
    target.fill(background);
    rgb.DrawOnImage(target, QRect(0, 0, 2, 1));
    EXPECT_EQ(target.pixel(0, 0), qRgb(255, 0, 0));
    // The key's red is 150 and the background's 200, so this pixel would differ if the key colour
    // were painted instead of left out.
    EXPECT_EQ(target.pixel(1, 0), background);

    // Palette alphas: {0} is a key colour, {0, 128} blends.
    TPNGObject pal(COLOR_PALETTE, 8, 2, 1);
    pal.SetPalette({qRgb(0, 255, 0), qRgb(255, 0, 0)});
    // At 8 bits a palette picture has one byte a pixel, so the indexes are written straight into
    // the row.
    pal.GetScanline(0)[0] = 0;
    pal.GetScanline(0)[1] = 1;
    pal.SetTransparentColor(0x0000FF00);
    EXPECT_EQ(pal.TransparencyMode(), ptmBit);
    // Three steps turn the key colour into blended alphas: entry 1 gets its value, the chunk's
    // data grows to cover both entries, and the key flag is cleared. After them the mode is
    // ptmPartial instead of ptmBit.
    pal.ChunkList().ItemFromClass<TChunktRNS>()->AlphaValues[1] = 128;
    pal.ChunkList().ItemFromClass<TChunktRNS>()->ResizeData(2);
    pal.ChunkList().ItemFromClass<TChunktRNS>()->KeyTransparency = false;
    EXPECT_EQ(pal.TransparencyMode(), ptmPartial);
    QImage white(2, 1, QImage::Format_RGB32);
    white.fill(Qt::white);
    pal.DrawOnImage(white, QRect(0, 0, 2, 1));
    // Entry 0 has alpha 0, so white stays exactly white: (255·255 + 255) div 256 is 255.
    EXPECT_EQ(white.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(white.pixel(1, 0), qRgb(255, 127, 127));  // (255·128 + 255·127 + 255) div 256, (0·128 + 255·127 + 255) div 256

    // A palette that lacks the colour keeps no transparency.
    TPNGObject miss(COLOR_PALETTE, 8, 1, 1);
    miss.SetPalette({qRgb(1, 2, 3)});
    miss.SetTransparentColor(0x00FFFFFF);
    // The colour was not found in the palette, so there must be no tRNS chunk at all, not merely
    // an ineffective one.
    EXPECT_EQ(miss.ChunkList().ItemFromClass<TChunktRNS>(), nullptr);
    EXPECT_EQ(miss.TransparencyMode(), ptmNone);

    TPNGObject alpha(COLOR_RGBALPHA, 8, 1, 1);
    // Colour types with an alpha channel of their own take no key colour; PNG does not allow a
    // tRNS chunk beside one.
    EXPECT_THROW(alpha.SetTransparentColor(0), EPNGCannotChangeTransparent);
    TPNGObject greyAlpha(COLOR_GRAYSCALEALPHA, 8, 1, 1);
    EXPECT_THROW(greyAlpha.SetTransparentColor(0), EPNGCannotChangeTransparent);
}

TEST(PNGImageTest, CreateAlphaAndPicturesOfEveryFormatRoundTrip)
{
    QTemporaryDir dir;
    TPNGObject rgb(COLOR_RGB, 8, 3, 2);
    rgb.SetPixels(2, 1, 0x00123456);
    rgb.CreateAlpha();
    const QString path = dir.path() + QStringLiteral("/alpha.png");
    WriteFileBytes(path, Save(rgb));
    RunTool(QStringLiteral("pngcheck"), {QStringLiteral("-v"), path});
    const QJsonObject o = Decode({path}).begin()->second;
    EXPECT_EQ(o.value(QStringLiteral("colortype")).toInt(), COLOR_RGBALPHA);
    const QString pixels = o.value(QStringLiteral("pixels")).toString();
    // A pixel is 8 hex digits with the alpha in the last two, at offset 6. The 3 by 2 picture has
    // 48 digits, so six alphas are checked.
    for (int i = 6; i < pixels.size(); i += 8)
        EXPECT_EQ(pixels.mid(i, 2), "ff");

    // Pictures of every format, taken and saved, load back with their pixels.
    QImage source(9, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            source.setPixel(x, y, qRgb(x * 28, y * 50, (x * y * 13) & 0xFF));
    struct Kind {
        QImage image;
        int bits;
    };
    QImage mono = source.convertToFormat(QImage::Format_Mono);
    QImage indexed = source.convertToFormat(QImage::Format_Indexed8);
    QImage sixteen = indexed;
    // The old indexes may point past the shortened table, so all pixels are set anew below. The
    // highest index is 8 + 4 = 12, inside the 16 entries. The change does not reach indexed, as
    // QImage copies shared data on writing.
    sixteen.setColorTable(indexed.colorTable().mid(0, 16));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            sixteen.setPixel(x, y, (x + y) % 16);
    const Kind kinds[] = {{mono, 1}, {sixteen, 4}, {indexed, 8}, {source, 24}, {source.convertToFormat(QImage::Format_ARGB32), 32}};
    for (const Kind& k : kinds) {
        TPNGObject png;
        png.AssignImage(k.image, k.bits, false, 0);
        TPNGObject back;
        TMemoryStream s;
        png.SaveToStream(&s);
        s.SetPosition(0);
        back.LoadFromStream(&s);
        // Turned to RGB32 so that the indexed pictures give colours to compare instead of palette
        // positions.
        const QImage want = k.image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x) {
                const QRgb w = want.pixel(x, y);
                EXPECT_EQ(back.GetPixels(x, y), quint32(qRed(w) | qGreen(w) << 8 | qBlue(w) << 16)) << k.bits << " " << x << "," << y;
            }
        // Up to 8 bits the picture stays a palette one. The 32-bit source becomes plain RGB and
        // gets no alpha channel in this call.
        EXPECT_EQ(back.GetHeader()->HeaderData.ColorType, k.bits < 16 ? COLOR_PALETTE : COLOR_RGB);
    }
}

// ---- as a graphic of the picture system --------------------------------------------------------

TEST(PNGImageTest, PicturesKnowPngBySignatureAndExtension)
{
    RegisterPNGGraphic();
    RegisterPNGGraphic();  // once is enough
    EXPECT_EQ(GraphicClassForExtension(QStringLiteral("PNG")), TPNGObject::StaticClass());
    EXPECT_EQ(GraphicSignatures()[1].GraphicClass, TJPEGImage::StaticClass());
    EXPECT_EQ(GraphicSignatures()[2].GraphicClass, TPNGObject::StaticClass());  // right after JPEG's
    // The eight bytes of the signature are enough to recognise the format; no chunk has to follow.
    EXPECT_EQ(GraphicClassForData(QByteArray("\x89PNG\r\n\x1A\n", 8)), TPNGObject::StaticClass());
    const QByteArray file = ReadFileBytes(PngFiles::Get().Fixtures() + QStringLiteral("/rgba8-7x5.png"));
    EXPECT_EQ(GraphicClassForData(file), TPNGObject::StaticClass());
    TPicture picture;
    TMemoryStream in;
    in.WriteBuffer(file);
    in.SetPosition(0);
    ASSERT_TRUE(picture.LoadFromStreamBySignature(&in));
    ASSERT_TRUE(picture.Graphic()->Is<TPNGObject>());
    EXPECT_EQ(picture.Width(), 7);
    EXPECT_TRUE(picture.Graphic()->Transparent());
    // Through the picture's data form and back.
    TMemoryStream data;
    picture.WriteData(&data);
    data.SetPosition(0);
    TPicture again;
    again.ReadData(&data);
    // The class has to come back from the data as well, because the cast in the next check relies
    // on it.
    ASSERT_TRUE(again.Graphic()->Is<TPNGObject>());
    EXPECT_EQ(RgbaHex(*static_cast<TPNGObject*>(again.Graphic())), RgbaHex(*static_cast<TPNGObject*>(picture.Graphic())));
}

TEST(PNGImageTest, DrawsOnCanvasesAndTradesWithBitmaps)
{
    // A half-transparent red pixel over white on a picture canvas: the blend exactly.
    TPNGObject red(COLOR_RGBALPHA, 8, 1, 1);
    red.SetPixels(0, 0, 0x000000FF);
    red.GetAlphaScanline(0)[0] = 128;
    QImage white(3, 3, QImage::Format_RGB32);
    white.fill(Qt::white);
    {
        // The canvas lives in a block of its own, so that painting on the image has ended before
        // its pixels are read.
        QtCanvas canvas(&white, ckImage);
        red.Draw(&canvas, QRect(1, 1, 1, 1), false);
    }
    EXPECT_EQ(white.pixel(1, 1), qRgb(255, 127, 127));
    EXPECT_EQ(white.pixel(0, 0), qRgb(255, 255, 255));

    // To a bitmap: an alpha picture gives 24 bits blended over the bitmap's white.
    TBitmap bitmap;
    red.AssignTo(&bitmap);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    // The top byte is masked out, since a 24-bit bitmap has no alpha of its own to compare.
    EXPECT_EQ(bitmap.Image().pixel(0, 0) & 0xFFFFFF, qRgb(255, 127, 127) & 0xFFFFFF);

    // From bitmaps of every depth: the same pixels after a save and a load.
    for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
        TBitmap source;
        source.SetPixelFormat(format);
        source.SetSize(6, 4);
        source.Canvas()->Brush()->SetColor(clRed);
        // Fills the left half of the two upper rows, so the picture has two areas to tell apart;
        // the rest stays as SetSize made it and is compared with the bitmap's own pixels.
        source.Canvas()->FillRect(QRect(0, 0, 3, 2));
        TPNGObject png;
        png.Assign(&source);
        TPNGObject back;
        TMemoryStream s;
        png.SaveToStream(&s);
        s.SetPosition(0);
        back.LoadFromStream(&s);
        // A bitmap of few bits holds its palette's colours.
        const QImage want = source.Palette().isEmpty() || format >= pf15bit
                                ? source.Image()
                                : source.Image().convertToFormat(QImage::Format_Indexed8, source.Palette());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                const QRgb w = want.pixel(x, y);
                // QImage has red in bits 16 to 23 and GetPixels in the lowest byte, so the
                // expected value is put together again from its parts.
                EXPECT_EQ(back.GetPixels(x, y), quint32(qRed(w) | qGreen(w) << 8 | qBlue(w) << 16)) << format << " " << x << "," << y;
            }
    }
}
