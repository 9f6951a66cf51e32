// Prepared-report files on a tiny hand-built report: its bytes, the file read by tools of others,
// a round trip, partial loading, compressed files, and damaged or missing files and failed saves
// that must lose nothing. The engine's fixtures make the round trip in PreviewFixturesTest.

#include "report/preview/tests/PreparedFilesKit.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/rtl/ClassesErrors.h"
#include "platform/testmain/TestTools.h"
#include "report/core/GZip.h"
#include "report/core/GZipCompressor.h"
#include "report/core/ReportOptions.h"
#include "report/core/Resources.h"
#include "report/core/tests/support/TraceWriter.h"

using namespace kit;

namespace {

// The texts of the tiny report's memo, one per page: the four languages, quotes, ampersands,
// angle brackets and line breaks.
const QStringList MemoTexts = {
    QStringLiteral("Температура \"сушки\" & влажность\r\nстрока <2>"),
    QStringLiteral("Trocknungsöfen „Größe“ & 'Maß'\r\n\r\nEnde"),
    QStringLiteral("Séchage « bois » & l’été\ncœur"),
    QStringLiteral("Kiln \"A\" & <B>\rdone"),
};

// Saves a four-page report in the prepared-report format and loads it back, whole, in part,
// compressed, cut short or damaged. Tiny builds the report in the fixture's own store and must run
// first in a test; SaveBytes and LoadBytes then carry the file as bytes, and LoadedReport reads it
// into a second, independent report. Snapshot stands for the content of a store: equal snapshots
// before and after show that a round trip kept the pages or that a failed load left them alone.
// The failure tests load into the filled store itself, so that there is something to lose.
class PreparedFiles : public Store
{
protected:
    // Four pages of one design page: a band with a memo and a picture, an outline of two levels,
    // two anchors and two logical numbering groups.
    void Tiny()
    {
        // Quotes, an ampersand and angle brackets make the report settings need escaping in the
        // file, just as the memo texts do.
        report->ReportOptions()->Name = QStringLiteral("Сушка & \"печь\" <1>");
        report->PreviewOptions()->OutlineVisible = true;
        report->PreviewOptions()->OutlineWidth = 180;
        page = DesignPage(QStringLiteral("Page1"));
        band = Make<TfrxMasterData>(page, QStringLiteral("MasterData1"), 0, 20, 700, 60);
        memo = Make<TfrxMemoView>(band, QStringLiteral("Memo1"), 10, 5, 300, 40);
        picture = Make<TfrxPictureView>(band, QStringLiteral("Picture1"), 400, 5, 20, 20);
        pages()->Initialize();
        pages()->AddSourcePage(page);
        pages()->BeginPass();
        TfrxCustomOutline *outline = pages()->Outline();
        outline->LevelRoot();
        for (int p = 0; p < MemoTexts.size(); ++p) {
            // The reset comes before the third page is added, so pages 0 and 1 number as one group
            // and pages 2 and 3 as the next.
            if (p == 2)
                pages()->ResetLogicalPageNumber();
            pages()->AddPage(page);
            memo->SetText(MemoTexts[p]);
            // Kept as the memo returns it, not as it was set: Text() ends the lines with CR LF,
            // the last one too, whatever breaks MemoTexts holds.
            printed << memo->Text();
            // Pictures are loaded for pages 0 and 2 only; pages 1 and 3 print the one still in the
            // object. Four printed pictures thus make two entries in the picture cache.
            if (p == 0)
                LoadPicture(picture, ReadFile(QStringLiteral(KILNAR_SOURCE_DIR "/report/core/tests/fixtures/pictures/tiny.bmp")));
            if (p == 2)
                LoadPicture(picture, ReadFile(QStringLiteral(KILNAR_SOURCE_DIR "/report/core/tests/fixtures/pictures/tiny.png")));
            pages()->AddObject(band);
            outline->AddItem(QStringLiteral("Seite %1 & \"mehr\"").arg(p + 1), 20);
            // The level goes up again after p = 1 and p = 3, so the four outline items come in two
            // pairs.
            if (p % 2 == 1)
                outline->LevelUp();
            // Each anchor is added at another, fractional height: 20.5, 21.5, 22.5 and 23.5.
            engine()->CurY = 20.5 + p;
            pages()->AddAnchor(QStringLiteral("anchor%1").arg(p));
        }
        pages()->ResetLogicalPageNumber();
        pages()->Finish();
    }

