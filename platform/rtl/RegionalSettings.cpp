// The process-wide date and time forms from the desktop's regional settings (its LC_TIME locale).

#include "platform/rtl/RegionalSettings.h"

#include <QLocale>

#include <algorithm>

namespace {

// Qt's field letters are all ASCII; letters of other scripts fail this test and are kept as
// literal text.
bool IsAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Literal text of a form as FormatDateTime reads it back unchanged: bare when it holds nothing
// FormatDateTime would take for a field or a separator, else in quotes.
void AppendLiteral(QString& out, const QString& text)
{
    // Any letter counts, not just the known field letters, so words in any script end up quoted,
    // while marks such as "." or "," and blanks stay bare.
    const bool bare = std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.isLetter() || c == u'/' || c == u':' || c == u'\'' || c == u'"';
    });
    // Double quotes are preferred. Text that holds one goes into single quotes and loses its own
    // single quotes, which would end the literal early.
    if (bare)
        out += text;
    else if (!text.contains(u'"'))
        out += u'"' + text + u'"';
    else
        out += u'\'' + QString(text).remove(u'\'') + u'\'';
}

// The first mark between two fields of a Qt form (not a letter, blank or quote), or fallback.
QChar FirstSeparator(const QString& qtForm, QChar fallback)
{
    // A doubled quote flips this twice and so leaves it as it was.
    bool quoted = false;
    for (QChar c : qtForm) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && !c.isLetter() && !c.isSpace())
            return c;
    }
    return fallback;
}

} // namespace

// Translates a Qt date or time form letter by letter. With "." as the date separator, "dd.MM.yyyy"
// becomes "dd/mm/yyyy"; with ":" as the time separator, "h:mm AP t" becomes "h:nn ampm". A null
// separator means that no mark is translated for that kind.
QString RtlDateTimeForm(const QString& qtForm, QChar dateSeparator, QChar timeSeparator)
{
    QString out;
    const int n = int(qtForm.size());
    int i = 0;
    while (i < n) {
        const QChar c = qtForm[i];
        if (c == u'\'') {
            // Quoted text; two quotes are one quote.
            QString text;
            int j = i + 1;
            // A pair of quotes outside quoted text is one quote character, not an empty quoted
            // text.
            if (j < n && qtForm[j] == u'\'') {
                text = QStringLiteral("'");
                j += 1;
            } else {
                // Reads up to the closing quote, or to the end of the form when there is none.
                while (j < n) {
                    if (qtForm[j] == u'\'') {
                        if (j + 1 < n && qtForm[j + 1] == u'\'') {
                            text += u'\'';
                            j += 2;
                            continue;
                        }
                        ++j;
                        break;
                    }
                    text += qtForm[j++];
                }
            }
            AppendLiteral(out, text);
            i = j;
            continue;
        }
        if (IsAsciiLetter(c)) {
            int j = i;
            // Takes the whole run of one letter, since its length selects the variant of the
            // field.
            while (j < n && qtForm[j] == c)
                ++j;
            const int count = j - i;
            switch (c.unicode()) {
            case 'd': out += QString(std::min(count, 4), u'd'); break;
            // In Qt's forms "M" is the month and "m" the minute; in the target form "m" is the
            // month, so minutes become "n" below.
            case 'M': out += QString(std::min(count, 4), u'm'); break;
            case 'y': out += count <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"); break;
            case 'h':
            case 'H': out += QString(std::min(count, 2), u'h'); break;
            case 'm': out += QString(std::min(count, 2), u'n'); break;
            case 's': out += QString(std::min(count, 2), u's'); break;
            case 'z': out += count >= 2 ? QStringLiteral("zzz") : QStringLiteral("z"); break;
            case 'A':
            case 'a':
                out += QStringLiteral("ampm");
                // The run stopped at the "A", so the "P" of "AP" is skipped here; otherwise it
                // would come out as literal text.
                if (j < n && (qtForm[j] == u'P' || qtForm[j] == u'p'))
                    ++j;
                break;
            case 't':
                // A time zone has no place here, nor the blank before it.
                while (out.endsWith(u' '))
                    out.chop(1);
                break;
            // Letters with no counterpart are kept as quoted text instead of being taken for a
            // field.
            default: AppendLiteral(out, qtForm.mid(i, count)); break;
            }
            i = j;
            continue;
        }
        // The separators are written as "/" and ":", which stand for the ones in the format
        // settings. A "/" that is not the given separator goes through AppendLiteral and is
        // quoted, so it stays a "/".
        if (!dateSeparator.isNull() && c == dateSeparator)
            out += u'/';
        else if (!timeSeparator.isNull() && c == timeSeparator)
            out += u':';
        else
            AppendLiteral(out, QString(c));
        ++i;
    }
    // Removes blanks left at the ends, for instance where a time zone stood first.
    return out.trimmed();
}

TFormatSettings RegionalFormatSettings(const QLocale& locale)
{
    TFormatSettings fs = TFormatSettings::English();
    // The C locale gets fixed day-first forms, and its month and day names stay those of
    // English(). With "." as separator, "dd/mm/yy" shows 31.12.24.
    if (locale.language() == QLocale::C) {
        fs.DateSeparator = u'.';
        fs.TimeSeparator = u':';
        fs.ShortDateFormat = QStringLiteral("dd/mm/yy");
        fs.LongDateFormat = QStringLiteral("dd/mm/yyyy");
        fs.ShortTimeFormat = QStringLiteral("hh:nn");
        fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
        return fs;
    }
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
    // Both separators must be known before the forms are translated, since RtlDateTimeForm
    // replaces those very characters.
    fs.DateSeparator = FirstSeparator(shortDate, u'/');
    fs.TimeSeparator = FirstSeparator(shortTime, u':');
    fs.ShortDateFormat = RtlDateTimeForm(shortDate, fs.DateSeparator, QChar());
    // The long date keeps its marks as they stand.
    fs.LongDateFormat = RtlDateTimeForm(locale.dateFormat(QLocale::LongFormat), QChar(), QChar());
    fs.ShortTimeFormat = RtlDateTimeForm(shortTime, QChar(), fs.TimeSeparator);
    // Uses the separator found in the short time form; a different mark in the long form would be
    // kept as literal text.
    fs.LongTimeFormat = RtlDateTimeForm(locale.timeFormat(QLocale::LongFormat), QChar(), fs.TimeSeparator);
    fs.TimeAMString = locale.amText();
    fs.TimePMString = locale.pmText();
    for (int m = 1; m <= 12; ++m) {
        fs.ShortMonthNames[m - 1] = locale.monthName(m, QLocale::ShortFormat);
        fs.LongMonthNames[m - 1] = locale.monthName(m, QLocale::LongFormat);
    }
    // Qt counts Monday as 1 and Sunday as 7; the run-time library starts with Sunday.
    for (int d = 0; d < 7; ++d) {
        fs.ShortDayNames[d] = locale.dayName(d == 0 ? 7 : d, QLocale::ShortFormat);
        fs.LongDayNames[d] = locale.dayName(d == 0 ? 7 : d, QLocale::LongFormat);
    }
    return fs;
}

// Follows the POSIX order of precedence: LC_ALL overrides LC_TIME, and LANG is the fallback. An
// empty variable counts as unset. With none set the result is the C locale, for which
// RegionalFormatSettings has its fixed forms.
QLocale DesktopTimeLocale()
{
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return QLocale(value);
    }
    return QLocale::c();
}
