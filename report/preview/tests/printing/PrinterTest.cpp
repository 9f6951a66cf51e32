// The printer layer against the private print server.
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

#include "PrintServer.h"
#include "platform/graphics/FontEngine.h"
#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/ScriptedUi.h"
#include "platform/testmain/TestTools.h"
#include "report/preview/Printers.h"

namespace {

const QString kRaw = QStringLiteral("kilnar-raw");
const QString kPs = QStringLiteral("kilnar-ps");

// Makes the named queue the current printer and returns it as a TfrxPrinter. An unknown name gives
// index -1, which selects the default printer. The check in here does not stop the test and the
// cast can give null, so each caller asserts the pointer before it uses it.
TfrxPrinter *Select(TfrxPrinters &printers, const QString &name)
{
    printers.SetPrinterIndex(printers.IndexOf(name));
    auto *printer = dynamic_cast<TfrxPrinter *>(printers.GetCurrentPrinter());
    EXPECT_TRUE(printer && printer->Initialized()) << name.toStdString();
    return printer;
}

// A file that cannot be opened records a failure and gives an empty array, so the caller's checks
// on the content fail too.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Text on one page of a PDF file.
QString PdfPageText(const QString &file, int page)
{
    // The same number as first and last page limits pdftotext to that page, counted from 1. The
    // final "-" sends the text to standard output instead of a file.
    const QString p = QString::number(page);
    return QString::fromUtf8(RunTool(Tool("pdftotext"), {QStringLiteral("-f"), p, QStringLiteral("-l"), p, file,
                                                         QStringLiteral("-")}));
}

// Paints one line of text on the current page.
void PaintText(TfrxPrinter *printer, const QString &text)
{
    // Meant to run between BeginPage and EndPage, so that the canvas belongs to an open page.
    TCanvas *canvas = printer->Canvas();
    canvas->Font()->SetName(QStringLiteral("Arial"));
    canvas->Font()->SetSize(24);
    // DPI is pixels per inch, so the text starts one inch right and one inch down: at 600 DPI that
    // is the point (600, 600).
    canvas->TextOut(printer->DPI().x(), printer->DPI().y(), text);
    // Measured in printer pixels at the size asked for.
    EXPECT_EQ(canvas->Font()->PixelsPerInch(), printer->DPI().y());
    // The size stays in points whatever the resolution. At 600 DPI, 24 points are 24 * 600 / 72 =
    // 200 pixels.
    EXPECT_EQ(canvas->Font()->Size(), 24);
    EXPECT_EQ(canvas->Kind(), ckPrinter);
}

// How many jobs the queue completed for what the call sent.
int JobsCompletedBy(const QString &queue, const std::function<void()> &send)
{
    // The server's count runs on from test to test, so only the difference tells what this call
    // sent. It holds as long as nothing else prints on the queue meanwhile.
    const int before = PrintServer::CompletedJobs(queue);
    send();
    // Sending a job does not mean it is finished. Without the wait the second count could miss it,
    // and the output file could still be incomplete.
    PrintServer::WaitIdle(queue);
    return PrintServer::CompletedJobs(queue) - before;
}

struct PrintedPage {
    // Paper number: 9 is A4, 8 is A3, and 256 stands for a custom size.
    int paper;
    TPrinterOrientation orientation;
    // 7 is the automatic bin, which leaves the choice to the properties dialog or the printer's
    // default.
    int bin;
    // dmNone asks for no duplex mode, so a choice made in the properties dialog stays in force.
    TfrxDuplexMode duplex;
    QString text;
};

// One document of pages as the print run drives the printer: settings, then the page.
void PrintDocument(TfrxPrinter *printer, const QString &title, const QList<PrintedPage> &pages)
{
    // The list needs at least one page: BeginDoc runs inside the loop, on the first page, while
    // EndDoc runs in any case.
    printer->SetTitle(title);
    bool started = false;
    for (const PrintedPage &page : pages) {
        // The settings come before BeginDoc for the first page and between two pages for the
        // others. A page that changes the bin makes the printer start another job. The zeros are
        // the width and height, which matter for a custom size, and the final 1 is the number of
        // copies.
        printer->SetPrintParams(page.paper, 0, 0, page.orientation, page.bin, page.duplex, 1);
        if (!started)
            printer->BeginDoc();
        started = true;
        printer->BeginPage();
        PaintText(printer, page.text);
        printer->EndPage();
    }
    // A refusal by the server can surface only here, so a caller that expects one has to wrap the
    // whole document.
    printer->EndDoc();
}

// A4 portrait "first page", then A3 landscape "second page".
void PrintTwoSheets(TfrxPrinter *printer)
{
    // Paper and orientation differ but the bin does not, so both sheets stay in one job.
    PrintDocument(printer, QStringLiteral("two sheets"),
                  {{9, poPortrait, 7, dmNone, QStringLiteral("first page")},
                   {8, poLandscape, 7, dmNone, QStringLiteral("second page")}});
}

} // namespace

