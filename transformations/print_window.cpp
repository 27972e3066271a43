// The Print window: a column of layout controls (scale, size, orientation, alignment, margins,
// tiles, pages, printer curves and profile), the page preview square beside it, and the print
// rectangle on the image pane, dragged by its corners, edges or inside.
#include "transformations/print_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "color/color_settings.h"
#include "color/profile_store.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/handle_cursor.h"
#include "controls/integer_field.h"
#include "controls/popup_list.h"
#include "controls/profile_choice.h"
#include "controls/ui_font.h"
#include "display/pane_hooks.h"
#include "foundation/batch_state.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/numeric_kernels.h"
#include "foundation/one_shot_output.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "foundation/window_helpers.h"
#include "framework/amount_settings.h"
#include "framework/probe.h"
#include "framework/settings_files.h"
#include "framework/transformation_menu_ids.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "print/print_job.h"
#include "print/print_preview.h"
#include "print/printer_curves.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings record ---------------------------------------------------------------------------

// The common window's record: the print settings and the rectangle, read against the input.
struct print_window_settings
{
    amount_settings amount;
    // The record is what the common window stores and serializes, while the open window edits a
    // print_state. record_into_state and state_into_record carry the values between them, so a
    // change made in the state is lost to the record until it is copied back.
    print_settings print;
    int32_t x0, y0, x1, y1;
    // Borrowed from the run and not owned. Whoever replaces the input has to set it again, as
    // bind_print_input and the input_replaced_message handler do.
    const pixel_buffer *input;
};

print_window_settings *print_record_of(void *settings)
{
    return static_cast<print_window_settings *>(settings);
}

void record_into_state(const print_window_settings *r, print_state *st)
{
    // The printer metrics, curve list, page range and rotation are not part of the record. A state
    // filled from here keeps its previous values for them, or the initial ones when it is new.
    st->settings = r->print;
    st->x0 = r->x0, st->y0 = r->y0, st->x1 = r->x1, st->y1 = r->y1;
    st->input = r->input;
}

void state_into_record(const print_state *st, print_window_settings *r)
{
    // The input pointer is left out on purpose: the record keeps the one it was bound to.
    r->print = st->settings;
    r->x0 = st->x0, r->y0 = st->y0, r->x1 = st->x1, r->y1 = st->y1;
}

void bind_print_input(void *settings, const pixel_buffer *input)
{
    print_record_of(settings)->input = input;
}

void set_print_window_defaults(void *settings)
{
    print_window_settings *r = print_record_of(settings);
    print_state st;
    // The defaults are computed from a state that already knows the input, so bind_print_input has
    // to run before this step.
    st.input = r->input;
    set_print_defaults(&st);
    state_into_record(&st, r);
}

// The key parser never refuses a line; the curve name is looked up in the folder as it is now.
bool parse_print_window_keys(void *settings, int count, const char16_t *const *tokens)
{
    print_window_settings *r = print_record_of(settings);
    print_state st;
    record_into_state(r, &st);
    list_printer_curves(&st.curves);
    parse_print_settings(count, tokens, &st);
    state_into_record(&st, r);
    return false;
}

// The output is the input's copy; while a batch runs the image is printed too.
uint8_t process_print_window(transformation_run *run)
{
    // Outside a batch, running the transformation prints nothing. It passes the image on, and
    // printing is left to the window's own buttons.
    if (!batch_running)
        return copy_pixel_buffer(run->working_input, run->output) ? 1 : 0;
    print_state st;
    record_into_state(print_record_of(run->settings), &st);
    // The run's input takes the place of the pointer kept in the record, so what is printed is the
    // same image this run copies.
    st.input = run->working_input;
    const outcome setup = setup_printer(&st);
    if (setup != outcome::ok)
    {
        // A cancelled setup is not counted as a batch failure, a failed one is. In both cases the
        // input is still copied, so the run carries on with an unprinted image.
        if (setup == outcome::failed)
            printer_setup.batch_failures++;
        return copy_pixel_buffer(run->working_input, run->output) ? 1 : 0;
    }
    // A batch prints the full set of tiles, since the page range is not stored in the record: 3 x
    // 2 tiles give pages 1 to 6.
    st.first_page = 1;
    st.last_page = st.settings.htile * st.settings.vtile;
    update_print_layout_values(&st);
    return process_print(&st, run->output);
}

const transformation_steps print_run_steps = {
    .command = u"print",
    .title = u"Print",
    .settings_size = sizeof(print_window_settings),
    .bind_input = bind_print_input,
    .set_defaults = set_print_window_defaults,
    .parse_keys = parse_print_window_keys,
    .process = process_print_window,
};

// ---- window state -------------------------------------------------------------------------------

enum print_control_id
{
    // The margin ids and overlap_id must stay consecutive. create_print_controls derives the
    // margin ids as left_margin_id + k, and print_window_message recognises typing with a range
    // test from left_margin_id to overlap_id.
    left_margin_id = 100,
    right_margin_id = 101,
    top_margin_id = 102,
    bottom_margin_id = 103,
    overlap_id = 104,
    scale_id = 105,
    caption_id = 106,
    htile_id = 107,
    vtile_id = 108,
    orientation_id = 109,
    first_page_id = 110,
    last_page_id = 111,
    halign_id = 112,
    valign_id = 113,
    width_id = 114,
    height_id = 115,
    profile_id = 116,
    print_window_intent_id = 117,
    effective_dpi_id = 118,
    printer_dpi_id = 119,
    units_id = 120,
    minimum_id = 121,
    equal_id = 122,
    curves_id = 123,
    mirror_id = 124,
    print_file_id = 125,
    details_id = 126,
};
constexpr UINT_PTR print_typing_timer = 200;

// One instance hangs on w->own for the life of the window. It is made by the first
// create_print_controls and deleted on WM_DESTROY; when the controls are rebuilt it stays, and
// with it the state, while the handles are overwritten.
struct print_window_own
{
    // The working copy that the controls, the overlay and the preview share. Lengths in it are
    // inches, whatever unit is displayed.
    print_state state;
    bool one_shot = false;
    // In client coordinates; WM_SIZE fits it to the window again.
    RECT square{};
    HWND print_file = nullptr, caption = nullptr, paper = nullptr, scale = nullptr;
    HWND width = nullptr, width_text = nullptr, units = nullptr, height = nullptr, height_text = nullptr;
    HWND effective_dpi = nullptr, printer_dpi = nullptr, orientation = nullptr, mirror = nullptr;
    HWND halign = nullptr, valign = nullptr, margins[4] = {}, overlap = nullptr, htile = nullptr, vtile = nullptr;
    HWND first_page = nullptr, last_page = nullptr, curves = nullptr, profile = nullptr, intent = nullptr;
    std::u16string profile_list;
    // The edit field last typed in, or -1. With custom width and height it tells
    // update_print_layout which of the two to read.
    int typed_id = -1;
    // True between a keystroke and the layout pass that applies it, so finish_typed_change can be
    // called at any time without doing the work twice.
    bool typed_pending = false;
    bool own_change = false; // the window writes a field: no typing timer
    bool keep_pages = false;  // a rebuild for a new screen density keeps the page range
    // The overlay drag: the handle, the press point and the window corners at the press.
    bool dragging = false;
    // Numbered as hit_print_handle returns it: 0 to 3 corners, 4 to 7 edges, 8 the inside, -1
    // nothing.
    int handle = -1;
    POINT press{}, corner0{}, corner1{};
};

// The open one-shot window, at most one.
HWND one_shot_print_window = nullptr;

