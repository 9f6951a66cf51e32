/*
 * Lets windows dock into panels that can be dragged and collapsed, and keeps the layout of
 * toolbars, dock sites and forms in a settings store. The splitter turns mouse input into
 * SetExtent calls on its site, and changes of the site's size, place or parent lead back to
 * PlaceSplitter, which keeps the bar beside it. The save and restore functions work in pairs that
 * share section and key names, so a key changed in one must be changed in the other. Docked forms
 * find their host again by object name, so hosts have to exist and be named before forms are
 * restored.
 */
#include "report/preview/DockLayout.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDockWidget>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>

#include "platform/graphics/Colors.h"
#include "platform/rtl/IniFile.h"

TfrxTBPanel::TfrxTBPanel(QWidget *parent) : QWidget(parent)
{
    // Qt no longer clears the background before painting, so paintEvent has to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(8, 8);
    FollowParent();
}

void TfrxTBPanel::FollowParent()
{
    // In a vertical bar the panels stack from the top.
    QWidget *bar = parentWidget();
    // The bar may be the parent or the grandparent, as when the panel sits in a holder widget.
    // With no toolbar at either level the answer is alLeft.
    if (bar && !qobject_cast<QToolBar *>(bar))
        bar = bar->parentWidget();
    const auto *toolBar = qobject_cast<QToolBar *>(bar);
    FAlign = toolBar && toolBar->orientation() == Qt::Vertical ? alTop : alLeft;
}

void TfrxTBPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ColorToQColor(clBtnFace));
}

void TfrxTBPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        FollowParent();
}

void TfrxTBPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The toolbar lays its widgets out by their size hints, which follow the size.
    updateGeometry();
}

// The splitter is a sibling of the site, not a child, so it stays reachable when the site has
// shrunk to 0.
TDockSplitter::TDockSplitter(TfrxDockSite *site) : QWidget(site->parentWidget()), FSite(site)
{
    // Brings move events with no button held, which the change of cursor over the grip needs.
    setMouseTracking(true);
    resize(6, 6);
    hide();
}

// Looks only at the position along the bar. The limits are exclusive: a bar 200 wide has its grip
// from 81 to 119.
bool TDockSplitter::OnGrip(const QPoint &pos) const
{
    if (FSite->Vertical())
        return width() / 2 - 20 < pos.x() && pos.x() < width() / 2 + 20;
    return height() / 2 - 20 < pos.y() && pos.y() < height() / 2 + 20;
}

void TDockSplitter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ColorToQColor(clBtnFace));
    const int w = width(), h = height();
    const bool vertical = FSite->Vertical();
    // The plate is 29 long around the middle: for a width of 200 it covers 86 to 114. The seven
    // dots stand 3 apart inside it, starting at 91 and ending at 109.
    p.fillRect(vertical ? QRect(w / 2 - 14, 0, 29, 6) : QRect(0, h / 2 - 14, 6, 29), QColor(208, 208, 192));
    const QColor grey(128, 128, 128);
    for (int i = 0; i < 7; ++i) {
        const int x = vertical ? w / 2 - 9 + 3 * i : 2;
        const int y = vertical ? 2 : h / 2 - 9 + 3 * i;
        p.fillRect(QRect(x + 1, y, 1, 2), grey);
        p.fillRect(QRect(x, y + 1, 1, 1), grey);
        p.fillRect(QRect(x, y, 1, 1), Qt::white);
    }
}

