// Emboss: a relief lit from one side.  Each pixel takes the difference of two samples of the
// input placed symmetrically about it, a radius away along an angle, times a height, added to
// mid-gray (Normal) or to the pixel itself (Shadow).  RGB images work on the HSV value, the
// HSL lightness (both keep the hue) or each channel.  The amount and its mask blend the result
// with the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "controls/compass.h"
#include "controls/control_messages.h"
#include "controls/slider.h"
#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/color_models.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct emboss_settings
{
    amount_settings amount;
    double radius; // pixels from the pixel to each sample point
    double angle;  // degrees, counter-clockwise from the right, y growing upwards
    double height; // factor on the difference
    int32_t shadow;
    int32_t colorspace; // 0 HSV, 1 HSL, 2 RGB; RGB inputs only
};

constexpr int32_t emboss_space_hsv = 0;
constexpr int32_t emboss_space_hsl = 1;
constexpr int32_t emboss_space_rgb = 2;

// ---- settings text ---------------------------------------------------------------------------

// The sliders cover 0..10; a line may carry any value.
int emboss_ten_to_slider(double value)
{
    return clamp_int(round_to_int(value * slider_scale / 10), 0, slider_scale);
}
double emboss_ten_from_slider(int position)
{
    return position * 10.0 / slider_scale;
}

constexpr setting_key emboss_keys[] = {
    {.name = u"radius",
     .kind = key_kind::real,
     .offset = offsetof(emboss_settings, radius),
     .min = -1e300,
     .max = 1e300,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = 102,
     .label = u"Radius: %1f",
     .widest = u"Radius: 10.0",
     .format = u"%4f",
     .to_slider = emboss_ten_to_slider,
     .from_slider = emboss_ten_from_slider},
    {.name = u"angle",
     .kind = key_kind::real,
     .offset = offsetof(emboss_settings, angle),
     .min = -1e300,
     .max = 1e300,
     .fallback = -45,
     .format = u"%4f"},
    {.name = u"height",
     .kind = key_kind::real,
     .offset = offsetof(emboss_settings, height),
     .min = -1e300,
     .max = 1e300,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = 106,
     .label = u"Height: %1f",
     .widest = u"Height: 10.0",
     .format = u"%4f",
     .to_slider = emboss_ten_to_slider,
     .from_slider = emboss_ten_from_slider},
    {.name = u"shadow",
     .kind = key_kind::integer,
     .offset = offsetof(emboss_settings, shadow),
     .min = -2147483648.0,
     .max = 2147483647.0,
     .control = key_control::popup,
     .control_id = 103,
     .label = u"Method:\0Normal\0Shadow\0\u0001"},
    {.name = u"colorspace",
     .kind = key_kind::choice,
     .offset = offsetof(emboss_settings, colorspace),
     .max = 2,
     .control = key_control::popup,
     .control_id = 107,
     .label = u"Color Space:\0HSV\0HSL\0RGB\0\u0001",
     .refuse_outside = 1},
};

// ---- row kernel ------------------------------------------------------------------------------

// A sample offset split once per run: whole pixels and the 16-bit weight of the fraction.
struct emboss_offset
{
    int64_t pixels_x, pixels_y;
    uint32_t weight_x, weight_y;
};

emboss_offset split_emboss_offset(double dx, double dy, bool eight_bit)
{
    emboss_offset o{};
    o.pixels_x = split_sample_position(to_sample_fixed(dx), &o.weight_x, eight_bit);
    o.pixels_y = split_sample_position(to_sample_fixed(dy), &o.weight_y, eight_bit);
    return o;
}

struct emboss_job
{
    const pixel_buffer *input;
    emboss_offset a, b; // the two sample points' offsets from the pixel
    int32_t factor;     // the height in 1/1024
    bool shadow;
    int32_t colorspace;
};

