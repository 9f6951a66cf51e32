// Builds the workbook of the largest process the recorder holds (21,706 rows of a date-time text,
// four numbers and two short texts) and writes it as a compound file, with the file cache off and
// on. Each mode runs in a process of its own, so that the peak memory printed belongs to it alone.
//
// usage: excel_benchmark            runs both modes, each in a child process
//        excel_benchmark off|on     runs one mode here

#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/rtl/SysUtils.h"
#include "report/core/Utils.h"
#include "report/excel/BiffWorkbook.h"
#include "report/excel/CompoundDocument.h"

namespace {

constexpr int kRows = 21706;

int RunMode(bool fileCache)
{
    QElapsedTimer timer;
    timer.start();
    TBiffWorkbook workbook;
    auto* sheet = new TBiffSheet(&workbook);
    sheet->Name = "Process";
    const char* const states[] = {"heating", "drying", "holding", "cooling"};
    const char* const marks[] = {"ok", "check", "-"};
    const TDateTime start = EncodeDate(2026, 3, 1) + EncodeTime(8, 0, 0, 0);
    for (int row = 0; row < kRows; ++row) {
        const TDateTime moment = start + row / 1440.0;
        sheet->AddCell(new TBiffTextCell(row, 0, workbook.AddString(FormatDateTime("dd.mm.yyyy hh:nn", moment))));
        sheet->AddCell(new TBiffNumberCell(row, 1, 20 + (row % 500) * 0.1));
        sheet->AddCell(new TBiffNumberCell(row, 2, 60 + (row % 300) * 0.05));
        sheet->AddCell(new TBiffNumberCell(row, 3, -(row % 1000) * 0.25));
        sheet->AddCell(new TBiffNumberCell(row, 4, row));
        sheet->AddCell(new TBiffTextCell(row, 5, workbook.AddString(states[row % 4])));
        sheet->AddCell(new TBiffTextCell(row, 6, workbook.AddString(marks[row % 3])));
    }
    workbook.AddSheet(sheet);
    const qint64 fill = timer.restart();

    TBiffStream stream(fileCache);
    workbook.Flush(&stream);
    const qint64 flush = timer.restart();

    const QString fileName = GetTempFile();
    qint64 size = 0;
    {
        TCbffDocument document;
        stream.SaveToStream(document.Root->Add("Workbook")->Content);
        TFileStream file(fileName, fmCreate);
        document.Flush(&file);
        size = file.Size();
    }
    const qint64 write = timer.restart();
    QFile::remove(fileName);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("file cache %-3s  fill %5lld ms  flush %5lld ms  write %5lld ms  total %5lld ms  "
                "file %lld bytes  peak memory %.1f MB\n",
                fileCache ? "on" : "off", static_cast<long long>(fill), static_cast<long long>(flush),
                static_cast<long long>(write), static_cast<long long>(fill + flush + write),
                static_cast<long long>(size), usage.ru_maxrss / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "off") == 0 || std::strcmp(argv[1], "on") == 0))
        return RunMode(std::strcmp(argv[1], "on") == 0);
    if (argc != 1) {
        std::fprintf(stderr, "usage: excel_benchmark [off|on]\n");
        return 2;
    }
    for (const char* mode : {"off", "on"}) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            execl("/proc/self/exe", argv[0], mode, static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "excel_benchmark: the %s run failed\n", mode);
            return 1;
        }
    }
    return 0;
}
