// Cosine Falloff: the light falloff of a lens of a given field of view as an 8-bit gray image,
// 255 times the cosine of each pixel's angle off the axis, the corners at half the field.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/transformation_menu_ids.h"
#include "image/pixel_color.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct cosine_falloff_settings
{
    amount_settings amount; // unused: no amount
    int32_t nx, ny;
    double dpi;
    double fov; // degrees across the diagonal, 0..180
};

// ---- settings text ---------------------------------------------------------------------------

int fov_to_slider(double fov)
{
    // Position 10008 stands for 180 degrees, 55.6 positions to the degree, so the default of 90
    // lands on 5004.
    return round_to_int(fov * 10008 / 180);
}

double fov_from_slider(int position)
{
    // The inverse of fov_to_slider. The 180.0 keeps the division in floating point; in integers
    // position 5005 would read 90 instead of about 90.018.
    return position * 180.0 / 10008;
}

// nx, ny and dpi name no control here because their typed fields are made by
// create_cosine_falloff_controls; fov gets its slider from this table.
constexpr setting_key cosine_falloff_keys[] = {
    {.name = u"nx", .offset = offsetof(cosine_falloff_settings, nx), .min = 2, .max = 10000, .fallback = 1024},
    {.name = u"ny", .offset = offsetof(cosine_falloff_settings, ny), .min = 2, .max = 10000, .fallback = 1024},
    {.name = u"dpi", .kind = key_kind::real, .offset = offsetof(cosine_falloff_settings, dpi), .min = 1e-9,
     .max = 1000000, .fallback = 100, .format = u"%5zf"},
    {.name = u"fov", .kind = key_kind::real, .offset = offsetof(cosine_falloff_settings, fov), .max = 180,
     .fallback = 90, .control = key_control::slider, .control_id = 104, .label = u"Field of View: %2f\u00B0",
     .widest = u"Field of View: 180.00\u00B0", .format = u"%5zf", .to_slider = fov_to_slider,
     .from_slider = fov_from_slider},
};

// Sizes and the field of view are held to the controls' ranges.
bool parse_cosine_falloff_keys(void *settings, int count, const char16_t *const *tokens)
{
    for (const setting_key &key : cosine_falloff_keys)
    {
        double v = 0;
        // A value is stored when get_double_arg returns false and the number is finite, otherwise
        // the setting keeps what it held. The first letter d picks out dpi among the four names,
        // so a resolution of 0 or less is dropped before set_key_value sees it.
        if (!get_double_arg(count, tokens, key.name, &v) && std::isfinite(v) && (key.name[0] != u'd' || v > 0))
            set_key_value(settings, key, v);
    }
    return false;
}

