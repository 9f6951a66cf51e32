/*
 * Turns header fields, sample words and typed text into the values the process display draws, as
 * free functions that keep no state. ShrinkExtentOf reduces the extreme sample words to whole
 * millimetres, and ShrinkAxisRange turns that extent into an axis 5, 10 or 20 mm high. The two
 * offset functions read the same character places through DigitAt, so the normalized text and the
 * micrometre value agree.
 */
#include "app/ProcessDisplay.h"

#include "app/LangTable.h"
#include "archive/Language.h"

#include <cmath>

bool ProcessStartTime(const ProcessHeader &header, TDateTime &start)
{
    TDateTime date = 0;
    if (!TryEncodeDate(header.Year() + 2000, header.Month(), header.Day(), date))
        return false;
    // The date counts days, so the time of day is added as a fraction: 06:30 gives 6.5 / 24 =
    // 0.2708. On a false return start keeps its old value.
    start = date + (header.Hour() + header.Minute() / 60.0) / 24.0;
    return true;
}

bool UsesDateLabels(bool relativeTime, int count, int period)
{
    // With a period of 1, a count of 1727 gives 1728 and keeps plain time labels; 1728 gives 1729
    // and brings in the date. The product is 64-bit so that it cannot overflow.
    return relativeTime || qint64(count + 1) * period > DateLabelMinutes;
}

QString FormatTimeLabel(const QString &label, int language)
{
    const QString text = label.left(100);
    const int dayEnd = text.indexOf(QLatin1Char('.'));
    if (dayEnd < 0)
        return label;
    int monthEnd = text.indexOf(QLatin1Char('.'), dayEnd + 1);
    if (monthEnd < 0)
        monthEnd = text.size();
    int yearEnd = text.indexOf(QLatin1Char('\r'), monthEnd + 1);
    if (yearEnd < 0)
        yearEnd = text.size();
    int timeEnd = text.indexOf(QLatin1Char('\r'), yearEnd + 1);
    if (timeEnd < 0)
        timeEnd = text.size();
    // A missing separator was placed at the end of the text, so the parts after it come out empty
    // instead of failing.
    const QString day = text.left(dayEnd);
    const QString month = text.mid(dayEnd + 1, monthEnd - dayEnd - 1);
    const QString year = text.mid(monthEnd + 1, yearEnd - monthEnd - 1);
    const QString time = text.mid(yearEnd + 1, timeEnd - yearEnd - 1);

    if (month.size() < 2 || !month[0].isDigit() || !month[1].isDigit())
        return label;
    const int m = (month[0].unicode() - '0') * 10 + (month[1].unicode() - '0');
    if (m < 1 || m > 12)
        return label;
    const QString name = LangText(Lt(int(Lt::MonthJan) + m - 1), language);
    const QString cr = QStringLiteral("\r");
    switch (language) {
    case 1: return name + day + QStringLiteral(", ") + year + cr + time + cr;
    case 2: return day + QStringLiteral(", ") + name + year + cr + time + cr;
    default: return day + name + year + cr + time + cr; // Russian and French
    }
}

void FormatTimeLabel(QString &label)
{
    label = FormatTimeLabel(label, LanguageIndex);
}

ShrinkExtent ShrinkExtentOf(int largestWord, int smallestWord, int reference)
{
    // Integer divisions truncate toward zero, as the scale's rounding expects.
    const int maxDiff = largestWord - reference;
    const int minDiff = smallestWord - reference;
    ShrinkExtent e;
    // Half a millimetre rounds up at the top: 1499 gives 1, 1500 gives 2. The bottom leans
    // downward: -1 gives -1 and -500 gives -2.
    e.top = (maxDiff + 500) / 1000;
    e.bottom = minDiff >= 0 ? (minDiff - 500) / 1000 : (minDiff - 1500) / 1000;
    return e;
}

AxisRange ShrinkAxisRange(const ShrinkExtent &extent, int zoomMm)
{
    // A zoom pulls the span into the band that yields its axis height. Extent 1 to -3 has span 4:
    // automatic gives -4 to 1, while zoom 10 raises the span to 9 and gives -4 to 6.
    int span = extent.top - extent.bottom;
    switch (zoomMm) {
    case 5: span = span <= 4 ? 4 : 5; break;
    case 10: span = span <= 9 ? 9 : 10; break;
    case 20: span = span <= 18 ? 18 : 20; break;
    default: break;
    }
    int bottom = extent.bottom;
    if (span > 10) {
        if (span <= 18)
            bottom -= 2;
        return {double(bottom), double(bottom + 20)};
    }
    if (span >= 6) {
        if (span <= 9)
            bottom -= 1;
        return {double(bottom), double(bottom + 10)};
    }
    if (span <= 4)
        bottom -= 1;
    return {double(bottom), double(bottom + 5)};
}

AxisRange ZoomCommandRange(int zoomMm, double smallestValue)
{
    switch (zoomMm) {
    case 5: return {-4, 1};
    case 10: return {-9, 1};
    case 20: return {-18, 2};
    default: break;
    }
    if (smallestValue >= -4)
        return {-4, 1};
    if (smallestValue >= -9)
        return {-9, 1};
    return {-18, 2};
}

double ShrinkPercentFactor(int reference)
{
    // ShrinkPercent multiplies by this, so the reference word itself shows as 100; with reference
    // 0, word -1500 gives 99.
    return 100.0 / (reference + 150000);
}

double ThermocoupleValue(quint16 word, bool raw)
{
    // Reread as signed before dividing: 0xFF80 is -128, hence -0.5.
    const qint16 value = qint16(word);
    return raw ? double(value) : value / 256.0;
}

namespace {

// The digit at a fixed place of the offset text; blank or missing places count as 0.
int DigitAt(const QString &text, int index)
{
    if (index >= text.size() || !text[index].isDigit())
        return 0;
    return text[index].unicode() - '0';
}

} // namespace

int ShrinkShiftMicrometres(const QString &text)
{
    // "-01.250" gives 1 * 1000 + 250, negated to -1250. Place 3 is skipped unread.
    const int mm = DigitAt(text, 1) * 10 + DigitAt(text, 2);
    const int um = DigitAt(text, 4) * 100 + DigitAt(text, 5) * 10 + DigitAt(text, 6);
    const int value = mm * 1000 + um;
    const bool negative = !text.isEmpty() && text[0] == QLatin1Char('-');
    return negative ? -value : value;
}

QString NormalizedShrinkShift(const QString &text)
{
    const QChar sign = !text.isEmpty() && text[0] == QLatin1Char('-') ? QLatin1Char('-') : QLatin1Char('+');
    QString out(sign);
    for (int i : {1, 2})
        out += QChar('0' + DigitAt(text, i));
    out += QLatin1Char('.');
    for (int i : {4, 5, 6})
        out += QChar('0' + DigitAt(text, i));
    return out;
}
