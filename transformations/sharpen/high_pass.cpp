// High Pass: the fine detail alone.  Every sample becomes its difference from the tent-blurred
// image, shifted to the mid level, so flat areas turn a uniform middle gray.  The window
// previews a crop beside its controls.
#include <cstddef>
#include <cstdint>

#include "controls/control_messages.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/output_buffers.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "image/blur_engine.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct high_pass_settings
{
    // An amount of -1 makes process_high_pass return the filtered rows without a blend.
    amount_settings amount;
    int32_t radius;
};

// Bounds what the slider can set, not what a settings line may hold; process_high_pass checks the
// radius against blur_max_radius instead.
constexpr int32_t high_pass_slider_radius_max = 256;

// ---- settings text ---------------------------------------------------------------------------

// Any radius is read as it stands; the process routine refuses one it cannot blur.
constexpr setting_key high_pass_keys[] = {
    {.name = u"radius", .offset = offsetof(high_pass_settings, radius), .min = -2147483647.0, .max = 2147483647.0,
     .fallback = 3},
};

// ---- row kernel ------------------------------------------------------------------------------

template<typename T>
void high_pass_band(const pixel_buffer *input, pixel_buffer *output, int32_t first, int32_t last, int samples)
{
    // The value that a zero difference maps to, half of the sample range: 128 of 256 levels or
    // 32768 of 65536.
    constexpr int mid = sizeof(T) == 1 ? 128 : 32768;
    constexpr int top = sizeof(T) == 1 ? 255 : 65535;
    for (int32_t y = first; y <= last; y++)
    {
        const T *in = reinterpret_cast<const T *>(input->rows[y]);
        T *out = reinterpret_cast<T *>(output->rows[y]);
        for (int i = 0; i < samples; i++)
        {
            // out[i] still holds the blurred sample here, so it has to be read before it is
            // overwritten. In 8 bits, 200 over a blur of 180 gives 148, while 10 over a blur of
            // 250 gives -112 and is stored as 0. The sum is formed in int so that it can leave the
            // range before the clamp.
            const int v = int(in[i]) - int(out[i]) + mid;
            out[i] = T(v < 0 ? 0 : v > top ? top : v);
        }
    }
}

