/*
 * Turns text with inline tags into plain text plus one record per character, holding the format
 * and source position in force there. The list's Cur fields carry the state: SetDefaults resets
 * it, ApplyTag changes it, and AddCharTag copies it into a new record of the last line. Wrap then
 * splits the last line's records where the text is broken, and FillCharSpacingArray measures a
 * line by them, so records and characters must match index for index. The hyphenation functions at
 * the end work on plain strings and use none of this state.
 */
#include "report/core/HTMLTags.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

// NoWrap is left out, so the target keeps its own: in Wrap the first moved character takes over
// the look of the one before it, but not its wrapping.
void TfrxHTMLTag::Assign(const TfrxHTMLTag& other)
{
    SourcePos = other.SourcePos;
    PointSize = other.PointSize;
    Lowered = other.Lowered;
    FontStyle = other.FontStyle;
    FontColor = other.FontColor;
    Unchanged = other.Unchanged;
    Reduced = other.Reduced;
}

TfrxHTMLTag& TfrxHTMLTags::Add()
{
    return items_.emplace_back();
}

// After Wrap a line's records begin at first_, behind those of the lines split off before it.
// Erasing them moves the rest down, so references into the line do not survive this call.
void TfrxHTMLTags::Compact()
{
    if (first_ == 0)
        return;
    items_.erase(items_.begin(), items_.begin() + ptrdiff_t(first_));
    first_ = 0;
    // The storage was the whole source line's.
    if (items_.capacity() > 2 * items_.size() + 64)
        items_.shrink_to_fit();
}

// ---- the list ---------------------------------------------------------------------------------

void TfrxHTMLTagsList::SetDefaults(TColor color, int size, TFontStyles style)
{
    DefaultColor = CurColor = color;
    DefaultSize = CurSize = size;
    DefaultStyle = CurStyle = style;
    CurLowered = 0;
    CurNoWrap = false;
    // Source positions count from 1.
    NextPos = 1;
    Clear();
}

void TfrxHTMLTagsList::Clear()
{
    Truncate(0);
}

namespace {

// What the dropped lines keep for the next text: enough lines and records for any ordinary text
// object, not what a text of megabytes needed.
constexpr size_t KeptLines = 1024;
constexpr size_t KeptRecords = 4096;

}  // namespace

// Dropped lines are emptied but their objects are kept for reuse, so lines_ can be longer than
// count_, which alone tells how many lines are in use. A count above count_ adds no lines.
void TfrxHTMLTagsList::Truncate(int count)
{
    count = std::max(count, 0);
    // The lines beyond count_ were let go when they were dropped.
    for (size_t i = size_t(count); i < size_t(count_); ++i) {
        TfrxHTMLTags& line = *lines_[i];
        line.Clear();
        // Clearing a vector keeps its capacity; swapping it with an empty one gives the memory
        // back.
        if (line.items_.capacity() > KeptRecords)
            std::vector<TfrxHTMLTag>().swap(line.items_);
    }
    if (lines_.size() > std::max(KeptLines, size_t(count)))
        lines_.resize(std::max(KeptLines, size_t(count)));
    if (count < count_)
        count_ = count;
}

void TfrxHTMLTagsList::DropAllButLast()
{
    if (count_ < 2)
        return;
    // Only the pointers change places, so the records of the last line do not move.
    std::swap(lines_[0], lines_[size_t(count_ - 1)]);
    Truncate(1);
}

void TfrxHTMLTagsList::NewLine()
{
    // With no line yet there is nothing to end; LastLine makes the first one when a record is
    // added.
    if (count_ == 0)
        return;
    // Wrap splits the last line only, so the line now finished can give up its leading records and
    // spare storage.
    lines_[size_t(count_ - 1)]->Compact();
    if (size_t(count_) == lines_.size())
        lines_.push_back(std::make_unique<TfrxHTMLTags>());
    lines_[size_t(count_)]->Clear();
    ++count_;
}

TfrxHTMLTags& TfrxHTMLTagsList::LastLine()
{
    if (count_ == 0) {
        if (lines_.empty())
            lines_.push_back(std::make_unique<TfrxHTMLTags>());
        lines_[0]->Clear();
        count_ = 1;
    }
    return *lines_[size_t(count_ - 1)];
}

TfrxHTMLTag& TfrxHTMLTagsList::Add()
{
    return LastLine().Add();
}

