/*
 * Keeps a UTF-8 copy so what()'s pointer lasts with the error.
 */
#include "script/ScriptErrors.h"

EfsError::EfsError(const QString& message)
    : FMessage(message), FUtf8(message.toUtf8())
{
}
