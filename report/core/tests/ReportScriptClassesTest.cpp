// The report library's vocabulary in scripts: constants, sets and date functions as compiled
// programs see them, the module order, the report's objects reached from programs run beside a
// prepared report, and the calls refused while the report prepares.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include "platform/rtl/Streams.h"
#include "report/core/CoreUnit.h"
#include "report/core/ReportScriptClasses.h"
#include "report/core/Resources.h"
#include "report/core/Styles.h"
#include "report/core/Variables.h"
#include "report/core/tests/support/EngineTestKit.h"
#include "script/ClassesModule.h"
#include "script/graphics/GraphicsModule.h"
#include "script/tests/PrintingScript.h"
#include "script/tests/ScriptPrint.h"

namespace {

struct Case
{
    const char *program;
    const char *printed;
};

// A body under a try-except that prints the exception's class and message; declarations go
// before a "|".
QString Guarded(const char *text)
{
    const QString all = QString::fromUtf8(text);
    const qsizetype bar = all.indexOf(QLatin1Char('|'));
    return QStringLiteral("%1\nbegin\n  try\n    %2\n  except\n    Print(ExceptionClassName + ': ' + ExceptionMessage);\n"
                          "  end;\nend.")
        .arg(bar < 0 ? QString() : all.left(bar), all.mid(bar + 1));
}

class ReportScriptClassesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { frxReportCoreStart(); }
};

TEST_F(ReportScriptClassesTest, VocabularyOfCompiledPrograms)
{
    const Case cases[] = {
        {"Print(fr01cm)", "3.77953"},
        {"Print(clTransparent); Print(crFormat)", "536870911\n152"},
        {"Print(pbPageSetup); Print(pbTools); Print(pbNoEmail)", "128\n256\n16384"},
        {"Print(fsDashDotDot); Print(ftBottom); Print(fsx15cpi); Print(usMinus)", "4\n8\n256\n3"},
        {"Print(DayOf(0)); Print(MonthOf(0)); Print(YearOf(0))", "30\n12\n1899"},
        // Without the report's own registrations IIF answers 0.
        {"Print(IIF(1 > 0, 'a', 'b'))", "0"},
    };
    for (const Case &c : cases) {
        PrintingScript program;
        EXPECT_EQ(program.Run(Guarded(c.program)).toStdString(), c.printed) << c.program;
    }
    PrintingScript program;
    EXPECT_TRUE(program.Run(Guarded("Print(fsAltDot)")).startsWith(QStringLiteral("compile error")));
    // fr01cm is declared Extended.
    EXPECT_EQ(program.script.Find(QStringLiteral("fr01cm"))->TypeName.toStdString(), "Extended");
}

