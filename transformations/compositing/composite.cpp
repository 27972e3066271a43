// Composite: a second image, the overlay (or a solid colour), laid over the image by one of 23
// operations.  The overlay is placed by alignment points, one of each pair on the base and one
// on the overlay, from a plain shift up to a perspective and a multi-point warp.  The overlay
// amount and its mask limit how strongly the overlay takes part; the amount and its mask mix
// the result back with the base.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "color/color_settings.h"
#include "controls/amount_control.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/image_select.h"
#include "controls/marker_drawing.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/amount_settings.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "image/tree_messages.h"
#include "image/pixel_convert.h"
#include "platform/win/win.h"
#include "transformations/color/image_conversion.h"
#include "transformations/compositing/alignment_transform.h"
#include "transformations/compositing/auto_align.h"
#include "transformations/compositing/composite.h"
#include "transformations/compositing/composite_points.h"
#include "transformations/compositing/overlay_compositing.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

// The record itself is composite_settings (composite_points.h), which the point editing on the
// panes shares.

// ---- settings text ---------------------------------------------------------------------------

constexpr int overlay_select_id = 101;
constexpr int overlay_amount_id = 102;
constexpr int composite_operation_list_id = 103;
// The numbers skipped before the sliders are in use: stretch_composite_rows reaches a second
// control of each slider row as the slider's id minus one (104, 106 and 117). A new control must
// not take one of these.
constexpr int composite_exposure_slider_id = 105;
constexpr int composite_strength_slider_id = 107;
constexpr int alignment_list_id = 108;
constexpr int arrow_bar_id = 111;
constexpr int rotate_bar_id = 112;
constexpr int scale_bar_id = 113;
constexpr int auto_align_bar_id = 114;
constexpr int refine_bar_id = 115;
constexpr int composite_method_list_id = 116;
constexpr int shape_slider_id = 118;
constexpr int drag_mode_bar_id = 119;

// The run holds its settings untyped. The cast fits because composite_steps gives the size of this
// same record as settings_size.
const composite_settings *composite_settings_of(const transformation_window *w)
{
    return static_cast<const composite_settings *>(w->run.settings);
}

// Operations are numbered by their place in the popup label, from 0, so 3 and 4 are Filter and
// Subtractive Filter. Inserting an entry in that list would shift these tests.
bool composite_shows_exposure(const transformation_window *w)
{
    const int32_t op = composite_settings_of(w)->operation;
    return op == 3 || op == 4;
}

// 11 to 14 run from Subtract to Offset Difference, and 22 is Increase Difference. No operation
// shows both this slider and the exposure, which lets the two share row 2.
bool composite_shows_strength(const transformation_window *w)
{
    const int32_t op = composite_settings_of(w)->operation;
    return (op >= 11 && op <= 14) || op == 22;
}

bool shows_method(const transformation_window *w)
{
    return composite_settings_of(w)->alignment == alignment_multipoint;
}

// Shepard (0) and Thin Plate (2) show no R slider. The method is kept while another alignment is
// chosen, so shows_method has to be tested as well.
bool shows_shape(const transformation_window *w)
{
    const int32_t m = composite_settings_of(w)->multimethod;
    return shows_method(w) && (m == 1 || m == 3 || m == 4 || m == 5);
}

// The position is (log2(e) / 4) to the power 2/3, over 10008 steps: 16 gives 10008 and 4 gives
// 0.63 * 10008 = 6305. Values up to 1, and NaN, fail the test and go to the left end, so the
// logarithm is never negative under the fractional power.
int composite_exposure_to_slider(double e)
{
    if (!(e > 1))
        return 0;
    return round_to_int(std::pow(std::log10(e) * 0.25 / std::log10(2.0), 2.0 / 3.0) * 10008);
}
// The inverse of composite_exposure_to_slider: position 0 gives 1, 10008 gives 2^4 = 16, and the
// middle, 5004, gives 2^(4 * 0.354), about 2.67. The two formulas must change together, or the
// slider jumps when its own value is shown again.
double composite_exposure_from_slider(int v)
{
    return std::pow(2.0, 4 * std::pow(v / 10008.0, 1.5));
}
// Linear from 0 to 10 over the 10008 steps, so the default strength of 1 stands at 1001. The label
// shows the same value as a percentage, 100.00%.
int composite_strength_to_slider(double s)
{
    return round_to_int(s * 0.1 * 10008);
}
double composite_strength_from_slider(int v)
{
    return 10.0 * v / 10008;
}
double composite_strength_percent(double s)
{
    return s * 100;
}
// The scale runs from 0.01 to 5, which keeps R above zero at the left end. The default of 1 stands
// at 0.99 * 10008 / 4.99 = 1986.
int shape_to_slider(double r)
{
    return round_to_int((r - 0.01) * 10008 / 4.99);
}
double shape_from_slider(int v)
{
    return 4.99 * v / 10008 + 0.01;
}

// Reals are not limited by the parser: a value off the slider's scale is kept as it is.
constexpr double composite_real_limit = std::numeric_limits<double>::max();

