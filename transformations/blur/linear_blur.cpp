// Linear Blur: every pixel becomes a tent-weighted mean of the pixels on a line through it at a
// chosen angle, reaching twice the radius on each side, as a camera moved straight along that
// line would smear it.  Rows blur directly, columns through exact quarter turns, any other angle
// through a rotation onto a blur axis and back.  The window previews a crop beside its controls.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#include "controls/compass.h"
#include "controls/control_messages.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/orientation.h"
#include "image/output_buffers.h"
#include "image/pixel_primitives.h"
#include "image/point_samplers.h"
#include "image/rect_copy.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "image/blur_engine.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct linear_blur_settings
{
    amount_settings amount;
    int32_t radius; // of each box; the tent reaches 2 radius on each side
    double angle;   // degrees counter-clockwise from the horizontal as displayed
};

constexpr int32_t linear_radius_max = 256;

// ---- settings text ---------------------------------------------------------------------------

// A line may turn the blur any number of times; the window keeps the angle in -180..180.
constexpr setting_key linear_blur_keys[] = {
    {.name = u"radius", .offset = offsetof(linear_blur_settings, radius), .max = linear_radius_max, .fallback = 3},
    {.name = u"angle",
     .kind = key_kind::real,
     .offset = offsetof(linear_blur_settings, angle),
     .min = -1e6,
     .max = 1e6},
};

// ---- preparation -----------------------------------------------------------------------------

// The rotation of the general path.  The input, fringed by 3r repeated pixels on every side
// (width fw, height fh), turns onto a square of side n whose rows run along the blur; the
// blurred square turns back onto the output.  The centres of all of them coincide.
struct linear_axis
{
    int32_t r;
    int32_t n;
    double s, c; // sine and cosine of the turn onto the axis (minus the angle)
    double fw, fh;
    // The output's pixel centres as seen on the square: a parallelogram, corner by corner.
    double corner_x[4], corner_y[4];
};

linear_axis make_linear_axis(int32_t w, int32_t h, int32_t r, double angle)
{
    linear_axis a{};
    a.r = r;
    a.fw = double(w) + 6.0 * r;
    a.fh = double(h) + 6.0 * r;
    a.n = round_to_int(std::hypot(a.fw, a.fh)) + 4 * r;
    const double phi = -angle * std::numbers::pi / 180.0;
    a.s = std::sin(phi);
    a.c = std::cos(phi);
    // Back onto the output: x = u c + n/2 - v s, y = n/2 + u s + v c (the turn's sine is -s).
    const double us[2] = {-w / 2.0, w - 1 - w / 2.0}, vs[2] = {-h / 2.0, h - 1 - h / 2.0};
    const int order[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; k++)
    {
        const double u = us[order[k][0]], v = vs[order[k][1]];
        a.corner_x[k] = u * a.c + a.n / 2.0 - v * a.s;
        a.corner_y[k] = a.n / 2.0 + u * a.s + v * a.c;
    }
    return a;
}

// The columns of square row k that the turn back reads (its samples between rows k - 1 and
// k + 1 read row k), with room for rounding; false when it reads none.
bool linear_read_span(const linear_axis &a, int32_t k, int32_t *lo, int32_t *hi)
{
    const double bottom = k - 1.0, top = k + 1.0;
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (int e = 0; e < 4; e++)
    {
        const double x0 = a.corner_x[e], y0 = a.corner_y[e];
        const double x1 = a.corner_x[(e + 1) % 4], y1 = a.corner_y[(e + 1) % 4];
        double t0 = 0, t1 = 1;
        if (y1 == y0)
        {
            if (y0 < bottom || y0 > top)
                continue;
        }
        else
        {
            t0 = (bottom - y0) / (y1 - y0);
            t1 = (top - y0) / (y1 - y0);
            if (t0 > t1)
                std::swap(t0, t1);
            t0 = std::max(t0, 0.0);
            t1 = std::min(t1, 1.0);
            if (t0 > t1)
                continue;
        }
        for (double t : {t0, t1})
        {
            const double x = x0 + t * (x1 - x0);
            low = std::min(low, x);
            high = std::max(high, x);
        }
    }
    if (low > high)
        return false;
    *lo = std::max(int32_t(std::floor(low)) - 2, 0);
    *hi = std::min(int32_t(std::floor(high)) + 3, a.n - 1);
    return *lo <= *hi;
}

