/*
 * Mirrors direct children, except child windows, across the form's width: at 400, x 10 with width
 * 50 becomes 340.
 */
#include "report/preview/FormMirror.h"

#include <QWidget>

void MirrorChildrenForLayoutDirection(QWidget *form)
{
    if (form->layoutDirection() != Qt::RightToLeft)
        return;
    const int width = form->width();
    for (QObject *child : form->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && !w->isWindow())
            w->move(width - w->x() - w->width(), w->y());
    }
}
