// The text export for dot-matrix printers: golden files of small hand-made pages, the wrapping
// rule, the frame junctions, code pages, the file's safe write, and the printer setup.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <functional>

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"
#include "report/core/DMPObjects.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportOptions.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"
#include "report/core/Views.h"
#include "report/export/TxtExport.h"
#include "report/preview/Printers.h"

namespace {

// One memo of a fixture page; left, top, width, height in pixels.
struct M
{
    Extended l, t, w, h;
    QString text;
    TfrxFrameTypes frame = {};
    TfrxHAlign ha = haLeft;
    TfrxVAlign va = vaTop;
    bool dmp = false;
};

const TfrxFrameTypes AllSides = TfrxFrameTypes{ftLeft, ftRight, ftTop, ftBottom};

// Feeds the pages in the walker's order and answers the file's bytes.
QByteArray Export(TfrxTXTExport &f, const std::vector<std::vector<M>> &pages, const QString &path)
{
    f.FileName = path;
    EXPECT_TRUE(f.Start());
    int index = 0;
    for (const auto &page : pages) {
        f.StartPage(nullptr, index);
        for (const M &m : page) {
            std::unique_ptr<TfrxCustomMemoView> v;
            if (m.dmp)
                v = std::make_unique<TfrxDMPMemoView>(nullptr);
            else
                v = std::make_unique<TfrxMemoView>(nullptr);
            if (auto *d = dynamic_cast<TfrxDMPMemoView *>(v.get()))
                d->SetBoundsDirect(m.l, m.t, m.w, m.h);
            else
                v->SetBounds(m.l, m.t, m.w, m.h);
            v->SetText(m.text);
            v->Frame()->SetTyp(m.frame);
            v->HAlign = m.ha;
            v->VAlign = m.va;
            f.ExportObject(v.get());
        }
        f.FinishPage(nullptr, index++);
    }
    f.Finish();
    return ReadFileBytes(path);
}

struct GoldenCase
{
    const char *name;
    std::function<void(TfrxTXTExport &)> setup;
    std::vector<std::vector<M>> pages;
};

TEST(TxtExport, GoldenFiles)
{
    const QString text9 = QStringLiteral("abcdefghijkl");
    const std::vector<GoldenCase> cases = {
        // 70 × 16 px: a 10 × 2 box, one line of at most 9 characters; the rest of the text on
        // the box's bottom row, which no frame takes.
        {"box-70x16", {}, {{{0, 0, 70, 16, text9}}}},
        // Rows of a table: a wrapped cell's second line between its row and the next, whatever
        // its alignment; a third line is dropped.
        {"second-line", {},
         {{{0, 0, 70, 16, QStringLiteral("12.12.26, 14:35"), {}, haCenter, vaCenter},
           {70, 0, 70, 16, QStringLiteral("25.0"), {}, haCenter, vaCenter},
           {0, 16, 70, 16, QStringLiteral("12.12.26, 14:40"), {}, haLeft, vaBottom},
           {70, 16, 70, 16, QStringLiteral("25.1"), {}, haCenter, vaCenter},
           {0, 32, 70, 16, QStringLiteral("one two three four"), {}, haRight, vaTop}}}},
        // W = 6: wrapped after the blank; ten letters cut hard after six.
        {"wrap", {}, {{{0, 0, 49, 24, QStringLiteral("abcd efgh")}, {0, 40, 49, 24, QStringLiteral("abcdefghij")}}}},
        // Side by side: the shared column's corners become junctions.
        {"shared-corners",
         [](TfrxTXTExport &f) { f.Borders = true, f.Pseudogrpahic = true; },
         {{{0, 0, 70, 24, QStringLiteral("A"), AllSides}, {70, 0, 70, 24, QStringLiteral("B"), AllSides}}}},
        {"shared-corners-simple",
         [](TfrxTXTExport &f) { f.Borders = true; },
         {{{0, 0, 70, 24, QStringLiteral("A"), AllSides}, {70, 0, 70, 24, QStringLiteral("B"), AllSides}}}},
        // Text at columns 5 and 7: exactly 5 common blanks go.
        {"lead-spaces-off", {}, {{{28, 0, 70, 16, QStringLiteral("five")}, {42, 16, 70, 16, QStringLiteral("seven")}}}},
        {"lead-spaces-on", [](TfrxTXTExport &f) { f.LeadSpaces = true; },
         {{{28, 0, 70, 16, QStringLiteral("five")}, {42, 16, 70, 16, QStringLiteral("seven")}}}},
        {"empty-lines-off", {}, {{{0, 0, 70, 16, QStringLiteral("top")}, {0, 40, 70, 16, QStringLiteral("below")}}}},
        {"empty-lines-on", [](TfrxTXTExport &f) { f.EmptyLines = true; },
         {{{0, 0, 70, 16, QStringLiteral("top")}, {0, 40, 70, 16, QStringLiteral("below")}}}},
        // Two pages, one form feed at the very end.
        {"page-breaks-off", [](TfrxTXTExport &f) { f.PageBreaks = false; },
         {{{0, 0, 70, 16, QStringLiteral("one")}}, {{0, 0, 70, 16, QStringLiteral("two")}}}},
        {"page-breaks-on", {}, {{{0, 0, 70, 16, QStringLiteral("one")}}, {{0, 0, 70, 16, QStringLiteral("two")}}}},
        {"no-break-space", {}, {{{0, 0, 70, 16, QStringLiteral("a\u00A0b\u0001c")}}}},
        // The empty memo adds rows below (written as empty lines).
        {"empty-memo-extent", [](TfrxTXTExport &f) { f.EmptyLines = true; },
         {{{0, 0, 70, 16, QStringLiteral("x")}, {0, 48, 70, 16, QString()}}}},
        {"zero-width", [](TfrxTXTExport &f) { f.Borders = true; },
         {{{0, 0, 0, 16, QStringLiteral("gone"), AllSides}, {0, 24, 70, 0, QStringLiteral("gone")},
           {0, 40, 70, 16, QStringLiteral("kept")}}}},
        // Positions after the second come from the simple set.
        {"custom-frames-short", [](TfrxTXTExport &f) { f.Borders = true, f.CustomFrameSet = QStringLiteral("#="); },
         {{{0, 0, 70, 24, QStringLiteral("C"), AllSides}}}},
        {"dmp-memo", {}, {{{0, 0, 70, 16, QStringLiteral("dot"), {}, haLeft, vaTop, true}}}},
        {"alignments", {},
         {{{0, 0, 70, 32, QStringLiteral("r"), {}, haRight, vaBottom}, {84, 0, 70, 32, QStringLiteral("c"), {}, haCenter, vaCenter}}}},
        // Typed "+" and "-" beside frames stay as typed.
        {"typed-junctions", [](TfrxTXTExport &f) { f.Borders = true; },
         {{{0, 0, 70, 24, QString(), AllSides}, {70, 0, 70, 16, QStringLiteral("-+-")},
           {0, 40, 70, 16, QStringLiteral("a+b -+")}}}},
    };
    QTemporaryDir dir;
    const bool update = qEnvironmentVariableIsSet("KILNAR_UPDATE_GOLDEN");
    for (const GoldenCase &c : cases) {
        SCOPED_TRACE(c.name);
        TfrxTXTExport f;
        if (c.setup)
            c.setup(f);
        const QByteArray out = Export(f, c.pages, dir.filePath(QString::fromLatin1(c.name) + ".prn"));
        const QString golden = QStringLiteral(KILNAR_TEST_DIR "/golden/text/") + c.name + ".prn";
        if (update) {
            QDir().mkpath(QFileInfo(golden).path());
            WriteFileBytes(golden, out);
        }
        EXPECT_EQ(out.toHex(' ').toStdString(), ReadFileBytes(golden).toHex(' ').toStdString()) << out.toStdString();
    }
}

TEST(TxtExport, WrapRule)
{
    struct Case
    {
        QString text;
        int w, h;
        QString lines;
    } cases[] = {
        {"abcdefghijkl", 10, 2, "abcdefghi\r"},
        {"abcd efgh", 7, 3, "abcd \refgh"},
        {"abcdefghij", 7, 3, "abcdef\rghij"},
        {"abcdef ghi", 7, 3, "abcdef\rghi"},  // the blank after W characters is dropped
        {"ab-cdefgh", 7, 3, "ab-\rcdefgh"},   // "-" stays on its line
        {"ab\r\ncd", 7, 3, "ab\rcd"},
        {"abcdef\r\ngh", 7, 3, "abcdef\rgh"},  // CR LF right after W characters
        {"abcdefghijklmnopqrs", 7, 3, "abcdef\rghijkl\r"}, // text after N lines is dropped
        // A number is never cut: it goes whole to the next line, its sign with it, and one
        // longer than the line stays whole on it.
        {"T 10044,0", 7, 3, "T \r10044,0"},
        {"abc -0,028", 8, 3, "abc \r-0,028"},
        {"abc -5", 5, 3, "abc \r-5"},
        {"10044,0 x", 7, 3, "10044,0\rx"},
        {"12.03.24, 09:30", 7, 3, "12.03.24,\r09:30"},
        {"x", 1, 3, ""},                      // W below 1
        {"x", 7, 1, ""},                      // N below 1
    };
    for (const Case &c : cases)
        EXPECT_EQ(TfrxTXTExport::WrapLines(c.text, c.w, c.h).toStdString(), c.lines.toStdString())
            << c.text.toStdString();
}

// Texts at the edge of what a box shows on one line as it stands (9 characters here), and texts
// that only look like one: each is drawn as the wrapping rule lays it out.
TEST(TxtExport, OneLineTextsAndTheirNeighbours)
{
    struct Case
    {
        QString text;
        const char *page;
    } cases[] = {
        {QStringLiteral("abcdefghi"), "abcdefghi\r\n"},
        {QStringLiteral("abcdefghij"), "abcdefghi\r\nj\r\n"},
        {QStringLiteral("abc\x01" "defghij"), "abcdefghi\r\nj\r\n"},  // U+0001 dropped before wrapping
        {QStringLiteral("ab\rcd"), "ab\r\ncd\r\n"},
        {QStringLiteral("abc\r\n"), "abc\r\n"},
        {QStringLiteral("ab\ncd"), "ab\r\ncd\r\n"},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        TfrxTXTExport f;
        const QByteArray out = Export(f, {{{0, 0, 70, 16, c.text}}}, dir.filePath(QStringLiteral("line.prn")));
        EXPECT_EQ(out.toStdString(), std::string(c.page) + "\x0c") << c.text.toStdString();
    }
}

// Boxes side by side share their border column, so a text never reaches the next box's; a
// number wider than its box takes the blank columns on its left.
TEST(TxtExport, NeighboursAndWideNumbers)
{
    QTemporaryDir dir;
    TfrxTXTExport f;
    // Rounded apart, the first box's right edge (151.2 + 75.6) / 7 = 32.4 would be 22 + 11 = 33.
    const QByteArray out = Export(f,
                                  {{{151.1812, 0, 75.5906, 16, QStringLiteral("abcdefghij")},
                                    {226.7718, 0, 56.69295, 16, QStringLiteral("klmnopq")},
                                    {0, 24, 70, 16, QStringLiteral("1")},
                                    {70, 24, 49, 16, QStringLiteral("10044,0"), {}, haRight},
                                    {119, 24, 49, 16, QStringLiteral("7")}}},
                                  dir.filePath(QStringLiteral("wide.prn")));
    EXPECT_EQ(out.toStdString(), "                      abcdefghi klmnopq\r\n"
                                 "                      j\r\n"
                                 "1        10044,0 7\r\n"
                                 "\x0c");
}

// Numbers wider than their boxes between neighbours that leave them no room, as a report's
// columns of totals put them: never a digit lost or a number joined to the next word. Where the
// columns on the right are free the number runs on into them.
TEST(TxtExport, ANumberWithoutRoomIsMarkedNotCut)
{
    QTemporaryDir dir;
    TfrxTXTExport f;
    const auto row = [](Extended top, const char *grouped, const char *comma, bool next) {
        std::vector<M> boxes = {{385, top, 95, 16, QString::fromLatin1(grouped), {}, haRight},
                                {485, top, 80, 16, QString::fromLatin1(comma), {}, haRight}};
        if (next)
            boxes.push_back({570, top, 75, 16, QStringLiteral("next")});
        return boxes;
    };
    std::vector<M> page;
    for (const auto &boxes : {row(0, "12,345,678.90", "12345678,900", true), row(24, "123,456,789.90", "123456789,900", true),
                              row(48, "12,345,678.90", "123456789,900", false)})
        page.insert(page.end(), boxes.begin(), boxes.end());
    const QStringList lines = QString::fromLatin1(Export(f, {page}, dir.filePath(QStringLiteral("join.prn"))))
                                  .split(QStringLiteral("\r\n"));
    // The first column holds 13 characters, the second 11; the page's empty rows and columns go.
    EXPECT_EQ(lines.mid(0, 3), (QStringList{QStringLiteral(" 12,345,678.90 ########### next"),
                                            QStringLiteral("123,456,789.90 ########### next"),
                                            QStringLiteral(" 12,345,678.90 123456789,900")}));
}

// The junction rules on 3 × 3 neighbourhoods: the centre is a junction, the neighbours frame
// characters (by position, -1 a blank).
TEST(TxtExport, JunctionRules)
{
    enum { V = 0, H = 1, B = -1 };
    struct Case
    {
        int rule, l, r, u, d, expected;
    } cases[] = {
        {1, B, B, B, V, 0},  {2, B, B, V, B, 0},  {3, B, H, B, B, 1},  {4, H, B, B, B, 1},
        {5, B, B, V, V, 0},  {6, H, H, B, B, 1},  {7, H, H, V, V, 10}, {8, H, H, B, V, 8},
        {9, H, H, V, B, 6},  {10, B, H, V, V, 7}, {11, H, B, V, V, 9}, {12, B, H, B, V, 2},
        {13, B, H, V, B, 4}, {14, H, B, V, B, 5}, {15, H, B, B, V, 3},
        {0, 2, 2, 2, 2, 10 /* unchanged: the centre keeps position 10 */},
    };
    for (bool box : {false, true}) {
        TfrxTXTExport f;
        f.Borders = true;
        f.Pseudogrpahic = box;
        const QByteArray set = f.FrameSet();
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "rule " << c.rule << (box ? " box" : " simple"));
            f.CreateScr(3, 3);
            auto put = [&](int x, int y, int pos) {
                if (pos >= 0)
                    f.ScrFrame(x, y, set[pos]);
            };
            put(1, 1, 10);
            put(0, 1, c.l);
            put(2, 1, c.r);
            put(1, 0, c.u);
            put(1, 2, c.d);
            f.JoinFrames();
            EXPECT_EQ(quint8(f.ScrGet(1, 1)), quint8(set[c.expected]));
        }
        // A text "|" or "-" is no line: the junction stays.
        f.CreateScr(3, 3);
        f.ScrFrame(1, 1, set[10]);
        f.ScrType(1, 2, '|');
        f.ScrType(0, 1, '-');
        f.JoinFrames();
        EXPECT_EQ(f.ScrGet(1, 1), set[10]);
    }
}

