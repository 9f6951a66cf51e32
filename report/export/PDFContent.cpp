// The PDF writer's page content: what each view of a page draws, as content operators appended to
// the page's content stream. Memos are written as text; lines, shapes and check boxes as paths;
// every other view draws itself into a bitmap that goes into the file as a JPEG picture, shared
// within its page.

#include "report/export/PDFExport.h"

#include <QStringEncoder>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/graphics/Bitmap.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/CheckBoxView.h"
#include "report/core/DrawText.h"
#include "report/core/MemoView.h"
#include "report/core/ReportPages.h"
#include "report/core/Utils.h"
#include "report/core/Views.h"
#include "report/export/Crypto.h"

// Writes the number without a terminating zero and returns its length; out needs room for 40
// characters. There are three ways: whole numbers go straight to to_chars, most fractions through
// integer hundredths, and values close to a half hundredth through their decimal digits. So 3
// gives "3", 12.5 gives "12.50" and -0.004 gives "0.00" without a sign.
int PdfFormatNumber(Extended value, char *out)
{
    // Whole numbers without decimals; others rounded half up at two decimals from their 17
    // significant digits, as the run-time library's fixed format does.
    if (!std::isfinite(value) || std::fabs(value) >= 1e15) {
        // Infinities, NaN and values from 1e15 up must leave here, because the conversion to
        // qint64 below is defined only for values that fit. The text is cut at 40 characters.
        const QByteArray text = frFloat2Str(value, 2).toLatin1();
        const int n = int(std::min<qsizetype>(text.size(), 40));
        std::memcpy(out, text.constData(), size_t(n));
        return n;
    }
    // Below 1e15 a conversion to an integer truncates exactly: no call for trunc or floor.
    const qint64 integral = qint64(value);
    // Minus zero also compares equal to 0 here and is written as "0".
    if (Extended(integral) == value)
        return int(std::to_chars(out, out + 24, integral).ptr - out);
    // Hundredths away from a half: the last digit is plain; at a half the decimal digits decide.
    const Extended scaled = std::fabs(value) * 100;
    if (scaled < 1e12) {
        const qint64 hundredths = qint64(scaled);  // the floor of a positive value
        const Extended whole = Extended(hundredths);
        // Multiplying by 100 can round a value onto a half it does not reach: 2.675 is stored
        // slightly below its name, yet its product is 267.5. Such values go on to the digits
        // below, which give 2.67. Away from a half the product is enough: 1.237 gives 123.7, so
        // 123 plus 1, written as "1.24".
        if (std::fabs(scaled - whole - 0.5) > 1e-6) {
            const qint64 cents = hundredths + (scaled - whole > 0.5 ? 1 : 0);
            char *q = out;
            // Tested before the sign is written, so a tiny negative value does not become "-0.00".
            if (cents == 0) {
                std::memcpy(q, "0.00", 4);
                return 4;
            }
            if (value < 0)
                *q++ = '-';
            const qint64 units = cents / 100;
            const unsigned fraction = unsigned(cents - units * 100);
            // Page coordinates are below 10000: their digits are written here, others by to_chars.
            if (units < 10000) {
                const unsigned u = unsigned(units);
                // The thresholds skip leading zeros, while the remainders by 10 keep the inner
                // ones: 1042 writes 1, 0, 4 and 2.
                if (u >= 1000)
                    *q++ = char('0' + u / 1000);
                if (u >= 100)
                    *q++ = char('0' + u / 100 % 10);
                if (u >= 10)
                    *q++ = char('0' + u / 10 % 10);
                *q++ = char('0' + u % 10);
            } else {
                q = std::to_chars(q, q + 24, units).ptr;
            }
            q[0] = '.';
            q[1] = char('0' + fraction / 10);
            q[2] = char('0' + fraction % 10);
            return int(q + 3 - out);
        }
    }
    char buf[40];
    // Sixteen decimals in scientific form are 17 significant digits. The sign is left out and
    // added at the end, once it is known that the result is not zero.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 16);
    char digits[24];
    int count = 0;
    const char *p = buf;
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits[count++] = *p;
    // From here exponent counts the digits before the decimal point: 1 for 2.67, and -2 for 0.005,
    // whose text is 5.0000000000000001e-03.
    int exponent = 1;
    if (p < res.ptr && *p == 'e') {
        int e = 0;
        // from_chars does not accept a plus sign, so it is stepped over; a minus sign is read as
        // part of the number.
        std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, e);
        exponent += e;
    }
    // The number of digits that survive two decimals. For 2.675 it is 3, and the next digit, 4,
    // rounds down to 2.67. A negative count means that the first digit lies beyond the third
    // decimal, too small to round up.
    const int keep = exponent + 2;
    if (keep < 0) {
        count = 0;
    } else if (keep < count) {
        const bool up = digits[keep] >= '5';
        count = keep;
        if (up) {
            // The carry runs left over nines. When it leaves the front, a 1 is put before the
            // digits and the point moves. For 0.005 keep is 0 and the first digit is 5: the digits
            // become "1" with exponent -1, which is written as "0.01".
            int i = keep - 1;
            while (i >= 0 && digits[i] == '9')
                digits[i--] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                std::memmove(digits + 1, digits, size_t(count));
                digits[0] = '1';
                ++count;
                ++exponent;
            }
        }
    }
    // Trailing zeros are dropped so that a value rounded to nothing ends with count 0; the loops
    // below put back the zeros that are needed.
    while (count > 0 && digits[count - 1] == '0')
        --count;
    char *q = out;
    if (count == 0) {
        std::memcpy(q, "0.00", 4);
        return 4;
    }
    if (value < 0)
        *q++ = '-';
    if (exponent > 0) {
        for (int i = 0; i < exponent; ++i)
            *q++ = i < count ? digits[i] : '0';
    } else {
        *q++ = '0';
    }
    *q++ = '.';
    // An index before the first digit or after the last one stands for a zero; the first case
    // gives the 0 after the point in "0.01".
    for (int f = 0; f < 2; ++f) {
        const int i = exponent + f;
        *q++ = i >= 0 && i < count ? digits[i] : '0';
    }
    return int(q - out);
}

// A cache with one candidate slot for each value: the top 10 bits of the product choose one of
// 1024 slots, and another value falling on the same slot replaces what was there. The bit patterns
// are compared, so a hit returns exactly the text made for that value. Length 0 marks an unused
// slot.
int TfrxPDFNumberTexts::Format(Extended value, char *out)
{
    const quint64 bits = std::bit_cast<quint64>(value);
    Slot &slot = slots_[size_t((bits * 0x9E3779B97F4A7C15ull) >> 54)];
    if (slot.Length != 0 && slot.Bits == bits) {
        // The whole slot is copied, a fixed size being cheaper than a variable one. So out must
        // have room for all of slot.Text, and the bytes after the returned length mean nothing.
        std::memcpy(out, slot.Text, sizeof slot.Text);
        return slot.Length;
    }
    const int n = PdfFormatNumber(value, out);
    // A longer text is still returned to the caller, but leaves the slot as it was.
    if (n <= int(sizeof slot.Text)) {
        slot.Bits = bits;
        std::memcpy(slot.Text, out, size_t(n));
        slot.Length = quint8(n);
    }
    return n;
}

// Makes room for count more bytes and keeps what is written. Doubling keeps the copying rare: a
// full buffer of 1024 asked for 48 more grows to 2048, while a request larger than the doubled
// size is met exactly. Pointers obtained from the buffer earlier are invalid afterwards.
void TfrxPDFOps::Grow(size_t count)
{
    const size_t capacity = std::max({capacity_ * 2, size_ + count, size_t(1024)});
    auto data = std::make_unique<char[]>(capacity);
    if (size_ > 0)
        std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
}

