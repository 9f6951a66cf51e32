#pragma once

#include <QString>

#include "platform/rtl/Exceptions.h"

// The run-time library's assertion. A failed condition raises EAssertionFailed whose message is the
// given text (or "Assertion failure") followed by the source file and line:
// "Index out of bounds (Arrays.cpp, line 42)". Checks stay on in every build type.
[[noreturn]] void AssertErrorHandler(const QString& message, const char* fileName, int lineNumber);

#define KILNAR_ASSERT(condition, message)                                                   \
    ((condition) ? void(0) : AssertErrorHandler(QStringLiteral(message), __FILE__, __LINE__))
