// Flood fill: the region 4-connected to a seed whose colours lie within a threshold of the
// sampled colours, joined into the mask as full scale.  The colour test runs on all cores into
// a byte map first; the fill then walks spans of that map on the calling thread.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/strip_runner.h"
#include "masks/flood_walk.h"
#include "masks/mask_engines.h"
#include "masks/mask_shapes.h"

namespace
{

// Marks the colours close to the sampled ones in a bit set with one bit per 24-bit colour, then
// turns the base image into a byte map of pixels whose colour is in that set. The walk starts at
// the seed and marks the open pixels it reaches as filled, growing a bounding box. The last pass
// combines the filled pixels with the source mask, band by band. The order is fixed: set, complete
// map, walk, join. The set belongs to the window state for the length of one fill; the map belongs
// to the fill itself.
constexpr size_t flood_set_bytes = size_t(1) << 21; // 2^24 bits

// Fill map values.
constexpr uint8_t flood_outside = 0; // colour not in the set

// The 8-bit colour of a base pixel; gray g as (g, g, g).
void read_flood_color(const pixel_buffer *base, int32_t x, int32_t y, int *r, int *g, int *b)
{
    const uint8_t *row = base->rows[y];
    switch (base->type)
    {
    case pixel_type_gray8: *r = *g = *b = row[x]; break;
    // Samples are stored blue, green, red, so red is the third byte of a pixel.
    case pixel_type_rgb24: *b = row[3 * x], *g = row[3 * x + 1], *r = row[3 * x + 2]; break;
    case pixel_type_gray16: *r = *g = *b = bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(row)[x]]; break;
    case pixel_type_rgb48:
    {
        const uint16_t *p = reinterpret_cast<const uint16_t *>(row) + 3 * x;
        *b = bit_depth_16_to_8[p[0]], *g = bit_depth_16_to_8[p[1]], *r = bit_depth_16_to_8[p[2]];
        break;
    }
    default: *r = *g = *b = 0; break;
    }
}

// Bits count from the top of each byte, as set_bit_run writes them: index 10 is byte 1, mask 0x80
// >> 2 = 0x20.
inline bool is_color_in_set(const uint8_t *colors, uint32_t index)
{
    return colors[index >> 3] & (0x80u >> (index & 7));
}

struct flood_map_job
{
    const pixel_buffer *base;
    const uint8_t *colors;
    pixel_buffer *map;
};

// One instance per base type, so the type is settled outside the pixel loop. Bands share the job
// but write separate rows of the map.
template<uint32_t BT>
uint8_t flood_map_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const flood_map_job *job = static_cast<const flood_map_job *>(data);
    const int32_t w = job->base->width;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = job->base->rows[y];
        uint8_t *m = job->map->rows[y];
        for (int32_t x = 0; x < w; x++)
        {
            uint32_t r, g, b;
            if constexpr (BT == pixel_type_gray8)
                r = g = b = in[x];
            else if constexpr (BT == pixel_type_rgb24)
                b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
            else if constexpr (BT == pixel_type_gray16)
                r = g = b = bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(in)[x]];
            else
            {
                const uint16_t *p = reinterpret_cast<const uint16_t *>(in) + 3 * x;
                b = bit_depth_16_to_8[p[0]], g = bit_depth_16_to_8[p[1]], r = bit_depth_16_to_8[p[2]];
            }
            // Red is the lowest byte of the index and blue the highest, the layout
            // add_color_sphere fills: r 1, g 2, b 3 gives 1 + 512 + 196608 = 197121.
            m[x] = is_color_in_set(job->colors, r + 256 * g + 65536 * b) ? flood_open : flood_outside;
        }
        // The bytes past the width become 0, which is flood_outside, so padding can't pass for an
        // open pixel.
        std::memset(m + w, 0, size_t(job->map->row_bytes - w));
        step_progress(progress);
    }
    return 0;
}

// Sets bits lo..hi of a 256-bit row (one green and blue pair, red varying).
void set_bit_run(uint8_t *row, int lo, int hi)
{
    for (int i = lo; i <= hi;)
    {
        // Whole bytes are set at once, the ragged ends bit by bit. For 5..18, bits 5 to 7 go
        // singly, byte 1 covers 8..15, then 16 to 18 go singly.
        if ((i & 7) == 0 && i + 7 <= hi)
        {
            const int end = (hi + 1) & ~7;
            std::memset(row + (i >> 3), 0xFF, size_t((end - i) >> 3));
            i = end;
            continue;
        }
        row[i >> 3] |= uint8_t(0x80u >> (i & 7));
        i++;
    }
}

