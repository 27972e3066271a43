// Auto Range: a black point and a white point are found in the histogram, each where a small
// fraction of the samples lies beyond it, and the levels between them are stretched linearly
// onto the chosen output range.  Colour images are stretched on their HSV value or their HSL
// lightness, so hue is kept.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/curve_record.h"
#include "controls/slider.h"
#include "controls/threshold_slider.h"
#include "display/histogram.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/autorange_tables.h"
#include "transformations/tone/tone_tables.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct autorange_settings
{
    amount_settings amount;
    int32_t colorspace; // 0 HSV value, 1 HSL lightness
    // Zero leaves the black point at level 0 and black_threshold unused; autowhite does the same
    // for level 255.
    int32_t autoblack;
    int32_t autowhite;
    double black_threshold; // fraction of the samples allowed below the black point
    double white_threshold;
    // May lie above max_white, which reverses the levels between the two points.
    double max_black; // output level of the black point, a fraction
    double max_white;
    int32_t ignore; // the histogram counts only what the amount mask selects
    line_display shown; // the line ends with the display keys and the amount
};

// 0.05% of the samples: of a million counted, 500 may lie beyond each point.
constexpr double default_threshold = 0.0005;
constexpr int autorange_histogram_samples = 1000000;

// ---- settings text ---------------------------------------------------------------------------

