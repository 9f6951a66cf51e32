#pragma once

// Shared by the picture writers' tests: the pictures they write (an ellipse, a drawing sheet, a
// process chart, a plain bitmap), Python as an independent reader, ImageMagick as a decoder.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

#include "platform/chart/Chart.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Metafile.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"
#include "report/preview/PNGImage.h"

inline void EnsurePngRegistered()
{
    static bool done = [] {
        RegisterPNGGraphic();
        return true;
    }();
    (void)done;
}

// A metafile of w × h holding only a filled ellipse in its middle.
inline std::unique_ptr<TMetafile> EllipseMetafile(int w = 60, int h = 40)
{
    auto metafile = std::make_unique<TMetafile>();
    metafile->SetWidth(w);
    metafile->SetHeight(h);
    TMetafileCanvas canvas(metafile.get(), 0);
    canvas.Brush()->SetColor(clRed);
    canvas.Pen()->SetColor(clBlue);
    canvas.Ellipse(w / 4, h / 4, w * 3 / 4, h * 3 / 4);
    return metafile;
}

// A drawing sheet with most of what the export matrix draws: lines of several widths and styles,
// boxes, a hatched polygon, a curve, text in three faces (Latin, Cyrillic, rotated), a stretched
// bitmap and a clip rectangle.
inline std::unique_ptr<TMetafile> SheetMetafile()
{
    auto metafile = std::make_unique<TMetafile>();
    metafile->SetWidth(400);
    metafile->SetHeight(300);
    TMetafileCanvas c(metafile.get(), 0);
    c.Pen()->SetColor(clBlack);
    c.Pen()->SetWidth(1);
    c.MoveTo(10, 10);
    c.LineTo(390, 10);
    c.Pen()->SetWidth(3);
    c.MoveTo(10, 20);
    c.LineTo(390, 20);
    c.Pen()->SetWidth(1);
    c.Pen()->SetStyle(psDash);
    c.MoveTo(10, 30);
    c.LineTo(390, 30);
    c.Pen()->SetStyle(psSolid);
    c.Brush()->SetColor(clYellow);
    c.Rectangle(10, 40, 90, 90);
    c.RoundRect(100, 40, 180, 90, 20, 20);
    c.Brush()->SetColor(clAqua);
    c.Ellipse(190, 40, 270, 90);
    c.Brush()->SetColor(clGreen);
    c.Brush()->SetStyle(bsDiagCross);
    c.Polygon({QPoint(290, 40), QPoint(390, 60), QPoint(320, 95)});
    c.Brush()->SetStyle(bsClear);
    {
        QPainterPath curve;
        curve.moveTo(10, 110);
        curve.cubicTo(80, 60, 120, 160, 190, 110);
        QPainter* p = c.Painter();
        p->save();
        p->setPen(QPen(Qt::darkMagenta, 2));
        p->setBrush(Qt::NoBrush);
        p->drawPath(curve);
        p->restore();
    }
    const char* faces[] = {"Arial", "Times New Roman", "Courier New"};
    int y = 130;
    for (const char* face : faces) {
        c.Font()->SetName(QString::fromLatin1(face));
        c.Font()->SetSize(12);
        c.Font()->SetColor(clNavy);
        c.TextOut(10, y, QStringLiteral("Kiln 1250 °C — Печь обжига"));
        y += 25;
    }
    c.Font()->SetName(QStringLiteral("Arial"));
    c.Font()->SetOrientation(900);
    c.TextOut(370, 280, QStringLiteral("Вертикаль 90°"));
    c.Font()->SetOrientation(0);
    TBitmap bitmap;
    bitmap.SetSize(8, 6);
    for (int i = 0; i < 48; ++i)
        bitmap.Canvas()->SetPixels(i % 8, i / 8, TColor((i * 5) << 16 | (255 - i * 5) << 8 | i * 3));
    c.StretchDraw(QRect(250, 120, 100, 60), &bitmap);
    c.SaveClip();
    c.IntersectClip(QRect(250, 200, 60, 40));
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(clFuchsia);
    c.Ellipse(230, 190, 330, 260);
    c.RestoreClip();
    return metafile;
}

// A process chart (three curves over a day) as the report's chart picture.
inline QPicture ChartPicture(const QSize& size)
{
    TChart chart;
    chart.resize(size);
    for (int s = 0; s < 3; ++s) {
        TLineSeries* line = chart.AddLineSeries();
        line->SetSeriesColor(s == 0 ? Qt::red : s == 1 ? Qt::blue : QColor(0, 64, 128));
        line->SetTitle(QStringLiteral("Zone %1").arg(s + 1));
        for (int i = 0; i < 200; ++i)
            line->AddXY(i, 400 + s * 150 + 300 * std::sin(i / (20.0 + s * 7)));
    }
    return chart.ToPicture(size);
}

