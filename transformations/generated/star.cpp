// Star: a Siemens star, alternating black and white wedges meeting at the centre, drawn four
// times finer and reduced with the bicubic resampler so that the wedge edges are antialiased.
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
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/pixel_color.h"
#include "image/resample.h"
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

// The star is point-sampled four times finer in each direction and reduced by the bicubic
// resampler, which antialiases the wedge edges.  Along a row of samples the direction from the
// centre turns one way only, so a wedge is a run: the row is filled run by run, each run's end
// found from the border's crossing and settled by the same test each sample would get.
struct star_job
{
    double cx, cy; // the centre in samples of the fine buffer
    int32_t nrays;
    double rays_per_radian;
};

// The wedge number of a sample: the direction in wedges, halves away from zero.
inline int64_t star_wedge(const star_job *job, double x, double y)
{
    return int64_t(std::round(std::atan2(y, x) * job->rays_per_radian));
}

void fill_star_row(const star_job *job, uint8_t *row, int32_t width, double y)
{
    int32_t i = 0;
    while (i < width)
    {
        const int64_t e = star_wedge(job, i - job->cx, y);
        // Above the centre the direction falls from pi toward 0 as x grows, below it rises from
        // -pi: the next border is half a wedge down or up.
        const double border = (y > 0 ? double(e) - 0.5 : double(e) + 0.5) / job->rays_per_radian;
        int32_t end = width;
        if (y > 0 ? border > 0 : border < 0)
        {
            const double crossing = y * std::cos(border) / std::sin(border) + job->cx;
            end = crossing >= width ? width : crossing <= i + 1 ? i + 1 : int32_t(std::ceil(crossing));
            while (end > i + 1 && star_wedge(job, end - 1 - job->cx, y) != e)
                end--;
            while (end < width && star_wedge(job, end - job->cx, y) == e)
                end++;
        }
        std::memset(row + i, e % 2 == 0 ? 255 : 0, size_t(end - i));
        i = end;
    }
}

uint8_t fill_star_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                       int32_t last, void *data)
{
    const star_job *job = static_cast<const star_job *>(data);
    for (int32_t j = first; j <= last; j++)
    {
        // The fine grid's rows and columns lie half a sample off the centre: no sample is on it.
        fill_star_row(job, output->rows[j], output->width, j - job->cy);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_star(transformation_run *run)
{
    const star_settings *s = static_cast<const star_settings *>(run->settings);
    if (s->nx < 1 || s->ny < 1 || s->nx > INT32_MAX / 4 || s->ny > INT32_MAX / 4)
    {
        if (run->img)
            format_text(run->img->error_text, image_text_size, u"Illegal image size %d x %d", s->nx, s->ny);
        return 1;
    }
    const profile_view profile = get_working_profile(false);
    const int32_t fine_width = 4 * s->nx, fine_height = 4 * s->ny;
    // Every sample is written: recycled pages need no clearing.
    pixel_buffer fine{};
    if (alloc_pixel_buffer_with_profile_for_overwrite(&fine, pixel_type_gray8, fine_width, fine_height, s->dpi,
                                                      profile.bytes, profile.bytes ? profile.size : 0, nullptr))
        return 1;
    // A negative count draws the same star (parity ignores the sign); none is one white wedge.
    const int32_t nrays = int32_t(std::clamp<int64_t>(std::abs(int64_t(s->nrays)), 1, 2147483647));
    star_job job{(double(fine_width) - 1) / 2, (double(fine_height) - 1) / 2, nrays,
                 double(nrays) / (2 * std::numbers::pi)};
    const bool failed = run_strips(fill_star_rows, u"Star", nullptr, &fine, &job, 1) ||
                        resample_image(&fine, run->output, s->nx, s->ny, s->dpi, resample_bicubic, -1.0, false);
    free_pixel_buffer(&fine);
    return failed ? 1 : 0;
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
