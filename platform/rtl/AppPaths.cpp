#include "platform/rtl/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex overridesMutex;
QString appDirOverride;
QString exeDirOverride;

QString Override(const QString &value)
{
    std::lock_guard lock(overridesMutex);
    return value;
}

QString Clean(const QString &dir)
{
    return QDir::cleanPath(QDir(dir).absolutePath());
}

QString Created(const QString &dir)
{
    QDir().mkpath(dir);
    return dir;
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback under $HOME.
QString XdgDir(const char *variable, const char *fallback)
{
    const QString value = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(value))
        return Clean(value);
    return Clean(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback));
}

// Makes the folder and its missing parents, by bytes.
void MakeFolders(const QByteArray &path)
{
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0777);
    ::mkdir(path.constData(), 0777);
}

// The folder KILNAR_HOME names, by its bytes as they are. Bytes that are no text in the locale's
// encoding cannot be held in a path of ours (they would name another folder), so such a folder is
// reached through a descriptor of it that stays open while the program runs.
QString HomeFolder()
{
    const QByteArray bytes = qgetenv("KILNAR_HOME");
    const QString text = QFile::decodeName(bytes);
    if (bytes.isEmpty() || QFile::encodeName(text) == bytes)
        return text.isEmpty() ? QString() : Created(Clean(text));
    static std::mutex lock;
    static QHash<QByteArray, int> opened;
    const std::lock_guard guard(lock);
    int fd = opened.value(bytes, -1);
    if (fd < 0) {
        MakeFolders(bytes);
        fd = ::open(bytes.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return Clean(text);
        opened.insert(bytes, fd);
    }
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

} // namespace

QString ExecutableDir()
{
    const QString forced = Override(exeDirOverride);
    if (!forced.isEmpty())
        return Clean(forced);
    if (QCoreApplication::instance())
        return Clean(QCoreApplication::applicationDirPath());
    return Clean(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath() + QStringLiteral("/.."));
}

void SetExecutableDirForTesting(const QString &dir)
{
    std::lock_guard lock(overridesMutex);
    exeDirOverride = dir;
}

QString AppDir()
{
    const QString forced = Override(appDirOverride);
    if (!forced.isEmpty())
        return Created(Clean(forced));
    const QString home = HomeFolder();
    if (!home.isEmpty())
        return home;
    const QString exeDir = ExecutableDir();
    const QFileInfo exeInfo(exeDir);
    if (exeInfo.isDir() && exeInfo.isWritable())
        return exeDir;
    return Created(XdgDir("XDG_DATA_HOME", ".local/share") + QStringLiteral("/kilnar"));
}

void SetAppDirForTesting(const QString &dir)
{
    std::lock_guard lock(overridesMutex);
    appDirOverride = dir;
}

QString FindDataFile(const QString &relativePath)
{
    QString relative = relativePath;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.isEmpty())
        return QString();
    const QString exeDir = ExecutableDir();
    for (const QString &base : {exeDir, exeDir + QStringLiteral("/../share/kilnar")}) {
        const QString candidate = QDir::cleanPath(base + QLatin1Char('/') + relative);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

QString SettingsStoreDir()
{
    return Created(XdgDir("XDG_CONFIG_HOME", ".config") + QStringLiteral("/kilnar"));
}
