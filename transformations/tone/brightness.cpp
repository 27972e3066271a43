// Brightness: every pixel goes through one brightness curve whose level is the amount (black at
// 0, unchanged at the middle, white at the top), in the HSV value, the HSL lightness or each of
// R, G and B.  With an amount mask the level varies per pixel between the two amounts, so the
// mask acts through the curve and no blend follows.
#include <cstddef>
#include <cstdint>

#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/pixel_primitives.h"
#include "image/rgb8_table_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/brightness_luts.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct brightness_settings
{
    amount_settings amount;
    int32_t colorspace; // 0 HSV, 1 HSL, 2 RGB
    int32_t preserve;   // the brightness curve: which of black and white stay fixed
};

constexpr int32_t brightness_hsv = 0;
constexpr int32_t brightness_hsl = 1;
constexpr int32_t brightness_rgb = 2;

// ---- settings text ---------------------------------------------------------------------------

bool is_color_brightness_input(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

// A curve the tables do not know would give a picture nobody asked for: it refuses the line.
// The colour space row keeps its place for gray inputs, so the window's height never changes.
constexpr setting_key brightness_keys[] = {
    {.name = u"colorspace", .kind = key_kind::choice, .offset = offsetof(brightness_settings, colorspace),
     .max = brightness_rgb, .control = key_control::popup, .control_id = 101,
     .label = u"Color Space:\0HSV\0HSL\0RGB\0\u0001", .shown = is_color_brightness_input, .row = 1},
    {.name = u"preserve", .kind = key_kind::choice, .offset = offsetof(brightness_settings, preserve),
     .min = curve_power_arc, .max = curve_offset, .fallback = curve_power_arc, .control = key_control::popup,
     .control_id = 102, .label = u"Preserve:\0Black and White\0Black\0White\0Neither\0\u0001",
     .refuse_outside = 1},
};

// ---- preparation -----------------------------------------------------------------------------

// Kept by the window between previews, so moving the slider allocates nothing.
struct brightness_state
{
    brightness_luts luts;
    rgb8_level_factors factors8; // the 8-bit table on HSV value, as multiplies by the largest sample
};

// ---- row kernel ------------------------------------------------------------------------------

inline void set_hsl_lightness(int *r, int *g, int *b, int lightness, uint8_t)
{
    set_rgb8_hsl_lightness(r, g, b, lightness);
}

inline void set_hsl_lightness(int *r, int *g, int *b, int lightness, uint16_t)
{
    set_rgb16_hsl_lightness(r, g, b, lightness);
}

template<typename T, int channels, int32_t colorspace>
inline void brighten_pixel(const T *in, T *out, const T *table)
{
    if constexpr (channels == 1)
        out[0] = table[in[0]];
    else if constexpr (colorspace == brightness_rgb)
    {
        out[0] = table[in[0]];
        out[1] = table[in[1]];
        out[2] = table[in[2]];
    }
    else
    {
        int b = in[0], g = in[1], r = in[2];
        const int high = r > g ? (r > b ? r : b) : (g > b ? g : b);
        if constexpr (colorspace == brightness_hsv)
            rescale_rgb_level(&r, &g, &b, high, table[high]);
        else
        {
            const int low = r < g ? (r < b ? r : b) : (g < b ? g : b);
            set_hsl_lightness(&r, &g, &b, table[(low + high) / 2], T());
        }
        out[0] = T(b);
        out[1] = T(g);
        out[2] = T(r);
    }
}

// With a mask each pixel takes the table of its own level between the two amounts.
struct brightness_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                      pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);
    const void *table;         // without a mask
    const void *const *tables; // one per level, with a mask
    const pixel_buffer *mask;
    int32_t level, second_level;
    int32_t colorspace;
    const rgb8_level_factors *factors8; // 8-bit colour on HSV value without a mask, when built

    template<typename T, int channels, int>
    void row(const T *in, T *out, int32_t width, int32_t y) const
    {
        if constexpr (channels == 1)
            brighten_row<T, 1, brightness_rgb>(in, out, width, y);
        else if (colorspace == brightness_hsl)
            brighten_row<T, 3, brightness_hsl>(in, out, width, y);
        else if (colorspace == brightness_rgb)
            brighten_row<T, 3, brightness_rgb>(in, out, width, y);
        else
            brighten_row<T, 3, brightness_hsv>(in, out, width, y);
    }

    template<typename T, int channels, int32_t space>
    void brighten_row(const T *in, T *out, int32_t width, int32_t y) const
    {
        const auto *level_tables = reinterpret_cast<const T *const *>(tables);
        // 8-bit colour without a mask: many pixels a step, the same levels.
        if constexpr (sizeof(T) == 1 && channels == 3 && space == brightness_rgb)
            if (!mask)
            {
                const uint8_t *const same[3] = {static_cast<const uint8_t *>(table),
                                                static_cast<const uint8_t *>(table),
                                                static_cast<const uint8_t *>(table)};
                return apply_rgb8_channel_tables(in, out, width, same);
            }
        // 8-bit gray without a mask: a row of three-sample pixels under one table.
        if constexpr (sizeof(T) == 1 && channels == 1)
            if (!mask)
            {
                const auto *t = static_cast<const uint8_t *>(table);
                const uint8_t *const same[3] = {t, t, t};
                const int32_t whole = width / 3 * 3;
                apply_rgb8_channel_tables(in, out, whole / 3, same);
                for (int32_t x = whole; x < width; x++)
                    out[x] = t[in[x]];
                return;
            }
        if constexpr (sizeof(T) == 1 && channels == 3 && space == brightness_hsv)
            if (!mask && factors8)
                return rescale_rgb8_row_by_largest(in, out, width, *factors8);
        if (!mask)
            for (int32_t x = 0; x < width; x++)
                brighten_pixel<T, channels, space>(in + channels * x, out + channels * x, static_cast<const T *>(table));
        else if (mask->type == pixel_type_gray8)
            for (int32_t x = 0; x < width; x++)
                brighten_pixel<T, channels, space>(in + channels * x, out + channels * x,
                                                   level_tables[mix8_table(level, second_level, mask->rows[y][x])]);
        else
        {
            const auto *m = reinterpret_cast<const uint16_t *>(mask->rows[y]);
            for (int32_t x = 0; x < width; x++)
                brighten_pixel<T, channels, space>(
                    in + channels * x, out + channels * x,
                    level_tables[mix8_table(level, second_level, bit_depth_16_to_8[m[x]])]);
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_brightness(transformation_run *run)
{
    if (refuse_input_type(run, brightness_kernel::types))
        return 1;
    auto *settings = static_cast<brightness_settings *>(run->settings);
    auto *luts = &static_cast<brightness_state *>(run->state)->luts;
    const bool neutral = is_amount_neutral(&settings->amount);
    brightness_kernel k = {};
    k.colorspace = settings->colorspace;
    if (!neutral)
    {
        // A disabled amount can come only from a command line; it changes nothing.
        const int32_t amount = settings->amount.amount == -1 ? amount_half : settings->amount.amount;
        bool refused = false;
        k.mask = get_run_mask(run, &refused);
        k.level = amount * 255 / amount_full;
        k.second_level = k.mask ? settings->amount.second_amount * 255 / amount_full : k.level;
        const bool sixteen = run->working_input->type == pixel_type_gray16 || run->working_input->type == pixel_type_rgb48;
        if (refused || build_brightness_luts(luts, k.mask ? -1 : k.level, sixteen, settings->preserve))
            return 1;
        k.table = sixteen ? static_cast<const void *>(luts->table16) : luts->table8;
        if (!k.mask && run->working_input->type == pixel_type_rgb24 && k.colorspace == brightness_hsv)
        {
            auto *state = static_cast<brightness_state *>(run->state);
            uint16_t levels[256];
            for (int i = 0; i < 256; i++)
                levels[i] = luts->table8[i];
            build_rgb8_level_factors(levels, &state->factors8);
            k.factors8 = &state->factors8;
        }
        k.tables = sixteen ? reinterpret_cast<const void *const *>(luts->tables16)
                           : reinterpret_cast<const void *const *>(luts->tables8);
    }
    return process_rows(run, k, {.neutral = neutral, .kernel_blends = true, .writes_every_sample = true});
}

void free_brightness_state(transformation_run *run)
{
    if (run->state)
        free_brightness_luts(&static_cast<brightness_state *>(run->state)->luts);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps brightness_steps = {
    .command = u"brightness",
    .title = u"Brightness",
    .amount_label = u"Brightness: ",
    .amount_mode = amount_mode_bipolar,
    .amount_enabled = 1,
    .settings_size = sizeof(brightness_settings),
    .state_size = sizeof(brightness_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<brightness_keys>,
    .parse_keys = parse_schema_keys<brightness_keys>,
    .process = process_brightness,
    .free_state = free_brightness_state,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps brightness_window = {
    .steps = &brightness_steps,
    .class_name = u"brightness",
    .help_topic = 670,
    .mask_count = 1,
    .fixed_height = 1,
    .write_keys = write_schema_keys<brightness_keys>,
    .create_controls = create_schema_controls<brightness_keys>,
    .refresh_controls = show_schema_controls<brightness_keys>,
    .control_message = take_schema_message<brightness_keys>,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(brightness) = describe<brightness_window>(menu_brightness);
