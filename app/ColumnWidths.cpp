#include "app/ColumnWidths.h"

QList<int> SpreadColumnWidths(int rest, const QList<int> &weights, int shareCount)
{
    QList<int> widths;
    if (shareCount <= 0)
        return widths;
    // Integer arithmetic: truncating rest * weight / shareCount is exact, where adding up
    // fractional shares in floating point could fall a hair short of a whole pixel.
    long long weightTotal = 0;
    long long total = 0;
    for (int weight : weights) {
        weightTotal += weight;
        long long width = (long long)rest * weight / shareCount;
        if (total + width < (long long)rest * weightTotal / shareCount)
            ++width;
        total += width;
        widths.append(int(width));
    }
    return widths;
}
