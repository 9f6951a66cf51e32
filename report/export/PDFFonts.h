#pragma once

// The fonts of the PDF writer. Every text is written with a composite font (Type 0, Identity-H,
// over a CIDFontType2 descendant) whose character codes are the glyph indexes of the font file the
// graphics layer resolves for the view's font: the same file the text layout and the preview
// measure with. Text is shaped by HarfBuzz on that file's bytes with pair kerning off (a PDF width
// table holds one width per glyph) and ordered by FriBidi; each glyph handed out is remembered
// with its width and the characters of its cluster, for the width array and the ToUnicode map.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/graphics/FontEngine.h"
#include "platform/graphics/GraphicsObjects.h"
#include "platform/rtl/Exceptions.h"

// A font that gives no TrueType outlines, neither itself nor as "Arial".
KILNAR_EXCEPTION_CLASS(EfrxPDFFontError, Exception)

// Font names whose bold and italic the writer simulates: no style suffix, one PDF font for all
// styles. Looked up without regard to case.
QStringList &frxPDFFontsNeedStyleSimulation();
bool frxPDFFontNeedsStyleSimulation(const QString &name);

// One bidi run of a line: its embedding level (odd for right to left) and its characters, in
// logical order. Start is the run's first character in the line.
struct TfrxPDFRun
{
    int Level = 0;
    int Start = 0;
    QString RunText;
};

// The runs of a line in visual order (left to right on the page). rtl gives the paragraph
// direction. Runs are also split where the script changes, so each is shaped with its own script.
QList<TfrxPDFRun> frxPDFVisualRuns(const QString &text, bool rtl);

// What the font descriptor needs, in 1/1000 em.
struct TfrxPDFFontMetrics
{
    int BBoxLeft = 0, BBoxBottom = 0, BBoxRight = 0, BBoxTop = 0;
    double ItalicAngle = 0;  // degrees
    int Ascent = 0;
    int Descent = 0;         // negative below the baseline
    int Leading = 0;         // internal leading of the cell
    int CapHeight = 0;
    int StemV = 0;
    int AvgWidth = 0;
    int MaxWidth = 0;
};

// A plain hash over the UTF-16 units, going on from seed: the keys it is made for are short lines,
// looked up once per line written, where a keyed hash costs more than the look-up saves.
inline quint64 frxPDFTextHash(const QString &text, quint64 seed = 1469598103934665603ull)
{
    quint64 h = seed;
    for (QChar c : text)
        h = (h ^ c.unicode()) * 1099511628211ull;
    return h;
}

class TfrxPDFFont
{
public:
    // Resolves the font to its file and reads its metrics. Raises EfrxPDFFontError when neither
    // the font nor "Arial" resolves to a file with TrueType outlines.
    explicit TfrxPDFFont(const TFont *font);
    ~TfrxPDFFont();
    TfrxPDFFont(const TfrxPDFFont &) = delete;
    TfrxPDFFont &operator=(const TfrxPDFFont &) = delete;

    // The view font this PDF font was made for (a copy).
    const TFont *SourceFont() const { return sourceFont_.get(); }
    // Whether a view font is served by this PDF font: the same name (exact) and the same style,
    // or any style of a name whose styles are simulated.
    bool Matches(const TFont *font) const;

    // The glyph codes of a line, one 16-bit unit per glyph, in visual order; new glyphs are
    // registered with their advance and their cluster's characters (the missing glyph, 0, with
    // none). misread, when given, tells whether the ToUnicode map reads some glyph of the line
    // back as other characters than it stands for here, or as none: a character the font lacks,
    // or a glyph two characters share. Such a line is written with its text as ActualText.
    // Lines already shaped are answered from a cache (their glyphs are registered at first use).
    QString RemapString(const QString &text, bool rtl, bool *misread = nullptr);
    // The advance of glyph codes from RemapString, in 1/1000 em (kerning off, as written).
    qint64 TextWidth(const QString &glyphs) const;
    // The PDF name: blanks and delimiters as #xx, ",Bold", ",Italic", ",BoldItalic" unless the
    // styles are simulated, bytes from 128 up (system ANSI code page) as #xx.
    QByteArray GetFontName() const;
    // Reads the font program into FontProgram: the resolved file, or the used face cut out of a
    // font collection as a font of its own.
    void GetFontFile();
    // Reads the descriptor's metrics into OutlineMetrics.
    void FillOutlineTextMetrix();

    // The file the glyph codes belong to.
    const FontFileRef &FileRef() const { return ref_; }
    // True when the resolved family is not the family asked for (Arial resolved to another
    // family): such a font is always embedded, a reader holding the named font would draw the
    // wrong glyphs.
    bool IsSubstitute() const;

    // One entry per glyph used anywhere in the document, in order of first use.
    std::vector<int> GlyphWidths;        // 1/1000 em
    std::vector<quint16> GlyphIds;
    std::vector<QString> GlyphChars;     // the characters the glyph stands for; may be empty
    TfrxPDFFontMetrics OutlineMetrics;
    QString ResourceName;                // "/F" and the index in the document's list
    int ObjectNumber = 0;
    bool NumberReserved = false;
    QByteArray FontProgram;

private:
    struct Shaper;
    void AddGlyph(quint16 glyph, int width, QStringView chars);

    std::unique_ptr<TFont> sourceFont_;
    FontFileRef ref_;
    const FontFace *face_ = nullptr;
    std::unique_ptr<Shaper> shaper_;
    std::vector<int> glyphSlot_;
    // Lines already shaped, by paragraph direction (their hash kept with them).
    struct LineHash
    {
        size_t operator()(const QString &text) const { return size_t(frxPDFTextHash(text)); }
    };
    struct Shaped
    {
        QString Glyphs;
        bool Misread = false;
    };
    std::unordered_map<QString, Shaped, LineHash> shaped_[2];
};

