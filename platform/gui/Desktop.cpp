#include "platform/gui/Desktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
std::function<void(const QString &)> &Opener()
{
    static std::function<void(const QString &)> opener;
    return opener;
}
} // namespace

void DesktopOpenFile(const QString &path)
{
    if (Opener())
        Opener()(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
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
    Opener() = std::move(opener);
}
