/*
 * Places pages in wrapping, centred rows and finds the page at a point or the rectangle of a page.
 * Pages are added already scaled and get their positions from CalcBounds, which the lookups rely
 * on, so it has to run again after pages are added or the client width changes.
 */
#include "report/preview/PreviewLayout.h"

#include <algorithm>

#include "platform/rtl/SysUtils.h"

namespace {
constexpr int Gap = 10;
constexpr int A4Width = 794;
constexpr int A4Height = 1123;
// Pages looked at on either side of the bisection's candidate when the point counts too.
constexpr int HitWindow = 20;
}

void TfrxPageList::AddPage(int width, int height, Extended zoom)
{
    TfrxPageItem item;
    item.Width = int(Round(width * zoom));
    item.Height = int(Round(height * zoom));
    FItems.append(item);
}

void TfrxPageList::CalcBounds(int clientWidth)
{
    MaxRowWidth = 0;
    int y = Gap;
    int i = 0;
    const int count = Count();
    while (i < count) {
        const int rowStart = i;
        int x = 0;
        int rowHeight = 0;
        while (i < count) {
            TfrxPageItem &item = FItems[i];
            // The x > 0 test gives a page wider than the client area a row of its own. Without it
            // the row would stay empty and the outer loop would never end.
            if (x > 0 && x + item.Width > clientWidth)
                break;
            item.X = x;
            item.Y = y;
            x += item.Width + Gap;
            rowHeight = std::max(rowHeight, item.Height);
            ++i;
        }
        MaxRowWidth = std::max(MaxRowWidth, x);
        // C++ division truncates toward zero, as the layout wants.
        int shift = (clientWidth - x + Gap) / 2;
        if (shift < 0)
            shift = 0;
        // x still counts a gap after the last page, hence the Gap added back above. Two pages 400
        // wide in 1000 give x = 820 and shift 95, then 105, so they start at 105 and 515.
        shift += Gap;
        for (int j = rowStart; j < i; ++j)
            FItems[j].X += shift;
        y += rowHeight + Gap;
    }
}

int TfrxPageList::FindPage(int y, int x) const
{
    int low = 0;
    int high = Count() - 1;
    while (high >= low) {
        const int mid = (low + high) / 2;
        // By height alone a page counts as reached a fifth of its height early: one 1000 high with
        // Y = 1020 is found from y = 820.
        const int slack = x != 0 ? 0 : int(Round(FItems[mid].Height / 5.0));
        if (FItems[mid].Y > y + slack)
            high = mid - 1;
        else
            low = mid + 1;
    }
    // high is now the last page that starts at or above y, so the other pages of its row come
    // before it. In an empty list it is -1.
    if (x != 0) {
        for (int i = high - HitWindow; i <= high + HitWindow; ++i) {
            if (i < 0 || i >= Count())
                continue;
            const TfrxPageItem &item = FItems[i];
            if (x >= item.X && x < item.X + item.Width && y >= item.Y && y < item.Y + item.Height)
                return i;
        }
        return high;
    }
    // By height alone the page is the one seen first: the leftmost of its row, not the last page
    // sharing the row's top.
    while (high > 0 && FItems[high - 1].Y == FItems[high].Y)
        --high;
    return high;
}

TfrxPageRect TfrxPageList::GetPageBounds(int index, int clientWidth, Extended zoom) const
{
    TfrxPageRect r;
    if (index >= 0 && index < Count()) {
        const TfrxPageItem &item = FItems[index];
        r = {item.X, item.Y, item.X + item.Width, item.Y + item.Height};
        return r;
    }
    const Extended width = A4Width * zoom;
    r.Left = clientWidth >= width ? int(Round((clientWidth - width) / 2)) : Gap;
    r.Top = int(Round(Gap * zoom));
    r.Right = r.Left + int(Round(width));
    r.Bottom = r.Top + int(Round(A4Height * zoom));
    return r;
}

void TfrxPageList::GetMaxBounds(int &x, int &y) const
{
    if (FItems.isEmpty()) {
        x = 0;
        y = 0;
        return;
    }
    x = MaxRowWidth;
    y = FItems.last().Y + FItems.last().Height;
}
