/*
 * Shows a small frameless box with a message, a bar and a Cancel button, and keeps the window
 * active at its creation disabled until the box is hidden or destroyed. Execute sets up a run,
 * then Tick or SetPosition advances it. Cancel is noticed only when events are processed, which
 * each position change does; the click sets a flag that the working code must poll through
 * Terminated.
 */
#include "report/preview/ProgressForm.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "report/core/Resources.h"
#include "report/preview/FormMirror.h"

TfrxProgress::TfrxProgress(QWidget *owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Not a child of the window it disables, or it would be disabled with it.
    Q_UNUSED(owner);
    setObjectName(QStringLiteral("TfrxProgress"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(271, 101);
    setLayoutDirection(QApplication::layoutDirection());

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);
    Panel1->setGeometry(0, 0, 271, 101);
    // Mouse presses pass through the panel, label and bar to the box itself, so it can be dragged
    // from there.
    Panel1->setAttribute(Qt::WA_TransparentForMouseEvents);

    LMessage = new QLabel(this);
    LMessage->setObjectName(QStringLiteral("LMessage"));
    LMessage->setAlignment(Qt::AlignCenter);
    LMessage->setGeometry(16, 11, 237, 20);
    LMessage->setAttribute(Qt::WA_TransparentForMouseEvents);

    Bar = new QProgressBar(this);
    Bar->setObjectName(QStringLiteral("Bar"));
    Bar->setGeometry(16, 37, 237, 17);
    Bar->setTextVisible(false);
    Bar->setAttribute(Qt::WA_TransparentForMouseEvents);

    CancelB = new QPushButton(frxGet(2), this);
    CancelB->setObjectName(QStringLiteral("CancelB"));
    CancelB->setGeometry(100, 64, 75, 25);
    connect(CancelB, &QPushButton::clicked, this, [this] { SetTerminated(true); });

    FParentForm = QApplication::activeWindow();
    if (FParentForm)
        FParentForm->setEnabled(false);
    Bar->setRange(0, 100);
    SetPosition(0);
    MirrorChildrenForLayoutDirection(this);
}

TfrxProgress::~TfrxProgress()
{
    // Needed besides hideEvent: a box that was never shown gets no hide event, yet the constructor
    // has already disabled the window.
    EnableParentForm();
}

void TfrxProgress::EnableParentForm()
{
    if (FParentForm)
        FParentForm->setEnabled(true);
}

void TfrxProgress::hideEvent(QHideEvent *event)
{
    EnableParentForm();
    QWidget::hideEvent(event);
}

void TfrxProgress::PlaceOnParentScreen()
{
    QScreen *screen = FParentForm ? FParentForm->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect box(QPoint(0, 0), size());
    box.moveCenter(area.center());
    // Wholly on that screen, even when it is smaller than the box.
    box.moveLeft(qMax(area.left(), qMin(box.left(), area.right() - box.width() + 1)));
    // QRect::bottom() is inclusive, hence the + 1: for an area 1080 high starting at 0, bottom is
    // 1079 and the top is capped at 979. The outer qMax wins on a shorter area, keeping the top
    // edge visible.
    box.moveTop(qMax(area.top(), qMin(box.top(), area.bottom() - box.height() + 1)));
    move(box.topLeft());
}

void TfrxProgress::Execute(int maxValue, const QString &msg, bool showCancel, bool showProgress)
{
    // Clears the cancellation left by an earlier run.
    SetTerminated(false);
    CancelB->setVisible(showCancel);
    SetProgress(showProgress);
    Bar->setMinimum(0);
    Reset();
    Bar->setMaximum(maxValue);
    SetMessage(msg);
    PlaceOnParentScreen();
    show();
    QApplication::processEvents();
}

void TfrxProgress::Tick()
{
    // Ticks beyond the maximum are ignored: with a maximum of 3, the position stops at 3.
    if (FPosition < Bar->maximum() && FPosition >= Bar->minimum())
        SetPosition(FPosition + 1);
}

void TfrxProgress::SetPosition(int value)
{
    FPosition = value;
    Bar->setValue(value);
    if (isVisible())
        raise();
    // Runs pending handlers, Cancel's included, before returning to the caller.
    QApplication::processEvents();
}

void TfrxProgress::SetMessage(const QString &value)
{
    FMessage = value;
    LMessage->setText(value);
    // Paints at once, without waiting for the event loop.
    LMessage->repaint();
}

void TfrxProgress::SetProgress(bool value)
{
    Bar->setVisible(value);
    FProgressVisible = value;
    // Only the height changes, so a mirrored x is kept.
    LMessage->move(LMessage->x(), value ? 15 : 35);
}

void TfrxProgress::SetTerminated(bool value)
{
    FTerminated = value;
    // Hiding triggers hideEvent, which re-enables the parent window.
    if (value)
        hide();
}

void TfrxProgress::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The window system moves the box where it can; otherwise the box follows the pointer.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    FDragging = true;
    // With the pointer at (500, 400) and the box at (450, 380), the offset is (50, 20).
    FDragOffset = event->globalPosition().toPoint() - pos();
}

void TfrxProgress::mouseMoveEvent(QMouseEvent *event)
{
    if (FDragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - FDragOffset);
    else
        QWidget::mouseMoveEvent(event);
}

void TfrxProgress::mouseReleaseEvent(QMouseEvent *event)
{
    FDragging = false;
    QWidget::mouseReleaseEvent(event);
}
