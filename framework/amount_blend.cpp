/*
 * Mixes a full-strength result into its input, sample by sample, by a weight from the amount
 * settings and, under a mask, from the mask's level at that pixel. The apply entries check sizes
 * and types, fill an amount_blend_job and hand it to run_rows, whose callback blend_amount_rows
 * works on a range of rows. Jobs whose input and output types agree go to the templated blend_row
 * loops; the others, and the black-and-white jobs, go through convert_input in chunks.
 * blend_by_amount is a separate 8-bit path with its own job and callback.
 */
#include "framework/amount_blend.h"

#include <algorithm>
#include <new>
#include <vector>

#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"

namespace
{

// Pixels converted per chunk: the input's samples in the output's form live on the stack.
constexpr int chunk_pixels = 512;

// The two amounts of the settings as weights: a8 and s8 run from 0 to 255, a16 and s16 from 0 to
// 65535. Without a mask only the a values are used.
struct levels
{
    int a8, s8, a16, s16;
};

int clamp_level(int64_t v, int top)
{
    return int(std::clamp<int64_t>(v, 0, top));
}

// The products are taken in 64 bits because an amount times 65535 can pass the range of an int.
// The division truncates, so half of amount_full gives 127 and 32767. Amounts below zero or above
// amount_full end at the limits of the range.
levels levels_of(const amount_settings *s)
{
    levels l;
    l.a8 = clamp_level(int64_t(s->amount) * 255 / amount_full, 255);
    l.s8 = clamp_level(int64_t(s->second_amount) * 255 / amount_full, 255);
    l.a16 = clamp_level(int64_t(s->amount) * 65535 / amount_full, 65535);
    l.s16 = clamp_level(int64_t(s->second_amount) * 65535 / amount_full, 65535);
    return l;
}

bool is_blend_type(uint32_t t)
{
    return t == pixel_type_gray8 || t == pixel_type_rgb24 || t == pixel_type_gray16 || t == pixel_type_rgb48;
}
bool is_gray(uint32_t t)
{
    return t == pixel_type_gray8 || t == pixel_type_gray16;
}
bool is_wide(uint32_t t)
{
    return t == pixel_type_gray16 || t == pixel_type_rgb48;
}
int channels_of(uint32_t t)
{
    return t == pixel_type_rgb24 || t == pixel_type_rgb48 ? 3 : 1;
}

// Without a mask, any two of the four blend types may be paired. A mask or the black-and-white
// blend narrows this: a gray output then takes only a gray input, and a black-and-white rgb24
// output does not take gray16.
bool is_supported_pair(uint32_t out, uint32_t in, bool mask, bool black_white)
{
    if (!is_blend_type(out) || !is_blend_type(in))
        return false;
    if (!mask && !black_white)
        return true;
    if (is_gray(out))
        return is_gray(in);
    if (black_white && out == pixel_type_rgb24)
        return in != pixel_type_gray16;
    return true;
}

// Brings n input pixels starting at column x to the output's form.
template<typename T>
void convert_input(const uint8_t *row, uint32_t in_type, uint32_t out_type, int x, int n, T *dst)
{
    // T must agree with out_type: uint8_t for the 8-bit types and uint16_t for the wide ones. dst
    // needs room for n samples when the output is gray and 3 * n when it is colour.
    const bool wide_out = is_wide(out_type);
    const bool gray_out = is_gray(out_type);
    auto widen = [](int v) { return int(bit_depth_8_to_16[size_t(v)]); };
    auto narrow = [](int v) { return int(bit_depth_16_to_8[size_t(v)]); };
    switch (in_type)
    {
    case pixel_type_gray8:
    {
        // Only the source is offset by x; dst is filled from its start, so callers index it by the
        // position within the chunk.
        const uint8_t *p = row + x;
        for (int i = 0; i < n; i++)
        {
            int v = wide_out ? widen(p[i]) : p[i];
            if (gray_out)
                dst[i] = T(v);
            else
                dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = T(v);
        }
        break;
    }
    case pixel_type_gray16:
    {
        // The row pointer is cast before x is added, so the offset counts 16-bit samples and not
        // bytes.
        const uint16_t *p = reinterpret_cast<const uint16_t *>(row) + x;
        for (int i = 0; i < n; i++)
        {
            int v = wide_out ? p[i] : narrow(p[i]);
            if (gray_out)
                dst[i] = T(v);
            else
                dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = T(v);
        }
        break;
    }
    case pixel_type_rgb24:
    {
        const uint8_t *p = row + 3 * x;
        for (int i = 0; i < n; i++, p += 3)
        {
            if (gray_out)
            {
                // Colour is reduced to one luma value before any widening, so a gray16 output made
                // from rgb24 holds no more than 256 different levels.
                int v = get_luma8(p[2], p[1], p[0]);
                dst[i] = T(wide_out ? widen(v) : v);
            }
            else
            {
                for (int c = 0; c < 3; c++)
                    dst[3 * i + c] = T(wide_out ? widen(p[c]) : p[c]);
            }
        }
        break;
    }
    case pixel_type_rgb48:
    {
        const uint16_t *p = reinterpret_cast<const uint16_t *>(row) + 3 * x;
        for (int i = 0; i < n; i++, p += 3)
        {
            if (gray_out)
            {
                int v = get_luma8(p[2], p[1], p[0]);
                dst[i] = T(wide_out ? v : narrow(v));
            }
            else
            {
                for (int c = 0; c < 3; c++)
                    dst[3 * i + c] = T(wide_out ? p[c] : narrow(p[c]));
            }
        }
        break;
    }
    default: break;
    }
}

int mask_value8(const pixel_buffer *mask, int y, int x)
{
    // A 16-bit mask is brought down to 0..255 by table, so 8-bit mixing can treat both kinds of
    // mask alike.
    if (mask->type == pixel_type_gray16)
        return bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(mask->rows[y])[x]];
    return mask->rows[y][x];
}

