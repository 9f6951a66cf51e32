#include "archive/ProcessHeader.h"
#include "link/FakeSerialPort.h"
#include "link/LinkChecksum.h"
#include "platform/rtl/Clock.h"
#include "tools/recorder-emulator/RecorderEmulator.h"
#include "tools/recorder-emulator/RecorderFaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray B(const char *hex)
{
    return QByteArray::fromHex(hex);
}

QByteArray Ck(const QByteArray &covered, quint16 seed = kLinkChecksumSeed)
{
    return LinkChecksumBytes(LinkChecksumOf(covered, seed));
}

// The emulator behind a FakeSerialPort on a virtual clock, as the link tests use it.
struct Line {
    VirtualClock clock{1000};
    ScopedAppClock inForce{clock};
    RecorderEmulator rec{RecorderEmulator::DefaultClock(), 1000};
    FakeSerialPort port{&rec};

    Line() { port.Open(); }

    // Sends the bytes one every 2 ms, as the program does, then collects what comes within `ms`.
    QByteArray Ask(const QByteArray &frame, int ms = 50)
    {
        port.PurgeIn();
        for (char c : frame) {
            port.Write(&c, 1);
            clock.Advance(2);
        }
        clock.Advance(ms);
        QByteArray got(port.InQueCount(), '\0');
        port.Read(got.data(), int(got.size()));
        return got;
    }
    void Fault(const char *line) { ASSERT_EQ(ApplyFaultLine(rec, QString::fromLatin1(line)), QString()); }
};

} // namespace

TEST(RecorderEmulator, AnswersEveryCommandOfTheTable)
{
    Line l;
    l.rec.GenerateProcesses(3, 4, 20, 5);
    ASSERT_EQ(l.rec.ProcessCount(), 3);

    EXPECT_EQ(l.Ask(B("01FE")), QByteArray("27.03.2012") + Ck(B("01FE") + "27.03.2012"));
    EXPECT_EQ(l.Ask(B("11EE")), QByteArray("301") + Ck(B("11EE") + "301"));

    // Clock: 2018-07-09 10:11:12, then it runs.
    const QByteArray clock = B("02FD0C0B0A090712");
    EXPECT_EQ(l.Ask(clock + Ck(clock)), B("02"));
    l.clock.Advance(3000);
    const QByteArray diag = l.Ask(B("0BF4"));
    ASSERT_EQ(diag.size(), 48);
    EXPECT_EQ(diag.left(6), B("0F0B0A090712")); // 15 s later

    // Parameters, then the table whose check goes on from the parameters answer.
    const QByteArray params = l.Ask(B("05FA"));
    ASSERT_EQ(params.size(), 12);
    EXPECT_EQ(quint8(params[8]), 3);
    EXPECT_EQ(params.mid(10), Ck(B("05FA") + params.left(10)));
    const QByteArray table = l.Ask(B("0505"));
    ASSERT_EQ(table.size(), 3 * 16 + 2);
    EXPECT_EQ(table.right(2), Ck(table.left(48), LinkChecksumOf(B("05FA") + params.left(10))));
    for (int k = 0; k < 3; ++k) {
        const ProcessHeader h = ProcessHeader::FromBytes(table.mid(16 * k, 16));
        EXPECT_EQ(h.Slot(), k + 1);
        EXPECT_EQ(CheckProcessHeader(h), 0);
        EXPECT_EQ(h.Count(), 20);
        EXPECT_EQ(h.Channels(), 4);
        EXPECT_TRUE(h.IsSht21());
    }

    // Process header, samples; a skip; a slot that holds nothing is declined.
    const QByteArray header = l.Ask(B("06F902"));
    EXPECT_EQ(header, table.mid(16, 16) + Ck(B("06F902") + table.mid(16, 16)));
    const QByteArray samples = l.Ask(B("0606"));
    EXPECT_EQ(samples, l.rec.ProcessSamples(1));
    EXPECT_EQ(samples.size(), 20 * 8);
    EXPECT_EQ(l.Ask(B("06F903")).size(), 18);
    EXPECT_EQ(l.Ask(B("0000")), QByteArray());
    EXPECT_EQ(l.Ask(B("0606")), QByteArray()) << "no continuation after a skip";
    EXPECT_EQ(l.Ask(B("06F909")), B("FF"));

    // Job read and write: delay 90 min, 1441 samples, 1 min.
    const QByteArray job = B("04FB5A00A10501");
    EXPECT_EQ(l.Ask(job + Ck(job)), B("04"));
    EXPECT_EQ(l.Ask(B("03FC")), B("5A00A10501") + Ck(B("03FC5A00A10501")));

    // Calibration.
    EXPECT_EQ(l.Ask(B("09F6")), B("0000803F00000000") + Ck(B("09F60000803F00000000")));
    const QByteArray cal = B("0AF50000003F0000003F");
    EXPECT_EQ(l.Ask(cal + Ck(cal)), B("0A"));
    EXPECT_EQ(l.Ask(B("09F6")).left(8), B("0000003F0000003F"));

    // Delete slot 1: answer is the check of the request; the table closes up and renumbers.
    const ProcessHeader third = l.rec.Process(2);
    EXPECT_EQ(l.Ask(B("07F801")), Ck(B("07F801")));
    EXPECT_EQ(l.Ask(B("0707")), B("07"));
    ASSERT_EQ(l.rec.ProcessCount(), 2);
    EXPECT_EQ(l.rec.Process(1).Slot(), 2);
    EXPECT_EQ(l.rec.Process(1).StartDword(), third.StartDword());

    // Clear.
    EXPECT_EQ(l.Ask(B("08F71BF9")), B("08"));
    EXPECT_EQ(l.rec.ProcessCount(), 0);
    EXPECT_EQ(quint8(l.Ask(B("05FA"))[8]), 0);
}

