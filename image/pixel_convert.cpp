/*
 * Converts pixel buffers between bit depths and channel layouts, and copies, extracts, inverts and
 * compares them. An operation on pixels checks its arguments, prepares its output, puts pointers
 * and ranges into a job struct on its stack and hands that with a row callback to run_image_rows,
 * which calls back with inclusive row ranges. The depth and layout conversions share
 * run_conversion, steered by a table entry that names the types, the profile to attach, the lcms
 * formats and the plain row kernel. Operations that can fail return true on failure, while the
 * equality test returns true for equal.
 */
#include "image/pixel_convert.h"

#include "image/bit_depth.h"
#include "image/pixel_loop_clones.h"
#include "image/bit_rows.h"
#include "image/dither.h"
#include "image/output_buffers.h"
#include "image/pixel_color.h"
#include "image/pixel_messages.h"
#include "image/pixel_read8.h"
#include "image/row_jobs.h"
#include "image/row_runs.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{

// Bilevel and float types count neither as RGB here nor as gray in is_gray_type, so the profile
// choices below treat them as a kind of their own.
bool is_rgb_type(uint32_t type)
{
    return type == pixel_type_rgb24 || type == pixel_type_rgb48;
}
bool is_gray_type(uint32_t type)
{
    return type == pixel_type_gray8 || type == pixel_type_gray16;
}

// ---- row kernels of the plain conversions -------------------------------------------------

struct convert_job;
using convert_kernel = void (*)(const uint8_t *src, uint8_t *dst, int32_t width, const convert_job *job, int32_t y);

// One conversion as its rows see it. It lives on the stack of run_conversion, is complete before
// run_image_rows starts and is not changed by the rows, so row ranges can share it without a lock.
struct convert_job
{
    const pixel_buffer *source;
    pixel_buffer *destination;
    convert_kernel kernel;
    cmsHTRANSFORM transform; // null: plain rule
    // One seed for the whole image, passed to the two widening kernels together with the row
    // number; it stays 0 for the other kernels.
    uint32_t dither_seed;
    int32_t used_bytes; // of each output row; the rest is cleared
};

void bilevel_to_rgb24(const uint8_t *src, uint8_t *dst, int32_t w, const convert_job *, int32_t)
{
    for (int32_t x = 0; x < w; x++)
    {
        // A set bit becomes 255 in all three channels, a clear bit 0.
        uint8_t v = get_bit(src, x) ? 255 : 0;
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
    }
}

void bilevel_to_gray8(const uint8_t *src, uint8_t *dst, int32_t w, const convert_job *, int32_t)
{
    for (int32_t x = 0; x < w; x++)
        dst[x] = get_bit(src, x) ? 255 : 0;
}

void rgb48_to_rgb24(const uint8_t *src, uint8_t *__restrict dst, int32_t w, const convert_job *, int32_t)
{
    auto *s = reinterpret_cast<const uint16_t *>(src);
    int32_t n = 3 * w;
    for (int32_t i = 0; i < n; i++)
        dst[i] = narrow_16_to_8(s[i]);
}

// Plain mean of the three channels, taken at 16 bits and narrowed last, so that just one step
// drops the low bits. The sum reaches 3 * 65535 = 196605, which needs the 32-bit type.
void rgb48_to_gray8(const uint8_t *src, uint8_t *__restrict dst, int32_t w, const convert_job *, int32_t)
{
    auto *s = reinterpret_cast<const uint16_t *>(src);
    for (int32_t x = 0; x < w; x++)
        dst[x] = narrow_16_to_8((uint32_t(s[3 * x]) + s[3 * x + 1] + s[3 * x + 2]) / 3);
}

// The count passed on is in samples, not pixels: three for each pixel.
void rgb24_to_rgb48(const uint8_t *src, uint8_t *dst, int32_t w, const convert_job *job, int32_t y)
{
    widen_row_dithered(src, reinterpret_cast<uint16_t *>(dst), size_t(3) * size_t(w), job->dither_seed, y);
}

// The factor 257 maps 255 to 65535, and the division comes last to keep the fraction that 8 bits
// would lose. Blue 10, green 20, red 31 give 257 * 61 / 3 = 5225, whereas dividing first would
// give 257 * 20 = 5140.
void rgb24_to_gray16(const uint8_t *__restrict src, uint8_t *dst, int32_t w, const convert_job *, int32_t)
{
    auto *d = reinterpret_cast<uint16_t *>(dst);
    for (int32_t x = 0; x < w; x++)
        d[x] = uint16_t((257u * src[3 * x] + 257u * src[3 * x + 1] + 257u * src[3 * x + 2]) / 3);
}

