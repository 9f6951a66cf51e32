#pragma once

#include <QByteArray>

// The Qt platform the program starts on. Under Wayland a program may not place its own windows,
// and the status history window docks by placing itself next to the main window; so a Wayland
// session starts the program on XWayland (xcb) unless the user chose a platform. Empty: leave the
// choice to Qt.
QByteArray ChooseQtPlatform(const QByteArray &qpaPlatform, const QByteArray &waylandDisplay,
                            const QByteArray &x11Display);

// Applies ChooseQtPlatform to this process's environment; call before the application object.
void SelectQtPlatform();