TEST(RecorderEmulator, DumpsTheFlashBlockByBlock)
{
    Line l;
    l.rec.GenerateProcesses(2, 3, 50, 10);
    EXPECT_EQ(l.Ask(B("0CF3")), QByteArray());
    QByteArray image;
    for (int a = 0; a < 4; ++a) {
        QByteArray address(3, '\0');
        address[1] = char(a);
        EXPECT_EQ(l.Ask(address), Ck(address));
        const QByteArray block = l.Ask(B("0C0C"));
        ASSERT_EQ(block.size(), 258);
        EXPECT_EQ(block.right(2), Ck(block.left(256)));
        image += block.left(256);
    }
    EXPECT_EQ(image, l.rec.Flash().Bytes().left(1024));
    EXPECT_EQ(quint8(image[4]), 0x21);
    EXPECT_EQ(l.Ask(B("FFFFFF")), QByteArray());
    EXPECT_EQ(l.Ask(B("01FE")).size(), 12) << "back to requests after the dump";
}

TEST(RecorderEmulator, ParserResynchronisesAndForgetsAfterSilence)
{
    Line l;
    // Noise before a request, a request with a wrong complement, a continuation out of place.
    EXPECT_EQ(l.Ask(B("55AA01FE")).size(), 12);
    EXPECT_EQ(l.Ask(B("01FD")), QByteArray());
    EXPECT_EQ(l.Ask(B("0505")), QByteArray());
    // A frame with a bad check gets no answer.
    EXPECT_EQ(l.Ask(B("08F71BFA")), QByteArray());
    // A request cut short and resumed after more than a second is dropped.
    EXPECT_EQ(l.Ask(B("06"), 1200), QByteArray());
    EXPECT_EQ(l.Ask(B("F901")), QByteArray());
    // The continuation is valid only straight after its request, and not after a second of silence.
    l.rec.GenerateProcesses(1, 3, 5, 1);
    EXPECT_EQ(l.Ask(B("05FA")).size(), 12);
    EXPECT_EQ(l.Ask(B("01FE")).size(), 12);
    EXPECT_EQ(l.Ask(B("0505")), QByteArray());
    EXPECT_EQ(l.Ask(B("05FA"), 1100).size(), 12);
    EXPECT_EQ(l.Ask(B("0505")), QByteArray());
}

