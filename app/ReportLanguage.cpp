/*
 * Loads report texts through frxResources and swallows every exception, so callers simply
 * continue.
 */
#include "app/ReportLanguage.h"

#include "report/core/Resources.h"

void LoadReportLanguageFile(const QString &path)
{
    try {
        frxResources()->LoadFromFile(path);
    } catch (...) {
    }
}
