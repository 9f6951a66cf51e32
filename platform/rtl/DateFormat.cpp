/*
 * Writes TDateTime values as text by a format string and reads them back from text. Writing
 * decodes the value once, then either replays steps compiled from the format or, for formats with
 * names, AM/PM markers or the settings' own formats, walks the string itself; both ways use
 * TokenAt and TakeRun and so split a format alike. Reading moves a Scanner through the text with
 * ScanDate and ScanTime, taking separators and field order from TFormatSettings. The Try functions
 * set their result only when the whole text was used up, and the StrTo functions raise
 * EConvertError where those fail.
 */
#include "platform/rtl/FloatFormat.h"
#include "platform/rtl/SysUtils.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

struct DateParts
{
    // dow counts from 1, since the day names are looked up at dow - 1.
    int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0, dow = 1;
};

// The number's decimal text, zeros put in front until it has minDigits characters.
void AppendNumber(NumberText& out, int value, int minDigits)
{
    // Room for any 32-bit int with its sign (11 characters), so to_chars cannot run out of space.
    char buf[16];
    const int length = int(std::to_chars(buf, buf + sizeof buf, value).ptr - buf);
    for (int k = length; k < minDigits; ++k)
        out += QLatin1Char('0');
    for (int k = 0; k < length; ++k)
        out += QLatin1Char(buf[k]);
}

bool StartsWithNoCase(const QString& s, int pos, const char* what)
{
    const QLatin1String w(what);
    // Near the end of the string mid gives a shorter piece, which then compares unequal.
    return QStringView(s).mid(pos, w.size()).compare(w, Qt::CaseInsensitive) == 0;
}

// What the character at i is to a date format: a letter below 128 in upper case (an 'M' right
// after an hour is the minutes' 'N'), another character below 128 as it is, 0 for any other. Only
// letters below 128 are tokens; lastToken follows them.
char16_t TokenAt(const QString& format, int i, QChar& lastToken)
{
    const QChar starter = format[i];
    if (starter.unicode() >= 128)
        return 0;
    QChar token = starter;
    if (starter >= QLatin1Char('a') && starter <= QLatin1Char('z'))
        token = QChar(starter.unicode() - 'a' + 'A');
    if (token >= QLatin1Char('A') && token <= QLatin1Char('Z')) {
        // In "hh:mm" the colon is no letter, so lastToken is still 'H' and "mm" means minutes. In
        // "hh:nn mm" the 'N' comes between, and "mm" is the month.
        if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
            token = QLatin1Char('N');
        lastToken = token;
    }
    return token.unicode();
}

// How many times the character at i stands from there on; i moves past them.
int TakeRun(const QString& format, int& i)
{
    int j = i + 1;
    // Compares the characters as they stand, so a change of letter case ends a run: "YYyy" is two
    // short years, not one long one.
    while (j < format.size() && format[j] == format[i])
        ++j;
    const int c = j - i;
    i = j;
    return c;
}

// The text from the quote at i to the next one like it (or to the end); i moves past the closing
// quote.
QStringView TakeQuoted(const QString& format, int& i)
{
    const int n = format.size();
    int j = i + 1;
    while (j < n && format[j] != format[i])
        ++j;
    // For "'at' hh" with i at 0 this is "at", and i ends at 4. The view points into format, which
    // must outlive it.
    const QStringView text = QStringView(format).mid(i + 1, j - i - 1);
    i = j < n ? j + 1 : j;
    return text;
}

