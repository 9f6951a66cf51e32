/*
 * Keeps one replaceable pointer to the printer's paper defaults and hands out a constant A4
 * portrait object while that pointer is null, so the getter's result is never null.
 */
#include "report/core/PaperTable.h"

namespace {

class TA4Portrait : public TfrxPrinterDefaults
{
public:
    int DefPaper() const override { return 9; }
    Extended DefPaperWidth() const override { return 210; }
    Extended DefPaperHeight() const override { return 297; }
    TPrinterOrientation DefOrientation() const override { return poPortrait; }
};

const TA4Portrait builtIn;
TfrxPrinterDefaults *installed = nullptr;

}  // namespace

void frxSetPrinterDefaults(TfrxPrinterDefaults *defaults)
{
    installed = defaults;
}

const TfrxPrinterDefaults *frxPrinterDefaults()
{
    return installed ? installed : &builtIn;
}
