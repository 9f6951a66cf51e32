#pragma once

// What every export filter's options dialog shares: the keys of the dialog (F1 opens its help
// topic, Escape cancels with result 2) and the save dialog that follows an accepted dialog.

#include <QString>

class QDialog;
class QKeyEvent;
class TfrxCustomExportFilter;

// True when the key was one of the dialog's own (then it is handled).
bool HandleExportDialogKey(QDialog &dialog, QKeyEvent *event, const QString &helpTopic);

// The save dialog through the Ui seam with the filter's filter text, default extension, overwrite
// prompt and DefaultPath, offering proposed; the chosen path becomes the filter's FileName.
// False when the user cancelled.
bool RunExportSaveDialog(TfrxCustomExportFilter &filter, const QString &proposed);
