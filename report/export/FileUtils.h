#pragma once

// Small file helpers of the export filters: folder removal, MIME types, file size, searching a
// stream, choosing a folder; and the path forms the zip writer works with.

#include <QByteArray>
#include <QString>

class TStream;

// Removes the folder with everything in it, read-only files and dot-files included. A link is
// removed, never followed. Failures are ignored; a missing folder is no error.
void DeleteFolder(const QString &folder);

// The MIME type of an extension given with its point, in any letter case (".PNG" -> "image/png"):
// the picture types first, then the system's MIME database; "" when it knows only
// "application/octet-stream" or nothing.
QString GetFileMIMEType(const QString &extension);

// The size of the named file in bytes (a link answers its target's); -1 when there is none.
qint64 GetFileSize(const QString &fileName);

// Position of the first occurrence of text at or after offset in the whole stream, or -1 (also
// for an empty text, an offset outside the stream or a read error). The stream's position is kept.
qint64 StreamSearch(TStream *stream, qint64 offset, const QByteArray &text);

// Lets the user choose a folder, starting at path; answers it, or path when cancelled, ending in
// "/" (an empty answer stays empty).
QString BrowseDialog(const QString &path, const QString &title);

// Absolute (against the working folder) and lexically normal: no ".", "..", or doubled "/".
// A trailing "/" is kept. Empty for an empty path.
QString ExpandPath(const QString &path);
// path with one "/" at its end; empty stays empty.
QString WithTrailingSlash(const QString &path);
