// Star: a Siemens star, alternating black and white wedges meeting at the centre, each pixel
// the white share of its square so that the wedge edges are antialiased.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <numbers>
#include <utility>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/transformation_menu_ids.h"
#include "image/output_buffers.h"
#include "image/pixel_color.h"
#include "image/strip_runner.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct star_settings
{
    amount_settings amount; // unused: no amount
    int32_t nx, ny;
    double dpi;
    int32_t nrays;
};

// ---- settings text ---------------------------------------------------------------------------

constexpr setting_key star_keys[] = {
    {.name = u"nx", .offset = offsetof(star_settings, nx), .min = 2, .max = 10000, .fallback = 5760},
    {.name = u"ny", .offset = offsetof(star_settings, ny), .min = 2, .max = 10000, .fallback = 5760},
    {.name = u"dpi", .kind = key_kind::real, .offset = offsetof(star_settings, dpi), .min = -1e300, .max = 1e300,
     .fallback = 360, .format = u"%5zf"},
    {.name = u"nrays", .offset = offsetof(star_settings, nrays), .min = 2, .max = 10000, .fallback = 80},
};

// Nothing is held to a range: what cannot be made is refused by the processing.
bool parse_star_keys(void *settings, int count, const char16_t *const *tokens)
{
    star_settings *s = static_cast<star_settings *>(settings);
    get_int_arg(count, tokens, u"nx", &s->nx);
    get_int_arg(count, tokens, u"ny", &s->ny);
    get_double_arg(count, tokens, u"dpi", &s->dpi);
    get_int_arg(count, tokens, u"nrays", &s->nrays);
    return false;
}

int write_star_line(const transformation_window *w, char16_t *out, size_t size)
{
    const star_settings *s = static_cast<const star_settings *>(w->run.settings);
    begin_c_number_format();
    const int n = format_text_c(out, size, u"star 0 nx %d ny %d dpi %5zf nrays %d", s->nx, s->ny, s->dpi, s->nrays);
    end_c_number_format();
    return n;
}

// ---- row kernel ------------------------------------------------------------------------------

// Each pixel takes the white share of its square.  Wedge borders are rays from the centre; a
// pixel that does not hold the centre sees them as straight lines, and the share of a unit
// square on one side of a line is a closed form.  The square's area is the sum of its
// wedge pieces, so a pixel crossed by several borders adds one step per border: no
// oversampling, and pixels away from the borders cost one atan2.
struct star_job
{
    double cx, cy; // the centre in output pixels
    int32_t nrays;
    double rays_per_radian;
};

// 1 for a white wedge: wedge k is centred on 2 pi k / nrays, k taken into -nrays/2..nrays/2 as
// atan2 gives it, so with an odd count the two wedges meeting on the left share a colour.
inline int star_wedge_white(int64_t k, int32_t nrays)
{
    int64_t m = ((k % nrays) + nrays) % nrays;
    if (2 * m > nrays)
        m -= nrays;
    return (m % 2 == 0) ? 1 : 0;
}

// Share of a unit square centred on the origin with n . u < d, n a unit normal (a, b) = |n|
// sorted: the projection of the square onto n is a trapezoid of half-widths (a - b)/2, (a + b)/2.
inline double square_share_below(double nx, double ny, double d)
{
    double a = std::fabs(nx), b = std::fabs(ny);
    if (a < b)
        std::swap(a, b);
    const double s = std::fabs(d), outer = (a + b) / 2, inner = (a - b) / 2;
    double above; // share with n . u > s
    if (s >= outer)
        above = 0;
    else if (s > inner)
        above = (outer - s) * (outer - s) / (2 * a * b);
    else
        above = 0.5 - s / a;
    return d >= 0 ? 1 - above : above;
}

// The few pixels around the centre, where the borders meet, by the point rule on a fine grid.
double star_centre_share(const star_job *job, double x, double y)
{
    constexpr int n = 16;
    int white = 0;
    for (int v = 0; v < n; v++)
        for (int u = 0; u < n; u++)
        {
            const double sx = x + (u + 0.5) / n - 0.5, sy = y + (v + 0.5) / n - 0.5;
            const int64_t e = int64_t(std::round(std::atan2(sy, sx) * job->rays_per_radian));
            white += star_wedge_white(e, job->nrays);
        }
    return double(white) / (n * n);
}

