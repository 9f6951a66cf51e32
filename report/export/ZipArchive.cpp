#include "report/export/ZipArchive.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <system_error>
#include <sched.h>
#include <thread>
#include <dirent.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/Streams.h"
#include "report/core/Utils.h"
#include "report/export/FileUtils.h"
#include "platform/rtl/FileErrorTexts.h"

namespace {

// Files up to this size are stored; deflating them gains nothing worth the effort.
constexpr qint64 MaxStoredSize = 128;
// The level whose archives are about as small as zlib's default level makes them, in about two
// thirds of its time (libdeflate's levels search harder than zlib's of the same number).
constexpr int DeflateLevel = 7;
// 0xFFFFFFFF and 0xFFFF are not values but the ZIP64 marker to every reader.
constexpr qint64 Limit32 = 0xFFFFFFFF;
constexpr qint64 Limit16 = 0xFFFF;

// Fields are appended one by one, least significant byte first.
class FieldWriter
{
public:
    void U16(quint16 v)
    {
        bytes_.append(char(v & 0xFF));
        bytes_.append(char(v >> 8));
    }
    void U32(quint32 v)
    {
        U16(quint16(v & 0xFFFF));
        U16(quint16(v >> 16));
    }
    void EntryFields(const TfrxZipEntryFields &f)
    {
        U16(f.VersionNeededToExtract);
        U16(f.GeneralPurposeBitFlag);
        U16(f.CompressionMethod);
        U16(f.LastModFileTime);
        U16(f.LastModFileDate);
        U32(f.Crc32);
        U32(f.CompressedSize);
        U32(f.UncompressedSize);
        U16(f.FileNameLength);
        U16(f.ExtraFieldLength);
    }
    void Bytes(const QByteArray &b) { bytes_.append(b); }
    void WriteTo(TStream *stream) const { stream->WriteBuffer(bytes_); }

private:
    QByteArray bytes_;
};

bool IsAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// The bytes of a name or comment and the length field for them; a length the format cannot
// hold raises.
QByteArray Encoded(const QString &text, quint16 &flags, quint16 &length, const char *what)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() >= Limit16)
        throw EfrxZipError(QStringLiteral("The zip %1 is too long (%2 bytes): \"%3\"")
                               .arg(QLatin1String(what)).arg(bytes.size()).arg(text.left(80)));
    if (!IsAscii(text))
        flags |= ZipUtf8NameFlag;
    length = quint16(bytes.size());
    return bytes;
}

QByteArray EncodedName(const QString &name, quint16 &flags, quint16 &length)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return Encoded(n, flags, length, "entry name");
}

QByteArray CheckedExtra(const QByteArray &extra, quint16 &length)
{
    if (extra.size() >= Limit16)
        throw EfrxZipError(QStringLiteral("The zip extra field is too long (%1 bytes)").arg(extra.size()));
    length = quint16(extra.size());
    return extra;
}

// value as a 32-bit field; raises with the text of what when it does not fit.
quint32 Fit32(qint64 value, const QString &what)
{
    if (value < 0 || value >= Limit32)
        throw EfrxZipError(what);
    return quint32(value);
}

QString TooLarge(const QString &path)
{
    return QStringLiteral("The file \"%1\" is too large for a zip archive (4 GiB or more)").arg(path);
}

