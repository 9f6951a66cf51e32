// Saving and restoring toolbars, dock sites and forms through an INI file that Python's
// configparser reads back, and the dock site's splitter; offscreen.
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include "platform/rtl/IniFile.h"
#include "report/preview/DockLayout.h"
#include "report/preview/tests/ConfigparserKit.h"

namespace {

// Each fixture test saves a live widget into an INI file in its own temporary directory, then has
// Python read the file so the stored keys are checked by a second parser. After that it disturbs
// the widget or rewrites single keys, restores, and compares. The IniFile object is still open
// while Python reads, so the checks also need each save to have reached the disk by the time it
// returns. The splitter test uses no file: it sends mouse events to a dock site's splitter and
// follows the site's height.
class DockLayoutTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a
    // directory to write to.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Names the file without creating it; the toolbar test relies on this when it checks that a
    // restore leaves no file behind.
    QString Path() const { return dir.path() + "/layout.ini"; }
    QTemporaryDir dir;
};

// A main window with a toolbar at the top, shown.
struct MainWithToolBar
{
    // Waits until the window is exposed, because the toolbar geometry that tests compare is
    // settled by the main window's layout. EXPECT is used since gtest's fatal assertions cannot
    // stand in a constructor.
    MainWithToolBar()
    {
        main.setObjectName("MainForm");
        main.resize(500, 400);
        main.setCentralWidget(new QLabel("page"));
        bar = main.addToolBar("Tools");
        // The object name becomes part of the section name, ToolBar4.TopBar.
        bar->setObjectName("TopBar");
        bar->addAction("One");
        bar->addAction("Two");
        main.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
    }
    QMainWindow main;
    // Owned by main, which deletes it.
    QToolBar *bar;
};

} // namespace

TEST_F(DockLayoutTest, ToolbarPosition)
{
    MainWithToolBar w;
    const QRect before = w.bar->geometry();
    {
        // An empty store keeps the toolbar as it is, and shows it.
        IniFile empty(Path());
        // Hidden first, so that the visibility checked below can come only from the restore.
        w.bar->hide();
        frxRestoreToolbarPosition(empty, w.bar);
        EXPECT_TRUE(w.bar->isVisible());
        EXPECT_FALSE(w.bar->isFloating());
        EXPECT_EQ(w.main.toolBarArea(w.bar), Qt::TopToolBarArea);
        EXPECT_EQ(w.bar->geometry(), before);
        // Restoring reads and must not create the file, even when there is none.
        EXPECT_FALSE(QFile::exists(Path()));
    }

    IniFile ini(Path());
    frxSaveToolbarPosition(ini, w.bar);
    const QJsonObject saved = ReadByConfigparser(Path())["ToolBar4.TopBar"].toObject();
    EXPECT_EQ(saved["Float"].toString(), "0");
    EXPECT_EQ(saved["Visible"].toString(), "1");
    EXPECT_EQ(saved["Left"].toString().toInt(), before.x());
    EXPECT_EQ(saved["Top"].toString().toInt(), before.y());
    EXPECT_EQ(saved["Width"].toString().toInt(), before.width());
    EXPECT_EQ(saved["Height"].toString().toInt(), before.height());
    // The area is stored under its Qt enumerator name, the same spelling the restore accepts
    // further down.
    EXPECT_EQ(saved["Dock4"].toString(), "TopToolBarArea");

    // Moved to the left and hidden: the store brings it back to the top, shown.
    w.main.addToolBar(Qt::LeftToolBarArea, w.bar);
    w.bar->hide();
    frxRestoreToolbarPosition(ini, w.bar);
    EXPECT_EQ(w.main.toolBarArea(w.bar), Qt::TopToolBarArea);
    EXPECT_TRUE(w.bar->isVisible());

    // Floating in a window of the stored rectangle; a floating toolbar names no dock.
    ini.WriteBool("ToolBar4.TopBar", "Float", true);
    ini.WriteInteger("ToolBar4.TopBar", "Left", 120);
    ini.WriteInteger("ToolBar4.TopBar", "Top", 130);
    frxRestoreToolbarPosition(ini, w.bar);
    EXPECT_TRUE(w.bar->isFloating());
    // As a window of its own the bar has its geometry in screen coordinates, no longer relative to
    // the main window.
    EXPECT_EQ(w.bar->geometry().topLeft(), QPoint(120, 130));
    // The docked save above left a Dock4 key in this section; without the erase that leftover
    // could be mistaken for one written by the floating save.
    ini.EraseSection("ToolBar4.TopBar");
    frxSaveToolbarPosition(ini, w.bar);
    const QJsonObject floating = ReadByConfigparser(Path())["ToolBar4.TopBar"].toObject();
    EXPECT_EQ(floating["Float"].toString(), "1");
    EXPECT_EQ(floating["Left"].toString(), "120");
    EXPECT_FALSE(floating.contains("Dock4"));

    // Docked again by the stored area.
    ini.WriteBool("ToolBar4.TopBar", "Float", false);
    ini.WriteString("ToolBar4.TopBar", "Dock4", "BottomToolBarArea");
    // Visible is turned off together with the new area, to show that docking the bar again does
    // not show it by itself.
    ini.WriteBool("ToolBar4.TopBar", "Visible", false);
    frxRestoreToolbarPosition(ini, w.bar);
    EXPECT_FALSE(w.bar->isFloating());
    EXPECT_EQ(w.main.toolBarArea(w.bar), Qt::BottomToolBarArea);
    EXPECT_TRUE(w.bar->isHidden());
}

