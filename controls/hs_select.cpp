/*
 * Renders a square colour plane into an off-screen buffer and turns a press on it into a colour. A
 * change of size, zoom or scroll recomputes the buffer through paint_plane, while a change of
 * colour only invalidates the window, because the marker is drawn over the buffer at paint time.
 * The state is allocated in WM_CREATE, attached to the window and freed in WM_DESTROY, so the
 * message cases test it for null. Presses on the plane and the Reset command report to the parent
 * synchronously; set_hs_select_color stays silent.
 */
#include "controls/hs_select.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "controls/color_rules.h"
#include "controls/control_messages.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/opponent_plane.h"
#include "foundation/window_class.h"
#include "foundation/window_helpers.h"
#include "framework/probe.h"
#include "image/buffer_drawing.h"
#include "platform/win/win.h"

namespace
{

const char16_t hs_select_class[] = u"hs select";

// Scales the channels so that the largest becomes exactly 255, with integer division: (100, 50, 0)
// gives (255, 127, 0). Black has no ratio between channels to keep and would divide by zero, so it
// becomes white.
void full_brightness(int r, int g, int b, int out[3])
{
    const int m = std::max(r, std::max(g, b));
    if (m <= 0)
    {
        out[0] = out[1] = out[2] = 255;
        return;
    }
    out[0] = r * 255 / m;
    out[1] = g * 255 / m;
    out[2] = b * 255 / m;
}

// Called at creation, on presses inside and on the frame, and on activation, so that the picker
// used last claims the probe with its own probe size.
void hs_select_take_probe(hs_select_state *s)
{
    set_probe_owner(s->window, s->probe_size, 2);
}

// The plane at its size, zoom and scroll, in the monitor's colours.
void paint_plane(hs_select_state *s)
{
    const int n = s->plane_size;
    // Below two pixels there is nothing to map, and half the size, used as a divisor for presses,
    // could be zero. The paint routine tests plane.rows before it draws.
    if (n < 2)
    {
        free_pixel_buffer(&s->plane);
        return;
    }
    const profile_bytes srgb = get_builtin_srgb_profile();
    if (alloc_pixel_buffer_with_profile(&s->plane, pixel_type_rgb24, n, n, 100.0, srgb.bytes, srgb.size, nullptr))
        return;
    for (int i = 0; i < n; i++)
    {
        uint8_t *row = s->plane.rows[i];
        for (int j = 0; j < n; j++)
        {
            int x, y, r, g, b;
            picker_pixel_to_wheel(i, j, n, s->zoom, s->scroll_x, s->scroll_y, &x, &y);
            // A positive result marks a point outside the coloured area; it gets a dark grey
            // instead of a colour.
            if (color_wheel_point_to_rgb(x, y, &r, &g, &b) > 0)
                r = g = b = 64;
            // RGB24 rows hold blue first, then green, then red.
            row[3 * j] = (uint8_t)b;
            row[3 * j + 1] = (uint8_t)g;
            row[3 * j + 2] = (uint8_t)r;
        }
    }
    // The conversion comes last because the loop writes plain sRGB values, matching the profile
    // the buffer was allocated with.
    convert_to_monitor_space(&s->plane);
}

// The bars lie along the right and bottom edges of the plane, one text height thick, and show only
// from zoom 2, since at zoom 1 the whole plane is visible.
void place_scroll_bars(hs_select_state *s)
{
    const int v = s->font.text_height;
    const RECT &p = s->plane_rect;
    MoveWindow(s->vscroll, p.right, p.top, v, s->plane_size, TRUE);
    MoveWindow(s->hscroll, p.left, p.bottom, s->plane_size, v, TRUE);
    const int show = s->zoom >= 2 ? SW_SHOW : SW_HIDE;
    ShowWindow(s->hscroll, show);
    ShowWindow(s->vscroll, show);
    SetScrollPos(s->hscroll, SB_CTL, s->scroll_x, TRUE);
    // scroll_y grows upward but a scroll bar's position grows downward, hence the minus sign:
    // scroll_y 100 puts the thumb at -100, above the middle of the -255..255 range.
    SetScrollPos(s->vscroll, SB_CTL, -s->scroll_y, TRUE);
}

// The y coordinate where the plane starts: the bar's height with one spacing above and one below.
// Without a measurable zoom bar the nominal button size stands in for the height.
int bars_bottom(const hs_select_state *s)
{
    RECT bar{};
    if (!s->zoom_bar || !GetWindowRect(s->zoom_bar, &bar))
        return s->font.spacing + s->font.button_size + s->font.spacing;
    return s->font.spacing + (bar.bottom - bar.top) + s->font.spacing;
}

// Keeps plane_size, plane_rect and marker_clip in step; they must not be set separately. A
// negative size, as a very small window can produce, becomes 0. The clip reaches a little beyond
// the plane so that a marker on the edge is not cut in half and a press just outside still counts.
void set_plane_rect(hs_select_state *s, int left, int size)
{
    const int top = bars_bottom(s);
    s->plane_size = std::max(0, size);
    s->plane_rect = {left, top, left + s->plane_size, top + s->plane_size};
    const int grow = std::max(2, 2 * s->font.spacing / 3);
    s->marker_clip = {s->plane_rect.left - grow, s->plane_rect.top - grow, s->plane_rect.right + grow,
                      s->plane_rect.bottom + grow};
}

// Sends rather than posts, so the parent has handled the new colour before this returns. Each
// channel must lie in 0..255 or it would spill into its neighbour: (255, 128, 0) packs to
// 0x0080FF.
void report(hs_select_state *s)
{
    SendMessageW(s->parent, hs_select_changed_message, (WPARAM)s->id,
                 (LPARAM)(s->color[0] | s->color[1] << 8 | s->color[2] << 16));
}

// Button 0 zooms in and button 1 zooms out; each is disabled at its end of the zoom range 1..4.
void update_zoom_bar(hs_select_state *s)
{
    set_image_bar_button_disabled(s->zoom_bar, 0, s->zoom >= 4);
    set_image_bar_button_disabled(s->zoom_bar, 1, s->zoom <= 1);
}

// Zooming in centres the view on the current colour, so the marker stays in sight. Zooming out
// keeps the scroll position until zoom 1, where the whole plane fits and the offset must return to
// 0. The buffer is repainted after the scroll values are final.
void change_zoom(hs_select_state *s, bool in)
{
    if (in)
    {
        if (s->zoom >= 4)
            return;
        s->zoom++;
        int x, y;
        rgb_to_opponent(s->color[0], s->color[1], s->color[2], &x, &y);
        s->scroll_x = x;
        s->scroll_y = y;
    }
    else
    {
        if (s->zoom <= 1)
            return;
        s->zoom--;
        if (s->zoom == 1)
            s->scroll_x = s->scroll_y = 0;
    }
    update_zoom_bar(s);
    place_scroll_bars(s);
    paint_plane(s);
    InvalidateRect(s->window, nullptr, FALSE);
}

void scroll(hs_select_state *s, HWND bar, int code, int thumb)
{
    // A true result from the helper means no repaint here; otherwise the helper has updated the
    // scroll values through the pointers and the buffer must follow.
    if (scroll_opponent_view(bar, bar == s->hscroll, s->zoom, code, thumb, &s->scroll_x, &s->scroll_y))
        return;
    paint_plane(s);
    InvalidateRect(s->window, nullptr, FALSE);
}

void press_hs_plane(hs_select_state *s, int mx, int my)
{
    // The probe is claimed before the bounds test, so a press on an empty part of the control
    // claims it too.
    hs_select_take_probe(s);
    const POINT p{mx, my};
    if (!PtInRect(&s->marker_clip, p) || s->plane_size < 2)
        return;
    const RECT &r = s->plane_rect;
    const int half = (r.right - r.left) / 2;
    // Maps the pixel to -255..255 around the centre, then narrows by the zoom and shifts by the
    // scroll. With the left edge at 10, a size of 200 and zoom 1, mx = 160 gives 150 * 255 / 100 -
    // 255 = 127; at zoom 2 the same pixel gives 63 plus scroll_x. The size test above keeps half
    // from being zero.
    const int x = ((mx - r.left) * 255 / half - 255) / s->zoom + s->scroll_x;
    // The signs are reversed against x because window rows count downward while the plane's y
    // counts upward.
    const int y = ((r.top - my) * 255 / half + 255) / s->zoom + s->scroll_y;
    color_wheel_point_to_rgb(x, y, &s->color[0], &s->color[1], &s->color[2]);
    InvalidateRect(s->window, nullptr, FALSE);
    report(s);
}

void show_settings_menu(hs_select_state *s)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    static const char16_t *const probes[] = {u"1x1 Probe", u"3x3 Probe", u"5x5 Probe", u"7x7 Probe", u"9x9 Probe"};
    AppendMenuW(menu, MF_STRING, hs_select_reset_command, u"Reset");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (int i = 0; i < 5; i++)
        AppendMenuW(menu, MF_STRING | (i == s->probe_size ? MF_CHECKED : 0), hs_select_probe_command + i, probes[i]);
    POINT p;
    GetCursorPos(&p);
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed, instead
    // of sending WM_COMMAND. The id is then sent to the window itself so that menu choices run
    // through the WM_COMMAND case.
    const int command = (int)TrackPopupMenu(menu, TPM_RETURNCMD, p.x, p.y, 0, s->window, nullptr);
    DestroyMenu(menu);
    if (command)
        SendMessageW(s->window, WM_COMMAND, (WPARAM)command, 0);
}

