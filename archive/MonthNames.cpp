/*
 * Finds a month's name in a fixed table, one row per language and one column per month.
 */
#include "archive/MonthNames.h"

namespace {

// Rows follow the numbering of LanguageIndex, which FormatProcessTime passes as the row.
const char *const Names[4][12] = {
    {"января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября", "октября",
     "ноября", "декабря"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
     "November", "December"},
    {"Januar", "Februar", "Marz", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober",
     "November", "Dezember"},
    {"janvier", "fevrier", "mars", "avril", "mai", "juin", "juillet", "aout", "septembre", "octobre",
     "novembre", "decembre"},
};

} // namespace

QString MonthName(int language, int month)
{
    if (month < 1 || month > 12)
        return QString();
    if (language < 0 || language > 3)
        language = 0;
    // Months count from 1 and columns from 0: month 3 reads column 2.
    return QString::fromUtf8(Names[language][month - 1]);
}
