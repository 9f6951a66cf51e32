/*
 * Breaks text into lines, measures it, splits it at the height that fits and draws it at an angle.
 * Wrapping is measured at a fixed resolution, MeasureDPI, and drawing then adjusts line pitch and
 * character advances so that the device output has the size the layout had. SetFont, SetOptions,
 * SetDimensions and SetGaps must come before SetText, which reads what they store; the measuring,
 * splitting and drawing methods work on the lines and formatting records it leaves. That state
 * lives in the object, and frxDrawText shares one object, so a caller needs Lock from the first
 * setter to the last use.
 */
#include "report/core/DrawText.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/rtl/SysUtils.h"

namespace {

// Lengths in screen pixels are multiplied by K before they meet measured widths, and results are
// divided by it on the way out.
constexpr Extended K = Extended(TfrxDrawText::MeasureDPI) / TfrxDrawText::ScreenDPI;

int R(Extended value)
{
    return int(Round(value));
}

std::recursive_mutex& LayoutMutex()
{
    // One mutex serves all instances. It is recursive, so nested layout code on the same thread
    // can lock again, with one Unlock for each Lock.
    static std::recursive_mutex mutex;
    return mutex;
}

// Sine and cosine of a whole angle in degrees, exact on the axes.
void SinCos(int degrees, Extended& s, Extended& c)
{
    // Floating-point sine and cosine leave tiny remainders at right angles; the fixed values keep
    // upright and sideways text exactly on its axis.
    switch (degrees) {
    case 0: s = 0; c = 1; return;
    case 90: s = 1; c = 0; return;
    case 180: s = 0; c = -1; return;
    case 270: s = -1; c = 0; return;
    default: {
        const Extended a = degrees * M_PI / 180;
        s = std::sin(a);
        c = std::cos(a);
    }
    }
}

TObject* FlagsObject(int flags)
{
    // The object slot of a wrapped line carries its paragraph flags as a plain number. It must not
    // be dereferenced or freed; ParagraphFlags turns it back.
    return reinterpret_cast<TObject*>(static_cast<quintptr>(flags));
}

}  // namespace

// ---- measuring through a canvas -----------------------------------------------------------------

void TfrxCanvasMeasurer::Extents(const TFont&, const QString& text, int* out)
{
    // The font argument is not used: the canvas measures with its own current font, so callers
    // must pass that canvas's font and change styles on it.
    canvas_->CurrentFont().CumulativeExtents(text, out);
}

int TfrxCanvasMeasurer::CellHeight(const TFont&)
{
    return canvas_->CurrentFont().Height();
}

// ---- the engine -----------------------------------------------------------------------------

TfrxDrawText::TfrxDrawText()
    : measureCanvas_(std::make_unique<TCanvas>(MeasureDPI, MeasureDPI))
{
    SetMeasurer(nullptr);
}

TfrxDrawText::~TfrxDrawText() = default;

void TfrxDrawText::Lock()
{
    LayoutMutex().lock();
}

void TfrxDrawText::Unlock()
{
    LayoutMutex().unlock();
}

bool TfrxDrawText::TryLock()
{
    return LayoutMutex().try_lock();
}

void TfrxDrawText::SetMeasurer(std::shared_ptr<TfrxTextMeasurer> measurer)
{
    // Null brings back measuring through the object's own canvas.
    measurer_ = measurer ? std::move(measurer) : std::make_shared<TfrxCanvasMeasurer>(measureCanvas_.get());
}

void TfrxDrawText::SetFont(const TFont* font)
{
    BaseFontSize = font->Size();
    TFont* m = measureCanvas_->Font();
    m->SetName(font->Name());
    // A negative height sets the character size without internal leading. Twelve points become
    // 12/72, one sixth, of MeasureDPI, whatever the output device.
    m->SetHeight(-R(BaseFontSize * Extended(MeasureDPI) / 72));
    m->SetStyle(font->Style());
    m->SetCharset(font->Charset());
    m->SetColor(font->Color());
}

void TfrxDrawText::SetOptions(bool wordWrap, bool htmlTags, bool rtlReading, bool wordBreak, bool clipped,
                              bool wysiwyg, int rotation)
{
    WordWrap = wordWrap;
    TagLines.TagsEnabled = htmlTags;
    RTLReading = rtlReading;
    WordBreak = wordBreak;
    Wysiwyg = wysiwyg;
    TextOutFlags = (rtlReading ? ETO_RTLREADING : 0) | (clipped ? ETO_CLIPPED : 0);
    // Wrapping and drawing both read the angle as 0..359: -90 is 270 for both.
    Rotation = ((rotation % 360) + 360) % 360;
}

