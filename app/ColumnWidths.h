#pragma once

#include <QList>

// Divides `rest` pixels into columns of `weights` shares of rest / shareCount each. Every column gets
// its truncated exact width, plus one pixel whenever the running integer total would otherwise lag
// behind the truncated running exact total, so the widths add up the way the exact ones do.
QList<int> SpreadColumnWidths(int rest, const QList<int> &weights, int shareCount);