TEST(PrintServerPrinters, ListMatchesTheServer)
{
    TfrxPrinters printers;
    ASSERT_TRUE(printers.HasPhysicalPrinters());

    QStringList listed;
    // lpstat -p starts a queue's entry with "printer", its name and a space. The anchor skips
    // indented lines that follow an entry.
    static const QRegularExpression printerLine(QStringLiteral("^printer (\\S+) "));
    for (const QString &line : QString::fromUtf8(PrintServer::Admin(QStringLiteral("lpstat"), {QStringLiteral("-p")})).split('\n')) {
        const auto m = printerLine.match(line);
        if (m.hasMatch())
            listed << m.captured(1);
    }
    // Both lists are sorted because the order of the queues is not part of the check.
    QStringList ours = printers.Printers();
    ours.sort();
    listed.sort();
    EXPECT_EQ(ours, listed);

    // lpstat -d answers with a sentence, a colon and the name. Everything after the first ": " is
    // kept, and trimming drops the line end.
    const QString defaultLine = QString::fromUtf8(PrintServer::Admin(QStringLiteral("lpstat"), {QStringLiteral("-d")}));
    const QString defaultName = defaultLine.section(QStringLiteral(": "), 1).trimmed();
    EXPECT_EQ(printers.GetDefaultPrinter(), defaultName);
    EXPECT_EQ(printers.GetCurrentPrinter()->Name(), defaultName);

    // Names are looked up without regard to case, but only whole: the bare "kilnar" below finds
    // neither queue.
    EXPECT_EQ(printers.IndexOf(QStringLiteral("KILNAR-RAW")), printers.IndexOf(kRaw));
    EXPECT_GE(printers.IndexOf(kRaw), 0);
    EXPECT_EQ(printers.IndexOf(QStringLiteral("kilnar")), -1);
    // Selecting -1 means the default printer. The index read back is the default's own position,
    // not -1.
    printers.SetPrinterIndex(printers.IndexOf(kRaw));
    printers.SetPrinterIndex(-1);
    EXPECT_EQ(printers.PrinterIndex(), printers.IndexOf(defaultName));

    TfrxPrinter *ps = Select(printers, kPs);
    ASSERT_TRUE(ps);
    // The device file where the server keeps it (the output folder leads there).
    EXPECT_EQ(ps->Port(), QStringLiteral("file://") + QFileInfo(PrintServer::Output(kPs)).dir().canonicalPath() + '/' + kPs);
    // Entry 0 is the custom size, so a paper the queue really offers has an index of 1 or more,
    // and a missing one fails the checks below.
    EXPECT_EQ(ps->Papers().Number(0), 256);
    EXPECT_GE(ps->PaperIndex(9), 1);
    EXPECT_GE(ps->PaperIndex(8), 1);
    EXPECT_GE(ps->PaperIndex(1), 1);
    EXPECT_EQ(ps->DefPaper(), 9);
    // Entry 0 is the automatic bin. With bins 1, 2 and 4 that makes the count of 4.
    EXPECT_EQ(ps->Bins().Number(0), 7);
    EXPECT_EQ(ps->Bins().Count(), 4) << ps->Bins().Names().join(',').toStdString();
    for (int bin : {1, 2, 4})
        EXPECT_GE(ps->BinIndex(bin), 1) << bin;
    EXPECT_EQ(ps->DefBin(), 1);
    EXPECT_TRUE(ps->DuplexModes().contains(DMDUP_VERTICAL));

    // Geometry: the sheet and the unprintable edges (12 points) in whole millimetres.
    ps->SetViewParams(9, 0, 0, poLandscape);
    // A4 is 210 by 297 mm, and landscape swaps the two sides.
    EXPECT_EQ(ps->PaperWidth(), 297);
    EXPECT_EQ(ps->PaperHeight(), 210);
    // 12 points are 12 / 72 * 25.4 = 4.23 mm, which becomes 4.
    EXPECT_EQ(ps->LeftMargin(), 4);
    EXPECT_EQ(ps->TopMargin(), 4);
    EXPECT_GT(ps->DPI().x(), 0);
    EXPECT_EQ(ps->Canvas()->DpiY(), ps->DPI().y());
}

