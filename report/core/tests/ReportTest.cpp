// The report component: templates loaded and saved (password, options that survive a load, the
// data page), errors shown once, preparation through a test engine, inheritance cycles.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>

#include "platform/graphics/Bitmap.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Streams.h"
#include "report/core/Bands.h"
#include "report/core/CoreUnit.h"
#include "report/core/DataSets.h"
#include "report/core/GZipCompressor.h"
#include "report/core/MemoView.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Resources.h"
#include "report/core/Styles.h"
#include "report/core/Variables.h"
#include "report/core/Views.h"
#include "report/core/tests/support/ScriptedPrompts.h"
#include "report/core/tests/support/TestEngine.h"
#include "platform/testmain/TestTools.h"

namespace {

// Expected texts are read from the same resources as the report's own, so the checks follow the
// loaded wording instead of repeating it.
QString Res(const char *name)
{
    return frxResources()->Get(QString::fromLatin1(name));
}

// Several tests call this before and after an operation and compare the bytes, which catches a
// change in anything that is saved, not just in the properties a test names.
QByteArray Saved(TfrxReport &report)
{
    TMemoryStream stream;
    report.SaveToStream(&stream);
    return stream.Bytes();
}

// Writing leaves the position at the end of the stream, so it is set back to 0; otherwise the load
// would start behind the template.
void Load(TfrxReport &report, const QByteArray &bytes)
{
    TMemoryStream stream;
    stream.Write(bytes.constData(), bytes.size());
    stream.SetPosition(0);
    report.LoadFromStream(&stream);
}

// A stream that accepts a few bytes and then fails, as a full disk does.
class FailingStream : public TMemoryStream
{
public:
    qint64 Write(const void *buffer, qint64 count) override
    {
        // The limit is on the total size and is tested before anything is stored. With 60 bytes in
        // the stream, a write of 4 still fits and a write of 5 throws, leaving the 60 as they
        // were.
        if (Size() + count > 64)
            throw EWriteError(QStringLiteral("disk full"));
        return TMemoryStream::Write(buffer, count);
    }
};

// The engine support is declared before the report because a report gets its engine while it is
// being constructed. Reverse destruction then removes the report first.
class ReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        report = support::NewSilentReport();
    }
    support::ScopedTestEngine engine;
    std::unique_ptr<TfrxReport> report;
};

TEST_F(ReportTest, PasswordIsStoredShiftedByTenAndComesBackOnLoad)
{
    struct Case {
        QString plain;
        QList<int> stored;
    };
    // "abc" is 97, 98, 99 and becomes 87, 88, 89. Code 5 would fall below zero and wraps within a
    // byte: 5 - 10 + 256 = 251. The Cyrillic letters lie above the byte range and stay as they
    // are, so decoding must leave them alone too.
    const Case cases[] = {
        {QStringLiteral("abc"), {87, 88, 89}},
        {QString(QChar(5)), {251}},
        {QStringLiteral("Печь"), {0x041F, 0x0435, 0x0447, 0x044C}},
    };
    for (const Case &c : cases) {
        const QString encoded = frxEncodePassword(c.plain);
        QList<int> codes;
        for (QChar ch : encoded)
            codes << ch.unicode();
        EXPECT_EQ(codes, c.stored) << c.plain.toStdString();
        EXPECT_EQ(frxDecodePassword(encoded), c.plain);
    }

    support::RecordingPrompts prompts;
    report->ReportOptions()->Password = QStringLiteral("Печь-abc");
    const QByteArray bytes = Saved(*report);
    // The encoded form is for the stream; after the save the property holds the plain text again.
    EXPECT_EQ(report->ReportOptions()->Password, QStringLiteral("Печь-abc"));
    EXPECT_TRUE(bytes.contains(frxEncodePassword(QStringLiteral("Печь-abc")).toUtf8()));

    TfrxReport other(nullptr);
    // Loading a template with a password asks for it, so the answer has to be queued before Load
    // is called.
    prompts.Passwords.push_back({true, QStringLiteral("Печь-abc")});
    Load(other, bytes);
    EXPECT_EQ(other.ReportOptions()->Password, QStringLiteral("Печь-abc"));
    EXPECT_EQ(other.Version(), QStringLiteral("4.15"));
}

TEST_F(ReportTest, FailedSaveLeavesPasswordAndPreviewAsTheyWere)
{
    report->ReportOptions()->Password = QStringLiteral("abc");
    new TfrxReportPage(report.get());
    support::RecordingPreview preview;
    report->SetPreview(&preview);
    // The 64 bytes run out in the middle of the save, at a point where the report may hold the
    // encoded password and have its preview detached. Both must be put back although the save ends
    // in an exception.
    FailingStream failing;
    EXPECT_THROW(report->SaveToStream(&failing), Exception);
    EXPECT_EQ(report->ReportOptions()->Password, QStringLiteral("abc"));
    EXPECT_EQ(report->Preview(), &preview);
    report->SetPreview(nullptr);
    // A second save encodes the plain password once, not twice.
    EXPECT_TRUE(Saved(*report).contains("ReportOptions.Password=\"WXY\""));
}

