#include "report/preview/ReportServiceHooks.h"

#include <QRadioButton>

#include "platform/gui/Ui.h"
#include "report/core/Report.h"
#include "report/preview/DialogForm.h"
#include "report/preview/Printers.h"

namespace {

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

// Asks whether the clashing objects are deleted or renamed; false for Cancel.
bool AskInheritError(const QStringList &, TfrxInheriteMode &mode)
{
    TfrxInheritErrorForm form;
    if (CurrentUi().RunModal(form) != QDialog::Accepted)
        return false;
    mode = form.DeleteRB->isChecked() ? imDelete : imRename;
    return true;
}

} // namespace

void frxInstallReportServiceHooks()
{
    frxSetPrinterSelector(SelectPrinterByName);
    frxSetInheritErrorQuestion(AskInheritError);
}
