// The huesat control: wheel, markers, sliders, menus, zoom and the probe.
#include "controls/huesat_control.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "color/color_convert.h"
#include "controls/control_messages.h"
#include "controls/curve_painting.h"
#include "controls/help_topics.h"
#include "controls/histogram_display.h"
#include "controls/huesat_wheel.h"
#include "controls/image_bar.h"
#include "controls/range_slider.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/utilities.h"
#include "foundation/window_class.h"
#include "foundation/window_helpers.h"
#include "framework/probe.h"
#include "image/bit_depth.h"
#include "image/buffer_drawing.h"
#include "platform/win/win.h"

namespace
{

const char16_t huesat_class[] = u"huesat control";
// The lparam of this message is the image the probe should read; the window procedure claims the
// probe before it sets that image.
constexpr UINT huesat_activate_message = WM_APP + 0x27;

// The message carries only the control's id; the parent fetches points or table itself. It is sent
// synchronously, so callers that change points must rebuild the table first, because the parent
// may ask for it before this returns.
void notify_huesat(huesat_control *c)
{
    SendMessageW(c->parent, huesat_changed_message, (WPARAM)c->id, 0);
}

// A range[0] of -1 decides whether the slider, its histogram and their space in the layout exist
// at all.
bool huesat_has_range(const huesat_control *c)
{
    return c->points.range[0] != -1;
}

// Stored points keep their hue and saturation only, with the largest channel at 255: (100, 50, 0)
// becomes (255, 127, 0). Black becomes white, which also avoids dividing by zero.
void huesat_full_brightness(int r, int g, int b, int out[3])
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

// Needed after each change of size, zoom or centre. The table does not depend on these, so it is
// reused. If the wheel cannot be made, all three buffers go together, so that no modified wheel of
// an older size is left to paint.
void rebuild_huesat_wheel(huesat_control *c)
{
    const int size = c->wheel_rect.right - c->wheel_rect.left;
    if (size < 2 || make_huesat_wheel(&c->wheel, &c->mask, size, c->zoom, c->center_x, c->center_y))
    {
        free_pixel_buffer(&c->wheel);
        free_pixel_buffer(&c->mask);
        free_pixel_buffer(&c->modified);
        return;
    }
    // The conversion precedes the modified wheel, which is derived from this buffer and so is
    // already in monitor colours.
    convert_to_monitor_space(&c->wheel);
    // On the first call from WM_CREATE there is no evaluator yet; rebuild_huesat_table then makes
    // the modified wheel.
    if (c->evaluator)
        make_modified_huesat_wheel(&c->wheel, &c->mask, c->evaluator->table, &c->modified);
}

// The weight table and the modified wheel follow the points.
void rebuild_huesat_table(huesat_control *c)
{
    // The evaluator is created at the first need, and a failed creation is tried again at the next
    // call. Later rebuilds refill the same rows, so a table pointer already handed out stays valid
    // and shows the new weights.
    if (!c->evaluator)
    {
        int16_t *const *table = nullptr;
        c->evaluator = create_huesat_evaluator(&table, &c->points);
    }
    else
    {
        c->evaluator->points = c->points;
        build_huesat_table(c->evaluator->table, &c->points);
    }
    c->table_stale = 0;
    // The wheel may be missing when the control is too small; the table is still brought up to
    // date for the parent.
    if (c->evaluator && c->wheel.rows)
        make_modified_huesat_wheel(&c->wheel, &c->mask, c->evaluator->table, &c->modified);
    InvalidateRect(c->window, nullptr, FALSE);
}

// Without a selection the label is hidden and its old text is left alone.
void show_huesat_weight(huesat_control *c)
{
    const int k = c->points.selected;
    if (k < 0)
        return;
    char16_t text[64];
    format_text(text, 64, u"Weight: %2zf", c->points.weight[k]);
    SetWindowTextW(c->weight_label, text);
}

void show_huesat_brightness(huesat_control *c)
{
    const int k = c->points.selected;
    if (k < 0)
        return;
    const double b = c->points.brightness[k];
    char16_t text[64];
    // In the change modes a plus is added for positive values only, since negative ones bring
    // their own sign. Mode 0 shows a level, always with a plus; 0.25 is shown as 25 percent in
    // both.
    if (c->points.mode)
        format_text(text, 64, b > 0 ? u"Brightness Change: +%2f%%" : u"Brightness Change: %2f%%", 100 * b);
    else
        format_text(text, 64, u"Brightness: +%2f%%", 100 * b);
    SetWindowTextW(c->brightness_label, text);
}

// The labels and sliders of the selected point, hidden without one.
void show_huesat_selection(huesat_control *c)
{
    const int k = c->points.selected;
    const int state = k >= 0 ? SW_SHOW : SW_HIDE;
    for (HWND w : {c->weight_label, c->weight_slider, c->brightness_label, c->brightness_slider})
        ShowWindow(w, state);
    if (k < 0)
        return;
    // With a point selected, labels and sliders are set from the stored values, so this has to run
    // after each change of selection or of a value made elsewhere than by the sliders.
    show_huesat_weight(c);
    show_huesat_brightness(c);
    set_slider_values(c->weight_slider, huesat_weight_to_slider(c->points.weight[k]), -1);
    set_slider_values(c->brightness_slider, huesat_brightness_to_slider(c->points.brightness[k], c->points.mode), -1);
}

// Called at creation and whenever the control or one of its children is used, so that the probe
// belongs to the control touched last.
void take_huesat_probe(huesat_control *c)
{
    set_probe_owner(c->window, c->probe_size, 2);
}

// Returns false and changes nothing when all 256 places are taken. The new point starts with
// weight 1 and brightness 0, so it pulls the colours around it toward no change.
bool add_huesat_point(huesat_control *c, int r, int g, int b)
{
    huesat_points &p = c->points;
    if (p.count >= 256)
        return false;
    huesat_full_brightness(r, g, b, p.color[p.count]);
    p.weight[p.count] = 1;
    p.brightness[p.count] = 0;
    // The count grows after its old value is taken, so the selection is the index of the new
    // point.
    p.selected = p.count++;
    show_huesat_selection(c);
    rebuild_huesat_table(c);
    notify_huesat(c);
    return true;
}

// The three arrays run in parallel, so later points move down one place in each and keep their
// order: removing point 2 of 5 moves 3 and 4 to 2 and 3. An index outside the list is ignored,
// which covers the Remove command with no selection.
void remove_huesat_point(huesat_control *c, int k)
{
    huesat_points &p = c->points;
    if (k < 0 || k >= p.count)
        return;
    for (int j = k; j < p.count - 1; ++j)
    {
        std::memcpy(p.color[j], p.color[j + 1], sizeof p.color[j]);
        p.weight[j] = p.weight[j + 1];
        p.brightness[j] = p.brightness[j + 1];
    }
    p.count--;
    // Indices above k have shifted, so the selection is dropped rather than adjusted.
    p.selected = -1;
    show_huesat_selection(c);
    rebuild_huesat_table(c);
    notify_huesat(c);
}

// Uses the same rectangle, zoom and centre as get_huesat_marker_point, so a point added at a pixel
// gets its marker there.
int huesat_color_at(const huesat_control *c, int mx, int my, int *r, int *g, int *b)
{
    const RECT &w = c->wheel_rect;
    return get_huesat_color_at(mx, my, w.left, w.top, w.right, c->zoom, c->center_x, c->center_y, r, g, b);
}

// Tests markers in list order, so where several overlap the one with the lowest index is found.
// Returns -1 when none is near.
int hit_huesat_point(const huesat_control *c, int mx, int my)
{
    const int radius = c->font.half_button_size / 2;
    for (int k = 0; k < c->points.count; ++k)
    {
        const POINT p = get_huesat_marker_point(c, k);
        if (is_point_near(mx, my, p.x, p.y, radius))
            return k;
    }
    return -1;
}

// Shift adds a point under the pointer, Ctrl on a marker removes it, and a plain press selects a
// marker and starts a drag. The probe is claimed even for presses outside the wheel.
void press_wheel(huesat_control *c, int mx, int my, bool shift, bool ctrl)
{
    take_huesat_probe(c);
    const POINT at{mx, my};
    if (!PtInRect(&c->marker_clip, at))
        return;
    // Capture keeps mouse moves coming when the pointer leaves the control during a drag;
    // release_wheel gives it back.
    SetCapture(c->window);
    c->points.selected = -1;
    if (shift)
    {
        int r, g, b;
        huesat_color_at(c, mx, my, &r, &g, &b);
        // add_huesat_point updates the labels itself; when the list is full it does not, and the
        // selection cleared above still has to be shown.
        if (!add_huesat_point(c, r, g, b))
            show_huesat_selection(c);
        return;
    }
    const int k = hit_huesat_point(c, mx, my);
    if (k >= 0 && ctrl)
    {
        remove_huesat_point(c, k);
        return;
    }
    if (k >= 0)
    {
        c->points.selected = k;
        // Stored as index plus one, so that 0 can mean no drag: dragging point 0 stores 1.
        c->dragged = k + 1;
        SetCursor(LoadCursorW(GetModuleHandleW(nullptr), u"IDCROSSCURSOR"));
    }
    show_huesat_selection(c);
    InvalidateRect(c->window, nullptr, FALSE);
}

// Must only run while dragged is nonzero, or the index would be -1.
void drag_wheel(huesat_control *c, int mx, int my)
{
    const int k = c->dragged - 1;
    int r, g, b;
    huesat_color_at(c, mx, my, &r, &g, &b);
    huesat_full_brightness(r, g, b, c->points.color[k]);
    // The table has 261121 entries, each summed over the points, so it is only marked stale while
    // the mouse moves. get_huesat_table rebuilds it if asked in the meantime; otherwise the
    // release does.
    c->table_stale = 1;
    InvalidateRect(c->window, nullptr, FALSE);
}

void release_wheel(huesat_control *c)
{
    // ReleaseCapture sends WM_CAPTURECHANGED before it returns, and that case finishes a running
    // drag and clears dragged. The test below then returns, so the table is rebuilt and the parent
    // told once, not twice.
    if (GetCapture() == c->window)
        ReleaseCapture();
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    if (!c->dragged)
        return;
    c->dragged = 0;
    rebuild_huesat_table(c);
    notify_huesat(c);
}

void zoom_huesat(huesat_control *c, bool in)
{
    if (in)
    {
        if (c->zoom >= 4)
            return;
        c->zoom++;
        // Zooming in centres on the selected point, or without one on the colour now in the middle
        // of the wheel, so the view does not jump.
        const int k = c->points.selected;
        int rgb[3];
        if (k >= 0)
            std::memcpy(rgb, c->points.color[k], sizeof rgb);
        else
        {
            const RECT &w = c->wheel_rect;
            huesat_color_at(c, (w.left + w.right) / 2, (w.top + w.bottom) / 2, &rgb[0], &rgb[1], &rgb[2]);
        }
        // G - B is scaled by 3547 / 4096, about 0.866, in integers. Green (0, 255, 0) gives
        // center_x = 906533 / 4096 = 221 and center_y = -127.
        c->center_x = ((rgb[1] - rgb[2]) * 3547 + 2048) / 4096;
        c->center_y = rgb[0] - (rgb[1] + rgb[2]) / 2;
    }
    else
    {
        if (c->zoom <= 1)
            return;
        // At zoom 1 the whole wheel is shown, so an old offset must not remain.
        if (--c->zoom == 1)
            c->center_x = c->center_y = 0;
    }
    set_image_bar_button_disabled(c->zoom_bar, 0, c->zoom >= 4);
    set_image_bar_button_disabled(c->zoom_bar, 1, c->zoom <= 1);
    const int show = c->zoom > 1 ? SW_SHOW : SW_HIDE;
    ShowWindow(c->hscroll, show);
    ShowWindow(c->vscroll, show);
    SetScrollPos(c->hscroll, SB_CTL, c->center_x, TRUE);
    // The centre's y counts upward and the scroll bar's position downward, so the sign changes
    // here and again in scroll_huesat_wheel.
    SetScrollPos(c->vscroll, SB_CTL, -c->center_y, TRUE);
    // Comes after zoom and centre are settled, because the wheel is drawn from both.
    rebuild_huesat_wheel(c);
    InvalidateRect(c->window, nullptr, FALSE);
}

void scroll_huesat_wheel(huesat_control *c, HWND bar, int code, int thumb)
{
    const bool horizontal = bar == c->hscroll;
    // Works in scroll bar terms and converts back at the end. With center_y = 100 the position is
    // -100; one line down makes it -92 and center_y 92, which moves the view downward.
    int pos = horizontal ? c->center_x : -c->center_y;
    switch (code)
    {
    case SB_LINEUP: pos -= 8; break;
    case SB_LINEDOWN: pos += 8; break;
    case SB_PAGEUP: pos -= 64; break;
    case SB_PAGEDOWN: pos += 64; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: pos = thumb; break;
    // Other codes, such as the end of scrolling, change nothing and need no new wheel.
    default: return;
    }
    pos = std::clamp(pos, -255, 255);
    if (horizontal)
        c->center_x = pos;
    else
        c->center_y = -pos;
    SetScrollPos(bar, SB_CTL, pos, TRUE);
    rebuild_huesat_wheel(c);
    InvalidateRect(c->window, nullptr, FALSE);
}

void reset_huesat_all(huesat_control *c)
{
    const bool range = huesat_has_range(c);
    init_default_huesat_points(&c->points, 1);
    if (!range)
        c->points.range[0] = -1;
    else
        set_range_slider_values(c->range_slider, 0, 10008, 0, 10008, 0);
    // Setting 2 and zooming out once reaches zoom 1 through the normal path, which also clears the
    // centre, updates the buttons and hides the scroll bars, whatever the zoom was.
    c->zoom = 2;
    zoom_huesat(c, false);
    c->show_modified = 0;
    // BM_SETCHECK does not notify the parent window, so the flag and the box must both be set
    // here.
    SendMessageW(c->modified_box, BM_SETCHECK, BST_UNCHECKED, 0);
    show_huesat_selection(c);
    rebuild_huesat_table(c);
    notify_huesat(c);
}

// Runs the commands of both menus. Cases that break share the rebuild and the notification at the
// end; cases that return have either done this in their helper or left the points alone.
void run_huesat_command(huesat_control *c, int command)
{
    huesat_points &p = c->points;
    const int k = p.selected;
    switch (command)
    {
    case huesat_reset_all_command: reset_huesat_all(c); return;
    case huesat_reset_brightness_command:
        // With no selection or the value already at its default, the parent gets no needless
        // change message.
        if (k < 0 || p.brightness[k] == 0)
            return;
        p.brightness[k] = 0;
        show_huesat_selection(c);
        break;
    case huesat_reset_weight_command:
        if (k < 0 || p.weight[k] == 1)
            return;
        p.weight[k] = 1;
        show_huesat_selection(c);
        break;
    case huesat_remove_point_command: remove_huesat_point(c, k); return;
    case huesat_add_point_command:
    {
        int r, g, b;
        // Uses the position stored at the right click, because the pointer has moved to the menu
        // item by now.
        huesat_color_at(c, c->right_click.x, c->right_click.y, &r, &g, &b);
        add_huesat_point(c, r, g, b);
        return;
    }
    default:
        if (command >= huesat_probe_command && command < huesat_probe_command + 5)
        {
            // The five consecutive command ids map to sizes 0..4, the same index the menu uses for
            // its check mark.
            c->probe_size = command - huesat_probe_command;
            set_probe_size(c->probe_size);
        }
        return;
    }
    rebuild_huesat_table(c);
    notify_huesat(c);
}

// Takes over the menu and destroys it. Returns the chosen id, or 0 when the menu is dismissed; the
// callers run the command themselves.
int track_huesat_menu(huesat_control *c, HMENU menu)
{
    POINT p;
    GetCursorPos(&p);
    const int command = (int)TrackPopupMenu(menu, TPM_RETURNCMD, p.x, p.y, 0, c->window, nullptr);
    DestroyMenu(menu);
    return command;
}

void right_click_huesat(huesat_control *c, int mx, int my)
{
    c->right_click = {mx, my};
    // The selection becomes the marker under the pointer, or none, and that decides which menu
    // appears. The commands then act on this selection.
    c->points.selected = hit_huesat_point(c, mx, my);
    show_huesat_selection(c);
    InvalidateRect(c->window, nullptr, FALSE);
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    if (c->points.selected >= 0)
    {
        AppendMenuW(menu, MF_STRING, huesat_reset_brightness_command, u"Reset Brightness Change");
        AppendMenuW(menu, MF_STRING, huesat_reset_weight_command, u"Reset Weight");
        AppendMenuW(menu, MF_STRING, huesat_remove_point_command, u"Remove Control Point");
    }
    else
        AppendMenuW(menu, MF_STRING, huesat_add_point_command, u"Add New Control Point");
    const int command = track_huesat_menu(c, menu);
    if (command)
        run_huesat_command(c, command);
}

// Holds the commands that concern the whole control; they go through run_huesat_command like those
// of the point menu.
void show_huesat_settings(huesat_control *c)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    AppendMenuW(menu, MF_STRING, huesat_reset_all_command, u"Reset All");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    static const char16_t *const probes[] = {u"1x1 Probe", u"3x3 Probe", u"5x5 Probe", u"7x7 Probe", u"9x9 Probe"};
    for (int i = 0; i < 5; ++i)
        AppendMenuW(menu, MF_STRING | (i == c->probe_size ? MF_CHECKED : 0), huesat_probe_command + i, probes[i]);
    const int command = track_huesat_menu(c, menu);
    if (command)
        run_huesat_command(c, command);
}

