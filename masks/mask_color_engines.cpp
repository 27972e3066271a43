// Colour range (three feathered channel ranges in HSV, HSL or RGB), separate (nearest of two
// rows of sample colours) and the two colour-sampling routines the brush and the tools share.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "controls/range_weight.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/bit_rows.h"
#include "image/color_models.h"
#include "image/pixel_loop_clones.h"
#include "image/strip_runner.h"
#include "masks/mask_engines.h"
#include "masks/mask_shapes.h"

namespace
{

// ---- colour range ------------------------------------------------------------------------------

struct range_job
{
    const pixel_buffer *base;
    const pixel_buffer *source;
    pixel_buffer *destination;
    // How the new value joins the source mask's sample; it is handed unchanged to
    // combine_mask_sample for every pixel.
    int32_t mode;
    // Only the set that matches the mask's depth is filled, so range_value must be instantiated
    // with the T that mask_color_range built the tables for. A gray base reads table 0 alone.
    const uint8_t *t8[3];   // 4097 or 256 entries
    const uint16_t *t16[3]; // 65536 entries
};

// The new value of one base pixel: the smallest of the three channel weights.
template<typename T, uint32_t BT, int CS>
inline int range_value(const range_job *job, const uint8_t *in, int32_t x)
{
    // The depth of the mask, not of the base, picks the tables. Base samples of the other depth
    // are converted to the mask's depth first, or the index would run on the wrong scale.
    constexpr bool wide = sizeof(T) == 2;
    if constexpr (BT == pixel_type_gray8)
        return wide ? job->t16[0][bit_depth_8_to_16[in[x]]] : job->t8[0][in[x]];
    else if constexpr (BT == pixel_type_gray16)
    {
        const int v = reinterpret_cast<const uint16_t *>(in)[x];
        return wide ? job->t16[0][size_t(v)] : job->t8[0][bit_depth_16_to_8[size_t(v)]];
    }
    else
    {
        int r = 0, g = 0, b = 0;
        if constexpr (BT == pixel_type_rgb24)
        {
            // Pixels are stored blue first, so red is at offset 2.
            const uint8_t *p = in + 3 * x;
            r = p[2], g = p[1], b = p[0];
            if (wide)
                r = bit_depth_8_to_16[size_t(r)], g = bit_depth_8_to_16[size_t(g)], b = bit_depth_8_to_16[size_t(b)];
        }
        else
        {
            const uint16_t *p = reinterpret_cast<const uint16_t *>(in) + 3 * x;
            r = p[2], g = p[1], b = p[0];
            if (!wide)
                r = bit_depth_16_to_8[size_t(r)], g = bit_depth_16_to_8[size_t(g)], b = bit_depth_16_to_8[size_t(b)];
        }
        // With CS 2 no conversion follows and the channels index the tables as they are; the 8-bit
        // tables then hold 256 entries instead of 4097.
        int c1 = r, c2 = g, c3 = b;
        if constexpr (CS == 0)
        {
            if (wide)
                convert_rgb16_to_hsv16(r, g, b, &c1, &c2, &c3);
            else
                convert_rgb8_to_hsv12(r, g, b, &c1, &c2, &c3);
        }
        else if constexpr (CS == 1)
        {
            if (wide)
                convert_rgb16_to_hsl16(r, g, b, &c1, &c2, &c3);
            else
                convert_rgb8_to_hsl12(r, g, b, &c1, &c2, &c3);
        }
        // The clamp keeps the first channel's index inside the 65536 entries of a wide table.
        if (wide)
            return std::min({job->t16[0][size_t(std::min(c1, 65535))], job->t16[1][size_t(c2)], job->t16[2][size_t(c3)]});
        // The minimum means that one channel outside its range is enough to bring the weight down.
        // Weights of 255, 255 and 40 give 40.
        return std::min({job->t8[0][size_t(c1)], job->t8[1][size_t(c2)], job->t8[2][size_t(c3)]});
    }
}

// Handles rows first to last, both included. Each output sample depends only on the same position
// in base and source, so bands of rows do not depend on each other.
template<typename T, uint32_t BT, int CS>
uint8_t range_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const range_job *job = static_cast<const range_job *>(data);
    const int32_t w = job->destination->width;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = job->base->rows[y];
        const T *s = reinterpret_cast<const T *>(job->source->rows[y]);
        T *d = reinterpret_cast<T *>(job->destination->rows[y]);
        for (int32_t x = 0; x < w; x++)
            d[x] = combine_mask_sample<T>(s[x], T(range_value<T, BT, CS>(job, in, x)), job->mode);
        // A nonzero result ends this band at once and is passed back to the runner; rows finished
        // before it stay written.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Gray bases have no colour model to convert to, so they use the CS 2 instance whatever CS is. An
// unlisted base type gives nullptr, which the caller has to test.
template<typename T, int CS>
rows_callback pick_range_rows(uint32_t base_type)
{
    switch (base_type)
    {
    case pixel_type_gray8: return range_rows<T, pixel_type_gray8, 2>;
    case pixel_type_gray16: return range_rows<T, pixel_type_gray16, 2>;
    case pixel_type_rgb24: return range_rows<T, pixel_type_rgb24, CS>;
    case pixel_type_rgb48: return range_rows<T, pixel_type_rgb48, CS>;
    default: return nullptr;
    }
}

// Turns the run-time colour space into a template argument, which keeps the test out of the pixel
// loop. Anything but 0 and 1 is handled as plain RGB.
template<typename T>
rows_callback pick_range_rows(uint32_t base_type, int cs)
{
    return cs == 0 ? pick_range_rows<T, 0>(base_type)
                   : cs == 1 ? pick_range_rows<T, 1>(base_type) : pick_range_rows<T, 2>(base_type);
}

// ---- separate --------------------------------------------------------------------------------

// One white and one black colour: the line between them.
struct separate_line
{
    // direction is black - white, black_dot is black . direction and len is direction . direction.
    // For white (200, 200, 200) and black (0, 0, 0) these are -200 per channel, 0 and 120000, and
    // near_white is -120000. A pixel (150, 150, 150) has t = -90000, and 2t = -180000 lies below
    // near_white, so it is nearer white.
    int32_t direction[3], black_dot, len, near_white; // near_white: 2t below it is nearer white
    int32_t low[3], high[3];                            // strictly between the two colours
};

// Shared by all row callbacks, which read it through a const pointer. The table pointers borrow
// memory that mask_separate owns, so the job must not be used after that call ends.
struct separate_job
{
    const pixel_buffer *base;
    const pixel_buffer *source;
    pixel_buffer *destination;
    int32_t mode;
    const int32_t *flags;
    const int32_t (*colors)[3];
    uint16_t gray[256]; // the new value of every gray level
    // The colours that take part, per row, in the order the nearest search tries them (the first
    // of equal distances wins).
    int32_t white[8][3], black[8][3];
    // Both are at least 1, because takes_part admits slots 0 and 8 unconditionally; the nearest
    // search relies on it when it starts from colors[0].
    int32_t white_count, black_count;
    // With one colour a row the value depends only on t = p . (black - white) and, at 8 bits,
    // on whether p lies strictly between the two in every channel: tables over t then stand
    // in for the per-pixel search and division.
    const uint16_t *between_by_t = nullptr, *outside_by_t = nullptr;
    // t_min is the smallest t an 8-bit pixel can give. Subtracting it turns t, which may be
    // negative, into a table index from 0 up.
    int32_t t_min = 0, direction[3] = {};
    uint8_t inside[3][256] = {};
    separate_line line = {};
};

// A nonzero flag switches a colour off, except in the first slot of each row. That exception
// guarantees one white and one black colour, so no search comes up empty.
inline bool takes_part(const int32_t *flags, int i)
{
    return i == 0 || i == 8 || flags[i] == 0;
}

// Needs count >= 1. With channels of 0..255 a squared distance is at most 3 x 255^2 = 195075, so
// 32 bits are plenty. The strict comparison keeps the earlier colour on a tie.
inline const int32_t *nearest_separate_color(int r, int g, int b, const int32_t (*colors)[3], int32_t count)
{
    const int32_t *best = colors[0];
    int32_t best_distance = INT32_MAX;
    for (int32_t i = 0; i < count; i++)
    {
        const int32_t dr = r - colors[i][0], dg = g - colors[i][1], db = b - colors[i][2];
        const int32_t distance = dr * dr + dg * dg + db * db;
        if (distance < best_distance)
            best = colors[i], best_distance = distance;
    }
    return best;
}

// The separate value of an RGB pixel on the mask's scale.
template<typename T>
inline int separate_rgb_value(int r, int g, int b, const separate_job *job)
{
    const int32_t *pw = nearest_separate_color(r, g, b, job->white, job->white_count);
    const int32_t *pb = nearest_separate_color(r, g, b, job->black, job->black_count);
    const int p[3] = {r, g, b};
    // dot / len is the pixel's position along the line from black (0) to white (1). With white
    // (200, 200, 200), black (0, 0, 0) and pixel (150, 150, 150), dot is 90000 and len 120000,
    // hence 0.75: 191 at 8 bits.
    const int32_t dot = (pb[0] - p[0]) * (pb[0] - pw[0]) + (pb[1] - p[1]) * (pb[1] - pw[1]) +
                        (pb[2] - p[2]) * (pb[2] - pw[2]);
    const int32_t len = (pb[0] - pw[0]) * (pb[0] - pw[0]) + (pb[1] - pw[1]) * (pb[1] - pw[1]) +
                        (pb[2] - pw[2]) * (pb[2] - pw[2]);
    if constexpr (sizeof(T) == 2)
    {
        // Equal colours leave no line to project on, and the division would be by zero. The 16-bit
        // mask splits by luminance instead, while the 8-bit mask takes the middle value 128.
        if (len == 0)
            return get_luma8(r, g, b) >= get_luma8(pw[0], pw[1], pw[2]) ? 65535 : 0;
        return clamp_u16(round_to_int(double(dot) * 65535 / len));
    }
    else
    {
        if (len == 0)
            return 128;
        // Only the 8-bit mask has this test: a pixel gets a graded value when it is strictly
        // between the two colours in all three channels, otherwise a hard 255 or 0. Two colours
        // that agree in one channel therefore never give a graded value.
        const bool between = ((pw[0] < r && r < pb[0]) || (pb[0] < r && r < pw[0])) &&
                             ((pw[1] < g && g < pb[1]) || (pb[1] < g && g < pw[1])) &&
                             ((pw[2] < b && b < pb[2]) || (pb[2] < b && b < pw[2]));
        if (between)
            return round_to_int(std::clamp(double(dot) / len, 0.0, 1.0) * 255);
        // Outside the box the nearer colour decides. For white (200, 200, 200), black (0, 0, 0)
        // and pixel (150, 150, 210), dw is 5100 and db 89100, which gives 255. Equal distances go
        // to black.
        const int32_t dw = (r - pw[0]) * (r - pw[0]) + (g - pw[1]) * (g - pw[1]) + (b - pw[2]) * (b - pw[2]);
        const int32_t db = (r - pb[0]) * (r - pb[0]) + (g - pb[1]) * (g - pb[1]) + (b - pb[2]) * (b - pb[2]);
        return dw < db ? 255 : 0;
    }
}

// Gives the result of separate_rgb_value by lookup. Valid only once mask_separate has set
// between_by_t, that is with one colour per row and the two colours different.
template<typename T>
inline int separate_rgb_fast(int r, int g, int b, const separate_job *job)
{
    const int32_t t = r * job->direction[0] + g * job->direction[1] + b * job->direction[2] - job->t_min;
    if constexpr (sizeof(T) == 2)
        return job->between_by_t[t];
    return (job->inside[0][r] & job->inside[1][g] & job->inside[2][b]) ? job->between_by_t[t] : job->outside_by_t[t];
}

// The one-colour-a-row value of a run of RGB 8 pixels on the 16-bit scale, as the tables give
// it, in arithmetic the compiler vectorises: t, then the same double division.
PIXEL_LOOP_CLONES void separate_line_values16(const uint8_t *__restrict in, uint16_t *__restrict out, int32_t n,
                                              const separate_line &line)
{
    const int32_t dr = line.direction[0], dg = line.direction[1], db = line.direction[2];
    const int32_t black_dot = line.black_dot, ilen = line.len;
    // len must not be 0; mask_separate chooses this path only for two different colours.
    const double len = ilen;
    for (int32_t x = 0; x < n; x++)
    {
        const int32_t t = in[3 * x + 2] * dr + in[3 * x + 1] * dg + in[3 * x] * db;
        // Clamping dot to 0..len gives the clamped quotient exactly, with no compare of doubles.
        int32_t clamped = black_dot - t;
        clamped = clamped < 0 ? 0 : clamped;
        clamped = clamped > ilen ? ilen : clamped;
        // The quotient is never negative after the clamp, so adding 0.5 and truncating rounds to
        // nearest.
        out[x] = uint16_t(int32_t(double(clamped) * 65535 / len + 0.5));
    }
}

// The 8-bit values come in three simple loops over a run of at most separate_run pixels, which
// the compiler vectorises far better than one loop that holds everything: the run's channels
// apart, then t and the between test, then the value.
constexpr int32_t separate_run = 1024;

// The output planes must not overlap the input or each other, as __restrict promises; each needs
// room for n bytes.
PIXEL_LOOP_CLONES void separate_line_planes(const uint8_t *__restrict in, uint8_t *__restrict rs,
                                            uint8_t *__restrict gs, uint8_t *__restrict bs, int32_t n)
{
    for (int32_t x = 0; x < n; x++)
        bs[x] = in[3 * x], gs[x] = in[3 * x + 1], rs[x] = in[3 * x + 2];
}

PIXEL_LOOP_CLONES void separate_line_terms(const uint8_t *__restrict rs, const uint8_t *__restrict gs,
                                           const uint8_t *__restrict bs, int32_t *__restrict ts,
                                           uint8_t *__restrict betweens, int32_t n, const separate_line &line)
{
    // Produces both inputs of separate_line_quotients8: t for each pixel, and a byte that is 255
    // where the pixel lies strictly between the colours and 0 elsewhere.
    const int32_t dr = line.direction[0], dg = line.direction[1], db = line.direction[2];
    // lo < v < hi as one unsigned compare of bytes: v - (lo + 1) below hi - lo - 1.
    const uint8_t lr = uint8_t(line.low[0] + 1), lg = uint8_t(line.low[1] + 1), lb = uint8_t(line.low[2] + 1);
    // For low 50 and high 100 the offset is 51 and the span 49: 51 gives 0 and 99 gives 48, both
    // inside, while 100 gives 49 and 50 wraps to 255, both outside. Equal or adjacent channel
    // values give span 0, which no byte is below.
    const uint8_t sr = uint8_t(std::max(line.high[0] - line.low[0] - 1, 0));
    const uint8_t sg = uint8_t(std::max(line.high[1] - line.low[1] - 1, 0));
    const uint8_t sb = uint8_t(std::max(line.high[2] - line.low[2] - 1, 0));
    // Negating the 0 or 1 spreads it over the whole byte, so the last loop can select with AND and
    // OR instead of a branch.
    for (int32_t x = 0; x < n; x++)
        betweens[x] = uint8_t(-(uint8_t(uint8_t(rs[x] - lr) < sr) & uint8_t(uint8_t(gs[x] - lg) < sg) &
                                uint8_t(uint8_t(bs[x] - lb) < sb)));
    for (int32_t x = 0; x < n; x++)
        ts[x] = rs[x] * dr + gs[x] * dg + bs[x] * db;
}

// The value from t and the between test, without a division: the rounded quotient
// floor((510 dot + len) / 2 len) from a float estimate (well within one of it) set right by
// one exact step in integers.  The double expression of separate_rgb_value gives the same: off
// a half its error is far below the 1 / 2 len that any quotient lies from a whole number, and
// on a half it rounds up for every len up to 3 x 255^2 (checked one by one).
PIXEL_LOOP_CLONES void separate_line_quotients8(const int32_t *__restrict ts, const uint8_t *__restrict betweens,
                                                uint8_t *__restrict out, int32_t n, const separate_line &line)
{
    const int32_t black_dot = line.black_dot, near_white = line.near_white;
    const int32_t len = line.len, two_len = 2 * len;
    // Computed once per run; len is nonzero here for the same reason as in the 16-bit loop.
    const float scale = 255.0f / float(len);
    for (int32_t x = 0; x < n; x++)
    {
        const int32_t t = ts[x];
        int32_t dot = black_dot - t;
        dot = dot < 0 ? 0 : dot;
        dot = dot > len ? len : dot;
        // With dot 90000 and len 120000 the estimate is 191.75, truncated to 191. The remainder is
        // 45900000 + 120000 - 240000 x 191 = 180000, which lies in 0..two_len - 1, so 191 stands.
        int32_t q = int32_t(float(dot) * scale + 0.5f);
        const int32_t rest = 510 * dot + len - two_len * q;
        // A remainder of two_len or more means q is one too small, a negative one that it is one
        // too large. The products stay in 32 bits, since 510 x 195075 is below 100 million.
        q += int32_t(rest >= two_len) - int32_t(rest < 0);
        // 255 when the pixel is nearer white, 0 when nearer black or equally far, the same tie
        // rule as dw < db in separate_rgb_value.
        const uint8_t outer = uint8_t(-int32_t(2 * t < near_white));
        const uint8_t between = betweens[x];
        out[x] = uint8_t((uint8_t(q) & between) | (outer & uint8_t(~between)));
    }
}

// n must not exceed separate_run, the size of the stack buffers. The order is fixed: the planes
// feed the terms, and the terms feed the quotients.
void separate_line_values8(const uint8_t *in, uint8_t *out, int32_t n, const separate_line &line)
{
    int32_t ts[separate_run];
    uint8_t betweens[separate_run], rs[separate_run], gs[separate_run], bs[separate_run];
    separate_line_planes(in, rs, gs, bs, n);
    separate_line_terms(rs, gs, bs, ts, betweens, n, line);
    separate_line_quotients8(ts, betweens, out, n, line);
}

// Used for an RGB 8 base with one white and one black colour. A row is cut into runs that fit the
// stack buffers: a width of 2500 gives runs of 1024, 1024 and 452 pixels.
template<typename T>
uint8_t separate_line_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const separate_job *job = static_cast<const separate_job *>(data);
    const int32_t w = job->destination->width;
    constexpr int32_t run = separate_run;
    T values[run];
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = job->base->rows[y];
        const T *s = reinterpret_cast<const T *>(job->source->rows[y]);
        T *d = reinterpret_cast<T *>(job->destination->rows[y]);
        for (int32_t x = 0; x < w; x += run)
        {
            const int32_t n = std::min(run, w - x);
            if constexpr (sizeof(T) == 1)
                separate_line_values8(in + 3 * x, values, n, job->line);
            else
                separate_line_values16(in + 3 * x, values, n, job->line);
            // The values are computed for the whole run first and merged with the source mask
            // afterwards, which keeps the combine mode out of the arithmetic loops.
            combine_mask_line(s + x, values, d + x, n, job->mode);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The general per-pixel path, for gray bases, 16-bit colour and several colours a row. 16-bit base
// samples are reduced to 8 bits first, because the sample colours and every table here are on the
// 8-bit scale.
template<typename T, uint32_t BT>
uint8_t separate_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const separate_job *job = static_cast<const separate_job *>(data);
    const int32_t w = job->destination->width;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = job->base->rows[y];
        const T *s = reinterpret_cast<const T *>(job->source->rows[y]);
        T *d = reinterpret_cast<T *>(job->destination->rows[y]);
        for (int32_t x = 0; x < w; x++)
        {
            int v = 0;
            if constexpr (BT == pixel_type_gray8)
                v = job->gray[in[x]];
            else if constexpr (BT == pixel_type_gray16)
                v = job->gray[bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(in)[x]]];
            else if constexpr (BT == pixel_type_rgb24)
                v = job->between_by_t ? separate_rgb_fast<T>(in[3 * x + 2], in[3 * x + 1], in[3 * x], job)
                                      : separate_rgb_value<T>(in[3 * x + 2], in[3 * x + 1], in[3 * x], job);
            else
            {
                const uint16_t *p = reinterpret_cast<const uint16_t *>(in) + 3 * x;
                const int r = bit_depth_16_to_8[p[2]], g = bit_depth_16_to_8[p[1]], b = bit_depth_16_to_8[p[0]];
                v = job->between_by_t ? separate_rgb_fast<T>(r, g, b, job) : separate_rgb_value<T>(r, g, b, job);
            }
            d[x] = combine_mask_sample<T>(s[x], T(v), job->mode);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The types listed here must match the check at the top of mask_separate, which passes the result
// on without testing it for nullptr.
template<typename T>
rows_callback pick_separate_rows(uint32_t base_type)
{
    switch (base_type)
    {
    case pixel_type_gray8: return separate_rows<T, pixel_type_gray8>;
    case pixel_type_gray16: return separate_rows<T, pixel_type_gray16>;
    case pixel_type_rgb24: return separate_rows<T, pixel_type_rgb24>;
    case pixel_type_rgb48: return separate_rows<T, pixel_type_rgb48>;
    default: return nullptr;
    }
}

// The order matters: sizes are read only after both buffers are known to have pixels, and the
// destination is prepared only once base and source agree. A mismatch thus returns false with the
// destination untouched.
bool is_mask_pair(const pixel_buffer *base, const pixel_buffer *source, pixel_buffer *destination)
{
    return has_pixels(base) && has_pixels(source) && base->width == source->width && base->height == source->height &&
           !prepare_mask_destination(source, destination);
}

} // namespace

// Returns true when the mask was not completed, false on success. limits runs on a scale where
// 1024 is full range: entries 0..5 are one pair per channel, 6..11 a second pair per channel, and
// both pairs go to the weight function.
bool mask_color_range(const pixel_buffer *source, pixel_buffer *destination, uint32_t base_type, int32_t colorspace,
                      const int32_t limits[12], const pixel_buffer *base, int32_t mode)
{
    if (!is_mask_pair(base, source, destination))
        return true;
    // One block for the six tables: three of 4097 bytes, then three of 65536 16-bit entries.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[405508]); // one spare byte aligns the wide tables
    if (!block)
        return true;
    const bool wide = source->type == pixel_type_gray16;
    const int cs = base_type == pixel_type_gray8 || base_type == pixel_type_gray16 ? 2 : colorspace;
    const int entries = wide ? 65536 : cs == 2 ? 256 : 4097;
    range_job job{base, source, destination, mode, {}, {}};
    uint16_t *wide_tables = reinterpret_cast<uint16_t *>(block.get() + 3 * 4097 + 1);
    int scaled[12];
    // Brings the limits to the index scale of the tables. 512 becomes 32767 for a 16-bit mask, 127
    // for 8-bit RGB or gray, and 2048 for the 4097-entry tables, where 1024 lands on the last
    // entry, 4096.
    for (int i = 0; i < 12; i++)
        scaled[i] = wide ? int(int64_t(limits[i]) * 65535 / 1024) : cs == 2 ? limits[i] * 255 / 1024 : limits[i] * 4;
    // True only if both pairs of all three channels have collapsed to single values. The test runs
    // after scaling, so limits that differ slightly can still meet: 1 and 3 both become 0 on the
    // 255 scale.
    bool degenerate = true;
    for (int k = 0; k < 3; k++)
        degenerate = degenerate && scaled[2 * k] == scaled[2 * k + 1] && scaled[6 + 2 * k] == scaled[6 + 2 * k + 1];
    // A collapsed range would otherwise accept next to nothing, so a hard band around b1 replaces
    // the feathered weight: with b1 = 100 and tolerance 1, entries 99 to 101 get full weight and
    // the rest 0.
    const int tolerance = entries == 256 ? 1 : 8;
    for (int k = 0; k < 3; k++)
    {
        // The narrow tables are always spaced 4097 bytes apart, even when only the first 256
        // entries of each are filled.
        uint8_t *t8 = block.get() + k * 4097;
        uint16_t *t16 = wide_tables + size_t(k) * 65536;
        job.t8[k] = t8, job.t16[k] = t16;
        const int b1 = scaled[2 * k], b2 = scaled[2 * k + 1], w1 = scaled[6 + 2 * k], w2 = scaled[6 + 2 * k + 1];
        for (int i = 0; i < entries; i++)
        {
            if (wide)
                t16[i] = degenerate ? (std::abs(i - b1) <= tolerance ? 65535 : 0) : get_range_weight16(i, b1, b2, w1, w2);
            else
                t8[i] = degenerate ? (std::abs(i - b1) <= tolerance ? 255 : 0) : get_range_weight(i, b1, b2, w1, w2);
        }
    }
    // The sample type must follow wide, since only that depth's tables were filled above.
    const rows_callback rows =
        wide ? pick_range_rows<uint16_t>(base_type, cs) : pick_range_rows<uint8_t>(base_type, cs);
    if (!rows)
        return true;
    // job and the table block are locals, and the rows reach them through the raw pointer passed
    // here, so neither may be released before the run is over. A nonzero result is reported as
    // failure.
    return run_rows(get_processor_count(), rows, u"Mask Range", base->width, base->height, base->height, true, true,
                    true, &job) != 0;
}

// Coordinates are rounded and then clamped, so a point outside takes the nearest edge pixel: at
// width 100, x = 140 reads column 99. With no pixels or an unlisted type the outputs are not
// written, so callers set them beforehand.
void sample_pixel_rgb8(const pixel_buffer *buffer, double x, double y, int32_t *r, int32_t *g, int32_t *b)
{
    if (!has_pixels(buffer))
        return;
    const int32_t cx = std::clamp(round_to_int(x), 0, buffer->width - 1);
    const int32_t cy = std::clamp(round_to_int(y), 0, buffer->height - 1);
    const uint8_t *row = buffer->rows[cy];
    switch (buffer->type)
    {
    case pixel_type_gray8: *r = *g = *b = row[cx]; break;
    case pixel_type_rgb24: *r = row[3 * cx + 2], *g = row[3 * cx + 1], *b = row[3 * cx]; break;
    case pixel_type_gray16: *r = *g = *b = bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(row)[cx]]; break;
    case pixel_type_rgb48:
    {
        const uint16_t *p = reinterpret_cast<const uint16_t *>(row) + 3 * cx;
        *r = bit_depth_16_to_8[p[2]], *g = bit_depth_16_to_8[p[1]], *b = bit_depth_16_to_8[p[0]];
        break;
    }
    default: break;
    }
}

