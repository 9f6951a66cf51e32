// libFuzzer target: a picture loaded by the signature of arbitrary bytes (bitmap, JPEG, metafile,
// icon) and from the picture's data form. A load either succeeds or raises the graphic's error.

#include <QGuiApplication>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/ClassesErrors.h"
#include "platform/testmain/FuzzCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        TMemoryStream stream;
        stream.WriteBuffer(bytes);
        stream.SetPosition(0);
        TPicture picture;
        if (picture.LoadFromStreamBySignature(&stream)) {
            CHECK(picture.Graphic() != nullptr);
            TMemoryStream saved;
            picture.Graphic()->SaveToStream(&saved);
        } else {
            CHECK(picture.Graphic() == nullptr);
        }
    } catch (const EInvalidGraphic&) {
    }
    try {
        TMemoryStream stream;
        stream.WriteBuffer(bytes);
        stream.SetPosition(0);
        TPicture picture;
        picture.ReadData(&stream);
    } catch (const EInvalidGraphic&) {
    } catch (const EReadError&) {
    }
    return 0;
}
