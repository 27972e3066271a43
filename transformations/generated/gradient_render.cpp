// The gradient engine: a position t per pixel from the shape, a 65,536-entry colour table per
// depth, antialiasing by n x n samples, the cycle rule and the operations against the input.
#include "transformations/generated/gradient_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/args.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/pixel_convert.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "image/rgb8_table_rows.h"
#include "image/row_jobs.h"
#include "image/strip_runner.h"
#include "transformations/compositing/blend_operators.h"
#include "transformations/tone/brightness_luts.h"


const char16_t *const gradient_operation_names[gradient_operation_count] = {
    u"Fill",        u"Filter",       u"Subtractive Filter", u"Adjust Brightness (HSV)", u"Adjust Brightness (HSL)",
    u"Soft Light",  u"Reverse Soft Light", u"Hard Light",   u"Reverse Hard Light",      u"Lighten",
    u"Darken",      u"Add",          u"Subtract",           u"Reverse Subtract",        u"Absolute Difference",
    u"Offset Difference", u"Color Burn", u"Color Dodge",    u"Linear Burn",             u"Linear Light",
    u"Vivid Light", u"Pin Light",
};

void set_gradient_defaults(gradient_settings *g)
{
    g->operation = 1, g->cycle = 1, g->oversample = 1, g->iscurve = 0, g->isgray = 0, g->is16bit = 0;
    g->exposure = 4096;
    for (int c = 0; c < 3; c++)
        g->startcolor[c] = 0, g->endcolor[c] = 255;
    init_default_colorline(&g->colorline);
    g->colorline.count = 2;
    g->colorline.position[0] = 0, g->colorline.position[1] = 1;
    for (int c = 0; c < 3; c++)
        g->colorline.color[0][c] = 0, g->colorline.color[1][c] = 255;
    g->colorline.transition[0] = 4, g->colorline.path[0] = 5;
    init_default_float_curve(&g->floatcurve);
    g->floatcurve.count = 2, g->floatcurve.style = 2;
    g->floatcurve.x[0] = g->floatcurve.y[0] = 0, g->floatcurve.x[1] = g->floatcurve.y[1] = 1;
}

void clamp_gradient_settings(gradient_settings *g)
{
    g->operation = std::clamp(g->operation, 0, gradient_operation_count - 1);
    g->cycle = std::clamp(g->cycle, 1, 100);
    g->oversample = std::clamp(g->oversample, 1, 4);
    g->exposure = std::clamp(g->exposure, 256, 4096);
    g->iscurve = g->iscurve != 0, g->isgray = g->isgray != 0, g->is16bit = g->is16bit != 0;
    for (int c = 0; c < 3; c++)
        g->startcolor[c] = std::clamp(g->startcolor[c], 0, 255), g->endcolor[c] = std::clamp(g->endcolor[c], 0, 255);
}

void parse_gradient_keys(gradient_settings *g, int count, const char16_t *const *tokens)
{
    get_int_arg(count, tokens, u"operation", &g->operation);
    get_int_arg(count, tokens, u"iscurve", &g->iscurve);
    get_int_arg(count, tokens, u"isgray", &g->isgray);
    get_int_arg(count, tokens, u"cycle", &g->cycle);
    get_int_arg(count, tokens, u"oversample", &g->oversample);
    get_int_arg(count, tokens, u"is16bit", &g->is16bit);
    parse_colorline_arg(count, tokens, u"colorline", &g->colorline);
    get_color_arg(count, tokens, u"startcolor", &g->startcolor[0], &g->startcolor[1], &g->startcolor[2]);
    get_color_arg(count, tokens, u"endcolor", &g->endcolor[0], &g->endcolor[1], &g->endcolor[2]);
    // "4096," (the oval gradient's form) reads as 4096.
    int at = 0;
    if (!find_arg(count, tokens, u"exposure", &at) && at < count)
    {
        double v = 0;
        const char16_t *text = tokens[at];
        char16_t digits[32];
        int n = 0;
        while (n < 31 && text[n] && text[n] != u',')
            digits[n] = text[n], n++;
        digits[n] = 0;
        if (n > 0 && !parse_double(digits, &v) && std::isfinite(v) && std::fabs(v) < 1e9)
            g->exposure = int32_t(v);
    }
    parse_float_curve_arg(count, tokens, u"floatcurve", &g->floatcurve);
    clamp_gradient_settings(g);
}

// ---- shapes ----------------------------------------------------------------------------------

namespace
{

constexpr int shape_table_size = 8000;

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

void build_oval_tables(gradient_shape *g)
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

double interpolate_shape_table(const std::vector<double> &table, double z)
{
    const int i = std::clamp(int(std::floor(z)), 0, shape_table_size - 2);
    const double f = z - i;
    return (1 - f) * table[size_t(i)] + f * table[size_t(i + 1)];
}

double oval_position(const gradient_shape *g, double x, double y)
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
        const double f = q == 0 || q == 1 ? 1 : interpolate_shape_table(g->squircle, q * (shape_table_size - 1));
        return std::hypot(ax, ay) * f;
    }
    if (g->roundness == 0 || u == 0 || v == 0)
        return std::max(std::fabs(s), std::fabs(r));
    const double theta = std::atan(std::fabs(v) / std::fabs(u));
    if (g->alpha0 < theta && theta < g->alpha1)
        return std::hypot(u, v) / interpolate_shape_table(g->corner, (theta - g->alpha0) / (g->alpha1 - g->alpha0) *
                                                                          (shape_table_size - 1));
    return std::max(std::fabs(s), std::fabs(r));
}

double sweep_position(const gradient_shape *g, double x, double y)
{
    const double dx = x - g->cx, dy = y - g->cy;
    if (dx == 0 && dy == 0)
        return 0;
    double t = (std::atan2(-dy, dx) + g->cos_a) / (2 * M_PI);
    t -= std::floor(t);
    return t;
}

} // namespace

void set_linear_shape(gradient_shape *s, const pixel_buffer *input, double x0, double y0, double x1, double y1)
{
    const double w1 = input->width - 1, h1 = input->height - 1;
    const double px0 = x0 * w1, py0 = y0 * h1, dx = x1 * w1 - px0, dy = y1 * h1 - py0;
    const double len = dx * dx + dy * dy;
    s->kind = shape_linear;
    s->a = s->b = s->c = 0;
    // Equal ends give t = 0 everywhere: the first colour.
    if (len > 0 && std::isfinite(len))
        s->b = dx / len, s->c = dy / len, s->a = -(px0 * dx + py0 * dy) / len;
}

void set_oval_shape(gradient_shape *s, const pixel_buffer *input, double x0, double y0, double x1, double y1,
                    double angle, double roundness, int32_t shape)
{
    const double w1 = input->width - 1, h1 = input->height - 1;
    s->kind = shape_oval;
    s->cx = (x0 + x1) / 2 * w1, s->cy = (y0 + y1) / 2 * h1;
    s->q = std::fabs(x1 - x0) / 2 * w1, s->r = std::fabs(y1 - y0) / 2 * h1;
    // A box without width or height has no inside: every pixel but its centre lies beyond it.
    if (!(s->q > 0))
        s->q = 1e-9;
    if (!(s->r > 0))
        s->r = 1e-9;
    s->cos_a = std::cos(angle), s->sin_a = std::sin(angle);
    s->roundness = std::isfinite(roundness) ? std::clamp(roundness, 0.0, 1.0) : 1.0;
    s->shape = shape == 1 ? 1 : 0;
    build_oval_tables(s);
}

void set_sweep_shape(gradient_shape *s, const pixel_buffer *input, double cx, double cy, double angle)
{
    s->kind = shape_sweep;
    s->cx = cx * (input->width - 1), s->cy = cy * (input->height - 1);
    s->cos_a = std::isfinite(angle) ? angle : 0;
}

double gradient_position(const gradient_shape *s, double x, double y)
{
    switch (s->kind)
    {
    case shape_linear: return s->a + s->b * x + s->c * y;
    case shape_oval: return oval_position(s, x, y);
    default: return sweep_position(s, x, y);
    }
}

