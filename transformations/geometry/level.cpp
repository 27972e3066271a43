// Level: straightens a tilted image.  The user lays a line along something that should be
// horizontal (or vertical) or types its angle; the image turns about its centre by that angle
// and is trimmed to its inner rectangle, kept at its size, or enlarged to hold all of it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/button_row.h"
#include "controls/image_bar.h"
#include "controls/marker_drawing.h"
#include "display/pane_zoom.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "framework/probe.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/pixel_primitives.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/geometry/fit_and_level.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct level_settings
{
    amount_settings amount; // unused: Level has no amount
    int32_t align;          // 0 the line marks a horizontal, 1 a vertical
    int32_t size;           // level_trim, level_original_size, level_include_all
    double angle;           // degrees; the image turns clockwise by it
    double x0, y0, x1, y1;  // the line's endpoints in input pixels, y from the bottom row
    // With 1, a batch run drops the parsed line, align and angle for the midline; parse_level_keys
    // treats a missing key as 0.
    int32_t batch_reset;
    int32_t width, height; // of the input the line is read against
};

// In degrees, both ends allowed; the typed field and the endpoint drag both hold to it.
constexpr double level_angle_limit = 45.0;

level_settings *level_settings_of(void *settings)
{
    return static_cast<level_settings *>(settings);
}

// Lays the line along the middle row from the first pixel centre to the last, at angle 0. A 641 by
// 481 input gives (0, 240) to (640, 240). With no input bound the width is 0, and x1 is held at 0
// rather than -1.
void set_level_midline(level_settings *s)
{
    s->align = 0;
    s->angle = 0;
    s->x0 = 0;
    s->x1 = std::max(s->width - 1, 0);
    s->y0 = s->y1 = (s->height - 1) / 2.0;
}

// ---- settings text ---------------------------------------------------------------------------

void bind_level_input(void *settings, const pixel_buffer *input)
{
    // The size has to be in place before the defaults or the keys are read, since both turn it
    // into pixel positions. A null input leaves 0 by 0.
    level_settings *s = level_settings_of(settings);
    s->width = input ? input->width : 0;
    s->height = input ? input->height : 0;
}

void set_level_defaults(void *settings)
{
    level_settings *s = level_settings_of(settings);
    s->size = level_trim;
    s->batch_reset = 0;
    set_level_midline(s);
}

// Reads the keys over whatever the settings already hold and reports no error, whatever is
// missing. The argument readers return false when they have read a key, hence the negated tests
// below.
bool parse_level_keys(void *settings, int count, const char16_t *const *tokens)
{
    level_settings *s = level_settings_of(settings);
    get_double_arg(count, tokens, u"angle", &s->angle);
    get_int_arg(count, tokens, u"size", &s->size);
    get_int_arg(count, tokens, u"align", &s->align);
    // The old keys hold pixels; the fractions that came after them win.
    get_double_arg(count, tokens, u"cx0", &s->x0);
    get_double_arg(count, tokens, u"cy0", &s->y0);
    get_double_arg(count, tokens, u"cx1", &s->x1);
    get_double_arg(count, tokens, u"cy1", &s->y1);
    // Fractions run from 0 at the first pixel centre to 1 at the last, so 0.25 on a 641 wide input
    // is x = 160. The floor of 0 covers a missing input.
    const double wm = std::max(s->width - 1, 0), hm = std::max(s->height - 1, 0);
    double f;
    if (!get_double_arg(count, tokens, u"x0", &f))
        s->x0 = f * wm;
    if (!get_double_arg(count, tokens, u"y0", &f))
        s->y0 = f * hm;
    if (!get_double_arg(count, tokens, u"x1", &f))
        s->x1 = f * wm;
    if (!get_double_arg(count, tokens, u"y1", &f))
        s->y1 = f * hm;
    // A line of text without this key switches the reset off instead of keeping the earlier value.
    if (get_int_arg(count, tokens, u"batch_reset", &s->batch_reset))
        s->batch_reset = 0;
    // This has to follow all the other keys, because it overwrites the angle, align and endpoints
    // they have just set. The size mode is kept.
    if (s->batch_reset == 1 && batch_running)
        set_level_midline(s);
    return false;
}

// The inverse of the scaling in parse_level_keys: 160 on a 641 wide input gives 0.25 back. A side
// of one pixel has no span to divide by and gives 0.
double level_fraction(double v, int32_t size)
{
    return size > 1 ? v / (size - 1) : 0;
}

