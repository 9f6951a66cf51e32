/*
 * Stores the pictures of report views one after another in segments, held in memory or in
 * temporary files, and returns them by number. AddPicture opens an entry at the end of the last
 * segment, writes the picture there and leaves its number, counted from 1, in the view; GetPicture
 * uses that number to find the bytes again. An entry is located by segment and offset, and its
 * length follows from where the next one starts, so entries must stay in the order they were
 * written. SaveToXML and LoadFromXML keep this order, so the numbers held by views still fit after
 * loading.
 */
#include "report/preview/PictureCache.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Exceptions.h"
#include "report/core/Views.h"
#include "report/core/XMLDocument.h"

namespace {

// Reading stops at the override, when one is set.
qint64 Bounded(qint64 count, qint64 position, qint64 limit)
{
    // A limit of 0 means no bound. With a limit of 100, a read of 20 bytes at position 90 gets 10,
    // and one at 110 gets 0, not a negative count.
    if (limit <= 0)
        return count;
    return qMax<qint64>(0, qMin(count, limit - position));
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Pairs of hexadecimal digits up to the first character that is not one.
QByteArray DecodeHex(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    // The condition i + 1 < size leaves out a single digit at the end of a text of odd length.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int hi = HexDigit(text[i]);
        const int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        // For example, "4A" gives 4 * 16 + 10 = 74.
        bytes.append(char(hi * 16 + lo));
    }
    return bytes;
}

} // namespace

// ---- bounded segments -------------------------------------------------------------------------

qint64 TfrxMemoryStream::Read(void *buffer, qint64 count)
{
    return TMemoryStream::Read(buffer, Bounded(count, position_, SizeOverride));
}

qint64 TfrxMemoryStream::Seek(qint64 offset, TSeekOrigin origin)
{
    // With an override set, the end is the override's position, so a reader that seeks to the end
    // stays within its picture.
    if (origin == soEnd && SizeOverride != 0)
        return TMemoryStream::Seek(SizeOverride + offset, soBeginning);
    return TMemoryStream::Seek(offset, origin);
}

qint64 TfrxMemoryStream::Size()
{
    return SizeOverride != 0 ? SizeOverride : TMemoryStream::Size();
}

TfrxFileStream::~TfrxFileStream()
{
    if (handle_ >= 0)
        ::close(handle_);
}

qint64 TfrxFileStream::Read(void *buffer, qint64 count)
{
    // Seeking by 0 from the current position moves nothing and returns the position, which the
    // bound is measured from.
    return THandleStream::Read(buffer, Bounded(count, THandleStream::Seek(0, soCurrent), SizeOverride));
}

qint64 TfrxFileStream::Seek(qint64 offset, TSeekOrigin origin)
{
    if (origin == soEnd && SizeOverride != 0)
        return THandleStream::Seek(SizeOverride + offset, soBeginning);
    return THandleStream::Seek(offset, origin);
}

qint64 TfrxFileStream::Size()
{
    if (SizeOverride != 0)
        return SizeOverride;
    // The file is measured by going to its end, so the position is noted first and restored
    // afterwards; asking for the size does not disturb a read or write in progress.
    const qint64 pos = THandleStream::Seek(0, soCurrent);
    const qint64 size = THandleStream::Seek(0, soEnd);
    THandleStream::Seek(pos, soBeginning);
    return size;
}

// ---- entries ----------------------------------------------------------------------------------

TfrxCacheItem *TfrxCacheList::Add()
{
    FItems.emplace_back();
    return &FItems.back();
}

// ---- the store --------------------------------------------------------------------------------

TfrxPictureCache::~TfrxPictureCache()
{
    Clear();
}

void TfrxPictureCache::Clear()
{
    // Dropping the segments closes their files before the names are removed.
    FSegments.clear();
    for (const QString &file : FTempFiles)
        QFile::remove(file);
    FTempFiles.clear();
    FItems.Clear();
}

// Ignored once a segment exists, so that the segments of one filling are all of the same kind;
// after Clear it can be changed again.
void TfrxPictureCache::SetUseFileCache(bool value)
{
    if (FSegments.empty())
        FUseFileCache = value;
}

void TfrxPictureCache::SetTempDir(const QString &value)
{
    if (FSegments.empty())
        FTempDir = value;
}

