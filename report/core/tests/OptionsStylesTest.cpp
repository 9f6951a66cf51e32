// Report options (defaults, Assign, Clear), the password check through scripted prompts, styles
// and style sheets with their files, and the connection look-up through the settings store.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <deque>

#include "platform/rtl/IniFile.h"
#include "platform/rtl/Streams.h"
#include "platform/testmain/TestTools.h"
#include "report/core/CoreUnit.h"
#include "report/core/ReportOptions.h"
#include "report/core/ReportPrompts.h"
#include "report/core/Resources.h"
#include "report/core/Styles.h"
#include "report/core/Views.h"
#include "report/core/tests/SerializerFixtures.h"
#include "report/core/tests/support/ViewTestKit.h"

namespace {

// Answers password prompts from a script; a prompt it was not told to expect fails the test.
class ScriptedPrompts : public TfrxReportPrompts
{
public:
    // The flag stands for confirming or cancelling the prompt; the text is what was typed and is
    // handed over in both cases.
    struct Answer {
        bool ok;
        QString text;
    };
    // Installs itself for as long as it lives. The destructor sets the prompts to null and does
    // not restore an earlier object, so two of these must not overlap.
    ScriptedPrompts() { frxSetReportPrompts(this); }
    ~ScriptedPrompts() override
    {
        frxSetReportPrompts(nullptr);
        // Answers left in the queue mean that fewer prompts came than the test planned, which
        // would otherwise go unnoticed.
        EXPECT_TRUE(passwords.empty()) << "expected prompts did not come";
    }
    TfrxPromptButton MessageBox(const QString &text, const QString &, TfrxPromptIcon, unsigned) override
    {
        // The failure is recorded without stopping the test, so a harmless answer still has to be
        // returned.
        ADD_FAILURE() << "unexpected message box: " << text.toStdString();
        return mbCancel;
    }
    bool PasswordPrompt(QString &password) override
    {
        // Counted before the queue is looked at, so unexpected prompts are included in the number.
        ++asked;
        if (passwords.empty()) {
            ADD_FAILURE() << "unexpected password prompt";
            return false;
        }
        Answer a = passwords.front();
        passwords.pop_front();
        password = a.text;
        return a.ok;
    }
    std::deque<Answer> passwords;
    int asked = 0;
};

// The report's side of the connection look-up, over an INI file of the test's own.
class LookupReport : public sfixture::TTestReport, public TfrxConnectionLookupSource
{
public:
    explicit LookupReport(QString path) : Path(std::move(path)) {}
    bool HasConnectionLookup() const override { return Assigned; }
    void ConnectionLookup(const QString &text) override { Found << text; }
    // Each call opens the file anew and gives the caller ownership, so no state is kept between
    // look-ups.
    std::unique_ptr<IniFile> GetIniFile() override { return std::make_unique<IniFile>(Path); }
    QString Path;
    bool Assigned = true;
    QStringList Found;
};

}  // namespace

