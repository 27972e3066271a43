// Replace Channel: one channel of the image, R, G or B or a component of its HSV or HSL form,
// taken from a gray image of the same size (the "Channel Image", the one extra input); without
// one the channel is set to its maximum.  Gray images come out in colour.  The amount and its
// mask blend the result with the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "foundation/frame_window.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/color_models.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/pixel_loop_clones.h"
#include "platform/win/win.h"
#include "transformations/color_channels/color_models8.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct replace_channel_settings
{
    amount_settings amount;
    // process_replace_channel passes this number unchanged to the row code, which tests it by
    // range: below 3 it indexes the RGB triple, 3 to 5 go through HSV, and 6 and up through HSL. A
    // new code has to keep those ranges intact.
    int32_t channel; // 0..2 RGB-R, G, B; 3..5 HSV-H, S, V; 6..8 HSL-H, S, L
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int channel_list_id = 101;
constexpr int channel_image_id = 102;

// The list entries stand in the order of the codes 0 to 8, so the label text, .max and the
// numbering of channel have to change together.
constexpr setting_key replace_channel_keys[] = {
    {.name = u"channel", .kind = key_kind::choice, .offset = offsetof(replace_channel_settings, channel), .max = 8,
     .control = key_control::popup, .control_id = channel_list_id,
     .label = u"Channel:\0RGB-R\0RGB-G\0RGB-B\0HSV-H\0HSV-S\0HSV-V\0HSL-H\0HSL-S\0HSL-L\0\u0001"},
};

// ---- preparation -----------------------------------------------------------------------------

// Gray 8- or 16-bit of the working input's size; anything else never reaches the rows.
bool fits_as_channel_image(const pixel_buffer *channel, const pixel_buffer *in)
{
    // Either pointer may be null, and that counts as no fit. The size has to match exactly because
    // the kernel indexes channel->rows with the output's y and reads a sample for every x of the
    // row.
    return channel && in && (channel->type == pixel_type_gray8 || channel->type == pixel_type_gray16) &&
           channel->width == in->width && channel->height == in->height && channel->rows;
}

// Returns null when no image is attached or the attached one does not fit, and the kernel turns
// that null into the maximum level. The result is borrowed from the attached image.
const pixel_buffer *get_channel_image(transformation_run *run)
{
    // The count is tested before inputs[0] is touched, since an image can come without an extra
    // input.
    if (!run->img || run->img->input_count < 1 || !run->img->inputs[0])
        return nullptr;
    const pixel_buffer *channel = get_first_input_pixel_buffer(run->img);
    return fits_as_channel_image(channel, run->working_input) ? channel : nullptr;
}

// A channel image that no longer fits is dropped; the channel then takes its maximum.
void drop_unfit_channel_image(image *img, const pixel_buffer *in)
{
    // With a null in nothing fits, so an attached channel image is dropped then too. An empty slot
    // is left as it is.
    if (img && img->input_count > 0 && img->inputs[0] &&
        !fits_as_channel_image(get_first_input_pixel_buffer(img), in))
        img->inputs[0] = nullptr;
}

// ---- row kernel ------------------------------------------------------------------------------

// A channel sample at the output's depth.
inline int channel_level(uint8_t v, uint8_t)
{
    // The second parameter of these overloads carries no value; its type is the output's depth and
    // picks the conversion at compile time.
    return v;
}
inline int channel_level(uint16_t v, uint8_t)
{
    // Adding half the divisor rounds to the nearest level: 128 gives 65407 / 65535 = 0, while 129
    // gives 65662 / 65535 = 1. The largest product, 65535 * 255, still fits an int.
    return (v * 255 + 32767) / 65535;
}
inline int channel_level(uint8_t v, uint16_t)
{
    // 257 is 65535 / 255, so 0 stays 0 and 255 becomes exactly 65535.
    return v * 257;
}
inline int channel_level(uint16_t v, uint16_t)
{
    return v;
}

// 8-bit levels on the 12-bit scale of the colour models, rounded down.
inline int to_scale(int v, uint8_t)
{
    // 255 maps to 4096, not 4095, so a full level is exactly the top of the scale; 128 gives
    // 524288 / 255 = 2056.
    return v * 4096 / 255;
}
inline int to_scale(int v, uint16_t)
{
    // The 16-bit colour models take the samples at their own depth, so nothing is scaled here.
    return v;
}

inline void replace_channel_to_model(int r, int g, int b, bool hsl, int *c, uint8_t)
{
    // Fills c with hue, saturation and then value or lightness. This order lets the caller replace
    // a component by its index, and the way back has to read the same order.
    hsl ? convert_rgb8_to_hsl12(r, g, b, &c[0], &c[1], &c[2]) : convert_rgb8_to_hsv12(r, g, b, &c[0], &c[1], &c[2]);
}
inline void replace_channel_to_model(int r, int g, int b, bool hsl, int *c, uint16_t)
{
    hsl ? convert_rgb16_to_hsl16(r, g, b, &c[0], &c[1], &c[2]) : convert_rgb16_to_hsv16(r, g, b, &c[0], &c[1], &c[2]);
}
inline void replace_channel_from_model(const int *c, bool hsl, int *r, int *g, int *b, uint8_t)
{
    hsl ? convert_hsl12_to_rgb8(c[0], c[1], c[2], r, g, b) : convert_hsv12_to_rgb8(c[0], c[1], c[2], r, g, b);
}
inline void replace_channel_from_model(const int *c, bool hsl, int *r, int *g, int *b, uint16_t)
{
    hsl ? convert_hsl16_to_rgb16(c[0], c[1], c[2], r, g, b) : convert_hsv16_to_rgb16(c[0], c[1], c[2], r, g, b);
}

// A row of channel levels on the 12-bit scale, vectorised.
PIXEL_LOOP_CLONES void scale_channel_row8(const uint8_t *__restrict c, int32_t count, uint16_t *__restrict plane)
{
    // The tags are fixed to uint8_t because this path only serves 8-bit output. The largest
    // result, 4096, fits the 16-bit plane.
    for (int32_t i = 0; i < count; i++)
        plane[i] = uint16_t(to_scale(channel_level(c[i], uint8_t()), uint8_t()));
}
PIXEL_LOOP_CLONES void scale_channel_row16(const uint16_t *__restrict c, int32_t count, uint16_t *__restrict plane)
{
    // A 16-bit sample is first brought to 8 bits and then to the 12-bit scale, so 65535 becomes
    // 255 and then 4096. Going straight to 12 bits would give other integers than the pixel loop
    // does.
    for (int32_t i = 0; i < count; i++)
        plane[i] = uint16_t(to_scale(channel_level(c[i], uint8_t()), uint8_t()));
}

// An 8-bit colour row's HSV component: the row through planes of h, s and v a chunk at a time
// with the vector conversions, the same integers as the pixel forms below.
template<typename C>
void replace_hsv_row8(const uint8_t *in, uint8_t *out, int32_t width, const C *channel_row, int component)
{
    // Working in chunks keeps the three planes at a fixed size on the stack whatever the width. A
    // row of 600 pixels runs as 256, 256 and 88.
    constexpr int32_t chunk = 256;
    alignas(64) uint16_t planes[3][chunk];
    for (int32_t x = 0; x < width; x += chunk)
    {
        const int32_t n = std::min(chunk, width - x);
        convert_bgr8_row_to_hsv12(in + 3 * x, n, planes[0], planes[1], planes[2]);
        // The plane is overwritten after the forward conversion has filled it and before the
        // conversion back reads it; the other two planes pass through untouched.
        uint16_t *__restrict plane = planes[component];
        // With no channel image the plane is filled with 4096, the scaled form of level 255.
        if (!channel_row)
            std::fill(plane, plane + n, uint16_t(to_scale(255, uint8_t())));
        else if constexpr (sizeof(C) == 1)
            scale_channel_row8(channel_row + x, n, plane);
        else
            scale_channel_row16(channel_row + x, n, plane);
        convert_hsv12_row_to_bgr8(planes[0], planes[1], planes[2], n, out + 3 * x);
    }
}

// C is the channel image's sample type; a null row gives the maximum everywhere.
template<typename T, int channels, typename C>
void replace_channel_row(const T *__restrict in, T *__restrict out, int32_t width, const C *channel_row, int code)
{
    // Only 8-bit colour input with codes 3 to 5 takes the plane route. Gray input, 16-bit input
    // and the RGB and HSL codes use the loop below.
    if constexpr (sizeof(T) == 1 && channels == 3)
        if (code >= 3 && code < 6)
            return replace_hsv_row8(in, out, width, channel_row, code - 3);
    constexpr int top = sizeof(T) == 1 ? 255 : 65535;
    const bool hsl = code >= 6;
    // Folds the HSV and HSL codes onto the indices 0 to 2: code 5 gives 2 (value) and code 7 gives
    // (7 - 3) % 3 = 1 (saturation). RGB codes do not use it.
    const int component = code >= 3 ? (code - 3) % 3 : 0;
    for (int32_t x = 0; x < width; x++, in += channels, out += 3)
    {
        // The level is brought to the output's depth first, so an 8-bit channel image can serve a
        // 16-bit input and the other way round.
        const int c = channel_row ? channel_level(channel_row[x], T()) : top;
        int r, g, b;
        if constexpr (channels == 1)
            r = g = b = in[0];
        else
            b = in[0], g = in[1], r = in[2];
        // RGB codes need no colour model: the code itself indexes the triple, so code 1 puts c in
        // green and keeps the other two.
        if (code < 3)
        {
            int rgb[3] = {r, g, b};
            rgb[code] = c;
            r = rgb[0], g = rgb[1], b = rgb[2];
        }
        else if (component == 2 && channels == 1)
            r = g = b = c; // the value or lightness of a gray is the gray itself
        else
        {
            // A gray pixel is written down directly as hue 0, saturation 0 and its own level.
            // Replacing the hue therefore leaves it gray, as the saturation stays 0, while
            // replacing the saturation tints it with hue 0.
            int m[3];
            if constexpr (channels == 1)
                m[0] = 0, m[1] = 0, m[2] = to_scale(r, T());
            else
                replace_channel_to_model(r, g, b, hsl, m, T());
            m[component] = to_scale(c, T());
            replace_channel_from_model(m, hsl, &r, &g, &b, T());
        }
        // Samples are stored blue first, and three are written even for gray input, which is why
        // out advances by 3 while in advances by channels.
        out[0] = T(b), out[1] = T(g), out[2] = T(r);
    }
}

struct replace_channel_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                      pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48) |
                                      row_widening_bit;
    // Borrowed for the length of the run. Its rows are read without a further size check, so it
    // has to have passed fits_as_channel_image.
    const pixel_buffer *channel; // null: none
    int32_t code;

    template<typename T, int channels, int>
    void row(const T *in, T *out, int32_t width, int32_t y) const
    {
        // The sample type is named explicitly here because a null pointer gives the template
        // nothing to deduce it from.
        if (!channel)
            replace_channel_row<T, channels, uint8_t>(in, out, width, nullptr, code);
        else if (channel->type == pixel_type_gray8)
            replace_channel_row<T, channels>(in, out, width, channel->rows[y], code);
        else
            replace_channel_row<T, channels>(in, out, width, reinterpret_cast<const uint16_t *>(channel->rows[y]),
                                             code);
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_replace_channel(transformation_run *run)
{
    // The working input may be null; type and channel image are then left unset and process_rows
    // gets the run as it is.
    const pixel_buffer *in = run->working_input;
    uint32_t type = 0;
    // Gray input needs an output type of its own because the kernel writes three samples per
    // pixel: gray8 becomes rgb24 and gray16 becomes rgb48. For colour input the type stays 0.
    if (in && (in->type == pixel_type_gray8 || in->type == pixel_type_gray16))
        type = in->type == pixel_type_gray8 ? pixel_type_rgb24 : pixel_type_rgb48;
    const int32_t code = static_cast<const replace_channel_settings *>(run->settings)->channel;
    return process_rows(run, replace_channel_kernel{in ? get_channel_image(run) : nullptr, code},
                        {.output_type = type, .writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps replace_channel_steps = {
    .command = u"replace_channel",
    .title = u"Replace Channel",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(replace_channel_settings),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<replace_channel_keys>,
    .parse_keys = parse_schema_keys<replace_channel_keys>,
    .process = process_replace_channel,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int gray_types = (1 << pixel_type_gray8) | (1 << pixel_type_gray16);

void caption_channel_image(image *img)
{
    if (img && img->input_count > 0)
        set_input_caption(img, 0, u"Channel Image");
}

// Returns the height used by the schema controls, the spacing and the selector together, and
// widens *width if the selector is the broader one.
int create_replace_channel_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    int height = create_schema_controls<replace_channel_keys>(w, x, y, width);
    y += height + w->font.spacing;
    const pixel_buffer *in = w->run.working_input;
    caption_channel_image(w->run.img);
    image *chosen = w->run.img && w->run.img->input_count > 0 ? w->run.img->inputs[0] : nullptr;
    // The size limits passed here mirror fits_as_channel_image, so the choice offered and the
    // check made later agree; without an input they are -1.
    HWND select = create_image_select(x, y, w->window, w->run.img, u"Channel Image:", u"", -1, 0, 0, channel_image_id,
                                      0, gray_types, in ? in->width : -1, in ? in->height : -1, w->run.img, 0, nullptr);
    set_image_select_choice(select, -1, 0, 0, chosen);
    RECT r{};
    GetWindowRect(select, &r);
    if (r.right - r.left > *width)
        *width = r.right - r.left;
    // y has moved past the schema controls by now, so subtracting top gives the total: with top
    // 10, 24 of controls, 6 of spacing and a selector of 30 it is 40 + 30 - 10 = 60.
    return y + (r.bottom - r.top) - top;
}

// Brings the controls in line with the settings and the attached image; nothing is read back from
// them.
void refresh_replace_channel_controls(transformation_window *w)
{
    show_schema_controls<replace_channel_keys>(w);
    image *chosen = w->run.img && w->run.img->input_count > 0 ? w->run.img->inputs[0] : nullptr;
    set_image_select_choice(GetDlgItem(w->window, channel_image_id), -1, 0, 0, chosen);
}

bool replace_channel_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    image *img = w->run.img;
    if (message == image_select_changed_message && wparam == channel_image_id && img && img->input_count > 0)
    {
        int r = 0, g = 0, b = 0;
        image *chosen = nullptr;
        // The selector can report a colour as well as an image; only the image is used here.
        get_image_select_choice(GetDlgItem(w->window, channel_image_id), &r, &g, &b, &chosen);
        // The choice has to be stored before the caption and apply_input_change, which both work
        // on the image's input slot.
        img->inputs[0] = chosen;
        caption_channel_image(img);
        apply_input_change(w->window, img, 0, true);
        // The channel image beside the result.
        PostMessageW(w->window, set_display_mode_message, 0, 2);
        return true;
    }
    if (message == input_replaced_message)
    {
        const pixel_buffer *in = w->run.working_input;
        HWND select = GetDlgItem(w->window, channel_image_id);
        // The limits follow the new input's size and are set before the refresh selects the
        // current image under them.
        set_image_select_limits(select, 0, gray_types, in ? in->width : -1, in ? in->height : -1, img, 0);
        refresh_replace_channel_controls(w);
        // The message is not claimed, so others can still act on it.
        return false;
    }
    return take_schema_message<replace_channel_keys>(w, message, wparam, lparam);
}

void replace_channel_input_replaced(transformation_window *w, uint32_t)
{
    drop_unfit_channel_image(w->run.img, w->run.working_input);
}

// Closing or resetting the window shows the result again, not the channel image.
bool replace_channel_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *)
{
    // A WM_COMMAND whose high word is 0 comes from a menu, which keeps control notifications with
    // the same id from counting as a reset.
    const bool reset = message == WM_COMMAND && HIWORD(wparam) == 0 &&
                       (LOWORD(wparam) == menu_reset || LOWORD(wparam) == menu_reset_but_masks);
    if (w->run.img && (message == WM_DESTROY || reset))
        select_image_input(w->run.img, -1);
    // False even after switching the view, so the reset or the destruction itself still runs its
    // normal course.
    return false;
}

// The single extra input declared here is the inputs[0] slot that the functions above read and
// write.
const transformation_window_steps replace_channel_window = {
    .steps = &replace_channel_steps,
    .class_name = u"replace channel",
    .help_topic = 1720,
    .mask_count = 1,
    .extra_input_count = 1,
    .keys_before_amount = 1,
    .fixed_height = 1,
    .reset_clears_inputs = 1,
    .write_keys = write_schema_keys<replace_channel_keys>,
    .create_controls = create_replace_channel_controls,
    .refresh_controls = refresh_replace_channel_controls,
    .control_message = replace_channel_message,
    .window_message = replace_channel_window_message,
    .input_replaced = replace_channel_input_replaced,
};

// ---- entries ---------------------------------------------------------------------------------

// A channel image that does not fit the input is dropped before the replay.
uint8_t run_replace_channel(image *input, image *output, int count, char16_t **tokens)
{
    // Widening a bilevel input keeps its size, which is all the check reads.
    image *effective = input ? get_effective_image(input) : nullptr;
    // The check needs the effective input's buffer for its size; without an input or an output
    // nothing is dropped and run_transformation deals with the call.
    if (output && effective)
        drop_unfit_channel_image(output, &effective->output);
    return run_transformation(&replace_channel_steps, input, output, count, tokens);
}

} // namespace

// The run entry is run_replace_channel rather than a plain run of the steps, so the size check
// precedes each replay.
TRANSFORMATION_DESCRIPTOR(replace_channel) = {&replace_channel_window, menu_replace_channel, nullptr,
                                              run_replace_channel, open_described<replace_channel_window>};
