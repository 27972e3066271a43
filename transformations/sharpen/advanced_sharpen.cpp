// Advanced Sharpen: three stages in a fixed order, edge-keeping noise reduction, removal of
// isolated light or dark specks, and sharpening that acts only on differences inside a band
// of four thresholds and within two halo limits; then the blend with the input by the amount.
// The window previews a crop through the stages up to its current tab, each tab with a detail
// histogram and the stage's thresholds as markers dragged along a ramp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/control_messages.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/sharpen/detail_stages.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct advanced_sharpen_settings
{
    amount_settings amount;
    int32_t removewhitespecks;
    int32_t removeblackspecks;
    int32_t speckradius; // the speck size less one
    int32_t speckdifferencethreshold;
    int32_t linearhist;   // histogram expansion 0..2
    int32_t blurflags;    // 1 chrominance only
    int32_t sharpenflags; // 1 luminance only
    int32_t speckthresh;
    int32_t blurthresh0, blurthresh1;
    int32_t sharpenthresh0, sharpenthresh1, sharpenthresh2, sharpenthresh3;
    double maxovershoot, maxundershoot;
    int32_t uimode; // the tab
    double bluramt, sharpenamt, blurradius, sharpenradius;
};

constexpr int32_t advanced_sharpen_speck_sizes = 15;
constexpr double advanced_sharpen_radius_max = 16;

// ---- settings text ---------------------------------------------------------------------------

constexpr int blur_radius_slider_id = 121; // each slider's label one id below it
constexpr int blur_amount_slider_id = 123;
constexpr int speck_size_list_id = 124;
constexpr int remove_light_check_id = 125;
constexpr int remove_dark_check_id = 126;
constexpr int speck_difference_slider_id = 128;
constexpr int sharpen_radius_slider_id = 130;
constexpr int sharpen_amount_slider_id = 132;
constexpr int halo_slider_id = 134;

bool is_noise_page(const transformation_window *w);
bool is_speck_page(const transformation_window *w);
bool is_sharpen_page(const transformation_window *w);

int speck_difference_to_slider(double value)
{
    return int(value) * slider_scale / 255;
}
double speck_difference_from_slider(int position)
{
    return round_to_int(double(position) * 255 / slider_scale);
}
double percent_of(double value)
{
    return value * 100;
}
double percent_of_level(double value)
{
    return value * 100 / 255;
}

constexpr setting_key threshold_key(const char16_t *name, size_t offset, double fallback)
{
    return {.name = name, .offset = offset, .max = 255, .fallback = fallback};
}

