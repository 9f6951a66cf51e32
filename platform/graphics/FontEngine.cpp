/*
 * Turns a TFont into one font file and measures text from it. A name and style go through
 * FontResolver to a file; FontFace loads that file and answers glyphs and advances in font units;
 * FontSize rounds these to pixels at one ppem; FontInstance ties the three together and adds the
 * widening of simulated bold. Faces and sizes are shared between threads and kept for the life of
 * the process, so plain pointers to them stay valid. Two levels of locking apply: LibraryMutex for
 * fontconfig and for opening and closing faces, and each face's own mutex for queries on it.
 */
#include "platform/graphics/FontEngine.h"

#include <QFile>
#include <QHash>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <map>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Not recursive: a function that takes this lock, such as ResolveFamily, must not be called while
// it is held. FontFace::Get takes it while holding its own map lock, so code under this lock must
// not call Get.
std::mutex& LibraryMutex()
{
    static std::mutex m;
    return m;
}

// Called under LibraryMutex.
FT_Library Library()
{
    // If the lambda throws, the static stays uninitialised and the next call tries again.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0)
            throw EFontError(QStringLiteral("The font engine cannot start"));
        return l;
    }();
    return lib;
}

// Reached through FamilyFiles, so also under LibraryMutex. The configuration is loaded once and
// kept.
FcConfig* Config()
{
    static FcConfig* config = FcInitLoadConfigAndFonts();
    return config;
}

// Empty means no substitute. The table is consulted before fontconfig, so an installed Arial is
// still replaced.
QString WindowsFaceSubstitute(const QString& name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("arial"))
        return QStringLiteral("Liberation Sans");
    if (n == QLatin1String("times new roman"))
        return QStringLiteral("Liberation Serif");
    if (n == QLatin1String("courier new"))
        return QStringLiteral("Liberation Mono");
    return QString();
}

// The last resort: if this family has no file either, Resolve raises EFontError.
const QString kFallbackFamily = QStringLiteral("DejaVu Sans");

// The defaults stand for whatever fontconfig does not report, because a failed FcPatternGetInteger
// leaves its output alone.
struct Candidate
{
    QString file;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    int width = FC_WIDTH_NORMAL;
};

// Every file of a family (matched exactly, letter case ignored). Called under LibraryMutex.
std::vector<Candidate> FamilyFiles(const QString& family)
{
    std::vector<Candidate> out;
    if (family.isEmpty())
        return out;
    FcPattern* pattern = FcPatternCreate();
    const QByteArray utf8 = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.constData()));
    // Bitmap fonts are left out here, as FontFace::Get rejects a face that is not scalable.
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_VARIABLE, nullptr);
    FcFontSet* set = FcFontList(Config(), pattern, os);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* f = set->fonts[i];
            FcChar8* file = nullptr;
            FcBool variable = FcFalse;
            if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            // A variable font covers a range of styles, whereas the scoring in Resolve needs one
            // fixed weight and width per file.
            if (FcPatternGetBool(f, FC_VARIABLE, 0, &variable) == FcResultMatch && variable)
                continue;
            Candidate c;
            // The string belongs to the pattern, so it is copied before the font set is destroyed.
            c.file = QString::fromUtf8(reinterpret_cast<const char*>(file));
            FcPatternGetInteger(f, FC_INDEX, 0, &c.index);
            // Text is drawn from the file's first face (QRawFont reads no other), so only first
            // faces are chosen: layout and drawing then use the same glyphs.
            if (c.index != 0)
                continue;
            FcPatternGetInteger(f, FC_WEIGHT, 0, &c.weight);
            FcPatternGetInteger(f, FC_SLANT, 0, &c.slant);
            FcPatternGetInteger(f, FC_WIDTH, 0, &c.width);
            // Other scalable formats, such as Type 1 files, are dropped even though fontconfig
            // lists them.
            if (!c.file.endsWith(QLatin1String(".ttf"), Qt::CaseInsensitive)
                && !c.file.endsWith(QLatin1String(".otf"), Qt::CaseInsensitive)
                && !c.file.endsWith(QLatin1String(".ttc"), Qt::CaseInsensitive))
                continue;
            out.push_back(c);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pattern);
    // A stable order whatever fontconfig's cache order is.
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
        return a.file != b.file ? a.file < b.file : a.index < b.index;
    });
    return out;
}

}  // namespace

