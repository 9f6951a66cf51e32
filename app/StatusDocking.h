#pragma once

// Where the status history window sits relative to the main window. Kept free of widgets so the
// rules can be checked without a window system.

// A window's outer rectangle; right and bottom are left + width and top + height.
struct DockRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool operator==(const DockRect &) const = default;
};

// The history window's Tag: 0 free; otherwise DockDocked | side | alignment bits.
enum : int {
    DockAbove = 0,
    DockBelow = 1,
    DockLeft = 2,
    DockRight = 3,
    DockSideMask = 3,
    DockNear = 4,  // left edge (above/below) or top edge (left/right) aligned
    DockFar = 8,   // right edge or bottom edge aligned; with DockNear also the same width/height
    DockDocked = 128,
};

// The docking test after the user moved or resized the history window (or the main window moved
// next to a free one): the new Tag.
int DockingTag(const DockRect &history, const DockRect &main);

// The docked place for a Tag; a free Tag leaves the rectangle as it is.
DockRect SnapRect(int tag, const DockRect &history, const DockRect &main);

// Showing the window from the status panel: below when it fits under the main window, otherwise
// above when it fits there, otherwise free where it was. The returned rectangle is already snapped.
struct DockPlacement {
    int tag = 0;
    DockRect rect;
};
DockPlacement ToggleDock(const DockRect &history, const DockRect &main, int screenHeight);

// A docked window follows the main window by the same offset; a free one stays.
DockRect FollowMainMove(int tag, const DockRect &history, const DockRect &oldMain, const DockRect &newMain);
