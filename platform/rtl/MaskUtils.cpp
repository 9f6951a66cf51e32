/*
 * Lays a value out in the shape of an edit mask. Parse turns the mask's first field into a list of
 * positions and literals plus two flags, and FormatMaskText walks that list once to build the
 * text. Depending on valueHasLiterals, the value is either spread over all positions in one go or
 * cut at each literal, and Fit brings each piece to its exact length.
 */
#include "platform/rtl/MaskUtils.h"

#include <algorithm>
#include <vector>

namespace {

bool IsMaskChar(QChar c)
{
    switch (c.unicode()) {
    case 'L': case 'l': case 'A': case 'a': case 'C': case 'c': case '0': case '9': case '#':
        return true;
    default:
        return false;
    }
}

// One element of the mask's first field: a position for a character of the value, or a literal.
struct Element
{
    bool position;
    QChar literal;
};

struct ParsedMask
{
    std::vector<Element> elements;
    bool reverse = false;
    bool valueHasLiterals = true;
};

ParsedMask Parse(const QString& mask, const TFormatSettings& fs)
{
    ParsedMask parsed;
    // Lives past the loop: it then stands on the ";" that ended the first field, or at or beyond
    // the mask's end when there was none.
    qsizetype i = 0;
    for (; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (c == QLatin1Char(';'))
            break;
        if (c == QLatin1Char('\\')) {
            // The escaped character is consumed here, so an escaped ";" does not end the field. A
            // backslash at the very end adds nothing.
            if (++i < mask.size())
                parsed.elements.push_back({false, mask[i]});
        } else if (c == QLatin1Char('!')) {
            // Holds for the whole mask, wherever in the first field the mark stands.
            parsed.reverse = true;
        } else if (c == QLatin1Char('>') || c == QLatin1Char('<')) {
            // Case switches ("<>" included) stand for no character.
        } else if (IsMaskChar(c)) {
            parsed.elements.push_back({true, QChar()});
        } else if (c == QLatin1Char('/')) {
            // The locale's character becomes the literal, so a value that holds its literals is
            // cut at that character and not at "/".
            parsed.elements.push_back({false, fs.DateSeparator});
        } else if (c == QLatin1Char(':')) {
            parsed.elements.push_back({false, fs.TimeSeparator});
        } else if (c == QLatin1Char('_')) {
            parsed.elements.push_back({false, QLatin1Char(' ')});
        } else {
            parsed.elements.push_back({false, c});
        }
    }
    // The second field: "0" first means the value has no literals.
    if (i < mask.size() && i + 1 < mask.size() && mask[i + 1] == QLatin1Char('0'))
        parsed.valueHasLiterals = false;
    return parsed;
}

// Fits text into count positions: padded with blanks, surplus dropped; from the end when reverse.
QString Fit(const QString& text, qsizetype count, bool reverse)
{
    // A count of 0 gives an empty text, so whatever the value has between two adjacent literals is
    // dropped.
    if (text.size() >= count)
        return reverse ? text.right(count) : text.left(count);
    const QString blanks(count - text.size(), QLatin1Char(' '));
    return reverse ? blanks + text : text + blanks;
}

} // namespace

QString FormatMaskText(const QString& editMask, const QString& value)
{
    return FormatMaskText(editMask, value, FormatSettings);
}

QString FormatMaskText(const QString& editMask, const QString& value, const TFormatSettings& fs)
{
    const ParsedMask mask = Parse(editMask, fs);
    QString result;
    if (!mask.valueHasLiterals) {
        const qsizetype positions = std::count_if(mask.elements.begin(), mask.elements.end(),
                                                  [](const Element& e) { return e.position; });
        // Exactly as long as there are positions, so next cannot run past its end below. Mask
        // "000-0000;0" with "5551234" gives "555-1234".
        const QString chars = Fit(value, positions, mask.reverse);
        qsizetype next = 0;
        for (const Element& e : mask.elements)
            result += e.position ? chars[next++] : e.literal;
        return result;
    }
    QString rest = value;
    qsizetype pending = 0;  // positions since the last literal
    for (const Element& e : mask.elements) {
        if (e.position) {
            ++pending;
            continue;
        }
        // With mask "00-00" and value "1-2", the first piece is "1", padded to "1 ", and the
        // result is "1 -2 "; with "!" it is " 1- 2".
        const qsizetype at = rest.indexOf(e.literal);
        result += Fit(rest.left(at < 0 ? rest.size() : at), pending, mask.reverse) + e.literal;
        // When the literal is missing, its piece has taken all that was left, and the later
        // positions become blanks.
        rest = at < 0 ? QString() : rest.mid(at + 1);
        pending = 0;
    }
    return result + Fit(rest, pending, mask.reverse);
}
