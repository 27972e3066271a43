/*
 * Mirrors and turns pixel buffers and makes thumbnails. The public turning operations call orient,
 * which allocates the destination, with the sides exchanged where needed, and has run_image_rows
 * call orient_band for bands of destination rows. The pixel type selects a template by its pixel
 * size S in bytes, 0 standing for one bit, and the kind of turn then selects the straight or the
 * turned loops. Bands read the common source and write their own destination rows. Thumbnails take
 * a separate path that samples single pixels, reduces them to 8 bits and converts the result for
 * the monitor. The operations return true on failure.
 */
#include "image/orientation.h"

#include "image/bit_depth.h"
#include "image/bit_rows.h"
#include "image/byte_table_lookup.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_color.h"
#include "image/row_jobs.h"

#include <algorithm>
#include <cstring>

namespace
{

// The order matters: swaps_sides treats everything from transpose on as exchanging width and
// height, so a new kind has to go on the right side of that line.
enum class turn
{
    mirror,
    rotate_180,
    flip,
    transpose,
    rotate_cw,
    transverse,
    rotate_ccw
};

bool swaps_sides(turn t)
{
    return t >= turn::transpose;
}

struct orient_job
{
    const pixel_buffer *source;
    pixel_buffer *destination;
    turn kind;
};

// Rows of the destination that keep the source's row length.
// A gray 8-bit row reversed: a byte shuffle per vector where the processor has one.
PIXEL_LOOP_CLONES void reverse_bytes(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t w)
{
    for (int32_t x = 0; x < w; x++)
        out[x] = in[w - 1 - x];
}

#if defined(__x86_64__)
// Byte positions of 64 RGB 8 pixels (three vectors) in reverse pixel order: output vector k
// from input vectors 0 and 1, then from vector 2 where its mask is set.
struct reversed_rgb8_permutes
{
    alignas(64) uint8_t front[3][64], back[3][64];
    uint64_t back_mask[3];
};

reversed_rgb8_permutes make_reversed_rgb8_permutes()
{
    reversed_rgb8_permutes p{};
    for (int k = 0; k < 3; k++)
        for (int t = 0; t < 64; t++)
        {
            // Pixel order is reversed and channel order kept. Output byte 0 comes from input byte
            // 3 * 63 + 0 = 189, which is byte 61 of vector 2, so back[0][0] is 61 and bit 0 of
            // back_mask[0] is set. Output byte 191 comes from input byte 2, which the first two
            // vectors hold.
            const int at = 64 * k + t, from = 3 * (63 - at / 3) + at % 3;
            p.front[k][t] = uint8_t(from < 128 ? from : 0);
            p.back[k][t] = uint8_t(from < 128 ? 0 : from - 128);
            if (from >= 128)
                p.back_mask[k] |= uint64_t(1) << t;
        }
    return p;
}

// The leading pixels of the reversed row done, 64 a step; the rest is the caller's.
LUMORA_VBMI int32_t reverse_rgb8_blocks(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t w)
{
    static const reversed_rgb8_permutes p = make_reversed_rgb8_permutes();
    __m512i front[3], back[3];
    for (int k = 0; k < 3; k++)
        front[k] = _mm512_load_si512(p.front[k]), back[k] = _mm512_load_si512(p.back[k]);
    int32_t x = 0;
    for (; x + 64 <= w; x += 64)
    {
        // Points at the last 64 source pixels not yet used; exactly their 192 bytes are loaded.
        // The prefetch lies eight such blocks further left, and the test x + 64 * 9 <= w keeps
        // that address inside the row.
        const uint8_t *from = in + 3 * size_t(w - 64 - x);
        // The row is read backwards, which the processor does not fetch ahead by itself.
        if (x + 64 * 9 <= w)
            for (int k = 0; k < 3; k++)
                _mm_prefetch(reinterpret_cast<const char *>(from - 192 * 8 + 64 * k), _MM_HINT_T0);
        const __m512i v0 = _mm512_loadu_si512(from), v1 = _mm512_loadu_si512(from + 64),
                      v2 = _mm512_loadu_si512(from + 128);
        for (int k = 0; k < 3; k++)
            _mm512_storeu_si512(
                out + 3 * size_t(x) + 64 * k,
                _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(v0, front[k], v1), p.back_mask[k], back[k], v2));
    }
    // For w = 200 this is 192, and reverse_rgb8 copies the remaining 8 pixels.
    return x;
}
#endif

