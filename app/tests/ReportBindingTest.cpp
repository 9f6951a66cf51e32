// File, Print Report: the report by channel count, the rows it prints from the data table, the
// captions by language, the title, page numbers and chart picture, and what happens without
// processes or without a template.

#include "ReportTestKit.h"

#include "app/LangTable.h"
#include "platform/graphics/QtCanvas.h"
#include "archive/Language.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <QImage>

using namespace reportkit;

namespace {

// Adds to the fixture helpers that take the expected values from the window's own grids, so a
// printed page is compared with what the window shows rather than with a second copy of the sample
// data.
class ReportBindingTest : public ReportFixture
{
protected:
    // The data table's rows as the report prints them: report 2 joins date and time in one cell,
    // report 3 leaves the date out.
    std::vector<QStringList> TableRows(TestForm &f)
    {
        std::vector<QStringList> rows;
        const int columns = f.StringGridData->ColCount();
        // Row 0 is left out: a grid with a RowCount of 101 gives 100 expected rows.
        for (int r = 1; r < f.StringGridData->RowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < columns; ++c)
                cells << f.StringGridData->Cell(c, r);
            // The rows end up as wide as each report's captions: six columns shrink to five when
            // the time is taken out of cell 1 and appended to the date, seven shrink to six, and
            // five stay as they are.
            if (columns == 6)
                cells.replace(0, cells[0] + QStringLiteral(", ") + cells.takeAt(1));
            else if (columns == 7)
                cells.removeFirst();
            rows.push_back(cells);
        }
        return rows;
    }

    // The date of printing as the program writes dates.
    static QString PrintDate() { return DateToStr(EncodeDate(2026, 3, 14)); }

    // Reads the row that is current at the moment of the call, so the expected title follows the
    // process selected last.
    QString ListCell(TestForm &f, int column)
    {
        return f.StringGridProcessList->Cell(column, f.StringGridProcessList->Row());
    }
};

} // namespace

// Prints three processes in one window, one for each report. The grid must still show the process
// just printed when TableRows and ListCell are called, so the comparisons stay inside the loop.
TEST_F(ReportBindingTest, EachChannelCountPrintsWithItsOwnReport)
{
    TestForm &f = Start();
    EXPECT_TRUE(f.APrintReport->isEnabled());
    struct Case {
        int process;
        // A pointer to the member, not to the report: its value is read after Print, when the
        // returned report is compared with it.
        std::unique_ptr<TfrxReport> TForm1::*report;
        // Report 1 expects two pages but a single footer, "- 2 -", so a footer on its first page
        // as well would fail the comparison.
        QStringList footers; // per page
        QString dateTimeSeparator;
    } cases[] = {
        {0, &TForm1::frxReport1, {"- 2 -"}, " "},
        {1, &TForm1::frxReport2, {"- 1 -", "- 2 -"}, ": "},
        {2, &TForm1::frxReport3, {"- 1 -", "- 2 -"}, " "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Processes[c.process].file);
        Select(f, Processes[c.process].file);
        // Clears the text left by the previous case; otherwise the check after Print could pass on
        // an old message.
        f.SetStatusBarGeneral(QString());
        TfrxReport *report = Print(f);
        ASSERT_EQ(report, (f.*c.report).get());
        EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("Сформирован отчет о процессе регистрации"));

        const std::vector<PrintedPage> pages = Pages(report);
        ASSERT_EQ(pages.size(), 2u);
        // Every sample once, in order, over the two columns of both pages.
        EXPECT_EQ(Rows(pages, QStringLiteral("MasterData1")), TableRows(f));
        // Rows gives a list of cells for each band, so each footer text is wrapped as a row of one
        // cell.
        std::vector<QStringList> footers;
        for (const QString &text : c.footers)
            footers.push_back({text});
        EXPECT_EQ(Rows(pages, QStringLiteral("PageFooter1")), footers);

        // The rows are gathered over both pages, so a size of 1 also shows that the title is not
        // repeated on page 2.
        const std::vector<QStringList> title = Rows(pages, QStringLiteral("ReportTitle1"));
        ASSERT_EQ(title.size(), 1u);
        // Five cells in order: heading, date and time, the picture's empty text, duration, sample
        // count.
        EXPECT_EQ(title[0], QStringList({"Tarnis. Отчет о процессе регистрации. " + PrintDate(),
                                         "Дата и время" + c.dateTimeSeparator + ListCell(f, 0) + ", " + ListCell(f, 1),
                                         "", "Длительность: " + ListCell(f, 2), "Отсчетов: 100"}));
        // Ties the literal 100 in the title to the count shown in the process list.
        EXPECT_EQ(ListCell(f, 4), QStringLiteral("100"));
        for (const PrintedObject &o : pages[0]) {
            if (o.name == u"Picture1")
                EXPECT_EQ(o.picture, QSize(699, 340));
        }
        // A column header at the top of each column that holds rows: both on page 1, one on page 2.
        EXPECT_EQ(Rows(pages, QStringLiteral("ColumnHeader1")).size(), 3u);
    }
}

