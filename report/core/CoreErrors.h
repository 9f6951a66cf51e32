#pragma once

#include "platform/rtl/Exceptions.h"

// The reader's one error: every structural fault of a document.
class TfrxInvalidXMLException : public Exception
{
public:
    TfrxInvalidXMLException() : Exception(QStringLiteral("Invalid file format")) {}
    QString ClassName() const override { return QStringLiteral("TfrxInvalidXMLException"); }
};

// The run-time library's errors, raised where the class library would raise them.
[[noreturn]] void RaiseListIndexError(qint64 index);
[[noreturn]] void RaiseConvertError(const QString &message);
[[noreturn]] void RaiseGeneralError(const QString &message);
[[noreturn]] void RaiseStreamError(const QString &message);
