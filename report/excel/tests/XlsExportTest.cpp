// The Excel 97 export filter driven the way the export walker drives it, over hand-made pages:
// its checked setters, stream output, the three ways pages become sheets, worker threads, a
// failing write; the files are read back by python3-xlrd, python3-olefile and
// python3-msoffcrypto-tool (check_xls_export.py).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/gui/Desktop.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/ScriptedUi.h"
#include "platform/testmain/TestTools.h"
#include "report/core/Bands.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Views.h"
#include "report/excel/XlsExport.h"
#include "report/export/ExportMatrix.h"
#include "report/export/tests/support/MatrixScenes.h"

namespace {

// Pages of rowsPerPage rows of two memos each (a caption and a value), one ellipse picture on the
// first page; every row 20 pixels high, nothing else on the page.
std::unique_ptr<MatrixScene> RowsScene(int rows, int rowsPerPage, bool picture = true)
{
    auto scene = std::make_unique<MatrixScene>();
    // Counts on across the pages, so names and captions are unique in the whole scene and a reader
    // can check the order of rows over sheet borders.
    int row = 0;
    for (int p = 0; row < rows; ++p) {
        auto page = std::make_unique<TfrxReportPage>(nullptr);
        page->SetPaperWidth(210);
        page->SetPaperHeight(297);
        page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
        // The last page takes what is left. For 100 rows at 40 a page the pages get 40, 40 and 20.
        const int n = std::min(rowsPerPage, rows - row);
        auto *band = new TfrxMasterData(nullptr);
        band->SetName(QStringLiteral("D%1").arg(p));
        band->SetParent(page.get());
        band->SetBounds(0, 0, page->Width(), 20 * n);
        for (int r = 0; r < n; ++r, ++row) {
            auto *caption = new TfrxMemoView(nullptr);
            caption->SetName(QStringLiteral("C%1").arg(row));
            caption->SetParent(band);
            caption->SetBounds(0, 20 * r, 120, 20);
            caption->SetText(QStringLiteral("Sample %1").arg(row));
            auto *value = new TfrxMemoView(nullptr);
            value->SetName(QStringLiteral("V%1").arg(row));
            value->SetParent(band);
            value->SetBounds(120, 20 * r, 80, 20);
            value->SetText(QString::number(row * 3));
        }
        // The ellipse spans 20 to 80 pixels from the band's top, that is the second to fourth
        // rows. A page with fewer than four rows would be too short for it.
        if (picture && p == 0 && n >= 4) {
            auto *shape = new TfrxShapeView(nullptr);
            shape->SetName(QStringLiteral("Chart"));
            shape->SetParent(band);
            shape->Shape = skEllipse;
            shape->SetColor(TColor(0x3366CC));
            // The left edge of 200 is where the value column ends (120 + 80), so the picture
            // covers no text.
            shape->SetBounds(200, 20, 100, 60);
        }
        scene->Pages.push_back(std::move(page));
    }
    return scene;
}

std::unique_ptr<TfrxBIFFExport> NewExport(TfrxReport *report)
{
    auto f = std::make_unique<TfrxBIFFExport>(nullptr);
    f->Report = report;
    // Progress, dialog and file cache are off, so an export runs unattended. Tests that need other
    // settings change them afterwards.
    f->ShowProgress = false;
    f->ShowDialog = false;
    f->UseFileCache = false;
    // A fixed time keeps the files independent of the clock. The added half day means noon, which
    // the document properties case expects to read back.
    f->CreationTime = EncodeDate(2026, 3, 4) + 0.5;
    return f;
}

// The number counts from zero: the first page's sheet is SheetName(0).
QString SheetName(int n)
{
    return frxGet(9154) + QLatin1Char(' ') + QString::number(n);
}

} // namespace