void TfrxDrawText::SetDimensions(Extended scaleX, Extended scaleY, Extended printerScale,
                                 const TfrxIntRect& layoutRect, const TfrxIntRect& clipRect)
{
    ScaleX = scaleX;
    ScaleY = scaleY;
    PrinterScale = printerScale;
    // Wrapping and fitting read LayoutRect, while drawing places and clips the text by ClipRect.
    LayoutRect = layoutRect;
    ClipRect = clipRect;
}

void TfrxDrawText::SetGaps(Extended paragraphGap, Extended charSpacing, Extended lineSpacing)
{
    ParagraphGap = paragraphGap;
    CharSpacing = charSpacing;
    LineSpacing = lineSpacing;
}

int TfrxDrawText::ParagraphFlags(int line) const
{
    return int(reinterpret_cast<quintptr>(WrappedLines.GetObject(line)));
}

// Replaces the former layout. Each source line is wrapped by itself and its first and last wrapped
// lines get the paragraph flags. Work stops after the source line that takes the count past
// maxLines, and LaidOutLines tells how many source lines were used.
void TfrxDrawText::SetText(const TWideStrings* lines, int maxLines, bool lastLineCut)
{
    SourceText.clear();
    WrappedLines.Clear();
    TagLines.Clear();
    LaidOutLines = 0;
    CertainLines = 0;
    if (!lines || lines->Count() == 0)
        return;
    TFont* font = measureCanvas_->Font();
    const TFontStyles style = font->Style();
    TagLines.SetDefaults(font->Color(), BaseFontSize, style);
    // Text at 90 to 179 and 270 to 359 degrees is wrapped to the height of the rectangle, other
    // angles to its width: 45 degrees uses the width, 135 the height.
    const bool alongHeight = (Rotation >= 90 && Rotation <= 179) || (Rotation >= 270 && Rotation <= 359);
    const int w = alongHeight ? LayoutRect.Bottom - LayoutRect.Top : LayoutRect.Right - LayoutRect.Left;
    const int fullWidth = R(w * K);
    // The first line of a paragraph loses the indent that DrawText adds in front of it.
    const int firstWidth = R((w - ParagraphGap) * K);
    const int spacing = R(CharSpacing * K);
    for (int i = 0; i < lines->Count(); ++i) {
        LaidOutLines = i + 1;
        QString line = lines->Get(i);
        // A blank stands in for an empty line, so it still takes up a line and has a formatting
        // record.
        if (line.isEmpty())
            line = QStringLiteral(" ");
        // Formatting records hold positions in this text, line ends included. GetOutBoundsText
        // cuts it at such a position, so it has to match the records' counting.
        if (!countOnly_)
            SourceText += line + QStringLiteral("\r\n");
        const int first = WrappedLines.Count();
        const bool cut = lastLineCut && i == lines->Count() - 1;
        bool whole = true;
        if (countOnly_ && WordWrap && line.size() > HeightWindow)
            CountLongLine(line, fullWidth, firstWidth, spacing);
        else
            whole = WrapLine(line, fullWidth, firstWidth, spacing, cut, maxLines);
        // If the source line was not finished, its last wrapped line may still change once more
        // text is known. Three wrapped lines of a cut text give two certain ones.
        CertainLines = WrappedLines.Count() - (whole ? 0 : 1);
        // The next source line needs no more than the last line's records.
        if (countOnly_)
            TagLines.DropAllButLast();
        const int last = WrappedLines.Count() - 1;
        if (last < first)
            continue;
        if (last == first) {
            // A paragraph of one line is both first and last, so it carries both flags.
            WrappedLines.PutObject(first, FlagsObject(frxParaStart | frxParaEnd));
        } else {
            WrappedLines.PutObject(first, FlagsObject(frxParaStart));
            WrappedLines.PutObject(last, FlagsObject(frxParaEnd));
        }
        if (WrappedLines.Count() > maxLines)
            break;
    }
    // Tags switch the style of the measuring font while lines are wrapped; the next layout must
    // start from the style given to SetFont.
    font->SetStyle(style);
}

void TfrxDrawText::SetTextForHeight(const TWideStrings* lines)
{
    // In this mode the wrapped lines are counted but their texts stay empty and SourceText is not
    // filled. CalcHeight can follow, but width, splitting and drawing need a full SetText.
    countOnly_ = true;
    try {
        SetText(lines);
    } catch (...) {
        // The flag is cleared on failure too, or the next SetText on this object would lose its
        // texts.
        countOnly_ = false;
        throw;
    }
    countOnly_ = false;
}

void TfrxDrawText::AddWrapped(const QString& line)
{
    WrappedLines.AddObject(countOnly_ ? QString() : line, nullptr);
}

