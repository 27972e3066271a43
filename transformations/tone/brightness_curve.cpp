// Brightness Curve: a point curve reshapes the tones, on the HSV value, the HSL lightness or
// each of R, G and B, after a colour balance that turns a "remove" colour into an "add" colour
// and before a saturation change.  With an amount mask there are two complete curves, one for
// the white areas of the mask and one for the black, blended by the mask.  The base-and-detail
// mode applies the curve to a smoothed base and adds the fine detail back with its own
// strength; antialias applies it at four times the size.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "controls/amount_control.h"
#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/curve_record.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "display/histogram.h"
#include "framework/amount_blend.h"
#include "framework/amount_settings.h"
#include "framework/probe.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/output_buffers.h"
#include "image/resample.h"
#include "image/rgb8_table_rows.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "platform/win/win_controls.h"
#include "platform/win/win_menu.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/brightness_curve.h"
#include "transformations/blur/mean_image.h"
#include "transformations/tone/tone_sliders.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

// The curve of one mask area with everything that goes with it.
struct area_curve_settings
{
    // Turned into a full lookup table by prepare_curve_tables before a run, so the row code never
    // evaluates curve points itself.
    curve_record curve;
    // Works as a ratio with remove, channel by channel: the sample is multiplied by add / remove,
    // so equal values cancel out. Add 200 over remove 200 leaves the channel as it was.
    int32_t add[3];    // R, G, B: what the remove colour becomes
    // The divisor of that ratio. A channel with 0 here is passed through unscaled, since
    // fill_balance8 and fill_balance16 return the identity for it.
    int32_t remove[3]; // R, G, B: the cast taken out
    // Enters fill_saturation as a signed square, so values near 0 act gently. Exactly 0 skips the
    // saturation step.
    double saturation; // -1 none left .. +1 full
    // A radius of 0 switches the base-and-detail layers off, whatever the detail strength is.
    int32_t radius;    // base-and-detail: smoothing radius
    // Below 1 no smoothing is run and the base becomes a copy of the source, which leaves the
    // detail layer flat.
    int32_t threshold; // base-and-detail: edge threshold of the smoothing
    // Exactly 1.0 switches the layers off, and the curve then runs on the source itself. 0 drops
    // the fine detail, and the settings key allows up to 4.
    double detail;     // base-and-detail: strength of the detail added back
    // Takes effect in advanced mode alone, like the three fields before it; the stored value stays
    // when the mode is turned off.
    int32_t antialias; // computed at four times the size
    // One of curve_hsv, curve_hsl and curve_rgb. Gray input ignores it, since its single channel
    // goes straight through the curve table.
    int32_t colorspace;
};

// The settings keys reach these fields by byte offset, so a moved or retyped field must still fit
// the kind its key declares. One block holds both curves, and process_brightness_curve picks by
// the mask how many of them run.
struct brightness_curve_settings
{
    // A second_amount of -1 means that no mask is in use. Processing and the window both test for
    // that before they ask for the mask image.
    amount_settings amount;
    // Gates the layers and the antialias step in compute_curve_result and the visibility of their
    // rows. Clearing it keeps their values for later.
    int32_t advanced;
    int32_t sharpen_method; // 0 bilateral, 1 guided
    // Affects the histogram drawn behind the curve and nothing in the output.
    int32_t mask_histogram;
    // Window state saved with the settings. A value other than 1 counts as 0, and show_mask_choice
    // puts it back to 0 when there is no mask.
    int32_t which_curve;           // the curve the controls show
    area_curve_settings curves[2]; // 0 where the mask is white (the only one without a mask), 1 black
};

// These numbers are stored in the settings text and also index the entries of the colour space
// popup, so their order has to match the label there. They serve as template arguments in the row
// code as well.
constexpr int32_t curve_hsv = 0;
constexpr int32_t curve_hsl = 1;
constexpr int32_t curve_rgb = 2;
constexpr int32_t default_radius = 10;
constexpr int32_t brightness_curve_default_threshold = 100;
// Upper limit of the radius keys. The two radius slider conversions near the end carry the same 40
// as a literal, so a new limit has to be entered there too.
constexpr int32_t max_radius = 40;

// ---- settings text ---------------------------------------------------------------------------

void reset_advanced_settings(area_curve_settings *c)
{
    // These match the fallbacks of the settings keys. Detail 1.0 and antialias 0 switch both
    // extras off, so after a reset the advanced mode gives the same picture as the plain curve
    // until something is moved.
    c->radius = default_radius;
    c->threshold = brightness_curve_default_threshold;
    c->detail = 1.0;
    c->antialias = 0;
}

// The second curve's space starts as the first's when the line does not give it.
bool read_second_colorspace(void *settings, const setting_key &key, int count, const char16_t *const *tokens)
{
    // Needs the first curve's colour space to be settled already, which is why colorspace stands
    // ahead of colorspace1 in the key table. The copy comes before the read so that a value given
    // on the line replaces it.
    auto *s = static_cast<brightness_curve_settings *>(settings);
    s->curves[1].colorspace = s->curves[0].colorspace;
    return read_key_as_kind(settings, key, key.name, count, tokens);
}

// Byte offset of a field inside curves[i], where i is the template parameter of the table that
// uses the macro. With i = 1 it adds one whole area_curve_settings and lands on the same field of
// the second curve.
#define AREA(field) \
    offsetof(brightness_curve_settings, curves) + i * sizeof(area_curve_settings) + offsetof(area_curve_settings, field)

// The keys of the curve of one mask area: those of the second carry the suffix 1.  A curve
// given that the tables cannot use refuses the line.
template<size_t i>
constexpr setting_key area_curve_keys[] = {
    {.name = i ? u"curve1" : u"curve", .kind = key_kind::curve, .offset = AREA(curve), .refuse_outside = 1},
    {.name = i ? u"colorbal1" : u"colorbal", .kind = key_kind::color, .offset = AREA(add), .fallback = 0xffffff},
    {.name = i ? u"colorbal_remove1" : u"colorbal_remove", .kind = key_kind::color, .offset = AREA(remove),
     .fallback = 0xffffff},
    {.name = i ? u"saturation1" : u"saturation", .kind = key_kind::real, .offset = AREA(saturation), .min = -1,
     .max = 1},
    {.name = i ? u"radius1" : u"radius", .offset = AREA(radius), .max = max_radius, .fallback = default_radius,
     .refuse_outside = 1},
    {.name = i ? u"threshold1" : u"threshold", .offset = AREA(threshold), .max = 255,
     .fallback = brightness_curve_default_threshold, .refuse_outside = 1},
    {.name = i ? u"detail1" : u"detail", .kind = key_kind::real, .offset = AREA(detail), .max = 4, .fallback = 1.0},
    {.name = i ? u"antialias1" : u"antialias", .kind = key_kind::flag, .offset = AREA(antialias), .max = 1},
};

#undef AREA

// The keys that are not part of a per-area table. The colour spaces sit here rather than in
// area_curve_keys because the second one depends on the first. The window looks both up by name in
// area_control_keys, so renaming one means changing it there as well.
constexpr setting_key brightness_curve_head_keys[] = {
    {.name = u"colorspace", .kind = key_kind::choice,
     .offset = offsetof(brightness_curve_settings, curves) + offsetof(area_curve_settings, colorspace),
     .max = curve_rgb},
    {.name = u"colorspace1", .kind = key_kind::choice,
     .offset = offsetof(brightness_curve_settings, curves) + sizeof(area_curve_settings) +
               offsetof(area_curve_settings, colorspace),
     .max = curve_rgb, .read = read_second_colorspace},
    {.name = u"advanced", .kind = key_kind::flag, .offset = offsetof(brightness_curve_settings, advanced), .max = 1},
    {.name = u"sharpen_method", .kind = key_kind::choice, .offset = offsetof(brightness_curve_settings, sharpen_method),
     .max = 1, .fallback = 1, .absent_reads_min = 1},
    {.name = u"mask_histogram", .kind = key_kind::flag, .offset = offsetof(brightness_curve_settings, mask_histogram),
     .max = 1},
    {.name = u"which_curve", .kind = key_kind::choice, .offset = offsetof(brightness_curve_settings, which_curve),
     .max = 1},
};

