/*
 * Replays a QPicture into an enhanced metafile held in memory. WriteEmf hands EmfEngine to a
 * MetafileDevice, and the drawing callbacks append binary records to one byte array. Before a
 * shape, image or text is written, the cached transform, pen, brush, font, fill mode and text
 * colour are compared with what is wanted, so that only changes cost a record. Clip changes go
 * back to a saved device state and rebuild the clip list from there, which also invalidates part
 * of those caches. Finish must come last, because the header it puts in front holds the final
 * byte, record and handle counts.
 */
#include "report/export/EmfWriter.h"

#include <QTextItem>
#include <cmath>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/GraphicsObjects.h"
#include "report/export/MetafileEngine.h"

namespace {

// Record types.
enum : quint32 {
    EMR_HEADER = 1,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6,
    EMR_EOF = 14,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_MOVETOEX = 27,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_SETMITERLIMIT = 58,
    EMR_BEGINPATH = 59,
    EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64,
    EMR_SELECTCLIPPATH = 67,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTW = 84,
    EMR_EXTCREATEPEN = 95,
    EMR_ALPHABLEND = 114,
};

// The high bit marks a stock object. Such handles have no slot in handles_, so Delete and
// ClipsChanged test this bit before they use a handle as a table entry.
constexpr quint32 kNullBrush = 0x80000005;
constexpr quint32 kNullPen = 0x80000008;
constexpr quint32 kSystemFont = 0x8000000D;
constexpr quint32 kRgnAnd = 1;
constexpr quint32 kAlternate = 1, kWinding = 2;
// The reference device: 1920 × 1440 pixels on 508 × 381 mm, exactly 96 dots per inch.
constexpr int kRefWidthPx = 1920, kRefHeightPx = 1440, kRefWidthMM = 508, kRefHeightMM = 381;

class EmfEngine : public MetafileEngine
{
public:
    explicit EmfEngine(const QSize& size) : size_(size) {}

    bool begin(QPaintDevice*) override
    {
        Record(EMR_SETMAPMODE, RecordBytes().U32(1));      // MM_TEXT: logical units are pixels
        Record(EMR_SETBKMODE, RecordBytes().U32(1));       // transparent: hatches and text leave their gaps
        Record(EMR_SETTEXTALIGN, RecordBytes().U32(24));   // TA_BASELINE | TA_LEFT
        Record(EMR_SETMITERLIMIT, RecordBytes().U32(10));
        Record(EMR_SAVEDC, RecordBytes());                 // what clip changes go back to
        setActive(true);
        return true;
    }

    bool end() override
    {
        // Balances the one SAVEDC left open, either the one from begin or the one ClipsChanged
        // wrote last. It must precede the deletions, since an object still selected in the device
        // context cannot be deleted.
        Record(EMR_RESTOREDC, RecordBytes().I32(-1));
        // The restored state has the stock objects in; ours can go.
        Delete(penHandle_);
        Delete(brushHandle_);
        Delete(fontHandle_);
        Record(EMR_EOF, RecordBytes().U32(0).U32(16).U32(20));  // no palette entries; the record's size last
        return true;
    }

    void WritePath(const QPainterPath& path, bool fill, bool stroke) override
    {
        Prepare(path.fillRule() == Qt::WindingFill ? kWinding : kAlternate, fill);
        Record(EMR_BEGINPATH, RecordBytes());
        // Without a fill, figures that end away from their start stay open, so the stroke does not
        // gain an extra closing line.
        PathRecords(path, !fill);
        Record(EMR_ENDPATH, RecordBytes());
        Record(fill && stroke ? EMR_STROKEANDFILLPATH : fill ? EMR_FILLPATH : EMR_STROKEPATH,
               Bounds(path.controlPointRect()));
    }

    void WritePolyline(const QPolygonF& polygon) override
    {
        // A polyline has no interior, so the current fill mode is passed back in to avoid a
        // needless record. Only when the mode is unknown (0) is alternate written.
        Prepare(fillMode_ ? fillMode_ : kAlternate, false);
        Record(EMR_POLYLINE, Points(Bounds(polygon.boundingRect()), polygon));
    }

