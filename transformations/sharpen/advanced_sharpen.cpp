// Advanced Sharpen: three stages in a fixed order, edge-keeping noise reduction, removal of
// isolated light or dark specks, and sharpening that acts only on differences inside a band
// of four thresholds and within two halo limits; then the blend with the input by the amount.
// The window previews a crop through the stages up to its current tab, each tab with a detail
// histogram and the stage's thresholds as markers dragged along a ramp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <cmath>
#include <string_view>

#include "controls/control_messages.h"
#include "controls/histogram_display.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "foundation/window_drawing.h"
#include "framework/amount_blend.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/buffer_drawing.h"
#include "image/image_tree.h"
#include "image/pixel_key.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/sharpen/detail_stages.h"
#include "transformations/split_preview.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct advanced_sharpen_settings
{
    // The share and mask of the final blend. The key table below has no entry for it, since amount
    // keys are handled apart from the schema's.
    amount_settings amount;
    int32_t removewhitespecks;
    int32_t removeblackspecks;
    int32_t speckradius; // the speck size less one
    // A level 0..255, which the slider shows as a percentage of 255: 51 reads as 20.0%.
    int32_t speckdifferencethreshold;
    int32_t linearhist;   // histogram expansion 0..2
    int32_t blurflags;    // 1 chrominance only
    int32_t sharpenflags; // 1 luminance only
    // One value behind both markers of the Speck Removal tab, so that stage's ramp is a hard step
    // instead of a slope.
    int32_t speckthresh;
    // By the ramp the window draws, noise reduction acts fully below blurthresh0, fades between
    // the two and stops at blurthresh1. Dragging a marker keeps them in ascending order.
    int32_t blurthresh0, blurthresh1;
    // Four corners of a trapezoid, in ascending order after a drag: sharpening fades in from 0 to
    // 1, is full from 1 to 2 and fades out from 2 to 3.
    int32_t sharpenthresh0, sharpenthresh1, sharpenthresh2, sharpenthresh3;
    // Halo limits as fractions 0..1 (0.1 shows as 10.0%). One slider with two positions sets both,
    // so neither key has a control in the schema.
    double maxovershoot, maxundershoot;
    int32_t uimode; // the tab
    // The amounts are fractions that the labels show times 100: bluramt runs to 1 and sharpenamt
    // to 2, which is 200%. The radii run from 0 to 16.
    double bluramt, sharpenamt, blurradius, sharpenradius;
};

// Must agree with the number of sizes in the popup's label, since speckradius indexes that list: 0
// is 1x1 and 14 is 15x15.
constexpr int32_t advanced_sharpen_speck_sizes = 15;
// The upper bound of both radius keys. The schema refuses a line with a larger radius, and the
// sliders run linearly from 0 up to it.
constexpr double advanced_sharpen_radius_max = 16;

// ---- settings text ---------------------------------------------------------------------------

constexpr int blur_radius_slider_id = 121; // each slider's label one id below it
// The schema derives a label's id as the control id less one, so 122 belongs to this slider's
// label and must stay free. The same gap precedes the other slider ids here.
constexpr int blur_amount_slider_id = 123;
constexpr int speck_size_list_id = 124;
constexpr int remove_light_check_id = 125;
constexpr int remove_dark_check_id = 126;
constexpr int speck_difference_slider_id = 128;
constexpr int sharpen_radius_slider_id = 130;
constexpr int sharpen_amount_slider_id = 132;
// This slider is made and shown by hand, outside the schema, but follows the same rule: its label
// is 133.
constexpr int halo_slider_id = 134;

// Declared ahead of the key table, whose shown hooks point to them; their bodies need the tab,
// which is read further down.
bool is_noise_page(const transformation_window *w);
bool is_speck_page(const transformation_window *w);
bool is_sharpen_page(const transformation_window *w);

// Maps level 0 to position 0 and level 255 to slider_scale. The division drops less than one
// position, which the rounding on the way back makes good as long as a position is worth under
// half a level.
int speck_difference_to_slider(double value)
{
    return int(value) * slider_scale / 255;
}
// Rounds to a whole level because the field is an integer; without it a position between two
// levels would be cut down instead of going to the nearer one.
double speck_difference_from_slider(int position)
{
    return round_to_int(double(position) * 255 / slider_scale);
}
// For labels only: a bluramt of 0.25 shows as 25.0% while the field and the settings line keep
// 0.25.
double percent_of(double value)
{
    return value * 100;
}
// The same for a value held as a level: 255 shows as 100.0% and 51 as 20.0%.
double percent_of_level(double value)
{
    return value * 100 / 255;
}

// A threshold has no control in the schema, because the window edits it as a marker on the ramp.
// The minimum stays 0 and refuse_outside is unset, so a line with 300 reads as the fallback
// instead of being refused.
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
// histograms count, each with the key of the crop and the settings it was made from (0: none),
// so that a change to a later stage does not run the earlier ones again.
struct advanced_sharpen_state
{
    // The input of the speck stage, and what the Speck Removal histogram counts.
    pixel_buffer noise_result;
    // The input of the sharpen stage, and what the Sharpen histogram counts.
    pixel_buffer speck_result;
    // speck_key is built on top of noise_key, so a change that outdates the first result outdates
    // the second as well.
    uint64_t noise_key, speck_key;
};

// The parameter structs of the noise and sharpen stages point into this one, so it has to outlive
// every use of them.
struct advanced_sharpen_kernels
{
    detail_kernel blur, sharpen;
};

// Derives both kernels from radius and amount. The chain calls it on every run, even when a kept
// result then makes the blur kernel unnecessary.
void build_advanced_sharpen_kernels(const advanced_sharpen_settings *s, advanced_sharpen_kernels *k)
{
    build_blur_kernel(s->blurradius, s->bluramt, &k->blur);
    build_sharpen_kernel(s->sharpenradius, s->sharpenamt, &k->sharpen);
}

