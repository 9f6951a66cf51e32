/*
 * Turns drawing calls into lines of text. The drawing overrides hand a name and integer arguments
 * to Add, which appends a record to records_ with the current pen and brush written out as text
 * where the call uses them. DoText and DoSetPixel then fill in further fields through the
 * reference Add returns. Text() later joins the lines built by TCanvasRecord::Line. Since pen,
 * brush and font are stored as text at the time of the call, changing them afterwards leaves
 * earlier records as they were.
 */
#include "platform/graphics/RecordingCanvas.h"

namespace {

QString Ints(const QList<int>& values)
{
    QStringList parts;
    for (int v : values)
        parts.append(QString::number(v));
    return parts.join(QLatin1Char(' '));
}

// QRect::right() and bottom() name the last pixel inside, so one is added to print exclusive
// edges: QRect(10, 20, 30, 40) gives 10,20,40,60.
QString RectText(const QRect& r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.left()).arg(r.top()).arg(r.right() + 1).arg(r.bottom() + 1);
}

QString Quoted(const QString& text)
{
    QString out = text;
    // Backslashes are doubled first; done later, this would also double the ones the other escapes
    // add. Line breaks are escaped so that a record stays on one line.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

}  // namespace

QString TCanvasRecord::Line() const
{
    QString line = Call;
    if (!Args.isEmpty())
        line += QLatin1Char(' ') + Ints(Args);
    // A null text means the call has none, while an empty one still prints as a pair of quotes;
    // DoText relies on the difference.
    if (!Text.isNull())
        line += QLatin1Char(' ') + Quoted(Text);
    if (Flags)
        line += QStringLiteral(" flags=%1").arg(Flags);
    if (!Pen.isEmpty())
        line += QStringLiteral(" pen=") + Pen;
    if (!Brush.isEmpty())
        line += QStringLiteral(" brush=") + Brush;
    if (!Font.isEmpty())
        line += QStringLiteral(" font=") + Font;
    if (!Advances.isEmpty())
        line += QStringLiteral(" adv=") + Ints(Advances).replace(QLatin1Char(' '), QLatin1Char(','));
    if (!Bounds.isNull())
        line += QStringLiteral(" bounds=") + RectText(Bounds);
    return line;
}

RecordingCanvas::RecordingCanvas(TCanvasKind kind, int dpi, QSize deviceSize)
    : TCanvas(dpi, dpi), kind_(kind), deviceSize_(deviceSize)
{
}

QString RecordingCanvas::Text() const
{
    QString out;
    for (const TCanvasRecord& r : records_)
        out += r.Line() + QLatin1Char('\n');
    return out;
}

QRect RecordingCanvas::DeviceRect() const
{
    // Without a device size the area is a huge square around the origin, from -67108863 to
    // 67108862, which leaves room in an int for adding offsets.
    if (deviceSize_.isEmpty())
        return QRect(-0x3FFFFFF, -0x3FFFFFF, 0x7FFFFFE, 0x7FFFFFE);
    return QRect(QPoint(0, 0), deviceSize_);
}

QString RecordingCanvas::PenText() const
{
    const TPen* p = Pen();
    QString s = QStringLiteral("%1/%2/%3/%4")
                    .arg(ColorToString(p->Color()))
                    .arg(p->Width())
                    .arg(GetEnumName(PenStyleType(), p->Style()))
                    .arg(GetEnumName(PenModeType(), p->Mode()));
    if (p->Geometric()) {
        // Indexed by the end cap's value, so the names must follow the order of that enum and
        // cover its values.
        static const char* caps[] = {"round", "square", "flat"};
        s += QStringLiteral("/geometric:%1").arg(QLatin1String(caps[p->EndCap()]));
        if (!p->DashPattern().isEmpty())
            s += QLatin1Char(':') + Ints(p->DashPattern()).replace(QLatin1Char(' '), QLatin1Char(','));
    }
    return s;
}

QString RecordingCanvas::BrushText() const
{
    return ColorToString(Brush()->Color()) + QLatin1Char('/') + GetEnumName(BrushStyleType(), Brush()->Style());
}

QString RecordingCanvas::FontText() const
{
    const TFont* f = Font();
    QString s = QStringLiteral("%1/%2/%3/[%4]")
                    .arg(f->Name())
                    .arg(f->Height())
                    .arg(ColorToString(f->Color()))
                    .arg(SetToString(FontStylesType(), f->Style().Bits()));
    if (f->Orientation())
        s += QStringLiteral("/esc%1").arg(f->Orientation());
    return s;
}