TEST(PrintServerPrinters, CustomSizeAndDuplexInTheSettingsRecord)
{
    TfrxPrinters printers;
    TfrxPrinter *ps = Select(printers, kPs);
    ASSERT_TRUE(ps);
    // A custom sheet 100 mm wide and 50 mm high, in landscape. The settings record describes the
    // upright sheet in tenths of a millimetre, so the width is 50 * 10 = 500 and the length 100 *
    // 10 = 1000. The printer's own PaperWidth and PaperHeight stay as asked.
    ps->SetPrintParams(256, 100, 50, poLandscape, 7, dmSimplex, 2);
    const TfrxPrinterSettings &s = ps->Settings();
    EXPECT_EQ(s.PaperWidth, 500);
    EXPECT_EQ(s.PaperLength, 1000);
    EXPECT_TRUE(s.Fields & DM_PAPERWIDTH);
    EXPECT_EQ(s.Duplex, DMDUP_SIMPLEX);
    // The simplex value is in the record, but the field bit that would mark it as set is not.
    EXPECT_FALSE(s.Fields & DM_DUPLEX);
    // Nothing was chosen in a dialog here, so the automatic bin falls back to the default one.
    EXPECT_EQ(s.DefaultSource, ps->DefBin());
    EXPECT_EQ(s.Copies, 2);
    EXPECT_EQ(ps->PaperWidth(), 100);
    EXPECT_EQ(ps->PaperHeight(), 50);
}