// Negative and fractional dates against the oracle's committed answers.
TEST_F(ReportScriptClassesTest, DatePartsMatchTheOracle)
{
    QFile file(QStringLiteral(KILNAR_TEST_DIR "/fixtures/date-parts-oracle.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int checked = 0;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char(' '));
        ASSERT_EQ(f.size(), 4) << line.toStdString();
        PrintingScript program;
        const QString body = QStringLiteral("Print(DayOf(%1)); Print(MonthOf(%1)); Print(YearOf(%1))").arg(f[0]);
        EXPECT_EQ(program.Run(Guarded(body.toUtf8().constData())).toStdString(),
                  QStringList(f.mid(1)).join('\n').toStdString())
            << f[0].toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(ReportScriptClassesTest, ModulesFollowTheFormsModuleWhateverTheRegistrationOrder)
{
    frxRegisterReportScriptModules();  // a second time: nothing changes
    fsRegisterClassesModule();
    fsRegisterGraphicsModule();
    QList<TfsRTTIModuleClass> *modules = fsRTTIModules();
    const qsizetype classes = modules->indexOf(&fsModuleClass<ClassesRTTI::TFunctions>);
    const qsizetype graphics = modules->indexOf(&fsModuleClass<GraphicsRTTI::TFunctions>);
    const qsizetype report = modules->indexOf(&fsModuleClass<frxClassRTTI::TFunctions>);
    const qsizetype checkBox = modules->indexOf(&fsModuleClass<frxChBoxRTTI::TFunctions>);
    EXPECT_GE(classes, 0);
    EXPECT_LT(classes, graphics);
    EXPECT_LT(graphics, report);
    EXPECT_EQ(checkBox, report + 1);
    EXPECT_EQ(modules->count(&fsModuleClass<frxClassRTTI::TFunctions>), 1);

    // Clear keeps the modules' entries; ClearRTTI drops them.
    TfsScript scope(nullptr);
    scope.AddRTTI();
    ASSERT_NE(scope.FindClass(QStringLiteral("TfrxCheckBoxView")), nullptr);
    EXPECT_NE(scope.FindClass(QStringLiteral("TWideStrings")), nullptr);
    // The preview's classes are not part of a core-only scope.
    EXPECT_EQ(scope.FindClass(QStringLiteral("TfrxOutline")), nullptr);
    scope.Clear();
    EXPECT_NE(scope.FindClass(QStringLiteral("TfrxReport")), nullptr);
    scope.ClearRTTI();
    EXPECT_EQ(scope.FindClass(QStringLiteral("TfrxReport")), nullptr);
}

// Callbacks called with a name or class they do not know answer 0 and change nothing.
TEST_F(ReportScriptClassesTest, UnknownMembersAnswerZero)
{
    TfsScript scope(nullptr);
    frxClassRTTI::TFunctions module(&scope);
    TfrxReport report(nullptr);
    report.SetName(QStringLiteral("Report1"));
    TMemoryStream before;
    report.SaveToStream(&before);
    for (TClass classType : {TfrxReport::StaticClass(), TfrxComponent::StaticClass(), TObject::StaticClass()}) {
        EXPECT_EQ(module.CallMethod(&report, classType, QStringLiteral("NOSUCH"), nullptr).AsInteger(), 0);
        EXPECT_EQ(module.GetProp(&report, classType, QStringLiteral("NOSUCH")).AsInteger(), 0);
        module.SetProp(&report, classType, QStringLiteral("NOSUCH"), Variant(1));
    }
    // A known name on a class that does not declare it is unknown too.
    EXPECT_EQ(module.GetProp(&report, TfrxView::StaticClass(), QStringLiteral("TERMINATED")).AsInteger(), 0);
    module.SetProp(&report, TfrxView::StaticClass(), QStringLiteral("TERMINATED"), Variant(true));
    EXPECT_FALSE(report.Terminated());
    TMemoryStream after;
    report.SaveToStream(&after);
    EXPECT_EQ(before.Size(), after.Size());
}

// A prepared list report, and programs run in a scope whose parent is the report's Script.
class PreparedReport : public ReportScriptClassesTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(run.Load(QStringLiteral("list")));
        run.Report->DataSets()->Add(rows.DataSet.get());
        run.Answer([this](const QString &name) -> Variant {
            static const QStringList fields{"No", "At", "T1", "T2", "T3", "T4", "P"};
            return fields.contains(name) ? Variant(rows.RecNo() + 1) : Variant();
        });
    }
    QString RunBeside(const char *body)
    {
        TfsScript scope(nullptr);
        scope.ParentScript = run.Report->Script();
        QStringList printed;
        AddPrint(scope, printed);
        scope.SyntaxType = QStringLiteral("PascalScript");
        scope.Lines()->SetText(Guarded(body));
        if (!scope.Compile())
            return QStringLiteral("compile error: ") + scope.CompileErrorText;
        scope.Execute();
        return printed.join('\n');
    }
    support::FedRows rows{QStringLiteral("Rows"), 3};
    support::EngineRun run;
};

TEST_F(PreparedReport, ProgramsReachTheReportsObjects)
{
    run.Report->Styles()->Add()->SetName(QStringLiteral("Style1"));
    const Case cases[] = {
        {"Print(Report.FindObject('nosuch') = nil); Print(Cell1.Parent.Name)", "True\nMasterData1"},
        {"Print(Cell1.AbsTop + 0.5)", "200.5"},
        {"Print(Report.Calc('2*3'))", "6"},
        {"Report.Calc('1 +')", "clErrorInExp"},
        {"Print(Engine.GetAnchorPage('nope'))", "1"},
        {"var D: TfrxDataSet;|D := Report.GetDataset('Rows'); Print(D.RecNo); Print(D.Value['No'] = Null)", "0\nTrue"},
        {"Print(Report.LoadFromFile('/nonexistent/x.fr3'))",
         "Exception: LoadFromFile cannot run while the report prepares"},
        {"Print(Report.Styles[0].Name); Print(Report.Styles.Find('STYLE1').Name); "
         "Print(Report.Styles.Find('none') = nil)",
         "Style1\nStyle1\nTrue"},
        {"Report.Styles[0] := nil; Print(Report.Styles[0].Name)", "Style1"},
        {"Report.Variables['X'] := 5; Print(Report.Variables['X'])", "5"},
        {"frxGlobalVariables['CopyName0'] := 'c'; Print(frxGlobalVariables['CopyName0'])", "c"},
        {"var A: TfrxArray;|A := TfrxArray.Create; A[1] := 'one'; Print(A['1']); A.Free", "one"},
        {"Cell7.Text := 'Привет'; Print(Cell7.Text)", "Привет\r\n"},
        {"Cell6.Lines.Text := 'a'; Cell6.Lines.Insert(0, 'x'); Print(Cell6.Lines[1]); Print(Cell6.Lines.Count)",
         "a\n2"},
        {"var V: Variant;|V := Cell1; Engine.ShowBand(V)",
         "EfsInvalidObject: Invalid object reference: TfrxMemoView is not a TfrxBand"},
        {"Cell5.Lines.Free", "Exception: Cannot free TWideStrings: it belongs to the program"},
        {"Cell5.Lines.LoadFromFile('/nonexistent/x.txt')", "EFOpenError"},
        {"Caption4.HAlign := haCenter; Caption4.Frame.Typ := ftLeft + ftTop; Caption4.Left := 10.5", ""},
    };
    QStringList failures;
    bool ran = false;
    run.Report->OnBeforePrint = [&](TfrxReportComponent *sender) {
        if (ran || sender->Name() != u"MasterData1")
            return;
        ran = true;
        const int errors = run.Report->ErrorList()->Count();
        for (const Case &c : cases) {
            const QString printed = RunBeside(c.program);
            const QString expected = QString::fromUtf8(c.printed);
            const bool ok = expected == u"clErrorInExp"
                                ? printed.contains(frxResources()->Get(QStringLiteral("clErrorInExp")).left(8))
                            : expected == u"EFOpenError" ? printed.startsWith(expected)
                                                         : printed == expected;
            if (!ok)
                failures << QString::fromUtf8(c.program) + QStringLiteral(" => ") + printed;
        }
        EXPECT_EQ(run.Report->ErrorList()->Count(), errors);
        auto *caption = static_cast<TfrxCustomMemoView *>(run.Find(QStringLiteral("Caption4")));
        EXPECT_EQ(caption->HAlign, haCenter);
        EXPECT_EQ(caption->Left(), 10.5);
        EXPECT_EQ(caption->Frame()->Typ().Bits(), 5u);
    };
    run.Prepare();
    EXPECT_TRUE(ran);
    EXPECT_EQ(failures.join('\n').toStdString(), "");
}

TEST_F(PreparedReport, LoadingTheReportWhileItPreparesIsRefused)
{
    auto *memo = static_cast<TfrxCustomMemoView *>(run.Find(QStringLiteral("TitleMemo")));
    memo->SetText(QStringLiteral("[Report.LoadFromFile('x.fr3')]"));
    TMemoryStream before;
    run.Report->SaveToStream(&before);
    EXPECT_FALSE(run.Prepare());
    EXPECT_EQ(run.Report->Errors()->Count(), 1) << run.Report->Errors()->Text().toStdString();
    EXPECT_TRUE(run.Report->Errors()->Text().contains(QStringLiteral("LoadFromFile")));
    TMemoryStream after;
    run.Report->SaveToStream(&after);
    EXPECT_EQ(before.Size(), after.Size());
    EXPECT_EQ(QByteArray(static_cast<const char *>(before.Memory()), int(before.Size())),
              QByteArray(static_cast<const char *>(after.Memory()), int(after.Size())));
}

} // namespace

