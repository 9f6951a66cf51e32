/*
 * Gives the PDF writer its MD5 and RC4 calls by forwarding to the base classes of Crypto.h. The
 * MD5 helpers share one path: Update feeds the bytes, Finalize moves the result into digest_ and
 * clears the working state, and Digest reads that copy. MD5String goes through MD5Buf, and MD5File
 * through MD5Stream.
 */
#include "report/export/PDFCipher.h"

#include <QtEndian>

#include <cstring>

#include "platform/rtl/Streams.h"

TfrxMD5::TfrxMD5()
{
    Init();
}

TfrxMD5::~TfrxMD5()
{
    Wipe();
}

void TfrxMD5::Init()
{
    Reset();
}

void TfrxMD5::Update(const void *buffer, qint64 count)
{
    Push(buffer, count);
}

void TfrxMD5::Finalize()
{
    // The digest must be taken before Wipe, which clears the state it is made from.
    GetDigest(digest_, sizeof digest_);
    Wipe();
}

void TfrxMD5::Wipe()
{
    // What was hashed may be a password: nothing of it stays behind.
    std::memset(state_, 0, sizeof state_);
    std::fill(chunk_.begin(), chunk_.end(), quint8(0));
    count_ = 0;
}

QByteArray TfrxMD5::Digest() const
{
    return QByteArray(reinterpret_cast<const char *>(digest_), sizeof digest_);
}

void TfrxMD5::Transform(const quint8 *block)
{
    Process(block);
}

// A len of 16 writes four words; one to three bytes left over at the end are not touched.
void TfrxMD5::Encode(quint8 *output, const quint32 *input, int len)
{
    for (int k = 0; k + 4 <= len; k += 4)
        qToLittleEndian<quint32>(input[k / 4], output + k);
}

void TfrxMD5::Decode(quint32 *output, const quint8 *input, int len)
{
    for (int k = 0; k + 4 <= len; k += 4)
        output[k / 4] = qFromLittleEndian<quint32>(input + k);
}

// The caller provides at least 16 bytes at digest.
void MD5Buf(const void *buffer, qint64 count, quint8 *digest)
{
    TfrxMD5 md5;
    md5.Update(buffer, count);
    md5.Finalize();
    std::memcpy(digest, md5.Digest().constData(), 16);
}

QString PrintMD5(const quint8 *digest)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), 16).toHex());
}

QString MD5String(const QByteArray &text)
{
    quint8 digest[16];
    MD5Buf(text.constData(), text.size(), digest);
    return PrintMD5(digest);
}

QString MD5Stream(TStream *stream)
{
    const qint64 saved = stream->Position();
    stream->SetPosition(0);
    TfrxMD5 md5;
    char chunk[256];
    for (;;) {
        const qint64 n = stream->Read(chunk, sizeof chunk);
        if (n > 0)
            md5.Update(chunk, n);
        // A short read ends the loop. A stream of 512 bytes takes three reads: two full ones and
        // one that returns 0.
        if (n < qint64(sizeof chunk))
            break;
    }
    md5.Finalize();
    stream->SetPosition(saved);
    return PrintMD5(reinterpret_cast<const quint8 *>(md5.Digest().constData()));
}

QString MD5File(const QString &fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    return MD5Stream(&file);
}

void TfrxRC4::Start(const void *key, int keyLength)
{
    if (keyLength < 1 || keyLength > 256)
        return;
    Init(key, keyLength);
}

void TfrxRC4::Crypt(const void *source, void *target, qint64 count)
{
    // Encrypt works in place, so the source is first copied to target; memmove allows the two to
    // overlap.
    if (source != target)
        std::memmove(target, source, size_t(count));
    i_ = 0;
    j_ = 0;
    Encrypt(target, count);
}

void TfrxRC4::xchg(quint8 &a, quint8 &b)
{
    std::swap(a, b);
}
