// libFuzzer target: a picture loaded by the signature of arbitrary bytes (bitmap, JPEG, metafile,
// icon) and from the picture's data form. A load either succeeds or raises the graphic's error.
// A Qt picture is also tried with its checksum made right, so that mutations reach its records.

#include <QGuiApplication>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/Metafile.h"
#include "platform/rtl/ClassesErrors.h"
#include "platform/testmain/FuzzCheck.h"

#include <QtEndian>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

static void Fill(TMemoryStream& stream, const QByteArray& bytes)
{
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        TMemoryStream stream;
        Fill(stream, bytes);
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
        Fill(stream, bytes);
        TPicture picture;
        picture.ReadData(&stream);
    } catch (const EInvalidGraphic&) {
    } catch (const EReadError&) {
    }
    if (bytes.startsWith("QPIC") && bytes.size() > 6) {
        QByteArray summed = bytes;
        qToBigEndian<quint16>(qChecksum(QByteArrayView(summed).sliced(6)), summed.data() + 4);
        try {
            TMemoryStream stream;
            Fill(stream, summed);
            TMetafile metafile;
            metafile.LoadFromStream(&stream);
            TMemoryStream saved;
            metafile.SaveToStream(&saved);
            CHECK(saved.Bytes() == summed);
        } catch (const EInvalidGraphic&) {
        }
    }
    return 0;
}