// One table serves defaults, parsing and writing, so a key added to any of its three parts takes
// part in all of them without further code.
constexpr auto brightness_curve_keys =
    join_keys(brightness_curve_head_keys, area_curve_keys<0>, area_curve_keys<1>);

// The amount has no entry in the key table, so it is filled in by hand; the schema then sets the
// rest. apply_brightness_curve relies on this too when it builds settings without a window.
void set_brightness_curve_defaults(void *settings)
{
    auto *s = static_cast<brightness_curve_settings *>(settings);
    s->amount.mode = amount_mode_range;
    s->amount.amount = amount_full;
    // No second amount, hence no mask: a fresh setting takes the single-curve path.
    s->amount.second_amount = -1;
    set_schema_defaults<brightness_curve_keys>(settings);
}

// The amount must have been read before this runs, because the conversion below looks at its mode
// and at whether a second amount exists.
bool parse_brightness_curve_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<brightness_curve_settings *>(settings);
    // An amount from before the range mode.
    if (s->amount.mode == amount_mode_percent)
    {
        // Without a mask the old percentage stays as it is and only the mode changes. With one,
        // both ends become full: amounts of 40 and 70 both turn into amount_full, so the mask
        // alone decides between the two curves and neither is weakened.
        s->amount.mode = amount_mode_range;
        if (s->amount.second_amount != -1)
            s->amount.amount = s->amount.second_amount = amount_full;
    }
    return parse_schema_keys<brightness_curve_keys>(settings, count, tokens);
}

// ---- preparation -----------------------------------------------------------------------------

// The tables of the curve being computed; the 16-bit ones are made on the first 16-bit input.
struct curve_tables
{
    // The 8-bit tables lie inside the struct, so preparing them cannot run out of memory. They are
    // refilled for each curve that is computed.
    uint8_t curve8[256];
    uint8_t balance8[3][256]; // B, G, R
    uint8_t saturation8[256];
    // Null until alloc_table16 makes it, then kept for later runs. This struct owns the five
    // 16-bit tables, 65536 entries each, and free_curve_tables releases them.
    uint16_t *curve16;
    uint16_t *balance16[3];
    uint16_t *saturation16;
};

// Has to start out zeroed: alloc_table16 takes a non-null pointer for a finished table, and the
// buffers are freed even when nothing was put in them. apply_brightness_curve does this with an
// empty initializer.
struct brightness_curve_state
{
    // Shared by both curves. Preparing curve 1 overwrites the tables of curve 0, so one result has
    // to be complete before the other is started.
    curve_tables tables;
    pixel_buffer results[2]; // each curve's full-strength result, with a mask
    // Both layers are filled by make_layers and released by curve_on_source once the rows are
    // done, so they take no memory between runs.
    pixel_buffer base;       // base-and-detail layers of the last source
    pixel_buffer detail;
    // The window's: what the curve control shows, and where its rows lie.
    histogram_bins bins[3];
    // Allocated at the first HSV or HSL histogram of a colour image and reused afterwards. Null
    // when that allocation failed, and the histogram is then shown without hues.
    color_histogram_row *hue_rows; // 256 rows by level
    int32_t curve_top;
    // Zero until the controls exist, which place_brightness_curve_rows uses to ignore size
    // messages that arrive earlier.
    int32_t curve_height;    // at the opening size
    int32_t color_bottom;    // client height without the advanced rows
    int32_t advanced_bottom; // with them
    // Runs parallel to row_ids: entry i of both belongs to the same control. Twelve of the sixteen
    // places are taken, as a slider needs two, one for its label and one for itself.
    int32_t row_offsets[16]; // of the rows below the curve, from its bottom
    int32_t row_ids[16];
    int32_t row_count;
};

// What the row code needs to know about one curve, read by every strip and changed by none. The
// tables are borrowed from curve_tables and must not be refilled or freed while strips run. They
// are untyped because the input type decides whether they hold 8-bit or 16-bit entries.
struct curve_job
{
    const void *curve;
    // In B, G, R order like the samples of a pixel, not in the R, G, B order of the settings.
    const void *balance[3];
    const void *saturation;
    const pixel_buffer *detail; // null: no detail added back
    // Multiplies the signed detail, so it is read only where detail is set.
    double detail_factor;
    int32_t colorspace;
    // These two flags let the row code skip tables that would change nothing, and let RGB mode
    // fall back to a single table look-up per sample.
    bool balanced;
    bool saturated;
};

// White is the neutral colour of both swatches. Other equal pairs, such as mid gray in both, also
// change nothing but still go through the balance tables.
bool brightness_curve_is_white(const int32_t rgb[3])
{
    return rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255;
}

// Fills max + 1 entries, the last one included. The counter is an int because a 16-bit one would
// wrap at 65535 and never leave the loop.
template<typename T>
void fill_identity(T *table, int max)
{
    for (int i = 0; i <= max; i++)
        table[i] = T(i);
}

// Scales a channel so that the level remove lands on the level add, and clips what goes past
// white. With add 255 and remove 200, level 100 gives 25500 / 200 = 127, level 200 gives 255, and
// so does everything above it.
void fill_balance8(uint8_t *table, int add, int remove)
{
    // No ratio exists for a zero divisor; the channel keeps its levels instead.
    if (remove == 0)
        return fill_identity(table, 255);
    for (int i = 0; i < 256; i++)
    {
        const int v = add * i / remove;
        table[i] = uint8_t(v > 255 ? 255 : v);
    }
}

// The 16-bit counterpart. The settings are still 0 to 255, so both are widened first and their
// ratio is applied to the 16-bit level. It works in floating point and rounds, where the 8-bit
// version divides in integers and truncates.
void fill_balance16(uint16_t *table, int add, int remove)
{
    if (remove == 0)
        return fill_identity(table, 65535);
    const double scale = double(bit_depth_8_to_16[size_t(add)]) / bit_depth_8_to_16[size_t(remove)];
    for (int i = 0; i < 65536; i++)
    {
        const double x = scale * i;
        // The limits are tested before rounding, so a large ratio cannot produce a value that does
        // not fit the table entry.
        table[i] = uint16_t(x <= 0 ? 0 : x >= 65535 ? 65535 : round_to_int(x));
    }
}

template<typename T>
void fill_saturation(T *table, int max, double s)
{
    // Squares the strength but keeps its sign, which gives finer control around the neutral
    // middle.
    const double q = s * std::fabs(s);
    // The ends are handled apart because the tangent grows without bound towards q = 1. At -1 the
    // whole table is 0; at +1 it is the maximum throughout, entry 0 included.
    if (q <= -1 || q >= 1)
    {
        for (int i = 0; i <= max; i++)
            table[i] = T(q <= -1 ? 0 : max);
        return;
    }
    // Exactly neutral gives an exact identity, with no rounding of a slope that is merely close to
    // 1.
    if (q == 0)
        return fill_identity(table, max);
    // Maps q from -1 to 1 onto angles from 0 to 90 degrees, with 45 degrees, a slope of 1, at the
    // neutral middle.
    const double slope = std::tan((q + 1) * 3.14159265358979323846 / 4);
    // Clipping comes before rounding: close to full strength the product can be far larger than an
    // int holds.
    for (int i = 0; i <= max; i++)
        table[i] = T(round_to_int(std::fmin(i * slope, double(max))));
}

// True means that memory ran out. A table that already exists is kept and counts as success. New
// memory is not cleared, so the caller has to fill the whole table before using it.
bool alloc_table16(uint16_t **table)
{
    return !*table && !(*table = static_cast<uint16_t *>(std::malloc(65536 * sizeof(uint16_t))));
}

