#include "report/preview/DialogForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include "report/core/Resources.h"
#include "report/preview/FormMirror.h"

TfrxDialogForm::TfrxDialogForm(bool skipFormResource) : QDialog(nullptr), FSkipFormResource(skipFormResource)
{
    setObjectName(QStringLiteral("TfrxDialogForm"));
    FModifyTimer.setSingleShot(true);
    FModifyTimer.setInterval(ModifyPauseMs);
    connect(&FModifyTimer, &QTimer::timeout, this, [this] {
        if (OnModify)
            OnModify(this);
    });
    if (!FSkipFormResource) {
        setWindowTitle(QStringLiteral(" "));
        resize(115, 59);
        QFont f(QStringLiteral("Tahoma"));
        f.setPointSize(8);
        setFont(f);
        FRefuseClose = true;
    }
}

void TfrxDialogForm::reject()
{
    if (!FRefuseClose)
        QDialog::reject();
}

void TfrxDialogForm::closeEvent(QCloseEvent *event)
{
    if (FRefuseClose)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TfrxDialogForm::GeometryChanging()
{
    if (isVisible())
        FModifyTimer.start();
}

void TfrxDialogForm::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    GeometryChanging();
}

void TfrxDialogForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    GeometryChanging();
}

TfrxInheritErrorForm::TfrxInheritErrorForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrxInheritErrorForm"));
    setFixedSize(256, 152);
    setWindowTitle(frxGet(6000));

    PaintBox1 = new QLabel(this);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setGeometry(12, 16, 32, 32);
    PaintBox1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));

    MessageL = new QLabel(frxGet(6001), this);
    MessageL->setObjectName(QStringLiteral("MessageL"));
    MessageL->setWordWrap(true);
    MessageL->setGeometry(56, 12, 188, 44);

    DeleteRB = new QRadioButton(frxGet(6002), this);
    DeleteRB->setObjectName(QStringLiteral("DeleteRB"));
    DeleteRB->setGeometry(56, 60, 188, 20);
    DeleteRB->setChecked(true);
    RenameRB = new QRadioButton(frxGet(6003), this);
    RenameRB->setObjectName(QStringLiteral("RenameRB"));
    RenameRB->setGeometry(56, 82, 188, 20);

    OkB = new QPushButton(frxGet(1), this);
    OkB->setObjectName(QStringLiteral("OkB"));
    OkB->setGeometry(88, 116, 75, 25);
    OkB->setDefault(true);
    connect(OkB, &QPushButton::clicked, this, &QDialog::accept);
    CancelB = new QPushButton(frxGet(2), this);
    CancelB->setObjectName(QStringLiteral("CancelB"));
    CancelB->setGeometry(169, 116, 75, 25);
    connect(CancelB, &QPushButton::clicked, this, &QDialog::reject);

    MirrorChildrenForLayoutDirection(this);
}