// Expects the newest record to be in the list already and answers the one before it, which is the
// last of the previous line when the newest opens a line. It is null at the start of the list, or
// when that previous line is empty.
const TfrxHTMLTag* TfrxHTMLTagsList::GetPrevTag() const
{
    if (count_ == 0)
        return nullptr;
    const TfrxHTMLTags& last = *lines_[size_t(count_ - 1)];
    if (last.Count() > 1)
        return &last[last.Count() - 2];
    if (count_ < 2)
        return nullptr;
    const TfrxHTMLTags& before = *lines_[size_t(count_ - 2)];
    return before.Count() > 0 ? &before[before.Count() - 1] : nullptr;
}

TfrxHTMLTag TfrxHTMLTagsList::State() const
{
    TfrxHTMLTag tag;
    tag.SourcePos = NextPos;
    tag.PointSize = CurSize;
    tag.FontStyle = CurStyle;
    tag.FontColor = CurColor;
    tag.Lowered = CurLowered;
    tag.NoWrap = CurNoWrap;
    return tag;
}

// Resume(State()) brings back the source position and everything ApplyTag can change, so a text
// can be taken up again in the middle. The defaults are not part of it and must be set separately,
// since SetDefaults also resets the state and clears the list.
void TfrxHTMLTagsList::Resume(const TfrxHTMLTag& at)
{
    NextPos = at.SourcePos;
    CurSize = at.PointSize;
    CurStyle = at.FontStyle;
    CurColor = at.FontColor;
    CurLowered = at.Lowered;
    CurNoWrap = at.NoWrap;
}

void TfrxHTMLTagsList::AddCharTag()
{
    // The record has to be added before GetPrevTag is called, which steps over the newest one.
    TfrxHTMLTag& tag = Add();
    tag = State();
    if (!TagsEnabled) {
        tag.Unchanged = true;
    } else if (const TfrxHTMLTag* prev = GetPrevTag()) {
        tag.Unchanged = prev->SameFormat(tag);
    } else {
        tag.Unchanged = tag.FontStyle == DefaultStyle && tag.FontColor == DefaultColor && tag.PointSize == DefaultSize;
    }
    tag.Reduced = CurSize != DefaultSize;
}

namespace {

// Whether line continues at pos with text, letter case ignored.
bool At(const QString& line, int pos, QLatin1StringView text)
{
    return pos + text.size() <= line.size()
        && QStringView(line).mid(pos, text.size()).compare(text, Qt::CaseInsensitive) == 0;
}

bool IsHexDigits(const QString& s)
{
    if (s.isEmpty())
        return false;
    // isxdigit is defined only for the unsigned char range, so a non-ASCII character is replaced
    // by 'g', which is no hex digit.
    for (QChar c : s)
        if (!isxdigit(c.unicode() < 128 ? c.unicode() : 'g'))
            return false;
    return true;
}

// To be called only after IsStyleLetter has agreed, since any other character comes out as
// underline.
TFontStyle StyleOfLetter(QChar c)
{
    switch (c.toLower().unicode()) {
    case 'b': return fsBold;
    case 'i': return fsItalic;
    default: return fsUnderline;
    }
}

bool IsStyleLetter(QChar c)
{
    const char16_t l = c.toLower().unicode();
    return l == 'b' || l == 'i' || l == 'u';
}

}  // namespace