// The samples between four neighbours with the same weights all along a row: the loops the
// compiler vectorises, built for each processor width.
PIXEL_LOOP_CLONES void emboss_blend_row8(const uint8_t *__restrict p0, const uint8_t *__restrict p1,
                                         uint8_t *__restrict out, int32_t n, int32_t step, uint32_t wx, uint32_t wy)
{
    for (int32_t i = 0; i < n; i++)
        out[i] = uint8_t(blend_bilinear8(p0[i], p0[i + step], p1[i], p1[i + step], wx, wy));
}
PIXEL_LOOP_CLONES void emboss_blend_row16(const uint16_t *__restrict p0, const uint16_t *__restrict p1,
                                          uint16_t *__restrict out, int32_t n, int32_t step, uint32_t wx, uint32_t wy)
{
    for (int32_t i = 0; i < n; i++)
        out[i] = uint16_t(blend_bilinear16(p0[i], p0[i + step], p1[i], p1[i + step], wx, wy));
}

// 8-bit relief of samples on their own: out = clamp(d scaled + base).  A height beyond 2^19 / 1024
// saturates every difference but 0 either way, so the factor is held there and the sums fit 32 bits.
PIXEL_LOOP_CLONES void emboss_relief_row8(const uint8_t *__restrict in, const uint8_t *__restrict a,
                                          const uint8_t *__restrict b, uint8_t *__restrict out, int32_t n,
                                          int32_t factor, bool shadow)
{
    const int32_t f = factor > (1 << 19) ? (1 << 19) : factor < -(1 << 19) ? -(1 << 19) : factor;
    if (f == 1024)
        for (int32_t i = 0; i < n; i++)
        {
            const int32_t v = int32_t(a[i]) - int32_t(b[i]) + (shadow ? int32_t(in[i]) : 128);
            out[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    else
        for (int32_t i = 0; i < n; i++)
        {
            const int32_t v = ((f * (int32_t(a[i]) - int32_t(b[i]))) >> 10) + (shadow ? int32_t(in[i]) : 128);
            out[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

// Row y of the input as width + 2 pixels, columns -1..width: 8-bit rows read what lies outside
// the image as the fallback, 16-bit rows repeat the edges; a row outside is all fallback (8-bit)
// or the nearest row (16-bit).
template<typename T, int C>
void emboss_padded_row(const pixel_buffer *in, int64_t y, T *padded, int fallback)
{
    const int32_t width = in->width;
    const bool eight_bit = sizeof(T) == 1;
    if (eight_bit && (y < 0 || y >= in->height))
    {
        for (int32_t i = 0; i < (width + 2) * C; i++)
            padded[i] = T(fallback);
        return;
    }
    const int64_t clamped = y < 0 ? 0 : y >= in->height ? in->height - 1 : y;
    const T *row = reinterpret_cast<const T *>(in->rows[clamped]);
    std::memcpy(padded + C, row, size_t(width) * C * sizeof(T));
    for (int k = 0; k < C; k++)
    {
        padded[k] = eight_bit ? T(fallback) : row[k];
        padded[size_t(width + 1) * C + k] = eight_bit ? T(fallback) : row[size_t(width - 1) * C + k];
    }
}

// The samples at (x + offset) for every pixel x of row y, bilinear between the four pixels
// around each point; a point whose cell lies wholly outside the image takes the fallback.
template<typename T, int C>
void emboss_sample_row(const pixel_buffer *in, int32_t y, const emboss_offset &o, T *padded0, T *padded1, T *out)
{
    const int32_t width = in->width, height = in->height;
    constexpr int fallback = sizeof(T) == 1 ? 128 : 32768;
    const int64_t cell_y = y + o.pixels_y;
    int32_t first = 0, end = 0; // pixels whose cell touches the image
    if (cell_y >= -1 && cell_y <= height - 1)
    {
        const int64_t lo = -1 - o.pixels_x, hi = width - 1 - o.pixels_x; // x + pixels_x in -1..width - 1
        first = int32_t(lo < 0 ? 0 : lo > width ? width : lo);
        end = int32_t(hi + 1 < 0 ? 0 : hi + 1 > width ? width : hi + 1);
        if (end < first)
            end = first;
    }
    for (int32_t i = 0; i < first * C; i++)
        out[i] = T(fallback);
    for (int32_t i = end * C; i < width * C; i++)
        out[i] = T(fallback);
    if (first == end)
        return;
    emboss_padded_row<T, C>(in, cell_y, padded0, fallback);
    emboss_padded_row<T, C>(in, cell_y + 1, padded1, fallback);
    // Column x + pixels_x sits at padded index x + pixels_x + 1.
    const T *__restrict p0 = padded0 + (int64_t(first) + o.pixels_x + 1) * C;
    const T *__restrict p1 = padded1 + (int64_t(first) + o.pixels_x + 1) * C;
    T *__restrict d = out + size_t(first) * C;
    if constexpr (sizeof(T) == 1)
        emboss_blend_row8(p0, p1, d, (end - first) * C, C, o.weight_x, o.weight_y);
    else
        emboss_blend_row16(p0, p1, d, (end - first) * C, C, o.weight_x, o.weight_y);
}

// The difference scaled by the height: unscaled at 1, else (L * d) >> 10, rounding down.
inline int64_t emboss_scale(int64_t d, int32_t factor)
{
    return factor == 1024 ? d : (int64_t(factor) * d) >> 10;
}

template<typename T>
inline int emboss_clamp(int64_t v)
{
    constexpr int64_t top = sizeof(T) == 1 ? 255 : 65535;
    return int(v < 0 ? 0 : v > top ? top : v);
}

template<typename T>
inline int emboss_level(const T *p, bool hsl)
{
    return hsl ? get_hsl_lightness(p[0], p[1], p[2]) : get_max3(p[0], p[1], p[2]);
}

template<typename T, int C>
void emboss_pixels(const T *in, const T *a, const T *b, T *out, int32_t width, const emboss_job &job)
{
    constexpr int mid = sizeof(T) == 1 ? 128 : 32768;
    if constexpr (sizeof(T) == 1)
        if (C == 1 || job.colorspace == emboss_space_rgb)
        {
            emboss_relief_row8(in, a, b, out, width * C, job.factor, job.shadow);
            return;
        }
    if (C == 1 || job.colorspace == emboss_space_rgb)
    {
        for (int32_t i = 0; i < width * C; i++)
        {
            const int64_t base = job.shadow ? in[i] : mid;
            out[i] = T(emboss_clamp<T>(emboss_scale(int64_t(a[i]) - b[i], job.factor) + base));
        }
        return;
    }
    const bool hsl = job.colorspace == emboss_space_hsl;
    for (int32_t x = 0; x < width; x++, in += 3, a += 3, b += 3, out += 3)
    {
        const int level = emboss_level(in, hsl);
        const int64_t d = emboss_scale(int64_t(emboss_level(a, hsl)) - emboss_level(b, hsl), job.factor);
        const int n = emboss_clamp<T>(d + (job.shadow ? level : mid));
        int bl = in[0], g = in[1], r = in[2];
        if (!hsl)
            rescale_rgb_level(&r, &g, &bl, level, n);
        else if constexpr (sizeof(T) == 1)
            set_rgb8_hsl_lightness(&r, &g, &bl, n);
        else
            set_rgb16_hsl_lightness(&r, &g, &bl, n);
        out[0] = T(bl), out[1] = T(g), out[2] = T(r);
    }
}

template<typename T, int C>
uint8_t emboss_band(progress_state *progress, pixel_buffer *output, int32_t first, int32_t last, const emboss_job &job)
{
    const pixel_buffer *in = job.input;
    const size_t line = size_t(in->width) * C, padded = size_t(in->width + 2) * C;
    std::unique_ptr<T[]> scratch(new (std::nothrow) T[2 * line + 2 * padded]);
    if (!scratch)
        return 1;
    T *a = scratch.get(), *b = a + line, *p0 = b + line, *p1 = p0 + padded;
    for (int32_t y = first; y <= last; y++)
    {
        emboss_sample_row<T, C>(in, y, job.a, p0, p1, a);
        emboss_sample_row<T, C>(in, y, job.b, p0, p1, b);
        emboss_pixels<T, C>(reinterpret_cast<const T *>(in->rows[y]), a, b, reinterpret_cast<T *>(output->rows[y]),
                            in->width, job);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t emboss_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                    int32_t last, void *data)
{
    const emboss_job &job = *static_cast<const emboss_job *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: return emboss_band<uint8_t, 1>(progress, output, first, last, job);
    case pixel_type_rgb24: return emboss_band<uint8_t, 3>(progress, output, first, last, job);
    case pixel_type_gray16: return emboss_band<uint16_t, 1>(progress, output, first, last, job);
    case pixel_type_rgb48: return emboss_band<uint16_t, 3>(progress, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t emboss_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                  pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

uint8_t process_emboss(transformation_run *run)
{
    if (refuse_input_type(run, emboss_types))
        return 1;
    const auto *s = static_cast<const emboss_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    const double theta = s->angle * M_PI / 180;
    double dx = s->radius * std::cos(theta), dy = s->radius * std::sin(theta);
    // Beyond the image every point is the fallback; the limit keeps the fixed point in range.
    const double far_x = double(in->width) + 2, far_y = double(in->height) + 2;
    dx = dx > far_x ? far_x : dx < -far_x ? -far_x : dx;
    dy = dy > far_y ? far_y : dy < -far_y ? -far_y : dy;
    const bool eight_bit = in->type == pixel_type_gray8 || in->type == pixel_type_rgb24;
    emboss_job job = {in,
                      split_emboss_offset(dx, dy, eight_bit),
                      split_emboss_offset(-dx, -dy, eight_bit),
                      round_to_int(s->height * 1024),
                      s->shadow != 0,
                      s->colorspace};
    return process_strips_with_amount(run, emboss_types, emboss_rows, &job);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps emboss_steps = {
    .command = u"emboss",
    .title = u"Emboss",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(emboss_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<emboss_keys>,
    .parse_keys = parse_schema_keys<emboss_keys>,
    .process = process_emboss,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int emboss_compass_id = 104;
constexpr int emboss_angle_label_id = 108;

emboss_settings *emboss_settings_of(transformation_window *w)
{
    return static_cast<emboss_settings *>(w->run.settings);
}

// The compass points down at 0 and turns clockwise; the angle runs counter-clockwise from the
// right.
int emboss_compass_units(double angle)
{
    return round_to_int((angle + 90) * -10008 / 360) % 10008;
}

int create_emboss_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    add_key_row(w, x, &y, width, emboss_keys[0]);
    add_key_row(w, x, &y, width, emboss_keys[3]);
    HWND label = add_label_row(w, x, &y, width, u"Angle:", nullptr, emboss_angle_label_id);
    RECT r{};
    GetWindowRect(label, &r);
    const int side = 5 * w->font.button_size;
    y -= w->font.text_height + w->font.spacing;
    const int compass_x = x + int(r.right - r.left) + w->font.spacing;
    HWND compass = create_compass_control(compass_x, y, side, side, w->window, emboss_compass_id);
    set_compass_angle(compass, emboss_compass_units(emboss_settings_of(w)->angle));
    if (compass_x - x + side > *width)
        *width = compass_x - x + side;
    y += side + w->font.spacing;
    add_key_row(w, x, &y, width, emboss_keys[2]);
    add_key_row(w, x, &y, width, emboss_keys[4]);
    show_schema_controls<emboss_keys>(w);
    return y - top - w->font.spacing;
}

void refresh_emboss_controls(transformation_window *w)
{
    show_schema_controls<emboss_keys>(w);
    set_compass_angle(GetDlgItem(w->window, emboss_compass_id), emboss_compass_units(emboss_settings_of(w)->angle));
}

// A drag recomputes only when it ends, with the angle the compass reports.
bool emboss_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == compass_changed_message && wparam == emboss_compass_id)
    {
        const double angle = -90 - int32_t(lparam) * 360.0 / 10008;
        if (angle == emboss_settings_of(w)->angle)
            return false;
        emboss_settings_of(w)->angle = angle;
        return true;
    }
    return take_schema_message<emboss_keys>(w, message, wparam, lparam);
}

const transformation_window_steps emboss_window = {
    .steps = &emboss_steps,
    .class_name = u"emboss",
    .help_topic = 950,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<emboss_keys>,
    .create_controls = create_emboss_controls,
    .refresh_controls = refresh_emboss_controls,
    .control_message = emboss_control_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(emboss) = describe<emboss_window>(menu_emboss);
