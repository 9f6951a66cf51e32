// libFuzzer target: a prepared-report file on hostile input. It is loaded (whole, or partially
// when the input's length is odd), then every page is rebuilt and drawn on the recording canvas.
// Built with clang and the address and undefined-behaviour sanitizers.

#include "platform/graphics/RecordingCanvas.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "report/core/CoreUnit.h"
#include "report/core/Report.h"
#include "report/core/ReportPages.h"
#include "report/core/Views.h"
#include "report/preview/PNGImage.h"
#include "report/preview/PreviewPages.h"

#include <cstdint>

namespace {

// DrawPage, or each view in page order while this build has no page drawing.
void Draw(TfrxPreviewPages *pages, int index)
{
    RecordingCanvas canvas;
    try {
        pages->DrawPage(index, &canvas, 1, 1, 0, 0);
        return;
    } catch (const Exception &e) {
        if (!e.Message().contains(u"is not available in this build"))
            throw;
    }
    TfrxReportPage *page = pages->GetPage(index);
    if (!page)
        return;
    TList *all = page->GetAllObjects();
    for (int i = 0; i < all->Count(); ++i)
        if (auto *view = dynamic_cast<TfrxView *>(all->Item<TfrxComponent>(i)))
            view->Draw(&canvas, 1, 1, 0, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = [] {
        frxReportCoreStart();
        RegisterPNGGraphic();
        frxInstallPreviewPages();
        return true;
    }();
    (void)started;

    TfrxReport report(nullptr);
    report.EngineOptions()->NewSilentMode = simSilent;
    auto *pages = static_cast<TfrxPreviewPages *>(report.PreviewPages());
    {
        TMemoryStream stream;
        stream.WriteBuffer(data, qint64(size));
        stream.SetPosition(0);
        try {
            pages->LoadFromStream(&stream, size % 2 == 1);
        } catch (const Exception &) {
            return 0;
        }
    }
    // A page may fail to rebuild (an unknown class, a damaged picture); the others still draw.
    for (int p = 0; p < pages->GetCount() && p < 64; ++p) {
        try {
            Draw(pages, p);
        } catch (const Exception &) {
        }
    }
    return 0;
}
