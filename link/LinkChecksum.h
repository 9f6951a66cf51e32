#pragma once

#include <QByteArray>
#include <QtGlobal>

// The recorder link's frame check: a 16-bit linear feedback register fed bit by bit, least
// significant bit of each byte first. A frame's check starts from the seed; the one exception is
// the process table, whose check goes on from the parameters answer before it.
constexpr quint16 kLinkChecksumSeed = 0x5AA5;

// The process-wide register, as the link's operations use it: set it to the seed, feed, read it.
extern quint16 LinkChecksumRegister;
void LinkChecksumByte(quint8 b);
void LinkChecksum(const quint8 *bytes, int n);

// The same computation on a register of the caller's own (no shared state).
quint16 LinkChecksumStep(quint16 reg, quint8 b);
quint16 LinkChecksumOf(const char *bytes, qsizetype n, quint16 reg = kLinkChecksumSeed);
quint16 LinkChecksumOf(const QByteArray &bytes, quint16 reg = kLinkChecksumSeed);
// The two check bytes as they go on the wire, low byte first.
QByteArray LinkChecksumBytes(quint16 value);
