// Levels and Color: a colour balance that turns a remove colour into an add colour (found by
// an automatic white balance or picked from the image), a tone mapping of the measured input
// range onto an output range with midtones and contrast (or a point curve instead), and a
// saturation change.  Colour images are toned on their HSV value or HSL lightness, keeping hue.
#include <algorithm>
#include <atomic>
#include <climits>
#include <iterator>
#include <memory>
#include <string_view>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "controls/marker_drawing.h"
#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/curve_record.h"
#include "controls/popup_list.h"
#include "controls/image_bar.h"
#include "controls/threshold_slider.h"
#include "controls/slider.h"
#include "display/histogram.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/amount_settings.h"
#include "framework/probe.h"
#include "framework/run_entry.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/output_buffers.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/tone/levels_and_color.h"
#include "transformations/tone/tone_tables.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

// ---- settings text ---------------------------------------------------------------------------

namespace
{

constexpr int levels_and_color_colorspace_list_id = 101;
constexpr int midtones_slider_id = 103; // each slider's label one id below it
constexpr int contrast_slider_id = 105;
constexpr int levels_and_color_saturation_slider_id = 109;

// Declared ahead because the key table uses it to show the colour space and saturation rows for
// colour input only.
bool has_color_input(const transformation_window *w);

// For midtones and contrast. The widest text is that of the saturation row, so the three labels
// ask for the same room.
constexpr setting_key percent_key(const char16_t *name, size_t offset, int id, const char16_t *label)
{
    return {.name = name, .kind = key_kind::real, .offset = offset, .min = -100, .max = 100,
            .control = key_control::slider, .control_id = id, .label = label, .widest = u"Saturation: -100.0%"};
}

// A choice without a control of its own in the schema; max is the highest value, not the number of
// choices. The window shows such keys through controls it makes by hand or through its menu.
constexpr setting_key choice_key(const char16_t *name, size_t offset, int max, int fallback = 0)
{
    return {.name = name, .kind = key_kind::choice, .offset = offset, .max = double(max), .fallback = double(fallback)};
}

#define FIELD(name) offsetof(levels_and_color_settings, name)
// One table serves the defaults, the parser, the writer and the schema's controls. A new setting
// needs an entry here, or none of those steps will know of it.
constexpr setting_key levels_and_color_keys[] = {
    {.name = u"colorspace", .kind = key_kind::choice, .offset = FIELD(colorspace), .max = 1,
     .control = key_control::popup, .control_id = levels_and_color_colorspace_list_id,
     .label = u"Color Space:\0HSV\0HSL\0\u0001", .shown = has_color_input},
    choice_key(u"dynamic_range", FIELD(dynamic_range), 2, 1),
    choice_key(u"auto_wb", FIELD(auto_wb), 1, 1),
    // The dynamic-range rule sets the output range from the measured limits.
    {.name = u"v1", .offset = FIELD(v1), .min = -128, .max = 383, .no_default = 1},
    {.name = u"v2", .offset = FIELD(v2), .min = -128, .max = 383, .no_default = 1},
    percent_key(u"brightness", FIELD(brightness), midtones_slider_id, u"Midtones: %1f%%"),
    percent_key(u"contrast", FIELD(contrast), contrast_slider_id, u"Contrast: %1f%%"),
    {.name = u"saturation", .kind = key_kind::real, .offset = FIELD(saturation), .min = -100, .max = 100,
     .control = key_control::slider, .control_id = levels_and_color_saturation_slider_id, .label = u"Saturation: %1f%%",
     .widest = u"Saturation: -100.0%", .shown = has_color_input},
    {.name = u"colorbal_remove", .kind = key_kind::color, .offset = FIELD(remove), .fallback = 0xFFFFFF},
    // The line before there was a remove colour carried the add colour alone.
    {.name = u"colorbal_add", .kind = key_kind::color, .offset = FIELD(add), .fallback = 0xFFFFFF,
     .old_name = u"colorbal"},
    choice_key(u"dr_thresh", FIELD(dr_thresh), 2),
    choice_key(u"awb_thresh", FIELD(awb_thresh), 2),
    choice_key(u"use_curve", FIELD(use_curve), 1),
    {.name = u"curve_info", .kind = key_kind::curve, .offset = FIELD(curve)},
    choice_key(u"probesize", FIELD(probesize), 4, 2),
    choice_key(u"mask_histogram", FIELD(mask_histogram), 1),
    line_display_key(u"display", FIELD(shown.display)),
    line_display_key(u"sync_scroll", FIELD(shown.sync_scroll)),
    line_display_key(u"auto_preview", FIELD(shown.auto_preview)),
};
#undef FIELD

// Used both for the plain input and for the count through the balance. The two paths must share
// it, or the measured limits would depend on which path was taken.
constexpr int limit_histogram_samples = 500000;
constexpr int control_histogram_samples = 1000000;

} // namespace

void set_levels_and_color_defaults(levels_and_color_settings *s)
{
    set_schema_defaults<levels_and_color_keys>(s);
}

// ---- preparation -----------------------------------------------------------------------------

namespace
{

// The white balance's samples by their gray level: the sums of each channel and the count.
struct white_balance_job
{
    const pixel_buffer *in;
    // Column and row step of the sampling; 1 takes each pixel.
    int64_t sx, sy;
    // Shared by the worker threads, and 64 bits wide so that sums over many samples do not
    // overflow.
    std::atomic<int64_t> sums[4][256]; // red, green, blue, count
};

// Each call gathers into a table of its own and adds that to the shared sums once at the end, so
// threads do not compete for each pixel. The rows first..last, both included, count sampled rows,
// not image rows.
uint8_t sum_white_balance_rows(progress_state *, int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<white_balance_job *>(data);
    const pixel_buffer *in = job->in;
    int64_t sum[4][256] = {};
    for (int64_t i = first; i <= last; i++)
    {
        // With a step of 2, sampled row 5 is image row 10. The index is 64 bits wide, so the
        // product cannot overflow.
        const uint8_t *row = in->rows[i * job->sy];
        const auto *row16 = reinterpret_cast<const uint16_t *>(row);
        for (int64_t x = 0; x < in->width; x += job->sx)
        {
            int r, g, b;
            // Samples lie in the order blue, green, red.
            if (in->type == pixel_type_rgb24)
                b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
            else
                b = bit_depth_16_to_8[row16[3 * x]], g = bit_depth_16_to_8[row16[3 * x + 1]],
                r = bit_depth_16_to_8[row16[3 * x + 2]];
            // The plain mean of the channels: 200, 100 and 60 fall into bin 120. It decides only
            // which samples count as bright.
            const int bin = (r + g + b) / 3;
            sum[0][bin] += r;
            sum[1][bin] += g;
            sum[2][bin] += b;
            sum[3][bin]++;
        }
    }
    // Relaxed order is enough because only the totals matter, not the order in which they arrive.
    // Empty bins skip the atomic addition.
    for (int k = 0; k < 4; k++)
        for (int v = 0; v < 256; v++)
            if (sum[k][v])
                job->sums[k][v].fetch_add(sum[k][v], std::memory_order_relaxed);
    return 0;
}

} // namespace

