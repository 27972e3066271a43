/*
 * Rewrites rows of three-byte pixels through lookup tables, either with one table per channel or
 * by scaling a whole pixel by a factor that its largest channel selects. The factors must be built
 * first by build_rgb8_level_factors, which turns each division into a multiply and a shift. Both
 * row functions ask has_byte_permutes whether they may use the 64-pixel vector loop, then finish
 * in a plain loop that gives the same bytes. The vector rescale splits pixels into one vector per
 * channel, scales them and joins them again.
 */
#include "image/rgb8_table_rows.h"

#include <array>

#include "image/byte_table_lookup.h"

// Example: for largest channel 3 and level 4, whole is 1, rest is 1 and fraction is (65536 + 2) /
// 3 = 21846. A channel of 3 then gives 3 + (65538 >> 16) = 4, where a fraction rounded down to
// 21845 would give 3.
void build_rgb8_level_factors(const uint16_t *levels, rgb8_level_factors *f)
{
    // A largest channel of 0 has no ratio, so the loop starts at 1 and the black level is kept
    // apart. The zeros still matter because the vector path looks up entry 0 before it puts black
    // in.
    f->whole[0] = f->fraction_low[0] = f->fraction_high[0] = 0;
    f->black = uint8_t(levels[0]);
    for (uint32_t high = 1; high < 256; high++)
    {
        const uint32_t level = levels[high], rest = level % high;
        // Rounded up: the error then stays under one step of c x rest / high.
        const uint32_t fraction = (rest * 65536 + high - 1) / high;
        // A level of at most 255 keeps this in a byte. The fraction fits in 16 bits since rest is
        // below high: its largest value, at high 255 and rest 254, is 65279.
        f->whole[high] = uint8_t(level / high);
        f->fraction_low[high] = uint8_t(fraction);
        f->fraction_high[high] = uint8_t(fraction >> 8);
    }
}

namespace
{

#if defined(__x86_64__)
// Byte positions for splitting 64 pixels (three vectors) into one vector per channel and back.
struct rgb8_permutes
{
    // Channel k of pixel i from the first two vectors, then from the third where its mask is set.
    alignas(64) std::array<std::array<uint8_t, 64>, 3> split_front, split_back;
    uint64_t split_mask[3];
    // Output vector v from channels 0 and 1, then channel 2 where its mask is set.
    alignas(64) std::array<std::array<uint8_t, 64>, 3> join_front, join_back;
    uint64_t join_mask[3];
};

rgb8_permutes make_rgb8_permutes()
{
    rgb8_permutes p{};
    for (int k = 0; k < 3; k++)
    {
        p.split_mask[k] = p.join_mask[k] = 0;
        for (int i = 0; i < 64; i++)
        {
            // Byte position within the 192 input bytes. Pixel 50, channel 1 is byte 151, past the
            // first two vectors, so it is taken from position 23 of the third and its mask bit is
            // set; the 0 left in split_front is then ignored.
            const int at = 3 * i + k;
            p.split_front[size_t(k)][size_t(i)] = uint8_t(at < 128 ? at : 0);
            p.split_back[size_t(k)][size_t(i)] = uint8_t(at < 128 ? 0 : at - 128);
            if (at >= 128)
                p.split_mask[k] |= uint64_t(1) << i;
            // The reverse mapping. Output byte 64 (k = 1, i = 0) is pixel 21, channel 1, so
            // join_front holds 21 + 64 = 85, which is byte 21 of the second channel vector.
            const int sample = 64 * k + i, pixel = sample / 3, channel = sample % 3;
            p.join_front[size_t(k)][size_t(i)] = uint8_t(channel == 1 ? pixel + 64 : pixel);
            p.join_back[size_t(k)][size_t(i)] = uint8_t(pixel);
            if (channel == 2)
                p.join_mask[k] |= uint64_t(1) << i;
        }
    }
    return p;
}

// c x whole + (c x fraction) >> 16 on 16-bit lanes; the in-lane unpacks and the pack undo each
// other, so the bytes come back in order.
LUMORA_VBMI inline __m512i scale_channel(__m512i c, __m512i whole_low, __m512i whole_high, __m512i fraction_low,
                                         __m512i fraction_high)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i c_low = _mm512_unpacklo_epi8(c, zero), c_high = _mm512_unpackhi_epi8(c, zero);
    const __m512i low = _mm512_add_epi16(_mm512_mullo_epi16(c_low, whole_low), _mm512_mulhi_epu16(c_low, fraction_low));
    const __m512i high =
        _mm512_add_epi16(_mm512_mullo_epi16(c_high, whole_high), _mm512_mulhi_epu16(c_high, fraction_high));
    // The pack never saturates: no channel exceeds its pixel's largest, so no result exceeds that
    // pixel's level of at most 255.
    return _mm512_packus_epi16(low, high);
}