TEST(Options, EngineDefaultsAssignClear)
{
    TfrxEngineOptions e;
    EXPECT_TRUE(e.ConvertNulls);
    EXPECT_FALSE(e.DoublePass);
    EXPECT_EQ(e.MaxMemSize, 10);
    EXPECT_TRUE(e.PrintIfEmpty);
    EXPECT_FALSE(e.SilentMode());
    EXPECT_EQ(e.NewSilentMode, simMessageBoxes);
    EXPECT_TRUE(e.DestroyForms);
    EXPECT_TRUE(e.SearchGlobalDataSets);
    EXPECT_FALSE(e.WorkerThreadMode);

    // Rethrowing is not silent in the sense of SilentMode(), which is true here for simSilent
    // alone. The published property is the older yes-or-no view: writing 0 gives simMessageBoxes
    // and 1 gives simSilent.
    e.NewSilentMode = simReThrow;
    EXPECT_FALSE(e.SilentMode());
    SetOrdProp(&e, "SilentMode", 0);
    EXPECT_EQ(e.NewSilentMode, simMessageBoxes);
    SetOrdProp(&e, "SilentMode", 1);
    EXPECT_EQ(e.NewSilentMode, simSilent);
    EXPECT_TRUE(e.SilentMode());

    // Each value differs from its default, so a field that Assign leaves out can be told from one
    // it copies.
    TfrxEngineOptions s;
    s.ConvertNulls = false;
    s.DoublePass = true;
    s.MaxMemSize = 99;
    s.PrintIfEmpty = false;
    s.NewSilentMode = simReThrow;
    s.TempDir = "/tmp/r";
    s.UseFileCache = true;
    s.IgnoreDevByZero = true;
    s.DestroyForms = false;
    s.SearchGlobalDataSets = false;
    s.WorkerThreadMode = true;
    TfrxEngineOptions t;
    t.Assign(&s);
    EXPECT_FALSE(t.ConvertNulls);
    EXPECT_TRUE(t.DoublePass);
    EXPECT_EQ(t.MaxMemSize, 99);
    EXPECT_FALSE(t.PrintIfEmpty);
    EXPECT_EQ(t.NewSilentMode, simReThrow);
    EXPECT_EQ(t.TempDir, "/tmp/r");
    EXPECT_TRUE(t.UseFileCache);
    EXPECT_TRUE(t.IgnoreDevByZero);
    // DestroyForms, SearchGlobalDataSets and WorkerThreadMode keep the target's defaults: Assign
    // does not carry them over. A field added to the class needs a decision on which side it
    // belongs.
    EXPECT_TRUE(t.DestroyForms);
    EXPECT_TRUE(t.SearchGlobalDataSets);
    EXPECT_FALSE(t.WorkerThreadMode);
    // Clear is not a full reset. It puts back the first three checked here and leaves the memory
    // limit and the silent mode as assigned.
    t.Clear();
    EXPECT_TRUE(t.ConvertNulls);
    EXPECT_FALSE(t.DoublePass);
    EXPECT_FALSE(t.IgnoreDevByZero);
    EXPECT_EQ(t.MaxMemSize, 99);  // untouched
    EXPECT_EQ(t.NewSilentMode, simReThrow);
    TfrxPrintOptions other;
    t.Assign(&other);  // another class is ignored
    EXPECT_EQ(t.MaxMemSize, 99);
}

