/*
 * Runs the streams under the workbook writer against memory streams and compares exact bytes,
 * positions and error messages. Some of them wrap another stream: the cache gathers small writes,
 * the proxy shows a window of its inner stream, and the encoders transform what passes through.
 * For these the tests look at the target rather than the wrapper, and often feed the same data in
 * several chunk sizes, since state carried between calls is where results could differ. The tagged
 * reader and writer share one stream, which is rewound between writing and reading.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/CodePages.h"
#include "platform/testmain/ExceptionMessage.h"
#include "report/excel/BlockStream.h"
#include "report/excel/Encoders.h"
#include "report/excel/StorageErrors.h"
#include "report/excel/StreamRW.h"

namespace {

// Takes ints because a braced 0xFF would be a narrowing error for a signed char.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes += char(v);
    return bytes;
}

// ---- TBlockStream -----------------------------------------------------------------------------

TEST(BlockStream, BlocksAndPadding)
{
    // The argument is the power of two of the block size: 9 gives 512 bytes, so 1000 bytes make
    // one full block and one of 488.
    TBlockStream stream(9);
    stream.WriteBuffer(QByteArray(1000, 'x'));
    EXPECT_EQ(stream.GetBlocksCount(), 2);
    EXPECT_EQ(stream.GetBlockSize(0), 512);
    EXPECT_EQ(stream.GetBlockSize(1), 488);
    EXPECT_EQ(stream.GetCurrentBlock(), 1);
    EXPECT_EQ(stream.GetBlockData(1), stream.Memory() + 512);
    stream.EndBlock(0xFF);
    EXPECT_EQ(stream.Size(), 1024);
    EXPECT_EQ(stream.Bytes().mid(1000), QByteArray(24, char(0xFF)));
    // At 1024 the position is already in block 2, although that block has no bytes yet.
    EXPECT_EQ(stream.GetCurrentBlock(), 2);
    // On a block boundary there is nothing to pad, so ending the block twice does not add an empty
    // block.
    stream.EndBlock(0xFF);
    EXPECT_EQ(stream.Size(), 1024);
    stream.Fill(0xAA, 3);
    EXPECT_EQ(stream.Bytes().right(4), Bytes({0xFF, 0xAA, 0xAA, 0xAA}));
}

TEST(BlockStream, ImmAnswersTheBytesJustWritten)
{
    TBlockStream stream(4);
    // Values are stored low byte first. The pointer is used before the next write, so the test
    // does not depend on the memory staying where it is.
    char* value = stream.Imm(0xFFFFFFFE, 4);
    EXPECT_EQ(stream.Bytes(), Bytes({0xFE, 0xFF, 0xFF, 0xFF}));
    value[0] = 0x12;  // patched in place
    // A count below four keeps the low bytes: two bytes of 0x01020304 give 04 03, and one byte
    // gives 04.
    stream.Imm(0x01020304, 2);
    stream.Imm(0x01020304, 1);
    EXPECT_EQ(stream.Bytes(), Bytes({0x12, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x04}));
}

TEST(BlockStream, ValuesOutOfBoundsAreNamed)
{
    struct Case { std::function<void()> call; const char* message; };
    TBlockStream stream(9);
    // 600 bytes fill block 0 and part of block 1, which is why the block cases below name the
    // bounds [0, 1].
    stream.WriteBuffer(QByteArray(600, 'x'));
    const Case cases[] = {
        {[] { TBlockStream s(13); }, "13 is out of bounds [1, 12]"},
        {[] { TBlockStream s(0); }, "0 is out of bounds [1, 12]"},
        {[&] { stream.Fill(0, 0); }, "0 is out of bounds [1, 2147483647]"},
        {[&] { stream.Imm(1, 5); }, "5 is out of bounds [1, 4]"},
        {[&] { stream.Imm(1, 0); }, "0 is out of bounds [1, 4]"},
        {[&] { stream.GetBlockData(2); }, "2 is out of bounds [0, 1]"},
        {[&] { stream.GetBlockSize(-1); }, "-1 is out of bounds [0, 1]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageOf<Exception>(c.call), c.message);
    // The refused Fill and Imm calls must fail before they write anything.
    EXPECT_EQ(stream.Size(), 600);
}

// ---- TCachedStream ----------------------------------------------------------------------------

// A target that takes only `room` bytes in all, like a disk that fills up.
class ShortTarget : public TMemoryStream
{
public:
    explicit ShortTarget(qint64 room) : room_(room) {}
    // A short write is reported through the returned count, without an exception, so the caller
    // has to compare it with what it asked for. The call is counted even when no room is left.
    qint64 Write(const void* buffer, qint64 count) override
    {
        const qint64 n = std::min(count, room_);
        room_ -= n;
        ++writes;
        return TMemoryStream::Write(buffer, n);
    }
    int writes = 0;

private:
    qint64 room_;
};

TEST(CachedStream, CollectsWritesIntoWholeBuffers)
{
    // Created with new because the cache is told to own it and deletes it at the end of the inner
    // block; the target must not be touched after that.
    auto* target = new ShortTarget(1 << 20);
    {
        TCachedStream cached(target, true);
        EXPECT_EQ(cached.GetCacheSize(), 4096);
        for (int i = 0; i < 10000; ++i) {
            const char byte = char(i);
            EXPECT_EQ(cached.Write(&byte, 1), 1);
        }
        // Two full buffers of 4096 bytes have gone out; the other 1808 bytes are still in the
        // cache, so the size change below is refused.
        EXPECT_EQ(target->writes, 2);
        EXPECT_EQ(MessageOf<Exception>([&] { cached.SetCacheSize(100); }),
                  "Changing cache size is allowed only when the cache is empty");
        // Asking for the position is enough to empty the cache, and that makes the following
        // SetCacheSize legal.
        EXPECT_EQ(cached.Seek(0, soCurrent), 10000);  // flushes first
        EXPECT_EQ(target->Size(), 10000);
        cached.SetCacheSize(100);
        cached.WriteBuffer(QByteArray(250, 'z'));
        // With a cache of 100, the 250 bytes send out two full buffers, and 50 stay behind: 10000
        // + 200.
        EXPECT_EQ(target->Size(), 10200);
        EXPECT_EQ(MessageOf<Exception>([&] { char b; cached.Read(&b, 1); }),
                  "TCachedStream does not support reading");
    }  // the destructor writes the last 50 bytes and frees the target
}

TEST(CachedStream, ATargetThatTakesLessRaises)
{
    ShortTarget full(5000);
    // The cache does not own this target. It is declared after the target and so is destroyed
    // first, while the target still exists.
    TCachedStream cached(&full, false);
    cached.WriteBuffer(QByteArray(4096, 'a'));
    // The first buffer used 4096 of the 5000 bytes. Only 904 of the second one fit, and the short
    // count becomes an exception.
    EXPECT_THROW(cached.Write(QByteArray(4096, 'b').constData(), 4096), EWriteError);
    ShortTarget almost(10);
    TCachedStream small(&almost, false);
    // Eleven bytes stay in the cache without an error; the missing byte is noticed at the flush,
    // when the target takes ten.
    small.WriteBuffer(QByteArray(11, 'c'));
    EXPECT_THROW(small.FlushCache(), EWriteError);
    small.WriteBuffer(QByteArray(1, 'd'));
    // Seek flushes as well, so it meets the same full target.
    EXPECT_THROW(small.Seek(0, soBeginning), EWriteError);
}

// ---- TProxyStream -----------------------------------------------------------------------------

QByteArray Numbered(int count)
{
    // Each byte equals its own index, so a value read through a window tells its offset in the
    // inner stream. The count of 200 used here stays below 256, where the values would repeat.
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += char(i);
    return bytes;
}

TEST(ProxyStream, AWindowKeepsReadsAndWritesInside)
{
    TMemoryStream inner;
    inner.WriteBuffer(Numbered(200));
    // An arbitrary position, checked again later: reads and writes through the window must put the
    // inner stream back where it was.
    inner.SetPosition(33);
    TProxyStream window(&inner, 100, 10);
    char buffer[20];
    window.Seek(5, soBeginning);
    // Five of the ten bytes remain after the seek, so a request for 20 is cut to 5.
    EXPECT_EQ(window.Read(buffer, 20), 5);
    EXPECT_EQ(QByteArray(buffer, 5), Bytes({105, 106, 107, 108, 109}));
    EXPECT_EQ(window.Read(buffer, 20), 0);  // at position 10
    EXPECT_EQ(inner.Position(), 33);
    EXPECT_EQ(window.Seek(-3, soEnd), 7);
    // From position 7 three bytes fit, so DEF is dropped and the count says so.
    EXPECT_EQ(window.Write("ABCDEF", 6), 3);
    // Window position 7 is inner offset 107. The literal is split because the letters A to C would
    // otherwise be read as more hex digits of the escape.
    EXPECT_EQ(inner.Bytes().mid(106, 6), QByteArray("\x6a" "ABC" "\x6e\x6f", 6));
    // The write left the position at 10, and 10 - 20 is kept as -10. Reading there gives no bytes
    // instead of reaching in front of the window.
    EXPECT_EQ(window.Seek(-20, soCurrent), -10);  // not clamped
    EXPECT_EQ(window.Read(buffer, 1), 0);
    EXPECT_EQ(window.Size(), 10);
    EXPECT_EQ(inner.Position(), 33);
}

TEST(ProxyStream, AWindowOnAWindowStopsAtTheOuterEnd)
{
    TMemoryStream inner;
    inner.WriteBuffer(Numbered(200));
    TProxyStream outer(&inner, 100, 10);
    struct Case { qint32 offset; qint32 size; qint32 innerOffset; qint32 innerSize; };
    const Case cases[] = {
        {4, 20, 104, 6},  // cut to what remains of the outer window
        {2, 3, 102, 3},   // inside: as asked
        {10, 5, 110, 0},  // at the outer end: empty
        {15, 5, 115, 0},
        {-5, 8, 95, 0},   // before the outer window
    };
    for (const Case& c : cases) {
        TProxyStream nested(&outer, c.offset, c.size);
        // A window on a window refers straight to the innermost stream, so its offset is the sum
        // of both: 100 + 4 = 104.
        EXPECT_EQ(nested.InnerStream(), &inner);
        EXPECT_EQ(nested.GetWindowOffset(), c.innerOffset);
        EXPECT_EQ(nested.GetWindowSize(), c.innerSize);
    }
    TProxyStream nested(&outer, 4, 20);
    char buffer[20];
    EXPECT_EQ(nested.Read(buffer, 20), 6);
    EXPECT_EQ(QByteArray(buffer, 6), Bytes({104, 105, 106, 107, 108, 109}));
    nested.SetPosition(0);
    EXPECT_EQ(nested.Write(QByteArray(20, '!').constData(), 20), 6);
    // The bytes 103 and 110 on both sides of the outer window's tail are untouched.
    EXPECT_EQ(inner.Bytes().mid(103, 8), QByteArray("\x67!!!!!!\x6e", 8));
}

// ---- TFmtStream -------------------------------------------------------------------------------

TEST(FmtStream, LinesIndentedAndInTheirEncodings)
{
    TMemoryStream out;
    TFmtStream fmt(&out, false);
    fmt.Puts(QStringLiteral("plain"));  // not formatted: the text alone
    fmt.Formatted = true;
    fmt.IncIndent(2);
    fmt.Puts(QStringLiteral("Привет"));
    fmt.PutsA(QStringLiteral("Привет €"));
    // Takes back the earlier indent, since the count is relative; the next line starts at the
    // margin.
    fmt.IncIndent(-2);
    fmt.Puts(QStringLiteral("%d-%s"), {7, QStringLiteral("x")});
    // The Raw calls add neither indent nor line end even when formatting is on, so an empty text
    // leaves no trace.
    fmt.PutsRaw(QString());
    fmt.PutsRawA(QStringLiteral("%s;"), {QStringLiteral("ё")});
    fmt.PutsRaw(QStringLiteral("ё"));
    const int ansi = SystemAnsiCodePage();
    // Puts and PutsRaw write UTF-8, while the variants ending in A write the system's ANSI code
    // page, so both encodings stand in one output.
    const QByteArray expected = "plain  " + QStringLiteral("Привет").toUtf8() + "\r\n  "
                                + UnicodeToCodePage(QStringLiteral("Привет €"), ansi) + "\r\n7-x\r\n"
                                + UnicodeToCodePage(QStringLiteral("ё;"), ansi) + QStringLiteral("ё").toUtf8();
    EXPECT_EQ(out.Bytes(), expected);
    EXPECT_THROW(fmt.Seek(0, soBeginning), EStreamError);
}

// ---- encoders ---------------------------------------------------------------------------------

QByteArray Base64(const QByteArray& data, int chunk)
{
    TMemoryStream out;
    {
        // The inner block matters: the destructor writes the last incomplete group with its
        // padding, so the output is read after it.
        TBase64Encoder encoder(&out);
        for (int i = 0; i < data.size(); i += chunk)
            encoder.WriteBuffer(data.constData() + i, std::min<qint64>(chunk, data.size() - i));
    }
    return out.Bytes();
}

TEST(Encoders, Base64InAnyChunksEqualsOneCall)
{
    struct Case { QByteArray data; QByteArray text; };
    const Case cases[] = {
        {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""},
        {"abcd", "YWJjZA=="}, {Bytes({0xFB, 0xFF, 0xBF}), "+/+/"},
    };
    // Chunks of 1 and 2 split the groups of three bytes, so the encoder has to carry the rest over
    // to the next call.
    for (const Case& c : cases)
        for (int chunk : {1, 2, 3, 100})
            EXPECT_EQ(Base64(c.data, chunk), c.text) << c.data.toHex().constData() << " by " << chunk;
    TMemoryStream out;
    TBase64Encoder encoder(&out);
    encoder.WriteBuffer("ab", 2);
    encoder.Finalise();
    // A second call must not write the padded group again.
    encoder.Finalise();
    EXPECT_EQ(out.Bytes(), "YWI=");
    EXPECT_EQ(encoder.This(), &encoder);
}

TEST(Encoders, HexAndLines)
{
    TMemoryStream hex;
    THexEncoder encoder(&hex);
    // The result counts the bytes taken in, not the four characters written.
    EXPECT_EQ(encoder.Write(Bytes({0x00, 0xAB}).constData(), 2), 2);
    EXPECT_EQ(hex.Bytes(), "00ab");

    struct Case { int length; QByteArray data; QByteArray lines; };
    const Case cases[] = {
        {4, "abcdefghij", "abcd\r\nefgh\r\nij"},
        {4, "abcdefgh", "abcd\r\nefgh\r\n"},  // the last byte completes a line
        {1, "xy", "x\r\ny\r\n"},
    };
    // The separator follows as soon as a line is full, not when the next byte arrives, and the
    // position within the line survives between calls.
    for (const Case& c : cases)
        for (int chunk : {1, 3, 64}) {
            TMemoryStream out;
            TLineSplitter splitter(&out, c.length, "\r\n");
            for (int i = 0; i < c.data.size(); i += chunk)
                splitter.WriteBuffer(c.data.constData() + i, std::min<qint64>(chunk, c.data.size() - i));
            EXPECT_EQ(out.Bytes(), c.lines) << c.data.constData() << " by " << chunk;
        }
    TMemoryStream out;
    EXPECT_THAT(MessageOf<EAssertionFailed>([&] { TLineSplitter s(&out, 4, QByteArray()); }).toStdString(),
                ::testing::HasSubstr("This class is useless for empty separators"));
}

TEST(Encoders, WriteOnlyStreamsRefuseReadingEachInItsWay)
{
    TMemoryStream out;
    TBase64Encoder base64(&out);
    THexEncoder hex(&out);
    TLineSplitter lines(&out, 76, "\r\n");
    char b;
    const QString message = "This stream is write-only";
    try {
        base64.Read(&b, 1);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), message);
        // The handler also accepts derived classes, so the name is compared to make sure it is the
        // plain base class.
        EXPECT_EQ(e.ClassName(), "Exception");
    }
    EXPECT_EQ(MessageOf<ENotImplemented>([&] { hex.Read(&b, 1); }), message);
    EXPECT_EQ(MessageOf<ENotSupportedException>([&] { lines.Read(&b, 1); }), message);
}

// ---- TStreamRW --------------------------------------------------------------------------------

TEST(StreamRW, TaggedValuesComeBackAndTagsAreChecked)
{
    TMemoryStream stream;
    TStreamRW writer(&stream, true);
    writer.WriteBool(true);
    writer.WriteInt(-2);
    writer.WriteExt(1.0);
    writer.WriteStr(QStringLiteral("Жa"));
    writer.WriteStr(QString());
    // Each value is a four-byte tag and its payload: one byte for a bool, four for an int, ten for
    // an extended, and for a string a 16-bit count of UTF-16 units followed by the units.
    EXPECT_EQ(stream.Bytes().toHex(),
              QByteArray("81739231" "01"
                         "e06c75de" "feffffff"
                         "b228a311" "0000000000000080ff3f"
                         "89f3bc71" "0200" "1604" "6100"
                         "89f3bc71" "0000"));
    stream.SetPosition(0);
    TStreamRW reader(&stream, true);
    EXPECT_TRUE(reader.ReadBool());
    EXPECT_EQ(reader.ReadInt(), -2);
    EXPECT_EQ(reader.ReadExt(), 1.0);
    EXPECT_EQ(reader.ReadStr(), QStringLiteral("Жa"));
    EXPECT_EQ(reader.ReadStr(), QString());
    EXPECT_THROW(reader.ReadInt(), EReadError);  // nothing left
    stream.SetPosition(0);
    // The stream starts with a bool, whose tag is not the one of an int.
    EXPECT_EQ(MessageOf<Exception>([&] { reader.ReadInt(); }), "Incorrect data type");
}

TEST(StreamRW, UntaggedValuesAreTheirPayloadAlone)
{
    TMemoryStream stream;
    TStreamRW plain(&stream, false);
    plain.WriteInt(0x12345678);
    EXPECT_EQ(stream.Bytes(), Bytes({0x78, 0x56, 0x34, 0x12}));
    stream.SetPosition(0);
    TStreamRW secure(&stream, true);
    // The first four payload bytes are taken for a tag and do not match.
    EXPECT_EQ(MessageOf<Exception>([&] { secure.ReadInt(); }), "Incorrect data type");
    // Four bytes that happen to be the tag pass the check.
    stream.Clear();
    plain.WriteInt(qint32(TStreamRW::GetIntType()));
    plain.WriteInt(5);
    stream.SetPosition(0);
    EXPECT_EQ(secure.ReadInt(), 5);
    EXPECT_EQ(MessageOf<Exception>([] { TStreamRW rw(nullptr, false); }), "Invalid stream");
}

TEST(StreamRW, AStringTooLongForItsCountWritesNothing)
{
    TMemoryStream stream;
    TStreamRW writer(&stream, true);
    writer.WriteStr(QString(65535, QChar('x')));
    // 65535 is the largest value of the 16-bit count: 4 bytes of tag, 2 of count and two for each
    // character.
    EXPECT_EQ(stream.Size(), 4 + 2 + 2 * 65535);
    EXPECT_THROW(writer.WriteStr(QString(65536, QChar('x'))), Exception);
    // The length is checked before the tag goes out, so a refused string leaves no half record
    // behind.
    EXPECT_EQ(stream.Size(), 4 + 2 + 2 * 65535);
}

} // namespace
