/*
 * Lets the user edit a set of selective-colour control points on a hue and saturation wheel,
 * working on a private copy of the caller's record. Mouse, menu, slider and probe input reaches
 * the window procedure, which changes that copy, marks the correction tables stale, repaints, and
 * sends the parent a message; the parent then fetches the record. Markers are drawn in XOR over a
 * cached wheel bitmap, so a drag moves them without rendering the wheel again. The pane either
 * hosts its controls itself or, inside the larger window, creates them as the parent's children
 * and relies on the parent to hand their messages back. Layout must run before the wheel is
 * rendered or the selection shown, because both read the rectangles it sets.
 */
#include "transformations/color/selective_color_pane.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "color/color_convert.h"
#include "controls/control_messages.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/huesat_wheel.h"
#include "controls/marker_drawing.h"
#include "controls/opponent_plane.h"
#include "controls/slider.h"
#include "controls/ui_font.h"
#include "display/palette.h"
#include "foundation/format_text.h"
#include "foundation/window_drawing.h"
#include "framework/probe.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "foundation/pixel_math.h"
#include "foundation/window_class.h"
#include "image/buffer_drawing.h"
#include "platform/win/win.h"

namespace
{

const char16_t pane_class[] = u"selective color correct";
constexpr int settings_bar_id = 100;
constexpr int help_bar_id = 101;
constexpr int affected_box_id = 105;

// The ids of the controls the pane keeps: its own in a tab, the window's where the window holds
// them.  The scroll bars are the pane's own in either.
struct pane_control_ids
{
    // Both tables below fill these by position, so a new field needs a value at the same place in
    // each.
    int zoom, mode, modified, readout, horizontal, vertical, brightness_label, brightness_slider, weight_label,
        weight_slider;
};
constexpr pane_control_ids tab_ids = {102, 103, 104, 112, 110, 111, 106, 107, 108, 109};
// Numbers overlap with the tab's: 103 is the drag-mode bar there and the brightness label here.
// Handlers therefore compare against the pane's own ids, not against bare numbers.
constexpr pane_control_ids window_ids = {107, 108, 101, 112, 110, 111, 103, 104, 105, 106};
// Menu commands must be nonzero, since TrackPopupMenu returns 0 when the menu is dismissed.
constexpr int command_reset_color = 300;
constexpr int command_reset_brightness = 301;
constexpr int command_reset_weight = 302;
constexpr int command_reset_point = 303;
constexpr int command_remove = 304;
constexpr int command_add = 305;
constexpr int command_reset_all = 310;
constexpr int command_preserve_black_white = 311;
constexpr int command_preserve_black = 312;
constexpr int command_hsv = 313;
constexpr int command_hsl = 314;
// The probe entries take consecutive ids, and the size index is the command less this base: 317
// means index 2, the 5x5 probe.
constexpr int command_probe_size = 315; // .. 319
constexpr int pane_help_topic = 450;

// The state of one pane, created in WM_CREATE and deleted in WM_DESTROY. Mouse handling, menus and
// drawing all work on it, and rectangles and points are in the pane's client coordinates unless
// noted.
struct selective_pane
{
    int32_t id;
    HWND parent, window;
    ui_font font;
    std::unique_ptr<selective_color_settings> settings;
    // Kept square by the layout, which is why the wheel functions get its left, top and right but
    // not its bottom.
    RECT plot;
    // The zoom runs 1 to 4. The centre is the opponent-plane position in the middle of the plot,
    // held within -255..255, and is 0, 0 at zoom 1.
    int32_t zoom, center_x, center_y;
    int32_t drag;    // 0 none, k + 1 the target of k, ~k its source
    int32_t hs_mode; // a drag changes 0 hue and saturation, 1 hue only, 2 saturation only
    int32_t probe_size;
    bool show_modified;
    // Where the right click fell, kept because the pointer has moved on by the time "Add New
    // Control Point" is chosen.
    POINT menu_at;
    RECT palette_rect;
    // The plain wheel, its mask (255 where a colour exists, 0 outside), and the copy that the
    // correction is applied to.
    pixel_buffer wheel, wheel_mask, modified_wheel;
    // Only for drawing the modified wheel; the pane processes no image.
    selective_correction_state tables;
    // Set once the tables could not be allocated, so that later renders don't try again; the
    // modified wheel then stays a copy of the plain one.
    bool tables_failed;
    HWND brightness_label, brightness_slider, weight_label, weight_slider;
    HWND settings_bar, help_bar, zoom_bar, mode_bar, modified_box, affected_box, hscroll, vscroll;
    // In the Selective Color window: the window has the Settings, Help and point check boxes,
    // and the pane shows the readout line.  There the pane's controls are the window's own
    // children, which pass their messages on to the pane; the pane's layout starts at origin in
    // the window, and the pane itself holds only the plot, its scroll bars and the palette.
    bool in_window;
    // Which of the two id tables this pane uses, fixed at creation.
    pane_control_ids ids;
    // Stays 0, 0 in a tab, so the same layout code serves both hosts.
    POINT origin;
    // Null in a tab; the readout code tests it before doing anything.
    HWND readout;
    // Where the last drag ended: the readout stays clear until the pointer moves on.
    POINT drag_end;
};

// Passed through CreateWindowExW to WM_CREATE. It lives on the creator's stack, so nothing may
// keep a pointer to it afterwards.
struct pane_create_params
{
    const selective_color_settings *record;
    bool in_window;
};

// Makes this pane the receiver of probed colours, with its own probe size. A press in the pane, a
// press on its non-client area and activation by the parent all come here.
void take_pane_probe(selective_pane *p)
{
    set_probe_owner(p->window, p->probe_size, 2);
}

void change_pane_probe_size(selective_pane *p, int32_t size)
{
    p->probe_size = std::clamp(size, 0, 4);
    // Another control may hold the probe now: it keeps its own size.
    if (is_probe_owner(p->window))
        set_probe_size(p->probe_size);
}

// Sent synchronously, so the record must be complete before the call. A selection_only of 1 means
// just the selected point changed; 0 covers every other edit, including the affected-region
// switch.
void notify_pane(selective_pane *p, LPARAM selection_only = 0)
{
    SendMessageW(p->parent, selective_color_changed_message, WPARAM(p->id), selection_only);
}

// The wheel after the points' correction, for "Show Modified Color Wheel": the tables are the
// pane's own and rebuilt only when the points changed.
void render_modified_wheel(selective_pane *p)
{
    // The copy is part of the condition and runs only when the first two tests pass. Copying
    // before the tables are needed leaves a usable picture if their allocation fails.
    if (!p->show_modified || !has_pixels(&p->wheel) || copy_pixel_buffer(&p->wheel, &p->modified_wheel))
        return;
    selective_correction_state &t = p->tables;
    // The record is allocated once and later overwritten in place, so this pointer holds for the
    // pane's life.
    t.settings = p->settings.get();
    if (!t.move_table && !p->tables_failed)
    {
        init_brightness_factors(&t);
        p->tables_failed = alloc_selective_tables(&t);
    }
    if (!t.move_table)
        return;
    // The tables are built from these coordinates, so stale ones have to be recomputed first.
    if (t.tables_stale)
        compute_point_coordinates(&t);
    build_correction_tables(&t);
    const selective_color_settings &s = *p->settings;
    for (int32_t i = 0; i < p->wheel.height; i++)
    {
        // Pixels outside the colour hexagon keep their grey. Rows are stored blue, green, red, so
        // the channels are swapped on the way in and again on the way out.
        const uint8_t *mask = p->wheel_mask.rows[i];
        uint8_t *px = p->modified_wheel.rows[i];
        for (int32_t j = 0; j < p->wheel.width; j++, px += 3)
            if (mask[j])
            {
                int r, g, b;
                correct_pixel8(&t, px[2], px[1], px[0], &r, &g, &b, s.nonlinear, s.colorspace);
                px[0] = uint8_t(b), px[1] = uint8_t(g), px[2] = uint8_t(r);
            }
    }
}

// The points changed: the tables wait for the next modified wheel.
void selective_color_pane_points_changed(selective_pane *p)
{
    // Every edit of the points or of the correction options has to end here, or the modified wheel
    // goes on showing the old correction. It renders only; callers invalidate the window and
    // notify the parent themselves.
    p->tables.tables_stale = 1;
    p->tables.affected_stale = 1;
    render_modified_wheel(p);
}

// The wheel at full colour: white at the centre, grey outside what a colour can reach.
void render_pane_wheel(selective_pane *p)
{
    // The size, zoom or centre may have changed, so both bitmaps are made anew. Painting checks
    // for rows and skips a wheel that could not be allocated.
    free_pixel_buffer(&p->wheel);
    free_pixel_buffer(&p->wheel_mask);
    const int size = p->plot.right - p->plot.left;
    if (size < 2 || alloc_pixel_buffer(&p->wheel, pixel_type_rgb24, size, size, 100.0) ||
        alloc_pixel_buffer(&p->wheel_mask, pixel_type_gray8, size, size, 100.0))
        return;
    for (int i = 0; i < size; i++)
    {
        uint8_t *out = p->wheel.rows[i];
        uint8_t *mask = p->wheel_mask.rows[i];
        for (int j = 0; j < size; j++, out += 3)
        {
            int x, y, r, g, b;
            get_huesat_wheel_point(i, j, size, p->zoom, p->center_x, p->center_y, &x, &y);
            // A positive result means the position has no matching colour; the mask records that
            // for the modified wheel.
            const bool outside = opponent_to_rgb(x, y, &r, &g, &b) > 0;
            if (outside)
                r = g = b = 64;
            mask[j] = outside ? 0 : 255;
            out[0] = uint8_t(b), out[1] = uint8_t(g), out[2] = uint8_t(r);
        }
    }
    convert_to_monitor_space(&p->wheel);
    // The modified wheel is a copy of this one and would otherwise show the previous zoom or
    // centre.
    render_modified_wheel(p);
}

POINT pane_position(const selective_pane *p, const int32_t *rgb)
{
    int x, y;
    get_huesat_marker_position(rgb[0], rgb[1], rgb[2], p->plot.left, p->plot.top, p->plot.right, p->zoom, p->center_x,
                               p->center_y, &x, &y);
    return {x, y};
}

// The markers are erased by drawing them again in XOR, changed, and drawn anew: the wheel
// under them is not repainted.
void draw_pane_points(selective_pane *p, HDC dc);

// Runs a change between two XOR drawings: the first removes the markers as they stand, the second
// draws the new state. The change must therefore happen inside the callback, because a marker
// altered beforehand would be "erased" at the wrong place. Without a device context the change is
// still made, just not drawn.
template<typename Change>
void redraw_pane_points(selective_pane *p, Change change)
{
    HDC dc = GetDC(p->window);
    if (dc)
        draw_pane_points(p, dc);
    change();
    if (dc)
    {
        draw_pane_points(p, dc);
        ReleaseDC(p->window, dc);
    }
}

// "Hue: ..., Sat: ..." of the colour under the pointer; empty outside the hexagon.
void show_pane_readout(selective_pane *p, int mx, int my)
{
    // A mouse move can arrive at the very spot where a drag was released, and would refill the
    // line that the release has just cleared.
    const POINT at{mx, my};
    if (!p->readout || (at.x == p->drag_end.x && at.y == p->drag_end.y))
        return;
    // Once the pointer has moved, the remembered spot is dropped, so coming back to it later shows
    // the colour again.
    p->drag_end = {-32768, -32768};
    char16_t text[64] = u"";
    int r, g, b;
    if (PtInRect(&p->plot, at) &&
        get_huesat_color_at(mx, my, p->plot.left, p->plot.top, p->plot.right, p->zoom, p->center_x, p->center_y, &r,
                            &g, &b) == 0)
    {
        // Hue and saturation come on a scale of 4096, so dividing by 40.96 gives percent: 2048
        // reads as 50.
        int h, sat, v;
        convert_rgb8_to_hsv12(r, g, b, &h, &sat, &v);
        format_text(text, 64, u"Hue: %1f%%, Sat: %1f%%", h / 40.96, sat / 40.96);
    }
    // The text is set only when it differs, which spares a repaint on each mouse move. The
    // comparison covers all 64 units, so both arrays start filled with zeros.
    char16_t shown[64] = u"";
    GetWindowTextW(p->readout, shown, 64);
    if (std::char_traits<char16_t>::compare(shown, text, 64) != 0)
        SetWindowTextW(p->readout, text);
}

// Down to the palette; in a tab the pane also keeps the room of the point's sliders under it.
int pane_height(const selective_pane *p)
{
    if (p->in_window)
        return p->palette_rect.bottom;
    // Four rows for two labels and two sliders, with a spacing above, between the pairs and below.
    // This has to agree with the positions at the end of layout_pane.
    return p->palette_rect.bottom + 3 * p->font.spacing + 4 * p->font.line_height;
}

// Brings the controls in line with the selected point: hides them when none is selected, otherwise
// rewrites the labels and slider positions. It changes no setting and tells nobody, so it can
// follow any edit.
void show_pane_selection(selective_pane *p)
{
    const int k = p->settings->current;
    const bool shown = k >= 0 && k < p->settings->npts;
    for (HWND w : {p->brightness_label, p->brightness_slider, p->weight_label, p->weight_slider})
        ShowWindow(w, shown ? SW_SHOW : SW_HIDE);
    // A new pane starts with a provisional square size; this gives it the height that its palette
    // and sliders need. The comparison avoids a needless resize on later calls.
    RECT pane{};
    GetClientRect(p->window, &pane);
    if (pane.bottom != pane_height(p))
        SetWindowPos(p->window, nullptr, 0, 0, pane.right, pane_height(p), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Inside the larger window this box is never shown, since that window has its own.
    ShowWindow(p->affected_box, shown && !p->in_window ? SW_SHOW : SW_HIDE);
    SendMessageW(p->affected_box, BM_SETCHECK, p->settings->showaffected ? BST_CHECKED : 0, 0);
    if (!shown)
        return;
    const selective_color_point &pt = p->settings->points[k];
    char16_t text[64];
    // The plus sign is part of the format text, so a change of 0 shows no sign.
    format_text(text, 64, pt.brightness > 0 ? u"Brightness Change: +%2f%%" : u"Brightness Change: %2f%%",
                100 * pt.brightness);
    SetWindowTextW(p->brightness_label, text);
    format_text(text, 64, u"Weight: %2f", pt.weight);
    SetWindowTextW(p->weight_label, text);
    // Maps -1..1 to slider positions 0..10008 with no change at 5004; 0.5 gives 7506. pane_slider
    // reverses this and must use the same constants.
    set_slider_values(p->brightness_slider, round_to_int(5004 + pt.brightness * 5004), -1);
    set_slider_values(p->weight_slider, huesat_weight_to_slider(pt.weight), -1);
}

// Selects point k, or none for -1. The controls are refreshed even if the selection stays, but the
// markers and the parent are touched only on a real change.
void select_pane_point(selective_pane *p, int k)
{
    const bool changed = p->settings->current != k;
    if (changed)
        redraw_pane_points(p, [&] { p->settings->current = k; });
    show_pane_selection(p);
    if (changed)
        notify_pane(p, 1);
}

// Scales a colour so that its largest channel is 255, rounding down: 100, 50, 0 becomes 255, 127,
// 0. Black has no hue to keep and becomes white, which also avoids dividing by zero.
void full_brightness(int r, int g, int b, int32_t *out)
{
    const int m = std::max({r, g, b});
    out[0] = m ? r * 255 / m : 255, out[1] = m ? g * 255 / m : 255, out[2] = m ? b * 255 / m : 255;
}

// Appends a point that starts with its target on its source, so it holds its colour in place until
// it is dragged. At the maximum count the request is dropped silently.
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
    // The count is raised before the call begins, so the new index is already valid when the
    // sliders are shown. The XOR erase then also draws a marker that was not on screen yet; the
    // full repaint below settles that.
    select_pane_point(p, s.npts++);
    selective_color_pane_points_changed(p);
    InvalidateRect(p->window, nullptr, FALSE);
    notify_pane(p);
}

void remove_pane_point(selective_pane *p, int k)
{
    selective_color_settings &s = *p->settings;
    if (k < 0 || k >= s.npts)
        return;
    // Deselecting comes first, while the indices still match the markers on screen. Removing point
    // 1 of 5 then moves points 2 to 4 down to 1 to 3, and a selection kept across that would name
    // a different point or none.
    select_pane_point(p, -1);
    std::copy(s.points + k + 1, s.points + s.npts, s.points + k);
    s.npts--;
    selective_color_pane_points_changed(p);
    InvalidateRect(p->window, nullptr, FALSE);
    notify_pane(p);
}

// The point end under the mouse: k + 1 a target, ~k a source, 0 nothing; the selected point
// first.
int hit_pane_point(const selective_pane *p, int mx, int my)
{
    // The hit area is a square that grows with the font: a text height of 16 gives 6 pixels each
    // way, and it is at least 3.
    const int radius = std::max(3, p->font.text_height * 3 / 8);
    const selective_color_settings &s = *p->settings;
    auto near = [&](const int32_t *rgb)
    {
        const POINT at = pane_position(p, rgb);
        return std::abs(at.x - mx) <= radius && std::abs(at.y - my) <= radius;
    };
    // The first pass tries only the selected point and the second only the others, so the selected
    // point wins where markers overlap.
    for (int pass = 0; pass < 2; pass++)
        for (int k = 0; k < s.npts; k++)
        {
            if ((pass == 0) != (k == s.current))
                continue;
            // The target is tested before the source. On a new point, where the two coincide, a
            // drag thus pulls the target away and leaves the source.
            if (near(s.points[k].target))
                return k + 1;
            if (near(s.points[k].source))
                return ~k;
        }
    return 0;
}

// Turns a hit into a point index: for point 2 the target is 3 and the source is -3, and both give
// 2. Callers rule out 0 first, since it would give -1.
int pane_point_of(int hit)
{
    return hit > 0 ? hit - 1 : ~hit;
}

// A palette swatch: a new point of its colour, or with Shift the selected point's target.
void press_palette(selective_pane *p, int mx, bool shift)
{
    const RECT &t = p->palette_rect;
    const int s = p->font.spacing;
    // Inverts the swatch layout in draw_pane_palette: 45 pixels into an inner width of 220 is 45 *
    // 11 / 220 = swatch 2. The clamp assigns presses in the side margins to the end swatches, and
    // the minimum of 1 guards the division.
    const int swatch = std::clamp(int((mx - t.left - s) * 11 / std::max<LONG>(1, t.right - t.left - 2 * s)), 0, 10);
    int r, g, b;
    get_palette_color(swatch, &r, &g, &b);
    selective_color_settings &settings = *p->settings;
    // With Shift but no selected point there is no target to set, so the press adds a point as
    // usual.
    if (shift && settings.current >= 0 && settings.current < settings.npts)
    {
        full_brightness(r, g, b, settings.points[settings.current].target);
        selective_color_pane_points_changed(p);
        InvalidateRect(p->window, nullptr, FALSE);
        notify_pane(p);
        return;
    }
    add_pane_point(p, r, g, b);
}

// Sorts out a left press: palette first, then Shift to add a point, Ctrl to remove the one hit,
// and otherwise select or start dragging. The parent hears of the click before anything changes.
void press_pane(selective_pane *p, int mx, int my, bool shift, bool ctrl)
{
    SendMessageW(p->parent, control_clicked_message, WPARAM(p->id), 0);
    take_pane_probe(p);
    const POINT at{mx, my};
    if (PtInRect(&p->palette_rect, at))
    {
        press_palette(p, mx, shift);
        return;
    }
    // Markers at the rim reach beyond the plot, so a small border counts as plot. Presses farther
    // out leave the selection alone.
    RECT grown = p->plot;
    InflateRect(&grown, p->font.small_spacing + 1, p->font.small_spacing + 1);
    if (!PtInRect(&grown, at))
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
    // Only a point that is already selected can be dragged, so the press that selects one never
    // moves it. Capture keeps the moves coming when the pointer leaves the pane.
    if (k == p->settings->current)
    {
        p->drag = hit;
        SetCapture(p->window);
    }
    else
        select_pane_point(p, k);
}

// Moves the dragged end to the colour under the pointer. Only the markers are redrawn here;
// rebuilding the tables, rendering the modified wheel and notifying the parent wait for the
// release.
void drag_pane(selective_pane *p, int mx, int my)
{
    int r, g, b;
    get_huesat_color_at(mx, my, p->plot.left, p->plot.top, p->plot.right, p->zoom, p->center_x, p->center_y, &r, &g,
                        &b);
    selective_color_point &pt = p->settings->points[pane_point_of(p->drag)];
    int32_t *end = p->drag > 0 ? pt.target : pt.source;
    if (p->hs_mode != 0)
    {
        // One of hue and saturation follows the mouse, the other stays the end's own.
        int h_new, s_new, v, h_old, s_old;
        convert_rgb8_to_hsv12(r, g, b, &h_new, &s_new, &v);
        convert_rgb8_to_hsv12(end[0], end[1], end[2], &h_old, &s_old, &v);
        // Full value (4096) is used because point colours are kept at full brightness anyway.
        if (p->hs_mode == 1)
            convert_hsv12_to_rgb8(h_new, s_old, 4096, &r, &g, &b);
        else
            convert_hsv12_to_rgb8(h_old, s_new, 4096, &r, &g, &b);
    }
    // The new colour is stored inside the callback, so that the old marker is erased at its old
    // place.
    redraw_pane_points(p, [&] { full_brightness(r, g, b, end); });
    p->tables.tables_stale = 1;
}

// Ends a drag and publishes its result once. A release with no drag running only gives back a
// capture that the pane may still hold.
void release_pane(selective_pane *p, int mx, int my)
{
    if (!p->drag)
    {
        if (GetCapture() == p->window)
            ReleaseCapture();
        return;
    }
    p->drag = 0;
    if (p->readout)
    {
        p->drag_end = {mx, my};
        SetWindowTextW(p->readout, u"");
    }
    if (GetCapture() == p->window)
        ReleaseCapture();
    selective_color_pane_points_changed(p);
    // Only the modified wheel shows the drag's new tables.
    if (p->show_modified)
        InvalidateRect(p->window, nullptr, FALSE);
    notify_pane(p);
}

// The zoom buttons that can act, and the scroll bars from zoom 2 on.
void show_zoom_state(selective_pane *p)
{
    set_image_bar_button_disabled(p->zoom_bar, 0, p->zoom >= 4);
    set_image_bar_button_disabled(p->zoom_bar, 1, p->zoom <= 1);
    // Steps shrink with the zoom, so a page covers a similar distance on screen: 64 plane units at
    // zoom 2, 32 at zoom 4.
    const int step_page = std::max(1, 128 / p->zoom);
    for (HWND bar : {p->hscroll, p->vscroll})
    {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = -255, info.nMax = 255, info.nPage = UINT(step_page);
        // The plane's y grows upwards and a scroll bar's position grows downwards, hence the minus
        // sign here and in scroll_pane.
        info.nPos = bar == p->hscroll ? p->center_x : -p->center_y;
        SetScrollInfo(bar, SB_CTL, &info, TRUE);
        ShowWindow(bar, p->zoom > 1 ? SW_SHOW : SW_HIDE);
    }
}

// Moves the centre along one axis and renders the wheel again, as the bitmap holds only the
// visible part of the plane.
void scroll_pane(selective_pane *p, HWND bar, int code, int thumb)
{
    const bool horizontal = bar == p->hscroll;
    int pos = horizontal ? p->center_x : -p->center_y;
    switch (code)
    {
    case SB_LINEUP: pos -= 32 / p->zoom; break;
    case SB_LINEDOWN: pos += 32 / p->zoom; break;
    case SB_PAGEUP: pos -= 128 / p->zoom; break;
    case SB_PAGEDOWN: pos += 128 / p->zoom; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: pos = thumb; break;
    case SB_TOP: pos = -255; break;
    case SB_BOTTOM: pos = 255; break;
    // Other codes, such as the one that ends a scroll, move nothing and need no new render.
    default: return;
    }
    pos = std::clamp(pos, -255, 255);
    if (horizontal)
        p->center_x = pos;
    else
        p->center_y = -pos;
    SetScrollPos(bar, SB_CTL, pos, TRUE);
    render_pane_wheel(p);
    InvalidateRect(p->window, nullptr, FALSE);
}

void zoom_pane(selective_pane *p, bool in)
{
    if (in ? p->zoom >= 4 : p->zoom <= 1)
        return;
    p->zoom += in ? 1 : -1;
    // At zoom 1 the scroll bars are hidden, so a centre left elsewhere could not be brought back
    // by hand.
    if (p->zoom == 1)
        p->center_x = p->center_y = 0;
    else if (in && p->settings->current >= 0 && p->settings->current < p->settings->npts)
    {
        const int32_t *c = p->settings->points[p->settings->current].source;
        // Puts the selected source in the middle when zooming in; zooming out keeps the centre.
        // The x axis is scaled by 3547 / 4096, about 0.866, with 2048 added for rounding: pure
        // green gives x = 221 and y = -127.
        p->center_x = ((c[1] - c[2]) * 3547 + 2048) / 4096;
        p->center_y = c[0] - (c[1] + c[2]) / 2;
    }
    show_zoom_state(p);
    render_pane_wheel(p);
    InvalidateRect(p->window, nullptr, FALSE);
}

void run_pane_command(selective_pane *p, int command)
{
    selective_color_settings &s = *p->settings;
    const int k = s.current;
    // Adding needs no selection and so comes before the range test; the other commands act on the
    // point that the right click selected.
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
    // Returns at once because remove_pane_point refreshes and notifies itself, and pt no longer
    // names the same point afterwards.
    case command_remove: remove_pane_point(p, k); return;
    default: return;
    }
    show_pane_selection(p);
    selective_color_pane_points_changed(p);
    InvalidateRect(p->window, nullptr, FALSE);
    notify_pane(p);
}

