// Dehalo: flattens the light or dark fringes that over-sharpening leaves along edges.  Each
// pixel looks 2r away in 16 directions for a halo's pattern: brighter (or darker) than the level
// on its own side of an edge, which in turn differs from the level across it.  A pixel that
// shows it takes the level of its own side; the halo map paints light halos red and dark ones
// green on black instead.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/pixel_convert.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct dehalo_settings
{
    amount_settings amount;
    int32_t remove; // 0 light, 1 dark, 2 both
    double radius;
    double halo_threshold;
    double difference_threshold;
    int32_t halo_detect; // 1: the map of the halos in place of the corrected image
};

// ---- settings text ---------------------------------------------------------------------------

constexpr double dehalo_any = 1e300;

constexpr setting_key dehalo_keys[] = {
    {.name = u"remove", .kind = key_kind::choice, .offset = offsetof(dehalo_settings, remove), .max = 2,
     .control = key_control::popup, .control_id = 101,
     .label = u"Remove:\0Light\0Dark\0Both Light and Dark\0\u0001"},
    {.name = u"radius", .kind = key_kind::real, .offset = offsetof(dehalo_settings, radius), .min = -dehalo_any,
     .max = dehalo_any, .fallback = 1.0},
    {.name = u"halo_threshold", .kind = key_kind::real, .offset = offsetof(dehalo_settings, halo_threshold),
     .min = -dehalo_any, .max = dehalo_any, .fallback = 0.05},
    {.name = u"difference_threshold", .kind = key_kind::real,
     .offset = offsetof(dehalo_settings, difference_threshold), .min = -dehalo_any, .max = dehalo_any,
     .fallback = 0.05},
    {.name = u"halo_detect", .offset = offsetof(dehalo_settings, halo_detect), .max = 1, .fallback = 1},
};

// ---- preparation -----------------------------------------------------------------------------

// Unit vectors clockwise from straight up in steps of 22.5 degrees, rounded to three decimals;
// entries i and i + 8 are opposite.
struct dehalo_directions
{
    double dx[16], dy[16];
};

dehalo_directions make_dehalo_directions()
{
    dehalo_directions d{};
    for (int i = 0; i < 16; i++)
    {
        const double angle = (90.0 - 22.5 * i) * 3.14159265358979323846 / 180.0;
        d.dx[i] = std::round(std::cos(angle) * 1000) / 1000;
        d.dy[i] = std::round(std::sin(angle) * 1000) / 1000;
    }
    return d;
}

// Each direction compares two points: (x + ox, y - oy) and (x - ox, y + oy), the first of which
// is also the second of the opposite direction.  The distinct points (16 for the usual table)
// are sampled once a row each.  The offsets are the same for every pixel, so a point's columns
// (the two read and the weight between them) depend on x alone and its rows on y alone; both are
// worked out as the bilinear sampler works them out at each pixel, so the result is the
// sampler's to the last bit.
constexpr int dehalo_max_points = 32;

struct dehalo_point_columns
{
    double px, py;       // the offset added to (x, y)
    int32_t lo, hi;      // the columns where the point lies inside; lo > hi: none
    int32_t even_lo, even_hi; // within lo..hi the columns that read x + shift and x + shift + 1
    int32_t shift;
    int32_t even_weight; // the weight of those columns
};

struct dehalo_job
{
    const dehalo_settings *settings;
    int32_t ht, dt;             // thresholds in sample levels
    int32_t level1, level2;     // the amount and the mask's amount on 0..255
    const pixel_buffer *mask;   // null without one
    int32_t origin_x, origin_y; // of the input in the mask
    int32_t point_count;
    dehalo_point_columns points[dehalo_max_points];
    int32_t first_point[16], second_point[16]; // each direction's points
    // Per point, per column: the two columns read and the weight between them.
    std::vector<int32_t> column_a, column_b, column_weight;
};

inline int dehalo_weight(double f)
{
    int w = int(f * 256);
    return w > 255 ? 255 : w;
}

