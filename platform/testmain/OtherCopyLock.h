#pragma once

// Another copy of the program holding the lock of a folder's settings writes (FolderLock), as one
// whose write is slow or that is stopped in a debugger: a child process takes the lock and keeps
// it until Release or the object's end.

#include <QString>

#include <gtest/gtest.h>

#include "platform/rtl/SafeFiles.h"

#include <sys/wait.h>
#include <unistd.h>

class OtherCopyLock
{
public:
    explicit OtherCopyLock(const QString &folder)
    {
        int held[2];
        if (::pipe(held) != 0 || ::pipe(release_) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        child_ = ::fork();
        if (child_ == 0) {
            const FolderLock lock(folder, -1);
            char byte = lock.Held() ? 'y' : 'n';
            (void)!::write(held[1], &byte, 1);
            (void)!::read(release_[0], &byte, 1);
            ::_exit(0);
        }
        char byte = 0;
        held_ = child_ > 0 && ::read(held[0], &byte, 1) == 1 && byte == 'y';
        ::close(held[0]);
        ::close(held[1]);
        if (!held_)
            ADD_FAILURE() << "the other copy could not take the lock of " << folder.toStdString();
    }
    ~OtherCopyLock() { Release(); }
    OtherCopyLock(const OtherCopyLock &) = delete;
    OtherCopyLock &operator=(const OtherCopyLock &) = delete;

    bool Held() const { return held_; }
    void Release()
    {
        if (child_ <= 0)
            return;
        (void)!::write(release_[1], "x", 1);
        int status = 0;
        ::waitpid(child_, &status, 0);
        ::close(release_[0]);
        ::close(release_[1]);
        child_ = -1;
        held_ = false;
    }

private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};
