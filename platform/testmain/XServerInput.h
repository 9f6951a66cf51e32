#pragma once

// Input through the X server itself (xdotool), as a person's keyboard and mouse give it, for the
// tests that run under Xvfb on the xcb platform. The event loop goes on while xdotool runs.

#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace xinput {

inline bool Xdotool(const QStringList &args)
{
    QProcess run;
    run.start(QStringLiteral("xdotool"), args);
    if (!run.waitForStarted(5000))
        return false;
    if (!QTest::qWaitFor([&] { return run.state() == QProcess::NotRunning; }, 10000))
        return false;
    return run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

// Keys by their X names ("Tab", "alt+f", "Return"), one after the other.
inline bool Keys(const QStringList &names)
{
    return Xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} + names);
}

// The pointer to the point of the widget (in its coordinates), then one click of the button.
inline bool ClickAt(const QWidget *widget, QPoint at, int button = 1)
{
    const QPoint global = widget->mapToGlobal(at);
    return Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                    QString::number(global.y()), QStringLiteral("click"), QString::number(button)});
}

// The window raised and given the keyboard (by the window manager where one runs).
inline bool Activate(const QWidget *window)
{
    return Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId())}) &&
           QTest::qWaitFor([&] { return window->isActiveWindow(); }, 5000);
}

// The keyboard to the window without a window manager.
inline bool Focus(const QWidget *window)
{
    return Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window->winId())}) &&
           QTest::qWaitFor([&] { return window->isActiveWindow(); }, 5000);
}

} // namespace xinput