// The points of the directions and their columns over the input's width.
bool prepare_dehalo_points(dehalo_job *job, int32_t width)
{
    const dehalo_directions d = make_dehalo_directions();
    const double reach = 2 * job->settings->radius;
    job->point_count = 0;
    auto point_of = [job](double px, double py)
    {
        for (int k = 0; k < job->point_count; k++)
            if (job->points[k].px == px && job->points[k].py == py)
                return k;
        job->points[job->point_count] = {px, py, 0, -1, 0, -1, 0, 0};
        return job->point_count++;
    };
    for (int i = 0; i < 16; i++)
    {
        const double ox = reach * d.dx[i], oy = reach * d.dy[i];
        job->first_point[i] = point_of(ox, -oy);
        job->second_point[i] = point_of(-ox, oy);
    }
    try
    {
        const size_t n = size_t(job->point_count) * size_t(width);
        job->column_a.assign(n, 0);
        job->column_b.assign(n, 0);
        job->column_weight.assign(n, 0);
    }
    catch (const std::bad_alloc &)
    {
        return true;
    }
    const double w1 = width - 1;
    for (int k = 0; k < job->point_count; k++)
    {
        dehalo_point_columns &p = job->points[k];
        int32_t *a = job->column_a.data() + size_t(k) * width, *b = job->column_b.data() + size_t(k) * width,
                *wt = job->column_weight.data() + size_t(k) * width;
        for (int32_t x = 0; x < width; x++)
        {
            const double x1 = x + p.px;
            if (!(x1 >= 0 && x1 <= w1))
                continue;
            if (p.lo > p.hi)
                p.lo = x;
            p.hi = x;
            const int ix = int(x1);
            int w = dehalo_weight(x1 - ix), xa = ix, xb = ix + 1;
            if (width == 1)
                xa = xb = 0;
            else if (ix == width - 1)
                xa = width - 2, xb = width - 1, w = 255;
            a[x] = xa, b[x] = xb, wt[x] = w;
        }
        // The longest run of columns that read alike, for the loop without column tables.
        int32_t best_lo = 0, best_hi = -1;
        for (int32_t x = p.lo; x <= p.hi;)
        {
            int32_t e = x;
            while (e + 1 <= p.hi && a[e + 1] - (e + 1) == a[x] - x && b[e + 1] == a[e + 1] + 1 && wt[e + 1] == wt[x])
                e++;
            if (b[x] == a[x] + 1 && e - x > best_hi - best_lo)
                best_lo = x, best_hi = e;
            x = e + 1;
        }
        p.even_lo = best_lo, p.even_hi = best_hi;
        p.shift = best_hi >= best_lo ? a[best_lo] - best_lo : 0;
        p.even_weight = best_hi >= best_lo ? wt[best_lo] : 0;
    }
    return false;
}

// ---- row kernel ------------------------------------------------------------------------------

template<bool wide>
inline int dehalo_blend(int a, int b, int w)
{
    if constexpr (wide)
        return mix8(a, b, w);
    else
        return mix8_table(a, b, w);
}

// mix8_table over 8-bit samples in 16-bit lanes, twice as many a vector as in int: |b - a| w +
// 127 stays below 65,153 and the quotient's sum below 65,408 for every weight up to 255.
inline uint16_t dehalo_blend_narrow(uint16_t a, uint16_t b, uint16_t w)
{
    const uint16_t m = a < b ? uint16_t(b - a) : uint16_t(a - b);
    // Every step truncated to 16 bits, so that the vectoriser keeps the narrow lanes.
    const uint16_t x = uint16_t(uint16_t(m * w) + 127);
    const uint16_t p = uint16_t(uint16_t(uint16_t(x + 1) + uint16_t(x >> 8)) >> 8);
    return a < b ? uint16_t(a + p) : uint16_t(a - p);
}

