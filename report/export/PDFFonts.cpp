/*
 * Shapes lines of text into the glyph codes of a PDF font and collects what the font's
 * dictionaries need. The constructor picks a font file, opens it for HarfBuzz and fills the
 * descriptor metrics. RemapString then has frxPDFVisualRuns cut a line into ordered runs, shapes
 * them one by one and registers their glyphs through AddGlyph. TextWidth reads that register, so
 * it must follow RemapString for the same glyphs. The register grows with new lines, so widths and
 * character maps are complete only after the last line has been remapped.
 */
#include "report/export/PDFFonts.h"

#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

#include <fribidi.h>
#include <hb-ot.h>
#include <hb.h>

#include "platform/graphics/Sfnt.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"

// The list is shared and can be changed. Fonts read it when they are made and again in Matches and
// GetFontName, so a name added later leaves the file of an existing font as it was.
QStringList &frxPDFFontsNeedStyleSimulation()
{
    static QStringList names{QStringLiteral("MS UI Gothic")};
    return names;
}

bool frxPDFFontNeedsStyleSimulation(const QString &name)
{
    return frxPDFFontsNeedStyleSimulation().contains(name, Qt::CaseInsensitive);
}

// ---- bidi runs -------------------------------------------------------------------------------

QList<TfrxPDFRun> frxPDFVisualRuns(const QString &text, bool rtl)
{
    QList<TfrxPDFRun> runs;
    if (text.isEmpty())
        return runs;
    // Plain ASCII in a left-to-right paragraph is one run at level 0: no character of it is
    // right-to-left, and its letters are all Latin, the rest common.
    if (!rtl && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        runs.append({0, 0, text});
        return runs;
    }
    // Code points, with the UTF-16 position of each.
    std::vector<FriBidiChar> cps;
    std::vector<int> at;
    for (int k = 0; k < text.size(); ++k) {
        char32_t cp = text[k].unicode();
        at.push_back(k);
        // A surrogate pair becomes one code point: "a", a pair and "b" give the positions 0, 1 and
        // 3. An unpaired surrogate goes through as it is, so the positions still cover the whole
        // text.
        if (QChar::isHighSurrogate(cp) && k + 1 < text.size() && text[k + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[k], text[k + 1]);
            ++k;
        }
        cps.push_back(cp);
    }
    const int n = int(cps.size());
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n);
    fribidi_get_bidi_types(cps.data(), n, types.data());
    // Bracket types are worked out from the bidi types, so this call comes second.
    fribidi_get_bracket_types(cps.data(), n, types.data(), brackets.data());
    FriBidiParType base = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    // FriBidi returns 0 on failure; the whole line then takes the paragraph's own level.
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()))
        std::fill(levels.begin(), levels.end(), FriBidiLevel(rtl ? 1 : 0));

    // Scripts: common and inherited characters belong to the script before them in the same
    // level, or, at its start, to the one after them.
    hb_unicode_funcs_t *ufuncs = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts(n);
    for (int from = 0; from < n;) {
        int to = from + 1;
        while (to < n && levels[to] == levels[from])
            ++to;
        // HB_SCRIPT_INVALID marks the characters before the first one with a script of its own;
        // the backward pass below fills them in.
        hb_script_t last = HB_SCRIPT_INVALID;
        for (int k = from; k < to; ++k) {
            const hb_script_t s = hb_unicode_script(ufuncs, cps[k]);
            const bool neutral = s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
            scripts[k] = neutral ? last : s;
            if (!neutral)
                last = s;
        }
        // A stretch without any scripted character, such as digits alone, ends up as common.
        hb_script_t next = HB_SCRIPT_COMMON;
        for (int k = to - 1; k >= from; --k) {
            if (scripts[k] == HB_SCRIPT_INVALID)
                scripts[k] = next;
            next = scripts[k];
        }
        from = to;
    }

    for (int k = 0; k < n;) {
        int e = k + 1;
        while (e < n && levels[e] == levels[k] && scripts[e] == scripts[k])
            ++e;
        // Back from code points to UTF-16 positions, so a cut never falls inside a surrogate pair.
        const int from = at[k], to = e < n ? at[e] : int(text.size());
        runs.append({int(levels[k]), from, text.mid(from, to - from)});
        k = e;
    }
    // From the highest level down to the lowest odd one, every stretch of runs at that level or
    // above turns round.
    int highest = 0, lowestOdd = 255;
    for (const TfrxPDFRun &r : runs) {
        highest = std::max(highest, r.Level);
        if (r.Level % 2)
            lowestOdd = std::min(lowestOdd, r.Level);
    }
    // Runs A B C D E at levels 0 1 2 1 0: level 2 turns C alone, level 1 turns B C D, giving A D C
    // B E. The text inside a run stays in logical order; HarfBuzz turns it when shaping.
    for (int level = highest; level >= lowestOdd && level > 0; --level)
        for (int k = 0; k < runs.size();) {
            if (runs[k].Level < level) {
                ++k;
                continue;
            }
            int e = k;
            while (e < runs.size() && runs[e].Level >= level)
                ++e;
            std::reverse(runs.begin() + k, runs.begin() + e);
            k = e;
        }
    return runs;
}