// Values that index the tabs, the size list or the tables refuse a line outside their range,
// as do radii and amounts beyond what the sums are sized for.
constexpr setting_key advanced_sharpen_keys[] = {
    {.name = u"removewhitespecks", .offset = offsetof(advanced_sharpen_settings, removewhitespecks), .max = 1,
     .control = key_control::check, .control_id = remove_light_check_id, .label = u"Remove Light",
     .shown = is_speck_page, .row = 3},
    {.name = u"removeblackspecks", .offset = offsetof(advanced_sharpen_settings, removeblackspecks), .max = 1,
     .control = key_control::check, .control_id = remove_dark_check_id, .label = u"Remove Dark",
     .shown = is_speck_page, .row = 4},
    {.name = u"speckradius", .kind = key_kind::choice, .offset = offsetof(advanced_sharpen_settings, speckradius),
     .max = advanced_sharpen_speck_sizes - 1, .control = key_control::popup, .control_id = speck_size_list_id,
     .label = u"Speck Size:\0001x1\0002x2\0003x3\0004x4\0005x5\0006x6\0007x7\0008x8\0009x9\00010x10\00011x11\00012x12\00013x13"
              u"\00014x14\00015x15\0\u0001",
     .shown = is_speck_page, .refuse_outside = 1, .row = 2},
    {.name = u"speckdifferencethreshold", .offset = offsetof(advanced_sharpen_settings, speckdifferencethreshold),
     .max = 255, .fallback = 255, .control = key_control::slider, .control_id = speck_difference_slider_id,
     .label = u"Speck Difference Threshold: %1f%%", .widest = u"Speck Difference Threshold: 100.0%",
     .to_slider = speck_difference_to_slider, .from_slider = speck_difference_from_slider, .shown = is_speck_page,
     .label_value = percent_of_level, .row = 5},
    {.name = u"linearhist", .offset = offsetof(advanced_sharpen_settings, linearhist), .max = 2, .refuse_outside = 1},
    {.name = u"blurflags", .offset = offsetof(advanced_sharpen_settings, blurflags), .max = 1, .refuse_outside = 1},
    {.name = u"sharpenflags", .offset = offsetof(advanced_sharpen_settings, sharpenflags), .max = 1,
     .refuse_outside = 1},
    threshold_key(u"speckthresh", offsetof(advanced_sharpen_settings, speckthresh), 255),
    threshold_key(u"blurthresh0", offsetof(advanced_sharpen_settings, blurthresh0), 255),
    threshold_key(u"blurthresh1", offsetof(advanced_sharpen_settings, blurthresh1), 255),
    threshold_key(u"sharpenthresh0", offsetof(advanced_sharpen_settings, sharpenthresh0), 0),
    threshold_key(u"sharpenthresh1", offsetof(advanced_sharpen_settings, sharpenthresh1), 0),
    threshold_key(u"sharpenthresh2", offsetof(advanced_sharpen_settings, sharpenthresh2), 255),
    threshold_key(u"sharpenthresh3", offsetof(advanced_sharpen_settings, sharpenthresh3), 255),
    {.name = u"maxovershoot", .kind = key_kind::real, .offset = offsetof(advanced_sharpen_settings, maxovershoot),
     .max = 1, .fallback = 0.1},
    {.name = u"maxundershoot", .kind = key_kind::real, .offset = offsetof(advanced_sharpen_settings, maxundershoot),
     .max = 1, .fallback = 0.1},
    {.name = u"uimode", .offset = offsetof(advanced_sharpen_settings, uimode), .max = 2, .refuse_outside = 1},
    {.name = u"bluramt", .kind = key_kind::real, .offset = offsetof(advanced_sharpen_settings, bluramt), .max = 1,
     .control = key_control::slider, .control_id = blur_amount_slider_id, .label = u"Blur Amount: %1f%%",
     .widest = u"Blur Amount: 100.0%", .shown = is_noise_page, .label_value = percent_of, .row = 1},
    {.name = u"sharpenamt", .kind = key_kind::real, .offset = offsetof(advanced_sharpen_settings, sharpenamt),
     .max = 2, .control = key_control::slider, .control_id = sharpen_amount_slider_id,
     .label = u"Sharpen Amount: %1f%%", .widest = u"Sharpen Amount: 200.0%", .shown = is_sharpen_page,
     .label_value = percent_of, .row = 7},
    {.name = u"blurradius", .kind = key_kind::real, .offset = offsetof(advanced_sharpen_settings, blurradius),
     .max = advanced_sharpen_radius_max, .fallback = 1.0, .control = key_control::slider,
     .control_id = blur_radius_slider_id, .label = u"Blur Radius: %2f", .widest = u"Blur Radius: 16.00",
     .shown = is_noise_page, .row = 0},
    {.name = u"sharpenradius", .kind = key_kind::real, .offset = offsetof(advanced_sharpen_settings, sharpenradius),
     .max = advanced_sharpen_radius_max, .fallback = 1.0, .control = key_control::slider,
     .control_id = sharpen_radius_slider_id, .label = u"Sharpen Radius: %2f", .widest = u"Sharpen Radius: 16.00",
     .shown = is_sharpen_page, .row = 6},
};

// ---- preparation -----------------------------------------------------------------------------

// What a preview keeps: the crop's stage results, which the Speck Removal and Sharpen
// histograms count.
struct advanced_sharpen_state
{
    pixel_buffer noise_result;
    pixel_buffer speck_result;
};

struct advanced_sharpen_kernels
{
    detail_kernel blur, sharpen;
};

void build_advanced_sharpen_kernels(const advanced_sharpen_settings *s, advanced_sharpen_kernels *k)
{
    build_blur_kernel(s->blurradius, s->bluramt, &k->blur);
    build_sharpen_kernel(s->sharpenradius, s->sharpenamt, &k->sharpen);
}

noise_reduction_params noise_params_of(const advanced_sharpen_settings *s, const advanced_sharpen_kernels &k)
{
    return {&k.blur, s->bluramt, s->blurthresh0, s->blurthresh1, s->blurflags};
}

speck_removal_params speck_params_of(const advanced_sharpen_settings *s)
{
    return {s->removewhitespecks, s->removeblackspecks, s->speckradius + 1, s->speckthresh,
            s->speckdifferencethreshold};
}

sharpen_stage_params sharpen_params_of(const advanced_sharpen_settings *s, const advanced_sharpen_kernels &k)
{
    return {&k.sharpen,
            s->sharpenamt,
            {s->sharpenthresh0, s->sharpenthresh1, s->sharpenthresh2, s->sharpenthresh3},
            s->maxovershoot,
            s->maxundershoot,
            s->sharpenflags};
}

