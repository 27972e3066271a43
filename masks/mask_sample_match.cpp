// Sample match: up to eight touch points, each selecting the pixels whose lightness,
// saturation, hue and local contrast are common around it, applied one after another to the
// mask; and the points' clicks, hit test and overlay on the tool pane.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "controls/histogram_display.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/bit_rows.h"
#include "image/color_models.h"
#include "image/strip_runner.h"
#include "masks/mask_engines.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{

// The 8-bit samples of a base pixel: three channels (gray repeated).
inline void read_touch_pixel(const pixel_buffer *base, const uint8_t *row, int32_t x, int *r, int *g, int *b)
{
    switch (base->type)
    {
    case pixel_type_bilevel: *r = *g = *b = test_bit(row, x); break;
    case pixel_type_gray8: *r = *g = *b = row[x]; break;
    case pixel_type_rgb24: *r = row[3 * x + 2], *g = row[3 * x + 1], *b = row[3 * x]; break;
    case pixel_type_gray16: *r = *g = *b = bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(row)[x]]; break;
    case pixel_type_rgb48:
    {
        const uint16_t *p = reinterpret_cast<const uint16_t *>(row) + 3 * x;
        *r = bit_depth_16_to_8[p[2]], *g = bit_depth_16_to_8[p[1]], *b = bit_depth_16_to_8[p[0]];
        break;
    }
    default: *r = *g = *b = 0; break;
    }
}

// Lightness, hue and saturation of a pixel on 0..255.
inline void touch_features(const pixel_buffer *base, int r, int g, int b, int *l, int *hue, int *sat)
{
    if (base->type == pixel_type_rgb24 || base->type == pixel_type_rgb48)
    {
        int h = 0, s = 0, l12 = 0;
        convert_rgb8_to_hsl12(r, g, b, &h, &s, &l12);
        *l = get_hsl_lightness(r, g, b), *hue = h * 255 / 4096, *sat = s * 255 / 4096;
    }
    else
        *l = r, *hue = 0, *sat = 0;
}

// The contrast of every pixel of a row from sliding sums: per column and channel the sums of v
// and v^2 over the window's rows y - 2 .. y + 2 cut to 0 .. h - 2, kept from row to row (a row
// entering is added, one leaving taken away), then over the columns x - 2 .. x + 2 cut to
// 0 .. w - 2.  The base's rows are read once into a ring of 8-bit samples.
struct contrast_rows
{
    static constexpr int32_t ring_size = 8;
    const pixel_buffer *base = nullptr;
    std::vector<uint8_t> ring;    // ring_size rows of three channels
    int32_t held[ring_size] = {}; // the row each slot holds, -1 none
    std::vector<int32_t> sum, sq; // per column and channel, over rows low .. high
    int32_t low = 0, high = -1;   // the rows summed
    std::vector<int32_t> spread;  // per pixel of the row: n times each channel's variance
    std::vector<int32_t> count;   // per pixel of the row: n (1 with no pixels, the spread 0)
};

void begin_contrast_rows(const pixel_buffer *base, contrast_rows *c)
{
    c->base = base;
    c->ring.resize(size_t(contrast_rows::ring_size) * size_t(base->width) * 3);
    std::fill(std::begin(c->held), std::end(c->held), -1);
    c->sum.assign(size_t(base->width) * 3, 0);
    c->sq.assign(size_t(base->width) * 3, 0);
    c->low = 0, c->high = -1;
    c->spread.assign(size_t(base->width) * 3, 0);
    c->count.assign(size_t(base->width), 1);
}

// Row y's samples (three channels, gray repeated), read when the ring does not hold it.
const uint8_t *contrast_samples(contrast_rows *c, int32_t y)
{
    const int32_t slot = y & (contrast_rows::ring_size - 1), w = c->base->width;
    uint8_t *out = c->ring.data() + size_t(slot) * size_t(w) * 3;
    if (c->held[slot] != y)
    {
        const uint8_t *row = c->base->rows[y];
        for (int32_t x = 0; x < w; x++)
        {
            int v[3];
            read_touch_pixel(c->base, row, x, &v[0], &v[1], &v[2]);
            out[3 * x] = uint8_t(v[0]), out[3 * x + 1] = uint8_t(v[1]), out[3 * x + 2] = uint8_t(v[2]);
        }
        c->held[slot] = y;
    }
    return out;
}

void add_contrast_row(contrast_rows *c, int32_t y, int32_t sign)
{
    const uint8_t *v = contrast_samples(c, y);
    const size_t n = size_t(c->base->width - 1) * 3; // the last column never takes part
    int32_t *__restrict sum = c->sum.data(), *__restrict sq = c->sq.data();
    for (size_t i = 0; i < n; i++)
        sum[i] += sign * v[i], sq[i] += sign * (int32_t(v[i]) * v[i]);
}