// The endpoints go out as fractions under x0 to y1, so the written line still fits when it is read
// against an input of another size.
int write_level_line(const transformation_window *w, char16_t *out, size_t size)
{
    const level_settings *s = level_settings_of(w->run.settings);
    return format_text_c(out, size,
                         u"level 0 angle %4f size %d align %d x0 %8f y0 %8f x1 %8f y1 %8f batch_reset %d display %d "
                         u"auto_preview %d",
                         s->angle, s->size, s->align, level_fraction(s->x0, s->width), level_fraction(s->y0, s->height),
                         level_fraction(s->x1, s->width), level_fraction(s->y1, s->height), s->batch_reset,
                         w->run.display, w->run.auto_preview);
}

// ---- row kernel ------------------------------------------------------------------------------

struct level_job
{
    const pixel_buffer *in;
    double cos_a, sin_a;
    double cx, cy; // the input's centre
    // Position of the output's first column and row in the input's grid when both are centred,
    // before the turn. It is negative when the output is larger: a 640 wide input and a 700 wide
    // output give ox = -30.
    int32_t ox, oy;
};

// Each output row is a straight line through the input.
uint8_t level_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *out, int32_t first, int32_t last,
                   void *data)
{
    // Handles rows first to last, both included. An output pixel's offset (x, y) from the centre
    // reads the input at (x cos - y sin, x sin + y cos) from the centre. Output horizontals
    // therefore follow the angle's direction in the input, which is why a line drawn at that angle
    // comes out level.
    const level_job &job = *static_cast<const level_job *>(data);
    const pixel_buffer *in = job.in;
    const int32_t n = out->width;
    // Offsets of the first and last output columns from the centre, the same for each row. For an
    // input 641 wide and an output 601 wide, cx is 320 and ox is 20, so they are -300 and 300.
    const double xa = job.ox - job.cx, xb = n - 1 + job.ox - job.cx;
    for (int32_t j = first; j <= last; j++)
    {
        const double y = j + job.oy - job.cy;
        // It is enough to turn the two ends of the row: the turn keeps lines straight and spacing
        // even, so the sampler can step between them.
        const double sx0 = job.cx + xa * job.cos_a - y * job.sin_a, sy0 = job.cy + xa * job.sin_a + y * job.cos_a;
        const double sx1 = job.cx + xb * job.cos_a - y * job.sin_a, sy1 = job.cy + xb * job.sin_a + y * job.cos_a;
        uint8_t *row = out->rows[j];
        // The samplers need somewhere to write these two; nothing here reads them afterwards.
        int first_in, last_in;
        switch (in->type)
        {
        case pixel_type_bilevel: sample_line_bilevel(in, sx0, sy0, sx1, sy1, row, n, 0, &first_in, &last_in); break;
        case pixel_type_gray8: sample_line_gray8(in, sx0, sy0, sx1, sy1, row, n, 0, &first_in, &last_in); break;
        case pixel_type_rgb24: sample_line_rgb24(in, sx0, sy0, sx1, sy1, row, n, 0, 0, 0, &first_in, &last_in); break;
        case pixel_type_gray16:
            sample_line_gray16(in, sx0, sy0, sx1, sy1, reinterpret_cast<uint16_t *>(row), n, 0, &first_in, &last_in);
            break;
        // turn_image's callers have checked the type with is_level_type, so what lands here is in
        // the range that ends at pixel_type_rgb48 and has 16-bit samples.
        default:
            sample_line_rgb48(in, sx0, sy0, sx1, sy1, reinterpret_cast<uint16_t *>(row), n, 0, 0, 0, &first_in,
                              &last_in);
            break;
        }
        // A nonzero answer ends the strip at once and travels through run_strips_claimed to
        // turn_image, which then reports failure.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

bool is_level_type(const pixel_buffer *in)
{
    // Relies on the supported types being consecutive in the enumeration from bilevel to rgb48. A
    // null buffer is refused too, so callers need no check of their own.
    return in && in->type >= pixel_type_bilevel && in->type <= pixel_type_rgb48;
}

// Types already checked.
bool turn_image(const pixel_buffer *in, pixel_buffer *out, double angle, int32_t size_mode)
{
    // Returns true on failure. Angle 0 is a plain copy in each size mode, with no resampling,
    // which agrees with compute_level_size returning the input's own size for it.
    if (angle == 0)
        return copy_pixel_buffer(in, out);
    int32_t width, height;
    compute_level_size(in->width, in->height, angle, size_mode, &width, &height);
    // Every row is one sampled line across the whole width.
    if (alloc_pixel_buffer_with_profile_for_overwrite(out, in->type, width, height, in->resolution, in->profile,
                                                      in->profile_size, in->tags))
        return true;
    const double radians = angle * (3.14159265358979323846 / 180.0);
    // The centre lies between pixels for an even side: 640 columns give 319.5. The offsets are
    // whole numbers, so an odd difference in size is cut toward zero: 35 columns fewer give 17.
    level_job job{in, std::cos(radians), std::sin(radians), (in->width - 1) / 2.0, (in->height - 1) / 2.0,
                  (in->width - width) / 2, (in->height - height) / 2};
    return run_strips_claimed(level_rows, u"Level", in, out, &job) != 0;
}

// Returns 1 on failure and 0 on success. The error text is set here for a wrong type, the case in
// which turn_image is not reached.
uint8_t process_level(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!is_level_type(in))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const level_settings *s = level_settings_of(run->settings);
    return turn_image(in, run->output, s->angle, s->size) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps level_steps = {
    .command = u"level",
    .title = u"Level",
    .settings_size = sizeof(level_settings),
    .default_display = 2,
    .bind_input = bind_level_input,
    .set_defaults = set_level_defaults,
    .parse_keys = parse_level_keys,
    .process = process_level,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

void compute_level_size(int32_t w, int32_t h, double angle, int32_t size_mode, int32_t *width, int32_t *height)
{
    *width = w;
    *height = h;
    // The input's size is already stored, so this return and the one for an unknown mode both
    // leave the output at that size.
    if (size_mode == level_original_size || angle == 0)
        return;
    const double radians = angle * (3.14159265358979323846 / 180.0);
    if (size_mode == level_trim)
    {
        // In doubles up to the floor of 2, so that a steep angle cannot overflow the sizes.
        const double t = std::tan(radians);
        // Over h - 1 rows a tilted edge drifts sideways by (h - 1) tan, and that much is taken off
        // the width; the height loses (w - 1) tan likewise. A 640 by 480 image at 10 degrees loses
        // 84 columns and 113 rows and becomes 556 by 367.
        const double trimmed_w = w - std::round(std::fabs((h - 1) * t));
        const double trimmed_h = h - std::round(std::fabs((w - 1) * t));
        *width = trimmed_w >= 2 ? int32_t(trimmed_w) : 2;
        *height = trimmed_h >= 2 ? int32_t(trimmed_h) : 2;
        return;
    }
    if (size_mode != level_include_all)
        return;
    // Turns two neighbouring corners about the centre; the other two mirror them, so the larger
    // reach doubled is the full span. For 641 by 481 at 10 degrees the reaches are 356.8 and
    // 291.9, giving 714 by 584. Taking dx and dy into the maximum stops a long thin image from
    // losing span: 1000 by 10 at 45 degrees would reach just 356.4 sideways, but 499.5 is kept.
    const double dx = (w - 1) / 2.0, dy = (h - 1) / 2.0, c = std::cos(radians), s = std::sin(radians);
    // Spans between the corner pixels' centres: a single row or column turned onto itself spans
    // none, and is still one pixel.
    *width = std::max(1, round_to_int(2 * std::max({std::fabs(c * dx - s * dy), std::fabs(c * dx + s * dy), dx})));
    *height = std::max(1, round_to_int(2 * std::max({std::fabs(s * dx - c * dy), std::fabs(c * dy + s * dx), dy})));
}

// The same turn for callers without a transformation run. It returns true on failure, and has to
// test the type itself because turn_image does not.
bool rotate_image(const pixel_buffer *source, pixel_buffer *destination, double angle, int32_t size_mode)
{
    if (!is_level_type(source))
        return true;
    return turn_image(source, destination, angle, size_mode);
}

// ---- window ----------------------------------------------------------------------------------

namespace
{

constexpr int align_bar_id = 100;
constexpr int size_bar_id = 101;
constexpr int angle_field_id = 102;
constexpr UINT_PTR angle_timer = 103;
// Menu command of the batch reset entry; it comes back as WM_COMMAND to level_control_message, so
// it must differ from the control ids above.
constexpr int level_command_batch_reset = 104;
// Four of these steps multiply to 2.
constexpr double level_zoom_step = 1.189207115002721;

// State of one open window, hung on the transformation window's own pointer. create_level_controls
// allocates it zeroed, which is the right start for each flag, and WM_DESTROY frees it. The
// overlay holds the same pointer as its data, so it must be cleared before the memory goes.
struct level_window
{
    transformation_window *w;
    HWND size_bar, align_bar, angle_field;
    uint8_t swallow;       // the window writes the field itself
    uint8_t timer_pending; // a typed angle waits for the timer
    uint8_t refreshed;     // the controls were set once (at opening the line is left as read)
    uint8_t dragging;
    int32_t drag_kind; // 0 endpoint 1, 1 endpoint 2, 2 the whole line
    // The mouse and both endpoints in window coordinates when the button went down; a drag of the
    // whole line is measured from these.
    POINT press, press_end0, press_end1;
    int32_t last_zoom_key; // 0 none, '1' or '2'
};

// Null before the controls are created and again after WM_DESTROY, so the callbacks that may run
// then test it.
level_window *level_of(transformation_window *w)
{
    return static_cast<level_window *>(w->own);
}

void set_overlay_for_level(level_window *lw);

level_settings *level_settings_of(transformation_window *w)
{
    return level_settings_of(w->run.settings);
}

// The direction from endpoint 1 to endpoint 2, in radians with y upward. The angle is the tilt
// away from the chosen axis, so 5 degrees means 5 for a horizontal and 95 for a vertical.
double level_direction(const level_settings *s)
{
    return (s->angle + (s->align == 1 ? 90.0 : 0.0)) * (3.14159265358979323846 / 180.0);
}

// Through the centre, half as long as the shorter half size, at the angle.
void center_level_line(level_settings *s)
{
    // Each endpoint lies the shorter half size from the centre, so both stay inside the image in
    // any direction. For 641 by 481 at angle 0 that is (80, 240) to (560, 240).
    const double cx = (s->width - 1) / 2.0, cy = (s->height - 1) / 2.0, half = std::min(cx, cy);
    const double phi = level_direction(s), dx = std::cos(phi) * half, dy = std::sin(phi) * half;
    s->x0 = cx - dx, s->y0 = cy - dy;
    s->x1 = cx + dx, s->y1 = cy + dy;
}

// The midline of the align's orientation turned by the angle about the centre.
void lay_aligned_line(level_settings *s)
{
    // Endpoint 1 starts at the left or bottom end and endpoint 2 opposite, so the line runs in the
    // sense of level_direction. The angle computed while dragging depends on that order.
    const double cx = (s->width - 1) / 2.0, cy = (s->height - 1) / 2.0;
    const double a = s->angle * (3.14159265358979323846 / 180.0), c = std::cos(a), sn = std::sin(a);
    double ex, ey;
    if (s->align == 1)
        ex = 0, ey = cy;
    else
        ex = cx, ey = 0;
    // Endpoints at the centre minus and plus (ex, ey) before the turn.
    s->x0 = cx - ex * c + ey * sn, s->y0 = cy - ex * sn - ey * c;
    s->x1 = cx + ex * c - ey * sn, s->y1 = cy + ex * sn + ey * c;
}

// The line keeps its midpoint and length and takes the angle's direction.
void turn_level_line(level_settings *s)
{
    // From (100, 100) to (300, 100), an angle of 30 keeps the middle (200, 100) and the half
    // length 100, giving about (113.4, 50) to (286.6, 150). A line of no length stays a point.
    const double mx = (s->x0 + s->x1) / 2, my = (s->y0 + s->y1) / 2;
    const double half = std::hypot(s->x1 - s->x0, s->y1 - s->y0) / 2, phi = level_direction(s);
    s->x0 = mx - std::cos(phi) * half, s->y0 = my - std::sin(phi) * half;
    s->x1 = mx + std::cos(phi) * half, s->y1 = my + std::sin(phi) * half;
}

// Setting the text makes the edit control send EN_CHANGE before the call returns. Without the flag
// around it, the window would take its own text for typing and start the timer.
void set_angle_text(level_window *lw, const char16_t *text)
{
    lw->swallow = 1;
    SetWindowTextW(lw->angle_field, text);
    lw->swallow = 0;
}

void show_level_angle(level_window *lw)
{
    char16_t text[64];
    format_text_c(text, 64, u"%2zf", level_settings_of(lw->w)->angle);
    set_angle_text(lw, text);
}

// Follows the changes that alter the output: a typed angle, a finished drag, a new size mode. A
// new align leaves the angle alone and does not come here.
void preview_level(transformation_window *w)
{
    preview_transformation(w);
    call_refresh_current_display();
}

// The typed angle; true when it is refused (the angle and the line stay).
bool apply_typed_angle(level_window *lw)
{
    // The timer goes first, whoever called: the preview button and the confirm step can get here
    // before it fires, and the same text would otherwise be applied a second time.
    KillTimer(lw->w->window, angle_timer);
    lw->timer_pending = 0;
    char16_t text[256] = {};
    GetWindowTextW(lw->angle_field, text, 256);
    double value;
    // The field takes an expression, not just a number; a true result means it could not be
    // evaluated.
    if (eval_expression(text, &value))
    {
        report_error_c(u"Illegal angle value: %s", text);
        set_angle_text(lw, u"0");
        return true;
    }
    if (value < -level_angle_limit || value > level_angle_limit)
    {
        report_error_c(u"Angle value out of range (-45.00 .. 45.00): %2zf", value);
        // The field then shows the limit on the side that was passed: 60 becomes 45.00. The text
        // is set through set_angle_text, so it does not start the timer.
        set_angle_text(lw, value < 0 ? u"-45.00" : u"45.00");
        return true;
    }
    level_settings *s = level_settings_of(lw->w);
    // The new angle has to be stored before the line is turned, since turn_level_line reads its
    // direction from the settings.
    s->angle = value;
    show_level_angle(lw);
    turn_level_line(s);
    call_invalidate_image_panes();
    preview_level(lw->w);
    return false;
}

void refresh_level_controls(transformation_window *w);

// Builds two rows, the size and align bars above the angle label and field, and returns their
// height, with the width through the pointer. With buttons of 24, spacing 4 and text height 13,
// the height is 45 and the align bar starts 80 to the right of x. Returns 0 when the state cannot
// be allocated.
int create_level_controls(transformation_window *w, int x, int y, int *width)
{
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(level_window));
        if (!w->own)
            return 0;
        level_of(w)->w = w;
    }
    level_window *lw = level_of(w);
    const int sp = w->font.spacing, bs = w->font.button_size, th = w->font.text_height;
    // A click stores the button's index directly in the size setting, so the order of names and
    // tips must follow the values of the size modes.
    static const char16_t *const size_names[] = {u"No Border.bmp", u"Original Size.bmp", u"No Crop.bmp"};
    static const char16_t *const size_tips[] = {u"Crop to Trim Border", u"Crop to Original Size",
                                                u"Crop to Include Entire Image"};
    // The index is stored directly as the align here too: 0 horizontal, 1 vertical.
    static const char16_t *const align_names[] = {u"Horizontal.bmp", u"Vertical.bmp"};
    static const char16_t *const align_tips[] = {u"Align to Horizontal", u"Align to Vertical"};
    lw->size_bar = create_image_bar(x, y, image_bar_radio, bs, 3, 1, size_names, size_tips, w->window, size_bar_id);
    lw->align_bar = create_image_bar(x + 3 * bs + 2 * sp, y, image_bar_radio, bs, 2, 1, align_names, align_tips,
                                     w->window, align_bar_id);
    const int row = y + bs + sp;
    const int label_width = get_text_width(u"Angle:", w->window, &w->font) + sp;
    HWND label = CreateWindowExW(0, u"static", u"Angle:", WS_CHILD | WS_VISIBLE | SS_LEFT, x, row + 2, label_width, th,
                                 w->window, nullptr, nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, (WPARAM)w->font.font, 0);
    const int field_width = get_text_width(u"-99.999", w->window, &w->font) + 2 * sp;
    lw->angle_field = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                                      x + label_width, row, field_width, th + 4, w->window,
                                      (HMENU)(intptr_t)angle_field_id, nullptr, nullptr);
    SendMessageW(lw->angle_field, WM_SETFONT, (WPARAM)w->font.font, 0);
    *width = std::max(5 * bs + 2 * sp, label_width + field_width);
    // This needs the state allocated above, as the pointer is handed to the overlay as its data.
    set_overlay_for_level(lw);
    refresh_level_controls(w);
    return bs + sp + th + 4;
}

void refresh_level_controls(transformation_window *w)
{
    level_window *lw = level_of(w);
    if (!lw)
        return;
    level_settings *s = level_settings_of(w);
    // Loaded settings carry no line the window can trust: it is laid through the centre.
    if (lw->refreshed)
        center_level_line(s);
    // Set after the test, so the first call, made while the controls are created, keeps the line
    // that was read, and later calls lay it anew from the angle and align.
    lw->refreshed = 1;
    // The settings text can hold any number; the clamp picks a button that exists and leaves the
    // setting itself as it is.
    select_image_bar_button(lw->size_bar, std::clamp(s->size, 0, 2));
    select_image_bar_button(lw->align_bar, std::clamp(s->align, 0, 1));
    show_level_angle(lw);
    call_invalidate_image_panes();
}

void extend_level_settings_menu(transformation_window *w, HMENU menu)
{
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (level_settings_of(w)->batch_reset == 1 ? MF_CHECKED : 0), level_command_batch_reset,
                u"Reset level line in batch mode");
}

