// The RTF export's fixtures read back by LibreOffice: converted to OpenDocument (read with odfpy),
// to plain text and to PDF, each format in one headless run over every fixture with a private
// profile. The files stay in rtfexport/ under the test's working folder for inspection.

#include <gtest/gtest.h>

#include <QDir>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

#include "platform/testmain/TestFiles.h"
#include "report/export/tests/RtfTestTools.h"

using namespace rtftest;

namespace {

// The suite writes every fixture's RTF file once, before the first test; SetUp then looks for
// LibreOffice anew for each test. A test calls Convert for a target format and reads the results
// from out/, so Convert has to come before any read of that format's files.
class RtfExportInterop : public ::testing::Test
{
protected:
    // An empty name gives the folder itself, which SetUpTestSuite relies on to clear it.
    static QString Path(const QString &name) { return QDir::current().filePath(QStringLiteral("rtfexport/") + name); }

    static void SetUpTestSuite()
    {
        // Clearing the whole folder first keeps a file left in out/ by an earlier run from passing
        // for a conversion that did not happen this time.
        QDir(Path(QString())).removeRecursively();
        // Creates rtfexport/ along with out/, so the folder exists before the first fixture is
        // written.
        QDir().mkpath(Path(QStringLiteral("out")));
        for (const RtfFixture &f : Fixtures()) {
            auto scene = f.Make();
            WriteFileBytes(Path(QLatin1String(f.Name) + QStringLiteral(".rtf")), ExportBytes(*scene, f.Setup));
            Names << QLatin1String(f.Name);
        }
    }

    void SetUp() override
    {
        soffice_ = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        // The fixtures are on disk by now, so a skipped test still leaves the RTF files to look
        // at.
        if (soffice_.isEmpty())
            GTEST_SKIP() << "soffice (libreoffice-writer-nogui) is not installed";
    }

    // One LibreOffice run converting every fixture.
    void Convert(const QString &format)
    {
        // soffice hands its work to a running instance that uses the same profile, so a private
        // one keeps this run on its own. Path is absolute, which the file URL needs.
        QStringList args{QStringLiteral("-env:UserInstallation=file://") + Path(QStringLiteral("profile")),
                         QStringLiteral("--headless"), QStringLiteral("--convert-to"), format,
                         QStringLiteral("--outdir"), Path(QStringLiteral("out"))};
        for (const QString &name : Names)
            args << Path(name + QStringLiteral(".rtf"));
        QProcess process;
        process.start(soffice_, args);
        // Fatal assertions need a function that returns void; Run returns the output and so uses
        // EXPECT instead.
        ASSERT_TRUE(process.waitForFinished(30 * 60 * 1000)) << "soffice did not finish";
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    static QString Run(const QString &program, const QStringList &args)
    {
        QProcess process;
        process.start(program, args);
        process.waitForFinished(30 * 60 * 1000);
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
        // Only standard output is returned; standard error shows up in the failure message alone.
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The dump of each converted file, by fixture name.
    static QHash<QString, QStringList> Sections(const QString &dump)
    {
        // A line "== rich" opens the section "rich", and the lines up to the next such header
        // become its list. Empty lines, and lines before the first header, are dropped.
        QHash<QString, QStringList> out;
        QString current;
        for (const QString &line : dump.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("== "))) {
                current = line.mid(3);
                // The bare lookup inserts an empty list, so a file without content still has its
                // key.
                out[current];
            } else if (!current.isEmpty() && !line.isEmpty()) {
                out[current] << line;
            }
        }
        return out;
    }

    // Static because SetUpTestSuite fills it before any fixture object exists; its order is the
    // order of the files on each command line.
    static inline QStringList Names;
    QString soffice_;
};

} // namespace

