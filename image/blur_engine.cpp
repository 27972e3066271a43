// The two-pass blur.  The line routines follow the column-then-row scheme literally; the engine
// computes the same numbers row by row instead: each band keeps running column sums for the
// two vertical boxes (a ring of first-box rows between them) and blurs each finished row along
// x through prefix sums, so every step is a contiguous loop the compiler vectorises and no
// column is ever read with a stride.  Integer sums are exact, so the split into bands cannot
// change a sample; float sums restart at fixed row numbers for the same reason.
#include "image/blur_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "image/bit_rows.h"
#include "image/pixel_loop_clones.h"
#include "image/color_models.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"

namespace
{

// Maps a row number outside the image to one inside by reflecting about the edge row, which is not
// repeated: with h = 10, row -1 reads row 1 and row 10 reads row 8. Past one reflection it stays
// at the far edge, so -12 gives 9 and 20 gives 0. The result is in range for h >= 1.
int32_t mirror_row(int64_t y, int32_t h)
{
    if (y < 0)
        return int32_t(std::min<int64_t>(-y, h - 1));
    if (y >= h)
        return int32_t(std::max<int64_t>(2 * int64_t(h) - 2 - y, 0));
    return int32_t(y);
}

// Rounds towards minus infinity for b > 0, where plain division rounds towards zero: floor_div(-1,
// 4) is -(4 / 4) = -1 and floor_div(-4, 4) is -(7 / 4) = -1. Rows above the image have negative
// numbers, and both the ring slots and the restart rows rely on this.
int64_t floor_div(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// ---- colour-only conversions -----------------------------------------------------------------

inline void to_xym(uint8_t r, uint8_t g, uint8_t b, int32_t *e)
{
    int x, y, m;
    convert_rgb8_to_hue_chroma_max(r, g, b, &x, &y, &m);
    e[0] = x, e[1] = y, e[2] = m;
}
inline void to_xym(uint16_t r, uint16_t g, uint16_t b, int32_t *e)
{
    int x, y, m;
    convert_rgb16_to_hue_chroma_max(r, g, b, &x, &y, &m);
    e[0] = x, e[1] = y, e[2] = m;
}
inline void to_xym(float r, float g, float b, float *e)
{
    convert_rgbf_to_hue_chroma_max(r, g, b, &e[0], &e[1], &e[2]);
}
// Writes blue first, matching the order in which row_to_xym reads a pixel.
inline void from_xym(int32_t x, int32_t y, int32_t m, uint8_t *p)
{
    int r, g, b;
    convert_hue_chroma_max_to_rgb8(x, y, m, &r, &g, &b);
    p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
}
inline void from_xym(int32_t x, int32_t y, int32_t m, uint16_t *p)
{
    int r, g, b;
    convert_hue_chroma_max_to_rgb16(x, y, m, &r, &g, &b);
    p[0] = uint16_t(b), p[1] = uint16_t(g), p[2] = uint16_t(r);
}
inline void from_xym(float x, float y, float m, float *p)
{
    float r, g, b;
    convert_hue_chroma_max_to_rgbf(x, y, m, &r, &g, &b);
    p[0] = b, p[1] = g, p[2] = r;
}

// Integer samples are converted to int32_t values and float samples to float, so one template
// serves both.
template<typename T>
using xym_of = std::conditional_t<std::is_floating_point_v<T>, float, int32_t>;

template<typename T>
void row_to_xym(const T *row, int32_t w, xym_of<T> *e)
{
    for (int32_t x = 0; x < w; x++)
        to_xym(row[3 * x + 2], row[3 * x + 1], row[3 * x], e + 3 * x);
}

// ---- line routines ---------------------------------------------------------------------------

template<typename T, int C>
void box_line_plain(const T *s, T *d, int32_t n, int32_t r)
{
    using A = std::conditional_t<std::is_floating_point_v<T>, float, int32_t>;
    const int32_t b = 2 * r + 1;
    // The r pixels at either end have no full window and are copied unchanged. The caller must
    // give n >= 2r + 1, since the first sum reads b pixels at once; blur_line_x passes w + 4r.
    std::memcpy(d, s, sizeof(T) * size_t(r) * C);
    std::memcpy(d + size_t(n - r) * C, s + size_t(n - r) * C, sizeof(T) * size_t(r) * C);
    for (int c = 0; c < C; c++)
    {
        A sum = 0;
        for (int32_t i = 0; i < b; i++)
            sum += A(s[i * C + c]);
        for (int32_t i = r; i < n - r; i++)
        {
            if constexpr (std::is_floating_point_v<T>)
                d[i * C + c] = T(sum / A(b));
            else
                d[i * C + c] = T((sum + r) / b); // rounded: truncating every pass darkens the image
            // After the last output the window would need pixel n, which is past the end, so that
            // step is skipped.
            if (i + r + 1 < n)
                sum += A(s[(i + r + 1) * C + c]) - A(s[(i - r) * C + c]);
        }
    }
}

template<typename T>
void box_line_colour(const T *s, T *d, int32_t n, int32_t r)
{
    using E = xym_of<T>;
    // One buffer per thread, grown when a longer line comes and kept between calls: 3n values for
    // the converted line, then 3n for the result.
    thread_local std::vector<E> scratch;
    if (scratch.size() < size_t(n) * 6)
        scratch.resize(size_t(n) * 6);
    E *in = scratch.data(), *out = in + size_t(n) * 3;
    row_to_xym(s, n, in);
    // Copying everything first supplies the r pixels at each end and the third value of each
    // pixel, which the loop over c below does not touch.
    std::memcpy(out, in, sizeof(E) * 3 * size_t(n));
    const int32_t b = 2 * r + 1;
    for (int c = 0; c < 2; c++)
    {
        E sum = 0;
        for (int32_t i = 0; i < b; i++)
            sum += in[3 * i + c];
        for (int32_t i = r; i < n - r; i++)
        {
            // Integer types truncate here, and finish in blur_band_colour divides the same way;
            // the two must stay alike for the line and row methods to agree.
            out[3 * i + c] = sum / E(b);
            if (i + r + 1 < n)
                sum += in[3 * (i + r + 1) + c] - in[3 * (i - r) + c];
        }
    }
    for (int32_t i = 0; i < n; i++)
        from_xym(out[3 * i], out[3 * i + 1], out[3 * i + 2], d + 3 * i);
}

// ---- vectorised kernels ----------------------------------------------------------------------

// s / b rounded to the nearest, for 0 <= s < 2^31 (b is odd, so no sum lies halfway; the float
// quotient is within one of the true one).  Truncating each pass would darken an image by a
// level or two.
inline int32_t divide_exact(int32_t s, int32_t b, float inverse)
{
    // Adding half of b turns the floor into rounding: 8 / 3 becomes 9 / 3 = 3, the nearest to
    // 2.67. The sum with this half added must still fit int32_t.
    s += b >> 1;
    int32_t q = int32_t(float(s) * inverse);
    // Shows whether the float quotient missed by one. With s = 9 and b = 3, a q of 2 leaves 3 and
    // gains one, while a q of 4 leaves -3 and loses one; both end at 3.
    const int32_t rest = s - q * b;
    q += int32_t(rest >= b) - int32_t(rest < 0);
    return q;
}

// Moves the sums by one row in a single pass, adding the entering row and taking off the leaving
// one. acc must not overlap either row, as __restrict promises.
PIXEL_LOOP_CLONES void add_difference_u8(int32_t *__restrict acc, const uint8_t *__restrict in,
                                         const uint8_t *__restrict out, size_t n)
{
    for (size_t i = 0; i < n; i++)
        acc[i] += int32_t(in[i]) - int32_t(out[i]);
}
PIXEL_LOOP_CLONES void add_difference_u16(int32_t *__restrict acc, const uint16_t *__restrict in,
                                          const uint16_t *__restrict out, size_t n)
{
    for (size_t i = 0; i < n; i++)
        acc[i] += int32_t(in[i]) - int32_t(out[i]);
}
PIXEL_LOOP_CLONES void add_difference_f(float *__restrict acc, const float *__restrict in, const float *__restrict out,
                                        size_t n)
{
    for (size_t i = 0; i < n; i++)
        acc[i] += in[i] - out[i];
}
PIXEL_LOOP_CLONES void add_difference_i(int32_t *__restrict acc, const int32_t *__restrict in,
                                        const int32_t *__restrict out, size_t n)
{
    for (size_t i = 0; i < n; i++)
        acc[i] += in[i] - out[i];
}
// 8-bit sums of at most 255 rows in 16 bits: twice the lanes and half the memory.  The sums
// wrap modulo 2^16 on the way; each box's total fits, so it comes out exact.
PIXEL_LOOP_CLONES void add_difference_u8_16(uint16_t *__restrict acc, const uint8_t *__restrict in,
                                            const uint8_t *__restrict out, size_t n)
{
    for (size_t i = 0; i < n; i++)
        acc[i] = uint16_t(acc[i] + in[i] - out[i]);
}
// These overloads choose the kernel from the sum and sample types, so that step_box can stay one
// template.
inline void add_difference(uint16_t *acc, const uint8_t *in, const uint8_t *out, size_t n)
{
    add_difference_u8_16(acc, in, out, n);
}
inline void add_difference(int32_t *acc, const uint8_t *in, const uint8_t *out, size_t n)
{
    add_difference_u8(acc, in, out, n);
}
inline void add_difference(int32_t *acc, const uint16_t *in, const uint16_t *out, size_t n)
{
    add_difference_u16(acc, in, out, n);
}
inline void add_difference(float *acc, const float *in, const float *out, size_t n)
{
    add_difference_f(acc, in, out, n);
}
inline void add_difference(int32_t *acc, const int32_t *in, const int32_t *out, size_t n)
{
    add_difference_i(acc, in, out, n);
}

PIXEL_LOOP_CLONES void divide_u8(const int32_t *__restrict acc, uint8_t *__restrict out, size_t n, int32_t b,
                                 float inverse)
{
    for (size_t i = 0; i < n; i++)
        out[i] = uint8_t(divide_exact(acc[i], b, inverse));
}
PIXEL_LOOP_CLONES void divide_u16(const int32_t *__restrict acc, uint16_t *__restrict out, size_t n, int32_t b,
                                  float inverse)
{
    for (size_t i = 0; i < n; i++)
        out[i] = uint16_t(divide_exact(acc[i], b, inverse));
}
PIXEL_LOOP_CLONES void divide_f(const float *__restrict acc, float *__restrict out, size_t n, int32_t b)
{
    const float fb = float(b);
    for (size_t i = 0; i < n; i++)
        out[i] = acc[i] / fb;
}
// The same rounded quotients of 8-bit sums (0 <= s <= 255 b) by a 16-bit multiply-high and a
// shift: with m = ceil(2^(16+k) / b) and e = m b - 2^(16+k), x m / 2^(16+k) exceeds x / b by
// x e / (b 2^(16+k)), less than 1 / b while x e < 2^(16+k), so the floor is the same.
struct small_divisor
{
    // half is b / 2, added before the multiplication so that the floor rounds to the nearest; m is
    // the multiplier, and k the shift still needed after the high 16 bits are taken.
    uint16_t half, m;
    int32_t k; // -1: no such multiplier
};

small_divisor find_small_divisor(int32_t b)
{
    // The largest value to be divided: b samples of 255 plus the rounding half. It must fit 16
    // bits; b = 255 gives 65152 and passes, b = 257 gives 65663 and does not.
    const int64_t top = 255 * int64_t(b) + b / 2;
    if (b < 1 || top > 65535)
        return {0, 0, -1};
    for (int32_t k = 0; k < 16; k++)
    {
        const int64_t scale = int64_t(1) << (16 + k);
        const int64_t m = (scale + b - 1) / b;
        // m does not shrink as k grows, so no later k can fit either. b = 1 ends here at once with
        // m = 65536.
        if (m > 65535)
            break;
        // For b = 3 and k = 0, top is 766, m is 21846 and the excess 3 * 21846 - 65536 is 2; 766 *
        // 2 is below 65536, so this multiplier is exact. A sum of 8 then gives (9 * 21846) >> 16 =
        // 3.
        if (top * (m * b - scale) < scale)
            return {uint16_t(b / 2), uint16_t(m), k};
    }
    return {0, 0, -1};
}

// Needs d.k >= 0 and sums of at most 255 b, so that adding half does not wrap the 16-bit value.
template<typename A>
inline void divide_small_of(const A *__restrict acc, uint8_t *__restrict out, size_t n, small_divisor d)
{
    // Without the shift (most small boxes) the compiler keeps the multiply-high in 16-bit lanes.
    if (d.k == 0)
    {
        for (size_t i = 0; i < n; i++)
            out[i] = uint8_t((uint32_t(uint16_t(acc[i] + d.half)) * d.m) >> 16);
        return;
    }
    for (size_t i = 0; i < n; i++)
    {
        const uint16_t x = uint16_t(acc[i] + d.half);
        // Taking the high half and then shifting by k equals one shift by 16 + k, and the value
        // stays within 16 bits.
        out[i] = uint8_t(uint16_t((uint32_t(x) * d.m) >> 16) >> d.k);
    }
}
PIXEL_LOOP_CLONES void divide_u8_small(const int32_t *acc, uint8_t *out, size_t n, small_divisor d)
{
    divide_small_of(acc, out, n, d);
}
PIXEL_LOOP_CLONES void divide_u16_small(const uint16_t *acc, uint8_t *out, size_t n, small_divisor d)
{
    divide_small_of(acc, out, n, d);
}

// window_sums of 8-bit samples in 16 bits, for boxes of at most 257 taps.
PIXEL_LOOP_CLONES void window_sums16(const uint8_t *__restrict in, uint16_t *__restrict acc, size_t n, int32_t taps,
                                     int32_t stride)
{
    // The first tap is stored, not added, so acc may hold old data. in must hold n + (taps - 1) *
    // stride samples.
    for (size_t i = 0; i < n; i++)
        acc[i] = in[i];
    for (int32_t t = 1; t < taps; t++)
    {
        const uint8_t *__restrict s = in + size_t(t) * size_t(stride);
        for (size_t i = 0; i < n; i++)
            acc[i] = uint16_t(acc[i] + s[i]);
    }
}

inline void divide_sums(const int32_t *acc, uint8_t *out, size_t n, int32_t b, float inverse)
{
    // When no 16-bit multiplier exists, as for b = 257, the float quotient with its correction
    // gives the same rounding.
    const small_divisor d = find_small_divisor(b);
    if (d.k >= 0)
        divide_u8_small(acc, out, n, d);
    else
        divide_u8(acc, out, n, b, inverse);
}
// Only for boxes whose 8-bit sums fit 16 bits, which find_small_divisor takes.
inline void divide_sums(const uint16_t *acc, uint8_t *out, size_t n, int32_t b, float)
{
    divide_u16_small(acc, out, n, find_small_divisor(b));
}
inline void divide_sums(const int32_t *acc, uint16_t *out, size_t n, int32_t b, float inverse)
{
    divide_u16(acc, out, n, b, inverse);
}
inline void divide_sums(const float *acc, float *out, size_t n, int32_t b, float)
{
    divide_f(acc, out, n, b);
}

// Window sums from prefix sums: out[i] = (high[i] - low[i]) / b.  The prefix sums may wrap
// around 2^32; their differences are exact.
PIXEL_LOOP_CLONES void divide_prefix_u8(const uint32_t *__restrict high, const uint32_t *__restrict low,
                                        uint8_t *__restrict out, size_t n, int32_t b, float inverse)
{
    // Unsigned subtraction undoes a wrap: a high of 5 and a low of 2^32 - 10 give 15.
    for (size_t i = 0; i < n; i++)
        out[i] = uint8_t(divide_exact(int32_t(high[i] - low[i]), b, inverse));
}
PIXEL_LOOP_CLONES void divide_prefix_u16(const uint32_t *__restrict high, const uint32_t *__restrict low,
                                         uint16_t *__restrict out, size_t n, int32_t b, float inverse)
{
    for (size_t i = 0; i < n; i++)
        out[i] = uint16_t(divide_exact(int32_t(high[i] - low[i]), b, inverse));
}
inline void divide_prefix(const uint32_t *high, const uint32_t *low, uint8_t *out, size_t n, int32_t b, float inverse)
{
    divide_prefix_u8(high, low, out, n, b, inverse);
}
inline void divide_prefix(const uint32_t *high, const uint32_t *low, uint16_t *out, size_t n, int32_t b, float inverse)
{
    divide_prefix_u16(high, low, out, n, b, inverse);
}

// Box sums of a few taps straight from the samples: acc[i] = in[i] + in[i + stride] + ... over
// taps samples.  For small radii this beats the serial prefix sums.
template<typename T>
inline void window_sums_of(const T *__restrict in, int32_t *__restrict acc, size_t n, int32_t taps, int32_t stride)
{
    // The callers pass the channel count as stride, so a sum stays within one channel: with stride
    // 3 and 3 taps, acc[0] adds in[0], in[3] and in[6].
    for (size_t i = 0; i < n; i++)
        acc[i] = in[i];
    for (int32_t t = 1; t < taps; t++)
    {
        const T *__restrict s = in + size_t(t) * size_t(stride);
        for (size_t i = 0; i < n; i++)
            acc[i] += s[i];
    }
}
PIXEL_LOOP_CLONES void window_sums(const uint8_t *in, int32_t *acc, size_t n, int32_t taps, int32_t stride)
{
    window_sums_of(in, acc, n, taps, stride);
}
PIXEL_LOOP_CLONES void window_sums(const uint16_t *in, int32_t *acc, size_t n, int32_t taps, int32_t stride)
{
    window_sums_of(in, acc, n, taps, stride);
}

// Running per-channel sums kept in registers; prefix[0..C-1] are 0.
template<typename T, int C>
void prefix_sums(const T *__restrict line, uint32_t *__restrict prefix, int32_t pixels)
{
    uint32_t sum[C] = {};
    for (int c = 0; c < C; c++)
        prefix[c] = 0;
    for (int32_t i = 0; i < pixels; i++)
        for (int c = 0; c < C; c++)
        {
            // Entry i + 1 holds the sum of pixels 0 to i, so prefix needs pixels + 1 entries per
            // channel and a window is one difference: samples 4, 5, 6 give 0, 4, 9, 15, and the
            // box of three is 15 - 0.
            sum[c] += line[i * C + c];
            prefix[(i + 1) * C + c] = sum[c];
        }
}

// ---- running sums over rows ------------------------------------------------------------------

// The sums of a box of rows j-r..j+r, moved one row at a time.  With an anchor period the sums
// are started afresh at every multiple of it, so that float sums for a row do not depend on
// where a band began.
template<typename A>
struct row_box
{
    // One running sum for each sample of a row, in memory that belongs to the band.
    A *acc;
    size_t count;
    int32_t r;
    int64_t period; // 0: exact sums, never restarted
    // False until the first advance_box, which may begin at any row; after that j must rise by one
    // per call.
    bool started;
};

// Builds the sums of row j from nothing, fetching its 2r + 1 rows in rising order. The order
// matters when source is itself fed by a box: first_box_row can make a new row only right after
// the one before it.
template<typename A, typename Source>
void start_box(row_box<A> *box, int64_t j, Source source)
{
    const auto *p = source(j - box->r);
    for (size_t i = 0; i < box->count; i++)
        box->acc[i] = A(p[i]);
    for (int64_t k = j - box->r + 1; k <= j + box->r; k++)
    {
        p = source(k);
        for (size_t i = 0; i < box->count; i++)
            box->acc[i] = A(box->acc[i] + A(p[i]));
    }
}

template<typename A, typename Source>
void step_box(row_box<A> *box, int64_t j, Source source)
{
    // Both pointers are in use together, so a ring behind source must still hold row j - r - 1
    // after taking in row j + r. That span is 2r + 2 rows, which is why the rings have b + 1
    // slots.
    const auto *in = source(j + box->r);
    const auto *out = source(j - box->r - 1);
    add_difference(box->acc, in, out, box->count);
}

// Brings the sums to row j; rows come one after another after the first.
template<typename A, typename Source>
void advance_box(row_box<A> *box, int64_t j, Source source)
{
    if (!box->started)
    {
        box->started = true;
        // With a period the box starts at the last multiple at or before j and steps from there:
        // period 64 and j = 100 start at row 64 and take 36 steps. A band that began earlier
        // restarts at row 64 too, so both make the same additions in the same order and get the
        // same float sums.
        const int64_t anchor = box->period ? floor_div(j, box->period) * box->period : j;
        start_box(box, anchor, source);
        for (int64_t k = anchor + 1; k <= j; k++)
            step_box(box, k, source);
    }
    else if (box->period && j % box->period == 0)
        start_box(box, j, source);
    else
        step_box(box, j, source);
}

// Rows kept by absolute row number, enough for one box and the row leaving it.
template<typename E>
struct row_ring
{
    // Room for slots rows of count samples each, owned by the band.
    E *data;
    // The row number each slot holds. The bands fill it with INT64_MIN, which matches no row they
    // ask for, to mark the slots empty.
    int64_t *tags;
    int32_t slots;
    size_t count;
};

template<typename E>
E *ring_slot(row_ring<E> *ring, int64_t j, bool *fresh)
{
    // The remainder by floor, so that rows above the image get a valid slot too: row -1 with 4
    // slots goes to -1 + 4 = 3.
    const int64_t s = j - floor_div(j, ring->slots) * ring->slots;
    *fresh = ring->tags[s] != j;
    // The tag is set before the row exists, so a caller told that the slot is fresh must fill it
    // before row j is asked for again. The contents last until row j + slots claims the slot.
    ring->tags[s] = j;
    return ring->data + size_t(s) * ring->count;
}

// ---- band memory -----------------------------------------------------------------------------

struct free_deleter
{
    // The band memory comes from malloc, so it must go back through free and not delete.
    void operator()(void *p) const { std::free(p); }
};

// Hands out consecutive pieces of one block. With a null base it merely counts, so running the
// same layout twice, first to size and then to place, yields the same offsets both times.
struct carver
{
    uint8_t *base;
    size_t used;
    template<typename E>
    E *take(size_t count)
    {
        // Rounds the offset up to a multiple of 64, so 100 becomes 128. This aligns offsets within
        // the block; the address also depends on base.
        used = (used + 63) & ~size_t(63);
        E *p = base ? reinterpret_cast<E *>(base + used) : nullptr;
        used += sizeof(E) * count;
        return p;
    }
};

// ---- the band --------------------------------------------------------------------------------

template<typename T, int C>
struct band_context
{
    // Must be a different image from output: rows up to 2r away from the one being written are
    // still to be read, by this band and by its neighbours.
    const pixel_buffer *input;
    pixel_buffer *output;
    int32_t r, b, w, h;
    // 1 / b, from which divide_exact takes its first guess.
    float inverse;
    blur_row_finish finish;
    void *context;
};

// Pads a row (w pixels at line + 2r) with its edge pixels and blurs it along x into out.
template<typename T, int C>
void blur_line_x(T *line, T *scratch, uint32_t *prefix, uint32_t *prefix2, T *out, int32_t w, int32_t r, int32_t b,
                 float inverse, int32_t mode)
{
    // There are 2r extra pixels on each side, r for each of the two boxes. With r = 1, pixels a b
    // c become a a a b c c c: 7 pixels, 5 after the first box and 3 after the second.
    const int32_t n = w + 4 * r;
    for (int32_t p = 0; p < 2 * r; p++)
        for (int c = 0; c < C; c++)
        {
            line[p * C + c] = line[2 * r * C + c];
            line[(2 * r + w + p) * C + c] = line[(2 * r + w - 1) * C + c];
        }
    // Gray has no colour to keep apart, so it takes this plain path in colour-only mode too. Float
    // samples and colour-only RGB go on to the line routines at the end.
    if constexpr (!std::is_floating_point_v<T>)
        if (mode != blur_colour_only || C == 1)
        {
            const int32_t m = n - 2 * r;
            if constexpr (sizeof(T) == 1)
                if (r <= 8)
                {
                    // 8-bit sums of at most 17 taps fit 16 bits, twice the lanes.
                    const small_divisor d = find_small_divisor(b);
                    if (d.k >= 0)
                    {
                        // The prefix memory is idle in this branch and serves as the sums; its (n
                        // + 1) * C 32-bit entries are more than enough for m * C sums of 16 bits.
                        auto *acc = reinterpret_cast<uint16_t *>(prefix);
                        window_sums16(line, acc, size_t(m) * C, b, C);
                        divide_u16_small(acc, scratch, size_t(m) * C, d);
                        window_sums16(scratch, acc, size_t(w) * C, b, C);
                        divide_u16_small(acc, out, size_t(w) * C, d);
                        return;
                    }
                }
            if (r <= 8)
            {
                // The same window sums, taken directly.
                auto *acc = reinterpret_cast<int32_t *>(prefix);
                window_sums(line, acc, size_t(m) * C, b, C);
                divide_sums(acc, scratch, size_t(m) * C, b, inverse);
                window_sums(scratch, acc, size_t(w) * C, b, C);
                divide_sums(acc, out, size_t(w) * C, b, inverse);
                return;
            }
            // From here the cost per sample does not depend on the radius: one addition for the
            // running sum and one difference per box, whatever b is.
            prefix_sums<T, C>(line, prefix, n);
            // With high starting b pixels past low, output i is the box over line pixels i to i +
            // 2r. So scratch holds m pixels and its first one is centred r pixels into the line.
            divide_prefix(prefix + size_t(2 * r + 1) * C, prefix, scratch, size_t(m) * C, b, inverse);
            prefix_sums<T, C>(scratch, prefix2, m);
            divide_prefix(prefix2 + size_t(2 * r + 1) * C, prefix2, out, size_t(w) * C, b, inverse);
            return;
        }
    const uint32_t type = std::is_floating_point_v<T> ? (C == 3 ? pixel_type_float_rgb : pixel_type_float_gray)
                          : sizeof(T) == 1            ? (C == 3 ? pixel_type_rgb24 : pixel_type_gray8)
                                                      : (C == 3 ? pixel_type_rgb48 : pixel_type_gray16);
    // The line routines copy r pixels at each end without blurring them. After two passes that
    // flaw reaches 2r pixels in, which is exactly the padding, so the pixels copied to out are
    // fully blurred.
    box_blur_line(type, line, scratch, n, r, mode);
    box_blur_line(type, scratch, line, n, r, mode);
    std::memcpy(out, line + size_t(2 * r) * C, sizeof(T) * size_t(w) * C);
}

// Blurs output rows first to last. Work is pulled from the end: output row y advances box2, which
// asks for first-box rows up to y + r, and these advance box1 over input rows up to y + 2r. A band
// computes the first-box rows around its edges for itself, so it shares no working memory with
// other bands. Returns 0 when done, 1 when memory runs out, or the value with which step_progress
// stopped it.
template<typename T, int C, typename A>
uint8_t blur_band_all(progress_state *progress, const band_context<T, C> &k, int32_t first, int32_t last)
{
    const int32_t r = k.r, w = k.w;
    const size_t n = size_t(w) * C, line_pixels = size_t(w) + 4 * size_t(r);
    const int32_t slots = k.b + 1;
    // Float sums restart every 64 rows, or every 2b rows for larger boxes. A restart reads b rows,
    // so it adds at most about half a row of work per row, and rounding errors cannot pile up down
    // the image.
    const int64_t period = std::is_floating_point_v<T> ? std::max<int64_t>(64, 2 * int64_t(k.b)) : 0;
    auto layout = [&](carver *m)
    {
        struct parts
        {
            A *acc1, *acc2;
            T *ring;
            int64_t *tags;
            T *line, *scratch;
            uint32_t *prefix, *prefix2;
        } p;
        p.acc1 = m->take<A>(n);
        p.acc2 = m->take<A>(n);
        p.ring = m->take<T>(n * size_t(slots));
        p.tags = m->take<int64_t>(size_t(slots));
        p.line = m->take<T>(line_pixels * C);
        p.scratch = m->take<T>(line_pixels * C);
        p.prefix = m->take<uint32_t>((line_pixels + 1) * C);
        p.prefix2 = m->take<uint32_t>((line_pixels + 1) * C);
        return p;
    };
    carver sizing = {nullptr, 0};
    layout(&sizing);
    std::unique_ptr<uint8_t, free_deleter> memory(static_cast<uint8_t *>(std::malloc(sizing.used + 64)));
    if (!memory)
        return 1;
    carver place = {memory.get(), 0};
    auto p = layout(&place);
    // malloc leaves the tags undefined, and a chance match would pass off garbage as a finished
    // row.
    std::fill(p.tags, p.tags + slots, INT64_MIN);

    row_box<A> box1 = {p.acc1, n, r, period, false};
    row_box<A> box2 = {p.acc2, n, r, period, false};
    row_ring<T> ring = {p.ring, p.tags, slots, n};
    auto input_row = [&](int64_t j) { return reinterpret_cast<const T *>(k.input->rows[mirror_row(j, k.h)]); };
    auto first_box_row = [&](int64_t j) -> const T *
    {
        bool fresh;
        T *slot = ring_slot(&ring, j, &fresh);
        if (fresh)
        {
            // Fresh rows come one after another: box2 asks for rising rows, and at a restart the
            // earlier ones are still in the ring. So box1 moves by one row for each fresh row, as
            // advance_box requires.
            advance_box(&box1, j, input_row);
            divide_sums(box1.acc, slot, n, k.b, k.inverse);
        }
        return slot;
    };
    // The bytes of an output row beyond its last pixel. They are zeroed row by row below, so
    // nothing the allocation left there remains.
    const size_t spare = size_t(k.output->row_bytes) - n * sizeof(T);
    for (int32_t y = first; y <= last; y++)
    {
        advance_box(&box2, y, first_box_row);
        // Written 2r pixels into the line, leaving room for the left padding that blur_line_x
        // fills from the edge pixel.
        divide_sums(box2.acc, p.line + size_t(2 * r) * C, n, k.b, k.inverse);
        auto *out = reinterpret_cast<T *>(k.output->rows[y]);
        blur_line_x<T, C>(p.line, p.scratch, p.prefix, p.prefix2, out, w, r, k.b, k.inverse, blur_all_channels);
        std::memset(reinterpret_cast<uint8_t *>(out) + n * sizeof(T), 0, spare);
        // Called once row y is complete, its spare bytes included. Within a band y rises by one
        // each time; nothing here orders the calls of different bands.
        if (k.finish)
            k.finish(y, k.context);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Colour only: every box converts its rows to (x, y, largest channel), averages x and y, keeps
// the largest channel of its middle row and converts back, as the line routine does.
template<typename T>
uint8_t blur_band_colour(progress_state *progress, const band_context<T, 3> &k, int32_t first, int32_t last)
{
    using E = xym_of<T>;
    const int32_t r = k.r, w = k.w;
    const size_t n = size_t(w) * 3, line_pixels = size_t(w) + 4 * size_t(r);
    const int32_t slots = k.b + 1;
    const int64_t period = std::is_floating_point_v<T> ? std::max<int64_t>(64, 2 * int64_t(k.b)) : 0;
    auto layout = [&](carver *m)
    {
        struct parts
        {
            // ring1 keeps converted input rows and ring2 converted first-box rows, so a band
            // converts a row once, however many windows it falls in.
            E *acc1, *acc2, *ring1, *ring2;
            int64_t *tags1, *tags2;
            T *rgb, *line, *scratch;
        } p;
        p.acc1 = m->take<E>(n);
        p.acc2 = m->take<E>(n);
        p.ring1 = m->take<E>(n * size_t(slots));
        p.ring2 = m->take<E>(n * size_t(slots));
        p.tags1 = m->take<int64_t>(size_t(slots));
        p.tags2 = m->take<int64_t>(size_t(slots));
        p.rgb = m->take<T>(n);
        p.line = m->take<T>(line_pixels * 3);
        p.scratch = m->take<T>(line_pixels * 3);
        return p;
    };
    carver sizing = {nullptr, 0};
    layout(&sizing);
    std::unique_ptr<uint8_t, free_deleter> memory(static_cast<uint8_t *>(std::malloc(sizing.used + 64)));
    if (!memory)
        return 1;
    carver place = {memory.get(), 0};
    auto p = layout(&place);
    std::fill(p.tags1, p.tags1 + slots, INT64_MIN);
    std::fill(p.tags2, p.tags2 + slots, INT64_MIN);

    row_box<E> box1 = {p.acc1, n, r, period, false};
    row_box<E> box2 = {p.acc2, n, r, period, false};
    row_ring<E> ring1 = {p.ring1, p.tags1, slots, n};
    row_ring<E> ring2 = {p.ring2, p.tags2, slots, n};
    const E eb = E(k.b);
    // Makes pixels from the averaged x and y and the largest channel of the box's middle row. acc
    // carries a sum of the third value too, but it is not read.
    auto finish = [&](const E *acc, const E *middle, T *rgb)
    {
        for (int32_t x = 0; x < w; x++)
            from_xym(acc[3 * x] / eb, acc[3 * x + 1] / eb, middle[3 * x + 2], rgb + 3 * x);
    };
    auto input_row = [&](int64_t j) -> const E *
    {
        bool fresh;
        E *slot = ring_slot(&ring1, j, &fresh);
        if (fresh)
            row_to_xym(reinterpret_cast<const T *>(k.input->rows[mirror_row(j, k.h)]), w, slot);
        return slot;
    };
    auto first_box_row = [&](int64_t j) -> const E *
    {
        bool fresh;
        E *slot = ring_slot(&ring2, j, &fresh);
        if (fresh)
        {
            advance_box(&box1, j, input_row);
            // Row j belongs to the window just summed and is still in ring1, so this call converts
            // nothing.
            finish(box1.acc, input_row(j), p.rgb);
            // Going to T samples and back rounds the row between the boxes, as box_line_colour
            // does when it writes its result. Keeping the unrounded averages would give other
            // numbers than the line routine.
            row_to_xym(p.rgb, w, slot);
        }
        return slot;
    };
    const size_t spare = size_t(k.output->row_bytes) - n * sizeof(T);
    for (int32_t y = first; y <= last; y++)
    {
        advance_box(&box2, y, first_box_row);
        // The middle row comes from ring2, so the largest channel is that of the first-box row y,
        // not of the input row.
        finish(box2.acc, first_box_row(y), p.line + size_t(2 * r) * 3);
        auto *out = reinterpret_cast<T *>(k.output->rows[y]);
        // No prefix memory is passed, since colour-only RGB goes straight to the line routines.
        blur_line_x<T, 3>(p.line, p.scratch, nullptr, nullptr, out, w, r, k.b, k.inverse, blur_colour_only);
        std::memset(reinterpret_cast<uint8_t *>(out) + n * sizeof(T), 0, spare);
        if (k.finish)
            k.finish(y, k.context);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<typename T, int C>
uint8_t blur_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                  int32_t last, int32_t r, int32_t mode, blur_row_finish finish, void *context)
{
    band_context<T, C> k = {input,  output, r, 2 * r + 1, input->width, input->height, 1.0f / float(2 * r + 1),
                            finish, context};
    // A gray image asked for colour only falls through and is blurred in full.
    if constexpr (C == 3)
        if (mode == blur_colour_only)
            return blur_band_colour<T>(progress, k, first, last);
    // Radius 127 gives b = 255, whose sums still fit 16 bits; radius 128 gives b = 257 and takes
    // the int32_t sums below.
    if constexpr (sizeof(T) == 1)
        if (find_small_divisor(k.b).k >= 0)
            return blur_band_all<T, C, uint16_t>(progress, k, first, last);
    return blur_band_all<T, C, std::conditional_t<std::is_floating_point_v<T>, float, int32_t>>(progress, k, first,
                                                                                                last);
}

// Relies on the pixel types being numbered in one run. A new type placed inside it would pass here
// and then make blur_strip_rows_finishing return 1.
bool is_blur_type(uint32_t type)
{
    return type >= pixel_type_gray8 && type <= pixel_type_float_rgb;
}

// The row callback is given neither image, so the job carries both beside the blur settings.
struct rows_job
{
    const pixel_buffer *input;
    pixel_buffer *output;
    blur_strip_job blur;
};

uint8_t blur_two_pass_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const rows_job *>(data);
    // blur_strip_rows takes a plain void pointer but merely reads the job, so dropping const
    // changes nothing.
    return blur_strip_rows(progress, job->input, job->output, first, last, const_cast<blur_strip_job *>(&job->blur));
}

} // namespace

// ---- line routines ---------------------------------------------------------------------------

void get_column_mirrored(const pixel_buffer *buffer, int32_t x, int32_t first_row, int32_t end_row, void *line)
{
    const int32_t h = buffer->height;
    x = std::clamp(x, 0, buffer->width - 1);
    // Bilevel pixels are widened to a byte of 0 or 255, one byte per pixel. line must have room
    // for end_row - first_row pixels of this size.
    const int size = buffer->type == pixel_type_bilevel ? 1 : get_pixel_size(buffer->type);
    auto *out = static_cast<uint8_t *>(line);
    for (int32_t y = first_row; y < end_row; y++, out += size)
    {
        // first_row may be negative and end_row beyond the height; reflection then supplies the
        // padding above and below the column.
        const uint8_t *row = buffer->rows[mirror_row(y, h)];
        if (buffer->type == pixel_type_bilevel)
            *out = get_bit(row, x) ? 255 : 0;
        else
            std::memcpy(out, row + size_t(x) * size, size_t(size));
    }
}

void put_column(pixel_buffer *buffer, int32_t x, const void *line, int32_t count, int32_t offset)
{
    // A type the blur does not take leaves the buffer unchanged, with no sign to the caller.
    if (!is_blur_type(buffer->type))
        return;
    const int size = get_pixel_size(buffer->type);
    // offset skips that many pixels at the head of line, such as padding. Unlike
    // get_column_mirrored, this does not clamp, so x and count must lie within the buffer.
    const auto *in = static_cast<const uint8_t *>(line) + size_t(offset) * size;
    for (int32_t y = 0; y < count; y++, in += size)
        std::memcpy(buffer->rows[y] + size_t(x) * size, in, size_t(size));
}

// Runs one box pass over a line of n pixels. Source and destination must be separate, because a
// sample is still read after its output has been written. The gray types ignore mode, and an
// unknown type writes nothing.
void box_blur_line(uint32_t type, const void *source, void *destination, int32_t n, int32_t r, int32_t mode)
{
    const bool colour = mode == blur_colour_only;
    switch (type)
    {
    case pixel_type_gray8:
        return box_line_plain<uint8_t, 1>(static_cast<const uint8_t *>(source), static_cast<uint8_t *>(destination), n,
                                          r);
    case pixel_type_gray16:
        return box_line_plain<uint16_t, 1>(static_cast<const uint16_t *>(source), static_cast<uint16_t *>(destination),
                                           n, r);
    case pixel_type_float_gray:
        return box_line_plain<float, 1>(static_cast<const float *>(source), static_cast<float *>(destination), n, r);
    case pixel_type_rgb24:
        return colour ? box_line_colour<uint8_t>(static_cast<const uint8_t *>(source),
                                                 static_cast<uint8_t *>(destination), n, r)
                      : box_line_plain<uint8_t, 3>(static_cast<const uint8_t *>(source),
                                                   static_cast<uint8_t *>(destination), n, r);
    case pixel_type_rgb48:
        return colour ? box_line_colour<uint16_t>(static_cast<const uint16_t *>(source),
                                                  static_cast<uint16_t *>(destination), n, r)
                      : box_line_plain<uint16_t, 3>(static_cast<const uint16_t *>(source),
                                                    static_cast<uint16_t *>(destination), n, r);
    case pixel_type_float_rgb:
        return colour
                   ? box_line_colour<float>(static_cast<const float *>(source), static_cast<float *>(destination), n, r)
                   : box_line_plain<float, 3>(static_cast<const float *>(source), static_cast<float *>(destination), n,
                                              r);
    default: return;
    }
}

// ---- whole buffers ---------------------------------------------------------------------------

uint8_t blur_strip_rows_finishing(progress_state *progress, const pixel_buffer *input, pixel_buffer *output,
                                  int32_t first, int32_t last, const blur_strip_job &job, blur_row_finish finish,
                                  void *context)
{
    const int32_t r = job.radius, mode = job.mode;
    switch (input->type)
    {
    case pixel_type_gray8: return blur_band<uint8_t, 1>(progress, input, output, first, last, r, mode, finish, context);
    case pixel_type_rgb24: return blur_band<uint8_t, 3>(progress, input, output, first, last, r, mode, finish, context);
    case pixel_type_gray16:
        return blur_band<uint16_t, 1>(progress, input, output, first, last, r, mode, finish, context);
    case pixel_type_rgb48:
        return blur_band<uint16_t, 3>(progress, input, output, first, last, r, mode, finish, context);
    case pixel_type_float_gray:
        return blur_band<float, 1>(progress, input, output, first, last, r, mode, finish, context);
    case pixel_type_float_rgb:
        return blur_band<float, 3>(progress, input, output, first, last, r, mode, finish, context);
    // The caller sees the same nonzero result as for a band that ran out of memory.
    default: return 1;
    }
}

// The plain callback form: data must point to a blur_strip_job, and no function is called after
// each row.
uint8_t blur_strip_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                        int32_t last, void *data)
{
    return blur_strip_rows_finishing(progress, input, output, first, last, *static_cast<const blur_strip_job *>(data),
                                     nullptr, nullptr);
}

bool blur_two_pass(const pixel_buffer *input, pixel_buffer *output, int32_t radius, int32_t mode, bool show_progress,
                   bool show_cancel_hint)
{
    // Bad arguments return before output is touched, whereas a failure or stop while the rows run
    // frees it.
    if (!input || !is_blur_type(input->type) || !has_pixels(input) || radius < 0 || radius > blur_max_radius)
        return true;
    // A box of one row changes nothing, so radius 0 is a copy, and the copy's own failure flag is
    // the result.
    if (radius == 0)
        return copy_pixel_buffer(input, output);
    if (alloc_pixel_buffer_for_overwrite(output, input->type, input->width, input->height, input->resolution))
        return true;
    rows_job job = {input, output, {radius, mode}};
    if (run_rows(get_processor_count(), blur_two_pass_rows, u"Blur", input->width, input->height, input->height, true,
                 show_progress, show_cancel_hint, &job))
    {
        free_pixel_buffer(output);
        return true;
    }
    return false;
}

bool gaussian_blur_image(const pixel_buffer *input, pixel_buffer *output, int32_t radius, int32_t what)
{
    if (!input || !is_blur_type(input->type) || !has_pixels(input) || radius < 0 || radius > blur_max_radius)
        return true;
    if (radius == 0)
        return copy_pixel_buffer(input, output);
    // The allocation is given type, size and resolution, so the profile and tags are passed on
    // separately, which blur_two_pass does not do. If one of these steps fails, output is freed.
    if (alloc_pixel_buffer_for_overwrite(output, input->type, input->width, input->height, input->resolution) ||
        set_pixel_buffer_profile(output, input->profile, input->profile_size) ||
        copy_metadata_tags(output, input->tags))
    {
        free_pixel_buffer(output);
        return true;
    }
    blur_strip_job job = {radius, what};
    if (run_strips(blur_strip_rows, u"Gaussian Blur", input, output, &job, 1))
    {
        free_pixel_buffer(output);
        return true;
    }
    return false;
}

// ---- lines along one direction ---------------------------------------------------------------

namespace
{

// The work space: the padded line, the first box's line, and the two prefix sums.
struct tent_space_layout
{
    // Offsets in bytes from the start of the space; the padded line itself lies at 0.
    size_t scratch, prefix, prefix2, total;
};

tent_space_layout tent_layout(uint32_t type, int32_t n, int32_t r)
{
    const size_t pixels = size_t(n) + 4 * size_t(r), size = size_t(get_pixel_size(type));
    const size_t channels = type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
    auto align = [](size_t v) { return (v + 63) & ~size_t(63); };
    tent_space_layout l{};
    // For gray8 with n = 100 and r = 5 a padded line has 120 pixels: scratch is at 128, prefix at
    // 256, prefix2 at 256 + 512 = 768, and total is 1280.
    l.scratch = align(pixels * size);
    l.prefix = l.scratch + align(pixels * size);
    // One entry more per channel than there are pixels, for the zero that prefix_sums puts first.
    l.prefix2 = l.prefix + align((pixels + 1) * channels * sizeof(uint32_t));
    l.total = l.prefix2 + align((pixels + 1) * channels * sizeof(uint32_t));
    return l;
}

// Two equal boxes in a row weigh the samples as a tent: radius 1 gives 1, 2, 3, 2, 1 ninths, apart
// from the rounding after each box.
template<typename T, int C>
void blur_tent_typed(uint8_t *space, const tent_space_layout &l, void *out, int32_t n, int32_t r)
{
    const int32_t b = 2 * r + 1;
    blur_line_x<T, C>(reinterpret_cast<T *>(space), reinterpret_cast<T *>(space + l.scratch),
                      reinterpret_cast<uint32_t *>(space + l.prefix), reinterpret_cast<uint32_t *>(space + l.prefix2),
                      static_cast<T *>(out), n, r, b, 1.0f / float(b), blur_all_channels);
}

} // namespace

// The bytes a caller must provide for one line. The order is to get this much space, write n
// pixels at tent_line_start, then call blur_tent_line with the same type, n and r, since the
// offsets are worked out again from these. n must be at least 1, because the padding repeats the
// edge pixels.
size_t tent_line_space(uint32_t type, int32_t n, int32_t r)
{
    return tent_layout(type, n, r).total;
}

// Skips the 2r pixels of left padding, which blur_tent_line overwrites itself along with those on
// the right.
void *tent_line_start(void *space, uint32_t type, int32_t r)
{
    return static_cast<uint8_t *>(space) + size_t(2 * r) * size_t(get_pixel_size(type));
}

void blur_tent_line(uint32_t type, void *space, void *out, int32_t n, int32_t r)
{
    const tent_space_layout l = tent_layout(type, n, r);
    auto *s = static_cast<uint8_t *>(space);
    switch (type)
    {
    case pixel_type_gray8: return blur_tent_typed<uint8_t, 1>(s, l, out, n, r);
    case pixel_type_rgb24: return blur_tent_typed<uint8_t, 3>(s, l, out, n, r);
    case pixel_type_gray16: return blur_tent_typed<uint16_t, 1>(s, l, out, n, r);
    case pixel_type_rgb48: return blur_tent_typed<uint16_t, 3>(s, l, out, n, r);
    // Float and other types are not taken, and out is then left unwritten.
    default: return;
    }
}