// Follows the slider while it moves: the point and its label change at once, but the costly table
// waits for huesat_slider_released and the parent is not told.
void huesat_slider_moved(huesat_control *c, int id, LPARAM packed)
{
    // The low word is read as signed so that slider positions below zero survive.
    const int v = (int)(int16_t)LOWORD(packed);
    const int k = c->points.selected;
    if (id == huesat_range_slider_id)
    {
        // The message has no room for four limits, so they are read from the range slider itself.
        get_range_slider_values(c->range_slider, &c->points.range[0], &c->points.range[1], &c->points.range[2],
                                &c->points.range[3]);
        return;
    }
    if (k < 0)
        return;
    if (id == huesat_weight_slider_id)
    {
        c->points.weight[k] = huesat_slider_to_weight(v);
        show_huesat_weight(c);
    }
    else if (id == huesat_brightness_slider_id)
    {
        c->points.brightness[k] = huesat_slider_to_brightness(v, c->points.mode);
        show_huesat_brightness(c);
    }
}

void huesat_slider_released(huesat_control *c, int id, LPARAM packed)
{
    // The final position is applied first, so the table built below uses it.
    huesat_slider_moved(c, id, packed);
    if (id == huesat_weight_slider_id || id == huesat_brightness_slider_id)
    {
        if (c->points.selected < 0)
            return;
        rebuild_huesat_table(c);
    }
    else if (id != huesat_range_slider_id)
        return;
    notify_huesat(c);
}

