// The class-library modules register exactly the vocabulary written down in
// fixtures/class_library_modules.txt, in its order, and take their places in the module list
// whatever the order in which they are registered.

#include "script/ClassesModule.h"
#include "script/HostClasses.h"
#include "script/IniModule.h"
#include "script/SysFunctions.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/testmain/QtPrinters.h"

namespace {

// A scope that writes down every constant, enumeration and class registered in it, in order.
class LoggingScope : public TfsScript
{
public:
    LoggingScope() : TfsScript(nullptr) {}

    // Gates the class and constant lines. The first test turns it on after TfsSysFunctions is
    // built, so that module's classes and constants stay out of the log.
    bool logging = false;
    QStringList log;
    // Pairs the log size just after a class line with that class's record. The size is the index
    // where the member lines belong: a class logged as second line stores 2.
    std::vector<std::pair<qsizetype, TfsClassVariable*>> classes;

    // Keeps the record pointer instead of listing members here. Dump reads them later, so members
    // added to the record after this call returns are still listed.
    TfsClassVariable* AddClass(TClass hostClass, const QString& ancestorName) override
    {
        TfsClassVariable* record = TfsScript::AddClass(hostClass, ancestorName);
        if (logging) {
            log << ("class " + hostClass->ClassName + (ancestorName.isEmpty() ? "" : " " + ancestorName));
            classes.emplace_back(log.size(), record);
        }
        return record;
    }
    void AddConst(const QString& name, const QString& typeName, const Variant& value) override
    {
        TfsScript::AddConst(name, typeName, value);
        // Constants registered while the base AddEnum runs are skipped, because their values
        // already stand on the enumeration's own line.
        if (logging && !inEnum)
            log << QStringLiteral("const %1 %2 %3").arg(name, typeName, VarToStr(value));
    }
    void AddEnum(const QString& typeName, const QString& names) override
    {
        inEnum = true;
        TfsScript::AddEnum(typeName, names);
        inEnum = false;
        QString line = "enum " + typeName;
        // Values are read back from the scope, so the line shows what was really registered. This
        // relies on the base call above having added each name, and the trimming makes "a, b" and
        // "a,b" read alike.
        for (const QString& name : names.split(','))
            line += ' ' + name.trimmed() + '=' + VarToStr(Find(name.trimmed())->GetValue());
        log << line;
    }

    // The log with each class's explicit members after its line.
    QStringList Dump() const
    {
        QStringList lines = log;
        // Goes backwards twice. Inserting shifts the lines that follow, so starting with the last
        // class keeps the stored indexes of earlier ones valid. Within a class all members go in
        // at the same index: with index 2, m1 is inserted first, then m0 pushes it down, giving
        // m0, m1.
        for (auto it = classes.rbegin(); it != classes.rend(); ++it)
            for (int i = it->second->GetMembersCount() - 1; i >= 0; --i) {
                const QString member = Member(it->second, it->second->GetMembers(i));
                if (!member.isEmpty())
                    lines.insert(it->first, member);
            }
        return lines;
    }

private:
    static QString Member(TfsClassVariable* c, TfsCustomVariable* member)
    {
        const QString access = member->ReadOnly ? "read" : "read write";
        // A published property yields an empty string, which Dump takes as "leave out".
        if (auto* p = dynamic_cast<TfsPropertyHelper*>(member))
            return p->Published ? QString() : QStringLiteral("  property %1: %2 %3").arg(p->Name, p->TypeName, access);
        auto* m = dynamic_cast<TfsMethodHelper*>(member);
        // A member of another kind still gets a line, so it shows up as a difference from the
        // fixture instead of vanishing.
        if (!m)
            return "  ? " + member->Name;
        if (m->VarTyp == fvtConstructor) {
            // The engine keeps a constructor as a function of type Constructor.
            QString declaration = m->Declaration;
            // Turns "function Create(A: T): Constructor" into "constructor Create(A: T)".
            declaration.replace(QRegularExpression("^function (.*): Constructor$"), "constructor \\1");
            return "  " + declaration;
        }
        if (!m->IndexedProperty)
            return "  " + m->Declaration;
        // An indexed property is held as a method whose parameters are the indexes. A writable
        // default one named Items with an Integer index and type Variant becomes "  default
        // Items[Integer]: Variant read write".
        QStringList indexes;
        for (int i = 0; i < m->Count(); ++i)
            indexes << m->GetParam(i)->TypeName;
        return QStringLiteral("  %1 %2[%3]: %4 %5")
            .arg(c->DefaultProperty.get() == m ? "default" : "index", m->Name, indexes.join(','), m->TypeName, access);
    }