// Null before the controls are first made, when memory ran out, and after WM_DESTROY, so handlers
// have to test the result before using it.
print_window_own *print_own_of(const transformation_window *w)
{
    return w ? static_cast<print_window_own *>(w->own) : nullptr;
}

bool is_one_shot(const transformation_window *w);

// ---- lengths in the display unit ----------------------------------------------------------------

double unit_factor(int32_t units)
{
    // Display units per inch: 0 is inches, 1 centimetres, 2 millimetres, in the order of the units
    // popup.
    return units == 1 ? 2.54 : units == 2 ? 25.4 : 1.0;
}

void format_length(char16_t (&text)[64], double inches, int32_t units)
{
    format_text(text, units == 2 ? u"%2zf" : u"%3zf", inches * unit_factor(units));
}

void set_own_text(print_window_own *o, HWND field, const char16_t *text)
{
    // An unchanged text is not written again, which leaves the caret and selection of the field
    // alone while the user works in it.
    char16_t now[256] = {};
    GetWindowTextW(field, now, 256);
    if (is_same_text(now, text))
        return;
    // SetWindowTextW notifies the parent before it returns, so the flag covers exactly the
    // messages caused by this write. Without it, showing a computed value would count as typing
    // and start the timer again.
    o->own_change = true;
    SetWindowTextW(field, text);
    o->own_change = false;
}

void show_length(print_window_own *o, HWND field, double inches)
{
    char16_t text[64];
    format_length(text, inches, o->state.settings.units);
    set_own_text(o, field, text);
}

// A typed length in inches; a text that does not evaluate counts as 0.
double read_length(HWND field, int32_t units)
{
    // At most 20 characters are read, plus the terminator. The text is evaluated as an expression,
    // and infinities and NaN count as 0 like text that fails.
    char16_t text[21] = {};
    GetWindowTextW(field, text, 21);
    double value = 0;
    if (eval_expression(text, &value) || !std::isfinite(value))
        value = 0;
    // Fields hold the display unit and the state holds inches: 5.08 typed with cm selected becomes
    // 2.
    return value / unit_factor(units);
}

// ---- the rectangle on the pane ------------------------------------------------------------------

struct print_pane_view
{
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    RECT pane{};
};

// The one-shot window draws on the print image itself; the transformation window on its input,
// and only while the print image is current and not bypassed.
bool get_print_pane_view(const transformation_window *w, print_pane_view *v)
{
    image *img = w->run.img;
    // The overlay belongs to the image on screen. When another image is current there is no view
    // to map to, and both drawing and the mouse handling stop here.
    if (!img || img != current_image)
        return false;
    pixel_buffer *mask = nullptr;
    if (is_one_shot(w) || w->run.display == 1)
    {
        // The bypass test does not apply to the one-shot window, which shows its own image in
        // either case.
        if (!is_one_shot(w) && is_image_bypassed(img))
            return false;
        get_pane_own_view(img, -1, &v->shown, &v->view, &v->display, &mask);
        v->pane = get_pane_rect(is_side_by_side_display() ? 2 : 0);
    }
    else
    {
        if (is_image_bypassed(img))
            return false;
        get_pane_input_view(img, -1, &v->shown, &v->view, &v->display, &mask);
        v->pane = get_input_side_pane();
    }
    return v->shown && v->display;
}

void print_corner_points(const transformation_window *w, const print_pane_view &v, POINT *p0, POINT *p1)
{
    // The points follow x0, y0 and x1, y1 and are not sorted. After mapping, or during a drag past
    // the opposite corner, p0 need not be the upper left one.
    const print_state &st = print_own_of(w)->state;
    int x = 0, y = 0;
    map_pane_image_to_window(v.shown, v.view, v.display, &v.pane, st.x0, st.y0, &x, &y);
    *p0 = POINT{x, y};
    map_pane_image_to_window(v.shown, v.view, v.display, &v.pane, st.x1, st.y1, &x, &y);
    *p1 = POINT{x, y};
}

// Drawn twice it is gone (XOR).
void draw_print_overlay(const transformation_window *w, HDC paint_dc)
{
    // Since drawing again erases, a change of the rectangle must be framed by two calls: one with
    // the old coordinates, then the change, then one with the new ones. Missing either leaves a
    // stale outline on the pane.
    print_pane_view v;
    if (!print_own_of(w) || !get_print_pane_view(w, &v) || !frame_window)
        return;
    // While painting, the caller's DC is used; otherwise a DC of the frame is fetched and released
    // at the end. The clip region keeps the lines off neighbouring panes when the rectangle
    // extends past this one.
    HDC dc = paint_dc ? paint_dc : GetDC(frame_window);
    POINT a, b;
    print_corner_points(w, v, &a, &b);
    const int e = w->font.spacing;
    HRGN clip = CreateRectRgn(v.pane.left, v.pane.top, v.pane.right, v.pane.bottom);
    SelectClipRgn(dc, clip);
    // XOR with 0x80 flips the top bit of a channel, so the line differs from what lies under it by
    // 128 on any colour: 0x20 becomes 0xA0, and the second pass brings back 0x20.
    HPEN pen = CreatePen(PS_SOLID, w->font.line_width, 0x808080);
    // The brush takes part in the XOR as well. Black is 0 and changes nothing, so the handle
    // squares appear as frames with the image showing through.
    HGDIOBJ old_pen = SelectObject(dc, pen), old_brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SetROP2(dc, R2_XORPEN);
    POINT outline[5] = {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}, {a.x, a.y}};
    Polyline(dc, outline, 5);
    // Rectangle leaves out its right and bottom edge, hence the + 1: with e = 8 the square spans
    // -4 to +4 around the corner. LineTo omits its end point too, which explains the same + 1 in
    // the cross below.
    for (const POINT &c : {outline[0], outline[1], outline[2], outline[3]})
        Rectangle(dc, c.x - e / 2, c.y - e / 2, c.x + e / 2 + 1, c.y + e / 2 + 1);
    const int cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
    MoveToEx(dc, cx - e, cy, nullptr);
    LineTo(dc, cx + e + 1, cy);
    MoveToEx(dc, cx, cy - e, nullptr);
    LineTo(dc, cx, cy + e + 1);
    // Mode and objects are put back before the pen is deleted: a pen still selected in a DC must
    // not be deleted, and a paint DC goes back to a caller that may draw more.
    SetROP2(dc, R2_COPYPEN);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    if (!paint_dc)
        ReleaseDC(frame_window, dc);
}

// Corners are tried before edges, because a corner lies on two edges and would otherwise be caught
// by one of them; the inside comes last. The numbering must match the switch in drag_print_rect.
int hit_print_handle(const transformation_window *w, POINT a, POINT b, int x, int y)
{
    const int r = std::max(1, w->font.half_button_size);
    const POINT corners[4] = {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}};
    for (int k = 0; k < 4; k++)
        if (is_point_near(x, y, corners[k].x, corners[k].y, r))
            return k;
    // The order gives handle 4 the side at a.x, 5 the side at b.y, 6 the side at b.x and 7 the
    // side at a.y, the coordinates those handles move.
    const POINT edges[4][2] = {{corners[0], corners[3]}, {corners[3], corners[2]}, {corners[2], corners[1]},
                               {corners[1], corners[0]}};
    for (int k = 0; k < 4; k++)
        if (is_point_near_segment(x, y, edges[k][0].x, edges[k][0].y, edges[k][1].x, edges[k][1].y, r))
            return 4 + k;
    if (x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x) && y >= std::min(a.y, b.y) && y <= std::max(a.y, b.y))
        return 8;
    return -1;
}

