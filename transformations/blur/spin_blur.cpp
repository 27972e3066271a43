// Spin Blur: a camera turning about a point during the exposure.  Every pixel becomes the mean of
// samples along the circular arc through it about the centre, spanning the blur angle, so the
// blur grows with the distance from the centre.  The centre is dragged on the input pane.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <numbers>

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

struct spin_blur_settings
{
    centred_blur_settings centre; // the amount, then the centre
    double blur;                  // degrees; 0 changes nothing
    double step_size;             // 0: every pixel of the arc; else at most 3 / step_size samples
};

// ---- settings text ---------------------------------------------------------------------------

// The angle, step size and centre size the work per pixel: a line keeps them within reach.
constexpr setting_key spin_blur_keys[] = {
    {.name = u"blur",
     .kind = key_kind::real,
     .offset = offsetof(spin_blur_settings, blur),
     .min = -360,
     .max = 360,
     .format = u"%2zf"},
    {.name = u"step_size",
     .kind = key_kind::real,
     .offset = offsetof(spin_blur_settings, step_size),
     .max = 1,
     .format = u"%2zf"},
    {.name = u"xc",
     .kind = key_kind::real,
     .offset = offsetof(spin_blur_settings, centre.xc),
     .min = -centred_blur_reach,
     .max = centred_blur_reach,
     .fallback = 0.5},
    {.name = u"yc",
     .kind = key_kind::real,
     .offset = offsetof(spin_blur_settings, centre.yc),
     .min = -centred_blur_reach,
     .max = centred_blur_reach,
     .fallback = 0.5},
};

// ---- preparation -----------------------------------------------------------------------------

// Step angles of arcs of few samples, computed once: cos and sin of c / (n - 1).
constexpr int32_t spin_step_table_size = 4096;

struct spin_job
{
    double c, h;   // the angle and its half, in radians
    double cx, cy; // the centre in pixels
    int32_t limit; // most samples per arc; 0 none
    double cos_h, sin_h;
    const double *step_cos, *step_sin; // for n below spin_step_table_size
};

// ---- row kernel ------------------------------------------------------------------------------

// The index ranges of an arc that may fall inside the image: the angles where the circle lies
// between the edges, intersected with the arc from start over n samples of the given step.
void spin_ranges(const spin_job &job, double r, int32_t w, int32_t h, double start, double step, int32_t n,
                 sample_ranges *ranges)
{
    ranges->count = 0;
    const double end = start + step * (n - 1);
    constexpr double pi = std::numbers::pi, turn = 2 * std::numbers::pi;
    // Angles with cos within [low, high]: [a1, a2] and [-a2, -a1] of every turn; sin is cos a
    // quarter turn on.
    struct band
    {
        double low, high, shift;
    } bands[2] = {{-job.cx / r, (w - 1 - job.cx) / r, 0}, {-job.cy / r, (h - 1 - job.cy) / r, pi / 2}};
    double spans[2][12][2];
    int counts[2] = {0, 0};
    for (int b = 0; b < 2; b++)
    {
        if (bands[b].low > 1 || bands[b].high < -1)
            return;
        const double a1 = std::acos(std::min(bands[b].high, 1.0)), a2 = std::acos(std::max(bands[b].low, -1.0));
        const double k0 = std::floor((start - bands[b].shift) / turn) - 1;
        for (double k = k0; k <= k0 + 3 && counts[b] <= 10; k++)
            for (double sign : {1.0, -1.0})
            {
                double from = bands[b].shift + k * turn + (sign > 0 ? a1 : -a2);
                double to = bands[b].shift + k * turn + (sign > 0 ? a2 : -a1);
                from = std::max(from, start), to = std::min(to, end);
                if (from <= to)
                {
                    spans[b][counts[b]][0] = from;
                    spans[b][counts[b]][1] = to;
                    counts[b]++;
                }
            }
    }
    for (int i = 0; i < counts[0]; i++)
        for (int j = 0; j < counts[1]; j++)
        {
            const double from = std::max(spans[0][i][0], spans[1][j][0]), to = std::min(spans[0][i][1], spans[1][j][1]);
            if (from <= to)
                add_sample_range(ranges, (from - start) / step, (to - start) / step, n);
        }
    merge_sample_ranges(ranges);
}

