#include "report/preview/NumberFields.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>

#include <cmath>

#include "platform/gui/Ui.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"

namespace {

QString Res(const char *name)
{
    return frxResources()->Get(QString::fromLatin1(name));
}

QString Cleaned(QString caption)
{
    // "&&" shows one ampersand; a single one marks the accelerator.
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(u'&');
    caption.replace(u'\x01', u'&');
    caption = caption.simplified();
    while (caption.endsWith(u':'))
        caption = caption.chopped(1).trimmed();
    return caption;
}

// The message for the field; the box gets the cursor with its text selected.
bool Refuse(QWidget *box, const QString &message)
{
    // A box on a tab the user is not looking at is shown first.
    for (QWidget *page = box; page && page->parentWidget(); page = page->parentWidget())
        if (qobject_cast<QStackedWidget *>(page->parentWidget()))
            if (auto *tabs = qobject_cast<QTabWidget *>(page->parentWidget()->parentWidget()))
                tabs->setCurrentWidget(page);
    CurrentUi().MessageBox(message, Res("mbError"), MsgButton::Ok, MsgIcon::Warning);
    box->setFocus();
    if (auto *edit = qobject_cast<QLineEdit *>(box))
        edit->selectAll();
    else if (auto *combo = qobject_cast<QComboBox *>(box); combo && combo->lineEdit())
        combo->lineEdit()->selectAll();
    else if (auto *spin = qobject_cast<QSpinBox *>(box))
        spin->selectAll();
    return false;
}

} // namespace

QString frxFieldName(const QWidget *box, const QString &fallback)
{
    if (const QWidget *window = box->window())
        for (const QLabel *label : window->findChildren<QLabel *>())
            if (label->buddy() == box && !label->text().isEmpty())
                return Cleaned(label->text());
    return Cleaned(fallback);
}

void frxNumbersOnly(QLineEdit *box, bool fraction)
{
    static const QRegularExpression whole(QStringLiteral("[0-9]{0,9}"));
    static const QRegularExpression decimal(QStringLiteral("[0-9]{0,9}([.,][0-9]{0,9})?"));
    box->setValidator(new QRegularExpressionValidator(fraction ? decimal : whole, box));
}

bool frxReadInteger(QLineEdit *box, const QString &name, int min, int max, int &value)
{
    const QString text = box->text().trimmed();
    bool ok = !text.isEmpty() && text.size() <= 10;
    for (QChar c : text)
        ok = ok && c >= u'0' && c <= u'9';
    const qint64 n = ok ? text.toLongLong() : 0;
    if (!ok || n < min || n > max)
        return Refuse(box, Format(Res("clFieldWhole"), {name, IntToStr(min), IntToStr(max)}));
    value = int(n);
    return true;
}

bool frxReadFloat(QLineEdit *box, const QString &name, Extended min, Extended max, Extended &value)
{
    return frxReadFloat(box, box->text(), name, min, max, value);
}

bool frxReadFloat(QWidget *box, const QString &typed, const QString &name, Extended min, Extended max,
                  Extended &value)
{
    const QString text = typed.trimmed();
    Extended n = 0;
    bool ok = !text.isEmpty();
    if (ok) {
        try {
            n = frxStrToFloat(text);
        } catch (const EConvertError &) {
            ok = false;
        }
    }
    if (!ok || !std::isfinite(double(n)) || n < min || n > max)
        return Refuse(box, Format(Res("clFieldNumber"), {name, frxFloatToStr(min), frxFloatToStr(max)}));
    value = n;
    return true;
}

bool frxCheckSpinBox(QSpinBox *box, const QString &name)
{
    if (box->hasAcceptableInput())
        return true;
    return Refuse(box, Format(Res("clFieldWhole"), {name, IntToStr(box->minimum()), IntToStr(box->maximum())}));
}

bool frxCheckPageNumbers(QLineEdit *box, const QString &name, int lastPage, bool emptyMeansAll)
{
    if ((emptyMeansAll || !box->text().trimmed().isEmpty()) && frxValidPageNumbers(box->text(), lastPage))
        return true;
    return Refuse(box, Format(Res("clFieldPages"), {name, IntToStr(std::max(lastPage, 1))}));
}