// Restores the ANSI page variable when the test ends.
struct AnsiPage
{
    QByteArray old = qgetenv("KILNAR_ANSI_CODEPAGE");
    explicit AnsiPage(const char *page)
    {
        if (page)
            qputenv("KILNAR_ANSI_CODEPAGE", page);
        else
            qunsetenv("KILNAR_ANSI_CODEPAGE");
    }
    ~AnsiPage()
    {
        if (old.isNull())
            qunsetenv("KILNAR_ANSI_CODEPAGE");
        else
            qputenv("KILNAR_ANSI_CODEPAGE", old);
    }
};

QString Iconv(const QString &file, const char *page)
{
    return QString::fromUtf8(RunTool(QStringLiteral("/usr/bin/iconv"), {QStringLiteral("-f"), QString::fromLatin1(page),
                                                                       QStringLiteral("-t"), QStringLiteral("UTF-8"), file}));
}

TEST(TxtExport, CodePages)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *ansi;
        bool oem;
        const char *iconvPage;
        QString text;
    } cases[] = {
        {nullptr, true, "CP866", QStringLiteral("Привет")},
        {nullptr, false, "CP1251", QStringLiteral("Привет")},
        {"1252", false, "CP1252", QStringLiteral("élève")},
        {"1252", true, "CP850", QStringLiteral("élève")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.iconvPage);
        AnsiPage page(c.ansi);
        TfrxTXTExport f;
        f.OEMCodepage = c.oem;
        f.Borders = true;
        f.Pseudogrpahic = true;
        const QString path = dir.filePath(QString::fromLatin1(c.iconvPage) + ".prn");
        const QByteArray out = Export(f, {{{0, 0, 70, 24, c.text, AllSides}}}, path);
        // The frame bytes are the box-drawing set whatever the page.
        EXPECT_TRUE(out.startsWith("\xDA\xC4\xC4"));
        EXPECT_TRUE(Iconv(path, c.iconvPage).contains(c.text));
    }
    // A character the ANSI page lacks is "?" with and without OEM.
    for (bool oem : {false, true}) {
        TfrxTXTExport f;
        f.OEMCodepage = oem;
        EXPECT_EQ(Export(f, {{{0, 0, 70, 16, QStringLiteral("a\u4E2Db")}}}, dir.filePath("q.prn")), "a?b\r\n\x0C");
    }
}