TEST(Options, PreviewAndPrint)
{
    TfrxPreviewOptions p;
    // 4095 is 2^12 - 1, the twelve lowest bits, and matches the twelve names expected from the
    // property text below.
    EXPECT_EQ(p.Buttons.Bits(), 4095u);
    EXPECT_TRUE(p.AllowEdit && p.DoubleBuffered && p.Maximized && p.Modal && p.OutlineExpand);
    EXPECT_FALSE(p.MDIChild || p.OutlineVisible || p.ThumbnailVisible || p.ShowCaptions || p.PictureCacheInFile);
    EXPECT_EQ(p.OutlineWidth, 120);
    EXPECT_EQ(p.PagesInCache, 50);
    EXPECT_EQ(p.Zoom, 1.0);
    EXPECT_EQ(p.ZoomMode, zmDefault);
    EXPECT_EQ(GetSetProp(&p, "Buttons"),
              "pbPrint,pbLoad,pbSave,pbExport,pbZoom,pbFind,pbOutline,pbPageSetup,pbTools,pbEdit,"
              "pbNavigator,pbExportQuick");
    TfrxPreviewOptions s;
    s.AllowEdit = false;
    // pbNoEmail is not in the default set, so equal sets after Assign show that the whole set was
    // copied.
    s.Buttons = TfrxPreviewButtons{pbPrint, pbNoEmail};
    s.OutlineVisible = true;
    s.OutlineWidth = 7;
    s.PagesInCache = 3;
    s.Zoom = 2.5;
    s.ZoomMode = zmManyPages;
    s.RTLPreview = true;
    p.Assign(&s);
    EXPECT_FALSE(p.AllowEdit);
    EXPECT_EQ(p.Buttons, s.Buttons);
    EXPECT_EQ(p.Zoom, 2.5);
    EXPECT_EQ(p.ZoomMode, zmManyPages);
    EXPECT_TRUE(p.RTLPreview);
    // The outline and page cache settings return to their defaults, while AllowEdit and Zoom stay
    // as assigned.
    p.Clear();
    EXPECT_FALSE(p.OutlineVisible);
    EXPECT_EQ(p.OutlineWidth, 120);
    EXPECT_EQ(p.PagesInCache, 50);
    EXPECT_FALSE(p.AllowEdit);  // untouched
    EXPECT_EQ(p.Zoom, 2.5);

    TfrxPrintOptions o;
    EXPECT_EQ(o.Copies, 1);
    EXPECT_TRUE(o.Collate && o.ShowDialog);
    EXPECT_EQ(o.Printer, frxResources()->Get("prDefault"));
    EXPECT_EQ(o.SplitOverlap, 3);
    // At its default of false the property is reported as not stored, so a stream that asks
    // IsStored leaves it out.
    EXPECT_FALSE(GetPropInfo(&o, "SwapPageSize")->IsStored(&o));
    TfrxPrintOptions s2;
    s2.Copies = 4;
    s2.Collate = false;
    s2.PageNumbers = "1,3-5";
    s2.Printer = "Lab";
    s2.PrintMode = pmScale;
    s2.PrintOnSheet = 9;
    s2.PrintPages = ppEven;
    s2.Reverse = true;
    s2.ShowDialog = false;
    s2.SwapPageSize = true;
    s2.DuplexOverride = dmVertical;
    s2.PrintFileName = "out.prn";
    s2.Printed = true;
    s2.SplitOverlap = 8;
    o.Assign(&s2);
    EXPECT_EQ(o.Copies, 4);
    EXPECT_FALSE(o.Collate);
    EXPECT_EQ(o.PageNumbers, "1,3-5");
    EXPECT_EQ(o.Printer, "Lab");
    EXPECT_EQ(o.PrintMode, pmScale);
    EXPECT_EQ(o.PrintOnSheet, 9);
    EXPECT_EQ(o.PrintPages, ppEven);
    EXPECT_TRUE(o.Reverse);
    EXPECT_FALSE(o.ShowDialog);
    EXPECT_EQ(o.SplitOverlap, 8);
    // Four settings stay behind in Assign: SwapPageSize, DuplexOverride, PrintFileName and
    // Printed. The source has a non-default value in each, so these checks would catch a copy.
    EXPECT_FALSE(o.SwapPageSize);
    EXPECT_EQ(o.DuplexOverride, dmNone);
    EXPECT_TRUE(o.PrintFileName.isEmpty());
    EXPECT_FALSE(o.Printed);
    // Assign did not set these three, so they are set by hand to give Clear something to reset.
    o.SwapPageSize = true;
    o.Printed = true;
    o.DuplexOverride = dmHorizontal;
    o.Clear();
    EXPECT_EQ(o.Copies, 1);
    EXPECT_EQ(o.Printer, frxResources()->Get("prDefault"));
    EXPECT_EQ(o.SplitOverlap, 3);
    EXPECT_FALSE(o.Printed);
    EXPECT_EQ(o.DuplexOverride, dmNone);
    EXPECT_TRUE(o.SwapPageSize);  // not Clear's
}

