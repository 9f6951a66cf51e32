// The program's reports exported as RTF, OpenDocument spreadsheet and text and Excel 97 from the
// preview window, all read by one LibreOffice: every printed row once with its cells in order, the
// captions and the title, in the text of the text documents, in the tables of the RTF documents
// saved again as OpenDocument text, and on every sheet of the spreadsheets.

#include "app/tests/ReportExportKit.h"

#include <QStandardPaths>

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
    TestForm &f = Start();
    struct Kind {
        int entry;
        const char *extension;
    };
    const Kind kinds[] = {{6, "rtf"}, {1, "ods"}, {2, "odt"}, {3, "xls"}};
    QStringList files;
    std::vector<std::vector<QStringList>> printed;  // per process
    std::vector<int> pages;
    for (int process = 0; process < 3; ++process) {
        for (const Kind &k : kinds)
            files << Export(f, process, ExportMenu[k.entry],
                            QStringLiteral("office/report%1.%2").arg(process + 1).arg(QLatin1String(k.extension)));
        printed.push_back(PrintedRows(f));
        pages.push_back(previewPages);
    }

    QTemporaryDir work;
    const ToolRun run = RunToolCaptured(QStringLiteral("/usr/bin/python3"),
                                        QStringList{QStringLiteral(KILNAR_SOURCE_DIR "/app/interop/office_read.py"),
                                                    work.path()} + files);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject all = QJsonDocument::fromJson(run.out).object();
    for (int i = 0; i < files.size(); ++i) {
        const int process = i / 4;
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
        // The spreadsheets: one sheet per page.
        if (read.contains(QStringLiteral("names")))
            EXPECT_EQ(read.value(QStringLiteral("names")).toArray().size(), pages[size_t(process)]);
    }
}