struct linear_job
{
    int32_t r;
    const linear_axis *axis;
};

// ---- row kernel ------------------------------------------------------------------------------

// Work space of one band for lines of up to n pixels.
struct linear_space
{
    struct release
    {
        void operator()(uint8_t *p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, release> memory;
    bool make(uint32_t type, int32_t n, int32_t r)
    {
        memory.reset(static_cast<uint8_t *>(std::malloc(tent_line_space(type, n, r))));
        return !memory;
    }
};

// Every row along itself.
uint8_t linear_blur_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                         int32_t last, void *data)
{
    const int32_t r = static_cast<const linear_job *>(data)->r, w = input->width;
    const uint32_t type = input->type;
    linear_space space;
    if (space.make(type, w, r))
        return 1;
    void *line = tent_line_start(space.memory.get(), type, r);
    const size_t bytes = size_t(w) * size_t(get_pixel_size(type));
    for (int32_t y = first; y <= last; y++)
    {
        std::memcpy(line, input->rows[y], bytes);
        blur_tent_line(type, space.memory.get(), output->rows[y], w, r);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Rows of the blurred square: the part of each row that the turn back reads, sampled from the
// fringed input and blurred along the row.  Rows above and below the input are black.
template<uint32_t type, typename T, int C>
uint8_t linear_axis_band(progress_state *progress, const pixel_buffer *fringed, pixel_buffer *square, int32_t first,
                         int32_t last, const linear_axis &a)
{
    const int32_t r = a.r, n = a.n;
    linear_space space;
    if (space.make(type, n, r))
        return 1;
    std::vector<double> points;
    try
    {
        points.resize(size_t(n) * 2);
    }
    catch (const std::bad_alloc &)
    {
        return 1;
    }
    double *xs = points.data(), *ys = xs + n;
    const int zero[3] = {};
    const double half = n / 2.0;
    for (int32_t k = first; k <= last; k++)
    {
        int32_t lo, hi;
        if (linear_read_span(a, k, &lo, &hi))
        {
            const int32_t from = std::max(lo - 2 * r, 0), to = std::min(hi + 2 * r, n - 1);
            T *line = static_cast<T *>(tent_line_start(space.memory.get(), type, r));
            const double v = k - half;
            for (int32_t j = from; j <= to; j++)
            {
                const double u = j - half;
                const double y = a.fh / 2.0 - u * a.s + v * a.c;
                // Above and below the fringed input the sample is black: a point two rows past
                // the edge takes the fallback exactly.
                const bool outside = y < 0 || y > a.fh - 1;
                xs[j - from] = outside ? 0.0 : std::clamp(u * a.c + a.fw / 2.0 + v * a.s, 0.0, a.fw - 1);
                ys[j - from] = outside ? -2.0 : y;
            }
            sample_point_row<type>(fringed, xs, ys, to - from + 1, zero, line);
            blur_tent_line(type, space.memory.get(), reinterpret_cast<T *>(square->rows[k]) + size_t(from) * C,
                           to - from + 1, r);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t linear_axis_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                         int32_t last, void *data)
{
    const linear_axis &a = *static_cast<const linear_job *>(data)->axis;
    switch (input->type)
    {
    case pixel_type_gray8:
        return linear_axis_band<pixel_type_gray8, uint8_t, 1>(progress, input, output, first, last, a);
    case pixel_type_rgb24:
        return linear_axis_band<pixel_type_rgb24, uint8_t, 3>(progress, input, output, first, last, a);
    case pixel_type_gray16:
        return linear_axis_band<pixel_type_gray16, uint16_t, 1>(progress, input, output, first, last, a);
    case pixel_type_rgb48:
        return linear_axis_band<pixel_type_rgb48, uint16_t, 3>(progress, input, output, first, last, a);
    default: return 1;
    }
}

// Output rows from the blurred square, turned back by the angle.
template<uint32_t type, typename T, int C>
uint8_t linear_turn_back_band(progress_state *progress, const pixel_buffer *square, pixel_buffer *output, int32_t first,
                              int32_t last, const linear_axis &a)
{
    const int32_t w = output->width, h = output->height;
    std::vector<double> points;
    try
    {
        points.resize(size_t(w) * 2);
    }
    catch (const std::bad_alloc &)
    {
        return 1;
    }
    double *xs = points.data(), *ys = xs + w;
    const int zero[3] = {};
    const double half = a.n / 2.0;
    for (int32_t i = first; i <= last; i++)
    {
        const double v = i - h / 2.0;
        for (int32_t j = 0; j < w; j++)
        {
            const double u = j - w / 2.0;
            xs[j] = u * a.c + half - v * a.s;
            ys[j] = half + u * a.s + v * a.c;
        }
        sample_point_row<type>(square, xs, ys, w, zero, reinterpret_cast<T *>(output->rows[i]));
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t linear_turn_back_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                              int32_t last, void *data)
{
    const linear_axis &a = *static_cast<const linear_job *>(data)->axis;
    switch (input->type)
    {
    case pixel_type_gray8:
        return linear_turn_back_band<pixel_type_gray8, uint8_t, 1>(progress, input, output, first, last, a);
    case pixel_type_rgb24:
        return linear_turn_back_band<pixel_type_rgb24, uint8_t, 3>(progress, input, output, first, last, a);
    case pixel_type_gray16:
        return linear_turn_back_band<pixel_type_gray16, uint16_t, 1>(progress, input, output, first, last, a);
    case pixel_type_rgb48:
        return linear_turn_back_band<pixel_type_rgb48, uint16_t, 3>(progress, input, output, first, last, a);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

struct linear_buffer
{
    pixel_buffer b{};
    ~linear_buffer() { free_pixel_buffer(&b); }
};

// Both writers (the row blur and the turn back) set every sample of every row.
bool alloc_linear_output(const pixel_buffer *in, pixel_buffer *out, int32_t width, int32_t height)
{
    return alloc_pixel_buffer_with_profile_for_overwrite(out, in->type, width, height, in->resolution, in->profile,
                                                         in->profile_size, in->tags);
}

uint8_t linear_blur_horizontally(const pixel_buffer *in, pixel_buffer *out, int32_t r)
{
    if (alloc_linear_output(in, out, in->width, in->height))
        return 1;
    linear_job job{r, nullptr};
    return run_strips(linear_blur_rows, u"Horizontal Blur", in, out, &job, 1);
}

uint8_t linear_blur_along_axis(const pixel_buffer *in, pixel_buffer *out, int32_t r, double angle)
{
    linear_buffer fringed, square;
    if (add_fringe(in, &fringed.b, 3 * r, 3 * r, false))
        return 1;
    const linear_axis axis = make_linear_axis(in->width, in->height, r, angle);
    // Only the spans the turn back reads are written, and only they are read.
    if (alloc_pixel_buffer_for_overwrite(&square.b, in->type, axis.n, axis.n, in->resolution))
        return 1;
    linear_job job{r, &axis};
    if (uint8_t result = run_strips(linear_axis_rows, u"Horizontal Blur", &fringed.b, &square.b, &job, 1))
        return result;
    free_pixel_buffer(&fringed.b);
    if (alloc_linear_output(in, out, in->width, in->height))
        return 1;
    return run_strips(linear_turn_back_rows, nullptr, &square.b, out, &job, 1);
}

uint8_t process_linear_blur(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const auto *s = static_cast<const linear_blur_settings *>(run->settings);
    if (s->radius <= 0 || (s->amount.amount != -1 && is_amount_neutral(&s->amount)))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    const int32_t r = std::max(s->radius, 1);
    uint8_t result;
    if (s->angle == 0 || s->angle == 180)
        result = linear_blur_horizontally(in, run->output, r);
    else if (s->angle == 90 || s->angle == 270)
    {
        linear_buffer turned, blurred;
        result = rotate_pixel_buffer_90_cw(in, &turned.b) || linear_blur_horizontally(&turned.b, &blurred.b, r) ||
                         rotate_pixel_buffer_90_ccw(&blurred.b, run->output)
                     ? 1
                     : 0;
    }
    else
        result = linear_blur_along_axis(in, run->output, r, s->angle);
    if (result || s->amount.amount == -1)
        return result;
    return apply_amount(in, run->output, &s->amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps linear_blur_steps = {
    .command = u"linear_blur",
    .title = u"Linear Blur",
    .settings_version = 0,
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(linear_blur_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<linear_blur_keys>,
    .parse_keys = parse_schema_keys<linear_blur_keys>,
    .process = process_linear_blur,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int linear_radius_label_id = 102;
constexpr int linear_radius_slider_id = 103;
constexpr int linear_compass_id = 104;

linear_blur_settings *linear_blur_linear_settings_of(transformation_window *w)
{
    return static_cast<linear_blur_settings *>(w->run.settings);
}

void show_linear_radius(transformation_window *w)
{
    char16_t text[64];
    format_text(text, 64, u"Radius: %d", linear_blur_linear_settings_of(w)->radius);
    SetWindowTextW(GetDlgItem(w->window, linear_radius_label_id), text);
}

// The compass counts a full turn in units from straight down, clockwise as the screen shows.
int linear_compass_units(double angle)
{
    return round_to_int((angle + 90) * -double(compass_full_turn) / 360) % compass_full_turn;
}

void refresh_linear_blur_controls(transformation_window *w)
{
    set_slider_values(GetDlgItem(w->window, linear_radius_slider_id),
                      linear_blur_linear_settings_of(w)->radius * slider_scale / linear_radius_max, -1);
    set_compass_angle(GetDlgItem(w->window, linear_compass_id),
                      linear_compass_units(linear_blur_linear_settings_of(w)->angle));
    show_linear_radius(w);
}

int create_linear_blur_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    static const char16_t *const widest[] = {u"Radius: 888", nullptr};
    add_label_row(w, x, &y, width, u"Radius:", widest, linear_radius_label_id);
    add_slider_row(w, x, &y, width, linear_blur_linear_settings_of(w)->radius * slider_scale / linear_radius_max,
                   linear_radius_slider_id);
    add_label_row(w, x, &y, width, u"Angle:", nullptr, 0);
    const int side = 5 * w->font.button_size;
    create_compass_control(x, y, side, side, w->window, linear_compass_id);
    y += side + w->font.spacing;
    *width = std::max(*width, side);
    refresh_linear_blur_controls(w);
    return y - top - w->font.spacing;
}

bool linear_blur_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    linear_blur_settings *s = linear_blur_linear_settings_of(w);
    switch (message)
    {
    case slider_moved_message:
    case slider_released_message:
        if (wparam != linear_radius_slider_id)
            return false;
        s->radius = std::clamp(round_to_int(int16_t(lparam & 0xFFFF) * double(linear_radius_max) / slider_scale), 0,
                               linear_radius_max);
        show_linear_radius(w);
        // Moving shows the number; the preview follows when the thumb is let go.
        return message == slider_released_message;
    case compass_dragged_message:
    case compass_changed_message:
        if (wparam != linear_compass_id)
            return false;
        // A typed angle arrives as a change alone.
        s->angle = -90 - double(int32_t(lparam)) * 360 / compass_full_turn;
        while (s->angle < -180)
            s->angle += 360;
        while (s->angle > 180)
            s->angle -= 360;
        return message == compass_changed_message;
    default: return false;
    }
}

const transformation_window_steps linear_blur_window = {
    .steps = &linear_blur_steps,
    .class_name = u"linear blur",
    .help_topic = 1170,
    .mask_count = 1,
    .has_auto_preview = 0,
    .keys_before_amount = 1,
    .in_window_preview = 1,
    .preview_run_id = 106,
    .preview_double_id = 107,
    .write_keys = write_schema_keys<linear_blur_keys>,
    .create_controls = create_linear_blur_controls,
    .refresh_controls = refresh_linear_blur_controls,
    .control_message = linear_blur_control_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(linear_blur) = describe_cancelable<linear_blur_window>(menu_linear_blur);
