// Watercolor: a photograph painted.  The image is scaled so that its longer side has a chosen
// length and brought to 8 bits, flattened by repeated threshold medians, sharpened by an unsharp
// mask and finished by darkening its edges.  The output is 8-bit and usually of another size.
// The window previews a crop at the reduced scale beside its controls.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "controls/control_messages.h"
#include "controls/slider.h"
#include "controls/threshold_slider.h"
#include "foundation/args.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "image/image_record.h"
#include "image/pixel_convert.h"
#include "image/resample.h"
#include "platform/win/win.h"
#include "transformations/blur/rank_filter.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/sharpen/edge.h"
#include "transformations/sharpen/sharpen_core.h"
#include "transformations/size_limits.h"
#include "transformations/split_preview.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct watercolor_settings
{
    amount_settings amount; // not used: the window has no amount
    int32_t maxdimension;   // the longer output side; 0 keeps the size
    // The medians run when at least one of the two radii is above 0; a 0 in one direction alone
    // still leaves the filter working along the other.
    int32_t median_hradius;
    int32_t median_vradius;
    int32_t median_threshold; // share of the median window in 1/1024
    int32_t median_passes;
    int32_t sharpen_radius;
    // Black and white thresholds are fractions, with 1.0 shown as 100%. The slider keeps this one
    // at or below sharpen_thresholdw, while parsed keys are stored as given.
    double sharpen_thresholdb;
    double sharpen_thresholdw;
    // A factor, not a percentage: 1.0 shows as 100%, and the slider ends at 2.0.
    double sharpen_amount;
    // Same scale as sharpen_amount. Exactly 0 skips the edge filter, and the picture is copied to
    // the output instead.
    double edge_darken;
};

// Lowest side other than 0, which stands apart as "keep the size". Parsed keys from 1 to 7 are
// raised to 8, while the same numbers typed in the window are refused.
constexpr int32_t watercolor_side_min = 8;
constexpr int32_t watercolor_side_max = 100000;
// One ceiling for both median radii, the passes and the sharpen radius; the sliders of all four
// share one pair of conversions.
constexpr int32_t watercolor_steps_max = 32;
constexpr int32_t watercolor_share_max = 1024;

// ---- settings text ---------------------------------------------------------------------------

int watercolor_count_to_slider(double v)
{
    // 0.03125 is 1/32, so a count of 32 lands at the full slider_scale and 8 at a quarter of it.
    // It has to change together with watercolor_steps_max, which the reverse conversion uses by
    // name.
    return round_to_int(v * 0.03125 * slider_scale);
}

double watercolor_count_from_slider(int position)
{
    // Rounding to a whole count gives the slider 33 effective stops, 0 to 32, whatever the
    // fineness of slider_scale.
    return double(round_to_int(double(position) * watercolor_steps_max / slider_scale));
}

int watercolor_share_to_slider(double v)
{
    // Multiplies before dividing, since the integer quotient v / 1024 would be 0 for every share
    // below 1024. A share of 512 gives half of slider_scale.
    return int(v) * slider_scale / watercolor_share_max;
}

double watercolor_share_from_slider(int position)
{
    return double(round_to_int(double(position) * watercolor_share_max / slider_scale));
}

double watercolor_share_percent(double v)
{
    // For the label only: 1024 / 10.24 is 100 and 256 / 10.24 is 25, while the setting itself
    // stays in 1/1024.
    return v / 10.24;
}

int watercolor_strength_to_slider(double v)
{
    // The slider spans 0 to 2.0, so the default amount of 1.0 sits in the middle and the default
    // darkening of 0.75 at 37.5% of the travel.
    return round_to_int(v * 0.5 * slider_scale);
}

double watercolor_strength_from_slider(int position)
{
    // Unlike the counts and shares this is not rounded, because both strengths are stored as real
    // numbers.
    return position * 2.0 / slider_scale;
}

double watercolor_percent(double v)
{
    return v * 100;
}

// Wide enough to leave real keys practically unbounded. parse_watercolor_keys clamps only the
// integers, so thresholds and strengths from the text reach the filters as written.
constexpr double watercolor_any = 1e300;
constexpr double watercolor_any_int = 2147483647.0;

