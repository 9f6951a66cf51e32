/*
 * Throws the core's run-time errors: a failed conversion as EConvertError, the rest as plain
 * Exception, told apart by message alone.
 */
#include "report/core/CoreErrors.h"

void RaiseListIndexError(qint64 index)
{
    throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
}

void RaiseConvertError(const QString &message)
{
    throw EConvertError(message);
}

void RaiseGeneralError(const QString &message)
{
    throw Exception(message);
}

void RaiseStreamError(const QString &message)
{
    throw Exception(message);
}