QString Beyond4GiB(const char *part)
{
    return QStringLiteral("The zip archive would place its %1 at 4 GiB or beyond").arg(QLatin1String(part));
}

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Local modification time as DOS time (low word) and date (high word); seconds are halved and
// rounded down. The format spans 1980-01-01 to 2107-12-31; times outside are clamped to its ends.
quint32 DosDateTime(time_t time)
{
    struct tm t {};
    if (!localtime_r(&time, &t) || t.tm_year < 80)
        return quint32(1 << 5 | 1) << 16; // 1980-01-01 00:00:00
    if (t.tm_year > 207)
        return quint32(127 << 9 | 12 << 5 | 31) << 16 | quint32(23 << 11 | 59 << 5 | 29);
    const quint32 date = quint32((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
    const quint32 dosTime = quint32(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
    return date << 16 | dosTime;
}

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)>;

Compressor NewCompressor()
{
    Compressor compressor(libdeflate_alloc_compressor(DeflateLevel), libdeflate_free_compressor);
    if (!compressor)
        throw std::bad_alloc();
    return compressor;
}

// Raw deflate data of the bytes (no zlib header or checksum), made in one call over the buffer.
QByteArray DeflatedWhole(libdeflate_compressor *compressor, const char *bytes, qint64 size)
{
    const size_t bound = libdeflate_deflate_compress_bound(compressor, size_t(size));
    QByteArray packed(qsizetype(bound), Qt::Uninitialized);
    // The bound is room enough: the call cannot fail.
    const size_t packedSize = libdeflate_deflate_compress(compressor, bytes, size_t(size), packed.data(), bound);
    packed.truncate(qsizetype(packedSize));
    packed.squeeze(); // the bound's room is given back
    return packed;
}

// The blocks of a raw deflate stream walked through their codes, without making the data: where
// the last block's header starts and where its end code ends, in bits from the start.
class DeflateBlocks
{
public:
    DeflateBlocks(const uchar *data, qsizetype size) : FData(data), FBits(size * 8) {}

    // False for a stream that is not well formed.
    bool FindLast(qsizetype &lastHeader, qsizetype &end)
    {
        for (;;) {
            const qsizetype header = FPos;
            const int last = Bits(1);
            const int type = Bits(2);
            bool read = false;
            if (type == 0)
                read = Stored();
            else if (type == 1)
                read = Fixed();
            else if (type == 2)
                read = Dynamic();
            if (!read || FPos > FBits)
                return false;
            if (last == 1) {
                lastHeader = header;
                end = FPos;
                return true;
            }
        }
    }

private:
    // Canonical codes by length, as counts and symbols in code order.
    struct Code
    {
        short Count[16] = {};
        short Symbol[288] = {};
    };

    // n bits, the first read the lowest; past the end they read as 0 and FPos shows the overrun.
    int Bits(int n)
    {
        int value = 0;
        for (int i = 0; i < n; ++i, ++FPos)
            if (FPos < FBits && (FData[FPos >> 3] >> (FPos & 7) & 1))
                value |= 1 << i;
        return value;
    }
    static bool Build(Code &code, const uchar *lengths, int n)
    {
        for (int i = 0; i < n; ++i)
            ++code.Count[lengths[i]];
        short offsets[16] = {};
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            left = left * 2 - code.Count[len];
            if (left < 0)
                return false; // more codes than the lengths allow
            offsets[len] = short(offsets[len - 1] + (len > 1 ? code.Count[len - 1] : 0));
        }
        for (int i = 0; i < n; ++i)
            if (lengths[i] != 0)
                code.Symbol[offsets[lengths[i]]++] = short(i);
        return true;
    }
    int Decode(const Code &code)
    {
        int value = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            value |= Bits(1);
            const int count = code.Count[len];
            if (value - first < count)
                return code.Symbol[index + value - first];
            index += count;
            first = (first + count) << 1;
            value <<= 1;
            if (FPos > FBits)
                return -1;
        }
        return -1;
    }
    bool Stored()
    {
        FPos = (FPos + 7) & ~qsizetype(7);
        const int length = Bits(16);
        if (Bits(16) != (~length & 0xFFFF))
            return false;
        FPos += qsizetype(length) * 8;
        return true;
    }
    bool Fixed()
    {
        uchar lengths[288 + 30];
        std::fill(lengths, lengths + 144, uchar(8));
        std::fill(lengths + 144, lengths + 256, uchar(9));
        std::fill(lengths + 256, lengths + 280, uchar(7));
        std::fill(lengths + 280, lengths + 288, uchar(8));
        std::fill(lengths + 288, lengths + 318, uchar(5));
        Code literals, distances;
        Build(literals, lengths, 288);
        Build(distances, lengths + 288, 30);
        return Symbols(literals, distances);
    }
    bool Dynamic()
    {
        static const uchar order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        const int nLiterals = Bits(5) + 257, nDistances = Bits(5) + 1, nCodeLengths = Bits(4) + 4;
        if (nLiterals > 286 || nDistances > 30)
            return false;
        uchar lengths[286 + 30] = {};
        for (int i = 0; i < nCodeLengths; ++i)
            lengths[order[i]] = uchar(Bits(3));
        Code lengthCode;
        if (!Build(lengthCode, lengths, 19))
            return false;
        std::fill(std::begin(lengths), std::end(lengths), uchar(0));
        for (int i = 0; i < nLiterals + nDistances;) {
            const int symbol = Decode(lengthCode);
            if (symbol < 0)
                return false;
            if (symbol < 16) {
                lengths[i++] = uchar(symbol);
                continue;
            }
            int repeat = 0;
            uchar value = 0;
            if (symbol == 16) {
                if (i == 0)
                    return false;
                value = lengths[i - 1];
                repeat = 3 + Bits(2);
            } else if (symbol == 17) {
                repeat = 3 + Bits(3);
            } else {
                repeat = 11 + Bits(7);
            }
            if (i + repeat > nLiterals + nDistances)
                return false;
            while (repeat-- > 0)
                lengths[i++] = value;
        }
        if (lengths[256] == 0)
            return false; // no end code
        Code literals, distances;
        if (!Build(literals, lengths, nLiterals) || !Build(distances, lengths + nLiterals, nDistances))
            return false;
        return Symbols(literals, distances);
    }
    // The codes up to and with the end code.
    bool Symbols(const Code &literals, const Code &distances)
    {
        static const uchar lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const uchar distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            const int symbol = Decode(literals);
            if (symbol < 0 || symbol > 285 || FPos > FBits)
                return false;
            if (symbol == 256)
                return true;
            if (symbol < 256)
                continue;
            FPos += lengthExtra[symbol - 257];
            const int distance = Decode(distances);
            if (distance < 0 || distance > 29)
                return false;
            FPos += distanceExtra[distance];
            if (FPos > FBits)
                return false;
        }
    }

    const uchar *FData;
    const qsizetype FBits;
    qsizetype FPos = 0;
};

