#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// The recorder's 128 KB flash as it is laid out byte for byte: a 16-byte device block (byte 4 the
// humidity-sensor code), fifty 16-byte process slots at 16 × (k + 1), and the sample ring from 832
// to the end. Erased bytes read FF.
class FlashImage {
public:
    static constexpr int kSize = 0x20000;
    static constexpr int kSlotCount = 50;
    static constexpr int kRingStart = 832;
    static constexpr int kRingSize = kSize - kRingStart; // 130240
    static constexpr int kSensorCodeOffset = 4;
    static constexpr quint8 kSensorSht15 = 0x15;
    static constexpr quint8 kSensorSht21 = 0x21;

    FlashImage();

    const QByteArray &Bytes() const { return bytes_; }
    // Replaces the whole image; an image of another size is cut or padded with erased bytes.
    void SetBytes(const QByteArray &bytes);

    quint8 SensorCode() const { return quint8(bytes_[kSensorCodeOffset]); }
    void SetSensorCode(quint8 code) { bytes_[kSensorCodeOffset] = char(code); }

    static int SlotOffset(int k) { return 16 * (k + 1); }
    QByteArray Slot(int k) const { return bytes_.mid(SlotOffset(k), 16); }
    void SetSlot(int k, const QByteArray &header);
    void EraseSlot(int k);
    // A slot is in use unless it is erased.
    bool SlotUsed(int k) const;

    // One stretch of the ring that a process's samples occupy.
    struct Span {
        int Offset;
        int Length;
    };
    // Where `count` records of `recordBytes` bytes starting at `address` lie: records are never split
    // at the end of the ring; one that does not fit starts again at 832, and the tail stays erased.
    static QList<Span> RecordSpans(quint32 address, int count, int recordBytes);
    // Where a record of `recordBytes` written at `address` really lands (832 when it would not fit).
    static quint32 PlaceRecord(quint32 address, int recordBytes);

    QByteArray ReadSpans(const QList<Span> &spans) const;
    // Writes one record at `address` (moved to 832 when it would not fit, the tail then erased);
    // returns the address used.
    quint32 WriteRecord(quint32 address, const QByteArray &record);
    QByteArray Read(int offset, int length) const;

private:
    QByteArray bytes_;
};