// (b + g + r) / 3 by a multiply: exact for every sum up to 765.
inline uint8_t third_of_sum(uint32_t sum)
{
    // 43691 is 2^17 / 3 rounded up, so the product is too large by sum / 3 in units of 2^-17, at
    // most 255 / 131072. That is less than the third that separates a quotient from the next whole
    // number, so the shift still rounds down correctly: 764 gives 254 and 765 gives 255.
    return uint8_t((sum * 43691u) >> 17);
}

#if defined(__x86_64__)
// Sixteen pixels a step: byte shuffles gather the blue, green and red bytes of 48 bytes into
// three vectors, so that the sum and the division by three run sixteen wide.  Returns the
// number of pixels done.
__attribute__((target("ssse3"))) int32_t rgb24_to_gray8_ssse3(const uint8_t *__restrict src, uint8_t *__restrict dst,
                                                              int32_t w)
{
    // The nine masks are built once, on the first call. Each is 16 bytes long and the array starts
    // on a 16-byte boundary, as the aligned load below requires.
    alignas(16) static const auto masks = []
    {
        std::array<std::array<std::array<int8_t, 16>, 3>, 3> m{}; // [channel][input vector][lane]
        for (int c = 0; c < 3; c++)
            for (int v = 0; v < 3; v++)
                for (int i = 0; i < 16; i++)
                {
                    // Channel c of pixel i is byte 3 * i + c of the 48, and this is its place
                    // within input vector v. Green of pixel 5 is byte 16: lane 0 of vector 1, and
                    // out of range for the other two. Out of range becomes -128, whose high bit
                    // makes the shuffle write zero, so the three results can simply be ORed.
                    int at = 3 * i + c - 16 * v;
                    m[size_t(c)][size_t(v)][size_t(i)] = at >= 0 && at < 16 ? int8_t(at) : int8_t(-128);
                }
        return m;
    }();
    const __m128i zero = _mm_setzero_si128();
    // As a signed lane this constant is negative; the unsigned high multiply below reads it as
    // 43691 again. That multiply already shifts by 16, so one more shift makes 17: a sum of 61
    // gives 2665151, then 40, then 20.
    const __m128i third = _mm_set1_epi16(int16_t(43691u));
    int32_t x = 0;
    // A step reads exactly 48 bytes and writes 16, so the loop must stop when fewer than 16 pixels
    // remain or it would run past the row. The caller does the rest.
    for (; x + 16 <= w; x += 16)
    {
        const uint8_t *s = src + 3 * x;
        __m128i in[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 32))};
        __m128i low = zero, high = zero;
        for (int c = 0; c < 3; c++)
        {
            __m128i channel = zero;
            for (int v = 0; v < 3; v++)
                channel =
                    _mm_or_si128(channel, _mm_shuffle_epi8(in[v], _mm_load_si128(reinterpret_cast<const __m128i *>(
                                                                      masks[size_t(c)][size_t(v)].data()))));
            // Widened to 16 bits before adding, as three bytes can sum to 765.
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(channel, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(channel, zero));
        }
        // (sum * 43691) >> 17, as third_of_sum.
        low = _mm_srli_epi16(_mm_mulhi_epu16(low, third), 1);
        high = _mm_srli_epi16(_mm_mulhi_epu16(high, third), 1);
        // The quotients are at most 255, so the saturating pack leaves them unchanged, and low
        // before high keeps the pixels in order.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_packus_epi16(low, high));
    }
    return x;
}
#endif

// The vector part and the scalar loop follow the same formula, so a row comes out the same on
// every processor. With SSSE3 a row of 35 pixels has 32 done in two steps and the last three here;
// without it x stays 0 and the loop does the whole row.
void rgb24_to_gray8(const uint8_t *__restrict src, uint8_t *__restrict dst, int32_t w, const convert_job *, int32_t)
{
    int32_t x = 0;
#if defined(__x86_64__)
    static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
    if (has_ssse3)
        x = rgb24_to_gray8_ssse3(src, dst, w);
#endif
    for (; x < w; x++)
        dst[x] = third_of_sum(uint32_t(src[3 * x]) + src[3 * x + 1] + src[3 * x + 2]);
}

void gray16_to_rgb48(const uint8_t *src, uint8_t *dst, int32_t w, const convert_job *, int32_t)
{
    auto *s = reinterpret_cast<const uint16_t *>(src);
    auto *d = reinterpret_cast<uint16_t *>(dst);
    for (int32_t x = 0; x < w; x++)
        d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
}

void gray16_to_rgb24(const uint8_t *src, uint8_t *__restrict dst, int32_t w, const convert_job *, int32_t)
{
    auto *s = reinterpret_cast<const uint16_t *>(src);
    for (int32_t x = 0; x < w; x++)
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = narrow_16_to_8(s[x]);
}

