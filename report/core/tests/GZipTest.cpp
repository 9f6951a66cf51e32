/*
 * Checks that the gzip and zlib functions and streams give back what went in, write the expected
 * bytes and raise on damaged input. Small helpers turn the stream functions into calls from byte
 * array to byte array, and repeatable sample data feeds them. The gzip format here carries the
 * Adler-32 of the data in the header's time field, and reading depends on it, so a gzip file with
 * an ordinary time there is refused. Two tests exchange files with outside tools and are skipped
 * where a tool they need is missing.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "platform/rtl/Streams.h"
#include "platform/testmain/ExceptionMessage.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"
#include "report/core/GZip.h"
#include "report/core/Utils.h"

namespace {

// Takes int values so that bytes above 0x7F can be listed directly; as a list of char they would
// be narrowing errors where char is signed.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

QByteArray Compress(const QByteArray &data, TfrxCompressionLevel level, const QString &name = {})
{
    TMemoryStream source;
    source.WriteBuffer(data);
    TMemoryStream dest;
    // The source still stands at its end after the write, so the tests also rely on
    // frxCompressStream taking the data from the start by itself.
    frxCompressStream(&source, &dest, level, name);
    return dest.Bytes();
}

QByteArray Decompress(const QByteArray &gzip, QString *name = nullptr)
{
    TMemoryStream source;
    source.WriteBuffer(gzip);
    // Unlike the other helpers this one must rewind: frxDecompressStream reads from the source's
    // current position, which is the end after the write.
    source.SetPosition(0);
    TMemoryStream dest;
    const QString stored = frxDecompressStream(&source, &dest);
    if (name)
        *name = stored;
    return dest.Bytes();
}

QByteArray Deflate(const QByteArray &data, TfrxCompressionLevel level)
{
    TMemoryStream source;
    source.WriteBuffer(data);
    TMemoryStream dest;
    frxDeflateStream(&source, &dest, level);
    return dest.Bytes();
}

QByteArray Inflate(const QByteArray &zlib)
{
    TMemoryStream source;
    source.WriteBuffer(zlib);
    TMemoryStream dest;
    // No rewind here: the round trips expect frxInflateStream to start at the beginning of the
    // source wherever it stands.
    frxInflateStream(&source, &dest);
    return dest.Bytes();
}

// Text with repeats and some noise, so that every level has work to do.
QByteArray Sample(qsizetype size, quint32 seed)
{
    // The same size and seed give the same bytes, so a test can call Sample again for the expected
    // data instead of keeping it.
    QRandomGenerator random(seed);
    QByteArray data;
    data.reserve(size);
    while (data.size() < size) {
        if (random.bounded(4) == 0)
            data.append(char(random.bounded(256)));
        else
            data.append("Kiln 3 drying 12,5 %; ");
    }
    // The phrase is 22 bytes long, so the last append can overshoot the size by up to 21 bytes.
    data.truncate(size);
    return data;
}

TEST(ReportGZip, KnownBytes)
{
    // After the four bytes of magic, method and flags comes the Adler-32 of "abc", 0x024D0127,
    // high byte first. The name follows the ten-byte header with a closing zero, then the deflate
    // data, and last the CRC-32 and the length 3, both low byte first.
    EXPECT_EQ(Compress("abc", gzDefault, QStringLiteral("x")),
              Bytes({0x1F, 0x8B, 0x08, 0x08, 0x02, 0x4D, 0x01, 0x27, 0x00, 0x00, 0x78, 0x00, 0x4B,
                     0x4C, 0x4A, 0x06, 0x00, 0xC2, 0x41, 0x24, 0x35, 0x03, 0x00, 0x00, 0x00}));
    QString name;
    EXPECT_EQ(Decompress(Compress("abc", gzDefault, QStringLiteral("x")), &name), QByteArray("abc"));
    EXPECT_EQ(name, QStringLiteral("x"));
    // Without a name the name is "1".
    const QByteArray unnamed = Compress("abc", gzMax);
    // The name begins at offset 10, right after the fixed header. The explicit length 2 keeps the
    // closing zero in the comparison.
    EXPECT_EQ(unnamed.mid(10, 2), QByteArray("1\0", 2));
    EXPECT_EQ(Decompress(unnamed, &name), QByteArray("abc"));
    EXPECT_EQ(name, QStringLiteral("1"));

    // The zlib format: header by level, an empty final block, Adler-32 of nothing.
    EXPECT_EQ(Deflate({}, gzDefault), Bytes({0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    // The second header byte holds the level class and check bits that make both bytes a multiple
    // of 31: 0x78DA is 30938, or 31 * 998.
    EXPECT_EQ(Deflate({}, gzMax).left(2), Bytes({0x78, 0xDA}));
    EXPECT_EQ(Deflate({}, gzFastest).left(2), Bytes({0x78, 0x01}));
    // Level 0 stores the bytes as they are.
    EXPECT_EQ(Deflate("abc", gzNone), Bytes({0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c',
                                             0x02, 0x4D, 0x01, 0x27}));
}

TEST(ReportGZip, RoundTripsAtEveryLevelAndSize)
{
    // A stored deflate block holds at most 65535 bytes, so the sizes around 65536 make level 0 go
    // from one block to two. Size 0 covers empty input.
    for (qsizetype size : {0, 1, 1000, 65535, 65536, 65537, 300000}) {
        const QByteArray data = Sample(size, quint32(size));
        for (TfrxCompressionLevel level : {gzNone, gzFastest, gzDefault, gzMax}) {
            const QByteArray zlib = Deflate(data, level);
            EXPECT_EQ(Inflate(zlib), data) << size << " level " << level;
            EXPECT_EQ(ZDecompress(zlib), data);
            EXPECT_EQ(ZDecompress(zlib, 7), data);
            // The cast carries the level over by its number. The round trip would hold at another
            // level too, so it doesn't prove that the two enums agree.
            EXPECT_EQ(ZDecompress(ZCompress(data, TZCompressionLevel(level))), data);
            QString name;
            EXPECT_EQ(Decompress(Compress(data, level, QStringLiteral("Process 7.fp3")), &name), data);
            EXPECT_EQ(name, QStringLiteral("Process 7.fp3"));
        }
    }
    // Highly compressible data makes the whole-buffer reader grow many times.
    const QByteArray zeros(3 << 20, '\0');
    // 3 << 20 is 3145728 zeros, which deflate shrinks roughly a thousandfold, so the compressed
    // size says little about the room needed.
    EXPECT_EQ(ZDecompress(ZCompress(zeros)), zeros);
}

TEST(ReportGZip, WrittenAtTheDestinationsPosition)
{
    TMemoryStream source;
    source.WriteBuffer(QByteArray("data"));
    TMemoryStream dest;
    dest.WriteBuffer(QByteArray("HEAD"));
    frxCompressStream(&source, &dest, gzDefault, QStringLiteral("n"));
    EXPECT_EQ(dest.Bytes().left(4), QByteArray("HEAD"));
    // The bytes behind the lead must equal those written to an empty stream: the output doesn't
    // depend on where it starts.
    EXPECT_EQ(dest.Bytes().mid(4), Compress("data", gzDefault, QStringLiteral("n")));
    // Skips the four bytes of "HEAD", since reading begins at the current position.
    dest.SetPosition(4);
    TMemoryStream out;
    EXPECT_EQ(frxDecompressStream(&dest, &out), QStringLiteral("n"));
    EXPECT_EQ(out.Bytes(), QByteArray("data"));
}

TEST(ReportGZip, DamagedGzipRaises)
{
    const QByteArray good = Compress(Sample(5000, 1), gzDefault, QStringLiteral("name.fr3"));
    // Every truncation: inside the header, the name, the data and the trailer.
    for (qsizetype n = 0; n < good.size() - 8; ++n)
        EXPECT_NE(MessageOf<EZDecompressionError>([&] { Decompress(good.left(n)); }), NoException) << n;

    struct Case { const char *what; QByteArray bytes; const char *error; };
    QByteArray badMagic = good;
    badMagic[1] = 'x';
    QByteArray notDeflate = good;
    // Byte 2 is the compression method; 8 means deflate.
    notDeflate[2] = 7;
    QByteArray extraField = good;
    // Byte 3 holds the flags. The name bit 0x08 stays set, so the added bit 0x04 for an extra
    // field is the sole change; the comment case does the same with 0x10.
    extraField[3] = 0x08 | 0x04;
    QByteArray comment = good;
    comment[3] = 0x08 | 0x10;
    QByteArray flipped = good;
    // The header takes 10 bytes and "name.fr3" with its zero 9, so the deflate data starts at 19
    // and offset 40 lies well inside it.
    flipped[40] = char(flipped[40] ^ 0x55);
    QByteArray otherTime = good;
    // Byte 5 belongs to the time field at 4 to 7. Data and CRC-32 stay intact, so nothing but the
    // Adler-32 comparison can notice this change.
    otherTime[5] = char(otherTime[5] ^ 1);
    // The cuts follow the same layout: 15 bytes end inside the name, 19 right behind it. The case
    // of seven trailing bytes has no name and is one byte short of the eight that CRC-32 and
    // length take.
    const Case cases[] = {
        {"empty", {}, "data error"},
        {"magic only", good.left(4), "data error"},
        {"name without its end", good.left(15), "data error"},
        {"header and name only", good.left(19), "data error"},
        {"seven trailing bytes", Bytes({0x1F, 0x8B, 8, 0, 0, 0, 0, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7}), "data error"},
        {"wrong magic", badMagic, "data error"},
        {"not deflate", notDeflate, "data error"},
        {"extra field", extraField, "data error"},
        {"comment", comment, "data error"},
        {"flipped data byte", flipped, "data error"},
        {"time field is no Adler-32", otherTime, "data error"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MessageOf<EZDecompressionError>([&] { Decompress(c.bytes); }), QString::fromLatin1(c.error))
            << c.what;
}

TEST(ReportGZip, DamagedZlibRaises)
{
    const QByteArray good = Deflate(Sample(100000, 2), gzDefault);
    // Tries each length up to 64, where header and first block begin, then steps by 97 to keep the
    // run short. Input that ends too early, even an empty one, is a "buffer error", while wrong
    // content is a "data error".
    for (qsizetype n = 0; n < good.size(); n += (n < 64 ? 1 : 97)) {
        EXPECT_EQ(MessageOf<EZDecompressionError>([&] { Inflate(good.left(n)); }), QStringLiteral("buffer error")) << n;
        EXPECT_EQ(MessageOf<EZDecompressionError>([&] { ZDecompress(good.left(n)); }),
                  QStringLiteral("buffer error"))
            << n;
    }
    QByteArray badHeader = good;
    // The low four bits of the first byte name the method, and 7 is not deflate's 8.
    badHeader[0] = 0x77;
    QByteArray badAdler = good;
    // Changes the last byte of the closing Adler-32, so the data itself still inflates and the
    // error must come from the final check.
    badAdler[good.size() - 1] = char(badAdler[good.size() - 1] ^ 1);
    // A preset dictionary is never given: such a stream is as unreadable as a corrupt one.
    const QByteArray dictionary = Bytes({0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00, 0, 0, 0, 1});
    // In the dictionary stream, bit 0x20 of 0xBB announces the dictionary. 0x78BB is 30907, or 31
    // * 997, so the header check passes and the dictionary itself is what gets refused.
    for (const QByteArray &bad : {badHeader, badAdler, dictionary}) {
        EXPECT_EQ(MessageOf<EZDecompressionError>([&] { Inflate(bad); }), QStringLiteral("data error"));
        EXPECT_EQ(MessageOf<EZDecompressionError>([&] { ZDecompress(bad); }), QStringLiteral("data error"));
    }
}

TEST(ReportGZip, CompressionStreamUse)
{
    TMemoryStream dest;
    dest.WriteBuffer(QByteArray("XY"));
    {
        TZCompressionStream z(&dest, zcMax);
        EXPECT_EQ(z.GetCompressionRate(), 0);
        const QByteArray data(10000, 'a');
        z.WriteBuffer(data);
        // Seeking by 0 from the current position is a query: it returns the count of uncompressed
        // bytes written so far.
        EXPECT_EQ(z.Seek(0, soCurrent), 10000);
        char c;
        // Written as try and catch because the message is checked as well as the type.
        try {
            z.Read(&c, 1);
            ADD_FAILURE();
        } catch (const EZCompressionError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid ZStream operation!"));
        }
        EXPECT_THROW(z.Seek(0, soBeginning), EZCompressionError);
        EXPECT_THROW(z.Seek(1, soCurrent), EZCompressionError);
        // Moving the destination in between does not disturb the output.
        dest.SetPosition(0);
        // If the stream wrote wherever the destination stands, this output would land on "XY" at
        // position 0.
        z.WriteBuffer(data);
        // Completes the compressed data, so the rate below covers the whole output.
        z.Finish();
        EXPECT_GT(z.GetCompressionRate(), 99);
    }
    EXPECT_EQ(dest.Bytes().left(2), QByteArray("XY"));
    EXPECT_EQ(ZDecompress(dest.Bytes().mid(2)), QByteArray(20000, 'a'));
}

TEST(ReportGZip, DecompressionStreamUse)
{
    const QByteArray data = Sample(200000, 3);
    TMemoryStream source;
    source.WriteBuffer(QByteArray("lead"));
    source.WriteBuffer(ZCompress(data));
    // Taken before "tail" is written, to check later that reading ahead doesn't leave the source
    // too far on.
    const qint64 endOfData = source.Position();
    source.WriteBuffer(QByteArray("tail"));
    source.SetPosition(4);

    TZDecompressionStream z(&source);
    int progress = 0;
    z.OnProgress = [&](TObject *) { ++progress; };
    QByteArray first(10, '\0');
    z.ReadBuffer(first.data(), 10);
    EXPECT_EQ(first, data.left(10));
    // Forward seeks work by position in the uncompressed data: 10 bytes read plus 1000 gives 1010.
    EXPECT_EQ(z.Seek(1000, soCurrent), 1010);
    EXPECT_EQ(z.Seek(5000, soBeginning), 5000);
    // Going back is refused except to the very start, and from the end no offset but 0 is taken.
    EXPECT_THROW(z.Seek(10, soBeginning), EZDecompressionError);
    EXPECT_THROW(z.Seek(-1, soCurrent), EZDecompressionError);
    EXPECT_THROW(z.Seek(1, soEnd), EZDecompressionError);
    QByteArray next(10, '\0');
    z.ReadBuffer(next.data(), 10);
    // The refused seeks must leave the position at 5000.
    EXPECT_EQ(next, data.mid(5000, 10));
    // The uncompressed size isn't stored in a zlib stream, so finding the end means decompressing
    // up to it.
    EXPECT_EQ(z.Seek(0, soEnd), data.size());
    EXPECT_TRUE(z.Ended());
    EXPECT_GT(progress, 0);
    // The source stands right behind the compressed data.
    EXPECT_EQ(source.Position(), endOfData);
    char c;
    // Reading at the end returns 0 bytes instead of raising.
    EXPECT_EQ(z.Read(&c, 1), 0);

    // Back to the start of the compressed data, wherever that was in the source.
    EXPECT_EQ(z.Seek(0, soBeginning), 0);
    QByteArray all(data.size(), '\0');
    z.ReadBuffer(all.data(), all.size());
    EXPECT_EQ(all, data);
    EXPECT_THROW(z.Write("x", 1), EZDecompressionError);
}

// ---- other tools ----------------------------------------------------------------------------

// Python checks every case in one run: <k>.raw is the data, <k>.gz and <k>.zlib what we wrote.
const char *PythonReader = R"(
import gzip, sys, zlib, os
folder, count = sys.argv[1], int(sys.argv[2])
for k in range(count):
    base = os.path.join(folder, str(k))
    raw = open(base + '.raw', 'rb').read()
    with gzip.open(base + '.gz') as f:
        assert f.read() == raw, 'gzip ' + str(k)
    assert zlib.decompress(open(base + '.zlib', 'rb').read()) == raw, 'zlib ' + str(k)
print('checked', count)
)";

TEST(ReportGZip, OtherToolsReadOurStreams)
{
    const QString python = Tool("python3");
    const QString gzip = Tool("gzip");
    if (python.isEmpty() || gzip.isEmpty())
        GTEST_SKIP() << "python3 or gzip missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int k = 0;
    // With -t gzip tests the files named after it without unpacking them to disk.
    QStringList gzipArgs{QStringLiteral("-t")};
    for (qsizetype size : {0, 3, 70000}) {
        const QByteArray data = Sample(size, 7);
        for (TfrxCompressionLevel level : {gzNone, gzFastest, gzDefault, gzMax}) {
            const QString base = dir.filePath(QString::number(k++));
            // A fatal failure inside a helper function returns from that helper alone; the macro
            // makes the test stop too.
            ASSERT_NO_FATAL_FAILURE(WriteFileBytes(base + QStringLiteral(".raw"), data));
            ASSERT_NO_FATAL_FAILURE(
                WriteFileBytes(base + QStringLiteral(".gz"), Compress(data, level, QStringLiteral("report.fp3"))));
            ASSERT_NO_FATAL_FAILURE(WriteFileBytes(base + QStringLiteral(".zlib"), Deflate(data, level)));
            gzipArgs << base + QStringLiteral(".gz");
        }
    }
    RunTool(gzip, gzipArgs);
    // Three sizes at four levels number the files 0 to 11, so 11 is the 70000 bytes at gzMax.
    EXPECT_EQ(RunTool(gzip, {QStringLiteral("-dc"), dir.filePath(QStringLiteral("11.gz"))}), Sample(70000, 7));
    // The script stops at the first failed assert, so the closing line with its count shows that
    // it got through all 12 cases.
    EXPECT_EQ(RunTool(python, {QStringLiteral("-c"), QString::fromLatin1(PythonReader), dir.path(), QString::number(k)}),
              QByteArray("checked 12\n"));
}

// Python writes, per data file <k>.raw, <k>.<level>.zlib, <k>.<level>.adler.gz (the Adler-32 in the
// time field, a name) and <k>.<level>.time.gz (a real time).
const char *PythonWriter = R"(
import gzip, io, struct, sys, zlib, os
folder, count = sys.argv[1], int(sys.argv[2])
for k in range(count):
    base = os.path.join(folder, str(k))
    data = open(base + '.raw', 'rb').read()
    for level in (0, 1, 6, 9):
        open('%s.%d.zlib' % (base, level), 'wb').write(zlib.compress(data, level))
        mtime = struct.unpack('<I', struct.pack('>I', zlib.adler32(data)))[0]
        buf = io.BytesIO()
        with gzip.GzipFile(filename='named.fr3', mode='wb', fileobj=buf, compresslevel=level, mtime=mtime) as f:
            f.write(data)
        open('%s.%d.adler.gz' % (base, level), 'wb').write(buf.getvalue())
        open('%s.%d.time.gz' % (base, level), 'wb').write(gzip.compress(data, level, mtime=1700000000))
)";

TEST(ReportGZip, WeReadOtherToolsStreams)
{
    const QString python = Tool("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qsizetype sizes[] = {0, 5, 100000};
    for (int k = 0; k < 3; ++k)
        ASSERT_NO_FATAL_FAILURE(WriteFileBytes(dir.filePath(QStringLiteral("%1.raw").arg(k)), Sample(sizes[k], 11)));
    RunTool(python, {QStringLiteral("-c"), QString::fromLatin1(PythonWriter), dir.path(), QStringLiteral("3")});
    for (int k = 0; k < 3; ++k) {
        const QByteArray data = Sample(sizes[k], 11);
        // These levels must match the ones in PythonWriter, as they are part of the file names.
        for (int level : {0, 1, 6, 9}) {
            const QString base = dir.filePath(QStringLiteral("%1.%2").arg(k).arg(level));
            EXPECT_EQ(Inflate(ReadFileBytes(base + QStringLiteral(".zlib"))), data) << k << " level " << level;
            QString name;
            // Gzip stores the time low byte first, so the script swaps the bytes of the Adler-32
            // beforehand and they land in the file high byte first, as our reader expects.
            EXPECT_EQ(Decompress(ReadFileBytes(base + QStringLiteral(".adler.gz")), &name), data);
            EXPECT_EQ(name, QStringLiteral("named.fr3"));
            // A real time where the Adler-32 should be: the check fails.
            const QByteArray timed = ReadFileBytes(base + QStringLiteral(".time.gz"));
            EXPECT_EQ(MessageOf<EZDecompressionError>([&] { Decompress(timed); }), QStringLiteral("data error"));
        }
    }
}

} // namespace
