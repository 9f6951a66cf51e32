// The report library's vocabulary in scripts: constants, sets and date functions as compiled
// programs see them, the module order, the report's objects reached from programs run beside a
// prepared report, and the calls refused while the report prepares.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include "platform/rtl/Streams.h"
#include "report/core/CoreUnit.h"
#include "report/core/ReportOptions.h"
#include "report/core/ReportScriptClasses.h"
#include "report/core/Resources.h"
#include "report/core/Styles.h"
#include "report/core/Variables.h"
#include "report/core/tests/support/EngineTestKit.h"
#include "script/ClassesModule.h"
#include "script/graphics/GraphicsModule.h"
#include "script/HostClasses.h"
#include "script/SysFunctions.h"
#include "script/VarTypes.h"
#include "script/XmlModel.h"
#include "script/tests/PrintingScript.h"
#include "script/tests/ScriptPrint.h"

#include <functional>

namespace {

// One program and the exact text it has to print. Several Print calls give several lines, joined
// by a line feed with none at the end, so "30\n12\n1899" stands for three calls.
struct Case
{
    const char *program;
    const char *printed;
};

// A body under a try-except that prints the exception's class and message; declarations go
// before a "|".
QString Guarded(const char *text)
{
    // Only the first bar splits the text. For "var D: TfrxDataSet;|D := X" the declaration goes
    // ahead of begin and "D := X" into the try block. Without a bar indexOf gives -1, so mid(0)
    // takes the whole text as the body and the declarations stay empty. A body that needs a bar of
    // its own must therefore start with one. The except line makes a run-time exception part of
    // the printed text, so a case can expect it like other output.
    const QString all = QString::fromUtf8(text);
    const qsizetype bar = all.indexOf(QLatin1Char('|'));
    return QStringLiteral("%1\nbegin\n  try\n    %2\n  except\n    Print(ExceptionClassName + ': ' + ExceptionMessage);\n"
                          "  end;\nend.")
        .arg(bar < 0 ? QString() : all.left(bar), all.mid(bar + 1));
}

class ReportScriptClassesTest : public ::testing::Test
{
protected:
    // Runs once before the first test of a suite. PreparedReport inherits it and is a suite of its
    // own, so the core is started for that one too, and the start call has to bear being repeated
    // within one process.
    static void SetUpTestSuite() { frxReportCoreStart(); }
};

TEST_F(ReportScriptClassesTest, VocabularyOfCompiledPrograms)
{
    // The date row pins the origin of script dates: day 0 is 30 December 1899. The button
    // constants print as masks rather than ordinals, for instance 256 for pbTools.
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
        // A new script for each case, so that nothing declared or printed by one program reaches
        // the next.
        PrintingScript program;
        EXPECT_EQ(program.Run(Guarded(c.program)).toStdString(), c.printed) << c.program;
    }
    // An unknown name stops compilation, so the try block in the guarded text never runs and the
    // answer is the compile error itself, not an exception line.
    PrintingScript program;
    EXPECT_TRUE(program.Run(Guarded("Print(fsAltDot)")).startsWith(QStringLiteral("compile error")));
    // fr01cm is declared Extended.
    EXPECT_EQ(program.script.Find(QStringLiteral("fr01cm"))->TypeName.toStdString(), "Extended");
    // Each preview-button constant is the bit the preview options use for that button.
    const std::pair<const char *, TfrxPreviewButton> buttons[] = {
        {"pbPrint", pbPrint},       {"pbLoad", pbLoad},           {"pbSave", pbSave},
        {"pbExport", pbExport},     {"pbZoom", pbZoom},           {"pbFind", pbFind},
        {"pbOutline", pbOutline},   {"pbPageSetup", pbPageSetup}, {"pbTools", pbTools},
        {"pbEdit", pbEdit},         {"pbNavigator", pbNavigator}, {"pbExportQuick", pbExportQuick},
        {"pbNoClose", pbNoClose},   {"pbNoFullScreen", pbNoFullScreen}, {"pbNoEmail", pbNoEmail},
    };
    // A set holding a single button gives that button's bit, which must equal the script constant.
    // Adding constants in a script then builds the same value as the C++ set. pbNoEmail, for
    // example, is 16384, the bit at position 14. A button added to the enumeration needs a row in
    // the table above to be covered here.
    for (const auto &[name, button] : buttons)
        EXPECT_EQ(program.script.Find(QString::fromLatin1(name))->GetValue().AsInteger(),
                  qint64(TfrxPreviewButtons({button}).Bits()))
            << name;
}