// The largest d >= 0 with d * d <= n (n >= 0).
int64_t isqrt(int64_t n)
{
    // The floating-point root is only a first guess; the two loops move it to the exact integer,
    // so 24 gives 4 and 25 gives 5.
    int64_t d = int64_t(std::sqrt(double(n)));
    while (d * d > n)
        d--;
    while ((d + 1) * (d + 1) <= n)
        d++;
    return d;
}

// The box is inclusive on all four sides; x0 > x1 and y0 > y1 stand for an empty region.
struct flood_join_job
{
    const pixel_buffer *source;
    pixel_buffer *destination;
    const pixel_buffer *map;
    int32_t mode;
    bool copy_rows;
    int32_t x0, x1, y0, y1; // the region's bounding box
};

// Combines in place: the destination row must already hold the source mask, or copy_rows must be
// set so that it is copied here first.
template<typename T>
uint8_t flood_join_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const flood_join_job *job = static_cast<const flood_join_job *>(data);
    constexpr T full = sizeof(T) == 1 ? T(255) : T(65535);
    const int32_t w = job->destination->width;
    const bool overlap = job->mode == mask_combine_overlap;
    for (int32_t y = first; y <= last; y++)
    {
        T *d = reinterpret_cast<T *>(job->destination->rows[y]);
        if (job->copy_rows)
            std::memcpy(d, job->source->rows[y], size_t(w) * sizeof(T));
        // An empty box of y0 = 1, y1 = 0 sends every row through here: row 0 is below y0 and the
        // rest are above y1.
        if (y < job->y0 || y > job->y1)
        {
            // Overlap keeps nothing outside the region, so the row is cleared; in the other modes
            // it stays as it was.
            if (overlap)
                std::fill(d, d + w, T(0));
            continue;
        }
        const uint8_t *m = job->map->rows[y];
        if (overlap)
        {
            std::fill(d, d + job->x0, T(0));
            std::fill(d + job->x1 + 1, d + w, T(0));
        }
        for (int32_t x = job->x0; x <= job->x1; x++)
        {
            // Pixels still marked open have a matching colour but no path to the seed, so they
            // count as 0.
            const T fresh = m[x] == flood_filled ? full : T(0);
            d[x] = combine_mask_sample<T>(d[x], fresh, job->mode);
        }
        (void)progress;
    }
    return 0;
}

} // namespace

// Adds to the set without clearing it, so the spheres of several samples unite. A threshold of 0
// adds just the one colour.
void add_color_sphere(int r, int g, int b, double threshold, uint8_t *colors)
{
    const int radius = round_to_int(threshold);
    // Squared before rounding, so fractions count: threshold 2.4 gives radius 2 but r2 = 6.
    // Offsets (1, 1) then leave 4 and reach 2 reds, while (2, 2) leave -2 and are skipped.
    const int64_t r2 = round_to_int(threshold * threshold);
    if (radius < 0)
        return;
    // Each green and blue offset leaves a run of red offsets: one run of bits per row.
    for (int db = std::max(-radius, -b); db <= std::min(radius, 255 - b); db++)
        for (int dg = std::max(-radius, -g); dg <= std::min(radius, 255 - g); dg++)
        {
            const int64_t rest = r2 - int64_t(db) * db - int64_t(dg) * dg;
            if (rest < 0)
                continue;
            const int reach = int(std::min<int64_t>(radius, isqrt(rest)));
            // Without this cut a run would spill into the bits of the neighbouring green value.
            const int lo = std::max(r - reach, 0), hi = std::min(r + reach, 255);
            if (lo <= hi)
                set_bit_run(colors + (size_t(g + dg) * 256 + size_t(b + db) * 65536) / 8, lo, hi);
        }
}

// Returns true when the set can't be allocated. The state owns the result, and a set left from
// before is released first.
bool build_flood_color_set(const pixel_buffer *base, double x, double y, double x1, double y1, double threshold,
                           mask_window_state *state)
{
    std::free(state->flood_color_set);
    state->flood_color_set = static_cast<uint8_t *>(std::calloc(flood_set_bytes, 1));
    if (!state->flood_color_set)
        return true;
    // About one sample for every four pixels of distance: 40 pixels give 10 samples, 1000 pixels
    // stop at 101.
    const int n = clamp_int(round_to_int(std::hypot(x - x1, y - y1) * 0.25), 1, 101);
    const auto add_pixel = [&](int px, int py)
    {
        // Samples off the image are skipped; if all are, the set stays empty.
        if (px < 0 || py < 0 || px >= base->width || py >= base->height)
            return;
        int r = 0, g = 0, b = 0;
        read_flood_color(base, px, py, &r, &g, &b);
        add_color_sphere(r, g, b, threshold, state->flood_color_set);
    };
    // A negative end point means a single sample at the seed. The test for n == 1 also keeps the
    // division by n - 1 below from being by zero.
    if (x1 < 0 || y1 < 0 || n == 1)
        add_pixel(round_to_int(x), round_to_int(y));
    else
        for (int i = 0; i < n; i++)
        {
            // Runs from exactly 0 to exactly 1, so both end points are sampled.
            const double v = double(i) / (n - 1);
            add_pixel(round_to_int((1 - v) * x + v * x1), round_to_int((1 - v) * y + v * y1));
        }
    return false;
}

