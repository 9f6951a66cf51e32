/*
 * Reads script text token by token through one cursor, FPosition. Readers such as Ident, GetNumber
 * and GetString first call SkipSpaces, which passes blanks, comments and continued lines and marks
 * the token's start in FLastPosition. The scanners they build on start right at the cursor and put
 * it back when a match breaks off halfway. Language settings must be in place before reading,
 * since they decide what counts as blank, comment or identifier. SetText also records where the
 * line feeds are, and the conversions between position and line:column rest on that table.
 */
#include "script/Tokenizer.h"

#include <algorithm>

namespace {

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool IsHexDigit(QChar c)
{
    // Setting bit 0x20 folds "A" to "F" onto "a" to "f", so one range test covers both cases.
    const char16_t l = c.unicode() | 0x20;
    return IsDigit(c) || (l >= u'a' && l <= u'f');
}

// Expects a character that IsHexDigit accepts: "F" is folded to "f", and its distance 5 from "a"
// plus 10 gives 15.
int HexValue(QChar c)
{
    return IsDigit(c) ? c.unicode() - u'0' : (c.unicode() | 0x20) - u'a' + 10;
}

// Kept just above the last code point while digits accumulate, so no number can overflow.
constexpr char32_t NoCharacter = 0x110000;

char32_t Accumulate(char32_t code, int base, int digit)
{
    // Cannot wrap: the largest valid code, 0x10FFFF, times 16 plus 15 still fits in 32 bits. Once
    // the cap is reached it stays, so later digits cannot bring the code back into range.
    const char32_t next = code * base + digit;
    return code >= NoCharacter || next >= NoCharacter ? NoCharacter : next;
}

// The character with that code; a code that names none gives the replacement character.
QString CharacterOf(char32_t code)
{
    if (code >= NoCharacter || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    // A code above 0xFFFF takes two UTF-16 units, which is why the result is a text and not a
    // single QChar.
    return QString::fromUcs4(&code, 1);
}

// NUL counts as a control character, and At gives NUL past the end, so a string that is never
// closed stops there. A tab is allowed.
bool IsControl(QChar c)
{
    return c.unicode() < 32 && c != u'\t';
}

void SplitPair(const QString& pair, QString& open, QString& close)
{
    // "{,}" gives "{" and "}". Without a comma the whole pair is the opening delimiter and the
    // closing one is empty.
    const qsizetype comma = pair.indexOf(u',');
    open = comma < 0 ? pair : pair.left(comma);
    close = comma < 0 ? QString() : pair.mid(comma + 1);
    // Only the first two comma-separated parts count.
    const qsizetype next = close.indexOf(u',');
    if (next >= 0)
        close.truncate(next);
}

// The order of FKeywords. AddKeyword and IsKeyWord must search with the same comparison, or the
// binary search misses words that are there.
bool LessIgnoringCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

TfsParser::TfsParser()
{
    // Clear does not touch the text, so SetText is still needed to set up the line table.
    Clear();
    SetText(QString());
}

// The defaults are Pascal's lexical rules. Digits belong to the identifier characters here; Ident
// is what keeps a name from starting with one.
void TfsParser::Clear()
{
    FKeywords.clear();
    FCaseSensitive = false;
    FSpecStrChar = false;
    FCommentLine1 = QStringLiteral("//");
    FCommentLine2.clear();
    SetCommentBlock1(QStringLiteral("{,}"));
    SetCommentBlock2(QStringLiteral("(*,*)"));
    FHexSequence = QStringLiteral("$");
    ConstructCharset(QStringLiteral("_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    FSkipChar = QChar();
    FSkipEOL = true;
    FStringQuotes = u'\'';
}

void TfsParser::SetCommentBlock1(const QString& pair)
{
    FCommentBlock1 = pair;
    SplitPair(pair, FCommentBlock11, FCommentBlock12);
}

void TfsParser::SetCommentBlock2(const QString& pair)
{
    FCommentBlock2 = pair;
    SplitPair(pair, FCommentBlock21, FCommentBlock22);
}

void TfsParser::ConstructCharset(const QString& chars)
{
    FIdentChars.reset();
    FIdentCharsAbove255.clear();
    // The extension is dropped too, so AddExtendedIdentChars has to be called after this method,
    // not before.
    FIdentExtended = false;
    for (QChar c : chars) {
        if (c.unicode() < 256)
            FIdentChars.set(c.unicode());
        else if (!FIdentCharsAbove255.contains(c))
            FIdentCharsAbove255 += c;
    }
    // IsIdentChar looks these characters up with a binary search, so they must be sorted before
    // the method returns.
    std::sort(FIdentCharsAbove255.begin(), FIdentCharsAbove255.end());
}

void TfsParser::AddExtendedIdentChars()
{
    for (int c = 128; c < 256; ++c)
        FIdentChars.set(c);
    // The table has room for codes below 256 only; this flag admits all higher ones without
    // listing them.
    FIdentExtended = true;
}

bool TfsParser::IsIdentChar(QChar c) const
{
    if (c.unicode() < 256)
        return FIdentChars.test(c.unicode());
    return FIdentExtended
           || std::binary_search(FIdentCharsAbove255.begin(), FIdentCharsAbove255.end(), c);
}

void TfsParser::AddKeyword(const QString& word)
{
    // The search gives the place that keeps the list sorted. A word already there in another case
    // is not added, so the first spelling stays.
    const auto at = std::lower_bound(FKeywords.begin(), FKeywords.end(), word, LessIgnoringCase);
    if (at == FKeywords.end() || at->compare(word, Qt::CaseInsensitive) != 0)
        FKeywords.insert(at, word);
}

void TfsParser::SetText(const QString& text)
{
    FText = text;
    FPosition = FLastPosition = 1;
    FLines.assign(1, 0);
    for (qsizetype i = 0; i < FText.size(); ++i)
        if (FText[i] == u'\n')
            FLines.push_back(i + 1);
}

void TfsParser::SetPosition(qsizetype pos)
{
    // FLastPosition moves along, so after a jump it no longer points at the token read before.
    FPosition = FLastPosition = std::clamp<qsizetype>(pos, 1, FText.size() + 1);
}

bool TfsParser::StartsWith(qsizetype pos, const QString& s) const
{
    // An empty delimiter never matches. That is how an unset comment or hexadecimal prefix is
    // switched off.
    return !s.isEmpty() && pos >= 1 && QStringView(FText).mid(pos - 1).startsWith(s);
}

bool TfsParser::IsSpace(QChar c) const
{
    // With FSkipEOL off only the carriage return stops the skip; a line feed still counts as a
    // space.
    return c.unicode() <= 32 && (FSkipEOL || c != u'\r');
}

// Spaces, comments and continued lines. Iterative: a run of continuation characters or
// comments, however long, costs no stack.
void TfsParser::SkipSpaces()
{
    const qsizetype n = FText.size();
    // Each continuation character asks for one line end to be consumed once the spaces and
    // comments after it are skipped.
    int pendingLineEnds = 0;
    for (;;) {
        while (FPosition <= n && IsSpace(At(FPosition)))
            ++FPosition;
        if (FPosition <= n && !FSkipChar.isNull() && At(FPosition) == FSkipChar) {
            ++FPosition;
            ++pendingLineEnds;
            continue;
        }
        if (FPosition < n) {
            const QString* line = nullptr;
            for (const QString* d : {&FCommentLine1, &FCommentLine2}) {
                // A delimiter that is a word ("rem") does not start a comment inside a longer
                // word ("remark").
                if (StartsWith(FPosition, *d)
                    && !(IsIdentChar(d->back()) && FPosition + d->size() <= n
                         && IsIdentChar(At(FPosition + d->size())))) {
                    line = d;
                    break;
                }
            }
            if (line) {
                // A comment after a statement leaves the statement's line end to the grammar.
                const bool beginsLine = FPosition == 1 || At(FPosition - 1) == u'\n';
                // A comment starting in the first column takes its own carriage return with it, so
                // such a line yields no line end. Any other comment stops before the return, and
                // GetEOL can read it.
                const bool stopAtCR = !FSkipEOL && !beginsLine;
                // Past the delimiter first: one that begins with a line end still moves on.
                FPosition += line->size();
                while (FPosition <= n && At(FPosition) != u'\n' && !(stopAtCR && At(FPosition) == u'\r'))
                    ++FPosition;
                continue;
            }
            const QString* close = nullptr;
            if (StartsWith(FPosition, FCommentBlock11)) {
                FPosition += FCommentBlock11.size();
                close = &FCommentBlock12;
            } else if (StartsWith(FPosition, FCommentBlock21)) {
                FPosition += FCommentBlock21.size();
                close = &FCommentBlock22;
            }
            if (close) {
                // A comment left open runs to the end of the text, where the cursor is capped at n
                // + 1. With an empty closing delimiter the comment is over right after its
                // opening.
                while (FPosition <= n && !close->isEmpty() && !StartsWith(FPosition, *close))
                    ++FPosition;
                FPosition = std::min(FPosition + close->size(), n + 1);
                continue;
            }
        }
        if (pendingLineEnds > 0) {
            // Reached only when no blank or comment is left at the cursor. The whole run of
            // line-end characters goes, so blank lines directly after a continued line are joined
            // as well; then the loop skips the next line's indentation.
            --pendingLineEnds;
            while (FPosition <= n && (At(FPosition) == u'\r' || At(FPosition) == u'\n'))
                ++FPosition;
            continue;
        }
        break;
    }
    FLastPosition = FPosition;
}

bool TfsParser::GetEOL()
{
    // Only useful with FSkipEOL off: otherwise the line ends are already gone as spaces when the
    // test below is made.
    SkipSpaces();
    const qsizetype n = FText.size();
    if (FPosition > n || (At(FPosition) != u'\r' && At(FPosition) != u'\n'))
        return false;
    while (FPosition <= n && (At(FPosition) == u'\r' || At(FPosition) == u'\n'))
        ++FPosition;
    return true;
}

QString TfsParser::Ident()
{
    SkipSpaces();
    const qsizetype n = FText.size();
    const qsizetype start = FPosition;
    // "x1" is read whole, while "1x" is refused so that GetNumber can have it. On failure the
    // cursor stays after the skipped spaces, not where it was before the call.
    if (FPosition > n || !IsIdentChar(At(FPosition)) || IsDigit(At(FPosition)))
        return QString();
    while (FPosition <= n && IsIdentChar(At(FPosition)))
        ++FPosition;
    return Piece(start, FPosition);
}

bool TfsParser::IsKeyWord(const QString& word) const
{
    // The list is sorted without regard to case, so an exact match needs a linear search. With
    // "begin" in the list, "Begin" is then an ordinary identifier.
    if (FCaseSensitive)
        return FKeywords.contains(word, Qt::CaseSensitive);
    const auto at = std::lower_bound(FKeywords.begin(), FKeywords.end(), word, LessIgnoringCase);
    return at != FKeywords.end() && at->compare(word, Qt::CaseInsensitive) == 0;
}

QString TfsParser::GetIdent()
{
    // A keyword gives an empty result although the cursor has already passed it, so the caller has
    // to restore the position.
    const QString word = Ident();
    return IsKeyWord(word) ? QString() : word;
}

QString TfsParser::GetWord()
{
    return Ident();
}

QString TfsParser::GetChar()
{
    // Skips no spaces first, unlike the other token readers. Only printable ASCII punctuation is
    // accepted, the underscore included; letters, digits and blanks give an empty text.
    if (FPosition > FText.size())
        return QString();
    const char16_t c = At(FPosition).unicode();
    if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) {
        ++FPosition;
        return QString(QChar(c));
    }
    return QString();
}

bool TfsParser::DoDigitSequence()
{
    if (FPosition > FText.size() || !IsDigit(At(FPosition)))
        return false;
    while (FPosition <= FText.size() && IsDigit(At(FPosition)))
        ++FPosition;
    return true;
}

bool TfsParser::DoHexDigitSequence()
{
    if (FPosition > FText.size() || !IsHexDigit(At(FPosition)))
        return false;
    while (FPosition <= FText.size() && IsHexDigit(At(FPosition)))
        ++FPosition;
    return true;
}

bool TfsParser::DoUnsignedInteger()
{
    if (StartsWith(FPosition, FHexSequence)) {
        const qsizetype start = FPosition;
        FPosition += FHexSequence.size();
        if (DoHexDigitSequence())
            return true;
        // A prefix without a digit is no number at all, and the decimal form is not tried in its
        // place.
        FPosition = start;
        return false;
    }
    return DoDigitSequence();
}

bool TfsParser::DoScaleFactor()
{
    const qsizetype start = FPosition;
    if (At(FPosition) != u'E' && At(FPosition) != u'e')
        return false;
    ++FPosition;
    if (At(FPosition) == u'+' || At(FPosition) == u'-')
        ++FPosition;
    if (DoDigitSequence())
        return true;
    // Gives back the "E" and any sign, so in "1else" the number is 1 and "else" remains for the
    // next reader.
    FPosition = start;
    return false;
}

bool TfsParser::DoUnsignedReal()
{
    const qsizetype start = FPosition;
    if (!DoUnsignedInteger())
        return false;
    if (At(FPosition) == u'.') {
        ++FPosition;
        // A point must be followed by a digit. In "1..5" the real fails and the cursor returns to
        // the 1, which GetNumber then reads as an integer.
        if (!DoDigitSequence()) {
            FPosition = start;
            return false;
        }
    }
    // The exponent is optional, so its result is ignored and a plain "12" passes as a real too.
    DoScaleFactor();
    return true;
}

QString TfsParser::GetNumber()
{
    SkipSpaces();
    const qsizetype start = FPosition;
    if (!DoUnsignedReal() && !DoUnsignedInteger())
        return QString();
    QString number = Piece(start, FPosition);
    // The intermediate form writes every hexadecimal number with "$".
    if (FHexSequence != QStringLiteral("$") && StartsWith(start, FHexSequence))
        number.replace(0, FHexSequence.size(), QStringLiteral("$"));
    return number;
}

// Joins adjacent quoted pieces and "#" codes into one token: 'a'#66'c' gives 'aBc'. The result is
// wrapped in single quotes whatever the language's own quote is, so the empty string comes back as
// two quotes and differs from the empty text that means no token. Quotes inside are not doubled
// again; ParserStringToVariant just strips the outer two.
QString TfsParser::GetString()
{
    SkipSpaces();
    const qsizetype n = FText.size();
    QString value;
    bool matched = false;
    for (;;) {
        const qsizetype start = FPosition;
        if (FPosition <= n && At(FPosition) == FStringQuotes) {
            ++FPosition;
            QString piece;
            bool closed = false;
            for (;;) {
                const QChar c = At(FPosition);
                if (IsControl(c))
                    break;
                if (FSpecStrChar && c == u'\\') {
                    const QChar e = At(FPosition + 1);
                    // A backslash at the end of a line or of the text leaves the string unclosed.
                    if (IsControl(e))
                        break;
                    FPosition += 2;
                    if (e == u'n' || e == u'N') {
                        piece += u'\n';
                    } else if (e == u'r') {
                        piece += u'\r';
                    } else if (e == u'x') {
                        char32_t code = 0;
                        bool digits = false;
                        // Takes every hexadecimal digit that follows, not just two: \x41 is "A",
                        // but \x41B is the single code 0x41B. Without any digit the escape adds
                        // nothing.
                        for (; FPosition <= n && IsHexDigit(At(FPosition)); ++FPosition) {
                            code = Accumulate(code, 16, HexValue(At(FPosition)));
                            digits = true;
                        }
                        if (digits)
                            piece += CharacterOf(code);
                    } else {
                        piece += e;
                    }
                    continue;
                }
                if (c == FStringQuotes) {
                    // Two quotes in a row stand for one, as in 'It''s'. With escapes on this does
                    // not apply, and the second quote opens a new piece instead.
                    if (!FSpecStrChar && FPosition + 1 <= n && At(FPosition + 1) == FStringQuotes) {
                        piece += c;
                        FPosition += 2;
                        continue;
                    }
                    ++FPosition;
                    closed = true;
                    break;
                }
                piece += c;
                ++FPosition;
            }
            if (!closed) {
                // Only the broken piece is given back; the pieces already joined still form the
                // token.
                FPosition = start;
                break;
            }
            value += piece;
            matched = true;
            continue;
        }
        if (FPosition <= n && At(FPosition) == u'#') {
            ++FPosition;
            const qsizetype digitsFrom = FPosition;
            if (!DoUnsignedInteger()) {
                FPosition = start;
                break;
            }
            // DoUnsignedInteger has checked the digits, so they are only added up here: #$41 runs
            // in base 16 as 4 * 16 + 1 = 65, the same "A" as #65.
            char32_t code = 0;
            qsizetype i = digitsFrom;
            int base = 10;
            if (StartsWith(i, FHexSequence)) {
                i += FHexSequence.size();
                base = 16;
            }
            for (; i < FPosition; ++i)
                code = Accumulate(code, base, HexValue(At(i)));
            value += CharacterOf(code);
            matched = true;
            continue;
        }
        break;
    }
    return matched ? u'\'' + value + u'\'' : QString();
}

QString TfsParser::GetFRString()
{
    const qsizetype n = FText.size();
    const qsizetype start = FPosition;
    // Starts at 1 for the bracket already read. Both kinds of bracket share the count: in "a[1]>"
    // it goes to 2, back to 1, and reaches 0 at ">", giving "a[1]". Brackets inside quotes do not
    // count, and unclosed text is returned up to its end.
    int depth = 1;
    bool inDouble = false;
    bool inSingle = false;
    for (; FPosition <= n; ++FPosition) {
        const QChar c = At(FPosition);
        if (c == u'"' && !inSingle) {
            inDouble = !inDouble;
        } else if (c == u'\'' && !inDouble) {
            inSingle = !inSingle;
        } else if (!inDouble && !inSingle) {
            if (c == u'<' || c == u'[')
                ++depth;
            else if ((c == u'>' || c == u']') && --depth == 0)
                break;
        }
    }
    return Piece(start, FPosition);
}

QString TfsParser::GetXYPosition() const
{
    // The first line-table entry not below the position: a line feed belongs to the line it ends.
    const auto at = std::lower_bound(FLines.begin(), FLines.end(), FPosition);
    const qsizetype line = std::max<qsizetype>(at - FLines.begin(), 1);
    const qsizetype column = FPosition - FLines[line - 1];
    return QString::number(line) + u':' + QString::number(column);
}

qsizetype TfsParser::GetPlainPosition(QPoint point) const
{
    if (point.y() < 1 || qsizetype(point.y()) > qsizetype(FLines.size()))
        return -1;
    return point.x() + FLines[point.y() - 1];
}