void TfrxPictureCache::AddSegment()
{
    if (!FUseFileCache) {
        FSegments.push_back(std::make_unique<TfrxMemoryStream>());
        return;
    }
    // The whole folder path, however long.
    const QString folder = FTempDir.isEmpty() ? QDir::tempPath() : FTempDir;
    // mkstemp replaces the six X in this buffer with the characters it chose, so the name to
    // remove later is taken from path after the call.
    QByteArray path = QFile::encodeName(QDir(folder).filePath(QStringLiteral("frPicXXXXXX")));
    const int handle = ::mkstemp(path.data());
    if (handle < 0)
        throw EFCreateError(QStringLiteral("Cannot create a picture file in \"%1\": %2")
                                .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    FTempFiles.append(QFile::decodeName(path));
    FSegments.push_back(std::make_unique<TfrxFileStream>(handle));
}

// Opens an entry for the bytes the caller writes next. The limit is tested before a picture is
// added, so a picture is not split between segments and the last one may carry its segment past
// the limit.
void TfrxPictureCache::Add()
{
    if (FSegments.empty() || FSegments.back()->Size() > SegmentLimit)
        AddSegment();
    TStream *segment = FSegments.back().get();
    TfrxCacheItem *item = FItems.Add();
    item->Segment = qint32(FSegments.size() - 1);
    item->Offset = segment->Size();
    // A read by GetPicture may have left the position in the middle; without this the new picture
    // would overwrite earlier ones.
    segment->Seek(0, soEnd);
}

// With entries at 0 and 500 in one segment, the first is 500 bytes long; the last of a segment
// reaches to the segment's end. That end comes from Size, so the segment must have no override set
// when this is called.
qint64 TfrxPictureCache::PictureLength(int index)
{
    const TfrxCacheItem item = *FItems.Get(index);
    if (index + 1 < FItems.Count() && FItems.Get(index + 1)->Segment == item.Segment)
        return FItems.Get(index + 1)->Offset - item.Offset;
    return FSegments[size_t(item.Segment)]->Size() - item.Offset;
}

void TfrxPictureCache::SetSizeOverride(int segment, qint64 value)
{
    TStream *stream = FSegments[size_t(segment)].get();
    if (auto *memory = dynamic_cast<TfrxMemoryStream *>(stream))
        memory->SizeOverride = value;
    else if (auto *file = dynamic_cast<TfrxFileStream *>(stream))
        file->SizeOverride = value;
}

void TfrxPictureCache::AddPicture(TfrxPictureView *view)
{
    TGraphic *graphic = view->Picture()->Graphic();
    if (!graphic) {
        view->ImageIndex = 0;
        return;
    }
    // The entry is not added yet, so its number is the count plus one; 0 is left to mean no
    // picture.
    view->ImageIndex = FItems.Count() + 1;
    Add();
    graphic->SaveToStream(FSegments.back().get());
}

void TfrxPictureCache::GetPicture(TfrxPictureView *view)
{
    const int index = view->ImageIndex;
    // A number outside 1 to the count clears the view's picture.
    if (index <= 0 || index > FItems.Count()) {
        view->Picture()->Assign(nullptr);
        return;
    }
    if (FSegments.empty())
        return;
    const TfrxCacheItem item = *FItems.Get(index - 1);
    const qint64 length = PictureLength(index - 1);
    TStream *segment = FSegments[size_t(item.Segment)].get();
    segment->SetPosition(item.Offset);
    // The override is a position in the segment, not a length: a picture of 200 bytes at 500 sets
    // 700. The loader then sees the stream end where the picture does.
    SetSizeOverride(item.Segment, item.Offset + length);
    struct Reset
    {
        TfrxPictureCache *cache;
        int segment;
        // Runs also when loading throws. An override left behind would make Size report the wrong
        // end, and the next Add would record a wrong offset.
        ~Reset() { cache->SetSizeOverride(segment, 0); }
    } reset{this, item.Segment};
    view->LoadPictureFromStream(segment, false);
}

void TfrxPictureCache::SaveToXML(TfrxXMLItem *item)
{
    item->Clear();
    for (const auto &segment : FSegments)
        segment->SetPosition(0);
    for (int i = 0; i < FItems.Count(); ++i) {
        const qint64 length = PictureLength(i);
        TStream *segment = FSegments[size_t(FItems.Get(i)->Segment)].get();
        QByteArray bytes(length, Qt::Uninitialized);
        segment->SetPosition(FItems.Get(i)->Offset);
        segment->ReadBuffer(bytes.data(), length);
        TfrxXMLItem *child = item->Add(QStringLiteral("item"));
        child->SetProp(QStringLiteral("stream"), QString::fromLatin1(bytes.toHex().toUpper()));
    }
}

// Replaces the present contents. Each item gets its entry before its bytes are written, and an
// item without valid digits still takes a number, so that those after it keep theirs.
void TfrxPictureCache::LoadFromXML(TfrxXMLItem *item)
{
    Clear();
    for (int i = 0; i < item->GetCount(); ++i) {
        Add();
        const QByteArray bytes = DecodeHex(item->GetItems(i)->GetProp(QStringLiteral("stream")));
        FSegments.back()->WriteBuffer(bytes);
    }
}