    // The same store in a new report read from bytes.
    std::unique_ptr<TfrxReport> LoadedReport(const QByteArray &bytes, bool partial = false)
    {
        // The caller owns the report and has to keep it for as long as it uses the pages taken
        // from it with PagesOf.
        auto loaded = std::make_unique<TfrxReport>(nullptr);
        LoadBytes(loaded->PreviewPages(), bytes, partial);
        return loaded;
    }
    // The cast is unchecked: it holds only for a report whose preview pages are a
    // TfrxPreviewPages.
    static TfrxPreviewPages *PagesOf(TfrxReport *report) { return static_cast<TfrxPreviewPages *>(report->PreviewPages()); }

    TfrxReportPage *page = nullptr;
    TfrxMasterData *band = nullptr;
    TfrxMemoView *memo = nullptr;
    TfrxPictureView *picture = nullptr;
    QStringList printed; // the memo's text on each page
};

} // namespace

TEST_F(PreparedFiles, TinyReportIsWrittenByteForByte)
{
    Tiny();
    const QByteArray bytes = SaveBytes(pages());
    // The golden file fixes the whole output; the checks below name single rules of the format, so
    // that a break in one of them can be told from the test's message.
    const support::GoldenResult golden = support::CompareGolden(QStringLiteral(KILNAR_TEST_DIR "/golden"),
                                                                QStringLiteral("tiny-prepared"), QString::fromUtf8(bytes));
    EXPECT_TRUE(golden.equal) << "file differs from " << golden.goldenPath.toStdString() << "; actual in "
                              << golden.actualPath.toStdString();

    // The file is one line. The memo texts contain CR and LF, so these can't stand in it as raw
    // characters and must be written as references.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><preparedreport>"));
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains('\r'));
    EXPECT_TRUE(bytes.contains("<dictionary><b1 name=\"Page0.MasterData1\"/><m1 name=\"Page0.Memo1\"/>"
                               "<p1 name=\"Page0.Picture1\"/></dictionary>"));
    EXPECT_TRUE(bytes.contains("<report><TfrxReport DotMatrixReport=\"0\" PreviewOptions.OutlineVisible=\"1\" "
                               "PreviewOptions.OutlineWidth=\"180\" ReportOptions.Name=\"Сушка &#38; &#34;печь&#34; "
                               "&#60;1&#62;\"/></report>"));
    // Pages from the third on were made Unloadable.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(ElementText(element(p)).startsWith(QStringLiteral("<page0 ld=\"0\">")), p >= 2) << p;
    // Counted over the whole file, so the mark appears on pages 2 and 3 and nowhere else.
    EXPECT_EQ(bytes.count("<page0 ld=\"0\">"), 2);
}

TEST_F(PreparedFiles, TextsPicturesAndAliasesSurviveARoundTrip)
{
    Tiny();
    const QStringList before = Snapshot(pages());
    const QByteArray bytes = SaveBytes(pages());
    std::unique_ptr<TfrxReport> loaded = LoadedReport(bytes);
    TfrxPreviewPages *again = PagesOf(loaded.get());

    ASSERT_EQ(again->GetCount(), 4);
    for (int p = 0; p < 4; ++p) {
        // Looked up by name on the rebuilt page, so the test also shows that the name came back
        // through the alias in the dictionary.
        auto *text = static_cast<TfrxMemoView *>(again->GetPage(p)->FindObject(QStringLiteral("Memo1")));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->Text(), printed[p]) << p;
    }
    // The alias leads to the design object, not to a printed copy: from the memo through its band
    // to the source page of the loaded store.
    TfrxComponent *m1 = again->Dictionary()->GetObject(QStringLiteral("m1"));
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ(m1->Name(), u"Memo1");
    EXPECT_EQ(m1->Parent()->Parent(), again->SourcePage(0));
    EXPECT_EQ(again->Dictionary()->GetSourceName(QStringLiteral("m1")), u"Page0.Memo1");
    // One for each LoadPicture call in Tiny, not one for each page.
    EXPECT_EQ(again->PictureCache()->Count(), 2);
    EXPECT_EQ(Snapshot(again), before);
    EXPECT_EQ(loaded->ReportOptions()->Name, report->ReportOptions()->Name);
    EXPECT_TRUE(loaded->PreviewOptions()->OutlineVisible);
    EXPECT_EQ(loaded->PreviewOptions()->OutlineWidth, 180);
    // Saving the loaded store is the strictest check of the round trip: it also covers parts of
    // the file that a snapshot might leave out.
    EXPECT_EQ(SaveBytes(again), AsWrittenAgain(bytes));
}