void TDockSplitter::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const bool vertical = FSite->Vertical();
    setCursor(CursorToShape(OnGrip(pos) ? crHandPoint : vertical ? crVSplit : crHSplit));
    if (!FDragging)
        return;
    FSite->SetAutoSize(false);
    // The position is relative to the splitter, which moves along with the site, so each event
    // adds only the distance still to go. At 15 below the bar's top a top site of 100 becomes 115.
    // Bottom and right sites grow towards smaller coordinates, hence the minus.
    switch (FSite->Align()) {
    case alTop: FSite->SetExtent(FSite->Extent() + pos.y()); break;
    case alBottom: FSite->SetExtent(FSite->Extent() - pos.y()); break;
    case alLeft: FSite->SetExtent(FSite->Extent() + pos.x()); break;
    case alRight: FSite->SetExtent(FSite->Extent() - pos.x()); break;
    default: break;
    }
    FSite->SetAutoSize(true);
}

void TDockSplitter::mousePressEvent(QMouseEvent *event)
{
    // A press anywhere starts a drag. On the grip it is ended again below, so moving on after the
    // click does not size the site.
    FDragging = true;
    // The cursor over the grip is the hand: a click there collapses or restores the site.
    if (!OnGrip(event->position().toPoint()))
        return;
    // A site of 120 stores 120 and goes to 0; the next click brings back 120. Collapsing by click
    // leaves AutoSize off, so a window docked meanwhile does not open the site by itself.
    if (FSite->Extent() != 0) {
        FSite->SetAutoSize(false);
        FSite->SetRestoreSize(FSite->Extent());
        FSite->SetExtent(0);
    } else {
        FSite->SetExtent(FSite->RestoreSize());
        FSite->PlaceSplitter();
        FSite->SetAutoSize(true);
    }
    FDragging = false;
}

void TDockSplitter::mouseReleaseEvent(QMouseEvent *)
{
    FDragging = false;
}

TfrxDockSite::TfrxDockSite(QWidget *parent) : QMainWindow(parent)
{
    // A main window is a window of its own unless told otherwise: this one is a panel.
    setWindowFlags(Qt::Widget);
    setWindowTitle(QStringLiteral(" "));
    setAnimated(false);
    setDockOptions(QMainWindow::AllowTabbedDocks);
    // A collapsed site is 0 high (or wide), whatever its docked windows would need.
    setMinimumSize(0, 0);
    resize(10, 10);
    FSplitter = new TDockSplitter(this);
}

TfrxDockSite::~TfrxDockSite()
{
    // The docked windows go with the site: no undocking to report.
    for (QDockWidget *dock : findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly))
        disconnect(dock, nullptr, this, nullptr);
    // The site does not own the splitter through Qt's parent chain, so it is deleted here. If the
    // parent widget deleted it first, the QPointer is null and nothing happens.
    delete FSplitter.data();
}

void TfrxDockSite::SetAlign(TAlign align)
{
    FAlign = align;
    PlaceSplitter();
    // The grip is drawn along the other axis when the side changes between vertical and
    // horizontal.
    if (FSplitter)
        FSplitter->update();
}

int TfrxDockSite::Extent() const
{
    return Vertical() ? height() : width();
}

namespace {

// Gives nullptr for no parent, a parent without a layout, or a layout that is not a box.
QBoxLayout *BoxLayoutOf(QWidget *parent)
{
    return parent ? qobject_cast<QBoxLayout *>(parent->layout()) : nullptr;
}

} // namespace

void TfrxDockSite::SetExtent(int value)
{
    // Dragging past the outer edge would give a negative size; it ends as collapsed instead.
    value = std::max(0, value);
    // A box layout would override a plain resize at its next pass, so the extent is pinned as a
    // fixed size. Outside a layout resize() is enough.
    if (BoxLayoutOf(parentWidget()) && BoxLayoutOf(parentWidget())->indexOf(this) >= 0) {
        if (Vertical())
            setFixedHeight(value);
        else
            setFixedWidth(value);
    }
    if (Vertical())
        resize(width(), value);
    else
        resize(value, height());
    // Called directly as well, since Qt holds back the resize event of a hidden widget until it is
    // shown.
    PlaceSplitter();
}