TEST_F(ReportTest, CompressedTemplatesGoThroughTheInstalledCompressor)
{
    new TfrxReportPage(report.get());
    report->ReportOptions()->Compressed = true;
    // The two bytes are the gzip signature. Compressed is just a request: without a compressor the
    // save falls back to plain XML instead of failing.
    EXPECT_FALSE(Saved(*report).startsWith("\x1f\x8b"));  // no compressor installed: plain XML
    // Constructing the compressor is enough to install it; the report is not told about it. The
    // same object also serves the load into the second report below.
    TfrxGZipCompressor gzip(nullptr);
    const QByteArray packed = Saved(*report);
    EXPECT_TRUE(packed.startsWith("\x1f\x8b"));
    TfrxReport other(nullptr);
    Load(other, packed);
    EXPECT_EQ(other.ChildCount(), 2);  // the page and the data page
    EXPECT_TRUE(other.ReportOptions()->Compressed);
    EXPECT_TRUE(other.Errors()->Text().isEmpty()) << other.Errors()->Text().toStdString();
}

TEST_F(ReportTest, LoadKeepsOnlyTheOptionsATemplateMayChange)
{
    // Each value set here differs from the one in the template below, so a check can tell a kept
    // value from a loaded one.
    report->IniFilePath = QStringLiteral("/tmp/own.ini");
    report->ShowProgress = false;
    report->SetStoreInDFM(false);
    report->EngineOptions()->MaxMemSize = 33;
    report->PreviewOptions()->Zoom = 1.5;
    support::RecordingPreview preview;
    report->SetPreview(&preview);
    Load(*report, "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                  "<TfrxReport Version=\"3.0\" IniFile=\"x.ini\" ShowProgress=\"True\" StoreInDFM=\"True\""
                  " EngineOptions.PrintIfEmpty=\"False\" EngineOptions.DoublePass=\"True\""
                  " EngineOptions.MaxMemSize=\"5\" PreviewOptions.OutlineVisible=\"True\""
                  " PreviewOptions.Zoom=\"2\"/>");
    // The template's "3.0" does not replace the version that the report gives for itself.
    EXPECT_EQ(report->Version(), QStringLiteral("4.15"));
    // DoublePass and OutlineVisible come from the template. MaxMemSize stays 33 instead of 5, Zoom
    // 1.5 instead of 2, and PrintIfEmpty stays true although the template says False. The loader
    // therefore has to choose option by option; it can neither take nor restore a whole option
    // group.
    EXPECT_TRUE(report->EngineOptions()->DoublePass);
    EXPECT_TRUE(report->EngineOptions()->PrintIfEmpty);
    EXPECT_EQ(report->EngineOptions()->MaxMemSize, 33);
    EXPECT_TRUE(report->PreviewOptions()->OutlineVisible);
    EXPECT_EQ(report->PreviewOptions()->Zoom, 1.5);
    EXPECT_EQ(report->IniFilePath, QStringLiteral("/tmp/own.ini"));
    EXPECT_FALSE(report->ShowProgress);
    EXPECT_FALSE(report->StoreInDFM());
    // Loading replaces the contents of the report, but the attached preview has to stay connected.
    EXPECT_EQ(report->Preview(), &preview);
    EXPECT_TRUE(report->Errors()->Text().isEmpty()) << report->Errors()->Text().toStdString();
    report->SetPreview(nullptr);
}

TEST_F(ReportTest, ATemplateWithoutDataPageGetsOneFirstWithTheDatasetsOnIt)
{
    auto *page = new TfrxReportPage(report.get());
    page->SetName(QStringLiteral("Page1"));
    auto *band = new TfrxMasterData(page);
    band->SetName(QStringLiteral("Data"));  // the name "Data" is taken
    for (const char *name : {"Kiln", "Curve"}) {
        // The datasets start out on the report page, where CheckDataPage has to find them and from
        // where it moves them to the new page.
        auto *ds = new TfrxUserDataSet(page);
        ds->SetName(QString::fromLatin1(name));
    }
    report->CheckDataPage();
    ASSERT_EQ(report->ChildCount(), 2);
    // The data page goes in at index 0, ahead of the existing page, which moves to index 1.
    auto *dataPage = dynamic_cast<TfrxDataPage *>(report->Child(0));
    ASSERT_NE(dataPage, nullptr);
    // The comparison ignores case, so a name such as "DATA" would count as a clash with the band
    // as well.
    EXPECT_NE(dataPage->Name().compare(QStringLiteral("Data"), Qt::CaseInsensitive), 0);
    ASSERT_EQ(dataPage->ChildCount(), 2);
    EXPECT_EQ(dataPage->Child(0)->Name(), QStringLiteral("Kiln"));
    // The moved datasets are laid out in a row in their old order: the first at 60, the next 64
    // further at 124.
    EXPECT_EQ(dataPage->Child(0)->Left(), 60);
    EXPECT_EQ(dataPage->Child(1)->Left(), 124);
    EXPECT_EQ(dataPage->Child(1)->Top(), 20);

    TfrxReport plain(nullptr);
    // Even a report without pages or datasets gets a data page, and with nothing in the way it
    // takes the plain name "Data".
    plain.CheckDataPage();
    ASSERT_EQ(plain.ChildCount(), 1);
    EXPECT_EQ(plain.Child(0)->Name(), QStringLiteral("Data"));
}

