#pragma once

// What the spreadsheet server's dispatch objects turn the automation model's values into before
// they go to the office: cell addresses, lengths in hundredths of a millimetre, colours,
// alignments, rotations, number formats and cell values. Pure functions, so tests see them.

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include "platform/rtl/Variant.h"

// A block of cells, 0-based and inclusive. A negative Col1 stands for the whole sheet.
struct TCalcRect
{
    int Col0 = 0, Row0 = 0, Col1 = 0, Row1 = 0;
    bool operator==(const TCalcRect &) const = default;
    bool WholeSheet() const { return Col1 < 0; }
    static TCalcRect Sheet() { return {0, 0, -1, -1}; }
};
using TCalcRects = QList<TCalcRect>;

// The office's limits of a sheet.
constexpr int CalcMaxCol = 16383;
constexpr int CalcMaxRow = 1048575;

// "A1" or "A1:B2" (letters in any case), several of them split at "," and ";"; false for
// anything else.
bool ParseCalcAddress(const QString &text, TCalcRects &rects);
// The block spanning both addresses (Range("A1", "C3")).
bool ParseCalcAddressPair(const QString &first, const QString &second, TCalcRects &rects);

// Points as hundredths of a millimetre.
int PointsTo100thMm(double points);
int HundredthMmToPointsRounded(int mm100);
double HundredthMmToPoints(int mm100);
// A column width in characters: 7 pixels a character and 5 more, at 96 dots per inch.
int ColumnWidthTo100thMm(double chars);

// 0x00BBGGRR as the office's 0x00RRGGBB.
qint32 ColorToCalc(qint32 color);

// The name of the office's horizontal alignment for an automation constant; empty for an
// unknown one.
QString HoriJustifyName(int constant);
// The office's vertical alignment number (1 top, 2 centre, 3 bottom); -1 for an unknown constant.
int VertJustifyValue(int constant);
// Degrees as the office's rotation in hundredths, 0 to 35999.
int RotateAngle(int degrees);

// A number format in the program's notation (FormatSettings' separators) in the office's
// English (United States) notation.
QString NumberFormatToCalc(const QString &format);

// A cell value for the office: a number, a text, or null for an empty cell.
QJsonValue CellValueToCalc(const Variant &value);
// A two-dimensional Variant array as rows of cell values for a block of rows x cols cells; what
// the array lacks stays empty, what lies outside the block is left out.
QJsonArray ValueArrayToCalc(const Variant &array, int rows, int cols);

// Text of a rectangle list for the bridge: [[c0, r0, c1, r1], ...].
QJsonArray RectsToJson(const TCalcRects &rects);
