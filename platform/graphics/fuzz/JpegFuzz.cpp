// libFuzzer target: the JPEG decoder on arbitrary bytes, at every scale. Damaged data raises EJPEG;
// nothing ends the process.

#include "platform/graphics/JpegImage.h"
#include "platform/testmain/FuzzCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QSize full = JpegSize(bytes);
        const QImage image = DecodeJpeg(bytes, size % 2 ? 1 : 8, size % 3 == 0, size % 5 == 0);
        CHECK(!image.isNull());
        CHECK(image.width() <= full.width() && image.height() <= full.height());
    } catch (const EJPEG&) {
    }
    return 0;
}