// The result holds the address of k.blur, not a copy: k must stay in place until the stage has
// run.
noise_reduction_params noise_params_of(const advanced_sharpen_settings *s, const advanced_sharpen_kernels &k)
{
    return {&k.blur, s->bluramt, s->blurthresh0, s->blurthresh1, s->blurflags};
}

// Adds one to speckradius, as the stage takes the real size: a stored 0 is a 1x1 speck, 14 a 15x15
// one.
speck_removal_params speck_params_of(const advanced_sharpen_settings *s)
{
    return {s->removewhitespecks, s->removeblackspecks, s->speckradius + 1, s->speckthresh,
            s->speckdifferencethreshold};
}

// Holds the address of k.sharpen, with the same lifetime rule as the noise parameters. The four
// thresholds go in as one array in ascending order.
sharpen_stage_params sharpen_params_of(const advanced_sharpen_settings *s, const advanced_sharpen_kernels &k)
{
    return {&k.sharpen,
            s->sharpenamt,
            {s->sharpenthresh0, s->sharpenthresh1, s->sharpenthresh2, s->sharpenthresh3},
            s->maxovershoot,
            s->maxundershoot,
            s->sharpenflags};
}

// Frees the pixels but not the state record itself, which stays usable. The keys must be zeroed
// with the buffers, or the next preview would take an emptied buffer for a valid result. A run
// without a state is left alone.
void free_advanced_sharpen_state(transformation_run *run)
{
    if (auto *state = static_cast<advanced_sharpen_state *>(run->state))
    {
        free_pixel_buffer(&state->noise_result);
        free_pixel_buffer(&state->speck_result);
        state->noise_key = state->speck_key = 0;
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
    // Lives on this frame until the function returns, since the noise and sharpen parameters below
    // point into it.
    advanced_sharpen_kernels k;
    build_advanced_sharpen_kernels(s, &k);
    // Stands in for the kept state when there is none, so that the stages below are written once
    // for both cases.
    advanced_sharpen_state local{};
    advanced_sharpen_state *stages = kept ? kept : &local;
    uint64_t noise_key = 0, speck_key = 0;
    // Keys matter only when results outlive the call. Without kept they stay 0 and the tests below
    // run the stages regardless.
    if (kept)
    {
        // The crop's own key comes first, so that another crop or other input pixels outdate the
        // result. The flag passes through uint32_t so that widening does not extend its sign.
        noise_key = mix_key(pixel_buffer_key(in), uint64_t(uint32_t(s->blurflags)));
        for (double v : {s->blurradius, s->bluramt, double(s->blurthresh0), double(s->blurthresh1)})
            noise_key = mix_key_real(noise_key, v);
        // Starting from the noise key chains the two stages: a new blur radius changes both keys,
        // a new speck size only this one.
        speck_key = noise_key;
        for (int32_t v : {s->removewhitespecks, s->removeblackspecks, s->speckradius, s->speckthresh,
                          s->speckdifferencethreshold})
            speck_key = mix_key(speck_key, uint64_t(uint32_t(v)));
    }
    // The sharpening settings enter neither key. That stage writes straight to out and runs anew
    // whenever it is asked for.
    const noise_reduction_params noise = noise_params_of(s, k);
    const speck_removal_params speck = speck_params_of(s);
    const sharpen_stage_params sharpen = sharpen_params_of(s, k);
    uint8_t result = 0;
    // A changed noise result also invalidates the speck result made from it, so both buffers and
    // both keys go.
    if (!kept || stages->noise_key != noise_key)
    {
        free_pixel_buffer(&stages->noise_result);
        free_pixel_buffer(&stages->speck_result);
        // Cleared before the stage runs, so that a failure cannot leave an old key beside an empty
        // buffer.
        stages->noise_key = stages->speck_key = 0;
        result = run_noise_reduction_stage(in, &stages->noise_result, noise);
        // A nonzero result is a failure and stores 0, which makes the next preview try again.
        stages->noise_key = result ? 0 : noise_key;
    }
    // Skipped on the Noise Reduction tab. When the user later moves to Speck Removal, noise_key
    // still matches and only this stage has to run.
    if (!result && last >= 1 && (!kept || stages->speck_key != speck_key))
    {
        // The noise result may be a kept one here, so the old speck result has not necessarily
        // been freed above.
        free_pixel_buffer(&stages->speck_result);
        result = run_speck_removal_stage(&stages->noise_result, &stages->speck_result, speck);
        stages->speck_key = result ? 0 : speck_key;
    }
    if (!result)
    {
        // The last stage writes out directly. An earlier stop copies its result instead of handing
        // the buffer over, because the histograms and the next preview still need the kept one.
        if (last >= 2)
            result = run_sharpen_stage(&stages->speck_result, out, sharpen);
        else
            result = copy_pixel_buffer(last == 1 ? &stages->speck_result : &stages->noise_result, out) ? 1 : 0;
    }
    // Frees the intermediate results of a run without a state. When kept is set, local was not
    // filled and the kept buffers are untouched.
    free_pixel_buffer(&local.noise_result);
    free_pixel_buffer(&local.speck_result);
    return result;
}

// A whole run writes the image's own output through every stage; the window's preview of a
// crop writes elsewhere and stops at the current tab's stage.
uint8_t process_advanced_sharpen(transformation_run *run)
{
    // Checks type, neutral amount and mask in that order, before the costly stages. Returns 1 on
    // refusal or failure and 0 when the output is ready.
    const auto *s = static_cast<const advanced_sharpen_settings *>(run->settings);
    if (refuse_input_type(run, advanced_sharpen_types))
        return 1;
    const pixel_buffer *in = run->working_input;
    const amount_settings *amount = run_amount(run);
    // A neutral amount would blend the stages' work away again, so the input is copied and the
    // stages are skipped. The value -1 is kept out of this test and also skips the blend at the
    // end.
    if (amount->amount != -1 && is_amount_neutral(amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // Looked up here only to learn whether the mask is refused, so that a bad mask stops the run
    // before any stage has worked.
    bool refused = false;
    get_run_mask(run, &refused);
    if (refused)
        return 1;
    // A run without an image counts as whole. A preview is recognised by its output being some
    // other buffer than the image's own.
    const bool whole = !run->img || run->output == &run->img->output;
    auto *state = static_cast<advanced_sharpen_state *>(run->state);
    if (whole && state)
        free_advanced_sharpen_state(run); // a whole run leaves no kept crop stage behind
    // A whole run ignores the current tab and goes through stage 2. It passes no state, so its
    // full-size intermediate results are freed at once instead of being kept.
    if (uint8_t result = run_advanced_sharpen_chain(in, run->output, s, whole ? 2 : std::clamp(s->uimode, 0, 2),
                                                    whole ? nullptr : state))
        return result;
    // With -1 the output stays as the stages left it, without a blend.
    if (amount->amount == -1)
        return 0;
    // Blends the input back into the output in place, so it has to come after the last stage.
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

constexpr int histogram_rows = 81;
// Three pixels below the histogram's 81 rows.
constexpr int ramp_offset = 84; // from the histogram's top
constexpr int expansion_item_id = 141; // three items: none, medium, high
// Each pair of items sets one flag, the first item to 0 and the second to 1. The items are offered
// only for colour input.
constexpr int blur_all_item_id = 144;
constexpr int blur_chrominance_item_id = 145;
constexpr int sharpen_all_item_id = 146;
constexpr int sharpen_luminance_item_id = 147;
constexpr int advanced_sharpen_probe_either_pane = 2;
// In the order of uimode, which indexes them.
constexpr const char16_t *advanced_sharpen_tab_names[3] = {u"Noise Reduction", u"Speck Removal", u"Sharpen"};

// The colour also decides the strip's third in which a marker is drawn and hit. A black and a
// white marker on the same level can therefore be told apart and grabbed separately.
enum class marker_color
{
    black,
    white
};

// The window's own view beside the settings: where the pages' pictures lie, the current tab's
// histogram, the probe and a marker being dragged.
struct advanced_sharpen_view
{
    // One rectangle per tab, as each page's pictures start below its own rows. The tab strip is
    // shared and lies below the lowest page.
    RECT histogram[3], ramp[3], tabs;
    int32_t separator_y;
    // Counts for one tab at a time; they are made again when the tab changes.
    detail_histogram counts;
    // The level last measured, drawn as a red line across the histogram while the button is down.
    int32_t probe;                   // -1 none
    // The span of levels measured with Shift, drawn as a red bar on the ramp. Both ends are set
    // and cleared together, so testing one is enough.
    int32_t probe_low, probe_high;   // -1 none
    int32_t dragged;                 // marker index of the current tab, -1 none
    uint8_t counted;                 // the counts belong to the current tab's source
};

// The settings record the schema reads and writes; changes made through this pointer take effect
// on the next preview.
advanced_sharpen_settings *advanced_settings_of(const transformation_window *w)
{
    return static_cast<advanced_sharpen_settings *>(w->run.settings);
}

// Null until the controls are created and again after WM_DESTROY. The message and paint handlers
// test it before they use it.
advanced_sharpen_view *advanced_view_of(const transformation_window *w)
{
    return static_cast<advanced_sharpen_view *>(w->own);
}

// Clamped because the result indexes the three-element arrays of rectangles and tab names.
int32_t current_tab(const transformation_window *w)
{
    return std::clamp(advanced_settings_of(w)->uimode, 0, 2);
}

// The shown hook of the blur rows.
bool is_noise_page(const transformation_window *w)
{
    return current_tab(w) == 0;
}
// The shown hook of the speck rows.
bool is_speck_page(const transformation_window *w)
{
    return current_tab(w) == 1;
}
// The shown hook of the sharpen rows; the halo row, which lies outside the schema, asks it too.
bool is_sharpen_page(const transformation_window *w)
{
    return current_tab(w) == 2;
}

// Chrominance and luminance choices mean nothing for gray pixels, so the menu leaves them out
// then, and also while there is no input.
bool has_colour_input(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

// The thresholds a tab's markers stand for, in the order they are hit and kept ordered.
struct tab_markers
{
    // Pointers into the live settings: writing through one changes the threshold itself. Entries
    // from count on are null.
    int32_t *value[4];
    marker_color color[4];
    int count;
};

// The pointers must be listed in ascending order of threshold, because dragging pushes neighbours
// by their index.
tab_markers markers_of(transformation_window *w)
{
    advanced_sharpen_settings *s = advanced_settings_of(w);
    switch (current_tab(w))
    {
    case 0: return {{&s->blurthresh0, &s->blurthresh1}, {marker_color::white, marker_color::black}, 2};
    // Both markers point to the one threshold, so dragging either moves the pair together.
    case 1: return {{&s->speckthresh, &s->speckthresh}, {marker_color::black, marker_color::white}, 2};
    default:
        return {{&s->sharpenthresh0, &s->sharpenthresh1, &s->sharpenthresh2, &s->sharpenthresh3},
                {marker_color::black, marker_color::white, marker_color::white, marker_color::black},
                4};
    }
}

// The half-size of the current tab's measure: the radius, or g of the speck size.
int32_t probe_half(const transformation_window *w)
{
    const advanced_sharpen_settings *s = advanced_settings_of(w);
    switch (current_tab(w))
    {
    // Follows the radius as the detail code counts it, so that the probe and the histogram measure
    // over the same neighbourhood.
    case 0: return get_detail_radius(s->blurradius);
    // Takes the real speck size, hence the one added.
    case 1: return get_speck_geometry(s->speckradius + 1).g;
    default: return get_detail_radius(s->sharpenradius);
    }
}

// The measure of the current tab at one image point, or -1 outside the measurable area.
int32_t measure_probe(const transformation_window *w, const pixel_buffer *b, int32_t x, int32_t y)
{
    // Relies on the order of the pixel types: those from gray8 to rgb48 can be measured, others
    // give -1.
    if (!b || b->type < pixel_type_gray8 || b->type > pixel_type_rgb48 || !has_pixels(b))
        return -1;
    const int32_t half = probe_half(w);
    // The neighbourhood reaches half pixels to each side and must lie wholly inside. With a width
    // of 100 and half 3, x may run from 3 to 96.
    if (x < half || y < half || x >= b->width - half || y >= b->height - half)
        return -1;
    // Speck removal judges a pixel by the ring around it, the other two tabs by its difference
    // from the local mean, so the probe follows suit.
    if (current_tab(w) == 1)
        return ring_range_at(b, x, y, advanced_settings_of(w)->speckradius + 1);
    return mean_difference_at(b, x, y, half);
}

// The current tab's counts: the whole working input for Noise Reduction, the preview's
// noise-reduction and speck-removal results for the two later tabs.
void compute_detail_histogram(transformation_window *w)
{
    advanced_sharpen_view *v = advanced_view_of(w);
    if (!v)
        return;
    const auto *state = static_cast<const advanced_sharpen_state *>(w->run.state);
    const advanced_sharpen_settings *s = advanced_settings_of(w);
    const int32_t tab = current_tab(w);
    // Each tab counts what its own stage receives: the input, the noise result or the speck
    // result. Without a state the later two have nothing to count.
    const pixel_buffer *source = tab == 0 ? w->run.working_input
                                 : !state ? nullptr
                                 : tab == 1 ? &state->noise_result
                                            : &state->speck_result;
    const int32_t half = probe_half(w);
    // A bypassed image gives the two later tabs no stage results to show, so their counts are
    // emptied.
    if (w->run.img && is_image_bypassed(w->run.img) && tab != 0)
        source = nullptr;
    // A half-size of 0 spans no neighbours and leaves nothing to measure, so the counts are
    // cleared instead.
    if (source && has_pixels(source) && half > 0)
    {
        // The third argument is the speck size on the Speck Removal tab and 0 on the others, the
        // same choice of measure the probe makes.
        fill_detail_histogram(source, half, tab == 1 ? s->speckradius + 1 : 0, &v->counts, u"Histogram");
    }
    else
        fill_detail_histogram(nullptr, 0, 0, &v->counts);
    // The preview's results come after the window is made: the first paint counts them then.
    v->counted = (source && has_pixels(source)) || half <= 0;
    // No erase is needed, as the drawing covers the whole rectangle.
    InvalidateRect(w->window, &v->histogram[tab], FALSE);
}

// Does by hand for the halo slider what the schema does for its own rows: label, positions and
// visibility. Call it after either limit or the tab has changed.
void show_halo_row(transformation_window *w)
{
    const advanced_sharpen_settings *s = advanced_settings_of(w);
    char16_t text[96];
    format_text(text, u"Halo Limit - Dark %1f%%  Light %1f%%", s->maxundershoot * 100, s->maxovershoot * 100);
    SetWindowTextW(GetDlgItem(w->window, halo_slider_id - 1), text);
    // The dark limit is the slider's first value and the light one its second; the slider's
    // messages are unpacked in the same order.
    set_slider_values(GetDlgItem(w->window, halo_slider_id), round_to_int(s->maxundershoot * slider_scale),
                      round_to_int(s->maxovershoot * slider_scale));
    const int show = is_sharpen_page(w) ? SW_SHOW : SW_HIDE;
    ShowWindow(GetDlgItem(w->window, halo_slider_id), show);
    ShowWindow(GetDlgItem(w->window, halo_slider_id - 1), show);
}

// For a new window or a new tab. Erases the background as well, because the previous page's
// histogram and ramp may stand at another height and would otherwise remain.
void refresh_advanced_sharpen_controls(transformation_window *w)
{
    show_schema_controls<advanced_sharpen_keys>(w);
    show_halo_row(w);
    InvalidateRect(w->window, nullptr, TRUE);
}

// Looks a key up by name, so that the layout does not depend on the table's order. A name that is
// not found gives the first key, so the names passed here must match the schema's spelling.
const setting_key &key_named(const char16_t *name)
{
    for (const setting_key &key : advanced_sharpen_keys)
        if (std::u16string_view(key.name) == name)
            return key;
    return advanced_sharpen_keys[0];
}

// Lays the three pages over one another from the same top and leaves it to the shown hooks to
// display one. Returns the height used including the tab strip, or 0 when the view cannot be
// allocated.
int create_advanced_sharpen_controls(transformation_window *w, int x, int y, int *width)
{
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(advanced_sharpen_view));
        if (!w->own)
            return 0;
        // The view comes zeroed, but 0 is a valid level and a valid marker index, so none has to
        // be set as -1.
        advanced_view_of(w)->probe = advanced_view_of(w)->probe_low = advanced_view_of(w)->probe_high = -1;
        advanced_view_of(w)->dragged = -1;
    }
    advanced_sharpen_view *v = advanced_view_of(w);
    const int top = y, s = w->font.spacing;
    *width = w->font.wide_field_width;
    // The tabs need room for three labels and their slanted sides.
    {
        // The labels are measured in the window's own font; the old font goes back into the
        // context before it is released.
        HDC dc = GetDC(w->window);
        HGDIOBJ old = SelectObject(dc, w->font.font);
        int widest = 0;
        for (const char16_t *name : advanced_sharpen_tab_names)
        {
            SIZE size{};
            GetTextExtentPoint32W(dc, name, int(std::u16string_view(name).size()), &size);
            widest = std::max<int>(widest, size.cx);
        }
        SelectObject(dc, old);
        ReleaseDC(w->window, dc);
        *width = std::max(*width, 12 * s + 3 * widest - 2 * s);
    }
    // The separator takes two pixel rows, a light and a dark one, so the pages begin two pixels
    // and one spacing below it.
    v->separator_y = y;
    const int page_top = y + 2 + s;
    int bottom[3];
    int py = page_top;
    add_key_row(w, x, &py, width, key_named(u"blurradius"));
    add_key_row(w, x, &py, width, key_named(u"bluramt"));
    bottom[0] = py;
    // Back to the common top: this page's rows occupy the same place as the noise rows.
    py = page_top;
    add_key_row(w, x, &py, width, key_named(u"speckradius"));
    // Both check boxes share this line. The first moves py below it, while the second starts again
    // from the remembered y in a variable of its own.
    const int checks = py;
    // Receives a check box's width apart from *width, since the second box is placed by it.
    int check_width = 0;
    add_key_row(w, x, &py, &check_width, key_named(u"removewhitespecks"));
    int second = checks;
    add_key_row(w, x + check_width + 2 * s, &second, &check_width, key_named(u"removeblackspecks"));
    add_key_row(w, x, &py, width, key_named(u"speckdifferencethreshold"));
    bottom[1] = py;
    py = page_top;
    add_key_row(w, x, &py, width, key_named(u"sharpenradius"));
    add_key_row(w, x, &py, width, key_named(u"sharpenamt"));
    // The widest text the label can take, so that its room does not depend on the current limits.
    // The label starts empty and show_halo_row fills it.
    static const char16_t *const halo_widest[] = {u"Halo Limit - Dark 100.0%  Light 100.0%", nullptr};
    add_label_row(w, x, &py, width, u"", halo_widest, halo_slider_id - 1);
    add_slider_row(w, x, &py, width, 0, halo_slider_id);
    bottom[2] = py;
    int lowest = 0;
    // Each page's pictures follow its own last row, and the lowest ramp decides where the shared
    // tab strip goes. The strip thus stays in place when the tab changes.
    for (int page = 0; page < 3; page++)
    {
        const int h = bottom[page];
        v->histogram[page] = {x, h, x + *width, h + histogram_rows};
        v->ramp[page] = {x, h + ramp_offset, x + *width, h + ramp_offset + w->font.button_size};
        lowest = std::max(lowest, int(v->ramp[page].bottom));
    }
    v->tabs = {x, lowest + s, x + *width, lowest + s + w->font.line_height + s};
    // Needed before the window shows, to set texts and positions and to hide the rows of the other
    // two pages.
    refresh_advanced_sharpen_controls(w);
    // Comes after the rectangles are set, since it invalidates one of them. On a later tab the
    // stage result may not exist yet; counted then stays 0 and painting counts again.
    compute_detail_histogram(w);
    return int(v->tabs.bottom) - top;
}

void extend_advanced_sharpen_menu(transformation_window *w, HMENU menu)
{
    const advanced_sharpen_settings *s = advanced_settings_of(w);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // Indexed by linearhist, as are the item ids counted up from expansion_item_id.
    static const char16_t *const expansions[] = {u"No Histogram Expansion", u"Medium Histogram Expansion",
                                                 u"High Histogram Expansion"};
    for (int i = 0; i < 3; i++)
        AppendMenuW(menu, MF_STRING | (s->linearhist == i ? MF_CHECKED : 0u), UINT_PTR(expansion_item_id + i),
                    expansions[i]);
    if (!has_colour_input(w))
        return;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (s->blurflags == 0 ? MF_CHECKED : 0u), blur_all_item_id, u"Blur all");
    AppendMenuW(menu, MF_STRING | (s->blurflags == 1 ? MF_CHECKED : 0u), blur_chrominance_item_id,
                u"Blur &chrominance only");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (s->sharpenflags == 0 ? MF_CHECKED : 0u), sharpen_all_item_id, u"Sharpen all");
    AppendMenuW(menu, MF_STRING | (s->sharpenflags == 1 ? MF_CHECKED : 0u), sharpen_luminance_item_id,
                u"Sharpen luminance only");
}

// The preview (the whole output left stale) and then the current tab's histogram, which counts
// the preview's stage results.
void preview_and_count(transformation_window *w)
{
    // The order matters on the two later tabs: the preview fills the stage results that the
    // histogram then counts.
    refresh_split_preview(w, true);
    compute_detail_histogram(w);
}

// Switches the page, and does nothing when the tab is already current, which saves a preview run.
void select_advanced_sharpen_tab(transformation_window *w, int32_t tab)
{
    advanced_sharpen_view *v = advanced_view_of(w);
    if (tab == current_tab(w))
        return;
    // Set before the refresh, because the shown hooks, the preview and the histogram all read the
    // tab from here.
    advanced_settings_of(w)->uimode = tab;
    // The tabs measure different things and have different markers, so neither a measured level
    // nor a marker index carries over.
    v->probe = v->probe_low = v->probe_high = -1;
    v->dragged = -1;
    refresh_advanced_sharpen_controls(w);
    // Passes false where changed settings pass true: a whole run goes through every stage whatever
    // the tab, so its output does not depend on this.
    refresh_split_preview(w, false);
    compute_detail_histogram(w);
}

// Handles the menu items and the halo slider itself and leaves the other controls to the schema.
// It returns false in every case, also for messages it has acted on.
bool advanced_sharpen_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    advanced_sharpen_settings *s = advanced_settings_of(w);
    advanced_sharpen_view *v = advanced_view_of(w);
    if (!v)
        return false;
    if (message == control_clicked_message)
    {
        // Using a control claims the image probe for this window, so that Shift-clicks on the
        // panes measure for it.
        set_probe_owner(w->window, 1, advanced_sharpen_probe_either_pane);
        return false;
    }
    if (message == WM_COMMAND)
    {
        const int id = LOWORD(wparam);
        if (id >= expansion_item_id && id < expansion_item_id + 3)
        {
            // The expansion changes how the bars are drawn and no pixel of the result. The
            // settings text is rewritten and the histogram repainted, without a preview.
            s->linearhist = id - expansion_item_id;
            serialize_transformation(w);
            InvalidateRect(w->window, &v->histogram[current_tab(w)], FALSE);
            return false;
        }
        // Both pairs of items share the code below: the id first picks the flag, then the value it
        // should have.
        int32_t *flag = id == blur_all_item_id || id == blur_chrominance_item_id       ? &s->blurflags
                        : id == sharpen_all_item_id || id == sharpen_luminance_item_id ? &s->sharpenflags
                                                                                       : nullptr;
        if (flag)
        {
            const int32_t wanted = id == blur_chrominance_item_id || id == sharpen_luminance_item_id ? 1 : 0;
            // Choosing the item that is already checked does not run the preview again.
            if (*flag != wanted)
            {
                *flag = wanted;
                preview_and_count(w);
            }
            return false;
        }
    }
    if ((message == slider_moved_message || message == slider_released_message) && int(wparam) == halo_slider_id)
    {
        // The two positions come packed in lparam, dark in the low 16 bits and light in the high
        // 16. Half of slider_scale gives a limit of 0.5.
        s->maxundershoot = double(int16_t(lparam & 0xFFFF)) / slider_scale;
        s->maxovershoot = double(int16_t((lparam >> 16) & 0xFFFF)) / slider_scale;
        show_halo_row(w);
        // While the slider moves only the label and positions follow; the costly preview waits for
        // the release.
        if (message == slider_released_message)
            preview_and_count(w);
        return false;
    }
    if (message == input_replaced_message)
    {
        // New input outdates the counts, above all on the Noise Reduction tab, which counts the
        // input itself.
        compute_detail_histogram(w);
        return false;
    }
    // The schema has already stored the new value when this returns true. A changed radius or
    // speck size also alters the measure, hence the recount.
    if (take_schema_message<advanced_sharpen_keys>(w, message, wparam, lparam))
        preview_and_count(w);
    return false;
}