void paint_huesat(huesat_control *c)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(c->window, &ps);
    RECT client;
    GetClientRect(c->window, &client);
    // WM_ERASEBKGND does nothing in this control, so the whole client area has to be filled here
    // before anything is drawn.
    FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
    // Falls back to the plain wheel when the modified one was asked for but could not be made.
    const pixel_buffer *shown = c->show_modified && c->modified.rows ? &c->modified : &c->wheel;
    if (shown->rows)
        draw_rgb24_buffer(dc, shown, c->wheel_rect.left, c->wheel_rect.top);
    const RECT &clip = c->marker_clip;
    // The region is slightly larger than the wheel, so markers on its edge stay whole while those
    // scrolled out of a zoomed view are cut off.
    HRGN region = CreateRectRgn(clip.left, clip.top, clip.right, clip.bottom);
    SelectClipRgn(dc, region);
    if (gdip_graphics *g = create_gdip_graphics(dc))
    {
        GpPen *dark = nullptr, *light = nullptr;
        GpSolidFill *white = nullptr;
        const REAL width = (REAL)std::max(1, c->font.line_width);
        GdipCreatePen1(0xFF000000, width + 1, UnitPixel, &dark);
        GdipCreatePen1(0xFFFFFFFF, width, UnitPixel, &light);
        GdipCreateSolidFill(0xFFFFFFFF, &white);
        // Half the marker's size: a small_spacing of 4 gives 5, so markers are 10 pixels across,
        // and never less than 6.
        const REAL m = (REAL)std::max(3, c->font.small_spacing + 1);
        for (int k = 0; k < c->points.count; ++k)
        {
            const POINT p = get_huesat_marker_point(c, k);
            // The selected point is a filled white square with a dark outline, so shape as well as
            // colour sets it apart from the rings.
            if (k == c->points.selected)
            {
                GdipFillRectangle(g->graphics, white, p.x - m, p.y - m, 2 * m, 2 * m);
                GdipDrawRectangle(g->graphics, dark, p.x - m, p.y - m, 2 * m, 2 * m);
            }
            else
            {
                // A dark ring under a light one shows on every colour of the wheel.
                GdipDrawEllipse(g->graphics, dark, p.x - m, p.y - m, 2 * m, 2 * m);
                GdipDrawEllipse(g->graphics, light, p.x - m, p.y - m, 2 * m, 2 * m);
            }
        }
        GdipDeletePen(dark);
        GdipDeletePen(light);
        GdipDeleteBrush(white);
        delete_gdip_graphics(g);
    }
    // The clip must be lifted before the histogram is drawn, since that lies below the wheel.
    SelectClipRgn(dc, nullptr);
    DeleteObject(region);
    // A histogram is shown only after an image has been set and only together with the range
    // slider. Colour bars need the hue rows; without them grey bars are drawn.
    if (c->histogram_kind >= 0 && huesat_has_range(c))
    {
        const RECT &box = c->histogram_rect;
        if (c->histogram_kind == 1 && c->hue_rows)
            paint_brightness_histogram_by_hue(dc, &box, c->hue_rows, 1, 2, false, 1);
        else
            paint_histogram(dc, &box, &c->histogram, 1, 2, false, bar_gray, 1);
        if (c->probe_shown && c->probe_level >= 0)
            if (gdip_graphics *g = create_gdip_graphics(dc))
            {
                // bins[0] is the divisor and the levels start at bins[1]. With bins[0] = 2000 and
                // 500 in bins[101], level 100 is marked at 0.25. An empty histogram divides by 1
                // instead of 0.
                const double largest = c->histogram.bins[0] > 0 ? c->histogram.bins[0] : 1;
                const double relative[1] = {c->histogram.bins[1 + c->probe_level] / largest};
                draw_probe_levels(g, &box, false, 1, c->probe_level, 0, 0, 0, 255, relative);
                delete_gdip_graphics(g);
            }
    }
    EndPaint(c->window, &ps);
}