TEST_F(ReportTest, SavedTemplateHasNoPreviewAndReadsBackWithItsCollections)
{
    new TfrxReportPage(report.get());
    // The inner quotes belong to the value and must come back with it; without them the variable
    // would hold the bare words.
    report->Variables()->SetVariable(QStringLiteral("Kiln"), QStringLiteral("'Ofen 1'"));
    report->Styles()->Add()->SetName(QStringLiteral("Title"));
    auto *ds = new TfrxUserDataSet(report->Child(0));
    ds->SetName(QStringLiteral("Curve"));
    report->DataSets()->Add(ds);
    report->ReportOptions()->Password = QStringLiteral("abc");
    support::RecordingPreview preview;
    report->SetPreview(&preview);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.fr3"));
    report->SaveToFile(path);
    // The preview is left out of the file, as the script below checks, yet it must still be
    // attached after the save.
    EXPECT_EQ(report->Preview(), &preview);
    report->SetPreview(nullptr);

    support::RecordingPrompts prompts;
    prompts.Passwords.push_back({true, QStringLiteral("abc")});
    TfrxReport other(nullptr);
    // The first report and its Curve are still alive. With the global search off, the loaded
    // report is not meant to look for datasets outside itself.
    other.EngineOptions()->SearchGlobalDataSets = false;
    ASSERT_TRUE(other.LoadFromFile(path));
    EXPECT_EQ(other.Variables()->GetVariable(QStringLiteral("Kiln")).AsString(), QStringLiteral("'Ofen 1'"));
    ASSERT_EQ(other.Styles()->Count(), 1);
    EXPECT_EQ(other.Styles()->Items(0)->Name(), QStringLiteral("Title"));
    ASSERT_EQ(other.DataSets()->Count(), 1);
    EXPECT_EQ(other.DataSets()->Items(0)->DataSetName(), QStringLiteral("Curve"));
    EXPECT_EQ(other.TemplateFileName, path);

    // A separate XML parser reads the file, so a mistake shared by the report's own writer and
    // reader would still show. The codes 87, 88, 89 are "abc" after the shift by ten, and PropData
    // has to be present as an attribute of the root.
    const QString check = QStringLiteral(
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "assert 'Preview' not in r.attrib, r.attrib\n"
        "assert [ord(c) for c in r.attrib['ReportOptions.Password']] == [87, 88, 89]\n"
        "assert 'PropData' in r.attrib\n");
    RunTool(QStringLiteral("python3"), {QStringLiteral("-c"), check, path});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"t.fr3"}));  // no temporary file left
    RunTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
}

// A FIFO would block the open for ever and /dev/zero would be read for ever: only a regular file
// is read.
TEST_F(ReportTest, OnlyARegularFileIsLoadedWhicheverWayItIsAsked)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.fr3"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The missing file is refused with the system's own reason. The other paths exist but are a
    // folder, a FIFO and two devices, and are refused for their kind.
    const struct {
        QString path;
        const char *reason;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.fr3")), "No such file or directory"},
        {dir.path(), "Not a regular file"},
        {fifo, "Not a regular file"},
        {QStringLiteral("/dev/null"), "Not a regular file"},
        {QStringLiteral("/dev/zero"), "Not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Without the second argument a failed open is just answered with false; with it the same
        // failure is raised as EFOpenError.
        EXPECT_FALSE(report->LoadFromFile(c.path));
        try {
            report->LoadFromFile(c.path, true);
            ADD_FAILURE() << "no error";
        } catch (const EFOpenError &e) {
            // Path and reason are both part of the message, so a caller can show it without adding
            // anything.
            EXPECT_EQ(e.Message().toStdString(),
                      QStringLiteral("Cannot open file \"%1\". %2").arg(c.path, QLatin1String(c.reason)).toStdString());
        }
        // A file that could not be opened must not be remembered as the template's name, since
        // relative parent templates are looked up beside it.
        EXPECT_TRUE(report->TemplateFileName.isEmpty());
    }
}

// A picture that cannot be shown (here a JPEG over the pixel limit) is reported when the template
// loads, and saving the template again writes its data back as it was.
TEST_F(ReportTest, APictureThatCannotBeShownIsReportedAndSavedAsItWas)
{
    // Lengths are stored in four bytes with the lowest first, whatever the machine's own order:
    // 300 is written as 2C 01 00 00.
    const auto le32 = [](qsizetype n) {
        QByteArray bytes(4, '\0');
        qToLittleEndian<quint32>(quint32(n), bytes.data());
        return bytes;
    };
    const QByteArray jpeg = QByteArray::fromHex("FFD8FFC00011084E204E2003012200021101031101"
                                                "FFDA000C03010002110311003F00FFD9"); // 20000 x 20000
    // The picture's class name comes first, preceded by its length: "TJPEGImage" has ten letters,
    // hence 0A. The byte count of the image and the image itself follow.
    const QByteArray form = "\x0ATJPEGImage" + le32(jpeg.size()) + jpeg;
    // The literal is split after \x04 because a hex escape takes in every hex digit that follows,
    // and the D and a of "Data" are hex digits. Upper case matters as well, because the saved file
    // is compared with this text byte for byte.
    const QByteArray propData = ("\x04" "Data" "\x0A" + le32(form.size()) + form).toHex().toUpper();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.fr3"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"Page1\">"
               "<TfrxPictureView Name=\"Picture1\" Width=\"20\" Height=\"20\" Picture.PropData=\"" + propData
               + "\"/></TfrxReportPage></TfrxReport>");
    // Closing writes out what is still buffered, so the load below sees the whole template.
    file.close();

    // One unusable picture does not fail the load: the answer is true, the view exists, and the
    // problem is found in Errors.
    ASSERT_TRUE(report->LoadFromFile(path));
    EXPECT_EQ(report->Errors()->Text().toStdString(), "JPEG error: picture of 20000x20000 pixels is too large\r\n");
    auto *view = dynamic_cast<TfrxPictureView *>(report->FindObject(QStringLiteral("Picture1")));
    ASSERT_NE(view, nullptr);
    // There is no graphic to save from, so the view has to keep the original data apart from it.
    // Otherwise opening and saving a template would lose the picture.
    EXPECT_EQ(view->Picture()->Graphic(), nullptr);

    const QString again = dir.filePath(QStringLiteral("again.fr3"));
    report->SaveToFile(again);
    QFile saved(again);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The blank in front makes sure that the match starts at the attribute's own name and not
    // inside a longer one.
    EXPECT_TRUE(saved.readAll().contains(" Picture.PropData=\"" + propData + '"'));
}

