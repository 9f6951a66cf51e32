/*
 * Finds a picture class by file extension or by the first bytes of the data, and loads, holds and
 * saves pictures through it. A load picks the class, has NewGraphic create an object, fills it,
 * and only then hands it to TakeGraphic and tells OnChange, so a failed load does not half-replace
 * a picture. Both lookups share one registry, built on first use. The owned graphic reports its
 * own changes through the picture's OnChange.
 */
#include "platform/graphics/Graphic.h"

#include <QFileInfo>
#include <memory>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/JpegImage.h"
#include "platform/graphics/Metafile.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/SafeFiles.h"

namespace {

struct FileFormat
{
    QString Extension;
    QString Description;
    TClass GraphicClass;
};

// Reads four bytes without a length test, relying on the entry's MinLength of 6 that
// GraphicClassForData checks first. Bytes 00 00 01 00 give type 1 and pass; 00 00 02 00 give 2 and
// fail.
bool IconTypeWord(const QByteArray& head)
{
    // Reserved word 0, then the type word: 1 for icons (0 is taken too, as old files have it).
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    return b[0] == 0 && b[1] == 0 && (b[2] | (b[3] << 8)) < 2;
}

struct Registry
{
    QList<FileFormat> formats;
    QList<TGraphicSignature> signatures;

    Registry()
    {
        formats = {
            {"bmp", "Bitmaps", TBitmap::StaticClass()},
            {"jpg", "JPEG Image File", TJPEGImage::StaticClass()},
            {"jpeg", "JPEG Image File", TJPEGImage::StaticClass()},
            {"emf", "Enhanced Metafiles", TMetafile::StaticClass()},
            {"wmf", "Metafiles", TMetafile::StaticClass()},
            {"ico", "Icons", TIcon::StaticClass()},
        };
        // Order matters, as the first match wins. The icon entry has no fixed bytes and rests on
        // its Check alone, so it stands behind the more specific ones.
        signatures = {
            {TBitmap::StaticClass(), QByteArray("BM"), 0, 14, nullptr},
            {TJPEGImage::StaticClass(), QByteArray("\xFF\xD8", 2), 0, 2, nullptr},
            {TMetafile::StaticClass(), QByteArray("\xD7\xCD\xC6\x9A", 4), 0, 22, nullptr},
            {TMetafile::StaticClass(), QByteArray(" EMF"), 40, 100, nullptr},
            {TMetafile::StaticClass(), QByteArray("QPIC"), 0, 8, nullptr},
            {TIcon::StaticClass(), QByteArray(), 0, 6, &IconTypeWord},
        };
    }
};

Registry& TheRegistry()
{
    static Registry r;
    return r;
}

}  // namespace

// ---- TGraphic -------------------------------------------------------------------------------

void TGraphic::SetWidth(int)
{
    throw EInvalidGraphicOperation(QStringLiteral("Cannot change the size of a %1").arg(ClassName()));
}

void TGraphic::SetHeight(int)
{
    throw EInvalidGraphicOperation(QStringLiteral("Cannot change the size of a %1").arg(ClassName()));
}

void TGraphic::SetTransparent(bool transparent)
{
    if (transparent == transparent_)
        return;
    transparent_ = transparent;
    Changed();
}

void TGraphic::SetModified(bool modified)
{
    // True notifies even when the graphic is already modified; false clears the flag silently.
    if (modified)
        Changed();
    else
        modified_ = false;
}

void TGraphic::Changed()
{
    // Set before the call, so that a handler already sees Modified() as true.
    modified_ = true;
    if (OnChange)
        OnChange(this);
}

QByteArray TGraphic::ReadRest(TStream* stream)
{
    const qint64 size = stream->Size() - stream->Position();
    QByteArray bytes;
    if (size <= 0)
        return bytes;
    bytes.resize(size);
    // Trims the buffer to what was really read, should the stream deliver less than its size
    // promised.
    bytes.resize(stream->Read(bytes.data(), size));
    return bytes;
}

void TGraphic::LoadFromFile(const QString& fileName)
{
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(&stream);
}

