// Prepares the list fixture over 21,706 rows (the largest process the recorder holds), seven cells
// per row answered through OnGetValue, into the recording store in its text-only mode (each
// object's attribute text computed and kept, as the real store does). Prints rows, pages, stored
// objects, milliseconds (best of five) and peak resident memory. Not run by ctest.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "platform/rtl/Clock.h"
#include "report/core/CoreUnit.h"
#include "report/core/DataSets.h"
#include "report/core/Engine.h"
#include "report/core/Report.h"
#include "report/core/tests/support/RecordingStore.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kRows = 21706;
    support::ScopedRecordingEngine engine(true);
    frxReportCoreStart();
    TfrxUserDataSet rows(nullptr);
    rows.SetUserName(QStringLiteral("Rows"));
    rows.RangeEnd = reCount;
    rows.RangeEndCount = kRows;

    double best = 1e300;
    int pages = 0;
    qint64 objects = 0;
    for (int run = 0; run < 5; ++run) {
        auto report = std::make_unique<TfrxReport>(nullptr);
        report->EngineOptions()->NewSilentMode = simSilent;
        if (!report->LoadFromFile(QStringLiteral(KILNAR_TEST_DIR "/fixtures/list.xml"))) {
            std::fprintf(stderr, "cannot load the list fixture\n");
            return 1;
        }
        report->ShowProgress = false;
        report->OnGetValue = [&rows](const QString &name, Variant &value) {
            const int r = rows.RecNo;
            if (name == u"No")
                value = r + 1;
            else if (name == u"At")
                value = QStringLiteral("%1:%2").arg(r / 60, 2, 10, QChar(u'0')).arg(r % 60, 2, 10, QChar(u'0'));
            else if (name == u"P")
                value = 100 + r % 7;
            else if (name.size() == 2 && name[0] == u'T')
                value = 20 * name[1].digitValue() + r % 11;
        };
        QElapsedTimer timer;
        timer.start();
        if (!report->PrepareReport()) {
            std::fprintf(stderr, "PrepareReport failed: %s\n", qPrintable(report->Errors()->Text()));
            return 1;
        }
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        auto *store = support::ScopedRecordingEngine::StoreOf(*report);
        pages = store->GetCount();
        objects = store->StoredObjects();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("rows %d, pages %d, stored objects %lld, %.1f ms (best of 5), peak RSS %ld MB\n", kRows, pages,
                static_cast<long long>(objects), best, usage.ru_maxrss / 1024);
    return 0;
}
