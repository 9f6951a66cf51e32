#pragma once

#include <QString>

// Shows a file an export wrote with the desktop's viewer for its type. Where no program can be
// started for it, the user is told so and where the file is: the file stays written either way.
void frxOpenExportedFile(const QString &path);