TEST_F(ReportTest, AWrongOrCancelledPasswordClearsTheReport)
{
    new TfrxReportPage(report.get());
    report->ReportOptions()->Password = QStringLiteral("abc");
    report->ReportOptions()->Author = QStringLiteral("Brennkurve");
    const QByteArray bytes = Saved(*report);
    // The first pass confirms the prompt with a wrong password and the second cancels it. Both
    // must end in the same way.
    for (bool ok : {true, false}) {
        // A new recorder for each pass starts with no boxes, so the check below counts the
        // messages of that pass alone.
        support::RecordingPrompts prompts;
        prompts.Passwords.push_back({ok, QStringLiteral("wrong")});
        TfrxReport other(nullptr);
        Load(other, bytes);
        // The password in the template decides whether its contents may stay: the page is gone and
        // the stored password is not left behind either.
        EXPECT_EQ(other.ChildCount(), 0);
        EXPECT_TRUE(other.ReportOptions()->Password.isEmpty());
        EXPECT_EQ(other.Errors()->Count(), 1);
        EXPECT_EQ(other.Errors()->Strings(0), QStringLiteral("Invalid password"));
        // Shown once, in a box, under the errors heading.
        EXPECT_EQ(prompts.Boxes, QStringList({Res("mbError") + QStringLiteral(": ") + Res("clErrors") +
                                              QStringLiteral("\r\nInvalid password\r\n")}));
    }
    // Raised to the caller, the error leaves the report empty all the same.
    {
        support::RecordingPrompts prompts;
        prompts.Passwords.push_back({true, QStringLiteral("wrong")});
        TfrxReport other(nullptr);
        // In this mode the error goes to the caller as an exception in place of a box. The
        // clearing must not depend on the load returning normally.
        other.EngineOptions()->NewSilentMode = simReThrow;
        EXPECT_THROW(Load(other, bytes), Exception);
        EXPECT_EQ(other.ChildCount(), 0);
        EXPECT_TRUE(prompts.Boxes.isEmpty());
    }
    // InfoOnly: the information fields stay, and nobody is asked.
    TfrxReport info(nullptr);
    // InfoOnly has to be set before the load. It reads the report's information and leaves out the
    // pages, so Author arrives while the report has no children.
    info.ReportOptions()->InfoOnly = true;
    Load(info, bytes);
    EXPECT_EQ(info.ReportOptions()->Author, QStringLiteral("Brennkurve"));
    EXPECT_EQ(info.ChildCount(), 0);
}

TEST_F(ReportTest, ErrorsAreShownOnceSortedAsTheSilentModeSays)
{
    support::RecordingPrompts prompts;
    // The list sorts its entries and drops repeats: three additions, out of order and with one
    // duplicate, give two lines.
    report->Errors()->Add(QStringLiteral("zweiter"));
    report->Errors()->Add(QStringLiteral("erster"));
    report->Errors()->Add(QStringLiteral("zweiter"));
    const QString text = Res("clErrors") + QStringLiteral("\r\n") + report->Errors()->Text();
    EXPECT_EQ(report->Errors()->Text(), QStringLiteral("erster\r\nzweiter\r\n"));

    // The same text goes through the handler three times with just the mode changed. The box count
    // goes to 1 and stays there in silent mode, and the rethrow mode raises an exception carrying
    // the unchanged text.
    report->EngineOptions()->NewSilentMode = simMessageBoxes;
    frxCommonErrorHandler(report.get(), text);
    ASSERT_EQ(prompts.Boxes.size(), 1);
    EXPECT_EQ(prompts.Boxes[0], Res("mbError") + QStringLiteral(": ") + text);

    report->EngineOptions()->NewSilentMode = simSilent;
    frxCommonErrorHandler(report.get(), text);
    EXPECT_EQ(prompts.Boxes.size(), 1);

    report->EngineOptions()->NewSilentMode = simReThrow;
    try {
        frxCommonErrorHandler(report.get(), text);
        ADD_FAILURE() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), text);
    }
}

TEST_F(ReportTest, BrokenTemplateUnderWorkerThreadModeIsReported)
{
    report->EngineOptions()->WorkerThreadMode = true;
    // The three fail at different points: a class that is not known, together with a root that is
    // not closed; input that ends inside an attribute value; and well-formed XML whose object name
    // is not valid.
    const QByteArray broken[] = {
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxNoSuchClass Name=\"X\"/>",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"P\" Left=\"",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"1 2\"/></TfrxReport>",
    };
    for (const QByteArray &bytes : broken) {
        // Load has to return normally for each of them, as an exception would end the test. The
        // failure must show up as an entry in Errors.
        Load(*report, bytes);
        EXPECT_GT(report->Errors()->Count(), 0) << bytes.constData();
    }
}

