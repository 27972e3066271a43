// Scratch Removal: each traced scratch becomes a smooth centre line with a band of its radius;
// every band pixel is rebuilt from two points on both sides of it (Interpolate: the band's
// edges along the perpendicular of the nearest centre sample; Clone: twice the radius off the
// pixel itself), faded over the outer softness and weighted by the strength.  Scratches are
// removed in list order, in place, each seeing the ones before it.
#include "tools/scratch.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <iterator>
#include <numbers>
#include <cstdint>
#include <memory>
#include <new>

#include "foundation/args.h"
#include "foundation/curves.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/run_entry.h"
#include "framework/working_input.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/pixel_primitives.h"
#include "image/point_samplers.h"
#include "platform/win/win.h"
#include "transformations/overlays/overlay_geometry.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct scratch_settings
{
    amount_settings amount;
    int32_t current_scratch;
    scratch_polyline controls; // the values a new scratch takes (its points unused)
    std::vector<scratch_polyline> *scratches;
    const pixel_buffer *working_input;
};

// ---- settings text ---------------------------------------------------------------------------

void bind_scratch_input(void *settings, const pixel_buffer *working_input)
{
    static_cast<scratch_settings *>(settings)->working_input = working_input;
}

void set_scratch_defaults(void *settings)
{
    auto *s = static_cast<scratch_settings *>(settings);
    if (!s->scratches)
        s->scratches = new (std::nothrow) std::vector<scratch_polyline>;
    if (s->scratches)
        s->scratches->clear();
    s->current_scratch = -1;
    s->controls = scratch_polyline{};
}

// The values after the key at index at (the token after the key): a point list of count pairs.
bool read_scratch_points(int count, const char16_t *const *t, int at, int32_t n, scratch_polyline *p)
{
    for (int32_t i = 0; i < n; i++)
    {
        // Stops at the last token: a short line keeps the points it holds.
        if (at + 2 * i + 1 >= count)
            return true;
        double x = 0, y = 0;
        parse_double(t[at + 2 * i], &x);
        parse_double(t[at + 2 * i + 1], &y);
        p->x.push_back(x);
        p->y.push_back(y);
    }
    return false;
}

void read_double_token(int count, const char16_t *const *t, int at, double *v)
{
    if (at < count)
        parse_double(t[at], v);
}

void read_int_token(int count, const char16_t *const *t, int at, int32_t *v)
{
    if (at < count)
        parse_int(t[at], v);
}

