// Pinhole removal: specks that stand out from the ring around them take the ring's mean, as
// one in-place scan would; and the classification of a mask row.
#include <algorithm>
#include <immintrin.h>
#include <cstring>
#include <utility>
#include <vector>

#include "image/bit_depth.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/strip_runner.h"
#include "masks/mask_engines.h"

namespace
{

// The pass is one in-place scan in row order: the box of (2s+1)^2 around each position takes
// the mean of the ring just outside it where a pixel of the box stands out from the ring.
// Replacements are rare, so the scan is split: every position is first tested on the unchanged
// mask on all cores, with the box's and the ring's extremes from vectorised row passes; then one
// thread walks the positions in order, visiting only those that fired or whose ring or box a
// replacement has touched. All other positions see exactly the unchanged mask and so keep their
// first answer.
struct pinhole_job
{
    const pixel_buffer *source; // the caller's mask (copied into result by the test pass)
    pixel_buffer *levels;       // 8-bit levels, compared and changed in place
    pixel_buffer *wide;         // the 16-bit result, or null
    int32_t s, a, which;
    std::vector<std::vector<int32_t>> *fired; // per row: the positions that fire, ascending
};

// An inclusive range of positions or rows.
struct pinhole_span
{
    int32_t start, end;
};

struct pinhole_ring
{
    int e, f, sum;
};

pinhole_ring measure_pinhole_ring(const pixel_buffer *m, int32_t x, int32_t y, int32_t s)
{
    const uint8_t *top = m->rows[y + s + 1], *bottom = m->rows[y - s - 1];
    int e = 255, f = 0, sum = 0;
    for (int32_t xx = x - s - 1; xx <= x + s + 1; xx++)
    {
        const int u = top[xx], v = bottom[xx];
        e = std::min({e, u, v}), f = std::max({f, u, v}), sum += u + v;
    }
    for (int32_t yy = y - s; yy <= y + s; yy++)
    {
        const int u = m->rows[yy][x - s - 1], v = m->rows[yy][x + s + 1];
        e = std::min({e, u, v}), f = std::max({f, u, v}), sum += u + v;
    }
    return {e, f, sum};
}

// The limits a box pixel must pass to be replaced; an empty range when nothing can stand out.
void pinhole_limits(const pinhole_job *job, const pinhole_ring &r, int *above, int *below)
{
    *above = job->which == 1 ? 256 : r.f + job->a; // replaced when t > above
    *below = job->which == 0 ? -1 : r.e - job->a;  // replaced when t < below
}

bool pinhole_box_fires(const pinhole_job *job, int32_t x, int32_t y, const pinhole_ring &r)
{
    int above, below;
    pinhole_limits(job, r, &above, &below);
    if (above >= 255 && below <= 0)
        return false;
    const int32_t s = job->s;
    for (int32_t yy = y - s; yy <= y + s; yy++)
    {
        const uint8_t *row = job->levels->rows[yy];
        for (int32_t xx = x - s; xx <= x + s; xx++)
            if (row[xx] > above || row[xx] < below)
                return true;
    }
    return false;
}

// Replaces the box's pixels that stand out; their bounding box goes to changed.
void replace_pinhole_box(const pinhole_job *job, int32_t x, int32_t y, const pinhole_ring &r, pinhole_span changed[2])
{
    const int32_t s = job->s;
    const int mean = r.sum / (8 * s + 8);
    int above, below;
    pinhole_limits(job, r, &above, &below);
    changed[0] = {x + s, x - s}, changed[1] = {y + s, y - s};
    for (int32_t yy = y - s; yy <= y + s; yy++)
    {
        uint8_t *row = job->levels->rows[yy];
        uint16_t *wide = job->wide ? reinterpret_cast<uint16_t *>(job->wide->rows[yy]) : nullptr;
        for (int32_t xx = x - s; xx <= x + s; xx++)
            if (row[xx] > above || row[xx] < below)
            {
                row[xx] = uint8_t(mean);
                if (wide)
                    wide[xx] = uint16_t(mean * 257);
                changed[0].start = std::min(changed[0].start, xx), changed[0].end = std::max(changed[0].end, xx);
                changed[1].start = std::min(changed[1].start, yy), changed[1].end = std::max(changed[1].end, yy);
            }
    }
}

// Whether each of the 16 positions x..x+15 of row y fires on the current levels, as bit i of
// the answer for x + i: the box's and the ring's extremes of all 16 at once, column by column.
// The row must hold x + s + 16 (the last position's ring).
uint32_t pinhole_fires_16(const pinhole_job *job, int32_t x, int32_t y)
{
    const int32_t s = job->s;
    uint8_t *const *rows = job->levels->rows;
    const auto load = [&](int32_t yy, int32_t dx) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[yy] + x + dx));
    };
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi8(-1);
    __m128i box_hi = zero, box_lo = full, ring_hi = zero, ring_lo = full;
    for (int32_t dx = -s - 1; dx <= s + 1; dx++)
    {
        __m128i hi = load(y - s, dx), lo = hi;
        for (int32_t yy = y - s + 1; yy <= y + s; yy++)
        {
            const __m128i v = load(yy, dx);
            hi = _mm_max_epu8(hi, v), lo = _mm_min_epu8(lo, v);
        }
        const __m128i top = load(y + s + 1, dx), bottom = load(y - s - 1, dx);
        ring_hi = _mm_max_epu8(ring_hi, _mm_max_epu8(top, bottom));
        ring_lo = _mm_min_epu8(ring_lo, _mm_min_epu8(top, bottom));
        if (dx == -s - 1 || dx == s + 1)
            ring_hi = _mm_max_epu8(ring_hi, hi), ring_lo = _mm_min_epu8(ring_lo, lo);
        else
            box_hi = _mm_max_epu8(box_hi, hi), box_lo = _mm_min_epu8(box_lo, lo);
    }
    // Beyond these the answer does not change: nothing stands out from 0 or 255 by more.
    const __m128i a = _mm_set1_epi16(int16_t(std::clamp(job->a, -256, 256)));
    const auto fires = [&](bool high) {
        const auto half = [&](__m128i v) { return high ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero); };
        const __m128i bh = half(box_hi), bl = half(box_lo);
        const __m128i f = _mm_add_epi16(half(ring_hi), a), e = _mm_sub_epi16(half(ring_lo), a);
        __m128i out = zero;
        if (job->which != 1)
            out = _mm_or_si128(out, _mm_cmpgt_epi16(bh, f));
        if (job->which != 0)
            out = _mm_or_si128(out, _mm_cmplt_epi16(bl, e));
        return out;
    };
    return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(fires(false), fires(true))));
}

