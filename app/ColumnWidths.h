#pragma once

#include <QList>

// Divides `rest` pixels into columns of `weights` shares of rest / shareCount each. Every column gets
// its truncated exact width, plus one pixel whenever the running integer total would otherwise lag
// behind the truncated running exact total, so the widths add up the way the exact ones do.
QList<int> SpreadColumnWidths(int rest, const QList<int> &weights, int shareCount);

// The same shares, but no column narrower than its minimum: a column whose share falls short gets its
// minimum and the others share what is left by their weights (weights adding up to shareCount).
// Where the minimums take more than `rest`, the columns get their minimums.
QList<int> SpreadColumnWidths(int rest, const QList<int> &weights, int shareCount, const QList<int> &minimums);
