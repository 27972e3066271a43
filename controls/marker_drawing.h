// Control-point markers, lines, etched separators and inverted text, sized from a window's interface font.
#pragma once

#include "controls/ui_font.h"
#include "platform/win/win.h"

// One marker centred on x, y in the current pen, m the font's small spacing: 0 hollow circle,
// 1 hollow square, 2 cross, 3 diamond, 4 grey disc and 5 grey square half as large again, 6
// circle of radius 2m, 7 white diamond.  Other shapes draw nothing.
void draw_marker(HDC dc, int x, int y, int shape, const ui_font *font);
// The text inverted against what lies beneath at x, y (at most 256 x 256 pixels); drawn
// twice it is gone.
void xor_text(HWND window, HDC dc, int x, int y, const char16_t *text, const ui_font *font);
// A line from x0, y0 to x1, y1 in the current pen (the end point left out, as lines are).
void draw_line(HDC dc, int x0, int y0, int x1, int y1);
// Etched separators across x0..x1: a dark line at each top and a light one beneath it, or with
// light_first the light one above the dark one.
void draw_etched_lines(HDC dc, int x0, int x1, const int32_t *tops, int count, bool light_first = false);
