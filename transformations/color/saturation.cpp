// Saturation: every pixel's saturation, measured in HSV or HSL, goes through a curve chosen by
// the amount and by which end of the saturation scale stays fixed; hue and value (or lightness)
// are kept.  The amount acts only through the curve, so there is no blend afterwards.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/brightness_luts.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct saturation_settings
{
    amount_settings amount;
    int32_t colorspace; // 0 HSV, 1 HSL
    int32_t code;       // the end kept fixed: 0 low and high, 1 low, 2 high, 3 neither
};

// ---- settings text ---------------------------------------------------------------------------

constexpr setting_key saturation_keys[] = {
    {.name = u"colorspace", .kind = key_kind::choice, .offset = offsetof(saturation_settings, colorspace),
     .max = 1, .control = key_control::popup, .control_id = 101, .label = u"Color Space:\0HSV\0HSL\0\u0001", .row = 1},
    {.name = u"code", .kind = key_kind::choice, .offset = offsetof(saturation_settings, code), .max = curve_offset,
     .control = key_control::popup, .control_id = 102,
     .label = u"Preserve:\0Low and High\0Low\0High\0Neither\0\u0001"},
};

// ---- preparation -----------------------------------------------------------------------------

// Kept by the window between previews, so moving the slider allocates nothing.
struct saturation_state
{
    brightness_luts luts;
};

// ---- row kernel ------------------------------------------------------------------------------

inline void remap_saturation(int *r, int *g, int *b, const uint8_t *table, bool hsl)
{
    hsl ? remap_rgb8_hsl_saturation(r, g, b, table) : remap_rgb8_hsv_saturation(r, g, b, table);
}

inline void remap_saturation(int *r, int *g, int *b, const uint16_t *table, bool hsl)
{
    hsl ? remap_rgb16_hsl_saturation(r, g, b, table) : remap_rgb16_hsv_saturation(r, g, b, table);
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
// keeps v everywhere, having no hue to saturate towards.  The
// divisions run in single precision: a quotient of integers below 2^16 by a divisor of at most
// 255 never rounds across an integer, so truncation gives the integer quotient.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-trapping-math")
#endif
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
        out[3 * x + 1] = uint8_t(v - int(float((v - g) * k) / divisor));
        out[3 * x + 2] = uint8_t(v - int(float((v - r) * k) / divisor));
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

// With a mask each pixel takes the table of its own level between the two amounts.
struct saturation_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    const void *table;
    const void *const *tables;
    const pixel_buffer *mask;
    int32_t level, second_level;
    bool hsl;
    int32_t wide_table[256]; // the 8-bit table as ints, for the vectorised HSV rows

    template<typename T, int, int>
    void row(const T *in, T *out, int32_t width, int32_t y) const
    {
        hsl ? saturate_row<T, true>(in, out, width, y) : saturate_row<T, false>(in, out, width, y);
    }

    template<typename T, bool hsl>
    void saturate_row(const T *in, T *out, int32_t width, int32_t y) const
    {
        const auto *const *level_tables = reinterpret_cast<const T *const *>(tables);
        if (!mask)
        {
            if constexpr (sizeof(T) == 1 && !hsl)
                return saturate_hsv8_row(in, out, width, wide_table);
            for (int32_t x = 0; x < width; x++)
                saturate_pixel<T, hsl>(in + 3 * x, out + 3 * x, static_cast<const T *>(table));
        }
        else if (mask->type == pixel_type_gray8)
            for (int32_t x = 0; x < width; x++)
                saturate_pixel<T, hsl>(in + 3 * x, out + 3 * x,
                                       level_tables[mix8_table(level, second_level, mask->rows[y][x])]);
        else
        {
            const auto *m = reinterpret_cast<const uint16_t *>(mask->rows[y]);
            for (int32_t x = 0; x < width; x++)
                saturate_pixel<T, hsl>(in + 3 * x, out + 3 * x,
                                       level_tables[mix8_table(level, second_level, bit_depth_16_to_8[m[x]])]);
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_saturation(transformation_run *run)
{
    if (refuse_input_type(run, saturation_kernel::types))
        return 1;
    auto *settings = static_cast<saturation_settings *>(run->settings);
    auto *luts = &static_cast<saturation_state *>(run->state)->luts;
    // A disabled amount can come only from a command line; it changes nothing.
    const int32_t amount = settings->amount.amount == -1 ? amount_half : settings->amount.amount;
    const int32_t second = settings->amount.second_amount;
    bool refused = false;
    saturation_kernel k = {};
    k.mask = get_run_mask(run, &refused);
    k.level = amount * 255 / amount_full;
    k.second_level = k.mask ? second * 255 / amount_full : k.level;
    k.hsl = settings->colorspace == 1;
    const bool neutral = amount == amount_half && (second == -1 || second == amount);
    const bool sixteen = run->working_input->type == pixel_type_rgb48;
    if (refused || (!neutral && build_brightness_luts(luts, k.mask ? -1 : k.level, sixteen, settings->code)))
        return 1;
    k.table = sixteen ? (const void *)luts->table16 : luts->table8;
    k.tables = sixteen ? (const void *const *)luts->tables16 : (const void *const *)luts->tables8;
    for (int i = 0; luts->table8 && !sixteen && i < 256; i++)
        k.wide_table[i] = luts->table8[i];
    return process_rows(run, k, {.neutral = neutral, .kernel_blends = true, .writes_every_sample = true});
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
    .amount_label = u"Saturation: ",
    .amount_mode = amount_mode_bipolar,
    .amount_enabled = 1,
    .settings_size = sizeof(saturation_settings),
    .state_size = sizeof(saturation_state),
    .convert_input = promote_to_color,
    .set_defaults = set_schema_defaults<saturation_keys>,
    .parse_keys = parse_schema_keys<saturation_keys>,
    .process = process_saturation,
    .free_state = free_saturation_state,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps saturation_window = {
    .steps = &saturation_steps,
    .class_name = u"saturation",
    .help_topic = 1340,
    .mask_count = 1,
    .write_keys = write_schema_keys<saturation_keys>,
    .create_controls = create_schema_controls<saturation_keys>,
    .refresh_controls = show_schema_controls<saturation_keys>,
    .control_message = take_schema_message<saturation_keys>,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(saturation) = describe<saturation_window>(menu_saturation);