void update_print_layout(transformation_window *w, bool read_fields);

void drag_print_rect(transformation_window *w, const print_pane_view &v, int x, int y)
{
    print_window_own *o = print_own_of(w);
    print_state &st = o->state;
    // Each move starts again from the corners saved at the press, not from the last position, so
    // rounding to whole image pixels does not add up over a long drag.
    POINT a = o->corner0, b = o->corner1;
    const int dx = x - o->press.x, dy = y - o->press.y;
    switch (o->handle)
    {
    case 0: a = POINT{x, y}; break;
    // The mixed corners move one coordinate of either point: handle 1 is at b.x, a.y, so x goes to
    // b and y to a.
    case 1: b.x = x, a.y = y; break;
    case 2: b = POINT{x, y}; break;
    case 3: a.x = x, b.y = y; break;
    case 4: a.x = x; break;
    case 5: b.y = y; break;
    case 6: b.x = x; break;
    case 7: a.y = y; break;
    // Handle 8 shifts both points by the distance from the press, which keeps the size of the
    // rectangle.
    default: a.x += dx, a.y += dy, b.x += dx, b.y += dy; break;
    }
    double ix = 0, iy = 0;
    map_pane_window_to_image(v.shown, v.view, v.display, &v.pane, a.x, a.y, &ix, &iy, false);
    st.x0 = round_to_int(ix), st.y0 = round_to_int(iy);
    map_pane_window_to_image(v.shown, v.view, v.display, &v.pane, b.x, b.y, &ix, &iy, false);
    st.x1 = round_to_int(ix), st.y1 = round_to_int(iy);
    // The mouse may be well outside the image while it is captured, so the mapped corners are
    // brought back inside before anything is computed from them.
    if (st.input)
        keep_print_rect_inside(&st, st.input->width, st.input->height);
    update_print_rotation(&st);
    // With a custom width and height the rectangle has to keep their proportions, so the resized
    // one is adjusted according to the handle being held. Moving the whole rectangle does not
    // change its shape and needs no adjustment.
    if (st.settings.scaletofit == 3 && o->handle >= 0 && o->handle <= 7)
        fit_crop_to_aspect(o->handle, &st);
}

// Called for the frame's messages while this overlay is set, with the window as data. True means
// the message was used up. Painting returns false after drawing, and so do messages the overlay
// has no use for.
bool print_overlay_mouse(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    print_window_own *o = print_own_of(w);
    if (!o || w->closing)
        return false;
    if (message == WM_PAINT)
    {
        draw_print_overlay(w, reinterpret_cast<HDC>(wparam));
        return false;
    }
    if (message != WM_MOUSEMOVE && message != WM_LBUTTONDOWN && message != WM_LBUTTONUP)
        return false;
    // The coordinates are signed: with the mouse captured, a position left of or above the frame
    // is negative and would read as a value near 65535 without the cast.
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    print_pane_view v;
    const bool shown = get_print_pane_view(w, &v);
    // The release is handled before the visibility test, so a drag can still end and give up the
    // capture when the image stopped being shown in the meantime.
    if (message == WM_LBUTTONUP)
    {
        if (o->dragging)
        {
            // A handle may have been pulled past the opposite side. The corners are put in order
            // at the end of the drag, not during it, so that the handle numbers stay valid while
            // the button is down.
            order_print_rect(&o->state);
            o->dragging = false;
            update_print_layout(w, true);
            call_invalidate_image_panes();
        }
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        if (frame && GetCapture() == frame)
            ReleaseCapture();
        return true;
    }
    if (!shown)
        return false;
    POINT a, b;
    print_corner_points(w, v, &a, &b);
    if (message == WM_LBUTTONDOWN)
    {
        o->press = POINT{x, y};
        // The window corners are kept from this moment; drag_print_rect measures from them until
        // the button is released.
        o->corner0 = a, o->corner1 = b;
        o->handle = hit_print_handle(w, a, b, x, y);
        SetCursor(LoadCursorW(nullptr, get_handle_cursor(o->handle)));
        o->dragging = o->handle >= 0;
        // Capture keeps the moves and the release coming when the pointer leaves the frame. A
        // press that hits nothing gives up a capture still held.
        if (o->dragging && frame)
            SetCapture(frame);
        else if (frame && GetCapture() == frame)
            ReleaseCapture();
        return true;
    }
    if (!o->dragging)
    {
        SetCursor(LoadCursorW(nullptr, get_handle_cursor(hit_print_handle(w, a, b, x, y))));
        return true;
    }
    // Erase, change, draw: the rectangle in the state must not change outside these two calls.
    draw_print_overlay(w, nullptr);
    drag_print_rect(w, v, x, y);
    draw_print_overlay(w, nullptr);
    (void)wparam;
    return true;
}

// ---- layout pass --------------------------------------------------------------------------------

void show_print_sizes(transformation_window *w)
{
    print_window_own *o = print_own_of(w);
    const print_state &st = o->state;
    const print_settings &s = st.settings;
    char16_t text[64];
    // The edit field and the static text for a size sit at the same place and are both filled, so
    // switching the scale mode has just to show the right one.
    show_length(o, o->width, s.ww);
    show_length(o, o->height, s.hh);
    format_length(text, s.ww, s.units);
    SetWindowTextW(o->width_text, text);
    format_length(text, s.hh, s.units);
    SetWindowTextW(o->height_text, text);
    const double f = unit_factor(s.units);
    char16_t paper[128];
    format_text(paper, s.units == 0 ? u"%3zf x %3zfin" : s.units == 1 ? u"%3zf x %3zfcm" : u"%2zf x %2zfmm",
                st.metrics.total_paper_width * f, st.metrics.total_paper_height * f);
    SetWindowTextW(o->paper, paper);
    // The rectangle's height runs along the page's height, or across it when turned.
    const double rh = double(std::llabs(int64_t(st.y1) - st.y0) + 1);
    const double along = st.rotated ? s.ww : s.hh;
    // Rows of the rectangle per printed inch: 3000 rows over a height of 10 inches give 300 dpi. A
    // size of 0 shows 0 instead of dividing by it.
    format_text(text, u"%2zf dpi", along > 0 ? rh / along : 0.0);
    SetWindowTextW(o->effective_dpi, text);
}

void enable_tile_controls(print_window_own *o)
{
    // One tile means one page, so overlap and page range have nothing to act on and are greyed
    // out.
    const bool tiled = o->state.settings.htile > 1 || o->state.settings.vtile > 1;
    for (HWND c : {o->overlap, o->first_page, o->last_page})
        EnableWindow(c, tiled);
}

void print_window_show_size_fields(print_window_own *o)
{
    // Mode 3 is custom width and height, 4 custom width, 5 custom height. A size that can be typed
    // shows its edit field, a computed one its static text.
    const int32_t mode = o->state.settings.scaletofit;
    ShowWindow(o->width, mode == 3 || mode == 4 ? SW_SHOW : SW_HIDE);
    ShowWindow(o->width_text, mode == 3 || mode == 4 ? SW_HIDE : SW_SHOW);
    ShowWindow(o->height, mode == 3 || mode == 5 ? SW_SHOW : SW_HIDE);
    ShowWindow(o->height_text, mode == 3 || mode == 5 ? SW_HIDE : SW_SHOW);
}

