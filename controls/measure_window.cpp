/*
 * Measures the distance or angle between points dragged over the output pane. Creating the window
 * allocates a zeroed measure_state and installs an overlay callback, through which paint, key and
 * mouse messages of the pane reach the points, while the window itself serves the lists, buttons
 * and result box. Points are held in image coordinates and mapped to window coordinates for
 * drawing and hit testing. Mode and units live in session, so they outlast the window. The overlay
 * is drawn with XOR, so a change of points or mode during display goes between two toggle_overlay
 * calls.
 */
#include "controls/measure_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/marker_drawing.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "display/pane_hooks.h"
#include "display/tool_windows.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "foundation/session.h"
#include "foundation/window_class.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"

namespace
{
namespace measure_window_parts
{

constexpr DWORD measure_style = WS_POPUP | WS_BORDER | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
constexpr int measure_help_topic = 1900;
constexpr int output_pane_mode = 1;
// The fourth root of two: four steps in a row multiply to a factor of 2.
constexpr double measure_window_zoom_step = 1.189207115002721;
// A value of measure_state::dragged for a Shift drag; it lies outside 0..2, so it must be tested
// before dragged is used as an index.
constexpr int all_points = 10;

// Set while a tool window is open. The overlay callback compares its data pointer with this and
// refuses a state that is no longer the open one.
measure_state *open_state = nullptr;
// Shared by the controls and the overlay. It is filled before the controls are built, because
// their layout is computed from its sizes.
ui_font measure_font{};

// A stored value other than 1 counts as line mode, so the result is 0 or 1 whatever the session
// holds.
int measure_mode()
{
    return session.measure_operation == 1 ? 1 : 0;
}

// Out-of-range session values are pulled to the nearest unit: -1 becomes 0 and 7 becomes 3.
int measure_units()
{
    return std::clamp(int(session.measure_units), 0, 3);
}

// The number of handles that can be seen and grabbed. The third point keeps its place in line
// mode, so going back to Angle finds it again.
int point_count()
{
    return measure_mode() == 1 ? 3 : 2;
}

// The output pane's rectangle and what it shows.
struct output_view
{
    RECT pane;
    image *shown;
    view_state *view;
    display_state *display;
};

// Fails without a current image or when one of the three pointers comes back null; callers must
// test the result before mapping a point.
bool get_output_view(output_view *v)
{
    if (!current_image)
        return false;
    v->pane = get_pane_rect(is_side_by_side_display() ? 2 : 0);
    get_pane_own_view(current_image, -1, &v->shown, &v->view, &v->display, nullptr);
    return v->shown && v->view && v->display;
}

POINT to_window(const output_view &v, measure_point p)
{
    POINT w{};
    int x = 0, y = 0;
    map_pane_image_to_window(v.shown, v.view, v.display, &v.pane, p.x, p.y, &x, &y);
    w.x = x;
    w.y = y;
    return w;
}

measure_point to_image(const output_view &v, int x, int y)
{
    measure_point p{};
    map_pane_window_to_image(v.shown, v.view, v.display, &v.pane, x, y, &p.x, &p.y, false);
    return p;
}

// Recomputes the text from the points, session and image resolution on each call. Without an image
// the box is emptied.
void show_measurement(measure_state *s)
{
    char16_t text[512] = {};
    if (current_image)
        format_measurement(text, 512, s->points, measure_mode(), measure_units(), current_image->output.resolution);
    if (s->result)
        SetWindowTextW(s->result, text);
}

// Uses the same points, mode and font on each call, so a second call over the same pixels removes
// what the first one drew. Nothing is drawn while the image is bypassed.
void draw_measure_overlay(measure_state *s, HDC dc)
{
    output_view v{};
    if (!current_image || current_image->bypass_state == bypass_on || !get_output_view(&v))
        return;
    // Handles can be mapped outside the output pane; the clip keeps them off its neighbours.
    IntersectClipRect(dc, v.pane.left, v.pane.top, v.pane.right, v.pane.bottom);
    HPEN pen = CreatePen(PS_SOLID, frame_window ? std::max(1, measure_font.line_width) : 1, RGB(128, 128, 128));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    // XOR is its own inverse: a channel of 200 becomes 200 ^ 128 = 72, and drawing again gives 72
    // ^ 128 = 200.
    const int old_rop = SetROP2(dc, R2_XORPEN);
    const POINT p1 = to_window(v, s->points[0]), p2 = to_window(v, s->points[1]);
    draw_marker(dc, p1.x, p1.y, 1, &measure_font);
    draw_marker(dc, p2.x, p2.y, 0, &measure_font);
    draw_line(dc, p1.x, p1.y, p2.x, p2.y);
    HWND frame = WindowFromDC(dc);
    xor_text(frame, dc, p1.x, p1.y, u"1", &measure_font);
    xor_text(frame, dc, p2.x, p2.y, u"2", &measure_font);
    if (measure_mode() == 1)
    {
        const POINT p3 = to_window(v, s->points[2]);
        draw_marker(dc, p3.x, p3.y, 0, &measure_font);
        draw_line(dc, p1.x, p1.y, p3.x, p3.y);
        xor_text(frame, dc, p3.x, p3.y, u"3", &measure_font);
    }
    // The old objects go back first, since a pen must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    SetROP2(dc, old_rop);
    // The overlay is the last thing drawn on the frame's device context.
    SelectClipRgn(dc, nullptr);
}

// Drawn once it shows, drawn again it is gone.
void toggle_overlay(measure_state *s)
{
    if (!frame_window)
        return;
    HDC dc = GetDC(frame_window);
    if (dc)
    {
        draw_measure_overlay(s, dc);
        ReleaseDC(frame_window, dc);
    }
}

// The state pointer handed over here returns as the callback's data argument, so it must stay
// valid while the tool is open. The repaint makes the overlay appear; when it is already current,
// nothing is repainted.
void install_overlay(measure_state *s)
{
    if (is_current_overlay(measure_overlay_callback))
        return;
    set_overlay(measure_overlay_callback, s, output_pane_mode);
    if (frame_window)
        InvalidateRect(frame_window, nullptr, FALSE);
}

// Three quarters of the text height, so the target grows with the font: a height of 16 gives 12
// pixels. It never falls below 1.
int grab_radius()
{
    return std::max(1, measure_font.text_height * 3 / 4);
}

// The first point within the grab radius of the window point, or -1.
int find_point(measure_state *s, const output_view &v, int x, int y)
{
    const int r = grab_radius();
    // The test area is a square around each handle, and the lowest index wins where handles
    // overlap. In line mode the hidden third point cannot be hit.
    for (int i = 0; i < point_count(); i++)
    {
        const POINT p = to_window(v, s->points[i]);
        if (std::abs(p.x - x) <= r && std::abs(p.y - y) <= r)
            return i;
    }
    return -1;
}

// Asking for the same point twice in a row passes the zoom step; a different point passes 1.0 and
// becomes the remembered one. Grabbing a handle with the mouse also sets last_zoomed, so its key
// then zooms on the first press.
void zoom_on_point(measure_state *s, int i)
{
    const bool same = s->last_zoomed == i;
    s->last_zoomed = i;
    if (tool_frame_hooks.zoom_display_at)
        tool_frame_hooks.zoom_display_at(is_side_by_side_display() ? 2 : 0, s->points[i].x, s->points[i].y,
                                         same ? measure_window_zoom_step : 1.0, true);
}

// Places the controls from left to right, measuring each one after creation because its real size
// decides where the next starts. The result box goes below the row, and the client size needed
// comes back in width and height. It runs at creation and again after a DPI change.
void build_controls(measure_state *s, int *width, int *height)
{
    const ui_font &f = measure_font;
    const int sp = f.spacing, b = f.button_size;
    HWND w = s->window;
    RECT r{};
    int x = sp;
    // The order of the entries fixes their meaning: Line is 0 and Angle is 1, the values stored in
    // session.measure_operation. The units list follows the numbering of format_measurement in the
    // same way.
    s->mode_list = create_popup_list(x, sp, w, measure_mode(), u"Measure:\0Line\0Angle\0\1", measure_mode_list_id);
    GetWindowRect(s->mode_list, &r);
    x += (r.right - r.left) + sp;
    int row_height = r.bottom - r.top;
    s->units_list =
        create_popup_list(x, sp, w, measure_units(), u"Units:\0pixels\0in\0cm\0mm\0\1", measure_units_list_id);
    GetWindowRect(s->units_list, &r);
    x += (r.right - r.left) + sp;
    const char16_t *snap_bitmap[] = {u"Snap 45.bmp"}, *snap_tip[] = {u"Snap to horizontal/vertical/diagonal"};
    s->snap_bar = create_image_bar(x, sp, image_bar_toggle, b, 1, 1, snap_bitmap, snap_tip, w, measure_snap_id);
    // The new bar takes its look from the state, which survives a DPI rebuild.
    set_image_bar_button_down(s->snap_bar, 0, s->snap);
    GetWindowRect(s->snap_bar, &r);
    x += (r.right - r.left) + sp;
    row_height = std::max<int>(row_height, r.bottom - r.top);
    const char16_t *help_bitmap[] = {u"Help.bmp"}, *help_tip[] = {u"Help"};
    s->help_bar = create_image_bar(x, sp, image_bar_plain, b, 1, 1, help_bitmap, help_tip, w, measure_help_id);
    GetWindowRect(s->help_bar, &r);
    // No spacing is added after the last button, so x is its right edge. The result box starts at
    // sp with width x - sp and therefore ends at the same edge.
    x += (r.right - r.left);
    const int y = 2 * sp + row_height;
    const int box_height = 5 * f.line_height + 2 * sp;
    s->result = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_READONLY, sp, y,
                                x - sp, box_height, w, (HMENU)(intptr_t)measure_result_id, nullptr, nullptr);
    if (s->result)
        SendMessageW(s->result, WM_SETFONT, (WPARAM)f.font, 0);
    *width = x + sp;
    *height = y + box_height + sp;
    // Units and snapping belong to line mode. The controls are created and given room in Angle
    // mode too, so switching modes needs no new layout.
    const bool line = measure_mode() == 0;
    ShowWindow(s->units_list, line ? SW_SHOW : SW_HIDE);
    ShowWindow(s->snap_bar, line ? SW_SHOW : SW_HIDE);
}

// Destroys the controls but keeps the state, points included. The handles are cleared so that
// later tests such as the one on s->result do not use a dead window.
void measure_window_destroy_controls(measure_state *s)
{
    for (HWND *c : {&s->mode_list, &s->units_list, &s->snap_bar, &s->help_bar, &s->result})
        if (*c)
        {
            DestroyWindow(*c);
            *c = nullptr;
        }
}

// If the allocation fails, no state is attached and the window procedure answers WM_CREATE with
// -1, which makes the creation fail. calloc leaves snapping off and the handles null.
void measure_window_on_create(HWND window)
{
    auto *s = (measure_state *)std::calloc(1, sizeof(measure_state));
    if (!s)
        return;
    set_window_state(window, s);
    s->window = window;
    open_state = s;
    measure_window = window;
    s->dragged = -1;
    s->last_zoomed = 0;
    if (current_image && current_image->output.width > 0)
    {
        // Puts the points on the middle row, inside the image. An output of 1001 by 501 gives
        // (500, 250), (600, 250) and (400, 250): a horizontal line of 100 pixels, or an angle of
        // 180 degrees.
        const double w = current_image->output.width - 1, h = current_image->output.height - 1;
        s->points[0] = {0.5 * w, 0.5 * h};
        s->points[1] = {0.6 * w, 0.5 * h};
        s->points[2] = {0.4 * w, 0.5 * h};
    }
    init_ui_font(window, &measure_font);
    int width = 0, height = 0;
    build_controls(s, &width, &height);
    install_overlay(s);
    set_tool_client_size(window, width, height);
    move_tool_to_input_pane(window);
    show_measurement(s);
}

// Also runs when creation failed, hence the test on s. The frame is invalidated so that it
// repaints the pixels the overlay covered.
void measure_window_on_destroy(HWND window)
{
    measure_state *s = get_window_state<measure_state>(window);
    delete_gdi_object((HGDIOBJ *)&measure_font.font);
    remove_popup_window(window);
    reset_probe();
    if (frame_window)
        InvalidateRect(frame_window, nullptr, FALSE);
    tell_current_transformation_window();
    if (s)
    {
        std::free(s);
        set_window_state(window, nullptr);
    }
    // Once this is null, the callback turns away messages that still carry the freed state.
    if (open_state == s)
        open_state = nullptr;
    if (measure_window == window)
        measure_window = nullptr;
}

// Starts a drag of one handle, or of all the points with Shift held. A plain press away from the
// handles starts nothing and takes no capture.
void on_mouse_down(measure_state *s, int x, int y)
{
    output_view v{};
    if (!get_output_view(&v))
        return;
    if (GetKeyState(VK_SHIFT) < 0)
    {
        s->dragged = all_points;
        s->press = POINT{x, y};
        // Saves window positions for all three points, even in line mode, so the hidden one moves
        // along with the others.
        for (int i = 0; i < 3; i++)
            s->press_points[i] = to_window(v, s->points[i]);
    }
    else
    {
        const int i = find_point(s, v, x, y);
        if (i < 0)
            return;
        s->dragged = i;
        s->last_zoomed = i;
    }
    // The frame takes the capture because the overlay gets its mouse messages through it; the drag
    // then continues when the mouse leaves the frame.
    if (frame_window)
        SetCapture(frame_window);
}

void on_mouse_move(measure_state *s, int x, int y)
{
    output_view v{};
    if (!get_output_view(&v))
        return;
    // Without a drag, the move only picks the cursor: a hand over a handle, an arrow elsewhere.
    if (s->dragged < 0)
    {
        SetCursor(LoadCursorW(nullptr, find_point(s, v, x, y) >= 0 ? IDC_HAND : IDC_ARROW));
        return;
    }
    // Erases the overlay at the old positions, so it must come before the points change; the call
    // after the change draws it at the new ones.
    toggle_overlay(s);
    if (s->dragged == all_points)
    {
        // Offsets are taken from the press, not from the previous move, so rounding does not add
        // up. With the press at (100, 80) and the mouse at (130, 75), each saved position shifts
        // by (30, -5) before it is mapped back to the image.
        for (int i = 0; i < 3; i++)
            s->points[i] = to_image(v, s->press_points[i].x + x - s->press.x, s->press_points[i].y + y - s->press.y);
    }
    else
    {
        measure_point &p = s->points[s->dragged];
        p = to_image(v, x, y);
        // The first two points snap against each other: 1 - dragged is 1 for point 0 and 0 for
        // point 1. The third point moves freely.
        if (s->snap && s->dragged < 2)
            snap_measure_point(&p, s->points[1 - s->dragged]);
    }
    toggle_overlay(s);
    show_measurement(s);
}

// The moves have already stored the final positions, so the release only ends the drag. The
// repaint replaces the pixels that XOR drawing left behind.
void on_mouse_up(measure_state *s)
{
    if (s->dragged < 0)
        return;
    s->dragged = -1;
    ReleaseCapture();
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    if (frame_window)
        InvalidateRect(frame_window, nullptr, FALSE);
    show_measurement(s);
}

} // namespace measure_window_parts
} // namespace

