/*
 * Runs the colour picker window, from its creation and layout to painting, mouse, typed entry and
 * menus. All state sits in one color_select_state, allocated in WM_CREATE, attached to the window
 * and freed in WM_DESTROY. Input from the wheel, bars, fields, slider, filter pack, palette or
 * probe ends in s->color, after which the fields are refilled, the window is invalidated and the
 * owner is told by message. The order font, children, minimum size, layout, wheel bitmap matters,
 * because each step measures what the one before it made. The functions at the end look the state
 * up from the window handle and do nothing when there is none.
 */
#include "controls/color_select.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "controls/control_messages.h"
#include "controls/filter_pack.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/marker_drawing.h"
#include "controls/opponent_plane.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/slider.h"
#include "display/palette.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/preferences.h"
#include "foundation/session.h"
#include "foundation/window_class.h"
#include "foundation/window_drawing.h"
#include "foundation/window_helpers.h"
#include "framework/probe.h"
#include "image/buffer_drawing.h"
#include "image/color_models.h"
#include "platform/win/win.h"

// Starts with every hook null; each use in this window tests its hook first.
color_select_hooks picker_hooks = {};

// Packed with red in the low byte, as GDI takes it, so 0x0000FF is red. paint_palette loops to
// palette_size while palette_column divides by 11, so both numbers must match the length of this
// table.
const uint32_t picker_fixed_colors[11] = {
    0x000000, 0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0xFF00FF, 0x00FFFF,
};