// ---- FontResolver ---------------------------------------------------------------------------

QString FontResolver::ResolveFamily(const QString& name)
{
    // A substitute is returned without checking that it is installed; a missing one shows up as
    // the EFontError in Resolve.
    const QString substitute = WindowsFaceSubstitute(name);
    if (!substitute.isEmpty())
        return substitute;
    std::lock_guard<std::mutex> lock(LibraryMutex());
    if (!FamilyFiles(name.trimmed()).empty())
        return name.trimmed();
    // An empty name also ends here, since FamilyFiles finds nothing for it.
    return kFallbackFamily;
}

// Looks in the cache, then resolves the family, scores its files and notes which parts of the
// style must be simulated. A failure is not cached, so a later call searches again.
FontFileRef FontResolver::Resolve(const QString& name, TFontStyles style)
{
    static std::mutex cacheMutex;
    static QHash<QString, FontFileRef> cache;
    const bool bold = style.Contains(fsBold);
    const bool italic = style.Contains(fsItalic);
    // Only bold and italic choose a file, so underline and strikeout stay out of the key.
    // "Verdana" in bold italic gives "verdana|3".
    const QString key = name.trimmed().toLower() + QLatin1Char('|') + QString::number(int(bold) + 2 * int(italic));
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto it = cache.constFind(key);
        if (it != cache.constEnd())
            return *it;
    }

    // Must come before the lock below, because ResolveFamily takes LibraryMutex itself.
    const QString family = ResolveFamily(name);
    std::vector<Candidate> files;
    {
        std::lock_guard<std::mutex> lock(LibraryMutex());
        files = FamilyFiles(family);
    }
    if (files.empty())
        throw EFontError(QStringLiteral("No font file for \"%1\"").arg(family));

    const int wantWeight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    // The lowest score wins, and a wrong slant weighs far more than a wrong weight. For bold
    // italic in a family with regular, bold and italic files, the scores are 101200, 100000 and
    // 1200 (weights 80 and 200): the italic file is taken and bold is simulated.
    auto score = [&](const Candidate& c) {
        const bool isItalic = c.slant != FC_SLANT_ROMAN;
        int s = std::abs(c.width - FC_WIDTH_NORMAL) * 1000;
        s += (isItalic != italic) ? 100000 : 0;
        s += std::abs(c.weight - wantWeight) * 10;
        if (c.slant == FC_SLANT_OBLIQUE)
            s += 1;  // a true italic before an oblique
        return s;
    };
    // On equal scores the earlier file stays, and FamilyFiles sorts by path, so the choice does
    // not depend on fontconfig's order.
    const Candidate* best = &files.front();
    for (const Candidate& c : files)
        if (score(c) < score(*best))
            best = &c;

    FontFileRef ref;
    ref.File = best->file;
    ref.FaceIndex = best->index;
    ref.Family = family;
    // A demibold or heavier file counts as bold and is not thickened again.
    ref.SimulateBold = bold && best->weight < FC_WEIGHT_DEMIBOLD;
    // An oblique file already slants, so only a roman one is sheared.
    ref.SimulateItalic = italic && best->slant == FC_SLANT_ROMAN;

    // The cache lock was free during the search, so two threads may resolve the same key; the
    // later insert replaces an equal answer.
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache.insert(key, ref);
    return ref;
}

// About one pixel per 24 ppem, and at least one so that small text still thickens: 12 gives 1, 48
// gives 2, 72 gives 3.
int SimulatedBoldExtra(int ppem)
{
    return std::max(1, int(Round(ppem / 24.0)));
}

// ---- FontFace -------------------------------------------------------------------------------