// The returned reference points into records_ and holds only until the next append or Clear, so
// callers fill in further fields at once.
TCanvasRecord& RecordingCanvas::Add(const QString& call, const QList<int>& args, bool pen, bool brush)
{
    TCanvasRecord r;
    r.Call = call;
    r.Args = args;
    if (pen)
        r.Pen = PenText();
    if (brush)
        r.Brush = BrushText();
    records_.append(r);
    return records_.last();
}

static QList<int> PointArgs(const QList<QPoint>& points)
{
    QList<int> args;
    for (const QPoint& p : points)
        args << p.x() << p.y();
    return args;
}

void RecordingCanvas::DoLine(const QList<QPoint>& points, bool closed)
{
    // Closed wins over the point count: two points with closed set make a PolyClosed, not a Line.
    Add(closed ? QStringLiteral("PolyClosed") : points.size() == 2 ? QStringLiteral("Line") : QStringLiteral("Polyline"),
        PointArgs(points), true, false);
}

void RecordingCanvas::DoPolygon(const QList<QPoint>& points)
{
    Add(QStringLiteral("Polygon"), PointArgs(points), true, true);
}

void RecordingCanvas::DoRectangle(const QRect& box)
{
    Add(QStringLiteral("Rectangle"), {box.left(), box.top(), box.right() + 1, box.bottom() + 1}, true, true);
}

void RecordingCanvas::DoRoundRect(const QRect& box, int ellipseWidth, int ellipseHeight)
{
    Add(QStringLiteral("RoundRect"),
        {box.left(), box.top(), box.right() + 1, box.bottom() + 1, ellipseWidth, ellipseHeight}, true, true);
}

void RecordingCanvas::DoEllipse(const QRect& box)
{
    Add(QStringLiteral("Ellipse"), {box.left(), box.top(), box.right() + 1, box.bottom() + 1}, true, true);
}

void RecordingCanvas::DoFillRect(const QRect& r)
{
    Add(QStringLiteral("FillRect"), {r.left(), r.top(), r.right() + 1, r.bottom() + 1}, false, true);
}

void RecordingCanvas::DoFrameRect(const QRect& r)
{
    Add(QStringLiteral("FrameRect"), {r.left(), r.top(), r.right() + 1, r.bottom() + 1}, false, true);
}

void RecordingCanvas::DoText(int x, int y, int flags, const QRect* rect, const QString& text, const QList<int>& advances)
{
    QList<int> args = {x, y};
    if (rect)
        args << rect->left() << rect->top() << rect->right() + 1 << rect->bottom() + 1;
    TCanvasRecord& r = Add(rect ? QStringLiteral("TextRect") : QStringLiteral("Text"), args, false, true);
    // A null text becomes an empty one, so that Line() still prints its quotes.
    r.Text = text.isNull() ? QStringLiteral("") : text;
    r.Font = FontText();
    r.Flags = flags;
    r.Advances = advances;
    // The box starts at (x, y) whatever the flags say, and is as wide as the sum of the advances:
    // 6, 7 and 5 at x = 10 give the edges 10 and 28. Without advances the width is 0.
    int total = 0;
    for (int a : advances)
        total += a;
    r.Bounds = QRect(x, y, total, CurrentFont().Height());
}

TColor RecordingCanvas::DoGetPixel(int, int)
{
    // There are no pixels to read, and the query leaves no record.
    return CLR_INVALID;
}

void RecordingCanvas::DoSetPixel(int x, int y, TColor color)
{
    // The colour goes into Text, so it prints in quotes after the two coordinates.
    Add(QStringLiteral("SetPixel"), {x, y}, false, false).Text = ColorToString(color);
}

void RecordingCanvas::DrawImage(const QRect& r, const QImage& image, bool smooth)
{
    // The image's own size follows the target box. Its pixels are not recorded, so different
    // images of equal size give the same line.
    Add(smooth ? QStringLiteral("StretchImageSmooth") : QStringLiteral("StretchImage"),
        {r.left(), r.top(), r.right() + 1, r.bottom() + 1, image.width(), image.height()}, false, false);
}

void RecordingCanvas::DrawPicture(const QRect& r, const QPicture&, const QSize& logicalSize)
{
    Add(QStringLiteral("Picture"),
        {r.left(), r.top(), r.right() + 1, r.bottom() + 1, logicalSize.width(), logicalSize.height()}, false, false);
}

void RecordingCanvas::ClipChanged()
{
    // Removing the clip gets a record too, so the text shows where clipping ends.
    if (Clip())
        Add(QStringLiteral("Clip"), {Clip()->left(), Clip()->top(), Clip()->right() + 1, Clip()->bottom() + 1}, false, false);
    else
        Add(QStringLiteral("NoClip"), {}, false, false);
}
