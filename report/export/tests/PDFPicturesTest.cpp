// Pictures in the PDF and the exported page against the preview's own drawing, read back by
// poppler's tools, qpdf and ImageMagick.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "platform/graphics/QtCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"
#include "report/core/CheckBoxView.h"
#include "report/core/MemoView.h"
#include "report/export/tests/PDFTestTools.h"

using namespace pdftest;

namespace {

using ViewList = std::vector<std::unique_ptr<TfrxView>>;

// A memo with a hatched brush: it goes into the PDF as a picture.
std::unique_ptr<TfrxMemoView> Hatched(Extended l, Extended t, Extended w, Extended h)
{
    auto memo = std::make_unique<TfrxMemoView>(nullptr);
    memo->SetBounds(l, t, w, h);
    memo->SetText(QStringLiteral("logo"));
    // The sharing test changes this colour on one memo to get a picture that differs from the
    // others by colour alone.
    memo->SetColor(clAqua);
    memo->SetBrushStyle(bsDiagCross);
    return memo;
}

// pdfimages -list: one row per image drawn (page, width, height, object number).
struct ImageRow
{
    // Object is the number of the image object in the file: two rows with the same number are one
    // stored image drawn twice.
    int Page, Width, Height, Object;
};
// Runs pdfimages -list and turns its table into rows, in the order listed. The password goes in as
// the user password, and is left out when empty. A picture stored other than as a JPEG fails the
// running test but still gets its row.
std::vector<ImageRow> ListImages(const QString &file, const QString &password = QString())
{
    QStringList args{QStringLiteral("-list")};
    if (!password.isEmpty())
        args << QStringLiteral("-upw") << password;
    const QString out = QString::fromUtf8(RunTool(Tool("pdfimages"), args << file));
    std::vector<ImageRow> rows;
    // The table starts with a heading line and a ruler of dashes, which are dropped.
    for (const QString &line : out.split(u'\n').mid(2)) {
        // The columns are padded with runs of spaces; simplified() makes each run one space, so
        // the split gives one field per column.
        const QStringList f = line.simplified().split(u' ');
        // The text after the last newline is empty and splits into a single empty field, so it is
        // passed over here. The check also keeps f[10] within range.
        if (f.size() < 12)
            continue;
        // Field 2 is the kind of image and field 8 its encoding; a soft mask would be listed as
        // smask and fail here.
        EXPECT_EQ(f[2], QStringLiteral("image"));
        EXPECT_EQ(f[8], QStringLiteral("jpeg"));
        rows.push_back({f[0].toInt(), f[3].toInt(), f[4].toInt(), f[10].toInt()});
    }
    return rows;
}

// A view that fails half-way through drawing itself.
class FailingView : public TfrxView
{
public:
    using TfrxView::TfrxView;
    // Paints the left half red and then throws, so something is already on the canvas when the
    // exception leaves. A DrawWidth of 100 gives 50 pixels of red.
    void Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override
    {
        BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
        canvas->Brush()->SetColor(clRed);
        canvas->FillRect(QRect(DrawLeft, DrawTop, DrawWidth / 2, DrawHeight));
        throw Exception(QStringLiteral("drawing failed"));
    }
};

} // namespace