// The weight of a pixel: the amount, or the mask's level between the two amounts.
enum class mask_kind
{
    none,
    gray8,
    gray16,
};

// The three mixes of a sample a toward b by weight w, as whole-row loops over the samples: the
// 8-bit product arithmetic (weights 0..255), the truncating 8-bit weight of 16-bit samples under
// an 8-bit mask, and the rounded 16-bit mix (weights 0..65535).  One weight for the row, or one
// per sample; b read from out when blending in place.
enum class mix_kind
{
    table8,
    truncated8,
    wide16,
};

// The restrict qualifiers promise that out overlaps none of the inputs, so the input buffer must
// not be the output buffer. When the full result is the output, in_place reads b from out itself
// and full is passed as null. weights is read only when per_sample is set.
template<typename T, mix_kind mix, bool per_sample, bool in_place>
PIXEL_LOOP_TEMPLATE_CLONES void mix_samples(const T *__restrict in, const T *__restrict full, T *__restrict out,
                                            const uint16_t *__restrict weights, int weight, int n)
{
    for (int i = 0; i < n; i++)
    {
        const int a = in[i], b = in_place ? out[i] : full[i];
        const int w = per_sample ? weights[i] : weight;
        // Adding 127 before dividing by 255 rounds to nearest, and the shifts give that quotient
        // without a division. For a = 100, b = 200 and w = 128, m * w is 12800, x is 12927 and p
        // is 12978 >> 8 = 50, so the result is 150. Working on the absolute difference makes
        // rising and falling mixes round alike.
        if constexpr (mix == mix_kind::table8)
        {
            // mix8_table without its branches.
            const int d = b - a, m = d < 0 ? -d : d, x = m * w + 127, p = (x + 1 + (x >> 8)) >> 8;
            out[i] = T(a + (d < 0 ? -p : p));
        }
        else if constexpr (mix == mix_kind::truncated8)
            out[i] = T(a + ((b - a) * w) / 255);
        else
        {
            // mix16 in integers: a quotient by the odd 65535 is never a half, so rounding the
            // product's quotient to nearest and adding a gives mix16's rounded sum exactly.
            const int d = b - a;
            // The arithmetic must stay unsigned: the largest case, 65535 * 65535 + 32767 =
            // 4294868992, still fits 32 bits unsigned but not a signed int. For a difference of 3
            // at weight 32768, (98304 + 32767) / 65535 gives 2.
            const uint32_t m = uint32_t(d < 0 ? -d : d) * uint32_t(w), q = (m + 32767u) / 65535u;
            out[i] = T(d < 0 ? a - int(q) : a + int(q));
        }
    }
}

