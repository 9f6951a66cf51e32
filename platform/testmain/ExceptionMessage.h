#pragma once

// The message of the exception of type E that a call raises, for comparing error texts; any
// other exception passes through to the test.

#include <QString>

inline const QString NoException = QStringLiteral("<no exception>");

template <typename E, typename F>
QString MessageOf(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return NoException;
}
