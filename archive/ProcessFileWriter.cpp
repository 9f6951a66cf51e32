#include "archive/ProcessFileWriter.h"

#include "archive/ArchiveFiles.h"

ProcessFileWriter::ProcessFileWriter(const QString &finalPath)
    : SafeFileWriter(finalPath, TemporaryProcessPath(finalPath))
{
}

bool WriteProcessFile(const QString &finalPath, const QByteArray &bytes, QString *error)
{
    ProcessFileWriter writer(finalPath);
    return WriteWholeFile(writer, bytes, error);
}
