#pragma once

#include <QString>

// Loads a language file into the report library's text table. A missing or unreadable file leaves
// the table as it is and reports nothing.
void LoadReportLanguageFile(const QString &path);
