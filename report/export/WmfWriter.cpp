/*
 * Turns a recorded QPicture into the bytes of a placeable WMF file. WriteWmf checks the size and
 * plays the picture through a MetafileDevice into WmfEngine, whose drawing callbacks append binary
 * records to one buffer. The engine remembers which pen, brush, font, fill mode and text colour
 * were last written, and adds a record when one of them changes. Finish must come after the
 * replay, since the headers it puts in front hold totals known only then. Coordinates that do not
 * fit set a flag during the replay, and WriteWmf turns it into an exception afterwards.
 */
#include "report/export/WmfWriter.h"

#include <QTextItem>
#include <cmath>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/GraphicsObjects.h"
#include "platform/rtl/CodePages.h"
#include "report/export/MetafileEngine.h"

namespace {

// Record functions.
enum : quint16 {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETPOLYFILLMODE = 0x0106,
    META_RESTOREDC = 0x0127,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DELETEOBJECT = 0x01F0,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_INTERSECTCLIPRECT = 0x0416,
    META_EXTTEXTOUT = 0x0A32,
    META_POLYPOLYGON = 0x0538,
    META_STRETCHDIB = 0x0F43,
};

// Slot 0 is a real place in the object table, so "nothing created yet" needs a value outside it.
constexpr int kNoObject = -1;

// The font charset that goes with an ANSI code page.
quint8 CharsetOf(int codePage)
{
    // Code pages not listed, 1252 among them, get charset 0.
    switch (codePage) {
    case 1250:
        return 238;
    case 1251:
        return 204;
    case 1253:
        return 161;
    case 1254:
        return 162;
    case 1257:
        return 186;
    default:
        return 0;
    }
}

// Raised by WriteWmf alone, before the replay for the picture size and after it for the
// coordinates.
[[noreturn]] void TooLarge()
{
    throw EInvalidGraphic(QStringLiteral("The picture has coordinates beyond the 16 bits of a WMF file"));
}

// Keeps a model of the reader's state while writing: the object table in slots_ and the last
// attributes sent. Code that adds a record changing that state has to update the model as well, or
// later records are wrongly left out.
class WmfEngine : public MetafileEngine
{
public:
    explicit WmfEngine(const QSize& size) : size_(size) {}

    bool begin(QPaintDevice*) override
    {
        // Parameters of these records go in reverse order, y before x: a picture 640 wide and 480
        // high has its extent written as 480, 640.
        Record(META_SETWINDOWORG, RecordBytes().I16(0).I16(0));
        Record(META_SETWINDOWEXT, RecordBytes().I16(Short(size_.height())).I16(Short(size_.width())));
        Record(META_SETBKMODE, RecordBytes().U16(1));      // transparent
        Record(META_SETTEXTALIGN, RecordBytes().U16(24));  // TA_BASELINE | TA_LEFT
        // Saved after the settings above, so that a restore in ClipsChanged brings back the
        // window, background mode and text alignment and drops what came later.
        Record(META_SAVEDC, RecordBytes());
        setActive(true);
        return true;
    }

    bool end() override
    {
        // Matches the one save that is open, from begin or from the last ClipsChanged. Objects
        // were selected after that save, so the restore also deselects them and they can be
        // deleted below.
        Record(META_RESTOREDC, RecordBytes().I16(-1));
        for (int* slot : {&penSlot_, &brushSlot_, &fontSlot_})
            Delete(*slot);
        Record(META_EOF, RecordBytes());
        return true;
    }

