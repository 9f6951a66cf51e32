// The preview control (1000 x 800, offscreen) over a prepared report of 400 pages (the list
// fixture fed rows until it fills them, saved to a file): the time from the control's
// LoadFromFile returning to the first page painted; the time of each of 399 steps forward (Next,
// then the events that repaint the pages coming into view), median and largest; the relayout of
// all pages after a zoom change (median of ten changes); and the thumbnail strip shown until its
// first screen is painted. Not run by ctest.

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "report/core/Report.h"
#include "report/preview/PreviewControl.h"
#include "report/preview/PreviewPages.h"
#include "report/preview/PreviewWorkspace.h"
#include "report/preview/benchmark/ListReportKit.h"

namespace {

constexpr int kPages = 400;

double Milliseconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int Count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};

// Handles events until the widget has painted again (at most a second of tries).
bool WaitForPaint(PaintCounter &counter)
{
    const int before = counter.Count;
    QElapsedTimer limit;
    limit.start();
    while (counter.Count == before && limit.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return counter.Count > before;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = bench::StartWithRowsForPages(kPages);
    if (rows == 0)
        return 1;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("list.fp3"));
    {
        bench::ListRun run;
        run.Prepare(rows, false);
        static_cast<TfrxPreviewPages *>(run.report->PreviewPages())->SaveToFile(path);
    }

    TfrxReport report(nullptr);
    TfrxPreview preview;
    preview.resize(1000, 800);
    preview.show();
    PaintCounter painted;
    preview.Workspace()->viewport()->installEventFilter(&painted);
    PaintCounter thumbnailsPainted;
    preview.Thumbnails()->viewport()->installEventFilter(&thumbnailsPainted);
    report.SetPreview(&preview);
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    preview.LoadFromFile(path);
    const double load = Milliseconds(timer);
    timer.start();
    if (!WaitForPaint(painted) || preview.PageCount() != kPages) {
        std::fprintf(stderr, "the loaded report was not painted (%d pages)\n", preview.PageCount());
        return 1;
    }
    const double firstPaint = Milliseconds(timer);

    std::vector<double> steps;
    int unpainted = 0;
    for (int i = 1; i < kPages; ++i) {
        timer.start();
        preview.Next();
        unpainted += WaitForPaint(painted) ? 0 : 1;
        steps.push_back(Milliseconds(timer));
    }

    std::vector<double> relayouts;
    for (int i = 0; i < 10; ++i) {
        timer.start();
        preview.SetZoom(i % 2 ? 1.0 : 0.5);
        relayouts.push_back(Milliseconds(timer));
    }
    // The last change laid out every page at zoom 1 again.
    const TfrxPageList &layout = preview.Workspace()->Layout;
    int width = 0, bottom = 0;
    layout.GetMaxBounds(width, bottom);

    preview.First();
    QCoreApplication::processEvents();
    timer.start();
    preview.SetThumbnailVisible(true);
    WaitForPaint(thumbnailsPainted);
    const double thumbnails = Milliseconds(timer);

    std::printf("preview 1000 x 800 over %d pages (list fixture, %d rows)\n", preview.PageCount(), rows);
    std::printf("  LoadFromFile %.1f ms; from its return to the first page painted %.1f ms (aim: under 300)\n",
                load, firstPaint);
    std::printf("  Next to the repainted page, %zu steps: median %.2f ms, largest %.2f ms (aim: under 16, none over 50)%s\n",
                steps.size(), Median(steps), *std::max_element(steps.begin(), steps.end()),
                unpainted ? qPrintable(QStringLiteral("; %1 steps painted nothing").arg(unpainted)) : "");
    std::printf("  relayout of all pages after a zoom change: median %.2f ms, largest %.2f ms (aim: under 50);"
                " %d pages laid out, %d x %d pixels\n",
                Median(relayouts), *std::max_element(relayouts.begin(), relayouts.end()), layout.Count(), width, bottom);
    std::printf("  thumbnail strip shown and its first screen painted: %.1f ms\n", thumbnails);
    return 0;
}