// The one pass that brings fields, state, rectangle, record and preview into line. read_fields
// says which side wins for margins and overlap: true takes them from the edit fields, false keeps
// the state and rewrites the fields. Pass false after setting a value in the state, or the old
// text overwrites it.
void update_print_layout(transformation_window *w, bool read_fields)
{
    print_window_own *o = print_own_of(w);
    if (!o)
        return;
    print_state &st = o->state;
    print_settings &s = st.settings;
    const print_metrics &m = st.metrics;
    // The totals come first, because the margins read next are limited by the paper size in the
    // metrics.
    update_print_totals(&st);
    if (read_fields)
    {
        double *margins[4] = {&s.lmargin, &s.rmargin, &s.tmargin, &s.bmargin};
        for (int k = 0; k < 4; k++)
        {
            // Left and right are limited by the paper width, top and bottom by its height. The
            // inner max keeps the upper bound at 0 or more, as std::clamp requires a range that is
            // not reversed.
            const double limit = k < 2 ? m.paper_width : m.paper_height;
            *margins[k] = std::clamp(read_length(o->margins[k], s.units), 0.0, std::max(limit, 0.0));
        }
        s.overlap = read_length(o->overlap, s.units);
    }
    clamp_print_margins(&st);
    // The limited values go back into the fields, so a margin that was too wide is replaced on
    // screen. This is why typing is applied after a delay: a rewrite on each key would disturb a
    // half-typed number.
    for (int k = 0; k < 4; k++)
        show_length(o, o->margins[k], k == 0 ? s.lmargin : k == 1 ? s.rmargin : k == 2 ? s.tmargin : s.bmargin);
    show_length(o, o->overlap, s.overlap);
    // Custom sizes: the field being typed decides.
    const bool whole = s.scaletofit == 3 && (o->typed_id == width_id || o->typed_id == height_id);
    // In mode 3 the state keeps its sizes unless one of the two fields was typed in, and then just
    // that one is read. Modes 4 and 5 have a single field, read along with the margins. The
    // minimum of 0.05 inch keeps an empty or unreadable field, which reads as 0, from giving an
    // empty print.
    if (s.scaletofit == 3 && o->typed_id == width_id)
        s.ww = std::max(read_length(o->width, s.units), 0.05);
    else if (s.scaletofit == 3 && o->typed_id == height_id)
        s.hh = std::max(read_length(o->height, s.units), 0.05);
    else if (s.scaletofit == 4 && read_fields)
        s.ww = std::max(read_length(o->width, s.units), 0.05);
    else if (s.scaletofit == 5 && read_fields)
        s.hh = std::max(read_length(o->height, s.units), 0.05);
    // A typed custom size starts over from the whole input, dropping an earlier crop; the fit to
    // the new proportions below then cuts from the full image.
    if (whole && st.input)
    {
        draw_print_overlay(w, nullptr);
        st.x0 = st.y0 = 0;
        st.x1 = st.input->width - 1;
        st.y1 = st.input->height - 1;
        draw_print_overlay(w, nullptr);
    }
    update_print_layout_values(&st);
    show_print_sizes(w);
    enable_tile_controls(o);
    // This has to follow the layout values, since the rectangle is fitted to the width and height
    // just settled.
    if (s.scaletofit == 3)
    {
        draw_print_overlay(w, nullptr);
        fit_print_rect_to_aspect(&st);
        draw_print_overlay(w, nullptr);
    }
    // The record is written last, when the margins are clamped and the rectangle is fitted, so
    // what gets stored matches what is shown.
    state_into_record(&st, print_record_of(w->run.settings));
    InvalidateRect(w->window, &o->square, FALSE);
}

void finish_typed_change(transformation_window *w)
{
    print_window_own *o = print_own_of(w);
    KillTimer(w->window, print_typing_timer);
    if (o->typed_pending)
    {
        // The pending flag is cleared before the layout pass, while typed_id is reset after it,
        // because update_print_layout needs the id to see which size field decides.
        o->typed_pending = false;
        update_print_layout(w, true);
    }
    o->typed_id = -1;
}

void store_caption(print_window_own *o)
{
    // The caption is not followed while it is typed. It reaches the state here, so code that
    // prints, confirms or rebuilds the controls has to call this first.
    get_pedit_text(o->caption, o->state.settings.caption, print_text_size + 1);
}

