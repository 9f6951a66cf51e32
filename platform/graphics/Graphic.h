#pragma once

// Pictures: the abstract graphic, the picture that holds one, and the registry that finds a
// graphic class by file extension or by the first bytes of its data.

#include <QByteArray>
#include <QRect>
#include <QString>
#include <functional>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Streams.h"

class TCanvas;

// Damaged or unknown picture data.
KILNAR_EXCEPTION_CLASS(EInvalidGraphic, Exception)
// An operation a graphic does not support.
KILNAR_EXCEPTION_CLASS(EInvalidGraphicOperation, Exception)

// Pictures larger than this are refused whatever their header says.
constexpr qint64 MaxGraphicPixels = 64LL * 1024 * 1024;

class TGraphic : public TPersistent
{
    KILNAR_CLASS(TGraphic, TPersistent)
public:
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetWidth(int width);
    virtual void SetHeight(int height);
    virtual bool Empty() const = 0;
    bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool transparent);
    bool Modified() const { return modified_; }
    void SetModified(bool modified);
    TNotifyEvent OnChange;

    // Draws the graphic stretched into r (through the canvas's image and picture primitives).
    virtual void Draw(TCanvas* canvas, const QRect& r, bool smooth) = 0;

    // Reads from the stream's position; damaged data raises EInvalidGraphic.
    virtual void LoadFromStream(TStream* stream) = 0;
    virtual void SaveToStream(TStream* stream) = 0;
    void LoadFromFile(const QString& fileName);
    // Written to a temporary file beside the target and renamed over it.
    void SaveToFile(const QString& fileName);

protected:
    TGraphic() = default;
    // Marks the graphic modified and tells OnChange.
    virtual void Changed();
    // Every byte from the stream's position to its end.
    static QByteArray ReadRest(TStream* stream);

private:
    bool transparent_ = false;
    bool modified_ = false;
};

// At most one graphic, owned.
class TPicture : public TPersistent
{
    KILNAR_CLASS(TPicture, TPersistent)
public:
    TPicture() = default;
    ~TPicture() override;

    TGraphic* Graphic() const { return graphic_; }
    // Takes a copy of the graphic (a new graphic of its class, assigned); nullptr clears.
    void SetGraphic(TGraphic* graphic);
    // The graphic as a bitmap; any other graphic is replaced by an empty bitmap.
    class TBitmap* Bitmap();
    int Width() const;
    int Height() const;
    TNotifyEvent OnChange;

    void Assign(TPersistent* source) override;
    // The graphic class comes from the extension (EInvalidGraphic for an unknown one).
    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName);
    // From the stream's position, the class taken from the data's first bytes; false (and the
    // picture cleared) when no registered signature matches.
    bool LoadFromStreamBySignature(TStream* stream);

    // The picture's data form: the graphic's class name as a short string (length byte, ASCII),
    // a 4-byte little-endian length and the bytes the graphic saves. Empty: a zero name length.
    // Data that no graphic can take raises EInvalidGraphic and leaves the picture without a
    // graphic but holding that data form, which WriteData writes back unchanged until the
    // picture is given another graphic.
    void WriteData(TStream* stream);
    void ReadData(TStream* stream);
    // Form records: "Data", the data form as a block of bytes, written when there is a graphic.
    void DefineProperties(TFiler* filer) override;

private:
    void TakeGraphic(TGraphic* graphic);
    // A new graphic of the class, filled by fill, becomes the picture's; nothing changes when fill raises.
    void Replace(TClass graphicClass, const std::function<void(TGraphic*)>& fill);
    void Changed();

    TGraphic* graphic_ = nullptr;
    QByteArray unreadable_;
};

// ---- the registry ---------------------------------------------------------------------------

struct TGraphicSignature
{
    TClass GraphicClass = nullptr;
    QByteArray Bytes;     // expected at Offset
    int Offset = 0;
    int MinLength = 0;    // the data must hold at least this many bytes
    // Further test on the first MinLength bytes (the icon's type word), or nullptr.
    bool (*Check)(const QByteArray& head) = nullptr;
};

// Extension without dot, letter case ignored.
void RegisterFileFormat(const QString& extension, const QString& description, TClass graphicClass);
void UnregisterFileFormat(const QString& extension);
TClass GraphicClassForExtension(const QString& extension);
// "bmp", "jpg", ... in registration order.
QStringList GraphicExtensions();

// Added after the signature of class `after` (at the end when nullptr or not found).
void RegisterGraphicSignature(const TGraphicSignature& signature, TClass after = nullptr);
void UnregisterGraphicSignature(TClass graphicClass);
const QList<TGraphicSignature>& GraphicSignatures();
// The class whose signature the bytes carry, in registration order; nullptr when none does.
TClass GraphicClassForData(const QByteArray& head);
// The same for a stream's bytes from its position; the position is kept.
TClass GraphicClassForStream(TStream* stream);
// A new, empty graphic of a registered class.
TGraphic* NewGraphic(TClass graphicClass);
