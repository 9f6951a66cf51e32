#pragma once

// Whole files in tests: read back (empty when unreadable) and written anew.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/resource.h>

inline QByteArray ReadFileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under the folder with its bytes, and every folder as its name and '/' (hidden ones
// too): a run that must leave the folder as it was leaves the same map.
inline std::map<QString, QByteArray> FolderBytes(const QString &folder)
{
    std::map<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        if (it.fileInfo().isDir())
            entries[name + QLatin1Char('/')] = QByteArray();
        else
            entries[name] = ReadFileBytes(path);
    }
    return entries;
}

// Fails the test when the file cannot be written whole.
inline void WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}

// A disk that takes no more than `bytes` bytes into any file this process writes, while the object
// lives: a write beyond fails as on a full disk (EFBIG rather than ENOSPC, the same path in the
// writer). Works without privileges or a mounted file system; SIGXFSZ is ignored meanwhile.
class FullDisk
{
public:
    explicit FullDisk(rlim_t bytes = 0)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedSignal_);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    rlimit saved_{};
    void (*savedSignal_)(int) = SIG_DFL;
};

// Points TMPDIR at a fresh folder of its own while the object lives, so that a test counting the
// temporary files a run leaves sees only its own, never those of tests running beside it.
class PrivateTempFolder
{
public:
    PrivateTempFolder()
        : hadTmp_(qEnvironmentVariableIsSet("TMPDIR")), oldTmp_(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", dir_.path().toLocal8Bit());
    }
    ~PrivateTempFolder()
    {
        if (hadTmp_)
            qputenv("TMPDIR", oldTmp_);
        else
            qunsetenv("TMPDIR");
    }
    QString Path() const { return dir_.path(); }
    PrivateTempFolder(const PrivateTempFolder &) = delete;
    PrivateTempFolder &operator=(const PrivateTempFolder &) = delete;

private:
    QTemporaryDir dir_;
    bool hadTmp_;
    QByteArray oldTmp_;
};