namespace
{

const char16_t color_select_class[] = u"color select";

// Lives on the stack of open_color_select. That is enough because WM_CREATE reads it before
// CreateWindowExW returns.
struct picker_open_params
{
    HWND owner;
    int id;
    int rgb[3];
    int color_mode;
    int start_zoomed;
};

// Packs with red in the low byte, both for GDI colours and for the message to the owner: (255,
// 128, 0) becomes 0x0080FF.
uint32_t packed_picker_color(const int c[3])
{
    return uint32_t(c[0] & 0xFF) | uint32_t(c[1] & 0xFF) << 8 | uint32_t(c[2] & 0xFF) << 16;
}

// Modes 0 and 1 show the wheel, palette and view choice; modes 2 and 3 have a single horizontal
// ramp instead.
bool picker_has_wheel(const color_select_state *s)
{
    return s->color_mode <= 1;
}

// Sends color.current, so the state must be updated before the call. SendMessageW waits: the owner
// has handled the new colour by the time this returns.
void notify_picker_owner(color_select_state *s)
{
    SendMessageW(s->owner, color_changed_message, (WPARAM)s->id, (LPARAM)packed_picker_color(s->color.current));
}

void tell_current_image_window()
{
    // Posted, not sent, so the image window acts on it later, after the picker has finished its
    // present message.
    if (HWND w = picker_hooks.current_image_window ? picker_hooks.current_image_window() : nullptr)
        PostMessageW(w, control_clicked_message, 0, 0);
}

// ---- fields ----------------------------------------------------------------------------------

void fill_picker_fields(color_select_state *s)
{
    char16_t texts[3][16];
    format_picker_fields(s->color.current[0], s->color.current[1], s->color.current[2], s->readout_mode,
                         s->readout_format, texts);
    // Setting an edit control's text raises EN_CHANGE at once. This flag makes WM_COMMAND ignore
    // it, otherwise the picker's own update would start the commit timer as if the user had typed.
    s->setting_fields = 1;
    for (int i = 0; i < 3; i++)
        SetWindowTextW(s->fields[i], texts[i]);
    s->setting_fields = 0;
    // Focus moves only while the picker is the active window, so a colour set from elsewhere does
    // not pull the keyboard away. focus_field holds a control id, hence the subtraction to get an
    // index.
    if (!s->passive && GetActiveWindow() == s->window)
        focus_and_select_all(s->fields[s->focus_field - picker_first_field_id]);
}

// ---- painting --------------------------------------------------------------------------------

void paint_wheel_bitmap(color_select_state *s)
{
    // Renders the visible part of the wheel into s->wheel, which paint_wheel then only copies. It
    // must run again after a change of wheel_size, zoom or scroll, but not after a mere change of
    // colour, since the marker is drawn separately.
    const int n = s->wheel_size;
    if (!picker_has_wheel(s) || n < 2)
    {
        free_pixel_buffer(&s->wheel);
        return;
    }
    const profile_bytes srgb = get_builtin_srgb_profile();
    if (alloc_pixel_buffer_with_profile(&s->wheel, pixel_type_rgb24, n, n, 100.0, srgb.bytes, srgb.size, nullptr))
        return;
    for (int i = 0; i < n; i++)
    {
        uint8_t *row = s->wheel.rows[i];
        for (int j = 0; j < n; j++)
        {
            int x, y, r, g, b;
            picker_pixel_to_wheel(i, j, n, s->zoom, s->scroll_x, s->scroll_y, &x, &y);
            // A distance above 0 lies outside the hexagon and is painted middle grey instead of
            // the edge colour that the function returned.
            if (color_wheel_point_to_rgb(x, y, &r, &g, &b) > 0)
                r = g = b = 128;
            // The buffer stores blue first. Row 0 is the bottom row, as picker_pixel_to_wheel
            // expects.
            row[3 * j] = uint8_t(b);
            row[3 * j + 1] = uint8_t(g);
            row[3 * j + 2] = uint8_t(r);
        }
    }
    // Converted once here from the sRGB profile attached above, so that repaints need no colour
    // conversion.
    convert_to_monitor_space(&s->wheel);
}

// The wheel, its ticks, grid and the marker of full.
void paint_wheel(color_select_state *s, HDC dc)
{
    const RECT &w = s->wheel_rect;
    draw_rgb24_buffer(dc, &s->wheel, w.left, w.top);
    HPEN grey = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    HGDIOBJ old = SelectObject(dc, grey);
    const int cx = (w.left + w.right) / 2;
    // Ten adjacent short lines form a small block above and below the wheel, marking its vertical
    // axis.
    for (int x = cx - 5; x < cx + 5; x++)
    {
        draw_line(dc, x, w.top - 5, x, w.top + 1);
        draw_line(dc, x, w.bottom - 1, x, w.bottom + 5);
    }
    SelectObject(dc, GetStockObject(BLACK_PEN));
    if (s->grid)
    {
        // The corners are the wheel coordinates of the six full colours, clockwise from red.
        // Yellow (255, 255, 0), for instance, has x = 255 * 0.866 = 221 and y = 255 - 127 = 128.
        static const int corners[6][2] = {{0, 255}, {221, 128}, {221, -127}, {0, -255}, {-220, -127}, {-220, 128}};
        const int size = w.right - w.left;
        // The same scaling as in picker_marker_position; the two must agree or the marker would
        // leave the spokes for a pure colour.
        auto px = [&](int vx) { return w.left + ((vx - s->scroll_x) * s->zoom + 255) * size / 510; };
        auto py = [&](int vy) { return w.top + (255 - (vy - s->scroll_y) * s->zoom) * size / 510; };
        for (const auto &c : corners)
            draw_line(dc, px(0), py(0), px(c[0]), py(c[1]));
    }
    int mx, my;
    picker_marker_position(s->color.full[0], s->color.full[1], s->color.full[2], w.left, w.top, w.right, s->zoom,
                           s->scroll_x, s->scroll_y, &mx, &my);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    draw_marker(dc, mx, my, 0, &s->font);
    SelectObject(dc, old_brush);
    // The DC gets its first pen back before the grey one is deleted.
    SelectObject(dc, old);
    DeleteObject(grey);
}

// An inward-pointing marker across the bar: a line with a small triangle at each end.
void paint_bar_marker(color_select_state *s, HDC dc, bool vertical_bar, int at, COLORREF color)
{
    const RECT &b = s->bar_rect;
    // Half the base of each triangle and also its depth; paint_picker_bar uses the same size for
    // its frame.
    const int t = std::max(1, s->font.spacing / 2);
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HBRUSH brush = CreateSolidBrush(color);
    HGDIOBJ old_pen = SelectObject(dc, pen), old_brush = SelectObject(dc, brush);
    if (vertical_bar)
    {
        draw_line(dc, b.left, at, b.right, at);
        // The right and bottom edges of a RECT are exclusive, so the far triangle starts from
        // b.right - 1.
        POINT left[3] = {{b.left, at - t}, {b.left + t, at}, {b.left, at + t}};
        POINT right[3] = {{b.right - 1, at - t}, {b.right - 1 - t, at}, {b.right - 1, at + t}};
        Polygon(dc, left, 3);
        Polygon(dc, right, 3);
    }
    else
    {
        draw_line(dc, at, b.top, at, b.bottom);
        POINT top[3] = {{at - t, b.top}, {at, b.top + t}, {at + t, b.top}};
        POINT bottom[3] = {{at - t, b.bottom - 1}, {at, b.bottom - 1 - t}, {at + t, b.bottom - 1}};
        Polygon(dc, top, 3);
        Polygon(dc, bottom, 3);
    }
    // Both objects must be out of the DC before they are deleted, since GDI does not delete a
    // selected pen or brush properly.
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(pen);
    DeleteObject(brush);
}

// The brightness bar (mode 1) or the grey or hue ramp (modes 2, 3): one row computed, copied.
void paint_picker_bar(color_select_state *s, HDC dc)
{
    const RECT &b = s->bar_rect;
    const int w = b.right - b.left, h = b.bottom - b.top;
    // The ramp divides by n - 1, so a bar of one pixel cannot be drawn.
    if (w < 2 || h < 2)
        return;
    // Near an end of the bar the marker's triangles reach past it by this much. Filling the frame
    // on each paint removes what an earlier marker left there, as most repaints do not erase the
    // background.
    const int frame = std::max(1, s->font.spacing / 2);
    const RECT around{b.left - frame, b.top - frame, b.right + frame, b.bottom + frame};
    fill_rect_color(dc, &around, RGB(128, 128, 128));
    if (alloc_pixel_buffer(&s->bar, pixel_type_rgb24, w, h, 100.0))
        return;
    // Mode 1 has the upright brightness bar, whose row 0 is the bottom one, so brightness grows
    // upward. The other modes run from left to right.
    const bool vertical = s->color_mode == 1;
    for (int i = 0; i < (vertical ? h : w); i++)
    {
        const int n = vertical ? h : w;
        int c[3] = {0, 0, 0};
        if (s->color_mode == 1)
        {
            // The brightest row shows full itself and row 0 is black, the same product that
            // apply_picker_brightness uses.
            const int v = i * 255 / (n - 1);
            for (int k = 0; k < 3; k++)
                c[k] = v * s->color.full[k] / 255;
        }
        else if (s->color_mode == 2)
            c[0] = c[1] = c[2] = i * 255 / (n - 1);
        else
            convert_hsv12_to_rgb8(i * 4096 / (n - 1), 4096, 4096, &c[0], &c[1], &c[2]);
        // For the upright bar step i fills a whole row, for the ramp it fills column i in all
        // rows.
        if (vertical)
        {
            uint8_t *row = s->bar.rows[i];
            for (int x = 0; x < w; x++)
            {
                row[3 * x] = uint8_t(c[2]);
                row[3 * x + 1] = uint8_t(c[1]);
                row[3 * x + 2] = uint8_t(c[0]);
            }
        }
        else
            for (int y = 0; y < h; y++)
            {
                uint8_t *px = s->bar.rows[y] + 3 * i;
                px[0] = uint8_t(c[2]);
                px[1] = uint8_t(c[1]);
                px[2] = uint8_t(c[0]);
            }
    }
    draw_rgb24_buffer(dc, &s->bar, b.left, b.top);
    const int *cur = s->color.current;
    if (s->color_mode == 1)
    {
        // In this mode the bar is exactly as high as the wheel, so wheel_size serves as its
        // height; brightness 0 gives the last row, b.bottom - 1.
        const int y = b.bottom - s->color.brightness * s->wheel_size / 255 - 1;
        paint_bar_marker(s, dc, true, y, s->color.brightness > 128 ? RGB(0, 0, 0) : RGB(255, 255, 255));
    }
    else if (s->color_mode == 2)
        paint_bar_marker(s, dc, false, b.left + (w - 1) * cur[0] / 255,
                         cur[0] > 128 ? RGB(0, 0, 0) : RGB(255, 255, 255));
    else
    {
        int hue, sat, val;
        // Mode 3 keeps no hue of its own, so the marker's place is worked out again from the
        // current colour.
        convert_rgb8_to_hsv12(cur[0], cur[1], cur[2], &hue, &sat, &val);
        paint_bar_marker(s, dc, false, b.left + (w - 1) * hue / 4096, RGB(0, 0, 0));
    }
}

// The current colour on black, middle grey and white.
void paint_boxes(color_select_state *s, HDC dc)
{
    const RECT &r = s->boxes_rect;
    fill_rect_color(dc, &r, RGB(64, 64, 64));
    // All distances follow from the width. At 180 pixels e is 6 and a third 60: the middle ground
    // runs from 66 to 114 and the colour inside it from 78 to 102.
    const int w = r.right - r.left, e = w / 30, third = w / 3;
    const COLORREF grounds[3] = {RGB(0, 0, 0), RGB(128, 128, 128), RGB(255, 255, 255)};
    const int *c = s->color.current;
    // A colour whose brightest channel is under 128 gets a white outline, so that it stays visible
    // on the black ground.
    const COLORREF outline = std::max({c[0], c[1], c[2]}) < 128 ? RGB(255, 255, 255) : RGB(0, 0, 0);
    for (int i = 0; i < 3; i++)
    {
        const RECT ground{r.left + i * third + e, r.top + e, r.left + (i + 1) * third - e, r.bottom - e};
        fill_rect_color(dc, &ground, grounds[i]);
        const RECT inner{ground.left + 2 * e, ground.top + 2 * e, ground.right - 2 * e, ground.bottom - 2 * e};
        draw_frame_rect(dc, &inner, int32_t(packed_picker_color(c)), outline, 1);
    }
}

// Taken from the boxes, not the palette, so that both panels have the same margin. Painting and
// hit testing share it, which keeps clicks in line with the swatches.
int palette_inset(const color_select_state *s)
{
    return (s->boxes_rect.right - s->boxes_rect.left) / 30;
}

void paint_palette(color_select_state *s, HDC dc)
{
    const RECT &r = s->palette_rect;
    fill_rect_color(dc, &r, RGB(64, 64, 64));
    const int e = palette_inset(s), w = s->boxes_rect.right - s->boxes_rect.left;
    const RECT white{r.left + e - 1, r.top + e - 1, r.right - e + 1, r.bottom - e + 1};
    draw_frame_rect(dc, &white, int32_t(0xFFFFFF), RGB(0, 0, 0), 1);
    const int m = r.top + (w / 60 + w / 3) / 2, bottom = r.top + w / 3 - e;
    const int left = r.left + e, right = r.right - e;
    for (int k = 0; k < palette_size; k++)
    {
        // Each edge is computed from k and not by adding up a rounded width, so neighbours share
        // an edge and no gap appears. With 200 pixels and 11 colours the first swatches span 0 to
        // 18 and 18 to 36, and the last ends at 200.
        const int x0 = left + (right - left) * k / palette_size, x1 = left + (right - left) * (k + 1) / palette_size;
        // The upper row holds the fixed colours, the lower one the palette that the user can
        // change; left_press tells them apart by the vertical position.
        const RECT upper{x0, r.top + e, x1, m};
        fill_rect_color(dc, &upper, picker_fixed_colors[k]);
        int pr, pg, pb;
        get_palette_color(k, &pr, &pg, &pb);
        const RECT lower{x0, m, x1, bottom};
        fill_rect_color(dc, &lower, RGB(pr, pg, pb));
    }
    SelectObject(dc, GetStockObject(BLACK_PEN));
    draw_line(dc, left, m, right, m);
}

void paint_picker(color_select_state *s)
{
    // BeginPaint also marks the window as painted; without the pair Windows would go on sending
    // WM_PAINT.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(s->window, &ps);
    // In the other two views child controls take up this area, so just the boxes below are
    // painted.
    if (s->view == 0)
    {
        if (picker_has_wheel(s))
            paint_wheel(s, dc);
        if (s->color_mode >= 1)
            paint_picker_bar(s, dc);
        if (picker_has_wheel(s))
            paint_palette(s, dc);
    }
    paint_boxes(s, dc);
    EndPaint(s->window, &ps);
}

// ---- colour ----------------------------------------------------------------------------------

void show_picker_color(color_select_state *s)
{
    // The new contents are drawn over the old without erasing, which avoids flicker.
    fill_picker_fields(s);
    InvalidateRect(s->window, nullptr, FALSE);
}

// Zoomed in, the wheel follows full.
void center_on_full(color_select_state *s)
{
    // At zoom 1 the whole wheel is visible and the scroll position stays at 0.
    if (s->zoom < 2)
        return;
    int x, y;
    rgb_to_opponent(s->color.full[0], s->color.full[1], s->color.full[2], &x, &y);
    // Skips the costly rendering of the wheel when the view is already centred.
    if (x == s->scroll_x && y == s->scroll_y)
        return;
    s->scroll_x = x;
    s->scroll_y = y;
    SetScrollPos(s->hscroll, SB_CTL, s->scroll_x, TRUE);
    // Wheel y grows upward but a scroll bar's position grows downward, so the sign is reversed
    // here and in update_zoom_controls.
    SetScrollPos(s->vscroll, SB_CTL, -s->scroll_y, TRUE);
    paint_wheel_bitmap(s);
    InvalidateRect(s->window, nullptr, FALSE);
}

void take_picker_color(color_select_state *s, int r, int g, int b, bool notify)
{
    // The common way in for typed, probed, filtered and externally set colours. The colour is
    // stored first because both the message and the fields read it back from s->color.
    set_picker_color(&s->color, s->color_mode, std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
    if (notify)
        notify_picker_owner(s);
    show_picker_color(s);
}

void take_temperature(color_select_state *s)
{
    int r, g, b;
    // The hook returns true on failure; the colour then stays as it was.
    if (!picker_hooks.color_temperature_to_rgb || picker_hooks.color_temperature_to_rgb(s->temperature, &r, &g, &b))
        return;
    s->color.brightness = std::max({r, g, b});
    // Mode 1 is passed whatever the window's own mode, so that current becomes exactly this
    // colour. Mode 0 would raise it to full brightness. The owner is not told here; the callers
    // decide when.
    set_picker_color(&s->color, 1, r, g, b);
    show_picker_color(s);
}

void show_temperature_label(color_select_state *s)
{
    char16_t text[64];
    format_text(text, u"Color Temperature: %0f\u00B0K", s->temperature);
    SetWindowTextW(s->temperature_label, text);
}

// ---- typed entry -----------------------------------------------------------------------------

void commit_fields(color_select_state *s)
{
    // A Windows timer repeats until it is killed, so this makes each commit a single event.
    KillTimer(s->window, picker_commit_timer_id);
    // While the children are being made again the fields have no text worth reading.
    if (s->building)
        return;
    char16_t texts[3][80];
    const char16_t *pointers[3];
    for (int i = 0; i < 3; i++)
    {
        GetWindowTextW(s->fields[i], texts[i], 80);
        pointers[i] = texts[i];
    }
    int r, g, b;
    // On an entry that cannot be read the fields return to the last accepted colour and the owner
    // hears nothing.
    if (parse_picker_fields(pointers, s->readout_mode, s->readout_format, &r, &g, &b))
    {
        fill_picker_fields(s);
        return;
    }
    take_picker_color(s, r, g, b, true);
}

void move_field_focus(color_select_state *s, int step)
{
    // The added 3 keeps the remainder from going negative: from field 0 with step -1 it gives (0 -
    // 1 + 3) % 3 = 2.
    s->focus_field = picker_first_field_id + (s->focus_field - picker_first_field_id + step + 3) % 3;
    focus_and_select_all(s->fields[s->focus_field - picker_first_field_id]);
}

// ---- layout ----------------------------------------------------------------------------------

struct picker_metrics
{
    int h, l, sp, w, v, bs, field_width;
};

// Computed anew from the font on each call and never stored, so after a density change the layout
// follows the new font without further work. m.w is the width of the left column and of the
// brightness bar, m.v the thickness of the scroll bars.
picker_metrics picker_metrics_of(const color_select_state *s)
{
    picker_metrics m{};
    m.h = s->font.text_height;
    m.l = s->font.line_height;
    m.sp = s->font.spacing;
    m.w = 3 * m.h / 2 + 7;
    m.v = m.h;
    m.bs = s->font.button_size;
    // Wide enough for the longest percentage plus a margin on each side.
    m.field_width = get_text_width(u"100.0", s->window, &s->font) + 2 * m.sp;
    return m;
}

// GetWindowRect answers in screen coordinates, so the corner is converted to the parent's client
// area before use.
int child_bottom(HWND child, HWND parent)
{
    RECT r{};
    GetWindowRect(child, &r);
    POINT p{r.left, r.bottom};
    ScreenToClient(parent, &p);
    return p.y;
}

int child_width(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    return r.right - r.left;
}

// Places everything for a client area of cw by ch and sets wheel_size and the rectangles that
// painting and hit testing rely on. The children must exist already, because the widths of the
// lists and the bottom of the probe bar are read from them.
void lay_out_picker(color_select_state *s, int cw, int ch)
{
    const picker_metrics m = picker_metrics_of(s);
    // What remains after the left column, the bar, the scroll bars, the gaps and the lower rows.
    // set_minimum_size adds up the same terms around 256 pixels, so a change here must be made
    // there too.
    const int aw = cw - m.v - 4 * m.sp - 2 * m.w, ah = ch - 4 * m.sp - m.v - 3 * m.l;
    // The wheel is square, so the smaller side decides; the lower limit of 2 is the least that
    // paint_wheel_bitmap accepts.
    s->wheel_size = std::max(2, std::min(aw, ah));
    const int wx = m.w + 2 * m.sp + (aw - s->wheel_size) / 2;
    s->wheel_rect = RECT{wx, m.sp, wx + s->wheel_size, m.sp + s->wheel_size};
    if (picker_has_wheel(s))
    {
        MoveWindow(s->vscroll, s->wheel_rect.right, m.sp, m.v, s->wheel_size, TRUE);
        MoveWindow(s->hscroll, wx, s->wheel_rect.bottom, s->wheel_size, m.v, TRUE);
        s->bar_rect = RECT{cw - m.sp - m.w, m.sp, cw - m.sp, m.sp + s->wheel_size};
        s->boxes_rect = RECT{m.sp, ch - 3 * m.l - 2 * m.sp, m.sp + 6 * m.l, ch - 2 * m.sp - m.l};
        s->palette_rect = RECT{cw - m.sp - 11 * m.h, s->boxes_rect.top, cw - m.sp, s->boxes_rect.bottom};
    }
    else
    {
        s->bar_rect = RECT{m.w + 2 * m.sp, m.sp, cw - m.sp, m.sp + m.w};
        // Without a wheel the boxes sit under the probe bar and not at the bottom edge.
        const int y0 = child_bottom(s->probe_bar, s->window) + m.sp;
        s->boxes_rect = RECT{m.sp, y0, m.sp + 6 * m.l, y0 + 2 * m.l};
        // An empty palette rectangle, as these modes show no palette.
        s->palette_rect = RECT{};
    }
    int x = m.sp;
    const int y = s->boxes_rect.bottom + m.sp;
    for (HWND field : s->fields)
    {
        MoveWindow(field, x, y, m.field_width, m.l + 4, TRUE);
        x += m.field_width + m.sp;
    }
    MoveWindow(s->readout_list, x, y, child_width(s->readout_list), m.l + 4, TRUE);
    x += child_width(s->readout_list) + m.sp;
    MoveWindow(s->format_list, x, y, child_width(s->format_list), m.l + 4, TRUE);
    // The filter pack and the temperature controls are laid over the area of the wheel. They may
    // overlap because show_view_children makes one view visible at a time.
    const int pack_x = m.w + 2 * m.sp, pack_width = cw - m.sp - pack_x;
    MoveWindow(s->filter_pack, pack_x, m.sp, pack_width, ch - 3 * m.l - 3 * m.sp, TRUE);
    MoveWindow(s->reset_button, s->boxes_rect.right + m.sp, s->boxes_rect.top, 6 * m.l, m.l, TRUE);
    MoveWindow(s->temperature_label, pack_x, m.sp, pack_width, m.h, TRUE);
    MoveWindow(s->temperature_slider, pack_x, m.sp + m.h + m.sp, pack_width, m.l * 2, TRUE);
}

void show_view_children(color_select_state *s)
{
    const bool wheel_view = s->view == 0 && picker_has_wheel(s);
    ShowWindow(s->zoom_bar, wheel_view ? SW_SHOW : SW_HIDE);
    ShowWindow(s->adjust_bar, wheel_view ? SW_SHOW : SW_HIDE);
    // At zoom 1 there is nothing to scroll, so the scroll bars appear from zoom 2 on.
    ShowWindow(s->hscroll, wheel_view && s->zoom >= 2 ? SW_SHOW : SW_HIDE);
    ShowWindow(s->vscroll, wheel_view && s->zoom >= 2 ? SW_SHOW : SW_HIDE);
    ShowWindow(s->filter_pack, s->view == 1 ? SW_SHOW : SW_HIDE);
    ShowWindow(s->reset_button, s->view == 1 ? SW_SHOW : SW_HIDE);
    ShowWindow(s->temperature_label, s->view == 2 ? SW_SHOW : SW_HIDE);
    ShowWindow(s->temperature_slider, s->view == 2 ? SW_SHOW : SW_HIDE);
    // The number format applies to RGB alone; HSV and HSL are shown in percent.
    ShowWindow(s->format_list, s->readout_mode == 0 ? SW_SHOW : SW_HIDE);
    // Erases the background, unlike most repaints here, since the outgoing view may have painted
    // where the new one does not.
    InvalidateRect(s->window, nullptr, TRUE);
}

void update_zoom_controls(color_select_state *s)
{
    // Button 0 zooms in and button 1 out; each is disabled at its end of the range 1 to 4.
    set_image_bar_button_disabled(s->zoom_bar, 0, s->zoom >= 4);
    set_image_bar_button_disabled(s->zoom_bar, 1, s->zoom <= 1);
    SetScrollPos(s->hscroll, SB_CTL, s->scroll_x, TRUE);
    SetScrollPos(s->vscroll, SB_CTL, -s->scroll_y, TRUE);
    show_view_children(s);
}

void change_picker_zoom(color_select_state *s, int step)
{
    const int zoom = s->zoom + step;
    // The mouse wheel also arrives here and can ask for a step past the end, which is ignored.
    if (zoom < 1 || zoom > 4)
        return;
    s->zoom = zoom;
    if (zoom == 1)
        s->scroll_x = s->scroll_y = 0;
    else
    {
        int x, y;
        // Zooming in centres on the current full colour, not on the place scrolled to before.
        rgb_to_opponent(s->color.full[0], s->color.full[1], s->color.full[2], &x, &y);
        s->scroll_x = x;
        s->scroll_y = y;
    }
    update_zoom_controls(s);
    paint_wheel_bitmap(s);
    InvalidateRect(s->window, nullptr, FALSE);
}

void scroll_wheel_view(color_select_state *s, HWND bar, int code, int thumb)
{
    // scroll_opponent_view updates the scroll position in place; when it returns true the bitmap
    // is kept.
    if (scroll_opponent_view(bar, bar == s->hscroll, s->zoom, code, thumb, &s->scroll_x, &s->scroll_y))
        return;
    paint_wheel_bitmap(s);
    InvalidateRect(s->window, nullptr, FALSE);
}

// ---- mouse -----------------------------------------------------------------------------------

bool inside_picker_rect(const RECT &r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

int palette_column(const color_select_state *s, int x)
{
    const int e = palette_inset(s);
    const RECT &r = s->palette_rect;
    const int span = r.right - 2 * e - r.left;
    // With a span of 220 a point 45 pixels in gives 45 * 11 / 220 = 2. The clamp is needed because
    // in_palette accepts the right edge itself, where the division gives 11.
    return span > 0 ? std::clamp((x - e - r.left) * 11 / span, 0, 10) : 0;
}

bool in_palette(const color_select_state *s, int x, int y)
{
    const int e = palette_inset(s);
    const RECT &r = s->palette_rect;
    return picker_has_wheel(s) && x >= r.left + e && x <= r.right - e && y >= r.top + e && y <= r.bottom - e;
}

// Makes one step of 4, or of 1 with Shift, towards the pointer: from 60 with target 100 it goes to
// 64, with target 40 to 56. A pointer past either end jumps to 0 or 255, and a target equal to the
// present level steps up.
void nudge_level(color_select_state *s, int target, int present, bool shift, bool grey)
{
    const int step = shift ? 1 : 4;
    int level = target < 0 ? 0 : target > 255 ? 255 : target < present ? present - step : present + step;
    level = std::clamp(level, 0, 255);
    if (grey)
        s->color.current[0] = s->color.current[1] = s->color.current[2] = level;
    else
    {
        s->color.brightness = level;
        apply_picker_brightness(&s->color, s->color_mode);
    }
    // Stops drag_picker_to from reacting to further moves, so one press makes one step. The value
    // is not 0, so the release still tells the owner.
    s->drag = 99;
}

// Applies one mouse position to the colour according to s->drag: 1 is the wheel or the ramp, 2 the
// brightness bar and 99 a finished step. The fields and the picture follow each move, but the
// owner is told only on release.
void drag_picker_to(color_select_state *s, int mx, int my, WPARAM keys)
{
    const picker_metrics m = picker_metrics_of(s);
    const RECT &b = s->bar_rect;
    const int bar_width = std::max(1, int(b.right - b.left));
    const bool ctrl = (keys & MK_CONTROL) != 0, shift = (keys & MK_SHIFT) != 0;
    if (s->drag == 99)
        return;
    if (s->drag == 1 && picker_has_wheel(s))
    {
        const RECT &w = s->wheel_rect;
        int x, y, r, g, bl;
        picker_mouse_to_wheel(mx, my, w.left, w.top, w.right, w.bottom, s->zoom, s->scroll_x, s->scroll_y, &x, &y);
        // A pointer slightly outside the hexagon still picks the edge colour; farther out than 5 *
        // m.sp the move is ignored.
        if (color_wheel_point_to_rgb(x, y, &r, &g, &bl) > 5 * m.sp)
            return;
        // Mode 1 takes the hue from the pointer and keeps the saturation, mode 2 the reverse. The
        // kept value is the one from the button press, so rounding does not add up over a long
        // drag.
        if (s->adjust_mode != 0)
        {
            int hue, sat, val;
            convert_rgb8_to_hsv12(r, g, bl, &hue, &sat, &val);
            if (s->adjust_mode == 1)
                convert_hsv12_to_rgb8(hue, s->press_saturation, 4096, &r, &g, &bl);
            else
                convert_hsv12_to_rgb8(s->press_hue, sat, 4096, &r, &g, &bl);
        }
        s->color.full[0] = r;
        s->color.full[1] = g;
        s->color.full[2] = bl;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        // The wheel sets full; current is then derived with the brightness left unchanged.
        apply_picker_brightness(&s->color, s->color_mode);
    }
    else if (s->drag == 2)
    {
        // The bottom of the bar is 0. With m.sp 8 and a wheel of 256, my 136 gives 128 * 255 / 255
        // = 128.
        if (ctrl)
            nudge_level(s, (m.sp + s->wheel_size - my) * 255 / std::max(1, s->wheel_size - 1), s->color.brightness,
                        shift, false);
        else
        {
            SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
            s->color.brightness =
                std::clamp((m.sp + s->wheel_size - my) * 255 / std::max(1, s->wheel_size - 1), 0, 255);
            apply_picker_brightness(&s->color, s->color_mode);
        }
    }
    else if (s->drag == 1 && s->color_mode == 2)
    {
        // The grey and hue ramps write current directly, as full and brightness play no part in
        // their painting.
        const int t = (mx - b.left) * 255 / bar_width;
        if (ctrl)
            nudge_level(s, t, s->color.current[0], shift, true);
        else
        {
            const int level = std::clamp(t, 0, 255);
            s->color.current[0] = s->color.current[1] = s->color.current[2] = level;
        }
    }
    else if (s->drag == 1 && s->color_mode == 3)
    {
        const int t = std::clamp((mx - b.left) * 255 / bar_width, 0, 255);
        // The position is first cut to 0..255 and then scaled, so the ramp offers 256 hues: 128
        // becomes 2056 of 4096.
        convert_hsv12_to_rgb8(t * 4096 / 255, 4096, 4096, &s->color.current[0], &s->color.current[1],
                              &s->color.current[2]);
    }
    fill_picker_fields(s);
    InvalidateRect(s->window, nullptr, FALSE);
}

void left_press(color_select_state *s, int x, int y, WPARAM keys)
{
    if (s->probe_on)
        set_probe_owner(s->window, s->probe_size, 2);
    if (s->view != 0)
        return;
    // Remembered before the drag changes full; the hue-only and saturation-only modes need these
    // values.
    convert_rgb8_to_hsv12(s->color.full[0], s->color.full[1], s->color.full[2], &s->press_hue, &s->press_saturation,
                          &s->press_value);
    // Without a wheel a press anywhere in the client area drags the ramp.
    if (!picker_has_wheel(s))
        s->drag = 1;
    else if (in_palette(s, x, y))
    {
        const int k = palette_column(s, x);
        int r, g, b;
        // The lower half holds the changeable palette, the upper half the fixed colours, unpacked
        // here from the low byte up.
        if (y > (s->palette_rect.top + s->palette_rect.bottom) / 2)
            get_palette_color(k, &r, &g, &b);
        else
        {
            r = picker_fixed_colors[k] & 0xFF;
            g = (picker_fixed_colors[k] >> 8) & 0xFF;
            b = (picker_fixed_colors[k] >> 16) & 0xFF;
        }
        set_picker_color(&s->color, s->color_mode, r, g, b);
        // Must come after set_picker_color, since it reads the new full colour. A palette click is
        // complete at this point, so no capture or drag begins.
        center_on_full(s);
        notify_picker_owner(s);
        show_picker_color(s);
        return;
    }
    else if (inside_picker_rect(s->wheel_rect, x, y))
        s->drag = 1;
    else if (s->color_mode == 1 && inside_picker_rect(s->bar_rect, x, y))
        s->drag = 2;
    else
        return;
    // With the mouse captured, moves and the release still reach the picker outside its window.
    SetCapture(s->window);
    // The press counts as the first move, so a plain click picks a colour.
    drag_picker_to(s, x, y, keys);
}

void left_release(color_select_state *s)
{
    // The single message for a whole drag; a release without a drag sends none.
    if (s->drag)
        notify_picker_owner(s);
    s->drag = 0;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    if (GetCapture() == s->window)
        ReleaseCapture();
}

// ---- commands --------------------------------------------------------------------------------

void choose_picker_view(color_select_state *s, int view)
{
    // The modes without a wheel have one view, so the request is ignored there.
    if (!picker_has_wheel(s) || view == s->view)
        return;
    // The command number is stored as the view itself and compared with 0, 1 and 2 elsewhere, so
    // the picker_view_ constants must keep those values.
    s->view = view;
    show_view_children(s);
    if (view == 2)
    {
        show_temperature_label(s);
        // Switching to this view adopts the slider's temperature at once, replacing the current
        // colour even before the slider moves.
        take_temperature(s);
        notify_picker_owner(s);
    }
}

// Serves the menus and send_color_select_command alike. Numbers that fit no case and no probe size
// are ignored.
void run_picker_command(color_select_state *s, int command)
{
    switch (command)
    {
    case picker_view_wheel:
    case picker_view_filter_pack:
    case picker_view_temperature: choose_picker_view(s, command); break;
    case picker_toggle_grid:
        s->grid = !s->grid;
        InvalidateRect(s->window, nullptr, FALSE);
        break;
    case picker_set_readout_defaults:
        // Kept in the session, where WM_CREATE of the next picker reads them.
        session.color_picker_colorspace = s->readout_mode;
        session.color_picker_numberspace = s->readout_format;
        break;
    case picker_set_palette_color:
        // Uses the slot of the last right click, or slot 0 if there was none, as a command can
        // also arrive without the menu.
        set_palette_color(s->palette_slot, s->color.current[0], s->color.current[1], s->color.current[2]);
        // This picker is registered as a listener too and repaints its palette on
        // palette_changed_message.
        notify_palette_listeners();
        break;
    case picker_reset_palette_color:
        reset_palette_color(s->palette_slot);
        notify_palette_listeners();
        break;
    case picker_reset_palette:
        reset_palette();
        notify_palette_listeners();
        break;
    case picker_load_palette:
        load_palette_dialog();
        notify_palette_listeners();
        break;
    case picker_save_palette: save_palette_dialog(); break;
    default:
        // Five consecutive commands stand for the sizes 1x1 to 9x9, stored as 0 to 4.
        if (command >= picker_first_probe_size && command < picker_first_probe_size + 5)
        {
            s->probe_size = command - picker_first_probe_size;
            set_probe_size(s->probe_size);
        }
        break;
    }
}

void show_picker_settings_menu(color_select_state *s)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    auto check = [](bool on) { return UINT(MF_STRING | (on ? MF_CHECKED : 0)); };
    const int base = 1000; // menu ids are the command + base, so that none is 0
    if (picker_has_wheel(s))
    {
        AppendMenuW(menu, check(s->view == 0), base + picker_view_wheel, u"Color Wheel");
        AppendMenuW(menu, check(s->view == 1), base + picker_view_filter_pack, u"Filter Pack");
        AppendMenuW(menu, check(s->view == 2), base + picker_view_temperature, u"Color Temperature");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, check(s->grid != 0), base + picker_toggle_grid, u"Color Wheel Grid");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    static const char16_t *const probes[5] = {u"1x1 Probe", u"3x3 Probe", u"5x5 Probe", u"7x7 Probe", u"9x9 Probe"};
    for (int i = 0; i < 5; i++)
        AppendMenuW(menu, check(s->probe_size == i), UINT_PTR(base + picker_first_probe_size + i), probes[i]);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, base + picker_set_readout_defaults, u"Set Readout Defaults");
    POINT p{};
    GetCursorPos(&p);
    // TPM_RETURNCMD hands the chosen id back here instead of sending WM_COMMAND; 0 means that the
    // menu was dismissed.
    const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN, p.x, p.y, 0, s->window, nullptr);
    DestroyMenu(menu);
    if (chosen >= base)
        run_picker_command(s, chosen - base);
}

