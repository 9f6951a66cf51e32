// Drawing prepared pages and hit-testing the preview's mouse events: not built yet. Each operation
// raises, naming itself, rather than pretending to succeed.

#include "report/preview/PreviewPages.h"

void TfrxPreviewPages::DrawPage(int, TCanvas *, Extended, Extended, Extended, Extended)
{
    frxPreviewPagesNotAvailable("DrawPage");
}

bool TfrxPreviewPages::ObjectOver(int, int, int, TMouseButton, TShiftState, Extended, Extended, Extended, bool,
                                  TCursor &)
{
    frxPreviewPagesNotAvailable("ObjectOver");
}
