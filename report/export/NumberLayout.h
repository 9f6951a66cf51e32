#pragma once

// How a numeric display format lays out the numbers it shows, for the exports that give a
// spreadsheet cell a number format of its own (OpenDocument, both Excel writers), and the number
// a shown text stands for.

#include <QString>

class TfrxFormat;

struct TfrxNumberLayout
{
    int Decimals = 0;       // digits always shown after the decimal separator
    int MaxDecimals = 0;    // digits shown at most (a picture's '#' places after its '0' ones)
    bool Grouping = false;  // thousands separated
    bool Currency = false;  // an amount of money, shown with the process's currency string
};

// The layout of the numbers that a format string of the numeric kind shows, read as the memo
// reads it: a picture ("#,##0.00", "0.000", "0.0#") or a pattern ("%2.2f", "%.3n", "%m", "%d",
// with the pattern's own default precision). False where the numbers have no fixed layout: "%g",
// "%e", a scientific picture, a text without a pattern, an empty string.
bool frxNumberLayout(const QString &formatStr, TfrxNumberLayout &layout);

// The layout as a spreadsheet number format written with the given separators: "#,##0.00",
// "0.000", "0.0#", "0".
QString frxNumberLayoutFormat(const TfrxNumberLayout &layout, QChar decimal = u'.', QChar thousand = u',');

// The number that a memo's text shows under its numeric format: the format's separators, else
// the process's (its thousands separator only where the format groups). Text around the number
// ("Sum: ", a currency) is left aside. False when the text holds no number written that way
// (two numbers, an exponent, a separator out of place): the text then stays a text.
bool frxShownNumber(const QString &text, const TfrxFormat &format, double &value);