void show_palette_menu(color_select_state *s, int x)
{
    // Stored before the menu opens, because the set and reset commands read it after the pointer
    // has moved on.
    s->palette_slot = palette_column(s, x);
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    const int base = 1000;
    AppendMenuW(menu, MF_STRING, base + picker_set_palette_color, u"Set palette color to current color");
    AppendMenuW(menu, MF_STRING, base + picker_reset_palette_color, u"Reset palette color");
    AppendMenuW(menu, MF_STRING, base + picker_reset_palette, u"Reset all palette colors");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, base + picker_load_palette, u"Load palette...");
    AppendMenuW(menu, MF_STRING, base + picker_save_palette, u"Save palette...");
    POINT p{};
    GetCursorPos(&p);
    const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN, p.x, p.y, 0, s->window, nullptr);
    DestroyMenu(menu);
    if (chosen >= base)
        run_picker_command(s, chosen - base);
}

void set_picker_probe(color_select_state *s, bool on)
{
    // The state, the button and the overlay change together, so that they do not contradict each
    // other.
    s->probe_on = on ? 1 : 0;
    set_image_bar_button_down(s->probe_bar, 0, on);
    if (on)
        set_probe_owner(s->window, s->probe_size, 2);
    else
        clear_overlay();
}

void picker_bar_click(color_select_state *s, int bar, int button)
{
    // A passive picker ignores its bars as it does the mouse.
    if (s->passive || button < 0)
        return;
    switch (bar)
    {
    case picker_settings_bar_id:
        if (button == 0)
            show_picker_settings_menu(s);
        else
            show_help_topic(picker_help_topic);
        break;
    // The bar is a toggle, so its present state, not the button number, says whether the probe is
    // on.
    case picker_probe_bar_id: set_picker_probe(s, is_image_bar_button_down(s->probe_bar, 0)); break;
    case picker_zoom_bar_id: change_picker_zoom(s, button == 0 ? 1 : -1); break;
    // Buttons 0, 1 and 2 are the very values that drag_picker_to tests: both, hue only, saturation
    // only.
    case picker_adjust_bar_id: s->adjust_mode = button; break;
    }
}