int write_cosine_falloff_line(const transformation_window *w, char16_t *out, size_t size)
{
    const cosine_falloff_settings *s = static_cast<const cosine_falloff_settings *>(w->run.settings);
    // The begin and end calls form a pair around the formatting, so no return may be put between
    // them. The key names are those the parser looks up, which lets the line be read back.
    begin_c_number_format();
    const int n = format_text_c(out, size, u"cosine_falloff 0 nx %d ny %d dpi %5zf fov %5zf", s->nx, s->ny, s->dpi,
                                s->fov);
    end_c_number_format();
    return n;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_cosine_falloff(transformation_run *run)
{
    const cosine_falloff_settings *s = static_cast<const cosine_falloff_settings *>(run->settings);
    const profile_view profile = get_working_profile(false);
    pixel_buffer *out = run->output;
    if (alloc_pixel_buffer_with_profile(out, pixel_type_gray8, s->nx, s->ny, s->dpi, profile.bytes,
                                        profile.bytes ? profile.size : 0, nullptr))
        return 1;
    if (s->fov >= 180)
    {
        // Half of 180 degrees has no finite tangent, so the limit is drawn instead: the axis at
        // 255 and the rest dark. The other pixels are not written here, so the allocation above
        // must not become the for_overwrite kind. With an even side the pixel before the middle is
        // taken, 511 of 1024.
        out->rows[(s->ny - 1) / 2][(s->nx - 1) / 2] = 255;
        return 0;
    }
    // Tangent of half the field, the angle turned to radians: 90 degrees gives tan 45 = 1.
    const double t = std::tan(s->fov / 2 * 3.141592653589793 / 180);
    // Half the diagonal between the centres of opposite corner pixels. Sides of at least 2 keep it
    // above zero, which the division below needs.
    const double h = std::hypot(s->nx - 1, s->ny - 1) / 2;
    // The axis may fall between pixels, at 511.5 for a side of 1024, hence the division by 2.0.
    const double cx = (s->nx - 1) / 2.0, cy = (s->ny - 1) / 2.0;
    // Distance over h runs from near 0 to 1 at the corners, and times t it is the tangent of the
    // pixel's angle. At 90 degrees a corner gets cos 45 * 255 = 180.3, stored as 180. The cosine
    // stays within 0..1, so the byte cannot overflow.
    for (int32_t i = 0; i < s->ny; i++)
        for (int32_t j = 0; j < s->nx; j++)
            out->rows[i][j] = uint8_t(round_to_int(std::cos(std::atan(t * std::hypot(j - cx, i - cy) / h)) * 255));
    return 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps cosine_falloff_steps = {
    .command = u"cosine_falloff",
    .title = u"Cosine Falloff",
    .settings_size = sizeof(cosine_falloff_settings),
    .set_defaults = set_schema_defaults<cosine_falloff_keys>,
    .parse_keys = parse_cosine_falloff_keys,
    .process = process_cosine_falloff,
};

// ---- window ----------------------------------------------------------------------------------

constexpr integer_field_row cosine_falloff_fields[] = {
    {100, offsetof(cosine_falloff_settings, nx), u"Image width: ", 2, 10000},
    {101, offsetof(cosine_falloff_settings, ny), u"Image height: ", 2, 10000},
};
constexpr int cosine_falloff_dpi_id = 102;

cosine_falloff_settings *cosine_falloff_of(transformation_window *w)
{
    return static_cast<cosine_falloff_settings *>(w->run.settings);
}

// The size fields and the typed resolution above the field of view's slider.
int create_cosine_falloff_controls(transformation_window *w, int x, int y, int *width)
{
    // Each helper returns the height it used, and yy carries the running position; the result is
    // the total height from y.
    int yy = y + create_integer_field_rows(w, x, y, width, cosine_falloff_fields, std::size(cosine_falloff_fields),
                                           u"9999999");
    yy += create_own_resolution_field(w, cosine_falloff_dpi_id, x, yy, width, cosine_falloff_of(w)->dpi);
    yy += w->font.spacing;
    return yy - y + create_schema_controls<cosine_falloff_keys>(w, x, yy, width);
}

void refresh_cosine_falloff_controls(transformation_window *w)
{
    show_integer_field_rows(w, cosine_falloff_fields, std::size(cosine_falloff_fields));
    // The dpi key has no control in the schema, so its field must be shown by a call of its own.
    show_own_resolution_field(w, cosine_falloff_of(w)->dpi);
    show_schema_controls<cosine_falloff_keys>(w);
}

bool cosine_falloff_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The schema sees a message only when the size fields have not taken it.
    return take_integer_field_change(w, cosine_falloff_fields, std::size(cosine_falloff_fields), message, wparam,
                                     lparam) ||
           take_schema_message<cosine_falloff_keys>(w, message, wparam, lparam);
}

bool cosine_falloff_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    return take_own_resolution_message(w, &cosine_falloff_of(w)->dpi, message, wparam, result);
}

bool cosine_falloff_before_confirm(transformation_window *w)
{
    // The two sizes and the resolution are typed, so they are handed over at confirmation; the
    // slider's value is not among them.
    return confirm_generator_fields(w, &cosine_falloff_of(w)->dpi, cosine_falloff_fields,
                                    std::size(cosine_falloff_fields));
}

// Designated initializers must stay in the order in which the struct declares its members.
const transformation_window_steps cosine_falloff_window = {
    .steps = &cosine_falloff_steps,
    .class_name = u"cosine falloff",
    .help_topic = 1450,
    .same_size = 0,
    .has_auto_preview = 0,
    .has_display_mode = 0,
    .before_and_after = 0,
    .has_amount = 0,
    .fixed_height = 1,
    .top_level = 1,
    .create_controls = create_cosine_falloff_controls,
    .wide_controls = slider_row_ids<cosine_falloff_keys>.data(),
    .refresh_controls = refresh_cosine_falloff_controls,
    .control_message = cosine_falloff_message,
    .window_message = cosine_falloff_window_message,
    .before_confirm = cosine_falloff_before_confirm,
    .write_line = write_cosine_falloff_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(cosine_falloff) = describe<cosine_falloff_window>(menu_cosine_falloff);
