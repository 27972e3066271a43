// Hotspot: a bright spot or a colour cast is taken out of a round area.  Inside a circle around
// a centre a colour is subtracted, scaled by a strength and by a falloff that is 1 at the
// centre and 0 at the rim: a fixed smooth curve or one drawn by the user.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/float_curve.h"
#include "controls/float_curve_control.h"
#include "controls/marker_drawing.h"
#include "controls/slider.h"
#include "display/pane_hooks.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct hotspot_settings
{
    // Filled by none of the keys below.
    amount_settings amount; // unused: the transformation has no amount
    double radius;          // of the larger side less one, 0..1
    double strength;        // 0..1
    int32_t color[3];       // R, G, B subtracted at full weight
    int32_t shape;          // 0 standard falloff, 1 the curve
    float_curve_record curve;
    double xc; // centre as fractions of width - 1 and height - 1, rows from the bottom
    double yc;
};

// The kernel forms an index as round_to_int(t * 65535) with t below 1, so 0..65535 are the indices
// it can ask for. A smaller table would be read past its end.
constexpr int hotspot_table_size = 65536;

// ---- settings text ---------------------------------------------------------------------------

void set_default_falloff(float_curve_record *curve)
{
    // Weight 1 at the centre, 0 at the rim, with two points of equal height 0.001 apart at each
    // end. The x values ascend. Entries from index 4 on keep what they held, since count rules
    // them out.
    curve->count = 4;
    curve->style = 2;
    const double x[] = {0, 0.001, 0.999, 1}, y[] = {1, 1, 0, 0};
    for (int i = 0; i < 4; i++)
    {
        curve->x[i] = x[i];
        curve->y[i] = y[i];
    }
}

// The reset step of the curve key: a float_curve field has no plain number as a fallback, so its
// default is written by a function that finds the field through the key's offset.
void reset_default_falloff(void *settings, const setting_key &key)
{
    set_default_falloff(key_field<float_curve_record>(settings, key));
}

// The ids of the controls the keys show as (a slider's label is one below it).
constexpr int hotspot_strength_slider_id = 101;
// The labels therefore have the ids 100 and 102, which stand as bare numbers in
// hotspot_wide_controls. If a slider id moves, those must move with it.
constexpr int hotspot_radius_slider_id = 103;
constexpr int shape_list_id = 104;

// The sliders run over 0..1 (100 %); a line may go beyond.
int fraction_to_slider(double value)
{
    // Only the slider's position is clamped, not the setting: a radius of 1.5 read from a line
    // shows at the right end and stays 1.5 until something writes it.
    return clamp_int(round_to_int(value * slider_scale), 0, slider_scale);
}
double fraction_from_slider(int position)
{
    // The cast makes this a floating division. In integers each position short of the right end
    // would give 0.
    return position / double(slider_scale);
}
double hotspot_percent_of(double value)
{
    // For the label alone: a stored strength of 0.1 is shown as 10 %.
    return value * 100;
}

// A centre may lie off the image, and a negative strength adds the colour.  A shape other than
// the curve (1) is the standard falloff.
constexpr setting_key hotspot_keys[] = {
    {.name = u"strength", .kind = key_kind::real, .offset = offsetof(hotspot_settings, strength), .min = -1e9,
     .max = 1e9, .fallback = 0.1, .control = key_control::slider, .control_id = hotspot_strength_slider_id,
     .label = u"Strength: %2f%%", .widest = u"Strength: 100.00%", .to_slider = fraction_to_slider,
     .from_slider = fraction_from_slider, .label_value = hotspot_percent_of},
    {.name = u"radius", .kind = key_kind::real, .offset = offsetof(hotspot_settings, radius), .min = -1e9, .max = 1e9,
     .fallback = 0.2, .control = key_control::slider, .control_id = hotspot_radius_slider_id, .label = u"Radius: %2f%%",
     .widest = u"Radius: 100.00%", .to_slider = fraction_to_slider, .from_slider = fraction_from_slider,
     .label_value = hotspot_percent_of},
    {.name = u"color", .kind = key_kind::color, .offset = offsetof(hotspot_settings, color), .fallback = 0xffffff},
    {.name = u"shape", .kind = key_kind::choice, .offset = offsetof(hotspot_settings, shape), .max = 1,
     .control = key_control::popup, .control_id = shape_list_id,
     .label = u"Shape:\0Standard\0Custom Curve\0\u0001"},
    {.name = u"curve", .kind = key_kind::float_curve, .offset = offsetof(hotspot_settings, curve),
     .reset = reset_default_falloff},
    {.name = u"xc", .kind = key_kind::real, .offset = offsetof(hotspot_settings, xc), .min = -1e9, .max = 1e9,
     .fallback = 0.5},
    {.name = u"yc", .kind = key_kind::real, .offset = offsetof(hotspot_settings, yc), .min = -1e9, .max = 1e9,
     .fallback = 0.5},
};

