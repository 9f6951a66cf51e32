/*
 * Checks how the application object treats exceptions thrown by handlers, termination signals and
 * the language of Qt's own texts. Exceptions are thrown from sent events, posted events and a
 * timer, and ScriptedUi takes the message boxes that result. Signals are raised in the test
 * process itself and observed through a window that counts its close events. The title, the main
 * window and the installed translations belong to the whole process, so the tests undo their
 * changes to them.
 */
#include <csignal>
#include <stdexcept>

#include <QCloseEvent>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/gui/Application.h"
#include "platform/rtl/Exceptions.h"
#include "platform/testmain/QtPrinters.h"
#include "platform/testmain/ScriptedUi.h"

namespace {

// Throws a different kind of exception for each of three event types, from inside event(), where a
// real handler would fail. Other events take the normal path.
class Thrower : public QObject
{
public:
    static constexpr QEvent::Type StdEvent = QEvent::User;
    static constexpr QEvent::Type OtherEvent = QEvent::Type(QEvent::User + 1);
    static constexpr QEvent::Type AbortEvent = QEvent::Type(QEvent::User + 2);

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == StdEvent)
            throw std::runtime_error("Порт COM3 не открыт");
        // An int has no what() to show, so the test expects the text "Unknown exception" for it.
        if (e->type() == OtherEvent)
            throw 42;
        // EAbort is the silent case: no message is scripted for it, so a box would fail the test.
        if (e->type() == AbortEvent)
            throw EAbort("silent");
        return QObject::event(e);
    }
};

// Counts close events and accepts or refuses them. A refused close leaves the window visible,
// which the signal test checks.
class RecordingWindow : public QWidget
{
public:
    int closeEvents = 0;
    bool acceptClose = true;

protected:
    void closeEvent(QCloseEvent *e) override
    {
        ++closeEvents;
        e->setAccepted(acceptClose);
    }
};

class TitleGuard
{
public:
    // The initializer saves the old title before the body replaces it, and the destructor restores
    // it even when an ASSERT leaves the test early.
    explicit TitleGuard(const QString &title) : old_(TApplication::Instance()->Title())
    {
        TApplication::Instance()->SetTitle(title);
    }
    ~TitleGuard() { TApplication::Instance()->SetTitle(old_); }

private:
    QString old_;
};

} // namespace

TEST(Application, ExceptionFromAHandlerIsShownWithTheTitleAndTheLoopGoesOn)
{
    ASSERT_NE(TApplication::Instance(), nullptr);
    TitleGuard title(QString::fromUtf8("Автономный регистратор"));
    ScriptedUi ui;
    // Expected in the order the exceptions occur: the sent event, the posted event, the timer,
    // then the direct call to HandleException().
    ui.ExpectMessage("Порт COM3 не открыт", MsgButton::Ok);
    ui.ExpectMessage("Unknown exception", MsgButton::Ok);
    ui.ExpectMessage("из таймера", MsgButton::Ok);
    ui.ExpectMessage("Неверная дата", MsgButton::Ok);

    Thrower thrower;
    QEvent direct(Thrower::StdEvent);
    // The exception is handled inside the delivery, so sendEvent() returns normally and reports
    // the event as not handled.
    EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &direct));

    bool ranAfter = false;
    QEventLoop loop;
    // Posted events are delivered only once loop.exec() runs, and Qt deletes them. That is why
    // they are on the heap, unlike the sent one.
    QCoreApplication::postEvent(&thrower, new QEvent(Thrower::OtherEvent));
    QCoreApplication::postEvent(&thrower, new QEvent(Thrower::AbortEvent));
    QTimer::singleShot(0, &loop, [] { throw std::logic_error("из таймера"); });
    // Ends the loop after the throwing handlers had their turn. ranAfter stays false if one of the
    // exceptions stops the loop first.
    QTimer::singleShot(1, &loop, [&] {
        ranAfter = true;
        loop.quit();
    });
    loop.exec();
    EXPECT_TRUE(ranAfter);
    // Start-up code hands its exception over the same way.
    TApplication::Instance()->HandleException(EConvertError(QString::fromUtf8("Неверная дата")));

    // Five exceptions, four prompts: EAbort adds none. The ASSERT stops here if the number is
    // wrong.
    ASSERT_EQ(ui.Prompts().size(), 4);
    for (const ScriptedUi::Prompt &p : ui.Prompts()) {
        EXPECT_EQ(p.caption, QString::fromUtf8("Автономный регистратор"));
        EXPECT_EQ(p.buttons, MsgButtons(MsgButton::Ok));
        EXPECT_EQ(p.icon, MsgIcon::Error);
    }
}

