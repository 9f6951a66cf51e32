#pragma once

// The current printer's paper defaults as report pages see them. The printer layer installs its
// answer at program start; until then they are those of its virtual printer: A4 (9, 210 x 297 mm)
// portrait.

#include "platform/rtl/Extended.h"
#include "report/core/PaperSizes.h"

enum TPrinterOrientation { poPortrait, poLandscape };
enum TfrxDuplexMode { dmNone, dmVertical, dmHorizontal, dmSimplex };

class TfrxPrinterDefaults
{
public:
    virtual ~TfrxPrinterDefaults() = default;
    virtual int DefPaper() const = 0;
    virtual Extended DefPaperWidth() const = 0;
    virtual Extended DefPaperHeight() const = 0;
    virtual TPrinterOrientation DefOrientation() const = 0;
};

// The installed defaults (not owned); nullptr restores the built-in A4 portrait.
void frxSetPrinterDefaults(const TfrxPrinterDefaults *defaults);
const TfrxPrinterDefaults *frxPrinterDefaults();