template<typename T, mix_kind mix, bool per_sample>
void mix_row(const T *in, const T *full, T *out, const uint16_t *weights, int weight, int n)
{
    // Blending in place is recognised by the pointers being equal. Passing the same row as both
    // full and out would break the restrict promise of mix_samples, hence the separate instance.
    if (full == out)
        mix_samples<T, mix, per_sample, true>(in, nullptr, out, weights, weight, n);
    else
        mix_samples<T, mix, per_sample, false>(in, full, out, weights, weight, n);
}

// One row of the blend of a full result into its input of the same type, chosen once per band
// for the sample type, the channels and the mask's kind.  Under a mask the weights of the row
// are worked out first, one per sample, into weights.
template<typename T, int ch, mask_kind mk>
void blend_row(const T *in, const T *full, T *out, int width, const void *mask_row, levels l, uint16_t *weights)
{
    // Both views of the mask row are formed, but only the one that matches mk is read. With no
    // mask the pointer is null and neither is touched.
    const auto *m8 = static_cast<const uint8_t *>(mask_row);
    const auto *m16 = static_cast<const uint16_t *>(mask_row);
    const int n = width * ch;
    if constexpr (mk == mask_kind::none)
    {
        if constexpr (sizeof(T) == 1)
            mix_row<T, mix_kind::table8, false>(in, full, out, nullptr, l.a8, n);
        else
            mix_row<T, mix_kind::wide16, false>(in, full, out, nullptr, l.a16, n);
        return;
    }
    for (int x = 0; x < width; x++)
    {
        int w;
        // Mask level 0 gives the first amount and the top level gives the second. With a8 = 255,
        // s8 = 0 and a mask level of 64 the weight is 191. 8-bit samples take an 8-bit weight even
        // under a 16-bit mask, whose level is narrowed first.
        if constexpr (sizeof(T) == 1 || mk == mask_kind::gray8)
            w = mix8_table(l.a8, l.s8, mk == mask_kind::gray8 ? m8[x] : bit_depth_16_to_8[m16[x]]);
        else
            w = mix16(l.a16, l.s16, m16[x]);
        // The pixel's weight is repeated for each channel, so the mixing loop can run over samples
        // without knowing about pixels.
        for (int c = 0; c < ch; c++)
            weights[x * ch + c] = uint16_t(w);
    }
    if constexpr (sizeof(T) == 1)
        mix_row<T, mix_kind::table8, true>(in, full, out, weights, 0, n);
    else if constexpr (mk == mask_kind::gray8)
        mix_row<T, mix_kind::truncated8, true>(in, full, out, weights, 0, n);
    else
        mix_row<T, mix_kind::wide16, true>(in, full, out, weights, 0, n);
}

template<typename T, int ch, mask_kind mk>
uint8_t blend_band(progress_state *progress, int32_t first, int32_t last, const amount_blend_job *job,
                   const pixel_buffer *mask, levels l)
{
    const int width = job->input->width;
    // One row of weights is allocated per call and reused for each row in it. It stays empty
    // without a mask, where blend_row does not use it.
    std::vector<uint16_t> weights;
    if (mk != mask_kind::none)
    {
        try
        {
            // Running out of memory is turned into the nonzero return that also stands for a
            // stopped run, so the exception does not leave the row callback.
            weights.resize(size_t(width) * ch);
        }
        catch (const std::bad_alloc &)
        {
            return 1;
        }
    }
    // last is inclusive. A nonzero step_progress ends the range early, and the rows already
    // written stay blended.
    for (int32_t y = first; y <= last; y++)
    {
        blend_row<T, ch, mk>(reinterpret_cast<const T *>(job->input->rows[y]),
                             reinterpret_cast<const T *>(job->full_result->rows[y]),
                             reinterpret_cast<T *>(job->output->rows[y]), width, mask ? mask->rows[y] : nullptr, l,
                             weights.data());
        if (step_progress(progress))
            return 1;
    }
    return 0;
}