// Tables of curve c for samples of the width; true when memory runs out.
bool prepare_curve_tables(curve_tables *t, const area_curve_settings *c, bool sixteen, curve_job *job)
{
    // The settings store R, G, B while pixels are stored B, G, R. Table 0 therefore takes its
    // colour from index 2.
    const int channel_of_bgr[3] = {2, 1, 0};
    // Both colours have to be white for the balance to be skipped. A coloured swatch on either
    // side already changes the ratio.
    job->balanced = !brightness_curve_is_white(c->add) || !brightness_curve_is_white(c->remove);
    job->saturated = c->saturation != 0;
    job->colorspace = c->colorspace;
    if (!sixteen)
    {
        // Puts a known level in each entry before the curve is worked in, since the array may
        // still hold the previous curve.
        fill_identity(t->curve8, 255);
        compute_curve_lut8(&c->curve, t->curve8);
        for (int j = 0; j < 3; j++)
            fill_balance8(t->balance8[j], c->add[channel_of_bgr[j]], c->remove[channel_of_bgr[j]]);
        fill_saturation(t->saturation8, 255, c->saturation);
        job->curve = t->curve8;
        for (int j = 0; j < 3; j++)
            job->balance[j] = t->balance8[j];
        job->saturation = t->saturation8;
        return false;
    }
    // The chain stops at the first failure. Tables made up to then stay in t, where the next
    // attempt reuses them or free_curve_tables releases them.
    if (alloc_table16(&t->curve16) || alloc_table16(&t->saturation16) || alloc_table16(&t->balance16[0]) ||
        alloc_table16(&t->balance16[1]) || alloc_table16(&t->balance16[2]))
        return true;
    // As in the 8-bit branch, the identity goes in first; here it also gives freshly allocated
    // memory its first contents.
    fill_identity(t->curve16, 65535);
    compute_curve_lut16(&c->curve, t->curve16, false);
    for (int j = 0; j < 3; j++)
        fill_balance16(t->balance16[j], c->add[channel_of_bgr[j]], c->remove[channel_of_bgr[j]]);
    fill_saturation(t->saturation16, 65535, c->saturation);
    job->curve = t->curve16;
    for (int j = 0; j < 3; j++)
        job->balance[j] = t->balance16[j];
    job->saturation = t->saturation16;
    return false;
}

// Setting the pointers to null makes a second call harmless and lets alloc_table16 build the
// tables anew afterwards.
void free_curve_tables(curve_tables *t)
{
    std::free(t->curve16);
    std::free(t->saturation16);
    for (uint16_t *table : t->balance16)
        std::free(table);
    t->curve16 = t->saturation16 = nullptr;
    t->balance16[0] = t->balance16[1] = t->balance16[2] = nullptr;
}

// The detail layer: source - base about the middle value, clamped.
template<typename T>
void fill_detail(const pixel_buffer *source, const pixel_buffer *base, pixel_buffer *detail, int middle, int max)
{
    // Samples per row: one per pixel for gray, three for colour. Base and detail must have the
    // same type and size as the source.
    const int32_t samples =
        source->width * (source->type == pixel_type_gray8 || source->type == pixel_type_gray16 ? 1 : 3);
    for (int32_t y = 0; y < source->height; y++)
    {
        const auto *s = reinterpret_cast<const T *>(source->rows[y]);
        const auto *b = reinterpret_cast<const T *>(base->rows[y]);
        auto *d = reinterpret_cast<T *>(detail->rows[y]);
        for (int32_t i = 0; i < samples; i++)
        {
            // Stores a signed difference in an unsigned sample. A source of 140 over a base of 120
            // is kept as 148, which curve_band reads back as +20. In 8 bits the range is -128 to
            // +127, so a source of 255 over a base of 0 is held at +127.
            const int v = int(s[i]) - int(b[i]) + middle;
            d[i] = T(v < 0 ? 0 : v > max ? max : v);
        }
    }
}

// Returns true on failure. The base has to be finished first, as the detail is what remains of the
// source after the base is taken away.
bool make_layers(const pixel_buffer *source, const area_curve_settings *c, int method, pixel_buffer *base,
                 pixel_buffer *detail)
{
    // Below 1 the smoothing keeps every edge: the base is the source itself.
    if (c->threshold < 1 ? copy_pixel_buffer(source, base)
                         : compute_mean_image(source, base, c->radius, c->threshold, method))
        return true;
    // The buffer may hold leftovers, which is fine because fill_detail writes every sample of
    // every row.
    if (alloc_pixel_buffer_for_overwrite(detail, source->type, source->width, source->height, source->resolution))
        return true;
    // The middle values 128 and 32768 have to equal the ones curve_band subtracts, or a flat
    // detail layer would shift the brightness of the whole picture.
    if (source->type == pixel_type_gray16 || source->type == pixel_type_rgb48)
        fill_detail<uint16_t>(source, base, detail, 32768, 65535);
    else
        fill_detail<uint8_t>(source, base, detail, 128, 255);
    return false;
}

// ---- row kernel ------------------------------------------------------------------------------

inline void brightness_curve_set_hsl_lightness(int *r, int *g, int *b, int lightness, const uint8_t *)
{
    // The unnamed last parameter carries no data for the function; its pointer type alone selects
    // the 8-bit or 16-bit version for the templates below.
    set_rgb8_hsl_lightness(r, g, b, lightness);
}
inline void brightness_curve_set_hsl_lightness(int *r, int *g, int *b, int lightness, const uint16_t *)
{
    set_rgb16_hsl_lightness(r, g, b, lightness);
}
// Here the table's own type makes the choice, so curve_pixel can call one name for both sample
// widths. The HSL pair below works the same way.
inline void remap_hsv_saturation(int *r, int *g, int *b, const uint8_t *table)
{
    remap_rgb8_hsv_saturation(r, g, b, table);
}
inline void remap_hsv_saturation(int *r, int *g, int *b, const uint16_t *table)
{
    remap_rgb16_hsv_saturation(r, g, b, table);
}
inline void remap_hsl_saturation(int *r, int *g, int *b, const uint8_t *table)
{
    remap_rgb8_hsl_saturation(r, g, b, table);
}
inline void remap_hsl_saturation(int *r, int *g, int *b, const uint16_t *table)
{
    remap_rgb16_hsl_saturation(r, g, b, table);
}

// One colour pixel in a fixed order: balance, then curve, then saturation. The order matters
// because the curve is looked up with the balanced level, and the saturation works on the colour
// the curve has produced.
template<typename T, int32_t colorspace>
inline void curve_pixel(const T *in, T *out, const curve_job *job)
{
    const T *curve = static_cast<const T *>(job->curve);
    const T *saturation = static_cast<const T *>(job->saturation);
    // Samples lie in the order B, G, R. They are widened to int because the helpers take int
    // pointers and the sum for the lightness would not fit a sample.
    int b = in[0], g = in[1], r = in[2];
    if (job->balanced)
    {
        b = static_cast<const T *>(job->balance[0])[b];
        g = static_cast<const T *>(job->balance[1])[g];
        r = static_cast<const T *>(job->balance[2])[r];
    }
    // The HSV value. It is taken after the balance, since the balance can change which channel is
    // the largest.
    const int high = r > g ? (r > b ? r : b) : (g > b ? g : b);
    if constexpr (colorspace == curve_hsl)
    {
        // Lightness is the mean of the smallest and largest sample, rounded down: 50 and 201 give
        // 251 / 2 = 125, and curve[125] becomes the new lightness.
        const int low = r < g ? (r < b ? r : b) : (g < b ? g : b);
        brightness_curve_set_hsl_lightness(&r, &g, &b, curve[(low + high) / 2], curve);
        if (job->saturated)
            remap_hsl_saturation(&r, &g, &b, saturation);
    }
    else
    {
        // HSV looks up one level, that of the largest sample, and passes it on to rescale the
        // pixel. RGB looks up each channel by itself, so it can shift the hue where the curve
        // bends.
        if constexpr (colorspace == curve_hsv)
            rescale_rgb_level(&r, &g, &b, high, curve[high]);
        else
            r = curve[r], g = curve[g], b = curve[b];
        // RGB mode has no saturation of its own and shares the HSV remap.
        if (job->saturated)
            remap_hsv_saturation(&r, &g, &b, saturation);
    }
    out[0] = T(b);
    out[1] = T(g);
    out[2] = T(r);
}