void AppendFormat(NumberText& out, const QString& format, const DateParts& dt, const TFormatSettings& fs,
                  int depth)
{
    // A settings format may name itself, as a short date format containing "ddddd" would. Levels 0
    // to 2 are written and deeper ones add nothing, which ends such a recursion.
    if (depth >= 3)
        return;
    const int n = format.size();
    int i = 0;
    QChar lastToken;
    // Once an hour has found its marker, later hours of this format string use the 12-hour clock
    // too. A nested format starts with its own flag.
    bool use12 = false;
    while (i < n) {
        const QChar starter = format[i];
        auto count = [&]() { return TakeRun(format, i); };
        switch (TokenAt(format, i, lastToken)) {
        case 'Y': {
            // One or two letters give 2024 as "24", three or more as "2024".
            const int c = count();
            if (c <= 2)
                AppendNumber(out, dt.year % 100, 2);
            else
                AppendNumber(out, dt.year, 4);
            break;
        }
        case 'M': {
            const int c = count();
            // The run length doubles as the least number of digits: March is "3" for "m" and "03"
            // for "mm".
            if (c <= 2)
                AppendNumber(out, dt.month, c);
            else if (c == 3)
                out += fs.ShortMonthNames[dt.month - 1];
            else
                out += fs.LongMonthNames[dt.month - 1];
            break;
        }
        case 'D': {
            const int c = count();
            switch (c) {
            case 1:
            case 2: AppendNumber(out, dt.day, c); break;
            case 3: out += fs.ShortDayNames[dt.dow - 1]; break;
            case 4: out += fs.LongDayNames[dt.dow - 1]; break;
            // Five letters stand for the short date format and six or more for the long one, both
            // read one level deeper.
            case 5: AppendFormat(out, fs.ShortDateFormat, dt, fs, depth + 1); break;
            default: AppendFormat(out, fs.LongDateFormat, dt, fs, depth + 1); break;
            }
            break;
        }
        case 'H': {
            const int c = count();
            // 12-hour clock when an am/pm marker follows before the next hour.
            bool quoted = false;
            QChar quote;
            // Looks ahead from just after the hour without moving i. Quoted text is passed over,
            // and the first 'a' outside quotes ends the search whether or not it starts a marker.
            for (int p = i; p < n; ++p) {
                const QChar ch = format[p];
                if (quoted) {
                    if (ch == quote)
                        quoted = false;
                    continue;
                }
                if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
                    quoted = true;
                    quote = ch;
                } else if (ch == QLatin1Char('a') || ch == QLatin1Char('A')) {
                    if (StartsWithNoCase(format, p, "am/pm") || StartsWithNoCase(format, p, "a/p")
                        || StartsWithNoCase(format, p, "ampm"))
                        use12 = true;
                    break;
                } else if (ch == QLatin1Char('h') || ch == QLatin1Char('H')) {
                    break;
                }
            }
            int h = dt.hour;
            if (use12) {
                // Midnight is 12 and 13 becomes 1; the hours 1 to 12 stay as they are.
                if (h == 0)
                    h = 12;
                else if (h > 12)
                    h -= 12;
            }
            // Longer runs are written like "hh"; the cap keeps them from adding more zeros.
            AppendNumber(out, h, std::min(c, 2));
            break;
        }
        case 'N': {
            const int c = count();
            AppendNumber(out, dt.min, std::min(c, 2));
            break;
        }
        case 'S': {
            const int c = count();
            AppendNumber(out, dt.sec, std::min(c, 2));
            break;
        }
        case 'Z': {
            const int c = count();
            // 7 ms is "7" for a single letter and "007" for two or more.
            AppendNumber(out, dt.msec, c >= 2 ? 3 : 1);
            break;
        }
        case 'T': {
            const int c = count();
            AppendFormat(out, c == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, fs, depth + 1);
            break;
        }
        case 'C': {
            count();
            AppendFormat(out, fs.ShortDateFormat, dt, fs, depth + 1);
            // At exactly midnight the date stands alone, without a blank after it.
            if (dt.hour != 0 || dt.min != 0 || dt.sec != 0 || dt.msec != 0) {
                out += QLatin1Char(' ');
                AppendFormat(out, fs.LongTimeFormat, dt, fs, depth + 1);
            }
            break;
        }
        case 'A': {
            const bool pm = dt.hour >= 12;
            if (StartsWithNoCase(format, i, "am/pm")) {
                // The marker is copied from the format and so keeps its letter case: "AM/PM" gives
                // "PM" in the afternoon, the two characters at offset 3.
                out += QStringView(format).mid(i + (pm ? 3 : 0), 2);
                i += 5;
            } else if (StartsWithNoCase(format, i, "a/p")) {
                out += QStringView(format).mid(i + (pm ? 2 : 0), 1);
                i += 3;
            } else if (StartsWithNoCase(format, i, "ampm")) {
                // Only this spelling takes its text from the settings.
                out += pm ? fs.TimePMString : fs.TimeAMString;
                i += 4;
            } else {
                // An 'a' that starts no marker is plain text; stepping over one character lets the
                // next be read as a token.
                out += starter;
                ++i;
            }
            break;
        }
        case '/':
            // A null separator writes nothing, yet its place in the format is still used up.
            if (!fs.DateSeparator.isNull())
                out += fs.DateSeparator;
            ++i;
            break;
        case ':':
            if (!fs.TimeSeparator.isNull())
                out += fs.TimeSeparator;
            ++i;
            break;
        case '\'':
        case '"':
            out += TakeQuoted(format, i);
            break;
        default:
            // Writes the character as it stood in the format, not the upper-case token.
            out += starter;
            ++i;
            break;
        }
    }
}

