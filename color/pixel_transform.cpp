#include "color/pixel_transform.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "color/color_math.h"

struct pixel_transform
{
    pixel_transform_route route = pixel_transform_route::lcms;
    cmsHTRANSFORM lcms = nullptr;

    // table: the output pixel of every input value, out_bytes each.
    std::vector<uint8_t> table;
    int out_bytes = 0;

    // matrix_shaper: linear value of every 16-bit code per channel (R, G, B), the matrix from
    // input to output linear RGB, and the output curve sampled on the bit patterns of floats
    // (see encode_sample), already scaled to the output's range.
    std::vector<float> linear[3];
    float matrix[3][3] = {};
    std::vector<float> encode[3];
    float encode_zero[3] = {};
    bool in_bgr = false, out_bgr = false, out_16 = false;
};

namespace
{

// The output curves are sampled at floats from 2^-32 to 1 with 11 mantissa bits per octave:
// relative steps of 1/2048 follow the steep start of a gamma curve as closely as its flat end.
constexpr uint32_t encode_base = 95u << 23; // 2^-32
constexpr int encode_shift = 12;
constexpr int encode_count = (int)(((127u << 23) - encode_base) >> encode_shift) + 1; // up to 1.0

// Forward samples taken to invert an output curve.
constexpr int inverse_samples = 1 << 18;

bool is_plain_format(cmsUInt32Number f)
{
    return T_PLANAR(f) == 0 && T_FLAVOR(f) == 0 && T_ENDIAN16(f) == 0 && T_SWAPFIRST(f) == 0 && T_EXTRA(f) == 0 &&
           T_FLOAT(f) == 0 && T_OPTIMIZED(f) == 0;
}

int pixel_bytes(cmsUInt32Number f)
{
    return int((T_CHANNELS(f) + T_EXTRA(f)) * (T_BYTES(f) ? T_BYTES(f) : 8));
}

bool is_matrix_shaper_rgb(cmsHPROFILE p, cmsUInt32Number intent, int direction)
{
    return cmsGetColorSpace(p) == cmsSigRgbData && cmsGetPCS(p) == cmsSigXYZData && cmsIsMatrixShaper(p) &&
           !cmsIsCLUT(p, intent, direction);
}

bool read_colorants(cmsHPROFILE p, double m[3][3])
{
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; c++)
    {
        auto *xyz = static_cast<const cmsCIEXYZ *>(cmsReadTag(p, tags[c]));
        if (!xyz)
            return true;
        m[0][c] = xyz->X;
        m[1][c] = xyz->Y;
        m[2][c] = xyz->Z;
    }
    return false;
}


// The output's value of each sampled linear level: the forward curve is sampled densely and
// each level found by bisection, then placed between its two neighbouring samples.  True
// when the curve falls anywhere (it cannot then be inverted).
bool build_encode_table(const cmsToneCurve *curve, float scale, std::vector<float> *table, float *zero)
{
    std::vector<float> forward(size_t(inverse_samples) + 1);
    for (int i = 0; i <= inverse_samples; i++)
    {
        forward[size_t(i)] = cmsEvalToneCurveFloat(curve, float(i) / inverse_samples);
        if (i > 0 && forward[size_t(i)] < forward[size_t(i) - 1])
            return true;
    }
    auto inverse = [&](float y)
    {
        if (y <= forward.front())
            return 0.0f;
        if (y >= forward.back())
            return 1.0f;
        size_t hi = size_t(std::upper_bound(forward.begin(), forward.end(), y) - forward.begin());
        size_t lo = hi - 1;
        float span = forward[hi] - forward[lo];
        float t = span > 0 ? (y - forward[lo]) / span : 0;
        return (float(lo) + t) / inverse_samples;
    };
    table->resize(size_t(encode_count) + 1);
    for (int i = 0; i < encode_count; i++)
        (*table)[size_t(i)] = inverse(std::bit_cast<float>(encode_base + (uint32_t(i) << encode_shift))) * scale;
    // One more so that the interpolation at exactly 1.0 reads inside the table.
    (*table)[size_t(encode_count)] = (*table)[size_t(encode_count) - 1];
    *zero = inverse(0) * scale;
    return false;
}