void TGraphic::SaveToFile(const QString& fileName)
{
    SaveFileSafely(fileName, [this](TStream* stream) { SaveToStream(stream); });
}

// ---- TPicture -------------------------------------------------------------------------------

TPicture::~TPicture()
{
    delete graphic_;
}

// Takes ownership and drops both the old graphic and any kept unreadable data. It does not notify,
// so callers follow it with Changed. The argument must not be the graphic already held, which is
// deleted here.
void TPicture::TakeGraphic(TGraphic* graphic)
{
    unreadable_.clear();
    delete graphic_;
    graphic_ = graphic;
    // Hooked up only now, so changes made while the graphic was being filled do not reach the
    // picture's OnChange.
    if (graphic_)
        graphic_->OnChange = [this](TObject*) { Changed(); };
}

void TPicture::Replace(TClass graphicClass, const std::function<void(TGraphic*)>& fill)
{
    // Owns the new graphic until it is filled; if fill raises, it is freed here and graphic_ has
    // not been touched.
    std::unique_ptr<TGraphic> graphic(NewGraphic(graphicClass));
    fill(graphic.get());  // a failure leaves the picture as it was
    TakeGraphic(graphic.release());
    Changed();
}

void TPicture::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TPicture::SetGraphic(TGraphic* graphic)
{
    if (!graphic) {
        TakeGraphic(nullptr);
        Changed();
        return;
    }
    // The copy is complete before the old graphic is deleted, so the picture's own graphic may be
    // passed in.
    Replace(graphic->ClassType(), [graphic](TGraphic* copy) { copy->Assign(graphic); });
}

TBitmap* TPicture::Bitmap()
{
    // A bitmap already held is returned without notification. In the other case this getter
    // changes the picture: the old graphic or kept data is gone and OnChange is told.
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic_))
        return bitmap;
    TakeGraphic(new TBitmap);
    Changed();
    return static_cast<TBitmap*>(graphic_);
}

int TPicture::Width() const
{
    return graphic_ ? graphic_->Width() : 0;
}

int TPicture::Height() const
{
    return graphic_ ? graphic_->Height() : 0;
}

void TPicture::Assign(TPersistent* source)
{
    if (!source) {
        SetGraphic(nullptr);
    } else if (auto* picture = dynamic_cast<TPicture*>(source)) {
        SetGraphic(picture->graphic_);
        // Must follow SetGraphic, which clears this field through TakeGraphic.
        unreadable_ = picture->unreadable_;
    } else if (auto* graphic = dynamic_cast<TGraphic*>(source)) {
        SetGraphic(graphic);
    } else {
        TPersistent::Assign(source);
    }
}

void TPicture::LoadFromFile(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix();
    // The extension alone decides; the file's contents are not consulted for the class.
    TClass cls = GraphicClassForExtension(ext);
    if (!cls)
        throw EInvalidGraphic(QStringLiteral("Unknown picture file extension (.%1)").arg(ext));
    Replace(cls, [&](TGraphic* graphic) { graphic->LoadFromFile(fileName); });
}

void TPicture::SaveToFile(const QString& fileName)
{
    if (graphic_)
        graphic_->SaveToFile(fileName);
}

bool TPicture::LoadFromStreamBySignature(TStream* stream)
{
    // The lookup restores the position, so the graphic loads from the same first byte.
    // Unrecognised data clears the picture and returns false, while recognised but damaged data
    // raises and leaves the old picture in place.
    TClass cls = GraphicClassForStream(stream);
    if (!cls) {
        SetGraphic(nullptr);
        return false;
    }
    Replace(cls, [stream](TGraphic* graphic) { graphic->LoadFromStream(stream); });
    return true;
}