using namespace measure_window_parts;

measure_state *get_measure_state()
{
    return open_state;
}

// Compares the two extents at ratios of 1:2. From a at (0, 0), (100, 30) becomes (100, 0), (30,
// 100) becomes (0, 100) and (100, 60) becomes (100, 100). An exact 2:1 ratio goes to the diagonal,
// which takes the longer extent and keeps both signs. Coinciding points are left alone.
void snap_measure_point(measure_point *p, measure_point a)
{
    const double dx = p->x - a.x, dy = p->y - a.y;
    if (dx == 0 && dy == 0)
        return;
    if (std::fabs(dx) / 2 > std::fabs(dy))
        p->y = a.y;
    else if (std::fabs(dx) < std::fabs(dy) / 2)
        p->x = a.x;
    else
    {
        const double m = std::max(std::fabs(dx), std::fabs(dy));
        p->x = a.x + (dx < 0 ? -m : m);
        p->y = a.y + (dy < 0 ? -m : m);
    }
}

void format_measurement(char16_t *text, int size, const measure_point *points, int mode, int units, double resolution)
{
    // Brings a difference of two directions back to -180..180. Directions of 170 and -170 differ
    // by 340, which becomes -20 and is shown as 20.
    auto into_range = [](double d)
    {
        while (d > 180)
            d -= 360;
        while (d < -180)
            d += 360;
        return d;
    };
    const double degrees = 57.29577951308232;
    if (mode == 1)
    {
        const measure_point &p1 = points[0], &p2 = points[1], &p3 = points[2];
        // The angle at points[0] is the difference of the directions to the other two. Both are
        // taken with y negated, which mirrors them alike and leaves the size of the angle
        // unchanged. A point lying on the vertex counts as direction 0.
        const double a1 = p1.x == p2.x && p1.y == p2.y ? 0 : std::atan2(p1.y - p2.y, p2.x - p1.x);
        const double a2 = p1.x == p3.x && p1.y == p3.y ? 0 : std::atan2(p1.y - p3.y, p3.x - p1.x);
        format_text(text, size, u"Angle: %3f\u00B0", std::fabs(into_range((a1 - a2) * degrees)));
        return;
    }
    double dx = points[1].x - points[0].x, dy = points[1].y - points[0].y;
    double length = std::hypot(dx, dy);
    // The angle is signed and is positive when the second point lies higher in the image. Extents
    // of 3 and 4 give a length of 5 and about 53.13 degrees.
    const double angle = length == 0 ? 0 : into_range(std::atan2(dy, dx) * degrees);
    if (units == 0)
    {
        format_text(text, size, u"Length: %2f pixels\r\n\u0394x: %2f pixels\r\n\u0394y: %2f pixels\r\nAngle: %3f\u00B0",
                    length, dx, dy, angle);
        return;
    }
    // A picture without a resolution measures as 72 dots per inch rather than dividing by zero.
    const double dpi = resolution > 0 ? resolution : 72;
    // Units per pixel: at 300 dots per inch in centimetres, 600 pixels become 600 * 2.54 / 300 =
    // 5.08. Both axes share the scale, so the angle found above still holds.
    const double scale = (units == 2 ? 2.54 : units == 3 ? 25.4 : 1) / dpi;
    length *= scale;
    dx *= scale;
    dy *= scale;
    const char16_t *format = units == 1   ? u"Length: %3f in\r\n\u0394x: %3f in\r\n\u0394y: %3f in\r\nAngle: %3f\u00B0"
                             : units == 2 ? u"Length: %3f cm\r\n\u0394x: %3f cm\r\n\u0394y: %3f cm\r\nAngle: %3f\u00B0"
                                          : u"Length: %2f mm\r\n\u0394x: %2f mm\r\n\u0394y: %2f mm\r\nAngle: %3f\u00B0";
    format_text(text, size, format, length, dx, dy, angle);
}

