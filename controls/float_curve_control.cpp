// The float curve control: layout, antialiased painting, mouse editing, style bar and the
// Settings menu with its files.
#include "controls/float_curve_control.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "controls/control_messages.h"
#include "controls/curve_painting.h"
#include "controls/image_bar.h"
#include "foundation/format_text.h"
#include "foundation/message_box.h"
#include "foundation/numeric_kernels.h"
#include "foundation/paths.h"
#include "foundation/pixel_math.h"
#include "foundation/window_class.h"
#include "framework/settings_files.h"
#include "platform/win/win.h"

namespace
{

const char16_t float_curve_class[] = u"float curve";
// Least distance in x that a dragged inner point keeps from its neighbours. Inserting a point does
// not apply it; there just an equal x is refused.
constexpr double float_curve_gap = 0.001;
// Menu item ids are offset so that Reset (command 0) differs from a dismissed menu.
constexpr int float_menu_base = 1000;

// SendMessageW returns after the parent has handled the message, so the curve and samples must be
// up to date before this is called.
void notify_float(float_curve_control *c)
{
    SendMessageW(c->parent, float_curve_changed_message, (WPARAM)c->control_id, 0);
}

void clicked_float(float_curve_control *c)
{
    SendMessageW(c->parent, control_clicked_message, 0, 0);
}

// The samples are what the painted line is drawn from, so a change to the curve must be followed
// by this call or the old line stays on screen. It does not tell the parent, which lets drags and
// outside updates repaint silently.
void resample_float_curve(float_curve_control *c)
{
    sample_float_curve(&c->curve, c->samples, 256);
    InvalidateRect(c->window, nullptr, FALSE);
}

// Needed after code replaces the style, as loading, resetting and setting the curve do. The clamp
// keeps the index within the three buttons, since set_float_curve_in_control accepts any style
// value.
void show_float_style(float_curve_control *c)
{
    // Style 3 evaluates as the spline and shows as it.
    select_image_bar_button(c->style_bar, c->curve.style == 3 ? 2 : std::clamp(c->curve.style, 0, 2));
}

// Not clamped, because a negative result is how a press or hover in the left margin is recognised.
// With margin 10 and plot_width 220, mx = 110 gives 100 / 200 = 0.5 and mx = 5 gives -0.025. The
// divisor is held to at least 1 for windows narrower than their margins.
double float_mouse_u(const float_curve_control *c, int mx)
{
    return double(mx - c->margin) / std::max(1, c->plot_width - 2 * c->margin);
}

// Window y grows downwards, so the fraction is flipped: the top of the plot is 1, and the margin
// below the plot gives negative values.
double float_mouse_v(const float_curve_control *c, int my)
{
    return 1 - double(my - c->margin) / std::max(1, c->plot_height - 2 * c->margin);
}

// Scales the catch distance with the font: a text height of 16 gives 12 pixels.
int float_near_radius(const float_curve_control *c)
{
    return 3 * c->font.text_height / 4;
}

// Less than the gap of room on both sides (an end point has none on its outer side).
bool is_float_point_stuck(const float_curve_record *k, int i)
{
    // Room on one side is enough to leave a point movable: at x = 0.5 with neighbours at 0.4995
    // and 0.6 the left side is too tight but the right is not, so the point is not stuck.
    const bool left = i == 0 || k->x[i] - k->x[i - 1] < float_curve_gap;
    const bool right = i == k->count - 1 || k->x[i + 1] - k->x[i] < float_curve_gap;
    return left && right;
}

// End points keep their x. An inner point between neighbours at 0.2 and 0.5 is held to
// 0.201..0.499, so u = 0.7 gives 0.499. When the neighbours are less than two gaps apart, high
// falls below low; std::clamp requires ordered bounds, hence the max.
double float_hold_between(const float_curve_record *k, int i, double u)
{
    if (i == 0 || i == k->count - 1)
        return k->x[i];
    const double low = k->x[i - 1] + float_curve_gap, high = k->x[i + 1] - float_curve_gap;
    return std::clamp(u, low, std::max(low, high));
}

void paint_float(float_curve_control *c)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(c->window, &ps);
    RECT client;
    GetClientRect(c->window, &client);
    // WM_ERASEBKGND paints nothing, so the whole client area has to be filled here.
    FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
    gdip_graphics *g = create_gdip_graphics(dc);
    if (!g)
    {
        // EndPaint must run on this path too: it closes the BeginPaint above.
        EndPaint(c->window, &ps);
        return;
    }
    const int m = c->margin;
    const double left = m, top = m, right = c->plot_width - m, bottom = c->plot_height - m;
    GpPen *pen = nullptr;
    GdipCreatePen1(0xFFA0A0A0, 1, UnitPixel, &pen);
    if (pen)
    {
        // Eleven lines each way, with i = 0 and i = 10 on the plot edges. Rounding puts them on
        // whole pixels.
        for (int i = 0; i <= 10; ++i)
        {
            const double x = std::round(left + (right - left) * i / 10), y = std::round(top + (bottom - top) * i / 10);
            GdipDrawLine(g->graphics, pen, (REAL)x, (REAL)top, (REAL)x, (REAL)bottom);
            GdipDrawLine(g->graphics, pen, (REAL)left, (REAL)y, (REAL)right, (REAL)y);
        }
        GdipDeletePen(pen);
    }
    const float_curve_record &k = c->curve;
    for (int i = 0; i < k.count; ++i)
    {
        const POINT p = float_curve_point_position(c, k.x[i], k.y[i]);
        fill_gdip_triangle(g, p.x, bottom, m, 255, 96, 96, 96);
        // The marker's tip touches the left plot edge at the point's height and its body reaches
        // two thirds of the margin outwards. It marks where press_float starts a vertical drag.
        const GpPointF side[3] = {{(REAL)left, (REAL)p.y},
                                  {(REAL)(left - 2 * m / 3.0), (REAL)(p.y - m / 3.0)},
                                  {(REAL)(left - 2 * m / 3.0), (REAL)(p.y + m / 3.0)}};
        GpSolidFill *brush = nullptr;
        GdipCreateSolidFill(0xFF606060, &brush);
        if (brush)
        {
            GdipFillPolygon(g->graphics, brush, side, 3, FillModeAlternate);
            GdipDeleteBrush(brush);
        }
    }
    GpPointF line[256];
    // Sample i stands at t = i / 255, so the 256 samples span the plot from edge to edge. 1 -
    // sample turns the value into a downward distance.
    for (int i = 0; i < 256; ++i)
        line[i] = {(REAL)(left + (right - left) * i / 255.0), (REAL)(top + (bottom - top) * (1 - c->samples[i]))};
    GpPen *curve_pen = nullptr;
    GdipCreatePen1(0xFF000000, (REAL)std::max(1.5, 1.5 * c->font.line_width), UnitPixel, &curve_pen);
    if (curve_pen)
    {
        GdipDrawLines(g->graphics, curve_pen, line, 256);
        GdipDeletePen(curve_pen);
    }
    const RECT plot = {m, m, c->plot_width - m, c->plot_height - m};
    int32_t xs[256], ys[256];
    for (int i = 0; i < k.count; ++i)
    {
        // The points are passed as integers in 0..255, so a coordinate outside 0..1 is shown on
        // the plot edge while the stored value stays as it is.
        xs[i] = round_to_int(std::clamp(k.x[i], 0.0, 1.0) * 255);
        ys[i] = round_to_int(std::clamp(k.y[i], 0.0, 1.0) * 255);
    }
    draw_curve_points(g, &plot, k.count, xs, ys, c->selected, std::max(2, 3 * m / 10), 0xFFFFFFFF, 0xFF000000, 1);
    // The graphics object draws on dc, so it goes before EndPaint releases that dc.
    delete_gdip_graphics(g);
    EndPaint(c->window, &ps);
}

