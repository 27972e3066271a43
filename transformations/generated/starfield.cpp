// Starfield: random round stars of random sizes and colours scattered over a copy of the input,
// blended with it by the amount.  The program's generator is not reseeded, so every computation
// scatters a different field.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "controls/colorline.h"
#include "controls/colorline_control.h"
#include "controls/control_messages.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "framework/amount_blend.h"
#include "framework/progress_popup.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/point_samplers.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct starfield_settings
{
    // Read twice in process_starfield: first to skip the drawing when the amount is neutral, then
    // to blend the finished stars with the input.
    amount_settings amount;
    // Used directly as the loop's limit, so zero or a negative count from a settings line draws no
    // star and leaves a plain copy.
    int32_t n_stars;
    double max_radius;
    // Not in starfield_keys, so its defaults, parsing, writing and control are each handled by
    // hand below.
    colorline_record star_colors;
};

starfield_settings *starfield_of(void *settings)
{
    return static_cast<starfield_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

int starfield_radius_to_slider(double v)
{
    // The slider's 10008 positions cover radii from 0 to 100, so one position is about 0.01. A
    // radius of 3 gives 300.24 and lands on position 300.
    return round_to_int(v * 10008 / 100);
}
double starfield_radius_from_slider(int p)
{
    // Inverse of the conversion above, up to its rounding: position 300 gives back about 2.9976,
    // not exactly 3. The constant 100.0 keeps the division in floating point.
    return p * 100.0 / 10008;
}

// n_stars names no control here because its field comes from starfield_count_field, which repeats
// the limits 2 and 1000000; change both together.
constexpr setting_key starfield_keys[] = {
    {.name = u"n_stars", .offset = offsetof(starfield_settings, n_stars), .min = 2, .max = 1000000,
     .fallback = 1000},
    {.name = u"max_radius", .kind = key_kind::real, .offset = offsetof(starfield_settings, max_radius), .max = 100,
     .fallback = 3, .control = key_control::slider, .control_id = 103, .label = u"Max Star Radius: %2zf",
     .widest = u"Max Star Radius: 100.00", .to_slider = starfield_radius_to_slider,
     .from_slider = starfield_radius_from_slider},
};

// The key table fills the two numbers and the colorline is set up separately. The whole record is
// initialised before its first two colours are made white, so that the initialisation cannot
// overwrite them.
void set_starfield_defaults(void *settings)
{
    starfield_settings *s = starfield_of(settings);
    set_key_defaults(settings, starfield_keys, std::size(starfield_keys));
    init_default_colorline(&s->star_colors);
    s->star_colors.color[0][0] = s->star_colors.color[0][1] = s->star_colors.color[0][2] = 255;
    s->star_colors.color[1][0] = s->star_colors.color[1][1] = s->star_colors.color[1][2] = 255;
}

// Nothing is held to a range.
bool parse_starfield_keys(void *settings, int count, const char16_t *const *tokens)
{
    starfield_settings *s = starfield_of(settings);
    get_int_arg(count, tokens, u"n_stars", &s->n_stars);
    get_double_arg(count, tokens, u"max_radius", &s->max_radius);
    // The names looked up here must stay the same as those write_starfield_line puts out, or a
    // written line no longer restores its settings.
    parse_colorline_arg(count, tokens, u"star_colors", &s->star_colors);
    return false;
}

int write_starfield_line(const transformation_window *w, char16_t *out, size_t size)
{
    starfield_settings *s = starfield_of(w->run.settings);
    // A failed allocation yields null instead of an exception, and the function then returns 0.
    // That exit comes before begin_c_number_format, so the begin and end calls stay paired.
    std::unique_ptr<char16_t[]> line(new (std::nothrow) char16_t[colorline_text_size]);
    if (!line)
        return 0;
    char16_t amount[amount_settings_text_size];
    // The amount and the colorline are turned into text first, because the line below inserts both
    // as ready-made strings.
    format_amount_settings(amount, &s->amount);
    format_colorline(line.get(), colorline_text_size, &s->star_colors);
    begin_c_number_format();
    const int n = format_text_c(out, size,
                                u"starfield 0 amount %s n_stars %d max_radius %4zf star_colors %s display %d "
                                u"sync_scroll %d auto_preview %d",
                                amount, s->n_stars, s->max_radius, line.get(), w->run.display, w->run.sync_scroll,
                                w->run.auto_preview);
    end_c_number_format();
    return n;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t fail_starfield(transformation_run *run, const char16_t *message)
{
    // A run may have no image record, in which case the message is dropped, but the result is
    // still 1 so that callers can return it directly.
    if (run->img)
        copy_text_limited(run->img->error_text, message, image_text_size - 1);
    return 1;
}

// Stars are small: each is painted on this thread, none hands its rows to the workers.
uint8_t process_starfield(transformation_run *run)
{
    starfield_settings *s = starfield_of(run->settings);
    const pixel_buffer *in = run->working_input;
    // The range test relies on the order of the pixel type constants. Bilevel input is dealt with
    // earlier, by the convert_input step in the table below.
    if (!has_pixels(in) || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
        return fail_starfield(run, u"Illegal input image type");
    // The stars are painted over this copy, while the input stays untouched for the blend at the
    // end.
    if (copy_pixel_buffer(in, run->output))
        return 1;
    // With a neutral amount the copy is already the result, so no random numbers are drawn and no
    // progress popup is opened.
    if (is_amount_neutral(&s->amount))
        return 0;
    int colors[256][3];
    // Sampling the colorline once into a table makes each star's colour a single lookup.
    sample_colorline_rgb8(&s->star_colors, colors, 256);
    // The generator runs on from where it stands; only a fixed seed (tests) restarts it.
    if (random_seed_hook)
        reseed_random_for_run();
    // The range ends at the last star's index; the maximum keeps it at 0 instead of -1 when there
    // are no stars.
    popup_begin_progress(0, std::max(0, s->n_stars - 1), u"Starfield", false);
    pixel_buffer *out = run->output;
    for (int32_t i = 0; i < s->n_stars; i++)
    {
        // The order of the random calls, radius, colour, x, then y, is part of the result: with a
        // fixed seed, changing it gives a different field.
        const double u = get_random_unit();
        // Cubing favours small stars: a random value of 0.5 gives 0.125, so with a maximum of 3
        // the radius is only 0.375.
        const double radius = u * u * u * s->max_radius;
        // The mask keeps the index within the table's 256 entries, even for a negative random
        // number.
        const int *c = colors[get_random_int() & 255];
        const double x = get_random_unit() * (out->width - 1);
        const double y = get_random_unit() * (out->height - 1);
        paint_spot(out, x, y, radius, c[0], c[1], c[2], spot_circle);
        // Progress is reported at stars 0, 1024, 2048 and so on, to keep its cost away from most
        // passes.
        if ((i & 1023) == 0)
            popup_update_progress(i);
    }
    popup_end_progress();
    return apply_amount(in, out, &s->amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps starfield_steps = {
    .command = u"starfield",
    .title = u"Starfield",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(starfield_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_starfield_defaults,
    .parse_keys = parse_starfield_keys,
    .process = process_starfield,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int starfield_colorline_id = 104;
// OK and Apply do not read it again: the stars are those its last change stored.
constexpr integer_field_row starfield_count_field[] = {
    {101, offsetof(starfield_settings, n_stars), u"Number of Stars: ", 2, 1000000},
};

// Stacks the count field, the radius slider and the colorline from top to bottom, and returns the
// total height used.
int create_starfield_controls(transformation_window *w, int x, int y, int *width)
{
    int h = create_integer_field_rows(w, x, y, width, starfield_count_field, std::size(starfield_count_field),
                                      u"9999999");
    h += create_schema_controls<starfield_keys>(w, x, y + h, width);
    *width = std::max(*width, 300);
    // The width was raised to at least 300 just before, so the colorline is created at the final
    // width.
    const int top = y + h + w->font.spacing;
    HWND line = create_colorline_control(x, top, *width, w->window, starfield_colorline_id, 1);
    RECT r{};
    // The control's height is read back from its window. The rectangle is in screen coordinates,
    // but only the difference between its edges is used.
    GetWindowRect(line, &r);
    set_colorline_in_control(line, &starfield_of(w->run.settings)->star_colors);
    return top - y + int(r.bottom - r.top);
}

void refresh_starfield_controls(transformation_window *w)
{
    show_integer_field_rows(w, starfield_count_field, std::size(starfield_count_field));
    show_schema_controls<starfield_keys>(w);
    if (HWND line = GetDlgItem(w->window, starfield_colorline_id))
        set_colorline_in_control(line, &starfield_of(w->run.settings)->star_colors);
}

// Each handler is tried in turn, and the first that takes the message ends the search.
bool starfield_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == colorline_changed_message && wparam == starfield_colorline_id)
    {
        // Copies the edited colorline into the settings, which is where process_starfield reads
        // it.
        get_colorline_from_control(GetDlgItem(w->window, starfield_colorline_id),
                                   &starfield_of(w->run.settings)->star_colors);
        return true;
    }
    if (take_integer_field_change(w, starfield_count_field, std::size(starfield_count_field), message, wparam,
                                  lparam))
        return true;
    return take_schema_message<starfield_keys>(w, message, wparam, lparam);
}

void close_starfield_pickers(transformation_window *w)
{
    close_colorline_pickers(GetDlgItem(w->window, starfield_colorline_id));
}

// The rows that follow the window's width.
constexpr int32_t starfield_wide_controls[] = {102, 103, starfield_colorline_id, 0};

// The settings line is written through this table but parsed through starfield_steps, so a new
// setting needs a change on both sides.
const transformation_window_steps starfield_window = {
    .steps = &starfield_steps,
    .class_name = u"starfield",
    .help_topic = 1620,
    .same_size = 1,
    .mask_count = 2,
    .fixed_height = 1,
    .create_controls = create_starfield_controls,
    .wide_controls = starfield_wide_controls,
    .refresh_controls = refresh_starfield_controls,
    .control_message = starfield_message,
    .close_own_masks = close_starfield_pickers,
    .write_line = write_starfield_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(starfield) = describe<starfield_window>(menu_starfield);
