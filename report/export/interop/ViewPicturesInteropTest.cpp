// A memo view and a shape view recorded on a metafile canvas the way the export matrix records
// its pictures, written as PNG and as EMF, look like the preview's drawing of the same views: the
// PNG as ImageMagick decodes it, the EMF as LibreOffice renders it. Files, renders and the crops
// compared stay in build/artefacts/pictures/ to be looked at.

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include "platform/graphics/QtCanvas.h"
#include "report/core/Bands.h"
#include "report/core/MemoView.h"
#include "report/core/Views.h"
#include "report/export/PictureOutput.h"
#include "report/export/tests/PictureTestTools.h"

namespace {

TEST(ViewPicturesInterop, MemoAndShapeAsPngAndEmfLookLikeThePreview)
{
    EnsurePngRegistered();
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice is not installed";
    const QDir dir(QStringLiteral(KILNAR_ARTEFACTS_DIR));

    TfrxMasterData band(nullptr);
    auto* memo = new TfrxMemoView(nullptr);
    memo->SetName(QStringLiteral("Memo"));
    memo->SetParent(&band);
    memo->SetBounds(20, 20, 200, 80);
    memo->SetText(QStringLiteral("Kiln 4: firing curve\nZone 2 at 1250 °C"));
    memo->SetColor(clYellow);
    memo->Font()->SetName(QStringLiteral("Arial"));
    memo->Font()->SetSize(12);
    memo->Font()->SetColor(clNavy);
    memo->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    memo->Frame()->SetWidth(2);
    memo->Frame()->SetColor(clMaroon);
    auto* shape = new TfrxShapeView(nullptr);
    shape->SetName(QStringLiteral("Shape"));
    shape->SetParent(&band);
    shape->SetBounds(250, 20, 130, 100);
    shape->Shape = skEllipse;
    shape->SetColor(clAqua);
    shape->Frame()->SetWidth(3);
    shape->Frame()->SetColor(clGreen);
    const QList<TfrxView*> views{memo, shape};
    const QSize size(400, 140);

    // The preview's drawing.
    QImage preview(size, QImage::Format_RGB32);
    preview.fill(Qt::white);
    {
        QtCanvas canvas(&preview, ckImage, 96);
        for (TfrxView* view : views)
            view->Draw(&canvas, 1, 1, 0, 0);
    }
    const QString previewFile = dir.filePath(QStringLiteral("views-preview.png"));
    ASSERT_TRUE(preview.save(previewFile));

    // The matrix's recording: a metafile canvas, scale 1, the views at their own places.
    TMetafile metafile;
    metafile.SetWidth(size.width());
    metafile.SetHeight(size.height());
    {
        TMetafileCanvas canvas(&metafile, 0);
        for (TfrxView* view : views)
            view->Draw(&canvas, 1, 1, 0, 0);
    }

    // PNG: the key colour marks the background transparent; on white it is the page.
    const QString png = dir.filePath(QStringLiteral("views.png"));
    SaveGraphicAs(&metafile, png, gpPNG);
    const QString pngFlat = dir.filePath(QStringLiteral("views-png-flat.png"));
    RunTool(QStringLiteral("/usr/bin/convert"),
            {png, QStringLiteral("-background"), QStringLiteral("white"), QStringLiteral("-flatten"),
             QStringLiteral("-type"), QStringLiteral("TrueColor"), pngFlat});
    ASSERT_EQ(QImage(pngFlat).size(), size);
    const double pngRmse = CompareRmse(pngFlat, previewFile);

    // EMF, rendered by LibreOffice on an A4 page; the picture sits in its middle, so the best of
    // the positions near the middle is cropped for the comparison. A profile of its own, as ctest
    // runs the other LibreOffice checks beside this one.
    const QString emf = dir.filePath(QStringLiteral("views.emf"));
    const QString render = dir.filePath(QStringLiteral("views-lo.png"));
    const QString loInput = dir.filePath(QStringLiteral("views-lo.emf"));
    SaveGraphicAs(&metafile, emf, gpEMF);
    QFile::remove(loInput);
    ASSERT_TRUE(QFile::copy(emf, loInput));
    QFile::remove(render);
    QProcess process;
    process.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("lo-profile-views")),
                            QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("png"),
                            QStringLiteral("--outdir"), dir.path(), loInput});
    ASSERT_TRUE(process.waitForFinished(30 * 60 * 1000)) << "soffice did not finish";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QImage page(render);
    ASSERT_FALSE(page.isNull());
    const QImage best = MiddleOfRender(page, preview);
    const QString emfCrop = dir.filePath(QStringLiteral("views-emf-crop.png"));
    ASSERT_TRUE(best.save(emfCrop));
    const double emfRmse = CompareRmse(emfCrop, previewFile);

    std::printf("RMSE views png: %.2f, emf (LibreOffice): %.2f\n", pngRmse, emfRmse);
    // Tuned on the renders: the PNG is Qt's replay of the recording, so only the metafile canvas's
    // own rasterisation differs; LibreOffice anti-aliases edges and lays out the text with its
    // own font metrics.
    EXPECT_LT(pngRmse, 3);
    EXPECT_LT(emfRmse, 25);
}

}  // namespace