// ---- creation --------------------------------------------------------------------------------

HWND make_picker_bar(HWND parent, int x, int y, int mode, int rows, const char16_t *const *names,
                     const char16_t *const *tips, int id, int size)
{
    return create_image_bar(x, y, mode, size, 1, rows, names, tips, parent, id);
}

// Called at creation and again after a density change. The controls are set from the state (probe,
// adjust mode, readout, temperature), so a rebuild brings back what the user had chosen. Most
// positions are placeholders until lay_out_picker runs.
void make_picker_children(color_select_state *s)
{
    HWND w = s->window;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const picker_metrics m = picker_metrics_of(s);
    static const char16_t *const settings[] = {u"Settings.bmp", u"Help.bmp"}, *const settings_tips[] = {u"Settings",
                                                                                                        u"Help"};
    static const char16_t *const probe[] = {u"Probe.bmp"}, *const probe_tips[] = {u"Probe"};
    static const char16_t *const zoom[] = {u"Plus.bmp", u"Minus.bmp"}, *const zoom_tips[] = {u"Zoom In", u"Zoom Out"};
    static const char16_t *const adjust[] = {u"HS.bmp", u"H.bmp", u"S.bmp"}, *const adjust_tips[] = {
                                                                                 u"Adjust Hue and Saturation",
                                                                                 u"Adjust Hue Only",
                                                                                 u"Adjust Saturation Only"};
    int y = m.sp;
    s->settings_bar =
        make_picker_bar(w, m.sp, y, image_bar_plain, 2, settings, settings_tips, picker_settings_bar_id, m.bs);
    y += 2 * m.bs + m.sp;
    s->probe_bar = make_picker_bar(w, m.sp, y, image_bar_toggle, 1, probe, probe_tips, picker_probe_bar_id, m.bs);
    set_image_bar_button_down(s->probe_bar, 0, s->probe_on != 0);
    y += m.bs + m.sp;
    s->zoom_bar = make_picker_bar(w, m.sp, y, image_bar_plain, 2, zoom, zoom_tips, picker_zoom_bar_id, m.bs);
    y += 2 * m.bs + m.sp;
    s->adjust_bar = make_picker_bar(w, m.sp, y, image_bar_radio, 3, adjust, adjust_tips, picker_adjust_bar_id, m.bs);
    select_image_bar_button(s->adjust_bar, s->adjust_mode);
    s->hscroll = CreateWindowExW(0, u"scrollbar", u"", WS_CHILD | SBS_HORZ, 0, 0, 1, 1, w,
                                 (HMENU)(intptr_t)picker_hscroll_id, instance, nullptr);
    s->vscroll = CreateWindowExW(0, u"scrollbar", u"", WS_CHILD | SBS_VERT, 0, 0, 1, 1, w,
                                 (HMENU)(intptr_t)picker_vscroll_id, instance, nullptr);
    // The scroll position is a wheel coordinate, hence the signed range.
    SetScrollRange(s->hscroll, SB_CTL, -255, 255, FALSE);
    SetScrollRange(s->vscroll, SB_CTL, -255, 255, FALSE);
    // The three ids follow one another; focus_field and WM_COMMAND rely on this to turn an id into
    // an index.
    for (int i = 0; i < 3; i++)
        s->fields[i] =
            CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 0, 0, m.field_width,
                            m.l + 4, w, (HMENU)(intptr_t)(picker_first_field_id + i), instance, nullptr);
    s->readout_list = create_popup_list(0, 0, w, s->readout_mode, u"\0RGB\0HSV\0HSL\0\u0001", picker_readout_list_id);
    s->format_list =
        create_popup_list(0, 0, w, s->readout_format, u"\0Percent\0Decimal\0Hex\0\u0001", picker_format_list_id);
    s->filter_pack = create_filter_pack(0, 0, 10, 10, w, picker_filter_pack_id);
    s->reset_button = CreateWindowExW(0, u"button", u"Reset", WS_CHILD | BS_PUSHBUTTON, 0, 0, 1, 1, w,
                                      (HMENU)(intptr_t)picker_reset_id, instance, nullptr);
    s->temperature_label = CreateWindowExW(0, u"static", u"", WS_CHILD | SS_LEFT, 0, 0, 1, 1, w,
                                           (HMENU)(intptr_t)picker_temperature_label_id, instance, nullptr);
    s->temperature_slider = create_slider(0, 0, 10, w, picker_temperature_slider_id);
    ShowWindow(s->temperature_slider, SW_HIDE);
    // The initial 6500 kelvin stands at position 5261.
    set_slider_values(s->temperature_slider, color_temperature_to_slider(s->temperature), -1);
    // The children use the picker's font without owning it, so it has to outlive them.
    for (HWND child : {s->filter_pack, s->readout_list, s->format_list})
        SendMessageW(child, WM_SETFONT, (WPARAM)s->font.font, 0);
    for (HWND field : s->fields)
        SendMessageW(field, WM_SETFONT, (WPARAM)s->font.font, 0);
}