TEST_F(ReportTest, DatasetItemsFindDatasetsOutsideTheReport)
{
    // One that lives on its own, found by its name in the process-wide list.
    TfrxUserDataSet outside(nullptr);
    outside.SetName(QStringLiteral("Outside"));
    // One owned beside the report, by the same owner.
    TComponent form(nullptr);
    // The form owns both the dataset and the report and frees what is left of them at the end, so
    // neither is deleted with it still registered.
    auto *beside = new TfrxUserDataSet(&form);
    beside->SetName(QStringLiteral("Beside"));
    auto *owned = new TfrxReport(&form);
    owned->EngineOptions()->NewSilentMode = simSilent;
    owned->DataSets()->Add(&outside);
    owned->DataSets()->Add(beside);
    const QByteArray bytes = Saved(*owned);
    // Emptying the collection first means that the two items checked below can come only from the
    // saved bytes, which hold names; the load must turn these back into pointers.
    owned->DataSets()->Clear();
    Load(*owned, bytes);
    ASSERT_EQ(owned->DataSets()->Count(), 2);
    EXPECT_EQ(owned->DataSets()->Items(0)->DataSet(), &outside);
    EXPECT_EQ(owned->DataSets()->Items(1)->DataSet(), beside);
    // The lookup ignores case: "outside" finds the dataset named "Outside".
    EXPECT_EQ(owned->GetDataset(QStringLiteral("outside")), &outside);
    // No user name was set for this dataset, so its alias is its component name.
    EXPECT_EQ(owned->GetAlias(beside), QStringLiteral("Beside"));
    TfrxDataSet *ds = nullptr;
    QString field;
    // The part before the dot names the dataset, and the quoted part after it is the field,
    // returned without its quotes.
    owned->GetDatasetAndField(QStringLiteral("Beside.\"Temp\""), ds, field);
    EXPECT_EQ(ds, beside);
    EXPECT_EQ(field, QStringLiteral("Temp"));
    // Without quotes the text is not a field reference. The results of the call before are still
    // in ds and field, so this also shows that both are reset and not left with old values.
    owned->GetDatasetAndField(QStringLiteral("Beside.Temp"), ds, field);
    EXPECT_EQ(ds, nullptr);
    EXPECT_TRUE(field.isEmpty());
    // A dataset going away leaves its item without dataset.
    delete beside;
    EXPECT_EQ(owned->DataSets()->Items(1)->DataSet(), nullptr);
}

TEST_F(ReportTest, SettingsStorePathsBeginningWithSoftwareGoToTheConfigFolder)
{
    QTemporaryDir home;
    // The variable applies to the whole process, so it is set before the settings file is asked
    // for and removed at the end; later tests would otherwise use a folder that no longer exists.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    std::unique_ptr<IniFile> ini = report->GetIniFile();
    EXPECT_EQ(ini->FileName(), home.filePath(QStringLiteral("kilnar/Doza Zavivuv.ini")));
    // A path given in full is used as it stands, without being moved under the config folder.
    report->IniFilePath = home.filePath(QStringLiteral("own.ini"));
    EXPECT_EQ(report->GetIniFile()->FileName(), home.filePath(QStringLiteral("own.ini")));
    qunsetenv("XDG_CONFIG_HOME");
}

// ---- preparing ----

TEST_F(ReportTest, ADatasetItemWithoutDatasetStopsPreparationBeforeAnythingRuns)
{
    // The collection's usual Add takes a dataset. The inherited one makes an empty item, which
    // gives an item that has a name but no dataset behind it.
    auto *item = report->DataSets()->TCollection::Add<TfrxDataSetItem>();
    item->SetDataSetName(QStringLiteral("Gone"));
    bool began = false;
    // The event and the run count together show how early the check is: neither OnBeginDoc nor the
    // engine is reached.
    report->OnBeginDoc = [&began](TObject *) { began = true; };
    EXPECT_FALSE(report->PrepareReport());
    EXPECT_FALSE(began);
    ASSERT_EQ(report->Errors()->Count(), 1);
    EXPECT_EQ(report->Errors()->Strings(0), Format(Res("clDSNotExist"), {QStringLiteral("Gone")}));
    EXPECT_EQ(support::ScopedTestEngine::Of(*report)->Runs, 0);
}

TEST(ReportWithoutEngine, PrepareAnswersFalseWithAnError)
{
    // There is no fixture here, and therefore no engine support, so the core has to be started by
    // the test itself.
    frxReportCoreStart();
    TfrxReport report(nullptr);
    report.EngineOptions()->NewSilentMode = simSilent;
    EXPECT_EQ(report.Engine(), nullptr);
    // With no engine the answer is false and one recorded error, not a crash or an exception.
    EXPECT_FALSE(report.PrepareReport());
    EXPECT_EQ(report.Errors()->Count(), 1);
}

TEST(ReportWithoutStore, PrepareAnswersFalseBeforeTheEngineRuns)
{
    frxReportCoreStart();
    int runs = 0;
    // This maker supplies an engine but nothing that stores prepared pages, which is the one piece
    // this test leaves out. The counter is declared before the report because the engine's
    // callback refers to it.
    frxSetEngineMaker([&runs](TfrxReport *r) {
        auto engine = std::make_unique<support::TestEngine>(r);
        engine->OnRun = [&runs] { return ++runs > 0; };
        return engine;
    });
    TfrxReport report(nullptr);
    // The report made its engine in its constructor, so the maker can be removed at once without
    // affecting this report.
    frxSetEngineMaker(nullptr);
    report.EngineOptions()->NewSilentMode = simSilent;
    EXPECT_FALSE(report.PrepareReport());
    EXPECT_EQ(report.Errors()->Text(), QStringLiteral("No store of prepared pages is installed\r\n"));
    EXPECT_EQ(runs, 0);
    // Printing and exporting also need prepared pages, so without a store they answer false.
    // Export does so even though it is given a null filter.
    EXPECT_FALSE(report.Print());
    EXPECT_FALSE(report.Export(nullptr));
}

