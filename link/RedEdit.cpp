#include "link/RedEdit.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPalette>

void SetEditRed(QLineEdit *edit, bool red)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, red ? QColor(Qt::red) : QGuiApplication::palette().color(QPalette::Text));
    edit->setPalette(palette);
}

bool IsEditRed(const QLineEdit *edit)
{
    return edit->palette().color(QPalette::Text) == QColor(Qt::red);
}