namespace {

QByteArray Num(Extended value)
{
    char buf[48];
    return QByteArray(buf, PdfFormatNumber(value, buf));
}

// Operators built up in one buffer; literals are copied by their known length.
class Ops
{
public:
    Ops(TfrxPDFOps &buffer, TfrxPDFNumberTexts &numbers) : b_(buffer), numbers_(numbers) {}
    Ops &operator<<(Extended value)
    {
        // 48 bytes are reserved before the length is known, because a cached text is copied at
        // full slot size; Commit then counts only the characters that belong to the number.
        b_.Commit(size_t(numbers_.Format(value, b_.Room(48))));
        return *this;
    }
    // Without this overload an int would be ambiguous, converting equally well to Extended and to
    // char.
    Ops &operator<<(int value) { return *this << Extended(value); }
    template <size_t N>
    Ops &operator<<(const char (&text)[N])
    {
        // N counts the literal's terminating zero, which must not reach the content stream.
        std::memcpy(b_.Room(N - 1), text, N - 1);
        b_.Commit(N - 1);
        return *this;
    }
    Ops &operator<<(const QByteArray &text)
    {
        b_.Append(text.constData(), size_t(text.size()));
        return *this;
    }
    Ops &operator<<(char c)
    {
        b_.Append(c);
        return *this;
    }

private:
    TfrxPDFOps &b_;
    TfrxPDFNumberTexts &numbers_;
};

// Two numbers as a point.
QByteArray Pt(Extended x, Extended y)
{
    return Num(x) + ' ' + Num(y);
}

// Guards the PDF fonts and their shapers between exports on different threads.
std::mutex &PdfUnitMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The text layout's lock, then the unit's; released in the same order.
class TextOutputLocks
{
public:
    explicit TextOutputLocks(TfrxDrawText *dt) : dt_(dt)
    {
        dt_->Lock();
        try {
            PdfUnitMutex().lock();
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the first
            // lock has to be released here.
            dt_->Unlock();
            throw;
        }
    }
    ~TextOutputLocks()
    {
        dt_->Unlock();
        PdfUnitMutex().unlock();
    }
    TextOutputLocks(const TextOutputLocks &) = delete;
    TextOutputLocks &operator=(const TextOutputLocks &) = delete;

private:
    TfrxDrawText *dt_;
};

// A cosine or sine that is zero only in theory is written as 0.
Extended Trig(Extended value)
{
    // The cosine of 90 degrees comes out near 6e-17; as a true zero it is written as "0" instead
    // of "0.00".
    return std::fabs(value) < 1e-9 ? 0 : value;
}

// Glyph codes as a hexadecimal string's digits, four a glyph.
QByteArray GlyphHex(const QString &glyphs)
{
    // Code 65 becomes "0041". The array starts uninitialized, and the loop fills it exactly, four
    // digits for each UTF-16 unit.
    static const char digits[] = "0123456789ABCDEF";
    QByteArray hex(glyphs.size() * 4, Qt::Uninitialized);
    char *p = hex.data();
    for (QChar g : glyphs) {
        const char16_t u = g.unicode();
        *p++ = digits[(u >> 12) & 15];
        *p++ = digits[(u >> 8) & 15];
        *p++ = digits[(u >> 4) & 15];
        *p++ = digits[u & 15];
    }
    return hex;
}

// The page colour's own conversion: 0, 1, or "0." and two digits of component x 100 div 256.
QByteArray PdfColor(TColor color)
{
    // The lowest byte is red, then green, then blue. The division cuts off: 128 gives "0.50", 5
    // gives "0.01" and 254 gives "0.99". GetPDFColor divides by 255 and rounds, so the two can
    // differ in the last digit.
    const TColor rgb = ColorToRGB(color);
    QByteArray out;
    for (int shift : {0, 8, 16}) {
        const int c = (rgb >> shift) & 0xFF;
        if (!out.isEmpty())
            out += ' ';
        if (c == 0)
            out += '0';
        else if (c == 255)
            out += '1';
        else
            out += "0." + QByteArray::number(c * 100 / 256).rightJustified(2, '0');
    }
    return out;
}

void PdfSetLineWidth(TStream *s, Extended width) { TfrxPDFExport::WriteLn(s, Num(width) + " w"); }
void PdfSetLineColor(TStream *s, TColor color) { TfrxPDFExport::WriteLn(s, PdfColor(color) + " RG"); }
void PdfSetColor(TStream *s, TColor color) { TfrxPDFExport::WriteLn(s, PdfColor(color) + " rg"); }
void PdfPoint(TStream *s, Extended x, Extended y, const char *op) { TfrxPDFExport::WriteLn(s, Pt(x, y) + op); }
void PdfMove(TStream *s, Extended x, Extended y) { PdfPoint(s, x, y, " m"); }
void PdfLine(TStream *s, Extended x, Extended y) { PdfPoint(s, x, y, " l"); }
void PdfFill(TStream *s) { TfrxPDFExport::WriteLn(s, "B"); }

// PdfFill writes "B", which strokes as well as fills, so the line gets the fill's colour and width
// 0, the thinnest line the device can draw.
void PdfFillRect(TStream *s, Extended l, Extended b, Extended r, Extended t, TColor color)
{
    PdfSetLineWidth(s, 0);
    PdfSetLineColor(s, color);
    PdfSetColor(s, color);
    PdfMove(s, l, b);
    PdfLine(s, r, b);
    PdfLine(s, r, t);
    PdfLine(s, l, t);
    PdfFill(s);
}

// Whether lines of the style are drawn dashed; all others are drawn solid.
bool Dashed(int style)
{
    return style == fsDash || style == fsDot || style == fsDashDot || style == fsDashDotDot;
}

// Whether two sides are drawn with the same dash (its lengths follow the width).
bool SameDash(const TfrxFrameLine &a, const TfrxFrameLine &b)
{
    // Two undashed sides match whatever their widths, since "[] 0 d" holds no lengths; dashed ones
    // must agree in style and width.
    if (!Dashed(a.Style()) && !Dashed(b.Style()))
        return true;
    return a.Style() == b.Style() && a.Width() == b.Width();
}

} // namespace

// ---- colours, dashes, frames -----------------------------------------------------------------

QByteArray TfrxPDFExport::GetPDFColor(TColor color)
{
    // Shared texts: the commonest colours cost no allocation.
    static const QByteArray black = "0 0 0", white = "1 1 1";
    if (color == 0)
        return black;
    if (color == 0xFFFFFF)
        return white;
    if (color == LastColor)
        return LastColorText;
    // System colours resolve through the platform; anything else is taken by its low bytes.
    const TColor rgb = (color & clSystemColor) ? ColorToRGB(color) : color;
    const QByteArray text = Num((rgb & 0xFF) / 255.0) + ' ' + Num(((rgb >> 8) & 0xFF) / 255.0) + ' '
                          + Num(((rgb >> 16) & 0xFF) / 255.0);
    // The colour and its text must change together, because the test above trusts the pair.
    LastColor = color;
    LastColorText = text;
    return text;
}

