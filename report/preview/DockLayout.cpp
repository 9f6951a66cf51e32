#include "report/preview/DockLayout.h"

#include <QEvent>
#include <QPainter>
#include <QToolBar>

#include "platform/graphics/Colors.h"

TfrxTBPanel::TfrxTBPanel(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(8, 8);
    FollowParent();
}

void TfrxTBPanel::FollowParent()
{
    // In a vertical bar the panels stack from the top.
    QWidget *bar = parentWidget();
    if (bar && !qobject_cast<QToolBar *>(bar))
        bar = bar->parentWidget();
    const auto *toolBar = qobject_cast<QToolBar *>(bar);
    FAlign = toolBar && toolBar->orientation() == Qt::Vertical ? AlignTop : AlignLeft;
}

void TfrxTBPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ColorToQColor(clBtnFace));
}

void TfrxTBPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        FollowParent();
}

void TfrxTBPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The toolbar lays its widgets out by their size hints, which follow the size.
    updateGeometry();
}
