/*
 * Packs and unpacks the 16-byte process header, judges whether its values are acceptable, and
 * derives names and texts from it. Setters write into the raw byte array and keep just the bits
 * that fit a field. Texts of the start go through StartDword and StartWord into FormatProcessTime,
 * which takes the packed values apart again; the long date also depends on the global
 * LanguageIndex.
 */
#include "archive/ProcessHeader.h"

#include "archive/Language.h"
#include "archive/MonthNames.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cstring>

namespace {

// The "00" picture: at least two digits.
QString TwoDigits(int value)
{
    return IntToStr(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

ProcessHeader ProcessHeader::FromBytes(const char *data, qsizetype size)
{
    ProcessHeader header;
    // The clamp keeps the copy inside the array: longer data is cut at 16 bytes, a negative size
    // copies nothing, and what is not copied stays zero from initialization.
    std::memcpy(header.bytes.data(), data, size_t(std::clamp<qsizetype>(size, 0, Size)));
    return header;
}

ProcessHeader ProcessHeader::FromBytes(const QByteArray &data)
{
    return FromBytes(data.constData(), data.size());
}

QByteArray ProcessHeader::ToBytes() const
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), Size);
}

quint32 ProcessHeader::Flags() const
{
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

void ProcessHeader::SetFlags(quint32 flags)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = quint8(flags >> (8 * i));
}

void ProcessHeader::SetFlashAddress(quint32 address)
{
    // Clears the low 17 bits and puts the new address there, leaving the sensor bit and slot
    // alone; address bits above 16 are dropped.
    SetFlags((Flags() & ~0x1FFFFu) | (address & 0x1FFFFu));
}

void ProcessHeader::SetSht21(bool sht21)
{
    SetFlags(sht21 ? Flags() | (1u << 21) : Flags() & ~(1u << 21));
}

void ProcessHeader::SetSlot(int slot)
{
    SetFlags((Flags() & 0x00FFFFFFu) | quint32(quint8(slot)) << 24);
}

void ProcessHeader::SetStart(int year, int month, int day, int hour, int minute, int second)
{
    SetYear(year - 2000);
    SetMonth(month);
    SetDay(day);
    SetHour(hour);
    SetMinute(minute);
    SetSecond(second);
}

void ProcessHeader::SetCount(int count)
{
    bytes[10] = quint8(count);
    bytes[11] = quint8(count >> 8);
}

quint32 ProcessHeader::StartDword() const
{
    return quint32(bytes[4]) | quint32(bytes[5]) << 8 | quint32(bytes[6]) << 16 | quint32(bytes[7]) << 24;
}

quint16 ProcessHeader::StartWord() const
{
    return quint16(bytes[8] | bytes[9] << 8);
}

int MaxSampleCount(int channels)
{
    return channels < 1 ? 0 : SampleMemoryBytes / (2 * channels);
}

int CheckProcessHeader(const ProcessHeader &h)
{
    if (h.Slot() > MaxProcessSlot)
        return 3;
    if (h.Month() == 0 || h.Month() > 12 || h.Day() == 0 || h.Day() > 31 || h.Hour() > 23 || h.Minute() > 59
        || h.Second() > 59 || h.Count() == 0)
        return 4;
    if (h.Channels() < 3 || h.Channels() > 5)
        return 5;
    // With five words a sample takes 10 bytes, so 130240 / 10 = 13024 samples still pass and 13025
    // do not.
    if (h.Count() > MaxSampleCount(h.Channels()))
        return 5;
    return 0;
}

bool IsProcessFileComplete(qint64 fileSize, const ProcessHeader &header)
{
    return fileSize == header.ProcessFileSize();
}

QString FormatProcessTime(int kind, quint32 startDword, quint16 startWord)
{
    // A start of 5 March 2017, 9:05:33 arrives as 0x05090521 and 0x1103: day, hour, minute and
    // second from the top byte down, then year and month.
    const int minute = (startDword >> 8) & 0xFF;
    const int hour = (startDword >> 16) & 0xFF;
    const int day = (startDword >> 24) & 0xFF;
    const int month = startWord & 0xFF;
    const int year = (startWord >> 8) & 0xFF;
    switch (kind) {
    case 0:
        return TwoDigits(day) + u'.' + TwoDigits(month) + u'.' + TwoDigits(year);
    case 1:
        return IntToStr(hour) + u':' + TwoDigits(minute);
    case 3:
        return IntToStr(day) + u' ' + MonthName(LanguageIndex, month) + QStringLiteral(" 20") + TwoDigits(year)
            + QStringLiteral(", ") + IntToStr(hour) + u':' + TwoDigits(minute);
    case 4:
        return TwoDigits(year) + TwoDigits(month) + TwoDigits(day) + u'_' + TwoDigits(hour) + TwoDigits(minute);
    default:
        return QString();
    }
}

QString ProcessFileName(const ProcessHeader &header)
{
    return FormatProcessTime(4, header.StartDword(), header.StartWord()) + QStringLiteral(".bin");
}

QString FormatProcessDuration(const ProcessHeader &header)
{
    // A header without samples (the list shows unchecked headers) has run no time at all.
    const qint64 total = header.Count() > 0 ? qint64(header.Period()) * (header.Count() - 1) : 0;
    // 100 samples 10 minutes apart span 99 intervals: 990 minutes, shown as 16:30.
    return IntToStr(total / 60) + u':' + TwoDigits(int(total % 60));
}