// One point's samples over samples n in a row (n channels times columns) whose columns read
// shift pixels to the right and the next, all with the weights wx and wy.
template<typename T>
PIXEL_LOOP_TEMPLATE_CLONES void dehalo_sample_even(const T *__restrict ra, const T *__restrict rb, int32_t step,
                                                   int32_t wx, int32_t wy, T *__restrict out, int32_t n)
{
    constexpr bool wide = sizeof(T) == 2;
    if constexpr (wide)
        for (int32_t k = 0; k < n; k++)
            out[k] = T(dehalo_blend<wide>(dehalo_blend<wide>(ra[k], ra[k + step], wx),
                                          dehalo_blend<wide>(rb[k], rb[k + step], wx), wy));
    else
    {
        const uint16_t nx = uint16_t(wx), ny = uint16_t(wy);
        for (int32_t k = 0; k < n; k++)
            out[k] = T(dehalo_blend_narrow(dehalo_blend_narrow(ra[k], ra[k + step], nx),
                                           dehalo_blend_narrow(rb[k], rb[k + step], nx), ny));
    }
}

// Levels of n pixels of samples: the mean of the colour channels, in 16 bits (8-bit sums fit,
// 16-bit ones are summed wider).
template<int channels, typename T>
PIXEL_LOOP_TEMPLATE_CLONES void dehalo_levels(const T *__restrict samples, uint16_t *__restrict levels, int32_t n)
{
    using sum_t = std::conditional_t<sizeof(T) == 2, uint32_t, uint16_t>;
    for (int32_t x = 0; x < n; x++)
        levels[x] = channels == 1 ? uint16_t(samples[x])
                                  : uint16_t(sum_t(sum_t(samples[3 * x]) + sum_t(samples[3 * x + 1]) +
                                                   sum_t(samples[3 * x + 2])) / sum_t(3));
}

// The light and dark tests of one direction over n columns: a pass that scores above the best
// so far takes the first point.  The score is the difference across the edge; a pass scores at
// least 1, so a best of 0 is none found yet.  All in 16-bit lanes without branches, so that
// the loop vectorises wide (differences are taken only where they are positive).
PIXEL_LOOP_CLONES void dehalo_direction(const uint16_t *__restrict own, const uint16_t *__restrict l1,
                                        const uint16_t *__restrict l2, int32_t n, uint16_t light, uint16_t dark,
                                        uint16_t ht, uint16_t dt, uint16_t point, uint16_t *__restrict light_score,
                                        uint16_t *__restrict light_point, uint16_t *__restrict dark_score,
                                        uint16_t *__restrict dark_point)
{
    for (int32_t x = 0; x < n; x++)
    {
        const uint16_t a = l1[x], b = l2[x], o = own[x];
        const uint16_t score = a > b ? uint16_t(a - b) : uint16_t(b - a);
        const uint16_t lp = uint16_t(light & uint16_t(b < a) & uint16_t(a < o) & uint16_t(uint16_t(a - b) >= dt) &
                                     uint16_t(uint16_t(o - a) >= ht));
        const uint16_t dp = uint16_t(dark & uint16_t(o < a) & uint16_t(a < b) & uint16_t(uint16_t(b - a) >= dt) &
                                     uint16_t(uint16_t(a - o) >= ht));
        const uint16_t lt = uint16_t(lp & uint16_t(score > light_score[x]));
        const uint16_t dk = uint16_t(dp & uint16_t(score > dark_score[x]));
        light_score[x] = lt ? score : light_score[x];
        light_point[x] = lt ? point : light_point[x];
        dark_score[x] = dk ? score : dark_score[x];
        dark_point[x] = dk ? point : dark_point[x];
    }
}

// Columns are taken a chunk at a time, so that every point's samples and levels of the chunk
// stay in the cache while the directions read them.
constexpr int32_t dehalo_chunk = 256;

