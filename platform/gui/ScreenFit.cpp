/*
 * Shrinks and moves dialogs that are larger than their screen's available area. An event filter on
 * the application catches a dialog's show event and passes the dialog to the fitting step, which
 * measures the frame, wraps the content in a scroll area if it cannot shrink, and then works out
 * the final place. A dynamic property on the dialog records the wrapping, so that showing it again
 * does not repeat it.
 */
#include "platform/gui/ScreenFit.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char *ScrolledProperty = "kilnarScrolledToFit";

class DialogFitter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            // A message box sizes itself to its text and wraps it within the screen.
            if (w->isWindow() && qobject_cast<QDialog *>(w) && !qobject_cast<QMessageBox *>(w))
                FitDialogToScreen(w);
        }
        // False lets the show event go on to the dialog.
        return false;
    }
};

} // namespace

QMargins WindowFrame(const QWidget *w)
{
    const QRect frame = w->frameGeometry(), inside = w->geometry();
    // Before the window manager has framed the window the two rectangles are equal, and the
    // estimate below is used.
    if (w->isVisible() && frame != inside)
        return QMargins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                        frame.bottom() - inside.bottom());
    const QString platform = QGuiApplication::platformName();
    if (platform == u"offscreen" || platform == u"minimal")
        return {};
    // In screen pixels: the window manager does not scale with the program.
    const qreal ratio = std::max<qreal>(w->devicePixelRatioF(), 1);
    // Rounded up so that the estimate does not shrink in conversion: at a ratio of 1.5, 30 pixels
    // become 20 and 4 become 3.
    const auto px = [ratio](int v) { return int(std::ceil(v / ratio)); };
    return QMargins(px(4), px(30), px(4), px(4));
}

QRect PlacedInArea(const QRect &bounds, const QMargins &frame, const QRect &area, const QSize &least)
{
    // With an area of 1000 x 700 at the origin, a frame of 4, 30, 4, 4 and bounds of 1200 x 600 at
    // (900, 100), the room is 992 x 666, so the result is 992 x 600 at (0, 66). If least is larger
    // than the room, the top left corner stays in the area and the far edges run over.
    const int roomWidth = area.width() - frame.left() - frame.right();
    const int roomHeight = area.height() - frame.top() - frame.bottom();
    const int width = std::max(least.width(), std::min(bounds.width(), roomWidth));
    const int height = std::max(least.height(), std::min(bounds.height(), roomHeight));
    const int outerWidth = width + frame.left() + frame.right();
    const int outerHeight = height + frame.top() + frame.bottom();
    const int left = std::max(area.left(), std::min(bounds.left(), area.left() + area.width() - outerWidth));
    const int top = std::max(area.top(), std::min(bounds.top(), area.top() + area.height() - outerHeight));
    return QRect(left, top, width, height);
}

void FitDialogToScreen(QWidget *dialog)
{
    const QScreen *screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = WindowFrame(dialog);
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    if (room.width() <= 0 || room.height() <= 0)
        return;
    if (dialog->width() <= room.width() && dialog->height() <= room.height())
        return;
    QLayout *layout = dialog->layout();
    const QSize least = layout ? layout->totalMinimumSize().expandedTo(dialog->minimumSize()) : dialog->minimumSize();
    // Qt's own dialogs (file, print) only shrink: their layouts are their own business.
    bool ours = true;
    // Matched by class name, so derived classes count too.
    for (const char *own : {"QFileDialog", "QAbstractPrintDialog", "QPageSetupDialog", "QPrintPreviewDialog",
                            "QInputDialog", "QProgressDialog", "QColorDialog", "QFontDialog", "QErrorMessage"})
        ours = ours && !dialog->inherits(own);
    // Wrapping is for content whose minimum exceeds the room, or for a dialog locked to one size,
    // which could not shrink otherwise.
    if (ours && layout &&
        (least.width() > room.width() || least.height() > room.height() ||
         dialog->maximumSize() == dialog->minimumSize()) &&
        !dialog->property(ScrolledProperty).toBool()) {
        // The content keeps its size and scrolls; the dialog takes what the screen has.
        const QSize content = dialog->size();
        auto *inner = new QWidget;
        inner->setObjectName(dialog->objectName() + QStringLiteral("Content"));
        // Moves the layout and its widgets off the dialog; this has to come before the new layout
        // is made, as a widget takes only one.
        inner->setLayout(layout);
        inner->setMinimumSize(content);
        auto *scroll = new QScrollArea(dialog);
        scroll->setObjectName(QStringLiteral("ScreenFitScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(inner);
        auto *outer = new QVBoxLayout(dialog);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(scroll);
        dialog->setProperty(ScrolledProperty, true);
        dialog->setMinimumSize(0, 0);
        dialog->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    const QRect placed = PlacedInArea(QRect(dialog->pos(), dialog->size()), frame, area);
    // The size limits are widened first, or resize would be clamped by them.
    dialog->setMinimumSize(dialog->minimumSize().boundedTo(placed.size()));
    dialog->setMaximumSize(dialog->maximumSize().expandedTo(placed.size()));
    dialog->resize(placed.size());
    if (placed.topLeft() != dialog->pos())
        dialog->move(placed.topLeft());
}

QObject *KeepDialogsOnScreen(QObject *application)
{
    auto *fitter = new DialogFitter(application);
    application->installEventFilter(fitter);
    return fitter;
}