void run_pane_settings(selective_pane *p, int command);

// The pane's Settings menu: Reset All, the black and white handling, the colour space and the
// probe size.
void show_pane_settings(selective_pane *p)
{
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    const selective_color_settings &s = *p->settings;
    AppendMenuW(menu, MF_STRING, command_reset_all, u"Reset All");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (s.nonlinear == 1 ? MF_CHECKED : 0u), command_preserve_black_white,
                u"Preserve Black and White");
    AppendMenuW(menu, MF_STRING | (s.nonlinear == 0 ? MF_CHECKED : 0u), command_preserve_black, u"Preserve Black");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (s.colorspace == 0 ? MF_CHECKED : 0u), command_hsv, u"HSV");
    AppendMenuW(menu, MF_STRING | (s.colorspace == 1 ? MF_CHECKED : 0u), command_hsl, u"HSL");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const char16_t *const probes[] = {u"1x1 Probe", u"3x3 Probe", u"5x5 Probe", u"7x7 Probe", u"9x9 Probe"};
    for (int i = 0; i < 5; i++)
        AppendMenuW(menu, MF_STRING | (p->probe_size == i ? MF_CHECKED : 0u), UINT_PTR(command_probe_size + i),
                    probes[i]);
    RECT r{};
    GetWindowRect(p->settings_bar, &r);
    // A dismissed menu returns 0, which run_pane_settings ignores. The menu is destroyed before
    // the command runs.
    const int command = int(TrackPopupMenu(menu, TPM_RETURNCMD, r.left, r.bottom, 0, p->window, nullptr));
    DestroyMenu(menu);
    run_pane_settings(p, command);
}

