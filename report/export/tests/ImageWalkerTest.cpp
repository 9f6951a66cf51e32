// The picture filters driven by the real store of prepared pages and its export walker, the way an
// application that owns them would run them.

#include "report/preview/tests/WalkerKit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include "platform/rtl/SafeFiles.h"
#include "platform/testmain/OpenFileLimit.h"
#include "platform/testmain/SmallFileSystem.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"
#include "report/core/tests/support/ScriptedPrompts.h"
#include "report/core/ExportFilter.h"
#include "report/export/ImageExport.h"
#include "report/export/tests/ImageFilterSet.h"

using namespace walk;

namespace {

class ImageWalker : public Pages
{
protected:
    // Two A4 pages and an A3 landscape page.
    void ThreePages()
    {
        TfrxReportPage *a4 = Design(QStringLiteral("Page1"));
        AddPage(a4, QStringLiteral("First page"));
        AddPage(a4, QStringLiteral("Second page"));
        AddPage(Design(QStringLiteral("Wide"), 8, poLandscape), QStringLiteral("Wide page"));
    }
};

QString Size(const QString &path)
{
    return QString::fromUtf8(RunTool(QStringLiteral("/usr/bin/identify"), {QStringLiteral("-format"), QStringLiteral("%w %h"), path}));
}

} // namespace

TEST_F(ImageWalker, WholeReportAsFilesAndAsOnePicture)
{
    ThreePages();
    QTemporaryDir dir;
    const int before = frxExportFilters()->Count();
    ImageFilterSet filters;
    auto &[bmp, tif, jpg, gif, emf, png] = filters;
    ASSERT_EQ(frxExportFilters()->Count(), before + 6);

    struct Case
    {
        const char *Label;
        bool Separate;
        QString Pages;
        QStringList Files;
        QStringList Sizes;
    };
    const Case cases[] = {
        {"separate", true, "", {"report.1.png", "report.2.png", "report.3.png"}, {"794 1123", "794 1123", "1587 1123"}},
        {"one picture", false, "", {"report.png"}, {"1587 3369"}},
        {"page 2 of three", false, "2", {"report.png"}, {"1587 1123"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Label);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        png.ShowDialog = false;
        png.ShowProgress = false;
        png.SeparateFiles = c.Separate;
        png.PageNumbers = c.Pages;
        png.FileName = dir.filePath(QStringLiteral("report"));
        ASSERT_TRUE(store()->Export(&png));
        const QStringList made = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(made, c.Files);
        QStringList sizes;
        for (const QString &f : made)
            sizes << Size(dir.filePath(f));
        EXPECT_EQ(sizes, c.Sizes);
        if (c.Separate) {
            QDir().mkpath(QStringLiteral(KILNAR_ARTEFACTS_DIR "/../image-export"));
            QFile::remove(QStringLiteral(KILNAR_ARTEFACTS_DIR "/../image-export/walker-page3.png"));
            QFile::copy(dir.filePath(QStringLiteral("report.3.png")),
                        QStringLiteral(KILNAR_ARTEFACTS_DIR "/../image-export/walker-page3.png"));
        }
    }

    // Every format goes through the walker as well.
    TfrxCustomImageExport *all[] = {&bmp, &tif, &jpg, &gif, &emf};
    for (TfrxCustomImageExport *f : all) {
        f->ShowDialog = false;
        f->ShowProgress = false;
        f->FileName = dir.filePath(QStringLiteral("all"));
        ASSERT_TRUE(store()->Export(f)) << f->DefaultExt.toStdString();
        for (int i = 1; i <= 3; ++i)
            EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("all.%1%2").arg(i).arg(f->DefaultExt))));
    }
}

