// Motion Blur: a camera moved along a path during the exposure.  The user draws the path with the
// mouse on a pad; a timer records the offset from the pad's centre at a chosen interval.  Every
// output pixel is the mean of the input at the pixel moved back by each recorded offset times a
// strength.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "controls/control_messages.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/probe.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/point_samplers.h"
#include "platform/win/win.h"
#include "transformations/blur/rounded_mean.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

// Offsets in pad pixels from the pad's centre, right and down as the screen shows them.
struct motion_point
{
    // The pad records whole pixels, but a settings line may hold fractions, and the strength makes
    // fractions of either.
    double dx, dy;
};

constexpr int32_t motion_block_points = 1024;
// A point counts as erased only when both coordinates hold this value.
constexpr double erased_point = -9999999;

// Blocks are never compacted: an erased point stays as a marker and every walk skips it.
struct motion_point_block
{
    // Blocks hang in recording order, and the walks that write, draw and prepare the path rely on
    // it.
    motion_point_block *next;
    // Counts the slots taken, erased ones included, so erasing never lowers it. Slots from used
    // onward are uninitialised and must not be read.
    int32_t used;
    motion_point points[motion_block_points];
};

struct motion_blur_settings
{
    amount_settings amount;
    int32_t stepsize; // the recording interval in milliseconds
    // The slider covers 0 to 5, but the key also takes negative values, which turn every offset to
    // the opposite side.
    double amt;       // strength: the factor on every offset
    // The settings own the chain: path is its head and last its tail, both null when there is no
    // block. clear_motion_path frees it.
    motion_point_block *path;
    motion_point_block *last;
    // Must move with every add and erase: it is written as noffsets, divides the sums, and at 0
    // makes the process copy its input, even if blocks full of erased points remain.
    int32_t count; // live points
};

bool is_live(const motion_point &p)
{
    // One coordinate that differs from the marker is enough to make the point live.
    return p.dx != erased_point || p.dy != erased_point;
}

// False when the point was added; a block that cannot be had drops it.
bool add_motion_point(motion_blur_settings *s, double dx, double dy)
{
    // Points go only to the end of the last block; erased slots are not filled again, as that
    // would break the recording order. The 1,025th point starts the second block.
    if (!s->last || s->last->used == motion_block_points)
    {
        auto *block = static_cast<motion_point_block *>(std::malloc(sizeof(motion_point_block)));
        if (!block)
            return true;
        // malloc leaves the memory as it is, so the link and the counter must be set before any
        // walk can reach the block.
        block->next = nullptr;
        block->used = 0;
        (s->last ? s->last->next : s->path) = block;
        // Moved only once the old last block points to the new one; done earlier, the block would
        // be linked to itself and lost to the chain.
        s->last = block;
    }
    s->last->points[s->last->used++] = {dx, dy};
    s->count++;
    return false;
}

void erase_motion_points(motion_blur_settings *s, double x, double y, double reach)
{
    // The test is a square, not a circle, and takes every point inside it, not just the nearest.
    // With reach 5 a press at x = 10 covers dx from 5 to 15. Erased points are passed over so that
    // count drops once for each.
    for (motion_point_block *b = s->path; b; b = b->next)
        for (int32_t i = 0; i < b->used; i++)
            if (is_live(b->points[i]) && std::fabs(x - b->points[i].dx) <= reach &&
                std::fabs(y - b->points[i].dy) <= reach)
            {
                b->points[i] = {erased_point, erased_point};
                s->count--;
            }
}

bool is_near_motion_point(const motion_blur_settings *s, double x, double y, double reach)
{
    // Uses the same square as erase_motion_points, so the cross cursor appears where a Ctrl press
    // would erase something.
    for (const motion_point_block *b = s->path; b; b = b->next)
        for (int32_t i = 0; i < b->used; i++)
            if (is_live(b->points[i]) && std::fabs(x - b->points[i].dx) <= reach &&
                std::fabs(y - b->points[i].dy) <= reach)
                return true;
    return false;
}

void clear_motion_path(motion_blur_settings *s)
{
    for (motion_point_block *b = s->path; b;)
    {
        // The link has to be read before the block that holds it is freed.
        motion_point_block *next = b->next;
        std::free(b);
        b = next;
    }
    // With both ends null the next add starts a fresh chain, and a second clear finds nothing to
    // free.
    s->path = s->last = nullptr;
    s->count = 0;
}

// ---- settings text ---------------------------------------------------------------------------

constexpr int32_t stepsize_min = 5, stepsize_max = 100;

// The interval sizes the recording timer: a line keeps it in the slider's range.
constexpr setting_key motion_blur_keys[] = {
    {.name = u"stepsize",
     .offset = offsetof(motion_blur_settings, stepsize),
     .min = stepsize_min,
     .max = stepsize_max,
     .fallback = 20},
    {.name = u"amt",
     .kind = key_kind::real,
     .offset = offsetof(motion_blur_settings, amt),
     .min = -1e6,
     .max = 1e6,
     .fallback = 1,
     .format = u"%4f"},
};