// The band is blurred into its own output rows (the blur counts the rows and answers a cancel),
// then each row becomes the input less its blur.
uint8_t high_pass_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                       int32_t last, void *data)
{
    // data is the blur_strip_job from process_high_pass, handed on unchanged. A nonzero answer
    // must end the band here, since the output rows may not hold a complete blur to subtract. The
    // input has to be a separate buffer, because its samples are needed again after the output is
    // written.
    if (uint8_t stop = blur_strip_rows(progress, input, output, first, last, data))
        return stop;
    const int channels = input->type == pixel_type_rgb24 || input->type == pixel_type_rgb48 ? 3 : 1;
    // The else branch takes whatever is not 8-bit as 16-bit, which holds because process_high_pass
    // has refused types outside high_pass_types.
    if (input->type == pixel_type_gray8 || input->type == pixel_type_rgb24)
        high_pass_band<uint8_t>(input, output, first, last, channels * input->width);
    else
        high_pass_band<uint16_t>(input, output, first, last, channels * input->width);
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t high_pass_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                     pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

// Refuses unsuitable input first, settles the cases that need no filtering with a plain copy, then
// filters into run->output and blends there. A nonzero result means failure or a stop.
uint8_t process_high_pass(transformation_run *run)
{
    const auto *s = static_cast<const high_pass_settings *>(run->settings);
    if (refuse_input_type(run, high_pass_types))
        return 1;
    if (s->radius < 0 || s->radius > blur_max_radius)
    {
        format_text(run->img->error_text, image_text_size, u"Radius %d is outside 0..%d", s->radius, blur_max_radius);
        return 1;
    }
    const pixel_buffer *in = run->working_input;
    const amount_settings *amount = run_amount(run);
    // Radius 0 passes the image through unchanged instead of giving the uniform gray of a zero
    // difference. The neutral test is skipped for an amount of -1, the value that asks for no
    // blend.
    if (s->radius == 0 || (amount->amount != -1 && is_amount_neutral(amount)))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    bool refused = false;
    // The call is made here for its refused flag, before memory and time go into the blur.
    get_run_mask(run, &refused);
    if (refused || alloc_output_like(in, run->output))
        return 1;
    blur_strip_job job = {s->radius, blur_all_channels};
    if (uint8_t result = run_strips(high_pass_rows, u"High Pass", in, run->output, &job, 1))
        return result;
    // The strips have already left the finished result in run->output; other amounts mix the input
    // back into it in place.
    if (amount->amount == -1)
        return 0;
    return apply_amount(in, run->output, amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps high_pass_steps = {
    .command = u"high_pass",
    .title = u"High Pass",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(high_pass_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<high_pass_keys>,
    .parse_keys = parse_schema_keys<high_pass_keys>,
    .process = process_high_pass,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int high_pass_radius_slider_id = 103; // its label one below

high_pass_settings *high_pass_settings_of(transformation_window *w)
{
    return static_cast<high_pass_settings *>(w->run.settings);
}

void show_high_pass_radius(transformation_window *w)
{
    char16_t text[64];
    format_text(text, u"Radius: %d", high_pass_settings_of(w)->radius);
    SetWindowTextW(GetDlgItem(w->window, high_pass_radius_slider_id - 1), text);
}

void refresh_high_pass_controls(transformation_window *w)
{
    // The inverse of the conversion in high_pass_control_message: radius 128 puts the thumb at
    // half of slider_scale.
    set_slider_values(GetDlgItem(w->window, high_pass_radius_slider_id),
                      high_pass_settings_of(w)->radius * slider_scale / high_pass_slider_radius_max, -1);
    show_high_pass_radius(w);
}

int create_high_pass_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    static const char16_t *const widest[] = {u"Radius: 88888", nullptr};
    // The label takes the id one below the slider's, where show_high_pass_radius looks it up.
    add_label_row(w, x, &y, width, u"Radius:", widest, high_pass_radius_slider_id - 1);
    add_slider_row(w, x, &y, width, 0, high_pass_radius_slider_id);
    // Has to follow both rows, because it finds the controls by their ids.
    refresh_high_pass_controls(w);
    // y has moved down with the rows added; the height handed back leaves out one spacing.
    return y - top - w->font.spacing;
}

bool high_pass_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM)
{
    // Messages from other controls, and other kinds of message, are left for someone else to
    // handle.
    if ((message != slider_moved_message && message != slider_released_message) ||
        int(wparam) != high_pass_radius_slider_id)
        return false;
    int position = 0;
    get_slider_values(GetDlgItem(w->window, high_pass_radius_slider_id), &position, nullptr);
    // A thumb at half of slider_scale gives 128. Rounding picks the nearest radius, where
    // truncation would favour the smaller one.
    high_pass_settings_of(w)->radius = round_to_int(double(position) * high_pass_slider_radius_max / slider_scale);
    show_high_pass_radius(w);
    // Moving only shows the number; the preview follows when the thumb is let go.
    return message == slider_released_message;
}

// write_keys uses the same key table as parse_keys and set_defaults in high_pass_steps, so a
// radius that the window writes is read back under the same name.
const transformation_window_steps high_pass_window = {
    .steps = &high_pass_steps,
    .class_name = u"high pass",
    .help_topic = 1080,
    .mask_count = 1,
    .has_auto_preview = 0,
    .keys_before_amount = 1,
    .in_window_preview = 1,
    .preview_run_id = 104,
    .preview_double_id = 105,
    .write_keys = write_schema_keys<high_pass_keys>,
    .create_controls = create_high_pass_controls,
    .refresh_controls = refresh_high_pass_controls,
    .control_message = high_pass_control_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(high_pass) = describe<high_pass_window>(menu_high_pass);
