#include "image/resample.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Contributions of source samples to one output sample along an axis.
struct axis_weights
{
    std::vector<int> first;  // first source index per output
    std::vector<int> count;  // taps per output
    std::vector<float> taps; // count weights per output, normalised
    int stride = 0;          // taps reserved per output
};

axis_weights make_weights(int source_size, int size)
{
    axis_weights w;
    const double scale = (double)source_size / size;
    const double support = scale > 1.0 ? scale : 1.0;
    w.stride = (int)std::ceil(2 * support) + 2;
    w.first.resize(size);
    w.count.resize(size);
    w.taps.assign((size_t)size * w.stride, 0.0f);
    for (int i = 0; i < size; i++)
    {
        const double center = (i + 0.5) * scale - 0.5;
        int lo = (int)std::ceil(center - support);
        int hi = (int)std::floor(center + support);
        if (lo < 0)
            lo = 0;
        if (hi > source_size - 1)
            hi = source_size - 1;
        double sum = 0;
        int n = 0;
        float *t = &w.taps[(size_t)i * w.stride];
        for (int s = lo; s <= hi && n < w.stride; s++, n++)
        {
            double d = 1.0 - std::fabs(s - center) / support;
            t[n] = (float)(d > 0 ? d : 0);
            sum += t[n];
        }
        if (sum <= 0)
        {
            // Nearest sample when the kernel caught nothing (edges of tiny sources).
            int s = (int)std::lround(center);
            lo = s < 0 ? 0 : s >= source_size ? source_size - 1 : s;
            n = 1;
            t[0] = 1.0f;
            sum = 1.0;
        }
        for (int k = 0; k < n; k++)
            t[k] = (float)(t[k] / sum);
        w.first[i] = lo;
        w.count[i] = n;
    }
    return w;
}

// Filtered resampling of 8-bit samples with channels interleaved.  Rows are bottom-up in both
// buffers; the kernel is symmetric, so the row order does not matter.
void filter_8bit(const pixel_buffer *src, pixel_buffer *dst, int channels)
{
    const axis_weights wx = make_weights(src->width, dst->width);
    const axis_weights wy = make_weights(src->height, dst->height);
    std::vector<float> column((size_t)src->width * channels);
    for (int y = 0; y < dst->height; y++)
    {
        std::fill(column.begin(), column.end(), 0.0f);
        const float *ty = &wy.taps[(size_t)y * wy.stride];
        for (int k = 0; k < wy.count[y]; k++)
        {
            const uint8_t *row = src->rows[wy.first[y] + k];
            const float f = ty[k];
            for (int i = 0; i < src->width * channels; i++)
                column[i] += f * row[i];
        }
        uint8_t *out = dst->rows[y];
        for (int x = 0; x < dst->width; x++)
        {
            const float *tx = &wx.taps[(size_t)x * wx.stride];
            const float *base = &column[(size_t)wx.first[x] * channels];
            for (int c = 0; c < channels; c++)
            {
                float v = 0;
                for (int k = 0; k < wx.count[x]; k++)
                    v += tx[k] * base[k * channels + c];
                int n = (int)std::lround(v);
                out[x * channels + c] = (uint8_t)(n < 0 ? 0 : n > 255 ? 255 : n);
            }
        }
    }
}

void nearest(const pixel_buffer *src, pixel_buffer *dst)
{
    const int size = get_pixel_size(src->type);
    for (int y = 0; y < dst->height; y++)
    {
        const uint8_t *row = src->rows[(int)((int64_t)y * src->height / dst->height)];
        uint8_t *out = dst->rows[y];
        for (int x = 0; x < dst->width; x++)
        {
            const int sx = (int)((int64_t)x * src->width / dst->width);
            if (src->type == pixel_type_bilevel)
            {
                if (row[sx >> 3] & (0x80 >> (sx & 7)))
                    out[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
            }
            else
                std::memcpy(out + (size_t)x * size, row + (size_t)sx * size, size);
        }
    }
}

} // namespace

bool resample_image(const pixel_buffer *source, pixel_buffer *destination, int width, int height, double resolution,
                    int method, double, bool)
{
    if (!source || source->type == pixel_type_none || source->width <= 0 || source->height <= 0 || width <= 0 ||
        height <= 0 || source == destination)
    {
        if (destination && destination != source)
            free_pixel_buffer(destination);
        return true;
    }
    if (alloc_pixel_buffer_with_profile(destination, source->type, width, height, resolution, source->profile,
                                        source->profile_size, source->tags))
    {
        free_pixel_buffer(destination);
        return true;
    }
    const bool filtered =
        method != resample_nearest && (source->type == pixel_type_gray8 || source->type == pixel_type_rgb24);
    if (filtered)
        filter_8bit(source, destination, source->type == pixel_type_rgb24 ? 3 : 1);
    else
        nearest(source, destination);
    return false;
}
