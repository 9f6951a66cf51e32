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

// The system ANSI page: 1251 unless the environment variable KILNAR_ANSI_CODEPAGE names another
// supported Windows page (125x); any other value is ignored.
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
