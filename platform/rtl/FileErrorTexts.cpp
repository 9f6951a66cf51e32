/*
 * Builds the message for a failed file operation by filling a template with the path and the
 * reason. The template is the replacement text set for the kind, or the English one while that is
 * empty.
 */
#include "platform/rtl/FileErrorTexts.h"

#include <array>

namespace {

// Indexed by the value of FileErrorKind, so the order must follow the enumerators.
const char *const English[] = {
    "Cannot create file \"%s\". %s",
    "Cannot open file \"%s\". %s",
    "Cannot write file \"%s\". %s",
};

std::array<QString, 3> &Formats()
{
    static std::array<QString, 3> formats;
    return formats;
}

} // namespace

QString FileErrorText(FileErrorKind kind, const QString &path, const QString &reason)
{
    const int k = int(kind);
    const QString &set = Formats()[k];
    const QString format = set.isEmpty() ? QString::fromUtf8(English[k]) : set;
    // Substituted in one pass, so a "%s" inside the path is not taken for the reason's place.
    QString text;
    const QString *args[] = {&path, &reason};
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's' && next < 2) {
            text += *args[next++];
            ++i;
        } else {
            text += format[i];
        }
    }
    // With an empty reason the template leaves a space at the end.
    return text.trimmed();
}

void SetFileErrorFormat(FileErrorKind kind, const QString &format)
{
    Formats()[int(kind)] = format;
}