int gradient_index(double t, int32_t cycle)
{
    if (!(t > -1e9))
        return 0;
    if (t > 1e9)
        return 65535;
    const int i = round_to_int(t * 65535);
    if (i < 0)
        return 0;
    if (i > 65535)
        return 65535;
    return cycle > 1 ? int((int64_t(cycle) * i) % 65536) : i;
}

// ---- output type -----------------------------------------------------------------------------

namespace
{

bool is_plain_full_amount(const amount_settings *a)
{
    if (!a)
        return true;
    const auto scaled = [](int32_t v) { return (int64_t(v) * 255 + 5004) / 10008; };
    return scaled(a->amount) == 255 && (a->second_amount == -1 || scaled(a->second_amount) == 255);
}

bool is_gray_source(const gradient_settings *g)
{
    if (g->iscurve)
        return g->startcolor[0] == g->startcolor[1] && g->startcolor[1] == g->startcolor[2] &&
               g->endcolor[0] == g->endcolor[1] && g->endcolor[1] == g->endcolor[2];
    return get_colorline_image_type(&g->colorline) != 3;
}

} // namespace

uint32_t get_gradient_output_type(const gradient_settings *g, uint32_t input_type, const amount_settings *amount)
{
    uint32_t type = pixel_type_gray8;
    if (g->operation != 0 || !is_plain_full_amount(amount))
        type = input_type == pixel_type_bilevel ? pixel_type_gray8 : input_type;
    if (g->is16bit)
        type = type == pixel_type_gray8 ? pixel_type_gray16 : type == pixel_type_rgb24 ? pixel_type_rgb48 : type;
    if (!is_gray_source(g))
        type = type == pixel_type_gray8 ? pixel_type_rgb24 : type == pixel_type_gray16 ? pixel_type_rgb48 : type;
    return type;
}

uint32_t get_surface_output_type(const gradient_settings *g, const gradient_shape *shape, uint32_t input_type)
{
    uint32_t type = g->operation == 0 ? pixel_type_gray8 : input_type == pixel_type_bilevel ? pixel_type_gray8 : input_type;
    if (g->is16bit)
        type = type == pixel_type_gray8 ? pixel_type_gray16 : type == pixel_type_rgb24 ? pixel_type_rgb48 : type;
    if (!shape->surface_gray)
        type = type == pixel_type_gray8 ? pixel_type_rgb24 : type == pixel_type_gray16 ? pixel_type_rgb48 : type;
    return type;
}

// ---- strips ----------------------------------------------------------------------------------

namespace
{

// Indices before the cycle rule: a position past the end rounds to 65536 when there are cycles,
// which the rule keeps at the last entry rather than repeating; without cycles it is clamped to
// 65535 at once.
inline double raw_index_top(int32_t cycle)
{
    return cycle > 1 ? 65535.5 : 65535;
}

inline int32_t cycled_index(int32_t i, int32_t cycle)
{
    return i > 65535 ? 65535 : cycle > 1 ? (cycle * i) & 65535 : i;
}

// The runs of one colour over the indices before the cycle rule.
struct colour_runs
{
    // Every run's last index but the final run's, rising, and the position of its outer half
    // step, (end + 0.5) / 65535.
    std::vector<uint16_t> ends;
    std::vector<double> end_positions;
    double mean_length = 0; // indices a run
    double top = 65535;     // raw_index_top of the run's cycle
};

struct gradient_run
{
    const gradient_settings *g;
    const gradient_shape *shape;
    std::vector<int32_t> table8, table16; // 65536 x 3 each
    brightness_luts luts;
    int32_t exposure;
    // At 8 bits an operation of two samples is a table of all pairs, input << 8 | gradient, and
    // for RGB 8 inputs also gradient << 8 | input: a row of one colour reads a table a channel.
    std::vector<uint8_t> pairs8, pairs8_by_gradient;
    // 8-bit linear rows without antialiasing whose colour changes slowly go by runs.
    colour_runs runs;
    bool by_runs = false;
};

// The colour line's 65,536 samples in parts on all cores: a run's set-up costs as much as a fast
// fill of the image otherwise.
constexpr int32_t colorline_part_size = 1024;

uint8_t sample_colorline_parts(int32_t first, int32_t last, void *data)
{
    gradient_run *run = static_cast<gradient_run *>(data);
    const colorline_record *line = &run->g->colorline;
    for (int32_t part = first; part <= last; part++)
    {
        const int from = part * colorline_part_size, to = from + colorline_part_size;
        if (!run->table8.empty())
            sample_colorline_rgb8_part(line, reinterpret_cast<int(*)[3]>(run->table8.data()), 65536, from, to);
        if (!run->table16.empty())
            sample_colorline_rgb32_part(line, reinterpret_cast<int(*)[3]>(run->table16.data()), 65536, from, to);
    }
    return 0;
}

// Only the tables the output's depth reads are filled.
void fill_gradient_tables(gradient_run *run, bool need8, bool need16)
{
    const gradient_settings *g = run->g;
    run->table8.assign(need8 ? size_t(65536) * 3 : 0, 0);
    run->table16.assign(need16 ? size_t(65536) * 3 : 0, 0);
    if (!g->iscurve)
    {
        run_image_rows(65536 / colorline_part_size, sample_colorline_parts, run);
        return;
    }
    std::vector<double> mix(65536);
    sample_float_curve(&g->floatcurve, mix.data(), 65536);
    for (size_t k = 0; k < 65536; k++)
    {
        const double a = mix[k];
        for (int c = 0; c < 3; c++)
        {
            // A smooth curve may overshoot 0..1 between its points: the colour is clamped.
            const int s = g->startcolor[c], e = g->endcolor[c];
            if (need8)
                run->table8[3 * k + size_t(c)] = clamp_u8(round_to_int(e * a + s * (1 - a)));
            if (need16)
                run->table16[3 * k + size_t(c)] = clamp_u16(round_to_int(e * 257 * a + s * 257 * (1 - a)));
        }
    }
}

// The gradient colour of a row, three entries per pixel, from one table.
template<gradient_shape_kind kind>
void gradient_colour_row(const gradient_run *run, const int32_t *table, int32_t y, int32_t width, int32_t *out)
{
    const gradient_shape *s = run->shape;
    const int n = run->g->oversample, cycle = run->g->cycle;
    if (n <= 1)
    {
        for (int32_t x = 0; x < width; x++)
        {
            const double t = kind == shape_linear ? s->a + s->b * x + s->c * y
                             : kind == shape_oval ? oval_position(s, x, y)
                                                     : sweep_position(s, x, y);
            const int32_t *e = table + 3 * gradient_index(t, cycle);
            out[3 * x] = e[0], out[3 * x + 1] = e[1], out[3 * x + 2] = e[2];
        }
        return;
    }
    // Linear samples start half a pixel below and left, oval ones at the pixel, sweep ones at
    // whole pixels n / 2 below and left.
    const double start = kind == shape_linear ? -0.5 : kind == shape_oval ? 0.0 : -double(n / 2);
    const double step = kind == shape_sweep ? 1.0 : 1.0 / n;
    const int nn = n * n;
    for (int32_t x = 0; x < width; x++)
    {
        int sum[3] = {0, 0, 0};
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++)
            {
                const double px = x + start + k * step, py = y + start + j * step;
                const double t = kind == shape_linear ? s->a + s->b * px + s->c * py
                                 : kind == shape_oval ? oval_position(s, px, py)
                                                         : sweep_position(s, px, py);
                const int32_t *e = table + 3 * gradient_index(t, cycle);
                sum[0] += e[0], sum[1] += e[1], sum[2] += e[2];
            }
        out[3 * x] = sum[0] / nn, out[3 * x + 1] = sum[1] / nn, out[3 * x + 2] = sum[2] / nn;
    }
}

