#include "transformations/color/selective_color_pane.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "color/color_convert.h"
#include "controls/control_messages.h"
#include "controls/huesat_wheel.h"
#include "controls/marker_drawing.h"
#include "controls/opponent_plane.h"
#include "controls/slider.h"
#include "controls/ui_font.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "foundation/window_class.h"
#include "image/buffer_drawing.h"
#include "platform/win/win.h"

namespace
{

const char16_t pane_class[] = u"selective color correct";
constexpr int brightness_label_id = 106;
constexpr int brightness_slider_id = 107;
constexpr int weight_label_id = 108;
constexpr int weight_slider_id = 109;
constexpr int command_reset_color = 300;
constexpr int command_reset_brightness = 301;
constexpr int command_reset_weight = 302;
constexpr int command_reset_point = 303;
constexpr int command_remove = 304;
constexpr int command_add = 305;

struct selective_pane
{
    int32_t id;
    HWND parent, window;
    ui_font font;
    std::unique_ptr<selective_color_settings> settings;
    RECT plot;
    int32_t zoom, center_x, center_y;
    int32_t drag; // 0 none, k + 1 the target of k, ~k its source
    POINT menu_at;
    pixel_buffer wheel;
    HWND brightness_label, brightness_slider, weight_label, weight_slider;
};

void notify_pane(selective_pane *p, LPARAM selection_only = 0)
{
    SendMessageW(p->parent, selective_color_changed_message, WPARAM(p->id), selection_only);
}

// The wheel at full colour: white at the centre, grey outside what a colour can reach.
void render_pane_wheel(selective_pane *p)
{
    free_pixel_buffer(&p->wheel);
    const int size = p->plot.right - p->plot.left;
    if (size < 2 || alloc_pixel_buffer(&p->wheel, pixel_type_rgb24, size, size, 100.0))
        return;
    for (int i = 0; i < size; i++)
    {
        uint8_t *out = p->wheel.rows[i];
        for (int j = 0; j < size; j++, out += 3)
        {
            int x, y, r, g, b;
            get_huesat_wheel_point(i, j, size, p->zoom, p->center_x, p->center_y, &x, &y);
            if (opponent_to_rgb(x, y, &r, &g, &b) > 0)
                r = g = b = 64;
            out[0] = uint8_t(b), out[1] = uint8_t(g), out[2] = uint8_t(r);
        }
    }
    convert_to_monitor_space(&p->wheel);
}

POINT pane_position(const selective_pane *p, const int32_t *rgb)
{
    int x, y;
    get_huesat_marker_position(rgb[0], rgb[1], rgb[2], p->plot.left, p->plot.top, p->plot.right, p->zoom, p->center_x,
                               p->center_y, &x, &y);
    return {x, y};
}

void show_pane_selection(selective_pane *p)
{
    const int k = p->settings->current;
    const bool shown = k >= 0 && k < p->settings->npts;
    for (HWND w : {p->brightness_label, p->brightness_slider, p->weight_label, p->weight_slider})
        ShowWindow(w, shown ? SW_SHOW : SW_HIDE);
    if (!shown)
        return;
    const selective_color_point &pt = p->settings->points[k];
    char16_t text[64];
    format_text(text, 64, pt.brightness > 0 ? u"Brightness Change: +%2f%%" : u"Brightness Change: %2f%%",
                100 * pt.brightness);
    SetWindowTextW(p->brightness_label, text);
    format_text(text, 64, u"Weight: %2f", pt.weight);
    SetWindowTextW(p->weight_label, text);
    set_slider_values(p->brightness_slider, round_to_int(5004 + pt.brightness * 5004), -1);
    set_slider_values(p->weight_slider, huesat_weight_to_slider(pt.weight), -1);
}

void select_pane_point(selective_pane *p, int k)
{
    const bool changed = p->settings->current != k;
    p->settings->current = k;
    show_pane_selection(p);
    InvalidateRect(p->window, nullptr, FALSE);
    if (changed)
        notify_pane(p, 1);
}

void full_brightness(int r, int g, int b, int32_t *out)
{
    const int m = std::max({r, g, b});
    out[0] = m ? r * 255 / m : 255, out[1] = m ? g * 255 / m : 255, out[2] = m ? b * 255 / m : 255;
}

void add_pane_point(selective_pane *p, int r, int g, int b)
{
    selective_color_settings &s = *p->settings;
    if (s.npts >= selective_color_max_points)
        return;
    selective_color_point &pt = s.points[s.npts];
    full_brightness(r, g, b, pt.source);
    std::copy(pt.source, pt.source + 3, pt.target);
    pt.brightness = 0;
    pt.weight = 1.0;
    select_pane_point(p, s.npts++);
    notify_pane(p);
}

void remove_pane_point(selective_pane *p, int k)
{
    selective_color_settings &s = *p->settings;
    if (k < 0 || k >= s.npts)
        return;
    std::copy(s.points + k + 1, s.points + s.npts, s.points + k);
    s.npts--;
    select_pane_point(p, -1);
    notify_pane(p);
}

// The point end under the mouse: k + 1 a target, ~k a source, 0 nothing; the selected point
// first.
int hit_pane_point(const selective_pane *p, int mx, int my)
{
    const int radius = std::max(3, p->font.text_height * 3 / 8);
    const selective_color_settings &s = *p->settings;
    auto near = [&](const int32_t *rgb)
    {
        const POINT at = pane_position(p, rgb);
        return std::abs(at.x - mx) <= radius && std::abs(at.y - my) <= radius;
    };
    for (int pass = 0; pass < 2; pass++)
        for (int k = 0; k < s.npts; k++)
        {
            if ((pass == 0) != (k == s.current))
                continue;
            if (near(s.points[k].target))
                return k + 1;
            if (near(s.points[k].source))
                return ~k;
        }
    return 0;
}

int pane_point_of(int hit)
{
    return hit > 0 ? hit - 1 : ~hit;
}

void press_pane(selective_pane *p, int mx, int my, bool shift, bool ctrl)
{
    SendMessageW(p->parent, control_clicked_message, WPARAM(p->id), 0);
    const POINT at{mx, my};
    if (!PtInRect(&p->plot, at))
        return;
    int r, g, b;
    if (shift)
    {
        get_huesat_color_at(mx, my, p->plot.left, p->plot.top, p->plot.right, p->zoom, p->center_x, p->center_y, &r, &g,
                            &b);
        add_pane_point(p, r, g, b);
        return;
    }
    const int hit = hit_pane_point(p, mx, my);
    if (!hit)
    {
        select_pane_point(p, -1);
        return;
    }
    const int k = pane_point_of(hit);
    if (ctrl)
    {
        remove_pane_point(p, k);
        return;
    }
    if (k == p->settings->current)
    {
        p->drag = hit;
        SetCapture(p->window);
    }
    else
        select_pane_point(p, k);
}

void drag_pane(selective_pane *p, int mx, int my)
{
    int r, g, b;
    get_huesat_color_at(mx, my, p->plot.left, p->plot.top, p->plot.right, p->zoom, p->center_x, p->center_y, &r, &g,
                        &b);
    selective_color_point &pt = p->settings->points[pane_point_of(p->drag)];
    full_brightness(r, g, b, p->drag > 0 ? pt.target : pt.source);
    InvalidateRect(p->window, nullptr, FALSE);
}

void release_pane(selective_pane *p)
{
    if (GetCapture() == p->window)
        ReleaseCapture();
    if (!p->drag)
        return;
    p->drag = 0;
    notify_pane(p);
}

void zoom_pane(selective_pane *p, bool in)
{
    if (in ? p->zoom >= 4 : p->zoom <= 1)
        return;
    p->zoom += in ? 1 : -1;
    if (p->zoom == 1)
        p->center_x = p->center_y = 0;
    else if (in && p->settings->current >= 0)
    {
        const int32_t *c = p->settings->points[p->settings->current].source;
        p->center_x = ((c[1] - c[2]) * 3547 + 2048) / 4096;
        p->center_y = c[0] - (c[1] + c[2]) / 2;
    }
    render_pane_wheel(p);
    InvalidateRect(p->window, nullptr, FALSE);
}

void run_pane_command(selective_pane *p, int command)
{
    selective_color_settings &s = *p->settings;
    const int k = s.current;
    if (command == command_add)
    {
        int r, g, b;
        get_huesat_color_at(p->menu_at.x, p->menu_at.y, p->plot.left, p->plot.top, p->plot.right, p->zoom, p->center_x,
                            p->center_y, &r, &g, &b);
        add_pane_point(p, r, g, b);
        return;
    }
    if (k < 0 || k >= s.npts)
        return;
    selective_color_point &pt = s.points[k];
    switch (command)
    {
    case command_reset_color: std::copy(pt.source, pt.source + 3, pt.target); break;
    case command_reset_brightness: pt.brightness = 0; break;
    case command_reset_weight: pt.weight = 1.0; break;
    case command_reset_point:
        std::copy(pt.source, pt.source + 3, pt.target);
        pt.brightness = 0, pt.weight = 1.0;
        break;
    case command_remove: remove_pane_point(p, k); return;
    default: return;
    }
    show_pane_selection(p);
    InvalidateRect(p->window, nullptr, FALSE);
    notify_pane(p);
}

void right_click_pane(selective_pane *p, int mx, int my)
{
    p->menu_at = {mx, my};
    const int hit = hit_pane_point(p, mx, my);
    select_pane_point(p, hit ? pane_point_of(hit) : -1);
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    if (hit)
    {
        AppendMenuW(menu, MF_STRING, command_reset_color, u"Reset Color Change");
        AppendMenuW(menu, MF_STRING, command_reset_brightness, u"Reset Brightness Change");
        AppendMenuW(menu, MF_STRING, command_reset_weight, u"Reset Weight");
        AppendMenuW(menu, MF_STRING, command_reset_point, u"Reset Brightness, Weight and Color Change");
        AppendMenuW(menu, MF_STRING, command_remove, u"Remove Control Point");
    }
    else
        AppendMenuW(menu, MF_STRING, command_add, u"Add New Control Point");
    POINT screen;
    GetCursorPos(&screen);
    const int command = int(TrackPopupMenu(menu, TPM_RETURNCMD, screen.x, screen.y, 0, p->window, nullptr));
    DestroyMenu(menu);
    if (command)
        run_pane_command(p, command);
}

void pane_slider(selective_pane *p, int id, LPARAM packed, bool released)
{
    const int k = p->settings->current;
    if (k < 0 || k >= p->settings->npts)
        return;
    const int v = int(int16_t(LOWORD(packed)));
    selective_color_point &pt = p->settings->points[k];
    if (id == brightness_slider_id)
        pt.brightness = std::clamp((v - 5004) / 5004.0, -1.0, 1.0);
    else if (id == weight_slider_id)
        pt.weight = huesat_slider_to_weight(v);
    else
        return;
    show_pane_selection(p);
    if (released)
        notify_pane(p);
}

// Arrows from each target to its source, heads at the target, and a marker at each source
// (square for the selected point), in XOR so that they show on every colour.
void draw_pane_points(selective_pane *p, HDC dc)
{
    const selective_color_settings &s = *p->settings;
    HRGN clip = CreateRectRgn(p->plot.left - 8, p->plot.top - 8, p->plot.right + 8, p->plot.bottom + 8);
    SelectClipRgn(dc, clip);
    const int old_mode = SetROP2(dc, R2_XORPEN);
    HPEN pen = CreatePen(PS_SOLID, std::max(1, p->font.line_width), 0x808080);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const double head = 2.5 * std::max(3, p->font.small_spacing + 1);
    for (int k = 0; k < s.npts; k++)
    {
        const POINT source = pane_position(p, s.points[k].source), target = pane_position(p, s.points[k].target);
        if (source.x != target.x || source.y != target.y)
        {
            MoveToEx(dc, target.x, target.y, nullptr);
            LineTo(dc, source.x, source.y);
            const double angle = std::atan2(double(source.y - target.y), double(source.x - target.x));
            for (double side : {-0.4363323129985824, 0.4363323129985824})
            {
                MoveToEx(dc, target.x, target.y, nullptr);
                LineTo(dc, target.x + round_to_int(head * std::cos(angle + side)),
                       target.y + round_to_int(head * std::sin(angle + side)));
            }
        }
        draw_marker(dc, source.x, source.y, k == s.current ? 1 : 0, &p->font);
    }
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    SetROP2(dc, old_mode);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
}

void paint_pane(selective_pane *p)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(p->window, &ps);
    RECT client;
    GetClientRect(p->window, &client);
    FillRect(dc, &client, HBRUSH(GetStockObject(GRAY_BRUSH)));
    if (p->wheel.rows)
        draw_rgb24_buffer(dc, &p->wheel, p->plot.left, p->plot.top);
    draw_pane_points(p, dc);
    EndPaint(p->window, &ps);
}

