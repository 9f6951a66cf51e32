#pragma once

// Opening a file with the desktop's own viewer for its type, or a web or mail link with the
// desktop's handler. Tests put a recorder in its place.

#include <QString>
#include <functional>

// False when no program could be started for it (no viewer installed).
bool DesktopOpenFile(const QString &path);
// An absolute URL ("https://...", "mailto:...", "file:///...").
void DesktopOpenUrl(const QString &url);

// Replaces the desktop for tests (it receives the path or the URL); an empty function restores it.
void SetDesktopOpenerForTesting(std::function<void(const QString &path)> opener);
// The same with a desktop that answers whether a viewer took the file.
void SetDesktopViewerForTesting(std::function<bool(const QString &path)> viewer);
