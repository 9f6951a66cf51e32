// LibreOffice renders the EMF and WMF files we write; each render is compared with Qt's replay of
// the same picture. Renders and sources stay in build/artefacts/pictures/ to be looked at.

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "report/export/PictureOutput.h"
#include "report/export/tests/PictureTestTools.h"

namespace {

// LibreOffice puts the picture in the middle of an A4 page at 96 dpi. The best of the positions
// near the middle is taken, so that a rounding there does not count as a difference. Areas where
// the reader is known to differ are painted over in both. Both are then shrunk to half their size,
// so that LibreOffice's anti-aliased edges (half a pixel off Qt's aliased ones) weigh little
// against a shape that is missing or misplaced.
QImage Half(const QImage& image)
{
    return image.scaled(image.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

double BestRmse(const QImage& page, QImage expected, const QList<QRect>& ignored)
{
    const auto blank = [&](QImage& image) {
        QPainter p(&image);
        for (const QRect& r : ignored)
            p.fillRect(r, Qt::white);
    };
    blank(expected);
    const int cx = (page.width() - expected.width()) / 2, cy = (page.height() - expected.height()) / 2;
    double best = 1e9;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            QImage part = page.copy(cx + dx, cy + dy, expected.width(), expected.height()).convertToFormat(QImage::Format_RGB32);
            blank(part);
            best = std::min(best, Rmse(Half(part), Half(expected)));
        }
    return best;
}

TEST(PictureInterop, LibreOfficeRendersEmfAndWmfLikeTheQtReplay)
{
    EnsurePngRegistered();
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice is not installed";
    const QDir dir(QStringLiteral(KILNAR_ARTEFACTS_DIR));
    struct Input {
        const char* name;
        std::unique_ptr<TGraphic> graphic;
        double limit;  // tuned on the renders: text and anti-aliased edges differ, shapes do not
        QList<QRect> ignored;
    };
    std::vector<Input> inputs;
    // In the sheet, LibreOffice fills the hatched triangle solid (its metafile reader has no
    // hatches) and smooths the stretched bitmap.
    inputs.push_back({"sheet", SheetMetafile(), 16, {QRect(288, 38, 104, 60), QRect(248, 118, 104, 64)}});
    inputs.push_back({"chart", ChartMetafile(), 12, {}});
    inputs.push_back({"bitmap", PlainBitmap(), 1, {}});
    QStringList args{QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("lo-profile")),
                     QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("png"),
                     QStringLiteral("--outdir"), dir.path()};
    for (const Input& input : inputs)
        for (int type : {gpEMF, gpWMF}) {
            const QString file = dir.filePath(QStringLiteral("lo-%1-%2.%2").arg(input.name, GetPicFileExtension(type)));
            QFile::remove(QString(file).replace(QRegularExpression(QStringLiteral("\\.[a-z]+$")), QStringLiteral(".png")));
            SaveGraphicAs(input.graphic.get(), file, type);
            args << file;
        }
    QProcess process;
    process.start(soffice, args);
    ASSERT_TRUE(process.waitForFinished(30 * 60 * 1000)) << "soffice did not finish";
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    QMap<QString, double> rmse;
    for (const Input& input : inputs) {
        const QImage expected = QtReplay(input.graphic.get());
        expected.save(dir.filePath(QStringLiteral("lo-%1-qt.png").arg(input.name)));
        for (int type : {gpEMF, gpWMF}) {
            const QString key = QStringLiteral("%1-%2").arg(input.name, GetPicFileExtension(type));
            SCOPED_TRACE(key.toStdString());
            const QImage page(dir.filePath(QStringLiteral("lo-") + key + QStringLiteral(".png")));
            ASSERT_FALSE(page.isNull());
            rmse[key] = BestRmse(page, expected, input.ignored);
            EXPECT_LT(rmse[key], input.limit);
        }
    }
    for (const char* ext : {"emf", "wmf"}) {
        EXPECT_LT(rmse[QStringLiteral("bitmap-") + ext], rmse[QStringLiteral("sheet-") + ext]);
        EXPECT_LT(rmse[QStringLiteral("bitmap-") + ext], rmse[QStringLiteral("chart-") + ext]);
    }
    for (auto it = rmse.cbegin(); it != rmse.cend(); ++it)
        std::printf("RMSE %s: %.2f\n", qPrintable(it.key()), it.value());
}

}  // namespace
