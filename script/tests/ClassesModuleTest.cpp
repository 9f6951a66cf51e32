// The classes module as scripts see it: the errors that reach a script, who may free what, text
// through streams, and files that tools of their own read back.

#include "platform/rtl/Streams.h"
#include "script/ClassesModule.h"
#include "script/HostClasses.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/TestFiles.h"
#include "script/tests/PrintingScript.h"

namespace {

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs a program under a try-except that prints the exception's class and message. Whatever the
// variables still hold is freed at the end, as a script that owns its objects does; what is gone
// already or belongs to the program stays.
QString Caught(const QString& body, PrintingScript& program)
{
    QString freeAll;
    for (const char* name : {"X", "C", "L", "M", "D"})
        freeAll += QStringLiteral("    try %1.Free; except end;\n").arg(name);
    return program.Run("var L, M, D, X, C: Variant; S: String; N: Integer;\nbegin\n  try\n  try\n" + body +
                       "\n  except\n    Print(ExceptionClassName + ': ' + ExceptionMessage);\n  end;\n"
                       "  finally\n" + freeAll + "  end;\nend.");
}

QString Caught(const QString& body)
{
    PrintingScript program;
    return Caught(body, program);
}

class ClassesModuleTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
};

} // namespace

TEST_F(ClassesModuleTest, HostErrorsReachTheScriptWithClassAndMessage)
{
    const QString missing = Path("missing.txt");
    const struct
    {
        QString body;
        QString printed;
    } cases[] = {
        {"L := TStringList.Create; L.LoadFromFile('" + missing + "');",
         "EFOpenError: Cannot open file \"" + missing + "\". No such file or directory"},
        {"L := TStringList.Create; L.Add('a'); Print(L[5]);", "EStringListError: List index out of bounds (5)"},
        {"L := TList.Create; L.Delete(5);", "EListError: List index out of bounds (5)"},
        {"L := TStringList.Create; L.LoadFromStream(L);",
         "EfsInvalidObject: Invalid object reference: TStringList is not a TStream"},
        {"L := TStrings.Create;", "Exception: Cannot create TStrings: the class is abstract or has no such constructor"},
        {"L := TStream.Create;", "Exception: Cannot create TStream: the class is abstract or has no such constructor"},
        {"L := TCustomIniFile.Create('x.ini');",
         "Exception: Cannot create TCustomIniFile: the class is abstract or has no such constructor"},
        {"M := TMemoryStream.Create; M.Seek(0, 3);", "EStreamError: Invalid seek origin 3"},
        {"L := TStringList.Create; L.Free; L.Free;", "EfsInvalidObject: Invalid object reference: 1"},
        {"D := TfsXMLDocument.Create; X := D.Root; X.Name := 'kept'; X.Free;",
         "Exception: Cannot free TfsXMLItem: it belongs to the program"},
        {"X := TfsXMLItem.Create; X.AddItem(X);",
         "Exception: An XML item cannot be added to itself or to one of its own items"},
    };
    for (const auto& c : cases) {
        QString printed = Caught(c.body);
        // Handles are never reused: the number a second Free names depends on the tests before.
        printed.replace(QRegularExpression("reference: \\d+$"), "reference: 1");
        EXPECT_EQ(printed.toStdString(), c.printed.toStdString()) << c.body.toStdString();
    }
}

TEST_F(ClassesModuleTest, FreeReleasesWhatTheScriptOwnsAndRefusesWhatTheProgramOwns)
{
    TComponent owner(nullptr);
    owner.SetName("Owner");
    auto* child = new TComponent(&owner);
    child->SetName("Child");
    PrintingScript program;
    program.script.AddObject("Owner", &owner);
    program.script.AddObject("Lines", child);
    EXPECT_EQ(Caught("Lines.Free;", program).toStdString(), "Exception: Cannot free TComponent: it belongs to the program");
    EXPECT_EQ(owner.ComponentCount(), 1);

    PrintingScript second;
    second.script.AddObject("Owner", &owner);
    // A component the script made leaves its owner when freed; an item of a document leaves it.
    EXPECT_EQ(Caught("C := TComponent.Create(Owner); Print(C.Owner = Owner); C.Free;\n"
                     "D := TfsXMLDocument.Create; X := D.Root.Add; X.Name := 'a'; Print(D.Root.Count); X.Free;\n"
                     "Print(D.Root.Count);\n"
                     "try D.Root.Free; except Print(ExceptionClassName); end; D.Root.Name := 'whole'; Print(D.Root.Name);",
                     second)
                  .toStdString(),
              "True\n1\n0\nException\nwhole");
    EXPECT_EQ(owner.ComponentCount(), 1);
}