// Draws one aqua picture four times and one yellow picture once over three pages: a and b on page
// 1, c on page 2, the yellow one and then a again on page 3. Equal pictures on one page share an
// image object; a later page gets an object of its own, filled with the JPEG bytes encoded before.
TEST(PDFPictures, SharedWithinAPageNewOnTheNext)
{
    QTemporaryDir dir;
    auto pdf = FixedExport();
    pdf->FileName = dir.filePath(QStringLiteral("pictures.pdf"));
    // Each picture drawn alike is encoded once a run, however many pages show it.
    int encoded = 0;
    // The capture copies the present encoder before the assignment replaces it, so the wrapper
    // counts the call and then hands over to the real one.
    pdf->EncodeJpeg = [&encoded, encode = pdf->EncodeJpeg](TBitmap &bitmap, int quality) {
        ++encoded;
        return encode(bitmap, quality);
    };
    // The three differ in position alone, which must not count when pictures are compared.
    auto a = Hatched(40, 40, 100, 50), b = Hatched(40, 300, 100, 50), c = Hatched(200, 200, 100, 50);
    auto other = Hatched(40, 40, 100, 50);
    // Same place and size as a, so the colour has to be enough to make it a new picture.
    other->SetColor(clYellow);
    ASSERT_TRUE(Walk(*pdf, 3, [&](TfrxReportPage *, int index) {
        if (index == 0) {
            pdf->ExportObject(a.get());
            pdf->ExportObject(b.get());
        } else if (index == 1) {
            pdf->ExportObject(c.get());
        } else {
            pdf->ExportObject(other.get());
            pdf->ExportObject(a.get());
        }
    }));
    EXPECT_EQ(encoded, 2);
    EXPECT_EQ(QpdfCheck(pdf->FileName), "");
    const std::vector<ImageRow> rows = ListImages(pdf->FileName);
    // The rows follow the drawing order: 0 and 1 on page 1, 2 on page 2, 3 and 4 on page 3. The
    // test stops here on a wrong count, because the indices below could run out of range.
    ASSERT_EQ(rows.size(), 5u);
    // Scale 1 for a hatched memo: one pixel more than its size each way.
    for (const ImageRow &row : rows) {
        EXPECT_EQ(row.Width, 101);
        EXPECT_EQ(row.Height, 51);
    }
    EXPECT_EQ(rows[0].Object, rows[1].Object);
    // Page 2 shows the same picture through a new object.
    EXPECT_NE(rows[2].Object, rows[0].Object);
    EXPECT_EQ(rows[2].Page, 2);
    EXPECT_NE(rows[3].Object, rows[4].Object);
    EXPECT_EQ(rows[4].Page, 3);
    const QByteArray bytes = ReadFileBytes(pdf->FileName);
    // These count the resource dictionaries that open with the given image name. Names starting
    // again at Im0 on every page would give more than one here.
    EXPECT_EQ(bytes.count("/XObject << /Im0 "), 1);
    EXPECT_EQ(bytes.count("/XObject << /Im1 "), 1);
    // One image object on page 1, one on page 2 and two on page 3 make four for five drawings.
    EXPECT_EQ(bytes.count("/Subtype /Image"), 4);
    // The pages' copies of the first picture are the same JPEG, the other picture's another.
    QList<QByteArray> jpegs;
    const QString stem = dir.filePath(QStringLiteral("img"));
    // With -j the JPEG data is written out as stored, one file per drawing, named img-000.jpg to
    // img-004.jpg; hence the number padded to three digits below.
    RunTool(Tool("pdfimages"), {QStringLiteral("-j"), pdf->FileName, stem});
    for (int k = 0; k < 5; ++k)
        jpegs.append(ReadFileBytes(stem + QStringLiteral("-%1.jpg").arg(k, 3, 10, QLatin1Char('0'))));
    // Drawings 0, 2 and 4 are the aqua memo on pages 1, 2 and 3; drawing 3 is the yellow one.
    EXPECT_EQ(jpegs[0], jpegs[2]);
    EXPECT_EQ(jpegs[0], jpegs[4]);
    EXPECT_NE(jpegs[0], jpegs[3]);
}