// The defaults, the parser and the schema controls all work from this table. A popup's stored
// value is the place of its entry, so a changed list needs its max changed too, along with the
// code that tests the numbers. Exposure and strength share a row because their shown conditions
// exclude each other; entries without a control are parsed but get none in the window.
constexpr setting_key composite_keys[] = {
    {.name = u"operation1",
     .kind = key_kind::choice,
     .offset = offsetof(composite_settings, operation),
     .max = 22,
     .control = key_control::popup,
     .control_id = composite_operation_list_id,
     .label = u"Operation:\0Blend\0Lighten\0Darken\0Filter\0Subtractive Filter\0Soft Light\0Reverse Soft Light\0"
              u"Hard Light\0Reverse Hard Light\0Negative\0Add\0Subtract\0Reverse Subtract\0Absolute Difference\0"
              u"Offset Difference\0Color Burn\0Color Dodge\0Linear Burn\0Register\0Linear Light\0Vivid Light\0"
              u"Pin Light\0Increase Difference\0\u0001",
     .row = 1},
    {.name = u"exposure",
     .kind = key_kind::real,
     .offset = offsetof(composite_settings, exposure),
     .min = -composite_real_limit,
     .max = composite_real_limit,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = composite_exposure_slider_id,
     .label = u"Exposure Compensation: %2f",
     .widest = u"Exposure Compensation: 16.00",
     .to_slider = composite_exposure_to_slider,
     .from_slider = composite_exposure_from_slider,
     .shown = composite_shows_exposure,
     .moved_label = u"Exposure Compensation: %2zf",
     .row = 2},
    {.name = u"strength",
     .kind = key_kind::real,
     .offset = offsetof(composite_settings, strength),
     .min = -composite_real_limit,
     .max = composite_real_limit,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = composite_strength_slider_id,
     .label = u"Strength: %2f%%",
     .widest = u"Strength: 1000.00%",
     .to_slider = composite_strength_to_slider,
     .from_slider = composite_strength_from_slider,
     .shown = composite_shows_strength,
     .label_value = composite_strength_percent,
     .moved_label = u"Strength: %2zf%%",
     .row = 2},
    {.name = u"alignment",
     .kind = key_kind::choice,
     .offset = offsetof(composite_settings, alignment),
     .max = 6,
     .control = key_control::popup,
     .control_id = alignment_list_id,
     .label = u"Alignment:\0None\0"
              u"1-point (shift)\0"
              u"2-point (shift/rotate)\0"
              u"2-point (shift/rotate/scale)\0"
              u"3-point (shift/rotate/scale/shear)\0"
              u"4-point (perspective warp)\0Multi-point\0\u0001",
     .row = 3},
    {.name = u"multimethod",
     .kind = key_kind::choice,
     .offset = offsetof(composite_settings, multimethod),
     .max = 5,
     .fallback = 1,
     .control = key_control::popup,
     .control_id = composite_method_list_id,
     .label = u"Method:\0Shepard\0Multi-quadratic\0Thin Plate\0Inverse Multi-quadratic\0Gaussian\0Sinc\0\u0001",
     .shown = shows_method,
     .row = 4},
    {.name = u"R",
     .kind = key_kind::real,
     .offset = offsetof(composite_settings, shape),
     .min = -composite_real_limit,
     .max = composite_real_limit,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = shape_slider_id,
     .label = u"R: %2f",
     .widest = u"R: 5.00",
     .to_slider = shape_to_slider,
     .from_slider = shape_from_slider,
     .shown = shows_shape,
     .moved_label = u"R: %2zf",
     .row = 5},
    {.name = u"label",
     .offset = offsetof(composite_settings, label),
     .min = -2147483647.0,
     .max = 2147483647.0,
     .fallback = 1},
    {.name = u"drag_mode", .offset = offsetof(composite_settings, drag_mode), .max = 2},
    {.name = u"auto_align",
     .offset = offsetof(composite_settings, auto_align),
     .min = -2147483647.0,
     .max = 2147483647.0},
    {.name = u"overlay_color",
     .kind = key_kind::color,
     .offset = offsetof(composite_settings, overlay_color),
     .fallback = 0xFFFFFF},
};

// Older lines numbered the operations of an earlier list.
constexpr int32_t old_operation_codes[] = {0, 1, 2, 3, 4, 5, 7, 9, 10, 11, 13, 18};

void init_overlay_amount_links(composite_settings *s);

// Resets the whole overlay amount, so a caller that wants to keep its value must save it first, as
// choose_composite_overlay does. The owning image is taken from the base amount, which must
// already have it.
void init_overlay_amount(composite_settings *s)
{
    init_amount_settings(&s->overlay_amount, 1, 1, amount_mode_percent, u"Overlay Amount:", u"Overlay Mask",
                         s->amount.owning_image, 0, s->amount.owning_image);
}

// The overlay is the first input of the image that owns the base amount. Null covers an amount
// without an image, an image without inputs and an input not chosen; the overlay colour then takes
// the overlay's place.
image *overlay_image_of(const composite_settings *s)
{
    image *img = s->amount.owning_image;
    return img && img->input_count > 0 ? img->inputs[0] : nullptr;
}

const pixel_buffer *overlay_buffer_of(const composite_settings *s)
{
    return overlay_image_of(s) ? get_first_input_pixel_buffer(s->amount.owning_image) : nullptr;
}

// The default corner points and the scale of written coordinates both come from this size, so it
// has to be set before the defaults and the parser run. Without an input both sizes are 0, and
// parsed coordinates then become 0.
void bind_composite_input(void *settings, const pixel_buffer *in)
{
    auto *s = static_cast<composite_settings *>(settings);
    s->base_width = in ? in->width : 0;
    s->base_height = in ? in->height : 0;
}

// Relies on the base size from bind_composite_input and on the owning image already being in the
// base amount, through which the overlay is found. No points are in use afterwards, but the
// corners are filled in as starting places.
void set_composite_defaults(void *settings)
{
    auto *s = static_cast<composite_settings *>(settings);
    set_key_defaults(s, composite_keys, std::size(composite_keys));
    copy_text_limited(s->amount.label, u"Amount:", amount_text_size - 1);
    copy_text_limited(s->amount.mask_name, u"Base Mask", amount_text_size - 1);
    init_overlay_amount(s);
    if (image *img = s->amount.owning_image; img && img->input_count > 0)
        set_input_caption(img, 0, u"Overlay");
    s->nalign = 0;
    s->auto_align_pending = 0;
    for (int i = 0; i < max_alignment_points; i++)
        s->ix[i] = s->iy[i] = s->ox[i] = s->oy[i] = 0;
    // Each side gets the corners of its own image, so images of different sizes start out corner
    // to corner. Without an overlay its points stay at zero.
    set_corner_points(s->ix, s->iy, s->base_width, s->base_height);
    if (const pixel_buffer *overlay = overlay_buffer_of(s))
        set_corner_points(s->ox, s->oy, overlay->width, overlay->height);
}

// The divisor of a written coordinate: a base one pixel wide or high writes 0.
double point_scale(int32_t size)
{
    // Fraction 1 is the last pixel, not the edge beyond it: on a base 1001 pixels wide, x = 250 is
    // written as 0.25.
    return size > 1 ? size - 1 : 0;
}

