#pragma once

// A headless office for a batch of interop checks: listening on a named pipe (for
// KILNAR_SOFFICE_CONNECT and UNO clients), with a private profile, in a process group of its own
// that is killed when the object goes, whatever way the test ends.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <csignal>
#include <unistd.h>

class PipeOffice
{
public:
    PipeOffice(const QString &pipe, const QString &profileDir,
               const QString &program = QStringLiteral("/usr/lib/libreoffice/program/soffice"))
    {
        process_.setProgram(program);
        process_.setArguments({QStringLiteral("--headless"), QStringLiteral("--invisible"), QStringLiteral("--norestore"),
                               QStringLiteral("--nologo"), QStringLiteral("--nodefault"),
                               QStringLiteral("--accept=pipe,name=%1;urp;").arg(pipe),
                               QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profileDir).toString()});
        process_.setChildProcessModifier([] { ::setsid(); });
        process_.start();
        if (process_.waitForStarted(10000))
            group_ = process_.processId();
    }
    ~PipeOffice()
    {
        if (group_ > 0)
            ::kill(pid_t(-group_), SIGKILL);
        process_.waitForFinished(5000);
    }
    PipeOffice(const PipeOffice &) = delete;
    PipeOffice &operator=(const PipeOffice &) = delete;

    bool Started() const { return group_ > 0; }
    // The process group (the office's own id).
    qint64 Group() const { return group_; }
    QProcess &Process() { return process_; }

private:
    QProcess process_;
    qint64 group_ = 0;
};