template<uint32_t type, typename T, int C>
uint8_t spin_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                  int32_t last, const spin_job &job)
{
    const int32_t w = input->width, h = input->height;
    const double right = w - 1, top = h - 1;
    return for_each_tiled_pixel(progress, w, first, last,
                                [&](int32_t x, int32_t y)
                                {
                                    const T *in = reinterpret_cast<const T *>(input->rows[y]);
                                    T *out = reinterpret_cast<T *>(output->rows[y]);
                                    const double dy = y - job.cy;
                                    const double dx = x - job.cx, r = std::hypot(dx, dy);
                                    int32_t n = r == 0 ? 0 : round_to_int(r * job.c);
                                    if (job.limit > 0)
                                        n = std::min(n, job.limit);
                                    if (n < 2)
                                    {
                                        std::copy(in + x * C, in + x * C + C, out + x * C);
                                        return;
                                    }
                                    // The arc's first sample turned back by half the angle from the pixel.
                                    const double ca = dx / r, sa = dy / r;
                                    const double start_cos = ca * job.cos_h + sa * job.sin_h,
                                                 start_sin = sa * job.cos_h - ca * job.sin_h;
                                    const double step = job.c / (n - 1);
                                    double step_cos, step_sin;
                                    if (n < spin_step_table_size)
                                        step_cos = job.step_cos[n], step_sin = job.step_sin[n];
                                    else
                                        step_cos = std::cos(step), step_sin = std::sin(step);
                                    // Where a turned sample lies near the grid of weights and edges, its position is
                                    // taken from its index: the turns stay within (j + 16) units in the last place
                                    // of the scale below, and tol is far wider.
                                    const double tol =
                                        256 * 0x1p-46 * (n + 16) * (r + std::fabs(job.cx) + std::fabs(job.cy) + 1);
                                    const double a = std::atan2(dy, dx), arc_start = a - job.h, arc_end = a + job.h;
                                    sample_ranges ranges;
                                    // A circle wholly inside the image keeps every sample; otherwise only the angles
                                    // inside are walked.
                                    if (job.cx - r > 0 && job.cx + r < right && job.cy - r > 0 && job.cy + r < top)
                                    {
                                        ranges.count = 1;
                                        ranges.first[0] = 0;
                                        ranges.last[0] = n - 1;
                                    }
                                    else
                                        spin_ranges(job, r, w, h, arc_start, step, n, &ranges);
                                    int64_t sums[C] = {};
                                    int64_t k = 0;
                                    for (int32_t g = 0; g < ranges.count; g++)
                                    {
                                        double tc, ts;
                                        const int32_t j0 = ranges.first[g];
                                        if (j0 == 0)
                                            tc = start_cos, ts = start_sin;
                                        else
                                        {
                                            const double t = std::atan2(start_sin, start_cos) + j0 * step;
                                            tc = std::cos(t), ts = std::sin(t);
                                        }
                                        // The offset from the centre turns from sample to sample.
                                        double u = tc * r, v = ts * r;
                                        for (int32_t j = j0; j <= ranges.last[g]; j++)
                                        {
                                            double sx = u + job.cx, sy = v + job.cy;
                                            if (near_sample_grid(sx, sy, tol))
                                            {
                                                const double t = arc_start + j * (arc_end - arc_start) / (n - 1);
                                                sx = std::cos(t) * r + job.cx, sy = std::sin(t) * r + job.cy;
                                            }
                                            if (sx >= 0 && sx <= right && sy >= 0 && sy <= top)
                                            {
                                                add_inside_sample<T, C>(input, sx, sy, sums);
                                                k++;
                                            }
                                            const double next = u * step_cos - v * step_sin;
                                            v = v * step_cos + u * step_sin;
                                            u = next;
                                        }
                                    }
                                    // No sample inside (a corner pixel between two samples that fall just outside): the
                                    // pixel is the only point of its path known to be inside, and keeps its value.
                                    for (int ch = 0; ch < C; ch++)
                                        out[x * C + ch] = k ? T(sums[ch] / k) : in[x * C + ch];
                                });
}

