#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>

// The 16-byte head of a registration process: the entry format of the recorder's process table and
// the first bytes of every process file. Little-endian:
//   0  u32 flags: bits 0-16 first sample's flash address, bit 21 SHT21 sensor, bits 24-31 slot
//   4  u8 second, 5 u8 minute, 6 u8 hour, 7 u8 day, 8 u8 month, 9 u8 year - 2000
//   10 u16 sample count, 12 u8 period in minutes, 13 u8 words per sample, 14-15 reserved
// Accessors never validate: CheckProcessHeader does. Bytes nobody interprets are carried unchanged.
struct ProcessHeader
{
    static constexpr int Size = 16;

    std::array<quint8, Size> bytes{};

    // The first 16 bytes of data (missing bytes read as 0).
    static ProcessHeader FromBytes(const QByteArray &data);
    static ProcessHeader FromBytes(const char *data, qsizetype size);
    QByteArray ToBytes() const;

    quint32 Flags() const;
    void SetFlags(quint32 flags);
    quint32 FlashAddress() const { return Flags() & 0x1FFFFu; }
    void SetFlashAddress(quint32 address);
    // Humidity sensor: SHT21 when set, SHT15 otherwise.
    bool IsSht21() const { return (Flags() >> 21) & 1u; }
    void SetSht21(bool sht21);
    int Slot() const { return int(Flags() >> 24); }
    void SetSlot(int slot);

    int Second() const { return bytes[4]; }
    int Minute() const { return bytes[5]; }
    int Hour() const { return bytes[6]; }
    int Day() const { return bytes[7]; }
    int Month() const { return bytes[8]; }
    // Years since 2000.
    int Year() const { return bytes[9]; }
    void SetSecond(int v) { bytes[4] = quint8(v); }
    void SetMinute(int v) { bytes[5] = quint8(v); }
    void SetHour(int v) { bytes[6] = quint8(v); }
    void SetDay(int v) { bytes[7] = quint8(v); }
    void SetMonth(int v) { bytes[8] = quint8(v); }
    void SetYear(int v) { bytes[9] = quint8(v); }
    // Full year (2017), month, day, hour, minute, second.
    void SetStart(int year, int month, int day, int hour, int minute, int second);

    int Count() const { return bytes[10] | (bytes[11] << 8); }
    void SetCount(int count);
    int Period() const { return bytes[12]; }
    void SetPeriod(int minutes) { bytes[12] = quint8(minutes); }
    int Channels() const { return bytes[13]; }
    void SetChannels(int channels) { bytes[13] = quint8(channels); }

    // Bytes 4-7 (second, minute, hour, day) and 8-9 (month, year) as the formatting operations take
    // them.
    quint32 StartDword() const;
    quint16 StartWord() const;

    // Bytes of a sample record and of a whole process file (header and samples).
    int SampleSize() const { return 2 * Channels(); }
    qint64 ProcessFileSize() const { return Size + qint64(2) * Count() * Channels(); }

    bool operator==(const ProcessHeader &other) const = default;
};

// The recorder's sample memory in bytes.
constexpr int SampleMemoryBytes = 130240;
// Highest slot number a recorder gives a process.
constexpr int MaxProcessSlot = 50;

// Most samples a process of this many words per sample can hold (21706, 16280, 13024 for 3, 4, 5);
// 0 for a channel count below 1.
int MaxSampleCount(int channels);

// 0 acceptable; 3 slot above 50; 4 start date or time out of range, or no samples; 5 channel count
// not 3..5 or more samples than the memory holds. The first failing test decides, in that order.
int CheckProcessHeader(const ProcessHeader &header);

// A process file is complete when its size is exactly what the header the caller holds says.
bool IsProcessFileComplete(qint64 fileSize, const ProcessHeader &header);

// Texts of a start: kind 0 date DD.MM.YY, 1 time H:MM, 3 long date in the current language
// ("5 мая 2017, 9:05"), 4 file stem YYMMDD_HHMM; any other kind gives an empty text.
QString FormatProcessTime(int kind, quint32 startDword, quint16 startWord);

// The archive name YYMMDD_HHMM.bin of a process (seconds are not part of it).
QString ProcessFileName(const ProcessHeader &header);

// Run time period * (count - 1) minutes as H:MM (hours without leading zero, any number of digits).
QString FormatProcessDuration(const ProcessHeader &header);
