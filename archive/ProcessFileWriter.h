#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Produces a process file under its temporary name (TemporaryProcessPath) and puts it in place only
// when it is complete: Commit renames the finished file over the final name in one step, so a
// reader sees either the old file or the new one, and any failure leaves the old file as it was.
// A writer that is dropped without Commit removes its temporary file.
class ProcessFileWriter
{
public:
    explicit ProcessFileWriter(const QString &finalPath);
    ~ProcessFileWriter();
    ProcessFileWriter(const ProcessFileWriter &) = delete;
    ProcessFileWriter &operator=(const ProcessFileWriter &) = delete;

    QString FinalPath() const { return finalPath_; }
    QString TemporaryPath() const { return file_.fileName(); }

    // Creates (or empties) the temporary file.
    bool Open();
    bool Append(const QByteArray &bytes);
    // Closes the temporary file and renames it to the final name. On failure the temporary file is
    // removed and the final file is untouched.
    bool Commit();
    // Closes and removes the temporary file.
    void Abandon();

    QString ErrorString() const { return error_; }

private:
    QString finalPath_;
    QFile file_;
    QString error_;
};

// Writes a whole process file (header and samples) through a ProcessFileWriter.
bool WriteProcessFile(const QString &finalPath, const QByteArray &bytes, QString *error = nullptr);
