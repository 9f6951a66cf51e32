/*
 * Prints a QString in double quotes and a QStringList as such strings in braces, through the
 * PrintTo overloads GoogleTest looks up.
 */
#pragma once

// Qt values as text in GoogleTest messages.

#include <ostream>

#include <QString>
#include <QStringList>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            *os << ", ";
        PrintTo(list[i], os);
    }
    *os << '}';
}