// Children below the wheel, and the wheel itself, for a client width; returns the height used.
int layout_huesat(huesat_control *c, int width, int height)
{
    // A height of 0 means that the width alone sets the wheel; WM_CREATE uses this to learn the
    // natural height and then sizes the window to it.
    const ui_font &f = c->font;
    const int s = f.spacing, v = f.text_height, l = f.line_height;
    RECT bar{};
    GetWindowRect(c->settings_bar, &bar);
    int y = s + (bar.bottom - bar.top) + s;
    MoveWindow(c->modified_box, s, y, width - 2 * s, f.control_height, TRUE);
    y += f.control_height + s;
    // The space needed under the wheel: its scroll bar, two labels, two sliders and, with a range,
    // the histogram's minimum and the range slider. It must be kept in step with the rows placed
    // below.
    const int below = 4 * l + 5 * s + (huesat_has_range(c) ? 3 * l + 2 * s : 0) + v;
    int size = width - 3 * s - v;
    if (height > 0)
    {
        int room = height - y - below;
        // The wheel gets at most two thirds of the free height and leaves the rest to the
        // histogram: 400 of 600 pixels.
        if (huesat_has_range(c))
            room = room * 2 / 3;
        size = std::min(size, room);
    }
    // A tiny window still gets a 16-pixel wheel, so the lower controls may then run past the
    // client area.
    size = std::max(size, 16);
    // The wheel and its vertical scroll bar are centred together in the width that is left.
    const int left = s + std::max(0, (width - 3 * s - v - size) / 2);
    c->wheel_rect = {left, y, left + size, y + size};
    const int grow = std::max(2, f.small_spacing);
    c->marker_clip = {left - grow, y - grow, left + size + grow, y + size + grow};
    MoveWindow(c->vscroll, left + size, y, v, size, TRUE);
    MoveWindow(c->hscroll, left, y + size, size, v, TRUE);
    y += size + v + s;
    const int full = width - 2 * s;
    MoveWindow(c->weight_label, s, y, full, l, TRUE);
    y += l;
    MoveWindow(c->weight_slider, s, y, full, l, TRUE);
    y += l + s;
    MoveWindow(c->brightness_label, s, y, full, l, TRUE);
    y += l;
    MoveWindow(c->brightness_slider, s, y, full, l, TRUE);
    y += l + s;
    if (huesat_has_range(c))
    {
        // The histogram takes what height the wheel leaves.
        const int tall = std::max(2 * l, height - y - l - s);
        c->histogram_rect = {s, y, s + full, y + tall};
        y += tall;
        MoveWindow(c->range_slider, s, y, full, l, TRUE);
        y += l + s;
    }
    return y;
}

