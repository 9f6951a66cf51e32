// Every export keeps every word and number of the prepared pages. Templates that stress texts
// (umlauts, Cyrillic, Greek, &<>"', tabs, runs of blanks, long words, a character no font draws,
// memos split over pages) and display formats ("#,##0.00", "%2.2f" with a decimal comma, "0.000",
// numbers wider than their box), the two page-column reports of the Excel 97 tests, and reports in
// page columns generated from a seed are prepared from CSV datasets and exported to PDF, RTF, HTML
// (one file, a file per page), text, OpenDocument spreadsheet and text, Excel 97 (per page, on
// worker threads, one sheet) and, with an office, Excel by automation. compare_exports.py reads
// every file back with readers nobody here wrote (pdftotext, LibreOffice, odfpy, xlrd, Python's
// HTML parser, the code page's decoder) and compares with the prepared pages' texts.
//
// The files stay in build/artefacts/report/exports-agree/ with the manifest and the result;
// KILNAR_EXPORTS_AGREE_SEEDS=first:count chooses other generated reports.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

#include "platform/calc/CalcServer.h"
#include "platform/rtl/AppPaths.h"
#include "platform/rtl/Automation.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/PipeOffice.h"
#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/TestTools.h"
#include "report/core/CoreUnit.h"
#include "report/core/Engine.h"
#include "report/core/Report.h"
#include "report/core/tests/support/CsvDataSets.h"
#include "report/excel/XlsExport.h"
#include "report/export/HTMLExport.h"
#include "report/export/ODFExport.h"
#include "report/export/PDFExport.h"
#include "report/export/RtfExport.h"
#include "report/export/TxtExport.h"
#include "report/export/XLSExport.h"
#include "report/export/tests/support/PageTexts.h"
#include "report/preview/PreviewPages.h"