// Returns the number of pixels done (a multiple of 64).
LUMORA_VBMI int32_t apply_channel_tables_vbmi(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t width,
                                              const uint8_t *const tables[3])
{
    const byte_table t[3] = {load_byte_table(tables[0]), load_byte_table(tables[1]), load_byte_table(tables[2])};
    // Within a step's three vectors, the bytes of channels 1 and 2.
    struct channel_masks
    {
        __mmask64 one[3], two[3];
    };
    // The pattern differs per vector because 64 is not a multiple of 3: the vectors start at
    // channels 0, 1 and 2 in turn. It is built once, on the first call.
    static const channel_masks m = []
    {
        channel_masks c{};
        for (int v = 0; v < 3; v++)
            for (int i = 0; i < 64; i++)
                if ((64 * v + i) % 3 == 1)
                    c.one[v] |= __mmask64(1) << i;
                else if ((64 * v + i) % 3 == 2)
                    c.two[v] |= __mmask64(1) << i;
        return c;
    }();
    int32_t x = 0;
    for (; x + 64 <= width; x += 64, in += 192, out += 192)
        for (int v = 0; v < 3; v++)
        {
            const __m512i samples = _mm512_loadu_si512(in + 64 * v);
            // Every byte goes through all three tables, and the masks then keep the result that
            // belongs to its channel.
            __m512i result = look_up(t[0], samples);
            result = _mm512_mask_blend_epi8(m.one[v], result, look_up(t[1], samples));
            result = _mm512_mask_blend_epi8(m.two[v], result, look_up(t[2], samples));
            _mm512_storeu_si512(out + 64 * v, result);
        }
    return x;
}

