/*
 * Answers paper questions from the object installed last, or from a static A4 portrait when there
 * is none. Only the pointer is kept, so an installed object must live until it is replaced.
 */
#include "report/core/PrinterDefaults.h"

namespace {

class TA4Portrait : public TfrxPrinterDefaults
{
public:
    int DefPaper() const override { return DMPAPER_A4; }
    Extended DefPaperWidth() const override { return 210; }
    Extended DefPaperHeight() const override { return 297; }
    TPrinterOrientation DefOrientation() const override { return poPortrait; }
};

const TA4Portrait builtIn;
const TfrxPrinterDefaults *installed = nullptr;

}  // namespace

void frxSetPrinterDefaults(const TfrxPrinterDefaults *defaults)
{
    installed = defaults;
}

const TfrxPrinterDefaults *frxPrinterDefaults()
{
    return installed ? installed : &builtIn;
}
