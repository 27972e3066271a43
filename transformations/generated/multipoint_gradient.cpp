// Multipoint Gradient: a colour surface through up to 100 coloured points, by inverse-square
// distance weighting or by radial basis functions, laid over the input by the gradient
// operations, or dividing the input by it (Normalize) to even out its lighting.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/marker_drawing.h"
#include "controls/ui_font.h"
#include "display/pane_hooks.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "framework/probe.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "framework/amount_blend.h"
#include "image/image_record.h"
#include "image/pixel_convert.h"
#include "image/pixel_loop_clones.h"
#include "image/point_samplers.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/color/image_conversion.h"
#include "transformations/control_rows.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/generated/gradient_render.h"
#include "transformations/generated/gradient_window.h"
#include "transformations/generated/multipoint_gradient.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

constexpr int multipoint_max = 100;

// Fixed arrays, of which the first npoints entries count; deleting a point closes the gap, so
// there are no holes. The positions and colours of a point share one index.
struct multipoint_settings
{
    amount_settings amount;
    int32_t operation; // 0..21 as the gradients, 22 Normalize
    int32_t method;    // 0 Shepard, 1 Multi-quadratic, 2 Thin Plate, 3 "Gaussian", 4 "Inverse Multi-quadratic", 5 Sinc
    // curpoint counts from 0, though the window shows it from 1. mptrack nonzero makes
    // match_point_color replace stored colours with the input's.
    int32_t npoints, curpoint, mptrack, is_16bit;
    double x[multipoint_max], y[multipoint_max]; // fractions of width - 1 and height - 1, rows from the bottom
    // Red, green, blue, each on the 0..255 scale even when the image or the gradient has 16 bits.
    int32_t color[multipoint_max][3];
    double scale;
    int32_t exposure, probesize;
    // Borrowed: nothing here frees it, so it has to outlive each call that samples colours.
    const pixel_buffer *input; // what the point colours are matched to; not a setting
};

multipoint_settings *multipoint_of(void *settings)
{
    return static_cast<multipoint_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

// A point's colour becomes the average of the input around it (black outside the image), when
// colours follow the input.
void match_point_color(multipoint_settings *s, int i)
{
    const pixel_buffer *in = s->input;
    // With tracking off or no input pixels the stored colour stays, so callers may call this
    // without testing first.
    if (!s->mptrack || !has_pixels(in))
        return;
    int32_t r = 0, g = 0, b = 0;
    // Fraction 0.5 of a 201-pixel width is column 100; 1 is the last column, not one past it.
    const double px = s->x[i] * (in->width - 1), py = s->y[i] * (in->height - 1);
    // A nonzero return means there was no average to take, and whatever was left in r, g and b is
    // replaced by black.
    if (average_probe_pixels(in, px, py, s->probesize, &r, &g, &b))
        r = g = b = 0;
    // The average is on the 16-bit scale. Clamping it keeps the index within the conversion
    // table's 65536 entries.
    s->color[i][0] = bit_depth_16_to_8[size_t(std::clamp(r, 0, 65535))];
    s->color[i][1] = bit_depth_16_to_8[size_t(std::clamp(g, 0, 65535))];
    s->color[i][2] = bit_depth_16_to_8[size_t(std::clamp(b, 0, 65535))];
}

void match_point_colors(multipoint_settings *s)
{
    for (int i = 0; i < s->npoints; i++)
        match_point_color(s, i);
}

// Must come before the defaults and the key parsing, since both take point colours from this
// image.
void bind_multipoint_input(void *settings, const pixel_buffer *working_input)
{
    multipoint_of(settings)->input = working_input;
}

// Puts one point on each corner, going round from the bottom left, each coloured by the input
// pixel there. The amount is left alone, so the caller sets it up separately.
void set_multipoint_defaults(void *settings)
{
    multipoint_settings *s = multipoint_of(settings);
    s->operation = 0, s->method = 0, s->npoints = 4, s->curpoint = 0, s->mptrack = 1, s->is_16bit = 0;
    const double xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++)
        s->x[i] = xs[i], s->y[i] = ys[i];
    for (int i = 0; i < multipoint_max; i++)
    {
        s->color[i][0] = s->color[i][1] = s->color[i][2] = 0;
        // Unused entries, and all four points when no input is bound, stay black.
        if (i < s->npoints && has_pixels(s->input))
            sample_rgb8_any_type(s->input, s->x[i] * (s->input->width - 1), s->y[i] * (s->input->height - 1),
                                 &s->color[i][0], &s->color[i][1], &s->color[i][2], 0, 0, 0);
    }
    s->scale = 1.0, s->exposure = 4096, s->probesize = 2;
}