void TfrxDrawText::CountLongLine(const QString& line, int fullWidth, int firstWidth, int spacing)
{
    // Each window goes on from the first character of the last line the one before did not finish,
    // in the formatting its record holds (every tag before it applied) and the measuring font's
    // style, which is that record's.
    TFont* font = measureCanvas_->Font();
    TfrxHTMLTag from = TagLines.State();
    const TFontStyles startStyle = font->Style();
    const int lineStart = TagLines.NextPos;
    qsizetype window = HeightWindow;
    bool continues = false;
    for (;;) {
        // Positions count through the whole source, so the line's start is taken off: a record at
        // 601 in a line starting at 101 gives offset 500.
        const qsizetype offset = from.SourcePos - lineStart;
        const qsizetype size = std::min(line.size() - offset, window);
        const bool cut = offset + size < line.size();
        TagLines.Resume(from);
        font->SetStyle(continues ? from.FontStyle : startStyle);
        const int before = WrappedLines.Count();
        // Only the very first window begins with the paragraph indent; later ones continue inside
        // the paragraph at full width.
        WrapLine(line.mid(offset, size), fullWidth, continues ? fullWidth : firstWidth, spacing, cut, INT_MAX);
        if (!cut)
            return;
        const int last = WrappedLines.Count() - 1;
        if (last == before) {
            // Not one line finished within the window: a wider one, from the same place.
            WrappedLines.Delete(last);
            TagLines.Truncate(0);
            // Doubling makes sure the loop ends: at the latest, a window that reaches the end of
            // the line is not cut and returns.
            window *= 2;
            continue;
        }
        // The record is copied before the truncation below removes it. The unfinished line is
        // deleted because the next window lays it out again from its first character.
        from = TagLines[TagLines.Count() - 1][0];
        WrappedLines.Delete(last);
        TagLines.Truncate(0);
        continues = true;
    }
}

// Wraps one source line and returns true when all its wrapped lines are final. It returns false if
// the text was cut or maxLines stopped the work; the remainder then stands as one unbroken last
// line. The width is compared on cumulative sums, so each line is measured once and not again
// after every break.
bool TfrxDrawText::WrapLine(QString line, int fullWidth, int firstWidth, int spacing, bool cut, int maxLines)
{
    TagLines.NewLine();
    int stable = 0;
    TagLines.ExpandHTMLTags(line, cut ? &stable : nullptr);
    // The two positions are those of the CR LF that SetText puts after each source line.
    TagLines.NextPos += 2;
    TFont* font = measureCanvas_->Font();
    const int n = int(line.size());
    if (n <= 1 || !WordWrap) {
        const TfrxHTMLTags& tags = TagLines[TagLines.Count() - 1];
        // The measuring font must carry on with the style in force, since the next source line is
        // measured with it.
        if (tags.Count() > 0 && !tags[0].Unchanged)
            font->SetStyle(tags[0].FontStyle);
        AddWrapped(line);
        return !cut;
    }
    const int total = TagLines.FillCharSpacingArray(cumulative_, line, *measurer_, *font, TagLines.Count() - 1,
                                                    spacing, true);
    if (total < firstWidth) {
        AddWrapped(line);
        return !cut;
    }
    // A cut line breaks only where the whole line would: from its last character on (the half of
    // a surrogate pair measures otherwise) or a tag it cuts, nothing is known. A break also leaves
    // the next line a known character to begin at: before the unknown tail there may be none (the
    // whole line may end in tags), and no next line.
    const int limit = cut ? std::min(stable, n - 1) - 1 : n;
    bool whole = !cut;
    const std::vector<int>& cw = cumulative_;
    // In the loop, start is the first character of the current line, bp the last place it can
    // break, and base the cumulative width before it. While bp equals start no usable blank has
    // been found.
    int start = 0;
    int bp = start;
    int base = 0;
    int avail = firstWidth;
    int i = start;
    while (i < limit) {
        const TfrxHTMLTags& tags = TagLines[TagLines.Count() - 1];
        if (line.at(i) == u' ') {
            const int r = i - start;
            // Records of the current line are indexed from its own start, hence the relative
            // index. A blank inside a no-wrap stretch is not a place to break.
            const bool noWrap = TagLines.TagsEnabled && r < tags.Count() && tags[r].NoWrap;
            if (!noWrap)
                bp = i;
        }
        // With base 300 and 500 available, a cumulative width of 820 means 520 for this line, so
        // character i no longer fits.
        if (cw[size_t(i)] - base <= avail) {
            ++i;
            continue;
        }
        // The line overflows at i.
        QString out;
        int reach = 0;
        if (bp != start) {
            const QString part = WordBreak ? HyphenationPart(line, bp + 1, i - (bp + 1), &reach) : QString();
            // The hyphenation looked at characters beyond the known ones and might come out
            // otherwise with the whole text, so the line is left open.
            if (cut && reach > limit)
                break;
            if (!part.isEmpty()) {
                out = line.mid(start, bp - start + 1) + part + u'-';
                TagLines.Wrap(bp - start + 1 + int(part.size()), true);
                // In "the report" with the blank at 3 and the part "re", the line becomes "the
                // re-", bp moves to 5 and the next line starts at 6 with "port".
                bp += int(part.size());
            } else {
                // The blank at the break goes with neither line: its record is dropped after
                // the next line has taken its formatting. A blank that ends the source line
                // leaves no next line: the record goes from the line it ends.
                out = line.mid(start, bp - start);
                const bool broken = TagLines.Wrap(bp - start + 1, false);
                TfrxHTMLTags& kept = TagLines[TagLines.Count() - (broken ? 2 : 1)];
                kept.Delete(kept.Count() - 1);
            }
        } else if (i == start) {
            // A character wider than the whole line is placed alone; without this the loop would
            // not advance.
            out = line.mid(start, 1);
            TagLines.Wrap(1, false);
            bp = start;
        } else if (WordBreak) {
            // The word fills the line from its start, so it is hyphenated from there; if no part
            // is found it is cut before the character that overflowed.
            const QString part = HyphenationPart(line, start, i - start, &reach);
            if (cut && reach > limit)
                break;
            int placed;
            if (!part.isEmpty()) {
                out = part + u'-';
                placed = int(part.size());
                TagLines.Wrap(placed, true);
            } else {
                placed = i - start;
                out = line.mid(start, placed);
                TagLines.Wrap(placed, false);
            }
            bp = start + placed - 1;
        } else {
            out = line.mid(start, i - start);
            TagLines.Wrap(i - start, false);
            bp = i - 1;
        }
        AddWrapped(out);
        // The sum at bp includes a blank dropped at the break, so that blank does not count in the
        // next line's width.
        base = cw[size_t(bp)];
        start = bp + 1;
        i = start;
        bp = start;
        avail = fullWidth;
        // The lines after the next one's beginning are not asked for.
        if (WrappedLines.Count() >= maxLines && start < n) {
            whole = false;
            break;
        }
    }
    if (i < n)
        whole = false;
    // When the break fell on the last character, nothing is left and no empty line is added.
    if (start < n)
        AddWrapped(line.mid(start));
    return whole;
}