// Spreads levels 0..255 over the rectangle's width: with left 10 and width 300, level 51 lies at
// 70 and level 255 at the right edge, 310.
int marker_x(const RECT &r, int32_t value)
{
    return int(r.left + (r.right - r.left) * std::clamp(value, 0, 255) / 255);
}

// The vertical extent of a marker: black ones fill the middle third of the strip, white ones
// the lowest third.
void marker_rows(const transformation_window *w, const RECT &r, marker_color color, int *point, int *base)
{
    // With a button size of 24, a black marker has its point 9 and its base 15 pixels below the
    // top, a white one 17 and 23.
    const int a = w->font.button_size;
    if (color == marker_color::black)
        *point = int(r.top) + a / 3 + 1, *base = int(r.top) + 2 * a / 3 - 1;
    else
        *point = int(r.top) + 2 * a / 3 + 1, *base = int(r.top) + a / 3 + 2 * a / 3 - 1;
}

void draw_detail_histogram(transformation_window *w, HDC dc)
{
    advanced_sharpen_view *v = advanced_view_of(w);
    const RECT &r = v->histogram[current_tab(w)];
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    pixel_buffer bars{};
    if (width <= 0 || alloc_pixel_buffer(&bars, pixel_type_gray8, width, height, 72.0))
        return;
    // A faint grid, lighter on every 20th row and every 32nd column, for the bars to be drawn
    // over.
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            bars.rows[y][x] = uint8_t(y % 20 == 0 || x % 32 == 0 ? 150 : 128);
    const int32_t expansion = advanced_settings_of(w)->linearhist;
    if (v->counts.largest > 0)
    {
        // Count and maximum go through the same compression, so the fullest bin reaches 80 of the
        // 81 rows at any expansion.
        const int largest = compress_histogram_count(v->counts.largest, expansion);
        for (int i = 0; i < 256; i++)
        {
            const int bar = std::min(height, compress_histogram_count(v->counts.bins[i], expansion) * 80 / largest);
            // A bin starts one column after the previous one ends, so the bars neither overlap nor
            // leave gaps. At width 300, bin 0 takes columns 0 and 1, bin 1 column 2, and bin 255
            // ends at 299.
            const int32_t first = i == 0 ? 0 : (width - 1) * i / 256 + 1, last = (width - 1) * (i + 1) / 256;
            for (int32_t y = 0; y < bar; y++)
                for (int32_t x = first; x <= last; x++)
                    bars.rows[y][x] = 0;
        }
    }
    draw_gray8_buffer(dc, &bars, r.left, r.top);
    free_pixel_buffer(&bars);
    if (v->probe >= 0)
    {
        // Colour values hold blue, green and red from high to low, so 0x0000FF is red.
        HPEN red = CreatePen(PS_SOLID, 1, 0x0000FF);
        HGDIOBJ old = SelectObject(dc, red);
        const int x = marker_x(r, v->probe);
        MoveToEx(dc, x, r.top, nullptr);
        LineTo(dc, x, r.bottom);
        // The pen must be out of the context before it is deleted.
        SelectObject(dc, old);
        DeleteObject(red);
    }
}

