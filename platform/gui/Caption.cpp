/*
 * Widens windows whose caption would not fit in the title bar. An event filter on the application
 * looks at each widget that is shown, retitled or laid out again, passes over those without a
 * title bar, and raises the minimum width where the caption needs more. A property on the window
 * remembers that the minimum was set here, so that later changes may adjust it.
 */
#include "platform/gui/Caption.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QVariant>
#include <QWidget>

#include <algorithm>

int CaptionWidth(const QWidget *window)
{
    return window->fontMetrics().horizontalAdvance(window->windowTitle()) + CaptionRoom;
}

int FullCaptionWidth(const QWidget *window)
{
    QFont font = window->font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + FullCaptionRoom;
}

namespace {

bool HasTitleBar(const QWidget *w)
{
    if (!w->isWindow() || w->windowTitle().isEmpty())
        return false;
    const Qt::WindowFlags flags = w->windowFlags();
    const Qt::WindowType type = w->windowType();
    if (flags & Qt::FramelessWindowHint || (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool))
        return false;
    // With CustomizeWindowHint a title bar is there only if it is asked for; otherwise the window
    // type brings one.
    return !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowTitleHint);
}

class CaptionKeeper : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::WindowTitleChange || type == QEvent::LayoutRequest) &&
            watched->isWidgetType())
            Fit(static_cast<QWidget *>(watched));
        return false;
    }

private:
    static void Fit(QWidget *w)
    {
        if (!HasTitleBar(w))
            return;
        QLayout *layout = w->layout();
        if (layout && layout->sizeConstraint() != QLayout::SetDefaultConstraint &&
            layout->sizeConstraint() != QLayout::SetMinimumSize)
            return; // the layout sets the window's size itself
        const int caption = FullCaptionWidth(w);
        const int laid = layout ? layout->totalMinimumSize().width() : 0;
        // A minimum of the window's own replaces its layout's: once set here, it follows the
        // layout's as the layout changes (texts set after the window was made, say).
        const bool kept = w->property(KeptProperty).toBool();
        // Once kept, the minimum is worked out anew each time and can shrink again: a caption that
        // goes from 400 to 250 over a layout of 300 leaves a minimum of 300.
        if (!kept && std::max(w->minimumWidth(), laid) >= caption)
            return;
        const int needed = std::max(caption, laid);
        w->setProperty(KeptProperty, true);
        // A window of fixed size would otherwise have a maximum below its new minimum.
        if (w->maximumWidth() < needed)
            w->setMaximumWidth(needed);
        if (w->minimumWidth() != needed)
            w->setMinimumWidth(needed);
    }

    static constexpr const char *KeptProperty = "kilnarCaptionWidth";
};

} // namespace

QObject *KeepCaptionsWhole(QObject *application)
{
    auto *keeper = new CaptionKeeper(application);
    application->installEventFilter(keeper);
    return keeper;
}