double star_pixel_share(const star_job *job, double x, double y)
{
    const double r = std::sqrt(x * x + y * y);
    if (r < 1.5)
        return star_centre_share(job, x, y);
    // The square lies within asin(0.7072 / r) of the centre's direction; 1.05 covers asin's
    // growth up to r = 1.5.
    const double t = std::atan2(y, x) * job->rays_per_radian;
    const double dt = 1.05 * 0.70711 / r * job->rays_per_radian;
    // Borders sit at k + 1/2 in wedge units.
    const int64_t k_low = int64_t(std::ceil(t - dt - 0.5)), k_high = int64_t(std::floor(t + dt - 0.5));
    if (k_low > k_high)
        return star_wedge_white(int64_t(std::round(t)), job->nrays);
    // Dozens of borders in one pixel (a huge ray count near the centre): a fixed grid is as good
    // and bounds the work.
    if (k_high - k_low > 64)
        return star_centre_share(job, x, y);
    double share = star_wedge_white(k_low, job->nrays);
    for (int64_t k = k_low; k <= k_high; k++)
    {
        const int step = star_wedge_white(k + 1, job->nrays) - star_wedge_white(k, job->nrays);
        if (step == 0)
            continue;
        // The part of the square counterclockwise of the border: n . p > 0 with n the border's
        // left normal.
        const double angle = (double(k) + 0.5) / job->rays_per_radian;
        const double nx = -std::sin(angle), ny = std::cos(angle);
        share += step * square_share_below(nx, ny, nx * x + ny * y);
    }
    return share;
}

uint8_t fill_star_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                       int32_t last, void *data)
{
    const star_job *job = static_cast<const star_job *>(data);
    const int32_t width = output->width;
    for (int32_t j = first; j <= last; j++)
    {
        uint8_t *row = output->rows[j];
        const double y = j - job->cy;
        for (int32_t i = 0; i < width; i++)
            row[i] = uint8_t(std::lround(255 * std::clamp(star_pixel_share(job, i - job->cx, y), 0.0, 1.0)));
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_star(transformation_run *run)
{
    const star_settings *s = static_cast<const star_settings *>(run->settings);
    if (s->nx < 1 || s->ny < 1)
        return 1;
    const profile_view profile = get_working_profile(false);
    // Every pixel is written: recycled pages need no clearing.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, pixel_type_gray8, s->nx, s->ny, s->dpi,
                                                      profile.bytes, profile.bytes ? profile.size : 0, nullptr))
        return 1;
    // A negative count draws the same star (parity ignores the sign); none is one white wedge.
    const int32_t nrays = int32_t(std::clamp<int64_t>(std::abs(int64_t(s->nrays)), 1, 2147483647));
    star_job job{(double(s->nx) - 1) / 2, (double(s->ny) - 1) / 2, nrays, double(nrays) / (2 * std::numbers::pi)};
    return run_strips(fill_star_rows, u"Star", nullptr, run->output, &job, 1) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps star_steps = {
    .command = u"star",
    .title = u"Star",
    .settings_size = sizeof(star_settings),
    .set_defaults = set_schema_defaults<star_keys>,
    .parse_keys = parse_star_keys,
    .process = process_star,
};

// ---- window ----------------------------------------------------------------------------------

constexpr integer_field_row star_size_fields[] = {
    {100, offsetof(star_settings, nx), u"Image width: ", 2, 10000},
    {101, offsetof(star_settings, ny), u"Image height: ", 2, 10000},
};
constexpr integer_field_row star_ray_field[] = {
    {103, offsetof(star_settings, nrays), u"Number of Rays: ", 2, 10000},
};
constexpr integer_field_row star_fields[] = {star_size_fields[0], star_size_fields[1], star_ray_field[0]};
constexpr int star_dpi_id = 102;

star_settings *star_of(transformation_window *w)
{
    return static_cast<star_settings *>(w->run.settings);
}

int create_star_controls(transformation_window *w, int x, int y, int *width)
{
    const int column = integer_label_column(w, star_fields, std::size(star_fields));
    int yy = y + create_integer_field_rows(w, x, y, width, star_size_fields, std::size(star_size_fields), u"9999999",
                                           column);
    yy += create_own_resolution_field(w, star_dpi_id, x, yy, width, star_of(w)->dpi);
    yy += create_integer_field_rows(w, x, yy, width, star_ray_field, std::size(star_ray_field), u"9999999", column);
    return yy - y;
}

void refresh_star_controls(transformation_window *w)
{
    show_integer_field_rows(w, star_fields, std::size(star_fields));
    show_own_resolution_field(w, star_of(w)->dpi);
}

bool star_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    return take_integer_field_change(w, star_fields, std::size(star_fields), message, wparam, lparam);
}

bool star_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    return take_own_resolution_message(w, &star_of(w)->dpi, message, wparam, result);
}

bool star_before_confirm(transformation_window *w)
{
    return confirm_generator_fields(w, &star_of(w)->dpi, star_fields, std::size(star_fields));
}

const transformation_window_steps star_window = {
    .steps = &star_steps,
    .class_name = u"star",
    .help_topic = 1450,
    .same_size = 0,
    .has_auto_preview = 0,
    .has_display_mode = 0,
    .before_and_after = 0,
    .has_amount = 0,
    .fixed_height = 1,
    .top_level = 1,
    .create_controls = create_star_controls,
    .refresh_controls = refresh_star_controls,
    .control_message = star_message,
    .window_message = star_window_message,
    .before_confirm = star_before_confirm,
    .write_line = write_star_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(star) = describe<star_window>(menu_star);