void TPicture::WriteData(TStream* stream)
{
    // The kept bytes already include the name, its length and the data size, so they go out
    // without a new header.
    if (!graphic_ && !unreadable_.isEmpty()) {
        stream->WriteBuffer(unreadable_);
        return;
    }
    if (!graphic_) {
        const quint8 zero = 0;
        stream->WriteBuffer(&zero, 1);
        return;
    }
    // The length has to fit in one byte, hence the cut at 255.
    const QByteArray name = graphic_->ClassName().toLatin1().left(255);
    const quint8 length = quint8(name.size());
    stream->WriteBuffer(&length, 1);
    stream->WriteBuffer(name);
    // Saved to memory first because the size must be written ahead of the data.
    TMemoryStream data;
    graphic_->SaveToStream(&data);
    const quint32 size = quint32(data.Size());
    // Low byte first on any host: a size of 300 becomes 2C 01 00 00.
    const uchar le[4] = {uchar(size), uchar(size >> 8), uchar(size >> 16), uchar(size >> 24)};
    stream->WriteBuffer(le, 4);
    stream->WriteBuffer(data.Bytes());
}

void TPicture::DefineProperties(TFiler* filer)
{
    // The last argument also counts kept unreadable data as content, so it is written although
    // there is no graphic.
    filer->DefineBinaryProperty(
        QStringLiteral("Data"), [this](TStream* s) { ReadData(s); }, [this](TStream* s) { WriteData(s); },
        graphic_ != nullptr || !unreadable_.isEmpty());
}

void TPicture::ReadData(TStream* stream)
{
    quint8 length = 0;
    stream->ReadBuffer(&length, 1);
    if (length == 0) {
        SetGraphic(nullptr);
        return;
    }
    QByteArray name(length, '\0');
    stream->ReadBuffer(name.data(), length);
    uchar le[4];
    stream->ReadBuffer(le, 4);
    const quint32 size = quint32(le[0]) | (quint32(le[1]) << 8) | (quint32(le[2]) << 16) | (quint32(le[3]) << 24);
    // Checked before anything is copied, so a false size cannot cause a huge read. With 200 bytes
    // left, a size of 500 raises here and the picture keeps its former content.
    if (qint64(size) > stream->Size() - stream->Position())
        throw EInvalidGraphic(QStringLiteral("Picture data is truncated"));
    // The whole block is taken from the stream before it is interpreted, so a later failure still
    // leaves the stream just behind it.
    TMemoryStream data;
    if (size > 0)
        data.CopyFrom(stream, size);
    data.SetPosition(0);

    // Data that no graphic here can take (an unknown class, damaged bytes, a picture over the
    // pixel limit) replaces the picture all the same: it is kept as it was read and written back
    // unchanged, so that saving loses nothing, and the failure is raised for the reader to report.
    const auto keep = [&](const QString& message) {
        // Has to come first, since it clears unreadable_, which the next line fills.
        TakeGraphic(nullptr);
        // Rebuilds the block exactly as read: a 7-letter class name with 10 data bytes gives 1 + 7
        // + 4 + 10 = 22 bytes.
        unreadable_ = char(length) + name + QByteArray(reinterpret_cast<const char*>(le), 4) + data.Bytes();
        Changed();
        return EInvalidGraphic(message);
    };
    // Only a registered graphic class is created from untrusted data.
    const QString className = QString::fromLatin1(name);
    // A class counts as registered when either list names it. Neither loop stops at a match, so
    // the last one found is used.
    TClass cls = nullptr;
    for (const TGraphicSignature& s : GraphicSignatures())
        if (s.GraphicClass->ClassName.compare(className, Qt::CaseInsensitive) == 0)
            cls = s.GraphicClass;
    for (const FileFormat& f : TheRegistry().formats)
        if (f.GraphicClass->ClassName.compare(className, Qt::CaseInsensitive) == 0)
            cls = f.GraphicClass;
    if (!cls)
        throw keep(QStringLiteral("Unknown picture class %1").arg(className));
    try {
        // A zero size yields a new graphic that is never asked to load. If loading raises, Replace
        // changes nothing and keep then clears the picture.
        Replace(cls, [&](TGraphic* graphic) {
            if (size > 0)
                graphic->LoadFromStream(&data);
        });
    } catch (const Exception& e) {
        throw keep(e.Message());
    }
}

// ---- registry -------------------------------------------------------------------------------

