// The preview window under a real X server with a window manager (ctest runs these tests under
// Xvfb and openbox on the xcb platform), reached by the server's own keyboard and wheel: Tab
// leaves the page for the toolbar's boxes and Close, and a scroll of the view makes the page the
// user sees first (the leftmost of the top row) the current one.

#include "report/preview/tests/PreviewFormKit.h"

#include <QGuiApplication>
#include <QPointer>

#include <memory>

#include "platform/testmain/XServerInput.h"
#include "report/preview/PreviewControl.h"

using namespace pform;

namespace {

class PreviewUnderXvfb : public PreviewWindowUnderX
{
};

} // namespace

TEST_F(PreviewUnderXvfb, TabLeavesThePageForTheToolbarAndClose)
{
    const QPointer<TfrxPreviewForm> form = ShowPreview();
    ASSERT_TRUE(form && form->isActiveWindow());
    TfrxPreviewWorkspace *page = form->Preview->Workspace();
    page->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->hasFocus(); }, 5000));
    // Round the window's controls once: the zoom box, the page number and Close come by.
    bool zoom = false, pageNumber = false, close = false;
    for (int i = 0; i < 20 && !(zoom && pageNumber && close); ++i) {
        ASSERT_TRUE(xinput::Keys({QStringLiteral("Tab")}));
        QTest::qWait(50);
        QWidget *focused = QApplication::focusWidget();
        zoom = zoom || (focused && (focused == form->ZoomCB || form->ZoomCB->isAncestorOf(focused)));
        pageNumber = pageNumber || focused == form->PageE;
        close = close || focused == form->CancelB;
    }
    EXPECT_TRUE(zoom);
    EXPECT_TRUE(pageNumber);
    EXPECT_TRUE(close);
    // Shift+Tab goes back.
    form->PageE->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->PageE->hasFocus(); }, 5000));
    ASSERT_TRUE(xinput::Keys({QStringLiteral("shift+Tab")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->PageE->hasFocus(); }, 5000));
}

// Three pages side by side in one row taller than the view: the wheel scrolls the view, and the
// page shown first, page 1, stays the current one (not the last page of the row).
TEST_F(PreviewUnderXvfb, AfterAScrollTheCurrentPageIsTheFirstOfTheTopRow)
{
    const QPointer<TfrxPreviewForm> form = ShowPreview();
    ASSERT_TRUE(form && form->isActiveWindow());
    TfrxPreview *preview = form->Preview;
    ASSERT_GE(preview->PageCount(), 3);
    form->resize(1200, 420);
    QTest::qWait(100);
    preview->SetZoom(0.4);
    TfrxPreviewWorkspace *ws = preview->Workspace();
    ASSERT_EQ(ws->Layout.Items(2).Y, ws->Layout.Items(0).Y) << "three pages a row";
    ASSERT_GT(ws->VertRange(), ws->VertPage()) << "the row is taller than the view";
    EXPECT_EQ(preview->PageNo(), 1);
    EXPECT_EQ(form->PageE->text(), QStringLiteral("1"));

    // Two steps of the wheel down over the page, then one up.
    const QPoint centre(ws->viewport()->width() / 2, ws->viewport()->height() / 2);
    ASSERT_TRUE(xinput::ClickAt(ws->viewport(), centre, 5));
    ASSERT_TRUE(xinput::Xdotool({QStringLiteral("click"), QStringLiteral("5")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ws->VertPosition() > 0; }, 5000));
    EXPECT_EQ(preview->PageNo(), 1);
    EXPECT_EQ(form->PageE->text(), QStringLiteral("1"));
    ASSERT_TRUE(xinput::Xdotool({QStringLiteral("click"), QStringLiteral("4")}));
    QTest::qWait(100);
    EXPECT_EQ(preview->PageNo(), 1);
}