// Maps 0..65535 onto 0..1, both ends exact.
void gray16_to_float(const uint8_t *src, uint8_t *dst, int32_t w, const convert_job *, int32_t)
{
    auto *s = reinterpret_cast<const uint16_t *>(src);
    auto *d = reinterpret_cast<float *>(dst);
    for (int32_t x = 0; x < w; x++)
        d[x] = float(s[x]) / 65535.0f;
}

void gray16_to_gray8(const uint8_t *src, uint8_t *__restrict dst, int32_t w, const convert_job *, int32_t)
{
    auto *s = reinterpret_cast<const uint16_t *>(src);
    for (int32_t x = 0; x < w; x++)
        dst[x] = narrow_16_to_8(s[x]);
}

PIXEL_LOOP_CLONES void gray8_to_rgb24(const uint8_t *__restrict src, uint8_t *__restrict dst, int32_t w,
                                      const convert_job *, int32_t)
{
    for (int32_t x = 0; x < w; x++)
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
}

void gray8_to_gray16(const uint8_t *src, uint8_t *dst, int32_t w, const convert_job *job, int32_t y)
{
    widen_row_dithered(src, reinterpret_cast<uint16_t *>(dst), size_t(w), job->dither_seed, y);
}

// Maps 0..255 onto 0..1; 51 becomes 0.2.
void gray8_to_float(const uint8_t *__restrict src, uint8_t *dst, int32_t w, const convert_job *, int32_t)
{
    auto *d = reinterpret_cast<float *>(dst);
    for (int32_t x = 0; x < w; x++)
        d[x] = float(src[x]) / 255.0f;
}

// Row callback of run_conversion; last is included. The return value 0 means success, and
// run_conversion reports any other result as failure.
uint8_t convert_rows(int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<convert_job *>(data);
    int32_t w = job->source->width;
    for (int32_t y = first; y <= last; y++)
    {
        // The transform replaces the kernel for the whole image, never for single rows. Its count
        // is in pixels, since the lcms format already states channels and depth.
        if (job->transform)
            cmsDoTransform(job->transform, job->source->rows[y], job->destination->rows[y], cmsUInt32Number(w));
        else
            job->kernel(job->source->rows[y], job->destination->rows[y], w, job, y);
        // The rows may hold old bytes (see run_conversion): clear the spare ones.
        std::memset(job->destination->rows[y] + job->used_bytes, 0,
                    size_t(job->destination->row_bytes - job->used_bytes));
    }
    return 0;
}

// ---- the conversion table -----------------------------------------------------------------

enum class profile_rule
{
    // Keeps the source's profile, used where the channel layout stays the same and the numbers
    // keep their meaning, as from gray8 to gray16.
    source,
    working_rgb,
    working_gray
};

// One line of the conversion table. The kernel must read rows of type from and write rows of type
// to; run_conversion checks the source against from, but nothing checks that the kernel fits.
struct conversion
{
    uint32_t from;
    uint32_t to;
    profile_rule profile;
    cmsUInt32Number in_format; // 0: never colour-managed
    cmsUInt32Number out_format;
    convert_kernel kernel;
};

// Gives the output the profile its numbers will be in. The working profile falls back to the
// built-in one when none is set; without either, an empty profile is passed on. True on failure.
bool attach_profile(const pixel_buffer *source, pixel_buffer *destination, profile_rule rule)
{
    if (rule == profile_rule::source)
        return set_pixel_buffer_profile(destination, source->profile, source->profile_size);
    bool rgb = rule == profile_rule::working_rgb;
    profile_view p = get_working_profile(rgb);
    if (!p.bytes || p.size <= 0)
        p = get_default_profile(rgb);
    return set_pixel_buffer_profile(destination, p.bytes, p.size);
}

