// The RTF export of the largest list the recorder can hold (21,706 rows of seven cells, 53 rows a
// page: 410 pages) into memory, without dialog or progress window. Median of five runs and the
// document's size; the pages are built once, untimed.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/rtl/Streams.h"
#include "report/export/RtfExport.h"
#include "report/export/tests/support/MatrixScenes.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 21706;
    const auto scene = MakeListScene(rows, 53);
    std::vector<double> times;
    qint64 size = 0;
    for (int run = 0; run < 5; ++run) {
        TfrxRTFExport rtf(nullptr);
        rtf.ShowDialog = false;
        rtf.ShowProgress = false;
        TMemoryStream out;
        rtf.Stream = &out;
        QElapsedTimer t;
        t.start();
        scene->Export(rtf);
        times.push_back(t.nsecsElapsed() / 1e6);
        size = out.Size();
        std::printf("run %d: %.1f ms\n", run + 1, times.back());
    }
    std::sort(times.begin(), times.end());
    std::printf("RTF export of %zu pages (%d rows): median %.1f ms, %lld bytes\n", scene->Pages.size(), rows, times[2],
                static_cast<long long>(size));
    return 0;
}