// Dash and gap lengths are 6 and 2 times the width, so a wider line keeps its pattern. With width
// 1 a dot line gives "[2 6 ] 0 d", 2 drawn and 6 left out; the single number of fsDash serves for
// both the dash and the gap.
QByteArray TfrxPDFExport::DashText(int style, Extended width)
{
    static const QByteArray solid = "[] 0 d";
    if (!Dashed(style))
        return solid;
    const QByteArray d6 = Num(6 * width) + ' ', d2 = Num(2 * width) + ' ';
    switch (style) {
    case fsDash:
        return '[' + d6 + "] 0 d";
    case fsDot:
        return '[' + d2 + d6 + "] 0 d";
    case fsDashDot:
        return '[' + d6 + d6 + d2 + d6 + "] 0 d";
    case fsDashDotDot:
        return '[' + d6 + d6 + d2 + d6 + d2 + d6 + "] 0 d";
    default:
        return "[] 0 d";
    }
}

// Draws the sides chosen in Typ as separate strokes. The coordinates come already converted for
// the page, with y1 for the top side and y2 for the bottom one. The operators are appended to out
// and leave their colour, dash and width set. A frame without sides or with colour clNone writes
// nothing.
void TfrxPDFExport::FrameLines(TfrxPDFOps &out, TfrxFrame *frame, Extended x1, Extended y1, Extended x2,
                               Extended y2)
{
    if (frame->Typ().IsEmpty() || frame->Color() == clNone)
        return;
    Ops o(out, FNumberTexts);
    o << GetPDFColor(frame->Color()) << " RG\r\n";
    // Each edge's number is formatted once and the four corners made from them; a corner is copied
    // as a whole block (its buffer is that large) into room reserved for every side that uses it.
    // A side writes its colour, dash and width only where they differ from the side written before
    // it in this frame (the first writes all three); their texts are made again only where they
    // change, from frame to frame too.
    struct Text
    {
        // A corner copies 48 bytes twice, the second time after the first number and a space. With
        // the longest number, 40 characters, the copy ends at 40 + 1 + 48 = 89, inside the 96.
        char Bytes[96];
        size_t Length = 0;
    };
    Text nx1, ny1, nx2, ny2;
    for (auto [value, text] : {std::pair{x1, &nx1}, {y1, &ny1}, {x2, &nx2}, {y2, &ny2}})
        text->Length = size_t(FNumberTexts.Format(value, text->Bytes));
    const auto corner = [](const Text &x, const Text &y) {
        Text t;
        // Fixed 48 byte copies carry leftovers after the number; the space and the second number
        // overwrite them, and Length leaves out the rest.
        std::memcpy(t.Bytes, x.Bytes, 48);
        t.Bytes[x.Length] = ' ';
        std::memcpy(t.Bytes + x.Length + 1, y.Bytes, 48);
        t.Length = x.Length + 1 + y.Length;
        return t;
    };
    const Text c11 = corner(nx1, ny1), c21 = corner(nx2, ny1), c22 = corner(nx2, ny2), c12 = corner(nx1, ny2);
    struct Side
    {
        TfrxFrameType Type;
        TfrxFrameLine *Line;
        const Text *From, *To;
    };
    // The array's order is the drawing order, and each side compares itself with the one drawn
    // before it. Horizontal sides run from x1 to x2, vertical ones from y1 to y2.
    const Side sides[] = {{ftTop, frame->TopLine(), &c11, &c21},
                          {ftRight, frame->RightLine(), &c21, &c22},
                          {ftBottom, frame->BottomLine(), &c12, &c22},
                          {ftLeft, frame->LeftLine(), &c11, &c12}};
    const TfrxFrameLine *written = nullptr;
    for (const Side &side : sides) {
        if (!frame->Typ().Contains(side.Type))
            continue;
        const TfrxFrameLine *line = side.Line;
        const bool colour = !written || line->Color() != written->Color();
        const bool dash = !written || !SameDash(*line, *written);
        const bool width = !written || line->Width() != written->Width();
        written = line;
        if (colour || dash || width) {
            FramePrefix &prefix = FFramePrefix;
            // The prefix holds three pieces in one text: colour up to DashAt, dash up to WidthAt,
            // width to the end. It outlives the call, so frames with equal lines reuse it. The
            // tests above decide which pieces are written, so the prefix must be complete even
            // when one piece is needed.
            if (!prefix.Valid || line->Color() != prefix.Color || line->Style() != prefix.Style
                || line->Width() != prefix.Width) {
                prefix.Color = line->Color();
                prefix.Style = line->Style();
                prefix.Width = line->Width();
                char widthText[48];
                const int widthLength = PdfFormatNumber(prefix.Width * 0.75, widthText);
                prefix.Text = GetPDFColor(prefix.Color) + " RG\r\n";
                prefix.DashAt = prefix.Text.size();
                prefix.Text += DashText(prefix.Style, prefix.Width) + "\r\n";
                prefix.WidthAt = prefix.Text.size();
                prefix.Text += QByteArray(widthText, widthLength) + " w\r\n";
                prefix.Valid = true;
            }
            const char *const text = prefix.Text.constData();
            const size_t dashAt = size_t(prefix.DashAt), widthAt = size_t(prefix.WidthAt),
                         end = size_t(prefix.Text.size());
            if (colour)
                out.Append(text, dashAt);
            if (dash)
                out.Append(text + dashAt, widthAt - dashAt);
            if (width)
                out.Append(text + widthAt, end - widthAt);
        }
        // Two copies of 96 bytes with 4 and 7 bytes of operators reach at most 203 bytes, below
        // the 208 reserved. Commit then counts only the real text, so the next side overwrites the
        // leftovers.
        const size_t need = sizeof side.From->Bytes * 2 + 16;
        char *const begin = out.Room(need);
        char *p = begin;
        std::memcpy(p, side.From->Bytes, sizeof side.From->Bytes);
        p += side.From->Length;
        std::memcpy(p, " m\r\n", 4);
        p += 4;
        std::memcpy(p, side.To->Bytes, sizeof side.To->Bytes);
        p += side.To->Length;
        std::memcpy(p, " l\r\nS\r\n", 7);
        p += 7;
        out.Commit(size_t(p - begin));
    }
}

// ---- dispatch --------------------------------------------------------------------------------

void TfrxPDFExport::AddObject(TfrxView *view)
{
    AddLink(view);
    if (!PageContent)
        return;
    if (view->InheritsFrom(TfrxCustomMemoView::StaticClass())) {
        auto *memo = static_cast<TfrxCustomMemoView *>(view);
        // A memo with another brush, or with HTML tags to interpret, is not written as text; it
        // falls through to the picture at the end. A memo that allows tags but contains no "<"
        // still goes out as text.
        const bool brushOk = memo->BrushStyle() == bsSolid || memo->BrushStyle() == bsClear;
        const bool html = memo->AllowHTMLTags && HTMLTags && memo->Text().contains(QLatin1Char('<'));
        if (brushOk && !html) {
            AddMemo(memo);
            return;
        }
    }
    if (auto *line = dynamic_cast<TfrxCustomLineView *>(view)) {
        AddLine(line);
        return;
    }
    if (auto *shape = dynamic_cast<TfrxShapeView *>(view)) {
        // AddShape returns false for a kind it has no path for; the shape then goes on to
        // AddPicture below.
        if (AddShape(shape))
            return;
    } else if (auto *box = dynamic_cast<TfrxCheckBoxView *>(view)) {
        AddCheckBox(box);
        return;
    }
    // Views without an area are skipped here, and the view named "_pagebackground" is drawn only
    // when the Background option is on.
    if (view->Width() > 0 && view->Height() > 0 && (view->Name() != QLatin1String("_pagebackground") || Background))
        AddPicture(view);
}

// ---- memo text -------------------------------------------------------------------------------

