// Gaussian Blur: the two-pass blur of radius r (a triangular kernel of 4r + 1 taps per axis) of
// every channel or, for colour images, of the colour alone, then mixed in by the amount.
#include <cstddef>
#include <cstdint>

#include "controls/slider.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/blur_engine.h"
#include "platform/win/win.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct gaussian_blur_settings
{
    amount_settings amount;
    int32_t radius;
    int32_t what; // the engine's mode: 0 every channel, 1 the colour only
};

constexpr int32_t slider_radius_max = 256;

// ---- settings text ---------------------------------------------------------------------------

int gaussian_radius_to_slider(double radius)
{
    // Multiplies before the integer division, since dividing first would give 0 for a radius below
    // 256. Radius 128 lands at half the scale and 256 at its end; a larger radius from the command
    // line gives a position past the end.
    return int(radius) * slider_scale / slider_radius_max;
}

double gaussian_radius_from_slider(int position)
{
    // Adding half the scale rounds to the nearest radius, which makes up for the truncation in
    // gaussian_radius_to_slider. On a scale of 1000, for example, radius 3 would become position
    // 11, and (11 * 256 + 500) / 1000 gives 3 again, where plain truncation would give 2.
    return (position * slider_radius_max + slider_scale / 2) / slider_scale;
}

// The slider reaches 256; a command line may ask for more, up to what the sums hold.  The
// colour-only choice is an item of the Settings menu.
constexpr setting_key gaussian_blur_keys[] = {
    {.name = u"radius", .offset = offsetof(gaussian_blur_settings, radius), .max = blur_max_radius, .fallback = 3,
     .control = key_control::slider, .control_id = 103, .label = u"Radius: %d", .widest = u"Radius: 88888",
     .to_slider = gaussian_radius_to_slider, .from_slider = gaussian_radius_from_slider},
    {.name = u"what", .offset = offsetof(gaussian_blur_settings, what), .min = blur_all_channels,
     .max = blur_colour_only, .fallback = blur_all_channels},
};

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t gaussian_blur_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                         pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48) |
                                         pixel_type_bit(pixel_type_float_gray) | pixel_type_bit(pixel_type_float_rgb);

uint8_t process_gaussian_blur(transformation_run *run)
{
    const auto *settings = static_cast<const gaussian_blur_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    // Radius 0 changes nothing whatever the amount, so the input is copied without running the
    // engine. The type is held below 32 before its bit is looked up in the 32-bit mask. A null
    // input or an unlisted type skips this shortcut and goes on to the strip run, which receives
    // the same mask.
    if (settings->radius == 0 && in && in->type < 32 && (gaussian_blur_types & pixel_type_bit(in->type)))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // The job is a local passed by address, so it serves only while the call below runs.
    blur_strip_job job = {settings->radius, settings->what};
    return process_strips_with_amount(run, gaussian_blur_types, blur_strip_rows, &job);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps gaussian_blur_steps = {
    .command = u"gaussian_blur",
    .title = u"Gaussian Blur",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(gaussian_blur_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<gaussian_blur_keys>,
    .parse_keys = parse_schema_keys<gaussian_blur_keys>,
    .process = process_gaussian_blur,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int chrominance_item_id = 104;

gaussian_blur_settings *gaussian_blur_settings_of(transformation_window *w)
{
    // The cast holds because gaussian_blur_steps gives sizeof(gaussian_blur_settings) as the size
    // of the settings block.
    return static_cast<gaussian_blur_settings *>(w->run.settings);
}

// Offered only where there is colour to blur apart from the brightness.
void extend_gaussian_blur_menu(transformation_window *w, HMENU menu)
{
    const pixel_buffer *in = w->run.working_input;
    // Without an input there is no type to judge by, so neither the separator nor the item is
    // added.
    if (!in || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48))
        return;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // The tick is read from the settings as the item is added, so it shows the choice in force at
    // that moment.
    AppendMenuW(menu, MF_STRING | (gaussian_blur_settings_of(w)->what == blur_colour_only ? MF_CHECKED : 0u),
                chrominance_item_id, u"Blur chrominance only");
}

bool gaussian_blur_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The low word of a WM_COMMAND wparam is the item id; the high word tells menus, accelerators
    // and control notifications apart and is ignored here. The id must stay distinct from the
    // radius slider's 103.
    if (message == WM_COMMAND && LOWORD(wparam) == chrominance_item_id)
    {
        // Flips between the two modes. The true returned below reports that a setting changed.
        gaussian_blur_settings_of(w)->what = gaussian_blur_settings_of(w)->what == blur_colour_only ? blur_all_channels
            : blur_colour_only;
        return true;
    }
    return take_schema_message<gaussian_blur_keys>(w, message, wparam, lparam);
}

// The key for what has no control of its own, so the menu function and the message function here
// stand in for one, while the schema functions serve the radius slider.
const transformation_window_steps gaussian_blur_window = {
    .steps = &gaussian_blur_steps,
    .class_name = u"gaussian blur",
    .help_topic = 1030,
    .mask_count = 1,
    .has_auto_preview = 0,
    .keys_before_amount = 1,
    .in_window_preview = 1,
    .write_keys = write_schema_keys<gaussian_blur_keys>,
    .create_controls = create_schema_controls<gaussian_blur_keys>,
    .refresh_controls = show_schema_controls<gaussian_blur_keys>,
    .extend_settings_menu = extend_gaussian_blur_menu,
    .control_message = gaussian_blur_control_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(gaussian_blur) = describe<gaussian_blur_window>(menu_gaussian_blur);
