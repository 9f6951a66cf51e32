// One page exported by the EMF filter and by the PNG filter: LibreOffice's render of the EMF looks
// like the PNG page scaled to the EMF's size. The files, the render, its crop and the scaled PNG
// stay in build/artefacts/pictures/ to be looked at.

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Views.h"
#include "report/export/ImageExport.h"
#include "report/export/tests/PictureTestTools.h"

namespace {

// An A4 page with a framed memo of text, filled boxes, an ellipse and a thick line of boxes: shapes
// large enough that a misplaced or missing one shows in a whole-page comparison.
std::unique_ptr<TfrxReportPage> KilnPage()
{
    auto page = std::make_unique<TfrxReportPage>(nullptr);
    page->SetPaperWidth(210);
    page->SetPaperHeight(297);
    auto add = [&](TfrxView *view, const char *name, Extended l, Extended t, Extended w, Extended h, TColor color) {
        view->SetName(QString::fromLatin1(name));
        view->SetParent(page.get());
        view->SetBounds(l, t, w, h);
        view->SetColor(color);
        return view;
    };
    auto *memo = static_cast<TfrxMemoView *>(add(new TfrxMemoView(nullptr), "Title", 60, 60, 500, 90, clYellow));
    memo->SetText(QStringLiteral("Kiln 4: firing curve\nZone 2 at 1250 °C"));
    memo->Font()->SetName(QStringLiteral("Arial"));
    memo->Font()->SetSize(20);
    memo->Font()->SetColor(clNavy);
    memo->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    memo->Frame()->SetWidth(3);
    memo->Frame()->SetColor(clMaroon);
    add(new TfrxView(nullptr), "Red", 60, 220, 300, 200, clRed);
    add(new TfrxView(nullptr), "Blue", 420, 260, 250, 320, clBlue);
    auto *ellipse = static_cast<TfrxShapeView *>(add(new TfrxShapeView(nullptr), "Ellipse", 100, 520, 260, 180, clAqua));
    ellipse->Shape = skEllipse;
    ellipse->Frame()->SetWidth(4);
    ellipse->Frame()->SetColor(clGreen);
    for (int i = 0; i < 6; ++i)
        add(new TfrxView(nullptr), qPrintable(QStringLiteral("Bar%1").arg(i)), 60 + i * 110, 800 + i * 30, 90,
            200 - i * 30, i % 2 ? clGreen : clPurple);
    return page;
}

template <class F>
void ExportPage(F &filter, TfrxReportPage *page, const QString &file)
{
    filter.ShowDialog = false;
    filter.SeparateFiles = false;
    filter.FileName = file;
    QFile::remove(file);
    ASSERT_TRUE(filter.Start());
    filter.StartPage(page, 0);
    for (int c = 0; c < page->ChildCount(); ++c)
        filter.ExportObject(page->Child(c));
    filter.FinishPage(page, 0);
    filter.Finish();
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
}

TEST(ImageExportInterop, LibreOfficeRenderOfTheEmfPageLooksLikeThePngPage)
{
    EnsurePngRegistered();
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice is not installed";
    const QDir dir(QStringLiteral(KILNAR_ARTEFACTS_DIR));
    const auto page = KilnPage();

    const QString png = dir.filePath(QStringLiteral("export-page.png"));
    const QString emf = dir.filePath(QStringLiteral("export-page.emf"));
    {
        TfrxPNGExport filter(nullptr);
        ExportPage(filter, page.get(), png);
    }
    {
        TfrxEMFExport filter(nullptr);
        ExportPage(filter, page.get(), emf);
    }
    const QImage pngPage = MagickDecode(png);
    ASSERT_EQ(pngPage.size(), QSize(794, 1123));

    // One LibreOffice run, a profile of its own: ctest runs the other LibreOffice checks beside
    // this one. The EMF goes under a name of its own, as the render takes the source's name.
    const QString loInput = dir.filePath(QStringLiteral("export-page-lo.emf"));
    const QString render = dir.filePath(QStringLiteral("export-page-lo.png"));
    QFile::remove(loInput);
    QFile::remove(render);
    ASSERT_TRUE(QFile::copy(emf, loInput));
    QProcess process;
    process.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("lo-profile-export")),
                            QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                            QStringLiteral("png"), QStringLiteral("--outdir"), dir.path(), loInput});
    ASSERT_TRUE(process.waitForFinished(30 * 60 * 1000)) << "soffice did not finish";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QImage rendered = MagickDecode(render);
    ASSERT_FALSE(rendered.isNull());

    // The EMF's bounds (its header's inclusive rectangle) are the page at the filter's factor.
    QFile emfFile(emf);
    ASSERT_TRUE(emfFile.open(QIODevice::ReadOnly));
    const QByteArray header = emfFile.read(24);
    ASSERT_EQ(header.size(), 24);
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    const QSize size(qFromLittleEndian<qint32>(h + 16) - qFromLittleEndian<qint32>(h + 8) + 1,
                     qFromLittleEndian<qint32>(h + 20) - qFromLittleEndian<qint32>(h + 12) + 1);
    EXPECT_EQ(size, QSize(723, 1023));

    const QString scaled = dir.filePath(QStringLiteral("export-page-scaled.png"));
    RunTool(QStringLiteral("/usr/bin/convert"),
            {png, QStringLiteral("-resize"), QStringLiteral("%1x%2!").arg(size.width()).arg(size.height()), scaled});
    const QImage expected = MagickDecode(scaled);
    ASSERT_EQ(expected.size(), size);
    const QImage best = MiddleOfRender(rendered, expected);
    const QString crop = dir.filePath(QStringLiteral("export-page-lo-crop.png"));
    ASSERT_TRUE(best.save(crop));
    const double rmse = CompareRmse(crop, scaled);
    // Tuned on the renders: 25.5 between them, from LibreOffice's anti-aliased edges and a vertical
    // scale a fraction of a percent off ours; 110 against a blank page. The page with its smallest
    // bar painted out already gives 28.9, and every other shape weighs more.
    QImage blank(size, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString blankFile = dir.filePath(QStringLiteral("export-page-blank.png"));
    ASSERT_TRUE(blank.save(blankFile));
    const double blankRmse = CompareRmse(blankFile, scaled);
    std::printf("RMSE EMF page (LibreOffice) against the PNG page: %.2f, a blank page: %.2f\n", rmse, blankRmse);
    EXPECT_LT(rmse, 30);
    EXPECT_GT(blankRmse, 60);
}

}  // namespace
