// The zone engine: expansion, zone masks, per-zone adjustment and the blend or preview.
#include "transformations/tone/zone_engine.h"

#include <cstring>

#include "controls/curve_record.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "image/bit_depth.h"
#include "image/blur_engine.h"
#include "image/color_models.h"
#include "image/output_buffers.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "transformations/tone/tone_tables.h"

// Neutral is no change on the three sliders and white for both colours. is_zone_neutral tests for
// exactly these values, so the two have to change together.
void set_zone_neutral(zone_settings *zone)
{
    *zone = {0, 0, 0, {255, 255, 255}, {255, 255, 255}};
}

bool is_zone_neutral(const zone_settings &zone)
{
    for (int c = 0; c < 3; c++)
        if (zone.remove[c] != 255 || zone.add[c] != 255)
            return false;
    return zone.brightness == 0 && zone.contrast == 0 && zone.saturation == 0;
}

// Moves a level of the input onto the expanded scale, where b lies at 0 and w at 255. With b 20
// and w 220, 128 becomes 108 * 255 / 200 = 137. Levels outside b..w come out below 0 or above 255
// and are not clamped here. With b equal to w the expansion copies, so x stays as it is.
int32_t get_effective_boundary(int32_t x, int32_t b, int32_t w)
{
    return b == w ? x : (x - b) * 255 / (w - b);
}

namespace
{

// ---- curves ----------------------------------------------------------------------------------

// Points in order; one on the x of the point before replaces the start point (0, 0) or is
// dropped, so that no two points share an x.
void add_zone_point(curve_record *curve, int32_t x, int32_t y)
{
    x = clamp_u8(x);
    y = clamp_u8(y);
    const int n = curve->count;
    if (n > 0 && x <= curve->x[n - 1])
    {
        // Only the start point can be replaced. With a boundary at 0, a lowered highlight contrast
        // thus lifts the start of the curve: contrast -128 gives y 128 at x 0.
        if (n == 1 && x == curve->x[0])
            curve->y[0] = y;
        return;
    }
    // No capacity check: build_zone_curve adds at most five points, the two ends and up to three
    // between them.
    curve->x[n] = x;
    curve->y[n] = y;
    curve->count = n + 1;
}

} // namespace

// Builds the zone's tone curve on the expanded 0..255 scale. Contrast moves the zone's boundary,
// brightness the point halfway into the zone. Points must be added from left to right, since
// add_zone_point drops one that does not advance.
void build_zone_curve(const zone_setup &setup, int zone, curve_record *curve)
{
    const int32_t c = get_effective_boundary(setup.low, setup.b, setup.w);
    const int32_t d = get_effective_boundary(setup.high, setup.b, setup.w);
    const zone_settings &z = setup.zones[zone];
    curve->count = 0;
    curve->style = 2;
    add_zone_point(curve, 0, 0);
    if (zone == zone_highlight)
    {
        // Positive contrast pulls the boundary down towards 0, negative pushes it up towards 255.
        // The point halfway to white starts from the mean of y1 and 255. With c 128 and both
        // changes 51: y1 = 128 - 25 = 103, m = 179, and the middle point lands at 179 + 15 = 194
        // over x 191.
        const int32_t k = z.contrast >= 0 ? c : 255 - c;
        const int32_t y1 = c - k * z.contrast / 255;
        const int32_t m = (y1 + 255) / 2;
        add_zone_point(curve, c, y1);
        add_zone_point(curve, (c + 255) / 2, m + (255 - m) * z.brightness / 255);
    }
    else if (zone == zone_shadow)
    {
        // The mirror image of the highlights: positive contrast lifts the boundary, negative
        // lowers it. Brightness takes the halfway point from 0 at -255 to about y2 at 255. With d
        // 128, contrast -51 and brightness 51: y2 = 128 - 25 = 103, and the point over x 64 is 51
        // + 10 = 61.
        const int32_t k = z.contrast >= 0 ? 255 - d : d;
        const int32_t y2 = d + k * z.contrast / 255;
        add_zone_point(curve, d / 2, y2 / 2 + (y2 / 2) * z.brightness / 255);
        add_zone_point(curve, d, y2);
    }
    else
    {
        // Midtones have a boundary on either side. Positive contrast drives y1 towards 0 and y3
        // towards 255; negative draws both to the middle m, and -255 makes them meet there.
        // Brightness moves the middle point alone, up to 255 or down to 0.
        const int32_t m = (c + d) / 2;
        const int32_t y1 = z.contrast >= 0 ? c - c * z.contrast / 255 : c - (m - c) * z.contrast / 255;
        const int32_t y3 = z.contrast >= 0 ? d + (255 - d) * z.contrast / 255 : d + (d - m) * z.contrast / 255;
        const int32_t k = z.brightness >= 0 ? 255 - m : m;
        add_zone_point(curve, c, y1);
        add_zone_point(curve, m, m + k * z.brightness / 255);
        add_zone_point(curve, d, y3);
    }
    // Dropped by add_zone_point when a boundary has already put a point at 255, whose y then
    // stands.
    add_zone_point(curve, 255, 255);
}

