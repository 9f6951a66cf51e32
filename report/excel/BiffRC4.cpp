#include "report/excel/BiffRC4.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 kMultiplier = 3636507990u;
constexpr int kLag = 1359;
constexpr int kBlockSize = 1024;

} // namespace

TBiffRC4::TBiffRC4()
{
    TCryptoCMWC generator(kMultiplier, kLag);
    Fill(generator);
}

TBiffRC4::TBiffRC4(TCryptoCMWC& generator)
{
    Fill(generator);
}

void TBiffRC4::Fill(TCryptoCMWC& generator)
{
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<quint32>(generator.Next(), Salt + 4 * i);
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<quint32>(generator.Next(), clearVerifier_ + 4 * i);
    std::memcpy(Verifier, clearVerifier_, 16);
}

void TBiffRC4::MD5(void* digest, const void* data, int size)
{
    TCryptoHash::Hash(QStringLiteral("MD5"), digest, 16, data, size);
}

void TBiffRC4::Prepare(const void* password, int size)
{
    quint8 h0[16];
    MD5(h0, password, size);
    quint8 buffer[16 * 21];
    for (int i = 0; i < 16; ++i) {
        std::memcpy(buffer + 21 * i, h0, 5);
        std::memcpy(buffer + 21 * i + 5, Salt, 16);
    }
    quint8 h1[16];
    MD5(h1, buffer, sizeof buffer);
    std::memcpy(KeyBase, h1, 5);

    // Verifier and its hash are one run of block 0's key stream. Both start from the clear
    // verifier, so a second password does not encrypt the first one's result again.
    Initialize(0);
    std::memcpy(Verifier, clearVerifier_, 16);
    MD5(VerifierHash, Verifier, 16);
    Encrypt(Verifier, 16);
    Encrypt(VerifierHash, 16);
}

void TBiffRC4::Initialize(quint32 block)
{
    quint8 input[9];
    std::memcpy(input, KeyBase, 5);
    qToLittleEndian<quint32>(block, input + 5);
    quint8 key[16];
    MD5(key, input, sizeof input);
    Init(key, 16);
    blockLeft_ = kBlockSize;
    block_ = block;
}

void TBiffRC4::EncryptEx(void* data, qint64 len)
{
    quint8* bytes = static_cast<quint8*>(data);
    while (len > 0) {
        const qint64 piece = std::min<qint64>(len, blockLeft_);
        Encrypt(bytes, piece);
        if (bytes)
            bytes += piece;
        len -= piece;
        blockLeft_ -= int(piece);
        if (blockLeft_ == 0)
            Initialize(block_ + 1);
    }
}

int TBiffRC4::ClearBytes(quint16 id, int size)
{
    switch (id) {
    case 0x0809:  // BOF
    case 0x002F:  // FILEPASS
    case 0x00E1:  // INTERFACEHDR
    case 0x0138:
    case 0x0194:
    case 0x0195:
    case 0x0196:
        return size;
    case 0x0085:  // BOUNDSHEET: the sheet's stream position
        return std::min(size, 4);
    default:
        return 0;
    }
}

void TBiffRC4::EncryptStream(TBiffStream* stream)
{
    // The stream is read in windows of whole records, each record's data encrypted as one piece
    // and the window written back at once: with the file cache this is a few large reads and
    // writes rather than several small ones per record.
    constexpr qint64 kWindow = 1 << 20;
    const qint64 total = stream->GetSize();
    QByteArray window;
    Initialize(0);
    for (qint64 start = 0; start < total;) {
        const qint64 length = std::min(kWindow, total - start);
        window.resize(length);
        stream->ReadData(start, window.data(), length);
        quint8* bytes = reinterpret_cast<quint8*>(window.data());
        qint64 at = 0;
        while (at + 4 <= length) {
            const quint16 id = qFromLittleEndian<quint16>(bytes + at);
            const int size = qFromLittleEndian<quint16>(bytes + at + 2);
            if (at + 4 + size > length)
                break;
            const int clear = ClearBytes(id, size);
            EncryptEx(nullptr, 4 + clear);
            EncryptEx(bytes + at + 4 + clear, size - clear);
            at += 4 + size;
        }
        KILNAR_ASSERT_MSG(at > 0, "Broken record in the workbook stream");
        stream->WriteData(start, window.constData(), at);
        start += at;
    }
}

void TBiffRC4::Flush(TBiffStream* stream)
{
    TBiffRecord* filepass = stream->Add(0x002F);
    filepass->WriteConst(1, 2);
    filepass->WriteConst(0x00010001, 4);
    filepass->Write(Salt, 16);
    filepass->Write(Verifier, 16);
    filepass->Write(VerifierHash, 16);
}
