#pragma once

// Small window-layout services of the report library: a plain panel for toolbars, a dock site
// that collapses on a click of its splitter's grip, and saving and restoring the layout of
// toolbars, dock sites and forms in a settings store.
//
// The stored format (one section per object):
//   "ToolBar4." + toolbar name: Float, Visible, Left, Top, Width, Height, and Dock4 (the toolbar
//       area of its main window it is docked in: "TopToolBarArea", "BottomToolBarArea",
//       "LeftToolBarArea" or "RightToolBarArea"; written only while docked in one);
//   "Dock4." + dock site name: Data (the site's layout, as its main-window state, in upper-case
//       hexadecimal), Width, Height, Size (the height or width a collapsed site returns to);
//   "Form4." + form class name: Left, Top, Width, Height, Maximized, Visible, Dock4 (the name of
//       the window the form is docked in, empty when it is not docked).

#include <QMainWindow>
#include <QPointer>
#include <QWidget>

#include "platform/gui/Controls.h"

class IniFile;
class QDockWidget;
class QToolBar;
class TfrxDockSite;

// A plain panel used as a spacer in a toolbar or as a holder of a control placed in one. Children
// keep the places they are given; the panel asks its layout for exactly its own size.
class TfrxTBPanel : public QWidget
{
public:
    explicit TfrxTBPanel(QWidget *parent = nullptr);

    // alLeft: lined up left to right; alTop: in a vertical bar, top to bottom.
    TAlign Align() const { return FAlign; }
    QSize sizeHint() const override { return size(); }
    QSize minimumSizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FollowParent();
    TAlign FAlign = alLeft;
};

// The 6-pixel bar on the inner side of a dock site: dragging it resizes the site, a click on the
// grip in its middle collapses the site or gives it back its size.
class TDockSplitter : public QWidget
{
public:
    explicit TDockSplitter(TfrxDockSite *site);
    TfrxDockSite *Site() const { return FSite; }
    bool Dragging() const { return FDragging; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool OnGrip(const QPoint &pos) const;
    TfrxDockSite *FSite;
    bool FDragging = false;
};

// A panel on one side of its parent that windows dock into (as dock widgets of the site's own
// main window, so that its layout is the main window's state). Its splitter lies beside it.
class TfrxDockSite : public QMainWindow
{
public:
    explicit TfrxDockSite(QWidget *parent = nullptr);
    ~TfrxDockSite() override;

    // The side of its parent the site keeps to: alTop, alBottom, alLeft or alRight. The splitter
    // follows it on the inner side.
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value) { FAutoSize = value; }
    int DragSize() const { return FDragSize; }
    int RestoreSize() const { return FRestoreSize; }
    void SetRestoreSize(int value) { FRestoreSize = value; }
    TDockSplitter *Splitter() const { return FSplitter; }
    // The height of a top or bottom site, the width of a left or right one.
    int Extent() const;
    void SetExtent(int value);

    // Docks a window into the site as a dock widget named after it; nothing when it is there.
    QDockWidget *DockControl(QWidget *control);
    // The windows docked in the site (not floating).
    QList<QWidget *> DockedControls() const;

protected:
    void DockOver(QWidget *control);
    void DockDrop(QWidget *control);
    void DoUnDock();
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TDockSplitter;
    bool Vertical() const { return FAlign == alTop || FAlign == alBottom; }
    void PlaceSplitter();
    TAlign FAlign = alLeft;
    bool FAutoSize = true;
    int FDragSize = 0;
    int FRestoreSize = 100;
    QPointer<TDockSplitter> FSplitter;
};

void frxSaveToolbarPosition(IniFile &ini, QToolBar *toolBar);
void frxRestoreToolbarPosition(IniFile &ini, QToolBar *toolBar);
void frxSaveDock(IniFile &ini, TfrxDockSite *dockSite);
void frxRestoreDock(IniFile &ini, TfrxDockSite *dockSite);
void frxSaveFormPosition(IniFile &ini, QWidget *form);
void frxRestoreFormPosition(IniFile &ini, QWidget *form);

// The window a docked form sits in (the dock site holding its dock widget, else its parent);
// nullptr for a form that is a window of its own.
QWidget *frxDockHost(QWidget *form);
// A window by name: "Form.Control" among the application's windows, a plain name among the
// application's windows and all their children.
QWidget *frxFindWindow(const QString &name, const QWidget *except = nullptr);