bool level_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM)
{
    if (message == WM_COMMAND && LOWORD(wparam) == level_command_batch_reset)
    {
        level_settings *s = level_settings_of(w);
        // Any value other than 1 counts as off and turns to 1.
        s->batch_reset = s->batch_reset == 1 ? 0 : 1;
        serialize_transformation(w);
    }
    return false;
}

// An angle typed just before confirming may still be waiting for the timer; it is applied here so
// that the result does not use the old one. True comes back when that angle is refused.
bool level_before_confirm(transformation_window *w)
{
    level_window *lw = level_of(w);
    return lw && lw->timer_pending && apply_typed_angle(lw);
}

void level_input_replaced(transformation_window *w, uint32_t)
{
    level_settings *s = level_settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    if (!in || s->width < 2 || s->height < 2)
        return;
    // Scales the line from the old size to the new one, last pixel centre to last pixel centre:
    // from 641 to 321 columns the factor is 0.5 and x = 160 becomes 80. The early return above
    // keeps the divisors from being 0, and the new size must be bound after this.
    const double fx = double(in->width - 1) / (s->width - 1), fy = double(in->height - 1) / (s->height - 1);
    s->x0 *= fx, s->x1 *= fx, s->y0 *= fy, s->y1 *= fy;
    bind_level_input(s, in);
}

