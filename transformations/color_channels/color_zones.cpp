// Color Zones: up to three zones of an image, each chosen by a soft brightness range and (on
// colour images) a soft hue range, limited by its amount and amount mask and optionally
// blurred, and adjusted by its own colour balance, brightness curve and saturation.  The
// adjusted images are blended back by their masks.  Previews of 16-bit images run at 8 bits;
// OK, Apply and replays at full depth.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "controls/amount_control.h"
#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/curve_editor.h"
#include "controls/curve_painting.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/range_slider.h"
#include "controls/range_weight.h"
#include "controls/slider.h"
#include "display/histogram.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/blur_engine.h"
#include "image/color_models.h"
#include "image/output_buffers.h"
#include "image/pixel_convert.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "image/image_tree.h"
#include "image/tree_hooks.h"
#include "image/tree_messages.h"
#include "controls/button_row.h"
#include "masks/mask_brush.h"
#include "platform/win/win.h"
#include "transformations/color_channels/color_zones.h"
#include "transformations/color_channels/zone_luts.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/tone_tables.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

// ---- settings text ---------------------------------------------------------------------------

namespace
{

// Byte offset of one field of one zone, counted from the start of color_zones_settings, so that a
// flat key table can reach into the nested records. zone counts from 0: for zone 2 the result is
// the start of zones, plus two whole records, plus the field. It has to stay constexpr because the
// key tables below are constant expressions.
constexpr size_t zone_offset(int zone, size_t field)
{
    return offsetof(color_zones_settings, zones) + size_t(zone) * sizeof(color_zone_settings) + field;
}

// Builds the key of an integer field. The kind is left at the default of setting_key; the curve
// and colour keys in ZONE_KEYS name theirs. The limits and the default are widened to double
// because that is how the key holds them.
constexpr setting_key zone_int_key(const char16_t *name, int zone, size_t field, int min, int max, int fallback)
{
    return {.name = name, .offset = zone_offset(zone, field), .min = double(min), .max = double(max),
            .fallback = double(fallback)};
}

#define ZONE_FIELD(name) offsetof(color_zone_settings, name)
// n is the zone's number as written in the text, counted from 1, while the offsets take n - 1. The
// # operator makes a string of it that joins the literal before it, so ZONE_KEYS(2, 0) yields
// enable2, curve2 and so on. A zone field without a line here is neither saved nor read back, and
// one with a line needs the same default in reset_color_zone.
#define ZONE_KEYS(n, enabled)                                                                                          \
    {                                                                                                                  \
        zone_int_key(u"enable" #n, n - 1, ZONE_FIELD(enable), 0, 1, enabled),                                          \
            {.name = u"curve" #n, .kind = key_kind::curve, .offset = zone_offset(n - 1, ZONE_FIELD(curve))},           \
            zone_int_key(u"saturation" #n, n - 1, ZONE_FIELD(saturation), -255, 255, 0),                               \
            zone_int_key(u"hsl" #n, n - 1, ZONE_FIELD(hsl), 0, 1, 0),                                                  \
            {.name = u"remove" #n, .kind = key_kind::color, .offset = zone_offset(n - 1, ZONE_FIELD(remove)),          \
             .fallback = 0xFFFFFF},                                                                                    \
            {.name = u"add" #n, .kind = key_kind::color, .offset = zone_offset(n - 1, ZONE_FIELD(add)),                \
             .fallback = 0xFFFFFF},                                                                                    \
            zone_int_key(u"b" #n, n - 1, ZONE_FIELD(b), 0, amount_full, 0),                                            \
            zone_int_key(u"w" #n, n - 1, ZONE_FIELD(w), 0, amount_full, amount_full),                                  \
            zone_int_key(u"bm" #n, n - 1, ZONE_FIELD(bm), 0, amount_full, amount_full),                                \
            zone_int_key(u"mw" #n, n - 1, ZONE_FIELD(mw), 0, amount_full, 0),                                          \
            zone_int_key(u"hb" #n, n - 1, ZONE_FIELD(hb), 0, amount_full, 0),                                          \
            zone_int_key(u"hw" #n, n - 1, ZONE_FIELD(hw), 0, amount_full, amount_full),                                \
            zone_int_key(u"hbm" #n, n - 1, ZONE_FIELD(hbm), 0, amount_full, amount_full),                              \
            zone_int_key(u"hmw" #n, n - 1, ZONE_FIELD(hmw), 0, amount_full, 0),                                        \
            zone_int_key(u"blur" #n, n - 1, ZONE_FIELD(blur), 0, 1000, 0),                                             \
    }

// Out-of-range integers read as their defaults, so no hand-edited value reaches a buffer index.
constexpr setting_key zone1_keys[] = ZONE_KEYS(1, 1);
// Zones 2 and 3 start switched off and zone 1 on. reset_color_zone repeats this rule by hand, so
// the two have to change together.
constexpr setting_key zone2_keys[] = ZONE_KEYS(2, 0);
constexpr setting_key zone3_keys[] = ZONE_KEYS(3, 0);
#undef ZONE_KEYS
#undef ZONE_FIELD

#define FIELD(name) offsetof(color_zones_settings, name)
// The upper limits are the last indexes of what the values select: a zone 0..2, one of six
// opacities, one of four overlay colours. hue_histexpand has no key, so it is not written to the
// text and does not come back from it; set_color_zones_defaults clears it separately.
constexpr setting_key color_zones_leading_keys[] = {
    {.name = u"whichtab", .offset = FIELD(whichtab), .max = 2},
    {.name = u"define_zone", .offset = FIELD(define_zone), .max = 1},
    {.name = u"histexpand", .offset = FIELD(histexpand), .max = 2},
    {.name = u"mask_transparency", .offset = FIELD(mask_transparency), .max = 5, .fallback = 2},
    {.name = u"mask_color", .offset = FIELD(mask_color), .max = 3},
    {.name = u"probesize", .offset = FIELD(probesize), .max = 4, .fallback = 2},
};
#undef FIELD

// The amounts are not schema keys: they have their own parser and formatter. Both the reader and
// the writer take the names from this array, which keeps the two in agreement.
const char16_t *const zone_amount_keys[3] = {u"amount1", u"amount2", u"amount3"};

// Prepares one zone's amount record and then raises the amount to amount_full, so that a fresh
// zone is held back by its ranges alone. The names array is indexed from 0 although the names
// count from 1.
void init_zone_amount(amount_settings *record, int zone, image *owner)
{
    static const char16_t *const names[3] = {u"Zone 1 Amount", u"Zone 2 Amount", u"Zone 3 Amount"};
    init_amount_settings(record, zone, 1, amount_mode_percent, u"Amount:", names[zone], owner, -1, owner);
    record->amount = amount_full;
}

void set_color_zones_defaults(void *settings)
{
    auto *s = static_cast<color_zones_settings *>(settings);
    // The common reset gives the first record the common label only when it resets the
    // amounts: then all three start afresh, otherwise they are kept.
    if (std::u16string_view(s->amount[0].label) != u"Amount:")
    {
        // The owner is read before the loop because the first turn of the loop already rewrites
        // amount[0], the record it comes from. The same owner then goes to all three records.
        image *owner = s->amount[0].owning_image;
        for (int zone = 0; zone < 3; zone++)
            init_zone_amount(&s->amount[zone], zone, owner);
    }
    // This setting has no schema key, so the calls below would leave its old value in place.
    s->hue_histexpand = 0;
    set_schema_defaults<color_zones_leading_keys>(settings);
    set_schema_defaults<zone1_keys>(settings);
    set_schema_defaults<zone2_keys>(settings);
    set_schema_defaults<zone3_keys>(settings);
}

// Never refuses: a missing or unreadable key keeps its value.
bool parse_color_zones_keys(void *settings, int count, const char16_t *const *tokens)
{
    // Each key group is looked up in the same token list by a call of its own, so the order of the
    // calls does not depend on the order of keys in the text. The numbers at the ends of the key
    // names keep the three zones apart.
    auto *s = static_cast<color_zones_settings *>(settings);
    for (int zone = 0; zone < 3; zone++)
        parse_amount_settings(count, tokens, zone_amount_keys[zone], &s->amount[zone]);
    parse_schema_keys<color_zones_leading_keys>(settings, count, tokens);
    parse_schema_keys<zone1_keys>(settings, count, tokens);
    parse_schema_keys<zone2_keys>(settings, count, tokens);
    parse_schema_keys<zone3_keys>(settings, count, tokens);
    return false;
}

// Writes the shared keys, then for each zone its amount followed by its own keys, and returns the
// running length. When the text does not fit, the returned length is at least size, or negative if
// the first writer failed. The cast drops const only to reach the amount records; nothing is
// written to the settings here.
int write_color_zones_keys(const void *settings, char16_t *out, size_t size)
{
    auto *s = const_cast<color_zones_settings *>(static_cast<const color_zones_settings *>(settings));
    int n = write_schema_keys<color_zones_leading_keys>(settings, out, size);
    int (*const zone_writers[3])(const void *, char16_t *, size_t) = {
        write_schema_keys<zone1_keys>, write_schema_keys<zone2_keys>, write_schema_keys<zone3_keys>};
    for (int zone = 0; zone < 3; zone++)
    {
        char16_t amount[amount_settings_text_size];
        format_amount_settings(amount, &s->amount[zone]);
        // This has to come before the subtraction below. With size 100 and n 120, size - size_t(n)
        // would wrap round to a huge unsigned number and the next write would run past the end of
        // out. The same holds for the second test, after the amount.
        if (n < 0 || size_t(n) >= size)
            return n;
        n += format_text(out + n, size - size_t(n), u" %s %s", zone_amount_keys[zone], amount);
        if (size_t(n) >= size)
            return n;
        n += zone_writers[zone](settings, out + n, size - size_t(n));
    }
    return n;
}

} // namespace

// ---- preparation -----------------------------------------------------------------------------

void init_color_zones_engine(color_zones_engine *engine)
{
    // Puts the engine into the empty state that the other functions expect: has_buffer finds no
    // rows, tables are not yet allocated, and free_color_zones_engine can run even if no pass was
    // ever made. It frees nothing, so calling it on an engine in use would lose its buffers.
    clear_pixel_buffer(&engine->working_copy);
    for (int zone = 0; zone < 3; zone++)
    {
        clear_pixel_buffer(&engine->masks[zone]);
        clear_pixel_buffer(&engine->adjusted[zone]);
    }
    engine->tables = nullptr;
    engine->final = 0;
    engine->one_shot = 0;
    engine->borrowed = nullptr;
}

// Releases what the engine owns. borrowed is not freed, since it points at the caller's input.
// tables goes back to null so that a later pass allocates new ones instead of writing to released
// memory.
void free_color_zones_engine(color_zones_engine *engine)
{
    free_pixel_buffer(&engine->working_copy);
    for (int zone = 0; zone < 3; zone++)
    {
        free_pixel_buffer(&engine->masks[zone]);
        free_pixel_buffer(&engine->adjusted[zone]);
    }
    std::free(engine->tables);
    engine->tables = nullptr;
}

namespace
{

// The four types that the row kernels can handle. Their switches name three of them and let
// default stand for the fourth, so a type added here also needs its own case in each of those
// switches.
bool is_color_zones_type(uint32_t type)
{
    return type == pixel_type_gray8 || type == pixel_type_rgb24 || type == pixel_type_gray16 ||
           type == pixel_type_rgb48;
}

// True where a pixel is three samples in the order B, G, R. Elsewhere it decides whether hue
// ranges, balance, saturation and the colour controls apply at all.
bool is_zone_color(uint32_t type)
{
    return type == pixel_type_rgb24 || type == pixel_type_rgb48;
}

// 16-bit inputs are worked at 8 bits until the pass is final.
uint32_t zone_processing_type(uint32_t type, bool final)
{
    // The result is what the working copy's type must be. run_zone_pass compares the existing copy
    // with it, so the first final pass of a 16-bit image finds the 8-bit copy unfit and builds
    // everything again at full depth.
    if (final)
        return type;
    return type == pixel_type_gray16 ? pixel_type_gray8 : type == pixel_type_rgb48 ? pixel_type_rgb24 : type;
}

// A zone changes no pixel when both balance colours are white, the curve is the identity and
// saturation is 0. The ranges, the blur and the amount are left out because they only set how much
// of the adjusted image is mixed in, and enable is not looked at either.
bool is_zone_identity(const color_zone_settings *z)
{
    for (int c = 0; c < 3; c++)
        if (z->remove[c] != 255 || z->add[c] != 255)
            return false;
    return is_identity_curve(&z->curve) && z->saturation == 0;
}

// Fills the lookup tables of all three zones for both depths, whichever depth the pass uses and
// whether or not the zone is enabled. The third index of the balance tables runs red, green, blue,
// as in add and remove, not in the B, G, R order of the pixels.
void color_zones_build_zone_tables(const color_zones_settings *s, color_zone_tables *tables)
{
    for (int zone = 0; zone < 3; zone++)
    {
        const color_zone_settings *z = &s->zones[zone];
        color_zone_tables *t = &tables[zone];
        fill_curve_tables(&z->curve, t->curve8, t->curve16);
        build_zone_luts(z->saturation, t->saturation12, t->saturation16);
        for (int c = 0; c < 3; c++)
        {
            fill_balance_table8(t->balance8[c], z->add[c], z->remove[c]);
            fill_balance_table16(t->balance16[c], z->add[c], z->remove[c]);
        }
    }
}

// Tells whether a kept buffer can still be used for a pass. It compares only type and size, not
// content: changes of settings or pixels that leave both alone have to be announced by the rebuild
// flags.
bool has_buffer(const pixel_buffer *b, uint32_t type, int32_t width, int32_t height)
{
    return b->type == type && b->rows && b->width == width && b->height == height;
}

// Reads one sample of a single-channel row as 0..255, so an amount mask of 16 bits can limit an
// 8-bit zone mask without being converted as a whole.
inline int zone_sample8(const uint8_t *row, uint32_t type, int32_t x)
{
    return type == pixel_type_gray16 ? bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(row)[x]] : row[x];
}

// ---- row kernels -----------------------------------------------------------------------------

struct zone_copy_job
{
    const pixel_buffer *in;
    pixel_buffer *out;
};

// Copies the rows first to last, both included. When the depths differ the input is 16-bit and
// each sample goes through bit_depth_16_to_8; otherwise the row is copied as bytes. Of the types
// accepted here, numbers from 4 up count as two bytes a sample, so this depends on how the types
// are numbered.
uint8_t zone_working_copy_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const zone_copy_job *>(data);
    const int32_t samples = job->in->width * (is_zone_color(job->in->type) ? 3 : 1);
    const bool narrow = job->out->type != job->in->type;
    for (int32_t y = first; y <= last; y++)
    {
        if (narrow)
        {
            const auto *src = reinterpret_cast<const uint16_t *>(job->in->rows[y]);
            uint8_t *dst = job->out->rows[y];
            for (int32_t i = 0; i < samples; i++)
                dst[i] = bit_depth_16_to_8[src[i]];
        }
        else
            std::memcpy(job->out->rows[y], job->in->rows[y], size_t(samples) * (job->in->type >= 4 ? 2 : 1));
        // A nonzero answer means the pass has to stop. It is returned as it is, and the callers
        // treat it as a failure and drop the unfinished buffer. The other row functions follow the
        // same rule.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Everything the mask kernel needs, worked out once per mask. The two tables hold a weight of
// 0..255 for each 8-bit level and hue, so the cost of a soft range does not grow with the image.
struct zone_mask_job
{
    const pixel_buffer *in;
    pixel_buffer *mask;
    const pixel_buffer *amount_mask; // null: the amount alone
    int32_t amount_low, amount_high;  // 0..255 where the amount mask is black and white
    bool hue_counts;                  // colour input with a hue range that excludes something
    uint8_t brightness[256];
    uint8_t hue[256];
};

template<typename T, int channels>
void zone_mask_row(const zone_mask_job *job, int32_t y)
{
    // The mask value is the smallest of the limits, not their product. With an amount of 128, a
    // brightness weight of 200 and a hue weight of 90, the hue first lowers 200 to 90 and the
    // result is min(128, 90) = 90. One limit at 0 is therefore enough to exclude the pixel.
    const T *in = reinterpret_cast<const T *>(job->in->rows[y]);
    uint8_t *__restrict out = job->mask->rows[y];
    const pixel_buffer *am = job->amount_mask;
    const uint8_t *am_row = am ? am->rows[y] : nullptr;
    for (int32_t x = 0; x < job->in->width; x++)
    {
        // Without an amount mask the low amount holds for the whole row. With one, the mask's
        // sample picks a value between the amount for black and the amount for white.
        int u = job->amount_low;
        if (am_row)
            u = mix8_table(job->amount_low, job->amount_high, zone_sample8(am_row, am->type, x));
        int weight;
        if constexpr (channels == 1)
        {
            if constexpr (sizeof(T) == 1)
                weight = job->brightness[in[x]];
            else
                weight = job->brightness[bit_depth_16_to_8[in[x]]];
        }
        else
        {
            int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
            if constexpr (sizeof(T) == 2)
                b = bit_depth_16_to_8[b], g = bit_depth_16_to_8[g], r = bit_depth_16_to_8[r];
            // The level is the largest of the three channels whichever colour space the zone has
            // chosen, so changing hsl does not change the mask.
            weight = job->brightness[get_max3(r, g, b)];
            // The hue can only lower the weight, so the conversion to HSV is skipped where the
            // weight is already 0 or where the hue range excludes nothing.
            if (job->hue_counts && weight > 0)
            {
                int h, s, v;
                convert_rgb8_to_hsv12(r, g, b, &h, &s, &v);
                // The 12-bit hue is brought to an index of 0..255: 2048 gives 522240 / 4096 = 127.
                // The cap keeps the index inside the table should the hue ever reach beyond 4096.
                weight = std::min<int>(weight, job->hue[std::min(h * 255 / 4096, 255)]);
            }
        }
        out[x] = uint8_t(std::min(u, weight));
    }
}

// Picks the kernel by the type of the working image. Only the four accepted types arrive here,
// because the working image is either a copy made by make_zone_working_copy or an input that
// run_zone_pass has checked, so default means 16-bit colour.
uint8_t color_zones_zone_mask_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const zone_mask_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        switch (job->in->type)
        {
        case pixel_type_gray8: zone_mask_row<uint8_t, 1>(job, y); break;
        case pixel_type_rgb24: zone_mask_row<uint8_t, 3>(job, y); break;
        case pixel_type_gray16: zone_mask_row<uint16_t, 1>(job, y); break;
        default: zone_mask_row<uint16_t, 3>(job, y); break;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// What the adjustment of one zone needs. saturated is kept apart from the tables so that a zone
// with saturation 0 skips the second colour conversion altogether.
struct zone_adjust_job
{
    const pixel_buffer *in;
    pixel_buffer *out;
    const color_zone_tables *t;
    int32_t hsl;
    bool saturated;
};

// Balance, then the curve on lightness or value, then saturation: the order the zone's
// controls read from top to bottom.
template<typename T, int space>
inline void color_zones_adjust_zone_pixel(const color_zone_tables *t, bool saturated, int *r, int *g, int *b)
{
    // The first index of the balance tables is 0 for red, 1 for green and 2 for blue, the reverse
    // of the order in memory, which is why blue takes table 2. space is 1 for HSL and 0 for HSV.
    if constexpr (sizeof(T) == 1)
        *b = t->balance8[2][*b], *g = t->balance8[1][*g], *r = t->balance8[0][*r];
    else
        *b = t->balance16[2][*b], *g = t->balance16[1][*g], *r = t->balance16[0][*r];
    if constexpr (sizeof(T) == 1)
        apply_tone_level<T, space>(r, g, b, t->curve8);
    else
        apply_tone_level<T, space>(r, g, b, t->curve16);
    // With saturation 0 the pixel leaves here. Going through the colour model and back would cost
    // time and could move values by rounding even though the saturation stays the same.
    if (!saturated)
        return;
    // Only the saturation is replaced, by a lookup; hue and the third component go back unchanged.
    // l is the lightness in the two HSL branches and the value in the two HSV ones. The depth
    // selects the matching converters and table: 12-bit components for 8-bit samples, 16-bit
    // components for 16-bit samples.
    int h, s, l;
    if constexpr (sizeof(T) == 1 && space == 1)
        convert_rgb8_to_hsl12(*r, *g, *b, &h, &s, &l), convert_hsl12_to_rgb8(h, t->saturation12[s], l, r, g, b);
    else if constexpr (sizeof(T) == 1)
        convert_rgb8_to_hsv12(*r, *g, *b, &h, &s, &l), convert_hsv12_to_rgb8(h, t->saturation12[s], l, r, g, b);
    else if constexpr (space == 1)
        convert_rgb16_to_hsl16(*r, *g, *b, &h, &s, &l), convert_hsl16_to_rgb16(h, t->saturation16[s], l, r, g, b);
    else
        convert_rgb16_to_hsv16(*r, *g, *b, &h, &s, &l), convert_hsv16_to_rgb16(h, t->saturation16[s], l, r, g, b);
}

// Runs the adjustment over one row stored as B, G, R. The restrict qualifiers promise that the
// rows do not overlap, which holds because the output is the zone's own buffer and never the
// working image.
template<typename T, int space>
void adjust_color_row(const zone_adjust_job *job, const T *__restrict in, T *__restrict out)
{
    for (int32_t x = 0; x < job->in->width; x++)
    {
        int b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
        color_zones_adjust_zone_pixel<T, space>(job->t, job->saturated, &r, &g, &b);
        out[3 * x] = T(b), out[3 * x + 1] = T(g), out[3 * x + 2] = T(r);
    }
}

// Fills one zone's kept image. Gray pixels pass through the curve alone; balance and saturation
// have no effect on them. For colour, the colour space is chosen once per row and becomes a
// template argument, so the loop over the pixels does not test it.
uint8_t adjust_zone_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const zone_adjust_job *>(data);
    const int32_t width = job->in->width;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = job->in->rows[y];
        uint8_t *out = job->out->rows[y];
        const auto *in16 = reinterpret_cast<const uint16_t *>(in);
        auto *out16 = reinterpret_cast<uint16_t *>(out);
        switch (job->in->type)
        {
        case pixel_type_gray8:
            for (int32_t x = 0; x < width; x++)
                out[x] = job->t->curve8[in[x]];
            break;
        case pixel_type_gray16:
            for (int32_t x = 0; x < width; x++)
                out16[x] = job->t->curve16[in16[x]];
            break;
        case pixel_type_rgb24:
            job->hsl == 1 ? adjust_color_row<uint8_t, 1>(job, in, out) : adjust_color_row<uint8_t, 0>(job, in, out);
            break;
        default:
            job->hsl == 1 ? adjust_color_row<uint16_t, 1>(job, in16, out16)
                          : adjust_color_row<uint16_t, 0>(job, in16, out16);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Input of the final mix. A null mask is how a disabled zone is expressed, and a null adjusted
// image means that the samples are to be computed from tables instead, so a job without kept
// images must carry tables.
struct zone_blend_job
{
    const pixel_buffer *working;
    pixel_buffer *out;
    const pixel_buffer *masks[3];    // null for a zone that does not take part
    const pixel_buffer *adjusted[3]; // likewise; null in a pass that adjusts as it blends
    const color_zone_tables *tables; // that pass's tables, one per zone
    int32_t hsl[3];
    bool saturated[3];
};

// A zone's adjusted sample of one pixel, from its kept image or computed on the spot.
template<typename T, int channels>
inline void zone_adjusted_pixel(const zone_blend_job *job, int k, const T *x0, const T *kept, int32_t x, int *a)
{
    // The two ways must agree to the last bit. The kept image was filled by adjust_zone_rows from
    // the same tables with the same per-pixel function, so any change to the adjustment has to
    // reach both places, or an output made with a window would differ from one made without.
    if (kept)
    {
        for (int c = 0; c < channels; c++)
            a[c] = kept[channels * x + c];
        return;
    }
    const color_zone_tables *t = &job->tables[k];
    if constexpr (channels == 1)
    {
        if constexpr (sizeof(T) == 1)
            a[0] = t->curve8[x0[x]];
        else
            a[0] = t->curve16[x0[x]];
    }
    else
    {
        int b = x0[3 * x], g = x0[3 * x + 1], r = x0[3 * x + 2];
        if (job->hsl[k] == 1)
            color_zones_adjust_zone_pixel<T, 1>(t, job->saturated[k], &r, &g, &b);
        else
            color_zones_adjust_zone_pixel<T, 0>(t, job->saturated[k], &r, &g, &b);
        a[0] = b, a[1] = g, a[2] = r;
    }
}

// Zones are averaged by their weights; where the weights add to less than 255 the working
// copy shows through in proportion.
template<typename T, int channels>
void color_zones_blend_zone_row(const zone_blend_job *job, int32_t y)
{
    // The rows are looked up once per line because masks and kept images may be absent. A zone
    // with no mask gets weight 0 for each pixel, so its other pointers are not touched.
    const T *x0 = reinterpret_cast<const T *>(job->working->rows[y]);
    T *__restrict out = reinterpret_cast<T *>(job->out->rows[y]);
    const uint8_t *m[3];
    const T *kept[3];
    for (int k = 0; k < 3; k++)
    {
        m[k] = job->masks[k] ? job->masks[k]->rows[y] : nullptr;
        kept[k] = job->adjusted[k] ? reinterpret_cast<const T *>(job->adjusted[k]->rows[y]) : nullptr;
    }
    for (int32_t x = 0; x < job->working->width; x++)
    {
        int w[3];
        for (int k = 0; k < 3; k++)
            w[k] = m[k] ? m[k][x] : 0;
        // The sum can reach 765 when three full masks overlap. It serves both as the divisor of
        // the average and, below 255, as the strength with which that average covers the working
        // copy.
        const int s = w[0] + w[1] + w[2];
        // Besides being the quick way for untouched pixels, this keeps the division further down
        // from dividing by zero.
        if (s == 0)
        {
            for (int c = 0; c < channels; c++)
                out[channels * x + c] = x0[channels * x + c];
            continue;
        }
        int64_t sum[channels] = {};
        for (int k = 0; k < 3; k++)
            if (w[k])
            {
                int a[channels];
                zone_adjusted_pixel<T, channels>(job, k, x0, kept[k], x, a);
                for (int c = 0; c < channels; c++)
                    sum[c] += int64_t(a[c]) * w[k];
            }
        for (int c = 0; c < channels; c++)
        {
            const int i = channels * x + c;
            // Weighted average of the adjusted samples. With 200 at weight 100 and 80 at weight 50
            // it is (20000 + 4000) / 150 = 160. As 150 is below 255, a working sample of 100 then
            // moves 150/255 of the way to 160, to about 135. With weights of 255 and 255 the
            // average stands as it is.
            const int t = int(sum[c] / s);
            if (s >= 255)
                out[i] = T(t);
            else if constexpr (sizeof(T) == 1)
                out[i] = T(mix8_table(x0[i], t, s));
            else
                out[i] = T(mix8(x0[i], t, s));
        }
    }
}

// Input of the mask display. opacity is 0..255 and scales the mask before it is used as a mixing
// weight; transparency is the index of the chosen button, where 0 and 5 are special cases.
struct zone_display_job
{
    const pixel_buffer *working; // 8-bit
    pixel_buffer *out;           // RGB 8-bit
    const pixel_buffer *mask;
    int32_t opacity;
    int32_t transparency;
    int32_t overlay[3]; // B, G, R
};

void display_zone_row(const zone_display_job *job, int32_t y)
{
    // At transparency 0 the picture is shown bare, at 5 the mask itself as gray, and between them
    // the overlay colour is mixed in. With opacity 128 and a mask value of 200, p is 25600 / 255 =
    // 100, so the overlay counts for 100/255 of the pixel. A gray picture repeats its sample in
    // all three channels.
    const uint8_t *in = job->working->rows[y];
    const uint8_t *m = job->mask->rows[y];
    uint8_t *__restrict out = job->out->rows[y];
    const bool gray = job->working->type == pixel_type_gray8;
    for (int32_t x = 0; x < job->working->width; x++)
    {
        const int p = job->opacity * m[x] / 255;
        for (int c = 0; c < 3; c++)
        {
            const int v = gray ? in[x] : in[3 * x + c];
            if (job->transparency == 0)
                out[3 * x + c] = uint8_t(v);
            else if (job->transparency == 5)
                out[3 * x + c] = uint8_t(p);
            else
                out[3 * x + c] = uint8_t(mix8_table(v, job->overlay[c], p));
        }
    }
}

uint8_t blend_zones_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const zone_blend_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        switch (job->working->type)
        {
        case pixel_type_gray8: color_zones_blend_zone_row<uint8_t, 1>(job, y); break;
        case pixel_type_rgb24: color_zones_blend_zone_row<uint8_t, 3>(job, y); break;
        case pixel_type_gray16: color_zones_blend_zone_row<uint16_t, 1>(job, y); break;
        default: color_zones_blend_zone_row<uint16_t, 3>(job, y); break;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t display_zone_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const zone_display_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        display_zone_row(job, y);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Common entry to the row runner. The rows are divided according to the processor count, so a
// callback may write only to the rows it was given and has to treat the job as shared and
// read-only, which the const pointers in the callbacks express.
uint8_t run_zone_rows(rows_callback callback, const char16_t *title, const pixel_buffer *b, bool progress, void *data)
{
    return run_rows(get_processor_count(), callback, title, b->width, b->height, b->height, true, progress, true, data);
}

// The image that masks and adjustments are made from. borrowed is set only during a pass without a
// window, so calls from the window's histogram code always get the working copy.
const pixel_buffer *zone_working(const color_zones_engine *engine)
{
    return engine->borrowed ? engine->borrowed : &engine->working_copy;
}

// The zone's amount mask when it covers the working copy, or null.
const pixel_buffer *zone_amount_mask(const amount_settings *amount, const pixel_buffer *working)
{
    // A mask of another size or type is ignored rather than refused, because the kernel reads it
    // row for row with the working image. The zone is then limited by its plain amount.
    if (!is_amount_mask_in_use(amount))
        return nullptr;
    const pixel_buffer *mask = get_amount_mask_image(amount);
    if (!mask || mask->width != working->width || mask->height != working->height ||
        (mask->type != pixel_type_gray8 && mask->type != pixel_type_gray16))
        return nullptr;
    return mask;
}

// Brings a range limit from the scale 0..amount_full to 0..255, rounding down: amount_full gives
// 255 and half of it 127. The clamp comes first so that the result can be compared directly with
// an 8-bit level.
int scale_limit(int32_t limit)
{
    return clamp_int(limit, 0, amount_full) * 255 / amount_full;
}

// Needs a working image and filled tables, so run_zone_pass calls it after both exist. On failure
// the unfinished buffer is freed; has_buffer then reports it missing and the next pass builds it
// again instead of blending half an image.
uint8_t adjust_zone(color_zones_engine *engine, const color_zones_settings *s, int zone)
{
    const pixel_buffer *working = zone_working(engine);
    pixel_buffer *out = &engine->adjusted[zone];
    if (alloc_pixel_buffer_for_overwrite(out, working->type, working->width, working->height, working->resolution))
        return 1;
    zone_adjust_job job{working, out, &engine->tables[zone], s->zones[zone].hsl, s->zones[zone].saturation != 0};
    const uint8_t result = run_zone_rows(adjust_zone_rows, u"Zone Adjustment", working, true, &job);
    if (result)
        free_pixel_buffer(out);
    return result;
}

} // namespace

// Makes the image that the masks and adjustments are read from. It only replaces the copy: masks
// and adjusted images made from the old one remain, and the caller has to rebuild them. A type
// that is not accepted, or a stopped run, leaves no copy behind.
uint8_t make_zone_working_copy(color_zones_engine *engine, const pixel_buffer *input)
{
    pixel_buffer *copy = &engine->working_copy;
    if (!is_color_zones_type(input->type))
    {
        free_pixel_buffer(copy);
        return 1;
    }
    const uint32_t type = zone_processing_type(input->type, engine->final != 0);
    if (alloc_pixel_buffer_for_overwrite(copy, type, input->width, input->height, input->resolution))
        return 1;
    zone_copy_job job{input, copy};
    const uint8_t result = run_zone_rows(zone_working_copy_rows, u"Expanding Input Image to Full Range", input, true, &job);
    if (result)
        free_pixel_buffer(copy);
    return result;
}

// Computes a zone's mask from the working image and the current settings. It is called by a pass
// and also by update_zone_histograms, which needs the mask before any pass has run. On each
// failure path the mask is freed, so an absent mask is the sign of failure for those who ignore
// the result.
uint8_t build_zone_mask(color_zones_engine *engine, const color_zones_settings *s, int zone)
{
    const pixel_buffer *working = zone_working(engine);
    pixel_buffer *mask = &engine->masks[zone];
    if (!has_pixels(working) ||
        alloc_pixel_buffer_for_overwrite(mask, pixel_type_gray8, working->width, working->height, 100.0))
    {
        free_pixel_buffer(mask);
        return 1;
    }
    const color_zone_settings *z = &s->zones[zone];
    const amount_settings *amount = &s->amount[zone];
    zone_mask_job job{};
    job.in = working;
    job.mask = mask;
    job.amount_mask = zone_amount_mask(amount, working);
    // Without an amount the mask alone decides: nothing where it is black, all where white.
    job.amount_low = amount->amount < 0 ? 0 : std::min(amount->amount, amount_full) * 255 / amount_full;
    // A negative second amount means none was given. If the first is missing too, the ends are 0
    // and 255 and the mask is taken as it is. If only the first is given, say half of amount_full,
    // both ends are 127 and the mask has no influence. With neither an amount nor a usable mask
    // the zone selects nothing.
    job.amount_high = amount->second_amount < 0 ? (amount->amount < 0 ? 255 : job.amount_low)
                                                : std::min(amount->second_amount, amount_full) * 255 / amount_full;
    job.hue_counts = false;
    // The weights are computed for each possible level once. hue_counts becomes true as soon as
    // one hue weighs less than 255 on a colour image, so a hue range left fully open costs no
    // conversion per pixel.
    for (int v = 0; v < 256; v++)
    {
        // The limits go in as b, bm, mw, w here, while the range sliders take and return them as
        // mw, w, b, bm. Mixing up the two orders would compile without complaint.
        job.brightness[v] = get_range_weight(v, scale_limit(z->b), scale_limit(z->bm), scale_limit(z->mw), scale_limit(z->w));
        job.hue[v] = get_range_weight(v, scale_limit(z->hb), scale_limit(z->hbm), scale_limit(z->hmw), scale_limit(z->hw));
        if (job.hue[v] != 255 && is_zone_color(working->type))
            job.hue_counts = true;
    }
    uint8_t result = run_zone_rows(color_zones_zone_mask_rows, u"", working, false, &job);
    if (!result && z->blur > 0)
    {
        // The blur writes to a second buffer. On success the sharp mask is freed and the structure
        // is copied, which hands the new rows to the engine; blurred must not be freed after that.
        // On failure both are freed, so a zone never keeps a sharp mask where a blurred one was
        // asked for.
        pixel_buffer blurred;
        clear_pixel_buffer(&blurred);
        result = gaussian_blur_image(mask, &blurred, std::min(z->blur, 1000), blur_all_channels) ? 1 : 0;
        if (!result)
        {
            free_pixel_buffer(mask);
            *mask = blurred;
        }
        else
            free_pixel_buffer(&blurred);
    }
    if (result)
        free_pixel_buffer(mask);
    return result;
}

namespace
{

uint8_t run_zone_pass(color_zones_engine *engine, color_zones_settings *s, const pixel_buffer *input,
                      pixel_buffer *output, uint32_t flags, bool *illegal_type)
{
    *illegal_type = false;
    // A final pass has to deliver the picture, so the mask display is switched off in the settings
    // themselves, not just for this pass. It also guarantees that the display branch below only
    // meets 8-bit working images.
    if (engine->final)
        s->define_zone = 0;
    if (!is_color_zones_type(input->type))
    {
        *illegal_type = true;
        return 1;
    }
    // With nothing to change, the input is copied at its own depth and no buffer is made. Each of
    // the three zones has to be neutral, by its amount or by its adjustments, and the mask display
    // never counts as neutral because it shows the mask whatever the adjustments are.
    bool neutral = s->define_zone != 1;
    for (int zone = 0; zone < 3 && neutral; zone++)
        neutral = is_amount_neutral(&s->amount[zone]) || is_zone_identity(&s->zones[zone]);
    if (neutral)
        return copy_pixel_buffer(input, output) ? 1 : 0;
    // Allocated on first use and kept until free_color_zones_engine. The contents are filled again
    // on each pass that gets this far, so tables need no rebuild flag of their own.
    if (!engine->tables)
        engine->tables = static_cast<color_zone_tables *>(std::malloc(3 * sizeof(color_zone_tables)));
    if (!engine->tables)
        return 1;
    color_zones_build_zone_tables(s, engine->tables);
    // The flags that speak of the current zone mean the zone of the open tab. Code that changes
    // another zone has to set whichtab first, as the reset command does, or the wrong mask and
    // image would be rebuilt.
    const int current = clamp_int(s->whichtab, 0, 2);
    const uint32_t type = zone_processing_type(input->type, engine->final != 0);
    // Without a window nothing is kept for a next pass. A final pass can then read the input
    // directly, since the depths agree, and compute adjusted pixels while blending, which saves
    // the working copy and up to three whole adjusted images.
    const bool one_shot = engine->one_shot && engine->final && s->define_zone != 1;
    engine->borrowed = one_shot ? input : nullptr;
    // A working copy of another depth or size (the input was replaced, the pass became final)
    // invalidates everything made from it.
    if (!one_shot &&
        ((flags & zone_rebuild_working_copy) || !has_buffer(&engine->working_copy, type, input->width, input->height)))
    {
        if (uint8_t result = make_zone_working_copy(engine, input))
            return result;
        // Both sets derive from the working copy, so a new one makes them stale even if their type
        // and size still fit.
        flags |= zone_rebuild_all_masks | zone_rebuild_all_adjusted;
    }
    const pixel_buffer *working = zone_working(engine);
    // One missing mask causes all three to be built. The test follows the working copy because its
    // size is the measure.
    for (int zone = 0; zone < 3; zone++)
        if (!has_buffer(&engine->masks[zone], pixel_type_gray8, working->width, working->height))
            flags |= zone_rebuild_all_masks;
    // With a window, disabled zones get their masks too: a click on the enable button asks for a
    // pass without any rebuild, and the mask display can show a zone that is off. Without a window
    // only enabled zones are worth the work.
    for (int zone = 0; zone < 3; zone++)
        if ((flags & zone_rebuild_all_masks) || ((flags & zone_rebuild_current_mask) && zone == current))
            if (!one_shot || s->zones[zone].enable == 1)
                if (uint8_t result = build_zone_mask(engine, s, zone))
                    return result;
    for (int zone = 0; zone < 3 && !one_shot; zone++)
        if (!has_buffer(&engine->adjusted[zone], working->type, working->width, working->height))
            flags |= zone_rebuild_all_adjusted;
    // The adjusted images follow the same scheme as the masks, again including disabled zones. A
    // one-shot pass leaves them out entirely and passes null to the blend.
    for (int zone = 0; zone < 3 && !one_shot; zone++)
        if ((flags & zone_rebuild_all_adjusted) || ((flags & zone_rebuild_current_adjusted) && zone == current))
            if (uint8_t result = adjust_zone(engine, s, zone))
                return result;
    if (s->define_zone == 1)
    {
        if (alloc_pixel_buffer_with_profile_for_overwrite(output, pixel_type_rgb24, input->width, input->height,
                                                          input->resolution, input->profile, input->profile_size,
                                                          input->tags))
            return 1;
        // The colours are in B, G, R order: red, green, blue and white, the order of the buttons
        // in the colour bar. The opacities belong to the six transparency buttons. The entry for 5
        // has to be 255 so that the mask is shown undimmed; the entry for 0 is not used for
        // mixing.
        static const int32_t overlays[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
        static const int32_t opacities[6] = {255, 64, 128, 192, 255, 255};
        zone_display_job job{};
        job.working = working;
        job.out = output;
        job.mask = &engine->masks[current];
        job.transparency = clamp_int(s->mask_transparency, 0, 5);
        job.opacity = opacities[job.transparency];
        std::memcpy(job.overlay, overlays[clamp_int(s->mask_color, 0, 3)], sizeof job.overlay);
        return run_zone_rows(display_zone_rows, u"Color Zones", working, true, &job);
    }
    // The output takes the depth of the working image, so a preview of a 16-bit input is 8-bit.
    // The WM_DESTROY handler compares these types to find out whether such a preview was left
    // behind. Profile and tags come from the input because the working copy is made without them.
    if (alloc_pixel_buffer_with_profile_for_overwrite(output, working->type, working->width, working->height,
                                                      working->resolution, input->profile, input->profile_size,
                                                      input->tags))
        return 1;
    // The empty initialiser matters: zones that are not enabled keep null masks, which the blend
    // reads as weight 0.
    zone_blend_job job{};
    job.working = working;
    job.out = output;
    job.tables = engine->tables;
    for (int zone = 0; zone < 3; zone++)
        if (s->zones[zone].enable == 1)
        {
            job.masks[zone] = &engine->masks[zone];
            job.adjusted[zone] = one_shot ? nullptr : &engine->adjusted[zone];
            job.hsl[zone] = s->zones[zone].hsl;
            job.saturated[zone] = s->zones[zone].saturation != 0;
        }
    const uint8_t result =
        run_zone_rows(blend_zones_rows, engine->final ? u"Blend Zones" : u"Color Zones", working, true, &job);
    // A failed final result must not pass for a finished one, so it is freed. A preview that was
    // stopped keeps its buffer with the rows done so far.
    if (result && engine->final)
        free_pixel_buffer(output);
    return result;
}

} // namespace

uint8_t run_color_zones_pass(color_zones_engine *engine, color_zones_settings *s, const pixel_buffer *input,
                             pixel_buffer *output, uint32_t flags, bool *illegal_type)
{
    // The wrapper exists so that borrowed is cleared on every way out of run_zone_pass, which has
    // many. Otherwise a later call could read an input that the caller has since replaced or
    // freed.
    const uint8_t result = run_zone_pass(engine, s, input, output, flags, illegal_type);
    engine->borrowed = nullptr;
    return result;
}

// ---- process ---------------------------------------------------------------------------------

namespace
{

constexpr int color_zones_zone_histogram_samples = 1000000;

// Lives as long as the run and has to start zero-filled, since ready_engine reads engine_ready
// before anything has set it. Without a window only the engine and the flags matter; the
// histograms and rectangles serve the painting.
struct color_zones_state
{
    color_zones_engine engine;
    uint8_t engine_ready;
    // Tells a request to rebuild nothing, flags 0, from no request at all. In the second case the
    // pass rebuilds everything.
    uint8_t flags_given;
    uint32_t flags; // of the next pass; every pass without them rebuilds everything
    // The window's histograms, per zone: the curve control's, and Define Zone Mask's by the
    // amount alone (gray levels, or brightness by hue and hue by brightness).
    histogram_bins curve_bins[3];
    color_histogram_row curve_rows[3][256];
    histogram_bins amount_bins[3];
    color_histogram_row brightness_by_hue[3][256];
    color_histogram_row hue_by_brightness[3][256];
    // The first two are in client coordinates and are shared by the three zones, as only one is
    // shown at a time. Of tab_strip only top and bottom are used; its width is taken from the
    // client area when painting and when testing clicks.
    RECT brightness_area, hue_area, tab_strip;
    uint8_t abandoned; // the image goes: nothing is computed at the close
    uint8_t windowed;  // a window keeps the caches between passes
};

// Called from the process, from window creation and from the histogram code, because any of them
// may come first. Only the first call does anything, so buffers made earlier are not lost.
void ready_engine(color_zones_state *state)
{
    if (!state->engine_ready)
    {
        init_color_zones_engine(&state->engine);
        state->engine_ready = 1;
    }
}

// Runs one pass for a replay, a preview or a final output. The window announces its changes
// through the state; a replay has no window and so gets everything rebuilt and one_shot set.
uint8_t process_color_zones(transformation_run *run)
{
    auto *s = static_cast<color_zones_settings *>(run->settings);
    auto *state = static_cast<color_zones_state *>(run->state);
    ready_engine(state);
    // Once final, every later pass stays at full depth.
    if (run->final)
        state->engine.final = 1;
    state->engine.one_shot = state->windowed ? 0 : 1;
    // A final run ignores the flags, since the kept buffers may be of the lower depth. The request
    // is cleared before the pass starts, so it applies to this pass alone and the next one without
    // a request rebuilds everything.
    const uint32_t flags = state->flags_given && !run->final ? state->flags : zone_rebuild_everything;
    state->flags_given = 0;
    state->flags = 0;
    bool illegal = false;
    const uint8_t result = run_color_zones_pass(&state->engine, s, run->working_input, run->output, flags, &illegal);
    if (illegal)
        refuse_input_type(run, 0);
    return result;
}

// Clearing engine_ready lets the state be used again: the next pass would set up an empty engine
// instead of trusting freed buffers.
void free_color_zones_state(transformation_run *run)
{
    auto *state = static_cast<color_zones_state *>(run->state);
    if (state->engine_ready)
        free_color_zones_engine(&state->engine);
    state->engine_ready = 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps color_zones_steps = {
    .command = u"color_zones",
    .title = u"Color Zones",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(color_zones_settings),
    .state_size = sizeof(color_zones_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_color_zones_defaults,
    .parse_keys = parse_color_zones_keys,
    .process = process_color_zones,
    .free_state = free_color_zones_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int define_zone_bar_id = 100;
constexpr int brightness_expand_bar_id = 101;
constexpr int hue_expand_bar_id = 102;
constexpr int mask_opacity_bar_id = 103;
constexpr int mask_color_bar_id = 104;
constexpr int zone_enable_bar_id = 105;
// The three amount controls have the ids 170 to 172. They lie outside the range 200..499 of the
// zone controls, so split_zone_id does not take them for one.
constexpr int zone_amount_id = 170; // + zone
// Each zone's controls: the base 200, 300 or 400 plus these.
constexpr int zone_curve = 0;
constexpr int zone_saturation_label = 1;
constexpr int zone_saturation_slider = 2;
constexpr int zone_colorspace_list = 3;
constexpr int zone_range_slider = 4;
constexpr int zone_hue_range_slider = 5;
constexpr int zone_remove_swatch = 8;
constexpr int zone_add_swatch = 9;
constexpr int zone_blur_label = 10;
constexpr int zone_blur_slider = 11;
constexpr int menu_reset_zone = 152; // .. 154
constexpr int color_zones_menu_probe_size = 501; // .. 505
constexpr int zone_histogram_width = 256;
constexpr int zone_histogram_height = 150;

// The blur slider of zone 1, counted from 0, is 200 + 100 + 11 = 311. split_zone_id is the
// inverse, so the base and the step have to be changed in both, and a control number has to stay
// below 100.
int zone_control_id(int zone, int control)
{
    return 200 + 100 * zone + control;
}

color_zones_settings *zones_settings_of(transformation_window *w)
{
    return static_cast<color_zones_settings *>(w->run.settings);
}

color_zones_state *zones_state_of(transformation_window *w)
{
    return static_cast<color_zones_state *>(w->run.state);
}

HWND zone_control(transformation_window *w, int zone, int control)
{
    return GetDlgItem(w->window, zone_control_id(zone, control));
}

bool has_zone_color_input(const transformation_window *w)
{
    return w->run.working_input && is_zone_color(w->run.working_input->type);
}

// The clamp covers settings that did not pass through the schema's range check, as the result is
// used as an array index throughout the window code.
int current_zone(transformation_window *w)
{
    return clamp_int(zones_settings_of(w)->whichtab, 0, 2);
}

// The pass that follows a change rebuilds only what it touches.
bool preview_with(transformation_window *w, uint32_t flags)
{
    // Changes that arrive before the next pass are joined with OR, so that none is forgotten; the
    // first one after a pass starts from its own flags. Flags of 0 mean that only the blend or the
    // display has to be done again. The constant true lets a handler record the change and ask for
    // a preview in one return statement.
    color_zones_state *state = zones_state_of(w);
    state->flags = state->flags_given ? state->flags | flags : flags;
    state->flags_given = 1;
    return true;
}

void show_saturation_text(transformation_window *w, int zone)
{
    // The setting runs from -255 to 255 and is shown as a percentage, so 51 appears as 20 percent.
    // The plus sign is written only above 0, as the format gives a minus sign by itself.
    const int32_t saturation = zones_settings_of(w)->zones[zone].saturation;
    char16_t text[64];
    format_text(text, saturation > 0 ? u"Saturation: +%2f%%" : u"Saturation: %2f%%", saturation * 100.0 / 255);
    SetWindowTextW(zone_control(w, zone, zone_saturation_label), text);
}

void show_blur_text(transformation_window *w, int zone)
{
    char16_t text[64];
    format_text(text, u"Blur: %d", zones_settings_of(w)->zones[zone].blur);
    SetWindowTextW(zone_control(w, zone, zone_blur_label), text);
}

// Maps -255..255 to a slider position. One step of saturation moves it by slider_scale / 510, so
// the whole range spans slider_scale, and saturation 0 lands on 2552040 / 510 = 5004.
// zone_control_changed does the reverse when the slider moves.
int saturation_to_slider(int32_t saturation)
{
    return (saturation * slider_scale + 2552040) / 510;
}

// ---- histograms ---

void compute_zone_amount_histograms(transformation_window *w)
{
    // Fills the histograms behind the range sliders for all three zones. They are limited by the
    // amount but not by the ranges, so moving a range does not change the distribution it is set
    // against. Gray images use simple bins; colour ones need two tables, and hsl decides between
    // lightness and value.
    color_zones_settings *s = zones_settings_of(w);
    color_zones_state *state = zones_state_of(w);
    const pixel_buffer *in = w->run.working_input;
    if (!in || !has_pixels(in))
        return;
    for (int zone = 0; zone < 3; zone++)
    {
        const amount_settings *amount = &s->amount[zone];
        if (!is_zone_color(in->type))
        {
            state->amount_bins[zone] = {};
            compute_gray_histogram_masked(in, amount, &state->amount_bins[zone], color_zones_zone_histogram_samples,
                                          true);
        }
        else if (s->zones[zone].hsl == 1)
        {
            compute_hsl_lightness_hue_table_masked(in, amount, state->brightness_by_hue[zone],
                                                   color_zones_zone_histogram_samples);
            compute_hsl_hue_lightness_table_masked(in, amount, state->hue_by_brightness[zone],
                                                   color_zones_zone_histogram_samples);
        }
        else
        {
            compute_hsv_value_hue_table_masked(in, amount, state->brightness_by_hue[zone],
                                               color_zones_zone_histogram_samples);
            compute_hsv_hue_value_table_masked(in, amount, state->hue_by_brightness[zone],
                                               color_zones_zone_histogram_samples);
        }
    }
    InvalidateRect(w->window, &state->brightness_area, FALSE);
}

// The curve control's histogram of one zone: the input weighted by the zone's mask.
void update_zone_curve_histogram(transformation_window *w, int zone)
{
    // Needs an up-to-date mask, so build_zone_mask has to run before it. The bins are cleared
    // first: if the mask is missing or does not fit the input, they stay empty and do not show an
    // earlier state.
    color_zones_settings *s = zones_settings_of(w);
    color_zones_state *state = zones_state_of(w);
    const pixel_buffer *in = w->run.working_input;
    const pixel_buffer *mask = &state->engine.masks[zone];
    HWND curve = zone_control(w, zone, zone_curve);
    state->curve_bins[zone] = {};
    if (!in || !has_pixels(in) || !has_pixels(mask) || mask->width != in->width || mask->height != in->height)
        return;
    if (!is_zone_color(in->type))
    {
        compute_gray_histogram_in_mask(in, mask, &state->curve_bins[zone], color_zones_zone_histogram_samples);
        set_curve_control_histograms(curve, &state->curve_bins[zone], nullptr, nullptr, nullptr);
        set_curve_control_kind(curve, 1);
        return;
    }
    const bool hsl = s->zones[zone].hsl == 1;
    if (hsl)
    {
        compute_lightness_histogram_in_mask(in, mask, &state->curve_bins[zone], color_zones_zone_histogram_samples);
        compute_hsl_table_in_mask(in, mask, state->curve_rows[zone], color_zones_zone_histogram_samples);
    }
    else
    {
        compute_value_histogram_in_mask(in, mask, &state->curve_bins[zone], color_zones_zone_histogram_samples);
        compute_hsv_table_in_mask(in, mask, state->curve_rows[zone], color_zones_zone_histogram_samples);
    }
    set_curve_control_histograms(curve, &state->curve_bins[zone], nullptr, nullptr, state->curve_rows[zone]);
    // The kind is 2 for HSL and 1 for HSV and gray, and has to match the histogram table chosen
    // just above.
    set_curve_control_kind(curve, hsl ? 2 : 1);
}

// zone -1: all three.
void update_zone_histograms(transformation_window *w, int only)
{
    // Can run before the first pass, so it prepares the engine and makes a working copy if there
    // is none. The order is fixed: the copy, then the mask read from it, then the histogram
    // weighted by that mask. The amount histograms are refreshed for all zones even when only one
    // is named.
    color_zones_state *state = zones_state_of(w);
    const pixel_buffer *in = w->run.working_input;
    if (!in || !has_pixels(in) || !is_color_zones_type(in->type))
        return;
    ready_engine(state);
    if (!has_pixels(&state->engine.working_copy) && make_zone_working_copy(&state->engine, in))
        return;
    compute_zone_amount_histograms(w);
    for (int zone = 0; zone < 3; zone++)
        if (only < 0 || zone == only)
        {
            // The result can be ignored because a failed build frees the mask, and the histogram
            // function then finds no pixels and leaves its bins empty.
            build_zone_mask(&state->engine, zones_settings_of(w), zone);
            update_zone_curve_histogram(w, zone);
        }
}

// ---- controls ---

void update_color_zones_probe(transformation_window *w)
{
    // While masks are defined, the window itself receives the probe and draws lines in its
    // histograms; otherwise it belongs to the current zone's curve. The curve is activated only if
    // it is not the owner already.
    color_zones_settings *s = zones_settings_of(w);
    if (s->define_zone == 1)
        set_probe_owner(w->window, clamp_int(s->probesize, 0, 4), 0);
    else
    {
        HWND curve = zone_control(w, current_zone(w), zone_curve);
        if (!is_probe_owner(curve))
            SendMessageW(curve, activate_control_message, 0, 0);
    }
}

// The controls of all zones exist at the same time and in the same places, so exactly the right
// ones must be visible. A zone control is shown if its zone is the open tab and the mode and the
// input suit it; the amount depends on the tab alone. Each change of tab, mode or input has to end
// here.
void show_color_zones_tab(transformation_window *w)
{
    const color_zones_settings *s = zones_settings_of(w);
    const int current = current_zone(w);
    const bool define = s->define_zone == 1, color = has_zone_color_input(w);
    for (int zone = 0; zone < 3; zone++)
    {
        const bool here = zone == current;
        ShowWindow(GetDlgItem(w->window, zone_amount_id + zone), here ? SW_SHOW : SW_HIDE);
        const struct
        {
            int control;
            bool shown;
        } controls[] = {
            {zone_colorspace_list, color},
            {zone_curve, !define},
            {zone_saturation_label, !define && color},
            {zone_saturation_slider, !define && color},
            {zone_remove_swatch, !define && color},
            {zone_add_swatch, !define && color},
            {zone_blur_label, define},
            {zone_blur_slider, define},
            {zone_range_slider, define},
            {zone_hue_range_slider, define && color},
        };
        for (const auto &c : controls)
            ShowWindow(zone_control(w, zone, c.control), here && c.shown ? SW_SHOW : SW_HIDE);
    }
    for (int id : {mask_opacity_bar_id, mask_color_bar_id, brightness_expand_bar_id})
        ShowWindow(GetDlgItem(w->window, id), define ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(w->window, hue_expand_bar_id), define && color ? SW_SHOW : SW_HIDE);
    InvalidateRect(w->window, nullptr, TRUE);
}

// Brings each control in line with the settings, for example after a reset. It then rebuilds the
// masks and histograms and ends with show_color_zones_tab, because whether the input is in colour
// may have changed as well.
void update_color_zones_controls(transformation_window *w)
{
    color_zones_settings *s = zones_settings_of(w);
    HWND enable_bar = GetDlgItem(w->window, zone_enable_bar_id);
    for (int zone = 0; zone < 3; zone++)
    {
        const color_zone_settings *z = &s->zones[zone];
        // The image pointers are set before the record goes to its control, since records filled
        // from defaults or from text need not name the image of this window.
        s->amount[zone].owning_image = s->amount[zone].base_image = w->run.img;
        set_amount_control_settings(GetDlgItem(w->window, zone_amount_id + zone), &s->amount[zone]);
        set_range_slider_values(zone_control(w, zone, zone_range_slider), z->mw, z->w, z->b, z->bm, 0);
        set_range_slider_values(zone_control(w, zone, zone_hue_range_slider), z->hmw, z->hw, z->hb, z->hbm, 1);
        set_curve_in_control(zone_control(w, zone, zone_curve), &z->curve);
        set_popup_list_selection(zone_control(w, zone, zone_colorspace_list), z->hsl == 1 ? 1 : 0);
        set_slider_values(zone_control(w, zone, zone_saturation_slider), saturation_to_slider(z->saturation), -1);
        show_saturation_text(w, zone);
        // The arguments 1000 and 4 describe the slider's curve and appear again where the slider
        // is created and where it is read. All three have to agree, or the blur would jump when
        // the slider is touched.
        set_slider_values(zone_control(w, zone, zone_blur_slider), map_brush_value_to_slider(z->blur, 1000, 4), -1);
        show_blur_text(w, zone);
        set_color_swatch_rgb_ex(zone_control(w, zone, zone_remove_swatch), z->remove[0], z->remove[1], z->remove[2],
                                false);
        set_color_swatch_rgb_ex(zone_control(w, zone, zone_add_swatch), z->add[0], z->add[1], z->add[2], false);
        set_image_bar_button_down(enable_bar, zone, z->enable == 1);
    }
    set_image_bar_button_down(GetDlgItem(w->window, define_zone_bar_id), 0, s->define_zone == 1);
    select_image_bar_button(GetDlgItem(w->window, brightness_expand_bar_id), clamp_int(s->histexpand, 0, 2));
    select_image_bar_button(GetDlgItem(w->window, hue_expand_bar_id), clamp_int(s->hue_histexpand, 0, 2));
    select_image_bar_button(GetDlgItem(w->window, mask_opacity_bar_id), clamp_int(s->mask_transparency, 0, 5));
    select_image_bar_button(GetDlgItem(w->window, mask_color_bar_id), clamp_int(s->mask_color, 0, 3));
    update_zone_histograms(w, -1);
    call_invalidate_image_panes();
    show_color_zones_tab(w);
}

HWND add_zone_bar(transformation_window *w, int x, int y, int mode, int columns, int rows, const char16_t *const *bitmaps,
                  const char16_t *const *tips, int id)
{
    return create_image_bar(x, y, mode, w->font.button_size, columns, rows, bitmaps, tips, w->window, id);
}

// Both modes' groups start at top; returns the bottom of the taller.
int create_zone_groups(transformation_window *w, int x, int top, int width)
{
    // Creates the controls of both modes for each zone, one set on top of the other, and leaves it
    // to show_color_zones_tab to hide what does not belong. The taller mode decides where the tab
    // strip goes, so switching modes does not move it.
    color_zones_settings *s = zones_settings_of(w);
    color_zones_state *state = zones_state_of(w);
    const int spacing = w->font.spacing, button = w->font.button_size;
    int adjust_bottom = top, define_bottom = top;
    for (int zone = 0; zone < 3; zone++)
    {
        const color_zone_settings *z = &s->zones[zone];
        static const char16_t *const remove_tips[3] = {u"Zone 1 Remove", u"Zone 2 Remove", u"Zone 3 Remove"};
        static const char16_t *const add_tips[3] = {u"Zone 1 Add", u"Zone 2 Add", u"Zone 3 Add"};
        int y = top, row_width = width;
        create_curve_control(x, y, width, get_ui_panel_width(&w->font), w->window, zone_control_id(zone, zone_curve), 1,
                             &state->curve_bins[zone], nullptr, nullptr, nullptr, true, nullptr, nullptr);
        y += get_ui_panel_width(&w->font) + spacing;
        const char16_t *const widest[] = {u"Saturation: -100.00%", u"Saturation: +100.00%", nullptr};
        add_label_row(w, x, &y, &row_width, u"Saturation: 0.00%", widest, zone_control_id(zone, zone_saturation_label));
        add_slider_row(w, x, &y, &row_width, saturation_to_slider(z->saturation),
                       zone_control_id(zone, zone_saturation_slider));
        HWND remove = create_color_swatch(x, y, w->window, u"Color Balance Remove:", remove_tips[zone], z->remove[0],
                                          z->remove[1], z->remove[2], zone_control_id(zone, zone_remove_swatch), 0, 0);
        // The first swatch is created first and then measured, because its size is not known
        // beforehand; the second is placed to its right and both share the row height.
        RECT r{};
        GetWindowRect(remove, &r);
        create_color_swatch(x + (r.right - r.left) + spacing, y, w->window, u"Add:", add_tips[zone], z->add[0],
                            z->add[1], z->add[2], zone_control_id(zone, zone_add_swatch), 0, 0);
        y += (r.bottom - r.top) + spacing;
        adjust_bottom = std::max(adjust_bottom, y);

        // The second mode starts again at top but leaves room for one row of buttons, where the
        // opacity and colour bars are placed after the loop.
        y = top + button + spacing;
        const char16_t *const blur_widest[] = {u"Blur: 1000", nullptr};
        add_label_row(w, x, &y, &row_width, u"Blur: 0", blur_widest, zone_control_id(zone, zone_blur_label));
        add_slider_row(w, x, &y, &row_width, map_brush_value_to_slider(z->blur, 1000, 4),
                       zone_control_id(zone, zone_blur_slider));
        y += zone_histogram_height + spacing;
        create_range_slider(x, y, zone_histogram_width, w->window, zone_control_id(zone, zone_range_slider));
        y += w->font.control_height + spacing + zone_histogram_height + spacing;
        create_range_slider(x, y, zone_histogram_width, w->window, zone_control_id(zone, zone_hue_range_slider));
        y += w->font.control_height + spacing;
        define_bottom = std::max(define_bottom, y);
    }
    const char16_t *const opacity_bitmaps[] = {u"Mask 0% Opaque.bmp",  u"Mask 25% Opaque.bmp",  u"Mask 50% Opaque.bmp",
                                               u"Mask 75% Opaque.bmp", u"Mask 100% Opaque.bmp", u"Mask Only.bmp"};
    const char16_t *const opacity_tips[] = {u"Transparent Mask Overlay", u"75% Transparent Mask Overlay",
                                            u"50% Transparent Mask Overlay", u"25% Transparent Mask Overlay",
                                            u"Opaque Mask Overlay", u"Mask Only"};
    HWND opacity_bar = add_zone_bar(w, x, top, image_bar_radio, 6, 1, opacity_bitmaps, opacity_tips, mask_opacity_bar_id);
    const char16_t *const color_bitmaps[] = {u"Red.bmp", u"Green.bmp", u"Blue.bmp", u"White.bmp"};
    const char16_t *const color_tips[] = {u"Red Mask Overlay", u"Green Mask Overlay", u"Blue Mask Overlay",
                                          u"White Mask Overlay"};
    add_zone_bar(w, get_control_right(w->window, opacity_bar) + spacing, top, image_bar_radio, 4, 1, color_bitmaps,
                 color_tips, mask_color_bar_id);
    // The histogram areas lie above each range slider.
    const int blur_rows = 2 * (w->font.control_height + spacing);
    const int brightness_top = top + button + spacing + blur_rows;
    state->brightness_area = {x, brightness_top, x + zone_histogram_width, brightness_top + zone_histogram_height};
    const int hue_top = brightness_top + zone_histogram_height + spacing + w->font.control_height + spacing;
    state->hue_area = {x, hue_top, x + zone_histogram_width, hue_top + zone_histogram_height};
    const char16_t *const expand_bitmaps[] = {u"No Expansion.bmp", u"Medium Expansion.bmp", u"High Expansion.bmp"};
    const char16_t *const expand_tips[] = {u"No Histogram Expansion", u"Medium Histogram Expansion",
                                           u"High Histogram Expansion"};
    add_zone_bar(w, x + zone_histogram_width + spacing, brightness_top, image_bar_radio, 1, 3, expand_bitmaps,
                 expand_tips, brightness_expand_bar_id);
    add_zone_bar(w, x + zone_histogram_width + spacing, hue_top, image_bar_radio, 1, 3, expand_bitmaps, expand_tips,
                 hue_expand_bar_id);
    return std::max(adjust_bottom, define_bottom);
}

int create_color_zones_controls(transformation_window *w, int x, int y, int *width)
{
    color_zones_settings *s = zones_settings_of(w);
    color_zones_state *state = zones_state_of(w);
    // The engine has to be ready before update_color_zones_controls builds the first masks.
    // windowed must also be set before the first pass, as it is what keeps the buffers alive
    // between previews.
    ready_engine(state);
    state->windowed = 1;
    const int top = y, spacing = w->font.spacing, button = w->font.button_size;
    *width = std::max(get_ui_panel_width(&w->font), zone_histogram_width + spacing + button);
    const char16_t *const zone_bitmaps[] = {u"1.bmp", u"2.bmp", u"3.bmp"};
    const char16_t *const zone_tips[] = {u"Enable or Disable Zone 1", u"Enable or Disable Zone 2",
                                         u"Enable or Disable Zone 3"};
    HWND zones_bar = add_zone_bar(w, x, y, image_bar_toggle, 3, 1, zone_bitmaps, zone_tips, zone_enable_bar_id);
    const char16_t *const define_bitmap[] = {u"Display Zones.bmp"};
    const char16_t *const define_tip[] = {u"Define Zone Mask"};
    add_zone_bar(w, get_control_right(w->window, zones_bar) + spacing, y, image_bar_toggle, 1, 1, define_bitmap,
                 define_tip, define_zone_bar_id);
    y += button + spacing;
    // The three rows are created at the same height, each with its own copies of y and width,
    // since the row functions change both. The lowest bottom is where the next group begins. The
    // colour space lists below are laid out in the same way.
    int amount_bottom = y;
    for (int zone = 0; zone < 3; zone++)
    {
        int row_y = y, row_width = *width;
        s->amount[zone].owning_image = s->amount[zone].base_image = w->run.img;
        add_amount_row(w, x, &row_y, &row_width, &s->amount[zone], zone_amount_id + zone);
        amount_bottom = std::max(amount_bottom, row_y);
    }
    y = amount_bottom;
    int list_bottom = y;
    for (int zone = 0; zone < 3; zone++)
    {
        int row_y = y, row_width = *width;
        add_popup_list_row(w, x, &row_y, &row_width, s->zones[zone].hsl == 1 ? 1 : 0, u"Color Space:\0HSV\0HSL\0\u0001",
                           zone_control_id(zone, zone_colorspace_list));
        list_bottom = std::max(list_bottom, row_y);
    }
    y = create_zone_groups(w, x, list_bottom, *width);
    // Left and right stay 0 because the strip runs across the whole client area, whose width can
    // change later.
    state->tab_strip = {0, y, 0, y + w->font.control_height};
    y += w->font.control_height + spacing;
    update_color_zones_controls(w);
    update_color_zones_probe(w);
    // The height used is counted from the starting y and leaves out the spacing added after the
    // last row.
    return y - top - spacing;
}

// ---- painting ---

void paint_zone_tabs(HDC dc, transformation_window *w)
{
    color_zones_state *state = zones_state_of(w);
    RECT client;
    GetClientRect(w->window, &client);
    const int width = client.right, top = state->tab_strip.top, bottom = state->tab_strip.bottom;
    const int inset = w->font.spacing, current = current_zone(w);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    HGDIOBJ font = SelectObject(dc, w->font.font);
    HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    for (int tab = 0; tab < 3; tab++)
    {
        // The ends are computed from the full width each time, so the rounding does not add up.
        // With a width of 400 the tabs run over 0..132, 133..265 and 266..399, leaving neither gap
        // nor overlap.
        const int left = width * tab / 3, right = width * (tab + 1) / 3 - 1;
        // The lower edge is narrower by a spacing at each end; the current tab stays open above.
        MoveToEx(dc, left, top, nullptr);
        LineTo(dc, left + inset, bottom - 1);
        LineTo(dc, right - inset, bottom - 1);
        LineTo(dc, right, top);
        if (tab != current)
            LineTo(dc, left, top);
        RECT label{left, top, right, bottom};
        const char16_t text[2] = {char16_t(u'1' + tab), 0};
        DrawTextW(dc, text, 1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // The earlier objects are put back because the device context belongs to the caller and must
    // not keep the window's font selected.
    SelectObject(dc, pen);
    SelectObject(dc, font);
}

double expansion_of(int32_t expand)
{
    return expand == 2 ? 5.0 : expand == 1 ? 3.0 : 1.0;
}

// ---- messages ---

void enable_zone(transformation_window *w, int zone)
{
    // Touching any control of a zone switches the zone on, so that the change can be seen. The
    // button has to follow the setting, since the click handler reads all three zones back from
    // the bar.
    zones_settings_of(w)->zones[zone].enable = 1;
    set_image_bar_button_down(GetDlgItem(w->window, zone_enable_bar_id), zone, true);
}

// The zone and the kind of a zone control id, or false.
bool split_zone_id(int id, int *zone, int *control)
{
    // An id of 311 gives zone 1 and control 11. The upper bound matters: without it, an id such as
    // 501 would yield zone 3, beyond the end of the arrays.
    if (id < 200 || id >= 500)
        return false;
    *zone = (id - 200) / 100;
    *control = (id - 200) % 100;
    return true;
}

// Probed colour's level and hue as lines in the histograms.
void draw_probe_lines(transformation_window *w, const probe_event *event)
{
    // Draws straight into the window outside WM_PAINT, so the lines are not part of the painted
    // picture and vanish with the next repaint, which the release of the probe asks for. The
    // 16-bit event is first reduced to 8 bits and then converted with the zone's own model.
    const color_zones_settings *s = zones_settings_of(w);
    color_zones_state *state = zones_state_of(w);
    const int r = bit_depth_16_to_8[clamp_u16(event->red)], g = bit_depth_16_to_8[clamp_u16(event->green)],
              b = bit_depth_16_to_8[clamp_u16(event->blue)];
    int h, sat, level;
    if (s->zones[current_zone(w)].hsl == 1)
        convert_rgb8_to_hsl12(r, g, b, &h, &sat, &level);
    else
        convert_rgb8_to_hsv12(r, g, b, &h, &sat, &level);
    HDC dc = GetDC(w->window);
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(dc, red);
    const RECT &a = state->brightness_area;
    // Level and hue are on a scale of 4096. In an area 256 wide, a level of 2048 is drawn at 256 *
    // 2048 / 4096 = 128 from the left.
    const int x = a.left + (a.right - a.left) * level / 4096;
    MoveToEx(dc, x, a.top, nullptr);
    LineTo(dc, x, a.bottom);
    if (has_zone_color_input(w))
    {
        const RECT &u = state->hue_area;
        const int hx = u.left + (u.right - u.left) * h / 4096;
        MoveToEx(dc, hx, u.top, nullptr);
        LineTo(dc, hx, u.bottom);
    }
    // A pen that is still selected cannot be deleted, so the old one goes back first; the context
    // is released last.
    SelectObject(dc, old);
    DeleteObject(red);
    ReleaseDC(w->window, dc);
}

// Returns a zone to the defaults of its key table. The values are written out by hand and have to
// match the fallbacks in ZONE_KEYS. The zone's amount and amount mask are not part of the record
// and stay as they are.
void reset_color_zone(color_zones_settings *s, int zone)
{
    color_zone_settings *z = &s->zones[zone];
    z->enable = zone == 0 ? 1 : 0;
    set_identity_curve(&z->curve);
    z->saturation = 0;
    z->hsl = 0;
    for (int c = 0; c < 3; c++)
        z->remove[c] = z->add[c] = 255;
    z->b = 0, z->w = amount_full, z->bm = amount_full, z->mw = 0;
    z->hb = 0, z->hw = amount_full, z->hbm = amount_full, z->hmw = 0;
    z->blur = 0;
}

// Stores a control's new value and returns true if a preview should follow. The rebuild flags used
// here refer to the open tab, which works because only that tab's controls are visible and can be
// operated.
bool zone_control_changed(transformation_window *w, UINT message, int zone, int control, LPARAM lparam)
{
    color_zones_settings *s = zones_settings_of(w);
    color_zone_settings *z = &s->zones[zone];
    HWND window = zone_control(w, zone, control);
    // The position is the signed low word of lparam, so a negative one is not read as a large
    // number. It has meaning only in the slider cases.
    const int position = int16_t(lparam & 0xFFFF);
    switch (control)
    {
    case zone_colorspace_list:
        if (message != popup_list_changed_message)
            return false;
        z->hsl = lparam == 1 ? 1 : 0;
        enable_zone(w, zone);
        update_zone_histograms(w, zone);
        return preview_with(w, zone_rebuild_everything);
    case zone_curve:
        if (message != curve_changed_message)
            return false;
        get_curve_from_control(window, &z->curve);
        enable_zone(w, zone);
        return preview_with(w, zone_rebuild_current_adjusted);
    case zone_saturation_slider:
        // While the slider moves, only the setting and its text follow; the pass waits for the
        // release. This keeps the text immediate without starting a computation at every step.
        if (message != slider_moved_message && message != slider_released_message)
            return false;
        // The middle of the slider is saturation 0 and position 0 is -255. Rounding and then
        // clamping keep the value within the index range for which the tables are built.
        z->saturation = clamp_int(round_to_int((position - amount_half) * 255.0 / amount_half), -255, 255);
        show_saturation_text(w, zone);
        enable_zone(w, zone);
        return message == slider_released_message && preview_with(w, zone_rebuild_current_adjusted);
    case zone_blur_slider:
        if (message != slider_moved_message && message != slider_released_message)
            return false;
        z->blur = clamp_int(round_to_int(map_slider_to_brush_value(position, 1000, 4)), 0, 1000);
        show_blur_text(w, zone);
        enable_zone(w, zone);
        return message == slider_released_message && preview_with(w, zone_rebuild_current_mask | zone_rebuild_current_adjusted);
    case zone_range_slider:
    case zone_hue_range_slider:
        if (message != slider_moved_message && message != slider_released_message)
            return false;
        if (control == zone_range_slider)
            get_range_slider_values(window, &z->mw, &z->w, &z->b, &z->bm);
        else
            get_range_slider_values(window, &z->hmw, &z->hw, &z->hb, &z->hbm);
        enable_zone(w, zone);
        if (message != slider_released_message)
            return false;
        // The histograms are brought up to date only with automatic previews, because this builds
        // the zone's mask, which takes time on a large image.
        if (w->run.auto_preview)
            update_zone_histograms(w, zone);
        return preview_with(w, zone_rebuild_current_mask | zone_rebuild_current_adjusted);
    case zone_remove_swatch:
    case zone_add_swatch:
    {
        if (message != color_changed_message)
            return false;
        int32_t *rgb = control == zone_remove_swatch ? z->remove : z->add;
        // The colour arrives packed with red in the lowest byte: 0x204080 gives red 0x80, green
        // 0x40 and blue 0x20. This is also the order of remove and add.
        rgb[0] = int32_t(lparam & 255), rgb[1] = int32_t((lparam >> 8) & 255), rgb[2] = int32_t((lparam >> 16) & 255);
        enable_zone(w, zone);
        return preview_with(w, zone_rebuild_current_adjusted);
    }
    default: return false;
    }
}

bool zone_bar_clicked(transformation_window *w, int id)
{
    color_zones_settings *s = zones_settings_of(w);
    HWND bar = GetDlgItem(w->window, id);
    switch (id)
    {
    case zone_enable_bar_id:
        // All three buttons are read, whichever was clicked. No rebuild is needed because masks
        // and adjusted images of disabled zones are kept as well, so blending again is enough.
        for (int zone = 0; zone < 3; zone++)
            s->zones[zone].enable = is_image_bar_button_down(bar, zone) ? 1 : 0;
        return preview_with(w, 0);
    case define_zone_bar_id:
        s->define_zone = is_image_bar_button_down(bar, 0) ? 1 : 0;
        update_color_zones_probe(w);
        show_color_zones_tab(w);
        return preview_with(w, 0);
    case brightness_expand_bar_id:
        // The expansion only alters how a histogram is painted. It therefore repaints that area
        // and returns false, and the output is left alone.
        s->histexpand = clamp_int(get_image_bar_first_down(bar), 0, 2);
        InvalidateRect(w->window, &zones_state_of(w)->brightness_area, FALSE);
        return false;
    case hue_expand_bar_id:
        s->hue_histexpand = clamp_int(get_image_bar_first_down(bar), 0, 2);
        InvalidateRect(w->window, &zones_state_of(w)->hue_area, FALSE);
        return false;
    case mask_opacity_bar_id:
        s->mask_transparency = clamp_int(get_image_bar_first_down(bar), 0, 5);
        return preview_with(w, 0);
    case mask_color_bar_id:
        s->mask_color = clamp_int(get_image_bar_first_down(bar), 0, 3);
        return preview_with(w, 0);
    default: return false;
    }
}

bool zone_menu_command(transformation_window *w, int id)
{
    color_zones_settings *s = zones_settings_of(w);
    if (id >= menu_reset_zone && id < menu_reset_zone + 3)
    {
        // The reset zone becomes the open tab before the flags are set, so that the flag for the
        // current adjusted image means this zone. The masks need no flag here, as refreshing the
        // controls has just rebuilt all three.
        reset_color_zone(s, id - menu_reset_zone);
        s->whichtab = id - menu_reset_zone;
        update_color_zones_controls(w);
        return preview_with(w, zone_rebuild_current_adjusted);
    }
    if (id >= color_zones_menu_probe_size && id < color_zones_menu_probe_size + 5)
    {
        s->probesize = id - color_zones_menu_probe_size;
        set_probe_size(s->probesize);
    }
    return false;
}

// Receives what the controls and the common window send, with the control's id in wparam for most
// messages. The return value says whether a preview should follow. Messages that are not named
// here belong to a zone's control and are told apart by id.
bool color_zones_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    color_zones_settings *s = zones_settings_of(w);
    color_zones_state *state = zones_state_of(w);
    const int id = int(wparam);
    int zone = 0, control = 0;
    switch (message)
    {
    case amount_changed_message:
        if (id < zone_amount_id || id > zone_amount_id + 2)
            return false;
        zone = id - zone_amount_id;
        // The new amount is fetched first, since the histograms and the mask are computed from the
        // stored record and not from the control.
        get_amount_control_settings(GetDlgItem(w->window, id), &s->amount[zone]);
        enable_zone(w, zone);
        compute_zone_amount_histograms(w);
        return preview_with(w, zone_rebuild_current_mask | zone_rebuild_current_adjusted);
    case reopen_mask_message:
        // Here id is the zone's number, 0 to 2, and not a control id.
        if (id >= 0 && id <= 2)
            reopen_amount_mask_window(GetDlgItem(w->window, zone_amount_id + id));
        return false;
    case input_replaced_message:
        ready_engine(state);
        // update_zone_histograms makes a working copy only if none has pixels, so the old one has
        // to go first or the masks would be computed from the replaced image.
        free_pixel_buffer(&state->engine.working_copy);
        update_zone_histograms(w, -1);
        return false;
    case control_clicked_message: update_color_zones_probe(w); return false;
    case WM_COMMAND: return zone_menu_command(w, LOWORD(wparam));
    case image_bar_click_message: return lparam >= 0 && zone_bar_clicked(w, id);
    case probe_down_message:
    case probe_drag_message:
    case probe_up_message:
        if (s->define_zone != 1)
        {
            // The curve control reads the probe from its lparam.
            SendMessageW(zone_control(w, current_zone(w), zone_curve), message, wparam, wparam);
            return false;
        }
        // Repainting on release removes the lines drawn while the probe was held down. During the
        // drag the event may be null, and then nothing is drawn.
        if (message == probe_up_message)
            InvalidateRect(w->window, nullptr, FALSE);
        else if (wparam)
            draw_probe_lines(w, reinterpret_cast<const probe_event *>(wparam));
        return false;
    default:
        if (!split_zone_id(id, &zone, &control))
            return false;
        return zone_control_changed(w, message, zone, control, lparam);
    }
}

void extend_color_zones_menu(transformation_window *w, HMENU menu)
{
    const color_zones_settings *s = zones_settings_of(w);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, menu_reset_zone, u"Reset Zone 1 Settings");
    AppendMenuW(menu, MF_STRING, menu_reset_zone + 1, u"Reset Zone 2 Settings");
    AppendMenuW(menu, MF_STRING, menu_reset_zone + 2, u"Reset Zone 3 Settings");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    char16_t text[40];
    for (int i = 0; i < 5; i++)
    {
        // Entry i stands for a square of 2 * i + 1 pixels, from 1x1 to 9x9. The index, not the
        // width, is what probesize stores.
        format_text(text, u"%dx%d Color Probe", 2 * i + 1, 2 * i + 1);
        AppendMenuW(menu, MF_STRING | (s->probesize == i ? MF_CHECKED : 0), UINT_PTR(color_zones_menu_probe_size + i),
                    text);
    }
}

// Runs over the second and third zones only; the first zone's mask is not closed here.
void close_zone_masks(transformation_window *w)
{
    color_zones_settings *s = zones_settings_of(w);
    for (int zone = 1; zone < 3; zone++)
        close_amount_mask(&s->amount[zone]);
}

// OK and Apply always compute the full-depth output, stale or not.
bool confirm_color_zones(transformation_window *w)
{
    if (w->run.img)
        w->run.img->output_pending = 1;
    return false;
}

void paint_color_zones(transformation_window *w, HDC dc)
{
    const color_zones_settings *s = zones_settings_of(w);
    color_zones_state *state = zones_state_of(w);
    if (s->define_zone == 1)
    {
        // The histograms belong to the mask mode; in the other mode the curve occupies that part
        // of the window. The tabs below are painted in both modes. A gray image has no hue area to
        // fill.
        const int zone = current_zone(w);
        if (!has_zone_color_input(w))
            paint_histogram(dc, &state->brightness_area, &state->amount_bins[zone], expansion_of(s->histexpand), 0,
                            false, 0, 0);
        else
        {
            paint_brightness_histogram_by_hue(dc, &state->brightness_area, state->brightness_by_hue[zone],
                                              expansion_of(s->histexpand), 0, false, 0);
            paint_hue_histogram(dc, &state->hue_area, state->hue_by_brightness[zone], expansion_of(s->hue_histexpand),
                                0, false, 0);
        }
    }
    paint_zone_tabs(dc, w);
}

// Changes the width and keeps the height and place that the layout gave. At least one pixel
// remains, however narrow the window gets.
void set_control_width(HWND control, int width)
{
    RECT r{};
    GetWindowRect(control, &r);
    SetWindowPos(control, nullptr, 0, 0, std::max(width, 1), r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void move_control_x(transformation_window *w, HWND control, int x)
{
    RECT r{};
    GetWindowRect(control, &r);
    // Windows reports the place in screen coordinates, while a child is positioned in those of its
    // parent, so the corner has to be converted for y to stay the same.
    POINT corner{r.left, r.top};
    ScreenToClient(w->window, &corner);
    SetWindowPos(control, nullptr, x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The columns' controls follow the client width; the histogram areas stretch and their
// expansion bars keep to their right edges.
void stretch_zone_controls(transformation_window *w, int client_width)
{
    color_zones_state *state = zones_state_of(w);
    const int spacing = w->font.spacing, button = w->font.button_size;
    const int width = client_width - 2 * spacing;
    // With a client width of 400, a spacing of 8 and buttons of 24, the controls become 384 wide
    // and the histograms 384 - 8 - 24 = 352, which leaves room for the expansion bar. They never
    // get narrower than when they were created.
    const int histogram = std::max(zone_histogram_width, width - spacing - button);
    // A size message can arrive while the window is still being created. The first amount control
    // serves as the sign that the layout exists.
    if (width <= 0 || !GetDlgItem(w->window, zone_amount_id))
        return;
    for (int zone = 0; zone < 3; zone++)
    {
        set_control_width(GetDlgItem(w->window, zone_amount_id + zone), width);
        for (int control : {zone_curve, zone_saturation_slider, zone_blur_slider})
            set_control_width(zone_control(w, zone, control), width);
        for (int control : {zone_range_slider, zone_hue_range_slider})
            set_control_width(zone_control(w, zone, control), histogram);
    }
    state->brightness_area.right = state->brightness_area.left + histogram;
    state->hue_area.right = state->hue_area.left + histogram;
    for (int id : {brightness_expand_bar_id, hue_expand_bar_id})
        move_control_x(w, GetDlgItem(w->window, id), state->brightness_area.right + spacing);
    InvalidateRect(w->window, nullptr, TRUE);
}

// Handles raw window messages before the common window does. True means that the message is
// finished and result holds the answer; false passes it on, also in cases that did some work here,
// such as closing and resizing.
bool color_zones_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    color_zones_settings *s = zones_settings_of(w);
    color_zones_state *state = zones_state_of(w);
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        paint_color_zones(w, dc);
        EndPaint(w->window, &ps);
        *result = 0;
        return true;
    }
    case WM_LBUTTONDOWN:
    {
        const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        RECT client;
        GetClientRect(w->window, &client);
        if (y < state->tab_strip.top || y >= state->tab_strip.bottom || client.right <= 0)
            return false;
        update_color_zones_probe(w);
        // Every pixel of the strip, the rightmost included, belongs to a tab.
        const int tab = clamp_int(x, 0, client.right - 1) * 3 / client.right;
        if (tab != s->whichtab)
        {
            s->whichtab = tab;
            show_color_zones_tab(w);
            // The mask display shows the zone of the open tab, so it has to be drawn again, though
            // nothing needs rebuilding. In the other mode the output does not depend on the tab,
            // and it is enough to record the new setting.
            if (s->define_zone == 1 && preview_with(w, 0))
                preview_transformation(w);
            else
                serialize_transformation(w);
        }
        return false;
    }
    case mask_changed_message:
        // The common window knows only one amount control.
        if (reinterpret_cast<image *>(wparam) != w->run.img || lparam < 0 || lparam > 2)
            return false;
        // lparam carries the zone's number, which leads to the amount control that owns the mask.
        // The message goes on to it with the image and 0 in place of the number.
        SendMessageW(GetDlgItem(w->window, zone_amount_id + int(lparam)), mask_changed_message, wparam, 0);
        *result = 0;
        return true;
    case WM_CLOSE:
    case WM_COMMAND:
        // Leaving turns the mask display off first.
        if ((message == WM_CLOSE || (LOWORD(wparam) == button_cancel && lparam)) && s->define_zone == 1)
        {
            // The setting is cleared first because both the controls shown and the preview that
            // follows depend on it. The message is then passed on, so closing continues as usual.
            s->define_zone = 0;
            set_image_bar_button_down(GetDlgItem(w->window, define_zone_bar_id), 0, false);
            show_color_zones_tab(w);
            preview_with(w, zone_rebuild_everything);
            preview_transformation(w);
        }
        return false;
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED)
            stretch_zone_controls(w, int(LOWORD(lparam)));
        return false;
    case close_without_restore_message: state->abandoned = 1; return false;
    case WM_DESTROY:
        clear_overlay();
        // A Cancel that restored nothing leaves the last preview, which may be 8-bit: the
        // image ends with the full-depth output OK would give.
        if (w->run.img && w->run.working_input && !state->engine.final && !state->abandoned &&
            w->run.img->output.type != w->run.working_input->type)
        {
            // final is raised only for this call. It makes the process ignore kept 8-bit buffers
            // and work at the input's depth, and it is lowered again because the run outlives the
            // call. An engine that is already final has produced that output, so the condition
            // above skips it.
            w->run.final = 1;
            w->run.img->failed = process_color_zones(&w->run);
            w->run.final = 0;
            notify_image_changed(w->run.img, false);
        }
        return false;
    default: return false;
    }
}

// has_amount is 0 because the window creates its own three amount controls, while mask_count
// announces the three masks that go with them.
const transformation_window_steps color_zones_window = {
    .steps = &color_zones_steps,
    .class_name = u"color zones",
    .help_topic = 1950,
    .mask_count = 3,
    .has_amount = 0,
    .fixed_height = 1,
    .write_keys = write_color_zones_keys,
    .create_controls = create_color_zones_controls,
    .refresh_controls = update_color_zones_controls,
    .extend_settings_menu = extend_color_zones_menu,
    .control_message = color_zones_control_message,
    .close_own_masks = close_zone_masks,
    .window_message = color_zones_window_message,
    .before_confirm = confirm_color_zones,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(color_zones) = describe<color_zones_window>(menu_color_zones);
