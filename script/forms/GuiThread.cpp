/*
 * Compares the calling thread with the application object's own; as long as no such object exists,
 * every thread is refused.
 */
#include "script/forms/GuiThread.h"

#include "platform/graphics/Canvas.h"

#include <QCoreApplication>
#include <QThread>

void fsRequireGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        throw EInvalidOperation(QStringLiteral("Windows can only be used from the main thread"));
}
