// Sample match: up to eight touch points, each selecting the pixels whose lightness,
// saturation, hue and local contrast are common around it, applied one after another to the
// mask; and the points' clicks, hit test and overlay on the tool pane.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "controls/histogram_display.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/bit_rows.h"
#include "image/color_models.h"
#include "image/strip_runner.h"
#include "masks/mask_engines.h"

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

// Column sums of v and v^2 over rows y - 2 .. y + 2 clipped to 0 .. h - 2, per channel, for
// columns 0 .. w - 2; then the contrast of every pixel of row y from sliding sums.
struct contrast_row
{
    std::vector<int64_t> sum, sq; // (w + 1) x 3 prefix sums over columns
    std::vector<uint8_t> samples;  // one row of three channels
};

void compute_contrast_row(const pixel_buffer *base, int32_t y, contrast_row *c, uint8_t *out)
{
    const int32_t w = base->width, h = base->height, k = 2;
    const int32_t lastc = w - 2, y0 = std::max(0, y - k), y1 = std::min(h - 2, y + k);
    const int32_t rows = y1 - y0 + 1;
    c->sum.assign(size_t(w + 1) * 3, 0);
    c->sq.assign(size_t(w + 1) * 3, 0);
    c->samples.resize(size_t(w) * 3);
    std::vector<int64_t> col(size_t(w) * 6, 0);
    for (int32_t yy = y0; yy <= y1; yy++)
    {
        const uint8_t *row = base->rows[yy];
        for (int32_t x = 0; x <= lastc; x++)
        {
            int v[3];
            read_touch_pixel(base, row, x, &v[0], &v[1], &v[2]);
            for (int ch = 0; ch < 3; ch++)
                col[size_t(x) * 6 + ch] += v[ch], col[size_t(x) * 6 + 3 + ch] += int64_t(v[ch]) * v[ch];
        }
    }
    for (int32_t x = 0; x < w; x++)
        for (int ch = 0; ch < 3; ch++)
        {
            const bool in = x <= lastc;
            c->sum[size_t(x + 1) * 3 + ch] = c->sum[size_t(x) * 3 + ch] + (in ? col[size_t(x) * 6 + ch] : 0);
            c->sq[size_t(x + 1) * 3 + ch] = c->sq[size_t(x) * 3 + ch] + (in ? col[size_t(x) * 6 + 3 + ch] : 0);
        }
    for (int32_t x = 0; x < w; x++)
    {
        const int32_t x0 = std::max(0, x - k), x1 = std::min(lastc, x + k);
        const int64_t n = rows > 0 && x1 >= x0 ? int64_t(rows) * (x1 - x0 + 1) : 0;
        if (n == 0)
        {
            out[x] = 0;
            continue;
        }
        double total = 0;
        for (int ch = 0; ch < 3; ch++)
        {
            const int64_t s = c->sum[size_t(x1 + 1) * 3 + ch] - c->sum[size_t(x0) * 3 + ch];
            const int64_t q = c->sq[size_t(x1 + 1) * 3 + ch] - c->sq[size_t(x0) * 3 + ch];
            const int64_t m = s / n; // the mean truncated, as the deviation takes it
            total += std::sqrt(double(q - 2 * m * s + n * m * m) / double(n));
        }
        out[x] = uint8_t(clamp_u8(round_to_int(total / 3)));
    }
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
    contrast_row scratch;
    std::vector<uint8_t> texture(static_cast<size_t>(w));
    const bool source_wide = job->source->type == pixel_type_gray16;
    for (int32_t y = first; y <= last; y++)
    {
        compute_contrast_row(base, y, &scratch, texture.data());
        const uint8_t *in = base->rows[y];
        T *d = reinterpret_cast<T *>(job->destination->rows[y]);
        for (int32_t x = 0; x < w; x++)
        {
            int r, g, b, l, hue, sat;
            read_touch_pixel(base, in, x, &r, &g, &b);
            touch_features(base, r, g, b, &l, &hue, &sat);
            const int a = source_wide ? bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(job->source->rows[y])[x]]
                                      : job->source->rows[y][x];
            const int v = apply_touch_points8(a, l, hue, sat, texture[size_t(x)], x, y, job->touch, job->tables);
            d[x] = sizeof(T) == 2 ? T(bit_depth_8_to_16[size_t(v)]) : T(v);
        }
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
    if (alloc_pixel_buffer(destination, get_mask_type(state), base->width, base->height, base->resolution))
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
        contrast_row scratch;
        for (int32_t y = std::max(0, cy - R); y <= std::min(h - 2, cy + R); y++)
        {
            compute_contrast_row(base, y, &scratch, contrast.data());
            for (int32_t x = std::max(0, cx - R); x <= std::min(w - 2, cx + R); x++)
            {
                int r, g, b, l, hue, sat;
                read_touch_pixel(base, base->rows[y], x, &r, &g, &b);
                touch_features(base, r, g, b, &l, &hue, &sat);
                hist[0][l]++, hist[1][sat]++, hist[2][hue]++, hist[3][contrast[size_t(x)]]++;
            }
        }
        build_touch_table(hist[0], tables[p][0], touch.bthresh[p]);
        build_touch_table(hist[1], tables[p][1], touch.sthresh[p]);
        build_touch_table(hist[2], tables[p][2], touch.hthresh[p]);
        build_touch_table(hist[3], tables[p][3], touch.tthresh[p]);
    }
    const bool feather = touch.feather > 0;
    pixel_buffer temporary{};
    if (feather && alloc_pixel_buffer(&temporary, destination->type, w, h, base->resolution))
        return true;
    pixel_buffer *out = feather ? &temporary : destination;
    touch_job job{base, source, out, &touch, tables};
    const bool supported = base->type >= pixel_type_gray8 && base->type <= pixel_type_rgb48;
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
