#include "platform/rtl/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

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
    const QString home = qEnvironmentVariable("KILNAR_HOME");
    if (!home.isEmpty())
        return Created(Clean(home));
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