void RegisterFileFormat(const QString& extension, const QString& description, TClass graphicClass)
{
    auto& formats = TheRegistry().formats;
    for (FileFormat& f : formats)
        if (f.Extension.compare(extension, Qt::CaseInsensitive) == 0) {
            // A known extension is overwritten in place and keeps its rank in GraphicExtensions.
            f = {extension.toLower(), description, graphicClass};
            return;
        }
    formats.append({extension.toLower(), description, graphicClass});
    RegisterClass(graphicClass);
}

void UnregisterFileFormat(const QString& extension)
{
    auto& formats = TheRegistry().formats;
    // Only the extension goes; signatures of the same class stay registered.
    formats.removeIf([&](const FileFormat& f) { return f.Extension.compare(extension, Qt::CaseInsensitive) == 0; });
}

TClass GraphicClassForExtension(const QString& extension)
{
    QString ext = extension;
    // Accepts ".bmp" as well as "bmp"; just one leading dot is removed.
    if (ext.startsWith(QLatin1Char('.')))
        ext = ext.mid(1);
    for (const FileFormat& f : TheRegistry().formats)
        if (f.Extension.compare(ext, Qt::CaseInsensitive) == 0)
            return f.GraphicClass;
    return nullptr;
}

QStringList GraphicExtensions()
{
    QStringList out;
    for (const FileFormat& f : TheRegistry().formats)
        out.append(f.Extension);
    return out;
}

void RegisterGraphicSignature(const TGraphicSignature& signature, TClass after)
{
    auto& list = TheRegistry().signatures;
    qsizetype at = list.size();
    if (after) {
        // Searches from the end to land behind the last entry of that class. In the initial list
        // TMetafile ends at index 4, so the new entry gets index 5, ahead of the icon.
        for (qsizetype i = list.size() - 1; i >= 0; --i)
            if (list[i].GraphicClass == after) {
                at = i + 1;
                break;
            }
    }
    list.insert(at, signature);
    RegisterClass(signature.GraphicClass);
}

void UnregisterGraphicSignature(TClass graphicClass)
{
    TheRegistry().signatures.removeIf([&](const TGraphicSignature& s) { return s.GraphicClass == graphicClass; });
}

const QList<TGraphicSignature>& GraphicSignatures()
{
    return TheRegistry().signatures;
}

TClass GraphicClassForData(const QByteArray& head)
{
    for (const TGraphicSignature& s : GraphicSignatures()) {
        // Guards the comparison and Check against short data. The " EMF" entry ends at byte 44 but
        // asks for 100, so 60 bytes are not enough.
        if (head.size() < s.MinLength || head.size() < s.Offset + s.Bytes.size())
            continue;
        if (head.mid(s.Offset, s.Bytes.size()) != s.Bytes)
            continue;
        if (s.Check && !s.Check(head))
            continue;
        return s.GraphicClass;
    }
    return nullptr;
}

TClass GraphicClassForStream(TStream* stream)
{
    // Reads as much as the most demanding signature needs, 100 bytes with the initial list. A
    // shorter stream gives a shorter head, and entries needing more are then skipped.
    int need = 0;
    for (const TGraphicSignature& s : GraphicSignatures())
        need = std::max({need, s.MinLength, s.Offset + int(s.Bytes.size())});
    const qint64 start = stream->Position();
    QByteArray head(need, '\0');
    head.resize(stream->Read(head.data(), need));
    stream->SetPosition(start);
    return GraphicClassForData(head);
}

TGraphic* NewGraphic(TClass graphicClass)
{
    // The inheritance test is what makes the cast below valid. Registration is not tested here;
    // ReadData does that itself before calling. The caller owns the result.
    if (!graphicClass || !graphicClass->InheritsFrom(TGraphic::StaticClass()) || !graphicClass->CanCreate())
        throw EInvalidGraphic(QStringLiteral("Cannot create a graphic of class %1")
                                  .arg(graphicClass ? graphicClass->ClassName : QStringLiteral("nil")));
    return static_cast<TGraphic*>(graphicClass->Create());
}
