#pragma once

// The toolbar panel of the preview window's toolbar, made apart from the window: the panel's
// header brings the GUI control shapes, whose event types the report's own headers also define.

class QWidget;

// A toolbar panel of the size, holding content (when given) at its place.
QWidget *frxNewPreviewToolbarPanel(int width, int height, QWidget *content, int x, int y, int contentWidth,
                                   int contentHeight);
