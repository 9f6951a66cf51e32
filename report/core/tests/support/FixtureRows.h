#pragma once

// The field values of the engine fixtures' rows, by 0-based row: shared by the engine tests and by
// the prepared pages' tests, which run the same fixtures through their store.

#include <QString>

#include <iterator>

#include "platform/rtl/Variant.h"

namespace support {

// The list fixture: row number, a time of day, four temperatures and a pressure.
inline Variant ListRowValue(int r, const QString &name)
{
    if (name == u"No")
        return r + 1;
    if (name == u"At")
        return QStringLiteral("%1:%2").arg(r / 60, 2, 10, QChar(u'0')).arg(r % 60, 2, 10, QChar(u'0'));
    if (name == u"P")
        return 100 + r % 7;
    if (name.size() == 2 && name[0] == u'T')
        return 20 * name[1].digitValue() + r % 11;
    return Variant();
}

// The groups fixture. Area A: kiln 1 (two rows), kiln 2 (one row); B: kiln 3 (three rows); C: kiln
// 4 (one), 5 (two).
struct GroupsRow {
    const char *area;
    int kiln;
    int temp;
};
inline constexpr GroupsRow kGroupsRows[] = {{"A", 1, 10}, {"A", 1, 20}, {"A", 2, 30}, {"B", 3, 40}, {"B", 3, 50},
                                            {"B", 3, 60}, {"C", 4, 70}, {"C", 5, 80}, {"C", 5, 90}};
inline constexpr int kGroupsRowCount = int(std::size(kGroupsRows));

inline Variant GroupsRowValue(int r, const QString &name)
{
    if (r < 0 || r >= kGroupsRowCount)
        return Variant();
    if (name == u"No")
        return r + 1;
    if (name == u"Area")
        return QString::fromLatin1(kGroupsRows[r].area);
    if (name == u"Kiln")
        return kGroupsRows[r].kiln;
    if (name == u"Temp")
        return kGroupsRows[r].temp;
    return Variant();
}

}  // namespace support
