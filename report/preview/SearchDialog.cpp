/*
 * Builds a modal-style search form whose text outlives the dialog object. Each showing fills the
 * edit from one process-wide string, and closing with acceptance writes the edit back to it, so
 * the next dialog starts from that text. The two check boxes are not stored this way and last only
 * as long as their dialog.
 */
#include "report/preview/SearchDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "report/core/Resources.h"

QString &frxLastSearchText()
{
    // Built on the first call and returned by reference, so callers assign through the function as
    // well as read.
    static QString text;
    return text;
}

TfrxSearchDialog::TfrxSearchDialog(QWidget *parent)
    : QDialog(parent),
      TextL(new QLabel(frxGet(301))),
      TextE(new QLineEdit),
      ReplacePanel(new QWidget),
      ReplaceL(new QLabel(frxGet(303))),
      ReplaceE(new QLineEdit),
      SearchL(new QGroupBox(frxGet(302))),
      TopCB(new QCheckBox(frxGet(304))),
      CaseCB(new QCheckBox(frxGet(305))),
      OkB(new QPushButton(frxGet(1))),
      CancelB(new QPushButton(frxGet(2)))
{
    setObjectName(QStringLiteral("frxSearchDialog"));
    setWindowTitle(frxGet(300));
    TextE->setObjectName(QStringLiteral("TextE"));
    TextE->setMinimumWidth(237);
    TopCB->setObjectName(QStringLiteral("TopCB"));
    CaseCB->setObjectName(QStringLiteral("CaseCB"));

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(TextL);
    layout->addWidget(TextE);
    // Replacing is not offered.
    auto *replace = new QVBoxLayout(ReplacePanel);
    replace->setContentsMargins(0, 0, 0, 0);
    replace->addWidget(ReplaceL);
    replace->addWidget(ReplaceE);
    // A hidden widget takes no room in the layout, so the fixed-size dialog closes up around it.
    ReplacePanel->hide();
    layout->addWidget(ReplacePanel);
    auto *options = new QVBoxLayout(SearchL);
    options->addWidget(TopCB);
    options->addWidget(CaseCB);
    layout->addWidget(SearchL);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkB);
    buttons->addWidget(CancelB);
    layout->addLayout(buttons);

    OkB->setDefault(true);
    connect(OkB, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelB, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrxSearchDialog::showEvent(QShowEvent *event)
{
    // Refilling here drops text typed before a Cancel when the same dialog is shown again.
    TextE->setText(frxLastSearchText());
    TextE->setFocus();
    TextE->selectAll();
    QDialog::showEvent(event);
}

void TfrxSearchDialog::done(int result)
{
    // accept() and reject() both end here, so Enter and Escape are covered too; storing before the
    // base call lets handlers of accepted() read the new text.
    if (result == QDialog::Accepted)
        frxLastSearchText() = TextE->text();
    QDialog::done(result);
}

void TfrxSearchDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        frxResources()->Help(QStringLiteral("TfrxSearchDialog"));
        return;
    }
    // The base class turns Escape into reject() and Enter into a click on the default button.
    QDialog::keyPressEvent(event);
}
