// The histogram rank filter.  A band keeps one histogram per image column over the window's rows,
// moved down a row by one sample out and one in, and slides the window's histogram along a row by
// adding the entering column's and taking off the leaving one's, so the cost of a sample does not
// grow with the radius.  The histograms have two levels, 16 coarse bins over 16 fine ones, each
// counted cumulatively, so that a rank is found by comparing one vector of 16 counts per level;
// the window's fine level is brought up to date only for the coarse bins a selection reads.  A
// band works through vertical stripes of the picture one channel at a time, so that a stripe's
// column histograms stay in the processor's cache.  The 3 x 3 and 5 x 5 medians take sorting
// networks, cheaper than any histogram at that size, and narrowed medians of windows up to 65
// rows tall one histogram slid along each row.
#include "transformations/blur/rank_filter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <memory>

#include "image/output_buffers.h"
#include "image/pixel_buffer.h"
#include "image/pixel_convert.h"
#include "image/pixel_loop_clones.h"
#include "image/strip_runner.h"
#include "transformations/blur/median_networks.h"

namespace
{

struct rank_job
{
    const pixel_buffer *input;
    pixel_buffer *output;
    int32_t hr;
    int32_t vr;
    // Below 2 every sample stays; -1: the sample of rank `rank` in the whole window.
    int32_t keep;
    uint32_t count;
    // 1-based: (count + 1) / 2 for the true median, count / 2 for a keep above the count.
    uint32_t rank;
};

struct rank_filter_free_deleter
{
    void operator()(void *p) const { std::free(p); }
};

// Counts up to 65535 fit the window of a radius up to 127; larger windows count in 32 bits, while
// their columns (one window height each) keep 16-bit counts up to 32767 rows: the columns are
// the memory a stripe keeps in the cache, the window's two histograms are all that grows.
template<typename N>
struct rank_lanes_of;
template<>
struct rank_lanes_of<uint16_t>
{
    typedef uint16_t type __attribute__((vector_size(32)));
};
template<>
struct rank_lanes_of<uint32_t>
{
    typedef uint32_t type __attribute__((vector_size(64)));
};

// A column's counts as a window's, which may count in wider lanes.  (Vectors travel by reference
// only: passed by value they would change the calling convention between the clones.)
template<typename WV, typename V>
inline __attribute__((always_inline)) void rank_widen(WV &out, const V &v)
{
    if constexpr (sizeof(WV) == sizeof(V))
        out = v;
    else
        out = __builtin_convertvector(v, WV);
}

// sum += a - b, for the column entering a window and the one leaving it.  Columns of wider
// windows count at most 32767 rows, so that their difference is a signed 16-bit one, widened once.
template<typename WV, typename V>
inline __attribute__((always_inline)) void rank_add_difference(WV &sum, const V &a, const V &b)
{
    if constexpr (sizeof(WV) == sizeof(V))
        sum += a - b;
    else
    {
        static_assert(sizeof(V) == 32 && sizeof(WV) == 64);
        typedef int16_t signed_lanes __attribute__((vector_size(32)));
        typedef int32_t signed_wide_lanes __attribute__((vector_size(64)));
        const signed_lanes difference = (signed_lanes)(a - b);
        sum += (WV)__builtin_convertvector(difference, signed_wide_lanes);
    }
}

// Lanes of v below t; v is cumulative, so they are the first ones, and its last lane never is.
// One byte mask per 16 bytes (SSE2, in every build) rather than a lane-by-lane sum, which the
// compiler takes apart.
template<typename V, typename N>
inline int rank_lanes_below(const V &v, N t)
{
    const auto below = v < t;
    if constexpr (sizeof(N) == 4)
    {
        // Narrowed to one byte a lane first: one mask instead of four.
        typedef int8_t byte_lanes __attribute__((vector_size(16)));
        const byte_lanes bytes = __builtin_convertvector(below, byte_lanes);
        __m128i part;
        std::memcpy(&part, &bytes, 16);
        return __builtin_ctz(~uint32_t(_mm_movemask_epi8(part)));
    }
    __m128i parts[sizeof(V) / 16];
    std::memcpy(parts, &below, sizeof(V));
    uint64_t mask = 0;
    for (size_t i = 0; i < sizeof(V) / 16; i++)
        mask |= uint64_t(uint32_t(_mm_movemask_epi8(parts[i]))) << (16 * i);
    return __builtin_ctzll(~mask) / int(sizeof(N));
}

// Output columns per stripe beside the window's reach: about 300 KB of 16-bit histograms.  A
// wide window takes stripes of at least four times its reach, or the columns the stripes share
// and each row's first window cost more than the cache misses saved.
constexpr int32_t rank_stripe_columns = 560;
constexpr int32_t rank_stripe_min = 256;
// Square true medians up to this radius take the networks.
constexpr int32_t rank_network_radius = 2;
// Narrowed medians up to this vertical radius slide one histogram along each row: the walk out
// from the centre value costs more over the two-level histograms than the window's rows do.
constexpr int32_t rank_sliding_radius_max = 32;

// N counts a column's histograms, W the window's.
template<typename N, typename W, bool median>
inline __attribute__((always_inline)) uint8_t rank_histogram_band(progress_state *progress, const rank_job *job,
                                                                   int32_t first, int32_t last)
{
    typedef typename rank_lanes_of<N>::type V;
    typedef typename rank_lanes_of<W>::type WV;
    const pixel_buffer *in = job->input;
    const int32_t w = in->width, h = in->height, step = get_pixel_size(in->type);
    const int64_t hr = job->hr, vr = job->vr;
    // Beyond the picture's width every column reached is an edge one.
    const int32_t hx = int32_t(std::min<int64_t>(hr, w));
    const int32_t budget = sizeof(N) == 2 ? rank_stripe_columns : rank_stripe_columns / 2;
    const int32_t stripe = std::min(w, std::max({rank_stripe_min, budget - 2 * hx, 4 * hx}));
    const int32_t stripes = (w + stripe - 1) / stripe;
    const int32_t stride = std::min(w, stripe + 2 * hx);
    const size_t bytes = (size_t(stride) * 17 * sizeof(V) + 63) / 64 * 64;
    std::unique_ptr<V, rank_filter_free_deleter> memory(static_cast<V *>(std::aligned_alloc(64, bytes)));
    if (!memory)
        return 1;
    V steps[16];
    for (int k = 0; k < 16; k++)
        for (int i = 0; i < 16; i++)
            steps[k][i] = N(i >= k);
    const W rank = W(job->rank);
    const uint32_t keep = uint32_t(job->keep);

    // The window at column x of a stripe's histograms a: its columns once each, the edge columns
    // as many more times as the window reaches past them.  (Vectors travel by reference only.)
    const auto window_sum = [&](WV &sum, const V *a, int32_t ca, int32_t x)
    {
        const int64_t lo = std::max<int64_t>(x - hr, 0), hi = std::min<int64_t>(x + hr, w - 1);
        WV column;
        rank_widen(sum, a[lo - ca]);
        sum *= W(lo - (x - hr));
        rank_widen(column, a[hi - ca]);
        sum += column * W(x + hr - hi);
        for (int64_t c = lo; c <= hi; c++)
        {
            rank_widen(column, a[c - ca]);
            sum += column;
        }
    };

    int32_t passes_done = 0;
    const int32_t passes = stripes * step;
    for (int32_t s = 0; s < stripes; s++)
        for (int32_t c = 0; c < step; c++)
        {
            const int32_t x0 = s * stripe, x1 = std::min(w, x0 + stripe);
            const int32_t ca = std::max(x0 - hx, 0), cb = std::min(x1 - 1 + hx, w - 1), n = cb - ca + 1;
            V *coarse = memory.get(), *fine = coarse + stride;
            std::memset(static_cast<void *>(coarse), 0, size_t(stride) * 17 * sizeof(V));
            // The columns' histograms at the band's first row, edge rows repeated.
            {
                const int64_t top = first - vr, bottom = first + vr;
                const int32_t lo = int32_t(std::max<int64_t>(top, 0)), hi = int32_t(std::min<int64_t>(bottom, h - 1));
                for (int32_t r = lo; r <= hi; r++)
                {
                    const N times = N(1 + (r == lo ? lo - top : 0) + (r == hi ? bottom - hi : 0));
                    const uint8_t *row = in->rows[r] + size_t(ca) * step + c;
                    for (int32_t j = 0; j < n; j++)
                    {
                        const int v = row[size_t(j) * step];
                        coarse[j] += steps[v >> 4] * times;
                        fine[(v >> 4) * stride + j] += steps[v & 15] * times;
                    }
                }
            }
            for (int32_t y = first; y <= last; y++)
            {
                if (y > first)
                {
                    const int32_t leaving = int32_t(std::clamp<int64_t>(y - 1 - vr, 0, h - 1));
                    const int32_t entering = int32_t(std::clamp<int64_t>(y + vr, 0, h - 1));
                    if (leaving != entering)
                    {
                        const uint8_t *out_row = in->rows[leaving] + size_t(ca) * step + c;
                        const uint8_t *in_row = in->rows[entering] + size_t(ca) * step + c;
                        for (int32_t j = 0; j < n; j++)
                        {
                            const int a = out_row[size_t(j) * step], b = in_row[size_t(j) * step];
                            coarse[j] += steps[b >> 4] - steps[a >> 4];
                            fine[(b >> 4) * stride + j] += steps[b & 15];
                            fine[(a >> 4) * stride + j] -= steps[a & 15];
                        }
                    }
                }
                // Slide the window along the row; fine[k] of the window is current at column
                // at[k].
                WV window_fine[16];
                alignas(64) W bins[256]; // plain counts of the segments a narrowed selection reads
                int32_t at[16];
                std::fill(at, at + 16, INT32_MIN);
                const auto bring = [&](int k, int32_t x)
                {
                    const int32_t last_x = at[k];
                    if (last_x == x)
                        return;
                    const V *segment = fine + k * stride;
                    const int32_t span = std::min(x + hx, w - 1) - std::max(x - hx, 0) + 1;
                    if (last_x != INT32_MIN && x - last_x <= span / 2)
                        for (int32_t t = last_x + 1; t <= x; t++)
                            rank_add_difference(window_fine[k], segment[std::min(t + hx, w - 1) - ca],
                                                segment[std::max(t - hx - 1, 0) - ca]);
                    else
                        window_sum(window_fine[k], segment, ca, x);
                    at[k] = x;
                };
                const uint8_t *centre = in->rows[y] + c;
                uint8_t *out = job->output->rows[y] + c;
                WV window;
                window_sum(window, coarse, ca, x0);
                for (int32_t x = x0; x < x1; x++)
                {
                    const int32_t entering = std::min(x + hx, w - 1) - ca, leaving = std::max(x - hx - 1, 0) - ca;
                    if (x > x0)
                        rank_add_difference(window, coarse[entering], coarse[leaving]);
                    if constexpr (median)
                    {
                        const int k = rank_lanes_below(window, rank);
                        const W below = k ? window[k - 1] : W(0);
                        // Mostly the segment of the sample before: one column on.
                        if (at[k] == x - 1)
                        {
                            const V *segment = fine + k * stride;
                            rank_add_difference(window_fine[k], segment[entering], segment[leaving]);
                            at[k] = x;
                        }
                        else
                            bring(k, x);
                        out[size_t(x) * step] = uint8_t(16 * k + rank_lanes_below(window_fine[k], W(rank - below)));
                    }
                    else
                    {
                        // The median of the keep samples nearest the centre value, the interval
                        // grown by whole value steps on both sides at once.  The walk reads plain
                        // counts, taken out of each cumulative segment it enters once per sample.
                        typedef WV counts __attribute__((may_alias));
                        uint32_t ready = 0;
                        const auto enter = [&](int k)
                        {
                            if (ready >> k & 1)
                                return;
                            ready |= 1u << k;
                            bring(k, x);
                            const WV &f = window_fine[k];
                            const WV zero = {};
                            const WV shifted = __builtin_shufflevector(f, zero, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                                      12, 13, 14);
                            *reinterpret_cast<counts *>(bins + 16 * k) = f - shifted;
                        };
                        const int v = centre[size_t(x) * step];
                        enter(v >> 4);
                        uint32_t acc = bins[v];
                        if (acc >= keep)
                        {
                            out[size_t(x) * step] = uint8_t(v);
                            continue;
                        }
                        int lo = v, hi = v;
                        for (int steps_taken = 0; acc < keep && steps_taken < 255; steps_taken++)
                        {
                            if (lo > 0)
                            {
                                if ((--lo & 15) == 15)
                                    enter(lo >> 4);
                                acc += bins[lo];
                            }
                            if (hi < 255)
                            {
                                if ((++hi & 15) == 0)
                                    enter(hi >> 4);
                                acc += bins[hi];
                            }
                        }
                        // The first value from lo on whose running count reaches half of acc:
                        // with every count below lo added, a rank in the whole window.
                        const uint32_t target = acc / 2;
                        int m = lo;
                        if (target > 0)
                        {
                            const int below_k = (lo - 1) >> 4;
                            W before = 0;
                            if (lo > 0)
                                before = ((lo - 1) & 15) == 15 ? window[below_k]
                                                               : W((below_k ? window[below_k - 1] : W(0)) +
                                                                   window_fine[below_k][(lo - 1) & 15]);
                            const W wanted = W(before + target);
                            const int k = rank_lanes_below(window, wanted);
                            const W below = k ? window[k - 1] : W(0);
                            m = 16 * k + rank_lanes_below(window_fine[k], W(wanted - below));
                        }
                        out[size_t(x) * step] = uint8_t(m);
                    }
                }
                if (++passes_done == passes)
                {
                    passes_done = 0;
                    if (uint8_t stop = step_progress(progress))
                        return stop;
                }
            }
        }
    return 0;
}

PIXEL_LOOP_CLONES uint8_t rank_median_band16(progress_state *progress, const rank_job *job, int32_t first,
                                             int32_t last)
{
    return rank_histogram_band<uint16_t, uint16_t, true>(progress, job, first, last);
}
PIXEL_LOOP_CLONES uint8_t rank_median_band16_32(progress_state *progress, const rank_job *job, int32_t first,
                                                int32_t last)
{
    return rank_histogram_band<uint16_t, uint32_t, true>(progress, job, first, last);
}
PIXEL_LOOP_CLONES uint8_t rank_median_band32(progress_state *progress, const rank_job *job, int32_t first,
                                             int32_t last)
{
    return rank_histogram_band<uint32_t, uint32_t, true>(progress, job, first, last);
}
PIXEL_LOOP_CLONES uint8_t rank_near_band16(progress_state *progress, const rank_job *job, int32_t first,
                                           int32_t last)
{
    return rank_histogram_band<uint16_t, uint16_t, false>(progress, job, first, last);
}
PIXEL_LOOP_CLONES uint8_t rank_near_band16_32(progress_state *progress, const rank_job *job, int32_t first,
                                              int32_t last)
{
    return rank_histogram_band<uint16_t, uint32_t, false>(progress, job, first, last);
}
PIXEL_LOOP_CLONES uint8_t rank_near_band32(progress_state *progress, const rank_job *job, int32_t first,
                                           int32_t last)
{
    return rank_histogram_band<uint32_t, uint32_t, false>(progress, job, first, last);
}

PIXEL_LOOP_CLONES void rank_median3_row(const uint8_t *const *rows, uint8_t *out, int32_t width, int32_t step)
{
    median_row_of<uint8_t, median_u8_lanes, 3>(rows, out, width, step);
}
PIXEL_LOOP_CLONES void rank_median5_row(const uint8_t *const *rows, uint8_t *out, int32_t width, int32_t step)
{
    median_row_of<uint8_t, median_u8_lanes, 5>(rows, out, width, step);
}

// The true median of a 3 x 3 or 5 x 5 window.
uint8_t rank_network_band(progress_state *progress, const rank_job *job, int32_t first, int32_t last)
{
    const pixel_buffer *in = job->input;
    const int32_t r = job->hr, step = get_pixel_size(in->type);
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *rows[5];
        for (int32_t k = 0; k <= 2 * r; k++)
            rows[k] = in->rows[std::clamp(y + k - r, 0, in->height - 1)];
        (r == 1 ? rank_median3_row : rank_median5_row)(rows, job->output->rows[y], in->width, step);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The narrowed median of small windows: cheaper to slide one histogram along each row, two bin
// updates per window row, than to keep the column histograms.  Rebuilt at each row start.
inline uint8_t rank_select_near(const int32_t *hist, int v, int32_t keep)
{
    if (hist[v] >= keep)
        return uint8_t(v);
    int lo = v, hi = v;
    int32_t acc = hist[v];
    for (int steps = 0; acc < keep && steps < 255; steps++)
    {
        if (lo > 0)
            acc += hist[--lo];
        if (hi < 255)
            acc += hist[++hi];
    }
    const int32_t target = acc / 2;
    int32_t sum = 0;
    for (int m = lo; m < hi; m++)
        if ((sum += hist[m]) >= target)
            return uint8_t(m);
    return uint8_t(hi);
}

template<int C>
uint8_t rank_sliding_band(progress_state *progress, const rank_job *job, int32_t first, int32_t last)
{
    const pixel_buffer *in = job->input;
    const int32_t w = in->width, h = in->height, hr = job->hr, vr = job->vr, rows = 2 * vr + 1;
    const uint8_t *row_of[2 * rank_sliding_radius_max + 1];
    int32_t hist[C][256];
    for (int32_t y = first; y <= last; y++)
    {
        std::memset(hist, 0, sizeof hist);
        for (int32_t i = 0; i < rows; i++)
            row_of[i] = in->rows[std::clamp(y - vr + i, 0, h - 1)];
        for (int32_t i = 0; i < rows; i++)
            for (int32_t c = -hr; c <= hr; c++)
            {
                const uint8_t *p = row_of[i] + size_t(std::clamp(c, 0, w - 1)) * C;
                for (int k = 0; k < C; k++)
                    hist[k][p[k]]++;
            }
        const uint8_t *centre = in->rows[y];
        uint8_t *out = job->output->rows[y];
        for (int k = 0; k < C; k++)
            out[k] = rank_select_near(hist[k], centre[k], job->keep);
        for (int32_t x = 1; x < w; x++)
        {
            const size_t leaving = size_t(std::max(x - hr - 1, 0)) * C;
            const size_t entering = size_t(std::min(x + hr, w - 1)) * C;
            for (int32_t i = 0; i < rows; i++)
                for (int k = 0; k < C; k++)
                {
                    const int a = row_of[i][leaving + k], b = row_of[i][entering + k];
                    if (a == b)
                        continue;
                    hist[k][a]--;
                    hist[k][b]++;
                }
            for (int k = 0; k < C; k++)
                out[x * C + k] = rank_select_near(hist[k], centre[x * C + k], job->keep);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// A keep below 2 keeps every sample: the centre always counts itself.
uint8_t rank_copy_band(progress_state *progress, const rank_job *job, int32_t first, int32_t last)
{
    const size_t bytes = size_t(job->input->width) * size_t(get_pixel_size(job->input->type));
    for (int32_t y = first; y <= last; y++)
    {
        std::memcpy(job->output->rows[y], job->input->rows[y], bytes);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t rank_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const rank_job *>(data);
    // The window's counts in 16 bits, else a column's (one window height).
    const bool narrow = job->count <= 65535, narrow_columns = 2 * int64_t(job->vr) + 1 <= INT16_MAX;
    if (job->keep != -1 && job->keep < 2)
        return rank_copy_band(progress, job, first, last);
    if (job->keep == -1 && job->hr == job->vr && job->hr <= rank_network_radius && job->rank == (job->count + 1) / 2)
        return rank_network_band(progress, job, first, last);
    if (job->keep == -1)
        return narrow           ? rank_median_band16(progress, job, first, last)
               : narrow_columns ? rank_median_band16_32(progress, job, first, last)
                                : rank_median_band32(progress, job, first, last);
    if (job->vr <= rank_sliding_radius_max && job->hr <= job->input->width)
        return get_pixel_size(job->input->type) == 3 ? rank_sliding_band<3>(progress, job, first, last)
                                                     : rank_sliding_band<1>(progress, job, first, last);
    return narrow           ? rank_near_band16(progress, job, first, last)
           : narrow_columns ? rank_near_band16_32(progress, job, first, last)
                            : rank_near_band32(progress, job, first, last);
}

} // namespace

bool rank_filter_image(const pixel_buffer *input, pixel_buffer *output, int32_t hr, int32_t vr, int32_t share,
                       bool show_progress, bool cancellable)
{
    pixel_buffer reduced{};
    const pixel_buffer *work = input;
    bool failed = false;
    switch (input ? input->type : pixel_type_none)
    {
    case pixel_type_gray8:
    case pixel_type_rgb24: break;
    case pixel_type_gray16:
        failed = convert_gray16_to_gray8(input, &reduced);
        work = &reduced;
        break;
    case pixel_type_rgb48:
        failed = convert_rgb48_to_rgb24(input, &reduced);
        work = &reduced;
        break;
    default: failed = true;
    }
    // A window of 2^32 samples or more (radii in the tens of thousands) cannot be counted.
    const uint64_t side_h = 2 * uint64_t(std::max(hr, 0)) + 1, side_v = 2 * uint64_t(std::max(vr, 0)) + 1;
    if (!failed && (hr < 0 || vr < 0 || (hr == 0 && vr == 0) || share == 0))
        failed = copy_pixel_buffer(work, output);
    else if (!failed && side_h * side_v > UINT32_MAX)
        failed = true;
    else if (!failed)
    {
        const int64_t count = int64_t(side_h * side_v);
        // Each band selects every sample of its rows.
        failed = alloc_pixel_buffer_with_profile_for_overwrite(output, work->type, work->width, work->height,
                                                               work->resolution, work->profile, work->profile_size,
                                                               work->tags);
        if (!failed)
        {
            int32_t keep = int32_t((count * share + 512) / 1024);
            uint32_t rank = uint32_t((count + 1) / 2);
            if (keep == count)
                keep = -1;
            else if (keep > count)
            {
                // The interval grows to every value: the sample of rank count / 2.
                keep = -1;
                rank = uint32_t(count / 2);
            }
            rank_job job = {work, output, hr, vr, keep, uint32_t(count), rank};
            failed = run_rows(get_processor_count(), rank_rows, u"Median", work->width, work->height, work->height,
                              true, show_progress, cancellable, &job) != 0;
        }
    }
    free_pixel_buffer(&reduced);
    if (failed)
        free_pixel_buffer(output);
    return failed;
}