TEST_F(PreparedFiles, ToolsOfOthersReadTheFile)
{
    Tiny();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tiny.fp3"));
    // Goes through a real file here, since xmllint and the script open it by its path.
    pages()->SaveToFile(path);
    RunTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    // With -c, Python's argv[0] is "-c" itself, so argv[1] is the report and argv[2] the folder
    // for the unpacked pictures. json.dumps escapes line breaks and non-ASCII letters, which keeps
    // the four memo texts on one output line and lets the split at line feeds work.
    const QString script = QStringLiteral(R"(
import sys, json, subprocess, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print('pages', len(root.find('previewpages')))
print('aliases', ' '.join(e.tag + '=' + e.get('name') for e in root.find('dictionary')))
for n, item in enumerate(root.find('picturecache')):
    path = '%s/%d.pic' % (sys.argv[2], n)
    open(path, 'wb').write(bytes.fromhex(item.get('stream')))
    print(subprocess.run(['/usr/bin/identify', '-format', '%m %w %h', path], capture_output=True, check=True,
                         text=True).stdout)
memos = [e.get('u') for p in root.find('previewpages') for b in p for e in b if e.tag == 'm1']
print(json.dumps(memos))
)");
    const QStringList lines = QString::fromUtf8(RunTool(QStringLiteral("/usr/bin/python3"),
                                                        {QStringLiteral("-c"), script, path, folder.path()}))
                                  .split(u'\n', Qt::SkipEmptyParts);
    // Pages, aliases, two pictures and the memo texts.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], u"pages 4");
    EXPECT_EQ(lines[1], u"aliases b1=Page0.MasterData1 m1=Page0.Memo1 p1=Page0.Picture1");
    // The pictures come out in the order they were loaded: the bitmap of page 0, then the PNG of
    // page 2.
    EXPECT_EQ(lines[2], u"BMP3 4 2");
    EXPECT_TRUE(lines[3].startsWith(u"PNG ")) << lines[3].toStdString();
    // What Python reads as the memo texts, character for character: each line ended by CR LF
    // but the last.
    QStringList read;
    // The file leaves out the last line's CR LF, which Text() gives, so it is put back before
    // comparing.
    for (const QJsonValue &value : QJsonDocument::fromJson(lines[4].toUtf8()).array())
        read << value.toString() + QStringLiteral("\r\n");
    EXPECT_EQ(read, printed);
}

TEST_F(PreparedFiles, PartialLoadingReadsUnloadablePagesOnDemand)
{
    Tiny();
    const QStringList before = Snapshot(pages());
    const QByteArray bytes = SaveBytes(pages());
    // The stream is gone once LoadFromStream returns.
    std::unique_ptr<TfrxReport> loaded = LoadedReport(bytes, true);
    TfrxPreviewPages *again = PagesOf(loaded.get());
    for (int p = 0; p < 4; ++p) {
        // Looks at the XML items directly, because asking the store for a page would make it read
        // that page in.
        TfrxXMLItem *item = again->PagesElement()->GetItems(p);
        EXPECT_EQ(item->Loaded, p < 2) << p;
        EXPECT_EQ(item->Unloadable, p >= 2) << p;
    }
    // The order matters. The first save runs while pages 2 and 3 are still unread and must write
    // them all the same; the snapshot then brings them in, and the second save shows that this
    // changed nothing.
    EXPECT_EQ(SaveBytes(again), AsWrittenAgain(bytes));
    EXPECT_EQ(Snapshot(again), before);
    EXPECT_EQ(SaveBytes(again), AsWrittenAgain(bytes));
}