DateParts Decode(TDateTime value)
{
    DateParts p;
    DecodeDateTime(value, p.year, p.month, p.day, p.hour, p.min, p.sec, p.msec, p.dow);
    if (p.month < 1) {  // before year 1: nothing sensible to show
        p.year = 0;
        // Month 1 keeps the look-up of month names at month - 1 inside the array; year and day are
        // shown as zeros.
        p.month = 1;
        p.day = 0;
    }
    return p;
}

// One step of a date format made of numbers, separators and literal text alone.
struct DateStep
{
    enum Kind : quint8 { Literal, DateSeparator, TimeSeparator, Year, ShortYear, Month, Day, Hour, Minute, Second,
                         Msec };
    Kind kind;
    quint8 width = 0;  // the least count of digits of a number
    QChar literal;
};

// A format read into its steps once, as AppendFormat reads it; `simple` is false for a format
// with names, AM/PM markers or the settings' own formats (those are read each time).
struct CompiledDateFormat
{
    QString format;
    bool simple = false;
    QVarLengthArray<DateStep, 16> steps;
};

void Compile(CompiledDateFormat& compiled)
{
    const QString& format = compiled.format;
    auto& steps = compiled.steps;
    steps.clear();
    // Stays false until the whole format has been read. A return from inside the loop leaves steps
    // that cover only the beginning, and this flag keeps them from being used.
    compiled.simple = false;
    const int n = format.size();
    int i = 0;
    QChar lastToken;
    auto number = [&steps](DateStep::Kind kind, int width) { steps.append({kind, quint8(width), QChar()}); };
    while (i < n) {
        const QChar starter = format[i];
        auto count = [&]() { return TakeRun(format, i); };
        const char16_t token = TokenAt(format, i, lastToken);
        switch (token) {
        case 'Y': {
            const int c = count();
            number(c <= 2 ? DateStep::ShortYear : DateStep::Year, c <= 2 ? 2 : 4);
            break;
        }
        case 'M':
        case 'D': {
            const int c = count();
            // Three letters or more mean a name or a settings format, neither of which a step can
            // hold.
            if (c > 2)
                return;
            number(token == u'M' ? DateStep::Month : DateStep::Day, c);
            break;
        }
        // A 12-hour clock needs an AM/PM marker, which no simple format has.
        case 'H': number(DateStep::Hour, std::min(count(), 2)); break;
        case 'N': number(DateStep::Minute, std::min(count(), 2)); break;
        case 'S': number(DateStep::Second, std::min(count(), 2)); break;
        case 'Z': number(DateStep::Msec, count() >= 2 ? 3 : 1); break;
        case 'T':
        case 'C':
        case 'A':
            return;
        case '/':
            number(DateStep::DateSeparator, 0);
            ++i;
            break;
        case ':':
            number(DateStep::TimeSeparator, 0);
            ++i;
            break;
        case '\'':
        case '"':
            // A quoted text becomes one step per character, since a step holds a single QChar.
            for (const QChar c : TakeQuoted(format, i))
                steps.append({DateStep::Literal, 0, c});
            break;
        default:
            steps.append({DateStep::Literal, 0, starter});
            ++i;
            break;
        }
    }
    compiled.simple = true;
}

