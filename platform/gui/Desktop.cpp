/*
 * Sends a file or URL to Qt's desktop services unless a replacement function is set; the functions
 * share that one slot, and the setter called last wins.
 */
#include "platform/gui/Desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
std::function<bool(const QString &)> &Opener()
{
    static std::function<bool(const QString &)> opener;
    return opener;
}
} // namespace

bool DesktopOpenFile(const QString &path)
{
    if (Opener())
        return Opener()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void DesktopOpenUrl(const QString &url)
{
    if (Opener())
        Opener()(url);
    else
        QDesktopServices::openUrl(QUrl(url));
}

void SetDesktopOpenerForTesting(std::function<void(const QString &path)> opener)
{
    // Wrapping an empty function would give a lambda that counts as set and throws when called, so
    // the slot is cleared instead.
    if (!opener) {
        Opener() = nullptr;
        return;
    }
    Opener() = [opener = std::move(opener)](const QString &path) {
        opener(path);
        return true;
    };
}

void SetDesktopViewerForTesting(std::function<bool(const QString &path)> viewer)
{
    Opener() = std::move(viewer);
}