// n times each channel's variance about the truncated mean, of window sums over n > 0 pixels.
inline void window_spread(const int32_t s[3], const int32_t q[3], int32_t n, int32_t *spread)
{
    for (int ch = 0; ch < 3; ch++)
    {
        const int32_t m = s[ch] / n; // the mean truncated, as the deviation takes it
        spread[ch] = q[ch] - 2 * m * s[ch] + n * m * m;
    }
}

// The contrast of pixels first .. n - 1 of a row: the rounded mean of the three channels'
// deviations sqrt(spread / count), summed in channel order.
void row_deviations(const int32_t *spread, const int32_t *count, int32_t first, int32_t n, uint8_t *out)
{
    for (int32_t x = first; x < n; x++)
    {
        const double c = double(count[x]);
        const double total = std::sqrt(double(spread[3 * x]) / c) + std::sqrt(double(spread[3 * x + 1]) / c) +
                             std::sqrt(double(spread[3 * x + 2]) / c);
        out[x] = uint8_t(clamp_u8(round_to_int(total / 3)));
    }
}

#if defined(__x86_64__)
// The same four pixels at a time, lane by lane the same operations in the same order (the
// square roots keep the loop above scalar).  Returns the first pixel left.
__attribute__((target("avx2"))) int32_t row_deviations_avx2(const int32_t *spread, const int32_t *count, int32_t n,
                                                            uint8_t *out)
{
    const __m256d three = _mm256_set1_pd(3), half = _mm256_set1_pd(0.5);
    const __m128i channels = _mm_setr_epi32(0, 3, 6, 9);
    int32_t x = 0;
    for (; x + 4 <= n; x += 4)
    {
        const __m256d c = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(count + x)));
        const int32_t *p = spread + 3 * x;
        const __m256d r = _mm256_cvtepi32_pd(_mm_i32gather_epi32(p, channels, 4));
        const __m256d g = _mm256_cvtepi32_pd(_mm_i32gather_epi32(p + 1, channels, 4));
        const __m256d b = _mm256_cvtepi32_pd(_mm_i32gather_epi32(p + 2, channels, 4));
        const __m256d total =
            _mm256_add_pd(_mm256_add_pd(_mm256_sqrt_pd(_mm256_div_pd(r, c)), _mm256_sqrt_pd(_mm256_div_pd(g, c))),
                          _mm256_sqrt_pd(_mm256_div_pd(b, c)));
        // Halves up: the totals are not negative.
        const __m128i v = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_div_pd(total, three), half));
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(v, v), _mm_setzero_si128()));
        std::memcpy(out + x, &bytes, 4);
    }
    return x;
}
#endif

void compute_contrast_row(contrast_rows *c, int32_t y, uint8_t *out)
{
    const int32_t w = c->base->width, h = c->base->height, k = 2;
    const int32_t lastc = w - 2, y0 = std::max(0, y - k), y1 = std::min(h - 2, y + k);
    if (y0 > c->high || y0 < c->low)
    {
        std::fill(c->sum.begin(), c->sum.end(), 0);
        std::fill(c->sq.begin(), c->sq.end(), 0);
        c->low = y0, c->high = y0 - 1;
    }
    for (; c->low < y0; c->low++)
        add_contrast_row(c, c->low, -1);
    for (; c->high < y1; c->high++)
        add_contrast_row(c, c->high + 1, 1);
    const int32_t rows = y1 - y0 + 1;
    // Window sums across the columns, slid one column at a time.
    int32_t s[3] = {}, q[3] = {};
    const int32_t *sum = c->sum.data(), *sq = c->sq.data();
    for (int32_t x = 0; x <= std::min(lastc, k - 1); x++)
        for (int ch = 0; ch < 3; ch++)
            s[ch] += sum[3 * x + ch], q[ch] += sq[3 * x + ch];
    for (int32_t x = 0; x < w; x++)
    {
        if (x + k <= lastc)
            for (int ch = 0; ch < 3; ch++)
                s[ch] += sum[3 * (x + k) + ch], q[ch] += sq[3 * (x + k) + ch];
        if (x - k - 1 >= 0 && x - k - 1 <= lastc)
            for (int ch = 0; ch < 3; ch++)
                s[ch] -= sum[3 * (x - k - 1) + ch], q[ch] -= sq[3 * (x - k - 1) + ch];
        const int32_t x0 = std::max(0, x - k), x1 = std::min(lastc, x + k);
        const int32_t n = rows > 0 && x1 >= x0 ? rows * (x1 - x0 + 1) : 0;
        int32_t *spread = c->spread.data() + 3 * size_t(x);
        // A whole window divides by a constant, which the compiler turns into a multiply.
        if (n == 25)
            window_spread(s, q, 25, spread);
        else if (n > 0)
            window_spread(s, q, n, spread);
        else
            spread[0] = spread[1] = spread[2] = 0;
        c->count[size_t(x)] = std::max(n, 1);
    }
    int32_t first = 0;
#if defined(__x86_64__)
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    if (has_avx2)
        first = row_deviations_avx2(c->spread.data(), c->count.data(), w, out);
#endif
    row_deviations(c->spread.data(), c->count.data(), first, w, out);
}

