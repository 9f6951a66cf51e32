#include "report/preview/PreviewHooks.h"

#include <QFileInfo>

#include <QRadioButton>

#include "platform/gui/Desktop.h"
#include "platform/gui/Ui.h"
#include "report/core/HelpViewer.h"
#include "report/core/ProgressHook.h"
#include "report/core/Report.h"
#include "report/preview/DialogForm.h"
#include "report/preview/Printers.h"
#include "report/preview/ProgressForm.h"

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
    const QString path = text.section(QStringLiteral("::/"), 0, 0);
    if (QFileInfo(path).isFile())
        DesktopOpenFile(path);
}

// The printer of that name becomes current; false, changing nothing, when there is none.
bool SelectPrinterByName(const QString &name)
{
    TfrxPrinters *printers = frxPrinters();
    const int index = printers->IndexOf(name);
    if (index < 0)
        return false;
    if (index != printers->PrinterIndex())
        printers->SetPrinterIndex(index);
    return true;
}

// Asks whether clashing objects are deleted or renamed; false for Cancel.
bool AskInheritError(const QStringList &, TfrxInheriteMode &mode)
{
    TfrxInheritErrorForm form;
    if (CurrentUi().RunModal(form) != QDialog::Accepted)
        return false;
    mode = form.DeleteRB->isChecked() ? imDelete : imRename;
    return true;
}

} // namespace

void frxInstallPreviewHooks()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    frxSetHelpViewer(ShowHelpFile);
    frxSetProgressWindowMaker([] { return std::make_unique<ProgressWindow>(); });
    frxSetPrinterSelector(SelectPrinterByName);
    frxSetInheritErrorQuestion(AskInheritError);
}
