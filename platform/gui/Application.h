#pragma once

#include <exception>
#include <memory>

#include <QApplication>
#include <QPointer>
#include <QTranslator>
#include <QWidget>

class QFont;
class QLocale;

// The application title: the caption of message boxes and of the main window. Kept apart from
// Qt's display name, which the window system would append to every window's caption. The
// program's file name until set.
QString ApplicationTitle();
void SetApplicationTitle(const QString &title);

class QSocketNotifier;

// Qt's own texts (the standard buttons of message boxes, the file dialogs) in the desktop's
// language, as the system dialogs follow the system's language. Returns the installed translator
// (removed again when it is destroyed), or nullptr when Qt has no translation for that language.
std::unique_ptr<QTranslator> InstallQtTranslations(const QLocale &locale);
// Qt's own texts from now on in the language of the locale, in place of those set before (the
// application object starts with the desktop's language; the program sets its own language);
// Qt's English where Qt has no translation.
void UseQtTranslations(const QLocale &locale);

// The font the windows are laid out for: the metrics of the Windows dialog font (8 points at 96
// dots per inch, 11 pixels high) in Liberation Sans, whose widths are those of the dialog font's
// outline face. Sizes in pixels, as the windows' geometry is.
QFont DialogFont();

// The application object. Every window uses DialogFont, whatever the desktop's font, and is kept
// wide enough for its caption (KeepCaptionsWhole). No exception leaves an event handler: notify
// catches it, shows its message in an error box captioned with the application title (EAbort only
// unwinds), and the event loop goes on.
// Once a main window is set, SIGTERM and SIGINT close it as if the user had closed it, so its
// closeEvent runs (settings are written) and the program ends normally.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    // The running instance, or nullptr when the application object is a plain QApplication.
    static TApplication *Instance();

    // The application title (the display name; the program's file name until set).
    QString Title() const;
    void SetTitle(const QString &title);

    // The window SIGTERM and SIGINT close. nullptr gives the signals their default action back.
    void SetMainWindow(QWidget *window);
    QWidget *MainWindow() const { return mainWindow_; }
    // True once SIGTERM or SIGINT asked the program to end: whatever closes now must not wait for
    // the user (no modal box); it tells what it could not do on standard error instead.
    bool TerminationRequested() const { return terminationRequested_; }

    bool notify(QObject *receiver, QEvent *event) override;

    // The exception box (none for EAbort); also for start-up code outside the event loop.
    void HandleException(const std::exception &e);
    void HandleUnknownException();
    void ShowException(const QString &message);

private:
    void InstallSignalHandlers();
    void RestoreSignalHandlers();
    void OnTerminationSignal();

    QPointer<QWidget> mainWindow_;
    QSocketNotifier *signalNotifier_ = nullptr;
    bool handlersInstalled_ = false;
    bool terminationRequested_ = false;
};
