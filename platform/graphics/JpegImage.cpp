/*
 * Decodes and encodes JPEG data with libjpeg and turns the library's errors into EJPEG exceptions.
 * Decode and Encode are the only functions that drive libjpeg; they report failure by returning
 * false, and their wrappers raise only after the library's state is destroyed. TJPEGImage holds
 * compressed bytes, a bitmap source or both, and converts between them when bytes or pixels are
 * asked for. Its setters decide what goes stale: encoding options drop bytes that can be made
 * again from the source, decoding options drop the cached pixels.
 */
#include "platform/graphics/JpegImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"

namespace {

// libjpeg's default error handler ends the process; this one jumps back to the caller, which
// raises EJPEG with the library's message.
struct ErrorManager
{
    // Must stay the first member: ErrorExit casts libjpeg's pointer to this field back to the
    // whole ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler never returns. The message is formatted before the jump,
// because the code jumped to destroys cinfo.
void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->pub.format_message(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level)
{
    // Warnings (level -1) mean damaged data, except stray bytes between markers, which many
    // writers leave and every reader accepts.
    if (level < 0 && cinfo->err->msg_code != JWRN_EXTRANEOUS_DATA)
        ErrorExit(cinfo);
}

// jpeg_std_error fills in all the handlers, including the format_message that ErrorExit calls, so
// the two replacements must come after it. The jump target stays unset until Decode or Encode
// calls setjmp.
void InitErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.message[0] = 0;
}

[[noreturn]] void Raise(const char* message)
{
    throw EJPEG(QStringLiteral("JPEG error: %1").arg(QString::fromLocal8Bit(message)));
}

// No C++ object with a destructor lives in the frames a longjmp leaves.
bool Decode(const QByteArray* data, int denominator, bool grayscale, bool fast, bool smoothing, bool headerOnly,
            QImage* out, QSize* size, ErrorManager* err)
{
    // On failure the reason is left in err->message. The size is stored as soon as the header is
    // read, so a header-only call needs no output image.
    jpeg_decompress_struct cinfo;
    cinfo.err = &err->pub;
    // setjmp returns 0 when first called and 1 when ErrorExit jumps back, so this branch is the
    // cleanup for every later libjpeg error.
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data->constData()), (unsigned long)data->size());
    jpeg_read_header(&cinfo, TRUE);
    *size = QSize(int(cinfo.image_width), int(cinfo.image_height));
    // The full size is tested before any pixels are allocated, so a huge picture is refused even
    // if the scale would make the result small.
    if (qint64(cinfo.image_width) * cinfo.image_height > MaxGraphicPixels) {
        std::snprintf(err->message, sizeof err->message, "picture of %ux%u pixels is too large",
                      cinfo.image_width, cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (headerOnly) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = (unsigned)denominator;
    // libjpeg does not convert CMYK to RGB. Such pictures are read as four components and mixed in
    // the loop below.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = grayscale ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    cinfo.dct_method = fast ? JDCT_IFAST : JDCT_ISLOW;
    cinfo.do_fancy_upsampling = fast ? FALSE : TRUE;
    cinfo.do_block_smoothing = smoothing ? TRUE : FALSE;
    // The output size and component count are final only after this call, so the image and the row
    // buffer are made after it.
    jpeg_start_decompress(&cinfo);
    *out = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB32);
    if (out->isNull()) {
        std::snprintf(err->message, sizeof err->message, "out of memory");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const int components = cinfo.output_components;
    // The row comes from libjpeg's own pool, so jpeg_destroy_decompress frees it even after an
    // error jump.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * JDIMENSION(components), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, which advances output_scanline.
        const int y = int(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, row, 1);
        QRgb* dst = reinterpret_cast<QRgb*>(out->scanLine(y));
        const JSAMPLE* src = row[0];
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
            if (components == 1) {
                dst[x] = qRgb(src[x], src[x], src[x]);
            } else if (components == 4) {
                // Adobe writes inverted CMYK.
                const int k = src[x * 4 + 3];
                // In inverted CMYK 255 means no ink, so a product gives the light left over: a
                // cyan byte of 200 with a black byte of 128 gives red 200 * 128 / 255 = 100.
                dst[x] = qRgb(src[x * 4] * k / 255, src[x * 4 + 1] * k / 255, src[x * 4 + 2] * k / 255);
            } else {
                dst[x] = qRgb(src[x * 3], src[x * 3 + 1], src[x * 3 + 2]);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool Encode(const uchar* pixels, int width, int height, int components, int quality, bool grayscale,
            bool progressive, unsigned char** buffer, unsigned long* length, ErrorManager* err)
{
    jpeg_compress_struct cinfo;
    cinfo.err = &err->pub;
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // With a null buffer and zero length libjpeg allocates the output with malloc and enlarges it
    // as needed; the caller must free it.
    jpeg_mem_dest(&cinfo, buffer, length);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, which must be set first, and they overwrite the other
    // settings, so colour space, quality and progression follow.
    jpeg_set_defaults(&cinfo);
    if (grayscale)
        jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // The progressive scan script depends on the number of components, so it is built after the
    // colour space is chosen.
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows must be packed without padding, width * components bytes each. The cast only
        // satisfies libjpeg's signature; input rows are not written to.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + qint64(cinfo.next_scanline) * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

// The image and the exception live in this frame and not in Decode, so no error jump passes over
// them.
QImage DecodeJpeg(const QByteArray& data, int scaleDenominator, bool grayscale, bool fast, bool smoothing)
{
    ErrorManager err;
    InitErrors(err);
    QImage image;
    QSize size;
    if (!Decode(&data, scaleDenominator, grayscale, fast, smoothing, false, &image, &size, &err))
        Raise(err.message);
    return image;
}

QSize JpegSize(const QByteArray& data)
{
    ErrorManager err;
    InitErrors(err);
    QSize size;
    if (!Decode(&data, 1, false, false, true, true, nullptr, &size, &err))
        Raise(err.message);
    return size;
}

QByteArray EncodeJpeg(const QImage& image, int quality, bool grayscale, bool progressive)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // QImage pads each RGB888 line to a multiple of four bytes: a width of 5 has 15 bytes of
    // pixels in a 16-byte line. Encode expects no padding, so the lines are copied one by one.
    QByteArray packed(qint64(rgb.width()) * rgb.height() * 3, Qt::Uninitialized);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(packed.data() + qint64(y) * rgb.width() * 3, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    ErrorManager err;
    InitErrors(err);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const bool ok = Encode(reinterpret_cast<const uchar*>(packed.constData()), rgb.width(), rgb.height(), 3,
                           std::clamp(quality, 1, 100), grayscale, progressive, &buffer, &length, &err);
    QByteArray out;
    if (ok)
        out = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(length));
    // Freed after the bytes are copied and before Raise, so an exception does not leak it.
    std::free(buffer);
    if (!ok)
        Raise(err.message);
    return out;
}

// ---- TJPEGImage -----------------------------------------------------------------------------

namespace {
// Relies on the order of TJPEGScale: jsFullSize is 0 and gives 1, jsEighth is 3 and gives 8.
int Denominator(TJPEGScale scale)
{
    return 1 << int(scale);
}
}  // namespace

// Without a bitmap source the size is rounded up as libjpeg does when scaling, so no decoding is
// needed: 101 pixels at jsEighth give (101 + 7) / 8 = 13. A bitmap source reports its own width.
int TJPEGImage::Width() const
{
    const int d = Denominator(scale_);
    return source_.isNull() ? (width_ + d - 1) / d : source_.width();
}

int TJPEGImage::Height() const
{
    const int d = Denominator(scale_);
    return source_.isNull() ? (height_ + d - 1) / d : source_.height();
}

// The cache is marked stale before the notification, so a listener that asks for Image() gets new
// pixels.
void TJPEGImage::PixelsChanged()
{
    decodedValid_ = false;
    Changed();
}

void TJPEGImage::EncodingChanged()
{
    // A picture from a bitmap is compressed again; loaded bytes stay as they are.
    if (!source_.isNull())
        data_.clear();
}

void TJPEGImage::SetCompressionQuality(TJPEGQualityRange quality)
{
    // Clamped before the comparison, so asking for 150 when the quality is already 100 changes
    // nothing.
    quality = std::clamp(quality, 1, 100);
    if (quality == quality_)
        return;
    quality_ = quality;
    EncodingChanged();
    Changed();
}

void TJPEGImage::SetGrayscale(bool grayscale)
{
    if (grayscale == grayscale_)
        return;
    grayscale_ = grayscale;
    EncodingChanged();
    PixelsChanged();
}

void TJPEGImage::SetProgressiveEncoding(bool progressive)
{
    if (progressive == progressive_)
        return;
    progressive_ = progressive;
    EncodingChanged();
    Changed();
}

void TJPEGImage::SetPerformance(TJPEGPerformance performance)
{
    if (performance == performance_)
        return;
    performance_ = performance;
    PixelsChanged();
}

void TJPEGImage::SetScale(TJPEGScale scale)
{
    if (scale == scale_)
        return;
    scale_ = scale;
    PixelsChanged();
}

void TJPEGImage::SetSmoothing(bool smoothing)
{
    if (smoothing == smoothing_)
        return;
    smoothing_ = smoothing;
    PixelsChanged();
}

// Does nothing when bytes already exist or there is no source, so repeated calls cost nothing.
void TJPEGImage::Compress()
{
    if (data_.isEmpty() && !source_.isNull())
        data_ = EncodeJpeg(source_, quality_, grayscale_, progressive_);
}

const QByteArray& TJPEGImage::Data()
{
    Compress();
    return data_;
}

// Decodes at most once between changes. A source not yet compressed is shown directly, without
// compression loss.
const QImage& TJPEGImage::Image()
{
    if (!decodedValid_) {
        if (!source_.isNull() && data_.isEmpty())
            decoded_ = grayscale_ ? source_.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32)
                                  : source_;
        else if (!data_.isEmpty())
            decoded_ = DecodeJpeg(data_, Denominator(scale_), grayscale_, performance_ == jpBestSpeed, smoothing_);
        else
            decoded_ = QImage();
        // Set only after the work succeeds: if DecodeJpeg raises, the next call tries again.
        decodedValid_ = true;
    }
    return decoded_;
}

// A JPEG source passes on its bytes, bitmap and options, but not its decoded pixels. A bitmap
// replaces the content and leaves this object's options as they are.
void TJPEGImage::Assign(TPersistent* source)
{
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(source)) {
        data_ = jpeg->data_;
        source_ = jpeg->source_;
        width_ = jpeg->width_;
        height_ = jpeg->height_;
        quality_ = jpeg->quality_;
        grayscale_ = jpeg->grayscale_;
        progressive_ = jpeg->progressive_;
        performance_ = jpeg->performance_;
        scale_ = jpeg->scale_;
        smoothing_ = jpeg->smoothing_;
        PixelsChanged();
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        source_ = bitmap->Image().convertToFormat(QImage::Format_RGB32);
        data_.clear();
        width_ = source_.width();
        height_ = source_.height();
        PixelsChanged();
        return;
    }
    TGraphic::Assign(source);
}

// Image() may have to decode, and so may raise, before the bitmap is touched.
void TJPEGImage::AssignTo(TPersistent* dest)
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        bitmap->SetImage(Image());
        bitmap->SetPixelFormat(pf24bit);
        return;
    }
    TGraphic::AssignTo(dest);
}

void TJPEGImage::Draw(TCanvas* canvas, const QRect& r, bool smooth)
{
    const QImage& image = Image();
    if (!image.isNull())
        canvas->DrawImage(r, image, smooth);
}

void TJPEGImage::LoadFromStream(TStream* stream)
{
    QByteArray bytes = ReadRest(stream);
    // Decoded once here, so that damaged data raises where it is loaded.
    const QImage image = DecodeJpeg(bytes, Denominator(scale_), grayscale_, performance_ == jpBestSpeed, smoothing_);
    // Read from the header again because the decoded image may be scaled down, while width_ and
    // height_ hold the full size. Both calls that can raise come before the first member is
    // changed, so a failed load keeps the old picture.
    const QSize size = JpegSize(bytes);
    data_ = bytes;
    source_ = QImage();
    width_ = size.width();
    height_ = size.height();
    decoded_ = image;
    decodedValid_ = true;
    Changed();
}

// An empty picture writes nothing.
void TJPEGImage::SaveToStream(TStream* stream)
{
    Compress();
    if (!data_.isEmpty())
        stream->WriteBuffer(data_);
}
