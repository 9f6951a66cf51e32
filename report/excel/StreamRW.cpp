/*
 * Stores and reads back single values in a fixed byte order, whatever that of the machine. Each
 * read method mirrors the write method of its type, so a reader has to ask for values in the order
 * in which they were written. With Secure on, both directions go through the tag methods first,
 * which makes a mismatch of types show at once.
 */
#include "report/excel/StreamRW.h"

#include <QtEndian>

#include "platform/rtl/SysUtils.h"
#include "report/excel/Extended80.h"

// The stream is borrowed: it is not deleted here and has to outlive this object.
TStreamRW::TStreamRW(TStream* stream, bool secure) : Stream(stream), Secure(secure)
{
    if (!stream)
        throw Exception(QStringLiteral("Invalid stream"));
}

void TStreamRW::WriteType(quint32 tag)
{
    // Nothing in the data says whether tags are present, so a reader must be built with the same
    // secure setting as the writer.
    if (!Secure)
        return;
    uchar bytes[4];
    qToLittleEndian<quint32>(tag, bytes);
    Stream->WriteBuffer(bytes, 4);
}

void TStreamRW::ReadType(quint32 tag)
{
    if (!Secure)
        return;
    uchar bytes[4];
    Stream->ReadBuffer(bytes, 4);
    // The tag is consumed by now: after the exception the stream stands 4 bytes further on.
    if (qFromLittleEndian<quint32>(bytes) != tag)
        throw Exception(QStringLiteral("Incorrect data type"));
}

void TStreamRW::WriteBool(bool value)
{
    WriteType(GetBoolType());
    const uchar byte = value ? 1 : 0;
    Stream->WriteBuffer(&byte, 1);
}

bool TStreamRW::ReadBool()
{
    ReadType(GetBoolType());
    uchar byte;
    Stream->ReadBuffer(&byte, 1);
    return byte != 0;
}

void TStreamRW::WriteInt(qint32 value)
{
    WriteType(GetIntType());
    uchar bytes[4];
    qToLittleEndian<qint32>(value, bytes);
    Stream->WriteBuffer(bytes, 4);
}

qint32 TStreamRW::ReadInt()
{
    ReadType(GetIntType());
    uchar bytes[4];
    Stream->ReadBuffer(bytes, 4);
    return qFromLittleEndian<qint32>(bytes);
}

void TStreamRW::WriteExt(Extended value)
{
    WriteType(GetExtType());
    uchar bytes[kExtended80Size];
    ExtendedToBytes80(value, bytes);
    Stream->WriteBuffer(bytes, kExtended80Size);
}

Extended TStreamRW::ReadExt()
{
    ReadType(GetExtType());
    uchar bytes[kExtended80Size];
    Stream->ReadBuffer(bytes, kExtended80Size);
    return Bytes80ToExtended(bytes);
}

void TStreamRW::WriteStr(const QString& value)
{
    if (value.size() > 0xFFFF)
        throw Exception(Format(QStringLiteral("A string of %d characters is too long to store; at most %d fit"),
                               {qint64(value.size()), 0xFFFF}));
    WriteType(GetStrType());
    // "AB" becomes 02 00 41 00 42 00: the count 2, then two bytes for each unit.
    QByteArray bytes(2 + 2 * value.size(), '\0');
    uchar* out = reinterpret_cast<uchar*>(bytes.data());
    qToLittleEndian<quint16>(quint16(value.size()), out);
    for (qsizetype i = 0; i < value.size(); ++i)
        qToLittleEndian<quint16>(value[i].unicode(), out + 2 + 2 * i);
    Stream->WriteBuffer(bytes);
}

QString TStreamRW::ReadStr()
{
    ReadType(GetStrType());
    uchar countBytes[2];
    Stream->ReadBuffer(countBytes, 2);
    // At most 65,535, so the buffer below never exceeds 131,070 bytes.
    const int count = qFromLittleEndian<quint16>(countBytes);
    QByteArray bytes(2 * count, '\0');
    Stream->ReadBuffer(bytes.data(), bytes.size());
    QString result(count, Qt::Uninitialized);
    const uchar* in = reinterpret_cast<const uchar*>(bytes.constData());
    for (int i = 0; i < count; ++i)
        result[i] = QChar(qFromLittleEndian<quint16>(in + 2 * i));
    return result;
}
