/*
 * Checks a list of wide strings that carries an object beside each line, together with the helpers
 * that map character sets to code pages and convert bytes to text and back. Table-driven tests
 * build a new list for each row, so no row sees what another left behind. Contents are copied out
 * into a QStringList for comparison, with a joined form for failure messages. Tests that expect
 * particular characters from 8-bit bytes first fix the ANSI page through a scoped guard, because
 * the setting lives in the process environment.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "report/core/WideStrings.h"

namespace {

QStringList Lines(const TWideStrings &list)
{
    QStringList lines;
    for (int i = 0; i < list.Count(); ++i)
        lines << list.Get(i);
    return lines;
}

void Fill(TWideStrings &list, const QStringList &lines)
{
    for (const QString &line : lines)
        list.Add(line);
}

// An empty line shows between bars, so a, an empty line and b give [a||b]. No lines and one empty
// line both show as [].
std::string Show(const QStringList &lines)
{
    return ("[" + lines.join("|") + "]").toStdString();
}

// A persistent class with nothing to convert, for the cases where Assign and AssignTo have to
// refuse their partner.
class TOther : public TPersistent
{
    KILNAR_CLASS(TOther, TPersistent)
};

// Sets the system ANSI page for one test and restores what was there.
class AnsiPage
{
public:
    explicit AnsiPage(const char *page) : FOld(qgetenv("KILNAR_ANSI_CODEPAGE")), FHad(qEnvironmentVariableIsSet("KILNAR_ANSI_CODEPAGE"))
    {
        qputenv("KILNAR_ANSI_CODEPAGE", page);
    }
    ~AnsiPage()
    {
        // A variable that was unset has to be unset again: putting back the empty FOld would leave
        // it defined.
        if (FHad)
            qputenv("KILNAR_ANSI_CODEPAGE", FOld);
        else
            qunsetenv("KILNAR_ANSI_CODEPAGE");
    }

private:
    QByteArray FOld;
    // qgetenv returns an empty array for an unset variable and for an empty one, so FOld alone
    // cannot tell them apart.
    bool FHad;
};

} // namespace

TEST(TWideStrings, SetTextStrSplitsAtEveryKindOfBreak)
{
    const QChar ls(0x2028);
    // CR, LF, CR LF and U+2028 each end a line, and a U+2028 right behind CR LF belongs to the
    // same break. LF CR is two breaks, hence the empty line in the third row. A break at the very
    // end closes the last line without opening another.
    const struct { QString text; QStringList lines; } cases[] = {
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {QString("a\r\n") + ls + "b", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\n\r\n", {"a", ""}},
        {QString("a") + ls + ls + "b", {"a", "", "b"}},
        {"a\r\n", {"a"}},
        {"", {}},
        {QString::fromLatin1("a\0b", 3), {"a"}}, // NUL ends the text
        {QString::fromLatin1("\0a", 2), {}},
        {"\r\n", {""}},
    };
    for (const auto &c : cases) {
        TWideStrings list;
        // Must be gone afterwards, also in the rows whose text gives no lines: setting the text
        // replaces the contents.
        list.Add("old");
        list.SetTextStr(c.text);
        EXPECT_EQ(Lines(list), c.lines) << Show(c.lines);
    }
}

TEST(TWideStrings, GetTextStrEndsEveryLine)
{
    // The last line gets its CR LF too, which keeps an empty list apart from a list of one empty
    // line.
    const struct { QStringList lines; const char *text; } cases[] = {
        {{"a", "b"}, "a\r\nb\r\n"}, {{}, ""}, {{""}, "\r\n"}};
    for (const auto &c : cases) {
        TWideStrings list;
        Fill(list, c.lines);
        EXPECT_EQ(list.GetTextStr(), c.text);
    }
}

TEST(TWideStrings, PutReplacesInsertShifts)
{
    // Both operations accept 0 up to the count: on three lines, index 3 appends. At index 1, put
    // overwrites b while insert moves b and c down by one.
    const struct { const char *op; int index; QStringList result; } cases[] = {
        {"put", 1, {"a", "x", "c"}},
        {"put", 3, {"a", "b", "c", "x"}},
        {"insert", 1, {"a", "x", "b", "c"}},
        {"insert", 0, {"x", "a", "b", "c"}},
        {"insert", 3, {"a", "b", "c", "x"}},
    };
    for (const auto &c : cases) {
        TWideStrings list;
        Fill(list, {"a", "b", "c"});
        TObject marker;
        // The object sits on c, at index 2. An insert before it moves c to 3, so the check below
        // finds the line by its text and not by a fixed index.
        list.PutObject(2, &marker);
        if (QByteArray(c.op) == "put")
            list.Put(c.index, "x");
        else
            list.Insert(c.index, "x");
        EXPECT_EQ(Lines(list), c.result) << c.op << " " << c.index;
        // The object stays with its line.
        EXPECT_EQ(list.GetObject(list.IndexOf("c")), &marker) << c.op << " " << c.index;
    }
    // With three lines the valid range is 0 to 3, so -1 and 4 are the nearest values outside it.
    // Both operations run on one list, and the comparison after them shows that neither refused
    // call changed a line.
    for (int bad : {-1, 4, 5}) {
        TWideStrings list;
        Fill(list, {"a", "b", "c"});
        for (int op = 0; op < 2; ++op) {
            try {
                op ? list.Insert(bad, "x") : list.Put(bad, "x");
                ADD_FAILURE() << "no error for " << bad;
            } catch (const Exception &e) {
                EXPECT_EQ(e.Message(), "Wide String Out of Bounds");
            }
        }
        EXPECT_EQ(Lines(list), QStringList({"a", "b", "c"}));
    }
}

TEST(TWideStrings, ForgivingAndStrictIndexes)
{
    TWideStrings list;
    Fill(list, {"a", "b", "A"});
    // Reads outside the list give an empty string or a null object, while Delete raises for such
    // an index.
    EXPECT_EQ(list.Get(-1), "");
    EXPECT_EQ(list.Get(3), "");
    EXPECT_EQ(list.GetObject(7), nullptr);
    list.PutObject(7, &list); // ignored
    EXPECT_EQ(list.IndexOf("A"), 2); // case counts
    EXPECT_EQ(list.IndexOf("z"), -1);
    EXPECT_THROW(list.Delete(3), EListError);
    list.Delete(0);
    EXPECT_EQ(Lines(list), QStringList({"b", "A"}));

    TObject object;
    TWideStrings other;
    other.AddObject("o", &object);
    // Appends text and object together: o lands at index 2, behind b and A, and its object must
    // still be there after the copy.
    list.AddStrings(&other);
    TWideStrings copy;
    copy.Add("gone");
    copy.Assign(&list);
    EXPECT_EQ(Lines(copy), QStringList({"b", "A", "o"}));
    EXPECT_EQ(copy.GetObject(2), &object);

    // To and from a string list, objects included.
    TStringList strings;
    strings.Add("gone");
    copy.AssignTo(&strings);
    ASSERT_EQ(strings.Count(), 3);
    EXPECT_EQ(strings.Get(0), "b");
    EXPECT_EQ(strings.GetObject(2), &object);
    strings.Put(0, "Привет");
    TWideStrings back;
    back.Assign(&strings);
    EXPECT_EQ(Lines(back), QStringList({"Привет", "A", "o"}));
    EXPECT_EQ(back.GetObject(2), &object);
    TOther unrelated;
    EXPECT_THROW(back.Assign(&unrelated), EConvertError);
    EXPECT_THROW(back.AssignTo(&unrelated), EConvertError);
}

TEST(TWideStrings, LoadFromStreamRecognisesTheSignature)
{
    AnsiPage page("1251");
    // Lengths are passed where a literal holds NUL bytes, since the pointer constructor would stop
    // at the first one. After FF FE the text is UTF-16LE: in the fifth row 1F 04 is U+041F, 0D 00
    // 0A 00 breaks the line and 78 00 is x.
    const struct { QByteArray bytes; QStringList lines; } cases[] = {
        {QByteArray("\xFF\xFE\x41\x00\x42\x00", 6), {"AB"}},
        {"AB", {"AB"}},
        {"", {}},
        {QByteArray("\xFF\xFE", 2), {"\u044f\u044e"}}, // too short for a signature: two ANSI bytes
        {QByteArray("\xFF\xFE\x1F\x04\x0D\x00\x0A\x00\x78\x00\x79", 11), {"\u041f", "x"}}, // odd byte dropped
        {"\xCF\xF0\xE8\r\n\xE2\xE5\xF2", {"При", "вет"}},
    };
    for (const auto &c : cases) {
        TStringStream stream(c.bytes);
        TWideStrings list;
        list.LoadFromStream(&stream);
        EXPECT_EQ(Lines(list), c.lines) << c.bytes.toHex().toStdString();
    }
}

TEST(TWideStrings, SavedStreamReadsBackAsWideOnly)
{
    TWideStrings list;
    Fill(list, {"Привет", "x"});
    TMemoryStream stream;
    list.SaveToStream(&stream);
    EXPECT_EQ(stream.Bytes().left(4), QByteArray("\x1F\x04\x40\x04", 4)); // no signature

    TWideStrings wide;
    stream.SetPosition(0);
    wide.LoadFromWStream(&stream);
    EXPECT_EQ(Lines(wide), Lines(list));

    // Without a signature the bytes are taken as 8-bit text.
    TWideStrings narrow;
    stream.SetPosition(0);
    narrow.LoadFromStream(&stream);
    // This test sets no ANSI page, so it cannot name the characters that come out, just that they
    // differ.
    EXPECT_NE(Lines(narrow), Lines(list));
}

TEST(TWideStrings, SavedFileDecodesAsUtf16LE)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lines.txt");
    // Lies outside the basic plane and takes two UTF-16 units, so the file is checked for
    // surrogate pairs as well.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    TWideStrings list;
    Fill(list, {"Привет", "Grüße " + emoji, "", "end"});
    list.SaveToFile(path);

    // A decoder independent of this code reads the file. Its byte order is given explicitly, so a
    // signature would come through as an extra character and break the comparison.
    QProcess iconv;
    iconv.start("iconv", {"-f", "UTF-16LE", "-t", "UTF-8", path});
    ASSERT_TRUE(iconv.waitForFinished(30 * 60 * 1000));
    EXPECT_EQ(iconv.exitCode(), 0) << iconv.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(iconv.readAllStandardOutput()), list.GetTextStr());

    TWideStrings back;
    back.LoadFromFile(path); // no signature: the bytes are ANSI text, not these lines
    EXPECT_NE(Lines(back), Lines(list));
    EXPECT_THROW(back.LoadFromFile(dir.filePath("missing.txt")), EFOpenError);
    EXPECT_THROW(list.SaveToFile(dir.filePath("no/such/folder.txt")), EFCreateError);
}

TEST(CodePageHelpers, CharsetsToCodePagesAndLocales)
{
    AnsiPage page("1251");
    // DEFAULT_CHARSET takes page and locale from the system page, here 1251 and 1049. ANSI_CHARSET
    // is fixed at 1252, yet its locale still follows the system, as the 1033 under the second
    // guard shows.
    const struct { int charset, codePage, locale; } cases[] = {
        {DEFAULT_CHARSET, 1251, 1049}, {ANSI_CHARSET, 1252, 1049}, {MAC_CHARSET, CP_MACCP, 1049},
        {OEM_CHARSET, CP_OEMCP, 1049}, {RUSSIAN_CHARSET, 1251, 1049}, {238, 1250, 1029},
        {161, 1253, 1032},             {128, 932, 1041},             {178, 1256, 13313},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CharSetToCodePage(c.charset), c.codePage) << c.charset;
        EXPECT_EQ(GetLocalByCharSet(c.charset), c.locale) << c.charset;
    }
    EXPECT_THROW(CharSetToCodePage(99), Exception);
    // Overrides the first guard until the end of the test. Destruction runs in reverse, so 1251
    // comes back first and then the value from before the test.
    AnsiPage western("1252");
    EXPECT_EQ(GetLocalByCharSet(0), 1033);
    EXPECT_EQ(CharSetToCodePage(DEFAULT_CHARSET), 1252);
}

TEST(CodePageHelpers, AnsiAndOemConversions)
{
    AnsiPage page("1251");
    const QByteArray cp1251("\xCF\xF0\xE8\xE2\xE5\xF2"); // Привет
    const QByteArray cp866("\x8F\xE0\xA8\xA2\xA5\xE2");
    const QByteArray cp1253("\xC1\xE2\xE3"); // Αβγ
    // A nonzero codePage wins over the character set: ANSI_CHARSET with 866 decodes the cp866
    // bytes. With 0 the character set chooses the page.
    const struct { QByteArray bytes; int charset, codePage; QString text; } cases[] = {
        {cp1251, RUSSIAN_CHARSET, 0, "Привет"},
        {cp1251, DEFAULT_CHARSET, 0, "Привет"},
        {cp866, OEM_CHARSET, 0, "Привет"},
        {cp866, ANSI_CHARSET, 866, "Привет"},
        {cp1253, 161, 0, "Αβγ"},
        {"\xD0\x9F", 0, 65001, "П"},
        {"abc", 128, 0, ""}, // a double-byte page is not converted here
        {"abc", MAC_CHARSET, 0, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AnsiToUnicode(c.bytes, c.charset, c.codePage), c.text) << c.charset << "/" << c.codePage;
        // Rows without text lost their bytes in decoding, so there is nothing to convert back.
        if (!c.text.isEmpty()) {
            EXPECT_EQ(_UnicodeToAnsi(c.text, c.charset, c.codePage), c.bytes) << c.charset << "/" << c.codePage;
        }
    }
    // ANSI_CHARSET means 1252 although the system page is 1251: six Cyrillic letters become six
    // question marks, and the euro sign has its place at 80.
    EXPECT_EQ(_UnicodeToAnsi("Привет €", ANSI_CHARSET, 0), "?????? \x80");
    EXPECT_EQ(OemToStr(cp866), cp1251);
    EXPECT_EQ(OemToStr("\xB0\xB1"), "??"); // box drawing has no place in 1251: same length
}
