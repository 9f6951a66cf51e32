/*
 * Write-only streams that transform bytes and pass the result to an output stream: indented text
 * lines, base64, lowercase hex and text broken into lines of fixed length. Base64 and line
 * splitting carry state from one write to the next, so the result does not depend on how the
 * caller cuts up its data. Base64 also needs Finalise after the last write, to put out an
 * incomplete group. Each encoder builds the converted bytes in memory and passes them on in one
 * write.
 */
#include "report/excel/Encoders.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/CodePages.h"
#include "report/excel/StorageErrors.h"

namespace {

const QString kWriteOnly = QStringLiteral("This stream is write-only");

} // namespace

// ---- TFmtStream -------------------------------------------------------------------------------

TFmtStream::~TFmtStream()
{
    if (OwnsOutput)
        delete Output;
}

qint64 TFmtStream::Seek(qint64, TSeekOrigin)
{
    SeekNotImplemented(ClassName());
}

// Formatted output gets the indent and a line break, so an empty line still writes both.
// Unformatted output is the bare bytes, with nothing between one call and the next. A negative
// Indent counts as 0.
void TFmtStream::PutLine(const QByteArray& bytes)
{
    if (!Formatted) {
        PutBytes(bytes);
        return;
    }
    QByteArray line(std::max(Indent, 0), ' ');
    line += bytes;
    line += "\r\n";
    Output->WriteBuffer(line);
}

void TFmtStream::PutBytes(const QByteArray& bytes)
{
    if (!bytes.isEmpty())
        Output->WriteBuffer(bytes);
}

void TFmtStream::PutsA(const QString& text)
{
    PutLine(UnicodeToAnsi(text));
}

void TFmtStream::PutsRawA(const QString& text)
{
    PutBytes(UnicodeToAnsi(text));
}

// ---- TBase64Encoder ---------------------------------------------------------------------------

TBase64Encoder::TBase64Encoder(TStream* output) : Output(output)
{
    InitMap();
}

TBase64Encoder::~TBase64Encoder()
{
    try {
        Finalise();
    } catch (const std::exception&) {
        // Nothing can be reported from a destructor; callers that care call Finalise.
    }
}

// A character's place in the table is its 6-bit value: A is 0, a is 26, the digit 0 is 52, and the
// last two are 62 and 63.
void TBase64Encoder::InitMap()
{
    int i = 0;
    for (char c = 'A'; c <= 'Z'; ++c)
        Alphabet[i++] = c;
    for (char c = 'a'; c <= 'z'; ++c)
        Alphabet[i++] = c;
    for (char c = '0'; c <= '9'; ++c)
        Alphabet[i++] = c;
    Alphabet[i++] = '+';
    Alphabet[i] = '/';
}

// One byte gives 2 characters, two give 3 and three give 4; the padding signs are left to
// Finalise. The bytes of "Man" split into 19, 22, 5 and 46, which gives "TWFu". A shorter group
// must be shifted up to bit 23 with zeros below it.
void TBase64Encoder::Encode(quint32 group, int byteCount, QByteArray& out) const
{
    // group holds the bytes b0 b1 b2 as bits 23..0.
    out += Alphabet[(group >> 18) & 63];
    out += Alphabet[(group >> 12) & 63];
    if (byteCount >= 2)
        out += Alphabet[(group >> 6) & 63];
    if (byteCount == 3)
        out += Alphabet[group & 63];
}

qint64 TBase64Encoder::Read(void*, qint64)
{
    throw Exception(kWriteOnly);
}

qint64 TBase64Encoder::Seek(qint64, TSeekOrigin)
{
    SeekNotImplemented(ClassName());
}