void TfrxPDFExport::AddMemo(TfrxCustomMemoView *memo)
{
    TfrxPDFOps &buffer = FMemoOps;
    buffer.Clear();
    Ops o(buffer, FNumberTexts);
    TfrxFrame *frame = memo->Frame();
    const Extended l = memo->AbsLeft(), t = memo->AbsTop(), W = memo->Width(), H = memo->Height();
    const Extended fw = frame->Width();
    // "q" saves the graphics state until the closing "Q", so clip, rotation, colours and spacing
    // end with this memo. The clip reaches one frame width beyond the box on each side, otherwise
    // the frame's outer half would be cut away. "re" is given the bottom edge because its height
    // counts upwards.
    o << "q\r\n" << X(l - fw) << ' ' << Y(t + H + fw) << ' ' << (2 * fw + W) * 0.75 << ' ' << (2 * fw + H) * 0.75
      << " re\r\nW\r\nn\r\n";

    const Extended sw = frame->ShadowWidth();
    const Extended boxW = W - sw, boxH = H - sw;
    const Extended x1 = X(l), y1 = Y(t);
    Extended x2 = X(l + W), y2 = Y(t + H), w = W * 0.75, h = H * 0.75;
    // The shadow takes its room from the box, and fill and frame shrink with it. With W 100 and a
    // shadow of 4 the box is 96 wide, the right bar covers 96 to 100 and the bottom bar 4 to 100,
    // which leaves the offset corners free.
    if (frame->DropShadow()) {
        w = boxW * 0.75;
        h = boxH * 0.75;
        x2 = X(l + boxW);
        y2 = Y(t + boxH);
        const QByteArray c = GetPDFColor(frame->ShadowColor());
        o << c << " rg\r\n" << c << " RG\r\n" << X(l + boxW) << ' ' << Y(t + boxH + sw) << ' ' << sw * 0.75 << ' '
          << boxH * 0.75 << " re\r\nB\r\n" << X(l + sw) << ' ' << Y(t + boxH + sw) << ' ' << boxW * 0.75 << ' '
          << sw * 0.75 << " re\r\nB\r\n";
    }

    {
        TfrxHighlight *highlight = memo->Highlight();
        // The highlight is put on the memo itself before the layout, so measuring, fill and text
        // all use its font and colour.
        if (highlight->Active && highlight->Font()) {
            memo->SetFont(highlight->Font());
            memo->SetColor(highlight->Color);
        }
        TFont *font = memo->Font();

        // The lines as the engine measured them.
        const MemoText &text = LayOutMemoText(memo, font, memo->LayoutArea());
        const Extended lh = text.LineHeight;

        if (memo->Color() != clNone)
            o << GetPDFColor(memo->Color()) << " rg\r\n" << x1 << ' ' << y2 << ' ' << w << ' ' << h << " re\r\nf\r\n";
        FrameLines(buffer, frame, x1, y1, x2, y2);

        const int rotation = memo->Rotation();
        // For angles within 45 degrees of 90 or 270, both ends included, the text runs along the
        // box's height, so width and height change places in the placement below.
        const bool swapped = (rotation >= 45 && rotation <= 135) || (rotation >= 225 && rotation <= 315);
        if (rotation > 0) {
            const Extended a = rotation * M_PI / 180;
            const Extended c = Trig(std::cos(a)), sn = Trig(std::sin(a));
            Extended cx, cy;
            // The origin moves to the point around which the rotated lines are placed: the box's
            // centre for right angles, otherwise half the extents of the rotated box from its
            // corner. With W 100 and H 20 at 30 degrees cx is l + (86.6 + 10) / 2, about l + 48.3.
            if (rotation == 90 || rotation == 180 || rotation == 270) {
                cx = l + W / 2;
                cy = t + H / 2;
            } else {
                const Extended q3 = swapped ? H : W, q4 = swapped ? W : H;
                cx = l + (q3 * c + q4 * sn) / 2;
                cy = t + (q3 * sn + q4 * c) / 2;
            }
            // At 90 degrees the matrix is "0 1 -1 0" and the centre. It stays in force until the
            // "Q", so what follows is drawn in the turned system.
            o << c << ' ' << sn << ' ' << Trig(-sn) << ' ' << c << ' ' << X(cx) << ' ' << Y(cy) << " cm\r\n";
        }

        // A line height of 0 would give no end of underlines.
        if (memo->Underlines && lh > 0) {
            // Only whole lines are ruled: a height of 50 with a line height of 15 gives 3.
            const qint64 m = qint64(std::trunc(H / lh));
            const QByteArray colour = GetPDFColor(frame->Color());
            for (qint64 k = 1; k <= m; ++k) {
                const Extended yk = Y(t + memo->GapY + 1 + k * lh);
                o << colour << " RG\r\n" << fw * 0.75 << " w\r\n" << x1 << ' ' << yk << " m\r\n" << x2 << ' ' << yk
                  << " l\r\nS\r\n";
            }
        }

        const int n = int(text.Lines.size());
        if (n > 0) {
            const bool simBold = text.Simulated && font->Style().Contains(fsBold);
            const bool simItalic = text.Simulated && font->Style().Contains(fsItalic);
            const int size = font->Size();
            // Font, fill colour and spacing are text and graphics state, not part of one text
            // object, so writing them once serves all the lines that follow.
            o << text.FontOperators;
            const QByteArray &tc = text.TextColor;
            const Extended cs = memo->CharSpacing * 0.75;
            // A line's width includes the spacing after its last glyph. Right alignment moves the
            // line by that one spacing, so that the last glyph itself reaches the edge.
            const Extended e = memo->HAlign == haRight ? cs : 0;
            const Extended p3 = swapped ? boxH : boxW, p4 = swapped ? boxW : boxH;
            for (int i = 0; i < n; ++i) {
                const MemoTextLine &line = text.Lines[size_t(i)];
                // An empty line draws nothing but keeps its index, so the lines after it stay at
                // their height.
                if (line.Empty)
                    continue;
                const Extended lw = line.Width;
                const Extended indent = i == 0 ? memo->ParagraphGap : 0;
                Extended x, y;
                if (rotation <= 0) {
                    // Without rotation the position is computed in report pixels from the box's
                    // top left corner and converted last. The indent belongs to the memo's first
                    // line alone, and takes its width from the room used for alignment.
                    const Extended lft = l + memo->GapX + 0.01 * size + memo->GapX / 2 + indent;
                    const Extended avail = boxW - 2 * memo->GapX - indent;
                    Extended xr = lft;
                    if (memo->HAlign == haRight)
                        xr = lft + avail - lw;
                    else if (memo->HAlign == haCenter)
                        xr = lft + (avail - lw) / 2;
                    x = X(xr) + e;
                    const Extended tp = t + memo->GapY - 0.1 * size;
                    const Extended availH = boxH - 2 * memo->GapY;
                    Extended yr;
                    // yr is the baseline, and the first one lies a whole line height down. With 3
                    // lines of 15 in 60 pixels, bottom alignment puts the first at 30 and the last
                    // at 60 below tp, and centring puts the first at 7.5 + 15 = 22.5.
                    if (memo->VAlign == vaBottom)
                        yr = tp + availH - (n - i - 1) * lh;
                    else if (memo->VAlign == vaCenter)
                        yr = tp + (availH - n * lh) / 2 + (i + 1) * lh;
                    else
                        yr = tp + (i + 1) * lh;
                    y = Y(yr);
                } else {
                    // Rotated lines are placed around the origin set by "cm", from -p3 / 2 to p3 /
                    // 2 along the text. Gaps and paragraph indent are not used here. v counts
                    // downwards as above, hence the minus sign when it becomes a page coordinate.
                    Extended xr = -p3 / 2;
                    if (memo->HAlign == haRight)
                        xr = p3 / 2 - lw;
                    else if (memo->HAlign == haCenter)
                        xr = -lw / 2;
                    x = xr * 0.75 + e;
                    Extended v;
                    if (memo->VAlign == vaBottom)
                        v = p4 / 2 - (n - i - 1) * lh;
                    else if (memo->VAlign == vaCenter)
                        v = -n * lh / 2 + (i + 1) * lh;
                    else
                        v = (i + 1) * lh - p4 / 2;
                    y = -v * 0.75 + 0.4 * size;
                }
                // Present when the glyphs would not read back as the line: a reader then copies
                // and searches this text instead. BDC needs its EMC after the text object, under
                // the same condition.
                if (!line.ActualTextHex.isEmpty())
                    o << "/Span <</ActualText <" << line.ActualTextHex << ">>> BDC\r\n";
                o << "BT\r\n" << x << ' ' << y << " Td\r\n";
                // "Tm" replaces the position set by "Td", so x and y are repeated. The third
                // number leans the glyphs to the right by a third of their height.
                if (simItalic)
                    o << "1 0 0.3333 1 " << x << ' ' << y << " Tm\r\n";
                // Mode 2 fills and strokes the glyphs, and the stroke in the text's colour
                // thickens them: at size 14 it is 0.4 points wide. "0 Tr" returns to plain
                // filling.
                if (simBold)
                    o << "2 Tr " << size / 35.0 << " w " << tc << " RG\r\n";
                o << '<' << line.GlyphHex << "> Tj\r\nET\r\n";
                if (!line.ActualTextHex.isEmpty())
                    o << "EMC\r\n";
                if (simBold)
                    o << "0 Tr\r\n";
                // Underline and strikeout are drawn as lines, since the glyphs do not include
                // them. At size 10 the underline is 0.8 points thick and 1.2 below the baseline,
                // the strikeout 2.8 above it. lw is in report pixels, hence the factor 0.75.
                if (font->Style().Contains(fsUnderline)) {
                    const Extended yu = y - size * 0.12;
                    o << tc << " RG\r\n" << size * 0.08 << " w\r\n" << x << ' ' << yu << " m\r\n" << x + lw * 0.75
                      << ' ' << yu << " l\r\nS\r\n";
                }
                if (font->Style().Contains(fsStrikeOut)) {
                    const Extended ys = y + size * 0.28;
                    o << tc << " RG\r\n" << size * 0.08 << " w\r\n" << x << ' ' << ys << " m\r\n" << x + lw * 0.75
                      << ' ' << ys << " l\r\nS\r\n";
                }
            }
        }
    }
    o << "Q\r\n";
    PageContent->WriteBuffer(buffer.Data(), qint64(buffer.Size()));
}