template<typename T, int ch>
uint8_t blend_band_by_mask(progress_state *progress, int32_t first, int32_t last, const amount_blend_job *job,
                           const pixel_buffer *mask, levels l)
{
    // Turns the mask's run-time type into a template argument once, outside the pixel loops. A
    // mask that is not gray16 is read as gray8, which holds because refuse_blend turns other types
    // away before the rows run.
    if (!mask)
        return blend_band<T, ch, mask_kind::none>(progress, first, last, job, mask, l);
    if (mask->type == pixel_type_gray16)
        return blend_band<T, ch, mask_kind::gray16>(progress, first, last, job, mask, l);
    return blend_band<T, ch, mask_kind::gray8>(progress, first, last, job, mask, l);
}

// Inputs of another type than the output, and the black-and-white blend: the input converted
// chunk by chunk to the output's form.
uint8_t blend_rows8(progress_state *progress, int32_t first, int32_t last, const amount_blend_job *job,
                    const pixel_buffer *mask, levels l)
{
    const int ch = channels_of(job->output->type);
    const int width = job->input->width;
    // Sized for three channels, the widest form, whatever the output type is.
    uint8_t in[3 * chunk_pixels];
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *out = job->output->rows[y];
        const uint8_t *full = job->full_result ? job->full_result->rows[y] : nullptr;
        const uint8_t *black = job->black_result ? job->black_result->rows[y] : nullptr;
        const uint8_t *white = job->white_result ? job->white_result->rows[y] : nullptr;
        for (int x0 = 0; x0 < width; x0 += chunk_pixels)
        {
            int n = std::min(chunk_pixels, width - x0);
            convert_input(job->input->rows[y], job->input->type, job->output->type, x0, n, in);
            for (int i = 0; i < n; i++)
            {
                const int x = x0 + i;
                // The output and result rows are indexed from the start of the row, while the
                // converted input is indexed from the start of the chunk.
                const int k0 = x * ch;
                if (black)
                {
                    // This branch needs a mask, as black_result is set only by
                    // apply_amount_black_white, which refuses to run without one.
                    int m = mask_value8(mask, y, x);
                    for (int c = 0; c < ch; c++)
                    {
                        int s = in[i * ch + c];
                        // The input is first moved toward the black result by the first amount and
                        // toward the white result by the second; the mask then chooses between the
                        // two. With s = 100, black 0, white 200 and both weights 255, mask level 0
                        // gives 0, 128 gives 100 and 255 gives 200.
                        int bx = mix8_table(s, black[k0 + c], l.a8);
                        int wy = mix8_table(s, white[k0 + c], l.s8);
                        out[k0 + c] = uint8_t(mix8_table(bx, wy, m));
                    }
                }
                else
                {
                    // The weight is computed per pixel and shared by its channels. The full result
                    // may be the output buffer itself, since each sample is read before its own
                    // position is written.
                    int w = mask ? mix8_table(l.a8, l.s8, mask_value8(mask, y, x)) : l.a8;
                    for (int c = 0; c < ch; c++)
                        out[k0 + c] = uint8_t(mix8_table(in[i * ch + c], full[k0 + c], w));
                }
            }
        }
        if (step_progress(progress))
            return 1;
    }
    return 0;
}