TEST_F(PreparedFiles, CompressedFilesLoadAndADamagedOneChangesNothing)
{
    Tiny();
    const QStringList before = Snapshot(pages());
    const QByteArray plain = SaveBytes(pages());
    TfrxGZipCompressor compressor(nullptr); // installs its class while the test runs
    // Set after plain was saved, so the two files hold the same report and differ only in the
    // packing.
    report->ReportOptions()->Compressed = true;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tiny.fp3"));
    pages()->SaveToFile(path);
    const QByteArray packed = ReadFile(path);
    // 1F 8B opens a gzip stream.
    ASSERT_TRUE(packed.startsWith("\x1F\x8B"));
    // The gzip program must unpack the file to exactly the uncompressed save, so the format does
    // not depend on our own reader.
    EXPECT_EQ(RunTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), path}), plain);

    // The loader isn't told which kind it gets; it has to tell the two apart by the bytes.
    for (const QByteArray &bytes : {packed, plain}) {
        std::unique_ptr<TfrxReport> loaded = LoadedReport(bytes);
        EXPECT_EQ(Snapshot(PagesOf(loaded.get())), before);
        EXPECT_EQ(loaded->Errors()->Count(), 0);
    }

    QByteArray damaged = packed;
    // Bytes 20 to 35 lie behind gzip's fixed ten-byte header. The file still begins with 1F 8B and
    // is taken as compressed, so the error arises in the unpacking.
    for (int i = 20; i < 36; ++i)
        damaged[i] = char(0xFF);
    const QString decompressError = frxResources()->Get(QStringLiteral("clDecompressError"));
    const QString errorsHeading = frxResources()->Get(QStringLiteral("clErrors"));
    // The second input is the first half of the good file: sound as far as it goes, but without
    // its end.
    for (const QByteArray &bytes : {damaged, packed.left(packed.size() / 2)}) {
        // Cleared first, because the comparison is with the whole text of the list, which must
        // hold this one error.
        report->Errors()->Clear();
        // In silent mode the load returns normally and the error is found in the report's list.
        report->EngineOptions()->NewSilentMode = simSilent;
        LoadBytes(pages(), bytes);
        EXPECT_EQ(report->Errors()->Text(), decompressError + QStringLiteral("\r\n"));
        EXPECT_EQ(Snapshot(pages()), before);

        report->Errors()->Clear();
        // The same failure now has to arrive as an exception, its message made of the heading and
        // the collected error lines.
        report->EngineOptions()->NewSilentMode = simReThrow;
        try {
            LoadBytes(pages(), bytes);
            ADD_FAILURE() << "no error raised";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), errorsHeading + QStringLiteral("\r\n") + decompressError + QStringLiteral("\r\n"));
        }
        EXPECT_EQ(Snapshot(pages()), before);
    }
}

TEST_F(PreparedFiles, BadInputGetsAClearErrorAndLosesNothing)
{
    Tiny();
    const QStringList before = Snapshot(pages());
    const QByteArray good = SaveBytes(pages());
    QTemporaryDir folder;

    const QString missing = folder.filePath(QStringLiteral("missing.fp3"));
    // The flag decides only about a missing file: false returned without it, EFOpenError with it.
    // A folder under the name raises the error either way.
    EXPECT_FALSE(pages()->LoadFromFile(missing, false));
    EXPECT_THROW(pages()->LoadFromFile(missing, true), EFOpenError);
    EXPECT_THROW(pages()->LoadFromFile(folder.path(), false), EFOpenError);
    EXPECT_THROW(pages()->LoadFromFile(folder.path(), true), EFOpenError);
    EXPECT_EQ(Snapshot(pages()), before);

    QByteArray badReference = good;
    // Only the name in the dictionary is spoiled. The tags still match, so this case fails on the
    // number in the reference and not on the structure.
    badReference.replace("<m1 name=\"Page0.Memo1\"/>", "<m1 name=\"Page0.&#xZZ;\"/>");
    const struct
    {
        const char *what;
        QByteArray bytes;
        const char *message;
    } cases[] = {
        {"not XML", "Kilnar prepared report", "Invalid file format"},
        {"no header", "<preparedreport><previewpages/></preparedreport>", "Invalid file format"},
        {"unmatched end tags",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><preparedreport><previewpages></anchors></preparedreport>",
         "Invalid file format"},
        {"cut inside a tag", good.left(good.indexOf("<page0 ld=") + 5), "Invalid file format"},
        {"a character reference that is no number", badReference, "'xZZ' is not a valid integer value"},
    };
    // The case cut inside a tag ends in "<page" at the start of page 2, after two whole pages.
    // What was read up to there must not replace the pages of the store.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.filePath(QStringLiteral("bad.fp3"));
        WriteFile(path, c.bytes);
        try {
            pages()->LoadFromFile(path);
            ADD_FAILURE() << "no error raised";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QLatin1String(c.message));
        }
        EXPECT_EQ(Snapshot(pages()), before);
        // Compares the saved bytes too, so a loss in the settings, outline or dictionary would
        // show as well.
        EXPECT_EQ(SaveBytes(pages()), good);
    }
}

