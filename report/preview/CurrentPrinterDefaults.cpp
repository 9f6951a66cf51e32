/*
 * Gives report pages their default paper, size and orientation. Each answer asks the printer list
 * anew, so a change of the current printer shows at the next call.
 */
#include "report/preview/CurrentPrinterDefaults.h"

#include "report/preview/Printers.h"

namespace {

// The current printer once it knows its defaults; without one the answers are A4 portrait.
const TfrxCustomPrinter *Current()
{
    const TfrxCustomPrinter *p = frxPrinters()->GetCurrentPrinter();
    // All three values must be positive, so paper and size come from the printer together or from
    // the A4 fallback together.
    return p && p->DefPaper() > 0 && p->DefPaperWidth() > 0 && p->DefPaperHeight() > 0 ? p : nullptr;
}

}  // namespace

int TfrxCurrentPrinterDefaults::DefPaper() const
{
    const TfrxCustomPrinter *p = Current();
    return p ? p->DefPaper() : DMPAPER_A4;
}

Extended TfrxCurrentPrinterDefaults::DefPaperWidth() const
{
    const TfrxCustomPrinter *p = Current();
    return p ? p->DefPaperWidth() : 210;
}

Extended TfrxCurrentPrinterDefaults::DefPaperHeight() const
{
    const TfrxCustomPrinter *p = Current();
    return p ? p->DefPaperHeight() : 297;
}

TPrinterOrientation TfrxCurrentPrinterDefaults::DefOrientation() const
{
    const TfrxCustomPrinter *p = Current();
    return p ? p->DefOrientation() : poPortrait;
}

void frxInstallPrinterDefaults()
{
    // Static, so the address handed over stays valid after this function returns.
    static const TfrxCurrentPrinterDefaults defaults;
    frxSetPrinterDefaults(&defaults);
}