// Bytes a stream grows by when made to go on into what follows.
constexpr qsizetype ContinuedTail = 5;

// A complete raw deflate stream of size bytes made to go on into what follows: its last block no
// longer the last, an empty stored block after it brings the stream to a byte boundary. Answers
// the new size (room for ContinuedTail more bytes is needed), or -1 (the stream as it was) when
// the stream cannot be read.
qsizetype Continued(uchar *stream, qsizetype size)
{
    qsizetype lastHeader = 0, end = 0;
    if (!DeflateBlocks(stream, size).FindLast(lastHeader, end) || (end + 7) / 8 != size)
        return -1;
    stream[lastHeader >> 3] &= uchar(~(1 << (lastHeader & 7)));
    const int used = int(end & 7); // bits of the last byte in use, 0 for all
    if (used != 0)
        stream[size - 1] &= uchar((1 << used) - 1);
    // The stored block's three header bits, then up to the byte boundary; length 0 and its
    // complement.
    if (used == 0 || used > 5)
        stream[size++] = 0;
    for (const uchar byte : {0x00, 0x00, 0xFF, 0xFF})
        stream[size++] = byte;
    return size;
}

// Large entries are deflated in pieces of this size at once, each piece a stream of its own made
// to run into the next. The pieces depend on the size alone: the same bytes give the same archive
// on any machine.
constexpr qint64 PieceSize = 2 << 20;

int Processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// Raw deflate data of the bytes (no zlib header or checksum). An entry of more than one piece is
// deflated piece by piece on as many threads as there are processors for them (the caller's among
// them); a piece deflates without the data before it, which costs a fraction of a percent of
// the size. The memory is all taken on the caller's thread: what a thread allocates would stay
// with its own heap.
QByteArray Deflated(libdeflate_compressor *compressor, const char *bytes, qint64 size)
{
    const qint64 count = (size + PieceSize - 1) / PieceSize;
    if (count <= 1)
        return DeflatedWhole(compressor, bytes, size);
    const qsizetype room = qsizetype(libdeflate_deflate_compress_bound(compressor, size_t(PieceSize))) + ContinuedTail;
    QByteArray packed(room * count, Qt::Uninitialized);
    char *const pieces = packed.data();
    std::vector<qsizetype> sizes(static_cast<size_t>(count), -1);
    std::vector<Compressor> own;
    const int threads = int(std::min<qint64>(count, Processors()));
    try {
        while (int(own.size()) + 1 < threads)
            own.push_back(NewCompressor());
    } catch (const std::bad_alloc &) {
        // Fewer threads do the work.
    }
    std::atomic<qint64> next{0};
    auto work = [&](libdeflate_compressor *c) {
        for (qint64 i; (i = next++) < count;) {
            const qint64 from = i * PieceSize;
            uchar *to = reinterpret_cast<uchar *>(pieces + i * room);
            const qsizetype made = qsizetype(libdeflate_deflate_compress(
                c, bytes + from, size_t(std::min(PieceSize, size - from)), to, size_t(room - ContinuedTail)));
            sizes[size_t(i)] = made == 0 ? -1 : i + 1 < count ? Continued(to, made) : made;
        }
    };
    std::vector<std::thread> helpers;
    for (const Compressor &c : own) {
        try {
            helpers.emplace_back(work, c.get());
        } catch (const std::system_error &) {
            break; // the threads there are do the work
        }
    }
    work(compressor);
    for (std::thread &helper : helpers)
        helper.join();
    if (std::find(sizes.begin(), sizes.end(), -1) != sizes.end())
        return DeflatedWhole(compressor, bytes, size);
    qsizetype total = 0;
    for (qint64 i = 0; i < count; ++i) {
        std::memmove(pieces + total, pieces + i * room, size_t(sizes[size_t(i)]));
        total += sizes[size_t(i)];
    }
    packed.truncate(total);
    packed.squeeze();
    return packed;
}

// Reads a whole regular file. Anything else (gone, a link, a FIFO, a device) raises the class
// library's open error: nothing blocks, no link is followed.
void ReadRegularFile(const QString &path, TMemoryStream &data, time_t &modified)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw EFOpenError(FileErrorText(FileErrorKind::Open, path, SystemReason(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw EFOpenError(FileErrorText(FileErrorKind::Open, path, SystemReason(errno)));
    if (!S_ISREG(st.st_mode))
        throw EFOpenError(FileErrorText(FileErrorKind::Open, path, NotRegularFileReason()));
    if (st.st_size >= Limit32)
        throw EfrxZipError(TooLarge(path));
    modified = st.st_mtim.tv_sec;
    data.SetSize(st.st_size);
    THandleStream file(fd);
    file.ReadBuffer(data.Memory(), st.st_size);
    data.SetPosition(0);
}

} // namespace

// ---- header records -------------------------------------------------------------------------

void TfrxZipEntryFields::SetFileName(const QString &name)
{
    FileName = EncodedName(name, GeneralPurposeBitFlag, FileNameLength);
}

void TfrxZipEntryFields::SetExtraField(const QByteArray &extra)
{
    ExtraField = CheckedExtra(extra, ExtraFieldLength);
}

void TfrxZipLocalFileHeader::SaveToStream(TStream *stream) const
{
    FieldWriter w;
    w.U32(LocalFileHeaderSignature);
    w.EntryFields(*this);
    w.Bytes(FileName);
    w.Bytes(ExtraField);
    w.WriteTo(stream);
}

void TfrxZipFileHeader::SetFileName(const QString &name)
{
    TfrxZipEntryFields::SetFileName(name);
    if (!IsAscii(name))
        VersionMadeBy = ZipVersionMadeByNtfs;
}

void TfrxZipFileHeader::SetFileComment(const QString &comment)
{
    FileComment = Encoded(comment, GeneralPurposeBitFlag, FileCommentLength, "file comment");
}

void TfrxZipFileHeader::SaveToStream(TStream *stream) const
{
    FieldWriter w;
    w.U32(CentralFileHeaderSignature);
    w.U16(VersionMadeBy);
    w.EntryFields(*this);
    w.U16(FileCommentLength);
    w.U16(DiskNumberStart);
    w.U16(InternalFileAttributes);
    w.U32(ExternalFileAttributes);
    w.U32(RelativeOffsetOfLocalHeader);
    w.Bytes(FileName);
    w.Bytes(ExtraField);
    w.Bytes(FileComment);
    w.WriteTo(stream);
}

void TfrxZipCentralDirectory::SetComment(const QString &comment)
{
    quint16 noFlags = 0;
    Comment = Encoded(comment, noFlags, CommentLength, "archive comment");
}

void TfrxZipCentralDirectory::SaveToStream(TStream *stream) const
{
    FieldWriter w;
    w.U32(EndOfCentralDirSignature);
    w.U16(NumberOfThisDisk);
    w.U16(NumberOfTheDiskWithTheStart);
    w.U16(TotalOfEntriesOnThisDisk);
    w.U16(TotalOfEntries);
    w.U32(SizeOfTheCentralDirectory);
    w.U32(OffsetOfStartingDiskDir);
    w.U16(CommentLength);
    w.Bytes(Comment);
    w.WriteTo(stream);
}

TfrxZipLocalFile::TfrxZipLocalFile() = default;
TfrxZipLocalFile::~TfrxZipLocalFile() = default;

// ---- the archive ----------------------------------------------------------------------------

TfrxZipArchive::TfrxZipArchive()
{
    FFileNames.SetCaseSensitive(true);
}

TfrxZipArchive::~TfrxZipArchive() = default;

void TfrxZipArchive::AddFile(const QString &fileName)
{
    const QString path = ExpandPath(fileName);
    struct stat st;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        FErrors.Add(QStringLiteral("File ") + fileName + QStringLiteral(" not found!"));
        return;
    }
    if (FListed.contains(path))
        return;
    FListed.insert(path);
    FFileNames.Add(path);
    if (RootFolder.isEmpty())
        RootFolder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void TfrxZipArchive::AddDir(const QString &folder)
{
    const QString dirPath = WithTrailingSlash(ExpandPath(folder));
    if (dirPath.isEmpty())
        return;
    DIR *dir = ::opendir(QFile::encodeName(dirPath).constData());
    if (!dir)
        return;
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(dir))
        if (entry->d_name[0] != '.') // hidden, and "." and ".."
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    // Byte order, so that the same tree gives the same archive on every run and file system.
    std::sort(names.begin(), names.end());

    for (const QByteArray &name : names) {
        const QString path = dirPath + QFile::decodeName(name);
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            AddDir(path);
        else if (S_ISREG(st.st_mode))
            AddFile(path);
    }
}