// The order counts: the table's keys come first, then the older operation key, then the point
// count that bounds the coordinate loop. Keys that are absent leave the values already in the
// record.
bool parse_composite_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<composite_settings *>(settings);
    parse_keys(s, composite_keys, std::size(composite_keys), count, tokens);
    // The older key is named operation and the current one operation1, so the two numberings can't
    // be confused: old 6 becomes 7 and old 11 becomes 18. Read after the table, it wins if a line
    // has both, and a number outside the list is ignored.
    int old = 0;
    if (!get_int_arg(count, tokens, u"operation", &old) && old >= 0 && old < int(std::size(old_operation_codes)))
        s->operation = old_operation_codes[old];
    // Held to the size of the point arrays, since the loop below writes that many entries.
    int nalign = s->nalign;
    if (!get_int_arg(count, tokens, u"nalign", &nalign))
        s->nalign = nalign < 0 ? 0 : nalign > max_alignment_points ? max_alignment_points : nalign;
    // Only a request is made here. The alignment itself needs the pixels and is done by
    // auto_align_if_pending when the image is processed, replacing the points read below.
    if (s->auto_align)
        s->auto_align_pending = 1;
    init_overlay_amount_links(s);
    parse_amount_settings(count, tokens, u"overlay_amount", &s->overlay_amount);
    const double sx = point_scale(s->base_width), sy = point_scale(s->base_height);
    // Keys count from 1 and the arrays from 0. Even k are x and take the width scale, odd k are y
    // and take the height. The overlay's points are scaled by the base's size too, as
    // write_composite_line does; using the overlay's size on one side alone would move them on
    // every replay.
    for (int i = 1; i <= s->nalign; i++)
    {
        char16_t key[16];
        double v;
        double *fields[4] = {&s->ix[i - 1], &s->iy[i - 1], &s->ox[i - 1], &s->oy[i - 1]};
        const char16_t *names[4] = {u"ix%d", u"iy%d", u"ox%d", u"oy%d"};
        for (int k = 0; k < 4; k++)
        {
            format_text(key, 16, names[k], i);
            if (!get_double_arg(count, tokens, key, &v))
                *fields[k] = v * (k % 2 == 0 ? sx : sy);
        }
    }
    return false;
}

// ---- preparation -----------------------------------------------------------------------------

// What one processing owns: the base and overlay in their common type and profile, 8-bit copies
// of 16-bit masks, and the multi-point warp.
struct composite_run_state
{
    // The composition job points into these members, so they must live until its rows are done.
    pixel_buffer converted_base, converted_overlay, base_mask8, overlay_mask8;
    multipoint_warp warp;
};

// process_composite_buffers frees none of its intermediate buffers on any of its returns, failed
// or not. Both ways of running it end here: composite_overlay calls this directly, a
// transformation run through free_composite_state.
void free_composite_run_state(composite_run_state *st)
{
    free_pixel_buffer(&st->converted_base);
    free_pixel_buffer(&st->converted_overlay);
    free_pixel_buffer(&st->base_mask8);
    free_pixel_buffer(&st->overlay_mask8);
}

// The overlay amount's mask lives on the same image as the base amount's.
void init_overlay_amount_links(composite_settings *s)
{
    s->overlay_amount.owning_image = s->amount.owning_image;
    s->overlay_amount.base_image = s->amount.base_image;
}

// Makes a trial match for its return value alone and throws the buffers away. The white passed in
// is just a filler for the colour, as the caller has made sure there is an overlay image.
bool composite_profiles_differ(const pixel_buffer *base, const pixel_buffer *overlay)
{
    pixel_buffer a{}, b{};
    clear_pixel_buffer(&a);
    clear_pixel_buffer(&b);
    const pixel_buffer *wa = nullptr, *wb = nullptr;
    uint32_t type = 0;
    const uint8_t *profile = nullptr;
    int32_t size = 0;
    const bool differ = match_input_profiles(base, overlay, 255, 255, 255, &a, &b, &wa, &wb, &type, &profile, &size);
    free_pixel_buffer(&a);
    free_pixel_buffer(&b);
    return differ;
}

// An amount's mask as 8-bit gray of the given size, or null.
const pixel_buffer *gray8_amount_mask(const amount_settings *a, pixel_buffer *temporary, int32_t width, int32_t height)
{
    // A second amount of -1 means there is none, so a mask would have nothing to mix between.
    if (a->second_amount == -1)
        return nullptr;
    const pixel_buffer *m = get_amount_mask_image(a);
    // A width of 0 turns the size check off, which the overlay's mask uses. A mask that doesn't
    // fit the base is left out rather than reported, and the amount then applies without it.
    if (!m || !has_pixels(m) || (width > 0 && (m->width != width || m->height != height)))
        return nullptr;
    if (m->type == pixel_type_gray8)
        return m;
    // The converted mask belongs to the caller through temporary; an 8-bit mask is returned as it
    // is and stays with its image. A failed conversion ends in null, the same as no mask.
    if (m->type == pixel_type_gray16 && !convert_gray16_to_gray8(m, temporary))
        return temporary;
    return nullptr;
}