void free_advanced_sharpen_state(transformation_run *run)
{
    if (auto *state = static_cast<advanced_sharpen_state *>(run->state))
    {
        free_pixel_buffer(&state->noise_result);
        free_pixel_buffer(&state->speck_result);
    }
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t advanced_sharpen_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                            pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

// The stages up to last (0 noise reduction, 1 speck removal, 2 sharpening) into out; the
// intermediate results go into the state's buffers when kept is set, else are freed.
uint8_t run_advanced_sharpen_chain(const pixel_buffer *in, pixel_buffer *out, const advanced_sharpen_settings *s,
                                   int32_t last, advanced_sharpen_state *kept)
{
    advanced_sharpen_kernels k;
    build_advanced_sharpen_kernels(s, &k);
    advanced_sharpen_state local{};
    advanced_sharpen_state *stages = kept ? kept : &local;
    free_pixel_buffer(&stages->noise_result);
    free_pixel_buffer(&stages->speck_result);
    const noise_reduction_params noise = noise_params_of(s, k);
    const speck_removal_params speck = speck_params_of(s);
    const sharpen_stage_params sharpen = sharpen_params_of(s, k);
    uint8_t result = run_noise_reduction_stage(in, &stages->noise_result, noise);
    if (!result && last >= 1)
        result = run_speck_removal_stage(&stages->noise_result, &stages->speck_result, speck);
    if (!result)
    {
        if (last >= 2)
            result = run_sharpen_stage(&stages->speck_result, out, sharpen);
        else
            result = copy_pixel_buffer(last == 1 ? &stages->speck_result : &stages->noise_result, out) ? 1 : 0;
    }
    free_pixel_buffer(&local.noise_result);
    free_pixel_buffer(&local.speck_result);
    return result;
}

// A whole run writes the image's own output through every stage; the window's preview of a
// crop writes elsewhere and stops at the current tab's stage.
uint8_t process_advanced_sharpen(transformation_run *run)
{
    const auto *s = static_cast<const advanced_sharpen_settings *>(run->settings);
    if (refuse_input_type(run, advanced_sharpen_types))
        return 1;
    const pixel_buffer *in = run->working_input;
    const amount_settings *amount = run_amount(run);
    if (amount->amount != -1 && is_amount_neutral(amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    bool refused = false;
    get_run_mask(run, &refused);
    if (refused)
        return 1;
    const bool whole = !run->img || run->output == &run->img->output;
    auto *state = static_cast<advanced_sharpen_state *>(run->state);
    if (uint8_t result = run_advanced_sharpen_chain(in, run->output, s, whole ? 2 : std::clamp(s->uimode, 0, 2),
                                                    whole ? nullptr : state))
        return result;
    if (amount->amount == -1)
        return 0;
    return apply_amount(in, run->output, amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps advanced_sharpen_steps = {
    .command = u"advanced_sharpen",
    .title = u"Advanced Sharpen",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(advanced_sharpen_settings),
    .state_size = sizeof(advanced_sharpen_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<advanced_sharpen_keys>,
    .parse_keys = parse_schema_keys<advanced_sharpen_keys>,
    .process = process_advanced_sharpen,
    .free_state = free_advanced_sharpen_state,
};

// ---- window ----------------------------------------------------------------------------------

advanced_sharpen_settings *advanced_settings_of(const transformation_window *w)
{
    return static_cast<advanced_sharpen_settings *>(w->run.settings);
}

bool is_noise_page(const transformation_window *w)
{
    return advanced_settings_of(w)->uimode == 0;
}
bool is_speck_page(const transformation_window *w)
{
    return advanced_settings_of(w)->uimode == 1;
}
bool is_sharpen_page(const transformation_window *w)
{
    return advanced_settings_of(w)->uimode == 2;
}

const transformation_window_steps advanced_sharpen_window = {
    .steps = &advanced_sharpen_steps,
    .class_name = u"advanced sharpen",
    .help_topic = 620,
    .mask_count = 1,
    .has_auto_preview = 0,
    .keys_before_amount = 1,
    .in_window_preview = 1,
    .preview_run_id = 112,
    .preview_double_id = 114,
    .preview_delta_id = 113,
    .write_keys = write_schema_keys<advanced_sharpen_keys>,
    .create_controls = create_schema_controls<advanced_sharpen_keys>,
    .refresh_controls = show_schema_controls<advanced_sharpen_keys>,
    .control_message = take_schema_message<advanced_sharpen_keys>,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(advanced_sharpen) = describe<advanced_sharpen_window>(menu_advanced_sharpen);