void show_print_settings(transformation_window *w)
{
    print_window_own *o = print_own_of(w);
    print_state &st = o->state;
    print_settings &s = st.settings;
    // The other direction from update_print_layout: the state is taken as right and the controls
    // are set from it.
    update_print_rotation(&st);
    set_popup_list_selection(o->units, s.units);
    set_popup_list_selection(o->halign, s.halign);
    set_popup_list_selection(o->valign, s.valign);
    set_popup_list_selection(o->scale, s.scaletofit);
    set_popup_list_selection(o->orientation, s.orientation1);
    set_popup_list_selection(o->curves, s.trc);
    // Profile and intent controls exist just when colour management was enabled as the window was
    // built.
    if (o->profile)
    {
        set_profile_choice(o->profile, s.profilename);
        set_popup_list_selection(o->intent, s.intent);
    }
    SendMessageW(o->mirror, BM_SETCHECK, s.mirror == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
    set_integer_control_value(o->htile, s.htile);
    set_integer_control_value(o->vtile, s.vtile);
    set_integer_control_value(o->first_page, st.first_page);
    set_integer_control_value(o->last_page, st.last_page);
    set_pedit_text(o->caption, s.caption);
    clamp_print_margins(&st);
    char16_t text[64];
    format_text(text, u"%2zf dpi", st.metrics.dpi_x);
    SetWindowTextW(o->printer_dpi, text);
    print_window_show_size_fields(o);
    // Must be false: right after creation the edit fields are still empty, and reading them would
    // set the margins to 0.
    update_print_layout(w, false);
}

// ---- controls -----------------------------------------------------------------------------------

HWND make_print_child(transformation_window *w, const char16_t *cls, const char16_t *text, DWORD style, int x, int y,
                      int width, int height, int id)
{
    // Labels pass -1 as id, since nothing needs to find them again. The window font has to be sent
    // to each control, as a new one starts with the system font.
    HWND child = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, w->window,
                                 (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(child, WM_SETFONT, (WPARAM)w->font.font, 0);
    return child;
}

int control_right(HWND control, HWND parent)
{
    // The rectangle arrives in screen coordinates and is mapped as two points into the parent's
    // client area, where the controls are laid out.
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, parent, (POINT *)&r, 2);
    return int(r.right);
}

// Builds the column from top to bottom and reports its height, with the width through the pointer.
// It also runs again when the controls are remade for a new screen density; the own data then
// exists already, and the first block, which would reset the state, is skipped.
int create_print_controls(transformation_window *w, int x, int y, int *width)
{
    print_window_own *o = print_own_of(w);
    if (!o)
    {
        o = new (std::nothrow) print_window_own;
        // w->own stays null here, and the other handlers treat that as a window with nothing to
        // do.
        if (!o)
            return 0;
        w->own = o;
        o->one_shot = is_one_shot(w);
        if (o->one_shot)
            one_shot_print_window = w->window;
        record_into_state(print_record_of(w->run.settings), &o->state);
        o->state.input = w->run.working_input;
        list_printer_curves(&o->state.curves);
        // The metrics come from the printer that open_print_window has set up, so the first layout
        // already knows the real paper.
        if (printer_setup.dc)
            get_printer_metrics(&o->state, printer_setup.dc);
        o->state.first_page = 1;
        o->state.last_page = o->state.settings.htile * o->state.settings.vtile;
    }
    const ui_font &f = w->font;
    const int s = f.spacing, top = y, row = f.control_height, th = f.text_height + 4;
    if (o->one_shot && w->apply)
        ShowWindow(w->apply, SW_HIDE);
    if (!o->one_shot)
    {
        o->print_file = make_print_child(w, u"button", u"Print File", BS_PUSHBUTTON, x, y,
                                         get_text_width(u"Print File", w->window, &w->font) + 2 * s, f.button_size,
                                         print_file_id);
        y += f.button_size + s;
    }
    static const char16_t *const labels[] = {
        u"Caption:", u"Paper Size:", u"Scale:", u"Image Width:", u"Image Height:", u"Printer Resolution:",
        u"Orientation:", u"Horizontal Alignment:", u"Vertical Alignment:", u"Left Margin:", u"Right Margin:",
        u"Top Margin:", u"Bottom Margin:", u"Horizontal Tile:", u"Vertical Tile:", u"Tile Overlap:", u"Print pages:",
        u"Printer Curves:", u"Custom Profile:", u"Rendering Intent:"};
    int label_w = 0;
    for (const char16_t *l : labels)
        label_w = std::max(label_w, get_text_width(l, w->window, &w->font));
    // The field column begins right of the widest label, measured in the current font, so longer
    // labels move the column without other changes.
    const int fx = x + label_w + s;
    const int field_w = get_text_width(u"99999.999", w->window, &w->font) + 2 * s;
    int right = fx;
    const auto label = [&](const char16_t *text) {
        make_print_child(w, u"static", text, SS_RIGHT, x, y + 2, label_w, f.text_height, -1);
    };
    const auto note_right = [&](HWND c) { right = std::max(right, control_right(c, w->window)); };
    // A labelled control of its own (integer fields, pedit) lines its label up with the column.
    const auto own_label_x = [&](const char16_t *text) { return fx - s - get_text_width(text, w->window, &w->font); };
    const print_settings &ps = o->state.settings;

    o->caption = create_pedit(own_label_x(u"Caption:"), y, get_text_width(u"XXXXXXXXXXXXXXXXXXXXXXXXX", w->window, &w->font),
                              w->window, u"Caption:", ps.caption, print_text_size, caption_id);
    note_right(o->caption);
    y += row;
    label(u"Paper Size:");
    o->paper = make_print_child(w, u"static", u"", 0, fx, y + 2, f.wide_field_width, f.text_height, -1);
    y += row;
    label(u"Scale:");
    // The position in the list is the value stored in scaletofit, 0 for image dimensions up to 5
    // for custom height. Inserting an entry would change the meaning of saved settings and of the
    // tests for 3, 4 and 5 elsewhere.
    o->scale = create_popup_list(fx, y, w->window, ps.scaletofit,
                                 u"\0to image dimensions\0to fit page\0one to one\0to custom width and height\0"
                                 u"to custom width\0to custom height\0\u0001",
                                 scale_id);
    note_right(o->scale);
    y += row;
    label(u"Image Width:");
    o->width = make_print_child(w, u"edit", u"", WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL, fx, y, field_w, th, width_id);
    o->width_text = make_print_child(w, u"static", u"", SS_RIGHT, fx, y + 2, field_w, f.text_height, -1);
    o->units = create_popup_list(fx + field_w + s, y, w->window, ps.units, u"\0in\0cm\0mm\0\u0001", units_id);
    note_right(o->units);
    y += row;
    label(u"Image Height:");
    o->height = make_print_child(w, u"edit", u"", WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL, fx, y, field_w, th, height_id);
    o->height_text = make_print_child(w, u"static", u"", SS_RIGHT, fx, y + 2, field_w, f.text_height, -1);
    o->effective_dpi = make_print_child(w, u"edit", u"", WS_BORDER | ES_READONLY, fx + field_w + s, y, field_w + 2 * s,
                                        th, effective_dpi_id);
    note_right(o->effective_dpi);
    y += row;
    label(u"Printer Resolution:");
    o->printer_dpi =
        make_print_child(w, u"edit", u"", WS_BORDER | ES_READONLY, fx, y, field_w + 2 * s, th, printer_dpi_id);
    y += row;
    label(u"Orientation:");
    o->orientation = create_popup_list(fx, y, w->window, ps.orientation1, u"\0Normal\0Rotated\0Auto\0\u0001",
                                       orientation_id);
    const int mirror_x = control_right(o->orientation, w->window) + s;
    o->mirror = make_print_child(w, u"button", u"Mirror Image", BS_AUTOCHECKBOX, mirror_x, y,
                                 get_text_width(u"Mirror Image", w->window, &w->font) + f.button_size + s, f.button_size,
                                 mirror_id);
    note_right(o->mirror);
    y += row;
    label(u"Horizontal Alignment:");
    o->halign = create_popup_list(fx, y, w->window, ps.halign, u"\0Left\0Center\0Right\0\u0001", halign_id);
    y += row;
    label(u"Vertical Alignment:");
    o->valign = create_popup_list(fx, y, w->window, ps.valign, u"\0Top\0Center\0Bottom\0\u0001", valign_id);
    y += row;
    static const char16_t *const margin_labels[4] = {u"Left Margin:", u"Right Margin:", u"Top Margin:",
                                                     u"Bottom Margin:"};
    // Margin k takes the id left_margin_id + k, the order that update_print_layout and the Minimum
    // and Equal buttons rely on. The first two rows also carry those buttons.
    for (int k = 0; k < 4; k++)
    {
        label(margin_labels[k]);
        o->margins[k] = make_print_child(w, u"edit", u"", WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL | WS_TABSTOP, fx, y,
                                         field_w, th, left_margin_id + k);
        if (k < 2)
        {
            const char16_t *text = k == 0 ? u"Minimum" : u"Equal";
            HWND b = make_print_child(w, u"button", text, BS_PUSHBUTTON, fx + field_w + s, y,
                                      get_text_width(u"Minimum", w->window, &w->font) + 2 * s, f.button_size,
                                      k == 0 ? minimum_id : equal_id);
            note_right(b);
        }
        y += row;
    }
    const int int_w = get_text_width(u"9999", w->window, &w->font) + s;
    o->htile = create_integer_control(own_label_x(u"Horizontal Tile:"), y, int_w, w->window, u"Horizontal Tile:",
                                      ps.htile, 1, 20, htile_id);
    y += row;
    o->vtile = create_integer_control(own_label_x(u"Vertical Tile:"), y, int_w, w->window, u"Vertical Tile:", ps.vtile,
                                      1, 20, vtile_id);
    y += row;
    label(u"Tile Overlap:");
    o->overlap = make_print_child(w, u"edit", u"", WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL, fx, y, field_w, th, overlap_id);
    y += row;
    // With at most 20 x 20 tiles there are 400 pages, well within the 999 the page fields accept.
    o->first_page = create_integer_control(own_label_x(u"Print pages:"), y, int_w, w->window, u"Print pages:",
                                           o->state.first_page, 1, 999, first_page_id);
    o->last_page = create_integer_control(control_right(o->first_page, w->window) + s, y, int_w, w->window, u"to",
                                          o->state.last_page, 1, 999, last_page_id);
    note_right(o->last_page);
    y += row;
    label(u"Printer Curves:");
    o->curves = create_popup_list(fx, y, w->window, ps.trc, format_printer_curve_items(o->state.curves).c_str(),
                                  curves_id);
    note_right(o->curves);
    y += row;
    if (color_settings.enabled)
    {
        const char16_t *classes = u"prtr\0\u0001", *spaces = u"RGB\0\u0001";
        // A first call without a buffer returns the size, the second one fills the buffer. If
        // either fails the list is emptied, and the fallback below offers None alone.
        const int size = list_profiles(u"", u"None", classes, spaces, nullptr);
        o->profile_list.clear();
        if (size > 0)
        {
            o->profile_list.assign(size_t(size) * 2, u'\0');
            if (list_profiles(u"", u"None", classes, spaces, o->profile_list.data()) != 0)
                o->profile_list.clear();
        }
        // The length is given because the text begins with a NUL: built from the bare pointer, the
        // string would be empty. The 8 characters are the NUL, the four letters of None, another
        // NUL, the end mark and the literal's terminator.
        if (o->profile_list.empty())
            o->profile_list = std::u16string(u"\0None\0\u0001", 8);
        label(u"Custom Profile:");
        o->profile = create_profile_popup_list(fx, y, w->window, o->profile_list.c_str(), nullptr, 0, profile_id);
        note_right(o->profile);
        y += row;
        label(u"Rendering Intent:");
        o->intent = create_popup_list(fx, y, w->window, ps.intent,
                                      u"\0Maintain Full Gamut\0Preserve Saturation\0Preserve Identical Colors\0"
                                      u"Preserve Identical Colors and White Point\0"
                                      u"Preserve Identical Colors + Black Point Compensation\0\u0001",
                                      print_window_intent_id);
        note_right(o->intent);
        y += row;
    }
    // The page preview square, right of the column.
    const int side = f.wide_field_width;
    // A starting size that makes room for the preview in the window's width and height; WM_SIZE
    // grows or shrinks it later.
    o->square = RECT{right + s, s, right + s + side, s + side};
    *width = int(o->square.right) + s - x;
    const int height = std::max(y - top, int(o->square.bottom) + s - top);
    // The overlay holds w as its data, so it has to be removed before the window goes, which
    // WM_DESTROY does.
    set_overlay(print_overlay_mouse, w, 2);
    show_print_settings(w);
    return height;
}

void refresh_print_controls(transformation_window *w)
{
    print_window_own *o = print_own_of(w);
    if (!o)
        return;
    // The record replaces the settings in the state here, so pending edits must have been copied
    // into the record before a refresh, as the WM_DPICHANGED handler does.
    record_into_state(print_record_of(w->run.settings), &o->state);
    o->state.input = w->run.working_input;
    // New settings may have another number of tiles, so the range goes back to the full set. The
    // flag spares one refresh, the one after a density change, and is then cleared.
    if (!o->keep_pages)
    {
        o->state.first_page = 1;
        o->state.last_page = o->state.settings.htile * o->state.settings.vtile;
    }
    o->keep_pages = false;
    draw_print_overlay(w, nullptr);
    show_print_settings(w);
    call_invalidate_image_panes();
}

void extend_print_settings_menu(transformation_window *, HMENU menu)
{
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, details_id, u"Page Layout Details...");
}