TEST(BIFFExport, CheckedSettersRaiseAndKeepTheValue)
{
    TfrxBIFFExport f(nullptr);
    // A valid value other than the default, so that the check after the refused call can tell a
    // kept value from a reset one.
    f.SetChunkSize(5);
    try {
        f.SetChunkSize(-1);
        // Reached only if the setter did not raise. FAIL ends the test at once.
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), frxGet(9160));
    }
    EXPECT_EQ(f.ChunkSize(), 5);
    try {
        // One character over the limit. The message must name both the actual length and the
        // limit, and 255 characters are accepted just below.
        f.SetPassword(QString(256, QLatin1Char('x')));
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), Format(frxGet(9180), {256, 255}));
    }
    f.SetPassword(QString(255, QLatin1Char('x')));
    EXPECT_EQ(f.Password().size(), 255);
    // Zero is refused as well as negative values, and the scale must still be 1 after both
    // attempts.
    for (Extended bad : {0.0, -1.0}) {
        try {
            f.SetRowHeightScale(bad);
            FAIL();
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), "RowHeightScale must be positive");
        }
    }
    EXPECT_EQ(f.RowHeightScale(), 1);
    // The nearest values outside the range at either end. The upper bound itself, 64, is accepted
    // afterwards.
    for (int bad : {-1, 65}) {
        try {
            f.SetParallelPages(bad);
            FAIL();
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid value of ParallelPages property: %1").arg(bad));
        }
    }
    f.SetParallelPages(64);
    EXPECT_TRUE(f.UseParallelPages());
    // A single sheet rules out parallel work even though the thread count is still 64, so callers
    // have to ask UseParallelPages and not look at the count alone.
    f.SingleSheet = true;
    EXPECT_FALSE(f.UseParallelPages());

    // Chunks and a single sheet do not go together.
    TfrxReport report(nullptr);
    // Either setting is accepted on its own, in any order. The conflict is reported when the
    // export starts.
    auto g = NewExport(&report);
    g->FileName = QStringLiteral("/tmp/never.xls");
    g->SetChunkSize(10);
    g->SingleSheet = true;
    try {
        g->Start();
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), frxGet(9161));
    }
}

TEST(BIFFExport, MatrixSettingsFollowTheFilter)
{
    TfrxBIFFExport f(nullptr);
    f.SetRowHeightScale(2);
    f.Inaccuracy = 2;
    // The option and the matrix flag have opposite senses: deleting empty rows means EmptyLines is
    // false.
    f.DeleteEmptyRows = true;
    auto m = f.CreateMatrix();
    EXPECT_DOUBLE_EQ(double(m->CellHeightLimit), 273);
    EXPECT_DOUBLE_EQ(double(m->CellWidthLimit), 2000);
    EXPECT_FALSE(m->EmptyLines);
    EXPECT_TRUE(m->MetafilePictures);
    EXPECT_FALSE(m->PatternAsPicture);
    EXPECT_DOUBLE_EQ(double(m->Inaccuracy), 2);
    EXPECT_TRUE(m->ShowProgress);
    // Matrices prepared on worker threads show no progress.
    f.SetParallelPages(2);
    // Asked of a newly created matrix, because the one above was made before the thread count was
    // set.
    EXPECT_FALSE(f.CreateMatrix()->ShowProgress);
}

TEST(BIFFExport, StreamOutputShowsNoDialogAndOpensNothing)
{
    ScriptedUi ui;  // any prompt fails the test
    QStringList opened;
    // Replaces the process-wide opener with one that records paths, so nothing is really launched
    // and an attempt to open the result can be seen.
    SetDesktopOpenerForTesting([&](const QString &path) { opened << path; });
    TfrxReport report(nullptr);
    auto f = NewExport(&report);
    TMemoryStream out;
    f->Stream = &out;
    // Switched on deliberately: with a stream as the target, even a requested opening must not
    // happen.
    f->OpenAfterExport = true;
    EXPECT_EQ(f->ShowModal(), 1);
    auto scene = RowsScene(10, 5);
    scene->Export(*f);
    // Reset before the ASSERT below. That could leave the test early, with the opener still
    // pointing at the local list.
    SetDesktopOpenerForTesting(nullptr);
    EXPECT_TRUE(opened.isEmpty());
    const QByteArray bytes(static_cast<const char *>(out.Memory()), int(out.Size()));
    // A compound file begins with a 512-byte header, so a longer stream shows that something was
    // written after it.
    ASSERT_GT(bytes.size(), 512);
    // An Excel 97 workbook is stored as an OLE compound file, and these eight bytes are the
    // signature of that format.
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("D0CF11E0A1B11AE1"));
}