// Returns the wrapped, shaped lines of a memo, from FMemoTexts when an equal memo was laid out
// before. The key holds what the layout is set up with, so a setting newly passed to the layout
// must be added to the key too, or memos that differ in it would share a result. The reference
// points into FMemoTexts and may end with the next call, which can clear it.
const TfrxPDFExport::MemoText &TfrxPDFExport::LayOutMemoText(TfrxCustomMemoView *memo, TFont *font,
                                                             const TfrxIntRect &box)
{
    // The key is built without the font's name: a copy of a string that the page's other objects
    // and the rebuilding threads share is paid for in atomic counts on memory those threads use
    // too. The name is compared where the rest of the key agrees.
    MemoTextKey key;
    key.FontSize = font->Size();
    key.FontStyle = font->Style().Bits();
    key.FontCharset = font->Charset();
    key.FontColor = font->Color();
    // Each flag has its own bit, so two different sets of options cannot give the same number.
    key.Options = int(memo->WordWrap) | int(memo->AllowHTMLTags) << 1 | int(memo->RTLReading) << 2
                | int(memo->WordBreak) << 3 | int(memo->Clipped) << 4 | int(memo->Wysiwyg) << 5
                | int(memo->UseDefaultCharset) << 6;
    key.Rotation = memo->Rotation();
    key.BoxWidth = box.Right - box.Left;
    key.BoxHeight = box.Bottom - box.Top;
    // The bit patterns make the comparison exact, without any tolerance.
    key.ParagraphGap = std::bit_cast<quint64>(memo->ParagraphGap);
    key.CharSpacing = std::bit_cast<quint64>(memo->CharSpacing);
    key.LineSpacing = std::bit_cast<quint64>(memo->LineSpacing);
    const TWideStrings *source = memo->Memo();
    const int count = source->Count();
    // The lines and the box tell most memos apart; the rest is compared when the hashes agree.
    quint64 hash = (quint64(quint32(key.BoxWidth)) << 32 | quint32(key.BoxHeight)) ^ quint64(key.FontSize) << 20;
    // The hash is stirred before each line, so equal characters broken into lines at other places
    // normally hash apart. The result only finds candidates; the loop below compares them in full.
    for (int i = 0; i < count; ++i)
        hash = frxPDFTextHash(source->Line(i), (hash ^ 0x0A) * 1099511628211ull);
    const auto [from, to] = FMemoTexts.equal_range(hash);
    for (auto it = from; it != to; ++it) {
        const MemoText &known = it->second;
        // Equal hashes prove nothing, so key, font name, line count and then each line must agree
        // before a layout is reused.
        if (!(known.Key == key) || known.FontName != font->Name() || known.Source.size() != size_t(count))
            continue;
        int i = 0;
        while (i < count && known.Source[size_t(i)] == source->Line(i))
            ++i;
        if (i == count)
            return known;
    }

    // A run of texts each of its own stays within bounds: the known ones are let go.
    constexpr size_t MaxMemoTexts = 16384;
    // Clearing comes before the new entry is made, so the entry returned below is not lost.
    if (FMemoTexts.size() >= MaxMemoTexts)
        FMemoTexts.clear();
    MemoText made;
    made.Key = key;
    made.FontName = font->Name();
    made.Source.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        made.Source.push_back(source->Line(i));
    TfrxDrawText *dt = frxDrawText();
    // Held until the return: the layout object is shared, and its wrapped lines are read through a
    // reference down to the last one. A known memo returns above without taking the locks.
    TextOutputLocks locks(dt);
    dt->UseDefaultCharset = memo->UseDefaultCharset;
    dt->SetFont(font);
    dt->SetOptions(memo->WordWrap, memo->AllowHTMLTags, memo->RTLReading, memo->WordBreak, memo->Clipped,
                   memo->Wysiwyg, memo->Rotation());
    dt->SetGaps(memo->ParagraphGap, memo->CharSpacing, memo->LineSpacing);
    dt->SetDimensions(1, 1, 1, box, box);
    // The text goes in after font, options, gaps and dimensions; line height and wrapped lines are
    // read after that.
    dt->SetText(source);
    made.LineHeight = dt->LineHeight();
    const TWideStrings &lines = dt->WrappedLines;
    const int n = lines.Count();
    // A memo without lines registers no font on the page, but its line height is kept for the
    // underlines.
    if (n > 0) {
        made.FontIndex = RegisterFont(font);
        TfrxPDFFont *pdfFont = PageFont(made.FontIndex);
        const int size = font->Size();
        made.Simulated = frxPDFFontNeedsStyleSimulation(font->Name());
        // Memos of a report mostly share a few fonts: their operators are made again only where
        // the font, its size, colour or the spacing differ from the last ones made.
        FontOperatorsKey opsKey{made.FontIndex, size, font->Color() == clNone ? clBlack : font->Color(),
                                std::bit_cast<quint64>(memo->CharSpacing)};
        if (!FFontOperators.Valid || !(FFontOperators.Key == opsKey)) {
            FFontOperators.Key = opsKey;
            FFontOperators.TextColor = GetPDFColor(opsKey.Color);
            QByteArray ops;
            for (QChar c : pdfFont->ResourceName)  // "/F" and a number
                ops += char(c.unicode());
            ops += ' ' + Num(size) + " Tf\r\n" + FFontOperators.TextColor + " rg\r\n";
            const Extended cs = memo->CharSpacing * 0.75;
            // Spacing is left out when it is 0, the value in force at the start: a memo's own
            // spacing ends with its "Q".
            if (cs != 0)
                ops += Num(cs) + " Tc\r\n";
            FFontOperators.Operators = ops;
            FFontOperators.Valid = true;
        }
        made.TextColor = FFontOperators.TextColor;
        made.FontOperators = FFontOperators.Operators;
        dt->SetGaps(0, memo->CharSpacing, memo->LineSpacing);
        made.Lines.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            const QString &line = lines.Line(i);
            // An empty line keeps the entry made by resize, which AddMemo passes over by its Empty
            // flag.
            if (line.isEmpty())
                continue;
            MemoTextLine &out = made.Lines[size_t(i)];
            bool misread = false;
            const QString glyphs = pdfFont->RemapString(line, memo->RTLReading, &misread);
            if (misread) {
                // A PDF text string in UTF-16 must start with the byte order mark: "A" becomes
                // FEFF0041.
                QStringEncoder utf16(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
                out.ActualTextHex = QByteArray(utf16(line)).toHex().toUpper();
            }
            // The line's width as the PDF draws it (its shaped glyphs and the spacing after each), in
            // report pixels.
            out.Width = pdfFont->TextWidth(glyphs) * size / 1000.0 / 0.75 + memo->CharSpacing * glyphs.size();
            out.GlyphHex = GlyphHex(glyphs);
            out.Empty = false;
        }
    }
    return FMemoTexts.emplace(hash, std::move(made))->second;
}

