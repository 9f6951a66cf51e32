#pragma once

// Password protection of a workbook stream: RC4 with 40-bit keys derived by MD5 from the
// password and a random salt, a new key for every 1024 bytes of the stream. The FILEPASS record
// carries the salt and an encrypted verifier by which a reader tells a right password from a
// wrong one.

#include <QByteArray>

#include "report/excel/Biff.h"
#include "report/export/Crypto.h"

class TBiffRC4 : public TBiffObject
{
    KILNAR_CLASS(TBiffRC4, TBiffObject)
public:
    // Salt and verifier from a generator seeded from the system's random source.
    TBiffRC4();
    // Salt and verifier from the given generator (tests use a seeded one for fixed bytes).
    explicit TBiffRC4(TCryptoCMWC& generator);

    // Derives the key base from the password bytes (the text's UTF-16LE code units, no
    // terminator) and encrypts verifier and verifier hash with block 0's key. A later call
    // prepares another password on the same salt.
    void Prepare(const void* password, int size);
    static void MD5(void* digest, const void* data, int size);
    void Init(const void* key, int keyLen) { cipher_.Init(key, keyLen); }
    // Keys the cipher for block n of 1024 bytes.
    void Initialize(quint32 block);
    // The cipher alone, without counting blocks.
    void Encrypt(void* data, qint64 len) { cipher_.Encrypt(data, len); }
    // The cipher with block accounting: a new key at every 1024th byte. A null data only advances.
    void EncryptEx(void* data, qint64 len);
    // Encrypts the finished stream in place: record headers and the data that readers need
    // before they know the password stay clear.
    void EncryptStream(TBiffStream* stream);
    // The FILEPASS record.
    void Flush(TBiffStream* stream) override;

    // How many leading data bytes of a record with this id stay clear.
    static int ClearBytes(quint16 id, int size);

    quint8 Salt[16] = {};
    quint8 Verifier[16] = {};      // encrypted once a password is prepared
    quint8 VerifierHash[16] = {};  // encrypted once a password is prepared
    quint8 KeyBase[5] = {};

private:
    void Fill(TCryptoCMWC& generator);

    // The verifier before encryption: each password is prepared from it.
    quint8 clearVerifier_[16] = {};
    TCryptoRC4 cipher_;
    int blockLeft_ = 0;
    quint32 block_ = 0;
};
