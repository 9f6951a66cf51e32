// The spreadsheet export by automation against a recording automation object registered as
// "Excel.Application": every call the filter makes (object path, member, flags, typed arguments)
// is written down, and whole runs are compared with golden logs.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <set>

#include "platform/rtl/Automation.h"
#include "platform/rtl/PictureSlot.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/QtPrinters.h"
#include "report/core/tests/support/CancelledProgress.h"
#include "report/core/MemoView.h"
#include "report/core/ProgressHook.h"
#include "report/core/Resources.h"
#include "report/export/XLSExport.h"
#include "report/export/tests/RtfTestTools.h"
#include "report/export/tests/XLSTestTools.h"
#include "report/preview/tests/FixtureRunKit.h"

namespace {

using namespace rtftest;
using xlstest::SheetScene;

QString Typed(const Variant &v)
{
    switch (VarType(v)) {
    case varEmpty: return QStringLiteral("Unassigned");
    case varError: return v.AsError() == DISP_E_PARAMNOTFOUND ? QStringLiteral("EmptyParam") : QStringLiteral("Error");
    case varSmallint: return QStringLiteral("Smallint ") + VarToStr(v);
    case varInteger: return VarToStr(v);
    case varDouble: return QStringLiteral("Double ") + QString::number(v.AsDouble(), 'g', 10);
    case varCurrency: return QStringLiteral("Currency ") + v.AsCurrency().ToString(u'.');
    case varBoolean: return v.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    case varString: return QLatin1Char('"') + v.AsString() + QLatin1Char('"');
    default:
        if (VarIsArray(v))
            return QStringLiteral("Array[%1..%2, %3..%4]")
                .arg(VarArrayLowBound(v, 1))
                .arg(VarArrayHighBound(v, 1))
                .arg(VarArrayLowBound(v, 2))
                .arg(VarArrayHighBound(v, 2));
        return VarTypeName(VarType(v)) + QLatin1Char(' ') + VarToStr(v);
    }
}

struct RecordLog
{
    QStringList Lines;
    std::set<QString> Failing;  // members that fail, by name
    Variant LastValue;          // the last array put as Value
};

// Every read answers a child recorder named by the path of the read; numbers for Left and Top.
class TRecorder : public IDispatch
{
public:
    TRecorder(std::shared_ptr<RecordLog> log, QString path) : log_(std::move(log)), path_(std::move(path)) {}

    DISPID GetIDsOfNames(const QString &name) override
    {
        names_ << name;
        return DISPID(names_.size());
    }

    HRESULT Invoke(DISPID id, quint16 flags, TDispParams &params, Variant *result, TExcepInfo &info) override
    {
        const QString member = names_.value(id - 1);
        QList<Variant> args;
        for (auto a = params.Args.crbegin(); a != params.Args.crend(); ++a)
            args << *a;
        Variant value;
        if (flags == DISPATCH_PROPERTYPUT) {
            if (params.NamedArgs != QList<DISPID>{DISPID_PROPERTYPUT})
                return DISP_E_BADPARAMCOUNT;
            value = args.takeLast();
        }
        QStringList typed;
        for (const Variant &a : args)
            typed << Typed(a);
        const QString call = member + (args.isEmpty() ? QString() : QLatin1Char('(') + typed.join(", ") + QLatin1Char(')'));
        QString line = QStringLiteral("%1.%2 [%3]").arg(path_, call).arg(flags);
        if (flags == DISPATCH_PROPERTYPUT)
            line += QStringLiteral(" = ") + Typed(value);
        log_->Lines << line;
        if (flags == DISPATCH_PROPERTYPUT && member == QLatin1String("Value"))
            log_->LastValue = value;
        if (log_->Failing.count(member)) {
            info.Source = QStringLiteral("Recorder");
            info.Description = member + QStringLiteral(" failed");
            return DISP_E_EXCEPTION;
        }
        if (result) {
            if (member == QLatin1String("Left") || member == QLatin1String("Top"))
                *result = 10.0;
            else
                *result = Variant::FromDispatch(std::make_shared<TRecorder>(log_, path_ + QLatin1Char('.') + call));
        }
        return S_OK;
    }

private:
    std::shared_ptr<RecordLog> log_;
    QString path_;
    QStringList names_;
};

class XLSExportTest : public ::testing::Test
{
protected:
    std::shared_ptr<RecordLog> log = std::make_shared<RecordLog>();
    QTemporaryDir dir;

