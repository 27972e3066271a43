// Gaussian Blur: the two-pass blur of radius r (a triangular kernel of 4r + 1 taps per axis) of
// every channel or, for colour images, of the colour alone, then mixed in by the amount.
#include <cstddef>
#include <cstdint>

#include "controls/control_messages.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_entry_points.h"
#include "framework/working_input.h"
#include "image/blur_engine.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_keys.h"
#include "transformations/transformation_window.h"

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

// The slider reaches 256; a command line may ask for more, up to what the sums hold.
constexpr int_key gaussian_blur_keys[] = {
    {u"radius", offsetof(gaussian_blur_settings, radius), 0, blur_max_radius, 3},
    {u"what", offsetof(gaussian_blur_settings, what), blur_all_channels, blur_colour_only, blur_all_channels},
};

void set_gaussian_blur_defaults(void *settings)
{
    set_int_key_defaults(settings, gaussian_blur_keys);
}

bool parse_gaussian_blur_keys(void *settings, int count, const char16_t *const *tokens)
{
    parse_int_keys(settings, gaussian_blur_keys, count, tokens);
    return false;
}

int write_gaussian_blur_keys(const void *settings, char16_t *out, size_t size)
{
    return write_int_keys(settings, gaussian_blur_keys, out, size);
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t gaussian_blur_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                         pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48) |
                                         pixel_type_bit(pixel_type_float_gray) | pixel_type_bit(pixel_type_float_rgb);

uint8_t process_gaussian_blur(transformation_run *run)
{
    const auto *settings = static_cast<const gaussian_blur_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    if (settings->radius == 0 && in && in->type < 32 && (gaussian_blur_types & pixel_type_bit(in->type)))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    blur_strip_job job = {settings->radius, settings->what};
    return process_strips_with_amount(run, gaussian_blur_types, blur_strip_rows, &job);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps gaussian_blur_steps = {
    .command = u"gaussian_blur",
    .title = u"Gaussian Blur",
    .settings_version = 0,
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(gaussian_blur_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_gaussian_blur_defaults,
    .parse_keys = parse_gaussian_blur_keys,
    .process = process_gaussian_blur,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int radius_label_id = 102;
constexpr int radius_slider_id = 103;
constexpr int chrominance_item_id = 104;

gaussian_blur_settings *settings_of(transformation_window *w)
{
    return static_cast<gaussian_blur_settings *>(w->run.settings);
}

void show_radius(transformation_window *w)
{
    char16_t text[64];
    format_text(text, 64, u"Radius: %d", settings_of(w)->radius);
    SetWindowTextW(GetDlgItem(w->window, radius_label_id), text);
}

int create_gaussian_blur_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    static const char16_t *const widest[] = {u"Radius: 88888", nullptr};
    add_label_row(w, x, &y, width, u"Radius:", widest, radius_label_id);
    add_slider_row(w, x, &y, width, settings_of(w)->radius * slider_scale / slider_radius_max, radius_slider_id);
    show_radius(w);
    return y - top - w->font.spacing;
}

void refresh_gaussian_blur_controls(transformation_window *w)
{
    set_slider_values(GetDlgItem(w->window, radius_slider_id),
                      settings_of(w)->radius * slider_scale / slider_radius_max, -1);
    show_radius(w);
}

// Offered only where there is colour to blur apart from the brightness.
void extend_gaussian_blur_menu(transformation_window *w, HMENU menu)
{
    const pixel_buffer *in = w->run.working_input;
    if (!in || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48))
        return;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (settings_of(w)->what == blur_colour_only ? MF_CHECKED : 0u), chrominance_item_id,
                u"Blur chrominance only");
}

bool gaussian_blur_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_COMMAND && LOWORD(wparam) == chrominance_item_id)
    {
        settings_of(w)->what = settings_of(w)->what == blur_colour_only ? blur_all_channels : blur_colour_only;
        return true;
    }
    if ((message != slider_moved_message && message != slider_released_message) || wparam != radius_slider_id)
        return false;
    const int value = int16_t(lparam & 0xFFFF);
    settings_of(w)->radius = (value * slider_radius_max + slider_scale / 2) / slider_scale;
    show_radius(w);
    // Moving only shows the number; the blur follows when the thumb is let go.
    return message == slider_released_message;
}

const transformation_window_steps gaussian_blur_window = {
    .steps = &gaussian_blur_steps,
    .class_name = u"gaussian blur",
    .help_topic = 1030,
    .mask_count = 1,
    .has_auto_preview = 0,
    .keys_before_amount = 1,
    .in_window_preview = 1,
    .write_keys = write_gaussian_blur_keys,
    .create_controls = create_gaussian_blur_controls,
    .refresh_controls = refresh_gaussian_blur_controls,
    .extend_settings_menu = extend_gaussian_blur_menu,
    .control_message = gaussian_blur_control_message,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

uint8_t run_gaussian_blur(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&gaussian_blur_steps, input, output, count, tokens);
}

uint8_t open_gaussian_blur(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&gaussian_blur_window, img, count, tokens);
}