// The formats this thread formatted with last, compiled once each.
const CompiledDateFormat& Compiled(const QString& format)
{
    return RecentlyRead<CompiledDateFormat>(format, Compile);
}

void AppendSteps(NumberText& out, const CompiledDateFormat& compiled, const DateParts& dt, const TFormatSettings& fs)
{
    for (const DateStep& step : compiled.steps) {
        switch (step.kind) {
        case DateStep::Literal: out += step.literal; break;
        case DateStep::DateSeparator:
            if (!fs.DateSeparator.isNull())
                out += fs.DateSeparator;
            break;
        case DateStep::TimeSeparator:
            if (!fs.TimeSeparator.isNull())
                out += fs.TimeSeparator;
            break;
        case DateStep::Year: AppendNumber(out, dt.year, step.width); break;
        case DateStep::ShortYear: AppendNumber(out, dt.year % 100, step.width); break;
        case DateStep::Month: AppendNumber(out, dt.month, step.width); break;
        case DateStep::Day: AppendNumber(out, dt.day, step.width); break;
        case DateStep::Hour: AppendNumber(out, dt.hour, step.width); break;
        case DateStep::Minute: AppendNumber(out, dt.min, step.width); break;
        case DateStep::Second: AppendNumber(out, dt.sec, step.width); break;
        case DateStep::Msec: AppendNumber(out, dt.msec, step.width); break;
        }
    }
}

} // namespace

QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& fs)
{
    NumberText out;
    const DateParts dt = Decode(value);
    if (format.isEmpty()) {
        // An empty format means "c", which is never simple, so compiling it would gain nothing.
        AppendFormat(out, QStringLiteral("c"), dt, fs, 0);
    } else {
        const CompiledDateFormat& compiled = Compiled(format);
        // "dd/mm/yyyy hh:nn" is replayed from its steps; "d mmm yyyy" has a month name and is
        // walked afresh each time. Both paths must give the same text for a simple format, so a
        // change to one belongs in the other.
        if (compiled.simple)
            AppendSteps(out, compiled, dt, fs);
        else
            AppendFormat(out, format, dt, fs, 0);
    }
    return out.ToString();
}

QString FormatDateTime(const QString& format, TDateTime value)
{
    return FormatDateTime(format, value, FormatSettings);
}

QString DateToStr(TDateTime value, const TFormatSettings& fs)
{
    // Five letters select the short date format.
    return FormatDateTime(QStringLiteral("ddddd"), value, fs);
}
QString DateToStr(TDateTime value)
{
    return DateToStr(value, FormatSettings);
}
QString TimeToStr(TDateTime value, const TFormatSettings& fs)
{
    // Two letters select the long time format; a single one would give the short format.
    return FormatDateTime(QStringLiteral("tt"), value, fs);
}
QString TimeToStr(TDateTime value)
{
    return TimeToStr(value, FormatSettings);
}
QString DateTimeToStr(TDateTime value, const TFormatSettings& fs)
{
    return FormatDateTime(QStringLiteral("c"), value, fs);
}
QString DateTimeToStr(TDateTime value)
{
    return DateTimeToStr(value, FormatSettings);
}

// ---- reading --------------------------------------------------------------------------------

namespace {

// A cursor over a text that it only refers to, so the text must outlive it. The reading methods
// skip blanks first and do so even when they then fail; a caller that needs the exact place back
// saves pos() beforehand.
class Scanner
{
public:
    Scanner(const QString& s) : s_(s) {}