// Values only a line can bring are held to the controls' ranges.
bool parse_multipoint_keys(void *settings, int count, const char16_t *const *tokens)
{
    // Keys that are absent keep their current value, so a line may name just a few settings. The
    // ranges are applied after the reading, in one place.
    multipoint_settings *s = multipoint_of(settings);
    get_int_arg(count, tokens, u"operation", &s->operation);
    get_int_arg(count, tokens, u"method", &s->method);
    double scale = s->scale;
    // Infinity and NaN are refused here because the clamp further down can't turn NaN into a
    // number.
    if (!get_double_arg(count, tokens, u"scale", &scale) && std::isfinite(scale))
        s->scale = scale;
    get_int_arg(count, tokens, u"exposure", &s->exposure);
    get_int_arg(count, tokens, u"npoints", &s->npoints);
    // Only too many points brings a warning; a negative count is raised to 0 silently by the clamp
    // below.
    if (s->npoints > multipoint_max)
    {
        report_warning(u"Too many points");
        s->npoints = multipoint_max;
    }
    get_int_arg(count, tokens, u"curpoint", &s->curpoint);
    get_int_arg(count, tokens, u"mptrack", &s->mptrack);
    get_int_arg(count, tokens, u"is_16bit", &s->is_16bit);
    get_int_arg(count, tokens, u"probesize", &s->probesize);
    // The count itself is a permitted value: it is Normalize, the one operation beyond the shared
    // gradient ones.
    s->operation = std::clamp(s->operation, 0, gradient_operation_count);
    s->method = std::clamp(s->method, 0, 5);
    s->scale = std::clamp(s->scale, 0.01, 10.0);
    s->exposure = std::clamp(s->exposure, 256, 4096);
    s->npoints = std::clamp(s->npoints, 0, multipoint_max);
    // Depends on npoints being clamped first. The inner max keeps the upper bound at 0 when there
    // are no points, as a clamp with its bounds reversed is undefined.
    s->curpoint = std::clamp(s->curpoint, 0, std::max(0, s->npoints - 1));
    s->probesize = std::clamp(s->probesize, 0, 100);
    // Runs only after npoints is limited, since i indexes the fixed arrays. Points without a key
    // keep the position and colour they had.
    for (int i = 0; i < s->npoints; i++)
    {
        char16_t key[16];
        format_text_c(key, 16, u"p%d", i);
        int at = 0;
        // A point key needs all three values after it; a short one leaves the point alone.
        if (find_arg(count, tokens, key, &at) || at + 2 >= count)
            continue;
        double x, y;
        // Both coordinates must be usable before either is stored, so a point never ends up with
        // one new and one old. Values outside 0..1 are accepted.
        if (parse_double(tokens[at], &x) || parse_double(tokens[at + 1], &y) || !std::isfinite(x) || !std::isfinite(y))
            continue;
        s->x[i] = x, s->y[i] = y;
        uint32_t c = 0;
        // Red is the low byte: 8040ff reads as red 255, green 64, blue 128. An unreadable colour
        // keeps the old one although the position was taken.
        if (!parse_hex(tokens[at + 2], &c))
            s->color[i][0] = int(c & 255), s->color[i][1] = int((c >> 8) & 255), s->color[i][2] = int((c >> 16) & 255);
    }
    // Comes last, as it needs the final positions and probe size. While tracking is on and an
    // input is bound, it overrides the colours just read from the line.
    match_point_colors(s);
    return false;
}

// The fixed keys are written first and the points appended, each as a key with two fractions and a
// colour, the three values the parser requires after a point key.
int write_multipoint_line(const transformation_window *w, char16_t *out, size_t size)
{
    multipoint_settings *s = multipoint_of(w->run.settings);
    char16_t amount[amount_settings_text_size];
    format_amount_settings(amount, &s->amount);
    // Stays in force through the loop below, because the point fractions are formatted there.
    begin_c_number_format();
    int n = format_text_c(out, size,
                          u"multipoint_gradient 0 operation %d method %d scale %5zf exposure %d npoints %d curpoint %d "
                          u"mptrack %d is_16bit %d probesize %d amount %s display %d sync_scroll %d auto_preview %d",
                          s->operation, s->method, s->scale, s->exposure, s->npoints, s->curpoint, s->mptrack,
                          s->is_16bit, s->probesize, amount, w->run.display, w->run.sync_scroll, w->run.auto_preview);
    // n is both the length so far and the place to append. The loop stops once it is negative or
    // reaches size, so size - n can't wrap round. The colour is packed as the parser unpacks it:
    // 255, 64, 128 becomes 8040ff.
    for (int i = 0; i < s->npoints && n >= 0 && size_t(n) < size; i++)
        n += format_text_c(out + n, size - size_t(n), u" p%d %4zf %4zf %x", i, s->x[i], s->y[i],
                           s->color[i][0] | s->color[i][1] << 8 | s->color[i][2] << 16);
    end_c_number_format();
    return n;
}

// ---- prepared on the interface thread --------------------------------------------------------

struct multipoint_surface
{
    // Filled completely by process_multipoint before rendering; the row functions receive it as
    // const and only read it.
    int32_t method, count;
    double px[multipoint_max], py[multipoint_max]; // pixels
    int32_t color[multipoint_max][3];
    // One row per colour channel with one weight per point; filled by solve_multipoint_weights and
    // left at zero for Shepard.
    double weight[3][multipoint_max];
    // c2 is used by methods 1 and 3, s2 by 4 and 5. Both are squared lengths in pixels, so they
    // combine with squared distances without a root.
    double c2, s2, diagonal_entry;
};

// phi of a squared distance; Thin Plate's 0 ln 0 and Sinc's sin 0 / 0 take their limits.
inline double multipoint_phi(const multipoint_surface *m, double r2)
{
    // Go by the formulas, not the menu names: 3 is the reciprocal root and 4 the exponential.
    // Solver and row function must share this function, or the weights would belong to a different
    // surface. Method 0 never gets here; the default case is 5.
    switch (m->method)
    {
    case 1: return std::sqrt(r2 + m->c2);
    case 2: return r2 > 0 ? r2 * std::log(r2) : 0;
    case 3: return 1 / std::sqrt(r2 + m->c2);
    case 4: return std::exp(-r2 / m->s2);
    default:
    {
        const double t = r2 / m->s2;
        return t != 0 ? std::sin(t) / t : 1;
    }
    }
}

// The system of the basis functions through the points; the message when it cannot be solved.
const char16_t *solve_multipoint_weights(multipoint_surface *m)
{
    // Looks for weights such that the basis functions around all points, added up at a point, give
    // that point's colour. The matrix depends on positions alone, so it is factored once and
    // reused for three channels.
    const int n = m->count;
    std::vector<double> a(size_t(n) * size_t(n));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
        {
            const double dx = m->px[i] - m->px[j], dy = m->py[i] - m->py[j];
            // The diagonal doesn't go through phi; its value is chosen per method in
            // process_multipoint.
            a[size_t(i) * size_t(n) + size_t(j)] = i == j ? m->diagonal_entry : multipoint_phi(m, dx * dx + dy * dy);
        }
    std::vector<int32_t> pivot(static_cast<size_t>(n));
    // Overwrites the matrix with its factors and records the row exchanges, which solve_lu needs
    // below. Two points on one spot can lead here, as their rows may come out equal.
    if (decompose_lu(a.data(), n, pivot.data()))
        return u"Singular equations - try moving points";
    for (int c = 0; c < 3; c++)
    {
        // The array holds the colours on entry to solve_lu and the weights afterwards, so no
        // second buffer is needed.
        for (int i = 0; i < n; i++)
            m->weight[c][i] = m->color[i][c];
        solve_lu(a.data(), n, m->weight[c], pivot.data());
        // A nearly singular matrix may pass the factoring and still yield infinite or NaN weights.
        // These would spread to each pixel, so they count as the same failure.
        for (int i = 0; i < n; i++)
            if (!std::isfinite(m->weight[c][i]))
                return u"Singular equations - try moving points";
    }
    return nullptr;
}

