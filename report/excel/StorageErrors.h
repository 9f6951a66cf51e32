#pragma once

#include "platform/rtl/ClassesErrors.h"

// Errors of the workbook writer's containers and streams.
KILNAR_EXCEPTION_CLASS(ENotImplemented, Exception)
KILNAR_EXCEPTION_CLASS(ENotSupportedException, Exception)

// Streams that cannot seek answer a seek as the class library's base stream does.
[[noreturn]] inline void SeekNotImplemented(const QString& className)
{
    throw EStreamError(QStringLiteral("%1.Seek not implemented").arg(className));
}