TEST(RecorderEmulator, RegistrationSamplesAtThePeriodAndStopClosesIt)
{
    Line l;
    const QByteArray job = B("04FB0000640002"); // no delay, 100 samples, 2 min
    EXPECT_EQ(l.Ask(job + Ck(job)), B("04"));
    l.rec.SetTimeScale(60); // 2 min -> 2 s
    EXPECT_EQ(l.Ask(B("0EF1C0A5")), B("0E00"));
    EXPECT_EQ(l.Ask(B("0DF23F5A")), B("0D0D"));
    EXPECT_EQ(l.Ask(B("0DF23F5A")), B("0D01"));
    l.clock.Advance(9000); // samples at 0, 2, 4, 6, 8 s
    l.rec.AdvanceTo(l.clock.TickCount());
    EXPECT_EQ(l.rec.State().RunRecords, 5);
    const QByteArray diag = l.Ask(B("0BF4"));
    EXPECT_EQ(ProcessHeader::FromBytes(diag.mid(32)).Count(), 5);
    EXPECT_EQ(l.Ask(B("0EF1C0A5")), B("0E0E"));
    ASSERT_EQ(l.rec.ProcessCount(), 1);
    const ProcessHeader h = l.rec.Process(0);
    EXPECT_EQ(h.Count(), 5);
    EXPECT_EQ(h.Period(), 2);
    EXPECT_EQ(h.Slot(), 1);
    EXPECT_EQ(h.FlashAddress(), 832u);
    // The next one follows it in the ring.
    EXPECT_EQ(l.Ask(B("0DF23F5A")), B("0D0D"));
    EXPECT_EQ(l.Ask(B("0EF1C0A5")), B("0E0E"));
    ASSERT_EQ(l.rec.ProcessCount(), 2);
    EXPECT_EQ(l.rec.Process(1).FlashAddress(), 832u + 5 * 6);
    EXPECT_EQ(CheckProcessHeader(h), 0);
    EXPECT_EQ(ProcessFileName(h), QStringLiteral("170305_0900.bin"));
    // Temperature rises, shrinkage falls.
    const QByteArray s = l.rec.ProcessSamples(0);
    auto word = [&](int rec, int w) { return quint8(s[rec * 6 + 2 * w]) | (quint8(s[rec * 6 + 2 * w + 1]) << 8); };
    EXPECT_LT(word(0, 0), word(4, 0));
    EXPECT_GT(word(0, 2), word(4, 2));
}

TEST(RecorderEmulator, RingWrapsWholeRecordsAndDropsOverwrittenProcesses)
{
    Line l;
    // 4-channel records (8 bytes) do not divide the ring: the fifth process wraps.
    l.rec.GenerateProcesses(5, 4, 4000, 1);
    ASSERT_EQ(l.rec.ProcessCount(), 4) << "the oldest was overwritten";
    const ProcessHeader last = l.rec.Process(3);
    const auto spans = FlashImage::RecordSpans(last.FlashAddress(), last.Count(), 8);
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[1].Offset, 832);
    const int tail = FlashImage::kSize - (spans[0].Offset + spans[0].Length);
    EXPECT_LT(tail, 8);
    EXPECT_EQ(l.rec.Flash().Bytes().right(tail), QByteArray(tail, char(0xFF)));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(l.rec.Process(k).Slot(), k + 1);
}

