// Watermark: a second image scaled to a share of the input's width and laid onto it once,
// centred on a point, or repeated as tiles from the bottom-left corner.  Each covered sample is
// combined with the watermark's by one of 21 operations and mixed in at the watermark amount,
// which a mask drawn over the watermark image may vary.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>

#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "controls/marker_drawing.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "image/pixel_convert.h"
#include "image/resample.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/compositing/compositing_operations.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/geometry/point_overlay.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct watermark_settings
{
    amount_settings amount; // the watermark amount; its mask lies over the watermark image
    double size;            // width as a percentage of the input's
    int32_t style;          // 0 single, 1 tiled
    // Position in the Operation list, 0 to 20. process_watermark translates it to the shared
    // operation code, so this number must not be passed to the compositing functions directly.
    int32_t operation;
    double exposure;
    // A factor, not a percentage: 1 is displayed as 100 %, and the slider runs from 0 to 10.
    double strength;
    double xc, yc; // centre as fractions of (width - 1) and (height - 1), rows from the bottom
};

// ---- settings text ---------------------------------------------------------------------------

// Not 100: the common amount control has that id, and a lookup by id would find it instead.
constexpr int watermark_select_id = 110;
constexpr int watermark_size_slider_id = 103;
constexpr int watermark_style_list_id = 104;
constexpr int watermark_operation_list_id = 105;
constexpr int watermark_strength_slider_id = 107;
constexpr int watermark_exposure_slider_id = 109;

const watermark_settings *watermark_settings_of(const transformation_window *w)
{
    return static_cast<const watermark_settings *>(w->run.settings);
}

// Positions 3 and 4 of the Operation list are Filter and Subtractive Filter. Reordering the list
// means changing this test and the one for strength as well.
bool watermark_shows_exposure(const transformation_window *w)
{
    const int32_t op = watermark_settings_of(w)->operation;
    return op == 3 || op == 4;
}

// Positions 11 to 14, from Subtract to Offset Difference. The range does not overlap the exposure
// one, which lets the two sliders share row 4.
bool watermark_shows_strength(const transformation_window *w)
{
    const int32_t op = watermark_settings_of(w)->operation;
    return op >= 11 && op <= 14;
}

// The slider has 10008 steps for 0 to 100 %. The default of 10 % gives 1000.8, rounded to 1001,
// which reads back as about 10.002 %, so a trip through the slider may shift a value slightly.
int watermark_size_to_slider(double size)
{
    return round_to_int(size * 10008 / 100);
}
double watermark_size_from_slider(int v)
{
    return v * 100.0 / 10008;
}
// Inverse of watermark_exposure_from_slider: the base 2 logarithm over 4, raised to 2/3. An
// exposure of 4 gives 0.5, then about 0.63, and so a position near 6305; 16 gives the full 10008.
int watermark_exposure_to_slider(double e)
{
    // Values up to 1 belong at the left end. Below 1 the logarithm is negative, and raising a
    // negative number to 2/3 with pow yields NaN; writing the test as a negation catches a NaN
    // input too.
    if (!(e > 1))
        return 0;
    return round_to_int(std::pow(std::log10(e) * 0.25 / std::log10(2.0), 2.0 / 3.0) * 10008);
}
// Runs from 2^0 = 1 at position 0 to 2^4 = 16 at 10008. The power of 1.5 spreads the low exposures
// over more of the slider. Change it together with its inverse above.
double watermark_exposure_from_slider(int v)
{
    return std::pow(2.0, 4 * std::pow(v / 10008.0, 1.5));
}
int watermark_strength_to_slider(double s)
{
    return round_to_int(s * 0.1 * 10008);
}
double watermark_strength_from_slider(int v)
{
    return 10.0 * v / 10008;
}
double watermark_strength_percent(double s)
{
    return s * 100;
}

constexpr double watermark_real_limit = std::numeric_limits<double>::max();

