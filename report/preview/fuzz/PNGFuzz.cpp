// libFuzzer target: the PNG picture on arbitrary bytes: loading, every pixel, drawing, saving and
// loading what was saved. Built with clang and the address and undefined-behaviour sanitizers.

#include "platform/testmain/FuzzCheck.h"
#include "report/preview/PNGImage.h"

#include <QImage>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Pictures the codec accepts may be large; the fuzzer looks at small ones.
    if (size >= 24) {
        const quint64 w = (quint64(data[16]) << 24) | (quint64(data[17]) << 16) | (quint64(data[18]) << 8) | data[19];
        const quint64 h = (quint64(data[20]) << 24) | (quint64(data[21]) << 16) | (quint64(data[22]) << 8) | data[23];
        if (w * h > (1u << 20))
            return 0;
    }
    TMemoryStream source;
    source.WriteBuffer(data, qint64(size));
    source.SetPosition(0);
    TPNGObject png;
    try {
        png.LoadFromStream(&source);
    } catch (const Exception &) {
        return 0;  // every failure is the codec's own exception
    }
    quint64 sum = 0;
    try {
        for (int y = 0; y < png.Height(); ++y)
            for (int x = 0; x < png.Width(); ++x)
                sum += png.GetPixels(x, y);
    } catch (const EPngError &) {
        // a palette index beyond the palette
    }
    QImage target(16, 16, QImage::Format_RGB32);
    target.fill(0xFF808080);
    png.DrawOnImage(target, QRect(1, 1, 13, 9));

    TMemoryStream saved;
    png.SaveToStream(&saved);
    saved.SetPosition(0);
    TPNGObject again;
    again.LoadFromStream(&saved);
    CHECK(again.Width() == png.Width() && again.Height() == png.Height());
    (void)sum;
    return 0;
}
