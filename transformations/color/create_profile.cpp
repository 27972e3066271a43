// Create Profile: fits an input ICC profile to a photograph of a colour target and the
// target's reference data (profiles/), shows the target through it, and saves the profile,
// its log and reference files.  Nothing is built until Build Profile is pressed.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "color/chromaticity.h"
#include "color/color_settings.h"
#include "color/color_math.h"
#include "color/profile_store.h"
#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/handle_cursor.h"
#include "controls/integer_field.h"
#include "controls/popup_list.h"
#include "controls/ui_font.h"
#include "display/tool_windows.h"
#include "files/file_dialogs.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/paths.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "framework/amount_settings.h"
#include "framework/probe.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/buffer_drawing.h"
#include "image/image_record.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "profiles/create_profile.h"
#include "profiles/patch_measurement.h"
#include "profiles/profile_log.h"
#include "profiles/profile_model.h"
#include "profiles/reference_files.h"
#include "profiles/target_layouts.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct create_profile_record
{
    amount_settings amount;
    create_profile_settings s;
    int32_t width, height; // of the working input the corners belong to
};

// The pointer reaches into the run's settings block, so writes through it, such as a dragged
// corner or a menu choice, change the settings that the next run reads.
create_profile_record *profile_record_of(transformation_window *w)
{
    return static_cast<create_profile_record *>(w->run.settings);
}

// The state may be null, and the window code tests for that before reading results. It holds its
// own copy of the settings, refreshed at the start of process_create_profile_run.
create_profile_state *profile_state_of(transformation_window *w)
{
    return static_cast<create_profile_state *>(w->run.state);
}

// Stores the size that the defaults, the parser and the line writer pass on, so it has to run
// before them. Without an input the size is 1 by 1, so neither dimension handed on is zero in that
// case.
void bind_create_profile(void *settings, const pixel_buffer *input)
{
    auto *r = static_cast<create_profile_record *>(settings);
    r->width = input ? input->width : 1;
    r->height = input ? input->height : 1;
}

void set_create_profile_record_defaults(void *settings)
{
    auto *r = static_cast<create_profile_record *>(settings);
    set_create_profile_defaults(&r->s, r->width, r->height);
}

// Keys are parsed against the bound width and height, so bind_create_profile comes first. The
// result is false whatever the tokens hold.
bool parse_create_profile_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *r = static_cast<create_profile_record *>(settings);
    parse_create_profile_settings(count, tokens, &r->s, r->width, r->height);
    return false;
}

// Works on a copy of the record, so that the run's current display mode and scroll setting go into
// the line without changing the stored settings. The size must be at least 1, because size - 1 is
// unsigned. The return value is the length without the terminator: a line of 300 characters in a
// buffer of 256 gives 255.
int write_create_profile_line(const transformation_window *w, char16_t *out, size_t size)
{
    create_profile_record r = *static_cast<const create_profile_record *>(w->run.settings);
    r.s.display = w->run.display;
    r.s.sync_scroll = w->run.sync_scroll;
    const std::u16string line = make_create_profile_line(&r.s, r.width, r.height);
    copy_text(line.c_str(), out, size - 1);
    return int(std::min(line.size(), size - 1));
}

// ---- process ---------------------------------------------------------------------------------

// A window preview builds only when asked (Build Profile) or while the last build stands;
// otherwise, and after a failed build, the output is the input.
uint8_t process_create_profile_run(transformation_run *run)
{
    auto *r = static_cast<create_profile_record *>(run->settings);
    auto *st = static_cast<create_profile_state *>(run->state);
    // The build works from the state alone, so everything it needs is copied there first. This
    // happens even on a run that builds nothing, which keeps the state's input and output pointers
    // current. apply_target_type comes after the copy because it works on the state.
    st->settings = r->s;
    st->working_input = run->working_input;
    st->img = run->img;
    st->output = run->output;
    apply_target_type(st);
    // Outside a window in_window stays 0 and this branch is skipped, so a run without a window
    // builds straight away.
    if (st->in_window && !st->build_requested)
    {
        // The last build stands while the settings are unchanged; before any build the
        // output is the input.
        if (st->results_shown && has_pixels(run->output))
            return 0;
        return copy_pixel_buffer(run->working_input, run->output) ? 1 : 0;
    }
    // The request is used up before the build starts, so it serves one run whether that build
    // succeeds or fails. Left set, the next preview would build again without being asked.
    st->build_requested = 0;
    const uint8_t failed = process_create_profile(st);
    if (failed)
    {
        // A failed build takes its results off display, which makes show_results return early and
        // leaves the window narrow. The input is copied to the output for the two colour types,
        // yet the failure is still returned to the caller.
        st->results_shown = 0;
        if (run->working_input && (run->working_input->type == pixel_type_rgb24 ||
                                   run->working_input->type == pixel_type_rgb48))
            copy_pixel_buffer(run->working_input, run->output);
    }
    return failed;
}

// A run may end without a state, so null is accepted here.
void free_create_profile_run(transformation_run *run)
{
    if (run->state)
        free_create_profile_state(static_cast<create_profile_state *>(run->state));
}

// The two sizes must match the structs that profile_record_of and profile_state_of cast to. The
// default display of 2 is also one of the conditions under which draw_target_overlay draws.
const transformation_steps create_profile_steps = {
    .command = u"create_profile",
    .title = u"Create Profile",
    .settings_version = 0,
    .settings_size = sizeof(create_profile_record),
    .state_size = sizeof(create_profile_state),
    .default_display = 2,
    .bind_input = bind_create_profile,
    .convert_input = promote_to_color,
    .set_defaults = set_create_profile_record_defaults,
    .parse_keys = parse_create_profile_keys,
    .process = process_create_profile_run,
    .free_state = free_create_profile_run,
};

// ---- window ----------------------------------------------------------------------------------

enum create_profile_id
{
    build_button_id = 100,
    save_profile_id = 101,
    save_log_id = 102,
    create_profile_target_list_id = 104,
    reflective_list_id = 105,
    reference_field_id = 106,
    browse_id = 107,
    description_id = 108,
    copyright_id = 109,
    log_field_id = 110,
    // The ids of a group are consecutive and in the order of the setting's values, because the
    // command handler gets the value by subtraction: 202 - 200 stores 2 in smooth_gray. A new
    // choice has to extend its range here, in the menu and in the handler.
    smooth_item_id = 200, // 200..203
    fit_item_id = 204,    // 204..206
    residuals_item_id = 207,
    stretch_item_id = 208,
    reference_item_id = 209,
};