// A FIFO swapped in under the name between the look at the name and the open must neither block the
// load nor be read: the open never waits, and what it opened is what is checked. Another thread
// swaps a prepared report and a FIFO under one name all the while, and frees any load stuck in
// the FIFO's open by opening it for writing (that load then reads nothing and fails).
TEST_F(PreparedFiles, FifoSwappedInUnderTheNameIsNeverRead)
{
    Tiny();
    const QByteArray good = SaveBytes(pages());
    QTemporaryDir folder;
    // The POSIX calls below take file names as bytes in the system's encoding.
    const QByteArray file = QFile::encodeName(folder.filePath(QStringLiteral("file.fp3")));
    const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("fifo")));
    const QByteArray swap = QFile::encodeName(folder.filePath(QStringLiteral("swap")));
    const QString name = folder.filePath(QStringLiteral("report.fp3"));
    WriteFile(QFile::decodeName(file), good);
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // link gives the file or the FIFO a second name, and rename puts that over the report's
        // name in one step. Once the first round is done, the name therefore exists at each
        // moment: even rounds bring the file, odd rounds the FIFO.
        for (int i = 0; !stop; ++i) {
            ::link(i % 2 ? fifo.constData() : file.constData(), swap.constData());
            ::rename(swap.constData(), QFile::encodeName(name).constData());
            // O_NONBLOCK makes this open fail at once when nobody has the FIFO open for reading,
            // so the swapper never waits itself.
            const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
    });
    int loaded = 0, refused = 0;
    QStringList readTheFifo;
    for (int i = 0; i < 3000; ++i) {
        try {
            // A load may return false before the swapper's first rename, while the name does not
            // exist yet; that counts as neither loaded nor refused.
            loaded += pages()->LoadFromFile(name) ? 1 : 0;
        } catch (const EFOpenError &) {
            // The expected answer to a FIFO. This handler has to stand before the general one,
            // which would otherwise take the refusal for a read.
            ++refused;
        } catch (const Exception &e) {
            // An error from anything but the opening means that content was read that was not the
            // report.
            readTheFifo << e.Message();
        }
    }
    // Must come before join, as the swapper loops until it sees the flag.
    stop = true;
    swapper.join();
    EXPECT_EQ(readTheFifo, QStringList());
    // Both outcomes must occur in the 3000 tries; otherwise the loads met only one of the two
    // files and the test proved nothing.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

// A file cut short where an element or an end tag had to follow (after the header, between two
// pages, before the pages' or the root's end tag) is refused as "Invalid file format", also inside
// a whole gzip stream, and the store keeps every page it had.
TEST_F(PreparedFiles, CutFileIsRefusedAndTheStoreKeepsItsPages)
{
    Tiny();
    const QStringList before = Snapshot(pages());
    const QByteArray good = SaveBytes(pages());
    // Each cut falls exactly between two tags, so the text has no broken tag and only the missing
    // rest gives it away. The 2 and the 13 are the lengths of "?>" and "<sourcepages>" and keep
    // these in the file.
    const QList<qsizetype> cuts = {good.indexOf("?>") + 2, good.indexOf("<page0", good.indexOf("<page0") + 1), good.indexOf("</previewpages>"),
                                   good.indexOf("<sourcepages>") + 13, good.lastIndexOf("</preparedreport>")};
    TfrxGZipCompressor compressor(nullptr); // installs its class while the test runs
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cut.fp3"));
    for (qsizetype cut : cuts) {
        ASSERT_GT(cut, 0);
        TMemoryStream xml;
        xml.WriteBuffer(good.left(cut));
        TMemoryStream packed;
        // The XML is cut first and packed afterwards. The gzip stream is whole, so unpacking
        // succeeds and the XML reader has to notice the cut.
        frxCompressStream(&xml, &packed, gzDefault, QStringLiteral("1.fp3"));
        for (const QByteArray &bytes : {good.left(cut), packed.Bytes()}) {
            SCOPED_TRACE(QStringLiteral("%1 bytes of %2%3").arg(cut).arg(good.size()).arg(bytes.startsWith("\x1F\x8B") ? " compressed" : "").toStdString());
            WriteFile(path, bytes);
            try {
                pages()->LoadFromFile(path);
                ADD_FAILURE() << "no error raised";
            } catch (const Exception &e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Invalid file format"));
            }
            EXPECT_EQ(Snapshot(pages()), before);
            EXPECT_EQ(SaveBytes(pages()), good);
        }
    }
}

