// The HDR merge's tables (sampled on the interface thread) and its per-pixel mix.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "controls/curve_record.h"
#include "foundation/pixel_math.h"
#include "foundation/utilities.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "transformations/compositing/hdr_merge.h"
#include "transformations/compositing/stack_images.h"

namespace
{

// A spline through the points sorted by x, points of equal x merged (the later one kept): the
// table builders read a curve whose x does not rise strictly as the identity.
curve_record hdr_curve(std::initializer_list<int> points)
{
    // Takes x, y pairs in one flat list, so its length must be even and hold at most 8 points.
    int x[8], y[8], n = 0;
    for (auto p = points.begin(); p != points.end(); p += 2, n++)
        x[n] = clamp_int(p[0], 0, 255), y[n] = clamp_int(p[1], 0, 255);
    // An insertion sort that moves a point only past a strictly larger x. Points of equal x keep
    // their given order, which is what makes the later one win in the merge below.
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && x[j - 1] > x[j]; j--)
            std::swap(x[j - 1], x[j]), std::swap(y[j - 1], y[j]);
    curve_record c{};
    c.style = 2;
    for (int i = 0; i < n; i++)
        if (c.count > 0 && c.x[c.count - 1] == x[i])
            c.y[c.count - 1] = y[i];
        else
            c.x[c.count] = x[i], c.y[c.count] = y[i], c.count++;
    return c;
}

// Control points are given on the 0..255 scale, but the table is indexed by a 16-bit level and
// holds 16-bit values.
void hdr_table16(uint16_t *table, std::initializer_list<int> points)
{
    const curve_record c = hdr_curve(points);
    compute_curve_lut16(&c, table, false);
}

void hdr_table8(uint8_t *table, std::initializer_list<int> points)
{
    const curve_record c = hdr_curve(points);
    compute_curve_lut8(&c, table);
}