// Returns the number of pixels done (a multiple of 64).
LUMORA_VBMI int32_t rescale_rgb8_vbmi(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t width,
                                      const rgb8_level_factors &f)
{
    static const rgb8_permutes p = make_rgb8_permutes();
    const byte_table whole = load_byte_table(f.whole), fraction_low = load_byte_table(f.fraction_low),
                     fraction_high = load_byte_table(f.fraction_high);
    const __m512i black = _mm512_set1_epi8(char(f.black)), zero = _mm512_setzero_si512();
    __m512i split_front[3], split_back[3], join_front[3], join_back[3];
    for (int k = 0; k < 3; k++)
    {
        // These aligned loads rely on the alignas(64) of the arrays; each 64-byte row therefore
        // starts on a 64-byte boundary.
        split_front[k] = _mm512_load_si512(p.split_front[size_t(k)].data());
        split_back[k] = _mm512_load_si512(p.split_back[size_t(k)].data());
        join_front[k] = _mm512_load_si512(p.join_front[size_t(k)].data());
        join_back[k] = _mm512_load_si512(p.join_back[size_t(k)].data());
    }
    int32_t x = 0;
    for (; x + 64 <= width; x += 64, in += 192, out += 192)
    {
        const __m512i v0 = _mm512_loadu_si512(in), v1 = _mm512_loadu_si512(in + 64), v2 = _mm512_loadu_si512(in + 128);
        __m512i c[3];
        for (int k = 0; k < 3; k++)
            c[k] = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(v0, split_front[k], v1), p.split_mask[k],
                                                split_back[k], v2);
        // Largest channel of each of the 64 pixels. The factors looked up from it serve all three
        // channels, which keeps their proportions up to rounding down.
        const __m512i high = _mm512_max_epu8(_mm512_max_epu8(c[0], c[1]), c[2]);
        const __m512i w = look_up(whole, high);
        const __m512i fl = look_up(fraction_low, high), fh = look_up(fraction_high, high);
        const __m512i w_low = _mm512_unpacklo_epi8(w, zero), w_high = _mm512_unpackhi_epi8(w, zero);
        // Interleaving the low and high bytes forms the 16-bit fractions, in the same lane order
        // that scale_channel gives the channel bytes, so each factor meets its own pixel.
        const __m512i f_low = _mm512_unpacklo_epi8(fl, fh), f_high = _mm512_unpackhi_epi8(fl, fh);
        // Marks pixels whose largest channel is 0. Their scaled result is 0, so black has to be
        // put in afterwards.
        const __mmask64 dark = _mm512_testn_epi8_mask(high, high);
        for (int k = 0; k < 3; k++)
            c[k] = _mm512_mask_mov_epi8(scale_channel(c[k], w_low, w_high, f_low, f_high), dark, black);
        for (int k = 0; k < 3; k++)
            _mm512_storeu_si512(out + 64 * k,
                                _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(c[0], join_front[k], c[1]),
                                                             p.join_mask[k], join_back[k], c[2]));
    }
    return x;
}
#endif

} // namespace

// Must be true before a LUMORA_VBMI function is called, since a processor lacking these
// instructions would stop on them. The processor is asked once and the answer is kept.
bool has_byte_permutes()
{
#if defined(__x86_64__)
    static const bool has =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return has;
#else
    return false;
#endif
}

void apply_rgb8_channel_tables(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t width,
                               const uint8_t *const tables[3])
{
    int32_t x = 0;
#if defined(__x86_64__)
    if (has_byte_permutes())
        x = apply_channel_tables_vbmi(in, out, width, tables);
#endif
    in += 3 * x, out += 3 * x;
    // Does the up to 63 pixels left by the vector loop, or the whole row without it.
    for (; x < width; x++, in += 3, out += 3)
        out[0] = tables[0][in[0]], out[1] = tables[1][in[1]], out[2] = tables[2][in[2]];
}

void rescale_rgb8_row_by_largest(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t width,
                                 const rgb8_level_factors &f)
{
    int32_t x = 0;
#if defined(__x86_64__)
    if (has_byte_permutes())
    {
        x = rescale_rgb8_vbmi(in, out, width, f);
        // The last 64 pixels once more, over some already done: the rows are apart, so the
        // pixels written twice get the same values.
        if (x < width && width >= 64)
        {
            // For width 100 the first call does pixels 0 to 63 and this one 36 to 99. It reads the
            // input again, so that must not have been overwritten by the output. Rows under 64
            // pixels go to the plain loop instead.
            rescale_rgb8_vbmi(in + 3 * (width - 64), out + 3 * (width - 64), 64, f);
            x = width;
        }
    }
#endif
    in += 3 * x, out += 3 * x;
    for (; x < width; x++, in += 3, out += 3)
    {
        uint32_t high = in[0] > in[1] ? in[0] : in[1];
        high = high > in[2] ? high : in[2];
        if (high == 0)
        {
            out[0] = out[1] = out[2] = f.black;
            continue;
        }
        // Joins the two fraction bytes into the 16-bit value that the vector path gets by
        // interleaving. With largest 200 and level 250, whole is 1 and fraction 16384, so a
        // channel of 100 becomes 100 + 25 = 125.
        const uint32_t whole = f.whole[high], fraction = f.fraction_low[high] | uint32_t(f.fraction_high[high]) << 8;
        for (int c = 0; c < 3; c++)
            out[c] = uint8_t(in[c] * whole + ((in[c] * fraction) >> 16));
    }
}
