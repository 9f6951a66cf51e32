// libFuzzer target: the bitmap reader on arbitrary bytes. What it reads must write and read back
// to the same pixels.

#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/Graphic.h"
#include "platform/testmain/FuzzCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        BmpInfo info;
        qint64 used = 0;
        const QImage image = ReadBmp(bytes, &info, &used);
        CHECK(!image.isNull());
        CHECK(used > 0 && used <= bytes.size());
        CHECK(qint64(image.width()) * image.height() <= MaxGraphicPixels);
        if (qint64(image.width()) * image.height() <= 4096) {
            const QImage back = ReadBmp(WriteBmp(image, BmpInfo{32, {}}));
            CHECK(back.convertToFormat(QImage::Format_ARGB32) == image.convertToFormat(QImage::Format_ARGB32));
        }
    } catch (const EInvalidGraphic&) {
    }
    return 0;
}
