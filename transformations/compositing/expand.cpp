// Expand Dynamic Range: the image (a normal exposure) combined with an underexposed and an
// overexposed exposure of the same scene, either or both, by the HDR merge or by exposure
// fusion; a final curve on the HSV value follows, and the amount mixes the result with the
// image.  The merged and the curved images are kept between previews, so that a change of the
// final curve or of the amount alone does not merge again.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "color/profile_reader.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/curve_record.h"
#include "controls/image_select.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "display/histogram.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/window_drawing.h"
#include "framework/amount_blend.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
#include "image/strip_runner.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/compositing/exposure_fusion.h"
#include "transformations/compositing/hdr_merge.h"
#include "transformations/tone/brightness_curve.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct expand_settings
{
    amount_settings amount;
    int32_t method; // 0 HDR, 1 Exposure Fusion
    // A fraction, shown as the White Point percentage; the slider covers 1 down to 0.5. It is used
    // by the HDR method.
    double over_range;
    // A fraction, shown as the Black Point percentage; the slider covers 0 to 0.5.
    double under_range;
    // This and the next two are the fusion weights shown as Brightness, Contrast and Saturation,
    // 0..1 on their sliders.
    double b_factor;
    double c_factor;
    double s_factor;
    // The slider covers 0.1..10 on a logarithmic scale, with 1 at its middle.
    double strength;
    int32_t blur_radius;
    // Applied after the merge and left out of the merge key, so editing it reuses the merged
    // image.
    curve_record final_curve;
    // 0 Images, 1 Final Curve. It is saved with the settings but has no part in the result.
    int32_t current_tab;
};

void expand_defaults(void *settings)
{
    auto *s = static_cast<expand_settings *>(settings);
    s->method = 0;
    s->over_range = 0.85;
    s->under_range = 0.15;
    s->b_factor = s->c_factor = s->s_factor = 1.0;
    s->strength = 1.0;
    s->blur_radius = 8;
    set_identity_curve(&s->final_curve);
    s->current_tab = 0;
}

// ---- settings text ---------------------------------------------------------------------------

// Keys never refuse the line; what would run away (a choice, a blur radius, a value that is not
// a number) is held to what the window offers.
bool parse_expand_keys(void *settings, int count, const char16_t *const *tokens)
{
    // Each value is read over the one already in the record, and the limits are applied once all
    // keys are read. Only the method, the blur radius and the tab are held to a range; the real
    // values need only be finite. The final false accepts the line.
    auto *s = static_cast<expand_settings *>(settings);
    get_int_arg(count, tokens, u"method", &s->method);
    double *reals[] = {&s->over_range, &s->under_range, &s->b_factor, &s->c_factor, &s->s_factor, &s->strength};
    const char16_t *names[] = {u"over_range", u"under_range", u"b_factor", u"c_factor", u"s_factor", u"strength"};
    const double fallbacks[] = {0.85, 0.15, 1.0, 1.0, 1.0, 1.0};
    for (int i = 0; i < 6; i++)
    {
        get_double_arg(count, tokens, names[i], reals[i]);
        // Infinity or not-a-number is replaced by the default of the same index; the three arrays
        // must therefore keep the same order.
        if (!std::isfinite(*reals[i]))
            *reals[i] = fallbacks[i];
    }
    get_int_arg(count, tokens, u"blur_radius", &s->blur_radius);
    parse_curve_arg(count, tokens, u"final_curve", &s->final_curve);
    get_int_arg(count, tokens, u"current_tab", &s->current_tab);
    s->method = clamp_int(s->method, 0, 1);
    s->blur_radius = clamp_int(s->blur_radius, 0, 100);
    s->current_tab = clamp_int(s->current_tab, 0, 1);
    return false;
}

// The scalar settings are written apart from the curve and the tab, which write_expand_keys adds;
// the key names must match those parse_expand_keys reads.
int write_expand_leading(const void *settings, char16_t *out, size_t size)
{
    const auto *s = static_cast<const expand_settings *>(settings);
    return format_text_c(out, size,
                         u" method %d over_range %4zf under_range %4zf b_factor %4zf c_factor %4zf s_factor %4zf "
                         u"strength %4zf blur_radius %d",
                         s->method, s->over_range, s->under_range, s->b_factor, s->c_factor, s->s_factor, s->strength,
                         s->blur_radius);
}

int write_expand_keys(const void *settings, char16_t *out, size_t size)
{
    const auto *s = static_cast<const expand_settings *>(settings);
    // A static buffer, overwritten by each call and shared by all callers, so two threads must not
    // write settings at the same time.
    static char16_t text[curve_text_size];
    format_curve(text, curve_text_size, &s->final_curve);
    return format_text_c(out, size, u" final_curve %s current_tab %d", text, s->current_tab);
}