// Shepard over a run of n columns from x0, point after point across the run so that the loops
// vectorise; each pixel adds its points in the same order as one pixel at a time would.  q
// receives the three quotients of a pixel, exact the first point it lies on (-1 none).
constexpr int32_t shepard_chunk = 256;

// n must not exceed shepard_chunk, the size of the local arrays, and q needs room for 3 * n
// values. The scale is applied before the division, so the caller gets quotients already at its
// bit depth.
PIXEL_LOOP_CLONES void shepard_quotients(const multipoint_surface *m, int32_t x0, int32_t n, int32_t y, double scale,
                                         double *__restrict q, int32_t *__restrict exact)
{
    double sum[3][shepard_chunk], weights[shepard_chunk];
    for (int32_t k = 0; k < n; k++)
        sum[0][k] = sum[1][k] = sum[2][k] = weights[k] = 0, exact[k] = -1;
    for (int i = 0; i < m->count; i++)
    {
        // The vertical distance is the same along the whole row, so its square is worked out once
        // per point.
        const double px = m->px[i], dy = y - m->py[i], dyy = dy * dy;
        const double c0 = m->color[i][0], c1 = m->color[i][1], c2 = m->color[i][2];
        for (int32_t k = 0; k < n; k++)
        {
            const double dx = double(x0 + k) - px, r2 = dx * dx + dyy;
            // Sums past a point the pixel lies on are not read.
            exact[k] = exact[k] < 0 && r2 == 0 ? i : exact[k];
            // On a point itself this is a floating division by zero, giving infinity and not a
            // trap; the exact index recorded above makes the caller ignore the spoilt sums.
            const double w = 1 / r2;
            sum[0][k] += w * c0, sum[1][k] += w * c1, sum[2][k] += w * c2;
            weights[k] += w;
        }
    }
    // Points at distances 1 and 2 with values 100 and 200 weigh 1 and 0.25, which gives 150 / 1.25
    // = 120. Colours are clamped to 0..255 beforehand, so no real quotient is negative and -1 can
    // stand for no weight.
    for (int32_t k = 0; k < n; k++)
        for (int c = 0; c < 3; c++)
            q[3 * k + c] = weights[k] > 0 ? sum[c][k] * scale / weights[k] : -1;
}

// Cuts the row into pieces that fit the fixed buffers: a width of 600 is done as 256, 256 and 88.
void shepard_surface_row(const multipoint_surface *m, int32_t y, int32_t width, bool sixteen, int32_t *out)
{
    double q[3 * shepard_chunk];
    int32_t exact[shepard_chunk];
    for (int32_t x0 = 0; x0 < width; x0 += shepard_chunk)
    {
        const int32_t n = std::min(shepard_chunk, width - x0);
        shepard_quotients(m, x0, n, y, sixteen ? 257 : 1, q, exact);
        for (int32_t k = 0; k < n; k++, out += 3)
            for (int c = 0; c < 3; c++)
            {
                const double v = q[3 * k + c];
                // A pixel on a point takes that point's colour unchanged, tested first because its
                // quotient is meaningless. The rest need no clamp, as a weighted mean can't leave
                // the range of its colours. The factor 257 maps 255 to 65535.
                out[c] = exact[k] >= 0 ? (sixteen ? m->color[exact[k]][c] * 257 : m->color[exact[k]][c])
                         : v == -1     ? 0
                                       : round_to_int(v);
            }
    }
}

// The callback that process_gradient gets through shape.surface_row. It writes three values per
// pixel even for a gray surface, so out needs 3 * width entries.
void multipoint_surface_row(const void *data, int32_t y, int32_t width, bool sixteen, int32_t *out)
{
    const multipoint_surface *m = static_cast<const multipoint_surface *>(data);
    // Shepard takes the faster chunked path; the loop below serves the radial basis methods.
    if (m->method == 0)
        return shepard_surface_row(m, y, width, sixteen, out);
    for (int32_t x = 0; x < width; x++, out += 3)
    {
        double sum[3] = {0, 0, 0}, weights = 0;
        int exact = -1;
        for (int i = 0; i < m->count; i++)
        {
            const double dx = x - m->px[i], dy = y - m->py[i], r2 = dx * dx + dy * dy;
            // The pixel takes the point's own colour, which spares it the solver's rounding. When
            // points share a spot, the first one wins.
            if (r2 == 0)
            {
                exact = i;
                break;
            }
            const double w = m->method == 0 ? 1 / r2 : multipoint_phi(m, r2);
            for (int c = 0; c < 3; c++)
                sum[c] += w * (m->method == 0 ? m->color[i][c] : m->weight[c][i]);
            weights += w;
        }
        // A radial sum can overshoot between or beyond the points, so it is clamped here. At 16
        // bits a sum of 100 becomes 25700, while 300 would be 77100 and is held to 65535.
        for (int c = 0; c < 3; c++)
        {
            if (exact >= 0)
                out[c] = sixteen ? m->color[exact][c] * 257 : m->color[exact][c];
            else if (m->method == 0)
                out[c] = weights > 0 ? round_to_int(sum[c] * (sixteen ? 257 : 1) / weights) : 0;
            else
                out[c] = sixteen ? std::clamp(round_to_int(sum[c] * 65535 / 255), 0, 65535)
                                 : std::clamp(round_to_int(sum[c]), 0, 255);
        }
    }
}