bool parse_scratch_keys(void *settings, int count, const char16_t *const *t)
{
    auto *s = static_cast<scratch_settings *>(settings);
    if (!s->scratches)
        return true;
    int version = 1;
    if (count >= 2)
        parse_int(t[1], &version);
    scratch_polyline &c = s->controls;
    int32_t n = 0;
    if (version == 1)
    {
        get_int_arg(count, t, u"current_scratch", &s->current_scratch);
        get_double_arg(count, t, u"scratch_radius", &c.radius);
        get_double_arg(count, t, u"scratch_strength", &c.strength);
        c.softness = 0;
        get_double_arg(count, t, u"scratch_softness", &c.softness);
        get_int_arg(count, t, u"scratch_mode", &c.mode);
        get_int_arg(count, t, u"scratch_method", &c.method);
    }
    else if (version == 0)
    {
        get_double_arg(count, t, u"radius", &c.radius);
        get_double_arg(count, t, u"strength", &c.strength);
        c.softness = 0;
        get_double_arg(count, t, u"softness", &c.softness);
        get_int_arg(count, t, u"mode", &c.mode);
        c.method = 0;
        s->current_scratch = -1;
    }
    else
        return false;
    get_int_arg(count, t, u"nscratches", &n);
    // The list holds the lines present; a count beyond them reads nothing more.
    n = std::clamp(n, 0, count / 2);
    const pixel_buffer *in = s->working_input;
    int32_t nx = 0, ny = 0;
    if (n > 0 && in && !get_int_arg(count, t, u"nx", &nx) && !get_int_arg(count, t, u"ny", &ny) &&
        (nx != in->width || ny != in->height) &&
        show_message_box(frame_window,
                         u"Scratch Removal input image does not match original image dimensions.\n Clear all "
                         u"scratches?",
                         u"Warning", MB_YESNO) == IDYES)
        n = 0;
    for (int32_t i = 0; i < n; i++)
    {
        scratch_polyline p;
        p.radius = c.radius, p.strength = c.strength, p.softness = 0, p.mode = c.mode, p.method = 0;
        char16_t older[32], newer[32];
        const int32_t number = version == 1 ? i + 1 : i;
        format_text(older, 32, u"scratch%d", number);
        format_text(newer, 32, u"scratchv1%d", number);
        int at = 0;
        if (version == 1)
        {
            int32_t points = 0;
            if (!find_arg(count, t, older, &at))
            {
                read_double_token(count, t, at, &p.radius);
                read_double_token(count, t, at + 1, &p.strength);
                read_int_token(count, t, at + 2, &p.mode);
                read_int_token(count, t, at + 3, &p.method);
                read_int_token(count, t, at + 4, &points);
                read_scratch_points(count, t, at + 5, std::max(points, 0), &p);
            }
            else if (!find_arg(count, t, newer, &at))
            {
                read_double_token(count, t, at, &p.radius);
                read_double_token(count, t, at + 1, &p.strength);
                read_double_token(count, t, at + 2, &p.softness);
                read_int_token(count, t, at + 3, &p.mode);
                read_int_token(count, t, at + 4, &p.method);
                read_int_token(count, t, at + 5, &points);
                read_scratch_points(count, t, at + 6, std::max(points, 0), &p);
            }
            else
                continue;
        }
        else
        {
            const bool has_older = !find_arg(count, t, older, &at);
            if (!has_older && find_arg(count, t, newer, &at))
                continue;
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            read_double_token(count, t, at, &x0);
            read_double_token(count, t, at + 1, &y0);
            read_double_token(count, t, at + 2, &x1);
            read_double_token(count, t, at + 3, &y1);
            read_double_token(count, t, at + 4, &p.radius);
            read_double_token(count, t, at + 5, &p.strength);
            if (has_older)
                read_int_token(count, t, at + 6, &p.mode);
            else
            {
                read_double_token(count, t, at + 6, &p.softness);
                read_int_token(count, t, at + 7, &p.mode);
            }
            p.x = {x0, x1};
            p.y = {y0, y1};
        }
        s->scratches->push_back(std::move(p));
    }
    if (s->current_scratch < -1 || s->current_scratch >= int32_t(s->scratches->size()))
        s->current_scratch = -1;
    return false;
}

void append_scratch_text(std::u16string *text, const char16_t *format, ...)
{
    char16_t piece[512];
    va_list args;
    va_start(args, format);
    const int n = format_text_va(piece, std::size(piece), format, args);
    va_end(args);
    text->append(piece, size_t(n > 0 ? n : 0));
}

// The version 1 line, as the window writes it.
std::u16string write_scratch_line(const transformation_run *run)
{
    const auto *s = static_cast<const scratch_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    char16_t amount[amount_settings_text_size];
    amount_settings a = *static_cast<const amount_settings *>(run->settings);
    format_amount_settings(amount, &a);
    std::u16string text;
    begin_c_number_format();
    const scratch_polyline &c = s->controls;
    const int32_t n = s->scratches ? int32_t(s->scratches->size()) : 0;
    append_scratch_text(&text,
                        u"scratch 1 nx %d ny %d amount %s current_scratch %d scratch_radius %4zf scratch_strength %4zf "
                        u"scratch_softness %4zf scratch_mode %d scratch_method %d display %d sync_scroll %d "
                        u"auto_preview %d nscratches %d ",
                        in ? in->width : 0, in ? in->height : 0, amount, s->current_scratch, c.radius, c.strength,
                        c.softness, c.mode, c.method, run->display, run->sync_scroll, run->auto_preview, n);
    for (int32_t i = 0; i < n; i++)
    {
        const scratch_polyline &p = (*s->scratches)[size_t(i)];
        append_scratch_text(&text, u" scratchv1%d %4zf %4zf %4zf %d %d %d", i + 1, p.radius, p.strength, p.softness,
                            p.mode, p.method, int32_t(p.x.size()));
        for (size_t k = 0; k < p.x.size(); k++)
            append_scratch_text(&text, u" %8zf %8zf", p.x[k], p.y[k]);
    }
    end_c_number_format();
    return text;
}

// ---- the band --------------------------------------------------------------------------------

