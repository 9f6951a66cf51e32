#pragma once

// A small real file system of a test's own: an image made by mkfs (ext2, or vfat, which makes no
// unnamed temporary files), loop-mounted at a unique folder under /tmp while the object lives; or
// one of the file systems of USB sticks as Linux often mounts them, through FUSE ("exfat",
// "fusefat", "ntfs": no unnamed temporary files, no renameat2 flags, and on FAT and exFAT no hard
// links).
// Mounting needs root; without it the test
// is skipped (CI runs as root, where any failure to mount fails the test). The mount is made in a
// mount namespace of this process's own, so that it goes with the process even when a test
// crashes; the image is removed as soon as it is mounted.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/rtl/SafeFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

class SmallFileSystem
{
public:
    // type: "ext2", "vfat", "exfat", "fusefat" or "ntfs"; size in KiB.
    SmallFileSystem(const QString &type, int kilobytes)
    {
        if (::geteuid() != 0) {
            skipReason_ = "mounting a file system image needs root";
            return;
        }
        // A namespace of its own, whose mounts nobody else sees or shares.
        static const bool privateMounts = ::unshare(CLONE_NEWNS) == 0
                                          && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!privateMounts) {
            error_ = QStringLiteral("no mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        QByteArray image = "/dev/shm/kilnar-fs-XXXXXX";
        const int fd = ::mkstemp(image.data());
        QByteArray mountPoint = "/tmp/kilnar-fs-XXXXXX";
        if (fd < 0 || !::mkdtemp(mountPoint.data())) {
            error_ = QStringLiteral("cannot make the image or the mount point");
            return;
        }
        ::close(fd);
        const QString imagePath = QString::fromLocal8Bit(image);
        mountPoint_ = QString::fromLocal8Bit(mountPoint);
        const bool made = ::truncate(image.constData(), off_t(kilobytes) * 1024) == 0 && Make(type, imagePath)
                          && Mount(type, imagePath);
        ::unlink(image.constData());
        mounted_ = made;
        if (made && type != QLatin1String("ext2") && type != QLatin1String("vfat"))
            WatchDaemon();
        if (!made)
            ::rmdir(mountPoint.constData());
    }
    ~SmallFileSystem()
    {
        if (!mounted_)
            return;
        Unfill();
        ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
        ::rmdir(QFile::encodeName(mountPoint_).constData());
        if (watch_ > 0) {
            ::close(watchPipe_);
            ::waitpid(watch_, nullptr, 0);
        }
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // Whether the kernel knows the type at all (some have no FAT).
    static bool KernelHas(const QString &type)
    {
        QFile list(QStringLiteral("/proc/filesystems"));
        return list.open(QIODevice::ReadOnly) && list.readAll().contains(QByteArray("\t") + type.toLatin1() + '\n');
    }

    // Skips the test where no file system can be mounted, fails it where mounting went wrong.
    bool Ready() const
    {
        if (mounted_)
            return true;
        if (*skipReason_)
            return false;
        ADD_FAILURE() << "cannot mount a small file system: " << error_.toStdString();
        return false;
    }
    const char *SkipReason() const { return skipReason_; }
    QString Path() const { return mountPoint_; }
    QString FilePath(const QString &name) const { return mountPoint_ + QLatin1Char('/') + name; }

    // Takes every free block: the disk is full until Unfill.
    void Fill()
    {
        const QByteArray filler = QFile::encodeName(FilePath(QStringLiteral(".filler")));
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        static const QByteArray block(4096, 'f');
        for (qint64 chunk = block.size(); chunk > 0;) {
            if (::write(fd, block.constData(), size_t(chunk)) < 0)
                chunk = errno == ENOSPC ? chunk / 2 : 0;
        }
        ::fsync(fd);
        ::close(fd);
        filled_ = true;
    }
    void Unfill()
    {
        if (filled_)
            ::unlink(QFile::encodeName(FilePath(QStringLiteral(".filler"))).constData());
        filled_ = false;
    }
    // Free bytes as the file system tells them.
    qint64 FreeBytes() const
    {
        struct statvfs st;
        return ::statvfs(QFile::encodeName(mountPoint_).constData(), &st) == 0 ? qint64(st.f_bavail) * qint64(st.f_frsize) : -1;
    }

private:
    // A FUSE file system's daemon lives in this process's mount namespace, which its mount keeps:
    // a test that dies without unmounting would leave both for good. A child unmounts once this
    // process (and every child it forked) is gone, which it sees as the end of a pipe.
    void WatchDaemon()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        const QByteArray mountPoint = QFile::encodeName(mountPoint_);
        watch_ = ::fork();
        if (watch_ == 0) {
            ::close(ends[1]);
            char c;
            while (::read(ends[0], &c, 1) != 0 && errno == EINTR) {
            }
            ::umount2(mountPoint.constData(), MNT_DETACH);
            ::_exit(0);
        }
        ::close(ends[0]);
        watchPipe_ = ends[1];
    }
    bool Make(const QString &type, const QString &image)
    {
        if (type == QLatin1String("ext2")) // no blocks kept for root: the test fills every one
            return Run(QStringLiteral("mkfs.ext2"), {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("0"),
                                                     QStringLiteral("-b"), QStringLiteral("1024"), image});
        if (type == QLatin1String("exfat"))
            return Run(QStringLiteral("mkfs.exfat"), {image});
        if (type == QLatin1String("ntfs"))
            return Run(QStringLiteral("mkntfs"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-Q"), image});
        return Run(QStringLiteral("mkfs.vfat"), {image});
    }
    bool Mount(const QString &type, const QString &image)
    {
        if (type == QLatin1String("exfat")) // a block device: a loop device, freed at the unmount
            return Run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("exfat-fuse"), QStringLiteral("-o"),
                                                 QStringLiteral("loop"), image, mountPoint_});
        if (type == QLatin1String("ntfs"))
            return Run(QStringLiteral("ntfs-3g"), {image, mountPoint_});
        if (type == QLatin1String("fusefat"))
            return Run(QStringLiteral("fusefat"), {QStringLiteral("-o"), QStringLiteral("rw+"), image, mountPoint_});
        return Run(QStringLiteral("mount"), {QStringLiteral("-t"), type, QStringLiteral("-o"), QStringLiteral("loop"), image,
                                             mountPoint_});
    }
    bool Run(const QString &program, const QStringList &args)
    {
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(program, args);
        if (!run.waitForFinished(60000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
            error_ = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
                     + QString::fromLocal8Bit(run.readAll()) + run.errorString();
            return false;
        }
        return true;
    }

    QString mountPoint_;
    pid_t watch_ = -1;
    int watchPipe_ = -1;
    bool mounted_ = false;
    bool filled_ = false;
    const char *skipReason_ = "";
    QString error_;
};

// A folder whose file system makes no unnamed temporary files: a small FAT where the kernel has
// FAT; elsewhere a usual folder, the writers making no unnamed files while the object lives.
class FolderWithoutUnnamedFiles
{
public:
    FolderWithoutUnnamedFiles()
    {
        if (SmallFileSystem::KernelHas(QStringLiteral("vfat"))) {
            fat_ = std::make_unique<SmallFileSystem>(QStringLiteral("vfat"), 8192);
        } else {
            SafeFileFault named;
            named.noUnnamedFiles = true;
            named_ = std::make_unique<ScopedSafeFileFault>(named);
        }
    }
    bool Ready() const { return !fat_ || fat_->Ready(); }
    const char *SkipReason() const { return fat_ ? fat_->SkipReason() : ""; }
    QString Path() const { return fat_ ? fat_->Path() : plain_.path(); }
    QString FilePath(const QString &name) const { return Path() + QLatin1Char('/') + name; }

private:
    std::unique_ptr<SmallFileSystem> fat_;
    QTemporaryDir plain_;
    std::unique_ptr<ScopedSafeFileFault> named_;
};

// Skips the test when the file system cannot be had here, as above.
#define REQUIRE_SMALL_FILE_SYSTEM(fs)                  \
    do {                                               \
        if (!(fs).Ready()) {                           \
            if (*(fs).SkipReason())                    \
                GTEST_SKIP() << (fs).SkipReason();     \
            return;                                    \
        }                                              \
    } while (false)
