// Equalize: the levels are remapped so that the histogram takes the shape of a drawn target
// curve, by default flat.  Colour images are remapped on their HSV value or HSL lightness, so
// hue is kept.
#include "transformations/tone/equalize.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/curve_editor.h"
#include "controls/curve_record.h"
#include "controls/popup_list.h"
#include "controls/control_messages.h"
#include "display/histogram.h"
#include "framework/amount_blend.h"
#include "framework/process_rows.h"
#include "image/output_buffers.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/rgb8_table_rows.h"
#include "image/strip_runner.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/tone_tables.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct equalize_settings
{
    amount_settings amount;
    int32_t colorspace;      // colour inputs: 0 HSV value, 1 HSL lightness
    curve_record curve_info; // the target histogram's relative height at each level
};

// Input and output histograms are both counted with this figure, through count_equalize_levels, so
// the two pictures in the window are measured alike.
constexpr int equalize_histogram_samples = 1000000;

// ---- settings text ---------------------------------------------------------------------------

void set_flat_target(curve_record *curve)
{
    // Two points at the same height, one at each end of the scale, ask for the same share of
    // pixels at every level.
    curve->count = 2;
    curve->style = 2;
    curve->x[0] = 0;
    curve->y[0] = 255;
    curve->x[1] = 255;
    curve->y[1] = 255;
}

// Only the window offers the colour spaces; another number from a line is kept and leaves
// colour alone.  The popup and the curve are the window's own controls.
constexpr setting_key equalize_keys[] = {
    {.name = u"colorspace", .offset = offsetof(equalize_settings, colorspace), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"curve_info", .kind = key_kind::curve, .offset = offsetof(equalize_settings, curve_info),
     .no_default = 1},
};

// The curve key is marked no_default, so the flat target is put in by hand after the schema has
// run. The amount is not touched here; a caller without a run, such as equalize_image, has to set
// it up itself.
void set_equalize_defaults(void *settings)
{
    set_schema_defaults<equalize_keys>(settings);
    set_flat_target(&static_cast<equalize_settings *>(settings)->curve_info);
}

// ---- preparation -----------------------------------------------------------------------------

struct equalize_state
{
    // Output level for each input level on the 8-bit scale. The other tables are derived from it,
    // and the result control draws it as a curve.
    int32_t map[256];
    uint8_t map8[256];
    // Filled for 16-bit inputs alone. After an 8-bit run it holds whatever was there before, so it
    // may be read only when the input type has 16-bit samples.
    uint16_t map16[65536];
    // Built for every 8-bit colour input, but read only when the colour space is HSV value.
    rgb8_level_factors factors8; // 8-bit colour on HSV value
    histogram_bins input_bins;   // shown under the target curve
    histogram_bins output_bins;  // shown in the result control
    HWND result_control;         // the window's result control; null in a run entry
    HWND target_control;
};

bool is_color(const pixel_buffer *b)
{
    return b->type == pixel_type_rgb24 || b->type == pixel_type_rgb48;
}

void count_equalize_levels(const pixel_buffer *in, int32_t colorspace, histogram_bins *bins, bool progress)
{
    count_tone_levels(in, colorspace, bins, equalize_histogram_samples, progress);
}

// The level map of the input's histogram against the target curve, and its 16-bit table.
void build_equalize_maps(const pixel_buffer *in, const equalize_settings *s, equalize_state *state, bool progress)
{
    // The order matters: the input histogram must be counted before the matching table is built
    // from it, and the byte, factor and 16-bit tables are all taken from the finished map.
    uint8_t curve[256];
    fill_curve_tables(&s->curve_info, curve, nullptr);
    int32_t target[256];
    for (int i = 0; i < 256; i++)
        target[i] = bit_depth_8_to_16[curve[i]];
    count_equalize_levels(in, s->colorspace, &state->input_bins, progress);
    // The matcher is handed the bins from the second entry on, as the histogram methods of High
    // Contrast are, so the first entry of the array takes no part.
    build_histogram_matching_table(state->input_bins.bins + 1, target, state->map);
    // Narrowing to a byte relies on the map staying within 0..255; a larger entry would wrap round
    // instead of being clamped.
    for (int i = 0; i < 256; i++)
        state->map8[i] = uint8_t(state->map[i]);
    if (in->type == pixel_type_rgb24)
    {
        uint16_t levels[256];
        for (int i = 0; i < 256; i++)
            levels[i] = uint16_t(state->map8[i]);
        build_rgb8_level_factors(levels, &state->factors8);
    }
    if (in->type == pixel_type_gray16 || in->type == pixel_type_rgb48)
    {
        // A 16-bit sample cannot index the 256-entry map, so the map is made into a curve and that
        // curve is worked out for all 65536 levels.
        curve_record line;
        set_level_map_curve(&line, state->map);
        compute_curve_lut16(&line, state->map16, false);
    }
}

