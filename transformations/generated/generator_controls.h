// Integer fields of the generated images' windows: each shows and edits one int32_t field of the
// settings record, within its range, typed or stepped with its arrows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/probe.h"
#include "platform/win/win_types.h"

struct transformation_window;
struct image;
struct view_state;
struct display_state;

struct integer_field_row
{
    int32_t id;
    size_t offset; // of the field in the settings record
    const char16_t *label;
    int32_t minimum, maximum;
};

// The fields one under the other at (x, y), their edits as wide as the widest text plus two
// spacings and lined up in one column: the labels end label_column after x (0: after the
// widest of these labels); sets *width and returns their height.
int create_integer_field_rows(transformation_window *w, int x, int y, int *width, const integer_field_row *rows,
                              size_t row_count, const char16_t *widest, int label_column = 0);
// The label column that lines up every field of rows (for fields made in several groups).
int integer_label_column(transformation_window *w, const integer_field_row *rows, size_t row_count);
// Each field at its setting.
void show_integer_field_rows(transformation_window *w, const integer_field_row *rows, size_t row_count);
// A field's integer_changed_message: its setting takes the value.  True when it changed.
bool take_integer_field_change(transformation_window *w, const integer_field_row *rows, size_t row_count,
                               UINT message, WPARAM wparam, LPARAM lparam);
// OK and Apply: typed text still waiting is read into the settings; a changed value marks the
// image for processing.
void fetch_integer_field_rows(transformation_window *w, const integer_field_row *rows, size_t row_count);
// The typed resolution field of a generator ("Resolution (dpi): ", shown "%3zf") with its delay
// timer 200, kept as the window's own state (w->own): made at (x, y) (sets *width, returns its
// height), shown, and answered (freed at WM_DESTROY).  When the timer fires the text is checked
// ("Illegal image resolution: %s") into *dpi and a changed value previews.
int create_own_resolution_field(transformation_window *w, int id, int x, int y, int *width, double dpi);
void show_own_resolution_field(transformation_window *w, double dpi);
bool take_own_resolution_message(transformation_window *w, double *dpi, UINT message, WPARAM wparam,
                                 LRESULT *result);
// OK and Apply: typed text still waiting is checked as the timer would (true when refused: the
// command stops), then the integer fields are read.
bool confirm_generator_fields(transformation_window *w, double *dpi, const integer_field_row *rows,
                              size_t row_count);

// Plain typed fields of a generator's window and their delay timer 200: text the window writes
// itself is no typed change; typing (re)starts the timer.
struct typed_field_group
{
    HWND fields[4];
    uint8_t writing; // the window's own text
    uint8_t pending; // typed text waits for the timer
};
// A label label_width wide (0: as wide as its text) and, right of it, the group's field k
// field_width wide at (x, y); returns the field.
HWND add_typed_field(transformation_window *w, typed_field_group *g, int k, int x, int y, const char16_t *label,
                     int label_width, int field_width, int id);
void set_typed_text(typed_field_group *g, int k, const char16_t *text);
enum class typed_event
{
    none,   // not the group's
    own,    // the window's own text
    edited, // typed: the timer runs
    timer,  // the timer fired (stopped): read the fields
};
typed_event take_typed_message(transformation_window *w, typed_field_group *g, UINT message, WPARAM wparam,
                               LPARAM lparam);
// OK and Apply: true when typed text was waiting (the timer is stopped): read the fields.
bool take_pending_typed(transformation_window *w, typed_field_group *g);

// The reference image of a generator (extra input 0) is forgotten once a size is typed: the
// input emptied and its selector shown without it.
void forget_generator_reference(transformation_window *w, HWND selector);
// The image chosen in the selector becomes the reference (captioned "Reference Image") and the
// window follows it; false when the image has no extra input.
bool take_generator_reference(transformation_window *w, HWND selector);

// Shows or hides a control that stands in a band of its own: the controls below it move over
// the band when it hides and back when it shows, and the window's height follows.  *band_shown
// is whether the band is open now; the caller keeps it.
void show_control_band(transformation_window *w, HWND band, uint8_t *band_shown, bool shown);

// Where the input pane shows the window's input now, for handles drawn over it: false while the
// image is not the current one or its input is not on view (side by side, or bypassed).
struct input_pane_view
{
    image *shown;
    view_state *view;
    display_state *display;
    RECT pane;
};
bool find_input_pane_view(transformation_window *w, input_pane_view *v);
// Input pixels (rows from the bottom) to window pixels on that pane, and back.
POINT input_pane_window_point(const input_pane_view &v, double x, double y);
void input_pane_image_point(const input_pane_view &v, int window_x, int window_y, double *x, double *y, bool clamp);

// A gray (or given) pen of the frame's line width in XOR mode, no fill, clipped to the pane: a
// paint draws into the frame's paint context, a change between paints into a fresh one.  Drawn
// twice, the handles are gone.
struct overlay_pen
{
    HWND frame;
    HDC dc;
    HRGN clip;
    HPEN pen;
    HGDIOBJ old_pen, old_brush;
    int old_mode;
    bool own_dc;
};
bool begin_overlay_pen(overlay_pen *o, HWND frame, HDC paint_dc, const RECT &pane, COLORREF color);
void end_overlay_pen(overlay_pen *o);

// The pointer over handles: the cursor (the arrow when none is hit) and, for a press on one, the
// mouse captured; without a hit the capture is released.  Returns hit.
bool follow_handle_press(HWND frame, LPCWSTR cursor, bool hit, bool capture = true);
// The end of a handle drag (*handle not -1): the arrow, the capture released, no handle and a
// preview.  False when no drag was on.
bool end_handle_drag(transformation_window *w, HWND frame, int32_t *handle);
// The window's handles take the pane again when one of its controls is clicked (true when they
// were elsewhere); they leave it when the window closes (WM_DESTROY).
bool take_back_overlay(transformation_window *w, overlay_callback overlay, UINT message);
void drop_overlay_at_close(overlay_callback overlay, UINT message);
