/*
 * Two small painted widgets: a strip of text panels and a coloured shape. Their setters store a
 * value and ask for a repaint only if it changed, and painting derives the positions from the
 * stored state. The strip takes an index out of range quietly: reading a width or text gives 0 or
 * an empty string, and writing does nothing.
 */
#include "platform/gui/StatusBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

TStatusBar::TStatusBar(QWidget *parent) : QWidget(parent) {}

void TStatusBar::AddPanel(int width, Qt::Alignment alignment)
{
    panels_.append({width, QString(), alignment});
    update();
}

int TStatusBar::PanelWidth(int index) const
{
    return index >= 0 && index < panels_.size() ? panels_[index].width : 0;
}

void TStatusBar::SetPanelWidth(int index, int width)
{
    if (index < 0 || index >= panels_.size() || panels_[index].width == width)
        return;
    panels_[index].width = width;
    update();
}

QString TStatusBar::PanelText(int index) const
{
    return index >= 0 && index < panels_.size() ? panels_[index].text : QString();
}

void TStatusBar::SetPanelText(int index, const QString &text)
{
    if (index < 0 || index >= panels_.size() || panels_[index].text == text)
        return;
    panels_[index].text = text;
    update();
}

int TStatusBar::PanelLeft(int index) const
{
    // With widths 50, 80 and 30, index 2 gives 130; an index past the end gives the sum of all
    // widths.
    int left = 0;
    for (int i = 0; i < index && i < panels_.size(); ++i)
        left += panels_[i].width;
    return left;
}

void TStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    int left = 0;
    for (int i = 0; i < panels_.size(); ++i) {
        const bool last = i == panels_.size() - 1;
        // In a strip 400 wide with 50 and 80 before it, the last panel gets 270, or nothing once
        // the others fill the strip.
        const int width = last ? qMax(0, this->width() - left) : panels_[i].width;
        if (width <= 0)
            continue;
        const QRect cell(left, 0, width, height());
        option.rect = cell.adjusted(0, 1, -2, -1);
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &option, &painter, this);
        // A text too long for its panel is cut at the panel's edge.
        const QRect textRect = option.rect.adjusted(2, 0, -1, 0);
        // Save and restore keep the clip from cutting the next panel's frame.
        painter.save();
        painter.setClipRect(textRect);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(textRect, int(panels_[i].alignment | Qt::AlignVCenter), panels_[i].text);
        painter.restore();
        left += width;
    }
}

void TStatusBar::mousePressEvent(QMouseEvent *event)
{
    if (OnMouseDown)
        OnMouseDown(event->button(), event->position().toPoint());
    event->accept();
}

void TStatusBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base handler would pass a double-click on as a press; it is not called, so the second
    // click does not reach OnMouseDown.
    if (OnDblClick)
        OnDblClick();
    event->accept();
}

TShape::TShape(QWidget *parent, Kind kind) : QWidget(parent), kind_(kind) {}

void TShape::SetBrushColor(const QColor &colour)
{
    if (brush_ == colour)
        return;
    brush_ = colour;
    update();
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, kind_ == Kind::Circle);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(brush_);
    if (kind_ == Kind::Circle) {
        // The half pixel centres the pen on the pixels. A widget of 20 x 12 gets a diameter of 11
        // at (4.5, 0.5), so the outline stays inside.
        const int d = qMin(width(), height()) - 1;
        painter.drawEllipse(QRectF((width() - 1 - d) / 2.0 + 0.5, (height() - 1 - d) / 2.0 + 0.5, d, d));
    } else {
        // The outline reaches one pixel beyond the rectangle's width and height, hence the cut.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
