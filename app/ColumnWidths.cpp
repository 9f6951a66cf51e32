/*
 * Splits a pixel width among columns by integer weights. The overload with minimums calls the
 * plain one in passes: it spreads the space, holds the columns that came out below their minimum,
 * and spreads the remainder over the others.
 */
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
        // For rest 10, weights 1, 1, 1 and shareCount 3 the widths are 3, 3 and 4: the last column
        // gets the pixel the truncations left over.
        if (total + width < (long long)rest * weightTotal / shareCount)
            ++width;
        total += width;
        widths.append(int(width));
    }
    return widths;
}

QList<int> SpreadColumnWidths(int rest, const QList<int> &weights, int shareCount, const QList<int> &minimums)
{
    QList<bool> held(weights.size(), false);
    // Held columns are never released, so each further pass has at least one more and the loop
    // ends. With 100 pixels, weights 1, 1, 2 and a minimum of 40 on the first column only, the
    // passes give 25, 25, 50 and then 40, 20, 40.
    for (;;) {
        int free = rest;
        int shares = shareCount;
        QList<int> freeWeights;
        for (int i = 0; i < weights.size(); ++i) {
            if (held[i]) {
                free -= minimums.value(i);
                shares -= weights[i];
            } else {
                freeWeights << weights[i];
            }
        }
        const QList<int> spread = SpreadColumnWidths(qMax(0, free), freeWeights, shares);
        QList<int> widths;
        bool changed = false;
        for (int i = 0, k = 0; i < weights.size(); ++i) {
            if (held[i]) {
                widths << minimums.value(i);
                continue;
            }
            const int width = spread.value(k++);
            if (width < minimums.value(i))
                held[i] = changed = true;
            widths << width;
        }
        if (!changed)
            return widths;
    }
}
