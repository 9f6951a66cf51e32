/*
 * Runs the PDF writer on small documents and checks the finished files, byte by byte and through
 * other PDF readers. A test sets the filter's fields, lets Walk take it through the pages with a
 * callback that draws, and reads the file once the run is over, because the page tree, the catalog
 * and the cross-reference table come last. Helpers turn the output of pdffonts and pdftotext into
 * lists that can be compared, while Probe and qpdf look at the structure. PutText draws a single
 * line; ExportObject writes a whole view, which can also carry a link.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/rtl/SafeFiles.h"
#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/export/PDFCipher.h"
#include "report/export/tests/PDFTestTools.h"

using namespace pdftest;

namespace {

// The writer ends its lines with CR LF, and the expected text is written with plain \n to stay
// readable. The conversion reads a C string, so it stops at a zero byte; binary stream data has to
// be added outside it.
QByteArray Crlf(const char *text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

// The xref offsets and startxref masked: the probe checks them against the objects.
QByteArray MaskOffsets(QByteArray bytes)
{
    // Only entries in use match. The first table entry, "0000000000 65535 f", is left as it is and
    // stays part of the comparison.
    static const QRegularExpression offset(QStringLiteral("\\d{10} 00000 n"));
    static const QRegularExpression start(QStringLiteral("startxref\r\n\\d+\r\n"));
    // Latin-1 maps each byte to one character and back, so compressed stream bytes come through
    // the text replacement unchanged.
    QString text = QString::fromLatin1(bytes);
    text.replace(offset, QStringLiteral("OFFSET 00000 n"));
    text.replace(start, QStringLiteral("startxref\r\nSTART\r\n"));
    return text.toLatin1();
}

} // namespace

// Object 1, the page tree, is numbered before anything is written, since each page names it as its
// parent, but it goes out after the pages, when its list of kids is known. The order in the file
// is therefore 2 (content), 3 (page), 1 (page tree), 4 (information) and 5 (catalog).
TEST(PDFDocument, OneEmptyPageIsTheFiveObjectsInWritingOrder)
{
    QTemporaryDir dir;
    for (bool compressed : {false, true}) {
        auto pdf = FixedExport();
        pdf->Compressed = compressed;
        pdf->FileName = dir.filePath(compressed ? "packed.pdf" : "plain.pdf");
        ASSERT_TRUE(Walk(*pdf, 1, nullptr));
        const QByteArray bytes = ReadFileBytes(pdf->FileName);
        EXPECT_EQ(pdf->DocumentId, MD5String(QByteArray("{0123ABCD-4567-89EF-0123-456789ABCDEF}")));
        // The 11 compressed bytes are 2 of zlib header, 5 of a final stored block (its type, the
        // length 0 and the complement FFFF) and 4 of checksum, which is 1 for no data. /Length
        // counts them, /Length1 the 0 bytes before packing.
        QByteArray expected = Crlf("%PDF-1.5\n"
                                   "2 0 obj\n");
        // An empty page's content compressed: the zlib header, an empty stored block and the checksum.
        expected += compressed ? Crlf("<< /Filter /FlateDecode /Length 11 /Length1 0 >>\nstream\n") +
                                     QByteArray("x\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01", 11) + "\r\n"
                               : Crlf("<< /Length 0 >>\nstream\n");
        // Text strings are UTF-16 in hexadecimal after the mark FEFF: "Z" is 005A, and an empty
        // title is the mark alone. The table has six entries for five objects because it begins
        // with the free entry 0, hence /Size 6.
        expected += Crlf("endstream\n"
                         "endobj\n"
                         "3 0 obj\n<<\n/Type /Page\n/Parent 1 0 R\n/MediaBox [0 0 595.28 841.89 ]\n"
                         "/Resources <<\n/Font << >>\n/ProcSet [/PDF /Text /ImageC ]\n>>\n/Contents 2 0 R\n>>\nendobj\n"
                         "1 0 obj\n<<\n/Type /Pages\n/Kids [3 0 R ]\n/Count 1\n>>\nendobj\n"
                         "4 0 obj\n<<\n/Title <FEFF>\n"
                         "/Author <FEFF005A006F0076006100520069007A006F007A0061>\n"
                         "/Subject <FEFF005A006F0076006100520069007A006F007A0061002000500044004600200065007800700"
                         "06F00720074>\n"
                         "/Keywords <FEFF>\n/Creator <FEFF>\n/Producer <FEFF>\n"
                         "/CreationDate (D:20260304050607)\n/ModDate (D:20260304050607)\n>>\nendobj\n"
                         "5 0 obj\n<<\n/Type /Catalog\n/Pages 1 0 R\n/PageMode /UseNone\n/ViewerPreferences <<\n"
                         "/PrintScaling /None\n>>\n>>\nendobj\n"
                         "xref\n0 6\n0000000000 65535 f\n"
                         "OFFSET 00000 n\nOFFSET 00000 n\nOFFSET 00000 n\nOFFSET 00000 n\nOFFSET 00000 n\n"
                         "trailer\n<<\n/Size 6\n/Root 5 0 R\n/Info 4 0 R\n");
        expected += "/ID [<" + pdf->DocumentId.toLatin1() + "><" + pdf->DocumentId.toLatin1() + ">]\r\n";
        expected += Crlf(">>\nstartxref\nSTART\n%%EOF\n");
        EXPECT_EQ(MaskOffsets(bytes), expected) << (compressed ? "compressed" : "plain");
        const QJsonObject probe = Probe(pdf->FileName);
        EXPECT_EQ(probe["xref_errors"].toArray().size(), 0) << QJsonDocument(probe).toJson().toStdString();
        EXPECT_EQ(QpdfCheck(pdf->FileName), "");
    }
}

namespace {

QString Text(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

// pdffonts' rows: name, type, encoding, emb, sub, uni.
QList<QStringList> PdfFonts(const QString &file, const QStringList &extra = {})
{
    QList<QStringList> rows;
    const QStringList lines = Text(RunTool(Tool("pdffonts"), extra + QStringList{file})).split(u'\n');
    for (int k = 2; k < lines.size(); ++k) {
        const QString &line = lines[k];
        if (line.trimmed().isEmpty())
            continue;
        // The name may hold blanks; the columns after it are fixed: type (two words), encoding,
        // emb, sub, uni, object, generation.
        QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        // Counted from the end because only the name varies in length. "DejaVu Sans CID TrueType
        // Identity-H yes no yes 5 0" has 10 parts: 10 - 8 leaves two for the name, parts 2 and 3
        // are the type and part 4 the encoding. In the resulting row, index 3 says whether the
        // font is embedded, which later tests read.
        const int n = int(parts.size());
        rows.append({parts.mid(0, n - 8).join(u' '), parts[n - 8] + u' ' + parts[n - 7], parts[n - 6], parts[n - 5],
                     parts[n - 4], parts[n - 3]});
    }
    return rows;
}

QString Compact(const QJsonValue &value)
{
    return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
}

QStringList PdfTextLines(const QString &file, const QStringList &extra = {})
{
    QStringList lines = Text(RunTool(Tool("pdftotext"), extra + QStringList{file, QStringLiteral("-")}))
                            .split(u'\n', Qt::SkipEmptyParts);
    // pdftotext ends a page with a form feed, so the text of page two begins with "\fProtected
    // text". Trimming takes the form feed off with the blanks, and lines left empty by it are
    // removed below.
    for (QString &line : lines)
        line = line.trimmed();
    lines.removeAll(QStringLiteral("\f"));
    lines.removeAll(QString());
    return lines;
}

} // namespace

TEST(PDFDocument, InformationAndViewerPreferencesReadBack)
{
    QTemporaryDir dir;
    auto pdf = FixedExport();
    pdf->FileName = dir.filePath("info.pdf");
    pdf->Title = QStringLiteral("Отчёт (Kilnar)");
    pdf->Keywords = QStringLiteral("drying, kiln");
    pdf->Creator = QStringLiteral("Kilnar");
    pdf->Producer = QStringLiteral("Kilnar PDF");
    pdf->HideToolbar = pdf->FitWindow = pdf->CenterWindow = true;
    // Turning this on removes an entry rather than adding one: the default writes "/PrintScaling
    // /None", and the expected dictionary below has no such line.
    pdf->PrintScaling = true;
    ASSERT_TRUE(Walk(*pdf, 2, nullptr));
    const QString info = Text(RunTool(Tool("pdfinfo"), {QStringLiteral("-isodates"), pdf->FileName}));
    for (const char *line : {"Title:           Отчёт (Kilnar)", "Author:          ZovaRizoza",
                             "Subject:         ZovaRizoza PDF export", "Keywords:        drying, kiln",
                             "Creator:         Kilnar", "Producer:        Kilnar PDF", "Pages:           2",
                             "Page size:       595.28 x 841.89 pts (A4)", "CreationDate:    2026-03-04T05:06:07",
                             "ModDate:         2026-03-04T05:06:07"})
        EXPECT_TRUE(info.contains(QString::fromUtf8(line))) << line << "\n" << info.toStdString();
    const QByteArray bytes = ReadFileBytes(pdf->FileName);
    // /DisplayDocTitle goes with the title this document has; the untitled document in the first
    // test has no such entry. The comparison runs to the closing brackets, so an extra entry for
    // an option left off would break it.
    EXPECT_TRUE(bytes.contains(Crlf("/ViewerPreferences <<\n/DisplayDocTitle true\n/HideToolbar true\n"
                                    "/FitWindow true\n/CenterWindow true\n>>\n")));
}

TEST(PDFDocument, StartWithoutFileOrStreamWritesNothingAndAFolderJoinsDefaultPath)
{
    QTemporaryDir dir;
    auto pdf = FixedExport();
    pdf->DefaultPath = dir.path();
    // A folder alone is no target: with neither a file name nor a stream, Start refuses, and
    // Finish after that refusal must do nothing.
    EXPECT_FALSE(pdf->Start());
    pdf->Finish();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    pdf->FileName = QStringLiteral("named.pdf");
    ASSERT_TRUE(Walk(*pdf, 1, nullptr));
    EXPECT_EQ(pdf->FileName, dir.filePath("named.pdf"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("named.pdf")});

    // A temporary file named after the report.
    {
        support::ScopedTestEngine engine;
        TfrxReport report(nullptr);
        report.TemplateFileName = QStringLiteral("/data/reports/Kiln 3.fr3");
        pdf->Report = &report;
        pdf->ToTempFile = true;
        ASSERT_TRUE(Walk(*pdf, 1, nullptr));
        EXPECT_EQ(pdf->FileName, GetTemporaryFolder() + QStringLiteral("Kiln 3.pdf"));
        EXPECT_EQ(Probe(pdf->FileName)["pages"].toInt(), 1);
        QFile::remove(pdf->FileName);
        pdf->ToTempFile = false;
        // The report ends with this block while the filter lives on, so the pointer is cleared
        // before it would dangle.
        pdf->Report = nullptr;
    }

    // A caller's stream: offsets count from where the document starts in it.
    TMemoryStream stream;
    // Six bytes stand before the document. Were offsets counted from the start of the stream, each
    // would be 6 too high once the prefix is cut off, and the probe would list errors.
    stream.WriteBuffer(QByteArray("prefix"));
    pdf->FileName.clear();
    pdf->Stream = &stream;
    ASSERT_TRUE(Walk(*pdf, 1, nullptr));
    const QString file = dir.filePath("from-stream.pdf");
    WriteFileBytes(file, stream.Bytes().mid(6));
    EXPECT_EQ(Probe(file)["xref_errors"].toArray().size(), 0);
}

TEST(PDFDocument, FileErrorsAndAnExceptionInAPage)
{
    QTemporaryDir dir;
    auto pdf = FixedExport();
    pdf->FileName = dir.filePath("missing/folder/out.pdf");
    QStringList errors;
    EXPECT_FALSE(Walk(*pdf, 1, nullptr, &errors));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Cannot create file"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(pdf->FileName));

    // The walker still finishes the page under way and the document.
    pdf->FileName = dir.filePath("broken.pdf");
    errors.clear();
    auto arial = Font(QStringLiteral("Arial"));
    // The second page throws after its text is drawn. It is finished all the same and the third
    // never begins, which leaves two pages in a valid file.
    EXPECT_FALSE(Walk(*pdf, 3,
                      [&](TfrxReportPage *, int index) {
                          PutText(*pdf, *arial, QStringLiteral("Page"), 50, 700);
                          if (index == 1)
                              throw Exception(QStringLiteral("drawing failed"));
                      },
                      &errors));
    EXPECT_EQ(errors, QStringList{QStringLiteral("drawing failed")});
    EXPECT_EQ(QpdfCheck(pdf->FileName), "");
    EXPECT_EQ(Probe(pdf->FileName)["pages"].toInt(), 2);

    // A page still open when the run ends is finished by Finish, its content written.
    pdf->FileName = dir.filePath("open.pdf");
    ASSERT_TRUE(pdf->Start());
    auto page = A4Page();
    pdf->StartPage(page.get(), 0);
    PutText(*pdf, *arial, QStringLiteral("Left open"), 50, 700);
    pdf->Finish();
    EXPECT_EQ(QpdfCheck(pdf->FileName), "");
    EXPECT_EQ(Probe(pdf->FileName)["pages"].toInt(), 1);
    EXPECT_EQ(PdfTextLines(pdf->FileName), QStringList{QStringLiteral("Left open")});
}

// A disk that fills while the document is written: the export fails naming the reason, the file
// that was there stays as it was and no temporary file is left, wherever the disk runs out (the
// header, a page's content, the fonts or the cross-reference table at the end).
TEST(PDFDocument, FullDiskFailsTheExportAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.pdf");
    auto pdf = FixedExport();
    pdf->FileName = path;
    auto arial = Font(QStringLiteral("Arial"));
    const auto fill = [&](TfrxReportPage *, int index) {
        for (int line = 0; line < 40; ++line)
            PutText(*pdf, *arial, QStringLiteral("Page %1, line %2").arg(index + 1).arg(line), 50, 780 - line * 18);
    };
    ASSERT_TRUE(Walk(*pdf, 3, fill));
    const qint64 whole = QFileInfo(path).size();
    ASSERT_GT(whole, 1000);
    WriteFileBytes(path, "old");
    // Room for 0 bytes fails at once; 10 bytes hold just the line "%PDF-1.5" with its line end;
    // half the size stops in the middle; the last two stop at the very end, one of them a single
    // byte short.
    for (const qint64 room : {qint64(0), qint64(10), whole / 2, whole - 10, whole - 1}) {
        SCOPED_TRACE(room);
        QStringList errors;
        {
            ScopedSafeFileFault full({room});
            EXPECT_FALSE(Walk(*pdf, 3, fill, &errors));
        }
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << errors[0].toStdString();
        EXPECT_EQ(ReadFileBytes(path), "old");
        // Hidden files are listed too, or a leftover temporary file with a leading dot would go
        // unnoticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.pdf")});
    }
    // With room for it the document is written whole again.
    ASSERT_TRUE(Walk(*pdf, 3, fill));
    // The same filter object has failed five times by now, so an equal size also shows that no
    // state of a failed run was carried over.
    EXPECT_EQ(QFileInfo(path).size(), whole);
    EXPECT_EQ(QpdfCheck(path), "");
}

TEST(PDFFonts, CompositeFontsReadBackAsTheirText)
{
    QTemporaryDir dir;
    auto pdf = FixedExport();
    pdf->EmbeddedFonts = true;
    pdf->FileName = dir.filePath("fonts.pdf");
    auto arial = Font(QStringLiteral("Arial"));
    auto arialBold = Font(QStringLiteral("Arial"), {fsBold});
    auto arialItalic = Font(QStringLiteral("Arial"), {fsItalic});
    auto dejavu = Font(QStringLiteral("DejaVu Sans"));
    auto times = Font(QStringLiteral("Times New Roman"));
    // Both requests for this face end up as one font in the document: seven fonts are asked for
    // here, and the list of names further down has six.
    auto gothic = Font(QStringLiteral("MS UI Gothic"));
    auto gothicBold = Font(QStringLiteral("MS UI Gothic"), {fsBold});
    QString ligatures;
    ASSERT_TRUE(Walk(*pdf, 1, [&](TfrxReportPage *, int) {
        PutText(*pdf, *arial, QStringLiteral("Hello, World"), 50, 800);
        PutText(*pdf, *arialBold, QStringLiteral("Bold line"), 50, 760);
        PutText(*pdf, *arial, QStringLiteral("Привет, мир"), 50, 720);
        // PutText gives back the glyphs it drew, one character for each, which is how the joined
        // letters can be counted. Of the 12 characters, "ffi" becomes one glyph instead of three
        // and "fl" one instead of two, leaving 9.
        ligatures = PutText(*pdf, *dejavu, QStringLiteral("office float"), 50, 680);
        PutText(*pdf, *times, QStringLiteral("Times"), 50, 640);
        PutText(*pdf, *gothic, QStringLiteral("Gothic"), 50, 600);
        PutText(*pdf, *gothicBold, QStringLiteral("Gothic bold"), 50, 560);
        PutText(*pdf, *arialItalic, QStringLiteral("Italic"), 50, 520);
        PutText(*pdf, *dejavu, QString::fromUtf8("\U00010300\U00010301 old"), 50, 480);
    }));
    // DejaVu Sans joins "ffi" and "fl"; the text still reads back whole.
    EXPECT_EQ(ligatures.size(), 9);
    EXPECT_EQ(PdfTextLines(pdf->FileName),
              (QStringList{QStringLiteral("Hello, World"), QStringLiteral("Bold line"), QStringLiteral("Привет, мир"),
                           QStringLiteral("office float"), QStringLiteral("Times"), QStringLiteral("Gothic"),
                           QStringLiteral("Gothic bold"), QStringLiteral("Italic"),
                           QString::fromUtf8("\U00010300\U00010301 old")}));

    const QList<QStringList> fonts = PdfFonts(pdf->FileName);
    QStringList names;
    for (const QStringList &row : fonts) {
        names << row[0];
        // The columns after the name: embedded yes, subset no, a Unicode map yes. No subset means
        // the whole font file is in the document, which the MD5 comparison below relies on.
        EXPECT_EQ(row.mid(1), (QStringList{QStringLiteral("CID TrueType"), QStringLiteral("Identity-H"),
                                            QStringLiteral("yes"), QStringLiteral("no"), QStringLiteral("yes")}))
            << row.join(u' ').toStdString();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Arial"), QStringLiteral("Arial,Bold"), QStringLiteral("DejaVu Sans"),
                                  QStringLiteral("Times New Roman"), QStringLiteral("MS UI Gothic"),
                                  QStringLiteral("Arial,Italic")}));
    const QByteArray bytes = ReadFileBytes(pdf->FileName);
    // A blank cannot stand in a PDF name and is written as #20; pdffonts decodes it, so the raw
    // form has to be looked for in the bytes.
    EXPECT_TRUE(bytes.contains("/BaseFont /Times#20New#20Roman\r\n"));
    EXPECT_TRUE(bytes.contains("/BaseFont /MS#20UI#20Gothic\r\n"));

    EXPECT_EQ(QpdfCheck(pdf->FileName), "");
    const QJsonObject probe = Probe(pdf->FileName);
    EXPECT_EQ(probe["xref_errors"].toArray().size(), 0);
    const QJsonObject info = probe["fontinfo"].toObject();
    for (const char *name : {"/Arial", "/Arial,Bold", "/DejaVu Sans"}) {
        const QJsonObject font = info[QLatin1String(name)].toObject();
        ASSERT_FALSE(font.isEmpty()) << name;
        EXPECT_GT(font["fonttools_glyphs"].toInt(), 100) << name << font["fonttools_error"].toString().toStdString();
    }
    const auto fileMd5 = [](const QString &family, TFontStyles style) {
        const FontFileRef ref = FontResolver::Resolve(family, style);
        return MD5String(FontFace::Get(ref.File, ref.FaceIndex)->FileData());
    };
    EXPECT_EQ(info["/Arial"].toObject()["embedded_md5"].toString(), fileMd5(QStringLiteral("Arial"), {}));
    EXPECT_EQ(info["/Arial,Bold"].toObject()["embedded_md5"].toString(), fileMd5(QStringLiteral("Arial"), {fsBold}));
    // If both styles resolved to one file, the two comparisons above could not tell a mix-up of
    // regular and bold; this rules that out.
    EXPECT_NE(fileMd5(QStringLiteral("Arial"), {}), fileMd5(QStringLiteral("Arial"), {fsBold}));
    // Degrees, and the capital height (DejaVu Sans gives none in OS/2: the height of "H").
    const QJsonObject italic = info["/Arial,Italic"].toObject()["descriptor"].toObject();
    EXPECT_EQ(italic["/ItalicAngle"].toString(), QStringLiteral("-12"));
    for (const char *name : {"/Arial", "/DejaVu Sans"}) {
        const QJsonObject d = info[QLatin1String(name)].toObject()["descriptor"].toObject();
        // Descriptor heights count in thousandths of the em. An unscaled value would fall outside:
        // in a font of 2048 units to the em, 700 thousandths are about 1434 units.
        EXPECT_GT(d["/CapHeight"].toString().toInt(), 650) << name;
        EXPECT_LT(d["/CapHeight"].toString().toInt(), 760) << name;
        EXPECT_EQ(d["/ItalicAngle"].toString(), QStringLiteral("0")) << name;
    }
}

TEST(PDFFonts, RightToLeftLineIsInVisualOrder)
{
    QTemporaryDir dir;
    auto pdf = FixedExport();
    pdf->FileName = dir.filePath("hebrew.pdf");
    auto dejavu = Font(QStringLiteral("DejaVu Sans"));
    const QString hebrew = QString::fromUtf8("שלום עולם");
    QString glyphs;
    ASSERT_TRUE(Walk(*pdf, 1, [&](TfrxReportPage *, int) { glyphs = PutText(*pdf, *dejavu, hebrew, 50, 700, true); }));
    const FontFileRef ref = FontResolver::Resolve(QStringLiteral("DejaVu Sans"), {});
    const FontFace *face = FontFace::Get(ref.File, ref.FaceIndex);
    QString expected;
    // The logical text is walked from its last letter to its first, which is left to right on the
    // page for a purely right-to-left line. This works letter by letter because each one here has
    // a single glyph and nothing is joined.
    for (int k = int(hebrew.size()) - 1; k >= 0; --k)
        expected += QChar(char16_t(face->GlyphIndex(hebrew[k].unicode())));
    EXPECT_EQ(glyphs, expected);
    const QString text = PdfTextLines(pdf->FileName).join(u' ');
    for (QChar letter : hebrew)
        EXPECT_TRUE(text.contains(letter)) << text.toStdString();
}

TEST(PDFFonts, FontListsGrowByFirstUseAndGlyphsAreListedOnce)
{
    QTemporaryDir dir;
    auto pdf = FixedExport();
    pdf->FileName = dir.filePath("pages.pdf");
    auto arial = Font(QStringLiteral("Arial"));
    auto dejavu = Font(QStringLiteral("DejaVu Sans"));
    ASSERT_TRUE(Walk(*pdf, 4, [&](TfrxReportPage *, int index) {
        if (index == 1)
            PutText(*pdf, *arial, QStringLiteral("Hello Hello"), 50, 700);
        if (index == 2) {
            PutText(*pdf, *dejavu, QStringLiteral("Hello"), 50, 700);
            PutText(*pdf, *arial, QStringLiteral("Hello"), 50, 600);
        }
    }));
    const QJsonObject probe = Probe(pdf->FileName);
    QStringList fontLines;
    // A page is written with the fonts known by then: none on page one, and on page four both,
    // though it uses neither. /F0 stays Arial on page three even though DejaVu Sans is drawn first
    // there, because the index comes from the first use in the document.
    for (const QByteArray &line : ReadFileBytes(pdf->FileName).split('\n'))
        if (line.startsWith("/Font << "))
            fontLines << QString::fromLatin1(line.trimmed());
    // Object numbers: page 2's content 4, the Arial font 5, its page 6; page 3's content 7, DejaVu 8.
    EXPECT_EQ(fontLines.join(u'|').toStdString(),
              "/Font << >>|/Font << /F0 5 0 R >>|/Font << /F0 5 0 R /F1 8 0 R >>|/Font << /F0 5 0 R /F1 8 0 R >>");
    const QJsonObject arialInfo = probe["fontinfo"].toObject()["/Arial"].toObject();
    const QJsonObject widths = arialInfo["widths"].toObject();
    EXPECT_EQ(widths.size(), 5);  // H, e, l, o and the blank
    // The probe gives the number of times each glyph is listed. "Hello" is drawn three times with
    // Arial over two pages, and each glyph must still be listed once.
    for (const QString &gid : widths.keys())
        EXPECT_EQ(widths[gid].toInt(), 1) << gid.toStdString();
    const QString cmap = arialInfo["tounicode"].toString();
    EXPECT_TRUE(cmap.contains(QStringLiteral("5 beginbfchar")));
    EXPECT_EQ(cmap.count(QStringLiteral("/Ordering")), 1);
    // With the option off a font asked for by its own family is not embedded; Arial, drawn with
    // another family's glyphs, always is.
    for (const QStringList &row : PdfFonts(pdf->FileName))
        EXPECT_EQ(row[3], row[0] == u"Arial" ? QStringLiteral("yes") : QStringLiteral("no")) << row[0].toStdString();
}

// Characters the font has no glyph for (two emoji, a tab) draw the missing glyph: each reads back
// as itself, never as the first such character the document met, and the missing glyph is mapped
// to no text. A glyph two characters share (the blank and the no-break space) reads back as the
// character of each line.
TEST(PDFFonts, CharactersWithoutTheirOwnGlyphReadBackAsThemselves)
{
    QTemporaryDir dir;
    auto pdf = FixedExport();
    pdf->FileName = dir.filePath("notdef.pdf");
    const QStringList texts = {QString::fromUtf8("A😀B🌲C	D"), QStringLiteral("Tab	separated"),
                               QString::fromUtf8("🔥 fire"), QString::fromUtf8("1 234 and 5")};
    std::vector<std::unique_ptr<TfrxMemoView>> memos;
    for (int i = 0; i < texts.size(); ++i) {
        auto memo = std::make_unique<TfrxMemoView>(nullptr);
        memo->SetBounds(0, 40 * i, 400, 30);
        memo->SetText(texts[i]);
        memo->Font()->SetName(QStringLiteral("Arial"));
        memos.push_back(std::move(memo));
    }
    ASSERT_TRUE(Walk(*pdf, 1, [&](TfrxReportPage *, int) {
        for (auto &memo : memos)
            pdf->ExportObject(memo.get());
    }));
    QStringList expected;
    // The loop variable is a copy because replace changes the string itself. Tabs and no-break
    // spaces become blanks here and in the lines read back, so the comparison does not hang on
    // which kind of blank pdftotext prints.
    for (QString text : texts)
        expected << text.replace(u'\t', u' ').replace(QChar(0xA0), u' ');
    QStringList lines = PdfTextLines(pdf->FileName);
    for (QString &line : lines)
        line.replace(u'\t', u' ').replace(QChar(0xA0), u' ');
    EXPECT_EQ(lines, expected);
    const QString cmap = Probe(pdf->FileName)["fontinfo"].toObject()["/Arial"].toObject()["tounicode"].toString();
    EXPECT_FALSE(cmap.isEmpty());
    // "<0000> <FFFF>" is the code space; glyph 0 has no line of its own.
    EXPECT_EQ(cmap.count(QStringLiteral("<0000> <")), 1) << cmap.toStdString();
}

TEST(PDFFonts, ToUnicodeBlocksHoldAtMostAHundredGlyphs)
{
    QTemporaryDir dir;
    auto pdf = FixedExport();
    pdf->Compressed = false;
    pdf->FileName = dir.filePath("many.pdf");
    auto arial = Font(QStringLiteral("Arial"));
    QString text;
    // 0x21 to 0x7E are 94 characters and the 56 Cyrillic letters bring them to 150, each with a
    // glyph of its own. That fills one block of 100, the most a CMap allows, and leaves 50 for a
    // second.
    for (char16_t c = 0x21; c < 0x7F; ++c)
        text += QChar(c);
    for (char16_t c = 0x410; c < 0x410 + 56; ++c)
        text += QChar(c);
    ASSERT_TRUE(Walk(*pdf, 1, [&](TfrxReportPage *, int) {
        // One step serves two ends: k takes the next 30 characters and also moves the line down 30
        // points, giving five lines from 800 to 680.
        for (int k = 0; k < text.size(); k += 30)
            PutText(*pdf, *arial, text.mid(k, 30), 10, 800 - k);
    }));
    const QByteArray bytes = ReadFileBytes(pdf->FileName);
    EXPECT_TRUE(bytes.contains("\r\n100 beginbfchar\r\n"));
    EXPECT_TRUE(bytes.contains("\r\n50 beginbfchar\r\n"));
    EXPECT_EQ(PdfTextLines(pdf->FileName).join(QString()).toStdString(), text.toStdString());
    EXPECT_EQ(QpdfCheck(pdf->FileName), "");
}

TEST(PDFSecurityHandler, ProtectedDocumentsOpenWithTheirPasswordsOnly)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *user, *owner;
        TfrxPDFEncBits flags;
        const char *permission;
    };
    // The three rows cover both passwords, an owner password alone and a user password alone. The
    // permission is -64 plus 4, 8, 16 and 32 for printing, changing, copying and annotating: all
    // four give -4, and printing with copying gives -44.
    const Case cases[] = {{"reader", "keeper", {ePrint, eModify, eCopy, eAnnot}, "P = -4"},
                          {"", "keeper", {ePrint, eCopy}, "P = -44"},
                          {"reader", "", {}, "P = -64"}};
    for (const Case &c : cases) {
        auto pdf = FixedExport();
        pdf->Compressed = QByteArray(c.user).isEmpty();
        pdf->FileName = dir.filePath(QStringLiteral("%1-%2.pdf").arg(c.user, c.owner));
        pdf->UserPassword = QString::fromLatin1(c.user);
        pdf->OwnerPassword = QString::fromLatin1(c.owner);
        pdf->SetProtectionFlags(c.flags);
        pdf->Title = QStringLiteral("Secret (report)");
        pdf->EmbeddedFonts = true;
        // Contradicts the option set just above: for a protected document this one decides, and
        // the font must come out not embedded.
        pdf->EmbedFontsIfProtected = false;
        auto dejavu = Font(QStringLiteral("DejaVu Sans"));
        TfrxMemoView link(nullptr);
        link.URL = QString::fromUtf8("http://example.com/ä(");
        link.SetBounds(40, 40, 100, 20);
        ASSERT_TRUE(Walk(*pdf, 2, [&](TfrxReportPage *, int) {
            PutText(*pdf, *dejavu, QStringLiteral("Protected text"), 50, 700);
            pdf->ExportObject(&link);
        }));
        // The option is not changed by a protected run.
        EXPECT_TRUE(pdf->EmbeddedFonts);
        const QString label = pdf->FileName;
        const QString password = QString::fromLatin1(*c.user ? c.user : c.owner);
        const QString encryption =
            Text(RunTool(Tool("qpdf"), {QStringLiteral("--show-encryption"), QStringLiteral("--show-encryption-key"),
                                        QStringLiteral("--password=") + password, pdf->FileName}));
        for (const char *line : {"R = 3", c.permission})
            EXPECT_TRUE(encryption.contains(QLatin1String(line))) << line << "\n" << encryption.toStdString();
        // RC4 with a 16-byte key.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("Encryption key = [0-9a-f]{32}\n")).match(encryption).hasMatch())
            << encryption.toStdString();
        const QByteArray raw = ReadFileBytes(pdf->FileName);
        EXPECT_TRUE(raw.contains("/Filter /Standard\r\n/V 2\r\n/R 3\r\n/Length 128\r\n"));
        const QStringList both = {QString::fromLatin1(c.user), QString::fromLatin1(c.owner)};
        // In the second row the empty user password is not skipped, so the document is also opened
        // with no password given. In the third the empty owner password is.
        for (const QString &pw : both) {
            if (pw.isEmpty() && *c.user)
                continue;  // an empty owner password stands for the user's
            EXPECT_EQ(QpdfCheck(pdf->FileName, pw), "") << label.toStdString() << " " << pw.toStdString();
            const QString option = pw == QLatin1String(c.owner) ? QStringLiteral("-opw") : QStringLiteral("-upw");
            EXPECT_EQ(PdfTextLines(pdf->FileName, {option, pw}).join(u'|').toStdString(),
                      "Protected text|Protected text");
        }
        // A user password keeps out whoever does not know it; without one the document opens.
        if (!*c.user)
            EXPECT_EQ(PdfTextLines(pdf->FileName).join(u'|').toStdString(), "Protected text|Protected text");
        if (*c.user) {
            EXPECT_NE(RunToolCaptured(Tool("qpdf"),
                                      {QStringLiteral("--check"), QStringLiteral("--password=wrong"), pdf->FileName})
                          .exitCode,
                      0);
            EXPECT_NE(RunToolCaptured(Tool("pdftotext"), {QStringLiteral("-upw"), QStringLiteral("wrong"),
                                                          pdf->FileName, QStringLiteral("-")})
                          .exitCode,
                      0);
        }
        // Information strings decrypt to the options' texts; the font follows EmbedFontsIfProtected.
        const QStringList open = {*c.user ? QStringLiteral("-upw") : QStringLiteral("-opw"), password};
        const QString info = Text(
            RunTool(Tool("pdfinfo"), QStringList{QStringLiteral("-isodates")} + open + QStringList{pdf->FileName}));
        for (const char *line : {"Title:           Secret (report)", "Author:          ZovaRizoza",
                                 "CreationDate:    2026-03-04T05:06:07"})
            EXPECT_TRUE(info.contains(QLatin1String(line))) << line << "\n" << info.toStdString();
        const QList<QStringList> fonts = PdfFonts(pdf->FileName, open);
        ASSERT_EQ(fonts.size(), 1);
        EXPECT_EQ(fonts[0][3], QStringLiteral("no"));
        const QJsonObject probe = Probe(pdf->FileName, password);
        EXPECT_EQ(probe["xref_errors"].toArray().size(), 0);
        // The URI's bytes are encrypted like every string and read back percent-encoded.
        EXPECT_EQ(Compact(probe["annots"]).toStdString(),
                  R"([[0,"http://example.com/%C3%A4(",null],[1,"http://example.com/%C3%A4(",null]])");
        EXPECT_FALSE(raw.contains("example.com"));
    }
}

namespace {

// The links a page's views carry in the outline and link test.
const QStringList LinkTargets = {QStringLiteral("@2"), QStringLiteral("#there"), QStringLiteral("#missing"),
                                 QStringLiteral("@99"), QString::fromUtf8("http://exämple.com/a b(c\\d")};

} // namespace

TEST(PDFOutline, ItemsAndLinksPointAtTheWrittenPages)
{
    support::ScopedTestEngine engine;
    // The report builds its outline through this global factory during construction. It is set for
    // that one line and cleared right after, so reports made later are not affected, and the
    // static_cast below can count on the type.
    frxOutlineClass = [](TfrxCustomPreviewPages *pages) -> TfrxCustomOutline * { return new TestOutline(pages); };
    TfrxReport report(nullptr);
    frxOutlineClass = nullptr;
    auto *outline = static_cast<TestOutline *>(report.PreviewPages()->Outline());
    ASSERT_NE(outline, nullptr);
    using Item = TestOutline::Item;
    // Page numbers count from 0. "Late" sits under page 0 but points at page 3, and "Page 5" under
    // page 3 points at page 4, so a page range can keep a parent and lose its child, or the other
    // way round.
    outline->Root.Children = {Item{QStringLiteral("Page 1"), 0, 40, {Item{QStringLiteral("Detail"), 0, 200, {}},
                                                                     Item{QStringLiteral("Late"), 3, 0, {}}}},
                              Item{QStringLiteral("Page 3"), 2, 0, {}},
                              Item{QStringLiteral("Page 4"), 3, 100, {Item{QStringLiteral("Page 5"), 4, 0, {}}}},
                              Item{QStringLiteral("Page 6"), 5, 0, {}}};
    QTemporaryDir dir;
    struct Case
    {
        const char *pages;
        const char *outline;
        const char *annots;
    };
    // [title, page, depth]; [page, URI, destination page] of each annotation on pages 1 and 3.
    const char *uri = "\"http://ex%C3%A4mple.com/a b(c\\\\d\"";
    // For "3-4" the pages with index 2 and 3 are written as 0 and 1: "Page 5" falls away because
    // its page is not written, and "Late" falls with its parent although its own page is. "3,1"
    // writes in document order, not in the order typed. A link to a page left out keeps its
    // annotation but has no destination. Five targets give four annotations a page, as one of
    // "#missing" and "@99" leaves none.
    const Case cases[] = {
        {"",
         R"([["Page 1",0,0],["Detail",0,1],["Late",3,1],["Page 3",2,0],["Page 4",3,0],["Page 5",4,1],["Page 6",5,0]])",
         "[[0,null,1],[0,null,3],[0,null,null],[0,URI,null],[2,null,1],[2,null,3],[2,null,null],[2,URI,null]]"},
        {"3-4", R"([["Page 3",0,0],["Page 4",1,0]])", "[[0,null,null],[0,null,1],[0,null,null],[0,URI,null]]"},
        {"3,1", R"([["Page 1",0,0],["Detail",0,1],["Page 3",1,0]])",
         "[[0,null,null],[0,null,null],[0,null,null],[0,URI,null],[1,null,null],[1,null,null],[1,null,null],[1,URI,"
         "null]]"},
    };
    std::vector<std::unique_ptr<TfrxMemoView>> views;
    for (const QString &target : LinkTargets) {
        views.push_back(std::make_unique<TfrxMemoView>(nullptr));
        views.back()->URL = target;
        views.back()->SetBounds(40, 40 + 30 * int(views.size()), 200, 20);
    }
    for (const Case &c : cases) {
        auto pdf = FixedExport();
        pdf->Report = &report;
        pdf->Outline = true;
        pdf->PageNumbers = QString::fromLatin1(c.pages);
        pdf->FileName =
            dir.filePath(QStringLiteral("outline-%1.pdf").arg(QString::fromLatin1(c.pages).replace(u',', u'_')));
        // The outputs are filled in even for an unknown name, so "#missing" is refused only if the
        // caller goes by the return value.
        pdf->FindAnchor = [](const QString &name, int &page, int &top) {
            page = 3;
            top = 100;
            return name == u"there";
        };
        // The callback's index counts the pages of the report, not the written ones: for "3,1" the
        // views exported at index 0 and 2 are read back on pages 0 and 1.
        ASSERT_TRUE(Walk(*pdf, 6, [&](TfrxReportPage *, int index) {
            if (index == 0 || index == 2)
                for (const auto &view : views)
                    pdf->ExportObject(view.get());
        }));
        const QJsonObject probe = Probe(pdf->FileName);
        EXPECT_EQ(probe["xref_errors"].toArray().size(), 0) << c.pages;
        EXPECT_EQ(Compact(probe["outline"]).toStdString(), c.outline) << c.pages;
        EXPECT_EQ(Compact(probe["annots"]).toStdString(),
                  QString::fromLatin1(c.annots).replace(QStringLiteral("URI"), QLatin1String(uri)).toStdString())
            << c.pages;
        EXPECT_EQ(QpdfCheck(pdf->FileName), "") << c.pages;
        const QByteArray bytes = ReadFileBytes(pdf->FileName);
        EXPECT_TRUE(bytes.contains("/PageMode /UseOutlines\r\n/Outlines "));
        // The blank stays as it is, the ä is percent-encoded, and the bracket and the backslash
        // each get a backslash in front, as a literal PDF string needs.
        EXPECT_TRUE(bytes.contains("/URI (http://ex%C3%A4mple.com/a b\\(c\\\\d)\r\n"));
    }

    // An outline without items on written pages: no outline objects, the page mode stays.
    outline->Root.Children = {Item{QStringLiteral("Page 6"), 5, 0, {}}};
    auto pdf = FixedExport();
    pdf->Report = &report;
    pdf->Outline = true;
    pdf->PageNumbers = QStringLiteral("1");
    pdf->FileName = dir.filePath("no-outline.pdf");
    ASSERT_TRUE(Walk(*pdf, 6, nullptr));
    const QByteArray bytes = ReadFileBytes(pdf->FileName);
    // /ViewerPreferences follows the page mode directly, which shows that no /Outlines reference
    // was put between them. The search in the next line does not trip over /UseOutlines, since the
    // slash stands before "Use".
    EXPECT_TRUE(bytes.contains("/PageMode /UseOutlines\r\n/ViewerPreferences"));
    EXPECT_FALSE(bytes.contains("/Outlines"));
}