// The weight falls linearly from 255 to 0 as the summed channel difference e goes from t to 2t.
// For t = 40, e = 30 gives 255, e = 60 gives 255 - 127 = 128 and e = 80 gives 0. A buffer without
// pixels is compared as black.
int get_color_match_weight(const pixel_buffer *buffer, int32_t x, int32_t y, int r, int g, int b, int t)
{
    int32_t pr = 0, pg = 0, pb = 0;
    sample_pixel_rgb8(buffer, x, y, &pr, &pg, &pb);
    const int e = std::abs(pr - r) + std::abs(pg - g) + std::abs(pb - b);
    // This test has to come first: for t = 0 it catches every e, so the division below never meets
    // a zero.
    if (e >= 2 * t)
        return 0;
    if (e < t)
        return 255;
    return 255 - (e - t) * 255 / t;
}

// The results point into colors, not to copies, so they are valid only as long as that array.
// Slots 0..7 are searched for white and 8..15 for black; best cannot stay -1, because the first
// slot of each row takes part regardless of its flag.
void find_nearest_separate_colors(int r, int g, int b, const int32_t *flags, const int32_t (*colors)[3],
                                  const int32_t **white, const int32_t **black)
{
    for (int row = 0; row < 2; row++)
    {
        int best = -1;
        int64_t best_distance = 0;
        for (int i = 8 * row; i < 8 * row + 8; i++)
        {
            if (!takes_part(flags, i))
                continue;
            const int dr = r - colors[i][0], dg = g - colors[i][1], db = b - colors[i][2];
            const int64_t distance = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
            if (best < 0 || distance < best_distance)
                best = i, best_distance = distance;
        }
        (row == 0 ? *white : *black) = colors[best];
    }
}

