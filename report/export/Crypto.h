#pragma once

// Message digests chosen by name, the AES block cipher (plain and CBC), the RC4 stream cipher and a
// multiply-with-carry random generator, for the export filters and the workbook writer.
//
// The constant tables are built once, on first use, and only read afterwards: objects carry their
// own state, so different threads may hash at the same time (each with its own object).

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

#include "platform/rtl/Exceptions.h"

class TStream;

KILNAR_EXCEPTION_CLASS(ECryptoHash, Exception)
KILNAR_EXCEPTION_CLASS(ECryptoHashUnknown, ECryptoHash)
KILNAR_EXCEPTION_CLASS(ECryptoAESException, Exception)
KILNAR_EXCEPTION_CLASS(ECryptoAESInvalidKeyLength, ECryptoAESException)

// A block-oriented digest: bytes are gathered into a chunk buffer and compressed one full block at
// a time. GetDigest ends the message; Reset starts a new one.
class TCryptoHash
{
public:
    explicit TCryptoHash(int chunkSize);
    virtual ~TCryptoHash() = default;
    TCryptoHash(const TCryptoHash &) = delete;
    TCryptoHash &operator=(const TCryptoHash &) = delete;

    // Compresses one full block into the state.
    virtual void Process(const quint8 *chunk) = 0;
    // Pads the message: 0x80, zeros up to ChunkSize - lengthBytes (mod ChunkSize), then the message
    // length in bits in the last lengthBytes bytes (low byte first when littleEndian, otherwise the
    // last byte holds the lowest), and processes the last block.
    virtual void Finish(int lengthBytes, bool littleEndian);
    virtual void Reset();
    // Size must equal DigestSize (an assertion failure otherwise).
    virtual void GetDigest(void *digest, int size) = 0;
    virtual int DigestSize() const = 0;

    int ChunkSize() const { return int(chunk_.size()); }

    void Push(const void *data, qint64 size);
    void Push(quint8 byte);
    // The whole stream from position 0, read in blocks of ChunkSize bytes until a read answers 0.
    void Push(TStream *stream);

    // "MD5", "SHA1", "Whirlpool" or "Jenkins", compared exactly; none for any other name.
    static std::unique_ptr<TCryptoHash> Create(const QString &name);
    // One-shot digest; ECryptoHashUnknown for an unknown name.
    static void Hash(const QString &name, void *digest, int digestSize, const void *data, qint64 dataSize);
    static void Hash(const QString &name, void *digest, int digestSize, const QByteArray &data);

protected:
    // Raises the assertion failure of this unit when size is not DigestSize.
    void CheckDigestSize(int size) const;

    std::vector<quint8> chunk_;
    // Bytes pushed so far, 64 bits wide so that long messages keep their true length.
    quint64 count_ = 0;
};

class TCryptoMD5 : public TCryptoHash
{
public:
    TCryptoMD5();
    void Process(const quint8 *chunk) override;
    void Reset() override;
    void GetDigest(void *digest, int size) override;
    int DigestSize() const override { return 16; }

    // The compression function and its parts, shared with the PDF writer's MD5 context.
    static void Transform(quint32 state[4], const quint8 *block);
    static quint32 RotateLeft(quint32 x, int n) { return (x << n) | (x >> (32 - n)); }
    static quint32 FF(quint32 a, quint32 b, quint32 c, quint32 d, quint32 x, int s, quint32 ac)
    {
        return RotateLeft(a + ((b & c) | (~b & d)) + x + ac, s) + b;
    }
    static quint32 GG(quint32 a, quint32 b, quint32 c, quint32 d, quint32 x, int s, quint32 ac)
    {
        return RotateLeft(a + ((b & d) | (c & ~d)) + x + ac, s) + b;
    }
    static quint32 HH(quint32 a, quint32 b, quint32 c, quint32 d, quint32 x, int s, quint32 ac)
    {
        return RotateLeft(a + (b ^ c ^ d) + x + ac, s) + b;
    }
    static quint32 II(quint32 a, quint32 b, quint32 c, quint32 d, quint32 x, int s, quint32 ac)
    {
        return RotateLeft(a + (c ^ (b | ~d)) + x + ac, s) + b;
    }

protected:
    quint32 state_[4];
};

