// The flat combo boxes' lists under a real X server with a window manager (ctest runs these tests
// under Xvfb and openbox on the xcb platform), reached by the server's own pointer and keyboard
// through xdotool, as a person's mouse reaches them: one click on an item chooses it, Escape on
// the open list closes the list alone; a zoom typed on the keyboard and confirmed is applied.

#include "report/preview/tests/PreviewFormKit.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

#include "platform/testmain/ScriptedUi.h"
#include "platform/testmain/XServerInput.h"
#include "report/preview/FontComboBox.h"
#include "report/preview/NumberFields.h"

using namespace pform;

namespace {

using xinput::Activate;
using xinput::ClickAt;
using xinput::Xdotool;

// Opens the list with a click on the control's button.
bool OpenList(TfrxCustomComboBox *combo)
{
    if (!ClickAt(combo, QPoint(combo->width() - combo->ButtonWidth() / 2 - 2, combo->height() / 2)))
        return false;
    return QTest::qWaitFor([&] { return combo->ListWindow() && combo->ListWindow()->isVisible(); }, 5000);
}

// A click on the item of the open list.
bool ClickItem(TfrxCustomComboBox *combo, int row)
{
    QAbstractItemView *view = combo->view();
    const QModelIndex index = combo->model()->index(row, 0);
    view->scrollTo(index);
    QCoreApplication::processEvents();
    return ClickAt(view->viewport(), view->visualRect(index).center());
}

bool ListClosed(TfrxCustomComboBox *combo)
{
    return QTest::qWaitFor([&] { return !combo->ListWindow()->isVisible() && !combo->DroppedDown(); }, 5000);
}

class ComboListsUnderXvfb : public PreviewWindowUnderX
{
};

} // namespace

TEST_F(ComboListsUnderXvfb, ZoomListChoosesWithOneClickAndEscapeClosesOnlyTheList)
{
    const QPointer<TfrxPreviewForm> form = ShowPreview();
    ASSERT_TRUE(form && form->isActiveWindow());
    TfrxCustomComboBox *zoom = form->ZoomCB;

    struct Case {
        QString item;
        double zoom;
        TfrxZoomMode mode;
    };
    for (const Case &c : {Case{QStringLiteral("50%"), 0.5, zmDefault}, Case{QStringLiteral("150%"), 1.5, zmDefault},
                          Case{frxResources()->Get(QStringLiteral("zmWholePage")), 0, zmWholePage}}) {
        SCOPED_TRACE(c.item.toStdString());
        ASSERT_TRUE(OpenList(zoom));
        ASSERT_TRUE(ClickItem(zoom, zoom->findText(c.item)));
        ASSERT_TRUE(ListClosed(zoom));
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->Preview->ZoomMode() == c.mode; }, 5000));
        if (c.mode == zmDefault) {
            EXPECT_DOUBLE_EQ(form->Preview->Zoom(), c.zoom);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(zoom->Text(), c.mode == zmDefault ? c.item : QString::number(Round(form->Preview->Zoom() * 100)) + u'%');
    }

    // Escape closes the open list; the preview stays, at its zoom. The next Escape closes the window.
    const double before = form->Preview->Zoom();
    ASSERT_TRUE(OpenList(zoom));
    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(ListClosed(zoom));
    QTest::qWait(200);
    ASSERT_TRUE(form && form->isVisible());
    EXPECT_EQ(form->Preview->Zoom(), before);
    ASSERT_TRUE(Activate(form));
    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form || !form->isVisible(); }, 5000));
}

TEST_F(ComboListsUnderXvfb, FontListChoosesWithOneClick)
{
    QTemporaryDir settings;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    {
        QWidget host;
        host.resize(400, 300);
        TfrxFontComboBox combo(&host);
        combo.setGeometry(20, 20, 180, 21);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        ASSERT_TRUE(Activate(&host));
        ASSERT_TRUE(OpenList(&combo));
        ASSERT_GT(combo.count(), 3);
        const QString chosen = combo.itemText(3);
        ASSERT_TRUE(ClickItem(&combo, 3));
        ASSERT_TRUE(ListClosed(&combo));
        EXPECT_TRUE(QTest::qWaitFor([&] { return combo.Text() == chosen; }, 5000)) << combo.Text().toStdString();
        // Escape closes the list alone.
        ASSERT_TRUE(OpenList(&combo));
        ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        ASSERT_TRUE(ListClosed(&combo));
        EXPECT_TRUE(host.isVisible());
        EXPECT_EQ(combo.Text(), chosen);
    }
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

// A zoom typed into the box by the X server's keyboard and confirmed with Return, keypad Enter or
// Tab is applied; one outside 25-1000 % gets the number fields' message and changes nothing: the
// box shows the zoom in use again.
TEST_F(ComboListsUnderXvfb, ZoomTypedAndConfirmedWithTheKeyboardIsApplied)
{
    const QPointer<TfrxPreviewForm> form = ShowPreview();
    ASSERT_TRUE(form && form->isActiveWindow());
    TfrxCustomComboBox *zoom = form->ZoomCB;
    // A click into the box's text, all of it selected, the digits typed, then the key.
    const auto typeZoom = [&](const char *digits, const char *key) {
        // The pointer leaves first: a synchronous move to where it already is would never end.
        return Xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")})
               && ClickAt(zoom, QPoint(8, zoom->height() / 2))
               && QTest::qWaitFor([&] { return zoom->lineEdit()->hasFocus(); }, 5000)
               && Xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("ctrl+a")})
               && Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QString::fromLatin1(digits)})
               && Xdotool({QStringLiteral("key"), QString::fromLatin1(key)});
    };

    const struct
    {
        const char *digits;
        const char *key;
        double zoom;
    } cases[] = {{"50", "Return", 0.5}, {"75", "KP_Enter", 0.75}, {"200", "Tab", 2.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        ScriptedUi ui; // no message
        ASSERT_TRUE(typeZoom(c.digits, c.key));
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->Preview->Zoom() == c.zoom; }, 5000)) << form->Preview->Zoom();
        EXPECT_TRUE(QTest::qWaitFor([&] { return zoom->Text() == QString::fromLatin1(c.digits) + u'%'; }, 5000))
            << zoom->Text().toStdString();
        EXPECT_TRUE(ui.Prompts().isEmpty());
    }

    for (const char *key : {"Return", "Tab"}) {
        SCOPED_TRACE(key);
        ScriptedUi ui;
        ui.ExpectMessage(
            [&](const ScriptedUi::Prompt &p) {
                return p.text.startsWith(frxFieldName(zoom, zoom->toolTip()) + QStringLiteral(": "))
                       && p.text.contains(QStringLiteral("25")) && p.text.contains(QStringLiteral("1000"));
            },
            MsgButton::Ok);
        ASSERT_TRUE(typeZoom("5000", key));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ui.Prompts().size() == 1; }, 5000));
        QTest::qWait(100);
        ui.VerifyAndClear();
        EXPECT_EQ(ui.Prompts().size(), 1);
        EXPECT_EQ(form->Preview->Zoom(), 2.0);
        // The box shows the zoom in use, selected for the next try.
        EXPECT_EQ(zoom->Text(), QStringLiteral("200%"));
        EXPECT_TRUE(zoom->lineEdit()->hasFocus());
        EXPECT_EQ(zoom->lineEdit()->selectedText(), QStringLiteral("200%"));
    }
}