// The gray counterpart: distance is measured between luminances, and the luminance of the winner
// is returned rather than its colour. On a tie the lower slot wins.
void find_nearest_separate_lumas(int v, const int32_t *flags, const int32_t (*colors)[3], int *white, int *black)
{
    for (int row = 0; row < 2; row++)
    {
        int best = -1, best_distance = 0, luma = 0;
        for (int i = 8 * row; i < 8 * row + 8; i++)
        {
            if (!takes_part(flags, i))
                continue;
            const int l = get_luma8(colors[i][0], colors[i][1], colors[i][2]);
            if (best < 0 || std::abs(v - l) < best_distance)
                best = i, best_distance = std::abs(v - l), luma = l;
        }
        (row == 0 ? *white : *black) = luma;
    }
}

// Names the branch that the 8-bit separate_rgb_value takes: 3 for equal colours (128), 0 for a
// graded value, 1 for nearer white (255), 2 for nearer black or a tie (0). Change the two
// together.
int classify_separate_color(const int p[3], const int w[3], const int b[3])
{
    if (w[0] == b[0] && w[1] == b[1] && w[2] == b[2])
        return 3;
    bool between = true;
    for (int c = 0; c < 3; c++)
        between = between && ((w[c] < p[c] && p[c] < b[c]) || (b[c] < p[c] && p[c] < w[c]));
    if (between)
        return 0;
    int64_t dw = 0, db = 0;
    for (int c = 0; c < 3; c++)
        dw += int64_t(p[c] - w[c]) * (p[c] - w[c]), db += int64_t(p[c] - b[c]) * (p[c] - b[c]);
    return dw < db ? 1 : 2;
}

