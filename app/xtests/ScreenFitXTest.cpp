// The main window on a small screen under a window manager (openbox on Xvfb): a position saved on
// a larger monitor brings the window, its frame and title bar included, inside the screen's
// available area.
#include "app/tests/AppTestKit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

TEST_F(AppFixture, MainWindowFromALargerMonitorFitsUnderWindowManager)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server with QT_QPA_PLATFORM=xcb";
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        int left, top, width, height;
    } cases[] = {
        {900, 700, 800, 600},                                 // moved off the right and bottom edges
        {20, 10, area.width() + 200, area.height() + 200},    // larger than the screen
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left);
        SaveMainWindow("Deu", c.left, c.top, c.width, c.height);
        TestForm &f = Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        // Framed by the window manager, then settled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.frameGeometry() != f.geometry(); }, 10000));
        QTest::qWait(1500);
        EXPECT_TRUE(area.contains(f.frameGeometry()))
            << "frame " << f.frameGeometry().x() << "," << f.frameGeometry().y() << " "
            << f.frameGeometry().width() << "x" << f.frameGeometry().height() << " in " << area.width() << "x"
            << area.height();
        // The status line is on the screen.
        const QRect status(f.StatusBar1->mapToGlobal(QPoint(0, 0)), f.StatusBar1->size());
        EXPECT_TRUE(area.contains(status));
        form.reset();
        CloseSettings();
    }
}
