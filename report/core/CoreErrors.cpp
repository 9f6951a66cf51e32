#include "report/core/CoreErrors.h"

void RaiseListIndexError(qint64 index)
{
    throw ECoreError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

void RaiseConvertError(const QString &message)
{
    throw ECoreError(message);
}

void RaiseGeneralError(const QString &message)
{
    throw ECoreError(message);
}

void RaiseStreamError(const QString &message)
{
    throw ECoreError(message);
}
