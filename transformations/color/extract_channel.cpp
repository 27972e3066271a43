// Extract Channel: one channel of a colour image as a gray image of the same depth: the
// luminance, red, green or blue, or a component of the HSV or HSL model.  Gray images have no
// hue or saturation: those channels give black, the others a copy.  No amount and no mask.
#include <array>
#include <cmath>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "image/color_models.h"
#include "image/pixel_convert.h"
#include "image/pixel_loop_clones.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct extract_channel_settings
{
    amount_settings amount; // unused: no amount
    int32_t channelcode;    // 0 Luminance, 1..3 R G B, 4..6 HSV, 7..9 HSL; others give black
};

// ---- settings text ---------------------------------------------------------------------------

// A stored code outside the list is kept: it gives a black image.
constexpr setting_key extract_channel_keys[] = {
    {.name = u"channelcode", .kind = key_kind::integer, .offset = offsetof(extract_channel_settings, channelcode),
     .min = INT_MIN, .max = INT_MAX, .control = key_control::popup, .control_id = 100,
     .label = u"Channel:\0Luminance\0Red\0Green\0Blue\0HSV-H\0HSV-S\0HSV-V\0HSL-H\0HSL-S\0HSL-L\0\u0001"},
};

bool is_hue_or_saturation(int32_t code)
{
    return code == 4 || code == 5 || code == 7 || code == 8;
}

// ---- preparation -----------------------------------------------------------------------------

// The 8-bit HSL saturation depends only on the largest and smallest sample: [largest][smallest].
struct extract_saturation_tables
{
    std::array<std::array<uint8_t, 256>, 256> hsl;
};

const extract_saturation_tables &get_extract_saturation_tables()
{
    static const extract_saturation_tables tables = []
    {
        extract_saturation_tables t{};
        for (int mx = 0; mx < 256; mx++)
            for (int mn = 0; mn <= mx; mn++)
            {
                int h, s, l;
                convert_rgb8_to_hsl12(mx, mn, mn, &h, &s, &l);
                t.hsl[size_t(mx)][size_t(mn)] = uint8_t((s * 255) >> 12);
            }
        return t;
    }();
    return tables;
}

// ---- row kernel ------------------------------------------------------------------------------

template<typename T>
PIXEL_LOOP_TEMPLATE_CLONES void extract_luma_row(const T *__restrict in, T *__restrict out, int32_t width)
{
    for (int32_t x = 0; x < width; x++, in += 3)
        out[x] = T((306 * uint32_t(in[2]) + 601 * uint32_t(in[1]) + 117 * uint32_t(in[0])) >> 10);
}

template<typename T>
PIXEL_LOOP_TEMPLATE_CLONES void extract_sample_row(const T *__restrict in, T *__restrict out, int32_t width, int sample)
{
    for (int32_t x = 0; x < width; x++, in += 3)
        out[x] = in[sample];
}

// Largest (HSV-V) or the mean of largest and smallest (HSL-L).
template<typename T, bool lightness>
PIXEL_LOOP_TEMPLATE_CLONES void extract_extreme_row(const T *__restrict in, T *__restrict out, int32_t width)
{
    for (int32_t x = 0; x < width; x++, in += 3)
    {
        const int b = in[0], g = in[1], r = in[2];
        const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
        out[x] = T(lightness ? (mx + mn) / 2 : mx);
    }
}

// HSV saturation of 8-bit samples, as the 12-bit colour model gives it: the extremes on the
// 12-bit scale, (largest - smallest) * 4096 / largest rounded down, then back to 8 bits.  The
// quotient comes from a float division put right by one step either way, so the loop
// vectorises and stays exact.
PIXEL_LOOP_CLONES void extract_hsv_saturation_row(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t width)
{
    for (int32_t x = 0; x < width; x++)
    {
        const int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
        const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
        const int top = (4096 * mx + 127) / 255, bottom = (4096 * mn + 127) / 255;
        const int n = (top - bottom) * 4096, d = top > 0 ? top : 1;
        int q = int(float(n) / float(d));
        q += (q + 1) * d <= n ? 1 : 0;
        q -= q * d > n ? 1 : 0;
        out[x] = uint8_t((q * 255) >> 12);
    }
}

// The same at 16 bits: (largest - smallest) * 65535 / largest rounded down; in doubles the
// quotient of these sizes is exact.
PIXEL_LOOP_CLONES void extract_hsv_saturation_row(const uint16_t *__restrict in, uint16_t *__restrict out,
                                                  int32_t width)
{
    for (int32_t x = 0; x < width; x++)
    {
        const int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
        const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
        out[x] = uint16_t(std::floor(double(mx - mn) * 65535.0 / double(mx > 0 ? mx : 1)));
    }
}