// Does nothing when the record is full or a point already has this x, since two equal x values
// would make the curve invalid and it would then sample as the identity.
void insert_float_point(float_curve_control *c, double u, double v)
{
    float_curve_record &k = c->curve;
    if (k.count >= 256)
        return;
    for (int i = 0; i < k.count; ++i)
        if (k.x[i] == u)
            return;
    // Finds the first point not left of u. For x at 0, 0.4, 1 and u = 0.6 this is 2, and the old
    // point 2 moves to 3.
    int at = 0;
    while (at < k.count && k.x[at] < u)
        ++at;
    // Runs from the top down so that each point is copied before its slot is overwritten.
    for (int j = k.count; j > at; --j)
    {
        k.x[j] = k.x[j - 1];
        k.y[j] = k.y[j - 1];
    }
    k.x[at] = u;
    k.y[at] = v;
    k.count++;
    c->selected = at;
    resample_float_curve(c);
    notify_float(c);
}

// Shift inserts, Ctrl on a point deletes, and a plain press starts a drag. Points are tried in
// order and the first one that matches wins. drag_mode 1 moves a point both ways, 2 changes just
// its y from the left margin, and 3 just its x from the bottom margin; 0 means no drag.
void press_float(float_curve_control *c, int mx, int my, bool shift, bool ctrl)
{
    clicked_float(c);
    const double u = float_mouse_u(c, mx), v = float_mouse_v(c, my);
    if (shift)
    {
        insert_float_point(c, std::clamp(u, 0.0, 1.0), std::clamp(v, 0.0, 1.0));
        return;
    }
    float_curve_record &k = c->curve;
    const int r = float_near_radius(c);
    for (int i = 0; i < k.count; ++i)
    {
        const POINT p = float_curve_point_position(c, k.x[i], k.y[i]);
        if (is_point_near(mx, my, p.x, p.y, r))
        {
            c->selected = i;
            if (!ctrl)
            {
                c->drag_mode = 1;
                // Capture keeps mouse moves and the button release coming here when the pointer
                // leaves the window.
                SetCapture(c->window);
                InvalidateRect(c->window, nullptr, FALSE);
                return;
            }
            // End points are not deleted, so at least two points remain. The selection index
            // stays, and so passes to the point that followed the deleted one.
            if (k.count > 2 && i > 0 && i < k.count - 1)
            {
                for (int j = i; j < k.count - 1; ++j)
                {
                    k.x[j] = k.x[j + 1];
                    k.y[j] = k.y[j + 1];
                }
                k.count--;
                c->selected = std::min(c->selected, k.count - 1);
                c->drag_mode = 0;
                resample_float_curve(c);
                notify_float(c);
            }
            return;
        }
        if (u < 0 && std::abs(my - p.y) <= r)
        {
            c->selected = i;
            c->drag_mode = 2;
            SetCapture(c->window);
            return;
        }
        // A point without room on either side does not start a horizontal drag.
        if (v < 0 && std::abs(mx - p.x) <= r && !is_float_point_stuck(&k, i))
        {
            c->selected = i;
            c->drag_mode = 3;
            SetCapture(c->window);
            return;
        }
    }
    // The mode is cleared before the capture is released, because the release sends
    // WM_CAPTURECHANGED at once and that handler notifies the parent while a drag is on.
    c->drag_mode = 0;
    if (GetCapture() == c->window)
        ReleaseCapture();
}