const FontFace* FontFace::Get(const QString& file, int faceIndex)
{
    static std::mutex mutex;
    static std::map<std::pair<QString, int>, std::unique_ptr<FontFace>> faces;
    std::lock_guard<std::mutex> guard(mutex);
    // The lock is held through the whole load, so a file is never loaded twice at once. If loading
    // throws, the slot stays null and the next call tries again.
    auto& slot = faces[{file, faceIndex}];
    if (slot)
        return slot.get();

    std::unique_ptr<FontFace> f(new FontFace);
    f->file_ = file;
    f->faceIndex_ = faceIndex;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw EFontError(QStringLiteral("Cannot read the font file \"%1\"").arg(file));
    // FreeType reads from this buffer without copying it, so data_ must stay unchanged until
    // FT_Done_Face.
    f->data_ = in.readAll();

    std::lock_guard<std::mutex> lib(LibraryMutex());
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(f->data_.constData()),
                           FT_Long(f->data_.size()), faceIndex, &face) != 0
        || !FT_IS_SCALABLE(face)) {
        if (face)
            FT_Done_Face(face);
        throw EFontError(QStringLiteral("\"%1\" is no usable font file").arg(file));
    }
    f->face_ = face;
    bool symbolMap = false, unicodeMap = false;
    for (int i = 0; i < face->num_charmaps; ++i) {
        symbolMap = symbolMap || face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL;
        unicodeMap = unicodeMap || face->charmaps[i]->encoding == FT_ENCODING_UNICODE;
    }
    // A face that has a Unicode map as well is treated as an ordinary one.
    f->symbolEncoded_ = symbolMap && !unicodeMap;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);

    TOutlineMetric& m = f->outline_;
    m.UnitsPerEm = face->units_per_EM;
    m.Ascender = face->ascender;
    m.Descender = face->descender;
    // The descender is negative below the baseline, so it is added: height 1200, ascender 900 and
    // descender -200 leave a gap of 100.
    m.LineGap = face->height - face->ascender + face->descender;
    m.BBox = QRect(int(face->bbox.xMin), int(face->bbox.yMin), int(face->bbox.xMax - face->bbox.xMin),
                   int(face->bbox.yMax - face->bbox.yMin));
    m.UnderlinePosition = face->underline_position;
    m.UnderlineThickness = face->underline_thickness;
    m.FixedPitch = FT_IS_FIXED_WIDTH(face);
    m.MaxAdvance = face->max_advance_width;
    m.FamilyName = QString::fromUtf8(face->family_name ? face->family_name : "");
    const char* ps = FT_Get_Postscript_Name(face);
    m.PostScriptName = QString::fromLatin1(ps ? ps : "");
    // Where the table exists, its values replace the general ones set above.
    if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
        m.Ascender = hhea->Ascender;
        m.Descender = hhea->Descender;
        m.LineGap = hhea->Line_Gap;
        m.MaxAdvance = hhea->advance_Width_Max;
    }
    // The angle is a 16.16 fixed-point number: -786432 becomes -12.0.
    if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST)))
        m.ItalicAngle = post->italicAngle / 65536.0;
    // FreeType marks a missing OS/2 table with version 0xFFFF. Cap height and x-height exist from
    // version 2, the code-page bits from version 1.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
        m.WinAscent = os2->usWinAscent;
        m.WinDescent = os2->usWinDescent;
        m.TypoAscender = os2->sTypoAscender;
        m.TypoDescender = os2->sTypoDescender;
        m.CapHeight = os2->version >= 2 ? os2->sCapHeight : 0;
        m.XHeight = os2->version >= 2 ? os2->sxHeight : 0;
        m.StrikeoutPosition = os2->yStrikeoutPosition;
        m.StrikeoutSize = os2->yStrikeoutSize;
        m.AvgCharWidth = os2->xAvgCharWidth;
        m.WeightClass = os2->usWeightClass;
        m.FsType = os2->fsType;
        if (os2->version >= 1)
            f->codePageRange1_ = quint32(os2->ulCodePageRange1);
    } else {
        m.WinAscent = m.Ascender;
        // WinDescent counts downwards as a positive number, hence the changed sign.
        m.WinDescent = -m.Descender;
        m.StrikeoutPosition = m.UnitsPerEm / 4;
        m.StrikeoutSize = m.UnderlineThickness;
        m.AvgCharWidth = m.MaxAdvance / 2;
    }
    // Both values are divisors later: ScaleY divides by the units per em, FontInstance by the cell
    // height.
    if (m.UnitsPerEm <= 0 || m.WinAscent + m.WinDescent <= 0) {
        FT_Done_Face(face);
        // The face is already closed; without this the destructor of f would close it a second
        // time.
        f->face_ = nullptr;
        throw EFontError(QStringLiteral("\"%1\" is no usable font file").arg(file));
    }
    slot = std::move(f);
    return slot.get();
}

