// Microseconds per call of the measuring and drawing that page layout and preview repeat most:
// cumulative extents of short texts at 600 dpi (once the advances are cached), text runs with
// advances and rectangles on an A4-sized image, and saving such a page as a 256-colour bitmap.
// Not run by ctest.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QRandomGenerator>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/QtCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/rtl/Streams.h"

namespace {

// The fixed seed gives the same texts in every run, so that timings can be compared. Lengths run
// from 5 to 20 characters, with Latin at even and Cyrillic at odd positions.
QList<QString> ShortTexts(int count)
{
    const QString latin = QStringLiteral("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ 0123456789.,");
    const QString cyrillic = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюя АБВГДЕЖЗ");
    QRandomGenerator random(30);
    QList<QString> texts;
    for (int i = 0; i < count; ++i) {
        const QString& alphabet = i % 2 ? cyrillic : latin;
        QString t;
        const int length = 5 + int(random.bounded(16));
        for (int j = 0; j < length; ++j)
            t += alphabet.at(int(random.bounded(alphabet.size())));
        texts.append(t);
    }
    return texts;
}

void CumulativeExtents(benchmark::State& state)
{
    // A recording canvas posing as a 600 dpi printer supplies the font metrics without any
    // painting.
    RecordingCanvas canvas(ckPrinter, 600);
    canvas.Font()->SetName("Arial");
    canvas.Font()->SetSize(10);
    const QList<QString> texts = ShortTexts(100000);
    for (const QString& t : texts)  // every advance block cached before timing
        canvas.TextExtents(t);
    // Texts have at most 20 characters, so 32 entries leave room for one sum per character.
    int sum[32];
    for (auto _ : state) {
        for (const QString& t : texts) {
            canvas.CurrentFont().CumulativeExtents(t, sum);
            benchmark::DoNotOptimize(sum[0]);
        }
    }
    // The rate is calls per second, and kInvert turns it into seconds per call: 1,000,000 calls in
    // 2 s give 0.000002.
    state.counters["us_per_call"] = benchmark::Counter(
        double(texts.size()) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::OneK::kIs1000);
}

QImage A4()
{
    QImage image(2480, 3508, QImage::Format_RGB32);  // 300 dpi
    image.fill(Qt::white);
    return image;
}

void TextRuns(benchmark::State& state)
{
    QImage image = A4();
    QtCanvas canvas(&image, ckImage);
    canvas.Font()->SetName("Arial");
    canvas.Font()->SetSize(10);
    canvas.Brush()->SetStyle(bsClear);
    const QList<QString> texts = ShortTexts(10000);
    QList<QList<int>> advances;
    // Advances are measured before the timed loop, so that it covers only the drawing.
    for (const QString& t : texts)
        advances.append(canvas.CurrentFont().Advances(t));
    for (auto _ : state) {
        // Twenty columns and 500 rows keep the starting points on the page: the last one is at x =
        // 40 + 19 * 110 = 2130, y = 40 + 499 * 6 = 3034.
        for (int i = 0; i < texts.size(); ++i)
            canvas.ExtTextOut(40 + (i % 20) * 110, 40 + (i / 20) * 6, 0, nullptr, texts[i], advances[i].constData());
    }
    state.counters["us_per_call"] = benchmark::Counter(
        double(texts.size()) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::OneK::kIs1000);
}

void Rectangles(benchmark::State& state)
{
    QImage image = A4();
    QtCanvas canvas(&image, ckImage);
    canvas.Brush()->SetColor(clInfoBk);
    canvas.Pen()->SetWidth(2);
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            // A grid of 100 by 100 boxes, the last ending at 2396, 3396 and so inside the image.
            // The count of 10000 is repeated in the counter below and must change with it.
            const int x = (i % 100) * 24, y = (i / 100) * 34;
            canvas.Rectangle(x, y, x + 20, y + 30);
        }
    }
    state.counters["us_per_call"] = benchmark::Counter(10000.0 * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                       benchmark::Counter::OneK::kIs1000);
}

// A white page with a grid of coloured boxes, written with a palette of 256 greys and colours: the
// nearest palette entry is looked up for every pixel.
void SavePalettedBitmap(benchmark::State& state)
{
    QImage image = A4();
    {
        // The block ends the canvas, and with it its painter, before the image is handed to the
        // bitmap.
        QtCanvas canvas(&image, ckImage);
        for (int i = 0; i < 1000; ++i) {
            // The unsigned product wraps around and scatters neighbouring numbers over the 24-bit
            // colours: 0 gives 0, 1 gives 0x3779B1.
            canvas.Brush()->SetColor(TColor((i * 2654435761u) & 0xFFFFFF));
            const int x = (i % 40) * 60, y = (i / 40) * 130;
            canvas.Rectangle(x, y, x + 40, y + 100);
        }
    }
    QList<QRgb> palette;
    // The first 216 entries are a colour cube with six levels per channel in steps of 51: entry
    // 100 is (102, 204, 204). The other 40 are greys from 0 to 234 in steps of 6.
    for (int i = 0; i < 256; ++i)
        palette.append(i < 216 ? qRgb(i / 36 * 51, i / 6 % 6 * 51, i % 6 * 51) : qRgb((i - 216) * 6, (i - 216) * 6, (i - 216) * 6));
    TBitmap bitmap;
    bitmap.SetImage(image);
    bitmap.SetPixelFormat(pf8bit);
    bitmap.SetPalette(palette);
    for (auto _ : state) {
        // A new stream for each pass, so that every save starts from an empty one.
        TMemoryStream stream;
        bitmap.SaveToStream(&stream);
        benchmark::DoNotOptimize(stream.Size());
    }
}

}  // namespace

// The unit applies to one pass of the timed loop, which covers all the texts or boxes; us_per_call
// holds the time of a single call.
BENCHMARK(CumulativeExtents)->Unit(benchmark::kMillisecond);
BENCHMARK(TextRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(Rectangles)->Unit(benchmark::kMillisecond);
BENCHMARK(SavePalettedBitmap)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Must be set before the application object is created, which picks its platform plugin then.
    // The benchmarks use fonts and so run while that object lives.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