struct touch_job
{
    const pixel_buffer *base;
    const pixel_buffer *source;
    pixel_buffer *destination;
    const sample_match_settings *touch;
    const uint8_t (*tables)[4][256]; // per point: lightness, saturation, hue, texture
};

template<typename T>
uint8_t touch_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const touch_job *job = static_cast<const touch_job *>(data);
    const pixel_buffer *base = job->base;
    const int32_t w = base->width;
    contrast_rows scratch;
    begin_contrast_rows(base, &scratch);
    std::vector<uint8_t> texture(static_cast<size_t>(w));
    const bool source_wide = job->source->type == pixel_type_gray16;
    for (int32_t y = first; y <= last; y++)
    {
        compute_contrast_row(&scratch, y, texture.data());
        const uint8_t *in = contrast_samples(&scratch, y);
        T *d = reinterpret_cast<T *>(job->destination->rows[y]);
        for (int32_t x = 0; x < w; x++)
        {
            int l, hue, sat;
            touch_features(base, in[3 * x], in[3 * x + 1], in[3 * x + 2], &l, &hue, &sat);
            const int a = source_wide ? bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(job->source->rows[y])[x]]
                                      : job->source->rows[y][x];
            const int v = apply_touch_points8(a, l, hue, sat, texture[size_t(x)], x, y, job->touch, job->tables);
            d[x] = sizeof(T) == 2 ? T(bit_depth_8_to_16[size_t(v)]) : T(v);
        }
        const size_t written = size_t(w) * sizeof(T);
        std::memset(reinterpret_cast<uint8_t *>(d) + written, 0, size_t(job->destination->row_bytes) - written);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

int get_local_contrast(const pixel_buffer *buffer, int32_t column, int32_t row, int32_t k)
{
    const int32_t x0 = std::max(0, column - k), x1 = std::min(buffer->width - 2, column + k);
    const int32_t y0 = std::max(0, row - k), y1 = std::min(buffer->height - 2, row + k);
    if (x0 > x1 || y0 > y1)
        return 0;
    const int64_t n = int64_t(x1 - x0 + 1) * (y1 - y0 + 1);
    double total = 0;
    for (int ch = 0; ch < 3; ch++)
    {
        int64_t s = 0;
        int v[3];
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++)
            {
                read_touch_pixel(buffer, buffer->rows[y], x, &v[0], &v[1], &v[2]);
                s += v[ch];
            }
        const int64_t mean = s / n;
        double q = 0;
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++)
            {
                read_touch_pixel(buffer, buffer->rows[y], x, &v[0], &v[1], &v[2]);
                q += double(v[ch] - mean) * double(v[ch] - mean);
            }
        total += std::sqrt(q / double(n));
    }
    return round_to_int(total / 3);
}

void build_touch_table(const int32_t histogram[256], uint8_t table[256], double percent)
{
    histogram_bins h{};
    for (int v = 0; v < 256; v++)
        h.bins[1 + v] = histogram[v];
    for (int pass = 0; pass < 3; pass++)
        smooth_histogram_pass(&h, &h);
    int64_t m = 1;
    for (int v = 0; v < 256; v++)
        m = std::max<int64_t>(m, h.bins[1 + v]);
    const double x = percent / 100;
    if (x <= 0.5)
    {
        const int threshold = round_to_int(double(m) - 2 * double(m) * x);
        for (int v = 0; v < 256; v++)
            table[v] = h.bins[1 + v] > threshold ? 255 : 0;
        return;
    }
    const int k = round_to_int(x * 510 - 255);
    for (int v = 0; v < 256; v++)
    {
        bool on = false;
        for (int u = std::max(0, v - k); u <= std::min(255, v + k) && !on; u++)
            on = h.bins[1 + u] != 0;
        table[v] = on ? 255 : 0;
    }
}

int get_touch_falloff(double x, double y, double cx, double cy, double softness, double outer)
{
    const double d = std::hypot(x - cx, y - cy);
    if (d >= outer)
        return 0;
    const double h = (1 - softness / 100) * outer;
    if (d <= h)
        return 255;
    return round_to_int(std::cos((d - h) * (M_PI / 2) / (outer - h)) * 255);
}