// How strongly the current tab's stage acts at a level: 0 not at all, 255 fully.
int ramp_level(const transformation_window *w, int l)
{
    const advanced_sharpen_settings *s = advanced_settings_of(w);
    // Rises from 0 at e to 255 at d: with e 50 and d 100, level 75 gives 127. When the two meet it
    // becomes a step at e, which also avoids a division by zero.
    auto rise = [l](int e, int d) { return l < e ? 0 : l < d && e < d ? (l - e) * 255 / (d - e) : 255; };
    switch (current_tab(w))
    {
    // The stage acts on small differences and spares large ones, so the rise is turned over.
    case 0: return 255 - rise(s->blurthresh0, s->blurthresh1);
    // Equal ends give a hard step: 255 below the threshold, 0 from it on.
    case 1: return 255 - rise(s->speckthresh, s->speckthresh);
    default:
    {
        // With thresholds 10, 30, 200 and 240, level 20 gives 127, 100 gives 255, 220 gives 127
        // and 240 gives 0. Each test assumes the ones above it failed, so their order matters.
        const int e = s->sharpenthresh0, d = s->sharpenthresh1, g = s->sharpenthresh2, f = s->sharpenthresh3;
        if (l < e)
            return 0;
        // When the first two thresholds meet, the slope is left out and sharpening starts at full
        // strength.
        if (l < d && e < d)
            return (l - e) * 255 / (d - e);
        if (l < g && d < g)
            return 255;
        // Both differences are negative here, so the quotient is positive and falls from 255 at g
        // to 0 at f.
        if (l < f && g < f)
            return (l - f) * 255 / (g - f);
        return 0;
    }
    }
}