namespace {

// ---- reports in page columns from a seed ----------------------------------------------------

// Each value the generator draws comes from the 32-bit Mersenne twister, which gives the same
// numbers on every platform (the standard library's distributions may not).
class Draw
{
public:
    explicit Draw(unsigned seed) : FRng(seed) {}
    int Between(int lo, int hi) { return lo + int(FRng() % unsigned(hi - lo + 1)); }
    bool Chance(int percent) { return Between(1, 100) <= percent; }
    template <class T>
    const T &Of(std::initializer_list<T> list) { return list.begin()[Between(0, int(list.size()) - 1)]; }

private:
    std::mt19937 FRng;
};

QString Attr(const QString &text)
{
    QString out = text.toHtmlEscaped();
    return out.replace(QStringLiteral("\r\n"), QStringLiteral("&#13;&#10;"));
}

QString Num(double v)
{
    return QString::number(v, 'f', 4);
}

struct GeneratedReport
{
    QString Xml, Masters, Details;
};

// A report of two or three page columns over masters M (grouped by G) and their details D: page
// header and footer, a title and summary, group header and footer, the master row with a number
// in "#,##0.00", a stretching memo in some, a child band, the detail's header, rows and footer.
// Band heights differ from band to band, so that the columns' rows lie a little apart.
GeneratedReport GenerateReport(unsigned seed)
{
    Draw d(seed);
    struct Paper { int w, h; };
    const Paper paper = d.Of<Paper>({{210, 297}, {148, 210}, {216, 279}, {297, 210}});
    const int margin = d.Between(5, 15);
    const int columns = d.Of({2, 2, 3});
    const double columnMm = double(paper.w - 2 * margin) / columns;
    const double bandW = columnMm * 96 / 25.4;
    const double pageW = (paper.w - 2 * margin) * 96 / 25.4;
    const auto height = [&d] { return d.Of({18.8976, 20.7874, 22.6772, 24.5669, 26.4567, 30.2362}); };
    const bool groups = d.Chance(70), details = d.Chance(70), child = d.Chance(50), stretch = d.Chance(60);
    const bool number = bandW > 250;

    QString bands;
    double top = 10;
    int memo = 0;
    auto memoXml = [&memo](double left, double width, double h, const QString &text, const QString &extra = QString()) {
        return QStringLiteral("      <TfrxMemoView Name=\"X%1\" Left=\"%2\" Top=\"0\" Width=\"%3\" Height=\"%4\" "
                              "Font.Charset=\"1\" Font.Color=\"0\" Font.Height=\"-11\" Font.Name=\"Arial\" "
                              "Font.Style=\"0\" ParentFont=\"False\" %5 Text=\"%6\"/>\n")
            .arg(++memo).arg(Num(left), Num(width), Num(h), extra, Attr(text));
    };
    auto band = [&](const QString &cls, const QString &name, double width, const QString &attrs, const QString &memos,
                    double h) {
        bands += QStringLiteral("    <%1 Name=\"%2\" Height=\"%3\" Left=\"0\" Top=\"%4\" Width=\"%5\" %6>\n%7    </%1>\n")
                     .arg(cls, name, Num(h), Num(top), Num(width), attrs, memos);
        top += h + 20;
    };
    const double textW = std::min(bandW - 30, 230.0);
    double h = height();
    band("TfrxReportTitle", "Title", pageW, QString(), memoXml(0, 250, h, QStringLiteral("TITLE:%1").arg(seed)), h);
    h = height();
    band("TfrxPageHeader", "PH", pageW, "PrintOnFirstPage=\"True\"", memoXml(0, 250, h, "PH:[Page#]"), h);
    if (groups) {
        h = height();
        band("TfrxGroupHeader", "GH", bandW, "Condition=\"M.&#34;G&#34;\"", memoXml(0, textW, h, "GH:[M.\"G\"]"), h);
    }
    h = height();
    QString master = memoXml(0, 120, h, "R:[M.\"Id\"]/[M.\"Amount\" #n%2.2f]");
    if (number)
        master += memoXml(130, 100, h, "[M.\"Amount\"]",
                          "DisplayFormat.FormatStr=\"#,##0.00\" DisplayFormat.Kind=\"fkNumeric\" HAlign=\"haRight\"");
    double masterH = h;
    if (stretch) {
        master += QStringLiteral("      <TfrxMemoView Name=\"X%1\" Left=\"0\" Top=\"%2\" Width=\"%3\" Height=\"%2\" "
                                 "Font.Charset=\"1\" Font.Color=\"0\" Font.Height=\"-11\" Font.Name=\"Arial\" "
                                 "Font.Style=\"0\" ParentFont=\"False\" StretchMode=\"smActualHeight\" "
                                 "Text=\"[M.&#34;Memo&#34;]\"/>\n")
                      .arg(++memo).arg(Num(h), Num(bandW - 4));
        masterH = 2 * h;
    }
    band("TfrxMasterData", "MD", bandW,
         QStringLiteral("DataSet=\"M\" DataSetName=\"M\" Stretched=\"%1\"%2")
             .arg(stretch ? "True" : "False", child ? " Child=\"CH\"" : ""),
         master, masterH);
    if (child) {
        h = height();
        band("TfrxChild", "CH", bandW, QString(), memoXml(16, textW - 16, h, "C:[M.\"Id\"]"), h);
    }
    if (details) {
        h = height();
        band("TfrxHeader", "DH", bandW, QString(), memoXml(16, textW - 16, h, "DH:[M.\"Id\"]"), h);
        h = height();
        band("TfrxDetailData", "DD", bandW, "DataSet=\"D\" DataSetName=\"D\"",
             memoXml(24, textW - 24, h, "D:[D.\"Id\"]/[D.\"Amount\" #n%2.2f]"), h);
        h = height();
        band("TfrxFooter", "DF", bandW, QString(),
             memoXml(16, textW - 16, h, "DF:[M.\"Id\"]/[COUNT(DD)]/[SUM(<D.\"Amount\">,DD) #n%2.2f]"), h);
    }
    if (groups) {
        h = height();
        band("TfrxGroupFooter", "GF", bandW, QString(),
             memoXml(0, textW, h, "GF:[M.\"G\"]/[COUNT(MD)]/[SUM(<M.\"Amount\">,MD) #n%2.2f]"), h);
    }
    h = height();
    band("TfrxReportSummary", "RS", bandW, QString(),
         memoXml(0, textW, h, "RS:[COUNT(MD)]/[SUM(<M.\"Amount\">,MD) #n%2.2f]"), h);
    h = height();
    band("TfrxPageFooter", "PF", pageW, "PrintOnFirstPage=\"True\" PrintOnLastPage=\"True\"",
         memoXml(0, 250, h, "PF:[Page#]/[TotalPages#]"), h);

    QString positions;
    for (int c = 0; c < columns; ++c)
        positions += (c ? QStringLiteral("&#13;&#10;") : QString()) + Num(c * columnMm);
    GeneratedReport r;
    r.Xml = QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                "<TfrxReport Version=\"4.15\" DotMatrixReport=\"False\" EngineOptions.DoublePass=\"True\" "
                "ScriptLanguage=\"PascalScript\" ScriptText.Text=\"begin&#13;&#10;&#13;&#10;end.\" "
                "PropData=\"08446174617365747301010C1C00000020446174615365743D224D2220446174615365744E616D653D224D2200010C"
                "1C00000020446174615365743D22442220446174615365744E616D653D2244220000\">\n"
                "  <TfrxDataPage Name=\"Data\" Height=\"1000\" Left=\"0\" Top=\"0\" Width=\"1000\"/>\n"
                "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"%1\" PaperHeight=\"%2\" PaperSize=\"256\" "
                "LeftMargin=\"%3\" RightMargin=\"%3\" TopMargin=\"%3\" BottomMargin=\"%3\" Columns=\"%4\" "
                "ColumnWidth=\"%5\" ColumnPositions.Text=\"%6\">\n%7  </TfrxReportPage>\n</TfrxReport>\n")
                .arg(paper.w).arg(paper.h).arg(margin).arg(columns).arg(Num(columnMm), positions, bands);

