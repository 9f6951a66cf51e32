// The printed reports of the three templates exported from the preview window by the main window's
// filters with their stored settings, through each filter's dialog and the save dialog, and read
// back by readers nobody here wrote: every printed row once with its cells in order, the Russian
// captions and the title, and what each format keeps of the pages and the chart.

#include "ReportExportKit.h"

#include "report/core/Resources.h"
#include "report/excel/XlsExport.h"
#include "report/export/HTMLExport.h"
#include "report/export/ODFExport.h"
#include "report/export/RtfExport.h"
#include "report/export/TxtExport.h"
#include "platform/rtl/CodePages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

using namespace reportkit;

namespace {

class ReportExportsTest : public ReportExportFixture
{
};

QString Name(int process, const char *extension)
{
    return QStringLiteral("report%1.%2").arg(process + 1).arg(QLatin1String(extension));
}

} // namespace

TEST_F(ReportExportsTest, MainWindowMakesTheFiltersWithTheirStoredSettings)
{
    TestForm &f = Start();
    EXPECT_EQ(f.frxTXTExport1->Name(), QStringLiteral("frxTXTExport1"));
    EXPECT_FALSE(f.frxTXTExport1->OEMCodepage);
    EXPECT_FALSE(f.frxTXTExport1->EmptyLines);
    EXPECT_TRUE(f.frxTXTExport1->PrinterDialog);
    EXPECT_EQ(f.frxODSExport1->Creator, QStringLiteral("ZovaRizoza"));
    EXPECT_EQ(f.frxODTExport1->Language, QStringLiteral("en"));
    EXPECT_EQ(f.frxBIFFExport1->Inaccuracy, 10);
    EXPECT_EQ(f.frxBIFFExport1->ParallelPages(), 0);
    EXPECT_TRUE(f.frxHTMLExport1->FixedWidth);
    EXPECT_FALSE(f.frxHTMLExport1->Background);
    EXPECT_EQ(f.frxRTFExport1->HeaderFooterMode, hfText);
    EXPECT_EQ(f.frxRTFExport1->PictureType, gpPNG);
    for (TfrxCustomExportFilter *filter : std::initializer_list<TfrxCustomExportFilter *>{
             f.frxTXTExport1, f.frxODSExport1, f.frxODTExport1, f.frxBIFFExport1, f.frxHTMLExport1, f.frxRTFExport1}) {
        EXPECT_TRUE(filter->UseFileCache);
        EXPECT_TRUE(filter->ShowProgress);
        EXPECT_FALSE(filter->OverwritePrompt);
        EXPECT_FALSE(filter->DataOnly);
        EXPECT_FALSE(filter->SuppressPageHeadersFooters);
    }
}

TEST_F(ReportExportsTest, TextForDotMatrixPrinters)
{
    TestForm &f = Start();
    for (int process = 0; process < 3; ++process) {
        SCOPED_TRACE(Processes[process].file);
        // At the dialog's settings. Report 2's date-and-time cell is 12 characters wide and its
        // text 15: the time goes on the line below the date, under it.
        const QString file = Export(f, process, entry::Text, Name(process, "txt"));
        const QJsonObject read = Read(file);
        ExpectEveryRowOnce(f, read);
        // One form feed per page.
        EXPECT_EQ(read.value(QStringLiteral("formfeeds")).toInt(), previewPages);
    }
    // The DOS page with box-drawing frames, kept to be looked at.
    const QString file = Export(f, 0, entry::Text, QStringLiteral("report1-oem.txt"), [](QDialog &dialog) {
        dialog.findChild<QCheckBox *>(QStringLiteral("OEMCB"))->setChecked(true);
        dialog.findChild<QRadioButton *>(QStringLiteral("GraphicRB"))->setChecked(true);
        return int(QDialog::Accepted);
    });
    const QJsonObject read = Read(file, QStringLiteral("cp866"));
    ExpectEveryRowOnce(f, read);
    EXPECT_TRUE(read.value(QStringLiteral("text")).toString().contains(u'─'));
}