// Repaints on each move without notifying; the parent hears once the button goes up or the capture
// is lost. The mouse position is clamped to 0..1, so dragging past the plot pins the point to its
// edge.
void drag_float(float_curve_control *c, int mx, int my)
{
    float_curve_record &k = c->curve;
    const int i = c->selected;
    // The curve can be replaced while a drag is on, so the index is checked against the current
    // count.
    if (i < 0 || i >= k.count)
        return;
    const double u = std::clamp(float_mouse_u(c, mx), 0.0, 1.0), v = std::clamp(float_mouse_v(c, my), 0.0, 1.0);
    switch (c->drag_mode)
    {
    case 1:
        if (u == k.x[i] && v == k.y[i])
            return;
        k.x[i] = float_hold_between(&k, i, u);
        k.y[i] = v;
        break;
    case 2: k.y[i] = v; break;
    case 3:
        if (i == 0 || i == k.count - 1)
            return;
        k.x[i] = float_hold_between(&k, i, u);
        break;
    default: return;
    }
    resample_float_curve(c);
}

// Runs while no drag is on. Unlike press_float it tests the margins before the point itself, and
// it shows the horizontal arrows for inner points alone, as end points keep their x.
void hover_float(float_curve_control *c, int mx, int my)
{
    const float_curve_record &k = c->curve;
    const int r = float_near_radius(c);
    const double u = float_mouse_u(c, mx), v = float_mouse_v(c, my);
    for (int i = 0; i < k.count; ++i)
    {
        const POINT p = float_curve_point_position(c, k.x[i], k.y[i]);
        if (u < 0 && std::abs(my - p.y) <= r)
        {
            SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
            return;
        }
        if (v < 0 && i > 0 && i < k.count - 1 && std::abs(mx - p.x) <= r)
        {
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
            return;
        }
        if (is_point_near(mx, my, p.x, p.y, r))
        {
            SetCursor(LoadCursorW(GetModuleHandleW(nullptr), u"IDCROSSCURSOR"));
            return;
        }
    }
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

void load_float(float_curve_control *c)
{
    // The path starts empty, and a dialog function that is not set counts as a cancel. The modal
    // calls must stay paired around the dialog, so the result is tested after end_modal_box.
    char16_t path[path_buffer_size] = {};
    begin_modal_box();
    const bool cancelled =
        !settings_dialogs.open_file_dialog ||
        settings_dialogs.open_file_dialog(path, path_buffer_size, u"Floating Point Curve Files", u"*.float curve",
                                          u"Float Curves", u"Load FLoating Point Curve File");
    end_modal_box();
    if (cancelled)
        return;
    os_file file = no_file;
    if (open_file_for_reading(path, &file))
    {
        report_error(u"Cannot open float curve file: %s", path);
        return;
    }
    float_curve_record &k = c->curve;
    // Reading straight into the live curve works because a failed read leaves it as it was and
    // closes the file.
    if (read_float_curve_file(file, &k.count, k.x, k.y, &k.style))
    {
        report_error(u"Cannot read float curve file: %s", path);
        return;
    }
    // The new curve may have fewer points: with point 7 selected, loading three points selects 2.
    c->selected = std::min(c->selected, k.count - 1);
    show_float_style(c);
    resample_float_curve(c);
    notify_float(c);
}

void save_float(float_curve_control *c)
{
    char16_t path[path_buffer_size] = {};
    // Asks again until the name has the right extension or the user cancels. path is not cleared
    // between rounds, so it carries the corrected name into the next one.
    for (;;)
    {
        begin_modal_box();
        const bool cancelled = !settings_dialogs.save_file_dialog ||
                               settings_dialogs.save_file_dialog(path, u"Float Curve Files", u"*.float curve",
                                                                 u"Float Curves", u"Save Float Curve File", true);
        end_modal_box();
        if (cancelled)
            return;
        if (!check_extension(path, u".float curve"))
            break;
        report_error(u"Float curve files must have an extension of .float curve");
        strip_extension(path);
        add_default_extension(path, u".float curve");
    }
    if (write_float_curve_file(path, &c->curve))
        report_error(u"Cannot create float curve file: %s", path);
}

// Loading notifies the parent itself and saving changes nothing, so just the reset case does its
// own refresh and notification.
void run_float_command(float_curve_control *c, int command)
{
    clicked_float(c);
    switch (command)
    {
    case float_curve_reset_command:
        init_default_float_curve(&c->curve);
        c->selected = 0;
        show_float_style(c);
        resample_float_curve(c);
        notify_float(c);
        break;
    case float_curve_load_command: load_float(c); break;
    case float_curve_save_command: save_float(c); break;
    default: break;
    }
}

void show_float_menu(float_curve_control *c)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    AppendMenuW(menu, MF_STRING, float_menu_base + float_curve_reset_command, u"&Reset");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, float_menu_base + float_curve_load_command, u"Load...");
    AppendMenuW(menu, MF_STRING, float_menu_base + float_curve_save_command, u"Save As...");
    POINT p;
    GetCursorPos(&p);
    // TPM_RETURNCMD returns the chosen id instead of sending it, with 0 for a dismissed menu. The
    // offset is taken off before the command goes to this window's own WM_COMMAND.
    const int chosen = (int)TrackPopupMenu(menu, TPM_RETURNCMD, p.x, p.y, 0, c->window, nullptr);
    DestroyMenu(menu);
    if (chosen >= float_menu_base)
        SendMessageW(c->window, WM_COMMAND, (WPARAM)(chosen - float_menu_base), 0);
}