// ---- preparation -----------------------------------------------------------------------------

struct hotspot_state
{
    // Must start out null, as process_hotspot allocates when it finds null. It is then kept from
    // run to run and released by free_hotspot_state.
    double *falloff; // the curve sampled over 0..1, hotspot_table_size entries
    HWND window;     // the window whose overlay draws the circle; null in a run
    // Set by a press on the centre and cleared by the next button release; mouse moves shift the
    // centre only while it is set.
    uint8_t dragging;
};

// Centre and radius in pixels (row 0 the bottom row).
struct hotspot_circle
{
    // Not rounded to a whole pixel, and outside the image when xc or yc is outside 0..1.
    double cx;
    double cy;
    // Zero or less means an empty circle: the kernel then leaves each row as it was.
    double r;
};

// Both process_hotspot and find_circle_on_pane take the circle from here, so the outline on screen
// matches the area that changes.
hotspot_circle circle_of(const hotspot_settings *s, int32_t width, int32_t height)
{
    // The radius setting spans the circle's diameter, hence the half. For 401 x 201 pixels, a
    // centre of 0.5, 0.5 and a radius of 0.2 this gives cx = 200, cy = 100 and r = 400 * 0.2 * 0.5
    // = 40.
    const int32_t larger = width > height ? width : height;
    return {(width - 1) * s->xc, (height - 1) * s->yc, (larger - 1) * s->radius * 0.5};
}

// ---- row kernel ------------------------------------------------------------------------------