// The parameters are the signal number and whether the window agrees to close.
class TerminationSignal : public ::testing::TestWithParam<std::tuple<int, bool>>
{};

TEST_P(TerminationSignal, ClosesTheMainWindowAsTheUserWould)
{
    const auto [signo, accept] = GetParam();
    TApplication *app = TApplication::Instance();
    ASSERT_NE(app, nullptr);
    RecordingWindow window;
    window.acceptClose = accept;
    window.show();
    app->SetMainWindow(&window);
    ASSERT_EQ(std::raise(signo), 0);
    // Keeps processing events for up to 10 seconds, since the close may arrive only through the
    // event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.closeEvents > 0; }, 10000));
    // The window is local to this test, so the application must drop its pointer before the window
    // is destroyed.
    app->SetMainWindow(nullptr);
    EXPECT_EQ(window.closeEvents, 1);
    // Accepted, the close hides the window. Refused, it stays visible: a signal asks and does not
    // force.
    EXPECT_EQ(window.isVisible(), !accept);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignal,
                         ::testing::Values(std::make_tuple(SIGTERM, true), std::make_tuple(SIGINT, true),
                                           std::make_tuple(SIGTERM, false)));

// Message box buttons and file dialogs speak the desktop's language; without a translation
// (the C locale) Qt's English stays.
TEST(Application, QtTextsFollowTheDesktopLanguage)
{
    // Looks the text up anew on each call, so it reflects the translators installed at that
    // moment.
    const auto yes = [] { return QCoreApplication::translate("QPlatformTheme", "&Yes"); };
    EXPECT_EQ(InstallQtTranslations(QLocale::c()), nullptr);
    EXPECT_EQ(yes(), "&Yes");
    const struct {
        QLocale::Language language;
        const char *text;
    } cases[] = {{QLocale::Russian, "&Да"}, {QLocale::German, "&Ja"}, {QLocale::French, "&Oui"}};
    for (const auto &c : cases) {
        // The translator lives for one round. Its destruction removes it from the application, so
        // languages do not pile up and the check after the loop finds English again.
        const std::unique_ptr<QTranslator> translator = InstallQtTranslations(QLocale(c.language));
        ASSERT_NE(translator, nullptr) << QLocale::languageToString(c.language).toStdString();
        EXPECT_EQ(yes(), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(yes(), "&Yes");
}

// The program's language replaces the desktop's for Qt's texts, each choice in place of the last.
TEST(Application, QtTextsFollowTheLanguageSetLast)
{
    const auto yes = [] { return QCoreApplication::translate("QPlatformTheme", "&Yes"); };
    UseQtTranslations(QLocale(QLocale::German));
    EXPECT_EQ(yes(), "&Ja");
    UseQtTranslations(QLocale(QLocale::French));
    EXPECT_EQ(yes(), "&Oui");
    // Getting "&Yes" here shows that the French texts were taken out, not merely covered by a
    // later choice.
    UseQtTranslations(QLocale(QLocale::English));
    EXPECT_EQ(yes(), "&Yes");
    UseQtTranslations(QLocale(QLocale::Russian));
    EXPECT_EQ(yes(), QString::fromUtf8("&Да"));
    // Also leaves the process without the Russian texts for the tests that follow.
    UseQtTranslations(QLocale::c());
    EXPECT_EQ(yes(), "&Yes");
}