// The three reports as text in each language: no text of a box runs into or over its neighbour's
// (every word of the file is a piece of one printed text), and every printed row once, whole.
TEST_F(ReportExportsTest, TextKeepsEveryBoxApartInEveryLanguage)
{
    TestForm &f = Start();
    const std::function<void()> languages[] = {[&] { f.ALangRusExecute(); }, [&] { f.ALangEngExecute(); },
                                               [&] { f.ALangDeuExecute(); }, [&] { f.ALangFraExecute(); }};
    const QString page = QStringLiteral("cp%1").arg(SystemAnsiCodePage());
    TfrxTXTExport *filter = f.frxTXTExport1;
    filter->ShowDialog = false;
    filter->ShowProgress = false;
    for (int language = 0; language < 4; ++language) {
        languages[language]();
        for (int process = 0; process < 3; ++process) {
            SCOPED_TRACE(QStringLiteral("language %1, %2").arg(language).arg(QLatin1String(Processes[process].file)).toStdString());
            Select(f, Processes[process].file);
            TfrxReport *report = ReportOf(f, process);
            ExpectPreviewExport(report, [](const QList<QAction *> &) {});
            f.APrintReportExecute();
            ui.VerifyAndClear();
            filter->FileName = ArtefactPath(QStringLiteral("languages/report%1-%2.txt").arg(process + 1).arg(language));
            ASSERT_TRUE(report->Export(filter));
            const QJsonObject read = Read(filter->FileName, page);
            // The printed texts as the file's code page holds them.
            QStringList texts;
            for (const PrintedPage &printed : Pages(report))
                for (const PrintedObject &o : printed)
                    texts << CodePageToUnicode(UnicodeToCodePage(o.text, SystemAnsiCodePage()), SystemAnsiCodePage());
            const QString text = read.value(QStringLiteral("text")).toString();
            for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                EXPECT_TRUE(std::any_of(texts.cbegin(), texts.cend(), [&](const QString &t) { return t.contains(word); }))
                    << word.toStdString();
            const QJsonArray placed = read.value(QStringLiteral("cells")).toArray();
            for (const QStringList &row : TableRows(f))
                EXPECT_EQ(PlacedOccurrences(placed, row), 1) << row.join(u'|').toStdString();
        }
    }
    filter->ShowDialog = true;
    filter->ShowProgress = true;
}

TEST_F(ReportExportsTest, OpenDocumentSpreadsheetAndText)
{
    TestForm &f = Start();
    for (int process = 0; process < 3; ++process)
        for (bool text : {false, true}) {
            const QString file = Export(f, process, text ? entry::Odt : entry::Ods, Name(process, text ? "odt" : "ods"));
            SCOPED_TRACE(file.toStdString());
            const QJsonObject read = Read(file);
            // One table per preview page.
            EXPECT_EQ(read.value(QStringLiteral("tables")).toArray().size(), previewPages);
            ExpectEveryRowOnce(f, read);
            // The chart, listed in the manifest and shown in a frame.
            EXPECT_EQ(read.value(QStringLiteral("manifest_pictures")).toArray(), QJsonArray{"Pictures/Pic0.png"});
            EXPECT_EQ(read.value(QStringLiteral("frames")).toArray().size(), 1);
        }
}

