/*
 * Turns a failed assertion into an exception whose text names the source file without its folders:
 * /src/rtl/Arrays.cpp is shown as Arrays.cpp.
 */
#include "platform/rtl/Assert.h"

#include <cstring>

void AssertErrorHandler(const QString& message, const char* fileName, int lineNumber)
{
    const char* slash = std::strrchr(fileName, '/');
    const QString file = QString::fromUtf8(slash ? slash + 1 : fileName);
    const QString text = message.isEmpty() ? QStringLiteral("Assertion failure") : message;
    throw EAssertionFailed(QStringLiteral("%1 (%2, line %3)").arg(text, file).arg(lineNumber));
}