namespace {

// Engine calls from a band's OnBeforePrint: a new page, an anchor on it, outline tops from the
// engine's position, the free space, a reprinted header's Overflow and a run ended by Terminated.
TEST_F(PreparedReport, EngineCallsFromOnBeforePrint)
{
    QStringList printed, headers;
    QList<int> tops;
    double freeSpace = -1;
    run.Report->OnBeforePrint = [&](TfrxReportComponent *sender) {
        if (sender->Name() == u"Header1") {
            headers << RunBeside("Print(Header1.Overflow)");
            return;
        }
        if (sender->Name() != u"MasterData1")
            return;
        if (rows.RecNo() == 0) {
            printed << RunBeside("Engine.ShowBand(MasterData1)");
            printed << RunBeside("Engine.NewPage; Engine.AddAnchor('A'); Print(Engine.GetAnchorPage('A'))");
            run.Engine()->CurY = 10.5;
            RunBeside("Outline.AddItem('a'); Outline.LevelRoot");
            run.Engine()->CurY = 11.5;
            RunBeside("Outline.AddItem('b'); Outline.LevelRoot");
            freeSpace = RunBeside("Print(Engine.FreeSpace)").toDouble();
            EXPECT_DOUBLE_EQ(freeSpace, run.Engine()->FreeSpace());
        } else if (rows.RecNo() == 1) {
            RunBeside("Report.Terminated := True");
        }
    };
    run.Prepare();
    EXPECT_EQ(printed.join('|').toStdString(),
              "Exception: ShowBand cannot show MasterData1 while it is being shown|2");
    EXPECT_EQ(headers.join('|').toStdString(), "False|True");
    EXPECT_EQ(run.Store()->GetCount(), 2);
    EXPECT_TRUE(run.Report->Terminated());
    // Rows after the one that set Terminated are not printed.
    EXPECT_EQ(support::PrintedTexts(run, QStringLiteral("Cell1")).size(), 2);
    TfrxCustomOutline *outline = run.Report->PreviewPages()->Outline();
    outline->LevelRoot();
    ASSERT_EQ(outline->GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        QString text;
        int page = 0, top = 0;
        outline->GetItem(i, text, page, top);
        tops << top;
    }
    EXPECT_EQ(tops, (QList<int>{10, 12}));
    // Outside a run the placing calls are refused.
    EXPECT_EQ(RunBeside("Engine.NewColumn").toStdString(),
              "Exception: NewColumn can only be called while the report prepares");
}

// The report saved from a script passes xmllint and loads back.
TEST_F(PreparedReport, SaveToFileFromAScript)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.fr3"));
    run.Report->OnBeforePrint = [&](TfrxReportComponent *sender) {
        if (sender->Name() == u"ReportTitle1")
            RunBeside(QStringLiteral("Report.SaveToFile('%1')").arg(path).toUtf8().constData());
    };
    ASSERT_TRUE(run.Prepare());
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}), 0);
    TfrxReport copy(nullptr);
    EXPECT_TRUE(copy.LoadFromFile(path));
    EXPECT_NE(copy.FindObject(QStringLiteral("Cell7")), nullptr);
}

// The same calls in the engine's other languages.
TEST_F(ReportScriptClassesTest, OtherLanguagesReachTheSameFunctions)
{
    const struct
    {
        const char *language;
        const char *program;
    } cases[] = {
        {"C++Script", "{ Print(DayOf(0)); Print(YearOf(0)); }"},
        {"BasicScript", "Print(DayOf(0))\nPrint(YearOf(0))"},
        {"JScript", "Print(DayOf(0)); Print(YearOf(0));"},
    };
    for (const auto &c : cases) {
        PrintingScript program(c.language);
        EXPECT_EQ(program.Run(QString::fromLatin1(c.program)).toStdString(), "30\n1899") << c.language;
    }
}

} // namespace
