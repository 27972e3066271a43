// RGB Cube: every entry of an identity colour lookup table of n levels in a 16-bit RGB image,
// as three ramps or as the whole cube in one strip.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/transformation_menu_ids.h"
#include "image/pixel_color.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct rgb_cube_settings
{
    amount_settings amount; // unused: no amount
    int32_t d;              // 0 ramps, 1 cube
    int32_t n;              // levels per channel, 2..256
};

// ---- settings text ---------------------------------------------------------------------------

constexpr setting_key rgb_cube_keys[] = {
    {.name = u"d", .kind = key_kind::choice, .offset = offsetof(rgb_cube_settings, d), .max = 1, .fallback = 1,
     .control = key_control::popup, .control_id = 100, .label = u"Type:\0001-Dimensional\0003-Dimensional\0\u0001"},
    {.name = u"n", .offset = offsetof(rgb_cube_settings, n), .min = 2, .max = 256, .fallback = 32},
};

// "n 1" stands for ramps of 256 levels; other sizes are held to 2..256.
bool parse_rgb_cube_keys(void *settings, int count, const char16_t *const *tokens)
{
    rgb_cube_settings *s = static_cast<rgb_cube_settings *>(settings);
    // Starts from the current setting, so a line without the key keeps its size.
    int n = s->n;
    get_int_arg(count, tokens, u"n", &n);
    // A line without d means the cube, unless n is 1. The explicit d is read last and wins: "n 1"
    // gives ramps of 256 levels, but "n 1 d 1" gives a cube of 256.
    s->d = 1;
    if (n == 1)
        n = 256, s->d = 0;
    s->n = std::clamp(n, 2, 256);
    get_int_arg(count, tokens, u"d", &s->d);
    // Any non-zero value counts as the cube, so d is held to 0 or 1.
    s->d = s->d != 0;
    return false;
}

// Writes both keys, so that parsing the line again does not depend on the defaults for d. A cube
// of 32 levels gives "rgb_cube 0 d 1 n 32".
int write_rgb_cube_line(const transformation_window *w, char16_t *out, size_t size)
{
    const rgb_cube_settings *s = static_cast<const rgb_cube_settings *>(w->run.settings);
    return format_text_c(out, size, u"rgb_cube 0 d %d n %d", s->d, s->n);
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_rgb_cube(transformation_run *run)
{
    const rgb_cube_settings *s = static_cast<const rgb_cube_settings *>(run->settings);
    // Clamped here too, whatever the settings hold: more than 256 levels would overrun the table,
    // and fewer than 2 would make the divisor n - 1 zero.
    const int n = std::clamp(s->n, 2, 256);
    uint16_t level[256];
    // Spreads the levels evenly with both ends exact: n = 2 gives 0 and 65535, n = 256 gives steps
    // of 257, and with n = 32 level 1 is 2114.
    for (int i = 0; i < n; i++)
        level[i] = uint16_t(round_to_int(i * 65535.0 / (n - 1)));
    const profile_view profile = get_working_profile(true);
    pixel_buffer *out = run->output;
    // The cube is n blocks of n columns side by side, n rows high, so n = 32 gives 1024 x 32 and n
    // = 256 gives 65536 x 256. Ramps need n x 3.
    if (alloc_pixel_buffer_with_profile(out, pixel_type_rgb48, s->d ? n * n : n, s->d ? n : 3, 100, profile.bytes,
                                        profile.bytes ? profile.size : 0, nullptr))
        return 1;
    for (int32_t y = 0; y < out->height; y++)
    {
        uint16_t *p = reinterpret_cast<uint16_t *>(out->rows[y]);
        // In the cube the row sets red, the block of n columns sets green and the column inside
        // the block sets blue. With n = 32, row 5 and column 70 hold red level 5, green level 2
        // and blue level 6. Read row by row, blue thus changes fastest and red slowest. Ramps use
        // one channel a row, from the top blue, green and red, with the other two at zero.
        for (int32_t c = 0; c < out->width; c++, p += 3)
            if (s->d)
                p[0] = level[y], p[1] = level[c / n], p[2] = level[c % n];
            else
                p[0] = y == 2 ? level[c] : 0, p[1] = y == 1 ? level[c] : 0, p[2] = y == 0 ? level[c] : 0;
    }
    return 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps rgb_cube_steps = {
    .command = u"rgb_cube",
    .title = u"RGB Cube",
    .settings_size = sizeof(rgb_cube_settings),
    .set_defaults = set_schema_defaults<rgb_cube_keys>,
    .parse_keys = parse_rgb_cube_keys,
    .process = process_rgb_cube,
};

// ---- window ----------------------------------------------------------------------------------

constexpr integer_field_row rgb_cube_fields[] = {
    {101, offsetof(rgb_cube_settings, n), u"Lookup Table Size:", 2, 256},
};

// Returns the height used. The key row moves yy on by itself, while the integer rows return their
// height, which is added here. Only the type has a control in the key table; the size gets its
// field from rgb_cube_fields.
int create_rgb_cube_controls(transformation_window *w, int x, int y, int *width)
{
    int yy = y;
    add_key_row(w, x, &yy, width, rgb_cube_keys[0]);
    yy += create_integer_field_rows(w, x, yy, width, rgb_cube_fields, std::size(rgb_cube_fields), u"99999");
    return yy - y;
}

void refresh_rgb_cube_controls(transformation_window *w)
{
    // Two calls, because the type is shown through the key table and the size through the field
    // table.
    show_schema_controls<rgb_cube_keys>(w);
    show_integer_field_rows(w, rgb_cube_fields, std::size(rgb_cube_fields));
}

bool rgb_cube_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The size field is asked first, and the key table sees only messages that the field did not
    // take.
    return take_integer_field_change(w, rgb_cube_fields, std::size(rgb_cube_fields), message, wparam, lparam) ||
           take_schema_message<rgb_cube_keys>(w, message, wparam, lparam);
}

// OK and Apply take a size still being typed.
bool rgb_cube_before_confirm(transformation_window *w)
{
    fetch_integer_field_rows(w, rgb_cube_fields, std::size(rgb_cube_fields));
    return false;
}

// The process step reads no source image and takes the output size from the type and level count
// alone, which fits a top-level image and the zero in same_size.
const transformation_window_steps rgb_cube_window = {
    .steps = &rgb_cube_steps,
    .class_name = u"RGB Cube",
    .settings_extension = u".rgbcube",
    .help_topic = 1450,
    .same_size = 0,
    .has_auto_preview = 0,
    .has_display_mode = 0,
    .before_and_after = 0,
    .has_amount = 0,
    .fixed_size = 1,
    .top_level = 1,
    .create_controls = create_rgb_cube_controls,
    .refresh_controls = refresh_rgb_cube_controls,
    .control_message = rgb_cube_message,
    .before_confirm = rgb_cube_before_confirm,
    .write_line = write_rgb_cube_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(rgb_cube) = describe<rgb_cube_window>(menu_rgb_cube);
