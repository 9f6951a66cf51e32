/*
 * Exports small hand-made scenes as RTF and checks the result at several levels: single escapes,
 * exact byte fragments, row heights, pictures, and whole files read by outside tools. Tests of the
 * document's content take its bytes from ExportBytes, which writes into a memory stream; tests of
 * the run itself set a FileName and then look at the folder, the error list and the filter's
 * state. FakeProgress and ProgressScope stand in for the progress window, to stop or fail an
 * export part of the way. The hooks set here, the progress maker and the desktop opener, outlive a
 * test unless they are reset, so each is taken back by the test that sets it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/gui/Desktop.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"
#include "report/core/ProgressHook.h"
#include "report/core/Report.h"
#include "report/core/ReportOptions.h"
#include "report/core/Resources.h"
#include "report/core/tests/support/TestEngine.h"
#include "report/core/tests/support/ViewTestKit.h"
#include "report/export/tests/RtfTestTools.h"

using namespace rtftest;

namespace {

// The script's path is a macro set by the build. The tests run it under python3 with the documents
// as arguments.
QString CheckRtf()
{
    return QStringLiteral(KILNAR_RTF_CHECKER);
}

// Every "\trrh" height of the document in order, "|" marking a section break.
QStringList RowHeights(const QByteArray &doc)
{
    QStringList out;
    // The "^" with the multiline option takes a row definition only at the start of a line, so the
    // copy that stands inside a group before "\row" is not counted a second time. The minus is
    // optional and not captured: "\trrh-290" and "\trrh290" both give "290".
    static const QRegularExpression words(QStringLiteral(R"(\\sect\}|^\\trowd\\trrh-?(\d+))"),
                                          QRegularExpression::MultilineOption);
    for (const auto &m : words.globalMatch(QString::fromLatin1(doc)))
        out << (m.captured(1).isEmpty() ? QStringLiteral("|") : m.captured(1));
    return out;
}

// A progress window that counts ticks, asks to stop after a number of them, or raises.
struct FakeProgress : TfrxProgressWindow
{
    // Static, because the export gets its window from the maker and the test never holds the
    // object. The values are shared by each window made within one ProgressScope.
    static inline int Ticks = 0;
    // A negative value means never stop, as Terminated asks for a limit of zero or more.
    static inline int StopAfter = -1;
    static inline bool Raise = false;
    void Execute(int, const QString &, bool, bool) override {}
    void Tick() override
    {
        // Counted before the raise, so a tick that throws is counted too.
        ++Ticks;
        if (Raise)
            throw Exception(QStringLiteral("disk went away"));
    }
    void SetPosition(int) override {}
    void SetMessage(const QString &) override {}
    // With StopAfter 1 this turns true at the second tick. It stays true from then on, also for a
    // later window, since only a new ProgressScope sets Ticks back to 0.
    bool Terminated() const override { return StopAfter >= 0 && Ticks > StopAfter; }
    void Hide() override {}
};

// Sets the counters and installs the fake window for one block. The constructor writes all three
// values, so nothing is carried over from an earlier scope.
struct ProgressScope
{
    ProgressScope(int stopAfter, bool raise)
    {
        FakeProgress::Ticks = 0;
        FakeProgress::StopAfter = stopAfter;
        FakeProgress::Raise = raise;
        frxSetProgressWindowMaker([] { return std::make_unique<FakeProgress>(); });
    }
    // Runs also when an assertion returns early or an export throws, so the fake window does not
    // reach the next test.
    ~ProgressScope() { frxSetProgressWindowMaker(nullptr); }
};

} // namespace

TEST(RtfExportText, Escapes)
{
    struct Case
    {
        QString in;
        QByteArray out;
    };
    const Case cases[] = {
        {QStringLiteral("a\\b{c}"), R"(a\\b\{c\})"},
        {QStringLiteral("one\r\ntwo"), "one\\line\r\ntwo"},
        // A CR LF at the very end gets no "\line"; a lone CR or LF stays as it is.
        {QStringLiteral("end\r\n"), "end\r\n"},
        {QStringLiteral("a\rb\nc"), "a\rb\nc"},
        {QStringLiteral("Дом"), R"(\u1044\'3f\u1086\'3f\u1084\'3f)"},
        {QStringLiteral("é"), R"(\u233\'3f)"},
        // The word takes a signed 16-bit value; a character beyond the basic plane is two units.
        {QStringLiteral("語"), R"(\u-30050\'3f)"},
        {QStringLiteral("\U0001F600"), R"(\u-10179\'3f\u-8704\'3f)"},
        {QString(QChar(0xFFFF)), R"(\u-1\'3f)"},
        {QString(QChar(0x7FFF)), R"(\u32767\'3f)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TfrxRTFExport::StrToRTFUnicodeEx(c.in), c.out) << c.in.toStdString();
    // Only one CR LF pair is taken from the end, and a lone LF does not count as one.
    EXPECT_EQ(TfrxRTFExport::TruncReturns(QStringLiteral("a\r\n\r\n")), QStringLiteral("a\r\n"));
    EXPECT_EQ(TfrxRTFExport::TruncReturns(QStringLiteral("a\n")), QStringLiteral("a\n"));
}

TEST(RtfExportDocument, GoldenFragments)
{
    support::ScopedTestEngine engine;
    struct Case
    {
        // Has to equal a name in Fixtures(), which supplies both the scene and the filter's
        // settings.
        const char *fixture;
        std::vector<QByteArray> present;
        std::vector<QByteArray> absent;
    };
    // The parts are compared byte for byte, so font and colour numbers, spaces and line ends all
    // count. The absent part of "headers-print" is the end of the "Body 1" row running straight
    // into a header row: the header belongs in its own group and must not come back among the body
    // rows.
    const Case cases[] = {
        {"styles",
         {// 10-point bold italic, then the colour number of black
          "{\\f1\\fs20\\i\\b\\cf2\\sb",
          // two rows high: the first row opens the merge, the second continues it (290 div 15)
          "\\clvmgf\\clvertalt", "\\clvmrg\\clbrdrt", "{\\fs19\\cell}",
          // grey fill
          "\\clcbpat3\\clvertalt",
          // frames: double, solid, dashed, 2 px wide in navy (colour 4)
          "\\clbrdrt\\brdrs\\brdrw40\\brdrcf4\\brdrdb\\clbrdrl",
          "\\clbrdrt\\brdrs\\brdrw40\\brdrcf4\\clbrdrl\\brdrs\\brdrw40\\brdrcf4\\clbrdrb",
          "\\clbrdrt\\brdrs\\brdrw40\\brdrcf4\\brdrdashsm\\clbrdrl",
          "Brace \\{ and\\line\r\nnext line\\cell}",
          "\\u1044\\'3f\\u1086\\'3f\\u1084\\'3f \\u-30050\\'3f \\u-10179\\'3f\\u-8704\\'3f end",
          // tag runs: the first character against the fill, red from the colour table
          " \\cf2 Plain \\b bold\\b0  \\cf5 red\\cf2  \\i it\\plain\\cell}",
          "\\red255\\green0\\blue0;"},
         // white and transparent fills shade nothing
         {"\\clcbpat1"}},
        {"headers-print",
         {"\r\n{\\header \r\n\\trowd", "Header text\\cell}", "}\r\n{\\footer \r\n\\trowd", "Footer text\\cell}"},
         {"Body 1\\cell}\\pard\\intbl{\\trowd\\trrh-300\\trgaph15\\clvertalt\\cltxlrtb\\cellx3007\\row}\r\n\\trowd"
          "\\trrh-300\\trgaph15\\clvertalt\\cltxlrtb\\cellx3007\\pard\\intbl\r\n\\ql{\\f1\\fs20\\cf2\\sb30\\li15\\fi0"
          "\\expnd0\\expndtw0\\sl-225\\slmult0 Header"}},
        {"headers-none", {"Body 1", "Body 2"}, {"{\\header", "{\\footer", "Header text", "Footer text"}},
        {"headers-text", {"Header text", "Footer text", "Body 2"}, {"{\\header", "{\\footer"}},
        {"rich",
         {// the rich text's own fonts and colours renumbered into the document's tables
          "{\\f1\\fcharset0 Rich Serif}{\\f2\\fcharset204 Rich Mono}",
          "\\red10\\green20\\blue30;\\red200\\green100\\blue50;",
          "\\ql{\\f3\\fs20\\cf2 {\\f1\\cf3 Rich one \\f2\\cf4 rich two\\par}\\cell}",
          // a text without "\pard" shows its message, escaped
          "{RTF text in a memo does not contain \\\\pard tags}\\cell}"},
         {"\\pard\\f"}},
        {"two-pages",
         {"{\\pard\\plain\\v\\fs2\\sl-20\\slmult0\\sect}\r\n\\pgwsxn16867\\pghsxn11926\\marglsxn565\\margrsxn565\\margtsxn565\\margbsxn565\r\n"
          "\\lndscpsxn\r\n{\\pard\\plain\\v\\par}\r\n\\trowd\\trrh-290"},
         {}},
        {"top-margin-0", {"\\lndscpsxn\r\n{\\pard\\plain\\v\\par}\r\n\\trowd\\trrh-290", "Page two A\\cell}", "Page two B\\cell}"}, {}},
    };
    for (const Case &c : cases) {
        // Adds the fixture's name to each failure below, as the fragments alone do not tell which
        // scene they came from.
        SCOPED_TRACE(c.fixture);
        for (const RtfFixture &f : Fixtures()) {
            if (QLatin1String(f.Name) != QLatin1String(c.fixture))
                continue;
            auto scene = f.Make();
            const QByteArray doc = ExportBytes(*scene, f.Setup);
            for (const QByteArray &part : c.present)
                EXPECT_TRUE(doc.contains(part)) << part.toStdString() << "\n---\n" << doc.toStdString();
            for (const QByteArray &part : c.absent)
                EXPECT_FALSE(doc.contains(part)) << part.toStdString();
        }
    }
}

TEST(RtfExportDocument, RowHeightFactorAndSections)
{
    support::ScopedTestEngine engine;
    // One page: 14.5 twips a pixel throughout; two pages: 15, then 14.5 on the last.
    EXPECT_EQ(RowHeights(ExportBytes(*OnePageScene())), QStringList({"290", "290", "290"}));
    const QByteArray two = ExportBytes(*TwoPagesScene());
    // The rows are 20 pixels high: 20 times 15 is 300 twips on the first page, and 20 times 14.5
    // is 290 on the last. The 20 pixel gap above page two's first view gives no row of its own
    // after a section break.
    EXPECT_EQ(RowHeights(two), QStringList({"300", "300", "|", "290", "290"}));
    // The break stands between the pages, so two pages have one, and only the second page is
    // landscape.
    EXPECT_EQ(two.count("\\sect}"), 1);
    EXPECT_EQ(two.count("\\lndscpsxn"), 1);
    // Page 2 starts at the break itself: its first line stays.
    EXPECT_EQ(RowHeights(ExportBytes(*TwoPagesScene(0))), QStringList({"300", "300", "|", "290", "290"}));
    // Without page breaks there are no sections, no page is ever the last one entered, and the
    // gap between the pages (page 2's top margin and 20 pixels) is a row.
    const QByteArray flat = ExportBytes(*TwoPagesScene(), [](TfrxRTFExport &e) { e.ExportPageBreaks = false; });
    // The gap row adds up so: a 10 mm margin is about 37.8 pixels at 96 dots per inch, with the 20
    // pixels 57.8, and times 15 that is 867 twips.
    EXPECT_EQ(RowHeights(flat), QStringList({"300", "300", "867", "300", "300"}));
    // AutoSize gives minimum heights.
    const QByteArray autoSized = ExportBytes(*OnePageScene(), [](TfrxRTFExport &e) { e.AutoSize = true; });
    // Looked up directly, because RowHeights drops the sign. In RTF a negative "\trrh" is an exact
    // height and a positive one a least height, so the missing minus is the whole difference.
    EXPECT_TRUE(autoSized.contains("\\trowd\\trrh290\\trgaph15"));
}

TEST(RtfExportDocument, HeaderLinesAndFontTableWrapping)
{
    support::ScopedTestEngine engine;
    TfrxReport report(nullptr);
    // Cyrillic letters and braces together show that the title goes through the same escaping as
    // the text of the cells.
    report.ReportOptions()->Name = QStringLiteral("Обжиг {1}");
    auto scene = FontsScene();
    const QByteArray doc = ExportBytes(*scene, [&](TfrxRTFExport &e) {
        e.Report = &report;
        e.Creator = QStringLiteral("Tester");
        e.CreationTime = EncodeDate(2024, 3, 7) + EncodeTime(9, 5, 0, 0);
    });
    // Splitting at LF leaves the CR at the end of each line. That is why one is taken off the size
    // below, and chopped(1) is used before the pieces are joined.
    const QList<QByteArray> lines = doc.split('\n');
    ASSERT_GT(lines.size(), 6);
    EXPECT_EQ(lines[0], "{\\rtf1\\ansi\r");
    int fontLines = 0;
    QByteArray fonts;
    for (const QByteArray &line : lines) {
        // Collects the font table, which may run over several lines: it starts at "{\fonttbl" and
        // goes on with lines that open a font group, until the joined text ends in "}}", the last
        // font's brace and the table's own.
        if (line.startsWith("{\\fonttbl") || (fontLines > 0 && line.startsWith("{\\f") && !fonts.endsWith("}}"))) {
            EXPECT_LE(line.size() - 1, 254);
            fonts += line.chopped(1);
            ++fontLines;
        }
    }
    // Fifteen entries of nearly 40 characters come to more than 500, which cannot fit in two lines
    // of 254. Fewer than three lines would mean that the table was not wrapped or not collected
    // whole.
    EXPECT_GE(fontLines, 3);
    // The closing brace belongs to the search: without it "Number 1" would also be found in
    // "Number 10".
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(fonts.contains("\\fcharset204 Test Face Number " + QByteArray::number(i) + '}')) << i;
    EXPECT_TRUE(doc.contains("\r\n{\\info{\\title \\u1054\\'3f\\u1073\\'3f\\u1078\\'3f\\u1080\\'3f\\u1075\\'3f "
                             "\\{1\\}}{\\author Tester}{\\creatim\\yr2024\\mo03\\dy07\\hr09\\min05}}\r\n"));
}

TEST(RtfExportDocument, FontNamesOutsideAsciiAreEscapedInTheAnsiPage)
{
    support::ScopedTestEngine engine;
    auto scene = OnePageScene();
    // Page, then band, then the first memo on it. The cast gives null for another kind of view,
    // hence the assertion before the font is touched.
    TfrxMemoView *memo = dynamic_cast<TfrxMemoView *>(scene->Pages[0]->Child(0)->Child(0));
    ASSERT_TRUE(memo);
    memo->Font()->SetName(QStringLiteral("Шрифт"));
    const QByteArray doc = ExportBytes(*scene);
    EXPECT_TRUE(doc.contains(" \\'d8\\'f0\\'e8\\'f4\\'f2}")) << doc.left(300).toStdString();
}

TEST(RtfExportPictures, BitmapAsAMetafileRecord)
{
    support::ScopedTestEngine engine;
    auto scene = PictureScene();
    const QByteArray doc = ExportBytes(*scene, [](TfrxRTFExport &e) { e.PictureType = gpBMP; });
    // A 2 x 2 24-bit BMP file is 70 bytes: the record is 70 / 2 + 7 = 42 words, the file 78.
    const QByteArray head = "{\\sb0\\li0\\sl0\\slmult0 {\\pict\\wmetafile8\\picw25\\pich25\\picbmp\\picbpp4\r\n"
                            "010009000003"
                            "4e000000"
                            "0000"
                            "2a000000"
                            "0000050000000b0200000000050000000c02"
                            "0200"
                            "0200"
                            "05000000090200000000050000000102ffffff000400000007010300"
                            "2a000000"
                            "430f2000cc000000"
                            "0200020000000000"
                            "0200020000000000\r\n"
                            "2800000002000000020000000100180000000000";
    const qsizetype at = doc.indexOf(head);
    ASSERT_GE(at, 0) << doc.toStdString();
    // The end record of the metafile, 3 words with function 0, marks where the picture data stops.
    // The search starts at the picture, so an earlier match cannot be taken.
    const qsizetype end = doc.indexOf("030000000000}\\cell}\r\n", at);
    ASSERT_GT(end, at);
    // The DIB: 40 header bytes and two rows of 8; 64 bytes a line in upper case.
    const QByteArray dibHex = doc.mid(at + head.size() - 40, end - (at + head.size() - 40));
    const QList<QByteArray> dibLines = dibHex.trimmed().split('\n');
    // 56 bytes fit in one line of 64, so there must be no line break within the data.
    ASSERT_EQ(dibLines.size(), 1);
    EXPECT_EQ(dibLines[0].trimmed().size(), 56 * 2);
    EXPECT_EQ(dibLines[0], dibLines[0].toUpper());

    // The metafile on its own is read by an independent reader.
    const QString wmf2svg = Tool("wmf2svg");
    // A missing tool fails the test; it is not skipped.
    ASSERT_FALSE(wmf2svg.isEmpty());
    QTemporaryDir dir;
    // 10 is the length of "\picbpp4" with its CR LF. The 12 added to the end below keeps the hex
    // digits of the end record, without which the metafile would not be whole.
    const qsizetype dataStart = doc.indexOf("\\picbpp4\r\n", at) + 10;
    QByteArray hex = doc.mid(dataStart, end + 12 - dataStart);
    hex.replace("\r\n", "");
    QFile wmf(dir.filePath("picture.wmf"));
    ASSERT_TRUE(wmf.open(QIODevice::WriteOnly));
    wmf.write(QByteArray::fromHex(hex));
    wmf.close();
    RunTool(wmf2svg, {QStringLiteral("-o"), dir.filePath("picture.svg"), dir.filePath("picture.wmf")});
    QFile svg(dir.filePath("picture.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    const QByteArray svgText = svg.readAll();
    EXPECT_TRUE(svgText.contains("<image")) << svgText.toStdString();
    EXPECT_TRUE(svgText.contains("width=\"2\" height=\"2\"")) << svgText.toStdString();
}

TEST(RtfExportPictures, PngBlipPassesPngcheck)
{
    support::ScopedTestEngine engine;
    auto scene = PictureScene();
    // No setup is passed: PNG is the filter's default picture type.
    const QByteArray doc = ExportBytes(*scene);
    const QByteArray open = "\\piccropb0\\pngblip\r\n";
    const qsizetype at = doc.indexOf(open);
    ASSERT_GE(at, 0);
    EXPECT_TRUE(doc.contains("{\\sb0\\li0\\sl0\\slmult0 {\\pict\\picw25\\pich25\\picscalex98\\picscaley98"));
    const qsizetype end = doc.indexOf("}\\cell}\r\n", at);
    QByteArray hex = doc.mid(at + open.size(), end - at - open.size());
    // 128 hex digits are 64 bytes a line. The trim takes off the CR that the split leaves, and the
    // piece after the last line end is empty.
    for (const QByteArray &line : hex.split('\n'))
        if (!line.trimmed().isEmpty())
            EXPECT_LE(line.trimmed().size(), 128);
    hex.replace("\r\n", "");
    EXPECT_EQ(hex, hex.toUpper());
    QTemporaryDir dir;
    QFile png(dir.filePath("blip.png"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(QByteArray::fromHex(hex));
    // Closed first, so that all bytes are on disk when the other program opens the file.
    png.close();
    // pngcheck goes through the chunks and their checksums, so a lost or doubled byte in the hex
    // text shows up here.
    const ToolRun run = RunToolCaptured(Tool("pngcheck"), {dir.filePath("blip.png")});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
}

TEST(RtfExportDocument, EveryFixturePassesTheCheckerAndUnrtf)
{
    support::ScopedTestEngine engine;
    QTemporaryDir dir;
    QStringList files;
    for (const RtfFixture &f : Fixtures()) {
        auto scene = f.Make();
        const QString path = dir.filePath(QLatin1String(f.Name) + QStringLiteral(".rtf"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The file is closed when it goes out of scope at the end of each round, before the
        // checker is started on the whole list.
        out.write(ExportBytes(*scene, f.Setup));
        files << path;
    }
    const ToolRun check = RunToolCaptured(QStringLiteral("/usr/bin/python3"), QStringList{CheckRtf()} + files);
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
    const QString unrtf = Tool("unrtf");
    ASSERT_FALSE(unrtf.isEmpty());
    for (const QString &file : files) {
        // unrtf writes the pictures it meets into its working folder.
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(unrtf, {QStringLiteral("--text"), file});
        // The limit is given in milliseconds and comes to half an hour. Without the assertion a
        // hung process would be asked for an exit code it does not have.
        ASSERT_TRUE(process.waitForFinished(30 * 60 * 1000));
        EXPECT_EQ(process.exitCode(), 0) << file.toStdString();
        const QByteArray err = process.readAllStandardError();
        // Exit code 0 is not enough: a complaint on standard error also fails the file.
        EXPECT_TRUE(err.isEmpty()) << file.toStdString() << ": " << err.toStdString();
    }
}

// Tests the checker script itself, so that its silence in the test above means something: one good
// document must pass, and each document with a single change must be refused with the matching
// message.
TEST(RtfExportDocument, TheCheckerFindsWhatItIsFor)
{
    QTemporaryDir dir;
    // The text holds two traps. "\\f9" is an escaped backslash and plain letters, not font 9, and
    // "\{" is a literal brace that opens no group. The document is good only if both are read so.
    const QByteArray good = "{\\rtf1\\ansi\r\n{\\fonttbl{\\f0\\fcharset0 A}}\r\n{\\colortbl;\\red0\\green0\\blue0;}\r\n"
                            "{\\f0\\cf1 x\\\\f9 \\{}\r\n}\r\n";
    struct Case
    {
        QByteArray doc;
        const char *fault;
    };
    // replace works in place, so each case starts from its own copy of the good text. Changing
    // "\{}" to "{}" makes the closing brace end a new empty group, which leaves the outer one
    // open.
    const Case cases[] = {
        {good, nullptr},
        {QByteArray(good).replace("\\f0\\cf1", "\\f1\\cf1"), "\\f1 beyond"},
        {QByteArray(good).replace("\\f0\\cf1", "\\f0\\cf2"), "\\cf2 beyond"},
        {QByteArray(good).replace("\\{}", "{}"), "groups left open"},
        {QByteArray(good).replace("x", "\xe9"), "above 127"},
        {QByteArray(good).replace("\r\n}", "\n}"), "CR LF"},
    };
    for (const Case &c : cases) {
        QFile f(dir.filePath("doc.rtf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.doc);
        f.close();
        const ToolRun run = RunToolCaptured(QStringLiteral("/usr/bin/python3"), {CheckRtf(), f.fileName()});
        EXPECT_EQ(run.exitCode, c.fault ? 1 : 0) << run.out.toStdString();
        if (c.fault)
            EXPECT_TRUE(run.out.contains(c.fault)) << run.out.toStdString();
    }
}

TEST(RtfExportRun, WithoutATargetNothingIsWritten)
{
    support::ScopedTestEngine engine;
    TfrxRTFExport rtf(nullptr);
    // Neither a stream nor a file name is set, so there is nowhere to write.
    EXPECT_FALSE(rtf.Start());
    auto scene = OnePageScene();
    scene->Export(rtf);  // Start refuses; the other calls do nothing
    EXPECT_EQ(rtf.Matrix(), nullptr);
}

TEST(RtfExportRun, FilesDefaultPathAndOpening)
{
    support::ScopedTestEngine engine;
    QTemporaryDir dir;
    QStringList opened;
    // Records the path instead of starting a program. The function holds a reference to the local
    // list, so it has to be taken back before the test ends.
    SetDesktopOpenerForTesting([&](const QString &path) { opened << path; });
    TfrxRTFExport rtf(nullptr);
    rtf.ShowProgress = false;
    rtf.DefaultPath = dir.path();
    rtf.FileName = QStringLiteral("out.rtf");
    rtf.OpenAfterExport = true;
    OnePageScene()->Export(rtf);
    SetDesktopOpenerForTesting(nullptr);
    // The bare name is joined to DefaultPath, and the full path is written back to FileName.
    EXPECT_EQ(rtf.FileName, dir.filePath("out.rtf"));
    EXPECT_EQ(opened, QStringList{dir.filePath("out.rtf")});
    QFile file(dir.filePath("out.rtf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("{\\rtf1\\ansi\r\n"));
    EXPECT_TRUE(bytes.endsWith("\r\n}\r\n"));
    // One entry only: the export leaves no working file beside the result.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.rtf")});
}

TEST(RtfExportRun, FailuresGoThroughTheSilentMode)
{
    support::ScopedTestEngine engine;
    QTemporaryDir dir;
    TfrxReport report(nullptr);
    // In this mode a failure is added to the report's error list and Export returns normally.
    report.EngineOptions()->NewSilentMode = simSilent;
    TfrxRTFExport rtf(nullptr);
    rtf.Report = &report;
    rtf.ShowProgress = false;

    // A folder that does not exist.
    rtf.FileName = dir.filePath("missing/out.rtf");
    OnePageScene()->Export(rtf);
    // Asserted, because the next line reads the entry.
    ASSERT_EQ(report.ErrorList()->Count(), 1);
    EXPECT_TRUE(report.ErrorList()->Get(0).contains(QStringLiteral("missing/out.rtf")));

    // A failure while writing leaves the existing file as it was, and nothing beside it.
    QFile old(dir.filePath("old.rtf"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous");
    old.close();
    rtf.FileName = old.fileName();
    rtf.ShowProgress = true;
    {
        // The first tick throws, so the failure comes after the export has begun. ShowProgress has
        // to be true for the window to be made at all.
        ProgressScope progress(-1, true);
        OnePageScene()->Export(rtf);
    }
    // The list is not emptied between runs, so the new error is the second entry.
    ASSERT_EQ(report.ErrorList()->Count(), 2);
    EXPECT_EQ(report.ErrorList()->Get(1), QStringLiteral("disk went away"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "previous");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("old.rtf")});
    // The matrix is given up after a failed run too, and below also when the exception leaves
    // Export, so the same filter can be used again.
    EXPECT_EQ(rtf.Matrix(), nullptr);

    // Raised again when the report asks for it.
    report.EngineOptions()->NewSilentMode = simReThrow;
    rtf.FileName = dir.filePath("missing/out.rtf");
    rtf.ShowProgress = false;
    EXPECT_THROW(OnePageScene()->Export(rtf), Exception);
    EXPECT_EQ(rtf.Matrix(), nullptr);
}

TEST(RtfExportRun, CancelEndsThePassAndTheDocumentStillCloses)
{
    support::ScopedTestEngine engine;
    // A limit of 1 lets one tick pass and asks for the stop at the second. The scope lasts to the
    // end of the test and covers both exports.
    ProgressScope progress(1, false);
    auto scene = HeadersScene();
    const QByteArray doc = ExportBytes(*scene, [](TfrxRTFExport &e) {
        e.ShowProgress = true;
        e.HeaderFooterMode = hfPrint;
    });
    // Every pass stops at its second row; the groups and the document are closed.
    EXPECT_TRUE(doc.endsWith("}\r\n"));
    EXPECT_TRUE(doc.contains("{\\footer \r\n"));
    EXPECT_FALSE(doc.contains("Body 1"));
    // A named copy: replace answers a reference to the copy, which a range-for over a temporary
    // would read after its end.
    QByteArray groups = doc;
    // Escaped braces are text and would upset the count. Once they are gone, each opening brace
    // must have its closing one, which brings the depth back to 0.
    groups.replace("\\{", "").replace("\\}", "");
    int depth = 0;
    for (char c : groups)
        depth += c == '{' ? 1 : c == '}' ? -1 : 0;
    EXPECT_EQ(depth, 0);

    // Into a file the stopped document is no whole one: the old file stays.
    QTemporaryDir dir;
    TfrxRTFExport rtf(nullptr);
    rtf.ShowDialog = false;
    rtf.ShowProgress = true;
    rtf.FileName = dir.filePath(QStringLiteral("kept.rtf"));
    WriteFileBytes(rtf.FileName, "old");
    // Ticks runs on from the export above and is already past the limit, so this run is told to
    // stop from the start.
    HeadersScene()->Export(rtf);
    EXPECT_EQ(ReadFileBytes(rtf.FileName), QByteArray("old"));
    // Hidden entries are counted as well, so a working file with a dotted name would be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
}

TEST(RtfExportRun, TheFilterRegistersWithItsTexts)
{
    // Compared with the count found here, not with a fixed number, since other filters may be
    // registered.
    const int before = frxExportFilters()->Count();
    {
        // The constructor enters the filter in the list and the destructor takes it out, which is
        // why the object lives in a block of its own.
        TfrxRTFExport rtf(nullptr);
        ASSERT_EQ(frxExportFilters()->Count(), before + 1);
        EXPECT_EQ(rtf.GetDescription(), frxResources()->Get(QStringLiteral("RTFexport")));
        EXPECT_EQ(rtf.FilterDesc, frxGet(8504));
        EXPECT_EQ(rtf.DefaultExt, QStringLiteral(".rtf"));
        EXPECT_TRUE(rtf.ShowDialog);
        EXPECT_EQ(rtf.PictureType, gpPNG);
        EXPECT_EQ(rtf.Creator, QStringLiteral("ZovaRizoza"));
        // Properties are reached by their text names here, and enum values too below. Renaming one
        // in the code would break such access without a compile error.
        const QStringList names = support::PublishedNames(TfrxRTFExport::StaticClass());
        for (const char *name : {"PictureType", "ExportPageBreaks", "ExportPictures", "OpenAfterExport", "Wysiwyg",
                                 "Creator", "SuppressPageHeadersFooters", "HeaderFooterMode", "AutoSize", "FileName"})
            EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
        SetEnumProp(&rtf, QStringLiteral("HeaderFooterMode"), QStringLiteral("hfNone"));
        EXPECT_EQ(rtf.HeaderFooterMode, hfNone);
        SetEnumProp(&rtf, QStringLiteral("PictureType"), QStringLiteral("gpJPG"));
        EXPECT_EQ(rtf.PictureType, gpJPG);
    }
    EXPECT_EQ(frxExportFilters()->Count(), before);
}

TEST(RtfExportRun, WhatGoesOnTheMatrix)
{
    support::ScopedTestEngine engine;
    // Pictures only with ExportPictures; views that do not print only with ExportNotPrintable.
    EXPECT_TRUE(ExportBytes(*PictureScene()).contains("{\\pict"));
    EXPECT_FALSE(ExportBytes(*PictureScene(), [](TfrxRTFExport &e) { e.ExportPictures = false; }).contains("{\\pict"));
    auto hidden = [] {
        auto scene = OnePageScene();
        // Child 1 of the band is the "Second row" memo, the text looked for below.
        dynamic_cast<TfrxView *>(scene->Pages[0]->Child(0)->Child(1))->Printable = false;
        return scene;
    };
    EXPECT_FALSE(ExportBytes(*hidden()).contains("Second row"));
    EXPECT_TRUE(ExportBytes(*hidden(), [](TfrxRTFExport &e) { e.ExportNotPrintable = true; }).contains("Second row"));
    // Without WYSIWYG, edges closer than 10 pixels are merged: a memo 4 pixels lower shares the row.
    auto nudged = [] {
        auto scene = OnePageScene();
        Memo(scene->Pages[0]->Child(0), 210, 44, 100, 16, QStringLiteral("Nudged"));
        return scene;
    };
    // The edges lie at 0, 20, 40, 44 and 60 pixels, which makes four rows, one of them 4 pixels
    // high. With 44 merged into 40, three rows are left.
    EXPECT_EQ(RowHeights(ExportBytes(*nudged())).size(), 4);
    EXPECT_EQ(RowHeights(ExportBytes(*nudged(), [](TfrxRTFExport &e) { e.Wysiwyg = false; })).size(), 3);
}