// Takes the brightest samples, averages them and makes that average the remove colour, with a gray
// of equal luma as the add colour. Gray input returns with the settings untouched.
void estimate_white_balance(const pixel_buffer *in, levels_and_color_settings *s)
{
    if (in->type != pixel_type_rgb24 && in->type != pixel_type_rgb48)
        return;
    const int64_t pixels = int64_t(in->width) * in->height;
    // The steps grow in turn, rows first, until two million samples or fewer are left. 24 million
    // pixels pass through 1 x 1, 1 x 2, 2 x 2, 2 x 3 and 3 x 3 and stop at 3 columns by 4 rows.
    int64_t sx = 1, sy = 1;
    while (pixels / (sx * sy) > 2000000)
        if (sx == sy)
            sy++;
        else
            sx++;
    const int64_t n = pixels / (sx * sy);
    // Integer sums: the same whichever cores count which rows.
    auto job = std::unique_ptr<white_balance_job>(new (std::nothrow) white_balance_job);
    // Without memory the colours stay as they were; the run goes on with them.
    if (!job)
        return;
    job->in = in;
    job->sx = sx;
    job->sy = sy;
    for (auto &channel : job->sums)
        for (auto &total : channel)
            total.store(0, std::memory_order_relaxed);
    // Rounded up, so a remainder still gives a row: height 10 with a step of 4 samples rows 0, 4
    // and 8.
    const int32_t rows = int32_t((in->height + sy - 1) / sy);
    // Small images on this thread; and should the workers fail to start, the sums start over here.
    if (n < (int64_t(1) << 18) || run_rows(get_processor_count(), sum_white_balance_rows, nullptr, in->width, rows,
                                           rows, true, false, false, job.get()))
    {
        // Needed when the workers broke off, as some of them may already have added their share
        // and those rows would count twice.
        for (auto &channel : job->sums)
            for (auto &total : channel)
                total.store(0, std::memory_order_relaxed);
        sum_white_balance_rows(nullptr, 0, rows - 1, job.get());
    }
    int64_t sum[3][256], counts[256];
    for (int v = 0; v < 256; v++)
    {
        for (int k = 0; k < 3; k++)
            sum[k][v] = job->sums[k][v].load(std::memory_order_relaxed);
        counts[v] = job->sums[3][v].load(std::memory_order_relaxed);
    }
    // Medium takes 5 % of the samples, more than High's 1 %.
    const double fraction = s->awb_thresh == 1 ? 0.05 : s->awb_thresh == 2 ? 0.01 : 0.0005;
    // With two million samples the lowest threshold asks for 1000. For a tiny image this rounds to
    // 0.
    const int64_t target = round_to_int(double(n) * fraction);
    int64_t r = 0, g = 0, b = 0, count = 0;
    // From the brightest level down. A bin is taken whole, so the average may cover far more
    // samples than the target when many share one level.
    for (int bin = 255; bin >= 0; bin--)
    {
        r += sum[0][bin];
        g += sum[1][bin];
        b += sum[2][bin];
        count += counts[bin];
        // Strictly greater, so that a target of 0 still takes the first bin that holds a sample
        // and count does not stay 0.
        if (count > target)
            break;
    }
    // No sample at all: white is set as the remove colour, and this also avoids the division by
    // zero below.
    if (count == 0)
    {
        s->remove[0] = s->remove[1] = s->remove[2] = 255;
        return;
    }
    s->remove[0] = int32_t(r / count);
    s->remove[1] = int32_t(g / count);
    s->remove[2] = int32_t(b / count);
    // The gray has the luma of the colour it replaces, so the balance takes out the cast and
    // leaves the brightness of those samples about the same.
    const int y = get_luma8(s->remove[0], s->remove[1], s->remove[2]);
    s->add[0] = s->add[1] = s->add[2] = y;
}

