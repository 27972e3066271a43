// A crop box dragged on the input pane by its corners, edges or body, as Layout and Notecard
// edit their crops: the press, hover, drag and release of the pane's mouse messages, and the
// box drawn by XOR on the pane.
#pragma once

#include "controls/ui_font.h"
#include "platform/win/win.h"

struct pane_box_drag
{
    int mode = -1; // -1 none, else the part held (box_overlay.h)
    int press_x = 0, press_y = 0;
    POINT press0{}, press1{};
};

enum class pane_box_event
{
    none,     // not a mouse message of the box
    missed,   // a press or move outside the box, or a release with nothing held
    hovered,  // a move over the box with nothing held: the cursor shows what a press would take
    pressed,  // a part of the box is held
    dragged,  // *p0 and *p1 moved with the mouse
    released, // the drag ended
};

// Answers WM_LBUTTONDOWN, WM_MOUSEMOVE and WM_LBUTTONUP for the box p0-p1 in pane pixels,
// capturing the mouse to the frame while a part is held.
pane_box_event track_pane_box(pane_box_drag *d, HWND frame, UINT message, LPARAM lparam, POINT *p0, POINT *p1,
                              int radius);
// Draws the box by XOR, clipped to the input pane, on the paint DC or else on the frame's.
void draw_pane_box(HWND frame, HDC paint_dc, POINT p0, POINT p1, const ui_font *font);
