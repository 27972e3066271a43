// Unsharp Mask: every sample is pushed away from a tent-blurred copy of the image by a
// strength, under a two-level threshold that leaves small differences (noise) alone and halo
// limits that cap how far a sample may rise or fall.  For RGB images it can sharpen the largest
// channel alone and rescale the colour to it.  The window previews a crop beside its controls.
#include <cstddef>
#include <cstdint>

#include "controls/control_messages.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "framework/amount_blend.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/output_buffers.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "image/blur_engine.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/sharpen/sharpen_controls.h"
#include "transformations/sharpen/sharpen_core.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct unsharp_mask_settings
{
    amount_settings amount;
    // Halo limits and thresholds are fractions of full scale, turned into sample levels by
    // get_sharpen_levels once the bit depth is known.
    double maxovershoot;
    double maxundershoot;
    // A radius of 0 means no sharpening: the input is copied.
    int32_t radius;
    double thresholdb;
    double thresholdw;
    double strength;
    int32_t what; // 0 every channel, 1 the largest channel of RGB pixels
};

// Bounds the slider alone. Settings text may name a larger radius, which is accepted up to
// blur_max_radius.
constexpr int32_t unsharp_slider_radius_max = 40;

// ---- settings text ---------------------------------------------------------------------------

// Values are not bounded here: a replayed line keeps what it says, and the process routine
// refuses a radius it cannot blur.
constexpr double unsharp_any = 1e300;

// The two thresholds fall back to the same 0.04, which gives a hard threshold without a ramp.
// Together with the strength of 1 this leads 8-bit images to the quickest kernel in the sharpening
// core.
constexpr setting_key unsharp_mask_keys[] = {
    {.name = u"radius", .offset = offsetof(unsharp_mask_settings, radius), .min = -2147483647.0, .max = 2147483647.0,
     .fallback = 2},
    {.name = u"thresholdb", .kind = key_kind::real, .offset = offsetof(unsharp_mask_settings, thresholdb),
     .min = -unsharp_any, .max = unsharp_any, .fallback = 0.04},
    {.name = u"thresholdw", .kind = key_kind::real, .offset = offsetof(unsharp_mask_settings, thresholdw),
     .min = -unsharp_any, .max = unsharp_any, .fallback = 0.04},
    {.name = u"what", .offset = offsetof(unsharp_mask_settings, what), .max = 1},
    {.name = u"strength", .kind = key_kind::real, .offset = offsetof(unsharp_mask_settings, strength),
     .min = -unsharp_any, .max = unsharp_any, .fallback = 1.0},
    {.name = u"maxovershoot", .kind = key_kind::real, .offset = offsetof(unsharp_mask_settings, maxovershoot),
     .min = -unsharp_any, .max = unsharp_any, .fallback = 0.1},
    {.name = u"maxundershoot", .kind = key_kind::real, .offset = offsetof(unsharp_mask_settings, maxundershoot),
     .min = -unsharp_any, .max = unsharp_any, .fallback = 0.1},
};

// The old key threshold (0..255) sets both thresholds; the two keys of today win.
bool parse_unsharp_mask_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<unsharp_mask_settings *>(settings);
    int threshold = 0;
    // get_int_arg returns false when it has found the key. This has to come before the schema
    // parse, or the old key would overwrite the newer ones. An old threshold of 51 becomes 51 /
    // 255 = 0.2 for both.
    if (!get_int_arg(count, tokens, u"threshold", &threshold))
        s->thresholdb = s->thresholdw = threshold / 255.0;
    return parse_schema_keys<unsharp_mask_keys>(settings, count, tokens);
}

// ---- row kernel ------------------------------------------------------------------------------

struct unsharp_job
{
    blur_strip_job blur;
    double thresholdb, thresholdw, maxovershoot, maxundershoot, strength;
};

// What unsharp_row needs for each finished row, handed through the blur as an untyped pointer. The
// levels are computed once per strip call rather than for every row.
struct unsharp_rows_context
{
    const pixel_buffer *input;
    pixel_buffer *output;
    sharpen_levels k;
};