TEST(Options, ReportOptionsAssignClear)
{
    // The creation date is taken from the clock, so it is checked to lie between a reading before
    // and one after construction.
    const TDateTime before = Now();
    TfrxReportOptions r;
    EXPECT_GE(r.CreateDate, before);
    EXPECT_LE(r.CreateDate, Now());
    EXPECT_EQ(r.LastChange, r.CreateDate);

    TfrxReportOptions s;
    s.Author = "A";
    s.Compressed = true;
    s.SetConnectionName("C");
    s.CreateDate = 100;
    s.Description()->Add("d");
    s.InitString = "I";
    s.Name = "N";
    s.LastChange = 200;
    s.Password = "P";
    s.VersionMajor = "2";
    s.PrevPassword = "prev";
    s.PresetPassword = "preset";
    r.Assign(&s);
    EXPECT_EQ(r.Author, "A");
    EXPECT_TRUE(r.Compressed);
    EXPECT_EQ(r.ConnectionName(), "C");
    EXPECT_EQ(r.CreateDate, 100);
    EXPECT_EQ(r.Description()->Text(), "d\r\n");
    EXPECT_EQ(r.LastChange, 200);
    EXPECT_EQ(r.Password, "P");
    EXPECT_EQ(r.VersionMajor, "2");
    EXPECT_EQ(r.PrevPassword, "");  // not published: not copied
    EXPECT_EQ(r.PresetPassword, "");

    // PrevPassword is filled again because Assign left it empty, and the check after Clear would
    // prove nothing without it.
    r.PrevPassword = "x";
    r.InfoOnly = true;
    // With InfoOnly set, the connection name, both passwords and the report name are still
    // cleared. The descriptive fields, such as author and creation date, are kept.
    r.Clear();
    EXPECT_EQ(r.ConnectionName(), "");
    EXPECT_EQ(r.Password, "");
    EXPECT_EQ(r.PrevPassword, "");
    EXPECT_EQ(r.Name, "");
    EXPECT_EQ(r.Author, "A");  // kept while only the information is read
    EXPECT_EQ(r.CreateDate, 100);
    r.InfoOnly = false;
    r.Clear();
    EXPECT_EQ(r.Author, "");
    EXPECT_FALSE(r.Compressed);
    EXPECT_EQ(r.Description()->Count(), 0);
    EXPECT_EQ(r.VersionMajor, "");
    // Clear does not set the date to zero but gives it a new, later value; 100 as a TDateTime is a
    // day in 1900.
    EXPECT_GT(r.CreateDate, 100);
}

TEST(Options, CheckPassword)
{
    frxReportCoreStart();
    sfixture::TTestReport report;
    TfrxReportOptions r(&report);
    {
        // The three calls pass without a prompt for different reasons: no password is set, the
        // last accepted one matches, or the preset one matches. Each of the latter two is emptied
        // afterwards so that it cannot help the next step.
        ScriptedPrompts prompts;  // expects nothing
        EXPECT_TRUE(r.CheckPassword());
        r.Password = "secret";
        r.PrevPassword = "secret";
        EXPECT_TRUE(r.CheckPassword());
        r.PrevPassword.clear();
        r.PresetPassword = "secret";
        EXPECT_TRUE(r.CheckPassword());
        r.PresetPassword.clear();
        EXPECT_EQ(prompts.asked, 0);
    }
    {
        ScriptedPrompts prompts;
        // Four answers serve the first four calls. The fifth call finds the queue empty and would
        // fail the test if it prompted.
        prompts.passwords = {{true, "wrong"}, {false, "secret"}, {true, "Secret"}, {true, "secret"}};
        EXPECT_FALSE(r.CheckPassword());
        EXPECT_FALSE(r.CheckPassword());  // cancelled, even with the right text
        EXPECT_FALSE(r.CheckPassword());  // letter case counts
        EXPECT_EQ(r.PrevPassword, "");
        // Each refusal adds one error to the report, a cancelled prompt included, and leaves
        // PrevPassword empty.
        EXPECT_EQ(report.Errors.Count(), 3);
        EXPECT_EQ(report.Errors.Strings(0), frxResources()->Get("Invalid password"));
        EXPECT_TRUE(r.CheckPassword());
        // The accepted password is remembered here, and that is what lets the next call pass
        // without asking.
        EXPECT_EQ(r.PrevPassword, "secret");
        EXPECT_TRUE(r.CheckPassword());  // accepted once: not asked again
    }
    // Without prompts installed a password cannot be asked: a clear error, not an answer.
    r.PrevPassword.clear();
    EXPECT_THROW(r.CheckPassword(), Exception);
}