// ---- lines, shapes, check boxes --------------------------------------------------------------

void TfrxPDFExport::AddLine(TfrxCustomLineView *line)
{
    TStream *s = PageContent.get();
    TfrxFrame *frame = line->Frame();
    const Extended l = line->AbsLeft(), t = line->AbsTop();
    const Extended x1 = X(l), y1 = Y(t), x2 = X(l + line->Width()), y2 = Y(t + line->Height());
    WriteLn(s, DashText(frame->Style(), frame->Width()));
    Write(s, GetPDFColor(frame->Color()) + " RG\r\n" + Num(frame->Width() * 0.75) + " w\r\n" + Pt(x1, y1) + " m\r\n"
                 + Pt(x2, y2) + " l\r\nS\r\n");
    if (line->ArrowStart)
        AddArrow(line, x1, y1, x2, y2);
    if (line->ArrowEnd)
        AddArrow(line, x2, y2, x1, y1);
}

// Draws an arrow head with its tip at (xt, yt) on the line towards (xs, ys). It finds the base
// point on that line at the arrow's length from the tip, then the two corners at ArrowWidth to
// each side of it, so the head is twice ArrowWidth wide.
void TfrxPDFExport::AddArrow(TfrxCustomLineView *line, Extended xt, Extended yt, Extended xs, Extended ys)
{
    TStream *s = PageContent.get();
    TfrxFrame *frame = line->Frame();
    const Extended aw = line->ArrowWidth * 0.75, al = line->ArrowLength * 0.75;
    Extended bx, by, c1x, c1y, c2x, c2y;
    if (xt != xs) {
        // The line is y = k * x + b0. Put into the circle of radius al around the tip it gives a
        // quadratic in x, whose two roots are the points at that distance before and behind the
        // tip.
        const Extended k = (yt - ys) / (xt - xs);
        const Extended b0 = (xt * ys - xs * yt) / (xt - xs);
        const Extended qa = k * k + 1, qb = 2 * (k * (b0 - yt) - xt);
        const Extended qc = xt * xt + (b0 - yt) * (b0 - yt) - al * al;
        // Rounding can leave a nearly vertical line's discriminant a little below 0.
        const Extended root = std::sqrt(std::max<Extended>(0, qb * qb - 4 * qa * qc));
        bx = (root - qb) / (2 * qa);
        // The root outside both ends lies beyond the tip, so the other one is taken. With the tip
        // at 10, the far end at 0 on a horizontal line and a length of 3, the first root is 13 and
        // the second 7, which is kept.
        if ((bx > xs && bx > xt) || (bx < xs && bx < xt))
            bx = (-qb - root) / (2 * qa);
        by = k * bx + b0;
        if (yt != ys) {
            // The corners lie at right angles to the line: for slope angle g that direction is
            // (sin g, -cos g).
            const Extended g = std::atan(k);
            c1x = bx + aw * std::sin(g);
            c1y = by - aw * std::cos(g);
            c2x = bx - aw * std::sin(g);
            c2y = by + aw * std::cos(g);
        } else {
            c1x = c2x = bx;
            c1y = by - aw;
            c2y = by + aw;
        }
    } else {
        // A vertical line has no slope to compute with, so the base is found directly, again on
        // the side of the far end.
        bx = xt;
        by = yt - al;
        if ((by > ys && by > yt) || (by < ys && by < yt))
            by = yt + al;
        c1x = bx - aw;
        c2x = bx + aw;
        c1y = c2y = by;
    }
    WriteLn(s, DashText(frame->Style(), frame->Width()));
    WriteLn(s, Pt(c1x, c1y) + " m\r\n" + Pt(xt, yt) + " l\r\n" + Pt(c2x, c2y) + " l");
    // "b" closes the path, fills and strokes it, for which the fill colour is set; "S" strokes the
    // two sides and leaves the base open.
    if (line->ArrowSolid)
        WriteLn(s, "1 j\r\n" + GetPDFColor(frame->Color()) + " rg\r\nb");
    else
        WriteLn(s, "S");
}