void TfrxDockSite::PlaceSplitter()
{
    if (!FSplitter || !parentWidget())
        return;
    if (QBoxLayout *box = BoxLayoutOf(parentWidget()); box && box->indexOf(this) >= 0) {
        // In a layout the splitter is the next item on the inner side.
        if (box->indexOf(FSplitter) < 0) {
            // A top site at index 2 gets its splitter at 3. A bottom site at index 2 has it
            // inserted at 2 and moves to 3 itself. The side is chosen once, at insertion.
            const int at = box->indexOf(this) + (FAlign == alTop || FAlign == alLeft ? 1 : 0);
            box->insertWidget(at, FSplitter);
        }
        if (Vertical())
            FSplitter->setFixedHeight(6);
        else
            FSplitter->setFixedWidth(6);
        return;
    }
    // Without a box layout the bar is placed in the parent's coordinates: a top site at y 0 and
    // 100 high has it at y 100, a bottom site at y 400 has it at y 394.
    const QRect g = geometry();
    switch (FAlign) {
    case alTop: FSplitter->setGeometry(g.x(), g.y() + g.height(), g.width(), 6); break;
    case alBottom: FSplitter->setGeometry(g.x(), g.y() - 6, g.width(), 6); break;
    case alLeft: FSplitter->setGeometry(g.x() + g.width(), g.y(), 6, g.height()); break;
    case alRight: FSplitter->setGeometry(g.x() - 6, g.y(), 6, g.height()); break;
    default: break;
    }
}

QList<QWidget *> TfrxDockSite::DockedControls() const
{
    QList<QWidget *> out;
    for (QDockWidget *dock : findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly)) {
        // Asks isHidden() rather than isVisible(), so docks count even while the window around the
        // site is not yet shown.
        if (dock->widget() && !dock->isFloating() && !dock->isHidden())
            out << dock->widget();
    }
    return out;
}

QDockWidget *TfrxDockSite::DockControl(QWidget *control)
{
    // A window that already has a dock here, perhaps floating, is brought back in it instead of
    // getting a second one.
    for (QDockWidget *dock : findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly)) {
        if (dock->widget() == control) {
            dock->setFloating(false);
            dock->show();
            return dock;
        }
    }
    // Has to run before the window is reparented, while it still has the size it came with.
    DockOver(control);
    auto *dock = new QDockWidget(control->windowTitle(), this);
    // Qt's saveState and restoreState know docks by object name, so the docked window needs a name
    // of its own for its place to be restored.
    dock->setObjectName(control->objectName());
    // The Qt::Widget flag makes a form that was a window of its own an ordinary child.
    control->setParent(dock, Qt::Widget);
    dock->setWidget(control);
    // Further docks go side by side in a top or bottom site and one below the other in a left or
    // right one.
    addDockWidget(Vertical() ? Qt::TopDockWidgetArea : Qt::LeftDockWidgetArea, dock,
                  Vertical() ? Qt::Horizontal : Qt::Vertical);
    connect(dock, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        if (floating)
            DoUnDock();
        else if (FSplitter)
            FSplitter->show();
    });
    // When destroyed is emitted the object is no longer a QDockWidget, so DockedControls already
    // leaves it out of the count.
    connect(dock, &QObject::destroyed, this, [this] { DoUnDock(); });
    control->show();
    dock->show();
    DockDrop(control);
    return dock;
}

void TfrxDockSite::DockOver(QWidget *control)
{
    FDragSize = Vertical() ? control->height() : control->width();
}

void TfrxDockSite::DockDrop(QWidget *control)
{
    // A site of 0 that receives a window 200 high opens to 200; one of 300 stays as it is. With
    // AutoSize off only the window is resized.
    if (Extent() < FDragSize) {
        if (Vertical())
            control->resize(control->width(), FDragSize);
        else
            control->resize(FDragSize, control->height());
        if (FAutoSize)
            SetExtent(FDragSize);
    }
    if (FSplitter) {
        FSplitter->show();
        PlaceSplitter();
    }
}