// Keeps one window through twelve prints, four languages by three processes, and changes nothing
// but LanguageIndex between languages. The arrays below are indexed by it: Russian, English,
// German, French.
TEST_F(ReportBindingTest, CaptionsFollowTheLanguage)
{
    TestForm &f = Start();
    const QStringList report1[4] = {
        {"Дата", "Время", "Темп.среды, °C", "Влажность, %", "Усадка, мм"},
        {"Date", "Time", "Medium temp., °C", "Humidity, %", "Shrinkage, mm"},
        {"Datum", "Zeit", "Temperatur, °C", "Feuchtigkeit, %", "Schrumpfung, mm"},
        {"Date", "Temps", "Temp.moyenne, °C", "Humidite, %", "Retrec., mm"},
    };
    const QStringList report2[4] = {
        {"Дата и время", "Темп.среды, °C", "Влажность, %", "Усадка, мм", "Темп.доп, °C"},
        {"Date & time", "Medium temp., °C", "Humidity, %", "Shrinkage, mm", "Temp.add., °C"},
        {"Datum & Zeit", "Temperatur, °C", "Feuchtigkeit, %", "Schrumpfung, mm", "Temp.extra, °C"},
        {"Date et heure", "Temp.moyenne, °C", "Humidite, %", "Retrec., mm", "Temp.suppl., °C"},
    };
    const QStringList report3[4] = {
        {"Время", "Темп.среды, °C", "Влажность, %", "Усадка, мм", "Темп.доп.1, °C", "Темп.доп.2, °C"},
        {"Time", "Medium temp., °C", "Humidity, %", "Shrinkage, mm", "Temp.add.1, °C", "Temp.add.2, °C"},
        {"Zeit", "Temperatur, °C", "Feuchtigkeit, %", "Schrumpfung, mm", "Temp.extra 1, °C", "Temp.extra 2, °C"},
        {"Temps", "Temp.moyenne, °C", "Humidite, %", "Retrec., mm", "Temp.suppl.1, °C", "Temp.suppl.2, °C"},
    };
    // The first text is compared whole, with the date added. The other three are just the
    // beginnings of title cells 1, 3 and 4, as values follow them: cell 3 is checked against entry
    // 2 and cell 4 against entry 3.
    const char *titles[4][4] = {
        {"Tarnis. Отчет о процессе регистрации. ", "Дата и время", "Длительность:", "Отсчетов:"},
        {"Tarnis. Report on the registration process. ", "Date & time", "Duration:", "Samples:"},
        {"Tarnis. Bericht uber den Registrierungsprozess. ", "Datum & Zeit", "Dauer", "Ablesung"},
        {"Tarnis. Rapport sur le processus d'inscription. ", "Date et heure", "Duree:", "Echantillons:"},
    };
    for (int language = 0; language < 4; ++language) {
        SCOPED_TRACE(language);
        // The captions are taken when the report is prepared: the language of the moment counts.
        LanguageIndex = language;
        // In the order of Processes: process p prints with report p + 1.
        const QStringList *expected[] = {&report1[language], &report2[language], &report3[language]};
        for (int p = 0; p < 3; ++p) {
            Select(f, Processes[p].file);
            TfrxReport *report = Print(f);
            ASSERT_NE(report, nullptr);
            const std::vector<PrintedPage> pages = Pages(report);
            const std::vector<QStringList> headers = Rows(pages, QStringLiteral("ColumnHeader1"));
            // front() on an empty vector is undefined, so the test stops here if no header was
            // printed.
            ASSERT_FALSE(headers.empty());
            EXPECT_EQ(headers.front(), *expected[p]);
            const QStringList title = Rows(pages, QStringLiteral("ReportTitle1")).at(0);
            EXPECT_EQ(title[0], QString::fromUtf8(titles[language][0]) + PrintDate());
            // Date and time, then (after the picture) duration and sample count.
            for (int k : {1, 3, 4})
                EXPECT_TRUE(title[k].startsWith(QString::fromUtf8(titles[language][k == 1 ? 1 : k - 1])))
                    << title[k].toStdString();
        }
    }
}