// Pictures to separate files are put in place together: a run stopped by the user or failed on
// page 3 keeps every earlier file of the run's names byte for byte, leaves nothing of its own and
// answers not done; a whole run replaces them all.
TEST_F(ImageWalker, StoppedOrFailedFilesPerPageKeepEveryOldFile)
{
    ThreePages();
    QTemporaryDir dir;
    const QStringList names{"report.1.png", "report.2.png", "report.3.png"};

    // Stops the run, or fills the disk, as page 3 begins.
    struct Png : TfrxPNGExport
    {
        using TfrxPNGExport::TfrxPNGExport;
        void StartPage(TfrxReportPage *page, int index) override
        {
            if (index == 2 && stop)
                Report->SetTerminated(true);
            if (index == 2 && fillDisk)
                SetSafeFileFault(&full);
            TfrxPNGExport::StartPage(page, index);
        }
        bool stop = false;
        bool fillDisk = false;
        SafeFileFault full{0};
    };
    const struct
    {
        const char *label;
        bool stop, fillDisk, done;
    } cases[] = {{"stopped at page 3", true, false, false}, {"disk full at page 3", false, true, false}, {"whole run", false, false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        for (const QString &name : names)
            WriteFileBytes(dir.filePath(name), "old " + name.toLatin1());
        support::RecordingPrompts prompts;
        Png png(nullptr);
        png.ShowDialog = false;
        png.ShowProgress = false;
        png.FileName = dir.filePath(QStringLiteral("report"));
        png.stop = c.stop;
        png.fillDisk = c.fillDisk;
        report->SetTerminated(false);
        EXPECT_EQ(store()->Export(&png), c.done);
        SetSafeFileFault(nullptr);
        report->SetTerminated(false);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
        for (const QString &name : names) {
            const QByteArray bytes = ReadFileBytes(dir.filePath(name));
            if (c.done)
                EXPECT_TRUE(bytes.startsWith("\x89PNG")) << name.toStdString();
            else
                EXPECT_EQ(bytes, "old " + name.toLatin1());
        }
    }
}

// A run of more pages than the process may hold files open: the page files past the first few are
// released as they are written, and the run still goes in all or nothing: stopped at page 90 it
// keeps every earlier file of its names, whole it replaces them all.
TEST_F(ImageWalker, AHundredPagesUnderAHardLimitOf64OpenFiles)
{
    const int pages = 100;
    AddPages(pages);
    QTemporaryDir dir;
    struct Png : TfrxPNGExport
    {
        using TfrxPNGExport::TfrxPNGExport;
        void StartPage(TfrxReportPage *page, int index) override
        {
            if (index == stopAt)
                Report->SetTerminated(true);
            TfrxPNGExport::StartPage(page, index);
        }
        int stopAt = -1;
    };
    for (const int stopAt : {89, -1}) {
        SCOPED_TRACE(stopAt < 0 ? "whole run" : "stopped at page 90");
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        QStringList names;
        for (int i = 1; i <= pages; ++i) {
            names << QStringLiteral("report.%1.png").arg(i);
            WriteFileBytes(dir.filePath(names.last()), "old " + names.last().toLatin1());
        }
        const int answer = RunUnderOpenFileLimit(64, [&] {
            support::RecordingPrompts prompts;
            Png png(nullptr);
            png.ShowDialog = false;
            png.ShowProgress = false;
            png.Resolution = 10;
            png.FileName = dir.filePath(QStringLiteral("report"));
            png.stopAt = stopAt;
            return store()->Export(&png) ? 0 : 1;
        });
        EXPECT_EQ(answer, stopAt < 0 ? 0 : 1);
        QStringList made = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        std::sort(made.begin(), made.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(made, names);
        int changed = 0;
        for (const QString &name : names)
            changed += ReadFileBytes(dir.filePath(name)).startsWith("\x89PNG") ? 1 : 0;
        EXPECT_EQ(changed, stopAt < 0 ? pages : 0);
    }
}

// Pages to files on a stick as Linux mounts it through FUSE (exFAT, FAT, NTFS): a first run and
// one over it, of more pages than a run holds open, go in whole and leave nothing else.
TEST_F(ImageWalker, PagesToFilesOnSticksThroughFuse)
{
    const int pages = 20;
    AddPages(pages);
    QStringList names;
    for (int i = 1; i <= pages; ++i)
        names << QStringLiteral("report.%1.png").arg(i);
    std::sort(names.begin(), names.end());
    for (const char *type : {"exfat", "fusefat", "ntfs"}) {
        SCOPED_TRACE(type);
        SmallFileSystem stick(QString::fromLatin1(type), 16384);
        REQUIRE_SMALL_FILE_SYSTEM(stick);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            support::RecordingPrompts prompts;
            TfrxPNGExport png(nullptr);
            png.ShowDialog = false;
            png.ShowProgress = false;
            png.Resolution = 10 + round;
            png.FileName = stick.FilePath(QStringLiteral("report"));
            EXPECT_TRUE(store()->Export(&png));
        }
        QStringList made = QDir(stick.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, names);
        for (const QString &name : names)
            EXPECT_TRUE(ReadFileBytes(stick.FilePath(name)).startsWith("\x89PNG")) << name.toStdString();
    }
}
