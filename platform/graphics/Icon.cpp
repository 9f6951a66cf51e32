/*
 * Keeps an icon twice: the bytes as loaded, which saving writes back unchanged, and one decoded
 * image, which drawing uses. Loading checks the directory by hand before Qt decodes the data.
 */
#include "platform/graphics/Icon.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include "platform/graphics/Canvas.h"

void TIcon::Assign(TPersistent* source)
{
    if (auto* icon = dynamic_cast<TIcon*>(source)) {
        data_ = icon->data_;
        image_ = icon->image_;
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

void TIcon::Draw(TCanvas* canvas, const QRect& r, bool smooth)
{
    if (!image_.isNull())
        canvas->DrawImage(r, image_, smooth);
}

void TIcon::LoadFromStream(TStream* stream)
{
    const QByteArray bytes = ReadRest(stream);
    // The directory: reserved 0, type 1 (or 0), count, then 16 bytes an entry.
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    if (bytes.size() < 6 + 16 || b[0] || b[1] || qFromLittleEndian<quint16>(b + 2) > 1)
        throw EInvalidGraphic(QStringLiteral("Icon image is not valid"));
    const int count = qFromLittleEndian<quint16>(b + 4);
    // The directory itself must fit: two entries need 6 + 32 = 38 bytes.
    if (count == 0 || 6 + qint64(count) * 16 > bytes.size())
        throw EInvalidGraphic(QStringLiteral("Icon image is not valid"));
    for (int i = 0; i < count; ++i) {
        const uchar* e = b + 6 + 16 * i;
        const quint32 size = qFromLittleEndian<quint32>(e + 8);
        const quint32 offset = qFromLittleEndian<quint32>(e + 12);
        // Added in 64 bits, as two 32-bit values could wrap round and pass.
        if (size == 0 || qint64(offset) + size > bytes.size())
            throw EInvalidGraphic(QStringLiteral("Icon image is not valid"));
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    // Qt takes this limit in megabytes: 64 Mi pixels at 4 bytes each make 256.
    reader.setAllocationLimit(int(MaxGraphicPixels * 4 / (1024 * 1024)));
    const QImage image = reader.read();
    if (image.isNull())
        throw EInvalidGraphic(QStringLiteral("Icon image is not valid"));
    // Stored only after decoding succeeded, so a failed load leaves the former icon intact.
    data_ = bytes;
    image_ = image.convertToFormat(QImage::Format_ARGB32);
    Changed();
}

void TIcon::SaveToStream(TStream* stream)
{
    if (!data_.isEmpty())
        stream->WriteBuffer(data_);
}