// Integers are read whole and brought into the window's ranges afterwards; the thresholds have
// a control of their own.
constexpr setting_key watercolor_keys[] = {
    {.name = u"maxdimension", .offset = offsetof(watercolor_settings, maxdimension), .min = -watercolor_any_int,
     .max = watercolor_any_int, .fallback = 2000},
    {.name = u"median_hradius", .offset = offsetof(watercolor_settings, median_hradius), .min = -watercolor_any_int,
     .max = watercolor_any_int, .fallback = 2, .control = key_control::slider, .control_id = 102,
     .label = u"Median Horizontal Radius: %d", .widest = u"Median Horizontal Radius: 88",
     .to_slider = watercolor_count_to_slider, .from_slider = watercolor_count_from_slider},
    {.name = u"median_vradius", .offset = offsetof(watercolor_settings, median_vradius), .min = -watercolor_any_int,
     .max = watercolor_any_int, .fallback = 2, .control = key_control::slider, .control_id = 104,
     .label = u"Median Vertical Radius: %d", .widest = u"Median Horizontal Radius: 88",
     .to_slider = watercolor_count_to_slider, .from_slider = watercolor_count_from_slider},
    {.name = u"median_threshold", .offset = offsetof(watercolor_settings, median_threshold),
     .min = -watercolor_any_int, .max = watercolor_any_int, .fallback = 1024, .control = key_control::slider,
     .control_id = 106, .label = u"Median Threshold: %2f%%", .widest = u"Median Threshold: 100.00%",
     .to_slider = watercolor_share_to_slider, .from_slider = watercolor_share_from_slider,
     .label_value = watercolor_share_percent},
    {.name = u"median_passes", .offset = offsetof(watercolor_settings, median_passes), .min = -watercolor_any_int,
     .max = watercolor_any_int, .fallback = 5, .control = key_control::slider, .control_id = 108,
     .label = u"Median Passes: %d", .widest = u"Median Horizontal Radius: 88",
     .to_slider = watercolor_count_to_slider, .from_slider = watercolor_count_from_slider},
    {.name = u"sharpen_radius", .offset = offsetof(watercolor_settings, sharpen_radius), .min = -watercolor_any_int,
     .max = watercolor_any_int, .fallback = 3, .control = key_control::slider, .control_id = 111, .label_id = 109,
     .label = u"Sharpen Radius: %d", .widest = u"Median Horizontal Radius: 88",
     .to_slider = watercolor_count_to_slider, .from_slider = watercolor_count_from_slider},
    {.name = u"sharpen_thresholdb", .kind = key_kind::real, .offset = offsetof(watercolor_settings, sharpen_thresholdb),
     .min = -watercolor_any, .max = watercolor_any, .format = u"%4f"},
    {.name = u"sharpen_thresholdw", .kind = key_kind::real, .offset = offsetof(watercolor_settings, sharpen_thresholdw),
     .min = -watercolor_any, .max = watercolor_any, .format = u"%4f"},
    {.name = u"sharpen_amount", .kind = key_kind::real, .offset = offsetof(watercolor_settings, sharpen_amount),
     .min = -watercolor_any, .max = watercolor_any, .fallback = 1.0, .control = key_control::slider,
     .control_id = 115, .label = u"Sharpen Amount: %2f%%", .widest = u"Sharpen Amount: 200.00%", .format = u"%4f",
     .to_slider = watercolor_strength_to_slider, .from_slider = watercolor_strength_from_slider,
     .label_value = watercolor_percent, .row = 2},
    {.name = u"edge_darken", .kind = key_kind::real, .offset = offsetof(watercolor_settings, edge_darken),
     .min = -watercolor_any, .max = watercolor_any, .fallback = 0.75, .control = key_control::slider,
     .control_id = 117, .label = u"Edge Darken: %2f%%", .widest = u"Sharpen Amount: 200.00%", .format = u"%4f",
     .to_slider = watercolor_strength_to_slider, .from_slider = watercolor_strength_from_slider,
     .label_value = watercolor_percent, .row = 2},
};