// Negative and fractional dates against the oracle's committed answers.
TEST_F(ReportScriptClassesTest, DatePartsMatchTheOracle)
{
    QFile file(QStringLiteral(KILNAR_TEST_DIR "/fixtures/date-parts-oracle.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int checked = 0;
    // Each data line holds four fields separated by single spaces: the date number, then the
    // expected day, month and year. Empty lines and lines starting with # are skipped.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char(' '));
        // A wrong field count ends the test at once, because f[0] and the expected values below
        // rely on the four fields being there.
        ASSERT_EQ(f.size(), 4) << line.toStdString();
        PrintingScript program;
        // The date goes into the program as the text the fixture gives, in all three calls, so the
        // script compiler reads the number itself and no conversion in C++ can alter a fraction or
        // a sign first.
        const QString body = QStringLiteral("Print(DayOf(%1)); Print(MonthOf(%1)); Print(YearOf(%1))").arg(f[0]);
        EXPECT_EQ(program.Run(Guarded(body.toUtf8().constData())).toStdString(),
                  QStringList(f.mid(1)).join('\n').toStdString())
            << f[0].toStdString();
        ++checked;
    }
    // A fixture with no data lines would run no comparison at all and pass, so at least one
    // checked line is required.
    EXPECT_GT(checked, 0);
}

TEST_F(ReportScriptClassesTest, ModulesFollowTheFormsModuleWhateverTheRegistrationOrder)
{
    // The core start has already registered the report modules, so the classes and graphics calls
    // that follow come after them. The positions checked below must not depend on that order of
    // calls.
    frxRegisterReportScriptModules();  // a second time: nothing changes
    fsRegisterClassesModule();
    fsRegisterGraphicsModule();
    QList<TfsRTTIModuleClass> *modules = fsRTTIModules();
    // indexOf answers -1 for a module that is not in the list. The first check requires the
    // classes module to be at 0 or later, and the strict comparisons after it then force the
    // graphics and report modules to be present as well. The check box module must come directly
    // after the report module.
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
    // The scope takes its classes from the registered modules here, so finding both a report class
    // and TWideStrings shows that more than one module has filled it.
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

// A scope that notes what is registered in it, in order, by kind and name.
class RecordingScope : public TfsScript
{
public:
    // The parent is set through ParentScript and not passed to the base constructor. Names missing
    // here, such as ancestor classes, can be looked up in the parent, while the scope itself holds
    // just what is registered in it.
    explicit RecordingScope(TfsScript *parent) : TfsScript(nullptr) { ParentScript = parent; }
    // Each override below appends its entry and then lets the base class do the real registration.
    // The entry's first word and name form the key that ContentsInRegistrationOrder looks up, so
    // the wording has to match on both sides.
    QStringList order;

    TfsClassVariable *AddClass(TClass hostClass, const QString &ancestorName) override
    {
        order << QStringLiteral("class ") + hostClass->ClassName;
        return TfsScript::AddClass(hostClass, ancestorName);
    }
    void AddConst(const QString &name, const QString &typeName, const Variant &value) override
    {
        order << QStringLiteral("const ") + name;
        TfsScript::AddConst(name, typeName, value);
    }
    void AddEnum(const QString &typeName, const QString &names) override
    {
        order << QStringLiteral("enum ") + typeName;
        TfsScript::AddEnum(typeName, names);
    }
    void AddEnumSet(const QString &typeName, const QString &names) override
    {
        order << QStringLiteral("set ") + typeName;
        TfsScript::AddEnumSet(typeName, names);
    }
    void AddObject(const QString &name, TObject *obj) override
    {
        order << QStringLiteral("object ") + name;
        TfsScript::AddObject(name, obj);
    }
    void AddMethod(const QString &declaration, const TfsCallMethodNewEvent &handler, const QString &category,
                   const QString &description) override
    {
        order << QStringLiteral("function ") + declaration;
        TfsScript::AddMethod(declaration, handler, category, description);
    }
};

// The contents list of a scope holding only the two modules, read back in registration order in
// the fixture's words: a type's names with their values in value order (the list gives them by
// name), each class's explicit members with their access, published properties left out.
QStringList ContentsInRegistrationOrder(const RecordingScope &scope)
{
    TfsXMLItem root;
    GenerateXMLContents(&scope, &root);
    // The contents list is grouped by kind, not by registration. Its lines are therefore collected
    // in blocks under the keys RecordingScope notes, and put back into registration order at the
    // end.
    QMap<QString, QStringList> blocks;

    const TfsXMLItem *constants = root.FindItem(QStringLiteral("Constants"));
    for (int i = 0; i < constants->Count(); ++i) {
        const QString text = constants->Items(i)->Prop(QStringLiteral("text"));
        blocks[QStringLiteral("const ") + text.section(QLatin1Char(':'), 0, 0)] << QStringLiteral("const ") + text;
    }
    const TfsXMLItem *types = root.FindItem(QStringLiteral("Types"));
    for (int i = 0; i < types->Count(); ++i) {
        const QString text = types->Items(i)->Prop(QStringLiteral("text"));
        const QString typeName = text.section(QLatin1Char(':'), 0, 0);
        // The text has the shape "TName: (A,B,C)". Taking what follows the first parenthesis and
        // dropping the last character leaves "A,B,C" to split.
        QString names = text.section(QLatin1Char('('), 1);
        names.chop(1);
        QList<std::pair<int, QString>> values;
        for (const QString &name : names.split(QLatin1Char(',')))
            values.append({scope.Find(name)->GetValue().AsInteger(), name});
        // Pairs compare by value first and by name second, so names that share a value come out in
        // alphabetical order and the result does not vary.
        std::stable_sort(values.begin(), values.end());
        QStringList listed;
        for (const auto &[value, name] : values)
            listed << QStringLiteral("%1=%2").arg(name).arg(value);
        // The list does not say whether a type is a set, so the values decide. Set members are
        // bits, as in 1, 2, 4, while an enumeration starts at 0. A set with one member, or an
        // enumeration starting at 1, would be put under the wrong key and be reported as a
        // mismatch in the loop over the recorded order.
        const bool set = values.size() > 1 && values[0].first == 1;
        blocks[(set ? QStringLiteral("set ") : QStringLiteral("enum ")) + typeName]
            << (set ? QStringLiteral("set ") : QStringLiteral("enum ")) + typeName + QStringLiteral(": (") +
                   listed.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    const TfsXMLItem *classes = root.FindItem(QStringLiteral("Classes"));
    for (int i = 0; i < classes->Count(); ++i) {
        const TfsXMLItem *entry = classes->Items(i);
        const QString text = entry->Prop(QStringLiteral("text"));
        const QString name = text.section(QLatin1Char(' '), 0, 0);
        const TfsClassVariable *cls = scope.FindClass(name);
        QStringList &block = blocks[QStringLiteral("class ") + name];
        block << QStringLiteral("class ") + text;
        // The listed entries and the class's members are walked side by side by index, which only
        // pairs them correctly when the counts agree. The loop stops at the shorter of the two, so
        // a difference is reported without reading past an end.
        EXPECT_EQ(entry->Count(), cls->GetMembersCount()) << name.toStdString();
        for (int k = 0; k < entry->Count() && k < cls->GetMembersCount(); ++k) {
            const TfsCustomVariable *member = cls->GetMembers(k);
            auto *property = dynamic_cast<const TfsPropertyHelper *>(member);
            if (property && property->Published)
                continue;
            QString line = QStringLiteral("  ") + entry->Items(k)->Prop(QStringLiteral("text"));
            // Access is written for properties and for indexed properties, which are held as
            // method helpers. A plain method gets no such mark. The default mark goes to the one
            // indexed property that the class holds as its DefaultProperty.
            auto *method = dynamic_cast<const TfsMethodHelper *>(member);
            if (property || (method && method->IndexedProperty))
                line += member->ReadOnly ? QStringLiteral(" read") : QStringLiteral(" read write");
            if (method && cls->DefaultProperty.get() == method)
                line += QStringLiteral(" default");
            block << line;
        }
    }
    const TfsXMLItem *variables = root.FindItem(QStringLiteral("Variables"));
    for (int i = 0; i < variables->Count(); ++i) {
        const QString text = variables->Items(i)->Prop(QStringLiteral("text"));
        blocks[QStringLiteral("object ") + text.section(QLatin1Char(':'), 0, 0)] << QStringLiteral("object ") + text;
    }
    const TfsXMLItem *functions = root.FindItem(QStringLiteral("Functions"));
    for (int i = 0; i < functions->Count(); ++i) {
        const TfsXMLItem *category = functions->Items(i);
        for (int k = 0; k < category->Count(); ++k) {
            // Dropping the first word of the declaration and cutting at the parenthesis leaves the
            // bare name: "function DayOf(...)" becomes "DayOf". The check that follows compares it
            // with the description.
            const QString declaration = category->Items(k)->Prop(QStringLiteral("text"));
            // An empty description reads as the function's name.
            EXPECT_EQ(category->Items(k)->Prop(QStringLiteral("description")),
                      declaration.section(QLatin1Char(' '), 1).section(QLatin1Char('('), 0, 0));
            blocks[QStringLiteral("function ") + declaration]
                << QStringLiteral("function %1: %2").arg(category->Name(), declaration);
        }
    }

    QStringList lines;
    // take removes a block once it has been written. A name registered twice finds its block gone
    // the second time and appears as registered but not listed, so duplicates show up in the
    // comparison as well as omissions. The module lines are markers added by the caller and have
    // no block.
    for (const QString &key : scope.order) {
        if (key.startsWith(QLatin1String("module ")))
            lines << key;
        else if (blocks.contains(key))
            lines << blocks.take(key);
        else
            lines << QStringLiteral("registered but not listed: ") + key;
    }
    // Blocks still left belong to no recorded registration. The first line of each is enough to
    // name it.
    for (const QStringList &rest : std::as_const(blocks))
        lines << QStringLiteral("listed but not registered: ") + rest.value(0);
    return lines;
}

// The two modules register exactly the written-down vocabulary, in its order.
TEST_F(ReportScriptClassesTest, RegistrationEqualsTheWrittenDownVocabulary)
{
    // The system, classes and graphics modules go into a parent scope. The report classes can then
    // find their ancestors, while the contents list made from the recording scope holds just the
    // two report modules.
    TfsScript base(nullptr);
    std::vector<std::unique_ptr<TfsRTTIModule>> modules;
    modules.emplace_back(new TfsSysFunctions(&base));
    modules.emplace_back(new ClassesRTTI::TFunctions(&base));
    modules.emplace_back(new GraphicsRTTI::TFunctions(&base));
    RecordingScope scope(&base);
    scope.order << QStringLiteral("module report");
    modules.emplace_back(new frxClassRTTI::TFunctions(&scope));
    scope.order << QStringLiteral("module check-box");
    modules.emplace_back(new frxChBoxRTTI::TFunctions(&scope));

    QFile file(QStringLiteral(KILNAR_TEST_DIR "/fixtures/report-script-vocabulary.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList expected;
    for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A leading "class? " marks a class that may be absent. Removing the character at index 5
        // turns it into an ordinary "class " line, whose second word is the name to look up. If
        // GetClass does not know that name the line is dropped from the expectation.
        if (line.startsWith(QLatin1String("class? "))) {
            // Present where its library registered the class by name.
            line.remove(5, 1);
            if (!GetClass(line.section(QLatin1Char(' '), 1, 1)))
                continue;
        }
        expected << line;
    }
    EXPECT_EQ(ContentsInRegistrationOrder(scope).join(QLatin1Char('\n')).toStdString(),
              expected.join(QLatin1Char('\n')).toStdString());
    // The modules are destroyed while both scopes still exist. The recording scope is declared
    // after the vector, so at the end of the function it would otherwise go first, leaving the
    // modules registered in it to outlive it.
    modules.clear();

    // Without the classes module there is no TPersistent, so no TWideStrings either.
    TfsScript bare(nullptr);
    // This scope has no parent and no other module, so a class whose ancestor comes from elsewhere
    // cannot be resolved in it. The rest of the vocabulary is still registered, as TfrxReport
    // shows.
    frxClassRTTI::TFunctions alone(&bare);
    EXPECT_EQ(bare.FindClass(QStringLiteral("TWideStrings")), nullptr);
    EXPECT_NE(bare.FindClass(QStringLiteral("TfrxReport")), nullptr);
}

// Callbacks called with a name or class they do not know answer 0 and change nothing.
TEST_F(ReportScriptClassesTest, UnknownMembersAnswerZero)
{
    TfsScript scope(nullptr);
    frxClassRTTI::TFunctions module(&scope);
    TfrxReport report(nullptr);
    report.SetName(QStringLiteral("Report1"));
    // The whole report is streamed before and after the calls, so a change to any property that is
    // saved would show as differing bytes. Terminated is asked for separately below.
    TMemoryStream before;
    report.SaveToStream(&before);
    // The class passed selects whose members are searched, independently of the object's own
    // class. The same report is therefore tried as itself, as an ancestor and as plain TObject.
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
    EXPECT_EQ(before.Bytes(), after.Bytes());
}

// A dialog page's modal result: written and read by scripts, and set by the window's answer; with
// no window installed ShowModal raises the page's own error.
TEST_F(ReportScriptClassesTest, DialogPageModalResult)
{
    // The page is declared before the program, so it outlives the script that refers to it by
    // name.
    TfrxDialogPage page(nullptr);
    page.SetName(QStringLiteral("Dialog1"));
    PrintingScript program;
    program.script.AddObject(QStringLiteral("Dialog1"), &page);
    EXPECT_EQ(program.Run(Guarded("Dialog1.ModalResult := 2; Print(Dialog1.ModalResult); Dialog1.ShowModal"))
                  .toStdString(),
              "2\nException: No window is available for the dialog page \"Dialog1\"");
    // The failed ShowModal leaves the value the script assigned in place.
    EXPECT_EQ(page.ModalResult(), 2);
}

// A prepared list report, and programs run in a scope whose parent is the report's Script.
class PreparedReport : public ReportScriptClassesTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(run.Load(QStringLiteral("list")));
        run.Report->DataSets()->Add(rows.DataSet.get());
        // The listed fields are answered with the current row's number counted from 1, giving 1, 2
        // and 3 for the three rows. Other names get an empty Variant.
        run.Answer([this](const QString &name) -> Variant {
            static const QStringList fields{"No", "At", "T1", "T2", "T3", "T4", "P"};
            return fields.contains(name) ? Variant(rows.RecNo() + 1) : Variant();
        });
    }
    // PascalScript bodies run guarded; other languages' programs run as they stand.
    QString RunBeside(const char *body, const char *language = "PascalScript")
    {
        // The program gets a scope of its own for each call, with the report's Script as parent.
        // Names such as Cell1, Engine or Report are found through the parent, while the program's
        // own variables vanish with the scope. Changes made to the report's objects do remain for
        // later calls.
        TfsScript scope(nullptr);
        scope.ParentScript = run.Report->Script();
        QStringList printed;
        AddPrint(scope, printed);
        scope.SyntaxType = QString::fromLatin1(language);
        scope.Lines()->SetText(scope.SyntaxType == u"PascalScript" ? Guarded(body) : QString::fromUtf8(body));
        // A compile error comes back as text with a fixed prefix, so callers can compare it like
        // printed output. Nothing has run in that case.
        if (!scope.Compile())
            return QStringLiteral("compile error: ") + scope.CompileErrorText;
        scope.Execute();
        return printed.join('\n');
    }
    // Prepares the report, running the body once from the first data row's OnBeforePrint;
    // answers whether it ran.
    bool PrepareWithFirstRow(const std::function<void()> &body)
    {
        bool ran = false;
        run.Report->OnBeforePrint = [&](TfrxReportComponent *sender) {
            if (ran || sender->Name() != u"MasterData1")
                return;
            // Set before the body runs, so an event for the same band raised by the body itself
            // cannot start it a second time.
            ran = true;
            body();
        };
        run.Prepare();
        // Callers must check this answer: expectations placed inside the body prove nothing if the
        // band never came up. The result of Prepare itself is not passed on.
        return ran;
    }
    support::FedRows rows{QStringLiteral("Rows"), 3};
    support::EngineRun run;
};

TEST_F(PreparedReport, ProgramsReachTheReportsObjects)
{
    run.Report->Styles()->Add()->SetName(QStringLiteral("Style1"));
    // All cases run in this order against the same report, so what one leaves behind is there for
    // the next. The Styles cases rely on Style1 added above, and the last case prints nothing: its
    // effect is read from Caption4 after the loop.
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
        {"try Cell5.Lines.Free except end; Print(Cell5.Lines.Count); Print(Cell5.Lines[0])", "1\n[T3]"},
        {"Cell5.Lines.LoadFromFile('/nonexistent/x.txt')", "EFOpenError"},
        {"Caption4.HAlign := haCenter; Caption4.Frame.Typ := ftLeft + ftTop; Caption4.Left := 10.5; "
         "Caption4.Font.Style := fsBold + fsUnderline",
         ""},
    };
    QStringList failures;
    const bool ran = PrepareWithFirstRow([&] {
        // Exceptions that the programs catch themselves must not end up in the report's own error
        // list, so its length is compared before and after all the cases.
        const int errors = run.Report->ErrorList()->Count();
        for (const Case &c : cases) {
            const QString printed = RunBeside(c.program);
            const QString expected = QString::fromUtf8(c.printed);
            // Two expected texts are markers, not literal output. clErrorInExp asks for the first
            // eight characters of that resource string somewhere in the output, and EFOpenError
            // for output that starts with the class name, whatever message follows. All other
            // cases must match exactly.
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
        // The script's ftLeft + ftTop is a sum of bits, and 5 is the same pair held as a C++ set.
        EXPECT_EQ(caption->Frame()->Typ().Bits(), 5u);
        EXPECT_EQ(caption->Font()->Style(), TFontStyles({fsBold, fsUnderline}));
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(failures.join('\n').toStdString(), "");
}

TEST_F(PreparedReport, LoadingTheReportWhileItPreparesIsRefused)
{
    auto *memo = static_cast<TfrxCustomMemoView *>(run.Find(QStringLiteral("TitleMemo")));
    memo->SetText(QStringLiteral("[Report.LoadFromFile('x.fr3')]"));
    // Taken after the memo's text is changed, so the comparison at the end sees just what the
    // refused load and the failed run did to the report.
    TMemoryStream before;
    run.Report->SaveToStream(&before);
    EXPECT_FALSE(run.Prepare());
    EXPECT_EQ(run.Report->Errors()->Count(), 1) << run.Report->Errors()->Text().toStdString();
    EXPECT_TRUE(run.Report->Errors()->Text().contains(QStringLiteral("LoadFromFile")));
    TMemoryStream after;
    run.Report->SaveToStream(&after);
    EXPECT_EQ(before.Bytes(), after.Bytes());
}

} // namespace

namespace {

// Datasets, memos and fonts from programs run at each row: the dataset follows the rows and
// reads its fields, its indexed properties cannot be assigned, a memo's measures are the C++
// ones, and Cyrillic text stays as given under the Cyrillic and the default charset.
TEST_F(PreparedReport, DatasetsAndMemosFromEachRow)
{
    rows.DataSet->Fields()->Add(QStringLiteral("F"));
    // F is the row number plus a half, so doubling it in the script gives whole numbers: 0.5, 1.5
    // and 2.5 print as 1, 3 and 5. Other fields leave the value untouched.
    rows.DataSet->OnGetValue = [this](const QString &field, Variant &value) {
        if (field == u"F")
            value = Variant(rows.RecNo() + 0.5);
    };
    auto *cell = static_cast<TfrxCustomMemoView *>(run.Find(QStringLiteral("Cell7")));
    QStringList printed;
    run.Report->OnBeforePrint = [&](TfrxReportComponent *sender) {
        if (sender->Name() != u"MasterData1")
            return;
        printed << RunBeside("var D: TfrxDataSet;|D := Report.GetDataset('Rows'); "
                             "Print(D.RecNo); Print(D.Value['F'] * 2); Print(D.DisplayText['F'])");
        // The row's dataset values are printed for each of the three rows. The checks from here on
        // do not depend on the row and run for the first one only.
        if (rows.RecNo() != 0)
            return;
        // The refusal comes from the compiler, so neither assignment is ever executed.
        for (const char *assignment : {"var D: TfrxDataSet;|D := Report.GetDataset('Rows'); D.Value['F'] := 1",
                                       "var D: TfrxDataSet;|D := Report.GetDataset('Rows'); D.DisplayText['F'] := 'x'"})
            EXPECT_EQ(RunBeside(assignment), QStringLiteral("compile error: ") +
                                                 frxResources()->Get(QStringLiteral("SLeftCantAssigned")))
                << assignment;
        for (int charset : {204, 1}) {
            cell->Font()->SetCharset(charset);
            // Text ends its last line with a line break too, hence the trailing \r\n after a
            // single word.
            EXPECT_EQ(RunBeside("Cell7.Text := 'Привет'; Print(Cell7.Text)").toStdString(), "Привет\r\n") << charset;
            EXPECT_EQ(cell->Text().toStdString(), "Привет\r\n") << charset;
            // 8-bit text is text in the system's ANSI code page.
            EXPECT_EQ(RunBeside("Cell7.AnsiText := 'Пока'; Print(Cell7.AnsiText); Print(Cell7.Text)").toStdString(),
                      "Пока\r\n\nПока\r\n")
                << charset;
        }
        cell->SetText(QStringLiteral("A somewhat longer line of text\r\nand a second"));
        // The script's answers are text, so the C++ measures go through the same conversion to
        // text before they are compared.
        const QStringList measures = RunBeside("Print(Cell7.CalcHeight); Print(Cell7.CalcWidth)").split(QLatin1Char('\n'));
        ASSERT_EQ(measures.size(), 2);
        EXPECT_EQ(measures[0], VarToStr(Variant(double(cell->CalcHeight()))));
        EXPECT_EQ(measures[1], VarToStr(Variant(double(cell->CalcWidth()))));
        // Equal measures alone would also hold if both were zero. A minimum width shows that the
        // text was really measured.
        EXPECT_GT(cell->CalcWidth(), 50.0);
    };
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    EXPECT_EQ(printed.join(QLatin1Char('|')).toStdString(), "0\n1\n0.5|1\n3\n1.5|2\n5\n2.5");
}

// After the run. The report reloads its template after a run unless DestroyForms is off: a program
// naming one of the old objects is refused, never handed the freed object. With DestroyForms
// off, a memo's Value is the one it last computed. IIF in a memo reaches the report's own
// function. A missing file answers False (the report was cleared first, as loading does).
TEST_F(PreparedReport, AfterTheRun)
{
    static_cast<TfrxCustomMemoView *>(run.Find(QStringLiteral("TitleMemo")))
        ->SetText(QStringLiteral("[IIF(1 > 0, 'a', 'b')]"));
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    EXPECT_EQ(support::PrintedTexts(run, QStringLiteral("TitleMemo")), QStringList{QStringLiteral("a")});
    EXPECT_TRUE(RunBeside("Print(Cell1.Value)").startsWith(QStringLiteral("EfsInvalidObject: Invalid object reference")));

    run.Report->EngineOptions()->DestroyForms = false;
    ASSERT_TRUE(run.Prepare()) << run.Report->Errors()->Text().toStdString();
    // Looked up again after the run, because the first run replaced the report's objects and a
    // pointer from before it would be stale.
    auto *cell = static_cast<TfrxCustomMemoView *>(run.Find(QStringLiteral("Cell1")));
    // The last of the three rows has RecNo 2 and the fixture answers with RecNo + 1, so the memo's
    // last value is 3.
    EXPECT_EQ(RunBeside("Print(Cell1.Value)").toStdString(), "3");
    EXPECT_EQ(VarToStr(cell->CurrentValue).toStdString(), "3");
    // Stays last, since the load clears the report and Cell1 can no longer be relied on
    // afterwards.
    EXPECT_EQ(RunBeside("Print(Report.LoadFromFile('/nonexistent/x.fr3'))").toStdString(), "False");
}

// FindObject and GetAnchorPage in the engine's other languages, beside a running report.
TEST_F(PreparedReport, OtherLanguagesFindObjectsAndAnchors)
{
    const struct
    {
        const char *language;
        const char *program;
    } cases[] = {
        {"C++Script", "{ Print(Report.FindObject(\"nosuch\") == nil); Print(Report.FindObject(\"Cell1\").Parent.Name); "
                      "Print(Engine.GetAnchorPage(\"nope\")); Print(Engine.GetAnchorPage(\"A\")); }"},
        {"BasicScript", "Print(Report.FindObject(\"nosuch\") = nil)\nPrint(Report.FindObject(\"Cell1\").Parent.Name)\n"
                        "Print(Engine.GetAnchorPage(\"nope\"))\nPrint(Engine.GetAnchorPage(\"A\"))"},
        {"JScript", "Print(Report.FindObject(\"nosuch\") == nil); Print(Report.FindObject(\"Cell1\").Parent.Name); "
                    "Print(Engine.GetAnchorPage(\"nope\")); Print(Engine.GetAnchorPage(\"A\"));"},
    };
    QStringList failures;
    const bool ran = PrepareWithFirstRow([&] {
        // The anchor is placed after a new page, so A lies on page 2. An unknown anchor answers 1,
        // and the two different numbers tell a found anchor from a missing one. This setup runs
        // once, before the three languages ask for it.
        EXPECT_EQ(RunBeside("Engine.NewPage; Engine.AddAnchor('A')").toStdString(), "");
        for (const auto &c : cases) {
            const QString printed = RunBeside(c.program, c.language);
            if (printed != u"True\nMasterData1\n1\n2")
                failures << QString::fromLatin1(c.language) + QStringLiteral(" => ") + printed;
        }
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(failures.join('\n').toStdString(), "");
}

// Engine calls from a band's OnBeforePrint: a new page, an anchor on it, outline tops from the
// engine's position, the free space, a reprinted header's Overflow and a run ended by Terminated.
TEST_F(PreparedReport, EngineCallsFromOnBeforePrint)
{
    QStringList printed, headers;
    QList<int> tops;
    double freeSpace = -1;
    run.Report->OnBeforePrint = [&](TfrxReportComponent *sender) {
        if (sender->Name() == u"Header1") {
            // The header is shown on the first page and again after the NewPage call below, which
            // gives one entry for each showing: False, then True for the reprint.
            headers << RunBeside("Print(Header1.Overflow)");
            return;
        }
        if (sender->Name() != u"MasterData1")
            return;
        if (rows.RecNo() == 0) {
            // MasterData1 is the band whose event is running at this moment, so showing it again
            // is refused instead of recursing.
            printed << RunBeside("Engine.ShowBand(MasterData1)");
            printed << RunBeside("Engine.NewPage; Engine.AddAnchor('A'); Print(Engine.GetAnchorPage('A'))");
            // Outline tops are whole numbers. The two positions end in a half to pin the rounding:
            // 10.5 becomes 10 and 11.5 becomes 12, so halves go to the even neighbour. LevelRoot
            // after each item keeps the second from becoming a child of the first.
            run.Engine()->CurY = 10.5;
            RunBeside("Outline.AddItem('a'); Outline.LevelRoot");
            run.Engine()->CurY = 11.5;
            RunBeside("Outline.AddItem('b'); Outline.LevelRoot");
            freeSpace = RunBeside("Print(Engine.FreeSpace)").toDouble();
            EXPECT_DOUBLE_EQ(freeSpace, run.Engine()->FreeSpace());
        } else if (rows.RecNo() == 1) {
            // Set while the second row is being started. That row is still printed, so Cell1
            // appears twice, for rows 0 and 1, and the third row is left out.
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
    // Moves back to the top level before counting, because GetCount and GetItem are asked here for
    // the two root items.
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
    EXPECT_EQ(RunBeside("Engine.NewPage").toStdString(),
              "Exception: NewPage can only be called while the report prepares");
    // The refused calls must not have added a page to the finished result.
    EXPECT_EQ(run.Store()->GetCount(), 2);
}

// The report saved from a script passes xmllint and loads back.
TEST_F(PreparedReport, SaveToFileFromAScript)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.fr3"));
    run.Report->OnBeforePrint = [&](TfrxReportComponent *sender) {
        // The path is placed between single quotes in a Pascal string, so it must not contain a
        // quote itself. The saving happens while the report title is being prepared, in the middle
        // of the run.
        if (sender->Name() == u"ReportTitle1")
            RunBeside(QStringLiteral("Report.SaveToFile('%1')").arg(path).toUtf8().constData());
    };
    ASSERT_TRUE(run.Prepare());
    ASSERT_TRUE(QFile::exists(path));
    // execute waits for the program and returns its exit code. It gives a negative number if
    // xmllint cannot be started, so the tool has to be installed where the tests run.
    EXPECT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}), 0);
    // A separate report reads the file, so the object found in it can only have come from what was
    // saved.
    TfrxReport copy(nullptr);
    EXPECT_TRUE(copy.LoadFromFile(path));
    EXPECT_NE(copy.FindObject(QStringLiteral("Cell7")), nullptr);
}

// The same calls in the engine's other languages.
TEST_F(ReportScriptClassesTest, OtherLanguagesReachTheSameFunctions)
{
    // These programs are passed as they stand, since Guarded writes Pascal. C++Script wants its
    // statements in braces, and the BasicScript program separates them by line breaks.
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
