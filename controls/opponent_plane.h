// The opponent colour plane on which the hue wheels are drawn: x = G - B, y = R - (G + B) / 2
// of a colour at full brightness, white at the centre and red at the top.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

void rgb_to_opponent(int r, int g, int b, int *x, int *y);
// The full-brightness colour of an opponent point; returns how far the point lies outside the
// hexagon of representable colours (0 inside).
int opponent_to_rgb(int x, int y, int *r, int *g, int *b);

// A zoomed wheel's view scrolled by a scroll-bar code: lines of 32 and pages of 128 plane units
// at zoom 1, the centre kept in -255..255, the vertical bar running opposite to y.  Moves the
// bar too.  True when the code does not scroll.
bool scroll_opponent_view(HWND bar, bool horizontal, int32_t zoom, int code, int thumb, int32_t *scroll_x,
                          int32_t *scroll_y);
