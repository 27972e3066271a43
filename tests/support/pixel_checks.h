// Looking at what a window drew: counts of pixels in a rectangle of its client area.
#pragma once

#include "platform/backend/headless.h"
#include "platform/win/win.h"

// Pixels of the client rectangle r of hwnd for which is_wanted(colour) holds.
template<typename F>
int count_pixels(HWND hwnd, const RECT &r, F is_wanted)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; y++)
        for (int x = r.left; x < r.right; x++)
        {
            const COLORREF c = headless_get_pixel(hwnd, x, y);
            n += c != CLR_INVALID && is_wanted(c);
        }
    return n;
}

inline int brightness(COLORREF c)
{
    return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
}

// Pixels darker than dark (text, frames, ticks).
inline int count_dark_pixels(HWND hwnd, const RECT &r, int dark = 64)
{
    return count_pixels(hwnd, r, [dark](COLORREF c) { return brightness(c) < dark; });
}

inline int count_colour(HWND hwnd, const RECT &r, COLORREF colour)
{
    return count_pixels(hwnd, r, [colour](COLORREF c) { return c == colour; });
}

// A child's rectangle in its parent's client coordinates.
inline RECT rect_in_parent(HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT *>(&r), 2);
    return r;
}
