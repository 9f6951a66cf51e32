/*
 * Runs the HTML export filter over small scenes built in code and checks the bytes, files, errors
 * and windows that result. A scene is built view by view, a quiet filter is bound to a silent
 * report, and the export goes either into a memory stream or to a file name in a temporary folder.
 * What was written is then compared as text, as a snapshot of the folder before and after, or
 * through outside tools that parse the pages and measure the pictures. Several tests put in
 * process-wide hooks (desktop opener, progress window maker, message boxes, file faults) that
 * refer to their own local variables, so each hook has to be taken out before those variables go.
 * The last test drives the options dialog with scripted answers.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"
#include "platform/gui/Desktop.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/testmain/OpenFileLimit.h"
#include "platform/testmain/ScriptedUi.h"
#include "platform/testmain/SmallFileSystem.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"
#include "report/core/Bands.h"
#include "report/core/MemoView.h"
#include "report/core/ProgressHook.h"
#include "report/core/ReportPrompts.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Views.h"
#include "report/core/tests/support/ViewTestKit.h"
#include "report/export/ExportPageRange.h"
#include "report/export/HTMLExport.h"
#include "report/export/HTMLExportDialog.h"
#include "report/export/tests/support/MatrixScenes.h"

namespace {

// ---- small scenes ----------------------------------------------------------------------------

struct SceneBuilder
{
    // Owned here until a scene function moves it out with std::move(b.Scene); after that the
    // builder holds null and must not be used to add views.
    std::unique_ptr<MatrixScene> Scene = std::make_unique<MatrixScene>();
    // The band of the newest page, where Memo and Picture put their views. While it is null those
    // two open the first page themselves, so a one-page scene needs no call to NewPage.
    TfrxBand *Band = nullptr;
    // One counter for memos and pictures together, and it does not restart on a new page, so
    // default names stay distinct: Memo1, Picture2, Memo3.
    int Count = 0;

    // Later views go to the page made here; earlier pages can no longer be reached through the
    // builder. The returned band is the same pointer that is kept in Band.
    TfrxBand *NewPage()
    {
        auto page = std::make_unique<TfrxReportPage>(nullptr);
        page->SetPaperWidth(210);
        page->SetPaperHeight(297);
        Band = new TfrxMasterData(nullptr);
        // The size is read before the page is added, hence the + 1: the first page gets Data1, the
        // second Data2.
        Band->SetName(QStringLiteral("Data%1").arg(Scene->Pages.size() + 1));
        Band->SetParent(page.get());
        // The width comes from the page, so the paper size has to be set before this line.
        Band->SetBounds(0, 0, page->Width(), 600);
        // Moving the unique_ptr does not move the page itself, so the band's parent pointer set
        // above stays good.
        Scene->Pages.push_back(std::move(page));
        return Band;
    }

    // Returns the view so that a caller can go on to set its URL, font or AllowHTMLTags. Fractions
    // in the bounds are kept, which the case of the row heights depends on.
    TfrxMemoView *Memo(Extended l, Extended t, Extended w, Extended h, const QString &text)
    {
        if (!Band)
            NewPage();
        auto *m = new TfrxMemoView(nullptr);
        m->SetName(QStringLiteral("Memo%1").arg(++Count));
        m->SetParent(Band);
        m->SetBounds(l, t, w, h);
        m->SetText(text);
        return m;
    }

    // The view and its bitmap have the same size in pixels, so the width and height written for
    // the picture can be compared with those of the image file.
    TfrxPictureView *Picture(Extended l, Extended t, int w, int h)
    {
        if (!Band)
            NewPage();
        auto *pic = new TfrxPictureView(nullptr);
        pic->SetName(QStringLiteral("Picture%1").arg(++Count));
        pic->SetParent(Band);
        pic->SetBounds(l, t, w, h);
        auto bmp = std::make_unique<TBitmap>();
        bmp->SetSize(w, h);
        // A chequered pattern of squares 4 pixels wide: (3,0) gives 0 + 0, even, so lime; (4,0)
        // gives 1 + 0, odd, so navy; (4,4) gives 1 + 1, lime again.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                bmp->Canvas()->SetPixels(x, y, (x / 4 + y / 4) % 2 ? clNavy : clLime);
        pic->Picture()->SetGraphic(bmp.get());
        return pic;
    }
};

// A report in silent mode, so that errors land in its error list.
std::unique_ptr<TfrxReport> SilentReport(const QString &name = QString())
{
    auto report = std::make_unique<TfrxReport>(nullptr);
    report->EngineOptions()->NewSilentMode = simSilent;
    report->ReportOptions()->Name = name;
    // The options dialog takes the name it proposes for saving from this one: the dialog test
    // expects Kiln.html.
    report->TemplateFileName = QStringLiteral("/reports/Kiln.fr3");
    return report;
}

// The filter gets a plain pointer to the report, so the report has to outlive it; the tests
// declare the report first. Progress and dialog are off so that Export runs through without
// windows, and a test that counts ticks turns ShowProgress on again.
std::unique_ptr<TfrxHTMLExport> NewFilter(TfrxReport *report)
{
    auto html = std::make_unique<TfrxHTMLExport>(nullptr);
    html->Report = report;
    html->ShowProgress = false;
    html->ShowDialog = false;
    return html;
}

QByteArray ExportToStream(MatrixScene &scene, TfrxHTMLExport &html)
{
    TMemoryStream stream;
    html.Stream = &stream;
    scene.Export(html);
    // The stream dies when this function returns, so the filter must not keep its address. With
    // Stream null again, the same filter can go on to export to its FileName.
    html.Stream = nullptr;
    return stream.Bytes();
}

// Sorted, because the order in which the run lists its files is not what the tests check; the
// other side of each comparison is sorted too.
QStringList ExportedList(const TfrxHTMLExport &html)
{
    QStringList out;
    for (int i = 0; i < html.ExportedFiles()->Count(); ++i)
        out << html.ExportedFiles()->Get(i);
    out.sort();
    return out;
}

// Lists files at any depth, each with the given folder's path in front, so expected names have to
// be made with dir.filePath. Folders themselves do not appear.
QStringList FilesOnDisk(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

QString CheckerPath()
{
    return QStringLiteral(KILNAR_HTML_CHECK);
}

// The parser's reading of the documents (see html_check.py).
QJsonObject ReadBack(const QStringList &files)
{
    // The script gets all documents in one call and answers with one JSON object whose keys are
    // the paths as passed in. Output that is not JSON gives an empty object here, and then the
    // checks on titles and cells fail instead of being passed over.
    const QByteArray out = RunTool(QStringLiteral("/usr/bin/python3"), QStringList{CheckerPath()} + files);
    return QJsonDocument::fromJson(out).object();
}

// tidy's warnings; fails the test on an error (exit code 2).
QString TidyWarnings(const QString &file)
{
    // With -e tidy writes no page, just its messages, and these go to stderr. Exit code 0 means
    // nothing to say and 1 means warnings, so both pass; the message text is handed back to the
    // caller.
    const ToolRun run = RunToolCaptured(QStringLiteral("/usr/bin/tidy"), {QStringLiteral("-q"), QStringLiteral("-e"), file});
    EXPECT_GE(run.exitCode, 0) << file.toStdString();
    EXPECT_LT(run.exitCode, 2) << file.toStdString() << "\n" << run.err.toStdString();
    return QString::fromUtf8(run.err);
}

} // namespace

// ---- the cases of one document, over small scenes written into a stream ---------------------

TEST(HTMLExport, DocumentCases)
{
    // Shared by all cases. The error list is not cleared between them, so an error in one case
    // makes the later ones fail as well; the first failure is the one to look at.
    auto report = SilentReport(QStringLiteral("Cases"));
    struct Case
    {
        // The pieces in expected have to occur somewhere in the output and those in absent
        // nowhere; their order and number are not checked. A null setup leaves the filter as
        // NewFilter made it.
        const char *name;
        std::function<void(SceneBuilder &)> build;
        std::function<void(TfrxHTMLExport &)> setup;
        QList<QByteArray> expected;
        QList<QByteArray> absent;
    };
    const QList<Case> cases = {
        {"empty matrix", [](SceneBuilder &b) { b.NewPage(); }, nullptr,
         {"<table width=\"0\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n<tr style=\"height: 1px\"><td/></tr>\r\n"
          "</table>\r\n</body></html>\r\n"},
         {"</tr>\r\n<tr"}},
        {"ampersand", [](SceneBuilder &b) { b.Memo(0, 0, 100, 20, QStringLiteral("R&D")); }, nullptr,
         {">R&amp;D</td>"}, {}},
        {"two lines", [](SceneBuilder &b) { b.Memo(0, 0, 100, 40, QStringLiteral("one\r\ntwo")); }, nullptr,
         {">one<br>two</td>"}, {}},
        {"blanks", [](SceneBuilder &b) { b.Memo(0, 0, 100, 20, QStringLiteral("   ")); }, nullptr,
         {" style=\"font-size:1px\">&nbsp;</td>"}, {}},
        // The written text loses ASCII white space at its ends, after the line breaks became
        // "<br>"; a no-break space is blank to the cell's style but stays as text.
        {"blanks around", [](SceneBuilder &b) { b.Memo(0, 0, 100, 20, QStringLiteral("  a  b  ")); }, nullptr,
         {" class=\"s0\">a  b</td>"}, {}},
        {"blank last line", [](SceneBuilder &b) { b.Memo(0, 0, 100, 40, QStringLiteral("x\r\n ")); }, nullptr,
         {">x<br></td>"}, {}},
        {"no-break space", [](SceneBuilder &b) { b.Memo(0, 0, 100, 20, QStringLiteral("\u00A0")); }, nullptr,
         {" style=\"font-size:1px\">\xC2\xA0</td>"}, {}},
        {"tags on",
         [](SceneBuilder &b) { b.Memo(0, 0, 100, 20, QStringLiteral("<b>x</b>y"))->AllowHTMLTags = true; }, nullptr,
         {"><b>x</b>y</td>"}, {}},
        {"tags off", [](SceneBuilder &b) { b.Memo(0, 0, 100, 20, QStringLiteral("<b>x</b>y")); }, nullptr,
         {">&lt;b&gt;x&lt;/b&gt;y</td>"}, {"<b>x"}},
        {"coloured run",
         [](SceneBuilder &b) {
             // The colour is given with capital hex digits and comes out in small ones for a run
             // inside the text, whereas the cell style in the next case writes its colour in
             // capitals.
             b.Memo(0, 0, 100, 20, QStringLiteral("a<font color=\"#FF8000\">c</font>"))->AllowHTMLTags = true;
         },
         nullptr, {">a<span style=\"color:#ff8000\">c</span></td>"}, {}},
        {"font styles",
         [](SceneBuilder &b) {
             // Ten points at 96 dots per inch are 13.33 pixels, which is written as 13px.
             // Underline and strike-out share one text-decoration entry, since a second entry
             // would replace the first.
             auto *m = b.Memo(0, 0, 100, 20, QStringLiteral("styled"));
             m->Font()->SetStyle(TFontStyles{fsBold, fsItalic, fsUnderline, fsStrikeOut});
             m->Font()->SetSize(10);
             m->Font()->SetColor(clRed);
         },
         nullptr,
         {" font-size: 13px;\r\n color: #FF0000; font-weight: bold; font-style: italic; "
          "text-decoration: underline line-through;\r\n"},
         {}},
        {"row heights",
         [](SceneBuilder &b) {
             // The bottom edges are at 10.3, 10.81 and 30.81. The expected heights 10, 1 and 19
             // add up to 30, the whole part of the last edge: the thin middle row still gets one
             // pixel, and the row below it gives that pixel up.
             b.Memo(0, 0, 100, 10.3, QStringLiteral("a"));
             b.Memo(0, 10.3, 100, 0.51, QStringLiteral("b"));
             b.Memo(0, 10.81, 100, 20, QStringLiteral("c"));
         },
         nullptr, {"<tr style=\"height:10px\">", "<tr style=\"height:1px\">", "<tr style=\"height:19px\">"}, {}},
        {"page link", [](SceneBuilder &b) { b.Memo(0, 0, 100, 20, QStringLiteral("go"))->URL = QStringLiteral("@3"); },
         nullptr, {"<a href=\"#PageN3\">go</a>"}, {}},
        {"two pages",
         [](SceneBuilder &b) {
             // The anchor with a page's number stands before that page's table, so two pages give
             // PageN2 and no PageN3. A link such as @3 in the case above is written as a jump to
             // an anchor of this form.
             b.Memo(0, 0, 100, 20, QStringLiteral("first"));
             b.NewPage();
             b.Memo(0, 0, 100, 20, QStringLiteral("second"));
         },
         nullptr,
         {"</table>\r\n<a name=\"PageN2\"></a>\r\n<table width=\"100\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\" "
          "class=\"page_break\">\r\n"},
         {"PageN3"}},
        {"stream: no pictures",
         [](SceneBuilder &b) {
             // The stream takes one document and there is no place beside it for picture files, so
             // the picture view leaves no image tag while the text is still written.
             b.Memo(0, 0, 100, 20, QStringLiteral("text"));
             b.Picture(0, 30, 20, 10);
         },
         nullptr, {">text</td>"}, {"<img"}},
        {"escaped names and links",
         [](SceneBuilder &b) { b.Memo(0, 0, 100, 20, QStringLiteral("x"))->URL = QStringLiteral("http://h/?a=\"1\"&b=2"); },
         [](TfrxHTMLExport &h) { h.URLTarget = QStringLiteral("_blank \"x\""); },
         {"<a href=\"http://h/?a=&quot;1&quot;&amp;b=2\" target=\"_blank &quot;x&quot;\">x</a>"}, {}},
        {"no styles, centred, no fixed width, print",
         [](SceneBuilder &b) { b.Memo(0, 0, 100, 20, QStringLiteral("x")); },
         [](TfrxHTMLExport &h) {
             // Four options at once: without styles both the style block and the class attributes
             // go, centring adds the align attribute, without a fixed width the table loses its
             // width attribute, and printing puts a script in front of the title.
             h.ExportStyles = false;
             h.Centered = true;
             h.FixedWidth = false;
             h.Print = true;
         },
         {"<table align=\"center\" border=\"0\"", "<td>x</td>", "parent.print();</script>\r\n<title>Cases</title>"},
         {"<style", "class=\"s"}},
    };
    for (const Case &c : cases) {
        // Builder and filter are new for each case, so options set by one case cannot reach the
        // next.
        SceneBuilder b;
        c.build(b);
        auto html = NewFilter(report.get());
        if (c.setup)
            c.setup(*html);
        const QByteArray out = ExportToStream(*b.Scene, *html);
        for (const QByteArray &piece : c.expected)
            EXPECT_TRUE(out.contains(piece)) << c.name << ": " << piece.toStdString() << "\n---\n" << out.toStdString();
        for (const QByteArray &piece : c.absent)
            EXPECT_FALSE(out.contains(piece)) << c.name << ": " << piece.toStdString();
        EXPECT_TRUE(out.startsWith("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n<html><head>\r\n"))
            << c.name;
        EXPECT_TRUE(out.contains("<meta name=Generator content=\"ZovaRizoza 4.0\">\r\n\r\n")) << c.name;
        // With CR LF as the line break even an empty line reads CR LF CR LF, so two LF side by
        // side can come only from a break without its CR.
        EXPECT_FALSE(out.contains("\n\n")) << c.name << ": a bare LF";
        // A run into a stream creates no files, so it must list none.
        EXPECT_EQ(html->ExportedFiles()->Count(), 0) << c.name;
        EXPECT_TRUE(report->ErrorList()->Count() == 0) << c.name << ": " << report->ErrorList()->Text().toStdString();
    }
}

TEST(HTMLExport, TextHelpers)
{
    // Letters outside ASCII are written as their UTF-8 bytes: the Cyrillic letter becomes D0 96,
    // and the digit 9 after it stays as it is, which gives %D0%969. The slash is encoded too, so
    // this is for a single name and not for a whole path.
    EXPECT_EQ(TfrxHTMLExport::HTMLCodeStr(QStringLiteral("a b/Ж9")), QStringLiteral("a%20b%2F%D0%969"));
    EXPECT_EQ(TfrxHTMLExport::ReverseSlash(QStringLiteral("a\\b\\c.png")), QStringLiteral("a/b/c.png"));
    // One line break is taken off the end, not all of them: of two, one is left.
    EXPECT_EQ(TfrxHTMLExport::TruncReturns(QStringLiteral("a\r\n\r\n")), QStringLiteral("a\r\n"));
    // With false the text is plain, so its angle brackets are escaped. Only the CR LF pair becomes
    // a br tag; a lone LF passes through unchanged.
    EXPECT_EQ(TfrxHTMLExport::ChangeReturns(QStringLiteral("a\nb\r\nc\"<>"), false), QByteArray("a\nb<br>c&quot;&lt;&gt;"));
    // A CR LF that straddles two runs still makes one "<br>".
    EXPECT_EQ(TfrxHTMLExport::ChangeReturns(QStringLiteral("<b>a\r</b>\nb"), true), QByteArray("<b>a</b><br>b"));
    // With true the tags are read as markup and written again, while the text between them is
    // still escaped and encoded as UTF-8.
    EXPECT_EQ(TfrxHTMLExport::ChangeReturns(QStringLiteral("<i>Ж</i><u>&</u>"), true), QByteArray("<i>\xD0\x96</i><u>&amp;</u>"));
}

// ---- the files of a run ------------------------------------------------------------------------

namespace {

// Two pages that each hold a heading, a picture and a link to the other page. The pictures differ
// in size, 24 by 16 and 32 by 8, so a mix-up of img0 and img1 shows. The link texts begin with a
// small "to page", which keeps them out of the count of cells that start with "Page ".
std::unique_ptr<MatrixScene> LinkedScene()
{
    SceneBuilder b;
    b.Memo(0, 0, 200, 20, QStringLiteral("Page one"));
    b.Picture(0, 30, 24, 16);
    b.Memo(0, 60, 200, 20, QStringLiteral("to page 2"))->URL = QStringLiteral("@2");
    b.NewPage();
    b.Memo(0, 0, 200, 20, QStringLiteral("Page two"));
    b.Picture(50, 30, 32, 8);
    b.Memo(0, 60, 200, 20, QStringLiteral("to page 1"))->URL = QStringLiteral("@1");
    // The explicit move is needed: a member of a local object is not moved by a plain return, and
    // a unique_ptr cannot be copied.
    return std::move(b.Scene);
}

} // namespace

TEST(HTMLExport, FilesOfARunResolveAndReadBack)
{
    QStringList opened;
    // The opener records the path instead of starting a program. It refers to the local list, so
    // it is taken out again at the end of the test.
    SetDesktopOpenerForTesting([&](const QString &path) { opened << path; });
    // The name has characters that HTML must escape; the title read back by the parser has to be
    // this same text.
    auto report = SilentReport(QStringLiteral("R&D <1>"));
    struct Run
    {
        bool multipage, navigator, sameFolder, absLinks;
        QStringList files;  // relative to the folder; "" the output file itself
        const char *opens;
    };
    // The files depend on three options. Multipage writes one numbered document for each page, and
    // without a navigator no out.html at all, so 1.html is the one opened. The navigator adds
    // nav.html and makes out.html the entry, with main.html beside it when the pages are not
    // split. The same-folder option turns the folder out.files into the name prefix "out.".
    // Absolute links change no file names.
    const QList<Run> runs = {
        {false, false, false, false, {"out.files/img0.png", "out.files/img1.png", "out.html"}, "out.html"},
        {false, true, false, false,
         {"out.files/img0.png", "out.files/img1.png", "out.files/main.html", "out.files/nav.html", "out.html"}, "out.html"},
        {true, false, false, false, {"out.files/1.html", "out.files/2.html", "out.files/img0.png", "out.files/img1.png"},
         "out.files/1.html"},
        {true, true, false, false,
         {"out.files/1.html", "out.files/2.html", "out.files/img0.png", "out.files/img1.png", "out.files/nav.html", "out.html"},
         "out.html"},
        {false, false, true, false, {"out.html", "out.img0.png", "out.img1.png"}, "out.html"},
        {true, true, true, false, {"out.1.html", "out.2.html", "out.html", "out.img0.png", "out.img1.png", "out.nav.html"},
         "out.html"},
        {false, false, false, true, {"out.files/img0.png", "out.files/img1.png", "out.html"}, "out.html"},
    };
    QString warnings;
    for (const Run &r : runs) {
        const QString label = QStringLiteral("multipage %1 navigator %2 same folder %3 absolute %4")
                                  .arg(r.multipage).arg(r.navigator).arg(r.sameFolder).arg(r.absLinks);
        SCOPED_TRACE(label.toStdString());
        QTemporaryDir dir;
        auto scene = LinkedScene();
        auto html = NewFilter(report.get());
        html->Multipage = r.multipage;
        html->Navigator = r.navigator;
        html->PicsInSameFolder = r.sameFolder;
        html->AbsLinks = r.absLinks;
        html->OpenAfterExport = true;
        html->URLTarget = QStringLiteral("_top");
        html->FileName = dir.filePath(QStringLiteral("out.html"));
        // The list lives through all runs, so it is emptied before each export; the check below
        // expects exactly one path.
        opened.clear();
        scene->Export(*html);
        EXPECT_EQ(report->ErrorList()->Count(), 0) << report->ErrorList()->Text().toStdString();

        // The same list is held against the disk and against the filter's own list, so a file that
        // was written but not listed fails, and so does one that was listed but not written.
        QStringList expected;
        for (const QString &f : r.files)
            expected << dir.filePath(f);
        expected.sort();
        EXPECT_EQ(FilesOnDisk(dir.path()), expected);
        EXPECT_EQ(ExportedList(*html), expected);
        EXPECT_EQ(opened, QStringList{dir.filePath(QString::fromLatin1(r.opens))});

        QStringList documents;
        for (const QString &f : expected)
            if (f.endsWith(QLatin1String(".html")))
                documents << f;
        const QJsonObject read = ReadBack(documents);
        // Summed over all documents of a run: the two headings give 2 whether they stand in one
        // document or in two. A page that is lost or written twice changes the sum.
        int cellsWithText = 0;
        for (const QString &doc : documents) {
            const QJsonObject d = read[doc].toObject();
            for (const QJsonValue &l : d["links"].toArray()) {
                const QJsonObject link = l.toObject();
                // A link that the checker could not resolve to a target comes with null and is
                // passed over; the checks below are for the others.
                if (link["resolved"].isNull())
                    continue;
                EXPECT_TRUE(link["ok"].toBool()) << doc.toStdString() << ": " << link["value"].toString().toStdString();
                if (link["tag"] == QStringLiteral("img")) {
                    // The size in the image tag is compared with the file as Qt decodes it and
                    // once more with an independent tool, so a file that just one of them can read
                    // does not pass.
                    const QImage picture(link["resolved"].toString());
                    EXPECT_EQ(picture.width(), link["width"].toInt());
                    EXPECT_EQ(picture.height(), link["height"].toInt());
                    const QByteArray identify = RunTool(QStringLiteral("/usr/bin/identify"),
                                                        {QStringLiteral("-format"), QStringLiteral("%w %h"),
                                                         link["resolved"].toString()});
                    EXPECT_EQ(identify, QStringLiteral("%1 %2").arg(link["width"].toInt()).arg(link["height"].toInt()).toLatin1());
                    if (r.absLinks)
                        EXPECT_TRUE(link["value"].toString().startsWith(dir.path()));
                }
                if (link["tag"] == QStringLiteral("a"))
                    EXPECT_EQ(link["target"].toString(), QStringLiteral("_top"));
            }
            // The ending fits both out.files/nav.html and out.nav.html; the navigator does not
            // carry the report's name as its title.
            if (!doc.endsWith(QLatin1String("nav.html")))
                EXPECT_EQ(d["title"].toString(), QStringLiteral("R&D <1>"));
            for (const QJsonValue &t : d["tables"].toArray()) {
                EXPECT_EQ(t.toObject()["errors"].toArray().size(), 0)
                    << doc.toStdString() << QJsonDocument(t.toObject()).toJson().toStdString();
                for (const QJsonValue &row : t.toObject()["rows"].toArray())
                    for (const QJsonValue &cell : row.toArray())
                        cellsWithText += cell.toString().startsWith(QLatin1String("Page ")) ? 1 : 0;
            }
            // Warnings do not fail the test. They are gathered for all runs, then recorded as a
            // test property and printed at the end.
            const QString w = TidyWarnings(doc);
            if (!w.isEmpty())
                warnings += QFileInfo(doc).fileName() + QStringLiteral(":\n") + w;
        }
        EXPECT_EQ(cellsWithText, 2);
        if (!r.multipage && !r.navigator && !r.sameFolder && !r.absLinks) {
            // Kept to be looked at.
            const QString kept = QStringLiteral(KILNAR_ARTEFACTS_DIR "/html-export-single.html");
            // QFile::copy does not overwrite, so a copy from an earlier test run has to be removed
            // first.
            QFile::remove(kept);
            QFile::copy(dir.filePath(QStringLiteral("out.html")), kept);
        }
    }
    SetDesktopOpenerForTesting(nullptr);
    RecordProperty("tidy_warnings", warnings.toStdString());
    std::cout << "tidy warnings:\n" << warnings.toStdString() << std::endl;
}

TEST(HTMLExport, AStreamRunLeavesTheOptionsOfTheNextRun)
{
    auto report = SilentReport();
    auto html = NewFilter(report.get());
    html->Multipage = true;
    html->Navigator = true;
    // One scene and one filter serve both exports, so anything the stream run changed in either
    // would show in the file run that follows.
    auto scene = LinkedScene();
    const QByteArray out = ExportToStream(*scene, *html);
    EXPECT_TRUE(out.contains("Page two"));
    EXPECT_FALSE(out.contains("<img"));
    // The stream run wrote both pages into one document without pictures although these options
    // ask for more; they must still read as they were set, for the next run needs them.
    EXPECT_TRUE(html->Multipage && html->Navigator && html->ExportPictures);

    QTemporaryDir dir;
    html->FileName = dir.filePath(QStringLiteral("after.html"));
    // Stream is null again after ExportToStream, so this run goes to FileName and splits the
    // pages.
    scene->Export(*html);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("after.files/2.html"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("after.files/img1.png"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("after.files/nav.html"))));
    // A page link in a multipage run names the page's file.
    EXPECT_TRUE(ReadFileBytes(dir.filePath(QStringLiteral("after.files/1.html"))).contains("<a href=\"2.html\">"));
}

TEST(HTMLExport, PageBackgroundBecomesTheBodyBackground)
{
    auto report = SilentReport();
    SceneBuilder b;
    // The export picks out the page background by this name, so the default name Picture1 is
    // replaced. The picture is then expected as backgrnd with the extension of the picture type,
    // not as a numbered image.
    b.Picture(0, 0, 40, 30)->SetName(QStringLiteral("_pagebackground"));
    b.Memo(0, 40, 100, 20, QStringLiteral("over it"));
    QTemporaryDir dir;
    auto html = NewFilter(report.get());
    html->Background = true;
    html->PictureType = gpBMP;
    html->FileName = dir.filePath(QStringLiteral("bg.html"));
    b.Scene->Export(*html);
    const QString picture = dir.filePath(QStringLiteral("bg.files/backgrnd.bmp"));
    EXPECT_TRUE(ExportedList(*html).contains(picture));
    EXPECT_EQ(RunTool(QStringLiteral("/usr/bin/identify"), {QStringLiteral("-format"), QStringLiteral("%w %h"), picture}),
              QByteArray("40 30"));
    const QJsonObject read = ReadBack({html->FileName})[html->FileName].toObject();
    // Without this flag the loop would pass when the document has no body background at all, as
    // its expectations would not run.
    bool found = false;
    for (const QJsonValue &l : read["links"].toArray())
        if (l.toObject()["tag"] == QStringLiteral("body")) {
            found = true;
            EXPECT_EQ(l.toObject()["value"].toString(), QStringLiteral("bg.files/backgrnd.bmp"));
            EXPECT_TRUE(l.toObject()["ok"].toBool());
        }
    EXPECT_TRUE(found);
    // Called for the expectations inside it; the returned warnings are not used.
    TidyWarnings(html->FileName);
}

namespace {

// A progress window that records its ticks and reports Cancel once the filter's window (the one
// with a Cancel button) has ticked cancelAfter times; at killAfter ticks it kills the process.
struct FakeProgress : TfrxProgressWindow
{
    // Kept apart from the window because the export creates and destroys windows through the
    // maker, while the test reads the counts afterwards. The log has to outlive every window that
    // refers to it.
    struct Log
    {
        // Negative values switch the two limits off. A value of 0 here means that Cancel is
        // reported from the start, before any tick.
        int cancelAfter = -1;
        int killAfter = -1;
        int ticks = 0;
        // Keeps this value until a window with a Cancel button is opened, so a test can tell that
        // the window was there.
        int maxValue = -2;
        QString message;
    };
    explicit FakeProgress(Log &log) : log(log) {}
    // The flag is set for each window on its own; a window without a Cancel button leaves the log
    // alone and its ticks are not counted.
    void Execute(int maxValue, const QString &msg, bool showCancel, bool) override
    {
        cancelling = showCancel;
        if (showCancel) {
            log.maxValue = maxValue;
            log.message = msg;
        }
    }
    void Tick() override
    {
        log.ticks += cancelling ? 1 : 0;
        // SIGKILL cannot be caught, so no destructor or exit handler runs and the files are left
        // just as the export had them at this moment.
        if (cancelling && log.killAfter >= 0 && log.ticks >= log.killAfter)
            ::raise(SIGKILL);
    }
    void SetPosition(int) override {}
    void SetMessage(const QString &) override {}
    // Asked again and again by the export, so it is worked out from the counts each time and stays
    // true once the limit is reached.
    bool Terminated() const override { return cancelling && log.cancelAfter >= 0 && log.ticks >= log.cancelAfter; }
    void Hide() override {}
    Log &log;
    bool cancelling = false;
};

// The export run by a child process, which is killed at the document's second page break.
void ExportKilledAtSecondPageBreak(TfrxHTMLExport &html, MatrixScene &scene)
{
    // The child works on its own copy of the filter and the scene; the parent's filter keeps its
    // options and can be used for the next export.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(60);
        // The alarm set above ends a child that hangs. It does so with SIGALRM, which the parent's
        // check for SIGKILL does not accept.
        FakeProgress::Log log;
        log.killAfter = 2;
        frxSetProgressWindowMaker([&] { return std::make_unique<FakeProgress>(log); });
        html.ShowProgress = true;
        // The kill comes from Tick inside this call. Should the export end without it, the child
        // leaves with _exit, which skips the test framework's own exit code, and the parent then
        // sees a normal exit and fails.
        scene.Export(html);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An assertion here returns from this helper and not from the test that called it, so the
    // test's own checks still follow.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

} // namespace

TEST(HTMLExport, CancelInTheProgressWindowEndsTheDocument)
{
    QStringList opened;
    SetDesktopOpenerForTesting([&](const QString &path) { opened << path; });
    auto report = SilentReport();
    // A document the user stopped is dropped: the old file stays.
    const struct
    {
        int cancelAfter;
        bool written;
        // The scene has two pages and the window ticks once for each. With 0 the run stops before
        // the first tick, with 1 right after it, and with -1 it goes through both and the document
        // is written.
        int ticks;
    } runs[] = {{0, false, 0}, {1, false, 1}, {-1, true, 2}};
    for (const auto &r : runs) {
        SCOPED_TRACE(r.cancelAfter);
        FakeProgress::Log log;
        log.cancelAfter = r.cancelAfter;
        frxSetProgressWindowMaker([&] { return std::make_unique<FakeProgress>(log); });
        QTemporaryDir dir;
        auto html = NewFilter(report.get());
        html->ShowProgress = true;
        html->OpenAfterExport = true;
        html->FileName = dir.filePath(QStringLiteral("p.html"));
        // Something to lose: a cancelled run has to leave these three bytes in place, and the
        // snapshot taken next also shows any new file or folder.
        WriteFileBytes(html->FileName, "old");
        const auto before = FolderBytes(dir.path());
        opened.clear();
        LinkedScene()->Export(*html);
        // The maker refers to the log of this round, so it is taken out before the round ends.
        frxSetProgressWindowMaker(nullptr);
        EXPECT_EQ(log.maxValue, 1);
        EXPECT_EQ(log.message, frxResources()->Get(QStringLiteral("ProgressWait")));
        EXPECT_EQ(log.ticks, r.ticks);
        EXPECT_EQ(opened.size(), r.written ? 1 : 0);
        // A stopped document is reported as not done.
        EXPECT_EQ(html->RunInterrupted(), !r.written);
        if (!r.written) {
            EXPECT_TRUE(FolderBytes(dir.path()) == before);
            continue;
        }
        const QByteArray out = ReadFileBytes(html->FileName);
        EXPECT_TRUE(out.contains("Page one"));
        EXPECT_TRUE(out.contains("Page two"));
        // The closing tags show that the document is complete and not merely begun.
        EXPECT_TRUE(out.endsWith("</table>\r\n</body></html>\r\n"));
        TidyWarnings(html->FileName);
    }
    SetDesktopOpenerForTesting(nullptr);
}

TEST(HTMLExport, ErrorsGoToTheReportAndLeaveFilesAlone)
{
    auto report = SilentReport();
    auto html = NewFilter(report.get());
    auto scene = LinkedScene();
    // Neither a file nor a stream.
    EXPECT_FALSE(html->Start());
    EXPECT_EQ(html->ExportedFiles()->Count(), 0);

    // A folder that does not exist: the error is listed, nothing is written.
    QTemporaryDir dir;
    // Two levels are missing, so the run would have to create folders above its output to succeed;
    // it is expected to report an error instead.
    html->FileName = dir.filePath(QStringLiteral("missing/deeper/out.html"));
    // Without pictures the document is the one file the run has to write, which is why exactly one
    // error is expected. The setting stays for the other exports of this test.
    html->ExportPictures = false;
    scene->Export(*html);
    EXPECT_EQ(report->ErrorList()->Count(), 1);
    EXPECT_FALSE(QFile::exists(html->FileName));
    EXPECT_EQ(html->ExportedFiles()->Count(), 0);

    // A target that cannot be replaced stays as it was; the frameset is still tried after a failed
    // main document.
    report->ErrorList()->Clear();
    const QString target = dir.filePath(QStringLiteral("kept.html"));
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/")));  // a folder where the file should go
    html->FileName = target;
    scene->Export(*html);
    EXPECT_EQ(report->ErrorList()->Count(), 1);
    EXPECT_TRUE(QFileInfo(target).isDir());

    // Raised again when the report asks for it.
    report->EngineOptions()->NewSilentMode = simReThrow;
    // The folder missing/ still does not exist, so this is the same failure as the first one, now
    // expected as an exception instead of an entry in the list.
    html->FileName = dir.filePath(QStringLiteral("missing/out.html"));
    EXPECT_THROW(scene->Export(*html), Exception);
}

// Over the files of an earlier run, a run that fails (the disk full after its pictures, or at its
// first picture) keeps every old file byte for byte and leaves no file or folder of its own; the
// pictures go in with the documents or not at all.
TEST(HTMLExport, AFailedRunKeepsTheOldPicturesAndLeavesNoNewOnes)
{
    auto report = SilentReport();
    // The new run: other pictures, and one more than the old run had.
    auto newScene = [] {
        SceneBuilder b;
        b.Memo(0, 0, 200, 20, QStringLiteral("New page one"));
        b.Picture(0, 30, 40, 12);
        b.Picture(60, 30, 12, 40);
        b.NewPage();
        b.Memo(0, 0, 200, 20, QStringLiteral("New page two"));
        b.Picture(0, 30, 20, 20);
        return std::move(b.Scene);
    };
    for (const bool multipage : {false, true}) {
        for (const bool navigator : {false, true}) {
            SCOPED_TRACE(QStringLiteral("multipage %1 navigator %2").arg(multipage).arg(navigator).toStdString());
            auto html = NewFilter(report.get());
            html->Multipage = multipage;
            html->Navigator = navigator;
            // The sizes of the new run's files.
            QTemporaryDir sizes;
            // A complete run in a folder of its own, done to learn the sizes. It uses the same
            // options as the failing runs below, since these decide which documents are written.
            html->FileName = sizes.filePath(QStringLiteral("out.html"));
            newScene()->Export(*html);
            qint64 largestPicture = 0, smallestDocument = std::numeric_limits<qint64>::max();
            // The snapshot pairs each name with its bytes; entries with other endings, such as the
            // folder, are passed over.
            for (const auto &[name, bytes] : FolderBytes(sizes.path())) {
                if (name.endsWith(QLatin1String(".png")))
                    largestPicture = std::max<qint64>(largestPicture, bytes.size());
                else if (name.endsWith(QLatin1String(".html")))
                    smallestDocument = std::min<qint64>(smallestDocument, bytes.size());
            }
            // Room for the pictures and all of a document but its last bytes.
            const qint64 nearlyAll = smallestDocument - 1;
            // Each picture has to fit into the room and no document may. If the smallest document
            // has 900 bytes, the room is 899 and the run gets past its pictures before it fails.
            ASSERT_LT(largestPicture, nearlyAll);

            for (const qint64 room : {nearlyAll, qint64(0)}) {
                SCOPED_TRACE(room);
                QTemporaryDir dir;
                html->FileName = dir.filePath(QStringLiteral("out.html"));
                // Room 0 starts from an empty folder: the first picture fails.
                if (room > 0) {
                    // The earlier run, made with the same filter and the same options, so that the
                    // new run aims at the very names it left.
                    LinkedScene()->Export(*html);
                    ASSERT_EQ(report->ErrorList()->Count(), 0) << report->ErrorList()->Text().toStdString();
                }
                const auto before = FolderBytes(dir.path());
                {
                    // The fault holds just within these braces; the snapshot and the next round's
                    // earlier run need a disk that works.
                    ScopedSafeFileFault full({room});
                    newScene()->Export(*html);
                }
                EXPECT_GE(report->ErrorList()->Count(), 1);
                // The report has to give the system's own reason, and not merely say that
                // something failed. The text comes from strerror, so the check does not depend on
                // the language in use.
                EXPECT_TRUE(report->ErrorList()->Text().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
                    << report->ErrorList()->Text().toStdString();
                // Emptied after the checks, because the next round asserts that its earlier run
                // brought no errors.
                report->ErrorList()->Clear();
                const auto after = FolderBytes(dir.path());
                QStringList names;
                for (const auto &entry : after)
                    names << entry.first;
                // Compares names and contents together. On failure the names found are printed, as
                // the bytes would be of little use.
                EXPECT_TRUE(after == before) << names.join(u' ').toStdString();
                EXPECT_EQ(html->ExportedFiles()->Count(), 0);
            }
        }
    }
}

// A program killed in the middle of an export (two pages' pictures written, the document half
// written) leaves the export folder as it was: an earlier run's files byte for byte, nothing more.
TEST(HTMLExport, AKilledRunLeavesTheExportFolderAsItWas)
{
    for (const bool earlierRun : {true, false}) {
        SCOPED_TRACE(earlierRun);
        QTemporaryDir dir;
        auto report = SilentReport();
        auto html = NewFilter(report.get());
        html->FileName = dir.filePath(QStringLiteral("out.html"));
        // A file the export has no part in, so that the folder is not empty even without an
        // earlier run.
        WriteFileBytes(dir.filePath(QStringLiteral("notes.txt")), "the user's");
        if (earlierRun) {
            LinkedScene()->Export(*html);
            ASSERT_EQ(report->ErrorList()->Count(), 0) << report->ErrorList()->Text().toStdString();
        }
        const auto before = FolderBytes(dir.path());
        // Makes sure that the starting point is the one meant: with an earlier run its second
        // picture is there, without one it is not.
        ASSERT_EQ(before.count(QStringLiteral("out.files/img1.png")), earlierRun ? 1u : 0u);

        SceneBuilder b;
        for (int page = 0; page < 3; ++page) {
            // The first page is made by the first Memo; calling NewPage for it as well would put
            // an empty page in front.
            if (page > 0)
                b.NewPage();
            b.Memo(0, 0, 200, 20, QStringLiteral("New page %1").arg(page + 1));
            // The sizes grow with the page number, 20, 21 and 22 pixels, and differ from those of
            // the earlier run, so a picture of the new run under an old name would show.
            b.Picture(0, 30, 20 + page, 12);
            b.Picture(60, 30, 12, 20 + page);
        }
        ExportKilledAtSecondPageBreak(*html, *b.Scene);
        const auto after = FolderBytes(dir.path());
        QStringList names;
        for (const auto &entry : after)
            names << entry.first;
        EXPECT_TRUE(after == before) << names.join(u' ').toStdString();
    }
}

// A run of more pictures than the process may at first hold files open still goes out whole.
TEST(HTMLExport, MorePicturesThanOpenFilesAllowed)
{
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // A process may raise its soft limit up to the hard one, so the test needs a hard limit with
    // room for the 301 files of this run.
    if (saved.rlim_max < 1024)
        GTEST_SKIP() << "hard limit of open files " << saved.rlim_max;
    SceneBuilder b;
    const int pictures = 300;
    // Rows of twenty, 10 apart, with pictures 8 wide and high, so none overlap: number 25 goes to
    // (50, 10).
    for (int i = 0; i < pictures; ++i)
        b.Picture((i % 20) * 10, (i / 20) * 10, 8, 8);
    auto report = SilentReport();
    auto html = NewFilter(report.get());
    QTemporaryDir dir;
    html->FileName = dir.filePath(QStringLiteral("many.html"));
    struct rlimit low = saved;
    // Just the soft limit goes down. The hard one stays, as a process without privileges could not
    // raise it again for the tests that follow.
    low.rlim_cur = 128;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // The limit is put back straight after the export and before the checks, so a failing check
    // cannot leave it low.
    b.Scene->Export(*html);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(report->ErrorList()->Count(), 0) << report->ErrorList()->Text().toStdString();
    // The pictures and the one document.
    EXPECT_EQ(html->ExportedFiles()->Count(), pictures + 1);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("many.files/img%1.png").arg(pictures - 1))));
}

// A run of more pictures than the process may ever hold files open (soft and hard limit 64) goes
// out whole: the run holds only a few files open at a time.
TEST(HTMLExport, AHundredPicturesUnderAHardLimitOf64OpenFiles)
{
    // Made outside the limited run, so the folder is still there afterwards and its contents can
    // be counted without the limit.
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("many.html"));
    const int pictures = 100;
    // The function reports through its return value and stderr instead of through expectations: 0
    // when there were no errors and all 101 files are listed, 1 otherwise.
    const int answer = RunUnderOpenFileLimit(64, [&] {
        SceneBuilder b;
        for (int i = 0; i < pictures; ++i)
            b.Picture((i % 20) * 10, (i / 20) * 10, 8, 8);
        auto report = SilentReport();
        auto html = NewFilter(report.get());
        html->FileName = fileName;
        b.Scene->Export(*html);
        const QString errors = report->ErrorList()->Text();
        if (!errors.isEmpty())
            std::fprintf(stderr, "%s\n", errors.toLocal8Bit().constData());
        return errors.isEmpty() && html->ExportedFiles()->Count() == pictures + 1 ? 0 : 1;
    });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("many.files"))).entryList(QDir::Files).size(), pictures);
    EXPECT_TRUE(QFile::exists(fileName));
}

namespace {

// Pictures over pages, each of a size of its own (seed varies the run).
std::unique_ptr<MatrixScene> PicturesScene(int pictures, int pages, int seed)
{
    SceneBuilder b;
    // Rounded up, so the last page may hold fewer: 60 pictures over 2 pages give 30 each, 40 over
    // 20 give 2, and 3 over 3 give 1. The number of pages must not be 0.
    const int perPage = (pictures + pages - 1) / pages;
    for (int i = 0; i < pictures; ++i) {
        const int j = i % perPage;
        // The first page comes from Picture itself, so a new one is opened just when the position
        // on the page starts again after that.
        if (i > 0 && j == 0)
            b.NewPage();
        // Widths run from 4 to 10 and heights from 4 to 8, so a step of 12 keeps the pictures
        // apart. The seed shifts both: the first picture is 4 by 4 with seed 0 and 5 by 5 with
        // seed 1, so two runs differ under the same file names.
        b.Picture((j % 16) * 12, (j / 16) * 12, 4 + (i + seed) % 7, 4 + seed % 5);
    }
    return std::move(b.Scene);
}

QStringList Names(const std::map<QString, QByteArray> &entries)
{
    QStringList names;
    for (const auto &entry : entries)
        names << entry.first;
    return names;
}

} // namespace

// A disk that fills at any step while the run's files go in (an earlier multi-page run of three
// pictures in the folder, a new run of many): either the new run is there whole, or the box says
// the run failed and the earlier run is there byte for byte with nothing of the new one.
TEST(HTMLExport, AFullDiskAtAnyStepOfPuttingTheRunInPlace)
{
    SmallFileSystem disk(QStringLiteral("ext2"), 2048);
    REQUIRE_SMALL_FILE_SYSTEM(disk);
    auto report = SilentReport();
    const QString folder = disk.FilePath(QStringLiteral("export"));
    for (const bool navigator : {false, true}) {
        SCOPED_TRACE(navigator);
        auto html = NewFilter(report.get());
        html->Multipage = true;
        html->Navigator = navigator;
        // Sets FileName on the shared filter each time, so the runs differ in folder and scene and
        // in none of the options.
        const auto exportInto = [&](const QString &into, int pictures, int pages, int seed) {
            html->FileName = into + QStringLiteral("/out.html");
            PicturesScene(pictures, pages, seed)->Export(*html);
        };
        // The new run alone, as it is when it goes in whole.
        QTemporaryDir reference;
        // The same scene as each new run below, 60 pictures on 2 pages with seed 1; the comparison
        // holds only while these numbers agree.
        exportInto(reference.path(), 60, 2, 1);
        ASSERT_EQ(report->ErrorList()->Count(), 0) << report->ErrorList()->Text().toStdString();
        const auto newRun = FolderBytes(reference.path());
        // Gives each round the same start: the folder is emptied, three pictures on three pages
        // are exported into it and the result is returned as a snapshot. It uses EXPECT
        // throughout, because an ASSERT cannot be used in a function that returns a value.
        const auto earlierRun = [&] {
            QDir(folder).removeRecursively();
            EXPECT_TRUE(QDir().mkpath(folder));
            exportInto(folder, 3, 3, 0);
            EXPECT_EQ(report->ErrorList()->Count(), 0) << report->ErrorList()->Text().toStdString();
            return FolderBytes(folder);
        };
        // The steps of putting the run in place: each gives a file a name in a folder.
        int steps = 0;
        earlierRun();
        {
            // A first pass without any failure, which counts how often a file is given a name; the
            // loop below then fills the disk at each of these moments in turn.
            SafeFileFault counting;
            counting.beforeNaming = [&] { ++steps; };
            ScopedSafeFileFault installed(counting);
            exportInto(folder, 60, 2, 1);
        }
        // At least the 60 pictures have to be counted, or the hook was not called where the test
        // needs it.
        ASSERT_GT(steps, 60);
        int failed = 0;
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE(step);
            const auto before = earlierRun();
            {
                int at = 0;
                SafeFileFault full;
                full.beforeNaming = [&] {
                    // The comparison is true just once in a run, so the disk is filled at that
                    // step and stays full for the rest of it.
                    if (at++ == step)
                        disk.Fill();
                };
                ScopedSafeFileFault installed(full);
                exportInto(folder, 60, 2, 1);
            }
            // Space has to be free again before the next round can lay down its earlier run.
            disk.Unfill();
            const auto after = FolderBytes(folder);
            // Both outcomes are allowed, a failed run or a complete one, and the error list
            // decides which set of files is expected.
            if (report->ErrorList()->Count() > 0) {
                ++failed;
                EXPECT_TRUE(report->ErrorList()->Text().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
                    << report->ErrorList()->Text().toStdString();
                EXPECT_TRUE(after == before) << Names(after).join(u' ').toStdString();
                EXPECT_EQ(html->ExportedFiles()->Count(), 0);
                report->ErrorList()->Clear();
                continue;
            }
            // The new run replaces files of the same name and leaves the others: the earlier run
            // had three pages and the new one has two, so the earlier 3.html is still expected.
            auto expected = before;
            for (const auto &[name, bytes] : newRun)
                expected[name] = bytes;
            EXPECT_TRUE(after == expected) << Names(after).join(u' ').toStdString();
        }
        // The disk filled before the names were all there failed the run; after, it did not matter.
        EXPECT_GT(failed, 0);
        EXPECT_LT(failed, steps);
    }
}

// What killed runs left (on FAT every file of a run has its name from the start; elsewhere the
// run's later pictures are named as soon as they are written) goes when the next run of that name
// starts; the user's own files stay.
TEST(HTMLExport, AnExportRemovesWhatKilledRunsLeft)
{
    static const QRegularExpression temporaryForm(QStringLiteral("\\.~kln[0-9a-z]{10}$"));
    for (const bool fat : {false, true}) {
        SCOPED_TRACE(fat);
        QTemporaryDir plain;
        std::unique_ptr<FolderWithoutUnnamedFiles> disk;
        QString folder = plain.path();
        if (fat) {
            disk = std::make_unique<FolderWithoutUnnamedFiles>();
            REQUIRE_SMALL_FILE_SYSTEM(*disk);
            folder = disk->Path();
        }
        auto report = SilentReport();
        auto html = NewFilter(report.get());
        html->FileName = folder + QStringLiteral("/out.html");
        // Names close to those the export uses for its temporary files. The last has the very form
        // of one, but it belongs to other.html, so a run that writes out.html must leave it.
        for (const char *name : {"notes.txt", "img0.png.tmp12", "other.html.~klnabcdef0000"})
            WriteFileBytes(folder + u'/' + QLatin1String(name), "the user's");
        // Twenty pictures on each of three pages, so a good number of pictures has been written
        // when the second page break comes.
        ExportKilledAtSecondPageBreak(*html, *PicturesScene(60, 3, 0));
        const QStringList left = Names(FolderBytes(folder)).filter(temporaryForm);
        EXPECT_GE(left.size(), fat ? 2 : 1) << left.join(u' ').toStdString();

        // The same file name as the killed run, which is what makes the leftovers its own.
        LinkedScene()->Export(*html);
        EXPECT_EQ(report->ErrorList()->Count(), 0) << report->ErrorList()->Text().toStdString();
        QStringList names = Names(FolderBytes(folder));
        names.sort();
        EXPECT_EQ(names, (QStringList{"img0.png.tmp12", "notes.txt", "other.html.~klnabcdef0000", "out.files/",
                                      "out.files/img0.png", "out.files/img1.png", "out.html"}));
    }
}

// A file name with wildcard characters: the run removes what killed runs of that name left, and
// no other file's.
TEST(HTMLExport, ANameWithWildcardCharactersRemovesOnlyItsOwnLeftovers)
{
    // Read as a wildcard pattern, r[1].html stands for r1.html and does not match itself. A
    // clean-up that used the name as a pattern would take the other file's leftover and miss its
    // own, the reverse of what is checked below.
    QTemporaryDir dir;
    WriteFileBytes(dir.filePath(QStringLiteral("r[1].html.~kln0000000000")), "a killed run's");
    WriteFileBytes(dir.filePath(QStringLiteral("r1.html.~kln0000000000")), "another file's");
    auto report = SilentReport();
    auto html = NewFilter(report.get());
    html->FileName = dir.filePath(QStringLiteral("r[1].html"));
    LinkedScene()->Export(*html);
    EXPECT_EQ(report->ErrorList()->Count(), 0) << report->ErrorList()->Text().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("r[1].html.~kln0000000000"))));
    EXPECT_EQ(ReadFileBytes(dir.filePath(QStringLiteral("r1.html.~kln0000000000"))), "another file's");
}

// Two exports at once into one folder, of the same file or of another one: neither takes the
// files of the other that wait to be put in place (those past the ones a run holds open), and
// each goes in whole (the same file: the one put in place last).
TEST(HTMLExport, TwoExportsAtOnceIntoOneFolder)
{
    // One export alone in a folder of its own, as the measure for what the same export has to
    // leave when another one runs in between.
    const auto reference = [](const QString &name, int seed) {
        QTemporaryDir dir;
        auto report = SilentReport();
        auto html = NewFilter(report.get());
        html->Multipage = true;
        html->FileName = dir.filePath(name);
        PicturesScene(40, 20, seed)->Export(*html);
        EXPECT_EQ(report->ErrorList()->Count(), 0) << report->ErrorList()->Text().toStdString();
        return FolderBytes(dir.path());
    };
    for (const char *second : {"out.html", "other.html"}) {
        SCOPED_TRACE(second);
        QTemporaryDir dir;
        auto report = SilentReport();
        auto html = NewFilter(report.get());
        html->Multipage = true;
        html->FileName = dir.filePath(QStringLiteral("out.html"));
        auto otherReport = SilentReport();
        // A report and a filter of its own, so the errors and the state of the two runs stay
        // apart.
        auto other = NewFilter(otherReport.get());
        other->Multipage = true;
        other->FileName = dir.filePath(QLatin1String(second));
        // The second export runs whole while the first is past the files it holds open.
        int steps = 0;
        bool inside = false;
        SafeFileFault hook;
        // The hook is also called for the files of the inner export. The flag is set before that
        // export begins, so it is started once and does not start itself again.
        hook.beforeNaming = [&] {
            // The first export has 40 pictures and 20 pages, so at the 25th naming it is well
            // under way and still has files to place.
            if (!inside && ++steps == 25) {
                inside = true;
                PicturesScene(40, 20, 1)->Export(*other);
            }
        };
        {
            const ScopedSafeFileFault installed(hook);
            PicturesScene(40, 20, 0)->Export(*html);
        }
        // If the 25th naming had not come, the second export would not have run and the comparison
        // would prove nothing.
        ASSERT_TRUE(inside);
        EXPECT_EQ(otherReport->ErrorList()->Count(), 0) << otherReport->ErrorList()->Text().toStdString();
        EXPECT_EQ(report->ErrorList()->Count(), 0) << report->ErrorList()->Text().toStdString();
        // The first export ends last, so for the same file its version, seed 0, is the one
        // expected. Both runs write the same set of names, and nothing of the other is left.
        auto expected = reference(QStringLiteral("out.html"), 0);
        // With another file name the two sets have no name in common, and merge puts them together
        // into one expected folder.
        if (QLatin1String(second) != QLatin1String("out.html"))
            expected.merge(reference(QLatin1String(second), 1));
        const auto after = FolderBytes(dir.path());
        EXPECT_TRUE(after == expected) << Names(after).join(u' ').toStdString();
    }
}

// A report with pictures exported to a stick as Linux mounts it through FUSE (exFAT, FAT, NTFS):
// the first export, whose ".files" folder is new, and one over it, each of more files than a run
// holds open, go in whole and leave nothing else.
TEST(HTMLExport, ExportsToSticksThroughFuse)
{
    auto report = SilentReport();
    auto html = NewFilter(report.get());
    html->Multipage = true;
    // Made with seed 1, the seed of the second export below, because that one writes over the
    // first under the same names.
    QTemporaryDir reference;
    html->FileName = reference.filePath(QStringLiteral("report.html"));
    PicturesScene(30, 3, 1)->Export(*html);
    ASSERT_EQ(report->ErrorList()->Count(), 0) << report->ErrorList()->Text().toStdString();
    const auto expected = FolderBytes(reference.path());
    for (const char *type : {"exfat", "fusefat", "ntfs"}) {
        SCOPED_TRACE(type);
        SmallFileSystem stick(QString::fromLatin1(type), 16384);
        REQUIRE_SMALL_FILE_SYSTEM(stick);
        html->FileName = stick.FilePath(QStringLiteral("report.html"));
        // Seed 0 goes to the empty stick and seed 1 over it. Thirty pictures and three pages make
        // more than thirty files each time.
        for (const int seed : {0, 1}) {
            PicturesScene(30, 3, seed)->Export(*html);
            EXPECT_EQ(report->ErrorList()->Count(), 0) << report->ErrorList()->Text().toStdString();
            // Emptied so that an error of the first export is not counted again for the second or
            // for the next file system.
            report->ErrorList()->Clear();
        }
        const auto after = FolderBytes(stick.Path());
        EXPECT_TRUE(after == expected) << Names(after).join(u' ').toStdString();
    }
}

namespace {

// Message boxes recorded with whether a progress window was open at the time.
struct PromptsBesideProgress : TfrxReportPrompts
{
    // Puts itself in as the receiver of message boxes and takes itself out when destroyed, so it
    // must be a local whose life covers the export.
    explicit PromptsBesideProgress(const int &open) : open(open) { frxSetReportPrompts(this); }
    ~PromptsBesideProgress() override { frxSetReportPrompts(nullptr); }
    TfrxPromptButton MessageBox(const QString &text, const QString &, TfrxPromptIcon, unsigned) override
    {
        boxes << text;
        // The count is read at the moment of the box; read after the export it would be 0 in any
        // case.
        withProgress << (open > 0);
        return mbOk;
    }
    bool PasswordPrompt(QString &) override { return false; }
    // A reference to the test's counter, so it follows the windows that open and close after this
    // object was made.
    const int &open;
    QStringList boxes;
    QList<bool> withProgress;
};

// Counts itself as open from construction to destruction, so the counter tells how many windows
// exist and not whether Hide was called.
struct CountedProgress : FakeProgress
{
    CountedProgress(Log &log, int &open) : FakeProgress(log), open(open) { ++open; }
    ~CountedProgress() override { --open; }
    int &open;
};

} // namespace

// The error box of a failed document comes after the progress window has closed, so that nothing
// hides it.
TEST(HTMLExport, TheErrorBoxComesAfterTheProgressWindow)
{
    int open = 0;
    FakeProgress::Log log;
    frxSetProgressWindowMaker([&] { return std::make_unique<CountedProgress>(log, open); });
    PromptsBesideProgress prompts(open);
    auto report = SilentReport();
    // Overrides the silent mode set by SilentReport, as errors would otherwise go to the list and
    // no box would come.
    report->EngineOptions()->NewSilentMode = simMessageBoxes;
    auto html = NewFilter(report.get());
    html->ShowProgress = true;
    QTemporaryDir dir;
    html->FileName = dir.filePath(QStringLiteral("missing/out.html"));
    LinkedScene()->Export(*html);
    frxSetProgressWindowMaker(nullptr);
    // An assertion, since the next line reads the first box and must not do so when there is none.
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_TRUE(prompts.boxes[0].contains(html->FileName)) << prompts.boxes[0].toStdString();
    EXPECT_EQ(prompts.withProgress, QList<bool>{false});
    EXPECT_EQ(open, 0);
    EXPECT_EQ(log.maxValue, 1);  // the window was there
}

// ---- the options dialog ------------------------------------------------------------------------

TEST(HTMLExportDialog, EveryControlLoadsAndStores)
{
    auto report = SilentReport();
    ScriptedUi ui;
    TfrxHTMLExport html(nullptr);
    html.Report = report.get();
    EXPECT_EQ(html.GetDescription(), frxResources()->Get(QStringLiteral("HTMLexport")));
    EXPECT_EQ(html.DefaultExt, QStringLiteral(".html"));
    // The names the class publishes as properties; each option below has to be among them.
    const QStringList names = support::PublishedNames(TfrxHTMLExport::StaticClass());
    for (const char *name : {"ExportStyles", "ExportPictures", "PictureType", "PicsInSameFolder", "FixedWidth", "Centered",
                             "Background", "EmptyLines", "Multipage", "Navigator", "AbsLinks", "MozillaFrames",
                             "OpenAfterExport", "Print", "URLTarget", "HTMLDocumentBegin", "HTMLDocumentBody",
                             "HTMLDocumentEnd"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;

    // Defaults in, everything flipped out; PNG shows as "JPEG".
    ui.ExpectModal([](QDialog &d) {
        // The scripted step gets the plain dialog; the cast is good because the filter under test
        // opens this one here.
        auto &dialog = static_cast<TfrxHTMLExportDialog &>(d);
        // At least the designed size; larger where the language's texts need it.
        EXPECT_GE(d.width(), 290);
        EXPECT_GE(d.height(), 302);
        EXPECT_TRUE(dialog.StylesCB->isChecked());
        EXPECT_FALSE(dialog.PicsSameCB->isChecked());
        EXPECT_TRUE(dialog.FixWidthCB->isChecked());
        EXPECT_FALSE(dialog.NavigatorCB->isChecked());
        EXPECT_FALSE(dialog.MultipageCB->isChecked());
        EXPECT_FALSE(dialog.BackgrCB->isChecked());
        EXPECT_FALSE(dialog.OpenCB->isChecked());
        EXPECT_EQ(dialog.PicturesCB->currentText(), QStringLiteral("JPEG"));
        EXPECT_EQ(dialog.PicturesCB->count(), 4);
        d.grab().save(QStringLiteral(KILNAR_ARTEFACTS_DIR "/html-export-dialog.png"));
        // Each box is turned over instead of being set to a fixed value, so each option has to
        // change and one that is not stored shows after ShowModal.
        for (QCheckBox *box : {dialog.StylesCB, dialog.PicsSameCB, dialog.FixWidthCB, dialog.NavigatorCB,
                               dialog.MultipageCB, dialog.BackgrCB, dialog.OpenCB})
            box->setChecked(!box->isChecked());
        dialog.GroupPageRange->PageNumbersE->setText(QStringLiteral("1,3-4"));
        dialog.GroupPageRange->PageNumbersRB->setChecked(true);
        return 1;
    });
    // The answer for the save dialog that follows an accepted options dialog. The steps are laid
    // down before ShowModal, as that call runs through both dialogs before it returns.
    ui.ExpectSaveFile(QStringLiteral("/tmp/chosen.html"));
    // ShowModal gives 1 when the user went through with it and 2 when either dialog was cancelled.
    EXPECT_EQ(html.ShowModal(), 1);
    EXPECT_FALSE(html.ExportStyles);
    EXPECT_TRUE(html.PicsInSameFolder);
    EXPECT_FALSE(html.FixedWidth);
    EXPECT_TRUE(html.Navigator && html.Multipage && html.Background && html.OpenAfterExport);
    // The list was not touched, yet the type changes: the default was shown as JPEG, and the entry
    // shown is what gets stored.
    EXPECT_EQ(html.PictureType, int(gpJPG));
    EXPECT_TRUE(html.ExportPictures);
    EXPECT_EQ(html.PageNumbers, QStringLiteral("1,3-4"));
    EXPECT_EQ(html.FileName, QStringLiteral("/tmp/chosen.html"));
    // The proposed name is the report's template name, Kiln.fr3, with the filter's extension.
    EXPECT_EQ(ui.Prompts().last().file.fileName, QStringLiteral("Kiln.html"));

    // The picture list both ways, then a cancelled save dialog.
    const struct
    {
        // Each row gives the state going in, the entry shown, the entry chosen and the state
        // coming out. The entries are 0 for no pictures, 1 JPEG, 2 BMP and 3 GIF, so choosing 3
        // gives gpGIF; choosing 0 switches pictures off and leaves the type at gpPNG.
        bool pictures;
        int type;
        const char *shown;
        int chosen;
        bool picturesAfter;
        int typeAfter;
    } lists[] = {{false, gpBMP, "", 2, true, gpBMP}, {true, gpBMP, "BMP", 3, true, gpGIF},
                 {true, gpGIF, "GIF", 0, false, gpPNG}, {true, gpJPG, "JPEG", 1, true, gpJPG}};
    for (const auto &l : lists) {
        html.ExportPictures = l.pictures;
        html.PictureType = l.type;
        ui.ExpectModal([&](QDialog &d) {
            auto &dialog = static_cast<TfrxHTMLExportDialog &>(d);
            // Entry 0, which stands for no pictures, is compared as an empty text, so its wording
            // in the current language does not matter.
            EXPECT_EQ(dialog.PicturesCB->currentIndex() == 0 ? QString() : dialog.PicturesCB->currentText(),
                      QString::fromLatin1(l.shown));
            // The page numbers typed in the first dialog are offered again in each later one.
            EXPECT_EQ(dialog.GroupPageRange->PageNumbersE->text(), QStringLiteral("1,3-4"));
            dialog.PicturesCB->setCurrentIndex(l.chosen);
            return 1;
        });
        // No file name means that the user cancels the save dialog. The call then gives 2, but
        // what was chosen in the options dialog has been stored already, as the next checks show.
        ui.ExpectSaveFile(std::nullopt);
        EXPECT_EQ(html.ShowModal(), 2);
        EXPECT_EQ(html.ExportPictures, l.picturesAfter);
        EXPECT_EQ(html.PictureType, l.typeAfter);
    }
    // Escape cancels at once; a stream needs no dialog.
    ui.ExpectModal([](QDialog &d) {
        // The key closes the dialog as rejected, and its result is passed on as the answer. No
        // save dialog is scripted here because none may follow.
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
    });
    EXPECT_EQ(html.ShowModal(), 2);
    TMemoryStream stream;
    // With a stream there is no file name to ask for: the call gives 1 at once, and no dialog is
    // scripted for it.
    html.Stream = &stream;
    EXPECT_EQ(html.ShowModal(), 1);
    ui.VerifyAndClear();
}
