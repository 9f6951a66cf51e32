/*
 * Reads the table directory of a font face and builds new font data from it. FaceDirectory finds
 * the directory in a single font or a collection, SfntTables turns it into a checked list, and
 * SfntFace copies the listed tables behind a new directory, with replacements and fresh checksums.
 * SfntNameTable builds bytes that can serve as such a replacement. Numbers are big-endian, and the
 * U and Put helpers check no bounds, so their callers must establish the range first.
 */
#include "platform/graphics/Sfnt.h"

#include <QtEndian>

#include <algorithm>

namespace {

quint32 U32(const QByteArray &b, qint64 at)
{
    return qFromBigEndian<quint32>(b.constData() + at);
}

quint16 U16(const QByteArray &b, qint64 at)
{
    return qFromBigEndian<quint16>(b.constData() + at);
}

void PutU32(QByteArray &b, qint64 at, quint32 v)
{
    qToBigEndian<quint32>(v, b.data() + at);
}

void PutU16(QByteArray &b, qint64 at, quint16 v)
{
    qToBigEndian<quint16>(v, b.data() + at);
}

void AppendU16(QByteArray &b, quint16 v)
{
    b.append(char(v >> 8)).append(char(v & 0xFF));
}

// Offset of the face's table directory, or -1.
qint64 FaceDirectory(const QByteArray &file, int faceIndex)
{
    if (file.size() < 12 || faceIndex < 0)
        return -1;
    if (file.startsWith("ttcf")) {
        const quint32 count = U32(file, 8);
        // The face's entry in the offset list must lie inside the file before it is read; 64-bit
        // arithmetic keeps a large index from overflowing.
        if (quint32(faceIndex) >= count || 12 + 4 * qint64(faceIndex) + 4 > file.size())
            return -1;
        const qint64 at = U32(file, 12 + 4 * qint64(faceIndex));
        return at + 12 <= file.size() ? at : -1;
    }
    return faceIndex == 0 ? 0 : -1;
}

// Adds up big-endian 32-bit words modulo 2^32, as if the data were padded with zeros to a multiple
// of four: the bytes 01 02 03 04 05 give 0x01020304 + 0x05000000 = 0x06020304.
quint32 TableSum(const QByteArray &b, qint64 from, qint64 length)
{
    quint32 sum = 0;
    for (qint64 k = 0; k < length; k += 4) {
        quint32 word = 0;
        for (int j = 0; j < 4; ++j)
            word = (word << 8) | (k + j < length ? quint8(b[from + k + j]) : 0);
        sum += word;
    }
    return sum;
}

} // namespace

QList<SfntTable> SfntTables(const QByteArray &file, int faceIndex)
{
    const qint64 dir = FaceDirectory(file, faceIndex);
    if (dir < 0)
        return {};
    const int count = U16(file, dir + 4);
    if (dir + 12 + 16 * qint64(count) > file.size())
        return {};
    QList<SfntTable> tables;
    for (int k = 0; k < count; ++k) {
        const qint64 rec = dir + 12 + 16 * qint64(k);
        SfntTable t{file.mid(rec, 4), U32(file, rec + 8), U32(file, rec + 12)};
        // One table reaching past the end rejects the whole face, so a list that is not empty has
        // an entry for every directory record, in the same order. SfntFace relies on that when it
        // finds checksums by index.
        if (qint64(t.Offset) + t.Length > file.size())
            return {};
        tables.append(t);
    }
    return tables;
}

QByteArray SfntFace(const QByteArray &file, int faceIndex, const QHash<QByteArray, QByteArray> &replaced)
{
    if (!file.startsWith("ttcf") && replaced.isEmpty())
        return faceIndex == 0 ? file : QByteArray();
    const qint64 dir = FaceDirectory(file, faceIndex);
    const QList<SfntTable> tables = SfntTables(file, faceIndex);
    if (dir < 0 || tables.isEmpty())
        return {};
    const int count = int(tables.size());
    int entrySelector = 0;
    // Finds the largest power of two not above count. For 10 tables entrySelector is 3,
    // searchRange 128 and the last header field 160 - 128 = 32.
    while ((2 << entrySelector) <= count)
        ++entrySelector;
    const int searchRange = 16 << entrySelector;

    // The directory's size is known beforehand, so it is reserved here and filled in while tables
    // are appended; out.size() is then the offset of the next table.
    QByteArray out(12 + 16 * count, '\0');
    out.replace(0, 4, file.mid(dir, 4));
    PutU16(out, 4, quint16(count));
    PutU16(out, 6, quint16(searchRange));
    PutU16(out, 8, quint16(entrySelector));
    PutU16(out, 10, quint16(count * 16 - searchRange));
    qint64 headAt = -1;
    for (int k = 0; k < count; ++k) {
        const SfntTable &t = tables[k];
        const qint64 rec = 12 + 16 * k;
        const auto own = replaced.constFind(t.Tag);
        const QByteArray bytes = own != replaced.constEnd() ? *own : file.mid(t.Offset, t.Length);
        out.replace(rec, 4, t.Tag);
        // A table kept as it was keeps its own checksum.
        PutU32(out, rec + 4, own != replaced.constEnd() ? TableSum(bytes, 0, bytes.size())
                                                         : U32(file, dir + 12 + 16 * k + 4));
        PutU32(out, rec + 8, quint32(out.size()));
        PutU32(out, rec + 12, quint32(bytes.size()));
        if (t.Tag == "head" && bytes.size() >= 12)
            headAt = out.size();
        out += bytes;
        // Pads to a four-byte boundary: 10 bytes get 2 more, 8 get none. The length recorded above
        // leaves the padding out.
        out += QByteArray((4 - bytes.size() % 4) % 4, '\0');
    }
    // The whole font's checksum changed with its layout: head's adjustment makes it right again.
    if (headAt >= 0) {
        // The adjustment field must be zero while the font is summed; the value then stored brings
        // the sum of the whole font to 0xB1B0AFBA.
        PutU32(out, headAt + 8, 0);
        PutU32(out, headAt + 8, 0xB1B0AFBAu - TableSum(out, 0, out.size()));
    }
    return out;
}

QByteArray SfntNameTable(const QList<QPair<int, QString>> &names)
{
    QList<QPair<int, QString>> sorted = names;
    // Name records must be ordered, and here only the name ID differs between them. The stable
    // sort keeps the given order for equal IDs.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray records;
    QByteArray strings;
    for (const auto &[id, text] : sorted) {
        QByteArray utf16;
        for (QChar c : text)
            AppendU16(utf16, c.unicode());
        AppendU16(records, 3);       // Windows
        AppendU16(records, 1);       // Unicode BMP
        AppendU16(records, 0x0409);  // English (United States)
        AppendU16(records, quint16(id));
        AppendU16(records, quint16(utf16.size()));
        // The offset is taken before the text is appended. Length and offset count bytes in 16
        // bits, so the texts together must stay below 64 KB.
        AppendU16(records, quint16(strings.size()));
        strings += utf16;
    }
    QByteArray out;
    AppendU16(out, 0);
    AppendU16(out, quint16(sorted.size()));
    // The strings start after the 6-byte header and 12 bytes for each record: at 30 for two names.
    AppendU16(out, quint16(6 + records.size()));
    return out + records + strings;
}
