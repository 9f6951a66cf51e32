#pragma once

// Fonts as files: a face name and style resolve to one font file, and text is measured from that
// file alone (FreeType, design advances from the cmap and hmtx, no kerning or shaping), so that
// layout, drawing and every export place the same glyphs at the same positions.
//
// Resolution: Arial, Times New Roman and Courier New always become Liberation Sans, Serif and Mono;
// any other family that fontconfig has installed is used; everything else becomes DejaVu Sans. A
// style the family has no file for is simulated (SimulatedBoldExtra, SimulatedItalicShear), the
// same way wherever the font is used.

#include <QByteArray>
#include <QRect>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/graphics/GraphicsObjects.h"
#include "platform/rtl/Exceptions.h"

KILNAR_EXCEPTION_CLASS(EFontError, Exception)

struct FontFileRef
{
    QString File;
    int FaceIndex = 0;
    QString Family;          // the family the name resolved to
    bool SimulateBold = false;
    bool SimulateItalic = false;
    bool operator==(const FontFileRef&) const = default;
};

class FontResolver
{
public:
    // Thread-safe; answers are cached for the life of the process.
    static FontFileRef Resolve(const QString& name, TFontStyles style);
    // The family a face name maps to (the three Windows faces, an installed family, else DejaVu Sans).
    static QString ResolveFamily(const QString& name);
};

// Extra advance of a glyph drawn with simulated bold, in pixels at ppem.
int SimulatedBoldExtra(int ppem);
// Horizontal shear of simulated italic (x += shear × height above the baseline).
constexpr double SimulatedItalicShear = 0.2;

// Metrics of a face at a size in device pixels.
struct TTextMetric
{
    int Height = 0;           // cell height: ascent + descent
    int Ascent = 0;
    int Descent = 0;
    int InternalLeading = 0;  // cell height - ppem
    int ExternalLeading = 0;
    int AveCharWidth = 0;
    int MaxCharWidth = 0;
    int Weight = 400;
    bool Italic = false;
    bool Underlined = false;
    bool StruckOut = false;
    bool FixedPitch = false;
    QChar DefaultChar;
    QChar FirstChar;
    QChar LastChar;
};

// Metrics of a face in font units (what a PDF font descriptor needs).
struct TOutlineMetric
{
    int UnitsPerEm = 0;
    int Ascender = 0;          // hhea
    int Descender = 0;
    int LineGap = 0;
    int WinAscent = 0;         // OS/2
    int WinDescent = 0;
    int TypoAscender = 0;
    int TypoDescender = 0;
    int CapHeight = 0;
    int XHeight = 0;
    double ItalicAngle = 0;
    QRect BBox;                // xMin, yMin as the top left; width and height in units
    int UnderlinePosition = 0;
    int UnderlineThickness = 0;
    int StrikeoutPosition = 0;
    int StrikeoutSize = 0;
    int AvgCharWidth = 0;
    int MaxAdvance = 0;
    int WeightClass = 400;
    quint16 FsType = 0;
    bool FixedPitch = false;
    QString FamilyName;
    QString PostScriptName;
};

class FontSize;
class FontFace;

// The character set the system's font mapper gives a face: 2 (SYMBOL_CHARSET) for a symbol-encoded
// face; else the charset of the system ANSI code page when the face covers that page's letters (by
// its OS/2 code-page bits or its cmap); else 0.
int FaceCharset(const FontFace* face);
// FaceCharset of the face the font's name and style resolve to.
int GetFontCharset(const TFont& font);

// One face of one font file: loaded once, shared, never unloaded. Every query is thread-safe.
class FontFace
{
public:
    // Raises EFontError when the file cannot be read as a font.
    static const FontFace* Get(const QString& file, int faceIndex = 0);

    const QString& File() const { return file_; }
    int FaceIndex() const { return faceIndex_; }
    const QByteArray& FileData() const { return data_; }
    const TOutlineMetric& Outline() const { return outline_; }
    // The OS/2 table's first code-page bit field (0 without one).
    quint32 CodePageRange1() const { return codePageRange1_; }
    // The face maps characters only through a symbol cmap (platform 3, encoding 0).
    bool SymbolEncoded() const { return symbolEncoded_; }
    int UnitsPerEm() const { return outline_.UnitsPerEm; }

    // Glyph of a character (0, the missing glyph, when the face has none) and its design advance.
    quint32 GlyphIndex(char32_t ch) const;
    int DesignAdvance(char32_t ch) const;
    int GlyphDesignAdvance(quint32 glyph) const;
    // The face at a pixel size; the object lives as long as the face.
    const FontSize* Sized(int ppem) const;

    ~FontFace();

private:
    FontFace() = default;
    struct Entry
    {
        quint32 glyph;
        qint32 advance;
    };
    const Entry* Block(char16_t ch) const;
    Entry LookUp(char32_t ch) const;

    QString file_;
    int faceIndex_ = 0;
    QByteArray data_;
    TOutlineMetric outline_;
    quint32 codePageRange1_ = 0;
    bool symbolEncoded_ = false;
    void* face_ = nullptr;  // FT_Face, used under mutex_
    mutable std::mutex mutex_;
    mutable std::atomic<Entry*> blocks_[256] = {};
    mutable std::vector<std::unique_ptr<FontSize>> sizes_;
};

// A face at one ppem: rounded advances and the text metrics.
class FontSize
{
public:
    FontSize(const FontFace* face, int ppem);
    ~FontSize();

    const FontFace* Face() const { return face_; }
    int Ppem() const { return ppem_; }
    // Round(design advance × ppem / units per em) of a UTF-16 code unit; a surrogate pair's
    // advance belongs to its high surrogate (the low one answers 0).
    int Advance(char16_t ch) const;
    int ScaleY(int fontUnits) const;  // Round(fontUnits × ppem / upem)
    const TTextMetric& Metrics() const { return metrics_; }

private:
    const qint32* Block(char16_t ch) const;

    const FontFace* face_;
    int ppem_;
    TTextMetric metrics_;
    mutable std::atomic<qint32*> blocks_[256] = {};
};

// A TFont made concrete at its PixelsPerInch (the device's resolution): the resolved file, the
// ppem and the measuring functions every canvas uses.
class FontInstance
{
public:
    FontInstance() = default;
    explicit FontInstance(const TFont& font);

    const FontFileRef& Ref() const { return ref_; }
    const FontFace* Face() const { return size_ ? size_->Face() : nullptr; }
    const FontSize* Size() const { return size_; }
    int Ppem() const { return size_ ? size_->Ppem() : 0; }
    TTextMetric Metrics() const;

    int Advance(const QString& text, int index) const;
    // Advance of each UTF-16 code unit.
    void Advances(const QString& text, int* out) const;
    QList<int> Advances(const QString& text) const;
    int Width(const QString& text) const;
    int Height() const { return size_ ? size_->Metrics().Height : 0; }
    // Running sums of the advances (out[i] = width of text[0..i]).
    void CumulativeExtents(const QString& text, int* out) const;

private:
    FontFileRef ref_;
    const FontSize* size_ = nullptr;
    int boldExtra_ = 0;
    TFontStyles style_;
};
