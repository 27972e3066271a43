// Zoom Blur: a zoom of the lens during the exposure.  Every pixel becomes the mean of samples
// along the straight segment through it that points away from the centre, its length growing
// with the distance from the centre, on both sides of the pixel or on one.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "controls/control_messages.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/point_samplers.h"
#include "platform/win/win.h"
#include "transformations/blur/blur_center.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct zoom_blur_settings
{
    centred_blur_settings centre; // the amount, then the centre
    double blur;                  // the segment's length as a fraction of the distance; 0 changes nothing
    double step_size;             // 0: every pixel of the segment; else at most 3 / step_size samples
    int32_t direction;            // 0 in and out, 1 in (towards the centre), 2 out
};

// The blur slider covers 0 to this value. zoom_blur_control_message multiplies by it, but
// refresh_zoom_blur_controls multiplies by a literal 2, its reciprocal, and the widest label text
// is written for 50 %, so a change here must reach those two places as well.
constexpr double zoom_blur_max = 0.5;

// ---- settings text ---------------------------------------------------------------------------

constexpr int zoom_direction_list_id = 104;

// One table serves the defaults, the parser, the writer and the direction popup. Only direction
// names a control; the blur and step sliders are made and read by hand further down. The popup's
// items follow its label in the order of the values 0, 1, 2 that zoom_band tests.
constexpr setting_key zoom_blur_keys[] = {
    {.name = u"blur",
     .kind = key_kind::real,
     .offset = offsetof(zoom_blur_settings, blur),
     .max = zoom_blur_max,
     .format = u"%2zf"},
    {.name = u"step_size",
     .kind = key_kind::real,
     .offset = offsetof(zoom_blur_settings, step_size),
     .max = 1,
     .format = u"%2zf"},
    {.name = u"xc",
     .kind = key_kind::real,
     .offset = offsetof(zoom_blur_settings, centre.xc),
     .min = -centred_blur_reach,
     .max = centred_blur_reach,
     .fallback = 0.5},
    {.name = u"yc",
     .kind = key_kind::real,
     .offset = offsetof(zoom_blur_settings, centre.yc),
     .min = -centred_blur_reach,
     .max = centred_blur_reach,
     .fallback = 0.5},
    {.name = u"direction",
     .kind = key_kind::choice,
     .offset = offsetof(zoom_blur_settings, direction),
     .max = 2,
     .control = key_control::popup,
     .control_id = zoom_direction_list_id,
     .label = u"Direction:\0Zoom In and Out\0Zoom In\0Zoom Out\0\u0001"},
};

// ---- preparation -----------------------------------------------------------------------------

struct zoom_job
{
    double b;
    // The centre in pixel coordinates, which may be fractional.
    double cx, cy;
    int32_t direction;
    int32_t limit; // most samples per segment; 0 none
};

// ---- row kernel ------------------------------------------------------------------------------

// The indices j with low <= p + j d <= high, as a real interval; false when there are none.
bool zoom_axis_range(double p, double d, double low, double high, double *from, double *to)
{
    // A coordinate that stays the same along the segment is inside for every index or for none, so
    // the interval is left as it is and the division by d is avoided.
    if (d == 0)
        return p >= low && p <= high;
    // The indices at which the coordinate crosses low and high; with a negative d it crosses high
    // first, hence the swap. With p = -10, d = 2 and a range of 0 to 99, a is 5 and b is 54.5.
    double a = (low - p) / d, b = (high - p) / d;
    if (a > b)
        std::swap(a, b);
    *from = std::max(*from, a);
    *to = std::min(*to, b);
    // The caller's interval is only ever narrowed, so a call for x followed by one for y leaves
    // the overlap of both axes.
    return *from <= *to;
}

// The positions of samples first .. first + m - 1 as the segment's rule places them,
// x0 + j (x1 - x0) / (n - 1) with last = n - 1: stepping by a quotient would move a sample on an
// edge or a weight step by its last bit.  A division a sample, in a loop that vectorises inline.
constexpr int32_t zoom_chunk = 64;
// Here ex and ey are the whole extent of the segment, x1 - x0 and y1 - y0, not the reach to one
// side that zoom_band keeps under the same names. last must not be 0; the caller sees to that by
// leaving early for n <= 1.
inline void zoom_positions(double x0, double ex, double y0, double ey, double last, int32_t first, int32_t m,
                           double *__restrict xs, double *__restrict ys)
{
    for (int32_t i = 0; i < m; i++)
    {
        // Counted from the start of the segment, not of the chunk, so the cuts between chunks do
        // not affect the positions.
        const double j = double(first + i);
        xs[i] = x0 + j * ex / last;
        ys[i] = y0 + j * ey / last;
    }
}