TEST_F(DockLayoutTest, DockSiteLayout)
{
    QWidget host;
    host.resize(500, 400);
    auto *site = new TfrxDockSite(&host);
    site->setObjectName("LeftSite");
    site->SetAlign(alLeft);
    site->setGeometry(0, 0, 150, 400);
    auto *a = new QLabel("a");
    a->setObjectName("PaneA");
    auto *b = new QLabel("b");
    b->setObjectName("PaneB");
    a->resize(120, 100);
    b->resize(120, 100);
    site->DockControl(a);
    // The dock widget around pane B is kept, because its visibility later tells whether the stored
    // layout was applied.
    QDockWidget *dockB = site->DockControl(b);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Differs from the site's width of 150, so that a mix-up of Size and Width in the file would
    // show.
    site->SetRestoreSize(140);

    IniFile ini(Path());
    frxSaveDock(ini, site);
    const QJsonObject saved = ReadByConfigparser(Path())["Dock4.LeftSite"].toObject();
    const QString data = saved["Data"].toString();
    // The layout is the saved state in upper-case hexadecimal, two digits to a byte, hence the
    // even length checked below.
    EXPECT_EQ(data, QString::fromLatin1(site->saveState().toHex().toUpper()));
    EXPECT_FALSE(data.isEmpty());
    EXPECT_EQ(data.size() % 2, 0);
    EXPECT_EQ(saved["Width"].toString(), "150");
    EXPECT_EQ(saved["Height"].toString(), "400");
    EXPECT_EQ(saved["Size"].toString(), "140");

    struct Case { const char *name; QString data; bool restored; };
    // Each row varies the saved Data. The last one replaces the eleventh and twelfth digits, one
    // whole byte, so the length stays even and just the digits are at fault.
    const Case cases[] = {
        {"as saved", data, true},
        {"odd length: the last digit is dropped", data + "F", true},
        {"empty: the layout stays", QString(), false},
        {"not hexadecimal: the layout stays", data.left(10) + "ZZ" + data.mid(12), false},
    };
    for (const Case &c : cases) {
        // Pane B is hidden and the site narrowed to 90 before each case. A usable layout brings B
        // back, while the width returns to 150 in all four cases, since Width and Size do not
        // depend on Data being readable.
        dockB->hide();
        site->resize(90, 400);
        ini.WriteString("Dock4.LeftSite", "Data", c.data);
        frxRestoreDock(ini, site);
        EXPECT_EQ(!dockB->isHidden(), c.restored) << c.name;
        EXPECT_EQ(site->width(), 150) << c.name;
        EXPECT_EQ(site->RestoreSize(), 140) << c.name;
        EXPECT_TRUE(site->AutoSize());
    }
    // Without a section: sizes stay, Size falls back to 100.
    ini.EraseSection("Dock4.LeftSite");
    frxRestoreDock(ini, site);
    EXPECT_EQ(site->width(), 150);
    EXPECT_EQ(site->RestoreSize(), 100);
}