void set_motion_blur_defaults(void *settings)
{
    auto *s = static_cast<motion_blur_settings *>(settings);
    // The old chain is freed here, so path must be null or a valid chain on entry; uninitialised
    // settings would send the walk through stray pointers.
    clear_motion_path(s);
    set_schema_defaults<motion_blur_keys>(settings);
}

// The path follows "offsets" as noffsets pairs; a pair that does not read as two numbers ends
// it there, keeping the points before.
bool parse_motion_blur_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<motion_blur_settings *>(settings);
    // Cleared before the keys are read, so a line without offsets gives an empty path rather than
    // the previous one, and a failed parse has dropped the old path too.
    clear_motion_path(s);
    if (parse_schema_keys<motion_blur_keys>(settings, count, tokens))
        return true;
    int32_t pairs = 0;
    int first = 0;
    // A line that lacks either key is still accepted; it just has no path.
    if (get_int_arg(count, tokens, u"noffsets", &pairs) || find_arg(count, tokens, u"offsets", &first))
        return false;
    // The second number of a pair must exist too, so a noffsets larger than the line stops at its
    // end. With 10 tokens and first = 5, pairs 5-6 and 7-8 are read, and the third would need
    // token 10.
    for (int32_t i = 0; i < pairs && first + 2 * i + 1 < count; i++)
    {
        double dx = 0, dy = 0;
        // An infinity or a NaN ends the path just as unreadable text does, and so does a point for
        // which no block could be had.
        if (parse_double(tokens[first + 2 * i], &dx) || parse_double(tokens[first + 2 * i + 1], &dy) ||
            !std::isfinite(dx) || !std::isfinite(dy) || add_motion_point(s, dx, dy))
            break;
    }
    return false;
}

int write_motion_blur_leading_keys(const void *settings, char16_t *out, size_t size)
{
    // Writes the interval and the strength only; the path comes from write_motion_blur_keys, as it
    // is not a fixed-size key.
    return write_schema_keys<motion_blur_keys>(settings, out, size);
}

// Every live point, however long the path: the line must replay to what the window shows.
int write_motion_blur_keys(const void *settings, char16_t *out, size_t size)
{
    const auto *s = static_cast<const motion_blur_settings *>(settings);
    // The count goes out before the points and must equal the number of live ones written below,
    // because the parser reads at most that many pairs.
    int n = format_text(out, size, u"  noffsets %d offsets ", s->count);
    // The test leaves room for at least one character and the terminator, and it also keeps size -
    // n from wrapping round, being unsigned.
    for (const motion_point_block *b = s->path; b && n >= 0 && size_t(n) + 1 < size; b = b->next)
        for (int32_t i = 0; i < b->used && size_t(n) + 1 < size; i++)
            if (is_live(b->points[i]))
                n += format_text(out + n, size - size_t(n), u"%4f %4f ", b->points[i].dx, b->points[i].dy);
    return n;
}

// ---- preparation -----------------------------------------------------------------------------

// The live points in path order as offsets of the input, scaled by the strength.
struct motion_job
{
    // Filled once by process_motion_blur and only read by the bands.
    std::vector<motion_point> offsets;
};

// ---- row kernel ------------------------------------------------------------------------------

// 8-bit samples of a path of up to 257 points sum into 16 bits; a path of up to 65,535 points
// sums into 32 bits; both take their means by a multiply.  A longer one sums into 64 bits and
// divides.
constexpr size_t byte_path_points = 257;
// The limits are the longest paths whose sums still fit: 257 x 255 = 65,535 fills 16 bits exactly,
// and 65,535 x 65,535 = 4,294,836,225 stays just below 2^32.
constexpr size_t short_path_points = 65535;
// Columns summed at a time, so that the sums stay in the first-level cache over all the points.
constexpr int32_t tile_columns = 2048;

template<typename A, typename T>
PIXEL_LOOP_TEMPLATE_CLONES void add_samples(A *__restrict acc, const T *__restrict in, size_t n)
{
    // The sum is worked in the promoted type and cut back to A, which loses nothing as long as the
    // path is within the limit for A.
    for (size_t i = 0; i < n; i++)
        acc[i] = A(acc[i] + in[i]);
}

// Several points at once: the sums are read and written once for two, four or eight rows of
// samples.
template<typename A, typename T>
PIXEL_LOOP_TEMPLATE_CLONES void add_samples2(A *__restrict acc, const T *const *rows, size_t n)
{
    const T *__restrict a = rows[0], *__restrict b = rows[1];
    for (size_t i = 0; i < n; i++)
        acc[i] = A(acc[i] + (a[i] + b[i]));
}

template<typename A, typename T>
PIXEL_LOOP_TEMPLATE_CLONES void add_samples4(A *__restrict acc, const T *const *rows, size_t n)
{
    const T *__restrict a = rows[0], *__restrict b = rows[1], *__restrict c = rows[2], *__restrict d = rows[3];
    for (size_t i = 0; i < n; i++)
        acc[i] = A(acc[i] + ((a[i] + b[i]) + (c[i] + d[i])));
}