// T is the sample type and C the number of interleaved channels. A pixel reads only the input and
// writes only its own place in the output, so the order of the pixels does not matter as long as
// the two buffers are distinct.
template<uint32_t type, typename T, int C>
uint8_t zoom_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                  int32_t last, const zoom_job &job)
{
    const int32_t w = input->width, h = input->height;
    // The last column and the last row, the largest coordinates a sample may have.
    const double right = w - 1, top = h - 1;
    return for_each_tiled_pixel(progress, w, first, last,
                                [&](int32_t x, int32_t y)
                                {
                                    const T *in = reinterpret_cast<const T *>(input->rows[y]);
                                    T *out = reinterpret_cast<T *>(output->rows[y]);
                                    // The reach to one side of the pixel. With cx = 100 and b =
                                    // 0.5, x = 300 gives ex = 100: the segment runs from 200 to
                                    // 400 for direction 0, from 200 to 300 for 1 and from 300 to
                                    // 400 for 2.
                                    const double ex = (x - job.cx) * job.b, ey = (y - job.cy) * job.b;
                                    double x0 = x - ex, y0 = y - ey, x1 = x + ex, y1 = y + ey;
                                    if (job.direction == 1)
                                        x1 = x, y1 = y;
                                    else if (job.direction == 2)
                                        x0 = x, y0 = y;
                                    // About one sample per pixel of length. Both ends are samples,
                                    // so a length of 100 gives 100 samples that lie 100 / 99
                                    // apart.
                                    int32_t n = round_to_int(std::hypot(x1 - x0, y1 - y0));
                                    if (job.limit > 0)
                                        n = std::min(n, job.limit);
                                    // So short a segment leaves the pixel as it is, and n = 1
                                    // would make the divisor n - 1 zero. At b = 0.1 in direction
                                    // 0, a pixel 4 away from the centre has a length of 0.8 and is
                                    // copied.
                                    if (n <= 1)
                                    {
                                        std::copy(in + x * C, in + x * C + C, out + x * C);
                                        return;
                                    }
                                    // These serve only to find the index range; the positions come
                                    // from zoom_positions, which rounds differently.
                                    const double dx = (x1 - x0) / (n - 1), dy = (y1 - y0) / (n - 1);
                                    // Only the indices that may land inside are walked; the samples decide exactly.
                                    double from = 0, to = n - 1;
                                    int64_t sums[C] = {};
                                    // Counts the samples found inside. Dividing by k and not by n
                                    // keeps the borders from darkening where part of a segment
                                    // leaves the image.
                                    int64_t k = 0;
                                    if (zoom_axis_range(x0, dx, 0, right, &from, &to) &&
                                        zoom_axis_range(y0, dy, 0, top, &from, &to))
                                    {
                                        // Two more indices at each end make up for the rounding of
                                        // from and to, clamped to the segment's own 0 to n - 1.
                                        // For x from -10 to 188 in 100 samples over columns 0 to
                                        // 99, 5 to 54.5 becomes 3 to 56, and the test below drops
                                        // the samples at -4, -2, 100 and 102.
                                        const int32_t j0 = int32_t(std::max(std::ceil(from) - 2, 0.0));
                                        const int32_t j1 = int32_t(std::min(std::floor(to) + 2, double(n - 1)));
                                        double xs[zoom_chunk], ys[zoom_chunk];
                                        for (int32_t j = j0; j <= j1; j += zoom_chunk)
                                        {
                                            // The last chunk takes only what is left, so xs and ys
                                            // are not overrun.
                                            const int32_t m = std::min(zoom_chunk, j1 - j + 1);
                                            zoom_positions(x0, x1 - x0, y0, y1 - y0, n - 1, j, m, xs, ys);
                                            for (int32_t i = 0; i < m; i++)
                                            {
                                                const double sx = xs[i], sy = ys[i];
                                                if (sx >= 0 && sx <= right && sy >= 0 && sy <= top)
                                                {
                                                    add_inside_sample<T, C>(input, sx, sy, sums);
                                                    k++;
                                                }
                                            }
                                        }
                                    }
                                    // No sample inside (a corner pixel between two samples that fall just outside): the
                                    // pixel is the only point of its path known to be inside, and keeps its value.
                                    for (int ch = 0; ch < C; ch++)
                                        out[x * C + ch] = k ? T(sums[ch] / k) : in[x * C + ch];
                                });
}