// Carries out a choice from the Settings menu. Choices that alter the record share the refresh and
// the notification at the end.
void run_pane_settings(selective_pane *p, int command)
{
    selective_color_settings &s = *p->settings;
    // The probe size belongs to the pane and not to the record, so the parent is not notified.
    if (command >= command_probe_size && command < command_probe_size + 5)
    {
        change_pane_probe_size(p, command - command_probe_size);
        return;
    }
    switch (command)
    {
    case command_reset_all:
        init_selective_color_settings(&s);
        // Reset All also resets the view. The modified wheel is switched off before the render,
        // which then skips the correction.
        p->zoom = 1, p->center_x = p->center_y = 0;
        p->show_modified = false;
        // Setting a check mark by message raises no click notification, so the flag and the box
        // have to be changed together.
        SendMessageW(p->modified_box, BM_SETCHECK, 0, 0);
        show_zoom_state(p);
        render_pane_wheel(p);
        break;
    case command_preserve_black_white: s.nonlinear = 1; break;
    case command_preserve_black: s.nonlinear = 0; break;
    case command_hsv: s.colorspace = 0; break;
    case command_hsl: s.colorspace = 1; break;
    default: return;
    }
    show_pane_selection(p);
    selective_color_pane_points_changed(p);
    InvalidateRect(p->window, nullptr, FALSE);
    notify_pane(p);
}