// Builds the lcms transform from the source's profile to the one already attached to the
// destination. A null result is no error: convert_rows then uses the plain kernel.
cmsHTRANSFORM make_transform(const pixel_buffer *source, const pixel_buffer *destination, const conversion &c)
{
    profile_view in{source->profile, source->profile_size};
    // A source without a profile is read as the built-in RGB or gray one, by its type.
    if (!in.bytes || in.size <= 0)
        in = get_default_profile(is_rgb_type(source->type));
    cmsHPROFILE in_profile = in.bytes ? cmsOpenProfileFromMem(in.bytes, cmsUInt32Number(in.size)) : nullptr;
    cmsHPROFILE out_profile = nullptr;
    // An RGB output without a profile is taken as sRGB. A gray output without one gets no
    // transform.
    if (destination->profile && destination->profile_size > 0)
        out_profile = cmsOpenProfileFromMem(destination->profile, cmsUInt32Number(destination->profile_size));
    else if (is_rgb_type(destination->type))
        out_profile = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = nullptr;
    // NOCACHE turns off the last-pixel cache that lcms keeps inside a transform, so that one
    // transform can serve several threads when row ranges run in parallel.
    if (in_profile && out_profile)
        t = cmsCreateTransform(in_profile, c.in_format, out_profile, c.out_format, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    // The transform keeps what it needs; the profiles can go at once.
    if (in_profile)
        cmsCloseProfile(in_profile);
    if (out_profile)
        cmsCloseProfile(out_profile);
    return t;
}

// Common path of the conversions: check, allocate, attach profile and tags, choose transform or
// kernel, run the rows. A wrong source type, missing rows or an empty size frees the destination
// and returns true, so no earlier picture is left in it to be taken for the result.
bool run_conversion(const pixel_buffer *source, pixel_buffer *destination, const conversion &c)
{
    if (source->type != c.from || !source->rows || source->width <= 0 || source->height <= 0)
    {
        free_pixel_buffer(destination);
        return true;
    }
    // Every kernel writes whole bytes of every pixel except the bilevel ones, which set bits.
    bool whole_bytes = c.to != pixel_type_bilevel;
    if (whole_bytes
            ? alloc_pixel_buffer_for_overwrite(destination, c.to, source->width, source->height, source->resolution)
            : alloc_pixel_buffer(destination, c.to, source->width, source->height, source->resolution))
        return true;
    // This must come before make_transform, which opens the profile attached to the destination
    // here.
    if (attach_profile(source, destination, c.profile) || copy_metadata_tags(destination, source->tags))
        return true;
    // For whole-byte outputs this is where the pixels end: 5 pixels of 3 bytes use 15, and
    // convert_rows clears from there to row_bytes. For a bilevel output it equals row_bytes, so
    // nothing is cleared.
    int32_t used_bytes = whole_bytes ? source->width * get_pixel_size(c.to) : destination->row_bytes;
    convert_job job{source, destination, c.kernel, nullptr, 0, used_bytes};
    if (c.in_format && is_pixel_color_managed())
        job.transform = make_transform(source, destination, c);
    // Drawn before the rows start, so that all row ranges work with the same seed. Both kernels
    // belong to entries without lcms formats, so a transform never takes their place.
    if (c.kernel == rgb24_to_rgb48 || c.kernel == gray8_to_gray16)
        job.dither_seed = draw_dither_seed();
    uint8_t result = run_image_rows(source->height, convert_rows, &job);
    // Deleted only after run_image_rows has returned, as the rows use it until then.
    if (job.transform)
        cmsDeleteTransform(job.transform);
    return result != 0;
}

// The leading numbers are the pixel types from and to: 1 bilevel, 2 gray8, 3 rgb24, 4 gray16, 5
// rgb48, 6 float. Entries with formats 0 start from bilevel or keep the channel layout. Those that
// cross between RGB and gray carry lcms formats and attach a working profile.
constexpr conversion conv_bilevel_to_rgb24{1, 3, profile_rule::working_rgb, 0, 0, bilevel_to_rgb24};
constexpr conversion conv_bilevel_to_gray8{1, 2, profile_rule::working_gray, 0, 0, bilevel_to_gray8};
constexpr conversion conv_rgb48_to_rgb24{5, 3, profile_rule::source, 0, 0, rgb48_to_rgb24};
// The formats are BGR because pixels are stored blue first; RGB formats here would swap red and
// blue in managed conversions.
constexpr conversion conv_rgb48_to_gray8{5, 2, profile_rule::working_gray, TYPE_BGR_16, TYPE_GRAY_8, rgb48_to_gray8};
constexpr conversion conv_rgb24_to_rgb48{3, 5, profile_rule::source, 0, 0, rgb24_to_rgb48};
constexpr conversion conv_rgb24_to_gray16{3, 4, profile_rule::working_gray, TYPE_BGR_8, TYPE_GRAY_16, rgb24_to_gray16};
constexpr conversion conv_rgb24_to_gray8{3, 2, profile_rule::working_gray, TYPE_BGR_8, TYPE_GRAY_8, rgb24_to_gray8};
constexpr conversion conv_gray16_to_rgb48{4, 5, profile_rule::working_rgb, TYPE_GRAY_16, TYPE_BGR_16, gray16_to_rgb48};
constexpr conversion conv_gray16_to_rgb24{4, 3, profile_rule::working_rgb, TYPE_GRAY_16, TYPE_BGR_8, gray16_to_rgb24};
constexpr conversion conv_gray16_to_float{4, 6, profile_rule::source, 0, 0, gray16_to_float};
constexpr conversion conv_gray16_to_gray8{4, 2, profile_rule::source, 0, 0, gray16_to_gray8};
constexpr conversion conv_gray8_to_rgb24{2, 3, profile_rule::working_rgb, TYPE_GRAY_8, TYPE_BGR_8, gray8_to_rgb24};
constexpr conversion conv_gray8_to_gray16{2, 4, profile_rule::source, 0, 0, gray8_to_gray16};
constexpr conversion conv_gray8_to_float{2, 6, profile_rule::source, 0, 0, gray8_to_float};

// ---- rectangles, inversion, equality -------------------------------------------------------

struct rect_job
{
    const pixel_buffer *source;
    pixel_buffer *destination;
    // Inclusive columns and the first row, already clamped to both buffers by copy_image_rect;
    // copy_rect_rows checks nothing itself.
    int32_t x0, x1, y0;
};

uint8_t copy_rect_rows(int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<rect_job *>(data);
    uint32_t type = job->source->type;
    int32_t n = job->x1 - job->x0 + 1;
    for (int32_t i = first; i <= last; i++)
    {
        // The job's rows count from 0, so the top of the rectangle is added. Source and
        // destination use the same coordinates.
        int32_t y = job->y0 + i;
        const uint8_t *s = job->source->rows[y];
        uint8_t *d = job->destination->rows[y];
        if (type == pixel_type_bilevel)
        {
            // Copied bit by bit, as the rectangle may start or end inside a byte whose other bits
            // belong to pixels that must stay.
            for (int32_t x = job->x0; x <= job->x1; x++)
                put_bit(d, x, get_bit(s, x));
        }
        else
        {
            size_t size = size_t(get_pixel_size(type));
            std::memcpy(d + size * size_t(job->x0), s + size * size_t(job->x0), size * size_t(n));
        }
    }
    return 0;
}

struct invert_job
{
    const pixel_buffer *source;
    pixel_buffer *destination;
};

// The inversions of a run of samples, built for each processor width.
PIXEL_LOOP_CLONES void invert_bytes(const uint8_t *__restrict in, uint8_t *__restrict out, size_t n)
{
    for (size_t i = 0; i < n; i++)
        out[i] = uint8_t(255 - in[i]);
}

// Works on whole 16-bit samples: 1000 becomes 64535.
PIXEL_LOOP_CLONES void invert_words(const uint16_t *__restrict in, uint16_t *__restrict out, size_t n)
{
    for (size_t i = 0; i < n; i++)
        out[i] = uint16_t(65535 - in[i]);
}

uint8_t invert_rows(int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<invert_job *>(data);
    const pixel_buffer *s = job->source;
    const size_t w = size_t(s->width);
    switch (s->type)
    {
    case pixel_type_bilevel: // ~v is 255 - v
    case pixel_type_gray8:
    case pixel_type_rgb24:
    {
        // Bytes to invert in each row. Bilevel rows go by row_bytes, eight pixels to a byte, the
        // others by samples.
        const size_t n = s->type == pixel_type_bilevel ? size_t(s->row_bytes) : s->type == pixel_type_gray8 ? w : 3 * w;
        for_each_row_run(s, job->destination, first, last, n,
                         [](const uint8_t *in, uint8_t *out, size_t bytes) { invert_bytes(in, out, bytes); });
        break;
    }
    case pixel_type_gray16:
    case pixel_type_rgb48:
        // The run length is given in bytes, two for each sample, so the callback halves it to get
        // the number of words.
        for_each_row_run(
            s, job->destination, first, last, 2 * (s->type == pixel_type_gray16 ? w : 3 * w),
            [](const uint8_t *in, uint8_t *out, size_t bytes)
            { invert_words(reinterpret_cast<const uint16_t *>(in), reinterpret_cast<uint16_t *>(out), bytes / 2); });
        break;
    // Float rows are zero; the output may be a block freed lately, so they are cleared.
    default:
        for (int32_t y = first; y <= last; y++)
            std::memset(job->destination->rows[y], 0, size_t(s->row_bytes));
        break;
    }
    return 0;
}

struct equal_job
{
    const pixel_buffer *a;
    const pixel_buffer *b;
    // Set by the first range that finds a difference and polled by the others so that they can
    // stop early. Relaxed order is enough, as the flag publishes no other data.
    std::atomic<bool> differ;
};

uint8_t compare_rows(int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<equal_job *>(data);
    // The whole row is compared, including bytes past the last pixel, so old bytes left there
    // would make equal pictures differ. One length serves both buffers because type and width were
    // found equal before.
    size_t n = size_t(job->a->row_bytes);
    for (int32_t y = first; y <= last; y++)
    {
        if (job->differ.load(std::memory_order_relaxed))
            return 0;
        if (std::memcmp(job->a->rows[y], job->b->rows[y], n) != 0)
        {
            // A difference is a result, not a failure, so the callback still returns 0.
            job->differ.store(true, std::memory_order_relaxed);
            return 0;
        }
    }
    return 0;
}

struct extract8_job
{
    const pixel_buffer *source;
    const pixel_buffer *mask;
    pixel_buffer *output;
    pixel_buffer *mask_output; // null when none
    // Source position of the output's top left pixel; it may be negative or past the source. The
    // mask is read at the same position.
    int32_t x0, y0;
};

// Columns from..to-1 of an output row of w pixels fall inside the source (none when the row does
// not); the rest is set black, as the output may hold old bytes.
struct extract8_span
{
    int32_t from, to;
};

// Takes the source or the mask as s, since their sizes may differ. With x0 = -3, a width of 10 and
// w = 20, from is 3 and to is 13, so columns 3..12 receive source columns 0..9.
extract8_span get_extract8_span(const extract8_job *job, const pixel_buffer *s, int32_t i, int32_t w)
{
    const int32_t y = job->y0 + i;
    if (y < 0 || y >= s->height)
        return {0, 0};
    // Computed in 64 bits, as negating the smallest 32-bit x0 would overflow.
    const int32_t from = int32_t(std::clamp<int64_t>(-int64_t(job->x0), 0, w));
    // With from as the lower limit, to can't fall below it, so a rectangle beside the source gives
    // an empty span and no negative lengths.
    return {from, int32_t(std::clamp<int64_t>(int64_t(s->width) - job->x0, from, w))};
}

// Clears columns 0..from-1 and to..w-1. The empty span {0, 0} clears the whole row.
void clear_outside_span(uint8_t *out, int32_t w, extract8_span span, int channels)
{
    std::memset(out, 0, size_t(span.from) * size_t(channels));
    std::memset(out + size_t(span.to) * size_t(channels), 0, size_t(w - span.to) * size_t(channels));
}

// The type is a template parameter, so the choice is made once for each row and not for each
// pixel. The channel count must match the output type chosen in extract_rect8.
template<uint32_t type>
void extract8_row(const extract8_job *job, int32_t i)
{
    const pixel_buffer *s = job->source;
    constexpr int channels = samples8_of<type>;
    const int32_t w = job->output->width;
    const extract8_span span = get_extract8_span(job, s, i, w);
    uint8_t *out = job->output->rows[i];
    clear_outside_span(out, w, span, channels);
    // The source row is looked up inside the loop, so an empty span never indexes rows with a y
    // outside the image.
    for (int32_t j = span.from; j < span.to; j++)
        read_pixel8<type>(s->rows[job->y0 + i], job->x0 + j, out + channels * j);
}

uint8_t extract8_rows(int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<extract8_job *>(data);
    for (int32_t i = first; i <= last; i++)
    {
        switch (job->source->type)
        {
        case pixel_type_bilevel: extract8_row<pixel_type_bilevel>(job, i); break;
        case pixel_type_gray8: extract8_row<pixel_type_gray8>(job, i); break;
        case pixel_type_rgb24: extract8_row<pixel_type_rgb24>(job, i); break;
        case pixel_type_gray16: extract8_row<pixel_type_gray16>(job, i); break;
        case pixel_type_rgb48: extract8_row<pixel_type_rgb48>(job, i); break;
        default: break;
        }
        if (!job->mask_output)
            continue;
        const pixel_buffer *m = job->mask;
        const int32_t w = job->mask_output->width;
        extract8_span span = get_extract8_span(job, m, i, w);
        if (m->type != pixel_type_gray8 && m->type != pixel_type_gray16)
            span = {0, 0}; // other masks read as black
        uint8_t *out = job->mask_output->rows[i];
        clear_outside_span(out, w, span, 1);
        // The row pointer is fetched only for a non-empty span, as y0 + i may lie outside the
        // mask.
        const uint8_t *row = span.from < span.to ? m->rows[job->y0 + i] : nullptr;
        if (m->type == pixel_type_gray8)
        {
            for (int32_t j = span.from; j < span.to; j++)
                read_pixel8<pixel_type_gray8>(row, job->x0 + j, out + j);
        }
        else if (m->type == pixel_type_gray16)
        {
            for (int32_t j = span.from; j < span.to; j++)
                read_pixel8<pixel_type_gray16>(row, job->x0 + j, out + j);
        }
    }
    return 0;
}

} // namespace