TEST_F(ReportTest, DestroyFormsPutsTheTemplateBackAfterTheRun)
{
    auto *page = new TfrxReportPage(report.get());
    page->SetName(QStringLiteral("Page1"));
    auto *band = new TfrxMasterData(page);
    band->SetName(QStringLiteral("MasterData1"));
    band->SetHeight(20);
    auto *memo = new TfrxMemoView(band);
    memo->SetName(QStringLiteral("Memo1"));
    memo->SetText(QStringLiteral("[Kiln]"));
    auto *picture = new TfrxPictureView(band);
    picture->SetName(QStringLiteral("Picture1"));
    // The data page has to exist before the first snapshot. If it were added later, the template
    // put back after the run would have a page that the snapshot lacks, and the bytes would
    // differ.
    report->CheckDataPage();  // as after any load
    report->ReportOptions()->Password = QStringLiteral("abc");
    // The template is kept for the length of the run either in memory or, with UseFileCache, in
    // TempDir. Both ways have to give back the same bytes.
    for (bool fileCache : {false, true}) {
        QTemporaryDir temp;
        report->EngineOptions()->UseFileCache = fileCache;
        report->EngineOptions()->TempDir = temp.path();
        const QByteArray before = Saved(*report);
        support::ScopedTestEngine::Of(*report)->OnRun = [this] {
            // The run looks objects up by name instead of using the pointers above. Its second
            // pass comes after the template was put back once, so it must not rely on the objects
            // being the same ones.
            auto *b = dynamic_cast<TfrxBand *>(report->FindObject(QStringLiteral("MasterData1")));
            // Changes the height from 20 to 99. With the new memo text and the picture, the run
            // alters a plain property, a string and binary data, and each has to be undone.
            b->SetHeight(99);
            dynamic_cast<TfrxMemoView *>(report->FindObject(QStringLiteral("Memo1")))->SetText(QStringLiteral("Ofen 1"));
            QImage image(2, 2, QImage::Format_RGB32);
            image.fill(Qt::red);
            TBitmap bitmap;
            bitmap.SetImage(image);
            dynamic_cast<TfrxPictureView *>(report->FindObject(QStringLiteral("Picture1")))->Picture()->SetGraphic(&bitmap);
            report->Errors()->Add(QStringLiteral("from the run"));
            return true;
        };
        // The engine answers true, but an entry in Errors is enough to make PrepareReport answer
        // false.
        EXPECT_FALSE(report->PrepareReport());  // the run left an error
        // Putting the template back works much like a load, yet the errors of the run have to
        // survive it so that the caller can read them.
        EXPECT_EQ(report->Errors()->Text(), QStringLiteral("from the run\r\n"));
        EXPECT_EQ(QString::fromUtf8(Saved(*report)).toStdString(), QString::fromUtf8(before).toStdString()) << "file cache " << fileCache;
        EXPECT_EQ(report->ReportOptions()->Password, QStringLiteral("abc"));
        // No file of the cache may be left behind once the call returns.
        EXPECT_TRUE(QDir(temp.path()).isEmpty());
    }
}

TEST_F(ReportTest, APreparationFromInsideAPreparationIsRefused)
{
    report->EngineOptions()->DestroyForms = false;
    // -1 stands for "not called", so the 0 expected below proves that the inner call took place
    // and was refused.
    int inner = -1;
    support::ScopedTestEngine::Of(*report)->OnRun = [this, &inner] {
        inner = report->PrepareReport() ? 1 : 0;
        return true;
    };
    EXPECT_TRUE(report->PrepareReport());
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(support::ScopedTestEngine::Of(*report)->Runs, 1);
}

// ---- inheritance ----

TEST_F(ReportTest, InheritanceCyclesStopWithOneError)
{
    QTemporaryDir dir;
    // The file object goes out of scope at the end of each call, which closes the file, so the
    // templates are complete before one is loaded.
    auto write = [&dir](const char *name, const char *parent) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport ParentReport=\"") + parent +
                "\"><TfrxReportPage Name=\"Page1\"/></TfrxReport>");
    };
    write("self.fr3", "self.fr3");
    write("a.fr3", "b.fr3");
    write("b.fr3", "a.fr3");
    // self.fr3 names itself as its parent. a.fr3 leads to b.fr3 and back to a.fr3, so comparing a
    // template with its direct parent would not be enough to find the second cycle.
    for (const char *name : {"self.fr3", "a.fr3"}) {
        TfrxReport child(nullptr);
        child.EngineOptions()->NewSilentMode = simSilent;
        EXPECT_NO_THROW(child.LoadFromFile(dir.filePath(QString::fromLatin1(name))));
        // Exactly one error is expected: the chain has to be stopped where it closes, without a
        // further message from each level on the way back.
        EXPECT_EQ(child.Errors()->Count(), 1) << name << ": " << child.Errors()->Text().toStdString();
    }
}

