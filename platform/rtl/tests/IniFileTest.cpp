#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/rtl/IniFile.h"
#include "platform/testmain/OtherCopyLock.h"
#include "platform/testmain/SmallFileSystem.h"
#include "platform/testmain/TestFiles.h"

using ::testing::ElementsAre;

namespace {

QString Utf8(const char *s)
{
    return QString::fromUtf8(s);
}

class IniFileTest : public ::testing::Test {
protected:
    QString Path(const QString &name = QStringLiteral("Kilnar.ini")) const { return dir_.filePath(name); }
    // A file with the given text (UTF-8 source, stored as Windows-1251).
    QString Make(const char *text)
    {
        const QString path = Path();
        WriteFileBytes(path, UnicodeToCodePage(Utf8(text), 1251));
        return path;
    }
    QTemporaryDir dir_;
};

} // namespace

// A file made by hand on Windows reads as the Windows profile functions read it.
TEST_F(IniFileTest, HandMadeWindowsFileReadsAsOnWindows)
{
    const QString path = Path();
    ASSERT_TRUE(QFile::copy(KILNAR_TEST_DIR "/data/Windows1251.ini", path));
    const IniFile ini(path, 1251);

    EXPECT_EQ(ini.ReadString("Config", "LANGID", ""), "Rus");
    EXPECT_EQ(ini.ReadString("config", "Note1Name", ""), Utf8("Вид продукции, сорт 1, партия 7"));
    EXPECT_EQ(ini.ReadString("Config", "Note2Name", ""), Utf8("Место установки"));
    EXPECT_EQ(ini.ReadString("Config", "ShrinkShift", ""), "+01.250");
    EXPECT_EQ(ini.ReadString("Config", Utf8("кВОТА"), ""), Utf8("Да"));
    EXPECT_EQ(ini.ReadString("Config", "Sort", "ByDateTime"), "ByDateTime"); // commented out
    EXPECT_EQ(ini.ReadString("Config", "; Sort", "-"), "-");
    EXPECT_EQ(ini.ReadString("Config", "Orphan", "none"), "none");
    EXPECT_EQ(ini.ReadString("", "Orphan", "none"), "none");
    EXPECT_EQ(ini.ReadInteger("Config", "COMPortNumber", 1), 7);

    EXPECT_EQ(ini.ReadInteger("FormMain", "Width", 0), 800);
    EXPECT_EQ(ini.ReadInteger("FormMain", "Left", 0), -20);
    EXPECT_EQ(ini.ReadInteger("FormMain", "Height", 0), 500);
    EXPECT_EQ(ini.ReadInteger("FormMain", "Top", 33), 33);
    EXPECT_EQ(ini.ReadString("FormMain", "Maximized", "x"), "");
    EXPECT_EQ(ini.ReadInteger("FormMain", "Maximized", 5), 5);
    EXPECT_TRUE(ini.ValueExists("formmain", "maximized"));

    EXPECT_EQ(ini.ReadString("Graph", "Points", ""), "No"); // the first of two
    EXPECT_FALSE(ini.ValueExists("Graph", "Legend"));       // no "=": no key
    EXPECT_EQ(ini.ReadString("Graph", "Quote", ""), "\"");
    EXPECT_EQ(ini.ReadInteger("frmStatus", "Height", 0), 150); // last line, no line end

    EXPECT_THAT(ini.ReadSection("CONFIG"),
                ElementsAre("LangId", "Note1Name", "note2name", "ShrinkShift", Utf8("Квота"), "COMPortNumber"));
    EXPECT_THAT(ini.ReadSections(), ElementsAre("Config", "FORMMAIN", "Graph", "frmStatus"));
    EXPECT_THAT(ini.ReadSectionValues("Graph"), ElementsAre("Points=No", "Points=No", "Quote=\""));
    EXPECT_TRUE(ini.SectionExists("graph"));
    EXPECT_FALSE(ini.SectionExists("SelfTest"));
}

