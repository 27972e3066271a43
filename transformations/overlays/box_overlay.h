// A box on the input pane that the user drags by its corners, its edges or its body: its XOR
// drawing (outline, corner squares, centre cross), the hit test and the drag.  The Text's custom
// box and the Calendar's box are this one.
#pragma once

#include "controls/ui_font.h"
#include "platform/win/win.h"

// Drawn in the DC's current pen and mode: a second drawing erases it under XOR.
void draw_xor_box(HDC dc, POINT p0, POINT p1, const ui_font *font);
// 0..3 the corners P0, (P1.x, P0.y), P1, (P0.x, P1.y); 4..7 the edges x = P0.x, y = P1.y,
// x = P1.x, y = P0.y; 8 the body; -1 none.  *cursor (when given) receives the system cursor
// of the hit.
int find_box_drag_mode(int x, int y, POINT p0, POINT p1, int radius, LPCWSTR *cursor);
// The corners after a drag of the mode to (x, y), pressed at (px, py) with the corners then at
// q0 and q1.  The corners are never swapped: a box can be dragged inside out.
void apply_box_drag(int mode, int x, int y, int px, int py, POINT q0, POINT q1, POINT *p0, POINT *p1);
