#pragma once

// What every export filter's options dialog shares: the keys of the dialog (F1 opens its help
// topic, Escape cancels with result 2) and the save dialog that follows an accepted dialog.

#include <QString>

class QBoxLayout;
class QDialog;
class QKeyEvent;
class QPushButton;
class TfrxCustomExportFilter;

// True when the key was one of the dialog's own (then it is handled).
bool HandleExportDialogKey(QDialog &dialog, QKeyEvent *event, const QString &helpTopic);

// The save dialog through the Ui seam with the filter's filter text, default extension, overwrite
// prompt and DefaultPath, offering proposed; the chosen path becomes the filter's FileName.
// False when the user cancelled.
bool RunExportSaveDialog(TfrxCustomExportFilter &filter, const QString &proposed);

// The widget with its object name, by which tests and stored layouts find it.
template <class W>
W *NamedWidget(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// OK (default, result 1) and Cancel (result 2) on the right of a row for the dialog's foot.
QBoxLayout *ExportDialogButtons(QDialog &dialog, QPushButton *&ok, QPushButton *&cancel);