inline float encode_sample(const float *table, float zero, float v)
{
    v = v < 1.0f ? v : 1.0f;
    uint32_t bits = std::bit_cast<uint32_t>(v);
    // Negative values have the sign bit set and so compare above 1.0's bits.
    if (bits < encode_base || bits > (127u << 23))
        return v > 0 ? table[0] : zero;
    uint32_t offset = bits - encode_base;
    uint32_t i = offset >> encode_shift;
    float t = float(offset & ((1u << encode_shift) - 1)) * (1.0f / (1u << encode_shift));
    return table[i] + (table[i + 1] - table[i]) * t;
}

bool make_matrix_shaper(pixel_transform *t, cmsHPROFILE in, cmsUInt32Number in_format, cmsHPROFILE out,
                        cmsUInt32Number out_format, cmsUInt32Number intent, cmsUInt32Number flags)
{
    // Between matrix-shapers the perceptual, relative and saturation intents all reduce to
    // the colorant matrices; absolute colorimetry, proofing and gamut checks do not.
    if (intent > INTENT_SATURATION || (flags & (cmsFLAGS_SOFTPROOFING | cmsFLAGS_GAMUTCHECK)))
        return true;
    if (T_CHANNELS(in_format) != 3 || T_BYTES(in_format) != 2 || T_CHANNELS(out_format) != 3 ||
        (T_BYTES(out_format) != 2 && T_BYTES(out_format) != 1) || !is_plain_format(in_format) ||
        !is_plain_format(out_format))
        return true;
    if (!is_matrix_shaper_rgb(in, intent, LCMS_USED_AS_INPUT) ||
        !is_matrix_shaper_rgb(out, intent, LCMS_USED_AS_OUTPUT))
        return true;
    double m_in[3][3], m_out[3][3], m_out_inverse[3][3];
    if (read_colorants(in, m_in) || read_colorants(out, m_out) || invert_matrix3(m_out, m_out_inverse))
        return true;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
        {
            double sum = 0;
            for (int k = 0; k < 3; k++)
                sum += m_out_inverse[r][k] * m_in[k][c];
            t->matrix[r][c] = float(sum);
        }
    const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    t->out_16 = T_BYTES(out_format) == 2;
    const float scale = t->out_16 ? 65535.0f : 255.0f;
    for (int c = 0; c < 3; c++)
    {
        auto *in_curve = static_cast<const cmsToneCurve *>(cmsReadTag(in, trcs[c]));
        auto *out_curve = static_cast<const cmsToneCurve *>(cmsReadTag(out, trcs[c]));
        if (!in_curve || !out_curve)
            return true;
        t->linear[c].resize(65536);
        for (int i = 0; i < 65536; i++)
            t->linear[c][size_t(i)] = cmsEvalToneCurveFloat(in_curve, float(i) / 65535.0f);
        if (build_encode_table(out_curve, scale, &t->encode[c], &t->encode_zero[c]))
            return true;
    }
    t->in_bgr = T_DOSWAP(in_format) != 0;
    t->out_bgr = T_DOSWAP(out_format) != 0;
    t->route = pixel_transform_route::matrix_shaper;
    return false;
}

// One-channel 16-bit input: the unoptimised transform of all 65,536 values, kept as a table.
bool make_table(pixel_transform *t, cmsHPROFILE in, cmsUInt32Number in_format, cmsHPROFILE out,
                cmsUInt32Number out_format, cmsUInt32Number intent, cmsUInt32Number flags)
{
    if (T_CHANNELS(in_format) != 1 || T_BYTES(in_format) != 2 || !is_plain_format(in_format) || T_PLANAR(out_format) ||
        T_FLOAT(out_format) || pixel_bytes(out_format) > 8)
        return true;
    cmsHTRANSFORM exact = cmsCreateTransform(in, in_format, out, out_format, intent, flags | cmsFLAGS_NOOPTIMIZE);
    if (!exact)
        return true;
    std::vector<uint16_t> codes(65536);
    for (int i = 0; i < 65536; i++)
        codes[size_t(i)] = uint16_t(i);
    t->out_bytes = pixel_bytes(out_format);
    t->table.resize(size_t(65536) * size_t(t->out_bytes));
    cmsDoTransform(exact, codes.data(), t->table.data(), 65536);
    cmsDeleteTransform(exact);
    t->route = pixel_transform_route::table;
    return false;
}

