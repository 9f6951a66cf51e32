/*
 * Chooses and assembles message texts. PickText reads the shared LanguageIndex at every call, so a
 * switch affects texts built afterwards, not strings already returned.
 */
#include "archive/Language.h"

int LanguageIndex = 0;

QString PickText(const char *ru, const char *en, const char *de, const char *fr)
{
    switch (LanguageIndex) {
    case 1: return QString::fromUtf8(en);
    case 2: return QString::fromUtf8(de);
    case 3: return QString::fromUtf8(fr);
    default: return QString::fromUtf8(ru);
    }
}

QString Quoted(const QString &text)
{
    return u'"' + text + u'"';
}

QString WritingErrorText(const QString &path, const QString &reason)
{
    // The quoted path joins the message before the reason does: Error writing file "a.bin". Disk
    // full
    return WithReason(PickText("Ошибка записи файла", "Error writing file", "Fehler beim Schreiben der Datei",
                               "Erreur d'ecriture du fichier")
                          + u' ' + Quoted(path),
                      reason);
}

QString WithReason(const QString &text, const QString &reason)
{
    return reason.isEmpty() ? text : text + QStringLiteral(". ") + reason;
}