template<uint32_t type>
uint8_t dehalo_band(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first, int32_t last,
                    const dehalo_job &job)
{
    using T = std::conditional_t<type == pixel_type_gray16 || type == pixel_type_rgb48, uint16_t, uint8_t>;
    constexpr bool wide = sizeof(T) == 2;
    constexpr int channels = type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
    constexpr int32_t full = wide ? 65535 : 255;
    constexpr int32_t chunk = dehalo_chunk;
    const bool map = job.settings->halo_detect != 0;
    const int32_t remove = job.settings->remove;
    // A threshold above the full level passes nothing; below it both fit 16 bits.
    const bool reachable = job.ht <= full && job.dt <= full;
    const uint16_t light = remove != 1 && reachable, dark = remove != 0 && reachable;
    const uint16_t ht = uint16_t(std::clamp(job.ht, 0, full)), dt = uint16_t(std::clamp(job.dt, 0, full));
    const int32_t width = in->width, height = in->height;
    const double h1 = height - 1;
    // Scratch of the band, a chunk's worth: each point's samples and levels, the pixels' own
    // levels and the best direction found so far.
    std::vector<T> samples;
    std::vector<uint16_t> levels, scratch;
    try
    {
        samples.resize(size_t(job.point_count) * chunk * channels);
        levels.resize(size_t(job.point_count) * chunk);
        scratch.resize(5 * size_t(chunk));
    }
    catch (const std::bad_alloc &)
    {
        return 1;
    }
    uint16_t *own = scratch.data(), *light_score = own + chunk, *dark_score = light_score + chunk;
    uint16_t *light_point = dark_score + chunk, *dark_point = light_point + chunk;
    bool row_inside[dehalo_max_points];
    int32_t row_a[dehalo_max_points], row_b[dehalo_max_points], row_weight[dehalo_max_points];
    for (int32_t y = first; y <= last; y++)
    {
        const T *row = reinterpret_cast<const T *>(in->rows[y]);
        if (map)
            std::memset(out->rows[y], 0, 3 * size_t(width));
        for (int k = 0; k < job.point_count; k++)
        {
            const dehalo_point_columns &pt = job.points[k];
            const double y1 = y + pt.py;
            row_inside[k] = y1 >= 0 && y1 <= h1 && pt.lo <= pt.hi;
            if (!row_inside[k])
                continue;
            const int iy = int(y1);
            int wy = dehalo_weight(y1 - iy), ya = iy, yb = iy + 1;
            if (height == 1)
                ya = yb = 0;
            else if (iy == height - 1)
                ya = height - 2, yb = height - 1, wy = 255;
            row_a[k] = ya, row_b[k] = yb, row_weight[k] = wy;
        }
        const uint8_t *mask_row = nullptr;
        const uint16_t *mask_row16 = nullptr;
        if (job.mask)
        {
            const uint8_t *m = job.mask->rows[y + job.origin_y];
            if (job.mask->type == pixel_type_gray16)
                mask_row16 = reinterpret_cast<const uint16_t *>(m) + job.origin_x;
            else
                mask_row = m + job.origin_x;
        }
        for (int32_t x0 = 0; x0 < width; x0 += chunk)
        {
            const int32_t x1 = std::min(x0 + chunk, width) - 1;
            dehalo_levels<channels>(row + size_t(x0) * channels, own, x1 - x0 + 1);
            // Each point's samples where it lies inside, column x at x - x0 of the chunk's scratch.
            for (int k = 0; k < job.point_count; k++)
            {
                const dehalo_point_columns &pt = job.points[k];
                const int32_t lo = std::max(pt.lo, x0), hi = std::min(pt.hi, x1);
                if (!row_inside[k] || lo > hi)
                    continue;
                const int32_t wy = row_weight[k];
                const T *ra = reinterpret_cast<const T *>(in->rows[row_a[k]]),
                        *rb = reinterpret_cast<const T *>(in->rows[row_b[k]]);
                T *s = samples.data() + size_t(k) * chunk * channels;
                const int32_t *ca = job.column_a.data() + size_t(k) * width,
                              *cb = job.column_b.data() + size_t(k) * width,
                              *cw = job.column_weight.data() + size_t(k) * width;
                auto sample_columns = [&](int32_t from, int32_t to)
                {
                    for (int32_t x = from; x <= to; x++)
                        for (int c = 0; c < channels; c++)
                        {
                            const size_t a = size_t(ca[x]) * channels + c, b = size_t(cb[x]) * channels + c;
                            s[size_t(x - x0) * channels + c] = T(dehalo_blend<wide>(
                                dehalo_blend<wide>(ra[a], ra[b], cw[x]), dehalo_blend<wide>(rb[a], rb[b], cw[x]), wy));
                        }
                };
                const int32_t even_lo = std::max(pt.even_lo, lo), even_hi = std::min(pt.even_hi, hi);
                if (even_lo <= even_hi)
                {
                    sample_columns(lo, even_lo - 1);
                    const size_t at = size_t(even_lo + pt.shift) * channels;
                    dehalo_sample_even<T>(ra + at, rb + at, channels, pt.even_weight, wy,
                                          s + size_t(even_lo - x0) * channels, (even_hi - even_lo + 1) * channels);
                    sample_columns(even_hi + 1, hi);
                }
                else
                    sample_columns(lo, hi);
                dehalo_levels<channels>(s + size_t(lo - x0) * channels, levels.data() + size_t(k) * chunk + (lo - x0),
                                        hi - lo + 1);
            }
            std::fill(light_score, light_score + 2 * chunk, uint16_t(0));
            for (int i = 0; i < 16; i++)
            {
                const int a = job.first_point[i], b = job.second_point[i];
                if (!row_inside[a] || !row_inside[b])
                    continue;
                const int32_t lo = std::max({job.points[a].lo, job.points[b].lo, x0}),
                              hi = std::min({job.points[a].hi, job.points[b].hi, x1});
                if (lo > hi)
                    continue;
                const size_t at = size_t(lo - x0);
                dehalo_direction(own + at, levels.data() + size_t(a) * chunk + at,
                                 levels.data() + size_t(b) * chunk + at, hi - lo + 1, light, dark, ht, dt,
                                 uint16_t(a), light_score + at, light_point + at, dark_score + at, dark_point + at);
            }
            for (int32_t x = x0; x <= x1; x++)
            {
                // Both: the dark result is written last, so it stays.
                const size_t at = size_t(x - x0);
                const int kind = dark_score[at] ? 2 : light_score[at] ? 1 : 0;
                if (kind == 0)
                    continue;
                int level = job.level1;
                if (mask_row)
                    level = mix8_table(job.level1, job.level2, mask_row[x]);
                else if (mask_row16)
                    level = mix8_table(job.level1, job.level2, bit_depth_16_to_8[mask_row16[x]]);
                if (level == 0)
                    continue;
                if (map)
                {
                    uint8_t *q = out->rows[y] + 3 * size_t(x);
                    q[0] = 0, q[1] = kind == 2 ? 255 : 0, q[2] = kind == 1 ? 255 : 0;
                }
                else
                {
                    const int32_t point = kind == 2 ? dark_point[at] : light_point[at];
                    const T *v = samples.data() + (size_t(point) * chunk + at) * channels;
                    T *q = reinterpret_cast<T *>(out->rows[y]) + size_t(x) * channels;
                    for (int c = 0; c < channels; c++)
                        q[c] = v[c];
                }
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t dehalo_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                    int32_t last, void *data)
{
    const auto &job = *static_cast<const dehalo_job *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: return dehalo_band<pixel_type_gray8>(progress, input, output, first, last, job);
    case pixel_type_rgb24: return dehalo_band<pixel_type_rgb24>(progress, input, output, first, last, job);
    case pixel_type_gray16: return dehalo_band<pixel_type_gray16>(progress, input, output, first, last, job);
    case pixel_type_rgb48: return dehalo_band<pixel_type_rgb48>(progress, input, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t dehalo_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                  pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

// The map is 8-bit RGB whatever the input: the blend takes the input in that type.
uint8_t blend_halo_map(const pixel_buffer *in, pixel_buffer *map, const amount_settings *amount)
{
    if (in->type == pixel_type_rgb24)
        return apply_amount(in, map, amount) ? 1 : 0;
    pixel_buffer converted{};
    const bool failed = in->type == pixel_type_gray8    ? convert_gray8_to_rgb24(in, &converted)
                        : in->type == pixel_type_gray16 ? convert_gray16_to_rgb24(in, &converted)
                                                        : convert_rgb48_to_rgb24(in, &converted);
    const uint8_t result = failed || apply_amount(&converted, map, amount) ? 1 : 0;
    free_pixel_buffer(&converted);
    return result;
}

uint8_t process_dehalo(transformation_run *run)
{
    const auto *s = static_cast<const dehalo_settings *>(run->settings);
    if (refuse_input_type(run, dehalo_types))
        return 1;
    if (!(s->radius >= 0) || !(s->halo_threshold >= 0) || !(s->difference_threshold >= 0))
    {
        copy_text_limited(run->img->error_text, u"Dehalo - radius and thresholds must not be negative",
                          image_text_size - 1);
        return 1;
    }
    const pixel_buffer *in = run->working_input;
    amount_settings *amount = run_amount(run);
    bool refused = false;
    const pixel_buffer *mask = get_run_mask(run, &refused);
    if (refused)
        return 1;
    const bool map = s->halo_detect != 0;
    // The map's black is written by the bands, so a reused block serves.
    if (map ? alloc_pixel_buffer_for_overwrite(run->output, pixel_type_rgb24, in->width, in->height, in->resolution)
            : copy_pixel_buffer(in, run->output))
        return 1;
    if (amount->amount != -1 && is_amount_neutral(amount))
    {
        if (map)
            for (int32_t y = 0; y < in->height; y++)
                std::memset(run->output->rows[y], 0, 3 * size_t(in->width));
        return 0;
    }
    const int32_t full = in->type == pixel_type_gray16 || in->type == pixel_type_rgb48 ? 65535 : 255;
    // A preview without the amount tests every pixel at full strength.
    const int32_t level1 = amount->amount == -1 ? 255 : amount->amount * 255 / amount_full;
    const int32_t level2 = amount->second_amount == -1 ? 0 : amount->second_amount * 255 / amount_full;
    dehalo_job job{};
    job.settings = s;
    job.ht = round_to_int(s->halo_threshold * full);
    job.dt = round_to_int(s->difference_threshold * full);
    job.level1 = level1;
    job.level2 = level2;
    job.mask = amount->amount == -1 ? nullptr : mask;
    job.origin_x = run->origin_x;
    job.origin_y = run->origin_y;
    if (prepare_dehalo_points(&job, in->width))
        return 1;
    if (uint8_t result = run_strips(dehalo_rows, u"Dehalo", in, run->output, &job, 1))
        return result;
    if (amount->amount == -1)
        return 0;
    return map ? blend_halo_map(in, run->output, amount) : (apply_amount(in, run->output, amount) ? 1 : 0);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps dehalo_steps = {
    .command = u"dehalo",
    .title = u"Dehalo",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(dehalo_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<dehalo_keys>,
    .parse_keys = parse_schema_keys<dehalo_keys>,
    .process = process_dehalo,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int dehalo_map_bar_id = 109;
constexpr int dehalo_radius_id = 104; // each slider's label one id below it
constexpr int dehalo_halo_id = 106;
constexpr int dehalo_difference_id = 108;

dehalo_settings *dehalo_settings_of(transformation_window *w)
{
    return static_cast<dehalo_settings *>(w->run.settings);
}

void show_dehalo_labels(transformation_window *w)
{
    const dehalo_settings *s = dehalo_settings_of(w);
    char16_t text[96];
    format_text(text, u"Radius: %2zf", s->radius);
    SetWindowTextW(GetDlgItem(w->window, dehalo_radius_id - 1), text);
    format_text(text, u"Halo Threshold: %1f%%", s->halo_threshold * 100);
    SetWindowTextW(GetDlgItem(w->window, dehalo_halo_id - 1), text);
    format_text(text, u"Difference Threshold: %1f%%", s->difference_threshold * 100);
    SetWindowTextW(GetDlgItem(w->window, dehalo_difference_id - 1), text);
}

void refresh_dehalo_controls(transformation_window *w)
{
    const dehalo_settings *s = dehalo_settings_of(w);
    show_schema_controls<dehalo_keys>(w);
    set_image_bar_button_down(GetDlgItem(w->window, dehalo_map_bar_id), 0, s->halo_detect != 0);
    set_slider_values(GetDlgItem(w->window, dehalo_radius_id), round_to_int(s->radius * slider_scale) / 20, -1);
    set_slider_values(GetDlgItem(w->window, dehalo_halo_id), round_to_int(s->halo_threshold * slider_scale), -1);
    set_slider_values(GetDlgItem(w->window, dehalo_difference_id),
                      round_to_int(s->difference_threshold * slider_scale), -1);
    show_dehalo_labels(w);
}

int create_dehalo_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    static const char16_t *const map_names[] = {u"Halo Map.bmp"};
    static const char16_t *const map_tips[] = {u"Display Halo Map"};
    create_image_bar(x, y, image_bar_toggle, w->font.button_size, 1, 1, map_names, map_tips, w->window,
                     dehalo_map_bar_id);
    y += w->font.button_size + w->font.spacing;
    add_key_row(w, x, &y, width, dehalo_keys[0]);
    static const char16_t *const widest[] = {u"Difference Threshold: 100.0%", nullptr};
    for (int id : {dehalo_radius_id, dehalo_halo_id, dehalo_difference_id})
    {
        add_label_row(w, x, &y, width, u"", widest, id - 1);
        add_slider_row(w, x, &y, width, 0, id);
    }
    refresh_dehalo_controls(w);
    return y - top - w->font.spacing;
}

bool dehalo_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    dehalo_settings *s = dehalo_settings_of(w);
    if (message == image_bar_click_message && int(wparam) == dehalo_map_bar_id)
    {
        s->halo_detect = is_image_bar_button_down(GetDlgItem(w->window, dehalo_map_bar_id), 0) ? 1 : 0;
        return true;
    }
    if (message == slider_moved_message || message == slider_released_message)
    {
        const int value = int16_t(lparam & 0xFFFF);
        switch (int(wparam))
        {
        case dehalo_radius_id: s->radius = value * 20.0 / slider_scale; break;
        case dehalo_halo_id: s->halo_threshold = double(value) / slider_scale; break;
        case dehalo_difference_id: s->difference_threshold = double(value) / slider_scale; break;
        default: return false;
        }
        show_dehalo_labels(w);
        return message == slider_released_message;
    }
    return take_schema_message<dehalo_keys>(w, message, wparam, lparam);
}

// The rows that follow the window's width.
constexpr int32_t dehalo_wide_controls[] = {dehalo_radius_id - 1,
                                            dehalo_radius_id,
                                            dehalo_halo_id - 1,
                                            dehalo_halo_id,
                                            dehalo_difference_id - 1,
                                            dehalo_difference_id,
                                            0};

const transformation_window_steps dehalo_window = {
    .steps = &dehalo_steps,
    .class_name = u"dehalo",
    .help_topic = 1940,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<dehalo_keys>,
    .create_controls = create_dehalo_controls,
    .wide_controls = dehalo_wide_controls,
    .refresh_controls = refresh_dehalo_controls,
    .control_message = dehalo_control_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(dehalo) = describe<dehalo_window>(menu_dehalo);
