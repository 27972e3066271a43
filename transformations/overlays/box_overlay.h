// A box on the input pane that the user drags by its corners, its edges or its body: its XOR
// drawing (outline, corner squares, centre cross), the hit test and the drag.  The Text's custom
// box and the Calendar's box are this one.
#pragma once

#include "controls/ui_font.h"
#include "framework/probe.h"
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

// The mouse life of a figure on the input pane that the user drags, shared by the overlays:
// hover cursors, a press that starts a drag, XOR steps that erase and redraw, and a release after
// which the rendering runs.  Each overlay supplies its steps.
struct pane_drag_steps
{
    // Draws the figure with the XOR pen already selected; nothing when it is not shown.
    void (*draw)(void *owner, HDC dc);
    // The drag a press (or a hover) at (x, y) would start, its cursor set; -1 for none.
    int (*hit)(void *owner, int x, int y, bool press);
    // One step of the drag of that mode to (x, y): the settings follow the mouse.
    void (*drag)(void *owner, int mode, int x, int y);
    // The drag has ended.
    void (*release)(void *owner);
};

// The release step of a figure whose window previews its settings: the rendering follows.
void preview_after_pane_drag(void *window_record);
// Draws the figure on the pane's DC (paint_dc, or the frame's own when null).
void draw_pane_figure(const pane_drag_steps &steps, void *owner, const ui_font *font, HWND frame, HDC paint_dc);
// Answers one pane event (WM_PAINT with its DC in wparam, the mouse); true when it was consumed.
bool run_pane_drag(const pane_drag_steps &steps, void *owner, const ui_font *font, int32_t *drag_mode, HWND frame,
                   UINT message, WPARAM wparam, LPARAM lparam);
// Removes the overlay when it is the panes' one, and repaints them without it.
void leave_pane_overlay(overlay_callback callback);
