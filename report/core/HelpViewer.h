#pragma once

// The report library's help: a help file path, optionally followed by "::/" and a topic page,
// shown by whatever viewer the window layer installed. Without one nothing happens.

#include <QString>
#include <functional>

void frxDisplayHHTopic(const QString &text);

// Installed by the window layer at start; an empty function removes it.
void frxSetHelpViewer(std::function<void(const QString &text)> viewer);
