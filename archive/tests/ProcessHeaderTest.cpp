/*
 * Checks the 16-byte process header: its byte layout, the codes of the validity check, the texts
 * made from the start time, the duration and the expected file size. Each test takes the header
 * from SampleHeader and changes it, so the expected values follow from the sample plus the changes
 * seen in the test. The byte-order test also reads a header from raw bytes and writes it back,
 * which shows that the setters leave foreign bits alone. The text test switches the global
 * LanguageIndex and relies on LanguageGuard to put it back.
 */
#include "archive/Language.h"
#include "archive/ProcessHeader.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// 5 March 2017 09:05:33, 100 samples of 3 words every 10 minutes, slot 7.
ProcessHeader SampleHeader()
{
    ProcessHeader h;
    h.SetSlot(7);
    // 0x1ABCD needs 17 bits, so an address cut to 16 bits would show in the layout test.
    h.SetFlashAddress(0x1ABCD);
    h.SetStart(2017, 3, 5, 9, 5, 33);
    h.SetCount(100);
    h.SetPeriod(10);
    h.SetChannels(3);
    return h;
}

// Puts the global language back when the scope ends, also after a failed ASSERT, so that later
// tests don't inherit it.
struct LanguageGuard {
    int saved = LanguageIndex;
    ~LanguageGuard() { LanguageIndex = saved; }
};

} // namespace

TEST(ProcessHeader, LittleEndianLayoutAndCarriedBits)
{
    ProcessHeader h = SampleHeader();
    h.SetSht21(true);
    h.SetCount(0x1234);
    // The first four bytes are the dword 0x0721ABCD: slot 7 on top, the sensor flag in bit 21 and
    // the address in bits 0-16. Then come second 33 (0x21), minute, hour, day, month and the year
    // less 2000 (0x11).
    EXPECT_EQ(h.ToBytes().toHex(' '), "cd ab 21 07 21 05 09 05 03 11 34 12 0a 03 00 00");

    // Bits nobody interprets (17-20, 22-23) and the reserved bytes survive the accessors.
    QByteArray raw = QByteArray::fromHex("ffffdf32 3b3b1717 0c63 5555 3c 05 a5 5a");
    // The first dword is 0x32DFFFFF: of the lower 24 bits just bit 21, the sensor flag, is clear.
    ProcessHeader r = ProcessHeader::FromBytes(raw);
    EXPECT_EQ(r.FlashAddress(), 0x1FFFFu);
    EXPECT_FALSE(r.IsSht21());
    EXPECT_EQ(r.Slot(), 0x32);
    EXPECT_EQ(r.Second(), 59);
    EXPECT_EQ(r.Minute(), 59);
    EXPECT_EQ(r.Hour(), 23);
    EXPECT_EQ(r.Day(), 23);
    EXPECT_EQ(r.Month(), 12);
    EXPECT_EQ(r.Year(), 99);
    EXPECT_EQ(r.Count(), 0x5555);
    EXPECT_EQ(r.Period(), 60);
    EXPECT_EQ(r.Channels(), 5);
    // The start is also read as packed values: day, hour, minute, second from the top byte down,
    // then year over month.
    EXPECT_EQ(r.StartDword(), 0x17173b3bu);
    EXPECT_EQ(r.StartWord(), 0x630cu);
    r.SetSht21(true);
    r.SetSlot(1);
    r.SetFlashAddress(0);
    // 0x01FE0000: the address bits 0-16 are cleared, bit 21 is now set, and bits 17-20 and 22-23
    // are as they came.
    EXPECT_EQ(r.ToBytes().toHex(), "0000fe01" "3b3b1717" "0c63" "5555" "3c05" "a55a");

    // A short buffer reads as zeros beyond its end.
    EXPECT_EQ(ProcessHeader::FromBytes(QByteArray("\x01\x02", 2)).ToBytes().toHex(),
              "01020000000000000000000000000000");
}