// Clears the marks where the text starts or stops inside a paragraph: a continued first line then
// gets no indent, and a last line that goes on elsewhere is still stretched in block alignment.
void TfrxDrawText::SetParaBreaks(bool first, bool last)
{
    const int n = WrappedLines.Count();
    if (n == 0)
        return;
    if (first)
        WrappedLines.PutObject(0, FlagsObject(ParagraphFlags(0) & ~frxParaStart));
    if (last)
        WrappedLines.PutObject(n - 1, FlagsObject(ParagraphFlags(n - 1) & ~frxParaEnd));
}

QString TfrxDrawText::DeleteTags(const QString& text)
{
    // The expansion rewrites its argument in place, so it works on a copy.
    QString copy = text;
    TagLines.ExpandHTMLTags(copy);
    return copy;
}

QString TfrxDrawText::GetWrappedText() const
{
    return WrappedLines.GetTextStr();
}

bool TfrxDrawText::IsPrinter(TCanvas* canvas) const
{
    return canvas && canvas->Kind() == ckPrinter;
}

// ---- measurements -------------------------------------------------------------------------------

int TfrxDrawText::MeasureHeight()
{
    return measurer_->CellHeight(*measureCanvas_->Font());
}

Extended TfrxDrawText::TextHeight()
{
    return MeasureHeight() / K;
}

Extended TfrxDrawText::LineHeight()
{
    return TextHeight() + LineSpacing;
}

Extended TfrxDrawText::CalcHeight()
{
    const int n = WrappedLines.Count();
    if (n == 0)
        return 0;
    Extended result = LineHeight() * n;
    // Negative spacing overlaps lines, but nothing overlaps the last one. Three lines of 20 with
    // spacing -5 take 15 * 3 + 5 = 50.
    if (LineSpacing < 0)
        result -= LineSpacing;
    return result;
}