// Children are created with dummy sizes, and layout_huesat places them, so it must run afterwards.
// Scroll bars and labels start hidden; zooming and the selection show them.
void make_huesat_children(huesat_control *c, HWND hwnd)
{
    const ui_font &f = c->font;
    const int s = f.spacing, b = f.button_size;
    static const char16_t *const settings[] = {u"Settings.bmp"}, *const settings_tip[] = {u"Settings"};
    static const char16_t *const help[] = {u"Help.bmp"}, *const help_tip[] = {u"Help"};
    static const char16_t *const zoom[] = {u"Plus.bmp", u"Minus.bmp"}, *const zoom_tip[] = {u"Zoom In", u"Zoom Out"};
    c->settings_bar =
        create_image_bar(s, s, image_bar_plain, b, 1, 1, settings, settings_tip, hwnd, huesat_settings_bar_id);
    c->help_bar = create_image_bar(2 * s + b, s, image_bar_plain, b, 1, 1, help, help_tip, hwnd, huesat_help_bar_id);
    c->zoom_bar =
        create_image_bar(3 * s + 2 * b, s, image_bar_plain, b, 2, 1, zoom, zoom_tip, hwnd, huesat_zoom_bar_id);
    // The control starts at zoom 1, where zooming out is impossible.
    set_image_bar_button_disabled(c->zoom_bar, 1, true);
    c->modified_box =
        CreateWindowExW(0, u"button", u"Show Modified Color Wheel", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 1, 1,
                        hwnd, (HMENU)(intptr_t)huesat_modified_box_id, nullptr, nullptr);
    // The font belongs to the control's state and is deleted in WM_DESTROY; the child only refers
    // to it.
    SendMessageW(c->modified_box, WM_SETFONT, (WPARAM)f.font, FALSE);
    c->hscroll = CreateWindowExW(0, u"scrollbar", u"", WS_CHILD | SBS_HORZ, 0, 0, 1, 1, hwnd,
                                 (HMENU)(intptr_t)huesat_hscroll_id, nullptr, nullptr);
    c->vscroll = CreateWindowExW(0, u"scrollbar", u"", WS_CHILD | SBS_VERT, 0, 0, 1, 1, hwnd,
                                 (HMENU)(intptr_t)huesat_vscroll_id, nullptr, nullptr);
    SetScrollRange(c->hscroll, SB_CTL, -255, 255, FALSE);
    SetScrollRange(c->vscroll, SB_CTL, -255, 255, FALSE);
    c->weight_label = CreateWindowExW(0, u"static", u"", WS_CHILD, 0, 0, 1, 1, hwnd,
                                      (HMENU)(intptr_t)huesat_weight_label_id, nullptr, nullptr);
    c->brightness_label = CreateWindowExW(0, u"static", u"", WS_CHILD, 0, 0, 1, 1, hwnd,
                                          (HMENU)(intptr_t)huesat_brightness_label_id, nullptr, nullptr);
    for (HWND label : {c->weight_label, c->brightness_label})
        SendMessageW(label, WM_SETFONT, (WPARAM)f.font, FALSE);
    c->weight_slider = create_slider(0, 0, 100, hwnd, huesat_weight_slider_id);
    c->brightness_slider = create_slider(0, 0, 100, hwnd, huesat_brightness_slider_id);
    // Without a range the handle stays null, and the rest of the code asks huesat_has_range before
    // using the slider.
    if (huesat_has_range(c))
    {
        c->range_slider = create_range_slider(0, 0, 100, hwnd, huesat_range_slider_id);
        const int32_t *r = c->points.range;
        set_range_slider_values(c->range_slider, r[0], r[1], r[2], r[3], 0);
    }
}

