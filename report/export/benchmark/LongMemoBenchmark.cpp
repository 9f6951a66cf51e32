// One memo of ordinary prose, 100 KB, 1 MB and 10 MB of text in paragraphs and 1, 3 and 10 MB as
// one paragraph without a line break, without and with format tags: the report prepared (the memo
// stretched and split over A4 pages), every page drawn as the preview draws it, and the PDF export
// of all pages. Each size runs in a process of its own and prints
// its pages, the time of each step and in all (wall clock and processor time), and the process's
// peak memory; time and memory should grow in proportion to the text. The tagged texts are
// exported with the PDF filter's HTMLTags off, as laid-out text: with it on, the filter writes each
// page's memo as a picture, some 0.7 s a page whatever the text. Not run by ctest.
//
// usage: LongMemoBenchmark                  every size, plain and tagged
//        LongMemoBenchmark KB [plain|tags] [one]
//                                            one size (kilobytes of text), in this process; one:
//                                            as one paragraph

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "report/export/benchmark/LongMemoKit.h"

namespace {

double Seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// Processor time of the whole process (its worker threads too), which a busy machine does not
// stretch as it stretches the wall clock.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

long PeakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int RunOne(int kb, bool tags, bool oneParagraph)
{
    memokit::Start();
    const long startKb = PeakRssKb();
    memokit::Run run;
    QElapsedTimer total, step;
    double cpu[4];
    cpu[0] = CpuSeconds();
    total.start();
    step.start();
    const qsizetype chars = qsizetype(kb) * 1024;
    if (!run.Prepare(oneParagraph ? memokit::Prose(chars, tags, 2 * chars) : memokit::Prose(chars, tags), tags)) {
        std::fprintf(stderr, "the report was not prepared: %s\n", qPrintable(run.report->Errors()->Text()));
        return 1;
    }
    const double prepare = Seconds(step);
    cpu[1] = CpuSeconds();
    step.start();
    const int pages = run.DrawPages();
    const double draw = Seconds(step);
    cpu[2] = CpuSeconds();
    QTemporaryDir dir;
    step.start();
    if (!run.ExportPDF(dir.filePath(QStringLiteral("memo.pdf")), !tags)) {
        std::fprintf(stderr, "the PDF export failed\n");
        return 1;
    }
    const double pdf = Seconds(step);
    cpu[3] = CpuSeconds();
    const double all = Seconds(total);
    std::printf("%6d KB %-6s %-13s %5d pages  prepare %6.2f s  draw %6.2f s  PDF %6.2f s  total %6.2f s  "
                "(processor %5.2f + %5.2f + %5.2f = %6.2f s)  peak %4ld MB (%ld at start)\n",
                kb, tags ? "tagged" : "plain", oneParagraph ? "one paragraph" : "paragraphs", pages, prepare, draw, pdf, all, cpu[1] - cpu[0], cpu[2] - cpu[1],
                cpu[3] - cpu[2], cpu[3] - cpu[0], PeakRssKb() / 1024, startKb / 1024);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1) {
        QGuiApplication app(argc, argv);
        return RunOne(std::atoi(argv[1]), argc > 2 && std::strcmp(argv[2], "tags") == 0,
                      argc > 3 && std::strcmp(argv[3], "one") == 0);
    }
    struct Shape
    {
        const char *name;
        const char *sizes[3];
    };
    const Shape shapes[] = {{"paragraphs", {"100", "1024", "10240"}}, {"one", {"1024", "3072", "10240"}}};
    int failed = 0;
    for (const Shape &shape : shapes)
        for (const char *mode : {"plain", "tags"})
            for (const char *kb : shape.sizes) {
                std::fflush(stdout);
                const pid_t child = fork();
                if (child == 0) {
                    execl("/proc/self/exe", argv[0], kb, mode, shape.name, static_cast<char *>(nullptr));
                    _exit(127);
                }
                int status = 0;
                if (child < 0 || waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                    std::fprintf(stderr, "LongMemoBenchmark: the %s KB %s %s run failed\n", kb, mode, shape.name);
                    ++failed;
                }
            }
    return failed ? 1 : 0;
}
