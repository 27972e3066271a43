// Glow: a tonal range of the image shines.  The bright (or dark) tones make a range mask, a
// Gaussian blur or a feather softens it, and a glow source (the blurred mask as gray or a
// blurred copy of the image) goes into the image through the softened mask with a blend mode,
// a strength and a brightness curve.  The masks and the blurred copy can be shown instead of
// the result.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/slider.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "foundation/utilities.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/blur_engine.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/pixel_primitives.h"
#include "masks/mask_engines.h"
#include "platform/win/win.h"
#include "transformations/compositing/blend_operators.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/brightness_luts.h"
#include "transformations/tone/tone_tables.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct glow_settings
{
    amount_settings amount;
    int32_t method;     // 0 the blurred mask is the glow, 1 the blurred image
    int32_t colorspace; // 0 HSV, 1 HSL; RGB inputs only
    int32_t wthresh;    // where the range mask is full
    int32_t bthresh;    // where it is empty
    // At 0 the blurred mask is a plain copy of the range mask, and feather makes no difference.
    int32_t mask_blur_radius;
    int32_t image_blur_radius;
    int32_t feather; // 0 the mask is blurred, 1 feathered
    int32_t blend_mode;
    int32_t what; // the output: 0 the result, 1 the range mask, 2 the blurred mask, 3 the blurred image
    // From 0 to 1; process_glow scales it to a weight of 0 to 255 for the kernel.
    double strength;
    // From -1 to 1, with 0 in the middle of the slider.
    double lighten;
};

// Serves as the limit of both radius keys and as the full travel of their sliders, so a radius
// within the limit stays on the scale.
constexpr int32_t glow_radius_max = 128;
constexpr int32_t glow_show_result = 0;
constexpr int32_t glow_show_range_mask = 1;
constexpr int32_t glow_show_blurred_mask = 2;
constexpr int32_t glow_show_blurred_image = 3;

// ---- settings text ---------------------------------------------------------------------------

int glow_radius_to_slider(double radius)
{
    return int(radius) * slider_scale / glow_radius_max;
}

double glow_radius_from_slider(int position)
{
    // Truncates, so a radius is reached once the thumb has passed its full share of the travel;
    // 128 comes only at the very end.
    return position * glow_radius_max / slider_scale;
}

int glow_strength_to_slider(double strength)
{
    // Rounds instead of truncating because a decimal fraction is seldom exact in a double: 0.29 *
    // 100, for one, comes out just under 29 and would lose a step.
    return round_to_int(strength * slider_scale);
}

double glow_strength_from_slider(int position)
{
    return double(position) / slider_scale;
}

int glow_lighten_to_slider(double lighten)
{
    // Shifts -1 .. 1 to 0 .. 2 and scales by half the travel, so -1 is the left end, 0 the middle
    // and 0.5 three quarters of the way.
    return round_to_int((lighten + 1) * (slider_scale / 2));
}

double glow_lighten_from_slider(int position)
{
    // The inverse of the mapping above: positions left of the middle give negative values. The
    // cast comes before the division, which would otherwise drop the fraction.
    return double(position - slider_scale / 2) / (slider_scale / 2);
}

double glow_percent(double value)
{
    // For the labels of strength and brightness, whose settings are fractions: 0.5 is shown as 50.
    return value * 100;
}

// Decides whether the Color Space popup is shown. The single-channel branches of glow_range_band
// and glow_kernel do not read that choice, so it has no meaning for gray input; a null input
// counts as not RGB.
bool glow_input_is_rgb(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
}

