#pragma once

// The standard papers by their Windows paper numbers, and the current printer's paper defaults as
// the report pages see them. The printer layer answers the defaults once it is installed; until
// then they are those of its virtual printer: A4 (9, 210 x 297 mm) portrait.

#include "platform/rtl/Extended.h"
// The paper sizes themselves (frxGetPaperDimensions) live in the one paper table.
#include "report/core/PaperSizes.h"

enum TPrinterOrientation { poPortrait, poLandscape };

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
void frxSetPrinterDefaults(TfrxPrinterDefaults *defaults);
const TfrxPrinterDefaults *frxPrinterDefaults();