    // Masters in runs of one to six a group; zero to four details each.
    r.Masters = QStringLiteral("Id,G,Amount,Memo\n");
    r.Details = QStringLiteral("Id,MId,Amount\n");
    const int rows = d.Between(15, 60);
    int group = 0, left = 0, detail = 0;
    for (int id = 1; id <= rows; ++id) {
        if (left-- == 0) {
            ++group;
            left = d.Between(0, 5);
        }
        QStringList words;
        for (int k = 0, n = stretch ? d.Of({0, 3, 12, 40}) : 0; k < n; ++k)
            words << QStringLiteral("w%1k%2").arg(id).arg(k);
        r.Masters += QStringLiteral("%1,g%2,%3.%4,%5\n")
                         .arg(id).arg(group).arg(d.Between(0, 99999)).arg(d.Between(0, 99), 2, 10, QChar(u'0'))
                         .arg(words.join(u' '));
        for (int k = 0, n = details ? d.Between(0, 4) : 0; k < n; ++k)
            r.Details += QStringLiteral("%1,%2,%3.%4\n")
                             .arg(++detail).arg(id).arg(d.Between(0, 999)).arg(d.Between(0, 99), 2, 10, QChar(u'0'));
    }
    return r;
}

// ---- the run --------------------------------------------------------------------------------

QString ArtefactFolder()
{
    const QString folder = QStringLiteral(KILNAR_ARTEFACTS_DIR "/exports-agree");
    QDir().mkpath(folder);
    return folder;
}

QJsonArray ItemsOf(const TPageTextsFilter &texts)
{
    const QString processDecimal(FormatSettings.DecimalSeparator);
    QJsonArray pages;
    for (const auto &page : texts.Pages) {
        QJsonArray items;
        for (const PageText &t : page)
            items.append(QJsonObject{{"text", t.Text},
                                     {"numeric", t.Numeric},
                                     {"decimal", t.Decimal.isEmpty() ? processDecimal : t.Decimal}});
        pages.append(items);
    }
    return pages;
}

void Quiet(TfrxCustomExportFilter &f)
{
    f.ShowDialog = false;
    f.ShowProgress = false;
}