// Written before the amount key; the range thresholds have a two-thumb slider of their own.
constexpr setting_key glow_leading_keys[] = {
    {.name = u"wthresh", .offset = offsetof(glow_settings, wthresh), .max = 255, .fallback = 192},
    {.name = u"bthresh", .offset = offsetof(glow_settings, bthresh), .max = 255, .fallback = 64},
    {.name = u"mask_blur_radius", .offset = offsetof(glow_settings, mask_blur_radius), .max = glow_radius_max,
     .fallback = 32, .control = key_control::slider, .control_id = 106, .label = u"Mask Blur Radius: %d",
     .widest = u"Mask Blur Radius: 888", .to_slider = glow_radius_to_slider, .from_slider = glow_radius_from_slider,
     .row = 1},
    {.name = u"image_blur_radius", .offset = offsetof(glow_settings, image_blur_radius), .max = glow_radius_max,
     .fallback = 32, .control = key_control::slider, .control_id = 108, .label = u"Image Blur Radius: %d",
     .widest = u"Image Blur Radius: 888", .to_slider = glow_radius_to_slider,
     .from_slider = glow_radius_from_slider, .row = 4},
    {.name = u"feather", .offset = offsetof(glow_settings, feather), .max = 1},
    {.name = u"strength", .kind = key_kind::real, .offset = offsetof(glow_settings, strength), .max = 1,
     .fallback = 0.5, .control = key_control::slider, .control_id = 110, .label = u"Strength: %2zf%%",
     .widest = u"Strength: 100.00%", .to_slider = glow_strength_to_slider, .from_slider = glow_strength_from_slider,
     .label_value = glow_percent, .row = 2},
    {.name = u"lighten", .kind = key_kind::real, .offset = offsetof(glow_settings, lighten), .min = -1, .max = 1,
     .control = key_control::slider, .control_id = 112, .label = u"Brightness: %2zf%%",
     .widest = u"Brightness: -100.00%", .to_slider = glow_lighten_to_slider, .from_slider = glow_lighten_from_slider,
     .label_value = glow_percent, .row = 3},
};

// Written after the amount key.
constexpr setting_key glow_keys[] = {
    {.name = u"method", .kind = key_kind::choice, .offset = offsetof(glow_settings, method), .max = 1,
     .control = key_control::popup, .control_id = 101, .label = u"Method:\0Blend Blurred Mask\0Blur\0\u0001"},
    {.name = u"colorspace", .kind = key_kind::choice, .offset = offsetof(glow_settings, colorspace), .max = 1,
     .control = key_control::popup, .control_id = 102, .label = u"Color Space:\0HSV\0HSL\0\u0001",
     .shown = glow_input_is_rgb, .row = 2},
    {.name = u"blend_mode", .kind = key_kind::choice, .offset = offsetof(glow_settings, blend_mode), .max = 2,
     .control = key_control::popup, .control_id = 115,
     .label = u"Blend Mode:\0Blend\0Soft Light\0Subtractive Filter\0\u0001", .row = 1},
    {.name = u"what", .kind = key_kind::choice, .offset = offsetof(glow_settings, what), .max = 3,
     .control = key_control::popup, .control_id = 114,
     .label = u"Output:\0Result\0Range Mask\0Blurred Range Mask\0Blurred Input Image\0\u0001"},
};

void set_glow_defaults(void *settings)
{
    // The two tables cover different fields of the same structure, so both have to run to give it
    // a full set of defaults.
    set_schema_defaults<glow_leading_keys>(settings);
    set_schema_defaults<glow_keys>(settings);
}

bool parse_glow_keys(void *settings, int count, const char16_t *const *tokens)
{
    // The first result is kept in a variable so that both tables see the tokens. Joining the two
    // calls directly with || would skip the second table as soon as the first had found a key. The
    // function returns true if either call does.
    const bool leading = parse_schema_keys<glow_leading_keys>(settings, count, tokens);
    return parse_schema_keys<glow_keys>(settings, count, tokens) || leading;
}

// ---- preparation -----------------------------------------------------------------------------

