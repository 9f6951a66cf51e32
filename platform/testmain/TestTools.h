#pragma once

// Other programs as independent checks in tests: found on the PATH, run with input bytes.

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// The tool's path; empty when it is not installed.
inline QString Tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Runs a tool with input bytes; answers its output, fails the test when it fails.
inline QByteArray RunTool(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(300000);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

struct ToolRun {
    int exitCode = -1; // -1 when the tool crashed or did not finish
    QByteArray out;
    QByteArray err;
};

// Runs a tool and answers its exit code and both outputs, for tests that judge them themselves
// (an exit code by design, warnings on either channel).
inline ToolRun RunToolCaptured(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(300000);
    return {finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}