// The 16-bit counterpart of blend_rows8, for wide outputs. The form of the mask decides the
// precision of the weights, so the cases are kept apart instead of narrowing each mask to 8 bits.
uint8_t blend_rows16(progress_state *progress, int32_t first, int32_t last, const amount_blend_job *job,
                     const pixel_buffer *mask, levels l)
{
    const int ch = channels_of(job->output->type);
    const int width = job->input->width;
    const bool mask16 = mask && mask->type == pixel_type_gray16;
    uint16_t in[3 * chunk_pixels];
    for (int32_t y = first; y <= last; y++)
    {
        uint16_t *out = reinterpret_cast<uint16_t *>(job->output->rows[y]);
        auto row16 = [y](const pixel_buffer *b)
        { return b ? reinterpret_cast<const uint16_t *>(b->rows[y]) : nullptr; };
        const uint16_t *full = row16(job->full_result);
        const uint16_t *black = row16(job->black_result);
        const uint16_t *white = row16(job->white_result);
        // Under a mask exactly one of m16 and m8 is set; without one both are null, and the last
        // branch mixes by the amount alone.
        const uint16_t *m16 = mask16 ? reinterpret_cast<const uint16_t *>(mask->rows[y]) : nullptr;
        const uint8_t *m8 = mask && !mask16 ? mask->rows[y] : nullptr;
        for (int x0 = 0; x0 < width; x0 += chunk_pixels)
        {
            int n = std::min(chunk_pixels, width - x0);
            convert_input(job->input->rows[y], job->input->type, job->output->type, x0, n, in);
            for (int i = 0; i < n; i++)
            {
                const int x = x0 + i;
                const int k0 = x * ch;
                if (black)
                {
                    for (int c = 0; c < ch; c++)
                    {
                        int s = in[i * ch + c];
                        // Both amounts act here as 8-bit weights even on 16-bit samples; only the
                        // final choice between the two mixes uses the full precision of a 16-bit
                        // mask.
                        int bx = mix8(s, black[k0 + c], l.a8);
                        int wy = mix8(s, white[k0 + c], l.s8);
                        out[k0 + c] = uint16_t(m16 ? mix16(bx, wy, m16[x]) : mix8(bx, wy, m8[x]));
                    }
                }
                else if (m16)
                {
                    int w = mix16(l.a16, l.s16, m16[x]);
                    for (int c = 0; c < ch; c++)
                        out[k0 + c] = uint16_t(mix16(in[i * ch + c], full[k0 + c], w));
                }
                else if (m8)
                {
                    // An 8-bit mask yields an 8-bit weight, so the samples are mixed in steps of
                    // 1/255, as in the truncated8 loop.
                    int w = mix8_table(l.a8, l.s8, m8[x]);
                    for (int c = 0; c < ch; c++)
                        out[k0 + c] = uint16_t(mix8(in[i * ch + c], full[k0 + c], w));
                }
                else
                {
                    for (int c = 0; c < ch; c++)
                        out[k0 + c] = uint16_t(mix16(in[i * ch + c], full[k0 + c], l.a16));
                }
            }
        }
        if (step_progress(progress))
            return 1;
    }
    return 0;
}

bool same_size(const pixel_buffer *a, const pixel_buffer *b)
{
    return a->width == b->width && a->height == b->height;
}

// Checks shared by the entries; true (reported) when the blend cannot run.
bool refuse_blend(const amount_blend_job *job, const pixel_buffer *mask, bool black_white)
{
    const pixel_buffer *input = job->input;
    // The row loops index the mask with the input's own x and y, so the sizes must agree exactly.
    if (mask && !same_size(mask, input))
        return report_error(u"Amount Apply - Amount mask does not match image dimensions"), true;
    // Masks are gray; any other buffer would be read past its rows.
    if (!is_supported_pair(job->output->type, input->type, mask != nullptr, black_white) ||
        (mask && mask->type != pixel_type_gray8 && mask->type != pixel_type_gray16))
        return report_error(u"apply_amount error"), true;
    return false;
}

// The rows on the strip runners.
bool run_blend_rows(amount_blend_job *job)
{
    // The callback finds the mask and the amounts through job->settings, so the job, its settings
    // and its buffers must stay alive and unchanged until run_rows returns.
    return run_rows(get_processor_count(), blend_amount_rows, u"Apply amount mask", job->input->width,
                    job->input->height, job->input->height, true, true, true, job) != 0;
}

// The checks, then the rows.
bool run_blend(amount_blend_job *job, const pixel_buffer *mask, bool black_white)
{
    const pixel_buffer *input = job->input;
    if (refuse_blend(job, mask, black_white))
        return true;
    // An empty image is a success with nothing to do, but only after the checks, so a wrong type
    // or mask size is still reported.
    if (input->width <= 0 || input->height <= 0)
        return false;
    return run_blend_rows(job);
}

bool is_full_amount(const amount_settings *s, const pixel_buffer *mask)
{
    // Under a mask both amounts must be full: the weight then is full at each mask level, and the
    // mask makes no difference. The raw settings are compared, since a scaled 8-bit weight would
    // be coarser.
    return s->amount == amount_full && (!mask || s->second_amount == amount_full);
}

} // namespace