// The three intermediate buffers, each kept while what it was made from stays the same, so
// that strength, brightness, method, blend mode and output cost only the final mix.
struct glow_state
{
    // These form a chain: blurred_mask is made from range_mask and must go when that one goes,
    // while blurred_image depends on the input and its radius alone.
    pixel_buffer range_mask, blurred_mask, blurred_image;
    // The two pointers are compared with the current input and not followed. An equal address does
    // not prove equal pixels, which is why glow_input_replaced clears them.
    const pixel_buffer *range_from; // the input each was made from
    const pixel_buffer *image_from;
    // The order must match the local array of the same name in prepare_glow_masks, since the two
    // are compared and copied as raw bytes. The same goes for mask_key.
    int32_t range_key[3]; // wthresh, bthresh, colorspace
    int32_t mask_key[2];  // mask_blur_radius, feather
    int32_t image_key;    // image_blur_radius
    uint8_t range_table[256];
    uint8_t bright8[256]; // the brightness tables
    // One entry for each 16-bit sample value, 128 KB in all, held in the state and not on the
    // stack of process_glow.
    uint16_t bright16[65536];
};

// Leaves the keys and source pointers as they are. The prepare functions test has_pixels as well
// as the keys, so an emptied buffer is made anew even when its key still matches.
void free_glow_caches(glow_state *state)
{
    free_pixel_buffer(&state->range_mask);
    free_pixel_buffer(&state->blurred_mask);
    free_pixel_buffer(&state->blurred_image);
}

void fill_glow_range_table(uint8_t *range, int32_t bthresh, int32_t wthresh)
{
    // A linear ramp between the thresholds, rising if bthresh is the lower one and falling if it
    // is the higher. With 64 and 192, level 128 gives 64 * 255 / 128 = 127; with the two exchanged
    // it gives 255 - 127 = 128, so the dark tones are selected. Equal thresholds make a hard step,
    // 0 up to the threshold and 255 above it. The ramp is reached only strictly between two
    // different thresholds, so the divisor is not 0.
    for (int i = 0; i < 256; i++)
        if (bthresh <= wthresh)
            range[i] = uint8_t(i <= bthresh ? 0 : i >= wthresh ? 255 : (i - bthresh) * 255 / (wthresh - bthresh));
        else
            range[i] =
                uint8_t(i <= wthresh ? 255 : i >= bthresh ? 0 : 255 - (i - wthresh) * 255 / (bthresh - wthresh));
}

// Range mask rows: the table over the gray level, the largest channel (HSV) or the lightness
// (HSL), 16-bit samples reduced first.
struct glow_range_job
{
    const uint8_t *range;
    int32_t colorspace;
};

// T is the sample type and C the number of channels. The mask has one byte per pixel whatever the
// input, and last is included in the rows done.
template<typename T, int C>
void glow_range_band(const pixel_buffer *input, pixel_buffer *mask, int32_t first, int32_t last,
                     const glow_range_job &job)
{
    const uint8_t *range = job.range;
    for (int32_t y = first; y <= last; y++)
    {
        const T *in = reinterpret_cast<const T *>(input->rows[y]);
        uint8_t *out = mask->rows[y];
        for (int32_t x = 0; x < input->width; x++, in += C)
        {
            int v[C];
            // The table has 256 entries, so a 16-bit sample must come down to 8 bits before it can
            // be an index.
            for (int c = 0; c < C; c++)
                v[c] = sizeof(T) == 1 ? int(in[c]) : int(bit_depth_16_to_8[in[c]]);
            // Decided at compile time: with one channel v has a single element, and the other
            // branch, which reads v[1] and v[2], is not instantiated.
            if constexpr (C == 1)
                out[x] = range[v[0]];
            else
                out[x] = range[job.colorspace == 0 ? get_max3(v[0], v[1], v[2]) : get_hsl_lightness(v[0], v[1], v[2])];
        }
    }
}

