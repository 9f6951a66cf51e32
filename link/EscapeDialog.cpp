/*
 * Ends the dialog as rejected on Escape; other keys keep QDialog's handling, such as Enter
 * pressing the default button.
 */
#include "link/EscapeDialog.h"

#include <QKeyEvent>

void EscapeDialog::FormKeyUp(int key)
{
    if (key == Qt::Key_Escape)
        done(QDialog::Rejected);
}

void EscapeDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        FormKeyUp(event->key());
    else
        QDialog::keyPressEvent(event);
}