// Writes a shape as a path and returns true, or returns false with nothing written for a kind
// outside skRectangle to skDiagonal2. Closed shapes only build their path in the switch and share
// the painting operator at the end; the diagonals stroke themselves and return early.
bool TfrxPDFExport::AddShape(TfrxShapeView *shape)
{
    if (shape->Shape < skRectangle || shape->Shape > skDiagonal2)
        return false;
    TStream *s = PageContent.get();
    TfrxFrame *frame = shape->Frame();
    const Extended l = shape->AbsLeft(), t = shape->AbsTop(), W = shape->Width(), H = shape->Height();
    const QByteArray fc = GetPDFColor(frame->Color()), fwText = Num(frame->Width() * 0.75);
    const QByteArray x1 = Num(X(l)), y1 = Num(Y(t)), x2 = Num(X(l + W)), y2 = Num(Y(t + H));
    const auto P = [this](Extended x, Extended y) { return Pt(X(x), Y(y)); };
    WriteLn(s, DashText(frame->Style(), frame->Width()));
    switch (shape->Shape) {
    case skRectangle:
        // "re" takes the lower left corner with width and height, so y2 is used here and not y1.
        Write(s, fc + " RG\r\n" + fwText + " w\r\n" + GetPDFColor(shape->Color()) + " rg\r\n" + x1 + ' ' + y2
                     + " \r\n" + Num(W * 0.75) + ' ' + Num(H * 0.75) + " re\r\n");
        break;
    case skRoundRectangle: {
        WriteLn(s, fc + " RG");
        WriteLn(s, fwText + " w");
        WriteLn(s, GetPDFColor(shape->Color()) + " rg");
        // Curve 0 stands for a radius of 7.48, the same as Curve 2; other values give 3.74 each.
        // The control points lie half a radius from the box's corner. The path starts at the lower
        // left and runs along the bottom, up the right side, back along the top and down the left.
        const Extended r = shape->Curve == 0 ? 7.48 : shape->Curve * 3.74, c = r / 2;
        const Extended R = l + W, B = t + H;
        WriteLn(s, P(l + r, B) + " m");
        WriteLn(s, P(R - r, B) + " l");
        WriteLn(s, P(R - c, B) + ' ' + P(R, B - c) + ' ' + P(R, B - r) + " c");
        WriteLn(s, P(R, t + r) + " l");
        WriteLn(s, P(R, t + c) + ' ' + P(R - c, t) + ' ' + P(R - r, t) + " c");
        WriteLn(s, P(l + r, t) + " l");
        WriteLn(s, P(l + c, t) + ' ' + P(l, t + c) + ' ' + P(l, t + r) + " c");
        WriteLn(s, P(l, B - r) + " l");
        WriteLn(s, P(l, B - c) + ' ' + P(l + c, B) + ' ' + P(l + r, B) + " c");
        break;
    }
    case skEllipse: {
        WriteLn(s, fc + " RG\r\n" + fwText + " w\r\n" + GetPDFColor(shape->Color()) + " rg");
        // Four curves, one for each quarter, starting at the right and going through the bottom,
        // the left and the top. Measured from the left or top edge, the control points lie at 1
        // plus and 1 minus 0.5522847498 radii: for W 100 at about 77.6 and 22.4.
        const Extended a = W / 2, b = H / 2, k1 = 1.5522847498, k2 = 0.4477152502;
        WriteLn(s, P(l + 2 * a, t + b) + " m");
        WriteLn(s, P(l + 2 * a, t + k1 * b) + ' ' + P(l + k1 * a, t + 2 * b) + ' ' + P(l + a, t + 2 * b) + " c");
        WriteLn(s, P(l + k2 * a, t + 2 * b) + ' ' + P(l, t + k1 * b) + ' ' + P(l, t + b) + " c");
        WriteLn(s, P(l, t + k2 * b) + ' ' + P(l + k2 * a, t) + ' ' + P(l + a, t) + " c");
        WriteLn(s, P(l + k1 * a, t) + ' ' + P(l + 2 * a, t + k2 * b) + ' ' + P(l + 2 * a, t + b) + " c");
        break;
    }
    case skTriangle:
        WriteLn(s, fc + " RG\r\n" + fwText + " w\r\n" + GetPDFColor(shape->Color()) + " rg");
        WriteLn(s, P(l + W / 2, t) + " m " + P(l + W, t + H) + " l " + P(l, t + H) + " l " + P(l + W / 2, t) + " l");
        break;
    case skDiamond:
        WriteLn(s, fc + " RG\r\n" + fwText + " w\r\n" + GetPDFColor(shape->Color()) + " rg");
        WriteLn(s, P(l + W / 2, t) + " m " + P(l + W, t + H / 2) + " l " + P(l + W / 2, t + H) + " l "
                       + P(l, t + H / 2) + " l " + P(l + W / 2, t) + " l");
        break;
    case skDiagonal1:
        Write(s, fc + " RG\r\n" + fwText + " w\r\n" + x1 + ' ' + y2 + " m\r\n" + x2 + ' ' + y1 + " l\r\nS\r\n");
        return true;
    case skDiagonal2:
        Write(s, fc + " RG\r\n" + fwText + " w\r\n" + x1 + ' ' + y1 + " m\r\n" + x2 + ' ' + y2 + " l\r\nS\r\n");
        return true;
    }
    // A shape without a colour is only outlined; "B" fills and strokes it.
    Write(s, shape->Color() == clNone ? "S\r\n" : "B\r\n");
    return true;
}

// Draws the tick as two strokes through three points. In a box of 24 by 28 they are (3, 14), (8,
// 21) and (18, 4) from the upper left corner. An unchecked box writes nothing, its frame included.
void TfrxPDFExport::AddCheckBox(TfrxCheckBoxView *box)
{
    if (!box->Checked)
        return;
    TStream *s = PageContent.get();
    TfrxFrame *frame = box->Frame();
    const Extended l = box->AbsLeft(), t = box->AbsTop(), W = box->Width(), H = box->Height();
    const auto P = [this](Extended x, Extended y) { return Pt(X(x), Y(y)); };
    WriteLn(s, "[] 0 d");
    WriteLn(s, GetPDFColor(frame->Color()) + " RG\r\n" + Num(frame->Width() * 2 * 0.75) + " w\r\n"
                   + GetPDFColor(box->Color()) + " rg");
    WriteLn(s, P(l + W / 8, t + H / 2) + " m " + P(l + W / 3, t + H - H / 4) + " l " + P(l + W - W / 4, t + H / 7)
                   + " l ");
    // The frame is drawn only when all four sides are set, and its lower side lies 3 above the
    // box's bottom. It joins the tick's path, so one operator paints both.
    const TfrxFrameTypes typ = frame->Typ();
    if (typ.Contains(ftLeft) && typ.Contains(ftRight) && typ.Contains(ftTop) && typ.Contains(ftBottom))
        WriteLn(s, P(l, t) + " m " + P(l + W, t) + " l " + P(l + W, t + H - 3) + " l " + P(l, t + H - 3) + " l "
                       + P(l, t) + " l");
    Write(s, box->Color() == clNone ? "S\r\n" : "B\r\n");
}

// ---- pictures --------------------------------------------------------------------------------

void TfrxPDFExport::GetStreamHash(TfrxPDFXObjectHash &digest, TStream *stream)
{
    TCryptoMD5 md5;
    md5.Push(stream);
    md5.GetDigest(digest.data(), int(digest.size()));
}

// Returns the position in PictureTable, which is also the number in the picture's "/Im" name, or
// -1 when the hash is not there.
int TfrxPDFExport::FindXObject(const TfrxPDFXObjectHash &hash) const
{
    for (size_t k = 0; k < PictureTable.size(); ++k)
        if (PictureTable[k].Hash == hash)
            return int(k);
    return -1;
}

int TfrxPDFExport::AddXObject(int objectNumber, const TfrxPDFXObjectHash &hash)
{
    PictureTable.push_back(TfrxPDFXObject{objectNumber, hash});
    return int(PictureTable.size()) - 1;
}

// The entries are blanked, not removed. The table keeps its length, so pictures added later get
// new indexes and their "/Im" names do not repeat earlier ones.
void TfrxPDFExport::ClearXObject()
{
    for (TfrxPDFXObject &entry : PictureTable)
        entry = TfrxPDFXObject{};
}