inline std::unique_ptr<TMetafile> ChartMetafile(const QSize& size = QSize(640, 480))
{
    auto metafile = std::make_unique<TMetafile>();
    metafile->SetPicture(ChartPicture(size));
    metafile->SetWidth(size.width());
    metafile->SetHeight(size.height());
    return metafile;
}

// A bitmap of smooth colours and sharp stripes.
inline std::unique_ptr<TBitmap> PlainBitmap(int w = 120, int h = 80)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, (x / 10) % 2 ? qRgb(x * 2, y * 3, 128) : qRgb(250, 250, 250 - y));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetImage(image);
    return bitmap;
}

// Runs a Python program (the standard library only) on arguments; answers its output.
inline QByteArray RunPython(const char* program, const QStringList& args, const QByteArray& input = {})
{
    QStringList all{QStringLiteral("-c"), QString::fromUtf8(program)};
    all << args;
    return RunTool(QStringLiteral("/usr/bin/python3"), all, input);
}

// ImageMagick's decoding of a file as 8-bit RGB (alpha dropped) or RGBA samples.
inline QImage MagickDecode(const QString& path, bool alpha = false)
{
    const QByteArray size = RunTool(QStringLiteral("/usr/bin/identify"), {QStringLiteral("-format"), QStringLiteral("%w %h"), path + "[0]"});
    const QList<QByteArray> wh = size.split(' ');
    if (wh.size() != 2)
        return QImage();
    const int w = wh[0].toInt(), h = wh[1].toInt();
    const QByteArray raw = RunTool(QStringLiteral("/usr/bin/convert"),
                                   {path + "[0]", QStringLiteral("-depth"), QStringLiteral("8"),
                                    alpha ? QStringLiteral("rgba:-") : QStringLiteral("rgb:-")});
    const int bpp = alpha ? 4 : 3;
    if (raw.size() != qint64(w) * h * bpp)
        return QImage();
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const uchar* p = reinterpret_cast<const uchar*>(raw.constData());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += bpp)
            image.setPixel(x, y, qRgba(p[0], p[1], p[2], alpha ? p[3] : 255));
    return image;
}

// Root-mean-square difference of two pictures of one size, over red, green and blue, 0..255.
inline double Rmse(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size() || x.isNull())
        return 1e9;
    double sum = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            const double dr = qRed(p) - qRed(q), dg = qGreen(p) - qGreen(q), db = qBlue(p) - qBlue(q);
            sum += dr * dr + dg * dg + db * db;
        }
    return std::sqrt(sum / (3.0 * x.width() * x.height()));
}

// ImageMagick's normalised RMSE of two files of one size, on the 0..255 scale.
inline double CompareRmse(const QString& a, const QString& b)
{
    const ToolRun run = RunToolCaptured(QStringLiteral("/usr/bin/compare"),
                                        {QStringLiteral("-metric"), QStringLiteral("RMSE"), a, b, QStringLiteral("null:")});
    static const QRegularExpression normalised(QStringLiteral("\\(([0-9.eE+-]+)\\)"));
    const auto m = normalised.match(QString::fromUtf8(run.err));
    EXPECT_TRUE(m.hasMatch()) << run.err.toStdString();
    return m.hasMatch() ? m.captured(1).toDouble() * 255 : 1e9;
}

// LibreOffice renders a picture in the middle of its page: the part of the page of the expected
// picture's size, at the position near the middle (up to 2 pixels off) that is closest to it, so
// that a rounding there does not count as a difference.
inline QImage MiddleOfRender(const QImage& page, const QImage& expected)
{
    const QSize size = expected.size();
    const int cx = (page.width() - size.width()) / 2, cy = (page.height() - size.height()) / 2;
    QImage best;
    double bestRmse = 1e9;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QImage part = page.copy(QRect(QPoint(cx + dx, cy + dy), size)).convertToFormat(QImage::Format_RGB32);
            const double r = Rmse(part, expected);
            if (r < bestRmse) {
                bestRmse = r;
                best = part;
            }
        }
    return best;
}

// The Qt replay of a graphic on a white picture of its size.
inline QImage QtReplay(TGraphic* graphic, QRgb background = qRgb(255, 255, 255))
{
    TBitmap bitmap;
    bitmap.SetSize(graphic->Width(), graphic->Height());
    QImage image(graphic->Width(), graphic->Height(), QImage::Format_RGB32);
    image.fill(background);
    bitmap.SetImage(image);
    bitmap.Canvas()->Draw(0, 0, graphic);
    return bitmap.Image().convertToFormat(QImage::Format_RGB32);
}
