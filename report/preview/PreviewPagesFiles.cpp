// Saving and loading prepared reports: not built yet. Each operation raises, naming itself, rather
// than pretending to succeed.

#include "report/preview/PreviewPages.h"

void TfrxPreviewPages::LoadFromStream(TStream *, bool)
{
    frxPreviewPagesNotAvailable("LoadFromStream");
}

void TfrxPreviewPages::SaveToStream(TStream *)
{
    frxPreviewPagesNotAvailable("SaveToStream");
}

bool TfrxPreviewPages::LoadFromFile(const QString &, bool)
{
    frxPreviewPagesNotAvailable("LoadFromFile");
}

void TfrxPreviewPages::SaveToFile(const QString &)
{
    frxPreviewPagesNotAvailable("SaveToFile");
}
