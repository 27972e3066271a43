// The monitor curves editor: a square graph of the three channel curves with one draggable
// target level and one tint per point, a gray test ramp drawn through the curves, and the
// curves' files.

#include "profiles/monitor_curves_window.h"

#include <algorithm>
#include <string>

#include "color/display_effects.h"
#include "controls/control_messages.h"
#include "controls/color_select.h"
#include "controls/curve_record.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "display/tool_windows.h"
#include "files/file_dialogs.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "foundation/paths.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "foundation/utilities.h"
#include "foundation/window_class.h"
#include "framework/probe.h"
#include "image/buffer_drawing.h"
#include "image/pixel_buffer.h"
#include "platform/win/win.h"
#include "print/printer_curves.h"

namespace
{

// A colour picker's id is curves_picker_id plus the index of its point, which is how its messages
// find the point again.
constexpr int curves_reset_id = 100, curves_load_id = 101, curves_save_id = 102, curves_grid_id = 103,
              curves_help_id = 104, curves_picker_id = 200;
constexpr int curves_help_topic = 220;
// Points per curve for each item of the grid list, in the list's order: n points make n - 1 cells,
// so 5 stands for the 4x4 grid.
constexpr int curves_grid_counts[6] = {2, 3, 5, 7, 9, 11};

// What belongs to the open window. It is allocated in curves_create and deleted in curves_destroy,
// while the curves themselves live in the global monitor_curves and outlast it.
struct curves_window_state
{
    HWND window = nullptr;
    ui_font font{};
    HWND grid_list = nullptr, load = nullptr, save = nullptr, reset = nullptr, help = nullptr;
    RECT graph{}, ramp{};
    pixel_buffer ramp_buffer{};
    // The index of the point being dragged, or -1 when there is none.
    int dragged = -1;
    // One slot per point, null while that point has no picker open.
    HWND pickers[max_monitor_curve_points] = {};
    bool modified = false;
    // Set while code changes the list's selection, so that the change message is not taken for the
    // user's choice and the curves are not resampled.
    bool list_guard = false;
    // Size of the whole window with its frame. A zero width means no minimum is imposed.
    SIZE min_size{};
};

HWND curves_window = nullptr;

curves_window_state *curves_state()
{
    return get_window_state<curves_window_state>(curves_window);
}

// Maps a level of 0 to 255 across the graph, rounding down: with left at 20 and a width of 510,
// level 128 lands on 276.
int curves_x(const curves_window_state *s, int v)
{
    return s->graph.left + (s->graph.right - s->graph.left) * v / 255;
}

// Level 0 is at the bottom edge and 255 at the top, because window y grows downwards.
int curves_y(const curves_window_state *s, int v)
{
    return s->graph.bottom - (s->graph.bottom - s->graph.top) * v / 255;
}

void curves_title(curves_window_state *s)
{
    std::u16string title = u"Monitor/Printer Curves";
    if (monitor_curves.current_file[0])
    {
        char16_t name[path_buffer_size];
        get_file_name(monitor_curves.current_file, name);
        strip_extension(name);
        title += u" - ";
        title += name;
    }
    if (s->modified)
        title += u" *";
    SetWindowTextW(s->window, title.c_str());
}

// A point count that matches no list item selects the first one.
void curves_select_grid_item(curves_window_state *s)
{
    int item = 0;
    for (int i = 0; i < 6; i++)
        if (curves_grid_counts[i] == monitor_curves.point_count)
            item = i;
    s->list_guard = true;
    set_popup_list_selection(s->grid_list, item);
    s->list_guard = false;
}

// Draws 15 gray patches on mid gray into the ramp buffer, then passes the finished pixels through
// the curve tables. The tables must therefore be up to date before this is called.
void curves_build_ramp(curves_window_state *s)
{
    const int w = s->ramp.right - s->ramp.left, h = s->ramp.bottom - s->ramp.top;
    if (w < 2 || h < 2 || alloc_pixel_buffer(&s->ramp_buffer, pixel_type_rgb24, w, h, 100))
        return;
    const int b = s->font.button_size, sp = s->font.spacing;
    // The patch size p comes from the width left after margins of three buttons at each side and
    // gaps of sp. With w = 1000, b = 24 and sp = 6, p is 51 and d is 805, so the first patch
    // starts at 72 and the last ends at 928, which is 72 short of the right edge.
    const int p = std::max(1, (w - 6 * b - 14 * sp) / 15), bottom = (h - p) / 2, d = w - 6 * b - p;
    // Clips to the buffer, because p is at least 1 and the margins are fixed, so patches of a very
    // narrow ramp can fall outside it.
    auto put = [&](int x, int y, int v) {
        if (x < 0 || x >= w || y < 0 || y >= h)
            return;
        uint8_t *px = s->ramp_buffer.rows[y] + 3 * x;
        px[0] = px[1] = px[2] = uint8_t(v);
    };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            put(x, y, y == 0 || y == h - 1 || x == 0 || x == w - 1 ? 0 : 128);
    for (int i = 0; i < 15; i++)
    {
        // Adding 7 before dividing by 14 rounds to nearest: patch 1 gets level 18, patch 7 gets
        // 128 and patch 14 gets 255.
        const int left = 3 * b + (d * i + 7) / 14, level = (i * 255 + 7) / 14;
        // A square one pixel larger goes down first, leaving a white outline around dark patches
        // and a black one around light patches.
        for (int y = bottom - 1; y <= bottom + p; y++)
            for (int x = left - 1; x <= left + p; x++)
                put(x, y, level < 128 ? 255 : 0);
        for (int y = bottom; y < bottom + p; y++)
            for (int x = left; x < left + p; x++)
                put(x, y, level);
    }
    // This comes last because it replaces the drawn levels in place, border and background
    // included. The bytes of a pixel are in blue, green, red order.
    if (monitor_curves.enabled)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
            {
                uint8_t *px = s->ramp_buffer.rows[y] + 3 * x;
                px[0] = monitor_curves.b[px[0]], px[1] = monitor_curves.g[px[1]], px[2] = monitor_curves.r[px[2]];
            }
    InvalidateRect(s->window, &s->ramp, FALSE);
}

// The tables come first, since the ramp is drawn through them.
void curves_rebuild(curves_window_state *s)
{
    build_monitor_curve_tables(monitor_curves.point_count, monitor_curves.input_levels, monitor_curves.target_levels,
                               monitor_curves.point_colors);
    curves_build_ramp(s);
}

void curves_changed(curves_window_state *s)
{
    s->modified = true;
    curves_title(s);
}

void curves_draw_grid(curves_window_state *s, HDC dc)
{
    HBRUSH black = (HBRUSH)GetStockObject(BLACK_BRUSH);
    FillRect(dc, &s->graph, black);
    HPEN pale = CreatePen(PS_SOLID, 1, RGB(192, 192, 192)), dark = CreatePen(PS_SOLID, 1, RGB(64, 64, 64));
    HGDIOBJ old_pen = SelectObject(dc, pale);
    auto line = [&](int x0, int y0, int x1, int y1) {
        MoveToEx(dc, x0, y0, nullptr);
        LineTo(dc, x1, y1);
    };
    line(s->graph.left, s->graph.top, s->graph.right, s->graph.top);
    line(s->graph.right, s->graph.top, s->graph.right, s->graph.bottom);
    line(s->graph.right, s->graph.bottom, s->graph.left, s->graph.bottom);
    line(s->graph.left, s->graph.bottom, s->graph.left, s->graph.top);
    const int count = monitor_curves.point_count;
    // The dark lines halve the cells of the 7 and 11 point grids. The other counts share 16
    // divisions, which 1, 2, 4 and 8 cells divide evenly, so evenly spaced points fall on a dark
    // line.
    const int lines = count == 7 ? 13 : count == 11 ? 21 : 17;
    SelectObject(dc, dark);
    for (int i = 0; i < lines; i++)
    {
        const int v = i * 255 / (lines - 1);
        line(curves_x(s, v), s->graph.top, curves_x(s, v), s->graph.bottom);
        line(s->graph.left, curves_y(s, v), s->graph.right, curves_y(s, v));
    }
    line(s->graph.left, s->graph.bottom, s->graph.right, s->graph.top);
    SelectObject(dc, pale);
    // The lines through the points' input levels go over the dark ones in a paler colour, so the
    // points' own grid stands out.
    for (int i = 0; i < count; i++)
    {
        const int v = monitor_curves.input_levels[i];
        line(curves_x(s, v), s->graph.top, curves_x(s, v), s->graph.bottom);
        line(s->graph.left, curves_y(s, v), s->graph.right, curves_y(s, v));
    }
    line(s->graph.left, s->graph.bottom, s->graph.right, s->graph.top);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    for (int i = 0; i < count; i++)
    {
        // The tint boxes are spaced by index, not by input level. curves_hit_box repeats this
        // position and the 8 pixel half width, so the two must change together.
        const int x = s->graph.left + (s->graph.right - s->graph.left) * i / std::max(1, count - 1);
        const int *c = monitor_curves.point_colors[i];
        HBRUSH fill = CreateSolidBrush(RGB(c[0], c[1], c[2]));
        HGDIOBJ old_brush = SelectObject(dc, fill);
        Rectangle(dc, x - 8, s->graph.bottom + 4, x + 8, s->graph.bottom + 20);
        SelectObject(dc, old_brush);
        DeleteObject(fill);
    }
    // The old pen goes back first, because GDI does not delete a pen that is still selected.
    SelectObject(dc, old_pen);
    DeleteObject(pale);
    DeleteObject(dark);
}

// Draws with XOR, so a second call with the same tables and points removes what the first one
// drew. Dragging relies on this to move the curves without repainting the graph.
void curves_draw_curves(curves_window_state *s, HDC dc)
{
    const uint8_t *tables[3] = {monitor_curves.r, monitor_curves.g, monitor_curves.b};
    const COLORREF colors[3] = {RGB(191, 0, 0), RGB(0, 191, 0), RGB(0, 0, 191)};
    const int old_mode = SetROP2(dc, R2_XORPEN);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    for (int c = 0; c < 3; c++)
    {
        HPEN pen = CreatePen(PS_SOLID, 3, colors[c]);
        HGDIOBJ old_pen = SelectObject(dc, pen);
        POINT points[256];
        int n = 0;
        for (int v = 0; v < 256; v++)
        {
            const POINT p = {curves_x(s, v), curves_y(s, tables[c][v])};
            // Levels that land on the same pixel as the one before are dropped, so n is at most
            // 256.
            if (n == 0 || p.x != points[n - 1].x || p.y != points[n - 1].y)
                points[n++] = p;
        }
        Polyline(dc, points, n);
        // The handles mark the shared target levels, so they are drawn at the same place for all
        // three channels. On black the three XORs combine to a gray of 191.
        for (int i = 0; i < monitor_curves.point_count; i++)
        {
            const int x = curves_x(s, monitor_curves.input_levels[i]), y = curves_y(s, monitor_curves.target_levels[i]);
            Rectangle(dc, x - 2, y - 2, x + 3, y + 3);
        }
        SelectObject(dc, old_pen);
        DeleteObject(pen);
    }
    SelectObject(dc, old_brush);
    SetROP2(dc, old_mode);
}

// Sets the ramp and the right and bottom edges of the graph from the client area. The graph's left
// and top come from curves_build_controls and stay as they are. The 20 pixels kept below the graph
// hold the tint boxes.
void curves_layout(curves_window_state *s)
{
    RECT client;
    GetClientRect(s->window, &client);
    const int b = s->font.button_size, sp = s->font.spacing;
    // The ramp comes first because the graph's bottom is measured from its top.
    s->ramp = {sp, client.bottom - 6 * b, client.right - sp, client.bottom - sp};
    s->graph.right = client.right - sp - 12;
    s->graph.bottom = s->ramp.top - sp - 20;
}

void curves_close_pickers(curves_window_state *s)
{
    for (HWND &picker : s->pickers)
    {
        if (picker && IsWindow(picker))
            DestroyWindow(picker);
        picker = nullptr;
    }
}

// Changes the number of points by sampling the present curves at the new input levels, so the
// shape is kept as far as the new points can describe it.
void curves_choose_grid(curves_window_state *s, int item)
{
    if (item < 0 || item > 5)
        return;
    const int n = curves_grid_counts[item];
    // The points are about to be renumbered, and a picker left open would change whichever point
    // then has its index.
    curves_close_pickers(s);
    monitor_curve_tables was = monitor_curves;
    monitor_curves.point_count = n;
    for (int i = 0; i < n; i++)
    {
        // Spreads the inputs evenly and rounds down: 5 points fall at 0, 63, 127, 191 and 255.
        const int p = i * 255 / (n - 1);
        const int32_t table[3] = {was.r[p], was.g[p], was.b[p]};
        // The brightest channel becomes the target level and the tint is worked out from the three
        // values against it. Outputs of 100, 120 and 110 give a target of 120.
        const int32_t target = std::max({table[0], table[1], table[2]});
        monitor_curves.input_levels[i] = p;
        monitor_curves.target_levels[i] = target;
        scale_color_from_level(table, target, monitor_curves.point_colors[i]);
    }
    curves_rebuild(s);
    InvalidateRect(s->window, nullptr, TRUE);
    curves_changed(s);
}

// Returns the first point within half a button of the position, so the lower index wins where
// handles overlap, or -1 when none is near.
int curves_hit_point(const curves_window_state *s, int x, int y)
{
    for (int i = 0; i < monitor_curves.point_count; i++)
        if (is_point_near(x, y, curves_x(s, monitor_curves.input_levels[i]), curves_y(s, monitor_curves.target_levels[i]),
                          s->font.half_button_size))
            return i;
    return -1;
}

int curves_hit_box(const curves_window_state *s, int x, int y)
{
    const int count = monitor_curves.point_count;
    for (int i = 0; i < count; i++)
    {
        const int bx = s->graph.left + (s->graph.right - s->graph.left) * i / std::max(1, count - 1);
        if (x >= bx - 8 && x <= bx + 8 && y >= s->graph.bottom + 4 && y <= s->graph.bottom + 20)
            return i;
    }
    return -1;
}

// Claims the probe again if another window has taken it since. Clicks in the client area and on
// the frame both come here.
void curves_take_probe(curves_window_state *s)
{
    if (!is_probe_owner(s->window))
        set_probe_owner(s->window, 1, 2);
}

// Asks for a monitor curves path until it has the right extension; false when cancelled.
bool curves_ask_path(char16_t *path)
{
    path[0] = 0;
    while (true)
    {
        if (save_file_dialog(path, u"Monitor Curves Files", u"*.monitor curves", u"Monitor Curves",
                             u"Save Monitor Curves", true))
            return false;
        if (!check_extension(path, u".monitor curves"))
            return true;
        report_error(u"Monitor Curves files must have the extension .monitor curves");
        // The last name stays in path with its extension replaced, and the loop asks again.
        strip_extension(path);
        check_extension(path, u".monitor curves");
    }
}

void curves_load(curves_window_state *s)
{
    // Asked before the file dialog, because a successful load replaces the unsaved curves.
    if (s->modified && show_message_box(s->window, u"Modified monitor curves not saved - continue anyway?", u"Alert",
                                        MB_YESNO) != IDYES)
        return;
    char16_t path[path_buffer_size] = {};
    if (open_file_dialog(path, path_buffer_size, u"Monitor Curves Files", u"*.monitor curves", u"Monitor Curves",
                         u"Load Monitor Curves"))
        return;
    if (load_monitor_curves(path, 1))
    {
        // A malformed file leaves the curves and their file as they were.
        report_error(u"Illegal monitor curves file: %s", path);
        return;
    }
    // The name is stored before curves_title runs, which reads it.
    copy_text(path, monitor_curves.current_file, max_path_length);
    curves_select_grid_item(s);
    InvalidateRect(s->window, nullptr, TRUE);
    curves_title(s);
}

void curves_reset(curves_window_state *s)
{
    reset_monitor_curves();
    curves_build_ramp(s);
    curves_select_grid_item(s);
    curves_close_pickers(s);
    InvalidateRect(s->window, nullptr, TRUE);
    // Must come before curves_title, which shows this name.
    copy_text(u"None", monitor_curves.current_file, max_path_length);
    s->modified = false;
    curves_title(s);
}

// The controls, the graph and the window's size for the window's font; the size made is the
// smallest the window may become.
void curves_build_controls(curves_window_state *s)
{
    HWND window = s->window;
    const int sp = s->font.spacing, bh = s->font.button_size, h = s->font.text_height;
    int x = sp;
    // The item texts are separated by zero characters written as \000. All three digits are
    // needed, because a shorter escape would take in the digit that starts the next text.
    s->grid_list = create_popup_list(x, sp, window, 2,
                                     u"\0001x1 Grid\0002x2 Grid\0004x4 Grid\0006x6 Grid\0008x8 Grid\00010x10 Grid\000\001",
                                     curves_grid_id);
    RECT r{};
    GetWindowRect(s->grid_list, &r);
    // Each control is placed after the real width of the one before, so x ends up as the width the
    // row needs.
    x += (r.right - r.left) + sp;
    auto button = [&](const char16_t *text, int id) {
        const int w = get_text_width(text, window, &s->font) + 2 * sp;
        HWND b = CreateWindowExW(0, u"BUTTON", text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, sp, w, bh, window,
                                 (HMENU)(intptr_t)id, nullptr, nullptr);
        SendMessageW(b, WM_SETFONT, (WPARAM)s->font.font, 0);
        x += w + sp;
        return b;
    };
    s->load = button(u"Load...", curves_load_id);
    s->save = button(u"Save As...", curves_save_id);
    s->reset = button(u"Reset", curves_reset_id);
    const char16_t *help_bitmaps[] = {u"Help.bmp"};
    const char16_t *help_tips[] = {u"Help"};
    s->help = create_image_bar(x, sp, image_bar_plain, bh, 1, 1, help_bitmaps, help_tips, window, curves_help_id);
    x += bh + sp;
    const int top = sp + (3 * h / 2 + 7) + sp;
    // Wide enough for the row of controls, and never narrower than two wide fields.
    const int width = std::max(x, 2 * s->font.wide_field_width);
    s->graph = {sp + 12, top, width - sp - 12, top + width - sp - 20};
    set_tool_client_size(window, width, top + width);
    RECT wr;
    GetWindowRect(window, &wr);
    // Measured from the window rectangle and not the client area, because the minimum tracking
    // size includes the frame.
    s->min_size = {wr.right - wr.left, wr.bottom - wr.top};
    // Replaces the graph's right and bottom edges, and sets the ramp, from the client size the
    // window really got.
    curves_layout(s);
}

void curves_create(HWND window)
{
    auto *s = new curves_window_state;
    s->window = window;
    curves_window = window;
    // The state is attached before the controls are built, so messages that arrive meanwhile find
    // it.
    set_window_state(window, s);
    init_ui_font(window, &s->font);
    curves_build_controls(s);

    char16_t remembered[path_buffer_size];
    // Copied aside before the curves are reset, so the file used last can be read again below.
    copy_text(monitor_curves.current_file, remembered, max_path_length);
    reset_monitor_curves();
    curves_build_ramp(s);
    curves_select_grid_item(s);
    // A zero result means the file was loaded. If it is gone or malformed, the window goes on
    // without it.
    if (remembered[0] && does_file_exist(remembered) && !load_monitor_curves(remembered, 1))
    {
        copy_text(remembered, monitor_curves.current_file, max_path_length);
        curves_select_grid_item(s);
        InvalidateRect(window, nullptr, TRUE);
    }
    s->dragged = -1;
    s->modified = false;
    // Called before enabled is set, so it is told whether the curves were in use before the window
    // opened.
    if (monitor_curve_services.show_button)
        monitor_curve_services.show_button(false, monitor_curves.enabled != 0);
    monitor_curves.enabled = 1;
    // Built again because the ramp passes through the curves only while enabled is set, and the
    // earlier build may have run without it.
    curves_build_ramp(s);
    if (color_refresh_hook)
        color_refresh_hook();
    curves_title(s);
    center_window_on_frame(window);
    fit_tool_window_on_monitor(window);
    set_probe_owner(window, 1, 2);
}

// A new screen density: every control made again with a new font, the graph laid out again.
void curves_rebuild_for_dpi(curves_window_state *s, const RECT *suggested)
{
    SetWindowPos(s->window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    // The old minimum was measured with the old font. Zero lifts it until curves_build_controls
    // measures a new one.
    s->min_size = {};
    curves_close_pickers(s);
    for (HWND *c : {&s->grid_list, &s->load, &s->save, &s->reset, &s->help})
    {
        if (*c)
            DestroyWindow(*c);
        *c = nullptr;
    }
    // The font is deleted after the controls that were using it.
    delete_gdi_object((HGDIOBJ *)&s->font.font);
    init_ui_font(s->window, &s->font);
    s->list_guard = true;
    curves_build_controls(s);
    curves_select_grid_item(s);
    s->list_guard = false;
    fit_tool_window_on_monitor(s->window);
    // Fitting the window on the monitor may have changed its size, so the layout is taken again
    // before the ramp is rebuilt.
    curves_layout(s);
    curves_rebuild(s);
    InvalidateRect(s->window, nullptr, TRUE);
}

void curves_destroy(curves_window_state *s)
{
    release_probe();
    curves_close_pickers(s);
    free_pixel_buffer(&s->ramp_buffer);
    delete_gdi_object((HGDIOBJ *)&s->font.font);
    // Closing the window switches the curves off but leaves their tables alone, so the identity
    // test below still sees what was edited.
    monitor_curves.enabled = 0;
    if (monitor_curve_services.show_button)
        monitor_curve_services.show_button(monitor_curves_are_identity(), false);
    if (color_refresh_hook)
        color_refresh_hook();
    remove_popup_window(s->window);
    // Cleared before the delete, so a late message finds no state instead of freed memory.
    set_window_state(s->window, nullptr);
    curves_window = nullptr;
    delete s;
}

void curves_probe_lines(curves_window_state *s, WPARAM event)
{
    const probe_event *e = reinterpret_cast<const probe_event *>(event);
    if (!e)
        return;
    // Scales the probe's 16-bit values to 8 bits, rounding to nearest: 32768 becomes 128.
    const int levels[3] = {(e->blue * 255 + 32767) / 65535, (e->green * 255 + 32767) / 65535,
                           (e->red * 255 + 32767) / 65535};
    const uint8_t *tables[3] = {monitor_curves.b, monitor_curves.g, monitor_curves.r};
    const COLORREF colors[3] = {RGB(0, 0, 255), RGB(0, 255, 0), RGB(255, 0, 0)};
    // Drawn straight to the window and kept nowhere. The repaint asked for by probe_up_message
    // removes the lines.
    HDC dc = GetDC(s->window);
    for (int c = 0; c < 3; c++)
    {
        const int v = std::clamp(levels[c], 0, 255);
        HPEN pen = CreatePen(PS_SOLID, 1, colors[c]);
        HGDIOBJ old = SelectObject(dc, pen);
        // The line rises from the input level on the bottom edge to the channel's curve, so its
        // height shows the output level.
        MoveToEx(dc, curves_x(s, v), s->graph.bottom, nullptr);
        LineTo(dc, curves_x(s, v), curves_y(s, tables[c][v]));
        SelectObject(dc, old);
        DeleteObject(pen);
    }
    ReleaseDC(s->window, dc);
}

// Returns false when the window stays open, which happens when the user cancels the question or
// the file dialog.
bool curves_close(curves_window_state *s)
{
    if (s->modified)
    {
        const int answer =
            show_message_box(s->window, u"Save modified monitor curves before exiting?", u"Alert", MB_YESNOCANCEL);
        if (answer == IDCANCEL)
            return false;
        if (answer == IDYES)
        {
            char16_t path[path_buffer_size];
            if (!curves_ask_path(path))
            {
                report_error(u"Error creating monitor curves file");
                return false;
            }
            char16_t keep[path_buffer_size];
            // Saving makes the new path the current file. The earlier name is put back afterwards,
            // so the next opening of the window reads that file.
            copy_text(monitor_curves.current_file, keep, max_path_length);
            save_monitor_and_printer_curves(path);
            copy_text(keep, monitor_curves.current_file, max_path_length);
        }
    }
    // This runs curves_destroy, which deletes s, so s must not be used after it.
    DestroyWindow(s->window);
    return true;
}

LRESULT curves_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until curves_create has attached the state and again after curves_destroy, which is why
    // the cases below test it. WM_GETMINMAXINFO, for one, arrives before WM_CREATE.
    curves_window_state *s = get_window_state<curves_window_state>(window);
    switch (message)
    {
    case WM_CREATE: curves_create(window); return 0;
    case WM_DESTROY:
        if (s)
            curves_destroy(s);
        return 0;
    // Returns without the default handling, which would destroy the window even after the user
    // cancelled.
    case WM_CLOSE:
        if (s)
            curves_close(s);
        return 0;
    case WM_DPICHANGED:
        if (s)
            curves_rebuild_for_dpi(s, reinterpret_cast<const RECT *>(lparam));
        return 0;
    case WM_GETMINMAXINFO:
        if (s && s->min_size.cx)
        {
            MINMAXINFO *info = reinterpret_cast<MINMAXINFO *>(lparam);
            info->ptMinTrackSize.x = s->min_size.cx, info->ptMinTrackSize.y = s->min_size.cy;
        }
        return 0;
    case WM_SIZE:
        if (s)
        {
            curves_layout(s);
            curves_rebuild(s);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (s)
        {
            RECT client;
            GetClientRect(window, &client);
            // The background and the black graph must be down before the curves, because XOR gives
            // the intended colours only over a fresh graph.
            FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
            curves_draw_grid(s, dc);
            curves_draw_curves(s, dc);
            if (has_pixels(&s->ramp_buffer))
                draw_rgb24_buffer(dc, &s->ramp_buffer, s->ramp.left, s->ramp.top);
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s)
        {
            // The signed casts keep coordinates negative when a captured mouse moves left of or
            // above the window.
            const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
            if (s->dragged < 0)
            {
                SetCursor(LoadCursorW(nullptr, curves_hit_point(s, x, y) >= 0 ? IDC_CROSS : IDC_ARROW));
                return 0;
            }
            HDC dc = GetDC(window);
            // Takes the old curves off by drawing them once more. It must run before the target
            // level and the tables change, or the XOR would not match what is on the screen.
            curves_draw_curves(s, dc);
            const int h = std::max(1, int(s->graph.bottom - s->graph.top));
            // The inverse of curves_y, held to 0 to 255 when the mouse leaves the graph. In a
            // graph 510 pixels high, 255 pixels above the bottom gives level 127.
            monitor_curves.target_levels[s->dragged] = clamp_u8((s->graph.bottom - y) * 255 / h);
            curves_rebuild(s);
            curves_draw_curves(s, dc);
            ReleaseDC(window, dc);
            curves_changed(s);
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (s)
        {
            curves_take_probe(s);
            const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
            const int point = curves_hit_point(s, x, y);
            if (point >= 0)
            {
                s->dragged = point;
                SetCursor(LoadCursorW(nullptr, IDC_CROSS));
                // Capture keeps the moves and the button release coming when the mouse leaves the
                // window.
                SetCapture(window);
                return 0;
            }
            const int box = curves_hit_box(s, x, y);
            if (box < 0)
                return 0;
            // A picker already open for this point is brought to the front instead of opening a
            // second one.
            if (s->pickers[box] && IsWindow(s->pickers[box]))
                SetWindowPos(s->pickers[box], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            else
            {
                char16_t title[40];
                format_text(title, u"Point %d", box + 1);
                const int *c = monitor_curves.point_colors[box];
                s->pickers[box] = open_color_select(title, window, curves_picker_id + box, c[0], c[1], c[2], 0, 1);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (s && s->dragged >= 0)
        {
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            ReleaseCapture();
            s->dragged = -1;
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        if (s)
            curves_take_probe(s);
        // Left to the default handling, so the frame still moves and closes the window.
        break;
    case color_changed_message:
        if (s && int(wparam) >= curves_picker_id && int(wparam) < curves_picker_id + max_monitor_curve_points)
        {
            int32_t *c = monitor_curves.point_colors[int(wparam) - curves_picker_id];
            // The new colour is packed with red in the lowest byte, then green, then blue.
            c[0] = int32_t(lparam & 255), c[1] = int32_t(lparam >> 8 & 255), c[2] = int32_t(lparam >> 16 & 255);
            curves_rebuild(s);
            InvalidateRect(window, nullptr, FALSE);
            curves_changed(s);
        }
        return 0;
    case color_picker_closed_message:
        if (s && int(wparam) >= curves_picker_id && int(wparam) < curves_picker_id + max_monitor_curve_points)
            s->pickers[int(wparam) - curves_picker_id] = nullptr;
        return 0;
    case popup_list_changed_message:
        // The guard lets through changes made by the user and holds back those made by
        // curves_select_grid_item.
        if (s && int(wparam) == curves_grid_id && !s->list_guard)
            curves_choose_grid(s, int(lparam));
        return 0;
    case image_bar_click_message:
        if (int(wparam) == curves_help_id && lparam >= 0)
            show_help_topic(curves_help_topic);
        return 0;
    case WM_COMMAND:
        if (!s || HIWORD(wparam) != BN_CLICKED)
            break;
        switch (LOWORD(wparam))
        {
        case curves_load_id: curves_load(s); return 0;
        case curves_reset_id: curves_reset(s); return 0;
        case curves_save_id:
        {
            char16_t path[path_buffer_size];
            if (curves_ask_path(path))
            {
                save_monitor_and_printer_curves(path);
                s->modified = false;
                curves_title(s);
            }
            return 0;
        }
        default: break;
        }
        break;
    case probe_down_message:
    case probe_drag_message:
        if (s)
            curves_probe_lines(s, wparam);
        return 0;
    case probe_up_message: InvalidateRect(window, nullptr, FALSE); return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        SetTextColor((HDC)wparam, RGB(0, 0, 0));
        SetBkColor((HDC)wparam, RGB(192, 192, 192));
        return (LRESULT)GetStockObject(LTGRAY_BRUSH);
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

HWND get_monitor_curves_window()
{
    return curves_window;
}

void open_monitor_curves_window()
{
    // One window at a time: an open one is brought to the front. Otherwise curves_create records
    // the new handle while the window is being created.
    if (curves_window && IsWindow(curves_window))
    {
        SetWindowPos(curves_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    create_frame_popup({.name = u"monitor_curves", .proc = curves_window_proc, .style = CS_DBLCLKS},
                       {.title = u"Monitor/Printer Curves", .style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU |
                                                                      WS_CLIPSIBLINGS});
}

// Builds a 256 entry table from count points without touching monitor_curves. x and y must hold at
// least two values, because a smaller count is raised to 2.
void compute_monitor_curve_lut8(int32_t count, const int32_t *x, const int32_t *y, uint8_t *lut)
{
    curve_record curve{};
    curve.count = std::clamp(count, 2, max_monitor_curve_points);
    curve.style = 2;
    for (int32_t i = 0; i < curve.count; i++)
        curve.x[i] = x[i], curve.y[i] = y[i];
    compute_curve_lut8(&curve, lut);
}

// Marks the curves as unmodified when a window is open, and does nothing without one. The ramp is
// redrawn on request, for when the tables have changed.
void monitor_curves_window_loaded(bool rebuild_ramp)
{
    curves_window_state *s = curves_state();
    if (!s)
        return;
    s->modified = false;
    if (rebuild_ramp)
        curves_build_ramp(s);
}

void invalidate_monitor_curves_window()
{
    if (curves_window)
        InvalidateRect(curves_window, nullptr, TRUE);
}

// Swaps the axes of the curves: the level a channel puts out becomes x and the input level becomes
// y. If input 127 gives red 140, the printer's red curve takes 140 back to 127. Returns true on
// failure.
bool save_printer_curves_inverse(const char16_t *path)
{
    const int32_t n = monitor_curves.point_count;
    int32_t scaled[max_monitor_curve_points][3];
    for (int32_t i = 0; i < n; i++)
        scale_color_to_level(monitor_curves.point_colors[i], monitor_curves.target_levels[i], scaled[i]);
    // The printer's curves take these levels as x, which must rise strictly.
    for (int32_t i = 1; i < n; i++)
        for (int k = 0; k < 3; k++)
            if (scaled[i][k] <= scaled[i - 1][k])
            {
                beep();
                show_message_box(nullptr,
                                 u"Inverse monitor curves cannot be computed; printer curves not saved.\nPlease modify "
                                 u"monitor curves to be steadily increasing and try again",
                                 u"Error", MB_OK);
                // Nothing has been written at this point, so an earlier file at path is left as it
                // was.
                return true;
            }
    text_lines lines;
    add_text_line(&lines, u"ColorCurves 1.0");
    add_text_line(&lines, u"colorspace 2");
    add_text_line(&lines, u"component 0");
    // Channels are numbered from 1 in the file and points from 0.
    for (int k = 0; k < 3; k++)
    {
        add_text_line(&lines, u"npts%d %d", k + 1, n);
        add_text_line(&lines, u"style%d spline", k + 1);
        add_text_line(&lines, u"histexpand%d 0", k + 1);
        for (int32_t i = 0; i < n; i++)
            add_text_line(&lines, u"point%d %d %d %d", k + 1, i, scaled[i][k], monitor_curves.input_levels[i]);
    }
    add_text_line(&lines, u"end");
    return write_text_file(path, &lines);
}

// Returns true when the monitor curves file could not be written, and then neither the current
// file name nor the inverse is touched.
bool save_monitor_and_printer_curves(const char16_t *path)
{
    if (save_monitor_curves_file(path))
        return true;
    copy_text(path, monitor_curves.current_file, max_path_length);
    char16_t name[path_buffer_size];
    get_file_name(path, name);
    strip_extension(name);
    std::u16string folder;
    // The inverse is an extra beside the saved file: its result does not change what is returned,
    // and curves that cannot be inverted bring up their own message.
    if (get_printer_curves_folder(&folder))
        save_printer_curves_inverse((folder + u"/" + name + u"-inverse.cc").c_str());
    return false;
}
