/*
 * Splits a byte stream into records and offers searches over the result. Each record is a two-byte
 * id, a two-byte data size and then the data, the numbers little-endian.
 */
#pragma once

// Reads a workbook stream's bytes back as records, independently of the writer's own record list.

#include <QByteArray>
#include <QtEndian>
#include <vector>

#include "report/excel/BiffStream.h"

struct WalkedRecord
{
    quint16 Id = 0;
    qint64 Offset = 0;  // of the header
    QByteArray Data;

    // The accessors do no range check: at plus the width of the number must lie within Data.
    quint32 U16(int at) const { return qFromLittleEndian<quint16>(Data.constData() + at); }
    quint32 U32(int at) const { return qFromLittleEndian<quint32>(Data.constData() + at); }
    double F64(int at) const { return qFromLittleEndian<double>(Data.constData() + at); }
};

inline std::vector<WalkedRecord> WalkRecords(const QByteArray& bytes)
{
    std::vector<WalkedRecord> records;
    // A header saying 8 data bytes moves the walk from 0 to 12. One to three leftover bytes end it
    // without a record, and a record cut short keeps just the bytes that exist.
    for (qint64 at = 0; at + 4 <= bytes.size();) {
        WalkedRecord r;
        r.Id = qFromLittleEndian<quint16>(bytes.constData() + at);
        const int size = qFromLittleEndian<quint16>(bytes.constData() + at + 2);
        r.Offset = at;
        r.Data = bytes.mid(at + 4, size);
        at += 4 + size;
        records.push_back(r);
    }
    return records;
}

inline std::vector<WalkedRecord> WalkRecords(TBiffStream& stream)
{
    return WalkRecords(stream.Bytes());
}

inline std::vector<quint16> Ids(const std::vector<WalkedRecord>& records)
{
    std::vector<quint16> ids;
    for (const WalkedRecord& r : records)
        ids.push_back(r.Id);
    return ids;
}

inline int CountId(const std::vector<WalkedRecord>& records, quint16 id)
{
    int n = 0;
    for (const WalkedRecord& r : records)
        n += r.Id == id;
    return n;
}

// The count nth starts at zero and drops on a matching id alone, because && skips the decrement
// otherwise. The pointer refers into the vector, so the vector must outlive it unchanged.
inline const WalkedRecord* FindId(const std::vector<WalkedRecord>& records, quint16 id, int nth = 0)
{
    for (const WalkedRecord& r : records)
        if (r.Id == id && nth-- == 0)
            return &r;
    return nullptr;
}