// Copies the rectangle to the same place in an existing destination, corners included and in
// either order. A type mismatch is a failure; missing rows, an unknown type or a rectangle outside
// the buffers copies nothing and returns false.
bool copy_image_rect(const pixel_buffer *source, pixel_buffer *destination, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1)
{
    if (destination->type != source->type)
    {
        report_pixel_error(u"Internal error: copy_image_rect type mismatch");
        return true;
    }
    if (source->type < pixel_type_bilevel || source->type > pixel_type_float_rgb || !source->rows || !destination->rows)
        return false;
    // Sorted before clamping, otherwise a rectangle given backwards would look empty below.
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    // Clamped to both buffers, so a smaller destination is never written past its end.
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    // With a source 100 wide and a destination 80 wide, columns 70..120 become 70..79.
    x1 = std::min({x1, source->width - 1, destination->width - 1});
    y1 = std::min({y1, source->height - 1, destination->height - 1});
    if (x0 > x1 || y0 > y1)
        return false;
    rect_job job{source, destination, x0, x1, y0};
    return run_image_rows(y1 - y0 + 1, copy_rect_rows, &job) != 0;
}

namespace
{

// The source's profile for an output of the same kind, else the working profile of the output's.
profile_view profile_for_output(const pixel_buffer *source, uint32_t type)
{
    // Other pairs, such as bilevel to gray8, can't reuse the source's profile, as its numbers
    // describe another kind of channel.
    if ((is_rgb_type(source->type) && is_rgb_type(type)) || (is_gray_type(source->type) && is_gray_type(type)))
        return {source->profile, source->profile_size};
    return get_working_profile(is_rgb_type(type));
}

} // namespace