namespace
{

bool is_color_type(uint32_t type)
{
    return type == pixel_type_rgb24 || type == pixel_type_rgb48;
}

// A value other than 1 counts as HSV, so the rest of the code sees 0 or 1 only.
int colorspace_of(const levels_and_color_settings *s)
{
    return s->colorspace == 1 ? 1 : 0;
}

// Which tables a run fills: an 8-bit input reads only the 8-bit ones, a 16-bit input only the
// 16-bit ones, and the 65,536-entry forms cost more than the histogram.
struct table_depths
{
    // Both by default: callers that name no depth get the tables for 8 and 16 bits.
    bool narrow = true, wide = true;
};

table_depths depths_of(uint32_t type)
{
    const bool wide = type == pixel_type_gray16 || type == pixel_type_rgb48;
    return {!wide, wide};
}

// One table per channel, in the order red, green, blue, that takes the remove colour towards the
// add colour. Whoever measures limits or runs the kernel needs these filled first.
void build_color_balance_tables(const levels_and_color_settings *s, levels_and_color_tables *t,
                                table_depths depths = {})
{
    for (int c = 0; c < 3; c++)
    {
        if (depths.narrow)
            fill_balance_table8(t->balance8[c], s->add[c], s->remove[c]);
        if (depths.wide)
            fill_balance_table16(t->balance16[c], s->add[c], s->remove[c]);
    }
}

struct balance_job
{
    const pixel_buffer *in;
    // Must already have the size and type of the input; the rows are written in place.
    pixel_buffer *out;
    const levels_and_color_tables *t;
};

// T is the sample type and picks the table depth. An 8-bit value indexes 256 entries and a 16-bit
// one 65,536, so no index needs a check.
template<typename T>
uint8_t balance_rows(progress_state *, int32_t first, int32_t last, void *data)
{
    const balance_job *job = static_cast<const balance_job *>(data);
    const T *red, *green, *blue;
    if constexpr (sizeof(T) == 1)
        red = job->t->balance8[0], green = job->t->balance8[1], blue = job->t->balance8[2];
    else
        red = job->t->balance16[0], green = job->t->balance16[1], blue = job->t->balance16[2];
    for (int32_t y = first; y <= last; y++)
    {
        const T *src = reinterpret_cast<const T *>(job->in->rows[y]);
        T *dst = reinterpret_cast<T *>(job->out->rows[y]);
        for (int32_t x = 0; x < job->in->width; x++)
        {
            // Pixels are stored blue first while the tables are ordered red first.
            dst[3 * x] = blue[src[3 * x]];
            dst[3 * x + 1] = green[src[3 * x + 1]];
            dst[3 * x + 2] = red[src[3 * x + 2]];
        }
    }
    return 0;
}

// The limits' histogram of a colour input seen through the balance: the histogram grid's pixels
// go through the balance tables and are counted on the spot, on all cores, so no balanced copy
// of any row is made.  The counts are those of the balanced image's histogram.
struct balanced_count_job
{
    const pixel_buffer *in;
    const levels_and_color_tables *t;
    // Which rows and columns are looked at, taken from the same grid as the histogram functions
    // use.
    histogram_grid grid;
    int colorspace;
    std::atomic<int64_t> totals[256];
};

// Like the white balance sums: counts are kept locally and added to the shared totals once per
// call, and row numbers are those of the grid.
template<typename T>
uint8_t count_balanced_rows(progress_state *, int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<balanced_count_job *>(data);
    const T *red, *green, *blue;
    if constexpr (sizeof(T) == 1)
        red = job->t->balance8[0], green = job->t->balance8[1], blue = job->t->balance8[2];
    else
        red = job->t->balance16[0], green = job->t->balance16[1], blue = job->t->balance16[2];
    const int32_t step = job->grid.column_step, width = job->in->width;
    int64_t counts[256] = {};
    for (int32_t i = first; i <= last; i++)
    {
        const T *src = reinterpret_cast<const T *>(job->in->rows[i * job->grid.row_step]);
        for (int32_t x = 0; x < width; x += step)
        {
            int b = blue[src[3 * x]], g = green[src[3 * x + 1]], r = red[src[3 * x + 2]];
            // 16-bit samples go through the balance at full depth and are cut to 8 bits
            // afterwards, as they would be when a balanced 16-bit image is counted.
            if constexpr (sizeof(T) == 2)
                b = bit_depth_16_to_8[b], g = bit_depth_16_to_8[g], r = bit_depth_16_to_8[r];
            // The level is HSL lightness or, for HSV, the largest channel: 200, 100 and 60 count
            // as 200. It must be the quantity that the chosen colour space tones.
            counts[job->colorspace == 1 ? get_hsl_lightness(r, g, b) : get_max3(r, g, b)]++;
        }
    }
    for (int v = 0; v < 256; v++)
        if (counts[v])
            job->totals[v].fetch_add(counts[v], std::memory_order_relaxed);
    return 0;
}

// The balanced colour input's level counts, clamped as a histogram's bins are.  True when memory
// runs out.
bool count_balanced_levels(const pixel_buffer *in, const levels_and_color_tables *t, int colorspace, int samples,
                           int32_t *counts)
{
    // The job holds a table of atomics and lives only for this call; the workers are done with it
    // when run_rows returns.
    auto job = std::unique_ptr<balanced_count_job>(new (std::nothrow) balanced_count_job);
    if (!job)
        return true;
    job->in = in;
    job->t = t;
    job->grid = get_histogram_grid(in->width, in->height, samples);
    job->colorspace = colorspace;
    for (auto &total : job->totals)
        total.store(0, std::memory_order_relaxed);
    // Rounded up so that the last partial step still gives a row.
    const int32_t rows = (in->height + job->grid.row_step - 1) / job->grid.row_step;
    // No second attempt on this thread, unlike the white balance: the caller is told of the
    // failure and gives up the run.
    if (run_rows(get_processor_count(),
                 in->type == pixel_type_rgb24 ? count_balanced_rows<uint8_t> : count_balanced_rows<uint16_t>, nullptr,
                 in->width, rows, rows, true, false, false, job.get()))
        return true;
    // The totals are 64 bits wide and the caller's counts 32, so a larger total is held at
    // INT32_MAX instead of wrapping to a negative count.
    for (int v = 0; v < 256; v++)
        counts[v] = int32_t(std::min<int64_t>(job->totals[v].load(std::memory_order_relaxed), INT32_MAX));
    return false;
}

// Whether the balance leaves every colour as it is, so the limits can be measured on the input.
bool is_balance_neutral(const pixel_buffer *in, const levels_and_color_tables *t)
{
    // Gray is not counted through the channel tables, so for it the limits are measured on the
    // input whatever the two colours are.
    if (!is_color_type(in->type))
        return true;
    // Looks only at the tables of the input's own depth. A run leaves the other depth unfilled,
    // and reading it would compare values that were never set.
    for (int c = 0; c < 3; c++)
        if (in->type == pixel_type_rgb24)
        {
            for (int v = 0; v < 256; v++)
                if (t->balance8[c][v] != v)
                    return false;
        }
        else
            for (int v = 0; v < 65536; v++)
                if (t->balance16[c][v] != v)
                    return false;
    return true;
}

} // namespace

// The copy the limits are measured on: colour passed through the balance.
bool build_balanced_input(const pixel_buffer *in, const levels_and_color_settings *s, levels_and_color_tables *t,
                          pixel_buffer *balanced)
{
    // No depth is given, so both sets of tables are filled whatever the type of the input.
    build_color_balance_tables(s, t);
    // Gray is copied as it is. As with the allocation below, true means that it failed.
    if (!is_color_type(in->type))
        return copy_pixel_buffer(in, balanced);
    if (alloc_output_like(in, balanced))
        return true;
    balance_job job{in, balanced, t};
    run_rows(get_processor_count(), in->type == pixel_type_rgb24 ? balance_rows<uint8_t> : balance_rows<uint16_t>,
             nullptr, in->width, in->height, in->height, true, false, false, &job);
    return false;
}

// Walks the 256 counts from each end and stops at the first level where the running total passes a
// small share of all samples. A few stray dark or bright pixels thus do not set the limits.
void measure_level_limits(const int32_t *counts, int32_t dr_thresh, int32_t *lo, int32_t *hi)
{
    int64_t total = 0;
    for (int v = 0; v < 256; v++)
        total += counts[v];
    const double fraction = dr_thresh == 1 ? 0.00005 : dr_thresh == 2 ? 0.00001 : 0.0001;
    // 500,000 samples at the default share of 0.0001 give 50, so the low limit is the level that
    // holds the 51st darkest sample.
    const int64_t e = round_to_int(double(total) * fraction);
    *lo = 256;
    *hi = -1;
    // With no samples neither loop finds a level, and the limits stay crossed at 256 and -1, which
    // fill_tone_table can take.
    int64_t running = 0;
    // For example, with e = 50 and counts of 30, 10 and 20 at levels 0, 1 and 2 the total runs 30,
    // 40, 60, and the low limit is 2.
    for (int v = 0; v < 256; v++)
        if ((running += counts[v]) > e)
        {
            *lo = v;
            break;
        }
    // Starts again from zero, so that the share is ignored at each end separately.
    running = 0;
    for (int v = 255; v >= 0; v--)
        if ((running += counts[v]) > e)
        {
            *hi = v;
            break;
        }
}

namespace
{

void measure_dynamic_range(const pixel_buffer *balanced, const levels_and_color_settings *s, int32_t *lo, int32_t *hi)
{
    histogram_bins bins{};
    count_tone_levels(balanced, colorspace_of(s), &bins, limit_histogram_samples, true);
    // The counts of the 256 levels begin at the second entry of bins, hence the 1.
    measure_level_limits(bins.bins + 1, s->dr_thresh, lo, hi);
}

// Rule 1 makes the output range equal to the measured one, so the sliders start from the image as
// it is. Rule 2 stretches it to 0..255. With 0, v1 and v2 stay as the user set them.
void apply_dynamic_range_rule(levels_and_color_settings *s, int32_t lo, int32_t hi)
{
    if (s->dynamic_range == 1)
    {
        s->v1 = lo;
        s->v2 = hi;
    }
    else if (s->dynamic_range == 2)
    {
        s->v1 = 0;
        s->v2 = 255;
    }
}

} // namespace

