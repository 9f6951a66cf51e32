// The PDF export of the largest process's report: 21,706 rows of three channels, some 214 pages of
// about 520 framed memos each, under the main window's stored PDF settings, into memory. Prints
// pages, memos, content bytes before and after compression and the time spent writing content,
// finishing pages (compression) and in all. Best of three; the pages are built once, untimed.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/rtl/Streams.h"
#include "report/core/MemoView.h"
#include "report/core/ReportPages.h"
#include "report/core/Utils.h"
#include "report/export/PDFExport.h"

namespace {

constexpr int Rows = 21706;
constexpr int RowsPerPage = 102;
constexpr int Columns = 5;  // number, date, time and three channels in 5 framed cells

struct Page
{
    std::vector<std::unique_ptr<TfrxMemoView>> Memos;
};

std::vector<Page> BuildPages()
{
    std::vector<Page> pages;
    for (int first = 0; first < Rows; first += RowsPerPage) {
        Page page;
        for (int r = first; r < std::min(Rows, first + RowsPerPage); ++r) {
            const int y = 60 + (r - first) * 10;
            const QString texts[Columns] = {QString::number(r + 1), QStringLiteral("12.03.2026 10:%1").arg(r % 60, 2, 10, QLatin1Char('0')),
                                            QString::number(1000 + (r * 7) % 300) + QStringLiteral(".5"),
                                            QString::number(900 + (r * 11) % 250) + QStringLiteral(".0"),
                                            QString::number(800 + (r * 13) % 200) + QStringLiteral(".2")};
            for (int c = 0; c < Columns; ++c) {
                auto memo = std::make_unique<TfrxMemoView>(nullptr);
                memo->SetBounds(40 + c * 140, y, 140, 10);
                memo->SetText(texts[c]);
                memo->Font()->SetName(QStringLiteral("Arial"));
                memo->Font()->SetSize(7);
                memo->HAlign = c == 0 ? haLeft : haRight;
                memo->GapY = 0;
                memo->Frame()->SetTyp(TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
                page.Memos.push_back(std::move(memo));
            }
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

struct Run
{
    double ContentMs = 0, FinishPageMs = 0, TotalMs = 0, CpuMs = 0;
    qint64 Plain = 0, Packed = 0, FileBytes = 0;
    int Memos = 0;
    QByteArray Bytes;
};

// The calling thread's processor time: what the export costs the thread that runs it, however
// busy the machine is (the compression threads not counted).
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

Run ExportOnce(const std::vector<Page> &pages)
{
    Run run;
    TfrxPDFExport pdf(nullptr);
    pdf.ShowDialog = false;
    pdf.ShowProgress = true;
    TMemoryStream out;
    pdf.Stream = &out;
    QElapsedTimer total, part;
    total.start();
    const double cpuStart = ThreadCpuMs();
    pdf.Start();
    for (size_t i = 0; i < pages.size(); ++i) {
        TfrxReportPage page(nullptr);
        page.SetWidth(210 * fr01cm);
        page.SetHeight(297 * fr01cm);
        part.start();
        pdf.StartPage(&page, int(i));
        for (const auto &memo : pages[i].Memos)
            pdf.ExportObject(memo.get());
        run.ContentMs += part.nsecsElapsed() / 1e6;
        run.Plain += pdf.PageContent->Size();
        run.Memos += int(pages[i].Memos.size());
        part.start();
        pdf.FinishPage(&page, int(i));
        run.FinishPageMs += part.nsecsElapsed() / 1e6;
    }
    pdf.Finish();
    run.TotalMs = total.nsecsElapsed() / 1e6;
    run.CpuMs = ThreadCpuMs() - cpuStart;
    const QByteArray bytes = out.Bytes();
    run.FileBytes = bytes.size();
    run.Bytes = bytes;
    static const QRegularExpression length(QStringLiteral("/Filter /FlateDecode /Length (\\d+) /Length1"));
    auto it = length.globalMatch(QString::fromLatin1(bytes.left(bytes.size())));
    while (it.hasNext())
        run.Packed += it.next().captured(1).toLongLong();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const std::vector<Page> pages = BuildPages();
    Run best;
    for (int k = 0; k < 3; ++k) {
        const Run run = ExportOnce(pages);
        if (k == 0 || run.TotalMs < best.TotalMs)
            best = run;
    }
    // The file kept when a path is given, to compare the bytes of two builds.
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::WriteOnly) || file.write(best.Bytes) != best.Bytes.size())
            std::fprintf(stderr, "could not write %s\n", argv[1]);
    }
    std::printf("pages %zu, memos %d\n", pages.size(), best.Memos);
    std::printf("content %lld bytes, compressed %lld bytes, file %lld bytes\n", (long long)best.Plain,
                (long long)best.Packed, (long long)best.FileBytes);
    std::printf("writing content %.1f ms, finishing pages (compression) %.1f ms, in all %.1f ms "
                "(%.1f ms processor time on the exporting thread)\n",
                best.ContentMs, best.FinishPageMs, best.TotalMs, best.CpuMs);
    return 0;
}