// Exports the same hatched memo with and without a user password, renders both files and expects
// equal pixels. A picture encrypted with the wrong key would not decode to the same image.
TEST(PDFPictures, ProtectedPicturesRenderAsUnprotected)
{
    QTemporaryDir dir;
    QStringList pngs;
    // The open file comes first, so pngs[0] is the unprotected rendering.
    for (const QString &password : {QString(), QStringLiteral("secret")}) {
        auto pdf = FixedExport();
        pdf->UserPassword = password;
        pdf->FileName = dir.filePath(password.isEmpty() ? QStringLiteral("open.pdf") : QStringLiteral("locked.pdf"));
        auto memo = Hatched(40, 40, 200, 80);
        ASSERT_TRUE(Walk(*pdf, 1, [&](TfrxReportPage *, int) { pdf->ExportObject(memo.get()); }));
        EXPECT_EQ(QpdfCheck(pdf->FileName, password), "");
        EXPECT_EQ(ListImages(pdf->FileName, password).size(), 1u);
        // With -singlefile pdftoppm adds .png to the stem and no page number, so the images are
        // open.pdf-r.png and locked.pdf-r.png.
        const QString stem = pdf->FileName + QStringLiteral("-r");
        QStringList args{QStringLiteral("-r"), QStringLiteral("48"), QStringLiteral("-png"),
                         QStringLiteral("-singlefile")};
        if (!password.isEmpty())
            args << QStringLiteral("-upw") << password;
        RunTool(Tool("pdftoppm"), args << pdf->FileName << stem);
        pngs << stem + QStringLiteral(".png");
    }
    const QImage open(pngs[0]), locked(pngs[1]);
    // Two images that failed to load are both null and compare equal, so this check keeps the
    // comparison from passing on nothing.
    ASSERT_FALSE(open.isNull());
    EXPECT_EQ(open, locked);
}

// A view that throws while drawing does not stop the export: the walk succeeds and the file holds
// one picture. An exception from the JPEG encoder does stop it: the walk returns false and the
// message lands in the error list. Either way the view's frame must end as it began.
TEST(PDFPictures, DrawingFailureKeepsWhatWasDrawnEncodingFailureIsReported)
{
    QTemporaryDir dir;
    auto pdf = FixedExport();
    pdf->FileName = dir.filePath(QStringLiteral("failing.pdf"));
    FailingView view(nullptr);
    view.SetBounds(40, 40, 100, 40);
    view.Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftTop});
    // Read again after both exports, to show that the frame is left as it was even when an
    // exception cuts the work short.
    view.Frame()->SetWidth(2);
    ASSERT_TRUE(Walk(*pdf, 1, [&](TfrxReportPage *, int) { pdf->ExportObject(&view); }));
    EXPECT_EQ(QpdfCheck(pdf->FileName), "");
    ASSERT_EQ(ListImages(pdf->FileName).size(), 1u);
    EXPECT_EQ(view.Frame()->Width(), 2);

    auto broken = FixedExport();
    broken->FileName = dir.filePath(QStringLiteral("broken.pdf"));
    broken->EncodeJpeg = [](TBitmap &, int) -> QByteArray { throw Exception(QStringLiteral("JPEG error: injected")); };
    QStringList errors;
    // The same view is used, so its own exception comes first and is swallowed again; the
    // encoder's message must be the single entry in the list.
    EXPECT_FALSE(Walk(*broken, 1, [&](TfrxReportPage *, int) { broken->ExportObject(&view); }, &errors));
    EXPECT_EQ(errors, QStringList{QStringLiteral("JPEG error: injected")});
    EXPECT_EQ(view.Frame()->Width(), 2);
    // The frame's sides carry widths of their own, so one of them is checked as well.
    EXPECT_EQ(view.Frame()->LeftLine()->Width(), 2);
}

// ---- the exported page against the preview ---------------------------------------------------

