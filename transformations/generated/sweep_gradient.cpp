// Sweep Gradient: a gradient once around a centre, starting on a ray at a chosen angle and
// growing clockwise.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <numbers>
#include <utility>

#include "controls/control_messages.h"
#include "controls/marker_drawing.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "framework/probe.h"
#include "framework/transformation_menu_ids.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/generated/gradient_window.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct sweep_gradient_settings
{
    // Holds the settings shared with the other gradient code. format_gradient_amount and the run
    // functions get the bare settings pointer, so this record stays at offset 0.
    gradient_record base;
    // In an image 101 pixels wide, rxc 0.25 puts the centre on column 25.
    double rxc, ryc; // centre, fractions of width - 1 and height - 1, rows from the bottom
    double angle;    // the start ray, radians counter-clockwise from +x
};

sweep_gradient_settings *sweep_settings_of(void *settings)
{
    return static_cast<sweep_gradient_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

void set_sweep_gradient_defaults(void *settings)
{
    sweep_gradient_settings *s = sweep_settings_of(settings);
    set_gradient_defaults(&s->base.g);
    s->rxc = s->ryc = 0.5;
    s->angle = 0;
}

// Reads the three keys of the sweep itself, then leaves the common gradient keys to
// parse_gradient_keys.
bool parse_sweep_gradient_keys(void *settings, int count, const char16_t *const *tokens)
{
    sweep_gradient_settings *s = sweep_settings_of(settings);
    for (auto [key, field] : {std::pair{u"rxc", &s->rxc}, std::pair{u"ryc", &s->ryc}, std::pair{u"angle", &s->angle}})
    {
        // v starts as the present setting, and the field is written only when the key was read and
        // the number is finite and below a million in magnitude. A refused value therefore leaves
        // the field as it was.
        double v = *field;
        if (!get_double_arg(count, tokens, key, &v) && std::isfinite(v) && std::fabs(v) < 1e6)
            *field = v;
    }
    parse_gradient_keys(&s->base.g, count, tokens);
    return false;
}

int write_sweep_gradient_line(const transformation_window *w, char16_t *out, size_t size)
{
    sweep_gradient_settings *s = sweep_settings_of(w->run.settings);
    const gradient_settings *g = &s->base.g;
    std::unique_ptr<gradient_line_texts> texts(new gradient_line_texts);
    format_gradient_texts(g, texts.get());
    char16_t amount[amount_settings_text_size];
    format_gradient_amount(w->run.settings, amount);
    // The texts and the amount are made beforehand, and no return may stand between this call and
    // end_c_number_format, or the number format would not be put back.
    begin_c_number_format();
    // The arguments match the format by position, so a new key needs its place in both lists. The
    // names rxc, ryc and angle must stay those that parse_sweep_gradient_keys looks up, or a
    // written line would not bring the same sweep back.
    const int n = format_text_c(
        out, size,
        u"sweep_gradient 0 operation %d rxc %4f ryc %4f angle %4f cycle %d oversample %d iscurve %d isgray %d "
        u"is16bit %d colorline %s startcolor %x endcolor %x exposure %d floatcurve %s display %d sync_scroll %d "
        u"auto_preview %d amount %s",
        g->operation, s->rxc, s->ryc, s->angle, g->cycle, g->oversample,
        g->iscurve, g->isgray, g->is16bit, texts->colorline, texts->startcolor, texts->endcolor, g->exposure,
        texts->floatcurve, w->run.display, w->run.sync_scroll, w->run.auto_preview, amount);
    end_c_number_format();
    return n;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_sweep_gradient(transformation_run *run)
{
    const sweep_gradient_settings *s = sweep_settings_of(run->settings);
    // The shape is worked out from the input's pixels, so without them the run goes on with no
    // shape and process_gradient_run settles the outcome.
    if (!has_pixels(run->working_input))
        return process_gradient_run(run, nullptr);
    // The shape lives on this stack frame, so its pointer is good only until process_gradient_run
    // returns.
    gradient_shape shape{};
    set_sweep_shape(&shape, run->working_input, s->rxc, s->ryc, s->angle);
    return process_gradient_run(run, &shape);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps sweep_gradient_steps = {
    .command = u"sweep_gradient",
    .title = u"Sweep Gradient",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(sweep_gradient_settings),
    .default_display = 2,
    .set_defaults = set_sweep_gradient_defaults,
    .parse_keys = parse_sweep_gradient_keys,
    .process = process_sweep_gradient,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int sweep_angle_id = 107;

// Declared early because the window functions below pass its address, both to install the overlay
// and to name it again when it is taken back or dropped.
bool sweep_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

int create_sweep_gradient_controls(transformation_window *w, int x, int y, int *width)
{
    const int h = create_own_angle_field(w, sweep_gradient_ids, sweep_angle_id, x, y, width,
                                         sweep_settings_of(w->run.settings)->angle);
    // The window is passed as the overlay's data and comes back as the data argument of
    // sweep_overlay.
    set_overlay(sweep_overlay, w, 0);
    return h;
}

void refresh_sweep_gradient_controls(transformation_window *w)
{
    show_own_angle_field(w, sweep_settings_of(w->run.settings)->angle);
    refresh_gradient_controls(w, sweep_gradient_ids);
}

bool sweep_gradient_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // A message claimed by the overlay code stops here and does not reach the shared gradient
    // controls.
    if (take_back_overlay(w, sweep_overlay, message))
        return false;
    return take_gradient_message(w, sweep_gradient_ids, message, wparam, lparam);
}

void extend_sweep_gradient_menu(transformation_window *w, HMENU menu)
{
    extend_gradient_menu(w, sweep_gradient_ids, menu);
}

bool sweep_gradient_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                                   LRESULT *result)
{
    // Stands first because both steps below can return early, and the overlay must still see the
    // closing message.
    drop_overlay_at_close(sweep_overlay, message);
    // The comma expression sets the result to 0 and then returns true, so the message counts as
    // handled.
    if (take_gradient_sizing(w, sweep_gradient_ids, message, wparam, lparam))
        return *result = 0, true;
    return take_own_angle_message(w, &sweep_settings_of(w->run.settings)->angle, message, wparam, result);
}

bool sweep_gradient_before_confirm(transformation_window *w)
{
    // Gets the address of the angle, so that the field's content can be settled into the settings
    // before the dialog is confirmed.
    check_own_angle(w, &sweep_settings_of(w->run.settings)->angle);
    return false;
}

// ---- handles ---------------------------------------------------------------------------------

// The centre and the far end of each stop's ray in window pixels (the last stop's ray is the
// start ray again and is left out).
struct sweep_handles
{
    input_pane_view view;
    POINT centre;
    // Counts the last stop too, so loops over the inner stops end at count - 1.
    int count;
    double direction[256];
    POINT end[256];
};

// Works out the handles afresh for each paint, pick and drag, so they follow the present settings
// and view. False means there is no view, and the contents are then not to be used.
bool find_sweep_handles(transformation_window *w, sweep_handles *h)
{
    if (!find_input_pane_view(w, &h->view))
        return false;
    const sweep_gradient_settings *s = sweep_settings_of(w->run.settings);
    const pixel_buffer *in = w->run.working_input;
    // The centre is rounded to a whole pixel before it is mapped to the window: with a width of
    // 100 and rxc 0.5, 49.5 becomes column 50.
    h->centre = input_pane_window_point(h->view, std::round(s->rxc * (in->width - 1)),
                                        std::round(s->ryc * (in->height - 1)));
    h->count = gradient_stop_count(&s->base.g);
    // The rays' length is the image's width less one, used directly as window pixels without going
    // through the view.
    const double length = in->width - 1;
    for (int i = 0; i < h->count; i++)
    {
        // Positions grow clockwise while phi grows counter-clockwise, hence the minus. With angle
        // 0, a stop at 0.25 gets phi = -pi/2; the sine is then -1 and the end lies below the
        // centre, because window y grows downwards.
        const double phi = s->angle - 2 * std::numbers::pi * gradient_stop_position(&s->base.g, i);
        h->direction[i] = phi;
        h->end[i] = POINT{int(std::lround(h->centre.x + length * std::cos(phi))),
                          int(std::lround(h->centre.y - length * std::sin(phi)))};
    }
    return true;
}

void draw_sweep_handles(transformation_window *w, HWND frame, HDC paint_dc)
{
    sweep_handles h{};
    if (!find_sweep_handles(w, &h))
        return;
    // A pen has one colour, so each colour needs its own pass with its own begin and end.
    for (int pass = 0; pass < 2; pass++)
    {
        // The start ray in purple, the other rays in gray.
        overlay_pen o{};
        if (!begin_overlay_pen(&o, frame, paint_dc, h.view.pane, pass == 0 ? RGB(128, 0, 128) : RGB(128, 128, 128)))
            return;
        // The first pass draws ray 0 alone; the second draws rays 1 to count - 2. With four stops
        // these are rays 1 and 2.
        for (int i = pass == 0 ? 0 : 1; i < (pass == 0 ? 1 : h.count - 1); i++)
        {
            MoveToEx(o.dc, h.centre.x, h.centre.y, nullptr);
            LineTo(o.dc, h.end[i].x, h.end[i].y);
            char16_t number[16];
            format_text_c(number, 16, u"%d", i + 1);
            // The number stands 100 window pixels from the centre along its ray, whatever the
            // ray's length.
            xor_text(frame, o.dc, h.centre.x + int(std::lround(100 * std::cos(h.direction[i]))),
                     h.centre.y - int(std::lround(100 * std::sin(h.direction[i]))), number, &w->font);
        }
        // The centre marker is drawn once, after the last ray.
        if (pass == 1)
            draw_marker(o.dc, h.centre.x, h.centre.y, 1, &w->font);
        end_overlay_pen(&o);
    }
}

// Stop handles are plain indices below 256, so these two values cannot collide with them; -1
// stands for no handle.
constexpr int32_t sweep_centre_handle = 1000, sweep_start_handle = 1001;

// The centre first, then the inner stops' rays (the lowest wins), then the start ray.
int32_t pick_sweep_handle(transformation_window *w, const sweep_handles &h, int mx, int my)
{
    const int r = w->font.text_height * 3 / 4;
    // All rays meet at the centre, so it has to be tested first or a ray would always win there.
    if (is_point_near(mx, my, h.centre.x, h.centre.y, r))
        return sweep_centre_handle;
    for (int i = 1; i < h.count - 1; i++)
        if (is_point_near_segment(mx, my, h.centre.x, h.centre.y, h.end[i].x, h.end[i].y, r))
            return i;
    // Tested last, so that a stop lying on the start ray can still be picked and pulled away from
    // it.
    if (is_point_near_segment(mx, my, h.centre.x, h.centre.y, h.end[0].x, h.end[0].y, r))
        return sweep_start_handle;
    return -1;
}

// Brings an angle into 0 up to but not including 2 pi. fmod keeps the sign, so -pi/2 stays
// negative and becomes 3 pi/2 by the added turn.
double full_turn(double a)
{
    a = std::fmod(a, 2 * std::numbers::pi);
    if (a < 0)
        a += 2 * std::numbers::pi;
    // A tiny negative angle plus a full turn can round to exactly 2 pi, which has to count as 0.
    return a >= 2 * std::numbers::pi ? 0 : a;
}

void drag_sweep_handle(transformation_window *w, int32_t handle, const sweep_handles &h, int mx, int my)
{
    sweep_gradient_settings *s = sweep_settings_of(w->run.settings);
    const pixel_buffer *in = w->run.working_input;
    if (handle == sweep_centre_handle)
    {
        double x = 0, y = 0;
        input_pane_image_point(h.view, mx, my, &x, &y, false);
        // An image one column wide has width - 1 = 0, so the old fraction is kept instead of
        // dividing; the same holds for rows.
        if (in->width > 1)
            s->rxc = x / (in->width - 1);
        if (in->height > 1)
            s->ryc = y / (in->height - 1);
        return;
    }
    // At the centre itself the pointer has no direction, and atan2 would give 0 and make the ray
    // jump to the right.
    if (mx == h.centre.x && my == h.centre.y)
        return;
    // Window y grows downwards, so this angle runs clockwise, opposite to the stored one.
    const double pointer = std::atan2(double(my - h.centre.y), double(mx - h.centre.x));
    if (handle == sweep_start_handle)
    {
        // With the pointer straight above the centre, pointer is -pi/2 and the stored angle
        // becomes pi/2. The stops keep their positions, so all rays turn together.
        s->angle = full_turn(-pointer);
        show_own_angle_field(w, s->angle);
        return;
    }
    // Undoes the formula in find_sweep_handles. With the start ray pointing up (pi/2) and the
    // pointer to the right (0), the stop lands at 0.25, a quarter turn clockwise.
    set_gradient_stop(w, sweep_gradient_ids, handle, full_turn(pointer + s->angle) / (2 * std::numbers::pi));
}

LPCWSTR sweep_cursor(int32_t handle)
{
    return handle < 0 ? IDC_ARROW : handle == sweep_centre_handle ? u"IDCROSSCURSOR" : u"IDROTATECURSOR";
}

bool pick_sweep(transformation_window *w, int x, int y, int32_t *handle, POINT *a, POINT *b)
{
    sweep_handles h{};
    // On failure the caller's handle and points stay untouched.
    if (!find_sweep_handles(w, &h))
        return false;
    *handle = pick_sweep_handle(w, h, x, y), *a = h.centre, *b = h.centre;
    return true;
}

void drag_sweep(transformation_window *w, const gradient_drag &drag, int x, int y, bool)
{
    sweep_handles h{};
    // The handles are found anew at each move, so the angle is measured from the centre as it is
    // now; only the handle number is carried over from the pick.
    if (find_sweep_handles(w, &h))
        drag_sweep_handle(w, drag.handle, h, x, y);
}

// Filled by position: draw, pick, drag, cursor.
constexpr gradient_handle_steps sweep_handle_steps = {draw_sweep_handles, pick_sweep, drag_sweep, sweep_cursor};

bool sweep_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    return drive_gradient_handles(sweep_handle_steps, data, frame, message, wparam, lparam);
}

const transformation_window_steps sweep_gradient_window = {
    .steps = &sweep_gradient_steps,
    .class_name = u"sweep gradient",
    .help_topic = 1040,
    .same_size = 1,
    .mask_count = 1,
    .create_controls = create_sweep_gradient_controls,
    .refresh_controls = refresh_sweep_gradient_controls,
    .extend_settings_menu = extend_sweep_gradient_menu,
    .control_message = sweep_gradient_message,
    .window_message = sweep_gradient_window_message,
    .before_confirm = sweep_gradient_before_confirm,
    .write_line = write_sweep_gradient_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(sweep_gradient) = describe<sweep_gradient_window>(menu_sweep_gradient);