uint8_t spin_blur_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                       int32_t last, void *data)
{
    const spin_job &job = *static_cast<const spin_job *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: return spin_band<pixel_type_gray8, uint8_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb24: return spin_band<pixel_type_rgb24, uint8_t, 3>(progress, input, output, first, last, job);
    case pixel_type_gray16: return spin_band<pixel_type_gray16, uint16_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb48: return spin_band<pixel_type_rgb48, uint16_t, 3>(progress, input, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_spin_blur(transformation_run *run)
{
    const auto *s = static_cast<const spin_blur_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    spin_job job{};
    job.c = s->blur * std::numbers::pi / 180;
    job.h = job.c / 2;
    job.cos_h = std::cos(job.h);
    job.sin_h = std::sin(job.h);
    if (in)
    {
        job.cx = (in->width - 1) * s->centre.xc;
        job.cy = (in->height - 1) * s->centre.yc;
    }
    job.limit = s->step_size > 0 ? round_to_int(3 / s->step_size) : 0;
    std::unique_ptr<double[]> steps(new (std::nothrow) double[2 * spin_step_table_size]);
    if (!steps)
        return 1;
    for (int32_t n = 2; n < spin_step_table_size; n++)
    {
        steps[n] = std::cos(job.c / (n - 1));
        steps[spin_step_table_size + n] = std::sin(job.c / (n - 1));
    }
    job.step_cos = steps.get();
    job.step_sin = steps.get() + spin_step_table_size;
    // A negative angle from a line makes no arc of two samples: the input stays.
    return process_centred_blur(run, s->blur <= 0, spin_blur_rows, u"Spin Blur", &job);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps spin_blur_steps = {
    .command = u"spin_blur",
    .title = u"Spin Blur",
    .settings_version = 0,
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(spin_blur_settings),
    .state_size = sizeof(centred_blur_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<spin_blur_keys>,
    .parse_keys = parse_schema_keys<spin_blur_keys>,
    .process = process_spin_blur,
    .free_state = free_centred_blur_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int spin_angle_label_id = 101; // 100 is the amount control
constexpr int spin_angle_slider_id = 102;
constexpr int spin_step_label_id = 103;
constexpr int spin_step_slider_id = 104;

spin_blur_settings *spin_settings_of(transformation_window *w)
{
    return static_cast<spin_blur_settings *>(w->run.settings);
}

void show_spin_blur_labels(transformation_window *w)
{
    char16_t text[64];
    format_text(text, 64, u"Blur Angle: %2zf\u00b0", spin_settings_of(w)->blur);
    SetWindowTextW(GetDlgItem(w->window, spin_angle_label_id), text);
    format_text(text, 64, u"Step Size: %2zf%%", spin_settings_of(w)->step_size * 100);
    SetWindowTextW(GetDlgItem(w->window, spin_step_label_id), text);
}

void refresh_spin_blur_controls(transformation_window *w)
{
    const spin_blur_settings *s = spin_settings_of(w);
    set_slider_values(GetDlgItem(w->window, spin_angle_slider_id), round_to_int(s->blur * slider_scale / 360), -1);
    set_slider_values(GetDlgItem(w->window, spin_step_slider_id), round_to_int(s->step_size * slider_scale), -1);
    show_spin_blur_labels(w);
}

int create_spin_blur_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    static const char16_t *const angle_widest[] = {u"Blur Angle: 360.00\u00b0", nullptr};
    static const char16_t *const step_widest[] = {u"Step Size: 100.00%", nullptr};
    add_label_row(w, x, &y, width, u"Blur Angle:", angle_widest, spin_angle_label_id);
    add_slider_row(w, x, &y, width, 0, spin_angle_slider_id);
    add_label_row(w, x, &y, width, u"Step Size:", step_widest, spin_step_label_id);
    add_slider_row(w, x, &y, width, 0, spin_step_slider_id);
    refresh_spin_blur_controls(w);
    start_centred_blur_window(w);
    return y - top - w->font.spacing;
}

bool spin_blur_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    spin_blur_settings *s = spin_settings_of(w);
    switch (message)
    {
    case control_clicked_message: take_back_centred_blur_overlay(w); return false;
    case slider_moved_message:
    case slider_released_message:
    {
        const double value = int16_t(lparam & 0xFFFF);
        if (wparam == spin_angle_slider_id)
            s->blur = value / slider_scale * 360;
        else if (wparam == spin_step_slider_id)
            s->step_size = value / slider_scale;
        else
            return false;
        show_spin_blur_labels(w);
        return message == slider_released_message;
    }
    default: return false;
    }
}

// The rows that follow the window's width.
constexpr int32_t spin_blur_wide_controls[] = {spin_angle_label_id, spin_angle_slider_id, spin_step_label_id,
                                               spin_step_slider_id, 0};

const transformation_window_steps spin_blur_window = {
    .steps = &spin_blur_steps,
    .class_name = u"spin blur",
    .help_topic = 1690,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<spin_blur_keys>,
    .create_controls = create_spin_blur_controls,
    .wide_controls = spin_blur_wide_controls,
    .refresh_controls = refresh_spin_blur_controls,
    .control_message = spin_blur_control_message,
    .restore_output = restore_centred_blur_output,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(spin_blur) = describe_cancelable<spin_blur_window>(menu_spin_blur);