Extended TfrxDrawText::CalcWidth()
{
    const int n = WrappedLines.Count();
    if (n == 0)
        return 0;
    TFont* font = measureCanvas_->Font();
    auto runWidth = [&](const QString& text) {
        if (text.isEmpty())
            return 0;
        cumulative_.resize(size_t(text.size()));
        measurer_->Extents(*font, text, cumulative_.data());
        return cumulative_.back();
    };
    int widest = 0;
    for (int i = 0; i < n; ++i) {
        const QString line = WrappedLines.Get(i);
        int width = 0;
        if (TagLines.TagsEnabled && i < TagLines.Count()) {
            TfrxHTMLTags& tags = TagLines[i];
            int runStart = 0;
            // The loop runs one past the last character so that the final run is closed and added
            // as well.
            for (int p = 0; p <= line.size(); ++p) {
                const bool ends = p == line.size() || (p < tags.Count() && !tags[p].Unchanged);
                if (!ends)
                    continue;
                width += runWidth(line.mid(runStart, p - runStart));
                if (p < tags.Count() && p < line.size()) {
                    font->SetStyle(tags[p].FontStyle);
                    // The mark is changed in TagLines itself, in the same records that DrawText
                    // reads.
                    tags[p].Unchanged = true;
                }
                runStart = p;
            }
        } else {
            width = runWidth(line);
        }
        // Spacing is counted after each character, the last one included.
        width += R(line.size() * CharSpacing * K);
        if (ParagraphFlags(i) & frxParaStart)
            width += R(ParagraphGap * K);
        widest = std::max(widest, width);
    }
    return widest / K;
}

Extended TfrxDrawText::UnusedSpace()
{
    const Extended lineHeight = LineHeight();
    // With no height per line every line fits and nothing is left over.
    if (lineHeight <= 0)
        return 0;
    const Extended h0 = LayoutRect.Bottom - LayoutRect.Top + 1;
    const qint64 q = qint64(std::trunc(h0 / lineHeight));
    if (q == 0)
        return 0;
    const Extended rest = h0 - q * lineHeight;
    // Zero is kept for the cases where no whole line fits or lines have no height, so an exact fit
    // returns a tiny amount. Height 100 with lines of 30 leaves 10; height 90 leaves 0.0001.
    return rest == 0 ? 0.0001 : rest;
}

int TfrxDrawText::FittingLines()
{
    const Extended lineHeight = LineHeight();
    if (lineHeight <= 0)
        return INT_MAX;
    const Extended fit = std::trunc((LayoutRect.Bottom - LayoutRect.Top + 1) / lineHeight);
    // The bounds are applied before the conversion, because a floating value outside the range of
    // int has no defined result.
    return fit >= Extended(INT_MAX) ? INT_MAX : int(std::max(Extended(0), fit));
}

// Splits the layout at the last line that fits: the returned text is the rest, with tags that
// restore its formatting, and WrappedLines and SourceText keep only the first part. The result is
// empty when everything fits. It needs a layout made by SetText, since SetTextForHeight keeps no
// source.
QString TfrxDrawText::GetOutBoundsText(bool& paraBreak)
{
    paraBreak = false;
    QString result;
    const int lines = WrappedLines.Count();
    const int q = std::min(lines, FittingLines());
    if (q >= TagLines.Count() || q >= lines)
        return result;
    for (int i = lines - 1; i >= q; --i)
        WrappedLines.Delete(i);
    // The comparison relies on the end flag being the higher bit: a value below it lacks the flag,
    // so the split falls inside a paragraph.
    paraBreak = q > 0 && ParagraphFlags(q - 1) < frxParaEnd;
    const TfrxHTMLTag& first = TagLines[q][0];
    int pos = std::clamp(first.SourcePos, 1, int(SourceText.size()) + 1);
    // A blank the lines were broken at belongs to neither part; a blank a line holds (the last
    // line's last record is at or past it) stays where it is, as does one that begins a line.
    const TfrxHTMLTags& before = TagLines[std::max(q - 1, 0)];
    const int lastBefore = q > 0 && before.Count() > 0 ? before[before.Count() - 1].SourcePos : 0;
    // For "one two" broken at the blank, "two" begins at position 5, the blank is at 4 and the
    // last record before is 3. The blank is dropped, leaving "one" and "two".
    const bool breakBlank = paraBreak && pos >= 2 && SourceText.at(pos - 2) == u' ' && lastBefore < pos - 1;
    if (breakBlank)
        --pos;
    result = SourceText.mid(pos - 1);
    if (breakBlank)
        result.remove(0, 1);
    SourceText.truncate(pos - 1);
    // The hyphen of a broken word; a hyphen of the text itself is there already.
    if (WordBreak && q > 0 && WrappedLines.Get(q - 1).endsWith(u'-') && !SourceText.endsWith(u'-'))
        SourceText += u'-';
    if (TagLines.TagsEnabled) {
        // A colour keeps red in its lowest byte, while the tag wants red first: 0x0000FF is
        // written as FF0000.
        const TColor rgb = ColorToRGB(first.FontColor);
        const int r = rgb & 0xFF;
        const int g = (rgb >> 8) & 0xFF;
        const int b = (rgb >> 16) & 0xFF;
        const QString hex = QStringLiteral("%1%2%3")
                                .arg(r, 2, 16, QLatin1Char('0'))
                                .arg(g, 2, 16, QLatin1Char('0'))
                                .arg(b, 2, 16, QLatin1Char('0'))
                                .toUpper();
        // The rest is laid out, measured and drawn in every format in force where it begins: a
        // style of the font that a tag had ended is ended again, ahead of the colour (a closing
        // tag right before a '>' of the text would read as a longer tag).
        QString prefix;
        QString opening;
        const struct {
            TFontStyle style;
            const char* name;
        } styles[] = {{fsUnderline, "u"}, {fsItalic, "i"}, {fsBold, "b"}, {fsStrikeOut, "strike"}};
        for (const auto& st : styles) {
            if (first.FontStyle.Contains(st.style))
                opening += QStringLiteral("<%1>").arg(QLatin1StringView(st.name));
            else if (TagLines.DefaultStyle.Contains(st.style))
                prefix += QStringLiteral("</%1>").arg(QLatin1StringView(st.name));
        }
        prefix += QStringLiteral("<font color=\"#") + hex + QStringLiteral("\">") + opening;
        // Subscript is recognised by its lowering; a size that differs without lowering is taken
        // as superscript.
        if (first.Lowered)
            prefix += QStringLiteral("<sub>");
        else if (first.PointSize != TagLines.DefaultSize)
            prefix += QStringLiteral("<sup>");
        if (first.NoWrap)
            prefix += QStringLiteral("<nowrap>");
        result = prefix + result;
    }
    return result;
}