// ---- TfrxPDFFont -----------------------------------------------------------------------------

struct TfrxPDFFont::Shaper
{
    hb_blob_t *blob = nullptr;
    hb_face_t *face = nullptr;
    hb_font_t *font = nullptr;
    // Kept from line to line: a buffer made and let go for every line cost as much as a fifth of
    // shaping a short one.
    hb_buffer_t *buffer = nullptr;
    int upem = 1000;

    // Users go before what they are built on. HarfBuzz's destroy calls accept null, so a
    // half-filled Shaper can be let go when the constructor throws.
    ~Shaper()
    {
        hb_buffer_destroy(buffer);
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
};

namespace {

// Looks for a "glyf" table in the face's table directory; a font with CFF outlines has none. A
// file that raises EFontError counts as having no outlines, so the constructor goes on to "Arial"
// instead of failing there.
bool HasTrueTypeOutlines(const FontFileRef &ref)
{
    if (ref.File.isEmpty())
        return false;
    try {
        const FontFace *face = FontFace::Get(ref.File, ref.FaceIndex);
        for (const SfntTable &t : SfntTables(face->FileData(), ref.FaceIndex))
            if (t.Tag == "glyf")
                return true;
    } catch (const EFontError &) {
    }
    return false;
}

// Keeps bold and italic alone, since other styles do not choose a font file. A name with simulated
// styles resolves to its regular face.
TFontStyles ResolvedStyle(const TFont *font)
{
    TFontStyles style;
    if (!frxPDFFontNeedsStyleSimulation(font->Name()))
        for (TFontStyle s : {fsBold, fsItalic})
            if (font->Style().Contains(s))
                style = style + TFontStyles{s};
    return style;
}

} // namespace

TfrxPDFFont::TfrxPDFFont(const TFont *font)
    : sourceFont_(std::make_unique<TFont>())
{
    // A copy, so later changes to the caller's font do not reach Matches or GetFontName.
    sourceFont_->Assign(const_cast<TFont *>(font));
    const TFontStyles style = ResolvedStyle(font);
    ref_ = FontResolver::Resolve(font->Name(), style);
    if (!HasTrueTypeOutlines(ref_)) {
        ref_ = FontResolver::Resolve(QStringLiteral("Arial"), style);
        if (!HasTrueTypeOutlines(ref_))
            throw EfrxPDFFontError(
                QStringLiteral("The font \"%1\" has no TrueType outlines to export to PDF").arg(font->Name()));
    }
    face_ = FontFace::Get(ref_.File, ref_.FaceIndex);

    shaper_ = std::make_unique<Shaper>();
    const QByteArray &data = face_->FileData();
    // The face keeps its bytes for the life of the process.
    shaper_->blob = hb_blob_create(data.constData(), unsigned(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    shaper_->face = hb_face_create(shaper_->blob, unsigned(ref_.FaceIndex));
    shaper_->font = hb_font_create(shaper_->face);
    shaper_->buffer = hb_buffer_create();
    if (!hb_buffer_allocation_successful(shaper_->buffer))
        throw std::bad_alloc();
    // At least 1, because RemapString divides by it.
    shaper_->upem = std::max(1, int(hb_face_get_upem(shaper_->face)));
    // With the scale equal to the em, advances and extents come in the font's own units.
    // RemapString turns them into 1/1000 em: 1229 of 2048 becomes 600.
    hb_font_set_scale(shaper_->font, shaper_->upem, shaper_->upem);
    // Comes last, as it may ask the HarfBuzz font for the height of "H".
    FillOutlineTextMetrix();
}

TfrxPDFFont::~TfrxPDFFont() = default;

bool TfrxPDFFont::Matches(const TFont *font) const
{
    // The whole style set is compared, not just the bold and italic that chose the file, so two
    // fonts may share one file.
    return font->Name() == sourceFont_->Name()
        && (font->Style() == sourceFont_->Style() || frxPDFFontNeedsStyleSimulation(font->Name()));
}

bool TfrxPDFFont::IsSubstitute() const
{
    // Also true when the asked font had no TrueType outlines and "Arial" took its place, because
    // sourceFont_ keeps the name asked for.
    return QString::compare(ref_.Family, sourceFont_->Name(), Qt::CaseInsensitive) != 0;
}

void TfrxPDFFont::FillOutlineTextMetrix()
{
    const TOutlineMetric &o = face_->Outline();
    const int upem = std::max(1, o.UnitsPerEm);
    const auto scale = [upem](double v) { return int(Round(v * 1000.0 / upem)); };
    // At size 1000 the cell metrics are taken as 1/1000 em and need no scaling, unlike the outline
    // metrics in font units.
    const TTextMetric &tm = face_->Sized(1000)->Metrics();
    TfrxPDFFontMetrics &m = OutlineMetrics;
    m.BBoxLeft = scale(o.BBox.x());
    m.BBoxBottom = scale(o.BBox.y());
    m.BBoxRight = scale(o.BBox.x() + o.BBox.width());
    m.BBoxTop = scale(o.BBox.y() + o.BBox.height());
    m.ItalicAngle = o.ItalicAngle;
    m.Ascent = scale(o.Ascender ? o.Ascender : o.WinAscent);
    // WinDescent counts downwards as a positive number, hence the sign change.
    m.Descent = scale(o.Descender ? o.Descender : -o.WinDescent);
    m.Leading = tm.InternalLeading;
    int cap = o.CapHeight;
    if (cap <= 0) {
        // The top of "H" where the font does not give its capital height.
        hb_codepoint_t glyph = 0;
        hb_glyph_extents_t extents{};
        // If the font has no "H" either, cap keeps the value the font gave.
        if (hb_font_get_nominal_glyph(shaper_->font, 'H', &glyph)
            && hb_font_get_glyph_extents(shaper_->font, glyph, &extents))
            cap = extents.y_bearing;
    }
    m.CapHeight = scale(cap);
    // An estimate from the weight: 400 gives 38 + 50 = 88, 700 gives 116 + 50 = 166.
    m.StemV = int(Round(std::pow(tm.Weight / 65.0, 2))) + 50;
    m.AvgWidth = tm.AveCharWidth;
    m.MaxWidth = tm.MaxCharWidth;
}

void TfrxPDFFont::AddGlyph(quint16 glyph, int width, QStringView chars)
{
    // glyphSlot_ leads from a glyph index to its place in GlyphIds, GlyphWidths and GlyphChars,
    // which grow together; -1 means not registered yet.
    if (glyph >= glyphSlot_.size())
        glyphSlot_.resize(size_t(glyph) + 1, -1);
    int &slot = glyphSlot_[glyph];
    // The missing glyph stands for no character: what it draws reads back through the line's
    // own text (ActualText).
    if (glyph == 0)
        chars = QStringView();
    if (slot < 0) {
        slot = int(GlyphIds.size());
        GlyphIds.push_back(glyph);
        GlyphWidths.push_back(width);
        GlyphChars.push_back(chars.toString());
    } else if (GlyphChars[size_t(slot)].isEmpty() && !chars.isEmpty()) {
        GlyphChars[size_t(slot)] = chars.toString();
    }
}

qint64 TfrxPDFFont::TextWidth(const QString &glyphs) const
{
    qint64 width = 0;
    for (QChar g : glyphs) {
        const size_t glyph = g.unicode();
        // Codes that were never registered add nothing.
        if (glyph < glyphSlot_.size() && glyphSlot_[glyph] >= 0)
            width += GlyphWidths[size_t(glyphSlot_[glyph])];
    }
    return width;
}

QString TfrxPDFFont::RemapString(const QString &text, bool rtl, bool *misread)
{
    // One cache for each direction, as the same text can come out in another order.
    auto &cache = shaped_[rtl ? 1 : 0];
    const auto known = cache.find(text);
    if (known != cache.end()) {
        if (misread)
            *misread = known->second.Misread;
        return known->second.Glyphs;
    }
    QString result;
    result.reserve(text.size());
    bool lost = false;
    // Only kerning is turned off. Ligatures stay on, so one glyph may stand for several
    // characters.
    static const hb_feature_t noKerning{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START,
                                        HB_FEATURE_GLOBAL_END};
    hb_buffer_t *buffer = shaper_->buffer;
    // Cluster starts and whether each position has given its characters yet: room for a usual
    // line without an allocation.
    QVarLengthArray<unsigned, 64> starts;
    QVarLengthArray<bool, 64> given;
    for (const TfrxPDFRun &run : frxPDFVisualRuns(text, rtl)) {
        hb_buffer_clear_contents(buffer);
        // The whole line is context; only the run is shaped. Clusters are UTF-16 positions in it.
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t *>(text.utf16()), int(text.size()),
                            unsigned(run.Start), int(run.RunText.size()));
        // At this level combining marks keep clusters of their own instead of merging into their
        // base letter's, so a mark's glyph can be mapped to the mark itself.
        hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        // Fills in script and language from the run's text; one script serves, since runs are
        // split where it changes.
        hb_buffer_guess_segment_properties(buffer);
        // The bidi level overrides the guessed direction: punctuation alone at level 1 would be
        // guessed left to right.
        hb_buffer_set_direction(buffer, run.Level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_shape(shaper_->font, buffer, &noKerning, 1);

        unsigned count = 0;
        const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buffer, &count);
        // A cluster's characters run up to the next cluster's start.
        starts.resize(qsizetype(count));
        for (unsigned k = 0; k < count; ++k)
            starts[k] = info[k].cluster;
        // Clusters run downwards in a right-to-left run, while the search below needs them rising.
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        const unsigned runEnd = unsigned(run.Start + run.RunText.size());
        // Clusters are positions in the line: whether each has given its characters yet.
        given.resize(text.size() + 1);
        std::fill(given.begin(), given.end(), false);
        for (unsigned k = 0; k < count; ++k) {
            const unsigned c = info[k].cluster;
            const quint16 glyph = quint16(info[k].codepoint);
            QStringView chars;
            if (c < unsigned(given.size()) && !given[c]) {
                // The first glyph of a cluster takes all its characters and the others none, or
                // the text would read back twice.
                given[c] = true;
                const auto nextStart = std::upper_bound(starts.begin(), starts.end(), c);
                // With "ffi" as one glyph followed by "x", the starts are 0 and 3: the ligature
                // gets characters 0 to 2, and "x" runs to the run's end.
                const unsigned end = nextStart == starts.end() ? runEnd : *nextStart;
                chars = QStringView(text).mid(qsizetype(c), qsizetype(end - c));
                // A glyph read back as other characters than it draws here: the missing glyph,
                // or one that two characters share (the first met is the one the map keeps).
                const int slot = glyph < glyphSlot_.size() ? glyphSlot_[glyph] : -1;
                if (glyph == 0 || (slot >= 0 && !GlyphChars[size_t(slot)].isEmpty() && GlyphChars[size_t(slot)] != chars))
                    lost = true;
            } else if (glyph == 0) {
                lost = true;
            }
            AddGlyph(glyph, int(Round(pos[k].x_advance * 1000.0 / shaper_->upem)), chars);
            result += QChar(char16_t(glyph));
        }
    }
    cache.emplace(text, Shaped{result, lost});
    if (misread)
        *misread = lost;
    return result;
}

QByteArray TfrxPDFFont::GetFontName() const
{
    // The name asked for, even when another family's file is used.
    QString name = sourceFont_->Name();
    // "#" first: it is the escape character itself.
    static const std::pair<const char *, const char *> escapes[] = {
        {"#", "#23"},  {" ", "#20"}, {"(", "#28"}, {")", "#29"}, {"%", "#25"}, {"<", "#3C"},
        {">", "#3E"},  {"[", "#5B"}, {"]", "#5D"}, {"{", "#7B"}, {"}", "#7D"}, {"/", "#2F"}};
    for (const auto &[from, to] : escapes)
        name.replace(QLatin1String(from), QLatin1String(to));
    // Added after the escaping; the comma is written as it is.
    if (!frxPDFFontNeedsStyleSimulation(sourceFont_->Name())) {
        QString suffix;
        if (sourceFont_->Style().Contains(fsBold))
            suffix += QStringLiteral("Bold");
        if (sourceFont_->Style().Contains(fsItalic))
            suffix += QStringLiteral("Italic");
        if (!suffix.isEmpty())
            name += QLatin1Char(',') + suffix;
    }
    QByteArray out;
    for (char c : UnicodeToCodePage(name, SystemAnsiCodePage())) {
        // From 128 up the number has two hexadecimal digits without padding: byte E9 becomes
        // "#E9".
        if (quint8(c) >= 128)
            out += '#' + QByteArray::number(quint8(c), 16).toUpper();
        else
            out += c;
    }
    return out;
}

void TfrxPDFFont::GetFontFile()
{
    // The same file and face index that the shaper uses, so the codes from RemapString fit the
    // embedded program.
    FontProgram = SfntFace(face_->FileData(), ref_.FaceIndex);
}
