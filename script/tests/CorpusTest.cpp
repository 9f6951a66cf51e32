// The corpus programs are valid in their languages: each parses into the intermediate form with
// its grammar. (Running them against expected.txt needs the program builder.)

#include "script/ILParser.h"
#include "script/Interpreter.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "platform/testmain/QtPrinters.h"

namespace {

TEST(ScriptCorpus, EveryProgramParsesInItsLanguage)
{
    const std::pair<const char*, const char*> languages[] = {
        {"program.pas", "PascalScript"},
        {"program.cpps", "C++Script"},
        {"program.js", "JScript"},
        {"program.bas", "BasicScript"},
    };
    const QDir corpus(QStringLiteral(KILNAR_TEST_DIR "/corpus"));
    const QStringList groups = corpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(groups.size(), 8);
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
    EXPECT_EQ(programs, 31);  // scopes has no C++Script variant
}

} // namespace