// The first press of a key goes to its endpoint with a factor of 1, and each repeat passes the
// zoom step. Pressing 1, 1, 2 passes 1.0, the step, then 1.0 again. Display 1 ignores the keys.
void press_level_zoom_key(level_window *lw, int key)
{
    const int32_t display = lw->w->run.display;
    if (display == 1)
        return;
    const level_settings *s = level_settings_of(lw->w);
    const double x = key == '1' ? s->x0 : s->x1, y = key == '1' ? s->y0 : s->y1;
    zoom_display_at(display == 2 ? 1 : 0, x, y, key == lw->last_zoom_key ? level_zoom_step : 1.0, true);
    lw->last_zoom_key = key;
}

// ---- level line overlay

void draw_level_line(level_window *lw, HDC dc)
{
    if (!dc || !is_input_overlay_shown(lw->w->run.img, lw->w->run.display))
        return;
    const level_settings *s = level_settings_of(lw->w);
    const ui_font *font = &lw->w->font;
    const POINT a = input_window_point(s->x0, s->y0), b = input_window_point(s->x1, s->y1);
    xor_overlay_pen pen(dc, font);
    HWND window = WindowFromDC(dc);
    // Window y grows downward, so subtracting this puts the digits over their endpoints.
    const int above = font->text_height + font->spacing;
    xor_text(window, dc, a.x, a.y - above, u"1", font);
    xor_text(window, dc, b.x, b.y - above, u"2", font);
    MoveToEx(dc, a.x, a.y, nullptr);
    LineTo(dc, b.x, b.y);
    draw_marker(dc, a.x, a.y, 1, font);
    draw_marker(dc, b.x, b.y, 1, font);
}

