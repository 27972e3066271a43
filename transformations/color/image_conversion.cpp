/*
 * Converts images between bilevel, gray and RGB at 8 or 16 bits, with or without a colour
 * transform, and finds a common type and profile for two images. convert_image settles the
 * profiles, allocates the destination and runs convert_rows, which hands each row to convert_row.
 * There a row goes either through the transform or through a table of plain conversions.
 * match_input_profiles asks choose_common_profile for the shared format and then converts both
 * images into temporaries. Return values differ: true from convert_image and convert_image_type
 * means failure, while the other public functions tell whether profiles or formats differ.
 */
#include "transformations/color/image_conversion.h"

#include <cstdlib>
#include <memory>

#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "color/color_settings.h"
#include "color/lcms_support.h"
#include "color/pixel_color_support.h"
#include "color/pixel_transform.h"
#include "color/profile_reader.h"
#include "foundation/format_text.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/dither.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/strip_runner.h"

namespace
{

bool image_conversion_is_rgb_type(uint32_t type)
{
    return type == pixel_type_rgb24 || type == pixel_type_rgb48;
}

bool image_conversion_is_gray_type(uint32_t type)
{
    return type == pixel_type_gray8 || type == pixel_type_gray16;
}

// The stored working profile of the model, else the built-in one.
profile_view working_profile_of(bool rgb)
{
    profile_view stored = get_working_profile_bytes(rgb);
    return stored.bytes ? stored : get_builtin_profile_bytes(rgb);
}

// Widenings by bit depth within one model and the narrowing of gray never take the colour
// transform, also when a target profile is given; bilevel never does.
bool is_transform_cell(uint32_t from, uint32_t to)
{
    if (from == pixel_type_bilevel || to == pixel_type_bilevel)
        return false;
    if ((from == pixel_type_gray8 && to == pixel_type_gray16) || (from == pixel_type_rgb24 && to == pixel_type_rgb48) ||
        (from == pixel_type_gray16 && to == pixel_type_gray8))
        return false;
    // What remains is a change between gray and RGB, RGB 48 to RGB 24, and a type to itself, which
    // convert_image lets through only when the profiles differ.
    return true;
}

// Shared read-only by the threads of run_rows. The transform is a bare pointer, kept alive by the
// shared_ptr in convert_image until the rows are done.
struct conversion_job
{
    const pixel_buffer *source;
    pixel_buffer *destination;
    const pixel_transform *transform; // the rows of the transform's cells, when set
    uint32_t seed;                    // of the dithered widenings
};

// The leftmost pixel is the top bit: x = 10 is byte 1, mask 0x80 >> 2 = 0x20. It can only set
// bits, so the row has to be zero beforehand.
void set_white(uint8_t *row, int32_t x)
{
    row[x >> 3] |= uint8_t(0x80u >> (x & 7));
}

// Reads the bit that set_white writes: x = 10 shifts byte 1 right by 7 - 2 = 5.
bool is_white(const uint8_t *row, int32_t x)
{
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Samples lie in the order B, G, R, so index 2 is passed first, as red.
PIXEL_LOOP_CLONES void luma_row8(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t w)
{
    for (int32_t x = 0; x < w; x++)
        out[x] = uint8_t(get_luma8(in[3 * x + 2], in[3 * x + 1], in[3 * x]));
}

// Narrows each channel before weighting, so the result is on the 8-bit scale and can be compared
// with 128 or stored in a byte.
int luma16_as8(const uint16_t *p)
{
    return get_luma8(bit_depth_16_to_8[p[2]], bit_depth_16_to_8[p[1]], bit_depth_16_to_8[p[0]]);
}

// One row of the table of conversions; scratch holds width 8-bit and width 16-bit samples.
void convert_row(const conversion_job *job, int32_t y, uint8_t *scratch8, uint16_t *scratch16)
{
    const pixel_buffer *s = job->source;
    pixel_buffer *d = job->destination;
    const int32_t w = s->width;
    const uint8_t *in = s->rows[y];
    uint8_t *out = d->rows[y];
    const auto *in16 = reinterpret_cast<const uint16_t *>(in);
    auto *out16 = reinterpret_cast<uint16_t *>(out);
    // The transform covers the whole row, both profile and depth, so the table below is skipped
    // and the scratch buffers stay unused.
    if (job->transform)
    {
        apply_pixel_transform(job->transform, in, out, uint32_t(w));
        return;
    }
    // Packs the pair of types into one number. The pairs stay distinct as long as each type number
    // is below 8.
    switch (s->type * 8 + d->type)
    {
    // bilevel source
    case pixel_type_bilevel * 8 + pixel_type_gray8:
        // Bilevel carries no levels in between, so white becomes the full value of the target
        // depth and no dithering is needed.
        for (int32_t x = 0; x < w; x++)
            out[x] = is_white(in, x) ? 255 : 0;
        break;
    case pixel_type_bilevel * 8 + pixel_type_rgb24:
        for (int32_t x = 0; x < w; x++)
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = is_white(in, x) ? 255 : 0;
        break;
    case pixel_type_bilevel * 8 + pixel_type_gray16:
        for (int32_t x = 0; x < w; x++)
            out16[x] = is_white(in, x) ? 65535 : 0;
        break;
    case pixel_type_bilevel * 8 + pixel_type_rgb48:
        for (int32_t x = 0; x < w; x++)
            out16[3 * x] = out16[3 * x + 1] = out16[3 * x + 2] = is_white(in, x) ? 65535 : 0;
        break;
    // gray 8 source
    case pixel_type_gray8 * 8 + pixel_type_bilevel:
        // Only white pixels are written, here and in the other conversions to bilevel; black
        // relies on the cleared row. 128 is already white and 127 is black.
        for (int32_t x = 0; x < w; x++)
            if (in[x] >= 128)
                set_white(out, x);
        break;
    case pixel_type_gray8 * 8 + pixel_type_rgb24:
        for (int32_t x = 0; x < w; x++)
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
        break;
    case pixel_type_gray8 * 8 + pixel_type_gray16: widen_row_dithered(in, out16, size_t(w), job->seed, y); break;
    case pixel_type_gray8 * 8 + pixel_type_rgb48:
        // One draw per pixel, so the pixel stays gray.
        widen_row_dithered(in, scratch16, size_t(w), job->seed, y);
        for (int32_t x = 0; x < w; x++)
            out16[3 * x] = out16[3 * x + 1] = out16[3 * x + 2] = scratch16[x];
        break;
    // RGB 8 source
    case pixel_type_rgb24 * 8 + pixel_type_bilevel:
        for (int32_t x = 0; x < w; x++)
            if (get_luma8(in[3 * x + 2], in[3 * x + 1], in[3 * x]) >= 128)
                set_white(out, x);
        break;
    case pixel_type_rgb24 * 8 + pixel_type_gray8: luma_row8(in, out, w); break;
    // Luma is taken at 8 bits into scratch8 and then widened, so the dither is drawn once for the
    // finished gray value and not per channel.
    case pixel_type_rgb24 * 8 + pixel_type_gray16:
        for (int32_t x = 0; x < w; x++)
            scratch8[x] = uint8_t(get_luma8(in[3 * x + 2], in[3 * x + 1], in[3 * x]));
        widen_row_dithered(scratch8, out16, size_t(w), job->seed, y);
        break;
    // The count is in samples, three per pixel, and the row is widened straight into the output.
    case pixel_type_rgb24 * 8 + pixel_type_rgb48: widen_row_dithered(in, out16, 3 * size_t(w), job->seed, y); break;
    // gray 16 source
    case pixel_type_gray16 * 8 + pixel_type_bilevel:
        // Narrowed through the table first, so the threshold is the same 128 as for 8-bit gray.
        for (int32_t x = 0; x < w; x++)
            if (bit_depth_16_to_8[in16[x]] >= 128)
                set_white(out, x);
        break;
    case pixel_type_gray16 * 8 + pixel_type_gray8:
        for (int32_t x = 0; x < w; x++)
            out[x] = bit_depth_16_to_8[in16[x]];
        break;
    case pixel_type_gray16 * 8 + pixel_type_rgb24:
        for (int32_t x = 0; x < w; x++)
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = bit_depth_16_to_8[in16[x]];
        break;
    case pixel_type_gray16 * 8 + pixel_type_rgb48:
        for (int32_t x = 0; x < w; x++)
            out16[3 * x] = out16[3 * x + 1] = out16[3 * x + 2] = in16[x];
        break;
    // RGB 16 source
    case pixel_type_rgb48 * 8 + pixel_type_bilevel:
        for (int32_t x = 0; x < w; x++)
            if (luma16_as8(in16 + 3 * x) >= 128)
                set_white(out, x);
        break;
    case pixel_type_rgb48 * 8 + pixel_type_gray8:
        for (int32_t x = 0; x < w; x++)
            out[x] = uint8_t(luma16_as8(in16 + 3 * x));
        break;
    // Source and destination share the channel order, so the row is treated as one run of 3 * w
    // samples.
    case pixel_type_rgb48 * 8 + pixel_type_rgb24:
        for (int32_t x = 0; x < 3 * w; x++)
            out[x] = bit_depth_16_to_8[in16[x]];
        break;
    case pixel_type_rgb48 * 8 + pixel_type_gray16:
        for (int32_t x = 0; x < w; x++)
            out16[x] = uint16_t(get_luma8(in16[3 * x + 2], in16[3 * x + 1], in16[3 * x]));
        break;
    default: break; // one type to itself reaches the rows only through the transform
    }
}

// Called for a band of rows, last included. It returns 1 when the scratch memory is missing and
// otherwise the stop value of step_progress, 0 when all rows are done.
uint8_t convert_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const conversion_job *>(data);
    const size_t w = size_t(job->source->width);
    // One block for both scratch rows: w bytes, up to one byte of padding and 2 * w bytes, at most
    // 3 * w + 1. The unique_ptr frees it on the early return too.
    std::unique_ptr<uint8_t, decltype(&std::free)> scratch(static_cast<uint8_t *>(std::malloc(3 * w + 8)), std::free);
    if (!scratch)
        return 1;
    // Rounds the offset up to an even number, as 16-bit samples need. With w = 5 the second row
    // starts at byte 6 and ends at 16, within the 23 allocated.
    auto *scratch16 = reinterpret_cast<uint16_t *>(scratch.get() + ((w + 1) & ~size_t(1)));
    for (int32_t y = first; y <= last; y++)
    {
        convert_row(job, y, scratch.get(), scratch16);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Equal only when both texts end together: the loop stops at the first difference or at the end of
// kind, and the last comparison then also catches a name that is longer.
bool is_profile_kind(const char16_t *kind, const char16_t *name)
{
    for (; *kind && *kind == *name; kind++, name++)
    {
    }
    return *kind == *name;
}

} // namespace

// Returns true on failure. Without with_profile the image keeps its own profile within one colour
// model and gets the working profile of the other model when that changes. With it, the given
// profile is the target, or the working profile when none is given.
bool convert_image(const pixel_buffer *source, pixel_buffer *destination, uint32_t target_type, bool with_profile,
                   const uint8_t *profile, int32_t profile_size)
{
    if (source == destination)
        return true; // the rows would be freed before they are read
    // An empty source counts as success and leaves an empty destination.
    if (source->type == pixel_type_none)
    {
        free_pixel_buffer(destination);
        return false;
    }
    // The comma makes the report and then returns true whatever report_error gives back. Types
    // beyond RGB 48, such as float, end here.
    if (source->type > pixel_type_rgb48 || target_type < pixel_type_bilevel || target_type > pixel_type_rgb48)
        return report_error(u"Illegal image type to convert"), true;
    // A pointer without a size, or a size without a pointer, is treated as no profile at all.
    if (!profile || profile_size <= 0)
        profile = nullptr, profile_size = 0;
    const bool managed = is_color_management_on();
    // A bilevel image has no colours to manage: to itself it is always a copy.
    if (source->type == target_type && (!managed || !with_profile || source->type == pixel_type_bilevel ||
                                        is_same_profile(profile, profile_size, source->profile, source->profile_size)))
        return copy_pixel_buffer(source, destination);

    const bool target_rgb = image_conversion_is_rgb_type(target_type);
    profile_view target_profile = {nullptr, 0};
    if (with_profile && target_type != pixel_type_bilevel)
    {
        if (profile)
        {
            char16_t kind[16];
            get_profile_color_space(profile, profile_size, kind, 16);
            const bool gray_kind = is_profile_kind(kind, u"GRAY"), rgb_kind = is_profile_kind(kind, u"RGB");
            if (!gray_kind && !rgb_kind)
                return report_error(u"Illegal target profile type: %s", kind), true;
            // Both sides true is a gray profile for an RGB target; both false is an RGB profile
            // for a gray target. Either way they do not fit together.
            if (gray_kind == target_rgb)
                return report_error(u"Profile is inconsistent with image type"), true;
            target_profile = {profile, profile_size};
        }
        else
            target_profile = working_profile_of(target_rgb);
    }

    // Stays empty for a bilevel target, which carries no profile.
    profile_view destination_profile = {nullptr, 0};
    const bool source_rgb = image_conversion_is_rgb_type(source->type);
    if (target_type != pixel_type_bilevel)
    {
        // A source profile describes its own model only, so it can be kept for gray to gray or RGB
        // to RGB but not across the two.
        if (source_rgb != target_rgb)
            destination_profile = with_profile ? target_profile : working_profile_of(target_rgb);
        else
            destination_profile = with_profile ? target_profile : profile_view{source->profile, source->profile_size};
    }

    std::shared_ptr<pixel_transform> transform;
    if (managed && is_transform_cell(source->type, target_type))
    {
        // Without a given target the transform aims at the profile that will be attached to the
        // destination, so pixels and profile agree.
        const profile_view output = with_profile ? target_profile : destination_profile;
        // Each side gets a default for its own colour model. cmsFLAGS_NOCACHE turns off Little
        // CMS's cache of the last pixel, the usual setting for a transform that several threads
        // share.
        transform = get_conversion_transform(source->profile, source->profile_size,
                                             source_rgb ? default_lcms_srgb : default_builtin_gray,
                                             get_lcms_format(source->type), output.bytes, output.size,
                                             target_rgb ? default_lcms_srgb : default_builtin_gray,
                                             get_lcms_format(target_type), INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        if (!transform)
            return report_error(u"Unable to create color transform"), true;
    }

    // Every row writes all its samples; bilevel rows, which only set bits, come cleared.
    if (alloc_pixel_buffer_with_profile_for_overwrite(destination, target_type, source->width, source->height,
                                                      source->resolution, destination_profile.bytes,
                                                      destination_profile.size, source->tags))
        return true;
    // Dithering happens only in the plain table, so no seed is drawn when a transform does the
    // rows. One seed serves the whole image.
    conversion_job job = {source, destination, transform.get(), transform ? 0u : draw_dither_seed()};
    return run_rows(get_processor_count(), convert_rows, u"Convert", source->width, source->height, source->height,
                    true, true, false, &job) != 0;
}

// With no profile named, gray to RGB still goes through the colour transform when colour
// management is on; only the choice of target profile is left to convert_image.
bool convert_image_type(const pixel_buffer *source, pixel_buffer *destination, uint32_t target_type)
{
    return convert_image(source, destination, target_type, false, nullptr, 0);
}

// Returns whether the source's profile differed from the working one, not whether the conversion
// failed. An RGB 48 image already in the working profile is converted to 8 bits and still gives
// false.
bool convert_to_working_rgb8(const pixel_buffer *source, pixel_buffer *destination)
{
    const profile_view working = working_profile_of(true);
    const bool same = is_same_profile(source->profile, source->profile_size, working.bytes, working.size);
    if (source->type == pixel_type_rgb24 && same)
    {
        copy_pixel_buffer(source, destination);
        return false;
    }
    convert_image(source, destination, pixel_type_rgb24, true, working.bytes, working.size);
    return !same;
}

// Returns false when the two images already agree: both empty, both bilevel, or equal in type and
// profile. The profile given back is a pointer into one of the images or the working profile, not
// a copy, so its owner has to outlive its use.
bool choose_common_profile(const pixel_buffer *base, const pixel_buffer *overlay, uint32_t *type,
                           const uint8_t **profile, int32_t *profile_size)
{
    // Hands out the type together with the profile of one image; a null image stands for no
    // profile.
    auto give = [&](const pixel_buffer *from, uint32_t t, bool result)
    {
        *type = t;
        *profile = from ? from->profile : nullptr;
        *profile_size = from ? from->profile_size : 0;
        return result;
    };
    auto give_working = [&](uint32_t t, bool rgb)
    {
        const profile_view working = working_profile_of(rgb);
        *type = t;
        *profile = working.bytes;
        *profile_size = working.size;
        return true;
    };
    const uint32_t b = base->type, o = overlay->type;
    // An empty or bilevel image has no say: the other one's type and profile win.
    if (b == pixel_type_none)
        return o == pixel_type_none ? give(nullptr, pixel_type_none, false) : give(overlay, o, true);
    if (o == pixel_type_none)
        return give(base, b, true);
    if (b == pixel_type_bilevel)
        return o == pixel_type_bilevel ? give(nullptr, pixel_type_bilevel, false) : give(overlay, o, true);
    if (o == pixel_type_bilevel)
        return give(base, b, true);
    const bool same_profile =
        is_same_profile(base->profile, base->profile_size, overlay->profile, overlay->profile_size);
    // Equal types with different profiles meet in the working profile instead of favouring either
    // image.
    if (b == o && b <= pixel_type_rgb48)
        return same_profile ? give(base, b, false) : give_working(b, image_conversion_is_rgb_type(b));
    // One is RGB 24 and the other RGB 48 here, so the deeper type is taken to lose no precision.
    if (image_conversion_is_rgb_type(b) && image_conversion_is_rgb_type(o))
        return same_profile ? give(base, pixel_type_rgb48, true) : give_working(pixel_type_rgb48, true);
    // The RGB image's profile wins over the gray one, whose profile cannot describe colour.
    // Sixteen bits on either side are kept: RGB 24 with gray 16 gives RGB 48.
    if (image_conversion_is_rgb_type(b) && image_conversion_is_gray_type(o))
        return give(base, b == pixel_type_rgb48 || o == pixel_type_gray16 ? pixel_type_rgb48 : pixel_type_rgb24, true);
    if (image_conversion_is_gray_type(b) && image_conversion_is_rgb_type(o))
        return give(overlay, o == pixel_type_rgb48 || b == pixel_type_gray16 ? pixel_type_rgb48 : pixel_type_rgb24,
                    true);
    // The depths differ here, as equal types were settled above, so gray 16 is the common type.
    if (image_conversion_is_gray_type(b) && image_conversion_is_gray_type(o))
        return same_profile ? give(base, pixel_type_gray16, true) : give_working(pixel_type_gray16, false);
    // Float images: the conversion that follows refuses them with its message.
    return give(base, b, true);
}

// Returns true only when an overlay was converted and its profile differs from that of base; a
// difference in type alone converts both but returns false. The working pointers may refer to the
// temporaries, so they are valid only until the next call with the same buffers.
bool match_input_profiles(const pixel_buffer *base, const pixel_buffer *overlay, int c1, int c2, int c3,
                          pixel_buffer *temporary_base, pixel_buffer *temporary_overlay,
                          const pixel_buffer **working_base, const pixel_buffer **working_overlay, uint32_t *type,
                          const uint8_t **profile, int32_t *profile_size)
{
    free_pixel_buffer(temporary_base);
    free_pixel_buffer(temporary_overlay);
    *working_base = base;
    *working_overlay = overlay;
    if (overlay)
    {
        // Nothing to convert: the caller goes on with the two originals, and the temporaries stay
        // empty.
        if (!choose_common_profile(base, overlay, type, profile, profile_size))
        {
            *type = base->type;
            *profile = base->profile;
            *profile_size = base->profile_size;
            return false;
        }
        // Both are converted, even if one already has the common format; convert_image then just
        // copies it. The profile may belong to base or overlay, which stay untouched because the
        // results go to the temporaries.
        convert_image(base, temporary_base, *type, true, *profile, *profile_size);
        convert_image(overlay, temporary_overlay, *type, true, *profile, *profile_size);
        *working_base = temporary_base;
        *working_overlay = temporary_overlay;
        return !is_same_profile(base->profile, base->profile_size, overlay->profile, overlay->profile_size);
    }
    // Without an overlay the three numbers are a colour. If they differ, as in 255, 0, 0, a gray
    // image needs an RGB output. Only the type and profile given back change; the pixels stay gray
    // and the caller spreads them over the channels.
    if (image_conversion_is_gray_type(base->type) && !(c1 == c2 && c2 == c3))
    {
        const profile_view working = working_profile_of(true);
        *type = base->type == pixel_type_gray8 ? pixel_type_rgb24 : pixel_type_rgb48;
        *profile = working.bytes;
        *profile_size = working.size;
        return false;
    }
    *type = base->type;
    *profile = base->profile;
    *profile_size = base->profile_size;
    return false;
}