// Applies the tag whose '<' is at i and answers its length with both brackets, so "<b>" gives 3
// and "</font>" gives 7. The answer 0 means that the '<' is ordinary text, and the state is then
// unchanged.
int TfrxHTMLTagsList::ApplyTag(const QString& line, int i)
{
    const int n = int(line.size());
    const int a = i + 1;  // the first character after '<'
    auto ch = [&](int p) { return p < n ? line.at(p) : QChar(); };

    if (a + 1 < n && IsStyleLetter(ch(a)) && ch(a + 1) == u'>') {
        CurStyle.Include(StyleOfLetter(ch(a)));
        return 3;
    }
    // Any three characters between the brackets count as a tag and vanish from the text; only SUB
    // and SUP also change the state.
    if (a + 3 < n && ch(a + 3) == u'>') {
        if (At(line, a, QLatin1StringView("SUB>")) || At(line, a, QLatin1StringView("SUP>"))) {
            // Taken from the default size, not the current one, so nested tags do not shrink
            // further: a default of 12 gives 8 each time.
            CurSize = int(Round(DefaultSize / 1.5));
            CurLowered = ch(a + 2).toLower() == u'b' ? 1 : 0;
        }
        return 5;
    }
    if (At(line, a, QLatin1StringView("NOWRAP>"))) {
        CurNoWrap = true;
        return 8;
    }
    if (At(line, a, QLatin1StringView("STRIKE>"))) {
        CurStyle.Include(fsStrikeOut);
        return 8;
    }
    if (ch(a) == u'/') {
        if (a + 2 < n && IsStyleLetter(ch(a + 1)) && ch(a + 2) == u'>') {
            CurStyle.Exclude(StyleOfLetter(ch(a + 1)));
            return 4;
        }
        if (At(line, a + 1, QLatin1StringView("STRIKE>"))) {
            CurStyle.Exclude(fsStrikeOut);
            return 9;
        }
        if (At(line, a + 1, QLatin1StringView("NOWRAP>"))) {
            CurNoWrap = false;
            return 9;
        }
        if (At(line, a + 1, QLatin1StringView("FONT>"))) {
            // No stack is kept: the closing tag goes back to the default colour even inside an
            // outer font tag.
            CurColor = DefaultColor;
            return 7;
        }
        if (At(line, a + 1, QLatin1StringView("SUB>")) || At(line, a + 1, QLatin1StringView("SUP>"))) {
            CurSize = DefaultSize;
            CurLowered = 0;
            return 6;
        }
        return 0;
    }
    if (At(line, a, QLatin1StringView("FONT COLOR"))) {
        const int eq = int(line.indexOf(u'=', a + 10));
        const int close = int(line.indexOf(u'>', a + 10));
        // A tag that never closes, or has no value, is text.
        if (eq < 0 || close < 0 || eq > close)
            return 0;
        int v = eq + 1;
        while (v < close && line.at(v) == u' ')
            ++v;
        const QString value = line.mid(v, close - v);
        TColor color;
        // Six characters are taken after the '#'. With fewer digits the closing quote is among
        // them, so the value raises EConvertError instead of staying as text.
        if (value.size() > 3 && value.startsWith(QLatin1StringView("\"#")) && value.endsWith(u'"')) {
            const QString digits = value.mid(2, 6);
            if (!IsHexDigits(digits))
                throw EConvertError(QStringLiteral("'$%1' is not a valid integer value").arg(digits));
            const uint rgb = digits.toUInt(nullptr, 16);
            // TColor holds red in the lowest byte, so "#FF8000" becomes 0x0080FF.
            color = TColor(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
        } else if (!IdentToColor(QStringLiteral("cl") + value, color)) {
            // Any other value is a colour name without its "cl", so red is looked up as clRed; an
            // unknown name leaves the tag as text.
            return 0;
        }
        CurColor = color;
        return close - i + 1;
    }
    return 0;
}

// Takes the tags out of line in place and adds a record to the last line for each character kept.
// stable receives the number of kept characters that text appended later cannot alter, because a
// '<' near the end may open a tag that is still cut off. For "ab<FON" all six characters are kept
// as text, but stable is 2.
void TfrxHTMLTagsList::ExpandHTMLTags(QString& line, int* stable)
{
    // At most a record a character, in one allocation.
    std::vector<TfrxHTMLTag>& records = LastLine().items_;
    // The minimum of 1 is for the blank that stands in for an empty line.
    records.reserve(records.size() + size_t(std::max<qsizetype>(line.size(), 1)));
    // The text is moved down over the tags in one pass: a tag is read from the characters not yet
    // moved, which are the line's own.
    const int n = int(line.size());
    int kept = 0;
    int steady = -1;
    int i = 0;
    while (i < n) {
        if (TagsEnabled && line.at(i) == u'<') {
            // The longest fixed tag name ends 11 characters on; a colour runs to the next '>'.
            if (stable && steady < 0
                && (n - i < 11
                    || (At(line, i + 1, QLatin1StringView("FONT COLOR")) && line.indexOf(u'>', i + 11) < 0)))
                steady = kept;
            if (const int length = ApplyTag(line, i)) {
                i += length;
                // Tags count in the source position: in "a<b>c" the record of a has position 1 and
                // that of c has 5.
                NextPos += length;
                continue;
            }
        }
        AddCharTag();
        if (kept != i)
            line[kept] = line.at(i);
        ++kept;
        ++i;
        ++NextPos;
    }
    line.truncate(kept);
    if (stable)
        *stable = steady < 0 ? kept : steady;
    // A line that is empty or holds only tags still gets one record, which keeps the format in
    // force there. NextPos stays, since the blank is not in the source.
    if (line.isEmpty()) {
        AddCharTag();
        line = QStringLiteral(" ");
    }
}

// Splits the last line after count records and makes the rest the new last line. Answers false and
// changes nothing when no record would be left to move; count must not be negative.
bool TfrxHTMLTagsList::Wrap(int count, bool hyphen)
{
    if (count_ == 0)
        return false;
    TfrxHTMLTags& old = *lines_[size_t(count_ - 1)];
    if (old.Count() <= count)
        return false;
    // The moved records stay where they are: the new line takes over the storage, and the kept
    // ones are copied out of it.
    if (size_t(count_) == lines_.size())
        lines_.push_back(std::make_unique<TfrxHTMLTags>());
    ++count_;
    TfrxHTMLTags& moved = *lines_[size_t(count_ - 1)];
    TfrxHTMLTags& kept = *lines_[size_t(count_ - 2)];
    const size_t from = kept.first_;
    moved.items_.clear();
    std::swap(moved.items_, kept.items_);
    // With from 5 and count 3 the new line starts at index 8 of the shared storage, and records 5
    // to 7 are copied to the front of the kept line. Repeated wraps of a long line thus copy only
    // what each finished line holds.
    moved.first_ = from + size_t(count);
    kept.first_ = 0;
    kept.items_.assign(moved.items_.begin() + ptrdiff_t(from), moved.items_.begin() + ptrdiff_t(moved.first_));
    if (hyphen) {
        if (count > 0) {
            TfrxHTMLTag copy = kept[count - 1];
            // The hyphen is not in the source, so it gets a record of its own in the format of the
            // character before it.
            kept.items_.push_back(copy);
        }
    } else if (count > 0 && moved[0].Unchanged) {
        // Formatting only: the record keeps its own position in the source text.
        const int pos = moved[0].SourcePos;
        moved[0].Assign(kept[count - 1]);
        moved[0].SourcePos = pos;
    }
    return true;
}

// Fills widths with the advance of each character, or with running sums when cumulative, and
// answers the total. A first record marked Unchanged goes on with the style the font comes in
// with, and the font leaves with the style of the last run; lines measured in order with one font
// therefore carry the style along.
int TfrxHTMLTagsList::FillCharSpacingArray(std::vector<int>& widths, const QString& line, TfrxTextMeasurer& measurer,
                                           TFont& font, int lineIndex, int spacing, bool cumulative)
{
    const int n = int(line.size());
    widths.resize(size_t(n));
    if (n == 0)
        return 0;
    extents_.resize(size_t(n));
    const TfrxHTMLTags* tags = lineIndex >= 0 && lineIndex < count_ ? lines_[size_t(lineIndex)].get() : nullptr;
    const int tagCount = tags ? tags->Count() : 0;
    auto record = [&](int p) -> const TfrxHTMLTag* { return p < tagCount ? &(*tags)[p] : nullptr; };

    if (const TfrxHTMLTag* first = record(0); first && !first->Unchanged)
        font.SetStyle(first->FontStyle);
    int total = 0;
    int runStart = 0;
    auto measureRun = [&](int end) {
        if (runStart == 0 && end == n)
            measurer.Extents(font, line, extents_.data());
        else
            measurer.Extents(font, line.mid(runStart, end - runStart), extents_.data() + runStart);
        for (int p = runStart; p < end; ++p) {
            // Extents are running widths from the start of the run, so extents 7 and 15 with
            // spacing 1 give widths 8 and 9. A reduced character is scaled with its spacing
            // included: 9 becomes 6.
            int w = extents_[size_t(p)] - (p > runStart ? extents_[size_t(p - 1)] : 0) + spacing;
            if (const TfrxHTMLTag* r = record(p); r && r->Reduced)
                w = int(Round(w / 1.5));
            total += w;
            widths[size_t(p)] = cumulative && p > 0 ? w + widths[size_t(p - 1)] : w;
        }
        runStart = end;
    };
    for (int p = 1; p < n; ++p) {
        const TfrxHTMLTag* r = record(p);
        // Only a change of style measures differently.
        if (r && !r->Unchanged && r->FontStyle != font.Style()) {
            // The run so far has to be measured before the font takes on the new style.
            measureRun(p);
            font.SetStyle(r->FontStyle);
        }
    }
    measureRun(n);
    return total;
}

// ---- hyphenation ------------------------------------------------------------------------------

namespace {

const QString& Vowels()
{
    static const QString s = QStringLiteral("АЕЁИОУЫЭЮЯ");
    return s;
}
// Both signs are listed here too, so a break after a sign follows the same rule as one after a
// consonant.
const QString& Consonants()
{
    static const QString s = QStringLiteral("БВГДЖЗЙКЛМНПРСТФХЦЧШЩЬЪ");
    return s;
}
const QString& Signs()
{
    static const QString s = QStringLiteral("ЬЪ");
    return s;
}

// c an upper-case letter.
bool IsVowel(QChar c)
{
    return Vowels().contains(c);
}

}  // namespace

// Answers, in rising order, the numbers of characters after which a Russian word may be broken,
// with at least two on each side. МОЛОКО gives 2 and 4; letters in neither table allow no break
// after them.
std::vector<int> HyphenationPositions(const QString& word)
{
    std::vector<int> out;
    const QString w = word.toUpper();
    const int n = int(w.size());
    if (n <= 3)
        return out;
    auto vowel = [&](int p) { return p < n && IsVowel(w.at(p)); };
    auto consonant = [&](int p) { return p < n && Consonants().contains(w.at(p)); };
    auto sign = [&](int p) { return p < n && Signs().contains(w.at(p)); };
    // Both parts need a vowel: the first part holds the first vowel, the second the last.
    int firstVowel = n, lastVowel = -1;
    for (int p = 0; p < n; ++p)
        if (IsVowel(w.at(p))) {
            firstVowel = std::min(firstVowel, p);
            lastVowel = p;
        }
    // k: the number of characters before the break; the character before it is w[k - 1].
    for (int k = 2; k <= n - 2; ++k) {
        const int c = k - 1;
        bool allowed = false;
        // A consonant may not be parted from a following vowel or sign, nor a vowel from a
        // following Й or from a doubled consonant before a vowel. КАССА therefore breaks only
        // after 3, as КАС-СА.
        if (consonant(c))
            allowed = !vowel(c + 1) && !sign(c + 1);
        else if (vowel(c))
            allowed = w.at(c + 1) != u'Й'
                && !(consonant(c + 1) && c + 2 < n && w.at(c + 2) == w.at(c + 1) && vowel(c + 3));
        if (allowed && firstVowel < k && lastVowel >= k)
            out.push_back(k);
    }
    return out;
}

// Answers the longest breakable beginning of the word that is shorter than fitting, which leaves
// room for the hyphen: "молоко" with fitting 4 gives "мо". It is empty when there is none. reach
// receives an end index covering the characters the answer depends on, possibly one past the
// line's length, or 0 when nothing was looked at.
QString HyphenationPart(const QString& line, int wordStart, int fitting, int* reach)
{
    if (reach)
        *reach = 0;
    if (fitting <= 0 || wordStart < 0 || wordStart >= line.size())
        return QString();
    // A break position below fitting looks at no character more than two past the fitting ones,
    // and only at whether any vowel follows it: the rest of a long word is not read.
    const int fitEnd = std::min(wordStart + fitting, int(line.size()));
    auto vowelAt = [&](int p) { return p < line.size() && IsVowel(line.at(p).toUpper()); };
    bool vowelAhead = vowelAt(fitEnd - 1);
    int end = fitEnd;
    while (end < line.size()) {
        const QChar c = line.at(end);
        if (c == u' ' || c == u'.' || c == u',' || c == u'-' || c == u';')
            break;
        vowelAhead = vowelAhead || vowelAt(end);
        ++end;
        if (vowelAhead && end >= fitEnd + 2)
            break;
    }
    if (reach)
        *reach = end + 1;
    // Without a vowel among the fitting characters no position qualifies.
    bool vowelBefore = false;
    // The last fitting character is left out because the largest usable break is fitting - 1.
    for (int p = wordStart; p < fitEnd - 1 && !vowelBefore; ++p)
        vowelBefore = vowelAt(p);
    if (!vowelBefore)
        return QString();
    int best = 0;
    // Positions come in rising order, so the last one below fitting is the longest part.
    for (int k : HyphenationPositions(line.mid(wordStart, end - wordStart)))
        if (k < fitting)
            best = k;
    return line.mid(wordStart, best);
}