void TfrxZipArchive::AddData(const QString &entryName, const QByteArray &bytes)
{
    if (entryName.isEmpty() || entryName.startsWith(QLatin1Char('/')) || FListed.contains(entryName))
        return;
    FListed.insert(entryName);
    FFileNames.Add(entryName);
    FData.insert(entryName, Data{bytes, std::time(nullptr)});
}

void TfrxZipArchive::DeflateAhead()
{
    if (FDeflatedAhead.valid())
        FDeflatedAhead.wait(); // one worker at a time: its bytes are taken below again
    // The worker holds its own references to the bytes: AddData may go on meanwhile.
    std::vector<std::pair<QString, QByteArray>> entries;
    for (auto data = FData.cbegin(); data != FData.cend(); ++data)
        if (data->Bytes.size() > MaxStoredSize && data->Bytes.size() < Limit32)
            entries.emplace_back(data.key(), data->Bytes);
    FDeflatedAhead = std::async(std::launch::async, [entries = std::move(entries)] {
        QHash<QString, QByteArray> packed;
        const Compressor compressor = NewCompressor();
        for (const auto &[name, bytes] : entries)
            packed.insert(name, Deflated(compressor.get(), bytes.constData(), bytes.size()));
        return packed;
    });
}

void TfrxZipArchive::Clear()
{
    if (FDeflatedAhead.valid())
        FDeflatedAhead.wait();
    FDeflatedAhead = {};
    FData.clear();
    FFileNames.Clear();
    FListed.clear();
    FErrors.Clear();
    RootFolder.clear();
}

void TfrxZipArchive::SaveToFile(const QString &fileName)
{
    SaveFileSafely(fileName, [this](TStream *stream) { SaveToStream(stream); });
}