// The limits are left wide open here; parse_watermark_keys narrows size, xc and yc afterwards, and
// process_watermark deals with styles and operations outside the lists. In the popup labels the
// first string is the caption, and the stored number is an entry's position after it. The keys xc
// and yc have no control, since the point overlay edits them.
constexpr setting_key watermark_keys[] = {
    {.name = u"size",
     .kind = key_kind::real,
     .offset = offsetof(watermark_settings, size),
     .min = -watermark_real_limit,
     .max = watermark_real_limit,
     .fallback = 10,
     .control = key_control::slider,
     .control_id = watermark_size_slider_id,
     .label = u"Size: %1f%%",
     .widest = u"Size: 100.0%",
     .to_slider = watermark_size_to_slider,
     .from_slider = watermark_size_from_slider,
     .row = 1},
    {.name = u"style",
     .offset = offsetof(watermark_settings, style),
     .min = -2147483647.0,
     .max = 2147483647.0,
     .control = key_control::popup,
     .control_id = watermark_style_list_id,
     .label = u"Style:\0Single\0Tiled\0\u0001",
     .row = 2},
    {.name = u"operation",
     .offset = offsetof(watermark_settings, operation),
     .min = -2147483647.0,
     .max = 2147483647.0,
     .control = key_control::popup,
     .control_id = watermark_operation_list_id,
     .label = u"Operation:\0Blend\0Lighten\0Darken\0Filter\0Subtractive Filter\0Soft Light\0Reverse Soft Light\0"
              u"Hard Light\0Reverse Hard Light\0Negative\0Add\0Subtract\0Reverse Subtract\0Absolute Difference\0"
              u"Offset Difference\0Color Burn\0Color Dodge\0Linear Burn\0Linear Light\0Vivid Light\0Pin Light\0"
              u"\u0001",
     .row = 3},
    {.name = u"strength",
     .kind = key_kind::real,
     .offset = offsetof(watermark_settings, strength),
     .min = -watermark_real_limit,
     .max = watermark_real_limit,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = watermark_strength_slider_id,
     .label = u"Strength: %2f%%",
     .widest = u"Strength: 1000.00%",
     .to_slider = watermark_strength_to_slider,
     .from_slider = watermark_strength_from_slider,
     .shown = watermark_shows_strength,
     .label_value = watermark_strength_percent,
     .row = 4},
    {.name = u"exposure",
     .kind = key_kind::real,
     .offset = offsetof(watermark_settings, exposure),
     .min = -watermark_real_limit,
     .max = watermark_real_limit,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = watermark_exposure_slider_id,
     .label = u"Exposure Compensation: %2f",
     .widest = u"Exposure Compensation: 16.00",
     .to_slider = watermark_exposure_to_slider,
     .from_slider = watermark_exposure_from_slider,
     .shown = watermark_shows_exposure,
     .row = 4},
    {.name = u"xc",
     .kind = key_kind::real,
     .offset = offsetof(watermark_settings, xc),
     .min = -watermark_real_limit,
     .max = watermark_real_limit,
     .fallback = 0.5},
    {.name = u"yc",
     .kind = key_kind::real,
     .offset = offsetof(watermark_settings, yc),
     .min = -watermark_real_limit,
     .max = watermark_real_limit,
     .fallback = 0.5},
};

double watermark_clamp(double v, double low, double high)
{
    return v < low ? low : v > high ? high : v;
}

void set_watermark_defaults(void *settings)
{
    auto *s = static_cast<watermark_settings *>(settings);
    set_key_defaults(s, watermark_keys, std::size(watermark_keys));
    // The amount's mask is drawn over the watermark image, input 0.
    s->amount.input_index = 0;
    copy_text_limited(s->amount.mask_name, u"Watermark Mask", amount_text_size - 1);
    // The settings may have no owning image, or one without input slots; the caption is set only
    // where slot 0 exists.
    if (image *img = s->amount.owning_image; img && img->input_count > 0)
        set_input_caption(img, 0, u"Watermark Image");
}

// A size beyond 100 % would overflow the target height, and a centre outside the image places
// nothing: a line holds them to the window's ranges.
bool parse_watermark_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<watermark_settings *>(settings);
    parse_keys(s, watermark_keys, std::size(watermark_keys), count, tokens);
    parse_amount_settings(count, tokens, u"watermark_amount", &s->amount);
    // Has to follow parse_keys, which stores values under the table's open limits. A size of 250
    // becomes 100 and an xc of -0.2 becomes 0; a size of 0 remains possible and makes
    // process_watermark return a plain copy.
    s->size = watermark_clamp(s->size, 0, 100);
    s->xc = watermark_clamp(s->xc, 0, 1);
    s->yc = watermark_clamp(s->yc, 0, 1);
    return false;
}

// ---- state -----------------------------------------------------------------------------------

