// A memo of a megabyte of prose, prepared, drawn page by page and exported to PDF under a memory
// limit that the test sets itself in a child process: memory that grows faster than the text
// (with the square of its length, as when every line broken off a text kept a copy of the
// remaining format records, or as when every part laid out the whole rest of its paragraph) ends
// the child before it finishes. In ordinary paragraphs without tags, with tags in paragraphs of
// several pages, and as one paragraph without and with tags.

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

struct Shape
{
    bool tags;
    qsizetype paragraphChars;
};

int PrepareDrawAndExport(const QString &folder, Shape shape)
{
    const bool tags = shape.tags;
    try {
        const qint64 base = DataSize();
        if (base < 0)
            return NoLimit;
        const rlimit limit{rlim_t(base + Allowance), rlim_t(base + Allowance)};
        if (setrlimit(RLIMIT_DATA, &limit) != 0)
            return NoLimit;
        memokit::Start();
        memokit::Run run;
        if (!run.Prepare(memokit::Prose(1 << 20, tags, shape.paragraphChars), tags) || run.Pages() < 100)
            return Failed;
        if (run.DrawPages() != run.Pages())
            return Failed;
        const QString file = folder + QStringLiteral("/memo.pdf");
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
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer keeps freed memory in quarantine and maps its own beside the program's:
    // the limit measures the sanitizer, and a refused mapping hangs its report in the child.
    GTEST_SKIP() << "memory limit not meaningful under the address sanitizer";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Paragraphs of 600 characters; tagged ones of some 30,000, each over several pages; one.
    const Shape shapes[] = {{false, 600}, {true, 30000}, {false, 1 << 21}, {true, 1 << 21}};
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(testing::Message() << "tags " << shape.tags << ", paragraphs of " << shape.paragraphChars);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(PrepareDrawAndExport(dir.path(), shape));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // An allocation refused where it cannot be caught ends the child by a signal.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), Done) << (WEXITSTATUS(status) == OutOfMemory ? "out of memory" : "failed");
    }
}