// The table index of every pixel of a row without antialiasing: gradient_index of the pixel's
// position, in a loop that vectorises.
// The row's pixels from column first on.
template<gradient_shape_kind kind>
void gradient_index_row(const gradient_shape *s, int32_t cycle, int32_t y, int32_t width, int32_t *out,
                        int32_t first = 0)
{
    const double a = s->a, b = s->b, cy = s->c * y, top = raw_index_top(cycle);
    for (int32_t k = 0; k < width; k++)
    {
        const int32_t x = first + k;
        const double t = kind == shape_linear ? a + b * x + cy
                         : kind == shape_oval ? oval_position(s, x, y)
                                                 : sweep_position(s, x, y);
        // Not a number and far below 0 give 0, far above 1 the last entry.
        double v = t * 65535;
        v = v > 0 ? v : 0;
        v = v < top ? v : top;
        out[k] = cycled_index(int32_t(v + 0.5), cycle);
    }
}

// True when the whole row takes one index, which then is out[0] alone (a linear gradient
// whose t does not change across a row).
// The linear rows: the same sums and products as gradient_index_row, the clamps written so
// that the loop vectorises (a position that is not a number gives 0 there too); built for the
// wider vector units too.
PIXEL_LOOP_CLONES void linear_index_row(const gradient_shape *s, int32_t cycle, int32_t y, int32_t width, int32_t *out)
{
    const double a = s->a, b = s->b, cy = s->c * y, top = raw_index_top(cycle);
    for (int32_t x = 0; x < width; x++)
    {
        double v = (a + b * double(x) + cy) * 65535;
        v = v > 0 ? v : 0;
        v = v < top ? v : top;
        out[x] = int32_t(v + 0.5);
    }
    if (cycle > 1)
        for (int32_t k = 0; k < width; k++)
            out[k] = out[k] > 65535 ? 65535 : (cycle * out[k]) & 65535;
}

// ---- runs of one colour along a linear row ---------------------------------------------------

// The index of column x before the cycle rule, with the very operations of linear_index_row.
inline int32_t linear_raw_index(double a, double b, double cy, double top, int32_t x)
{
    double v = (a + b * double(x) + cy) * 65535;
    v = v > 0 ? v : 0;
    v = v < top ? v : top;
    return int32_t(v + 0.5);
}

// key(i): the colour of index i (0 .. top rounded, before the cycle rule) packed into 32 bits.
template<typename Key>
void build_colour_runs(colour_runs *runs, int32_t cycle, Key key)
{
    runs->ends.clear(), runs->end_positions.clear();
    runs->top = raw_index_top(cycle);
    const int32_t count = int32_t(runs->top + 0.5) + 1;
    uint32_t previous = key(0);
    for (int32_t i = 1; i < count; i++)
    {
        const uint32_t k = key(i);
        if (k != previous)
        {
            previous = k;
            runs->ends.push_back(uint16_t(i - 1));
            runs->end_positions.push_back((i - 0.5) * (1.0 / 65535));
        }
    }
    runs->mean_length = double(count) / double(runs->ends.size() + 1);
}

// Walking runs pays an estimate and a store or two a run: worth it when runs are long in pixels.
bool runs_pay(const colour_runs &runs, const gradient_shape *s)
{
    return s->kind == shape_linear && s->b != 0 && runs.mean_length >= 16 * std::fabs(s->b) * 65535;
}

// For each run end of a batch, the column where the row's position crosses the end's half
// step, rounded down: the last column on the near side.  -1 where the crossing lies within
// slack of a whole column or outside 0 .. last, for an exact search to settle.  limit is
// last + 2.  The ends are independent of each other, so the loop vectorises: the gaps are
// compared by their bits (in the order of the values, none being negative) and the answer
// chosen by masks, as compares of doubles that decide would keep it scalar.
PIXEL_LOOP_CLONES void estimate_run_crossings(const double *__restrict positions, int32_t n, double a, double cy,
                                              double per_column, double slack, double limit, int64_t last,
                                              int32_t *__restrict columns)
{
    int64_t slack_bits = 0;
    std::memcpy(&slack_bits, &slack, sizeof slack);
    for (int32_t k = 0; k < n; k++)
    {
        double crossing = (positions[k] - a - cy) * per_column;
        // A crossing below 0 comes to 0 with no gap, and so to the search.
        crossing = crossing > 0 ? crossing : 0;
        crossing = crossing < limit ? crossing : limit;
        const int64_t column = int64_t(crossing);
        const double whole = double(column), above = crossing - whole, below = whole + 1 - crossing;
        int64_t above_bits = 0, below_bits = 0;
        std::memcpy(&above_bits, &above, sizeof above);
        std::memcpy(&below_bits, &below, sizeof below);
        const int64_t gap_bits = above_bits < below_bits ? above_bits : below_bits;
        const int64_t clear = -int64_t(gap_bits > slack_bits) & -int64_t(column <= last);
        columns[k] = int32_t(column | ~clear);
    }
}

// Calls emit(x0, x1, index) for each run of one colour of row y, left to right (empty runs
// skipped); index is one of the run's indices, before the cycle rule.  The index is monotone
// along the row (each operation of linear_raw_index is), so the run ends between the first
// and the last column's indices are crossed in order, each where the position passes the
// end's half step.  The crossing is taken as computed where it lies clear of a whole column by
// more than the roundings of both sums could move it; elsewhere a bisection over exact
// evaluations settles it.
template<typename Emit>
void walk_linear_runs(const gradient_shape *s, const colour_runs &runs, int32_t y, int32_t width, Emit emit)
{
    const double a = s->a, b = s->b, cy = s->c * y, top = runs.top;
    const bool rising = b > 0;
    const double per_column = 1 / b;
    // Each sum and product moves t by at most a few units in the last place of the largest
    // term; seen in columns, over the slope, with a wide margin.
    double slack = 1e-13 * ((std::fabs(a) + std::fabs(b) * width + std::fabs(cy) + 1) * std::fabs(per_column) + width);
    if (!(slack < 0.25))
        slack = 1; // every crossing searched
    const int32_t first_index = linear_raw_index(a, b, cy, top, 0),
                  last_index = linear_raw_index(a, b, cy, top, width - 1);
    // Run ends e with first_index <= e < last_index rising, last_index <= e < first_index falling.
    const uint16_t *ends = runs.ends.data();
    const size_t count = runs.ends.size();
    const int32_t low = rising ? first_index : last_index, high = rising ? last_index : first_index;
    const size_t k_low = size_t(std::lower_bound(ends, ends + count, low) - ends);
    const size_t k_high = size_t(std::lower_bound(ends, ends + count, high) - ends);
    constexpr size_t batch = 256;
    int32_t columns[batch];
    int32_t x = 0; // the next column to emit
    for (size_t done = 0, total = k_high - k_low; done < total; done += std::min(batch, total - done))
    {
        const size_t n = std::min(batch, total - done);
        // Rising ends are crossed from the lowest, falling ones from the highest.
        const size_t k0 = rising ? k_low + done : k_high - done - n;
        estimate_run_crossings(runs.end_positions.data() + k0, int32_t(n), a, cy, per_column, slack, width,
                               int64_t(width) - 2, columns);
        for (size_t j = 0; j < n; j++)
        {
            const size_t at = rising ? j : n - 1 - j;
            const int32_t end = ends[k0 + at];
            // The index of the run that ends here: the end itself rising, the next one falling.
            const int32_t index = rising ? end : end + 1;
            int32_t good = columns[at];
            if (good < std::max(x - 1, 0))
            {
                // Column x - 1 (or 0) is inside the run, the last column past it.
                const auto inside = [&](int32_t c)
                {
                    const int32_t i = linear_raw_index(a, b, cy, top, c);
                    return rising ? i <= end : i > end;
                };
                int32_t bad = width - 1;
                good = std::max(x - 1, 0);
                while (bad - good > 1)
                {
                    const int32_t mid = good + (bad - good) / 2;
                    (inside(mid) ? good : bad) = mid;
                }
            }
            if (good >= x)
            {
                emit(x, good, index);
                x = good + 1;
            }
        }
    }
    emit(x, width - 1, last_index);
}

