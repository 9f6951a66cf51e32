#pragma once

// Opening a file with the desktop's own viewer for its type, or a web or mail link with the
// desktop's handler. Tests put a recorder in its place.

#include <QString>
#include <functional>

void DesktopOpenFile(const QString &path);
// An absolute URL ("https://...", "mailto:...", "file:///...").
void DesktopOpenUrl(const QString &url);

// Replaces the desktop for tests (it receives the path or the URL); an empty function restores it.
void SetDesktopOpenerForTesting(std::function<void(const QString &path)> opener);
