// The main window's title as the window manager reads it from the X server.
#include "app/tests/AppTestKit.h"

#include "app/FormLanguage.h"

#include <QRadioButton>

#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_connection_t *Connection()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : XCB_ATOM_NONE;
    std::free(r);
    return atom;
}

QString ServerTitle(const QWidget *w)
{
    xcb_connection_t *c = Connection();
    xcb_get_property_reply_t *r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(w->winId()), Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"), 0, 1024),
        nullptr);
    if (!r)
        return {};
    const QString title = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(r)),
                                            xcb_get_property_value_length(r));
    std::free(r);
    return title;
}

} // namespace

// The caption is the application title of the chosen language alone, not joined to the title of
// the language before.
TEST_F(AppFixture, MainWindowTitleFollowsTheLanguage)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server with QT_QPA_PLATFORM=xcb";
    Ini().WriteString("Config", "LangId", "Rus");
    TestForm &f = Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ServerTitle(&f) == QStringLiteral("Автономный регистратор"); }, 30000))
        << ServerTitle(&f).toStdString();
    f.ALangEngExecute();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ServerTitle(&f) == QStringLiteral("Autonomous Recorder"); }, 30000))
        << ServerTitle(&f).toStdString();
    f.ALangFraExecute();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ServerTitle(&f) == QStringLiteral("Enregistreur autonome"); }, 30000))
        << ServerTitle(&f).toStdString();
}

// A dialog's caption is its own text: the application title is not appended to it (a narrow
// dialog would show neither whole).
TEST_F(AppFixture, DialogCaptionIsItsOwnText)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server with QT_QPA_PLATFORM=xcb";
    Ini().WriteString("Config", "LangId", "Rus");
    TestForm &f = Start();
    TfrmLanguage dialog(&f);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ServerTitle(&dialog) == QStringLiteral("Язык (Language)"); }, 30000))
        << ServerTitle(&dialog).toStdString();
    dialog.rbRussian->click();
}
