#pragma once

// The text layout engine of text objects: wraps source lines to a width (breaking Russian words
// with a hyphen where allowed), applies the format tags, aligns, rotates and spaces the lines, and
// draws them so that with Wysiwyg a line covers the same width at every zoom and on every device.
// Layout is measured at 600 dots per inch; geometry is in screen pixels (96 per inch) at scale 1.
//
// All instances share one recursive lock: a user holds it from SetFont to the last query
// (TfrxDrawTextLock), since the report's instance and the global one are shared.

#include <QRect>
#include <QString>

#include <climits>
#include <memory>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/rtl/Extended.h"
#include "report/core/HTMLTags.h"
#include "report/core/WideStrings.h"

enum TfrxHAlign { haLeft, haRight, haCenter, haBlock };
enum TfrxVAlign { vaTop, vaBottom, vaCenter };

// An integer rectangle by its edges (right and bottom excluded).
struct TfrxIntRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TfrxIntRect&) const = default;
};

// Measures through a canvas; the font given must be the canvas's own.
class TfrxCanvasMeasurer : public TfrxTextMeasurer
{
public:
    explicit TfrxCanvasMeasurer(TCanvas* canvas) : canvas_(canvas) {}
    void Extents(const TFont& font, const QString& text, int* out) override;
    int CellHeight(const TFont& font) override;

private:
    TCanvas* canvas_;
};

// Paragraph flags of a wrapped line.
constexpr int frxParaStart = 1;
constexpr int frxParaEnd = 2;

class TfrxDrawText
{
public:
    TfrxDrawText();
    ~TfrxDrawText();
    TfrxDrawText(const TfrxDrawText&) = delete;
    TfrxDrawText& operator=(const TfrxDrawText&) = delete;

    static constexpr int MeasureDPI = 600;
    static constexpr int ScreenDPI = 96;

    // The process-wide lock of every instance.
    void Lock();
    void Unlock();
    bool TryLock();

    void SetFont(const TFont* font);
    // The rotation is kept as 0..359 degrees.
    void SetOptions(bool wordWrap, bool htmlTags, bool rtlReading, bool wordBreak, bool clipped, bool wysiwyg,
                    int rotation);
    void SetDimensions(Extended scaleX, Extended scaleY, Extended printerScale, const TfrxIntRect& layoutRect,
                       const TfrxIntRect& clipRect);
    void SetGaps(Extended paragraphGap, Extended charSpacing, Extended lineSpacing);
    // Wraps the lines; a malformed hexadecimal font colour raises EConvertError. With maxLines,
    // stops once maxLines lines are broken off and the next one is begun: LaidOutLines tells how
    // many source lines went into the layout, and the last wrapped line may hold the rest of its
    // source line unwrapped. lastLineCut: the last source line is the beginning of a longer one,
    // and is wrapped only as far as the text after the cut cannot change its lines.
    // CertainLines tells how many leading wrapped lines are final either way.
    void SetText(const TWideStrings* lines, int maxLines = INT_MAX, bool lastLineCut = false);
    // SetText for the measurements alone (CalcHeight, LineHeight, TextHeight, UnusedSpace): the
    // lines are counted but not kept, and a source line's format records are let go once it is
    // wrapped; a paragraph longer than HeightWindow characters is wrapped a window of it at a
    // time, so that measuring a long text takes little memory whatever its paragraphs.
    void SetTextForHeight(const TWideStrings* lines);
    qsizetype HeightWindow = 65536;
    // first: the text continues a paragraph begun in an earlier part; last: it goes on in a later one.
    void SetParaBreaks(bool first, bool last);
    // The text without its tags.
    QString DeleteTags(const QString& text);
    void DrawText(TCanvas* canvas, int hAlign, int vAlign);

    // Screen pixels at scale 1.
    Extended CalcHeight();
    Extended CalcWidth();
    Extended UnusedSpace();
    Extended LineHeight();
    Extended TextHeight();

    // The whole lines the layout height holds (INT_MAX when lines take no height).
    int FittingLines();
    // Cuts the layout after the lines that fit the layout height and answers the rest of the
    // source text; paraBreak tells whether the cut falls inside a paragraph.
    QString GetOutBoundsText(bool& paraBreak);
    QString GetInBoundsText() const { return SourceText; }
    QString GetWrappedText() const;
    bool IsPrinter(TCanvas* canvas) const;

    // Spreads count units evenly over values[lo..hi].
    static void IncArray(int* values, int lo, int hi, int unit, int count);

    // Replaces the measuring of the 600-dpi canvas (tests); nullptr restores it.
    void SetMeasurer(std::shared_ptr<TfrxTextMeasurer> measurer);

    int ParagraphFlags(int line) const;

    // State, as the layout holds it.
    TCanvas* MeasureCanvas() const { return measureCanvas_.get(); }
    std::vector<int> CharOffsets;
    int BaseFontSize = 0;
    TfrxHTMLTagsList TagLines;
    Extended CharSpacing = 0;
    Extended LineSpacing = 0;
    int TextOutFlags = 0;
    TfrxIntRect LayoutRect;
    Extended ParagraphGap = 0;
    QString SourceText;
    Extended PrinterScale = 1;
    int Rotation = 0;
    bool RTLReading = false;
    TfrxIntRect ClipRect;
    Extended ScaleX = 1;
    Extended ScaleY = 1;
    TWideStrings WrappedLines;
    int LaidOutLines = 0;
    int CertainLines = 0;
    bool WordBreak = false;
    bool WordWrap = false;
    bool Wysiwyg = true;
    bool UseDefaultCharset = false;

private:
    // Whether the last wrapped line added is the whole rest of the source line, as a layout of
    // the whole text would have it.
    bool WrapLine(QString line, int fullWidth, int firstWidth, int spacing, bool cut, int maxLines);
    void AddWrapped(const QString& line);
    // WrapLine for counting, a window of the line at a time.
    void CountLongLine(const QString& line, int fullWidth, int firstWidth, int spacing);
    void DrawTextLine(TCanvas* canvas, const QString& line, int align, int lineIndex, int length, int y, int x);
    // Height of the output font for a point size on this canvas.
    int OutputHeight(TCanvas* canvas, int pointSize, int dpi) const;
    int MeasureHeight();

    bool countOnly_ = false;  // SetTextForHeight
    std::unique_ptr<TCanvas> measureCanvas_;
    std::shared_ptr<TfrxTextMeasurer> measurer_;
    std::vector<int> cumulative_;
    std::vector<int> measureWidths_;
};

// Holds the layout lock for a scope, so that an escaping error releases it.
class TfrxDrawTextLock
{
public:
    explicit TfrxDrawTextLock(TfrxDrawText* drawText) : drawText_(drawText) { drawText_->Lock(); }
    ~TfrxDrawTextLock() { drawText_->Unlock(); }
    TfrxDrawTextLock(const TfrxDrawTextLock&) = delete;
    TfrxDrawTextLock& operator=(const TfrxDrawTextLock&) = delete;

private:
    TfrxDrawText* drawText_;
};

// The process's own instance, for text objects without a report.
TfrxDrawText* frxDrawText();