// Prepares the report whose template and datasets are in the folder, exports it to every format
// into out, and answers the case for the manifest (empty after a failure, which is reported).
QJsonObject RunCase(const QString &name, const QString &folder, const QString &out, bool office)
{
    const auto dataSets = support::LoadCsvDataSets(folder);
    TfrxReport report(nullptr);
    EXPECT_TRUE(report.LoadFromFile(folder + QStringLiteral("/t.xml"))) << name.toStdString();
    report.EngineOptions()->NewSilentMode = simSilent;
    report.ShowProgress = false;
    if (!report.PrepareReport()) {
        ADD_FAILURE() << name.toStdString() << " was not prepared: " << report.Errors()->Text().toStdString();
        return {};
    }
    TPageTextsFilter texts, oneSheet(true);
    EXPECT_TRUE(report.Export(&texts));
    EXPECT_TRUE(report.Export(&oneSheet));
    QDir().mkpath(out);
    QJsonArray exports;
    auto run = [&](const QString &format, TfrxCustomExportFilter &f, const QString &file) {
        f.FileName = out + u'/' + file;
        QFile::remove(f.FileName);
        if (!report.Export(&f)) {
            ADD_FAILURE() << name.toStdString() << ": the " << format.toStdString()
                          << " export failed: " << report.Errors()->Text().toStdString();
            return;
        }
        QJsonArray files;
        if (f.Files() && f.Files()->Count() > 0) {
            for (int i = 0; i < f.Files()->Count(); ++i)
                if (f.Files()->Strings(i).endsWith(QStringLiteral(".html")))
                    files.append(f.Files()->Strings(i));
        } else {
            files.append(f.FileName);
        }
        exports.append(QJsonObject{{"format", format}, {"files", files}});
    };
    {
        TfrxPDFExport f(nullptr);
        Quiet(f);
        run("pdf", f, "report.pdf");
    }
    {
        TfrxRTFExport f(nullptr);
        Quiet(f);
        run("rtf", f, "report.rtf");
    }
    for (bool pages : {false, true}) {
        TfrxHTMLExport f(nullptr);
        Quiet(f);
        f.Multipage = pages;
        f.Navigator = false;
        run(pages ? "html-pages" : "html", f, pages ? "pages.html" : "report.html");
    }
    {
        TfrxTXTExport f(nullptr);
        Quiet(f);
        f.UseSavedProps = false;
        f.PrinterDialog = false;
        run("txt", f, "report.txt");
    }
    {
        TfrxODSExport f(nullptr);
        Quiet(f);
        run("ods", f, "report.ods");
    }
    {
        TfrxODTExport f(nullptr);
        Quiet(f);
        run("odt", f, "report.odt");
    }
    for (const char *mode : {"xls-pages", "xls-threads", "xls-single"}) {
        TfrxBIFFExport f(nullptr);
        Quiet(f);
        f.SingleSheet = QLatin1String(mode) == QLatin1String("xls-single");
        if (QLatin1String(mode) == QLatin1String("xls-threads"))
            f.SetParallelPages(4);
        run(mode, f, QLatin1String(mode) + QStringLiteral(".xls"));
    }
    if (office) {
        TfrxXLSExport f(nullptr);
        Quiet(f);
        // Whole texts: by default the office export cuts texts longer than the old 900 characters.
        f.TruncateLongTexts = false;
        run("xls-office", f, "office.xls");
    }
    return QJsonObject{{"name", name}, {"items", ItemsOf(texts)}, {"items_single", ItemsOf(oneSheet)},
                       {"exports", exports}};
}

} // namespace

