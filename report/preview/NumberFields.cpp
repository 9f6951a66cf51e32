/*
 * Limits what number boxes accept while typing and checks their contents when asked. The read
 * functions store a value only on success; otherwise they, like the check functions, end in Refuse
 * and return its result with the output variable untouched. Spin boxes need frxKeepTypedValue as
 * well, because frxCheckSpinBox can refuse only a text that is still in the box.
 */
#include "report/preview/NumberFields.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <cmath>

#include "platform/gui/FieldRefusal.h"
#include "platform/rtl/SysUtils.h"
#include "report/core/Resources.h"
#include "report/core/Utils.h"

namespace {

QString Res(const char *name)
{
    return frxResources()->Get(QString::fromLatin1(name));
}

// The message for the field under the report library's error title.
bool Refuse(QWidget *box, const QString &message)
{
    return RefuseFieldValue(box, message, Res("mbError"));
}

class TypedValueKeeper : public QObject
{
public:
    explicit TypedValueKeeper(QSpinBox *box) : QObject(box), box_(box) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only a text that is no valid value needs keeping; in all other cases the box handles the
        // event itself.
        if (watched != box_ || box_->isReadOnly() || box_->hasAcceptableInput())
            return false;
        QLineEdit *edit = box_->findChild<QLineEdit *>();
        if (event->type() == QEvent::FocusOut && edit) {
            // The box's own handling (which puts the last value back), then the typed text again.
            const QString typed = edit->text();
            // Called directly, the handler bypasses this filter; returning true then stops the box
            // from handling the same focus loss twice.
            static_cast<QObject *>(box_)->event(event);
            edit->setText(typed);
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
                return false;
            // Handed on from here, once: the key goes no further from the box itself.
            key->ignore();
            if (QWidget *parent = box_->parentWidget())
                QCoreApplication::sendEvent(parent, key);
            key->accept();
            return true;
        }
        return false;
    }

private:
    QSpinBox *box_;
};

} // namespace

void frxKeepTypedValue(QSpinBox *box)
{
    // The keeper is the box's child and is deleted with it.
    box->installEventFilter(new TypedValueKeeper(box));
}

QString frxFieldName(const QWidget *box, const QString &fallback)
{
    // The first label with this box as buddy and some text wins.
    if (const QWidget *window = box->window())
        for (const QLabel *label : window->findChildren<QLabel *>())
            if (label->buddy() == box && !label->text().isEmpty())
                return FieldCaption(label->text());
    return FieldCaption(fallback);
}

void frxNumbersOnly(QLineEdit *box, bool fraction)
{
    // The patterns also admit an empty box or, with a fraction, a lone separator, so the readers
    // still check.
    static const QRegularExpression whole(QStringLiteral("[0-9]{0,9}"));
    static const QRegularExpression decimal(QStringLiteral("[0-9]{0,9}([.,][0-9]{0,9})?"));
    box->setValidator(new QRegularExpressionValidator(fraction ? decimal : whole, box));
}

bool frxReadInteger(QLineEdit *box, const QString &name, int min, int max, int &value)
{
    qint64 n = 0;
    // Read as 64 bits, so the range is checked before narrowing to int.
    if (!TryDigitsToInt64(box->text(), n) || n < min || n > max)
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
    // NaN compares false against both limits, so only isfinite keeps it out.
    if (!ok || !std::isfinite(double(n)) || n < min || n > max)
        return Refuse(box, Format(Res("clFieldNumber"), {name, frxFloatToStr(min), frxFloatToStr(max)}));
    value = n;
    return true;
}

bool frxCheckSpinBox(QSpinBox *box, const QString &name)
{
    if (box->hasAcceptableInput())
        return true;
    // The box shows the value still in use again, not the text refused.
    box->setValue(box->value());
    return Refuse(box, Format(Res("clFieldWhole"), {name, IntToStr(box->minimum()), IntToStr(box->maximum())}));
}

bool frxCheckPageNumbers(QLineEdit *box, const QString &name, int lastPage, bool emptyMeansAll)
{
    // Blank text reaches frxValidPageNumbers only when emptyMeansAll is set; otherwise it is
    // refused here.
    if ((emptyMeansAll || !box->text().trimmed().isEmpty()) && frxValidPageNumbers(box->text(), lastPage))
        return true;
    // With no pages, lastPage 0, the message still names page 1 as the limit.
    return Refuse(box, Format(Res("clFieldPages"), {name, IntToStr(std::max(lastPage, 1))}));
}