TEST(RecorderEmulator, FaultsOfTheReadPath)
{
    Line l;
    l.rec.GenerateProcesses(3, 3, 10, 1);
    // Silence on the next two version requests.
    l.Fault("silence 01 2");
    EXPECT_EQ(l.Ask(B("01FE")), QByteArray());
    EXPECT_EQ(l.Ask(B("01FE")), QByteArray());
    EXPECT_EQ(l.Ask(B("01FE")).size(), 12);
    // One bad checksum, one wrong echo.
    l.Fault("corrupt 01");
    QByteArray v = l.Ask(B("01FE"));
    EXPECT_NE(v.right(2), Ck(B("01FE") + v.left(10)));
    EXPECT_EQ(l.Ask(B("01FE")).right(2), Ck(B("01FE") + v.left(10)));
    l.Fault("corrupt 04");
    const QByteArray job = B("04FB0000640002");
    EXPECT_NE(l.Ask(job + Ck(job)), B("04"));
    // A split reply: 5 bytes, then the rest 1500 ms later.
    l.Fault("split 05 5 1500");
    EXPECT_EQ(l.Ask(B("05FA"), 100).size(), 5);
    l.clock.Advance(1500);
    EXPECT_EQ(l.port.InQueCount(), 7);
    // Table: a bad check once, then cut after one entry, then a count of 50.
    l.Fault("bad-table-checksum");
    QByteArray p = l.Ask(B("05FA"));
    QByteArray t = l.Ask(B("0505"));
    EXPECT_NE(t.right(2), Ck(t.left(48), LinkChecksumOf(B("05FA") + p.left(10))));
    l.Fault("cut-table 1");
    l.Ask(B("05FA"));
    EXPECT_EQ(l.Ask(B("0505")).size(), 16);
    p = l.Ask(B("05FA"));
    t = l.Ask(B("0505"));
    EXPECT_EQ(t.right(2), Ck(t.left(48), LinkChecksumOf(B("05FA") + p.left(10))));
    l.Fault("process-count 50");
    EXPECT_EQ(quint8(l.Ask(B("05FA"))[8]), 50);
    // A declined slot; stalled samples.
    l.Fault("decline 2");
    EXPECT_EQ(l.Ask(B("06F902")), B("FF"));
    l.Fault("stall-samples 4");
    EXPECT_EQ(l.Ask(B("06F901")).size(), 18);
    EXPECT_EQ(l.Ask(B("0606")).size(), 4 * 6);
    EXPECT_EQ(l.Ask(B("06F901")).size(), 18);
    EXPECT_EQ(l.Ask(B("0606")).size(), 10 * 6);
    // A header answer without its first byte; one behind a noise byte, stalling after eight of its bytes.
    const QByteArray header = l.Ask(B("06F901"));
    ASSERT_EQ(header.size(), 18);
    l.Fault("drop-first-byte 06");
    EXPECT_EQ(l.Ask(B("06F901")), header.mid(1));
    l.Fault("noise-before 06 FF");
    l.Fault("split 06 9 2500");
    EXPECT_EQ(l.Ask(B("06F901"), 100), B("FF") + header.left(8));
    l.clock.Advance(2500);
    EXPECT_EQ(l.port.InQueCount(), 10);
    EXPECT_EQ(l.Ask(B("06F901")), header);
    // A decline that loses its only byte is no answer at all.
    l.Fault("drop-first-byte 06");
    EXPECT_EQ(l.Ask(B("06F902")), QByteArray());
}