// An RGB 8 row reversed pixel by pixel.
void reverse_rgb8(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t w)
{
    int32_t x = 0;
#if defined(__x86_64__)
    // The block version needs byte-permute instructions that not all x86-64 processors have.
    // Without them x stays 0 and the loop below does the whole row.
    if (has_byte_permutes())
        x = reverse_rgb8_blocks(in, out, w);
#endif
    for (; x < w; x++)
        std::memcpy(out + 3 * x, in + 3 * (w - 1 - x), 3);
}

template<int S>
void orient_rows_straight(const orient_job *job, int32_t first, int32_t last)
{
    const pixel_buffer *s = job->source;
    const int32_t w = s->width, h = s->height;
    for (int32_t r = first; r <= last; r++)
    {
        int32_t from = job->kind == turn::mirror ? r : h - 1 - r;
        const uint8_t *__restrict in = s->rows[from];
        uint8_t *__restrict out = job->destination->rows[r];
        if (job->kind == turn::flip)
        {
            // Nothing moves within a row here, so even bilevel rows can be copied whole without
            // touching single bits.
            std::memcpy(out, in, size_t(s->row_bytes));
            continue;
        }
        if constexpr (S == 0)
        {
            for (int32_t x = 0; x < w; x++)
                put_bit(out, x, get_bit(in, w - 1 - x));
        }
        else if constexpr (S == 1)
            reverse_bytes(in, out, w);
        else if constexpr (S == 3)
            reverse_rgb8(in, out, w);
        else
        {
            for (int32_t x = 0; x < w; x++)
                std::memcpy(out + S * x, in + S * (w - 1 - x), S);
        }
    }
}

// Rows of a destination with the sides exchanged: destination (row r, column c) is source
// (row c or H-1-c, column r or W-1-r).  Sixteen destination rows go together, so that each
// source row gives them one run of adjacent pixels, and the band is worked in tiles so that
// both sides stay in cache.
template<int S, bool flip_rows, bool flip_cols>
void orient_rows_turned(const orient_job *job, int32_t first, int32_t last)
{
    // tile_rows is a multiple of group, so just the last tile of a band can leave rows over for
    // the single-row loop.
    constexpr int32_t group = 16, tile_rows = 128, tile_columns = 64;
    // 3- and 6-byte pixels are stored a word wide: the next column overwrites the spill, and a
    // row's last column is stored at its own size.
    constexpr int wide = S == 3 ? 4 : S == 6 ? 8 : S;
    const pixel_buffer *s = job->source;
    const int32_t w = s->width, h = s->height; // destination: h wide, w high
    uint8_t *const *out_rows = job->destination->rows;
    uint8_t *const *in_rows = s->rows;
    for (int32_t r0 = first; r0 <= last; r0 += tile_rows)
    {
        const int32_t r1 = std::min(last + 1, r0 + tile_rows);
        for (int32_t c0 = 0; c0 < h; c0 += tile_columns)
        {
            const int32_t c1 = std::min(h, c0 + tile_columns);
            int32_t r = r0;
            if constexpr (S != 0)
            {
                // Columns have to be written in ascending order, across tiles too: a wide store at
                // the end of one tile spills into the first column of the next, which is written
                // later. Only the row's final column has no successor to repair the spill.
                const int32_t wide_end = c1 == h ? c1 - 1 : c1;
                for (; r + group <= r1; r += group)
                {
                    // out[j] takes source column col + j.
                    const int32_t col = flip_cols ? w - group - r : r;
                    // With flip_cols, w = 100 and r = 0, col is 84: out[0] is row 15 and takes
                    // column 84, out[15] is row 0 and takes column 99.
                    uint8_t *out[group];
                    for (int32_t j = 0; j < group; j++)
                        out[j] = out_rows[flip_cols ? r + group - 1 - j : r + j];
                    for (int32_t c = c0; c < c1; c++)
                    {
                        // The 8 spare bytes serve the wide copy of the last pixel: with S = 3 it
                        // reads bytes 45 to 48, one past the 48 loaded.
                        uint8_t pixels[S * group + 8];
                        std::memcpy(pixels, in_rows[flip_rows ? h - 1 - c : c] + size_t(S) * size_t(col), S * group);
                        const size_t at = size_t(S) * size_t(c);
                        if (c < wide_end)
                            for (int32_t j = 0; j < group; j++)
                                std::memcpy(out[j] + at, pixels + S * j, wide);
                        else
                            for (int32_t j = 0; j < group; j++)
                                std::memcpy(out[j] + at, pixels + S * j, S);
                    }
                }
            }
            // Does the rows left when fewer than 16 remain, and all rows of a bilevel source,
            // whose pixels have no byte address of their own.
            for (; r < r1; r++)
            {
                const int32_t col = flip_cols ? w - 1 - r : r;
                uint8_t *__restrict out = out_rows[r];
                for (int32_t c = c0; c < c1; c++)
                {
                    const uint8_t *in = in_rows[flip_rows ? h - 1 - c : c];
                    if constexpr (S == 0)
                        put_bit(out, c, get_bit(in, col));
                    else
                        std::memcpy(out + S * c, in + S * col, S);
                }
            }
        }
    }
}

