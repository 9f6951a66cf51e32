#pragma once

// Other programs as independent checks in tests: found on the PATH, run with input bytes.

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char **environ;
#endif

// The tool's path; empty when it is not installed.
inline QString Tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

struct ToolRun {
    int exitCode = -1; // -1 when the tool crashed or did not finish
    QByteArray out;
    QByteArray err;
};

#if defined(__SANITIZE_THREAD__)
// Under ThreadSanitizer a tool is started with posix_spawn instead of QProcess. Qt starts a child
// with clone() sharing the parent's memory until the exec; the sanitizer treats every clone as a
// fork and updates the calling thread's state in the child as well as in the parent, after which
// it no longer sees that thread's locks and reports races in later worker threads that are none.
inline ToolRun SpawnTool(const QString &program, const QStringList &args, const QByteArray &input)
{
    ToolRun run;
    int pipes[3][2];
    for (auto &p : pipes)
        if (pipe2(p, O_CLOEXEC) != 0)
            return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[0][0], 0);
    posix_spawn_file_actions_adddup2(&actions, pipes[1][1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipes[2][1], 2);
    std::vector<QByteArray> words{program.toLocal8Bit()};
    for (const QString &a : args)
        words.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipes[0][0]);
    close(pipes[1][1]);
    close(pipes[2][1]);
    int inFd = pipes[0][1];
    qsizetype written = 0;
    if (started != 0 || input.isEmpty()) {
        close(inFd);
        inFd = -1;
    } else {
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    QByteArray *sinks[2] = {&run.out, &run.err};
    int open = 2;
    pollfd fds[3] = {{pipes[1][0], POLLIN, 0}, {pipes[2][0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    while (open > 0 || inFd >= 0) {
        if (poll(fds, 3, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i)
            if (fds[i].fd >= 0 && fds[i].revents) {
                char buffer[65536];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, n);
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        if (inFd >= 0 && fds[2].revents) {
            const ssize_t n = write(inFd, input.constData() + written, size_t(input.size() - written));
            if (n < 0 && errno == EAGAIN)
                continue;
            written += n > 0 ? n : 0;
            if (n <= 0 || written == input.size()) {
                close(inFd);
                inFd = fds[2].fd = -1;
            }
        }
    }
    int status = 0;
    if (started == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}
#endif

// Runs a tool with input bytes; answers its output, fails the test when it fails. The tools of the
// tests are waited for half an hour, a bound that only a hang reaches, however loaded the machine.
inline QByteArray RunTool(const QString &program, const QStringList &args, const QByteArray &input = {})
{
#if defined(__SANITIZE_THREAD__)
    const ToolRun run = SpawnTool(program, args, input);
    EXPECT_EQ(run.exitCode, 0) << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                               << run.err.toStdString();
    return run.out;
#endif
    QProcess process;
    process.start(program, args);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30 * 60 * 1000);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Runs a tool and answers its exit code and both outputs, for tests that judge them themselves
// (an exit code by design, warnings on either channel).
inline ToolRun RunToolCaptured(const QString &program, const QStringList &args)
{
#if defined(__SANITIZE_THREAD__)
    return SpawnTool(program, args, {});
#endif
    QProcess process;
    process.start(program, args);
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(30 * 60 * 1000);
    return {finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}