bool mask_separate(const pixel_buffer *base, const pixel_buffer *source, pixel_buffer *destination,
                   const int32_t flags[16], const int32_t colors[16][3], int32_t mode)
{
    // Checked before the destination is prepared, so an unsupported base leaves it alone.
    if (!has_pixels(base) || (base->type != pixel_type_gray8 && base->type != pixel_type_rgb24 &&
                              base->type != pixel_type_gray16 && base->type != pixel_type_rgb48))
        return true;
    if (!is_mask_pair(base, source, destination))
        return true;
    const bool wide = source->type == pixel_type_gray16;
    separate_job job{base, source, destination, mode, flags, colors, {}, {}, {}, 0, 0};
    // Packs the colours that are on to the front of each row, in slot order, so the pixel loops
    // need no flag test and ties still go to the lower slot.
    for (int i = 0; i < 16; i++)
        if (takes_part(flags, i))
        {
            int32_t *to = i < 8 ? job.white[job.white_count++] : job.black[job.black_count++];
            to[0] = colors[i][0], to[1] = colors[i][1], to[2] = colors[i][2];
        }
    // Gray bases are answered entirely from this table. With luminances 200 for white and 0 for
    // black, level 150 gives 49151 at 16 bits and 191 at 8 bits; the 8-bit integer division
    // truncates where the 16-bit one rounds.
    for (int v = 0; v < 256; v++)
    {
        int lw = 0, lb = 0;
        find_nearest_separate_lumas(v, flags, colors, &lw, &lb);
        if (wide)
            job.gray[v] = uint16_t(lw == lb ? (v >= lw ? 65535 : 0)
                                            : clamp_u16(round_to_int(double(lb - v) * 65535 / (lb - lw))));
        else
            job.gray[v] = uint16_t(lw == lb ? 128 : clamp_u8((v - lb) * 255 / (lw - lb)));
    }
    // Declared outside the branch below because job keeps pointers into it until run_rows has
    // returned.
    std::vector<uint16_t> by_t;
    bool one_line = false;
    if (job.white_count == 1 && job.black_count == 1)
    {
        const int32_t *pw = job.white[0], *pb = job.black[0];
        int32_t len = 0, reach = 0, t_max = 0, black_dot = 0, pw2 = 0, pb2 = 0;
        for (int c = 0; c < 3; c++)
        {
            const int32_t d = pb[c] - pw[c];
            job.direction[c] = d;
            len += d * d, black_dot += pb[c] * d, pw2 += pw[c] * pw[c], pb2 += pb[c] * pb[c];
            // Each channel adds its extreme at 0 or 255, depending on the sign of d. With d = -200
            // in all three, t runs from -153000 to 0, so reach is 153001; it can never exceed
            // 195076.
            job.t_min += std::min(0, 255 * d), t_max += std::max(0, 255 * d);
            for (int v = 0; v < 256; v++)
                job.inside[c][v] = uint8_t((pw[c] < v && v < pb[c]) || (pb[c] < v && v < pw[c]));
        }
        reach = t_max - job.t_min + 1;
        // Equal colours keep the search: the 16-bit answer then goes by luminance, not by t.
        // RGB 8 bases take the line's arithmetic instead of the tables.
        one_line = len != 0;
        if (one_line && base->type != pixel_type_rgb24)
        {
            // One block holds two tables of reach entries: the graded values first, the
            // nearer-colour values after them.
            by_t.resize(size_t(2 * reach));
            for (int32_t i = 0; i < reach; i++)
            {
                const int32_t t = job.t_min + i, dot = black_dot - t;
                by_t[size_t(i)] = uint16_t(wide ? clamp_u16(round_to_int(double(dot) * 65535 / len))
                                                : round_to_int(std::clamp(double(dot) / len, 0.0, 1.0) * 255));
                // |p - white|^2 < |p - black|^2 loses its |p|^2 on both sides and leaves 2t < pb2
                // - pw2, so this choice also depends on t alone.
                by_t[size_t(reach + i)] = uint16_t(2 * t + pw2 - pb2 < 0 ? 255 : 0);
            }
            // Taken after the resize, which may move the storage. A non-null between_by_t is also
            // what switches separate_rows to the lookup.
            job.between_by_t = by_t.data(), job.outside_by_t = by_t.data() + reach;
        }
    }
    rows_callback rows = wide ? pick_separate_rows<uint16_t>(base->type) : pick_separate_rows<uint8_t>(base->type);
    // Replaces the callback picked above and fills job.line, which no other path reads.
    if (one_line && base->type == pixel_type_rgb24)
    {
        const int32_t *pw = job.white[0], *pb = job.black[0];
        separate_line &l = job.line;
        l.black_dot = l.len = 0;
        int32_t pw2 = 0, pb2 = 0;
        for (int c = 0; c < 3; c++)
        {
            l.direction[c] = job.direction[c];
            l.black_dot += pb[c] * job.direction[c], l.len += job.direction[c] * job.direction[c];
            pw2 += pw[c] * pw[c], pb2 += pb[c] * pb[c];
            l.low[c] = std::min(pw[c], pb[c]), l.high[c] = std::max(pw[c], pb[c]);
        }
        // The same inequality as in the outside table, with the constant moved to the right: 2t
        // below this value means nearer white.
        l.near_white = pb2 - pw2;
        rows = wide ? separate_line_rows<uint16_t> : separate_line_rows<uint8_t>;
    }
    return run_rows(get_processor_count(), rows, u"Mask Separate", base->width, base->height, base->height, true, true,
                    true, &job) != 0;
}

// If the engine reports failure, the source is copied, so the step leaves the mask as it was.
// Without base pixels neither the engine nor the copy runs.
void replay_color_range(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                        pixel_buffer *destination)
{
    const mask_range_params &p = op->params.range;
    if (state->base_pixels && mask_color_range(source, destination, state->base_pixels->type, p.colorspace, p.limits,
                                               state->base_pixels, op->combine_mode))
        copy_pixel_buffer(source, destination);
}

void replay_separate(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                     pixel_buffer *destination)
{
    const separate_settings &p = op->params.separate;
    // Here the base comes first, whereas mask_color_range takes the source first; both are const
    // pixel_buffer pointers, so the compiler would accept a swap. p.off supplies the flags, where
    // nonzero switches a colour off.
    if (state->base_pixels && mask_separate(state->base_pixels, source, destination, p.off, p.rgb, op->combine_mode))
        copy_pixel_buffer(source, destination);
}
