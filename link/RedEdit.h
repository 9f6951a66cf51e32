#pragma once

#include <QtGlobal>

class QLineEdit;

// The dialogs mark a value they refuse with red text; false gives the application's text colour back.
void SetEditRed(QLineEdit *edit, bool red);
bool IsEditRed(const QLineEdit *edit);

class QString;

// A value the dialog cannot use: the edit turns red, a message in the program's language names the
// field and what it accepts, and the cursor goes back into the edit. Always false.
bool RefuseEditValue(QLineEdit *edit, const QString &field, const QString &accepts);
// What a whole-number field accepts, "a whole number from min to max", in the program's language.
QString WholeNumberRange(qint64 min, qint64 max);
