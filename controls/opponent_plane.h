// The opponent colour plane on which the hue wheels are drawn: x = G - B, y = R - (G + B) / 2
// of a colour at full brightness, white at the centre and red at the top.
#pragma once

void rgb_to_opponent(int r, int g, int b, int *x, int *y);
// The full-brightness colour of an opponent point; returns how far the point lies outside the
// hexagon of representable colours (0 inside).
int opponent_to_rgb(int x, int y, int *r, int *g, int *b);
