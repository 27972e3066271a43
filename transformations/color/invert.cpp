// Invert: the negative of an image.  Every sample is mirrored on its scale, or for RGB images
// only the value (HSV) or the lightness (HSL), keeping hue and saturation.  The amount and its
// mask blend the result with the input.
#include <cstddef>
#include <cstdint>

#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "image/color_models.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct invert_settings
{
    amount_settings amount;
    int32_t colorspace; // 0 RGB, 1 HSV, 2 HSL; RGB inputs only
};

// ---- settings text ---------------------------------------------------------------------------

bool is_rgb_input(const transformation_window *w)
{
    // Without a working input the answer is false, so the predicate can be asked before an image
    // is loaded without reading through a null pointer.
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

// The popup's entries stand in the order of the stored numbers, which the kernel compares
// directly. Reordering the label would change what existing settings text means.
constexpr setting_key invert_keys[] = {
    {.name = u"colorspace", .kind = key_kind::choice, .offset = offsetof(invert_settings, colorspace), .max = 2,
     .control = key_control::popup, .control_id = 101, .label = u"Color Space:\0RGB\0HSV\0HSL\0\u0001",
     .shown = is_rgb_input},
};

// ---- row kernel ------------------------------------------------------------------------------

inline void invert_level(int *r, int *g, int *b, int32_t colorspace, uint8_t)
{
    int h, s, v;
    // The third component is value or lightness on a scale ending at 4096. It is mirrored there,
    // 1024 becoming 3072, while h and s go back as they came. Pure red has full value, so HSV
    // turns it black; its HSL lightness is half the scale, so HSL leaves it red.
    colorspace == 1 ? convert_rgb8_to_hsv12(*r, *g, *b, &h, &s, &v) : convert_rgb8_to_hsl12(*r, *g, *b, &h, &s, &v);
    colorspace == 1 ? convert_hsv12_to_rgb8(h, s, 4096 - v, r, g, b) : convert_hsl12_to_rgb8(h, s, 4096 - v, r, g, b);
}

// The unnamed last parameter only selects the overload by sample type. This one mirrors on a scale
// ending at 65535, so 20000 becomes 45535.
inline void invert_level(int *r, int *g, int *b, int32_t colorspace, uint16_t)
{
    int h, s, v;
    colorspace == 1 ? convert_rgb16_to_hsv16(*r, *g, *b, &h, &s, &v) : convert_rgb16_to_hsl16(*r, *g, *b, &h, &s, &v);
    colorspace == 1 ? convert_hsv16_to_rgb16(h, s, 65535 - v, r, g, b)
                    : convert_hsl16_to_rgb16(h, s, 65535 - v, r, g, b);
}

struct invert_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_bilevel) | pixel_type_bit(pixel_type_gray8) |
                                      pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_gray16) |
                                      pixel_type_bit(pixel_type_rgb48);
    int32_t colorspace;

    // A bilevel row comes whole, padding bits included, so black and white swap.
    template<typename T, int channels, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const
    {
        // The full scale follows the sample's size: an 8-bit 40 becomes 215, a 16-bit 40 becomes
        // 65495. Bilevel bytes use 255 too, which flips eight pixels at once: 0xF0 becomes 0x0F.
        constexpr int top = sizeof(T) == 1 ? 255 : 65535;
        // One-channel rows have no hue to keep, so a stored HSV or HSL choice is ignored for them.
        if (channels == 1 || colorspace == 0)
            for (int32_t i = 0; i < width * channels; i++)
                out[i] = T(top - in[i]);
        else
            for (int32_t x = 0; x < width; x++, in += 3, out += 3)
            {
                // Samples lie in the order blue, green, red, and are swapped into the argument
                // order here and back below.
                int b = in[0], g = in[1], r = in[2];
                invert_level(&r, &g, &b, colorspace, T());
                out[0] = T(b), out[1] = T(g), out[2] = T(r);
            }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_invert(transformation_run *run)
{
    // writes_every_sample holds because both branches of row fill the whole output row. A change
    // that skips samples must drop the flag. The kernel gives the full negative and knows nothing
    // of the amount.
    return process_rows(run, invert_kernel{static_cast<invert_settings *>(run->settings)->colorspace},
                        {.writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps invert_steps = {
    .command = u"invert",
    .title = u"Invert",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(invert_settings),
    .set_defaults = set_schema_defaults<invert_keys>,
    .parse_keys = parse_schema_keys<invert_keys>,
    .process = process_invert,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps invert_window = {
    .steps = &invert_steps,
    .class_name = u"invert",
    .help_topic = 1100,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<invert_keys>,
    .create_controls = create_schema_controls<invert_keys>,
    .refresh_controls = show_schema_controls<invert_keys>,
    .control_message = take_schema_message<invert_keys>,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(invert) = describe<invert_window>(menu_invert);
