// The spreadsheet server's dispatch objects over a recording transport: what each automation call
// sends to the bridge, the translations on the way, and how failures answer.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/calc/CalcServer.h"
#include "platform/calc/CalcTranslate.h"
#include "platform/calc/CalcTransport.h"
#include "platform/gui/Desktop.h"
#include "platform/rtl/FileErrorTexts.h"
#include "platform/rtl/PictureSlot.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testmain/TestFiles.h"

namespace {

// Writes every request as a compact JSON line and answers from a function (null by default).
class TRecordingTransport : public TCalcTransport
{
public:
    // The log is borrowed, not owned, and must outlive the transport, which still writes to it
    // while the server ends.
    TRecordingTransport(QStringList *log, std::function<QJsonValue(const QJsonObject &)> answer)
        : log_(log), answer_(std::move(answer))
    {
    }
    // QJsonObject keeps its keys sorted, so the same request gives the same line whatever order
    // its members were set in; the expected lines below list their keys alphabetically for that
    // reason. A line is logged before the answer function runs, so a request that is refused with
    // an exception still shows in the log.
    QJsonValue Request(const QJsonObject &request) override
    {
        // A batch counts as one request however many it carries, which lets a test tell settings
        // sent together from settings sent one by one.
        ++count_;
        // A batch is written as the requests it carries.
        if (request.value("op").toString() == "batch") {
            // The carried requests are only logged and never reach answer_, so an answer function
            // cannot make a setting inside a batch fail.
            for (const QJsonValue &r : request.value("requests").toArray())
                *log_ << QString::fromUtf8(QJsonDocument(r.toObject()).toJson(QJsonDocument::Compact));
            return QJsonValue();
        }
        *log_ << QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
        return answer_ ? answer_(request) : QJsonValue();
    }
    // A bare word instead of JSON, so that the log shows where the shutdown came among the
    // requests.
    void Shutdown() override { *log_ << QStringLiteral("shutdown"); }
    int RequestCount() const override { return count_; }

private:
    QStringList *log_;
    std::function<QJsonValue(const QJsonObject &)> answer_;
    int count_ = 0;
};

// Gives each test an application over a recording transport, with one added workbook, its first
// sheet and an empty log. The members are public because the lambdas in the case table reach them
// through a CalcServerTest reference, which a derived test class could not do with protected ones.
// log is declared before the Variants, so it is destroyed after them and can still take the lines
// that releasing the last object writes.
class CalcServerTest : public ::testing::Test
{
public:
    QStringList log;
    Variant app;
    Variant book;
    Variant sheet;
    // Points into the transport the application owns; not to be used once the server's objects are
    // released.
    TRecordingTransport *transport = nullptr;
    // Read by the answer function at the moment of the store, so a test can change it between two
    // saves.
    QString storeRefusal; // the office's error for a store, when it refuses one

    void SetUp() override
    {
        auto recording = std::make_unique<TRecordingTransport>(&log, [this](const QJsonObject &r) {
            // Every picture answers the same place: x 2540 is 72 points and y 1270 is 36 points,
            // which the picture test builds on.
            if (r.value("op").toString() == "shapeget")
                return QJsonValue(QJsonObject{{"x", 2540}, {"y", 1270}, {"width", 100}, {"height", 100}});
            if (r.value("op").toString() == "store") {
                if (!storeRefusal.isEmpty())
                    throw ECalcError(storeRefusal);
                // The office writes the temporary file it is given.
                QFile f(QUrl(r.value("url").toString()).toLocalFile());
                f.open(QIODevice::WriteOnly);
                f.write("xls");
            }
            return QJsonValue();
        });
        // Taken before the move, which leaves the unique_ptr empty.
        transport = recording.get();
        app = Variant::FromDispatch(NewCalcApplication(std::move(recording)));
        book = OleGet(OleGet(app, "WorkBooks"), "Add");
        sheet = OleGet(book, "WorkSheets", {1});
        // Drops what opening the workbook has sent, so a test sees only the requests of its own
        // calls.
        log.clear();
    }

