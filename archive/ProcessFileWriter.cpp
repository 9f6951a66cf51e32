#include "archive/ProcessFileWriter.h"

#include "archive/ArchiveFiles.h"

ProcessFileWriter::ProcessFileWriter(const QString &finalPath)
    : SafeFileWriter(finalPath, TemporaryProcessPath(finalPath))
{
    // Data is the user's folder: a link or anything else there in place of a file stays as it is.
    SetRegularFileOnly();
    // What a writer killed before it was done left goes before the next process is written.
    SetLeftovers(TemporaryProcessNames());
}

bool WriteProcessFile(const QString &finalPath, const QByteArray &bytes, QString *error)
{
    ProcessFileWriter writer(finalPath);
    return WriteWholeFile(writer, bytes, error);
}