    void WritePolygon(const QPolygonF& polygon, bool winding) override
    {
        Prepare(winding ? kWinding : kAlternate, true);
        Record(EMR_POLYGON, Points(Bounds(polygon.boundingRect()), polygon));
    }

    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override
    {
        const QImage part = image.copy(sr.toAlignedRect());
        if (part.isNull() || r.isEmpty())
            return;
        const QPoint topLeft = Pt(r.topLeft());
        // The size is the difference of the converted edges, not a converted width, and is at
        // least 1 so that a very thin image does not vanish.
        const int w = std::max(1, Coord(r.right()) - topLeft.x()), h = std::max(1, Coord(r.bottom()) - topLeft.y());
        SyncTransform();
        const bool alpha = HasAlpha(part);
        const QByteArray bits = DibBits(part, alpha);
        const QByteArray info = DibHeader(part, alpha, bits.size());
        RecordBytes rec = Bounds(r);
        if (alpha) {
            rec.I32(topLeft.x()).I32(topLeft.y()).I32(w).I32(h);
            rec.U32(0x01FF0000);  // AC_SRC_OVER, constant alpha 255, AC_SRC_ALPHA
            rec.I32(0).I32(0);
            rec.F32(1).F32(0).F32(0).F32(1).F32(0).F32(0);  // source transform
            rec.U32(0).U32(0);                              // background, DIB_RGB_COLORS
            // Offsets count from the start of the record, including the 8 bytes of type and size:
            // 8 + 16 bounds + 16 target + 4 blend + 8 source origin + 24 transform + 8 background
            // and usage + 16 offsets and sizes + 8 source size = 108. The 40-byte bitmap header
            // sits there and the pixels follow at 148. A field added above must change this
            // number.
            const quint32 offBmi = 108;
            rec.U32(offBmi).U32(40).U32(offBmi + 40).U32(quint32(bits.size()));
            rec.I32(part.width()).I32(part.height());
            rec.Raw(info).Raw(bits);
            Record(EMR_ALPHABLEND, rec);
        } else {
            rec.I32(topLeft.x()).I32(topLeft.y()).I32(0).I32(0).I32(part.width()).I32(part.height());
            // Here the fixed part is 8 + 16 bounds + 24 for target origin, source origin and
            // source size + 16 offsets and sizes + 8 usage and raster operation + 8 target size =
            // 80, so the pixels start at 120. Unlike the alpha record, the target size comes last.
            const quint32 offBmi = 80;
            rec.U32(offBmi).U32(40).U32(offBmi + 40).U32(quint32(bits.size()));
            rec.U32(0).U32(0x00CC0020);  // DIB_RGB_COLORS, SRCCOPY
            rec.I32(w).I32(h);
            rec.Raw(info).Raw(bits);
            Record(EMR_STRETCHDIBITS, rec);
        }
    }