int apply_touch_points8(int a, int l, int hue, int sat, int texture, int32_t x, int32_t y,
                        const sample_match_settings *t, const uint8_t (*tables)[4][256])
{
    for (int p = 0; p < t->count; p++)
    {
        int w = std::min({tables[p][0][l], tables[p][1][sat], tables[p][2][hue], tables[p][3][texture]});
        if (t->outer[p] > t->inner[p] && w)
            w = w * get_touch_falloff(x, y, t->x[p], t->y[p], t->softness[p], t->outer[p]) / 255;
        switch (t->mode[p])
        {
        case 0: a = std::min(255, a + w); break;
        case 1: a = std::max(0, a - w); break;
        case 2: a = std::min(a, w); break;
        default: a = w; break;
        }
    }
    return a;
}

int apply_touch_points16(int a, int l, int hue, int sat, int texture, int32_t x, int32_t y,
                         const sample_match_settings *t, const uint8_t (*tables)[4][256])
{
    return bit_depth_8_to_16[size_t(
        apply_touch_points8(bit_depth_16_to_8[size_t(a)], l, hue, sat, texture, x, y, t, tables))];
}

bool mask_sample_match(const pixel_buffer *base, const pixel_buffer *source, pixel_buffer *destination,
                       const mask_window_state *state)
{
    if (!has_pixels(base) || !has_pixels(source) || source->width != base->width || source->height != base->height)
        return true;
    // The run writes every row of a base it takes, so its output needs no clearing first.
    const bool supported = base->type >= pixel_type_gray8 && base->type <= pixel_type_rgb48;
    const bool feather = state->touch.feather > 0;
    auto allocate = supported ? alloc_pixel_buffer_for_overwrite : alloc_pixel_buffer;
    if ((feather ? alloc_pixel_buffer : allocate)(destination, get_mask_type(state), base->width, base->height,
                                                  base->resolution))
        return true;
    sample_match_settings touch = state->touch;
    touch.count = std::clamp(touch.count, 0, touch_max_points);
    uint8_t tables[touch_max_points][4][256];
    const int32_t w = base->width, h = base->height;
    for (int p = 0; p < touch.count; p++)
    {
        int32_t hist[4][256] = {};
        const int32_t cx = round_to_int(touch.x[p]), cy = round_to_int(touch.y[p]), R = round_to_int(touch.inner[p]);
        std::vector<uint8_t> contrast(static_cast<size_t>(w));
        contrast_rows scratch;
        begin_contrast_rows(base, &scratch);
        for (int32_t y = std::max(0, cy - R); y <= std::min(h - 2, cy + R); y++)
        {
            compute_contrast_row(&scratch, y, contrast.data());
            const uint8_t *samples = contrast_samples(&scratch, y);
            for (int32_t x = std::max(0, cx - R); x <= std::min(w - 2, cx + R); x++)
            {
                int l, hue, sat;
                touch_features(base, samples[3 * x], samples[3 * x + 1], samples[3 * x + 2], &l, &hue, &sat);
                hist[0][l]++, hist[1][sat]++, hist[2][hue]++, hist[3][contrast[size_t(x)]]++;
            }
        }
        build_touch_table(hist[0], tables[p][0], touch.bthresh[p]);
        build_touch_table(hist[1], tables[p][1], touch.sthresh[p]);
        build_touch_table(hist[2], tables[p][2], touch.hthresh[p]);
        build_touch_table(hist[3], tables[p][3], touch.tthresh[p]);
    }
    pixel_buffer temporary{};
    if (feather && allocate(&temporary, destination->type, w, h, base->resolution))
        return true;
    pixel_buffer *out = feather ? &temporary : destination;
    touch_job job{base, source, out, &touch, tables};
    uint8_t stop = 0;
    if (supported)
        stop = run_rows(get_processor_count(), out->type == pixel_type_gray16 ? touch_rows<uint16_t> : touch_rows<uint8_t>,
                        u"Touch Mask", w, h, h, true, true, true, &job);
    if (!feather)
        return stop != 0;
    // A cancelled run is a failure even when the feather after it would succeed.
    const bool failed = stop != 0 || feather_mask(&temporary, destination, touch.feather, 0, 0);
    free_pixel_buffer(&temporary);
    return failed;
}

void replay_sample_match(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                         pixel_buffer *destination)
{
    if (!state->base_pixels || op->params.touch.count <= 0)
        return;
    pixel_buffer matched{};
    if (!mask_sample_match(state->base_pixels, source, &matched, state))
    {
        free_pixel_buffer(destination);
        *destination = matched;
    }
    else
        free_pixel_buffer(&matched);
}