void right_click_pane(selective_pane *p, int mx, int my)
{
    p->menu_at = {mx, my};
    const int hit = hit_pane_point(p, mx, my);
    // Right-clicking a point selects it, so the menu commands can work on the selection;
    // right-clicking empty space clears it.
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
    // The menu needs screen coordinates, while menu_at holds the same click in pane coordinates
    // for the colour look-up.
    POINT screen;
    GetCursorPos(&screen);
    const int command = int(TrackPopupMenu(menu, TPM_RETURNCMD, screen.x, screen.y, 0, p->window, nullptr));
    DestroyMenu(menu);
    if (command)
        run_pane_command(p, command);
}

// Stores a slider's position in the selected point. During the movement only the controls follow;
// the table rebuild, repaint and notification happen once, on release.
void pane_slider(selective_pane *p, int id, LPARAM packed, bool released)
{
    const int k = p->settings->current;
    if (k < 0 || k >= p->settings->npts)
        return;
    const int v = int(int16_t(LOWORD(packed)));
    selective_color_point &pt = p->settings->points[k];
    // Position 7506 gives (7506 - 5004) / 5004 = 0.5, the inverse of show_pane_selection.
    if (id == p->ids.brightness_slider)
        pt.brightness = std::clamp((v - 5004) / 5004.0, -1.0, 1.0);
    else if (id == p->ids.weight_slider)
        pt.weight = huesat_slider_to_weight(v);
    else
        return;
    show_pane_selection(p);
    if (!released)
        return;
    selective_color_pane_points_changed(p);
    InvalidateRect(p->window, nullptr, FALSE);
    notify_pane(p);
}

