// Saturation: every pixel's saturation, measured in HSV or HSL, goes through a curve chosen by
// the amount and by which end of the saturation scale stays fixed; hue and value (or lightness)
// are kept.  The amount acts only through the curve, so there is no blend afterwards.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "controls/popup_list.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_entry_points.h"
#include "framework/working_input.h"
#include "foundation/format_text.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_keys.h"
#include "transformations/tone/brightness_luts.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct saturation_settings
{
    amount_settings amount;
    int32_t colorspace; // 0 HSV, 1 HSL
    int32_t code;       // the end kept fixed: 0 low and high, 1 low, 2 high, 3 neither
};

constexpr int32_t colorspace_hsv = 0;
constexpr int32_t colorspace_hsl = 1;

// ---- settings text ---------------------------------------------------------------------------

constexpr int_key saturation_keys[] = {
    {u"colorspace", offsetof(saturation_settings, colorspace), 0, 1, colorspace_hsv},
    {u"code", offsetof(saturation_settings, code), curve_power_arc, curve_offset, curve_power_arc},
};

// ---- preparation -----------------------------------------------------------------------------

// Kept by the window between previews, so moving the slider allocates nothing.
struct saturation_state
{
    brightness_luts luts;
};

struct saturation_job
{
    const void *table;         // without a mask
    const void *const *tables; // one per level, with a mask
    const pixel_buffer *mask;
    int32_t level;
    int32_t second_level;
    int32_t colorspace;
    int32_t wide_table[256]; // the 8-bit table as ints, for the vectorised HSV rows
};

// ---- row kernel ------------------------------------------------------------------------------

inline void remap_saturation(int *r, int *g, int *b, const uint8_t *table, bool hsl)
{
    if (hsl)
        remap_rgb8_hsl_saturation(r, g, b, table);
    else
        remap_rgb8_hsv_saturation(r, g, b, table);
}

inline void remap_saturation(int *r, int *g, int *b, const uint16_t *table, bool hsl)
{
    if (hsl)
        remap_rgb16_hsl_saturation(r, g, b, table);
    else
        remap_rgb16_hsv_saturation(r, g, b, table);
}

template<typename T, bool hsl>
inline void saturate_pixel(const T *in, T *out, const T *table)
{
    int b = in[0], g = in[1], r = in[2];
    remap_saturation(&r, &g, &b, table, hsl);
    out[0] = T(b);
    out[1] = T(g);
    out[2] = T(r);
}

// The 8-bit HSV remap without a mask in a form the compiler vectorises, equal to the pixel form
// for every colour: each channel c becomes v - (v - c)(v - m') / (v - min), which leaves the
// largest at v, puts m' in the smallest and keeps the middle one's place between them; a gray
// keeps v everywhere except in green, the channel the model takes as its smallest.  The
// divisions run in single precision: a quotient of integers below 2^16 by a divisor of at most
// 255 never rounds across an integer, so truncation gives the integer quotient.
#pragma GCC push_options
#pragma GCC optimize("no-trapping-math")
PIXEL_LOOP_CLONES void saturate_hsv8_row(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t width,
                                         const int32_t *__restrict table)
{
    for (int32_t x = 0; x < width; x++)
    {
        const int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
        const int v = std::max(std::max(r, g), b);
        const int d = v - std::min(std::min(r, g), b);
        const int s = int(float(d * 255) / float(std::max(v, 1)));
        const int smallest = ((255 - table[s]) * v) / 255;
        const int k = v - smallest;
        const float divisor = float(std::max(d, 1));
        out[3 * x] = uint8_t(v - int(float((v - b) * k) / divisor));
        out[3 * x + 1] = uint8_t(d == 0 ? smallest : v - int(float((v - g) * k) / divisor));
        out[3 * x + 2] = uint8_t(v - int(float((v - r) * k) / divisor));
    }
}
#pragma GCC pop_options