// A handle of an item stays refused after its tree is gone, not a dangling object.
TEST_F(ClassesModuleTest, ItemsOfAFreedTreeAreRefused)
{
    EXPECT_EQ(Caught("D := TfsXMLDocument.Create; X := D.Root.Add; D.Free; Print(X.Name);").left(41).toStdString(),
              "EfsInvalidObject: Invalid object referenc");
    EXPECT_EQ(Caught("D := TfsXMLItem.Create; X := D.Add; D.Clear; Print(X.Name);").left(41).toStdString(),
              "EfsInvalidObject: Invalid object referenc");
}

TEST_F(ClassesModuleTest, ConstructorsBuildTheClassTheScriptNamed)
{
    EXPECT_EQ(Caught("L := TStringList.Create; Print(L.ClassName); M := TMemoryStream.Create; Print(M.ClassName);\n"
                     "X := TIniFile.Create('" + Path("a.ini") + "'); Print(X.ClassName);\n"
                     "C := TMemIniFile.Create('" + Path("a.ini") + "'); Print(C.ClassName);")
                  .toStdString(),
              "TStringList\nTMemoryStream\nTIniFile\nTMemIniFile");
}

// Every byte survives Read then Write; Read reserves no more than the stream holds; Write clips
// Count to the text and moves nothing for Count <= 0.
TEST_F(ClassesModuleTest, StreamTextsCarryOneBytePerCharacter)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    QFile in(Path("in.bin"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(all);
    in.close();
    EXPECT_EQ(Caught("M := TMemoryStream.Create; M.LoadFromFile('" + Path("in.bin") + "');\n"
                     "N := M.Read(S, 2147483647); Print(N); Print(Length(S)); Print(M.Read(S, 10)); Print(Length(S));\n"
                     "D := TMemoryStream.Create; Print(D.Write(S, 10)); Print(D.Write('abc', 10)); Print(D.Write('abc', 0));\n"
                     "Print(D.Write('abc', -1)); D.Clear; M.Position := 0; M.Read(S, 256); D.Write(S, 256);\n"
                     "D.SaveToFile('" + Path("out.bin") + "');")
                  .toStdString(),
              "256\n256\n0\n0\n0\n3\n0\n0");
    EXPECT_EQ(ReadBytes(Path("out.bin")), all);
}

TEST_F(ClassesModuleTest, CallbacksAnswerZeroForNamesTheyDoNotServe)
{
    TfsScript script(nullptr);
    ClassesRTTI::TFunctions module(&script);
    TStringList list;
    EXPECT_EQ(module.CallMethod(&list, TStringList::StaticClass(), "NOSUCH", nullptr), Variant(0));
    EXPECT_EQ(module.CallMethod(&list, TComponent::StaticClass(), "NOSUCH", nullptr), Variant(0));
    EXPECT_EQ(module.CallMethod(&list, TfsScript::StaticClass(), "ADD", nullptr), Variant(0));
    EXPECT_EQ(module.GetProp(&list, TStringList::StaticClass(), "NOSUCH"), Variant(0));
    module.SetProp(&list, TStringList::StaticClass(), "NOSUCH", Variant(1));
    EXPECT_EQ(list.Count(), 0);
}

// A document built by a script is well-formed XML, and another reader sees the same tree.
TEST_F(ClassesModuleTest, SavedXmlDocumentReadsBackElsewhere)
{
    const QString path = Path("doc.xml");
    EXPECT_EQ(Caught(QString::fromUtf8(
                         "D := TfsXMLDocument.Create; D.Root.Name := 'report';\n"
                         "X := D.Root.Add; X.Name := 'item'; X.Prop['title'] := 'say \"hi\" <now> & then';\n"
                         "X.Prop['город'] := 'Москва'; X := D.Root.Add; X.Name := 'empty';\n"
                         "C := TfsXMLItem.Create; C.Name := 'moved'; C.Prop['n'] := '1'; D.Root.Items[0].AddItem(C);\n"
                         "D.SaveToFile('") +
                     path + "'); D.Free;")
                  .toStdString(),
              "");
    QProcess lint;
    lint.start("xmllint", {"--noout", path});
    ASSERT_TRUE(lint.waitForFinished(30 * 60 * 1000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

    QProcess python;
    python.start("python3", {"-c",
                             "import sys, xml.etree.ElementTree as ET\n"
                             "def dump(e, depth):\n"
                             "    print('  ' * depth + e.tag + ' ' + repr(sorted(e.attrib.items())))\n"
                             "    for c in e: dump(c, depth + 1)\n"
                             "dump(ET.parse(sys.argv[1]).getroot(), 0)\n",
                             path});
    ASSERT_TRUE(python.waitForFinished(30 * 60 * 1000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).toStdString(),
              "report []\n"
              "  item [('title', 'say \"hi\" <now> & then'), ('город', 'Москва')]\n"
              "    moved [('n', '1')]\n"
              "  empty []\n")
        << python.readAllStandardError().toStdString();
}

// The bytes a script writes through a file stream are exactly the fixture's.
TEST_F(ClassesModuleTest, FileStreamWritesTheBytesTheScriptGave)
{
    const QString path = Path("stream.bin");
    // Through the system code page (1251 here): "я" is byte 0xFF, "Ђ" byte 0x80.
    EXPECT_EQ(Caught("M := TFileStream.Create('" + path + "', fmCreate);\n"
                     "M.Write('Kiln' + #13#10, 6); M.Write(#0 + '" + QString::fromUtf8("яЂ") + "end', 6); Print(M.Size); M.Free;\n"
                     "M := TFileStream.Create('" + path + "', fmOpenRead); M.Seek(-3, soFromEnd); M.Read(S, 3);\n"
                     "Print(S); M.Free;")
                  .toStdString(),
              "12\nend");
    QProcess cmp;
    cmp.start("cmp", {path, QStringLiteral(KILNAR_TEST_DIR "/fixtures/file_stream.bin")});
    ASSERT_TRUE(cmp.waitForFinished(30 * 60 * 1000));
    EXPECT_EQ(cmp.exitCode(), 0) << cmp.readAllStandardOutput().toStdString();
}

// What the corpus cannot show, since Free Pascal differs: an emptied value removes its line,
// positions beyond the 32-bit range pass through unchanged, and a character the code page lacks
// is written as "?".
TEST_F(ClassesModuleTest, ValuesEmptiedLargePositionsAndForeignCharacters)
{
    EXPECT_EQ(Caught(QString::fromUtf8(
                         "L := TStringList.Create; L.Add('b=2'); L.Add('a=1'); L.Values['b'] := ''; Print(L.CommaText);\n"
                         "M := TMemoryStream.Create; M.Position := 3000000000; Print(M.Position); Print(M.Size);\n"
                         "D := TMemoryStream.Create; Print(D.Write('я中', 2)); D.Position := 0; D.Read(S, 5); Print(S);"))
                  .toStdString(),
              "a=1\n3000000000\n0\n2\nя?");
}

// Whole files a script saves go through the safe save: a refused write leaves the old file.
TEST_F(ClassesModuleTest, RefusedSavesLeaveTheOldFile)
{
    const QString path = Path("kept.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old content\r\n");
    file.close();
    {
        FullDisk full(4);
        EXPECT_EQ(Caught("L := TStringList.Create; L.Add('a much longer new content'); try L.SaveToFile('" + path +
                         "'); except Print(ExceptionClassName); end;\n"
                         "M := TMemoryStream.Create; L.SaveToStream(M); try M.SaveToFile('" + path +
                         "'); except Print(ExceptionClassName); end;\n"
                         "D := TfsXMLDocument.Create; D.Root.Name := 'abcdefgh'; D.SaveToFile('" + path + "');")
                      .toStdString(),
                  (QStringLiteral("EWriteError\nEWriteError\nEWriteError: Cannot write file \"") + path + QStringLiteral("\". ") +
                   QString::fromLocal8Bit(std::strerror(EFBIG))).toStdString());
    }
    EXPECT_EQ(ReadBytes(path), "old content\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.txt"});
}
