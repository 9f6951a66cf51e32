// The preparation of report 1 alone, for the largest process a recorder holds (21,706 samples of
// three channels) shown in the main window: prepared through the window's handlers, as often as
// asked. Prints the median clock time, the median processor time of the thread and the median
// count of user-mode instructions the thread ran (where the kernel lets a program count its own),
// which stays steady on a busy machine where the times do not.
//
// usage: prepare_benchmark [RUNS] [--save FILE]
//   --save FILE  also saves the last run's prepared report to FILE, for comparing two builds'
//                prepared pages byte for byte.

#include "app/FormMain.h"
#include "app/benchmark/LongProcessHome.h"
#include "platform/gui/StringGrid.h"
#include "report/core/Report.h"

#include <QApplication>
#include <QElapsedTimer>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ThreadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A counter of the user-mode instructions this thread runs; -1 when the kernel refuses one.
class InstructionCounter
{
public:
    InstructionCounter()
    {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
        if (fd_ >= 0)
            ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    ~InstructionCounter()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    long long Read() const
    {
        long long n = -1;
        if (fd_ < 0 || read(fd_, &n, sizeof n) != sizeof n)
            return -1;
        return n;
    }

private:
    int fd_ = -1;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int runs = 5;
    QString saveTo;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc)
            saveTo = QString::fromLocal8Bit(argv[++i]);
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    const LongProcessHome home(KILNAR_BIN_DIR);
    TForm1 form;
    LongProcessHome::ShowIn(form);
    if (form.StringGridData->RowCount() - 1 != MaxSampleCount(3)
        || !form.ReportTemplateFailure(form.frxReport1.get()).isEmpty()) {
        std::fprintf(stderr, "the process or report 1's template is missing (staged in %s?)\n", KILNAR_BIN_DIR);
        return 1;
    }
    TfrxReport *report = form.frxReport1.get();
    const InstructionCounter counter;
    std::vector<double> wall, cpu, instructions;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        const double cpu0 = ThreadMs();
        const long long i0 = counter.Read();
        if (!report->PrepareReport(true)) {
            std::fprintf(stderr, "preparation failed: %s\n", qPrintable(report->Errors()->Text()));
            return 1;
        }
        const long long i1 = counter.Read();
        cpu.push_back(ThreadMs() - cpu0);
        wall.push_back(t.nsecsElapsed() / 1e6);
        if (i0 >= 0 && i1 >= 0)
            instructions.push_back(double(i1 - i0));
    }
    std::printf("Report 1 prepared (%d pages): %.1f ms, %.1f ms processor time", report->PreviewPages()->GetCount(),
                Median(wall), Median(cpu));
    if (!instructions.empty())
        std::printf(", %.1f million instructions", Median(instructions) / 1e6);
    std::printf(" (median of %d)\n", runs);
    if (!saveTo.isEmpty())
        report->PreviewPages()->SaveToFile(saveTo);
    return 0;
}