// Returns the JPEG of the bitmap with its hash, from the kept pictures when quality and pixels are
// equal. Since the same pixels give the same bytes and hash, AddPicture can recognise a repeated
// picture in its table.
TfrxPDFExport::EncodedPicture TfrxPDFExport::EncodePicture(TBitmap &bitmap, int quality)
{
    const QImage &pixels = bitmap.Image();
    for (const EncodedPicture &known : FEncodedPictures)
        if (known.Quality == quality && known.Pixels == pixels)
            return known;
    EncodedPicture made;
    made.Jpeg = EncodeJpeg(bitmap, quality);
    {
        TMemoryStream bytes;
        bytes.WriteBuffer(made.Jpeg);
        GetStreamHash(made.Hash, &bytes);
    }
    made.Quality = quality;
    made.Pixels = pixels;
    // What is kept stays small beside the pages: the oldest pictures go first, and one larger than
    // all that may be kept is not kept.
    constexpr qsizetype MaxKeptBytes = 8 << 20;
    const auto sizeOf = [](const EncodedPicture &p) { return p.Pixels.sizeInBytes() + p.Jpeg.size(); };
    if (sizeOf(made) <= MaxKeptBytes) {
        // Stops at the latest when the list is empty, because the new picture alone fits. This
        // needs FEncodedPictureBytes to stay the exact sum of the kept sizes, so both change
        // together.
        while (FEncodedPictureBytes + sizeOf(made) > MaxKeptBytes) {
            FEncodedPictureBytes -= sizeOf(FEncodedPictures.front());
            FEncodedPictures.pop_front();
        }
        FEncodedPictureBytes += sizeOf(made);
        FEncodedPictures.push_back(made);
    }
    return made;
}

// Draws the view into a bitmap, stores it as an image object unless the table already has it, and
// places it on the page. The frame is left out of the bitmap and drawn afterwards as lines, which
// keeps it sharp at any zoom.
void TfrxPDFExport::AddPicture(TfrxView *view)
{
    TfrxFrame *frame = view->Frame();
    const Extended frameWidth = frame->Width();
    const bool frameTaken = frameWidth > 0;
    // The bitmap holds no frame; the view gets its frame back however this ends.
    struct FrameRestore
    {
        TfrxFrame *Frame;
        Extended Width;
        bool Active;
        ~FrameRestore()
        {
            if (Active)
                Frame->SetWidth(Width);
        }
    } restore{frame, frameWidth, frameTaken};
    if (frameTaken)
        frame->SetWidth(0);

    const Extended l = view->AbsLeft(), t = view->AbsTop(), W = view->Width(), H = view->Height();
    const TfrxRect real = view->GetRealBounds();
    const Extended dw = real.Right - real.Left, dh = real.Bottom - real.Top;
    Extended dX = 0, dY = 0;
    // What a view draws can reach beyond its own box, and dX and dY tell how far to the left and
    // above. With W 100 and a drawn width of 120, equal right edges put all 20 on the left;
    // otherwise it is taken as centred, 10 on each side.
    if (dw != W && l != real.Left)
        dX = real.Right == l + W ? dw - W : (dw - W) / 2;
    if (dh != H && t != real.Top)
        dY = real.Bottom == t + H ? dh - H : (dh - H) / 2;

    const bool memo = dynamic_cast<TfrxCustomMemoView *>(view) != nullptr;
    const bool brushOk = view->BrushStyle() == bsSolid || view->BrushStyle() == bsClear;
    // More bitmap pixels for each report pixel make a sharper and larger picture. Memos get 3 in
    // any case if their brush is solid or clear. A bar code outside print optimisation gets 2 and
    // starts 2 bitmap pixels further right.
    int scale = (PrintOptimized || memo) && brushOk ? 3 : 1;
    int extra = 0;
    const bool barCode = view->ClassName() == QLatin1String("TfrxBarCodeView");
    if (barCode && !PrintOptimized) {
        scale = 2;
        extra = 2;
    }

    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    // One more report pixel in each direction, so rounding does not cut the right and lower edges:
    // a width of 50 at scale 3 makes 153 pixels.
    bitmap.SetSize(int(Round(scale * dw)) + scale, int(Round(scale * dh)) + scale);
    try {
        // The offsets move the upper left of what is drawn, overhang included, to the bitmap's
        // origin.
        view->Draw(bitmap.Canvas(), scale, scale, extra - Round((l - dX) * scale), -Round((t - dY) * scale));
    } catch (const std::exception &) {
        // What the view drew before it failed is used.
    }

    const bool vector = dynamic_cast<TfrxCustomLineView *>(view) || dynamic_cast<TfrxShapeView *>(view);
    // Bar codes, lines and shapes have hard edges on which JPEG losses show, so they get the
    // higher quality.
    const EncodedPicture encoded = EncodePicture(bitmap, barCode || vector ? 95 : 90);
    const QByteArray &jpeg = encoded.Jpeg;
    const TfrxPDFXObjectHash &hash = encoded.Hash;
    int index = FindXObject(hash);
    // A new picture is written to the output as an object of its own at once, while the page's
    // operators are still collected in PageContent. The two streams must stay apart, since an
    // object cannot stand inside the page's content.
    if (index < 0) {
        const int number = UpdateXRef();
        index = AddXObject(number, hash);
        WriteLn(OutputStream, ObjNumber(number));
        WriteLn(OutputStream, "<<");
        WriteLn(OutputStream, "/Type /XObject");
        WriteLn(OutputStream, "/Subtype /Image");
        WriteLn(OutputStream, "/ColorSpace /DeviceRGB");
        WriteLn(OutputStream, "/BitsPerComponent 8");
        WriteLn(OutputStream, "/Filter /DCTDecode");
        WriteLn(OutputStream, "/Width " + QByteArray::number(bitmap.Width()));
        WriteLn(OutputStream, "/Height " + QByteArray::number(bitmap.Height()));
        // The length is that of the plain JPEG, so StreamBytes has to return as many bytes as it
        // is given.
        WriteLn(OutputStream, "/Length " + QByteArray::number(jpeg.size()));
        WriteLn(OutputStream, ">>");
        Write(OutputStream, "stream\r\n" + StreamBytes(jpeg, number) + "\r\nendstream\r\n");
        WriteLn(OutputStream, "endobj");
    }
    // Each index is listed once, however often the page draws the picture.
    if (!PagePictureUses.contains(index))
        PagePictureUses.append(index);
    TStream *s = PageContent.get();
    WriteLn(s, "q");
    // An image fills the unit square, so the matrix stretches it to the drawn size and moves its
    // lower left corner into place; that is why dh is added to the top. "q" and "Q" keep the
    // matrix from what follows.
    WriteLn(s, Num(dw * 0.75) + " 0 0 " + Num(dh * 0.75) + ' ' + Pt(X(l - dX), Y(t - dY + dh)) + " cm");
    WriteLn(s, "/Im" + QByteArray::number(index) + " Do");
    WriteLn(s, "Q");

    if (frameTaken) {
        // The width has to be back before FrameLines reads the frame, so it is not left to the
        // destructor; clearing Active keeps that from setting it again. The frame follows the
        // view's own box, not the larger drawn one.
        frame->SetWidth(frameWidth);
        restore.Active = false;
    }
    TfrxPDFOps frameOps;
    FrameLines(frameOps, frame, X(l), Y(t), X(l + W), Y(t + H));
    PageContent->WriteBuffer(frameOps.Data(), qint64(frameOps.Size()));
}

// ---- page colour -----------------------------------------------------------------------------

void TfrxPDFExport::PageColor(TfrxReportPage *page)
{
    if (!page || page->Color() == clNone)
        return;
    // Margins are in millimetres and become points: 10 mm is about 28.35. The page's origin is at
    // the bottom left, so the bottom margin gives the lower edge directly while the top one is
    // taken from the height.
    const Extended k = 72 / 25.4;
    PdfFillRect(PageContent.get(), page->LeftMargin * k, page->BottomMargin * k, PageWidthPt - page->RightMargin * k,
                PageHeightPt - page->TopMargin * k, page->Color());
}