// Uses plot_width, so that must be updated first. The style bar goes below the measured height of
// the settings bar; GetWindowRect gives screen coordinates, but just their difference is used.
void place_float_bars(float_curve_control *c)
{
    const int s = c->font.spacing;
    SetWindowPos(c->settings_bar, nullptr, c->plot_width, s, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r{};
    GetWindowRect(c->settings_bar, &r);
    SetWindowPos(c->style_bar, nullptr, c->plot_width, s + (r.bottom - r.top) + s, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT float_curve_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_CREATE has stored the state and again after WM_DESTROY, which is why the
    // handlers test it.
    float_curve_control *c = get_window_state<float_curve_control>(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const CREATESTRUCTW *cs = (const CREATESTRUCTW *)lparam;
        // calloc zeroes the state, so the control starts with point 0 selected and no drag.
        c = (float_curve_control *)std::calloc(1, sizeof(float_curve_control));
        // Returning -1 from WM_CREATE makes CreateWindowExW destroy the window and return null.
        if (!c)
            return -1;
        c->window = hwnd;
        c->parent = GetParent(hwnd);
        // For a child window the menu handle field carries the control id.
        c->control_id = (int)(intptr_t)cs->hMenu;
        init_ui_font(hwnd, &c->font);
        c->margin = c->font.button_size / 2;
        init_default_float_curve(&c->curve);
        sample_float_curve(&c->curve, c->samples, 256);
        // Stored before the bars are created, so a message they send back already finds it.
        set_window_state(hwnd, c);
        const int b = c->font.button_size;
        static const char16_t *const settings[] = {u"Settings.bmp"}, *const settings_tip[] = {u"Settings"};
        static const char16_t *const styles[] = {u"Step.bmp", u"Broken Line.bmp", u"Spline.bmp"};
        static const char16_t *const style_tips[] = {u"Stair Step", u"Broken Line", u"Smooth Curve"};
        c->settings_bar =
            create_image_bar(0, 0, image_bar_plain, b, 1, 1, settings, settings_tip, hwnd, float_curve_settings_bar_id);
        c->style_bar =
            create_image_bar(0, 0, image_bar_radio, b, 1, 3, styles, style_tips, hwnd, float_curve_style_bar_id);
        show_float_style(c);
        RECT rc;
        GetClientRect(hwnd, &rc);
        // Leaves a column for the buttons on the right: a client width of 300, spacing 4 and
        // button size 24 give 300 - 8 - 31 = 261. WM_SIZE repeats this formula, so change both
        // together.
        c->plot_width = rc.right - 2 * c->font.spacing - (b + 7);
        c->plot_height = rc.bottom;
        place_float_bars(c);
        return 0;
    }
    case WM_DESTROY:
        if (c)
        {
            // Releasing the capture can re-enter this procedure through WM_CAPTURECHANGED, which
            // uses the state, so it has to come before the free.
            if (GetCapture() == hwnd)
                ReleaseCapture();
            delete_gdi_object(&c->font.font);
            std::free(c);
            set_window_state(hwnd, nullptr);
        }
        return 0;
    case WM_SIZE:
        if (c)
        {
            c->plot_width = LOWORD(lparam) - 2 * c->font.spacing - (c->font.button_size + 7);
            c->plot_height = HIWORD(lparam);
            place_float_bars(c);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_PAINT:
        if (c)
        {
            paint_float(c);
            return 0;
        }
        break;
    // Claims the background is erased, which avoids flicker; paint_float fills it.
    case WM_ERASEBKGND: return 1;
    case WM_COMMAND:
        if (c)
            run_float_command(c, LOWORD(wparam));
        return 0;
    case WM_LBUTTONDOWN:
        if (c)
            press_float(c, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam), (wparam & MK_SHIFT) != 0,
                        (wparam & MK_CONTROL) != 0);
        return 0;
    case WM_MOUSEMOVE:
        if (c)
        {
            if (c->drag_mode)
            {
                SetCursor(LoadCursorW(nullptr, IDC_ARROW));
                drag_float(c, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam));
            }
            else
                hover_float(c, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam));
        }
        return 0;
    case WM_LBUTTONUP:
        if (c)
        {
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            // During a drag this sends WM_CAPTURECHANGED, whose handler clears drag_mode and
            // notifies, so the test below does not notify a second time. It still covers a drag
            // whose capture is no longer held here.
            if (GetCapture() == hwnd)
                ReleaseCapture();
            if (c->drag_mode)
            {
                c->drag_mode = 0;
                notify_float(c);
            }
        }
        return 0;
    case WM_CAPTURECHANGED:
        // lparam is the window gaining the capture. If that is another window or none, the drag
        // ends where it stands and the parent is told.
        if (c && c->drag_mode && (HWND)lparam != hwnd)
        {
            c->drag_mode = 0;
            notify_float(c);
        }
        return 0;
    case image_bar_click_message:
        if (c && (int)lparam >= 0)
        {
            if (wparam == float_curve_settings_bar_id)
                show_float_menu(c);
            else if (wparam == float_curve_style_bar_id && (int)lparam != c->curve.style && (int)lparam <= 2)
            {
                c->curve.style = (int)lparam;
                resample_float_curve(c);
                clicked_float(c);
                notify_float(c);
            }
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

// Returns null when the class cannot be registered or the window cannot be created. The id travels
// in the menu argument and comes back in the messages to the parent.
HWND create_float_curve_control(int x, int y, int width, int height, HWND parent, int id)
{
    if (register_window_class({.name = float_curve_class,
                               .proc = float_curve_proc,
                               .style = CS_HREDRAW | CS_VREDRAW,
                               .background = GRAY_BRUSH}))
        return nullptr;
    return CreateWindowExW(0, float_curve_class, u"", WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                           (HMENU)(intptr_t)id, GetModuleHandleW(nullptr), nullptr);
}

float_curve_control *get_float_curve_control_state(HWND control)
{
    return get_window_state<float_curve_control>(control, float_curve_class);
}

// Copies just the points in use, so entries of the caller's arrays beyond count keep their old
// values. A null state or curve leaves the caller's record untouched.
void get_float_curve_from_control(HWND control, float_curve_record *curve)
{
    const float_curve_control *c = get_float_curve_control_state(control);
    if (!c || !curve)
        return;
    curve->count = c->curve.count;
    curve->style = c->curve.style;
    for (int i = 0; i < c->curve.count; ++i)
    {
        curve->x[i] = c->curve.x[i];
        curve->y[i] = c->curve.y[i];
    }
}

// Does not notify, so a parent can set the curve without hearing its own change back. Just the
// count is tested here; a record that is not valid in another way is stored, and its line samples
// as the identity.
void set_float_curve_in_control(HWND control, const float_curve_record *curve)
{
    float_curve_control *c = get_float_curve_control_state(control);
    if (!c || !curve || curve->count < 2 || curve->count > 256)
        return;
    c->curve.count = curve->count;
    c->curve.style = curve->style;
    for (int i = 0; i < curve->count; ++i)
    {
        c->curve.x[i] = curve->x[i];
        c->curve.y[i] = curve->y[i];
    }
    c->selected = std::min(c->selected, c->curve.count - 1);
    show_float_style(c);
    resample_float_curve(c);
}

// The inverse of float_mouse_u and float_mouse_v, used for drawing and hit testing alike. With
// margin 10 and a 220 x 120 plot, (0.5, 0.25) lands at 10 + 100 = 110 and 10 + 75 = 85.
POINT float_curve_point_position(const float_curve_control *c, double x, double y)
{
    const int m = c->margin;
    return POINT{m + round_to_int((c->plot_width - 2 * m) * x), m + round_to_int((c->plot_height - 2 * m) * (1 - y))};
}