// The first failing check gives the code: slot (3), then date, time or zero count (4), then
// channels or size (5). The day is held to 1-31 whatever the month, so 31 February passes.
TEST(ProcessHeader, CheckOrderAndLimits)
{
    struct Case {
        const char *what;
        std::function<void(ProcessHeader &)> change;
        int expected;
    };
    // The largest counts agree with 65120 two-byte words: 21706 x 3 is 65118, one sample more is
    // 65121, while 16280 x 4 and 13024 x 5 fill it exactly.
    const Case cases[] = {
        {"valid", [](ProcessHeader &) {}, 0},
        {"slot 50", [](ProcessHeader &h) { h.SetSlot(50); }, 0},
        {"slot 51", [](ProcessHeader &h) { h.SetSlot(51); }, 3},
        {"slot 51 beats a bad date", [](ProcessHeader &h) { h.SetSlot(51); h.SetMonth(13); }, 3},
        {"month 12", [](ProcessHeader &h) { h.SetMonth(12); }, 0},
        {"month 13", [](ProcessHeader &h) { h.SetMonth(13); }, 4},
        {"month 0", [](ProcessHeader &h) { h.SetMonth(0); }, 4},
        {"31 February", [](ProcessHeader &h) { h.SetMonth(2); h.SetDay(31); }, 0},
        {"day 0", [](ProcessHeader &h) { h.SetDay(0); }, 4},
        {"day 32", [](ProcessHeader &h) { h.SetDay(32); }, 4},
        {"23:59:59", [](ProcessHeader &h) { h.SetHour(23); h.SetMinute(59); h.SetSecond(59); }, 0},
        {"hour 24", [](ProcessHeader &h) { h.SetHour(24); }, 4},
        {"minute 60", [](ProcessHeader &h) { h.SetMinute(60); }, 4},
        {"second 60", [](ProcessHeader &h) { h.SetSecond(60); }, 4},
        {"count 0", [](ProcessHeader &h) { h.SetCount(0); }, 4},
        {"count 0 beats bad channels", [](ProcessHeader &h) { h.SetCount(0); h.SetChannels(6); }, 4},
        {"channels 2", [](ProcessHeader &h) { h.SetChannels(2); h.SetCount(1); }, 5},
        {"channels 6", [](ProcessHeader &h) { h.SetChannels(6); h.SetCount(1); }, 5},
        {"21706 x 3", [](ProcessHeader &h) { h.SetCount(21706); }, 0},
        {"21707 x 3", [](ProcessHeader &h) { h.SetCount(21707); }, 5},
        {"16280 x 4", [](ProcessHeader &h) { h.SetChannels(4); h.SetCount(16280); }, 0},
        {"16281 x 4", [](ProcessHeader &h) { h.SetChannels(4); h.SetCount(16281); }, 5},
        {"13024 x 5", [](ProcessHeader &h) { h.SetChannels(5); h.SetCount(13024); }, 0},
        {"13025 x 5", [](ProcessHeader &h) { h.SetChannels(5); h.SetCount(13025); }, 5},
        {"13025 x 3", [](ProcessHeader &h) { h.SetChannels(3); h.SetCount(13025); }, 0},
        {"period 0, any address, sensor and spare bits",
         [](ProcessHeader &h) { h.SetPeriod(0); h.SetFlags(0x32FFFFFF); h.bytes[14] = 0xFF; }, 0},
    };
    for (const Case &c : cases) {
        // A fresh header for each case keeps one change from leaking into the next.
        ProcessHeader h = SampleHeader();
        c.change(h);
        EXPECT_EQ(CheckProcessHeader(h), c.expected) << c.what;
    }
    EXPECT_EQ(MaxSampleCount(3), 21706);
    EXPECT_EQ(MaxSampleCount(4), 16280);
    EXPECT_EQ(MaxSampleCount(5), 13024);
}