// ---- process ---------------------------------------------------------------------------------

uint8_t fail_multipoint(transformation_run *run, const char16_t *message)
{
    // A run without an image record, such as the one render_multipoint_gradient builds, gets the
    // failure code and no text.
    if (run->img)
        copy_text_limited(run->img->error_text, message, image_text_size - 1);
    return 1;
}

// Every sample divided by the surface's gray there, scaled by the surface's largest value.
bool normalize_by_gradient(const pixel_buffer *input, const pixel_buffer *surface, pixel_buffer *output)
{
    // True means failure. The surface must be 16-bit gray and at least as large as the input,
    // since its rows are indexed with the input's coordinates.
    if (alloc_output_like_of_type(input, output, input->type))
        return true;
    // 64-bit and starting from 0, so an all-black surface gives 0 and no special case.
    int64_t top = 0;
    for (int32_t y = 0; y < surface->height; y++)
        for (int32_t x = 0; x < surface->width; x++)
            top = std::max<int64_t>(top, reinterpret_cast<const uint16_t *>(surface->rows[y])[x]);
    // Depth and channel count are settled once, and one loop then serves the four accepted types.
    // Colour channels are divided by the same gray value, which keeps their ratios except where a
    // value is clamped.
    const bool wide = input->type == pixel_type_gray16 || input->type == pixel_type_rgb48;
    const int channels = input->type == pixel_type_rgb24 || input->type == pixel_type_rgb48 ? 3 : 1;
    const int m = wide ? 65535 : 255;
    for (int32_t y = 0; y < input->height; y++)
    {
        const uint16_t *srow = reinterpret_cast<const uint16_t *>(surface->rows[y]);
        for (int32_t x = 0; x < input->width; x++)
            for (int c = 0; c < channels; c++)
            {
                const size_t k = size_t(x) * size_t(channels) + size_t(c);
                const int v = wide ? reinterpret_cast<const uint16_t *>(input->rows[y])[k] : input->rows[y][k];
                // With top = 60000 and a surface value of 30000, a sample of 100 becomes 200, and
                // 200 becomes 400, held to 255 at 8 bits. Where the surface is brightest the
                // sample is unchanged. A surface value of 0 yields 0 and avoids the division.
                const int q = srow[x] ? std::clamp(round_to_int(double(v) * double(top) / srow[x]), 0, m) : 0;
                if (wide)
                    reinterpret_cast<uint16_t *>(output->rows[y])[k] = uint16_t(q);
                else
                    output->rows[y][k] = uint8_t(q);
            }
    }
    return false;
}

