// Gamma Test: alternating black and white lines around a square of the gray that is half of
// full light at the chosen gamma; seen at 1:1 the square matches the lines at the display's gamma.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/transformation_menu_ids.h"
#include "image/pixel_color.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct gamma_test_settings
{
    amount_settings amount; // unused: no amount
    double gamma;           // 1..3
};

// ---- settings text ---------------------------------------------------------------------------

int gamma_to_slider(double gamma)
{
    // Gamma 1 gives position 0 and gamma 3 gives 10008, so one step is about 0.0002. The default 1
    // / 0.45 gives 1.2222 * 0.5 * 10008 = 6116.
    return round_to_int((gamma - 1) * 0.5 * 10008);
}

// Inverse of gamma_to_slider, so both must keep the same 10008. Position 6116 gives 12232 / 10008
// + 1 = 2.2222, which is the default again.
double gamma_from_slider(int position)
{
    return position * 2.0 / 10008 + 1;
}

// This table supplies the defaults and the slider of the window. Its limits 1 and 3 also stand in
// parse_gamma_test_keys and in the two slider functions, so a new range has to be set in all of
// them.
constexpr setting_key gamma_test_keys[] = {
    {.name = u"gamma", .kind = key_kind::real, .offset = offsetof(gamma_test_settings, gamma), .min = 1, .max = 3,
     .fallback = 1 / 0.45, .control = key_control::slider, .control_id = 101, .label = u"Gamma: %3zf",
     .widest = u"Gamma: 2.222", .format = u"%5zf", .to_slider = gamma_to_slider, .from_slider = gamma_from_slider},
};

// A gamma outside 1..3 is held to it.
bool parse_gamma_test_keys(void *settings, int count, const char16_t *const *tokens)
{
    gamma_test_settings *s = static_cast<gamma_test_settings *>(settings);
    double gamma = s->gamma;
    // A missing or unreadable value leaves the setting alone. The finite test is needed because
    // NaN fails both comparisons and would be stored as it is; 5 becomes 3 and 0.2 becomes 1.
    if (!get_double_arg(count, tokens, u"gamma", &gamma) && std::isfinite(gamma))
        s->gamma = gamma < 1 ? 1 : gamma > 3 ? 3 : gamma;
    return false;
}

// Writes the same gamma key that parse_gamma_test_keys reads, so the line can be parsed back into
// these settings.
int write_gamma_test_line(const transformation_window *w, char16_t *out, size_t size)
{
    const gamma_test_settings *s = static_cast<const gamma_test_settings *>(w->run.settings);
    begin_c_number_format();
    const int n = format_text_c(out, size, u"gamma_test 0 gamma %5zf", s->gamma);
    end_c_number_format();
    return n;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_gamma_test(transformation_run *run)
{
    const gamma_test_settings *s = static_cast<const gamma_test_settings *>(run->settings);
    const profile_view profile = get_working_profile(false);
    pixel_buffer *out = run->output;
    // A nonzero result ends the run before a row is touched. Without profile bytes the size is
    // passed as 0.
    if (alloc_pixel_buffer_with_profile(out, pixel_type_gray8, 512, 512, 100, profile.bytes,
                                        profile.bytes ? profile.size : 0, nullptr))
        return 1;
    // A gray v shows (v / 255) ^ gamma of full light, and solving that for one half gives this
    // formula. At gamma 2.2222 it is 0.5 ^ 0.45 = 0.732, times 255 = 186.7, so 187; at gamma 3 it
    // is 202.
    const int square = round_to_int(std::pow(0.5, 1 / s->gamma) * 255);
    for (int32_t y = 0; y < 512; y++)
    {
        // Even rows are black and odd rows white, so each pair averages to half light. One byte is
        // one pixel, hence 512 bytes a row.
        std::memset(out->rows[y], y % 2 ? 255 : 0, 512);
        // The square covers rows and columns 128 to 383, centered in the 512. It overwrites the
        // lines, so it has to come after the row fill.
        if (y >= 128 && y < 384)
            std::memset(out->rows[y] + 128, square, 256);
    }
    return 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps gamma_test_steps = {
    .command = u"gamma_test",
    .title = u"Gamma Test",
    .settings_size = sizeof(gamma_test_settings),
    .set_defaults = set_schema_defaults<gamma_test_keys>,
    .parse_keys = parse_gamma_test_keys,
    .process = process_gamma_test,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps gamma_test_window = {
    .steps = &gamma_test_steps,
    .class_name = u"gamma test",
    .help_topic = 1450,
    .same_size = 0,
    .has_auto_preview = 0,
    .has_display_mode = 0,
    .before_and_after = 0,
    .has_amount = 0,
    .fixed_height = 1,
    .top_level = 1,
    .create_controls = create_schema_controls<gamma_test_keys>,
    .wide_controls = slider_row_ids<gamma_test_keys>.data(),
    .refresh_controls = show_schema_controls<gamma_test_keys>,
    .control_message = take_schema_message<gamma_test_keys>,
    .write_line = write_gamma_test_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(gamma_test) = describe<gamma_test_window>(menu_gamma_test);