// 0 endpoint 1, 1 endpoint 2, 2 the line, -1 nothing.
int hit_level_line(level_window *lw, int x, int y)
{
    const level_settings *s = level_settings_of(lw->w);
    const POINT a = input_window_point(s->x0, s->y0), b = input_window_point(s->x1, s->y1);
    const int r = lw->w->font.half_button_size;
    // The endpoints are tested before the segment because they lie on it; the other way round they
    // could not be grabbed. Where both are in reach, endpoint 1 wins.
    if (is_point_near(x, y, a.x, a.y, r))
        return 0;
    if (is_point_near(x, y, b.x, b.y, r))
        return 1;
    if (is_point_near_segment(x, y, a.x, a.y, b.x, b.y, r))
        return 2;
    return -1;
}

const char16_t *level_cursor(const level_settings *s, int kind)
{
    if (kind == 0 || kind == 1)
        return u"IDCROSSCURSOR";
    // The arrows point across the line: sideways for a vertical, up and down for a horizontal.
    if (kind == 2)
        return s->align == 1 ? IDC_SIZEWE : IDC_SIZENS;
    return IDC_ARROW;
}

void drag_level_line(level_window *lw, int x, int y)
{
    level_settings *s = level_settings_of(lw->w);
    const double wm = std::max(s->width - 1, 0), hm = std::max(s->height - 1, 0);
    if (lw->drag_kind == 2)
    {
        // The distance is taken from the press, not from the last move, so rounding to window
        // pixels does not add up during the drag.
        const int dx = x - lw->press.x, dy = y - lw->press.y;
        map_window_to_input(lw->press_end0.x + dx, lw->press_end0.y + dy, &s->x0, &s->y0);
        map_window_to_input(lw->press_end1.x + dx, lw->press_end1.y + dy, &s->x1, &s->y1);
        s->x0 = std::clamp(s->x0, 0.0, wm), s->y0 = std::clamp(s->y0, 0.0, hm);
        s->x1 = std::clamp(s->x1, 0.0, wm), s->y1 = std::clamp(s->y1, 0.0, hm);
    }
    else
    {
        double *px = lw->drag_kind == 0 ? &s->x0 : &s->x1, *py = lw->drag_kind == 0 ? &s->y0 : &s->y1;
        // The mapping writes straight into the settings, so the old position is saved for the case
        // where the angle goes past the limit.
        const double old_x = *px, old_y = *py;
        map_window_to_input(x, y, px, py);
        *px = std::clamp(*px, 0.0, wm), *py = std::clamp(*py, 0.0, hm);
        // From (100, 100) to (300, 120) this gives 5.7 degrees. For a vertical, (100, 100) to (90,
        // 300) gives 92.9, less 90 is 2.9.
        double angle = std::atan2(s->y1 - s->y0, s->x1 - s->x0) * (180.0 / 3.14159265358979323846);
        if (s->align == 1)
            angle -= 90;
        if (std::fabs(angle) > level_angle_limit)
        {
            // Past the limit the angle stops there and the endpoint stays where it was.
            angle = angle < 0 ? -level_angle_limit : level_angle_limit;
            *px = old_x, *py = old_y;
        }
        s->angle = angle;
    }
    // While the mouse moves, just the field and the drawn line follow; the preview waits for the
    // button to come up.
    show_level_angle(lw);
    call_invalidate_image_panes();
}