class TCryptoSHA1 : public TCryptoHash
{
public:
    TCryptoSHA1();
    void Process(const quint8 *chunk) override;
    void Reset() override;
    void GetDigest(void *digest, int size) override;
    int DigestSize() const override { return 20; }

private:
    quint32 state_[5];
};

class TCryptoWhirlpool : public TCryptoHash
{
public:
    TCryptoWhirlpool();
    void Process(const quint8 *chunk) override;
    void Reset() override;
    void GetDigest(void *digest, int size) override;
    int DigestSize() const override { return 64; }

private:
    quint8 state_[64];  // the 8 x 8 matrix, row by row
};

// The one-at-a-time mix run over the padded message (the bytes, 0x80, zeros up to 32 mod 64 and
// a 32-byte little-endian bit length), then its final mix; 4 digest bytes, low byte first.
class TCryptoJenkins : public TCryptoHash
{
public:
    TCryptoJenkins();
    void Process(const quint8 *chunk) override;
    void Finish(int lengthBytes, bool littleEndian) override;
    void Reset() override;
    void GetDigest(void *digest, int size) override;
    int DigestSize() const override { return 4; }

private:
    quint32 hash_ = 0;
};

// AES with a 16-, 24- or 32-byte key (10, 12 or 14 rounds); ECryptoAESInvalidKeyLength otherwise.
class TCryptoAES
{
public:
    using State = quint8[4][4];  // [column][row]: the block's bytes in order

    explicit TCryptoAES(const QByteArray &key);
    virtual ~TCryptoAES() = default;

    virtual void Encrypt(State &state);
    virtual void Decrypt(State &state);
    void Encrypt(quint8 *out, const quint8 *in);
    void Decrypt(quint8 *out, const quint8 *in);

    int Rounds() const { return rounds_; }

protected:
    // Block bytes into the state matrix column by column, and back.
    static void DataToMatrix(State &state, const quint8 *data);
    static void MatrixToData(quint8 *data, const State &state);

private:
    int rounds_ = 0;
    std::vector<quint32> roundKeys_;  // 4 (rounds + 1) words, the first byte in the high bits
};

// AES in cipher block chaining: every block passing through Encrypt or Decrypt is chained.
class TCryptoAES_CBC : public TCryptoAES
{
public:
    // iv: 16 bytes.
    TCryptoAES_CBC(const QByteArray &key, const QByteArray &iv);

    using TCryptoAES::Decrypt;
    using TCryptoAES::Encrypt;
    void Encrypt(State &state) override;
    void Decrypt(State &state) override;

private:
    State chain_;
};

class TCryptoRC4
{
public:
    TCryptoRC4() = default;
    // The key schedule over keyLen bytes (at least 1, taken cyclically); both indices to 0.
    void Init(const void *key, int keyLen);
    // XORs len bytes of key stream into data; with data null only advances the key stream.
    void Encrypt(void *data, qint64 len);

protected:
    quint8 s_[256] = {};
    quint8 i_ = 0;
    quint8 j_ = 0;
};

// Multiply-with-carry generator with lag: Next = (multiplier x Q[i] + carry) mod 2^32.
class TCryptoCMWC
{
public:
    // Seeded from the system's random source.
    TCryptoCMWC(quint32 multiplier, int lag);
    // Seeded from the given bytes: state word k is word (k mod 4) of their MD5 digest.
    TCryptoCMWC(quint32 multiplier, int lag, const QByteArray &seed);

    quint32 Next();

private:
    quint32 multiplier_;
    std::vector<quint32> q_;
    quint32 carry_ = 0;
    size_t index_ = 0;
};