template<int S>
void orient_rows(const orient_job *job, int32_t first, int32_t last)
{
    // The flag pairs below give the named turns when row 0 is the bottom row of the picture. For
    // rotate_cw the last destination row, r = w - 1, reads source column 0: the left edge becomes
    // the top edge.
    switch (job->kind)
    {
    case turn::mirror:
    case turn::rotate_180:
    case turn::flip: orient_rows_straight<S>(job, first, last); break;
    case turn::transpose: orient_rows_turned<S, true, true>(job, first, last); break;
    case turn::rotate_cw: orient_rows_turned<S, false, true>(job, first, last); break;
    case turn::transverse: orient_rows_turned<S, false, false>(job, first, last); break;
    case turn::rotate_ccw: orient_rows_turned<S, true, false>(job, first, last); break;
    }
}

uint8_t orient_band(int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<orient_job *>(data);
    switch (job->source->type)
    {
    case pixel_type_bilevel: orient_rows<0>(job, first, last); break;
    case pixel_type_gray8: orient_rows<1>(job, first, last); break;
    case pixel_type_rgb24: orient_rows<3>(job, first, last); break;
    case pixel_type_gray16: orient_rows<2>(job, first, last); break;
    case pixel_type_rgb48: orient_rows<6>(job, first, last); break;
    case pixel_type_float_gray: orient_rows<4>(job, first, last); break;
    case pixel_type_float_rgb: orient_rows<12>(job, first, last); break;
    default: break;
    }
    return 0;
}

bool orient(const pixel_buffer *source, pixel_buffer *destination, turn kind)
{
    // Working in place is refused, because source rows are still read after destination rows have
    // been written.
    if (source == destination || !source->rows)
        return true;
    bool swap = swaps_sides(kind);
    if (alloc_output_like(source, destination, swap ? source->height : source->width,
                          swap ? source->width : source->height))
        return true;
    orient_job job{source, destination, kind};
    return run_image_rows(destination->height, orient_band, &job) != 0;
}

} // namespace

bool mirror_pixel_buffer(const pixel_buffer *s, pixel_buffer *d)
{
    return orient(s, d, turn::mirror);
}
bool rotate_pixel_buffer_180(const pixel_buffer *s, pixel_buffer *d)
{
    return orient(s, d, turn::rotate_180);
}
bool flip_pixel_buffer(const pixel_buffer *s, pixel_buffer *d)
{
    return orient(s, d, turn::flip);
}
bool transpose_pixel_buffer(const pixel_buffer *s, pixel_buffer *d)
{
    return orient(s, d, turn::transpose);
}
bool rotate_pixel_buffer_90_cw(const pixel_buffer *s, pixel_buffer *d)
{
    return orient(s, d, turn::rotate_cw);
}
bool transverse_pixel_buffer(const pixel_buffer *s, pixel_buffer *d)
{
    return orient(s, d, turn::transverse);
}
bool rotate_pixel_buffer_90_ccw(const pixel_buffer *s, pixel_buffer *d)
{
    return orient(s, d, turn::rotate_ccw);
}

// Picks the operation that sets a picture upright: a 6000 x 4000 photo with value 6 is turned
// clockwise into 4000 x 6000. The result is null for 1, which needs no turn, and for values
// outside 2 to 8, so it has to be tested before the call.
orientation_operation get_orientation_operation(int exif_orientation)
{
    switch (exif_orientation)
    {
    case 2: return mirror_pixel_buffer;
    case 3: return rotate_pixel_buffer_180;
    case 4: return flip_pixel_buffer;
    case 5: return transpose_pixel_buffer;
    case 6: return rotate_pixel_buffer_90_cw;
    case 7: return transverse_pixel_buffer;
    case 8: return rotate_pixel_buffer_90_ccw;
    default: return nullptr;
    }
}

