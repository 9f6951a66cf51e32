// Exports onto a disk that fills up: every filter the main window makes and the six picture
// filters answer false, name the file and the system's reason, keep the old files byte for byte and
// leave no temporary file, whether the disk fills at the first write, half-way or at the commit.
// The same filters keep the old files when an error or the user ends the export early.

#include "ReportExportKit.h"

#include "platform/rtl/SafeFiles.h"
#include "platform/testmain/TestFiles.h"
#include "report/core/ReportOptions.h"
#include "report/excel/XlsExport.h"
#include "report/export/HTMLExport.h"
#include "report/export/ODFExport.h"
#include "report/export/PDFExport.h"
#include "report/export/RtfExport.h"
#include "report/export/TxtExport.h"
#include "report/export/tests/ImageFilterSet.h"

#include <QDir>
#include <QDirIterator>

#include <cstring>
#include <functional>
#include <map>

using namespace reportkit;

namespace {

QString NoSpace()
{
    return QString::fromLocal8Bit(std::strerror(ENOSPC));
}

class ExportFailureTest : public ReportFixture
{
};

class PreviewExportFailureTest : public ReportExportFixture
{
};

} // namespace

TEST_F(ExportFailureTest, AFullDiskFailsEveryExportAndKeepsTheOldFiles)
{
    TestForm &f = Start();
    Select(f, Processes[0].file);
    TfrxReport *report = Print(f);
    ASSERT_NE(report, nullptr);
    ASSERT_GT(report->PreviewPages()->GetCount(), 0);
    report->EngineOptions()->NewSilentMode = simSilent;

    ImageFilterSet pictures;
    struct Filter {
        TfrxCustomExportFilter *filter;
        const char *ext;
    };
    // The main window's filters but the spreadsheet by automation, which needs the office (its
    // case is among the office tests).
    const Filter filters[] = {
        {f.frxTXTExport1, "txt"}, {f.frxODSExport1, "ods"}, {f.frxODTExport1, "odt"}, {f.frxBIFFExport1, "xls"},
        {f.frxPDFExport1, "pdf"}, {f.frxHTMLExport1, "html"}, {f.frxRTFExport1, "rtf"},
        {&pictures.bmp, "bmp"}, {&pictures.tif, "tif"}, {&pictures.jpg, "jpg"}, {&pictures.gif, "gif"},
        {&pictures.emf, "emf"}, {&pictures.png, "png"},
    };
    for (const Filter &c : filters) {
        SCOPED_TRACE(c.ext);
        QTemporaryDir folder;
        TfrxCustomExportFilter *filter = c.filter;
        filter->ShowDialog = false;
        filter->ShowProgress = false;
        filter->FileName = folder.filePath(QStringLiteral("report.") + QLatin1String(c.ext));
        // The old files: an export that succeeds.
        report->ErrorList()->Clear();
        ASSERT_TRUE(report->Export(filter)) << report->ErrorList()->Text().toStdString();
        const std::map<QString, QByteArray> before = FolderBytes(folder.path());
        ASSERT_FALSE(before.empty());
        qint64 largest = 0;
        for (const auto &[name, bytes] : before)
            largest = std::max<qint64>(largest, bytes.size());

        struct Stage {
            const char *name;
            SafeFileFault fault;
        };
        for (const Stage &stage : {Stage{"first write", {0}}, Stage{"half-way", {largest / 2}},
                                   Stage{"commit", {-1, true}}}) {
            SCOPED_TRACE(stage.name);
            report->ErrorList()->Clear();
            bool exported = true;
            {
                ScopedSafeFileFault full(stage.fault);
                exported = report->Export(filter);
            }
            EXPECT_FALSE(exported);
            const QString errors = report->ErrorList()->Text();
            // The file that could not be written (for OpenDocument it may be one of the pictures
            // gathered in a temporary folder before the package is written) and the reason, in
            // the program's language.
            static const QRegularExpression named(QStringLiteral("Не удаётся (записать|создать) файл \"/[^\"]+\"\\. ")
                                                  + QRegularExpression::escape(NoSpace()));
            EXPECT_TRUE(errors.contains(named)) << errors.toStdString();
            // The old files byte for byte, and no other file (no temporary one) beside them.
            EXPECT_TRUE(FolderBytes(folder.path()) == before);
        }
        filter->ShowDialog = true;
        filter->ShowProgress = true;
    }
}

// An export that an error or the user ends on its last page, before it has finished: every filter
// drops what it has written, so the old files stay byte for byte and nothing is left beside them.
// Neither is a finished export: both answer false.
TEST_F(ExportFailureTest, AnExportEndedEarlyKeepsTheOldFiles)
{
    TestForm &f = Start();
    Select(f, Processes[0].file);
    TfrxReport *report = Print(f);
    ASSERT_NE(report, nullptr);
    const int pages = report->PreviewPages()->GetCount();
    ASSERT_GT(pages, 1);
    report->EngineOptions()->NewSilentMode = simSilent;

    ImageFilterSet pictures;
    TfrxCustomExportFilter *const filters[] = {
        f.frxTXTExport1, f.frxODSExport1, f.frxODTExport1, f.frxBIFFExport1, f.frxPDFExport1, f.frxHTMLExport1,
        f.frxRTFExport1, &pictures.bmp, &pictures.tif, &pictures.jpg, &pictures.gif, &pictures.emf, &pictures.png,
    };
    struct Ending {
        const char *name;
        bool answer;
        std::function<void(TfrxReport *)> onLastPage;
    };
    const Ending endings[] = {
        {"an error", false, [](TfrxReport *) { throw Exception(QStringLiteral("page failed")); }},
        {"the user's stop", false, [](TfrxReport *r) { r->SetTerminated(true); }},
    };
    for (TfrxCustomExportFilter *filter : filters) {
        SCOPED_TRACE(filter->DefaultExt.toStdString());
        QTemporaryDir folder;
        filter->ShowDialog = false;
        filter->ShowProgress = false;
        filter->FileName = folder.filePath(QStringLiteral("report") + filter->DefaultExt);
        report->ErrorList()->Clear();
        ASSERT_TRUE(report->Export(filter)) << report->ErrorList()->Text().toStdString();
        const std::map<QString, QByteArray> before = FolderBytes(folder.path());
        ASSERT_FALSE(before.empty());
        // The walk reports each page to the report only with the filter's progress on.
        filter->ShowProgress = true;
        for (const Ending &ending : endings) {
            SCOPED_TRACE(ending.name);
            report->ErrorList()->Clear();
            report->OnProgress = [&](TfrxReport *r, TfrxProgressType type, int page) {
                if (type == ptExporting && page == pages)
                    ending.onLastPage(r);
            };
            EXPECT_EQ(report->Export(filter), ending.answer);
            report->OnProgress = nullptr;
            EXPECT_TRUE(FolderBytes(folder.path()) == before);
        }
        filter->ShowDialog = true;
    }
}