// The printer the window was opened with is used once: a job ends with its DC.
bool ensure_printer(print_state *st)
{
    // False means a printer is ready. The first print uses the DC opened along with the window; a
    // later one finds none and has to set up the printer again. A cancelled dialog counts as not
    // ready.
    if (printer_setup.dc)
        return false;
    return setup_printer(st) != outcome::ok;
}

void print_file_now(transformation_window *w)
{
    print_window_own *o = print_own_of(w);
    // Pending typing and the caption go into the state before anything is serialized or printed;
    // otherwise a value typed just before the click would be missing.
    finish_typed_change(w);
    store_caption(o);
    update_print_layout(w, true);
    serialize_transformation(w);
    if (w->run.img)
        save_settings_file(w->run.img->command_line, u"Previous", u"Print", u".print", nullptr);
    if (ensure_printer(&o->state))
        return;
    // The printer may have been set up anew with another paper, so the layout is computed once
    // more. The fields were read above and are not read again.
    update_print_layout(w, false);
    print_image(&o->state);
}

void tiles_changed(transformation_window *w)
{
    print_window_own *o = print_own_of(w);
    print_state &st = o->state;
    // The old range may lie beyond the new number of tiles, so it is reset to the full set: going
    // from 3 x 3 to 2 x 2 gives pages 1 to 4.
    st.first_page = 1;
    st.last_page = st.settings.htile * st.settings.vtile;
    set_integer_control_value(o->first_page, st.first_page);
    set_integer_control_value(o->last_page, st.last_page);
    update_print_totals(&st);
    update_print_rotation(&st);
    if (st.settings.scaletofit == 3)
        std::swap(st.settings.ww, st.settings.hh);
    update_print_layout(w, true);
}

