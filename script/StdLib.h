#pragma once

// The standard functions of scripts: conversions, formatting, dates, texts, arithmetic and a few
// others, registered by the standard module into every scope, then the variant type-code
// constants.

#include <QString>
#include <functional>

class TfsScript;

// Registers the functions (each under its category) and the variant type-code constants.
void fsAddStandardFunctions(TfsScript* script);

// What ShowMessage calls with the text to show. The script library has no windows: the program
// installs a handler that opens a message box; an empty handler puts back the default, which
// raises because no one could see the message.
using TfsShowMessageHandler = std::function<void(const QString& text)>;
void fsSetShowMessageHandler(TfsShowMessageHandler handler);
