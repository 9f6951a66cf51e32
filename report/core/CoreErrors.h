#pragma once

#include <QString>

#include <stdexcept>

// The reader's one error: every structural fault of a document.
class TfrxInvalidXMLException : public std::runtime_error
{
public:
    TfrxInvalidXMLException() : std::runtime_error("Invalid file format") {}
    QString Message() const { return QString::fromUtf8(what()); }
};

class ECoreError : public std::runtime_error
{
public:
    explicit ECoreError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromUtf8(what()); }
};

// The run-time library's errors, raised where the class library would raise them.
[[noreturn]] void RaiseListIndexError(qint64 index);
[[noreturn]] void RaiseConvertError(const QString &message);
[[noreturn]] void RaiseGeneralError(const QString &message);
[[noreturn]] void RaiseStreamError(const QString &message);