template<typename T, int C>
uint8_t hdr_band(progress_state *progress, const hdr_tables &t, pixel_buffer *output, int32_t first, int32_t last)
{
    // These three arrays must list the exposures in the same order, with the base first, because
    // the fallback below uses index 0.
    const pixel_buffer *buffers[3] = {t.base, t.under, t.over};
    const uint16_t *values[3] = {t.base_value, t.under_value, t.over_value};
    const uint8_t *weights[3] = {t.base_weight, t.under_weight, t.over_weight};
    const int32_t width = output->width;
    for (int32_t y = first; y <= last; y++)
    {
        const T *rows[3];
        for (int e = 0; e < 3; e++)
            rows[e] = buffers[e] ? reinterpret_cast<const T *>(buffers[e]->rows[y]) : nullptr;
        // The output is 16 bits per sample even for 8-bit input.
        uint16_t *out = reinterpret_cast<uint16_t *>(output->rows[y]);
        for (int32_t x = 0; x < width; x++)
        {
            int m[3][3] = {}, w[3] = {};
            for (int e = 0; e < 3; e++)
            {
                if (!rows[e])
                    continue;
                const T *p = rows[e] + x * C;
                int c[3];
                // Multiplying by 257 spreads 8 bits over the full range: 255 * 257 = 65535. Both
                // depths can then use the same tables.
                for (int i = 0; i < C; i++)
                    c[i] = sizeof(T) == 1 ? int(p[i]) * 257 : int(p[i]);
                // A colour pixel is looked up by its largest channel. The weight comes from this
                // level before mapping, so it reflects how the exposure recorded the pixel.
                const int level = C == 3 ? get_max3(c[0], c[1], c[2]) : c[0];
                const int mapped = values[e][level];
                w[e] = weights[e][bit_depth_16_to_8[level]];
                if constexpr (C == 3)
                    rescale_rgb_level(&c[2], &c[1], &c[0], level, mapped);
                else
                    c[0] = mapped;
                for (int i = 0; i < C; i++)
                    m[e][i] = c[i];
            }
            // With weights 204 and 51 on values 30000 and 20000 the result is 7140000 / 255 =
            // 28000. If the weights sum to 0, the mapped base is used.
            const int sum = w[0] + w[1] + w[2];
            for (int i = 0; i < C; i++)
                out[x * C + i] =
                    uint16_t(sum ? (w[0] * m[0][i] + w[1] * m[1][i] + w[2] * m[2][i]) / sum : m[0][i]);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

// Looks for three places where the base is dark, middle and light, and records the levels of each
// exposure there. Returns true on failure, when 20000 tries have not found all three.
bool sample_exposure_levels(hdr_tables *t)
{
    // Restarting the generator keeps the chosen places from depending on random numbers drawn
    // earlier.
    reset_random_seed();
    const pixel_buffer *base = t->base;
    const int targets[3] = {64, 128, 192};
    bool found[3] = {false, false, false};
    int found_count = 0;
    for (int tries = 0; tries < 20000 && found_count < 3; tries++)
    {
        const int32_t x = round_to_int(get_random_unit() * (base->width - 1));
        const int32_t y = round_to_int(get_random_unit() * (base->height - 1));
        const int level = sample_patch_level(base, x, y, 20);
        for (int i = 0; i < 3; i++)
        {
            // The accepted bands are 49..79, 113..143 and 177..207. They do not overlap, so a
            // level can match one target at most.
            if (found[i] || std::abs(level - targets[i]) >= 16)
                continue;
            // levels holds three groups of three: base, underexposed, overexposed. The same i in
            // each group means the same place in the picture.
            t->levels[i] = level;
            t->levels[3 + i] = t->under ? sample_patch_level(t->under, x, y, 20) : 0;
            t->levels[6 + i] = t->over ? sample_patch_level(t->over, x, y, 20) : 0;
            found[i] = true;
            found_count++;
            break;
        }
    }
    return found_count < 3;
}

// Returns false without touching the tables when there is no second exposure, and true when the
// sampling fails.
bool build_hdr_tables(hdr_tables *t, double over_range, double under_range)
{
    if (!t->under && !t->over)
        return false;
    // The base gives up the top of the range only if an underexposed picture can fill it, and the
    // bottom only if an overexposed one can. With both present, ranges of 0.8 and 0.2 give 52428
    // and 13107, or 204 and 51 in 8 bits.
    t->white16 = t->under ? clamp_int(round_to_int(over_range * 65535), 0, 65535) : 65535;
    t->black16 = t->over ? clamp_int(round_to_int(under_range * 65535), 0, 65535) : 0;
    const int p = t->white8 = bit_depth_16_to_8[t->white16];
    const int b = t->black8 = bit_depth_16_to_8[t->black16];
    hdr_table16(t->base_value, {0, b, 255, p});
    // With b = 51, p = 204 and both exposures present, the base weighs 0 at level 0, 255 at 51 and
    // 204, and 0 at 255. An end with no exposure to take over stays at 255.
    hdr_table8(t->base_weight, {0, t->over ? 0 : 255, b, 255, p, 255, 255, t->under ? 0 : 255});
    if (sample_exposure_levels(t))
        return true;
    int a[3];
    // Finds where the base's sampled levels land after its own mapping, so base_value and levels
    // must be filled first. The detour through 16 bits is needed because the table is indexed by
    // 16-bit levels.
    for (int i = 0; i < 3; i++)
        a[i] = bit_depth_16_to_8[t->base_value[bit_depth_8_to_16[t->levels[i]]]];
    const int *u = t->levels + 3, *o = t->levels + 6;
    if (t->under)
    {
        // Sends the level this exposure shows at each sampled place to the value the base gets
        // there, so that the two agree where they are mixed.
        hdr_table16(t->under_value, {u[0], a[0], u[1], a[1], u[2], a[2], 255, 255});
        // For p = 204 the weight is 0 at levels 0 and 102 and full from 204, so this exposure
        // counts in its bright parts.
        hdr_table8(t->under_weight, {0, 0, p / 2, 0, p, 255, 255, 255});
    }
    else
    {
        // hdr_band skips an absent exposure by its null buffer; clearing keeps values from an
        // earlier build out of the tables.
        std::memset(t->under_value, 0, sizeof t->under_value);
        std::memset(t->under_weight, 0, sizeof t->under_weight);
    }
    if (t->over)
    {
        hdr_table16(t->over_value, {0, 0, o[0], a[0], o[1], a[1], o[2], a[2]});
        // The mirror case: for b = 51 the weight is full at levels 0 and 25 and 0 at 51 and 255,
        // so this exposure counts in its darkest parts.
        hdr_table8(t->over_weight, {0, 255, b / 2, 255, b, 0, 255, 0});
    }
    else
    {
        std::memset(t->over_value, 0, sizeof t->over_value);
        std::memset(t->over_weight, 0, sizeof t->over_weight);
    }
    return false;
}

// Chooses the band by the base's type, and the other exposures are read as that type too. The
// tables must have been built beforehand.
uint8_t hdr_merge_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                       int32_t last, void *data)
{
    const hdr_tables &t = *static_cast<const hdr_tables *>(data);
    switch (t.base->type)
    {
    case pixel_type_gray8: return hdr_band<uint8_t, 1>(progress, t, output, first, last);
    case pixel_type_rgb24: return hdr_band<uint8_t, 3>(progress, t, output, first, last);
    case pixel_type_gray16: return hdr_band<uint16_t, 1>(progress, t, output, first, last);
    case pixel_type_rgb48: return hdr_band<uint16_t, 3>(progress, t, output, first, last);
    default: return 0;
    }
}