// lo/hi = the extremes of lo/hi and in, element by element.
PIXEL_LOOP_CLONES void fold_extremes(uint8_t *__restrict lo, uint8_t *__restrict hi, const uint8_t *__restrict in,
                                     int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        lo[i] = std::min(lo[i], in[i]), hi[i] = std::max(hi[i], in[i]);
}

PIXEL_LOOP_CLONES void pair_extremes(const uint8_t *__restrict a, const uint8_t *__restrict b, uint8_t *__restrict lo,
                                     uint8_t *__restrict hi, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        lo[i] = std::min(a[i], b[i]), hi[i] = std::max(a[i], b[i]);
}

PIXEL_LOOP_CLONES void shift_extremes(const uint8_t *__restrict lo, const uint8_t *__restrict hi,
                                      uint8_t *__restrict lo_out, uint8_t *__restrict hi_out, int32_t shift,
                                      int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        lo_out[i] = std::min(lo[i], lo[i + shift]), hi_out[i] = std::max(hi[i], hi[i + shift]);
}

// The extremes of every window of k values of lo/hi (n values), at its first index, into
// lo_out/hi_out (n - k + 1 values), by doubling the run in two spare rows of n.
void window_extremes(const uint8_t *lo, const uint8_t *hi, int32_t n, int32_t k, uint8_t *spare[4],
                     uint8_t *lo_out, uint8_t *hi_out)
{
    int32_t run = 1;
    const uint8_t *l = lo, *h = hi;
    for (int flip = 0; 2 * run <= k; run *= 2, flip ^= 1)
    {
        uint8_t *nl = spare[2 * flip], *nh = spare[2 * flip + 1];
        shift_extremes(l, h, nl, nh, run, n - 2 * run + 1);
        l = nl, h = nh;
    }
    shift_extremes(l, h, lo_out, hi_out, k - run, n - k + 1);
}

// Whether the box at each position stands out from its ring: box extremes at i + 1, ring
// extremes from the top and bottom rows' window at i and the columns at i and i + 2s + 2.
PIXEL_LOOP_CLONES void pinhole_flags(const uint8_t *__restrict box_lo, const uint8_t *__restrict box_hi,
                                     const uint8_t *__restrict edge_lo, const uint8_t *__restrict edge_hi,
                                     const uint8_t *__restrict col_lo, const uint8_t *__restrict col_hi,
                                     int32_t side, int16_t a, bool white, bool black, uint8_t *__restrict flags,
                                     int32_t n)
{
    for (int32_t i = 0; i < n; i++)
    {
        const int16_t e = std::min({edge_lo[i], col_lo[i], col_lo[i + side]});
        const int16_t f = std::max({edge_hi[i], col_hi[i], col_hi[i + side]});
        flags[i] = uint8_t((white & (int16_t(box_hi[i + 1]) > int16_t(f + a))) |
                           (black & (int16_t(box_lo[i + 1]) < int16_t(e - a))));
    }
}