// ---- drawing --------------------------------------------------------------------------------------

void TfrxDrawText::IncArray(int* values, int lo, int hi, int unit, int count)
{
    if (count <= 0 || hi < lo)
        return;
    // Spreads count single units evenly by halving the range, at most one unit per element. Two
    // units over five elements go to indexes 0 and 2.
    count = std::min(count, hi - lo + 1);
    const int half = std::max((hi - lo + 1) / 2, 1);
    if (count == 1) {
        values[lo + half - 1] += unit;
        return;
    }
    IncArray(values, lo, lo + half - 1, unit, count / 2);
    IncArray(values, lo + half, hi, unit, count - count / 2);
}

int TfrxDrawText::OutputHeight(TCanvas* canvas, int pointSize, int dpi) const
{
    // A printer is scaled by its real resolution and PrinterScale, other canvases by the screen
    // resolution and the zoom ScaleY.
    if (IsPrinter(canvas))
        return -R(pointSize * Extended(dpi) * PrinterScale / 72);
    return -R(pointSize * ScaleY * ScreenDPI / 72);
}

void TfrxDrawText::DrawText(TCanvas* canvas, int hAlign, int vAlign)
{
    const int n = WrappedLines.Count();
    if (n == 0 || TagLines.Count() == 0 || TagLines[0].Count() == 0)
        return;
    canvas->Lock();
    // The destructor releases the canvas on every way out, exceptions included.
    struct Unlocker
    {
        TCanvas* c;
        ~Unlocker() { c->Unlock(); }
    } unlocker{canvas};

    const bool printer = IsPrinter(canvas);
    const int dpiY = canvas->DpiY() > 0 ? canvas->DpiY() : ScreenDPI;
    const TFont* mf = measureCanvas_->Font();
    TFont* out = canvas->Font();
    out->SetName(mf->Name());
    out->SetCharset(mf->Charset());
    out->SetStyle(mf->Style());
    out->SetColor(mf->Color());
    out->SetHeight(OutputHeight(canvas, BaseFontSize, dpiY));
    TfrxHTMLTag& first = TagLines[0][0];
    if (!first.Unchanged) {
        out->SetStyle(first.FontStyle);
        out->SetColor(first.FontColor);
        out->SetHeight(OutputHeight(canvas, first.PointSize, dpiY));
        first.Unchanged = true;
    }
    // The font counts its angle in tenths of a degree, so 90 becomes 900.
    out->SetOrientation(Rotation * 10);

    // Line pitch, and the correction that makes n lines as high as the layout says.
    const int h = canvas->CurrentFont().Height();
    const int H = MeasureHeight();
    int textHeight;
    if (printer) {
        const Extended d = MeasureDPI / Extended(dpiY) / PrinterScale;
        textHeight = R((LineSpacing * ScaleY * d * n + Extended(H) * n) / d);
    } else {
        const Extended d = K;
        textHeight = R((LineSpacing * d * n + Extended(H) * n) / d * ScaleY);
    }
    const int pitch = h + R(LineSpacing * ScaleY);
    // The device font rarely has exactly the scaled layout height. If the layout asks for 103
    // pixels and five lines at pitch 20 give 100, e is 3 and goes into the gaps below.
    const int e = Wysiwyg ? textHeight - n * pitch : 0;

    // Start point, line length and free height by the angle.
    Extended sn, cs;
    SinCos(Rotation, sn, cs);
    const int L = ClipRect.Left, T0 = ClipRect.Top, Rt = ClipRect.Right, B = ClipRect.Bottom;
    const int S = textHeight;
    int x = L, y = T0, length = 0, free = 0;
    switch (Rotation) {
    case 0: x = L; y = T0; length = Rt - L; free = B - T0 - S; break;
    case 90: x = L; y = B; length = B - T0; free = Rt - L - S; break;
    case 180: x = Rt; y = B; length = Rt - L; free = B - T0 - S; break;
    case 270: x = Rt; y = T0; length = B - T0; free = Rt - L - S; break;
    default: {
        const Extended c = std::abs(cs), s = std::abs(sn);
        // The slanted block spans l * c + s * S across, which must equal the rectangle's width.
        // Width 200 at 60 degrees with S = 20 gives about (200 - 17.3) / 0.5 = 365.
        const int l = R((Rt - L - s * S) / c);
        length = l;
        if (Rotation < 90) {
            x = L;
            y = T0 + R(s * l);
            free = B - y - R(c * S);
        } else if (Rotation < 180) {
            y = B;
            x = L + R(c * l);
            free = B - T0 - R(c * S + s * l);
        } else if (Rotation < 270) {
            x = Rt;
            y = B - R(s * l);
            free = y - T0 - R(c * S);
        } else {
            y = T0;
            x = L + R(s * S);
            free = B - T0 - R(s * l + c * S);
        }
    }
    }
    if (vAlign == vaBottom || vAlign == vaCenter) {
        const Extended shift = vAlign == vaBottom ? Extended(free) : free / 2.0;
        // On the axes the block moves across its lines: at 90 degrees to the right, at 270 to the
        // left. Slanted text moves only up or down.
        if (Rotation % 90 == 0) {
            x += R(shift * sn);
            y += R(shift * cs);
        } else if (Rotation > 90 && Rotation < 270) {
            y -= R(shift);
        } else {
            y += R(shift);
        }
    }

    // The advance after each line, with the correction spread over the gaps. One line has no
    // gap to take it.
    std::vector<int> gaps(size_t(std::max(n - 1, 0)), pitch);
    if (n > 1 && e != 0) {
        const int sigma = e < 0 ? -1 : 1;
        const int ae = std::abs(e);
        // With five lines there are four gaps. A correction of 3 gives one pixel to three of them;
        // 11 gives two to each and spreads the other three.
        if (ae < n) {
            IncArray(gaps.data(), 0, n - 2, sigma, ae);
        } else {
            for (int& g : gaps)
                g += sigma * (ae / (n - 1));
            IncArray(gaps.data(), 0, n - 2, sigma, ae % (n - 1));
        }
    }

    for (int i = 0; i < n; ++i) {
        const int flags = ParagraphFlags(i);
        const int indent = (flags & frxParaStart) && (hAlign == haLeft || hAlign == haBlock) ? R(ParagraphGap * ScaleX) : 0;
        int align = hAlign;
        // The last line of a paragraph is not stretched; it goes to the side where reading starts.
        if ((flags & frxParaEnd) && hAlign == haBlock)
            align = RTLReading ? haRight : haLeft;
        // The indent runs along the line, whatever its angle.
        DrawTextLine(canvas, WrappedLines.Get(i), align, i, length - indent, y - R(indent * sn), x + R(indent * cs));
        if (i < n - 1) {
            y += R(gaps[size_t(i)] * cs);
            x += R(gaps[size_t(i)] * sn);
        }
    }
    // The font belongs to the canvas, so later drawing would be turned as well if the angle
    // stayed.
    out->SetOrientation(0);
}