void draw_threshold_ramp(transformation_window *w, HDC dc)
{
    advanced_sharpen_view *v = advanced_view_of(w);
    const RECT &r = v->ramp[current_tab(w)];
    HBRUSH light = CreateSolidBrush(0xC0C0C0);
    // Clears the whole strip first, since old markers lie below the ramp's ten rows and repaints
    // come without an erase.
    FillRect(dc, &r, light);
    DeleteObject(light);
    const int32_t width = r.right - r.left;
    pixel_buffer ramp{};
    // One column more than the width, because level 255 is placed on the right edge itself. The
    // test for a positive width also guards the division below.
    if (width > 0 && !alloc_pixel_buffer(&ramp, pixel_type_gray8, width + 1, 10, 72.0))
    {
        for (int32_t x = 0; x <= width; x++)
        {
            const auto level = uint8_t(ramp_level(w, x * 255 / width));
            for (int32_t y = 0; y < 10; y++)
                ramp.rows[y][x] = level;
        }
        draw_gray8_buffer(dc, &ramp, r.left, r.top);
        free_pixel_buffer(&ramp);
    }
    if (v->probe_low >= 0)
    {
        // One pixel is added on the right so that a single measured level still shows.
        RECT bar = {marker_x(r, v->probe_low), r.top, marker_x(r, v->probe_high) + 1, r.top + 2};
        HBRUSH red = CreateSolidBrush(0x0000FF);
        FillRect(dc, &bar, red);
        DeleteObject(red);
    }
}

