#pragma once

// The numbers a user types into the report library's dialogs. The boxes take only what can make
// a number; what they hold is checked when the dialog is confirmed. A value the field cannot use
// gets a message in the report library's language naming the field and what it accepts, the
// cursor goes back into the box, and the caller keeps its dialog open with nothing taken over.

#include <QString>

#include "platform/rtl/Extended.h"

class QLineEdit;
class QSpinBox;
class QWidget;

// The field's name as the user reads it: the text of the label the box is the buddy of, without
// its accelerator mark and closing colon; the fallback (cleaned the same way) when no label names
// the box.
QString frxFieldName(const QWidget *box, const QString &fallback = QString());

// Lets the box take digits only, with a decimal separator ("." or ",") when fraction is set.
void frxNumbersOnly(QLineEdit *box, bool fraction);

// The box's whole number from min to max.
bool frxReadInteger(QLineEdit *box, const QString &name, int min, int max, int &value);
// The box's number from min to max (either decimal separator).
bool frxReadFloat(QLineEdit *box, const QString &name, Extended min, Extended max, Extended &value);
// The same for a text taken from the box (a zoom without its "%").
bool frxReadFloat(QWidget *box, const QString &text, const QString &name, Extended min, Extended max,
                  Extended &value);
// Keeps a text typed into the spin box that is none of its values (a "0" in a box from 1) for
// frxCheckSpinBox: Qt would put the last valid value back as the cursor leaves the box or Return
// is pressed in it, and the dialog would go on with a value the user never chose. Return is then
// handed on to the window (its default button) as the box would.
void frxKeepTypedValue(QSpinBox *box);
// A spin box holding a text that is none of its values (a "0" typed into a box from 1).
bool frxCheckSpinBox(QSpinBox *box, const QString &name);
// A page list naming pages from 1 to lastPage (see frxValidPageNumbers). An empty box passes only
// where it means all pages; beside a chosen "Pages:" it names none.
bool frxCheckPageNumbers(QLineEdit *box, const QString &name, int lastPage, bool emptyMeansAll = false);