// Up to two bytes are held back between calls. After a write of 1 byte, a write of 4 uses two to
// complete the held group and holds the other two. The count answered covers held bytes as well,
// since they have been taken over.
qint64 TBase64Encoder::Write(const void* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    const auto* bytes = static_cast<const uchar*>(buffer);
    qint64 i = 0;
    QByteArray out;
    out.reserve(int((count + PendingCount) / 3 * 4 + 4));
    // Top up a held group first.
    while (PendingCount > 0 && PendingCount < 3 && i < count) {
        Pending = (Pending << 8) | bytes[i++];
        ++PendingCount;
    }
    if (PendingCount == 3) {
        Encode(Pending, 3, out);
        Pending = 0;
        PendingCount = 0;
    }
    for (; i + 3 <= count; i += 3)
        Encode((quint32(bytes[i]) << 16) | (quint32(bytes[i + 1]) << 8) | bytes[i + 2], 3, out);
    // If bytes are left here, no group is pending: the top-up either completed it or used up the
    // input.
    for (; i < count; ++i) {
        Pending = (Pending << 8) | bytes[i];
        ++PendingCount;
    }
    if (!out.isEmpty())
        Output->WriteBuffer(out);
    return count;
}

void TBase64Encoder::Finalise()
{
    if (PendingCount == 0)
        return;
    QByteArray out;
    const int held = PendingCount;
    // Moves the held bytes to the top of the 24 bits: by 16 for one byte, by 8 for two. A lone "M"
    // becomes "TQ==".
    const quint32 group = Pending << (8 * (3 - held));
    // Cleared before the write, so a second call, such as the destructor's, puts out nothing more
    // even if the write raised. A later Write starts a new group.
    Pending = 0;
    PendingCount = 0;
    Encode(group, held, out);
    out += held == 1 ? "==" : "=";
    Output->WriteBuffer(out);
}

// ---- THexEncoder ------------------------------------------------------------------------------

qint64 THexEncoder::Read(void*, qint64)
{
    throw ENotImplemented(kWriteOnly);
}

qint64 THexEncoder::Seek(qint64, TSeekOrigin)
{
    SeekNotImplemented(ClassName());
}

qint64 THexEncoder::Write(const void* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const uchar*>(buffer);
    QByteArray out(int(count * 2), '\0');
    // The high half of each byte comes first, so 0xA3 becomes "a3". Each byte stands alone, so
    // nothing is held between writes.
    for (qint64 i = 0; i < count; ++i) {
        out[int(2 * i)] = digits[bytes[i] >> 4];
        out[int(2 * i + 1)] = digits[bytes[i] & 15];
    }
    Output->WriteBuffer(out);
    return count;
}

// ---- TLineSplitter ----------------------------------------------------------------------------

TLineSplitter::TLineSplitter(TStream* output, int lineLength, const QByteArray& separator)
    : Separator(separator), Output(output), LineLength(lineLength)
{
    KILNAR_ASSERT_MSG(!separator.isEmpty(), "This class is useless for empty separators");
    // Write divides by the line length and needs room for at least one byte per line.
    KILNAR_ASSERT(lineLength > 0);
}

qint64 TLineSplitter::Read(void*, qint64)
{
    throw ENotSupportedException(kWriteOnly);
}

qint64 TLineSplitter::Seek(qint64, TSeekOrigin)
{
    SeekNotImplemented(ClassName());
}

// Written carries the length of the current line over to the next call. With lines of 4, "abcdef"
// gives "abcd", the separator and "ef"; a following "gh" completes that line and adds another
// separator. The separator's own bytes are not counted.
qint64 TLineSplitter::Write(const void* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    const char* bytes = static_cast<const char*>(buffer);
    QByteArray out;
    out.reserve(int(count + (count / LineLength + 1) * Separator.size()));
    qint64 i = 0;
    while (i < count) {
        const qint64 n = std::min<qint64>(count - i, LineLength - Written);
        out.append(bytes + i, int(n));
        i += n;
        Written += int(n);
        // The separator is added as soon as a line is full, so data that ends exactly on a full
        // line ends with a separator. It also keeps Written below LineLength, so each pass of the
        // loop moves forward.
        if (Written == LineLength) {
            out += Separator;
            Written = 0;
        }
    }
    Output->WriteBuffer(out);
    return count;
}