    void WriteText(const QPointF& p, const QTextItem& ti) override
    {
        const QString text = ti.text();
        SyncTransform();
        SelectFont(ti.font());
        // Text takes its colour from the pen, but through a separate record, so it has its own
        // cache; changing the pen alone writes nothing here.
        const quint32 color = ColorRef(pen_.color());
        if (!textColorValid_ || textColor_ != color) {
            Record(EMR_SETTEXTCOLOR, RecordBytes().U32(color));
            textColor_ = color;
            textColorValid_ = true;
        }
        const QList<int> advances = Advances(ti.font(), text);
        const QPoint origin = p.toPoint();  // nearest, as glyphs are placed
        int total = 0;
        for (int a : advances)
            total += a;
        // The width is the sum of the advances written below, so the bounds match the spacing a
        // reader will use. The top lies one ascent above the baseline, because p is a baseline
        // point.
        const QRectF box(p.x(), p.y() - ti.ascent(), total, ti.ascent() + ti.descent());
        RecordBytes rec = Bounds(box);
        rec.U32(2).F32(0).F32(0);  // GM_ADVANCED; scales unused there
        // 8 + 16 bounds + 12 mode and scales + 40 for the text fields up to the advance offset =
        // 76, where the characters begin.
        const quint32 offString = 76;
        QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        // The copy above is in host byte order; each unit is rewritten in place as little-endian,
        // which the format requires on every platform.
        for (qsizetype i = 0; i < text.size(); ++i)
            qToLittleEndian(quint16(text.at(i).unicode()), utf16.data() + i * 2);
        // The advances are 32-bit values and must start on a 4-byte boundary. Three characters
        // take 6 bytes, padded to 8, so the advances start at 76 + 8 = 84, while the character
        // count written stays 3.
        while (utf16.size() % 4)
            utf16.append('\0');
        rec.I32(origin.x()).I32(origin.y()).U32(quint32(text.size())).U32(offString).U32(0);
        rec.I32(0).I32(0).I32(-1).I32(-1);  // no clipping rectangle
        rec.U32(offString + quint32(utf16.size()));
        rec.Raw(utf16);
        for (int a : advances)
            rec.I32(a);
        Record(EMR_EXTTEXTOUTW, rec);
    }

    QByteArray Finish()
    {
        // The header bypasses Record because its totals are known only now. Its own 8 bytes of
        // type and size are added at the end, and with them the fields below make up the 108 of
        // headerSize.
        RecordBytes header;
        header.I32(0).I32(0).I32(size_.width() - 1).I32(size_.height() - 1);
        // The frame is in hundredths of a millimetre at 96 dots per inch: 96 pixels give 2540,
        // which is 25.4 mm. It has to agree with the reference device given below, or the picture
        // would play back at another size.
        header.I32(0).I32(0).I32(MulDiv(size_.width(), 2540, 96)).I32(MulDiv(size_.height(), 2540, 96));
        header.U32(0x464D4520).U32(0x10000);
        const quint32 headerSize = 108;
        // The extra one is the header itself, which count_ does not include.
        header.U32(headerSize + quint32(records_.size())).U32(quint32(count_ + 1));
        // The count includes the reserved slot 0, so it is 1 even when no object was created.
        // handles_ never shrinks, so its size is the highest number of slots needed at any time.
        header.U16(quint16(std::max<size_t>(1, handles_.size()))).U16(0);
        header.U32(0).U32(0).U32(0);  // no description, no palette
        header.I32(kRefWidthPx).I32(kRefHeightPx).I32(kRefWidthMM).I32(kRefHeightMM);
        header.U32(0).U32(0).U32(0);  // no pixel format, no OpenGL
        header.I32(kRefWidthMM * 1000).I32(kRefHeightMM * 1000);
        RecordBytes out;
        out.U32(EMR_HEADER).U32(headerSize).Raw(header.data).Raw(records_);
        return out.data;
    }

protected:
    // The clip is rebuilt from the saved state: every piece under the transform it was set with.
    void ClipsChanged() override
    {
        // Clip records can only narrow the region, so widening it means returning to the saved,
        // unclipped state. Restoring uses that state up, hence the new save straight after it for
        // the next change or for end.
        Record(EMR_RESTOREDC, RecordBytes().I32(-1));
        Record(EMR_SAVEDC, RecordBytes());
        // The restored state has the stock objects in and the default fill mode and transform.
        for (quint32 h : {penHandle_, brushHandle_, fontHandle_})
            if (!(h & 0x80000000u))
                Record(EMR_SELECTOBJECT, RecordBytes().U32(h));
        // Zero equals neither fill mode, so the next Prepare writes the mode again; the two flags
        // below do the same for text colour and transform.
        fillMode_ = 0;
        textColorValid_ = false;
        transformWritten_ = false;
        // SyncTransform and Bounds read transform_, so it is lent to each clip in turn and put
        // back after the loop. The next drawing call then sees that written_ differs, if it does,
        // and writes the drawing transform again.
        const QTransform current = transform_;
        for (const Clip& clip : clips_) {
            transform_ = clip.transform;
            SyncTransform();
            // Only translation and scaling keep a rectangle parallel to the device axes. A rotated
            // or sheared one, or another shape, is intersected as a path instead.
            if (clip.transform.type() <= QTransform::TxScale && IsRect(clip.path)) {
                const QRectF r = clip.path.boundingRect();
                Record(EMR_INTERSECTCLIPRECT,
                       RecordBytes().I32(Coord(r.left())).I32(Coord(r.top())).I32(Coord(r.right())).I32(Coord(r.bottom())));
            } else {
                Record(EMR_BEGINPATH, RecordBytes());
                // Passing false closes every figure, as a region needs closed outlines.
                PathRecords(clip.path, false);
                Record(EMR_ENDPATH, RecordBytes());
                Record(EMR_SELECTCLIPPATH, RecordBytes().U32(kRgnAnd));
            }
        }
        transform_ = current;
    }

private:
    void Record(quint32 type, const RecordBytes& body)
    {
        QByteArray data = body.data;
        // Record sizes must be multiples of 4. A 6-byte body is padded to 8 and the size field
        // says 16, counting the type and size fields too; readers use that size to find the next
        // record.
        while (data.size() % 4)
            data.append('\0');
        records_.append(RecordBytes().U32(type).U32(quint32(8 + data.size())).data).append(data);
        ++count_;
    }

