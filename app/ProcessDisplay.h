#pragma once

// The arithmetic of the process display, apart from the window so that it can be checked case by
// case: the time base, the time-axis labels, the shrinkage scale in millimetres or percent, the
// shrinkage axis range for each zoom and the zero offset text.

#include "archive/ProcessHeader.h"
#include "platform/rtl/SysUtils.h"

#include <QString>
#include <QtGlobal>

// The start of a process as a date-time (seconds ignored); false when the header's date does not
// exist (31 February passes the header check).
bool ProcessStartTime(const ProcessHeader &header, TDateTime &start);
// One sample period in days.
inline double ProcessStep(const ProcessHeader &header) { return header.Period() / 1440.0; }

// The first sample of a process in relative time sits at 00:00 of the scale's first day.
constexpr TDateTime RelativeTimeStart = 2.0;
// Long processes (and relative time) label the time axis with the date as well as the time.
constexpr int DateLabelMinutes = 1728;
bool UsesDateLabels(bool relativeTime, int count, int period);
// The label formats of the bottom axis, the same in every language.
inline const char *const DateTimeLabelFormat = "dd.mm.yyyy\r hh:nn\r";
inline const char *const TimeLabelFormat = "hh:mm";

// Rewrites a time-axis label "dd.mm.yyyy\r time\r" into the language's order with the month's name;
// labels without a month part, or whose month is not 01 to 12, stay as they are.
QString FormatTimeLabel(const QString &label, int language);
// The same in the current language, in place.
void FormatTimeLabel(QString &label);

// Whole millimetres the shrinkage data reaches above and below the reference word u.
struct ShrinkExtent {
    int top = 0;
    int bottom = 0;
};
ShrinkExtent ShrinkExtentOf(int largestWord, int smallestWord, int reference);

// The right axis for a millimetre display: zoomMm 5, 10, 20 or 0 for automatic.
struct AxisRange {
    double minimum = 0;
    double maximum = 0;
    bool operator==(const AxisRange &) const = default;
};
AxisRange ShrinkAxisRange(const ShrinkExtent &extent, int zoomMm);
// The fixed range a zoom command sets at once; automatic chooses by the smallest value shown.
AxisRange ZoomCommandRange(int zoomMm, double smallestValue);

// Shrinkage of a sample word against the reference: millimetres, or percent of the sensor length.
inline double ShrinkMm(int word, int reference) { return (word - reference) * 0.001; }
double ShrinkPercentFactor(int reference);
inline double ShrinkPercent(int word, double factor) { return (word + 150000) * factor; }

// The thermocouple temperature of an additional channel word (1/256 °C, signed); raw shows the
// signed word itself.
double ThermocoupleValue(quint16 word, bool raw);

// The zero offset text "+01.000": sign, two digits of millimetres, ".", three digits of
// micrometres; digit places left blank count as 0. The result is what the reference word loses:
// positive for any sign but "-", so that a positive offset raises the shrinkage curve.
int ShrinkShiftMicrometres(const QString &text);
// The offset text with blank digit places written as 0 ("+ 1.5  " -> "+01.500").
QString NormalizedShrinkShift(const QString &text);