bool level_overlay_proc(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *lw = static_cast<level_window *>(data);
    if (!lw || !lw->w->run.img)
        return false;
    // The casts keep the sign: with the mouse captured, a point left of or above the pane is
    // negative, and 0xFFFB must read as -5, not 65531.
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    const level_settings *s = level_settings_of(lw->w);
    switch (message)
    {
    case WM_PAINT: draw_level_line(lw, (HDC)wparam); return true;
    // Keys typed over the image act as in the window: Escape cancels and Enter confirms. The
    // commands are posted, so they run after this procedure has returned and no longer needs its
    // state.
    case WM_CHAR:
        if (wparam == 27)
            PostMessageW(lw->w->window, WM_COMMAND, button_cancel, 1);
        else if (wparam == 13)
            PostMessageW(lw->w->window, WM_COMMAND, button_ok, 1);
        else if (wparam == '1' || wparam == '2')
            press_level_zoom_key(lw, int(wparam));
        return true;
    case WM_LBUTTONDOWN:
    {
        const int kind = hit_level_line(lw, x, y);
        if (kind < 0 || !is_input_overlay_shown(lw->w->run.img, lw->w->run.display))
        {
            ReleaseCapture();
            return true;
        }
        lw->dragging = 1;
        lw->drag_kind = kind;
        lw->press = POINT{x, y};
        lw->press_end0 = input_window_point(s->x0, s->y0);
        lw->press_end1 = input_window_point(s->x1, s->y1);
        set_pane_cursor(level_cursor(s, kind));
        // Keeps the moves and the button release coming here when the mouse leaves the pane.
        SetCapture(frame);
        return true;
    }
    case WM_MOUSEMOVE:
        if (lw->dragging)
            drag_level_line(lw, x, y);
        else
            set_pane_cursor(level_cursor(s, hit_level_line(lw, x, y)));
        return true;
    case WM_LBUTTONUP:
        // A release without a drag, as after a press that missed the line, changes nothing and
        // needs no preview.
        if (lw->dragging)
        {
            lw->dragging = 0;
            preview_level(lw->w);
        }
        set_pane_cursor(IDC_ARROW);
        ReleaseCapture();
        return true;
    default: return false;
    }
}

