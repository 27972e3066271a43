// Color Wheel: the three faces of the RGB cube with one channel full, seen along the gray axis
// from white: a hexagon with white at the centre and red at the top corner, on a background.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/transformation_menu_ids.h"
#include "image/output_buffers.h"
#include "image/pixel_color.h"
#include "image/strip_runner.h"
#include "transformations/control_rows.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct color_wheel_settings
{
    amount_settings amount; // unused: no amount
    int32_t width;          // the image is width + 64 high
    // Red, green, blue, each 0..255, also when the output has 16 bits.
    int32_t bgcolor[3];
    int32_t out16;
};

// ---- settings text ---------------------------------------------------------------------------

constexpr setting_key color_wheel_keys[] = {
    {.name = u"width", .offset = offsetof(color_wheel_settings, width), .min = 32, .max = 10000, .fallback = 1024},
    {.name = u"bgcolor", .kind = key_kind::color, .offset = offsetof(color_wheel_settings, bgcolor)},
    {.name = u"out16", .kind = key_kind::choice, .offset = offsetof(color_wheel_settings, out16), .max = 1},
};

// A width outside 32..10000 is held to it.
bool parse_color_wheel_keys(void *settings, int count, const char16_t *const *tokens)
{
    color_wheel_settings *s = static_cast<color_wheel_settings *>(settings);
    int width = s->width;
    get_int_arg(count, tokens, u"width", &width);
    // The lower limit also keeps width - 1, by which color_wheel_rows divides, well above 0. A
    // width of 20 becomes 32 and 20000 becomes 10000.
    s->width = std::clamp(width, 32, 10000);
    get_color_arg(count, tokens, u"bgcolor", &s->bgcolor[0], &s->bgcolor[1], &s->bgcolor[2]);
    get_int_arg(count, tokens, u"out16", &s->out16);
    // Any nonzero value becomes 1, the form that color_wheel_message compares with and the written
    // line repeats.
    s->out16 = s->out16 != 0;
    return false;
}

// The colour is packed with red in the lowest byte, so red is written as ff. With integers alone
// there is no decimal sign to guard, hence no number format calls.
int write_color_wheel_line(const transformation_window *w, char16_t *out, size_t size)
{
    const color_wheel_settings *s = static_cast<const color_wheel_settings *>(w->run.settings);
    return format_text_c(out, size, u"color_wheel 0 width %d bgcolor %x out16 %d", s->width,
                         s->bgcolor[0] | s->bgcolor[1] << 8 | s->bgcolor[2] << 16, s->out16);
}

// ---- process ---------------------------------------------------------------------------------

// The wheel colour at (x, y) of -1..1, channels 0..1; false outside the hexagon.
bool color_wheel_colour(double x, double y, double *r, double *g, double *b)
{
    // The hexagon has corners at (0, 1), (0, -1) and x = root3 / 2 or -root3 / 2 with y = 1/2 or
    // -1/2. Its slanted edges are y = 1 - s and y = s - 1: at the side corners s is 1/2, which
    // gives those heights.
    const double root3 = std::sqrt(3.0), s = std::fabs(x) / root3;
    if (std::fabs(x) > root3 / 2 || y > 1 - s || y < s - 1)
        return false;
    // Above y = s red is full, to the right below it green, to the left blue. At (0, 1) this gives
    // pure red, at (root3 / 2, -1/2) pure green. Neighbouring faces agree on their border: for y =
    // s and x > 0 both give red 1, green 1 and blue 1 - 2 * s. The last case is the border of the
    // green and blue faces.
    if (y > s)
        *r = 1, *g = 1 - y + x / root3, *b = 1 - y - x / root3;
    else if (x > 0)
        *g = 1, *b = 1 - 2 * x / root3, *r = 1 - x / root3 + y;
    else if (x < 0)
        *b = 1, *g = 1 - 2 * std::fabs(x) / root3, *r = 1 - std::fabs(x) / root3 + y;
    else
        *g = *b = 1, *r = 1 + y;
    return true;
}

