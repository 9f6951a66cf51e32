#pragma once

#include <QString>

#include "platform/rtl/Extended.h"
#include "platform/rtl/Streams.h"

// Typed values on a stream, little-endian: Boolean 1 byte, Integer 4 bytes, Extended 10 bytes (80-bit),
// String a 16-bit count of UTF-16 code units and the units. With Secure on, every value is preceded
// by its 32-bit type tag, checked when read ("Incorrect data type"). Short transfers raise.
class TStreamRW : public TObject
{
    KILNAR_CLASS(TStreamRW, TObject)
public:
    TStreamRW(TStream* stream, bool secure);

    void WriteBool(bool value);
    void WriteInt(qint32 value);
    void WriteExt(Extended value);
    // More than 65,535 code units raise an error before anything is written.
    void WriteStr(const QString& value);
    bool ReadBool();
    qint32 ReadInt();
    Extended ReadExt();
    QString ReadStr();

    void WriteType(quint32 tag);
    void ReadType(quint32 tag);
    static quint32 GetBoolType() { return 0x31927381; }
    static quint32 GetIntType() { return 0xDE756CE0; }
    static quint32 GetExtType() { return 0x11A328B2; }
    static quint32 GetStrType() { return 0x71BCF389; }

private:
    TStream* Stream;
    bool Secure;
};
