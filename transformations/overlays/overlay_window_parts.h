// Small pieces the overlay windows share: colour keys of their settings lines and the corner of
// a control as its row is laid out.
#pragma once

#include <cstdint>

#include "foundation/args.h"
#include "platform/win/win.h"

// A colour key into a red, green, blue triple; a missing or bad value leaves it.
inline void get_color_triple_arg(int count, const char16_t *const *tokens, const char16_t *key, int32_t c[3])
{
    int r = c[0], g = c[1], b = c[2];
    if (!get_color_arg(count, tokens, key, &r, &g, &b))
        c[0] = r, c[1] = g, c[2] = b;
}

// The hex value such a key is written with.
inline int color_triple_hex(const int32_t c[3])
{
    return (c[0] & 255) | (c[1] & 255) << 8 | (c[2] & 255) << 16;
}

// The client point of a control's bottom-right corner.
inline POINT get_control_corner(HWND window, HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    POINT corner{r.right, r.bottom};
    ScreenToClient(window, &corner);
    return corner;
}
