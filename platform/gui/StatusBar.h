#pragma once

#include <functional>

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

// A status strip of panels side by side, each with a width, a text and its alignment. The last
// panel runs to the right edge whatever its width. Child widgets placed over panels (buttons,
// progress bars) cover their text.
class TStatusBar : public QWidget
{
    Q_OBJECT
public:
    explicit TStatusBar(QWidget *parent = nullptr);

    int PanelCount() const { return int(panels_.size()); }
    void AddPanel(int width, Qt::Alignment alignment = Qt::AlignLeft);
    int PanelWidth(int index) const;
    void SetPanelWidth(int index, int width);
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString &text);
    // Left edge of a panel: the sum of the widths before it.
    int PanelLeft(int index) const;

    // Mouse presses of any button and double-clicks on the strip itself (also those a covering
    // child lets through), in the strip's coordinates.
    std::function<void(Qt::MouseButton button, const QPoint &pos)> OnMouseDown;
    std::function<void()> OnDblClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    struct Panel {
        int width = 50;
        QString text;
        Qt::Alignment alignment = Qt::AlignLeft;
    };
    QList<Panel> panels_;
};

// A filled shape (circle or rectangle) drawn with a one-pixel black outline.
class TShape : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Rectangle, Circle };
    explicit TShape(QWidget *parent = nullptr, Kind kind = Kind::Rectangle);

    QColor BrushColor() const { return brush_; }
    void SetBrushColor(const QColor &colour);
    Kind Shape() const { return kind_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind kind_;
    QColor brush_ = Qt::white;
};
