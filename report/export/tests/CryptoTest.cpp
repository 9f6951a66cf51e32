/*
 * Checks digests, AES, RC4 and the CMWC generator by comparing their output with published values
 * and with what python3 and openssl compute for the same input. Small helpers turn hex into bytes,
 * run one hash, chain AES blocks or lay bare an RC4 key stream, and the tests compare the results
 * as hex or raw bytes. Random input comes from generators with fixed seeds, so a failing run can
 * be repeated with the same bytes. Where an outside tool is needed, its path is asked for first
 * and the test is skipped when that path is empty.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <thread>

#include "platform/rtl/Streams.h"
#include "platform/testmain/ExceptionMessage.h"
#include "platform/testmain/TestFiles.h"
#include "platform/testmain/TestTools.h"
#include "report/export/Crypto.h"
#include "report/export/PDFCipher.h"

namespace {

// fromHex passes over characters that are not hex digits without an error, so a mistyped vector
// gives shorter or shifted bytes rather than a failure here.
QByteArray Bytes(const QByteArray &hex)
{
    return QByteArray::fromHex(hex);
}

// The buffer takes its length from the object itself, because a digest buffer of another length is
// an assertion failure. To hash another message with the same object, call Reset first, as
// StandardVectors does.
QByteArray Digest(TCryptoHash &hash)
{
    QByteArray digest(hash.DigestSize(), '\0');
    hash.GetDigest(digest.data(), int(digest.size()));
    return digest;
}

// Makes one object only to learn the digest size and lets the static Hash do the work with
// another. Create gives null for a name it does not know, so callers may pass only the exact names
// of the four functions.
QByteArray HashOf(const char *name, const QByteArray &data)
{
    QByteArray digest(TCryptoHash::Create(QString::fromLatin1(name))->DigestSize(), '\0');
    TCryptoHash::Hash(QString::fromLatin1(name), digest.data(), int(digest.size()), data);
    return digest;
}

// One draw per byte, each from 0 to 255. The bytes depend on the seed and on every draw made
// before, so moving or adding a call changes all data drawn after it.
QByteArray RandomBytes(QRandomGenerator &random, qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// ---- digests ----------------------------------------------------------------------------------

struct Vector
{
    const char *name;
    QByteArray message;
    // Lower-case hex, because it is compared as text with toHex, which writes lower case.
    const char *hex;
};

// 80 bytes, which is more than one 64-byte chunk. This and MillionA must stay above Vectors:
// objects of one source file are initialised in the order they are defined, and Vectors copies
// both.
const QByteArray Digits80 = QByteArray("1234567890").repeated(8);
// 1000000 / 64 = 15625 exactly, so the message ends on a chunk boundary and the padding falls into
// a chunk of its own.
const QByteArray MillionA(1000000, 'a');

const Vector Vectors[] = {
    // RFC 1321, appendix A.5
    {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"MD5", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"MD5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"MD5", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"MD5", Digits80, "57edf4a22be3c955ac49da2e2107b67a"},
    // FIPS 180
    {"SHA1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"SHA1", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"SHA1", MillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    // The Whirlpool standard's test vectors
    {"Whirlpool", "",
     "19fa61d75522a4669b44e39c1d2e1726c530232130d407f89afee0964997f7a73e83be698b288febcf88e3e03c4f0757ea8964e59b63d937"
     "08b138cc42a66eb3"},
    {"Whirlpool", "a",
     "8aca2602792aec6f11a67206531fb7d7f0dff59413145e6973c45001d0087b42d11bc645413aeff63a42391a39145a591a92200d560195e5"
     "3b478584fdae231a"},
    {"Whirlpool", "abc",
     "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c7181eebdb6c57e277d0e34957114cbd6c797fc9d95d8b582"
     "d225292076d4eef5"},
    {"Whirlpool", "message digest",
     "378c84a4126e2dc6e56dcc7458377aac838d00032230f53ce1f5700c0ffb4d3b8421557659ef55c106b4b52ac5a4aaa692ed920052838f33"
     "62e86dbd37a8903e"},
    {"Whirlpool", "abcdefghijklmnopqrstuvwxyz",
     "f1d754662636ffe92c82ebb9212a484a8d38631ead4238f5442ee13b8054e41b08bf2a9251c30b6a0b8aae86177ab4a6f68f673e7207865d"
     "5d9819a3dba4eb3b"},
    {"Whirlpool", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "dc37e008cf9ee69bf11f00ed9aba26901dd7c28cdec066cc6af42e40f82f3a1e08eba26629129d8fb7cb57211b9281a65517cc879d7b9621"
     "42c65f5a7af01467"},
    {"Whirlpool", Digits80,
     "466ef18babb0154d25b9d38a6414f5c08784372bccb204d6549c4afadb6014294d5bd8df2a6c44e538cd047b2681a51a2c60481e88c5a20b"
     "2c2a80cf3a9a083b"},
    {"Whirlpool", "abcdbcdecdefdefgefghfghighijhijk",
     "2a987ea40f917061f5d6f0a0e4644f488a7a5a52deee656207c562f988e95c6916bdc8031bc5be1b7b947639fe050b56939baaa0adff9ae6"
     "745b7b181c3be3fd"},
    {"Whirlpool", MillionA,
     "0c99005beb57eff50a7cf005560ddf5d29057fd86b20bfd62deca0f1ccea4af51fc15490eddc47af32bb2b66c34ff9ad8c6008ad677f7712"
     "6953b226e4ed8b01"},
    {"Jenkins", "", "48c7df83"},  // 0x83DFC748, low byte first
};

// Each vector is hashed twice: in one call through HashOf, then through an object that has already
// given a digest and been reset. The second way shows whether Reset leaves anything behind.
TEST(CryptoHash, StandardVectors)
{
    for (const Vector &v : Vectors) {
        // A function name stands in the table several times, so the message length is added to
        // tell which row failed.
        SCOPED_TRACE(std::string(v.name) + " of " + std::to_string(v.message.size()) + " bytes");
        EXPECT_EQ(HashOf(v.name, v.message).toHex(), QByteArray(v.hex));
        // The same object hashes a second message after Reset, here fed byte by byte.
        auto hash = TCryptoHash::Create(QString::fromLatin1(v.name));
        // The digest is taken and thrown away so that Reset has a finished object to bring back,
        // not one that is still new.
        Digest(*hash);
        hash->Reset();
        // Of the table's messages only MillionA is this long; the next longest has 80 bytes. It
        // goes in whole, the others one byte at a time, so that chunks are filled up across calls.
        if (v.message.size() < 1000) {
            for (char c : v.message)
                hash->Push(quint8(c));
        } else {
            hash->Push(v.message.constData(), v.message.size());
        }
        EXPECT_EQ(Digest(*hash).toHex(), QByteArray(v.hex));
        // MD5String returns the digest as hex text, so it can be held against the same column
        // without conversion.
        if (QByteArray(v.name) == "MD5") {
            EXPECT_EQ(MD5String(v.message), QString::fromLatin1(v.hex));
        }
    }
}

TEST(CryptoHash, CreateByExactName)
{
    struct Case { const char *name; int digestSize; };
    for (const Case c : {Case{"MD5", 16}, Case{"SHA1", 20}, Case{"Whirlpool", 64}, Case{"Jenkins", 4}}) {
        auto hash = TCryptoHash::Create(QString::fromLatin1(c.name));
        ASSERT_NE(hash, nullptr) << c.name;
        EXPECT_EQ(hash->DigestSize(), c.digestSize);
        EXPECT_EQ(hash->ChunkSize(), 64);
    }
    // Near misses in case, hyphen and trailing blank, and the empty name. Each must give null, so
    // names are neither trimmed nor compared without regard to case.
    for (const char *name : {"md5", "Sha1", "SHA-1", "whirlpool", "", "MD5 "})
        EXPECT_EQ(TCryptoHash::Create(QString::fromLatin1(name)), nullptr) << name;

    // 16 is the right size for MD5, so the name is the only thing the call can object to. The
    // message must repeat the name as it was given, in lower case.
    quint8 digest[16];
    EXPECT_EQ(MessageOf<ECryptoHashUnknown>([&] { TCryptoHash::Hash("md5", digest, 16, QByteArray("x")); }),
              QStringLiteral("Hash function md5 is unknown"));
}

TEST(CryptoHash, WrongDigestSizeIsAnAssertionFailure)
{
    // Room for the longest of the four digests, so the buffer itself is large enough whatever the
    // function. The length passed, 15, fits none of the sizes 16, 20, 64 and 4.
    quint8 digest[64];
    for (const char *name : {"MD5", "SHA1", "Whirlpool", "Jenkins"}) {
        const QString text = MessageOf<EAssertionFailed>(
            [&] { TCryptoHash::Hash(QString::fromLatin1(name), digest, 15, QByteArray("x")); });
        // Only the beginning of the message is compared, so the assertion may move to another line
        // of Crypto.cpp without breaking the test.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Assertion failed (Crypto.cpp, line "))) << text.toStdString();
    }
}

TEST(CryptoHash, StreamIsHashedFromItsStart)
{
    QRandomGenerator random(5);
    // 1000 bytes are 15 chunks of 64 and 40 bytes over, so the stream ends inside a chunk.
    const QByteArray data = RandomBytes(random, 1000);
    TMemoryStream stream;
    stream.WriteBuffer(data);  // position at the end: Push reads from 0 all the same
    for (const char *name : {"MD5", "SHA1", "Whirlpool", "Jenkins"}) {
        auto hash = TCryptoHash::Create(QString::fromLatin1(name));
        hash->Push(&stream);
        EXPECT_EQ(Digest(*hash), HashOf(name, data)) << name;
    }
}

// Every call makes its own object: threads hashing at once agree with one thread.
TEST(CryptoHash, HashOnSeveralThreadsAtOnce)
{
    // The messages and the expected digests are complete before the first thread starts; the
    // threads only read the messages.
    QRandomGenerator random(8);
    QList<QByteArray> messages;
    for (int k = 0; k < 64; ++k)
        messages << RandomBytes(random, random.bounded(0, 3000));
    const char *names[] = {"MD5", "SHA1", "Whirlpool", "Jenkins"};
    QList<QByteArray> expected;
    for (const QByteArray &m : messages)
        for (const char *name : names)
            expected << HashOf(name, m);
    // Sized before the threads start and not resized after, so the element each thread fills stays
    // where it is. A thread appends to its own list only, so no lock is needed.
    std::vector<QList<QByteArray>> results(8);
    std::vector<std::thread> threads;
    // result is a reference to an element of results, so the captured reference still reaches that
    // element after the loop has gone on to the next.
    for (auto &result : results)
        threads.emplace_back([&] {
            for (const QByteArray &m : messages)
                for (const char *name : names)
                    result << HashOf(name, m);
        });
    // All threads must be joined before the results are read, and before a thread object is
    // destroyed, which would end the program if it were still joinable.
    for (std::thread &t : threads)
        t.join();
    for (const auto &result : results)
        EXPECT_EQ(result, expected);
}

// Messages of every length around the block and padding boundaries, pushed in random pieces,
// against one push and against Python's hashlib.
TEST(CryptoHash, PiecesAcrossBlocksAgreeWithPython)
{
    const QString python = Tool("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QRandomGenerator random(52);
    QByteArray expected;
    int count = 0;
    // MD5 and SHA1 add one byte and an 8-byte length. 55 + 1 + 8 = 64 just fills one block, while
    // 56 needs a second; 119 and 120 are the same pair one block later. 63, 64 and 65 lie around
    // the block size itself.
    for (int size : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 200, 1000, 4099, 70001}) {
        const QByteArray message = RandomBytes(random, size);
        ASSERT_NO_FATAL_FAILURE(WriteFileBytes(dir.filePath(QString::number(count++)), message));
        for (const char *name : {"MD5", "SHA1", "Whirlpool", "Jenkins"}) {
            auto hash = TCryptoHash::Create(QString::fromLatin1(name));
            for (qsizetype at = 0; at < message.size();) {
                // Pieces of 1 to 149 bytes, the last cut to what is left. A piece can thus end
                // inside a block, or finish one block and run through the next. For the empty
                // message nothing is pushed at all.
                const qsizetype piece = std::min<qsizetype>(message.size() - at, random.bounded(1, 150));
                hash->Push(message.constData() + at, piece);
                at += piece;
            }
            const QByteArray digest = Digest(*hash);
            EXPECT_EQ(digest, HashOf(name, message)) << name << " of " << size;
            // The script prints these two, MD5 before SHA1 for each file, and the order here has
            // to match. Whirlpool and Jenkins are compared only with their own single push.
            if (QByteArray(name) == "MD5" || QByteArray(name) == "SHA1")
                expected += digest.toHex() + '\n';
        }
    }
    // The files are named 0, 1, 2 and so on, so the script needs just the directory and their
    // count to read them in the order they were written.
    const QString script = QStringLiteral(
        "import hashlib, os, sys\n"
        "for k in range(int(sys.argv[2])):\n"
        "    data = open(os.path.join(sys.argv[1], str(k)), 'rb').read()\n"
        "    print(hashlib.md5(data).hexdigest()); print(hashlib.sha1(data).hexdigest())\n");
    EXPECT_EQ(RunTool(python, {QStringLiteral("-c"), script, dir.path(), QString::number(count)}), expected);
}

// 2^29 + 64 bytes: the bit length no longer fits 32 bits. Pushed in 1 MiB chunks, never held whole.
TEST(CryptoHash, LongMessageKeepsItsWholeLength)
{
    const QString python = Tool("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QRandomGenerator random(29);
    const QByteArray chunk = RandomBytes(random, 1 << 20);
    ASSERT_NO_FATAL_FAILURE(WriteFileBytes(dir.filePath(QStringLiteral("chunk")), chunk));
    TCryptoMD5 md5;
    TCryptoSHA1 sha1;
    // 512 chunks of 2^20 bytes make 2^29 bytes, which is 2^32 bits. With the 64 bytes pushed
    // afterwards the length is 4294967808 bits; a 32-bit count would keep only 512 of them and
    // give another digest.
    for (int k = 0; k < 512; ++k) {
        md5.Push(chunk.constData(), chunk.size());
        sha1.Push(chunk.constData(), chunk.size());
    }
    md5.Push(chunk.constData(), 64);
    sha1.Push(chunk.constData(), 64);
    const QString script = QStringLiteral(
        "import hashlib, sys\n"
        "chunk = open(sys.argv[1], 'rb').read()\n"
        "m, s = hashlib.md5(), hashlib.sha1()\n"
        "for k in range(512):\n"
        "    m.update(chunk); s.update(chunk)\n"
        "m.update(chunk[:64]); s.update(chunk[:64])\n"
        "print(m.hexdigest()); print(s.hexdigest())\n");
    EXPECT_EQ(RunTool(python, {QStringLiteral("-c"), script, dir.filePath(QStringLiteral("chunk"))}),
              Digest(md5).toHex() + '\n' + Digest(sha1).toHex() + '\n');
}

// A Python one-at-a-time, first checked against the function's published values, then run over
// the padded message.
TEST(CryptoHash, JenkinsMixesThePaddedMessage)
{
    const QString python = Tool("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 missing";
    // The lengths lie around the padding's edge. 31 bytes, the 0x80 byte and the 32-byte length
    // make exactly 64. With 32 bytes the script puts in (32 - 32 - 1) % 64 = 63 zero bytes and
    // reaches 128. The 0xFF bytes would give other sums if bytes were added as signed numbers.
    const QList<QByteArray> messages = {"", "a", "The quick brown fox jumps over the lazy dog",
                                        QByteArray(31, 'x'), QByteArray(32, 'y'), QByteArray(64, 'z'),
                                        QByteArray(100, '\xFF'), QByteArray(1000, '\x01')};
    QStringList args{QStringLiteral("-c"), QStringLiteral(
        "import struct, sys\n"
        "def mix(h, data):\n"
        "    for b in data:\n"
        "        h = (h + b) & 0xFFFFFFFF\n"
        "        h = (h + (h << 10)) & 0xFFFFFFFF\n"
        "        h ^= h >> 6\n"
        "    return h\n"
        "def final(h):\n"
        "    h = (h + (h << 3)) & 0xFFFFFFFF\n"
        "    h ^= h >> 11\n"
        "    return (h + (h << 15)) & 0xFFFFFFFF\n"
        "assert final(mix(0, b'a')) == 0xCA2E9442\n"
        "assert final(mix(0, b'The quick brown fox jumps over the lazy dog')) == 0x519E91F5\n"
        "for text in sys.argv[1:]:\n"
        "    m = bytes.fromhex(text)\n"
        "    padded = m + b'\\x80' + bytes((32 - len(m) - 1) % 64) + (len(m) * 8).to_bytes(32, 'little')\n"
        "    assert len(padded) % 64 == 0\n"
        "    print(struct.pack('<I', final(mix(0, padded))).hex())\n")};
    QByteArray expected;
    for (const QByteArray &m : messages) {
        // Hex carries bytes such as 0xFF unchanged through a command line. The empty message
        // becomes an empty argument, which the script still counts and prints a line for.
        args << QString::fromLatin1(m.toHex());
        expected += HashOf("Jenkins", m).toHex() + '\n';
    }
    EXPECT_EQ(RunTool(python, args), expected);
    // Not the plain one-at-a-time of the raw bytes.
    EXPECT_NE(HashOf("Jenkins", "a"), Bytes("42942eca"));
}

// ---- AES --------------------------------------------------------------------------------------

TEST(CryptoAES, StandardBlocksBothWays)
{
    struct Case { const char *key, *plain, *cipher; };
    const Case cases[] = {
        // FIPS-197, appendix C
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
         "8ea2b7ca516745bfeafc49904b496089"},
        // FIPS-197, appendix B
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
    };
    for (const Case &c : cases) {
        TCryptoAES aes(Bytes(c.key));
        // The expected rounds follow from the key length in bytes: 16 / 4 + 6 = 10, 24 gives 12
        // and 32 gives 14.
        EXPECT_EQ(aes.Rounds(), Bytes(c.key).size() / 4 + 6);
        quint8 out[16];
        // The temporary made by Bytes lives until the end of the whole statement, so the pointer
        // into it holds for the length of the call.
        aes.Encrypt(out, reinterpret_cast<const quint8 *>(Bytes(c.plain).constData()));
        EXPECT_EQ(QByteArray(reinterpret_cast<char *>(out), 16).toHex(), QByteArray(c.cipher)) << c.key;
        aes.Decrypt(out, reinterpret_cast<const quint8 *>(Bytes(c.cipher).constData()));
        EXPECT_EQ(QByteArray(reinterpret_cast<char *>(out), 16).toHex(), QByteArray(c.plain)) << c.key;
    }
}

// Each block through a chaining object in turn, the result joined.
QByteArray Chain(TCryptoAES_CBC &&aes, const QByteArray &data, bool encrypt)
{
    QByteArray out(data.size(), '\0');
    // Only whole blocks are handled; a shorter tail would stay zero in the result. The callers
    // pass 64 and 112 bytes, both multiples of 16.
    for (qsizetype at = 0; at + 16 <= data.size(); at += 16) {
        const auto *in = reinterpret_cast<const quint8 *>(data.constData() + at);
        auto *to = reinterpret_cast<quint8 *>(out.data() + at);
        encrypt ? aes.Encrypt(to, in) : aes.Decrypt(to, in);
    }
    return out;
}

TEST(CryptoAES, ChainingVectors)
{
    // SP 800-38A, F.2.1 to F.2.6
    const QByteArray iv = Bytes("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = Bytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                   "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    struct Case { const char *key, *cipher; };
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
         "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Chain(TCryptoAES_CBC(Bytes(c.key), iv), plain, true).toHex(), QByteArray(c.cipher)) << c.key;
        EXPECT_EQ(Chain(TCryptoAES_CBC(Bytes(c.key), iv), Bytes(c.cipher), false), plain) << c.key;
    }
}

TEST(CryptoAES, RandomBlocksAgreeWithOpenssl)
{
    const QString openssl = Tool("openssl");
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl missing";
    QRandomGenerator random(197);
    for (int bits : {128, 192, 256}) {
        const QByteArray key = RandomBytes(random, bits / 8);
        const QByteArray iv = RandomBytes(random, 16);
        // Seven blocks, so an error in handing the chaining value on has several blocks in which
        // to show.
        const QByteArray plain = RandomBytes(random, 16 * 7);
        const QByteArray cipher = Chain(TCryptoAES_CBC(key, iv), plain, true);
        // Without -nopad openssl adds a whole block of padding to data that already fills its
        // blocks, and returns 128 bytes instead of 112. No -in option is given, so it reads the
        // plain text from standard input.
        EXPECT_EQ(RunTool(openssl, {QStringLiteral("enc"), QStringLiteral("-aes-%1-cbc").arg(bits), QStringLiteral("-nopad"),
                                    QStringLiteral("-K"), QString::fromLatin1(key.toHex()), QStringLiteral("-iv"),
                                    QString::fromLatin1(iv.toHex())},
                          plain),
                  cipher)
            << bits;
        EXPECT_EQ(Chain(TCryptoAES_CBC(key, iv), cipher, false), plain) << bits;
    }
}

TEST(CryptoAES, KeyLengthOtherThan128_192_256IsUndefined)
{
    // The message gives the length in bits, so these keys are reported as AES-0, AES-120, AES-160
    // and AES-264.
    for (int bytes : {0, 15, 20, 33}) {
        EXPECT_EQ(MessageOf<ECryptoAESInvalidKeyLength>([&] { TCryptoAES aes(QByteArray(bytes, 'k')); }),
                  QStringLiteral("AES-%1 is undefined").arg(bytes * 8));
    }
    // The chaining class must refuse such a key as well; it is caught here by ECryptoAESException,
    // a different type from the one named above.
    EXPECT_THROW(TCryptoAES_CBC(QByteArray(20, 'k'), QByteArray(16, 'i')), ECryptoAESException);
}

// ---- RC4 --------------------------------------------------------------------------------------

QByteArray KeyStream(const QByteArray &key, qint64 skip, int length)
{
    TCryptoRC4 rc4;
    rc4.Init(key.constData(), int(key.size()));
    rc4.Encrypt(nullptr, skip);
    QByteArray out(length, '\0');
    rc4.Encrypt(out.data(), length);
    return out;
}

TEST(CryptoRC4, RFC6229KeyStreams)
{
    struct Case { const char *key; int offset; const char *stream; };
    const Case cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {"0102030405060708090a0b0c0d0e0f10", 1520, "b40110c4190b5622a96116b0017ed297"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0,
         "eaa6bd25880bf93d3f5d1e4ca2611d91"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeyStream(Bytes(c.key), c.offset, 16).toHex(), QByteArray(c.stream)) << c.key << " at " << c.offset;
}

TEST(CryptoRC4, NullDataOnlyAdvancesTheKeyStream)
{
    const QByteArray key("Secret");
    TCryptoRC4 whole;
    whole.Init(key.constData(), int(key.size()));
    // All bytes are the same letter, so the two results can differ only through the key stream.
    // After 5 skipped bytes the ten that follow must use stream positions 5 to 14, which are the
    // last ten of the fifteen.
    QByteArray fifteen(15, 'p');
    whole.Encrypt(fifteen.data(), 15);
    TCryptoRC4 skipped;
    skipped.Init(key.constData(), int(key.size()));
    skipped.Encrypt(nullptr, 5);
    QByteArray ten(10, 'p');
    skipped.Encrypt(ten.data(), 10);
    EXPECT_EQ(ten, fifteen.right(10));
}

// ---- CMWC -------------------------------------------------------------------------------------

// A Python rendering of the generator: state word k is word (k mod 4) of the seed's MD5.
TEST(CryptoCMWC, FixedSeedGivesPythonsSequence)
{
    const QString python = Tool("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 missing";
    const QByteArray seed = Bytes("00112233445566778899");
    // The two numbers are the multiplier and the lag, and the script repeats both. A change here
    // must be made there too.
    TCryptoCMWC generator(3636507990u, 1359, seed);
    QByteArray ours;
    // Two rounds of 1359 words are 2718, so the last 282 numbers come from words that have been
    // rewritten twice, with the carry running through.
    for (int k = 0; k < 3000; ++k)  // more than twice round the lag
        ours += QByteArray::number(generator.Next()) + '\n';
    const QString script = QStringLiteral(
        "import hashlib, struct, sys\n"
        "a, lag = 3636507990, 1359\n"
        "d = struct.unpack('<4I', hashlib.md5(bytes.fromhex(sys.argv[1])).digest())\n"
        "q = [d[k % 4] for k in range(lag)]\n"
        "c, i = 0, 0\n"
        "for n in range(3000):\n"
        "    t = a * q[i] + c\n"
        "    q[i], c = t & 0xFFFFFFFF, t >> 32\n"
        "    print(q[i])\n"
        "    i = (i + 1) % lag\n");
    EXPECT_EQ(RunTool(python, {QStringLiteral("-c"), script, QString::fromLatin1(seed.toHex())}), ours);

    // A new generator with the same seed must start the sequence again, however far the first one
    // has run. Only the first number, up to the first line break, is compared.
    TCryptoCMWC again(3636507990u, 1359, seed);
    EXPECT_EQ(again.Next(), ours.left(ours.indexOf('\n')).toUInt());
}

TEST(CryptoCMWC, UnseededGeneratorsDiffer)
{
    TCryptoCMWC a(3636507990u, 1359), b(3636507990u, 1359);
    // Whole lists are compared, so one equal number at the same place would not fail the test;
    // only eight equal pairs would.
    QList<quint32> first, second;
    for (int k = 0; k < 8; ++k) {
        first << a.Next();
        second << b.Next();
    }
    EXPECT_NE(first, second);
}

} // namespace