TEST_F(ReportTest, AChildTemplateGetsItsParentsObjectsAsInherited)
{
    QTemporaryDir dir;
    {
        // The parent lives in its own block and is destroyed before the child loads, so Page1 can
        // reach the child only through the file.
        TfrxReport parent(nullptr);
        auto *page = new TfrxReportPage(&parent);
        page->SetName(QStringLiteral("Page1"));
        parent.SaveToFile(dir.filePath(QStringLiteral("parent.fr3")));
    }
    QFile f(dir.filePath(QStringLiteral("child.fr3")));
    f.open(QIODevice::WriteOnly);
    // The child has no page of its own and names its parent without a folder. The parent is found
    // in the folder the child was loaded from.
    f.write("<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport ParentReport=\"parent.fr3\"/>");
    f.close();
    ASSERT_TRUE(report->LoadFromFile(f.fileName()));
    TfrxComponent *page = report->FindObject(QStringLiteral("Page1"));
    ASSERT_NE(page, nullptr);
    // The flag marks objects that came from the parent. The save relies on the distinction too,
    // writing such an object as "inherited".
    EXPECT_TRUE(page->FromAncestor());
    EXPECT_NE(report->ParentReportObject(), nullptr);
    EXPECT_TRUE(Saved(*report).contains("inherited"));
}

TEST_F(ReportTest, InheritingKeepsTheReportsObjectsAndResolvesClashingNames)
{
    QTemporaryDir dir;
    {
        TfrxReport parent(nullptr);
        auto *page = new TfrxReportPage(&parent);
        page->SetName(QStringLiteral("Page1"));
        (new TfrxMasterData(page))->SetName(QStringLiteral("MasterData1"));
        parent.SaveToFile(dir.filePath(QStringLiteral("parent.fr3")));
    }
    auto makeChild = [&dir](TfrxReport &child) {
        child.EngineOptions()->NewSilentMode = simSilent;
        // The child starts from a cleared report and repeats two names of the parent, Page1 and
        // MasterData1, while MasterData2 and Page2 are its own.
        child.Clear();
        auto *page = new TfrxReportPage(&child);
        page->SetName(QStringLiteral("Page1"));
        (new TfrxMasterData(page))->SetName(QStringLiteral("MasterData1"));
        (new TfrxMasterData(page))->SetName(QStringLiteral("MasterData2"));
        (new TfrxReportPage(&child))->SetName(QStringLiteral("Page2"));
        child.CheckDataPage();  // as after any load
        // The child is not loaded from a file, so its name is set by hand. It lies in the parent's
        // folder, which is why ParentReport can be stored as plain "parent.fr3".
        child.TemplateFileName = dir.filePath(QStringLiteral("child.fr3"));
    };
    // Lists the children in order and marks inherited ones with a star, so one comparison covers
    // names, order and origin.
    auto names = [](TfrxComponent *page) {
        QStringList list;
        for (int i = 0; i < page->ChildCount(); ++i)
            list << page->Child(i)->Name() + (page->Child(i)->FromAncestor() ? QStringLiteral("*") : QString());
        return list;
    };
    const QString parentPath = dir.filePath(QStringLiteral("parent.fr3"));

    struct Case {
        TfrxInheriteMode mode;
        TfrxInheriteMode answer;
        QStringList page1;
    };
    // Deleting drops the child's own MasterData1 in favour of the inherited one. Renaming keeps it
    // as MasterData3, because 1 and 2 are taken, and it keeps its place ahead of MasterData2. With
    // imDefault the question decides, and it answers imRename here.
    const Case cases[] = {
        {imDelete, imDelete, {"MasterData1*", "MasterData2"}},
        {imRename, imRename, {"MasterData1*", "MasterData3", "MasterData2"}},
        {imDefault, imRename, {"MasterData1*", "MasterData3", "MasterData2"}},
    };
    for (const Case &c : cases) {
        QStringList asked;
        // The question is installed for the whole process and refers to this pass's list and case,
        // so it is replaced in each pass and removed at the end of the test.
        frxSetInheritErrorQuestion([&](const QStringList &clashes, TfrxInheriteMode &mode) {
            asked = clashes;
            mode = c.answer;
            return true;
        });
        TfrxReport child(nullptr);
        makeChild(child);
        ASSERT_TRUE(child.InheritFromTemplate(parentPath, c.mode)) << c.mode;
        EXPECT_EQ(child.ParentReport(), QStringLiteral("parent.fr3"));
        EXPECT_EQ(names(child.FindObject(QStringLiteral("Page1"))), c.page1) << c.mode;
        EXPECT_NE(child.FindObject(QStringLiteral("Page2")), nullptr);
        // Only the imDefault case asks. The list holds just MasterData1: Page1 exists on both
        // sides too, but pages of the same name are merged and do not count as a clash.
        EXPECT_EQ(asked, c.mode == imDefault ? QStringList({"MasterData1"}) : QStringList()) << c.mode;
        EXPECT_TRUE(child.ScriptText()->Text().contains(QStringLiteral("{**********Script from parent report**********}")));
    }

    // Cancel: the report stays as it was.
    frxSetInheritErrorQuestion([](const QStringList &, TfrxInheriteMode &) { return false; });
    TfrxReport child(nullptr);
    makeChild(child);
    const QByteArray before = Saved(child);
    EXPECT_FALSE(child.InheritFromTemplate(parentPath));
    EXPECT_EQ(QString::fromUtf8(Saved(child)).toStdString(), QString::fromUtf8(before).toStdString());
    frxSetInheritErrorQuestion(nullptr);
}

// ---- what the report relays ----

