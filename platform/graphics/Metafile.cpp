/*
 * Keeps a vector picture either as a replayable QPicture or as the untouched bytes of a WMF or EMF
 * file; setting or loading one form clears the other. Loading picks the format from the leading
 * bytes, checks it, and takes the size in pixels at 96 per inch from the data. Drawing uses only
 * the QPicture, while saving writes whichever form is present. TMetafileCanvas records into a
 * picture of its own and hands it to the metafile in its destructor, so the metafile must outlive
 * the canvas.
 */
#include "platform/graphics/Metafile.h"

#include "platform/graphics/PictureCheck.h"

#include <QBuffer>
#include <QtEndian>

#include <algorithm>
#include <climits>

namespace {

// Shorter data matches no format in LoadFromStream and reaches its final throw.
constexpr int kQPictureMinimum = 8;

// Reads without a bounds check: callers must first make sure that four bytes exist at the offset.
qint32 I32(const QByteArray& d, int at)
{
    return qFromLittleEndian<qint32>(d.constData() + at);
}

qint16 I16(const QByteArray& d, int at)
{
    return qFromLittleEndian<qint16>(d.constData() + at);
}

}  // namespace

TMetafile::TMetafile() = default;

void TMetafile::SetWidth(int width)
{
    if (width == width_)
        return;
    width_ = std::max(0, width);
    Changed();
}

void TMetafile::SetHeight(int height)
{
    if (height == height_)
        return;
    height_ = std::max(0, height);
    Changed();
}

// An inch is 2540 hundredths of a millimetre, so 48 pixels give 48 * 2540 / 96 = 1270.
int TMetafile::MMWidth() const
{
    return MulDiv(width_, 2540, 96);
}

int TMetafile::MMHeight() const
{
    return MulDiv(height_, 2540, 96);
}

// The size is kept only in whole pixels, so a value read back through MMWidth may differ slightly
// from the one set.
void TMetafile::SetMMWidth(int mm100)
{
    SetWidth(MulDiv(mm100, 96, 2540));
}

void TMetafile::SetMMHeight(int mm100)
{
    SetHeight(MulDiv(mm100, 96, 2540));
}

void TMetafile::SetEnhanced(bool enhanced)
{
    if (enhanced == enhanced_)
        return;
    enhanced_ = enhanced;
    Changed();
}

// Leaves width and height alone. Draw shows nothing while either is zero, so the caller must set
// the size too.
void TMetafile::SetPicture(const QPicture& picture)
{
    picture_ = picture;
    foreign_.clear();
    foreignHeaderSize_ = 0;
    Changed();
}

void TMetafile::Clear()
{
    picture_ = QPicture();
    foreign_.clear();
    foreignHeaderSize_ = 0;
    width_ = height_ = 0;
    Changed();
}