// The order is fixed: the white balance chooses the colours, the tables are built from them, the
// limits are measured behind the tables, and the output range follows from the limits. True means
// that the limits could not be measured.
bool prepare_levels_and_color(const pixel_buffer *in, levels_and_color_settings *s, levels_and_color_tables *t,
                              int32_t *lo, int32_t *hi)
{
    // Overwrites the remove and add colours in the settings, so the values found are also those
    // the window shows and the line records.
    if (s->auto_wb == 1)
        estimate_white_balance(in, s);
    build_color_balance_tables(s, t, depths_of(in->type));
    // The usual histogram on the input itself gives the same limits when the tables change
    // nothing.
    if (is_balance_neutral(in, t))
        measure_dynamic_range(in, s, lo, hi);
    else
    {
        int32_t counts[256];
        if (count_balanced_levels(in, t, colorspace_of(s), limit_histogram_samples, counts))
            return true;
        measure_level_limits(counts, s->dr_thresh, lo, hi);
    }
    // Last, because rule 1 copies the limits just measured into v1 and v2.
    apply_dynamic_range_rule(s, *lo, *hi);
    return false;
}

namespace
{

// The comparisons come before the rounding, so a value far out of range is never converted to an
// integer.
template<typename T>
T stored_level(double f, int top)
{
    return T(f <= 0 ? 0 : f >= top ? top : round_to_int(f));
}

// One table of the level mapping: [lo, hi] (scaled by unit) onto [v1, v2] through the midtone
// curve.  Limits that meet or cross give a step and never divide by zero.
template<typename T>
void fill_tone_table(T *table, int top, int unit, const levels_and_color_settings *s, int32_t lo, int32_t hi)
{
    // The unit is 1 for 8 bits and 257 for 16: settings and limits are 8-bit levels, and 255 * 257
    // = 65535 is full scale.
    const double b = s->brightness;
    // v1 and v2 may lie in -128..383, outside what a table can hold. These clamped forms serve the
    // flat parts below and above the limits.
    const int low = clamp_int(s->v1 * unit, 0, top), high = clamp_int(s->v2 * unit, 0, top);
    // At the ends of the slider the whole table becomes one level: the high one at 100, the low
    // one at -100. A brightness that is not a number also gives the low one. The curve function
    // therefore never meets these values.
    if (b <= -99.999 || b >= 99.999 || !std::isfinite(b))
    {
        const int level = b >= 99.999 ? high : low;
        for (int i = 0; i <= top; i++)
            table[i] = T(level);
        return;
    }
    const double from = double(lo) * unit, to = double(hi) * unit;
    // Unlike low and high these are not clamped, so the slope keeps its course outside the scale
    // and is cut off only when stored. With v1 = -20 and v2 = 255, a curve value of 0.5 gives 0.5
    // * 275 - 20 = 117.5.
    const double v1 = double(s->v1) * unit, span = double(s->v2 - s->v1) * unit;
    // The slope is reached only for i strictly between the limits, which requires that the upper
    // one is greater. With both at 100, entries up to 100 get the low level and those from 101 the
    // high one.
    for (int i = 0; i <= top; i++)
        if (i <= from)
            table[i] = T(low);
        else if (i >= to)
            table[i] = T(high);
        else
            table[i] = stored_level<T>(apply_contrast_curve((i - from) / (to - from), b) * span + v1, top);
}

} // namespace

namespace
{

void build_tone_tables_of(const levels_and_color_settings *s, int32_t lo, int32_t hi, levels_and_color_tables *t,
                          table_depths depths)
{
    // Null stands for leaving out the 16-bit tables, which the 8-bit run does not read.
    uint16_t *tone16 = depths.wide ? t->tone16 : nullptr;
    // The point curve takes the place of the whole slider group: limits, output range, midtones
    // and contrast have no effect while it is on.
    if (s->use_curve == 1)
        fill_curve_tables(&s->curve, t->tone8, tone16);
    else
    {
        fill_tone_table(t->tone8, 255, 1, s, lo, hi);
        if (tone16)
            fill_tone_table(tone16, 65535, 257, s, lo, hi);
        // Skipped at 0, where the contrast curve would be the identity, and for values that are
        // not finite, which could not be turned into curve points.
        if (s->contrast != 0 && std::isfinite(s->contrast))
        {
            // Moves the two inner points apart or together. Contrast 50 gives d = 16 and the
            // points (32, 16) and (223, 239), a steeper middle. At 100 they reach 0 and 255, and
            // at -100 they move to 64 and 191, so they stay on the scale.
            const int d = round_to_int(s->contrast * 0.32);
            const curve_record contrast = {4, 2, {0, 32, 223, 255}, {0, 32 - d, 223 + d, 255}};
            uint8_t curve8[256];
            // The contrast has tables of its own and is then composed into tone8 and tone16 in
            // place. scratch16 is only working space and holds nothing that later steps need.
            fill_curve_tables(&contrast, curve8, tone16 ? t->scratch16 : nullptr);
            compose_tables8(t->tone8, curve8);
            if (tone16)
                compose_tables16(tone16, t->scratch16);
        }
    }
    // Both helper tables are derived from tone8, so they come after the contrast has been composed
    // into it. Built earlier, they would disagree with the table.
    if (depths.narrow)
    {
        fill_value_scale_table8(t->tone8, &t->scale8);
        // The builder takes 16-bit levels, so the 8-bit table is widened first.
        uint16_t levels[256];
        for (int i = 0; i < 256; i++)
            levels[i] = t->tone8[i];
        build_rgb8_level_factors(levels, &t->factors8);
    }
}

// The 8-bit table is filled at either depth. The floor is derived from it and so has to follow it.
void build_saturation_tables_of(const levels_and_color_settings *s, levels_and_color_tables *t, table_depths depths)
{
    fill_saturation_table8(t->saturation8, s->saturation);
    if (depths.wide)
        fill_saturation_table16(t->saturation16, s->saturation);
    if (depths.narrow)
        fill_saturation_floor8(t->saturation8, &t->floor8);
}

} // namespace

// Fills the tables of both depths, for callers that do not name a pixel type; a run uses
// build_levels_run_tables instead.
void build_tone_tables(const levels_and_color_settings *s, int32_t lo, int32_t hi, levels_and_color_tables *t)
{
    build_tone_tables_of(s, lo, hi, t, {});
}

void build_saturation_tables(const levels_and_color_settings *s, levels_and_color_tables *t)
{
    build_saturation_tables_of(s, t, {});
}

// Fills only what an input of this type reads. The balance tables are not built here:
// prepare_levels_and_color must have run before, and it also supplies lo and hi.
void build_levels_run_tables(const levels_and_color_settings *s, uint32_t type, int32_t lo, int32_t hi,
                             levels_and_color_tables *t)
{
    const table_depths depths = depths_of(type);
    build_tone_tables_of(s, lo, hi, t, depths);
    build_saturation_tables_of(s, t, depths);
}

