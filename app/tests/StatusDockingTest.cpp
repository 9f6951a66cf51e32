/*
 * Checks how a history window docks to a main window, using plain rectangles of left, top, width
 * and height. DockingTag turns a position into a tag, SnapRect turns a tag into an exact
 * rectangle, ToggleDock chooses both from the room on the screen, and FollowMainMove carries a
 * docked rectangle along with the main window. In a tag, 0 is free, 128 to 131 mean above, below,
 * left and right, and 4 and 8 mark the aligned edges.
 */
#include <gtest/gtest.h>

#include "app/StatusDocking.h"

namespace {

const DockRect kMain{100, 200, 600, 400}; // right 700, bottom 600

struct TagCase {
    const char *what;
    DockRect history;
    int tag;
};

} // namespace

TEST(StatusDocking, DockingTestTable)
{
    // Edges up to 9 pixels apart count as meeting, 10 do not: 41 + 150 = 191 is 9 short of the
    // main top at 200. Touching at a corner is enough, so left 700 docks below and 701 does not.
    const TagCase cases[] = {
        {"far away", {1000, 1000, 300, 150}, 0},
        {"above, both edges", {100, 50, 600, 150}, 128 | 4 | 8},
        {"above, bottom 9 px short", {100, 41, 600, 150}, 128 | 4 | 8},
        {"above, bottom 10 px short", {100, 40, 600, 150}, 0},
        {"above, bottom 9 px into the main window", {100, 59, 600, 150}, 128 | 4 | 8},
        {"below, left edge within 9", {109, 609, 300, 150}, 129 | 4},
        {"below, left edge 10 off", {110, 600, 300, 150}, 129},
        {"below, right edge within 9", {391, 600, 300, 150}, 129 | 8},
        {"below, right edge 10 off", {390, 600, 300, 150}, 129},
        {"below, fully right of the main window", {701, 600, 300, 150}, 0},
        {"below, touching the main right edge", {700, 600, 300, 150}, 129},
        {"below, fully left of the main window", {-201, 600, 300, 150}, 0},
        {"below, right edge touching main left", {-200, 600, 300, 150}, 129},
        {"left, both edges", {-200, 200, 300, 400}, 130 | 4 | 8},
        {"left, top within 9", {-191, 191, 300, 150}, 130 | 4},
        {"left, bottom within 9", {-200, 459, 300, 150}, 130 | 8},
        {"left, bottom 10 off", {-200, 440, 300, 150}, 130},
        {"left, entirely below", {-200, 620, 300, 150}, 0},
        {"left, entirely above", {-200, 30, 300, 150}, 0},
        {"right, top aligned", {705, 200, 300, 150}, 131 | 4},
        {"right, 10 px gap", {710, 200, 300, 150}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DockingTag(c.history, kMain), c.tag) << c.what;
}

TEST(StatusDocking, SnapPlacesBySideAndEdges)
{
    // The 4 takes the main window's left or top and the 8 its right or bottom, as in 700 - 300 =
    // 400; both together stretch the window to the full side.
    const DockRect h{0, 0, 300, 150};
    struct {
        int tag;
        DockRect want;
    } cases[] = {
        {0, h},
        {128, {0, 50, 300, 150}},
        {128 | 4 | 8, {100, 50, 600, 150}},
        {129 | 4, {100, 600, 300, 150}},
        {129 | 8, {400, 600, 300, 150}},
        {130, {-200, 0, 300, 150}},
        {130 | 4 | 8, {-200, 200, 300, 400}},
        {131 | 8, {700, 450, 300, 150}},
        {131 | 4, {700, 200, 300, 150}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SnapRect(c.tag, h, kMain), c.want) << c.tag;
}

TEST(StatusDocking, ToggleChoosesBelowThenAboveThenFree)
{
    const DockRect h{5, 6, 300, 150};
    // Room below: screen 1000, main bottom 600.
    DockPlacement p = ToggleDock(h, kMain, 1000);
    EXPECT_EQ(p.tag, 141);
    EXPECT_EQ(p.rect, (DockRect{100, 600, 600, 150}));
    // Main window at the bottom of the screen: above.
    p = ToggleDock(h, kMain, 700);
    EXPECT_EQ(p.tag, 140);
    EXPECT_EQ(p.rect, (DockRect{100, 50, 600, 150}));
    // Exactly the history height left below is not enough (strictly less is needed).
    p = ToggleDock(h, kMain, 750);
    EXPECT_EQ(p.tag, 140);
    // No room either side: stays where it was, free.
    p = ToggleDock(h, DockRect{100, 150, 600, 400}, 700);
    // Both gaps are 150, above and below (700 - 550), just the history's height.
    EXPECT_EQ(p.tag, 0);
    EXPECT_EQ(p.rect, h);
}

TEST(StatusDocking, DockedFollowsTheMainWindowFreeStays)
{
    // The main window moves by 30 and -20, so 100, 600 becomes 130, 580.
    const DockRect h{100, 600, 600, 150};
    const DockRect moved{130, 180, 600, 400};
    EXPECT_EQ(FollowMainMove(141, h, kMain, moved), (DockRect{130, 580, 600, 150}));
    EXPECT_EQ(FollowMainMove(0, h, kMain, moved), h);
}