template<typename Out>
void apply_matrix_shaper(const pixel_transform &t, const uint16_t *in, Out *out, uint32_t count)
{
    const float *lr = t.linear[0].data(), *lg = t.linear[1].data(), *lb = t.linear[2].data();
    const float *er = t.encode[0].data(), *eg = t.encode[1].data(), *eb = t.encode[2].data();
    const float(&m)[3][3] = t.matrix;
    const int ir = t.in_bgr ? 2 : 0, ib = 2 - ir;
    const int orr = t.out_bgr ? 2 : 0, ob = 2 - orr;
    for (uint32_t i = 0; i < count; i++, in += 3, out += 3)
    {
        // Read the whole pixel before writing: the output may be the input.
        const float r = lr[in[ir]], g = lg[in[1]], b = lb[in[ib]];
        const float R = m[0][0] * r + m[0][1] * g + m[0][2] * b;
        const float G = m[1][0] * r + m[1][1] * g + m[1][2] * b;
        const float B = m[2][0] * r + m[2][1] * g + m[2][2] * b;
        out[orr] = Out(encode_sample(er, t.encode_zero[0], R) + 0.5f);
        out[1] = Out(encode_sample(eg, t.encode_zero[1], G) + 0.5f);
        out[ob] = Out(encode_sample(eb, t.encode_zero[2], B) + 0.5f);
    }
}

} // namespace

pixel_transform *create_pixel_transform(cmsHPROFILE input, cmsUInt32Number input_format, cmsHPROFILE output,
                                        cmsUInt32Number output_format, cmsUInt32Number intent, cmsUInt32Number flags)
{
    if (!input || !output)
        return nullptr;
    try
    {
        auto t = std::make_unique<pixel_transform>();
        if (T_BYTES(input_format) == 2 && !T_FLOAT(input_format))
        {
            if (!make_matrix_shaper(t.get(), input, input_format, output, output_format, intent, flags) ||
                !make_table(t.get(), input, input_format, output, output_format, intent, flags))
                return t.release();
            // A caller that asks for the high-resolution precalculation takes its table.
            if (!(flags & cmsFLAGS_HIGHRESPRECALC))
            {
                t->route = pixel_transform_route::lcms_accurate;
                flags |= cmsFLAGS_NOOPTIMIZE;
            }
        }
        t->lcms = cmsCreateTransform(input, input_format, output, output_format, intent, flags);
        return t->lcms ? t.release() : nullptr;
    }
    catch (const std::bad_alloc &)
    {
        return nullptr;
    }
}

void apply_pixel_transform(const pixel_transform *t, const void *in, void *out, uint32_t count)
{
    switch (t->route)
    {
    case pixel_transform_route::matrix_shaper:
        if (t->out_16)
            apply_matrix_shaper(*t, static_cast<const uint16_t *>(in), static_cast<uint16_t *>(out), count);
        else
            apply_matrix_shaper(*t, static_cast<const uint16_t *>(in), static_cast<uint8_t *>(out), count);
        break;
    case pixel_transform_route::table:
    {
        const uint16_t *src = static_cast<const uint16_t *>(in);
        uint8_t *dst = static_cast<uint8_t *>(out);
        const uint8_t *table = t->table.data();
        const size_t n = size_t(t->out_bytes);
        if (n == 2)
            for (uint32_t i = 0; i < count; i++)
                std::memcpy(dst + 2 * i, table + 2 * size_t(src[i]), 2);
        else
            for (uint32_t i = 0; i < count; i++)
                std::memcpy(dst + n * i, table + n * src[i], n);
        break;
    }
    default: cmsDoTransform(t->lcms, in, out, count); break;
    }
}

void free_pixel_transform(pixel_transform *t)
{
    if (!t)
        return;
    if (t->lcms)
        cmsDeleteTransform(t->lcms);
    delete t;
}

pixel_transform_route get_pixel_transform_route(const pixel_transform *t)
{
    return t ? t->route : pixel_transform_route::lcms;
}