TEST(PrintServerPrinters, PropertiesDialogChoiceHoldsUntilEndDoc)
{
    TfrxPrinters printers;
    TfrxPrinter *ps = Select(printers, kPs);
    ASSERT_TRUE(ps);
    ScriptedUi ui;
    // The script for the dialog has to be in place before PropertiesDlg opens it.
    ui.ExpectModal([](QDialog &d) {
        auto *bin = d.findChild<QComboBox *>(QStringLiteral("BinCB"));
        auto *duplex = d.findChild<QComboBox *>(QStringLiteral("DuplexCB"));
        EXPECT_TRUE(bin && duplex);
        // Entries are found by the value they carry, not by position, so the order of the list
        // does not matter.
        bin->setCurrentIndex(bin->findData(2));
        duplex->setCurrentIndex(duplex->findData(DMDUP_VERTICAL));
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(ps->PropertiesDlg());
    EXPECT_EQ(ps->Bin(), 2);
    EXPECT_EQ(ps->Duplex(), DMDUP_VERTICAL);

    // Automatic bin and no duplex on a page take the dialog's choice.
    ps->SetPrintParams(9, 0, 0, poPortrait, 7, dmNone, 1);
    EXPECT_EQ(ps->Settings().DefaultSource, 2);
    EXPECT_EQ(ps->Settings().Duplex, DMDUP_VERTICAL);

    // No document was begun. EndDoc is called for its other effect: it drops the dialog's choice,
    // and -1 then means that none is held.
    ps->EndDoc();
    EXPECT_EQ(ps->Bin(), -1);
    EXPECT_EQ(ps->Duplex(), -1);
    EXPECT_EQ(ps->Settings().DefaultSource, ps->DefBin());
    // The same automatic page as before the EndDoc now gets the default bin instead of bin 2.
    ps->SetPrintParams(9, 0, 0, poPortrait, 7, dmNone, 1);
    EXPECT_EQ(ps->Settings().DefaultSource, ps->DefBin());
}

TEST(PrintServerRaw, BytesArriveUnchanged)
{
    TfrxPrinters printers;
    TfrxPrinter *raw = Select(printers, kRaw);
    ASSERT_TRUE(raw);

    QByteArray all;
    // Each byte value once, zero and line ends included, so a text conversion on the way would
    // show.
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // 100 KiB, sent below as 100 pieces of 1024 bytes.
    QByteArray block(100 * 1024, '\0');
    // i * 7 alone repeats after 256 bytes, which would make all the pieces alike. The i / 251 term
    // shifts them: byte 0 is 0, while byte 1024 is (7168 + 4) & 0xFF = 4, so swapped neighbours
    // are noticed.
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 7 + i / 251) & 0xFF);

    QTemporaryDir tmp;
    for (const QByteArray &data : {all, block}) {
        raw->SetTitle(QStringLiteral("raw bytes"));
        raw->BeginRAWDoc();
        for (qsizetype at = 0; at < data.size(); at += 1024)
            raw->WriteRAWDoc(data.mid(at, 1024));
        raw->EndRAWDoc();
        // The output file is complete only after the job is done. It holds the latest job alone,
        // so each block is compared by itself.
        PrintServer::WaitIdle(kRaw);
        const QString expected = tmp.filePath(QStringLiteral("expected"));
        QFile f(expected);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        RunTool(Tool("cmp"), {expected, PrintServer::Output(kRaw)});
    }
}

TEST(PrintServerRaw, RejectingQueueRaisesTheServersText)
{
    TfrxPrinters printers;
    TfrxPrinter *raw = Select(printers, kRaw);
    ASSERT_TRUE(raw);
    PrintServer::Admin(QStringLiteral("cupsreject"), {QStringLiteral("-r"), QStringLiteral("closed for the test"), kRaw});
    // Turns a printer error into its text. A job that goes through gives an empty string, which
    // fails the message checks below, and other exceptions pass on.
    const auto failure = [](const std::function<void()> &job) {
        try {
            job();
        } catch (const EPrinterError &e) {
            return e.Message();
        }
        return QString();
    };
    // All three calls are wrapped together, because the test does not care which one reports the
    // refusal.
    const QString rawMessage = failure([&] {
        raw->BeginRAWDoc();
        raw->WriteRAWDoc("x");
        raw->EndRAWDoc();
    });
    // Painted pages too: the failure surfaces when the document ends, and the printer is ready again.
    const QString pageMessage = failure([&] { PrintTwoSheets(raw); });
    EXPECT_FALSE(raw->Printing());
    // The queue is opened again before the messages are checked, as later tests print on it.
    PrintServer::Admin(QStringLiteral("cupsaccept"), {kRaw});
    for (const QString &message : {rawMessage, pageMessage}) {
        EXPECT_TRUE(message.contains(kRaw)) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("not accepting"), Qt::CaseInsensitive)) << message.toStdString();
    }
}