namespace {

// Shared by the preview and the exported page; two different values would add to the measured
// distance over the whole page. As it is not white, a background that was not drawn would show
// too.
constexpr TColor PageColour = TColor(0xE0F8FF);

// The fixture page's views: text in both families, aligned, rotated, shadowed, underlined and
// struck; lines with arrows; every shape; check boxes; a picture.
ViewList FixtureViews()
{
    // The order matters to the test: views 0 to 2 must be the unrotated memos of a single word,
    // because the end of the test casts them to memos and looks their text up as words.
    ViewList views;
    // Adds a memo and returns a plain pointer for further settings. The vector owns the memo; the
    // pointer stays good when the vector grows, because the unique_ptr moves and the memo does
    // not.
    auto memo = [&](const QString &text, Extended l, Extended t, Extended w, Extended h, const QString &face,
                    TfrxHAlign align) {
        auto m = std::make_unique<TfrxMemoView>(nullptr);
        m->SetBounds(l, t, w, h);
        m->SetText(text);
        m->Font()->SetName(face);
        m->Font()->SetSize(14);
        m->HAlign = align;
        TfrxMemoView *raw = m.get();
        views.push_back(std::move(m));
        return raw;
    };
    // The text box is narrowed by the shadow width even without a shadow: 0 here, so that these
    // words can be held against the layout's.
    memo(QStringLiteral("Left"), 60, 60, 300, 30, QStringLiteral("Arial"), haLeft)->Frame()->SetShadowWidth(0);
    memo(QStringLiteral("Right"), 60, 100, 300, 30, QStringLiteral("Arial"), haRight)->Frame()->SetShadowWidth(0);
    memo(QStringLiteral("Centre"), 60, 140, 300, 30, QStringLiteral("DejaVu Serif"), haCenter)
        ->Frame()
        ->SetShadowWidth(0);
    // A box taller than it is wide, so the text turned by 90 degrees runs along its long side.
    TfrxMemoView *turned = memo(QStringLiteral("Turned"), 60, 200, 40, 160, QStringLiteral("Arial"), haCenter);
    turned->SetRotation(90);
    turned->VAlign = vaCenter;
    TfrxMemoView *under = memo(QStringLiteral("Underlined words"), 400, 150, 300, 30, QStringLiteral("Times New Roman"),
                               haLeft);
    under->Font()->SetStyle(TFontStyles{fsUnderline});
    TfrxMemoView *struck = memo(QStringLiteral("Struck words"), 400, 190, 300, 30, QStringLiteral("Courier New"),
                                haRight);
    struck->Font()->SetStyle(TFontStyles{fsStrikeOut, fsBold});
    TfrxMemoView *several = memo(QStringLiteral("One line\nand another one\nand a third"), 400, 240, 300, 90,
                                 QStringLiteral("DejaVu Sans"), haLeft);
    several->Font()->SetColor(clNavy);
    TfrxMemoView *framed = memo(QStringLiteral("Framed and shadowed"), 400, 60, 300, 60,
                                QStringLiteral("DejaVu Sans"), haCenter);
    framed->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    framed->Frame()->SetDropShadow(true);
    framed->SetColor(clYellow);
    framed->VAlign = vaCenter;

    auto line = [&](Extended l, Extended t, Extended w, Extended h, bool start, bool end, bool solid) {
        auto v = std::make_unique<TfrxLineView>(nullptr);
        // Horizontal and vertical lines have one extent of 0; of the three below, the line of 150
        // by 120 is the one that becomes diagonal.
        v->Diagonal = w != 0 && h != 0;
        v->SetBounds(l, t, w, h);
        v->ArrowStart = start;
        v->ArrowEnd = end;
        v->ArrowSolid = solid;
        v->Frame()->SetWidth(2);
        views.push_back(std::move(v));
    };
    line(150, 400, 250, 0, true, true, false);
    line(450, 380, 0, 150, false, true, true);
    line(520, 380, 150, 120, true, false, true);

    // Seven shapes 80 wide with gaps of 15: the first starts at 60, the last at 60 + 6 * 95 = 630.
    Extended x = 60;
    for (TfrxShapeKind kind : {skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1,
                               skDiagonal2}) {
        auto shape = std::make_unique<TfrxShapeView>(nullptr);
        shape->SetBounds(x, 600, 80, 60);
        shape->Shape = kind;
        // The ellipse has no fill, so the page colour must show through it.
        shape->SetColor(kind == skEllipse ? clNone : clSilver);
        x += 95;
        views.push_back(std::move(shape));
    }
    // (An unchecked box writes nothing at all, while the preview draws its frame.)
    auto box = std::make_unique<TfrxCheckBoxView>(nullptr);
    box->SetBounds(60, 720, 30, 30);
    box->CheckStyle = csCheck;
    box->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    views.push_back(std::move(box));
    views.push_back(Hatched(200, 720, 200, 80));
    return views;
}

// The page as the preview draws it at 96 dots per inch: the page's own drawing, then the views.
QImage PreviewImage(const ViewList &views, QSize size, int shift)
{
    // The size is that of the rendered PDF page, so that the two images can be compared pixel by
    // pixel. A shift other than 0 moves the page and its views together by that many pixels.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    auto page = A4Page();
    // Paper, margins and colour have to match the exported page; a difference here would be
    // measured as a drawing error.
    page->SetSizeAndDimensions(9, 210, 297);
    page->RightMargin = 10;
    page->BottomMargin = 10;
    page->SetColor(PageColour);
    {
        // The inner block ends the canvas before the image is returned.
        QtCanvas canvas(&image, ckImage);
        page->Draw(&canvas, 1, 1, shift, shift);
        for (const auto &v : views)
            v->Draw(&canvas, 1, 1, shift, shift);
    }
    return image;
}

} // namespace

