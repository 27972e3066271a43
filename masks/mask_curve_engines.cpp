// Curve mask (a channel of the base image through a curve) and brightness curve (the mask's
// own samples through a curve).
#include <cstdlib>
#include <memory>

#include "image/bit_depth.h"
#include "image/bit_rows.h"
#include "image/color_models.h"
#include "image/strip_runner.h"
#include "masks/mask_engines.h"
#include "masks/mask_shapes.h"

namespace
{

// Builds a mask by sending one value per base pixel through a curve table and joining the result
// with an existing mask, and also remaps a mask's own samples through a curve. create_curve_mask
// checks the sizes, fills the tables, picks a row worker for the mask's sample type and the base's
// pixel type, and hands it to run_rows with one shared job. The bands only read that job and write
// their own destination rows. The job holds raw pointers, so the images and tables it names must
// outlive the run. The replay functions feed stored operations into the same code.
struct curve_mask_job
{
    const pixel_buffer *base;
    const pixel_buffer *source;
    pixel_buffer *destination;
    int32_t mode;
    int32_t channel;
    const uint8_t *lut8;
    const uint16_t *lut16;
};

// The channel's value of an 8-bit colour.
inline int curve_channel_value8(int r, int g, int b, int channel)
{
    switch (channel)
    {
    case 1: return r;
    case 2: return g;
    case 3: return b;
    case 4: return get_max3(r, g, b);
    // HSL-style lightness, the midpoint of the smallest and largest component: (200, 100, 50)
    // gives (50 + 200) >> 1 = 125.
    case 5: return (std::min(r, std::min(g, b)) + get_max3(r, g, b)) >> 1;
    case 6: return get_rgb8_hsv_saturation(r, g, b);
    case 7: return get_rgb8_hsl_saturation(r, g, b);
    case 8:
    case 9:
    {
        int h = 0, s = 0, v = 0;
        if (channel == 8)
            convert_rgb8_to_hsv12(r, g, b, &h, &s, &v);
        else
            convert_rgb8_to_hsl12(r, g, b, &h, &s, &v);
        // Scales the 12-bit hue down to a table index: 2048 gives 127 and 4095 gives 254, so the
        // result stays inside the 256 entries of lut8.
        return h * 255 / 4096;
    }
    // Luminance in integer arithmetic. The weights add up to 1024, so the shift by 10 returns a
    // grey unchanged and white stays exactly 255. Channel 0 lands here.
    default: return (306 * r + 601 * g + 117 * b) >> 10;
    }
}

// The same channel numbering as the 8-bit function, on components of 0..65535. The two switches
// must stay in step, or 8-bit and 16-bit masks would read different channels for one setting.
inline int curve_channel_value16(int r, int g, int b, int channel)
{
    switch (channel)
    {
    case 1: return r;
    case 2: return g;
    case 3: return b;
    case 4: return get_max3(r, g, b);
    case 5: return (std::min(r, std::min(g, b)) + get_max3(r, g, b)) >> 1;
    case 6: return get_rgb16_hsv_saturation(r, g, b);
    case 7: return get_rgb16_hsl_saturation(r, g, b);
    case 8:
    case 9:
    {
        int h = 0, s = 0, v = 0;
        if (channel == 8)
            convert_rgb16_to_hsv16(r, g, b, &h, &s, &v);
        else
            convert_rgb16_to_hsl16(r, g, b, &h, &s, &v);
        // The result indexes a table of 65536 entries, so a hue of 65536 has to be held at the
        // last one.
        return std::min(h, 65535);
    }
    default: return int((int64_t(306) * r + int64_t(601) * g + int64_t(117) * b) >> 10);
    }
}

// T the mask's sample type, BT the base's pixel type; the value x of every pixel through the
// curve, joined by mode.
template<typename T, uint32_t BT>
void curve_mask_row(const curve_mask_job *job, int32_t y)
{
    // The mask's sample type, not the base's, decides the precision: base values are widened or
    // narrowed to it first, so that v fits the table used below.
    constexpr bool wide = sizeof(T) == 2;
    const uint8_t *in = job->base->rows[y];
    const T *s = reinterpret_cast<const T *>(job->source->rows[y]);
    T *d = reinterpret_cast<T *>(job->destination->rows[y]);
    const int32_t w = job->destination->width;
    for (int32_t x = 0; x < w; x++)
    {
        // Must end up in 0..255 for an 8-bit mask or 0..65535 for a 16-bit one. Bilevel and grey
        // bases have a single value per pixel and ignore the channel.
        int v = 0;
        if constexpr (BT == pixel_type_bilevel)
            v = get_bit(in, x) ? (wide ? 65535 : 255) : 0;
        else if constexpr (BT == pixel_type_gray8)
            v = wide ? bit_depth_8_to_16[in[x]] : in[x];
        else if constexpr (BT == pixel_type_gray16)
        {
            const int g = reinterpret_cast<const uint16_t *>(in)[x];
            v = wide ? g : bit_depth_16_to_8[size_t(g)];
        }
        else if constexpr (BT == pixel_type_rgb24)
        {
            // Pixels are stored blue, green, red, so p[2] is passed as r. For a 16-bit mask the
            // components are widened before the channel is computed, which keeps the finer steps
            // of the 16-bit formulas.
            const uint8_t *p = in + 3 * x;
            v = wide ? curve_channel_value16(bit_depth_8_to_16[p[2]], bit_depth_8_to_16[p[1]], bit_depth_8_to_16[p[0]],
                                             job->channel)
                     : curve_channel_value8(p[2], p[1], p[0], job->channel);
        }
        else
        {
            const uint16_t *p = reinterpret_cast<const uint16_t *>(in) + 3 * x;
            v = wide ? curve_channel_value16(p[2], p[1], p[0], job->channel)
                     : curve_channel_value8(bit_depth_16_to_8[p[2]], bit_depth_16_to_8[p[1]], bit_depth_16_to_8[p[0]],
                                            job->channel);
        }
        // Only the table matching T is read; v was brought to that table's range above.
        const T fresh = wide ? T(job->lut16[size_t(v)]) : T(job->lut8[size_t(v)]);
        // The curve's output does not replace the mask: it is joined with the source sample at the
        // same position.
        d[x] = combine_mask_sample<T>(s[x], fresh, job->mode);
    }
}

template<typename T, uint32_t BT>
uint8_t curve_mask_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const curve_mask_job *job = static_cast<const curve_mask_job *>(data);
    // Both ends of the band are inclusive. A nonzero step_progress ends the band after a finished
    // row, and that code is passed back to run_rows.
    for (int32_t y = first; y <= last; y++)
    {
        curve_mask_row<T, BT>(job, y);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<typename T>
rows_callback pick_curve_rows(uint32_t base_type)
{
    // Turns the runtime pixel type into a template instance, so the type is tested once here and
    // not for every pixel. An unlisted type yields null, which the caller has to check before
    // running.
    switch (base_type)
    {
    case pixel_type_bilevel: return curve_mask_rows<T, pixel_type_bilevel>;
    case pixel_type_gray8: return curve_mask_rows<T, pixel_type_gray8>;
    case pixel_type_rgb24: return curve_mask_rows<T, pixel_type_rgb24>;
    case pixel_type_gray16: return curve_mask_rows<T, pixel_type_gray16>;
    case pixel_type_rgb48: return curve_mask_rows<T, pixel_type_rgb48>;
    default: return nullptr;
    }
}

} // namespace

bool create_curve_mask(const pixel_buffer *base, uint32_t base_type, const pixel_buffer *source,
                       pixel_buffer *destination, const curve_record *curve, int32_t mode, int32_t channel)
{
    // Rows and columns of base and mask are walked together, so their sizes must match. A mismatch
    // or an empty image returns false before the destination is touched.
    if (!has_pixels(base) || !has_pixels(source) || base->width != source->width || base->height != source->height)
        return false;
    std::unique_ptr<uint8_t[]> lut8(new (std::nothrow) uint8_t[256]);
    std::unique_ptr<uint16_t[]> lut16(new (std::nothrow) uint16_t[65536]);
    // Running out of memory for a table, or a failed preparation of the destination, reports true,
    // the same result as a cancelled run.
    if (!lut8 || !lut16 || prepare_mask_destination(source, destination))
        return true;
    compute_curve_lut8(curve, lut8.get());
    compute_curve_lut16(curve, lut16.get(), false);
    // Any mask type other than 16-bit grey is handled as one byte per sample.
    const bool wide = source->type == pixel_type_gray16;
    const rows_callback rows = wide ? pick_curve_rows<uint16_t>(base_type) : pick_curve_rows<uint8_t>(base_type);
    // An unsupported base type returns false with the destination already prepared but no curve
    // result written to it.
    if (!rows)
        return false;
    // A channel that no panel offers reads as luminance.
    curve_mask_job job{base,       source,     destination, mode, channel < 0 || channel > 9 ? 0 : channel,
                       lut8.get(), lut16.get()};
    return run_rows(get_processor_count(), rows, u"Curve Mask", base->width, base->height, base->height, true, true,
                    true, &job) != 0;
}

// Gives the table index for a single colour with the same formula and the same fallback to channel
// 0 as create_curve_mask, so a level shown for a colour agrees with an 8-bit mask built from an
// RGB base.
int get_curve_mask_level8(int r, int g, int b, int channel)
{
    return curve_channel_value8(r, g, b, channel < 0 || channel > 9 ? 0 : channel);
}

// Needs no base image and no combine mode: each destination sample is the table entry of the
// source sample at the same place. It runs on the calling thread, without progress steps.
bool apply_curve_to_mask(const pixel_buffer *source, pixel_buffer *destination, const curve_record *curve)
{
    if (!has_pixels(source) || prepare_mask_destination(source, destination))
        return false;
    if (source->type == pixel_type_gray16)
    {
        // 65536 entries of two bytes take 128 KB, so this table goes on the heap, while the
        // 256-byte one below fits on the stack.
        std::unique_ptr<uint16_t[]> lut(new (std::nothrow) uint16_t[65536]);
        if (!lut)
            return false;
        compute_curve_lut16(curve, lut.get(), false);
        for (int32_t y = 0; y < source->height; y++)
        {
            const uint16_t *s = reinterpret_cast<const uint16_t *>(source->rows[y]);
            uint16_t *d = reinterpret_cast<uint16_t *>(destination->rows[y]);
            for (int32_t x = 0; x < source->width; x++)
                d[x] = lut[s[x]];
        }
        return false;
    }
    uint8_t lut[256];
    compute_curve_lut8(curve, lut);
    for (int32_t y = 0; y < source->height; y++)
    {
        const uint8_t *s = source->rows[y];
        uint8_t *d = destination->rows[y];
        for (int32_t x = 0; x < source->width; x++)
            d[x] = lut[s[x]];
    }
    return false;
}

// The curve mask depends on the base image, so without one the destination is left as it is. The
// pixel type comes from the base held in the state, while curve, channel and combine mode come
// from the recorded operation.
void replay_curve_mask(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                       pixel_buffer *destination)
{
    if (state->base_pixels)
        create_curve_mask(state->base_pixels, state->base_pixels->type, source, destination, &op->params.curve.curve,
                          op->combine_mode, op->params.curve.channel);
}

// The state is unnamed because the curve acts on the mask's own samples. Here the parameter is the
// curve record itself, with no channel beside it.
void replay_brightness_curve(mask_window_state *, const mask_operation *op, const pixel_buffer *source,
                             pixel_buffer *destination)
{
    apply_curve_to_mask(source, destination, &op->params.brightness_curve);
}