// After writes, Python's configparser sees the new values, and every untouched line keeps its bytes.
TEST_F(IniFileTest, WritesKeepOtherBytesAndConfigparserAgrees)
{
    const QString path = Path();
    ASSERT_TRUE(QFile::copy(KILNAR_TEST_DIR "/data/Windows1251.ini", path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    IniFile ini(path, 1251);

    ini.WriteString("CONFIG", "langid", "Eng");                     // keeps the file's spelling
    ini.WriteString("Config", "Note2Name", Utf8("Цех №2, камера 3")); // commas stay unquoted
    ini.WriteString("Config", "Sort", "byNote1");                   // after the section's last key
    ini.WriteInteger("FormMain", "Width", 1024);
    ini.DeleteKey("formmain", "TOP");
    ini.DeleteKey("formmain", "NoSuchKey");
    ini.WriteString("Graph", "Points", "No"); // same value: nothing to write
    ini.WriteString("SelfTest", "Auto", "N"); // new section at the end

    EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(KILNAR_TEST_DIR "/data/Windows1251.expected.ini"));
    EXPECT_EQ(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

    QProcess python;
    python.start("python3", {KILNAR_TEST_DIR "/ini_configparser.py", path, "cp1251"});
    ASSERT_TRUE(python.waitForFinished(30 * 60 * 1000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject all = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const QJsonObject config = all["Config"].toObject();
    EXPECT_EQ(config["LangId"].toString(), "Eng");
    EXPECT_EQ(config["Note1Name"].toString(), Utf8("Вид продукции, сорт 1, партия 7"));
    EXPECT_EQ(config["note2name"].toString(), Utf8("Цех №2, камера 3"));
    EXPECT_EQ(config["Sort"].toString(), "byNote1");
    EXPECT_EQ(config["COMPortNumber"].toString(), "7");
    const QJsonObject form = all["FORMMAIN"].toObject();
    EXPECT_EQ(form["Width"].toString(), "1024");
    EXPECT_FALSE(form.contains("Top"));
    EXPECT_EQ(all["SelfTest"].toObject()["Auto"].toString(), "N");
    EXPECT_EQ(all["frmStatus"].toObject()["Height"].toString(), "150");
}

TEST_F(IniFileTest, LineParsingRules)
{
    const QString path = Make("[ Spaced ]\r\n"
                              "  Key  \t=  two words  \r\n"
                              "a='x'\n"
                              "b=\"x\"\n"
                              "c=\"x'\n"
                              "d=''\n"
                              "e=\" padded \"\n"
                              "f='it's'\n"
                              "g==x=\n"
                              "=nameless\n"
                              "[Sec] trailing text\n"
                              "k=v\n"
                              "[unclosed\n"
                              "u=still Sec\n"
                              "[]\n"
                              "z=1\n");
    const IniFile ini(path, 1251);
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"Spaced", "key", "two words"}, {" spaced\t", "  KEY ", "two words"},
        {"Spaced", "a", "x"},           {"Spaced", "b", "x"},
        {"Spaced", "c", "\"x'"},        {"Spaced", "d", ""},
        {"Spaced", "e", " padded "},    {"Spaced", "f", "it's"},
        {"Spaced", "g", "=x="},         {"Spaced", "", "(default)"},
        {"sec", "k", "v"},              {"sec", "u", "still Sec"}, // "[unclosed" is no header
        {"", "z", "(default)"},         {"Spaced", "z", "(default)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "(default)"), c.value) << c.section << "/" << c.key;
    EXPECT_THAT(ini.ReadSection("Spaced"), ElementsAre("Key", "a", "b", "c", "d", "e", "f", "g"));
    EXPECT_THAT(ini.ReadSections(), ElementsAre("Spaced", "Sec"));

    // The default loses trailing spaces; a bounded read gives at most bufferSize - 1 characters.
    EXPECT_EQ(ini.ReadString("Spaced", "missing", " def  "), " def");
    EXPECT_EQ(ini.ReadString("Spaced", "key", "", 4), "two");
    EXPECT_EQ(ini.ReadString("Spaced", "missing", "default", 5), "defa");
    EXPECT_EQ(ini.ReadString("Spaced", "key", "", 1), "");
    EXPECT_EQ(ini.ReadString("Spaced", "key", "", 0), "");
    EXPECT_EQ(ini.ReadString("Spaced", "key", "", 100), "two words");

    // Missing file: everything is a default, nothing is created.
    const IniFile none(Path("none.ini"));
    EXPECT_EQ(none.ReadInteger("S", "K", 42), 42);
    EXPECT_TRUE(none.ReadSections().isEmpty());
    EXPECT_FALSE(QFile::exists(Path("none.ini")));
}

TEST(IniFileInteger, ClassLibraryRule)
{
    struct Case {
        const char *text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},           {"42", true, 42},         {"-17", true, -17},
        {"+5", true, 5},          {"007", true, 7},         {"0x1F4", true, 500},
        {"0X1f4", true, 500},     {"$FF", true, 255},       {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},  {"2147483647", true, 2147483647},
        {"-2147483648", true, int(0x80000000u)},            {"2147483648", false, 0},
        {"$100000000", false, 0}, {"", false, 0},           {"-", false, 0},
        {"0x", false, 0},         {"12abc", false, 0},      {"1 2", false, 0},
        {"1.5", false, 0},        {"abc", false, 0},        {"٣", false, 0},
    };
    for (const Case &c : cases) {
        int v = 12345;
        EXPECT_EQ(IniFile::ParseInteger(QString::fromUtf8(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST_F(IniFileTest, IntegersAndBools)
{
    IniFile ini(Path(), 1251);
    ini.WriteInteger("S", "Neg", -2147483647 - 1);
    ini.WriteBool("S", "On", true);
    ini.WriteBool("S", "Off", false);
    ini.WriteString("S", "Word", "Yes");
    EXPECT_EQ(ReadFileBytes(Path()), "[S]\r\nNeg=-2147483648\r\nOn=1\r\nOff=0\r\nWord=Yes\r\n");
    EXPECT_EQ(ini.ReadInteger("S", "Neg", 0), -2147483647 - 1);
    EXPECT_TRUE(ini.ReadBool("S", "On", false));
    EXPECT_FALSE(ini.ReadBool("S", "Off", true));
    EXPECT_TRUE(ini.ReadBool("S", "Word", true)); // not a number: the default
    EXPECT_FALSE(ini.ReadBool("S", "Word", false));
    EXPECT_TRUE(ini.ReadBool("S", "Missing", true));
}

TEST_F(IniFileTest, WritesCreateFileAndSectionsAndKeepForeignLineEnds)
{
    // LF-only file without a final line end; a comment closes the first section.
    const QString path = Make("[A]\nx=1\n; about B\n[B]\ny=2");
    IniFile ini(path, 1251);
    ini.WriteString("a", "new", Utf8("Zürich, €5"));  // ü is not in 1251; € is
    ini.WriteString("B", "y", " spaced ");            // written raw
    ini.WriteString("C", Utf8("Ключ"), Utf8("Значение"));
    EXPECT_EQ(ReadFileBytes(path), "[A]\nx=1\nnew=Z?rich, \x88" "5\r\n; about B\n[B]\ny= spaced \r\n\r\n[C]\r\n"
                               "\xCA\xEB\xFE\xF7=\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5\r\n");
    EXPECT_EQ(ini.ReadString("B", "y", ""), "spaced");
    EXPECT_EQ(ini.ReadString("c", Utf8("ключ"), ""), Utf8("Значение"));

    // A section with no keys yet: the key follows the header.
    IniFile fresh(Path("fresh.ini"), 866);
    fresh.WriteString("Only", "k", Utf8("Ё"));
    EXPECT_EQ(ReadFileBytes(Path("fresh.ini")), "[Only]\r\nk=\xF0\r\n");
    EXPECT_EQ(fresh.FileName(), Path("fresh.ini"));
}

TEST_F(IniFileTest, DeleteAndEraseRemoveEveryOccurrence)
{
    const QString path = Make("top=1\r\n[A]\r\nk=1\r\n; note\r\nK=2\r\nm=3\r\n\r\n[b]\r\nk=4\r\n[a]\r\nk=5\r\n[C]\r\nc=6\r\n");
    IniFile ini(path, 1251);
    ini.DeleteKey("a", "k");
    EXPECT_EQ(ReadFileBytes(path), "top=1\r\n[A]\r\n; note\r\nm=3\r\n\r\n[b]\r\nk=4\r\n[a]\r\nk=5\r\n[C]\r\nc=6\r\n");
    EXPECT_FALSE(ini.ValueExists("A", "k")); // the second [a] is never read
    ini.EraseSection("A");
    EXPECT_EQ(ReadFileBytes(path), "top=1\r\n[b]\r\nk=4\r\n[C]\r\nc=6\r\n");
    EXPECT_FALSE(ini.SectionExists("a"));
    ini.EraseSection("missing");
    ini.DeleteKey("missing", "k");
    EXPECT_EQ(ReadFileBytes(path), "top=1\r\n[b]\r\nk=4\r\n[C]\r\nc=6\r\n");

    // A section whose keys are gone is no longer reported by SectionExists, but ReadSections lists it.
    ini.DeleteKey("C", "c");
    EXPECT_FALSE(ini.SectionExists("C"));
    EXPECT_THAT(ini.ReadSections(), ElementsAre("b", "C"));

    // Deleting from a missing file creates nothing.
    IniFile none(Path("none.ini"));
    none.DeleteKey("S", "K");
    none.EraseSection("S");
    EXPECT_FALSE(QFile::exists(Path("none.ini")));
}

TEST_F(IniFileTest, RereadsChangesMadeBehindItsBack)
{
    const QString path = Make("[S]\r\nk=1\r\n");
    IniFile ini(path, 1251);
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
    WriteFileBytes(path, "[S]\r\nk=2\r\nj=3\r\n");
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 2);
    ini.WriteInteger("S", "i", 4);
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nk=2\r\nj=3\r\ni=4\r\n");
}

// Whatever changed the file since the last read is seen by the next one, also a change that keeps
// its size and inode in the same clock tick, or one whose modification time is put back; on a
// local folder and on USB sticks mounted through FUSE, where exFAT keeps no change time and
// fusefat leaves the times as they are at a write.
TEST_F(IniFileTest, KeptParseNeverHidesAChange)
{
    const auto seesEveryChange = [](const QString &path, bool writesAfterEdits) {
        WriteFileBytes(path, "[S]\r\nk=1\r\n");
        IniFile ini(path, 1251);
        EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
        WriteFileBytes(path, "[S]\r\nk=2\r\n"); // in place, same size, at once
        EXPECT_EQ(ini.ReadInteger("S", "k", 0), 2);
        IniFile other(path, 1251);
        other.WriteInteger("S", "k", 3); // replaced by another writer, same size
        EXPECT_EQ(ini.ReadInteger("S", "k", 0), 3);
        ini.WriteInteger("S", "k", 4);
        WriteFileBytes(path, "[S]\r\nk=5\r\n"); // right after its own write
        EXPECT_EQ(ini.ReadInteger("S", "k", 0), 5);

        // A file an hour old, read once; then changed in place with its old time put back, and
        // changed in place again.
        const QByteArray native = QFile::encodeName(path);
        const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), old, 0), 0);
        EXPECT_EQ(ini.ReadInteger("S", "k", 0), 5);
        EXPECT_EQ(ini.ReadInteger("S", "k", 0), 5);
        WriteFileBytes(path, "[S]\r\nk=6\r\n");
        ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), old, 0), 0);
        EXPECT_EQ(ini.ReadInteger("S", "k", 0), 6);
        EXPECT_EQ(ini.ReadSectionValues("S"), QStringList{"k=6"});
        WriteFileBytes(path, "[S]\r\nk=7\r\n");
        EXPECT_EQ(ini.ReadInteger("S", "k", 0), 7);
        // The program's next write keeps the other program's change.
        if (writesAfterEdits) {
            ini.WriteInteger("S", "n", 8);
            EXPECT_EQ(ReadFileBytes(path), "[S]\r\nk=7\r\nn=8\r\n");
        }
    };
    {
        SCOPED_TRACE("local folder");
        seesEveryChange(Path(), true);
    }
    const char *skipped = nullptr;
    for (const char *type : {"exfat", "fusefat"}) {
        SCOPED_TRACE(type);
        SmallFileSystem stick(QLatin1String(type), 4096);
        if (!stick.Ready()) {
            skipped = stick.SkipReason();
            continue;
        }
        // fusefat stops answering a rename over a file that was rewritten in place and had its
        // time set (a fault of fusefat itself): no write follows the edits there.
        seesEveryChange(stick.FilePath(QStringLiteral("Kilnar.ini")), QLatin1String(type) != QLatin1String("fusefat"));
    }
    if (skipped && *skipped)
        GTEST_SKIP() << skipped;
}

// Two copies of the program writing one settings file at the same time, each its own keys, through
// the file's name or through a link to it in another folder: no write undoes another, so every key
// of both is in the file at the end.
TEST_F(IniFileTest, WritesOfTwoCopiesAtOnceKeepEachOthersKeys)
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("settings.ini"));
    const QString link = Path(QStringLiteral("linked.ini"));
    ASSERT_TRUE(QFile::link(target, link));
    const struct {
        const char *name;
        QString first, second;
    } cases[] = {
        {"one file", Path(), Path()},
        {"both through a link", link, link},
        {"a link and its file", link, target},
    };
    constexpr int Keys = 60;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(c.second, "[Config]\r\nLangId=Eng\r\n");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        const QString mine = child == 0 ? c.first : c.second;
        const char *prefix = child == 0 ? "A" : "B";
        try {
            IniFile ini(mine, 1251);
            for (int i = 0; i < Keys; ++i)
                ini.WriteInteger("Config", QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i), i);
        } catch (...) {
            if (child == 0)
                ::_exit(1);
            throw;
        }
        if (child == 0)
            ::_exit(0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const QStringList keys = IniFile(c.second, 1251).ReadSection("Config");
        QStringList lost;
        for (const char *p : {"A", "B"})
            for (int i = 0; i < Keys; ++i)
                if (!keys.contains(QStringLiteral("%1%2").arg(QLatin1String(p)).arg(i)))
                    lost << QStringLiteral("%1%2").arg(QLatin1String(p)).arg(i);
        EXPECT_EQ(lost, QStringList());
        EXPECT_EQ(keys.size(), 1 + 2 * Keys);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
}