// The watermark and its mask scaled to the target size, the watermark already in the input's
// type; kept while the watermark image's output, the target size and the input type stay.
struct watermark_state
{
    // converted and scaled_mask are the lasting results that the kernel reads. scaled and mask8
    // are intermediates, freed as soon as the result made from them exists.
    pixel_buffer scaled, converted, mask8, scaled_mask;
    // Kept for comparison with the current input and not owned. Together with source_version it
    // tells whether converted still matches the watermark image's output.
    const image *source;
    uint32_t source_version;
    uint32_t input_type;
    const pixel_buffer *mask_source;
};

// Clearing source makes the next prepare_watermark_caches rebuild the watermark, and clearing
// mask_source does the same for the mask. Call it whenever the image in slot 0 is replaced or
// removed.
void drop_watermark_caches(watermark_state *st)
{
    free_pixel_buffer(&st->scaled);
    free_pixel_buffer(&st->converted);
    free_pixel_buffer(&st->mask8);
    free_pixel_buffer(&st->scaled_mask);
    st->source = nullptr;
    st->mask_source = nullptr;
}

int watermark_channels(uint32_t type)
{
    return type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
}

bool watermark_wide(uint32_t type)
{
    return type == pixel_type_gray16 || type == pixel_type_rgb48;
}

// One watermark pixel (B, G, R or gray) in the input's type, by the conversion table: luma for a
// colour watermark on gray, the depth tables between 8 and 16 bits.
void convert_watermark_pixel(const uint8_t *from, uint32_t from_type, uint32_t to_type, uint8_t *to)
{
    // Samples are held as ints in B, G, R order, still at the source's depth. A gray source is
    // copied to all three places, so the later loop over three channels finds no unset value and
    // gray to colour needs no case of its own.
    int v[3];
    const bool from_wide = watermark_wide(from_type), to_wide = watermark_wide(to_type);
    const int n = watermark_channels(from_type);
    for (int c = 0; c < n; c++)
        v[c] = from_wide ? reinterpret_cast<const uint16_t *>(from)[c] : from[c];
    if (n == 1)
        v[1] = v[2] = v[0];
    if (watermark_channels(to_type) == 1 && n == 3)
    {
        // From 16-bit colour to 8-bit gray the channels are narrowed before the luma is taken; in
        // the other cases the luma is taken at the source's depth and widened afterwards if
        // needed. The weights 306, 601 and 117 add up to 1024, so the shift by 10 keeps white at
        // full value, and 65535 * 1024 still fits an int.
        if (from_wide && !to_wide)
            v[0] = get_luma8(narrow_16_to_8(v[2]), narrow_16_to_8(v[1]), narrow_16_to_8(v[0]));
        else
            v[0] = (306 * v[2] + 601 * v[1] + 117 * v[0]) >> 10;
        if (!from_wide && to_wide)
            v[0] = widen_8_to_16(v[0]);
        v[1] = v[2] = v[0];
    }
    else
        for (int c = 0; c < 3; c++)
            v[c] = from_wide == to_wide ? v[c] : to_wide ? widen_8_to_16(v[c]) : narrow_16_to_8(v[c]);
    for (int c = 0; c < watermark_channels(to_type); c++)
        if (to_wide)
            reinterpret_cast<uint16_t *>(to)[c] = uint16_t(v[c]);
        else
            to[c] = uint8_t(v[c]);
}

// Returns true when the target cannot be allocated. The byte steps for source and target are taken
// separately, because the two types may differ in both depth and channel count.
bool convert_watermark(const pixel_buffer *from, uint32_t to_type, pixel_buffer *to)
{
    if (alloc_pixel_buffer(to, to_type, from->width, from->height, from->resolution))
        return true;
    const int from_size = get_pixel_size(from->type), to_size = get_pixel_size(to_type);
    for (int32_t y = 0; y < from->height; y++)
        for (int32_t x = 0; x < from->width; x++)
            convert_watermark_pixel(from->rows[y] + size_t(x) * size_t(from_size), from->type, to_type,
                                    to->rows[y] + size_t(x) * size_t(to_size));
    return false;
}

// ---- row kernel ------------------------------------------------------------------------------

struct watermark_job
{
    const pixel_buffer *mark; // in the output's type, K x L
    const pixel_buffer *mask; // gray 8, K x L, or null
    int32_t left, bottom;     // the single watermark's first column and row
    bool tiled;
    int32_t opacity, opacity2; // 0..255; the second -1 without a mask
    int32_t operation;         // a shared operation code
    double exposure, strength;
};