// ---- prepared on the interface thread --------------------------------------------------------

// What the kept merged image was made from.
struct expand_merge_key
{
    // Slot 0 is the main input, 1 the underexposed and 2 the overexposed image; the versions and
    // buffers below follow the same order.
    const image *inputs[3];
    // Catches an image whose output was computed anew while its address stayed the same; 0 stands
    // for an empty slot.
    uint32_t versions[3];
    // The buffers the merge read from. An exposure without pixels is null here even when its image
    // is set.
    const pixel_buffer *buffers[3];
    int32_t method, blur_radius;
    double over_range, under_range, b, c, s, strength;
};

struct expand_state
{
    // Holds pointers to the three source buffers as well as the tables, so it is filled again
    // before each merge.
    hdr_tables tables;
    // The final curve as a lookup table for 8-bit samples, with the 16-bit one below. Both are
    // rebuilt together whenever the curved image is.
    uint8_t final8[256];
    uint16_t final16[65536];
    // The merge before the final curve; the curve editor's histogram is counted from it.
    pixel_buffer merged;
    pixel_buffer curved;
    // curved_valid is set only while merged_valid is, since the curved image is made from the
    // merged one.
    uint8_t merged_valid, curved_valid;
    uint32_t merge_count; // merges made, so that a new merged image is known as new
    expand_merge_key merge_key;
    curve_record curve_key;
};

// Both images go together, because a curved image must not outlive the merge it came from.
// merge_count is left alone, so the next merge gets a new number and the histogram is counted
// again.
void drop_expand_buffers(expand_state *st)
{
    free_pixel_buffer(&st->merged);
    free_pixel_buffer(&st->curved);
    st->merged_valid = st->curved_valid = 0;
}

void free_expand_state(transformation_run *run)
{
    if (run->state)
        drop_expand_buffers(static_cast<expand_state *>(run->state));
}

// ---- row kernel ------------------------------------------------------------------------------

template<typename T, int C>
uint8_t expand_curve_band(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                          int32_t last, const expand_state &st)
{
    // T is the sample type and C the samples per pixel. Each band reads its own rows and writes
    // the same rows of the output, sharing only the read-only tables, so bands can run side by
    // side.
    const int32_t width = in->width;
    for (int32_t y = first; y <= last; y++)
    {
        const T *p = reinterpret_cast<const T *>(in->rows[y]);
        T *q = reinterpret_cast<T *>(out->rows[y]);
        for (int32_t x = 0; x < width; x++, p += C, q += C)
        {
            if constexpr (C == 1)
                q[0] = sizeof(T) == 1 ? T(st.final8[p[0]]) : T(st.final16[p[0]]);
            else
            {
                // Samples lie in the order blue, green, red. The curve is read once, at the
                // largest of them: for red 200, green 100, blue 50 it is entry 200. The three are
                // then rescaled together to the new level; looking each one up separately would
                // change their proportions and so the hue.
                int b = p[0], g = p[1], r = p[2];
                const int level = get_max3(r, g, b);
                rescale_rgb_level(&r, &g, &b, level, sizeof(T) == 1 ? st.final8[level] : st.final16[level]);
                q[0] = T(b), q[1] = T(g), q[2] = T(r);
            }
        }
        // A nonzero result ends the band early and is passed on, so that the whole run stops.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The strip runner's callback: data is the whole expand_state. The type tested is that of the
// merged image, which after an HDR merge is 16-bit even for an 8-bit base.
uint8_t expand_final_curve_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output,
                                int32_t first, int32_t last, void *data)
{
    const expand_state &st = *static_cast<const expand_state *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: return expand_curve_band<uint8_t, 1>(progress, input, output, first, last, st);
    case pixel_type_rgb24: return expand_curve_band<uint8_t, 3>(progress, input, output, first, last, st);
    case pixel_type_gray16: return expand_curve_band<uint16_t, 1>(progress, input, output, first, last, st);
    case pixel_type_rgb48: return expand_curve_band<uint16_t, 3>(progress, input, output, first, last, st);
    default: return 0;
    }
}

// ---- process ---------------------------------------------------------------------------------

uint8_t expand_fail(image *img, const char16_t *message)
{
    // Stores the message for the image and returns 1, the failure code of process_expand, so a
    // caller can return this call directly.
    copy_text_limited(img->error_text, message, image_text_size - 1);
    return 1;
}

