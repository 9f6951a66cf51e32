/*
 * Checks the OpenDocument export from two sides: the static text helpers are called directly with
 * tables of input and expected output, and whole exports are written to disk and inspected. The
 * document tests build a scene in memory, run it through ExportFile or scene->Export, then look at
 * the result as the checker's JSON, as raw bytes or as the unzipped content part. Spreadsheet and
 * text output share the scenes, so the flag for the text kind decides which expectations differ.
 * The error test points TMPDIR at its own folder before the first export, and its later steps
 * compare against a file written earlier in the same test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "report/core/MemoView.h"
#include "platform/rtl/Streams.h"
#include "report/core/ProgressHook.h"
#include "report/core/Report.h"
#include "report/core/ReportOptions.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/export/ODFExport.h"
#include "report/export/tests/ODFTestTools.h"

using namespace odftest;

// The table pins the rule for runs of blanks. After text, the first blank stays literal and the
// rest become one text:s element, with text:c only for more than one: three blanks give a literal
// one plus a count of 2. A run at the start of the text is encoded whole, and so is a single blank
// at the end, since XML readers of this format drop or collapse such blanks.
TEST(ODFExportText, EncodeSpaces)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a   b"), QStringLiteral("a <text:s text:c=\"2\"/>b")},
        {QStringLiteral("a  "), QStringLiteral("a <text:s/>")},
        {QStringLiteral("a "), QStringLiteral("a<text:s/>")},
        {QStringLiteral("a b"), QStringLiteral("a b")},
        {QStringLiteral("a  b"), QStringLiteral("a <text:s/>b")},
        {QStringLiteral("   "), QStringLiteral("<text:s text:c=\"3\"/>")},
        {QStringLiteral(" x"), QStringLiteral("<text:s/>x")},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(TfrxODFExport::EncodeSpaces(in), out) << in.toStdString();
    // Line breaks vanish wherever they stand, not just at the end, because the paragraphs are
    // split elsewhere; the four markup characters become entities.
    EXPECT_EQ(TfrxODFExport::PrepareText(QStringLiteral("a&\"<>\nb\r\n")), QStringLiteral("a&amp;&quot;&lt;&gt;b"));
}

// The result is the text for a numeric cell, with grouping blanks and a trailing unit removed and
// the separator turned into a point: "1 234,50" becomes "1234.50". A point is accepted even where
// the format says comma, but point and comma together, or a minus between digits, make the text no
// number.
TEST(ODFExportText, NumericValue)
{
    struct Case
    {
        const char *text, *separator, *value;
    };
    // The system separator is "." in the tests; "" means: no valid number, the cell is a string.
    const Case cases[] = {
        {"1 234,50", ",", "1234.50"}, {"-12.5", ",", "-12.5"}, {"42", "", "42"},
        {"1.234,50", ",", ""},        {"1-2", ",", ""},        {"", ",", ""},
        {"abc", ",", ""},             {"12 kg", ",", "12"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TfrxODFExport::NumericValue(QString::fromUtf8(c.text), QString::fromUtf8(c.separator)),
                  QString::fromUtf8(c.value))
            << c.text;
}

// The Part's cases over small fixtures, read back by the independent checker (zip, xmllint,
// identify, odfpy), for both kinds.
TEST(ODFExportDocument, Fixtures)
{
    support::ScopedTestEngine engine;
    QTemporaryDir dir;
    // The resource text is the first part of each table's name, so the expectations follow the
    // loaded resources instead of a fixed word.
    const QString page = frxGet(8322);
    for (const char *kind : {"ods", "odt"}) {
        SCOPED_TRACE(kind);
        const bool text = QLatin1String(kind) == QLatin1String("odt");

        // Three pages, one table each; page breaks as paragraphs in the text kind only.
        {
            auto scene = ThreePagesScene();
            const QString path = dir.filePath(QStringLiteral("three.") + QLatin1String(kind));
            ExportFile(*scene, path, text, [](TfrxODFExport &) {});
            const QJsonObject doc = ReadBack(path);
            CheckContainer(doc, text);
            const QJsonArray body = doc[QStringLiteral("body")].toArray();
            // The body is flattened to one string per element, a table's name or "p:" plus the
            // paragraph's text, so that order and count are compared in one step.
            QStringList shape;
            for (const auto &b : body) {
                const QJsonObject o = b.toObject();
                shape << (o.contains(QStringLiteral("table")) ? o[QStringLiteral("table")].toString()
                                                              : QStringLiteral("p:") + o[QStringLiteral("p")].toString());
            }
            QStringList expected;
            for (int i = 1; i <= 3; ++i) {
                // The arg call binds to the " %1" literal alone, so a percent sign in the resource
                // text would not be touched.
                expected << page + QStringLiteral(" %1").arg(i);
                // Breaks stand between pages, with none after the last: the text kind gives five
                // body elements for three pages, the spreadsheet three.
                if (text && i < 3)
                    expected << QStringLiteral("p:pagebreak");
            }
            EXPECT_EQ(shape, expected);
            for (const auto &b : body) {
                const QJsonObject t = b.toObject();
                if (!t.contains(QStringLiteral("table")))
                    continue;
                const QJsonArray rows = t[QStringLiteral("rows")].toArray();
                // No empty rows at either end: the first and last rows hold text.
                ASSERT_GE(rows.size(), 2);
                // The scene's band starts 40 below the top of the page, so a row kept for that gap
                // would show up here as a first row without text.
                EXPECT_FALSE(CellTexts(rows.first().toObject()).isEmpty());
                EXPECT_FALSE(CellTexts(rows.last().toObject()).isEmpty());
                // Equal widths share one column style.
                const QJsonArray cols = t[QStringLiteral("columns")].toArray();
                // Both columns are 100 wide, so they must name the same style.
                EXPECT_EQ(cols.first().toString(), cols.last().toString());
            }
            QStringList coStyles;
            for (const QString &name : doc[QStringLiteral("styles")].toObject().keys())
                if (name.startsWith(QStringLiteral("co")))
                    coStyles << name;
            QStringList sorted = coStyles;
            sorted.sort();
            EXPECT_EQ(coStyles.size(), QSet<QString>(coStyles.begin(), coStyles.end()).size());
            // Walks down to the first paragraph of the first cell, which also shows that no empty
            // column or cell comes before the page's content.
            EXPECT_EQ(body.first().toObject()[QStringLiteral("rows")].toArray().first().toObject()[QStringLiteral("cells")]
                          .toArray()
                          .first()
                          .toObject()[QStringLiteral("p")]
                          .toArray()
                          .first()
                          .toString(),
                      QStringLiteral("Page 1 left"));
        }

        // One sheet with page-break rows.
        {
            auto scene = ThreePagesScene();
            const QString path = dir.filePath(QStringLiteral("single.") + QLatin1String(kind));
            ExportFile(*scene, path, text, [](TfrxODFExport &f) { f.SingleSheet = true; });
            const QJsonObject doc = ReadBack(path);
            CheckContainer(doc, text);
            const QJsonArray body = doc[QStringLiteral("body")].toArray();
            // With SingleSheet the three pages share one table in both kinds, and the text kind
            // has no break paragraphs between tables either.
            ASSERT_EQ(body.size(), 1);
            int breaks = 0;
            // A row that begins a new page is recognised by a style name ending in "b", and that
            // style must really carry the break. Three pages in one table give two such rows.
            for (const auto &r : body.first().toObject()[QStringLiteral("rows")].toArray()) {
                const QString s = r.toObject()[QStringLiteral("style")].toString();
                if (s.endsWith(u'b')) {
                    ++breaks;
                    EXPECT_EQ(doc[QStringLiteral("styles")].toObject()[s].toObject()[QStringLiteral("break-before")].toString(),
                              QStringLiteral("page"));
                }
            }
            EXPECT_EQ(breaks, 2);
        }

        // Cells: numbers, spans, spaces, links, pictures, lines, tags.
        {
            auto scene = CasesScene();
            const QString path = dir.filePath(QStringLiteral("cases.") + QLatin1String(kind));
            ExportFile(*scene, path, text, [](TfrxODFExport &) {});
            const QJsonObject doc = ReadBack(path);
            CheckContainer(doc, text);
            const QJsonArray body = doc[QStringLiteral("body")].toArray();
            // This has to be fatal, because the steps below index straight into the rows of the
            // one table.
            ASSERT_EQ(body.size(), 1);
            const QJsonArray rows = body.first().toObject()[QStringLiteral("rows")].toArray();
            // The 3 x 2 span: one cell with both attributes, then two covered cells as one element.
            const QJsonArray first = rows[0].toObject()[QStringLiteral("cells")].toArray();
            // "big" is 300 by 40. The neighbours' edges at 100 and 200 cut it into three columns,
            // and the top of "d" at 20 cuts it into two rows.
            EXPECT_EQ(first[0].toObject()[QStringLiteral("number-columns-spanned")].toInt(), 3);
            EXPECT_EQ(first[0].toObject()[QStringLiteral("number-rows-spanned")].toInt(), 2);
            EXPECT_EQ(first[1].toObject()[QStringLiteral("covered")].toInt(), 2);
            const QJsonArray second = rows[1].toObject()[QStringLiteral("cells")].toArray();
            // In the second row all three columns lie under "big", so the covered run is 3,
            // against 2 in the first row, where the cell itself takes one column.
            EXPECT_EQ(second[0].toObject()[QStringLiteral("covered")].toInt(), 3);

            // Cells are looked up by their first paragraph, so the checks below do not depend on
            // row and column positions. Texts in the scene must stay distinct in that first line,
            // as a later cell would replace an earlier one.
            QHash<QString, QJsonObject> byText;
            QList<QJsonObject> pictures;
            for (const auto &r : rows)
                for (const auto &c : r.toObject()[QStringLiteral("cells")].toArray()) {
                    const QJsonObject o = c.toObject();
                    // Pictures have no text to be found by, so they are kept in reading order,
                    // which the numbering check below relies on.
                    if (o.contains(QStringLiteral("frames")))
                        pictures << o;
                    const QJsonArray ps = o[QStringLiteral("p")].toArray();
                    if (!ps.isEmpty())
                        byText.insert(ps.first().toString(), o);
                }
            // A number is a number cell in a spreadsheet; a text document keeps it as it is shown.
            const QJsonObject number = byText.value(QStringLiteral("1 234,50"));
            if (text) {
                EXPECT_EQ(number[QStringLiteral("type")].toString(), QStringLiteral("string"));
                EXPECT_FALSE(number.contains(QStringLiteral("value")));
            } else {
                EXPECT_EQ(number[QStringLiteral("type")].toString(), QStringLiteral("float"));
                EXPECT_EQ(number[QStringLiteral("value")].toString(), QStringLiteral("1234.50"));
            }
            // Point and comma together are refused by NumericValue, so this cell stays a string in
            // the spreadsheet too, despite its numeric format.
            const QJsonObject notNumber = byText.value(QStringLiteral("1.234,50"));
            EXPECT_EQ(notNumber[QStringLiteral("type")].toString(), QStringLiteral("string"));
            EXPECT_FALSE(notNumber.contains(QStringLiteral("value")));
            for (const char *s : {"a   b", "a  ", "x y"})
                EXPECT_TRUE(byText.contains(QString::fromUtf8(s))) << s;
            // The URLs "#a" and "@x" must not become links in the cell; the http address below
            // must.
            EXPECT_FALSE(byText.value(QStringLiteral("anchor")).contains(QStringLiteral("links")));
            EXPECT_FALSE(byText.value(QStringLiteral("mail")).contains(QStringLiteral("links")));
            // The memo has two lines, and each becomes a paragraph with its own link, hence the
            // same address twice. The ampersand comes back single, so it was escaped exactly once
            // in the file.
            EXPECT_EQ(byText.value(QStringLiteral("web")).value(QStringLiteral("links")).toArray(),
                      QJsonArray({QStringLiteral("http://example.org/?a=1&b=2"), QStringLiteral("http://example.org/?a=1&b=2")}));
            EXPECT_EQ(byText.value(QStringLiteral("line one"))[QStringLiteral("p")].toArray(),
                      QJsonArray({QStringLiteral("line one"), QStringLiteral("line two")}));
            const QJsonObject tagged = byText.value(QStringLiteral("a & b < c"));
            // A tab is a tab in a text document and a blank in a spreadsheet cell, which has no tab stops.
            const QString tabbed = text ? QStringLiteral("y\tz") : QStringLiteral("y z");
            EXPECT_EQ(tagged[QStringLiteral("p")].toArray(),
                      QJsonArray({QStringLiteral("a & b < c"), QStringLiteral("x ") + tabbed}));
            // "x" bold, the rest plain: two spans on the second line.
            const QJsonArray spans = tagged[QStringLiteral("spans")].toArray();
            // One span covers the whole first line, and the second line splits into the bold "x"
            // and the rest. Each span is a pair of style name and text.
            ASSERT_EQ(spans.size(), 3);
            EXPECT_EQ(spans[1].toArray()[1].toString(), QStringLiteral("x"));
            EXPECT_EQ(spans[2].toArray()[1].toString(), QStringLiteral(" ") + tabbed);
            const QString bold = spans[1].toArray()[0].toString();
            EXPECT_EQ(doc[QStringLiteral("styles")].toObject()[bold].toObject()[QStringLiteral("font-weight")].toString(),
                      QStringLiteral("bold"));
            EXPECT_EQ(spans[0].toArray()[0].toString(), QStringLiteral("ss-1"));

            ASSERT_EQ(pictures.size(), 2);
            // Numbers start at 0 and follow the order of the cells.
            EXPECT_EQ(pictures[0][QStringLiteral("frames")].toArray().first().toString(), QStringLiteral("Pictures/Pic0.png"));
            EXPECT_EQ(pictures[1][QStringLiteral("frames")].toArray().first().toString(), QStringLiteral("Pictures/Pic1.png"));
            const QString manifest = doc[QStringLiteral("manifest")].toString();
            for (const char *p : {"Pictures/Pic0.png", "Pictures/Pic1.png"}) {
                // The attributes are matched as literal text, so their order in the manifest
                // counts as well as their values.
                EXPECT_TRUE(manifest.contains(QStringLiteral("manifest:media-type=\"image/png\" manifest:full-path=\"") +
                                              QLatin1String(p)));
                bool inZip = false;
                for (const auto &e : doc[QStringLiteral("entries")].toArray())
                    inZip |= e.toArray()[0].toString() == QLatin1String(p);
                EXPECT_TRUE(inZip) << p;
            }
            // The thumbnail and the mimetype entry are in the package but must not be listed in
            // the manifest.
            EXPECT_FALSE(manifest.contains(QStringLiteral("thumbnail")));
            EXPECT_FALSE(manifest.contains(QStringLiteral("\"mimetype\"")));
        }
    }
}

TEST(ODFExportDocument, ErrorsAndTemporaryFolders)
{
    support::ScopedTestEngine engine;
    QTemporaryDir dir;
    // The tests' own temporary folder, so that leftovers of other programs do not count.
    QDir(dir.path()).mkdir(QStringLiteral("tmp"));
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    // This must come before GetTemporaryFolder and the exports, so that both use the test's own
    // folder.
    qputenv("TMPDIR", dir.filePath(QStringLiteral("tmp")).toLocal8Bit());
    const QString tmp = GetTemporaryFolder();
    // Lists the export's working folders afresh at each call, so an empty result means that the
    // export just run has removed its own.
    auto ours = [&] { return QDir(tmp).entryList({QStringLiteral("frodf*")}, QDir::Dirs | QDir::NoDotAndDotDot); };

    {
        TfrxODSExport ods(nullptr);
        ods.ShowProgress = false;
        // With neither a file name nor a stream set, Start must report failure by its result and
        // not by an exception.
        EXPECT_FALSE(ods.Start());
    }

    auto scene = ThreePagesScene();
    const QString target = dir.filePath(QStringLiteral("out/keep.ods"));
    // A good export first: its bytes are the reference for the overwrite checks at the end of the
    // test.
    ExportFile(*scene, target, false, [](TfrxODFExport &) {});
    EXPECT_TRUE(ours().isEmpty()) << ours().join(u',').toStdString();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();

    // A target in a missing folder: the error reaches the caller, nothing is left behind.
    TfrxODSExport ods(nullptr);
    ods.ShowProgress = false;
    ods.ShowDialog = false;
    ods.FileName = dir.filePath(QStringLiteral("missing/out.ods"));
    EXPECT_THROW(scene->Export(ods), Exception);
    EXPECT_TRUE(ours().isEmpty());
    EXPECT_FALSE(QFile::exists(ods.FileName));

    // In silent mode the message goes to the report's error list instead.
    TfrxReport report(nullptr);
    report.EngineOptions()->NewSilentMode = simSilent;
    TfrxODTExport silent(nullptr);
    silent.ShowProgress = false;
    silent.Report = &report;
    // The same unreachable path as before, now through the text kind; this time Export has to
    // return normally and leave exactly one entry in the list.
    silent.FileName = ods.FileName;
    scene->Export(silent);
    EXPECT_EQ(report.ErrorList()->Count(), 1);
    EXPECT_TRUE(ours().isEmpty());

    // Into a caller's stream, after what it already holds.
    TMemoryStream stream;
    stream.Write("head", 4);
    TfrxODSExport toStream(nullptr);
    toStream.ShowProgress = false;
    toStream.Stream = &stream;
    scene->Export(toStream);
    // The four bytes of "head" must be left in place, with the zip signature right behind them.
    EXPECT_EQ(stream.Bytes().mid(4, 4), QByteArray("PK\x03\x04"));
    // A zip local header has 30 fixed bytes before the entry's name, so the first name begins at 4
    // + 30 = 34.
    EXPECT_EQ(stream.Bytes().mid(34, 8), QByteArray("mimetype"));

    // A failure while the document is written (here the progress window raises), or the user's
    // Cancel: an existing target stays as it was, no shorter package in its place.
    struct EndingProgress : TfrxProgressWindow
    {
        // One flag selects the ending: true makes Tick throw, false makes Terminated report a
        // cancel from the first time it is asked.
        explicit EndingProgress(bool raise) : raise(raise) {}
        void Execute(int, const QString &, bool, bool) override {}
        void Tick() override
        {
            if (raise)
                throw Exception(QStringLiteral("disk went away"));
        }
        void SetPosition(int) override {}
        void SetMessage(const QString &) override {}
        bool Terminated() const override { return !raise; }
        void Hide() override {}
        bool raise;
    };
    for (const bool raise : {true, false}) {
        SCOPED_TRACE(raise ? "raised" : "cancelled");
        // The flag is captured by value, since the maker is stored and called later, during the
        // export. ShowProgress is left alone below so that this window is used.
        frxSetProgressWindowMaker([raise] { return std::make_unique<EndingProgress>(raise); });
        TfrxODSExport again(nullptr);
        again.FileName = target;
        // A different scene from the one in the target, so that any replacement of the file would
        // show in the byte comparison.
        auto other = CasesScene();
        // A raised error has to reach the caller, while a cancel ends the export without an
        // exception.
        if (raise)
            EXPECT_THROW(other->Export(again), Exception);
        else
            other->Export(again);
        // The maker is global state and is reset here, before the checks that could leave the test
        // early.
        frxSetProgressWindowMaker(nullptr);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), good);
        f.close();
        EXPECT_TRUE(ours().isEmpty());
    }
    // The folder named by TMPDIR is deleted together with dir, so the variable must not outlive
    // the test.
    qunsetenv("TMPDIR");
}

// The content part byte for byte against golden files (rewritten only with
// KILNAR_UPDATE_GOLDEN=1): every kind of cell the writer has a branch for, in both kinds, and the
// page breaks of several pages. Readers take the file as it stands; a change in its bytes is read
// and explained, not let through.
TEST(ODFExportDocument, ContentGolden)
{
    support::ScopedTestEngine engine;
    QTemporaryDir dir;
    auto textsScene = [] {
        auto scene = std::make_unique<MatrixScene>();
        auto page = NewPage();
        auto *band = NewBand(page.get(), 0, 200);
        // U+0001 and U+0002 are not allowed in XML 1.0, so the golden file records how the writer
        // deals with them. The second escape ends before "gone" because "g" is no hex digit.
        Memo(band, 0, 0, 100, 20, QStringLiteral("tab\there \x01 and\x02gone"));
        Memo(band, 100, 0, 100, 20, QStringLiteral(" lead  and trail "));
        // Covers Cyrillic, a character that takes two UTF-16 units, an entity typed as plain text
        // and bare quotes.
        Memo(band, 200, 0, 100, 20, QStringLiteral("Отчёт \U0001F600 &quot; \"q\""));
        // Mixes both kinds of line break, with blanks around the first and a break at the very
        // end.
        Memo(band, 0, 20, 100, 20, QStringLiteral("split \n line\r\nnext\r\n"));
        // Numbers at the edge of the accepted form: a sign, no digits before the separator, and
        // none after it.
        Numeric(band, 100, 20, QStringLiteral("-0,5"));
        Numeric(band, 200, 20, QStringLiteral(",25"));
        Numeric(band, 300, 20, QStringLiteral("7,"));
        Memo(band, 0, 40, 300, 20, QStringLiteral("<i>it</i> <u>u\tt</u> &amp; <b><i>bi</i></b>"))->AllowHTMLTags = true;
        // Quotes and angle brackets in an address need escaping, as the address is written into an
        // attribute.
        Memo(band, 300, 40, 100, 20, QStringLiteral("link"))->URL = QStringLiteral("http://x.org/?a=\"1\"&b=<2>");
        Memo(band, 0, 60, 100, 20, QString());
        scene->Pages.push_back(std::move(page));
        return scene;
    };
    // std::function lets plain functions and the local lambda share one table. The first member
    // becomes part of the golden file's name, so renaming it means renaming the file.
    const std::pair<const char *, std::function<std::unique_ptr<MatrixScene>()>> scenes[] = {
        {"cases", CasesScene}, {"three-pages", ThreePagesScene}, {"texts", textsScene}};
    // Only the presence of the variable counts; a value of 0 would rewrite the files as well.
    const bool update = qEnvironmentVariableIsSet("KILNAR_UPDATE_GOLDEN");
    for (const auto &[name, make] : scenes)
        for (const char *kind : {"ods", "odt"}) {
            const QString file = QStringLiteral("%1.%2").arg(QLatin1String(name), QLatin1String(kind));
            SCOPED_TRACE(file.toStdString());
            // Each kind gets a freshly built scene, so nothing an export may change in it carries
            // over to the next.
            auto scene = make();
            const QString path = dir.filePath(file);
            ExportFile(*scene, path, QLatin1String(kind) == QLatin1String("odt"), [](TfrxODFExport &) {});
            QProcess unzip;
            // The -p option sends the entry's bytes alone to standard output, without file names
            // or messages.
            unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("content.xml")});
            ASSERT_TRUE(unzip.waitForFinished(60000));
            const QByteArray content = unzip.readAllStandardOutput();
            ASSERT_EQ(unzip.exitCode(), 0);
            const QString golden = QStringLiteral(KILNAR_TEST_DIR "/golden/odf/") + file + QStringLiteral(".xml");
            QFile g(golden);
            // When updating, the new bytes are stored and the comparison is skipped, so such a run
            // says nothing about whether the output changed.
            if (update) {
                ASSERT_TRUE(g.open(QIODevice::WriteOnly | QIODevice::Truncate));
                g.write(content);
                continue;
            }
            ASSERT_TRUE(g.open(QIODevice::ReadOnly)) << "no golden " << golden.toStdString();
            const QByteArray expected = g.readAll();
            if (content != expected) {
                // Finds the first differing byte. If one text is the beginning of the other, this
                // stops at the shorter one's length.
                qsizetype at = 0;
                while (at < content.size() && at < expected.size() && content[at] == expected[at])
                    ++at;
                // The failure is not fatal, so one run reports all differing files. The excerpt
                // starts 80 bytes before the difference and is at most 200 long: a difference at
                // 1000 shows bytes 920 to 1119, one at 30 starts from 0.
                ADD_FAILURE() << "differs from " << golden.toStdString() << " at byte " << at << ": "
                              << content.mid(std::max<qsizetype>(0, at - 80), 200).toStdString();
            }
        }
}
