#pragma once

// Form-resource records: the binary property records with which persistent objects stream their
// published state and their own extra data (DefineProperties). A record is the property name as a
// short string, a value-type byte and the value.
//
// 8-bit strings are written as UTF-8; they are read as UTF-8, or in the system ANSI code page when
// the bytes are not valid UTF-8 (records from 8-bit writers).

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Streams.h"

class TCollection;
class TFiler;
class TReader;
class TWriter;
class Variant;

enum TValueType : quint8 {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
};

using TReaderProc = std::function<void(TReader *reader)>;
using TWriterProc = std::function<void(TWriter *writer)>;
using TStreamProc = std::function<void(TStream *stream)>;

// Asked by the reader for a referenced component it cannot find; may set component.
using TFindAncestorEvent =
    std::function<void(TReader *reader, const QString &name, TComponent *&component)>;

// The ten-byte extended form (64-bit mantissa with explicit integer bit, 15-bit exponent, sign).
QByteArray DoubleToExtended80(double value);
double Extended80ToDouble(const char *bytes);

class TFiler : public TObject
{
    KILNAR_CLASS(TFiler, TObject)
public:
    explicit TFiler(TStream *stream) : FStream(stream) {}

    // A property the object streams itself: written when hasData, read by read.
    virtual void DefineProperty(const QString &name, const TReaderProc &read, const TWriterProc &write,
                                bool hasData) = 0;
    // The same with the value as a block of bytes (value type 10).
    virtual void DefineBinaryProperty(const QString &name, const TStreamProc &read,
                                      const TStreamProc &write, bool hasData) = 0;

    TStream *Stream() const { return FStream; }
    // A reader kept for many reads is pointed at each one's data.
    void SetStream(TStream *stream) { FStream = stream; }
    // The component that references are relative to.
    TComponent *Root = nullptr;

protected:
    TStream *FStream;
};

class TWriter : public TFiler
{
    KILNAR_CLASS(TWriter, TFiler)
public:
    explicit TWriter(TStream *stream) : TFiler(stream) {}

    void DefineProperty(const QString &name, const TReaderProc &read, const TWriterProc &write,
                        bool hasData) override;
    void DefineBinaryProperty(const QString &name, const TStreamProc &read, const TStreamProc &write,
                              bool hasData) override;

    void WriteValue(TValueType value);
    void WriteListBegin() { WriteValue(vaList); }
    void WriteListEnd() { WriteValue(vaNull); }
    // The smallest of 8, 16 and 32 bits that holds the value; 64 bits beyond that.
    void WriteInteger(qint64 value);
    void WriteBoolean(bool value) { WriteValue(value ? vaTrue : vaFalse); }
    // A one-character string; a character beyond 8 bits as a wide string.
    void WriteChar(QChar value);
    void WriteFloat(double value);
    // UTF-8 bytes: a short string up to 255 bytes, else a long string.
    void WriteString(const QString &value);
    // Always a long string (type 12).
    void WriteLongString(const QByteArray &bytes);
    void WriteWideString(const QString &value);
    // "False", "True", "nil" and "Null" get their own value types.
    void WriteIdent(const QString &ident);
    // The identifiers of the set bits, then an empty name.
    void WriteSet(quint32 bits, const TTypeInfo *setType);
    void WriteBinary(const QByteArray &bytes);
    void WriteVariant(const Variant &value);
    // Items as lists of their stored published properties.
    void WriteCollection(TCollection *collection);
    // The stored published properties of an object (sub-objects with dotted names), then its
    // defined properties.
    void WriteProperties(TPersistent *instance);
    void WritePropName(const QString &name);
    void WriteStr(const QString &shortString);
    void Write(const void *data, qint64 count) { FStream->WriteBuffer(data, count); }

private:
    void WriteProperty(TPersistent *instance, const TPropInfo *prop);
    QString FPropPath;
};

class TReader : public TFiler
{
    KILNAR_CLASS(TReader, TFiler)
public:
    explicit TReader(TStream *stream) : TFiler(stream) {}
    ~TReader() override;

    void DefineProperty(const QString &name, const TReaderProc &read, const TWriterProc &write,
                        bool hasData) override;
    void DefineBinaryProperty(const QString &name, const TStreamProc &read, const TStreamProc &write,
                              bool hasData) override;

    // Raise EReadError when the next value is of a type the call cannot take.
    TValueType ReadValue();
    TValueType NextValue();
    bool EndOfList() { return NextValue() == vaNull; }
    void ReadListBegin();
    void ReadListEnd();
    qint64 ReadInteger();
    bool ReadBoolean();
    QChar ReadChar();
    double ReadFloat();
    // Any of the string types (6, 12, 18, 20).
    QString ReadString();
    QString ReadWideString() { return ReadString(); }
    QString ReadIdent();
    quint32 ReadSet(const TTypeInfo *setType);
    Variant ReadVariant();
    // Clears the collection and adds one item per stored item.
    void ReadCollection(TCollection *collection);
    void SkipValue() { SkipValue(0); }
    QString ReadStr();
    void Read(void *data, qint64 count) { FStream->ReadBuffer(data, count); }

    // One property record into the object: the name (dotted through sub-objects), then a defined
    // property of that name, else the published one. An unknown property raises EReadError.
    void ReadProperty(TPersistent *instance);
    // Records up to the end-of-list marker.
    void ReadProperties(TPersistent *instance);

    // References read between BeginReferences and FixupReferences are recorded and resolved at
    // the end: a component of Root, a dotted name through the global components, else the
    // ancestor-not-found handler. Unresolved references leave their property as it was.
    void BeginReferences();
    void FixupReferences();
    void EndReferences();
    TFindAncestorEvent OnAncestorNotFound;

private:
    void ReadPropValue(TPersistent *instance, const TPropInfo *prop);
    // Nested lists deeper than any stored object are refused rather than followed down the stack.
    void SkipValue(int depth);
    static constexpr int MaxDepth = 1000;
    TComponent *FindReference(const QString &name);

    struct Fixup
    {
        TPersistent *Instance;
        const TPropInfo *Prop;
        QString Name;
    };
    std::vector<Fixup> FFixups;
    bool FCollecting = false;
    // While a record is dispatched: the name that DefineProperty looks for; empty once handled.
    QString FPropName;
};

// Process-wide list of named root components (the application's forms and data modules); looked
// up by name without regard to letter case.
void RegisterGlobalComponent(TComponent *component);
void UnregisterGlobalComponent(TComponent *component);
TComponent *FindGlobalComponent(const QString &name);
// In registration order.
std::vector<TComponent *> GlobalComponents();