// Computes rows first to last, both included, and returns non-zero as soon as the progress step
// asks to stop. The template arguments settle width, channels and colour space before the loops,
// so no pixel has to test them.
template<typename T, int channels, int32_t colorspace>
uint8_t curve_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                   int32_t last, const curve_job *job)
{
    const int32_t samples = channels * input->width;
    // The __restrict pointers promise the compiler that table, input and output do not overlap.
    // The output must therefore be a buffer of its own.
    const T *__restrict curve = static_cast<const T *>(job->curve);
    // Every sample through the one table: gray, or RGB with nothing else to do.
    const bool plain = channels == 1 || (colorspace == curve_rgb && !job->balanced && !job->saturated);
    // Must stay equal to the middle values that make_layers passes to fill_detail.
    constexpr int middle = sizeof(T) == 1 ? 128 : 32768;
    constexpr int max = sizeof(T) == 1 ? 255 : 65535;
    for (int32_t y = first; y <= last; y++)
    {
        const T *__restrict in = reinterpret_cast<const T *>(input->rows[y]);
        T *__restrict out = reinterpret_cast<T *>(output->rows[y]);
        // Records that the row is already done, so the scalar loop below does not run the same row
        // again.
        bool vector_rows = false;
        if constexpr (sizeof(T) == 1 && channels == 3)
            if (plain)
            {
                // 8-bit colour through the one table many pixels a step.
                const uint8_t *const same[3] = {curve, curve, curve};
                // The same table is given for all three channels. The surrounding compile-time
                // test keeps this 8-bit helper out of the 16-bit and gray versions, whose pointers
                // or row layout would not fit it.
                apply_rgb8_channel_tables(in, out, input->width, same);
                vector_rows = true;
            }
        // Gray counts as plain in all cases, so the branch that advances by three samples is
        // reached by colour rows alone.
        if (plain && !vector_rows)
            for (int32_t i = 0; i < samples; i++)
                out[i] = curve[in[i]];
        else if (!plain)
            for (int32_t i = 0; i < samples; i += 3)
                curve_pixel<T, colorspace>(in + i, out + i, job);
        // The input was the smoothed base in this case. The detail is added after the curve, so
        // the curve changes broad tones without flattening or steepening the fine structure.
        if (job->detail)
        {
            const auto *d = reinterpret_cast<const T *>(job->detail->rows[y]);
            for (int32_t i = 0; i < samples; i++)
            {
                // A stored 148 with a factor of 2 adds (148 - 128) * 2 = 40. The sum can leave the
                // sample range on either side and is clipped before it is stored.
                const int v = out[i] + round_to_int((int(d[i]) - middle) * job->detail_factor);
                out[i] = T(v < 0 ? 0 : v > max ? max : v);
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Turns the colour space setting into a template argument once per band. A value outside the known
// ones is computed as HSV.
template<typename T>
uint8_t curve_color_band(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                         int32_t last, const curve_job *job)
{
    switch (job->colorspace)
    {
    case curve_hsl: return curve_band<T, 3, curve_hsl>(progress, input, output, first, last, job);
    case curve_rgb: return curve_band<T, 3, curve_rgb>(progress, input, output, first, last, job);
    default: return curve_band<T, 3, curve_hsv>(progress, input, output, first, last, job);
    }
}

// The callback run_strips calls for a range of rows, with the curve_job passed through data. Gray
// is sent through the RGB version, whose single table look-up is all that one channel needs. An
// unknown type fails with 1.
uint8_t brightness_curve_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                              int32_t last, void *data)
{
    const auto *job = static_cast<const curve_job *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: return curve_band<uint8_t, 1, curve_rgb>(progress, input, output, first, last, job);
    case pixel_type_gray16: return curve_band<uint16_t, 1, curve_rgb>(progress, input, output, first, last, job);
    case pixel_type_rgb24: return curve_color_band<uint8_t>(progress, input, output, first, last, job);
    case pixel_type_rgb48: return curve_color_band<uint16_t>(progress, input, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

bool is_gray_or_color(const pixel_buffer *in)
{
    // A null input gives false, so callers need no separate test. Bilevel images are not accepted
    // here; the steps table has them promoted to gray beforehand.
    return in && (in->type == pixel_type_gray8 || in->type == pixel_type_rgb24 || in->type == pixel_type_gray16 ||
                  in->type == pixel_type_rgb48);
}

// The rows of the curve from source (the base layer when there is detail) into a new output.
uint8_t run_curve_rows(const pixel_buffer *source, const pixel_buffer *like, pixel_buffer *output, curve_job *job)
{
    // Every sample is written: the output may come from blocks freed lately.
    if (alloc_pixel_buffer_with_profile_for_overwrite(output, source->type, source->width, source->height,
                                                      source->resolution, like->profile, like->profile_size,
                                                      like->tags))
        return 1;
    // The source can be a smoothed base or an enlarged copy, which is why the colour profile and
    // tags were taken from like. The job is read by the strips and has to outlive this call.
    return run_strips(brightness_curve_rows, u"Brightness Curve", source, output, job, 1);
}

// The rows of the curve on source, through the layers when they are in use.
uint8_t curve_on_source(brightness_curve_state *state, const brightness_curve_settings *s, int k,
                        const pixel_buffer *source, const pixel_buffer *like, pixel_buffer *output, curve_job *job)
{
    // The job must already hold its tables; this step adds the detail layer to it when one is
    // wanted.
    const area_curve_settings *c = &s->curves[k];
    // The same condition as layers in compute_curve_result. The two have to be changed together,
    // or the shortcut there could skip work that is expected here.
    if (!(s->advanced && c->detail != 1.0 && c->radius >= 1))
        return run_curve_rows(source, like, output, job);
    // The layers are made from the source as given, so with antialias they have the enlarged size.
    if (make_layers(source, c, s->sharpen_method, &state->base, &state->detail))
        return 1;
    // Makes curve_band add the detail back. The pointer leads into state, so the layer is freed
    // only after the rows have run.
    job->detail = &state->detail;
    job->detail_factor = c->detail;
    const uint8_t result = run_curve_rows(&state->base, like, output, job);
    // Released whether the rows succeeded or not, which keeps two picture-sized buffers from
    // staying behind in the window's state.
    free_pixel_buffer(&state->base);
    free_pixel_buffer(&state->detail);
    return result;
}

// Curve k's full-strength result from in into output.
uint8_t compute_curve_result(brightness_curve_state *state, const brightness_curve_settings *s, int k,
                             const pixel_buffer *in, pixel_buffer *output)
{
    // Ignores the amount; the blending is left to the caller. Returns 0 on success.
    const area_curve_settings *c = &s->curves[k];
    const bool layers = s->advanced && c->detail != 1.0 && c->radius >= 1;
    const bool antialias = s->advanced && c->antialias;
    // With nothing to change, the input is copied and no table is built. Antialias rules the
    // shortcut out because scaling up and down again alters pixels even under an identity curve.
    if (is_identity_curve(&c->curve) && c->saturation == 0 && brightness_curve_is_white(c->add) &&
        brightness_curve_is_white(c->remove) && !layers &&
        !antialias)
        return copy_pixel_buffer(in, output) ? 1 : 0;
    const bool sixteen = in->type == pixel_type_gray16 || in->type == pixel_type_rgb48;
    // Starting from zero leaves detail null, which curve_on_source depends on when no layers are
    // used.
    curve_job job = {};
    // The same shared tables are filled for curve 0 and curve 1, so the rows of one must finish
    // before this is reached for the other.
    if (prepare_curve_tables(&state->tables, c, sixteen, &job))
        return report_error(u"Brightness Curve - out of memory"), 1;
    if (!antialias)
        return curve_on_source(state, s, k, in, in, output, &job);

    // Both are cleared before any step can fail, because the two calls at the end free them on
    // every path.
    pixel_buffer enlarged, processed;
    clear_pixel_buffer(&enlarged);
    clear_pixel_buffer(&processed);
    // Assumes failure until the curve has run, so a failed enlargement returns 1 without a branch
    // of its own.
    uint8_t result = 1;
    // Four times in each direction means sixteen times the pixels: 1000 by 800 becomes 4000 by
    // 3200. The smoothing radius is not scaled along with it.
    if (!resample_image(in, &enlarged, in->width * 4, in->height * 4, in->resolution, resample_bilinear, 0, false))
    {
        // The original input is still passed as like, so the profile and tags come from it and not
        // from the enlarged copy.
        result = curve_on_source(state, s, k, &enlarged, in, &processed, &job);
        // Given back before the reduction to lower the peak memory use. The call further down
        // covers the path where enlarging failed.
        free_pixel_buffer(&enlarged);
        if (!result &&
            resample_image(&processed, output, in->width, in->height, in->resolution, resample_bilinear, 0, false))
            result = 1;
    }
    free_pixel_buffer(&enlarged);
    free_pixel_buffer(&processed);
    return result;
}

// Without a mask, curve 0 is computed into the output and blended there with the input. With one,
// both curves are computed at full strength into buffers of the state and the mask mixes them into
// a new output.
uint8_t process_brightness_curve(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!is_gray_or_color(in))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const auto *s = static_cast<const brightness_curve_settings *>(run->settings);
    auto *state = static_cast<brightness_curve_state *>(run->state);
    // An amount that changes nothing ends here with a plain copy, before any table is prepared.
    if (is_amount_neutral(&s->amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // Null both when no second amount is set and when no mask image is found. Either way the
    // single-curve path is taken.
    const pixel_buffer *mask = s->amount.second_amount != -1 ? get_amount_mask_image(&s->amount) : nullptr;
    if (!mask)
    {
        // The output holds the full result and is blended in place.
        if (uint8_t failed = compute_curve_result(state, s, 0, in, run->output))
            return failed;
        // The input is still untouched at this point and supplies the original pixels for the
        // blend.
        return apply_amount(in, run->output, &s->amount) ? 1 : 0;
    }
    // The results are computed one after the other since both use the same tables and layer
    // buffers in state.
    uint8_t failed = compute_curve_result(state, s, 0, in, &state->results[0]);
    if (!failed)
        failed = compute_curve_result(state, s, 1, in, &state->results[1]);
    // The black-area result is passed ahead of the white-area one, so results[1] comes before
    // results[0]. The allocation stands first in the chain because the blend writes into it.
    if (!failed)
        failed = alloc_pixel_buffer_with_profile(run->output, in->type, in->width, in->height, in->resolution,
                                                 in->profile, in->profile_size, in->tags) ||
                 apply_amount_black_white(in, &state->results[1], &state->results[0], run->output, &s->amount);
    // Reached after a failure as well. A result that was not computed is still an empty buffer
    // from the zeroed state.
    free_pixel_buffer(&state->results[0]);
    free_pixel_buffer(&state->results[1]);
    return failed;
}

// A run that never got a state is accepted. The hue rows are freed here too, although only the
// window fills them.
void free_brightness_curve_state(transformation_run *run)
{
    auto *state = static_cast<brightness_curve_state *>(run->state);
    if (!state)
        return;
    free_curve_tables(&state->tables);
    free_pixel_buffer(&state->results[0]);
    free_pixel_buffer(&state->results[1]);
    free_pixel_buffer(&state->base);
    free_pixel_buffer(&state->detail);
    std::free(state->hue_rows);
    state->hue_rows = nullptr;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps brightness_curve_steps = {
    .command = u"brightness_curve",
    .title = u"Brightness Curve",
    .settings_version = 0,
    .amount_mode = amount_mode_range,
    .amount_enabled = 1,
    .settings_size = sizeof(brightness_curve_settings),
    .state_size = sizeof(brightness_curve_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_brightness_curve_defaults,
    .parse_keys = parse_brightness_curve_keys,
    .process = process_brightness_curve,
    .free_state = free_brightness_curve_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int brightness_curve_colorspace_list_id = 102;
constexpr int curve_id = 103;
constexpr int brightness_curve_saturation_slider_id = 105; // a slider's label is one id below it
constexpr int brightness_curve_add_swatch_id = 106;
constexpr int brightness_curve_remove_swatch_id = 107;
// The ids 104, 108, 110 and 112 belong to the slider labels, so a new control must not take them.
constexpr int radius_slider_id = 109;
constexpr int threshold_slider_id = 111;
constexpr int detail_slider_id = 113;
constexpr int antialias_box_id = 117;
constexpr int brightness_curve_histogram_bar_id = 118;
constexpr int which_curve_bar_id = 119;
// Menu commands share one number range with the controls, as both arrive as WM_COMMAND with the id
// in the low word. A new command needs a number that no control uses.
constexpr int advanced_mode_command = 114;
constexpr int reset_advanced_command = 115;
constexpr int bilateral_filter_command = 120;
constexpr int guided_filter_command = 121;
constexpr int curve_histogram_samples = 1000000;

brightness_curve_settings *brightness_curve_settings_of(transformation_window *w)
{
    return static_cast<brightness_curve_settings *>(w->run.settings);
}

// Can be null; the functions that lay out the window or draw histograms test for it first.
brightness_curve_state *brightness_curve_state_of(transformation_window *w)
{
    return static_cast<brightness_curve_state *>(w->run.state);
}

HWND brightness_curve_item(transformation_window *w, int id)
{
    return GetDlgItem(w->window, id);
}

// Points into the settings themselves, so writing through it changes the setting. Ask again after
// which_curve changes, as the old pointer stays with the other curve.
area_curve_settings *shown_curve(transformation_window *w)
{
    brightness_curve_settings *s = brightness_curve_settings_of(w);
    return &s->curves[s->which_curve == 1 ? 1 : 0];
}

// Decides whether the colour space, saturation and swatch controls are visible. No input counts as
// not colour.
bool brightness_curve_has_color_input(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

// The mask the two curves are blended by, as processing sees it.
bool has_area_mask(const brightness_curve_settings *s)
{
    // The same test as in process_brightness_curve, so the curve choice appears exactly when two
    // curves are computed.
    return s->amount.second_amount != -1 && get_amount_mask_image(&s->amount);
}

bool is_advanced(const transformation_window *w)
{
    return static_cast<const brightness_curve_settings *>(w->run.settings)->advanced != 0;
}

// The rows of the shown curve's keys: both curves show under the same controls.
template<size_t i>
constexpr setting_key area_control_keys[] = {
    with_control(named_key(brightness_curve_head_keys, i ? u"colorspace1" : u"colorspace"),
                 {.control = key_control::popup, .control_id = brightness_curve_colorspace_list_id,
                  .label = u"Color Space:\0HSV\0HSL\0RGB\0\u0001", .shown = brightness_curve_has_color_input}),
    with_control(named_key(area_curve_keys<i>, i ? u"saturation1" : u"saturation"),
                 {.control = key_control::slider, .control_id = brightness_curve_saturation_slider_id,
                  .label = u"Saturation: %2zf%%", .widest = u"Saturation: -99.99%",
                  .to_slider = curve_saturation_to_slider, .from_slider = curve_saturation_from_slider,
                  .shown = brightness_curve_has_color_input,
                  .label_value = [](double v) { return v * 100; }}),
    with_control(named_key(area_curve_keys<i>, i ? u"radius1" : u"radius"),
                 {.control = key_control::slider, .control_id = radius_slider_id, .label = u"Radius: %d",
                  .widest = u"Radius: 40", .to_slider = [](double v) { return curve_radius_to_slider(int(v)); },
                  .from_slider = [](int p) { return double(curve_radius_from_slider(p)); }, .shown = is_advanced}),
    with_control(named_key(area_curve_keys<i>, i ? u"threshold1" : u"threshold"),
                 {.control = key_control::slider, .control_id = threshold_slider_id, .label = u"Threshold: %2zf%%",
                  .widest = u"Threshold: 39.22%",
                  .to_slider = [](double v) { return curve_threshold_to_slider(int(v)); },
                  .from_slider = [](int p) { return double(curve_threshold_from_slider(p)); }, .shown = is_advanced,
                  .label_value = [](double v) { return v * 100 / 255; }}),
    with_control(named_key(area_curve_keys<i>, i ? u"detail1" : u"detail"),
                 {.control = key_control::slider, .control_id = detail_slider_id, .label = u"Detail: %2zf",
                  .widest = u"Detail: 4.00", .to_slider = curve_detail_to_slider,
                  .from_slider = curve_detail_from_slider, .shown = is_advanced}),
    with_control(named_key(area_curve_keys<i>, i ? u"antialias1" : u"antialias"), {.control = key_control::check, .control_id = antialias_box_id,
                                         .label = u"Antialias", .shown = is_advanced}),
};

// The key tables are template arguments and which_curve is known only while running, so the choice
// is between two compiled versions. take_curve_row_message has to choose by the same rule, or a
// moved slider would write into the curve that is not shown.
void show_curve_rows(transformation_window *w)
{
    brightness_curve_settings_of(w)->which_curve == 1 ? show_schema_controls<area_control_keys<1>>(w)
                                     : show_schema_controls<area_control_keys<0>>(w);
}

bool take_curve_row_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    return brightness_curve_settings_of(w)->which_curve == 1
               ? take_schema_message<area_control_keys<1>>(w, message, wparam, lparam)
               : take_schema_message<area_control_keys<0>>(w, message, wparam, lparam);
}

// The histograms under the shown curve, weighted towards its mask area when asked.
void show_curve_histograms(transformation_window *w)
{
    const brightness_curve_settings *s = brightness_curve_settings_of(w);
    brightness_curve_state *state = brightness_curve_state_of(w);
    const pixel_buffer *in = w->run.working_input;
    HWND curve = brightness_curve_item(w, curve_id);
    if (!state || !curve || !in || !has_pixels(in))
        return;
    // Clears all three sets, so channels counted for RGB do not linger after a switch to a mode
    // that uses one set.
    for (histogram_bins &b : state->bins)
        b = {};
    // Curve 0's weight grows with the mask value, curve 1's towards black.
    amount_settings weights = s->amount;
    // In this copy, amount is the weight where the mask is black and second_amount the weight
    // where it is white. Curve 0 gets 0 and full, curve 1 full and 0. The user's own amounts stay
    // untouched.
    weights.amount = s->which_curve == 1 ? amount_full : 0;
    weights.second_amount = s->which_curve == 1 ? 0 : amount_full;
    // Null selects the unmasked function in each of the branches below.
    const amount_settings *m = s->mask_histogram && has_area_mask(s) ? &weights : nullptr;
    constexpr int n = curve_histogram_samples;
    histogram_bins *b = state->bins;
    if (!brightness_curve_has_color_input(w))
    {
        m ? compute_gray_histogram_masked(in, m, &b[0], n, true) : compute_gray_histogram(in, &b[0], n, true);
        // The control's kind and its histograms are set as a pair, because each branch hands over
        // a different number of them.
        set_curve_control_kind(curve, 1);
        set_curve_control_histograms(curve, &b[0], nullptr, nullptr, nullptr);
        return;
    }
    const int32_t space = shown_curve(w)->colorspace;
    if (space == curve_rgb)
    {
        m ? compute_rgb_histograms_masked(in, m, &b[0], &b[1], &b[2], n, false)
          : compute_rgb_histograms(in, &b[0], &b[1], &b[2], n, false);
        set_curve_control_kind(curve, 5);
        set_curve_control_histograms(curve, &b[0], &b[1], &b[2], nullptr);
        return;
    }
    // A failed allocation is tolerated: the pointer stays null, the hue table is skipped, and the
    // level histogram is still shown.
    if (!state->hue_rows)
        state->hue_rows = static_cast<color_histogram_row *>(std::calloc(256, sizeof(color_histogram_row)));
    // Needed on later calls, when the rows still hold the counts of the previous histogram.
    if (state->hue_rows)
        std::memset(static_cast<void *>(state->hue_rows), 0, 256 * sizeof(color_histogram_row));
    if (space == curve_hsl)
    {
        m ? compute_lightness_histogram_masked(in, m, &b[0], n, false)
          : compute_lightness_histogram(in, &b[0], n, false);
        if (state->hue_rows)
            m ? compute_hsl_lightness_hue_table_masked(in, m, state->hue_rows, n)
              : compute_hsl_lightness_hue_table(in, state->hue_rows, n);
    }
    else
    {
        m ? compute_value_histogram_masked(in, m, &b[0], n, false) : compute_value_histogram(in, &b[0], n, false);
        if (state->hue_rows)
            m ? compute_hsv_value_hue_table_masked(in, m, state->hue_rows, n)
              : compute_hsv_value_hue_table(in, state->hue_rows, n);
    }
    set_curve_control_kind(curve, space == curve_hsl ? 2 : 1);
    set_curve_control_histograms(curve, &b[0], nullptr, nullptr, state->hue_rows);
}

// What follows the mask: the curve choice (only with a mask) and the black-area strength
// (only while curve 1 does something).
void show_mask_choice(transformation_window *w)
{
    // Has to run before shown_curve is asked, because it may change which curve is shown.
    brightness_curve_settings *s = brightness_curve_settings_of(w);
    const bool mask = has_area_mask(s);
    // Without a mask curve 1 takes no part in the result and its selector is hidden, so the
    // controls go back to curve 0.
    if (!mask)
        s->which_curve = 0;
    HWND bar = brightness_curve_item(w, which_curve_bar_id);
    select_image_bar_button(bar, s->which_curve == 1 ? 1 : 0);
    ShowWindow(bar, mask ? SW_SHOW : SW_HIDE);
    if (w->amount)
        disable_amount_slider(w->amount, is_identity_curve(&s->curves[1].curve));
}

// The rows below the curve control keep their distance from the bottom; the curve control
// takes the height and width the window has beyond its opening size.
void place_brightness_curve_rows(transformation_window *w, int client_width, int client_height)
{
    const brightness_curve_state *state = brightness_curve_state_of(w);
    // Sizes can arrive before the controls are built, when there is no layout to work from yet.
    if (!state || !state->curve_height)
        return;
    const int spacing = w->font.spacing;
    const int bottom = brightness_curve_settings_of(w)->advanced ? state->advanced_bottom : state->color_bottom;
    // If the mode's rows need 500 and the client area is 620 high, the curve control grows by 120.
    // A window below the needed height gives 0, so the control never gets smaller than at the
    // opening.
    const int extra = client_height > bottom ? client_height - bottom : 0;
    const int width = client_width - 2 * spacing > 1 ? client_width - 2 * spacing : 1;
    SetWindowPos(brightness_curve_item(w, curve_id), nullptr, 0, 0, width, state->curve_height + extra,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const int below = state->curve_top + state->curve_height + extra;
    for (int i = 0; i < state->row_count; i++)
    {
        HWND row = brightness_curve_item(w, state->row_ids[i]);
        // GetWindowRect answers in screen coordinates. The left edge is converted to client
        // coordinates and reused, since rows move vertically here.
        RECT r{};
        GetWindowRect(row, &r);
        POINT at{r.left, r.top};
        ScreenToClient(w->window, &at);
        const int id = state->row_ids[i];
        // Sliders and their labels (one id below) take the width.
        bool slider = false;
        // Labels are matched through the id one below their slider, which is how both are
        // numbered.
        for (int each :
             {brightness_curve_saturation_slider_id, radius_slider_id, threshold_slider_id, detail_slider_id})
            slider |= id == each || id == each - 1;
        SetWindowPos(row, nullptr, at.x, below + state->row_offsets[i], slider ? width : 0, r.bottom - r.top,
                     (slider ? 0 : SWP_NOSIZE) | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// The opening width and the height of the current mode; the window back on its monitor.
void fit_brightness_curve_window(transformation_window *w)
{
    const brightness_curve_state *state = brightness_curve_state_of(w);
    // The opening width is not known until the window has been set up, so an early call does
    // nothing.
    if (!state || !w->min_width)
        return;
    RECT outer{}, client{};
    GetWindowRect(w->window, &outer);
    GetClientRect(w->window, &client);
    // Title bar and borders together. The stored bottoms are client heights, while SetWindowPos
    // wants the outer height.
    const int frame = (outer.bottom - outer.top) - (client.bottom - client.top);
    const int height = (brightness_curve_settings_of(w)->advanced ? state->advanced_bottom : state->color_bottom) +
        frame;
    // Set before the resize, so the minimum already belongs to the new mode while the size
    // messages are handled.
    w->min_height = height;
    int x = outer.left, y = outer.top;
    if (window_hooks.fit_popup_on_monitor)
        window_hooks.fit_popup_on_monitor(w->window, w->min_width, height, &x, &y);
    // A change of size sends WM_SIZE during this call, which leads through the window message
    // handler to place_brightness_curve_rows.
    SetWindowPos(w->window, nullptr, x, y, w->min_width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void refresh_brightness_curve_controls(transformation_window *w);

// One row below the curve control, remembered so that it can follow the window's height.
void remember_row(brightness_curve_state *state, int id, int y, int below)
{
    // A row beyond the sixteenth is silently not remembered and would then stay put when the
    // window is resized. Enlarge both arrays when adding that many.
    if (state->row_count < int(sizeof state->row_ids / sizeof state->row_ids[0]))
    {
        state->row_ids[state->row_count] = id;
        state->row_offsets[state->row_count++] = y - below;
    }
}

// A key's row below the curve control, its label and slider remembered each.
void add_curve_row(transformation_window *w, int x, int *y, int *width, const setting_key &key, int below)
{
    // The positions are noted before add_key_row, because that call moves y on to the next row.
    brightness_curve_state *state = brightness_curve_state_of(w);
    if (key.control == key_control::slider)
    {
        remember_row(state, slider_label_id(key), *y, below);
        // Repeats the layout of a slider row, with the label on top and the slider one text line
        // and one gap below it. It has to agree with where add_key_row puts them.
        remember_row(state, key.control_id, *y + w->font.text_height + w->font.spacing, below);
    }
    else
        remember_row(state, key.control_id, *y, below);
    add_key_row(w, x, y, width, key);
}

// Builds the rows from top to bottom, noting positions on the way, then evens out the widths and
// fills in the values through a refresh. The height it returns is that of the current mode, though
// the controls of both modes are created.
int create_brightness_curve_controls(transformation_window *w, int x, int y, int *width)
{
    brightness_curve_state *state = brightness_curve_state_of(w);
    const brightness_curve_settings *s = brightness_curve_settings_of(w);
    const area_curve_settings *c = shown_curve(w);
    const int top = y, spacing = w->font.spacing, button = w->font.button_size;
    *width = 0;
    // Starts the list over, so that building the controls again does not append to old entries.
    state->row_count = 0;
    const char16_t *const histogram_bitmap[] = {u"Histogram.bmp"};
    const char16_t *const histogram_tip[] = {u"Base Histogram on Masked Area Only"};
    create_image_bar(x, y, image_bar_toggle, button, 1, 1, histogram_bitmap, histogram_tip, w->window,
                     brightness_curve_histogram_bar_id);
    const char16_t *const curve_bitmaps[] = {u"Masked Curve.bmp", u"Unmasked Curve.bmp"};
    const char16_t *const curve_tips[] = {u"Curve for areas where mask is white",
                                          u"Curve for areas where mask is black"};
    create_image_bar(x + button + spacing, y, image_bar_radio, button, 2, 1, curve_bitmaps, curve_tips, w->window,
                     which_curve_bar_id);
    y += button + spacing;

    const int panel = get_ui_panel_width(&w->font);
    state->curve_top = y;
    state->curve_height = panel;
    HWND curve = create_curve_control(x, y, panel, panel, w->window, curve_id, 1, nullptr, nullptr, nullptr, nullptr,
                                      true, nullptr, nullptr);
    set_curve_in_control(curve, &c->curve);
    y += panel + spacing;
    const int below = y;

    // The tables of both curves use the same control ids, so one set of controls is enough. The
    // refresh at the end loads the values of whichever curve is shown.
    const auto &rows = area_control_keys<0>;
    // Rows are picked by position in area_control_keys: 0 is the colour space, 1 the saturation, 2
    // to 5 the advanced ones. Reordering that table changes what appears where.
    add_curve_row(w, x, &y, width, rows[0], below);
    add_curve_row(w, x, &y, width, rows[1], below);
    remember_row(state, brightness_curve_remove_swatch_id, y, below);
    remember_row(state, brightness_curve_add_swatch_id, y, below);
    HWND remove = create_color_swatch(x, y, w->window, u"Color Balance Remove:", u"Remove Color", c->remove[0],
                                      c->remove[1], c->remove[2], brightness_curve_remove_swatch_id, 1, 0);
    RECT r{}, a{};
    // The Add swatch goes to the right of this one, and the width is known only after the control
    // exists.
    GetWindowRect(remove, &r);
    HWND add = create_color_swatch(x + (r.right - r.left) + spacing, y, w->window, u"Add:", u"Add Color", c->add[0],
                                   c->add[1], c->add[2], brightness_curve_add_swatch_id, 1, 0);
    GetWindowRect(add, &a);
    if ((r.right - r.left) + spacing + (a.right - a.left) > *width)
        *width = (r.right - r.left) + spacing + (a.right - a.left);
    y += (r.bottom - r.top) + spacing;
    // The client height without the advanced rows ends here, so anything belonging to the basic
    // mode has to be placed above this line.
    state->color_bottom = y;

    // The advanced rows are created even when the mode is off, so switching it on needs showing
    // and resizing but no new controls.
    for (int i = 2; i < 6; i++)
        add_curve_row(w, x, &y, width, rows[i], below);
    state->advanced_bottom = y;

    // The curve control spans the rows' width, and they span its.
    if (panel > *width)
        *width = panel;
    SetWindowPos(curve, nullptr, 0, 0, *width, panel, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The sliders were made before the final width was known, so they are stretched now that it
    // is.
    for (int id : {brightness_curve_saturation_slider_id, radius_slider_id, threshold_slider_id, detail_slider_id})
    {
        HWND slider = brightness_curve_item(w, id);
        RECT sr{};
        GetWindowRect(slider, &sr);
        SetWindowPos(slider, nullptr, 0, 0, *width, sr.bottom - sr.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    refresh_brightness_curve_controls(w);
    // The window opens without the advanced rows unless the mode is on.
    return (s->advanced ? state->advanced_bottom : state->color_bottom) - top - spacing;
}

// The shown curve's settings into the controls.
void show_curve_settings(transformation_window *w)
{
    const brightness_curve_settings *s = brightness_curve_settings_of(w);
    // Comes first because it can reset which_curve; the pointer fetched next would otherwise lead
    // to a curve that is no longer shown.
    show_mask_choice(w);
    const area_curve_settings *c = shown_curve(w);
    const bool color = brightness_curve_has_color_input(w);
    set_image_bar_button_down(brightness_curve_item(w, brightness_curve_histogram_bar_id), 0, s->mask_histogram != 0);
    set_curve_in_control(brightness_curve_item(w, curve_id), &c->curve);
    show_curve_rows(w);
    set_color_swatch_rgb_ex(brightness_curve_item(w, brightness_curve_remove_swatch_id), c->remove[0], c->remove[1],
                            c->remove[2], false);
    set_color_swatch_rgb_ex(brightness_curve_item(w, brightness_curve_add_swatch_id), c->add[0], c->add[1], c->add[2],
                            false);
    // The swatches are not in the key tables, so show_curve_rows does not hide them for gray input
    // and it is done here.
    for (int id : {brightness_curve_remove_swatch_id, brightness_curve_add_swatch_id})
        ShowWindow(brightness_curve_item(w, id), color ? SW_SHOW : SW_HIDE);
    show_curve_histograms(w);
}

void refresh_brightness_curve_controls(transformation_window *w)
{
    // The contents come first because they decide which rows are visible; the window is then sized
    // for the current mode.
    show_curve_settings(w);
    fit_brightness_curve_window(w);
}

// Returns true when the command was handled here. Unknown ids give false and are left to the
// caller.
bool brightness_curve_command(transformation_window *w, int id)
{
    brightness_curve_settings *s = brightness_curve_settings_of(w);
    switch (id)
    {
    case advanced_mode_command: s->advanced = !s->advanced; break;
    // The filter choice appears nowhere but in the menu, which reads it when it is built, so no
    // control needs a refresh.
    case bilateral_filter_command: s->sharpen_method = 0; return true;
    case guided_filter_command: s->sharpen_method = 1; return true;
    // Resets both curves, not just the shown one. The mode itself, the curves, the colours and the
    // saturation stay as they are.
    case reset_advanced_command:
        reset_advanced_settings(&s->curves[0]);
        reset_advanced_settings(&s->curves[1]);
        break;
    default: return false;
    }
    refresh_brightness_curve_controls(w);
    return true;
}

// The return value tells the caller whether a setting of the output changed. Changes to the
// display alone therefore return false even though they were dealt with here.
bool brightness_curve_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    brightness_curve_settings *s = brightness_curve_settings_of(w);
    area_curve_settings *c = shown_curve(w);
    // The key-driven rows get the message first; what they do not take falls through to the curve,
    // the swatches and the button bars.
    if (take_curve_row_message(w, message, wparam, lparam))
    {
        // The histograms follow the colour space.
        if (message == popup_list_changed_message)
            show_curve_histograms(w);
        return true;
    }
    switch (message)
    {
    case control_clicked_message:
    {
        // The curve control probes the image again.
        HWND curve = brightness_curve_item(w, curve_id);
        // Skipped when the curve control owns the probe already, so repeated clicks do not
        // activate it again.
        if (curve && !is_probe_owner(curve))
            SendMessageW(curve, activate_control_message, 0, (LPARAM)w->run.working_input);
        return false;
    }
    case WM_COMMAND: return brightness_curve_command(w, LOWORD(wparam));
    case curve_changed_message:
        if (int(wparam) != curve_id)
            return false;
        get_curve_from_control(brightness_curve_item(w, curve_id), &c->curve);
        // Editing curve 1 can make it an identity or stop it from being one, and the strength
        // slider for the black areas follows that.
        show_mask_choice(w);
        return true;
    case color_changed_message:
    {
        // Both swatches send the same message, so the id selects the colour to write. A swatch
        // with another id leaves the pointer null and is ignored.
        int32_t *rgb = int(wparam) == brightness_curve_remove_swatch_id ? c->remove : int(wparam) ==
            brightness_curve_add_swatch_id ? c->add : nullptr;
        if (!rgb)
            return false;
        // The colour arrives packed with red in the lowest byte: 0x0000ff is stored as 255, 0, 0.
        rgb[0] = int32_t(lparam & 255);
        rgb[1] = int32_t((lparam >> 8) & 255);
        rgb[2] = int32_t((lparam >> 16) & 255);
        return true;
    }
    case image_bar_click_message:
        if (lparam < 0)
            return false;
        if (int(wparam) == brightness_curve_histogram_bar_id)
        {
            // Only what the curve control shows changes, not the output.
            s->mask_histogram = is_image_bar_button_down(brightness_curve_item(w, brightness_curve_histogram_bar_id),
                                                         0) ? 1 : 0;
            show_curve_histograms(w);
            return false;
        }
        if (int(wparam) == which_curve_bar_id)
        {
            const int32_t which = get_image_bar_first_down(brightness_curve_item(w, which_curve_bar_id)) == 1 ? 1 : 0;
            // Clicking the button that is already down changes nothing, so the refresh and its
            // window resize are skipped.
            if (which == s->which_curve)
                return false;
            s->which_curve = which;
            refresh_brightness_curve_controls(w);
            // Choosing a curve does not alter the output, so false is returned below, yet
            // which_curve is one of the saved keys. The settings are therefore written out here.
            serialize_transformation(w);
        }
        return false;
    default: return false;
    }
}

// Sees the amount before the common window takes it, and the window's new size.
bool brightness_curve_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *)
{
    // The new amount is copied into the settings first, since the curve selector and the masked
    // histograms depend on whether it has a mask. Returning false afterwards lets the common
    // window handle the same message as usual.
    if (message == amount_changed_message && wparam == amount_control_id && w->amount)
    {
        get_amount_control_settings(w->amount, &brightness_curve_settings_of(w)->amount);
        show_curve_settings(w);
    }
    else if (message == WM_SIZE && wparam != SIZE_MINIMIZED)
        place_brightness_curve_rows(w, int(LOWORD(lparam)), int(HIWORD(lparam)));
    return false;
}

// The check marks are taken from the settings each time the menu is built, which is why the
// commands do not have to update them.
void extend_brightness_curve_menu(transformation_window *w, HMENU menu)
{
    const brightness_curve_settings *s = brightness_curve_settings_of(w);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, s->advanced ? MF_CHECKED : 0, advanced_mode_command, u"Advanced Mode");
    AppendMenuW(menu, s->sharpen_method == 0 ? MF_CHECKED : 0, bilateral_filter_command, u"Use Bilateral Filter");
    AppendMenuW(menu, s->sharpen_method == 1 ? MF_CHECKED : 0, guided_filter_command, u"Use Guided Filter");
    AppendMenuW(menu, 0, reset_advanced_command, u"Reset Advanced Mode Settings");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
}

// Writing the settings goes through the general schema functions, but the controls are handled by
// hand because two curves share one set of them and the curve control takes up the spare height.
const transformation_window_steps brightness_curve_window = {
    .steps = &brightness_curve_steps,
    .class_name = u"bcurve",
    .settings_extension = u".brightness curve",
    .earlier_extension = u".bcurve",
    .help_topic = 680,
    .mask_count = 1,
    .ends_with_blank = 1,
    .write_keys = write_schema_keys<brightness_curve_keys>,
    .create_controls = create_brightness_curve_controls,
    .refresh_controls = refresh_brightness_curve_controls,
    .extend_settings_menu = extend_brightness_curve_menu,
    .control_message = brightness_curve_control_message,
    .window_message = brightness_curve_window_message,
};

} // namespace

// ---- entries ---------------------------------------------------------------------------------

double curve_saturation_from_slider(int value)
{
    // The slider's middle, 5004, is neutral; 0 gives -1 and 10008 gives +1.
    return (value - 5004) / 5004.0;
}

int curve_saturation_to_slider(double saturation)
{
    // Inverse of the conversion above: a saturation of 0.5 goes to position 7506.
    return round_to_int(saturation * 5004 + 5004);
}

int curve_radius_from_slider(int value)
{
    // Rounds to the nearest radius, which makes up for the truncation in curve_radius_to_slider
    // when a value goes to the slider and back.
    return round_to_int(value * 40.0 / slider_scale);
}

int curve_radius_to_slider(int radius)
{
    return radius * slider_scale / 40;
}

int curve_threshold_from_slider(int value)
{
    return value * 255 / slider_scale;
}

int curve_threshold_to_slider(int threshold)
{
    return threshold * slider_scale / 255;
}

double curve_detail_from_slider(int value)
{
    // The square spends more of the slider on small strengths: half way gives 4 * 0.25 = 1.0, the
    // neutral detail, and the far end gives 4.
    const double u = double(value) / slider_scale;
    return 4 * u * u;
}

int curve_detail_to_slider(double detail)
{
    // Undoes the square, and treats negative strengths as 0 to keep the root defined. The two
    // conversions are inverses only as long as 5004 is half of slider_scale.
    return round_to_int(std::sqrt(detail > 0 ? detail : 0) * 5004);
}

// Applies a curve without a window or a transformation run, at full strength and without a mask.
// Returns true on failure, including a null input or one that is neither gray nor colour.
bool apply_brightness_curve(const pixel_buffer *input, pixel_buffer *output, int colorspace, const curve_record *curve)
{
    if (!is_gray_or_color(input))
        return true;
    brightness_curve_settings s = {};
    // The defaults give white swatches, neutral saturation and the advanced mode off, so the curve
    // passed in is the only thing that acts.
    set_brightness_curve_defaults(&s);
    s.curves[0].curve = *curve;
    s.curves[0].colorspace = colorspace;
    brightness_curve_state state = {};
    const bool failed = compute_curve_result(&state, &s, 0, input, output) != 0;
    // With the advanced mode off no layers are made, so the 16-bit tables are the only memory the
    // local state can own.
    free_curve_tables(&state.tables);
    return failed;
}

TRANSFORMATION_DESCRIPTOR(brightness_curve) = describe<brightness_curve_window>(menu_brightness_curve);
