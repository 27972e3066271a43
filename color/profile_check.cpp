/*
 * Fits an image's profile to its pixels and brings both in line with the working profile from the
 * colour settings. check_embedded_profile drives it: it drops a profile of the wrong kind, fills
 * in the assumed one, compares the result with the working profile and then asks, converts or
 * leaves, as the policy says. The dialog's Convert and the automatic conversion both end in
 * convert_to_working_profile. The settings and the batch flag are only read here; the image's
 * pixel buffer is changed in place.
 */
#include "color/profile_check.h"

#include <string_view>

#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "color/color_settings.h"
#include "color/profile_reader.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "image/pixel_buffer.h"

namespace
{

bool is_gray(const pixel_buffer *p)
{
    return p->type == pixel_type_gray8 || p->type == pixel_type_gray16;
}

// Chosen by the pixel type, not by the profile the image carries, so gray pixels get the gray slot
// even if an RGB profile is attached.
const profile_slot &working_of(const profile_check_image *image)
{
    return is_gray(image->pixels) ? color_settings.gray_wcsprofile : color_settings.wcsprofile;
}

// The profile assumed for an image of this kind read from this kind of file.
const profile_slot &assumed_of(const profile_check_image *image)
{
    bool gray = is_gray(image->pixels);
    if (image->image_file_type == image_file_type_raw)
        return gray ? color_settings.gray_arprofile : color_settings.arprofile;
    return gray ? color_settings.gray_acsprofile : color_settings.acsprofile;
}

void free_display(profile_check_image *image)
{
    if (image->free_display)
        image->free_display(image->owner);
}

outcome default_dialog(profile_check_image *image)
{
    return finish_profile_conversion_dialog(image, profile_dialog_convert, false, nullptr, 0);
}

outcome convert_after_choice(profile_check_image *image)
{
    return convert_to_working_profile(image) ? outcome::failed : outcome::ok;
}

} // namespace

outcome (*run_profile_conversion_dialog)(profile_check_image *image) = default_dialog;

bool profile_matches_working(const uint8_t *image_profile, int32_t image_size, const uint8_t *fallback,
                             int32_t fallback_size, const uint8_t *working, int32_t working_size)
{
    // Bytes and size are chosen by the same test, so a pointer is not paired with the other
    // profile's size.
    const uint8_t *source = image_profile && image_size > 0 ? image_profile : fallback;
    int32_t source_size = image_profile && image_size > 0 ? image_size : fallback_size;
    bool has_source = source && source_size > 0, has_working = working && working_size > 0;
    if (!has_source || !has_working)
        return !has_source && !has_working;
    char16_t a[500], b[500];
    if (get_profile_description(source, source_size, a, 500) || get_profile_description(working, working_size, b, 500))
        return false;
    return std::u16string_view(a) == b;
}

bool convert_image_to_profile(profile_check_image *image, const uint8_t *bytes, int32_t size, int32_t intent)
{
    pixel_buffer *p = image->pixels;
    // The new tag is set only after the pixels are converted, since || stops at the first failure.
    // Tagging first would lose the source profile that the conversion reads.
    bool failed = convert_pixel_buffer_profile(p, p->profile, p->profile_size, bytes, size, intent) ||
                  set_pixel_buffer_profile(p, bytes, size);
    free_display(image);
    return failed;
}

bool convert_to_working_profile(profile_check_image *image)
{
    const profile_slot &working = working_of(image);
    pixel_buffer *p = image->pixels;
    bool failed = false;
    if (working.size > 0 && !is_same_profile(p->profile, p->profile_size, working.bytes, working.size) &&
        convert_image_to_profile(image, working.bytes, working.size, intent_perceptual))
    {
        set_pixel_buffer_profile(p, nullptr, 0);
        report_error(u"Error converting to working color space, image profile removed");
        failed = true;
    }
    // convert_image_to_profile has already called this if it ran, so the callback must bear two
    // calls in a row.
    free_display(image);
    return failed;
}

outcome finish_profile_conversion_dialog(profile_check_image *image, int button, bool custom,
                                         const uint8_t *custom_bytes, int32_t custom_size)
{
    pixel_buffer *p = image->pixels;
    switch (button)
    {
    case profile_dialog_convert:
        // The custom profile must be in place first, because the conversion takes its source from
        // the pixel buffer.
        if (custom && set_pixel_buffer_profile(p, custom_bytes, custom_size))
            return outcome::failed;
        return convert_after_choice(image);
    case profile_dialog_dont_convert:
        if (custom && set_pixel_buffer_profile(p, custom_bytes, custom_size))
            return outcome::failed;
        return outcome::ok;
    default: return outcome::cancelled;
    }
}

outcome check_embedded_profile(profile_check_image *image, bool one_of_several)
{
    pixel_buffer *p = image->pixels;
    // The range test relies on the accepted pixel types lying between gray8 and rgb48 in the enum.
    if (!color_settings.enabled || !p || p->type < pixel_type_gray8 || p->type > pixel_type_rgb48)
        return outcome::ok;
    bool gray = is_gray(p);
    if (p->profile && p->profile_size > 0)
    {
        char16_t space[256];
        // The result can be ignored: a profile shorter than its header yields "****", which equals
        // neither name and so is removed below.
        get_profile_color_space(p->profile, p->profile_size, space, 256);
        if (std::u16string_view(space) != (gray ? u"GRAY" : u"RGB"))
        {
            report_error(gray ? u"Profile for gray image is not gray -- profile removed"
                              : u"Profile for color image is not color -- profile removed");
            set_pixel_buffer_profile(p, nullptr, 0);
        }
    }
    const profile_slot &assumed = assumed_of(image);
    // A profile removed just above leaves the image untagged, so it takes the else branch and gets
    // the assumed profile.
    if (p->profile && p->profile_size > 0)
    {
        char16_t description[256];
        if (!get_profile_description(p->profile, p->profile_size, description, 256) &&
            std::u16string_view(description) == u"opRGB")
        {
            profile_bytes adobe = get_builtin_adobe_rgb_profile();
            // Only the tag changes here, not the pixel values.
            if (set_pixel_buffer_profile(p, adobe.bytes, adobe.size))
                return outcome::failed;
        }
    }
    else if (assumed.size > 0 && set_pixel_buffer_profile(p, assumed.bytes, assumed.size))
        return outcome::failed;

    int policy = batch_running    ? color_settings.onbatchmismatch
                 : one_of_several ? color_settings.onmultiplemismatch
                                  : color_settings.onmismatch;
    const profile_slot &working = working_of(image);
    // Ask and Convert both compare with the assumed profile of the file's own kind.
    bool matches =
        profile_matches_working(p->profile, p->profile_size, assumed.bytes, assumed.size, working.bytes, working.size);
    if (policy == 0)
        return matches ? outcome::ok : run_profile_conversion_dialog(image);
    // Policies other than 0 and 1 leave the pixels as they are. A failed conversion still ends in
    // ok; by then it has been reported and the profile removed.
    if (policy == 1 && !matches)
        convert_to_working_profile(image);
    return outcome::ok;
}
