/*
 * Builds OLE property set streams and fills the two summary sets of a workbook. Each property
 * gathers its value bytes in memory, a set lays its properties out behind a table of ids and
 * offsets, and the stream puts a header with the position of each set in front. Properties must be
 * complete before the stream is flushed, because all offsets come from their sizes at that moment.
 */
#include "report/excel/PropertySets.h"

#include <QDateTime>
#include <QtEndian>

#include "platform/rtl/CodePages.h"

namespace {

constexpr quint32 PID_CODEPAGE = 1;

// The padding depends on the length passed in, not on the stream's position: length 5 gives 3 zero
// bytes, length 8 none.
void Pad4(TStream* stream, qint64 length)
{
    static const char zeros[4] = {};
    if (length % 4 != 0)
        stream->WriteBuffer(zeros, 4 - length % 4);
}

void Append32(TStream* stream, quint32 value)
{
    uchar bytes[4];
    qToLittleEndian<quint32>(value, bytes);
    stream->WriteBuffer(bytes, 4);
}

// A count, the UTF-16LE text, a zero unit, zero bytes to a multiple of 4.
void WriteWideText(TOlepsProp* prop, quint32 count, const QString& text)
{
    // The caller chooses the unit of the count: WriteUCS passes bytes, AddUnicode passes 16-bit
    // units. For "abc" that is 8 against 4, followed by the same bytes.
    prop->WriteVal(count, 4);
    for (QChar c : text)
        prop->WriteVal(c.unicode(), 2);
    prop->WriteVal(0, 2);
    Pad4(prop, prop->Size());
}

} // namespace

const QUuid FMTID_SummaryInformation(QStringLiteral("{F29F85E0-4FF9-1068-AB91-08002B27B3D9}"));
const QUuid FMTID_DocSummaryInformation(QStringLiteral("{D5CDD502-2E9C-101B-9397-08002B2CF9AE}"));

// The first three fields are stored little-endian and the last eight bytes in their written order,
// so the summary id above starts with E0 85 9F F2.
QByteArray GuidBytes(const QUuid& id)
{
    QByteArray bytes(16, '\0');
    uchar* b = reinterpret_cast<uchar*>(bytes.data());
    qToLittleEndian<quint32>(id.data1, b);
    qToLittleEndian<quint16>(id.data2, b + 4);
    qToLittleEndian<quint16>(id.data3, b + 6);
    std::copy(id.data4, id.data4 + 8, b + 8);
    return bytes;
}

quint64 DateTimeToFileTime(TDateTime localTime)
{
    int year, month, day, hour, minute, second, msec;
    DecodeDate(localTime, year, month, day);
    DecodeTime(localTime, hour, minute, second, msec);
    const QDateTime local(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::LocalTime);
    constexpr qint64 msecsFrom1601To1970 = 11644473600000;
    // A FILETIME counts 100-nanosecond steps from 1601 in UTC, so milliseconds are multiplied by
    // 10000. The start of 1970 UTC becomes 116444736000000000, and times before 1601 become 0.
    const qint64 msecs = local.toMSecsSinceEpoch() + msecsFrom1601To1970;
    return msecs < 0 ? 0 : quint64(msecs) * 10000;
}

// ---- TOlepsProp -------------------------------------------------------------------------------

void TOlepsProp::WriteVal(quint64 value, int size)
{
    uchar bytes[8];
    qToLittleEndian<quint64>(value, bytes);
    // Little-endian order puts the low bytes first, so writing fewer than 8 keeps the low part of
    // the value.
    WriteBuffer(bytes, std::clamp(size, 0, 8));
}

void TOlepsProp::WriteAnsi(const QString& text)
{
    if (text.isEmpty()) {
        WriteVal(0, 4);
        return;
    }
    const QByteArray bytes = UnicodeToAnsi(text);
    // The count is taken after conversion, since a character may need several bytes, and includes
    // the closing zero. "abc" gives count 4 and 8 bytes in all, so no padding follows.
    WriteVal(quint32(bytes.size() + 1), 4);
    WriteBuffer(bytes);
    WriteVal(0, 1);
    Pad4(this, Size());
}

void TOlepsProp::WriteUCS(const QString& text)
{
    if (text.isEmpty()) {
        WriteVal(0, 4);
        return;
    }
    WriteWideText(this, quint32(2 * text.size() + 2), text);
}

void TOlepsProp::Flush(TStream* stream)
{
    uchar head[4] = {};
    // The type fills the low two bytes and the other two stay zero. These 4 bytes are not part of
    // Size(), so the layout in TOlepsPropSet::Flush adds them.
    qToLittleEndian<quint16>(Type, head);
    stream->WriteBuffer(head, 4);
    SaveToStream(stream);
}

// ---- TOlepsPropSet ----------------------------------------------------------------------------

TOlepsProp* TOlepsPropSet::Add(quint32 id, quint16 type)
{
    auto* prop = new TOlepsProp(id, type);
    Props.Add(prop);
    return prop;
}

TOlepsProp* TOlepsPropSet::AddAnsi(quint32 id, const QString& text)
{
    if (text.isEmpty())
        return nullptr;
    // Readers must know the page the texts were written in.
    if (Props.Count() == 0 || Prop(0)->Id != PID_CODEPAGE) {
        auto* codePage = new TOlepsProp(PID_CODEPAGE, VT_I2);
        codePage->WriteVal(quint16(SystemAnsiCodePage()), 2);
        // Fills the 2-byte value up to 4 bytes.
        codePage->WriteVal(0, 2);
        // It goes to the front, where the test above finds it, so later texts do not add another.
        Props.Insert(0, codePage);
    }
    TOlepsProp* prop = Add(id, VT_LPSTR);
    prop->WriteAnsi(text);
    return prop;
}

