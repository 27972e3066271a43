// What the Print window shows of a layout: the page preview square (paper, margins, the image at
// its printed size through the printer curves, tile lines), the rules that keep the print
// rectangle inside the image and at the custom aspect, and the Page Layout Details texts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/win_types.h"
#include "print/print_settings.h"

// Where the preview draws inside its square.
struct print_preview_boxes
{
    RECT page{};    // the paper of all sheets
    RECT margins{}; // the area between the margins
    RECT image{};   // the image at its printed size
};
// False with the boxes; true when there is no paper to show.
bool compute_print_preview_boxes(const RECT *square, const print_state *state, print_preview_boxes *boxes);
void paint_print_preview(HDC dc, const RECT *square, const print_state *state);

// Scale mode 3: the print rectangle at the aspect of ww x hh, centred on where it was.
void fit_print_rect_to_aspect(print_state *state);
// The same while a corner (handles 0..3) or an edge (4..7) is dragged: anchored at the corner
// opposite the handle.
void fit_crop_to_aspect(int handle, print_state *state);
// A dragged rectangle back inside a width x height image; a move keeps its size.
void keep_print_rect_inside(print_state *state, int32_t width, int32_t height);
// After a drag: x0 <= x1, y0 <= y1.
void order_print_rect(print_state *state);

// The four lines of Page Layout Details: paper size, image size, left and right borders, top
// and bottom borders, in the display unit.
void format_page_layout_details(const print_state *state, std::u16string lines[4]);
// The modal dialog of those lines, owned by the window.
void show_page_layout_details(HWND owner, const print_state *state);