void hs_select_paint(hs_select_state *s)
{
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even without a plane; otherwise the region would stay invalid
    // and WM_PAINT would keep coming.
    HDC dc = BeginPaint(s->window, &ps);
    if (s->plane.rows)
    {
        draw_rgb24_buffer(dc, &s->plane, s->plane_rect.left, s->plane_rect.top);
        int px, py;
        picker_marker_position(s->color[0], s->color[1], s->color[2], s->plane_rect.left, s->plane_rect.top,
                               s->plane_rect.right, s->zoom, s->scroll_x, s->scroll_y, &px, &py);
        const RECT &c = s->marker_clip;
        HRGN clip = CreateRectRgn(c.left, c.top, c.right, c.bottom);
        SelectClipRgn(dc, clip);
        HPEN pen = CreatePen(PS_SOLID, s->font.line_width, 0x808080);
        HGDIOBJ old_pen = SelectObject(dc, pen);
        HGDIOBJ old_brush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
        // In XOR mode the grey pen flips the top bit of each channel and the white brush inverts
        // the inside, so the marker contrasts with whatever colour lies under it.
        const int old_rop = SetROP2(dc, R2_XORPEN);
        const int m = std::max(2, s->font.text_height / 4);
        // Rectangle leaves out its right and bottom edges, so the extra 1 centres the marker: with
        // m = 4 it covers px - 4 to px + 4, nine pixels.
        Rectangle(dc, px - m, py - m, px + m + 1, py + m + 1);
        SetROP2(dc, old_rop);
        // The pen must be out of the device context before it is deleted. The clip region can go
        // after it is deselected, because SelectClipRgn works on a copy.
        SelectObject(dc, old_pen);
        SelectObject(dc, old_brush);
        DeleteObject(pen);
        SelectClipRgn(dc, nullptr);
        DeleteObject(clip);
    }
    EndPaint(s->window, &ps);
}