// Allocates through alloc_pixel_buffer and then attaches profile and tags one by one; the first
// failure ends the chain with true.
bool alloc_pixel_buffer_sized_like(const pixel_buffer *source, int32_t width, int32_t height, pixel_buffer *destination,
                                   uint32_t type)
{
    if (alloc_pixel_buffer(destination, type, width, height, source->resolution))
        return true;
    const profile_view p = profile_for_output(source, type);
    return set_pixel_buffer_profile(destination, p.bytes, p.size) || copy_metadata_tags(destination, source->tags);
}

bool alloc_output_like_of_type(const pixel_buffer *source, pixel_buffer *destination, uint32_t type)
{
    return alloc_output_sized_like(source, source->width, source->height, destination, type);
}

// Same profile choice as alloc_pixel_buffer_sized_like, but the rows may hold old bytes: a caller
// must write every byte it later relies on.
bool alloc_output_sized_like(const pixel_buffer *source, int32_t width, int32_t height, pixel_buffer *destination,
                             uint32_t type)
{
    const profile_view p = profile_for_output(source, type);
    return alloc_pixel_buffer_with_profile_for_overwrite(destination, type, width, height, source->resolution, p.bytes,
                                                         p.size, source->tags);
}

bool alloc_pixel_buffer_like(const pixel_buffer *source, pixel_buffer *destination, uint32_t type)
{
    return alloc_pixel_buffer_sized_like(source, source->width, source->height, destination, type);
}