struct hotspot_kernel
{
    // Samples are one or two bytes wide, which the kernel's choice of top relies on.
    // process_hotspot refuses other types before it builds a kernel.
    static constexpr uint32_t types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                      pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);
    hotspot_circle circle;
    const double *falloff; // null: the standard falloff
    double take[3];        // what full weight subtracts from B, G, R (or gray)

    // Works on one row by itself and changes no member, so rows do not depend on one another or on
    // their order.
    template<typename T, int channels, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t y) const
    {
        const double cx = circle.cx, cy = circle.cy, r = circle.r;
        constexpr int top = sizeof(T) == 1 ? 255 : 65535;
        // The copy comes first so that the early return and the skipped pixels leave valid output.
        // It is also what lets process_hotspot declare that every sample is written.
        std::memcpy(out, in, size_t(width) * channels * sizeof(T));
        const double dy = y - cy;
        // Skips rows that miss the circle. It also ends the call for r of 0 or less, so the
        // division by r further down never meets zero.
        if (std::fabs(dy) >= r)
            return;
        for (int32_t x = 0; x < width; x++)
        {
            const double dx = x - cx, d = std::sqrt(dx * dx + dy * dy);
            // Keeps t below 1, and with it the table index within 65535.
            if (d >= r)
                continue;
            const double t = d / r;
            // The polynomial is 2t³ - 3t² + 1: 1 at t = 0, about 0.84 at 0.25, 0.5 at 0.5 and 0 at
            // 1. It is level at both ends, so neither the centre nor the rim shows an edge.
            const double weight = falloff ? falloff[round_to_int(t * 65535)] : (2 * t - 3) * t * t + 1;
            for (int c = 0; c < channels; c++)
                out[channels * x + c] = T(clamp_int(round_to_int(in[channels * x + c] - take[c] * weight), 0, top));
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_hotspot(transformation_run *run)
{
    // Comes before the rest because the kernel exists only for these types.
    if (refuse_input_type(run, hotspot_kernel::types))
        return 1;
    const pixel_buffer *in = run->working_input;
    const auto *s = static_cast<const hotspot_settings *>(run->settings);
    auto *state = static_cast<hotspot_state *>(run->state);
    // The empty braces leave falloff null, which the kernel reads as the standard falloff.
    hotspot_kernel k{};
    k.circle = circle_of(s, in->width, in->height);
    if (s->shape == 1)
    {
        // Allocated at the first run that uses the curve and reused afterwards. When memory runs
        // out the run ends with 1 before a row is touched.
        if (!state->falloff &&
            !(state->falloff = static_cast<double *>(std::malloc(hotspot_table_size * sizeof(double)))))
            return 1;
        // Sampled anew in each run, even into a table that already exists, because the user may
        // have redrawn the curve in between.
        sample_float_curve(&s->curve, state->falloff, hotspot_table_size);
        k.falloff = state->falloff;
    }
    const bool color = in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48;
    const bool wide = in->type == pixel_type_gray16 || in->type == pixel_type_rgb48;
    // The factor 257 stretches 8-bit colour to 16 bits: 255 * 257 = 65535. With colour 255, 128, 0
    // and strength 0.1 on 8-bit colour, take becomes 0 for blue, 12.8 for green and 25.5 for red.
    // Gray ignores the colour and reads take[0] alone.
    for (int c = 0; c < 3; c++)
    {
        // Colour samples are B, G, R; gray takes full scale.
        const double scale = color ? s->color[2 - c] * (wide ? 257.0 : 1.0) : wide ? 65535.0 : 255.0;
        // A negative strength makes this negative, and the kernel's subtraction then adds. That is
        // why the kernel clamps at the top as well as at 0.
        k.take[c] = scale * s->strength;
    }
    return process_rows(run, k, {.neutral = s->radius == 0 || s->strength == 0, .writes_every_sample = true});
}

// Declared ahead because free_hotspot_state has to recognise this function as the current overlay.
bool hotspot_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

// A run has no window in its state, so it frees its table without touching an overlay that a
// window has set.
void free_hotspot_state(transformation_run *run)
{
    auto *state = static_cast<hotspot_state *>(run->state);
    std::free(state->falloff);
    // With null here a second call does no harm, and a later run allocates afresh.
    state->falloff = nullptr;
    // The window goes: its overlay must not outlive it.
    if (state->window && is_current_overlay(hotspot_overlay))
        clear_overlay();
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps hotspot_steps = {
    .command = u"hotspot",
    .title = u"Hotspot",
    .amount_enabled = 0,
    .settings_size = sizeof(hotspot_settings),
    .state_size = sizeof(hotspot_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<hotspot_keys>,
    .parse_keys = parse_schema_keys<hotspot_keys>,
    .process = process_hotspot,
    .free_state = free_hotspot_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int hotspot_curve_id = 105;
constexpr int color_swatch_id = 106;
constexpr int input_pane_mode = 0;
// In window pixels, so the centre is as easy to grab at any zoom.
constexpr int handle_hit_radius = 6;

hotspot_settings *hotspot_settings_of(transformation_window *w)
{
    return static_cast<hotspot_settings *>(w->run.settings);
}

// Where the circle lies on the input side's pane; false when it is not drawn now.
bool find_circle_on_pane(transformation_window *w, int *x, int *y, int *radius, RECT *pane)
{
    image *img = w->run.img;
    const pixel_buffer *in = w->run.working_input;
    // The circle belongs to the input, so it needs the input in view: either side by side, or with
    // the transformation bypassed. The image must also be the current one and its working input
    // must hold pixels.
    if (!img || img != current_image || !in || !has_pixels(in) ||
        (!is_side_by_side_display() && !is_image_bypassed(img)))
        return false;
    // These start as null so that the test after the lookup can tell whether a view was found.
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    get_pane_input_view(img, -1, &shown, &view, &display, nullptr);
    if (!view || !display)
        return false;
    *pane = get_input_side_pane();
    // Uses the size of the working input, the same one process_hotspot uses.
    const hotspot_circle c = circle_of(hotspot_settings_of(w), in->width, in->height);
    int rx = 0, ry = 0;
    map_pane_image_to_window(shown, view, display, pane, c.cx, c.cy, x, y);
    // A second point on the rim, straight to the right of the centre, goes through the same
    // mapping. Its horizontal distance from the centre is the radius at the current zoom.
    map_pane_image_to_window(shown, view, display, pane, c.cx + c.r, c.cy, &rx, &ry);
    *radius = std::abs(rx - *x);
    return true;
}

// Drawn in XOR, so a second drawing erases it.  A paint draws into the frame's paint context
// (what is drawn elsewhere would be painted over); a change between paints into a fresh one.
void draw_hotspot_circle(transformation_window *w, HWND frame, HDC paint_dc = nullptr)
{
    int x = 0, y = 0, radius = 0;
    RECT pane{};
    if ((!frame && !paint_dc) || !find_circle_on_pane(w, &x, &y, &radius, &pane))
        return;
    HDC dc = paint_dc ? paint_dc : GetDC(frame);
    // Keeps the outline of a large or off-centre circle from running over the neighbouring pane.
    HRGN clip = CreateRectRgn(pane.left, pane.top, pane.right, pane.bottom);
    SelectClipRgn(dc, clip);
    // XOR with 128 flips the top bit of each channel, so the line stands out on any colour: 0
    // becomes 128 and 200 becomes 72.
    HPEN pen = CreatePen(PS_SOLID, get_frame_line_width() > 0 ? get_frame_line_width() : 1, RGB(128, 128, 128));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    // The hollow brush leaves the inside alone; a filled ellipse would flip the whole disc.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const int old_mode = SetROP2(dc, R2_XORPEN);
    Ellipse(dc, x - radius, y - radius, x + radius, y + radius);
    draw_marker(dc, x, y, 1, &w->font);
    // The old objects go back first, because GDI does not delete a pen that is still selected into
    // a device context.
    SetROP2(dc, old_mode);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    DeleteObject(pen);
    if (!paint_dc)
        ReleaseDC(frame, dc);
}

// The wheel scales the radius (or with Shift the strength) by 3 % per step, 4 steps a notch.
void turn_hotspot_wheel(hotspot_settings *s, int delta, bool shift)
{
    // A notch is 120, so it gives 4 steps: a radius of 0.2 grows to about 0.225 or shrinks to
    // about 0.177. Turns smaller than 30 count as no step and are not saved up.
    const int steps = delta / 30;
    double *value = shift ? &s->strength : &s->radius;
    for (int i = 0; i < (steps < 0 ? -steps : steps); i++)
        *value *= steps > 0 ? 1.03 : 0.97;
    // A radius of 0 could never grow by multiplication, so it is held at 0.005 or more. Strength
    // may reach 0 and then stays there under the wheel.
    const double low = shift ? 0 : 0.005;
    *value = *value < low ? low : *value > 1 ? 1 : *value;
}

// The curve shows for Custom Curve only, and the window keeps room for it only then.
void show_hotspot_curve(transformation_window *w)
{
    ShowWindow(GetDlgItem(w->window, hotspot_curve_id), hotspot_settings_of(w)->shape == 1 ? SW_SHOW : SW_HIDE);
    fit_window_height_to_controls(w);
}

// Also needed after a wheel turn, which changes the settings behind the controls' back.
void refresh_hotspot_controls(transformation_window *w)
{
    const hotspot_settings *s = hotspot_settings_of(w);
    show_schema_controls<hotspot_keys>(w);
    set_color_swatch_rgb_ex(GetDlgItem(w->window, color_swatch_id), s->color[0], s->color[1], s->color[2], false);
    set_float_curve_in_control(GetDlgItem(w->window, hotspot_curve_id), &s->curve);
    show_hotspot_curve(w);
}

// The data pointer is the window given to set_overlay. True is returned where the message was used
// or the pointer is on the centre's handle.
bool hotspot_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    hotspot_settings *s = hotspot_settings_of(w);
    auto *state = static_cast<hotspot_state *>(w->run.state);
    const pixel_buffer *in = w->run.working_input;
    switch (message)
    {
    case WM_PAINT: draw_hotspot_circle(w, frame, reinterpret_cast<HDC>(wparam)); return false;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    {
        // These macros keep the sign, which matters during a drag: with the mouse captured,
        // positions left of or above the frame are negative.
        const int mx = GET_X_LPARAM(lparam), my = GET_Y_LPARAM(lparam);
        int x = 0, y = 0, radius = 0;
        RECT pane{};
        const bool near =
            find_circle_on_pane(w, &x, &y, &radius, &pane) && is_point_near(mx, my, x, y, handle_hit_radius);
        if (message == WM_MOUSEMOVE && state->dragging && in && has_pixels(in))
        {
            // The circle must be erased before xc and yc change, since XOR erases only when it
            // draws at the same place again.
            draw_hotspot_circle(w, frame);
            double ix = 0, iy = 0;
            if (pane_hooks.map_window_to_image_auto)
                pane_hooks.map_window_to_image_auto(w->run.img, mx, my, &ix, &iy, true);
            // The inverse of circle_of: column 300 of a 401 pixel wide image gives 0.75. A side of
            // one pixel would divide by zero, so it takes the middle.
            s->xc = in->width > 1 ? ix / (in->width - 1) : 0.5;
            s->yc = in->height > 1 ? iy / (in->height - 1) : 0.5;
            draw_hotspot_circle(w, frame);
            return true;
        }
        SetCursor(LoadCursorW(nullptr, near ? IDC_SIZEALL : IDC_ARROW));
        if (message == WM_LBUTTONDOWN && near)
        {
            state->dragging = 1;
            // The capture brings moves and the release here even when the pointer leaves the
            // frame.
            if (frame)
                SetCapture(frame);
            return true;
        }
        if (message == WM_LBUTTONDOWN && GetCapture() == frame && frame)
            ReleaseCapture();
        return near;
    }
    case WM_LBUTTONUP:
        if (GetCapture() == frame && frame)
            ReleaseCapture();
        if (!state->dragging)
            return false;
        state->dragging = 0;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        // A drag moves only the outline; the result is computed once, on release.
        preview_transformation(w);
        return true;
    case WM_MOUSEWHEEL:
    {
        const bool shift = (LOWORD(wparam) & MK_SHIFT) != 0;
        // Strength does not change the circle, so only a change of radius has to erase and redraw
        // it.
        if (!shift)
            draw_hotspot_circle(w, frame);
        turn_hotspot_wheel(s, GET_WHEEL_DELTA_WPARAM(wparam), shift);
        if (!shift)
            draw_hotspot_circle(w, frame);
        refresh_hotspot_controls(w);
        preview_transformation(w);
        return true;
    }
    default: return false;
    }
}

int create_hotspot_controls(transformation_window *w, int x, int y, int *width)
{
    hotspot_settings *s = hotspot_settings_of(w);
    // Lets free_hotspot_state know that an overlay may have to be cleared.
    static_cast<hotspot_state *>(w->run.state)->window = w->window;
    const int top = y;
    *width = 0;
    add_key_row(w, x, &y, width, named_key(hotspot_keys, u"radius"));
    add_key_row(w, x, &y, width, named_key(hotspot_keys, u"strength"));
    HWND swatch = create_color_swatch(x, y, w->window, u"Color:", u"Hot Spot Color", s->color[0], s->color[1],
                                      s->color[2], color_swatch_id, 0, 0);
    // The swatch sets its own size, so its height is measured to find where the next row starts.
    RECT r{};
    GetWindowRect(swatch, &r);
    y += (r.bottom - r.top) + w->font.spacing;
    add_key_row(w, x, &y, width, named_key(hotspot_keys, u"shape"));
    // A square with the width reached by the rows above as its side, so it comes after them. It is
    // created for either shape, but takes up height only when the curve is in use.
    create_float_curve_control(x, y, *width, *width, w->window, hotspot_curve_id);
    if (s->shape == 1)
        y += *width + w->font.spacing;
    set_overlay(hotspot_overlay, w, input_pane_mode);
    refresh_hotspot_controls(w);
    // The last row added a gap below itself, which does not belong to the height.
    return y - top - w->font.spacing;
}

bool hotspot_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    hotspot_settings *s = hotspot_settings_of(w);
    // The sliders and the shape list are handled by the schema. The shape may have changed, so the
    // curve is shown or hidden right after.
    if (take_schema_message<hotspot_keys>(w, message, wparam, lparam))
    {
        show_hotspot_curve(w);
        return true;
    }
    switch (message)
    {
    case control_clicked_message:
        // Another window may have put up its own overlay since; a click in this one brings the
        // circle back.
        if (!is_current_overlay(hotspot_overlay))
            set_overlay(hotspot_overlay, w, input_pane_mode);
        return false;
    case color_changed_message:
        if (int(wparam) != color_swatch_id)
            return false;
        // Red is the lowest byte, then green, then blue: 0x0080FF means red 255, green 128 and
        // blue 0.
        s->color[0] = int32_t(lparam & 255);
        s->color[1] = int32_t((lparam >> 8) & 255);
        s->color[2] = int32_t((lparam >> 16) & 255);
        return true;
    case float_curve_changed_message:
        if (int(wparam) != hotspot_curve_id)
            return false;
        get_float_curve_from_control(GetDlgItem(w->window, hotspot_curve_id), &s->curve);
        return true;
    default: return false;
    }
}

// The rows that follow the window's width.
constexpr int32_t hotspot_wide_controls[] = {
    100, hotspot_strength_slider_id, 102, hotspot_radius_slider_id, hotspot_curve_id, 0};

const transformation_window_steps hotspot_window = {
    .steps = &hotspot_steps,
    .class_name = u"hotspot",
    .help_topic = 1090,
    .has_amount = 0,
    .write_keys = write_schema_keys<hotspot_keys>,
    .create_controls = create_hotspot_controls,
    .wide_controls = hotspot_wide_controls,
    .filling_control = hotspot_curve_id,
    .refresh_controls = refresh_hotspot_controls,
    .control_message = hotspot_control_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(hotspot) = describe<hotspot_window>(menu_hotspot);
