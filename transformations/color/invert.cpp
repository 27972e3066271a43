// Invert: the negative of an image.  Every sample is mirrored on its scale, or for RGB images
// only the value (HSV) or the lightness (HSL), keeping hue and saturation.  The amount and its
// mask blend the result with the input.
#include <cstddef>
#include <cstdint>

#include "controls/popup_list.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_entry_points.h"
#include "image/color_models.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_keys.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct invert_settings
{
    amount_settings amount;
    int32_t colorspace; // RGB inputs only
};

constexpr int32_t colorspace_rgb = 0;
constexpr int32_t colorspace_hsv = 1;
constexpr int32_t colorspace_hsl = 2;

// ---- settings text ---------------------------------------------------------------------------

constexpr int_key invert_keys[] = {
    {u"colorspace", offsetof(invert_settings, colorspace), colorspace_rgb, colorspace_hsl, colorspace_rgb},
};

void set_invert_defaults(void *settings)
{
    set_int_key_defaults(settings, invert_keys);
}

bool parse_invert_keys(void *settings, int count, const char16_t *const *tokens)
{
    parse_int_keys(settings, invert_keys, count, tokens);
    return false;
}

int write_invert_keys(const void *settings, char16_t *out, size_t size)
{
    return write_int_keys(settings, invert_keys, out, size);
}

// ---- row kernel ------------------------------------------------------------------------------

template<typename T>
constexpr int scale_max()
{
    return sizeof(T) == 1 ? 255 : 65535;
}

// Every sample mirrored: gray, and RGB in RGB mode.
template<typename T>
void invert_samples(const T *__restrict in, T *__restrict out, size_t n)
{
    for (size_t i = 0; i < n; i++)
        out[i] = T(scale_max<T>() - in[i]);
}

inline void invert_level(int *r, int *g, int *b, int32_t colorspace, uint8_t)
{
    int h, s, v;
    if (colorspace == colorspace_hsv)
    {
        convert_rgb8_to_hsv12(*r, *g, *b, &h, &s, &v);
        convert_hsv12_to_rgb8(h, s, 4096 - v, r, g, b);
    }
    else
    {
        convert_rgb8_to_hsl12(*r, *g, *b, &h, &s, &v);
        convert_hsl12_to_rgb8(h, s, 4096 - v, r, g, b);
    }
}

inline void invert_level(int *r, int *g, int *b, int32_t colorspace, uint16_t)
{
    int h, s, v;
    if (colorspace == colorspace_hsv)
    {
        convert_rgb16_to_hsv16(*r, *g, *b, &h, &s, &v);
        convert_hsv16_to_rgb16(h, s, 65535 - v, r, g, b);
    }
    else
    {
        convert_rgb16_to_hsl16(*r, *g, *b, &h, &s, &v);
        convert_hsl16_to_rgb16(h, s, 65535 - v, r, g, b);
    }
}

template<typename T>
void invert_row(const T *in, T *out, int32_t width, int channels, int32_t colorspace)
{
    if (channels == 1 || colorspace == colorspace_rgb)
    {
        invert_samples(in, out, size_t(width) * size_t(channels));
        return;
    }
    for (int32_t x = 0; x < width; x++, in += 3, out += 3)
    {
        int b = in[0], g = in[1], r = in[2];
        invert_level(&r, &g, &b, colorspace, T());
        out[0] = T(b);
        out[1] = T(g);
        out[2] = T(r);
    }
}

uint8_t invert_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                    int32_t last, void *data)
{
    const int32_t colorspace = static_cast<const invert_settings *>(data)->colorspace;
    const int channels = input->type == pixel_type_rgb24 || input->type == pixel_type_rgb48 ? 3 : 1;
    for (int32_t y = first; y <= last; y++)
    {
        switch (input->type)
        {
        case pixel_type_bilevel:
            // The whole row, padding bits included, so black and white swap.
            invert_samples<uint8_t>(input->rows[y], output->rows[y], size_t(input->row_bytes));
            break;
        case pixel_type_gray8:
        case pixel_type_rgb24: invert_row(input->rows[y], output->rows[y], input->width, channels, colorspace); break;
        default:
            invert_row(reinterpret_cast<const uint16_t *>(input->rows[y]),
                       reinterpret_cast<uint16_t *>(output->rows[y]), input->width, channels, colorspace);
            break;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t invert_types = pixel_type_bit(pixel_type_bilevel) | pixel_type_bit(pixel_type_gray8) |
                                  pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_gray16) |
                                  pixel_type_bit(pixel_type_rgb48);

uint8_t process_invert(transformation_run *run)
{
    return process_strips_with_amount(run, invert_types, invert_rows, run->settings);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps invert_steps = {
    .command = u"invert",
    .title = u"Invert",
    .settings_version = 0,
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(invert_settings),
    .set_defaults = set_invert_defaults,
    .parse_keys = parse_invert_keys,
    .process = process_invert,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int colorspace_list_id = 101;

bool is_rgb_input(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

int create_invert_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    HWND list = add_popup_list_row(w, x, &y, width, static_cast<invert_settings *>(w->run.settings)->colorspace,
                                   u"Color Space:\0RGB\0HSV\0HSL\0\u0001", colorspace_list_id);
    // The choice means nothing to a gray or bilevel image.
    if (!is_rgb_input(w))
    {
        ShowWindow(list, SW_HIDE);
        return 0;
    }
    return y - top - w->font.spacing;
}

void refresh_invert_controls(transformation_window *w)
{
    HWND list = GetDlgItem(w->window, colorspace_list_id);
    set_popup_list_selection(list, static_cast<invert_settings *>(w->run.settings)->colorspace);
    ShowWindow(list, is_rgb_input(w) ? SW_SHOW : SW_HIDE);
}

bool invert_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != popup_list_changed_message || wparam != colorspace_list_id)
        return false;
    int32_t &colorspace = static_cast<invert_settings *>(w->run.settings)->colorspace;
    if (colorspace == int32_t(lparam))
        return false;
    colorspace = int32_t(lparam);
    return true;
}

const transformation_window_steps invert_window = {
    .steps = &invert_steps,
    .class_name = u"invert",
    .help_topic = 1100,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_invert_keys,
    .create_controls = create_invert_controls,
    .refresh_controls = refresh_invert_controls,
    .control_message = invert_control_message,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

uint8_t run_invert(image *input, image *output, int count, char16_t **tokens)
{
    const uint8_t failed = run_transformation(&invert_steps, input, output, count, tokens);
    if (output)
        output->failed = failed;
    return failed;
}

uint8_t open_invert(image *img, int count, char16_t **tokens)
{
    return open_transformation_window(&invert_window, img, count, tokens);
}
