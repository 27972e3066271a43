// Tables that several tone transformations share: colour-balance scales, saturation slopes and
// the S-shaped midtone curve.  Built on the user-interface thread before the strips run.
#pragma once

#include <cstdint>

#include "framework/run_entry.h"
#include "image/color_models.h"
#include "image/pixel_buffer.h"
#include "transformations/tone/tone_quotients.h"
#include "transformations/tone/value_scale_rows.h"

struct amount_settings;
struct curve_record;
struct histogram_bins;
struct progress_state;

// Entry i = i x numerator / divisor held to full scale (8-bit: truncating; 16-bit: the
// levels widened to 16 bits, rounded); a divisor of 0 gives the identity.
void fill_balance_table8(uint8_t *table, int numerator, int divisor);
void fill_balance_table16(uint16_t *table, int numerator, int divisor);
// The saturation slope of a change in percent (-100..100): q = s|s|, all 0 at q = -1, full
// scale at q = 1, else i x tan((q + 1) pi / 4) held to full scale.
void fill_saturation_table8(uint8_t *table, double percent);
void fill_saturation_table16(uint16_t *table, double percent);
// t (0..1) through a power S-curve by c (-100..100): c = 0 is the identity, -100 pulls
// every t below 1 to 0 and +100 every t above 0 to 1.
double apply_contrast_curve(double t, double c);

// The curve's tables over both depths, starting from the identity so a curve that cannot be
// sampled leaves levels alone; t16 may be null.
void fill_curve_tables(const curve_record *curve, uint8_t *t8, uint16_t *t16);
// table[i] = outer[table[i]] for every entry.
void compose_tables8(uint8_t *table, const uint8_t *outer);
void compose_tables16(uint16_t *table, const uint16_t *outer);
// A map of the 256 levels as a curve straight between its points (the 16-bit table of a level
// map keeps the order of levels within one 8-bit step).
void set_level_map_curve(curve_record *line, const int32_t *map);

// The histogram tone tables are measured on: gray levels, or colour's HSV value (colorspace
// other than 1) or HSL lightness (1).  The masked form counts what the amount mask selects.
void count_tone_levels(const pixel_buffer *in, int32_t colorspace, histogram_bins *bins, int samples, bool progress);
void count_tone_levels_masked(const pixel_buffer *in, const amount_settings *mask, int32_t colorspace,
                              histogram_bins *bins, int samples);

// A level table applied to gray, or to colour's HSV value (0) or HSL lightness (1) keeping hue;
// another colorspace leaves colour as it is.  A row kernel for process_rows.
struct level_table_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                      pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);
    const uint8_t *table8;
    const uint16_t *table16; // 65536 entries
    int32_t colorspace;
    const value_scale_table8 *scale8 = nullptr; // table8 by the largest sample, when given

    template<typename T, int channels, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const;
};
// The same as run_strips' callback; data is a level_table_kernel.
uint8_t apply_level_table_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                               int32_t last, void *data);

// Depth-chosen forms for kernels templated on the sample type.
inline void set_tone_lightness(int *r, int *g, int *b, int lightness, uint8_t)
{
    set_rgb8_hsl_lightness(r, g, b, lightness);
}

inline void set_tone_lightness(int *r, int *g, int *b, int lightness, uint16_t)
{
    set_rgb16_hsl_lightness(r, g, b, lightness);
}

// A level table on one pixel's HSV value (colorspace 0) or HSL lightness (1), keeping hue.
template<typename T, int colorspace>
inline void apply_tone_level(int *r, int *g, int *b, const T *table)
{
    if constexpr (colorspace == 0)
    {
        const int high = get_max3(*r, *g, *b);
        rescale_rgb_level(r, g, b, high, table[high]);
    }
    else
        set_tone_lightness(r, g, b, table[get_hsl_lightness(*r, *g, *b)], T());
}

// Saturation through a slope table in HSV (space 0) or HSL.
inline void remap_tone_saturation(int *r, int *g, int *b, const uint8_t *table, int space)
{
    if (space == 0)
        remap_rgb8_hsv_saturation(r, g, b, table);
    else
        remap_rgb8_hsl_saturation(r, g, b, table);
}

inline void remap_tone_saturation(int *r, int *g, int *b, const uint16_t *table, int space)
{
    if (space == 0)
        remap_rgb16_hsv_saturation(r, g, b, table);
    else
        remap_rgb16_hsl_saturation(r, g, b, table);
}

// Colour through the table on its value (space 0) or lightness (1).
template<typename T, int space>
void apply_tone_level_row(const T *__restrict in, T *__restrict out, int32_t width, const T *__restrict table)
{
    for (int32_t x = 0; x < width; x++)
    {
        int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
        // 8-bit pixels take the form that divides by reciprocals.
        if constexpr (sizeof(T) == 1)
            quick_apply_tone_level8<space>(&r, &g, &b, table);
        else
            apply_tone_level<T, space>(&r, &g, &b, table);
        out[3 * x] = T(b);
        out[3 * x + 1] = T(g);
        out[3 * x + 2] = T(r);
    }
}

// 8-bit colour through a level table on HSV value, as lookups by the largest sample; wider
// samples through the table itself.
inline void scale_value_row(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t width,
                            const value_scale_table8 *scale, const uint8_t *table)
{
    // Whole blocks of sixteen pixels in vectors where the processor allows (the same levels).
    value_pixel_tables tables;
    tables.level = table;
    for (int32_t x = scale_value_pixels8(in, out, width, tables); x < width; x++)
    {
        const uint8_t *row = scale->at[get_max3(in[3 * x], in[3 * x + 1], in[3 * x + 2])];
        out[3 * x] = row[in[3 * x]], out[3 * x + 1] = row[in[3 * x + 1]], out[3 * x + 2] = row[in[3 * x + 2]];
    }
}

inline void scale_value_row(const uint16_t *__restrict in, uint16_t *__restrict out, int32_t width,
                            const value_scale_table8 *, const uint16_t *table)
{
    apply_tone_level_row<uint16_t, 0>(in, out, width, table);
}

template<typename T, int channels, int>
void level_table_kernel::row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const
{
    const T *table;
    if constexpr (sizeof(T) == 1)
        table = table8;
    else
        table = table16;
    if constexpr (channels == 1)
        for (int32_t x = 0; x < width; x++)
            out[x] = table[in[x]];
    else if (colorspace == 0 && scale8)
        scale_value_row(in, out, width, scale8, table);
    else if (colorspace == 0)
        apply_tone_level_row<T, 0>(in, out, width, table);
    else if (colorspace == 1)
        apply_tone_level_row<T, 1>(in, out, width, table);
    else
        for (int32_t i = 0; i < 3 * width; i++)
            out[i] = in[i];
}
