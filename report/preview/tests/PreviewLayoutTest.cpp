// The page layout of the preview: rows, centring, the page at a position and the default sheet.

#include <gtest/gtest.h>

#include "report/preview/PreviewLayout.h"

namespace {

struct Size { int w, h; };

TfrxPageList Laid(const QList<Size> &pages, Extended zoom, int clientWidth)
{
    TfrxPageList list;
    for (const Size &s : pages)
        list.AddPage(s.w, s.h, zoom);
    list.CalcBounds(clientWidth);
    return list;
}

TEST(PageLayout, ThreeSmallPagesShareOneCentredRow)
{
    const TfrxPageList list = Laid({{800, 1000}, {800, 1000}, {800, 1000}}, 0.25, 700);
    const int xs[] = {50, 260, 470};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.Items(i).X, xs[i]);
        EXPECT_EQ(list.Items(i).Y, 10);
        EXPECT_EQ(list.Items(i).Width, 200);
        EXPECT_EQ(list.Items(i).Height, 250);
    }
    EXPECT_EQ(list.MaxRowWidth, 630);
    int x = 0, y = 0;
    list.GetMaxBounds(x, y);
    // The workspace's ranges add the last gap.
    EXPECT_EQ(x + 10, 640);
    EXPECT_EQ(y + 10, 270);
}

TEST(PageLayout, UnusualRows)
{
    struct Case {
        const char *name;
        QList<Size> pages;
        int clientWidth;
        QList<TfrxPageItem> expected;  // Height, Width, X, Y
    };
    const Case cases[] = {
        // Wider than the client: alone in its row, at 10; the next page starts a new row.
        {"wide page", {{1000, 500}, {100, 100}}, 600, {{500, 1000, 10, 10}, {100, 100, 260, 520}}},
        // Portrait and landscape in one row: the row is as tall as the portrait page.
        {"portrait and landscape", {{200, 300}, {300, 200}, {100, 100}}, 520,
         {{300, 200, 15, 10}, {200, 300, 225, 10}, {100, 100, 220, 320}}},
        // An odd remainder is truncated: (101 - 110 + 10) / 2 = 0, + 10.
        {"odd remainder", {{100, 100}}, 101, {{100, 100, 10, 10}}},
    };
    for (const Case &c : cases) {
        const TfrxPageList list = Laid(c.pages, 1.0, c.clientWidth);
        ASSERT_EQ(list.Count(), c.expected.size()) << c.name;
        for (int i = 0; i < list.Count(); ++i) {
            const TfrxPageItem &got = list.Items(i);
            const TfrxPageItem &want = c.expected[i];
            EXPECT_EQ(got.Width, want.Width) << c.name << " page " << i;
            EXPECT_EQ(got.Height, want.Height) << c.name << " page " << i;
            EXPECT_EQ(got.X, want.X) << c.name << " page " << i;
            EXPECT_EQ(got.Y, want.Y) << c.name << " page " << i;
        }
    }
}

TEST(PageLayout, AddPageRoundsHalfToEven)
{
    TfrxPageList list;
    list.AddPage(5, 15, 0.5);  // 2.5 and 7.5
    EXPECT_EQ(list.Items(0).Width, 2);
    EXPECT_EQ(list.Items(0).Height, 8);
}

TEST(PageLayout, FindPageWithSlackAndByPoint)
{
    const TfrxPageList list = Laid({{794, 1123}, {794, 1123}}, 1.0, 900);
    ASSERT_EQ(list.Items(1).Y, 1143);
    EXPECT_EQ(list.FindPage(110), 0);
    // The second page's top lies less than a fifth of its height below the view top.
    EXPECT_EQ(list.FindPage(1000), 1);
    EXPECT_EQ(list.FindPage(900), 0);
    EXPECT_EQ(list.FindPage(-500), -1);
    // By point: the page that contains it, else the bisection's candidate.
    const int left = list.Items(0).X;
    EXPECT_EQ(list.FindPage(1000, left + 5), 0);
    EXPECT_EQ(list.FindPage(1200, left + 5), 1);
    EXPECT_EQ(list.FindPage(1137, left + 5), 0);
}

TEST(PageLayout, FindPageInRowsOfThumbnails)
{
    QList<Size> pages(30, Size{794, 1123});
    const TfrxPageList list = Laid(pages, 0.1, 200);  // two 79-pixel pages per row
    ASSERT_EQ(list.Items(1).Y, list.Items(0).Y);
    const TfrxPageItem &right = list.Items(13);
    EXPECT_EQ(list.FindPage(right.Y + 3, right.X + 3), 13);
    const TfrxPageItem &left = list.Items(12);
    EXPECT_EQ(list.FindPage(left.Y + 3, left.X + 3), 12);
}

// Several pages side by side: by height alone the page seen first is the leftmost of the row at
// the view's top, whichever row that is.
TEST(PageLayout, FindPageByHeightGivesTheFirstPageOfTheRow)
{
    // Four A4 pages at 50 % in 1900 pixels: pages 0-3 in one row, 4-7 in the next.
    QList<Size> pages(10, Size{794, 1123});
    const TfrxPageList list = Laid(pages, 0.5, 1900);
    ASSERT_EQ(list.Items(3).Y, list.Items(0).Y);
    ASSERT_GT(list.Items(4).Y, list.Items(3).Y);
    const int row2 = list.Items(4).Y;
    const struct { int y; int page; } cases[] = {
        {0, 0}, {10, 0}, {row2 - 200, 0}, {row2 - 100, 4}, {row2, 4}, {row2 + 300, 4}, {list.Items(8).Y, 8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(list.FindPage(c.y), c.page) << "view top " << c.y;
    // A point still finds the page under it.
    EXPECT_EQ(list.FindPage(row2 + 5, list.Items(6).X + 5), 6);
}

TEST(PageLayout, DefaultSheetOutsideTheList)
{
    const TfrxPageList empty;
    EXPECT_EQ(empty.GetPageBounds(0, 1000, 1.0), (TfrxPageRect{103, 10, 897, 1133}));
    // Narrower than the sheet: at 10.
    EXPECT_EQ(empty.GetPageBounds(-1, 500, 1.0), (TfrxPageRect{10, 10, 804, 1133}));
    EXPECT_EQ(empty.GetPageBounds(3, 1000, 0.5), (TfrxPageRect{302, 5, 699, 567}));
    int x = -1, y = -1;
    empty.GetMaxBounds(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    const TfrxPageList one = Laid({{100, 200}}, 1.0, 300);
    EXPECT_EQ(one.GetPageBounds(0, 300, 1.0), (TfrxPageRect{110, 10, 210, 210}));
}

}  // namespace
