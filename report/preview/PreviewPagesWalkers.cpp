// Printing and exporting prepared pages: not built yet. Each operation raises, naming itself,
// rather than pretending to succeed.

#include "report/preview/PreviewPages.h"

bool TfrxPreviewPages::Print()
{
    frxPreviewPagesNotAvailable("Print");
}

bool TfrxPreviewPages::Export(TfrxCustomExportFilter *)
{
    frxPreviewPagesNotAvailable("Export");
}