    void WritePath(const QPainterPath& path, bool fill, bool) override
    {
        // No paths here: curves are flattened, in device coordinates.
        const QList<QPolygonF> polygons = path.toSubpathPolygons(transform_);
        // A filled path becomes one record holding all its subpaths, so that the fill rule sees
        // them together and inner outlines can be holes. An unfilled path becomes one polyline per
        // subpath.
        if (fill) {
            Prepare(path.fillRule() == Qt::WindingFill ? 2 : 1, true);
            RecordBytes rec;
            // Layout: number of polygons, the point count of each, then all points in the same
            // order. Two subpaths of five points give 2, 5, 5 and ten points.
            rec.U16(quint16(polygons.size()));
            for (const QPolygonF& p : polygons)
                rec.U16(quint16(p.size()));
            for (const QPolygonF& p : polygons)
                AppendPoints(rec, p);
            Record(META_POLYPOLYGON, rec);
            return;
        }
        // A line does not depend on the fill mode, so the mode in force is kept to save a record;
        // 1 is used when none is known.
        Prepare(fillMode_ ? fillMode_ : 1, false);
        for (const QPolygonF& p : polygons)
            Record(META_POLYLINE, AppendPoints(RecordBytes().U16(quint16(p.size())), p));
    }

    void WritePolyline(const QPolygonF& polygon) override
    {
        const QPolygonF device = transform_.map(polygon);
        Prepare(fillMode_ ? fillMode_ : 1, false);
        Record(META_POLYLINE, AppendPoints(RecordBytes().U16(quint16(device.size())), device));
    }

    void WritePolygon(const QPolygonF& polygon, bool winding) override
    {
        const QPolygonF device = transform_.map(polygon);
        Prepare(winding ? 2 : 1, true);
        Record(META_POLYGON, AppendPoints(RecordBytes().U16(quint16(device.size())), device));
    }

    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override
    {
        QImage part = image.copy(sr.toAlignedRect());
        // Nothing is written for an empty source part or target rectangle.
        if (part.isNull() || r.isEmpty())
            return;
        if (HasAlpha(part)) {
            // No alpha in the format: composited on white.
            QImage white(part.size(), QImage::Format_RGB32);
            white.fill(Qt::white);
            QPainter p(&white);
            p.drawImage(0, 0, part);
            p.end();
            part = white;
        }
        // No transform either: the image fills its device rectangle (a rotation is lost).
        const QRectF d = transform_.mapRect(r);
        const QPoint topLeft = Pt(d.topLeft());
        // The size is the difference of the converted edges, not a converted width, so that images
        // sharing an edge in the picture share it in the file too. At least one unit is kept, or a
        // very thin image would vanish.
        const int w = std::max(1, Coord(d.right()) - topLeft.x()), h = std::max(1, Coord(d.bottom()) - topLeft.y());
        const QByteArray bits = DibBits(part, false);
        RecordBytes rec;
        rec.U32(0x00CC0020).U16(0);  // SRCCOPY, DIB_RGB_COLORS
        // Source height, width and origin; the target rectangle follows in the same reversed
        // order. The source is the whole of part, which was already cut to sr.
        rec.I16(Short(part.height())).I16(Short(part.width())).I16(0).I16(0);
        rec.I16(Short(h)).I16(Short(w)).I16(Short(topLeft.y())).I16(Short(topLeft.x()));
        rec.Raw(DibHeader(part, false, bits.size())).Raw(bits);
        Record(META_STRETCHDIB, rec);
    }