TEST(TxtExport, SafeWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.prn");
    WriteFileBytes(path, "old");
    TfrxTXTExport f;
    f.FileName = path;
    // No file name: nothing starts.
    TfrxTXTExport none;
    EXPECT_FALSE(none.Start());
    // The file appears only when the export finishes.
    ASSERT_TRUE(f.Start());
    f.StartPage(nullptr, 0);
    TfrxMemoView m(nullptr);
    m.SetBounds(0, 0, 70, 16);
    m.SetText(QStringLiteral("new"));
    f.ExportObject(&m);
    f.FinishPage(nullptr, 0);
    EXPECT_EQ(ReadFileBytes(path), "old");
    // The new file has no name until it is whole: a killed program leaves nothing beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.prn"});
    f.Finish();
    EXPECT_EQ(ReadFileBytes(path), "new\r\n\x0C");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.prn"});
    // A folder that is not there.
    TfrxTXTExport g;
    g.FileName = dir.filePath("missing/out.prn");
    EXPECT_THROW(g.Start(), EFCreateError);
}

// ---- printer setup ----------------------------------------------------------------------------

TEST(TxtPrinterSetup, Registry)
{
    TfrxTXTExport f;
    ASSERT_EQ(f.PrinterTypes.size(), 4u);
    EXPECT_EQ(f.PrinterTypes[1].Name, "EPSON ESC/P2 Matrix/Stylus)");
    EXPECT_EQ(f.PrinterTypes[1].Commands.size(), 12u);
    EXPECT_EQ(f.PrinterTypes[1].Commands[11].Name, "Linefeed 1/6\"");
    EXPECT_EQ(f.PrinterTypes[2].Commands[5].Name, "Condenced");
    EXPECT_EQ(f.PrinterTypes[2].Commands[5].SequenceOn, "\x1B(s12H\x1B&l8D");
    EXPECT_EQ(f.PrinterTypes[3].Commands.size(), 8u);

    f.MakeInitString();
    EXPECT_EQ(f.InitString, QByteArray());
    f.SelectedType = 1;
    f.PrinterTypes[1].Commands[0].Trigger = true;
    f.PrinterTypes[1].Commands[5].Trigger = true;
    f.MakeInitString();
    EXPECT_EQ(f.InitString.toHex(' '), "1b 40 12 1b 47 1b 35 1b 57 00 1b 50");

    // The registry grows past any fixed room.
    for (int i = 0; i < 20; ++i)
        f.RegisterPrinterCommand(f.RegisterPrinterType(QStringLiteral("T%1").arg(i)), "c", "on", "off");
    EXPECT_EQ(f.PrinterTypes.size(), 24u);
}

