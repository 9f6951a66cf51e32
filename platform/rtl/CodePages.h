#pragma once

#include <QByteArray>
#include <QString>

// Single-byte legacy code pages at file and wire edges, converted with our own tables.
//
// Supported: Windows 1250, 1251, 1252, 1253, 1254, 1257 and DOS 437, 737, 775, 850, 852, 857, 866
// (the DOS pages beyond 437/850/866 are there so that every ANSI page has its OEM partner).
// Bytes 0x00-0x7F are ASCII in every page.
//
// Bytes a page leaves undefined: 0x80-0x9F decode to the C1 control of the same value (as Windows
// does), so such bytes survive a round trip; undefined bytes from 0xA0 up decode to U+FFFD.
// Encoding: a character the page cannot hold (U+FFFD included) becomes '?', one per code point.
// An unsupported page number is treated as 1252.

QString CodePageToUnicode(const QByteArray &bytes, int codePage);
QByteArray UnicodeToCodePage(const QString &text, int codePage);
bool IsSupportedCodePage(int codePage);

// The characters of text that the page cannot hold (each once, in the order they come); empty when
// the page keeps the whole text. A '?' of the text is kept; U+FFFD and lone surrogates are not.
QString CharactersOutsideCodePage(const QString &text, int codePage);

// The ANSI page of a desktop locale name ("de_DE.UTF-8", "sr_RS@latin", "C"), by its language:
// 1252 for German, French and the other Western European languages, 1250 for the Central European
// ones, 1253 Greek, 1254 Turkish, 1257 Baltic; 1251 for the Cyrillic languages, English, C, POSIX
// and any other.
int AnsiCodePageOfLocale(const QString &locale);
// The system ANSI page: the page that the environment variable KILNAR_ANSI_CODEPAGE names when it
// names a supported Windows page (125x; any other value is ignored), else the page of the
// character-type locale (LC_ALL, else LC_CTYPE, else LANG), else 1251.
int SystemAnsiCodePage();
// The DOS page that goes with the ANSI page: 1250->852, 1251->866, 1252->850, 1253->737,
// 1254->857, 1257->775.
int SystemOemCodePage();

QString AnsiToUnicode(const QByteArray &bytes);
// UTF-8 when the bytes are valid UTF-8, else the system ANSI page (texts of 8-bit writers); ansi
// tells which.
QString Utf8OrAnsiToUnicode(const QByteArray &bytes, bool *ansi = nullptr);
QByteArray UnicodeToAnsi(const QString &text);
QString OemToUnicode(const QByteArray &bytes);
QByteArray UnicodeToOem(const QString &text);