void TfrxDockSite::DoUnDock()
{
    // While another window is still docked the bar stays, as it is needed to size the site.
    if (FSplitter && DockedControls().isEmpty())
        FSplitter->hide();
}

void TfrxDockSite::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ParentChange && FSplitter && FSplitter->parentWidget() != parentWidget()) {
        // Noted first because setParent() hides a widget. The splitter has to move to the new
        // parent to stay the site's sibling.
        const bool shown = !FSplitter->isHidden();
        FSplitter->setParent(parentWidget());
        FSplitter->setVisible(shown);
        PlaceSplitter();
    }
}

void TfrxDockSite::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    PlaceSplitter();
}

void TfrxDockSite::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    PlaceSplitter();
}

// Saving and restoring.

namespace {

struct AreaName
{
    Qt::ToolBarArea Area;
    const char *Name;
};
// These names are stored in settings, so changing one makes toolbar positions saved under it
// unreadable.
constexpr AreaName kAreas[] = {
    {Qt::TopToolBarArea, "TopToolBarArea"},
    {Qt::BottomToolBarArea, "BottomToolBarArea"},
    {Qt::LeftToolBarArea, "LeftToolBarArea"},
    {Qt::RightToolBarArea, "RightToolBarArea"},
};

QString AreaToName(Qt::ToolBarArea area)
{
    for (const AreaName &a : kAreas) {
        if (a.Area == area)
            return QString::fromLatin1(a.Name);
    }
    return QString();
}

Qt::ToolBarArea NameToArea(const QString &name)
{
    for (const AreaName &a : kAreas) {
        if (name.compare(QLatin1String(a.Name), Qt::CaseInsensitive) == 0)
            return a.Area;
    }
    // An unknown name gives no area, and the restore then leaves the toolbar docked where it is.
    return Qt::NoToolBarArea;
}

QMainWindow *MainWindowOf(QToolBar *toolBar)
{
    return qobject_cast<QMainWindow *>(toolBar->parentWidget());
}

// Two hexadecimal digits per byte; a last lone digit is dropped. Text that is not hexadecimal
// gives nothing, so that a damaged value leaves the layout as it is.
QByteArray HexToBytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    const auto digit = [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return int(u - '0');
        if (u >= 'A' && u <= 'F')
            return int(u - 'A' + 10);
        if (u >= 'a' && u <= 'f')
            return int(u - 'a' + 10);
        return -1;
    };
    // "4F" gives 4 * 16 + 15 = 79; "4F0" gives that same single byte, and "4G" an empty result.
    for (int i = 0; i + 1 < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return QByteArray();
        bytes.append(char(hi * 16 + lo));
    }
    return bytes;
}

QString FormSection(const QWidget *form)
{
    // The section goes by class, so forms of one class share one stored position. A class without
    // Q_OBJECT takes the name of its nearest base that has it.
    return QStringLiteral("Form4.") + QString::fromLatin1(form->metaObject()->className());
}

// A widget counts as within itself.
bool Within(const QWidget *w, const QWidget *ancestor)
{
    for (; w; w = w->parentWidget()) {
        if (w == ancestor)
            return true;
    }
    return false;
}

} // namespace

void frxSaveToolbarPosition(IniFile &ini, QToolBar *toolBar)
{
    const QString section = QStringLiteral("ToolBar4.") + toolBar->objectName();
    const QRect r = toolBar->geometry();
    ini.WriteBool(section, QStringLiteral("Float"), toolBar->isFloating());
    ini.WriteBool(section, QStringLiteral("Visible"), !toolBar->isHidden());
    ini.WriteInteger(section, QStringLiteral("Left"), r.x());
    ini.WriteInteger(section, QStringLiteral("Top"), r.y());
    ini.WriteInteger(section, QStringLiteral("Width"), r.width());
    ini.WriteInteger(section, QStringLiteral("Height"), r.height());
    // A floating toolbar writes no area; a value stored earlier is left untouched.
    if (QMainWindow *main = MainWindowOf(toolBar); main && !toolBar->isFloating()) {
        const QString area = AreaToName(main->toolBarArea(toolBar));
        if (!area.isEmpty())
            ini.WriteString(section, QStringLiteral("Dock4"), area);
    }
}

