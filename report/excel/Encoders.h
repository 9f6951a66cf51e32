#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

// Text writer over Output. The plain forms write UTF-8, the A forms the system ANSI code page.
// With Formatted on, Puts and PutsA write Indent spaces, the text and CR LF; the Raw forms write
// the text alone. The forms with arguments apply Format first.
class TFmtStream : public TStream
{
    KILNAR_CLASS(TFmtStream, TStream)
public:
    TFmtStream(TStream* output, bool ownsOutput) : Output(output), OwnsOutput(ownsOutput) {}
    ~TFmtStream() override;

    qint64 Read(void* buffer, qint64 count) override { return Output->Read(buffer, count); }
    qint64 Write(const void* buffer, qint64 count) override { return Output->Write(buffer, count); }
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;

    void IncIndent(int delta) { Indent += delta; }
    int GetIndent() const { return Indent; }

    void Puts(const QString& text) { PutLine(text.toUtf8()); }
    void PutsA(const QString& text);
    void PutsRaw(const QString& text) { PutBytes(text.toUtf8()); }
    void PutsRawA(const QString& text);
    void Puts(const QString& format, const std::vector<FormatArg>& args) { Puts(Format(format, args)); }
    void PutsA(const QString& format, const std::vector<FormatArg>& args) { PutsA(Format(format, args)); }
    void PutsRaw(const QString& format, const std::vector<FormatArg>& args)
    {
        PutsRaw(Format(format, args));
    }
    void PutsRawA(const QString& format, const std::vector<FormatArg>& args)
    {
        PutsRawA(Format(format, args));
    }

    bool Formatted = false;

private:
    void PutLine(const QByteArray& bytes);
    void PutBytes(const QByteArray& bytes);

    TStream* Output;
    bool OwnsOutput;
    int Indent = 0;
};

// Write-only Base64 (RFC 4648 alphabet, "=" padding, no line breaks). Up to two bytes are held
// between writes; Finalise (also run by the destructor) writes them with their padding.
class TBase64Encoder : public TStream
{
    KILNAR_CLASS(TBase64Encoder, TStream)
public:
    explicit TBase64Encoder(TStream* output);
    ~TBase64Encoder() override;

    qint64 Read(void* buffer, qint64 count) override;
    qint64 Write(const void* buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;

    void Finalise();
    TBase64Encoder* This() { return this; }

protected:
    void InitMap();
    // Appends the characters for byteCount (1 .. 3) bytes of group (first byte highest).
    void Encode(quint32 group, int byteCount, QByteArray& out) const;

private:
    TStream* Output;
    char Alphabet[64];
    quint32 Pending = 0;
    int PendingCount = 0;
};

// Write-only: each byte becomes two lower-case hexadecimal digits, high nibble first.
class THexEncoder : public TStream
{
    KILNAR_CLASS(THexEncoder, TStream)
public:
    explicit THexEncoder(TStream* output) : Output(output) {}

    qint64 Read(void* buffer, qint64 count) override;
    qint64 Write(const void* buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;

private:
    TStream* Output;
};

// Write-only: passes bytes through and writes Separator after every LineLength bytes, counting
// across writes.
class TLineSplitter : public TStream
{
    KILNAR_CLASS(TLineSplitter, TStream)
public:
    TLineSplitter(TStream* output, int lineLength, const QByteArray& separator);

    qint64 Read(void* buffer, qint64 count) override;
    qint64 Write(const void* buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;

private:
    QByteArray Separator;
    TStream* Output;
    int LineLength;
    int Written = 0;
};
