#pragma once

// The layout of the preview's page area: pages of any size placed in centred rows with a gap of
// 10 pixels, in screen pixels at the zoom current when each page was added. Plain arithmetic, no
// window.

#include <QList>

#include "platform/rtl/Extended.h"

// A rectangle in layout pixels; Right and Bottom lie just outside it.
struct TfrxPageRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TfrxPageRect &) const = default;
};

struct TfrxPageItem
{
    int Height = 0;
    int Width = 0;
    int X = 0;
    int Y = 0;
};

class TfrxPageList
{
public:
    int Count() const { return int(FItems.size()); }
    const TfrxPageItem &Items(int index) const { return FItems[index]; }
    void Clear() { FItems.clear(); MaxRowWidth = 0; }

    // width and height in page pixels (96 per inch).
    void AddPage(int width, int height, Extended zoom);
    void CalcBounds(int clientWidth);
    // The page at a layout position; x = 0 weighs the height only and gives the first page of the
    // row found. -1 above the first page.
    int FindPage(int y, int x = 0) const;
    // Outside the list: a default A4 sheet at the zoom.
    TfrxPageRect GetPageBounds(int index, int clientWidth, Extended zoom) const;
    // (MaxRowWidth, bottom of the last page); (0, 0) when empty.
    void GetMaxBounds(int &x, int &y) const;

    int MaxRowWidth = 0;

private:
    QList<TfrxPageItem> FItems;
};