void TMetafile::Assign(TPersistent* source)
{
    if (!source) {
        Clear();
        return;
    }
    if (auto* m = dynamic_cast<TMetafile*>(source)) {
        picture_ = m->picture_;
        foreign_ = m->foreign_;
        foreignHeaderSize_ = m->foreignHeaderSize_;
        width_ = m->width_;
        height_ = m->height_;
        enhanced_ = m->enhanced_;
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

void TMetafile::Draw(TCanvas* canvas, const QRect& r, bool)
{
    // A WMF or EMF file has no player here: it draws nothing.
    if (picture_.isNull() || width_ <= 0 || height_ <= 0)
        return;
    canvas->DrawPicture(r, picture_, QSize(width_, height_));
}

void TMetafile::LoadFromStream(TStream* stream)
{
    const QByteArray bytes = ReadRest(stream);
    // ReadRest has taken everything up to the end, so the metafile's first byte is found by
    // counting back. The WMF and EMF branches use it to put the stream just after their own data.
    const qint64 start = stream->Position() - bytes.size();
    if (bytes.startsWith("QPIC") && bytes.size() >= kQPictureMinimum) {
        // Qt's reader trusts the counts and lengths in the data: they are checked first.
        if (!IsPlayablePicture(bytes))
            throw EInvalidGraphic(QStringLiteral("Metafile is not valid"));
        QPicture picture;
        picture.setData(bytes.constData(), uint(bytes.size()));
        // Played once into a scratch picture: a damaged one fails here and not where it is drawn.
        QPicture scratch;
        QPainter painter(&scratch);
        const bool valid = picture.play(&painter);
        painter.end();
        if (!valid || picture.isNull())
            throw EInvalidGraphic(QStringLiteral("Metafile is not valid"));
        const QRect bounds = picture.boundingRect();
        picture_ = picture;
        foreign_.clear();
        foreignHeaderSize_ = 0;
        // Counted from the origin; a picture reaching the last coordinate keeps the largest size.
        width_ = int(std::clamp<qint64>(qint64(bounds.right()) + 1, 0, INT_MAX));
        height_ = int(std::clamp<qint64>(qint64(bounds.bottom()) + 1, 0, INT_MAX));
        Changed();
        return;
    }
    if (bytes.size() >= 22 && bytes.startsWith(QByteArray("\xD7\xCD\xC6\x9A", 4))) {
        // Placeable WMF: bounding box in logical units and units per inch, then the metafile whose
        // size (in 16-bit words) the standard header holds.
        const int inch = quint16(I16(bytes, 14));
        const int w = I16(bytes, 10) - I16(bytes, 6);
        const int h = I16(bytes, 12) - I16(bytes, 8);
        if (inch <= 0 || w <= 0 || h <= 0 || bytes.size() < 22 + 18)
            throw EInvalidGraphic(QStringLiteral("Metafile is not valid"));
        // The standard header is 9 words (18 bytes) long, so a smaller count is refused. A count
        // of 100 words gives 22 + 200 = 222 bytes, including the placeable header.
        const qint64 words = quint32(I32(bytes, 22 + 6));
        const qint64 size = 22 + words * 2;
        if (words < 9 || size > bytes.size())
            throw EInvalidGraphic(QStringLiteral("Metafile is not valid"));
        foreign_ = bytes.left(size);
        foreignHeaderSize_ = 22;
        picture_ = QPicture();
        // Logical units become pixels: a box 2880 units wide at 1440 per inch is 2880 * 96 / 1440
        // = 192 pixels.
        width_ = MulDiv(w, 96, inch);
        height_ = MulDiv(h, 96, inch);
        enhanced_ = false;
        stream->SetPosition(start + size);
        Changed();
        return;
    }
    if (bytes.size() >= 100 && bytes.mid(40, 4) == " EMF" && I32(bytes, 0) == 1) {
        // EMF: the header's frame in hundredths of a millimetre and the file's size.
        const int headerSize = I32(bytes, 4);
        const qint64 size = quint32(I32(bytes, 48));
        // Subtracted in 64 bits, since two extreme 32-bit edges could overflow an int. The range
        // check below makes the later casts to int valid.
        const qint64 w = qint64(I32(bytes, 32)) - I32(bytes, 24);
        const qint64 h = qint64(I32(bytes, 36)) - I32(bytes, 28);
        if (headerSize < 88 || size < headerSize || size > bytes.size() || w < 0 || h < 0 || w > INT_MAX / 2
            || h > INT_MAX / 2)
            throw EInvalidGraphic(QStringLiteral("Metafile is not valid"));
        foreign_ = bytes.left(size);
        foreignHeaderSize_ = headerSize;
        picture_ = QPicture();
        // A frame 2540 wide, one inch, becomes 96 pixels. Unlike in the WMF branch, a frame of
        // zero width or height is accepted.
        width_ = MulDiv(int(w), 96, 2540);
        height_ = MulDiv(int(h), 96, 2540);
        enhanced_ = true;
        stream->SetPosition(start + size);
        Changed();
        return;
    }
    throw EInvalidGraphic(QStringLiteral("Metafile is not valid"));
}

// Foreign bytes go out exactly as they were loaded; later changes to the size or the enhanced flag
// do not alter them.
void TMetafile::SaveToStream(TStream* stream)
{
    if (!foreign_.isEmpty()) {
        stream->WriteBuffer(foreign_);
        return;
    }
    if (picture_.isNull())
        return;
    stream->WriteBuffer(picture_.data(), picture_.size());
}

// ---- TMetafileCanvas ------------------------------------------------------------------------

TMetafileCanvas::TMetafileCanvas(TMetafile* metafile, int)
    : QtCanvas(new QPicture, ckMetafile, 96), metafile_(metafile)
{
    // The base class receives a bare pointer to the new QPicture; ownership is taken here, through
    // the painter's device.
    picture_.reset(static_cast<QPicture*>(Painter()->device()));
}

TMetafileCanvas::~TMetafileCanvas()
{
    // Recording must end before the bounds are read and the picture is replayed. picture_ is also
    // destroyed before the base class destructor runs, so painting cannot be left for that to end.
    EndPaint();
    if (!metafile_)
        return;
    const QRect bounds = picture_->boundingRect();
    // A size already set on the metafile wins. Otherwise the extent is counted from the origin:
    // QRect's right edge is inclusive, so a right edge of 199 gives a width of 200.
    const int width = metafile_->Width() > 0 ? metafile_->Width() : std::max(0, bounds.right() + 1);
    const int height = metafile_->Height() > 0 ? metafile_->Height() : std::max(0, bounds.bottom() + 1);
    // The size travels in the picture's data as its bounding rectangle.
    QPicture sized;
    sized.setBoundingRect(QRect(0, 0, width, height));
    QPainter painter(&sized);
    painter.drawPicture(0, 0, *picture_);
    painter.end();
    metafile_->SetWidth(width);
    metafile_->SetHeight(height);
    metafile_->SetPicture(sized);
}