    void WriteText(const QPointF& p, const QTextItem& ti) override
    {
        const QString text = ti.text();
        // 8-bit text in the system ANSI page; one byte, and one advance, per character.
        QByteArray bytes;
        QList<int> dx;
        const QList<int> advances = Advances(ti.font(), text);
        const int codePage = SystemAnsiCodePage();
        // One factor stands for the whole transform: the square root of the area change. A pure
        // rotation gives 1; scaling by 2 across and 8 down gives 4.
        const double scale = std::sqrt(std::abs(transform_.determinant()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
            // A surrogate pair is one character to the reader, so it gives one question mark, and
            // the advances of both halves are added below. That keeps the byte count and the
            // advance count equal.
            bytes += pair ? QByteArray("?") : UnicodeToCodePage(text.mid(i, 1), codePage);
            int advance = advances.value(i);
            if (pair)
                advance += advances.value(++i);
            dx.append(int(std::lround(advance * scale)));
        }
        SelectFont(ti.font(), scale, codePage);
        const quint32 color = ColorRef(pen_.color());
        // The colour is sent when it differs from the last one or when a restore has made the last
        // one unknown.
        if (!textColorValid_ || textColor_ != color) {
            Record(META_SETTEXTCOLOR, RecordBytes().U32(color));
            textColor_ = color;
            textColorValid_ = true;
        }
        const QPoint origin = transform_.map(p).toPoint();  // nearest, as glyphs are placed
        RecordBytes rec;
        // The reference point, the byte count and no options; the string and its advances follow.
        rec.I16(Short(origin.y())).I16(Short(origin.x())).I16(qint16(bytes.size())).U16(0);
        rec.Raw(bytes);
        // The advances must begin on a 16-bit boundary, so an odd string gets a filler byte that
        // the count above does not include.
        if (bytes.size() % 2)
            rec.U8(0);
        for (int a : dx)
            rec.I16(Short(a));
        Record(META_EXTTEXTOUT, rec);
    }

    // Some coordinate did not fit in 16 bits.
    bool Overflow() const { return overflow_; }

    // Puts the placeable header and the standard header before the records. It changes neither the
    // buffer nor the counters, but it may set the overflow flag through Short.
    QByteArray Finish()
    {
        RecordBytes placeable;
        placeable.U32(0x9AC6CDD7).U16(0).I16(0).I16(0).I16(Short(size_.width())).I16(Short(size_.height()));
        placeable.U16(96).U32(0);
        // The checksum is the exclusive or of the ten 16-bit words written so far, that is the
        // first 20 bytes of the placeable header, so it has to be computed before it is appended.
        quint16 checksum = 0;
        for (int i = 0; i < 10; ++i)
            checksum ^= qFromLittleEndian<quint16>(placeable.data.constData() + 2 * i);
        placeable.U16(checksum);
        // The length in 16-bit words counts the 9 words of the standard header and the records,
        // not the placeable header. Since slots are reused, slots_.size() is the largest number of
        // objects alive at once, which is what the header wants.
        const quint32 words = 9 + quint32(records_.size() / 2);
        RecordBytes header;
        header.U16(1).U16(9).U16(0x0300).U32(words).U16(quint16(slots_.size())).U32(maxRecord_).U16(0);
        return placeable.data + header.data + records_;
    }

protected:
    // The format can narrow a clip but not widen it, so a change starts over from the saved state
    // and applies the whole clip list again. The new save keeps one saved state ready for the next
    // change or for end.
    void ClipsChanged() override
    {
        Record(META_RESTOREDC, RecordBytes().I16(-1));
        Record(META_SAVEDC, RecordBytes());
        // The restore deselected the objects but did not delete them; they are still in the table
        // and need selecting again, not creating.
        for (int slot : {penSlot_, brushSlot_, fontSlot_})
            if (slot != kNoObject)
                Record(META_SELECTOBJECT, RecordBytes().U16(quint16(slot)));
        // The restore also took back the fill mode and text colour. Marking them unknown makes the
        // next drawing send them again.
        fillMode_ = 0;
        textColorValid_ = false;
        // Rectangles only: any other clip shape is clipped to its bounding box.
        for (const Clip& clip : clips_) {
            const QRectF r = clip.transform.map(clip.path).boundingRect();
            // Edges go in as bottom, right, top, left. Each record intersects with the clip so
            // far, so several clips add up.
            Record(META_INTERSECTCLIPRECT, RecordBytes().I16(Short(Coord(r.bottom()))).I16(Short(Coord(r.right())))
                                               .I16(Short(Coord(r.top()))).I16(Short(Coord(r.left()))));
        }
    }

private:
    // Out of range is noted rather than raised: the painter that calls here is not unwound by an
    // exception; WriteWmf raises once the replay is over.
    qint16 Short(qint64 v)
    {
        // 32767 passes; 32768 sets the flag and gives 0, a placeholder that does not reach a
        // caller because WriteWmf discards such a file.
        if (v < -32768 || v > 32767) {
            overflow_ = true;
            return 0;
        }
        return qint16(v);
    }

    RecordBytes& AppendPoints(RecordBytes& rec, const QPolygonF& polygon)
    {
        // Points are stored x before y, unlike the single coordinates in other records.
        for (const QPointF& p : polygon)
            rec.I16(Short(Coord(p.x()))).I16(Short(Coord(p.y())));
        return rec;
    }
    // Lets a record be built on a temporary. The named parameter is an lvalue, so the call goes to
    // the overload above, and the result is returned by value and not as a reference to the
    // temporary.
    RecordBytes AppendPoints(RecordBytes&& rec, const QPolygonF& polygon) { return AppendPoints(rec, polygon); }

    // A record is a 4-byte length, a 2-byte function and the parameters, padded to an even size.
    // The length counts 16-bit words including these first three: a record with one 16-bit
    // parameter has length 4.
    void Record(quint16 function, const RecordBytes& params)
    {
        QByteArray data = params.data;
        if (data.size() % 2)
            data.append('\0');
        const quint32 words = 3 + quint32(data.size() / 2);
        records_.append(RecordBytes().U32(words).U16(function).data).append(data);
        // The standard header states the longest record, so it is tracked while writing.
        maxRecord_ = std::max(maxRecord_, words);
    }

    // The lowest free slot of the object table, as every reader fills it.
    int NewSlot()
    {
        for (size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i]) {
                slots_[i] = true;
                return int(i);
            }
        slots_.push_back(true);
        return int(slots_.size() - 1);
    }

