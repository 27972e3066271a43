// The hue difference engine and the two hue-saturation engines, with the range weights and the
// whole-mask combine they share.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "controls/range_weight.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/bit_rows.h"
#include "image/color_models.h"
#include "image/strip_runner.h"
#include "masks/mask_engines.h"
#include "masks/mask_hs_weights.h"
#include "masks/mask_shapes.h"

namespace
{

// A base pixel as R, G, B on the mask's scale: 8-bit (16-bit samples through the 16-to-8
// table) or 16-bit (8-bit samples through the 8-to-16 table); gray g as (g, g, g).
template<bool wide>
inline void read_base_rgb(const uint8_t *row, uint32_t type, int32_t x, int *r, int *g, int *b)
{
    // The scale is fixed at compile time by the template, while the base type is looked up for
    // each pixel because base and mask depths are independent.
    switch (type)
    {
    case pixel_type_bilevel: *r = *g = *b = get_bit(row, x) ? (wide ? 65535 : 255) : 0; break;
    case pixel_type_gray8: *r = *g = *b = wide ? bit_depth_8_to_16[row[x]] : row[x]; break;
    case pixel_type_rgb24:
    {
        const uint8_t *p = row + 3 * x;
        // Pixels are stored blue first, so p[2] is red.
        if (wide)
            *b = bit_depth_8_to_16[p[0]], *g = bit_depth_8_to_16[p[1]], *r = bit_depth_8_to_16[p[2]];
        else
            *b = p[0], *g = p[1], *r = p[2];
        break;
    }
    case pixel_type_gray16:
    {
        const int v = reinterpret_cast<const uint16_t *>(row)[x];
        *r = *g = *b = wide ? v : bit_depth_16_to_8[size_t(v)];
        break;
    }
    case pixel_type_rgb48:
    {
        const uint16_t *p = reinterpret_cast<const uint16_t *>(row) + 3 * x;
        if (wide)
            *b = p[0], *g = p[1], *r = p[2];
        else
            *b = bit_depth_16_to_8[p[0]], *g = bit_depth_16_to_8[p[1]], *r = bit_depth_16_to_8[p[2]];
        break;
    }
    // Unknown types read as black instead of touching the row.
    default: *r = *g = *b = 0; break;
    }
}

// ---- hue difference ----------------------------------------------------------------------------

struct hue_difference_job
{
    const pixel_buffer *base;
    const pixel_buffer *source;
    pixel_buffer *destination;
    const hue_difference_settings *settings;
    // Slot 0 is kept for the peak, so level v is counted in slot v + 1.
    int32_t *histogram; // shared; bands add their counts with atomic increments
    int32_t mode;
    int w[3], k[3]; // marker colours R, G, B
};

// Projects the pixel on both marker colours and scales the difference around 128. With markers
// (255, 0, 0) and (0, 255, 255), strength 1 and pixel (200, 50, 50) this is 200 - 100 + 128 = 228,
// before the stretch between vb and vw.
inline int hue_difference_level8(int r, int g, int b, const hue_difference_job *job)
{
    const hue_difference_settings *s = job->settings;
    const double x = ((r * job->w[0] + g * job->w[1] + b * job->w[2]) / 255.0 -
                      (r * job->k[0] + g * job->k[1] + b * job->k[2]) / 255.0) *
                         s->strength +
                     128;
    if (x <= s->vb || x <= 0)
        return 0;
    if (x >= s->vw || x >= 255)
        return 255;
    // The tests above leave only vb < x < vw here, so the divisor is positive. With vb 64 and vw
    // 192, x = 96 gives 32 * 255 / 128 = 63.75, rounded to 64.
    return clamp_u8(round_to_int((x - s->vb) * 255 / (s->vw - s->vb)));
}

// The same measure on a 0..1 scale. Its midpoint is 0.5, not 128 / 255, so the 16-bit levels
// aren't an exact widening of the 8-bit ones.
inline int hue_difference_level16(int r, int g, int b, const hue_difference_job *job)
{
    const hue_difference_settings *s = job->settings;
    const int p[3] = {r, g, b};
    double u = 0;
    for (int c = 0; c < 3; c++)
        u += (job->w[c] / 255.0) * (p[c] / 65535.0) - (job->k[c] / 255.0) * (p[c] / 65535.0);
    u = u * s->strength + 0.5;
    // vb and vw are on the 8-bit scale for both depths. With 51 and 204 the limits are 0.2 and
    // 0.8, and u = 0.35 gives a quarter of full scale, 16384.
    const double lo = s->vb / 255.0, hi = s->vw / 255.0;
    if (u <= lo || u <= 0)
        return 0;
    if (u >= hi || u >= 1)
        return 65535;
    return clamp_u16(round_to_int((u - lo) * 65535 / (hi - lo)));
}

template<typename T>
uint8_t hue_difference_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const hue_difference_job *job = static_cast<const hue_difference_job *>(data);
    constexpr bool wide = sizeof(T) == 2;
    // Counting locally keeps the bands from contending for the shared bins at every pixel.
    int32_t counts[256] = {};
    uint8_t stop = 0;
    // A stop ends the loop rather than returning, so the rows already done still reach the
    // histogram below.
    for (int32_t y = first; y <= last && !stop; y++)
    {
        const uint8_t *in = job->base->rows[y];
        const T *s = reinterpret_cast<const T *>(job->source->rows[y]);
        T *d = reinterpret_cast<T *>(job->destination->rows[y]);
        for (int32_t x = 0; x < job->destination->width; x++)
        {
            int r, g, b;
            read_base_rgb<wide>(in, job->base->type, x, &r, &g, &b);
            int level;
            if constexpr (wide)
            {
                level = hue_difference_level16(r, g, b, job);
                // 16-bit levels are reduced to 8 bits for counting, so both depths share the same
                // 256 bins.
                counts[bit_depth_16_to_8[size_t(level)]]++;
            }
            else
            {
                level = hue_difference_level8(r, g, b, job);
                counts[level]++;
            }
            // The histogram counts the fresh level, before it is combined with the old mask.
            d[x] = combine_mask_sample<T>(s[x], T(level), job->mode);
        }
        stop = step_progress(progress);
    }
    // The band's counts go into the shared bins with one atomic addition each.
    for (int v = 0; v < 256; v++)
        if (counts[v])
            std::atomic_ref<int32_t>(job->histogram[1 + v]).fetch_add(counts[v], std::memory_order_relaxed);
    return stop;
}

