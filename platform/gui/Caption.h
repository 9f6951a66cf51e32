#pragma once

// Room for a window's caption in its title bar.

class QObject;
class QWidget;

// What the title bar takes beside the caption: the window's icon, its buttons and the margins.
constexpr int CaptionRoom = 100;

// The width a window needs for its caption to show whole beside the title bar's icon and buttons.
int CaptionWidth(const QWidget *window);

// What the title bar takes beside a bold caption under a window manager that shows the window's
// icon and three buttons (openbox's default theme).
constexpr int FullCaptionRoom = 130;

// The width for a caption that is what the window asks, and must show whole under the common window
// managers: measured in bold, as they draw captions, with FullCaptionRoom beside it.
int FullCaptionWidth(const QWidget *window);

// Keeps every window with a title bar at least FullCaptionWidth wide (and no narrower than its layout
// needs) from when it is shown, as its caption and its layout change. An event filter on the
// application, owned by it.
QObject *KeepCaptionsWhole(QObject *application);
