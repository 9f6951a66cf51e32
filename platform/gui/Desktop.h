#pragma once

// Opening a file with the desktop's own viewer for its type. Tests put a recorder in its place.

#include <QString>
#include <functional>

void DesktopOpenFile(const QString &path);

// Replaces the desktop for tests; an empty function restores it.
void SetDesktopOpenerForTesting(std::function<void(const QString &path)> opener);