// Takes characters, not virtual key codes, and turns '1' into point 0. '3' is refused in line
// mode, where its handle is not shown.
bool press_measure_key(measure_state *s, int ch)
{
    if (ch < '1' || ch > '3' || (ch == '3' && measure_mode() != 1))
        return false;
    if (measure_mode() == 0 && s->last_zoomed == 2)
        s->last_zoomed = -1;
    zoom_on_point(s, ch - '1');
    return true;
}

bool measure_overlay_callback(void *data, HWND, UINT message, WPARAM wparam, LPARAM lparam)
{
    measure_state *s = (measure_state *)data;
    if (!s || s != open_state)
        return false;
    // The casts keep the sign: during a capture the mouse can be left of or above the frame, and
    // 0xFFF6 must read as -10, not 65526.
    const int x = int(int16_t(lparam & 0xFFFF)), y = int(int16_t((lparam >> 16) & 0xFFFF));
    switch (message)
    {
    // For the overlay, wparam carries the device context to draw on.
    case WM_PAINT: draw_measure_overlay(s, (HDC)wparam); return true;
    case WM_CHAR: return press_measure_key(s, int(wparam));
    case WM_MOUSEMOVE:
        if (!current_image || current_image->output.width <= 0)
            return false;
        on_mouse_move(s, x, y);
        return true;
    case WM_LBUTTONDOWN:
        if (!current_image || current_image->output.width <= 0)
            return false;
        on_mouse_down(s, x, y);
        return true;
    case WM_LBUTTONUP:
        // A release that ends no drag of this tool is reported as not handled.
        if (s->dragged < 0)
            return false;
        on_mouse_up(s);
        return true;
    default: return false;
    }
}