    // A record's bounds: the rectangle in device pixels, inclusive.
    RecordBytes Bounds(const QRectF& r) const
    {
        // Under rotation mapRect gives the upright box around the turned rectangle, so the bounds
        // still enclose the shape.
        const QRectF d = transform_.mapRect(r);
        return RecordBytes().I32(Coord(d.left())).I32(Coord(d.top())).I32(Coord(d.right())).I32(Coord(d.bottom()));
    }

    static RecordBytes Points(RecordBytes rec, const QPolygonF& polygon)
    {
        rec.U32(quint32(polygon.size()));
        for (const QPointF& p : polygon)
            rec.I32(Pt(p).x()).I32(Pt(p).y());
        return rec;
    }

    // The lowest free slot of the object table (0 is the metafile's own).
    quint32 NewHandle()
    {
        // Slot 0 is taken on first use, so the first object gets handle 1. With pen 1 and brush 2
        // in use, a new pen takes 3 and then frees 1, and the next brush takes 1 and frees 2. The
        // table then holds 4 slots, the number the header reports.
        if (handles_.empty())
            handles_.push_back(true);
        for (size_t i = 1; i < handles_.size(); ++i)
            if (!handles_[i]) {
                handles_[i] = true;
                return quint32(i);
            }
        handles_.push_back(true);
        return quint32(handles_.size() - 1);
    }

    void Delete(quint32 handle)
    {
        if (handle & 0x80000000u)
            return;
        Record(EMR_DELETEOBJECT, RecordBytes().U32(handle));
        // The slot is free for NewHandle from here on, so the DELETEOBJECT record must already be
        // in the stream before the number is used again.
        handles_[handle] = false;
    }

    // Creates an object, selects it and frees the one it replaces.
    void Replace(quint32& current, quint32 type, const RecordBytes& body)
    {
        // The new handle is taken while the old one is still in use, so the two always differ. The
        // old object is deleted only after the new one is selected, as a selected object cannot be
        // deleted.
        const quint32 handle = NewHandle();
        Record(type, RecordBytes().U32(handle).Raw(body.data));
        Record(EMR_SELECTOBJECT, RecordBytes().U32(handle));
        Delete(current);
        current = handle;
    }

    void SelectStock(quint32& current, quint32 stock)
    {
        if (current == stock)
            return;
        Record(EMR_SELECTOBJECT, RecordBytes().U32(stock));
        Delete(current);
        current = stock;
    }