TEST_F(ReportBindingTest, TheTableShownInPlaceOfTheChartGivesTheSamePages)
{
    TestForm &f = Start();
    Select(f, Processes[0].file);
    // Page 1 as the preview draws it, the chart picture included.
    const auto firstPage = [&] {
        QImage image(794, 1123, QImage::Format_RGB32);
        // A new QImage has uninitialised pixels; without the fill, two drawings of the same page
        // could differ where nothing is painted.
        image.fill(Qt::white);
        QtCanvas canvas(&image, ckImage);
        f.frxReport1->PreviewPages()->DrawPage(0, &canvas, 1, 1, 0, 0);
        return image;
    };
    f.ShowGraph(true, false);
    const std::vector<PrintedPage> withChart = Pages(Print(f));
    // Drawn before the second print, because firstPage draws whatever pages frxReport1 holds when
    // it is called.
    const QImage chartPage = firstPage();
    f.ShowGraph(false, false);
    // Without a hidden chart the second print would repeat the first and the comparison would
    // prove nothing.
    ASSERT_FALSE(f.Chart1->isVisible());
    const std::vector<PrintedPage> withTable = Pages(Print(f));
    ASSERT_EQ(withChart.size(), withTable.size());
    for (size_t i = 0; i < withChart.size(); ++i) {
        ASSERT_EQ(withChart[i].size(), withTable[i].size());
        for (size_t k = 0; k < withChart[i].size(); ++k) {
            EXPECT_EQ(withChart[i][k].text, withTable[i][k].text);
            // Compares the picture sizes; the picture's content is covered by the pixel comparison
            // of page 1 below.
            EXPECT_EQ(withChart[i][k].picture, withTable[i][k].picture);
        }
    }
    EXPECT_EQ(firstPage(), chartPage);
    // The picture's area (below the title cells, above the column headers) holds the chart's
    // drawing, not an empty frame: its red temperature curve is there.
    int red = 0;
    for (int y = 170; y < 500; ++y)
        for (int x = 80; x < 770; ++x) {
            const QColor c = chartPage.pixelColor(x, y);
            // Adds 1 for a strongly red pixel: (255, 0, 0) counts, while white (255, 255, 255)
            // fails on green and blue. Two equally blank pictures would pass the comparison above
            // but leave this sum at 0.
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_GT(red, 100);
}

TEST_F(ReportBindingTest, CellsAreFilledUnderAWesternCodePage)
{
    // The Cyrillic names of the templates reach the window unchanged whatever the code page.
    qputenv("KILNAR_ANSI_CODEPAGE", "1252");
    TestForm &f = Start();
    Select(f, Processes[0].file);
    const std::vector<PrintedPage> pages = Pages(Print(f));
    // Unset before the first assertion, since a failing ASSERT leaves the test at once and the
    // variable would stay set for later tests in this process.
    qunsetenv("KILNAR_ANSI_CODEPAGE");
    const std::vector<QStringList> rows = Rows(pages, QStringLiteral("MasterData1"));
    ASSERT_EQ(rows.size(), size_t(SampleCount));
    for (const QStringList &row : rows)
        for (const QString &cell : row) {
            EXPECT_FALSE(cell.isEmpty());
            // A question mark is the usual substitute for a character that a code page cannot
            // hold, so one in a cell points to a lossy conversion.
            EXPECT_FALSE(cell.contains(u'?')) << cell.toStdString();
        }
    EXPECT_EQ(Rows(pages, QStringLiteral("ColumnHeader1")).at(0).at(0), QStringLiteral("Дата"));
}

TEST_F(ReportBindingTest, AnEmptyListPrintsNothing)
{
    // The data files go before Start, so the window opens on a folder without these processes.
    for (const FixtureProcess &p : Processes)
        ASSERT_TRUE(QFile::remove(home.path() + QStringLiteral("/Data/") + QLatin1String(p.file)));
    TestForm &f = Start();
    f.SetStatusBarGeneral(QStringLiteral("before"));
    EXPECT_EQ(Print(f), nullptr);
    EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("before"));
}

TEST_F(ReportBindingTest, ATemplateThatCannotBeLoadedIsNamedAndTheRestWorks)
{
    // A program folder whose report 2 template is broken and whose report 3 template is missing.
    QTemporaryDir bin;
    ASSERT_TRUE(QDir(bin.path()).mkpath(QStringLiteral("Reports")));
    // Report 1 gets its real template, so the last part of the test can show that printing still
    // works beside the two failures.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KILNAR_BIN_DIR "/Reports/frxReport1.xml"),
                            bin.filePath(QStringLiteral("Reports/frxReport1.xml"))));
    QFile broken(bin.filePath(QStringLiteral("Reports/frxReport2.xml")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"4.15\"><TfrxReportPage Name=");
    // Closing flushes the buffered text, so the cut-off XML is on disk before the program reads
    // it.
    broken.close();
    SetExecutableDirForTesting(bin.path());

    TestForm &f = Start();
    struct Case {
        int process;
        const char *file;
    } cases[] = {{1, "frxReport2.xml"}, {2, "frxReport3.xml"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Select(f, Processes[c.process].file);
        f.SetStatusBarGeneral(QStringLiteral("before"));
        // The path lies in this test's own folder, so a message about a template elsewhere does
        // not match.
        const QString named = Quoted(bin.filePath(QStringLiteral("Reports/")) + QLatin1String(c.file));
        // Registered before Print, because the message box appears and is answered during that
        // call.
        ui.ExpectMessage([named](const ScriptedUi::Prompt &p) { return p.text.contains(named); },
                         MsgButton::Ok);
        EXPECT_EQ(Print(f), nullptr);
        ui.VerifyAndClear();
        // The unchanged text shows that a failed print does not announce a finished report.
        EXPECT_EQ(f.StatusPanelText(0), QStringLiteral("before"));
    }
    // Same window as the failed prints: neither of them may keep report 1 from printing all its
    // samples.
    Select(f, Processes[0].file);
    TfrxReport *report = Print(f);
    ASSERT_EQ(report, f.frxReport1.get());
    EXPECT_EQ(Rows(Pages(report), QStringLiteral("MasterData1")).size(), size_t(SampleCount));
}