int32_t clamp_watercolor_side(int32_t side)
{
    // Zero and negatives mean "keep the size" and must bypass the clamp, which would turn them
    // into 8. So -5 gives 0, 3 gives 8, 2000 stays and 200000 gives 100000.
    return side <= 0 ? 0 : std::clamp(side, watercolor_side_min, watercolor_side_max);
}

// The older sharpen_threshold (0..255) sets both thresholds; the keys of today override it.
bool parse_watercolor_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<watercolor_settings *>(settings);
    int threshold = 0;
    // get_int_arg returns false when it has delivered a value. The 0..255 scale becomes a
    // fraction, so 51 sets both thresholds to 0.2.
    if (!get_int_arg(count, tokens, u"sharpen_threshold", &threshold))
        s->sharpen_thresholdb = s->sharpen_thresholdw = threshold / 255.0;
    // Has to follow the older key, or that one would overwrite the newer thresholds. The result is
    // only kept here: the clamping below runs either way, so the integers end in range even when
    // the text is refused.
    const bool refused = parse_schema_keys<watercolor_keys>(settings, count, tokens);
    s->maxdimension = clamp_watercolor_side(s->maxdimension);
    // A negative radius or pass count becomes 0, which paint_watercolor takes as "skip this
    // stage".
    for (int32_t *v : {&s->median_hradius, &s->median_vradius, &s->median_passes, &s->sharpen_radius})
        *v = std::clamp(*v, 0, watercolor_steps_max);
    // A share of 0 is allowed and switches the medians off.
    s->median_threshold = std::clamp(s->median_threshold, 0, watercolor_share_max);
    return refused;
}

// ---- preparation -----------------------------------------------------------------------------

// The longer side becomes maxdimension (images smaller than it are enlarged), in 64 bits, and
// no side falls below one pixel.
void get_watercolor_size(int32_t width, int32_t height, int32_t maxdimension, int32_t *out_width,
                         int32_t *out_height)
{
    // Besides passing the size through for a maximum of 0, this keeps empty images away from the
    // division below, where the longer side is the divisor.
    if (maxdimension <= 0 || width <= 0 || height <= 0)
    {
        *out_width = width, *out_height = height;
        return;
    }
    // The 64-bit type carries the product below: a maximum of 100000 times a side of 30000 is
    // 3,000,000,000, more than 32 bits with a sign can hold.
    const int64_t m = maxdimension;
    // Multiplies first, then rounds down. 4000 x 3000 at 2000 gives 2000 * 3000 / 4000 = 1500. A
    // 10000 x 2 strip gives 2000 * 2 / 10000 = 0, which is raised to 1.
    const int64_t shorter = std::max<int64_t>(1, m * std::min(width, height) / std::max(width, height));
    *out_width = int32_t(width >= height ? m : shorter);
    *out_height = int32_t(width >= height ? shorter : m);
}

// The window's typing of the maximum dimension.
struct watercolor_state
{
    // Set when the user edits the field and cleared by finish_watercolor_typing; while it is set,
    // the field may differ from maxdimension.
    uint8_t typing;
    // Raised while the program itself fills the field, so that the change notice this causes is
    // not taken for typing.
    uint8_t writing;
};

