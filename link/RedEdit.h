#pragma once

class QLineEdit;

// The dialogs mark a value they refuse with red text; false gives the application's text colour back.
void SetEditRed(QLineEdit *edit, bool red);
bool IsEditRed(const QLineEdit *edit);