uint8_t blend_amount_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const amount_blend_job *job = static_cast<const amount_blend_job *>(data);
    const pixel_buffer *mask = get_amount_mask_image(job->settings);
    // The weights are worked out again on each call from the settings, so calls share nothing that
    // they write to except the output, where each has its own rows.
    levels l = levels_of(job->settings);
    const uint32_t type = job->output->type;
    // The direct loops read input, full result and output as the same sample type. A
    // black-and-white job has no full_result and so goes on to the chunked functions below, even
    // when its types agree.
    if (job->full_result && job->input->type == type)
        switch (type)
        {
        case pixel_type_gray8: return blend_band_by_mask<uint8_t, 1>(progress, first, last, job, mask, l);
        case pixel_type_rgb24: return blend_band_by_mask<uint8_t, 3>(progress, first, last, job, mask, l);
        case pixel_type_gray16: return blend_band_by_mask<uint16_t, 1>(progress, first, last, job, mask, l);
        case pixel_type_rgb48: return blend_band_by_mask<uint16_t, 3>(progress, first, last, job, mask, l);
        default: break;
        }
    if (is_wide(type))
        return blend_rows16(progress, first, last, job, mask, l);
    return blend_rows8(progress, first, last, job, mask, l);
}

int32_t get_unmasked_amount_weight8(const amount_blend_job *job)
{
    // Returns -1 as well when the input's type differs from the output's or the job has no full
    // result, because one weight on unconverted samples would not describe those blends.
    if (get_amount_mask_image(job->settings) || !job->full_result || job->input->type != job->output->type)
        return -1;
    return levels_of(job->settings).a8;
}

bool apply_amount(const pixel_buffer *input, pixel_buffer *output, const amount_settings *settings)
{
    amount_blend_job job{};
    bool blends = false;
    // Here output must already hold the full-strength result, as the job made by start_amount_rows
    // names it both as the source and as the target.
    if (start_amount_rows(input, output, settings, &job, &blends))
        return true;
    return blends && run_blend_rows(&job);
}

bool start_amount_rows(const pixel_buffer *input, pixel_buffer *output, const amount_settings *settings,
                       amount_blend_job *job, bool *blends)
{
    const pixel_buffer *mask = get_amount_mask_image(settings);
    *blends = false;
    // At full amount the output already is the wanted result. This returns success with blends
    // false, before any check and with job left untouched, so the caller must look at blends
    // before using the job.
    if (is_full_amount(settings, mask))
        return false;
    if (!same_size(input, output))
        return report_error(u"Amount Apply - input image does not match output image dimensions"), true;
    *job = {input, output, nullptr, nullptr, output, settings};
    // The job is filled before this check because refuse_blend reads its buffers from there. After
    // a refusal blends is still false.
    if (refuse_blend(job, mask, false))
        return true;
    *blends = input->width > 0 && input->height > 0;
    return false;
}

bool apply_amount_to_output(const pixel_buffer *input, const pixel_buffer *full_result, pixel_buffer *output,
                            const amount_settings *settings)
{
    const pixel_buffer *mask = get_amount_mask_image(settings);
    if (is_full_amount(settings, mask))
    {
        // At full strength the result only has to reach the output; when both are one buffer it is
        // there already.
        if (full_result == output)
            return false;
        return copy_pixel_buffer(full_result, output);
    }
    if (!same_size(input, output))
        return report_error(u"Amount Apply - input image does not match output image dimensions"), true;
    // The row loops read full_result with the output's sample type and channel count, so a
    // different type or size would make them read the wrong positions. The input's type may
    // differ, since it can be converted.
    if (full_result->type != output->type || !same_size(full_result, output))
        return report_error(u"Amount Apply - temp and output images must be same type"), true;
    amount_blend_job job = {input, full_result, nullptr, nullptr, output, settings};
    return run_blend(&job, mask, false);
}