// The operation is a template parameter, so it is chosen once per row rather than once per sample.
// The output must already hold the input image, since it is read and overwritten in place.
template<typename T, int ch, typename op>
void watermark_span(const watermark_job &job, T *out, int32_t y, int32_t width)
{
    const int32_t K = job.mark->width, L = job.mark->height;
    // Tiles repeat upward from row 0: with L = 50, row 120 reads watermark row 20. For a single
    // watermark the subtraction stays within 0..L-1 because watermark_rows skips the rows outside
    // it.
    const int32_t my = job.tiled ? y % L : y - job.bottom;
    const T *mark = reinterpret_cast<const T *>(job.mark->rows[my]);
    const uint8_t *mask = job.mask ? job.mask->rows[my] : nullptr;
    const compositing_operations::op_context k{job.exposure, job.strength};
    // Clips a single watermark to the image. With left = -30, K = 100 and a width of 200, x runs
    // from 0 to 69 and mx starts at 30, so the hidden columns are skipped and not shifted into
    // view.
    int32_t x0 = job.tiled ? 0 : job.left < 0 ? 0 : job.left;
    const int32_t x1 = job.tiled ? width : job.left + K > width ? width : job.left + K;
    int32_t mx = job.tiled ? 0 : x0 - job.left;
    for (int32_t x = x0; x < x1; x++, mx++)
    {
        // Starts the next tile without a division per pixel. A single watermark does not get here,
        // as x1 ends its loop at left + K at the latest.
        if (mx == K)
            mx = 0;
        // The mask blends between the two opacities: black gives the first and white the second.
        // With 51 and 255, a mask value of 0 gives 51 and one of 255 gives 255. Without a mask the
        // first applies everywhere.
        const int p = mask ? mix8_table(job.opacity, job.opacity2, mask[mx]) : job.opacity;
        for (int c = 0; c < ch; c++)
        {
            // The operation first combines the image sample with the watermark sample at full
            // effect; mix_sample then moves the image sample toward that result by the opacity p.
            const int i = out[ch * x + c];
            const int w = op::template apply<T>(i, mark[ch * mx + c], k);
            out[ch * x + c] = T(compositing_operations::mix_sample<T>(i, w, p));
        }
    }
}

template<typename T, int ch>
void watermark_row(const watermark_job &job, T *out, int32_t y, int32_t width)
{
    // Turns the run-time operation code into a type and calls the lambda with it, which picks the
    // matching watermark_span.
    compositing_operations::with_composite_operation(
        job.operation, [&]<typename op>() { watermark_span<T, ch, op>(job, out, y, width); });
}