TOlepsProp* TOlepsPropSet::AddUnicode(quint32 id, const QString& text)
{
    if (text.isEmpty())
        return nullptr;
    TOlepsProp* prop = Add(id, VT_LPWSTR);
    WriteWideText(prop, quint32(text.size() + 1), text);
    return prop;
}

TOlepsProp* TOlepsPropSet::AddUCS(quint32 id, const QString& text)
{
    if (text.isEmpty())
        return nullptr;
    TOlepsProp* prop = Add(id, VT_LPSTR);
    prop->WriteUCS(text);
    return prop;
}

TOlepsProp* TOlepsPropSet::AddTime(quint32 id, quint64 fileTime)
{
    TOlepsProp* prop = Add(id, VT_FILETIME);
    // The low half goes first, giving the same bytes as one 8-byte little-endian value.
    prop->WriteVal(fileTime & 0xFFFFFFFF, 4);
    prop->WriteVal(fileTime >> 32, 4);
    return prop;
}

void TOlepsPropSet::Flush(TStream* stream)
{
    const int n = Props.Count();
    quint32 area = 0;
    for (int i = 0; i < n; ++i) {
        // Offsets are first counted from the end of the id table and rounded up to a multiple of
        // 4. Values of 4 and 8 bytes get offsets 0 and 8 and an area of 20; with a 24-byte head
        // the table then says 24 and 32, and the set's size is 44.
        area = (area + 3) & ~quint32(3);
        Prop(i)->Offset = area;
        area += 4 + quint32(Prop(i)->Size());
    }
    const quint32 head = 8 + 8 * quint32(n);
    Append32(stream, head + area);
    Append32(stream, quint32(n));
    for (int i = 0; i < n; ++i) {
        Append32(stream, Prop(i)->Id);
        Append32(stream, head + Prop(i)->Offset);
    }
    quint32 written = 0;
    for (int i = 0; i < n; ++i) {
        // Repeats the rounding of the first loop as real zero bytes; if the two differed, the
        // offsets already written would point to the wrong places. The last property gets no
        // padding here, and the size above counts none.
        Pad4(stream, written);
        written = Prop(i)->Offset;
        Prop(i)->Flush(stream);
        written += 4 + quint32(Prop(i)->Size());
    }
}

// ---- TOlepsStream -----------------------------------------------------------------------------

TOlepsPropSet* TOlepsStream::Add(const QUuid& formatId)
{
    auto* set = new TOlepsPropSet(formatId);
    Sets.Add(set);
    return set;
}

void TOlepsStream::Flush(TStream* stream)
{
    const int count = Sets.Count();
    std::vector<std::unique_ptr<TMemoryStream>> bodies;
    // The header takes 8 + 16 + 4 bytes plus 20 for each set, an id and an offset, so a single set
    // starts at 48.
    quint32 offset = 28 + 20 * quint32(count);
    TMemoryStream head;
    const uchar fixed[8] = {0xFE, 0xFF, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00};
    head.WriteBuffer(fixed, 8);
    head.WriteBuffer(QByteArray(16, '\0'));
    Append32(&head, quint32(count));
    for (int i = 0; i < count; ++i) {
        auto* set = Sets.Object<TOlepsPropSet>(i);
        bodies.push_back(std::make_unique<TMemoryStream>());
        // Sets are rendered into memory first, because the offset of each depends on the sizes of
        // those before it.
        set->Flush(bodies.back().get());
        set->Offset = offset;
        head.WriteBuffer(GuidBytes(set->FormatId));
        Append32(&head, offset);
        offset += quint32(bodies.back()->Size());
    }
    head.SaveToStream(stream);
    for (const auto& body : bodies)
        body->SaveToStream(stream);
}

// ---- the workbook's two summary streams -------------------------------------------------------

void FillSummaryInformation(TOlepsStream* stream, const TDocumentTexts& texts, TDateTime creationTime)
{
    // Empty texts leave no property, while the two times and id 19 are written in any case. The
    // order of the calls is the order in the stream, except that the code page moves to the front.
    TOlepsPropSet* set = stream->Add(FMTID_SummaryInformation);
    set->AddAnsi(2, texts.Title);
    set->AddAnsi(3, texts.Subject);
    set->AddAnsi(4, texts.Author);
    set->AddAnsi(5, texts.Keywords);
    set->AddAnsi(8, texts.Author);
    set->AddAnsi(9, texts.Revision);
    set->AddAnsi(18, texts.AppName);
    set->AddAnsi(6, texts.Comment);
    const quint64 fileTime = DateTimeToFileTime(creationTime);
    set->AddTime(12, fileTime);
    set->AddTime(13, fileTime);
    set->Add(19, VT_I4)->WriteVal(0, 4);
}

void FillDocumentSummaryInformation(TOlepsStream* stream, const TDocumentTexts& texts)
{
    // If all three texts are empty, the set is still written, with a property count of 0.
    TOlepsPropSet* set = stream->Add(FMTID_DocSummaryInformation);
    set->AddAnsi(2, texts.Category);
    set->AddAnsi(15, texts.Company);
    set->AddAnsi(14, texts.Manager);
}