// The strip callback: it picks the band function for the input's type and returns nonzero for
// failure. A call writes the mask rows first to last and otherwise only reads, so strips with
// separate rows do not touch each other's output.
uint8_t glow_range_rows(progress_state *, const pixel_buffer *input, pixel_buffer *mask, int32_t first, int32_t last,
                        void *data)
{
    const auto &job = *static_cast<const glow_range_job *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: glow_range_band<uint8_t, 1>(input, mask, first, last, job); break;
    case pixel_type_rgb24: glow_range_band<uint8_t, 3>(input, mask, first, last, job); break;
    case pixel_type_gray16: glow_range_band<uint16_t, 1>(input, mask, first, last, job); break;
    case pixel_type_rgb48: glow_range_band<uint16_t, 3>(input, mask, first, last, job); break;
    // process_glow has already refused types outside glow_kernel::types, so this guards against a
    // type added there but not here.
    default: return 1;
    }
    return 0;
}

// The range mask and the blurred mask, remade when their settings or the input changed.
bool prepare_glow_masks(glow_state *state, const glow_settings *s, const pixel_buffer *in)
{
    const int32_t range_key[3] = {s->wthresh, s->bthresh, s->colorspace};
    // Any difference in the input or the three settings makes the range mask stale. It is freed
    // here and rebuilt below, in the same block that handles a first run.
    if (state->range_from != in || std::memcmp(range_key, state->range_key, sizeof range_key) != 0)
    {
        free_pixel_buffer(&state->range_mask);
        state->range_from = nullptr;
    }
    if (!has_pixels(&state->range_mask))
    {
        // The dark threshold goes first here, the reverse of the order in the settings and in
        // range_key.
        fill_glow_range_table(state->range_table, s->bthresh, s->wthresh);
        glow_range_job job = {state->range_table, s->colorspace};
        // The blurred mask came from the range mask about to be replaced. Its own key knows
        // nothing of the thresholds, so without this a change of wthresh alone would leave the old
        // blur in use.
        free_pixel_buffer(&state->blurred_mask);
        // Every sample is looked up; an input of another type fails the run.
        if (alloc_pixel_buffer_for_overwrite(&state->range_mask, pixel_type_gray8, in->width, in->height,
                                             in->resolution) ||
            run_strips(glow_range_rows, nullptr, in, &state->range_mask, &job, 0))
        {
            // A half-made mask would pass the has_pixels test on the next run, so it is freed.
            // True means failure here.
            free_pixel_buffer(&state->range_mask);
            return true;
        }
        // The source and key are recorded only once the mask is complete, so they describe a
        // finished buffer.
        state->range_from = in;
        std::memcpy(state->range_key, range_key, sizeof range_key);
    }
    const int32_t mask_key[2] = {s->mask_blur_radius, s->feather};
    // A change of radius or of feather drops the blurred mask alone; the range mask is still good
    // and is not computed again.
    if (std::memcmp(mask_key, state->mask_key, sizeof mask_key) != 0)
        free_pixel_buffer(&state->blurred_mask);
    if (!has_pixels(&state->blurred_mask))
    {
        const pixel_buffer *range = &state->range_mask;
        // Radius 0 is tested first, so neither engine is called with it. The three calls share one
        // convention, true for failure, which lets a single test below deal with them.
        const bool failed = s->mask_blur_radius == 0 ? copy_pixel_buffer(range, &state->blurred_mask)
                            : s->feather == 1
                                ? feather_mask(range, &state->blurred_mask, s->mask_blur_radius, 2, 0)
                                : gaussian_blur_image(range, &state->blurred_mask, s->mask_blur_radius,
                                                      blur_all_channels);
        if (failed)
        {
            free_pixel_buffer(&state->blurred_mask);
            return true;
        }
        // Stored after success, so a failed attempt is not taken for a finished one.
        std::memcpy(state->mask_key, mask_key, sizeof mask_key);
    }
    return false;
}

