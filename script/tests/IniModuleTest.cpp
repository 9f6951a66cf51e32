// The ini-file module as scripts see it: typed values in files that Python's configparser reads
// back, the composite operations on both classes, a memory file that leaves the disk alone, and
// refused writes that leave the file as it was.

#include "platform/rtl/AppPaths.h"
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/TestFiles.h"
#include "script/tests/PrintingScript.h"

namespace {

// Each test gets its own fixture object, so its own empty folder and its own copy of the settings.
// The usual path through a test is Make to lay down exact bytes, Run to let a script work on them,
// then Bytes or ConfigParser to look at the disk apart from the module under test.
class IniModuleTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Copied when the fixture is constructed, before SetUp changes the global FormatSettings.
    // TearDown puts it back so that later tests in the same process don't inherit the decimal
    // comma.
    TFormatSettings saved = FormatSettings;

    // The program's settings: a decimal comma and day.month.year dates.
    void SetUp() override
    {
        // Starting from a fixed base keeps the fields not set below the same whatever was in force
        // before. The expected texts such as 1,5 and 12.12.2026 15:30:45 depend on the four
        // overrides.
        FormatSettings = TFormatSettings::English();
        FormatSettings.DecimalSeparator = QLatin1Char(',');
        FormatSettings.DateSeparator = QLatin1Char('.');
        FormatSettings.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
        FormatSettings.LongTimeFormat = QStringLiteral("hh:nn:ss");
    }
    void TearDown() override { FormatSettings = saved; }

    // Only builds the name; the file need not exist. The first test relies on that and lets the
    // script create it.
    QString Path(const QString& name = "test.ini") const { return dir.filePath(name); }

