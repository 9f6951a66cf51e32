/*
 * Looks up a paper number's portrait size in millimetres and compares result flag and size with a
 * table of cases; w and h start at -1, so a number that is not found must leave both untouched.
 */
#include <gtest/gtest.h>

#include "report/core/PaperSizes.h"

TEST(PaperSizes, KnownNumbersGivePortraitMillimetres)
{
    struct Case { int paper; bool found; Extended w, h; };
    const Case cases[] = {
        {9, true, 210, 297},  {8, true, 297, 420},   {1, true, 215.9, 279.4},
        {4, true, 431.8, 279.4}, {68, true, 322, 445}, {48, false, -1, -1},
        {49, false, -1, -1},  {0, false, -1, -1},    {256, false, -1, -1}, {69, false, -1, -1},
    };
    for (const Case &c : cases) {
        Extended w = -1, h = -1;
        EXPECT_EQ(frxGetPaperDimensions(c.paper, w, h), c.found) << c.paper;
        EXPECT_DOUBLE_EQ(w, c.w) << c.paper;
        EXPECT_DOUBLE_EQ(h, c.h) << c.paper;
    }
    EXPECT_EQ(frxPaperTable().size(), 66u);
}