// The blurred image, or the input itself at radius 0.
const pixel_buffer *prepare_glow_image(glow_state *state, const glow_settings *s, const pixel_buffer *in)
{
    // The cached blur is left alone here: going from radius 32 to 0 and back to 32 on the same
    // input finds the earlier buffer still matching and reuses it.
    if (s->image_blur_radius == 0)
        return in;
    if (state->image_from != in || state->image_key != s->image_blur_radius)
        free_pixel_buffer(&state->blurred_image);
    if (!has_pixels(&state->blurred_image))
    {
        if (gaussian_blur_image(in, &state->blurred_image, s->image_blur_radius, blur_all_channels))
        {
            free_pixel_buffer(&state->blurred_image);
            // Null stands for failure alone, since the radius 0 case returns the input.
            return nullptr;
        }
        state->image_from = in;
        state->image_key = s->image_blur_radius;
    }
    // Points into the state, so the caller must not free it, and it holds good only until the
    // cache is next emptied.
    return &state->blurred_image;
}

// ---- row kernel ------------------------------------------------------------------------------

template<typename T>
inline int glow_mix(int a, int b, int w)
{
    // The weight w runs from 0 to 255 for both sample sizes, being either a mask byte or the
    // scaled strength. Only a and b grow to 16 bits.
    return sizeof(T) == 1 ? mix8_table(a, b, w) : mix8(a, b, w);
}

// Blends the glow source with the input, weakens that by the strength, applies the brightness and
// lastly mixes the outcome into the input through the mask. The pointers are borrowed from
// glow_state or the run's input, and must stay valid until process_rows returns.
struct glow_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                      pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);
    const pixel_buffer *blurred_mask;
    const pixel_buffer *blurred_image;
    const uint8_t *bright8;
    const uint16_t *bright16;
    // Here strength is the integer weight of 0 to 255, not the fraction kept in the settings.
    int32_t method, blend_mode, colorspace, strength;

    template<typename T, int C, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t y) const
    {
        constexpr int full = sizeof(T) == 1 ? 255 : 65535;
        const uint8_t *mask = blurred_mask->rows[y];
        // Fetched for both methods, though method 0 takes its glow from the mask. So blurred_image
        // must be a valid buffer of the input's type and size even then, and process_glow prepares
        // it in either case.
        const T *source = reinterpret_cast<const T *>(blurred_image->rows[y]);
        const int s = strength;
        for (int32_t x = 0; x < width; x++, in += C, out += C, source += C)
        {
            const int u = mask[x];
            int m[C];
            for (int c = 0; c < C; c++)
            {
                const int a = in[c];
                // With method 0 the mask byte itself is the glow level, the same for each channel.
                // For 16-bit samples it is multiplied by 257, which is 65535 / 255, so 255 becomes
                // exactly 65535 and 128 becomes 32896.
                const int glow = method == 0 ? (sizeof(T) == 1 ? u : u * 257) : int(source[c]);
                // The last mode multiplies the inverses and inverts the product, so the result is
                // no darker than either value. For 8 bits, a = 100 and glow = 128 give 127 * 155 /
                // 255 = 77 and so 255 - 77 = 178. The 16-bit branch works in doubles because 65535
                // * 65535 does not fit in a 32-bit int.
                int v;
                if (blend_mode == 0)
                    v = glow;
                else if (blend_mode == 1)
                    v = sizeof(T) == 1 ? blend_soft_light8(a, glow) : blend_soft_light16(a, glow);
                else if constexpr (sizeof(T) == 1)
                    v = full - (full - glow) * (full - a) / full;
                else
                    v = clamp_u16(full - round_to_int(double(full - glow) * double(full - a) / full));
                // The strength weighs the blended value against the input before the brightness is
                // applied, so brightness still acts at strength 0.
                m[c] = glow_mix<T>(a, v, s);
            }
            if constexpr (C == 1)
                m[0] = sizeof(T) == 1 ? bright8[m[0]] : bright16[m[0]];
            else if constexpr (sizeof(T) == 1)
                colorspace == 0 ? apply_tone_level<uint8_t, 0>(&m[2], &m[1], &m[0], bright8)
                                : apply_tone_level<uint8_t, 1>(&m[2], &m[1], &m[0], bright8);
            else
            {
                for (int c = 0; c < C; c++)
                    m[c] = bright16[m[c]];
                colorspace == 0 ? apply_tone_level<uint16_t, 0>(&m[2], &m[1], &m[0], bright16)
                                : apply_tone_level<uint16_t, 1>(&m[2], &m[1], &m[0], bright16);
            }
            // The mask's second role: it sets how much of the finished colour replaces the input
            // at this pixel. The mix starts from in[c], not from m[c], so brightness is confined
            // by the mask too.
            for (int c = 0; c < C; c++)
                out[c] = T(glow_mix<T>(in[c], m[c], u));
        }
    }
};