TEST(Options, ConnectionLookupThroughTheSettingsStore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report.ini");
    {
        // The inner block ends the writer before the report opens the same path.
        IniFile ini(path);
        ini.WriteString("Connections", "Kiln", "Driver=one");
        ini.WriteString("ConnectionsFIB", "Kiln", "Driver=two");
        ini.WriteString("Connections", "Empty", "");
    }
    LookupReport report(path);
    TfrxReportOptions r(&report);
    r.SetConnectionName("Kiln");
    EXPECT_EQ(r.ConnectionName(), "Kiln");
    // One name can exist in both sections. Both values are passed on, the Connections one first,
    // so the receiver must expect more than one call.
    EXPECT_EQ(report.Found, QStringList({"Driver=one", "Driver=two"}));
    report.Found.clear();
    // An empty value, a name that is not in the file and an empty name must all end without a call
    // to the look-up.
    r.SetConnectionName("Empty");
    r.SetConnectionName("Missing");
    r.SetConnectionName("");
    EXPECT_TRUE(report.Found.isEmpty());
    // The same name was found above, so an empty result now can only come from the report saying
    // it has no handler.
    report.Assigned = false;
    r.SetConnectionName("Kiln");
    EXPECT_TRUE(report.Found.isEmpty());
}

TEST(Styles, NamesAndFind)
{
    frxReportCoreStart();
    TfrxStyles styles;
    TfrxStyleItem *a = styles.Add();
    a->SetName("Style1");
    TfrxStyleItem *b = styles.Add();
    b->SetName("Style3");
    TfrxStyleItem *c = styles.Add();
    // Style1 and Style3 leave a gap, and the new style fills it with 2.
    c->CreateUniqueName();
    EXPECT_EQ(c->Name(), "Style2");
    EXPECT_EQ(styles.Find("STYLE1"), a);
    EXPECT_EQ(styles.Find("Style9"), nullptr);
    try {
        // Duplicates are found regardless of case. The refused rename must leave Style3 as it was,
        // which is checked after the catch.
        b->SetName("style1");
        FAIL() << "duplicate accepted";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), frxResources()->Get("clDupName"));
    }
    EXPECT_EQ(b->Name(), "Style3");
    // Unlike a component, a style takes over the new spelling when only the case changes, and its
    // own entry does not count as a duplicate.
    b->SetName("STYLE3");  // its own name in another case
    EXPECT_EQ(b->Name(), "STYLE3");
    EXPECT_EQ(a->Color(), clTransparent);
    EXPECT_EQ(a->Font()->Name(), "Arial");
    EXPECT_EQ(a->Font()->Size(), 10);
    EXPECT_EQ(a->Frame()->Typ(), TfrxFrameTypes{});
    EXPECT_EQ(support::PublishedNames(TfrxStyleItem::StaticClass()).join(u' '), QStringLiteral("Name Color Font Frame"));
    TStringList list;
    styles.GetList(&list);
    // The list follows the order of creation and is not sorted, so Style2 comes last.
    EXPECT_EQ(list.CommaText(), "Style1,STYLE3,Style2");
}

