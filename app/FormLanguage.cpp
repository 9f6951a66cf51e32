/*
 * Builds the dialog that asks for the language and hands the answer to the main window. A click on
 * a button, by mouse or through Return, ends in Choose, which sets a mark, runs the matching
 * command and accepts the dialog. closeEvent lets the dialog go only once that mark is set, and
 * FormCreate reads it after the modal run to see whether there was an answer.
 */
#include "app/FormLanguage.h"

#include "app/FormMain.h"
#include "platform/gui/Caption.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRadioButton>
#include <QScreen>
#include <QSpacerItem>
#include <QVBoxLayout>

TfrmLanguage::TfrmLanguage(TForm1 *form)
    : QDialog(form, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      form_(form)
{
    setObjectName(QStringLiteral("frmLanguage"));
    setWindowTitle(QStringLiteral("Язык (Language)"));
    auto *layout = new QVBoxLayout(this);
    auto add = [&](const char *name, const char *text, int language) {
        auto *button = new QRadioButton(QString::fromUtf8(text), this);
        button->setObjectName(QLatin1String(name));
        layout->addWidget(button);
        // Connected to clicked, not toggled: moving the choice by code alone does not answer the
        // question.
        connect(button, &QRadioButton::clicked, this, [this, language] { Choose(language); });
        return button;
    };
    rbRussian = add("rbRussian", "Русский", 0);
    rbEnglish = add("rbEnglish", "English", 1);
    rbGerman = add("rbGerman", "Deutsch", 2);
    rbFrench = add("rbFrench", "Francais", 3);
    // Wide enough for the caption beside the title bar's icon and buttons: it is the one text
    // that says what is asked.
    layout->addItem(new QSpacerItem(FullCaptionWidth(this), 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // The size must be settled first, since rect().center() is half of it and serves to centre
        // the dialog.
        adjustSize();
        move(screen->geometry().center() - rect().center());
    }
}

void TfrmLanguage::Choose(int language)
{
    chosen_ = true;
    switch (language) {
    case 0: form_->ALangRusExecute(); break;
    case 1: form_->ALangEngExecute(); break;
    case 2: form_->ALangDeuExecute(); break;
    default: form_->ALangFraExecute(); break;
    }
    accept();
}

void TfrmLanguage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *focused = qobject_cast<QRadioButton *>(focusWidget())) {
            // click() emits clicked, so the key takes the same way through Choose as the mouse.
            focused->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void TfrmLanguage::closeEvent(QCloseEvent *event)
{
    if (!chosen_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}