    void SetUp() override
    {
        RegisterAutomationObject(QStringLiteral("Excel.Application"),
                                 [this] { return std::make_shared<TRecorder>(log, QStringLiteral("App")); });
        PictureSlotClear();
    }
    void TearDown() override { UnRegisterAutomationObject(QStringLiteral("Excel.Application")); }

    // Runs the filter over the scene; the log of calls.
    QStringList Run(MatrixScene &scene, const std::function<void(TfrxXLSExport &)> &setup = {},
                    const std::function<void(TfrxXLSExport &)> &after = {})
    {
        TfrxXLSExport xls(nullptr);
        xls.ShowProgress = false;
        xls.ShowDialog = false;
        xls.FileName = dir.filePath(QStringLiteral("out.xls"));
        if (setup)
            setup(xls);
        scene.Export(xls);
        if (after)
            after(xls);
        return log->Lines;
    }

    QStringList Matching(const QString &part) const { return log->Lines.filter(part); }
};

void CompareGolden(const QStringList &lines, const QString &name)
{
    const QString golden = QStringLiteral(KILNAR_TEST_DIR "/golden/xls/") + name + QStringLiteral(".txt");
    const QString text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // The run's own paths are not part of the golden text.
    if (qEnvironmentVariableIsSet("KILNAR_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(golden).path());
        QFile f(golden);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    QFile f(golden);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << golden.toStdString();
    EXPECT_EQ(text, QString::fromUtf8(f.readAll())) << name.toStdString();
}

QStringList WithoutPaths(QStringList lines, const QString &folder)
{
    for (QString &l : lines)
        l.replace(folder, QStringLiteral("<dir>"));
    return lines;
}

TEST_F(XLSExportTest, CallLogsOfBothFills)
{
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u',';
    FormatSettings.ThousandSeparator = u' ';
    struct Case
    {
        const char *name;
        std::function<void(TfrxXLSExport &)> setup;
    };
    const std::vector<Case> cases = {{"fast", {}},
                                     {"cell", [](TfrxXLSExport &x) { x.FastExport = false; }},
                                     {"fast-astext-bmp-open", [](TfrxXLSExport &x) {
                                          x.AsText = true;
                                          x.ExportEMF = false;
                                          x.OpenExcelAfterExport = true;
                                          x.GridLines = false;
                                      }}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log->Lines.clear();
        CompareGolden(WithoutPaths(Run(*SheetScene(), c.setup), dir.path()), QString::fromLatin1(c.name));
    }
    FormatSettings = saved;
}

TEST_F(XLSExportTest, OnlyTextsShownOnSeveralLinesAreWrapped)
{
    // A1 wrapped on the page, B1 on one line (the office's wider text must not wrap it into a
    // one-line row), A2 with a line break of its own.
    const auto scene = [] {
        auto scene = std::make_unique<MatrixScene>();
        auto page = NewPage(10);
        auto *band = NewBand(page.get(), 0, 100);
        Memo(band, 0, 0, 50, 40, QStringLiteral("several words the page wraps"));
        Memo(band, 50, 0, 100, 40, QStringLiteral("12.12.26, 14:35"));
        Memo(band, 0, 40, 50, 20, QStringLiteral("two\r\nlines"));
        scene->Pages.push_back(std::move(page));
        return scene;
    };
    for (bool fast : {true, false}) {
        SCOPED_TRACE(fast);
        log->Lines.clear();
        Run(*scene(), [fast](TfrxXLSExport &x) { x.FastExport = fast; });
        QStringList wraps = Matching(QStringLiteral("WrapText"));
        for (QString &line : wraps)
            line = line.section(QStringLiteral(".Range"), 1);
        const QStringList expected = fast ? QStringList{"(\"A1,A2\").WrapText [4] = True"}
                                          : QStringList{"(\"A1\", \"A1\").WrapText [4] = True",
                                                        "(\"A2\", \"A2\").WrapText [4] = True"};
        EXPECT_EQ(wraps, expected) << log->Lines.join(u'\n').toStdString();
    }
}

TEST_F(XLSExportTest, OneProgressWindowFromTheServersStartToTheSavedFile)
{
    // Each window made writes its texts and its end into the log of calls, numbered.
    struct Window : TfrxProgressWindow
    {
        Window(std::shared_ptr<RecordLog> log, int n) : log(std::move(log)), n(n) {}
        ~Window() override { log->Lines << QStringLiteral("progress %1 closed").arg(n); }
        void Execute(int, const QString &msg, bool, bool) override
        {
            log->Lines << QStringLiteral("progress %1: ").arg(n) + msg;
        }
        void Tick() override {}
        void SetPosition(int) override {}
        void SetMessage(const QString &) override {}
        bool Terminated() const override { return false; }
        void Hide() override {}
        std::shared_ptr<RecordLog> log;
        int n;
    };
    int made = 0;
    frxSetProgressWindowMaker([&] { return std::make_unique<Window>(log, ++made); });
    const QStringList lines = Run(*SheetScene(), [](TfrxXLSExport &x) { x.ShowProgress = true; });
    frxSetProgressWindowMaker({});
    // Shown before the server is started, saying what is being waited for; the passes and the
    // saving in the same window, which goes after the file is saved.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("progress 1: ") + frxResources()->Get(QStringLiteral("ProgressWait")));
    const qsizetype save = lines.indexOf(QRegularExpression(QStringLiteral(".*\\.SaveAs\\(.*")));
    const qsizetype saving = lines.indexOf(QStringLiteral("progress 1: ") + frxResources()->Get(QStringLiteral("clSaving")));
    const qsizetype closed = lines.indexOf(QStringLiteral("progress 1 closed"));
    ASSERT_GE(saving, 0);
    EXPECT_LT(saving, save);
    EXPECT_GT(closed, save);
    EXPECT_TRUE(lines.contains(QStringLiteral("progress 1: ") + frxResources()->Get(QStringLiteral("ProgressObjects"))));
}

// Stopped in its progress window while the sheet is filled: no workbook is saved over the old file,
// the server is let go, and the export is not done.
TEST_F(XLSExportTest, AStoppedRunSavesNothing)
{
    frxSetProgressWindowMaker([] { return std::make_unique<support::CancelledProgress>(); });
    bool interrupted = false;
    const QStringList lines = Run(
        *SheetScene(), [](TfrxXLSExport &x) { x.ShowProgress = true; },
        [&](TfrxXLSExport &x) { interrupted = x.RunInterrupted(); });
    frxSetProgressWindowMaker({});
    EXPECT_TRUE(Matching(".SaveAs(").isEmpty()) << lines.join(u'\n').toStdString();
    EXPECT_EQ(Matching("App.Quit [1]").size(), 1);
    EXPECT_TRUE(interrupted);
}

TEST_F(XLSExportTest, WhatTheFastFillSends)
{
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u',';
    FormatSettings.ThousandSeparator = u' ';
    const QStringList lines = Run(*SheetScene());
    FormatSettings = saved;

    // The server is started and set up first, then the grid.
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines.mid(0, 6), QStringList({"App.Application [3]", "App.Application.ScreenUpdating [4] = False",
                                            "App.Application [3]", "App.Application.DisplayAlerts [4] = False",
                                            "App.WorkBooks [3]", "App.WorkBooks.Add [3]"}));
    EXPECT_EQ(lines[6], QStringLiteral("App.WorkBooks.Add.WorkSheets(1) [3]"));
    EXPECT_EQ(lines[8], QStringLiteral("App.ActiveWindow.DisplayGridlines [4] = True"));
    // 10 mm margins are 26 points.
    EXPECT_EQ(Matching("LeftMargin").value(0), QStringLiteral("App.ActiveSheet.PageSetup.LeftMargin [4] = Double 26"));
    EXPECT_EQ(Matching("Orientation [4] = 1").size(), 1);
    // Styles: justify, rotations 45 and -60, none for 180.
    EXPECT_EQ(Matching("HorizontalAlignment [4] = -4130").size(), 1);
    EXPECT_EQ(Matching(".Orientation [4] = 45").size(), 1);
    EXPECT_EQ(Matching(".Orientation [4] = -60").size(), 1);
    EXPECT_EQ(log->Lines.filter(QRegularExpression("Styles\\.Add\\(\"S\\d+\"\\) \\[3\\]$")).size(), 9);
    EXPECT_EQ(Matching(".Orientation [4]").filter(QStringLiteral("Styles")).size(), 2);
    // The 2 x 3 memo is merged once, as B2:C4 (with the picture's block in the same list).
    ASSERT_EQ(Matching("MergeCells").size(), 1);
    EXPECT_EQ(Matching("MergeCells").value(0).toStdString(),
              "App.WorkBooks.Add.WorkSheets(1).Range(\"B2:C4,D2:D4\").MergeCells [4] = True");
    // The number format in the program's notation.
    EXPECT_EQ(Matching("NumberFormat").value(0),
              QStringLiteral("App.WorkBooks.Add.WorkSheets(1).Range(\"A2\").NumberFormat [4] = \"0,00\""));
    // SaveAs with its ten typed arguments, then alerts back, then Quit.
    const QStringList save = Matching(".SaveAs(");
    ASSERT_EQ(save.size(), 1);
    EXPECT_TRUE(save[0].endsWith(QStringLiteral("out.xls\", Smallint -4143, EmptyParam, EmptyParam, EmptyParam, "
                                                "EmptyParam, 1, EmptyParam, EmptyParam, EmptyParam) [1]")))
        << save[0].toStdString();
    EXPECT_EQ(lines.mid(lines.size() - 5),
              QStringList({"App.Application [3]", "App.Application.DisplayAlerts [4] = True", "App.Application [3]",
                           "App.Application.ScreenUpdating [4] = True", "App.Quit [1]"}));

    // The values: numbers, texts with apostrophes, the number that is none kept as text.
    const Variant &v = log->LastValue;
    ASSERT_TRUE(VarIsArray(v));
    EXPECT_EQ(VarArrayLowBound(v, 1), 1);
    EXPECT_EQ(VarArrayLowBound(v, 2), 1);
    EXPECT_EQ(Typed(v.GetElement({2, 1})), QStringLiteral("Double 1234.5"));
    EXPECT_EQ(Typed(v.GetElement({3, 1})), QStringLiteral("\"1-2\""));
    EXPECT_EQ(Typed(v.GetElement({1, 1})), QStringLiteral("\"'Title\""));
    EXPECT_EQ(Typed(v.GetElement({2, 2})), QStringLiteral("\"'span\""));
    const QString valueRange = Matching(".Value [4]").value(0);
    EXPECT_EQ(valueRange.toStdString(), QStringLiteral("App.WorkBooks.Add.WorkSheets(1).Range(\"A1\", \"%1%2\").Value [4] = "
                                                       "Array[1..%2, 1..%3]")
                                            .arg(TfrxXLSExport::Pos2Str(VarArrayHighBound(v, 2)))
                                            .arg(VarArrayHighBound(v, 1))
                                            .arg(VarArrayHighBound(v, 2))
                                            .toStdString());
}

TEST_F(XLSExportTest, CellFillPutsTheSameTextsAtTheSameCells)
{
    Run(*SheetScene());
    const Variant fast = log->LastValue;
    log->Lines.clear();
    Run(*SheetScene(), [](TfrxXLSExport &x) { x.FastExport = false; });
    const Variant cell = log->LastValue;
    ASSERT_TRUE(VarIsArray(fast) && VarIsArray(cell));
    // Cell fill's array is 0-based and its range one short of the grid.
    EXPECT_EQ(VarArrayLowBound(cell, 1), 0);
    EXPECT_EQ(VarArrayHighBound(cell, 1), VarArrayHighBound(fast, 1) - 1);
    int texts = 0;
    for (int r = 0; r <= VarArrayHighBound(cell, 1); ++r)
        for (int c = 0; c <= VarArrayHighBound(cell, 2); ++c) {
            QString f = VarToStr(fast.GetElement({r + 1, c + 1}));
            if (f.startsWith(QLatin1Char('\'')))
                f.remove(0, 1);
            const QString t = VarToStr(cell.GetElement({r, c}));
            if (t == QLatin1String("1 234,50"))
                continue;  // the number, converted only by fast fill
            EXPECT_EQ(t, f) << r << "," << c;
            texts += !t.isEmpty();
        }
    EXPECT_GE(texts, 6);
}

TEST_F(XLSExportTest, RowHeightsGoInGroupsAndBreaksOnTheRowAfter)
{
    // 100 rows: 60 of 20 pixels, 40 of 12.5 pixels (9.5 points), in runs of three and two.
    auto scene = std::make_unique<MatrixScene>();
    for (int p = 0; p < 2; ++p) {
        auto page = NewPage(10);
        auto *band = NewBand(page.get(), 0, 900);
        Extended y = 0;
        for (int i = 0; i < 50; ++i) {
            const Extended h = (p * 50 + i) % 5 < 3 ? 20 : 12.5;
            Memo(band, 0, y, 100, h, QString::number(i));
            y += h;
        }
        scene->Pages.push_back(std::move(page));
    }
    const QStringList lines = Run(*scene);
    const QStringList heights = Matching("RowHeight");

    ASSERT_GE(heights.size(), 3);
    EXPECT_TRUE(heights[0].contains(QStringLiteral(".Range(\"A1:A"))) << heights[0].toStdString();
    // 20 pixels are 15.25 points, the most used height, set for all rows first.
    EXPECT_TRUE(heights[0].endsWith(QStringLiteral("RowHeight [4] = Currency 15.25"))) << heights[0].toStdString();
    int nineAndHalf = 0;
    for (int i = 1; i < heights.size(); ++i) {
        const qsizetype open = heights[i].indexOf(QStringLiteral("Range(\"")) + 7;
        const QString address = heights[i].mid(open, heights[i].indexOf(QLatin1Char('"'), open) - open);
        EXPECT_LE(address.size(), 255);
        if (heights[i].endsWith(QStringLiteral("= Currency 9.5")))
            nineAndHalf += int(address.split(QLatin1Char(';')).size());
        // Only the last list goes through .Rows.
        EXPECT_EQ(heights[i].contains(QStringLiteral(".Rows.RowHeight")), i == heights.size() - 1);
    }
    EXPECT_EQ(nineAndHalf, 20);  // twenty groups of two rows; the row between the pages has its own height
    const QStringList breaks = Matching("PageBreak");
    // Page 1's break lies at the top of sheet row 51 (s = 50): the break goes on row 52, where
    // page 2's first row starts; the last page's end gives the second.
    EXPECT_EQ(breaks, QStringList({"App.WorkBooks.Add.WorkSheets(1).Rows(52).PageBreak [4] = -4135",
                                   "App.WorkBooks.Add.WorkSheets(1).Rows(103).PageBreak [4] = -4135"}));
    (void)lines;
}

TEST_F(XLSExportTest, PicturesGoThroughTheSlot)
{
    for (const bool emf : {true, false}) {
        log->Lines.clear();
        QByteArray pasted;
        Run(*SheetScene(), [emf](TfrxXLSExport &x) { x.ExportEMF = emf; });
        const TSlotPicture picture = PictureSlotGet();
        EXPECT_EQ(picture.Format, emf ? QStringLiteral("emf") : QStringLiteral("bmp"));
        if (emf)
            EXPECT_EQ(picture.Bytes.left(4), QByteArray("\x01\x00\x00\x00", 4));
        else
            EXPECT_EQ(picture.Bytes.left(2), QByteArray("BM"));
        const QStringList lines = log->Lines;
        const qsizetype paste = lines.indexOf(QRegularExpression(".*PasteSpecial \\[1\\]$"));
        ASSERT_GE(paste, 0);
        EXPECT_EQ(lines.mid(paste + 1, 10),
                  QStringList({"App.WorkBooks.Add.WorkSheets(1).Pictures(1) [3]",
                               "App.WorkBooks.Add.WorkSheets(1).Pictures(1) [3]",
                               "App.WorkBooks.Add.WorkSheets(1).Pictures(1).Left [3]",
                               "App.WorkBooks.Add.WorkSheets(1).Pictures(1).Left [4] = Double 11",
                               "App.WorkBooks.Add.WorkSheets(1).Pictures(1) [3]",
                               "App.WorkBooks.Add.WorkSheets(1).Pictures(1) [3]",
                               "App.WorkBooks.Add.WorkSheets(1).Pictures(1).Top [3]",
                               "App.WorkBooks.Add.WorkSheets(1).Pictures(1).Top [4] = Double 11",
                               "App.WorkBooks.Add.WorkSheets(1).Pictures(1) [3]",
                               QStringLiteral("App.WorkBooks.Add.WorkSheets(1).Pictures(1).Width [4] = Double %1")
                                   .arg(50 / 1.38, 0, 'g', 10)}));
    }
}

TEST_F(XLSExportTest, FailuresOfTheServer)
{
    // A workbook that cannot be made ends the run with the server's error; nothing else is sent.
    log->Failing = {QStringLiteral("Add")};
    EXPECT_THROW(Run(*SheetScene()), EOleError);
    EXPECT_EQ(log->Lines.last(), QStringLiteral("App.WorkBooks.Add [3]"));
    EXPECT_TRUE(Matching("Quit").isEmpty());
    // The wrapper is not left open; through the export walker the error reaches the report's
    // error list once, and no file is written.
    TfrxExcel excel;
    EXPECT_THROW(excel.OpenExcel(), EOleError);
    EXPECT_FALSE(excel.Opened);
    {
        const std::unique_ptr<kit::FixtureRun> run = kit::Fixtures()[0].Run(false, false);
        TfrxXLSExport xls(nullptr);
        xls.ShowProgress = false;
        xls.ShowDialog = false;
        xls.FileName = dir.filePath(QStringLiteral("walked.xls"));
        EXPECT_FALSE(run->Report->PreviewPages()->Export(&xls));
        ASSERT_EQ(run->Report->Errors()->Count(), 1);
        EXPECT_TRUE(run->Report->Errors()->Strings(0).contains(QStringLiteral("Add failed")))
            << run->Report->Errors()->Text().toStdString();
        EXPECT_FALSE(QFile::exists(xls.FileName));
    }

    // A failed save: alerts come back, the server quits, and the failure is raised.
    log->Lines.clear();
    log->Failing = {QStringLiteral("SaveAs")};
    try {
        Run(*SheetScene(), [](TfrxXLSExport &x) { x.OpenExcelAfterExport = true; });
        ADD_FAILURE() << "a failed save reported success";
    } catch (const Exception &e) {
        // The server's description alone, not the dispatch report around it.
        EXPECT_EQ(e.Message(), QStringLiteral("SaveAs failed"));
    }
    EXPECT_EQ(log->Lines.mid(log->Lines.size() - 5),
              QStringList({"App.Application [3]", "App.Application.DisplayAlerts [4] = True", "App.Application [3]",
                           "App.Application.ScreenUpdating [4] = True", "App.Quit [1]"}));

    // Without the server at all: the registry's error.
    UnRegisterAutomationObject(QStringLiteral("Excel.Application"));
    try {
        Run(*SheetScene());
        ADD_FAILURE() << "no server, yet no error";
    } catch (const EOleError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Excel.Application")));
    }
}

TEST(XLSExportMembers, SmallMembers)
{
    const std::pair<int, const char *> names[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {255, "IU"}};
    for (const auto &[n, text] : names)
        EXPECT_EQ(TfrxXLSExport::Pos2Str(n), QLatin1String(text)) << n;
    EXPECT_EQ(TfrxXLSExport::IntToCoord(3, 7), QStringLiteral("C7"));

    EXPECT_EQ(TfrxXLSExport::CleanReturns(QStringLiteral("a\r\nb\r\n\n")), QStringLiteral("a\nb"));
    EXPECT_EQ(TfrxXLSExport::FrameTypesToByte({ftLeft, ftBottom}), 9);
    EXPECT_EQ(TfrxExcel::ByteToFrameTypes(6), (TfrxFrameTypes{ftRight, ftTop}));

    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u',';
    FormatSettings.ThousandSeparator = u' ';
    // In the process's separators; a format without a fixed layout gives none.
    const std::pair<const char *, const char *> formats[] = {
        {"%2.2f", "0,00"},   {"%2.0f", "0"},         {"%g", ""},         {"%2.3d", "0"}, {"%2.2m", "# ##0,00"},
        {"#,##0.00", "# ##0,00"}, {"0.000", "0,000"}, {"0.00E+00", ""}, {"", ""}};
    for (const auto &[in, out] : formats)
        EXPECT_EQ(TfrxXLSExport::NumberFormat(QLatin1String(in)), QString::fromUtf8(out)) << in;
    FormatSettings = saved;

    // 12.5 pixels are 9.506 points, kept as 9.5; a height on a quarter and a half goes to the even one.
    EXPECT_EQ(TfrxXLSExport::QuarterPoints(12.5), Currency::FromScaled(95000));
    EXPECT_EQ(TfrxXLSExport::QuarterPoints(0.125 * 1.315), Currency::FromScaled(0));
    EXPECT_EQ(TfrxXLSExport::QuarterPoints(0.375 * 1.315), Currency::FromScaled(5000));

    TfrxXLSList list;
    EXPECT_EQ(TfrxXLSExport::GetNewIndex(list, 5), 0);
    list = {{"a", 1}, {"b", 3}, {"c", 3}, {"d", 7}};
    EXPECT_EQ(TfrxXLSExport::GetNewIndex(list, 3), 1);
    EXPECT_EQ(TfrxXLSExport::GetNewIndex(list, 4), 3);
    EXPECT_EQ(TfrxXLSExport::GetNewIndex(list, 9), 4);

    // 1,000 Greek letters keep their first 900; a pair of surrogates is not split.
    const QString greek(1000, QChar(0x03B1));
    EXPECT_EQ(TfrxXLSExport::CutText(greek), QString(900, QChar(0x03B1)));
    const QString emoji = QString(899, u'x') + QString::fromUtf8("😀") + QStringLiteral("yy");
    EXPECT_EQ(TfrxXLSExport::CutText(emoji), QString(899, u'x'));
}

TEST(XLSExportMembers, RegistrationAndTexts)
{
    const int before = frxExportFilters()->Count();
    {
        TfrxXLSExport xls(nullptr);
        EXPECT_EQ(frxExportFilters()->Count(), before + 1);
        EXPECT_EQ(xls.GetDescription(), frxResources()->Get(QStringLiteral("XlsOLEexport")));
        EXPECT_EQ(xls.FilterDesc, frxGet(8009));
        EXPECT_EQ(xls.DefaultExt, QStringLiteral(".xls"));
        EXPECT_TRUE(xls.ExportEMF && xls.ExportStyles && xls.ExportPictures && xls.MergeCells && xls.Wysiwyg &&
                    xls.Background && xls.FastExport && xls.PageBreaks && xls.EmptyLines && xls.TruncateLongTexts &&
                    xls.GridLines);
        EXPECT_FALSE(xls.OpenExcelAfterExport || xls.AsText);
        // No file, no run.
        EXPECT_FALSE(xls.Start());
    }
    EXPECT_EQ(frxExportFilters()->Count(), before);
}

} // namespace