    // Settings wait in the server until something is sent that answers, so without the flush the
    // log would not have them yet. Only the last line is returned, and an empty string when
    // nothing was sent.
    QString Last()
    {
        FlushCalcRequests(app);
        return log.isEmpty() ? QString() : log.last();
    }
};

// Runs one automation call for each row of the table and compares the line it leaves. The numbers
// follow from the translations: 9.5 points are 335.1 and become 335, 26 points are 917.2 and
// become 917, and 10 characters are 75 pixels, 1984.4, and become 1984. Rows and columns count
// from 1 in the calls and from 0 in the requests, so Rows 3 is row 2 over columns 0 to 16383. Red
// 0x0000FF turns into 0xFF0000, written 16711680.
TEST_F(CalcServerTest, CallsBecomeBridgeRequests)
{
    struct Case
    {
        const char *what;
        std::function<void(CalcServerTest &)> call;
        const char *line;
    };
    const std::vector<Case> cases = {
        {"row height in points", [](CalcServerTest &t) { OlePut(OleGet(t.sheet, "Range", {"A1:A100"}), "RowHeight", 9.5); },
         R"({"op":"rows","props":{"Height":335},"ranges":[[0,0,0,99]]})"},
        {"row n of the sheet's rows", [](CalcServerTest &t) { OlePut(OleGet(OleGet(t.sheet, "Rows"), "Rows", {3}), "RowHeight", 72.0); },
         R"({"op":"rows","props":{"Height":2540},"ranges":[[0,2,16383,2]]})"},
        {"column width in characters", [](CalcServerTest &t) { OlePut(OleGet(t.sheet, "Columns", {2}), "ColumnWidth", 10.0); },
         R"({"op":"columns","props":{"Width":1984},"ranges":[[1,0,1,1048575]]})"},
        {"margins", [](CalcServerTest &t) { OlePut(OleGet(OleGet(t.app, "ActiveSheet"), "PageSetup"), "LeftMargin", 26.0); },
         R"({"op":"pagestyle","props":{"LeftMargin":917}})"},
        {"landscape", [](CalcServerTest &t) { OlePut(OleGet(t.sheet, "PageSetup"), "Orientation", 2); },
         R"({"op":"pagestyle","props":{"IsLandscape":true}})"},
        {"red font", [](CalcServerTest &t) { OlePut(OleGet(OleGet(OleGet(t.book, "Styles"), "Item", {"S0"}), "Font"), "Color", 0x0000FF); },
         R"({"name":"S0","op":"style","props":{"CharColor":16711680}})"},
        {"interior", [](CalcServerTest &t) { OlePut(OleGet(OleGet(OleGet(t.book, "Styles"), "Item", {"S0"}), "Interior"), "Color", 0x00FF00); },
         R"({"name":"S0","op":"style","props":{"CellBackColor":65280,"IsCellBackgroundTransparent":false}})"},
        {"no colour", [](CalcServerTest &t) { OlePut(OleGet(OleGet(OleGet(t.book, "Styles"), "Item", {"S0"}), "Interior"), "Color", 0x1FFFFFFF); },
         R"({"name":"S0","op":"style","props":{"IsCellBackgroundTransparent":true}})"},
        {"bold", [](CalcServerTest &t) { OlePut(OleGet(OleGet(OleGet(t.book, "Styles"), "Item", {"S1"}), "Font"), "Bold", true); },
         R"({"name":"S1","op":"style","props":{"CharWeight":150}})"},
        {"justify", [](CalcServerTest &t) { OlePut(OleGet(OleGet(t.book, "Styles"), "Item", {"S0"}), "HorizontalAlignment", -4130); },
         R"({"name":"S0","op":"style","props":{"HoriJustify":{"enum":"com.sun.star.table.CellHoriJustify","value":"BLOCK"}}})"},
        {"right", [](CalcServerTest &t) { OlePut(OleGet(OleGet(t.book, "Styles"), "Item", {"S0"}), "HorizontalAlignment", -4152); },
         R"({"name":"S0","op":"style","props":{"HoriJustify":{"enum":"com.sun.star.table.CellHoriJustify","value":"RIGHT"}}})"},
        {"vertical centre", [](CalcServerTest &t) { OlePut(OleGet(OleGet(t.book, "Styles"), "Item", {"S0"}), "VerticalAlignment", -4108); },
         R"({"name":"S0","op":"style","props":{"VertJustify":2}})"},
        {"rotation -60", [](CalcServerTest &t) { OlePut(OleGet(OleGet(t.book, "Styles"), "Item", {"S0"}), "Orientation", -60); },
         R"({"name":"S0","op":"style","props":{"RotateAngle":30000}})"},
        {"outer left edge", [](CalcServerTest &t) { OlePut(OleGet(OleGet(OleGet(OleGet(t.sheet, "Range", {"B2:C4"}), "Cells"), "Borders"), "Item", {7}), "Linestyle", 1); },
         R"({"edge":"LeftLine","op":"border","ranges":[[1,1,2,3]]})"},
        {"outer bottom edge", [](CalcServerTest &t) { OlePut(OleGet(OleGet(t.sheet, "Range", {"B2"}), "Borders", {9}), "LineStyle", 1); },
         R"({"edge":"BottomLine","op":"border","ranges":[[1,1,1,1]]})"},
        {"lists at ; in any case", [](CalcServerTest &t) { OlePut(OleGet(t.sheet, "Range", {"a1:a5;A7"}), "Style", "S2"); },
         R"({"op":"cells","props":{"CellStyle":"S2"},"ranges":[[0,0,0,4],[0,6,0,6]]})"},
        {"lists at ,", [](CalcServerTest &t) { OlePut(OleGet(t.sheet, "Range", {"B2,C3"}), "MergeCells", true); },
         R"({"op":"merge","ranges":[[1,1,1,1],[2,2,2,2]]})"},
        {"two corners", [](CalcServerTest &t) { OlePut(OleGet(t.sheet, "Range", {"C3", "A1"}), "WrapText", true); },
         R"({"op":"cells","props":{"IsTextWrapped":true},"ranges":[[0,0,2,2]]})"},
        {"number format", [](CalcServerTest &t) { OlePut(OleGet(t.sheet, "Range", {"B2"}), "NumberFormat", "# ##0,00"); },
         R"({"format":"#,##0.00","op":"numberformat","ranges":[[1,1,1,1]]})"},
        {"page break above row n", [](CalcServerTest &t) { OlePut(OleGet(t.sheet, "Rows", {12}), "PageBreak", -4135); },
         R"({"op":"rowbreak","row":11})"},
        {"grid", [](CalcServerTest &t) { OlePut(OleGet(t.app, "ActiveWindow"), "DisplayGridlines", false); },
         R"({"op":"gridlines","value":false})"},
        {"whole sheet", [](CalcServerTest &t) { OlePut(OleGet(t.sheet, "Cells"), "WrapText", true); },
         R"({"op":"cells","props":{"IsTextWrapped":true},"ranges":[[0,0,-1,-1]]})"},
    };
    // FormatSettings is global, so it is put back after the loop. The number format case needs the
    // comma and the space: "# ##0,00" is only then read as #,##0.00.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u',';
    FormatSettings.ThousandSeparator = u' ';
    for (const Case &c : cases) {
        // With an empty log a call that sends nothing yields an empty string, not the line of the
        // case before it.
        log.clear();
        c.call(*this);
        EXPECT_EQ(Last(), QString::fromUtf8(c.line)) << c.what;
    }
    FormatSettings = saved;
}

TEST_F(CalcServerTest, SettingsGoTogetherBeforeTheNextRequestThatAnswers)
{
    // Opening the workbook may have counted already, so the test compares the difference.
    const int before = transport->RequestCount();
    OlePut(OleGet(sheet, "Range", {"A1"}), "Style", "S1");
    OlePut(OleGet(sheet, "Range", {"B2:C3"}), "MergeCells", true);
    EXPECT_TRUE(log.isEmpty());
    PictureSlotPut("BM", "bmp");
    // A paste must report whether it worked, so it cannot wait, and it pushes the two settings out
    // ahead of itself.
    OleCall(OleGet(sheet, "Range", {"D4"}), "PasteSpecial");
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[0].contains("CellStyle"));
    EXPECT_TRUE(log[1].contains("merge"));
    EXPECT_TRUE(log[2].contains("graphic"));
    // Three lines but two requests: one batch with the style and the merge, then the picture.
    EXPECT_EQ(transport->RequestCount() - before, 2);
    PictureSlotClear();
}

TEST_F(CalcServerTest, ValuesGoAsNumbersTextsOrEmptyCells)
{
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u',';
    FormatSettings.ThousandSeparator = u' ';
    // The numbers are pairs of bounds: rows 1 to 2 and columns 1 to 4. The block A1:E3 is larger,
    // 3 rows of 5 cells, so its last column and last row have nothing in the array and go as null.
    Variant values = VarArrayCreate({1, 2, 1, 4}, varVariant);
    values.PutElement({1, 1}, 12.5);
    values.PutElement({1, 2}, "'0012");
    values.PutElement({1, 3}, "1234,5");
    // Looks like a date or a subtraction but does not read as a number, so it must arrive
    // unchanged.
    values.PutElement({1, 4}, "1-2");
    values.PutElement({2, 1}, "");
    values.PutElement({2, 2}, "=A1+1");
    // With a comma as the decimal separator this is no number, unlike "1234,5", and stays a text.
    // Element 2, 4 is never put and goes as null.
    values.PutElement({2, 3}, "1.5");
    OlePut(OleGet(sheet, "Range", {"A1", "E3"}), "Value", values);
    FormatSettings = saved;
    // Outside the array the block stays empty; formulas and dates are texts.
    EXPECT_EQ(Last(), QStringLiteral(R"({"op":"data","range":[0,0,4,2],"rows":[[12.5,"0012",1234.5,"1-2",null],)"
                                     R"([null,"=A1+1","1.5",null,null],[null,null,null,null,null]]})"));
}

TEST_F(CalcServerTest, PicturesComeFromTheSlotAndCountInPasteOrder)
{
    PictureSlotPut("BMdata", "bmp");
    OleCall(OleGet(sheet, "Range", {"C4"}), "PasteSpecial");
    // C4 is column 2, row 3, both 0-based; data is the slot's bytes as base64.
    EXPECT_EQ(Last(), QStringLiteral(R"({"cell":[2,3],"data":"Qk1kYXRh","format":"bmp","op":"graphic"})"));
    // The first picture is 1 in the automation model and index 0 in the bridge's requests.
    const Variant picture = OleGet(sheet, "Pictures", {1});
    EXPECT_DOUBLE_EQ(OleGet(picture, "Left").AsDouble(), 72.0);
    // The top of 1270 reads as 36 points; one more makes 37, which is 1305.3 and goes as 1305.
    // Only y is sent, so the other measures stay as they are.
    OlePut(picture, "Top", OleGet(picture, "Top") + Variant(1));
    EXPECT_EQ(Last(), QStringLiteral(R"({"index":0,"op":"shape","y":1305})"));
    OlePut(picture, "Width", 36.0);
    EXPECT_EQ(Last(), QStringLiteral(R"({"index":0,"op":"shape","width":1270})"));
    // Only one picture was pasted, so a second one is refused.
    EXPECT_THROW(OleGet(sheet, "Pictures", {2}), EOleError);
    PictureSlotClear();
    EXPECT_THROW(OleCall(OleGet(sheet, "Range", {"C4"}), "PasteSpecial"), EOleError);
}

TEST_F(CalcServerTest, FailuresAnswerAsTheModelDoes)
{
    const std::shared_ptr<IDispatch> object = sheet.AsDispatch();
    // Calls Invoke directly, because OleGet and OlePut turn a failure into an exception and the
    // result code would be lost. Automation passes arguments last first, hence the reversed loop.
    const auto invoke = [&](const QString &name, QList<Variant> args, quint16 flags, TExcepInfo &info) {
        TDispParams params;
        for (auto a = args.crbegin(); a != args.crend(); ++a)
            params.Args << *a;
        if (flags == DISPATCH_PROPERTYPUT)
            params.NamedArgs << DISPID_PROPERTYPUT;
        Variant result;
        return object->Invoke(object->GetIDsOfNames(name), flags, params, &result, info);
    };
    TExcepInfo info;
    // An unknown name gets no identifier, and invoking with DISPID_UNKNOWN then has to answer the
    // same failure.
    EXPECT_EQ(object->GetIDsOfNames("Nothing"), DISPID_UNKNOWN);
    EXPECT_EQ(invoke("Nothing", {}, DISPATCH_METHOD, info), DISP_E_UNKNOWNNAME);
    // Range takes one address or two corners; a third argument is too many. The odd letter case
    // here and below checks that names ignore it.
    EXPECT_EQ(invoke("range", {"A1", "B2", "C3"}, DISPATCH_METHOD | DISPATCH_PROPERTYGET, info), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(invoke("RANGE", {"A1"}, DISPATCH_METHOD | DISPATCH_PROPERTYGET, info), S_OK);
    // A0 has the shape of an address, but rows count from 1. A bad address is an exception with
    // source and text, not a type mismatch.
    EXPECT_EQ(invoke("Range", {"A0"}, DISPATCH_METHOD | DISPATCH_PROPERTYGET, info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.Source, QStringLiteral("Excel.Application"));
    EXPECT_FALSE(info.Description.isEmpty());
    // In turn: three corners, digits before letters, an empty part in a list, and no address at
    // all.
    for (const char *bad : {"A1:B2:C3", "1A", "A1;;A2", ""}) {
        TExcepInfo i;
        EXPECT_EQ(invoke("Range", {bad}, DISPATCH_METHOD | DISPATCH_PROPERTYGET, i), DISP_E_EXCEPTION) << bad;
    }
    const Variant style = OleGet(OleGet(book, "Styles"), "Add", {"S9"});
    // Adding a style sends empty props, so the style is made even when nothing is ever set on it.
    EXPECT_EQ(Last(), QStringLiteral(R"({"name":"S9","op":"style","props":{}})"));
    const std::shared_ptr<IDispatch> s = style.AsDispatch();
    // 12 is a number but no alignment constant, so HoriJustifyName has no name for it and the put
    // is refused before anything is sent.
    TDispParams put{{Variant(12)}, {DISPID_PROPERTYPUT}};
    Variant none;
    EXPECT_EQ(s->Invoke(s->GetIDsOfNames("horizontalalignment"), DISPATCH_PROPERTYPUT, put, nullptr, info),
              DISP_E_TYPEMISMATCH);
    // A text that cannot be read as an angle is refused in the same way.
    TDispParams text{{Variant("wide")}, {DISPID_PROPERTYPUT}};
    EXPECT_EQ(s->Invoke(s->GetIDsOfNames("Orientation"), DISPATCH_PROPERTYPUT, text, nullptr, info),
              DISP_E_TYPEMISMATCH);
    // Only the Excel 97 format can be saved.
    EXPECT_THROW(OleCall(book, "SaveAs", {"/tmp/x.xlsx", Variant::FromSmallint(51)}), EOleError);
}

// The office stores into a folder of the program's own beside the file (on the disk the file goes
// to, not in /tmp), which goes once the file is in place; one a killed save left goes with the
// next save of that file.
TEST_F(CalcServerTest, SavingIsSafeAndQuitOrReleaseEndsTheServer)
{
    QTemporaryDir dir;
    // Stands in for the temporary folder during the test; it must still be empty at the end, which
    // shows that the save did not go through it.
    PrivateTempFolder tmp;
    const QString target = dir.filePath("out.xls");
    // Has the name pattern of the program's own save folders for this target, so the next save
    // must recognise it and clear it away.
    ASSERT_TRUE(QDir(dir.path()).mkdir("out.xls.~kln0000000000"));
    WriteFileBytes(dir.filePath("out.xls.~kln0000000000/book.xls"), "a killed save's");
    WriteFileBytes(dir.filePath("out.xls.~kln0000000000/lock"), ""); // a writer's, no longer held
    // EmptyParam holds the place of an argument that is left out, so that the later ones keep
    // their positions.
    OleCall(book, "SaveAs", {target, Variant::FromSmallint(-4143), EmptyParam, EmptyParam, EmptyParam, EmptyParam,
                             Variant(1), EmptyParam, EmptyParam, EmptyParam});
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains("\"filter\":\"MS Excel 97\"")) << log[0].toStdString();
    // The url goes back to a local path to show that the office was given a file in a folder
    // beside the target, not the target itself.
    const QString stored = QUrl(QJsonDocument::fromJson(log[0].toUtf8()).object().value("url").toString()).toLocalFile();
    EXPECT_TRUE(stored.startsWith(target + ".~kln")) << stored.toStdString();
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // These are the bytes the answer function wrote to the temporary file, so the target can only
    // have them by the file being put in place.
    EXPECT_EQ(saved.readAll(), QByteArray("xls"));
    // Hidden entries and folders are listed too, so a leftover of this save or of the killed one
    // would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"out.xls"});
    EXPECT_TRUE(QDir(tmp.Path()).isEmpty());

    // Visible and released without Quit: the file goes to the opener.
    QStringList opened;
    // The opener holds a reference to the local list, so it has to be taken out again before the
    // test ends.
    SetDesktopOpenerForTesting([&](const QString &path) { opened << path; });
    OlePut(app, "Visible", true);
    log.clear();
    // All three go, since the server lives until its last object is released; keeping only the
    // sheet would keep it running.
    app = book = sheet = Unassigned;
    SetDesktopOpenerForTesting({});
    EXPECT_EQ(log, QStringList({R"({"op":"close"})", R"({"op":"terminate"})", "shutdown"}));
    EXPECT_EQ(opened, QStringList{target});
}

// A save that cannot be written tells it as the program's other writers do, in the program's
// language: the file and the system's reason (a read-only folder, a full disk); the office's own
// words only follow. Nothing is left beside the file.
TEST_F(CalcServerTest, RefusedSaveNamesTheFileAndTheSystemsReason)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("out.xls");
    // The two kinds get different texts, so each description below also tells which step failed:
    // creating the file or writing it.
    SetFileErrorFormat(FileErrorKind::Create, QStringLiteral("Не удаётся создать файл \"%s\". %s"));
    SetFileErrorFormat(FileErrorKind::Write, QStringLiteral("Не удаётся записать файл \"%s\". %s"));
    const QString office = QStringLiteral("SfxBaseModel::impl_store <file:///x> failed: 0x40b02");
    const struct {
        const char *name;
        SafeFileFault fault;
        QString refusal;
        // arg() with both values replaces them in one pass, so a percent sign in the path cannot
        // be taken for a place marker.
        QString description;
    } cases[] = {
        {"read-only folder", {-1, false, true, EROFS}, {},
         QStringLiteral("Не удаётся создать файл \"%1\". %2").arg(target, QString::fromLocal8Bit(std::strerror(EROFS)))},
        {"full disk", {0, false, false, ENOSPC}, {},
         QStringLiteral("Не удаётся записать файл \"%1\". %2").arg(target, QString::fromLocal8Bit(std::strerror(ENOSPC)))},
        {"the office refuses", {-1, false, false, 0}, office,
         QStringLiteral("Не удаётся записать файл \"%1\".\n%2").arg(target, office)},
    };
    const std::shared_ptr<IDispatch> workbook = book.AsDispatch();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        storeRefusal = c.refusal;
        // Made anew in each round and gone at its end, so a fault never reaches the next case. The
        // last case has error 0 and sets none: there the office itself refuses, and its words
        // follow on a second line in place of the system's reason.
        std::optional<ScopedSafeFileFault> fault;
        if (c.fault.error)
            fault.emplace(c.fault);
        TDispParams params{{Variant(target)}, {}};
        TExcepInfo info;
        EXPECT_EQ(workbook->Invoke(workbook->GetIDsOfNames("SaveAs"), DISPATCH_METHOD, params, nullptr, info),
                  DISP_E_EXCEPTION);
        EXPECT_EQ(info.Description, c.description);
        // Neither the target nor a hidden temporary file may be left after a refused save.
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    // The texts are shared by the whole process, so the test withdraws its own.
    SetFileErrorFormat(FileErrorKind::Create, QString());
    SetFileErrorFormat(FileErrorKind::Write, QString());
}

TEST_F(CalcServerTest, QuitEndsAndLaterCallsFail)
{
    OleCall(app, "Quit");
    // Quit goes through the same three steps in the same order as releasing the last object.
    EXPECT_EQ(log, QStringList({R"({"op":"close"})", R"({"op":"terminate"})", "shutdown"}));
    // A style is a setting that would normally wait in the queue; after Quit the failure must come
    // at once, as no later request could report it.
    EXPECT_THROW(OlePut(OleGet(sheet, "Range", {"A1"}), "Style", "S0"), EOleError);
    log.clear();
    // Releasing the objects after Quit must not end the server a second time.
    app = book = sheet = Unassigned;
    EXPECT_TRUE(log.isEmpty());
}

// The translations need no server, so this test runs without the fixture.
TEST(CalcTranslate, Conversions)
{
    EXPECT_EQ(PointsTo100thMm(72), 2540);
    // No characters still leave the 5 extra pixels: 132.3, rounded to 132.
    EXPECT_EQ(ColumnWidthTo100thMm(0), 132);
    EXPECT_EQ(ColorToCalc(0x0000FF), 0xFF0000);
    // The outer bytes change places and the middle one, 34, stays.
    EXPECT_EQ(ColorToCalc(0x123456), 0x563412);
    EXPECT_EQ(RotateAngle(45), 4500);
    EXPECT_EQ(RotateAngle(-60), 30000);
    EXPECT_EQ(HoriJustifyName(-4131), QStringLiteral("LEFT"));
    EXPECT_EQ(HoriJustifyName(-4108), QStringLiteral("CENTER"));
    EXPECT_EQ(VertJustifyValue(-4160), 1);
    EXPECT_EQ(VertJustifyValue(-4107), 3);
    TCalcRects rects;
    ASSERT_TRUE(ParseCalcAddress("IU65536", rects));
    // IU is the 255th column, so 254, and row 65536 becomes 65535; a single cell has the same
    // corner twice.
    EXPECT_EQ(rects[0], (TCalcRect{254, 65535, 254, 65535}));
    ASSERT_TRUE(ParseCalcAddress("C3:A1", rects));
    EXPECT_EQ(rects[0], (TCalcRect{0, 0, 2, 2}));
    // English notation keeps its own separators; quoted texts stay as they are.
    EXPECT_EQ(NumberFormatToCalc("0.00"), QStringLiteral("0.00"));
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = u',';
    FormatSettings.ThousandSeparator = u'.';
    // Both separators change roles here, and the comma and dot between the quotes must come
    // through untouched.
    EXPECT_EQ(NumberFormatToCalc("#.##0,00\" ,.\""), QStringLiteral("#,##0.00\" ,.\""));
    FormatSettings = saved;
}

} // namespace
