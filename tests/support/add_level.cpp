// Add Level: adds its strength to every sample, under the amount and its mask.
#include "tests/support/add_level.h"

#include "controls/control_messages.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "platform/win/win.h"

// Adds a constant to the samples of an 8-bit gray image and offers this both as a command and as a
// window with a label and a slider. The two constant tables near the end hand the callbacks to the
// common transformation code, and the callbacks cast its untyped settings pointer back to their
// own struct. The strength comes from the defaults, the parsed keys or the slider, and the row
// routine reads it through a pointer into those same settings.
int add_level_process_count = 0;

namespace
{

// ---- settings ----

struct add_level_settings
{
    amount_settings amount;
    int32_t strength;
};

constexpr int32_t default_strength = 20;

add_level_settings *settings_of(const transformation_window *w)
{
    return (add_level_settings *)w->run.settings;
}

void set_add_level_defaults(void *settings)
{
    ((add_level_settings *)settings)->strength = default_strength;
}

bool parse_add_level_keys(void *settings, int count, const char16_t *const *tokens)
{
    int value = default_strength;
    // The range is tested only when get_int_arg returns false; otherwise value is stored as it
    // stands. A strength of 101 returns true before the store, so the settings keep what they
    // held.
    if (!get_int_arg(count, tokens, u"strength", &value) && (value < 0 || value > 100))
        return true;
    ((add_level_settings *)settings)->strength = value;
    return false;
}

int write_add_level_keys(const void *settings, char16_t *out, size_t size)
{
    // The word must stay the one parse_add_level_keys looks up, or written keys would not be read
    // back.
    return format_text_c(out, size, u" strength %d", ((const add_level_settings *)settings)->strength);
}

// ---- rows ----

uint8_t add_level_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                       int32_t last, void *data)
{
    const int add = *(const int32_t *)data;
    // Both ends are included: last is a row to process, not one past the end.
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = input->rows[y];
        uint8_t *out = output->rows[y];
        for (int32_t x = 0; x < input->width; x++)
        {
            const int v = in[x] + add;
            // Only the top is clamped, since the parser admits no negative strength: 250 + 20 =
            // 270 becomes 255, where a bare cast would wrap to 14.
            out[x] = (uint8_t)(v > 255 ? 255 : v);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t process_add_level(transformation_run *run)
{
    add_level_process_count++;
    // The rows take one byte as one sample, hence the gray 8-bit type alone. The pointer leads
    // into the run's settings, which must stay in place until the strips are done.
    return process_strips_with_amount(run, pixel_type_bit(pixel_type_gray8), add_level_rows,
                                      &((add_level_settings *)run->settings)->strength);
}

// ---- window ----

void label_strength(transformation_window *w, int32_t strength)
{
    char16_t text[40];
    format_text_c(text, 40, u"Strength: %d", strength);
    SetWindowTextW(GetDlgItem(w->window, add_level_label_id), text);
}

int create_add_level_controls(transformation_window *w, int x, int y, int *width)
{
    const ui_font &font = w->font;
    *width = 16 * font.button_size;
    HWND label = CreateWindowExW(0, u"static", u"", WS_CHILD | WS_VISIBLE, x, y, *width, font.text_height, w->window,
                                 (HMENU)(intptr_t)add_level_label_id, nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, (WPARAM)font.font, 0);
    create_slider(x, y + font.text_height, *width, w->window, add_level_slider_id);
    label_strength(w, settings_of(w)->strength);
    // Strength 20 becomes position 20 * 10008 / 100 = 2001, the fraction dropped.
    set_slider_values(GetDlgItem(w->window, add_level_slider_id), settings_of(w)->strength * 10008 / 100, -1);
    return font.text_height + font.line_height;
}

void refresh_add_level_controls(transformation_window *w)
{
    label_strength(w, settings_of(w)->strength);
    set_slider_values(GetDlgItem(w->window, add_level_slider_id), settings_of(w)->strength * 10008 / 100, -1);
}

bool add_level_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if ((message != slider_released_message && message != slider_moved_message) || wparam != add_level_slider_id)
        return false;
    // Adding half the divisor rounds to the nearest, which makes up for that dropped fraction:
    // (2001 * 100 + 5004) / 10008 gives 20 again.
    const int value = ((int16_t)(lparam & 0xFFFF) * 100 + 5004) / 10008;
    label_strength(w, value);
    // While the slider moves only the label follows. The strength is stored, and true returned, on
    // a release at a new value.
    if (message == slider_moved_message || value == settings_of(w)->strength)
        return false;
    settings_of(w)->strength = value;
    return true;
}

} // namespace

const transformation_steps add_level_steps = {
    .command = u"add_level",
    .title = u"Add Level",
    .amount_enabled = 1,
    .settings_size = sizeof(add_level_settings),
    .set_defaults = set_add_level_defaults,
    .parse_keys = parse_add_level_keys,
    .process = process_add_level,
};

const transformation_window_steps add_level_window = {
    .steps = &add_level_steps,
    .class_name = u"add level",
    .help_topic = 1,
    .write_keys = write_add_level_keys,
    .create_controls = create_add_level_controls,
    .refresh_controls = refresh_add_level_controls,
    .control_message = add_level_control_message,
};

// ---- entries ----

uint8_t run_add_level(image *input, image *output, int count, char16_t **args)
{
    return run_transformation(&add_level_steps, input, output, count, args);
}

uint8_t open_add_level(image *img, int count, char16_t **args)
{
    return open_transformation_window(&add_level_window, img, count, args);
}