// Runs a requested alignment once and writes the found points into the settings, where the
// transform fit and the written line pick them up. A request without a base or an overlay is
// dropped.
void auto_align_if_pending(composite_settings *s, const pixel_buffer *base, const pixel_buffer *overlay)
{
    if (!s->auto_align_pending)
        return;
    if (s->auto_align == 1 && base && overlay)
        auto_align_images(base, overlay, s->alignment, s->nalign, 1, s->ix, s->iy, s->ox, s->oy);
    // Cleared whether or not anything was aligned; otherwise each later run would align again and
    // overwrite points moved by hand in between.
    s->auto_align_pending = 0;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_composite_buffers(composite_settings *s, composite_run_state *st, const pixel_buffer *working,
                                  const pixel_buffer *overlay_input, pixel_buffer *output, char16_t *error_text)
{
    // The range test relies on the pixel types being numbered in order from gray8 to rgb48.
    // Bilevel images are expected to be gray by now: composite_steps converts its input that way,
    // and composite_overlay does it itself.
    if (!working || working->type < pixel_type_gray8 || working->type > pixel_type_rgb48 || !has_pixels(working))
    {
        if (error_text)
            copy_text_limited(error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const pixel_buffer *base = working, *overlay = nullptr;
    uint32_t type = 0;
    const uint8_t *profile = nullptr;
    int32_t profile_size = 0;
    // From here on base and overlay are used instead of the inputs, as they may point to the
    // converted copies in st. The output takes the type and profile found here.
    match_input_profiles(working, overlay_input, s->overlay_color[0], s->overlay_color[1], s->overlay_color[2],
                         &st->converted_base, &st->converted_overlay, &base, &overlay, &type, &profile,
                         &profile_size);
    if (!base || !has_pixels(base))
        return 1;
    overlay_composition job{};
    job.base = base;
    job.overlay = overlay && has_pixels(overlay) ? overlay : nullptr;
    job.red = s->overlay_color[0], job.green = s->overlay_color[1], job.blue = s->overlay_color[2];
    job.output_type = type;
    job.base_amount = amount_weight(s->amount.amount);
    job.base_amount2 = amount_weight(s->amount.second_amount);
    job.overlay_amount = amount_weight(s->overlay_amount.amount);
    job.overlay_amount2 = amount_weight(s->overlay_amount.second_amount);
    // If either amount has no weight at all, the result is the base, and the fit is skipped, so
    // points that can't be fitted do no harm. The copy is made from the matched base, not from the
    // working input.
    if ((job.base_amount == 0 && job.base_amount2 <= 0) || (job.overlay_amount == 0 && job.overlay_amount2 <= 0))
        return copy_pixel_buffer(base, output) ? 1 : 0;
    // The base mask must match the base pixel for pixel. The overlay's mask is taken at any size,
    // and only with an overlay image, because a plain colour has no pixels for it to belong to.
    job.base_mask = gray8_amount_mask(&s->amount, &st->base_mask8, base->width, base->height);
    job.overlay_mask = job.overlay ? gray8_amount_mask(&s->overlay_amount, &st->overlay_mask8, 0, 0) : nullptr;
    job.operation = s->operation;
    job.exposure = s->exposure;
    job.strength = s->strength;
    // The alignment can come unchecked from a caller of composite_overlay, so an unknown kind is
    // treated as no alignment.
    job.kind = s->alignment;
    if (job.kind < 0 || job.kind >= alignment_kind_count)
        job.kind = alignment_none;
    // Must come before the multi-point fit, which is handed the coefficients in job.c. A failed
    // fit ends the run before any output is allocated.
    if (fit_alignment_transform(job.kind, s->nalign, s->ix, s->iy, s->ox, s->oy, job.c))
        return 1;
    if (job.kind == alignment_multipoint)
    {
        st->warp.count = s->nalign;
        st->warp.method = s->multimethod;
        st->warp.shape = s->shape;
        // The base's diagonal gives the warp a measure of the image's size: 3000 x 4000 gives
        // 5000.
        st->warp.diagonal_size = std::hypot(double(base->width), double(base->height));
        fit_multipoint_warp(&st->warp, job.c, s->ix, s->iy, s->ox, s->oy);
        // Set for the multi-point kind alone; for the others the pointer stays null from the job's
        // initialisation. It points into st, which the caller keeps until the rows are written.
        job.warp = &st->warp;
    }
    // Every sample of every row is written.
    if (alloc_pixel_buffer_with_profile_for_overwrite(output, type, base->width, base->height, base->resolution,
                                                      profile, profile_size, base->tags))
        return 1;
    return composite_rows(&job, output, u"Composite");
}

// Finds the overlay and settles the points, then leaves the pixel work to
// process_composite_buffers, which composite_overlay shares. The links are set again on each run
// because they are pointers that no settings text carries.
uint8_t process_composite(transformation_run *run)
{
    auto *s = static_cast<composite_settings *>(run->settings);
    auto *st = static_cast<composite_run_state *>(run->state);
    init_overlay_amount_links(s);
    const pixel_buffer *overlay = overlay_buffer_of(s);
    if (overlay && !has_pixels(overlay))
        overlay = nullptr;
    // Comes before the processing because it changes the points in the settings that the fit then
    // reads.
    auto_align_if_pending(s, run->working_input, overlay);
    return process_composite_buffers(s, st, run->working_input, overlay, run->output,
                                     run->img ? run->img->error_text : nullptr);
}

void free_composite_state(transformation_run *run)
{
    free_composite_run_state(static_cast<composite_run_state *>(run->state));
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps composite_steps = {
    .command = u"composite",
    .title = u"Composite",
    .amount_label = u"Amount:",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(composite_settings),
    .state_size = sizeof(composite_run_state),
    .default_display = 2,
    .bind_input = bind_composite_input,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_composite_defaults,
    .parse_keys = parse_composite_keys,
    .process = process_composite,
    .free_state = free_composite_state,
};

// ---- window ----------------------------------------------------------------------------------

composite_settings *composite_edited_settings_of(transformation_window *w)
{
    return static_cast<composite_settings *>(w->run.settings);
}

// Writes the line that parse_composite_keys reads back, so keys and scales must agree in both. The
// operation goes out as operation1, since under the older name its number would be translated once
// more. The real numbers are all formatted between the begin and end calls for the C number
// format, which must stay paired.
int write_composite_line(const transformation_window *w, char16_t *out, size_t size)
{
    auto *s = const_cast<composite_settings *>(static_cast<const composite_settings *>(w->run.settings));
    char16_t base_amount[amount_settings_text_size], overlay_amount[amount_settings_text_size];
    begin_c_number_format();
    format_amount_settings(base_amount, &s->amount);
    format_amount_settings(overlay_amount, &s->overlay_amount);
    // Red goes into the lowest byte: red 0x12, green 0x34 and blue 0x56 make 0x563412. The masks
    // keep an out-of-range component from spilling into its neighbours.
    const int color = (s->overlay_color[0] & 255) | (s->overlay_color[1] & 255) << 8 | (s->overlay_color[2] & 255) << 16;
    int n = format_text(out, size,
                        u"composite 0 operation1 %d exposure %4zf strength %4zf alignment %d nalign %d label %d "
                        u"auto_align %d drag_mode %d multimethod %d R %4zf overlay_color %x overlay_amount %s amount "
                        u"%s display %d sync_scroll %d auto_preview %d ",
                        s->operation, s->exposure, s->strength, s->alignment, s->nalign, s->label, s->auto_align,
                        s->drag_mode, s->multimethod, s->shape, color, overlay_amount, base_amount, w->run.display,
                        w->run.sync_scroll, w->run.auto_preview);
    const double sx = point_scale(s->base_width), sy = point_scale(s->base_height);
    // Stops on a formatting error or a full buffer. Without the second test size - n would wrap
    // round to a huge unsigned room. A scale of 0 writes 0 instead of dividing by it.
    for (int i = 1; i <= s->nalign && n >= 0 && size_t(n) < size; i++)
        n += format_text(out + n, size - size_t(n), u" ix%d %4zf iy%d %4zf ox%d %4zf oy%d %4zf", i,
                         sx > 0 ? s->ix[i - 1] / sx : 0.0, i, sy > 0 ? s->iy[i - 1] / sy : 0.0, i,
                         sx > 0 ? s->ox[i - 1] / sx : 0.0, i, sy > 0 ? s->oy[i - 1] / sy : 0.0);
    end_c_number_format();
    return n;
}

constexpr int separator_height = 2; // a dark line over a light one
constexpr int overlay_types = (1 << pixel_type_bilevel) | (1 << pixel_type_gray8) | (1 << pixel_type_rgb24) |
                              (1 << pixel_type_gray16) | (1 << pixel_type_rgb48);

// The profile warning of a new overlay choice; a replay never warns.
void warn_composite_profiles(transformation_window *w)
{
    composite_settings *s = composite_edited_settings_of(w);
    const pixel_buffer *overlay = overlay_buffer_of(s);
    // There is nothing to compare without both images, and a setting of 1 turns this warning off.
    // These tests come first because the comparison may have to convert whole images.
    if (!overlay || !w->run.working_input || color_settings.ontransformationmismatch == 1)
        return;
    if (composite_profiles_differ(w->run.working_input, overlay))
        report_warning(u"Input and overlay image profile mismatch.\nThe output image will be in the working color space");
}

// The point buttons right of the overlay selector, each shown while it can act.
void show_composite_point_buttons(transformation_window *w)
{
    const composite_settings *s = composite_edited_settings_of(w);
    const int n = s->nalign;
    struct point_bar
    {
        int id;
        bool shown;
    };
    // The tests follow what each bar's action needs: rotating moves point 2 about point 1, so a
    // lone point has no use for it. Scaling goes by the alignment and not by the count, since the
    // other 2-point kind has no scale.
    const point_bar bars[] = {
        {auto_align_bar_id, n == 1 || n == 2},
        {refine_bar_id, n != 0},
        {arrow_bar_id, n != 0},
        {rotate_bar_id, n == 2 || n == 3},
        {scale_bar_id, s->alignment == alignment_shift_rotate_scale},
    };
    // The shown bars stand together right of the selector: hidden ones leave no holes.
    int x = get_control_right(w->window, GetDlgItem(w->window, overlay_select_id)) + w->font.spacing;
    for (const point_bar &b : bars)
    {
        HWND bar = GetDlgItem(w->window, b.id);
        ShowWindow(bar, b.shown ? SW_SHOW : SW_HIDE);
        // Leaves before x is advanced, so a hidden or missing bar takes up no width.
        if (!b.shown || !bar)
            continue;
        RECT r{};
        GetWindowRect(bar, &r);
        // The window rectangle is in screen coordinates, but a child is placed in its parent's.
        // Only the height is kept from it; the horizontal place comes from x.
        POINT top{r.left, r.top};
        ScreenToClient(w->window, &top);
        SetWindowPos(bar, nullptr, x, top.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        x += (r.right - r.left) + w->font.small_spacing;
    }
    // The settings lead and the button follows, so it is also right after a reset or a new overlay
    // has changed auto_align.
    set_image_bar_button_down(GetDlgItem(w->window, auto_align_bar_id), 0, s->auto_align == 1);
}

// The overlay amount and the slider rows follow the window's width, as the base amount does.
void stretch_composite_rows(transformation_window *w, int client_width)
{
    const int width = client_width - 2 * w->font.spacing;
    if (width <= 1)
        return;
    // The id just below a slider's belongs to the same row and is widened with it. Controls that
    // don't exist are skipped, and only the width changes: with SWP_NOMOVE the zero position is
    // ignored.
    for (int id : {overlay_amount_id, composite_exposure_slider_id - 1, composite_exposure_slider_id,
                   composite_strength_slider_id - 1, composite_strength_slider_id, shape_slider_id - 1,
                   shape_slider_id})
        if (HWND control = GetDlgItem(w->window, id))
        {
            RECT r{};
            GetWindowRect(control, &r);
            SetWindowPos(control, nullptr, 0, 0, width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
}

// The rows of the operation and the alignment that show, closed up over the hidden ones.
void show_composite_rows(transformation_window *w)
{
    // The order matters: closing up goes by which rows are hidden, so their visibility has to be
    // settled first.
    show_schema_controls<composite_keys>(w);
    close_up_schema_rows<composite_keys>(w);
    show_composite_point_buttons(w);
}

void show_drag_mode(transformation_window *w)
{
    select_image_bar_button(GetDlgItem(w->window, drag_mode_bar_id), composite_edited_settings_of(w)->drag_mode);
}

// Right of the button row: what a drag on the panes does to the points.  Returns its right edge.
int add_drag_mode_bar(transformation_window *w)
{
    // The order of the buttons is the meaning of drag_mode, 0 to 2: the clicked button's number is
    // stored as it comes. A new button also needs a higher max in composite_keys.
    const char16_t *const names[] = {u"Move Single.bmp", u"Move All.bmp", u"Rotate.bmp"};
    const char16_t *const tips[] = {u"Dragging moves a single alignment point", u"Dragging moves all alignment points",
                                    u"Dragging rotates all alignment points"};
    HWND bar = create_image_bar(get_button_row_end(w), w->font.spacing, image_bar_radio, w->font.button_size, 3, 1,
                                names, tips, w->window, drag_mode_bar_id);
    show_drag_mode(w);
    return get_control_right(w->window, bar);
}

int add_composite_point_buttons(transformation_window *w, int x, int y)
{
    // All the bars are created here whatever the alignment; show_composite_point_buttons later
    // hides some and closes the gaps. The returned edge thus has room for every bar at once, and
    // the window needn't grow when the alignment changes.
    const int bs = w->font.button_size, sp = w->font.small_spacing;
    const char16_t *const auto_names[] = {u"Auto Align.bmp"};
    const char16_t *const auto_tips[] = {u"Auto-align Overlay to Base Image"};
    const char16_t *const refine_names[] = {u"Refine.bmp"};
    const char16_t *const refine_tips[] = {u"Refine Alignment Point Locations"};
    // The position in the list is the button number that nudge_composite_points receives: 0 up, 1
    // down, 2 left, 3 right. The rotate and scale bars depend on their order in the same way.
    const char16_t *const arrow_names[] = {u"Up.bmp", u"Down.bmp", u"Left.bmp", u"Right.bmp"};
    const char16_t *const arrow_tips[] = {u"Move alignment points up one pixel", u"Move alignment points down one pixel",
                                          u"Move alignment points left one pixel",
                                          u"Move alignment points right one pixel"};
    const char16_t *const rotate_names[] = {u"Rotate 90 CCW.bmp", u"Rotate 90 CW.bmp"};
    const char16_t *const rotate_tips[] = {u"Rotate alignment point 2 0.25\u00b0 counterclockwise",
                                           u"Rotate alignment point 2 0.25\u00b0 clockwise"};
    const char16_t *const scale_names[] = {u"Zoom In and Resize.bmp", u"Fit.bmp"};
    const char16_t *const scale_tips[] = {u"Expand overlay image by 0.5%", u"Shrink overlay image by 0.5%"};
    // Each bar after the last one's own width: a bar is wider than its buttons' size.
    HWND bar = create_image_bar(x, y, image_bar_toggle, bs, 1, 1, auto_names, auto_tips, w->window, auto_align_bar_id);
    bar = create_image_bar(get_control_right(w->window, bar) + sp, y, image_bar_plain, bs, 1, 1, refine_names,
                           refine_tips, w->window, refine_bar_id);
    bar = create_image_bar(get_control_right(w->window, bar) + sp, y, image_bar_plain, bs, 4, 1, arrow_names,
                           arrow_tips, w->window, arrow_bar_id);
    bar = create_image_bar(get_control_right(w->window, bar) + sp, y, image_bar_plain, bs, 2, 1, rotate_names,
                           rotate_tips, w->window, rotate_bar_id);
    bar = create_image_bar(get_control_right(w->window, bar) + sp, y, image_bar_plain, bs, 2, 1, scale_names,
                           scale_tips, w->window, scale_bar_id);
    return get_control_right(w->window, bar);
}

bool shift_held()
{
    // The high bit of the key state says that the key is down, which makes the value negative. The
    // state belongs to the message being handled, so it matches the moment of the click.
    return GetKeyState(VK_SHIFT) < 0;
}

// Arrows move the selected point of the shown side, or its first four points.
void nudge_composite_points(transformation_window *w, int button)
{
    composite_settings *s = composite_edited_settings_of(w);
    // The pane now showing decides which side moves; the other side's points stay, so the match
    // between the two changes.
    const bool overlay = is_composite_overlay_shown(w);
    double *x = overlay ? s->ox : s->ix, *y = overlay ? s->oy : s->iy;
    const double step = shift_held() ? 0.5 : 1.0;
    // Up adds to y, because rows are counted from the bottom. Shift halves the step to half a
    // pixel.
    const double dx = button == 2 ? -step : button == 3 ? step : 0, dy = button == 0 ? step : button == 1 ? -step : 0;
    const int selected = get_selected_composite_point(w);
    // A selection outside the points in use counts as none, and the points then move together,
    // which shifts the overlay without turning it.
    if (selected >= 0 && selected < s->nalign)
        x[selected] += dx, y[selected] += dy;
    else
        for (int i = 0; i < 4; i++)
            x[i] += dx, y[i] += dy;
}

// Point 2 of the shown side about point 1, a quarter of a degree (a sixteenth with Shift).
void rotate_composite_point(transformation_window *w, int button)
{
    composite_settings *s = composite_edited_settings_of(w);
    const bool overlay = is_composite_overlay_shown(w);
    double *x = overlay ? s->ox : s->ix, *y = overlay ? s->oy : s->iy;
    // Two points in one place have no direction to turn.
    if (x[1] == x[0] && y[1] == y[0])
        return;
    // Pi / 720 is a quarter of a degree. Button 0 turns counterclockwise, a growing angle as y
    // runs upward: with point 1 at (0, 0) and point 2 at (1000, 0), one click moves point 2 to
    // about (999.99, 4.36). The distance r is kept, so the scale doesn't change.
    const double step = (shift_held() ? 0.25 : 1.0) * M_PI / 720 * (button == 0 ? 1 : -1);
    const double r = std::hypot(x[1] - x[0], y[1] - y[0]), phi = std::atan2(y[1] - y[0], x[1] - x[0]);
    x[1] = x[0] + r * std::cos(phi + step);
    y[1] = y[0] + r * std::sin(phi + step);
}

// Base point 2 along the line from base point 1.
void scale_composite_points(transformation_window *w, int button)
{
    composite_settings *s = composite_edited_settings_of(w);
    if (s->ix[1] == s->ix[0] && s->iy[1] == s->iy[0])
        return;
    // Shrinking divides by the same factor, so one click each way returns to the start. The
    // overlay's points stay where they are, so spreading the base's pair enlarges the overlay:
    // points 400 apart become 402 apart.
    const double f = shift_held() ? 1.001 : 1.005, k = button == 0 ? f : 1 / f;
    s->ix[1] = s->ix[0] + (s->ix[1] - s->ix[0]) * k;
    s->iy[1] = s->iy[0] + (s->iy[1] - s->iy[0]) * k;
}

// False means that nothing was touched, after telling the user why. composite_bar_clicked then
// leaves the auto-align state as it was.
bool refine_composite_points(transformation_window *w)
{
    composite_settings *s = composite_edited_settings_of(w);
    const pixel_buffer *overlay = overlay_buffer_of(s);
    if (!overlay)
    {
        report_error(u"No overlay image defined");
        return false;
    }
    if (s->nalign == 0)
    {
        report_error(u"Can only refine if there is at least one alignment point");
        return false;
    }
    // Moves the points in place, starting from where they stand, unlike an auto-align request,
    // which waits for the next run.
    auto_refine_alignment(w->run.working_input, overlay, s->alignment, s->nalign, s->ix, s->iy, s->ox, s->oy);
    return true;
}

// Called after points are changed by hand. If the setting or the pending request stayed on, the
// next alignment would replace those points. The button has to be raised here too, as it doesn't
// read the setting itself.
void release_auto_align(transformation_window *w)
{
    composite_settings *s = composite_edited_settings_of(w);
    s->auto_align = 0;
    s->auto_align_pending = 0;
    set_image_bar_button_down(GetDlgItem(w->window, auto_align_bar_id), 0, false);
}

// True reports a change that the result depends on. The point actions break out of the switch to
// share the ending, which turns auto-align off and redraws the points; the auto-align button must
// not go that way, or it would cancel itself.
bool composite_bar_clicked(transformation_window *w, int id, int button)
{
    composite_settings *s = composite_edited_settings_of(w);
    switch (id)
    {
    case auto_align_bar_id:
        // The bar has already toggled its button, so its state is read rather than flipped.
        // Switching on asks for an alignment at the next run; switching off keeps the points as
        // they are and needs no new result.
        s->auto_align = is_image_bar_button_down(GetDlgItem(w->window, auto_align_bar_id), 0) ? 1 : 0;
        s->auto_align_pending = s->auto_align;
        return s->auto_align == 1;
    case refine_bar_id:
        if (!refine_composite_points(w))
            return false;
        break;
    case arrow_bar_id: nudge_composite_points(w, button); break;
    case rotate_bar_id: rotate_composite_point(w, button); break;
    case scale_bar_id: scale_composite_points(w, button); break;
    default: return false;
    }
    release_auto_align(w);
    repaint_composite_points(w);
    return true;
}

// Lays the controls out downwards: y grows by each row's height plus spacing, width collects the
// widest row, and the height used is returned. The links come first because the overlay's amount
// control is built on that record.
int create_composite_controls(transformation_window *w, int x, int y, int *width)
{
    composite_settings *s = composite_edited_settings_of(w);
    init_overlay_amount_links(s);
    const int top = y;
    RECT r{};
    GetWindowRect(w->amount, &r);
    const int amount_width = r.right - r.left;
    *width = amount_width;
    // Room for the etched line under the base amount (separator_top).
    y += separator_height + w->font.spacing;
    HWND select = create_image_select(x, y, w->window, w->run.img, u"Overlay: ", u"Overlay Color", s->overlay_color[0],
                                      s->overlay_color[1], s->overlay_color[2], overlay_select_id, 0, overlay_types, -1,
                                      -1, w->run.img, 0, nullptr);
    set_image_select_choice(select, s->overlay_color[0], s->overlay_color[1], s->overlay_color[2],
                            overlay_image_of(s));
    GetWindowRect(select, &r);
    // The buttons are centred on the selector's height: a selector 40 high with buttons of 24 puts
    // them 8 lower.
    const int buttons_right = add_composite_point_buttons(w, x + (r.right - r.left) + w->font.spacing,
                                                          y + ((r.bottom - r.top) - w->font.button_size) / 2);
    if (buttons_right - x > *width)
        *width = buttons_right - x;
    y += r.bottom - r.top + w->font.spacing;
    HWND amount = create_amount_control(x, y, amount_width, w->window, overlay_amount_id, &s->overlay_amount);
    GetWindowRect(amount, &r);
    y += r.bottom - r.top + w->font.spacing;
    int keys_width = 0;
    // Both returns go into y, so the height handed back is the one after hidden rows have been
    // closed up, not that of all rows.
    y += create_schema_controls<composite_keys>(w, x, y, &keys_width);
    y += close_up_schema_rows<composite_keys>(w);
    if (keys_width > *width)
        *width = keys_width;
    // This bar stands in the button row above, not in the column laid out here, so it counts
    // towards the width but not the height.
    const int bar_right = add_drag_mode_bar(w);
    if (bar_right - x > *width)
        *width = bar_right - x;
    install_composite_point_overlay(w);
    show_composite_point_buttons(w);
    if (!w->run.img || !w->run.img->command_line)
        warn_composite_profiles(w);
    return y - top;
}

// Brings the controls into line with settings that were changed as a whole. The links are renewed
// before the amount control gets the record, so that its mask refers to this image.
void refresh_composite_controls(transformation_window *w)
{
    composite_settings *s = composite_edited_settings_of(w);
    init_overlay_amount_links(s);
    show_composite_rows(w);
    show_drag_mode(w);
    set_image_select_choice(GetDlgItem(w->window, overlay_select_id), s->overlay_color[0], s->overlay_color[1],
                            s->overlay_color[2], overlay_image_of(s));
    set_amount_control_settings(GetDlgItem(w->window, overlay_amount_id), &s->overlay_amount);
}

void choose_composite_overlay(transformation_window *w)
{
    composite_settings *s = composite_edited_settings_of(w);
    image *img = w->run.img;
    if (!img || img->input_count < 1)
        return;
    int r = 255, g = 255, b = 255;
    image *chosen = nullptr;
    get_image_select_choice(GetDlgItem(w->window, overlay_select_id), &r, &g, &b, &chosen);
    // A negative red means that the selector gives no colour, and the stored one is kept.
    if (r >= 0)
        s->overlay_color[0] = r, s->overlay_color[1] = g, s->overlay_color[2] = b;
    image *before = img->inputs[0];
    // The old mask is closed while the old overlay is still attached; after init_overlay_amount
    // the record no longer knows of it.
    if (before)
    {
        close_amount_mask(&s->overlay_amount);
        select_image_input(img, -1);
    }
    // A single amount is carried over to the new overlay. With a second amount set, the first was
    // just one end of a range, so the overlay starts again at full.
    const int32_t kept = s->overlay_amount.second_amount == -1 ? s->overlay_amount.amount : amount_full;
    init_overlay_amount(s);
    s->overlay_amount.amount = kept;
    img->inputs[0] = chosen;
    set_input_caption(img, 0, u"Overlay");
    // Choosing the same overlay again keeps the points. A new one may have another size, so its
    // points go back to its own corners, while the base's points stay. The input has been replaced
    // above, so the buffer read here is the new one.
    if (chosen && chosen != before)
    {
        if (const pixel_buffer *overlay = get_first_input_pixel_buffer(img))
            set_corner_points(s->ox, s->oy, overlay->width, overlay->height);
        s->auto_align = 0;
        s->auto_align_pending = 0;
        apply_input_change(w->window, img, 0, false);
    }
    set_amount_control_settings(GetDlgItem(w->window, overlay_amount_id), &s->overlay_amount);
    // The input toggle and the scrolling follow the new overlay.
    SendMessageW(w->window, layout_changed_message, 0, 0);
    warn_composite_profiles(w);
}

// True tells the caller that settings behind the result have changed; false leaves the message to
// others or marks a change the result doesn't depend on.
bool composite_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    composite_settings *s = composite_edited_settings_of(w);
    HWND overlay_amount = GetDlgItem(w->window, overlay_amount_id);
    switch (message)
    {
    case image_select_changed_message:
        if (wparam != overlay_select_id)
            return false;
        choose_composite_overlay(w);
        return true;
    // The base amount sends the same message, so the control's id tells them apart.
    case amount_changed_message:
        if (wparam != overlay_amount_id)
            return false;
        get_amount_control_settings(overlay_amount, &s->overlay_amount);
        w->amount_just_changed = 1;
        return true;
    case reopen_mask_message:
        // Masks are numbered with the base's as 0 and the overlay's as 1, which is why the window
        // has a mask count of 2.
        if (wparam == 1)
            reopen_amount_mask_window(overlay_amount);
        return false;
    case mask_changed_message:
        // Passed on with 0, since the amount control knows just its own mask. Returning false lets
        // the usual handling of the change go on.
        if (lparam == 1)
            SendMessageW(overlay_amount, mask_changed_message, wparam, 0);
        return false;
    // The points found for the old image don't suit the new one, so a switched-on auto-align is
    // asked for again.
    case input_replaced_message:
        if (s->auto_align)
            s->auto_align_pending = 1;
        warn_composite_profiles(w);
        return false;
    case popup_list_changed_message:
        // The schema has to store the new alignment before the point count is taken from it. The
        // point buttons, the method row and the drawn points all depend on that count or kind, so
        // they are refreshed after it.
        if (wparam == alignment_list_id)
        {
            take_schema_message<composite_keys>(w, message, wparam, lparam);
            s->nalign = alignment_point_count(s->alignment);
            if (s->auto_align && s->alignment != alignment_none)
                s->auto_align_pending = 1;
            show_composite_rows(w);
            repaint_composite_points(w);
            return true;
        }
        if (take_schema_message<composite_keys>(w, message, wparam, lparam))
        {
            show_composite_rows(w);
            return true;
        }
        return false;
    case control_clicked_message: install_composite_point_overlay(w); return false;
    case image_bar_click_message:
        if (wparam == drag_mode_bar_id)
        {
            // Stored only: the next line written carries it.
            s->drag_mode = int32_t(lparam);
            return false;
        }
        return composite_bar_clicked(w, int(wparam), int(lparam));
    default: break;
    }
    if (message == WM_COMMAND)
    {
        // The panes' menu sets the drag mode too.
        const bool points_changed = composite_point_command(w, message, wparam);
        // Done for every command, also when no point moved, because changing the mode alone must
        // still move the pressed button.
        show_drag_mode(w);
        if (points_changed)
            return true;
    }
    return take_schema_message<composite_keys>(w, message, wparam, lparam);
}

void close_overlay_mask(transformation_window *w)
{
    close_amount_mask(&composite_edited_settings_of(w)->overlay_amount);
}

void extend_composite_menu(transformation_window *w, HMENU menu)
{
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // The mark appears for the value 1 alone, although the key also accepts other numbers.
    AppendMenuW(menu, MF_STRING | (composite_edited_settings_of(w)->label == 1 ? MF_CHECKED : 0),
                UINT_PTR(composite_label_command), u"Label Alignment Points");
}

// The etched line across the window that parts the base amount from the overlay's controls.
int separator_top(const transformation_window *w)
{
    // Mapping from the null window turns screen coordinates into this window's; the 2 covers both
    // corners of the rectangle. The place must agree with create_composite_controls, which leaves
    // separator_height plus spacing free there.
    RECT r{};
    GetWindowRect(w->amount, &r);
    MapWindowPoints(nullptr, w->window, reinterpret_cast<POINT *>(&r), 2);
    return int(r.bottom) + w->font.spacing;
}

bool composite_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    // Until the amount control exists there is no place for the line, and painting is left to the
    // default. Once BeginPaint has run, the message has to count as handled, since the area to
    // paint is then used up.
    if (message == WM_PAINT && w->amount)
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        RECT client{};
        GetClientRect(w->window, &client);
        const int32_t top = separator_top(w);
        draw_etched_lines(dc, 0, client.right, &top, 1);
        EndPaint(w->window, &ps);
        *result = 0;
        return true;
    }
    // Lets go of the point drawing but doesn't claim the message, so the rest of the window's own
    // clean-up still happens.
    if (message == WM_DESTROY)
        release_composite_point_overlay(w);
    if (message == WM_CHAR && composite_point_key(w, wparam))
    {
        *result = 0;
        return true;
    }
    // A minimised window reports no useful width, and the rows would be laid out for it.
    if (message == WM_SIZE && wparam != SIZE_MINIMIZED)
        stretch_composite_rows(w, int(LOWORD(lparam)));
    return false;
}

const input_toggle_look composite_toggle = {
    .bitmaps = {u"Input.bmp", u"Overlay.bmp"},
    .tips = {u"Display Input Image", u"Display Overlay Image"},
    .named_tip = u"Display Overlay Image (%s)",
};

const transformation_window_steps composite_window = {
    .steps = &composite_steps,
    .class_name = u"composite",
    .help_topic = 800,
    .same_size = 1,
    .mask_count = 2,
    .extra_input_count = 1,
    .sync_scroll_forced = 1,
    .reset_clears_inputs = 1,
    .create_controls = create_composite_controls,
    .refresh_controls = refresh_composite_controls,
    .extend_settings_menu = extend_composite_menu,
    .control_message = composite_control_message,
    .close_own_masks = close_overlay_mask,
    .window_message = composite_window_message,
    .write_line = write_composite_line,
    .input_toggle = &composite_toggle,
};

} // namespace

// ---- the service -----------------------------------------------------------------------------

bool composite_overlay(const pixel_buffer *base, const amount_settings *base_amount, const pixel_buffer *overlay,
                       const amount_settings *overlay_amount, const int *color, int32_t kind, int32_t point_count,
                       int32_t operation, const double *ix, const double *iy, const double *ox, const double *oy,
                       pixel_buffer *output)
{
    // Nulls are refused as a failure before output is touched. A null overlay is allowed and means
    // the solid colour. The point arrays aren't tested, so they must be there whenever point_count
    // is above 0.
    if (!base || !base_amount || !overlay_amount || !color || !output)
        return true;
    pixel_buffer gray{};
    clear_pixel_buffer(&gray);
    // working is either the base itself or the gray copy, so gray must stay until the processing
    // is done. It is started empty, which lets the free at the end run in both cases.
    const pixel_buffer *working = promote_bilevel_to_gray(base, &gray);
    composite_settings s{};
    composite_run_state st{};
    // The settings are a local copy filled by hand, so the caller's amounts are not changed. Going
    // straight to process_composite_buffers also skips auto-align: the given points are used as
    // they are.
    s.amount = *base_amount;
    s.overlay_amount = *overlay_amount;
    s.overlay_color[0] = color[0], s.overlay_color[1] = color[1], s.overlay_color[2] = color[2];
    s.alignment = kind;
    s.nalign = point_count < 0 ? 0 : point_count > max_alignment_points ? max_alignment_points : point_count;
    s.operation = operation;
    // At most four points are read, so the arrays need no more entries than the smaller of 4 and
    // point_count.
    for (int i = 0; i < 4 && i < s.nalign; i++)
        s.ix[i] = ix[i], s.iy[i] = iy[i], s.ox[i] = ox[i], s.oy[i] = oy[i];
    const bool failed = process_composite_buffers(&s, &st, working, overlay, output, nullptr) != 0;
    // Freed after success and failure alike; the output has its own allocation and doesn't depend
    // on these buffers.
    free_composite_run_state(&st);
    free_pixel_buffer(&gray);
    return failed;
}

TRANSFORMATION_DESCRIPTOR(composite) = describe<composite_window>(menu_composite);