void draw_threshold_markers(transformation_window *w, HDC dc)
{
    advanced_sharpen_view *v = advanced_view_of(w);
    const RECT &r = v->ramp[current_tab(w)];
    const tab_markers m = markers_of(w);
    for (int i = 0; i < m.count; i++)
    {
        // The colour gives the marker's height in the strip and the threshold its x, the same two
        // values hit_marker tests.
        int point = 0, base = 0;
        marker_rows(w, r, m.color[i], &point, &base);
        const int x = marker_x(r, *m.value[i]);
        const COLORREF color = m.color[i] == marker_color::black ? 0x000000 : 0xFFFFFF;
        HBRUSH brush = CreateSolidBrush(color);
        HPEN pen = CreatePen(PS_SOLID, 1, color);
        HGDIOBJ old_brush = SelectObject(dc, brush), old_pen = SelectObject(dc, pen);
        // The point sits exactly at the threshold's x, with the base four pixels to each side.
        const POINT triangle[3] = {{x, point}, {x - 4, base}, {x + 4, base}};
        Polygon(dc, triangle, 3);
        SelectObject(dc, old_brush);
        SelectObject(dc, old_pen);
        DeleteObject(brush);
        DeleteObject(pen);
    }
}

// The separator under the amount control, the tab strip, and the current page's histogram,
// ramp and markers.
void paint_advanced_sharpen_column(transformation_window *w, HDC dc)
{
    advanced_sharpen_view *v = advanced_view_of(w);
    if (!v)
        return;
    // Catches up when the controls were made before the preview had any stage result.
    if (!v->counted)
        compute_detail_histogram(w);
    const RECT &t = v->tabs;
    HPEN light = CreatePen(PS_SOLID, 1, 0xC0C0C0), dark = CreatePen(PS_SOLID, 1, 0x404040);
    HGDIOBJ old_pen = SelectObject(dc, light);
    MoveToEx(dc, t.left, v->separator_y, nullptr);
    LineTo(dc, t.right, v->separator_y);
    SelectObject(dc, dark);
    MoveToEx(dc, t.left, v->separator_y + 1, nullptr);
    LineTo(dc, t.right, v->separator_y + 1);
    // The tabs are outlined in black; the stock pen needs no deletion.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0x000000);
    // The strip is cut into equal thirds, which is how a press on it is turned back into a tab.
    const int third = (t.right - t.left) / 3, slant = w->font.spacing, bottom = t.bottom - w->font.spacing;
    for (int k = 0; k < 3; k++)
        draw_hanging_tab(dc, t.left + k * third, t.left + (k + 1) * third, t.top, bottom, slant, k == current_tab(w),
                         advanced_sharpen_tab_names[k]);
    SelectObject(dc, old_font);
    // Puts back the pen that was there first, so that light and dark are free to be deleted.
    SelectObject(dc, old_pen);
    DeleteObject(light);
    DeleteObject(dark);
    // The markers come last because the ramp fills the whole strip they stand on.
    draw_detail_histogram(w, dc);
    draw_threshold_ramp(w, dc);
    draw_threshold_markers(w, dc);
}

