#pragma once

// Edit masks: the text a masked edit would show for a value.
//
// A mask has up to three fields separated by ";": the mask itself, whether the value holds the
// mask's literal characters ("0" first: it does not; anything else or no field: it does) and the
// blank character (not used here: missing characters become blanks).
//
// Mask characters, each standing for one character of the value (which is not validated):
// L l (letter), A a (letter or digit), C c (any), 0 9 (digit), # (digit or sign); upper case
// marks a required, lower case an optional position. Directives, which stand for no character:
// "!" (the value fills the mask from its end: missing characters become leading blanks, surplus
// ones are dropped at the front), ">" "<" "<>" (case switches of a masked edit's typing; the value
// keeps its case). "\" makes the next character a literal; "/" and ":" are the locale's date and
// time separators; "_" is a blank; every other character is a literal.
//
// Without literals in the value, its characters fill the mask positions in order and the literals
// are inserted. With literals, the value is cut at each literal of the mask (its first occurrence
// in what remains), and each piece fills the positions before that literal.

#include "platform/rtl/SysUtils.h"

QString FormatMaskText(const QString& editMask, const QString& value);
QString FormatMaskText(const QString& editMask, const QString& value, const TFormatSettings& fs);
