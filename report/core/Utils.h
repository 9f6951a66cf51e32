#pragma once

// Small helpers of the report library that need no report objects: tolerant number texts, CRC-32
// and hexadecimal stream text, bracketed expressions, page lists, names and temporary files.

#include <QString>

#include <memory>

#include "platform/rtl/Extended.h"

class TStream;
class TStrings;
class TfrxComponent;

struct TfrxRect
{
    Extended Left = 0;
    Extended Top = 0;
    Extended Right = 0;
    Extended Bottom = 0;
};

struct TfrxPoint
{
    Extended X = 0;
    Extended Y = 0;
};

// How a report reports the errors it collected.
enum TfrxSilentMode { simMessageBoxes, simSilent, simReThrow };

// Left, top, right and bottom edges in page coordinates.
class TfrxRectArea
{
public:
    TfrxRectArea(Extended x, Extended y, Extended x1, Extended y1) : X(x), Y(y), X1(x1), Y1(y1) {}
    // The component's absolute edges: AbsLeft, AbsTop, AbsLeft + Width, AbsTop + Height.
    explicit TfrxRectArea(const TfrxComponent *component);

    Extended X;
    Extended Y;
    Extended X1;
    Extended Y1;

    // Extents that only touch, or overlap by less than 1e-4, do not intercept.
    bool InterceptsX(const TfrxRectArea &other) const;
    bool InterceptsY(const TfrxRectArea &other) const;
    // The common horizontal (vertical) extent, the other edges zero; none when there is no overlap.
    std::unique_ptr<TfrxRectArea> InterceptX(const TfrxRectArea &other) const;
    std::unique_ptr<TfrxRectArea> InterceptY(const TfrxRectArea &other) const;
};

Extended Max(Extended a, Extended b);
Extended Min(Extended a, Extended b);

TfrxRect frxRect(Extended left, Extended top, Extended right, Extended bottom);
TfrxPoint frxPoint(Extended x, Extended y);

// CRC-32 (IEEE 802.3) of the whole stream; the stream's position is kept.
quint32 frxStreamCRC32(TStream *stream);
// The whole stream as hexadecimal text, two upper-case digits per byte.
QString frxStreamToString(TStream *stream);
// Writes (length div 2) bytes decoded from hexadecimal text at position 0; the stream keeps any
// longer tail. A pair that is not hexadecimal raises EConvertError.
void frxStringToStream(const QString &text, TStream *stream);

// Reads a number written with ',' or '.' as decimal separator and any blanks (1 234,5);
// EConvertError when it is none.
Extended frxStrToFloat(const QString &text);
bool frxIsValidFloat(const QString &text);
// A whole value in the general form ("5"), any other with two decimals and the process's separator.
QString frxFloatToStr(Extended value);
// A whole value as an integer text, any other with the given decimals; always '.' as separator.
QString frFloat2Str(Extended value, int digits);

// The expression between the brackets that start at i (1-based): i moves to the opening bracket,
// j to the last character of the closing one. Brackets nest; brackets inside quotes do not count.
// Texts are held in Unicode here, so both forms scan characters.
QString frxGetBrackedVariableW(const QString &text, QStringView openBracket, QStringView closeBracket, int &i,
                               int &j);
QString frxGetBrackedVariable(const QString &text, const QString &openBracket,
                              const QString &closeBracket, int &i, int &j);

// Clears the list and adds the pieces between delimiters; a trailing delimiter adds no empty piece.
void frxSetCommaText(const QString &text, TStrings *list, QChar delimiter = u';');
// Without the enclosing double quotes, when the text is longer than two characters.
QString frxRemoveQuotes(const QString &text);
// Page numbers of a typed page list ("1,3,5-8", "7-") as decimal texts in the order given, with
// duplicates. A range stops at the last page (but always lists its first number, so that a range
// beyond the document still selects something rather than nothing). EConvertError for a list
// frxValidPageNumbers refuses for its form ("1-3-5", "3-1", "1,,2", a piece that is no number);
// pages past the last one are not checked here.
void frxParsePageNumbers(const QString &text, TStrings *list, int lastPage);
// Whether a typed page list names only pages there are: numbers and ranges ("5-8", "7-" last)
// from 1 to lastPage, separated by commas, a range never running backwards; blanks are ignored
// and an empty list (all pages) passes.
bool frxValidPageNumbers(const QString &text, int lastPage);

// The system's temporary folder with a trailing '/'.
QString GetTemporaryFolder();
// A new empty file with the prefix "fr" in the temporary folder; EFCreateError when none can be made.
QString GetTempFile();
// The same in the given folder (the temporary folder when empty).
QString frxCreateTempFile(const QString &tempDir);
// The program file and its folder (with a trailing '/').
QString GetAppFileName();
QString GetAppPath();

// "#RRGGBB" with upper-case hexadecimal digits; a system colour is resolved first.
QString HTMLRGBColor(qint32 color);

QString frxReverseString(const QString &text);
// Every '/' becomes '\'.
QString frxUnixPath2WinPath(const QString &path);
// 1-based position of sub in text at or after start; 0 when none, for an empty sub or start < 1.
int PosEx(const QString &sub, const QString &text, int start = 1);
