// The OpenDocument exports' fixtures read back by LibreOffice: every sheet of each spreadsheet to
// CSV, each text document to plain text and to PDF, one headless run per target format over all
// files with a private profile. The files stay in odfexport/ under the test's working folder; the
// PDF's first page is rendered beside the preview's drawing of the same page.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "report/core/Resources.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/export/tests/ODFTestTools.h"

using namespace odftest;

namespace {

QString Path(const QString &name)
{
    return QDir::current().filePath(QStringLiteral("odfexport/") + name);
}

QString Read(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

void RunTool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    ASSERT_TRUE(process.waitForFinished(30 * 60 * 1000)) << program.toStdString() << " did not finish";
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
}

// One column of numbers under the forms a numeric display format takes, each as the report shows
// it.
struct ShownNumber
{
    const char *text, *format;
};
const ShownNumber Numbers[] = {{"4,821.96", "#,##0.00"}, {"145,138.27", "#,##0.00"}, {"1.500", "0.000"},
                               {"2.5", "0.0#"},          {"1,234.5", "%2.1n"},       {"7.25", "%2.2f"},
                               {"1234.5", "%g"}};

std::unique_ptr<MatrixScene> NumbersScene()
{
    auto scene = std::make_unique<MatrixScene>();
    auto page = NewPage();
    auto *band = NewBand(page.get(), 0, 200);
    Extended y = 0;
    for (const ShownNumber &n : Numbers) {
        TfrxMemoView *m = Memo(band, 0, y, 100, 20, QString::fromUtf8(n.text));
        m->DisplayFormat()->Kind = fkNumeric;
        m->DisplayFormat()->FormatStr = QString::fromUtf8(n.format);
        y += 20;
    }
    scene->Pages.push_back(std::move(page));
    return scene;
}

} // namespace

TEST(ODFExportInterop, LibreOfficeReadsSheetsAndText)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice is not installed";
    support::ScopedTestEngine engine;
    QDir(Path(QString())).removeRecursively();
    QDir().mkpath(Path(QStringLiteral("out")));
    const char *names[] = {"three", "cases", "numbers"};
    for (const char *name : names)
        for (bool text : {false, true}) {
            auto scene = QLatin1String(name) == QLatin1String("three")   ? ThreePagesScene()
                         : QLatin1String(name) == QLatin1String("cases") ? CasesScene()
                                                                         : NumbersScene();
            ExportFile(*scene, Path(QLatin1String(name) + (text ? QStringLiteral(".odt") : QStringLiteral(".ods"))), text,
                       [](TfrxODFExport &) {});
        }
    // The preview's drawing of the first page, to be looked at beside LibreOffice's rendering.
    ThreePagesScene()->Paint(0).save(Path(QStringLiteral("three-preview.png")));

    auto convert = [&](const QString &format, const QString &extension) {
        QStringList args{QStringLiteral("-env:UserInstallation=file://") + Path(QStringLiteral("profile")),
                         QStringLiteral("--headless"), QStringLiteral("--convert-to"), format,
                         QStringLiteral("--outdir"), Path(QStringLiteral("out"))};
        for (const char *name : names)
            args << Path(QLatin1String(name) + extension);
        RunTool(soffice, args);
    };
    // Comma, double quote, UTF-8, first line 1; formatted as shown; every sheet to its own file.
    convert(QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1"),
            QStringLiteral(".ods"));
    convert(QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral(".odt"));
    convert(QStringLiteral("pdf"), QStringLiteral(".odt"));

    const QString page = frxGet(8322);
    for (int i = 1; i <= 3; ++i) {
        const QString csv = Read(Path(QStringLiteral("out/three-%1 %2.csv").arg(page).arg(i)));
        EXPECT_TRUE(csv.contains(QStringLiteral("Page %1 left,Page %1 right").arg(i))) << csv.toStdString();
        EXPECT_TRUE(csv.contains(QStringLiteral("Row 2 of %1,Row 2 right %1").arg(i))) << csv.toStdString();
        EXPECT_FALSE(csv.contains(QStringLiteral("Page %1 left").arg(i % 3 + 1)));
    }
    const QString cases = Read(Path(QStringLiteral("out/cases-%1 1.csv").arg(page)));
    // The number arrives as a number (the style's two decimals and grouping), the text with both
    // separators as text; the tagged cell keeps its characters (the CSV filter drops a cell's tab).
    EXPECT_TRUE(cases.contains(QStringLiteral("\n\"1,234.50\",\"1.234,50\",a   b")))
        << cases.toStdString();
    EXPECT_TRUE(cases.contains(QStringLiteral("\"a & b < c\nx y"))) << cases.toStdString();

    // Each number as the report shows it: its decimals and its grouping.
    QStringList shown;
    for (const ShownNumber &n : Numbers) {
        const QString text = QString::fromUtf8(n.text);
        shown << (text.contains(u',') ? u'"' + text + u'"' : text);
    }
    EXPECT_EQ(Read(Path(QStringLiteral("out/numbers-%1 1.csv").arg(page))).split(u'\n', Qt::SkipEmptyParts), shown);

    const QString txt = Read(Path(QStringLiteral("out/cases.txt")));
    // Writer shows the number as the report shows it (a text document's cells stay text); the tab
    // arrives.
    for (const char *s : {"a & b < c", "x y\tz", "1 234,50", "1.234,50", "line one", "line two", "web", "site"})
        EXPECT_TRUE(txt.contains(QString::fromUtf8(s))) << s << "\n" << txt.toStdString();
    const QString three = Read(Path(QStringLiteral("out/three.txt")));
    EXPECT_TRUE(three.indexOf(QStringLiteral("Page 1 left")) < three.indexOf(QStringLiteral("Page 3 left")));

    RunTool(QStringLiteral("/usr/bin/pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("96"),
                                             QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                             QStringLiteral("1"), QStringLiteral("-singlefile"),
                                             Path(QStringLiteral("out/three.pdf")), Path(QStringLiteral("three-lo"))});
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("three-lo.png"))));
}