// Another copy of the program holds the file's lock (its write is slow, or it is stopped): a write
// waits a moment and is then not made, saying why, rather than going on without the lock and
// undoing the other copy's write; once the lock is free, writes go on.
TEST_F(IniFileTest, WriteNeverGoesOnWithoutTheLock)
{
    const QString path = Make("[S]\r\nk=1\r\n");
    OtherCopyLock other(dir_.path());
    ASSERT_TRUE(other.Held());
    IniFile ini(path, 1251);
    const auto refused = [](const std::function<void()> &write) {
        try {
            write();
            return QStringLiteral("written");
        } catch (const IniFileError &e) {
            return e.InUse() ? e.Reason() : QStringLiteral("not in use: ") + e.Message();
        }
    };
    const QString inUse = QStringLiteral("The file is in use by another writer");
    EXPECT_EQ(refused([&] { ini.WriteInteger("S", "k", 2); }), inUse);
    EXPECT_EQ(refused([&] { ini.DeleteKey("S", "k"); }), inUse);
    EXPECT_EQ(refused([&] { ini.ReplaceLines({"[T]"}); }), inUse);
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nk=1\r\n");
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);

    other.Release();
    ini.WriteInteger("S", "k", 2);
    EXPECT_EQ(ReadFileBytes(path), "[S]\r\nk=2\r\n");
}