TEST(BIFFExport, FailingWriteKeepsTheOldFileAndRaises)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.xls"));
    {
        // The inner block closes the file, so the old text is on disk before the export starts.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old contents");
    }
    TfrxReport report(nullptr);
    auto scene = RowsScene(3, 3);
    // A read-only folder refuses the temporary file; a file size limit refuses the writes (also
    // for root, whom the folder's mode does not stop).
    for (bool sizeLimit : {false, true}) {
        // Root can write to a folder whatever its mode, so the first case could not fail there and
        // is skipped.
        if (!sizeLimit && geteuid() == 0)
            continue;
        auto f = NewExport(&report);
        f->FileName = path;
        rlimit saved{};
        // The limit applies to the whole process, so it is read here and put back after the
        // export.
        getrlimit(RLIMIT_FSIZE, &saved);
        if (sizeLimit) {
            // By default this signal ends the process when a write passes the size limit. Ignored,
            // it lets the write return an error, which the filter can turn into an exception.
            signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            // Lowers the soft limit alone. The hard limit stays, so the old value can be restored
            // without special rights.
            small.rlim_cur = 600;
            setrlimit(RLIMIT_FSIZE, &small);
        } else {
            // Without write permission on the folder no new file can be created in it, though the
            // existing file can still be read for the comparison.
            ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
        }
        // A flag is used in place of FAIL inside the try, because leaving the test there would
        // skip the two restoring calls below.
        bool raised = false;
        try {
            scene->Export(*f);
        } catch (const Exception &e) {
            raised = true;
            // The error must name the file the user asked for.
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
        }
        // Both restrictions are lifted in either case, before any check that could end the test.
        // Otherwise later tests would run under the limit and the temporary folder could not be
        // emptied.
        setrlimit(RLIMIT_FSIZE, &saved);
        chmod(QFile::encodeName(dir.path()).constData(), 0755);
        EXPECT_TRUE(raised) << sizeLimit;
        QFile f2(path);
        ASSERT_TRUE(f2.open(QIODevice::ReadOnly));
        EXPECT_EQ(f2.readAll(), QByteArray("old contents"));
        // One remaining file means that the failed export left no temporary file beside the old
        // one.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }
}