template<typename T, bool hsl>
uint8_t saturate_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                      int32_t last, const saturation_job *job)
{
    const int32_t width = input->width;
    const auto *table = static_cast<const T *>(job->table);
    const auto *const *tables = reinterpret_cast<const T *const *>(job->tables);
    for (int32_t y = first; y <= last; y++)
    {
        const auto *in = reinterpret_cast<const T *>(input->rows[y]);
        auto *out = reinterpret_cast<T *>(output->rows[y]);
        if constexpr (sizeof(T) == 1 && !hsl)
            if (!job->mask)
            {
                saturate_hsv8_row(in, out, width, job->wide_table);
                if (uint8_t stop = step_progress(progress))
                    return stop;
                continue;
            }
        if (!job->mask)
            for (int32_t x = 0; x < width; x++)
                saturate_pixel<T, hsl>(in + 3 * x, out + 3 * x, table);
        else if (job->mask->type == pixel_type_gray8)
        {
            const uint8_t *m = job->mask->rows[y];
            for (int32_t x = 0; x < width; x++)
                saturate_pixel<T, hsl>(in + 3 * x, out + 3 * x,
                                       tables[mix8_table(job->level, job->second_level, m[x])]);
        }
        else
        {
            const auto *m = reinterpret_cast<const uint16_t *>(job->mask->rows[y]);
            for (int32_t x = 0; x < width; x++)
                saturate_pixel<T, hsl>(in + 3 * x, out + 3 * x,
                                       tables[mix8_table(job->level, job->second_level, bit_depth_16_to_8[m[x]])]);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t saturation_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                        int32_t last, void *data)
{
    const auto *job = static_cast<const saturation_job *>(data);
    const bool hsl = job->colorspace == colorspace_hsl;
    switch (input->type)
    {
    case pixel_type_rgb24:
        return hsl ? saturate_band<uint8_t, true>(progress, input, output, first, last, job)
                   : saturate_band<uint8_t, false>(progress, input, output, first, last, job);
    case pixel_type_rgb48:
        return hsl ? saturate_band<uint16_t, true>(progress, input, output, first, last, job)
                   : saturate_band<uint16_t, false>(progress, input, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_saturation(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!in || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    auto *settings = static_cast<saturation_settings *>(run->settings);
    auto *state = static_cast<saturation_state *>(run->state);
    // A disabled amount can come only from a command line; it changes nothing.
    const int32_t amount = settings->amount.amount == -1 ? amount_half : settings->amount.amount;
    const int32_t second = settings->amount.second_amount;
    if (amount == amount_half && (second == -1 || second == amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;

    const pixel_buffer *mask = second != -1 ? get_amount_mask_image(&settings->amount) : nullptr;
    if (mask && (mask->width != in->width || mask->height != in->height ||
                 (mask->type != pixel_type_gray8 && mask->type != pixel_type_gray16)))
        return report_error(u"Amount Apply - Amount mask does not match image dimensions"), 1;
    const bool sixteen = in->type == pixel_type_rgb48;
    saturation_job job = {};
    job.mask = mask;
    job.level = amount * 255 / amount_full;
    job.second_level = mask ? second * 255 / amount_full : job.level;
    job.colorspace = settings->colorspace;
    if (build_brightness_luts(&state->luts, mask ? -1 : job.level, sixteen, settings->code))
        return 1;
    if (sixteen)
    {
        job.table = state->luts.table16;
        job.tables = reinterpret_cast<const void *const *>(state->luts.tables16);
    }
    else
    {
        job.table = state->luts.table8;
        job.tables = reinterpret_cast<const void *const *>(state->luts.tables8);
        if (!mask)
            for (int i = 0; i < 256; i++)
                job.wide_table[i] = state->luts.table8[i];
    }
    if (alloc_pixel_buffer_with_profile(run->output, in->type, in->width, in->height, in->resolution, in->profile,
                                        in->profile_size, in->tags))
        return 1;
    return run_strips(saturation_rows, u"Saturation", in, run->output, &job, 1);
}

void free_saturation_state(transformation_run *run)
{
    if (run->state)
        free_brightness_luts(&static_cast<saturation_state *>(run->state)->luts);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps saturation_steps = {
    .command = u"saturation",
    .title = u"Saturation",
    .settings_version = 0,
    .amount_label = u"Saturation: ",
    .amount_mode = amount_mode_bipolar,
    .amount_enabled = 1,
    .settings_size = sizeof(saturation_settings),
    .state_size = sizeof(saturation_state),
    .convert_input = promote_to_color,
    .set_defaults = set_table_key_defaults<saturation_keys>,
    .parse_keys = parse_table_keys<saturation_keys>,
    .process = process_saturation,
    .free_state = free_saturation_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int colorspace_list_id = 101;
constexpr int preserve_list_id = 102;

constexpr popup_field_row saturation_list_rows[] = {
    {preserve_list_id, offsetof(saturation_settings, code), u"Preserve:\0Low and High\0Low\0High\0Neither\0\u0001"},
    {colorspace_list_id, offsetof(saturation_settings, colorspace), u"Color Space:\0HSV\0HSL\0\u0001"},
};

const transformation_window_steps saturation_window = {
    .steps = &saturation_steps,
    .class_name = u"saturation",
    .help_topic = 1340,
    .mask_count = 1,
    .write_keys = write_table_keys<saturation_keys>,
    .create_controls = create_popup_field_controls<saturation_list_rows>,
    .refresh_controls = show_popup_field_controls<saturation_list_rows>,
    .control_message = take_popup_field_message<saturation_list_rows>,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

uint8_t run_saturation(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&saturation_steps, input, output, count, tokens);
}

uint8_t open_saturation(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&saturation_window, img, count, tokens);
}
