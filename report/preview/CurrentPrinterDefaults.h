#pragma once

// The report pages' printer defaults answered by the current printer of the process-wide list.

#include "report/core/PrinterDefaults.h"

class TfrxCurrentPrinterDefaults : public TfrxPrinterDefaults
{
public:
    int DefPaper() const override;
    Extended DefPaperWidth() const override;
    Extended DefPaperHeight() const override;
    TPrinterOrientation DefOrientation() const override;
};

// Installs them for the report core (program start).
void frxInstallPrinterDefaults();