// Slot 0 is the underexposed image and 1 the overexposed one. Null covers a missing slot, an empty
// slot and an image that has no pixels yet, so all three are treated as no exposure.
const pixel_buffer *expand_exposure(image *img, int i)
{
    image *input = i < img->input_count ? get_image_input(img, i) : nullptr;
    return input && input->output.type != pixel_type_none ? &input->output : nullptr;
}

// The exposure's type, profile and size against the base's; the message when they differ.
const char16_t *expand_mismatch(const pixel_buffer *base, const pixel_buffer *e, bool under)
{
    // The type is compared first, then the profile, then the size, and the first difference found
    // gives the message. Past this check the merge can read all buffers at the same coordinates.
    if (e->type != base->type)
        return under ? u"Underexposed image type mismatch" : u"Overexposed image type mismatch";
    if (!is_same_profile(e->profile, e->profile_size, base->profile, base->profile_size))
        return under ? u"Underexposed image profile mismatch" : u"Overexposed image profile mismatch";
    if (e->width != base->width || e->height != base->height)
        return under ? u"Underexposed image size mismatch" : u"Overexposed image size mismatch";
    return nullptr;
}

bool is_expand_type(uint32_t type)
{
    // The types that expand_final_curve_rows has a kernel for; a type added here needs a case
    // there too.
    return type == pixel_type_gray8 || type == pixel_type_rgb24 || type == pixel_type_gray16 ||
           type == pixel_type_rgb48;
}

