/*
 * Helpers for paths, files and streams that report failure through their results: -1 from the size
 * and search functions, an empty string from the path and MIME ones, nothing from the folder
 * removal. Paths are converted to the file system's byte encoding before they reach
 * std::filesystem or stat.
 */
#include "report/export/FileUtils.h"

#include <QFile>
#include <QMimeDatabase>

#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#include "platform/gui/Ui.h"
#include "platform/rtl/Streams.h"

namespace {

std::filesystem::path FsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

void DeleteFolder(const QString &folder)
{
    if (folder.isEmpty())
        return;
    // remove_all removes a link itself, not what it points to, and unlinks read-only files (the
    // folder's permissions decide, not the file's).
    std::error_code ignored;
    // The error_code overload keeps file system errors from being thrown.
    std::filesystem::remove_all(FsPath(folder), ignored);
}

QString GetFileMIMEType(const QString &extension)
{
    static const struct {
        const char *extension;
        const char *type;
    } pictures[] = {
        {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
        {".bmp", "image/bmp"}, {".emf", "image/emf"},  {".wmf", "image/wmf"},   {".tif", "image/tiff"},
        {".tiff", "image/tiff"},
    };
    const QString ext = extension.toLower();
    if (ext.isEmpty())
        return QString();
    for (const auto &p : pictures)
        if (ext == QLatin1String(p.extension))
            return QString::fromLatin1(p.type);
    const QMimeDatabase db;
    // MatchExtension looks at the name alone, so no such file has to exist.
    const QMimeType type = db.mimeTypeForFile(QStringLiteral("name") + ext, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QString();
    return type.name();
}

qint64 GetFileSize(const QString &fileName)
{
    struct stat st;
    if (fileName.isEmpty() || ::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return -1;
    return qint64(st.st_size);
}

qint64 StreamSearch(TStream *stream, qint64 offset, const QByteArray &text)
{
    if (text.isEmpty() || offset < 0)
        return -1;
    qint64 saved = -1;
    qint64 result = -1;
    try {
        saved = stream->Position();
        const qint64 size = stream->Size();
        if (offset < size) {
            // The whole stream is loaded, so the memory used follows its size, not the offset.
            // Searching "abcabc" for "bc" from offset 2 gives 4, counted from the start of the
            // stream.
            QByteArray data(size, '\0');
            stream->SetPosition(0);
            stream->ReadBuffer(data.data(), size);
            result = data.indexOf(text, offset);
        }
    } catch (const std::exception &) {
        result = -1;
    }
    // Runs after a failed read too; saved is still -1 if Position itself threw, and then there is
    // nothing to restore.
    if (saved >= 0) {
        try {
            stream->SetPosition(saved);
        } catch (const std::exception &) {
        }
    }
    return result;
}

QString BrowseDialog(const QString &path, const QString &title)
{
    QString chosen;
    if (!CurrentUi().FolderDialog(title, path, chosen))
        chosen = path;
    return WithTrailingSlash(chosen);
}

QString ExpandPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(FsPath(path), error);
    if (error)
        return QString();
    // lexically_normal works on the text without touching the disk, so the path need not exist and
    // links are not resolved: "/work/a/../b/" becomes "/work/b/" even if a is a link.
    return QFile::decodeName(QByteArray::fromStdString(absolute.lexically_normal().string()));
}

QString WithTrailingSlash(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}