void frxRestoreToolbarPosition(IniFile &ini, QToolBar *toolBar)
{
    const QString section = QStringLiteral("ToolBar4.") + toolBar->objectName();
    const QRect r = toolBar->geometry();
    // A key that is not stored falls back to the present value, so a first start keeps the
    // toolbar's place.
    const int left = ini.ReadInteger(section, QStringLiteral("Left"), r.x());
    const int top = ini.ReadInteger(section, QStringLiteral("Top"), r.y());
    const int width = ini.ReadInteger(section, QStringLiteral("Width"), r.width());
    const int height = ini.ReadInteger(section, QStringLiteral("Height"), r.height());
    toolBar->hide();
    if (ini.ReadBool(section, QStringLiteral("Float"), false)) {
        if (!toolBar->isFloating())
            toolBar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        toolBar->setGeometry(left, top, width, height);
    } else {
        QMainWindow *main = MainWindowOf(toolBar);
        const QString current = main && !toolBar->isFloating() ? AreaToName(main->toolBarArea(toolBar)) : QString();
        const Qt::ToolBarArea area = NameToArea(ini.ReadString(section, QStringLiteral("Dock4"), current));
        // A toolbar already in the right area is left alone, since adding it again would move it
        // to the end of that area.
        if (main && area != Qt::NoToolBarArea && (toolBar->isFloating() || area != main->toolBarArea(toolBar))) {
            if (toolBar->isFloating())
                toolBar->setWindowFlags(Qt::Widget);
            main->addToolBar(area, toolBar);
        }
        toolBar->setGeometry(left, top, width, height);
    }
    // Comes last because the toolbar was hidden above, and changing window flags hides it too.
    toolBar->setVisible(ini.ReadBool(section, QStringLiteral("Visible"), true));
}

void frxSaveDock(IniFile &ini, TfrxDockSite *dockSite)
{
    const QString section = QStringLiteral("Dock4.") + dockSite->objectName();
    ini.WriteString(section, QStringLiteral("Data"), QString::fromLatin1(dockSite->saveState().toHex().toUpper()));
    ini.WriteInteger(section, QStringLiteral("Width"), dockSite->width());
    ini.WriteInteger(section, QStringLiteral("Height"), dockSite->height());
    ini.WriteInteger(section, QStringLiteral("Size"), dockSite->RestoreSize());
}

void frxRestoreDock(IniFile &ini, TfrxDockSite *dockSite)
{
    const QString section = QStringLiteral("Dock4.") + dockSite->objectName();
    const QByteArray layout = HexToBytes(ini.ReadString(section, QStringLiteral("Data"), QString()));
    // This places only docks that already exist, so windows have to be docked in the site before
    // its layout is restored.
    if (!layout.isEmpty())
        dockSite->restoreState(layout);
    dockSite->SetAutoSize(false);
    const int width = ini.ReadInteger(section, QStringLiteral("Width"), dockSite->width());
    const int height = ini.ReadInteger(section, QStringLiteral("Height"), dockSite->height());
    dockSite->resize(width, height);
    // The resize alone would not hold in a box layout. A site saved with a height of 0 comes back
    // collapsed, and the stored Size is what a click on its grip restores.
    dockSite->SetExtent(dockSite->Align() == alTop || dockSite->Align() == alBottom ? height : width);
    dockSite->SetRestoreSize(ini.ReadInteger(section, QStringLiteral("Size"), 100));
    dockSite->SetAutoSize(true);
}