// On entry the output row holds the blurred values, so it serves as both smooth and out. The input
// row must be a separate buffer, since the unblurred samples are still needed. T and C have to
// match the pixel type, which unsharp_mask_rows sees to.
template<typename T, int C>
void unsharp_row(int32_t y, void *data)
{
    const auto *c = static_cast<const unsharp_rows_context *>(data);
    T *row = reinterpret_cast<T *>(c->output->rows[y]);
    sharpen_row<T, C, false>(reinterpret_cast<const T *>(c->input->rows[y]), row, row, c->input->width, c->k);
}

// Each output row is sharpened in place against its blurred values as soon as the blur has
// written it, while it is still in cache (the blur counts the rows for progress and answers a
// cancel).
uint8_t unsharp_mask_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                          int32_t last, void *data)
{
    auto *job = static_cast<unsharp_job *>(data);
    // Thresholds and halo limits are scaled by this depth; a mismatch with the row type chosen
    // below would make them 257 times too large or too small.
    const bool wide = input->type == pixel_type_gray16 || input->type == pixel_type_rgb48;
    unsharp_rows_context context = {input, output,
                                    get_sharpen_levels(wide, job->thresholdb, job->thresholdw, job->maxovershoot,
                                                       job->maxundershoot, job->strength)};
    blur_row_finish finish = nullptr;
    switch (input->type)
    {
    case pixel_type_gray8: finish = unsharp_row<uint8_t, 1>; break;
    case pixel_type_rgb24: finish = unsharp_row<uint8_t, 3>; break;
    case pixel_type_gray16: finish = unsharp_row<uint16_t, 1>; break;
    case pixel_type_rgb48: finish = unsharp_row<uint16_t, 3>; break;
    default: return 1;
    }
    // context lives in this stack frame, so the finish routine may use it only while this call
    // runs.
    return blur_strip_rows_finishing(progress, input, output, first, last, job->blur, finish, &context);
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t unsharp_mask_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                        pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

// The sharpened input, without the amount, into a new output like the input.
uint8_t sharpen_by_unsharp_mask(const pixel_buffer *in, pixel_buffer *out, const unsharp_mask_settings *s)
{
    unsharp_job job = {{s->radius, blur_all_channels}, s->thresholdb, s->thresholdw, s->maxovershoot,
                       s->maxundershoot, s->strength};
    const bool colour = in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48;
    // Gray images always take the direct route, whatever what says, because they have a single
    // channel anyway.
    if (!colour || s->what != 1)
    {
        if (alloc_output_like(in, out))
            return 1;
        return run_strips(unsharp_mask_rows, u"Unsharp Mask", in, out, &job, 1);
    }
    // Both buffers start out empty so that the frees at the end are valid whichever step of the
    // chain failed.
    pixel_buffer level{}, sharpened{};
    uint8_t result = 1;
    // Each step runs only if the one before succeeded: take the largest channel, sharpen it as a
    // gray image, then allocate out, which carries over the input's profile and tags, and rescale
    // the colours to the new level. result stays 1 when any step fails.
    if (!make_max_channel_image(in, &level) &&
        !alloc_pixel_buffer_for_overwrite(&sharpened, level.type, level.width, level.height, level.resolution) &&
        !run_strips(unsharp_mask_rows, u"Unsharp Mask", &level, &sharpened, &job, 1) &&
        !alloc_pixel_buffer_with_profile_for_overwrite(out, in->type, in->width, in->height, in->resolution,
                                                       in->profile, in->profile_size, in->tags))
        result = rescale_to_level_image(in, &level, &sharpened, out) ? 1 : 0;
    free_pixel_buffer(&level);
    free_pixel_buffer(&sharpened);
    return result;
}

// The error for a radius the blur cannot take; true when refused.
bool refuse_blur_radius(image *img, int32_t radius)
{
    if (radius >= 0 && radius <= blur_max_radius)
        return false;
    format_text(img->error_text, image_text_size, u"Radius %d is outside 0..%d", radius, blur_max_radius);
    return true;
}

// Refuses unsuitable input first, then takes the shortcut for settings that change nothing, and
// only then sharpens and blends by the amount. Returns 0 on success.
uint8_t process_unsharp_mask(transformation_run *run)
{
    const auto *s = static_cast<const unsharp_mask_settings *>(run->settings);
    if (refuse_input_type(run, unsharp_mask_types) || refuse_blur_radius(run->img, s->radius))
        return 1;
    const pixel_buffer *in = run->working_input;
    const amount_settings *amount = run_amount(run);
    // An amount of -1 is kept out of the neutral test, since it stands for no blending at all: the
    // sharpened image is then the result as it is.
    if (s->radius == 0 || s->strength == 0 || (amount->amount != -1 && is_amount_neutral(amount)))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // Called here for its refusal alone, before the costly blur, so that an unusable mask ends the
    // run early.
    bool refused = false;
    get_run_mask(run, &refused);
    if (refused)
        return 1;
    if (uint8_t result = sharpen_by_unsharp_mask(in, run->output, s))
        return result;
    if (amount->amount == -1)
        return 0;
    // run->output holds the fully sharpened image at this point and is blended with the input in
    // place.
    return apply_amount(in, run->output, amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps unsharp_mask_steps = {
    .command = u"unsharp_mask",
    .title = u"Unsharp Mask",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(unsharp_mask_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<unsharp_mask_keys>,
    .parse_keys = parse_unsharp_mask_keys,
    .process = process_unsharp_mask,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int unsharp_radius_slider_id = 102; // its label one below
constexpr int unsharp_luminance_item_id = 111;
// Each label takes the id below its control, here 107, 103 and 105, and 101 for the radius, so
// those ids must stay free.
constexpr sharpen_rows unsharp_rows = {.halo_id = 108,
                                       .threshold_id = 104,
                                       .strength_id = 106,
                                       .threshold_caption = u"Threshold",
                                       .strength_max = 5,
                                       .strength_percent = false};

unsharp_mask_settings *unsharp_settings_of(transformation_window *w)
{
    return static_cast<unsharp_mask_settings *>(w->run.settings);
}

// The pointers lead into the live settings, so a slider message handled in the shared rows changes
// them directly. All five have the same type: an order differing from sharpen_fields would compile
// and silently swap values.
sharpen_fields unsharp_fields_of(transformation_window *w)
{
    unsharp_mask_settings *s = unsharp_settings_of(w);
    return {&s->maxovershoot, &s->maxundershoot, &s->thresholdb, &s->thresholdw, &s->strength};
}

void show_unsharp_radius(transformation_window *w)
{
    char16_t text[64];
    format_text(text, u"Radius: %d", unsharp_settings_of(w)->radius);
    SetWindowTextW(GetDlgItem(w->window, unsharp_radius_slider_id - 1), text);
}

// The fraction is dropped: radius 2 of 40 gives 2 x 10008 / 40 = 500.4, so position 500. Rounding
// on the way back makes that 1.998 and so 2 again.
int unsharp_radius_position(int32_t radius)
{
    return radius * slider_scale / unsharp_slider_radius_max;
}

void refresh_unsharp_mask_controls(transformation_window *w)
{
    show_sharpen_rows(w, unsharp_rows, unsharp_fields_of(w));
    set_slider_values(GetDlgItem(w->window, unsharp_radius_slider_id),
                      unsharp_radius_position(unsharp_settings_of(w)->radius), -1);
    show_unsharp_radius(w);
}

// Rows are stacked in the order they are added, each call moving y below its row. The return value
// is the height used.
int create_unsharp_mask_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    add_sharpen_row(w, x, &y, width, unsharp_rows, unsharp_rows.halo_id);
    static const char16_t *const widest[] = {u"Radius: 88888", nullptr};
    add_label_row(w, x, &y, width, u"Radius:", widest, unsharp_radius_slider_id - 1);
    add_slider_row(w, x, &y, width, 0, unsharp_radius_slider_id);
    add_sharpen_row(w, x, &y, width, unsharp_rows, unsharp_rows.threshold_id);
    add_sharpen_row(w, x, &y, width, unsharp_rows, unsharp_rows.strength_id);
    // Must follow the last row, as it looks up every control by id and fills in the labels.
    refresh_unsharp_mask_controls(w);
    // The spacing left under the last row is not part of the height.
    return y - top - w->font.spacing;
}

void extend_unsharp_mask_menu(transformation_window *w, HMENU menu)
{
    const pixel_buffer *in = w->run.working_input;
    // The item is offered for RGB input alone, since the choice has no effect on gray. Without a
    // working input the menu stays as it was.
    if (!in || (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48))
        return;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (unsharp_settings_of(w)->what == 1 ? MF_CHECKED : 0u), unsharp_luminance_item_id,
                u"Sharpen Luminance only");
}

// Returns true for a completed change, meaning the menu item or the release of a slider. During a
// drag the settings and labels already follow, but the answer is false.
bool unsharp_mask_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    unsharp_mask_settings *s = unsharp_settings_of(w);
    if (message == WM_COMMAND && LOWORD(wparam) == unsharp_luminance_item_id)
    {
        // Any value other than 1 counts as off, matching the tests in the menu and in
        // sharpen_by_unsharp_mask.
        s->what = s->what == 1 ? 0 : 1;
        return true;
    }
    // The radius is not one of the shared sharpen rows, so its slider is handled here before the
    // rest is passed on.
    if ((message == slider_moved_message || message == slider_released_message) &&
        int(wparam) == unsharp_radius_slider_id)
    {
        // The low half of lparam is a signed position. Converting to double before the
        // multiplication keeps the fraction for rounding to the nearest whole radius.
        s->radius = round_to_int(double(int16_t(lparam & 0xFFFF)) * unsharp_slider_radius_max / slider_scale);
        show_unsharp_radius(w);
        return message == slider_released_message;
    }
    bool released = false;
    // released keeps its false when the message belongs to none of the rows, and both conditions
    // are needed to tell a release from a move.
    return take_sharpen_row_message(w, unsharp_rows, unsharp_fields_of(w), message, wparam, lparam, &released) &&
           released;
}

const transformation_window_steps unsharp_mask_window = {
    .steps = &unsharp_mask_steps,
    .class_name = u"unsharp mask",
    .help_topic = 1530,
    .mask_count = 1,
    .has_auto_preview = 0,
    .keys_before_amount = 1,
    .in_window_preview = 1,
    .preview_run_id = 112,
    .preview_double_id = 114,
    .preview_delta_id = 113,
    .write_keys = write_schema_keys<unsharp_mask_keys>,
    .create_controls = create_unsharp_mask_controls,
    .refresh_controls = refresh_unsharp_mask_controls,
    .extend_settings_menu = extend_unsharp_mask_menu,
    .control_message = unsharp_mask_control_message,
};

} // namespace

// Runs the same sharpening without a window or run, so a refused argument is reported through the
// return value alone, with no error text.
uint8_t apply_unsharp_mask(const pixel_buffer *input, pixel_buffer *output, int32_t radius, double thresholdb,
                           double thresholdw, double strength, double maxovershoot, double maxundershoot)
{
    // The range test relies on the four supported types being numbered consecutively from gray8 to
    // rgb48. The null test must stay first, as the others read input.
    if (!input || input->type < pixel_type_gray8 || input->type > pixel_type_rgb48 || radius < 0 ||
        radius > blur_max_radius)
        return 1;
    if (radius == 0 || strength == 0)
        return copy_pixel_buffer(input, output) ? 1 : 0;
    // amount stays zeroed because sharpen_by_unsharp_mask does not read it; blending belongs to
    // process_unsharp_mask.
    unsharp_mask_settings s = {};
    s.radius = radius, s.thresholdb = thresholdb, s.thresholdw = thresholdw, s.strength = strength;
    s.maxovershoot = maxovershoot, s.maxundershoot = maxundershoot, s.what = 0;
    return sharpen_by_unsharp_mask(input, output, &s);
}

TRANSFORMATION_DESCRIPTOR(unsharp_mask) = describe<unsharp_mask_window>(menu_unsharp_mask);