// Runs in stages, each reusing what it can: checks, merge, final curve, then the mix by the amount
// into the output. A change of the amount repeats only the last stage, and a change of the curve
// the last two. Returns 0 on success and 1 on failure or a stop.
uint8_t process_expand(transformation_run *run)
{
    auto *s = static_cast<expand_settings *>(run->settings);
    auto *st = static_cast<expand_state *>(run->state);
    image *img = run->img;
    const pixel_buffer *base = run->working_input;
    if (!base || !is_expand_type(base->type))
        return expand_fail(img, u"Illegal input image type");
    const pixel_buffer *under = expand_exposure(img, 0), *over = expand_exposure(img, 1);
    // With nothing to merge, the final curve goes straight onto the image, and the output keeps
    // the image's own type. The kept buffers are dropped so that the histogram turns to the
    // image's own levels.
    if (!under && !over)
    {
        drop_expand_buffers(st);
        return apply_brightness_curve(base, run->output, 0, &s->final_curve) ? 1 : 0;
    }
    if (const char16_t *m = under ? expand_mismatch(base, under, true) : nullptr)
        return expand_fail(img, m);
    if (const char16_t *m = over ? expand_mismatch(base, over, false) : nullptr)
        return expand_fail(img, m);
    // A neutral amount would hide the merge completely, so the image is copied instead. The output
    // then has the base's type, whereas an HDR merge of an 8-bit image gives 16 bits.
    if (is_amount_neutral(&s->amount))
    {
        drop_expand_buffers(st);
        return copy_pixel_buffer(base, run->output) ? 1 : 0;
    }
    // Everything the merge depends on goes into the key. A new setting that affects the merge must
    // be added here and to the struct, or a stale merged image would be reused.
    expand_merge_key key{};
    key.inputs[0] = run->input, key.inputs[1] = get_image_input(img, 0), key.inputs[2] = get_image_input(img, 1);
    for (int i = 0; i < 3; i++)
        key.versions[i] = key.inputs[i] ? key.inputs[i]->output_version : 0;
    key.buffers[0] = base, key.buffers[1] = under, key.buffers[2] = over;
    key.method = s->method, key.blur_radius = s->blur_radius;
    key.over_range = s->over_range, key.under_range = s->under_range;
    key.b = s->b_factor, key.c = s->c_factor, key.s = s->s_factor, key.strength = s->strength;
    // Fusion keeps the base's type. HDR widens 8-bit input, gray8 to gray16 and rgb24 to rgb48,
    // and leaves 16-bit input as it is.
    const uint32_t out_type = s->method == 1                   ? base->type
                              : base->type == pixel_type_gray8 ? pixel_type_gray16
                              : base->type == pixel_type_rgb24 ? pixel_type_rgb48
                                                               : base->type;
    // A kept image counts only when it was made from these settings and these inputs.
    if (!st->merged_valid || std::memcmp(&key, &st->merge_key, sizeof key) != 0)
    {
        // Dropping first clears both valid flags, so a failure below cannot leave an old image
        // marked as current, and the curved image is made again after a new merge.
        drop_expand_buffers(st);
        // The source buffers must be in place before build_hdr_tables runs, since it receives them
        // through this record. Either exposure may be null, but not both.
        st->tables.base = base, st->tables.under = under, st->tables.over = over;
        if (build_hdr_tables(&st->tables, s->over_range, s->under_range))
            return expand_fail(img, u"No gray patches near the levels 64, 128 and 192 were found");
        // Both branches fill st->merged. fuse_exposures takes the overexposed image before the
        // underexposed one, the reverse of the slot order. In the HDR branch the strips run only
        // if the allocation succeeded.
        uint8_t failed;
        if (s->method == 1)
            failed = fuse_exposures(base, over, under, &st->merged, s->b_factor, s->c_factor, s->s_factor,
                                    s->strength, s->blur_radius);
        else
            failed = alloc_pixel_buffer_for_overwrite(&st->merged, out_type, base->width, base->height,
                                                      base->resolution) ||
                     run_strips(hdr_merge_rows, u"Expand Dynamic Range", base, &st->merged, &st->tables, 1);
        if (failed)
        {
            drop_expand_buffers(st);
            return 1;
        }
        // The key is stored only after success, so a run that failed or was stopped is merged
        // again next time.
        st->merge_key = key;
        st->merged_valid = 1;
        st->merge_count++;
    }
    // Entered after each new merge, because the drop above cleared curved_valid, or when the
    // curve's bytes differ from those of the kept image.
    if (!st->curved_valid || std::memcmp(&s->final_curve, &st->curve_key, sizeof st->curve_key) != 0)
    {
        // Cleared before the tables and the buffer change, so that an early return leaves no
        // half-made image marked valid. The merged image stays, and the next run can start from
        // here.
        st->curved_valid = 0;
        compute_curve_lut8(&s->final_curve, st->final8);
        compute_curve_lut16(&s->final_curve, st->final16, false);
        free_pixel_buffer(&st->curved);
        // The curved image takes the base's profile and tags. The rows are processed only if the
        // allocation succeeded, and a failure of either frees the buffer.
        if (alloc_pixel_buffer_with_profile_for_overwrite(&st->curved, out_type, base->width, base->height,
                                                          base->resolution, base->profile, base->profile_size,
                                                          base->tags) ||
            run_strips(expand_final_curve_rows, u"Expand Dynamic Range", &st->merged, &st->curved, st, 1))
        {
            free_pixel_buffer(&st->curved);
            return 1;
        }
        st->curve_key = s->final_curve;
        st->curved_valid = 1;
    }
    // The mix goes into a buffer of its own, leaving st->curved untouched for the next preview
    // with another amount. After an HDR merge the base can be 8-bit while the curved image and the
    // output are 16-bit.
    if (alloc_pixel_buffer_with_profile(run->output, out_type, base->width, base->height, base->resolution,
                                        base->profile, base->profile_size, base->tags))
        return 1;
    return apply_amount_to_output(base, &st->curved, run->output, &s->amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps expand_steps = {
    .command = u"expand",
    .title = u"Expand Dynamic Range",
    .version_title = u"Expand",
    .settings_version = 0,
    .amount_label = u"Amount: ",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(expand_settings),
    .state_size = sizeof(expand_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = expand_defaults,
    .parse_keys = parse_expand_keys,
    .process = process_expand,
    .free_state = free_expand_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int expand_method_id = 101;
// The underexposed image's selector, for input slot 0; the next one is for slot 1.
constexpr int expand_under_id = 102;
constexpr int expand_over_id = 103;
constexpr int expand_first_slider_id = 105; // 105, 107, .., 117; each label one id below
// The last slider is 105 + 2 * 6 = 117, just below the curve editor's id. Another slider would
// need that id moved and expand_wide_controls extended.
constexpr int expand_slider_count = 7;
constexpr int expand_curve_id = 118;

struct expand_window_state
{
    // The tab strip in client coordinates, placed when the controls are created and moved on
    // WM_SIZE. The tabs are painted, not child windows, so clicks are tested against this
    // rectangle.
    RECT tabs;
    // What the final-curve editor shows, and the merge it was counted from (0: the image's own).
    histogram_bins levels;
    // Filled for colour images only; gray ones are shown without it.
    color_histogram_row value_hue[256];
    uint32_t counted_merge;
};

// Null before the controls are created and after WM_DESTROY, so code that can run at those times
// has to test it.
expand_window_state *expand_window_of(transformation_window *w)
{
    return static_cast<expand_window_state *>(w->own);
}

expand_settings *expand_settings_of(transformation_window *w)
{
    return static_cast<expand_settings *>(w->run.settings);
}

HWND expand_item(transformation_window *w, int id)
{
    return GetDlgItem(w->window, id);
}

// The slider laws: the value of slider k (0 White Point .. 6 Blur Radius) from its position and
// back, and its label.
double *expand_slider_field(expand_settings *s, int k)
{
    // The six real-valued settings by slider index. The blur radius, index 6, is an integer and
    // gives null, so callers must handle it themselves.
    double *fields[] = {&s->over_range, &s->under_range, &s->b_factor, &s->c_factor, &s->s_factor, &s->strength};
    return k < 6 ? fields[k] : nullptr;
}

void set_expand_slider_value(expand_settings *s, int k, int v)
{
    switch (k)
    {
    // The white point runs backwards: position 0 is 1 and the far end 0.5, so position 5004 gives
    // 0.75.
    case 0: s->over_range = 1 - 0.5 * v / 10008; break;
    case 1: s->under_range = 0.5 * v / 10008; break;
    // A logarithmic scale: position 0 gives 0.1, 5004 gives 1 and 10008 gives 10, so equal
    // movements multiply the strength by equal factors.
    case 5: s->strength = std::pow(10.0, 2.0 * v / 10008 - 1); break;
    case 6: s->blur_radius = v * 100 / 10008; break;
    // Reached for sliders 2 to 4, whose field pointers are not null; the others have their own
    // cases above.
    default: *expand_slider_field(s, k) = v / 10008.0; break;
    }
}

// The inverse of each law in set_expand_slider_value; the two must change together. The default
// white point 0.85 gives 0.15 * 20016 = 3002.4, so position 3002, and strength 1 gives (0 + 1) *
// 5004, the middle.
int get_expand_slider_position(const expand_settings *s, int k)
{
    switch (k)
    {
    case 0: return round_to_int((1 - s->over_range) * 10008 * 2);
    case 1: return round_to_int(s->under_range * 20016);
    case 2: return round_to_int(s->b_factor * 10008);
    case 3: return round_to_int(s->c_factor * 10008);
    case 4: return round_to_int(s->s_factor * 10008);
    case 5: return round_to_int((std::log10(s->strength) + 1) * 5004);
    default: return s->blur_radius * 10008 / 100;
    }
}

void format_expand_label(const expand_settings *s, int k, char16_t *out, size_t size)
{
    // Fractions are shown as percentages, so 0.85 reads 85.00; the strength and the blur radius
    // are shown as they are stored.
    switch (k)
    {
    case 0: format_text(out, size, u"White Point: %2zf %%", s->over_range * 100); break;
    case 1: format_text(out, size, u"Black Point: %2zf %%", s->under_range * 100); break;
    case 2: format_text(out, size, u"Brightness: %2zf %%", s->b_factor * 100); break;
    case 3: format_text(out, size, u"Contrast: %2zf %%", s->c_factor * 100); break;
    case 4: format_text(out, size, u"Saturation: %2zf %%", s->s_factor * 100); break;
    case 5: format_text(out, size, u"Strength: %2f", s->strength); break;
    default: format_text(out, size, u"Blur Radius: %d", s->blur_radius); break;
    }
}

// What shows for the tab, the method and the exposures set.
void show_expand_controls(transformation_window *w)
{
    const expand_settings *s = expand_settings_of(w);
    image *img = w->run.img;
    const bool images = s->current_tab == 0;
    // Looks at the slots alone: a chosen exposure counts as set even before it has any pixels.
    const bool under = img && img->input_count > 0 && img->inputs[0];
    const bool over = img && img->input_count > 1 && img->inputs[1];
    ShowWindow(expand_item(w, expand_under_id), images ? SW_SHOW : SW_HIDE);
    ShowWindow(expand_item(w, expand_over_id), images ? SW_SHOW : SW_HIDE);
    for (int k = 0; k < expand_slider_count; k++)
    {
        // HDR shows the White Point slider only with an underexposed image and the Black Point
        // slider only with an overexposed one. Fusion shows sliders 2 to 6 whichever exposures are
        // set. On the Final Curve tab all of them are hidden.
        const bool shown = images && (s->method == 0 ? (k == 0 ? under : k == 1 ? over : false) : k >= 2);
        ShowWindow(expand_item(w, expand_first_slider_id + 2 * k - 1), shown ? SW_SHOW : SW_HIDE);
        ShowWindow(expand_item(w, expand_first_slider_id + 2 * k), shown ? SW_SHOW : SW_HIDE);
    }
    ShowWindow(expand_item(w, expand_curve_id), images ? SW_HIDE : SW_SHOW);
    // The tabs are drawn in WM_PAINT, so the whole window is repainted to show a change of the
    // current one.
    InvalidateRect(w->window, nullptr, TRUE);
}

// Carries all the settings into the controls and ends by choosing which are visible.
// create_expand_controls relies on it to fill the labels, which are created empty.
void refresh_expand_controls(transformation_window *w)
{
    expand_settings *s = expand_settings_of(w);
    image *img = w->run.img;
    set_popup_list_selection(expand_item(w, expand_method_id), s->method);
    for (int i = 0; i < 2; i++)
        set_image_select_choice(expand_item(w, i ? expand_over_id : expand_under_id), -1, 0, 0,
                                img && i < img->input_count ? img->inputs[i] : nullptr);
    for (int k = 0; k < expand_slider_count; k++)
    {
        char16_t label[64];
        format_expand_label(s, k, label, 64);
        SetWindowTextW(expand_item(w, expand_first_slider_id + 2 * k - 1), label);
        set_slider_values(expand_item(w, expand_first_slider_id + 2 * k), get_expand_slider_position(s, k), -1);
    }
    set_curve_in_control(expand_item(w, expand_curve_id), &s->final_curve);
    show_expand_controls(w);
}

int create_expand_controls(transformation_window *w, int x, int y, int *width)
{
    // Allocated zeroed and once per window, and freed on WM_DESTROY. If there is no memory, no
    // controls are made and the height returned is 0.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(expand_window_state));
        if (!w->own)
            return 0;
    }
    expand_settings *s = expand_settings_of(w);
    image *img = w->run.img;
    const pixel_buffer *in = w->run.working_input;
    const int top = y, sp = w->font.spacing;
    set_input_caption(img, 0, u"Underexposed");
    set_input_caption(img, 1, u"Overexposed");
    add_popup_list_row(w, x, &y, width, s->method, u"Method:\0HDR\0Exposure Fusion\0\u0001", expand_method_id);
    y += sp;
    // The curve editor starts at this same height, since it takes the place of the selectors and
    // sliders on the other tab.
    const int selectors_top = y;
    // The overexposed selector stands on top although its input slot is the second; messages are
    // matched to slots by id, not by position.
    const int ids[2] = {expand_over_id, expand_under_id};
    const char16_t *labels[2] = {u"Overexposed Image: ", u"Underexposed Image: "};
    for (int i = 0; i < 2; i++)
    {
        HWND select = create_image_select(x, y, w->window, img, labels[i], u"", -1, 0, 0, ids[i], 1, 62,
                                          in ? in->width : -1, in ? in->height : -1, img, 0, nullptr);
        RECT r{};
        GetWindowRect(select, &r);
        *width = std::max(*width, int(r.right - r.left));
        y += r.bottom - r.top + sp;
    }
    const char16_t *const widest[] = {u"White Point: 100.00 %", u"Brightness: 100.00 %", u"Strength: 10.00", nullptr};
    // Both slider groups start here and only one is shown at a time. bottom keeps the lower end of
    // the two, so the longer fusion group sets the height.
    const int pairs_top = y;
    int bottom = y;
    for (int k = 0; k < expand_slider_count; k++)
    {
        // The HDR pair and the five fusion pairs share the space below the selectors.
        if (k == 2)
            y = pairs_top;
        add_label_row(w, x, &y, width, u"", widest, expand_first_slider_id + 2 * k - 1);
        add_slider_row(w, x, &y, width, 0, expand_first_slider_id + 2 * k);
        bottom = std::max(bottom, y);
    }
    // The curve editor is at least as high as the space of the controls it replaces, without the
    // trailing spacing, and the width is raised to match, so the editor is never narrower than it
    // is high.
    const int panel = std::max(get_ui_panel_width(&w->font), bottom - selectors_top - sp);
    *width = std::max(*width, panel);
    HWND curve = create_curve_control(x, selectors_top, *width, panel, w->window, expand_curve_id, 1, nullptr, nullptr,
                                      nullptr, nullptr, false, nullptr, nullptr);
    set_curve_control_kind(curve, 1);
    y = std::max(bottom, selectors_top + panel + sp);
    expand_window_of(w)->tabs = {x, y, x + *width, y + w->font.button_size};
    y += w->font.button_size + sp;
    refresh_expand_controls(w);
    // y already includes the spacing below the tabs, which is taken off again here.
    return y - top - sp;
}

// The final-curve editor shows the levels its curve is applied to: the merged image's, or the
// image's own without exposures.  A merged image is counted once; a failed run keeps the last.
void update_expand_curve_histogram(transformation_window *w)
{
    // Runs after each preview. The window, the state and the image may each be missing, and a
    // failed run returns before anything is changed.
    expand_window_state *own = expand_window_of(w);
    const auto *st = static_cast<const expand_state *>(w->run.state);
    image *img = w->run.img;
    if (!own || !st || !img || img->failed)
        return;
    const pixel_buffer *source = nullptr;
    if (st->merged_valid)
    {
        // Equal numbers mean this merge is already shown, so a change of the curve or the amount
        // costs no new count.
        if (own->counted_merge == st->merge_count)
            return;
        source = &st->merged;
        own->counted_merge = st->merge_count;
    }
    else if (!expand_exposure(img, 0) && !expand_exposure(img, 1))
    {
        // The image's own levels are counted at each preview. Setting the number to 0 makes the
        // next merged image be counted, as merge numbers start at 1.
        source = w->run.working_input;
        own->counted_merge = 0;
    }
    // Reached with exposures set but no merged image, as with a neutral amount; the editor then
    // keeps the levels it had.
    if (!source)
        return;
    HWND curve = expand_item(w, expand_curve_id);
    switch (source->type)
    {
    case pixel_type_gray8:
    case pixel_type_gray16:
        compute_gray_histogram(source, &own->levels, histogram_default_samples, true);
        set_curve_control_histograms(curve, &own->levels, nullptr, nullptr, nullptr);
        break;
    case pixel_type_rgb24:
    case pixel_type_rgb48:
        // A colour image is counted by its HSV value, the level at which expand_curve_band reads
        // the curve, and the hue table is passed along with it.
        compute_value_histogram(source, &own->levels, histogram_default_samples, true);
        compute_hsv_value_hue_table(source, own->value_hue, histogram_default_samples);
        set_curve_control_kind(curve, 1);
        set_curve_control_histograms(curve, &own->levels, nullptr, nullptr, own->value_hue);
        break;
    default: break;
    }
}

// An exposure of another size than the image can no longer be merged: it is let go.
void drop_unfit_exposures(transformation_window *w)
{
    // Called when an input was replaced. Slots are emptied and their selectors cleared where the
    // sizes differ; process_expand would refuse such an exposure.
    image *img = w->run.img;
    const pixel_buffer *in = w->run.working_input;
    for (int i = 0; i < 2 && img && i < img->input_count; i++)
    {
        HWND select = expand_item(w, i ? expand_over_id : expand_under_id);
        image *e = img->inputs[i] ? get_image_input(img, i) : nullptr;
        if (e && in && (e->output.width != in->width || e->output.height != in->height))
        {
            img->inputs[i] = nullptr;
            set_image_select_choice(select, -1, 0, 0, nullptr);
        }
        // The selectors take the new size whether or not their exposure was dropped; -1 stands for
        // an unknown size.
        set_image_select_limits(select, 1, 62, in ? in->width : -1, in ? in->height : -1, img, 0);
    }
}

bool expand_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    expand_settings *s = expand_settings_of(w);
    image *img = w->run.img;
    switch (message)
    {
    case popup_list_changed_message:
        // Choosing the current method again is not reported as a change.
        if (int(wparam) != expand_method_id || s->method == int32_t(lparam))
            return false;
        s->method = int32_t(lparam);
        show_expand_controls(w);
        return true;
    case slider_moved_message:
    case slider_released_message:
    {
        // Slider ids are odd, 105 to 117: id 109 gives k = 2, Brightness. The remainder test turns
        // away label ids, including 104, whose -1 / 2 is truncated to 0 and would otherwise pass
        // as slider 0.
        const int k = (int(wparam) - expand_first_slider_id) / 2;
        if (k < 0 || k >= expand_slider_count || (int(wparam) - expand_first_slider_id) % 2)
            return false;
        set_expand_slider_value(s, k, int16_t(lparam & 0xFFFF));
        char16_t label[64];
        format_expand_label(s, k, label, 64);
        SetWindowTextW(expand_item(w, int(wparam) - 1), label);
        // While the slider is dragged, the setting and its label follow, but the change is
        // reported only on release, so a drag does not report each step.
        return message == slider_released_message;
    }
    case curve_changed_message:
        if (int(wparam) != expand_curve_id)
            return false;
        get_curve_from_control(expand_item(w, expand_curve_id), &s->final_curve);
        return true;
    case image_select_changed_message:
    {
        // Turns the control's id into the input slot; any other control gives -1 and is refused.
        const int i = int(wparam) == expand_under_id ? 0 : int(wparam) == expand_over_id ? 1 : -1;
        if (i < 0 || !img || i >= img->input_count)
            return false;
        int r = 0, g = 0, b = 0;
        image *chosen = nullptr;
        // The colour is read because the call requires it, and then ignored: these selectors offer
        // images only.
        get_image_select_choice(expand_item(w, int(wparam)), &r, &g, &b, &chosen);
        img->inputs[i] = chosen;
        apply_input_change(w->window, img, 0, false);
        apply_input_change(w->window, img, 1, false);
        // Setting or clearing an exposure also changes which HDR sliders are shown.
        show_expand_controls(w);
        return true;
    }
    case input_removed_message:
        // wparam is the index of the removed input. Indexes beyond the two exposures have no
        // selector here, but the visibility is still brought up to date.
        if (wparam < 2)
            set_image_select_choice(expand_item(w, wparam ? expand_over_id : expand_under_id), -1, 0, 0, nullptr);
        show_expand_controls(w);
        return true;
    case input_replaced_message: drop_unfit_exposures(w); return true;
    default: return false;
    }
}

// Two tabs along the bottom, "Images" and "Final Curve"; the current one stays open at its top.
void draw_expand_tabs(transformation_window *w, HDC dc)
{
    const expand_window_state *state = expand_window_of(w);
    if (!state)
        return;
    const RECT &r = state->tabs;
    // Each tab gets half the strip; with an odd width the last pixel column stays empty.
    const int half = (r.right - r.left) / 2, inset = w->font.spacing;
    HGDIOBJ old_font = SelectObject(dc, w->font.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0x000000);
    const char16_t *names[2] = {u"Images", u"Final Curve"};
    for (int k = 0; k < 2; k++)
        draw_hanging_tab(dc, r.left + k * half, r.left + (k + 1) * half, r.top, r.bottom - 1, inset,
                         k == expand_settings_of(w)->current_tab, names[k]);
    // The previous font goes back into the device context, which must not be left holding a font
    // that belongs to the window.
    SelectObject(dc, old_font);
}

// The labels and sliders follow the width; the final-curve editor also takes the height down to
// the tab strip, which follows the bottom.
constexpr int32_t expand_wide_controls[] = {104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 0};
// Ends with 0, like the list above.
constexpr int32_t expand_curve_ids[] = {expand_curve_id, 0};

bool expand_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    expand_window_state *state = expand_window_of(w);
    if (!state)
        return false;
    switch (message)
    {
    case WM_SIZE:
        // A minimized window reports no usable client size, so the layout is left as it was.
        // Returning false lets the common size handling run too.
        if (wparam != SIZE_MINIMIZED)
            follow_with_tab_strip(w, &state->tabs, expand_curve_ids, LOWORD(lparam), HIWORD(lparam));
        return false;
    case WM_LBUTTONDOWN:
    {
        const int tab = even_tab_at(state->tabs, 2, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        if (tab >= 0 && tab != expand_settings_of(w)->current_tab)
        {
            // The tab is part of the settings text, so the settings are written again, but nothing
            // is processed, as the result does not depend on it.
            expand_settings_of(w)->current_tab = tab;
            show_expand_controls(w);
            serialize_transformation(w);
        }
        return false; // the common click handling follows
    }
    case WM_PAINT:
    {
        // BeginPaint and EndPaint run even for an iconic window, because they validate the area;
        // without them Windows would keep sending WM_PAINT.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        if (!IsIconic(w->window))
            draw_expand_tabs(w, dc);
        EndPaint(w->window, &ps);
        *result = 0;
        return true;
    }
    case WM_DESTROY:
        std::free(w->own);
        // Cleared after the free, so later messages and a late histogram update find null and
        // return at once.
        w->own = nullptr;
        return false;
    default: return false;
    }
}

// The two extra inputs are the exposures in slots 0 and 1. The writers, the control handlers and
// the histogram update are tied in here, the last one to run after each preview.
const transformation_window_steps expand_window = {
    .steps = &expand_steps,
    .class_name = u"Expand Dynamic Range",
    .settings_extension = u".expand dynamic range",
    .dialog_name = u"Extend Dynamic Range",
    .help_topic = 1920,
    .mask_count = 1,
    .extra_input_count = 2,
    .reset_clears_inputs = 1,
    .write_keys = write_expand_keys,
    .write_leading_keys = write_expand_leading,
    .create_controls = create_expand_controls,
    .wide_controls = expand_wide_controls,
    .refresh_controls = refresh_expand_controls,
    .control_message = expand_control_message,
    .window_message = expand_window_message,
    .loaded_mask_name = u"Base Mask",
    .after_preview = update_expand_curve_histogram,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(expand) = describe<expand_window>(menu_expand);