TEST_F(PreparedFiles, DictionaryEntriesAreReadByNameAndChecked)
{
    Tiny();
    const QStringList before = Snapshot(pages());
    QByteArray bytes = SaveBytes(pages());
    // x1 names no object of the page, x2 a source page that is not there, and x4 has no page
    // before the dot. x3 is valid, but its name is the second attribute, so a reader that took the
    // first one would fail. Three error lines are due.
    bytes.replace("<dictionary>", "<dictionary><x1 name=\"Page0.Nothing\"/><x2 name=\"Page3.Memo1\"/>"
                                  "<x3 other=\"1\" name=\"Page0.Memo1\"/><x4 name=\"Memo1\"/>");
    std::unique_ptr<TfrxReport> loaded = LoadedReport(bytes);
    TfrxPreviewPages *again = PagesOf(loaded.get());
    EXPECT_EQ(loaded->Errors()->Count(), 3) << loaded->Errors()->Text().toStdString();
    for (const char *alias : {"x1", "x2", "x4"})
        EXPECT_TRUE(loaded->Errors()->Text().contains(QStringLiteral("alias %1 ").arg(QLatin1String(alias)))) << alias;
    EXPECT_EQ(again->Dictionary()->GetObject(QStringLiteral("x3")), again->Dictionary()->GetObject(QStringLiteral("m1")));
    // A refused entry is left out, not kept as an alias that leads nowhere.
    EXPECT_EQ(again->Dictionary()->GetObject(QStringLiteral("x1")), nullptr);
    EXPECT_EQ(Snapshot(again), before);

    // A page of a source page the file does not hold: an empty page and one error line, however
    // often it is rebuilt.
    bytes = SaveBytes(pages());
    // Only the first page is renamed: 7 and 8 are the lengths of "<page0>" and "</page0>", and the
    // first match of each belongs to page 0.
    bytes.replace(bytes.indexOf("<page0>"), 7, "<page7>");
    bytes.replace(bytes.indexOf("</page0>"), 8, "</page7>");
    // This destroys the earlier report, so the pointer to its pages has to be fetched anew.
    loaded = LoadedReport(bytes);
    again = PagesOf(loaded.get());
    // With room for one page, fetching page 1 pushes page 0 out, and the third call has to rebuild
    // it. The error count of 1 below then shows that the rebuilding did not report again.
    loaded->PreviewOptions()->PagesInCache = 1;
    EXPECT_EQ(again->GetPage(0)->ChildCount(), 0);
    EXPECT_EQ(again->GetPage(1)->ChildCount(), 1);
    EXPECT_EQ(again->GetPage(0)->ChildCount(), 0);
    EXPECT_EQ(loaded->Errors()->Count(), 1) << loaded->Errors()->Text().toStdString();
}

