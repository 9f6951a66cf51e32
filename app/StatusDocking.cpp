/*
 * Docking is plain arithmetic on rectangles, with the tag as the only state carried between calls.
 * DockingTag turns a position into a tag, and SnapRect turns a tag back into an exact position
 * against the main window. ToggleDock picks its own tag and snaps through SnapRect, while
 * FollowMainMove only shifts a docked rectangle.
 */
#include "app/StatusDocking.h"

#include <cstdlib>

int DockingTag(const DockRect &h, const DockRect &m)
{
    int side;
    // A gap or overlap of up to 9 counts as touching: a bottom at 195 or 209 docks above a top at
    // 200. The first match decides, so near a corner above and below win over left and right.
    if (std::abs(h.bottom() - m.top) <= 9)
        side = DockAbove;
    else if (std::abs(h.top - m.bottom()) <= 9)
        side = DockBelow;
    else if (std::abs(h.right() - m.left) <= 9)
        side = DockLeft;
    else if (std::abs(h.left - m.right()) <= 9)
        side = DockRight;
    else
        return 0;

    int tag = DockDocked | side;
    if (side == DockAbove || side == DockBelow) {
        // The horizontal spans must overlap or at least touch, otherwise the window is free.
        if (h.left < m.left - h.width || m.right() < h.left)
            return 0;
        if (std::abs(h.left - m.left) < 10)
            tag |= DockNear;
        if (std::abs(h.right() - m.right()) < 10)
            tag |= DockFar;
    } else {
        if (!(h.top >= m.top - h.height && m.bottom() >= h.top))
            return 0;
        if (std::abs(h.top - m.top) < 10)
            tag |= DockNear;
        if (std::abs(h.bottom() - m.bottom()) <= 9)
            tag |= DockFar;
    }
    return tag;
}

DockRect SnapRect(int tag, const DockRect &h, const DockRect &m)
{
    // DockAbove is 0, so the side bits alone cannot tell a free tag from one docked above.
    if (!(tag & DockDocked))
        return h;
    DockRect r = h;
    const int side = tag & DockSideMask;
    switch (side) {
    case DockAbove: r.top = m.top - r.height; break;
    case DockBelow: r.top = m.top + m.height; break;
    case DockLeft: r.left = m.left - r.width; break;
    case DockRight: r.left = m.left + m.width; break;
    }
    const bool nearEdge = tag & DockNear;
    const bool farEdge = tag & DockFar;
    if (side == DockAbove || side == DockBelow) {
        if (nearEdge) {
            r.left = m.left;
            if (farEdge)
                r.width = m.width;
        } else if (farEdge) {
            r.left = m.right() - r.width;
        }
    } else {
        if (nearEdge) {
            r.top = m.top;
            if (farEdge)
                r.height = m.height;
        } else if (farEdge) {
            r.top = m.bottom() - r.height;
        }
    }
    return r;
}

DockPlacement ToggleDock(const DockRect &h, const DockRect &m, int screenHeight)
{
    DockPlacement p{0, h};
    // Strict: with 300 left below, a height of 300 does not fit.
    if (h.height < screenHeight - m.top - m.height) {
        p.rect.left = m.left;
        p.rect.top = m.top + m.height;
        p.tag = DockDocked | DockBelow | DockNear | DockFar;
    } else if (h.height < m.top) {
        p.rect.left = m.left;
        p.rect.top = m.top - h.height;
        p.tag = DockDocked | DockAbove | DockNear | DockFar;
    }
    p.rect = SnapRect(p.tag, p.rect, m);
    return p;
}

DockRect FollowMainMove(int tag, const DockRect &h, const DockRect &oldMain, const DockRect &newMain)
{
    if (!(tag & DockDocked))
        return h;
    DockRect r = h;
    // Only the top left corner's shift counts; resizing the main window moves nothing here.
    r.left += newMain.left - oldMain.left;
    r.top += newMain.top - oldMain.top;
    return r;
}