// Cuts an inclusive rectangle out as 8-bit gray or RGB, together with the matching part of a mask
// if one is given. The rectangle may reach outside the source. Unlike copy_image_rect it does not
// sort the corners: reversed ones give a size of zero or less and fail.
bool extract_rect8(const pixel_buffer *source, const pixel_buffer *mask_source, int32_t x0, int32_t y0, int32_t x1,
                   int32_t y1, pixel_buffer *output, pixel_buffer *mask_output)
{
    uint32_t type;
    switch (source->type)
    {
    case pixel_type_bilevel:
    case pixel_type_gray8:
    case pixel_type_gray16: type = pixel_type_gray8; break;
    case pixel_type_rgb24:
    case pixel_type_rgb48: type = pixel_type_rgb24; break;
    default: report_pixel_error(u"Internal error: missing input image"); return true;
    }
    // In 64 bits, since the distance between two 32-bit corners may not fit in 32.
    int64_t w = int64_t(x1) - x0 + 1, h = int64_t(y1) - y0 + 1;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
        return true;
    // Every pixel of both outputs is set, black where it falls outside the source.
    if (alloc_pixel_buffer_with_profile_for_overwrite(output, type, int32_t(w), int32_t(h), source->resolution,
                                                      source->profile, source->profile_size, source->tags))
        return true;
    bool with_mask = false;
    if (mask_output)
    {
        // Freed first, so that without a usable mask the caller gets an empty mask buffer and not
        // an earlier one.
        free_pixel_buffer(mask_output);
        if (mask_source && mask_source->type != pixel_type_none && mask_source->rows)
        {
            if (alloc_pixel_buffer_for_overwrite(mask_output, pixel_type_gray8, int32_t(w), int32_t(h),
                                                 source->resolution))
                return true;
            with_mask = true;
        }
    }
    // The null mask output tells extract8_rows to skip the mask; mask_source is then not read.
    extract8_job job{source, mask_source, output, with_mask ? mask_output : nullptr, x0, y0};
    return run_image_rows(int32_t(h), extract8_rows, &job) != 0;
}