// ---- process ---------------------------------------------------------------------------------

bool is_equalize_type(const pixel_buffer *in)
{
    // A null input is refused first. The type is then checked to be below 32 before it is turned
    // into a bit, because a larger number has no place in a 32-bit mask.
    return in && in->type < 32 && (level_table_kernel::types & pixel_type_bit(in->type));
}

// 8-bit colour through the map on its HSV value, many pixels a step.
uint8_t equalize_value_rows8(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                             int32_t last, void *data)
{
    // The data pointer is the factor table itself here, whereas apply_level_table_rows receives a
    // level_table_kernel. equalize_buffer has to pair each row function with its own kind of data.
    const auto *factors = static_cast<const rgb8_level_factors *>(data);
    // The last row is included. A nonzero answer from step_progress ends the strip at once and is
    // handed up as the stop code.
    for (int32_t y = first; y <= last; y++)
    {
        rescale_rgb8_row_by_largest(input->rows[y], output->rows[y], input->width, *factors);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The result control shows the output's histogram and holds the level map as its curve.
void show_equalize_result(const pixel_buffer *out, const equalize_settings *s, equalize_state *state)
{
    // The state starts zeroed in equalize_image, so a run without a window leaves here before any
    // control is touched.
    if (!state->result_control)
        return;
    // With no output yet the histogram keeps its earlier counts, while the level map is still
    // drawn.
    if (has_pixels(out))
        count_equalize_levels(out, s->colorspace, &state->output_bins, false);
    curve_record line;
    set_level_map_curve(&line, state->map);
    set_curve_control_histograms(state->result_control, &state->output_bins, nullptr, nullptr, nullptr);
    set_curve_in_control(state->result_control, &line);
}

// Returns 0 on success, 1 on failure, or the stop code of the strip runner. The state needs no
// preparation by the caller, since its maps are rebuilt on each call that gets past the two plain
// copies.
uint8_t equalize_buffer(const pixel_buffer *in, pixel_buffer *out, const equalize_settings *s, equalize_state *state,
                        bool progress)
{
    if (is_amount_neutral(&s->amount))
        return copy_pixel_buffer(in, out) ? 1 : 0;
    // Only the window offers the colour spaces; another number from a line leaves colour alone.
    if (is_color(in) && s->colorspace != 0 && s->colorspace != 1)
        return copy_pixel_buffer(in, out) ? 1 : 0;
    // Allocated only after the early exits, because copy_pixel_buffer supplies the output on those
    // paths.
    if (alloc_output_like(in, out))
        return 1;
    build_equalize_maps(in, s, state, progress);
    // Both tables are passed whatever the input is; for 8-bit samples map16 has not been filled by
    // this call and must stay unread.
    level_table_kernel job = {state->map8, state->map16, s->colorspace};
    // Changing only the HSV value means multiplying all three channels by one factor, the new
    // largest channel over the old. If the map takes 100 to 150, a pixel of 100, 50, 20 becomes
    // 150, 75, 30, and its hue and saturation stay. Lightness has no such single factor, so it
    // goes through the general kernel.
    const bool by_value8 = in->type == pixel_type_rgb24 && s->colorspace == 0;
    if (uint8_t stop =
            by_value8 ? run_strips(equalize_value_rows8, progress ? u"Equalize" : nullptr, in, out, &state->factors8, 1)
                      : run_strips(apply_level_table_rows, progress ? u"Equalize" : nullptr, in, out, &job, 1))
        return stop;
    // The blend comes last, as it mixes the untouched input with the output, which must already
    // hold the fully equalized image.
    return apply_amount(in, out, &s->amount) ? 1 : 0;
}

// Not through process_rows: the same frame serves equalize_image, which has no run.
uint8_t process_equalize(transformation_run *run)
{
    if (refuse_input_type(run, level_table_kernel::types))
        return 1;
    const pixel_buffer *in = run->working_input;
    const auto *s = static_cast<const equalize_settings *>(run->settings);
    auto *state = static_cast<equalize_state *>(run->state);
    const uint8_t result = equalize_buffer(in, run->output, s, state, true);
    // A stopped or failed run may have left the output partly written, so the result control then
    // keeps what it showed before.
    if (!result)
        show_equalize_result(run->output, s, state);
    return result;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps equalize_steps = {
    .command = u"equalize",
    .title = u"Equalize",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(equalize_settings),
    .state_size = sizeof(equalize_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_equalize_defaults,
    .parse_keys = parse_schema_keys<equalize_keys>,
    .process = process_equalize,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int equalize_colorspace_list_id = 101;
// This id does two jobs: curve_changed_message is recognised by it, and the resize step looks the
// control up with it.
constexpr int target_curve_id = 103;
constexpr int result_curve_id = 104;

equalize_settings *equalize_settings_of(transformation_window *w)
{
    return static_cast<equalize_settings *>(w->run.settings);
}

equalize_state *equalize_state_of(transformation_window *w)
{
    return static_cast<equalize_state *>(w->run.state);
}

bool equalize_has_color_input(const transformation_window *w)
{
    return w->run.working_input && is_color(w->run.working_input);
}

// Kind 2 stands for lightness and kind 1 for everything else, gray inputs included, even if their
// settings still say HSL. The cast only satisfies the accessor's signature; nothing is written
// through it.
int equalize_curve_kind(const transformation_window *w)
{
    return equalize_has_color_input(w) && equalize_settings_of(const_cast<transformation_window *>(w))->colorspace == 1
        ? 2 : 1;
}

// The target control's histogram: the working input in the current colour space.
void show_equalize_input_histogram(transformation_window *w)
{
    equalize_state *state = equalize_state_of(w);
    // The two curve controls are made together, so the test on the target control also covers the
    // result control used further down.
    if (!state->target_control)
        return;
    // Clearing first makes a missing or unsupported input show an empty histogram instead of the
    // previous image's.
    state->input_bins = {};
    if (is_equalize_type(w->run.working_input))
        count_equalize_levels(w->run.working_input, equalize_settings_of(w)->colorspace, &state->input_bins, true);
    set_curve_control_histograms(state->target_control, &state->input_bins, nullptr, nullptr, nullptr);
    set_curve_control_kind(state->target_control, equalize_curve_kind(w));
    set_curve_control_kind(state->result_control, equalize_curve_kind(w));
}

void refresh_equalize_controls(transformation_window *w)
{
    const equalize_settings *s = equalize_settings_of(w);
    HWND list = GetDlgItem(w->window, equalize_colorspace_list_id);
    // A colour space outside 0 and 1 is shown as the first entry, but the setting keeps its own
    // number.
    set_popup_list_selection(list, s->colorspace == 1 ? 1 : 0);
    ShowWindow(list, equalize_has_color_input(w) ? SW_SHOW : SW_HIDE);
    show_equalize_input_histogram(w);
    set_curve_in_control(equalize_state_of(w)->target_control, &s->curve_info);
    show_equalize_result(&w->run.img->output, s, equalize_state_of(w));
}

// Returns the height used, counted from the y passed in, and puts the widest row in *width. The
// row helper moves y on through its pointer, so the curves start below the popup.
int create_equalize_controls(transformation_window *w, int x, int y, int *width)
{
    const equalize_settings *s = equalize_settings_of(w);
    equalize_state *state = equalize_state_of(w);
    const int top = y;
    *width = 0;
    add_popup_list_row(w, x, &y, width, s->colorspace == 1 ? 1 : 0, u"Color Space:\0HSV V\0HSL L\0\u0001",
                       equalize_colorspace_list_id);
    const int side = get_ui_panel_width(&w->font);
    state->target_control = create_curve_control(x, y, side, side, w->window, target_curve_id, 1, &state->input_bins,
                                                 nullptr, nullptr, nullptr, true, nullptr, nullptr);
    state->result_control =
        create_curve_control(x + side + w->font.spacing, y, side, side, w->window, result_curve_id, 1,
                             &state->output_bins, nullptr, nullptr, nullptr, false, nullptr, nullptr);
    for (HWND control : {state->target_control, state->result_control})
    {
        set_curve_control_display(control, 0, 8, 0);
        set_curve_control_smoothing(control, 2);
    }
    // The result curve is computed, not drawn by the user, so it is locked against editing and its
    // points are hidden.
    lock_curve_control(state->result_control, true);
    set_curve_control_show_points(state->result_control, false);
    // Two squares and one gap: with a side of 300 and a spacing of 8 the controls need 608, unless
    // the popup row is wider.
    if (2 * side + w->font.spacing > *width)
        *width = 2 * side + w->font.spacing;
    y += side + w->font.spacing;
    // Must follow the creation of both curves, because it fills them. The spacing added below the
    // curves is taken off again in the returned height.
    refresh_equalize_controls(w);
    return y - top - w->font.spacing;
}

// True is returned where a setting was taken over from a control, false for everything else.
bool equalize_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    equalize_settings *s = equalize_settings_of(w);
    // A new input may differ in type as well as content, so the popup's visibility, the curve
    // kinds and the histograms are all redone. No setting changed, hence false.
    if (message == input_replaced_message)
    {
        refresh_equalize_controls(w);
        return false;
    }
    if (message == popup_list_changed_message && wparam == equalize_colorspace_list_id)
    {
        // Choosing the current entry again changes nothing. If the setting held an unsupported
        // number such as 5, choosing HSV V does differ from it and replaces it with 0.
        if (s->colorspace == int32_t(lparam))
            return false;
        s->colorspace = int32_t(lparam);
        show_equalize_input_histogram(w);
        return true;
    }
    if (message == curve_changed_message && wparam == target_curve_id)
    {
        get_curve_from_control(equalize_state_of(w)->target_control, &s->curve_info);
        return true;
    }
    return false;
}

// The two curves share the width and reach down to the bottom.
bool equalize_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *)
{
    // A minimised window reports no usable client size, so the layout is left as it was.
    if (message != WM_SIZE || wparam == SIZE_MINIMIZED)
        return false;
    // Three gaps are taken off: left, middle and right. A client width of 621 with a spacing of 10
    // gives (621 - 30) / 2 = 295. The lower limit of 1 keeps very narrow windows from producing a
    // negative width.
    const int sp = w->font.spacing, half = std::max(1, (int(LOWORD(lparam)) - 3 * sp) / 2);
    HWND target = GetDlgItem(w->window, target_curve_id), result = GetDlgItem(w->window, result_curve_id);
    if (!target || !result)
        return false;
    RECT r{};
    GetWindowRect(target, &r);
    // GetWindowRect answers in screen coordinates while SetWindowPos wants the parent's client
    // coordinates. The count of 2 converts both corners of the rectangle.
    MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT *>(&r), 2);
    const int height = std::max(1, int(HIWORD(lparam)) - sp - int(r.top));
    SetWindowPos(target, nullptr, r.left, r.top, half, height, SWP_NOZORDER | SWP_NOACTIVATE);
    const int right_left = int(r.left) + half + sp;
    // The right curve takes what is left, so the odd pixel is not lost: with a left edge of 10 and
    // the numbers above, it starts at 315 and is 621 - 10 - 315 = 296 wide.
    SetWindowPos(result, nullptr, right_left, r.top, std::max(1, int(LOWORD(lparam)) - sp - right_left), height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return false;
}

// The two key writers split equalize_keys by position: entry 0, the colour space, goes into the
// leading part and the curve from entry 1 on follows. Reordering or inserting keys means moving
// that split.
const transformation_window_steps equalize_window = {
    .steps = &equalize_steps,
    .class_name = u"equalize",
    .help_topic = 960,
    .mask_count = 1,
    .write_keys = write_schema_key_range<equalize_keys, 1>,
    .write_leading_keys = write_schema_key_range<equalize_keys, 0, 1>,
    .create_controls = create_equalize_controls,
    .refresh_controls = refresh_equalize_controls,
    .control_message = equalize_control_message,
    .window_message = equalize_window_message,
};

} // namespace

bool equalize_image(const pixel_buffer *input, pixel_buffer *output, bool progress)
{
    // There is no run here for refuse_input_type to work on, so a null or unsupported input is
    // turned away directly.
    if (!is_equalize_type(input))
        return true;
    // The state alone holds a 128 KB table, too much for a comfortable stack frame. Zeroed memory
    // also leaves both control handles null, which keeps the window code out of this path.
    auto *settings = static_cast<equalize_settings *>(std::calloc(1, sizeof(equalize_settings)));
    auto *state = static_cast<equalize_state *>(std::calloc(1, sizeof(equalize_state)));
    bool failed = !settings || !state;
    if (!failed)
    {
        init_default_amount_settings(&settings->amount, nullptr);
        set_equalize_defaults(settings);
        // A stop code counts as failure too, so a caller cannot mistake a partly written output
        // for a result.
        failed = equalize_buffer(input, output, settings, state, progress) != 0;
    }
    // free accepts null, so this also cleans up when just one of the two allocations succeeded.
    std::free(settings);
    std::free(state);
    return failed;
}

TRANSFORMATION_DESCRIPTOR(equalize) = describe<equalize_window>(menu_equalize);