// ---- oval and sweep rows by estimates --------------------------------------------------------

// An estimate of a pixel's position within est_slack of the exact one gives its index wherever
// it lies clear of a half step (and, for a sweep, of a whole turn) by more than that; the few
// pixels that do not are marked for the exact evaluation.
constexpr double est_slack = 1e-8;

// The index of w = t 65535 as gradient_index_row takes it, and whether an error below
// est_slack could change it.
// The doubt is taken before the clamps (beyond them any estimate gives the same index), so
// that no arithmetic follows a clamp and the loops stay free of branches.
// floor(t) for |t| below 2^51 in plain arithmetic, which vectorises where std::floor does not.
inline double small_floor(double t)
{
    const double nearest = (t + 0x1.8p52) - 0x1.8p52;
    return nearest - double(nearest > t);
}

inline int32_t estimated_index(double w, double top, int32_t *unsure)
{
    const double h = w + 0.5, d = h - small_floor(h);
    *unsure |= int32_t(d < est_slack) | int32_t(d > 1 - est_slack);
    w = w > 0 ? w : 0;
    w = w < top ? w : top;
    return int32_t(w + 0.5);
}

// sqrt of 1e-300 < x < 1e300 within a few units in the last place, without the library call
// (whose error reporting keeps a loop scalar): the exponent halved in the bits, then Newton's
// steps for 1 / sqrt x, each squaring the relative error.
inline double estimated_sqrt(double x)
{
    const double half = 0.5 * x;
    // memcpy rather than bit_cast: the vectoriser takes the one and not the other.
    int64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    bits = int64_t(0x5fe6eb50c7b537a9) - (bits >> 1);
    double y = 0;
    std::memcpy(&y, &bits, sizeof y);
    for (int k = 0; k < 5; k++)
        y = y * (1.5 - half * y * y);
    return x * y;
}

// Ellipse rows: hypot's value from sqrt(s s + r r), a few units in the last place from it.
PIXEL_LOOP_CLONES void ellipse_index_estimates(const gradient_shape *g, double top, int32_t y, int32_t first,
                                               int32_t width, int32_t *__restrict out, int32_t *__restrict unsure)
{
    const double cx = g->cx, dy = y - g->cy, ca = g->cos_a, sa = g->sin_a, q = g->q, r = g->r;
    const double dys = dy * sa, dyc = dy * ca;
    for (int32_t x = 0; x < width; x++)
    {
        const double dx = double(first + x) - cx;
        const double u = dx * ca + dys, v = -dx * sa + dyc;
        const double su = u / q, sv = v / r, sum = su * su + sv * sv;
        // Outside that range the estimate means nothing and the pixel is marked.
        int32_t doubt = int32_t(!(sum > 1e-300)) | int32_t(!(sum < 1e300));
        out[x] = estimated_index(estimated_sqrt(sum) * 65535, top, &doubt);
        unsure[x] = doubt;
    }
}

// atan of 0 <= a <= 1 within a few units in the last place of pi / 4: from the nearest of nine
// points c whose atan the library gave, atan a = atan c + atan((a - c) / (1 + a c)), the
// latter by its series (|argument| below 1 / 16).
struct atan_points
{
    double at[9];
    atan_points()
    {
        for (int j = 0; j < 9; j++)
            at[j] = std::atan(j / 8.0);
    }
};
const atan_points atan_table;

inline double small_atan(const double *__restrict at, double a)
{
    const int32_t j = int32_t(a * 8 + 0.5);
    const double c = j * 0.125, z = (a - c) / (1 + a * c), z2 = z * z;
    static constexpr double terms[8] = {1.0, -1.0 / 3, 1.0 / 5, -1.0 / 7, 1.0 / 9, -1.0 / 11, 1.0 / 13, -1.0 / 15};
    double p = terms[7];
    for (int k = 6; k >= 0; k--)
        p = p * z2 + terms[k];
    return at[j] + z * p;
}

// Sweep rows: atan2 estimated; pixels on the centre's row or column are left to the exact one.
PIXEL_LOOP_CLONES void sweep_index_estimates(const gradient_shape *g, int32_t y, int32_t first, int32_t width,
                                             int32_t *__restrict out, int32_t *__restrict unsure)
{
    const double cx = g->cx, dy = y - g->cy, ny = -dy, ay = std::fabs(ny), turn = 2 * M_PI, start = g->cos_a;
    const double *at = atan_table.at;
    for (int32_t x = 0; x < width; x++)
    {
        const double dx = double(first + x) - cx, ax = std::fabs(dx);
        const double low = ax < ay ? ax : ay, high = ax < ay ? ay : ax;
        // The centre (0 / 1 here) is marked below.
        const double a = small_atan(at, low / (high + double(high == 0)));
        double theta = ax < ay ? M_PI / 2 - a : a;
        theta = dx < 0 ? M_PI - theta : theta;
        theta = ny < 0 ? -theta : theta;
        const double t = (theta + start) / turn;
        const double f = t - small_floor(t);
        int32_t doubt = int32_t(dx == 0) | int32_t(ny == 0) | int32_t(!(std::fabs(t) < 1e12)) |
                        int32_t(f < est_slack) | int32_t(f > 1 - est_slack);
        out[x] = estimated_index(f * 65535, 65535, &doubt);
        unsure[x] = doubt;
    }
}

template<gradient_shape_kind kind>
void estimated_index_row(const gradient_shape *s, int32_t cycle, int32_t y, int32_t width, int32_t *out)
{
    constexpr int32_t part = 1024;
    int32_t unsure[part];
    for (int32_t x0 = 0; x0 < width; x0 += part)
    {
        const int32_t n = std::min(part, width - x0);
        int32_t *o = out + x0;
        if constexpr (kind == shape_oval)
            ellipse_index_estimates(s, raw_index_top(cycle), y, x0, n, o, unsure);
        else
            sweep_index_estimates(s, y, x0, n, o, unsure);
        if (cycle > 1)
            for (int32_t k = 0; k < n; k++)
                o[k] = o[k] > 65535 ? 65535 : (cycle * o[k]) & 65535;
        for (int32_t k = 0; k < n; k++)
            if (unsure[k])
                gradient_index_row<kind>(s, cycle, y, 1, o + k, x0 + k);
    }
}

bool gradient_indices(const gradient_run *run, int32_t y, int32_t width, int32_t *out)
{
    const gradient_shape *s = run->shape;
    const int32_t cycle = run->g->cycle;
    switch (s->kind)
    {
    case shape_linear:
        if (s->b == 0)
        {
            out[0] = gradient_index(s->a + s->c * y, cycle);
            return true;
        }
        linear_index_row(s, cycle, y, width, out);
        break;
    case shape_oval:
        if (s->shape == 0 && s->roundness == 1)
            estimated_index_row<shape_oval>(s, cycle, y, width, out);
        else
            gradient_index_row<shape_oval>(s, cycle, y, width, out);
        break;
    default: estimated_index_row<shape_sweep>(s, cycle, y, width, out); break;
    }
    return false;
}

// Fill: the table's colours straight into an output row of oc channels (B, G, R in the output).
template<typename T, int oc>
void write_index_colours(const int32_t *table, const int32_t *index, bool one, int32_t width, T *out)
{
    if (one)
    {
        // One colour: the first pixel, then the row doubled into itself.
        const int32_t *e = table + 3 * size_t(index[0]);
        if constexpr (oc == 1)
            out[0] = T(e[0]);
        else
            out[0] = T(e[2]), out[1] = T(e[1]), out[2] = T(e[0]);
        for (size_t done = oc, all = size_t(width) * oc; done < all; done *= 2)
            std::memcpy(out + done, out, std::min(done, all - done) * sizeof(T));
        return;
    }
    for (int32_t x = 0; x < width; x++)
    {
        const int32_t *e = table + 3 * size_t(index[x]);
        if constexpr (oc == 1)
            out[x] = T(e[0]);
        else
            out[3 * x] = T(e[2]), out[3 * x + 1] = T(e[1]), out[3 * x + 2] = T(e[0]);
    }
}