// Every way of exporting, written into one folder with a manifest of what a reader must find.
TEST(BIFFExport, FilesReadBackByIndependentReaders)
{
    // The LibreOffice check (check_xls_export_office.py) has the files written into a folder of
    // its own.
    QTemporaryDir temporary;
    const QByteArray keep = qgetenv("KILNAR_XLS_EXPORT_DIR");
    if (!keep.isEmpty())
        QDir().mkpath(QString::fromLocal8Bit(keep));
    QDir dir(keep.isEmpty() ? temporary.path() : QString::fromLocal8Bit(keep));
    QJsonArray cases;
    TfrxReport report(nullptr);
    // Writes one file with a fresh filter, so settings don't carry over between cases, and adds
    // what is expected of it to the manifest. The expectation is taken by value: adding the file
    // name leaves shared objects such as perPage unchanged.
    auto write = [&](const QString &name, const std::function<void(TfrxBIFFExport &)> &set, MatrixScene &scene,
                     QJsonObject expect) {
        auto f = NewExport(&report);
        f->FileName = dir.filePath(name);
        set(*f);
        scene.Export(*f);
        expect[QStringLiteral("file")] = name;
        cases.append(expect);
        return f->Messages();
    };
    auto names = [](int n) {
        QJsonArray a;
        for (int i = 0; i < n; ++i)
            a.append(SheetName(i));
        return a;
    };
    auto pages = RowsScene(100, 40);  // 40, 40, 20 rows
    const QJsonArray captions = [] {
        QJsonArray a;
        for (int r = 0; r < 100; ++r)
            a.append(QStringLiteral("Sample %1").arg(r));
        return a;
    }();
    // Copied into the cases whose files hold all 100 rows, so that the full run of captions is
    // compared there.
    QJsonObject common{{"captions", captions}};

    QJsonObject perPage = common;
    perPage["sheets"] = names(3);
    perPage["rows"] = QJsonArray{40, 40, 20};
    // One entry per sheet. The scene puts its ellipse on the first page.
    perPage["pictures"] = QJsonArray{1, 0, 0};
    write("pages.xls", [](TfrxBIFFExport &) {}, *pages, perPage);

    QJsonObject single = common;
    single["sheets"] = names(1);
    // The pages stand one below the other with a row between them.
    single["rows"] = QJsonArray{102};
    // Zero-based rows where the second and third pages begin. Page one fills rows 0 to 39 and row
    // 40 separates, page two fills 41 to 80 and row 81 separates, so page three starts at 82.
    single["breaks"] = QJsonArray{41, 82};
    single["pictures"] = QJsonArray{1};
    write("single.xls", [](TfrxBIFFExport &f) { f.SingleSheet = true; }, *pages, single);

    auto rows100 = RowsScene(100, 100);
    // One long page is cut after every 50 rows. The picture sits near the top and so belongs to
    // the first sheet.
    QJsonObject chunks = common;
    chunks["sheets"] = names(2);
    chunks["rows"] = QJsonArray{50, 50};
    chunks["pictures"] = QJsonArray{1, 0};
    write("chunks100.xls", [](TfrxBIFFExport &f) { f.SetChunkSize(50); }, *rows100, chunks);
    QJsonObject chunks3 = common;
    chunks3["sheets"] = names(3);
    // Chunks run across page borders. The three pages form 102 rows with their separators, which
    // gives 50, 50 and 2.
    chunks3["rows"] = QJsonArray{50, 50, 2};
    write("chunks3pages.xls", [](TfrxBIFFExport &f) { f.SetChunkSize(50); }, *pages, chunks3);

    auto rows119 = RowsScene(119, 119);
    // The last chunk takes the remainder, 119 - 100 = 19 rows. It does not start from common,
    // whose captions stop at 100 rows.
    QJsonObject chunks119;
    chunks119["sheets"] = names(3);
    chunks119["rows"] = QJsonArray{50, 50, 19};
    write("chunks119.xls", [](TfrxBIFFExport &f) { f.SetChunkSize(50); }, *rows119, chunks119);

    QJsonObject parallel = perPage;
    // Names the file this one must match: worker threads may change the timing of the work but not
    // the sheets or their order.
    parallel["same_as"] = "pages.xls";
    write("parallel.xls", [](TfrxBIFFExport &f) { f.SetParallelPages(4); }, *pages, parallel);

    // Enough pages that both threads wake (8 queued) while the walker still adds pages, so that
    // conversions run beside it and beside each other.
    auto many = RowsScene(100, 4);  // 25 pages
    QJsonObject manyPages = common;
    manyPages["sheets"] = names(25);
    write("pages25.xls", [](TfrxBIFFExport &) {}, *many, manyPages);
    QJsonObject manyParallel = manyPages;
    manyParallel["same_as"] = "pages25.xls";
    write("parallel25.xls", [](TfrxBIFFExport &f) { f.SetParallelPages(2); }, *many, manyParallel);

    QJsonObject range = perPage;
    auto twoToFour = RowsScene(100, 20);  // 5 pages; pages 2 to 4 exported
    {
        auto f = NewExport(&report);
        f->FileName = dir.filePath("range.xls");
        f->SetParallelPages(4);
        // Driven by hand because the scene's own Export is used for whole scenes, and here the
        // first and last pages are left out. The order is Start, then StartPage, objects and
        // FinishPage for a page, then Finish.
        ASSERT_TRUE(f->Start());
        for (int i = 1; i <= 3; ++i) {
            TfrxReportPage *page = twoToFour->Pages[size_t(i)].get();
            // The page keeps its index from the full report. Sheets are named after that index, so
            // this file starts with SheetName(1) and not SheetName(0).
            f->StartPage(page, i);
            for (int b = 0; b < page->ChildCount(); ++b) {
                // The band is passed before the views inside it, so a parent comes ahead of its
                // children.
                f->ExportObject(page->Child(b));
                for (int v = 0; v < page->Child(b)->ChildCount(); ++v)
                    f->ExportObject(page->Child(b)->Child(v));
            }
            f->FinishPage(page, i);
        }
        f->Finish();
        cases.append(QJsonObject{{"file", "range.xls"},
                                 {"sheets", QJsonArray{SheetName(1), SheetName(2), SheetName(3)}},
                                 {"rows", QJsonArray{20, 20, 20}}});
    }

    QJsonObject scaled = perPage;
    scaled["heights_of"] = "pages.xls";
    // Row heights are compared with those of the unscaled file, so the case does not depend on
    // absolute heights.
    scaled["height_ratio"] = 2;
    write("scaled.xls", [](TfrxBIFFExport &f) { f.SetRowHeightScale(2); }, *pages, scaled);

    QJsonObject locked = perPage;
    locked["password"] = QStringLiteral("пароль");
    // Once opened with the password, the file must hold the same as the unprotected one. The
    // Cyrillic password also tests how non-ASCII characters are turned into a key.
    locked["same_as"] = "pages.xls";
    write("password.xls", [](TfrxBIFFExport &f) { f.SetPassword(QStringLiteral("пароль")); }, *pages, locked);

    QJsonObject meta = perPage;
    // One list feeds both the manifest and the filter, and the setter below picks the texts by
    // position. Reordering the list means changing those indexes and the reader's expectations
    // together.
    const QStringList texts = {QStringLiteral("Отчёт о сушке"), "Subject", "Author", "Keywords", "Comment", "7",
                               "Kilnar", "Category", "Company", "Manager"};
    meta["meta"] = QJsonArray::fromStringList(texts);
    // Noon comes from the half day added to the creation time in NewExport.
    meta["create_time"] = "2026-03-04 12:00:00";
    write("meta.xls",
          [&](TfrxBIFFExport &f) {
              f.Title = texts[0];
              f.Subject = texts[1];
              f.Author = texts[2];
              f.Keywords = texts[3];
              f.Comment = texts[4];
              f.Revision = texts[5];
              f.AppName = texts[6];
              f.Category = texts[7];
              f.Company = texts[8];
              f.Manager = texts[9];
          },
          *pages, meta);

    QFile manifest(dir.filePath("manifest.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(QJsonDocument(cases).toJson());
    // Closed before the script starts, because a separate process reads the file and buffered data
    // would be missing from it.
    manifest.close();
    const ToolRun run = RunToolCaptured(QStringLiteral("/usr/bin/python3"),
                                        {QStringLiteral(KILNAR_TEST_DIR "/check_xls_export.py"), dir.path()});
    // The script's output is attached to the failure, as the exit code alone does not tell which
    // file differed.
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
}

TEST(BIFFExport, WorkerFailureIsReportedAndTheOtherPagesWritten)
{
    TfrxReport report(nullptr);
    QTemporaryDir dir;
    auto f = NewExport(&report);
    f->FileName = dir.filePath("partial.xls");
    f->SetParallelPages(4);
    auto scene = RowsScene(60, 20);
    ASSERT_TRUE(f->Start());
    for (int i = 0; i < 3; ++i) {
        TfrxReportPage *page = scene->Pages[size_t(i)].get();
        f->StartPage(page, i);
        for (int b = 0; b < page->ChildCount(); ++b)
            for (int v = 0; v < page->Child(b)->ChildCount(); ++v)
                f->ExportObject(page->Child(b)->Child(v));
        // Page 2's matrix is made to fail: an object with a style outside the style table.
        if (i == 1) {
            // The matrix has to be spoilt between the page's last object and FinishPage, while it
            // is still the current one. Ids count from zero, so the last object has the id count -
            // 1.
            TfrxIEMatrix *m = f->CurrentMatrix();
            m->GetObjectById(m->GetObjectsCount() - 1)->StyleId = 9999;
        }
        f->FinishPage(page, i);
    }
    f->Finish();
    // An ASSERT, because the next line reads entry 0 and needs it to exist.
    ASSERT_EQ(report.Errors()->Count(), 1);
    // Messages count pages from one, so the page with index 1 is reported as page 2.
    EXPECT_TRUE(report.Errors()->Strings(0).startsWith("Page 2 was not exported: ")) << report.Errors()->Strings(0).toStdString();
    const ToolRun run = RunToolCaptured(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QStringLiteral("import sys, xlrd; b = xlrd.open_workbook(sys.argv[1]); "
                                              "print(','.join(b.sheet_names()))"),
         f->FileName});
    // The failed page leaves no empty sheet behind, and the third page keeps its own number
    // instead of moving up.
    EXPECT_EQ(run.out.trimmed(), (SheetName(0) + "," + SheetName(2)).toUtf8()) << run.err.toStdString();
}

TEST(BIFFExport, CancelAfterTwoPagesEndsWithoutHanging)
{
    TfrxReport report(nullptr);
    QTemporaryDir dir;
    auto scene = RowsScene(100, 20);  // 5 pages
    // The finishing pass has to come first: cut.xls is written then, and the check for it in the
    // second pass relies on it still being there.
    for (bool finish : {true, false}) {
        auto f = NewExport(&report);
        f->FileName = dir.filePath(finish ? "cut.xls" : "dropped.xls");
        f->SetParallelPages(4);
        ASSERT_TRUE(f->Start());
        // Two of the five pages are handed over, so the filter is stopped with work started but
        // the report incomplete.
        for (int i = 0; i < 2; ++i) {
            TfrxReportPage *page = scene->Pages[size_t(i)].get();
            f->StartPage(page, i);
            for (int b = 0; b < page->ChildCount(); ++b)
                for (int v = 0; v < page->Child(b)->ChildCount(); ++v)
                    f->ExportObject(page->Child(b)->Child(v));
            f->FinishPage(page, i);
        }
        // The walker stops after page 2: it finishes the export, or drops the filter.
        if (finish)
            f->Finish();
        // In the second pass the filter is destroyed without Finish. Its destructor has to cope
        // with pages already handed over, and a worker left waiting would show up as a test that
        // never ends.
        f.reset();
        EXPECT_EQ(QFile::exists(dir.filePath("cut.xls")), true);
        // A dropped export must not leave a file under the requested name.
        EXPECT_FALSE(QFile::exists(dir.filePath("dropped.xls")));
    }
    const ToolRun run = RunToolCaptured(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QStringLiteral("import sys, xlrd; print(xlrd.open_workbook(sys.argv[1]).nsheets)"),
         dir.filePath("cut.xls")});
    // The shortened export is still a readable workbook, with one sheet for each of the two
    // finished pages.
    EXPECT_EQ(run.out.trimmed(), "2") << run.err.toStdString();
}