void flood_fill_mask(double x, double y, const pixel_buffer *base, const pixel_buffer *source,
                     pixel_buffer *destination, int32_t mode, const uint8_t *colors)
{
    const int32_t sx = round_to_int(x), sy = round_to_int(y);
    // A seed off the image or a base of another size than the mask ends the call with the
    // destination untouched.
    if (!has_pixels(base) || !has_pixels(source) || sx < 0 || sy < 0 || sx >= base->width || sy >= base->height ||
        base->width != source->width || base->height != source->height)
        return;
    rows_callback map_rows = nullptr;
    switch (base->type)
    {
    case pixel_type_gray8: map_rows = flood_map_rows<pixel_type_gray8>; break;
    case pixel_type_rgb24: map_rows = flood_map_rows<pixel_type_rgb24>; break;
    case pixel_type_gray16: map_rows = flood_map_rows<pixel_type_gray16>; break;
    case pixel_type_rgb48: map_rows = flood_map_rows<pixel_type_rgb48>; break;
    default: return;
    }
    pixel_buffer map{};
    if (alloc_pixel_buffer_for_overwrite(&map, pixel_type_gray8, base->width, base->height, base->resolution))
    {
        report_error(u"Cannot create flood fill temporary image");
        return;
    }
    flood_map_job map_job{base, colors, &map};
    // Every row must be mapped before the walk, since the region can wind through any of them.
    run_rows(get_processor_count(), map_rows, nullptr, base->width, base->height, base->height, true, false, false,
             &map_job);

    const int32_t w = base->width, h = base->height;
    // The box starts as the seed pixel alone and is widened by the walk.
    int32_t x0 = sx, x1 = sx, y0 = sy, y1 = sy;
    const bool failed = walk_flood_spans(&map, sx, sy, &x0, &x1, &y0, &y1);
    if (failed)
    {
        report_error(u"Cannot create flood fill temporary image");
        free_pixel_buffer(&map);
        return;
    }
    // Nothing filled when the seed's own colour is outside the set.
    if (map.rows[sy][sx] != flood_filled)
        x0 = 1, x1 = 0, y0 = 1, y1 = 0;

    flood_join_job join{source, destination, &map, mode, false, x0, x1, y0, y1};
    if (source != destination)
    {
        // A destination of the same shape keeps its buffer, and each band copies its own rows just
        // before joining them. Otherwise the whole mask is copied here first.
        if (destination->type == source->type && destination->width == w && destination->height == h &&
            destination->rows)
        {
            // Resolution isn't part of the test above, so it has to be carried over separately.
            destination->resolution = source->resolution;
            join.copy_rows = true;
        }
        else if (copy_pixel_buffer(source, destination))
        {
            free_pixel_buffer(&map);
            return;
        }
    }
    const rows_callback join_rows =
        source->type == pixel_type_gray16 ? flood_join_rows<uint16_t> : flood_join_rows<uint8_t>;
    run_rows(get_processor_count(), join_rows, nullptr, w, h, h, true, false, false, &join);
    free_pixel_buffer(&map);
}

bool create_flood_fill_mask(double x, double y, double x1, double y1, double threshold, const pixel_buffer *source,
                            pixel_buffer *destination, int32_t mode, mask_window_state *state)
{
    // A coordinate of exactly -1 means there is no seed point.
    if (x == -1 || y == -1 || !state->base_pixels)
        return false;
    if (build_flood_color_set(state->base_pixels, x, y, x1, y1, threshold, state))
    {
        report_error(u"Cannot create flood fill temporary image");
        return false;
    }
    flood_fill_mask(x, y, state->base_pixels, source, destination, mode, state->flood_color_set);
    std::free(state->flood_color_set);
    // Cleared because the next build frees whatever this pointer holds; a stale value would be
    // freed twice.
    state->flood_color_set = nullptr;
    return false;
}

// The points and threshold come from the recorded operation, but the colours are sampled again
// from the current base image.
void replay_flood_fill(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                       pixel_buffer *destination)
{
    const mask_flood_params &f = op->params.flood;
    create_flood_fill_mask(f.x, f.y, f.x1, f.y1, f.threshold, source, destination, op->combine_mode, state);
}