// data must point to a zoom_job. A pixel type outside the four cases returns 1 and leaves the
// output unwritten.
uint8_t zoom_blur_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                       int32_t last, void *data)
{
    const zoom_job &job = *static_cast<const zoom_job *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: return zoom_band<pixel_type_gray8, uint8_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb24: return zoom_band<pixel_type_rgb24, uint8_t, 3>(progress, input, output, first, last, job);
    case pixel_type_gray16: return zoom_band<pixel_type_gray16, uint16_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb48: return zoom_band<pixel_type_rgb48, uint16_t, 3>(progress, input, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_zoom_blur(transformation_run *run)
{
    const auto *s = static_cast<const zoom_blur_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    zoom_job job{};
    job.b = s->blur;
    job.direction = s->direction;
    if (in)
    {
        // Scaled by the last column and not by the width, so that 0 is the first column and 1 the
        // last: xc = 0.5 gives 50 for a width of 101 and 49.5 for a width of 100.
        job.cx = (in->width - 1) * s->centre.xc;
        job.cy = (in->height - 1) * s->centre.yc;
    }
    // A step size of 1 gives at most 3 samples, 0.5 gives 6 and 0.03 gives 100. The test for 0
    // avoids the division and yields 0, which zoom_band takes as no limit.
    job.limit = s->step_size > 0 ? round_to_int(3 / s->step_size) : 0;
    // job is a local, so its address holds only until process_centred_blur returns.
    return process_centred_blur(run, s->blur == 0, zoom_blur_rows, u"Zoom Blur", &job);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps zoom_blur_steps = {
    .command = u"zoom_blur",
    .title = u"Zoom Blur",
    .settings_version = 0,
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(zoom_blur_settings),
    .state_size = sizeof(centred_blur_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<zoom_blur_keys>,
    .parse_keys = parse_schema_keys<zoom_blur_keys>,
    .process = process_zoom_blur,
    .free_state = free_centred_blur_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int zoom_blur_label_id = 101; // 100 is the amount control, 104 the direction list
constexpr int zoom_blur_slider_id = 102;
constexpr int zoom_step_label_id = 103;
constexpr int zoom_step_slider_id = 105;

zoom_blur_settings *zoom_settings_of(transformation_window *w)
{
    return static_cast<zoom_blur_settings *>(w->run.settings);
}

void show_zoom_blur_labels(transformation_window *w)
{
    char16_t text[64];
    format_text(text, 64, u"Blur: %2zf%%", zoom_settings_of(w)->blur * 100);
    SetWindowTextW(GetDlgItem(w->window, zoom_blur_label_id), text);
    format_text(text, 64, u"Step Size: %2zf%%", zoom_settings_of(w)->step_size * 100);
    SetWindowTextW(GetDlgItem(w->window, zoom_step_label_id), text);
}

void refresh_zoom_blur_controls(transformation_window *w)
{
    const zoom_blur_settings *s = zoom_settings_of(w);
    // The factor 2 undoes zoom_blur_max: a blur of 0.25 puts the slider in the middle and 0.5 at
    // its end.
    set_slider_values(GetDlgItem(w->window, zoom_blur_slider_id), round_to_int(s->blur * slider_scale * 2), -1);
    set_slider_values(GetDlgItem(w->window, zoom_step_slider_id), round_to_int(s->step_size * slider_scale), -1);
    show_schema_controls<zoom_blur_keys>(w);
    show_zoom_blur_labels(w);
}

int create_zoom_blur_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    // The longest text the label has to show; nullptr ends the list.
    static const char16_t *const blur_widest[] = {u"Blur: 50.00%", nullptr};
    static const char16_t *const step_widest[] = {u"Step Size: 100.00%", nullptr};
    add_label_row(w, x, &y, width, u"Blur:", blur_widest, zoom_blur_label_id);
    add_slider_row(w, x, &y, width, 0, zoom_blur_slider_id);
    add_label_row(w, x, &y, width, u"Step Size:", step_widest, zoom_step_label_id);
    add_slider_row(w, x, &y, width, 0, zoom_step_slider_id);
    y += create_schema_controls<zoom_blur_keys>(w, x, y, width) + w->font.spacing;
    // The settings are shown only now because GetDlgItem finds a control only once it has been
    // created.
    refresh_zoom_blur_controls(w);
    start_centred_blur_window(w);
    return y - top - w->font.spacing;
}

bool zoom_blur_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    zoom_blur_settings *s = zoom_settings_of(w);
    switch (message)
    {
    case control_clicked_message: take_back_centred_blur_overlay(w); return false;
    case slider_moved_message:
    case slider_released_message:
    {
        // The position is the low word, read as signed, and held as a double so that the divisions
        // keep their fractions. The middle of the scale gives a blur of 0.25 or a step size of
        // 0.5.
        const double value = int16_t(lparam & 0xFFFF);
        if (wparam == zoom_blur_slider_id)
            s->blur = value * zoom_blur_max / slider_scale;
        else if (wparam == zoom_step_slider_id)
            s->step_size = value / slider_scale;
        else
            return false;
        show_zoom_blur_labels(w);
        // The setting and its label follow every move, but only the release returns true.
        return message == slider_released_message;
    }
    default: return take_schema_message<zoom_blur_keys>(w, message, wparam, lparam);
    }
}

// The rows that follow the window's width.
constexpr int32_t zoom_blur_wide_controls[] = {zoom_blur_label_id, zoom_blur_slider_id, zoom_step_label_id,
                                               zoom_step_slider_id, 0};

// A new setting needs its entry in zoom_blur_keys for the settings text, and either a control
// named there or hand-written code in the create, refresh and message functions listed here.
const transformation_window_steps zoom_blur_window = {
    .steps = &zoom_blur_steps,
    .class_name = u"zoom blur",
    .help_topic = 1570,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<zoom_blur_keys>,
    .create_controls = create_zoom_blur_controls,
    .wide_controls = zoom_blur_wide_controls,
    .refresh_controls = refresh_zoom_blur_controls,
    .control_message = zoom_blur_control_message,
    .restore_output = restore_centred_blur_output,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(zoom_blur) = describe_cancelable<zoom_blur_window>(menu_zoom_blur);