// Handles the values that arrive from popups, integer fields and buttons. The cases which affect
// the layout end in update_print_layout, which also stores the record; the others copy the state
// into the record themselves.
bool print_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    print_window_own *o = print_own_of(w);
    if (!o)
        return false;
    print_state &st = o->state;
    print_settings &s = st.settings;
    const int value = int(lparam);
    switch (message)
    {
    case popup_list_changed_message:
        switch (int(wparam))
        {
        case scale_id:
            // Choosing the entry already set does nothing, which avoids a needless layout pass;
            // the orientation, unit and tile cases do the same.
            if (s.scaletofit == value)
                return false;
            s.scaletofit = value;
            print_window_show_size_fields(o);
            update_print_layout(w, true);
            return false;
        case orientation_id:
            if (s.orientation1 == value)
                return false;
            draw_print_overlay(w, nullptr);
            s.orientation1 = value;
            update_print_rotation(&st);
            if (s.scaletofit == 3)
                std::swap(s.ww, s.hh);
            update_print_layout(w, true);
            draw_print_overlay(w, nullptr);
            return false;
        case halign_id:
        case valign_id:
            (int(wparam) == halign_id ? s.halign : s.valign) = value;
            update_print_layout(w, true);
            return false;
        case profile_id: get_profile_choice(o->profile, s.profilename, print_text_size); break;
        case print_window_intent_id: s.intent = value; break;
        case units_id:
            if (s.units == value)
                return false;
            s.units = value;
            // The fields still show numbers in the old unit, so they must not be read: a margin of
            // 1.000 in would turn into 1 mm. The state holds inches, and the pass just writes them
            // out in the new unit.
            update_print_layout(w, false);
            return false;
        case curves_id:
            s.trc = value;
            InvalidateRect(w->window, &o->square, FALSE);
            break;
        default: return false;
        }
        // Profile, intent and curves do not influence sizes or position, so storing them is enough
        // and no layout pass is run.
        state_into_record(&st, print_record_of(w->run.settings));
        return false;
    case integer_changed_message:
        switch (int(wparam))
        {
        case htile_id:
        case vtile_id:
        {
            int32_t &tiles = int(wparam) == htile_id ? s.htile : s.vtile;
            if (tiles == value)
                return false;
            tiles = value;
            tiles_changed(w);
            return false;
        }
        case first_page_id:
            // The first page cannot pass the last one. If the typed number had to be lowered, the
            // control is corrected to match the state.
            st.first_page = std::min(value, st.last_page);
            if (st.first_page != value)
                set_integer_control_value(o->first_page, st.first_page);
            return false;
        case last_page_id:
            // Kept between the first page and the number of tiles. With 2 x 2 tiles and first page
            // 3, typing 9 gives 4 and typing 1 gives 3.
            st.last_page = std::min(std::max(value, st.first_page), s.htile * s.vtile);
            if (st.last_page != value)
                set_integer_control_value(o->last_page, st.last_page);
            return false;
        default: return false;
        }
    case WM_COMMAND:
        switch (LOWORD(wparam))
        {
        case minimum_id:
            // The smallest margins the printer can manage are the strips it cannot print on. They
            // are set in the state, so the pass that follows must not read the fields.
            s.lmargin = st.metrics.left_unprintable;
            s.rmargin = st.metrics.right_unprintable;
            s.tmargin = st.metrics.top_unprintable;
            s.bmargin = st.metrics.bottom_unprintable;
            update_print_layout(w, false);
            return false;
        case equal_id:
            // Two passes are needed. The first takes up a left margin that may just have been
            // typed and limits it, the second shows the copies; reading the fields in the second
            // would undo the assignment.
            update_print_layout(w, true);
            s.rmargin = s.tmargin = s.bmargin = s.lmargin;
            update_print_layout(w, false);
            return false;
        case mirror_id:
            if (HIWORD(wparam) != BN_CLICKED)
                return false;
            s.mirror = s.mirror == 1 ? 0 : 1;
            // The check mark is set from the state, so button and setting agree whatever the
            // button showed before the click.
            SendMessageW(o->mirror, BM_SETCHECK, s.mirror == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
            update_print_layout(w, false);
            return false;
        case print_file_id:
            if (HIWORD(wparam) == BN_CLICKED)
                print_file_now(w);
            return false;
        case details_id:
            // Typing still waiting for the timer is applied first, so the details are shown for
            // the current values.
            finish_typed_change(w);
            show_page_layout_details(w->window, &st);
            return false;
        default: return false;
        }
    case input_replaced_message:
    {
        // The rectangle keeps its place on an input of another size.
        const pixel_buffer *old = st.input;
        const pixel_buffer *now = w->run.working_input;
        // Without two different inputs there is nothing to scale, and an old side of one pixel
        // would divide by zero.
        if (old && now && old != now && old->width > 1 && old->height > 1)
        {
            // Positions scale with the last column and row, so a full-size rectangle stays
            // full-size. From width 101 to 201, column 50 goes to 200 x 50 / 100 = 100 and column
            // 100 to 200. The product is formed in 64 bits because it can exceed 32.
            st.x0 = int32_t(int64_t(now->width - 1) * st.x0 / (old->width - 1));
            st.x1 = int32_t(int64_t(now->width - 1) * st.x1 / (old->width - 1));
            st.y0 = int32_t(int64_t(now->height - 1) * st.y0 / (old->height - 1));
            st.y1 = int32_t(int64_t(now->height - 1) * st.y1 / (old->height - 1));
        }
        st.input = now;
        // State and record each hold the input pointer, and both must move to the new buffer
        // together.
        print_record_of(w->run.settings)->input = now;
        show_print_settings(w);
        return false;
    }
    default: return false;
    }
}

// Tab from a typed field applies it, then moves on.
void tab_print_field(transformation_window *w, int id, bool forward)
{
    print_window_own *o = print_own_of(w);
    finish_typed_change(w);
    // The ring runs through the four margins, then the overlap if there is more than one tile,
    // then width and height in mode 3, and back to the left margin. Disabled or hidden fields are
    // left out: without tiles and in mode 3, Tab from the bottom margin goes straight to the
    // width. The backward switch must stay the exact reverse.
    const bool tiled = o->state.settings.htile > 1 || o->state.settings.vtile > 1;
    const bool custom = o->state.settings.scaletofit == 3;
    int next = -1;
    if (forward)
        switch (id)
        {
        case left_margin_id: next = right_margin_id; break;
        case right_margin_id: next = top_margin_id; break;
        case top_margin_id: next = bottom_margin_id; break;
        case bottom_margin_id: next = tiled ? overlap_id : custom ? width_id : left_margin_id; break;
        case overlap_id: next = custom ? width_id : left_margin_id; break;
        case width_id: next = height_id; break;
        case height_id: next = left_margin_id; break;
        default: break;
        }
    else
        switch (id)
        {
        case left_margin_id: next = custom ? height_id : tiled ? overlap_id : bottom_margin_id; break;
        case right_margin_id: next = left_margin_id; break;
        case top_margin_id: next = right_margin_id; break;
        case bottom_margin_id: next = top_margin_id; break;
        case overlap_id: next = bottom_margin_id; break;
        case width_id: next = tiled ? overlap_id : bottom_margin_id; break;
        case height_id: next = width_id; break;
        default: break;
        }
    // An id outside the ring leaves next at -1 and the focus where it is.
    if (next >= 0)
        focus_and_select_all(GetDlgItem(w->window, next));
}

bool print_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    print_window_own *o = print_own_of(w);
    if (!o)
        return false;
    *result = 0;
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        RECT r;
        GetClientRect(w->window, &r);
        // Painting covers the whole client area, so WM_ERASEBKGND below reports the background as
        // done; erasing it first would make the preview flicker.
        FillRect(dc, &r, (HBRUSH)GetStockObject(GRAY_BRUSH));
        paint_print_preview(dc, &o->square, &o->state);
        EndPaint(w->window, &ps);
        return true;
    }
    case WM_ERASEBKGND: *result = 1; return true;
    case WM_DPICHANGED:
        // The controls are made again from the state: what was typed goes into it first.
        finish_typed_change(w);
        store_caption(o);
        state_into_record(&o->state, print_record_of(w->run.settings));
        // Tells the refresh that follows not to reset the page range. False is returned so that
        // the common window goes on to rebuild its controls.
        o->keep_pages = true;
        return false;
    case WM_SHOWWINDOW:
        // The left margin is ready for typing when the window shows.
        if (wparam)
            focus_and_select_all(o->margins[0]);
        return false;
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED)
        {
            const int s = w->font.spacing;
            o->square.right = int(LOWORD(lparam)) - s;
            o->square.bottom = int(HIWORD(lparam)) - s;
            // The largest square that fits from its fixed upper left corner to the window edge
            // less the spacing. In a client area of 700 x 500 with spacing 8 and a corner at 420,
            // 8 the choice is between 272 and 484, so the side is 272. It stays at least 1 in a
            // tiny window.
            const int side = std::max(1, int(std::min(o->square.right - o->square.left, o->square.bottom - o->square.top)));
            o->square.right = o->square.left + side;
            o->square.bottom = o->square.top + side;
            update_print_layout(w, false);
            InvalidateRect(w->window, nullptr, FALSE);
        }
        return false;
    case WM_TIMER:
        if (wparam != print_typing_timer)
            return false;
        // Also stops the timer, which would otherwise keep firing, so a pause in typing leads to a
        // single layout pass.
        finish_typed_change(w);
        return true;
    case WM_COMMAND:
    {
        const int id = LOWORD(wparam);
        // A move in the tree finishes open windows with the program's own OK: the one-shot
        // window closes then without printing (after the move, which may hold its image).
        if (o->one_shot && id == button_ok && HIWORD(wparam) == 0 && lparam == program_ok_request)
        {
            // Posted, not sent, so the window is closed after the present message has been dealt
            // with.
            PostMessageW(w->window, WM_COMMAND, button_cancel, 1);
            return true;
        }
        const bool typed = (id >= left_margin_id && id <= overlap_id) || id == width_id || id == height_id;
        if (!typed || (HIWORD(wparam) != EN_UPDATE && HIWORD(wparam) != EN_CHANGE))
            return false;
        // Texts the window writes itself are left out here. For real typing, setting a timer with
        // the same id restarts it, so the layout follows once the keys have been quiet for the
        // configured delay, at least 1 ms.
        if (!o->own_change)
        {
            o->typed_id = id;
            o->typed_pending = true;
            SetTimer(w->window, print_typing_timer, UINT(std::max(preferences.text_delay, 1)), nullptr);
        }
        return true;
    }
    case tab_next_field_message:
    case tab_previous_field_message:
        tab_print_field(w, int(wparam), message == tab_next_field_message);
        return true;
    case WM_DESTROY:
        // Everything that points to this window is taken back before its data is deleted: the
        // timer, the one-shot marks and the overlay. The overlay is cleared just if it is still
        // this one, since another window may have put its own in place.
        KillTimer(w->window, print_typing_timer);
        if (o->one_shot)
        {
            one_shot_output_open = false;
            one_shot_print_window = nullptr;
        }
        if (is_current_overlay(print_overlay_mouse))
            clear_overlay();
        delete o;
        // Messages that arrive later find no own data and return at once.
        w->own = nullptr;
        call_invalidate_image_panes();
        return false;
    default: return false;
    }
}