    void SkipBlanks()
    {
        while (pos_ < s_.size() && s_[pos_] == QLatin1Char(' '))
            ++pos_;
    }
    bool AtEnd()
    {
        SkipBlanks();
        return pos_ >= s_.size();
    }
    // Up to `maxDigits` decimal digits; `digits` tells how many were read.
    bool Number(int& value, int& digits)
    {
        SkipBlanks();
        const int start = pos_;
        value = 0;
        // Nine digits at most keep the value within an int (999999999). A tenth stays unread for
        // the next step to meet. isDigit also accepts digits of other scripts, so the second test
        // admits ASCII ones alone.
        while (pos_ < s_.size() && pos_ - start < 9 && s_[pos_].isDigit() && s_[pos_].unicode() < 128) {
            value = value * 10 + (s_[pos_].unicode() - '0');
            ++pos_;
        }
        digits = pos_ - start;
        return digits > 0;
    }
    bool Char(QChar c)
    {
        SkipBlanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool Text(const QString& t)
    {
        SkipBlanks();
        // An empty text would match anywhere, so a settings string left empty must count as not
        // found.
        if (!t.isEmpty() && s_.mid(pos_, t.size()).compare(t, Qt::CaseInsensitive) == 0) {
            pos_ += t.size();
            return true;
        }
        return false;
    }
    int pos() const { return pos_; }
    void setPos(int p) { pos_ = p; }

private:
    const QString& s_;
    int pos_ = 0;
};

enum class DateOrder { MDY, DMY, YMD };

// The first of the letters y, m and d decides: "dd.MM.yyyy" gives DMY, and a format with none of
// them gives MDY.
DateOrder OrderOf(const QString& shortDateFormat)
{
    for (QChar c : shortDateFormat) {
        switch (c.toUpper().unicode()) {
        case 'Y': return DateOrder::YMD;
        case 'M': return DateOrder::MDY;
        case 'D': return DateOrder::DMY;
        default: break;
        }
    }
    return DateOrder::MDY;
}

bool ScanDate(Scanner& sc, TDateTime& value, const TFormatSettings& fs)
{
    int n1, n2, n3 = 0, l1, l2, l3 = 0;
    const QChar sep = fs.DateSeparator;
    if (!sc.Number(n1, l1) || !sc.Char(sep) || !sc.Number(n2, l2))
        return false;
    bool three = false;
    const int save = sc.pos();
    if (sc.Char(sep)) {
        if (!sc.Number(n3, l3))
            return false;
        three = true;
    } else {
        // Undoes the blanks that the failed look for a second separator skipped.
        sc.setPos(save);
    }
    int y, m, d, yDigits;
    int curY, curM, curD;
    DecodeDate(Date(), curY, curM, curD);
    const DateOrder order = OrderOf(fs.ShortDateFormat);
    if (!three) {
        // Two numbers: day and month of the current year.
        y = curY;
        yDigits = 4;
        if (order == DateOrder::DMY) {
            d = n1;
            m = n2;
        } else {
            // A year-first order without its year also reads as month, then day.
            m = n1;
            d = n2;
        }
    } else {
        switch (order) {
        case DateOrder::DMY: d = n1; m = n2; y = n3; yDigits = l3; break;
        case DateOrder::YMD: y = n1; m = n2; d = n3; yDigits = l1; break;
        default: m = n1; d = n2; y = n3; yDigits = l3; break;
        }
        // Judged by the digits typed and not by the value, so "0024" stays year 24. With a window
        // of 50 in 2024 the base is 1974: "80" becomes 1980, while "24" becomes 1924, lies before
        // the base and moves on to 2024. A window of 0 puts the year in the base's own century.
        if (yDigits <= 2) {
            const int window = fs.TwoDigitYearCenturyWindow;
            const int base = curY - window;
            y += base / 100 * 100;
            if (window > 0 && y < base)
                y += 100;
        }
    }
    // The parts go in as read; whether they form a real date is left to TryEncodeDate.
    return TryEncodeDate(y, m, d, value);
}

bool ScanTime(Scanner& sc, TDateTime& value, const TFormatSettings& fs)
{
    int h, mi = 0, s = 0, ms = 0, l;
    if (!sc.Number(h, l))
        return false;
    bool minutes = false;
    if (sc.Char(fs.TimeSeparator)) {
        if (!sc.Number(mi, l))
            return false;
        minutes = true;
        if (sc.Char(fs.TimeSeparator)) {
            if (!sc.Number(s, l))
                return false;
            if (sc.Char(fs.DecimalSeparator)) {
                if (!sc.Number(ms, l))
                    return false;
            }
        }
    }
    int ampm = -1;
    // The settings' own markers come first, then the plain English ones, which are accepted under
    // any settings.
    if (sc.Text(fs.TimeAMString) || sc.Text(QStringLiteral("AM")))
        ampm = 0;
    else if (sc.Text(fs.TimePMString) || sc.Text(QStringLiteral("PM")))
        ampm = 1;
    // A lone number is no time ("12" would otherwise read as noon where a date or a count was meant).
    if (!minutes && ampm < 0)
        return false;
    if (ampm >= 0) {
        // With a marker the hour must be 1 to 12. Setting 12 to 0 first makes 12 AM hour 0 and 12
        // PM hour 12, while 1 PM becomes 13.
        if (h == 0 || h > 12)
            return false;
        if (h == 12)
            h = 0;
        if (ampm == 1)
            h += 12;
    }
    return TryEncodeTime(h, mi, s, ms, value);
}

} // namespace

bool TryStrToDate(const QString& text, TDateTime& value, const TFormatSettings& fs)
{
    Scanner sc(text);
    // Reading into a local keeps the caller's value untouched when the text fails or has something
    // left over.
    TDateTime d;
    if (!ScanDate(sc, d, fs) || !sc.AtEnd())
        return false;
    value = d;
    return true;
}

bool TryStrToTime(const QString& text, TDateTime& value, const TFormatSettings& fs)
{
    Scanner sc(text);
    TDateTime t;
    if (!ScanTime(sc, t, fs) || !sc.AtEnd())
        return false;
    value = t;
    return true;
}

bool TryStrToDateTime(const QString& text, TDateTime& value, const TFormatSettings& fs)
{
    Scanner sc(text);
    TDateTime d, t = 0;
    if (ScanDate(sc, d, fs)) {
        // After a date there may be nothing, which leaves the time at 0, or exactly one time up to
        // the end of the text.
        if (!sc.AtEnd() && (!ScanTime(sc, t, fs) || !sc.AtEnd()))
            return false;
        // In a TDateTime before day 0 the fraction still counts forward from midnight, so the time
        // is taken away: day -1 at 6:00 is -1.25.
        value = d >= 0 ? d + t : d - t;
        return true;
    }
    // Starts again from the beginning of the text, because the failed ScanDate has moved the
    // scanner. With '/' as date separator "10:20" comes this way.
    return TryStrToTime(text, value, fs);
}

bool TryStrToDate(const QString& text, TDateTime& value)
{
    return TryStrToDate(text, value, FormatSettings);
}
bool TryStrToTime(const QString& text, TDateTime& value)
{
    return TryStrToTime(text, value, FormatSettings);
}
bool TryStrToDateTime(const QString& text, TDateTime& value)
{
    return TryStrToDateTime(text, value, FormatSettings);
}

TDateTime StrToDate(const QString& text, const TFormatSettings& fs)
{
    TDateTime v;
    // v is read only after success, since a failed attempt does not set it.
    if (!TryStrToDate(text, v, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return v;
}
TDateTime StrToTime(const QString& text, const TFormatSettings& fs)
{
    TDateTime v;
    if (!TryStrToTime(text, v, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(text));
    return v;
}
TDateTime StrToDateTime(const QString& text, const TFormatSettings& fs)
{
    TDateTime v;
    if (!TryStrToDateTime(text, v, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return v;
}
TDateTime StrToDate(const QString& text)
{
    return StrToDate(text, FormatSettings);
}
TDateTime StrToTime(const QString& text)
{
    return StrToTime(text, FormatSettings);
}
TDateTime StrToDateTime(const QString& text)
{
    // The global settings are looked up at each call, so a change to them shows in the next
    // conversion.
    return StrToDateTime(text, FormatSettings);
}