uint8_t pinhole_test_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const pinhole_job *job = static_cast<const pinhole_job *>(data);
    const pixel_buffer *m = job->levels;
    const int32_t s = job->s, w = m->width, h = m->height, n = w - 2 * s - 2;
    // Beyond these the answer does not change: nothing stands out from 0 or 255 by more.
    const int16_t a = int16_t(std::clamp(job->a, -256, 256));
    const bool white = job->which != 1, black = job->which != 0;
    // An 8-bit mask is read from the caller's rows while this pass copies them into levels.
    const pixel_buffer *in = job->source ? job->source : m;
    std::vector<uint8_t> scratch(13 * size_t(w));
    uint8_t *col_lo = scratch.data(), *col_hi = col_lo + w, *edge_lo = col_hi + w, *edge_hi = edge_lo + w;
    uint8_t *ring_lo = edge_hi + w, *ring_hi = ring_lo + w, *box_lo = ring_hi + w, *box_hi = box_lo + w;
    uint8_t *flags = box_hi + w, *spare[4] = {flags + w, flags + 2 * w, flags + 3 * w, flags + 4 * w};
    for (int32_t y = first; y <= last; y++)
    {
        if (job->source)
            std::memcpy(m->rows[y], job->source->rows[y], size_t(m->row_bytes));
        if (n > 0 && y >= s + 1 && y <= h - s - 2)
        {
            std::memcpy(col_lo, in->rows[y - s], size_t(w));
            std::memcpy(col_hi, col_lo, size_t(w));
            for (int32_t yy = y - s + 1; yy <= y + s; yy++)
                fold_extremes(col_lo, col_hi, in->rows[yy], w);
            pair_extremes(in->rows[y - s - 1], in->rows[y + s + 1], edge_lo, edge_hi, w);
            window_extremes(edge_lo, edge_hi, w, 2 * s + 3, spare, ring_lo, ring_hi);
            window_extremes(col_lo, col_hi, w, 2 * s + 1, spare, box_lo, box_hi);
            pinhole_flags(box_lo, box_hi, ring_lo, ring_hi, col_lo, col_hi, 2 * s + 2, a, white, black, flags, n);
            std::vector<int32_t> &row = (*job->fired)[size_t(y)];
            int32_t i = 0;
            for (; i + 8 <= n; i += 8)
            {
                uint64_t word;
                std::memcpy(&word, flags + i, 8);
                if (word)
                    for (int32_t j = i; j < i + 8; j++)
                        if (flags[j])
                            row.push_back(j + s + 1);
            }
            for (; i < n; i++)
                if (flags[i])
                    row.push_back(i + s + 1);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// A 16-bit mask: the result starts as a copy, the levels as its 8-bit reading.
uint8_t pinhole_level_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const pinhole_job *job = static_cast<const pinhole_job *>(data);
    const pixel_buffer *source = job->source;
    for (int32_t y = first; y <= last; y++)
    {
        std::memcpy(job->wide->rows[y], source->rows[y], size_t(source->row_bytes));
        const uint16_t *in = reinterpret_cast<const uint16_t *>(source->rows[y]);
        uint8_t *out = job->levels->rows[y];
        for (int32_t x = 0; x < source->width; x++)
            out[x] = bit_depth_16_to_8[in[x]];
        std::memset(out + source->width, 0, size_t(job->levels->row_bytes - source->width));
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t pinhole_scan_rows(progress_state *progress, int32_t, int32_t, void *data)
{
    const pinhole_job *job = static_cast<const pinhole_job *>(data);
    const int32_t s = job->s, w = job->levels->width, h = job->levels->height;
    const int32_t x0 = s + 1, x1 = w - s - 2, y1 = h - s - 2;
    // A changed pixel lies in the ring or box of the positions up to s + 1 away: those later
    // in the scan must look again. touched: columns and last row of each replacement's reach.
    struct touch
    {
        pinhole_span columns;
        int32_t last_row;
    };
    std::vector<touch> touched;
    std::vector<pinhole_span> spans;
    for (int32_t y = s + 1; y <= y1; y++)
    {
        spans.clear();
        size_t kept = 0;
        for (const touch &t : touched)
            if (t.last_row >= y)
                touched[kept++] = t, spans.push_back(t.columns);
        touched.resize(kept);
        std::sort(spans.begin(), spans.end(), [](const pinhole_span &p, const pinhole_span &q) { return p.start < q.start; });
        size_t merged = 0;
        for (const pinhole_span &p : spans)
            if (merged && p.start <= spans[merged - 1].end + 1)
                spans[merged - 1].end = std::max(spans[merged - 1].end, p.end);
            else
                spans[merged++] = p;
        spans.resize(merged);
        const std::vector<int32_t> &fired = (*job->fired)[size_t(y)];
        size_t next_fired = 0, next_span = 0;
        int32_t at = x0 - 1, row_reach = x0 - 1; // row_reach: touched by this row's replacements
        int32_t block_x = -16;
        uint32_t block = 0;
        for (;;)
        {
            while (next_fired < fired.size() && fired[next_fired] <= at)
                next_fired++;
            while (next_span < spans.size() && spans[next_span].end <= at)
                next_span++;
            int32_t x = next_fired < fired.size() ? fired[next_fired] : x1 + 1;
            if (next_span < spans.size())
                x = std::min(x, std::max(at + 1, spans[next_span].start));
            if (at + 1 <= row_reach)
                x = at + 1;
            if (x > x1)
                break;
            at = x;
            // An untouched position fired on the same pixels it sees now.
            const bool again = x <= row_reach || (next_span < spans.size() && spans[next_span].start <= x);
            if (again)
            {
                // Answers for 16 positions at a time, kept until a replacement changes the levels.
                if (x - block_x >= 16 && x + s + 17 <= w)
                    block_x = x, block = pinhole_fires_16(job, x, y);
                if (x - block_x < 16 ? !(block >> (x - block_x) & 1)
                                     : !pinhole_box_fires(job, x, y, measure_pinhole_ring(job->levels, x, y, s)))
                    continue;
            }
            pinhole_span changed[2];
            replace_pinhole_box(job, x, y, measure_pinhole_ring(job->levels, x, y, s), changed);
            const pinhole_span columns{changed[0].start - s - 1, changed[0].end + s + 1};
            row_reach = std::max(row_reach, columns.end);
            block_x = -16;
            touched.push_back({columns, changed[1].end + s + 1});
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

bool remove_mask_pinholes(int32_t s, int32_t a, int32_t which, const pixel_buffer *source, pixel_buffer *destination)
{
    if (!has_pixels(source))
        return true;
    if (s <= 0)
        return copy_pixel_buffer(source, destination);
    const bool wide = source->type == pixel_type_gray16;
    const int32_t w = source->width, h = source->height;
    pixel_buffer result{}, levels{};
    std::vector<std::vector<int32_t>> fired(static_cast<size_t>(h));
    pinhole_job job{source, &result, nullptr, s, a, which, &fired};
    bool failed = alloc_output_like(source, &result);
    if (wide && !failed)
    {
        job.levels = &levels, job.wide = &result;
        failed = alloc_pixel_buffer_for_overwrite(&levels, pixel_type_gray8, w, h, source->resolution) ||
                 run_rows(get_processor_count(), pinhole_level_rows, u"Remove Pinholes", w, h, h, true, true, true,
                          &job) != 0;
        job.source = nullptr;
    }
    failed = failed ||
             run_rows(get_processor_count(), pinhole_test_rows, u"Remove Pinholes", w, h, h, true, true, true, &job) !=
                 0 ||
             run_rows(1, pinhole_scan_rows, u"Remove Pinholes", w, 1, h, true, true, true, &job) != 0;
    free_pixel_buffer(&levels);
    if (failed)
    {
        free_pixel_buffer(&result);
        return true;
    }
    free_pixel_buffer(destination);
    *destination = result;
    return false;
}

int classify_mask_row(const uint8_t *row, int32_t n)
{
    if (n <= 0 || (row[0] != 0 && row[0] != 255))
        return 2;
    for (int32_t i = 1; i < n; i++)
        if (row[i] != row[0])
            return 2;
    return row[0] == 0 ? 0 : 1;
}

void replay_pinholes(mask_window_state *, const mask_operation *op, const pixel_buffer *source,
                     pixel_buffer *destination)
{
    const mask_pinhole_params &p = op->params.pinhole;
    pixel_buffer cleaned{};
    if (!remove_mask_pinholes(p.speck_size, p.threshold, p.remove, source, &cleaned))
    {
        free_pixel_buffer(destination);
        *destination = cleaned;
    }
    else
        free_pixel_buffer(&cleaned);
}
