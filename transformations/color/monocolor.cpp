// Monocolor: an image turns gray except for one primary.  Soft lets the colour fade in with
// its excess over the other two channels; Hard keeps the chosen channel only where it exceeds
// the gray of the other two.  The amount and its mask blend the result with the input.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct monocolor_settings
{
    amount_settings amount;
    int32_t channel; // 0 red, 1 green, 2 blue; another value leaves pixels alone
    int32_t method;  // 0 soft, 1 hard; likewise
};

constexpr int32_t method_soft = 0;
constexpr int32_t method_hard = 1;

// ---- settings text ---------------------------------------------------------------------------

// Values outside the lists are kept: they leave the image unchanged.
constexpr setting_key monocolor_keys[] = {
    {.name = u"channel", .offset = offsetof(monocolor_settings, channel), .min = INT_MIN, .max = INT_MAX,
     .control = key_control::popup, .control_id = 101, .label = u"Color:\0Red\0Green\0Blue\0\u0001"},
    {.name = u"method", .offset = offsetof(monocolor_settings, method), .min = INT_MIN, .max = INT_MAX,
     .fallback = method_soft, .control = key_control::popup, .control_id = 102,
     .label = u"Method:\0Soft\0Hard\0\u0001"},
};

// ---- row kernel ------------------------------------------------------------------------------

// The weights of the two channels other than the kept one (a, b) in the luminance 306 R +
// 601 G + 117 B, and in its per-cent form 30 R + 59 G + 11 B.
struct channel_weights
{
    int a, b;
    int a_pc, b_pc;
};

constexpr channel_weights weights_of[3] = {
    {601, 117, 59, 11}, // red: others green, blue
    {306, 117, 30, 11}, // green: others red, blue
    {306, 601, 30, 59}, // blue: others red, green
};

// Samples in B, G, R order; kept is the index of the kept channel, a and b of the others.
template<typename T, int kept, int a, int b>
void monocolor_row(const T *in, T *out, int32_t width, int32_t method, const channel_weights &w)
{
    constexpr int64_t max = sizeof(T) == 1 ? 255 : 65535;
    const int others_pc = w.a_pc + w.b_pc;
    const int others = w.a + w.b;
    for (int32_t x = 0; x < width; x++, in += 3, out += 3)
    {
        const int64_t k = in[kept], va = in[a], vb = in[b];
        int64_t kept_out, other_out;
        if (method == method_soft)
        {
            const int64_t luma = (306 * int64_t(in[2]) + 601 * int64_t(in[1]) + 117 * int64_t(in[0])) >> 10;
            int64_t excess = k - (w.a_pc * va + w.b_pc * vb) / others_pc;
            if (excess < 0)
                excess = 0;
            kept_out = luma + others_pc * excess / 100;
            if (kept_out > max)
                kept_out = max;
            other_out = (max - excess) * kept_out / max;
        }
        else
        {
            other_out = (w.a * va + w.b * vb) / others;
            kept_out = k > other_out ? k : other_out;
        }
        out[kept] = T(kept_out);
        out[a] = out[b] = T(other_out);
    }
}

struct monocolor_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    int32_t channel, method;

    template<typename T, int, int>
    void row(const T *in, T *out, int32_t width, int32_t) const
    {
        switch (channel)
        {
        case 0: monocolor_row<T, 2, 1, 0>(in, out, width, method, weights_of[0]); break;
        case 1: monocolor_row<T, 1, 2, 0>(in, out, width, method, weights_of[1]); break;
        default: monocolor_row<T, 0, 2, 1>(in, out, width, method, weights_of[2]); break;
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_monocolor(transformation_run *run)
{
    const auto *s = static_cast<const monocolor_settings *>(run->settings);
    const bool known = s->channel >= 0 && s->channel <= 2 && (s->method == method_soft || s->method == method_hard);
    return process_rows(run, monocolor_kernel{s->channel, s->method},
                        {.neutral = !known, .writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps monocolor_steps = {
    .command = u"monocolor",
    .title = u"Monocolor",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(monocolor_settings),
    .convert_input = promote_to_color,
    .set_defaults = set_schema_defaults<monocolor_keys>,
    .parse_keys = parse_schema_keys<monocolor_keys>,
    .process = process_monocolor,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps monocolor_window = {
    .steps = &monocolor_steps,
    .class_name = u"monocolor",
    .help_topic = 1220,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<monocolor_keys>,
    .create_controls = create_schema_controls<monocolor_keys>,
    .refresh_controls = show_schema_controls<monocolor_keys>,
    .control_message = take_schema_message<monocolor_keys>,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(monocolor) = describe<monocolor_window>(menu_monocolor);
