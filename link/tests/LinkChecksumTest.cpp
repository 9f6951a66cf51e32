/*
 * Checks the link checksum against known values, and that its ways of being computed agree: in one
 * call, continued from an earlier result, and through the global register fed by block or by byte.
 */
#include "link/LinkChecksum.h"

#include <gtest/gtest.h>

TEST(LinkChecksum, KnownValues)
{
    struct Case {
        QByteArray bytes;
        quint16 expected;
    };
    const Case cases[] = {
        {QByteArray("abc"), 0xDF95},
        {QByteArray("\x01\xFE", 2), 0x68E9},
        {QByteArray("\x08\xF7", 2), 0xF91B},
        {QByteArray(), 0x5AA5},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LinkChecksumOf(c.bytes), c.expected) << c.bytes.toHex().constData();
        // The register keeps its value between calls, so it must be seeded before a new message.
        // The empty case shows the seed itself, 0x5AA5, coming back unchanged.
        LinkChecksumRegister = kLinkChecksumSeed;
        LinkChecksum(reinterpret_cast<const quint8 *>(c.bytes.constData()), int(c.bytes.size()));
        EXPECT_EQ(LinkChecksumRegister, c.expected) << c.bytes.toHex().constData();
    }
    // The clear command goes on the wire with its check low byte first.
    EXPECT_EQ(QByteArray("\x08\xF7", 2) + LinkChecksumBytes(LinkChecksumOf(QByteArray("\x08\xF7", 2))),
              QByteArray("\x08\xF7\x1B\xF9", 4));
}

TEST(LinkChecksum, ContinuesFromAGivenRegister)
{
    // Feeding in two pieces is feeding the whole.
    const QByteArray all("\x05\xFA\x10\x20\x30\x40\x50", 7);
    // The first three bytes' result becomes the starting register for the remaining four.
    EXPECT_EQ(LinkChecksumOf(all.mid(3), LinkChecksumOf(all.left(3))), LinkChecksumOf(all));
    LinkChecksumRegister = kLinkChecksumSeed;
    for (char c : all)
        LinkChecksumByte(quint8(c));
    EXPECT_EQ(LinkChecksumRegister, LinkChecksumOf(all));
}