TEST_F(DockLayoutTest, FormPosition)
{
    QDialog form;
    form.setGeometry(50, 60, 300, 200);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    IniFile ini(Path());
    frxSaveFormPosition(ini, &form);
    // The section is named after the form's class, which is why the second QDialog below restores
    // from the same entry.
    const QJsonObject saved = ReadByConfigparser(Path())["Form4.QDialog"].toObject();
    EXPECT_EQ(saved["Left"].toString(), "50");
    EXPECT_EQ(saved["Top"].toString(), "60");
    EXPECT_EQ(saved["Width"].toString(), "300");
    EXPECT_EQ(saved["Height"].toString(), "200");
    EXPECT_EQ(saved["Maximized"].toString(), "0");
    EXPECT_EQ(saved["Visible"].toString(), "1");
    // A missing key reads as an empty string too, so this holds whether the key is written empty
    // or left out.
    EXPECT_EQ(saved["Dock4"].toString(), "");

    // Bounds and visibility come back.
    form.setGeometry(10, 10, 100, 100);
    form.hide();
    frxRestoreFormPosition(ini, &form);
    EXPECT_EQ(form.geometry(), QRect(50, 60, 300, 200));
    EXPECT_TRUE(form.isVisible());

    // A hidden maximised form.
    ini.WriteBool("Form4.QDialog", "Maximized", true);
    ini.WriteBool("Form4.QDialog", "Visible", false);
    QDialog other;
    other.setGeometry(5, 5, 120, 90);
    frxRestoreFormPosition(ini, &other);
    // Qt keeps the window state of a hidden widget, so the form can be maximised without being
    // shown.
    EXPECT_TRUE(other.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(other.isHidden());

    // An empty store leaves the form where it is.
    IniFile empty(dir.path() + "/empty.ini");
    frxRestoreFormPosition(empty, &other);
    // The previous restore left this form hidden; with no Visible key it is shown, just as the
    // toolbar is.
    EXPECT_TRUE(other.isVisible());
}

TEST_F(DockLayoutTest, FormDockedIntoASiteByName)
{
    QWidget frame;
    frame.setObjectName("ToolFrame");
    frame.resize(400, 300);
    auto *site = new TfrxDockSite(&frame);
    site->setObjectName("RightSite");
    site->SetAlign(alRight);
    site->setGeometry(300, 0, 100, 300);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    EXPECT_FALSE(site->Splitter()->isVisible()); // nothing docked yet

    auto *form = new QWidget(nullptr, Qt::Window);
    form->setObjectName("Inspector");
    form->resize(80, 200);
    IniFile ini(Path());
    // The site is found by its bare name and by its window's name with a dot. In the second round
    // the form is already docked, and docking it again must not list it twice.
    for (const char *name : {"RightSite", "ToolFrame.RightSite"}) {
        ini.WriteString("Form4.QWidget", "Dock4", name);
        frxRestoreFormPosition(ini, form);
        EXPECT_EQ(frxDockHost(form), site) << name;
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(site->DockedControls(), QList<QWidget *>{form});
        EXPECT_TRUE(site->Splitter()->isVisible());
    }
    // Erased so that the Dock4 value read back comes from the save and not from the loop's last
    // write. The save uses the bare site name, although the loop ended with the longer one.
    ini.EraseSection("Form4.QWidget");
    frxSaveFormPosition(ini, form);
    EXPECT_EQ(ReadByConfigparser(Path())["Form4.QWidget"].toObject()["Dock4"].toString(), "RightSite");
    EXPECT_EQ(frxFindWindow("NoSuchWindow"), nullptr);
}

// The site's height goes from 80 to 103 by dragging, to 0 by a click on the grip, and back to 103
// by a second click.
TEST(DockSplitter, GripCollapsesAndRestoresATopSite)
{
    QWidget host;
    host.resize(400, 300);
    auto *site = new TfrxDockSite(&host);
    site->SetAlign(alTop);
    site->setGeometry(0, 0, 400, 80);
    auto *pane = new QLabel("pane");
    pane->resize(400, 60);
    site->DockControl(pane);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    TDockSplitter *splitter = site->Splitter();
    ASSERT_TRUE(splitter->isVisible());
    EXPECT_EQ(splitter->geometry(), QRect(0, 80, 400, 6));

    // The grip: 29 x 6 in the middle, in its own colour, with white and grey dots.
    const QImage img = splitter->grab().toImage();
    // The bar is 400 wide, so the 29-pixel grip covers x from 186 to 214. The probe at 186 hits
    // its first column, and the one at 184 below must find the plain face colour.
    EXPECT_EQ(img.pixelColor(200 - 14, 0), QColor(208, 208, 192));
    EXPECT_EQ(img.pixelColor(200 - 9, 2), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(200 - 8, 3), QColor(128, 128, 128));
    EXPECT_EQ(img.pixelColor(200 - 16, 2), ColorToQColor(clBtnFace));

    // Away from the grip a press starts a drag: the site grows by the pointer's place in the bar.
    QTest::mousePress(splitter, Qt::LeftButton, {}, QPoint(50, 3));
    // A move in which no button changes but the left one is held, 20 pixels below the press.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 23), splitter->mapToGlobal(QPointF(50, 23)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(splitter, &move);
    QTest::mouseRelease(splitter, Qt::LeftButton, {}, QPoint(50, 23));
    // The height grows by the pointer's y within the bar, 80 + 23 = 103; the 3 pixels at which the
    // press landed are not subtracted.
    EXPECT_EQ(site->height(), 103);
    EXPECT_EQ(splitter->y(), 103);
    EXPECT_EQ(splitter->cursor().shape(), Qt::SplitVCursor);

    // At x 200 the click lands on the grip, so it collapses the site and keeps the old height in
    // RestoreSize for the next click.
    QTest::mouseClick(splitter, Qt::LeftButton, {}, QPoint(200, 3));
    EXPECT_EQ(site->height(), 0);
    EXPECT_EQ(site->RestoreSize(), 103);
    EXPECT_EQ(splitter->y(), 0);
    QTest::mouseClick(splitter, Qt::LeftButton, {}, QPoint(210, 3));
    EXPECT_EQ(site->height(), 103);
    EXPECT_EQ(splitter->y(), 103);
    EXPECT_TRUE(site->AutoSize());
    // Clicks on the grip must not leave a drag pending, or later pointer moves would resize the
    // site.
    EXPECT_FALSE(splitter->Dragging());
}
