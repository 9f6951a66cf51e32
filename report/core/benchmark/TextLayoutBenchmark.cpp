// Microseconds per layout of the text layout engine on the installed fonts: a short table cell from
// SetFont to CalcHeight, a 300-word paragraph wrapped and measured, and a 2,000-line text split at
// a page's height. Not run by ctest; the main is the shared one of the Qt benchmarks.

#include <benchmark/benchmark.h>

#include "report/core/DrawText.h"

namespace {

TFont* CellFont()
{
    static TFont* font = [] {
        auto* f = new TFont;
        f->SetName(QStringLiteral("Arial"));
        f->SetSize(10);
        return f;
    }();
    return font;
}

void Prepare(TfrxDrawText& dt, int width, int height)
{
    dt.SetOptions(true, true, false, true, false, true, 0);
    dt.SetGaps(0, 0, 2);
    dt.SetDimensions(1, 1, 1, TfrxIntRect{0, 0, width, height}, TfrxIntRect{0, 0, width, height});
}

// One stretching cell of a data row: the whole sequence a text object runs for its height.
void ShortCell(benchmark::State& state)
{
    TfrxDrawText dt;
    TWideStrings text;
    text.Add(QStringLiteral("1 234,5 °C"));
    for (auto _ : state) {
        TfrxDrawTextLock lock(&dt);
        dt.SetFont(CellFont());
        Prepare(dt, 90, 18);
        dt.SetText(&text);
        benchmark::DoNotOptimize(dt.CalcHeight());
    }
}

QString Paragraph(int words)
{
    static const QStringList vocabulary = {
        QStringLiteral("печь"),      QStringLiteral("температура"), QStringLiteral("обжиг"),
        QStringLiteral("программа"), QStringLiteral("выдержка"),    QStringLiteral("kiln"),
        QStringLiteral("ramp"),      QStringLiteral("1250"),        QStringLiteral("регистратор"),
        QStringLiteral("термопара"), QStringLiteral("и"),           QStringLiteral("<b>канал</b>"),
    };
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << vocabulary[(i * 7 + i / 3) % vocabulary.size()];
    return out.join(' ');
}

void Paragraph300Words(benchmark::State& state)
{
    TfrxDrawText dt;
    TWideStrings text;
    text.Add(Paragraph(300));
    for (auto _ : state) {
        TfrxDrawTextLock lock(&dt);
        dt.SetFont(CellFont());
        Prepare(dt, 500, 1000);
        dt.SetText(&text);
        benchmark::DoNotOptimize(dt.CalcHeight());
    }
}

void Split2000Lines(benchmark::State& state)
{
    TfrxDrawText dt;
    TWideStrings text;
    for (int i = 0; i < 2000; ++i)
        text.Add(QStringLiteral("Строка %1: %2").arg(i).arg(Paragraph(6)));
    for (auto _ : state) {
        TfrxDrawTextLock lock(&dt);
        dt.SetFont(CellFont());
        Prepare(dt, 700, 1000);  // an A4 page's text height
        dt.SetText(&text);
        bool paraBreak = false;
        benchmark::DoNotOptimize(dt.GetOutBoundsText(paraBreak));
        benchmark::DoNotOptimize(dt.UnusedSpace());
    }
}

}  // namespace

BENCHMARK(ShortCell)->Unit(benchmark::kMicrosecond);
BENCHMARK(Paragraph300Words)->Unit(benchmark::kMicrosecond);
BENCHMARK(Split2000Lines)->Unit(benchmark::kMicrosecond);
