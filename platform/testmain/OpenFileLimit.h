#pragma once

// A test's body run under a low limit of open files, in a child process of its own so that the
// limit (soft and hard) does not outlive it.

#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The body's answer (its child's exit code); 2 when the limit cannot be set, -1 when the child did
// not end by itself (a crash, or its alarm after two minutes).
inline int RunUnderOpenFileLimit(rlim_t limit, const std::function<int()> &body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        ::alarm(120);
        const struct rlimit low = {limit, limit};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
            ::_exit(2);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
