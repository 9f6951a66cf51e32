#pragma once

// Running the independent tools the graphics tests check against (Python with fontTools, cjpeg and
// djpeg, ImageMagick). A missing tool fails the test: build.sh installs them all.

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

// The Debian interpreter first: its packages are the ones build.sh installs.
inline QString ToolPath(const QString& name)
{
    const QString system = QStringLiteral("/usr/bin/") + name;
    if (QFileInfo(system).isExecutable())
        return system;
    return QStandardPaths::findExecutable(name);
}

struct ToolResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolResult RunTool(const QString& name, const QStringList& args, const QByteArray& input = {})
{
    ToolResult r;
    const QString path = ToolPath(name);
    if (path.isEmpty()) {
        ADD_FAILURE() << name.toStdString() << " is not installed";
        return r;
    }
    QProcess p;
    p.start(path, args);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << name.toStdString() << " does not start";
        return r;
    }
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