// The window's own data, hung on w->own. It is allocated zeroed when the controls are first made,
// survives their re-creation at a new screen density, and is freed on WM_DESTROY. Zeroed means
// narrow, not dragging and no diagram yet.
struct create_profile_window
{
    transformation_window *w;
    HWND build, save, save_log, target_list, reflective_list, reference_field, browse, description, copyright, log;
    int32_t narrow_width, narrow_height; // client size without the graph panel, taken when it widens
    // The layout last applied to the window. size_profile_window compares it with results_shown to
    // tell whether the window must change size.
    bool wide;
    bool rebuilding; // a new screen density: the controls are made again, the results kept
    // In client coordinates of the window, and set by place_graph_panel when the window widens.
    // Until then they are empty, so painting and tab clicks first check results_shown.
    RECT panel, plot, tabs;
    // Owned here: it is drawn when the controls are made and freed on a density change and on
    // WM_DESTROY.
    pixel_buffer diagram;
    // The part uses the numbering of hit_target: 0 to 3 for a corner, 4 to 7 for an edge, 8 for
    // the whole target. It has a meaning only while drag_active is set.
    int32_t drag_active, drag_part;
    // The mouse position and the four corners in window points as they were at button down. Each
    // move is worked out from these and not from the previous move, so rounding does not add up
    // over a long drag.
    POINT drag_start, drag_corners[4];
};

create_profile_window *profile_window_of(transformation_window *w)
{
    return static_cast<create_profile_window *>(w->own);
}

