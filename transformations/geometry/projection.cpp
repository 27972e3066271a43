// Projection: maps a flat image onto a cylinder (vertical or horizontal axis) or a sphere seen
// from its axis or centre.  Distances from the centre are compressed by an arc tangent, so the
// output is smaller; what the input does not reach takes a background colour.
#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "display/pane_zoom.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/pixel_convert.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/geometry/warp_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct projection_settings
{
    amount_settings amount; // unused: no amount
    int32_t method;         // 0 Horizontal Cylindrical, 1 Vertical Cylindrical, 2 Spherical
    int32_t bg[3];          // the background's R, G, B
    double normalized_radius; // of the input's diagonal; negative: infinite
    double diagonal;          // of the input the old radius key is read against
};

// The run holds its settings as an untyped block, so this cast is valid only for settings laid out
// as projection_settings.
projection_settings *projection_settings_of(void *settings)
{
    return static_cast<projection_settings *>(settings);
}

constexpr double pi = 3.14159265358979323846;
// Keeps e above zero, since the formulas divide by it.
constexpr double smallest_radius = 0.01;

// ---- settings text ---------------------------------------------------------------------------

constexpr double projection_unbounded = 1e300;

// The arc tangent squeezes the radii from 0 to infinity onto 0..10008: a radius of 1 gives 5004,
// half way. Negative, that is infinite, takes the last stop, and so does a finite radius beyond
// about 12742, by rounding.
int projection_radius_to_slider(double v)
{
    return v < 0 ? 10008 : round_to_int(std::atan(v) * (2 / pi) * 10008);
}

// Inverse of projection_radius_to_slider: 5004 gives tan(pi / 4) = 1. The last stop is caught
// first, as the tangent has no finite value there, and stops 0 to 63 all give the smallest radius.
double slider_to_radius(int p)
{
    return p >= 10008 ? -1 : std::max(std::tan(p * (pi / 2) / 10008), smallest_radius);
}

const char16_t *radius_label(const transformation_window *w)
{
    return projection_settings_of(w->run.settings)->normalized_radius < 0 ? u"Radius: \u221e" : u"Radius: %2zf";
}

// One table serves the defaults, the parser and the controls. The method's limits span all of int,
// so the test for 0..2 is left to process_projection. The radius falls back to -1, infinite, and
// the background to white.
constexpr setting_key projection_keys[] = {
    {.name = u"method", .kind = key_kind::choice, .offset = offsetof(projection_settings, method), .min = INT32_MIN,
     .max = INT32_MAX, .control = key_control::popup, .control_id = 100,
     .label = u"Method:\0Horizontal Cylindrical\0Vertical Cylindrical\0Spherical\0\u0001"},
    {.name = u"normalized_radius", .kind = key_kind::real, .offset = offsetof(projection_settings, normalized_radius),
     .min = -projection_unbounded, .max = projection_unbounded, .fallback = -1, .control = key_control::slider,
     .control_id = 103, .label = u"Radius: %2zf", .widest = u"Radius: 99999.99",
     .to_slider = projection_radius_to_slider, .from_slider = slider_to_radius, .label_of = radius_label},
    {.name = u"bg_color", .kind = key_kind::color, .offset = offsetof(projection_settings, bg), .min = 0,
     .max = 0xffffff, .fallback = 0xffffff},
};

// Must run before parse_projection_keys, which divides an old pixel radius by this diagonal.
// Without an input it is 0, which the parser tests for.
void bind_projection_input(void *settings, const pixel_buffer *input)
{
    projection_settings_of(settings)->diagonal = input ? std::hypot(double(input->width), double(input->height)) : 0;
}