template<typename T>
uint8_t color_wheel_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                         int32_t last, void *data)
{
    const color_wheel_settings *s = static_cast<const color_wheel_settings *>(data);
    constexpr int top = sizeof(T) == 1 ? 255 : 65535;
    // 257 stretches 8 bits exactly over 16: 255 * 257 = 65535 and 128 * 257 = 32896.
    constexpr int scale = sizeof(T) == 1 ? 1 : 257;
    // Already in the blue, green, red order of the pixels.
    const T bg[3] = {T(s->bgcolor[2] * scale), T(s->bgcolor[1] * scale), T(s->bgcolor[0] * scale)};
    const int32_t width = output->width;
    // Kept as a double so that the divisions below are not cut to integers. Using width - 1 puts
    // the first pixel at exactly -1 and the last at 1.
    const double span = width - 1;
    for (int32_t row = first; row <= last; row++)
    {
        T *p = reinterpret_cast<T *>(output->rows[row]);
        for (int32_t j = 0; j < width; j++, p += 3)
        {
            double r, g, b;
            // The wheel takes rows 32 to width + 31, which map to y = -1..1, and leaves 32
            // background rows at either end. Across, the hexagon stops at |x| = 0.866, so a wheel
            // 1024 wide has about 68 background columns on each side.
            if (row < 32 || row > width + 31 || !color_wheel_colour(2 * j / span - 1, 2 * (row - 32) / span - 1, &r, &g, &b))
            {
                p[0] = bg[0], p[1] = bg[1], p[2] = bg[2];
                continue;
            }
            // 0.25 becomes 64 in 8 bits and 16384 in 16. Clamping keeps a rounding error at a
            // face's edge from wrapping round in the narrow type.
            p[0] = T(std::clamp(round_to_int(b * top), 0, top));
            p[1] = T(std::clamp(round_to_int(g * top), 0, top));
            p[2] = T(std::clamp(round_to_int(r * top), 0, top));
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t process_color_wheel(transformation_run *run)
{
    color_wheel_settings *s = static_cast<color_wheel_settings *>(run->settings);
    // The output is RGB even with a gray background, so the colour profile is always the one asked
    // for.
    const profile_view profile = get_working_profile(true);
    // Every pixel is the wheel's or the background's.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, s->out16 ? pixel_type_rgb48 : pixel_type_rgb24,
                                                      s->width, s->width + 64, 300, profile.bytes,
                                                      profile.bytes ? profile.size : 0, nullptr))
        return 1;
    // The sample type must follow the same out16 test as the pixel type allocated above, or the
    // rows would be written with the wrong step.
    return run_strips(s->out16 ? color_wheel_rows<uint16_t> : color_wheel_rows<uint8_t>, u"Color Wheel", nullptr,
                      run->output, s, 1)
               ? 1
               : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps color_wheel_steps = {
    .command = u"color_wheel",
    .title = u"Color Wheel",
    .settings_size = sizeof(color_wheel_settings),
    .set_defaults = set_schema_defaults<color_wheel_keys>,
    .parse_keys = parse_color_wheel_keys,
    .process = process_color_wheel,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int color_wheel_swatch_id = 101, color_wheel_depth_bar_id = 102;
// The same limits as in parse_color_wheel_keys; process_color_wheel does not check the width
// again.
constexpr integer_field_row color_wheel_fields[] = {
    {100, offsetof(color_wheel_settings, width), u"Image Width: ", 32, 10000},
};

color_wheel_settings *color_wheel_of(transformation_window *w)
{
    return static_cast<color_wheel_settings *>(w->run.settings);
}

// The depth bar right of the button row; the typed width and the background swatch under it.
int create_color_wheel_controls(transformation_window *w, int x, int y, int *width)
{
    const color_wheel_settings *s = color_wheel_of(w);
    // The position in these lists is the value of out16: 0 for 8 bits, 1 for 16.
    const char16_t *const bitmaps[] = {u"8.bmp", u"16.bmp"};
    const char16_t *const tips[] = {u"Output 8-bit image", u"Output 16-bit image"};
    HWND bar = create_image_bar(get_button_row_end(w), w->font.spacing, image_bar_radio, w->font.button_size, 2, 1,
                                bitmaps, tips, w->window, color_wheel_depth_bar_id);
    *width = std::max(*width, get_control_right(w->window, bar) - x);
    // Starts at y itself, not below the bar, because the bar stands beside the buttons and takes
    // no height here.
    int top = y;
    top += create_integer_field_rows(w, x, top, width, color_wheel_fields, std::size(color_wheel_fields), u"99999");
    HWND swatch = create_color_swatch(x, top, w->window, u"Background Color:", u"Background Color", s->bgcolor[0],
                                      s->bgcolor[1], s->bgcolor[2], color_wheel_swatch_id, 1, 0);
    RECT r{};
    GetWindowRect(swatch, &r);
    *width = std::max(*width, int(r.right - r.left));
    return top - y + int(r.bottom - r.top);
}

// Sets the depth bar, the width field and the swatch from the settings, so it serves after any
// change made outside the controls.
void refresh_color_wheel_controls(transformation_window *w)
{
    const color_wheel_settings *s = color_wheel_of(w);
    select_image_bar_button(GetDlgItem(w->window, color_wheel_depth_bar_id), s->out16 ? 1 : 0);
    show_integer_field_rows(w, color_wheel_fields, std::size(color_wheel_fields));
    set_color_swatch_rgb(GetDlgItem(w->window, color_wheel_swatch_id), s->bgcolor[0], s->bgcolor[1], s->bgcolor[2]);
}

bool color_wheel_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    color_wheel_settings *s = color_wheel_of(w);
    if (message == color_changed_message && wparam == color_wheel_swatch_id)
    {
        s->bgcolor[0] = int(lparam & 255), s->bgcolor[1] = int((lparam >> 8) & 255);
        s->bgcolor[2] = int((lparam >> 16) & 255);
        return true;
    }
    // A press tells the button; its release comes as -1 - button.
    if (message == image_bar_click_message && wparam == color_wheel_depth_bar_id && lparam >= 0)
    {
        // Without the test for lparam >= 0, releasing the 16-bit button would arrive here as -2
        // and set the depth back to 8 bits.
        const int32_t out16 = lparam == 1 ? 1 : 0;
        const bool changed = out16 != s->out16;
        s->out16 = out16;
        // Pressing the button that is already chosen reports no change.
        return changed;
    }
    return take_integer_field_change(w, color_wheel_fields, std::size(color_wheel_fields), message, wparam, lparam);
}

// OK and Apply take a width still being typed.
bool color_wheel_before_confirm(transformation_window *w)
{
    // The depth and the background need no fetching, since color_wheel_message stores them at
    // once.
    fetch_integer_field_rows(w, color_wheel_fields, std::size(color_wheel_fields));
    return false;
}

// The output size comes from the width setting alone, so same_size is 0. There is no resolution
// field, and so no window_message step: the image is made at a fixed 300.
const transformation_window_steps color_wheel_window = {
    .steps = &color_wheel_steps,
    .class_name = u"color wheel",
    .settings_extension = u".colorwheel",
    .help_topic = 1450,
    .same_size = 0,
    .has_auto_preview = 0,
    .has_display_mode = 0,
    .before_and_after = 0,
    .has_amount = 0,
    .fixed_size = 1,
    .top_level = 1,
    .create_controls = create_color_wheel_controls,
    .refresh_controls = refresh_color_wheel_controls,
    .control_message = color_wheel_message,
    .before_confirm = color_wheel_before_confirm,
    .write_line = write_color_wheel_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(color_wheel) = describe<color_wheel_window>(menu_color_wheel);
