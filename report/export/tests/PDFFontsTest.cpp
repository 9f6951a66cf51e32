/*
 * Checks font handling and link output of the PDF export through its visible results. Text runs,
 * PDF font names, font matching and substitution are compared with literal expectations.
 * Collection splitting is checked on a two-font file that fontTools builds and reads back, so that
 * test needs python3 at /usr/bin with fontTools installed. The last test exports one page to
 * memory and searches the resulting bytes for link annotations.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/graphics/Sfnt.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/tests/ScopedEnv.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"
#include "report/export/PDFCipher.h"
#include "report/export/PDFFonts.h"
#include "report/core/MemoView.h"
#include "report/export/tests/PDFTestTools.h"

using namespace pdftest;

namespace {

// Flattens runs to "level:text" joined by bars, so a single string comparison covers order, level
// and text together. An empty list gives an empty string, which is what the empty input case
// expects.
QString RunsText(const QList<TfrxPDFRun> &runs)
{
    QStringList parts;
    for (const TfrxPDFRun &r : runs)
        parts << QStringLiteral("%1:%2").arg(r.Level).arg(r.RunText);
    return parts.join(u'|');
}

} // namespace

TEST(PDFFontRuns, BidiRunsComeInVisualOrder)
{
    struct Case
    {
        const char *text;
        bool rtl;
        const char *runs;
    };
    // Even levels read left to right, odd ones right to left. With rtl set, the Latin words of the
    // fourth case rise to level 2 and "def", last in the string, comes first because it stands
    // leftmost. The spaces between the words take the paragraph's level 1 and so stay with the
    // Hebrew run. Characters inside a run keep their logical order; only the runs are reordered.
    const Case cases[] = {
        {"abc", false, "0:abc"},
        {"", false, ""},
        {"abc אבג def", false, "0:abc |1:אבג|0: def"},
        {"abc אבג def", true, "2:def|1: אבג |2:abc"},
        {"אבג 123 דה", true, "1: דה|2:123|1:אבג "},
        // A change of script is a run of its own, with the same level.
        {"Привет world", false, "0:Привет |0:world"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RunsText(frxPDFVisualRuns(QString::fromUtf8(c.text), c.rtl)).toStdString(), c.runs) << c.text;
}

TEST(PDFFontNames, DelimitersStylesAndHighBytesAreEscaped)
{
    // Fixes the ANSI code page so that the Cyrillic name has known bytes: in 1251 the first letter
    // of "Шрифт" is D8, written as #D8. It has to stay in scope while the names are built.
    ScopedEnv codepage("KILNAR_ANSI_CODEPAGE", "1251");
    struct Case
    {
        const char *name;
        TFontStyles style;
        const char *pdfName;
    };
    // Underline leaves no trace in the name, and "MS UI Gothic" gets no style suffix even when
    // bold and italic are both asked for. The number sign is escaped too, as #23, since it
    // introduces the escapes.
    const Case cases[] = {
        {"Arial", {}, "Arial"},
        {"Arial", {fsBold, fsItalic}, "Arial,BoldItalic"},
        {"Arial", {fsItalic, fsUnderline}, "Arial,Italic"},
        {"Times New Roman", {fsBold}, "Times#20New#20Roman,Bold"},
        {"MS UI Gothic", {fsBold, fsItalic}, "MS#20UI#20Gothic"},
        {"A(b)%<c>[d]{e}/f#", {}, "A#28b#29#25#3Cc#3E#5Bd#5D#7Be#7D#2Ff#23"},
        {"Шрифт", {}, "#D8#F0#E8#F4#F2"},
    };
    for (const Case &c : cases) {
        auto font = Font(QString::fromUtf8(c.name), c.style);
        EXPECT_EQ(TfrxPDFFont(font.get()).GetFontName().toStdString(), c.pdfName) << c.name;
    }
}

TEST(PDFFontNames, AFontMatchesByExactNameAndStyleUnlessSimulated)
{
    auto arial = Font(QStringLiteral("Arial"));
    TfrxPDFFont pdfArial(arial.get());
    EXPECT_TRUE(pdfArial.Matches(Font(QStringLiteral("Arial")).get()));
    // Family names are compared case-sensitively here, unlike the lookup for simulated styles
    // below, which accepts "ms ui GOTHIC".
    EXPECT_FALSE(pdfArial.Matches(Font(QStringLiteral("arial")).get()));
    EXPECT_FALSE(pdfArial.Matches(Font(QStringLiteral("Arial"), {fsBold}).get()));
    EXPECT_TRUE(pdfArial.IsSubstitute());
    auto gothic = Font(QStringLiteral("MS UI Gothic"), {fsItalic});
    TfrxPDFFont pdfGothic(gothic.get());
    // For a family with simulated styles the style is left out of the match, so an italic font
    // also serves a request for bold underlined.
    EXPECT_TRUE(pdfGothic.Matches(Font(QStringLiteral("MS UI Gothic"), {fsBold, fsUnderline}).get()));
    EXPECT_TRUE(frxPDFFontNeedsStyleSimulation(QStringLiteral("ms ui GOTHIC")));
    auto dejavu = Font(QStringLiteral("DejaVu Sans"));
    EXPECT_FALSE(TfrxPDFFont(dejavu.get()).IsSubstitute());
}

TEST(PDFFontFiles, AFaceOfACollectionIsCutOutAsAFontOfItsOwn)
{
    const auto fileOf = [](const char *family) {
        const FontFileRef ref = FontResolver::Resolve(QString::fromLatin1(family), {});
        return ref.File;
    };
    const QString sans = fileOf("DejaVu Sans"), serif = fileOf("Times New Roman");
    QTemporaryDir dir;
    const QString ttc = dir.filePath("pair.ttc");
    // The order of the arguments sets the face indexes: sans becomes face 0 and serif face 1,
    // which the checks below rely on.
    RunTool(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys\nfrom fontTools.ttLib import TTFont\nfrom fontTools.ttLib.ttCollection import "
                            "TTCollection\nc = TTCollection()\nc.fonts = [TTFont(sys.argv[1]), TTFont(sys.argv[2])]\n"
                            "c.save(sys.argv[3])\n"),
             sans, serif, ttc});
    const QByteArray collection = ReadFileBytes(ttc);
    ASSERT_TRUE(collection.startsWith("ttcf"));
    const QByteArray face = SfntFace(collection, 1);
    ASSERT_FALSE(face.isEmpty());
    // The cut face goes through a file because the script opens it by path. In that script
    // checkChecksums=2 makes fontTools raise an error on a bad checksum instead of only warning,
    // and the slices leave out bytes 8 to 11 of head.
    const QString out = dir.filePath("face1.ttf");
    WriteFileBytes(out, face);
    // fontTools reads the cut face as the collection's second font, tables equal (head but for its
    // whole-font checksum adjustment) and every checksum right.
    const QByteArray report =
        RunTool(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral(
                     "import sys\nfrom fontTools.ttLib import TTFont\nfrom fontTools.ttLib.ttCollection import "
                     "TTCollection\na = TTFont(sys.argv[1], checkChecksums=2)\nb = TTCollection(sys.argv[2]).fonts[1]\n"
                     "assert a.getGlyphOrder() == b.getGlyphOrder()\nassert sorted(a.reader.keys()) == "
                     "sorted(b.reader.keys())\n"
                     "for t in b.reader.keys():\n"
                     "    x, y = a.reader[t], b.reader[t]\n"
                     "    if t == 'head':\n        x, y = x[:8] + x[12:], y[:8] + y[12:]\n"
                     "    assert x == y, t\nprint(a['name'].getDebugName(1))\n"),
                 out, ttc});
    // The printed family shows that face 1 was cut rather than face 0, and also which font the
    // request for "Times New Roman" resolves to. Trimming removes the newline that print adds.
    EXPECT_EQ(report.trimmed(), QByteArray("Liberation Serif"));
    // Indexes count from zero, so 2 is the first one past the end of this pair, and it gives an
    // empty result.
    EXPECT_TRUE(SfntFace(collection, 2).isEmpty());
    // A single font is its own face 0, and has no other.
    const QByteArray single = ReadFileBytes(sans);
    EXPECT_EQ(SfntFace(single, 0), single);
    EXPECT_TRUE(SfntFace(single, 1).isEmpty());
    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end. The 12 bytes stop right after the font count, with no face offset
    // following, and the result is an empty table list.
    EXPECT_TRUE(SfntTables(QByteArray("ttcf\0\1\0\0\0\0\0\9", 12), 0).isEmpty());
}

TEST(PDFExportObjects, OnlyPrintableViewsUnlessAskedAndLinksOnlyWithAURL)
{
    QTemporaryDir dir;
    for (bool notPrintable : {false, true}) {
        auto pdf = FixedExport();
        pdf->ExportNotPrintable = notPrintable;
        pdf->Stream = nullptr;
        TMemoryStream stream;
        pdf->Stream = &stream;
        // Only the first two views get a URL. The third stays without one, so any link it produced
        // would show up in the count at the end.
        TfrxMemoView shown(nullptr), hidden(nullptr), plain(nullptr);
        shown.URL = QStringLiteral("http://a.example/");
        hidden.URL = QStringLiteral("http://b.example/");
        hidden.Printable = false;
        ASSERT_TRUE(Walk(*pdf, 1, [&](TfrxReportPage *page, int) {
            pdf->ExportObject(page);  // not a view: ignored
            pdf->ExportObject(&plain);
            pdf->ExportObject(&shown);
            pdf->ExportObject(&hidden);
        }));
        EXPECT_TRUE(stream.Bytes().contains("/URI (http://a.example/)"));
        EXPECT_EQ(stream.Bytes().contains("/URI (http://b.example/)"), notPrintable);
        // The count complements the URL searches: one link for the shown view, two once the
        // non-printable view is let through, and none from the page or the view without a URL.
        EXPECT_EQ(stream.Bytes().count("/Subtype /Link"), notPrintable ? 2 : 1);
    }
}