// Through the preview window as the user exports: the PDF file on a full disk. The error box names
// the file and the reason, the old file stays as it was and nothing is left beside it.
TEST_F(PreviewExportFailureTest, PdfFromThePreviewOntoAFullDisk)
{
    TestForm &f = Start();
    // Nothing an earlier run left (after a crash, say) may stand in for this run's files.
    QDir(ArtefactPath(QStringLiteral("full-disk"))).removeRecursively();
    const QString file = Export(f, 0, entry::Pdf, QStringLiteral("full-disk/report1.pdf"));
    const QString folder = QFileInfo(file).path();
    const std::map<QString, QByteArray> before = FolderBytes(folder);
    ASSERT_EQ(before.size(), 1u);

    ScopedSafeFileFault full({0});
    ExpectPreviewExport(ReportOf(f, 0), [](const QList<QAction *> &actions) {
        for (QAction *a : actions)
            if (a->text() == entry::Pdf)
                a->trigger();
    });
    ui.ExpectModal([](QDialog &) { return int(QDialog::Accepted); });
    ui.ExpectSaveFile(file);
    ui.ExpectMessage(
        [&](const ScriptedUi::Prompt &p) {
            EXPECT_TRUE(p.text.contains(QStringLiteral("Не удаётся записать файл \"%1\". %2").arg(file, NoSpace())))
                << p.text.toStdString();
            return true;
        },
        MsgButton::Ok);
    f.APrintReportExecute();
    ui.VerifyAndClear();
    EXPECT_TRUE(FolderBytes(folder) == before);
}

// Two failing exports in a row from the preview, in Russian and in German: a read-only file system
// refuses the RTF file, then a full disk the PDF file. Each box shows its own error only, under the
// heading every format shows, all of it in the program's language but the system's reason.
TEST_F(PreviewExportFailureTest, EachFailingExportShowsItsOwnErrorInTheProgramsLanguage)
{
    TestForm &f = Start();
    Select(f, Processes[0].file);
    const QString folder = QFileInfo(ArtefactPath(QStringLiteral("failing-exports/x"))).path();
    const struct {
        int language;
        const char *caption;
        const char *heading;
        const char *create;
        const char *write;
    } languages[] = {
        {0, "Ошибка", "Возникли следующие ошибки:", "Не удаётся создать файл \"%1\". %2",
         "Не удаётся записать файл \"%1\". %2"},
        {2, "Fehler", "Folgende(r) Fehler trat(en) auf:", "Die Datei \"%1\" kann nicht erstellt werden. %2",
         "Die Datei \"%1\" kann nicht geschrieben werden. %2"},
    };
    const struct {
        const QString &entry;
        const char *file;
        SafeFileFault fault;
        bool create;
        int error;
    } exports[] = {
        {entry::Rtf, "report.rtf", {-1, false, true, EROFS}, true, EROFS},
        {entry::Pdf, "report.pdf", {0}, false, ENOSPC},
    };
    for (const auto &language : languages) {
        SCOPED_TRACE(language.language);
        if (language.language == 0)
            f.ALangRusExecute();
        else
            f.ALangDeuExecute();
        for (const auto &e : exports) {
            SCOPED_TRACE(e.file);
            const QString file = folder + u'/' + QLatin1String(e.file);
            const QString error = QString::fromUtf8(e.create ? language.create : language.write)
                                      .arg(file, QString::fromLocal8Bit(std::strerror(e.error)));
            ScopedSafeFileFault fault(e.fault);
            // The menu's entries in the order the main window makes its filters, whatever their texts.
            const qsizetype index = ExportMenu.indexOf(e.entry);
            ExpectPreviewExport(ReportOf(f, 0), [index](const QList<QAction *> &actions) {
                ASSERT_EQ(actions.size(), ExportMenu.size());
                actions[index]->trigger();
            });
            ui.ExpectModal([](QDialog &) { return int(QDialog::Accepted); });
            ui.ExpectSaveFile(file);
            ui.ExpectMessage(
                [&](const ScriptedUi::Prompt &p) {
                    EXPECT_EQ(p.caption, QString::fromUtf8(language.caption));
                    EXPECT_EQ(p.text.trimmed(), QString::fromUtf8(language.heading) + u'\n' + error);
                    return true;
                },
                MsgButton::Ok);
            f.APrintReportExecute();
            ui.VerifyAndClear();
            EXPECT_FALSE(QFileInfo::exists(file));
        }
    }
}