template<typename A, typename T>
PIXEL_LOOP_TEMPLATE_CLONES void add_samples8(A *__restrict acc, const T *const *rows, size_t n)
{
    const T *__restrict a = rows[0], *__restrict b = rows[1], *__restrict c = rows[2], *__restrict d = rows[3];
    const T *__restrict e = rows[4], *__restrict f = rows[5], *__restrict g = rows[6], *__restrict h = rows[7];
    // The eight samples are added to each other before they meet the sum: at most 8 x 65,535 =
    // 524,280, which fits an int.
    for (size_t i = 0; i < n; i++)
        acc[i] = A(acc[i] + (((a[i] + b[i]) + (c[i] + d[i])) + ((e[i] + f[i]) + (g[i] + h[i]))));
}

template<typename A, typename T, typename D>
PIXEL_LOOP_TEMPLATE_CLONES void write_means(const A *__restrict acc, T *__restrict out, size_t n, D divider)
{
    for (size_t i = 0; i < n; i++)
        out[i] = T(divider.mean(acc[i]));
}

template<typename T>
void write_means(const uint64_t *acc, T *out, size_t n, uint64_t count)
{
    // Adding half the divisor rounds to nearest with halves going up: a sum of 105,000 over 70,000
    // points is 1.5, and (210,000 + 70,000) / 140,000 gives 2.
    for (size_t i = 0; i < n; i++)
        out[i] = T((2 * acc[i] + count) / (2 * count));
}

// One point's share of a row: the columns [lo, fast_hi] blend two input rows with weights fixed
// along the row, starting at ra and rb; the columns up to hi go through the sampler.
template<typename T>
struct point_span
{
    // Both point at the first channel of the input pixel that belongs to output column lo, not at
    // the start of the row. They stay null when the span has no fast part.
    const T *ra = nullptr, *rb = nullptr;
    // Both weights at 0 mean that the sample falls on a whole pixel, so ra alone gives the value.
    int wx = 0, wy = 0;
    // With width 100 and dx = -2.5, columns 0 to 97 have a sample. Column 97 reads at 99.5 and
    // would need input column 100, so fast_hi is 96 and the sampler takes 97. A fast_hi of -1 lies
    // below any lo and leaves the whole span to the sampler.
    int32_t lo = 0, fast_hi = -1, hi = -1;
    // Used only for the sampler's columns, which work out their position afresh.
    double dx = 0, sy = 0;
};