TEST_F(ReportTest, ARemovedDatasetOrPreviewIsForgotten)
{
    auto *page = new TfrxReportPage(report.get());
    auto *kiln = new TfrxUserDataSet(page);
    kiln->SetName(QStringLiteral("Kiln"));
    auto *curve = new TfrxUserDataSet(page);
    curve->SetName(QStringLiteral("Curve"));
    // The dataset was created on the page, yet the report is its owner. RemoveComponent below is
    // called on that owner.
    ASSERT_EQ(kiln->Owner(), report.get());
    report->DataSets()->Add(kiln);
    report->DataSets()->Add(curve);
    report->ActiveDataSets()->Add(kiln);
    report->SetDataSet(kiln);
    // The report refers to this dataset in three places: the collection, the active list and
    // DataSet. All three must be cleared, and the item for the other dataset must stay.
    report->RemoveComponent(kiln);
    ASSERT_EQ(report->DataSets()->Count(), 1);
    EXPECT_EQ(report->DataSets()->Items(0)->DataSet(), curve);
    EXPECT_EQ(report->ActiveDataSets()->Count(), 0);
    EXPECT_EQ(report->DataSet(), nullptr);

    auto preview = std::make_unique<support::RecordingPreview>();
    report->SetPreview(preview.get());
    // The preview is destroyed while still attached, so the report has to hear of it; a pointer
    // left behind would be used the next time something is shown.
    preview.reset();
    EXPECT_EQ(report->Preview(), nullptr);
}

TEST_F(ReportTest, ActiveDatasetsAreTheReportsOwnWithoutTheGlobalSearch)
{
    auto *page = new TfrxReportPage(report.get());
    auto *kiln = new TfrxUserDataSet(page);
    kiln->SetName(QStringLiteral("Kiln"));
    kiln->SetUserName(QStringLiteral("Ofen"));
    TfrxUserDataSet elsewhere(nullptr);
    elsewhere.SetName(QStringLiteral("Elsewhere"));
    report->ActiveDataSets()->Add(kiln);

    TStringList list;
    // An entry from before the call shows that the list is emptied first and not added to.
    list.Add(QStringLiteral("stale"));
    report->EngineOptions()->SearchGlobalDataSets = false;
    report->GetActiveDataSetList(&list);
    ASSERT_EQ(list.Count(), 1);
    // The text is the user name where one is set, so "Ofen" appears and not "Kiln". The dataset
    // itself travels along as the entry's object.
    EXPECT_EQ(list.Strings(0), QStringLiteral("Ofen"));
    EXPECT_EQ(list.Objects(0), kiln);

    report->EngineOptions()->SearchGlobalDataSets = true;
    report->GetActiveDataSetList(&list);
    // The global search takes in datasets of the whole process, possibly more than the two made
    // here, so the check looks for names and not for a count.
    EXPECT_GE(list.IndexOf(QStringLiteral("Elsewhere")), 0);
    EXPECT_GE(list.IndexOf(QStringLiteral("Ofen")), 0);
}

TEST_F(ReportTest, SelectPrinterAsksForTheNamedPrinterOnly)
{
    QStringList asked;
    report->SelectPrinter();  // nothing installed: nothing happens
    frxSetPrinterSelector([&asked](const QString &name) {
        asked << name;
        return true;
    });
    report->SelectPrinter();  // the default name, which the printer layer finds no printer by
    // An empty name is not the same as the default name: the default is passed on to the selector,
    // an empty one is not.
    report->PrintOptions()->Printer.clear();
    report->SelectPrinter();  // no name: nobody is asked
    report->PrintOptions()->Printer = QStringLiteral("kiln-lab");
    report->SelectPrinter();
    frxSetPrinterSelector(nullptr);
    // Four calls lead to two questions: the first came before a selector was installed and the
    // third had no printer name.
    EXPECT_EQ(asked, QStringList({Res("prDefault"), "kiln-lab"}));
}

TEST_F(ReportTest, APreviewClickReachesTheApplicationWithItsModifiedFlag)
{
    auto *page = new TfrxReportPage(report.get());
    auto *memo = new TfrxMemoView(page);
    memo->OnPreviewClick = QStringLiteral("MemoClick");  // a script procedure: never run
    QStringList heard;
    report->OnClickObject = [&](TfrxComponent *view, TMouseButton button, TShiftState shift, bool &modified) {
        heard << QStringLiteral("click %1 %2 %3 %4")
                     .arg(view == memo)
                     .arg(int(button))
                     .arg(shift.Contains(ssCtrl))
                     .arg(modified);
        modified = true;
    };
    report->OnDblClickObject = [&](TfrxComponent *, TMouseButton, TShiftState, bool &modified) {
        heard << QStringLiteral("double %1").arg(modified);
    };
    bool modified = false;
    // The entry "click 1 1 1 0" reads: the view is the memo, the button has the value 1, Ctrl is
    // held, and modified was still false on entry. The handler then sets the flag through the
    // reference, and the caller sees it.
    report->DoPreviewClick(memo, mbRight, TShiftState{ssCtrl}, modified);
    EXPECT_TRUE(modified);
    // The last argument makes it a double click, which goes to the other handler alone. That
    // handler logs the flag as 1 because the value from the first click is passed in unchanged.
    report->DoPreviewClick(memo, mbLeft, TShiftState{}, modified, true);
    EXPECT_TRUE(modified);
    EXPECT_EQ(heard, QStringList({"click 1 1 1 0", "double 1"}));
}

}  // namespace
