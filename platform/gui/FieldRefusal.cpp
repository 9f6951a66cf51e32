/*
 * Turns a widget's label into a plain field name, and answers a refused entry with a warning
 * before handing the focus back to its widget.
 */
#include "platform/gui/FieldRefusal.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabWidget>

#include "platform/gui/Ui.h"

QString FieldCaption(QString caption)
{
    // The doubled ampersand is parked as \x01 while single marks are removed: "R&&D &cost:" ends
    // as "R&D cost".
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(u'&');
    caption.replace(u'\x01', u'&');
    caption = caption.simplified();
    while (caption.endsWith(u':'))
        caption = caption.chopped(1).trimmed();
    return caption;
}

bool RefuseFieldValue(QWidget *box, const QString &message, const QString &title)
{
    // A tab widget keeps its pages in an inner stack, so a page's grandparent is the tab widget;
    // climbing to the window opens nested tabs too.
    for (QWidget *page = box; page && page->parentWidget(); page = page->parentWidget())
        if (qobject_cast<QStackedWidget *>(page->parentWidget()))
            if (auto *tabs = qobject_cast<QTabWidget *>(page->parentWidget()->parentWidget()))
                tabs->setCurrentWidget(page);
    CurrentUi().MessageBox(message, title, MsgButton::Ok, MsgIcon::Warning);
    box->setFocus();
    if (auto *edit = qobject_cast<QLineEdit *>(box))
        edit->selectAll();
    else if (auto *combo = qobject_cast<QComboBox *>(box); combo && combo->lineEdit())
        combo->lineEdit()->selectAll();
    else if (auto *spin = qobject_cast<QAbstractSpinBox *>(box))
        spin->selectAll();
    return false;
}
