// The corpus programs are valid in their languages: each parses into the intermediate form with
// its grammar, compiles and prints its group's expected.txt, also when its intermediate form is
// written out and read back into a fresh scope.

#include "platform/rtl/Streams.h"
#include "script/ILParser.h"
#include "script/Interpreter.h"
#include "script/VarTypes.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/testmain/QtPrinters.h"
#include "script/tests/PrintingScript.h"

namespace {

const std::pair<const char*, const char*> languages[] = {
    {"program.pas", "PascalScript"},
    {"program.cpps", "C++Script"},
    {"program.js", "JScript"},
    {"program.bas", "BasicScript"},
};

QString ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Every program, compiled and run, prints expected.txt; so does its intermediate form read into a
// fresh scope.
TEST(ScriptCorpus, EveryProgramPrintsTheExpectedLines)
{
    // The settings the expected lines were printed with.
    const TFormatSettings saved = FormatSettings;
    FormatSettings = TFormatSettings::English();
    // Programs that write files write them in a folder of their own.
    QTemporaryDir work;
    const QString savedCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const auto restore = qScopeGuard([&] {
        FormatSettings = saved;
        QDir::setCurrent(savedCurrent);
    });
    const QDir corpus(QStringLiteral(KILNAR_TEST_DIR "/corpus"));
    for (const QString& group : corpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QStringList expected = ReadFile(corpus.filePath(group + "/expected.txt")).split('\n');
        if (!expected.isEmpty() && expected.last().isEmpty())
            expected.removeLast();
        for (const auto& [file, language] : languages) {
            const QString text = ReadFile(corpus.filePath(group + '/' + QLatin1String(file)));
            if (text.isEmpty())
                continue;
            SCOPED_TRACE(group.toStdString() + '/' + file);
            PrintingScript compiled(language);
            compiled.script.Lines()->SetText(text);
            ASSERT_TRUE(compiled.script.Compile())
                << compiled.script.CompileErrorText.toStdString() << " at "
                << compiled.script.CompileErrorAt.toStdString();
            compiled.script.Execute();
            EXPECT_EQ(compiled.printed.join('\n').toStdString(), expected.join('\n').toStdString());

            TMemoryStream il;
            ASSERT_TRUE(compiled.script.GetILCode(&il));
            il.SetPosition(0);
            PrintingScript restored(language);
            ASSERT_TRUE(restored.script.SetILCode(&il)) << restored.script.CompileErrorText.toStdString();
            restored.script.Execute();
            EXPECT_EQ(restored.printed.join('\n').toStdString(), expected.join('\n').toStdString());
        }
    }
}

TEST(ScriptCorpus, EveryProgramParsesInItsLanguage)
{
    const QDir corpus(QStringLiteral(KILNAR_TEST_DIR "/corpus"));
    const QStringList groups = corpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(groups.size(), 11);
    int programs = 0;
    for (const QString& group : groups) {
        EXPECT_TRUE(QFile::exists(corpus.filePath(group + "/expected.txt"))) << group.toStdString();
        for (const auto& [file, language] : languages) {
            QFile source(corpus.filePath(group + '/' + QLatin1String(file)));
            if (!source.exists())
                continue;
            ASSERT_TRUE(source.open(QIODevice::ReadOnly));
            // As a compile hands it over: every line ends with a line end.
            QStringList lines = QString::fromUtf8(source.readAll()).split('\n');
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            QString text;
            for (const QString& line : lines)
                text += line + QStringLiteral("\r\n");
            TfsScript script(nullptr);
            TfsILParser parser(&script);
            parser.SelectLanguage(QLatin1String(language));
            EXPECT_TRUE(parser.MakeILScript(text))
                << group.toStdString() << '/' << file << ": " << script.CompileErrorText.toStdString()
                << " at " << script.CompileErrorAt.toStdString();
            ++programs;
        }
    }
    EXPECT_EQ(programs, 39);  // scopes has no C++Script variant; classes and stringlist have no C++Script one, classes none but PascalScript
}

} // namespace