    void SyncTransform()
    {
        if (transformWritten_ && written_ == transform_)
            return;
        const QTransform& t = transform_;
        // Both sides multiply a row vector by the matrix, so the six values go out in QTransform's
        // own order, with no transposition.
        Record(EMR_SETWORLDTRANSFORM, RecordBytes().F32(float(t.m11())).F32(float(t.m12())).F32(float(t.m21()))
                                          .F32(float(t.m22())).F32(float(t.dx())).F32(float(t.dy())));
        written_ = transform_;
        transformWritten_ = true;
    }

    // Objects, fill mode and transform for the next shape.
    void Prepare(quint32 fillMode, bool fill)
    {
        SyncTransform();
        if (fillMode != fillMode_) {
            Record(EMR_SETPOLYFILLMODE, RecordBytes().U32(fillMode));
            fillMode_ = fillMode;
        }
        if (!penValid_ || penWritten_ != pen_) {
            SelectPen(pen_);
            penWritten_ = pen_;
            penValid_ = true;
        }
        // The comparison uses the brush after this substitution. A filled shape after an unfilled
        // one therefore selects its brush again, even if brush_ did not change in between.
        const QBrush brush = fill ? brush_ : QBrush(Qt::NoBrush);
        if (!brushValid_ || brushWritten_ != brush) {
            SelectBrush(brush);
            brushWritten_ = brush;
            brushValid_ = true;
        }
    }

    void SelectPen(const QPen& pen)
    {
        if (pen.style() == Qt::NoPen) {
            SelectStock(penHandle_, kNullPen);
            return;
        }
        const bool cosmetic = pen.isCosmetic() || pen.widthF() <= 0;
        // Widths are whole logical units, at least 1. Cosmetic pens are 1 wide whatever width the
        // pen carries.
        const quint32 width = cosmetic ? 1 : quint32(std::max<qint64>(1, qRound64(pen.widthF())));
        const quint32 style = (cosmetic ? 0 : 0x00010000) | PenStyle(pen, !cosmetic);  // PS_COSMETIC or PS_GEOMETRIC
        // Stays empty unless the style is 7, user-defined dashes; the entry count in the body is
        // then 0. Lengths use the unrounded pen width: at width 1.5 a dash of 3 gives 4.5, written
        // as 5, while the pen itself is written as 2.
        QList<quint32> dashes;
        if ((style & 0xF) == 7) {
            // A pattern in pen widths becomes user-style lengths in logical units.
            for (qreal d : pen.dashPattern())
                dashes.append(quint32(std::max<qint64>(1, qRound64(d * (cosmetic ? 1 : pen.widthF())))));
        }
        RecordBytes body;
        body.U32(0).U32(0).U32(0).U32(0);  // no bitmap for the pen's brush
        body.U32(style).U32(width).U32(0).U32(ColorRef(pen.color())).U32(0).U32(quint32(dashes.size()));
        for (quint32 d : dashes)
            body.U32(d);
        Replace(penHandle_, EMR_EXTCREATEPEN, body);
    }

    void SelectBrush(const QBrush& brush)
    {
        if (brush.style() == Qt::NoBrush) {
            SelectStock(brushHandle_, kNullBrush);
            return;
        }
        // A negative answer means there is no matching hatch, and the brush is written as solid
        // (0) in its plain colour instead of hatched (2).
        const int hatch = HatchOf(brush.style());
        Replace(brushHandle_, EMR_CREATEBRUSHINDIRECT,
                RecordBytes().U32(hatch < 0 ? 0 : 2).U32(ColorRef(brush.color())).U32(quint32(std::max(0, hatch))));
    }

    void SelectFont(const QFont& font)
    {
        if (fontValid_ && fontWritten_ == font)
            return;
        RecordBytes body;
        // A negative height asks for the character height without internal leading; a positive one
        // would be taken as the cell height and give smaller glyphs.
        body.I32(-FontPixels(font)).I32(0).I32(0).I32(0).I32(font.bold() ? 700 : 400);
        body.U8(font.italic()).U8(font.underline()).U8(font.strikeOut()).U8(1);  // DEFAULT_CHARSET
        body.U8(0).U8(0).U8(4).U8(0);  // default precision, antialiased quality, default pitch
        // The face name field is always 32 units long. Cutting the name at 31 leaves room for the
        // terminating zero, and the loop fills the rest with zeros.
        QString face = font.family().left(31);
        for (int i = 0; i < 32; ++i)
            body.U16(i < face.size() ? face.at(i).unicode() : 0);
        Replace(fontHandle_, EMR_EXTCREATEFONTINDIRECTW, body);
        fontWritten_ = font;
        fontValid_ = true;
    }