// An 8-bit operation of the pair table, from the input row straight into the output row.
template<int oc>
void write_index_pairs(const gradient_run *run, const int32_t *index, const pixel_buffer *input, int32_t y,
                       int32_t width, uint8_t *out)
{
    const uint8_t *pairs = run->pairs8.data();
    const int32_t *table = run->table8.data();
    const uint8_t *row8 = input->rows[y];
    const uint16_t *row16 = reinterpret_cast<const uint16_t *>(input->rows[y]);
    const bool in16 = input->type == pixel_type_gray16 || input->type == pixel_type_rgb48;
    const bool in_colour = input->type == pixel_type_rgb24 || input->type == pixel_type_rgb48;
    auto sample = [&](size_t k) -> size_t { return in16 ? bit_depth_16_to_8[row16[k]] : row8[k]; };
    if (oc == 3 && in_colour && !in16)
    {
        for (int32_t x = 0; x < width; x++)
        {
            const int32_t *e = table + 3 * size_t(index[x]);
            const uint8_t *in = row8 + 3 * x;
            out[3 * x] = pairs[size_t(in[0]) << 8 | size_t(e[2])];
            out[3 * x + 1] = pairs[size_t(in[1]) << 8 | size_t(e[1])];
            out[3 * x + 2] = pairs[size_t(in[2]) << 8 | size_t(e[0])];
        }
        return;
    }
    for (int32_t x = 0; x < width; x++)
    {
        const int32_t *e = table + 3 * size_t(index[x]);
        if constexpr (oc == 1)
            out[x] = pairs[sample(in_colour ? 3 * size_t(x) + 2 : size_t(x)) << 8 | size_t(e[0])];
        else
            for (int c = 0; c < 3; c++)
                out[3 * x + 2 - c] =
                    pairs[sample(in_colour ? 3 * size_t(x) + 2 - size_t(c) : size_t(x)) << 8 | size_t(e[c])];
    }
}

void gradient_colours(const gradient_run *run, bool sixteen, int32_t y, int32_t width, int32_t *out)
{
    const int32_t *table = sixteen ? run->table16.data() : run->table8.data();
    switch (run->shape->kind)
    {
    case shape_surface: run->shape->surface_row(run->shape->surface, y, width, sixteen, out); break;
    case shape_linear: gradient_colour_row<shape_linear>(run, table, y, width, out); break;
    case shape_oval: gradient_colour_row<shape_oval>(run, table, y, width, out); break;
    default: gradient_colour_row<shape_sweep>(run, table, y, width, out); break;
    }
}

// One operation over n samples of the output's depth (M 255 or 65535).
template<int M, typename F> inline void combine_each(const int32_t *in, const int32_t *g, int32_t *out, int32_t n, F f)
{
    for (int32_t i = 0; i < n; i++)
        out[i] = f(in[i], g[i]);
}

template<int M> inline int clamp_m(int v)
{
    return v < 0 ? 0 : v > M ? M : v;
}

inline int round_positive(double v)
{
    return round_to_int(v);
}

// clamp_m(round_positive(v)) without branches, so that the loops over it vectorise: below 0
// is 0, above M is M.
template<int M> inline int round_nonnegative_m(double v)
{
    v = v > 0 ? v : 0;
    v = v < M ? v : M;
    return int(v + 0.5);
}

// Built for the wider vector units too: most operations vectorise, divisions included.
template<int M>
PIXEL_LOOP_TEMPLATE_CLONES void combine_samples(int op, int32_t exposure, const int32_t *in, const int32_t *g,
                                                int32_t *out, int32_t n)
{
    constexpr bool wide = M == 65535;
    const double e16 = double((int64_t(exposure) * 65535) / 4096);
    switch (op)
    {
    case 0: std::memcpy(out, g, size_t(n) * sizeof(int32_t)); break;
    case 1:
        if constexpr (wide)
            combine_each<M>(in, g, out, n, [e16](int i, int c) { return round_nonnegative_m<M>(double(i) * c / e16); });
        else
            combine_each<M>(in, g, out, n, [exposure](int i, int c)
                            { return clamp_m<M>(product_table[size_t(i)][size_t(c)] * 4096 / exposure); });
        break;
    case 2:
        if constexpr (wide)
            combine_each<M>(in, g, out, n, [e16](int i, int c)
                            { return round_nonnegative_m<M>(65535 - double(65535 - i) * (65535 - c) / e16); });
        else
            combine_each<M>(in, g, out, n, [exposure](int i, int c)
                            { return 255 - clamp_m<M>(product_table[size_t(255 - i)][size_t(255 - c)] * 4096 / exposure); });
        break;
    case 5:
        combine_each<M>(in, g, out, n, [](int i, int c) { return wide ? blend_soft_light16(i, c) : blend_soft_light8(i, c); });
        break;
    case 6:
        combine_each<M>(in, g, out, n, [](int i, int c) { return wide ? blend_soft_light16(c, i) : blend_soft_light8(c, i); });
        break;
    case 7:
        combine_each<M>(in, g, out, n, [](int i, int c) { return wide ? blend_hard_light16(i, c) : blend_hard_light8(i, c); });
        break;
    case 8:
        combine_each<M>(in, g, out, n, [](int i, int c) { return wide ? blend_hard_light16(c, i) : blend_hard_light8(c, i); });
        break;
    case 9: combine_each<M>(in, g, out, n, [](int i, int c) { return std::max(i, c); }); break;
    case 10: combine_each<M>(in, g, out, n, [](int i, int c) { return std::min(i, c); }); break;
    case 11: combine_each<M>(in, g, out, n, [](int i, int c) { return clamp_m<M>(i + c); }); break;
    case 12: combine_each<M>(in, g, out, n, [](int i, int c) { return clamp_m<M>(i - c); }); break;
    case 13: combine_each<M>(in, g, out, n, [](int i, int c) { return clamp_m<M>(c - i); }); break;
    case 14: combine_each<M>(in, g, out, n, [](int i, int c) { return std::abs(i - c); }); break;
    case 15: combine_each<M>(in, g, out, n, [](int i, int c) { return clamp_m<M>(i - c + (M + 1) / 2); }); break;
    case 16:
        if constexpr (wide)
            combine_each<M>(in, g, out, n, [](int i, int c)
                            { return c == 0 ? 0 : clamp_m<M>(round_positive(65535 - double(65535 - i) * 65535 / c)); });
        else
            combine_each<M>(in, g, out, n, [](int i, int c) { return c == 0 ? 0 : clamp_m<M>((i - 255) * 255 / c + 255); });
        break;
    case 17:
        if constexpr (wide)
            combine_each<M>(in, g, out, n, [](int i, int c)
                            { return i == 65535 ? 65535 : clamp_m<M>(round_positive(double(c) * 65535 / (65535 - i))); });
        else
            combine_each<M>(in, g, out, n, [](int i, int c) { return i == 255 ? 255 : clamp_m<M>(c * 255 / (255 - i)); });
        break;
    case 18: combine_each<M>(in, g, out, n, [](int i, int c) { return clamp_m<M>(i + c - M); }); break;
    case 19:
        combine_each<M>(in, g, out, n, [](int i, int c) { return wide ? blend_linear_light16(i, c) : blend_linear_light8(i, c); });
        break;
    case 20:
        combine_each<M>(in, g, out, n, [](int i, int c) { return wide ? blend_vivid_light16(i, c) : blend_vivid_light8(i, c); });
        break;
    case 21:
        combine_each<M>(in, g, out, n, [](int i, int c) { return wide ? blend_pin_light16(i, c) : blend_pin_light8(i, c); });
        break;
    default: break;
    }
}