void TfrxZipArchive::SaveToStream(TStream *stream)
{
    const int count = FFileNames.Count();
    // What cannot fit is found before a single file is read.
    if (count >= Limit16)
        throw EfrxZipError(
            QStringLiteral("A zip archive holds at most 65,534 files; %1 were given").arg(count));
    for (int i = 0; i < count; ++i) {
        struct stat st;
        const QString &path = FFileNames.Strings(i);
        if (const auto data = FData.constFind(path); data != FData.cend()) {
            if (data->Bytes.size() >= Limit32)
                throw EfrxZipError(TooLarge(path));
        } else if (::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_size >= Limit32)
            throw EfrxZipError(TooLarge(path));
    }

    // Taken (and waited for) before anything is written: a worker that failed raises here.
    const QHash<QString, QByteArray> deflatedAhead = FDeflatedAhead.valid() ? FDeflatedAhead.get() : QHash<QString, QByteArray>();
    const QString root = RootFolder.isEmpty() ? QString() : WithTrailingSlash(ExpandPath(RootFolder));
    std::vector<std::unique_ptr<TfrxZipLocalFile>> entries;
    entries.reserve(size_t(count));
    const Compressor compressor = NewCompressor();

    for (int i = 0; i < count; ++i) {
        const QString path = FFileNames.Strings(i);
        auto entry = std::make_unique<TfrxZipLocalFile>();
        TfrxZipLocalFileHeader &header = entry->LocalFileHeader;
        // The root only as a prefix; any other path loses its leading "/", so no name is absolute.
        // Paths are lexically normal, so no name holds "..".
        const auto data = FData.constFind(path);
        if (data != FData.cend())
            header.SetFileName(path);
        else
            header.SetFileName(!root.isEmpty() && path.startsWith(root) ? path.mid(root.size()) : path.mid(1));

        TMemoryStream file;
        time_t modified = 0;
        const char *bytes = nullptr;
        qint64 size = 0;
        if (data != FData.cend()) {
            modified = data->Modified;
            bytes = data->Bytes.constData();
            size = data->Bytes.size();
        } else {
            ReadRegularFile(path, file, modified);
            bytes = file.Memory();
            size = file.Size();
        }
        const bool deflate = size > MaxStoredSize;
        const auto ahead = data != FData.cend() ? deflatedAhead.constFind(path) : deflatedAhead.cend();
        const QByteArray packed = !deflate                   ? QByteArray()
                                  : ahead != deflatedAhead.cend() ? *ahead
                                                                  : Deflated(compressor.get(), bytes, size);
        header.CompressionMethod = deflate ? 8 : 0;
        header.CompressedSize = Fit32(deflate ? packed.size() : size, TooLarge(path));
        header.UncompressedSize = quint32(size);
        header.Crc32 = quint32(libdeflate_crc32(0, bytes, size_t(size)));
        const quint32 dos = DosDateTime(modified);
        header.LastModFileTime = quint16(dos & 0xFFFF);
        header.LastModFileDate = quint16(dos >> 16);
        entry->Offset = Fit32(stream->Position(), Beyond4GiB("file header"));

        header.SaveToStream(stream);
        if (deflate)
            stream->WriteBuffer(packed);
        else
            stream->WriteBuffer(bytes, size);
        if (OnProgress)
            OnProgress(this);
        entries.push_back(std::move(entry));
    }

    const qint64 directoryStart = stream->Position();
    const quint32 directoryOffset = Fit32(directoryStart, Beyond4GiB("central directory"));
    for (const auto &entry : entries) {
        const TfrxZipLocalFileHeader &local = entry->LocalFileHeader;
        TfrxZipFileHeader central;
        static_cast<TfrxZipEntryFields &>(central) = local;
        central.SetFileName(QString::fromUtf8(local.FileName)); // and the host that goes with it
        central.RelativeOffsetOfLocalHeader = entry->Offset;
        central.SaveToStream(stream);
    }
    entries.clear();

    TfrxZipCentralDirectory end;
    end.TotalOfEntriesOnThisDisk = quint16(count);
    end.TotalOfEntries = quint16(count);
    end.SizeOfTheCentralDirectory =
        Fit32(stream->Position() - directoryStart,
              QStringLiteral("The zip central directory would be 4 GiB or larger"));
    end.OffsetOfStartingDiskDir = directoryOffset;
    end.SaveToStream(stream);
}
