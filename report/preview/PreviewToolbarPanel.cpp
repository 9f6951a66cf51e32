/*
 * Builds a toolbar panel of the given size and, when a content widget is passed, reparents it so
 * the panel owns it.
 */
#include "report/preview/PreviewToolbarPanel.h"

#include "report/preview/DockLayout.h"

QWidget *frxNewPreviewToolbarPanel(int width, int height, QWidget *content, int x, int y, int contentWidth,
                                   int contentHeight)
{
    auto *panel = new TfrxTBPanel;
    panel->resize(width, height);
    if (content) {
        content->setParent(panel);
        content->setGeometry(x, y, contentWidth, contentHeight);
    }
    return panel;
}
