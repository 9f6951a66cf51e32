#pragma once

// The paper sizes report pages and printers know by number: the paper numbers templates store,
// with each sheet's portrait size in tenths of a millimetre.

#include <QString>
#include <span>

#include "platform/rtl/Extended.h"

struct TPaperInfo {
    int Typ;     // paper number
    QString Name; // empty: the printer's own list names the papers
    int X;       // width, 0.1 mm
    int Y;       // height, 0.1 mm
};

// The 66 known sizes, by number (48 and 49 are not sizes).
std::span<const TPaperInfo> frxPaperTable();

// The paper's portrait width and height in millimetres; false (and both left alone) when the
// number is not in the table (256, the custom size, is not).
bool frxGetPaperDimensions(int paperSize, Extended &width, Extended &height);

// Well-known paper numbers.
constexpr int DMPAPER_LETTER = 1;
constexpr int DMPAPER_A3 = 8;
constexpr int DMPAPER_A4 = 9;
constexpr int DMPAPER_USER = 256;
