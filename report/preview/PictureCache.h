#pragma once

// The picture store of a prepared report. Pages carry only a picture view's ImageIndex (1-based);
// the graphic's own bytes are appended once to a few large segments, in memory or in temporary
// files, and written into a prepared-report file as hexadecimal text.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "platform/rtl/Streams.h"

class TfrxPictureView;
class TfrxXMLItem;

// A segment bounded while one picture is read from it: with a non-zero SizeOverride, the end
// (Seek 0 from the end, Size) is the end of that picture and reading stops there, so a graphic
// reader that looks for the stream's end finds the picture's.
class TfrxMemoryStream : public TMemoryStream
{
    KILNAR_CLASS(TfrxMemoryStream, TMemoryStream)
public:
    qint64 Read(void *buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    qint64 Size() override;
    qint64 SizeOverride = 0;
};

// The same over a temporary file, which it owns open (the picture store deletes it).
class TfrxFileStream : public THandleStream
{
    KILNAR_CLASS(TfrxFileStream, THandleStream)
public:
    explicit TfrxFileStream(int handle) : THandleStream(handle) {}
    ~TfrxFileStream() override;
    qint64 Read(void *buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    qint64 Size() override;
    qint64 SizeOverride = 0;
};

// Where one picture starts: its segment and byte offset. Its length runs to the next entry of the
// same segment, else to the segment's end.
struct TfrxCacheItem
{
    qint32 Segment = 0;
    qint64 Offset = 0;
};

class TfrxCacheList
{
public:
    // Appends an entry for the caller to fill.
    TfrxCacheItem *Add();
    TfrxCacheItem *Get(int index) { return &FItems[size_t(index)]; }
    int Count() const { return int(FItems.size()); }
    void Clear() { FItems.clear(); }

private:
    std::vector<TfrxCacheItem> FItems;
};

class TfrxPictureCache
{
public:
    // A segment grown beyond this many bytes gets no further picture, so offsets stay 32-bit.
    static constexpr qint64 DefaultSegmentLimit = 1789569705;

    TfrxPictureCache() = default;
    ~TfrxPictureCache();
    TfrxPictureCache(const TfrxPictureCache &) = delete;
    TfrxPictureCache &operator=(const TfrxPictureCache &) = delete;

    // Frees every segment and entry, deleting the segment files; mode and folder stay.
    void Clear();
    // No graphic: ImageIndex 0 and nothing stored. Otherwise the graphic's own bytes are appended
    // and ImageIndex becomes their number.
    void AddPicture(TfrxPictureView *view);
    // Picture ImageIndex into the view; an index outside the store clears the view's picture.
    // A graphic class's error while reading propagates.
    void GetPicture(TfrxPictureView *view);
    // Starts the next picture at the end of the last segment (a new segment when needed) and
    // leaves that segment positioned there for the caller to write.
    void Add();
    void AddSegment();
    // Both only while the store has no segment.
    void SetUseFileCache(bool value);
    void SetTempDir(const QString &value);
    bool UseFileCache() const { return FUseFileCache; }
    QString TempDir() const { return FTempDir; }

    // Replaces the element's children by one "item" per picture, its bytes in "stream" as
    // upper-case hexadecimal digits.
    void SaveToXML(TfrxXMLItem *item);
    // Clear, then one picture per child element. Decoding stops at the first pair that is not
    // hexadecimal and keeps only the bytes decoded; the entry keeps its place either way.
    void LoadFromXML(TfrxXMLItem *item);

    // Exchanges everything with other: pictures, segments and their files, mode and folder.
    void Swap(TfrxPictureCache &other) noexcept;

    int Count() const { return FItems.Count(); }
    int SegmentCount() const { return int(FSegments.size()); }
    TStream *Segment(int index) const { return FSegments[size_t(index)].get(); }
    // Offset and length of picture index (0-based).
    qint64 PictureOffset(int index) { return FItems.Get(index)->Offset; }
    qint64 PictureLength(int index);
    // The segment files, in segment order (file mode only).
    const QStringList &TempFiles() const { return FTempFiles; }

    qint64 SegmentLimit = DefaultSegmentLimit;

private:
    void SetSizeOverride(int segment, qint64 value);

    TfrxCacheList FItems;
    std::vector<std::unique_ptr<TStream>> FSegments;
    QStringList FTempFiles;
    QString FTempDir;
    bool FUseFileCache = false;
};