    // Frees the slot for reuse and resets the caller's variable, so a second call on the same
    // variable writes nothing.
    void Delete(int& slot)
    {
        if (slot == kNoObject)
            return;
        Record(META_DELETEOBJECT, RecordBytes().U16(quint16(slot)));
        slots_[size_t(slot)] = false;
        slot = kNoObject;
    }

    // The new object is created and selected before the old one is deleted, so the deleted one is
    // no longer in use. The two are alive together for a moment: with pen, brush and font in slots
    // 0, 1 and 2, a new pen takes slot 3, then 0 is freed and goes to the next object created.
    void Replace(int& current, quint16 function, const RecordBytes& body)
    {
        Record(function, body);
        const int slot = NewSlot();
        Record(META_SELECTOBJECT, RecordBytes().U16(quint16(slot)));
        Delete(current);
        current = slot;
    }

    // Brings the reader's fill mode, pen and brush up to date just before a shape is written.
    // Attributes changed several times between two shapes thus cost one set of records.
    void Prepare(quint16 fillMode, bool fill)
    {
        if (fillMode != fillMode_) {
            Record(META_SETPOLYFILLMODE, RecordBytes().U16(fillMode));
            fillMode_ = fillMode;
        }
        const double scale = std::sqrt(std::abs(transform_.determinant()));
        // The scale is compared too, because the pen width is written in device units: the same
        // pen under another transform is another object.
        if (penSlot_ == kNoObject || penWritten_ != pen_ || penScale_ != scale) {
            SelectPen(pen_, scale);
            penWritten_ = pen_;
            penScale_ = scale;
        }
        // Lines are written with an empty brush. Going from a filled shape to a line and back
        // therefore writes a new brush each time.
        const QBrush brush = fill ? brush_ : QBrush(Qt::NoBrush);
        if (brushSlot_ == kNoObject || brushWritten_ != brush) {
            SelectBrush(brush);
            brushWritten_ = brush;
        }
    }

    void SelectPen(const QPen& pen, double scale)
    {
        quint32 style = PenStyle(pen, pen.style() != Qt::NoPen);
        // The low four bits hold the line style; the other flags are kept.
        if ((style & 0xF) == 7)
            style = (style & ~0xFu) | 1;  // no pattern of its own here: dashes
        const bool cosmetic = pen.isCosmetic() || pen.widthF() <= 0;
        // A cosmetic pen or one without width is one unit wide at whatever scale. Other widths are
        // scaled and rounded but stay at least 1: 0.2 at scale 2 gives 0.4, which would round to
        // 0.
        const int width = cosmetic ? 1 : std::max(1, int(std::lround(pen.widthF() * scale)));
        Replace(penSlot_, META_CREATEPENINDIRECT,
                RecordBytes().U16(quint16(style)).I16(Short(width)).I16(0).U32(ColorRef(pen.color())));
    }

