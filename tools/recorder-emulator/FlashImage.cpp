/*
 * Holds the flash as one fixed-size byte array and maps sample records onto its ring. PlaceRecord
 * decides where a record lands; RecordSpans and WriteRecord both go through it, so that reading
 * finds the records where writing put them.
 */
#include "tools/recorder-emulator/FlashImage.h"

FlashImage::FlashImage() : bytes_(kSize, char(0xFF))
{
}

void FlashImage::SetBytes(const QByteArray &bytes)
{
    bytes_ = bytes.left(kSize);
    if (bytes_.size() < kSize)
        bytes_.append(QByteArray(kSize - bytes_.size(), char(0xFF)));
}

void FlashImage::SetSlot(int k, const QByteArray &header)
{
    Q_ASSERT(k >= 0 && k < kSlotCount && header.size() == 16);
    bytes_.replace(SlotOffset(k), 16, header);
}

void FlashImage::EraseSlot(int k)
{
    bytes_.replace(SlotOffset(k), 16, QByteArray(16, char(0xFF)));
}

bool FlashImage::SlotUsed(int k) const
{
    const QByteArray s = Slot(k);
    for (char c : s)
        if (quint8(c) != 0xFF)
            return true;
    return false;
}

quint32 FlashImage::PlaceRecord(quint32 address, int recordBytes)
{
    // A record may end exactly at the end of the flash: 6 bytes at 131066 fit, at 131068 they move
    // to 832.
    if (address < quint32(kRingStart) || address + quint32(recordBytes) > quint32(kSize))
        return kRingStart;
    return address;
}

QList<FlashImage::Span> FlashImage::RecordSpans(quint32 address, int count, int recordBytes)
{
    QList<Span> spans;
    if (count <= 0 || recordBytes <= 0)
        return spans;
    quint32 at = address;
    int left = count;
    while (left > 0) {
        at = PlaceRecord(at, recordBytes);
        // For five 6-byte records at 131060, two fit in the last 12 bytes, and the other three
        // make a second span of 18 bytes at 832.
        const int fit = int((quint32(kSize) - at) / quint32(recordBytes));
        const int n = std::min(fit, left);
        if (!spans.isEmpty() && spans.last().Offset + spans.last().Length == int(at))
            spans.last().Length += n * recordBytes;
        else
            spans.append({int(at), n * recordBytes});
        at += quint32(n * recordBytes);
        left -= n;
    }
    return spans;
}

QByteArray FlashImage::ReadSpans(const QList<Span> &spans) const
{
    QByteArray out;
    for (const Span &s : spans)
        out += bytes_.mid(s.Offset, s.Length);
    return out;
}

quint32 FlashImage::WriteRecord(quint32 address, const QByteArray &record)
{
    const quint32 at = PlaceRecord(address, int(record.size()));
    // Only a record that wrapped from inside the ring leaves a tail to erase.
    if (at != address && address >= quint32(kRingStart) && address < quint32(kSize))
        bytes_.replace(int(address), kSize - int(address), QByteArray(kSize - int(address), char(0xFF)));
    bytes_.replace(int(at), record.size(), record);
    return at;
}

QByteArray FlashImage::Read(int offset, int length) const
{
    QByteArray out;
    for (int i = 0; i < length; ++i) {
        const int a = offset + i;
        // Positions outside the flash read as erased.
        out += (a >= 0 && a < kSize) ? bytes_[a] : char(0xFF);
    }
    return out;
}