// The marker under a press: the first in the tab's order within 3h/4 across and inside the
// third of the strip where it is drawn; -1 none.
int hit_marker(transformation_window *w, int x, int y)
{
    advanced_sharpen_view *v = advanced_view_of(w);
    const RECT &r = v->ramp[current_tab(w)];
    const int a = w->font.button_size;
    const tab_markers m = markers_of(w);
    for (int i = 0; i < m.count; i++)
    {
        // The same thirds in which marker_rows draws the two colours, so the y of the press
        // decides between a black and a white marker at one level.
        const int low = int(r.top) + (m.color[i] == marker_color::black ? a / 3 : 2 * a / 3);
        // For two markers of one colour on the same level the earlier one wins; dragging it to the
        // right pushes the other along.
        if (std::abs(x - marker_x(r, *m.value[i])) < w->font.half_button_size && y >= low && y < low + a / 3)
            return i;
    }
    return -1;
}

// The dragged threshold follows the mouse; those before it stay at or below it, those after it
// at or above it.
void drag_marker(transformation_window *w, int x)
{
    advanced_sharpen_view *v = advanced_view_of(w);
    const RECT &r = v->ramp[current_tab(w)];
    // The reverse of marker_x: with left 10 and width 300, x 70 gives 51. A mouse beyond either
    // end holds the value at 0 or 255, and the width is taken as at least 1 for the division.
    const int32_t value = std::clamp(int((x - r.left) * 255 / std::max<LONG>(1, r.right - r.left)), 0, 255);
    const tab_markers m = markers_of(w);
    *m.value[v->dragged] = value;
    // Pushes the neighbours instead of stopping at them: with 10, 30, 200 and 240, dragging the
    // second to 220 gives 10, 220, 220, 240.
    for (int i = 0; i < m.count; i++)
    {
        if (i < v->dragged && *m.value[i] > value)
            *m.value[i] = value;
        if (i > v->dragged && *m.value[i] < value)
            *m.value[i] = value;
    }
    RECT strip = r;
    // Only the strip is redrawn during the drag; the preview follows on release.
    InvalidateRect(w->window, &strip, FALSE);
}