// The body runs before the members are destroyed, so data_ is still there while FreeType closes
// the face.
FontFace::~FontFace()
{
    for (auto& b : blocks_)
        delete[] b.load();
    if (face_) {
        std::lock_guard<std::mutex> lib(LibraryMutex());
        FT_Done_Face(static_cast<FT_Face>(face_));
    }
}

// An unmapped character gets glyph 0 and that glyph's advance. FT_LOAD_NO_SCALE keeps the advance
// in font units; if the query fails it stays 0.
FontFace::Entry FontFace::LookUp(char32_t ch) const
{
    // Called under mutex_.
    FT_Face face = static_cast<FT_Face>(face_);
    Entry e{FT_Get_Char_Index(face, FT_ULong(ch)), 0};
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face, e.glyph, FT_LOAD_NO_SCALE, &advance) == 0)
        e.advance = qint32(advance);
    return e;
}

// Entries are cached in blocks of 256 built on first use: U+0416 is entry 0x16 of block 4. Once a
// block is published, readers need no lock.
const FontFace::Entry* FontFace::Block(char16_t ch) const
{
    std::atomic<Entry*>& slot = blocks_[ch >> 8];
    Entry* block = slot.load(std::memory_order_acquire);
    if (block)
        return block;
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked again, since another thread may have built the block while this one waited for the
    // mutex.
    block = slot.load(std::memory_order_relaxed);
    if (!block) {
        block = new Entry[256];
        const char32_t base = char32_t(ch & 0xFF00);
        for (int i = 0; i < 256; ++i) {
            const char32_t c = base + char32_t(i);
            // Surrogate code units have no glyph of their own.
            block[i] = (c >= 0xD800 && c <= 0xDFFF) ? Entry{0, 0} : LookUp(c);
        }
        // Stored only when full; the release pairs with the acquire above, so a reader that sees
        // the pointer also sees the entries.
        slot.store(block, std::memory_order_release);
    }
    return block;
}

quint32 FontFace::GlyphIndex(char32_t ch) const
{
    if (ch < 0x10000)
        return Block(char16_t(ch))[ch & 0xFF].glyph;
    // Characters above U+FFFF are not cached, so each query takes the mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    return LookUp(ch).glyph;
}

int FontFace::DesignAdvance(char32_t ch) const
{
    if (ch < 0x10000)
        return Block(char16_t(ch))[ch & 0xFF].advance;
    std::lock_guard<std::mutex> lock(mutex_);
    return LookUp(ch).advance;
}

int FontFace::GlyphDesignAdvance(quint32 glyph) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    FT_Fixed advance = 0;
    if (FT_Get_Advance(static_cast<FT_Face>(face_), glyph, FT_LOAD_NO_SCALE, &advance) != 0)
        return 0;
    return int(advance);
}

const FontSize* FontFace::Sized(int ppem) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& s : sizes_)
        if (s->Ppem() == ppem)
            return s.get();
    // The FontSize constructor runs under mutex_ and may therefore use only Outline and
    // UnitsPerEm; a glyph query there would deadlock. The unique_ptr keeps earlier sizes in place
    // when the vector grows.
    sizes_.push_back(std::make_unique<FontSize>(this, ppem));
    return sizes_.back().get();
}

// ---- FontSize -------------------------------------------------------------------------------

