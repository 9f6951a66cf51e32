// A memo of a megabyte of prose, prepared, drawn page by page and exported to PDF under a memory
// limit that the test sets itself in a child process: memory that grows faster than the text
// (with the square of its length, as when every line broken off a text kept a copy of the
// remaining format records) ends the child before it finishes. Once in ordinary paragraphs
// without tags, once with tags in paragraphs of several pages.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "report/export/benchmark/LongMemoKit.h"

namespace {

// The data segment and private writable mappings of this process so far, in bytes.
qint64 DataSize()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmData:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// What the child may take beyond what it holds at the start: some ten times what a linear layout
// needs for a megabyte of text, a small fraction of what a quadratic one asks for.
constexpr qint64 Allowance = 320ll << 20;

enum ChildResult { Done = 0, NoLimit = 2, OutOfMemory = 3, Failed = 4 };

int PrepareDrawAndExport(const QString &folder, bool tags)
{
    try {
        const qint64 base = DataSize();
        if (base < 0)
            return NoLimit;
        const rlimit limit{rlim_t(base + Allowance), rlim_t(base + Allowance)};
        if (setrlimit(RLIMIT_DATA, &limit) != 0)
            return NoLimit;
        memokit::Start();
        memokit::Run run;
        // The tagged text in paragraphs of some 30,000 characters, each over several pages.
        if (!run.Prepare(memokit::Prose(1 << 20, tags, tags ? 30000 : 600), tags) || run.Pages() < 100)
            return Failed;
        if (run.DrawPages() != run.Pages())
            return Failed;
        const QString file = folder + (tags ? QStringLiteral("/tagged.pdf") : QStringLiteral("/plain.pdf"));
        // Tagged memos as laid-out text, not as a picture a page.
        if (!run.ExportPDF(file, !tags) || QFile(file).size() < 100000)
            return Failed;
        return Done;
    } catch (const std::bad_alloc &) {
        return OutOfMemory;
    } catch (...) {
        return Failed;
    }
}

}  // namespace

TEST(LongMemo, AMegabyteIsPreparedDrawnAndExportedWithinAMemoryLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (bool tags : {false, true}) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(PrepareDrawAndExport(dir.path(), tags));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // An allocation refused where it cannot be caught ends the child by a signal.
        ASSERT_TRUE(WIFEXITED(status)) << "tags " << tags << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), Done)
            << "tags " << tags << ": " << (WEXITSTATUS(status) == OutOfMemory ? "out of memory" : "failed");
    }
}