// The reduced 8-bit copy: input resampled to the size, then bilevel and 16-bit samples brought
// to 8 bits.
bool make_watercolor_reduced(const pixel_buffer *in, int32_t width, int32_t height, pixel_buffer *reduced)
{
    // Starts empty because the function's end frees it even when no resampling was needed.
    pixel_buffer scaled{};
    const pixel_buffer *from = in;
    if (width != in->width || height != in->height)
    {
        // As in the rest of the file, true stands for failure.
        if (resample_image(in, &scaled, width, height, in->resolution, resample_bicubic, -1.0, false))
        {
            free_pixel_buffer(&scaled);
            return true;
        }
        from = &scaled;
    }
    bool failed;
    // Tests the type of the buffer about to be converted, which is the resampled one if there is
    // one, not the type of the original input.
    switch (from->type)
    {
    case pixel_type_bilevel: failed = convert_bilevel_to_gray8(from, reduced); break;
    case pixel_type_gray16: failed = convert_gray16_to_gray8(from, reduced); break;
    case pixel_type_rgb48: failed = convert_rgb48_to_rgb24(from, reduced); break;
    // Samples that need no conversion are still copied, even at unchanged size, so the caller owns
    // the result and can free it without touching the input.
    default: failed = copy_pixel_buffer(from, reduced); break;
    }
    free_pixel_buffer(&scaled);
    return failed;
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t watercolor_types = pixel_type_bit(pixel_type_bilevel) | pixel_type_bit(pixel_type_gray8) |
                                      pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_gray16) |
                                      pixel_type_bit(pixel_type_rgb48);

// The stages after the reduced copy: medians, unsharp mask, edge darkening.
bool paint_watercolor(const watercolor_settings *s, pixel_buffer *reduced, pixel_buffer *output)
{
    // Both start empty, so the cleanup at the end can free them whichever stages ran or failed.
    pixel_buffer median{}, sharpened{};
    bool failed = false;
    // With any of these conditions unmet the loop below makes no pass, and the sharpening works
    // directly on the reduced copy.
    const bool medians = s->median_hradius >= 0 && s->median_vradius >= 0 &&
                         (s->median_hradius > 0 || s->median_vradius > 0) && s->median_passes >= 1 &&
                         s->median_threshold != 0;
    // Points at the latest result. The reduced copy belongs to the caller, hence the tests against
    // it before each free.
    pixel_buffer *current = reduced;
    for (int32_t pass = 0; medians && pass < s->median_passes && !failed; pass++)
    {
        // Each pass needs a buffer of its own, since the filter reads current while writing next.
        // The old result is freed only afterwards, so at most two medians exist at once.
        pixel_buffer next{};
        failed = rank_filter_image(current, &next, s->median_hradius, s->median_vradius, s->median_threshold, false,
                                   false);
        if (current != reduced)
            free_pixel_buffer(current);
        // From the second pass on, current already points at median, so this assignment replaces
        // the buffer just freed. A failed pass also leaves its buffer here, for the cleanup at the
        // end.
        median = next;
        current = &median;
    }
    if (!failed && s->sharpen_radius > 0)
    {
        // The mask reports failure as a nonzero number, turned into a bool here.
        failed = apply_unsharp_mask(current, &sharpened, s->sharpen_radius, s->sharpen_thresholdb,
                                    s->sharpen_thresholdw, s->sharpen_amount, 255.0, 255.0) != 0;
        // The last median is no longer needed once sharpened. The cleanup below frees median
        // again, so free_pixel_buffer must leave the structure in a state that can be freed twice.
        if (current != reduced)
            free_pixel_buffer(current);
        current = &sharpened;
    }
    // The final stage always writes a separate output buffer, even when there is nothing to
    // darken, because current may be one of the local buffers freed right below.
    if (!failed)
        failed = s->edge_darken == 0
                     ? copy_pixel_buffer(current, output)
                     : apply_edge_filter(current, output, edge_space_hsv, edge_kernel_roberts, edge_action_darken,
                                         s->edge_darken) != 0;
    free_pixel_buffer(&median);
    free_pixel_buffer(&sharpened);
    return failed;
}

