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
    memo->SetColor(clAqua);
    memo->SetBrushStyle(bsDiagCross);
    return memo;
}

// pdfimages -list: one row per image drawn (page, width, height, object number).
struct ImageRow
{
    int Page, Width, Height, Object;
};
std::vector<ImageRow> ListImages(const QString &file, const QString &password = QString())
{
    QStringList args{QStringLiteral("-list")};
    if (!password.isEmpty())
        args << QStringLiteral("-upw") << password;
    const QString out = QString::fromUtf8(RunTool(Tool("pdfimages"), args << file));
    std::vector<ImageRow> rows;
    for (const QString &line : out.split(u'\n').mid(2)) {
        const QStringList f = line.simplified().split(u' ');
        if (f.size() < 12)
            continue;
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
    void Draw(TCanvas *canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override
    {
        BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
        canvas->Brush()->SetColor(clRed);
        canvas->FillRect(QRect(DrawLeft, DrawTop, DrawWidth / 2, DrawHeight));
        throw Exception(QStringLiteral("drawing failed"));
    }
};

} // namespace

TEST(PDFPictures, SharedWithinAPageNewOnTheNext)
{
    QTemporaryDir dir;
    auto pdf = FixedExport();
    pdf->FileName = dir.filePath(QStringLiteral("pictures.pdf"));
    auto a = Hatched(40, 40, 100, 50), b = Hatched(40, 300, 100, 50), c = Hatched(200, 200, 100, 50);
    ASSERT_TRUE(Walk(*pdf, 2, [&](TfrxReportPage *, int index) {
        if (index == 0) {
            pdf->ExportObject(a.get());
            pdf->ExportObject(b.get());
        } else {
            pdf->ExportObject(c.get());
        }
    }));
    EXPECT_EQ(QpdfCheck(pdf->FileName), "");
    const std::vector<ImageRow> rows = ListImages(pdf->FileName);
    ASSERT_EQ(rows.size(), 3u);
    // Scale 1 for a hatched memo: one pixel more than its size each way.
    for (const ImageRow &row : rows) {
        EXPECT_EQ(row.Width, 101);
        EXPECT_EQ(row.Height, 51);
    }
    EXPECT_EQ(rows[0].Object, rows[1].Object);
    EXPECT_NE(rows[2].Object, rows[0].Object);
    EXPECT_EQ(rows[2].Page, 2);
    const QByteArray bytes = ReadFileBytes(pdf->FileName);
    EXPECT_EQ(bytes.count("/XObject << /Im0 "), 1);
    EXPECT_EQ(bytes.count("/XObject << /Im1 "), 1);
    EXPECT_EQ(bytes.count("/Subtype /Image"), 2);
}

TEST(PDFPictures, ProtectedPicturesRenderAsUnprotected)
{
    QTemporaryDir dir;
    QStringList pngs;
    for (const QString &password : {QString(), QStringLiteral("secret")}) {
        auto pdf = FixedExport();
        pdf->UserPassword = password;
        pdf->FileName = dir.filePath(password.isEmpty() ? QStringLiteral("open.pdf") : QStringLiteral("locked.pdf"));
        auto memo = Hatched(40, 40, 200, 80);
        ASSERT_TRUE(Walk(*pdf, 1, [&](TfrxReportPage *, int) { pdf->ExportObject(memo.get()); }));
        EXPECT_EQ(QpdfCheck(pdf->FileName, password), "");
        EXPECT_EQ(ListImages(pdf->FileName, password).size(), 1u);
        const QString stem = pdf->FileName + QStringLiteral("-r");
        QStringList args{QStringLiteral("-r"), QStringLiteral("48"), QStringLiteral("-png"),
                         QStringLiteral("-singlefile")};
        if (!password.isEmpty())
            args << QStringLiteral("-upw") << password;
        RunTool(Tool("pdftoppm"), args << pdf->FileName << stem);
        pngs << stem + QStringLiteral(".png");
    }
    const QImage open(pngs[0]), locked(pngs[1]);
    ASSERT_FALSE(open.isNull());
    EXPECT_EQ(open, locked);
}

TEST(PDFPictures, DrawingFailureKeepsWhatWasDrawnEncodingFailureIsReported)
{
    QTemporaryDir dir;
    auto pdf = FixedExport();
    pdf->FileName = dir.filePath(QStringLiteral("failing.pdf"));
    FailingView view(nullptr);
    view.SetBounds(40, 40, 100, 40);
    view.Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftTop});
    view.Frame()->SetWidth(2);
    ASSERT_TRUE(Walk(*pdf, 1, [&](TfrxReportPage *, int) { pdf->ExportObject(&view); }));
    EXPECT_EQ(QpdfCheck(pdf->FileName), "");
    ASSERT_EQ(ListImages(pdf->FileName).size(), 1u);
    EXPECT_EQ(view.Frame()->Width(), 2);

    auto broken = FixedExport();
    broken->FileName = dir.filePath(QStringLiteral("broken.pdf"));
    broken->EncodeJpeg = [](TBitmap &, int) -> QByteArray { throw Exception(QStringLiteral("JPEG error: injected")); };
    QStringList errors;
    EXPECT_FALSE(Walk(*broken, 1, [&](TfrxReportPage *, int) { broken->ExportObject(&view); }, &errors));
    EXPECT_EQ(errors, QStringList{QStringLiteral("JPEG error: injected")});
    EXPECT_EQ(view.Frame()->Width(), 2);
    EXPECT_EQ(view.Frame()->LeftLine()->Width(), 2);
}