bool is_color_autorange_input(const transformation_window *w)
{
    // With no input the answer is false, which hides the Color Space row just as gray input does.
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

// The threshold sliders reach 2%.
int threshold_to_slider(double threshold)
{
    // Slider position slider_scale stands for 0.02, so the default of 0.0005 sits at one fortieth
    // of it.
    return round_to_int(threshold / 0.02 * slider_scale);
}

double threshold_from_slider(int position)
{
    // The cast keeps this from being an integer division, which would give 0 for every position
    // below slider_scale.
    return position / double(slider_scale) * 0.02;
}

double autorange_percent(double fraction)
{
    return fraction * 100;
}

// The tables hold any threshold and range to the scale.  The RGB choice (2) of the other tone
// windows reads as HSV here.  The dynamic range has a two-thumb slider of the window's own.
constexpr setting_key autorange_keys[] = {
    {.name = u"autowhite", .offset = offsetof(autorange_settings, autowhite), .min = INT32_MIN, .max = INT32_MAX,
     .fallback = 1, .control = key_control::check, .control_id = 108, .label = u"Auto White", .row = 4},
    {.name = u"autoblack", .offset = offsetof(autorange_settings, autoblack), .min = INT32_MIN, .max = INT32_MAX,
     .fallback = 1, .control = key_control::check, .control_id = 109, .label = u"Auto Black", .row = 2},
    {.name = u"black_threshold", .kind = key_kind::real, .offset = offsetof(autorange_settings, black_threshold),
     .min = -1e9, .max = 1e9, .fallback = default_threshold, .control = key_control::slider, .control_id = 103,
     .label = u"Black Threshold: %3f%%", .widest = u"Black Threshold: 2.000%", .format = u"%8zf",
     .to_slider = threshold_to_slider, .from_slider = threshold_from_slider, .label_value = autorange_percent,
     .row = 3},
    {.name = u"white_threshold", .kind = key_kind::real, .offset = offsetof(autorange_settings, white_threshold),
     .min = -1e9, .max = 1e9, .fallback = default_threshold, .control = key_control::slider, .control_id = 105,
     .label = u"White Threshold: %3f%%", .widest = u"White Threshold: 2.000%", .format = u"%8zf",
     .to_slider = threshold_to_slider, .from_slider = threshold_from_slider, .label_value = autorange_percent,
     .row = 5},
    {.name = u"max_black", .kind = key_kind::real, .offset = offsetof(autorange_settings, max_black), .min = -1e9,
     .max = 1e9},
    {.name = u"max_white", .kind = key_kind::real, .offset = offsetof(autorange_settings, max_white), .min = -1e9,
     .max = 1e9, .fallback = 1},
    {.name = u"colorspace", .kind = key_kind::choice, .offset = offsetof(autorange_settings, colorspace), .max = 1,
     .control = key_control::popup, .control_id = 101, .label = u"Color Space:\0HSV\0HSL\0\u0001",
     .shown = is_color_autorange_input},
    {.name = u"ignore", .offset = offsetof(autorange_settings, ignore), .min = INT32_MIN, .max = INT32_MAX,
     .control = key_control::check, .control_id = 112, .label = u"Ignore Unselected", .row = 1},
    line_display_key(u"display", offsetof(autorange_settings, shown.display)),
    line_display_key(u"auto_preview", offsetof(autorange_settings, shown.auto_preview)),
    line_display_key(u"sync_scroll", offsetof(autorange_settings, shown.sync_scroll)),
};

// ---- preparation -----------------------------------------------------------------------------

struct autorange_state
{
    // Rebuilt from the input on each run; the row kernel reads the tables through pointers into
    // this state.
    autorange_tables tables;
    // Filled for 24-bit colour input only, from table8.
    value_scale_table8 scale8;
};

// The histogram the points are found in: gray levels, or the value or lightness of colour.
void count_levels(const pixel_buffer *in, const autorange_settings *s, histogram_bins *bins)
{
    // Both the run and the window count through here, so the points the window shows follow the
    // same choice of mask and colour space as the result.
    if (!s->ignore)
        count_tone_levels(in, s->colorspace, bins, autorange_histogram_samples, false);
    else
        count_tone_levels_masked(in, &s->amount, s->colorspace, bins, autorange_histogram_samples);
}

void build_tables(const pixel_buffer *in, const autorange_settings *s, autorange_tables *t)
{
    histogram_bins bins{};
    count_levels(in, s, &bins);
    // Level 0 is at index 1 of the bins, hence the offset; without it every point would land one
    // level too high.
    const autorange_points p = find_autorange_points(bins.bins + 1, s->autoblack != 0, s->autowhite != 0,
                                                     s->black_threshold, s->white_threshold);
    fill_autorange_tables(p, s->max_black, s->max_white, t);
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_autorange(transformation_run *run)
{
    // A nonzero return ends the run before any table is built.
    if (refuse_input_type(run, level_table_kernel::types))
        return 1;
    const auto *s = static_cast<const autorange_settings *>(run->settings);
    auto *state = static_cast<autorange_state *>(run->state);
    // The points depend on the whole input, so the tables must be complete before the first row is
    // processed.
    build_tables(run->working_input, s, &state->tables);
    // Points 0 and 255 with an output range of 0 to 1 give table8[i] = i, for example 100 * 255 /
    // 255 = 100. The loop stops at the first level that moves. An unchanged table, like a neutral
    // amount, marks the run as neutral.
    bool identity = true;
    for (int i = 0; i < 256 && identity; i++)
        identity = state->tables.table8[i] == i;
    // Derived from table8, so it has to come after build_tables.
    if (run->working_input->type == pixel_type_rgb24)
        fill_value_scale_table8(state->tables.table8, &state->scale8);
    return process_rows(run,
                        level_table_kernel{state->tables.table8, state->tables.table16, s->colorspace, &state->scale8},
                        {.neutral = identity || is_amount_neutral(&s->amount), .writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps autorange_steps = {
    .command = u"autorange",
    .title = u"Auto Range",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(autorange_settings),
    .state_size = sizeof(autorange_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<autorange_keys>,
    .parse_keys = parse_schema_keys<autorange_keys>,
    .process = process_autorange,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int autorange_range_label_id = 106;
// Also the wparam by which autorange_control_message recognises this slider's messages.
constexpr int autorange_range_slider_id = 107;
// Named as the filling control too, so this is the one that grows with the window's height.
constexpr int autorange_curve_id = 110;

// What the window shows beside the settings: the histogram the points are found in, the points,
// and the stretch as a curve.
struct autorange_window
{
    // Kept here rather than on the stack because the curve control is given its address.
    histogram_bins bins;
    // Found by find_window_points and reused while the output range is dragged, so a drag needs no
    // new count of the image.
    autorange_points points;
    // Rebuilt from the points and the output range, never edited by the user.
    curve_record curve;
};

autorange_settings *autorange_settings_of(transformation_window *w)
{
    return static_cast<autorange_settings *>(w->run.settings);
}

// Null until create_autorange_controls has allocated it and again after WM_DESTROY, so code that
// can run at those times tests it first.
autorange_window *autorange_window_of(transformation_window *w)
{
    return static_cast<autorange_window *>(w->own);
}

int range_level(double fraction)
{
    // The settings text may hold fractions far outside 0 to 1, so the level is clamped for the
    // slider: 0.2 gives 51, while 1.5 gives 382 or 383 and is held to 255.
    return clamp_int(round_to_int(fraction * 255), 0, 255);
}

void show_dynamic_range(transformation_window *w)
{
    const autorange_settings *s = autorange_settings_of(w);
    char16_t text[80];
    // The label shows the stored fractions, not the clamped slider levels, so 0.2 and 0.8 read as
    // 20.0% and 80.0%.
    format_text(text, u"Dynamic Range: %1f%%..%1f%%", s->max_black * 100, s->max_white * 100);
    SetWindowTextW(GetDlgItem(w->window, autorange_range_label_id), text);
}

// The stretch of the points onto the range, into the curve control.
void show_autorange_curve(transformation_window *w)
{
    // Uses the points as last found. After a change of input, threshold or colour space
    // find_window_points has to run first; after a change of output range alone this is enough.
    autorange_window *aw = autorange_window_of(w);
    const autorange_settings *s = autorange_settings_of(w);
    build_autorange_curve(aw->points, s->max_black, s->max_white, &aw->curve);
    set_curve_in_control(GetDlgItem(w->window, autorange_curve_id), &aw->curve);
}

// The histogram and the points of the input as the settings count it; the range slider marks
// the points.
void find_window_points(transformation_window *w)
{
    autorange_window *aw = autorange_window_of(w);
    const autorange_settings *s = autorange_settings_of(w);
    // Clearing first means that a window without pixels shows an empty histogram and the full
    // range 0 to 255, not the values of an earlier input.
    aw->bins = {};
    aw->points = {0, 255};
    if (w->run.working_input && has_pixels(w->run.working_input))
    {
        count_levels(w->run.working_input, s, &aw->bins);
        // The same arguments as in build_tables, so the window marks the points that the run will
        // use.
        aw->points = find_autorange_points(aw->bins.bins + 1, s->autoblack != 0, s->autowhite != 0,
                                           s->black_threshold, s->white_threshold);
    }
    // Handed over even when no pixels were counted, so that the control drops the old histogram.
    HWND curve = GetDlgItem(w->window, autorange_curve_id);
    set_curve_control_histograms(curve, &aw->bins, nullptr, nullptr, nullptr);
}

void refresh_autorange_controls(transformation_window *w)
{
    const autorange_settings *s = autorange_settings_of(w);
    show_schema_controls<autorange_keys>(w);
    // The schema controls can be shown without the window's own data; everything below needs it.
    if (!autorange_window_of(w))
        return;
    // Must come before the slider and the curve, since both read the points it stores.
    find_window_points(w);
    // The first two levels are the ends of the output range, which the user can move; the next two
    // mark the points found in the histogram.
    set_dynamic_range_slider_values(GetDlgItem(w->window, autorange_range_slider_id), range_level(s->max_black),
                                    range_level(s->max_white), autorange_window_of(w)->points.black,
                                    autorange_window_of(w)->points.white, 0);
    show_dynamic_range(w);
    show_autorange_curve(w);
}

int create_autorange_controls(transformation_window *w, int x, int y, int *width)
{
    // Allocated once and zeroed. On failure the function returns a height of 0 with no control
    // created, and the null test elsewhere keeps the messages away from the missing data.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(autorange_window));
        if (!w->own)
            return 0;
    }
    autorange_window *aw = autorange_window_of(w);
    // Remembered because y moves down with each control and the function returns the height used,
    // not a position.
    const int top = y;
    y += create_schema_controls<autorange_keys>(w, x, y, width) + w->font.spacing;
    // The label is created empty, so its width is taken from the longest text it will have to
    // show; show_dynamic_range fills it in later.
    const char16_t *const widest[] = {u"Dynamic Range: 100.0%..100.0%", nullptr};
    add_label_row(w, x, &y, width, u"", widest, autorange_range_label_id);
    HWND range = create_dynamic_range_slider(x, y, *width, w->window, autorange_range_slider_id);
    // The slider's height is measured from the created window, since only y, the width and the
    // parent are given to it.
    RECT r{};
    GetWindowRect(range, &r);
    y += int(r.bottom - r.top) + w->font.spacing;
    // Display only: the window puts the computed curve into it after every change.
    const int side = std::max(*width, get_ui_panel_width(&w->font));
    // Given the same side twice, so the curve starts out square, at least as wide as the panel and
    // as the rows above it.
    HWND curve = create_curve_control(x, y, side, side, w->window, autorange_curve_id, 1, &aw->bins, nullptr, nullptr,
                                      nullptr, true, nullptr, nullptr);
    set_curve_control_kind(curve, 1);
    set_curve_control_display(curve, 0, 8, 0);
    set_curve_control_smoothing(curve, 0);
    // Keeps the user from editing a curve that is only computed.
    lock_curve_control(curve, true);
    *width = std::max(*width, side);
    y += side + w->font.spacing;
    // Runs after all controls exist, because it looks each one up by its identifier.
    refresh_autorange_controls(w);
    // Takes off the spacing added after the last control, so the height ends at the curve's lower
    // edge.
    return y - top - w->font.spacing;
}

// Returns true when a change is finished. Steps of a drag update what the window shows but return
// false.
bool autorange_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    autorange_settings *s = autorange_settings_of(w);
    if (!autorange_window_of(w))
        return false;
    switch (message)
    {
    // Another input has another histogram, so the points are found again, but no setting has
    // changed and the answer is false.
    case input_replaced_message: refresh_autorange_controls(w); return false;
    // The curve is an output of this window, so its change messages alter no setting.
    case curve_changed_message: return false;
    case dynamic_range_moved_message:
    case dynamic_range_released_message:
        if (wparam != autorange_range_slider_id)
            return false;
        // The low word of lparam is the black output level and the high word the white one:
        // 0x00CC0033 holds 51 and 204, stored as 0.2 and 0.8.
        s->max_black = clamp_int(int(lparam & 0xFFFF), 0, 255) / 255.0;
        s->max_white = clamp_int(int((lparam >> 16) & 0xFFFF), 0, 255) / 255.0;
        show_dynamic_range(w);
        // The output range does not affect the histogram or the points, so only the label and the
        // curve are redrawn.
        show_autorange_curve(w);
        return message == dynamic_range_released_message;
    default: break;
    }
    // A moving threshold changes only its label; the points follow its release.
    const bool changed = take_schema_message<autorange_keys>(w, message, wparam, lparam);
    // A changed threshold, check box or colour space can move the points, so the histogram is
    // counted anew and everything that depends on it is shown again.
    if (changed)
        refresh_autorange_controls(w);
    return changed;
}

bool autorange_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    if (message == WM_DESTROY)
    {
        // Clearing the pointer after the free makes later control messages and refreshes stop at
        // their null tests instead of reading freed memory.
        std::free(w->own);
        w->own = nullptr;
    }
    return false;
}

// The rows that follow the window's width; the curve takes the height left too.
constexpr int32_t autorange_wide_controls[] = {102, 103, 104, 105, autorange_range_label_id, autorange_range_slider_id,
                                               autorange_curve_id, 0};

// Defaults, parsing, writing and controls all work from autorange_keys, so a setting added to that
// table reaches each of them.
const transformation_window_steps autorange_window_steps = {
    .steps = &autorange_steps,
    .class_name = u"autorange",
    .settings_title = u"Autorange",
    .earlier_settings_title = u"Auto Range",
    .help_topic = 630,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<autorange_keys>,
    .display_at = offsetof(autorange_settings, shown),
    .create_controls = create_autorange_controls,
    .wide_controls = autorange_wide_controls,
    .filling_control = autorange_curve_id,
    .refresh_controls = refresh_autorange_controls,
    .control_message = autorange_control_message,
    .window_message = autorange_window_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(autorange) = describe<autorange_window_steps>(menu_autorange, u"Autorange");
