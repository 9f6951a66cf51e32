#include "platform/rtl/SafeSave.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/rtl/ClassesErrors.h"
#include "platform/rtl/Streams.h"

namespace {

QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Owns the temporary file until it has been renamed; on any other way out it is closed and removed.
class TemporaryFile
{
public:
    explicit TemporaryFile(const QString &target)
    {
        const QFileInfo info(target);
        const QString prefix = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".");
        // A fresh name each try; O_EXCL never takes over a file someone else made. The mode
        // leaves the umask its say, as for any other new file.
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            path_ = prefix + QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp");
            fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ < 0)
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(target, Reason(errno)));
    }
    ~TemporaryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.isEmpty())
            ::unlink(QFile::encodeName(path_).constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    int Handle() const { return fd_; }

    // Syncs and closes; raises EWriteError naming target when the data may not be on disk.
    void Finish(const QString &target)
    {
        int error = ::fsync(fd_) == 0 ? 0 : errno;
        const int closed = ::close(fd_);
        fd_ = -1;
        if (error == 0 && closed != 0)
            error = errno;
        if (error != 0)
            throw EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(target, Reason(error)));
    }

    void RenameTo(const QString &target)
    {
        if (std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(target).constData()) != 0)
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(target, Reason(errno)));
        path_.clear();
    }

private:
    QString path_;
    int fd_ = -1;
};

} // namespace

void SaveFileSafely(const QString &path, const std::function<void(TStream *stream)> &write)
{
    TemporaryFile file(path);
    THandleStream stream(file.Handle());
    write(&stream);
    file.Finish(path);
    file.RenameTo(path);
}
