/*
 * Pins down the arithmetic from point size to pixel height, the properties and change events of
 * fonts, pens and brushes, the choice of a font file for a face name, and the text measurements
 * taken from it. The parts build on each other: MulDiv rounds the heights, the height gives the
 * pixels per em, and those scale the advances. The expected file names and widths depend on the
 * Liberation and DejaVu fonts being installed.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <thread>

#include "platform/graphics/FontEngine.h"
#include "platform/graphics/GraphicsObjects.h"

TEST(MulDiv, RoundsHalvesAwayFromZero)
{
    EXPECT_EQ(MulDiv(10, 96, 72), 13);
    EXPECT_EQ(MulDiv(8, 96, 72), 11);
    // -13 * 72 / 96 is -9.75, which rounds to -10; the exact halves below, 1.5 and -1.5, become 2
    // and -2.
    EXPECT_EQ(MulDiv(-13, 72, 96), -10);
    EXPECT_EQ(MulDiv(3, 1, 2), 2);
    EXPECT_EQ(MulDiv(-3, 1, 2), -2);
    // A zero divisor yields -1 instead of a division fault.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST(Font, DefaultsAndSizeHeightTable)
{
    TFont f;
    EXPECT_EQ(f.Name(), "Tahoma");
    EXPECT_EQ(f.Size(), 8);
    EXPECT_EQ(f.Color(), clWindowText);
    EXPECT_EQ(f.Charset(), 1);
    EXPECT_EQ(f.PixelsPerInch(), 96);
    struct Case
    {
        int height;
        int size;
    } cases[] = {{-13, 10}, {-16, 12}, {-11, 8}, {13, -10}};
    // Size is -Height * 72 / 96, rounded: -11 gives 8.25 and so 8, and a positive height of 13
    // gives a negative size of -10.
    for (const Case& c : cases) {
        f.SetHeight(c.height);
        EXPECT_EQ(f.Size(), c.size) << c.height;
    }
    f.SetSize(10);
    EXPECT_EQ(f.Height(), -13);
    f.SetPixelsPerInch(600);
    f.SetSize(10);
    // 10 points at 600 dots per inch are 10 * 600 / 72 = 83.33 pixels, so the height is -83.
    EXPECT_EQ(f.Height(), -83);
}

TEST(Font, AssignKeepsPointsAcrossResolutionsAndTellsOnce)
{
    TFont screen;
    screen.SetName("Arial");
    screen.SetSize(10);
    screen.SetStyle({fsBold, fsUnderline});
    screen.SetColor(clRed);
    TFont printer;
    printer.SetPixelsPerInch(600);
    int changes = 0;
    printer.OnChange = [&](TObject*) { ++changes; };
    printer.Assign(&screen);
    // Name, size, style and colour all differ from the printer font's defaults, yet the listener
    // must hear of the whole assignment once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(printer.Name(), "Arial");
    EXPECT_EQ(printer.Size(), 10);
    EXPECT_EQ(printer.Height(), -83);
    EXPECT_EQ(printer.Style(), TFontStyles({fsBold, fsUnderline}));
    EXPECT_EQ(printer.Color(), clRed);

    TFont same;
    same.SetHeight(-14);
    TFont copy;
    copy.Assign(&same);
    // Going through points would lose a pixel of accuracy: -14 is 10.5 points, rounded to 11, and
    // 11 points are 14.67 pixels, which would come back as -15.
    EXPECT_EQ(copy.Height(), -14);  // same resolution: the height itself, not the rounded points

    changes = 0;
    printer.SetColor(clBlue);
    printer.SetColor(clBlue);
    printer.SetSize(12);
    // Setting the same blue a second time is no change, so just the first SetColor and SetSize
    // count.
    EXPECT_EQ(changes, 2);
}

TEST(Font, PublishedInTheLibraryOrder)
{
    TFont f;
    QStringList names;
    for (const TPropInfo* p : GetPropList(&f))
        names.append(p->Name);
    EXPECT_EQ(names, QStringList({"Charset", "Color", "Height", "Name", "Pitch", "Size", "Style"}));
    // Size follows from Height and the resolution, so only Height is stored; setting Height to -16
    // below therefore moves Size to 12.
    EXPECT_FALSE(IsStoredProp(&f, "Size"));
    EXPECT_TRUE(IsStoredProp(&f, "Height"));
    SetOrdProp(&f, "Height", -16);
    EXPECT_EQ(GetOrdProp(&f, "Size"), 12);
    EXPECT_EQ(GetSetProp(&f, "Style"), "");
    SetSetProp(&f, "Style", "[fsBold,fsItalic]");
    EXPECT_EQ(f.Style(), TFontStyles({fsBold, fsItalic}));
}

TEST(PenAndBrush, PublishedDefaults)
{
    TPen pen;
    TBrush brush;
    QStringList names;
    for (const TPropInfo* p : GetPropList(&pen)) {
        names.append(p->Name);
        EXPECT_TRUE(p->IsDefaultValue(&pen)) << p->Name.toStdString();
    }
    EXPECT_EQ(names, QStringList({"Color", "Mode", "Style", "Width"}));
    for (const TPropInfo* p : GetPropList(&brush))
        EXPECT_TRUE(p->IsDefaultValue(&brush)) << p->Name.toStdString();
    EXPECT_EQ(GetEnumProp(&pen, "Mode"), "pmCopy");
    EXPECT_EQ(GetOrdProp(&brush, "Color"), clWhite);

    int changes = 0;
    brush.OnChange = [&](TObject*) { ++changes; };
    brush.SetStyle(bsClear);
    brush.SetColor(clRed);  // a colour makes a clear brush solid, in one change
    EXPECT_EQ(brush.Style(), bsSolid);
    EXPECT_EQ(changes, 2);
}

TEST(FontResolver, WindowsFacesAndFallbacks)
{
    struct Case
    {
        QString name;
        TFontStyles style;
        QString file;
    } cases[] = {
        {"Arial", {}, "LiberationSans-Regular.ttf"},
        {"arial", {fsBold}, "LiberationSans-Bold.ttf"},
        {"Arial", {fsBold, fsItalic}, "LiberationSans-BoldItalic.ttf"},
        {"Times New Roman", {fsItalic}, "LiberationSerif-Italic.ttf"},
        {"Courier New", {}, "LiberationMono-Regular.ttf"},
        {"Courier New", {fsBold, fsItalic}, "LiberationMono-BoldItalic.ttf"},
        {"Tahoma", {}, "DejaVuSans.ttf"},
        {"Wingdings", {}, "DejaVuSans.ttf"},
        {"", {}, "DejaVuSans.ttf"},
        {"Tahoma", {fsBold}, "DejaVuSans-Bold.ttf"},
    };
    // Matching ignores case, a face without a counterpart falls back to DejaVu Sans, and each bold
    // case has to find a real bold file.
    for (const Case& c : cases) {
        const FontFileRef ref = FontResolver::Resolve(c.name, c.style);
        EXPECT_EQ(QFileInfo(ref.File).fileName(), c.file) << c.name.toStdString();
        EXPECT_FALSE(ref.SimulateBold);
    }
    EXPECT_EQ(FontResolver::ResolveFamily("Liberation Serif"), "Liberation Serif");
}

TEST(FontMeasure, ArialTenPointAtSixHundredDpi)
{
    TFont f;
    f.SetName("Arial");
    f.SetPixelsPerInch(600);
    f.SetSize(10);
    const FontInstance font(f);
    EXPECT_EQ(font.Ppem(), 83);
    EXPECT_EQ(font.Advances("a").value(0), 46);
    EXPECT_EQ(font.Height(), 93);
    const TTextMetric m = font.Metrics();
    EXPECT_EQ(m.Ascent + m.Descent, 93);
    // The internal leading is the cell height less the em: 93 - 83 = 10.
    EXPECT_EQ(m.InternalLeading, 10);

    int running[3];
    font.CumulativeExtents("aaa", running);
    EXPECT_EQ(running[2], 3 * 46);
    EXPECT_EQ(font.Width("aaa"), 138);

    // A positive height is the cell height.
    f.SetHeight(93);
    // This is the reverse of the sizing above: a cell of 93 pixels has to lead back to 83 pixels
    // per em.
    EXPECT_EQ(FontInstance(f).Ppem(), 83);
}

TEST(FontMeasure, MissingGlyphAndSurrogatePairs)
{
    TFont f;
    f.SetName("Arial");
    f.SetSize(10);
    const FontInstance font(f);
    const FontFace* face = font.Face();
    EXPECT_EQ(face->GlyphIndex(0x4E2D), 0u);  // no CJK in the face: its missing glyph, no fallback
    // The emoji takes two UTF-16 units, so with the x there are three advances. The first unit
    // carries the width of glyph 0, the missing glyph, and the second is 0, which keeps the list
    // aligned with the string's indexes.
    const QList<int> adv = font.Advances(QString::fromUcs4(U"\U0001F600x"));
    ASSERT_EQ(adv.size(), 3);
    EXPECT_EQ(adv[1], 0);
    EXPECT_EQ(adv[0], font.Size()->ScaleY(face->GlyphDesignAdvance(0)));
    EXPECT_GT(face->FileData().size(), 10000);
    EXPECT_EQ(face->Outline().UnitsPerEm, 2048);
}

TEST(FontMeasure, AdvancesAreTheSameFromManyThreads)
{
    TFont font;
    font.SetName("Times New Roman");
    font.SetHeight(-37);  // a size no other test measures: every block is built under contention
    const FontInstance instance(font);
    QString text;
    for (char16_t c = 0x20; c < 0x600; ++c)
        text += QChar(c);
    // The vector gets its full size before the threads start, so each thread writes its own
    // element and no reallocation moves them.
    std::vector<QList<int>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { results[t] = instance.Advances(text); });
    for (auto& th : threads)
        th.join();
    for (int t = 1; t < 4; ++t)
        EXPECT_EQ(results[t], results[0]);
    // Measuring again after the threads are done shows that what they built together still gives
    // the same widths.
    EXPECT_EQ(results[0], instance.Advances(text));
}

TEST(FontResolver, AMissingStyleIsSimulatedAndMeasuredSo)
{
    // DejaVu Sans has no italic file unless the extra package is installed: either a real oblique
    // file is chosen, or the regular one with simulated italic.
    const FontFileRef italic = FontResolver::Resolve("Tahoma", {fsItalic});
    const QString file = QFileInfo(italic.File).fileName();
    // The flag has to agree with the file chosen: a real slanted file must not be slanted again,
    // and an upright one must be.
    EXPECT_EQ(italic.SimulateItalic, !file.contains("Oblique") && !file.contains("Italic")) << file.toStdString();

    // Simulated bold widens every advance by the same amount wherever it is measured.
    EXPECT_EQ(SimulatedBoldExtra(13), 1);
    EXPECT_EQ(SimulatedBoldExtra(83), 3);
}
