/*
 * Builds zip archives with TfrxZipArchive and checks them from two sides: WalkZip turns the raw
 * records into JSON, while unzip, zipinfo, 7z and Python judge the same bytes as independent
 * readers. A typical case puts its sources below Root(), sets RootFolder, lists files with
 * AddFile, AddDir or AddData, saves, and then compares entries by index, so the order of the add
 * calls matters. Archives go to Dir(), outside Root(), where AddDir(Root()) cannot pick them up.
 * The failure cases save over an existing target and look at what is left of it. The record
 * classes are also written alone, to check their length fields.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/tests/ScopedEnv.h"
#include "platform/testmain/ExceptionMessage.h"
#include "report/export/ZipArchive.h"
#include "report/export/tests/ZipTestTools.h"

namespace {

// Repeats seven consecutive byte values, so size 10 from 'a' gives "abcdefgabc". Such data shrinks
// well, which leaves the size of an entry to decide between storing and deflating. Different seeds
// keep entries apart when contents are compared.
QByteArray Pattern(qsizetype size, char seed = 'a')
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + i % 7);
    return bytes;
}

// WalkZip gives contents as hex text, so expected bytes go through the same form before they are
// compared.
QString Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

class ZipArchiveTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test writes to an invalid path.
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }

    QString Dir() const { return tmp_.path(); }
    // The trailing slash lets callers append a name directly. The folder does not exist until a
    // test makes it, through MakeFile or mkpath.
    QString Root() const { return tmp_.path() + QStringLiteral("/doc/"); }

    // Deletes the folder with its contents when the test object goes, after failed checks too.
    QTemporaryDir tmp_;
};

// ---- layout ---------------------------------------------------------------------------------

TEST_F(ZipArchiveTest, EntriesAreStoredOrDeflatedAndNamedBelowTheRoot)
{
    MakeFile(Root(), QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet");
    // 128 and 129 bytes lie on the two sides of the deflate limit: a128 is expected with method 0
    // (stored), b129 with method 8 (deflated).
    MakeFile(Root(), QStringLiteral("a128"), Pattern(128));
    MakeFile(Root(), QStringLiteral("b129"), Pattern(129, 'k'));
    MakeFile(Root(), QStringLiteral("empty"));
    MakeFile(Root(), QStringLiteral("META-INF/manifest.xml"), "<manifest:manifest/>");

    TfrxZipArchive zip;
    zip.RootFolder = Root();
    int progress = 0;
    // The progress event comes once for an entry, with the archive itself as sender, hence 5 calls
    // for 5 entries.
    zip.OnProgress = [&](TObject *sender) {
        EXPECT_EQ(sender, &zip);
        ++progress;
    };
    // The OpenDocument export's order: "mimetype" first, then the whole folder without it again.
    zip.AddFile(Root() + QStringLiteral("mimetype"));
    zip.AddDir(Root());
    // This path resolves to a128, which AddDir has already listed. Paths are thus compared after
    // ".." is resolved, and the count stays at 5.
    zip.AddFile(Root() + QStringLiteral("META-INF/../a128"));
    EXPECT_EQ(zip.GetCount(), 5);
    EXPECT_EQ(zip.Errors().Count(), 0);
    const QString archive = Dir() + QStringLiteral("/out.zip");
    zip.SaveToFile(archive);
    EXPECT_EQ(progress, 5);

    const QJsonObject walk = WalkZip(archive);
    // The order is part of the check: "mimetype" keeps the place of its first adding although
    // AddDir meets it again, and META-INF comes ahead of the lower-case names.
    EXPECT_EQ(EntryNames(walk), QStringList({"mimetype", "META-INF/manifest.xml", "a128", "b129", "empty"}));
    struct Expected {
        int method;
        QByteArray content;
    };
    // In the order of the entry names above, since the loop below pairs the two lists by index.
    const Expected expected[] = {{0, "application/vnd.oasis.opendocument.spreadsheet"},
                                 {0, "<manifest:manifest/>"},
                                 {0, Pattern(128)},
                                 {8, Pattern(129, 'k')},
                                 {0, {}}};
    const QJsonArray entries = Entries(walk);
    ASSERT_EQ(entries.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const QJsonObject e = entries[i].toObject();
        EXPECT_EQ(e["method"].toInt(), expected[i].method) << i;
        EXPECT_EQ(e["flags"].toInt(), 0) << i;
        EXPECT_EQ(e["content"].toString(), Hex(expected[i].content)) << i;
    }
    // The deflated entry holds raw deflate data, not the zlib wrapping.
    EXPECT_LT(entries[3]["csize"].toInt(), 129);
}

// Bytes given in memory are packed as entries of the names given, in the order listed among the
// files, stored or deflated by their size, and dated when they were given; a name listed before
// (or an absolute path) adds nothing.
TEST_F(ZipArchiveTest, BytesGivenInMemoryAreEntriesOfTheirNames)
{
    MakeFile(Root(), QStringLiteral("b-disk"), Pattern(10));
    MakeFile(Root(), QStringLiteral("sub/x"), "x");

    TfrxZipArchive zip;
    zip.RootFolder = Root();
    // Taken ahead of the AddData calls, as the entry's date is compared with this moment further
    // down.
    const std::time_t before = std::time(nullptr);
    zip.AddData(QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text");
    zip.AddDir(Root());
    zip.AddData(QStringLiteral("c-memory"), Pattern(3000, 'q'));
    zip.AddData(QStringLiteral("Папка/a-memory"), "small");
    // The name is already listed, so the bytes "again" are dropped: entry 3 is checked below to
    // hold the 3,000 patterned bytes.
    zip.AddData(QStringLiteral("c-memory"), "again");
    zip.AddData(Root() + QStringLiteral("abs"), "absolute");
    // Five come from mimetype, b-disk, sub/x, c-memory and a-memory. The repeated name and the
    // absolute path are passed over without an entry in Errors().
    EXPECT_EQ(zip.GetCount(), 5);
    EXPECT_EQ(zip.Errors().Count(), 0);
    const QString archive = Dir() + QStringLiteral("/memory.zip");
    zip.SaveToFile(archive);

    const QJsonObject walk = WalkZip(archive);
    EXPECT_EQ(EntryNames(walk), QStringList({"mimetype", "b-disk", "sub/x", "c-memory", "Папка/a-memory"}));
    const QJsonArray entries = Entries(walk);
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0]["content"].toString(), Hex("application/vnd.oasis.opendocument.text"));
    EXPECT_EQ(entries[0]["method"].toInt(), 0);
    EXPECT_EQ(entries[3]["content"].toString(), Hex(Pattern(3000, 'q')));
    EXPECT_EQ(entries[3]["method"].toInt(), 8);
    EXPECT_EQ(entries[4]["content"].toString(), Hex("small"));
    // The Cyrillic folder name is what sets the flag; the content has no part in it.
    EXPECT_EQ(entries[4]["flags"].toInt(), int(ZipUtf8NameFlag));
    // unzip reads the entries back whole and dates them with the moment the bytes were given.
    const QString listing = QString::fromUtf8(RunToolCaptured(Tool("unzip"), {QStringLiteral("-Z"), QStringLiteral("-T"), archive}).out);
    // zipinfo's -T form prints dates as yyyyMMdd.HHmmss, which sorts out the one line of c-memory
    // and can be parsed without regard to the locale.
    static const QRegularExpression stamp(QStringLiteral("(\\d{8}\\.\\d{6}) c-memory"));
    const auto m = stamp.match(listing);
    ASSERT_TRUE(m.hasMatch()) << listing.toStdString();
    const QDateTime dated = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd.HHmmss"));
    // DOS times count in steps of two seconds and the clock may move on between the two calls, so
    // a few seconds of difference are allowed. Both sides are local time turned into seconds.
    EXPECT_LE(std::abs(dated.toSecsSinceEpoch() - qint64(before)), 4) << listing.toStdString();
    EXPECT_EQ(RunToolCaptured(Tool("unzip"), {QStringLiteral("-tq"), archive}).exitCode, 0);
}

// Bytes deflated ahead on the worker make the same entries as those deflated while the archive is
// written; an entry given after DeflateAhead, and one too small to deflate, are written as usual.
TEST_F(ZipArchiveTest, BytesDeflatedAheadMakeTheSameEntries)
{
    // Shared by both archives, so that they get the same names and bytes in the same order and
    // differ just in the DeflateAhead call. "mimetype", at 39 bytes, is the entry too small to
    // deflate.
    auto fill = [&](TfrxZipArchive &zip) {
        zip.AddData(QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text");
        zip.AddData(QStringLiteral("content.xml"), Pattern(300000, 'c'));
        zip.AddData(QStringLiteral("styles.xml"), Pattern(2000, 's'));
    };
    const QString plain = Dir() + QStringLiteral("/plain.zip"), ahead = Dir() + QStringLiteral("/ahead.zip");
    {
        TfrxZipArchive zip;
        fill(zip);
        zip.AddData(QStringLiteral("zz-late"), Pattern(5000, 'z'));
        zip.SaveToFile(plain);
    }
    {
        TfrxZipArchive zip;
        fill(zip);
        // Must come after fill, as it works on the entries listed so far; zz-late follows it to
        // cover an entry that was not deflated ahead.
        zip.DeflateAhead();
        zip.AddData(QStringLiteral("zz-late"), Pattern(5000, 'z'));
        zip.SaveToFile(ahead);
    }
    // Dates are not among the fields compared below: the two archives are filled at different
    // moments and may differ there. Equal csize shows that deflating ahead gives a stream of the
    // same length.
    const QJsonArray expected = Entries(WalkZip(plain)), got = Entries(WalkZip(ahead));
    ASSERT_EQ(got.size(), 4);
    ASSERT_EQ(expected.size(), 4);
    for (qsizetype i = 0; i < got.size(); ++i)
        for (const char *field : {"name", "method", "csize", "usize", "content"})
            EXPECT_EQ(got[i][QLatin1String(field)], expected[i][QLatin1String(field)]) << i << " " << field;
    // Entry 1 is content.xml. Without this check two archives that merely stored their data would
    // pass as equal.
    EXPECT_EQ(got[1]["method"].toInt(), 8);
}

// An entry larger than a piece (2 MiB) is deflated piece by piece, each piece's stream made to run
// into the next. Entries of generated content (random bytes, text and runs of one byte, so that
// the pieces end in stored, fixed and dynamic blocks at any bit) read back whole in other readers,
// and a piece's stream differs from the one made over the whole entry.
TEST_F(ZipArchiveTest, EntriesDeflatedInPiecesReadBackWhole)
{
    constexpr qint64 piece = 2 << 20;
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator random(20261214);
    const QByteArray text = "<table:table-cell table:style-name=\"ce3\" office:value-type=\"string\"><text:p>"
                            "Kiln 2, sample 12345: 58.2 C</text:p></table:table-cell>";
    QList<QByteArray> contents;
    // The sizes surround the piece borders: exactly one piece, one byte more (a second piece of a
    // single byte), five pieces with the last 3 bytes short, and three full pieces followed by 77
    // or 78 bytes.
    for (qint64 size : {piece, piece + 1, 2 * piece + 4097, 5 * piece - 3, 3 * piece + 77, 3 * piece + 78}) {
        QByteArray bytes(size, '\0');
        for (qint64 at = 0; at < size;) {
            // A run is 1 to 200,000 bytes long, cut off at the end of the entry. A piece of
            // 2,097,152 bytes therefore holds at least ten full-length runs, and usually more, so
            // kinds of data change within pieces as well as near their borders.
            const qint64 n = std::min<qint64>(size - at, 1 + random.bounded(200000));
            // Random bytes do not shrink and tend to end up in stored blocks, while repeated text
            // and runs of one byte compress strongly; the mixture varies the bit at which a piece
            // ends.
            switch (random.bounded(4)) {
            case 0:
                for (qint64 i = 0; i < n; ++i)
                    bytes[at + i] = char(random.bounded(256));
                break;
            case 1:
                for (qint64 i = 0; i < n; ++i)
                    bytes[at + i] = text[(at + i) % text.size()];
                break;
            case 2:
                std::fill(bytes.begin() + at, bytes.begin() + at + n, char(random.bounded(256)));
                break;
            default: // text with a random byte here and there
                for (qint64 i = 0; i < n; ++i)
                    bytes[at + i] = random.bounded(50) == 0 ? char(random.bounded(256)) : text[i % text.size()];
            }
            at += n;
        }
        contents << bytes;
    }
    TfrxZipArchive zip;
    for (qsizetype i = 0; i < contents.size(); ++i)
        zip.AddData(QStringLiteral("part%1").arg(i), contents[i]);
    const QString archive = Dir() + QStringLiteral("/pieces.zip");
    zip.SaveToFile(archive);

    const QJsonArray entries = Entries(WalkZip(archive)); // decompressed and checked against the CRC
    ASSERT_EQ(entries.size(), contents.size());
    // Compresses the same bytes in one go as a yardstick. The equality expected below for the
    // single-piece entry holds as long as the archive deflates at this same level, 7; a change of
    // level there needs one here.
    libdeflate_compressor *whole = libdeflate_alloc_compressor(7);
    for (qsizetype i = 0; i < contents.size(); ++i) {
        const QByteArray &bytes = contents[i];
        EXPECT_EQ(entries[i]["method"].toInt(), 8) << i;
        EXPECT_EQ(entries[i]["usize"].toInteger(), bytes.size()) << i;
        // The bound is the worst case for this size, so the call cannot fail for lack of room,
        // which libdeflate would report as a size of 0.
        QByteArray packed(qsizetype(libdeflate_deflate_compress_bound(whole, size_t(bytes.size()))), '\0');
        const size_t wholeSize =
            libdeflate_deflate_compress(whole, bytes.constData(), size_t(bytes.size()), packed.data(), size_t(packed.size()));
        // Just the first entry, exactly 2 MiB, fits into one piece and must match the yardstick.
        // The others must differ in size, which proves that the path through several pieces was
        // really taken and not just one long stream.
        if (bytes.size() > piece)
            EXPECT_NE(entries[i]["csize"].toInteger(), qint64(wholeSize)) << i;
        else
            EXPECT_EQ(entries[i]["csize"].toInteger(), qint64(wholeSize)) << i;
    }
    libdeflate_free_compressor(whole);
    EXPECT_EQ(RunToolCaptured(Tool("unzip"), {QStringLiteral("-tq"), archive}).exitCode, 0);
}

// With nothing listed the archive is the end record alone: 22 bytes, being the 4-byte signature
// and 18 zero bytes for the counts, the directory's size and offset, and the comment length.
TEST_F(ZipArchiveTest, EmptyFolderGivesTheBareEndRecord)
{
    // The folder has to exist and be empty here; a folder that is missing is tried in
    // WhatIsNoRegularFileIsReportedAndNotListed.
    QDir().mkpath(Root());
    TfrxZipArchive zip;
    zip.AddDir(Root());
    EXPECT_EQ(zip.GetCount(), 0);
    TMemoryStream out;
    zip.SaveToStream(&out);
    EXPECT_EQ(out.Bytes(), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));

    // unzip and zipinfo answer 1 for an empty archive by design; Python reads it.
    const QString archive = Dir() + QStringLiteral("/empty.zip");
    WriteFileBytes(archive, out.Bytes());
    const ToolRun run = RunToolCaptured(Tool("python3"), {"-c", "import sys, zipfile\n"
                                                    "z = zipfile.ZipFile(sys.argv[1])\n"
                                                    "assert z.testzip() is None and z.namelist() == []\n",
                                              archive});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

// AddFile takes regular files alone. A missing path, a FIFO, a symbolic link and a folder each
// leave one message in Errors() and no entry, and none of them raises.
TEST_F(ZipArchiveTest, WhatIsNoRegularFileIsReportedAndNotListed)
{
    const QString file = MakeFile(Root(), QStringLiteral("data.xml"), "<x/>");
    const QString fifo = Dir() + QStringLiteral("/fifo");
    const QString link = Dir() + QStringLiteral("/link");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);

    TfrxZipArchive zip;
    zip.AddFile(file);
    // The second adding of a listed file is ignored without a message, so it counts neither as an
    // entry nor among the four errors.
    zip.AddFile(file);
    const QString missing = Dir() + QStringLiteral("/missing.xml");
    for (const QString &path : {missing, fifo, link, Root()})
        zip.AddFile(path);
    EXPECT_EQ(zip.GetCount(), 1);
    // RootFolder was empty, so the first file added set it to that file's folder. The rejected
    // paths after it, which lie elsewhere, did not move it.
    EXPECT_EQ(zip.RootFolder, Root());
    ASSERT_EQ(zip.Errors().Count(), 4);
    EXPECT_EQ(zip.Errors().Strings(0), QStringLiteral("File ") + missing + QStringLiteral(" not found!"));
    EXPECT_EQ(zip.Errors().Strings(3), QStringLiteral("File ") + Root() + QStringLiteral(" not found!"));

    // Unlike AddFile, AddDir passes over a missing folder silently: the error count stays at 4.
    zip.AddDir(Dir() + QStringLiteral("/no-such-folder"));
    EXPECT_EQ(zip.GetCount(), 1);
    EXPECT_EQ(zip.Errors().Count(), 4);

    // Clear resets the entries, the messages and the root, and also forgets which files were
    // listed; otherwise the AddFile below would be ignored as a duplicate.
    zip.Clear();
    EXPECT_EQ(zip.GetCount(), 0);
    EXPECT_EQ(zip.Errors().Count(), 0);
    EXPECT_TRUE(zip.RootFolder.isEmpty());
    zip.AddFile(file); // listed again after Clear
    EXPECT_EQ(zip.GetCount(), 1);
}

// Entry names never start with "/" nor hold "..", and the root is taken off only at the front.
TEST_F(ZipArchiveTest, EntryNamesLoseTheRootOnlyAsAPrefix)
{
    const QString base = Dir();
    const QString inside = MakeFile(base, QStringLiteral("r/sub/in.txt"), "in");
    // The root's text in the middle of a path outside it.
    const QString middle = MakeFile(base, QStringLiteral("m") + base + QStringLiteral("/r/mid.txt"), "mid");
    // "rx" begins with the letters of the root "r" but is another folder. A comparison of plain
    // text without the closing slash would take it as lying inside the root.
    const QString sibling = MakeFile(base, QStringLiteral("rx/sib.txt"), "sib");
    // Relative to the current folder of the process, so the archive has to make the path absolute
    // before it can match the root.
    const QString rel = QDir::current().relativeFilePath(MakeFile(base, QStringLiteral("r/rel.txt"), "rel"));
    struct Case {
        QString root;
        QString file;
        QString name;
    } cases[] = {
        {base + "/r/", inside, "sub/in.txt"},
        {base + "/r", inside, "sub/in.txt"}, // a root without its "/"
        {base + "/r/", middle, middle.mid(1)},
        {base + "/r", sibling, sibling.mid(1)},
        {base + "/r/sub/../", base + "/r/sub/./../sub/in.txt", "sub/in.txt"},
        {base + "/r/", rel, "rel.txt"},
        {"", inside, "in.txt"}, // the first file's folder becomes the root
        {"/", inside, inside.mid(1)},
    };
    for (const Case &c : cases) {
        // A new archive for each case, because both the root and the list of known files would
        // carry over.
        TfrxZipArchive zip;
        zip.RootFolder = c.root;
        zip.AddFile(c.file);
        ASSERT_EQ(zip.GetCount(), 1) << c.file.toStdString();
        const QString archive = base + QStringLiteral("/names.zip");
        zip.SaveToFile(archive);
        EXPECT_EQ(EntryNames(WalkZip(archive)), QStringList{c.name}) << "root " << c.root.toStdString();
    }
}

// Bit 11 of the flags (0x800) tells a reader that the name is UTF-8. It is set per entry, so one
// archive can hold both kinds.
TEST_F(ZipArchiveTest, NonAsciiNamesAreUtf8WithTheFlagAsciiNamesAreNot)
{
    const QStringList names = {QStringLiteral("Отчёт о сушке.xml"), QStringLiteral("café/crème.txt"),
                               QStringLiteral("plain.txt")};
    for (const QString &name : names)
        MakeFile(Root(), name, name.toUtf8());
    TfrxZipArchive zip;
    zip.RootFolder = Root();
    zip.AddDir(Root());
    const QString archive = Dir() + QStringLiteral("/names.zip");
    zip.SaveToFile(archive);

    // Keyed by name, as this test does not depend on the order in which AddDir lists the files.
    // The size check below catches a doubled or foreign name.
    QMap<QString, int> flags;
    for (const QJsonValue &e : Entries(WalkZip(archive)))
        flags[e["name"].toString()] = e["flags"].toInt();
    EXPECT_EQ(flags.value(names[0]), 0x800);
    EXPECT_EQ(flags.value(names[1]), 0x800);
    EXPECT_EQ(flags.value(names[2]), 0);
    EXPECT_EQ(flags.size(), 3);

    // Other readers show the names exactly.
    const ToolRun zipinfo = RunToolCaptured(Tool("zipinfo"), {QStringLiteral("-1"), archive});
    ASSERT_EQ(zipinfo.exitCode, 0) << zipinfo.err.toStdString();
    // With -1 zipinfo prints one name per line. Both lists are sorted, since the archive's order
    // need not be that of names.
    QStringList shown = QString::fromUtf8(zipinfo.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    shown.sort();
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(shown, sorted);
    // Python's zipfile reads a name as cp437 when bit 11 is clear, so the Cyrillic and accented
    // names come out right just if the flag is there.
    const ToolRun python = RunToolCaptured(Tool("python3"), {"-c", "import sys, zipfile\n"
                                                       "for n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)\n",
                                                 archive});
    shown = QString::fromUtf8(python.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    shown.sort();
    EXPECT_EQ(shown, sorted);
}

// The variable parts no writer here uses: each setter keeps its length field right.
TEST(ZipRecords, VariablePartsFollowTheFixedFieldsWithTheirLengths)
{
    // Reads a little-endian 16-bit field. The casts to quint8 keep bytes from 0x80 up from turning
    // negative and spoiling the upper bits.
    auto le16 = [](const QByteArray &b, int at) { return int(quint8(b[at])) | int(quint8(b[at + 1])) << 8; };

    TfrxZipLocalFileHeader local;
    // The backslash must come out as "/", the separator zip uses. The name stays 14 bytes long, as
    // one character replaces another.
    local.SetFileName(QStringLiteral("Pictures\\1.png"));
    local.SetExtraField(QByteArray("\x55\x54\x01\x00\x00", 5));
    TMemoryStream l;
    local.SaveToStream(&l);
    // 30 fixed bytes, then the name (14), then the extra field (5), 49 in all. Offsets 6, 26 and
    // 28 hold the flags, the name length and the extra length.
    EXPECT_EQ(l.Size(), 30 + 14 + 5);
    EXPECT_EQ(le16(l.Bytes(), 6), 0);
    EXPECT_EQ(le16(l.Bytes(), 26), 14);
    EXPECT_EQ(le16(l.Bytes(), 28), 5);
    EXPECT_EQ(l.Bytes().mid(30), QByteArray("Pictures/1.png\x55\x54\x01\x00\x00", 19));

    TfrxZipFileHeader central;
    central.SetFileName(QStringLiteral("a.xml"));
    central.SetFileComment(QStringLiteral("Печь"));
    TMemoryStream c;
    central.SaveToStream(&c);
    // The fixed part of a directory header is 46 bytes. The comment is four Cyrillic letters but 8
    // bytes in UTF-8, and the length at offset 32 counts bytes.
    EXPECT_EQ(c.Size(), 46 + 5 + 8);
    EXPECT_EQ(le16(c.Bytes(), 8), 0x800); // a UTF-8 comment sets bit 11 too
    EXPECT_EQ(le16(c.Bytes(), 28), 5);
    EXPECT_EQ(le16(c.Bytes(), 32), 8);
    EXPECT_EQ(c.Bytes().mid(46), QByteArray("a.xml") + QStringLiteral("Печь").toUtf8());

    TfrxZipCentralDirectory end;
    end.SetComment(QStringLiteral("Kilnar"));
    TMemoryStream e;
    end.SaveToStream(&e);
    // 16 zero bytes stand for the counts, size and offset of an empty directory; the comment
    // length 6 follows in little-endian order, then the comment itself.
    EXPECT_EQ(e.Bytes(), QByteArray("PK\x05\x06", 4) + QByteArray(16, '\0') + QByteArray("\x06\x00Kilnar", 8));
}

// ---- dates ----------------------------------------------------------------------------------

TEST_F(ZipArchiveTest, ModificationTimeIsLocalDosTimeClampedToTheFormat)
{
    // Central European time without tzdata: 2024-02-29 13:45:59 local is 12:45:59 UTC. The
    // zone of the process comes back after the test (ScopedEnv goes first, then tzset).
    struct ZoneReset {
        ~ZoneReset() { tzset(); }
    } zoneReset;
    ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // Makes the C library take up the new TZ before any file time is turned into local time.
    tzset();
    // A DOS date is (year - 1980) << 9 | month << 5 | day, so 2024 gives 44. A DOS time is hour <<
    // 11 | minute << 5 | second / 2: second 59 is held as 29 and shown as 58. "old" lies 200 days
    // after the start of 1970, before the first date the format has, and "future" after its last;
    // both are moved to the nearest end of the range.
    struct Case {
        const char *name;
        time_t time;
        const char *shown; // by zipinfo -v
        int date;
        int dosTime;
    } cases[] = {
        {"leap", 1709210759, "2024 Feb 29 13:45:58", (44 << 9) | (2 << 5) | 29, (13 << 11) | (45 << 5) | 29},
        {"old", 86400 * 200, "1980 Jan 1 00:00:00", (1 << 5) | 1, 0},
        {"future", time_t(4354819200LL), "2107 Dec 31 23:59:58", (127 << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 29}, // 2108-01-01
    };
    TfrxZipArchive zip;
    zip.RootFolder = Root();
    for (const Case &c : cases) {
        const QString path = MakeFile(Root(), QString::fromLatin1(c.name), "x");
        // Sets access and modification time alike; the archive's date is expected to follow the
        // modification time.
        const struct timespec times[2] = {{c.time, 0}, {c.time, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        // Adding in the order of cases keeps entries[i] and cases[i] together in the checks below.
        zip.AddFile(path);
    }
    const QString archive = Dir() + QStringLiteral("/dates.zip");
    zip.SaveToFile(archive);
    const QJsonArray entries = Entries(WalkZip(archive));
    ASSERT_EQ(entries.size(), 3);
    const ToolRun zipinfo = RunToolCaptured(Tool("zipinfo"), {QStringLiteral("-v"), archive});
    ASSERT_EQ(zipinfo.exitCode, 0);
    const QString text = QString::fromUtf8(zipinfo.out);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i]["date"].toInt(), cases[i].date) << cases[i].name;
        EXPECT_EQ(entries[i]["time"].toInt(), cases[i].dosTime) << cases[i].name;
        EXPECT_TRUE(text.contains(QStringLiteral("file last modified on (DOS date/time):          ") +
                                  QLatin1String(cases[i].shown)))
            << cases[i].name << "\n" << text.toStdString();
    }
}

// ---- other readers --------------------------------------------------------------------------

// Random bytes then text: the deflater meets both kinds of data in one entry.
QByteArray HalfRandomHalfText(qsizetype size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator random(63);
    // fillRange counts 32-bit words, hence the division by 4. 64 MiB gives 8,388,608 words,
    // exactly the first 32 MiB. For a size that is no multiple of 8, up to three bytes before the
    // middle may stay zero.
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 2 / 4);
    const QByteArray line = "Kiln 2, sample 12345: 58.2 C, 41 %RH, shrinkage 1250 um\n";
    for (qsizetype i = size / 2; i < size; ++i)
        bytes[i] = line[i % line.size()];
    return bytes;
}

// Every reader accepts the archive without a warning, and unzip extracts the sources exactly.
void CheckWithOtherReaders(const QString &archive, const QString &sources, const QStringList &names,
                           qint64 start = 0)
{
    // A missing tool fails the test instead of skipping it, so a machine without the readers
    // cannot report success. The assertion leaves just this function; the calling test goes on.
    for (const char *tool : {"unzip", "zipinfo", "7z"})
        ASSERT_FALSE(Tool(tool).isEmpty()) << tool << " missing (deps/debian-packages.txt)";
    const ToolRun unzipTest = RunToolCaptured(Tool("unzip"), {QStringLiteral("-t"), archive});
    EXPECT_EQ(unzipTest.exitCode, 0) << unzipTest.out.toStdString() << unzipTest.err.toStdString();
    EXPECT_TRUE(unzipTest.out.contains("No errors detected")) << unzipTest.out.toStdString();
    const ToolRun zipinfo = RunToolCaptured(Tool("zipinfo"), {QStringLiteral("-v"), archive});
    EXPECT_EQ(zipinfo.exitCode, 0) << zipinfo.err.toStdString();
    const ToolRun sevenZip = RunToolCaptured(Tool("7z"), {QStringLiteral("t"), archive});
    EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.out.toStdString();
    EXPECT_TRUE(sevenZip.out.contains("Everything is Ok")) << sevenZip.out.toStdString();
    // "-W error" turns Python's warnings into exceptions, which show up in the exit code. testzip
    // reads the entries, checks their CRCs and returns None when no entry is bad.
    const ToolRun python = RunToolCaptured(Tool("python3"), {"-W", "error", "-c",
                                                 "import sys, zipfile\n"
                                                 "assert zipfile.ZipFile(sys.argv[1]).testzip() is None\n",
                                                 archive});
    EXPECT_EQ(python.exitCode, 0) << python.err.toStdString();
    // Exit code 0 is not enough, as a reader may grumble and still succeed, so the output of the
    // four runs is searched as well.
    for (const ToolRun *run : {&unzipTest, &zipinfo, &sevenZip, &python}) {
        QByteArray all = (run->out + run->err).toLower();
        if (run == &sevenZip && start > 0) {
            // 7z notes every archive that begins after other data, whoever wrote it (Python's
            // own appended archives too): that one notice is expected, nothing else.
            EXPECT_TRUE(all.contains("embedded stub size = " + QByteArray::number(start))) << all.toStdString();
            // The archive's path is lower-cased because the whole output was. The notice that
            // includes the path is removed first; the shorter forms then catch the other wording.
            // Whatever warning remains fails the checks below.
            for (const QByteArray &notice : {"warning:\n" + archive.toLower().toUtf8() + "\nthe archive is open with offset",
                                            QByteArray("warning: the archive is open with offset"),
                                            QByteArray("archives with warnings: 1")})
                all.replace(notice, "");
        }
        EXPECT_FALSE(all.contains("warning")) << all.toStdString();
        EXPECT_FALSE(all.contains("extra bytes")) << all.toStdString();
    }

    // A folder of its own keeps the extracted files apart from the sources, so cmp compares two
    // separate copies byte by byte.
    QTemporaryDir out;
    const ToolRun extract = RunToolCaptured(Tool("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"), out.path()});
    ASSERT_EQ(extract.exitCode, 0) << extract.err.toStdString();
    for (const QString &name : names) {
        const ToolRun cmp = RunToolCaptured(Tool("cmp"), {sources + QLatin1Char('/') + name, out.path() + QLatin1Char('/') + name});
        EXPECT_EQ(cmp.exitCode, 0) << name.toStdString() << ": " << cmp.out.toStdString() << cmp.err.toStdString();
    }
}

// AddDir descends into subfolders and takes empty files, but leaves out names that begin with a
// dot, at the top, in a subfolder or as a folder. The result is read once as a file of its own and
// once behind foreign data.
TEST_F(ZipArchiveTest, OtherReadersAcceptATreeWithEmptyFilesDotFilesAndForeignNames)
{
    const QStringList names = {"empty",
                               "content.xml",
                               "Pictures/1.png",
                               "Pictures/deep/er/empty.bin",
                               "Отчёт/Печь №2.txt",
                               "résumé à côté.txt"};
    // The two empty files make entries without data; the others, at 300 bytes and more, are
    // deflated.
    for (const QString &name : names)
        MakeFile(Root(), name, name.startsWith("empty") || name.endsWith("empty.bin") ? QByteArray() : Pattern(300) + name.toUtf8());
    // These three are not in names, so the count of 6 below fails if one of them is taken.
    MakeFile(Root(), ".hidden", "secret");
    MakeFile(Root(), ".dotdir/inside.txt", "secret");
    MakeFile(Root(), "Pictures/.thumb", "secret");

    TfrxZipArchive zip;
    zip.RootFolder = Root();
    zip.AddDir(Root());
    EXPECT_EQ(zip.GetCount(), names.size());
    const QString archive = Dir() + QStringLiteral("/tree.zip");
    zip.SaveToFile(archive);
    const QJsonObject walk = WalkZip(archive);
    for (const QString &name : EntryNames(walk))
        EXPECT_FALSE(name.contains(QLatin1Char('.') + QStringLiteral("hidden")) || name.contains("/.") ||
                     name.startsWith('.'))
            << name.toStdString();
    CheckWithOtherReaders(archive, Root(), names);

    // The same archive behind 1,000 bytes of other data in one stream: offsets count from the
    // stream's start, so readers find every header where the directory says.
    const QString behind = Dir() + QStringLiteral("/behind.zip");
    {
        // The archive starts where the stream stands after the 1,000 bytes. The block closes the
        // stream before the readers open the file. This second save of the same archive object
        // also shows that saving does not use up its list.
        TFileStream stream(behind, fmCreate);
        stream.WriteBuffer(QByteArray(1000, 'P'));
        zip.SaveToStream(&stream);
    }
    const QJsonObject behindWalk = WalkZip(behind, 1000);
    EXPECT_EQ(EntryNames(behindWalk), EntryNames(walk));
    CheckWithOtherReaders(behind, Root(), names, 1000);
    const QByteArray bytes = ReadFileBytes(behind);
    QList<qint64> signatures;
    // Finds the local headers by their signature in the raw bytes, independently of the directory.
    // zipinfo's offsets, read from the directory, must give the same list in the same order.
    for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0; at = bytes.indexOf("PK\x03\x04", at + 1))
        signatures << at;
    QList<qint64> listed;
    const QString zipinfo = QString::fromUtf8(RunToolCaptured(Tool("zipinfo"), {QStringLiteral("-v"), behind}).out);
    static const QRegularExpression offsetLine(QStringLiteral("offset of local header from start of archive:\\s+(\\d+)"));
    for (auto m = offsetLine.globalMatch(zipinfo); m.hasNext();)
        listed << m.next().captured(1).toLongLong();
    EXPECT_EQ(listed, signatures);
    EXPECT_EQ(listed.size(), names.size());
    // value(0) gives 0 for an empty list instead of failing an assertion, and the first header
    // must lie right behind the 1,000 bytes.
    EXPECT_EQ(listed.value(0), 1000);
}

// 64 MiB make 32 pieces of 2 MiB: 16 of random bytes, then 16 of text. No root is set, so the
// file's own folder becomes the root and the entry is named "big.bin".
TEST_F(ZipArchiveTest, OtherReadersAcceptA64MiBEntry)
{
    MakeFile(Root(), QStringLiteral("big.bin"), HalfRandomHalfText(64 << 20));
    TfrxZipArchive zip;
    zip.AddFile(Root() + QStringLiteral("big.bin"));
    const QString archive = Dir() + QStringLiteral("/big.zip");
    zip.SaveToFile(archive);
    const QJsonArray entries = Entries(WalkZip(archive));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]["method"].toInt(), 8);
    EXPECT_EQ(entries[0]["usize"].toInteger(), 64 << 20);
    CheckWithOtherReaders(archive, Root(), {QStringLiteral("big.bin")});
}

// ---- what the format cannot hold ------------------------------------------------------------

// A save that raises keeps the old target as it was and leaves no temporary file beside it.
class ZipSaveFailureTest : public ZipArchiveTest
{
protected:
    void SetUp() override
    {
        ZipArchiveTest::SetUp();
        // The target has a folder of its own, so a listing of that folder shows a temporary file
        // left behind.
        target_ = Dir() + QStringLiteral("/out/report.ods");
        MakeFile(Dir(), QStringLiteral("out/report.ods"), "the earlier export");
        zip_.RootFolder = Root();
        zip_.OnProgress = [this](TObject *) { ++progress_; };
        // A good file listed first: progress_ then tells whether the save failed before writing
        // anything or on the way.
        first_ = MakeFile(Root(), QStringLiteral("a.txt"), "first");
        zip_.AddFile(first_);
    }

    template <class E>
    QString SaveFails()
    {
        // The test names the exception type it expects as E and gets its message back for
        // comparison.
        return MessageOf<E>([this] { zip_.SaveToFile(target_); });
    }

    void ExpectTargetUnchanged()
    {
        EXPECT_EQ(ReadFileBytes(target_), QByteArray("the earlier export"));
        EXPECT_EQ(FolderListing(Dir() + QStringLiteral("/out")), QStringList{"report.ods"});
    }

    TfrxZipArchive zip_;
    QString target_;
    QString first_;
    // Adds up over the saves of one test, as nothing sets it back.
    int progress_ = 0;
};

// Sizes are checked for the whole list before the first entry is written, so progress_ stays 0
// though a.txt comes first. 0xFFFFFFFF is refused along with 4 GiB, since zip uses that value to
// mark a Zip64 size.
TEST_F(ZipSaveFailureTest, FilesOf4GiBAreRefusedBeforeAnyIsRead)
{
    for (qint64 size : {qint64(0xFFFFFFFF), qint64(1) << 32}) {
        const QString big = Root() + QStringLiteral("sparse-%1").arg(size);
        MakeFile(Root(), QFileInfo(big).fileName());
        // Sets the length without writing data, so on a file system with sparse files the 4 GiB
        // take hardly any space.
        ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), off_t(size)), 0);
        zip_.AddFile(big);
        EXPECT_EQ(SaveFails<EfrxZipError>(),
                  QStringLiteral("The file \"%1\" is too large for a zip archive (4 GiB or more)").arg(big));
        EXPECT_EQ(progress_, 0) << "a.txt comes first and must not have been written";
        ExpectTargetUnchanged();
        // Drops the large file; otherwise the second round would stop at the first one again and
        // name the wrong path.
        zip_.Clear();
        zip_.AddFile(first_);
    }
}

// AddFile accepted b.txt as a regular file, but it is opened when the archive is saved, so the
// open has to guard against what happened in between.
TEST_F(ZipSaveFailureTest, AFileGoneOrReplacedSinceAddFileRaisesTheOpenError)
{
    const QString second = MakeFile(Root(), QStringLiteral("b.txt"), "second");
    zip_.AddFile(second);
    // Deletion is what makes a file unreadable for root too; a FIFO must not block, a link must
    // not be followed.
    const std::function<void()> replacements[] = {
        [&] { QFile::remove(second); },
        [&] { QFile::remove(second), ::mkfifo(QFile::encodeName(second).constData(), 0600); },
        [&] { QFile::remove(second), ::symlink(QFile::encodeName(first_).constData(), QFile::encodeName(second).constData()); },
    };
    for (const auto &replace : replacements) {
        replace();
        EXPECT_TRUE(SaveFails<EFOpenError>().startsWith(QStringLiteral("Cannot open file \"%1\".").arg(second)));
        ExpectTargetUnchanged();
        // Removes the FIFO or the link itself, not the file the link points to, so first_ survives
        // for the next round.
        QFile::remove(second);
    }
    EXPECT_EQ(progress_, 3); // a.txt each time, then the failure
}

// Offsets in a plain zip have 32 bits and count from the start of the stream, so a small archive
// can fail too if the stream stands far enough along.
TEST_F(ZipSaveFailureTest, AStreamAt4GiBIsRefusedBeforeTheHeaderThatWouldNotFit)
{
    const QString path = Dir() + QStringLiteral("/positioned.bin");
    struct Case {
        qint64 position;
        // In the second case the local header (30), the name "a.txt" (5) and the stored content
        // "first" (5) fill the 40 bytes up to 0xFFFFFFFF. The directory would start right there,
        // which is already refused, and the entry has been written by then.
        const char *message;
        qint64 written; // bytes after position when the error comes
    } cases[] = {
        {qint64(1) << 32, "The zip archive would place its file header at 4 GiB or beyond", 0},
        // The entry fits below, the central directory would not.
        {0xFFFFFFFFLL - 40, "The zip archive would place its central directory at 4 GiB or beyond", 30 + 5 + 5},
    };
    for (const Case &c : cases) {
        TFileStream stream(path, fmCreate);
        stream.SetPosition(c.position);
        EXPECT_EQ(MessageOf<EfrxZipError>([&] { zip_.SaveToStream(&stream); }), QLatin1String(c.message));
        // Moving the position does not lengthen a file, so the first case, refused before any
        // write, leaves size 0.
        EXPECT_EQ(stream.Size(), c.written ? c.position + c.written : 0);
    }
}

TEST_F(ZipSaveFailureTest, SixtyFiveThousandFiveHundredThirtyFiveEntriesAreRefused)
{
    const QString many = Root() + QStringLiteral("many/");
    QDir().mkpath(many);
    // Makes files 1 to 65534, which together with a.txt from SetUp give 65,535 entries, one more
    // than allowed. The 16-bit count could hold that number, but zip reserves 0xFFFF to point to
    // Zip64.
    for (int i = 1; i < 65535; ++i) {
        // The descriptor is closed at once, as so many open files would run into the limit of the
        // process.
        const int fd = ::open(QFile::encodeName(many + QString::number(i)).constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    zip_.AddDir(many);
    ASSERT_EQ(zip_.GetCount(), 65535);
    EXPECT_EQ(SaveFails<EfrxZipError>(), QStringLiteral("A zip archive holds at most 65,534 files; 65535 were given"));
    EXPECT_EQ(progress_, 0);
    ExpectTargetUnchanged();
}

// What AddFile reports, AddDir leaves out without a message: Errors() stays empty. Links are not
// followed, so the link back to the root neither leads into endless descent nor lists real.txt a
// second time.
TEST_F(ZipArchiveTest, FifosAndLinkLoopsInAFolderAreSkipped)
{
    MakeFile(Root(), QStringLiteral("sub/real.txt"), "real");
    const QByteArray root = QFile::encodeName(Root());
    ASSERT_EQ(::mkfifo(root + "sub/fifo", 0600), 0);
    ASSERT_EQ(::symlink(root.constData(), root + "sub/loop"), 0);        // back to the root
    ASSERT_EQ(::symlink(root + "sub/self", root + "sub/self"), 0);        // a link to itself
    ASSERT_EQ(::symlink(root + "sub/real.txt", root + "sub/alias"), 0);   // a link to a file
    TfrxZipArchive zip;
    zip.RootFolder = Root();
    zip.AddDir(Root());
    EXPECT_EQ(zip.GetCount(), 1);
    EXPECT_EQ(zip.Errors().Count(), 0);
    const QString archive = Dir() + QStringLiteral("/skip.zip");
    zip.SaveToFile(archive);
    EXPECT_EQ(EntryNames(WalkZip(archive)), QStringList{"sub/real.txt"});
}

} // namespace