TEST(TxtPrinterSetup, SaveAndLoad)
{
    QTemporaryDir dir;
    TfrxTXTExport f;
    f.SelectedType = 2;
    f.PrinterTypes[2].Commands[3].Trigger = true;
    const QString path = dir.filePath("hp.fpi");
    f.SavePrinterInit(path);
    EXPECT_EQ(ReadFileBytes(path), "2\r\nFalse\r\nFalse\r\nFalse\r\nTrue\r\nFalse\r\nFalse\r\n");

    struct Case
    {
        const char *name;
        QByteArray file;
        bool refused;
        int type;
        std::vector<bool> flags; // the type's first flags afterwards
    } cases[] = {
        {"lower case", "3\r\ntrue\r\nTrue\r\n", false, 3, {false, true, true}},
        // A short file keeps the remaining flags (command 2 was set before).
        {"short", "3\r\nTrue\r\n", false, 3, {true, false, true}},
        {"not a number", "x\r\nTrue\r\n", true, 0, {false, false, true}},
        {"negative", "-1\r\n", true, 0, {false, false, true}},
        {"no such type", "4\r\nTrue\r\n", true, 0, {false, false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfrxTXTExport g;
        g.PrinterTypes[3].Commands[2].Trigger = true;
        const QString file = dir.filePath("in.fpi");
        WriteFileBytes(file, c.file);
        if (c.refused) {
            try {
                g.LoadPrinterInit(file);
                ADD_FAILURE() << "accepted";
            } catch (const EConvertError &e) {
                EXPECT_TRUE(e.Message().contains(file));
            }
        } else
            g.LoadPrinterInit(file);
        EXPECT_EQ(g.SelectedType, c.type);
        for (size_t i = 0; i < c.flags.size(); ++i)
            EXPECT_EQ(g.PrinterTypes[3].Commands[i].Trigger, c.flags[i]) << i;
    }
    TfrxTXTExport h;
    EXPECT_THROW(h.LoadPrinterInit(dir.filePath("none.fpi")), EFOpenError);
}

// Records raw jobs: title and blocks.
struct RecordingPrinter : TfrxVirtualPrinter
{
    RecordingPrinter() : TfrxVirtualPrinter(QStringLiteral("Recorder"), QString()) {}
    struct Job
    {
        QString title;
        QList<QByteArray> blocks;
        bool ended = false;
    };
    QList<Job> jobs;
    void BeginRAWDoc() override { jobs.append(Job{Title(), {}, false}); }
    void WriteRAWDoc(const QByteArray &b) override { jobs.last().blocks.append(b); }
    void EndRAWDoc() override { jobs.last().ended = true; }
};

struct PrintingFilter : TfrxTXTExport
{
    RecordingPrinter printer;
    bool printers = true;
    int dialogs = 0;
    bool dialogAnswer = true;
    bool HasPrinters() const override { return printers; }
    TfrxCustomPrinter *CurrentPrinter() const override { return const_cast<RecordingPrinter *>(&printer); }
    bool ExecutePrinterDialog() override
    {
        ++dialogs;
        // The dialog changes the type whatever its answer.
        SelectedType = 1;
        PrinterTypes[1].Commands[0].Trigger = true;
        if (dialogAnswer)
            Copies = 3;
        return dialogAnswer;
    }
};

QStringList TempFrFiles()
{
    return QDir(GetTemporaryFolder()).entryList({QStringLiteral("fr*")}, QDir::Files);
}

TEST(TxtPrinterSetup, AfterExport)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report.prn");
    // 2500 bytes of export: three blocks of 1024, 1024 and the rest.
    QString longText;
    for (int i = 0; i < 100; ++i)
        longText += QStringLiteral("line %1 of the export\r\n").arg(i, 2, 10, QLatin1Char('0'));
    const std::vector<std::vector<M>> pages = {{{0, 0, 700, 8 * 102, longText}}};
    const PrivateTempFolder temp;
    const QStringList tempsBefore = TempFrFiles();

    PrintingFilter f;
    f.PrintAfter = true;
    const QByteArray exported = Export(f, pages, path);
    ASSERT_GT(exported.size(), 2048);
    EXPECT_EQ(f.dialogs, 1);
    ASSERT_EQ(f.printer.jobs.size(), 3);
    const QByteArray expected = QByteArray("\x1B\x40") + f.InitString.mid(2) + exported;
    EXPECT_TRUE(f.InitString.startsWith("\x1B\x40"));
    for (const auto &job : f.printer.jobs) {
        EXPECT_EQ(job.title, "report.prn");
        EXPECT_TRUE(job.ended);
        QByteArray all;
        for (int i = 0; i < job.blocks.size(); ++i) {
            if (i + 1 < job.blocks.size())
                EXPECT_EQ(job.blocks[i].size(), 1024);
            all += job.blocks[i];
        }
        EXPECT_LT(job.blocks.last().size(), 1024);
        EXPECT_EQ(all, f.InitString + exported);
    }
    // The export is as written, and no job file is left.
    EXPECT_EQ(ReadFileBytes(path), exported);
    EXPECT_EQ(TempFrFiles(), tempsBefore);

    // A disk with room for the export but not for the job beside it: the failure names the job
    // file and the reason, nothing is printed, no job file is left, the export stays as written.
    {
        PrintingFilter full;
        full.PrintAfter = true;
        ScopedSafeFileFault fault({exported.size()});
        try {
            Export(full, pages, path);
            ADD_FAILURE() << "no exception";
        } catch (const EWriteError &e) {
            EXPECT_TRUE(e.Message().contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(temp.Path())) << e.Message().toStdString();
        }
        EXPECT_TRUE(full.printer.jobs.isEmpty());
        EXPECT_EQ(TempFrFiles(), tempsBefore);
        EXPECT_EQ(ReadFileBytes(path), exported);
    }

    // PrintAfter off: nothing printed.
    PrintingFilter off;
    Export(off, pages, path);
    EXPECT_TRUE(off.printer.jobs.isEmpty());
    EXPECT_EQ(off.dialogs, 0);

    // Cancelled: nothing printed, the dialog's changes stay.
    PrintingFilter cancelled;
    cancelled.PrintAfter = true;
    cancelled.dialogAnswer = false;
    Export(cancelled, pages, path);
    EXPECT_TRUE(cancelled.printer.jobs.isEmpty());
    EXPECT_EQ(cancelled.SelectedType, 1);
    EXPECT_TRUE(cancelled.PrinterTypes[1].Commands[0].Trigger);

    // No printer: said in the report's error list.
    TfrxReport report(nullptr);
    report.EngineOptions()->NewSilentMode = simSilent;
    PrintingFilter none;
    none.Report = &report;
    none.PrintAfter = true;
    none.printers = false;
    Export(none, pages, path);
    EXPECT_TRUE(none.printer.jobs.isEmpty());
    EXPECT_EQ(report.Errors()->Text().trimmed(), frxResources()->Get(QStringLiteral("clNoPrinters")));
}

} // namespace
