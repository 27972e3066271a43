/*
 * Fills the lookup tables that tone changes are made of, and picks the histogram that suits an
 * image's type and colour space. The fill functions write whole tables of 256 or 65536 entries
 * into memory the caller owns, and the compose functions chain two of them into one lookup. The
 * row callback at the end applies a finished level table through the shared row kernel.
 */
#include "transformations/tone/tone_tables.h"

#include <cmath>

#include "controls/curve_record.h"
#include "display/histogram.h"
#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "image/strip_runner.h"

void fill_balance_table8(uint8_t *table, int numerator, int divisor)
{
    // The divisor is tested before the division. Integer division drops the fraction, so level 5
    // at 100 / 200 becomes 2, and level 200 at 200 / 100 is held at 255.
    for (int i = 0; i < 256; i++)
        table[i] = uint8_t(divisor == 0 ? i : clamp_u8(i * numerator / divisor));
}

void fill_balance_table16(uint16_t *table, int numerator, int divisor)
{
    if (divisor == 0)
    {
        for (int i = 0; i < 65536; i++)
            table[i] = uint16_t(i);
        return;
    }
    const double scale = double(numerator * 257) / double(divisor * 257);
    for (int i = 0; i < 65536; i++)
    {
        const double x = scale * i;
        table[i] = uint16_t(x <= 0 ? 0 : x >= 65535 ? 65535 : round_to_int(x));
    }
}

namespace
{

template<typename T>
void fill_saturation_slope(T *table, int top, double percent)
{
    // The product with the absolute value keeps the sign and softens small changes: 50 percent
    // gives q = 0.25 and a slope of about 1.5, so level 100 becomes 150.
    const double s = percent / 100, q = s * std::fabs(s);
    const double slope = std::tan((q + 1) * 3.14159265358979323846 / 4);
    // The ends are set directly because the tangent has its pole at q = 1. A percentage that is
    // not a number fails both range tests and gives the identity.
    for (int i = 0; i <= top; i++)
        if (q <= -1)
            table[i] = 0;
        else if (q >= 1)
            table[i] = T(top);
        else if (q == 0 || !std::isfinite(q))
            table[i] = T(i);
        else
            table[i] = T(round_to_int(std::fmin(i * slope, double(top))));
}

} // namespace

void fill_saturation_table8(uint8_t *table, double percent)
{
    fill_saturation_slope(table, 255, percent);
}

void fill_saturation_table16(uint16_t *table, double percent)
{
    fill_saturation_slope(table, 65535, percent);
}

// The two halves mirror each other: t = 0.5 goes to about 0.717 at c = 50 and to 0.283 at c = -50.
// The negated comparisons also catch a value that is not a number.
double apply_contrast_curve(double t, double c)
{
    if (!(t > 0))
        return 0;
    if (t >= 1)
        return 1;
    const double p = (c + 100) / 200;
    if (p == 0.5)
        return t;
    // The ends of the range are steps: no power can be taken there.
    if (!(p > 0))
        return 0;
    if (!(p < 1))
        return 1;
    if (p < 0.5)
    {
        const double k = std::sqrt(0.5 / p);
        return 1 - std::pow(1 - std::pow(t, k), 1 / k);
    }
    const double k = std::sqrt(0.5 / (1 - p));
    return std::pow(1 - std::pow(1 - t, k), 1 / k);
}

void fill_curve_tables(const curve_record *curve, uint8_t *t8, uint16_t *t16)
{
    for (int i = 0; i < 256; i++)
        t8[i] = uint8_t(i);
    compute_curve_lut8(curve, t8);
    if (!t16)
        return;
    for (int i = 0; i < 65536; i++)
        t16[i] = uint16_t(i);
    compute_curve_lut16(curve, t16, false);
}

// The table is rewritten in place, so outer must be a different array; otherwise later entries
// would read ones already replaced.
void compose_tables8(uint8_t *table, const uint8_t *outer)
{
    for (int i = 0; i < 256; i++)
        table[i] = outer[table[i]];
}

void compose_tables16(uint16_t *table, const uint16_t *outer)
{
    for (int i = 0; i < 65536; i++)
        table[i] = outer[table[i]];
}

void set_level_map_curve(curve_record *line, const int32_t *map)
{
    *line = curve_record{};
    line->count = 256;
    line->style = 1;
    // The map must hold 256 entries, one for each point.
    for (int i = 0; i < 256; i++)
    {
        line->x[i] = i;
        line->y[i] = map[i];
    }
}

namespace
{

bool is_tone_color(const pixel_buffer *b)
{
    return b->type == pixel_type_rgb24 || b->type == pixel_type_rgb48;
}

} // namespace

void count_tone_levels(const pixel_buffer *in, int32_t colorspace, histogram_bins *bins, int samples, bool progress)
{
    if (!is_tone_color(in))
        compute_gray_histogram(in, bins, samples, progress);
    else if (colorspace == 1)
        compute_lightness_histogram(in, bins, samples, progress);
    else
        compute_value_histogram(in, bins, samples, progress);
}

void count_tone_levels_masked(const pixel_buffer *in, const amount_settings *mask, int32_t colorspace,
                              histogram_bins *bins, int samples)
{
    if (!is_tone_color(in))
        compute_gray_histogram_masked(in, mask, bins, samples, false);
    else if (colorspace == 1)
        compute_lightness_histogram_masked(in, mask, bins, samples, false);
    else
        compute_value_histogram_masked(in, mask, bins, samples, false);
}

uint8_t apply_level_table_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                               int32_t last, void *data)
{
    return process_rows_detail::kernel_rows<level_table_kernel>(progress, input, output, first, last, data);
}
