/*
 * Fills the report library's hook points with this layer's implementations, so that the library
 * can open help files, progress, dialog and preview windows through callbacks. A static flag lets
 * the registration run once; after that, control enters here only when a registered callback is
 * called. Progress calls pass through a thin adapter that owns its form.
 */
#include "report/preview/PreviewHooks.h"

#include <QFileInfo>

#include "platform/gui/Desktop.h"
#include "report/core/HelpViewer.h"
#include "report/core/ProgressHook.h"
#include "report/core/ReportPages.h"
#include "report/preview/DialogForm.h"
#include "report/preview/PreviewForm.h"
#include "report/preview/PreviewPages.h"
#include "report/preview/ProgressForm.h"
#include "report/preview/ReportServiceHooks.h"

namespace {

class ProgressWindow : public TfrxProgressWindow
{
public:
    void Execute(int maxValue, const QString &msg, bool showCancel, bool showProgress) override
    {
        form_.Execute(maxValue, msg, showCancel, showProgress);
    }
    void Tick() override { form_.Tick(); }
    void SetPosition(int value) override { form_.SetPosition(value); }
    void SetMessage(const QString &value) override { form_.SetMessage(value); }
    bool Terminated() const override { return form_.Terminated(); }
    void Hide() override { form_.hide(); }

private:
    TfrxProgress form_;
};

// The desktop's viewer shows the file itself; it has no notion of a topic inside it.
void ShowHelpFile(const QString &text)
{
    // Only the part before the first ::/ is the path: manual.chm::/intro.htm opens manual.chm. A
    // path that names no existing file is passed over silently.
    const QString path = text.section(QStringLiteral("::/"), 0, 0);
    if (QFileInfo(path).isFile())
        DesktopOpenFile(path);
}

} // namespace

void frxInstallPreviewHooks()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    frxInstallReportServiceHooks();
    frxSetHelpViewer(ShowHelpFile);
    frxSetProgressWindowMaker([] { return std::make_unique<ProgressWindow>(); });
    frxSetDialogWindowFactory(frxCreateDialogWindow);
    frxInstallPreviewPages();
    frxInstallPreviewForm();
}
