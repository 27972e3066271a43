// Gamma Adjust: every sample, as a fraction of full scale, is raised to the gamma factor, so
// black and white stay and the middle tones darken (factor above 1) or lighten.  Colour images
// take the power on all three channels, on the HSV value, on the HSL lightness, or with one
// factor per channel.  The result is blended with the input by the amount.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "controls/control_messages.h"
#include "controls/slider.h"
#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/rgb8_table_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/tone_sliders.h"
#include "transformations/tone/tone_tables.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct gamma_adjust_settings
{
    amount_settings amount;
    int32_t gray;  // channel mode
    // Drives all three channels unless the input is colour and the mode is gamma_rgb_three; only
    // then do the other two factors count.
    double rgamma; // the factor; red's with one slider per channel
    double ggamma;
    double bgamma;
};

// These numbers are the stored value of the gray key and follow the order of the entries in its
// popup label, so the list and the constants must change together.
constexpr int32_t gamma_rgb_one = 0;
constexpr int32_t gamma_hsv = 1;
constexpr int32_t gamma_hsl = 2;
constexpr int32_t gamma_rgb_three = 3;

// ---- settings text ---------------------------------------------------------------------------

gamma_adjust_settings *gamma_adjust_settings_of(const transformation_window *w)
{
    return static_cast<gamma_adjust_settings *>(w->run.settings);
}