// Arrows from each target to its source, heads at the target, and a marker at each source
// (square for the selected point), in XOR so that they show on every colour.
void draw_pane_points(selective_pane *p, HDC dc)
{
    const selective_color_settings &s = *p->settings;
    // The 8-pixel border lets markers on the rim show. Clipping also keeps arrows off the rest of
    // the pane.
    HRGN clip = CreateRectRgn(p->plot.left - 8, p->plot.top - 8, p->plot.right + 8, p->plot.bottom + 8);
    SelectClipRgn(dc, clip);
    // XOR makes a second, identical drawing remove the first, which redraw_pane_points depends on.
    // Anything drawn here must come out the same for the same state.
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
            // The angle points from the target to the source, and the two strokes leave the target
            // about 25 degrees to either side of it.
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
    // The old objects go back first, because a pen still selected into a device context must not
    // be deleted.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    SetROP2(dc, old_mode);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
}

// Eleven palette swatches on a white panel outlined in black, in a dark strip.
void draw_pane_palette(selective_pane *p, HDC dc)
{
    const RECT &t = p->palette_rect;
    if (t.right <= t.left)
        return;
    fill_rect_color(dc, &t, 0x404040);
    const int s = p->font.spacing;
    RECT panel{t.left + s / 2, t.top + s / 2, t.right - s / 2, t.bottom - s / 2};
    draw_frame_rect(dc, &panel, 0xFFFFFF, 0x000000, 1);
    const int width = t.right - t.left - 2 * s;
    for (int k = 0; k < 11; k++)
    {
        int r, g, b;
        get_palette_color(k, &r, &g, &b);
        // Each edge is computed from the whole width, so rounding does not add up: a width of 225
        // puts the edges at 0, 20, 40 and so on to exactly 225. One pixel is taken off each side
        // as a gap.
        RECT swatch{t.left + s + width * k / 11 + 1, t.top + s, t.left + s + width * (k + 1) / 11 - 1, t.bottom - s};
        fill_rect_color(dc, &swatch, RGB(r, g, b));
    }
}