// Counts the levels and, for colour, the levels by hue, and hands both to the curve control. The
// caller provides the space for bins and rows.
void compute_levels_curve_histograms(HWND curve, const pixel_buffer *in, const amount_settings *amount,
                                     int32_t colorspace, bool masked, histogram_bins *bins, color_histogram_row *rows)
{
    *bins = {};
    // An empty input leaves the bins at zero and the control with the histogram it had.
    if (!in || !has_pixels(in))
        return;
    // A copy, since the caller's amount must not change with the weights set below.
    amount_settings weights = *amount;
    if (has_amount_mask(amount))
    {
        // The mask alone decides what counts.
        weights.amount = 0;
        weights.second_amount = amount_full;
    }
    const bool color = is_color_type(in->type);
    if (masked)
        count_tone_levels_masked(in, &weights, colorspace, bins, control_histogram_samples);
    else
        count_tone_levels(in, colorspace, bins, control_histogram_samples, false);
    // Gray has no hue, so the control gets no hue table and rows is not touched.
    if (!color)
    {
        set_curve_control_histograms(curve, bins, nullptr, nullptr, nullptr);
        set_curve_control_kind(curve, 1);
        return;
    }
    // The hue table must be measured by the same quantity as the bins, lightness or value, or the
    // two would not line up in the control.
    if (colorspace == 1)
        masked ? compute_hsl_lightness_hue_table_masked(in, &weights, rows, control_histogram_samples)
               : compute_hsl_lightness_hue_table(in, rows, control_histogram_samples);
    else
        masked ? compute_hsv_value_hue_table_masked(in, &weights, rows, control_histogram_samples)
               : compute_hsv_value_hue_table(in, rows, control_histogram_samples);
    set_curve_control_histograms(curve, bins, nullptr, nullptr, rows);
    set_curve_control_kind(curve, colorspace == 1 ? 2 : 1);
}