// Processes rows first to last inclusive. The input buffer is left unnamed because
// process_watermark has already copied it into the output.
uint8_t watermark_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                       int32_t last, void *data)
{
    const watermark_job &job = *static_cast<const watermark_job *>(data);
    const int32_t L = job.mark->height;
    for (int32_t y = first; y <= last; y++)
    {
        // Rows that a single watermark does not touch keep the copied input, but still count as
        // progress. A nonzero result from step_progress ends the strip at once and is passed on.
        if (job.tiled || (y >= job.bottom && y < job.bottom + L))
            switch (output->type)
            {
            case pixel_type_gray8: watermark_row<uint8_t, 1>(job, output->rows[y], y, output->width); break;
            case pixel_type_rgb24: watermark_row<uint8_t, 3>(job, output->rows[y], y, output->width); break;
            case pixel_type_gray16:
                watermark_row<uint16_t, 1>(job, reinterpret_cast<uint16_t *>(output->rows[y]), y, output->width);
                break;
            default:
                watermark_row<uint16_t, 3>(job, reinterpret_cast<uint16_t *>(output->rows[y]), y, output->width);
                break;
            }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

// The scaled watermark (and mask) for K x L; true when memory ran out.
bool prepare_watermark_caches(watermark_state *st, const image *source, const pixel_buffer *mark,
                              const pixel_buffer *mask, uint32_t input_type, int32_t K, int32_t L)
{
    // Any difference in image, output version, input type or target size makes the scaled
    // watermark stale. Changes to opacity, operation or position are not among them, so those
    // reuse the cached pixels.
    if (st->source != source || st->source_version != source->output_version || st->input_type != input_type ||
        st->converted.width != K || st->converted.height != L || !st->converted.rows)
    {
        // Drops the scaled mask as well, so the mask is rebuilt along with the watermark. The
        // resampling runs before the conversion, and a failure in either leaves the caches dropped
        // instead of half filled.
        drop_watermark_caches(st);
        if (resample_image(mark, &st->scaled, K, L, 100.0, resample_bilinear, 0.0, false) ||
            convert_watermark(&st->scaled, input_type, &st->converted))
            return drop_watermark_caches(st), true;
        free_pixel_buffer(&st->scaled);
        st->source = source;
        st->source_version = source->output_version;
        st->input_type = input_type;
    }
    if (!mask)
    {
        free_pixel_buffer(&st->scaled_mask);
        st->mask_source = nullptr;
        return false;
    }
    // The mask has its own test, so choosing another mask does not scale the watermark again.
    if (st->mask_source == mask && st->scaled_mask.width == K && st->scaled_mask.height == L)
        return false;
    free_pixel_buffer(&st->scaled_mask);
    const pixel_buffer *mask8 = mask;
    // watermark_span reads the mask as bytes, so a 16-bit mask is narrowed before it is scaled.
    if (mask->type == pixel_type_gray16)
    {
        if (convert_gray16_to_gray8(mask, &st->mask8))
            return true;
        mask8 = &st->mask8;
    }
    if (resample_image(mask8, &st->scaled_mask, K, L, 100.0, resample_bilinear, 0.0, false))
        return true;
    free_pixel_buffer(&st->mask8);
    st->mask_source = mask;
    return false;
}

uint8_t process_watermark(transformation_run *run)
{
    auto *s = static_cast<watermark_settings *>(run->settings);
    auto *st = static_cast<watermark_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    // The range test relies on the four accepted types having consecutive codes from gray 8 to RGB
    // 48; the default case in watermark_rows relies on nothing else getting through.
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48 || !has_pixels(in))
    {
        if (run->img)
            copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    // Comes first because the kernel draws onto the output in place, and because the later exits
    // that return 0 then leave a plain copy of the input as the result.
    if (copy_pixel_buffer(in, run->output))
        return 1;
    image *source = run->img && run->img->input_count > 0 ? get_image_input(run->img, 0) : nullptr;
    const pixel_buffer *mark = source ? &source->output : nullptr;
    if (!mark || !has_pixels(mark) || mark->type < pixel_type_gray8 || mark->type > pixel_type_rgb48 || s->size <= 0)
    {
        drop_watermark_caches(st);
        return 0;
    }
    // The width comes from the input and the height follows the watermark's own proportions. An
    // input 1000 wide at 10 % gives K = 100, and a 400 x 200 watermark then gives L = 50. 64 bits
    // keep K * height from overflowing.
    const int64_t K = round_to_int(s->size / 100 * in->width);
    const int64_t L = K * mark->height / mark->width;
    // A very small size or a very flat watermark can come out at zero: K = 100 with a 400 x 2
    // image gives L = 0. There is nothing to draw then, and it counts as success.
    if (K < 1 || L < 1)
        return 0;
    // A second amount of -1 stands for no mask, so no mask is looked up. One that is not gray is
    // ignored rather than refused, and the watermark is laid on at the plain amount.
    const pixel_buffer *mask = s->amount.second_amount != -1 ? get_amount_mask_image(&s->amount) : nullptr;
    if (mask && (!has_pixels(mask) || (mask->type != pixel_type_gray8 && mask->type != pixel_type_gray16)))
        mask = nullptr;
    if (prepare_watermark_caches(st, source, mark, mask, in->type, int32_t(K), int32_t(L)))
        return 1;
    watermark_job job{};
    job.mark = &st->converted;
    job.mask = mask ? &st->scaled_mask : nullptr;
    job.tiled = s->style == 1;
    // A style other than single or tiled draws nothing and leaves the copied input.
    if (s->style != 0 && s->style != 1)
        return 0;
    // Centres the watermark on the chosen pixel. With a width of 1000, xc = 1 and K = 100, left is
    // 999 - 50 = 949, so part of it lies outside the image; watermark_span cuts that off, and left
    // or bottom may be negative for the same reason.
    job.left = round_to_int((in->width - 1) * s->xc) - int32_t(K / 2);
    job.bottom = round_to_int((in->height - 1) * s->yc) - int32_t(L / 2);
    // Converts the amount's scale, where 10008 is 100 %, to 0..255. Adding 5004, half the divisor,
    // rounds to nearest: 10008 gives 255 and 5004 gives 128. Negative amounts count as 0.
    job.opacity = ((s->amount.amount < 0 ? 0 : s->amount.amount) * 255 + 5004) / 10008;
    // A negative second amount leaves the mask without a second opacity to blend toward, so the
    // mask is taken out of the job just below.
    job.opacity2 = s->amount.second_amount < 0 ? -1 : (s->amount.second_amount * 255 + 5004) / 10008;
    if (job.opacity2 < 0)
        job.mask = nullptr;
    // The range test matters because a parsed line can hold any number here; one outside the list
    // falls back to code 0.
    job.operation = s->operation >= 0 && s->operation <= 20 ? compositing_code_of_blend_operation(s->operation) : 0;
    job.exposure = s->exposure;
    job.strength = s->strength;
    return run_strips(watermark_rows, nullptr, in, run->output, &job, 1);
}

void free_watermark_state(transformation_run *run)
{
    drop_watermark_caches(static_cast<watermark_state *>(run->state));
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps watermark_steps = {
    .command = u"watermark",
    .title = u"Watermark",
    .amount_label = u"Watermark Amount: ",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(watermark_settings),
    .state_size = sizeof(watermark_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_watermark_defaults,
    .parse_keys = parse_watermark_keys,
    .process = process_watermark,
    .free_state = free_watermark_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int watermark_types = (1 << pixel_type_gray8) | (1 << pixel_type_rgb24) | (1 << pixel_type_gray16) |
                                (1 << pixel_type_rgb48);

watermark_settings *watermark_settings_of(transformation_window *w)
{
    return static_cast<watermark_settings *>(w->run.settings);
}

image *watermark_image_of(transformation_window *w)
{
    return w->run.img && w->run.img->input_count > 0 ? w->run.img->inputs[0] : nullptr;
}

// Writes the settings as a command line. The key names must stay the same as those in
// watermark_keys, and watermark_amount the same as in parse_watermark_keys, or a written line
// would not be read back in full.
int write_watermark_line(const transformation_window *w, char16_t *out, size_t size)
{
    auto *s = const_cast<watermark_settings *>(watermark_settings_of(w));
    char16_t amount[amount_settings_text_size];
    // Must come before format_amount_settings as well as format_text, since both may write
    // numbers, and has to be paired with the end call before returning.
    begin_c_number_format();
    format_amount_settings(amount, &s->amount);
    const int n = format_text(out, size,
                              u"watermark 0 size %4zf style %d operation %d strength %4zf exposure %4zf xc %4zf "
                              u"yc %4zf watermark_amount %s display %d sync_scroll %d auto_preview %d",
                              s->size, s->style, s->operation, s->strength, s->exposure, s->xc, s->yc, amount,
                              w->run.display, w->run.sync_scroll, w->run.auto_preview);
    end_c_number_format();
    return n;
}

// The centre's square and, with a watermark chosen, the frame one watermark covers.
void draw_watermark_marker(transformation_window *w, HDC dc, POINT centre)
{
    draw_marker(dc, centre.x, centre.y, 1, &w->font);
    const watermark_settings *s = watermark_settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    image *source = w->run.img && w->run.img->input_count > 0 ? get_image_input(w->run.img, 0) : nullptr;
    const pixel_buffer *mark = source ? &source->output : nullptr;
    if (!in || !mark || !has_pixels(mark))
        return;
    // Repeats the size calculation of process_watermark so that the frame matches the drawn
    // watermark; change both together.
    const int64_t c = round_to_int(in->width * s->size / 100), d = c * mark->height / mark->width;
    const int64_t e = round_to_int((in->width - 1) * s->xc - double(c / 2));
    const int64_t f = round_to_int((in->height - 1) * s->yc - double(d / 2));
    // Holds the frame's corners inside the image, so a watermark hanging over an edge gets a frame
    // that stops there.
    auto x_in = [in](int64_t v) { return double(std::clamp<int64_t>(v, 0, in->width - 1)); };
    auto y_in = [in](int64_t v) { return double(std::clamp<int64_t>(v, 0, in->height - 1)); };
    const POINT a = input_window_point(x_in(e), y_in(f)), b = input_window_point(x_in(e + c), y_in(f + d));
    // Image rows count from the bottom while window y grows downward, so the corner with the
    // higher row usually has the smaller y; sorting gives Rectangle its left, top, right and
    // bottom.
    Rectangle(dc, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
}

constexpr point_overlay_kind watermark_centre = {offsetof(watermark_settings, xc), offsetof(watermark_settings, yc),
                                                 draw_watermark_marker, nullptr, 1};

int create_watermark_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    int keys_width = 0;
    y += create_schema_controls<watermark_keys>(w, x, y, &keys_width);
    HWND select = create_image_select(x, y, w->window, w->run.img, u"Watermark Image:", u"Watermark Image", -1, -1,
                                      -1, watermark_select_id, 2, watermark_types, -1, -1, w->run.img, 0, nullptr);
    set_image_select_choice(select, -1, -1, -1, watermark_image_of(w));
    // The image selector's size is known only once it exists, so it is measured here. The
    // rectangle is in screen coordinates, but only its differences are used.
    RECT r{};
    GetWindowRect(select, &r);
    *width = keys_width > r.right - r.left ? keys_width : r.right - r.left;
    y += r.bottom - r.top + w->font.spacing;
    open_point_overlay(w, &watermark_centre);
    return y - top;
}

// The image selector is not part of the schema, so it has to be brought up to date separately.
void refresh_watermark_controls(transformation_window *w)
{
    show_schema_controls<watermark_keys>(w);
    set_image_select_choice(GetDlgItem(w->window, watermark_select_id), -1, -1, -1, watermark_image_of(w));
}

bool watermark_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == image_select_changed_message && wparam == watermark_select_id)
    {
        image *img = w->run.img;
        int r = -1, g = -1, b = -1;
        image *chosen = nullptr;
        // Only the chosen image is used; the three channel choices are received because the call
        // returns them too.
        get_image_select_choice(GetDlgItem(w->window, watermark_select_id), &r, &g, &b, &chosen);
        if (img && img->input_count > 0)
        {
            // A new watermark starts without the old one's mask.
            watermark_settings *s = watermark_settings_of(w);
            // The mask is closed while the old watermark is still in slot 0. The new image has to
            // be in the slot before apply_input_change announces the change, and the caches go
            // before that, so that nothing scaled from the old image remains.
            close_amount_mask(&s->amount);
            img->inputs[0] = chosen;
            set_input_caption(img, 0, u"Watermark Image");
            drop_watermark_caches(static_cast<watermark_state *>(w->run.state));
            w->run.display = 2;
            apply_input_change(w->window, img, 0, false);
        }
        return true;
    }
    if (message == input_removed_message)
    {
        // The cache recognises its source by address, and a later image could be given the same
        // one, so it must not outlive the removed input. The message then still goes on to the
        // schema's handler below.
        drop_watermark_caches(static_cast<watermark_state *>(w->run.state));
        set_image_select_choice(GetDlgItem(w->window, watermark_select_id), -1, -1, -1, watermark_image_of(w));
    }
    // Choosing another operation can change whether Strength or Exposure applies, so the controls
    // are shown again to swap the two sliders.
    if (message == popup_list_changed_message && take_schema_message<watermark_keys>(w, message, wparam, lparam))
    {
        show_schema_controls<watermark_keys>(w);
        return true;
    }
    return take_schema_message<watermark_keys>(w, message, wparam, lparam);
}

const input_toggle_look watermark_toggle = {
    .bitmaps = {u"Input.bmp", u"Overlay.bmp"},
    .tips = {u"Display Input Image", u"Display Overlay Image"},
    .named_tip = u"Display Overlay Image (%s)",
};

// The one extra input is slot 0, which holds the watermark image and over which the amount's mask
// lies.
const transformation_window_steps watermark_window = {
    .steps = &watermark_steps,
    .class_name = u"watermark",
    .help_topic = 1650,
    .mask_count = 1,
    .extra_input_count = 1,
    .fixed_height = 1,
    .write_keys = write_schema_keys<watermark_keys>,
    .create_controls = create_watermark_controls,
    .wide_controls = slider_row_ids<watermark_keys>.data(),
    .refresh_controls = refresh_watermark_controls,
    .control_message = watermark_control_message,
    .window_message = point_overlay_window_message,
    .write_line = write_watermark_line,
    .input_toggle = &watermark_toggle,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(watermark) = describe<watermark_window>(menu_watermark);
