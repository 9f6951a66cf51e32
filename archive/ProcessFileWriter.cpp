#include "archive/ProcessFileWriter.h"

#include "archive/ArchiveFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

ProcessFileWriter::ProcessFileWriter(const QString &finalPath)
    : finalPath_(finalPath), file_(TemporaryProcessPath(finalPath))
{
}

ProcessFileWriter::~ProcessFileWriter()
{
    Abandon();
}

bool ProcessFileWriter::Open()
{
    error_.clear();
    file_.close();
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error_ = file_.errorString();
        return false;
    }
    return true;
}

bool ProcessFileWriter::Append(const QByteArray &bytes)
{
    if (!file_.isOpen()) {
        error_ = QStringLiteral("The file is not open");
        return false;
    }
    if (file_.write(bytes) != bytes.size()) {
        error_ = file_.errorString();
        return false;
    }
    return true;
}

bool ProcessFileWriter::Commit()
{
    if (!file_.isOpen()) {
        error_ = QStringLiteral("The file is not open");
        return false;
    }
    // The data must be on disk before the name points at it.
    bool ok = file_.flush() && ::fsync(file_.handle()) == 0;
    if (!ok)
        error_ = file_.errorString();
    file_.close();
    if (ok && file_.error() != QFileDevice::NoError) {
        ok = false;
        error_ = file_.errorString();
    }
    if (ok && std::rename(QFile::encodeName(file_.fileName()).constData(),
                          QFile::encodeName(finalPath_).constData())
            != 0) {
        ok = false;
        error_ = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!ok)
        file_.remove();
    return ok;
}

void ProcessFileWriter::Abandon()
{
    if (!file_.isOpen())
        return;
    file_.close();
    file_.remove();
}

bool WriteProcessFile(const QString &finalPath, const QByteArray &bytes, QString *error)
{
    ProcessFileWriter writer(finalPath);
    const bool ok = writer.Open() && writer.Append(bytes) && writer.Commit();
    if (!ok && error)
        *error = writer.ErrorString();
    return ok;
}