TEST_F(IniFileTest, FailuresAreNotSilent)
{
    // The file's path is a folder: reads give defaults, writes throw and leave it alone.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.ini"));
    IniFile folder(Path("folder.ini"));
    EXPECT_EQ(folder.ReadString("S", "K", "def"), "def");
    EXPECT_THROW(folder.WriteString("S", "K", "V"), IniFileError);
    EXPECT_THROW(folder.DeleteKey("S", "K"), IniFileError);
    EXPECT_TRUE(QFileInfo(Path("folder.ini")).isDir());

    IniFile noParent(Path("missing/Kilnar.ini"));
    try {
        noParent.WriteString("S", "K", "V");
        FAIL() << "no exception";
    } catch (const IniFileError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "Unable to write to " + Path("missing/Kilnar.ini") + ": " + std::strerror(ENOENT));
        EXPECT_EQ(e.Reason(), std::strerror(ENOENT));
    }

    // Names and values that would break the file's lines are refused before anything is written.
    IniFile ini(Path(), 1251);
    EXPECT_THROW(ini.WriteString("S", "K", "two\nlines"), IniFileError);
    EXPECT_THROW(ini.WriteString("S", "K", "cr\r"), IniFileError);
    EXPECT_THROW(ini.WriteString("S\n[T]", "K", "V"), IniFileError);
    EXPECT_THROW(ini.WriteString("  ", "K", "V"), IniFileError);
    for (const char *key : {"", " ", "a=b", ";k", "[k", "k\r\nx"})
        EXPECT_THROW(ini.WriteString("S", key, "V"), IniFileError) << key;
    EXPECT_FALSE(QFile::exists(Path()));
}