// The width is measured from the widest text, not from the one shown, so a button can be given
// room for a longer caption: Save Profile is sized for its form with the dots. One spacing is
// added on either side.
HWND profile_button(transformation_window *w, const char16_t *text, const char16_t *widest, int id, int x, int y)
{
    const int width = get_text_width(widest, w->window, &w->font) + 2 * w->font.spacing;
    HWND b = CreateWindowExW(0, u"BUTTON", text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, y, width,
                             w->font.button_size, w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(b, WM_SETFONT, (WPARAM)w->font.font, 0);
    return b;
}

HWND profile_static(transformation_window *w, const char16_t *text, int x, int y)
{
    const int width = get_text_width(text, w->window, &w->font) + 2 * w->font.spacing;
    HWND s = CreateWindowExW(0, u"static", text, WS_CHILD | WS_VISIBLE | SS_LEFT, x, y, width, w->font.text_height,
                             w->window, nullptr, nullptr, nullptr);
    SendMessageW(s, WM_SETFONT, (WPARAM)w->font.font, 0);
    return s;
}

// Gives the right edge in the parent's client coordinates, the system in which controls are
// placed. The next control in a row can then follow a popup list whose width is decided inside
// create_popup_list.
int create_profile_right_of(HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    POINT p = {r.right, r.top};
    ScreenToClient(GetParent(control), &p);
    return p.x;
}

// ---- target overlay

void profile_corner_points(transformation_window *w, POINT out[4])
{
    // The corners are kept in coordinates of the input image and turned into window points afresh
    // at each call, so callers should not hold the points beyond the current message. The drag
    // snapshot is the deliberate exception.
    const create_profile_settings &s = profile_record_of(w)->s;
    for (int k = 0; k < 4; k++)
        out[k] = input_window_point(s.corners[k][0], s.corners[k][1]);
}

POINT profile_map_fraction(const POINT c[4], double u, double v)
{
    const double s = 1 - v;
    const int bx = c[0].x + round_to_int((c[3].x - c[0].x) * u), by = c[0].y + round_to_int((c[3].y - c[0].y) * u);
    const int tx = c[1].x + round_to_int((c[2].x - c[1].x) * u), ty = c[1].y + round_to_int((c[2].y - c[1].y) * u);
    return {bx + round_to_int((tx - bx) * s), by + round_to_int((ty - by) * s)};
}

// Draws the middle half of the patch in each direction, leaving a quarter free on every side: a
// box at u 0.20 with width 0.08 is drawn from 0.22 to 0.26. The fifth point repeats the first to
// close the outline. A bad patch also gets both diagonals.
void draw_patch_box(HDC dc, const patch_box &b, const POINT c[4], bool bad)
{
    const POINT p[5] = {profile_map_fraction(c, b.u + b.w / 4, b.v + b.h / 4),
                        profile_map_fraction(c, b.u + 3 * b.w / 4, b.v + b.h / 4),
                        profile_map_fraction(c, b.u + 3 * b.w / 4, b.v + 3 * b.h / 4),
                        profile_map_fraction(c, b.u + b.w / 4, b.v + 3 * b.h / 4),
                        profile_map_fraction(c, b.u + b.w / 4, b.v + b.h / 4)};
    Polyline(dc, p, 5);
    if (!bad)
        return;
    MoveToEx(dc, p[0].x, p[0].y, nullptr);
    LineTo(dc, p[2].x, p[2].y);
    MoveToEx(dc, p[1].x, p[1].y, nullptr);
    LineTo(dc, p[3].x, p[3].y);
}

// Unlike draw_patch_box this follows the full edge of the box, without the quarter inset.
void draw_patch_outline(HDC dc, const patch_box &b, const POINT c[4])
{
    const POINT p[5] = {profile_map_fraction(c, b.u, b.v), profile_map_fraction(c, b.u + b.w, b.v),
                        profile_map_fraction(c, b.u + b.w, b.v + b.h), profile_map_fraction(c, b.u, b.v + b.h),
                        profile_map_fraction(c, b.u, b.v)};
    Polyline(dc, p, 5);
}

// Draws with an exclusive-or pen, so drawing the same shape a second time removes it. drag_target
// depends on that, which means nothing that affects the shape, such as the corners, the target
// type or the bad-patch flags, may change between a drawing and the one that erases it.
void draw_target_overlay(transformation_window *w, HDC dc)
{
    if (!dc || !w->run.img || !(w->run.display == 2 || is_input_overlay_shown(w->run.img, w->run.display)))
        return;
    const create_profile_state *st = profile_state_of(w);
    const int32_t type = profile_record_of(w)->s.target_type;
    POINT c[4];
    profile_corner_points(w, c);
    xor_overlay_pen pen(dc, &w->font);
    const POINT outline[5] = {c[0], c[1], c[2], c[3], c[0]};
    Polyline(dc, outline, 5);
    // GDI leaves out the right and bottom edge of a rectangle, so -2 and +3 give a handle of 5 by
    // 5 pixels centred on the corner.
    for (const POINT &p : c)
        Rectangle(dc, p.x - 2, p.y - 2, p.x + 3, p.y + 3);
    // The target type decides how many patches each group has and where they lie. A patch for
    // which get_patch_box gives no box is skipped. The bad-patch flags are read only when a state
    // exists, so the overlay can also be drawn without one.
    const target_counts counts = get_target_counts(type);
    patch_box box{};
    for (int32_t i = 0; i < counts.n_color; i++)
        if (get_patch_box(type, group_color, i, true, &box))
            draw_patch_box(dc, box, c, st && st->bad_color_patch[i]);
    for (int32_t i = 0; i < counts.n_gray; i++)
        if (get_patch_box(type, group_gray, i, true, &box))
            draw_patch_box(dc, box, c, st && st->bad_gray_patch[i]);
    // The order of these counts must be that of the group constants, since group_white + g picks
    // the group belonging to frames[g]. These patches carry no bad flag and are drawn without
    // diagonals.
    const int32_t frames[3] = {counts.n_white, counts.n_frame_gray, counts.n_black};
    for (int32_t g = 0; g < 3; g++)
        for (int32_t i = 0; i < frames[g]; i++)
            if (get_patch_box(type, group_white + g, i, true, &box))
                draw_patch_box(dc, box, c, false);
    // This target type also gets four small marks, two on the v 0 side and two further down. Like
    // the patches they are fractions of the target, so they stretch and skew with the corners.
    if (type == target_it8)
        for (const patch_box &mark : {patch_box{0, 0, 0.0224, 0.0336}, patch_box{0.9776, 0, 0.0224, 0.033},
                                      patch_box{0, 0.8413, 0.0224, 0.033}, patch_box{0.9776, 0.8413, 0.0224, 0.033}})
            draw_patch_outline(dc, mark, c);
}

// Returns 0 to 3 for a corner, 4 to 7 for the edge from corner k to the next, 8 for the inside and
// -1 for a miss. The order of the tests matters: a point near a corner is also near two edges and
// may lie inside, so the smallest part has to be tried first.
int hit_target(transformation_window *w, int x, int y)
{
    POINT c[4];
    profile_corner_points(w, c);
    const int r = w->font.half_button_size;
    for (int k = 0; k < 4; k++)
        if (is_point_near(x, y, c[k].x, c[k].y, r))
            return k;
    for (int k = 0; k < 4; k++)
        if (is_point_near_segment(x, y, c[k].x, c[k].y, c[(k + 1) % 4].x, c[(k + 1) % 4].y, r))
            return 4 + k;
    if (is_point_in_quad(x, y, c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y))
        return 8;
    return -1;
}

void drag_target(create_profile_window *pw, int x, int y, HWND frame)
{
    transformation_window *w = pw->w;
    HDC dc = GetDC(frame);
    // Drawn once more at the old corners to erase the overlay. This has to come before the corners
    // change, or the old outline would stay on the screen.
    draw_target_overlay(w, dc);
    POINT now[4];
    profile_corner_points(w, now);
    const int dx = x - pw->drag_start.x, dy = y - pw->drag_start.y;
    // Tells whether corner k moves with the dragged part. An edge moves its two ends: part 5 moves
    // corners 1 and 2, and part 7 moves corners 3 and 0, where the remainder by 4 closes the ring.
    auto moves = [&](int k) {
        const int part = pw->drag_part;
        return part == 8 || part == k || (part >= 4 && part < 8 && (part - 4 == k || (part - 3) % 4 == k));
    };
    create_profile_settings &s = profile_record_of(w)->s;
    for (int k = 0; k < 4; k++)
    {
        // A moving corner is its position at button down plus the whole mouse travel so far. The
        // others are taken from their present window points, and all four are mapped back into the
        // settings.
        const POINT p = moves(k) ? POINT{pw->drag_corners[k].x + dx, pw->drag_corners[k].y + dy} : now[k];
        map_window_to_input(p.x, p.y, &s.corners[k][0], &s.corners[k][1], true);
    }
    draw_target_overlay(w, dc);
    ReleaseDC(frame, dc);
}

// Receives the messages of the image panes while this overlay is the current one. True means the
// message was dealt with here; false leaves it to the pane. The data pointer is the window's own
// record, so the overlay must be cleared before that record is freed.
bool target_overlay_proc(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *pw = static_cast<create_profile_window *>(data);
    if (!pw || !pw->w->run.img)
        return false;
    // The casts keep the sign. With the mouse captured the pointer can go left of or above the
    // pane, and -1 would otherwise arrive as 65535 and throw the corners far away.
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    switch (message)
    {
    // For this message the device context to draw on arrives in wparam.
    case WM_PAINT: draw_target_overlay(pw->w, (HDC)wparam); return true;
    case WM_LBUTTONDOWN:
    {
        // The starting point and corners are stored before the hit test. They take effect only if
        // a part is hit, as drag_target runs just while drag_active is set.
        pw->drag_start = {x, y};
        profile_corner_points(pw->w, pw->drag_corners);
        const int part = hit_target(pw->w, x, y);
        if (part < 0)
        {
            set_pane_cursor(IDC_ARROW);
            ReleaseCapture();
            pw->drag_active = 0;
            return true;
        }
        set_pane_cursor(get_handle_cursor(part));
        SetCapture(frame);
        pw->drag_part = part;
        pw->drag_active = 1;
        return true;
    }
    case WM_MOUSEMOVE:
        // During a drag the cursor stays that of the grabbed part, even when the pointer runs
        // ahead of it. Otherwise it follows whatever lies under the pointer, including -1 for
        // nothing.
        set_pane_cursor(get_handle_cursor(pw->drag_active ? pw->drag_part : hit_target(pw->w, x, y)));
        if (pw->drag_active)
            drag_target(pw, x, y, frame);
        return true;
    case WM_LBUTTONUP:
        if (pw->drag_active)
        {
            set_pane_cursor(IDC_ARROW);
            ReleaseCapture();
            pw->drag_active = 0;
        }
        return true;
    default: return false;
    }
}

// Makes this window's overlay the current one and repaints the panes so that it appears. When it
// is already current nothing happens, so it can be called on every click without causing a
// repaint.
void take_target_overlay(create_profile_window *pw)
{
    if (!is_current_overlay(target_overlay_proc))
    {
        set_overlay(target_overlay_proc, pw, 0);
        call_invalidate_image_panes();
    }
}

// ---- results

// The graph panel right of the narrow window: a square of 60 "X" widths with the plot square
// inset by 5 of them, the tab strip under it.
void place_graph_panel(create_profile_window *pw)
{
    // With an "X" of 10, spacing 8 and a narrow width of 500, the panel runs from 500 to 1100
    // across and 8 to 608 down, the plot from 550 to 1050, and the tabs start at 616. The plot is
    // 50 "X" wide, which must stay equal to the diagram size used when the controls are made. The
    // log field covers the whole panel.
    transformation_window *w = pw->w;
    const int sp = w->font.spacing, bh = w->font.button_size;
    const int big_x = get_text_width(u"X", w->window, &w->font);
    const int left = pw->narrow_width;
    pw->panel = {left, sp, left + 60 * big_x, sp + 60 * big_x};
    pw->plot = {pw->panel.left + 5 * big_x, pw->panel.top + 5 * big_x, pw->panel.right - 5 * big_x,
                pw->panel.bottom - 5 * big_x};
    pw->tabs = {pw->panel.left, pw->panel.bottom + sp, pw->panel.right, pw->panel.bottom + sp + bh};
    SetWindowPos(pw->log, nullptr, pw->panel.left, pw->panel.top, pw->panel.right - pw->panel.left,
                 pw->panel.bottom - pw->panel.top, SWP_NOZORDER);
}

// Brings the window into line with results_shown. If the layout already fits, it just updates the
// buttons, the log field and the painting. Otherwise it resizes and calls itself once more to do
// that part; the second call ends because pw->wide has been set by then.
void size_profile_window(create_profile_window *pw)
{
    transformation_window *w = pw->w;
    const create_profile_state *st = profile_state_of(w);
    const bool wide = st && st->results_shown;
    if (wide == pw->wide)
    {
        EnableWindow(pw->save, wide);
        EnableWindow(pw->save_log, wide);
        ShowWindow(pw->log, wide && profile_record_of(w)->s.results_mode == 2 ? SW_SHOW : SW_HIDE);
        InvalidateRect(w->window, nullptr, TRUE);
        return;
    }
    if (wide)
    {
        // The narrow size is read just before widening, because place_graph_panel puts the panel
        // at that width and narrowing later returns to it.
        RECT client{};
        GetClientRect(w->window, &client);
        pw->narrow_width = client.right, pw->narrow_height = client.bottom;
        place_graph_panel(pw);
    }
    pw->wide = wide;
    const int sp = w->font.spacing;
    const int width = wide ? pw->panel.right + sp : pw->narrow_width;
    // The wide window is at least as tall as the narrow one, so the controls on the left are not
    // cut off when the panel and tabs need less height.
    const int height = wide ? std::max<int>(pw->tabs.bottom + sp, pw->narrow_height) : pw->narrow_height;
    if (width > 0 && height > 0)
    {
        set_tool_client_size(w->window, width, height);
        fit_tool_window_on_monitor(w->window);
    }
    size_profile_window(pw);
}

// The flag goes down before the window is sized, since size_profile_window reads it to choose the
// narrow layout and disable the save buttons. Just the flag and the log text are cleared here; the
// rest of the state is not touched.
void clear_results(create_profile_window *pw)
{
    create_profile_state *st = profile_state_of(pw->w);
    if (st)
        st->results_shown = 0;
    SetWindowTextW(pw->log, u"");
    size_profile_window(pw);
    serialize_transformation(pw->w);
}

// Does nothing unless the last build left results, so after a failed build the window stays
// narrow. The log is filled before sizing, so its text is ready when the field becomes visible.
void show_results(create_profile_window *pw)
{
    create_profile_state *st = profile_state_of(pw->w);
    if (!st || !st->results_shown)
        return;
    SetWindowTextW(pw->log, format_profile_log(st, get_today_yyyymmdd()).c_str());
    size_profile_window(pw);
}

void build_now(create_profile_window *pw)
{
    transformation_window *w = pw->w;
    create_profile_record *r = profile_record_of(w);
    // The two texts are read from their fields again, so the build uses what stands there now. The
    // count 256 leaves room for the 255 characters the fields accept and the terminator.
    get_pedit_text(pw->description, r->s.description, 256);
    get_pedit_text(pw->copyright, r->s.copyright, 256);
    clear_results(pw);
    create_profile_state *st = profile_state_of(w);
    if (!st)
        return;
    // The request must be set before the preview, or process_create_profile_run would merely copy
    // the input. show_results then relies on the build having run by the time the preview call
    // returns.
    st->build_requested = 1;
    preview_transformation(w);
    show_results(pw);
    call_invalidate_image_panes();
}

void save_profile(create_profile_window *pw)
{
    const create_profile_state *st = profile_state_of(pw->w);
    if (!st || !st->results_shown)
        return;
    // The suggested name is the description plus the extension. A description of 255 characters
    // gives 255 + 4 + 1 = 260 with the terminator, which fits in 300.
    char16_t name[300];
    format_text(name, u"%s.icc", profile_record_of(pw->w)->s.description);
    char16_t path[path_buffer_size];
    copy_text(name, path, max_path_length);
    // A nonzero result from the dialog ends the loop without saving. check_extension returns 0 for
    // a match; with a wrong extension the error is shown and the dialog opens again with the path
    // just entered.
    while (!save_profile_dialog(path, name, system_color_folder, u"Save Profile"))
    {
        if (!check_extension(path, u".icc"))
        {
            // The bytes written are those of the last build. They are valid here because
            // results_shown was checked on entry.
            if (write_whole_file(path, st->profile_data, size_t(st->profile_size)))
            {
                copy_text(u"Cannot create profile", pw->w->run.img->error_text, image_text_size - 1);
                report_error(u"Cannot create profile");
            }
            return;
        }
        copy_text(u"Profiles must have an extension of .icc", pw->w->run.img->error_text, image_text_size - 1);
        report_error(u"Profiles must have an extension of .icc");
    }
}

void save_log(create_profile_window *pw)
{
    char16_t path[path_buffer_size] = {};
    while (!save_file_dialog(path, u"Text Files", u"*.txt", u"Create Profile", u"Save Profile Log", false))
    {
        if (check_extension(path, u".txt"))
        {
            report_error(u"Text files must have an extension of .txt");
            continue;
        }
        // The log is taken from the field and not formatted again, so the file holds exactly the
        // text on display. The string has one extra place because GetWindowTextW writes a
        // terminator, which is cut off before writing.
        const int n = GetWindowTextLengthW(pw->log);
        std::u16string text(size_t(n) + 1, u'\0');
        GetWindowTextW(pw->log, text.data(), n + 1);
        text.resize(size_t(n));
        // Each character is two bytes, so 1000 characters make a file of 2000 bytes, without a
        // terminator.
        if (write_whole_file(path, text.data(), text.size() * 2))
            report_error(u"Cannot create profile log file");
        return;
    }
}

// Needs a working input but no finished profile. The patches are measured anew, and the
// illumination map is built first when there is no corrected input yet, so the command also works
// before Build Profile.
void save_reference(create_profile_window *pw)
{
    create_profile_state *st = profile_state_of(pw->w);
    if (!st || !st->working_input)
        return;
    if (!has_pixels(&st->corrected_input) && build_illumination_map(st))
        return;
    if (measure_target_patches(st))
    {
        report_error(u"Target Image Error");
        return;
    }
    char16_t path[path_buffer_size] = {};
    while (!save_file_dialog(path, u"Reference Files", u"*.ref", u"Reference Files", u"Save Reference File", true))
    {
        if (check_extension(path, u".ref"))
        {
            report_error(u"Reference files must have an extension of .ref");
            continue;
        }
        if (write_reference_file(st, path))
            report_error(u"Error saving reference file: %s", path);
        return;
    }
}

void browse_reference(create_profile_window *pw)
{
    create_profile_record *r = profile_record_of(pw->w);
    char16_t path[path_buffer_size] = {};
    if (!open_file_dialog(path, path_buffer_size, u"Reference Files", u"*.*", u"Reference Files",
                          u"Select Target Reference File"))
    {
        // The settings keep the full path, while the field shows the file name alone. The field is
        // therefore display only and must not be read back as the path.
        copy_text(path, r->s.reference_file, max_path_length);
        char16_t name[path_buffer_size];
        get_file_name(path, name);
        SetWindowTextW(pw->reference_field, name);
    }
    clear_results(pw);
}

// ---- graphs

void draw_text_centered(HDC dc, const char16_t *text, RECT box)
{
    // DT_VCENTER takes effect only together with DT_SINGLELINE, so the two flags belong together.
    DrawTextW(dc, text, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void draw_axis_labels(create_profile_window *pw, HDC dc)
{
    // Both graphs share this scale from 0.0 to 1.0 in eleven steps. Multiplying before dividing
    // keeps the positions exact to the pixel: on a plot from 550 to 1050, step 3 falls at 550 +
    // 500 * 3 / 10 = 700. The upward axis is counted from the bottom.
    const ui_font &f = pw->w->font;
    const int a = get_text_width(u"1.0", pw->w->window, &f), sp = f.spacing, h = f.text_height;
    const RECT &p = pw->plot;
    for (int i = 0; i <= 10; i++)
    {
        char16_t label[8];
        format_text(label, u"%1f", i / 10.0);
        const int x = p.left + (p.right - p.left) * i / 10, y = p.bottom - i * (p.bottom - p.top) / 10;
        draw_text_centered(dc, label, RECT{x - a, p.bottom + sp, x + a, p.bottom + sp + h});
        draw_text_centered(dc, label, RECT{p.left - sp - a, y - h, p.left - sp, y + h});
    }
}

// Turns a Lab colour into its x, y chromaticity and then into a point of the plot. A sum of zero,
// as for pure black, would divide by zero and goes to the origin instead. One scale serves both
// axes because the plot is square: at 500 pixels, x 0.3 and y 0.6 lie 150 right of the left edge
// and 300 above the bottom.
POINT chromaticity_point(create_profile_window *pw, const double lab[3])
{
    double xyz[3];
    lab_to_xyz(lab[0], lab[1], lab[2], &xyz[0], &xyz[1], &xyz[2]);
    const double sum = xyz[0] + xyz[1] + xyz[2];
    const double x = sum > 0 ? xyz[0] / sum : 0, y = sum > 0 ? xyz[1] / sum : 0;
    const int d = pw->plot.right - pw->plot.left;
    return {pw->plot.left + round_to_int(d * x), pw->plot.bottom - round_to_int(d * y)};
}

void draw_gamut(create_profile_window *pw, HDC dc)
{
    const create_profile_state *st = profile_state_of(pw->w);
    RECT title = {pw->panel.left, pw->panel.top, pw->panel.right, pw->plot.top};
    draw_text_centered(dc, u"CIE Chromaticity Diagram", title);
    draw_axis_labels(pw, dc);
    // The coloured diagram is drawn before the dots and triangles, which would otherwise be
    // covered. If it has no pixels, the marks are still drawn.
    if (has_pixels(&pw->diagram))
        draw_rgb24_buffer(dc, &pw->diagram, pw->plot.left, pw->plot.top);
    const int lw = pw->w->font.line_width;
    HPEN dark = CreatePen(PS_SOLID, lw, RGB(64, 64, 64)), gray = CreatePen(PS_SOLID, lw, RGB(128, 128, 128)),
         white = CreatePen(PS_SOLID, lw, RGB(255, 255, 255));
    HGDIOBJ old_pen = SelectObject(dc, dark), old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    auto dot = [&](POINT p) { Ellipse(dc, p.x - 2, p.y - 2, p.x + 3, p.y + 3); };
    double lab[3];
    // Each colour patch is sent through the fitted linear model, so the dots show where the model
    // puts it and not where the reference data does.
    for (int32_t i = 0; i < st->n_color; i++)
    {
        evaluate_linear_model(st, st->color_rgb[i].v[0], st->color_rgb[i].v[1], st->color_rgb[i].v[2], lab);
        dot(chromaticity_point(pw, lab));
    }
    SelectObject(dc, white);
    POINT primaries[4];
    // The comparisons give 1 for one channel and 0 for the others, so the loop visits pure red,
    // green and blue. Joined up they form the white triangle of colours the model reaches; the
    // fourth point closes it.
    for (int k = 0; k < 3; k++)
    {
        evaluate_linear_model(st, k == 0, k == 1, k == 2, lab);
        primaries[k] = chromaticity_point(pw, lab);
        dot(primaries[k]);
    }
    primaries[3] = primaries[0];
    Polyline(dc, primaries, 4);
    SelectObject(dc, gray);
    // Full signal in all three channels gives the model's white, marked in gray. The gray triangle
    // that follows shows the sRGB primaries for comparison.
    evaluate_linear_model(st, 1, 1, 1, lab);
    dot(chromaticity_point(pw, lab));
    const int d = pw->plot.right - pw->plot.left;
    auto xy = [&](double x, double y) { return POINT{pw->plot.left + round_to_int(d * x), pw->plot.bottom - round_to_int(d * y)}; };
    const POINT srgb[4] = {xy(0.64, 0.33), xy(0.3, 0.6), xy(0.15, 0.06), xy(0.64, 0.33)};
    Polyline(dc, srgb, 4);
    // The old pen and brush go back first, because a GDI pen must not be deleted while it is
    // selected into a device context.
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(dark);
    DeleteObject(gray);
    DeleteObject(white);
}

void draw_curves(create_profile_window *pw, HDC dc)
{
    const create_profile_state *st = profile_state_of(pw->w);
    const RECT &p = pw->plot;
    FillRect(dc, &p, (HBRUSH)GetStockObject(BLACK_BRUSH));
    RECT title = {pw->panel.left, pw->panel.top, pw->panel.right, p.top};
    draw_text_centered(dc, u"Gamma Curves", title);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(WHITE_PEN));
    for (int i = 0; i <= 10; i++)
    {
        const int y = p.top + (p.bottom - p.top) * i / 10, x = p.left + (p.right - p.left) * i / 10;
        MoveToEx(dc, p.left, y, nullptr);
        LineTo(dc, p.right, y);
        MoveToEx(dc, x, p.top, nullptr);
        LineTo(dc, x, p.bottom);
    }
    draw_axis_labels(pw, dc);
    // A COLORREF keeps red in its lowest byte, so these are red, green and blue, in the order of
    // the curve index.
    const COLORREF colors[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    const int d = p.right - p.left;
    for (int c = 0; c < 3; c++)
    {
        HPEN pen = CreatePen(PS_SOLID, 1, colors[c]);
        SelectObject(dc, pen);
        POINT points[256];
        // Takes 256 samples from a table of 16-bit positions: 257 * 255 = 65535 reaches the last
        // entry exactly. Higher values lie higher up: on a plot of 500 pixels 65535 is at the top,
        // 0 is 500 below it and 32768 is 249 below. The product is formed in 64 bits so that it
        // cannot overflow.
        for (int i = 0; i < 256; i++)
            points[i] = {p.left + d * i / 255, p.top + int((65535 - st->gray_curves[c][257 * i]) * int64_t(d) / 65535)};
        Polyline(dc, points, 256);
        // A stock pen takes the place of the coloured one, which can then be deleted.
        SelectObject(dc, GetStockObject(WHITE_PEN));
        DeleteObject(pen);
    }
    SelectObject(dc, old_pen);
}

// Draws three tabs in the order of results_mode, each a third of the strip. The click handler
// divides the strip the same way, so both must change together. The open tab gets no line along
// its top, which makes it look joined to the panel above.
void draw_tabs(create_profile_window *pw, HDC dc)
{
    const int mode = profile_record_of(pw->w)->s.results_mode, sp = pw->w->font.spacing;
    RECT strip = pw->tabs;
    strip.top += 2;
    const int w = strip.right - strip.left;
    const char16_t *labels[3] = {u"Gamut", u"Curves", u"Log"};
    SetTextColor(dc, RGB(0, 0, 0));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    for (int i = 0; i < 3; i++)
    {
        const int left = strip.left + w * i / 3, right = strip.left + w * (i + 1) / 3;
        draw_text_centered(dc, labels[i], RECT{left, strip.top, right, strip.bottom});
        const POINT outline[4] = {{left, strip.top}, {left + sp, strip.bottom}, {right - sp, strip.bottom}, {right, strip.top}};
        Polyline(dc, outline, 4);
        if (i != mode)
        {
            MoveToEx(dc, right, strip.top, nullptr);
            LineTo(dc, left, strip.top);
        }
    }
    SelectObject(dc, old_pen);
}

// Paints the panel when there are results. In mode 2 neither graph is drawn, because the log field
// lies over the panel. The text is white for titles and axis labels; draw_tabs switches it to
// black, so it has to come last.
void paint_create_profile(transformation_window *w, HDC dc)
{
    create_profile_window *pw = profile_window_of(w);
    const create_profile_state *st = profile_state_of(w);
    if (!pw || !st || !st->results_shown)
        return;
    FillRect(dc, &pw->panel, (HBRUSH)GetStockObject(DKGRAY_BRUSH));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    const int mode = profile_record_of(w)->s.results_mode;
    if (mode == 0)
        draw_gamut(pw, dc);
    else if (mode == 1)
        draw_curves(pw, dc);
    draw_tabs(pw, dc);
    SelectObject(dc, old_font);
}

// ---- controls

void refresh_create_profile_controls(transformation_window *w)
{
    create_profile_window *pw = profile_window_of(w);
    if (!pw)
        return;
    const create_profile_settings &s = profile_record_of(w)->s;
    create_profile_state *st = profile_state_of(w);
    // The settings can come from a line of text, so the type is held within the seven entries of
    // the list. This limits what the list shows and leaves the setting itself as it is.
    set_popup_list_selection(pw->target_list, std::clamp(s.target_type, 0, 6));
    set_popup_list_selection(pw->reflective_list, s.reflective ? 1 : 0);
    char16_t name[path_buffer_size] = {};
    if (s.reference_file[0])
        get_file_name(s.reference_file, name);
    SetWindowTextW(pw->reference_field, name);
    set_pedit_text(pw->description, s.description);
    set_pedit_text(pw->copyright, s.copyright);
    if (pw->rebuilding)
    {
        // The new controls take the results as they stood; the window widens again at the new
        // size.
        pw->rebuilding = false;
        pw->wide = false;
        size_profile_window(pw);
        show_results(pw);
        return;
    }
    // Settings loaded, reset or restored: built again from them, as Build Profile does.
    clear_results(pw);
    if (!st)
        return;
    // The same order as in build_now, but without reading the text fields, which have just been
    // filled from the settings.
    st->build_requested = 1;
    preview_transformation(w);
    show_results(pw);
    call_invalidate_image_panes();
}

int create_create_profile_controls(transformation_window *w, int x, int y, int *width)
{
    // The record is allocated on the first call and found again when the controls are remade at a
    // new density. If the allocation fails, a height of 0 is returned and no controls exist, which
    // is why the other window functions test for null.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(create_profile_window));
        if (!w->own)
            return 0;
    }
    create_profile_window *pw = profile_window_of(w);
    pw->w = w;
    create_profile_record *r = profile_record_of(w);
    // A newly opened window starts on the Gamut tab; a rebuild at a new density keeps the tab that
    // was open.
    if (!pw->rebuilding)
        r->s.results_mode = 0;
    // From here on process_create_profile_run builds only on request.
    if (create_profile_state *st = profile_state_of(w))
        st->in_window = 1;
    const int sp = w->font.spacing, bh = w->font.button_size, h = w->font.text_height;
    pw->build = profile_button(w, u"Build Profile", u"Create Profile", build_button_id, x, y);
    pw->save = profile_button(w, u"Save Profile", u"Save Profile...", save_profile_id,
                              create_profile_right_of(pw->build) + sp, y);
    pw->save_log = profile_button(w, u"Save Profile Log", u"Save Profile Log...", save_log_id,
                                  create_profile_right_of(pw->save) + sp, y);
    const int y2 = y + bh + sp;
    // The position of an entry is stored as the target type when the user picks it, so the order
    // of the names must follow the type constants.
    pw->target_list = create_popup_list(x, y2, w->window, std::clamp(r->s.target_type, 0, 6),
                                        u"Target type:\000IT8\000ColorChecker\000ColorChecker DC\000ColorChecker "
                                        u"SG\000HCT\000Spyder Checkr 24\000Spyder Checkr 48\000\001",
                                        create_profile_target_list_id);
    pw->reflective_list =
        create_popup_list(create_profile_right_of(pw->target_list) + sp, y2, w->window, r->s.reflective ? 1 : 0,
                          u"\000Transmissive\000Reflective\000\001", reflective_list_id);
    // The wider of the two button rows sets the column where the panel side begins, and the text
    // fields below stretch to that row's right edge. Before results are shown this is also the
    // width reported for the controls.
    const int column = std::max(create_profile_right_of(pw->save_log),
                                create_profile_right_of(pw->reflective_list)) + sp;
    const int field_width = column - x - sp;
    const int y3 = y2 + bh + sp;
    profile_static(w, u"Target Reference File:", x, y3);
    const int browse_width = get_text_width(u"Browse...", w->window, &w->font) + 2 * sp;
    // Read-only, so the path changes through Browse or loaded settings and not by typing. The
    // width leaves room for the Browse button and one spacing.
    pw->reference_field = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL,
                                          x, y3 + h, field_width - browse_width - sp, bh, w->window,
                                          (HMENU)(intptr_t)reference_field_id, nullptr, nullptr);
    SendMessageW(pw->reference_field, WM_SETFONT, (WPARAM)w->font.font, 0);
    if (r->s.reference_file[0])
    {
        char16_t name[path_buffer_size];
        get_file_name(r->s.reference_file, name);
        SetWindowTextW(pw->reference_field, name);
    }
    pw->browse = profile_button(w, u"Browse...", u"Browse...", browse_id, x + field_width - browse_width, y3 + h);
    const int y5 = y3 + h + bh + sp;
    profile_static(w, u"Profile Description:", x, y5);
    pw->description = create_pedit(x, y5 + h, field_width, w->window, nullptr, r->s.description, 255, description_id);
    const int y7 = y5 + h + bh + sp;
    profile_static(w, u"Copyright:", x, y7);
    pw->copyright = create_pedit(x, y7 + h, field_width, w->window, nullptr, r->s.copyright, 255, copyright_id);
    // The height of the last field is read back from the window and not assumed, so the returned
    // total fits whatever create_pedit made.
    RECT cr{};
    GetWindowRect(pw->copyright, &cr);
    const int bottom = y7 + h + (cr.bottom - cr.top);
    *width = column - x;
    const int big_x = get_text_width(u"X", w->window, &w->font);
    // Made without WS_VISIBLE, so it stays hidden until size_profile_window shows it on the Log
    // tab. Its position here is provisional; place_graph_panel moves it over the panel.
    pw->log = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                              column, sp, 60 * big_x, 60 * big_x, w->window, (HMENU)(intptr_t)log_field_id, nullptr,
                              nullptr);
    SendMessageW(pw->log, WM_SETFONT, (WPARAM)w->font.font, 0);
    // The diagram is 50 "X" widths square, equal to the plot that place_graph_panel leaves after
    // its insets. If one changes without the other, the dots no longer lie on the right colours.
    const int d = 50 * big_x;
    draw_chromaticity_diagram(&pw->diagram, 0.3457, 0.3585, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06, d, d, 0, 0, 0);
    // Saving needs a finished build, so both buttons start disabled and size_profile_window
    // enables them with the results.
    EnableWindow(pw->save, FALSE);
    EnableWindow(pw->save_log, FALSE);
    take_target_overlay(pw);
    return bottom - y;
}

