/*
 * Sets up the application object with its font, window helpers, translations and title, and
 * decides what happens on errors and termination signals. A signal goes from the handler through a
 * pipe to a socket notifier, and from there, in the event loop, to the main window's close. The
 * handlers are installed only while a main window is set. An exception from an event handler is
 * caught in notify and ends in a message box, or in a warning if the box itself fails. The pipe,
 * the previous handlers, the title and the translator belong to the process, not to the object.
 */
#include "platform/gui/Application.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>

#include "platform/gui/Caption.h"
#include "platform/gui/ScreenFit.h"
#include "platform/gui/Ui.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Self-pipe: the signal handler only writes the signal number; the event loop does the rest.
int g_signalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT};
struct sigaction g_previous[std::size(kSignals)];

// Runs in signal context, where only a few calls such as write are allowed. errno is put back
// because the interrupted code may be about to read it. The pipe does not block: when it is full
// the byte is dropped, and those already waiting are enough for the reader.
extern "C" void OnTerminationSignalRaised(int signo)
{
    const int savedErrno = errno;
    const char byte = char(signo);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

std::unique_ptr<QTranslator> InstallQtTranslations(const QLocale &locale)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator;
}

namespace {
// The translator of Qt's own texts in use, if any.
std::unique_ptr<QTranslator> g_qtTranslator;
} // namespace

void UseQtTranslations(const QLocale &locale)
{
    // Destroying a QTranslator uninstalls it, so the old language is gone before the new one is
    // looked for.
    g_qtTranslator.reset();
    g_qtTranslator = InstallQtTranslations(locale);
}

QFont DialogFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setFont(DialogFont());
    KeepCaptionsWhole(this);
    KeepDialogsOnScreen(this);
    UseQtTranslations(QLocale::system());
    // The pipe is made once per process; a later application object finds it in place.
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
        qWarning("TApplication: no pipe for termination signals: %s", strerror(errno));
        // Without a notifier InstallSignalHandlers does nothing, so the signals keep the action
        // they have.
        return;
    }
    signalNotifier_ = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, &TApplication::OnTerminationSignal);
}

TApplication::~TApplication()
{
    // The translator is static and would otherwise outlive the application object it is installed
    // in.
    g_qtTranslator.reset();
    RestoreSignalHandlers();
}

TApplication *TApplication::Instance()
{
    return qobject_cast<TApplication *>(QCoreApplication::instance());
}

namespace {
QString g_applicationTitle;
}

QString ApplicationTitle()
{
    return g_applicationTitle.isEmpty() ? QCoreApplication::applicationName() : g_applicationTitle;
}

void SetApplicationTitle(const QString &title)
{
    g_applicationTitle = title;
}

QString TApplication::Title() const
{
    return ApplicationTitle();
}

void TApplication::SetTitle(const QString &title)
{
    SetApplicationTitle(title);
}

void TApplication::SetMainWindow(QWidget *window)
{
    mainWindow_ = window;
    if (window)
        InstallSignalHandlers();
    else
        RestoreSignalHandlers();
}

void TApplication::InstallSignalHandlers()
{
    // A second installation would save our own handler as the previous one, and the original
    // action would be lost.
    if (handlersInstalled_ || !signalNotifier_)
        return;
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignalRaised;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
    handlersInstalled_ = true;
}

void TApplication::RestoreSignalHandlers()
{
    if (!handlersInstalled_)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    handlersInstalled_ = false;
}

void TApplication::OnTerminationSignal()
{
    char buffer[64];
    bool raised = false;
    // Empties the pipe, so that several signals waiting together are handled as one; the read
    // fails instead of blocking when nothing is left.
    while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0)
        raised = true;
    if (!raised)
        return;
    // Set before the window closes, so that its closeEvent can already ask for it.
    terminationRequested_ = true;
    if (!mainWindow_) {
        quit();
        return;
    }
    // Another visible window must not keep the program alive once the main window has closed.
    if (mainWindow_->close())
        quit();
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        HandleException(e);
    } catch (...) {
        HandleUnknownException();
    }
    return false;
}

void TApplication::HandleException(const std::exception &e)
{
    // EAbort is the silent exception: it only unwinds.
    if (dynamic_cast<const EAbort *>(&e))
        return;
    if (const auto *ours = dynamic_cast<const Exception *>(&e))
        ShowException(ours->Message());
    else
        ShowException(QString::fromUtf8(e.what()));
}

void TApplication::HandleUnknownException()
{
    ShowException(QStringLiteral("Unknown exception"));
}

void TApplication::ShowException(const QString &message)
{
    // The box itself must not let anything escape either.
    try {
        CurrentUi().MessageBox(message, Title(), MsgButton::Ok, MsgIcon::Error);
    } catch (const std::exception &e) {
        qWarning("Exception while showing an exception: %s", e.what());
    } catch (...) {
        qWarning("Unknown exception while showing an exception");
    }
}