QWidget *frxDockHost(QWidget *form)
{
    QWidget *parent = form->parentWidget();
    if (!parent || form->isWindow())
        return nullptr;
    // The dock widget is only a wrapper, so the answer is the site around it; a floating dock has
    // no host.
    if (auto *dock = qobject_cast<QDockWidget *>(parent))
        return dock->isFloating() ? nullptr : dock->parentWidget();
    return parent;
}

QWidget *frxFindWindow(const QString &name, const QWidget *except)
{
    if (name.isEmpty())
        return nullptr;
    // The exception covers the widget and everything inside it, so a form cannot be found as its
    // own host.
    const auto named = [&](const QWidget *w, const QString &n) {
        return w->objectName().compare(n, Qt::CaseInsensitive) == 0 && !(except && Within(w, except));
    };
    const QWidgetList windows = QApplication::topLevelWidgets();
    const int dot = name.indexOf(u'.');
    if (dot >= 0) {
        // Only the first dot splits: "A.B.C" looks for "B.C" in window "A". If several windows
        // have that name, the search goes on until one holds the child.
        const QString formName = name.left(dot), childName = name.mid(dot + 1);
        for (QWidget *window : windows) {
            if (!named(window, formName))
                continue;
            for (QWidget *child : window->findChildren<QWidget *>()) {
                if (named(child, childName))
                    return child;
            }
        }
        return nullptr;
    }
    // All windows are tried before any child, so a window wins over a control of the same name.
    for (QWidget *window : windows) {
        if (named(window, name))
            return window;
    }
    for (QWidget *window : windows) {
        for (QWidget *child : window->findChildren<QWidget *>()) {
            if (named(child, name))
                return child;
        }
    }
    return nullptr;
}

void frxSaveFormPosition(IniFile &ini, QWidget *form)
{
    const QString section = FormSection(form);
    const QRect r = form->geometry();
    ini.WriteInteger(section, QStringLiteral("Left"), r.x());
    ini.WriteInteger(section, QStringLiteral("Top"), r.y());
    ini.WriteInteger(section, QStringLiteral("Width"), r.width());
    ini.WriteInteger(section, QStringLiteral("Height"), r.height());
    ini.WriteBool(section, QStringLiteral("Maximized"), form->windowState() & Qt::WindowMaximized);
    ini.WriteBool(section, QStringLiteral("Visible"), !form->isHidden());
    const QWidget *host = frxDockHost(form);
    // A host without an object name is stored as empty, which reads back as not docked.
    ini.WriteString(section, QStringLiteral("Dock4"), host ? host->objectName() : QString());
}

void frxRestoreFormPosition(IniFile &ini, QWidget *form)
{
    const QString section = FormSection(form);
    if (ini.ReadBool(section, QStringLiteral("Maximized"), false)) {
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
    } else {
        const QRect r = form->geometry();
        const int width = ini.ReadInteger(section, QStringLiteral("Width"), r.width());
        const int height = ini.ReadInteger(section, QStringLiteral("Height"), r.height());
        const int top = ini.ReadInteger(section, QStringLiteral("Top"), r.y());
        const int left = ini.ReadInteger(section, QStringLiteral("Left"), r.x());
        form->setGeometry(left, top, width, height);
    }
    // An empty or unknown name gives nullptr, and the form keeps its present parent.
    QWidget *host = frxFindWindow(ini.ReadString(section, QStringLiteral("Dock4"), QString()), form);
    if (host && host != frxDockHost(form)) {
        // TfrxDockSite declares no Q_OBJECT, so qobject_cast cannot tell it apart.
        if (auto *site = dynamic_cast<TfrxDockSite *>(host)) {
            site->DockControl(form);
        } else {
            form->setParent(host, Qt::Widget);
            if (host->layout())
                host->layout()->addWidget(form);
        }
    }
    // Has to follow the docking, since setParent() hides the form and DockControl shows it.
    form->setVisible(ini.ReadBool(section, QStringLiteral("Visible"), true));
}