// The check marks are taken from the settings at the moment the menu is filled. Within the
// smoothing and fit groups the item ids follow the setting's values.
void extend_create_profile_menu(transformation_window *w, HMENU menu)
{
    const create_profile_settings &s = profile_record_of(w)->s;
    auto item = [&](int id, const char16_t *text, bool checked) {
        AppendMenuW(menu, MF_STRING | (checked ? MF_CHECKED : 0u), UINT_PTR(id), text);
    };
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(stretch_item_id, u"Expand target dynamic range", s.stretch != 0);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(smooth_item_id, u"No gray curve smoothing", s.smooth_gray == 0);
    item(smooth_item_id + 1, u"Light gray curve smoothing", s.smooth_gray == 1);
    item(smooth_item_id + 2, u"Moderate Gray Curve smoothing", s.smooth_gray == 2);
    item(smooth_item_id + 3, u"Heavy gray curve smoothing", s.smooth_gray == 3);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(fit_item_id, u"Fit by linear regression", s.fit_order == 0);
    item(fit_item_id + 1, u"Fit by quadratic regression", s.fit_order == 1);
    item(fit_item_id + 2, u"Fit by cubic regression", s.fit_order == 2);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(residuals_item_id, u"Zero residuals by Shepard method", s.fit_zero_residuals != 0);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(reference_item_id, u"Save Reference File...", false);
}

