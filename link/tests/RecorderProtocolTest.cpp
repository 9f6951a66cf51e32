/*
 * Pins the bytes RecorderProtocol puts on the wire and the replies it accepts. Finished frames are
 * compared with hand-written hex, where a command byte is typically followed by its complement, as
 * in 01 FE. Where a frame ends in check bytes, the expected ones come from LinkChecksumOf itself,
 * so these tests fix which bytes are covered and where the result goes, not the checksum
 * algorithm.
 */
#include "link/LinkChecksum.h"
#include "link/RecorderProtocol.h"

#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

TEST(RecorderProtocol, FramesOnTheWire)
{
    struct Case {
        const char *name;
        QByteArray frame;
        QByteArray wire;
    };
    // Numbers travel low byte first: 90 is 5A 00 and 1441 (0x05A1) is A1 05, followed by the
    // single byte 01.
    const QByteArray job = Hex("04FB5A00A10501");
    // Plain binary, not BCD: 30 becomes 1E and 45 becomes 2D, and of the year 2017 just 17 (11) is
    // sent.
    const QByteArray clock = Hex("02FD1E2D0C1F0C11"); // 31.12.2017 12:45:30
    const Case cases[] = {
        {"skip", RecorderProtocol::SkipFrame(), Hex("0000")},
        {"version", RecorderProtocol::VersionFrame(), Hex("01FE")},
        {"type", RecorderProtocol::DeviceTypeFrame(), Hex("11EE")},
        {"clock", RecorderProtocol::ClockFrame(30, 45, 12, 31, 12, 2017), clock + LinkChecksumBytes(LinkChecksumOf(clock))},
        {"job read", RecorderProtocol::ReadJobFrame(), Hex("03FC")},
        {"job write", RecorderProtocol::WriteJobFrame(90, 1441, 1), job + LinkChecksumBytes(LinkChecksumOf(job))},
        {"negative delay", RecorderProtocol::WriteJobFrame(-2, 0, 0).left(4), Hex("04FBFEFF")},
        {"directory", RecorderProtocol::DirectoryFrame(), Hex("05FA")},
        {"table", RecorderProtocol::Confirm(RecorderProtocol::CmdDirectory), Hex("0505")},
        {"header", RecorderProtocol::HeaderFrame(0x2A), Hex("06F92A")},
        {"delete", RecorderProtocol::DeleteFrame(7), Hex("07F807")},
        {"clear", RecorderProtocol::ClearFrame(), Hex("08F71BF9")},
        {"calibration read", RecorderProtocol::ReadCalibrationFrame(), Hex("09F6")},
        {"self-test", RecorderProtocol::SelfTestFrame(), Hex("0BF4")},
        {"dump", RecorderProtocol::DumpFrame(), Hex("0CF3")},
        {"dump address", RecorderProtocol::DumpAddressFrame(0x01FF00), Hex("00FF01")},
        {"dump end", RecorderProtocol::DumpEndFrame(), Hex("FFFFFF")},
        {"start", RecorderProtocol::StartFrame(), Hex("0DF23F5A")},
        {"stop", RecorderProtocol::StopFrame(), Hex("0EF1C0A5")},
    };
    // Compared as spaced hex so that a failure prints readable bytes, with the case name beside
    // them.
    for (const Case &c : cases)
        EXPECT_EQ(c.frame.toHex(' '), c.wire.toHex(' ')) << c.name;

    // 1.0f = 00 00 80 3F, -2.5f = 00 00 20 C0.
    const QByteArray calibration = RecorderProtocol::WriteCalibrationFrame(1.0f, -2.5f);
    EXPECT_EQ(calibration.left(10).toHex(' '), Hex("0AF50000803F000020C0").toHex(' '));
    EXPECT_EQ(calibration.mid(10), LinkChecksumBytes(LinkChecksumOf(calibration.left(10))));
}

TEST(RecorderProtocol, ReplyChecksumCoversRequestAndData)
{
    const QByteArray request = RecorderProtocol::VersionFrame();
    const QByteArray data("27.03.2012");
    const QByteArray reply = data + LinkChecksumBytes(LinkChecksumOf(request + data));
    EXPECT_TRUE(RecorderProtocol::ReplyChecksumValid(request, reply));
    // The register is left where a continuing check picks it up.
    EXPECT_EQ(LinkChecksumRegister, LinkChecksumOf(request + data));

    // One character changes, giving 27.43.2012, while the check bytes stay those of the original
    // date.
    QByteArray damaged = reply;
    damaged[3] = '4';
    EXPECT_FALSE(RecorderProtocol::ReplyChecksumValid(request, damaged));
    // Check bytes swapped (high byte first) do not pass.
    QByteArray swapped = reply;
    // The date takes indexes 0 to 9, so 10 and 11 are the two check bytes.
    std::swap(swapped[10], swapped[11]);
    EXPECT_FALSE(RecorderProtocol::ReplyChecksumValid(request, swapped));
    // A single byte is too short to hold the two check bytes and must be rejected.
    EXPECT_FALSE(RecorderProtocol::ReplyChecksumValid(request, QByteArray("\x01", 1)));

    // An echo is valid when it is exactly one byte and equals the command; the right byte sent
    // twice fails too.
    EXPECT_TRUE(RecorderProtocol::EchoValid(QByteArray("\x02", 1), RecorderProtocol::CmdSetClock));
    EXPECT_FALSE(RecorderProtocol::EchoValid(QByteArray("\x03", 1), RecorderProtocol::CmdSetClock));
    EXPECT_FALSE(RecorderProtocol::EchoValid(QByteArray("\x02\x02", 2), RecorderProtocol::CmdSetClock));
}