// Exports the fixture page, renders it and measures its distance from the preview's drawing of the
// same views, once in place and once shifted. Then the horizontal positions of three words are
// held against the text layout, which is a finer check than the image distance.
TEST(PDFPictures, ExportedPageLooksLikeThePreview)
{
    // Not a temporary directory: the PDF and the three PNG files are not removed by the test and
    // can be looked at after a failure.
    const QString dir = QStringLiteral(KILNAR_ARTEFACTS_DIR);
    ViewList views = FixtureViews();
    auto pdf = FixedExport();
    pdf->FileName = dir + QStringLiteral("/pdf-fixture.pdf");
    ASSERT_TRUE(Walk(
        *pdf, 1,
        [&](TfrxReportPage *, int) {
            for (const auto &v : views)
                pdf->ExportObject(v.get());
        },
        nullptr,
        [](TfrxReportPage *page) {
            // The same margins and colour as in PreviewImage; change them in both places.
            page->RightMargin = 10;
            page->BottomMargin = 10;
            page->SetColor(PageColour);
        }));
    EXPECT_EQ(QpdfCheck(pdf->FileName), "");

    const QString exported = dir + QStringLiteral("/pdf-fixture-export");
    RunTool(Tool("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
                               QStringLiteral("-singlefile"), pdf->FileName, exported});
    const QImage rendered(exported + QStringLiteral(".png"));
    ASSERT_FALSE(rendered.isNull());
    const QString preview = dir + QStringLiteral("/pdf-fixture-preview.png");
    const QString shifted = dir + QStringLiteral("/pdf-fixture-preview-shifted.png");
    ASSERT_TRUE(PreviewImage(views, rendered.size(), 0).save(preview));
    ASSERT_TRUE(PreviewImage(views, rendered.size(), 2).save(shifted));
    // The shifted preview is the counter-check: if it passed too, the threshold would be too loose
    // to notice a misplaced page.
    const double good = Rmse(exported + QStringLiteral(".png"), preview);
    const double bad = Rmse(exported + QStringLiteral(".png"), shifted);
    // Fixed once from a good pair (0.081: anti-aliasing, the page colour's coarser conversion, the
    // tick drawn as a path, text baselines placed a few pixels lower than the preview's); the
    // preview shifted by 2 pixels gives 0.099.
    constexpr double threshold = 0.09;
    EXPECT_LT(good, threshold);
    EXPECT_GT(bad, threshold);
    RecordProperty("rmse", std::to_string(good));
    std::cout << "RMSE good " << good << " shifted " << bad << std::endl;

    // Words of the aligned memos lie within 1 point of where the text layout puts them.
    const QByteArray xml = RunTool(Tool("pdftotext"), {QStringLiteral("-bbox-layout"), pdf->FileName,
                                                       QStringLiteral("-")});
    // Keyed by the word's text, so a word that occurs twice keeps its last position. The three
    // looked up below occur once each in the fixture.
    QHash<QString, std::pair<double, double>> words;
    QXmlStreamReader reader(xml);
    // readNextStartElement() returns false at a closing tag as well as at the end; the second
    // condition keeps the loop going until the document is read through.
    while (reader.readNextStartElement() || !reader.atEnd()) {
        if (reader.isStartElement() && reader.name() == QLatin1String("word")) {
            const double x0 = reader.attributes().value(QLatin1String("xMin")).toDouble();
            const double x1 = reader.attributes().value(QLatin1String("xMax")).toDouble();
            words.insert(reader.readElementText(), {x0, x1});
        } else if (!reader.isStartElement()) {
            reader.readNext();
        }
    }
    for (int k = 0; k < 3; ++k) {
        auto *memo = static_cast<TfrxMemoView *>(views[size_t(k)].get());
        RecordingCanvas canvas;
        // Scale 1 and no offset, so the recorded bounds are in the units that pdf->X() turns into
        // points on the page.
        memo->Draw(&canvas, 1, 1, 0, 0);
        QRect bounds;
        for (const TCanvasRecord &r : canvas.Records())
            if (r.Text == memo->Text().trimmed())
                bounds = r.Bounds;
        ASSERT_FALSE(bounds.isNull()) << canvas.Text().toStdString();
        ASSERT_TRUE(words.contains(memo->Text().trimmed()));
        const auto [x0, x1] = words.value(memo->Text().trimmed());
        EXPECT_NEAR(x0, pdf->X(bounds.left()), 1) << memo->Text().toStdString();
        // QRect::right() is the last column inside the rectangle: left 60 and width 300 give 359,
        // and the edge is at 360.
        EXPECT_NEAR(x1, pdf->X(bounds.right() + 1), 1) << memo->Text().toStdString();
    }
}