namespace
{

bool is_gray_color(const int32_t *rgb)
{
    return rgb[0] == rgb[1] && rgb[0] == rgb[2];
}

// ---- process ---------------------------------------------------------------------------------

struct levels_and_color_state
{
    // Allocated by the first run and kept for later ones. The memory is not cleared, so a table
    // may be read only after its builder has filled it.
    levels_and_color_tables *tables;
    // The limits measured by the last preparation, kept so that refreshing the controls can show
    // them without measuring again.
    int32_t lo;
    int32_t hi;
    HWND window;                       // the window whose swatches and range follow each preparation; null in a run
    histogram_bins bins;               // the curve control's histogram
    color_histogram_row hue_rows[256]; // its value- or lightness-by-hue table
    int32_t separators[2];             // tops of the etched lines above the colour and the tone group
    // Zero when the tool bars of the curve fit into the height of the sliders.
    int32_t curve_extra;               // how much taller the curve is than the slider group it replaces
    uint8_t curve_room;                // the window's height holds the curve, not the sliders
};

// Declared ahead because a run in a window reports its findings to the controls.
void show_prepared_settings(HWND window, const levels_and_color_settings *s, int32_t lo, int32_t hi);

// Prepares first, which may change colours and range in the settings, then decides whether
// anything is left to do, and only then builds the costly tables for the kernel.
uint8_t process_levels_and_color(transformation_run *run)
{
    if (refuse_input_type(run, levels_kernel::types))
        return 1;
    auto *s = static_cast<levels_and_color_settings *>(run->settings);
    auto *state = static_cast<levels_and_color_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    if (!state->tables)
        state->tables = static_cast<levels_and_color_tables *>(std::malloc(sizeof(levels_and_color_tables)));
    levels_and_color_tables *t = state->tables;
    if (!t)
        return report_error(u"Levels and Color - out of memory"), 1;
    if (prepare_levels_and_color(in, s, t, &state->lo, &state->hi))
        return 1;
    // After the preparation, so that the swatches, the lists and the range slider show what was
    // found, not what was asked for.
    if (state->window)
        show_prepared_settings(state->window, s, state->lo, state->hi);
    const int32_t lo = state->lo, hi = state->hi;
    // The sliders do nothing only when the full range maps onto itself. Equal limits are not
    // enough: with 10..240 onto 10..240 a level of 3 would still be raised to 10.
    const bool tone_neutral = s->use_curve == 1 ? is_identity_curve(&s->curve)
                                                : s->brightness == 0 && s->contrast == 0 && lo == 0 && s->v1 == 0 &&
                                                      hi == 255 && s->v2 == 255;
    // Equal colours are neutral whatever they are, as nothing is turned into something else.
    const bool same_colors = s->remove[0] == s->add[0] && s->remove[1] == s->add[1] && s->remove[2] == s->add[2];
    const bool neutral = (tone_neutral && same_colors && s->saturation == 0) || is_amount_neutral(&s->amount);
    uint32_t type = 0;
    // A coloured balance gives gray input a hue, which a gray output could not hold. gray8 then
    // becomes rgb24 and gray16 becomes rgb48; otherwise type stays 0.
    if (!is_color_type(in->type) && (!is_gray_color(s->add) || !is_gray_color(s->remove)))
        type = in->type == pixel_type_gray8 ? pixel_type_rgb24 : pixel_type_rgb48;
    // In the neutral case the tone and saturation tables stay unfilled, and process_rows is told
    // so through the neutral flag.
    if (!neutral)
        build_levels_run_tables(s, in->type, lo, hi, t);
    return process_rows(run, levels_kernel{t, colorspace_of(s), s->saturation != 0, !is_balance_neutral(in, t)},
                        {.neutral = neutral, .output_type = type, .writes_every_sample = true});
}

void free_levels_and_color_state(transformation_run *run)
{
    auto *state = static_cast<levels_and_color_state *>(run->state);
    std::free(state->tables);
    // Null makes the next run allocate again and a second call harmless.
    state->tables = nullptr;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps levels_and_color_steps = {
    .command = u"levels_and_color",
    .title = u"Levels and Color",
    .settings_version = 0,
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(levels_and_color_settings),
    .state_size = sizeof(levels_and_color_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<levels_and_color_keys>,
    .parse_keys = parse_schema_keys<levels_and_color_keys>,
    .process = process_levels_and_color,
    .free_state = free_levels_and_color_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int midtones_label_id = midtones_slider_id - 1;
constexpr int contrast_label_id = contrast_slider_id - 1;
constexpr int range_label_id = 106;
constexpr int levels_and_color_range_slider_id = 107;
constexpr int levels_and_color_remove_swatch_id = 110;
constexpr int levels_and_color_add_swatch_id = 111;
constexpr int range_list_id = 112;
constexpr int balance_list_id = 113;
constexpr int tone_bar_id = 114;
constexpr int levels_and_color_curve_id = 115;
constexpr int levels_and_color_histogram_bar_id = 116;
constexpr int menu_reset_brightness = 200;
constexpr int menu_reset_contrast = 201;
constexpr int menu_reset_balance = 202;
constexpr int menu_reset_saturation = 203;
constexpr int levels_and_color_menu_reset_curve = 204;
constexpr int menu_dr_threshold = 220;  // .. 222
constexpr int menu_awb_threshold = 223; // .. 225
constexpr int levels_and_color_menu_probe_size = 250;    // .. 254
constexpr int probe_either_pane_mode = 2;

levels_and_color_settings *levels_and_color_settings_of(transformation_window *w)
{
    return static_cast<levels_and_color_settings *>(w->run.settings);
}

levels_and_color_state *levels_and_color_state_of(transformation_window *w)
{
    return static_cast<levels_and_color_state *>(w->run.state);
}

// False as long as there is no working input, so the colour controls stay hidden until one is
// known to be colour.
bool has_color_input(const transformation_window *w)
{
    return w->run.working_input && is_color_type(w->run.working_input->type);
}

// A name that is not in the table gives the first key, so a misspelled name shows up as a second
// colour space row.
const setting_key &levels_and_color_key_named(const char16_t *name)
{
    for (const setting_key &key : levels_and_color_keys)
        if (std::u16string_view(key.name) == name)
            return key;
    return levels_and_color_keys[0];
}

void show_range_label(HWND window, const levels_and_color_settings *s)
{
    char16_t text[100];
    // Dividing by 2.55 turns levels into percent: 255 becomes 100 and 128 about 50.2. Levels
    // outside 0..255 show as negative or above 100.
    format_text(text, u"Dynamic Range: %1f%%..%1f%%", s->v1 / 2.55, s->v2 / 2.55);
    SetWindowTextW(GetDlgItem(window, range_label_id), text);
}

// What a preparation may change: the colours, the balance mode and the range.
void show_prepared_settings(HWND window, const levels_and_color_settings *s, int32_t lo, int32_t hi)
{
    set_color_swatch_rgb_ex(GetDlgItem(window, levels_and_color_remove_swatch_id), s->remove[0], s->remove[1],
                            s->remove[2], false);
    set_color_swatch_rgb_ex(GetDlgItem(window, levels_and_color_add_swatch_id), s->add[0], s->add[1], s->add[2], false);
    // These lists are made by hand and not by the schema, so show_schema_controls does not set
    // them.
    set_popup_list_selection(GetDlgItem(window, balance_list_id), s->auto_wb == 1 ? 1 : 0);
    set_popup_list_selection(GetDlgItem(window, range_list_id), clamp_int(s->dynamic_range, 0, 2));
    // The slider gets the output range the user moves as well as the measured limits.
    set_dynamic_range_slider_values(GetDlgItem(window, levels_and_color_range_slider_id), s->v1, s->v2, lo, hi, 1);
    show_range_label(window, s);
}

// The curve control's histogram of the working input (not the balanced copy).
void compute_curve_histogram(transformation_window *w)
{
    const levels_and_color_settings *s = levels_and_color_settings_of(w);
    levels_and_color_state *state = levels_and_color_state_of(w);
    compute_levels_curve_histograms(GetDlgItem(w->window, levels_and_color_curve_id), w->run.working_input, &s->amount,
                                    colorspace_of(s), s->mask_histogram == 1, &state->bins, state->hue_rows);
}

// The group shown takes its own height: the curve needs room for its column of tool bars.
void show_tone_group(transformation_window *w)
{
    const bool curve = levels_and_color_settings_of(w)->use_curve == 1;
    levels_and_color_state *state = levels_and_color_state_of(w);
    // The height changes only when the group really changes. Without this test each refresh would
    // make the window taller or shorter again.
    if (state->curve_room != uint8_t(curve))
    {
        state->curve_room = uint8_t(curve);
        change_window_height(w, curve ? state->curve_extra : -state->curve_extra);
    }
    // Both groups occupy the same place, so exactly one of them may be visible.
    for (int id : {midtones_label_id, midtones_slider_id, contrast_label_id, contrast_slider_id, range_list_id,
                   range_label_id, levels_and_color_range_slider_id})
        ShowWindow(GetDlgItem(w->window, id), curve ? SW_HIDE : SW_SHOW);
    ShowWindow(GetDlgItem(w->window, levels_and_color_curve_id), curve ? SW_SHOW : SW_HIDE);
}

// The lowest edge of the curve control's tool bars, in its own client coordinates.
int levels_and_color_bars_bottom(HWND curve)
{
    // Stays 0 when the control has no child windows, so the curve then needs no extra height.
    int bottom = 0;
    for (HWND bar = GetWindow(curve, GW_CHILD); bar; bar = GetWindow(bar, GW_HWNDNEXT))
    {
        RECT r{};
        GetWindowRect(bar, &r);
        // GetWindowRect gives screen coordinates. A RECT is laid out as two points, and both are
        // moved into the curve's client area.
        MapWindowPoints(nullptr, curve, reinterpret_cast<POINT *>(&r), 2);
        bottom = std::max(bottom, int(r.bottom));
    }
    return bottom;
}

// Brings the controls in line with the settings after creation, a menu command or a new input. The
// tone group comes last, as it may change the height of the window.
void refresh_levels_and_color_controls(transformation_window *w)
{
    const levels_and_color_settings *s = levels_and_color_settings_of(w);
    const levels_and_color_state *state = levels_and_color_state_of(w);
    const bool color = has_color_input(w);
    // An automatic white balance has no meaning for gray input; the two swatches stay, since they
    // can tint it.
    ShowWindow(GetDlgItem(w->window, balance_list_id), color ? SW_SHOW : SW_HIDE);
    show_schema_controls<levels_and_color_keys>(w);
    show_prepared_settings(w->window, s, state->lo, state->hi);
    select_image_bar_button(GetDlgItem(w->window, tone_bar_id), s->use_curve == 1 ? 1 : 0);
    set_image_bar_button_down(GetDlgItem(w->window, levels_and_color_histogram_bar_id), 0, s->mask_histogram == 1);
    set_curve_in_control(GetDlgItem(w->window, levels_and_color_curve_id), &s->curve);
    compute_curve_histogram(w);
    show_tone_group(w);
}

HWND add_swatch(transformation_window *w, int x, int y, const char16_t *label, const char16_t *title,
                const int32_t *rgb, int id)
{
    HWND swatch = create_color_swatch(x, y, w->window, label, title, rgb[0], rgb[1], rgb[2], id, 0, 0);
    return swatch;
}

int create_levels_and_color_controls(transformation_window *w, int x, int y, int *width)
{
    levels_and_color_settings *s = levels_and_color_settings_of(w);
    levels_and_color_state *state = levels_and_color_state_of(w);
    // From here on each preparation reports its colours and range to this window.
    state->window = w->window;
    const int top = y, spacing = w->font.spacing;
    *width = 0;
    const char16_t *const bitmaps[] = {u"Adjust.bmp", u"Spline.bmp"};
    const char16_t *const tips[] = {u"Use Brightness Sliders", u"Use Brightness Curve"};
    HWND bar =
        create_image_bar(x, y, image_bar_radio, w->font.button_size, 2, 1, bitmaps, tips, w->window, tone_bar_id);
    const char16_t *const histogram_bitmap[] = {u"Histogram.bmp"};
    const char16_t *const histogram_tip[] = {u"Base Histogram on Masked Area Only"};
    create_image_bar(x + 2 * w->font.button_size + spacing, y, image_bar_toggle, w->font.button_size, 1, 1,
                     histogram_bitmap, histogram_tip, w->window, levels_and_color_histogram_bar_id);
    (void)bar;
    y += w->font.button_size + spacing;
    // Halfway into the gap above the colour group.
    state->separators[0] = y - spacing / 2 - 1;
    add_key_row(w, x, &y, width, levels_and_color_key_named(u"colorspace"));
    add_key_row(w, x, &y, width, levels_and_color_key_named(u"saturation"));
    add_popup_list_row(w, x, &y, width, s->auto_wb == 1 ? 1 : 0, u"Color Balance:\0Custom\0Auto White Balance\0\u0001",
                       balance_list_id);
    HWND remove = add_swatch(w, x, y, u"Remove Color:", u"Remove Color", s->remove, levels_and_color_remove_swatch_id);
    RECT r{};
    GetWindowRect(remove, &r);
    // Beside the first swatch, not below it, so its position depends on the measured width of that
    // one.
    HWND add = add_swatch(w, x + (r.right - r.left) + spacing, y, u"Add Color:", u"Add Color", s->add,
                          levels_and_color_add_swatch_id);
    RECT a{};
    GetWindowRect(add, &a);
    // The pair may be wider than the rows above: swatches of 90 and 80 with a gap of 6 need 176.
    // The controls created below use the width reached here.
    if ((r.right - r.left) + spacing + (a.right - a.left) > *width)
        *width = (r.right - r.left) + spacing + (a.right - a.left);
    y += (r.bottom - r.top) + spacing;
    state->separators[1] = y - 1;
    y += spacing;
    // Remembered because the curve control is laid over the sliders from this height on.
    const int tone_top = y;
    add_key_row(w, x, &y, width, levels_and_color_key_named(u"brightness"));
    add_key_row(w, x, &y, width, levels_and_color_key_named(u"contrast"));
    add_popup_list_row(w, x, &y, width, clamp_int(s->dynamic_range, 0, 2),
                       u"Dynamic Range:\0Custom\0Reset\0Full\0\u0001", range_list_id);
    // The longest text the label can show, so that the row is wide enough for a range with
    // negative ends.
    const char16_t *const range_texts[] = {u"Dynamic Range: -100.0%..-100.0%", nullptr};
    add_label_row(w, x, &y, width, u"Dynamic Range: 0.0%..100.0%", range_texts, range_label_id);
    create_dynamic_range_slider(x, y, *width, w->window, levels_and_color_range_slider_id);
    y += w->font.control_height + spacing;
    // The curve control takes the slider group's place, taller only where its tool bars need it;
    // the window is as tall as the group it shows, so neither leaves an empty foot.
    const int sliders_height = y - spacing - tone_top;
    // Created at the height of the sliders first, because its tool bars must exist before their
    // lower edge can be measured.
    HWND curve = create_curve_control(x, tone_top, *width, sliders_height, w->window, levels_and_color_curve_id, 1,
                                      &state->bins, nullptr, nullptr, nullptr, true, nullptr, nullptr);
    // With the bars ending at 200, a gap of 6 and sliders 150 high, the curve needs 56 more. When
    // the bars fit it is 0.
    state->curve_extra = std::max(0, levels_and_color_bars_bottom(curve) + spacing - sliders_height);
    // Set before the refresh, so that show_tone_group finds no change and does not add the extra
    // height a second time; the returned height already includes it.
    state->curve_room = s->use_curve == 1;
    SetWindowPos(curve, nullptr, 0, 0, *width, sliders_height + state->curve_extra,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    set_probe_owner(w->window, clamp_int(s->probesize, 0, 4), probe_either_pane_mode);
    refresh_levels_and_color_controls(w);
    // Leaves out the gap after the last row and counts the extra height only when the curve is the
    // group shown.
    return y - top - spacing + (state->curve_room ? state->curve_extra : 0);
}

void extend_levels_and_color_menu(transformation_window *w, HMENU menu)
{
    const levels_and_color_settings *s = levels_and_color_settings_of(w);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, menu_reset_brightness, u"Reset brightness");
    AppendMenuW(menu, MF_STRING, menu_reset_contrast, u"Reset contrast");
    AppendMenuW(menu, MF_STRING, menu_reset_balance, u"Reset color balance");
    AppendMenuW(menu, MF_STRING, menu_reset_saturation, u"Reset saturation");
    AppendMenuW(menu, MF_STRING, levels_and_color_menu_reset_curve, u"Reset curve");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // In the order of the threshold values 0, 1 and 2, because the menu id is the base plus the
    // value and is turned back by subtraction.
    const char16_t *const strengths[] = {u"Low", u"Medium", u"High"};
    char16_t text[80];
    for (int i = 0; i < 3; i++)
    {
        format_text(text, u"%s Dynamic Range Threshold", strengths[i]);
        AppendMenuW(menu, MF_STRING | (s->dr_thresh == i ? MF_CHECKED : 0), UINT_PTR(menu_dr_threshold + i), text);
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (int i = 0; i < 3; i++)
    {
        format_text(text, u"%s Auto White Balance Threshold", strengths[i]);
        AppendMenuW(menu, MF_STRING | (s->awb_thresh == i ? MF_CHECKED : 0), UINT_PTR(menu_awb_threshold + i), text);
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (int i = 0; i < 5; i++)
    {
        // The stored size is an index: 0 to 4 stand for 1x1, 3x3, 5x5, 7x7 and 9x9.
        format_text(text, u"%dx%d Probe", 2 * i + 1, 2 * i + 1);
        AppendMenuW(menu, MF_STRING | (s->probesize == i ? MF_CHECKED : 0),
                    UINT_PTR(levels_and_color_menu_probe_size + i), text);
    }
}

// The balance changed by hand: the automatic balance is off, and the limits follow.
void take_custom_balance(transformation_window *w)
{
    levels_and_color_settings *s = levels_and_color_settings_of(w);
    // Left on, the next preparation would overwrite the colours just chosen.
    s->auto_wb = 0;
    set_popup_list_selection(GetDlgItem(w->window, balance_list_id), 0);
}

// True when the result has to be computed again. Unknown ids return false without a refresh.
bool levels_menu_command(transformation_window *w, int id)
{
    levels_and_color_settings *s = levels_and_color_settings_of(w);
    switch (id)
    {
    case menu_reset_brightness: s->brightness = 0; break;
    case menu_reset_contrast: s->contrast = 0; break;
    case menu_reset_saturation: s->saturation = 0; break;
    case levels_and_color_menu_reset_curve: set_identity_curve(&s->curve); break;
    case menu_reset_balance:
        // White into white changes nothing, so the balance is neutral; the automatic one goes off
        // as well, or it would find new colours at once.
        for (int c = 0; c < 3; c++)
            s->remove[c] = s->add[c] = 255;
        take_custom_balance(w);
        break;
    default:
        if (id >= menu_dr_threshold && id < menu_dr_threshold + 3)
            s->dr_thresh = id - menu_dr_threshold;
        else if (id >= menu_awb_threshold && id < menu_awb_threshold + 3)
            s->awb_thresh = id - menu_awb_threshold;
        else if (id >= levels_and_color_menu_probe_size && id < levels_and_color_menu_probe_size + 5)
        {
            // The probe size affects only later picks from the image, so neither the controls nor
            // the result need an update.
            s->probesize = id - levels_and_color_menu_probe_size;
            return false;
        }
        else
            return false;
    }
    refresh_levels_and_color_controls(w);
    return true;
}

// Takes the new value into the settings and returns true when the result should be computed again;
// false covers messages for others and changes that leave the picture alone.
bool levels_and_color_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    levels_and_color_settings *s = levels_and_color_settings_of(w);
    HWND curve = GetDlgItem(w->window, levels_and_color_curve_id);
    switch (message)
    {
    // The new input may be gray where the old one was colour, and its histogram differs, so all
    // controls are refreshed.
    case input_replaced_message: refresh_levels_and_color_controls(w); return false;
    case control_clicked_message:
        // Another window may have taken the probe since; a click here brings it back.
        if (!is_probe_owner(w->window))
            set_probe_owner(w->window, clamp_int(s->probesize, 0, 4), probe_either_pane_mode);
        return false;
    case WM_COMMAND: return levels_menu_command(w, LOWORD(wparam));
    case popup_list_changed_message:
        switch (int(wparam))
        {
        case levels_and_color_colorspace_list_id:
            if (!take_schema_message<levels_and_color_keys>(w, message, wparam, lparam))
                return false;
            // The levels are counted by value or by lightness, so the histogram behind the curve
            // changes with the colour space.
            compute_curve_histogram(w);
            return true;
        // Changing to Custom keeps the range as it stands, so there is nothing to compute until a
        // handle is moved. The other choices set a new range.
        case range_list_id: s->dynamic_range = int32_t(lparam); return s->dynamic_range != 0;
        // The same holds here: Custom keeps the colours found so far, and only the automatic
        // balance needs a run.
        case balance_list_id: s->auto_wb = int32_t(lparam); return s->auto_wb == 1;
        default: return false;
        }
    case slider_moved_message:
    case slider_released_message:
        // The midtones, contrast and saturation sliders are schema controls; only the range
        // slider, with its two values, is read here.
        if (int(wparam) != levels_and_color_range_slider_id)
            return take_schema_message<levels_and_color_keys>(w, message, wparam, lparam);
        // The Dynamic Range Slider packs high over low.
        s->v1 = int16_t(lparam & 0xFFFF);
        // The 16-bit cast restores the sign: 0xFFEC is -20, not 65516.
        s->v2 = int16_t((lparam >> 16) & 0xFFFF);
        // A range set by hand must switch the rule to Custom, or the next preparation would
        // replace v1 and v2.
        s->dynamic_range = 0;
        set_popup_list_selection(GetDlgItem(w->window, range_list_id), 0);
        show_range_label(w->window, s);
        // While the handle is being dragged only the label follows; the result is computed on
        // release.
        return message == slider_released_message;
    case color_changed_message:
    {
        // Both swatches send the same message, so the control's id decides which colour is
        // written. Other ids are left alone.
        int32_t *rgb = int(wparam) == levels_and_color_remove_swatch_id ? s->remove : int(wparam) ==
            levels_and_color_add_swatch_id ? s->add : nullptr;
        if (!rgb)
            return false;
        rgb[0] = int32_t(lparam & 255);
        rgb[1] = int32_t((lparam >> 8) & 255);
        rgb[2] = int32_t((lparam >> 16) & 255);
        take_custom_balance(w);
        return true;
    }
    case curve_changed_message:
        if (int(wparam) != levels_and_color_curve_id)
            return false;
        get_curve_from_control(curve, &s->curve);
        return true;
    case image_bar_click_message:
        if (int(wparam) == tone_bar_id && lparam >= 0)
        {
            // The second button is the curve, the first the sliders.
            s->use_curve = get_image_bar_first_down(GetDlgItem(w->window, tone_bar_id)) == 1 ? 1 : 0;
            show_tone_group(w);
            return true;
        }
        if (int(wparam) == levels_and_color_histogram_bar_id && lparam >= 0)
        {
            s->mask_histogram = is_image_bar_button_down(GetDlgItem(w->window, levels_and_color_histogram_bar_id),
                                                         0) ? 1 : 0;
            // The mask option changes only what the histogram counts, so the curve control is
            // updated and no new result is asked for.
            compute_curve_histogram(w);
        }
        return false;
    case probe_down_message:
    case probe_drag_message:
    case probe_up_message:
    {
        const auto *event = reinterpret_cast<const probe_event *>(wparam);
        // With the curve in use the probe belongs to the curve control in all three phases.
        // Otherwise it picks the remove colour.
        if (s->use_curve == 1)
        {
            // The curve control reads the probe from its lparam.
            SendMessageW(curve, message, wparam, wparam);
            return false;
        }
        // Only the press picks a colour; dragging on and letting go do not change it.
        if (message != probe_down_message || !event)
            return false;
        // The probe's values are brought into the 16-bit range before they index the table that
        // reduces them to 8 bits.
        s->remove[0] = bit_depth_16_to_8[clamp_u16(event->red)];
        s->remove[1] = bit_depth_16_to_8[clamp_u16(event->green)];
        s->remove[2] = bit_depth_16_to_8[clamp_u16(event->blue)];
        // The same rule as in estimate_white_balance: the picked colour becomes a gray of equal
        // luma, so the place picked turns neutral without getting lighter or darker.
        const int gray = get_luma8(s->remove[0], s->remove[1], s->remove[2]);
        s->add[0] = s->add[1] = s->add[2] = gray;
        take_custom_balance(w);
        return true;
    }
    default: return false;
    }
}

// The curve takes the width and the height under its top, shown or not; the etched lines between
// the groups run across the whole client width.
bool levels_and_color_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                                     LRESULT *result)
{
    // A minimised window reports a size of zero, which would collapse the curve. False lets the
    // ordinary sizing go on as well.
    if (message == WM_SIZE && wparam != SIZE_MINIMIZED)
    {
        // The list of ids ends with 0.
        const int32_t curve[] = {levels_and_color_curve_id, 0};
        extend_controls(w, curve, int(LOWORD(lparam)) - w->font.spacing, int(HIWORD(lparam)) - w->font.spacing);
        return false;
    }
    if (message != WM_PAINT)
        return false;
    // BeginPaint also marks the window as painted; without it and EndPaint, WM_PAINT would keep
    // coming.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w->window, &ps);
    RECT client;
    GetClientRect(w->window, &client);
    draw_etched_lines(dc, 0, client.right, levels_and_color_state_of(w)->separators,
                      int(std::size(levels_and_color_state_of(w)->separators)));
    EndPaint(w->window, &ps);
    *result = 0;
    // Painting is complete, so the message must not be handled a second time.
    return true;
}

// The labels and sliders of both groups and the Dynamic Range Slider follow the width.
constexpr int32_t levels_and_color_wide_controls[] = {midtones_label_id,
                                                      midtones_slider_id,
                                                      contrast_label_id,
                                                      contrast_slider_id,
                                                      range_label_id,
                                                      levels_and_color_range_slider_id,
                                                      levels_and_color_saturation_slider_id - 1,
                                                      levels_and_color_saturation_slider_id,
                                                      0};

// Ties the settings, the run and the window together: the framework calls the functions above
// through this table and through the steps it points to.
const transformation_window_steps levels_and_color_window = {
    .steps = &levels_and_color_steps,
    .class_name = u"levels and color",
    .help_topic = 1150,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<levels_and_color_keys>,
    .display_at = offsetof(levels_and_color_settings, shown),
    .create_controls = create_levels_and_color_controls,
    .wide_controls = levels_and_color_wide_controls,
    .refresh_controls = refresh_levels_and_color_controls,
    .extend_settings_menu = extend_levels_and_color_menu,
    .control_message = levels_and_color_control_message,
    .window_message = levels_and_color_window_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(levels_and_color) = describe<levels_and_color_window>(menu_levels_and_color);