TEST(ProcessHeader, NamesAndStartTexts)
{
    LanguageGuard guard;
    const ProcessHeader h = SampleHeader();
    // The 33 seconds of the sample appear nowhere in the name.
    EXPECT_EQ(ProcessFileName(h), "170305_0905.bin");
    // The first argument picks the form: 0 date, 1 time with an unpadded hour, 3 long date, 4 the
    // file name without extension. The forms 2 and 5 give an empty text.
    EXPECT_EQ(FormatProcessTime(0, h.StartDword(), h.StartWord()), "05.03.17");
    EXPECT_EQ(FormatProcessTime(1, h.StartDword(), h.StartWord()), "9:05");
    EXPECT_EQ(FormatProcessTime(4, h.StartDword(), h.StartWord()), "170305_0905");
    EXPECT_EQ(FormatProcessTime(2, h.StartDword(), h.StartWord()), "");
    EXPECT_EQ(FormatProcessTime(5, h.StartDword(), h.StartWord()), "");

    ProcessHeader may = h;
    may.SetStart(2017, 5, 5, 9, 5, 0);
    // The position in the array is the LanguageIndex that the text belongs to.
    const char *const longDates[] = {"5 мая 2017, 9:05", "5 May 2017, 9:05", "5 Mai 2017, 9:05",
                                     "5 mai 2017, 9:05"};
    for (int lang = 0; lang < 4; ++lang) {
        LanguageIndex = lang;
        EXPECT_EQ(FormatProcessTime(3, may.StartDword(), may.StartWord()), QString::fromUtf8(longDates[lang]));
    }
    LanguageIndex = 1;
    may.SetMonth(4);
    EXPECT_EQ(FormatProcessTime(3, may.StartDword(), may.StartWord()), "5 April 2017, 9:05");
    may.SetStart(2031, 12, 31, 23, 59, 59);
    EXPECT_EQ(FormatProcessTime(3, may.StartDword(), may.StartWord()), "31 December 2031, 23:59");
    EXPECT_EQ(ProcessFileName(may), "311231_2359.bin");
    // A month no table has (an unchecked header) gives no name rather than someone else's memory.
    may.SetMonth(13);
    // The month name is empty, which leaves the two spaces around it.
    EXPECT_EQ(FormatProcessTime(3, may.StartDword(), may.StartWord()), "31  2031, 23:59");
}

// The duration runs from the first sample to the last: 100 samples 10 minutes apart span 99 x 10 =
// 990 minutes, 16:30. Hours are not folded into days, and a count of 0 gives 0:00 rather than a
// negative time.
TEST(ProcessHeader, Duration)
{
    struct Case {
        int period, count;
        const char *expected;
    };
    const Case cases[] = {
        {10, 1, "0:00"}, {10, 100, "16:30"}, {60, 200, "199:00"}, {0, 500, "0:00"},
        {255, 21706, "92246:15"}, {10, 0, "0:00"},
    };
    for (const Case &c : cases) {
        ProcessHeader h = SampleHeader();
        h.SetPeriod(c.period);
        h.SetCount(c.count);
        EXPECT_EQ(FormatProcessDuration(h), c.expected) << c.period << " x " << c.count;
    }
}

TEST(ProcessHeader, CompletenessIsTheExactSize)
{
    ProcessHeader h = SampleHeader(); // 3 channels, 100 samples
    // 16 header bytes plus 100 samples x 3 channels x 2 bytes.
    EXPECT_EQ(h.ProcessFileSize(), 616);
    EXPECT_TRUE(IsProcessFileComplete(616, h));
    EXPECT_FALSE(IsProcessFileComplete(615, h));
    EXPECT_FALSE(IsProcessFileComplete(617, h));
    EXPECT_FALSE(IsProcessFileComplete(-1, h)); // a file that cannot be opened
    h.SetChannels(5);
    h.SetCount(13024);
    EXPECT_TRUE(IsProcessFileComplete(16 + 130240, h));
}