uint8_t process_watercolor(transformation_run *run)
{
    // Returns 1 for any refusal or failure and 0 for success, the reverse of what a bool called
    // "ok" would suggest.
    const auto *s = static_cast<const watercolor_settings *>(run->settings);
    if (refuse_input_type(run, watercolor_types))
        return 1;
    const pixel_buffer *in = run->working_input;
    int32_t width = 0, height = 0;
    // A crop of the window's preview is brought to the scale of the whole reduced image and cut
    // back to at most its own size.
    const pixel_buffer *whole = run->input ? &run->input->output : nullptr;
    // A crop is recognised by identity: the working input is some other buffer than the whole
    // image of the run's input.
    const bool crop = whole && has_pixels(whole) && in != whole;
    if (crop)
    {
        // Applying maxdimension to the crop itself would blow it up to the full output size.
        // Instead the scale comes from the whole: 4000 x 3000 at 2000 becomes 2000 x 1500, so a
        // 400 x 300 crop becomes 200 x 150.
        int32_t whole_width = 0, whole_height = 0;
        get_watercolor_size(whole->width, whole->height, s->maxdimension, &whole_width, &whole_height);
        // A narrow crop under strong reduction could round to 0, hence the minimum of one pixel.
        width = std::max(1, round_to_int(double(in->width) * whole_width / whole->width));
        height = std::max(1, round_to_int(double(in->height) * whole_height / whole->height));
    }
    else
        get_watercolor_size(in->width, in->height, s->maxdimension, &width, &height);
    // An enlargement can ask for more than the machine has: say so rather than fail blank.
    const bool colour = in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48;
    // Checks the scaled size before anything is allocated here, with the 8-bit type the output
    // will have rather than the deeper type of the input.
    if (refuse_output_size(run, colour ? pixel_type_rgb24 : pixel_type_gray8, width, height))
        return 1;
    pixel_buffer reduced{};
    bool failed = make_watercolor_reduced(in, width, height, &reduced);
    // Only an enlarged crop needs cutting. A 300 x 200 crop doubled to 600 x 400 is cut around its
    // middle, columns 150 to 449 and rows 100 to 299, back to 300 x 200.
    if (!failed && crop && (width > in->width || height > in->height))
    {
        pixel_buffer cut{};
        // Each axis is centred by itself; one that did not grow starts at 0 and keeps its full
        // length.
        const int32_t x0 = std::max(0, (width - in->width) / 2), y0 = std::max(0, (height - in->height) / 2);
        // The right and bottom bounds are inclusive, hence the -1. The cut comes after the
        // reduction because the routine is given 8-bit samples, and before the painting so that
        // the slow stages handle fewer pixels.
        failed = extract_rect8(&reduced, nullptr, x0, y0, x0 + std::min(width, in->width) - 1,
                               y0 + std::min(height, in->height) - 1, &cut, nullptr);
        // Freed whether or not the cut succeeded; reduced then takes over the buffer of cut,
        // leaving one owner for the free further down.
        free_pixel_buffer(&reduced);
        reduced = cut;
    }
    if (!failed)
        failed = paint_watercolor(s, &reduced, run->output);
    free_pixel_buffer(&reduced);
    // Set last, since painting fills the output from intermediate buffers. The value is the
    // input's own, not adjusted for the change of size.
    if (!failed)
        run->output->resolution = in->resolution;
    return failed ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps watercolor_steps = {
    .command = u"watercolor",
    .title = u"Watercolor",
    .settings_size = sizeof(watercolor_settings),
    .state_size = sizeof(watercolor_state),
    .set_defaults = set_schema_defaults<watercolor_keys>,
    .parse_keys = parse_watercolor_keys,
    .process = process_watercolor,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int watercolor_side_id = 100;
constexpr int watercolor_threshold_id = 113; // its label one below
constexpr UINT_PTR watercolor_typed_timer = 200;

watercolor_settings *watercolor_settings_of(transformation_window *w)
{
    return static_cast<watercolor_settings *>(w->run.settings);
}

watercolor_state *watercolor_state_of(transformation_window *w)
{
    return static_cast<watercolor_state *>(w->run.state);
}

void show_watercolor_thresholds(transformation_window *w)
{
    // Black comes first in the text, so thresholds of 0.1 and 0.25 read as 10% and 25%.
    const watercolor_settings *s = watercolor_settings_of(w);
    char16_t text[80];
    format_text(text, u"Sharpen Threshold: %2f%% .. %2f%%", s->sharpen_thresholdb * 100, s->sharpen_thresholdw * 100);
    SetWindowTextW(GetDlgItem(w->window, watercolor_threshold_id - 1), text);
}

void show_watercolor_side(transformation_window *w)
{
    watercolor_state *state = watercolor_state_of(w);
    char16_t text[32];
    format_text(text, u"%d", watercolor_settings_of(w)->maxdimension);
    // An edit control sends EN_CHANGE from inside SetWindowTextW. The flag must therefore surround
    // the call, or showing the value would start the typing timer.
    state->writing = 1;
    SetWindowTextW(GetDlgItem(w->window, watercolor_side_id), text);
    state->writing = 0;
}

// The thresholds keep black at or below white: white is the slider's high value, black its low.
void refresh_watercolor_controls(transformation_window *w)
{
    const watercolor_settings *s = watercolor_settings_of(w);
    show_schema_controls<watercolor_keys>(w);
    // These two keys have no schema control, so show_schema_controls does not cover them;
    // fractions are scaled to slider positions here.
    set_threshold_slider_values(GetDlgItem(w->window, watercolor_threshold_id),
                                round_to_int(s->sharpen_thresholdw * slider_scale),
                                round_to_int(s->sharpen_thresholdb * slider_scale));
    show_watercolor_thresholds(w);
    show_watercolor_side(w);
}

int create_watercolor_controls(transformation_window *w, int x, int y, int *width)
{
    // y moves down as rows are added, so the starting point is kept to work out the height
    // returned at the end.
    const int top = y;
    *width = 0;
    static const char16_t *const label[] = {u"Max Dimension: ", nullptr};
    HWND caption = add_label_row(w, x, &y, width, u"Max Dimension", label, watercolor_side_id + 50);
    RECT r{};
    GetWindowRect(caption, &r);
    // The field starts where the caption ends, using the caption's real width on screen.
    const int field_x = x + int(r.right - r.left);
    // Goes back up by one text row, as the caption's row has already moved y on; the field belongs
    // beside it, not below.
    y -= w->font.text_height + w->font.spacing;
    // Wide enough for six digits, which is what the largest side of 100000 needs. For a child
    // window the menu argument carries the control's id.
    CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, field_x, y,
                    get_text_width(u"999999", w->window, &w->font) + 2 * w->font.spacing, w->font.text_height + 4, w->window,
                    (HMENU)(intptr_t)watercolor_side_id, nullptr, nullptr);
    y += w->font.text_height + 4 + w->font.spacing;
    // Rows come in two groups around the threshold slider: row 0 holds the median controls and the
    // sharpen radius, row 2 below it the two strengths.
    for (const setting_key &key : watercolor_keys)
        if (key.control != key_control::none && key.row == 0)
            add_key_row(w, x, &y, width, key);
    static const char16_t *const widest[] = {u"Sharpen Threshold: 100.00% .. 100.00%", nullptr};
    add_label_row(w, x, &y, width, u"Sharpen Threshold:", widest, watercolor_threshold_id - 1);
    // Takes the width reached by the rows so far, its own label included, so it has to be created
    // after them.
    create_threshold_slider(x, y, *width, w->window, watercolor_threshold_id);
    y += w->font.line_height + w->font.spacing;
    for (const setting_key &key : watercolor_keys)
        if (key.control != key_control::none && key.row == 2)
            add_key_row(w, x, &y, width, key);
    // Comes after all controls exist, because it finds them by their ids.
    refresh_watercolor_controls(w);
    // The height leaves out the gap after the last row.
    return y - top - w->font.spacing;
}

// The typed maximum dimension: true when it was refused (the field shows the value in use).
bool finish_watercolor_typing(transformation_window *w)
{
    watercolor_state *state = watercolor_state_of(w);
    // Callers may call at any time: without a pending edit this returns at once, with nothing
    // refused.
    if (!state->typing)
        return false;
    // The flag and the timer are cleared before the text is judged, so one edit is handled once,
    // even if another call arrives during the steps below.
    state->typing = 0;
    KillTimer(w->window, watercolor_typed_timer);
    watercolor_settings *s = watercolor_settings_of(w);
    char16_t text[64] = {};
    GetWindowTextW(GetDlgItem(w->window, watercolor_side_id), text, 63);
    int side = 0;
    // The field accepts an expression, not only a plain number; true means it could not be
    // evaluated.
    bool refused = eval_expression_int(text, &side);
    if (refused)
        report_error(u"Illegal max dimension value");
    else if (confirm_size_limit(side))
        refused = true;
    else if (side != 0 && (side < watercolor_side_min || side > watercolor_side_max))
    {
        report_error(u"Max dimension value out of range");
        refused = true;
    }
    // Puts the value in use back into the field. maxdimension has not been touched at this point,
    // so a refused entry leaves the settings unchanged.
    if (refused)
    {
        show_watercolor_side(w);
        return true;
    }
    // Retyping the same number does not redo the preview.
    if (side != s->maxdimension)
    {
        s->maxdimension = side;
        refresh_split_preview(w, true);
    }
    return false;
}

bool watercolor_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    watercolor_settings *s = watercolor_settings_of(w);
    // The threshold slider is handled here since its two values fit no single key of the schema.
    if ((message == slider_moved_message || message == slider_released_message) &&
        int(wparam) == watercolor_threshold_id)
    {
        // Both positions travel in one lparam, the white one in the low word and the black one in
        // the high word; the 16-bit casts keep their sign.
        const int high = int16_t(lparam & 0xFFFF), low = int16_t((lparam >> 16) & 0xFFFF);
        s->sharpen_thresholdw = double(high) / slider_scale;
        // If the handles cross, black is held at white: high 300 with low 500 stores 300 for both.
        s->sharpen_thresholdb = double(std::min(low, high)) / slider_scale;
        show_watercolor_thresholds(w);
        if (message == slider_released_message)
            finish_watercolor_typing(w);
        // Movement updates the settings and the label but returns false; only the release returns
        // true.
        return message == slider_released_message;
    }
    // Releasing any other slider first takes over a typed dimension that is still waiting for its
    // timer, then the schema handles the message.
    if (message == slider_released_message)
        finish_watercolor_typing(w);
    return take_schema_message<watercolor_keys>(w, message, wparam, lparam);
}