uint8_t process_multipoint(transformation_run *run)
{
    multipoint_settings *s = multipoint_of(run->settings);
    const pixel_buffer *in = run->working_input;
    // Relies on the type constants from gray8 to rgb48 being consecutive. A bilevel image is
    // refused, which is why render_multipoint_gradient promotes its input first.
    if (!has_pixels(in) || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
        return fail_multipoint(run, u"Illegal input image type");
    // Tested before the point count, so an amount without effect copies the input even when there
    // are too few points.
    if (is_amount_neutral(&s->amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // Shepard can work from a single point; the basis function methods are given at least three.
    if (s->npoints < (s->method == 0 ? 1 : 3))
        return fail_multipoint(run, u"Not enough points");
    // shape.surface borrows this pointer, so it has to stay alive until the last process_gradient
    // call has returned.
    std::unique_ptr<multipoint_surface> m(new (std::nothrow) multipoint_surface{});
    std::unique_ptr<gradient_settings> g(new (std::nothrow) gradient_settings{});
    if (!m || !g)
        return 1;
    m->method = s->method, m->count = s->npoints;
    const double diagonal = std::hypot(double(in->width), double(in->height));
    // Both widths follow the image diagonal, so a scale looks alike at any image size. For 800 x
    // 600 with 4 points and scale 1, the diagonal is 1000, c is 1.25 * 1000 / 2 = 625 and sw is
    // 200. More points narrow c but not sw.
    const double c = s->scale * 1.25 * diagonal / std::sqrt(double(s->npoints)), sw = s->scale * 0.2 * diagonal;
    m->c2 = c * c, m->s2 = sw * sw;
    // Zero distance gives c for method 1 and 1 / c for method 3; the other methods use 1.
    m->diagonal_entry = s->method == 1 ? c : s->method == 3 ? 1 / c : 1;
    bool gray = true;
    for (int i = 0; i < s->npoints; i++)
    {
        m->px[i] = s->x[i] * (in->width - 1), m->py[i] = s->y[i] * (in->height - 1);
        for (int k = 0; k < 3; k++)
            m->color[i][k] = std::clamp(s->color[i][k], 0, 255);
        // Points that are all gray give three equal channels across the surface, which
        // shape.surface_gray passes on.
        gray = gray && m->color[i][0] == m->color[i][1] && m->color[i][1] == m->color[i][2];
    }
    // Needs the positions, colours, widths and diagonal entry filled in above. Shepard has no
    // system to solve.
    if (s->method != 0)
        if (const char16_t *message = solve_multipoint_weights(m.get()))
            return fail_multipoint(run, message);
    // g is scratch for this run: shared defaults first, then the few values the multipoint
    // settings own.
    set_gradient_defaults(g.get());
    g->is16bit = s->is_16bit, g->exposure = s->exposure;
    gradient_shape shape{};
    shape.kind = shape_surface, shape.surface_row = multipoint_surface_row, shape.surface = m.get();
    shape.surface_gray = gray;
    if (s->operation < gradient_operation_count)
    {
        g->operation = s->operation;
        return process_gradient(in, run->output, g.get(), &shape, &s->amount, true,
                                u"Multipoint Gradient", run->img ? run->img->error_text : nullptr, image_text_size);
    }
    // Normalize: the surface's gray at 16 bits, then the input divided by it.
    pixel_buffer gray16{}, surface{};
    clear_pixel_buffer(&gray16);
    clear_pixel_buffer(&surface);
    // Operation 0, Fill, with no amount settings leaves the bare surface in the buffer, and 16
    // bits keep the later division fine-grained. The gray flag is forced on, as coloured points
    // must also give a single divisor.
    g->operation = 0, g->is16bit = 1;
    shape.surface_gray = 1;
    // The steps run in order and stop at the first failure, since each needs the buffer made by
    // the one before. The frees below run either way, which is why both buffers are cleared first.
    bool failed = convert_image_type(in, &gray16, pixel_type_gray16) ||
                  process_gradient(&gray16, &surface, g.get(), &shape, nullptr, false, u"Multipoint Gradient",
                                   nullptr, 0) != 0 ||
                  normalize_by_gradient(in, &surface, run->output);
    free_pixel_buffer(&gray16);
    free_pixel_buffer(&surface);
    // The shared path was handed the amount settings; here they have to be applied to the finished
    // result.
    if (!failed)
        failed = apply_amount(in, run->output, &s->amount);
    return failed ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps multipoint_gradient_steps = {
    .command = u"multipoint_gradient",
    .title = u"Multipoint Gradient",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(multipoint_settings),
    .default_display = 2,
    .bind_input = bind_multipoint_input,
    .set_defaults = set_multipoint_defaults,
    .parse_keys = parse_multipoint_keys,
    .process = process_multipoint,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int multipoint_track_id = 103;

// Only Filter and Subtractive Filter show the exposure slider. The key table and the row layout
// both ask this function, so they can't disagree.
bool multipoint_exposure_shown(const transformation_window *w)
{
    const int op = multipoint_of(w->run.settings)->operation;
    return op == 1 || op == 2;
}

// Shepard and Thin Plate have no width.
bool multipoint_scale_shown(const transformation_window *w)
{
    const int method = multipoint_of(w->run.settings)->method;
    return method != 0 && method != 2;
}

// create_multipoint_controls picks rows by index: 0 operation, 1 method, 2 scale, 3 exposure, 4
// tracking. Inserting or reordering entries means changing those indices too.
constexpr setting_key multipoint_keys[] = {
    {.name = u"operation", .kind = key_kind::choice, .offset = offsetof(multipoint_settings, operation), .max = 22,
     .control = key_control::popup, .control_id = 108,
     .label = u"Operation:\0Fill\0Filter\0Subtractive Filter\0Adjust Brightness (HSV)\0Adjust Brightness (HSL)\0"
              u"Soft Light\0Reverse Soft Light\0Hard Light\0Reverse Hard Light\0Lighten\0Darken\0Add\0Subtract\0"
              u"Reverse Subtract\0Absolute Difference\0Offset Difference\0Color Burn\0Color Dodge\0Linear Burn\0"
              u"Linear Light\0Vivid Light\0Pin Light\0Normalize\0\u0001"},
    {.name = u"method", .kind = key_kind::choice, .offset = offsetof(multipoint_settings, method), .max = 5,
     .control = key_control::popup, .control_id = 101,
     .label = u"Method:\0Shepard\0Multi-quadratic\0Thin Plate\0Gaussian\0Inverse Multi-quadratic\0Sinc\0\u0001"},
    {.name = u"scale", .kind = key_kind::real, .offset = offsetof(multipoint_settings, scale), .min = 0.01,
     .max = 10, .fallback = 1, .control = key_control::slider, .control_id = 105, .label = u"Scale: %2zf",
     .widest = u"Scale: 10.00", .shown = multipoint_scale_shown},
    {.name = u"exposure", .offset = offsetof(multipoint_settings, exposure), .min = 256, .max = 4096,
     .fallback = 4096, .control = key_control::slider, .control_id = 107, .label = u"Exposure Compensation: %2f",
     .widest = u"Exposure Compensation: 16.00", .to_slider = gradient_exposure_to_slider,
     .from_slider = gradient_exposure_from_slider, .shown = multipoint_exposure_shown,
     .label_value = gradient_exposure_factor},
    {.name = u"mptrack", .kind = key_kind::choice, .offset = offsetof(multipoint_settings, mptrack), .max = 1,
     .fallback = 1, .control = key_control::check, .control_id = multipoint_track_id, .label = u"Match Input Image"},
};

// The probe items take 150 to 159, one per size, so the 16-bit item must stay outside that range.
constexpr int multipoint_swatch_id = 102, multipoint_16bit_item = 200, multipoint_probe_item = 150;

// The rows top to bottom: Operation, the exposure, Method, the colour, Match Input Image, the
// scale; each as its first and last control.
constexpr int multipoint_rows[][2] = {{108, 108}, {106, 107}, {101, 101}, {102, 102}, {103, 103}, {104, 105}};
constexpr int multipoint_row_count = int(std::size(multipoint_rows));

// Made in create_multipoint_controls and freed at WM_DESTROY. The allocation may fail, so code
// that can run without it tests for null.
struct multipoint_window
{
    int32_t drag; // the point being dragged, -1 none
    // Each row's top to the next one's when all show.
    int32_t row_pitch[multipoint_row_count];
};

multipoint_window *multipoint_window_of(transformation_window *w)
{
    return static_cast<multipoint_window *>(w->own);
}

// The swatch shows the current point's colour and number.
void show_current_point(transformation_window *w)
{
    multipoint_settings *s = multipoint_of(w->run.settings);
    HWND swatch = GetDlgItem(w->window, multipoint_swatch_id);
    if (!swatch || s->npoints < 1)
        return;
    // curpoint is held to a valid point before it indexes the colours. Labels count from 1, so
    // index 0 shows as "Color 1:".
    const int k = std::clamp(s->curpoint, 0, s->npoints - 1);
    char16_t label[32], title[32];
    format_text_c(label, 32, u"Color %d:", k + 1);
    format_text_c(title, 32, u"Color %d", k + 1);
    // The label keeps its room (its text and a spacing), as the swatch gave it when made.
    set_color_swatch_label(swatch, label, get_text_width(label, w->window, &w->font) + w->font.spacing, title);
    set_color_swatch_rgb(swatch, s->color[k][0], s->color[k][1], s->color[k][2]);
}

bool multipoint_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

// The rows that show stand one under the other from Operation's top, the hidden sliders taking
// no room; returns the client y under the last.
int close_up_multipoint_rows(transformation_window *w)
{
    // GetWindowRect answers in screen coordinates, while SetWindowPos on a child expects the
    // parent's client coordinates, hence the mapping here and in the loop.
    RECT first{};
    GetWindowRect(GetDlgItem(w->window, multipoint_rows[0][0]), &first);
    MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT *>(&first), 2);
    int y = first.top;
    const multipoint_window *mw = multipoint_window_of(w);
    // Without the stored pitches nothing can be arranged; the controls stay where they were made.
    if (!mw)
        return y;
    // Hidden rows are moved too but don't advance y, so the next row takes the same place. With
    // pitches 30 and 40 and the exposure hidden, Method stands at 30 below the top, and at 70 when
    // it shows.
    for (int i = 0; i < multipoint_row_count; i++)
    {
        HWND top = GetDlgItem(w->window, multipoint_rows[i][0]), last = GetDlgItem(w->window, multipoint_rows[i][1]);
        RECT r{};
        GetWindowRect(top, &r);
        MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT *>(&r), 2);
        const int dy = y - int(r.top);
        const HWND group[] = {top, last};
        // A row of one control lists it twice, and moving it twice would shift it by double the
        // amount. Both rectangles are read afresh, so a slider keeps its offset from its label.
        for (int k = 0; dy != 0 && k < (last == top ? 1 : 2); k++)
        {
            RECT cr{};
            GetWindowRect(group[k], &cr);
            MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT *>(&cr), 2);
            SetWindowPos(group[k], nullptr, cr.left, cr.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // 1 and 5 are the exposure and scale positions in multipoint_rows; a change to that table
        // has to be followed here.
        const bool shown = i == 1 ? multipoint_exposure_shown(w) : i == 5 ? multipoint_scale_shown(w) : true;
        if (shown)
            y += mw->row_pitch[i];
    }
    return y;
}

int create_multipoint_controls(transformation_window *w, int x, int y, int *width)
{
    // An existing record is kept. If calloc fails, the window still gets its controls, but the
    // overlay then ignores the mouse and draws no points.
    if (!w->own)
        w->own = std::calloc(1, sizeof(multipoint_window));
    // calloc leaves drag at 0, which would mean that the first point is being dragged.
    if (w->own)
        multipoint_window_of(w)->drag = -1;
    // Every row is first laid out as if visible, and the seven tops give the six pitches by
    // subtraction. Measuring after rows are hidden would lose the room they need when they come
    // back.
    int yy = y, tops[multipoint_row_count + 1];
    tops[0] = yy;
    add_key_row(w, x, &yy, width, multipoint_keys[0]);
    tops[1] = yy;
    add_key_row(w, x, &yy, width, multipoint_keys[3]);
    tops[2] = yy;
    add_key_row(w, x, &yy, width, multipoint_keys[1]);
    tops[3] = yy;
    const multipoint_settings *s = multipoint_of(w->run.settings);
    // With no points this falls back to entry 0, which exists in the array even when unused.
    const int k = std::clamp(s->curpoint, 0, std::max(0, s->npoints - 1));
    HWND swatch = create_color_swatch(x, yy, w->window, u"Color 1:", u"Color 1", s->color[k][0], s->color[k][1],
                                      s->color[k][2], multipoint_swatch_id, 1, 0);
    RECT r{};
    GetWindowRect(swatch, &r);
    *width = std::max(*width, int(r.right - r.left));
    // The swatch isn't made by add_key_row, so yy is advanced by hand, by at least one control
    // height.
    yy += std::max(int(r.bottom - r.top), w->font.control_height);
    tops[4] = yy;
    add_key_row(w, x, &yy, width, multipoint_keys[4]);
    tops[5] = yy;
    add_key_row(w, x, &yy, width, multipoint_keys[2]);
    tops[6] = yy;
    if (w->own)
        for (int i = 0; i < multipoint_row_count; i++)
            multipoint_window_of(w)->row_pitch[i] = tops[i + 1] - tops[i];
    set_overlay(multipoint_overlay, w, 0);
    // Visibility is set first and the rows closed up afterwards, so the returned height leaves out
    // the hidden sliders.
    show_schema_controls<multipoint_keys>(w);
    return close_up_multipoint_rows(w) - y;
}

// The operation and the method decide which sliders show; the rows close up over the hidden
// ones and the window's height follows.
void show_multipoint_rows(transformation_window *w)
{
    // The order matters: show or hide, then move the rows, then fit the window to where they ended
    // up.
    show_schema_controls<multipoint_keys>(w);
    close_up_multipoint_rows(w);
    fit_window_height_to_controls(w);
}

void refresh_multipoint_controls(transformation_window *w)
{
    show_multipoint_rows(w);
    show_current_point(w);
}

void extend_multipoint_menu(transformation_window *w, HMENU menu)
{
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (multipoint_of(w->run.settings)->is_16bit ? MF_CHECKED : 0u),
                multipoint_16bit_item, u"16-bit gradient");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const int32_t probe = multipoint_of(w->run.settings)->probesize;
    // Item i stands for probesize i, a square of side 2 * i + 1, so 2 is 5x5. A size above 9,
    // which a settings line may bring, leaves them all unchecked.
    for (int i = 0; i < 10; i++)
    {
        char16_t text[32];
        format_text_c(text, 32, u"%dx%d Probe", 2 * i + 1, 2 * i + 1);
        AppendMenuW(menu, MF_STRING | (probe == i ? MF_CHECKED : 0u), UINT_PTR(multipoint_probe_item + i), text);
    }
}

bool multipoint_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    multipoint_settings *s = multipoint_of(w->run.settings);
    if (message == WM_COMMAND && LOWORD(wparam) == multipoint_16bit_item && HIWORD(wparam) == 0)
    {
        s->is_16bit = s->is_16bit ? 0 : 1;
        return true;
    }
    // A menu command has a zero notification code and a zero lparam; a control's message carries
    // its window handle there, so the two can't be confused.
    if (message == WM_COMMAND && HIWORD(wparam) == 0 && LOWORD(wparam) >= multipoint_probe_item &&
        LOWORD(wparam) < multipoint_probe_item + 10 && !lparam)
    {
        s->probesize = LOWORD(wparam) - multipoint_probe_item;
        return true;
    }
    // Match Input Image only decides how later drags and reads take colours: nothing to redo.
    if (message == WM_COMMAND && LOWORD(wparam) == multipoint_track_id)
    {
        s->mptrack = SendMessageW(GetDlgItem(w->window, multipoint_track_id), BM_GETCHECK, 0, 0) == BST_CHECKED;
        return false;
    }
    // lparam packs red in the low byte. The colour goes to the current point, and nothing is
    // stored when there are no points.
    if (message == color_changed_message && int(wparam) == multipoint_swatch_id && s->npoints > 0)
    {
        int32_t *c = s->color[std::clamp(s->curpoint, 0, s->npoints - 1)];
        c[0] = int32_t(lparam & 255), c[1] = int32_t((lparam >> 8) & 255), c[2] = int32_t((lparam >> 16) & 255);
        return true;
    }
    if (take_back_overlay(w, multipoint_overlay, message))
        return false;
    if (!take_schema_message<multipoint_keys>(w, message, wparam, lparam))
        return false;
    // Runs after take_schema_message has handled the popup, because the new operation or method
    // decides which rows show. Other controls leave the layout alone.
    if (message == popup_list_changed_message)
        show_multipoint_rows(w);
    return true;
}

bool multipoint_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    drop_overlay_at_close(multipoint_overlay, message);
    if (message == WM_DESTROY)
    {
        // The overlay is dropped just above, before the record is freed. The null pointer then
        // makes any late overlay call return early, and a second free harmless.
        std::free(w->own);
        w->own = nullptr;
    }
    return false;
}

// Markers and numbers in XOR, so a second drawing erases them: a paint draws into the frame's
// paint context, a change between paints into a fresh one.
void draw_multipoint_points(transformation_window *w, HWND frame, HDC paint_dc = nullptr)
{
    input_pane_view v{};
    if (!find_input_pane_view(w, &v))
        return;
    const multipoint_settings *s = multipoint_of(w->run.settings);
    const pixel_buffer *in = w->run.working_input;
    overlay_pen o{};
    if (!begin_overlay_pen(&o, frame, paint_dc, v.pane, RGB(128, 128, 128)))
        return;
    // Positions are read from the settings at each call, so erasing works only while they still
    // hold the values last drawn.
    for (int i = 0; i < s->npoints; i++)
    {
        const POINT p = input_pane_window_point(v, s->x[i] * (in->width - 1), s->y[i] * (in->height - 1));
        draw_marker(o.dc, p.x, p.y, 0, &w->font);
        char16_t number[16];
        format_text_c(number, 16, u"%d", i + 1);
        xor_text(frame, o.dc, p.x, p.y, number, &w->font);
    }
    end_overlay_pen(&o);
}

// The first point within the hit radius of the window point, -1 none.
int pick_multipoint(transformation_window *w, const input_pane_view &v, int mx, int my)
{
    const multipoint_settings *s = multipoint_of(w->run.settings);
    const pixel_buffer *in = w->run.working_input;
    // Three quarters of the text height, so 16 gives 12 window pixels whatever the zoom.
    const int radius = w->font.text_height * 3 / 4;
    for (int i = 0; i < s->npoints; i++)
    {
        const POINT p = input_pane_window_point(v, s->x[i] * (in->width - 1), s->y[i] * (in->height - 1));
        if (is_point_near(mx, my, p.x, p.y, radius))
            return i;
    }
    return -1;
}

// The points changed in number: the swatch follows, the panes repaint and the window previews.
void multipoint_gradient_points_changed(transformation_window *w)
{
    // The swatch is updated before the preview starts, so it already shows the new current point.
    show_current_point(w);
    call_invalidate_image_panes();
    preview_transformation(w);
}

// Shift adds a point anywhere, even on top of another; Ctrl on a point deletes it; a plain press
// selects a point and starts its drag. Shift is tested first and so wins when both keys are down.
bool press_multipoint(transformation_window *w, HWND frame, WPARAM keys, int mx, int my)
{
    multipoint_window *mw = multipoint_window_of(w);
    multipoint_settings *s = multipoint_of(w->run.settings);
    input_pane_view v{};
    if (!find_input_pane_view(w, &v))
        return false;
    const pixel_buffer *in = w->run.working_input;
    if ((keys & MK_SHIFT) || is_shift_down())
    {
        // Refused before anything is written, as index 100 would lie outside the arrays.
        if (s->npoints >= multipoint_max)
        {
            report_error(u"Too many points");
            return true;
        }
        double x = 0, y = 0;
        input_pane_image_point(v, mx, my, &x, &y, false);
        const int k = s->npoints;
        // An image one pixel wide has no span to divide by, so the fraction becomes 0.
        s->x[k] = in->width > 1 ? x / (in->width - 1) : 0;
        s->y[k] = in->height > 1 ? y / (in->height - 1) : 0;
        // The new point starts with its predecessor's colour; match_point_color replaces it below
        // if colours follow the input.
        if (k > 0)
            std::copy_n(s->color[k - 1], 3, s->color[k]);
        s->npoints++, s->curpoint = k;
        match_point_color(s, k);
        multipoint_gradient_points_changed(w);
        return true;
    }
    const int hit = pick_multipoint(w, v, mx, my);
    if (hit >= 0 && ((keys & MK_CONTROL) || is_ctrl_down()))
    {
        // One point is always left, so the swatch keeps a colour to show. The methods that need
        // three points report that when they run.
        if (s->npoints <= 1)
        {
            report_error(u"Cannot delete last point");
            return true;
        }
        // Later points move down one place and their shown numbers drop by one: of four points,
        // deleting index 1 moves 2 to 1 and 3 to 2.
        for (int i = hit; i + 1 < s->npoints; i++)
        {
            s->x[i] = s->x[i + 1], s->y[i] = s->y[i + 1];
            std::copy_n(s->color[i + 1], 3, s->color[i]);
        }
        s->npoints--;
        // The point that took the deleted one's place becomes current, or the new last one if the
        // end was deleted.
        s->curpoint = std::min(hit, s->npoints - 1);
        multipoint_gradient_points_changed(w);
        return true;
    }
    // A press on empty ground changes neither the current point nor the drag state.
    if (hit >= 0)
        s->curpoint = hit, mw->drag = hit;
    show_current_point(w);
    return follow_handle_press(frame, hit >= 0 ? u"IDHANDCURSOR" : IDC_ARROW, hit >= 0);
}

bool multipoint_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    transformation_window *w = static_cast<transformation_window *>(data);
    multipoint_window *mw = multipoint_window_of(w);
    if (!mw)
        return false;
    // For this message wparam holds the device context to draw into. False leaves the paint
    // message to the rest of the window code.
    if (message == WM_PAINT)
    {
        draw_multipoint_points(w, frame, reinterpret_cast<HDC>(wparam));
        return false;
    }
    // The signed macros matter: pointer coordinates can be negative, and a plain LOWORD would turn
    // them into large positive ones.
    const int mx = GET_X_LPARAM(lparam), my = GET_Y_LPARAM(lparam);
    switch (message)
    {
    case WM_LBUTTONDOWN: return press_multipoint(w, frame, wparam, mx, my);
    case WM_MOUSEMOVE:
    {
        input_pane_view v{};
        if (!find_input_pane_view(w, &v))
            return false;
        // With no drag under way only the cursor changes, to show that a point could be grabbed.
        if (mw->drag < 0)
        {
            const bool near = pick_multipoint(w, v, mx, my) >= 0;
            follow_handle_press(frame, near ? u"IDHANDCURSOR" : IDC_ARROW, near, false);
            return false;
        }
        multipoint_settings *s = multipoint_of(w->run.settings);
        const pixel_buffer *in = w->run.working_input;
        // XOR drawing: this call erases the markers at their old places and the one after the
        // change draws them anew. Both must see the same points apart from the move, so nothing
        // that repaints the pane may come between them.
        draw_multipoint_points(w, frame);
        double x = 0, y = 0;
        input_pane_image_point(v, mx, my, &x, &y, true);
        s->x[mw->drag] = in->width > 1 ? x / (in->width - 1) : 0;
        s->y[mw->drag] = in->height > 1 ? y / (in->height - 1) : 0;
        match_point_color(s, mw->drag);
        // The press made the dragged point current as well, so the swatch shows its colour as it
        // passes over the image.
        show_current_point(w);
        draw_multipoint_points(w, frame);
        return true;
    }
    case WM_LBUTTONUP: return end_handle_drag(w, frame, &mw->drag);
    default: return false;
    }
}

