// What the Crop window shows of the cropping rectangle and how it changes it: readouts, typed
// values, the proportion presets, margin steps, the rectangle tools, the mouse drag and the
// Custom Proportions dialog.  The operations work on a crop_state without the window, so that
// they can be checked on their own.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"
#include "transformations/geometry/crop.h"

struct pixel_buffer;
struct ui_font;

// The readouts in pixels: the size, the margins (negative where a turned rectangle reaches
// outside), the proportions of the rectangle itself and the megabytes of the uncompressed crop.
struct crop_readout
{
    int32_t width, height;
    int32_t left, right, top, bottom;
    double propwidth, propheight;
    double megabytes;
};
void get_crop_readout(const crop_state *state, const pixel_buffer *input, crop_readout *r);
// The bounding box of the turned rectangle in image pixels, rounded.
void get_crop_rect_extent(const crop_state *state, int32_t *left, int32_t *bottom, int32_t *right, int32_t *top);
// P1 left-bottom, P2 left-top, P3 right-top, P4 right-bottom of the turned rectangle, in image
// pixels (y up).
void get_crop_rect_corner_points(const crop_state *state, double x[4], double y[4]);
// The corner a corner key names (0 left-bottom, 1 right-bottom, 2 right-top, 3 left-top) of the
// unrotated rectangle.
void get_crop_corner_point(const crop_state *state, int key, double *x, double *y);

// A preset chosen from the Proportions list or the menu: its proportions in the input's
// orientation, and the whole image fitted to them.
void choose_crop_proportion(crop_state *state, int32_t proportion);
// The whole image, unrotated, or the largest centred rectangle of the proportions.
void reset_crop_rect_to_proportions(crop_state *state);

// The typed fields as text: propwidth, propheight, the margins left, right, top, bottom and the
// angle.
struct crop_typed_values
{
    char16_t prop_width[16], prop_height[16];
    char16_t margins[4][16];
    char16_t angle[16];
};
// Applies what the fields hold, reporting what does not evaluate; true when the rectangle, the
// proportions or the angle changed.  Margins are read in the readout units at that resolution.
bool apply_typed_crop_values(crop_state *state, const crop_typed_values *typed, double resolution);
// One pixel outwards (plus false) or inwards of an edge: 0 left, 1 right, 2 top, 3 bottom.
void step_crop_margin(crop_state *state, int edge, bool plus);
// The rectangle scaled about its centre until its bounding box just fits the image, then moved
// inside.
void fit_crop_rect_within_image(crop_state *state);
// The unrotated rectangle of the visible part of the input: left and right columns, bottom and
// top rows.
void set_crop_rect_to_view(crop_state *state, double left, double right, double bottom, double top);

// The shading of the cut-away area: a gray mask of the input's size, 255 outside the rectangle
// and 0 inside it, made again when the size changed.  True when it could not be made.
bool fill_crop_shading_mask(const crop_state *state, pixel_buffer *mask);

// A drag on the input from the state at the press (image pixels) to (x, y): handle 0..3 a
// corner (uniform scale), 4..7 an edge, 8 a move.
struct crop_drag_start
{
    double cx, cy, gw, gh; // centre and size
    double x, y;           // the press point
};
void drag_crop_rect(crop_state *state, const crop_drag_start *start, int handle, double x, double y);
// Moves the rectangle against a pan of the output by (bx, by) image pixels, kept inside.
void pan_crop_rect(crop_state *state, int32_t bx, int32_t by);
// An angle brought into -180..180.
double wrap_crop_angle(double angle);

// The right-click menu's proportion entries: command, proportion, text.
struct crop_menu_proportion
{
    int command;
    int32_t proportion;
    const char16_t *text;
};
extern const crop_menu_proportion crop_menu_proportions[16];

// The Custom Proportions dialog's check: eight texts, width then height of each pair; false
// with the values filled when all are numbers in 0..10000, else the first fault is reported.
bool read_crop_custom_proportions(const char16_t *const texts[8], double widths[4], double heights[4]);
// The modal dialog over the pairs; false when OK took new values.
bool edit_crop_custom_proportions(HWND owner, const ui_font *font, double widths[4], double heights[4]);

// The state of an open Crop window; null for any other window.
crop_state *get_crop_window_state(HWND window);
// The overlay callback the window installs on the image panes.
bool crop_overlay_proc(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