template<uint32_t type, typename T, int C, typename A>
uint8_t motion_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                    int32_t last, const motion_job &job)
{
    // Tells the blend whether samples have 16 bits or 8.
    constexpr bool wide = sizeof(T) == 2;
    const int32_t w = input->width, h = input->height;
    const size_t count = job.offsets.size();
    using divider_type = std::conditional_t<sizeof(A) == 2, byte_mean_divider, rounded_mean_divider>;
    // Sums of 64 bits divide by the true count instead of using this divider, so capping the count
    // only keeps the unused object's argument within the range it serves.
    const divider_type divider(uint32_t(std::min(count, short_path_points)));
    // One row of sums belongs to this call alone and is used again for each row.
    std::unique_ptr<A[]> sums(new (std::nothrow) A[size_t(w) * C]);
    std::vector<point_span<T>> spans;
    if (!sums)
        return 1;
    try
    {
        // A row yields at most one span for each point, so with this reserve no push_back in the
        // loop below has to allocate, and a lack of memory shows up before any row is written.
        spans.reserve(count);
    }
    catch (const std::bad_alloc &)
    {
        return 1;
    }
    const int zero[C] = {};
    for (int32_t y = first; y <= last; y++)
    {
        // Clearing keeps the capacity, so the reserve above holds for every row.
        spans.clear();
        for (const motion_point &p : job.offsets)
        {
            // Rows count from the bottom, so moving back along an offset that points down the
            // screen means a higher row: with dy = 3, row 10 reads row 13. Columns run the usual
            // way and subtract dx.
            const double sy = y + p.dy;
            // A point dropped here adds nothing to the sums but still counts in the divisor, so
            // edges darken: of four points over white, one outside gives 765 / 4, or 191.
            if (!(sy >= 0 && sy < h))
                continue;
            // Columns whose sample lies at 0 <= x - dx < w.
            int32_t lo = int32_t(std::max(0.0, std::min(double(w), std::ceil(p.dx))));
            // For width 100 and dx = 2.5, lo is 3 (sample at 0.5) and hi is 99; for dx = -2.5 they
            // are 0 and 97 (sample at 99.5). The limits are applied while the values are still
            // doubles, as a huge offset would not fit the integer type.
            int32_t hi = int32_t(std::max(-1.0, std::min(double(w - 1), std::ceil(w + p.dx) - 1)));
            // ceil(w + dx) is taken from a sum that may have been rounded, so both ends are
            // checked again with the same subtraction that later places the sample.
            while (lo <= hi && !(lo - p.dx >= 0))
                lo++;
            while (hi >= lo && !(hi - p.dx < w))
                hi--;
            // The offset moves the whole row out of the image sideways; as with rows, the point
            // still counts in the mean.
            if (lo > hi)
                continue;
            point_span<T> span;
            span.lo = lo, span.hi = hi, span.dx = p.dx, span.sy = sy;
            // Inside the image the weights are the same along the row: one blend of two rows.
            const double first_x = lo - p.dx;
            // first_x is at least 0 here, so truncation is the floor. Each step right moves the
            // sample by exactly one column, which keeps the fraction, and thus the weight, the
            // same along the row.
            const int32_t ix0 = int32_t(first_x);
            span.wx = point_sampler_detail::weight_of(first_x - ix0);
            // Samples between the last row and the image's edge, and images one pixel wide or
            // high, have no pair of neighbours to blend; fast_hi then stays at -1.
            if (sy <= h - 1 && w > 1 && h > 1)
            {
                const int32_t iy = int32_t(sy);
                span.wy = point_sampler_detail::weight_of(sy - iy);
                int32_t ya = iy, yb = iy + 1;
                // On the last row iy + 1 would lie outside the image, so the pair steps back by
                // one and the weight moves to its second row, which is iy itself.
                if (iy == h - 1)
                    ya = h - 2, yb = h - 1, span.wy = 255;
                // Offset to column ix0, so that index 0 of the pointer matches output column lo.
                span.ra = reinterpret_cast<const T *>(input->rows[ya]) + size_t(ix0) * C;
                span.rb = reinterpret_cast<const T *>(input->rows[yb]) + size_t(ix0) * C;
                // The last column blends with its left neighbour instead: left to the sampler.
                span.fast_hi = std::min(hi, lo + (w - 2 - ix0));
            }
            // Spans keep the order of the path, though the sums would come out the same in any
            // order.
            spans.push_back(span);
        }
        // The sums are exact, so the columns may be taken a tile at a time.
        T *out = reinterpret_cast<T *>(output->rows[y]);
        for (int32_t t0 = 0; t0 < w; t0 += tile_columns)
        {
            // t1 is the last column of the tile, not one past it: a width of 5,000 gives 0 to
            // 2047, 2048 to 4095 and 4096 to 4999.
            const int32_t t1 = std::min(w, t0 + tile_columns) - 1;
            A *acc = sums.get();
            std::fill(acc + size_t(t0) * C, acc + size_t(t1 + 1) * C, A(0));
            // Points whose samples fall on whole pixels go eight, four, two at a time over the
            // columns they share, each alone over the rest of its own.
            const auto add_whole = [&](const point_span<T> &span, int32_t from, int32_t to)
            {
                // Clipping to span.lo keeps the offset into ra from going negative, and the limits
                // INT32_MIN and INT32_MAX simply mean no bound on that side.
                from = std::max({from, span.lo, t0}), to = std::min({to, span.fast_hi, t1});
                if (from <= to)
                    add_samples(acc + size_t(from) * C, span.ra + size_t(from - span.lo) * C,
                                size_t(to - from + 1) * C);
            };
            // Holds pointers into spans, which does not change again until the next row.
            const point_span<T> *whole[8];
            int held = 0;
            const auto add_group = [&](const point_span<T> *const *group, int k)
            {
                // Finds the columns common to the group. With width 100, offsets 0 and 3 have fast
                // parts 0 to 98 and 3 to 99: columns 3 to 98 are added together, 0 to 2 from the
                // first alone and 99 from the second alone.
                int32_t lo = t0, hi = t1;
                for (int i = 0; i < k; i++)
                    lo = std::max(lo, group[i]->lo), hi = std::min(hi, group[i]->fast_hi);
                // An empty shared range placed just past the tile lets the two add_whole calls
                // below do all the work: the first covers everything up to t1 and the second
                // nothing, so no column is added twice.
                if (k == 1 || lo > hi)
                    lo = t1 + 1, hi = t1;
                else
                {
                    const T *rows[8];
                    // Each ra stands at its own span's lo, so each is moved by a different
                    // distance to meet at the shared column.
                    for (int i = 0; i < k; i++)
                        rows[i] = group[i]->ra + size_t(lo - group[i]->lo) * C;
                    A *a = acc + size_t(lo) * C;
                    const size_t n = size_t(hi - lo + 1) * C;
                    k == 8 ? add_samples8(a, rows, n) : k == 4 ? add_samples4(a, rows, n) : add_samples2(a, rows, n);
                }
                for (int i = 0; i < k; i++)
                {
                    add_whole(*group[i], INT32_MIN, lo - 1);
                    add_whole(*group[i], hi + 1, INT32_MAX);
                }
            };
            const auto add_held = [&]()
            {
                // At most eight are held, so taking each size once at most uses them all up: seven
                // go as 4, 2 and 1.
                int done = 0;
                for (int k : {8, 4, 2, 1})
                    if (held - done >= k)
                        add_group(whole + done, k), done += k;
                held = 0;
            };
            for (const point_span<T> &span : spans)
            {
                // Clips the span to this tile; a span that lies in several tiles is met again in
                // each of them.
                const int32_t lo = std::max(span.lo, t0), fast_hi = std::min(span.fast_hi, t1);
                if (lo <= fast_hi)
                {
                    if (span.wx == 0 && span.wy == 0)
                    {
                        // The array has eight places, so it must be emptied as soon as the eighth
                        // is taken.
                        whole[held++] = &span;
                        if (held == 8)
                            add_held();
                    }
                    else
                    {
                        // Neighbouring pixels are C samples apart, so index i + C is the same
                        // channel one pixel to the right. It stays inside the row because fast_hi
                        // stops where that neighbour is the last column.
                        const size_t skip = size_t(lo - span.lo) * C, n = size_t(fast_hi - lo + 1) * C;
                        const T *ra = span.ra + skip, *rb = span.rb + skip;
                        A *a = acc + size_t(lo) * C;
                        for (size_t i = 0; i < n; i++)
                            a[i] = A(a[i] + point_sampler_detail::blend<wide>(
                                                point_sampler_detail::blend<wide>(ra[i], ra[i + C], span.wx),
                                                point_sampler_detail::blend<wide>(rb[i], rb[i + C], span.wx), span.wy));
                    }
                }
                const int32_t slow_hi = std::min(span.hi, t1);
                // Begins right after the fast part, or at the span's own start when there is none,
                // so no column gets the point twice.
                for (int32_t x = std::max({span.lo, span.fast_hi + 1, t0}); x <= slow_hi; x++)
                {
                    int v[C];
                    point_sampler_detail::sample<type, C>(input, x - span.dx, span.sy, zero, v);
                    for (int ch = 0; ch < C; ch++)
                        acc[size_t(x) * C + ch] = A(acc[size_t(x) * C + ch] + v[ch]);
                }
            }
            // Fewer than eight points may still be waiting, and they must be in the sums before
            // the means are taken.
            add_held();
            // The mean over every live point, those whose sample fell outside included, rounded.
            const size_t at = size_t(t0) * C, n = size_t(t1 - t0 + 1) * C;
            // Chosen at compile time: the narrower sums use the divider built for count, while
            // 64-bit sums need the true count, which the divider may not hold.
            if constexpr (sizeof(A) <= 4)
                write_means(acc + at, out + at, n, divider);
            else
                write_means(acc + at, out + at, n, uint64_t(count));
        }
        // Asked after each finished row; a value other than 0 ends the band and is handed on
        // unchanged.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<uint32_t type, typename T, int C>
uint8_t motion_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                    int32_t last, const motion_job &job)
{
    // Picks the narrowest sum that cannot overflow, as narrower sums fit more lanes into each
    // vector instruction. 8-bit input with 258 points already moves to 32 bits.
    if (sizeof(T) == 1 && job.offsets.size() <= byte_path_points)
        return motion_band<type, T, C, uint16_t>(progress, input, output, first, last, job);
    if (job.offsets.size() <= short_path_points)
        return motion_band<type, T, C, uint32_t>(progress, input, output, first, last, job);
    return motion_band<type, T, C, uint64_t>(progress, input, output, first, last, job);
}

uint8_t motion_blur_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                         int32_t last, void *data)
{
    const motion_job &job = *static_cast<const motion_job *>(data);
    // Turns the run-time type into template arguments, so the inner loops know the sample size and
    // channel count when compiled.
    switch (input->type)
    {
    case pixel_type_gray8: return motion_band<pixel_type_gray8, uint8_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb24: return motion_band<pixel_type_rgb24, uint8_t, 3>(progress, input, output, first, last, job);
    case pixel_type_gray16:
        return motion_band<pixel_type_gray16, uint16_t, 1>(progress, input, output, first, last, job);
    case pixel_type_rgb48: return motion_band<pixel_type_rgb48, uint16_t, 3>(progress, input, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_motion_blur(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    // A range test, which works only while the four types from gray8 to rgb48 have consecutive
    // values.
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const auto *s = static_cast<const motion_blur_settings *>(run->settings);
    // With no live points there would be nothing to divide by, and with strength 0 every offset
    // would be 0 and the mean would be the input itself.
    if ((s->amount.amount != -1 && is_amount_neutral(&s->amount)) || s->count <= 0 || s->amt == 0)
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    motion_job job;
    // Erased points are not in count, so this is the exact size needed.
    job.offsets.reserve(size_t(s->count));
    // Right on the screen is right in the image; down on the screen is down the rows, which
    // count from the bottom.
    for (const motion_point_block *b = s->path; b; b = b->next)
        for (int32_t i = 0; i < b->used; i++)
            if (is_live(b->points[i]))
                job.offsets.push_back({b->points[i].dx * s->amt, b->points[i].dy * s->amt});
    // Every sample of every row is written: the output may take blocks freed lately.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, in->type, in->width, in->height, in->resolution,
                                                      in->profile, in->profile_size, in->tags))
        return 1;
    if (uint8_t result = run_strips(motion_blur_rows, u"Motion Blur", in, run->output, &job, 1))
        return result;
    // An amount of -1 keeps the blurred image as it is, with no blending with the input.
    if (s->amount.amount == -1)
        return 0;
    return apply_amount(in, run->output, &s->amount) ? 1 : 0;
}

// At a reduced scale the path shrinks with the image.
void motion_blur_scale_preview(void *settings, double factor)
{
    // The strength multiplies every offset, so scaling it scales the path without touching the
    // points: at factor 0.25 a strength of 2 becomes 0.5, and an offset of 40 moves 20 pixels
    // instead of 80.
    static_cast<motion_blur_settings *>(settings)->amt *= factor;
}

// ---- steps -----------------------------------------------------------------------------------

// The window's recording and its pad.
struct motion_blur_state
{
    // In client coordinates. Creation sets the top left corner; WM_SIZE moves only the right and
    // bottom edges.
    RECT pad;
    // Set from a plain press until the release; a Shift or Ctrl press leaves it at 0.
    uint8_t recording;
    int32_t press_x, press_y; // the press relative to the pad's centre
    // In screen coordinates, to be compared with later GetCursorPos results.
    POINT press_screen;
};

void free_motion_blur_state(transformation_run *run)
{
    // The blocks hang off the settings rather than the state, so they have to be freed through the
    // settings, which may be null here.
    if (run->settings)
        clear_motion_path(static_cast<motion_blur_settings *>(run->settings));
}

const transformation_steps motion_blur_steps = {
    .command = u"motion_blur",
    .title = u"Motion Blur",
    .settings_version = 0,
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(motion_blur_settings),
    .state_size = sizeof(motion_blur_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_motion_blur_defaults,
    .parse_keys = parse_motion_blur_keys,
    .process = process_motion_blur,
    .free_state = free_motion_blur_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int motion_interval_label_id = 102;
constexpr int motion_interval_slider_id = 103;
constexpr int motion_strength_label_id = 104;
constexpr int motion_strength_slider_id = 105;
constexpr int motion_erase_id = 106;
constexpr UINT_PTR motion_timer_id = 300;
constexpr COLORREF motion_grid_dark = 0x404040;
constexpr COLORREF motion_grid_light = 0xC0C0C0;
// A COLORREF keeps red in its lowest byte, so this is pure red.
constexpr COLORREF motion_point_red = 0x0000FF;

motion_blur_settings *motion_settings_of(transformation_window *w)
{
    return static_cast<motion_blur_settings *>(w->run.settings);
}

motion_blur_state *motion_state_of(transformation_window *w)
{
    return static_cast<motion_blur_state *>(w->run.state);
}

POINT pad_centre(const RECT &pad)
{
    // Points are stored relative to this place, so resizing the pad moves the drawn path with the
    // centre and leaves the offsets alone.
    return {(pad.left + pad.right) / 2, (pad.top + pad.bottom) / 2};
}

void show_motion_blur_labels(transformation_window *w)
{
    char16_t text[64];
    format_text(text, 64, u"Sampling Interval: %d ms", motion_settings_of(w)->stepsize);
    SetWindowTextW(GetDlgItem(w->window, motion_interval_label_id), text);
    format_text(text, 64, u"Strength: %1f%%", motion_settings_of(w)->amt * 100);
    SetWindowTextW(GetDlgItem(w->window, motion_strength_label_id), text);
}

void refresh_motion_blur_controls(transformation_window *w)
{
    const motion_blur_settings *s = motion_settings_of(w);
    // 95 is the span from stepsize_min to stepsize_max; an interval of 20 ms stands at 15/95 of
    // the slider. motion_blur_control_message does the reverse and must use the same numbers.
    set_slider_values(GetDlgItem(w->window, motion_interval_slider_id),
                      round_to_int((s->stepsize - stepsize_min) * double(slider_scale) / 95), -1);
    // The slider's full length stands for a strength of 5, so 100% sits at one fifth.
    set_slider_values(GetDlgItem(w->window, motion_strength_slider_id), round_to_int(s->amt * slider_scale / 5), -1);
    show_motion_blur_labels(w);
    // The background need not be erased, as draw_motion_pad fills the whole pad first.
    InvalidateRect(w->window, &motion_state_of(w)->pad, FALSE);
}

int create_motion_blur_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y, s = w->font.spacing;
    *width = 0;
    // The longest texts the labels can show within the sliders' ranges; the null ends the list.
    static const char16_t *const interval_widest[] = {u"Sampling Interval: 100 ms", nullptr};
    static const char16_t *const strength_widest[] = {u"Strength: 500.0%", nullptr};
    add_label_row(w, x, &y, width, u"Sampling Interval:", interval_widest, motion_interval_label_id);
    add_slider_row(w, x, &y, width, 0, motion_interval_slider_id);
    add_label_row(w, x, &y, width, u"Strength:", strength_widest, motion_strength_label_id);
    add_slider_row(w, x, &y, width, 0, motion_strength_slider_id);
    HWND erase = CreateWindowExW(0, u"button", u"Erase", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, y,
                                 get_text_width(u"Erase", w->window, &w->font) + 2 * s, w->font.button_height,
                                 w->window, (HMENU)(intptr_t)motion_erase_id, nullptr, nullptr);
    SendMessageW(erase, WM_SETFONT, (WPARAM)w->font.font, 0);
    y += w->font.button_height + s;
    // The pad starts as a square as wide as a wide field; WM_SIZE later stretches it over the free
    // client area.
    const int side = w->font.wide_field_width;
    motion_state_of(w)->pad = {x, y, x + side, y + side};
    y += side + s;
    *width = std::max(*width, side);
    // Runs last because it looks up the labels and sliders by id and needs the pad's rectangle.
    refresh_motion_blur_controls(w);
    // y has already moved past the spacing under the pad, which is not part of the height.
    return y - top - s;
}

void draw_motion_pad(transformation_window *w, HDC dc)
{
    const RECT pad = motion_state_of(w)->pad;
    // Points recorded outside the pad are kept, so without this clip their circles could be drawn
    // over the controls around it.
    HRGN clip = CreateRectRgn(pad.left, pad.top, pad.right, pad.bottom);
    SelectClipRgn(dc, clip);
    HBRUSH white = (HBRUSH)GetStockObject(WHITE_BRUSH);
    FillRect(dc, &pad, white);
    const POINT c = pad_centre(pad);
    HPEN dark = CreatePen(PS_SOLID, 1, motion_grid_dark);
    HPEN light = CreatePen(PS_DOT, 1, motion_grid_light);
    HPEN cross = CreatePen(PS_SOLID, 3, motion_grid_dark);
    HPEN red = CreatePen(PS_SOLID, 1, motion_point_red);
    // The first pen is remembered because a pen must not be deleted while it is selected into a
    // device context.
    HGDIOBJ old_pen = SelectObject(dc, light);
    // Grid lines every 10 pixels out from the centre, every fifth one solid.
    for (int k = 1;
         k * 10 <= std::max(c.x - pad.left, pad.right - c.x) || k * 10 <= std::max(c.y - pad.top, pad.bottom - c.y);
         k++)
    {
        // Every fifth line, at 50, 100 and so on, is solid.
        SelectObject(dc, k % 5 == 0 ? dark : light);
        for (int sign : {-1, 1})
        {
            MoveToEx(dc, c.x + sign * 10 * k, pad.top, nullptr);
            LineTo(dc, c.x + sign * 10 * k, pad.bottom);
            MoveToEx(dc, pad.left, c.y + sign * 10 * k, nullptr);
            LineTo(dc, pad.right, c.y + sign * 10 * k);
        }
    }
    SelectObject(dc, cross);
    MoveToEx(dc, c.x, pad.top, nullptr);
    LineTo(dc, c.x, pad.bottom);
    MoveToEx(dc, pad.left, c.y, nullptr);
    LineTo(dc, pad.right, c.y);
    SelectObject(dc, red);
    // An empty brush leaves the circles hollow, so overlapping points and the grid stay visible.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const motion_blur_settings *s = motion_settings_of(w);
    for (const motion_point_block *b = s->path; b; b = b->next)
        for (int32_t i = 0; i < b->used; i++)
            if (is_live(b->points[i]))
            {
                // Drawn at the recorded offset without the strength, so moving that slider does
                // not change the picture.
                const int px = round_to_int(c.x + b->points[i].dx), py = round_to_int(c.y + b->points[i].dy);
                // Ellipse leaves out the right and bottom edges of its box, so -3 and +4 give a
                // circle of 7 pixels centred on the point.
                Ellipse(dc, px - 3, py - 3, px + 4, py + 4);
            }
    // The old objects go back first, so that none of the pens deleted next is still selected.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(dark);
    DeleteObject(light);
    DeleteObject(cross);
    DeleteObject(red);
    HBRUSH black = (HBRUSH)GetStockObject(BLACK_BRUSH);
    // Drawn last, so that no grid line or circle covers the border.
    FrameRect(dc, &pad, black);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
}

bool in_pad(const RECT &pad, int x, int y)
{
    // The right and bottom edges are outside, as usual for a RECT.
    return x >= pad.left && x < pad.right && y >= pad.top && y < pad.bottom;
}

// The pad's message share: painting, the press, the recording timer, the release.
bool motion_blur_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    motion_blur_state *state = motion_state_of(w);
    motion_blur_settings *s = motion_settings_of(w);
    // Shared by erasing and by the cursor test, so both cover the same distance.
    const int reach = w->font.spacing;
    switch (message)
    {
    case WM_SIZE:
        // A minimised window reports no usable client size, which would shrink the pad and sliders
        // for nothing.
        if (wparam != SIZE_MINIMIZED)
        {
            // The pad takes the client area below its top edge.
            const int width = LOWORD(lparam), height = HIWORD(lparam), sp = w->font.spacing;
            // At least one pixel is kept each way, so a very small window cannot turn the
            // rectangle inside out.
            state->pad.right = std::max<int>(state->pad.left + 1, width - sp);
            state->pad.bottom = std::max<int>(state->pad.top + 1, height - sp);
            for (int id : {motion_interval_label_id, motion_interval_slider_id, motion_strength_label_id,
                           motion_strength_slider_id})
            {
                RECT r{};
                HWND control = GetDlgItem(w->window, id);
                GetWindowRect(control, &r);
                // Only the width changes: the height is taken from the control's present size and
                // the position is kept.
                SetWindowPos(control, nullptr, 0, 0, std::max(1, width - 2 * sp), r.bottom - r.top,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            InvalidateRect(w->window, nullptr, TRUE);
        }
        return false;
    case WM_PAINT:
    {
        // BeginPaint also marks the area as painted; without it Windows would go on sending
        // WM_PAINT.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        draw_motion_pad(w, dc);
        EndPaint(w->window, &ps);
        *result = 0;
        return true;
    }
    case WM_LBUTTONDOWN:
    {
        // Read as signed values, since client coordinates can be negative.
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        if (!in_pad(state->pad, x, y) || !w->run.img)
            return false;
        SendMessageW(w->window, control_clicked_message, 0, 0);
        const POINT c = pad_centre(state->pad);
        state->press_x = x - c.x;
        state->press_y = y - c.y;
        GetCursorPos(&state->press_screen);
        // Shift adds one point at the cursor and wins if Ctrl is down as well; Ctrl erases the
        // points near it; a plain press records until the release.
        if (wparam & MK_SHIFT)
        {
            add_motion_point(s, state->press_x, state->press_y);
            InvalidateRect(w->window, &state->pad, TRUE);
            preview_transformation(w);
        }
        else if (wparam & MK_CONTROL)
        {
            erase_motion_points(s, state->press_x, state->press_y, reach);
            InvalidateRect(w->window, &state->pad, TRUE);
            preview_transformation(w);
        }
        else
        {
            // With the capture the release arrives even if the button comes up outside the window;
            // otherwise the recording would not end.
            SetCapture(w->window);
            state->recording = 1;
            // The press itself is not a point: the first comes one interval later, and it is added
            // to whatever path is already there.
            SetTimer(w->window, motion_timer_id, UINT(s->stepsize), nullptr);
        }
        *result = 0;
        return true;
    }
    case WM_TIMER:
    {
        if (wparam != motion_timer_id)
            return false;
        // The timer is stopped here and started again after the point is stored, so that ticks do
        // not pile up while one is being handled.
        KillTimer(w->window, motion_timer_id);
        // A tick already in the queue when the button came up can still arrive, and it must not
        // add a point.
        if (!state->recording)
            return true;
        // The cursor may leave the pad and the window: its movement since the press counts.
        POINT now{};
        GetCursorPos(&now);
        // The movement on the screen equals the movement in the window: a press 10 right of the
        // centre followed by 25 more to the right gives dx = 35.
        add_motion_point(s, state->press_x + (now.x - state->press_screen.x),
                         state->press_y + (now.y - state->press_screen.y));
        SetTimer(w->window, motion_timer_id, UINT(s->stepsize), nullptr);
        // Only the pad is repainted while recording; the preview waits for the release.
        InvalidateRect(w->window, &state->pad, FALSE);
        *result = 0;
        return true;
    }
    case WM_LBUTTONUP:
        ReleaseCapture();
        // A release after a Shift or Ctrl press has nothing to finish, as those have already asked
        // for their preview.
        if (!state->recording)
            return false;
        KillTimer(w->window, motion_timer_id);
        state->recording = 0;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        preview_transformation(w);
        *result = 0;
        return true;
    case WM_MOUSEMOVE:
    {
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        // While recording the cursor keeps its shape, and outside the pad it is left to others.
        if (state->recording || !in_pad(state->pad, x, y))
            return false;
        const POINT c = pad_centre(state->pad);
        const bool near = is_near_motion_point(s, x - c.x, y - c.y, reach);
        SetCursor(near ? LoadCursorW(GetModuleHandleW(nullptr), u"IDCROSSCURSOR") : LoadCursorW(nullptr, IDC_ARROW));
        return false;
    }
    // The window may close in the middle of a recording, with the timer still running.
    case WM_DESTROY: KillTimer(w->window, motion_timer_id); return false;
    default: return false;
    }
}

bool motion_blur_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    motion_blur_settings *s = motion_settings_of(w);
    switch (message)
    {
    case WM_COMMAND:
        if (LOWORD(wparam) != motion_erase_id)
            return false;
        // Frees the whole path at once, unlike a Ctrl press, which only marks points.
        clear_motion_path(s);
        InvalidateRect(w->window, &motion_state_of(w)->pad, TRUE);
        return true;
    case slider_moved_message:
    case slider_released_message:
    {
        // The position is the low word of lparam, read as a signed 16-bit number.
        const int value = int16_t(lparam & 0xFFFF);
        if (wparam == motion_interval_slider_id)
            s->stepsize =
                std::clamp(round_to_int(value * 95.0 / slider_scale + stepsize_min), stepsize_min, stepsize_max);
        else if (wparam == motion_strength_slider_id)
            s->amt = value * 5.0 / slider_scale;
        else
            return false;
        show_motion_blur_labels(w);
        // While the slider is being dragged only the setting and its label change; the answer is
        // true for the release alone.
        return message == slider_released_message;
    }
    default: return false;
    }
}

const transformation_window_steps motion_blur_window = {
    .steps = &motion_blur_steps,
    .class_name = u"motion blur",
    .help_topic = 1230,
    .mask_count = 1,
    .write_keys = write_motion_blur_keys,
    .write_leading_keys = write_motion_blur_leading_keys,
    .create_controls = create_motion_blur_controls,
    .refresh_controls = refresh_motion_blur_controls,
    .control_message = motion_blur_control_message,
    .window_message = motion_blur_window_message,
    .preview_at_pane_scale = 1,
    .scale_preview_settings = motion_blur_scale_preview,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(motion_blur) = describe<motion_blur_window>(menu_motion_blur);
