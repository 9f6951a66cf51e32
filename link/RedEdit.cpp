/*
 * Keeps the refused state of an edit in its text colour alone: SetEditRed writes it into the
 * edit's palette and IsEditRed reads it back, so no separate flag has to be kept in step.
 */
#include "link/RedEdit.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPalette>
#include <QString>

#include "archive/Language.h"
#include "platform/gui/FieldRefusal.h"

void SetEditRed(QLineEdit *edit, bool red)
{
    QPalette palette = edit->palette();
    // Without a colour group setColor covers active, inactive and disabled alike, so the mark
    // survives a loss of focus.
    palette.setColor(QPalette::Text, red ? QColor(Qt::red) : QGuiApplication::palette().color(QPalette::Text));
    edit->setPalette(palette);
}

bool IsEditRed(const QLineEdit *edit)
{
    return edit->palette().color(QPalette::Text) == QColor(Qt::red);
}

bool RefuseEditValue(QLineEdit *edit, const QString &field, const QString &accepts)
{
    SetEditRed(edit, true);
    return RefuseFieldValue(edit,
                            PickText("%1: введите %2.", "%1: enter %2.", "%1: Geben Sie %2 ein.", "%1 : saisissez %2.")
                                .arg(FieldCaption(field), accepts),
                            QString());
}

QString WholeNumberRange(qint64 min, qint64 max)
{
    return PickText("целое число от %1 до %2", "a whole number from %1 to %2", "eine ganze Zahl von %1 bis %2",
                    "un nombre entier de %1 à %2")
        .arg(min)
        .arg(max);
}
