// The resampling engine: separable integer-weight filtering, first vertically into one row of
// the source's width, then horizontally into the destination row.  Missing taps at the edges are
// left out and the weights renormalised, so edges are neither repeated nor mirrored.
#include "image/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "image/bit_rows.h"
#include "image/strip_runner.h"

namespace
{

constexpr double resample_pi = 3.14159265358979323846;

double lanczos(double x, double order)
{
    if (x == 0)
        return 1;
    if (x > order)
        return 0;
    const double a = resample_pi * x, b = a / order;
    return std::sin(a) / a * (std::sin(b) / b);
}

// Exact truncating division of integer sums: a float quotient of integers below 2^24 (a double
// one below 2^53) never rounds across an integer, so the cast truncates as integer division
// would, and it vectorises.
constexpr int64_t float_exact_limit = int64_t(1) << 24;
constexpr int64_t int32_limit = int64_t(1) << 31;

// ---- tables ----------------------------------------------------------------------------------

struct resample_tables
{
    const pixel_buffer *source; // after bilevel unpacking
    uint32_t source_type;
    int32_t source_width, source_height;
    int32_t source_row_bytes;
    pixel_buffer *destination;
    uint32_t working_type;
    int32_t width, height;
    std::vector<int32_t> first;  // per destination column: base column, or first stored tap
    std::vector<int32_t> count;  // per destination column, reducing: stored taps
    std::vector<int32_t> offset; // per destination column, reducing: start in weights
    std::vector<int32_t> weights;
    double scale_x; // source width / destination width
    double kernel_parameter;
    int32_t method;
    int32_t taps;                       // enlarging taps (4, 6, 8)
    int64_t h_weight;                   // largest sum of |weight| of one output column
    std::vector<int32_t> nearest_index; // width column indices, then height row indices
};

double axis_step(int32_t source_size, int32_t size, bool vertical)
{
    if (size <= 1)
        return vertical ? 1.0 : 0.0;
    return double(source_size - 1) / double(size - 1);
}

void build_nearest_index(int32_t *out, int32_t s, int32_t d)
{
    for (int32_t i = 0; i < d; i++)
        out[i] = d == 1 ? 0 : int32_t(((int64_t(d) - 1) / 2 + int64_t(i) * (s - 1)) / (d - 1));
}

bool build_resample_tables(resample_tables *t)
{
    try
    {
        if (t->method == resample_nearest)
        {
            t->nearest_index.resize(size_t(t->width) + size_t(t->height));
            build_nearest_index(t->nearest_index.data(), t->source_width, t->width);
            build_nearest_index(t->nearest_index.data() + t->width, t->source_height, t->height);
            return false;
        }
        t->taps = resample_taps(t->method);
        const int32_t sw = t->source_width, dw = t->width;
        const double e = axis_step(sw, dw, false);
        t->scale_x = double(sw) / double(dw);
        t->h_weight = 0;
        if (dw > sw)
        {
            const int32_t n = t->taps, lo = -(n / 2 - 1);
            t->first.resize(size_t(dw));
            t->weights.resize(size_t(dw) * size_t(n));
            for (int32_t i = 0; i < dw; i++)
            {
                const double p = i * e;
                const int32_t o = int32_t(p);
                const double g = p - o;
                t->first[size_t(i)] = o;
                int64_t sum = 0;
                for (int32_t k = 0; k < n; k++)
                {
                    const int32_t w = resample_weight(resample_kernel(lo + k - g, t->kernel_parameter, t->method));
                    t->weights[size_t(i) * size_t(n) + size_t(k)] = w;
                    sum += std::abs(w);
                }
                t->h_weight = std::max(t->h_weight, sum);
            }
        }
        else if (dw < sw)
        {
            const int32_t big_e = int32_t(e);
            const int32_t window = 2 * big_e + 3;
            std::vector<double> scratch(static_cast<size_t>(window)); // the window's kernel values
            t->first.resize(size_t(dw));
            t->count.resize(size_t(dw));
            t->offset.resize(size_t(dw));
            for (int32_t i = 0; i < dw; i++)
            {
                const double p = i * e;
                const int32_t h = int32_t(p);
                const double g = p - h;
                int32_t a = -1, b = -1;
                for (int32_t k = 0; k < window; k++)
                {
                    const int32_t o = k - (big_e + 1), col = h + o;
                    const double v = col < 0 || col >= sw
                                         ? 0.0
                                         : resample_kernel((o - g) / t->scale_x, t->kernel_parameter, t->method);
                    scratch[size_t(k)] = v;
                    if (v != 0)
                    {
                        if (a < 0)
                            a = k;
                        b = k;
                    }
                }
                t->offset[size_t(i)] = int32_t(t->weights.size());
                if (a < 0)
                {
                    t->first[size_t(i)] = std::clamp(h, 0, sw - 1);
                    t->count[size_t(i)] = 0;
                    continue;
                }
                t->first[size_t(i)] = h + a - (big_e + 1);
                t->count[size_t(i)] = b - a + 1;
                int64_t sum = 0;
                for (int32_t k = a; k <= b; k++)
                {
                    const int32_t w = std::clamp(resample_weight(scratch[size_t(k)]), 0, 255);
                    t->weights.push_back(w);
                    sum += w;
                }
                t->h_weight = std::max(t->h_weight, sum);
            }
        }
    }
    catch (const std::bad_alloc &)
    {
        return true;
    }
    return false;
}

// ---- sample arithmetic -----------------------------------------------------------------------

template<typename T>
constexpr int64_t sample_max = std::is_same_v<T, uint8_t> ? 255 : 65535;

// sum / divisor truncated toward zero, held to the sample range.
template<typename T, typename Acc, bool small>
inline T divide_sample(Acc sum, int32_t divisor)
{
    int64_t q;
    if constexpr (small)
        q = int64_t(float(sum) / float(divisor));
    else
        q = int64_t(double(sum) / double(divisor));
    return T(std::clamp<int64_t>(q, 0, sample_max<T>));
}

// ---- vertical pass ---------------------------------------------------------------------------

constexpr int32_t chunk_samples = 1024;

template<typename T, typename Acc, bool small>
void filter_rows_int(const uint8_t *const *rows, const int32_t *w, int32_t taps, int32_t divisor, T *out, int32_t n)
{
    Acc acc[chunk_samples];
    for (int32_t start = 0; start < n; start += chunk_samples)
    {
        const int32_t m = std::min(chunk_samples, n - start);
        const T *r0 = reinterpret_cast<const T *>(rows[0]) + start;
        const Acc w0 = Acc(w[0]);
        for (int32_t j = 0; j < m; j++)
            acc[j] = w0 * Acc(r0[j]);
        for (int32_t k = 1; k < taps; k++)
        {
            const T *r = reinterpret_cast<const T *>(rows[k]) + start;
            const Acc wk = Acc(w[k]);
            for (int32_t j = 0; j < m; j++)
                acc[j] += wk * Acc(r[j]);
        }
        T *o = out + start;
        for (int32_t j = 0; j < m; j++)
            o[j] = divide_sample<T, Acc, small>(acc[j], divisor);
    }
}

template<typename T>
void filter_rows(const uint8_t *const *rows, const int32_t *w, int32_t taps, int32_t divisor, bool reducing, T *out,
                 int32_t n)
{
    if constexpr (std::is_same_v<T, float>)
    {
        for (int32_t j = 0; j < n; j++)
        {
            if (reducing)
            {
                double acc = 0;
                for (int32_t k = 0; k < taps; k++)
                    acc += double(w[k]) * reinterpret_cast<const float *>(rows[k])[j];
                out[j] = float(acc / divisor);
            }
            else
            {
                float acc = 0;
                for (int32_t k = 0; k < taps; k++)
                    acc += float(w[k]) * reinterpret_cast<const float *>(rows[k])[j];
                out[j] = acc / float(divisor);
            }
        }
    }
    else
    {
        int64_t bound = 0;
        for (int32_t k = 0; k < taps; k++)
            bound += std::abs(int64_t(w[k]));
        bound *= sample_max<T>;
        if (bound < float_exact_limit)
            filter_rows_int<T, int32_t, true>(rows, w, taps, divisor, out, n);
        else if (bound < int32_limit)
            filter_rows_int<T, int32_t, false>(rows, w, taps, divisor, out, n);
        else
            filter_rows_int<T, int64_t, false>(rows, w, taps, divisor, out, n);
    }
}

// Per band: the intermediate row and the vertical taps of the current row.
struct column_scratch
{
    std::vector<uint8_t> row;
    std::vector<const uint8_t *> rows;
    std::vector<int32_t> weights;
};

// The intermediate row for destination row y: a source row in place, or filtered into
// scratch->row.
template<typename T, int C>
const uint8_t *resample_column(const resample_tables &t, int32_t y, column_scratch *scratch)
{
    const int32_t sh = t.source_height, dh = t.height;
    const pixel_buffer *s = t.source;
    if (sh == dh)
        return s->rows[y];
    const double e = axis_step(sh, dh, true);
    const double p = y * e;
    const int32_t l = int32_t(p);
    const double g = p - l;
    int32_t lo, window;
    bool reducing = dh < sh;
    double scale = 1.0;
    if (!reducing)
    {
        if (l >= sh - 1)
            return s->rows[sh - 1];
        if (int32_t(255 * g) == 0)
            return s->rows[l];
        window = t.taps;
        lo = -(window / 2 - 1);
    }
    else
    {
        const int32_t big_e = int32_t(e);
        window = 2 * big_e + 3;
        lo = -(big_e + 1);
        scale = double(sh) / double(dh);
    }
    int32_t taps = 0, divisor = 0;
    for (int32_t k = 0; k < window; k++)
    {
        const int32_t row = l + lo + k;
        if (row < 0 || row >= sh)
            continue;
        const double x = reducing ? (lo + k - g) / scale : lo + k - g;
        const int32_t w = resample_weight(resample_kernel(x, t.kernel_parameter, t.method));
        divisor += w;
        if (w == 0)
            continue;
        scratch->rows[size_t(taps)] = s->rows[row];
        scratch->weights[size_t(taps)] = w;
        taps++;
    }
    if (divisor == 0)
        divisor = 1;
    T *out = reinterpret_cast<T *>(scratch->row.data());
    const int32_t n = t.source_width * C;
    if (taps == 0)
        std::memset(out, 0, sizeof(T) * size_t(n));
    else
        filter_rows<T>(scratch->rows.data(), scratch->weights.data(), taps, divisor, reducing, out, n);
    return scratch->row.data();
}

// ---- horizontal passes -----------------------------------------------------------------------

// The weighted sum of count pixels from base into acc, per channel; returns the sum of the
// weights (1 when they cancel out), the divisor of the result.
template<int C, typename Acc, typename T>
inline int32_t sum_taps(const int32_t *w, int32_t count, const T *base, Acc *acc)
{
    int32_t divisor = 0;
    for (int32_t k = 0; k < count; k++)
    {
        divisor += w[k];
        for (int c = 0; c < C; c++)
            acc[c] += Acc(w[k]) * Acc(base[k * C + c]);
    }
    return divisor == 0 ? 1 : divisor;
}

// Integer sums truncate and are held to the sample range; float ones are divided as they are.
template<typename T, typename Acc, bool small>
inline T divide_taps(Acc sum, int32_t divisor)
{
    if constexpr (std::is_same_v<T, float>)
        return float(sum / Acc(divisor));
    else
        return divide_sample<T, Acc, small>(sum, divisor);
}

template<typename T, int C, typename Acc, bool small>
void row_enlarge(const resample_tables &t, const T *src, T *dst)
{
    const int32_t sw = t.source_width, n = t.taps, lo = -(n / 2 - 1);
    for (int32_t i = 0; i < t.width; i++)
    {
        const int32_t o = t.first[size_t(i)];
        T *out = dst + size_t(i) * C;
        if (o >= sw - 1)
        {
            for (int c = 0; c < C; c++)
                out[c] = src[size_t(sw - 1) * C + c];
            continue;
        }
        const int32_t *w = &t.weights[size_t(i) * size_t(n)];
        const int32_t k0 = std::max(0, -(o + lo)), k1 = std::min(n - 1, sw - 1 - (o + lo));
        Acc acc[C] = {};
        const int32_t divisor = sum_taps<C>(w + k0, k1 - k0 + 1, src + ptrdiff_t(o + lo + k0) * C, acc);
        for (int c = 0; c < C; c++)
            out[c] = divide_taps<T, Acc, small>(acc[c], divisor);
    }
}

template<typename T, int C, typename Acc, bool small>
void row_reduce(const resample_tables &t, const T *src, T *dst)
{
    for (int32_t i = 0; i < t.width; i++)
    {
        Acc acc[C] = {};
        const int32_t divisor = sum_taps<C>(&t.weights[size_t(t.offset[size_t(i)])], t.count[size_t(i)],
                                            src + size_t(t.first[size_t(i)]) * C, acc);
        T *out = dst + size_t(i) * C;
        for (int c = 0; c < C; c++)
            out[c] = divide_taps<T, Acc, small>(acc[c], divisor);
    }
}

template<typename T, int C>
void resample_row(const resample_tables &t, const uint8_t *row, uint8_t *out)
{
    const T *src = reinterpret_cast<const T *>(row);
    T *dst = reinterpret_cast<T *>(out);
    const bool enlarging = t.width > t.source_width;
    if constexpr (std::is_same_v<T, float>)
    {
        // Enlarging sums few taps in float; reducing sums many in double.
        if (enlarging)
            row_enlarge<float, C, float, false>(t, src, dst);
        else
            row_reduce<float, C, double, false>(t, src, dst);
    }
    else
    {
        const int64_t bound = t.h_weight * sample_max<T>;
        if (enlarging)
        {
            if (bound < float_exact_limit)
                row_enlarge<T, C, int32_t, true>(t, src, dst);
            else if (bound < int32_limit)
                row_enlarge<T, C, int32_t, false>(t, src, dst);
            else
                row_enlarge<T, C, int64_t, false>(t, src, dst);
        }
        else
        {
            if (bound < float_exact_limit)
                row_reduce<T, C, int32_t, true>(t, src, dst);
            else if (bound < int32_limit)
                row_reduce<T, C, int32_t, false>(t, src, dst);
            else
                row_reduce<T, C, int64_t, false>(t, src, dst);
        }
    }
}

// ---- row workers -----------------------------------------------------------------------------

template<typename T, int C>
uint8_t resample_band(progress_state *progress, const resample_tables &t, int32_t first, int32_t last)
{
    column_scratch scratch;
    try
    {
        if (t.source_height != t.height)
        {
            scratch.row.resize(size_t(t.source_row_bytes));
            const size_t window = t.height < t.source_height
                                      ? size_t(2 * int64_t(axis_step(t.source_height, t.height, true)) + 3)
                                      : size_t(t.taps);
            scratch.rows.resize(window);
            scratch.weights.resize(window);
        }
    }
    catch (const std::bad_alloc &)
    {
        return 1;
    }
    const size_t row_bytes = size_t(t.source_width) * sizeof(T) * C;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *row = resample_column<T, C>(t, y, &scratch);
        uint8_t *out = t.destination->rows[y];
        if (t.width == t.source_width)
            std::memcpy(out, row, row_bytes);
        else
            resample_row<T, C>(t, row, out);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t resample_rows_filtered(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto &t = *static_cast<const resample_tables *>(data);
    switch (t.working_type)
    {
    case pixel_type_gray8: return resample_band<uint8_t, 1>(progress, t, first, last);
    case pixel_type_rgb24: return resample_band<uint8_t, 3>(progress, t, first, last);
    case pixel_type_gray16: return resample_band<uint16_t, 1>(progress, t, first, last);
    case pixel_type_rgb48: return resample_band<uint16_t, 3>(progress, t, first, last);
    case pixel_type_float_gray: return resample_band<float, 1>(progress, t, first, last);
    case pixel_type_float_rgb: return resample_band<float, 3>(progress, t, first, last);
    default: return 1;
    }
}

uint8_t resample_rows_nearest(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto &t = *static_cast<const resample_tables *>(data);
    const int size = get_pixel_size(t.working_type);
    const int32_t *columns = t.nearest_index.data(), *rows = columns + t.width;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = t.source->rows[rows[y]];
        uint8_t *out = t.destination->rows[y];
        switch (size)
        {
        case 1:
            for (int32_t x = 0; x < t.width; x++)
                out[x] = in[columns[x]];
            break;
        case 3:
            for (int32_t x = 0; x < t.width; x++)
                std::memcpy(out + 3 * size_t(x), in + 3 * size_t(columns[x]), 3);
            break;
        default:
            for (int32_t x = 0; x < t.width; x++)
                std::memcpy(out + size_t(size) * size_t(x), in + size_t(size) * size_t(columns[x]), size_t(size));
            break;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Holds a buffer that must be freed on every return.
struct resample_temporary
{
    pixel_buffer b{};
    ~resample_temporary() { free_pixel_buffer(&b); }
};

bool unpack_bilevel(const pixel_buffer *source, pixel_buffer *gray)
{
    if (alloc_pixel_buffer_with_profile(gray, pixel_type_gray8, source->width, source->height, source->resolution,
                                        source->profile, source->profile_size, source->tags))
        return true;
    for (int32_t y = 0; y < source->height; y++)
    {
        const uint8_t *in = source->rows[y];
        uint8_t *out = gray->rows[y];
        for (int32_t x = 0; x < source->width; x++)
            out[x] = get_bit(in, x) ? 255 : 0;
    }
    return false;
}

} // namespace

double resample_kernel(double x, double parameter, int method)
{
    x = std::fabs(x);
    switch (method)
    {
    case resample_bilinear: return x <= 1 ? 1 - x : 0;
    case resample_bicubic:
    {
        const double a = parameter;
        if (x <= 1)
            return ((a + 2) * x - (a + 3)) * x * x + 1;
        if (x <= 2)
            return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
        return 0;
    }
    case resample_lanczos2: return lanczos(x, 2);
    case resample_lanczos3: return lanczos(x, 3);
    case resample_lanczos4: return lanczos(x, 4);
    default: return 0;
    }
}

int resample_weight(double value)
{
    // Held far inside an int, so that a wild kernel parameter cannot overflow the sums' bounds.
    const double w = value * 255;
    if (!(w > -1e6))
        return w != w ? 0 : -1000000;
    if (w > 1e6)
        return 1000000;
    return int(w);
}

int resample_taps(int method)
{
    switch (method)
    {
    case resample_bilinear:
    case resample_bicubic:
    case resample_lanczos2: return 4;
    case resample_lanczos3: return 6;
    case resample_lanczos4: return 8;
    default: return 1;
    }
}

bool resample_image(const pixel_buffer *source, pixel_buffer *destination, int width, int height, double resolution,
                    int method, double kernel_parameter, bool show_progress)
{
    if (!source || !destination || source == destination)
        return true;
    if (source->type == pixel_type_none || (width == source->width && height == source->height))
    {
        if (copy_pixel_buffer(source, destination))
            return true;
        destination->resolution = resolution;
        return false;
    }
    if (width <= 0 || height <= 0 || source->width <= 0 || source->height <= 0 || source->type > pixel_type_float_rgb)
    {
        free_pixel_buffer(destination);
        return true;
    }
    if (method < resample_nearest || method > resample_lanczos4)
        method = resample_nearest;
    resample_temporary gray;
    if (source->type == pixel_type_bilevel)
    {
        if (unpack_bilevel(source, &gray.b))
            return true;
        source = &gray.b;
    }
    resample_tables t{};
    t.source = source;
    t.source_type = source->type;
    t.source_width = source->width;
    t.source_height = source->height;
    t.source_row_bytes = source->row_bytes;
    t.destination = destination;
    t.working_type = source->type;
    t.width = width;
    t.height = height;
    t.kernel_parameter = kernel_parameter;
    t.method = method;
    if (build_resample_tables(&t))
        return true;
    if (alloc_pixel_buffer_with_profile(destination, t.working_type, width, height, resolution, source->profile,
                                        source->profile_size, source->tags))
        return true;
    if (run_rows(get_processor_count(), method == resample_nearest ? resample_rows_nearest : resample_rows_filtered,
                 show_progress ? u"Resample" : nullptr, width, height, height, true, show_progress, show_progress,
                 &t) == 0)
        return false;
    // Rows not computed hold nothing usable.
    free_pixel_buffer(destination);
    return true;
}

bool resample_image_nearest(const pixel_buffer *source, pixel_buffer *destination, int width, int height)
{
    if (!source || !destination || source == destination)
        return true;
    if (source->type == pixel_type_none)
    {
        free_pixel_buffer(destination);
        return false;
    }
    if (width <= 0 || height <= 0 || !has_pixels(source) ||
        alloc_pixel_buffer(destination, source->type, width, height, 100.0))
    {
        free_pixel_buffer(destination);
        return true;
    }
    std::unique_ptr<int32_t[]> columns(new (std::nothrow) int32_t[size_t(width)]);
    std::unique_ptr<int32_t[]> rows(new (std::nothrow) int32_t[size_t(height)]);
    if (!columns || !rows)
    {
        free_pixel_buffer(destination);
        return true;
    }
    auto index = [](int32_t i, int32_t s, int32_t d) { return d == 1 ? 0 : int32_t(int64_t(i) * (s - 1) / (d - 1)); };
    for (int32_t x = 0; x < width; x++)
        columns[size_t(x)] = index(x, source->width, width);
    for (int32_t y = 0; y < height; y++)
        rows[size_t(y)] = index(y, source->height, height);
    const int size = get_pixel_size(source->type);
    for (int32_t y = 0; y < height; y++)
    {
        const uint8_t *in = source->rows[rows[size_t(y)]];
        uint8_t *out = destination->rows[y];
        for (int32_t x = 0; x < width; x++)
        {
            const int32_t sx = columns[size_t(x)];
            if (source->type == pixel_type_bilevel)
                put_bit(out, x, get_bit(in, sx));
            else
                std::memcpy(out + size_t(size) * size_t(x), in + size_t(size) * size_t(sx), size_t(size));
        }
    }
    return false;
}