    void SelectBrush(const QBrush& brush)
    {
        const int hatch = HatchOf(brush.style());
        // Style 1 is no fill, 0 solid and 2 hatched. A brush that is neither empty nor a hatch is
        // written as solid in its own colour.
        const quint16 style = brush.style() == Qt::NoBrush ? 1 : hatch < 0 ? 0 : 2;
        Replace(brushSlot_, META_CREATEBRUSHINDIRECT,
                RecordBytes().U16(style).U32(ColorRef(brush.color())).U16(quint16(std::max(0, hatch))));
    }

    void SelectFont(const QFont& font, double scale, int codePage)
    {
        const int height = std::max(1, int(std::lround(FontPixels(font) * scale)));
        // Counter-clockwise in tenths of a degree, as the transform turns the baseline.
        const int escapement =
            int(std::lround(-std::atan2(transform_.m12(), transform_.m11()) * 1800.0 / M_PI + 3600)) % 3600;
        // The escapement is brought into 0 to 3599: a quarter turn clockwise has m11 = 0 and m12 =
        // 1, giving -900 + 3600 = 2700. Height and angle are part of the font object here, so a
        // change in either needs a new font even when the QFont is equal.
        if (fontSlot_ != kNoObject && fontWritten_ == font && fontHeight_ == height && fontEscapement_ == escapement)
            return;
        RecordBytes body;
        // A negative height asks for the height of the characters without the internal leading; a
        // positive one would mean the whole cell.
        body.I16(Short(-height)).I16(0).I16(qint16(escapement)).I16(qint16(escapement)).I16(font.bold() ? 700 : 400);
        body.U8(font.italic()).U8(font.underline()).U8(font.strikeOut()).U8(CharsetOf(codePage));
        body.U8(0).U8(0).U8(4).U8(0);
        // The name field is fixed at 32 bytes and needs a closing zero, hence at most 31 bytes of
        // name. "Arial" is followed by 27 zeros.
        QByteArray face = UnicodeToCodePage(font.family(), codePage).left(31);
        face.append(QByteArray(32 - face.size(), '\0'));
        body.Raw(face);
        Replace(fontSlot_, META_CREATEFONTINDIRECT, body);
        fontWritten_ = font;
        fontHeight_ = height;
        fontEscapement_ = escapement;
    }

    QSize size_;
    // Records only, without the headers, which Finish adds.
    QByteArray records_;
    quint32 maxRecord_ = 0;
    // The reader's object table: true marks a slot in use. It grows but does not shrink.
    std::vector<bool> slots_;
    // The pen as last sent, with the scale it was sent at; meaningful once penSlot_ is set. The
    // brush and font copies below work the same way.
    QPen penWritten_;
    double penScale_ = 1;
    QBrush brushWritten_;
    QFont fontWritten_;
    int fontHeight_ = 0;
    int fontEscapement_ = 0;
    quint32 textColor_ = 0;
    bool textColorValid_ = false;
    int penSlot_ = kNoObject;
    int brushSlot_ = kNoObject;
    int fontSlot_ = kNoObject;
    // 0 means that the reader's fill mode is unknown; the modes written are 1 and 2.
    quint16 fillMode_ = 0;
    bool overflow_ = false;
};

}  // namespace

QByteArray WriteWmf(const QPicture& picture, const QSize& size)
{
    if (size.width() <= 0 || size.height() <= 0)
        throw EInvalidGraphic(QStringLiteral("An empty picture cannot be written as WMF"));
    // The size itself goes into 16-bit fields, so it is checked before any work is done.
    if (size.width() > 32767 || size.height() > 32767)
        TooLarge();
    WmfEngine engine(size);
    MetafileDevice device(&engine, size);
    device.Play(picture);
    // Checked after the whole replay; one coordinate out of range rejects the picture, as its
    // records would hold zeros in that place.
    if (engine.Overflow())
        TooLarge();
    return engine.Finish();
}