LRESULT huesat_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null before WM_CREATE has stored the state and again after WM_DESTROY, so the cases that use
    // it test it first.
    huesat_control *c = get_window_state<huesat_control>(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const CREATESTRUCTW *cs = (const CREATESTRUCTW *)lparam;
        c = (huesat_control *)std::calloc(1, sizeof(huesat_control));
        // Returning -1 makes CreateWindowExW fail, so the caller gets a null handle.
        if (!c)
            return -1;
        c->window = hwnd;
        c->parent = GetParent(hwnd);
        c->id = (int)(intptr_t)cs->hMenu;
        // The record is copied, so the caller's points are needed only until creation returns.
        // Count and selection are then brought into range because they index fixed arrays.
        c->points = *(const huesat_points *)cs->lpCreateParams;
        c->points.count = std::clamp(c->points.count, 0, 256);
        if (c->points.selected >= c->points.count)
            c->points.selected = -1;
        c->zoom = 1;
        c->probe_size = 1;
        // -1 means that no image has been set; until then nothing is drawn for the histogram, and
        // probe presses add points.
        c->histogram_kind = -1;
        c->probe_level = -1;
        init_ui_font(hwnd, &c->font);
        // Stored before the children are made, since they can send messages to this window as soon
        // as they exist.
        set_window_state(hwnd, c);
        make_huesat_children(c, hwnd);
        RECT rc;
        GetClientRect(hwnd, &rc);
        const int height = layout_huesat(c, rc.right, 0);
        // The layout gives the wheel its size, and the wheel must exist before the table step
        // derives the modified wheel from it.
        rebuild_huesat_wheel(c);
        rebuild_huesat_table(c);
        show_huesat_selection(c);
        size_window_to_client(hwnd, rc.right, height);
        take_huesat_probe(c);
        return 0;
    }
    case WM_DESTROY:
        if (c)
        {
            // Capture is released while the state is still whole, because the WM_CAPTURECHANGED
            // this causes may finish a drag, rebuild the table and notify the parent.
            if (GetCapture() == hwnd)
                ReleaseCapture();
            delete_gdi_object(&c->font.font);
            clear_overlay();
            free_pixel_buffer(&c->wheel);
            free_pixel_buffer(&c->mask);
            free_pixel_buffer(&c->modified);
            free_huesat_evaluator(c->evaluator);
            std::free(c->hue_rows);
            std::free(c);
            // Messages that arrive after this, for instance while the children are destroyed, find
            // null and are ignored.
            set_window_state(hwnd, nullptr);
        }
        return 0;
    case WM_SIZE:
        // Sizes that arrive before the children exist are skipped; WM_CREATE does the first layout
        // itself.
        if (c && c->modified_box)
        {
            layout_huesat(c, LOWORD(lparam), HIWORD(lparam));
            rebuild_huesat_wheel(c);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_PAINT:
        if (c)
        {
            paint_huesat(c);
            return 0;
        }
        break;
    // Claims the background is erased, which avoids flicker; the paint routine fills it.
    case WM_ERASEBKGND: return 1;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // Labels and the check box get black text on the same grey as the control. The stock brush
        // needs no deletion.
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, 0x808080);
        return (LRESULT)GetStockObject(GRAY_BRUSH);
    case WM_COMMAND:
        if (c)
        {
            const int id = LOWORD(wparam);
            if (id == huesat_modified_box_id && (HWND)lparam == c->modified_box)
            {
                // The box toggles itself, so its new state is read back rather than flipped here.
                c->show_modified = SendMessageW(c->modified_box, BM_GETCHECK, 0, 0) == BST_CHECKED;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            else
                run_huesat_command(c, id);
        }
        return 0;
    case WM_LBUTTONDOWN:
    // The class receives double clicks, so a quick second press comes under this message and must
    // act like the first.
    case WM_LBUTTONDBLCLK:
        if (c)
            press_wheel(c, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam), (wparam & MK_SHIFT) != 0,
                        (wparam & MK_CONTROL) != 0);
        return 0;
    case WM_MOUSEMOVE:
        if (c)
        {
            const int mx = (int16_t)LOWORD(lparam), my = (int16_t)HIWORD(lparam);
            if (c->dragged)
                drag_wheel(c, mx, my);
            else
                SetCursor(hit_huesat_point(c, mx, my) >= 0 ? LoadCursorW(GetModuleHandleW(nullptr), u"IDCROSSCURSOR")
                                                           : LoadCursorW(nullptr, IDC_ARROW));
        }
        return 0;
    case WM_LBUTTONUP:
        if (c)
            release_wheel(c);
        return 0;
    case WM_CAPTURECHANGED:
        // Ends a drag when the capture goes elsewhere or is released, keeping the last position.
        // lparam is the window that gains it, so capturing again for this window does not end the
        // drag.
        if (c && c->dragged && (HWND)lparam != hwnd)
        {
            c->dragged = 0;
            rebuild_huesat_table(c);
            notify_huesat(c);
        }
        return 0;
    case WM_RBUTTONDOWN:
        if (c)
            right_click_huesat(c, (int16_t)LOWORD(lparam), (int16_t)HIWORD(lparam));
        return 0;
    case WM_MOUSEWHEEL:
        if (c)
            zoom_huesat(c, (int16_t)HIWORD(wparam) > 0);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The thumb word is signed, since the range runs from -255 to 255.
        if (c)
            scroll_huesat_wheel(c, (HWND)lparam, LOWORD(wparam), (int16_t)HIWORD(wparam));
        return 0;
    case WM_NCLBUTTONDOWN:
        if (c)
            take_huesat_probe(c);
        break;
    case image_bar_click_message:
        // lparam is the index of the button and a negative one is ignored; in the zoom bar 0 zooms
        // in and 1 zooms out.
        if (c && (int)lparam >= 0)
        {
            if (wparam == huesat_settings_bar_id)
                show_huesat_settings(c);
            else if (wparam == huesat_help_bar_id)
                show_help_topic(huesat_help_topic);
            else if (wparam == huesat_zoom_bar_id)
                zoom_huesat(c, lparam == 0);
        }
        return 0;
    case slider_moved_message:
        if (c)
            huesat_slider_moved(c, (int)wparam, lparam);
        return 0;
    case slider_released_message:
        if (c)
            huesat_slider_released(c, (int)wparam, lparam);
        return 0;
    case control_clicked_message:
        // A click on a child does not reach this window as a mouse press, so the probe is claimed
        // on the child's message.
        if (c)
            take_huesat_probe(c);
        return 0;
    case huesat_activate_message:
        if (c)
        {
            take_huesat_probe(c);
            set_probe_image((const pixel_buffer *)lparam);
        }
        return 0;
    // The probe hands its event over in wparam.
    case probe_down_message:
        if (c && wparam)
        {
            const probe_event *e = (const probe_event *)wparam;
            // The clamp keeps each channel a valid index into the 16-bit conversion table.
            const int r = bit_depth_16_to_8[std::clamp(e->red, 0, 65535)];
            const int g = bit_depth_16_to_8[std::clamp(e->green, 0, 65535)];
            const int b = bit_depth_16_to_8[std::clamp(e->blue, 0, 65535)];
            // A probe press adds a point when Shift is down or there is no histogram; otherwise it
            // marks the level in the histogram.
            if (e->shift || is_shift_down() || c->histogram_kind < 0)
                add_huesat_point(c, r, g, b);
            else
            {
                // The level follows the kind of histogram: for (200, 100, 30), kind 0 marks the
                // mean, 110, and kind 1 the largest channel, 200.
                c->probe_level = c->histogram_kind == 0 ? (r + g + b) / 3 : std::max(r, std::max(g, b));
                c->probe_shown = 1;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
        }
        return 0;
    case probe_drag_message:
        // Follows only a press that put up a mark, so dragging after a press that added a point
        // does nothing.
        if (c && wparam && c->probe_shown)
        {
            const probe_event *e = (const probe_event *)wparam;
            const int r = bit_depth_16_to_8[std::clamp(e->red, 0, 65535)];
            const int g = bit_depth_16_to_8[std::clamp(e->green, 0, 65535)];
            const int b = bit_depth_16_to_8[std::clamp(e->blue, 0, 65535)];
            c->probe_level = c->histogram_kind == 0 ? (r + g + b) / 3 : std::max(r, std::max(g, b));
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case probe_up_message:
        if (c && c->probe_shown)
        {
            // The level returns to -1 along with the flag, the same state as after creation.
            c->probe_shown = 0;
            c->probe_level = -1;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

// The square size is provisional; WM_CREATE keeps the width and replaces the height with what the
// layout needs. A null record is refused because WM_CREATE copies from it.
HWND create_huesat_control(int x, int y, const char16_t *title, HWND parent, int id, const huesat_points *points)
{
    if (!points)
        return nullptr;
    if (register_window_class(
            {.name = huesat_class, .proc = huesat_proc, .style = CS_DBLCLKS, .background = GRAY_BRUSH}))
        return nullptr;
    ui_font font;
    init_ui_font(parent, &font);
    const int size = font.wide_field_width;
    delete_gdi_object(&font.font);
    return CreateWindowExW(0, huesat_class, title ? title : u"", WS_CHILD | WS_VISIBLE, x, y, size, size, parent,
                           (HMENU)(intptr_t)id, GetModuleHandleW(nullptr), (void *)points);
}

huesat_control *get_huesat_control_state(HWND control)
{
    return get_window_state<huesat_control>(control, huesat_class);
}

// Copies the whole record, including a selection or drag position the parent has not been told of
// yet. With a null argument or no control the output is left untouched.
void get_huesat_points(HWND control, huesat_points *points)
{
    huesat_control *c = get_huesat_control_state(control);
    if (!c || !points)
        return;
    *points = c->points;
    InvalidateRect(control, nullptr, FALSE);
}

// Refuses a count outside 0..256 and clears a selection past the end. The table is only marked
// stale, so several calls in a row cost one rebuild at the next get_huesat_table. The parent is
// not notified.
void set_huesat_points(HWND control, const huesat_points *points)
{
    huesat_control *c = get_huesat_control_state(control);
    if (!c || !points || points->count < 0 || points->count > 256)
        return;
    c->points = *points;
    if (c->points.selected >= c->points.count)
        c->points.selected = -1;
    c->table_stale = 1;
    show_huesat_selection(c);
    InvalidateRect(control, nullptr, FALSE);
}

void set_huesat_probe_active(HWND control, bool on)
{
    huesat_control *c = get_huesat_control_state(control);
    if (!c)
        return;
    if (on)
        take_huesat_probe(c);
    else
        clear_overlay();
}

// The image is read during the call and its pointer is not kept, so it has to be set again when
// the picture changes. Grey and other types get a plain histogram; 24- and 48-bit colour gets one
// of the largest channel plus a hue table.
void set_huesat_histogram_image(HWND control, const pixel_buffer *image)
{
    huesat_control *c = get_huesat_control_state(control);
    if (!c || !image || !image->rows)
        return;
    constexpr int samples = 1000000;
    if (image->type != pixel_type_rgb24 && image->type != pixel_type_rgb48)
    {
        c->histogram_kind = 0;
        compute_gray_histogram(image, &c->histogram, samples, true);
    }
    else
    {
        // Allocated at the first colour image and reused until the window is destroyed. If memory
        // runs out, the kind falls back to 0 and the bars are drawn without hues.
        if (!c->hue_rows)
            c->hue_rows = (color_histogram_row *)std::calloc(256, sizeof(color_histogram_row));
        compute_value_histogram(image, &c->histogram, samples, true);
        c->histogram_kind = c->hue_rows ? 1 : 0;
        if (c->hue_rows)
            compute_hsv_value_hue_table(image, c->hue_rows, samples);
    }
    InvalidateRect(control, nullptr, FALSE);
}

// Brings a stale table up to date before handing it out, so callers need not know about pending
// changes. The control owns the table, which lasts until the window is destroyed; the result is
// null without a control or when memory runs out.
int16_t *const *get_huesat_table(HWND control)
{
    huesat_control *c = get_huesat_control_state(control);
    if (!c)
        return nullptr;
    if (c->table_stale || !c->evaluator)
        rebuild_huesat_table(c);
    return c->evaluator ? c->evaluator->table : nullptr;
}

// Painting and hit testing both go through here, so a marker is hit where it is drawn. k must be a
// valid point index; it is not checked.
POINT get_huesat_marker_point(const huesat_control *c, int k)
{
    const RECT &w = c->wheel_rect;
    int px = 0, py = 0;
    get_huesat_marker_position(c->points.color[k][0], c->points.color[k][1], c->points.color[k][2], w.left, w.top,
                               w.right, c->zoom, c->center_x, c->center_y, &px, &py);
    return POINT{px, py};
}
