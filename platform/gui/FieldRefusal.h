#pragma once

// A value typed into a dialog's box that the dialog cannot use is refused the same way in every
// dialog of the program: one warning naming the field and what it accepts, then the cursor back in
// the box with its text selected, so that the user types over it.

#include <QString>

class QWidget;

// A field's caption as a message names it: without its accelerator mark ("&&" shows one
// ampersand), blanks collapsed, without its closing colon.
QString FieldCaption(QString caption);

// Shows `message` in a warning box under `title`; the box is brought into view first (a tab the
// user is not looking at is chosen), then gets the cursor with its text selected. Always false.
bool RefuseFieldValue(QWidget *box, const QString &message, const QString &title);
