// The program's reports exported as RTF, OpenDocument spreadsheet and text and Excel 97 from the
// preview window, all read by one LibreOffice: every printed row once with its cells in order, the
// captions and the title, in the text of the text documents, in the tables of the RTF documents
// saved again as OpenDocument text, and on every sheet of the spreadsheets, with the chart on the
// first sheet; the RTF and OpenDocument documents as PDF, page by page. The same office first
// serves the spreadsheet export by automation, whose workbook xlrd reads with its fonts.

#include "app/tests/ReportExportKit.h"

#include "platform/calc/CalcServer.h"
#include "platform/graphics/QtCanvas.h"
#include "platform/rtl/Automation.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/PipeOffice.h"
#include "report/export/XLSExport.h"

#include <QComboBox>
#include <QImage>
#include <QSet>
#include <QStandardPaths>

#include <cstring>

using namespace reportkit;

namespace {

class ReportExportsOffice : public ReportExportFixture
{
};

} // namespace

TEST_F(ReportExportsOffice, LibreOfficeReadsEveryExport)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "soffice is not installed";
    // One office for the batch, in a process group of its own that goes with the test.
    QTemporaryDir officeDir;
    const QString pipe = QStringLiteral("kilnar-app-interop-%1").arg(::getpid());
    PipeOffice office(pipe, officeDir.filePath("profile"), QStandardPaths::findExecutable(QStringLiteral("soffice")));
    ASSERT_TRUE(office.Started());
    struct Unregister
    {
        ~Unregister()
        {
            qunsetenv("KILNAR_SOFFICE_CONNECT");
            qunsetenv("KILNAR_OFFICE_PIPE");
            UnRegisterAutomationObject(QStringLiteral("Excel.Application"));
        }
    } unregister;
    qputenv("KILNAR_SOFFICE_CONNECT", ("pipe,name=" + pipe).toUtf8());
    qputenv("KILNAR_OFFICE_PIPE", pipe.toUtf8());
    RegisterCalcServer();

    TestForm &f = Start();

    // Report 1 through the main window's export by automation (fast fill, its stored settings):
    // every sample's date and time once, the captions and the title; the template's fonts and
    // sizes (Times New Roman 14 for the title, 10 in the table, Arial for one caption), none bold.
    {
        const QJsonObject read = Read(Export(f, 0, entry::XlsOle, QStringLiteral("office/report1-ole.xls")));
        const QStringList lines = Lines(read);
        const std::vector<QStringList> rows = TableRows(f);
        ASSERT_EQ(rows.size(), size_t(SampleCount));
        for (const QStringList &row : rows)
            EXPECT_EQ(Occurrences(lines, row.mid(0, 2)), 1) << row.join(u'|').toStdString();
        const QString all = lines.join(u'\n');
        EXPECT_EQ(all.count(QStringLiteral("Tarnis. Отчет о процессе регистрации.")), 1);
        for (const char *caption : {"Влажность", "Усадка", "Дата", "Время", "Темп.среды, °C"})
            EXPECT_TRUE(all.contains(QString::fromUtf8(caption))) << caption;
        int title = 0, arial = 0, dates = 0;
        for (const QJsonValue &sheet : read.value(QStringLiteral("fonts")).toArray())
            for (const QJsonValue &value : sheet.toArray()) {
                const QJsonArray cell = value.toArray();
                const QString text = cell[0].toString(), font = cell[1].toString();
                const double size = cell[2].toDouble();
                EXPECT_EQ(cell[3].toInt(), 400) << text.toStdString();
                if (text.startsWith(QStringLiteral("Tarnis."))) {
                    ++title;
                    EXPECT_EQ(font, QStringLiteral("Times New Roman"));
                    EXPECT_EQ(size, 14.0);
                } else if (font == QStringLiteral("Arial")) {
                    ++arial;
                    EXPECT_EQ(text, QStringLiteral("Темп.среды, °C"));
                    EXPECT_EQ(size, 10.0);
                } else if (text == rows[0][0]) {
                    ++dates;
                    EXPECT_EQ(font, QStringLiteral("Times New Roman"));
                    EXPECT_EQ(size, 10.0);
                }
            }
        EXPECT_EQ(title, 1);
        EXPECT_GE(arial, 1);
        EXPECT_GE(dates, 1);
    }

    // Reports 2 and 3 by automation too: each sample's date and time once (with the next cell, as
    // the title's duration may read like a time). The office reads the three workbooks again
    // below for their rows' heights.
    QStringList oleFiles{ArtefactPath(QStringLiteral("office/report1-ole.xls"))};
    std::vector<std::vector<QStringList>> olePrinted{TableRows(f)};
    for (int process = 1; process < 3; ++process) {
        oleFiles << Export(f, process, entry::XlsOle, QStringLiteral("office/report%1-ole.xls").arg(process + 1));
        olePrinted.push_back(TableRows(f));
        const QStringList lines = Lines(Read(oleFiles.last()));
        for (const QStringList &row : olePrinted.back())
            EXPECT_EQ(Occurrences(lines, row.mid(0, 2)), 1) << row.join(u'|').toStdString();
    }

    // The same export onto a disk that fills up (the office's file meets it when it is put in
    // place): false, the file and the reason named, the old workbook byte for byte, nothing beside it.
    {
        const QString file = ArtefactPath(QStringLiteral("office/report1-ole.xls"));
        const QString folder = QFileInfo(file).path();
        const QStringList listing = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        const QByteArray old = ReadFileBytes(file);
        TfrxReport *report = ReportOf(f, 0);
        const TfrxSilentMode mode = report->EngineOptions()->NewSilentMode;
        report->EngineOptions()->NewSilentMode = simSilent;
        TfrxCustomExportFilter *filter = f.frxXLSExport1;
        filter->ShowDialog = false;
        filter->ShowProgress = false;
        filter->FileName = file;
        for (const SafeFileFault &fault : {SafeFileFault{0}, SafeFileFault{old.size() / 2}, SafeFileFault{-1, true}}) {
            report->ErrorList()->Clear();
            bool exported = true;
            {
                ScopedSafeFileFault full(fault);
                exported = report->Export(filter);
            }
            EXPECT_FALSE(exported);
            const QString errors = report->ErrorList()->Text();
            EXPECT_TRUE(errors.contains(file)) << errors.toStdString();
            EXPECT_TRUE(errors.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << errors.toStdString();
            EXPECT_EQ(ReadFileBytes(file), old);
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), listing);
        }
        filter->ShowDialog = true;
        filter->ShowProgress = true;
        report->EngineOptions()->NewSilentMode = mode;
    }

    struct Kind {
        const QString &entry;
        const char *extension;
    };
    const Kind kinds[] = {{entry::Rtf, "rtf"}, {entry::Ods, "ods"}, {entry::Odt, "odt"}, {entry::Xls97, "xls"}};
    QStringList files;
    std::vector<std::vector<QStringList>> printed;  // per process
    std::vector<int> pages;
    for (int process = 0; process < 3; ++process) {
        for (const Kind &k : kinds)
            files << Export(f, process, k.entry,
                            QStringLiteral("office/report%1.%2").arg(process + 1).arg(QLatin1String(k.extension)));
        printed.push_back(TableRows(f));
        pages.push_back(previewPages);
    }
    // Report 2 with the page footers as the document's footer.
    files << Export(f, 1, entry::Rtf, QStringLiteral("office/report2-footers.rtf"), [](QDialog &d) {
        d.findChild<QComboBox *>(QStringLiteral("PColontitulCB"))->setCurrentIndex(1);
        return int(QDialog::Accepted);
    });

    QTemporaryDir work;
    const ToolRun run = RunToolCaptured(QStringLiteral("/usr/bin/python3"),
                                        QStringList{QStringLiteral(KILNAR_SOURCE_DIR "/app/interop/office_read.py"),
                                                    work.path()} + files);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject all = QJsonDocument::fromJson(run.out).object();
    for (int i = 0; i < files.size(); ++i) {
        const int process = i < 12 ? i / 4 : 1;
        SCOPED_TRACE(files[i].toStdString());
        const QJsonObject read = all.value(files[i]).toObject();
        ASSERT_FALSE(read.contains(QStringLiteral("error")));
        std::vector<QJsonObject> readings{read};
        if (read.contains(QStringLiteral("odt")))
            readings.push_back(read.value(QStringLiteral("odt")).toObject());
        for (const QJsonObject &reading : readings) {
            const QStringList lines = Lines(reading);
            for (const QStringList &row : printed[size_t(process)])
                EXPECT_EQ(Occurrences(lines, row), 1) << row.join(u'|').toStdString();
            const QString text = lines.join(u'\n');
            EXPECT_EQ(text.count(QStringLiteral("Tarnis. Отчет о процессе регистрации.")), 1);
            EXPECT_TRUE(text.contains(QStringLiteral("Влажность")));
        }
        // The spreadsheets: one sheet per page; the RTF documents: each report page on a page of
        // its own.
        if (read.contains(QStringLiteral("names"))) {
            EXPECT_EQ(read.value(QStringLiteral("names")).toArray().size(), pages[size_t(process)]);
            // The chart on the first sheet, at its full size, anchored in column A below the title
            // and the process line; no picture on the other sheets.
            const QJsonArray frames = read.value(QStringLiteral("frames")).toArray();
            ASSERT_FALSE(frames.isEmpty());
            const QJsonArray first = frames[0].toArray();
            ASSERT_EQ(first.size(), 1);
            const QJsonObject chart = first[0].toObject();
            EXPECT_EQ(chart.value(QStringLiteral("size")).toArray(), QJsonArray({699, 340}));
            EXPECT_EQ(chart.value(QStringLiteral("column")).toInt(), 0);
            EXPECT_GE(chart.value(QStringLiteral("row")).toInt(), 2);
            EXPECT_LE(chart.value(QStringLiteral("row")).toInt(), 3);
            for (int sheet = 1; sheet < frames.size(); ++sheet)
                EXPECT_TRUE(frames[sheet].toArray().isEmpty());
        }
        // Printed by the office (the RTF and OpenDocument documents): as many pages as the report,
        // none of them empty. (With the page footers as the document's footer the office gives
        // the body less room than the report has and runs it onto more pages.)
        if (read.contains(QStringLiteral("pdf_pages"))) {
            const QJsonArray printedPages = read.value(QStringLiteral("pdf_pages")).toArray();
            if (i < 12) {
                EXPECT_EQ(printedPages.size(), pages[size_t(process)]);
                for (const QJsonValue &page : printedPages)
                    EXPECT_FALSE(page.toString().trimmed().isEmpty());
            } else {
                EXPECT_GE(printedPages.size(), pages[size_t(process)]);
            }
        }
    }

    // In the workbooks made by automation every row holding a sample's cell is as high as the
    // office needs for the lines it shows there: no date or time wrapped into a row too low for it.
    const ToolRun oleRun = RunToolCaptured(QStringLiteral("/usr/bin/python3"),
                                           QStringList{QStringLiteral(KILNAR_SOURCE_DIR "/app/interop/office_read.py"),
                                                       work.filePath(QStringLiteral("ole"))} + oleFiles);
    ASSERT_EQ(oleRun.exitCode, 0) << oleRun.err.toStdString();
    const QJsonObject oleRead = QJsonDocument::fromJson(oleRun.out).object();
    for (int process = 0; process < 3; ++process) {
        SCOPED_TRACE(oleFiles[process].toStdString());
        QSet<QString> samples;
        for (const QStringList &row : olePrinted[size_t(process)])
            for (const QString &cell : row)
                samples.insert(cell);
        const QJsonObject read = oleRead.value(oleFiles[process]).toObject();
        ASSERT_TRUE(read.contains(QStringLiteral("short_rows")));
        for (const QJsonValue &sheet : read.value(QStringLiteral("short_rows")).toArray())
            for (const QJsonValue &value : sheet.toArray()) {
                const QJsonArray row = value.toArray();
                bool sample = false;
                for (const QJsonValue &text : row[3].toArray())
                    sample = sample || samples.contains(text.toString());
                EXPECT_FALSE(sample) << QJsonDocument(row).toJson(QJsonDocument::Compact).toStdString();
            }
    }

    // The footer on every page (pdftotext shows "- 2 -" as "-2-").
    const QJsonArray footed = all.value(files.last()).toObject().value(QStringLiteral("pdf_pages")).toArray();
    for (const QJsonValue &page : footed)
        EXPECT_TRUE(page.toString().contains(QRegularExpression(QStringLiteral("-\\s*\\d+\\s*-")))) << page.toString().toStdString();

    // LibreOffice's page 1 of report 1, kept beside the preview's drawing of it to be looked at.
    const QString pdf = all.value(files[0]).toObject().value(QStringLiteral("pdf")).toString();
    RunTool(Tool("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
                               QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"),
                               QStringLiteral("-l"), QStringLiteral("1"), pdf, ArtefactPath(QStringLiteral("office/report1-rtf-page1"))});
    QImage preview(QImage(ArtefactPath(QStringLiteral("office/report1-rtf-page1.png"))).size(), QImage::Format_RGB32);
    preview.fill(Qt::white);
    QtCanvas canvas(&preview, ckImage);
    f.frxReport1->PreviewPages()->DrawPage(0, &canvas, 1, 1, 0, 0);
    EXPECT_TRUE(preview.save(ArtefactPath(QStringLiteral("office/report1-page1-preview.png"))));
}