// Settings changes clear the results and never build by themselves.
bool create_profile_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Returns false on every path, including those where a setting was changed and the results
    // were cleared.
    create_profile_window *pw = profile_window_of(w);
    if (!pw)
        return false;
    create_profile_settings &s = profile_record_of(w)->s;
    // A click on a control brings this window's overlay back if another one had taken its place.
    if (message == control_clicked_message)
    {
        take_target_overlay(pw);
        return false;
    }
    if (message == popup_list_changed_message)
    {
        if (int(wparam) == create_profile_target_list_id)
        {
            // A different target has other patches, so the panes are repainted to show its boxes
            // in the overlay.
            s.target_type = int32_t(lparam);
            call_invalidate_image_panes();
        }
        else if (int(wparam) == reflective_list_id)
            s.reflective = int32_t(lparam);
        clear_results(pw);
        return false;
    }
    if (message == pedit_changed_message)
    {
        if (int(wparam) == description_id)
            get_pedit_text(pw->description, s.description, 256);
        else if (int(wparam) == copyright_id)
            get_pedit_text(pw->copyright, s.copyright, 256);
        serialize_transformation(w);
        return false;
    }
    if (message != WM_COMMAND)
        return false;
    // Buttons and menu items both arrive as WM_COMMAND, with the id in the low word.
    const int id = LOWORD(wparam);
    switch (id)
    {
    case build_button_id: build_now(pw); break;
    case save_profile_id: save_profile(pw); break;
    case save_log_id: save_log(pw); break;
    case browse_id: browse_reference(pw); break;
    case stretch_item_id: s.stretch = !s.stretch, clear_results(pw); break;
    case residuals_item_id: s.fit_zero_residuals = !s.fit_zero_residuals, clear_results(pw); break;
    case reference_item_id: save_reference(pw); break;
    default:
        // The offset within the group is the new value: id 206 gives 206 - 204 = 2, the cubic fit.
        // The comma keeps the clearing inside the condition, so an unrelated command leaves the
        // results alone.
        if (id >= smooth_item_id && id <= smooth_item_id + 3)
            s.smooth_gray = id - smooth_item_id, clear_results(pw);
        else if (id >= fit_item_id && id <= fit_item_id + 2)
            s.fit_order = id - fit_item_id, clear_results(pw);
        break;
    }
    return false;
}

