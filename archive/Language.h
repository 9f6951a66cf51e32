#pragma once

#include <QString>

// The language of every user-visible text: 0 Russian, 1 English, 2 German, 3 French.
// One process-wide value, set by the language commands.
extern int LanguageIndex;

// The text of the current language from a group of four (Russian, English, German, French).
// An index outside 0..3 picks Russian.
QString PickText(const char *ru, const char *en, const char *de, const char *fr);

// A path or name as messages show it: in double quotation marks.
QString Quoted(const QString &text);

// "Error writing file" and the path in quotation marks: the report of a file the disk refused,
// followed by the system's reason when there is one.
QString WritingErrorText(const QString &path, const QString &reason = QString());

// A message followed by the system's reason for it (". " between them); the message alone when
// there is no reason.
QString WithReason(const QString &text, const QString &reason);