FontSize::FontSize(const FontFace* face, int ppem) : face_(face), ppem_(ppem)
{
    const TOutlineMetric& o = face->Outline();
    TTextMetric& m = metrics_;
    m.Ascent = ScaleY(o.WinAscent);
    m.Descent = ScaleY(o.WinDescent);
    // The sum of the rounded parts, not the rounded sum: 1854 and 434 of 2048 units at 16 ppem
    // give 14 + 3 = 17, while 2288 units scaled at once would give 18.
    m.Height = m.Ascent + m.Descent;
    m.InternalLeading = m.Height - ppem;
    // What the hhea line spacing adds beyond the Windows cell, never negative.
    m.ExternalLeading = std::max(0, ScaleY(o.Ascender - o.Descender + o.LineGap - o.WinAscent - o.WinDescent));
    m.AveCharWidth = ScaleY(o.AvgCharWidth);
    m.MaxCharWidth = ScaleY(o.MaxAdvance);
    m.Weight = o.WeightClass;
    m.Italic = o.ItalicAngle != 0;
    m.FixedPitch = o.FixedPitch;
    m.DefaultChar = QChar(u'?');
    m.FirstChar = QChar(u' ');
    m.LastChar = QChar(char16_t(0xFFFF));
}

FontSize::~FontSize()
{
    for (auto& b : blocks_)
        delete[] b.load();
}

// Serves horizontal values too: 1139 of 2048 units at 16 ppem is 8.9, so 9.
int FontSize::ScaleY(int fontUnits) const
{
    return int(Round(double(fontUnits) * ppem_ / face_->UnitsPerEm()));
}

const qint32* FontSize::Block(char16_t ch) const
{
    std::atomic<qint32*>& slot = blocks_[ch >> 8];
    qint32* block = slot.load(std::memory_order_acquire);
    if (block)
        return block;
    auto* fresh = new qint32[256];
    const char16_t base = char16_t(ch & 0xFF00);
    for (int i = 0; i < 256; ++i) {
        const char16_t c = char16_t(base + i);
        fresh[i] = ScaleY(face_->DesignAdvance(c));
    }
    // Two threads may build the same block; the first one published wins.
    if (slot.compare_exchange_strong(block, fresh, std::memory_order_acq_rel))
        return fresh;
    // The failed exchange has put the other thread's pointer into block, so that one is returned.
    delete[] fresh;
    return block;
}

int FontSize::Advance(char16_t ch) const
{
    return Block(ch)[ch & 0xFF];
}

// ---- FontInstance ---------------------------------------------------------------------------

FontInstance::FontInstance(const TFont& font)
{
    ref_ = FontResolver::Resolve(font.Name(), font.Style());
    const FontFace* face = FontFace::Get(ref_.File, ref_.FaceIndex);
    const int h = font.Height();
    int ppem;
    if (h < 0) {
        // A negative height gives the em size directly: -16 is 16 ppem.
        ppem = -h;
    } else if (h > 0) {
        // A positive height is the cell height.
        const TOutlineMetric& o = face->Outline();
        // The em is a share of the cell: height 18 with 2048 units per em and a cell of 2288 units
        // gives 16.
        ppem = int(Round(double(h) * o.UnitsPerEm / (o.WinAscent + o.WinDescent)));
    } else {
        // 12 points at 96 pixels per inch is 16.
        ppem = MulDiv(12, font.PixelsPerInch(), 72);  // height 0: the device's default size
    }
    ppem = std::clamp(ppem, 1, 16384);
    size_ = face->Sized(ppem);
    style_ = font.Style();
    boldExtra_ = ref_.SimulateBold ? SimulatedBoldExtra(ppem) : 0;
}

TTextMetric FontInstance::Metrics() const
{
    if (!size_)
        return TTextMetric();
    // Works on a copy, because the FontSize is shared with fonts that have other styles.
    TTextMetric m = size_->Metrics();
    if (ref_.SimulateBold) {
        m.Weight = 700;
        m.AveCharWidth += boldExtra_;
        m.MaxCharWidth += boldExtra_;
    }
    if (ref_.SimulateItalic)
        m.Italic = true;
    m.Underlined = style_.Contains(fsUnderline);
    m.StruckOut = style_.Contains(fsStrikeOut);
    return m;
}