    // Replaces any earlier content. The file is opened without the Text flag, so the \r\n in the
    // tests reaches the disk unchanged, and it is closed on return, before a script opens it. A
    // failed ASSERT_TRUE leaves only this helper: the failure is recorded, but the calling test
    // goes on.
    void Make(const QByteArray& bytes, const QString& name = "test.ini")
    {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray Bytes(const QString& name = "test.ini") const
    {
        QFile file(Path(name));
        // The marker makes a file that can't be opened compare differently from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Runs the body with X an ini object of the class on the file and L a string list, under a
    // try-except that prints the exception's class and message; X, L and M are freed at the end.
    static QString Run(const QString& iniClass, const QString& path, const QString& body)
    {
        PrintingScript program;
        // The path goes into a Pascal string literal and the body straight into the source, so the
        // path must not contain an apostrophe. The inner try-except prints whatever escapes the
        // body, so an empty result means that nothing was printed and no exception was caught. The
        // outer finally then frees the objects; M.Free has its own guard because many bodies never
        // assign M.
        return program.Run("var X, L, M: Variant; R: String;\nbegin\n  try\n  try\n    X := " + iniClass + ".Create('" +
                           path + "');\n    L := TStringList.Create;\n" + body +
                           "\n  except\n    Print(ExceptionClassName + ': ' + ExceptionMessage);\n  end;\n"
                           "  finally\n    try M.Free; except end;\n    L.Free;\n    X.Free;\n  end;\nend.");
    }

    // The file as Python's configparser reads it in code page 1251: "[section]" and "key=value"
    // lines.
    QString ConfigParser(const QString& path) const
    {
        QProcess python;
        // The options stop the parser from altering or rejecting what the tests look at:
        // strict=False accepts repeated sections and keys, the last value winning;
        // interpolation=None leaves percent signs alone; optionxform=str keeps the case of keys,
        // which are otherwise lowercased. A file that can't be opened is skipped by c.read, so it
        // shows as empty output and not as a failed exit code.
        python.start("python3", {"-c",
                                 "import sys, configparser\n"
                                 "c = configparser.ConfigParser(strict=False, interpolation=None)\n"
                                 "c.optionxform = str\n"
                                 "c.read(sys.argv[1], encoding='cp1251')\n"
                                 "for s in c.sections():\n"
                                 "    print('[' + s + ']')\n"
                                 "    for k, v in c.items(s): print(k + '=' + v)\n",
                                 path});
        // The limit is in milliseconds: 30 * 60 * 1000 is 30 minutes.
        EXPECT_TRUE(python.waitForFinished(30 * 60 * 1000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return QString::fromUtf8(python.readAllStandardOutput());
    }
};

} // namespace

TEST_F(IniModuleTest, TypedValuesWrittenByAScriptReadBackEverywhere)
{
    const QString written = Run("TIniFile", Path(), QString::fromUtf8(R"(
    X.WriteString('Печь', 'Имя', 'Печь №1');
    X.WriteInteger('N', 'Int', -42);
    X.WriteBool('N', 'Yes', True);
    X.WriteBool('N', 'No', False);
    X.WriteFloat('N', 'Float', 1.5);
    X.WriteDate('T', 'Date', EncodeDate(2026, 12, 12));
    X.WriteTime('T', 'Time', EncodeTime(15, 30, 45, 0));
    X.WriteDateTime('T', 'DateTime', EncodeDate(2026, 12, 12) + EncodeTime(15, 30, 45, 0));
    M := TMemoryStream.Create;
    M.Write('AB' + #0 + 'я', 4);
    M.Position := 1;
    X.WriteBinaryStream('B', 'Bin', M);
    L.Add('a'); L.Add('b');
    X.WriteTStrings('S', L, True);)"));
    EXPECT_EQ(written.toStdString(), "");
    // The stream holds the bytes 41 42 00 FF in code page 1251, and writing starts at position 1,
    // hence 4200FF. Sections come in the order they were first written, and the list's Count line
    // follows its items.
    EXPECT_EQ(ConfigParser(Path()).toStdString(),
              "[Печь]\nИмя=Печь №1\n"
              "[N]\nInt=-42\nYes=1\nNo=0\nFloat=1,5\n"
              "[T]\nDate=12.12.2026\nTime=15:30:45\nDateTime=12.12.2026 15:30:45\n"
              "[B]\nBin=4200FF\n"
              "[S]\nItems0=a\nItems1=b\nCount=2\n");

    // Read back; values that do not read as their type give the default. A binary value goes in
    // at the stream's position, which stays at its start.
    const QString read = Run("TIniFile", Path(), QString::fromUtf8(R"(
    Print(X.ReadString('Печь', 'Имя', ''));
    Print(X.ReadInteger('N', 'Int', 0));
    Print(X.ReadBool('N', 'Yes', False));
    Print(X.ReadBool('N', 'No', True));
    Print(X.ReadFloat('N', 'Float', 0));
    Print(DateToStr(X.ReadDate('T', 'Date', 0)));
    Print(TimeToStr(X.ReadTime('T', 'Time', 0)));
    Print(DateTimeToStr(X.ReadDateTime('T', 'DateTime', 0)));
    Print(X.ReadFloat('Печь', 'Имя', 7));
    Print(X.ReadDate('Печь', 'Имя', 3));
    Print(X.ReadInteger('N', 'Float', 9));
    M := TMemoryStream.Create;
    M.Write('xyz', 3);
    M.Position := 1;
    Print(X.ReadBinaryStream('B', 'Bin', M));
    Print(M.Position);
    M.Read(R, 3);
    Print(R = 'B' + #0 + 'я');
    X.ReadTStrings('S', L, True);
    Print(L.CommaText);
    Print(X.SectionExists('s'));
    Print(X.ValueExists('S', 'items1'));
    Print(X.ValueExists('S', 'Items2'));)"));
    // Text that isn't a number or date gives the defaults 7 and 3, and 1,5 read as an integer
    // gives 9. The binary read returns 3 bytes and leaves the position at 1, so the next read gets
    // those same bytes. Looking up 's' and 'items1' shows that names match without regard to case.
    // Items2 is absent because two items are numbered 0 and 1.
    EXPECT_EQ(read.toStdString(),
              "Печь №1\n-42\nTrue\nFalse\n1,5\n12.12.2026\n15:30:45\n12.12.2026 15:30:45\n7\n3\n9\n3\n1\nTrue\na,b\n"
              "True\nTrue\nFalse");
}

// The composite operations, on the disk file and in memory alike.
TEST_F(IniModuleTest, CompositeOperationsOnBothClasses)
{
    // Two rows give memIniFile. With the lines k=1, j=2, k=3, TIniFile answers 1,2,1, repeating
    // the first k, while TMemIniFile answers 1,2,3; and saving to a stream ends with an extra
    // blank line in the memory class. As empty means "same", a row can't state that only the
    // memory class prints nothing.
    const struct
    {
        const char* what;
        // For Bin=4162zz43 the pairs 41 and 62 give "Ab" and zz ends the reading, so the count is
        // 2. Odd=414 gives one byte, its lone last digit being dropped. That byte lands after the
        // two already read, so the stream's size ends at 3.
        QByteArray file;
        // Byte counts in the bodies must match their text: '[New]', a line break, 'k=v' and a line
        // break are 5 + 2 + 3 + 2 = 12.
        QString body;
        QString iniFile;
        QString memIniFile; // empty: the same as iniFile
    } cases[] = {
        {"WriteTStrings replaces the section", "[S]\r\nOld=1\r\nItems5=z\r\n[T]\r\nk=v\r\n",
         "L.Add('a'); L.Add('b'); X.WriteTStrings('S', L, True); X.ReadSectionValues('S', L); Print(L.CommaText);"
         "Print(X.ReadString('T', 'k', ''));",
         "Items0=a,Items1=b,Count=2\nv"},
        {"WriteTStrings without clearing keeps other keys", "[S]\r\nOld=1\r\n",
         "L.Add('a'); X.WriteTStrings('S', L, False); X.ReadSectionValues('S', L); Print(L.CommaText);",
         "Old=1,Items0=a,Count=1"},
        {"ReadTStrings without Count reads nothing and answers an empty text", "[S]\r\nItems0=a\r\n",
         "L.Add('x'); R := X.ReadTStrings('S', L, True); Print(L.Count); Print('[' + R + ']');", "0\n[]"},
        {"ReadTStrings without clearing appends", "[S]\r\nCount=1\r\nItems0=a\r\n",
         "L.Add('x'); X.ReadTStrings('S', L, False); Print(L.CommaText);", "x,a"},
        {"ReadTStrings stops after the last item below Count; gaps read empty",
         "[S]\r\nCount=2000000000\r\nItems0=a\r\nItems2=c\r\n",
         "X.ReadTStrings('S', L, True); Print(L.Count); Print(L.CommaText);", "3\na,,c"},
        {"ReadTStrings never goes beyond Count", "[S]\r\nCount=2\r\nItems0=a\r\nItems1=b\r\nItems2=c\r\n",
         "X.ReadTStrings('S', L, True); Print(L.CommaText);", "a,b"},
        {"ReadSectionValuesEx gives each line's value", "[S]\r\nk=1\r\nj=2\r\nk=3\r\n",
         "X.ReadSectionValuesEx('S', L); Print(L.CommaText);", "1,2,1", "1,2,3"},
        {"LoadIniFileFromStream replaces the content", "[Old]\r\nk=1\r\n",
         "M := TMemoryStream.Create; M.Write('[New]' + #13#10 + 'k=v' + #13#10, 12); M.Position := 0;"
         "X.LoadIniFileFromStream(M); Print(X.ReadString('New', 'k', '')); Print(X.SectionExists('Old'));",
         "v\nFalse"},
        {"SaveIniFileToStream writes the whole file", "[A]\r\nk=1\r\n",
         "M := TMemoryStream.Create; X.SaveIniFileToStream(M); M.Position := 0; M.Read(R, 100); Print(R);",
         "[A]\r\nk=1\r\n", "[A]\r\nk=1\r\n\r\n"},
        {"the stream operations do nothing without a stream", "[A]\r\nk=1\r\n",
         "X.SaveIniFileToStream(nil); X.LoadIniFileFromStream(nil); Print(X.ReadString('A', 'k', ''));", "1"},
        {"ReadBinaryStream stops at the first pair that is not hex", "[B]\r\nBin=4162zz43\r\nOdd=414\r\n",
         "M := TMemoryStream.Create; Print(X.ReadBinaryStream('B', 'Bin', M)); M.Read(R, 10); Print(R);"
         "Print(X.ReadBinaryStream('B', 'Odd', M)); Print(X.ReadBinaryStream('B', 'None', M)); Print(M.Size);",
         "2\nAb\n1\n0\n3"},
        {"names and values a file cannot hold are refused", "[S]\r\n",
         "try X.WriteString('S', 'k', 'a' + #10 + 'b'); except Print(ExceptionClassName); end;"
         "try X.WriteString('S', 'a=b', 'v'); except Print(ExceptionClassName); end;"
         "try X.WriteString(' ', 'k', 'v'); except Print(ExceptionClassName); end;"
         "X.ReadSections(L); Print(L.CommaText); X.ReadSection('S', L); Print(L.Count);",
         "EIniFileException\nEIniFileException\nEIniFileException\nS\n0"},
        {"ReadSections and ReadSection", "[A]\r\nk=1\r\nj=2\r\n[B]\r\n",
         "X.ReadSections(L); Print(L.CommaText); X.ReadSection('A', L); Print(L.CommaText); X.DeleteKey('A', 'k');"
         "X.EraseSection('B'); X.ReadSections(L); Print(L.CommaText); X.ReadSection('A', L); Print(L.CommaText);",
         "A,B\nk,j\nA\nj"},
    };
    for (const auto& c : cases)
        for (const char* iniClass : {"TIniFile", "TMemIniFile"}) {
            SCOPED_TRACE(std::string(c.what) + " on " + iniClass);
            // Written afresh for each class, since a TIniFile row may have changed the file that
            // the TMemIniFile run starts from.
            Make(c.file);
            const QString expected =
                QLatin1String(iniClass) == "TMemIniFile" && !c.memIniFile.isEmpty() ? c.memIniFile : c.iniFile;
            EXPECT_EQ(Run(iniClass, Path(), c.body).toStdString(), expected.toStdString());
            // Only the memory class must leave the disk as it was; several rows make TIniFile
            // rewrite the file.
            if (QLatin1String(iniClass) == "TMemIniFile")
                EXPECT_EQ(Bytes(), c.file);
        }
}

// The file on disk after the composite operations of a TIniFile.
TEST_F(IniModuleTest, TIniFileCompositeOperationsWriteTheFile)
{
    Make("[S]\r\nOld=1\r\n[T]\r\nk=v\r\n");
    EXPECT_EQ(Run("TIniFile", Path(), "L.Add('a'); L.Add('b'); X.WriteTStrings('S', L, True);").toStdString(), "");
    // Old is gone, and S now follows T: the section was erased and then added again at the end.
    EXPECT_EQ(ConfigParser(Path()).toStdString(), "[T]\nk=v\n[S]\nItems0=a\nItems1=b\nCount=2\n");

    EXPECT_EQ(Run("TIniFile", Path(),
                  "M := TMemoryStream.Create; M.Write('[New]' + #13#10 + 'k=v' + #13#10, 12); M.Position := 0;"
                  "X.LoadIniFileFromStream(M);")
                  .toStdString(),
              "");
    // Compared as raw bytes, so leftovers of the former content or changed line ends would show.
    EXPECT_EQ(Bytes(), "[New]\r\nk=v\r\n");
}

// A memory file changes nothing on disk; saved through a file stream, it replaces the file.
TEST_F(IniModuleTest, MemIniFileLeavesTheDiskAloneUntilSaved)
{
    Make("[A]\r\nk=1\r\nk=2\r\n");
    // GetStrings appends: the two lines already in L plus the five of the changed content make 7.
    // ReadSections empties L first, so it gives 0 after Clear.
    EXPECT_EQ(Run("TMemIniFile", Path(),
                  "X.WriteString('A', 'k', 'changed'); X.WriteString('B', 'new', 'x y'); X.DeleteKey('A', 'none');"
                  "L.Add('[C]'); L.Add('c=3'); X.GetStrings(L); Print(L.Count); X.Clear; X.ReadSections(L); Print(L.Count);"
                  "L.Text := '[A]' + #13#10 + 'k=changed' + #13#10 + 'k=2' + #13#10 + '[B]' + #13#10 + 'new=x y';"
                  "X.SetStrings(L);")
                  .toStdString(),
              "7\n0");
    EXPECT_EQ(Bytes(), "[A]\r\nk=1\r\nk=2\r\n");

    // Only one k this time. With a second line k=2, ConfigParser would report the last value and
    // hide the change.
    Make("[A]\r\nk=1\r\n");
    // fmCreate empties the file, so what is saved can come only from the memory of X, which was
    // loaded and changed before.
    EXPECT_EQ(Run("TMemIniFile", Path(),
                  "X.WriteString('A', 'k', 'changed'); X.WriteString('B', 'new', 'x y');"
                  "M := TFileStream.Create('" + Path() + "', fmCreate); X.SaveIniFileToStream(M); M.Free;")
                  .toStdString(),
              "");
    EXPECT_EQ(ConfigParser(Path()).toStdString(), "[A]\nk=changed\n[B]\nnew=x y\n");
}

// A write the disk refuses, or one to a read-only file, reaches the script as EIniFileException and
// leaves every byte; so does a list with a line the file cannot hold, which is refused before the
// section is erased.
TEST_F(IniModuleTest, RefusedWritesLeaveTheFileAsItWas)
{
    const QByteArray before = "[S]\r\nItems0=old\r\nCount=1\r\n";
    Make(before);
    {
        // The block bounds the lifetime of this object; within it the write fails with EFBIG, as
        // the expected message shows.
        FullDisk full(0);
        // The first refusal is caught in the body and prints just its class. The second escapes to
        // the handler in Run, which adds the message, so both the class and the full text are
        // checked.
        EXPECT_EQ(Run("TIniFile", Path(), "try X.WriteString('S', 'k', 'v'); except Print(ExceptionClassName); end;"
                                          "M := TMemoryStream.Create; M.Write('x', 1); M.Position := 0; X.LoadIniFileFromStream(M);")
                      .toStdString(),
                  "EIniFileException\nEIniFileException: Unable to write to " + Path().toStdString() + ": "
                      + std::strerror(EFBIG));
    }
    EXPECT_EQ(Bytes(), before);

    // A read-only file (no write permission at all; the tests may run as root, whom the system
    // would let write it).
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // Three refusals are caught one by one. WriteTStrings comes last without a handler because its
    // exception ends the body and lets Run print the message with the EACCES text.
    EXPECT_EQ(Run("TIniFile", Path(),
                  "try X.WriteString('S', 'k', 'v'); except Print(ExceptionClassName); end;"
                  "try X.EraseSection('S'); except Print(ExceptionClassName); end;"
                  "M := TMemoryStream.Create; M.Write('x', 1); M.Position := 0;"
                  "try X.LoadIniFileFromStream(M); except Print(ExceptionClassName); end;"
                  "L.Add('a'); X.WriteTStrings('S', L, True);")
                  .toStdString(),
              "EIniFileException\nEIniFileException\nEIniFileException\nEIniFileException: Unable to write to " +
                  Path().toStdString() + ": " + std::strerror(EACCES));
    EXPECT_EQ(Bytes(), before);
    // Needed for the loop below: on a file still read-only, TIniFile would raise the same
    // exception class for the wrong reason.
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    // The first item is valid and only the second has a line break, so a version that checked
    // items while writing them would already have lost Items0=old.
    for (const char* iniClass : {"TIniFile", "TMemIniFile"}) {
        EXPECT_EQ(Run(iniClass, Path(),
                      "L.Add('new'); L.Add('two' + #10 + 'lines'); try X.WriteTStrings('S', L, True); except "
                      "Print(ExceptionClassName); end; X.ReadSectionValues('S', L); Print(L.CommaText);")
                      .toStdString(),
                  "EIniFileException\nItems0=old,Count=1")
            << iniClass;
        EXPECT_EQ(Bytes(), before);
    }
    // Hidden files are listed too, so a temporary file left behind by a refused write would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"test.ini"});
}

// A relative name is taken from the program folder.
TEST_F(IniModuleTest, RelativeNamesAreInTheProgramFolder)
{
    SetAppDirForTesting(dir.path());
    // Runs on every way out of the test, so that later tests don't keep a program folder that is
    // deleted with this fixture. The guard must be a named variable; a temporary would run at
    // once.
    const auto restore = qScopeGuard([] { SetAppDirForTesting(QString()); });
    // FileName gives the full path, not the relative name passed to Create.
    EXPECT_EQ(Run("TIniFile", "relative.ini", "Print(X.FileName); X.WriteInteger('A', 'k', 1);").toStdString(),
              Path("relative.ini").toStdString());
    EXPECT_EQ(Bytes("relative.ini"), "[A]\r\nk=1\r\n");
}