bool invert_pixel_buffer(const pixel_buffer *source, pixel_buffer *destination)
{
    // In-place use is refused, because the output is allocated anew while the source rows are
    // still to be read.
    if (source == destination || !source->rows)
        return true;
    if (alloc_output_like(source, destination))
        return true;
    invert_job job{source, destination};
    return run_image_rows(source->height, invert_rows, &job) != 0;
}

// Cheap header fields are compared before any pixels. Size, resolution, profile bytes and rows
// count; metadata tags don't.
bool are_pixel_buffers_equal(const pixel_buffer *a, const pixel_buffer *b)
{
    if (a->type != b->type)
        return false;
    // Two empty buffers are equal whatever their other fields hold.
    if (a->type == pixel_type_none)
        return true;
    if (a->width != b->width || a->height != b->height || a->resolution != b->resolution)
        return false;
    if (a->profile_size != b->profile_size)
        return false;
    if (a->profile_size > 0 && std::memcmp(a->profile, b->profile, size_t(a->profile_size)) != 0)
        return false;
    // If either has no rows, they are equal only when both have none.
    if (!a->rows || !b->rows)
        return a->rows == b->rows;
    equal_job job{a, b, {false}};
    // The result is ignored, as compare_rows reports through the flag, which is read once the rows
    // have finished.
    run_image_rows(a->height, compare_rows, &job);
    return !job.differ.load();
}

// Only ever raises the flag, so one flag can gather the result of several calls, and once it is
// set the comparison is skipped. A null output counts as changed; other must not be null when it
// comes to comparing.
void mark_if_pixel_buffers_differ(const pixel_buffer *output, const pixel_buffer *other, bool *changed)
{
    if (*changed)
        return;
    if (!output || !are_pixel_buffers_equal(output, other))
        *changed = true;
}

// This and the wrappers below each bind one table entry to run_conversion. They return true on
// failure, and a source of any type but the named one is refused with the destination freed.
bool convert_bilevel_to_rgb24(const pixel_buffer *s, pixel_buffer *d)
{
    return run_conversion(s, d, conv_bilevel_to_rgb24);
}
bool convert_bilevel_to_gray8(const pixel_buffer *s, pixel_buffer *d)
{
    return run_conversion(s, d, conv_bilevel_to_gray8);
}
bool convert_rgb48_to_rgb24(const pixel_buffer *s, pixel_buffer *d)
{
    return run_conversion(s, d, conv_rgb48_to_rgb24);
}
// With colour management on, lcms makes the gray from the profiles; otherwise it is the plain mean
// of the channels.
bool convert_rgb48_to_gray8(const pixel_buffer *s, pixel_buffer *d)
{
    return run_conversion(s, d, conv_rgb48_to_gray8);
}
// Keeps the source's profile and draws a new dither seed for each call.
bool convert_rgb24_to_rgb48(const pixel_buffer *s, pixel_buffer *d)
{
    return run_conversion(s, d, conv_rgb24_to_rgb48);
}
bool convert_rgb24_to_gray16(const pixel_buffer *s, pixel_buffer *d)
{
    return run_conversion(s, d, conv_rgb24_to_gray16);
}
bool convert_rgb24_to_gray8(const pixel_buffer *s, pixel_buffer *d)
{
    return run_conversion(s, d, conv_rgb24_to_gray8);
}
// The plain rule copies the gray value into all three channels.
bool convert_gray16_to_rgb48(const pixel_buffer *s, pixel_buffer *d)
{
    return run_conversion(s, d, conv_gray16_to_rgb48);
}
bool convert_gray16_to_rgb24(const pixel_buffer *s, pixel_buffer *d)
{
    return run_conversion(s, d, conv_gray16_to_rgb24);
}
// The source's gray profile goes along with the float samples; colour management does not alter
// the values.
bool convert_gray16_to_float(const pixel_buffer *s, pixel_buffer *d)
{
    return run_conversion(s, d, conv_gray16_to_float);
}
bool convert_gray16_to_gray8(const pixel_buffer *s, pixel_buffer *d)
{
    return run_conversion(s, d, conv_gray16_to_gray8);
}
bool convert_gray8_to_rgb24(const pixel_buffer *s, pixel_buffer *d)
{
    return run_conversion(s, d, conv_gray8_to_rgb24);
}
// Dithered like the RGB widening, with one sample for each pixel.
bool convert_gray8_to_gray16(const pixel_buffer *s, pixel_buffer *d)
{
    return run_conversion(s, d, conv_gray8_to_gray16);
}
bool convert_gray8_to_float(const pixel_buffer *s, pixel_buffer *d)
{
    return run_conversion(s, d, conv_gray8_to_float);
}