bool apply_amount_black_white(const pixel_buffer *input, const pixel_buffer *black_result,
                              const pixel_buffer *white_result, pixel_buffer *output, const amount_settings *settings)
{
    const pixel_buffer *mask = get_amount_mask_image(settings);
    // There is no shortcut for full amounts here: even then the mask decides, pixel by pixel,
    // between the black and the white result.
    if (!mask)
        return report_error(u"Amount Apply - missing mask"), true;
    if (!same_size(input, output))
        return report_error(u"Amount Apply - input image does not match output image dimensions"), true;
    if (black_result->type != output->type || white_result->type != output->type || !same_size(black_result, output) ||
        !same_size(white_result, output))
        return report_error(u"Amount Apply - black, white and output images must be same type"), true;
    // A null full_result is what sends this job to the chunked path in blend_amount_rows.
    amount_blend_job job = {input, nullptr, black_result, white_result, output, settings};
    return run_blend(&job, mask, true);
}

namespace
{

// Carries the mask and the two ready-made 8-bit weights directly, where amount_blend_job refers to
// the settings. l1 applies where the mask is 0, or everywhere without a mask, and l2 where it is
// at its top level.
struct preview_blend_job
{
    const pixel_buffer *input;
    const pixel_buffer *full;
    const pixel_buffer *mask;
    int l1, l2;
    pixel_buffer *output;
};

uint8_t preview_blend_rows(progress_state *, int32_t first, int32_t last, void *data)
{
    const preview_blend_job *job = static_cast<const preview_blend_job *>(data);
    const uint32_t in_type = job->input->type;
    const uint32_t out_type = job->output->type;
    const int width = job->input->width;
    // The pairs blended are gray8 to gray8, gray8 to rgb24 and rgb24 to rgb24. For another pair
    // the callback returns before it touches a row.
    const bool handled =
        (in_type == pixel_type_gray8 && (out_type == pixel_type_gray8 || out_type == pixel_type_rgb24)) ||
        (in_type == pixel_type_rgb24 && out_type == pixel_type_rgb24);
    if (!handled)
        return 0;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = job->input->rows[y];
        const uint8_t *full = job->full->rows[y];
        uint8_t *out = job->output->rows[y];
        for (int x = 0; x < width; x++)
        {
            int w = job->mask ? mix8_table(job->l1, job->l2, mask_value8(job->mask, y, x)) : job->l1;
            if (out_type == pixel_type_gray8)
            {
                out[x] = uint8_t(mix8_table(in[x], full[x], w));
            }
            else
            {
                for (int c = 0; c < 3; c++)
                {
                    // A gray input supplies the same sample to all three channels, while the full
                    // result is still read per channel.
                    int s = in_type == pixel_type_gray8 ? in[x] : in[3 * x + c];
                    out[3 * x + c] = uint8_t(mix8_table(s, full[3 * x + c], w));
                }
            }
        }
    }
    return 0;
}

} // namespace

bool blend_by_amount(const pixel_buffer *input, const pixel_buffer *full_result, const pixel_buffer *mask,
                     int32_t level1, int32_t level2, pixel_buffer *output)
{
    // Levels are cut to 0..255 as in levels_of: half of amount_full gives 127. The 64-bit product
    // keeps large levels from overflowing before the division.
    int l1 = clamp_u8(int(int64_t(level1) * 255 / amount_full));
    int l2 = clamp_u8(int(int64_t(level2) * 255 / amount_full));
    // A mask of type none counts as no mask, so level1 alone then sets the weight.
    if (mask && mask->type == pixel_type_none)
        mask = nullptr;
    // A mask of another size or kind cannot be read row by row with the input.
    if (mask && (!same_size(mask, input) || (mask->type != pixel_type_gray8 && mask->type != pixel_type_gray16)))
        mask = nullptr;
    // Weight 0 leaves the input as it is, so it is copied and full_result is not read. The output
    // then follows the input and not the type of the full result. A level so small that it
    // truncates to 0 also ends here.
    if (!mask && l1 == 0)
        return copy_pixel_buffer(input, output);
    // Allocation comes before the size comparison below, so the output has its type and size even
    // when no rows are blended.
    if (alloc_pixel_buffer(output, full_result->type, input->width, input->height, input->resolution))
        return true;
    if (!same_size(full_result, input))
        return false;
    preview_blend_job job = {input, full_result, mask, l1, l2, output};
    // The result of run_rows is not used: the callback returns 0 on each path, and true is kept
    // for a failed copy or allocation.
    run_rows(get_processor_count(), preview_blend_rows, nullptr, input->width, input->height, input->height, true,
             false, false, &job);
    return false;
}