// A Shift-click or Shift-drag on an image pane measures the current tab's detail there.
void show_probe_measure(transformation_window *w, const probe_event *event)
{
    advanced_sharpen_view *v = advanced_view_of(w);
    const int32_t value = measure_probe(w, event->pixels, int32_t(std::lround(event->image_x)),
                                        int32_t(std::lround(event->image_y)));
    // Outside the measurable area this is -1, which takes the red line off the histogram.
    v->probe = value;
    if (event->shift && value >= 0)
    {
        // The span grows with each valid measure: 12, 30 and 20 in turn leave 12..30. The first
        // one sets both ends, as -1 would otherwise win the minimum.
        v->probe_low = v->probe_low < 0 ? value : std::min(v->probe_low, value);
        v->probe_high = v->probe_high < 0 ? value : std::max(v->probe_high, value);
    }
    else if (!event->shift)
        v->probe_low = v->probe_high = -1;
    InvalidateRect(w->window, &v->histogram[current_tab(w)], FALSE);
    InvalidateRect(w->window, &v->ramp[current_tab(w)], FALSE);
}

// Handles the probe, the tab strip and marker dragging. The view is null before the controls exist
// and after WM_DESTROY, and nothing is handled then.
bool advanced_sharpen_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                                     LRESULT *result)
{
    advanced_sharpen_view *v = advanced_view_of(w);
    if (!v)
        return false;
    *result = 0;
    switch (message)
    {
    case probe_down_message:
    case probe_drag_message:
    {
        const auto *event = reinterpret_cast<const probe_event *>(wparam);
        if (!event)
            return false;
        if (!event->shift)
        {
            // A plain click moves the preview's centre; the probe range starts afresh.
            v->probe_low = v->probe_high = -1;
            InvalidateRect(w->window, &v->ramp[current_tab(w)], FALSE);
            return false;
        }
        show_probe_measure(w, event);
        return true;
    }
    case probe_up_message:
        // Takes the line off the histogram but leaves the span on the ramp, where thresholds can
        // be set against it after the button is up.
        v->probe = -1;
        InvalidateRect(w->window, &v->histogram[current_tab(w)], FALSE);
        return false;
    case WM_LBUTTONDOWN:
    {
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        const RECT &t = v->tabs;
        if (x >= t.left && x < t.right && y >= t.top && y < t.bottom)
        {
            // Turns the position into a third of the strip. The minimum of 2 keeps the index valid
            // whatever the rounding.
            select_advanced_sharpen_tab(
                w, std::min(2, int((x - t.left) * 3 / std::max<LONG>(1, t.right - t.left))));
            return false;
        }
        // Stores -1 when no marker was hit, which is what the move and release cases test.
        v->dragged = hit_marker(w, x, y);
        if (v->dragged >= 0)
            SetCapture(w->window);
        return false;
    }
    case WM_MOUSEMOVE:
    {
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        if (v->dragged >= 0)
            drag_marker(w, x);
        // The sizing cursor shows over a marker as well as during a drag, when the pointer may
        // have left the strip.
        if (v->dragged >= 0 || hit_marker(w, x, y) >= 0)
            SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return true;
    }
    case WM_LBUTTONUP:
        if (v->dragged < 0)
            return false;
        // Ends the drag first, so that a message arriving while the capture is released finds none
        // in progress.
        v->dragged = -1;
        ReleaseCapture();
        // No recount is needed: a tab's histogram counts what its stage receives, which that
        // stage's own thresholds do not change.
        refresh_split_preview(w, true);
        return true;
    case WM_DESTROY:
        std::free(w->own);
        // Messages that still arrive after this find a null view and are passed over.
        w->own = nullptr;
        return false;
    default: return false;
    }
}

// Ties the schema and the steps above to the shared window code. Creation, refresh, messages and
// painting share the view in w->own, which create_controls allocates and WM_DESTROY frees.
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
    .create_controls = create_advanced_sharpen_controls,
    .refresh_controls = refresh_advanced_sharpen_controls,
    .extend_settings_menu = extend_advanced_sharpen_menu,
    .control_message = advanced_sharpen_control_message,
    .window_message = advanced_sharpen_window_message,
    .paint_column = paint_advanced_sharpen_column,
};

} // namespace

// Makes the transformation available under its menu command; the rest of the file is local to it.
TRANSFORMATION_DESCRIPTOR(advanced_sharpen) = describe<advanced_sharpen_window>(menu_advanced_sharpen);