// False lets the common window go on with the message, which is what it needs for destruction,
// clicks and density changes. Only a completed paint returns true.
bool create_profile_window_message(transformation_window *w, UINT message, WPARAM, LPARAM lparam, LRESULT *result)
{
    create_profile_window *pw = profile_window_of(w);
    if (!pw)
        return false;
    *result = 0;
    switch (message)
    {
    case WM_DESTROY:
        // The overlay holds a pointer to this record, so it is cleared before the memory is freed.
        // Setting w->own to null makes any message that still follows drop out at the check above.
        if (is_current_overlay(target_overlay_proc))
            clear_overlay();
        free_pixel_buffer(&pw->diagram);
        std::free(pw);
        w->own = nullptr;
        return false;
    case WM_LBUTTONDOWN:
    {
        take_target_overlay(pw);
        const create_profile_state *st = profile_state_of(w);
        const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
        if (st && st->results_shown && x >= pw->tabs.left && x < pw->tabs.right && y >= pw->tabs.top &&
            y < pw->tabs.bottom)
        {
            // Finds the third of the strip that was clicked: with a strip 600 wide, a click 250
            // from its left gives 750 / 600 = 1, the Curves tab. The lower bound of 1 prevents a
            // division by zero.
            const int mode = std::clamp(int((x - pw->tabs.left) * 3 / std::max(1, int(pw->tabs.right - pw->tabs.left))), 0, 2);
            create_profile_settings &s = profile_record_of(w)->s;
            if (mode != s.results_mode)
            {
                s.results_mode = mode;
                // The log is a child window and not part of the painting, so it is shown or hidden
                // here, while the repaint draws the graph and the tabs.
                ShowWindow(pw->log, mode == 2 ? SW_SHOW : SW_HIDE);
                InvalidateRect(w->window, nullptr, TRUE);
            }
        }
        return false;
    }
    // A click on the title bar or frame also makes this window's overlay the current one.
    case WM_NCLBUTTONDOWN: take_target_overlay(pw); return false;
    case WM_DPICHANGED:
        // The common window makes the controls again; the diagram is drawn again at the new size.
        free_pixel_buffer(&pw->diagram);
        // Tells the control functions that follow to keep the open tab and the results.
        // refresh_create_profile_controls clears the flag once the window has its new size.
        pw->rebuilding = true;
        return false;
    case WM_PAINT:
    {
        const create_profile_state *st = profile_state_of(w);
        // Without results there is no panel to paint, so the common window paints as usual.
        if (!st || !st->results_shown)
            return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        paint_create_profile(w, dc);
        EndPaint(w->window, &ps);
        return true;
    }
    default: return false;
    }
}

// A profile measured through disabled colour management would describe the wrong pixels.
bool refuse_create_profile_open()
{
    // Returning true stops the window from opening, after the message has told the user how to go
    // on.
    if (color_settings.enabled)
        return false;
    report_error_c(u"Color management is disabled.\n\nPlease enable it via the File/Color Management command, close "
                   u"and re-open the target image, and try again.");
    return true;
}

// Automatic preview is off, in keeping with a build that runs only on request. The settings line
// has its own writer here because the current display and scroll settings have to go into it.
const transformation_window_steps create_profile_window_steps = {
    .steps = &create_profile_steps,
    .class_name = u"create profile",
    .help_topic = 860,
    .has_auto_preview = 0,
    .has_amount = 0,
    .fixed_size = 1,
    .create_controls = create_create_profile_controls,
    .refresh_controls = refresh_create_profile_controls,
    .extend_settings_menu = extend_create_profile_menu,
    .control_message = create_profile_control_message,
    .window_message = create_profile_window_message,
    .write_line = write_create_profile_line,
    .refuse_open = refuse_create_profile_open,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(create_profile) = describe<create_profile_window_steps>(menu_create_profile);