// A disk with no room left: the write is refused and reported, and the file keeps every byte (the
// settings must not come back empty at the next start).
TEST_F(IniFileTest, FullDiskLeavesTheFileAsItWas)
{
    const QString path = Make("[Config]\r\nLangId=Eng\r\n\r\n[Ports]\r\nCOM1=/dev/ttyUSB0\r\n");
    const QByteArray before = ReadFileBytes(path);
    IniFile ini(path);
    {
        FullDisk full(8);
        EXPECT_THROW(ini.WriteString("Config", "Sort", "byNote1"), IniFileError);
        EXPECT_THROW(ini.DeleteKey("Config", "LangId"), IniFileError);
        EXPECT_THROW(ini.EraseSection("Ports"), IniFileError);
    }
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Kilnar.ini"});
    ini.WriteString("Config", "Sort", "byNote1"); // room again
    EXPECT_EQ(ini.ReadString("Config", "Sort", ""), "byNote1");
}

// A FIFO under the file's name would block every open: it reads as empty and is never replaced.
TEST_F(IniFileTest, NonRegularFileIsNeitherReadNorReplaced)
{
    const QString path = Path("fifo.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Note", "Note1", "def"), "def");
    EXPECT_TRUE(ini.ReadSectionValues("Note").isEmpty());
    EXPECT_THROW(ini.WriteString("Note", "Note1", "x"), IniFileError);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