// The rows that follow the window's width.
constexpr int32_t multipoint_gradient_wide_controls[] = {104, 105, 106, 107, 0};

const transformation_window_steps multipoint_gradient_window = {
    .steps = &multipoint_gradient_steps,
    .class_name = u"multipoint gradient",
    .help_topic = 1040,
    .same_size = 1,
    .mask_count = 1,
    .fixed_size = 1,
    .create_controls = create_multipoint_controls,
    .wide_controls = multipoint_gradient_wide_controls,
    .refresh_controls = refresh_multipoint_controls,
    .extend_settings_menu = extend_multipoint_menu,
    .control_message = multipoint_message,
    .window_message = multipoint_window_message,
    .write_line = write_multipoint_line,
};

} // namespace

// Runs Normalize with Thin Plate, without a window, on points given as fractions, their colours
// taken from the input itself. True means failure. x and y must each hold count values.
bool render_multipoint_gradient(const pixel_buffer *input, pixel_buffer *output, const double *x, const double *y,
                                int32_t probe_radius, int32_t count)
{
    // Counts of 0 to 2 pass this test but are refused later, since Thin Plate needs three points.
    if (!has_pixels(input) || count < 0 || count > multipoint_max)
        return true;
    std::unique_ptr<multipoint_settings> s(new (std::nothrow) multipoint_settings{});
    if (!s)
        return true;
    pixel_buffer temporary{};
    clear_pixel_buffer(&temporary);
    // The result may be a new image held in temporary, so temporary is freed only after the
    // processing is done with working.
    const pixel_buffer *working = promote_bilevel_to_gray(input, &temporary);
    // Set before the defaults, which sample the corner colours through this pointer.
    s->input = working;
    init_default_amount_settings(&s->amount, nullptr);
    s->amount.amount = 10008, s->amount.second_amount = -1;
    set_multipoint_defaults(s.get());
    // Has to follow the defaults, which would reset these fields. mptrack must be on, or
    // match_point_colors would leave the given points with default colours.
    s->operation = 22, s->method = 2, s->npoints = count, s->probesize = probe_radius, s->mptrack = 1;
    for (int i = 0; i < count; i++)
        s->x[i] = x[i], s->y[i] = y[i];
    // Needs the final positions and probe size, so it comes after both are stored.
    match_point_colors(s.get());
    // Only the fields process_multipoint uses here are filled. img stays null, so a failure gives
    // no message text, just the return value.
    transformation_run run{};
    run.steps = &multipoint_gradient_steps;
    run.working_input = working;
    run.output = output;
    run.settings = s.get();
    const uint8_t failed = process_multipoint(&run);
    free_pixel_buffer(&temporary);
    return failed != 0;
}

TRANSFORMATION_DESCRIPTOR(multipoint_gradient) = describe<multipoint_gradient_window>(menu_multipoint_gradient);