// A view named _pagebackground is left out unless Background is set, while Logo is exported with
// Background off. The width shows the scale of the picture: 100 + 1 = 101 at scale 1, and 3 * 100
// + 3 = 303 when print-optimised.
TEST(PDFPictures, PageBackgroundViewAndPrintOptimizedScale)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *Name;
        bool Background;
        bool PrintOptimized;
        int Images;
        int Width;
    };
    // A plain view with a solid brush: scale 1, or 3 when print-optimised (one pixel per scale
    // unit more than the size).
    const Case cases[] = {{"_pagebackground", false, false, 0, 0},
                          {"_pagebackground", true, false, 1, 101},
                          {"Logo", false, false, 1, 101},
                          {"Logo", false, true, 1, 303}};
    for (const Case &c : cases) {
        auto pdf = FixedExport();
        // Each round writes over the same file, so it has to be listed before the next export.
        pdf->FileName = dir.filePath(QStringLiteral("background.pdf"));
        pdf->Background = c.Background;
        pdf->PrintOptimized = c.PrintOptimized;
        TfrxView view(nullptr);  // no kind the export writes itself: drawn as a picture
        view.SetName(QString::fromLatin1(c.Name));
        view.SetBounds(40, 40, 100, 40);
        ASSERT_TRUE(Walk(*pdf, 1, [&](TfrxReportPage *, int) { pdf->ExportObject(&view); }));
        const std::vector<ImageRow> rows = ListImages(pdf->FileName);
        ASSERT_EQ(int(rows.size()), c.Images) << c.Name;
        // The case without pictures has no rows[0] to look at.
        if (c.Images)
            EXPECT_EQ(rows[0].Width, c.Width) << c.Name << c.PrintOptimized;
    }
}
