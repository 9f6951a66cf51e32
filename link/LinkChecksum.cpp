/*
 * Computes the link's 16-bit check, either on the shared register or on one the caller passes
 * along, with LinkChecksumStep doing the work for both.
 */
#include "link/LinkChecksum.h"

quint16 LinkChecksumRegister = kLinkChecksumSeed;

quint16 LinkChecksumStep(quint16 reg, quint8 b)
{
    for (int i = 0; i < 8; ++i) {
        // The new low bit is the parity of register bits 15, 11, 8 and 6 and the data bit.
        const unsigned f = ((reg >> 15) ^ (reg >> 11) ^ (reg >> 8) ^ (reg >> 6) ^ (b >> i)) & 1u;
        reg = quint16((reg << 1) | f);
    }
    return reg;
}

void LinkChecksumByte(quint8 b)
{
    LinkChecksumRegister = LinkChecksumStep(LinkChecksumRegister, b);
}

void LinkChecksum(const quint8 *bytes, int n)
{
    for (int i = 0; i < n; ++i)
        LinkChecksumByte(bytes[i]);
}

quint16 LinkChecksumOf(const char *bytes, qsizetype n, quint16 reg)
{
    for (qsizetype i = 0; i < n; ++i)
        reg = LinkChecksumStep(reg, quint8(bytes[i]));
    return reg;
}

quint16 LinkChecksumOf(const QByteArray &bytes, quint16 reg)
{
    return LinkChecksumOf(bytes.constData(), bytes.size(), reg);
}

QByteArray LinkChecksumBytes(quint16 value)
{
    QByteArray out(2, '\0');
    // For example, 0x5AA5 goes out as A5 5A.
    out[0] = char(value & 0xFF);
    out[1] = char(value >> 8);
    return out;
}
