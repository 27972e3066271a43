/*
 * Converts between RGB and the opponent plane, and scrolls a view of that plane. The way back
 * cannot recover brightness, so it picks the colour with at least one channel at 255. The plane is
 * split by the sign of x and by comparing y with half of x; each sector has its own formulas and
 * its own edge.
 */
#include "controls/opponent_plane.h"

#include <algorithm>
#include <cstdlib>

#include "platform/win/win.h"

void rgb_to_opponent(int r, int g, int b, int *x, int *y)
{
    *x = g - b;
    *y = r - (g + b) / 2;
}

// For (100, 80), h is 50 and y is above it, giving 255, 225 and 125; converting back yields 100
// and 80. A point outside is first pulled to the edge: (0, 300) becomes pure red and returns 45.
int opponent_to_rgb(int x, int y, int *r, int *g, int *b)
{
    const int h = x / 2;
    int d = 0;
    int cr, cg, cb;
    if (x == 0)
    {
        if (y == 0)
            cr = cg = cb = 255;
        else if (y > 0)
        {
            const int m = std::min(y, 255);
            if (y > 255)
                d = y - 255;
            cr = 255;
            cg = cb = 255 - m;
        }
        else
        {
            if (y < -255)
            {
                d = std::abs(y + 255);
                y = -255;
            }
            cr = y + 255;
            cg = cb = 255;
        }
    }
    else if (x > 0)
    {
        if (y > h)
        {
            if (y > 255 - h)
            {
                d = y - (255 - h);
                y = 255 - h;
            }
            cr = 255;
            cg = 255 + h - y;
            cb = 255 - h - y;
        }
        else if (y < -h)
        {
            if (y < h - 255)
            {
                d = std::abs(y + 255 - h);
                y = h - 255;
            }
            cr = y + (510 - x) / 2;
            cg = 255;
            cb = 255 - x;
        }
        else
        {
            // Only x is limited here, so cr can pass 255: (300, 140) gives 140 + 127 = 267, which
            // the final clamp corrects.
            const int m = std::min(x, 255);
            if (x > 255)
                d = x - 255;
            cr = y + (510 - m) / 2;
            cg = 255;
            cb = 255 - m;
        }
    }
    else
    {
        if (y > -h)
        {
            if (y > 255 + h)
            {
                d = y - 255 - h;
                y = 255 + h;
            }
            cr = 255;
            cg = 255 + h - y;
            cb = 255 - h - y;
        }
        else if (y < h)
        {
            if (y < -255 - h)
            {
                d = std::abs(y + 255 + h);
                y = -255 - h;
            }
            cr = y + (x + 510) / 2;
            cg = x + 255;
            cb = 255;
        }
        else
        {
            if (x < -255)
            {
                d = std::abs(x + 255);
                x = -255;
            }
            cr = y + (x + 510) / 2;
            cg = x + 255;
            cb = 255;
        }
    }
    *r = std::clamp(cr, 0, 255);
    *g = std::clamp(cg, 0, 255);
    *b = std::clamp(cb, 0, 255);
    return d;
}

bool scroll_opponent_view(HWND bar, bool horizontal, int32_t zoom, int code, int thumb, int32_t *scroll_x,
                          int32_t *scroll_y)
{
    // Bar positions grow downwards while y grows upwards, hence the negation here and on storing.
    // Steps shrink with zoom, which must be at least 1: at 4, a line is 8 and a page 32.
    int pos = horizontal ? *scroll_x : -*scroll_y;
    const int line = 32 / zoom, page = 128 / zoom;
    switch (code)
    {
    case SB_LINEUP: pos -= line; break;
    case SB_LINEDOWN: pos += line; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_THUMBPOSITION: pos = thumb; break;
    case SB_TOP: pos = -255; break;
    case SB_BOTTOM: pos = 255; break;
    default: return true;
    }
    pos = std::clamp(pos, -255, 255);
    if (horizontal)
        *scroll_x = pos;
    else
        *scroll_y = -pos;
    SetScrollPos(bar, SB_CTL, pos, TRUE);
    return false;
}