TEST_F(ReportExportsTest, Excel97Workbook)
{
    TestForm &f = Start();
    for (int process = 0; process < 3; ++process) {
        const QString file = Export(f, process, entry::Xls97, Name(process, "xls"));
        SCOPED_TRACE(file.toStdString());
        const QJsonObject read = Read(file);
        // One sheet per page, named "Лист 0", "Лист 1", ...
        QJsonArray names;
        for (int i = 0; i < previewPages; ++i)
            names.append(frxGet(9154) + QStringLiteral(" %1").arg(i));
        EXPECT_EQ(read.value(QStringLiteral("names")).toArray(), names);
        ExpectEveryRowOnce(f, read);
    }

    // With four worker threads converting the pages, the workbook reads the same.
    const QJsonObject serial = Read(ArtefactPath(Name(0, "xls")));
    f.frxBIFFExport1->SetParallelPages(4);
    const QJsonObject parallel = Read(Export(f, 0, entry::Xls97, QStringLiteral("report1-parallel.xls")));
    f.frxBIFFExport1->SetParallelPages(0);
    EXPECT_EQ(parallel.value(QStringLiteral("names")), serial.value(QStringLiteral("names")));
    EXPECT_EQ(parallel.value(QStringLiteral("tables")), serial.value(QStringLiteral("tables")));

    // Report 1 on one sheet: a page break before each later page's first row.
    const QJsonObject single = Read(Export(f, 0, entry::Xls97, QStringLiteral("report1-single.xls"), [](QDialog &d) {
        d.findChild<QRadioButton *>(QStringLiteral("rbSingle"))->setChecked(true);
        return int(QDialog::Accepted);
    }));
    ExpectEveryRowOnce(f, single);
    const QJsonArray sheets = single.value(QStringLiteral("sheets")).toArray();
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0].toObject().value(QStringLiteral("breaks")).toArray().size(), previewPages - 1);

    // In chunks of 50 rows: no sheet longer, and no empty last sheet.
    const QJsonObject chunks = Read(Export(f, 0, entry::Xls97, QStringLiteral("report1-chunks.xls"), [](QDialog &d) {
        d.findChild<QRadioButton *>(QStringLiteral("rbChunks"))->setChecked(true);
        d.findChild<QLineEdit *>(QStringLiteral("edChunk"))->setText(QStringLiteral("50"));
        return int(QDialog::Accepted);
    }));
    ExpectEveryRowOnce(f, chunks);
    const QJsonArray parts = chunks.value(QStringLiteral("sheets")).toArray();
    EXPECT_GE(parts.size(), 2);
    for (const QJsonValue &part : parts)
        EXPECT_LE(part.toObject().value(QStringLiteral("rows")).toInt(), 50);
    EXPECT_FALSE(chunks.value(QStringLiteral("tables")).toArray().last().toArray().isEmpty());
}

