// The status history window docked to the main window under a real X server. Windows are moved
// the way a window manager moves them (a configure request straight to the server, which Qt only
// learns of afterwards) and the way the program moves them; where they end up is read back from
// the server.
#include "app/tests/AppTestKit.h"

#include "app/FormStatus.h"
#include "app/StatusDocking.h"

#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

xcb_connection_t *Connection()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The window's rectangle as the X server has it (without a window manager its parent is the root).
QRect ServerGeometry(const QWidget *w)
{
    xcb_connection_t *c = Connection();
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(w->winId())), nullptr);
    if (!g)
        return {};
    const QRect r(g->x, g->y, g->width, g->height);
    std::free(g);
    return r;
}

// Moves a window as the window manager would on a user's drag.
void ServerMove(const QWidget *w, QPoint to)
{
    xcb_connection_t *c = Connection();
    const uint32_t values[] = {uint32_t(to.x()), uint32_t(to.y())};
    xcb_configure_window(c, xcb_window_t(w->winId()), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(c);
}

class DockingX : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server with QT_QPA_PLATFORM=xcb";
        ASSERT_NE(Connection(), nullptr);
        Ini().WriteString("Config", "LangId", "Eng");
        Ini().WriteString("frmStatus", "Height", "150");
        TestForm &f = Start();
        f.CreateStatusWindow();
        f.setGeometry(100, 80, 600, 450);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ServerGeometry(&f) == QRect(100, 80, 600, 450); }, 30000))
            << ServerGeometry(&f).x() << "," << ServerGeometry(&f).y();
        f.sbStatusClick();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmStatus));
        ASSERT_EQ(frmStatus->Tag, DockDocked | DockBelow | DockNear | DockFar);
    }

    // Directly below the main window and as wide, as the server has the two windows.
    QRect DockedBelow() const
    {
        const QRect main = ServerGeometry(form.get());
        return QRect(main.left(), main.bottom() + 1, main.width(), 150);
    }

    bool SettlesDockedBelow(int ms = 30000)
    {
        return QTest::qWaitFor([&] { return ServerGeometry(frmStatus) == DockedBelow(); }, ms);
    }
};

} // namespace

TEST_F(DockingX, ShownDockedBelowTheMainWindow)
{
    ASSERT_TRUE(SettlesDockedBelow());
    EXPECT_EQ(DockedBelow(), QRect(100, 530, 600, 150));
}

TEST_F(DockingX, MovingTheMainWindowMovesTheDockedHistory)
{
    ASSERT_TRUE(SettlesDockedBelow());
    // The window manager drags the main window: a jump of several steps before the program sees
    // any, then pixel by pixel there and back with the program catching up now and then.
    for (QPoint p : {QPoint(130, 90), QPoint(160, 110), QPoint(210, 140)})
        ServerMove(form.get(), p);
    for (int i = 0; i < 20; ++i) {
        ServerMove(form.get(), QPoint(210 + i, 140 + i));
        QTest::qWait(i % 3);
    }
    for (int i = 19; i >= 0; --i) {
        ServerMove(form.get(), QPoint(210 + i, 140 + i));
        QTest::qWait(i % 2);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return ServerGeometry(form.get()).topLeft() == QPoint(210, 140); }, 30000));
    EXPECT_TRUE(SettlesDockedBelow()) << ServerGeometry(frmStatus).x() << "," << ServerGeometry(frmStatus).y();
    EXPECT_EQ(ServerGeometry(frmStatus).topLeft(), QPoint(210, 590));
    EXPECT_EQ(frmStatus->Tag, DockDocked | DockBelow | DockNear | DockFar);

    // The program itself moves it.
    form->move(50, 60);
    EXPECT_TRUE(SettlesDockedBelow());
    EXPECT_EQ(ServerGeometry(frmStatus).topLeft(), QPoint(50, 510));
    EXPECT_EQ(frmStatus->Tag, DockDocked | DockBelow | DockNear | DockFar);
}

TEST_F(DockingX, ResizingTheMainWindowKeepsTheHistoryAlongItsEdge)
{
    ASSERT_TRUE(SettlesDockedBelow());
    form->resize(700, 460);
    EXPECT_TRUE(SettlesDockedBelow());
    EXPECT_EQ(ServerGeometry(frmStatus), QRect(100, 540, 700, 150));
}

// Dragged off by the user the history is free and stays when the main window moves; dragged back
// near the bottom edge it docks there again and snaps into place a second later.
TEST_F(DockingX, DraggedAwayItStaysDraggedNearItSnaps)
{
    ASSERT_TRUE(SettlesDockedBelow());
    ServerMove(frmStatus, QPoint(700, 700));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frmStatus->Tag == 0; }, 30000));
    ServerMove(form.get(), QPoint(120, 100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ServerGeometry(form.get()).topLeft() == QPoint(120, 100); }, 30000));
    QTest::qWait(100);
    EXPECT_EQ(ServerGeometry(frmStatus).topLeft(), QPoint(700, 700));
    EXPECT_EQ(frmStatus->Tag, 0);

    ServerMove(frmStatus, QPoint(126, 557)); // 6 px right of the left edge, 7 px below the bottom
    ASSERT_TRUE(QTest::qWaitFor([&] { return frmStatus->Tag != 0; }, 30000));
    EXPECT_EQ(frmStatus->Tag, DockDocked | DockBelow | DockNear | DockFar);
    EXPECT_EQ(ServerGeometry(frmStatus).topLeft(), QPoint(126, 557)); // not yet
    EXPECT_TRUE(SettlesDockedBelow());
    EXPECT_EQ(ServerGeometry(frmStatus), QRect(120, 550, 600, 150));
}