TEST(RecorderEmulator, FaultsOfTheOtherCommands)
{
    Line l;
    l.rec.GenerateProcesses(3, 3, 10, 1);
    l.Fault("delete-echo-extra 55 AA");
    l.Ask(B("07F801"));
    EXPECT_EQ(l.Ask(B("0707")), B("55AA07"));
    l.Fault("delete-echo-silent");
    l.Ask(B("07F801"));
    EXPECT_EQ(l.Ask(B("0707")), QByteArray());
    EXPECT_EQ(l.rec.ProcessCount(), 1) << "deleted all the same";

    l.Fault("start-answer garbage");
    EXPECT_EQ(l.Ask(B("0DF23F5A")), B("5AC3"));
    l.Fault("start-answer running");
    EXPECT_EQ(l.Ask(B("0DF23F5A")), B("0D01"));
    EXPECT_FALSE(l.rec.State().Running);
    l.Fault("stop-answer garbage");
    EXPECT_EQ(l.Ask(B("0EF1C0A5")), B("A53C"));
    EXPECT_EQ(l.Ask(B("0DF23F5A")), B("0D0D"));
    l.Fault("stop-answer stopped");
    EXPECT_EQ(l.Ask(B("0EF1C0A5")), B("0E00"));
    EXPECT_TRUE(l.rec.State().Running);

    l.Fault("firmware 26.03.2012");
    l.Fault("device-type 2 0 1");
    EXPECT_EQ(l.Ask(B("01FE")).left(10), QByteArray("26.03.2012"));
    EXPECT_EQ(l.Ask(B("11EE")).left(3), QByteArray("201"));

    l.Fault("sensor-disconnected");
    l.Fault("clock-offset 31");
    l.Fault("short-diagnostics 30");
    EXPECT_EQ(l.Ask(B("0BF4")).size(), 30);
    const QByteArray diag = l.Ask(B("0BF4"));
    ASSERT_EQ(diag.size(), 48);
    EXPECT_EQ(diag.mid(26, 4), B("FF7FFFFF"));
    // 5 March 2017 9:00:00 + 31 s + the time the test took.
    EXPECT_EQ(diag.mid(2, 4), B("09050311"));
    EXPECT_GE(quint8(diag[0]), 31);

    // Dump faults: address check wrong twice, a block check wrong once, a silent block.
    l.Fault("dump-bad-address-checksum 2");
    l.Fault("dump-bad-block-checksum");
    l.Fault("dump-silent-block 1 512");
    l.Ask(B("0CF3"));
    const QByteArray a0 = B("000000");
    EXPECT_NE(l.Ask(a0), Ck(a0));
    EXPECT_NE(l.Ask(a0), Ck(a0));
    EXPECT_EQ(l.Ask(a0), Ck(a0));
    QByteArray block = l.Ask(B("0C0C"));
    EXPECT_NE(block.right(2), Ck(block.left(256)));
    l.Ask(a0);
    block = l.Ask(B("0C0C"));
    EXPECT_EQ(block.right(2), Ck(block.left(256)));
    const QByteArray a2 = B("000200");
    EXPECT_EQ(l.Ask(a2), Ck(a2));
    EXPECT_EQ(l.Ask(B("0C0C")), QByteArray());
    EXPECT_EQ(l.Ask(a2), Ck(a2));
    EXPECT_EQ(l.Ask(B("0C0C")).size(), 258);
    // Silence aimed at 0C falls on an address, not on the 0C F3 that opens the dump.
    l.Fault("silence 0C");
    l.Ask(B("FFFFFF0CF3"));
    EXPECT_EQ(l.Ask(a2), QByteArray());
    EXPECT_EQ(l.Ask(a2), Ck(a2));
}

TEST(RecorderEmulator, PacingAt38400Baud)
{
    Line l;
    l.rec.GenerateProcesses(1, 5, 1000, 1);
    l.Fault("pacing on");
    l.Ask(B("06F901"));
    l.port.PurgeIn();
    // 10000 bytes at 3840 bytes a second: about 2.6 s.
    const char cont[2] = {6, 6};
    l.port.Write(cont, 2);
    l.clock.Advance(1000);
    const int afterOne = l.port.InQueCount();
    EXPECT_NEAR(afterOne, 3840, 5);
    l.clock.Advance(1700);
    EXPECT_EQ(l.port.InQueCount(), 10000);
}

TEST(RecorderEmulator, ScenarioFileReportsBadLines)
{
    RecorderEmulator rec;
    const QStringList errors = ApplyScenario(rec, QStringLiteral("# comment\n\nsilence 06 *\nsilence 0606 2\n"
                                                                 "split 01 3\nfly away\nprocess-count 50\n"));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("5: ")));
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("6: ")));
    EXPECT_EQ(rec.Faults().Silence[RequestKey(6)].Left(), -1);
    EXPECT_EQ(rec.Faults().Silence[ContinuationKey(6)].Left(), 2);
    EXPECT_EQ(rec.Faults().ProcessCountOverride, 50);
}

TEST(RecorderEmulator, StateSurvivesSaveAndLoad)
{
    QTemporaryDir dir;
    RecorderEmulator a;
    a.GenerateProcesses(4, 5, 30, 3);
    a.State().JobSampleCount = 777;
    a.State().FirmwareDate = "01.01.2013";
    a.SaveState(dir.filePath(QStringLiteral("f.bin")), dir.filePath(QStringLiteral("f.ini")));
    RecorderEmulator b;
    ASSERT_TRUE(b.LoadState(dir.filePath(QStringLiteral("f.bin")), dir.filePath(QStringLiteral("f.ini")), 0));
    EXPECT_EQ(b.Flash().Bytes(), a.Flash().Bytes());
    EXPECT_EQ(b.ProcessCount(), 4);
    EXPECT_EQ(b.State().JobSampleCount, 777);
    EXPECT_EQ(b.State().FirmwareDate, QByteArray("01.01.2013"));
}