// The smallest client area: a 256-pixel wheel and the whole readout row.
void set_minimum_size(color_select_state *s)
{
    const picker_metrics m = picker_metrics_of(s);
    // The readout row can be wider than the wheel and then decides the minimum width.
    const int row =
        m.sp + 3 * (m.field_width + m.sp) + child_width(s->readout_list) + m.sp + child_width(s->format_list) + m.sp;
    if (picker_has_wheel(s))
    {
        // The reverse of the sums in lay_out_picker: at this size the space left for the wheel
        // comes to exactly 256 by 256.
        s->min_client_width = std::max(256 + m.v + 4 * m.sp + 2 * m.w, row);
        s->min_client_height = 256 + 4 * m.sp + m.v + 3 * m.l;
    }
    else
    {
        s->min_client_width = std::max(256 + 3 * m.sp + m.w, row);
        s->min_client_height = child_bottom(s->probe_bar, s->window) + 3 * m.sp + 3 * m.l + 4;
    }
    // Adds caption and borders, because WM_GETMINMAXINFO deals in whole window sizes.
    const SIZE outer = window_size_for_client(s->window, s->min_client_width, s->min_client_height);
    s->min_window_width = outer.cx;
    s->min_window_height = outer.cy;
}

BOOL destroy_picker_child(HWND child, LPARAM)
{
    DestroyWindow(child);
    // TRUE keeps the enumeration going to the next child.
    return TRUE;
}