HWND hs_select_make_bar(HWND parent, int x, int columns, const char16_t *const *names, const char16_t *const *tips,
                        int id, int size, int y)
{
    return create_image_bar(x, y, image_bar_plain, size, columns, 1, names, tips, parent, id);
}

LRESULT hs_select_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    hs_select_state *s = get_window_state<hs_select_state>(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const CREATESTRUCTW *cs = (const CREATESTRUCTW *)lparam;
        const int *rgb = (const int *)cs->lpCreateParams;
        // Zeroed memory matters: the null hscroll tells WM_SIZE that the layout is not ready, and
        // the scroll offsets start at 0.
        s = (hs_select_state *)std::calloc(1, sizeof(hs_select_state));
        if (!s)
            return -1;
        s->window = hwnd;
        s->id = (int)(intptr_t)cs->hMenu;
        s->parent = GetParent(hwnd);
        // The creation parameter points to three ints on the stack of create_hs_select, so they
        // are copied here and the pointer is not kept.
        s->color[0] = rgb[0];
        s->color[1] = rgb[1];
        s->color[2] = rgb[2];
        s->zoom = 1;
        s->probe_size = 1;
        init_ui_font(hwnd, &s->font);
        set_window_state(hwnd, s);

        const int sp = s->font.spacing, bs = s->font.button_size, l = s->font.line_height, v = s->font.text_height;
        static const char16_t *const settings[] = {u"Settings.bmp"}, *const settings_tip[] = {u"Settings"};
        static const char16_t *const help[] = {u"Help.bmp"}, *const help_tip[] = {u"Help"};
        static const char16_t *const zoom[] = {u"Plus.bmp", u"Minus.bmp"}, *const zoom_tip[] = {u"Zoom In",
                                                                                                u"Zoom Out"};
        hs_select_make_bar(hwnd, sp, 1, settings, settings_tip, hs_select_settings_bar_id, bs, sp);
        hs_select_make_bar(hwnd, 2 * sp + bs, 1, help, help_tip, hs_select_help_bar_id, bs, sp);
        s->zoom_bar = hs_select_make_bar(hwnd, 3 * sp + 2 * bs, 2, zoom, zoom_tip, hs_select_zoom_bar_id, bs, sp);
        const int bars_right = 3 * sp + 4 * bs;
        // The width fits either twelve line heights or the row of four buttons, whichever is
        // larger. With l = 20, sp = 6, bs = 24 and v = 16 that is max(252, 120) = 252, leaving a
        // plane of 252 - 18 - 16 = 218.
        const int w = std::max(12 * l + 2 * sp, bars_right + sp);
        set_plane_rect(s, sp, w - 3 * sp - v);
        // Both scroll bars are created hidden at a dummy size; place_scroll_bars gives them their
        // place and shows them when zoomed.
        s->hscroll = CreateWindowExW(0, u"scrollbar", u"", WS_CHILD | SBS_HORZ, 0, 0, 1, 1, hwnd,
                                     (HMENU)(intptr_t)hs_select_hscroll_id, GetModuleHandleW(nullptr), nullptr);
        s->vscroll = CreateWindowExW(0, u"scrollbar", u"", WS_CHILD | SBS_VERT, 0, 0, 1, 1, hwnd,
                                     (HMENU)(intptr_t)hs_select_vscroll_id, GetModuleHandleW(nullptr), nullptr);
        SetScrollRange(s->hscroll, SB_CTL, -255, 255, FALSE);
        SetScrollRange(s->vscroll, SB_CTL, -255, 255, FALSE);
        update_zoom_bar(s);
        place_scroll_bars(s);
        paint_plane(s);
        // The window's size follows the plane.
        const SIZE outer = size_window_to_client(hwnd, w, s->plane_rect.bottom + sp + v);
        s->window_width = outer.cx;
        s->window_height = outer.cy;
        hs_select_take_probe(s);
        return 0;
    }
    case WM_DESTROY:
        // Everything the state owns is released before the state itself, and the window's pointer
        // is cleared so that later messages find null.
        if (s)
        {
            delete_gdi_object(&s->font.font);
            clear_overlay();
            free_pixel_buffer(&s->plane);
            std::free(s);
            set_window_state(hwnd, nullptr);
        }
        return 0;
    case WM_SIZE:
        if (s && s->hscroll)
        {
            const int sp = s->font.spacing, v = s->font.text_height;
            const int cw = LOWORD(lparam), ch = HIWORD(lparam);
            // The largest square that fits both ways once margins and scroll bars are taken off.
            // The height formula is the reverse of the one in WM_CREATE, so the initial client
            // height gives the same plane size back.
            const int size = std::min(cw - 3 * sp - v, ch - v - sp - bars_bottom(s));
            const int spare = cw - 3 * sp - v - size;
            // Width left over is split to centre the plane: 148 spare pixels move it 74 to the
            // right.
            set_plane_rect(s, sp + std::max(0, spare / 2), size);
            place_scroll_bars(s);
            paint_plane(s);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_PAINT:
        if (s)
        {
            hs_select_paint(s);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    // The class asks for double clicks, so the second of two quick presses arrives under this
    // message and has to pick like the first.
    case WM_LBUTTONDBLCLK:
        if (s)
            press_hs_plane(s, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam));
        return 0;
    case WM_NCLBUTTONDOWN:
        if (s)
            hs_select_take_probe(s);
        // Goes on to the default procedure so that the frame keeps its normal behaviour.
        break;
    case WM_MOUSEWHEEL:
        if (s)
            change_zoom(s, (int16_t)HIWORD(wparam) > 0);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The thumb position is negative in half of the range, so the word must be read as signed:
        // 0xFF9C is -100, not 65436.
        if (s)
            scroll(s, (HWND)lparam, LOWORD(wparam), (int16_t)HIWORD(wparam));
        return 0;
    case image_bar_click_message:
        if (s && (int)lparam >= 0)
        {
            if (wparam == hs_select_settings_bar_id)
                show_settings_menu(s);
            else if (wparam == hs_select_help_bar_id)
                show_help_topic(hs_select_help_topic);
            else if (wparam == hs_select_zoom_bar_id)
                change_zoom(s, lparam == 0);
        }
        return 0;
    case WM_COMMAND:
        if (s)
        {
            const int command = LOWORD(wparam);
            if (command == hs_select_reset_command)
            {
                // Reset returns the colour to white and leaves zoom, scroll and probe size as they
                // are.
                s->color[0] = s->color[1] = s->color[2] = 255;
                InvalidateRect(hwnd, nullptr, FALSE);
                report(s);
            }
            else if (command >= hs_select_probe_command && command < hs_select_probe_command + 5)
            {
                s->probe_size = command - hs_select_probe_command;
                set_probe_size(s->probe_size);
            }
        }
        return 0;
    case probe_down_message:
        if (s && lparam)
        {
            const probe_event *e = (const probe_event *)lparam;
            // Adding half the divisor rounds to the nearest 8-bit level: 32768 becomes 8388607 /
            // 65535 = 128.
            full_brightness((int)(((int64_t)e->red * 255 + 32767) / 65535),
                            (int)(((int64_t)e->green * 255 + 32767) / 65535),
                            (int)(((int64_t)e->blue * 255 + 32767) / 65535), s->color);
            InvalidateRect(hwnd, nullptr, FALSE);
            report(s);
        }
        return 0;
    case activate_control_message:
        if (s)
        {
            hs_select_take_probe(s);
            set_probe_image((const pixel_buffer *)lparam);
        }
        return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

// The square passed to CreateWindowExW is provisional, since WM_CREATE sizes the window to its
// plane; the font is made only to measure a line and is deleted at once. The local rgb array is
// sufficient because WM_CREATE runs before CreateWindowExW returns. The colour is stored as given,
// without scaling.
HWND create_hs_select(int x, int y, const char16_t *title, HWND parent, int id, int r, int g, int b)
{
    if (register_window_class(
            {.name = hs_select_class, .proc = hs_select_proc, .style = CS_DBLCLKS, .background = GRAY_BRUSH}))
        return nullptr;
    ui_font font;
    init_ui_font(parent, &font);
    const int size = 12 * font.line_height;
    delete_gdi_object(&font.font);
    const int rgb[3] = {r, g, b};
    return CreateWindowExW(0, hs_select_class, title ? title : u"", WS_CHILD | WS_VISIBLE, x, y, size, size, parent,
                           (HMENU)(intptr_t)id, GetModuleHandleW(nullptr), (void *)rgb);
}

hs_select_state *get_hs_select_state(HWND window)
{
    return get_window_state<hs_select_state>(window, hs_select_class);
}

// Because nothing is reported, a parent may call this while handling a change without being called
// again. The zoomed view does not follow, so the marker can end up outside the visible part.
void set_hs_select_color(HWND window, int r, int g, int b)
{
    hs_select_state *s = get_hs_select_state(window);
    if (!s)
        return;
    full_brightness(r, g, b, s->color);
    InvalidateRect(window, nullptr, FALSE);
}
