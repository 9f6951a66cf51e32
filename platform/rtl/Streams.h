#pragma once

#include <QByteArray>

#include "platform/rtl/TypeInfo.h"

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// The library's seek origins as plain numbers (scripts use these).
constexpr int soFromBeginning = 0;
constexpr int soFromCurrent = 1;
constexpr int soFromEnd = 2;

// File modes: one access mode, optionally or-ed with a sharing mode; fmCreate creates the file
// (emptying an existing one) and opens it for reading and writing.
constexpr quint16 fmCreate = 0xFFFF;
constexpr quint16 fmOpenRead = 0x0000;
constexpr quint16 fmOpenWrite = 0x0001;
constexpr quint16 fmOpenReadWrite = 0x0002;
constexpr quint16 fmShareCompat = 0x0000;
constexpr quint16 fmShareExclusive = 0x0010;
constexpr quint16 fmShareDenyWrite = 0x0020;
constexpr quint16 fmShareDenyRead = 0x0030;
constexpr quint16 fmShareDenyNone = 0x0040;

// A seekable sequence of bytes. Read and Write move at most Count bytes and answer how many they
// moved; ReadBuffer and WriteBuffer raise EReadError / EWriteError on a short transfer.
class TStream : public TObject
{
    KILNAR_CLASS(TStream, TObject)
public:
    virtual qint64 Read(void* buffer, qint64 count) = 0;
    virtual qint64 Write(const void* buffer, qint64 count) = 0;
    // The new position from the beginning.
    virtual qint64 Seek(qint64 offset, TSeekOrigin origin) = 0;

    void ReadBuffer(void* buffer, qint64 count);
    void WriteBuffer(const void* buffer, qint64 count);
    void WriteBuffer(const QByteArray& bytes) { WriteBuffer(bytes.constData(), bytes.size()); }
    // Copies count bytes from source's position; count 0 copies the whole source from its start.
    // Answers the number of bytes copied.
    qint64 CopyFrom(TStream* source, qint64 count);

    qint64 Position() { return Seek(0, soCurrent); }
    void SetPosition(qint64 position) { Seek(position, soBeginning); }
    virtual qint64 Size();
    virtual void SetSize(qint64 size);
};

// A stream over an open file descriptor.
class THandleStream : public TStream
{
    KILNAR_CLASS(THandleStream, TStream)
public:
    explicit THandleStream(int handle) : handle_(handle) {}

    qint64 Read(void* buffer, qint64 count) override;
    qint64 Write(const void* buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    void SetSize(qint64 size) override;
    int Handle() const { return handle_; }

protected:
    int handle_ = -1;
};

// A stream over a named file. A file that cannot be opened raises EFOpenError, one that cannot be
// created EFCreateError; both name the file and the system's reason.
class TFileStream : public THandleStream
{
    KILNAR_CLASS(TFileStream, THandleStream)
public:
    TFileStream(const QString& fileName, quint16 mode);
    ~TFileStream() override;

    const QString& FileName() const { return fileName_; }

private:
    QString fileName_;
};

// A stream over bytes held in memory; it grows as it is written. Seeking past the end is allowed;
// writing there fills the gap with zero bytes.
class TCustomMemoryStream : public TStream
{
    KILNAR_CLASS(TCustomMemoryStream, TStream)
public:
    qint64 Read(void* buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    qint64 Size() override { return data_.size(); }
    void SaveToStream(TStream* stream);
    void SaveToFile(const QString& fileName);

    char* Memory() { return data_.data(); }
    const QByteArray& Bytes() const { return data_; }

protected:
    QByteArray data_;
    qint64 position_ = 0;
};

class TMemoryStream : public TCustomMemoryStream
{
    KILNAR_CLASS(TMemoryStream, TCustomMemoryStream)
public:
    TMemoryStream() = default;

    qint64 Write(const void* buffer, qint64 count) override;
    void SetSize(qint64 size) override;
    // Room for capacity bytes before the stream next has to grow; the size stays as it is.
    void SetCapacity(qint64 capacity) { data_.reserve(capacity); }
    void Clear();
    void LoadFromStream(TStream* stream);
    void LoadFromFile(const QString& fileName);
};

// A memory stream over 8-bit text: the text is held in the system's legacy code page.
class TStringStream : public TMemoryStream
{
    KILNAR_CLASS(TStringStream, TMemoryStream)
public:
    TStringStream() = default;
    explicit TStringStream(const QString& text);
    explicit TStringStream(const QByteArray& bytes);

    QString DataString() const;
    // Up to count bytes from the position, as text.
    QString ReadString(qint64 count);
    void WriteString(const QString& text);
};
