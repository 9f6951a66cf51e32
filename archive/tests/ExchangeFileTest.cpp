/*
 * Tests that exchange files are written byte for byte as expected and split back without loss.
 * Expected note bytes are in code page 1251, so the comparisons with Cyrillic text need 1251 to be
 * the ANSI code page. The cases cover sample data that imitates markers, unusual note records, and
 * input that has to be refused; one layout check needs python3 and a helper script.
 */
#include "ArchiveFixture.h"

#include "archive/ExchangeFile.h"
#include "platform/rtl/CodePages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

QByteArray Cp1251(const char *utf8)
{
    return UnicodeToCodePage(QString::fromUtf8(utf8), 1251);
}

// Samples whose bytes spell note markers, as sensor words may.
QByteArray ProcessSpellingMarkers()
{
    const ProcessHeader h = MakeHeader(12, 3); // 72 sample bytes
    QByteArray bytes = MakeProcessFile(h);
    // Offsets count from the start of the file, so 16 is the first sample byte. Each replacement
    // keeps the length, so the size still matches the 88 bytes the header gives.
    bytes.replace(16, 6, "Note1:");
    // The explicit length 7 brings the NUL into the replacement; as a plain C string it would end
    // at the colon.
    bytes.replace(30, 7, "Note2:\0", 7);
    bytes.replace(50, 6, "Note7:");
    bytes[bytes.size() - 1] = 'N'; // the last byte starts a "Note" that never comes
    return bytes;
}

} // namespace

TEST_F(ArchiveTest, ExchangeBytesWithAndWithoutNotes)
{
    const QByteArray process = MakeProcessFile(MakeHeader());
    EXPECT_EQ(ExchangeFileBytes(process, "", ""), process);

    const char *kiln = "Камера 3";
    const char *wood = "Дуб, 32 мм";
    EXPECT_EQ(ExchangeFileBytes(process, QString::fromUtf8(kiln), QString::fromUtf8(wood)),
              process + "Note1:" + Cp1251(kiln) + '\0' + "Note2:" + Cp1251(wood) + '\0');
    EXPECT_EQ(ExchangeFileBytes(process, "", QString::fromUtf8(wood)), process + "Note2:" + Cp1251(wood) + '\0');
    EXPECT_EQ(ExchangeFileBytes(process, "A", ""), process + QByteArray("Note1:A\0", 8));
}

// The layout read by an independent reader (Python's struct) from a file we wrote.
TEST_F(ArchiveTest, ExchangeFileLayoutReadIndependently)
{
    ProcessHeader h = MakeHeader(50, 5);
    h.SetSht21(true);
    // A nonzero reserved byte shows that uninterpreted bytes are carried through; it comes back as
    // a500, with byte 15 left at zero.
    h.bytes[14] = 0xA5;
    const QByteArray process = MakeProcessFile(h);
    WriteFileBytes(Path("out.kln"), ExchangeFileBytes(process, QString::fromUtf8("Ёлка «2»"), "Pine"));

    QProcess python;
    python.start("python3", {KILNAR_TEST_DIR "/exchange_layout.py", Path("out.kln"), "cp1251"});
    ASSERT_TRUE(python.waitForFinished(30 * 60 * 1000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject o = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    EXPECT_EQ(o["flags"].toInteger(), qint64(h.Flags()));
    EXPECT_EQ(o["start"].toVariant().toList(), (QVariantList{2017, 3, 5, 9, 5, 33}));
    EXPECT_EQ(o["count"].toInt(), 50);
    EXPECT_EQ(o["period"].toInt(), 10);
    EXPECT_EQ(o["channels"].toInt(), 5);
    EXPECT_EQ(o["reserved"].toString(), "a500");
    // 16 + 2 * 50 * 5 = 516 bytes.
    EXPECT_EQ(o["processSize"].toInt(), 516);
    // The 250 sample words hold their own index, 0 to 249, so they add up to 31125.
    EXPECT_EQ(o["sampleSum"].toInt(), 249 * 250 / 2);
    EXPECT_EQ(o["notes"].toObject()["1"].toString(), QString::fromUtf8("Ёлка «2»"));
    EXPECT_EQ(o["notes"].toObject()["2"].toString(), "Pine");
}

TEST_F(ArchiveTest, ExchangeRoundTripKeepsSamplesThatSpellMarkers)
{
    const QByteArray process = ProcessSpellingMarkers();
    struct Case {
        QString note1, note2;
    };
    // All four combinations of empty and filled notes, since an empty one leaves out its record
    // and changes what follows the samples.
    const Case cases[] = {{"", ""}, {QString::fromUtf8("Сосна"), ""}, {"", "x"}, {"one", "two"}};
    for (const Case &c : cases) {
        ExchangeContents e;
        ASSERT_TRUE(ParseExchangeFile(ExchangeFileBytes(process, c.note1, c.note2), e));
        EXPECT_EQ(e.process, process);
        EXPECT_EQ(e.header, MakeHeader(12, 3));
        EXPECT_EQ(e.hasNote1, !c.note1.isEmpty());
        EXPECT_EQ(e.hasNote2, !c.note2.isEmpty());
        EXPECT_EQ(e.note1, c.note1);
        EXPECT_EQ(e.note2, c.note2);
    }
}

TEST_F(ArchiveTest, ExchangeNoteRecordsAfterTheProcess)
{
    const QByteArray process = MakeProcessFile(MakeHeader(4, 3));
    ExchangeContents e;

    // A text runs to its NUL however long it is.
    const QByteArray longText(2000, 'w');
    ASSERT_TRUE(ParseExchangeFile(process + "Note2:" + longText + '\0', e));
    EXPECT_EQ(e.note2, QString(longText));
    EXPECT_FALSE(e.hasNote1);

    // Unknown selectors are read and dropped; a last text without its NUL ends with the file;
    // a later record of the same note wins; an empty record is still a record.
    ASSERT_TRUE(ParseExchangeFile(process + QByteArray("Note3:zz\0Note1:\0Note2:a\0Note2:b", 32), e));
    // hasNote1 is what tells this empty record from a missing one; note1 is empty in both cases.
    EXPECT_TRUE(e.hasNote1);
    EXPECT_EQ(e.note1, "");
    EXPECT_EQ(e.note2, "b");
    EXPECT_EQ(e.process, process);

    // Text containing a NUL cannot cut the record short.
    EXPECT_EQ(ExchangeNoteRecord(1, QString("a") + QChar(0) + "b"), QByteArray("Note1:a b\0", 10));
}

TEST_F(ArchiveTest, NotAnExchangeFile)
{
    const ProcessHeader h = MakeHeader();
    const QByteArray process = MakeProcessFile(h);
    ProcessHeader bad = h;
    // Slot 51 is one above MaxProcessSlot, so the header is refused although the size is right.
    bad.SetSlot(51);
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    // The first two stop at the header-size test, the third at the process-size test (615 bytes
    // against 616), the last at CheckProcessHeader.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"short of a header", process.left(15)},
        {"one byte short", process.left(process.size() - 1)},
        {"rejected header", MakeProcessFile(bad)},
    };
    for (const Case &c : cases) {
        ExchangeContents e;
        EXPECT_FALSE(ParseExchangeFile(c.bytes, e)) << c.what;
    }
}