// A window already open is raised and sent input_replaced_message, which reinstalls the overlay
// and refreshes the result. Otherwise the WM_CREATE handler sets measure_window.
void open_measure_tool()
{
    if (measure_window && IsWindow(measure_window))
    {
        SetWindowPos(measure_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        PostMessageW(measure_window, input_replaced_message, 0, 0);
        return;
    }
    create_frame_popup({.name = u"measure", .proc = measure_window_proc},
                       {.title = u"Measure", .style = measure_style, .dx = -50, .dy = -50});
}

LRESULT measure_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_CREATE has attached the state, so the cases below test it before use.
    measure_state *s = get_window_state<measure_state>(window);
    switch (message)
    {
    case WM_CREATE: measure_window_on_create(window); return get_window_state<void>(window) ? 0 : -1;
    case WM_DESTROY: measure_window_on_destroy(window); return 0;
    case WM_CHAR:
        if (s)
            press_measure_key(s, int(wparam));
        return 0;
    // A click on the tool takes the output pane's overlay back if something else has replaced it.
    // On the caption the message goes on to the default handling, which moves the window.
    case WM_LBUTTONDOWN:
        if (s)
            install_overlay(s);
        return 0;
    case WM_NCLBUTTONDOWN:
        if (s)
            install_overlay(s);
        break;
    // A read-only edit control asks for its colours with the static message. The returned brush is
    // a stock object, so nobody has to delete it.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
        SetTextColor((HDC)wparam, RGB(0, 0, 0));
        SetBkColor((HDC)wparam, RGB(192, 192, 192));
        return (LRESULT)GetStockObject(LTGRAY_BRUSH);
    case WM_CLOSE:
        tell_tool_closed();
        DestroyWindow(window);
        return 0;
    case WM_DPICHANGED:
        if (s)
        {
            // The points and the snap setting stay in s while the controls are replaced. The new
            // result box starts empty, so the measurement is written again afterwards.
            rebuild_for_dpi(
                window, lparam, &measure_font, [&] { measure_window_destroy_controls(s); },
                [&]
                {
                    int width = 0, height = 0;
                    build_controls(s, &width, &height);
                    set_tool_client_size(window, width, height);
                    fit_tool_window_on_monitor(window);
                });
            show_measurement(s);
        }
        return 0;
    case popup_list_changed_message:
        if (!s)
            return 0;
        if (int(wparam) == measure_mode_list_id && int(lparam) != measure_mode() && (lparam == 0 || lparam == 1))
        {
            // The overlay must be erased while the old mode is still in session, as Angle mode
            // draws a third handle and a second line. It is drawn again after the mode has
            // changed.
            toggle_overlay(s);
            session.measure_operation = int(lparam);
            const bool line = lparam == 0;
            ShowWindow(s->units_list, line ? SW_SHOW : SW_HIDE);
            ShowWindow(s->snap_bar, line ? SW_SHOW : SW_HIDE);
            show_measurement(s);
            toggle_overlay(s);
        }
        else if (int(wparam) == measure_units_list_id && lparam >= 0 && lparam <= 3)
        {
            // Units change the text alone, so the overlay stays as it is.
            session.measure_units = int(lparam);
            show_measurement(s);
        }
        return 0;
    case image_bar_click_message:
        if (!s || lparam < 0)
            return 0;
        if (int(wparam) == measure_snap_id)
        {
            s->snap = !s->snap;
            set_image_bar_button_down(s->snap_bar, 0, s->snap);
        }
        else if (int(wparam) == measure_help_id)
            show_help_topic(measure_help_topic);
        return 0;
    case input_replaced_message:
        // Without an image there is nothing to measure. The close is posted, so the window is not
        // destroyed inside this message.
        if (!current_image)
        {
            PostMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        }
        if (s)
        {
            install_overlay(s);
            show_measurement(s);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