    bool inEnum = false;
};

// Drops empty lines and lines starting with '#', but keeps leading blanks, since member lines
// begin with two. Splitting is on '\n' alone, so a carriage return in the file would stay in the
// text and break the comparison.
QStringList Fixture()
{
    QFile file(KILNAR_TEST_DIR "/fixtures/class_library_modules.txt");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            lines << line;
    return lines;
}

} // namespace

TEST(ClassLibraryModules, RegisterTheDocumentedVocabularyInOrder)
{
    // Declared before the modules, so it is destroyed after them; they are built with a pointer to
    // it.
    LoggingScope scope;
    std::vector<std::unique_ptr<TfsRTTIModule>> modules;
    modules.emplace_back(new TfsSysFunctions(&scope));
    scope.logging = true;
    // The heading goes straight into the log and so counts in the indexes stored for the classes
    // that follow.
    scope.log << "module ini";
    modules.emplace_back(new IniRTTI::TFunctions(&scope));
    scope.log << "module classes";
    modules.emplace_back(new ClassesRTTI::TFunctions(&scope));
    EXPECT_EQ(scope.Dump().join('\n').toStdString(), Fixture().join('\n').toStdString());
}

namespace {

// The number serves only to make distinct types, so that fsModuleClass gives a different address,
// and thus a different list entry, for each.
template <int N>
class TRankedModule : public TfsRTTIModule
{
public:
    explicit TRankedModule(TfsScript* script) : TfsRTTIModule(script) {}
};

} // namespace

TEST(ClassLibraryModules, TakeTheirRankWhateverTheCallOrder)
{
    QList<TfsRTTIModuleClass>* list = fsRTTIModules();
    // The list is shared by the whole process, so it is put back at the end. The checks are
    // EXPECT, not ASSERT, so a failing one does not skip the restoring.
    const QList<TfsRTTIModuleClass> saved = *list;
    const TfsRTTIModuleClass sys = &fsModuleClass<TfsSysFunctions>, ini = &fsModuleClass<IniRTTI::TFunctions>,
                             classes = &fsModuleClass<ClassesRTTI::TFunctions>;
    const TfsRTTIModuleClass dialogs = &fsModuleClass<TRankedModule<1>>, graphics = &fsModuleClass<TRankedModule<2>>,
                             forms = &fsModuleClass<TRankedModule<3>>, report = &fsModuleClass<TRankedModule<4>>;
    EXPECT_EQ(*list, (QList<TfsRTTIModuleClass>{sys, ini, classes}));

    // The later modules come in any order, some twice; so do the engine's own.
    *list = {sys};
    // The highest place is registered first, so the modules that follow have to be put in front of
    // it; plain appending would fail the check below.
    fsRegisterRTTIModule(report, fsRankReport);
    fsRegisterRTTIModule(forms, fsRankForms);
    fsRegisterClassesModule();
    fsRegisterRTTIModule(dialogs, fsRankDialogs);
    fsRegisterRTTIModule(forms, fsRankForms);
    fsRegisterIniModule();
    fsRegisterRTTIModule(graphics, fsRankGraphics);
    fsRegisterClassesModule();
    // Forms and classes were registered twice but appear once.
    EXPECT_EQ(*list, (QList<TfsRTTIModuleClass>{sys, ini, classes, dialogs, graphics, forms, report}));
    *list = saved;
}

TEST(ClassLibraryModules, SurviveClearButNotClearRTTI)
{
    TfsScript script(nullptr);
    script.AddRTTI();
    // Added outside the modules, so Clear must drop it while keeping what AddRTTI brought in.
    script.AddVariable("Mine", "Integer", 1);
    script.Clear();
    EXPECT_EQ(script.Find("Mine"), nullptr);
    EXPECT_NE(script.FindClass("TStringList"), nullptr);
    EXPECT_NE(script.FindClass("TIniFile"), nullptr);
    EXPECT_NE(script.Find("fmCreate"), nullptr);
    script.ClearRTTI();
    EXPECT_EQ(script.FindClass("TStringList"), nullptr);
    EXPECT_EQ(script.FindClass("TIniFile"), nullptr);
    EXPECT_EQ(script.Find("dupError"), nullptr);
}
