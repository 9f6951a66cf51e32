/*
 * Builds the byte frames sent to the recorder and checks its answers. Most commands start with the
 * pair made by Request, then take parameters low byte first; WithChecksum comes last because it
 * covers all bytes before it. ReplyChecksumValid works through the shared LinkChecksumRegister.
 */
#include "link/RecorderProtocol.h"

#include "link/LinkChecksum.h"

#include <cstring>

QByteArray RecorderProtocol::Request(quint8 cmd)
{
    QByteArray frame(2, '\0');
    frame[0] = char(cmd);
    // The second byte is the complement of the first: 0x0D gives 0D F2.
    frame[1] = char(quint8(~cmd));
    return frame;
}

QByteArray RecorderProtocol::Request(quint8 cmd, quint8 param)
{
    return Request(cmd) + char(param);
}

QByteArray RecorderProtocol::Confirm(quint8 cmd)
{
    return QByteArray(2, char(cmd));
}

QByteArray RecorderProtocol::WithChecksum(const QByteArray &frame)
{
    return frame + LinkChecksumBytes(LinkChecksumOf(frame));
}

QByteArray RecorderProtocol::ClockFrame(int second, int minute, int hour, int day, int month, int year)
{
    QByteArray frame = Request(CmdSetClock);
    // The year travels as one byte counted from 2000, so 2024 is sent as 24.
    for (int v : {second, minute, hour, day, month, year - 2000})
        frame += char(quint8(v));
    return WithChecksum(frame);
}

QByteArray RecorderProtocol::WriteJobFrame(qint16 startDelay, quint16 sampleCount, quint8 period)
{
    QByteArray frame = Request(CmdWriteJob);
    // Keeps the bit pattern of a negative delay: -2 becomes 0xFFFE and goes out as FE FF.
    const quint16 delay = quint16(startDelay);
    frame += char(delay & 0xFF);
    frame += char(delay >> 8);
    frame += char(sampleCount & 0xFF);
    frame += char(sampleCount >> 8);
    frame += char(period);
    return WithChecksum(frame);
}

namespace {

QByteArray FloatBytes(float value)
{
    quint32 bits;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray out(4, '\0');
    // Shifting fixes the order whatever the host's byte order: 1.0f is 0x3F800000 and gives 00 00
    // 80 3F.
    for (int i = 0; i < 4; ++i)
        out[i] = char((bits >> (8 * i)) & 0xFF);
    return out;
}

} // namespace

QByteArray RecorderProtocol::WriteCalibrationFrame(float a1, float a0)
{
    return WithChecksum(Request(CmdWriteCalibration) + FloatBytes(a1) + FloatBytes(a0));
}

QByteArray RecorderProtocol::DumpAddressFrame(quint32 address)
{
    QByteArray frame(3, '\0');
    // Only the low 24 bits are sent: 0x012345 gives 45 23 01.
    for (int i = 0; i < 3; ++i)
        frame[i] = char((address >> (8 * i)) & 0xFF);
    return frame;
}

QByteArray RecorderProtocol::StartFrame()
{
    return QByteArray("\x0D\xF2\x3F\x5A", 4);
}

QByteArray RecorderProtocol::StopFrame()
{
    return QByteArray("\x0E\xF1\xC0\xA5", 4);
}

bool RecorderProtocol::ReplyChecksumValid(const QByteArray &covered, const QByteArray &reply)
{
    if (reply.size() < 2)
        return false;
    const qsizetype data = reply.size() - 2;
    // The sum runs on in the register across both calls, so it must be seeded first.
    LinkChecksumRegister = kLinkChecksumSeed;
    LinkChecksum(reinterpret_cast<const quint8 *>(covered.constData()), int(covered.size()));
    LinkChecksum(reinterpret_cast<const quint8 *>(reply.constData()), int(data));
    const quint16 received = quint16(quint8(reply[data]) | (quint8(reply[data + 1]) << 8));
    return received == LinkChecksumRegister;
}

bool RecorderProtocol::EchoValid(const QByteArray &reply, quint8 cmd)
{
    return reply.size() == 1 && quint8(reply[0]) == cmd;
}
