// Small drawing helpers shared by the program's windows.  Every pen and brush made here is
// deleted before returning and the caller's device context keeps its selections.
#pragma once

#include "platform/win/win.h"

// n one-pixel rings around the outside of the rectangle x .. x + width, y .. y + height.
// Without theme: raised, lines of level + 32 top and left and level - 32 bottom and right.
// With theme: sunken, in the theme's pressed-button colour scaled by level / 255, 32 darker top
// and left and 32 lighter bottom and right.
void draw_3d_border(HDC dc, int x, int y, int width, int height, int n, int level, bool theme_mode);
// FillRect with a temporary solid brush.
void fill_rect_color(HDC dc, const RECT *rect, COLORREF color);
// Fills the rectangle unless fill_color is -1, then outlines it with a solid line of the given
// colour and width.
void draw_frame_rect(HDC dc, const RECT *rect, int32_t fill_color, COLORREF line_color, int line_width);
// One tab hanging from top: its sides slant in by `slant` to its bottom edge, and it is closed
// at the top unless it is the current one (open towards the page above).  The name is centred
// in the current font and text colour.
void draw_hanging_tab(HDC dc, int left, int right, int top, int bottom, int slant, bool current,
                      const char16_t *name);
// The tab under (x, y) of count equal tabs across r, or -1 outside r.
int even_tab_at(const RECT &r, int count, int x, int y);