TEST(ExportsAgree, EveryWordAndNumberInEveryFormat)
{
    frxReportCoreStart();
    frxInstallEngine();
    frxInstallPreviewPages();

    // One office serves the export by automation and reads the files back.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    QTemporaryDir officeDir;
    const QString pipe = QStringLiteral("kilnar-exports-agree-%1").arg(::getpid());
    std::unique_ptr<PipeOffice> office;
    if (!soffice.isEmpty()) {
        office = std::make_unique<PipeOffice>(pipe, officeDir.filePath("profile"), soffice);
        ASSERT_TRUE(office->Started());
        qputenv("KILNAR_SOFFICE_CONNECT", ("pipe,name=" + pipe).toUtf8());
        qputenv("KILNAR_OFFICE_PIPE", pipe.toUtf8());
        RegisterCalcServer();
    }
    // The bridge to the office lies beside the program.
    SetExecutableDirForTesting(QStringLiteral(KILNAR_BIN_DIR));
    struct Unregister
    {
        ~Unregister()
        {
            SetExecutableDirForTesting(QString());
            qunsetenv("KILNAR_SOFFICE_CONNECT");
            qunsetenv("KILNAR_OFFICE_PIPE");
            UnRegisterAutomationObject(QStringLiteral("Excel.Application"));
        }
    } unregister;

    const QString artefacts = ArtefactFolder();
    QJsonArray cases;
    const QString fixtures = QStringLiteral(KILNAR_SOURCE_DIR "/app/interop/fixtures/");
    for (const QString &name : QDir(fixtures).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        cases.append(RunCase(name, fixtures + name, artefacts + u'/' + name, office != nullptr));
    for (const char *name : {"page-columns", "page-columns-groups"})
        cases.append(RunCase(QLatin1String(name), QStringLiteral(KILNAR_SOURCE_DIR "/report/excel/tests/fixtures/") + QLatin1String(name),
                             artefacts + u'/' + QLatin1String(name), office != nullptr));

    // Generated reports in page columns, their templates and CSV files kept beside their exports.
    unsigned first = 1, count = 8;
    if (const QStringList seeds = qEnvironmentVariable("KILNAR_EXPORTS_AGREE_SEEDS").split(u':'); seeds.size() == 2) {
        first = seeds[0].toUInt();
        count = seeds[1].toUInt();
    }
    for (unsigned seed = first; seed < first + count; ++seed) {
        const GeneratedReport g = GenerateReport(seed);
        const QString folder = artefacts + QStringLiteral("/seed-%1").arg(seed);
        QDir().mkpath(folder);
        for (const auto &[file, text] : {std::pair{"t.xml", g.Xml}, {"m.csv", g.Masters}, {"d.csv", g.Details},
                                         {"t.args", QStringLiteral("--dataset\nM=m.csv\n--dataset\nD=d.csv@MId=M.Id\n")}}) {
            QFile f(folder + u'/' + QLatin1String(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text.toUtf8());
        }
        cases.append(RunCase(QStringLiteral("seed-%1").arg(seed), folder, folder, office != nullptr));
    }

    const QString manifest = artefacts + QStringLiteral("/manifest.json");
    {
        QFile f(manifest);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QString page = QStringLiteral("cp") + qEnvironmentVariable("KILNAR_ANSI_CODEPAGE", QStringLiteral("1251"));
        f.write(QJsonDocument(QJsonObject{{"cases", cases}, {"codepage", page}}).toJson());
    }
    const ToolRun run = RunToolCaptured(QStringLiteral("/usr/bin/python3"),
                                        {QStringLiteral(KILNAR_SOURCE_DIR "/app/interop/compare_exports.py"), manifest});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    {
        QFile f(artefacts + QStringLiteral("/result.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(run.out);
    }
    const QJsonObject result = QJsonDocument::fromJson(run.out).object();
    for (const QJsonValue &e : result.value("errors").toArray())
        ADD_FAILURE() << e.toString().toStdString();
    int words = 0, numbers = 0, pairs = 0, kept = 0;
    QSet<QString> templates, formats;
    for (const QJsonValue &v : result.value("results").toArray()) {
        const QJsonObject r = v.toObject();
        const QString what = r["case"].toString() + u' ' + r["format"].toString() + u' ' + r["reader"].toString();
        words += r["words"].toInt();
        numbers += r["numbers"].toInt();
        templates << r["case"].toString();
        formats << r["format"].toString();
        ++pairs;
        QStringList lost;
        for (const QJsonValue &m : r["missing"].toArray())
            lost << m.toString();
        for (const QJsonValue &m : r["missing_numbers"].toArray())
            lost << QStringLiteral("number of \"%1\"").arg(m.toString());
        kept += lost.isEmpty();
        EXPECT_TRUE(lost.isEmpty()) << what.toStdString() << " lost " << lost.size() << ": "
                                    << lost.mid(0, 12).join(QStringLiteral(", ")).toStdString();
    }
    std::printf("exports agree: %lld templates, %lld formats, %d readings of which %d keep everything; "
                "%d words and %d numbers compared\n",
                qint64(templates.size()), qint64(formats.size()), pairs, kept, words, numbers);
}