// The transformation window stores what it shows; the one-shot window prints and closes.
bool print_before_confirm(transformation_window *w)
{
    // Returning true keeps the common window from carrying on with its OK. The transformation
    // window gets false after its values are stored; the one-shot window gets true on every path,
    // whether it printed, was refused or was cancelled.
    print_window_own *o = print_own_of(w);
    if (!o)
        return false;
    for (HWND c : {o->htile, o->vtile, o->first_page, o->last_page})
        get_integer_control_value(c);
    // The same order as in print_file_now: typing, caption, then a layout pass that reads the
    // fields and stores the record.
    finish_typed_change(w);
    store_caption(o);
    update_print_layout(w, true);
    if (!o->one_shot)
        return false;
    if (o->state.too_big)
    {
        MessageBeep(0);
        if (show_message_box(w->window,
                             u"Image is wider and/or taller than the avaialble space between margins.\n"
                             u"Scale the image to fit the available space and print it?",
                             u"Warning", MB_OKCANCEL) != IDOK)
            return true;
    }
    print_placement place;
    // A true result means that the margins leave no room. It is tested before the printer is set
    // up, and the window stays open so that the margins can be changed.
    if (o->state.input && place_print_image(&o->state, o->state.input->width, o->state.input->height,
                                            o->state.input->resolution, &place))
    {
        report_error(u"The margins are too wide.\nThere is not enough room left to print the image.");
        return true;
    }
    serialize_transformation(w);
    if (w->run.img)
        save_settings_file(w->run.img->command_line, u"Previous", u"Print", u".print", nullptr);
    // Cancelling the printer dialog returns to the open window with its settings kept.
    if (ensure_printer(&o->state))
        return true;
    // Computed again in case the printer set up just now has other paper or resolution than the
    // one the layout was made for.
    update_print_layout(w, false);
    if (print_image(&o->state))
        report_error(u"Error printing image");
    // The temporary print image goes with the window, as a Cancel of a new image does.
    PostMessageW(w->window, WM_COMMAND, button_cancel, 1);
    return true;
}

int write_print_line(const transformation_window *w, char16_t *out, size_t size)
{
    print_state st;
    // An open window has newer values than the record, for example a page layout not yet stored,
    // so its state is preferred. Without one, the state is built from the record, and the curve
    // list is read because format_print_settings works on a state that has it.
    if (const print_window_own *o = print_own_of(w))
        st = o->state;
    else
    {
        record_into_state(print_record_of(w->run.settings), &st);
        list_printer_curves(&st.curves);
    }
    st.input = w->run.working_input;
    // These three are kept by the common window in its run, so they are copied in just before the
    // line is formatted.
    st.settings.display = w->run.display;
    st.settings.sync_scroll = w->run.sync_scroll;
    st.settings.auto_preview = w->run.auto_preview;
    const std::u16string line = format_print_settings(&st);
    // With a size of 0 there is no room even for the terminator, and size - 1 would wrap to a huge
    // number.
    if (size == 0)
        return 0;
    // A longer line is cut: with room for 10 characters, 9 are copied, followed by the terminator,
    // and 9 is returned.
    const size_t n = std::min(line.size(), size - 1);
    std::copy(line.begin(), line.begin() + std::ptrdiff_t(n), out);
    out[n] = 0;
    return int(n);
}

// The ordinary window: OK stores the settings through print_before_confirm, and printing is done
// with its Print File button.
const transformation_window_steps print_window_steps = {
    .steps = &print_run_steps,
    .class_name = u"print",
    .help_topic = 1280,
    .has_amount = 0,
    .create_controls = create_print_controls,
    .refresh_controls = refresh_print_controls,
    .extend_settings_menu = extend_print_settings_menu,
    .control_message = print_control_message,
    .window_message = print_window_message,
    .before_confirm = print_before_confirm,
    .write_line = write_print_line,
};

// The same callbacks as the table above, with preview, display mode and before-and-after switched
// off. The address of this table is what marks a window as one-shot, so the two must remain
// separate objects even if their contents became equal.
const transformation_window_steps print_one_shot_steps = {
    .steps = &print_run_steps,
    .class_name = u"print",
    .help_topic = 300,
    .has_auto_preview = 0,
    .has_display_mode = 0,
    .before_and_after = 0,
    .has_amount = 0,
    .create_controls = create_print_controls,
    .refresh_controls = refresh_print_controls,
    .extend_settings_menu = extend_print_settings_menu,
    .control_message = print_control_message,
    .window_message = print_window_message,
    .before_confirm = print_before_confirm,
    .write_line = write_print_line,
};

bool is_one_shot(const transformation_window *w)
{
    // Compares the table address, which is known from the moment the window is opened;
    // create_print_controls needs the answer before it has filled in its own data.
    return w && w->window_steps == &print_one_shot_steps;
}

} // namespace

uint8_t open_print_window(image *img, int count, char16_t **args, bool one_shot)
{
    if (!img)
        return 1;
    // The printer comes first: without one there is nothing to lay out.
    print_state probe;
    // The probe state is discarded. What remains is the printer in printer_setup, whose metrics
    // create_print_controls reads and which the first print uses.
    const outcome setup = setup_printer(&probe);
    // A cancelled dialog returns 0 like a normal opening, so the caller sees no error; a failed
    // setup returns 1.
    if (setup == outcome::cancelled)
        return 0;
    if (setup != outcome::ok)
        return 1;
    return open_transformation_window(one_shot ? &print_one_shot_steps : &print_window_steps, img, count, args);
}

void print_from_file_menu(image *img)
{
    if (!img)
        return;
    // Set before the window opens, so the mark already holds while it is being created. WM_DESTROY
    // clears it when the window closes, and the test below does so when none was opened.
    one_shot_output_open = true;
    open_print_window(img, 0, nullptr, true);
    // Nothing opened (the printer dialog cancelled or failed): nothing to guard.
    if (!one_shot_print_window)
        one_shot_output_open = false;
}

namespace
{

// The open entry: the printer first, then a new print image after img, or img edited again.
uint8_t open_print(image *img, int count, char16_t **args)
{
    // Opens the ordinary window, where OK stores the settings and leaves the printing to Print
    // File; the File menu goes through print_from_file_menu instead.
    return open_print_window(img, count, args, false);
}

} // namespace

TRANSFORMATION_DESCRIPTOR(print) = {&print_window_steps, menu_print, nullptr, run_print, open_print};