TEST(PrintServerPages, TwoSheetsArriveAsOnePdf)
{
    TfrxPrinters printers;
    TfrxPrinter *raw = Select(printers, kRaw);
    ASSERT_TRUE(raw);
    // A file left by an earlier test could otherwise satisfy the checks.
    QFile::remove(PrintServer::Output(kRaw));
    EXPECT_EQ(JobsCompletedBy(kRaw, [&] { PrintTwoSheets(raw); }), 1);

    const QString out = PrintServer::Output(kRaw);
    EXPECT_TRUE(ReadFile(out).startsWith("%PDF-"));
    // With a page range pdfinfo prints a size line for each page in it.
    const QString info = QString::fromUtf8(RunTool(Tool("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                                     QStringLiteral("-l"), QStringLiteral("2"), out}));
    // 210 mm are 595.28 points and 297 mm are 841.89, expected here as 595 and 842. For the A3
    // sheet below, 420 mm are 1190.55 points, so 1191, and the long side comes first.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page +1 size: +595(\\.\\d+)? x 842(\\.\\d+)? pts"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page +2 size: +1191(\\.\\d+)? x 842(\\.\\d+)? pts"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages: +2\\n")))) << info.toStdString();
    EXPECT_TRUE(PdfPageText(out, 1).contains(QStringLiteral("first page")));
    EXPECT_FALSE(PdfPageText(out, 1).contains(QStringLiteral("second page")));
    EXPECT_TRUE(PdfPageText(out, 2).contains(QStringLiteral("second page")));
}

TEST(PrintServerPages, FileNameWritesThePdfThereAndNothingToTheServer)
{
    TfrxPrinters printers;
    TfrxPrinter *raw = Select(printers, kRaw);
    ASSERT_TRUE(raw);
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("out.prn"));
    raw->SetFileName(file);
    // The file name diverts the whole document, so the completed count does not move.
    EXPECT_EQ(JobsCompletedBy(kRaw, [&] { PrintTwoSheets(raw); }), 0);
    const QString info = QString::fromUtf8(RunTool(Tool("pdfinfo"), {file}));
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages: +2\\n")))) << info.toStdString();
    EXPECT_TRUE(PdfPageText(file, 2).contains(QStringLiteral("second page")));
}

// Printed text is drawn with the font file the layout resolved, embedded, whatever other files of
// the same family fontconfig knows. ctest runs the printing tests once more with a configuration of
// their own that puts a second file of Liberation Sans ahead of the first (second_font.py) and names
// the PostScript name the resolution must find there in KILNAR_EXPECT_RESOLVED_FONT.
TEST(PrintServerPages, TextIsEmbeddedInTheResolvedFontFile)
{
    const FontFileRef ref = FontResolver::Resolve(QStringLiteral("Arial"), {});
    const QString resolved = FontFace::Get(ref.File, ref.FaceIndex)->Outline().PostScriptName;
    // Without this check a configuration that had no effect would go unnoticed, because the
    // comparison further down would also pass with the first font file.
    if (const QString expected = qEnvironmentVariable("KILNAR_EXPECT_RESOLVED_FONT"); !expected.isEmpty()) {
        ASSERT_EQ(resolved, expected) << "the font configuration did not put its own file first";
    }
    TfrxPrinters printers;
    TfrxPrinter *raw = Select(printers, kRaw);
    ASSERT_TRUE(raw);
    EXPECT_EQ(JobsCompletedBy(kRaw, [&] { PrintTwoSheets(raw); }), 1);

    const QString out = PrintServer::Output(kRaw);
    // pdffonts: two heading lines, then name, type, encoding, emb, sub, uni, object, generation.
    const QStringList lines =
        QString::fromUtf8(RunTool(Tool("pdffonts"), {out})).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    // Both sheets use one font in one size, so a second line would mean that another font file got
    // in.
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    const QStringList columns = lines[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_GE(columns.size(), 7);
    // An embedded subset carries a tag before its name, as in ABCDEF+Name. The part after the last
    // plus is the name, with or without a tag.
    EXPECT_EQ(columns[0].section(QLatin1Char('+'), -1), resolved);
    // Type and encoding may contain spaces, so "emb" is counted from the end, where it is the
    // fifth column.
    EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes")) << lines[0].toStdString();
    EXPECT_EQ(PdfPageText(out, 1).trimmed(), QStringLiteral("first page"));
    EXPECT_EQ(PdfPageText(out, 2).trimmed(), QStringLiteral("second page"));
}

TEST(PrintServerPages, PostScriptQueueGetsTrayAndDuplexCode)
{
    TfrxPrinters printers;
    TfrxPrinter *ps = Select(printers, kPs);
    ASSERT_TRUE(ps);
    // Both pages ask for the same tray and duplex mode, so they share a job.
    EXPECT_EQ(JobsCompletedBy(kPs, [&] {
                  PrintDocument(ps, QStringLiteral("tray two"), {{9, poPortrait, 2, dmVertical, QStringLiteral("one")},
                                                                 {9, poPortrait, 2, dmVertical, QStringLiteral("two")}});
              }),
              1);

    const QByteArray out = ReadFile(PrintServer::Output(kPs));
    EXPECT_TRUE(out.startsWith("%!PS")) << out.left(40).toStdString();
    // Bin 2 arrives as Tray2 and dmVertical as LongEdge.
    EXPECT_TRUE(out.contains("%KilnarSlot Tray2%"));
    EXPECT_TRUE(out.contains("%KilnarDuplex LongEdge%"));
    // The bbox device draws nothing and writes its result to the error stream.
    const ToolRun gs = RunToolCaptured(Tool("gs"), {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"),
                                                    QStringLiteral("-dBATCH"), QStringLiteral("-dSAFER"),
                                                    QStringLiteral("-sDEVICE=bbox"), PrintServer::Output(kPs)});
    EXPECT_EQ(gs.exitCode, 0) << gs.err.toStdString();
    // One such line comes for each page. The HiResBoundingBox lines beside them do not contain the
    // counted text.
    EXPECT_EQ(QString::fromUtf8(gs.err).count(QStringLiteral("%%BoundingBox")), 2) << gs.err.toStdString();
}

TEST(PrintServerPages, BinChangeBetweenPagesStartsAnotherJob)
{
    TfrxPrinters printers;
    TfrxPrinter *ps = Select(printers, kPs);
    ASSERT_TRUE(ps);
    // Paper and orientation are equal, so the change from bin 1 to bin 2 alone splits the
    // document.
    EXPECT_EQ(JobsCompletedBy(kPs, [&] {
                  PrintDocument(ps, QStringLiteral("two trays"), {{9, poPortrait, 1, dmNone, QStringLiteral("tray one")},
                                                                  {9, poPortrait, 2, dmNone, QStringLiteral("tray two")}});
              }),
              2);
    // The second job is the last the device file holds.
    EXPECT_TRUE(ReadFile(PrintServer::Output(kPs)).contains("%KilnarSlot Tray2%"));
}

TEST(PrintServerPages, AbortSendsNothing)
{
    TfrxPrinters printers;
    TfrxPrinter *raw = Select(printers, kRaw);
    ASSERT_TRUE(raw);
    // Stops in the middle of an open page: neither EndPage nor EndDoc is called, and Abort has to
    // clean up both.
    EXPECT_EQ(JobsCompletedBy(kRaw, [&] {
                  raw->SetPrintParams(9, 0, 0, poPortrait, 7, dmNone, 1);
                  raw->BeginDoc();
                  raw->BeginPage();
                  PaintText(raw, QStringLiteral("never printed"));
                  raw->Abort();
              }),
              0);
    EXPECT_FALSE(raw->Printing());
    // The printer is ready for the next document.
    EXPECT_EQ(JobsCompletedBy(kRaw, [&] { PrintTwoSheets(raw); }), 1);
}