// Repaints in a fixed order: background, wheel, then the XOR markers, which need a fresh wheel
// beneath them, and the palette. BeginPaint clips to the invalid area, so repainting just the
// palette does not XOR the markers a second time.
void paint_pane(selective_pane *p)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(p->window, &ps);
    RECT client;
    GetClientRect(p->window, &client);
    FillRect(dc, &client, HBRUSH(GetStockObject(GRAY_BRUSH)));
    // Falls back to the plain wheel while no modified one has been rendered.
    const pixel_buffer *wheel = p->show_modified && p->modified_wheel.rows ? &p->modified_wheel : &p->wheel;
    if (wheel->rows)
        draw_rgb24_buffer(dc, wheel, p->plot.left, p->plot.top);
    draw_pane_points(p, dc);
    draw_pane_palette(p, dc);
    EndPaint(p->window, &ps);
}

// Places one of the pane's controls at pane coordinates.
void place_pane_control(const selective_pane *p, HWND control, int x, int y, int width, int height)
{
    MoveWindow(control, p->origin.x + x, p->origin.y + y, width, height, TRUE);
}

// Places everything from top to bottom for a given width. y counts from the host's origin, while
// the plot, scroll bars and palette need pane coordinates, so top is subtracted for those.
void layout_pane(selective_pane *p, int width)
{
    const ui_font &f = p->font;
    const int s = f.spacing, l = f.line_height, button = f.button_size;
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    // In the window the zoom and drag-mode bars stand beside its button row.
    int y = p->in_window ? 0 : s, x = s;
    if (!p->in_window)
    {
        for (HWND b : {p->settings_bar, p->help_bar, p->zoom_bar, p->mode_bar})
        {
            RECT r{};
            GetWindowRect(b, &r);
            MoveWindow(b, x, y, r.right - r.left, r.bottom - r.top, TRUE);
            // Each bar keeps the width it was created with; the wider gaps set off the groups
            // after Help and after the zoom buttons.
            x += int(r.right - r.left) + (b == p->help_bar || b == p->zoom_bar ? 2 * s : 0);
        }
        y += button + s;
    }
    place_pane_control(p, p->modified_box, s, y, width - 2 * s, f.control_height);
    y += f.control_height;
    // In the window the point's check boxes are the window's, under the sliders: no row is
    // kept empty here while nothing is selected.
    if (p->in_window)
    {
        place_pane_control(p, p->readout, s, y, width - 2 * s, l);
        y += l + s;
    }
    else
    {
        MoveWindow(p->affected_box, s, y, width - 2 * s, f.control_height, TRUE);
        y += f.control_height + s;
    }
    // In the window the pane starts one spacing above the plot, under the controls above it.
    const int top = p->in_window ? y - s : 0;
    // Leaves room for the vertical scroll bar even while it is hidden, so zooming does not change
    // the plot's size.
    const int size = std::max(16, width - 2 * s - bar);
    p->plot = {s, y - top, s + size, y - top + size};
    MoveWindow(p->vscroll, s + size, y - top, bar, size, TRUE);
    MoveWindow(p->hscroll, s, y - top + size, size, bar, TRUE);
    y += size + bar + s;
    const int strip = std::min(11 * button + 2 * s, width - 2 * s);
    p->palette_rect = {(width - strip) / 2, y - top, (width - strip) / 2 + strip, y - top + button + s};
    // Back from pane to host coordinates, because the sliders below are placed relative to the
    // host.
    y = p->palette_rect.bottom + top + s;
    if (p->in_window)
        SetWindowPos(p->window, nullptr, p->origin.x, p->origin.y + top, width, pane_height(p),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    place_pane_control(p, p->brightness_label, s, y, size, l);
    y += l;
    place_pane_control(p, p->brightness_slider, s, y, size, l);
    y += l + s;
    place_pane_control(p, p->weight_label, s, y, size, l);
    y += l;
    place_pane_control(p, p->weight_slider, s, y, size, l);
}

// Dispatches the pane's messages. Some arrive before WM_CREATE has stored the state or after
// WM_DESTROY has cleared it, so each case that uses p tests it first.
LRESULT pane_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    selective_pane *p = get_window_state<selective_pane>(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const CREATESTRUCTW *cs = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        const auto *params = static_cast<const pane_create_params *>(cs->lpCreateParams);
        p = new (std::nothrow) selective_pane{};
        // Returning -1 makes CreateWindowExW fail. The state is not yet attached to the window at
        // either failure exit, so WM_DESTROY finds nothing to free twice.
        if (!p)
            return -1;
        p->in_window = params->in_window;
        p->ids = p->in_window ? window_ids : tab_ids;
        // The creation position becomes the origin for the controls placed in the parent;
        // layout_pane then moves the pane itself down below the readout.
        if (p->in_window)
            p->origin = {cs->x, cs->y};
        p->drag_end = {-32768, -32768};
        // A private copy, so the caller's record need not outlive the call.
        p->settings.reset(new (std::nothrow) selective_color_settings(*params->record));
        if (!p->settings)
        {
            delete p;
            return -1;
        }
        p->window = hwnd;
        p->parent = GetParent(hwnd);
        // For a child window the menu field carries the control id, which goes out with each
        // notification.
        p->id = int32_t(intptr_t(cs->hMenu));
        p->zoom = 1;
        init_ui_font(hwnd, &p->font);
        set_window_state(hwnd, p);
        const pane_control_ids &ids = p->ids;
        HWND host = p->in_window ? p->parent : hwnd;
        p->brightness_label = CreateWindowExW(0, u"static", u"", WS_CHILD, 0, 0, 1, 1, host,
                                              HMENU(intptr_t(ids.brightness_label)), nullptr, nullptr);
        p->weight_label = CreateWindowExW(0, u"static", u"", WS_CHILD, 0, 0, 1, 1, host,
                                          HMENU(intptr_t(ids.weight_label)), nullptr, nullptr);
        for (HWND label : {p->brightness_label, p->weight_label})
            SendMessageW(label, WM_SETFONT, WPARAM(p->font.font), FALSE);
        p->brightness_slider = create_slider(0, 0, 100, host, ids.brightness_slider);
        p->weight_slider = create_slider(0, 0, 100, host, ids.weight_slider);
        const int button = p->font.button_size;
        if (!p->in_window)
        {
            const char16_t *settings_names[] = {u"Settings.bmp"}, *settings_tips[] = {u"Settings"};
            p->settings_bar = create_image_bar(0, 0, image_bar_plain, button, 1, 1, settings_names, settings_tips, hwnd,
                                               settings_bar_id);
            const char16_t *help_names[] = {u"Help.bmp"}, *help_tips[] = {u"Help"};
            p->help_bar =
                create_image_bar(0, 0, image_bar_plain, button, 1, 1, help_names, help_tips, hwnd, help_bar_id);
        }
        else
        {
            p->readout = CreateWindowExW(0, u"static", u"", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 1, 1, host,
                                         HMENU(intptr_t(ids.readout)), nullptr, nullptr);
            SendMessageW(p->readout, WM_SETFONT, WPARAM(p->font.font), FALSE);
        }
        const char16_t *zoom_names[] = {u"Plus.bmp", u"Minus.bmp"}, *zoom_tips[] = {u"Zoom In", u"Zoom Out"};
        p->zoom_bar = create_image_bar(0, 0, image_bar_push, button, 2, 1, zoom_names, zoom_tips, host, ids.zoom);
        const char16_t *mode_names[] = {u"HS.bmp", u"H.bmp", u"S.bmp"};
        const char16_t *mode_tips[] = {u"Adjust Hue and Saturation", u"Adjust Hue Only", u"Adjust Saturation Only"};
        p->mode_bar = create_image_bar(0, 0, image_bar_radio, button, 3, 1, mode_names, mode_tips, host, ids.mode);
        select_image_bar_button(p->mode_bar, 0);
        p->modified_box =
            CreateWindowExW(0, u"button", u"Show Modified Color Wheel", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0,
                            1, 1, host, HMENU(intptr_t(ids.modified)), nullptr, nullptr);
        p->affected_box = CreateWindowExW(0, u"button", u"Show Affected Region", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 1,
                                          1, hwnd, HMENU(intptr_t(affected_box_id)), nullptr, nullptr);
        for (HWND box : {p->modified_box, p->affected_box})
            SendMessageW(box, WM_SETFONT, WPARAM(p->font.font), FALSE);
        p->hscroll = CreateWindowExW(0, u"scrollbar", u"", WS_CHILD | SBS_HORZ, 0, 0, 1, 1, hwnd,
                                     HMENU(intptr_t(ids.horizontal)), nullptr, nullptr);
        p->vscroll = CreateWindowExW(0, u"scrollbar", u"", WS_CHILD | SBS_VERT, 0, 0, 1, 1, hwnd,
                                     HMENU(intptr_t(ids.vertical)), nullptr, nullptr);
        p->probe_size = 1;
        add_palette_listener(hwnd);
        RECT rc;
        GetClientRect(hwnd, &rc);
        // The order matters: the layout sets the plot that the wheel is rendered for and the
        // palette rectangle that decides the pane's height.
        layout_pane(p, rc.right);
        render_pane_wheel(p);
        show_zoom_state(p);
        show_pane_selection(p);
        return 0;
    }
    case WM_DESTROY:
        if (p)
        {
            if (GetCapture() == hwnd)
                ReleaseCapture();
            remove_palette_listener(hwnd);
            // These controls are the parent's children, so destroying the pane does not take them
            // along. If the parent itself is closing, some may already be gone, hence the IsWindow
            // test.
            if (p->in_window)
                for (HWND c : {p->brightness_label, p->brightness_slider, p->weight_label, p->weight_slider, p->readout,
                               p->zoom_bar, p->mode_bar, p->modified_box})
                    if (IsWindow(c))
                        DestroyWindow(c);
            if (is_probe_owner(hwnd))
                release_probe();
            clear_overlay();
            delete_gdi_object(&p->font.font);
            free_pixel_buffer(&p->wheel);
            free_pixel_buffer(&p->wheel_mask);
            free_pixel_buffer(&p->modified_wheel);
            free_selective_tables(&p->tables);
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
    // Painting fills the whole client area, so erasing first would only cause flicker.
    case WM_ERASEBKGND: return 1;
    case WM_CTLCOLORSTATIC:
        // Gives the pane's own labels and check boxes the same grey as its background.
        SetTextColor(HDC(wparam), 0);
        SetBkColor(HDC(wparam), 0x808080);
        return LRESULT(GetStockObject(GRAY_BRUSH));
    case WM_LBUTTONDOWN:
    // The window class asks for double clicks, so the second press of a quick pair arrives as this
    // message. Treating it as a press lets a click that selects be followed at once by a drag.
    case WM_LBUTTONDBLCLK:
        // Coordinates are read as signed 16-bit values, as they turn negative when a captured
        // pointer is left of or above the pane.
        if (p)
            press_pane(p, int16_t(LOWORD(lparam)), int16_t(HIWORD(lparam)), (wparam & MK_SHIFT) != 0,
                       (wparam & MK_CONTROL) != 0);
        return 0;
    case WM_MOUSEMOVE:
        if (p && p->drag)
            drag_pane(p, int16_t(LOWORD(lparam)), int16_t(HIWORD(lparam)));
        if (p)
            show_pane_readout(p, int16_t(LOWORD(lparam)), int16_t(HIWORD(lparam)));
        return 0;
    case WM_LBUTTONUP:
        if (p)
            release_pane(p, int16_t(LOWORD(lparam)), int16_t(HIWORD(lparam)));
        return 0;
    case WM_RBUTTONDOWN:
        if (p)
            right_click_pane(p, int16_t(LOWORD(lparam)), int16_t(HIWORD(lparam)));
        return 0;
    case WM_MOUSEWHEEL:
        if (p)
            zoom_pane(p, int16_t(HIWORD(wparam)) > 0);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (p)
            scroll_pane(p, HWND(lparam), LOWORD(wparam), int16_t(HIWORD(wparam)));
        return 0;
    case image_bar_click_message:
        // lparam is the index of the button. For the zoom bar 0 is Plus; for the mode bar the
        // index is the drag mode itself.
        if (p && int(lparam) >= 0)
        {
            if (wparam == settings_bar_id)
                show_pane_settings(p);
            else if (wparam == help_bar_id)
                show_help_topic(pane_help_topic);
            else if (int(wparam) == p->ids.zoom)
                zoom_pane(p, lparam == 0);
            else if (int(wparam) == p->ids.mode)
                p->hs_mode = int32_t(lparam);
        }
        return 0;
    case WM_COMMAND:
        if (p && HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == p->ids.modified)
        {
            p->show_modified = SendMessageW(p->modified_box, BM_GETCHECK, 0, 0) == BST_CHECKED;
            render_modified_wheel(p);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        else if (p && HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == affected_box_id)
        {
            // This changes what the parent shows and not the correction, so the pane's tables and
            // wheel stay as they are.
            p->settings->showaffected = SendMessageW(p->affected_box, BM_GETCHECK, 0, 0) == BST_CHECKED;
            notify_pane(p);
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        if (p)
            take_pane_probe(p);
        break;
    case activate_control_message:
        if (p)
        {
            take_pane_probe(p);
            set_probe_image(reinterpret_cast<const pixel_buffer *>(lparam));
        }
        return 0;
    case probe_down_message:
        if (p && wparam)
        {
            // A probed colour becomes a new point.
            const auto *e = reinterpret_cast<const probe_event *>(wparam);
            // The channels are clamped to 16 bits before they index the table, so an out-of-range
            // probe value cannot read past its end.
            add_pane_point(p, bit_depth_16_to_8[size_t(std::clamp(e->red, 0, 65535))],
                           bit_depth_16_to_8[size_t(std::clamp(e->green, 0, 65535))],
                           bit_depth_16_to_8[size_t(std::clamp(e->blue, 0, 65535))]);
        }
        return 0;
    // Only the swatches depend on the palette, so the wheel and its markers are left alone.
    case palette_changed_message:
        if (p)
            InvalidateRect(hwnd, &p->palette_rect, FALSE);
        return 0;
    case slider_moved_message:
    case slider_released_message:
        if (p)
            pane_slider(p, int(wparam), lparam, message == slider_released_message);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The exported functions reach the state through this and cope with null, so a call on a pane
// without state does nothing or returns a default.
selective_pane *pane_of(HWND pane)
{
    return get_window_state<selective_pane>(pane, pane_class);
}

} // namespace

// Returns null when the record is null or when the class or the window cannot be created.
HWND create_selective_color_pane(int x, int y, const char16_t *name, HWND parent, int id,
                                 const selective_color_settings *record, bool in_window)
{
    if (!record ||
        register_window_class({.name = pane_class, .proc = pane_proc, .style = CS_DBLCLKS, .background = GRAY_BRUSH}))
        return nullptr;
    // A temporary font just to measure the width. The height passed is provisional, as WM_CREATE
    // sets the real one.
    ui_font font;
    init_ui_font(parent, &font);
    const int size = font.wide_field_width;
    delete_gdi_object(&font.font);
    pane_create_params params{record, in_window};
    return CreateWindowExW(0, pane_class, name ? name : u"", WS_CHILD | WS_VISIBLE, x, y, size, size, parent,
                           HMENU(intptr_t(id)), GetModuleHandleW(nullptr), &params);
}

// For the parent's window procedure: hands on messages from the controls that the pane created in
// the parent, and returns true if the message was the pane's. In a tab it returns false, since the
// controls there report to the pane directly.
bool pass_selective_color_pane_message(HWND pane, UINT message, WPARAM wparam, LPARAM lparam)
{
    const selective_pane *p = pane_of(pane);
    if (!p || !p->in_window)
        return false;
    const pane_control_ids &ids = p->ids;
    bool ours = false;
    switch (message)
    {
    case WM_COMMAND: ours = LOWORD(wparam) == ids.modified; break;
    case image_bar_click_message: ours = int(wparam) == ids.zoom || int(wparam) == ids.mode; break;
    case slider_moved_message:
    case slider_released_message:
        ours = int(wparam) == ids.brightness_slider || int(wparam) == ids.weight_slider;
        break;
    default: break;
    }
    if (ours)
        SendMessageW(pane, message, wparam, lparam);
    return ours;
}

// Leaves both outputs untouched if the handle has no pane state, so callers should set them
// beforehand.
void get_selective_color_pane_view(HWND pane, int32_t *show_modified, int32_t *hs)
{
    if (const selective_pane *p = pane_of(pane))
    {
        *show_modified = p->show_modified ? 1 : 0;
        *hs = p->hs_mode;
    }
}

// Restores the view without notifying the parent. An hs outside 0..2 becomes 0, and the wheel is
// rendered and repainted only if the modified switch really changes.
void set_selective_color_pane_view(HWND pane, int32_t show_modified, int32_t hs)
{
    selective_pane *p = pane_of(pane);
    if (!p)
        return;
    const bool modified = show_modified != 0;
    p->hs_mode = hs >= 0 && hs <= 2 ? hs : 0;
    select_image_bar_button(p->mode_bar, p->hs_mode);
    SendMessageW(p->modified_box, BM_SETCHECK, modified ? BST_CHECKED : 0, 0);
    if (modified == p->show_modified)
        return;
    p->show_modified = modified;
    render_modified_wheel(p);
    InvalidateRect(pane, nullptr, FALSE);
}

void get_selective_color_pane(HWND pane, selective_color_settings *record)
{
    if (selective_pane *p = pane_of(pane))
        *record = *p->settings;
}

// Replaces the whole record and refreshes the display, but sends no notification, so a parent can
// call it while handling one without starting a loop. Zoom and centre are kept.
void set_selective_color_pane(HWND pane, const selective_color_settings *record)
{
    selective_pane *p = pane_of(pane);
    if (!p)
        return;
    *p->settings = *record;
    // A selection past the last point is cleared, which keeps it from naming an entry that is not
    // in use.
    if (p->settings->current >= p->settings->npts)
        p->settings->current = -1;
    show_pane_selection(p);
    selective_color_pane_points_changed(p);
    InvalidateRect(pane, nullptr, FALSE);
}

void set_selective_color_pane_probe_size(HWND pane, int32_t size)
{
    if (selective_pane *p = pane_of(pane))
        change_pane_probe_size(p, size);
}

// Gives a marker's place in pane coordinates: the target for a nonzero end, the source for 0. An
// index out of range gives -1, -1.
POINT get_selective_point_position(HWND pane, int k, int end)
{
    const selective_pane *p = pane_of(pane);
    if (!p || k < 0 || k >= p->settings->npts)
        return {-1, -1};
    return pane_position(p, end ? p->settings->points[k].target : p->settings->points[k].source);
}

// In pane coordinates; empty when the handle has no pane state.
RECT get_selective_palette_rect(HWND pane)
{
    const selective_pane *p = pane_of(pane);
    return p ? p->palette_rect : RECT{};
}