// Input levels first..last of the pair table: each level's 256 pairs through the operation.
uint8_t fill_pair_levels(int32_t first, int32_t last, void *data)
{
    gradient_run *run = static_cast<gradient_run *>(data);
    int32_t in[256], g[256], out[256];
    for (int32_t k = 0; k < 256; k++)
        g[k] = k;
    for (int32_t level = first; level <= last; level++)
    {
        std::fill_n(in, 256, level);
        combine_samples<255>(run->g->operation, run->exposure, in, g, out, 256);
        for (size_t k = 0; k < 256; k++)
        {
            run->pairs8[size_t(level) << 8 | k] = uint8_t(out[k]);
            if (!run->pairs8_by_gradient.empty())
                run->pairs8_by_gradient[k << 8 | size_t(level)] = uint8_t(out[k]);
        }
    }
    return 0;
}

// Every pair of 8-bit samples through the run's operation, once, on all cores: the rows then
// look it up.
void fill_pair_table(gradient_run *run)
{
    run->pairs8.resize(65536);
    run->pairs8_by_gradient.resize(65536);
    run_image_rows(256, fill_pair_levels, run);
}

// n pixels of one 8-bit colour (R, G, B in e; B, G, R in the output).
template<int oc>
void fill_colour_run(uint8_t *out, int32_t n, const int32_t *e)
{
    if constexpr (oc == 1)
        std::memset(out, e[0], size_t(n));
    else
    {
        out[0] = uint8_t(e[2]), out[1] = uint8_t(e[1]), out[2] = uint8_t(e[0]);
        for (size_t done = 3, all = 3 * size_t(n); done < all; done *= 2)
            std::memcpy(out + done, out, std::min(done, all - done));
    }
}

// An 8-bit row of a linear gradient by its runs of one colour: Fill writes the colour, the
// other operations send each channel through the pair table's row of that colour.  The input
// is 8-bit gray, or RGB under a colour output.
template<int oc>
void write_run_row(const gradient_run *run, const pixel_buffer *input, int32_t y, int32_t width, uint8_t *out)
{
    const int32_t *table = run->table8.data();
    const int op = run->g->operation, cycle = run->g->cycle;
    const uint8_t *by_gradient = run->pairs8_by_gradient.data();
    const uint8_t *in = input->rows[y];
    const bool in_colour = input->type == pixel_type_rgb24;
    walk_linear_runs(run->shape, run->runs, y, width, [&](int32_t x0, int32_t x1, int32_t i) {
        const int32_t *e = table + 3 * size_t(cycled_index(i, cycle));
        const int32_t n = x1 - x0 + 1;
        if (op == 0)
            return fill_colour_run<oc>(out + oc * x0, n, e);
        const uint8_t *r = by_gradient + (size_t(e[0]) << 8), *g = by_gradient + (size_t(e[1]) << 8),
                      *b = by_gradient + (size_t(e[2]) << 8);
        if constexpr (oc == 1)
            for (int32_t x = x0; x <= x1; x++)
                out[x] = r[in[x]];
        else if (in_colour)
        {
            const uint8_t *const tables[3] = {b, g, r};
            apply_rgb8_channel_tables(in + 3 * x0, out + 3 * x0, n, tables);
        }
        else
            for (int32_t x = x0; x <= x1; x++)
                out[3 * x] = b[in[x]], out[3 * x + 1] = g[in[x]], out[3 * x + 2] = r[in[x]];
    });
}

// Filter and Subtractive Filter at 16 bits and full exposure over samples in memory order:
// round(i c / 65535) is (i c + 32767) / 65535, no product lying half way, and that quotient
// is exact as (p + p / 65536 + 1) / 65536 for every p here.
PIXEL_LOOP_CLONES void filter16_samples(const uint16_t *__restrict in, const uint32_t *__restrict colours,
                                        uint16_t *__restrict out, int32_t n, bool subtractive)
{
    const uint32_t flip = subtractive ? 65535 : 0;
    for (int32_t k = 0; k < n; k++)
    {
        const uint32_t p = (in[k] ^ flip) * (colours[k] ^ flip) + 32767;
        out[k] = uint16_t(((p + (p >> 16) + 1) >> 16) ^ flip);
    }
}

// Operations 3 and 4 on colour pixels; level from the gradient colour at 8 bits.
template<int M>
void adjust_brightness_row(const gradient_run *run, int op, const int32_t *in, const int32_t *g, int32_t *out,
                           int32_t width)
{
    for (int32_t x = 0; x < width; x++)
    {
        int r = in[3 * x], gg = in[3 * x + 1], b = in[3 * x + 2];
        const int gr = g[3 * x], gg2 = g[3 * x + 1], gb = g[3 * x + 2];
        if (op == 3)
        {
            const int gm = get_max3(gr, gg2, gb);
            const int level = M == 255 ? gm : bit_depth_16_to_8[size_t(gm)];
            const int v = get_max3(r, gg, b);
            const int nv = M == 255 ? run->luts.tables8[level][v] : run->luts.tables16[level][v];
            rescale_rgb_level(&r, &gg, &b, v, nv);
        }
        else
        {
            const int gl = get_hsl_lightness(gr, gg2, gb);
            const int level = M == 255 ? gl : bit_depth_16_to_8[size_t(gl)];
            const int l = get_hsl_lightness(r, gg, b);
            if (M == 255)
                set_rgb8_hsl_lightness(&r, &gg, &b, run->luts.tables8[level][l]);
            else
                set_rgb16_hsl_lightness(&r, &gg, &b, run->luts.tables16[level][l]);
        }
        out[3 * x] = r, out[3 * x + 1] = gg, out[3 * x + 2] = b;
    }
}