// Crossings of the outline's edges with a row, paired into spans clipped to the box.
int32_t get_row_spans(double row, const scratch_path &path, int32_t first, int32_t last, std::vector<int32_t> *cross,
                      std::vector<int32_t> *spans)
{
    const size_t n = path.outline_x.size();
    cross->clear();
    spans->clear();
    for (size_t i = 0; i < n; i++)
    {
        const size_t j = (i + 1) % n;
        const double yi = path.outline_y[i], yj = path.outline_y[j];
        if (yi == yj || row < std::min(yi, yj) || row > std::max(yi, yj))
            continue;
        const double xi = path.outline_x[i], xj = path.outline_x[j];
        cross->push_back(round_to_int((row - yi) * (xj - xi) / (yj - yi) + xi));
    }
    std::sort(cross->begin(), cross->end());
    for (size_t k = 0; k + 1 < cross->size(); k += 2)
    {
        int32_t a = (*cross)[k], b = (*cross)[k + 1];
        if (a > last)
            break;
        if (b < first)
            continue;
        a = std::max(a, first), b = std::min(b, last);
        if (!spans->empty() && spans->back() == a)
            spans->back() = b;
        else
        {
            spans->push_back(a);
            spans->push_back(b);
        }
    }
    return int32_t(spans->size() / 2);
}

double scratch_distance_sq(const scratch_path &p, int32_t k, double x, double y)
{
    const double dx = p.x[size_t(k)] - x, dy = p.y[size_t(k)] - y;
    return dx * dx + dy * dy;
}

int32_t find_nearest_path_sample(const scratch_path &p, double x, double y, int32_t hint)
{
    const int32_t n = int32_t(p.x.size());
    if (hint < 0 || hint >= n)
    {
        int32_t best = 0;
        double d = scratch_distance_sq(p, 0, x, y);
        for (int32_t k = 1; k < n; k++)
        {
            const double dk = scratch_distance_sq(p, k, x, y);
            if (dk < d)
                d = dk, best = k;
        }
        return best;
    }
    for (int32_t c = hint;;)
    {
        const double here = scratch_distance_sq(p, c, x, y);
        const int32_t lo = std::max(c - 1, 0), hi = std::min(c + 1, n - 1);
        const double dl = scratch_distance_sq(p, lo, x, y), dh = scratch_distance_sq(p, hi, x, y);
        if (!(dl < here) && !(dh < here))
            return c;
        c = dl < here ? lo : hi;
    }
}

struct scratch_samples
{
    double px, py, rx, ry, wp, wr;
    int alpha;
};

// False when neither sample point lies in the image (the pixel keeps its value).
bool get_scratch_sample_points(const pixel_buffer *b, double a, double bb, double r, int32_t method, double phi,
                               double softness, int32_t x, int32_t y, scratch_samples *out)
{
    const double d = std::hypot(x - a, y - bb) / r;
    double t = 0;
    if (d <= 1)
        t = softness == 0 || d <= 1 - softness ? 1 : (1 - d) / softness;
    out->alpha = round_to_int(255 * t);
    const double c = std::cos(phi), s = std::sin(phi);
    if (method == 0)
    {
        out->px = a + r * c, out->py = bb + r * s, out->rx = a - r * c, out->ry = bb - r * s;
        // Measured along the perpendicular: the nearest sample seldom lies level with the pixel,
        // and the straight distance to P would bend the blend away from the band's edges.
        const double u = std::clamp(((out->px - x) * c + (out->py - y) * s) / (2 * r), 0.0, 1.0);
        out->wp = 1 - u, out->wr = u;
    }
    else if (method == 1)
    {
        out->px = x + 2 * r * c, out->py = y + 2 * r * s, out->rx = x - 2 * r * c, out->ry = y - 2 * r * s;
        out->wp = out->wr = 0.5;
    }
    else
        return false;
    auto inside = [b](double px, double py) { return px >= 0 && px <= b->width - 1 && py >= 0 && py <= b->height - 1; };
    const bool p_in = inside(out->px, out->py), r_in = inside(out->rx, out->ry);
    if (!p_in && !r_in)
        return false;
    if (!p_in)
        out->wp = 0, out->wr = 1;
    else if (!r_in)
        out->wp = 1, out->wr = 0;
    return true;
}