void layout_pane(selective_pane *p, int width)
{
    const ui_font &f = p->font;
    const int s = f.spacing, l = f.line_height;
    const int size = std::max(16, width - 2 * s);
    p->plot = {s, s, s + size, s + size};
    int y = s + size + s;
    MoveWindow(p->brightness_label, s, y, size, l, TRUE);
    y += l;
    MoveWindow(p->brightness_slider, s, y, size, l, TRUE);
    y += l + s;
    MoveWindow(p->weight_label, s, y, size, l, TRUE);
    y += l;
    MoveWindow(p->weight_slider, s, y, size, l, TRUE);
}

LRESULT pane_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    selective_pane *p = get_window_state<selective_pane>(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const CREATESTRUCTW *cs = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        p = new (std::nothrow) selective_pane{};
        if (!p)
            return -1;
        p->settings.reset(new (std::nothrow) selective_color_settings(
            *static_cast<const selective_color_settings *>(cs->lpCreateParams)));
        if (!p->settings)
        {
            delete p;
            return -1;
        }
        p->window = hwnd;
        p->parent = GetParent(hwnd);
        p->id = int32_t(intptr_t(cs->hMenu));
        p->zoom = 1;
        init_ui_font(hwnd, &p->font);
        set_window_state(hwnd, p);
        p->brightness_label = CreateWindowExW(0, u"static", u"", WS_CHILD, 0, 0, 1, 1, hwnd,
                                              HMENU(intptr_t(brightness_label_id)), nullptr, nullptr);
        p->weight_label = CreateWindowExW(0, u"static", u"", WS_CHILD, 0, 0, 1, 1, hwnd,
                                          HMENU(intptr_t(weight_label_id)), nullptr, nullptr);
        for (HWND label : {p->brightness_label, p->weight_label})
            SendMessageW(label, WM_SETFONT, WPARAM(p->font.font), FALSE);
        p->brightness_slider = create_slider(0, 0, 100, hwnd, brightness_slider_id);
        p->weight_slider = create_slider(0, 0, 100, hwnd, weight_slider_id);
        RECT rc;
        GetClientRect(hwnd, &rc);
        layout_pane(p, rc.right);
        render_pane_wheel(p);
        show_pane_selection(p);
        const int height = p->plot.bottom + 3 * p->font.spacing + 4 * p->font.line_height;
        SetWindowPos(hwnd, nullptr, 0, 0, rc.right, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DESTROY:
        if (p)
        {
            if (GetCapture() == hwnd)
                ReleaseCapture();
            delete_gdi_object(&p->font.font);
            free_pixel_buffer(&p->wheel);
            delete p;
            set_window_state(hwnd, nullptr);
        }
        return 0;
    case WM_PAINT:
        if (p)
        {
            paint_pane(p);
            return 0;
        }
        break;
    case WM_ERASEBKGND: return 1;
    case WM_CTLCOLORSTATIC:
        SetTextColor(HDC(wparam), 0);
        SetBkColor(HDC(wparam), 0x808080);
        return LRESULT(GetStockObject(GRAY_BRUSH));
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (p)
            press_pane(p, int16_t(LOWORD(lparam)), int16_t(HIWORD(lparam)), (wparam & MK_SHIFT) != 0,
                       (wparam & MK_CONTROL) != 0);
        return 0;
    case WM_MOUSEMOVE:
        if (p && p->drag)
            drag_pane(p, int16_t(LOWORD(lparam)), int16_t(HIWORD(lparam)));
        return 0;
    case WM_LBUTTONUP:
        if (p)
            release_pane(p);
        return 0;
    case WM_RBUTTONDOWN:
        if (p)
            right_click_pane(p, int16_t(LOWORD(lparam)), int16_t(HIWORD(lparam)));
        return 0;
    case WM_MOUSEWHEEL:
        if (p)
            zoom_pane(p, int16_t(HIWORD(wparam)) > 0);
        return 0;
    case slider_moved_message:
    case slider_released_message:
        if (p)
            pane_slider(p, int(wparam), lparam, message == slider_released_message);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

selective_pane *pane_of(HWND pane)
{
    return get_window_state<selective_pane>(pane, pane_class);
}

} // namespace

HWND create_selective_color_pane(int x, int y, const char16_t *name, HWND parent, int id,
                                 const selective_color_settings *record)
{
    if (!record ||
        register_window_class({.name = pane_class, .proc = pane_proc, .style = CS_DBLCLKS, .background = GRAY_BRUSH}))
        return nullptr;
    ui_font font;
    init_ui_font(parent, &font);
    const int size = font.wide_field_width;
    delete_gdi_object(&font.font);
    return CreateWindowExW(0, pane_class, name ? name : u"", WS_CHILD | WS_VISIBLE, x, y, size, size, parent,
                           HMENU(intptr_t(id)), GetModuleHandleW(nullptr),
                           const_cast<selective_color_settings *>(record));
}

void get_selective_color_pane(HWND pane, selective_color_settings *record)
{
    if (selective_pane *p = pane_of(pane))
        *record = *p->settings;
}

void set_selective_color_pane(HWND pane, const selective_color_settings *record)
{
    selective_pane *p = pane_of(pane);
    if (!p)
        return;
    *p->settings = *record;
    if (p->settings->current >= p->settings->npts)
        p->settings->current = -1;
    show_pane_selection(p);
    InvalidateRect(pane, nullptr, FALSE);
}

POINT get_selective_point_position(HWND pane, int k, int end)
{
    const selective_pane *p = pane_of(pane);
    if (!p || k < 0 || k >= p->settings->npts)
        return {-1, -1};
    return pane_position(p, end ? p->settings->points[k].target : p->settings->points[k].source);
}