TEST(Styles, FilesRoundTrip)
{
    frxReportCoreStart();
    QTemporaryDir dir;
    TfrxStyleSheet sheet;
    TfrxStyles *warm = sheet.Add();
    // Cyrillic letters here and quotes in an item name below put both the encoding and the
    // attribute escaping to the test.
    warm->Name = "Тёплые";
    TfrxStyleItem *hot = warm->Add();
    hot->SetName("Hot");
    hot->SetColor(0x0000FF);
    hot->Font()->SetName("Courier New");
    hot->Font()->SetStyle({fsBold});
    hot->Frame()->SetTyp({ftLeft, ftBottom});
    hot->Frame()->SetWidth(2.5);
    hot->Frame()->SetColor(clRed);
    hot->Frame()->SetDropShadow(true);
    warm->Add()->SetName("Заголовок \"1\"");
    TfrxStyles *plain = sheet.Add();
    plain->Name = "Plain";
    plain->Add()->SetName("Body");

    const QString stylePath = dir.filePath("warm.fs3");
    const QString sheetPath = dir.filePath("all.fss");
    warm->SaveToFile(stylePath);
    sheet.SaveToFile(sheetPath);
    const QString xmllint = Tool("xmllint");
    ASSERT_FALSE(xmllint.isEmpty());
    RunTool(xmllint, {"--noout", stylePath});
    RunTool(xmllint, {"--noout", sheetPath});
    // XPath counts from 1, so this reads the second item of the first style. The tool returns the
    // unescaped value, so it must equal the name that was set.
    EXPECT_EQ(QString::fromUtf8(RunTool(xmllint, {"--xpath", "string(/stylesheet/style[1]/item[2]/@Name)", sheetPath}))
                  .trimmed(),
              QStringLiteral("Заголовок \"1\""));

    TfrxStyles back;
    back.LoadFromFile(stylePath);
    EXPECT_EQ(back.Name, "Тёплые");
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Items(0)->Name(), "Hot");
    EXPECT_EQ(back.Items(0)->Color(), 0x0000FF);
    EXPECT_EQ(back.Items(0)->Font()->Name(), "Courier New");
    EXPECT_EQ(back.Items(0)->Font()->Style(), TFontStyles{fsBold});
    const TfrxFrame *frame = back.Items(0)->Frame();
    EXPECT_EQ(frame->Typ(), (TfrxFrameTypes{ftLeft, ftBottom}));
    EXPECT_EQ(frame->Width(), 2.5);
    EXPECT_EQ(frame->Color(), clRed);
    // The colour was set on the frame as a whole, and a single line must show it after loading.
    EXPECT_EQ(frame->BottomLine()->Color(), clRed);
    EXPECT_TRUE(frame->DropShadow());
    // The second item never had a frame set, so values from the first one must not carry over
    // while loading.
    EXPECT_EQ(back.Items(1)->Frame()->Typ(), TfrxFrameTypes{});
    // Assign copies the frame with the rest.
    TfrxStyles copy;
    copy.Assign(&back);
    EXPECT_EQ(copy.Items(0)->Frame()->Width(), 2.5);
    EXPECT_EQ(back.Items(1)->Name(), QStringLiteral("Заголовок \"1\""));

    // Saved again, the file is the same bytes.
    const QString again = dir.filePath("again.fs3");
    // Comparing bytes also catches losses the checks above do not look at, such as a changed order
    // or number format.
    back.SaveToFile(again);
    RunTool(Tool("cmp"), {stylePath, again});

    TfrxStyleSheet sheetBack;
    sheetBack.LoadFromFile(sheetPath);
    ASSERT_EQ(sheetBack.Count(), 2);
    // Styles in a sheet are found by name regardless of case, and the index shows that the saved
    // order was kept.
    EXPECT_EQ(sheetBack.IndexOf("plain"), 1);
    EXPECT_EQ(sheetBack.Find("PLAIN")->Items(0)->Name(), "Body");
    EXPECT_EQ(sheetBack.Find("none"), nullptr);
    const QString sheetAgain = dir.filePath("again.fss");
    sheetBack.SaveToFile(sheetAgain);
    RunTool(Tool("cmp"), {sheetPath, sheetAgain});
    sheetBack.Delete(0);
    EXPECT_EQ(sheetBack.Count(), 1);
    // One style is left, so index 5 is out of range and has to raise an error.
    EXPECT_THROW(sheetBack.Delete(5), EListError);

    // The roots do not mix: a style sheet read as styles, or styles as a sheet, load empty.
    back.LoadFromFile(sheetPath);
    // The object held two items before this load, so the zero also shows that loading drops the
    // old content even when the root does not fit.
    EXPECT_EQ(back.Count(), 0);
    sheetBack.LoadFromFile(stylePath);
    EXPECT_EQ(sheetBack.Count(), 0);
}