namespace
{

void build_zone_tables(const zone_setup &setup, zone_tables *t, bool colour)
{
    curve_record curve;
    for (int z = 0; z < setup.zone_count; z++)
    {
        build_zone_curve(setup, z, &curve);
        compute_curve_lut8(&curve, t->curve8[z]);
        compute_curve_lut16(&curve, t->curve16[z], false);
        // Gray passes read only the curve, so a gray run leaves the saturation and balance tables
        // as they were.
        if (!colour)
            continue;
        build_zone_luts(setup.zones[z].saturation, t->saturation12[z], t->saturation16[z]);
        // Samples lie B, G, R; the colours are R, G, B.
        for (int c = 0; c < 3; c++)
        {
            // 2 - c turns the sample order into the colour order: c 0, blue, takes component 2 of
            // add and remove.
            fill_balance_table8(t->balance8[z][c], setup.zones[z].add[2 - c], setup.zones[z].remove[2 - c]);
            fill_balance_table16(t->balance16[z][c], setup.zones[z].add[2 - c], setup.zones[z].remove[2 - c]);
        }
    }
}

// ---- one zone's adjustment -------------------------------------------------------------------

// The tables of one zone at one depth.
template<typename T>
struct zone_lookup
{
    // Pointers into zone_tables, cheap enough to fetch for each row; they hold only as long as the
    // state does and show whatever build_zone_tables wrote last.
    const T *curve;
    // 16-bit entries at both depths: 8-bit pixels pass through a 12-bit hue model, so their table
    // is indexed by a 12-bit saturation.
    const uint16_t *saturation;
    const T *balance[3];
    int32_t saturation_change;
    bool hsl;
};

template<typename T>
zone_lookup<T> get_zone_lookup(const zone_tables &t, const zone_setup &setup, int zone)
{
    zone_lookup<T> l;
    if constexpr (sizeof(T) == 1)
    {
        l.curve = t.curve8[zone];
        l.saturation = t.saturation12[zone];
        for (int c = 0; c < 3; c++)
            l.balance[c] = t.balance8[zone][c];
    }
    else
    {
        l.curve = t.curve16[zone];
        l.saturation = t.saturation16[zone];
        for (int c = 0; c < 3; c++)
            l.balance[c] = t.balance16[zone][c];
    }
    l.saturation_change = setup.zones[zone].saturation;
    // Shadows and midtones stay with HSV even when hsl is 1; the choice concerns the highlights
    // alone.
    l.hsl = zone == zone_highlight && setup.hsl == 1;
    return l;
}

// Adjusts one pixel in place: tone curve on its level, then saturation, then colour balance. Each
// step works on the result of the one before, so another order would give other colours.
template<typename T>
inline void adjust_zone_pixel(int *r, int *g, int *b, const zone_lookup<T> &l)
{
    if (l.hsl)
        set_tone_lightness(r, g, b, l.curve[get_hsl_lightness(*r, *g, *b)], T());
    else
    {
        const int v = get_max3(*r, *g, *b);
        rescale_rgb_level(r, g, b, v, l.curve[v]);
    }
    if (l.saturation_change)
    {
        // v receives the lightness when the HSL functions fill it. Only s goes through a table; h
        // and v are passed on unchanged.
        int h, s, v;
        if constexpr (sizeof(T) == 1)
        {
            if (l.hsl)
                convert_rgb8_to_hsl12(*r, *g, *b, &h, &s, &v), convert_hsl12_to_rgb8(h, l.saturation[s], v, r, g, b);
            else
                convert_rgb8_to_hsv12(*r, *g, *b, &h, &s, &v), convert_hsv12_to_rgb8(h, l.saturation[s], v, r, g, b);
        }
        else
        {
            if (l.hsl)
                convert_rgb16_to_hsl16(*r, *g, *b, &h, &s, &v), convert_hsl16_to_rgb16(h, l.saturation[s], v, r, g, b);
            else
                convert_rgb16_to_hsv16(*r, *g, *b, &h, &s, &v), convert_hsv16_to_rgb16(h, l.saturation[s], v, r, g, b);
        }
    }
    *b = l.balance[0][*b];
    *g = l.balance[1][*g];
    *r = l.balance[2][*r];
}

// Goes from a towards b by t parts of 255. Callers keep t in 0..255: a mask value, or a weight
// total below 255.
template<typename T>
inline int mix_zone(int a, int b, int t)
{
    if constexpr (sizeof(T) == 1)
        return mix8_table(a, b, t);
    else
        return mix8(a, b, t);
}

// The 8-bit level of a pixel at either depth, so that one set of 0..255 boundaries serves the
// masks and the zone map for 16-bit images too.
template<typename T>
inline uint8_t zone_brightness(const T *p, int channels)
{
    const int v = channels == 1 ? p[0] : get_max3(p[0], p[1], p[2]);
    if constexpr (sizeof(T) == 1)
        return uint8_t(v);
    else
        return bit_depth_16_to_8[size_t(v)];
}

// ---- expansion -------------------------------------------------------------------------------

struct zone_expand_job
{
    const uint16_t *levels;         // on the input's scale
    const rgb8_level_factors *rgb8; // RGB 8 in and out: each channel by the largest one's level
};

template<typename Tin, typename Tout, int channels>
void expand_zone_row(const Tin *__restrict in, Tout *__restrict out, int32_t width, const uint16_t *__restrict levels)
{
    for (int32_t x = 0; x < width; x++, in += channels, out += channels)
    {
        int v[3] = {in[0], 0, 0};
        if constexpr (channels == 1)
            v[0] = levels[v[0]];
        else
        {
            v[1] = in[1], v[2] = in[2];
            // The largest channel picks the level and all three are rescaled together; stretching
            // each channel by itself would shift the hue.
            const int high = get_max3(v[0], v[1], v[2]);
            rescale_rgb_level(&v[0], &v[1], &v[2], high, levels[high]);
        }
        // Narrowing comes last, so the stretch is worked out at 16 bits even when the result has
        // 8.
        for (int c = 0; c < channels; c++)
            if constexpr (sizeof(Tin) == sizeof(Tout))
                out[c] = Tout(v[c]);
            else
                out[c] = bit_depth_16_to_8[size_t(v[c])];
    }
}

// Handles rows first to last, both inclusive, and returns nonzero to stop, here for a type without
// a case or when step_progress asks for it. The other row passes below keep the same row range and
// stop rule.
uint8_t expand_zone_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                         int32_t last, void *data)
{
    const uint16_t *levels = static_cast<zone_expand_job *>(data)->levels;
    const rgb8_level_factors *rgb8 = static_cast<zone_expand_job *>(data)->rgb8;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = input->rows[y];
        uint8_t *out = output->rows[y];
        const int32_t n = input->width;
        // The types differ only when get_zone_working_type lowered 16 bits to 8, so the 8-bit
        // cases need no narrow form.
        const bool narrow = output->type != input->type;
        switch (input->type)
        {
        case pixel_type_gray8: expand_zone_row<uint8_t, uint8_t, 1>(in, out, n, levels); break;
        case pixel_type_rgb24:
            rgb8 ? rescale_rgb8_row_by_largest(in, out, n, *rgb8)
                 : expand_zone_row<uint8_t, uint8_t, 3>(in, out, n, levels);
            break;
        case pixel_type_gray16:
            narrow ? expand_zone_row<uint16_t, uint8_t, 1>((const uint16_t *)in, out, n, levels)
                   : expand_zone_row<uint16_t, uint16_t, 1>((const uint16_t *)in, (uint16_t *)out, n, levels);
            break;
        case pixel_type_rgb48:
            narrow ? expand_zone_row<uint16_t, uint8_t, 3>((const uint16_t *)in, out, n, levels)
                   : expand_zone_row<uint16_t, uint16_t, 3>((const uint16_t *)in, (uint16_t *)out, n, levels);
            break;
        default: return 1;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The expanded level of every level of the input's scale; 64-bit, as (v - B16) x 65535
// overflows an int.
void fill_expansion_levels(uint16_t *levels, bool sixteen, int32_t b, int32_t w)
{
    // 65535 / 255 is 257, which carries a byte boundary to 16 bits exactly. At 8 bits with b 20
    // and w 220, v 120 gives 100 * 255 / 200 = 127, while 10 is held at b and gives 0, and 230 is
    // held at w and gives 255.
    const int64_t top = sixteen ? 65535 : 255;
    const int64_t low = sixteen ? int64_t(b) * 257 : b;
    const int64_t high = sixteen ? int64_t(w) * 257 : w;
    // Copying also keeps b equal to w away from the division by high - low.
    const bool copy = b == w || (b == 0 && w == 255);
    for (int64_t v = 0; v <= top; v++)
    {
        const int64_t held = v < low ? low : v > high ? high : v;
        levels[v] = uint16_t(copy ? v : (held - low) * top / (high - low));
    }
}

// ---- masks -----------------------------------------------------------------------------------

struct zone_threshold_job
{
    pixel_buffer *low_out; // 255 at or below low (three zones), or null
    int32_t low, high;
};

template<typename T, int channels>
void threshold_zone_row(const T *in, uint8_t *high_out, uint8_t *low_out, int32_t width, int32_t low, int32_t high)
{
    for (int32_t x = 0; x < width; x++, in += channels)
    {
        const int v = zone_brightness(in, channels);
        // Both tests include the boundary itself: with low 85 and high 170, level 85 is shadow and
        // 170 highlight, while 86 to 169 set neither mask.
        high_out[x] = v >= high ? 255 : 0;
        if (low_out)
            low_out[x] = v <= low ? 255 : 0;
    }
}

// The runner takes a single output, here the highlight threshold. The shadow threshold travels in
// the job and is filled in the same pass.
uint8_t threshold_zone_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                            int32_t last, void *data)
{
    const zone_threshold_job &j = *static_cast<zone_threshold_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *low_out = j.low_out ? j.low_out->rows[y] : nullptr;
        const uint8_t *in = input->rows[y];
        switch (input->type)
        {
        case pixel_type_gray8:
            threshold_zone_row<uint8_t, 1>(in, output->rows[y], low_out, input->width, j.low, j.high);
            break;
        case pixel_type_rgb24:
            threshold_zone_row<uint8_t, 3>(in, output->rows[y], low_out, input->width, j.low, j.high);
            break;
        case pixel_type_gray16:
            threshold_zone_row<uint16_t, 1>((const uint16_t *)in, output->rows[y], low_out, input->width, j.low,
                                            j.high);
            break;
        default:
            threshold_zone_row<uint16_t, 3>((const uint16_t *)in, output->rows[y], low_out, input->width, j.low,
                                            j.high);
            break;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// A parabola, 4m(255 - m) / 255: nothing where the mask is fully on or off, most in the middle of
// a soft edge. m 64 gives 256 - 64 = 192 and m 127 gives 508 - 253 = 255, which is also the peak,
// so the result fits a byte.
inline uint8_t zone_band(int m)
{
    return uint8_t(4 * m - 4 * m * m / 255);
}

struct zone_band_job
{
    const pixel_buffer *shadow_mask; // null for two zones
    pixel_buffer *shadow_band;
    pixel_buffer *midtone_mask;
};

// Output: the highlight band, from the highlight mask as input.
uint8_t band_zone_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                       int32_t last, void *data)
{
    const zone_band_job &j = *static_cast<zone_band_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *h = input->rows[y];
        uint8_t *bh = output->rows[y];
        for (int32_t x = 0; x < input->width; x++)
            bh[x] = zone_band(h[x]);
        // The midtone mask is what the stronger of the other two leaves over: h 60 and s 40 give
        // 195. Where either is 255 it is 0, so midtones do not reach into a full zone.
        if (j.shadow_mask)
        {
            const uint8_t *s = j.shadow_mask->rows[y];
            uint8_t *bs = j.shadow_band->rows[y];
            uint8_t *m = j.midtone_mask->rows[y];
            for (int32_t x = 0; x < input->width; x++)
            {
                bs[x] = zone_band(s[x]);
                m[x] = uint8_t(255 - (h[x] > s[x] ? h[x] : s[x]));
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

void free_zone_masks(zone_state *s)
{
    free_pixel_buffer(&s->highlight_mask);
    free_pixel_buffer(&s->shadow_mask);
    free_pixel_buffer(&s->midtone_mask);
    free_pixel_buffer(&s->highlight_band);
    free_pixel_buffer(&s->shadow_band);
    s->masks_key.valid = 0;
}

// Makes the masks from the expanded image: hard thresholds, blurred into soft masks, then the
// bands read from the blurred result. Returns true on failure, with the masks freed and their key
// invalid; the caller stores the key after success.
bool build_zone_masks(const zone_setup &setup, zone_state *s)
{
    free_zone_masks(s);
    const pixel_buffer *e = &s->expanded;
    const bool three = setup.zone_count == 3;
    pixel_buffer high = {}, low = {};
    // The threshold and band passes write every pixel of the masks they fill.
    bool failed = alloc_pixel_buffer_for_overwrite(&high, pixel_type_gray8, e->width, e->height, 100.0) ||
                  (three && alloc_pixel_buffer_for_overwrite(&low, pixel_type_gray8, e->width, e->height, 100.0));
    // The thresholds look at the expanded image, so the boundaries are converted as in
    // build_zone_curve; otherwise masks and curves would split at different levels.
    zone_threshold_job t = {three ? &low : nullptr, get_effective_boundary(setup.low, setup.b, setup.w),
                            get_effective_boundary(setup.high, setup.b, setup.w)};
    failed = failed || run_strips(threshold_zone_rows, u"Building Masks", e, &high, &t, 1) != 0;
    // From here on a step runs only if those before it succeeded. The sharp masks serve only as
    // the blur's source and are released straight after, whatever the outcome.
    failed = failed || blur_two_pass(&high, &s->highlight_mask, setup.high_blur, 0, false, false);
    failed = failed || (three && blur_two_pass(&low, &s->shadow_mask, setup.low_blur, 0, false, false));
    free_pixel_buffer(&high);
    free_pixel_buffer(&low);
    failed = failed ||
             alloc_pixel_buffer_for_overwrite(&s->highlight_band, pixel_type_gray8, e->width, e->height, 100.0) ||
             (three &&
              (alloc_pixel_buffer_for_overwrite(&s->shadow_band, pixel_type_gray8, e->width, e->height, 100.0) ||
               alloc_pixel_buffer_for_overwrite(&s->midtone_mask, pixel_type_gray8, e->width, e->height, 100.0)));
    // With two zones shadow_mask is null, and the worker then leaves the other two pointers alone,
    // whose buffers were not allocated.
    zone_band_job j = {three ? &s->shadow_mask : nullptr, &s->shadow_band, &s->midtone_mask};
    failed =
        failed || run_strips(band_zone_rows, u"Building Masks", &s->highlight_mask, &s->highlight_band, &j, 1) != 0;
    if (failed)
        free_zone_masks(s);
    return failed;
}

// ---- blend and previews ----------------------------------------------------------------------

struct zone_pass_job
{
    const zone_setup *setup;
    const zone_state *state;
};

// The masks' values of a row: H, S, M, Bh, Bs (two zones: S = 255 - H, no midtone).
struct zone_mask_rows
{
    // s, m and bs are null for two zones; get_zone_weights tells the two cases apart by s.
    const uint8_t *h, *s, *m, *bh, *bs;
};

zone_mask_rows get_zone_mask_rows(const zone_state &s, int32_t y, bool three)
{
    return {s.highlight_mask.rows[y], three ? s.shadow_mask.rows[y] : nullptr, three ? s.midtone_mask.rows[y] : nullptr,
            s.highlight_band.rows[y], three ? s.shadow_band.rows[y] : nullptr};
}

// The weights of the zones and of the unadjusted input at one pixel.
inline void get_zone_weights(const zone_setup &setup, const zone_mask_rows &m, int32_t x, int w[4])
{
    const int h = m.h[x];
    if (m.s)
    {
        w[0] = h * setup.amounts[zone_highlight] / 255;
        w[1] = m.s[x] * setup.amounts[zone_shadow] / 255;
        w[2] = m.m[x] * setup.amounts[zone_midtone] / 255;
        w[3] = (255 - setup.high_transition) * m.bh[x] / 255 + (255 - setup.low_transition) * m.bs[x] / 255;
    }
    else
    {
        // At full amounts the two zones share 255 between them: h 64 gives weights 64 and 191.
        w[0] = h * setup.amounts[zone_highlight] / 255;
        w[1] = (255 - h) * setup.amounts[zone_shadow] / 255;
        w[2] = 0;
        // The unadjusted share exists only inside the band and grows as the transition amount
        // falls: amount 155 and a band of 192 give 100 * 192 / 255 = 75, amount 255 gives 0.
        w[3] = (255 - setup.high_transition) * m.bh[x] / 255;
    }
}

// Averages the results of the zones' adjustments by weight, with the unadjusted input counted in
// at w[3]. Each zone starts from the same input pixel, so the zones do not build on one another.
template<typename T, int channels>
void blend_zone_row(const T *__restrict in, T *__restrict out, int32_t width, const zone_mask_rows &m,
                    const zone_setup &setup, const zone_lookup<T> *lookups)
{
    for (int32_t x = 0; x < width; x++, in += channels, out += channels)
    {
        int w[4];
        get_zone_weights(setup, m, x, w);
        const int total = w[0] + w[1] + w[2] + w[3];
        // Keeps a zero total away from the division below; a pixel that no weight claims passes
        // unchanged.
        if (total == 0)
        {
            for (int c = 0; c < channels; c++)
                out[c] = in[c];
            continue;
        }
        // An int is wide enough: with amounts in 0..255 the weights total at most 1275, and 1275 *
        // 65535 is about 84 million.
        int sum[3] = {w[3] * in[0], channels == 3 ? w[3] * in[1] : 0, channels == 3 ? w[3] * in[2] : 0};
        for (int z = 0; z < setup.zone_count; z++)
        {
            if (!w[z])
                continue;
            if constexpr (channels == 1)
                sum[0] += w[z] * lookups[z].curve[in[0]];
            else
            {
                int b = in[0], g = in[1], r = in[2];
                adjust_zone_pixel<T>(&r, &g, &b, lookups[z]);
                sum[0] += w[z] * b, sum[1] += w[z] * g, sum[2] += w[z] * r;
            }
        }
        for (int c = 0; c < channels; c++)
        {
            // A total below 255 comes from lowered amounts, and the gap is filled with the input
            // instead of being normalised away. With a single weight of 128, input 100 and
            // adjusted value 150, the average is 150 and the output about 125.
            const int average = sum[c] / total;
            out[c] = T(total >= 255 ? average : mix_zone<T>(in[c], average, total));
        }
    }
}

// Preview of a single zone: the adjusted pixel is faded in by that zone's mask at full strength.
// Amounts and transitions have no part here; they count only in the blend.
template<typename T, int channels>
void after_zone_row(const T *__restrict in, T *__restrict out, int32_t width, const uint8_t *__restrict mask,
                    bool inverted, const zone_lookup<T> &l)
{
    for (int32_t x = 0; x < width; x++, in += channels, out += channels)
    {
        const int z = inverted ? 255 - mask[x] : mask[x];
        if constexpr (channels == 1)
            out[0] = T(mix_zone<T>(in[0], l.curve[in[0]], z));
        else
        {
            int b = in[0], g = in[1], r = in[2];
            adjust_zone_pixel<T>(&r, &g, &b, l);
            out[0] = T(mix_zone<T>(in[0], b, z));
            out[1] = T(mix_zone<T>(in[1], g, z));
            out[2] = T(mix_zone<T>(in[2], r, z));
        }
    }
}

template<typename T, int channels>
void zone_after_rows(const zone_setup &setup, const zone_state &s, const pixel_buffer *input, pixel_buffer *output,
                     int32_t y)
{
    const bool three = setup.zone_count == 3;
    const T *in = reinterpret_cast<const T *>(input->rows[y]);
    T *out = reinterpret_cast<T *>(output->rows[y]);
    // A tab past the last zone is the blend tab; process_zones also selects it for final runs.
    if (setup.tab >= setup.zone_count)
    {
        zone_lookup<T> lookups[3];
        for (int z = 0; z < setup.zone_count; z++)
            lookups[z] = get_zone_lookup<T>(s.tables, setup, z);
        blend_zone_row<T, channels>(in, out, input->width, get_zone_mask_rows(s, y, three), setup, lookups);
        return;
    }
    // Two zones have no shadow mask of their own, so the shadow tab takes the highlight mask and
    // reads it inverted.
    const pixel_buffer *mask = setup.tab == zone_highlight ? &s.highlight_mask
                               : setup.tab == zone_midtone ? &s.midtone_mask
                               : three                     ? &s.shadow_mask
                                                           : &s.highlight_mask;
    after_zone_row<T, channels>(in, out, input->width, mask->rows[y], !three && setup.tab == zone_shadow,
                                get_zone_lookup<T>(s.tables, setup, setup.tab));
}

// Input: the expanded input; output of its type.
uint8_t after_zone_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                        int32_t last, void *data)
{
    const zone_pass_job &j = *static_cast<zone_pass_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        switch (input->type)
        {
        case pixel_type_gray8: zone_after_rows<uint8_t, 1>(*j.setup, *j.state, input, output, y); break;
        case pixel_type_rgb24: zone_after_rows<uint8_t, 3>(*j.setup, *j.state, input, output, y); break;
        case pixel_type_gray16: zone_after_rows<uint16_t, 1>(*j.setup, *j.state, input, output, y); break;
        default: zone_after_rows<uint16_t, 3>(*j.setup, *j.state, input, output, y); break;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Input: the working input itself (not expanded); output gray 8-bit.
uint8_t zones_map_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                       int32_t last, void *data)
{
    const zone_setup &setup = *static_cast<zone_pass_job *>(data)->setup;
    const int channels = input->type == pixel_type_rgb24 || input->type == pixel_type_rgb48 ? 3 : 1;
    const bool sixteen = input->type == pixel_type_gray16 || input->type == pixel_type_rgb48;
    // One table settles each brightness beforehand. It compares with the raw b, low, high and w,
    // since this input is not expanded. Two zones with b 20, low 128 and w 220: 10 gives 0, 50
    // gives 64, 150 gives 192 and 230 gives 255; a level equal to b or w counts as inside.
    uint8_t levels[256];
    for (int v = 0; v < 256; v++)
        if (setup.zone_count == 3)
            levels[v] = v < setup.b ? 0 : v < setup.low ? 54 : v < setup.high ? 128 : v > setup.w ? 255 : 192;
        else
            levels[v] = v < setup.b ? 0 : v < setup.low ? 64 : v > setup.w ? 255 : 192;
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *out = output->rows[y];
        if (sixteen)
        {
            const uint16_t *in = reinterpret_cast<const uint16_t *>(input->rows[y]);
            for (int32_t x = 0; x < input->width; x++)
                out[x] = levels[zone_brightness(in + x * channels, channels)];
        }
        else
        {
            const uint8_t *in = input->rows[y];
            for (int32_t x = 0; x < input->width; x++)
                out[x] = levels[zone_brightness(in + x * channels, channels)];
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Input: the expanded input (8-bit in previews); output RGB 8-bit.
uint8_t zone_masks_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                        int32_t last, void *data)
{
    const zone_pass_job &j = *static_cast<zone_pass_job *>(data);
    const zone_setup &setup = *j.setup;
    const bool three = setup.zone_count == 3;
    // Two cases are enough: the masks display occurs only in previews, whose working image has 8
    // bits.
    const int channels = input->type == pixel_type_rgb24 ? 3 : 1;
    for (int32_t y = first; y <= last; y++)
    {
        const zone_mask_rows m = get_zone_mask_rows(*j.state, y, three);
        const uint8_t *in = input->rows[y];
        uint8_t *out = output->rows[y];
        for (int32_t x = 0; x < input->width; x++, out += 3)
        {
            const int h = m.h[x];
            // Shows the masks together, averaged by their sum e: highlights white, midtones mid
            // gray, shadows black, the highlight band yellow and the shadow band blue. s adds to e
            // alone and so darkens. An e of 0 gives black instead of dividing by zero.
            if (setup.tab >= setup.zone_count && three)
            {
                const int e = m.bh[x] + m.bs[x] + m.m[x] + m.s[x] + h;
                out[0] = e ? uint8_t(((m.bs[x] + h) * 255 + m.m[x] * 128) / e) : 0;
                out[1] = out[2] = e ? uint8_t(((m.bh[x] + h) * 255 + m.m[x] * 128) / e) : 0;
            }
            else if (setup.tab >= setup.zone_count)
            {
                // Two zones run from black to white with h, the soft edge tinted red. At h 128 the
                // band is 255, so blue and green are 128 * 255 / 510 = 64 and red is 383 * 255 /
                // 510 = 191.
                out[0] = out[1] = uint8_t(h * 255 / (m.bh[x] + 255));
                out[2] = uint8_t((m.bh[x] + h) * 255 / (m.bh[x] + 255));
            }
            else
            {
                // On a zone tab the mask lies over the picture in red: the red sample moves
                // towards 255 and the other two towards 0 by the mask's value. Gray input lends
                // its one sample to all three.
                const int z = setup.tab == zone_highlight ? h
                              : setup.tab == zone_midtone ? m.m[x]
                              : three                     ? m.s[x]
                                                          : 255 - h;
                for (int c = 0; c < 3; c++)
                {
                    const int v = in[x * channels + (channels == 3 ? c : 0)];
                    out[c] = uint8_t(mix8_table(v, c == 2 ? 255 : 0, z));
                }
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- the run ---------------------------------------------------------------------------------

bool is_sixteen(uint32_t type)
{
    return type == pixel_type_gray16 || type == pixel_type_rgb48;
}

// The input stretched between the black and white points into the output (allocated).
uint8_t expand_zone_input(const zone_setup &setup, zone_state *s, const pixel_buffer *in, pixel_buffer *output)
{
    // Levels follow the input's depth, not the output's, since rows are looked up before
    // narrowing. They are filled first because the RGB 8 factors are derived from them.
    fill_expansion_levels(s->expansion, is_sixteen(in->type), setup.b, setup.w);
    const bool rgb8 = in->type == pixel_type_rgb24;
    if (rgb8)
        build_rgb8_level_factors(s->expansion, &s->expansion_rgb8);
    zone_expand_job expand = {s->expansion, rgb8 ? &s->expansion_rgb8 : nullptr};
    return run_strips(expand_zone_rows, u"Expanding Input Image to Full Range", in, output, &expand, 1);
}

// Previews of 16-bit images work at 8 bits, final runs at the input's depth. For 8-bit input both
// use the same type, so a final run can take over the buffers a preview left in the state.
uint32_t get_zone_working_type(uint32_t type, bool final)
{
    if (final || !is_sixteen(type))
        return type;
    return type == pixel_type_gray16 ? pixel_type_gray8 : pixel_type_rgb24;
}

bool is_zone_shortcut(const zone_setup &setup, bool final)
{
    if (setup.b != 0 || setup.w != 255)
        return false;
    if (final)
    {
        for (int z = 0; z < setup.zone_count; z++)
            if (!is_zone_neutral(setup.zones[z]))
                return false;
        return true;
    }
    // A preview qualifies only on a zone tab, and then only that zone has to be neutral. The blend
    // tab and the map and masks displays go the longer way.
    return setup.display_mode == zones_after_display && setup.tab < setup.zone_count &&
           is_zone_neutral(setup.zones[setup.tab]);
}

// a is the stored key, so only its valid flag is tested. The input is compared by address, types
// and size, not by its samples.
bool is_same_key(const zone_key &a, const zone_key &b)
{
    return a.valid && a.input == b.input && a.input_type == b.input_type && a.working_type == b.working_type &&
           a.width == b.width && a.height == b.height && a.b == b.b && a.w == b.w;
}

// Adds what only the masks depend on. Zone sliders, amounts and transitions are in neither
// comparison, so changing them reuses both stages.
bool are_same_masks(const zone_key &a, const zone_key &b)
{
    return is_same_key(a, b) && a.low == b.low && a.high == b.high && a.low_blur == b.low_blur &&
           a.high_blur == b.high_blur && a.zone_count == b.zone_count;
}

} // namespace

// The masks were made from the expanded image, so both stages go together, and both keys are
// withdrawn with them.
void discard_zone_buffers(zone_state *state)
{
    free_zone_masks(state);
    free_pixel_buffer(&state->expanded);
    state->expanded_key.valid = 0;
}

// Tries the cheaper ways first: a plain copy, the zone map from the raw input, the expansion
// alone. Otherwise the expanded image and the masks are brought up to date in s, in that order,
// and the masks display or the adjusted picture is made from them. Returns nonzero on failure or
// stop.
uint8_t process_zones(transformation_run *run, const zone_setup &given, zone_state *s)
{
    const pixel_buffer *in = run->working_input;
    zone_setup setup = given;
    const bool final = run->final != 0;
    // A final run gives the blended result whichever tab or display was chosen; this is why setup
    // is a copy.
    if (final)
        setup.tab = setup.zone_count, setup.display_mode = zones_after_display;
    // A range test, so it relies on the order of the pixel type values from gray 8 to RGB 48.
    if (!in || !(in->type >= pixel_type_gray8 && in->type <= pixel_type_rgb48))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    if (is_zone_shortcut(setup, final))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    const uint32_t working = get_zone_working_type(in->type, final);
    const bool colour = working == pixel_type_rgb24 || working == pixel_type_rgb48;
    zone_pass_job job = {&setup, s};
    if (setup.display_mode == zones_map_display)
    {
        build_zone_tables(setup, &s->tables, colour);
        if (alloc_pixel_buffer_for_overwrite(run->output, pixel_type_gray8, in->width, in->height, in->resolution))
            return 1;
        return run_strips(zones_map_rows, setup.zone_count == 3 ? u"3-Zone Adjustment" : u"2-Zone Adjustment", in,
                          run->output, &job, 1);
    }
    // Every zone weighed 0: the blend gives the expanded input itself, without masks.
    bool unweighed = setup.tab >= setup.zone_count && setup.display_mode == zones_after_display;
    // Without zone weights only w[3] can be left, and its average is the input sample itself, so
    // the transition amounts need no test.
    for (int z = 0; z < setup.zone_count; z++)
        unweighed = unweighed && setup.amounts[z] == 0;
    // The passes below write every pixel: the outputs may reuse blocks freed lately rather than
    // take fresh zeroed pages.
    if (unweighed)
    {
        if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, working, in->width, in->height, in->resolution,
                                                          in->profile, in->profile_size, in->tags))
            return 1;
        // Expands straight into the output; the cached image, the masks and their keys stay as
        // they were.
        return expand_zone_input(setup, s, in, run->output);
    }
    // The zone tables serve only the passes that weigh the zones.
    build_zone_tables(setup, &s->tables, colour);
    // The closing 1 sets valid. The working type is part of the key, so an 8-bit preview expansion
    // is not taken for a 16-bit final one.
    const zone_key key = {in,        in->type,   working,        in->width,       in->height,       setup.b, setup.w,
                          setup.low, setup.high, setup.low_blur, setup.high_blur, setup.zone_count, 1};
    // A new expansion discards the masks as well. The key is stored only once the expansion has
    // succeeded, so a stopped run leaves nothing that passes for finished.
    if (!is_same_key(s->expanded_key, key))
    {
        discard_zone_buffers(s);
        if (alloc_pixel_buffer_for_overwrite(&s->expanded, working, in->width, in->height, in->resolution))
            return 1;
        if (expand_zone_input(setup, s, in, &s->expanded))
        {
            free_pixel_buffer(&s->expanded);
            return 1;
        }
        s->expanded_key = key;
    }
    // A changed split or blur alone lands here and keeps the expanded image.
    if (!are_same_masks(s->masks_key, key))
    {
        if (build_zone_masks(setup, s))
            return 1;
        s->masks_key = key;
    }
    const pixel_buffer *e = &s->expanded;
    if (setup.display_mode == zones_masks_display)
    {
        if (alloc_pixel_buffer_for_overwrite(run->output, pixel_type_rgb24, in->width, in->height, in->resolution))
            return 1;
        return run_strips(zone_masks_rows, setup.zone_count == 3 ? u"3-Zone Adjustment" : u"2-Zone Adjustment", e,
                          run->output, &job, 1);
    }
    // An adjusted picture carries the input's profile and tags; the zone map and the masks display
    // are allocated without them.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, working, in->width, in->height, in->resolution,
                                                      in->profile, in->profile_size, in->tags))
        return 1;
    const char16_t *title = final                   ? u"Blend Zones"
                            : setup.zone_count == 3 ? u"3-Zone Adjustment"
                                                    : u"2-Zone Adjustment";
    const uint8_t result = run_strips(after_zone_rows, title, e, run->output, &job, 1);
    // A final run that failed or was stopped hands back no half-written image; a preview's buffer
    // is left in place.
    if (result && final)
        free_pixel_buffer(run->output);
    return result;
}
