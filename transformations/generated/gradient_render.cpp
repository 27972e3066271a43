// The gradient renderers: a position t per pixel from the geometry, a 65,536-entry colour
// table per depth, antialiasing by n x n samples and the cycle rule.
#include "transformations/generated/gradient_render.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "foundation/pixel_math.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"

namespace
{

constexpr int shape_table_size = 8000;

struct gradient_state
{
    int kind; // 0 linear, 1 oval
    int32_t cycle, oversample;
    std::vector<int> table8;  // 65536 x 3
    std::vector<int> table16; // 65536 x 3
    // Linear: t = a + b x + c y.
    double a, b, c;
    // Oval: centre, half sizes, angle, the shape and its tables.
    double cx, cy, q, r, cos_a, sin_a, roundness;
    int32_t shape;
    std::vector<double> squircle, corner;
    double alpha0, alpha1;
};

int gradient_index(double t, int32_t cycle)
{
    int i = round_to_int(t * 65535);
    if (i < 0)
        return 0;
    if (i > 65535)
        return 65535;
    return cycle > 1 ? int((int64_t(cycle) * i) % 65536) : i;
}

// Table entry k (angle theta_k) from points of known polar angle phi_i and value, bracketed
// and interpolated.
void fill_polar_table(const std::vector<double> &phi, const std::vector<double> &value, double theta0, double theta1,
                      std::vector<double> *table)
{
    table->assign(shape_table_size, 0);
    size_t i = 0;
    const size_t n = phi.size();
    for (int k = 0; k < shape_table_size; k++)
    {
        const double theta = theta0 + k * (theta1 - theta0) / (shape_table_size - 1);
        while (i + 2 < n && !(phi[i] <= theta && theta < phi[i + 1]))
            i++;
        const double span = phi[i + 1] - phi[i];
        const double e = span != 0 ? std::clamp((theta - phi[i]) / span, 0.0, 1.0) : 0;
        (*table)[size_t(k)] = (1 - e) * value[i] + e * value[i + 1];
    }
}

void build_oval_tables(gradient_state *g)
{
    const double rd = g->roundness;
    if (g->shape == 0 && rd != 0 && rd != 1)
    {
        const double l = std::tan((1 - rd) * M_PI / 2), c = 1 / std::tanh(l);
        std::vector<double> phi(shape_table_size + 1), rho(shape_table_size + 1);
        for (int i = 0; i <= shape_table_size; i++)
        {
            const double tau = i * (M_PI / 2) / (shape_table_size - 1);
            const double px = c * std::tanh(l * std::cos(tau)), py = c * std::tanh(l * std::sin(tau));
            phi[size_t(i)] = std::atan2(py, px), rho[size_t(i)] = 1 / std::hypot(px, py);
        }
        fill_polar_table(phi, rho, 0, M_PI / 2, &g->squircle);
    }
    if (g->shape == 1 && rd != 0)
    {
        const double radius = std::min(g->q, g->r) * rd;
        g->alpha0 = std::atan((g->r - radius) / g->q), g->alpha1 = std::atan(g->r / (g->q - radius));
        std::vector<double> phi(shape_table_size + 1), len(shape_table_size + 1);
        for (int i = 0; i <= shape_table_size; i++)
        {
            const double tau = i * (M_PI / 2) / (shape_table_size - 1);
            const double px = g->q - radius + radius * std::cos(tau), py = g->r - radius + radius * std::sin(tau);
            phi[size_t(i)] = std::atan2(py, px), len[size_t(i)] = std::hypot(px, py);
        }
        fill_polar_table(phi, len, g->alpha0, g->alpha1, &g->corner);
    }
}

double interpolate_table(const std::vector<double> &table, double z)
{
    const int i = std::clamp(int(std::floor(z)), 0, shape_table_size - 2);
    const double f = z - i;
    return (1 - f) * table[size_t(i)] + f * table[size_t(i + 1)];
}

double oval_position(const gradient_state *g, double x, double y)
{
    const double dx = x - g->cx, dy = y - g->cy;
    const double u = dx * g->cos_a + dy * g->sin_a, v = -dx * g->sin_a + dy * g->cos_a;
    const double s = u / g->q, r = v / g->r;
    if (g->shape == 0)
    {
        if (g->roundness == 1)
            return std::hypot(s, r);
        if (g->roundness == 0)
            return std::max(std::fabs(s), std::fabs(r));
        const double ax = std::fabs(s), ay = std::fabs(r);
        const double q = std::atan2(ay, ax) / (M_PI / 2);
        const double f = q == 0 || q == 1 ? 1 : interpolate_table(g->squircle, q * (shape_table_size - 1));
        return std::hypot(ax, ay) * f;
    }
    if (g->roundness == 0 || u == 0 || v == 0)
        return std::max(std::fabs(s), std::fabs(r));
    const double theta = std::atan(std::fabs(v) / std::fabs(u));
    if (g->alpha0 < theta && theta < g->alpha1)
        return std::hypot(u, v) /
               interpolate_table(g->corner, (theta - g->alpha0) / (g->alpha1 - g->alpha0) * (shape_table_size - 1));
    return std::max(std::fabs(s), std::fabs(r));
}

inline double gradient_position(const gradient_state *g, double x, double y)
{
    return g->kind == 0 ? g->a + g->b * x + g->c * y : oval_position(g, x, y);
}

template<typename T, int C>
uint8_t gradient_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first, int32_t last,
                      void *data)
{
    const gradient_state *g = static_cast<const gradient_state *>(data);
    const int *table = sizeof(T) == 2 ? g->table16.data() : g->table8.data();
    const int n = std::max(1, g->oversample);
    // Linear samples start half a pixel below and left of the pixel, oval ones at the pixel.
    const double start = n > 1 && g->kind == 0 ? -0.5 : 0.0;
    for (int32_t y = first; y <= last; y++)
    {
        T *row = reinterpret_cast<T *>(output->rows[y]);
        for (int32_t x = 0; x < output->width; x++)
        {
            int sum[3] = {0, 0, 0};
            for (int j = 0; j < n; j++)
                for (int k = 0; k < n; k++)
                {
                    const double t = gradient_position(g, x + start + double(k) / n, y + start + double(j) / n);
                    const int *e = table + 3 * gradient_index(t, g->cycle);
                    sum[0] += e[0], sum[1] += e[1], sum[2] += e[2];
                }
            if constexpr (C == 1)
                row[x] = T(sum[0] / (n * n));
            else
                row[3 * x] = T(sum[2] / (n * n)), row[3 * x + 1] = T(sum[1] / (n * n)), row[3 * x + 2] = T(sum[0] / (n * n));
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

bool render_gradient(const pixel_buffer *input, const colorline_record *line, int32_t operation, int32_t is16bit,
                     const char16_t *title, gradient_state *g, pixel_buffer *output)
{
    if (!has_pixels(input) || input->type < pixel_type_bilevel || input->type > pixel_type_rgb48 || operation != 0)
        return true;
    const bool color = get_colorline_image_type(line) == 3;
    const uint32_t type = color ? (is16bit ? pixel_type_rgb48 : pixel_type_rgb24)
                                : (is16bit ? pixel_type_gray16 : pixel_type_gray8);
    g->table8.assign(size_t(65536) * 3, 0);
    g->table16.assign(size_t(65536) * 3, 0);
    sample_colorline_rgb8(line, reinterpret_cast<int(*)[3]>(g->table8.data()), 65536);
    sample_colorline_rgb32(line, reinterpret_cast<int(*)[3]>(g->table16.data()), 65536);
    if (alloc_pixel_buffer_like(input, output, type))
        return true;
    strip_callback rows = gradient_rows<uint8_t, 1>;
    if (type == pixel_type_gray16)
        rows = gradient_rows<uint16_t, 1>;
    else if (type == pixel_type_rgb24)
        rows = gradient_rows<uint8_t, 3>;
    else if (type == pixel_type_rgb48)
        rows = gradient_rows<uint16_t, 3>;
    return run_strips(rows, title, input, output, g, 1) != 0;
}

} // namespace

bool render_linear_gradient(const pixel_buffer *input, double x0, double y0, double x1, double y1,
                            const colorline_record *line, int32_t operation, int32_t is16bit, int32_t, int32_t cycle,
                            int32_t oversample, pixel_buffer *output)
{
    if (!has_pixels(input))
        return true;
    std::unique_ptr<gradient_state> g(new (std::nothrow) gradient_state{});
    if (!g)
        return true;
    const double w1 = input->width - 1, h1 = input->height - 1;
    const double px0 = x0 * w1, py0 = y0 * h1, dx = x1 * w1 - px0, dy = y1 * h1 - py0;
    const double len = dx * dx + dy * dy;
    g->kind = 0, g->cycle = cycle, g->oversample = oversample;
    if (len > 0)
        g->b = dx / len, g->c = dy / len, g->a = -(px0 * dx + py0 * dy) / len;
    return render_gradient(input, line, operation, is16bit, u"Linear Gradient", g.get(), output);
}

bool render_oval_gradient(const pixel_buffer *input, double x0, double y0, double x1, double y1, double angle,
                          double roundness, int32_t shape, const colorline_record *line, int32_t operation,
                          int32_t is16bit, int32_t, int32_t cycle, int32_t oversample, pixel_buffer *output)
{
    if (!has_pixels(input))
        return true;
    std::unique_ptr<gradient_state> g(new (std::nothrow) gradient_state{});
    if (!g)
        return true;
    const double w1 = input->width - 1, h1 = input->height - 1;
    g->kind = 1, g->cycle = cycle, g->oversample = oversample;
    g->cx = (x0 + x1) / 2 * w1, g->cy = (y0 + y1) / 2 * h1;
    g->q = std::fabs(x1 - x0) / 2 * w1, g->r = std::fabs(y1 - y0) / 2 * h1;
    // A box without width or height has no inside: every pixel lies on or beyond its outline.
    if (g->q <= 0)
        g->q = 1e-9;
    if (g->r <= 0)
        g->r = 1e-9;
    g->cos_a = std::cos(angle), g->sin_a = std::sin(angle);
    g->roundness = std::clamp(roundness, 0.0, 1.0), g->shape = shape == 1 ? 1 : 0;
    build_oval_tables(g.get());
    return render_gradient(input, line, operation, is16bit, u"Oval Gradient", g.get(), output);
}
