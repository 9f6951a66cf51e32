/*
 * Implements four hashes, the RC4 stream cipher, a multiply-with-carry random generator, and AES
 * by single blocks and in CBC mode. A hash gathers input through Push, which hands full blocks to
 * the Process of the concrete class; GetDigest pads through Finish and writes out the state, after
 * which Reset is needed before new input. TCryptoHash::Hash runs that whole path for a hash chosen
 * by name, and the generator uses it to spread its seed. RC4, the generator and CBC carry state
 * from call to call, so their results depend on the order of calls.
 */
#include "report/export/Crypto.h"

#include <QRandomGenerator>

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/rtl/Streams.h"

namespace {

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: 01 02 03 04
// gives 0x04030201.
quint32 LoadLE32(const quint8 *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint32 LoadBE32(const quint8 *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

void StoreLE32(quint8 *p, quint32 v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = quint8(v >> (8 * k));
}

void StoreBE32(quint8 *p, quint32 v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = quint8(v >> (24 - 8 * k));
}

// n has to be 1 to 31; with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
quint32 RotL(quint32 x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// ---- constant tables, built on first use (a function-local static is initialised once, safely
// across threads) ------------------------------------------------------------------------------

struct MD5Tables
{
    quint32 sine[64];  // floor(|sin(i)| x 2^32), i = 1..64

    MD5Tables()
    {
        // The angle is in radians and counts from 1, so sine[0] comes from sin(1) = 0.84147 and is
        // 0xD76AA478.
        for (int i = 0; i < 64; ++i)
            sine[i] = quint32(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
    }
};

const MD5Tables &Md5()
{
    static const MD5Tables tables;
    return tables;
}

// Per step: the message word and the shift.
constexpr quint8 MD5Steps[64][2] = {
    {0, 7},  {1, 12},  {2, 17},  {3, 22},  {4, 7},  {5, 12},  {6, 17},  {7, 22},
    {8, 7},  {9, 12},  {10, 17}, {11, 22}, {12, 7}, {13, 12}, {14, 17}, {15, 22},
    {1, 5},  {6, 9},   {11, 14}, {0, 20},  {5, 5},  {10, 9},  {15, 14}, {4, 20},
    {9, 5},  {14, 9},  {3, 14},  {8, 20},  {13, 5}, {2, 9},   {7, 14},  {12, 20},
    {5, 4},  {8, 11},  {11, 16}, {14, 23}, {1, 4},  {4, 11},  {7, 16},  {10, 23},
    {13, 4}, {0, 11},  {3, 16},  {6, 23},  {9, 4},  {12, 11}, {15, 16}, {2, 23},
    {0, 6},  {7, 10},  {14, 15}, {5, 21},  {12, 6}, {3, 10},  {10, 15}, {1, 21},
    {8, 6},  {15, 10}, {6, 15},  {13, 21}, {4, 6},  {11, 10}, {2, 15},  {9, 21},
};

// Multiplication in GF(2^8) modulo the given polynomial.
quint8 GfMul(quint8 a, quint8 b, unsigned poly)
{
    // x runs through a, 2a, 4a and so on, and r sums those whose bit is set in b. poly includes
    // the x^8 term, so the XOR clears bit 8 again: 0x80 times 2 modulo 0x11B is 0x100 ^ 0x11B =
    // 0x1B.
    unsigned x = a, r = 0;
    while (b) {
        if (b & 1)
            r ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= poly;
        b >>= 1;
    }
    return quint8(r);
}

struct WhirlpoolTables
{
    quint8 sbox[256];
    // The first index is the factor itself, so row 0 exists and holds zeros.
    quint8 mul[10][256];  // products by 1 to 9 modulo 0x11D

    WhirlpoolTables()
    {
        // E: powers of 11 in GF(2^4) modulo x^4 + x + 1, with E(F) = 0; R is stored.
        quint8 e[16], eInv[16];
        static constexpr quint8 r[16] = {0x7, 0xC, 0xB, 0xD, 0xE, 0x4, 0x9, 0xF,
                                         0x6, 0x3, 0x8, 0xA, 0x2, 0x5, 0x1, 0x0};
        unsigned power = 1;
        // Fifteen powers cover the fifteen non-zero values, starting 1, 0xB, 9.
        for (int u = 0; u < 15; ++u) {
            e[u] = quint8(power);
            unsigned p = 0, a = power;
            for (int bit = 0; bit < 4; ++bit) {  // power x 11 modulo 0x13
                if (0xB & (1 << bit))
                    p ^= a << bit;
            }
            // Goes from the top bit down, because clearing a high bit can set a lower one that
            // then needs clearing too.
            for (int bit = 7; bit >= 4; --bit) {
                if (p & (1u << bit))
                    p ^= 0x13u << (bit - 4);
            }
            power = p;
        }
        // No power is 0, so the last entry takes it. That makes e a permutation, and the loop
        // below then fills the whole of eInv.
        e[15] = 0;
        for (int u = 0; u < 16; ++u)
            eInv[e[u]] = quint8(u);
        // Two 4-bit halves are mixed through r. For x = 0: hi = e[0] = 1, lo = eInv[0] = 15, m =
        // r[14] = 1, and the result is e[0] << 4 | eInv[14] = 0x18.
        for (int x = 0; x < 256; ++x) {
            const quint8 hi = e[x >> 4], lo = eInv[x & 15];
            const quint8 m = r[hi ^ lo];
            sbox[x] = quint8(e[hi ^ m] << 4 | eInv[lo ^ m]);
        }
        for (int f = 0; f < 10; ++f)
            for (int x = 0; x < 256; ++x)
                mul[f][x] = GfMul(quint8(x), quint8(f), 0x11D);
    }
};

const WhirlpoolTables &Whirlpool()
{
    static const WhirlpoolTables tables;
    return tables;
}

} // namespace

// ---- framework --------------------------------------------------------------------------------

TCryptoHash::TCryptoHash(int chunkSize) : chunk_(size_t(chunkSize), 0) {}

// chunk_ needs no clearing, because count_ alone says how much of it is in use. Derived classes
// with a state of their own reset it as well.
void TCryptoHash::Reset()
{
    count_ = 0;
}

void TCryptoHash::CheckDigestSize(int size) const
{
    KILNAR_ASSERT(size == DigestSize());
}

// The bytes waiting in chunk_ number count_ modulo the block size. With 64-byte blocks, pushing
// 100 bytes processes 64 in place and keeps 36; pushing 40 more uses 28 to fill the chunk and
// keeps 12. A full chunk is processed at once, so there is room for at least one more byte between
// calls, which Finish relies on.
void TCryptoHash::Push(const void *data, qint64 size)
{
    if (size <= 0)
        return;
    const quint8 *p = static_cast<const quint8 *>(data);
    const size_t blockSize = chunk_.size();
    size_t pos = size_t(count_ % blockSize);
    count_ += quint64(size);
    while (size > 0) {
        // Direct processing is allowed just when nothing is waiting, or this block would overtake
        // the buffered bytes.
        if (pos == 0 && quint64(size) >= blockSize) {
            Process(p);
            p += blockSize;
            size -= qint64(blockSize);
            continue;
        }
        const size_t take = std::min(blockSize - pos, size_t(size));
        std::memcpy(chunk_.data() + pos, p, take);
        pos += take;
        p += take;
        size -= qint64(take);
        if (pos == blockSize) {
            Process(chunk_.data());
            pos = 0;
        }
    }
}

void TCryptoHash::Push(quint8 byte)
{
    Push(&byte, 1);
}

// Rewinds first, so the stream is hashed from its start whatever its position was, and is left
// where reading stopped.
void TCryptoHash::Push(TStream *stream)
{
    stream->SetPosition(0);
    std::vector<quint8> block(chunk_.size());
    for (;;) {
        const qint64 n = stream->Read(block.data(), qint64(block.size()));
        if (n <= 0)
            break;
        Push(block.data(), n);
    }
}

void TCryptoHash::Finish(int lengthBytes, bool littleEndian)
{
    // Saved before padding, because Push counts the padding bytes as well.
    const quint64 length = count_;
    const quint64 fieldStart = quint64(ChunkSize() - lengthBytes);
    Push(quint8(0x80));
    // When the field no longer fits, the zeros run on into another block. With a 64-byte chunk and
    // an 8-byte field, 60 bytes of data get 0x80 at offset 60, zeros to the block's end and 56
    // more zeros in the next.
    while (count_ % quint64(ChunkSize()) != fieldStart)
        Push(quint8(0));
    // The length in bits is up to 67 bits wide; higher bytes of the field stay zero.
    quint8 *field = chunk_.data() + fieldStart;
    // This part of the chunk can still hold bytes of an earlier block.
    std::fill(field, field + lengthBytes, quint8(0));
    // Multiplying by 8 pushes three bits out of 64, and the ninth byte takes them from length >>
    // 61. Three bytes of data give 24, so the lowest byte is 0x18 and the rest are zero.
    for (int k = 0; k < lengthBytes && k < 9; ++k) {
        const quint8 b = k < 8 ? quint8((length << 3) >> (8 * k)) : quint8(length >> 61);
        field[littleEndian ? k : lengthBytes - 1 - k] = b;
    }
    // The field was written straight into the chunk without Push, so count_ no longer matches and
    // the object needs Reset before new data.
    Process(chunk_.data());
}

// Names match exactly, case included; any other name gives null, which Hash turns into an
// exception.
std::unique_ptr<TCryptoHash> TCryptoHash::Create(const QString &name)
{
    if (name == QLatin1String("MD5"))
        return std::make_unique<TCryptoMD5>();
    if (name == QLatin1String("SHA1"))
        return std::make_unique<TCryptoSHA1>();
    if (name == QLatin1String("Whirlpool"))
        return std::make_unique<TCryptoWhirlpool>();
    if (name == QLatin1String("Jenkins"))
        return std::make_unique<TCryptoJenkins>();
    return nullptr;
}

// digestSize has to equal the digest length of the chosen hash, or the assertion in GetDigest
// fails.
void TCryptoHash::Hash(const QString &name, void *digest, int digestSize, const void *data, qint64 dataSize)
{
    const std::unique_ptr<TCryptoHash> hash = Create(name);
    if (!hash)
        throw ECryptoHashUnknown(QStringLiteral("Hash function %1 is unknown").arg(name));
    hash->Push(data, dataSize);
    hash->GetDigest(digest, digestSize);
}

void TCryptoHash::Hash(const QString &name, void *digest, int digestSize, const QByteArray &data)
{
    Hash(name, digest, digestSize, data.constData(), data.size());
}

// ---- MD5 --------------------------------------------------------------------------------------

TCryptoMD5::TCryptoMD5() : TCryptoHash(64)
{
    Reset();
}

void TCryptoMD5::Reset()
{
    TCryptoHash::Reset();
    state_[0] = 0x67452301;
    state_[1] = 0xEFCDAB89;
    state_[2] = 0x98BADCFE;
    state_[3] = 0x10325476;
}

void TCryptoMD5::Transform(quint32 state[4], const quint8 *block)
{
    const quint32 *sine = Md5().sine;
    quint32 x[16];
    for (int k = 0; k < 16; ++k)
        x[k] = LoadLE32(block + 4 * k);
    quint32 a = state[0], b = state[1], c = state[2], d = state[3];
    for (int step = 0; step < 64; ++step) {
        const quint32 w = x[MD5Steps[step][0]];
        const int s = MD5Steps[step][1];
        quint32 next;
        switch (step / 16) {
        case 0: next = FF(a, b, c, d, w, s, sine[step]); break;
        case 1: next = GG(a, b, c, d, w, s, sine[step]); break;
        case 2: next = HH(a, b, c, d, w, s, sine[step]); break;
        default: next = II(a, b, c, d, w, s, sine[step]); break;
        }
        // The registers move along by one; this order reads each old value before it is
        // overwritten.
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the state it started from, so the blocks chain together.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    std::memset(x, 0, sizeof x);
}

void TCryptoMD5::Process(const quint8 *chunk)
{
    Transform(state_, chunk);
}

void TCryptoMD5::GetDigest(void *digest, int size)
{
    CheckDigestSize(size);
    Finish(8, true);
    for (int k = 0; k < 4; ++k)
        StoreLE32(static_cast<quint8 *>(digest) + 4 * k, state_[k]);
}

// ---- SHA-1 ------------------------------------------------------------------------------------

TCryptoSHA1::TCryptoSHA1() : TCryptoHash(64)
{
    Reset();
}

void TCryptoSHA1::Reset()
{
    TCryptoHash::Reset();
    state_[0] = 0x67452301;
    state_[1] = 0xEFCDAB89;
    state_[2] = 0x98BADCFE;
    state_[3] = 0x10325476;
    state_[4] = 0xC3D2E1F0;
}

void TCryptoSHA1::Process(const quint8 *chunk)
{
    quint32 w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBE32(chunk + 4 * t);
    // Each word needs the one 16 places back, so the first 16 come straight from the block.
    for (int t = 16; t < 80; ++t)
        w[t] = RotL(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    quint32 a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int t = 0; t < 80; ++t) {
        quint32 f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // Computed before the registers move, since it needs the old a to e.
        const quint32 temp = RotL(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = RotL(b, 30);
        b = a;
        a = temp;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
}

void TCryptoSHA1::GetDigest(void *digest, int size)
{
    CheckDigestSize(size);
    Finish(8, false);
    for (int k = 0; k < 5; ++k)
        StoreBE32(static_cast<quint8 *>(digest) + 4 * k, state_[k]);
}

// ---- Whirlpool --------------------------------------------------------------------------------

namespace {

using Matrix = quint8[64];  // 8 x 8, row by row

// One round without the key addition: substitution, the cyclic shift of column j down by j, and
// the row-wise product with the circulant matrix (1, 1, 4, 1, 8, 5, 2, 9).
void WhirlpoolRound(Matrix &out, const Matrix &in)
{
    static constexpr int circulant[8] = {1, 1, 4, 1, 8, 5, 2, 9};
    const WhirlpoolTables &t = Whirlpool();
    quint8 shifted[64];
    // Adding 8 keeps the row index from going negative: for row 0, column 3 the byte comes from
    // row (0 - 3 + 8) & 7 = 5.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            shifted[i * 8 + j] = t.sbox[in[((i - j + 8) & 7) * 8 + j]];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            quint8 v = 0;
            for (int k = 0; k < 8; ++k)
                v ^= t.mul[circulant[(j - k + 8) & 7]][shifted[i * 8 + k]];
            out[i * 8 + j] = v;
        }
}

} // namespace

TCryptoWhirlpool::TCryptoWhirlpool() : TCryptoHash(64)
{
    Reset();
}

void TCryptoWhirlpool::Reset()
{
    TCryptoHash::Reset();
    std::memset(state_, 0, sizeof state_);
}

void TCryptoWhirlpool::Process(const quint8 *chunk)
{
    const WhirlpoolTables &t = Whirlpool();
    Matrix key, data, next;
    std::memcpy(key, state_, 64);
    for (int k = 0; k < 64; ++k)
        data[k] = chunk[k] ^ key[k];
    for (int round = 1; round <= 10; ++round) {
        // The next round key is made first, because the data of the same round is combined with
        // it.
        WhirlpoolRound(next, key);
        // The round constants are S-box entries, eight to a round and in the first row alone:
        // round 2 takes entries 8 to 15.
        for (int j = 0; j < 8; ++j)
            next[j] ^= t.sbox[8 * (round - 1) + j];
        std::memcpy(key, next, 64);
        WhirlpoolRound(next, data);
        for (int k = 0; k < 64; ++k)
            data[k] = next[k] ^ key[k];
    }
    // key has been overwritten by the rounds, so the old chaining value is taken from state_
    // itself.
    for (int k = 0; k < 64; ++k)
        state_[k] ^= data[k] ^ chunk[k];
}

void TCryptoWhirlpool::GetDigest(void *digest, int size)
{
    CheckDigestSize(size);
    // The length field fills half the block: 31 bytes of data and the 0x80 just fit before it,
    // while 32 bytes need a second block.
    Finish(32, false);
    std::memcpy(digest, state_, 64);
}

// ---- Jenkins ----------------------------------------------------------------------------------

TCryptoJenkins::TCryptoJenkins() : TCryptoHash(64) {}

void TCryptoJenkins::Reset()
{
    TCryptoHash::Reset();
    hash_ = 0;
}

// The padding and the length field pass through here too, so the digest differs from a plain
// one-at-a-time hash of the same data.
void TCryptoJenkins::Process(const quint8 *chunk)
{
    quint32 h = hash_;
    for (int k = 0; k < ChunkSize(); ++k) {
        h += chunk[k];
        h += h << 10;
        h ^= h >> 6;
    }
    hash_ = h;
}

// The base has to pad and process the last block first, because the final mixing works on the
// finished sum.
void TCryptoJenkins::Finish(int lengthBytes, bool littleEndian)
{
    TCryptoHash::Finish(lengthBytes, littleEndian);
    hash_ += hash_ << 3;
    hash_ ^= hash_ >> 11;
    hash_ += hash_ << 15;
}

void TCryptoJenkins::GetDigest(void *digest, int size)
{
    CheckDigestSize(size);
    Finish(ChunkSize() / 2, true);
    StoreLE32(static_cast<quint8 *>(digest), hash_);
}

// ---- RC4 --------------------------------------------------------------------------------------

void TCryptoRC4::Init(const void *key, int keyLen)
{
    // The key index is taken modulo keyLen, so zero would divide by zero. A shorter key repeats
    // over the 256 steps, and bytes past the 256th have no effect.
    KILNAR_ASSERT(keyLen >= 1);
    const quint8 *k = static_cast<const quint8 *>(key);
    for (int n = 0; n < 256; ++n)
        s_[n] = quint8(n);
    quint8 j = 0;
    for (int n = 0; n < 256; ++n) {
        j = quint8(j + s_[n] + k[n % keyLen]);
        std::swap(s_[n], s_[j]);
    }
    i_ = 0;
    j_ = 0;
}

// Encrypting and decrypting are the same XOR. The position carries on from call to call, and a
// null data pointer skips len bytes of the key stream without writing anything.
void TCryptoRC4::Encrypt(void *data, qint64 len)
{
    quint8 *p = static_cast<quint8 *>(data);
    for (qint64 n = 0; n < len; ++n) {
        i_ = quint8(i_ + 1);
        j_ = quint8(j_ + s_[i_]);
        std::swap(s_[i_], s_[j_]);
        if (p)
            p[n] ^= s_[quint8(s_[i_] + s_[j_])];
    }
}

// ---- CMWC -------------------------------------------------------------------------------------

namespace {

QByteArray SystemRandomBytes(int count)
{
    QByteArray bytes(count, '\0');
    qsizetype filled = 0;
    while (filled < count) {
        // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the
        // loop goes on from what is filled.
        const ssize_t n = getrandom(bytes.data() + filled, size_t(count - filled), 0);
        if (n > 0) {
            filled += n;
        } else if (n < 0 && errno != EINTR) {
            // No getrandom (an old kernel): Qt's system source reads the same entropy.
            for (qsizetype k = filled; k < count; ++k)
                bytes[k] = char(QRandomGenerator::system()->generate());
            break;
        }
    }
    return bytes;
}

} // namespace

TCryptoCMWC::TCryptoCMWC(quint32 multiplier, int lag) : TCryptoCMWC(multiplier, lag, SystemRandomBytes(16)) {}

TCryptoCMWC::TCryptoCMWC(quint32 multiplier, int lag, const QByteArray &seed) : multiplier_(multiplier)
{
    KILNAR_ASSERT(lag >= 1);
    quint8 digest[16];
    TCryptoHash::Hash(QStringLiteral("MD5"), digest, 16, seed);
    q_.resize(size_t(lag));
    // The four digest words repeat through the table: entries 0, 4 and 8 start out equal. Equal
    // seeds with the same multiplier and lag therefore give equal sequences.
    for (size_t k = 0; k < q_.size(); ++k)
        q_[k] = LoadLE32(digest + 4 * (k % 4));
}

quint32 TCryptoCMWC::Next()
{
    // The largest product plus the largest carry still fits in 64 bits. The low half replaces the
    // table word and is the result; the high half is carried into the next call.
    const quint64 t = quint64(multiplier_) * q_[index_] + carry_;
    q_[index_] = quint32(t);
    carry_ = quint32(t >> 32);
    const quint32 result = q_[index_];
    index_ = (index_ + 1) % q_.size();
    return result;
}

// ---- AES --------------------------------------------------------------------------------------

namespace {

struct AESTables
{
    quint8 sbox[256];
    quint8 inverse[256];

    AESTables()
    {
        for (int x = 0; x < 256; ++x) {
            // The multiplicative inverse modulo 0x11B (0 for 0), then the affine map with 0x63.
            quint8 inv = 0;
            // The test on x skips the search for 0, which has no inverse and keeps inv = 0.
            for (int y = 1; y < 256 && x; ++y)
                if (GfMul(quint8(x), quint8(y), 0x11B) == 1) {
                    inv = quint8(y);
                    break;
                }
            quint8 s = inv;
            // XORs in the four left rotations of inv. For x = 1 this gives 0x1F, and with 0x63 the
            // entry is 0x7C.
            for (int k = 1; k <= 4; ++k)
                s ^= quint8(inv << k | inv >> (8 - k));
            sbox[x] = quint8(s ^ 0x63);
        }
        for (int x = 0; x < 256; ++x)
            inverse[sbox[x]] = quint8(x);
    }
};

const AESTables &Aes()
{
    static const AESTables tables;
    return tables;
}

quint32 SubWord(quint32 w)
{
    const quint8 *s = Aes().sbox;
    return quint32(s[w >> 24]) << 24 | quint32(s[(w >> 16) & 0xFF]) << 16 | quint32(s[(w >> 8) & 0xFF]) << 8 |
           s[w & 0xFF];
}

// A key word is one column with row 0 in its top byte. XOR undoes itself, so both directions use
// this.
void AddRoundKey(TCryptoAES::State &state, const quint32 *words)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            state[c][r] ^= quint8(words[c] >> (24 - 8 * r));
}

void SubBytes(TCryptoAES::State &state, const quint8 *box)
{
    for (auto &column : state)
        for (quint8 &b : column)
            b = box[b];
}

// Row r turns by r columns: to the left when encrypting, to the right when decrypting.
void ShiftRows(TCryptoAES::State &state, bool inverse)
{
    for (int r = 1; r < 4; ++r) {
        // The row is gathered aside first, since moving in place would overwrite bytes still to be
        // read.
        quint8 row[4];
        for (int c = 0; c < 4; ++c)
            row[c] = state[inverse ? (c - r + 4) & 3 : (c + r) & 3][r];
        for (int c = 0; c < 4; ++c)
            state[c][r] = row[c];
    }
}

// Each column times the circulant (2, 3, 1, 1), or (14, 11, 13, 9) for the inverse.
void MixColumns(TCryptoAES::State &state, bool inverse)
{
    const quint8 m[4] = {quint8(inverse ? 14 : 2), quint8(inverse ? 11 : 3), quint8(inverse ? 13 : 1),
                         quint8(inverse ? 9 : 1)};
    for (auto &column : state) {
        quint8 out[4];
        // Row r uses the coefficients turned right by r: row 1 is 1, 2, 3, 1 when encrypting.
        for (int r = 0; r < 4; ++r) {
            out[r] = 0;
            for (int k = 0; k < 4; ++k)
                out[r] ^= GfMul(column[k], m[(k - r + 4) & 3], 0x11B);
        }
        std::memcpy(column, out, 4);
    }
}

} // namespace

TCryptoAES::TCryptoAES(const QByteArray &key)
{
    const int nk = int(key.size()) / 4;
    if (key.size() != 16 && key.size() != 24 && key.size() != 32)
        throw ECryptoAESInvalidKeyLength(QStringLiteral("AES-%1 is undefined").arg(key.size() * 8));
    // Keys of 16, 24 and 32 bytes give 10, 12 and 14 rounds, and 44, 52 and 60 key words: four for
    // each round and four for the start.
    rounds_ = nk + 6;
    roundKeys_.resize(size_t(4 * (rounds_ + 1)));
    for (int i = 0; i < nk; ++i)
        roundKeys_[i] = LoadBE32(reinterpret_cast<const quint8 *>(key.constData()) + 4 * i);
    // Doubles at each use: 1, 2, 4 up to 0x80, then 0x1B and 0x36 after reduction.
    quint8 rcon = 1;
    for (int i = nk; i < int(roundKeys_.size()); ++i) {
        quint32 temp = roundKeys_[i - 1];
        if (i % nk == 0) {
            temp = SubWord(RotL(temp, 8)) ^ quint32(rcon) << 24;
            rcon = GfMul(rcon, 2, 0x11B);
        } else if (nk > 6 && i % nk == 4) {
            // Applies to 32-byte keys alone, where nk is 8.
            temp = SubWord(temp);
        }
        roundKeys_[i] = roundKeys_[i - nk] ^ temp;
    }
}

void TCryptoAES::Encrypt(State &state)
{
    AddRoundKey(state, &roundKeys_[0]);
    for (int round = 1; round <= rounds_; ++round) {
        SubBytes(state, Aes().sbox);
        ShiftRows(state, false);
        // The last round leaves the column mixing out, and Decrypt matches this by not mixing in
        // round 0.
        if (round < rounds_)
            MixColumns(state, false);
        AddRoundKey(state, &roundKeys_[size_t(4 * round)]);
    }
}

void TCryptoAES::Decrypt(State &state)
{
    AddRoundKey(state, &roundKeys_[size_t(4 * rounds_)]);
    // Undoes the encryption steps from the last to the first. The key is removed before the
    // columns are unmixed, so the same round keys serve both directions unchanged.
    for (int round = rounds_ - 1; round >= 0; --round) {
        ShiftRows(state, true);
        SubBytes(state, Aes().inverse);
        AddRoundKey(state, &roundKeys_[size_t(4 * round)]);
        if (round > 0)
            MixColumns(state, true);
    }
}

void TCryptoAES::DataToMatrix(State &state, const quint8 *data)
{
    // The state is stored column by column, so a straight copy puts data[5] at state[1][1].
    std::memcpy(state, data, 16);
}

void TCryptoAES::MatrixToData(quint8 *data, const State &state)
{
    std::memcpy(data, state, 16);
}

// Works on a local copy, so out and in may be the same buffer.
void TCryptoAES::Encrypt(quint8 *out, const quint8 *in)
{
    State state;
    DataToMatrix(state, in);
    Encrypt(state);
    MatrixToData(out, state);
}

void TCryptoAES::Decrypt(quint8 *out, const quint8 *in)
{
    State state;
    DataToMatrix(state, in);
    Decrypt(state);
    MatrixToData(out, state);
}

TCryptoAES_CBC::TCryptoAES_CBC(const QByteArray &key, const QByteArray &iv) : TCryptoAES(key)
{
    KILNAR_ASSERT(iv.size() == 16);
    DataToMatrix(chain_, reinterpret_cast<const quint8 *>(iv.constData()));
}

// chain_ holds the IV at first and then the last cipher block, so blocks have to come in order.
// Decrypt uses the same chain_, so one object serves one message in one direction.
void TCryptoAES_CBC::Encrypt(State &state)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            state[c][r] ^= chain_[c][r];
    TCryptoAES::Encrypt(state);
    std::memcpy(chain_, state, 16);
}

void TCryptoAES_CBC::Decrypt(State &state)
{
    State cipher;
    // Kept aside because decryption overwrites state, and this cipher block is the chain value for
    // the next one.
    std::memcpy(cipher, state, 16);
    TCryptoAES::Decrypt(state);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            state[c][r] ^= chain_[c][r];
    std::memcpy(chain_, cipher, 16);
}