bool gamma_adjust_has_color_input(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

// The mode alone is not enough: a gray input with mode 3 stored still has a single factor, so its
// green and blue sliders stay hidden.
bool has_three_factors(const transformation_window *w)
{
    return gamma_adjust_has_color_input(w) && gamma_adjust_settings_of(w)->gray == gamma_rgb_three;
}

const char16_t *red_label(const transformation_window *w)
{
    return has_three_factors(w) ? u"Red Gamma factor: %2f" : u"Gamma factor: %2f";
}

// A power of zero or less has no meaning for a tone: 0^g would divide by zero.
constexpr setting_key gamma_factor_key(const char16_t *name, size_t offset, int id, const char16_t *label)
{
    // For double, min() is the smallest positive normal number, not the most negative one, so the
    // range excludes zero and everything below. A null label marks the red key: it is shown in
    // every mode and takes its text from red_label, while the other two appear only with three
    // factors.
    return {.name = name, .kind = key_kind::real, .offset = offset, .min = std::numeric_limits<double>::min(),
            .max = std::numeric_limits<double>::max(), .fallback = 1.0, .control = key_control::slider,
            .control_id = id, .label = label, .widest = u"Green Gamma factor: 0.00",
            .to_slider = gamma_factor_to_slider, .from_slider = gamma_slider_to_factor,
            .shown = label ? has_three_factors : nullptr, .label_of = label ? nullptr : red_label};
}

constexpr setting_key gamma_adjust_keys[] = {
    {.name = u"gray", .kind = key_kind::choice, .offset = offsetof(gamma_adjust_settings, gray),
     .max = gamma_rgb_three, .fallback = gamma_hsv, .control = key_control::popup, .control_id = 101,
     .label = u"Channel(s):\0RGB (1 slider)\0HSV V\0HSL L\0RGB (3 sliders)\0\u0001",
     .shown = gamma_adjust_has_color_input},
    gamma_factor_key(u"rgamma", offsetof(gamma_adjust_settings, rgamma), 103, nullptr),
    gamma_factor_key(u"ggamma", offsetof(gamma_adjust_settings, ggamma), 105, u"Green Gamma factor: %2f"),
    gamma_factor_key(u"bgamma", offsetof(gamma_adjust_settings, bgamma), 107, u"Blue Gamma factor: %2f"),
};

// ---- preparation -----------------------------------------------------------------------------

// Tables of the last run, kept by the window so previews allocate nothing.
struct gamma_adjust_state
{
    // The 8-bit tables are part of the state. The 16-bit ones are allocated by the first run that
    // needs them and then belong to the state until free_gamma_adjust_state.
    uint8_t table8[3][256];
    uint16_t *table16[3];
};

// For a positive factor, 0 maps to 0 and max to max, and no entry exceeds max, so T only has to
// hold max. With max 255 and factor 2, level 128 becomes 255 * (128 / 255)^2 = 64.25, stored as
// 64.
template<typename T>
void fill_gamma_table(T *table, int max, double factor)
{
    for (int i = 0; i <= max; i++)
        table[i] = T(round_to_int(max * std::pow(double(i) / max, factor)));
}

// ---- row kernel ------------------------------------------------------------------------------

struct gamma_adjust_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                      pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);
    // These pointers refer to tables in the run's state and are not owned. They stay null when the
    // factors are neutral, and table16 also stays null for 8-bit inputs.
    const uint8_t *table8[3]; // red, green, blue
    const uint16_t *table16[3];
    int32_t mode;

    template<typename T, int channels, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const
    {
        // The sample size picks the array, so the pointers read through the cast are already of
        // type T.
        const T *const *tables = reinterpret_cast<const T *const *>(sizeof(T) == 1 ? (const void *)table8 : table16);
        const T *__restrict red = tables[0];
        // 8-bit colour through its tables many pixels a step.
        if constexpr (sizeof(T) == 1 && channels == 3)
            if (mode == gamma_rgb_one || mode == gamma_rgb_three)
            {
                // Pixels are stored blue first but the tables red first, hence the reversed order.
                // The one-factor mode can share this path because all three tables were then
                // filled with the same factor.
                const uint8_t *const by_channel[3] = {tables[2], tables[1], red}; // blue, green, red
                return apply_rgb8_channel_tables(in, out, width, by_channel);
            }
        // Gray always takes this branch, and with one factor the channels need not be told apart,
        // so the row is treated as channels * width plain samples.
        if (channels == 1 || mode == gamma_rgb_one)
            for (int32_t i = 0; i < channels * width; i++)
                out[i] = red[in[i]];
        else if (mode == gamma_rgb_three)
            for (int32_t x = 0; x < width; x++)
            {
                out[3 * x] = tables[2][in[3 * x]];
                out[3 * x + 1] = tables[1][in[3 * x + 1]];
                out[3 * x + 2] = red[in[3 * x + 2]];
            }
        else
            for (int32_t x = 0; x < width; x++)
            {
                // HSV and HSL use the red table alone, since it holds the single factor. The
                // channels are widened to int because apply_tone_level changes them in place
                // through int pointers.
                int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
                mode == gamma_hsl ? apply_tone_level<T, 1>(&r, &g, &b, red) : apply_tone_level<T, 0>(&r, &g, &b, red);
                out[3 * x] = T(b), out[3 * x + 1] = T(g), out[3 * x + 2] = T(r);
            }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_gamma_adjust(transformation_run *run)
{
    if (refuse_input_type(run, gamma_adjust_kernel::types))
        return 1;
    const auto *s = static_cast<const gamma_adjust_settings *>(run->settings);
    auto *state = static_cast<gamma_adjust_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    const bool color = in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48;
    const bool three = color && s->gray == gamma_rgb_three;
    // Without three factors the stored green and blue values are ignored. A gray input with
    // factors 2, 3 and 4 works with 2, 2, 2, and the neutral test below then looks only at what is
    // really applied.
    const double factors[3] = {s->rgamma, three ? s->ggamma : s->rgamma, three ? s->bgamma : s->rgamma};
    const bool neutral = factors[0] == 1.0 && factors[1] == 1.0 && factors[2] == 1.0;
    // For gray inputs the mode is forced to the one-factor kind, whatever the settings hold.
    gamma_adjust_kernel k = {{}, {}, color ? s->gray : gamma_rgb_one};
    // Neutral factors skip the whole loop and leave the kernel without tables; passing neutral on
    // to process_rows is what keeps the row code from reading them.
    for (int j = 0; j < 3 && !neutral; j++)
    {
        fill_gamma_table(state->table8[j], 255, factors[j]);
        k.table8[j] = state->table8[j];
        if (in->type != pixel_type_gray16 && in->type != pixel_type_rgb48)
            continue;
        // Allocated once and refilled on later runs. If a later channel fails, the tables already
        // obtained stay in the state and are released with it.
        if (!state->table16[j] && !(state->table16[j] = static_cast<uint16_t *>(std::malloc(65536 * sizeof(uint16_t)))))
            return report_error(u"Gamma Adjust - out of memory"), 1;
        fill_gamma_table(state->table16[j], 65535, factors[j]);
        k.table16[j] = state->table16[j];
    }
    return process_rows(run, k, {.neutral = neutral || is_amount_neutral(&s->amount), .writes_every_sample = true});
}

void free_gamma_adjust_state(transformation_run *run)
{
    // Each pointer is set to null as it is freed, so a second call frees nothing twice and a later
    // run allocates afresh.
    for (uint16_t *&table : static_cast<gamma_adjust_state *>(run->state)->table16)
        std::free(std::exchange(table, nullptr));
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps gamma_adjust_steps = {
    .command = u"gamma_adjust",
    .title = u"Gamma Adjust",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(gamma_adjust_settings),
    .state_size = sizeof(gamma_adjust_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<gamma_adjust_keys>,
    .parse_keys = parse_schema_keys<gamma_adjust_keys>,
    .process = process_gamma_adjust,
    .free_state = free_gamma_adjust_state,
};

// ---- window ----------------------------------------------------------------------------------

// With one factor, the red slider moves all three.
bool gamma_adjust_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The message has to be stored first, because the step below copies the new red factor to the
    // other two.
    const bool changed = take_schema_message<gamma_adjust_keys>(w, message, wparam, lparam);
    gamma_adjust_settings *s = gamma_adjust_settings_of(w);
    if (message != popup_list_changed_message && message != slider_moved_message)
        return changed;
    // Keeping green and blue equal to red in the one-factor modes means that a switch to three
    // sliders starts from the look the user already had.
    if (!has_three_factors(w))
        s->ggamma = s->bgamma = s->rgamma;
    // The popup decides which sliders are visible and how the red one is labelled, so the controls
    // are shown anew after each change.
    show_schema_controls<gamma_adjust_keys>(w);
    return changed;
}

const transformation_window_steps gamma_adjust_window = {
    .steps = &gamma_adjust_steps,
    .class_name = u"gamma adjust",
    .help_topic = 1020,
    .mask_count = 1,
    .keys_before_amount = 1,
    .fixed_height = 1,
    .write_keys = write_schema_keys<gamma_adjust_keys>,
    .create_controls = create_schema_controls<gamma_adjust_keys>,
    .wide_controls = slider_row_ids<gamma_adjust_keys>.data(),
    .refresh_controls = show_schema_controls<gamma_adjust_keys>,
    .control_message = gamma_adjust_control_message,
};

} // namespace

double gamma_slider_to_factor(int value)
{
    // The scale is logarithmic, so equal slider steps multiply the factor by equal amounts.
    // Position 0 gives 1/e, about 0.37, position 5004 gives exactly 1, and 10008 would give e,
    // about 2.72.
    return std::exp(value / 5004.0 - 1);
}

int gamma_factor_to_slider(double factor)
{
    // Written as a negation so that NaN also ends here, along with zero and negative factors,
    // which have no usable logarithm.
    if (!(factor > 0))
        return 0;
    // The inverse of gamma_slider_to_factor: factor 1 lands on 5004. Factor 0.3 gives about -1021
    // and is held at 0, so factors beyond the slider's reach rest at its ends.
    const int v = round_to_int((std::log(factor) + 1) * 5004);
    return v < 0 ? 0 : v > slider_scale ? slider_scale : v;
}

TRANSFORMATION_DESCRIPTOR(gamma_adjust) = describe<gamma_adjust_window>(menu_gamma_adjust, u"Gamma");
