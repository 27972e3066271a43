// Blur and Blur More: each pixel averaged with its four edge neighbours (a five-point cross) or
// with all eight (a 3 x 3 box), edge pixels repeated outward, then mixed in by the amount.
#include <cstddef>
#include <cstdint>

#include "controls/popup_list.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_entry_points.h"
#include "framework/working_input.h"
#include "image/rect_copy.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_keys.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct blur_settings
{
    amount_settings amount;
    int32_t kernel; // 0 the cross, 1 the box
};

constexpr int32_t kernel_cross = 0;
constexpr int32_t kernel_box = 1;

// ---- settings text ---------------------------------------------------------------------------

constexpr int_key blur_keys[] = {
    {u"kernel", offsetof(blur_settings, kernel), kernel_cross, kernel_box, kernel_cross},
};

void set_blur_defaults(void *settings)
{
    set_int_key_defaults(settings, blur_keys);
}

bool parse_blur_keys(void *settings, int count, const char16_t *const *tokens)
{
    parse_int_keys(settings, blur_keys, count, tokens);
    return false;
}

int write_blur_keys(const void *settings, char16_t *out, size_t size)
{
    return write_int_keys(settings, blur_keys, out, size);
}

// ---- preparation -----------------------------------------------------------------------------

// The working input with one repeated pixel on every side, so the rows need no edge tests.
struct blur_state
{
    pixel_buffer fringed;
};

struct blur_job
{
    const pixel_buffer *fringed;
    int32_t kernel;
};

// ---- row kernel ------------------------------------------------------------------------------

template<typename T, int C>
void blur_row(const T *below, const T *on, const T *above, T *out, int32_t width, bool box)
{
    const int32_t n = width * C;
    if (box)
        for (int32_t i = 0; i < n; i++)
            out[i] = T((int32_t(below[i]) + below[i + C] + below[i + 2 * C] + on[i] + on[i + C] + on[i + 2 * C] +
                        above[i] + above[i + C] + above[i + 2 * C]) /
                       9);
    else
        for (int32_t i = 0; i < n; i++)
            out[i] = T((int32_t(on[i]) + on[i + C] + on[i + 2 * C] + below[i + C] + above[i + C]) / 5);
}

template<typename T, int C>
uint8_t blur_band(progress_state *progress, pixel_buffer *output, int32_t first, int32_t last, const blur_job *job)
{
    const bool box = job->kernel == kernel_box;
    for (int32_t y = first; y <= last; y++)
    {
        const auto row = [job](int32_t fy) { return reinterpret_cast<const T *>(job->fringed->rows[fy]); };
        blur_row<T, C>(row(y), row(y + 1), row(y + 2), reinterpret_cast<T *>(output->rows[y]), output->width, box);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t blur_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first, int32_t last,
                  void *data)
{
    const auto *job = static_cast<const blur_job *>(data);
    switch (job->fringed->type)
    {
    case pixel_type_gray8: return blur_band<uint8_t, 1>(progress, output, first, last, job);
    case pixel_type_rgb24: return blur_band<uint8_t, 3>(progress, output, first, last, job);
    case pixel_type_gray16: return blur_band<uint16_t, 1>(progress, output, first, last, job);
    case pixel_type_rgb48: return blur_band<uint16_t, 3>(progress, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t blur_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

uint8_t process_blur(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    auto *state = static_cast<blur_state *>(run->state);
    if (in && in->type < 32 && (blur_types & pixel_type_bit(in->type)) && !is_amount_neutral(run_amount(run)) &&
        add_fringe(in, &state->fringed, 1, 1, false))
        return 1;
    blur_job job = {&state->fringed, static_cast<blur_settings *>(run->settings)->kernel};
    return process_strips_with_amount(run, blur_types, blur_rows, &job);
}

void free_blur_state(transformation_run *run)
{
    if (run->state)
        free_pixel_buffer(&static_cast<blur_state *>(run->state)->fringed);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps blur_steps = {
    .command = u"blur",
    .title = u"Blur",
    .settings_version = 0,
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(blur_settings),
    .state_size = sizeof(blur_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_blur_defaults,
    .parse_keys = parse_blur_keys,
    .process = process_blur,
    .free_state = free_blur_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int method_list_id = 101;

blur_settings *settings_of(transformation_window *w)
{
    return static_cast<blur_settings *>(w->run.settings);
}

int create_blur_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    add_popup_list_row(w, x, &y, width, settings_of(w)->kernel, u"Method:\0Blur\0Blur More\0\u0001", method_list_id);
    return y - top - w->font.spacing;
}

void refresh_blur_controls(transformation_window *w)
{
    set_popup_list_selection(GetDlgItem(w->window, method_list_id), settings_of(w)->kernel);
}

bool blur_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != popup_list_changed_message || wparam != method_list_id || settings_of(w)->kernel == int32_t(lparam))
        return false;
    settings_of(w)->kernel = int32_t(lparam);
    return true;
}

const transformation_window_steps blur_window = {
    .steps = &blur_steps,
    .class_name = u"blur",
    .help_topic = 660,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_blur_keys,
    .create_controls = create_blur_controls,
    .refresh_controls = refresh_blur_controls,
    .control_message = blur_control_message,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

uint8_t run_blur(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&blur_steps, input, output, count, tokens);
}

uint8_t open_blur(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&blur_window, img, count, tokens);
}