// A radius from 0 up to the smallest becomes the smallest; the older key held pixels.
bool parse_projection_keys(void *settings, int count, const char16_t *const *tokens)
{
    projection_settings *s = projection_settings_of(settings);
    int at;
    // find_arg returns false when it finds the key. The answer is kept because the parsed value
    // alone cannot show whether the key was given or fell back to its default.
    const bool had_radius = !find_arg(count, tokens, u"normalized_radius", &at);
    if (parse_schema_keys<projection_keys>(s, count, tokens))
        return true;
    // The old key counts only when the new one is absent. With a diagonal of 1000, radius 500
    // becomes 0.5.
    if (!had_radius && !find_arg(count, tokens, u"radius", &at))
    {
        double pixels = 0;
        get_double_arg(count, tokens, u"radius", &pixels);
        // An unknown diagonal gives 0, which the next step raises to the smallest radius.
        s->normalized_radius = s->diagonal > 0 ? pixels / s->diagonal : 0;
    }
    // Negative values pass unchanged, since they mean infinite; 0.003 becomes 0.01.
    if (s->normalized_radius >= 0 && s->normalized_radius < smallest_radius)
        s->normalized_radius = smallest_radius;
    return false;
}

int write_projection_line(const transformation_window *w, char16_t *out, size_t size)
{
    const projection_settings *s = projection_settings_of(w->run.settings);
    // The colour is packed with red in the low byte, the same order projection_control_message
    // unpacks: (255, 128, 0) gives 0x80ff.
    return format_text_c(out, size, u"projection 0 method %d normalized_radius %4zf bg_color %x display %d "
                                    u"auto_preview %d",
                         s->method, s->normalized_radius, s->bg[0] | s->bg[1] << 8 | s->bg[2] << 16, w->run.display,
                         w->run.auto_preview);
}

// ---- row kernel ------------------------------------------------------------------------------

struct projection_mapper
{
    int32_t method;
    bool infinite;
    // Set even for an infinite radius, where it means nothing, so infinite has to be tested before
    // e is used.
    double e;      // the radius in pixels
    double ix, iy; // the input's centre
    double ox, oy; // the output's centre
    // Method 0's tangent and its hypotenuse for each output column, which every row shares.
    const double *column_t, *column_h;

