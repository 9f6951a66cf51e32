#pragma once

// The MD5 context and the RC4 cipher of the PDF writer's security handler: thin faces over the
// digest and cipher of Crypto.h.

#include <QByteArray>
#include <QString>

#include "report/export/Crypto.h"

class TStream;

// An MD5 context: Init, Update any number of times, Finalize, then Digest. Finalize wipes the
// state, the count and the block buffer, so the context must be Init-ed again before reuse.
class TfrxMD5 : private TCryptoMD5
{
public:
    TfrxMD5();
    ~TfrxMD5() override;

    void Init();
    void Update(const void *buffer, qint64 count);
    void Finalize();
    // The 16 bytes of the last Finalize.
    QByteArray Digest() const;

    // The algorithm's steps.
    void Transform(const quint8 *block);
    // Words to bytes and back, low byte first; len counts bytes.
    static void Encode(quint8 *output, const quint32 *input, int len);
    static void Decode(quint32 *output, const quint8 *input, int len);
    using TCryptoMD5::FF;
    using TCryptoMD5::GG;
    using TCryptoMD5::HH;
    using TCryptoMD5::II;
    using TCryptoMD5::RotateLeft;

private:
    void Wipe();

    quint8 digest_[16] = {};
};

// Digests as 32 lowercase hexadecimal digits.
QString MD5String(const QByteArray &text);
// The whole stream, read from position 0 in chunks of 256 bytes; the position is restored.
QString MD5Stream(TStream *stream);
// A file opened for reading while others may read but not write; EFOpenError when it cannot be.
QString MD5File(const QString &fileName);
void MD5Buf(const void *buffer, qint64 count, quint8 *digest);
QString PrintMD5(const quint8 *digest);

class TfrxRC4 : private TCryptoRC4
{
public:
    // The key schedule; a key length below 1 or above 256 leaves the state as it was.
    void Start(const void *key, int keyLength);
    // XORs count bytes of key stream into target (source and target may be the same buffer). The
    // two counters start at 0 on every call: one key serves one Crypt after Start.
    void Crypt(const void *source, void *target, qint64 count);
    static void xchg(quint8 &a, quint8 &b);
};
