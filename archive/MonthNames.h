#pragma once

#include <QString>

// Month names of the long start text, one table per language (Russian in the genitive).
// month 1..12; anything outside gives an empty text, a language outside 0..3 Russian.
QString MonthName(int language, int month);