    // Works backwards, from each output pixel of row y to the input point it samples. Points may
    // fall outside the input; those take the background.
    void map_row(int32_t y, int32_t width, double *sx, double *sy) const
    {
        const double gy = y - oy;
        // Method 1's tangent is the row's.
        const double row_t = method == 1 && !infinite ? e * std::tan(gy / e) : 0;
        const double row_h = method == 1 && !infinite ? std::hypot(e, row_t) : 0;
        for (int32_t i = 0; i < width; i++)
        {
            // Reached only when a coloured background widens a gray input, because
            // process_projection copies the rows itself when the type stays the same.
            if (infinite)
            {
                sx[i] = i, sy[i] = y;
                continue;
            }
            // With e = 500, a column 200 from the centre has the tangent 500 * tan(0.4) = 211.4
            // and the hypotenuse 542.9, so method 0 samples 211.4 from the input's centre and
            // stretches a row offset of 100 to 108.6. Method 1 does the same with the axes
            // swapped.
            const double gx = i - ox;
            if (method == 0)
                sx[i] = ix + column_t[i], sy[i] = iy + gy * column_h[i] / e;
            else if (method == 1)
                sy[i] = iy + row_t, sx[i] = ix + gx * row_h / e;
            else
            {
                const double rho = std::hypot(gx, gy);
                // Scales along the ray from the centre: rho = 250 with e = 500 reads 273.2 away, a
                // factor of 1.093. At the centre both offsets are 0, so any factor would do and 0
                // avoids the division by zero.
                const double f = rho == 0 ? 0 : e * std::tan(rho / e) / rho;
                sx[i] = ix + gx * f, sy[i] = iy + gy * f;
            }
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

void project_forward(int32_t method, double e, double g, double h, double *x, double *y)
{
    // Takes an offset (g, h) from the input's centre to one from the output's centre. Only
    // compute_projection_size uses it, to find the output's extent; the pixels go through map_row.
    // Across the axis the arc tangent keeps the result within e * pi / 2.
    if (method == 0)
    {
        const double a = e * std::atan(g / e);
        *x = a, *y = h * e / std::hypot(e, a);
    }
    else if (method == 1)
    {
        const double a = e * std::atan(h / e);
        *y = a, *x = g * e / std::hypot(e, a);
    }
    else
    {
        const double rho = std::hypot(g, h);
        const double f = rho == 0 ? 1 : e * std::atan(rho / e) / rho;
        *x = g * f, *y = h * f;
    }
}

// The extent of the corners and edge middles mapped forward, at least 2 x 2.
void compute_projection_size(const projection_mapper &m, int32_t w, int32_t h, int32_t *width, int32_t *height)
{
    if (m.infinite)
    {
        *width = w, *height = h;
        return;
    }
    // The edge middles matter as well as the corners. For a 600 x 800 input with e = 500, method 0
    // puts the corners at 351.6 above and below the centre but the middle column at 399.5, so
    // corners alone would give a height of 703 instead of 799. The width comes from 2 * 269.8 and
    // is 540.
    const double xs[3] = {0, (w - 1) / 2.0, double(w - 1)}, ys[3] = {0, (h - 1) / 2.0, double(h - 1)};
    double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300;
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++)
        {
            // The centre maps to offset 0 and cannot widen the extent.
            if (a == 1 && b == 1)
                continue;
            double x, y;
            project_forward(m.method, m.e, xs[a] - m.ix, ys[b] - m.iy, &x, &y);
            lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x);
            lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
        }
    *width = std::max(round_to_int(hi_x - lo_x), 2);
    *height = std::max(round_to_int(hi_y - lo_y), 2);
}

// Checks the input and method, derives the radius and centres, sizes and allocates the output,
// then either copies the rows or warps them. It returns 1 on failure; the two checks also leave a
// message in the image's error text.
uint8_t process_projection(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!is_warp_type(in))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const projection_settings *s = projection_settings_of(run->settings);
    if (s->method < 0 || s->method > 2)
    {
        format_text_c(run->img->error_text, image_text_size, u"Illegal projection method: %d", s->method);
        return 1;
    }
    // Zeroed, so the column pointers stay null for the methods that do not read them.
    projection_mapper m{};
    m.method = s->method;
    m.infinite = s->normalized_radius < 0;
    // An input diagonal of 1000 with a radius of 0.5 gives e = 500. The maximum turns a negative
    // radius into a positive e that goes unused, as infinite is tested first.
    m.e = std::hypot(double(in->width), double(in->height)) * std::max(s->normalized_radius, smallest_radius);
    // Half of width - 1, since pixels are counted from 0: 600 columns have their centre at 299.5,
    // between two pixels.
    m.ix = (in->width - 1) / 2.0, m.iy = (in->height - 1) / 2.0;
    int32_t width, height;
    compute_projection_size(m, in->width, in->height, &width, &height);
    // Has to follow compute_projection_size, which settles the width and height.
    m.ox = (width - 1) / 2.0, m.oy = (height - 1) / 2.0;
    // A background with equal channels fits in a gray output. Any other colour needs three
    // channels, so gray inputs are widened to the RGB type of the same depth, even when an
    // infinite radius leaves no background to see.
    const bool gray_background = s->bg[0] == s->bg[1] && s->bg[1] == s->bg[2];
    uint32_t type = in->type;
    if (!gray_background && type == pixel_type_gray8)
        type = pixel_type_rgb24;
    else if (!gray_background && type == pixel_type_gray16)
        type = pixel_type_rgb48;
    if (alloc_output_sized_like(in, width, height, run->output, type))
        return 1;
    // An infinite radius keeps the size, so with the same type whole rows can be copied. A widened
    // output cannot take the input's bytes and goes through run_warp_rows.
    if (m.infinite && type == in->type)
    {
        // Every pixel samples itself: the input as it is.
        for (int32_t y = 0; y < height; y++)
            std::memcpy(run->output->rows[y], in->rows[y], size_t(get_pixel_row_bytes(type, width)));
        return 0;
    }
    // Declared out here because m keeps pointers into it, which must stay valid until
    // run_warp_rows returns.
    std::vector<double> columns;
    if (m.method == 0 && !m.infinite)
    {
        try
        {
            columns.resize(2 * size_t(width));
        }
        catch (const std::bad_alloc &)
        {
            return 1;
        }
        // Method 0's tangent depends on the column alone, so it is worked out once here instead of
        // for every row. The first width entries are the tangents, the next width the hypotenuses.
        for (int32_t i = 0; i < width; i++)
        {
            const double t = m.e * std::tan((i - m.ox) / m.e);
            columns[size_t(i)] = t, columns[size_t(width) + size_t(i)] = std::hypot(m.e, t);
        }
        m.column_t = columns.data(), m.column_h = columns.data() + width;
    }
    return run_warp_rows(m, in, run->output, u"Projection", warp_fallback{s->bg[0], s->bg[1], s->bg[2]});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps projection_steps = {
    .command = u"projection",
    .title = u"Projection",
    .settings_size = sizeof(projection_settings),
    .default_display = 1,
    .bind_input = bind_projection_input,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<projection_keys>,
    .parse_keys = parse_projection_keys,
    .process = process_projection,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int background_swatch_id = 101;

// Method, then the background swatch, then the radius.
int create_projection_controls(transformation_window *w, int x, int y, int *width)
{
    // Stacks the rows by moving y down, while width grows to the widest one. The swatch is no key
    // row, so it is measured and placed by hand.
    const projection_settings *s = projection_settings_of(w->run.settings);
    const int top = y;
    *width = 0;
    add_key_row(w, x, &y, width, named_key(projection_keys, u"method"));
    HWND swatch = create_color_swatch(x, y, w->window, u"Background color:", u"Background Color", s->bg[0], s->bg[1],
                                      s->bg[2], background_swatch_id, 1, 0);
    // The swatch chooses its own size, so the next row's position is taken from its actual window
    // rectangle.
    RECT r{};
    GetWindowRect(swatch, &r);
    y += int(r.bottom - r.top) + w->font.spacing;
    *width = std::max(*width, int(r.right - r.left));
    add_key_row(w, x, &y, width, named_key(projection_keys, u"normalized_radius"));
    show_key_rows(w, std::data(projection_keys), std::size(projection_keys));
    w->key_rows_end = y;
    // The height handed back leaves out one spacing, the gap below the last row.
    return y - top - w->font.spacing;
}

// Copies the settings back into the controls. The colour key names no control in the table, so the
// swatch is set separately from the schema's controls.
void refresh_projection_controls(transformation_window *w)
{
    const projection_settings *s = projection_settings_of(w->run.settings);
    set_color_swatch_rgb(GetDlgItem(w->window, background_swatch_id), s->bg[0], s->bg[1], s->bg[2]);
    show_schema_controls<projection_keys>(w);
}

// The output's size may change with every setting.
bool projection_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    projection_settings *s = projection_settings_of(w->run.settings);
    if (message == color_changed_message && wparam == background_swatch_id)
    {
        // The message carries the new colour in lparam with red lowest: 0x80ff gives 255, 128, 0.
        s->bg[0] = int(lparam & 255), s->bg[1] = int((lparam >> 8) & 255), s->bg[2] = int((lparam >> 16) & 255);
        return true;
    }
    // The release is handled here instead of by the schema: the preview runs first, so that the
    // refresh then shows the new output, whose size follows the radius. Other slider messages go
    // on to take_schema_message.
    if (message == slider_released_message)
    {
        preview_transformation(w);
        refresh_output_display(w->run.img);
        return false;
    }
    return take_schema_message<projection_keys>(w, message, wparam, lparam);
}

// Ties the window callbacks to projection_steps. same_size is 0 because compute_projection_size
// can give an output smaller than the input, and has_amount is 0 because the amount settings are
// not used.
const transformation_window_steps projection_window = {
    .steps = &projection_steps,
    .class_name = u"projection",
    .help_topic = 2060,
    .same_size = 0,
    .has_amount = 0,
    .create_controls = create_projection_controls,
    .wide_controls = slider_row_ids<projection_keys>.data(),
    .refresh_controls = refresh_projection_controls,
    .control_message = projection_control_message,
    .write_line = write_projection_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(projection) = describe<projection_window>(menu_projection);