    void PathRecords(const QPainterPath& path, bool strokeOnly)
    {
        // Consecutive line points are collected here so that a run becomes one record. The records
        // continue from the current position, so the start point is not part of the list.
        QPolygonF lines;
        QPointF start, last;
        bool open = false;
        const auto flushLines = [&] {
            if (!lines.isEmpty())
                Record(EMR_POLYLINETO, Points(Bounds(lines.boundingRect()), lines));
            lines.clear();
        };
        const auto endFigure = [&] {
            flushLines();
            // A stroke closes only a figure that comes back to its start; a fill closes every one.
            if (!strokeOnly || Pt(last) == Pt(start))
                Record(EMR_CLOSEFIGURE, RecordBytes());
        };
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if (e.isMoveTo()) {
                if (open)
                    endFigure();
                Record(EMR_MOVETOEX, RecordBytes().I32(Pt(e).x()).I32(Pt(e).y()));
                start = last = e;
                open = true;
            } else if (e.isLineTo()) {
                lines.append(e);
                last = e;
            } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
                // Pending lines must go out first, because the curve starts at the current
                // position they leave behind.
                flushLines();
                const QPolygonF curve({QPointF(e), QPointF(path.elementAt(i + 1)), QPointF(path.elementAt(i + 2))});
                Record(EMR_POLYBEZIERTO, Points(Bounds(curve.boundingRect()), curve));
                last = curve.last();
                // A curve takes three path elements: the first control point, then the second and
                // the end point as data elements. The loop steps over those two.
                i += 2;
            }
        }
        if (open)
            endFigure();
    }

    static bool IsRect(const QPainterPath& path)
    {
        // A rectangle added to a path has five elements, a move and four lines, the last one back
        // at the start. A curve, a second figure or a point off the corners gives false.
        const QRectF r = path.boundingRect();
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            if ((i == 0) != e.isMoveTo() || (i > 0 && !e.isLineTo()))
                return false;
            // The comparison is exact. A corner that misses, for instance through rounding in
            // r.right(), which is left plus width, only sends the clip down the path route.
            if ((e.x != r.left() && e.x != r.right()) || (e.y != r.top() && e.y != r.bottom()))
                return false;
        }
        return path.elementCount() >= 4;
    }

    QSize size_;
    QByteArray records_;
    int count_ = 0;
    // True marks a slot in use; the index is the handle number in the records.
    std::vector<bool> handles_;
    // The transform last put in the stream, meaningful only while transformWritten_ is true.
    QTransform written_;
    bool transformWritten_ = false;
    QPen penWritten_;
    bool penValid_ = false;
    QBrush brushWritten_;
    bool brushValid_ = false;
    QFont fontWritten_;
    bool fontValid_ = false;
    quint32 textColor_ = 0;
    bool textColorValid_ = false;
    quint32 penHandle_ = kNullPen;
    quint32 brushHandle_ = kNullBrush;
    quint32 fontHandle_ = kSystemFont;
    // The last mode written, or 0 when the device context's mode is not known.
    quint32 fillMode_ = 0;
};

}  // namespace

QByteArray WriteEmf(const QPicture& picture, const QSize& size)
{
    // Refused up front, because the header's inclusive bounds are size - 1 and would be negative
    // for an empty picture.
    if (size.width() <= 0 || size.height() <= 0)
        throw EInvalidGraphic(QStringLiteral("An empty picture cannot be written as EMF"));
    EmfEngine engine(size);
    // The device is a temporary that is gone after this statement, while the engine outlives it
    // and keeps the records for Finish.
    MetafileDevice(&engine, size).Play(picture);
    return engine.Finish();
}