void extract_saturation_row(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t width,
                            const std::array<std::array<uint8_t, 256>, 256> &table)
{
    for (int32_t x = 0; x < width; x++, in += 3)
    {
        const int b = in[0], g = in[1], r = in[2];
        const int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
        out[x] = table[size_t(mx)][size_t(mn)];
    }
}

// Hue (component 0) or saturation (1) of the model, 8-bit samples from the 12-bit scale.
void extract_model_row(const uint8_t *in, uint8_t *out, int32_t width, bool hsl, int component)
{
    for (int32_t x = 0; x < width; x++, in += 3)
    {
        int c[3];
        hsl ? convert_rgb8_to_hsl12(in[2], in[1], in[0], &c[0], &c[1], &c[2])
            : convert_rgb8_to_hsv12(in[2], in[1], in[0], &c[0], &c[1], &c[2]);
        out[x] = uint8_t((c[component] * 255) >> 12);
    }
}

void extract_model_row(const uint16_t *in, uint16_t *out, int32_t width, bool hsl, int component)
{
    for (int32_t x = 0; x < width; x++, in += 3)
    {
        int c[3];
        hsl ? convert_rgb16_to_hsl16(in[2], in[1], in[0], &c[0], &c[1], &c[2])
            : convert_rgb16_to_hsv16(in[2], in[1], in[0], &c[0], &c[1], &c[2]);
        out[x] = uint16_t(c[component]);
    }
}

struct extract_channel_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    int32_t code;
    const extract_saturation_tables *tables;

    // The output row is gray: one sample per pixel.
    template<typename T, int, int>
    void row(const T *in, T *out, int32_t width, int32_t) const
    {
        switch (code)
        {
        case 0: extract_luma_row(in, out, width); return;
        case 1: extract_sample_row(in, out, width, 2); return;
        case 2: extract_sample_row(in, out, width, 1); return;
        case 3: extract_sample_row(in, out, width, 0); return;
        case 6: extract_extreme_row<T, false>(in, out, width); return;
        case 9: extract_extreme_row<T, true>(in, out, width); return;
        case 4:
        case 7: extract_model_row(in, out, width, code == 7, 0); return;
        case 5:
        case 8:
            if (code == 5)
                extract_hsv_saturation_row(in, out, width);
            else if constexpr (sizeof(T) == 1)
                extract_saturation_row(in, out, width, tables->hsl);
            else
                extract_model_row(in, out, width, true, 1);
            return;
        default: std::memset(out, 0, sizeof(T) * size_t(width)); return;
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_extract_channel(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    const int32_t code = static_cast<const extract_channel_settings *>(run->settings)->channelcode;
    if (in && (in->type == pixel_type_bilevel || in->type == pixel_type_gray8 || in->type == pixel_type_gray16))
    {
        // Gray has no hue and no saturation: those are black, every other channel is the gray.
        const uint32_t gray = in->type == pixel_type_bilevel ? pixel_type_gray8 : in->type;
        if (is_hue_or_saturation(code))
            return alloc_pixel_buffer_like(in, run->output, gray) ? 1 : 0;
        if (in->type == pixel_type_bilevel)
            return convert_bilevel_to_gray8(in, run->output) ? 1 : 0;
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    }
    const uint32_t gray = in && in->type == pixel_type_rgb48 ? pixel_type_gray16 : pixel_type_gray8;
    const extract_saturation_tables *tables =
        in && in->type == pixel_type_rgb24 && code == 8 ? &get_extract_saturation_tables() : nullptr;
    return process_rows(run, extract_channel_kernel{code, tables}, {.output_type = gray, .writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps extract_channel_steps = {
    .command = u"extract_channel",
    .title = u"Extract Channel",
    .settings_size = sizeof(extract_channel_settings),
    .set_defaults = set_schema_defaults<extract_channel_keys>,
    .parse_keys = parse_schema_keys<extract_channel_keys>,
    .process = process_extract_channel,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps extract_channel_window = {
    .steps = &extract_channel_steps,
    .class_name = u"extract channel",
    .help_topic = 980,
    .has_amount = 0,
    .fixed_size = 1,
    .minimize_box = 0,
    .write_keys = write_schema_keys<extract_channel_keys>,
    .create_controls = create_schema_controls<extract_channel_keys>,
    .refresh_controls = show_schema_controls<extract_channel_keys>,
    .control_message = take_schema_message<extract_channel_keys>,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(extract_channel) = describe<extract_channel_window>(menu_extract_channel);