template<uint32_t type, typename T, int channels>
void remove_scratch_typed(pixel_buffer *b, const scratch_polyline &sc, const scratch_path &path)
{
    double minx = path.outline_x[0], maxx = minx, miny = path.outline_y[0], maxy = miny;
    for (size_t i = 1; i < path.outline_x.size(); i++)
    {
        minx = std::min(minx, path.outline_x[i]), maxx = std::max(maxx, path.outline_x[i]);
        miny = std::min(miny, path.outline_y[i]), maxy = std::max(maxy, path.outline_y[i]);
    }
    const int32_t x0 = std::clamp(int32_t(std::floor(minx)), 0, b->width - 1);
    const int32_t x1 = std::clamp(int32_t(std::ceil(maxx)), 0, b->width - 1);
    const int32_t y0 = std::clamp(int32_t(std::floor(miny)), 0, b->height - 1);
    const int32_t y1 = std::clamp(int32_t(std::ceil(maxy)), 0, b->height - 1);
    if (maxx < 0 || minx > b->width - 1 || maxy < 0 || miny > b->height - 1)
        return;
    const int strength = round_to_int(sc.strength * 255);
    const int32_t n_outline = int32_t(path.outline_x.size());
    std::vector<int32_t> cross, spans;
    int32_t remembered = -1;
    auto mix = [](int a, int v, int w) { return sizeof(T) == 1 ? mix8_table(a, v, w) : mix8(a, v, w); };
    for (int32_t y = y0; y <= y1; y++)
    {
        const int32_t count = get_row_spans(y, path, x0, x1, &cross, &spans);
        T *row = reinterpret_cast<T *>(b->rows[y]);
        for (int32_t k = 0; k < count; k++)
        {
            int32_t hint = k == 0 ? remembered : -1;
            for (int32_t x = spans[size_t(2 * k)]; x <= spans[size_t(2 * k + 1)]; x++)
            {
                if (!is_point_in_polygon(x, y, n_outline, path.outline_x.data(), path.outline_y.data()))
                    continue;
                hint = find_nearest_path_sample(path, x, y, hint);
                if (x == x0)
                    remembered = hint;
                scratch_samples sp;
                if (!get_scratch_sample_points(b, path.x[size_t(hint)], path.y[size_t(hint)], sc.radius, sc.method,
                                               path.normal[size_t(hint)], sc.softness, x, y, &sp))
                    continue;
                int fallback[channels] = {}, vp[channels], vr[channels];
                point_sampler_detail::sample<type, channels>(b, sp.px, sp.py, fallback, vp);
                point_sampler_detail::sample<type, channels>(b, sp.rx, sp.ry, fallback, vr);
                T *px = row + channels * x;
                int soft[channels], now[channels];
                for (int c = 0; c < channels; c++)
                {
                    const int v = round_to_int(sp.wp * vp[c] + sp.wr * vr[c]);
                    now[c] = px[c];
                    soft[c] = mix(now[c], v, sp.alpha);
                }
                bool write = sc.mode == 0;
                if (sc.mode == 1 || sc.mode == 2)
                {
                    int ls = soft[0], ln = now[0];
                    if constexpr (channels == 3)
                    {
                        ls = get_hsl_lightness(soft[2], soft[1], soft[0]);
                        ln = get_hsl_lightness(now[2], now[1], now[0]);
                    }
                    write = sc.mode == 1 ? ls < ln : ls > ln;
                }
                if (write)
                    for (int c = 0; c < channels; c++)
                        px[c] = T(mix(now[c], soft[c], strength));
            }
        }
    }
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_scratch(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    const auto *s = static_cast<const scratch_settings *>(run->settings);
    if (!in || !has_pixels(in) || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    pixel_buffer work{};
    if (copy_pixel_buffer(in, &work) || alloc_output_like(in, run->output))
    {
        free_pixel_buffer(&work);
        return 1;
    }
    scratch_path path;
    if (s->scratches)
        for (const scratch_polyline &sc : *s->scratches)
        {
            build_scratch_path(sc, in->width, in->height, &path);
            remove_scratch(&work, sc, &path);
        }
    const uint8_t failed = apply_amount_to_output(in, &work, run->output, run_amount(run)) ? 1 : 0;
    free_pixel_buffer(&work);
    return failed;
}

void free_scratch_state(transformation_run *run)
{
    auto *s = static_cast<scratch_settings *>(run->settings);
    delete s->scratches;
    s->scratches = nullptr;
}

const transformation_steps scratch_steps = {
    .command = u"scratch",
    .title = u"Scratch Removal",
    .settings_version = 1,
    .amount_enabled = 1,
    .settings_size = sizeof(scratch_settings),
    .default_display = 2,
    .bind_input = bind_scratch_input,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_scratch_defaults,
    .parse_keys = parse_scratch_keys,
    .process = process_scratch,
    .free_state = free_scratch_state,
};

} // namespace

void build_scratch_path(const scratch_polyline &sc, int32_t width, int32_t height, scratch_path *path)
{
    path->x.clear(), path->y.clear(), path->normal.clear(), path->outline_x.clear(), path->outline_y.clear();
    const size_t count = std::min(sc.x.size(), sc.y.size());
    bool apart = false;
    for (size_t i = 1; i < count; i++)
        apart |= sc.x[i] != sc.x[0] || sc.y[i] != sc.y[0];
    if (count < 2 || !apart)
        return;
    std::vector<double> cx, cy;
    for (size_t i = 0; i < count; i++)
        cx.push_back(sc.x[i] * (width - 1)), cy.push_back(sc.y[i] * (height - 1));
    if (count == 2)
    {
        cx = {cx[0], (2 * cx[0] + cx[1]) / 3, (cx[0] + 2 * cx[1]) / 3, cx[1]};
        cy = {cy[0], (2 * cy[0] + cy[1]) / 3, (cy[0] + 2 * cy[1]) / 3, cy[1]};
    }
    else if (count == 3)
    {
        cx = {cx[0], (cx[0] + cx[1]) / 2, cx[1], (cx[1] + cx[2]) / 2, cx[2]};
        cy = {cy[0], (cy[0] + cy[1]) / 2, cy[1], (cy[1] + cy[2]) / 2, cy[2]};
    }
    const int32_t m = int32_t(cx.size());
    std::vector<double> sx(100), sy(100);
    if (sample_open_curve(cx.data(), cy.data(), m, sx.data(), sy.data(), 100))
        return;
    double length = 0;
    for (int i = 1; i < 100; i++)
        length += std::hypot(sx[size_t(i)] - sx[size_t(i - 1)], sy[size_t(i)] - sy[size_t(i - 1)]);
    const int32_t n = std::clamp(round_to_int(length / 2), 2, max_scratch_samples);
    path->x.resize(size_t(n)), path->y.resize(size_t(n)), path->normal.resize(size_t(n));
    if (sample_open_curve(cx.data(), cy.data(), m, path->x.data(), path->y.data(), n))
    {
        path->x.clear(), path->y.clear(), path->normal.clear();
        return;
    }
    const double r = sc.radius;
    path->outline_x.resize(size_t(2 * n)), path->outline_y.resize(size_t(2 * n));
    for (int32_t k = 0; k < n; k++)
    {
        const int32_t a = k == 0 ? 0 : k == n - 1 ? n - 2 : k - 1;
        const int32_t b = k == 0 ? 1 : k == n - 1 ? n - 1 : k + 1;
        const double theta = get_direction_angle(path->x[size_t(a)], path->y[size_t(a)], path->x[size_t(b)],
                                                 path->y[size_t(b)]);
        path->normal[size_t(k)] = theta + std::numbers::pi / 2;
        const double xk = path->x[size_t(k)], yk = path->y[size_t(k)];
        path->outline_x[size_t(k)] = xk + r * std::sin(theta);
        path->outline_y[size_t(k)] = yk - r * std::cos(theta);
        path->outline_x[size_t(2 * n - 1 - k)] = xk - r * std::sin(theta);
        path->outline_y[size_t(2 * n - 1 - k)] = yk + r * std::cos(theta);
    }
}

void remove_scratch(pixel_buffer *b, const scratch_polyline &sc, scratch_path *path)
{
    if (path->x.size() < 2 || path->outline_x.empty() || !has_pixels(b))
        return;
    switch (b->type)
    {
    case pixel_type_gray8: remove_scratch_typed<pixel_type_gray8, uint8_t, 1>(b, sc, *path); break;
    case pixel_type_rgb24: remove_scratch_typed<pixel_type_rgb24, uint8_t, 3>(b, sc, *path); break;
    case pixel_type_gray16: remove_scratch_typed<pixel_type_gray16, uint16_t, 1>(b, sc, *path); break;
    case pixel_type_rgb48: remove_scratch_typed<pixel_type_rgb48, uint16_t, 3>(b, sc, *path); break;
    default: break;
    }
}

uint8_t run_scratch(image *input, image *output, int count, char16_t **tokens)
{
    if (!output)
        return 1;
    replay_run replay;
    transformation_run &run = replay.run;
    if (prepare_replay(&replay, &scratch_steps, input, output))
        return output->failed = 1;
    if (reset_transformation_settings(&run, count, tokens, true))
        return output->failed = 1;
    // An older line is written back in the present form.
    if (count > 0)
        replace_text(&output->command_line, write_scratch_line(&run).c_str());
    const uint8_t result = process_scratch(&run);
    output->failed = result;
    return result;
}
