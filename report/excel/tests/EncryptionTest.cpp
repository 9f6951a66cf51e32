// Password protection of the workbook stream, at byte level: the FILEPASS record, which bytes stay
// clear, salts, and the two storage modes. That the encrypted bytes decrypt is checked by a
// reference decrypter of our own in Python and by the readers (tests/check_encryption.py,
// tests/check_pictures.py).

#include <gtest/gtest.h>

#include "report/excel/BiffRC4.h"
#include "report/excel/BiffWorkbook.h"
#include "BiffTestKit.h"

namespace {

TCryptoCMWC Generator(const char* seed)
{
    return TCryptoCMWC(3636507990u, 1359, QByteArray(seed));
}

TBiffRC4* SeededRC4(const char* seed = "fixed")
{
    TCryptoCMWC generator = Generator(seed);
    return new TBiffRC4(generator);
}

// Two sheets of numbers and texts, the first long enough for several key blocks and an SST that
// goes on in CONTINUE records.
void Fill(TBiffWorkbook& workbook)
{
    for (int s = 0; s < 2; ++s) {
        auto* sheet = new TBiffSheet(&workbook);
        sheet->Name = QStringLiteral("Лист %1").arg(s + 1);
        for (int row = 0; row < (s == 0 ? 400 : 3); ++row) {
            sheet->AddCell(new TBiffNumberCell(row, 0, row * 0.5));
            sheet->AddCell(new TBiffTextCell(row, 1, workbook.AddString(QStringLiteral("строка %1").arg(row))));
        }
        workbook.AddSheet(sheet);
    }
}

QByteArray Flushed(TBiffWorkbook& workbook, bool fileCache = false)
{
    TBiffStream stream(fileCache);
    workbook.Flush(&stream);
    return stream.Bytes();
}

QByteArray Encrypted(const std::vector<QString>& passwords, bool fileCache = false, const char* seed = "fixed")
{
    TBiffWorkbook workbook;
    Fill(workbook);
    workbook.SetEncryption(SeededRC4(seed));
    for (const QString& password : passwords)
        workbook.SetPassword(password);
    return Flushed(workbook, fileCache);
}

TEST(Encryption, FilepassFollowsTheBofWithSaltFromTheGenerator)
{
    const auto records = WalkRecords(Encrypted({QStringLiteral("secret")}));
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0].Id, BIFF_BOF);
    ASSERT_EQ(records[1].Id, 0x002F);
    const WalkedRecord& filepass = records[1];
    ASSERT_EQ(filepass.Data.size(), 54);
    EXPECT_EQ(filepass.U16(0), 1u);
    EXPECT_EQ(filepass.U32(2), 0x00010001u);
    TCryptoCMWC generator = Generator("fixed");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(filepass.U32(6 + 4 * i), generator.Next()) << "salt word " << i;
    EXPECT_EQ(records[2].Id, 0x00E1);  // INTERFACEHDR
}

TEST(Encryption, HeadersAndClearDataStayAsWritten)
{
    TBiffWorkbook plainBook;
    Fill(plainBook);
    const auto plain = WalkRecords(Flushed(plainBook));
    auto encrypted = WalkRecords(Encrypted({QStringLiteral("secret")}));
    ASSERT_EQ(encrypted[1].Id, 0x002F);
    encrypted.erase(encrypted.begin() + 1);
    ASSERT_EQ(Ids(encrypted), Ids(plain));
    int changed = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        const WalkedRecord& p = plain[i];
        const WalkedRecord& e = encrypted[i];
        ASSERT_EQ(e.Data.size(), p.Data.size()) << "record " << i;
        const int clear = TBiffRC4::ClearBytes(p.Id, int(p.Data.size()));
        if (p.Id == 0x0085) {
            // BOUNDSHEET: the sheet's position, which readers need to find it, moved by FILEPASS.
            EXPECT_EQ(clear, 4);
            EXPECT_EQ(e.U32(0), p.U32(0) + 58);
        } else {
            EXPECT_EQ(e.Data.left(clear), p.Data.left(clear)) << "record " << i << " id " << p.Id;
        }
        if (p.Id == BIFF_BOF || p.Id == 0x00E1)
            EXPECT_EQ(clear, p.Data.size());
        changed += e.Data.mid(clear) != p.Data.mid(clear);
    }
    // Every record with data beyond its clear bytes changed except by chance.
    EXPECT_GT(changed, int(plain.size()) / 2);
}

TEST(Encryption, FileCacheGivesTheSameBytes)
{
    const QByteArray memory = Encrypted({QStringLiteral("Пароль")}, false);
    const QByteArray file = Encrypted({QStringLiteral("Пароль")}, true);
    EXPECT_GT(memory.size(), 8 * 1024);
    EXPECT_EQ(memory, file);
}

TEST(Encryption, TheLastPasswordIsTheOneThatCounts)
{
    // The first password leaves no trace: the verifier is prepared from its clear bytes again.
    EXPECT_EQ(Encrypted({QStringLiteral("A"), QStringLiteral("B")}), Encrypted({QStringLiteral("B")}));
    EXPECT_NE(Encrypted({QStringLiteral("A")}), Encrypted({QStringLiteral("B")}));
}

TEST(Encryption, AnEmptyPasswordRemovesTheProtection)
{
    TBiffWorkbook plainBook;
    Fill(plainBook);
    const QByteArray plain = Flushed(plainBook);
    EXPECT_EQ(Encrypted({QStringLiteral("secret"), QString()}), plain);
    EXPECT_EQ(Encrypted({QString()}), plain);
}

TEST(Encryption, SaltsDifferWithoutASeed)
{
    TBiffRC4 first;
    TBiffRC4 second;
    EXPECT_NE(QByteArray(reinterpret_cast<char*>(first.Salt), 16),
              QByteArray(reinterpret_cast<char*>(second.Salt), 16));
    TBiffWorkbook a, b;
    a.SetPassword(QStringLiteral("x"));
    b.SetPassword(QStringLiteral("x"));
    EXPECT_NE(WalkRecords(Flushed(a))[1].Data, WalkRecords(Flushed(b))[1].Data);
}

TEST(Encryption, KeyStreamRunsWithTheStreamPositions)
{
    // The same data at the same position encrypts the same way whatever the record boundaries:
    // one record of 3000 bytes against three of 996 (each 4 header bytes apart).
    const auto encrypt = [](const std::vector<int>& sizes) {
        TBiffStream stream;
        stream.AddBOF(5);
        for (int size : sizes)
            stream.Add(0x00FC)->Write(QByteArray(size, '\x5A').constData(), size);
        TCryptoCMWC generator = Generator("k");
        TBiffRC4 rc4(generator);
        rc4.Prepare("k\0", 2);
        rc4.EncryptStream(&stream);
        return stream.Bytes();
    };
    const QByteArray one = encrypt({3000});
    const QByteArray three = encrypt({996, 996, 996});
    ASSERT_EQ(one.size(), three.size() + 4);
    // Bytes 24 to 1019 and from 1024 on hold data in both; 1024 begins block 1.
    EXPECT_EQ(one.mid(24, 996), three.mid(24, 996));
    EXPECT_NE(one.mid(1020, 4), three.mid(1020, 4));
    EXPECT_EQ(one.mid(1028, 900), three.mid(1028, 900));
}

} // namespace