// Rows of an output of T samples and oc channels (R, G, B order in the work rows).
template<typename T, int oc>
uint8_t gradient_strip(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                       int32_t last, void *data)
{
    constexpr int M = sizeof(T) == 1 ? 255 : 65535;
    const gradient_run *run = static_cast<const gradient_run *>(data);
    const int op = run->g->operation;
    const int32_t width = output->width;
    std::vector<int32_t> gc(size_t(width) * 3), gc8, iv(size_t(width) * 3), ov(size_t(width) * 3);
    const bool gray_level8 = oc == 1 && M == 65535 && (op == 3 || op == 4);
    if (gray_level8)
        gc8.resize(size_t(width) * 3);
    const int in_channels = input->type == pixel_type_rgb24 || input->type == pixel_type_rgb48 ? 3 : 1;
    const bool in16 = input->type == pixel_type_gray16 || input->type == pixel_type_rgb48;
    // Without antialiasing a pixel's colour is one table entry: Fill and the 8-bit pair table
    // go from the indices straight to the output.
    const bool by_index = run->g->oversample <= 1 && run->shape->kind != shape_surface && op != 3 && op != 4;
    const bool by_pairs = M == 255 && !run->pairs8.empty();
    const int32_t *table = M == 65535 ? run->table16.data() : run->table8.data();
    std::vector<int32_t> index(by_index ? size_t(width) : 0);
    // A row of one gradient colour over RGB 8: each channel is a table of the input's level.
    const bool by_row_tables =
        by_pairs && oc == 3 && input->type == pixel_type_rgb24 && !run->pairs8_by_gradient.empty();
    const bool filter16 = M == 65535 && by_index && (op == 1 || op == 2) && run->exposure == 4096 && in16 &&
                          in_channels == oc;
    std::vector<uint32_t> colour_row(filter16 ? size_t(width) * oc : 0);
    const bool by_runs = M == 255 && by_index && run->by_runs &&
                         (op == 0 || (by_pairs && (input->type == pixel_type_gray8 ||
                                                   (input->type == pixel_type_rgb24 && oc == 3))));
    for (int32_t y = first; y <= last; y++)
    {
        if (by_runs)
        {
            if constexpr (M == 255)
                write_run_row<oc>(run, input, y, width, reinterpret_cast<uint8_t *>(output->rows[y]));
            if (uint8_t stop = step_progress(progress))
                return stop;
            continue;
        }
        if (by_index)
        {
            const bool one = gradient_indices(run, y, width, index.data());
            T *out = reinterpret_cast<T *>(output->rows[y]);
            if (one && by_row_tables && op != 0)
            {
                const int32_t *e = table + 3 * size_t(index[0]);
                const uint8_t *by_gradient = run->pairs8_by_gradient.data();
                const uint8_t *const row_tables[3] = {by_gradient + (size_t(e[2]) << 8),
                                                      by_gradient + (size_t(e[1]) << 8),
                                                      by_gradient + (size_t(e[0]) << 8)};
                apply_rgb8_channel_tables(input->rows[y], reinterpret_cast<uint8_t *>(out), width, row_tables);
                if (uint8_t stop = step_progress(progress))
                    return stop;
                continue;
            }
            if (one && by_pairs)
                std::fill_n(index.begin() + 1, width - 1, index[0]);
            if (op == 0 || by_pairs)
            {
                if (op == 0)
                    write_index_colours<T, oc>(table, index.data(), one, width, out);
                else if constexpr (M == 255)
                    write_index_pairs<oc>(run, index.data(), input, y, width, reinterpret_cast<uint8_t *>(out));
                if (uint8_t stop = step_progress(progress))
                    return stop;
                continue;
            }
            if (filter16)
            {
                // The colours in the output's order, then one pass over the samples.
                uint32_t *cm = colour_row.data();
                for (int32_t x = 0; x < (one ? 1 : width); x++)
                {
                    const int32_t *e = table + 3 * size_t(index[size_t(x)]);
                    if constexpr (oc == 1)
                        cm[x] = uint32_t(e[0]);
                    else
                        cm[3 * x] = uint32_t(e[2]), cm[3 * x + 1] = uint32_t(e[1]), cm[3 * x + 2] = uint32_t(e[0]);
                }
                if (one)
                    for (size_t done = oc, all = size_t(width) * oc; done < all; done *= 2)
                        std::memcpy(cm + done, cm, std::min(done, all - done) * sizeof(uint32_t));
                filter16_samples(reinterpret_cast<const uint16_t *>(input->rows[y]), cm, reinterpret_cast<uint16_t *>(out),
                                 width * oc, op == 2);
                if (uint8_t stop = step_progress(progress))
                    return stop;
                continue;
            }
            if (one)
            {
                // One colour: the first pixel, then the row doubled into itself.
                std::memcpy(gc.data(), table + 3 * size_t(index[0]), 3 * sizeof(int32_t));
                for (size_t done = 3, all = 3 * size_t(width); done < all; done *= 2)
                    std::memcpy(gc.data() + done, gc.data(), std::min(done, all - done) * sizeof(int32_t));
            }
            else
                for (int32_t x = 0; x < width; x++)
                {
                    const int32_t *e = table + 3 * size_t(index[size_t(x)]);
                    gc[3 * size_t(x)] = e[0], gc[3 * size_t(x) + 1] = e[1], gc[3 * size_t(x) + 2] = e[2];
                }
        }
        else
            gradient_colours(run, M == 65535, y, width, gc.data());
        if (gray_level8)
            gradient_colours(run, false, y, width, gc8.data());
        if (op != 0)
        {
            // The input at the output's depth, R, G, B per pixel (gray repeated).
            const uint8_t *row8 = input->rows[y];
            const uint16_t *row16 = reinterpret_cast<const uint16_t *>(input->rows[y]);
            if (in_channels == 3 && in16 == (M == 65535))
            {
                for (int32_t x = 0; x < width; x++)
                    for (int c = 0; c < 3; c++)
                        iv[3 * size_t(x) + size_t(c)] = in16 ? row16[3 * x + 2 - c] : row8[3 * x + 2 - c];
            }
            else
            {
                for (int32_t x = 0; x < width; x++)
                    for (int c = 0; c < 3; c++)
                    {
                        const int src = in_channels == 3 ? 3 * x + 2 - c : x;
                        int v = in16 ? row16[src] : row8[src];
                        if (M == 65535 && !in16)
                            v = bit_depth_8_to_16[size_t(v)];
                        else if (M == 255 && in16)
                            v = bit_depth_16_to_8[size_t(v)];
                        iv[3 * size_t(x) + size_t(c)] = v;
                    }
            }
        }
        if (op == 3 || op == 4)
        {
            if (oc == 3)
                adjust_brightness_row<M>(run, op, iv.data(), gc.data(), ov.data(), width);
            else
                for (int32_t x = 0; x < width; x++)
                {
                    const int level = M == 255 ? gc[3 * x] : gc8[3 * x];
                    const int v = iv[3 * x];
                    ov[3 * x] = M == 255 ? run->luts.tables8[level][v] : run->luts.tables16[level][v];
                }
        }
        else if (M == 255 && !run->pairs8.empty())
        {
            const uint8_t *pairs = run->pairs8.data();
            for (int32_t k = 0; k < width * 3; k++)
                ov[size_t(k)] = pairs[size_t(iv[size_t(k)]) << 8 | size_t(gc[size_t(k)])];
        }
        else
            combine_samples<M>(op, run->exposure, iv.data(), gc.data(), ov.data(), width * 3);
        T *out = reinterpret_cast<T *>(output->rows[y]);
        if constexpr (oc == 1)
            for (int32_t x = 0; x < width; x++)
                out[x] = T(ov[3 * x]);
        else
            for (int32_t x = 0; x < width; x++)
                out[3 * x] = T(ov[3 * x + 2]), out[3 * x + 1] = T(ov[3 * x + 1]), out[3 * x + 2] = T(ov[3 * x]);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

uint8_t process_gradient(const pixel_buffer *working_input, pixel_buffer *output, const gradient_settings *g,
                         const gradient_shape *shape, const amount_settings *amount, bool final,
                         const char16_t *title, char16_t *error_text, int error_size)
{
    if (!has_pixels(working_input) || working_input->type < pixel_type_gray8 ||
        working_input->type > pixel_type_rgb48)
    {
        if (error_text)
            copy_text_limited(error_text, u"Illegal input image type", error_size - 1);
        return 1;
    }
    if (amount && is_amount_neutral(amount))
        return copy_pixel_buffer(working_input, output) ? 1 : 0;
    std::unique_ptr<gradient_run> run(new (std::nothrow) gradient_run{});
    if (!run)
        return 1;
    run->g = g, run->shape = shape;
    run->exposure = std::clamp(g->exposure, 256, 4096);
    init_brightness_luts(&run->luts);
    const uint32_t type = shape->kind == shape_surface ? get_surface_output_type(g, shape, working_input->type)
                                                          : get_gradient_output_type(g, working_input->type, amount);
    const bool sixteen = type == pixel_type_gray16 || type == pixel_type_rgb48;
    // 16-bit gray takes the brightness level from the 8-bit table.
    if (shape->kind != shape_surface)
        fill_gradient_tables(run.get(),
                             !sixteen || (type == pixel_type_gray16 && (g->operation == 3 || g->operation == 4)),
                             sixteen);
    // Every output pixel is written.
    if (alloc_output_like_of_type(working_input, output, type))
        return 1;
    if ((g->operation == 3 || g->operation == 4) && build_brightness_luts(&run->luts, -1, sixteen, 0))
        return 1;
    if (!sixteen && g->operation > 0 && g->operation != 3 && g->operation != 4 &&
        size_t(working_input->width) * size_t(working_input->height) >= 65536)
        fill_pair_table(run.get());
    if (!sixteen && shape->kind == shape_linear && shape->b != 0 && g->oversample <= 1 && g->operation != 3 &&
        g->operation != 4)
    {
        const int32_t *table = run->table8.data();
        const int32_t cycle = g->cycle;
        build_colour_runs(&run->runs, cycle, [&](int32_t i) {
            const int32_t *e = table + 3 * size_t(cycled_index(i, cycle));
            return uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | uint32_t(e[2]);
        });
        run->by_runs = runs_pay(run->runs, shape);
    }
    strip_callback rows = gradient_strip<uint8_t, 1>;
    if (type == pixel_type_gray16)
        rows = gradient_strip<uint16_t, 1>;
    else if (type == pixel_type_rgb24)
        rows = gradient_strip<uint8_t, 3>;
    else if (type == pixel_type_rgb48)
        rows = gradient_strip<uint16_t, 3>;
    const uint8_t stopped = run_strips(rows, title, working_input, output, run.get(), 1);
    free_brightness_luts(&run->luts);
    if (stopped)
        return 1;
    if (final && amount)
        return apply_amount(working_input, output, amount) ? 1 : 0;
    return 0;
}

// ---- renderers for the mask engine -----------------------------------------------------------

namespace
{

bool render_gradient_fill(const pixel_buffer *input, const colorline_record *line, int32_t operation, int32_t is16bit,
                          int32_t isgray, int32_t cycle, int32_t oversample, const gradient_shape *shape,
                          const char16_t *title, pixel_buffer *output)
{
    std::unique_ptr<gradient_settings> g(new (std::nothrow) gradient_settings{});
    if (!g)
        return true;
    set_gradient_defaults(g.get());
    g->colorline = *line;
    g->operation = operation, g->is16bit = is16bit, g->isgray = isgray, g->cycle = cycle, g->oversample = oversample;
    clamp_gradient_settings(g.get());
    pixel_buffer temporary{};
    clear_pixel_buffer(&temporary);
    const pixel_buffer *working = promote_bilevel_to_gray(input, &temporary);
    const uint8_t failed = process_gradient(working, output, g.get(), shape, nullptr, false, title, nullptr, 0);
    free_pixel_buffer(&temporary);
    return failed != 0;
}

} // namespace

bool render_linear_gradient(const pixel_buffer *input, double x0, double y0, double x1, double y1,
                            const colorline_record *line, int32_t operation, int32_t is16bit, int32_t isgray,
                            int32_t cycle, int32_t oversample, pixel_buffer *output)
{
    if (!has_pixels(input) || !line)
        return true;
    gradient_shape shape{};
    set_linear_shape(&shape, input, x0, y0, x1, y1);
    return render_gradient_fill(input, line, operation, is16bit, isgray, cycle, oversample, &shape,
                                u"Linear Gradient", output);
}

bool render_oval_gradient(const pixel_buffer *input, double x0, double y0, double x1, double y1, double angle,
                          double roundness, int32_t shape_kind, const colorline_record *line, int32_t operation,
                          int32_t is16bit, int32_t isgray, int32_t cycle, int32_t oversample, pixel_buffer *output)
{
    if (!has_pixels(input) || !line)
        return true;
    gradient_shape shape{};
    set_oval_shape(&shape, input, x0, y0, x1, y1, angle, roundness, shape_kind);
    return render_gradient_fill(input, line, operation, is16bit, isgray, cycle, oversample, &shape,
                                u"Oval Gradient", output);
}

// ---- gray rows for the mask engine -----------------------------------------------------------

namespace
{

struct gray_gradient_rows : gradient_rows
{
    gradient_settings g;
    gradient_shape shape;
    gradient_run run;
    std::vector<uint8_t> gray8;
    std::vector<uint16_t> gray16;
};

// Sixteen bytes of one level, kept in a register.
typedef uint8_t gray_run_bytes __attribute__((vector_size(16)));

void write_gray_gradient_row(const gradient_rows *base, int32_t y, void *out, int32_t *index)
{
    const gray_gradient_rows *r = static_cast<const gray_gradient_rows *>(base);
    const int32_t width = r->width;
    if (!r->sixteen)
    {
        uint8_t *o = static_cast<uint8_t *>(out);
        const uint8_t *gray = r->gray8.data();
        if (r->run.by_runs)
            walk_linear_runs(&r->shape, r->run.runs, y, width,
                             [o, gray, width](int32_t x0, int32_t x1, int32_t i)
                             {
                                 // Runs come left to right: stores may run past a run's end
                                 // into the next one's, which overwrites them, but never past
                                 // the row.  A fixed 64 bytes first, so that runs of the usual
                                 // lengths take no branch that depends on theirs.
                                 if (x0 + 64 > width || x1 + 16 > width)
                                     return (void)std::memset(o + x0, gray[i], size_t(x1 - x0 + 1));
                                 const gray_run_bytes v = gray_run_bytes{} + gray[i];
                                 for (int32_t x = x0; x < x0 + 64; x += 16)
                                     std::memcpy(o + x, &v, 16);
                                 for (int32_t x = x0 + 64; x <= x1; x += 16)
                                     std::memcpy(o + x, &v, 16);
                             });
        else if (gradient_indices(&r->run, y, width, index))
            std::memset(o, gray[index[0]], size_t(width));
        else
            for (int32_t x = 0; x < width; x++)
                o[x] = gray[index[x]];
        return;
    }
    uint16_t *o = static_cast<uint16_t *>(out);
    const uint16_t *gray = r->gray16.data();
    if (gradient_indices(&r->run, y, width, index))
        std::fill_n(o, width, gray[index[0]]);
    else
        for (int32_t x = 0; x < width; x++)
            o[x] = gray[index[x]];
}

void release_gray_gradient_rows(gradient_rows *rows)
{
    delete static_cast<gray_gradient_rows *>(rows);
}

// The tables of Fill at one depth, cycle 1 and no antialiasing, as process_gradient makes them.
gradient_rows *open_gray_gradient_rows(const pixel_buffer *input, const colorline_record *line, int32_t is16bit,
                                       const gradient_shape &shape)
{
    if (!has_pixels(input) || !line || get_colorline_image_type(line) == 3)
        return nullptr;
    std::unique_ptr<gray_gradient_rows> r(new (std::nothrow) gray_gradient_rows{});
    if (!r)
        return nullptr;
    r->width = input->width, r->height = input->height, r->sixteen = is16bit != 0;
    r->row = write_gray_gradient_row, r->release = release_gray_gradient_rows;
    set_gradient_defaults(&r->g);
    r->g.colorline = *line, r->g.operation = 0;
    clamp_gradient_settings(&r->g);
    r->shape = shape;
    r->run.g = &r->g, r->run.shape = &r->shape;
    fill_gradient_tables(&r->run, !r->sixteen, r->sixteen);
    if (r->sixteen)
    {
        r->gray16.resize(65536);
        for (size_t i = 0; i < 65536; i++)
            r->gray16[i] = uint16_t(r->run.table16[3 * i]);
    }
    else
    {
        r->gray8.resize(65536);
        for (size_t i = 0; i < 65536; i++)
            r->gray8[i] = uint8_t(r->run.table8[3 * i]);
        if (shape.kind == shape_linear && shape.b != 0)
        {
            const uint8_t *gray = r->gray8.data();
            build_colour_runs(&r->run.runs, 1, [gray](int32_t i) { return uint32_t(gray[i]); });
            r->run.by_runs = runs_pay(r->run.runs, &r->shape);
        }
    }
    std::vector<int32_t>().swap(r->run.table8);
    std::vector<int32_t>().swap(r->run.table16);
    return r.release();
}

} // namespace

gradient_rows *linear_gradient_rows(const pixel_buffer *input, double x0, double y0, double x1, double y1,
                                    const colorline_record *line, int32_t is16bit)
{
    if (!has_pixels(input))
        return nullptr;
    gradient_shape shape{};
    set_linear_shape(&shape, input, x0, y0, x1, y1);
    return open_gray_gradient_rows(input, line, is16bit, shape);
}

gradient_rows *oval_gradient_rows(const pixel_buffer *input, double x0, double y0, double x1, double y1, double angle,
                                  double roundness, int32_t shape_kind, const colorline_record *line, int32_t is16bit)
{
    if (!has_pixels(input))
        return nullptr;
    gradient_shape shape{};
    set_oval_shape(&shape, input, x0, y0, x1, y1, angle, roundness, shape_kind);
    return open_gray_gradient_rows(input, line, is16bit, shape);
}