// Draws one line from x and y along the angle, with c as the length available. It measures the
// line once in layout units and once on the device, puts the difference into the character
// advances, shifts the start for the alignment and then outputs run after run of equal formatting.
void TfrxDrawText::DrawTextLine(TCanvas* canvas, const QString& line, int align, int lineIndex, int c, int y, int x)
{
    TFont* out = canvas->Font();
    TFont* mf = measureCanvas_->Font();
    const bool printer = IsPrinter(canvas);
    const int dpiX = canvas->DpiX() > 0 ? canvas->DpiX() : ScreenDPI;
    const int n = int(line.size());

    // Formatting carries over from line to line, so measuring starts from the style the output
    // font has reached.
    mf->SetStyle(out->Style());
    TagLines.DefaultStyle = out->Style();
    const int s1 = R(CharSpacing * K);
    const int sx = R(CharSpacing * ScaleX);
    const int g = TagLines.FillCharSpacingArray(measureWidths_, line, *measurer_, *mf, lineIndex, s1, false);
    // Measuring moves the output font through the line's styles; drawing starts from the first.
    const TFontStyles drawStyle = out->Style();
    TfrxCanvasMeasurer canvasMeasurer(canvas);
    const int m = TagLines.FillCharSpacingArray(CharOffsets, line, canvasMeasurer, *out, lineIndex, sx, false);
    out->SetStyle(drawStyle);

    // The width the line has in the layout, on this device.
    int t;
    // Without Wysiwyg the device's own width is taken, which makes delta zero. Otherwise the
    // layout width is converted, with the spacing after the last character taken off.
    if (!Wysiwyg)
        t = m - sx;
    else if (printer)
        t = R((g - s1) * PrinterScale / (MeasureDPI / Extended(dpiX)));
    else
        t = R((g - s1) / K * ScaleX);
    int delta = t + sx - m;

    Extended sn, cs;
    SinCos(Rotation, sn, cs);
    const int f = c - t;
    int blanks = 0;
    bool justify = false;
    switch (align) {
    case haRight: {
        // Upright bold or italic text ends one pixel further from the right edge than other text.
        const bool slanted = Rotation == 0 && (out->Style().Contains(fsBold) || out->Style().Contains(fsItalic));
        y -= R((f + 1) * sn);
        x += R((f + 1) * cs) - (slanted ? 2 : 1);
        break;
    }
    case haCenter:
        y -= R(f / 2.0 * sn);
        x += R(f / 2.0 * cs);
        break;
    case haBlock:
        for (QChar ch : line)
            if (ch.unicode() == 32 || ch.unicode() == 160)
                ++blanks;
        if (blanks > 0) {
            justify = true;
            // The line is stretched to the full length instead of its layout width. A line without
            // blanks has nothing to stretch and keeps the ordinary correction.
            delta = std::abs(c) + sx - m;
        }
        break;
    default:
        break;
    }

    const int sigma = delta < 0 ? -1 : 1;
    const int ad = std::abs(delta);
    if (justify) {
        int seen = 0;
        for (int p = 0; p < n; ++p) {
            const char16_t ch = line.at(p).unicode();
            if (ch != 32 && ch != 160)
                continue;
            // With 12 pixels over five blanks each gets 2 and the first two get one more: 3 + 3 +
            // 2 + 2 + 2 = 12.
            CharOffsets[size_t(p)] += sigma * (ad / blanks) + (seen < ad % blanks ? sigma : 0);
            ++seen;
        }
    } else if (ad > 0 && n > 0) {
        if (ad < n) {
            IncArray(CharOffsets.data(), 0, n - 1, sigma, ad);
        } else {
            for (int& w : CharOffsets)
                w += sigma * (ad / n);
            IncArray(CharOffsets.data(), 0, n - 1, sigma, ad % n);
        }
    }

    // Runs of equal formatting, each in its font and at its baseline.
    TfrxHTMLTags* tags = lineIndex < TagLines.Count() ? &TagLines[lineIndex] : nullptr;
    const int tagCount = tags ? tags->Count() : 0;
    auto apply = [&](TfrxHTMLTag& r) {
        out->SetHeight(-R(r.PointSize * (printer ? dpiX * PrinterScale : ScaleY * ScreenDPI) / 72));
        out->SetStyle(r.FontStyle);
        out->SetColor(r.FontColor);
        r.Unchanged = true;
    };
    int b = 0;
    if (tagCount > 0) {
        if (!(*tags)[0].Unchanged)
            apply((*tags)[0]);
        // The lowering is a share of the point size; it moves a run off the line's start point, at
        // right angles to the line.
        b = R((*tags)[0].Lowered * (*tags)[0].PointSize * ScaleY);
    }
    const QRect clip(ClipRect.Left, ClipRect.Top, ClipRect.Right - ClipRect.Left, ClipRect.Bottom - ClipRect.Top);
    int runStart = 0;
    for (int p = 1; p <= n; ++p) {
        // A run goes on until the text ends or a record marks a change; characters beyond the
        // records count as unchanged.
        if (p < n && (p >= tagCount || (*tags)[p].Unchanged))
            continue;
        int width = 0;
        // The corrected advances are summed, so the next run begins where the adjusted layout
        // expects it.
        for (int q = runStart; q < p; ++q)
            width += CharOffsets[size_t(q)];
        canvas->ExtTextOut(x + R(b * sn), y + R(b * cs), TextOutFlags, &clip, line.mid(runStart, p - runStart),
                           Wysiwyg ? CharOffsets.data() + runStart : nullptr);
        if (Rotation == 0) {
            x += width;
        } else {
            y -= R(width * sn);
            x += R(width * cs);
        }
        if (p < n) {
            apply((*tags)[p]);
            b = R((*tags)[p].Lowered * (*tags)[p].PointSize * ScaleY);
            runStart = p;
        }
    }
}

TfrxDrawText* frxDrawText()
{
    // Created on first use and shared by all callers; its setters and results belong to whoever
    // holds the layout lock.
    static TfrxDrawText instance;
    return &instance;
}