// ---- hue and saturation ---------------------------------------------------------------------------

struct huesat_job
{
    const pixel_buffer *base;
    const pixel_buffer *source;
    pixel_buffer *destination;
    // Comes from the evaluator, which must outlive the run.
    int16_t *const *table;
    // Only the table of the mask's own depth is read: lut8 for 8-bit masks, lut16 for 16-bit ones.
    const uint8_t *lut8;
    const uint16_t *lut16;
    int32_t mode;
};

template<typename T>
uint8_t huesat_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const huesat_job *job = static_cast<const huesat_job *>(data);
    constexpr bool wide = sizeof(T) == 2;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = job->base->rows[y];
        const T *s = reinterpret_cast<const T *>(job->source->rows[y]);
        T *d = reinterpret_cast<T *>(job->destination->rows[y]);
        for (int32_t x = 0; x < job->destination->width; x++)
        {
            int r, g, b;
            read_base_rgb<wide>(in, job->base->type, x, &r, &g, &b);
            const int fresh = wide ? apply_huesat_table16(job->table, r, g, b, -1, job->lut16)
                                   : apply_huesat_table8(job->table, r, g, b, -1, job->lut8);
            // Clamped before the cast to T, which would otherwise wrap: 256 would become 0 in an
            // 8-bit mask.
            d[x] = combine_mask_sample<T>(s[x], T(wide ? clamp_u16(fresh) : clamp_u8(fresh)), job->mode);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The weights are indexed by wheel cell. The four thresholds are outer low, outer high, inner low,
// inner high on a 0..10008 scale.
struct hs_histogram_job
{
    const uint8_t *weights;
    int32_t colorspace;
    const int32_t *thresh;
};

// Writes the fresh mask only; joining it with the old one is left to combine_masks_by_mode.
template<typename T>
uint8_t hs_histogram_rows(progress_state *progress, const pixel_buffer *base, pixel_buffer *mask, int32_t first,
                          int32_t last, void *data)
{
    const hs_histogram_job *job = static_cast<const hs_histogram_job *>(data);
    constexpr bool wide = sizeof(T) == 2;
    const int32_t *t = job->thresh;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = base->rows[y];
        T *d = reinterpret_cast<T *>(mask->rows[y]);
        for (int32_t x = 0; x < mask->width; x++)
        {
            int r, g, b, h = 0, s = 0, l = 0;
            // Read at 8 bits even for a 16-bit mask, since the conversions below take 8-bit
            // colours.
            read_base_rgb<false>(in, base->type, x, &r, &g, &b);
            if (job->colorspace == 1)
                convert_rgb8_to_hsl12(r, g, b, &h, &s, &l);
            else
                convert_rgb8_to_hsv12(r, g, b, &h, &s, &l);
            // Rounds to the nearest ring: saturation 127 is still ring 0, 128 is ring 1 and 4096
            // is ring 16.
            const int ring = (s + 128) * 16 / 4096;
            // The numbering of get_hs_wheel_cell, and it has to stay equal to it or the weights
            // land on the wrong colours. Ring 2 starts at 2 * 3 + 1 = 7, and hue 2048 adds (11 *
            // 2048 + 2048) / 4096 = 6, giving cell 13.
            const int cell = ring == 0 ? 0 : ring * (3 * ring - 3) + 1 + ((6 * ring - 1) * h + 2048) / 4096;
            const int w = job->weights[std::min(cell, hs_wheel_cell_count - 1)];
            // Brings 0..4096 to the scale of the thresholds: 2048 becomes 5004.
            const int level = l * 10008 / 4096;
            // The smaller weight wins, so a pixel is fully selected only if both its wheel cell
            // and its brightness are.
            if constexpr (wide)
                d[x] =
                    T(std::min<int>(bit_depth_8_to_16[size_t(w)], get_range_weight16(level, t[0], t[1], t[2], t[3])));
            else
                d[x] = T(std::min<int>(w, get_range_weight(level, t[0], t[1], t[2], t[3])));
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Works on the calling thread. Each sample is read before its own position is written, so the
// destination may be one of the inputs.
template<typename T>
void combine_mask_rows(const pixel_buffer *a, const pixel_buffer *b, int32_t mode, pixel_buffer *destination)
{
    for (int32_t y = 0; y < a->height; y++)
    {
        const T *s = reinterpret_cast<const T *>(a->rows[y]);
        const T *n = reinterpret_cast<const T *>(b->rows[y]);
        T *d = reinterpret_cast<T *>(destination->rows[y]);
        for (int32_t x = 0; x < a->width; x++)
            d[x] = combine_mask_sample<T>(s[x], n[x], mode);
    }
}

} // namespace

// Returns true only if the run was stopped; unusable input gives false.
bool create_hue_difference_mask(const pixel_buffer *base, uint32_t base_type, const pixel_buffer *source,
                                pixel_buffer *destination, hue_difference_settings *settings, int32_t mode)
{
    // Cleared before the checks, so a refused call leaves an empty histogram rather than the
    // previous one.
    std::memset(settings->histogram, 0, sizeof settings->histogram);
    // The range test relies on the pixel types being numbered in order from bilevel to rgb48.
    if (!has_pixels(base) || !has_pixels(source) || base->width != source->width || base->height != source->height ||
        base_type < pixel_type_bilevel || base_type > pixel_type_rgb48 || prepare_mask_destination(source, destination))
        return false;
    hue_difference_job job{base, source, destination, settings, settings->histogram, mode, {}, {}};
    // The markers are the pure hues hw and hb at full saturation and value. They must be set
    // before the bands start, as every pixel reads them.
    convert_hsv12_to_rgb8(settings->hw, 4096, 4096, &job.w[0], &job.w[1], &job.w[2]);
    convert_hsv12_to_rgb8(settings->hb, 4096, 4096, &job.k[0], &job.k[1], &job.k[2]);
    const rows_callback rows =
        source->type == pixel_type_gray16 ? hue_difference_rows<uint16_t> : hue_difference_rows<uint8_t>;
    const uint8_t result = run_rows(get_processor_count(), rows, u"Hue Difference", base->width, base->height,
                                    base->height, true, true, true, &job);
    // Taken after all bands have added their counts. A stopped run gets the peak of the rows it
    // finished.
    settings->histogram[0] = *std::max_element(settings->histogram + 1, settings->histogram + 257);
    return result != 0;
}

// With inner low <= inner high the weight is full inside and falls to 0 at the outer limits; with
// the inner pair crossed it is 0 between them and rises outwards.
uint16_t get_range_weight16(int v, int outer_low, int outer_high, int inner_low, int inner_high)
{
    // 64 bits, because a ramp can reach 65535 * 65535, beyond a 32-bit int.
    const int64_t a = inner_low, b = inner_high, x = v;
    if (a <= b)
    {
        // Outer limits lying inside the inner range are moved to its edge. That ramp is then
        // empty, so its division by zero is never reached.
        const int64_t low = std::min<int64_t>(outer_low, a), high = std::max<int64_t>(outer_high, b);
        if (x >= a && x <= b)
            return 65535;
        // With outer 1000..5000 and inner 2000..4000, 1500 gives 500 * 65535 / 1000 = 32767.
        if (x >= low && x < a)
            return uint16_t((x - low) * 65535 / (a - low));
        if (x > b && x <= high)
            return uint16_t(65535 - (x - b) * 65535 / (high - b));
        return 0;
    }
    // The outer limits swap sides here. With inner low 4000, inner high 2000, outer high 1000 and
    // outer low 5000, 3000 gives 0, 4500 gives 32767 and 500 is full.
    const int64_t high = std::min<int64_t>(outer_high, b), low = std::max<int64_t>(outer_low, a);
    if (x >= b && x <= a)
        return 0;
    if (x >= high && x < b)
        return uint16_t(65535 - (x - high) * 65535 / (b - high));
    if (x > a && x <= low)
        return uint16_t((x - a) * 65535 / (low - a));
    return 65535;
}

// Returns true if setup fails or the run is stopped, and false for unusable input, which leaves
// the destination alone.
bool create_huesat_mask(const pixel_buffer *source, pixel_buffer *destination, uint32_t base_type,
                        const huesat_points *points, const pixel_buffer *base, int32_t mode)
{
    if (!has_pixels(base) || !has_pixels(source) || base->width != source->width || base->height != source->height ||
        base_type < pixel_type_bilevel || base_type > pixel_type_rgb48)
        return false;
    int16_t *const *table = nullptr;
    huesat_evaluator *evaluator = create_huesat_evaluator(&table, points);
    std::unique_ptr<uint8_t[]> lut8(new (std::nothrow) uint8_t[256]);
    std::unique_ptr<uint16_t[]> lut16(new (std::nothrow) uint16_t[65536]);
    // The destination is prepared last, so a failed allocation leaves it untouched.
    if (!evaluator || !lut8 || !lut16 || prepare_mask_destination(source, destination))
    {
        // The callers report it; the engine never runs without its evaluator.
        free_huesat_evaluator(evaluator);
        return true;
    }
    // Range values inner low, inner high, outer low, outer high; a record without a range
    // slider takes the whole scale.
    int inner_low = 0, inner_high = 10008, outer_low = 0, outer_high = 10008;
    // A first value of -1 marks a record without a range. The record lists the inner pair first,
    // the weight functions take the outer pair first.
    if (points->range[0] != -1)
        inner_low = points->range[0], inner_high = points->range[1], outer_low = points->range[2],
        outer_high = points->range[3];
    // Limits are scaled from 0..10008 to the table's index range, rounding down: 5004 becomes 127
    // here and 32767 in the 16-bit table.
    for (int i = 0; i < 256; i++)
        lut8[size_t(i)] = get_range_weight(i, outer_low * 255 / 10008, outer_high * 255 / 10008,
                                           inner_low * 255 / 10008, inner_high * 255 / 10008);
    const int64_t scale = 65535;
    for (int i = 0; i < 65536; i++)
        lut16[size_t(i)] = get_range_weight16(i, int(outer_low * scale / 10008), int(outer_high * scale / 10008),
                                              int(inner_low * scale / 10008), int(inner_high * scale / 10008));
    huesat_job job{base, source, destination, table, lut8.get(), lut16.get(), mode};
    const rows_callback rows = source->type == pixel_type_gray16 ? huesat_rows<uint16_t> : huesat_rows<uint8_t>;
    const uint8_t result = run_rows(get_processor_count(), rows, u"Mask Hue Saturation", base->width, base->height,
                                    base->height, true, true, true, &job);
    // Released only after the run, because the bands read its table.
    free_huesat_evaluator(evaluator);
    return result != 0;
}

bool combine_masks_by_mode(const pixel_buffer *source, const pixel_buffer *new_mask, int32_t mode,
                           pixel_buffer *destination)
{
    // Both masks are read with one sample type and one size, so any difference has to be refused
    // before the rows are touched.
    if (source->type != new_mask->type || source->width != new_mask->width || source->height != new_mask->height)
    {
        report_error(u"Internal error: mask type mismatch");
        return true;
    }
    // A mask combined into itself already has the right shape and must keep its samples.
    if (source != destination && prepare_mask_destination(source, destination))
        return true;
    if (source->type == pixel_type_gray16)
        combine_mask_rows<uint16_t>(source, new_mask, mode, destination);
    else
        combine_mask_rows<uint8_t>(source, new_mask, mode, destination);
    return false;
}

bool create_hs_histogram_mask(const pixel_buffer *source, pixel_buffer *destination, const pixel_buffer *base,
                              int32_t mode, const mask_window_state *state)
{
    if (!has_pixels(base) || !has_pixels(source))
        return false;
    // The depth follows the window state, not the source; a source of another depth is refused by
    // combine_masks_by_mode.
    const bool wide = state->mask_16bit != 0;
    pixel_buffer temporary{};
    if (!alloc_pixel_buffer(&temporary, wide ? pixel_type_gray16 : pixel_type_gray8, base->width, base->height,
                            base->resolution))
    {
        if (base->type >= pixel_type_gray8 && base->type <= pixel_type_rgb48)
        {
            // Uses the weights as they were last stored by update_hs_cell_weights.
            hs_histogram_job job{state->hs_cell_weights, state->hs.colorspace, state->hs.thresh};
            run_strips(wide ? hs_histogram_rows<uint16_t> : hs_histogram_rows<uint8_t>, nullptr, base, &temporary, &job,
                       1);
        }
        else
        {
            // Other bases give every pixel the centre cell's weight, without a brightness limit.
            const int v = state->hs_cell_weights[0];
            for (int32_t y = 0; y < temporary.height; y++)
                if (wide)
                    std::fill_n(reinterpret_cast<uint16_t *>(temporary.rows[y]), temporary.width,
                                bit_depth_8_to_16[size_t(v)]);
                else
                    std::memset(temporary.rows[y], v, size_t(temporary.width));
        }
    }
    // This also checks that the base, whose size the temporary has, matches the source.
    combine_masks_by_mode(source, &temporary, mode, destination);
    free_pixel_buffer(&temporary);
    return false;
}

// Takes its settings from the state rather than from the operation, and refills the histogram kept
// with them.
void replay_hue_difference(mask_window_state *state, const mask_operation *, const pixel_buffer *source,
                           pixel_buffer *destination)
{
    if (state->base_pixels)
        create_hue_difference_mask(state->base_pixels, state->base_pixels->type, source, destination, &state->hdiff,
                                   state->combine_mode);
}

void replay_huesat_mask(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                        pixel_buffer *destination)
{
    // The points come from the operation, the pixels from the current base. Without a base the
    // destination isn't touched.
    if (state->base_pixels)
        create_huesat_mask(source, destination, state->base_pixels->type, &op->params.huesat, state->base_pixels,
                           op->combine_mode);
}

// Only the combine mode comes from the operation; weights, colour space and thresholds are read
// from the state, which must already hold the values to replay.
void replay_hs_histogram_mask(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                              pixel_buffer *destination)
{
    if (state->base_pixels)
        create_hs_histogram_mask(source, destination, state->base_pixels, op->combine_mode, state);
}