TEST_F(PreparedFiles, OnlyTheFourReportSettingsAreTaken)
{
    Tiny();
    QByteArray bytes = SaveBytes(pages());
    const qsizetype from = bytes.indexOf("<report>");
    // 9 is the length of "</report>": the whole element is exchanged.
    const qsizetype to = bytes.indexOf("</report>") + 9;
    ASSERT_GT(from, 0);
    bytes.replace(from, to - from,
                  "<report><TfrxReport Name=\"Evil\" IniFile=\"/tmp/evil.ini\" EngineOptions.TempDir=\"/evil\" "
                  "PrintOptions.Printer=\"Evil\" DotMatrixReport=\"1\" PreviewOptions.OutlineVisible=\"0\" "
                  "PreviewOptions.OutlineWidth=\"77\" ReportOptions.Name=\"Other &#38; more\">"
                  "<TfrxReportPage Name=\"Injected\"/></TfrxReport></report>");
    auto loaded = std::make_unique<TfrxReport>(nullptr);
    // The name and the visible outline differ from what the file says, so a value taken over or
    // left alone can be told apart.
    loaded->SetName(QStringLiteral("Mine"));
    loaded->PreviewOptions()->OutlineVisible = true;
    const QString iniFile = loaded->IniFilePath;
    const QString tempDir = loaded->EngineOptions()->TempDir;
    const QString printer = loaded->PrintOptions()->Printer;
    // Noted before loading, so that the page nested in the file's report element would show as one
    // child more.
    const int objects = loaded->ChildCount();
    LoadBytes(loaded->PreviewPages(), bytes);
    EXPECT_TRUE(loaded->DotMatrixReport);
    EXPECT_FALSE(loaded->PreviewOptions()->OutlineVisible);
    EXPECT_EQ(loaded->PreviewOptions()->OutlineWidth, 77);
    EXPECT_EQ(loaded->ReportOptions()->Name, u"Other & more");
    EXPECT_EQ(loaded->Name(), u"Mine");
    EXPECT_EQ(loaded->IniFilePath, iniFile);
    EXPECT_EQ(loaded->EngineOptions()->TempDir, tempDir);
    EXPECT_EQ(loaded->PrintOptions()->Printer, printer);
    EXPECT_EQ(loaded->ChildCount(), objects);

    // A value of another shape is left out with one error line; the others still apply.
    bytes = SaveBytes(pages());
    // The text "wide" is no number. The width stays at the 120 of a new report, while the outline
    // flag from the same element is still applied.
    bytes.replace("PreviewOptions.OutlineWidth=\"180\"", "PreviewOptions.OutlineWidth=\"wide\"");
    loaded = std::make_unique<TfrxReport>(nullptr);
    LoadBytes(loaded->PreviewPages(), bytes);
    EXPECT_EQ(loaded->PreviewOptions()->OutlineWidth, 120);
    EXPECT_TRUE(loaded->PreviewOptions()->OutlineVisible);
    EXPECT_EQ(loaded->Errors()->Count(), 1);
}

TEST_F(PreparedFiles, AFailedSaveKeepsTheOldFile)
{
    Tiny();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("report.fp3"));
    const QByteArray old = "the earlier file";

    // The swap file no longer holds a page that was written there.
    pages()->Document()->UnloadItem(element(3));
    ASSERT_FALSE(element(3)->Loaded);
    const QString swap = pages()->Document()->SwapFileName();
    // Once the swap file is empty and once it holds text that is no page; both must make the save
    // fail while it fetches page 3.
    for (const QByteArray &damage : {QByteArray(), QByteArray("<<<<")}) {
        SCOPED_TRACE(damage.toStdString());
        // Written anew in each round, so the check does not lean on the round before.
        WriteFile(path, old);
        {
            QFile file(swap);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(0));
            file.write(damage);
        }
        EXPECT_THROW(pages()->SaveToFile(path), Exception);
        EXPECT_EQ(ReadFile(path), old);
        // The folder lists nothing but the old file, so the failed save left no half-written one
        // behind.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({QStringLiteral("report.fp3")}));
    }

    // The finished file cannot take the name: a folder has it.
    const QString taken = folder.filePath(QStringLiteral("taken.fp3"));
    ASSERT_TRUE(QDir().mkpath(taken));
    // The file inside keeps the folder from being empty, so it can't simply be replaced, and it
    // shows that the contents survive.
    WriteFile(taken + QStringLiteral("/inside"), old);
    // Page 3 can no longer be read from the swap file. Without it the save gets as far as taking
    // the name, and the error tested is the one of the folder.
    pages()->DeletePage(3);
    EXPECT_THROW(pages()->SaveToFile(taken), EFCreateError);
    EXPECT_EQ(ReadFile(taken + QStringLiteral("/inside")), old);
    // QDir::Files leaves out the folder "taken", so again only the earlier report may be listed.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({QStringLiteral("report.fp3")}));
}
