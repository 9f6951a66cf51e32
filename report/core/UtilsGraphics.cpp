// The utilities that need the graphics layer; kept apart from Utils.cpp, which the gzip fuzz target
// builds on its own.

#include "report/core/Utils.h"

#include "platform/graphics/Colors.h"

QString HTMLRGBColor(qint32 color)
{
    const TColor rgb = ColorToRGB(color);
    return QStringLiteral("#%1%2%3")
        .arg(rgb & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((rgb >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((rgb >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}
