#pragma once

// The zip writer: packs the files of a folder tree into a plain zip archive (local headers, central
// directory, end record; stored or raw-deflated entries; no encryption, data descriptors or ZIP64).
// The OpenDocument export builds its document in a temporary folder and packs it with this class.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <ctime>
#include <future>
#include <memory>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/StringList.h"

class TStream;
class TMemoryStream;

// What the format cannot hold: an entry, offset or directory size of 4 GiB or more, 65,535
// entries or more, a name, extra field or comment of 64 KiB or more. Raised before the part that
// would not fit is written.
KILNAR_EXCEPTION_CLASS(EfrxZipError, Exception)

// General-purpose flag bit 11: the entry's name (and comment) are UTF-8.
constexpr quint16 ZipUtf8NameFlag = 0x0800;
// "Version made by" 2.0; the high byte names the host: 0 is FAT. unzip reads the names of FAT
// entries in the OEM code page even when bit 11 says UTF-8, so entries with UTF-8 names are marked
// as made on NTFS (host 11), whose attributes are the same DOS attributes.
constexpr quint16 ZipVersionMadeBy = 20;
constexpr quint16 ZipVersionMadeByNtfs = 11 << 8 | 20;

// Header records. Their SaveToStream writes the fields one by one, little-endian, in the order and
// at the offsets of the zip format, followed by the variable parts.

// The fields a local header and its central directory entry share, in the order both write them
// (after the signature, and in the central entry after "version made by").
struct TfrxZipEntryFields
{
    quint16 VersionNeededToExtract = 20;
    quint16 GeneralPurposeBitFlag = 0;
    quint16 CompressionMethod = 0;
    quint16 LastModFileTime = 0;
    quint16 LastModFileDate = 0;
    quint32 Crc32 = 0;
    quint32 CompressedSize = 0;
    quint32 UncompressedSize = 0;
    quint16 FileNameLength = 0;
    quint16 ExtraFieldLength = 0;
    QByteArray FileName;
    QByteArray ExtraField;

    // Every "\" becomes "/". A name that is not pure ASCII is stored as UTF-8 with flag bit 11;
    // an ASCII name leaves the flags as they are.
    void SetFileName(const QString &name);
    void SetExtraField(const QByteArray &extra);
};

// Local file header: 30 bytes, then the name and the extra field.
class TfrxZipLocalFileHeader : public TObject, public TfrxZipEntryFields
{
    KILNAR_CLASS(TfrxZipLocalFileHeader, TObject)
public:
    quint32 LocalFileHeaderSignature = 0x04034B50;

    void SaveToStream(TStream *stream) const;
};

// Central directory entry: 46 bytes, then the name, the extra field and the comment.
class TfrxZipFileHeader : public TObject, public TfrxZipEntryFields
{
    KILNAR_CLASS(TfrxZipFileHeader, TObject)
public:
    quint32 CentralFileHeaderSignature = 0x02014B50;
    quint16 VersionMadeBy = ZipVersionMadeBy;
    quint16 FileCommentLength = 0;
    quint16 DiskNumberStart = 0;
    quint16 InternalFileAttributes = 0;
    quint32 ExternalFileAttributes = 0;
    quint32 RelativeOffsetOfLocalHeader = 0;
    QByteArray FileComment;

    // As for the local header; a UTF-8 name also sets the NTFS host in VersionMadeBy.
    void SetFileName(const QString &name);
    // Stored as UTF-8; a comment that is not pure ASCII sets flag bit 11.
    void SetFileComment(const QString &comment);
    void SaveToStream(TStream *stream) const;
};

// End of central directory record: 22 bytes, then the archive comment.
class TfrxZipCentralDirectory : public TObject
{
    KILNAR_CLASS(TfrxZipCentralDirectory, TObject)
public:
    quint32 EndOfCentralDirSignature = 0x06054B50;
    quint16 NumberOfThisDisk = 0;
    quint16 NumberOfTheDiskWithTheStart = 0;
    quint16 TotalOfEntriesOnThisDisk = 0;
    quint16 TotalOfEntries = 0;
    quint32 SizeOfTheCentralDirectory = 0;
    quint32 OffsetOfStartingDiskDir = 0;
    quint16 CommentLength = 0;
    QByteArray Comment;

    // Stored as UTF-8 (the end record has no flag for it; ASCII comments read the same everywhere).
    void SetComment(const QString &comment);
    void SaveToStream(TStream *stream) const;
};

// One entry while the archive is written: its local header and the position of that header in
// the output.
class TfrxZipLocalFile : public TObject
{
    KILNAR_CLASS(TfrxZipLocalFile, TObject)
public:
    TfrxZipLocalFile();
    ~TfrxZipLocalFile() override;

    TfrxZipLocalFileHeader LocalFileHeader;
    quint32 Offset = 0;
};

class TfrxZipArchive : public TObject
{
    KILNAR_CLASS(TfrxZipArchive, TObject)
public:
    TfrxZipArchive();
    ~TfrxZipArchive() override;

    // Removed from the front of every path to form its entry name; ends in "/". Set by the caller,
    // or by the first AddFile while empty. A file outside it is entered under its whole path
    // without the leading "/".
    QString RootFolder;
    // Called once after each entry has been written, with the archive as sender.
    TNotifyEvent OnProgress;

    // "File <path> not found!" for every AddFile of a path that is no regular file.
    const TStringList &Errors() const { return FErrors; }
    // Absolute, lexically normal paths of the files to pack, and the names of the entries given as
    // bytes, in the order added; never one twice.
    const TStringList &FileNames() const { return FFileNames; }

    // Lists a regular file (a link, folder, FIFO, device or a missing name gets the Errors line).
    // A path already listed adds nothing.
    void AddFile(const QString &fileName);
    // Lists the regular files of a folder tree in name (byte) order, each subfolder's entries at
    // its place among the files. Names starting with "." are hidden and passed over, as are links,
    // FIFOs, sockets and devices. A missing folder adds nothing.
    void AddDir(const QString &folder);
    // Lists bytes held in memory as an entry of that name (relative, "/" between folders), dated
    // now. A name already listed adds nothing.
    void AddData(const QString &entryName, const QByteArray &bytes);
    int GetCount() const { return FFileNames.Count(); }
    // Starts deflating the bytes given by AddData so far on a worker thread, so that the caller's
    // work until SaveToStream overlaps it; SaveToStream takes the result (the same bytes as its
    // own deflating makes).
    void DeflateAhead();
    // Empties FileNames, Errors, RootFolder and the bytes given by AddData.
    void Clear();

    // Writes the archive to a new file that replaces fileName only when complete: on any failure
    // the old file is left as it was.
    void SaveToFile(const QString &fileName);
    // Writes the archive at the stream's position; offsets are positions in the stream. The entry
    // count and file sizes are checked before any file is read; a file that cannot be opened
    // raises EFOpenError; what the format cannot hold raises EfrxZipError before it is written.
    void SaveToStream(TStream *stream);

private:
    TStringList FErrors;
    TStringList FFileNames;
    QSet<QString> FListed;
    struct Data
    {
        QByteArray Bytes;
        time_t Modified = 0;
    };
    // By entry name: names that are no absolute paths, so no file's path is one of them.
    QHash<QString, Data> FData;
    // What DeflateAhead's worker makes: the deflated bytes by entry name, for the entries it
    // deflates (an entry stored as it is has none).
    std::future<QHash<QString, QByteArray>> FDeflatedAhead;
};
