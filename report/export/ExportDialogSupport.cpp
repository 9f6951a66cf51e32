#include "report/export/ExportDialogSupport.h"

#include <QDialog>
#include <QKeyEvent>

#include "platform/gui/Ui.h"
#include "report/core/ExportFilter.h"
#include "report/core/Resources.h"

bool HandleExportDialogKey(QDialog &dialog, QKeyEvent *event, const QString &helpTopic)
{
    if (event->key() == Qt::Key_F1) {
        frxResources()->Help(helpTopic);
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        dialog.done(2);
        return true;
    }
    return false;
}

bool RunExportSaveDialog(TfrxCustomExportFilter &filter, const QString &proposed)
{
    FileDialogOptions options;
    options.filter = filter.FilterDesc;
    options.defaultExt = filter.DefaultExt;
    options.overwritePrompt = filter.OverwritePrompt;
    options.initialDir = filter.DefaultPath;
    options.fileName = proposed;
    QString chosen;
    if (!CurrentUi().SaveFileDialog(options, chosen))
        return false;
    filter.FileName = chosen;
    return true;
}