namespace
{

// One 8-bit pixel of the source (channels 1 or 3) at an inside position.
inline void put_thumbnail_pixel(const pixel_buffer *s, int32_t x, int32_t y, uint8_t *out)
{
    const uint8_t *row = s->rows[y];
    // The number of bytes written has to agree with the destination type chosen in
    // scale_pixel_buffer_to_fit. Float RGB gets a gray destination there, which is why the default
    // case writes a single byte.
    switch (s->type)
    {
    case pixel_type_bilevel: out[0] = get_bit(row, x) ? 255 : 0; break;
    case pixel_type_gray8: out[0] = row[x]; break;
    case pixel_type_rgb24: std::memcpy(out, row + 3 * x, 3); break;
    case pixel_type_gray16: out[0] = bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(row)[x]]; break;
    case pixel_type_rgb48:
    {
        auto *p = reinterpret_cast<const uint16_t *>(row) + 3 * x;
        out[0] = bit_depth_16_to_8[p[0]];
        out[1] = bit_depth_16_to_8[p[1]];
        out[2] = bit_depth_16_to_8[p[2]];
        break;
    }
    default: out[0] = 0; break; // float sources make a black (gray) thumbnail
    }
}

} // namespace

bool scale_pixel_buffer_to_fit(const pixel_buffer *source, int x0, int y0, int x1, int y1, pixel_buffer *destination,
                               int box_width, int box_height, bool turned)
{
    const int64_t c = int64_t(x1) - x0, d = int64_t(y1) - y0;
    if (!source->rows || c <= 0 || d <= 0 || box_width <= 0 || box_height <= 0)
        return true;
    const int64_t bw = box_width, bh = box_height;
    int64_t width, height;
    if (!turned)
    {
        // Cross products compare the side ratios without rounding. For 6000 x 4000 in a 120 x 120
        // box, 480000 < 720000, so the width fills the box and the height is 4000 * 120 / 6000 =
        // 80. Turned, the same source gives 80 wide and 120 high.
        if (d * bw < c * bh)
            width = bw, height = d * bw / c;
        else
            height = bh, width = c * bh / d;
    }
    else
    {
        if (c * bw < d * bh)
            width = bw, height = c * bw / d;
        else
            height = bh, width = d * bh / c;
    }
    // The sampling below divides by width - 1 and height - 1, so a side of 1 would divide by zero.
    // A narrow source can even round to 0: 10000 x 20 in a box of 100 x 100 gives height 0, raised
    // to 2.
    width = std::max<int64_t>(width, 2);
    height = std::max<int64_t>(height, 2);
    const bool rgb = source->type == pixel_type_rgb24 || source->type == pixel_type_rgb48;
    // The loops below set every pixel.
    if (alloc_pixel_buffer_with_profile_for_overwrite(destination, rgb ? pixel_type_rgb24 : pixel_type_gray8,
                                                      int32_t(width), int32_t(height), 100, source->profile,
                                                      source->profile_size, nullptr))
        return true;
    const int channels = rgb ? 3 : 1;
    const int64_t w = source->width, h = source->height;
    // Sampling spans the whole rectangle, so the last sample lands on x1 or y1 itself: with x0 = 0
    // and x1 = w = 6000 that is 6000, clamped to 5999. Where the rectangle reaches outside the
    // image, clamping repeats the edge pixels.
    auto clamp_to = [](int64_t v, int64_t n) { return int32_t(std::clamp<int64_t>(v, 0, n - 1)); };
    for (int64_t i = 0; i < height; i++)
    {
        for (int64_t j = 0; j < width; j++)
        {
            int32_t sx, sy;
            uint8_t *out;
            if (!turned)
            {
                sy = clamp_to(y0 + i * d / (height - 1), h);
                sx = clamp_to(x0 + j * c / (width - 1), w);
                out = destination->rows[i] + channels * j;
            }
            else
            {
                // The same mapping as turn::rotate_cw: the output column follows the source row,
                // and the source column falls as the destination row index rises.
                sx = clamp_to(x0 + i * c / (height - 1), w);
                sy = clamp_to(y0 + j * d / (width - 1), h);
                out = destination->rows[height - 1 - i] + channels * j;
            }
            put_thumbnail_pixel(source, sx, sy, out);
        }
    }
    return convert_thumbnail_to_monitor(destination, are_thumbnails_color_managed());
}

bool make_thumbnail(const pixel_buffer *source, pixel_buffer *destination, int box_width, int box_height)
{
    // A source without pixels is no failure here, unlike in scale_pixel_buffer_to_fit: the
    // destination is emptied and false returned.
    if (source->type == pixel_type_none || !source->rows)
    {
        free_pixel_buffer(destination);
        destination->resolution = 100;
        return false;
    }
    return scale_pixel_buffer_to_fit(source, 0, 0, source->width, source->height, destination, box_width, box_height,
                                     false);
}
