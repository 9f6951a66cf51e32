#pragma once

// The process-wide date and time forms from a desktop's regional settings (its LC_TIME locale),
// as the program takes them when it starts.

#include "platform/rtl/SysUtils.h"

class QLocale;

// The settings of a desktop whose regional date and time forms are the locale's: the English
// settings with the locale's date and time forms (converted to FormatDateTime's letters), their
// separators, its AM/PM texts and its month and day names. The C locale (also POSIX) gives
// day.month.year with "." and a 24-hour clock: "dd.mm.yy", "hh:nn", "hh:nn:ss".
TFormatSettings RegionalFormatSettings(const QLocale& locale);

// The locale of the desktop's date and time forms, chosen as the C library chooses its LC_TIME
// category: LC_ALL, else LC_TIME, else LANG; the C locale when none is set.
QLocale DesktopTimeLocale();

// A date or time form in Qt's letters (QLocale) in FormatDateTime's letters: the given separators
// become "/" and ":", other literal text is quoted, the time zone is dropped.
QString RtlDateTimeForm(const QString& qtForm, QChar dateSeparator, QChar timeSeparator);