// Called when the controls are created and again on control_clicked_message, which brings the line
// back if another overlay has taken its place.
void set_overlay_for_level(level_window *lw)
{
    if (!is_current_overlay(level_overlay_proc))
        set_overlay(level_overlay_proc, lw, 0);
}

bool level_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    level_window *lw = level_of(w);
    if (!lw)
        return false;
    *result = 0;
    level_settings *s = level_settings_of(w);
    switch (message)
    {
    // The overlay is cleared before the free because it holds this pointer, and the null left in
    // own makes later messages stop at the test above. False lets the message go on to the common
    // handling.
    case WM_DESTROY:
        KillTimer(w->window, angle_timer);
        if (is_current_overlay(level_overlay_proc))
            clear_overlay();
        std::free(lw);
        w->own = nullptr;
        return false;
    case WM_TIMER:
        if (wparam != angle_timer)
            return false;
        // The result is dropped: a refusal has already been reported, and there is nothing here to
        // hold back.
        apply_typed_angle(lw);
        return true;
    case WM_CHAR:
        if (wparam == '1' || wparam == '2')
        {
            press_level_zoom_key(lw, int(wparam));
            return true;
        }
        return false;
    case WM_COMMAND:
        if (LOWORD(wparam) == angle_field_id && HIWORD(wparam) == EN_CHANGE)
        {
            if (!lw->swallow)
            {
                lw->timer_pending = 1;
                // Setting a timer with the same id restarts it, so the text is read once typing
                // has paused for the whole delay. The lower bound of 1 keeps a negative preference
                // from turning into a huge unsigned delay.
                SetTimer(w->window, angle_timer, UINT(std::max(preferences.text_delay, 1)), nullptr);
            }
            return true;
        }
        if (LOWORD(wparam) == button_preview)
        {
            // An accepted angle starts the preview itself, so the button needs no call of its own;
            // a refused one gives no preview.
            apply_typed_angle(lw);
            return true;
        }
        return false;
    case image_bar_click_message:
    {
        const int index = int(lparam);
        if (int(wparam) == size_bar_id)
        {
            if (index != s->size)
            {
                s->size = index;
                preview_level(w);
            }
            return true;
        }
        if (int(wparam) == align_bar_id)
        {
            if (index != s->align)
            {
                s->align = index;
                // The angle keeps its value and is now measured from the other axis, so the output
                // is the same: the line is laid again, stored and redrawn without a preview.
                lay_aligned_line(s);
                serialize_transformation(w);
                call_invalidate_image_panes();
            }
            return true;
        }
        // The button row's bars are the window's own.
        return false;
    }
    case control_clicked_message: set_overlay_for_level(lw); return false;
    default: return false;
    }
}

// Ties the callbacks to the window. create_controls has to run before the others can do their
// work; refresh_controls, before_confirm and window_message return early while there is no window
// state.
const transformation_window_steps level_window_steps = {
    .steps = &level_steps,
    .class_name = u"level",
    .help_topic = 1140,
    .same_size = 0,
    .has_amount = 0,
    .replay_reads_default = 1,
    .create_controls = create_level_controls,
    .refresh_controls = refresh_level_controls,
    .extend_settings_menu = extend_level_settings_menu,
    .control_message = level_control_message,
    .window_message = level_window_message,
    .input_replaced = level_input_replaced,
    .before_confirm = level_before_confirm,
    .write_line = write_level_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(level) = describe<level_window_steps>(menu_level);
