#pragma once

// Whether a shown window shows its texts whole at its own size. Each caption, label, button text,
// group title, column header and field text is measured with its widget's font against the room
// that widget gives it (the style's contents rectangle, clipped by every parent up to the
// window), and the window's caption against its width beside the title bar's icon and buttons.
// Each tab of a tab bar shows without scroll arrows, and each entry of a combo box's list is whole
// in the list (the list is opened and closed again for that).
//
//     window.show();
//     EXPECT_EQ(CutTexts(&window), QStringList());
//     KeepScreenshot(&window, dir, "notes-de");

#include <QString>
#include <QStringList>

class QWidget;

// One line for each text the window cuts, naming the widget, the text, the size the text needs and
// the room it has. Empty when every text is whole. Hidden widgets are not looked at.
QStringList CutTexts(QWidget *window);

// The window as it is drawn, saved as <dir>/<name>.png (the folder made when missing).
bool KeepScreenshot(QWidget *window, const QString &dir, const QString &name);