// A new monitor density: the font, every child and both bitmaps made again, the window at the
// suggested place and then at least its new minimum size.
void rebuild_picker_for_dpi(color_select_state *s, const RECT *suggested)
{
    // Until this is cleared, commits, edit notifications and filter pack changes from the
    // half-made children are ignored.
    s->building = 1;
    EnumChildWindows(s->window, destroy_picker_child, 0);
    // The old font goes after the children that used it and before init_ui_font overwrites its
    // handle.
    delete_gdi_object((HGDIOBJ *)&s->font.font);
    init_ui_font(s->window, &s->font);
    make_picker_children(s);
    set_minimum_size(s);
    const int width = std::max(int(suggested->right - suggested->left), int(s->min_window_width));
    const int height = std::max(int(suggested->bottom - suggested->top), int(s->min_window_height));
    SetWindowPos(s->window, nullptr, suggested->left, suggested->top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(s->window, &client);
    // Laid out explicitly, since SetWindowPos sends no WM_SIZE when the size happens to stay the
    // same.
    lay_out_picker(s, client.right, client.bottom);
    paint_wheel_bitmap(s);
    update_zoom_controls(s);
    s->building = 0;
    // The edit controls are new and empty, so the colour is written into them again.
    fill_picker_fields(s);
}

LRESULT color_select_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null for messages that arrive before WM_CREATE has attached the state or after WM_DESTROY
    // has removed it, which is why the cases test s.
    auto *s = get_window_state<color_select_state>(window);
    switch (message)
    {
    case WM_CREATE:
    {
        const auto *p = (const picker_open_params *)((const CREATESTRUCTW *)lparam)->lpCreateParams;
        // Zeroed memory gives the defaults: wheel view, no drag, probe off, and null child handles
        // that WM_SIZE checks for.
        s = (color_select_state *)std::calloc(1, sizeof(color_select_state));
        // Returning -1 makes CreateWindowExW destroy the window and return null.
        if (!s)
            return -1;
        set_window_state(window, s);
        s->window = window;
        s->owner = p->owner;
        s->id = p->id;
        s->color_mode = std::clamp(p->color_mode, 0, 3);
        set_picker_color(&s->color, s->color_mode, std::clamp(p->rgb[0], 0, 255), std::clamp(p->rgb[1], 0, 255),
                         std::clamp(p->rgb[2], 0, 255));
        s->zoom = p->start_zoomed ? 2 : 1;
        s->probe_size = 1;
        s->readout_mode = std::clamp(int(session.color_picker_colorspace), 0, 2);
        // HSV and HSL have no number format, so the saved one applies to RGB alone.
        s->readout_format = s->readout_mode == 0 ? std::clamp(int(session.color_picker_numberspace), 0, 2) : 0;
        s->temperature = 6500;
        s->focus_field = picker_first_field_id;
        // Opened zoomed, the view starts centred on the given colour.
        if (s->zoom == 2)
            rgb_to_opponent(s->color.full[0], s->color.full[1], s->color.full[2], &s->scroll_x, &s->scroll_y);
        s->building = 1;
        init_ui_font(window, &s->font);
        make_picker_children(s);
        set_minimum_size(s);
        // Sends WM_SIZE while still inside WM_CREATE; the children exist by now, so that case can
        // lay them out.
        SetWindowPos(window, nullptr, 0, 0, s->min_window_width, s->min_window_height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        lay_out_picker(s, s->min_client_width, s->min_client_height);
        paint_wheel_bitmap(s);
        update_zoom_controls(s);
        s->building = 0;
        fill_picker_fields(s);
        // The first tick commits the fields as they stand and puts the focus into the first one,
        // once the window is up.
        SetTimer(window, picker_commit_timer_id, 100, nullptr);
        add_palette_listener(window);
        return 0;
    }
    case WM_DESTROY:
        if (s)
        {
            remove_palette_listener(window);
            clear_overlay();
            KillTimer(window, picker_commit_timer_id);
            remove_popup_window(window);
            delete_gdi_object((HGDIOBJ *)&s->font.font);
            // Sent while the state is still whole, so that the owner can forget the handle before
            // the memory goes.
            SendMessageW(s->owner, color_picker_closed_message, (WPARAM)s->id, 0);
            tell_current_image_window();
            free_pixel_buffer(&s->wheel);
            free_pixel_buffer(&s->bar);
            std::free(s);
            // Messages after WM_DESTROY, such as WM_NCDESTROY, then find null and not freed
            // memory.
            set_window_state(window, nullptr);
        }
        return 0;
    case WM_SIZE:
        // Sizes that arrive before the children exist are skipped, and so is minimizing, which
        // would report an empty area.
        if (s && s->fields[0] && wparam != SIZE_MINIMIZED)
        {
            lay_out_picker(s, LOWORD(lparam), HIWORD(lparam));
            paint_wheel_bitmap(s);
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_DPICHANGED:
        if (s)
            rebuild_picker_for_dpi(s, (const RECT *)lparam);
        return 0;
    case WM_GETMINMAXINFO:
        // The minimum is 0 until set_minimum_size has run; the system's defaults apply until then.
        if (s && s->min_window_width)
        {
            auto *info = (MINMAXINFO *)lparam;
            info->ptMinTrackSize.x = s->min_window_width;
            info->ptMinTrackSize.y = s->min_window_height;
            // The ramp gains nothing from height, so such a window can only grow wider.
            if (!picker_has_wheel(s))
                info->ptMaxTrackSize.y = s->min_window_height;
        }
        return 0;
    case WM_PAINT:
        if (!s)
            break;
        paint_picker(s);
        return 0;
    case WM_LBUTTONDOWN:
        if (s && !s->passive)
            left_press(s, (short)LOWORD(lparam), (short)HIWORD(lparam), wparam);
        return 0;
    case WM_MOUSEMOVE:
        // The casts to short keep the sign: with the mouse captured, a pointer left of or above
        // the window has negative coordinates.
        if (s && !s->passive && s->drag)
            drag_picker_to(s, (short)LOWORD(lparam), (short)HIWORD(lparam), wparam);
        else if (s && picker_has_wheel(s))
            SetCursor(LoadCursorW(nullptr, s->color_mode == 1 && inside_picker_rect(s->bar_rect, (short)LOWORD(lparam),
                                                                                    (short)HIWORD(lparam))
                                               ? IDC_SIZENS
                                               : IDC_ARROW));
        return 0;
    case WM_LBUTTONUP:
        if (s && !s->passive)
            left_release(s);
        return 0;
    case WM_RBUTTONDOWN:
        if (s && !s->passive && s->view == 0 && in_palette(s, (short)LOWORD(lparam), (short)HIWORD(lparam)))
            show_palette_menu(s, (short)LOWORD(lparam));
        return 0;
    case WM_MOUSEWHEEL:
        // Only the direction counts; one message makes one zoom step however far the wheel turned.
        if (s && picker_has_wheel(s) && s->view == 0)
            change_picker_zoom(s, (short)HIWORD(wparam) > 0 ? 1 : -1);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The thumb position is read as signed because the range goes down to -255.
        if (s)
            scroll_wheel_view(s, (HWND)lparam, LOWORD(wparam), (short)HIWORD(wparam));
        return 0;
    case WM_TIMER:
        if (s && wparam == picker_commit_timer_id)
        {
            // Runs after typing has paused, or shortly after opening. The text is selected again
            // afterwards, so that further typing replaces it.
            commit_fields(s);
            if (!s->passive)
                focus_and_select_all(s->fields[s->focus_field - picker_first_field_id]);
        }
        return 0;
    case WM_COMMAND:
        if (!s)
            break;
        if (LOWORD(wparam) >= picker_first_field_id && LOWORD(wparam) < picker_first_field_id + 3 &&
            HIWORD(wparam) == EN_CHANGE)
        {
            if (!s->setting_fields && !s->passive && !s->building)
            {
                s->focus_field = LOWORD(wparam);
                // Setting a timer under the same id restarts it, so the commit waits until
                // text_delay milliseconds after the last keystroke. The lower limit of 1 covers a
                // preference of 0 or less.
                SetTimer(window, picker_commit_timer_id, UINT(std::max(1, int(preferences.text_delay))), nullptr);
            }
        }
        else if (LOWORD(wparam) == picker_reset_id && !s->passive)
            clear_filter_pack(s->filter_pack);
        return 0;
    case tab_next_field_message:
    case tab_previous_field_message:
        if (s)
        {
            // The entry is committed before the focus leaves; a bad one is put back to the last
            // colour and the focus moves all the same.
            commit_fields(s);
            move_field_focus(s, message == tab_next_field_message ? 1 : -1);
        }
        return 0;
    case popup_list_changed_message:
        if (!s)
            break;
        if (wparam == picker_readout_list_id)
        {
            s->readout_mode = int32_t(lparam);
            // Leaving RGB returns the format to percent, and it stays percent on coming back; the
            // list is set to match.
            if (s->readout_mode != 0)
                s->readout_format = 0;
            set_popup_list_selection(s->format_list, s->readout_format);
            show_view_children(s);
            fill_picker_fields(s);
        }
        else if (wparam == picker_format_list_id)
        {
            s->readout_format = int32_t(lparam);
            fill_picker_fields(s);
        }
        return 0;
    case slider_moved_message:
    case slider_released_message:
        if (s && wparam == picker_temperature_slider_id)
        {
            int u = 0;
            get_slider_values(s->temperature_slider, &u, nullptr);
            // The value is already cut to a multiple of 50, so the label shows the temperature
            // that is really used.
            s->temperature = color_temperature_from_slider(u);
            show_temperature_label(s);
            take_temperature(s);
            // While the slider moves only the picker changes; the owner gets the colour once, on
            // release.
            if (message == slider_released_message)
                notify_picker_owner(s);
        }
        return 0;
    case image_bar_click_message:
        if (s)
            picker_bar_click(s, int(wparam), int(lparam));
        return 0;
    case filter_pack_changed_message:
        // The colour arrives packed with red in the low byte, the same layout as
        // packed_picker_color.
        if (s && !s->building && wparam == picker_filter_pack_id)
            take_picker_color(s, int(lparam & 0xFF), int((lparam >> 8) & 0xFF), int((lparam >> 16) & 0xFF), true);
        return 0;
    case palette_changed_message:
        if (s)
            InvalidateRect(window, &s->palette_rect, FALSE);
        return 0;
    case activate_control_message:
        if (s && !s->passive)
        {
            if (s->probe_on)
                set_probe_owner(window, s->probe_size, 2);
            set_probe_image((const pixel_buffer *)lparam);
        }
        return 0;
    case probe_down_message:
        if (s && !s->passive && lparam)
        {
            const auto *e = (const probe_event *)lparam;
            // Scales 0..65535 to 0..255 with rounding: 65535 gives 255 and 32768 gives 128.
            take_picker_color(s, int((int64_t(e->red) * 255 + 32767) / 65535),
                              int((int64_t(e->green) * 255 + 32767) / 65535),
                              int((int64_t(e->blue) * 255 + 32767) / 65535), true);
        }
        return 0;
    case probe_released_message:
        if (s)
        {
            // The probe was taken away from outside, so the picker only clears its flag and lifts
            // the button, without touching the overlay.
            s->probe_on = 0;
            set_image_bar_button_down(s->probe_bar, 0, false);
            tell_current_image_window();
        }
        return 0;
    // Gives the temperature label the same grey as the window behind it.
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, RGB(0, 0, 0));
        SetBkColor((HDC)wparam, RGB(128, 128, 128));
        return (LRESULT)GetStockObject(GRAY_BRUSH);
    case WM_CLOSE: DestroyWindow(window); return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

// Creates the window with frame_window as its Windows owner, while the owner parameter is the
// window that receives the colour messages. Returns null when the class or the window cannot be
// made. The size of 100 by 100 is provisional, as WM_CREATE replaces it.
HWND open_color_select(const char16_t *title, HWND owner, int id, int r, int g, int b, int color_mode, int start_zoomed)
{
    if (register_window_class(
            {.name = color_select_class, .proc = color_select_proc, .style = CS_DBLCLKS, .background = GRAY_BRUSH}))
        return nullptr;
    picker_open_params params{owner, id, {r, g, b}, color_mode, start_zoomed};
    HWND window = CreateWindowExW(0, color_select_class, title ? title : u"",
                                  WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 100, 100, 100, 100,
                                  frame_window, nullptr, GetModuleHandleW(nullptr), &params);
    if (!window)
        return nullptr;
    // Done after creation, when the window has its final size.
    if (picker_hooks.place_near_current_window)
        picker_hooks.place_near_current_window(window);
    // WM_DESTROY takes the window off this list again.
    add_popup_window(window);
    return window;
}

void update_color_select_color(HWND window, int r, int g, int b, bool notify)
{
    if (color_select_state *s = get_color_select_state(window))
    {
        // The colour is taken first, because centring reads the full colour that results.
        take_picker_color(s, r, g, b, notify);
        center_on_full(s);
    }
}

void set_color_select_color(HWND window, int r, int g, int b)
{
    update_color_select_color(window, r, g, b, true);
}

// With notify false the owner can set the colour without getting its own change back as a message.
void set_color_select_color_ex(HWND window, int r, int g, int b, bool notify)
{
    update_color_select_color(window, r, g, b, notify);
}

void set_color_select_id(HWND window, int id)
{
    // Later messages to the owner carry the new id, including the one sent on closing.
    if (color_select_state *s = get_color_select_state(window))
        s->id = id;
}

void send_color_select_command(HWND window, int command)
{
    if (color_select_state *s = get_color_select_state(window))
        run_picker_command(s, command);
}

void set_color_select_probe_disabled(HWND window, bool disabled)
{
    color_select_state *s = get_color_select_state(window);
    if (!s)
        return;
    // A passive picker still shows colours set by its owner but ignores mouse presses, bars,
    // typing and probe readings.
    s->passive = disabled ? 1 : 0;
    if (disabled)
        clear_overlay();
    else
    {
        // Enabling always switches the probe on, even if it was off before the picker was
        // disabled.
        s->probe_on = 1;
        set_image_bar_button_down(s->probe_bar, 0, true);
        set_probe_owner(window, s->probe_size, 2);
    }
}

color_select_state *get_color_select_state(HWND window)
{
    return get_window_state<color_select_state>(window, color_select_class);
}