// One test: the three conversions share the written fixtures and one LibreOffice profile.
TEST_F(RtfExportInterop, OpenDocumentTextAndPdfReadBack)
{
    Convert(QStringLiteral("odt"));
    QStringList files;
    for (const QString &name : Names)
        files << Path(QStringLiteral("out/") + name + QStringLiteral(".odt"));
    // One Python run dumps all the converted files, and Sections splits its output by fixture.
    const QHash<QString, QStringList> got =
        Sections(Run(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(KILNAR_RTF_ODT_DUMP)} + files));
    // Empty cells and rows belong to the background fill; "^" is a covered cell of a merge.
    const QHash<QString, QStringList> expected = {
        {QStringLiteral("one-page"), {"First row", "Second row", "Third row"}},
        {QStringLiteral("two-pages"), {"Page one A", "Page one B", "Page two A", "Page two B"}},
        {QStringLiteral("top-margin-0"), {"Page one A", "Page one B", "Page two A", "Page two B"}},
        {QStringLiteral("styles"),
         {"Bold italic|^|Tall(v2)|^|^", "Grey|^|^|^|^", "White|Clear||^|^", "Double|Solid|^|Dashed|",
          "Brace { and/next line|^|^|^|^", "Дом 語 😀 end|^|^|^|^", "Plain bold red it|^|^|^|^"}},
        {QStringLiteral("headers-text"), {"Header text", "Body 1", "Footer text", "Header text", "Body 2", "Footer text"}},
        {QStringLiteral("headers-print"),
         {"Body 1", "Body 2", "header: Header text / Header text", "footer: Footer text / Footer text"}},
        {QStringLiteral("headers-none"), {"Body 1", "Body 2"}},
        {QStringLiteral("rich"),
         {"Rich one rich two/", "RTF text in a memo does not contain \\pard tags", "After rich"}},
        {QStringLiteral("picture-bmp"), {"Picture below|^", "|", "picture: 2 x 2"}},
        // The PNG is the 1 x 1 view's metafile drawn at its own size.
        {QStringLiteral("picture-png"), {"Picture below|^", "|", "picture: 1 x 1"}},
    };
    // A fixture missing from the dump yields an empty list and fails the comparison below. "fonts"
    // has no entry here and is checked after the loop.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        QStringList lines = got.value(it.key());
        // Rows of the background alone read as empty rows; the first section's header and footer
        // repeat in every later section.
        lines.removeAll(QString());
        // The first occurrence stays, so order still counts: "headers-text" shrinks to Header
        // text, Body 1, Footer text, Body 2 on both sides.
        lines.removeDuplicates();
        QStringList want = it.value();
        want.removeDuplicates();
        // Removing duplicates would hide a second page written twice, so the raw lines are counted
        // here. Each fixture has just one of the two texts, which makes the sum 1, as in 1 + 0 for
        // "two-pages".
        if (it.key() == u"headers-text" || it.key() == u"top-margin-0" || it.key() == u"two-pages")
            EXPECT_EQ(got.value(it.key()).filter(QStringLiteral("Page two A")).size() +
                          got.value(it.key()).filter(QStringLiteral("Body 2")).size(),
                      1)
                << it.key().toStdString();
        EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(), want.join(QLatin1Char('\n')).toStdString())
            << it.key().toStdString();
    }
    // The fifteen fonts, in order.
    QStringList fonts;
    for (int i = 0; i < 15; ++i)
        fonts << QStringLiteral("Font %1").arg(i);
    // Compared with the raw lines, so a repeated, missing or swapped font fails.
    EXPECT_EQ(got.value(QStringLiteral("fonts")), fonts);

    // ---- plain text, then PDF ----
    Convert(QStringLiteral("txt:Text (encoded):UTF8"));
    const QString text = QString::fromUtf8(ReadFileBytes(Path(QStringLiteral("out/styles.txt"))));
    // Each search starts behind the previous hit, which makes the order of the parts matter. A
    // miss returns -1, fails the check and leaves the position alone, so the later parts are still
    // looked for.
    qsizetype at = 0;
    for (const QString &part : {QStringLiteral("Bold italic"), QStringLiteral("Tall"), QStringLiteral("Grey"),
                                QStringLiteral("Brace { and"), QStringLiteral("next line"),
                                QStringLiteral("Дом 語 \U0001F600 end"), QStringLiteral("Plain bold red it")}) {
        const qsizetype found = text.indexOf(part, at);
        EXPECT_GE(found, at) << part.toStdString() << " in\n" << text.toStdString();
        if (found >= 0)
            at = found + part.size();
    }
    EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(Path(QStringLiteral("out/rich.txt"))))
                    .contains(QStringLiteral("RTF text in a memo does not contain \\pard tags")));

    Convert(QStringLiteral("pdf"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    ASSERT_FALSE(pdftotext.isEmpty());
    struct Case
    {
        const char *fixture;
        QStringList firstLines;  // the first line of each PDF page
        // Null when there is no such text to check.
        const char *onEveryPage;
    };
    const Case cases[] = {
        {"one-page", {"First row"}, nullptr},
        {"two-pages", {"Page one A", "Page two A"}, nullptr},
        {"top-margin-0", {"Page one A", "Page two A"}, nullptr},
        {"headers-text", {"Header text", "Header text"}, nullptr},
        {"headers-print", {"Header text", "Header text"}, "Footer text"},
    };
    for (const Case &c : cases) {
        const QString pdf = Path(QStringLiteral("out/%1.pdf").arg(QLatin1String(c.fixture)));
        // pdftotext writes to standard output and ends each page with a form feed; the empty piece
        // after the last one is skipped.
        const QStringList pages = Run(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                                      .split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QStringList firsts;
        for (const QString &page : pages) {
            if (page.trimmed().isEmpty())
                continue;
            // The outer trim drops blank lines above the text, so section 0 is the first line with
            // content; the second trim removes the padding that -layout can leave at its end.
            firsts << page.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
            if (c.onEveryPage)
                EXPECT_TRUE(page.contains(QLatin1String(c.onEveryPage))) << c.fixture;
        }
        // Comparing whole lists also checks the number of pages with text: a third one in
        // "two-pages" would fail.
        EXPECT_EQ(firsts, c.firstLines) << c.fixture;
    }
}
