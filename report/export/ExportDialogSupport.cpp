/*
 * Shared handling for export option dialogs, where the dialog result is the contract: 1 means
 * accepted and 2 means cancelled, whether it comes from a button or from a key.
 */
#include "report/export/ExportDialogSupport.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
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
        // The same result as the Cancel button, so callers need not tell the two apart.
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
    // Written only once a path was chosen, so cancelling leaves the earlier FileName in place.
    filter.FileName = chosen;
    return true;
}

QBoxLayout *ExportDialogButtons(QDialog &dialog, QPushButton *&ok, QPushButton *&cancel)
{
    // The dialog is the parent of both buttons and deletes them; the caller still has to put the
    // returned row into the dialog's layout.
    ok = NamedWidget(new QPushButton(frxGet(1), &dialog), "OkB");
    ok->setDefault(true);
    cancel = NamedWidget(new QPushButton(frxGet(2), &dialog), "CancelB");
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(1); });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(2); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    return buttons;
}