TEST_F(ReportExportsTest, Excel97ProtectedWithItsTexts)
{
    TestForm &f = Start();
    const QJsonObject plain = Read(Export(f, 0, entry::Xls97, QStringLiteral("report1-plain.xls")));
    // The document's texts in the order olefile lists them, each typed into its field.
    const QStringList texts = {QStringLiteral("Отчёт о сушке"), "Subject", "Author", "Keywords", "Comment", "7",
                               "Kilnar", "Category", "Company", "Manager"};
    const char *fields[] = {"edTitle",    "edSubject", "edAuthor",   "edKeywords", nullptr,
                            "edRevision", "edAppName", "edCategory", "edCompany",  "edManager"};
    const QString password = QStringLiteral("пароль");
    const QString file = Export(f, 0, entry::Xls97, QStringLiteral("report1-protected.xls"), [&](QDialog &d) {
        for (int i = 0; i < 10; ++i)
            if (fields[i])
                d.findChild<QLineEdit *>(QLatin1String(fields[i]))->setText(texts[i]);
        d.findChild<QPlainTextEdit *>(QStringLiteral("edComment"))->setPlainText(texts[4]);
        d.findChild<QLineEdit *>(QStringLiteral("edPass1"))->setText(password);
        d.findChild<QLineEdit *>(QStringLiteral("edPass2"))->setText(password);
        return int(QDialog::Accepted);
    });
    const QJsonObject read = Read(file, password);
    EXPECT_TRUE(read.value(QStringLiteral("plain_refused")).toBool());
    EXPECT_TRUE(read.value(QStringLiteral("wrong_refused")).toBool());
    EXPECT_EQ(read.value(QStringLiteral("tables")), plain.value(QStringLiteral("tables")));
    EXPECT_EQ(read.value(QStringLiteral("meta")).toArray(), QJsonArray::fromStringList(texts));
    // Made at the fixture's wall-clock time, stored in UTC.
    const QDateTime made(QDate(2026, 3, 14), QTime(9, 26, 53));
    EXPECT_EQ(read.value(QStringLiteral("created")).toString(),
              made.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

TEST_F(ReportExportsTest, HtmlDocument)
{
    TestForm &f = Start();
    for (int process = 0; process < 3; ++process) {
        const QString file = Export(f, process, entry::Html, Name(process, "html"));
        SCOPED_TRACE(file.toStdString());
        const QJsonObject read = Read(file);
        ExpectEveryRowOnce(f, read);
        EXPECT_LT(read.value(QStringLiteral("tidy")).toInt(), 2) << read.value("tidy_messages").toString().toStdString();
        for (const QJsonValue &link : read.value(QStringLiteral("links")).toArray())
            EXPECT_TRUE(link.toObject().value(QStringLiteral("ok")).toBool()) << link.toObject().value("value").toString().toStdString();
        // The chart beside the document, as JPEG (the dialog's picture list shows PNG as JPEG).
        const QJsonArray pictures = read.value(QStringLiteral("pictures")).toArray();
        ASSERT_EQ(pictures.size(), 1);
        const QString picture = pictures[0].toString();
        EXPECT_TRUE(picture.startsWith(QStringLiteral("report%1.files/").arg(process + 1))) << picture.toStdString();
        EXPECT_EQ(RunTool(Tool("identify"), {QStringLiteral("-format"), QStringLiteral("%m"),
                                             QFileInfo(file).dir().filePath(picture)}),
                  "JPEG");
    }

    // Report 1 as page documents with a navigator: one document per preview page, the navigator
    // and the frameset that holds them.
    const QString frameset = Export(f, 0, entry::Html, QStringLiteral("multipage/report1.html"), [](QDialog &d) {
        d.findChild<QCheckBox *>(QStringLiteral("MultipageCB"))->setChecked(true);
        d.findChild<QCheckBox *>(QStringLiteral("NavigatorCB"))->setChecked(true);
        return int(QDialog::Accepted);
    });
    QStringList documents;
    for (const QFileInfo &i : QDir(QFileInfo(frameset).path()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        documents << i.fileName();
    QStringList expected{QStringLiteral("report1.html")};
    const QString folder = QFileInfo(frameset).path() + QStringLiteral("/report1.files/");
    QStringList pageFiles;
    for (const QFileInfo &i : QDir(folder).entryInfoList({QStringLiteral("*.html")}, QDir::Files, QDir::Name))
        pageFiles << i.fileName();
    EXPECT_EQ(documents, expected);
    EXPECT_EQ(pageFiles.size(), previewPages + 1) << pageFiles.join(u' ').toStdString();
    EXPECT_TRUE(pageFiles.contains(QStringLiteral("nav.html"))) << pageFiles.join(u' ').toStdString();
    for (const QJsonValue &link : Read(frameset).value(QStringLiteral("links")).toArray())
        EXPECT_TRUE(link.toObject().value(QStringLiteral("ok")).toBool());
}

TEST_F(ReportExportsTest, RtfDocument)
{
    TestForm &f = Start();
    for (int process = 0; process < 3; ++process) {
        const QString file = Export(f, process, entry::Rtf, Name(process, "rtf"));
        SCOPED_TRACE(file.toStdString());
        const QJsonObject read = Read(file);
        ExpectEveryRowOnce(f, read);
        // The chart, as a PNG picture of its size in the report.
        const QJsonArray chart{QJsonObject{{"width", 699}, {"height", 340}, {"pngcheck", true}}};
        EXPECT_EQ(read.value(QStringLiteral("pictures")).toArray(), chart);
    }
}
