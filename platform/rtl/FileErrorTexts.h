#pragma once

#include <QString>

// The texts of the file errors the run-time layer raises ("Cannot create file ..."), which reach
// the user in export and save messages. English until the program's language table replaces them.
enum class FileErrorKind { Create, Open, Write };

// The message for a file and the system's reason: the text of the kind with "%s" for the path,
// then "%s" for the reason.
QString FileErrorText(FileErrorKind kind, const QString &path, const QString &reason);

// Replaces the text of a kind ("%s" for the path, then "%s" for the reason); an empty text puts
// the English one back.
void SetFileErrorFormat(FileErrorKind kind, const QString &format);