// The blurred image as the output, blended by the amount like the result.
struct glow_copy_kernel
{
    // The same types as the main kernel, so switching the output does not change which inputs are
    // accepted.
    static constexpr uint32_t types = glow_kernel::types;
    const pixel_buffer *source;

    template<typename T, int C, int>
    void row(const T *, T *out, int32_t width, int32_t y) const
    {
        // Copies the samples of one row without any padding after them: 100 pixels of 16-bit RGB
        // are 100 * 3 * 2 = 600 bytes. This relies on the source having the input's type and
        // width, which holds for what prepare_glow_image returns.
        std::memcpy(out, source->rows[y], size_t(width) * C * sizeof(T));
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_glow(transformation_run *run)
{
    const auto *s = static_cast<const glow_settings *>(run->settings);
    auto *state = static_cast<glow_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    // Comes before any preparation, so the later steps can count on one of the four listed types.
    if (refuse_input_type(run, glow_kernel::types))
        return 1;
    // The mask views are gray whatever the input: they are the output as they are, never
    // blended into an input of another layout.
    if (s->what == glow_show_range_mask || s->what == glow_show_blurred_mask)
    {
        if (prepare_glow_masks(state, s, in))
            return 1;
        return copy_pixel_buffer(s->what == glow_show_range_mask ? &state->range_mask : &state->blurred_mask,
                                 run->output)
                   ? 1
                   : 0;
    }
    // A neutral amount would leave the input as it is, so the copy saves both blurs. The test
    // stands after the mask views, which ignore the amount.
    if (is_amount_neutral(run_amount(run)))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // Needed by the blurred image output as well as by the result, so it is made before the two
    // part ways. The masks follow later because that output does not use them.
    const pixel_buffer *blurred = prepare_glow_image(state, s, in);
    if (!blurred)
        return 1;
    if (s->what == glow_show_blurred_image)
        return process_rows(run, glow_copy_kernel{blurred}, {.writes_every_sample = true});
    if (prepare_glow_masks(state, s, in))
        return 1;
    // The brightness level is (lighten + 1) / 2 of 255, so 0 gives 128 and changes the image a
    // little even at strength 0.
    const int level = round_to_int((s->lighten + 1) * 0.5 * 255);
    // Refilled on each run that gets this far, so the tables need no key. Both are made whatever
    // the sample size, and the kernel picks the one it needs.
    make_brightness_lut8(level, state->bright8, 0);
    make_brightness_lut16(level, state->bright16, 0);
    return process_rows(run,
                        glow_kernel{&state->blurred_mask, blurred, state->bright8, state->bright16, s->method,
                                    s->blend_mode, s->colorspace, round_to_int(s->strength * 255)},
                        {.writes_every_sample = true});
}

void free_glow_state(transformation_run *run)
{
    // The state may be null if none was set up. Only the pixel buffers are released here, not the
    // glow_state block that holds them.
    if (run->state)
        free_glow_caches(static_cast<glow_state *>(run->state));
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps glow_steps = {
    .command = u"glow",
    .title = u"Glow",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(glow_settings),
    .state_size = sizeof(glow_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_glow_defaults,
    .parse_keys = parse_glow_keys,
    .process = process_glow,
    .free_state = free_glow_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int glow_range_slider_id = 104; // its label one below
// The bar's two buttons follow the values of feather: button 0 is Blur and button 1 is Feather.
constexpr int glow_feather_bar_id = 113;

glow_settings *glow_settings_of(transformation_window *w)
{
    return static_cast<glow_settings *>(w->run.settings);
}

void show_glow_range(transformation_window *w)
{
    const glow_settings *s = glow_settings_of(w);
    char16_t text[80];
    // Shows the 0 to 255 thresholds as percentages, the dark one first: the defaults 64 and 192
    // read about 25.1 and 75.3. Multiplying by 100.0 makes the division a floating-point one.
    format_text(text, u"Range: %2zf%% .. %2zf%%", s->bthresh * 100.0 / 255, s->wthresh * 100.0 / 255);
    SetWindowTextW(GetDlgItem(w->window, glow_range_slider_id - 1), text);
}

// Carries the settings into the controls. The range slider, its label and the feather bar need
// lines of their own because wthresh, bthresh and feather have no control in the key table.
void refresh_glow_controls(transformation_window *w)
{
    const glow_settings *s = glow_settings_of(w);
    show_schema_controls<glow_keys>(w);
    show_schema_controls<glow_leading_keys>(w);
    set_slider_values(GetDlgItem(w->window, glow_range_slider_id), s->bthresh * slider_scale / 255,
                      s->wthresh * slider_scale / 255);
    show_glow_range(w);
    select_image_bar_button(GetDlgItem(w->window, glow_feather_bar_id), s->feather == 1 ? 1 : 0);
}

// Builds the controls from top to bottom, with y moving down past each row and width growing to
// the widest one. Returns the height used.
int create_glow_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    const char16_t *const bitmaps[] = {u"Mask Blur.bmp", u"Mask Feather.bmp"};
    const char16_t *const tips[] = {u"Blur", u"Feather"};
    HWND bar = create_image_bar(get_button_row_end(w), w->font.spacing, image_bar_radio, w->font.button_size, 2, 1,
                                bitmaps, tips, w->window, glow_feather_bar_id);
    // The four popups in two pairs, side by side: Method and Output, Blend Mode and Color Space.
    const size_t pairs[2][2] = {{0, 3}, {2, 1}};
    // The numbers index glow_keys, so reordering that table would move the popups: 0 and 3 are
    // method and what, 2 and 1 are blend_mode and colorspace.
    for (const auto &pair : pairs)
    {
        // Both popups of a pair start from the same y, each with its own copy to advance; the next
        // pair starts below the lower of the two.
        int left_y = y, left_width = 0;
        HWND left = add_key_row(w, x, &left_y, &left_width, glow_keys[pair[0]]);
        int right_y = y, right_width = 0;
        const int right_x = get_control_right(w->window, left) + w->font.spacing;
        add_key_row(w, right_x, &right_y, &right_width, glow_keys[pair[1]]);
        *width = std::max(*width, right_x - x + right_width);
        y = std::max(left_y, right_y);
    }
    static const char16_t *const widest[] = {u"Range: 100.00% .. 100.00%", nullptr};
    add_label_row(w, x, &y, width, u"Range:", widest, glow_range_slider_id - 1);
    add_slider_row(w, x, &y, width, 0, glow_range_slider_id);
    // The table is constant, so the keys are sorted in a copy. It has room for the whole table,
    // though fewer keys are taken.
    setting_key sliders[std::size(glow_leading_keys)];
    // Leaves out the keys without a control, here wthresh, bthresh and feather. The pointer
    // copy_if returns, less the start of the array, is the number kept.
    const size_t count = size_t(std::copy_if(std::begin(glow_leading_keys), std::end(glow_leading_keys), sliders,
                                             [](const setting_key &k) { return k.control != key_control::none; }) -
                                sliders);
    // By row, keeping the table's order within a row (an insertion sort: a handful of keys).
    for (size_t i = 1; i < count; i++)
        for (size_t j = i; j > 0 && sliders[j].row < sliders[j - 1].row; j--)
            std::swap(sliders[j], sliders[j - 1]);
    for (size_t i = 0; i < count; i++)
        add_key_row(w, x, &y, width, sliders[i]);
    // The window is wide enough for the bar right of its button row.
    *width = std::max(*width, get_control_right(w->window, bar) - x);
    // Must follow the creation of the controls, because it looks them up by id to fill them in.
    refresh_glow_controls(w);
    // The spacing left below the last row is not part of the height.
    return y - top - w->font.spacing;
}

bool glow_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    glow_settings *s = glow_settings_of(w);
    if (message == image_bar_click_message && int(wparam) == glow_feather_bar_id)
    {
        const int32_t feather = get_image_bar_first_down(GetDlgItem(w->window, glow_feather_bar_id)) == 1 ? 1 : 0;
        // A click on the button that is already down changes nothing and returns false.
        const bool changed = feather != s->feather;
        s->feather = feather;
        return changed;
    }
    // During a drag the settings and the label follow the thumbs, but true is returned only on
    // release.
    if ((message == slider_moved_message || message == slider_released_message) &&
        int(wparam) == glow_range_slider_id)
    {
        // The two thumbs come packed in lparam, the dark threshold in the low word and the bright
        // one in the high word. The conversion back to 0 .. 255 truncates, so the middle of the
        // scale gives 127.
        s->bthresh = int16_t(lparam & 0xFFFF) * 255 / slider_scale;
        s->wthresh = int16_t((lparam >> 16) & 0xFFFF) * 255 / slider_scale;
        show_glow_range(w);
        return message == slider_released_message;
    }
    if (take_schema_message<glow_keys>(w, message, wparam, lparam))
        return true;
    return take_schema_message<glow_leading_keys>(w, message, wparam, lparam);
}

// The input's pixels changed: nothing made from the old ones may be reused.
void glow_input_replaced(transformation_window *w, uint32_t)
{
    auto *state = static_cast<glow_state *>(w->run.state);
    free_glow_caches(state);
    // The new pixels may sit at the same address as the old ones. With null here the comparisons
    // in the prepare functions fail, even if the settings have not changed.
    state->range_from = state->image_from = nullptr;
}

// A diagnostic output is kept as the result only with Shift held.
bool glow_before_confirm(transformation_window *w)
{
    glow_settings *s = glow_settings_of(w);
    // Without Shift, a mask or blurred image on show is switched back to the real result before
    // the confirmation goes on.
    if (s->what != glow_show_result && is_shift_up())
    {
        s->what = glow_show_result;
        // Marks the output as not yet made, since what it holds still belongs to the diagnostic
        // view. There may be no image, hence the test.
        if (w->run.img)
            w->run.img->output_pending = 1;
        // Brings the Output popup into line with the setting just changed.
        refresh_glow_controls(w);
    }
    return false;
}

// The labels and sliders follow the width; the popups keep theirs.
constexpr int32_t glow_wide_controls[] = {103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 0};

// The keys come in two groups because some are written before the amount and some after it, so
// each table has its own writer. input_replaced and free_state share free_glow_caches, but only
// the former also clears the source pointers, as the state lives on after it.
const transformation_window_steps glow_window = {
    .steps = &glow_steps,
    .class_name = u"glow",
    .help_topic = 2080,
    .mask_count = 1,
    .fixed_height = 1,
    .write_keys = write_schema_keys<glow_keys>,
    .write_leading_keys = write_schema_keys<glow_leading_keys>,
    .create_controls = create_glow_controls,
    .wide_controls = glow_wide_controls,
    .refresh_controls = refresh_glow_controls,
    .control_message = glow_control_message,
    .input_replaced = glow_input_replaced,
    .before_confirm = glow_before_confirm,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(glow) = describe<glow_window>(menu_glow);
