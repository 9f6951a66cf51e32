#include "platform/chart/Chart.h"
#include "platform/chart/tests/ChartFixture.h"
#include "platform/testmain/QtPrinters.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const TDateTime Start = EncodeDate(2017, 3, 5) + (14 + 32 / 60.0) / 24;

class ChartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FormatSettings = TFormatSettings::English();
        chart.resize(1000, 600);
    }
    void TearDown() override { FormatSettings = TFormatSettings::English(); }
    TChart chart;
};

int CountColor(const QImage& image, const QRect& area, QRgb color)
{
    int n = 0;
    QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
    return n;
}

// ---- the reference picture ------------------------------------------------------------------

TEST_F(ChartTest, ProcessLooksLikeTheReferencePicture)
{
    ProcessChart pc = MakeProcessChart(chart, 600, 10, Start);
    for (TChartSeries* s : pc.Lines)
        s->Pointer()->SetVisible(true);
    pc.Markers[0]->AddXY(pc.Lines[0]->XValues()->Value(300), pc.Lines[0]->YValues()->Value(300), Qt::red);
    QImage image = chart.ToImage(QSize(800, 400));
    QString path = QStringLiteral(KILNAR_TEST_DIR "/data/process-800x400.png");
    if (qEnvironmentVariableIsSet("KILNAR_UPDATE_REFERENCE"))
        ASSERT_TRUE(image.save(path));
    QImage reference(path);
    ASSERT_FALSE(reference.isNull()) << path.toStdString();
    reference = reference.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(reference.size(), image.size());
    // Loosely: corners white, and each curve's colour in about the same amount.
    for (QPoint p : {QPoint(0, 0), QPoint(799, 0), QPoint(0, 399), QPoint(799, 399)})
        EXPECT_EQ(image.pixel(p) & 0xFFFFFF, 0xFFFFFFu);
    for (QRgb c : {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 64, 128), qRgb(128, 0, 0)}) {
        int mine = CountColor(image, image.rect(), c), ref = CountColor(reference, reference.rect(), c);
        EXPECT_GT(mine, 100);
        EXPECT_NEAR(mine, ref, ref / 5 + 20) << std::hex << c;
    }
    int black = CountColor(image, image.rect(), qRgb(0, 0, 0));
    EXPECT_NEAR(black, CountColor(reference, reference.rect(), qRgb(0, 0, 0)), black / 5);
}

}  // namespace
