// Transparent PNG: the amount mask says how opaque each pixel is.  The output shows the image
// fading into a gray checkerboard where the mask makes it transparent; "Save As.." writes the
// input as a PNG with the mask (or its inverse) as alpha.
#include <cstddef>
#include <cstdint>

#include "files/save_image.h"
#include "foundation/format_text.h"
#include "foundation/strings.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/pixel_convert.h"
#include "image/pixel_primitives.h"
#include "platform/win/win.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct transparent_png_settings
{
    // Supplies the mask that process and save both fetch through transparent_png_mask; the kernel
    // is handed that mask and the invert flag, not the amount's percentage.
    amount_settings amount;
    int32_t invert; // 1: a white mask pixel is transparent
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int transparent_png_save_id = 102;

constexpr setting_key transparent_png_keys[] = {
    {.name = u"invert", .offset = offsetof(transparent_png_settings, invert), .max = 1,
     .control = key_control::check, .control_id = 101, .label = u"Invert mask"},
};

// The schema covers only the invert key, so the mask name has to be filled in separately after the
// schema defaults.
void set_transparent_png_defaults(void *settings)
{
    auto *s = static_cast<transparent_png_settings *>(settings);
    set_schema_defaults<transparent_png_keys>(settings);
    copy_text(u"Mask 1", s->amount.mask_name, amount_text_size);
}

// ---- row kernel ------------------------------------------------------------------------------

// 32-pixel squares counted from the bottom-left corner (row 0 is the bottom line).
inline bool is_transparent_png_light(int32_t x, int32_t y)
{
    // Each half-period test flips every 32 pixels, and comparing them with != makes the squares
    // alternate both ways: (0,0) is false and so dark, (32,0) is light, (32,32) is dark again.
    return ((x & 63) >= 32) != ((y & 63) >= 32);
}

struct transparent_png_kernel
{
    // process_transparent_png refuses input by this same set, so a type added here must also be
    // one that row can handle.
    static constexpr uint32_t types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                      pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);
    // Borrowed, not owned. It must have the image's width and height, because row indexes it with
    // the output's x and y and makes no bounds check of its own.
    const pixel_buffer *mask;
    int32_t invert;

    template<typename T, int channels, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t y) const
    {
        // Both pointers view the same mask row; wide_mask decides which of them is read, since the
        // mask's depth is independent of the image's.
        const bool wide_mask = mask->type == pixel_type_gray16;
        const uint8_t *m8 = mask->rows[y];
        const uint16_t *m16 = reinterpret_cast<const uint16_t *>(mask->rows[y]);
        for (int32_t x = 0; x < width; x++)
        {
            const bool light = is_transparent_png_light(x, y);
            if constexpr (sizeof(T) == 1)
            {
                // An 8-bit image needs a weight of 0..255, so a 16-bit mask is narrowed through
                // the table first.
                const int m = wide_mask ? bit_depth_16_to_8[m16[x]] : m8[x];
                // The weight is the checkerboard's share, not the image's. Without invert a mask
                // of 255 gives 0 and keeps the input, while a mask of 0 gives 255 and shows the
                // plain checkerboard; invert swaps the two.
                const int w = invert ? m : 255 - m;
                const int c = light ? 202 : 182;
                for (int k = 0; k < channels; k++)
                    out[channels * x + k] = T(mix8_table(in[channels * x + k], c, w));
            }
            else
            {
                // The 8-bit grays times 257, so both depths show the same board: 202 * 257 = 51914
                // and 182 * 257 = 46774.
                const int c = light ? 51914 : 46774;
                if (wide_mask)
                {
                    const int w = invert ? m16[x] : 65535 - m16[x];
                    for (int k = 0; k < channels; k++)
                        out[channels * x + k] = T(mix16(in[channels * x + k], c, w));
                }
                else
                {
                    // An 8-bit mask on a 16-bit image keeps its 0..255 weight and goes through
                    // mix8 instead of mix16; the weight's range and the mixing function have to be
                    // changed together.
                    const int w = invert ? m8[x] : 255 - m8[x];
                    for (int k = 0; k < channels; k++)
                        out[channels * x + k] = T(mix8(in[channels * x + k], c, w));
                }
            }
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

// The transparency mask: the amount's, or slot 0's while the amount is off.
const pixel_buffer *transparent_png_mask(const transformation_run *run)
{
    const pixel_buffer *mask = get_amount_mask_image(&static_cast<transparent_png_settings *>(run->settings)->amount);
    // A colour mask counts as no mask, so the callers can rely on one channel of 8 or 16 bits once
    // the result is not null.
    return has_pixels(mask) && (mask->type == pixel_type_gray8 || mask->type == pixel_type_gray16) ? mask : nullptr;
}

uint8_t process_transparent_png(transformation_run *run)
{
    if (refuse_input_type(run, transparent_png_kernel::types))
        return 1;
    const pixel_buffer *mask = transparent_png_mask(run);
    const pixel_buffer *in = run->working_input;
    // Having no usable mask is not an error: the output becomes a plain copy of the input, and 1
    // is returned only if that copy fails.
    if (!mask)
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // This check is what allows the kernel to read the mask at the image's own coordinates; a
    // smaller mask would be read past its end.
    if (mask->width != in->width || mask->height != in->height)
    {
        report_error(u"Mask size does not match image size");
        return 1;
    }
    const auto *s = static_cast<transparent_png_settings *>(run->settings);
    row_options options;
    // The mask is already used up as the mixing weight inside the kernel, and row assigns all
    // channels of each pixel from 0 to width, which is what these two options declare.
    options.kernel_blends = true;
    options.writes_every_sample = true;
    return process_rows(run, transparent_png_kernel{mask, s->invert}, options);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps transparent_png_steps = {
    .command = u"transparent_png",
    .title = u"Transparent PNG",
    .version_title = u"Save as transparent PNG",
    .amount_label = u"Transparency Mask: ",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 0,
    .settings_size = sizeof(transparent_png_settings),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_transparent_png_defaults,
    .parse_keys = parse_schema_keys<transparent_png_keys>,
    .process = process_transparent_png,
};

// ---- window ----------------------------------------------------------------------------------

void save_transparent_png_file(transformation_window *w)
{
    // Uses the same mask choice as the preview, but here a missing mask stops with an error, as
    // there would be no alpha to write.
    const pixel_buffer *mask = transparent_png_mask(&w->run);
    if (!mask)
    {
        report_error(u"No transparency mask specified");
        return;
    }
    // Starts out empty so that the one free at the end serves both paths, whether or not an
    // inverted copy was made.
    pixel_buffer inverted{};
    // In PNG alpha the highest value is opaque, which matches a white mask pixel without invert.
    // With invert set white means transparent, so the mask has to be reversed before it is passed
    // on as alpha.
    if (static_cast<transparent_png_settings *>(w->run.settings)->invert)
    {
        if (invert_pixel_buffer(mask, &inverted))
            return;
        mask = &inverted;
    }
    save_transparent_png(w->run.img, w->run.working_input, mask);
    free_pixel_buffer(&inverted);
}

int create_transparent_png_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y, s = w->font.spacing;
    // The schema controls come first and report their height; the button goes below them after one
    // spacing. Their width is already in *width, which is then only raised if the button is wider.
    y += create_schema_controls<transparent_png_keys>(w, x, y, width) + s;
    const int button_width = get_text_width(u"Save As...", w->window, &w->font) + 2 * s;
    HWND save = CreateWindowExW(0, u"button", u"Save As..", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, y, button_width,
                                w->font.button_height, w->window, (HMENU)(intptr_t)transparent_png_save_id, nullptr,
                                nullptr);
    SendMessageW(save, WM_SETFONT, (WPARAM)w->font.font, 0);
    if (button_width > *width)
        *width = button_width;
    return y + w->font.button_height - top;
}

bool transparent_png_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // WM_COMMAND carries the control's id in the low word and the notification code in the high
    // word, hence LOWORD. Saving changes no setting, so the result is false; other messages go on
    // to the schema's handler.
    if (message == WM_COMMAND && LOWORD(wparam) == transparent_png_save_id)
    {
        save_transparent_png_file(w);
        return false;
    }
    return take_schema_message<transparent_png_keys>(w, message, wparam, lparam);
}

const transformation_window_steps transparent_png_window = {
    .steps = &transparent_png_steps,
    .class_name = u"transparent png",
    .help_topic = 1510,
    .mask_count = 1,
    .has_auto_preview = 0,
    .fixed_size = 1,
    .write_keys = write_schema_keys<transparent_png_keys>,
    .create_controls = create_transparent_png_controls,
    .refresh_controls = show_schema_controls<transparent_png_keys>,
    .control_message = transparent_png_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(transparent_png) = describe<transparent_png_window>(menu_transparent_png);
