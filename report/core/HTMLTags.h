#pragma once

// Format runs of text objects: the few HTML-like tags a text may carry (b, i, u, strike, sub, sup,
// nowrap, font color) are removed from a line, and every remaining character gets one record of
// the formatting in force at it. The records of one wrapped line form a TfrxHTMLTags, those of all
// wrapped lines of a text a TfrxHTMLTagsList. Also here: the per-character advances of a line in
// those formats, and the break positions of Russian words.

#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/graphics/Colors.h"
#include "platform/graphics/GraphicsObjects.h"

// Measures text in a font: what the layout needs from a device, narrow enough that a test can
// put a measurer of its own in its place.
class TfrxTextMeasurer
{
public:
    virtual ~TfrxTextMeasurer() = default;
    // Running sums of the advances of text drawn in font (out[i] = width of text[0..i]).
    virtual void Extents(const TFont& font, const QString& text, int* out) = 0;
    // Cell height (ascent + descent) of the font, in pixels.
    virtual int CellHeight(const TFont& font) = 0;
};

struct TfrxHTMLTag
{
    int SourcePos = 0;  // 1-based position of the character in the layout's source text
    int PointSize = 0;
    int Lowered = 0;    // 1: subscript, drawn lower by PointSize
    TFontStyles FontStyle;
    TColor FontColor = clBlack;
    bool Unchanged = false;  // formatting equal to the previous character's
    bool Reduced = false;    // sub- or superscript: two thirds of the measured width
    bool NoWrap = false;     // a blank here is no break opportunity

    // Everything but NoWrap.
    void Assign(const TfrxHTMLTag& other);
    // Whether other is drawn and measured in the same formatting.
    bool SameFormat(const TfrxHTMLTag& other) const
    {
        return FontStyle == other.FontStyle && FontColor == other.FontColor && PointSize == other.PointSize
            && Lowered == other.Lowered && NoWrap == other.NoWrap;
    }
};

// The records of one wrapped line.
class TfrxHTMLTags
{
public:
    TfrxHTMLTag& GetItems(int index) { return items_[first_ + size_t(index)]; }
    const TfrxHTMLTag& GetItems(int index) const { return items_[first_ + size_t(index)]; }
    TfrxHTMLTag& operator[](int index) { return items_[first_ + size_t(index)]; }
    const TfrxHTMLTag& operator[](int index) const { return items_[first_ + size_t(index)]; }
    int Count() const { return int(items_.size() - first_); }
    TfrxHTMLTag& Add();
    void Delete(int index) { items_.erase(items_.begin() + ptrdiff_t(first_) + index); }
    void Clear()
    {
        items_.clear();
        first_ = 0;
    }

private:
    friend class TfrxHTMLTagsList;
    // Drops the records before first_ that the lines broken off have taken.
    void Compact();

    // The line's records are items_[first_..]: a line being broken keeps the storage of the whole
    // source line, and the records ahead of it belong to the lines broken off before.
    std::vector<TfrxHTMLTag> items_;
    size_t first_ = 0;
};

class TfrxHTMLTagsList
{
public:
    TfrxHTMLTagsList() = default;

    bool TagsEnabled = true;
    int CurLowered = 0;
    TColor CurColor = clBlack;
    TColor DefaultColor = clBlack;
    int DefaultSize = 0;
    TFontStyles DefaultStyle;
    int NextPos = 1;  // source position of the next character
    int CurSize = 0;
    TFontStyles CurStyle;
    bool CurNoWrap = false;

    // Defaults and current state for a new text; every line is dropped.
    void SetDefaults(TColor color, int size, TFontStyles style);
    // The current state as a record of the next character, and back: where a layout goes on from.
    TfrxHTMLTag State() const;
    void Resume(const TfrxHTMLTag& at);
    // A new empty line, once a first line exists (the first Add makes the first line).
    void NewLine();
    // A new record at the end of the last line.
    TfrxHTMLTag& Add();
    // Removes the tags from line, adding one record per remaining character to the last line.
    // An empty result becomes a single blank. A malformed hexadecimal colour raises EConvertError.
    // stable, when given: how many leading characters of the result, with their records, would
    // be the same if line went on (line the beginning of a longer one): a tag too near the end to
    // be read whole, and all after it, are not.
    void ExpandHTMLTags(QString& line, int* stable = nullptr);
    // Moves the records of the last line from index count on to a new line. With hyphen, the
    // old line gets a copy of its last record for the hyphen; without, an Unchanged first record
    // of the new line takes the formatting of the old line's last one. Costs the count records
    // kept, not the ones moved, so that breaking a line into many is linear in its length.
    // Answers whether a new line was made: none when the line has no record from count on.
    bool Wrap(int count, bool hyphen);
    // The record before the last one added (possibly on the line before); none at the start.
    const TfrxHTMLTag* GetPrevTag() const;
    int Count() const { return count_; }
    TfrxHTMLTags& GetItems(int index) { return *lines_[size_t(index)]; }
    const TfrxHTMLTags& GetItems(int index) const { return *lines_[size_t(index)]; }
    TfrxHTMLTags& operator[](int index) { return *lines_[size_t(index)]; }
    void Clear();
    // Drops the lines from index on.
    void Truncate(int count);
    // Drops every line but the last, which becomes the first.
    void DropAllButLast();

    // Width of each character of line (its records are those of line lineIndex) measured in
    // font by measurer, plus spacing; reduced characters take two thirds. The font's style
    // follows the records that change it and keeps the last one. cumulative: running sums.
    // Answers the total width.
    int FillCharSpacingArray(std::vector<int>& widths, const QString& line, TfrxTextMeasurer& measurer,
                             TFont& font, int lineIndex, int spacing, bool cumulative);

private:
    void AddCharTag();
    // The length of the tag at line[i] ('<'), applying it; 0 when it is ordinary text.
    int ApplyTag(const QString& line, int i);
    TfrxHTMLTags& LastLine();

    // Lines are kept allocated across texts: count_ of them are in use. What a long text needed
    // beyond a few lines' worth is let go when the lines are dropped.
    std::vector<std::unique_ptr<TfrxHTMLTags>> lines_;
    int count_ = 0;
    std::vector<int> extents_;  // work array, sized per line
};

// Break positions of a word (k: the word may be hyphenated after its k-th character), by the
// rules of Russian syllables; words of three or fewer characters and words in other alphabets
// have none.
std::vector<int> HyphenationPositions(const QString& word);
// The part of the word in line starting at wordStart (0-based) that goes before a hyphen when
// fitting characters of it fit: the word ends at the first blank, '.', ',', '-' or ';' at or
// after wordStart + fitting; the part runs to the largest break position below fitting. Empty
// when there is none. reach, when given: the characters of line before it are all the part
// depends on (beyond line's end when the word ran to it).
QString HyphenationPart(const QString& line, int wordStart, int fitting, int* reach = nullptr);
