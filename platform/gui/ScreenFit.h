#pragma once

// Windows within the screen: a dialog larger than the screen's available area (a small screen, a
// large scale factor) is made smaller where it can be, and where its content cannot shrink that
// far, the content scrolls inside it.

#include <QMargins>
#include <QRect>

class QObject;
class QWidget;

// The window manager's frame round a window: the real one once the window is framed, before that
// borders and a title bar as common themes draw them (nothing on the platforms without a window
// manager).
QMargins WindowFrame(const QWidget *window);

// Bounds (the frame's position, the inside's size) moved and cut, to no less than least, so that
// the window and its frame lie in the area.
QRect PlacedInArea(const QRect &bounds, const QMargins &frame, const QRect &area, const QSize &least = QSize());

// Fits one dialog to its screen's available area, its frame included (an estimate before the
// window manager frames it). Does nothing to a dialog that fits.
void FitDialogToScreen(QWidget *dialog);

// Fits every dialog as it is shown. An event filter on the application, owned by it.
QObject *KeepDialogsOnScreen(QObject *application);
