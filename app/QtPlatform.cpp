#include "app/QtPlatform.h"

#include <QtGlobal>

QByteArray ChooseQtPlatform(const QByteArray &qpaPlatform, const QByteArray &waylandDisplay,
                            const QByteArray &x11Display)
{
    // Without an X server beside the compositor xcb could not start at all.
    if (!qpaPlatform.isEmpty() || waylandDisplay.isEmpty() || x11Display.isEmpty())
        return {};
    return QByteArrayLiteral("xcb");
}

void SelectQtPlatform()
{
    const QByteArray platform = ChooseQtPlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"),
                                                 qgetenv("DISPLAY"));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}