// Typing waits for the text delay; Run and OK take what is typed first.
bool watercolor_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *result)
{
    *result = 0;
    switch (message)
    {
    case WM_TIMER:
        if (wparam != watercolor_typed_timer)
            return false;
        finish_watercolor_typing(w);
        return true;
    case WM_COMMAND:
        if (LOWORD(wparam) != watercolor_side_id || HIWORD(wparam) != EN_CHANGE)
            return false;
        // Skips the notice caused by show_watercolor_side, which is the program's own writing.
        if (!watercolor_state_of(w)->writing)
        {
            watercolor_state_of(w)->typing = 1;
            // Setting a timer with the same id restarts it, so the delay counts from the last
            // keystroke. The minimum of 1 covers a preference of 0 or less.
            SetTimer(w->window, watercolor_typed_timer, UINT(std::max(preferences.text_delay, 1)), nullptr);
        }
        return true;
    case image_bar_click_message:
        // Takes the typed dimension before the run starts, then returns false so the click is
        // still passed on. A refused entry does not stop the run, which uses the restored value.
        if (int(wparam) == w->window_steps->preview_run_id)
            finish_watercolor_typing(w);
        return false;
    default: return false;
    }
}

bool watercolor_before_confirm(transformation_window *w)
{
    // Passes on true when the typed dimension was refused, after the error has been dealt with and
    // the field restored.
    return finish_watercolor_typing(w);
}

const transformation_window_steps watercolor_window = {
    .steps = &watercolor_steps,
    .class_name = u"watercolor",
    .help_topic = 1550,
    .same_size = 0,
    .has_auto_preview = 0,
    .sync_scroll_toggle = 1,
    .has_amount = 0,
    .in_window_preview = 1,
    .preview_run_id = 118,
    .preview_double_id = 0,
    .write_keys = write_schema_keys<watercolor_keys>,
    .create_controls = create_watercolor_controls,
    .refresh_controls = refresh_watercolor_controls,
    .control_message = watercolor_control_message,
    .window_message = watercolor_window_message,
    .before_confirm = watercolor_before_confirm,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(watercolor) = describe<watercolor_window>(menu_watercolor);