// Needs a valid index and a resolved font. A surrogate pair is looked up as one character, so its
// width and the bold extra count once, on the high half.
int FontInstance::Advance(const QString& text, int index) const
{
    const char16_t c = text.at(index).unicode();
    if (QChar::isLowSurrogate(c) && index > 0 && QChar::isHighSurrogate(text.at(index - 1).unicode()))
        return 0;
    if (QChar::isHighSurrogate(c) && index + 1 < text.size() && QChar::isLowSurrogate(text.at(index + 1).unicode())) {
        const char32_t cp = QChar::surrogateToUcs4(c, text.at(index + 1).unicode());
        return size_->ScaleY(size_->Face()->DesignAdvance(cp)) + boldExtra_;
    }
    return size_->Advance(c) + boldExtra_;
}

// out must hold text.size() values and size_ must be set; the public callers below check size_
// first. Ordinary characters skip the pair handling.
void FontInstance::Advances(const QString& text, int* out) const
{
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (Q_UNLIKELY(QChar::isSurrogate(c)))
            out[i] = Advance(text, int(i));
        else
            out[i] = size_->Advance(c) + boldExtra_;
    }
}

QList<int> FontInstance::Advances(const QString& text) const
{
    // The list starts as zeros, which is the answer for a default-constructed instance.
    QList<int> out(text.size());
    if (size_)
        Advances(text, out.data());
    return out;
}

int FontInstance::Width(const QString& text) const
{
    if (!size_)
        return 0;
    int sum = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        sum += Q_UNLIKELY(QChar::isSurrogate(c)) ? Advance(text, int(i)) : size_->Advance(c) + boldExtra_;
    }
    return sum;
}

// Sums in place from left to right: advances 9, 4, 7 become 9, 13, 20. Without a resolved font,
// out is left untouched.
void FontInstance::CumulativeExtents(const QString& text, int* out) const
{
    if (!size_)
        return;
    Advances(text, out);
    for (qsizetype i = 1; i < text.size(); ++i)
        out[i] += out[i - 1];
}

int FaceCharset(const FontFace* face)
{
    constexpr int SYMBOL_CHARSET = 2;
    if (!face)
        return 0;
    if (face->SymbolEncoded())
        return SYMBOL_CHARSET;
    struct PageInfo
    {
        int codePage;
        int charset;
        int os2Bit;
    };
    // Code page, charset and OS/2 bit: 1251 answers 204 and is tested with bit 2, mask 4. An ANSI
    // code page not listed here ends in 0.
    static const PageInfo pages[] = {{1252, 0, 0},   {1250, 238, 1}, {1251, 204, 2},
                                     {1253, 161, 3}, {1254, 162, 4}, {1257, 186, 7}};
    const int ansi = SystemAnsiCodePage();
    for (const PageInfo& p : pages) {
        if (p.codePage != ansi)
            continue;
        if (face->CodePageRange1() & (1u << p.os2Bit))
            return p.charset;
        // The page's upper half holds its letters; every one the page defines needs a glyph.
        QByteArray upper;
        for (int b = 0xC0; b <= 0xFF; ++b)
            upper.append(char(b));
        const QString letters = CodePageToUnicode(upper, p.codePage);
        // Bytes the page leaves undefined decode to U+FFFD and are skipped; one missing letter is
        // enough to answer 0.
        for (QChar c : letters)
            if (c != QChar(0xFFFD) && face->GlyphIndex(c.unicode()) == 0)
                return 0;
        return p.charset;
    }
    return 0;
}

// Size plays no part, so no FontInstance is built; an EFontError from resolving or loading passes
// through.
int GetFontCharset(const TFont& font)
{
    const FontFileRef ref = FontResolver::Resolve(font.Name(), font.Style());
    return FaceCharset(FontFace::Get(ref.File, ref.FaceIndex));
}
